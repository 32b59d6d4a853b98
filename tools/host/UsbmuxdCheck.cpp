// Whether the usbmuxd daemon that real iPhones are reached through answers on its socket.
#include "UsbmuxdCheck.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace host {

namespace {

// Takes the daemon's address from the environment or the default path and tests it by opening a
// stream connection and closing it at once. Nothing is sent, so success means only that something
// accepts connections there.
const char kDefaultSocket[] = "/var/run/usbmuxd";

bool ConnectUnix(const std::string& path) {
  sockaddr_un addr{};
  // The path and its ending zero must both fit: with a 108-byte sun_path the longest path is 107
  // characters.
  if (path.size() >= sizeof addr.sun_path)
    return false;
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool ok = fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  if (fd >= 0)
    close(fd);
  return ok;
}

bool ConnectTcp(const std::string& hostAndPort) {
  // Splitting at the last colon keeps an IPv6 host whole: "::1:27015" gives "::1" and "27015".
  const size_t colon = hostAndPort.rfind(':');
  if (colon == std::string::npos)
    return false;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(hostAndPort.substr(0, colon).c_str(), hostAndPort.substr(colon + 1).c_str(), &hints, &found) != 0)
    return false;
  bool ok = false;
  // A name may resolve to several addresses; the first that connects ends the loop.
  for (addrinfo* at = found; at && !ok; at = at->ai_next) {
    const int fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
    ok = fd >= 0 && connect(fd, at->ai_addr, at->ai_addrlen) == 0;
    if (fd >= 0)
      close(fd);
  }
  freeaddrinfo(found);
  return ok;
}

}  // namespace

std::string UsbmuxdAddress() {
  const char* address = getenv("USBMUXD_SOCKET_ADDRESS");
  // A variable that is set but empty counts as not set.
  return address && *address ? address : kDefaultSocket;
}

bool UsbmuxdReachable(const std::string& address) {
  if (address.compare(0, 5, "UNIX:") == 0)
    return ConnectUnix(address.substr(5));
  if (!address.empty() && address[0] == '/')
    return ConnectUnix(address);
  return ConnectTcp(address);
}

}  // namespace host
