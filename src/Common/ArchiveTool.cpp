// Running the 7z tool without a shell, and keeping what it unpacks inside its folder.
#include "ArchiveTool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include <boost/filesystem.hpp>
#include <boost/regex.hpp>

#include "filesystem/path_utility.h"

extern char** environ;

namespace zu {
namespace archive {

namespace {

// Path components cut from the executable's folder to reach the bundle's Contents folder.
constexpr int kCutsToContents = 5;

struct FileActions {
  posix_spawn_file_actions_t fa;
  FileActions() { posix_spawn_file_actions_init(&fa); }
  ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0)
      close(fd);
  }
};

}  // namespace

std::string tool_path() {
  std::string dir = filesystem::path_utility::get_current_exe_dir();
  for (int i = 0; i < kCutsToContents; ++i) {
    size_t slash = dir.rfind('/');
    if (slash == std::string::npos || slash == 0)
      return std::string();
    dir.erase(slash);
  }
  return dir + "/MacOS/7z";
}

int run_tool(const std::vector<std::string>& args, std::string* output) {
  std::string tool = tool_path();
  if (tool.empty())
    return -1;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(tool.c_str()));
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  Fd readEnd, writeEnd;
  if (output != nullptr) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
      return -1;
    readEnd.fd = fds[0];
    writeEnd.fd = fds[1];
  }
  FileActions actions;
  posix_spawn_file_actions_addopen(&actions.fa, 0, "/dev/null", O_RDONLY, 0);
  if (output != nullptr)
    posix_spawn_file_actions_adddup2(&actions.fa, writeEnd.fd, 1);
  else
    posix_spawn_file_actions_addopen(&actions.fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawn(&pid, tool.c_str(), &actions.fa, nullptr, argv.data(), environ) != 0)
    return -1;
  if (output != nullptr) {
    close(writeEnd.fd);
    writeEnd.fd = -1;
    char buf[4096];
    ssize_t n;
    while ((n = read(readEnd.fd, buf, sizeof(buf))) != 0) {
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        break;
      output->append(buf, static_cast<size_t>(n));
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
