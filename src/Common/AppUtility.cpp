// Application utilities and the archive operations.
#include "AppUtility.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include <boost/filesystem.hpp>

#include "ArchiveTool.h"
#include "filesystem/XFileSystem.h"
#include "filesystem/file_utility.h"
#include "filesystem/path_utility.h"
#include "filesystem/scoped_tmp.h"

namespace fs = boost::filesystem;

namespace {

// Stateless helpers for addresses, versions, text replacement and percent-encoding, together with
// packing and unpacking of archives. Both unpacking calls take the same path: they extract into a
// temporary folder first and copy from there to the caller's destination, so a failed extraction
// leaves the destination untouched. The archive calls return 1 for success and 0 for failure.
// Version comparison rests on splitting at dots, where empty pieces are dropped, so "1..2" yields
// "1" and "2".
std::vector<std::string> SplitDots(const std::string& text) {
  std::vector<std::string> parts;
  size_t p = 0;
  while (p < text.size()) {
    size_t q = text.find('.', p);
    if (q == std::string::npos)
      q = text.size();
    if (q > p)
      parts.push_back(text.substr(p, q - p));
    p = q + 1;
  }
  return parts;
}

// A part past the end counts as 0, so "1.0" and "1" compare equal.
int PartValue(const std::vector<std::string>& parts, size_t i) {
  return i < parts.size() ? std::atoi(parts[i].c_str()) : 0;
}

// Unpacks the archive (all of it, or the named entry) into the private folder.
bool ExtractChecked(const std::string& archive, const std::string& entry, const zu::filesystem::scoped_tmp_dir& tmp) {
  // The path is tested first, so extraction never runs with an empty target folder.
  return !tmp.path().empty() && zu::archive::extract(archive, entry, tmp.path());
}

bool IsPlainFile(const std::string& path) {
  // lstat does not follow links, so a symbolic link is not a plain file even when it points to
  // one.
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CopyOnto(const std::string& source, const std::string& destination) {
  return zu::filesystem::file_utility::copy_file_replacing(source.c_str(), destination.c_str());
}

// Copies the unpacked tree into folder, replacing files of the same name.
bool CopyTree(const std::string& from, const std::string& folder) {
  boost::system::error_code ec;
  fs::create_directories(folder, ec);
  if (ec)
    return false;
  for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    // The path relative to the unpacked root is what recreates the same layout under folder.
    fs::path rel = fs::relative(it->path(), from, ec);
    if (ec)
      return false;
    fs::path target = fs::path(folder) / rel;
    // symlink_status judges the entry itself, so a link to a directory is not taken for a
    // directory.
    if (fs::is_directory(it->symlink_status())) {
      fs::create_directories(target, ec);
    } else {
      if (!CopyOnto(it->path().string(), target.string()))
        return false;
    }
  }
  // An error while walking ends the loop just as reaching the end does; ec tells the two apart.
  return !ec;
}

}  // namespace

char Dec2HexChar(short n) {
  if (n >= 0 && n <= 9)
    return static_cast<char>('0' + n);
  if (n >= 10 && n <= 15)
    return static_cast<char>('A' + n - 10);
  // Values outside 0 to 15 give a NUL character rather than a digit.
  return '\0';
}

void CAppUtil::GetLocalIPList(std::vector<std::string>& list) {
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0)
    return;
  for (ifaddrs* a = all; a != nullptr; a = a->ifa_next) {
    // An interface may have no address at all, so the null test must come before the family is
    // read. Loopback addresses are not filtered out.
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET)
      continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof(text));
    list.push_back(text);
  }
  freeifaddrs(all);
}

int CAppUtil::CompareVersion(const std::string& a, const std::string& b) {
  // An empty version on either side counts as equal, so callers cannot tell unknown from same.
  if (a.empty() || b.empty())
    return 0;
  std::vector<std::string> pa = SplitDots(a), pb = SplitDots(b);
  for (size_t i = 0; i < pa.size(); ++i) {
    // Parts compare as numbers, not text: "1.10" against "1.9" compares 10 with 9 and returns 1.
    int x = PartValue(pa, i), y = PartValue(pb, i);
    if (x != y)
      return x < y ? -1 : 1;
  }
  return 0;
}

std::string CAppUtil::GetFileVersion(const std::string&) { return std::string(); }

void CAppUtil::StartProcess2(const std::string&, unsigned long) {}

