// The per-run access token and the file of one running service.
#include "Utils/AccessToken.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zu {

namespace {

// Makes a random token and publishes it, with the port and process id, in a file only its user can
// read. OpenFolder has to succeed first: it checks the folder and keeps its descriptor, and Write
// and Remove then work relative to that descriptor, so a later change of the path does not
// redirect them. Remove, which the destructor also runs, compares the file with the content Write
// remembered before it deletes.
constexpr size_t kTokenBytes = 16;

std::string InterErrno(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  // Collects the differing bits of all positions: 'a' against 'c' leaves 0x02, and no later byte
  // can clear it.
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

int MakeAccessToken(std::string& token, std::string& error) {
  unsigned char random[kTokenBytes];
  if (getrandom(random, sizeof(random), 0) != static_cast<ssize_t>(sizeof(random))) {
    error = InterErrno("no random bytes");
    return 1;
  }
  static const char digits[] = "0123456789abcdef";
  token.clear();
  for (unsigned char byte : random) {
    // High half first: byte 0x3f becomes "3f", so 16 bytes give 32 digits.
    token += digits[byte >> 4];
    token += digits[byte & 15];
  }
  return 0;
}

std::string AccessFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (runtime && *runtime && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
    return std::string(runtime) + "/Hallomir";
  return "/tmp/Hallomir-" + std::to_string(getuid());
}

int CAccessFile::OpenFolder(const std::string& folder, std::string& error) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = InterErrno("cannot make " + folder);
    return 1;
  }
  m_dir.Reset(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (m_dir.Get() < 0 || fstat(m_dir.Get(), &st) != 0) {
    // The text is taken before Reset, whose close may change errno.
    error = InterErrno("cannot open " + folder);
    m_dir.Reset();
    return 1;
  }
  // Any group or other bit refuses the folder: 0755 & 077 leaves 055, 0700 leaves 0.
  if (st.st_uid != getuid() || (st.st_mode & 077) != 0) {
    error = folder + " is not this user's private folder";
    m_dir.Reset();
    return 1;
  }
  m_folder = folder;
  return 0;
}

int CAccessFile::Write(int port, const std::string& token, int pid, std::string& error) {
  if (m_dir.Get() < 0) {
    error = "no folder for the access file";
    return 1;
  }
  const std::string name = std::to_string(port) + ".json";
  const std::string content =
      "{\"port\":" + std::to_string(port) + ",\"token\":\"" + token + "\",\"pid\":" + std::to_string(pid) + "}\n";
  // Written beside under a name of this process, then renamed: a reader sees the old file or the whole new one.
  const std::string partial = "." + name + "." + std::to_string(pid);
  // A leftover of an ended process with the same id would make O_EXCL fail.
  unlinkat(m_dir.Get(), partial.c_str(), 0);
  {
    const CDescriptor file(
        openat(m_dir.Get(), partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // The umask can take bits from the mode given to openat; fchmod sets exactly 0600.
    if (file.Get() < 0 || fchmod(file.Get(), 0600) != 0 ||
        write(file.Get(), content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
      error = InterErrno("cannot write " + m_folder + "/" + partial);
      unlinkat(m_dir.Get(), partial.c_str(), 0);
      return 1;
    }
  }
  if (renameat(m_dir.Get(), partial.c_str(), m_dir.Get(), name.c_str()) != 0) {
    error = InterErrno("cannot write " + m_folder + "/" + name);
    unlinkat(m_dir.Get(), partial.c_str(), 0);
    return 1;
  }
  // Set only after the rename, so after a failed first Write there is nothing for Remove to
  // delete.
  m_name = name;
  m_content = content;
  return 0;
}

void CAccessFile::Remove() {
  if (m_name.empty())
    return;
  std::string stored;
  // One byte beyond the expected size is read, so a longer file that begins with the same text
  // compares unequal.
  if (ReadSmallFile(m_dir.Get(), m_name, m_content.size() + 1, stored) && stored == m_content)
    unlinkat(m_dir.Get(), m_name.c_str(), 0);
  m_name.clear();
}

}  // namespace zu
