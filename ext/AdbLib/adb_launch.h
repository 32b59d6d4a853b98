// Start of the system's own adb server from the application bundle, the client version and the help text.
#pragma once

#include <string>

// Name of the server program in the bundle's Resources folder.
#define TAVRO_ADB_SERVER_PROGRAM "ZentrovaAndroidDaemon"

// How long the start waits for the server's readiness bytes.
constexpr int kServerReadyTimeoutMs = 10000;

// Path of the server program in the bundle's Resources folder; empty when no bundle is found.
std::string adb_server_program_path();
// Starts the server and waits for "OK\n" on its standard error; 0 when it reported ready, -1 otherwise.
int launch_server(const std::string& socket_spec);

// "Android Debug Bridge version 1.0.37\nRevision 0\n".
std::string adb_version();
// Version banner, a blank line and the help text on standard output.
void help();
// help(); returns 1.
int usage();
