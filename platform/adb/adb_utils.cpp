// Quoting for the device shell and local path helpers.
#include "adb/adb_utils.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

// Quotes text for a shell and takes slash-separated paths apart as plain strings, asking the file
// system only to test, create or locate folders. mkdirs climbs with adb_dirname until it meets an
// existing folder, then creates the missing ones from the top down.
std::string escape_arg(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += "'";
    return out;
}

std::string adb_dirname(const std::string& path)
{
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return path.empty() ? "." : "/";
    size_t slash = path.rfind('/', end);
    if (slash == std::string::npos)
        return ".";
    // Drops repeated slashes before the last name: "a//b" gives "a", while "/a" leaves nothing and
    // so gives "/".
    size_t keep = path.find_last_not_of('/', slash);
    return keep == std::string::npos ? "/" : path.substr(0, keep + 1);
}

std::string adb_basename(const std::string& path)
{
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return path.empty() ? "." : "/";
    size_t slash = path.rfind('/', end);
    size_t begin = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(begin, end - begin + 1);
}

bool directory_exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool mkdirs(const std::string& path)
{
    if (directory_exists(path))
        return true;
    std::string parent = adb_dirname(path);
    // adb_dirname returns "/" and "." unchanged, which ends the recursion.
    if (parent != path && !mkdirs(parent))
        return false;
    if (mkdir(path.c_str(), 0775) == 0)
        return true;
    // Another process may have created the path since the first test; that counts as success only
    // if it is a folder.
    return errno == EEXIST && directory_exists(path);
}

bool getcwd(std::string* cwd)
{
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof(buf)) == nullptr)
        return false;
    *cwd = buf;
    return true;
}
