// The bundle's ffmpeg: located by the bundle's five cuts, run through the process runner.
#include "XMediaCore/FfmpegRun.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <boost/filesystem.hpp>

#include "ProcessRun.h"
#include "filesystem/bundle_utility.h"
#include "filesystem/file_utility.h"

namespace zu {
namespace media {

namespace {

// Characters ffmpeg takes for a protocol name in front of ":" (or "," for protocols with options).
const char kProtocolNameChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.";

bool InterLooksSpecial(const std::string& path) {
  if (path[0] == '-')
    return true;
  size_t name = strspn(path.c_str(), kProtocolNameChars);
  return name < path.size() && (path[name] == ':' || path[name] == ',');
}

// The path against the current folder; "" when that cannot be read.
std::string InterAbsolute(const std::string& path) {
  if (!path.empty() && path[0] == '/')
    return path;
  boost::system::error_code ec;
  boost::filesystem::path here = boost::filesystem::current_path(ec);
  return ec ? std::string() : (here / path).string();
}

}  // namespace

std::string FfmpegPathArgument(const std::string& path) {
  if (path.empty() || path[0] == '/')
    return path;
  std::string absolute = InterAbsolute(path);
  return InterLooksSpecial(path) && !absolute.empty() ? "file:" + absolute : absolute;
}

bool RunFfmpegTo(const std::vector<std::string>& args, const std::string& output,
                 std::chrono::milliseconds time_limit) {
  if (output.empty() || (unlink(output.c_str()) != 0 && errno != ENOENT))
    return false;
  std::vector<std::string> argv{filesystem::bundle_utility::get_resource_path("ffmpeg")};
  if (argv[0].empty())
    return false;
  argv.insert(argv.end(), args.begin(), args.end());
  process::RunOptions options;
  options.working_dir = boost::filesystem::path(InterAbsolute(output)).parent_path().string();
  if (options.working_dir.empty())
    return false;
  options.environment.emplace();
  process::RunResult run = process::Run(argv, time_limit, options);
  if (run.outcome == process::RunOutcome::kTimedOut) {
    unlink(output.c_str());
    return false;
  }
  return run.outcome != process::RunOutcome::kNotStarted && filesystem::file_utility::get_filesize(output.c_str()) > 0;
}

}  // namespace media
}  // namespace zu
