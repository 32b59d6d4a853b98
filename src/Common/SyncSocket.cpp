// Blocking TCP client socket with send and receive time-outs.
#include "SyncSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Seconds a close may wait for unsent data.
constexpr int kLingerSeconds = 1;

timeval MillisToSeconds(int ms) {
  timeval tv{};
  // Integer division drops the remainder: 2500 ms becomes 2 s.
  tv.tv_sec = ms / 1000;
  tv.tv_usec = 0;
  return tv;
}
}  // namespace

CSyncSocket::CSyncSocket() : m_nPort(0), m_tvSend{}, m_tvRecv{}, m_nSocket(-1) {}

CSyncSocket::~CSyncSocket() {
  if (m_nSocket >= 0)
    close(m_nSocket);
}

void CSyncSocket::Init(const std::string& address, int port, int sendTimeoutMs, int recvTimeoutMs) {
  m_strAddress = address;
  m_nPort = port;
  m_tvSend = MillisToSeconds(sendTimeoutMs);
  m_tvRecv = MillisToSeconds(recvTimeoutMs);
}

bool CSyncSocket::InterConnect() {
  // Stored in the member at once, so the destructor closes the descriptor even when a later step
  // fails.
  m_nSocket = socket(AF_INET, SOCK_STREAM, 0);
  if (m_nSocket < 0)
    return false;
  linger lg{};
  lg.l_onoff = 1;
  lg.l_linger = kLingerSeconds;
  setsockopt(m_nSocket, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
  // Set before connect because on Linux the send time-out also limits how long connect may block.
  if (setsockopt(m_nSocket, SOL_SOCKET, SO_RCVTIMEO, &m_tvRecv, sizeof(m_tvRecv)) != 0 ||
      setsockopt(m_nSocket, SOL_SOCKET, SO_SNDTIMEO, &m_tvSend, sizeof(m_tvSend)) != 0)
    return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // inet_addr parses dotted IPv4 text only; host names are not looked up.
  addr.sin_addr.s_addr = inet_addr(m_strAddress.c_str());
  addr.sin_port = htons(static_cast<uint16_t>(m_nPort));
  return connect(m_nSocket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
}

int CSyncSocket::Send(const void* data, int length) {
  if (length < 0)
    return -1;
  // 0 is a valid descriptor, so only negative values mean "none".
  if (m_nSocket < 0 && !InterConnect())
    return -1;
  // MSG_NOSIGNAL turns a write to a closed connection into -1 instead of a SIGPIPE that would end
  // the process. The count can be below length, so callers must compare it.
  return static_cast<int>(send(m_nSocket, data, static_cast<size_t>(length), MSG_NOSIGNAL));
}

int CSyncSocket::Recv(void* buffer, int size) {
  // Never connects: a Send has to come first. A negative size would become a huge size_t, so it is
  // refused here.
  if (m_nSocket < 0 || size < 0)
    return -1;
  return static_cast<int>(recv(m_nSocket, buffer, static_cast<size_t>(size), 0));
}
