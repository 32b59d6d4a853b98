// Blocking TCP client socket to one IPv4 address and port; connects on the first send.
// External synchronization required: one object belongs to one thread at a time.
#pragma once

#include <sys/time.h>

#include <string>

class CSyncSocket {
 public:
  CSyncSocket();
  ~CSyncSocket();
  CSyncSocket(const CSyncSocket&) = delete;
  CSyncSocket& operator=(const CSyncSocket&) = delete;

  // Stores the peer and the time-outs (milliseconds, kept as whole seconds); does not connect.
  void Init(const std::string& address, int port, int sendTimeoutMs, int recvTimeoutMs);
  // Connects when there is no descriptor yet, then one send of the whole buffer: bytes sent, or -1.
  int Send(const void* data, int length);
  // One receive: bytes received, 0 when the peer closed, -1 on error, time-out or no descriptor.
  int Recv(void* buffer, int size);

 private:
  bool InterConnect();

  std::string m_strAddress;
  int m_nPort;
  timeval m_tvSend;
  timeval m_tvRecv;
  int m_nSocket;  // -1 when none has been made
};
