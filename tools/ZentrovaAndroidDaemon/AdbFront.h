// The bundle's adb server: answers the version, identity and close requests itself and passes every other
// connection to a real adb server that it runs on a private loopback port. It listens on its TCP port and on a
// local socket that only its own user's connections may use.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <unordered_map>

// Start and Run belong to the thread that made the front; relays run on threads of their own.
class CAdbFront {
public:
    // real_adb: the real adb program; port: where this front listens on the loopback interface.
    CAdbFront(std::string real_adb, int port);
    ~CAdbFront();
    CAdbFront(const CAdbFront&) = delete;
    CAdbFront& operator=(const CAdbFront&) = delete;

    // Binds the port and starts the real server; false with a message on standard error when it cannot.
    bool Start();
    // Reads the requests of every connection on this thread and relays each passed-on connection on a thread
    // of its own, until told to stop (which ends the process); returns only when it cannot go on.
    int Run();

private:
    using Clock = std::chrono::steady_clock;

    // A connection whose request has not come in completely.
    struct InterWaiting {
        uint64_t id;
        bool local = false;  // came in on the local socket (our own client), not on the TCP port
        char head[4];
        size_t got = 0;  // bytes of the head, then of the text
        std::string text;
    };
    struct InterDeadline {
        Clock::time_point at;
        int fd;
        uint64_t id;
    };

    bool InterStartRealServer();
    // The real server's version text (four hex digits); false while it does not answer.
    bool InterRealServerVersion(std::string* version) const;
    void InterStopRealServer();

    int InterTimeoutMs() const;
    void InterAccept(int listener);
    void InterWatchListeners(bool watch);
    void InterPauseAccepting();
    void InterRead(int fd);
    void InterExpire();
    void InterDrop(int fd);
    void InterAnswer(int client, std::string raw, bool local);
    void InterStartRelay(int client, std::string raw);
    void InterRelay(int client, const std::string& raw);

    std::string m_realAdb;
    int m_port;
    int m_privatePort = 0;
    // Told to clients on the TCP port, so that the real adb's own client (same version) shares this server.
    std::string m_realVersion;
    int m_listenFd = -1;
    int m_localFd = -1;  // the local socket beside the port, for this user's connections; -1 when none
    int m_epollFd = -1;
    pid_t m_realPid = -1;
    std::mutex m_stopMutex;

    std::unordered_map<int, InterWaiting> m_waiting;  // by descriptor
    std::deque<InterDeadline> m_deadlines;            // in order of acceptance, so of expiry
    uint64_t m_nextId = 0;
    std::atomic<int> m_open { 0 };  // connections waiting or relayed
    bool m_acceptPaused = false;
    Clock::time_point m_acceptAgain;
};
