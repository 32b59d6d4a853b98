// Scripted adb server on the loopback interface.
#include "FakeAdbServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Fills the buffer completely or returns false. A stream may hand over fewer bytes than asked for,
// and an end or error part way counts as failure.
bool ReadAll(int fd, char* buf, size_t len)
{
    while (len > 0) {
        ssize_t n = read(fd, buf, len);
        if (n <= 0)
            return false;
        buf += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// Puts the length in front as four hexadecimal digits: "S1\tdevice\n" has 10 bytes and becomes
// 000a plus the text. The text must stay below 65536 bytes to fit.
std::string FakeAdbServer::Proto(const std::string& text)
{
    char len[8];
    snprintf(len, sizeof(len), "%04x", static_cast<unsigned>(text.size()));
    return std::string(len) + text;
}

std::string FakeAdbServer::Okay(const std::string& text) { return "OKAY" + Proto(text); }

std::string FakeAdbServer::Fail(const std::string& reason) { return "FAIL" + Proto(reason); }

FakeAdbServer::FakeAdbServer(int port)
{
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // Allows binding a given port again while old connections on it are still in TIME_WAIT.
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(listen_fd_, 16) != 0)
        abort();
    // With port 0 the kernel picks one, so the actual number is read back from the socket.
    socklen_t len = sizeof(addr);
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    setenv("ANDROID_ADB_SERVER_PORT", std::to_string(port_).c_str(), 1);
    On("host:version", Okay("0025"));
    // Started last, since Loop uses the listening socket and the replies set up above.
    thread_ = std::thread(&FakeAdbServer::Loop, this);
}

FakeAdbServer::~FakeAdbServer() { Close(); }

// May be called more than once, as the destructor does after an explicit call. The thread is
// joined before the descriptor is closed, because Loop still polls it until then.
void FakeAdbServer::Close()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listen_fd_ >= 0)
        close(listen_fd_);
    listen_fd_ = -1;
}

std::string FakeAdbServer::WaitTrailing(size_t size)
{
    for (int i = 0; i < 100; ++i) {
        {
            // The lock ends with this block, so Serve can append during the sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            if (trailing_.size() >= size)
                return trailing_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return trailing_;
}

std::vector<std::string> FakeAdbServer::WaitRequests(size_t count)
{
    for (int i = 0; i < 100 && Requests().size() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Requests();
}

void FakeAdbServer::On(const std::string& request, const std::string& bytes, bool keep_open)
{
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[request] = Reply { bytes, keep_open };
}

// Serve calls the handler while holding mutex_, so a handler must not call On, Requests or the
// other locking methods.
void FakeAdbServer::SetHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<std::string> FakeAdbServer::Requests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void FakeAdbServer::Loop()
{
    while (!stop_) {
        int fd = listen_fd_;
        pollfd pfd { fd, POLLIN, 0 };
        // The 20 ms limit lets the loop notice stop_ without a client. Connections are served one
        // after another on this thread.
        if (poll(&pfd, 1, 20) <= 0)
            continue;
        int client = accept(fd, nullptr, nullptr);
        if (client >= 0)
            Serve(client);
    }
}

void FakeAdbServer::Serve(int fd)
{
    while (true) {
        char len_hex[5] = {};
        if (!ReadAll(fd, len_hex, 4))
            break;
        // The prefix is hexadecimal: 000c announces the 12 bytes of host:version.
        std::string request(strtoul(len_hex, nullptr, 16), '\0');
        if (!request.empty() && !ReadAll(fd, &request[0], request.size()))
            break;
        Reply reply { Fail("unknown host service"), false };
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Recorded before the reply goes out, so a client that has its answer will find its
            // request in the log.
            requests_.push_back(request);
            auto it = replies_.find(request);
            if (it != replies_.end())
                reply = it->second;
            else if (handler_)
                handler_(request, &reply);
        }
        // Transport requests without a scripted reply succeed and keep the connection open for the
        // device service that follows.
        if (request.rfind("host:transport", 0) == 0 && reply.bytes == Fail("unknown host service"))
            reply = Reply { "OKAY", true };
        // MSG_NOSIGNAL turns a client that has already gone into a failed send instead of a
        // SIGPIPE that ends the test.
        send(fd, reply.bytes.data(), reply.bytes.size(), MSG_NOSIGNAL);
        if (!reply.keep_open)
            break;
    }
    // Half close, then drain what the client still sends, so that closing never resets the connection.
    shutdown(fd, SHUT_WR);
    char sink[4096];
    pollfd pfd { fd, POLLIN, 0 };
    ssize_t n;
    // Stops at end of stream, on an error or after a silent second. The bytes of successive
    // connections gather in one string.
    while (poll(&pfd, 1, 1000) > 0 && (n = read(fd, sink, sizeof(sink))) > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        trailing_.append(sink, static_cast<size_t>(n));
    }
    close(fd);
}
