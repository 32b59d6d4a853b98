// Asks the adb server on the loopback port for the library's identity word, then sends it host:kill.
#include "AdbServerEnd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AdbLib/adb_words.h"

namespace host {
namespace {

// How long each exchange with the server may take.
constexpr int kExchangeSeconds = 5;

// A socket to 127.0.0.1:port, -1 when nothing accepts there.
int InterConnect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  timeval limit{kExchangeSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends one host request ("%04x" length, then the text) and reads up to size bytes of the answer.
std::string InterExchange(int fd, const std::string& request, size_t size) {
  char length[5];
  std::snprintf(length, sizeof length, "%04zx", request.size());
  const std::string message = length + request;
  if (send(fd, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size()))
    return std::string();
  std::string answer;
  char buffer[64];
  while (answer.size() < size) {
    const ssize_t n = recv(fd, buffer, std::min(sizeof buffer, size - answer.size()), 0);
    if (n <= 0)
      break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  return answer;
}

}  // namespace

int AdbPort() {
  const char* text = std::getenv("ANDROID_ADB_SERVER_PORT");
  char* end = nullptr;
  const long port = text != nullptr ? std::strtol(text, &end, 10) : 0;
  return text != nullptr && *text != '\0' && *end == '\0' && port > 0 && port < 65536 ? static_cast<int>(port)
                                                                                      : TAVRO_ADB_DEFAULT_PORT;
}

std::string EndLibraryAdbServer(int port) {
  const int asked = InterConnect(port);
  if (asked < 0)
    return "none";
  const std::string word = TAVRO_ADB_IDENTITY_WORD;
  const std::string identity = InterExchange(asked, "host:" + word, 8 + word.size());
  close(asked);
  char expected[5];
  std::snprintf(expected, sizeof expected, "%04zx", word.size());
  if (identity != "OKAY" + std::string(expected) + word)
    return "not the library's";
  const int ending = InterConnect(port);
  if (ending < 0)
    return "none";
  const std::string answer = InterExchange(ending, "host:kill", 4);
  close(ending);
  return answer == "OKAY" ? "ended" : "not the library's";
}

}  // namespace host
