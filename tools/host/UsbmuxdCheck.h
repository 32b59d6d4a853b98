// Whether the usbmuxd daemon that real iPhones are reached through answers on its socket.
#pragma once

#include <string>

namespace host {

// The socket libusbmuxd uses: USBMUXD_SOCKET_ADDRESS ("UNIX:/path" or "HOST:PORT") or /var/run/usbmuxd.
std::string UsbmuxdAddress();
// True when a connection to that socket can be made.
bool UsbmuxdReachable(const std::string& address);

}  // namespace host
