// --end-adb: ends the library's adb server, and the Debian adb server it runs, which outlive the host.
#pragma once

#include <string>

namespace host {

// The library's adb port: $ANDROID_ADB_SERVER_PORT when it is a port number, else 5037.
int AdbPort();
// Ends the server on 127.0.0.1:port when it answers as the library's own: "ended"; "none" when nobody answers
// there, "not the library's" for another adb server (left running).
std::string EndLibraryAdbServer(int port);

}  // namespace host
