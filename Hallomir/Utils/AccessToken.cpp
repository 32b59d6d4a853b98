// The per-run access token.
#include "Utils/AccessToken.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zu {

namespace {

constexpr size_t kTokenBytes = 16;

// A descriptor closed on every path.
struct Descriptor {
  int fd;
  explicit Descriptor(int value) : fd(value) {}
  ~Descriptor() {
    if (fd >= 0)
      close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

std::string InterFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (runtime && *runtime && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
    return std::string(runtime) + "/Hallomir";
  return "/tmp/Hallomir-" + std::to_string(getuid());
}

std::string InterErrno(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

int CAccessToken::Create(std::string& error) {
  unsigned char random[kTokenBytes];
  if (getrandom(random, sizeof(random), 0) != static_cast<ssize_t>(sizeof(random))) {
    error = InterErrno("no random bytes");
    return 1;
  }
  static const char digits[] = "0123456789abcdef";
  std::string value;
  for (unsigned char byte : random) {
    value += digits[byte >> 4];
    value += digits[byte & 15];
  }
  const std::string folder = InterFolder();
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = InterErrno("cannot make " + folder);
    return 1;
  }
  const Descriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (dir.fd < 0 || fstat(dir.fd, &st) != 0) {
    error = InterErrno("cannot open " + folder);
    return 1;
  }
  if (st.st_uid != getuid() || (st.st_mode & 077) != 0) {
    error = folder + " is not this user's private folder";
    return 1;
  }
  unlinkat(dir.fd, "token", 0);
  const Descriptor file(openat(dir.fd, "token", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.fd < 0 || fchmod(file.fd, 0600) != 0 ||
      write(file.fd, value.data(), value.size()) != static_cast<ssize_t>(value.size())) {
    error = InterErrno("cannot write the token");
    return 1;
  }
  m_value = value;
  m_path = folder + "/token";
  return 0;
}

CAccessToken::~CAccessToken() {
  if (!m_path.empty())
    unlink(m_path.c_str());
}

}  // namespace zu
