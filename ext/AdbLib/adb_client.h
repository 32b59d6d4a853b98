// Client side of the adb host protocol: one connection per service to the system's own adb server,
// routed to a device by its serial, with the version check and server start before each connection.
#pragma once

#include "AdbLib/adb_call.h"
#include "adb/adb_features.h"

#include <string>
#include <vector>

// Largest service name that passes the length check (a protocol string still carries at most 4092 bytes).
constexpr size_t kMaxServiceLength = 4096;

// Connection results below zero.
constexpr int kAdbConnectFailed = -1;
constexpr int kAdbNoServer = -2;

// Longest wait for the server's status and for a host query's reply (waits for a device excepted): a listener on
// the server's port that never answers fails the call instead of holding it, and the monitor's scans, for good.
// Services read without a deadline once their status came.
constexpr int kAdbReplyTimeoutMs = 30000;
// Replaces that wait for every thread (tests).
void adb_set_reply_timeout_ms(int milliseconds);
// Bounds a server connection's reads by that wait, or (false) lets them wait for good.
void adb_reply_deadline(int fd, bool bounded);

void adb_set_transport(TransportType type, const char* serial);
void adb_get_transport(TransportType* type, const char** serial);
void adb_set_socket_spec(const char* spec);

// The server socket specification of a socket text, or else of a host (none: the loopback) and a port text
// (none or empty: the default port); false with the failure message when the port is no number from 1 to 65535.
bool adb_server_socket_spec(
    const char* socket_text, const char* host, const char* port_text, std::string* spec, std::string* message);
// The same from the environment (ADB_SERVER_SOCKET, ANDROID_ADB_SERVER_ADDRESS, ANDROID_ADB_SERVER_PORT): the
// server of every command line that names none.
bool adb_environment_socket_spec(std::string* spec, std::string* message);

bool adb_status(int fd, std::string* error);
int _adb_connect(const std::string& service, const char* serial, std::string* error);
int switch_socket_transport(int fd, const char* serial, std::string* error);
int adb_connect(const std::string& service, const char* serial, std::string* error);
// Asks the running server to end ("host:kill") and waits for it to close the connection: 0, or the connection
// result below zero (kAdbNoServer when none listens) with error set. No server is started for it.
int adb_kill_server(std::string* error);
bool adb_command(const std::string& service, const char* serial);
bool adb_query(const std::string& service, std::string* result, std::string* error, const char* serial);
std::string format_host_command(const char* command, TransportType type, const char* serial);
bool adb_get_feature_set(FeatureSet* features, std::string* error, const char* serial);
unsigned split_string(
    const std::string& text, const char* delimiter, std::vector<std::string>* pieces, bool keep_empty);
bool wait_for_device(const char* service, TransportType type, const char* serial);
