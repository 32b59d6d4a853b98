// Running the 7z tool without a shell, and keeping what it unpacks inside its folder.
#include "ArchiveTool.h"

#include <sstream>

#include <boost/filesystem.hpp>
#include <boost/regex.hpp>

#include "ProcessRun.h"
#include "filesystem/bundle_utility.h"

namespace zu {
namespace archive {

std::string tool_path() { return filesystem::bundle_utility::get_bundle_path("MacOS/7z"); }

int run_tool(const std::vector<std::string>& args, std::string* output) {
  std::vector<std::string> argv{tool_path()};
  if (argv[0].empty())
    return -1;
  argv.insert(argv.end(), args.begin(), args.end());
  process::RunOptions options;
  options.output = output;
  process::RunResult run = process::Run(argv, process::kNoTimeLimit, options);
  if (run.output_cut || run.outcome != process::RunOutcome::kExited)
    return -1;
  return run.status;
}

bool is_inside_name(const std::string& entry) {
  if (entry.empty() || entry[0] == '/' || entry[0] == '\\')
    return false;
  static const boost::regex dotdot(R"((^|[/\\])\.\.([/\\]|$))");
  return !boost::regex_search(entry, dotdot);
}

bool entries_stay_inside(const std::string& archive) {
  std::string listing;
  if (run_tool({"l", "-slt", "-ba", "--", archive}, &listing) != 0)
    return false;
  static const boost::regex linkMode(R"((^|\s)l[r-][w-][xsS-])");
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 7, "Path = ") == 0 && !is_inside_name(line.substr(7)))
      return false;
    if (line.compare(0, 13, "Attributes = ") == 0 && boost::regex_search(line.substr(13), linkMode))
      return false;
    if ((line.compare(0, 16, "Symbolic Link = ") == 0 && line.size() > 16) ||
        (line.compare(0, 12, "Hard Link = ") == 0 && line.size() > 12))
      return false;
  }
  return true;
}

bool tree_has_links(const std::string& folder) {
  namespace fs = boost::filesystem;
  boost::system::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (fs::is_symlink(it->symlink_status()))
      return true;
  }
  return static_cast<bool>(ec);
}

}  // namespace archive
}  // namespace zu
