// The byte calls of usbmuxd's raw phone connections over libusbmuxd's usbmuxd_send and usbmuxd_recv_timeout.
#include "MobileDevice/UsbmuxSocket.h"

#include <climits>

// Both calls check their arguments, make one libusbmuxd call and fold its status and byte count
// into one int: the negative code, or the count, which the INT_MAX limit keeps from turning
// negative.
int send_buf(int socket, const void* data, uint32_t length) {
  if (socket < 1 || length > INT_MAX) return -1;
  uint32_t sent = 0;
  const int rc = usbmuxd_send(socket, static_cast<const char*>(data), length, &sent);
  if (rc < 0) return rc;
  return static_cast<int>(sent);
}

int recv_buf_timeout(int socket, void* buffer, uint32_t size, int flags, unsigned int timeoutMs) {
  if (socket < 1 || flags != 0 || size > INT_MAX) return -1;
  uint32_t received = 0;
  const int rc = usbmuxd_recv_timeout(socket, static_cast<char*>(buffer), size, &received, timeoutMs);
  if (rc < 0) return rc;
  return static_cast<int>(received);
}
