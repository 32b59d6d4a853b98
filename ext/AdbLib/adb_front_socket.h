// The local socket the bundle's adb server front listens on beside its TCP port: the client's own
// connections take it first (cheaper to relay than TCP), and the front takes them only from this user.
#pragma once

#include <string>
#include <unistd.h>

// An abstract socket name, so that it belongs to the network namespace as the TCP port does.
inline std::string AdbFrontSocketName(int port)
{
    return "tavro-adb-" + std::to_string(getuid()) + "-" + std::to_string(port);
}
