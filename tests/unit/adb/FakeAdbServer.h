// An in-process adb server for tests: answers scripted replies to requests and records what it was sent.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeAdbServer {
public:
    // The reply to a request: bytes to send, and whether the connection stays open for a further request.
    struct Reply {
        std::string bytes;
        bool keep_open = false;
    };
    using Handler = std::function<bool(const std::string& request, Reply* reply)>;

    // Listens on a free loopback port (or the given one) and sets ANDROID_ADB_SERVER_PORT to it.
    explicit FakeAdbServer(int port = 0);
    ~FakeAdbServer();

    int port() const { return port_; }
    // Exact-request replies; requests without one are answered by the handler, else FAIL "unknown host service".
    void On(const std::string& request, const std::string& bytes, bool keep_open = false);
    void SetHandler(Handler handler);
    std::vector<std::string> Requests();
    // Requests once at least count have come (or after a second).
    std::vector<std::string> WaitRequests(size_t count);
    // Bytes clients sent after the last request of a connection, once at least size have come (or after a second).
    std::string WaitTrailing(size_t size);
    // Stops listening (as a server that exits).
    void Close();

    static std::string Okay(const std::string& text);
    static std::string Fail(const std::string& reason);
    static std::string Proto(const std::string& text);

private:
    void Loop();
    void Serve(int fd);

    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ { false };
    std::thread thread_;
    std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    Handler handler_;
    std::vector<std::string> requests_;
    std::string trailing_;
};
