// Raw TCP connections to a phone port through usbmuxd: connect and disconnect are libusbmuxd's own
// usbmuxd_connect (a socket, below 1 on failure) and usbmuxd_disconnect; the byte calls wrap its send and
// receive. A socket is used by one thread at a time.
#pragma once

#include <cstdint>

#include <usbmuxd.h>

// One send: the bytes sent (possibly fewer than asked), or a value below 1 on failure. Never raises SIGPIPE.
int send_buf(int socket, const void* data, uint32_t length);
// Waits until the socket is readable or the time-out passes, then one receive: the bytes received, or 0 or less
// on time-out, a closed connection or an error. Flags must be 0.
int recv_buf_timeout(int socket, void* buffer, uint32_t size, int flags, unsigned int timeoutMs);