int CAppUtil::StartProcess(const std::string&, unsigned long, std::string&) { return 0; }

std::string CAppUtil::ParseIP(const std::string& code) {
  // Four hex digits are the last two bytes of a 192.168 address: "0164" becomes "c0a80164", which
  // gives 192.168.1.100.
  std::string full = code.size() == 4 ? "c0a8" + code : code;
  std::vector<std::string> pairs;
  for (size_t i = 0; i < full.size(); i += 2)
    pairs.push_back(full.substr(i, 2));
  if (pairs.size() != 4)
    return std::string();
  char text[32];
  std::snprintf(text, sizeof(text), "%d.%d.%d.%d", static_cast<int>(std::strtol(pairs[0].c_str(), nullptr, 16)),
                static_cast<int>(std::strtol(pairs[1].c_str(), nullptr, 16)),
                static_cast<int>(std::strtol(pairs[2].c_str(), nullptr, 16)),
                static_cast<int>(std::strtol(pairs[3].c_str(), nullptr, 16)));
  return text;
}

bool CAppUtil::IsDottedIPv4(const std::string& address) {
  in_addr parsed{};
  // inet_pton stops at the first NUL, so without the find a string with more bytes behind a valid
  // address would pass.
  return address.find('\0') == std::string::npos && inet_pton(AF_INET, address.c_str(), &parsed) == 1;
}

std::string CAppUtil::Replace(const std::string& text, const std::string& what, const std::string& with, int count) {
  std::string out = text;
  size_t pos = 0;
  int done = 0;
  while ((pos = out.find(what, pos)) != std::string::npos) {
    out.replace(pos, what.size(), with);
    // Stepping past the inserted text keeps it from being searched again; replacing "a" with "aa"
    // would otherwise match its own output.
    pos += with.size();
    if (++done >= count)
      break;
  }
  return out;
}

void CAppUtil::URLEncode(const std::string& text, std::string& out) {
  std::string encoded;
  for (unsigned char c : text) {
    // Slash and dot stay as they are, so a path keeps its shape. Other bytes are escaped one by
    // one: a blank becomes %20, and a UTF-8 character becomes one escape per byte.
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '/' || c == '.') {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded.push_back('%');
      encoded.push_back(Dec2HexChar(static_cast<short>(c / 16)));
      encoded.push_back(Dec2HexChar(static_cast<short>(c % 16)));
    }
  }
  // Assigned only at the end, so text and out may be the same string.
  out = encoded;
}

int CAppUtil::Zip(const std::string& folder, const std::string& archive) {
  // An existing plain file is removed before packing, and failure to remove it stops the call. A
  // link or directory at that path is left alone here.
  if (IsPlainFile(archive) && std::remove(archive.c_str()) != 0)
    return 0;
  return zu::archive::zip_folder(folder, archive) ? 1 : 0;
}

int CAppUtil::UnZip(const std::string& archive, const std::string& folder, const std::string&) {
  zu::filesystem::scoped_tmp_dir tmp;
  // A copy that fails midway returns 0 but leaves the files already copied in folder.
  return ExtractChecked(archive, std::string(), tmp) && CopyTree(tmp.path(), folder) ? 1 : 0;
}

int CAppUtil::UnZipOneFile(const std::string& archive, const std::string& entry, const std::string& destination,
                           const std::string&) {
  // The name is checked before it is joined to the temporary path below. An empty name is let
  // through because it asks for the first item found instead.
  if (!entry.empty() && !zu::archive::is_inside_name(entry))
    return 0;
  zu::filesystem::scoped_tmp_dir tmp;
  if (!ExtractChecked(archive, entry, tmp))
    return 0;
  std::string source;
  if (!entry.empty()) {
    source = tmp.path() + "/" + entry;
  } else {
    std::list<boost::shared_ptr<FileEnumInfo>> items;
    // A listing that throws becomes the ordinary failure result, so this exception does not reach
    // the caller.
    try {
      CXFileSystem::RecurseEnumFilePathEx(EnumType_All, tmp.path(), 1, 1, items, nullptr);
    } catch (const fs::filesystem_error&) {
      return 0;
    }
    if (items.empty())
      return 0;
    source = items.front()->m_strPath;
  }
  // The source must be a regular file itself, so an entry that unpacked as a directory or link
  // returns 0 and the destination is not written.
  return IsPlainFile(source) && CopyOnto(source, destination) ? 1 : 0;
}
