// Socket specifications ("tcp:PORT", "tcp:HOST:PORT", "localfilesystem:PATH", "localabstract:NAME").
#pragma once

#include <string>

// A connected descriptor, or -1 with error set to the reason.
int socket_spec_connect(const std::string& spec, std::string* error);
// True for local socket kinds and for tcp with a local host (or none).
bool is_local_socket_spec(const std::string& spec);
// Splits "tcp:PORT" or "tcp:HOST:PORT"; false when spec is no valid tcp specification.
bool parse_tcp_socket_spec(const std::string& spec, std::string* host, int* port, std::string* error);
