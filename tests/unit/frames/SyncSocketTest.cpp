// Blocking socket: lazy connect, failures as -1, a frame reaching a loopback listener.
#include "CommandBytesStream.h"
#include "SyncSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

// A loopback listener on an ephemeral port.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    listen(fd, 4);
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { close(fd); }
};

int FreePort() {
  Listener l;
  return l.port;  // closed again: nothing listens there
}

TEST(SyncSocket, NothingListeningFailsEveryTime) {
  CSyncSocket s;
  s.Init("127.0.0.1", FreePort(), 15000, 15000);
  char b = 0;
  EXPECT_EQ(s.Send(&b, 1), -1);
  EXPECT_EQ(s.Send(&b, 1), -1);
}

TEST(SyncSocket, RecvWithoutConnectionAndDestroyWithoutDescriptor) {
  char b[4];
  CSyncSocket s;
  EXPECT_EQ(s.Recv(b, sizeof(b)), -1);
}

TEST(SyncSocket, SendsAFrameAndReceivesTheAnswer) {
  Listener l;
  std::vector<unsigned char> got(10);
  std::thread peer([&] {
    int c = accept(l.fd, nullptr, nullptr);
    size_t n = 0;
    while (n < got.size()) {
      ssize_t r = recv(c, got.data() + n, got.size() - n, 0);
      if (r <= 0)
        break;
      n += static_cast<size_t>(r);
    }
    send(c, "ok", 2, 0);
    close(c);
  });
  CommandBytesStream frame(107);
  frame.Encode(0);
  CSyncSocket s;
  s.Init("127.0.0.1", l.port, 15000, 1500);
  EXPECT_EQ(s.Send(frame.get_ptr(), static_cast<int>(frame.get_bytes_written())), 10);
  char answer[8] = {};
  EXPECT_EQ(s.Recv(answer, sizeof(answer)), 2);
  peer.join();
  EXPECT_EQ(got, (std::vector<unsigned char>{0x6B, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(s.Recv(answer, sizeof(answer)), 0);  // peer closed
  s.Send("x", 1);                                // answered by a reset
  EXPECT_EQ(s.Send("x", 1), -1);                 // fails without ending the process
}

TEST(SyncSocket, ReceiveTimesOut) {
  Listener l;
  CSyncSocket s;
  s.Init("127.0.0.1", l.port, 1000, 1000);
  ASSERT_EQ(s.Send("x", 1), 1);  // the kernel accepts the connection in the backlog
  char b[4];
  EXPECT_EQ(s.Recv(b, sizeof(b)), -1);
}

}  // namespace
