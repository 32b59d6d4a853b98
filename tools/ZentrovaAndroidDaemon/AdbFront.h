// The bundle's adb server: answers the version, identity and close requests itself and passes every other
// connection to a real adb server that it runs on a private loopback port.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <sys/types.h>

class CAdbFront {
public:
    // real_adb: the real adb program; port: where this front listens on the loopback interface.
    CAdbFront(std::string real_adb, int port);
    ~CAdbFront();
    CAdbFront(const CAdbFront&) = delete;
    CAdbFront& operator=(const CAdbFront&) = delete;

    // Binds the port and starts the real server; false with a message on standard error when it cannot.
    bool Start();
    // Serves connections, each on its own thread, until told to stop (which ends the process).
    int Run();

private:
    bool InterStartRealServer();
    bool InterRealServerAnswers() const;
    void InterServe(int client);
    void InterRelay(int client, const std::string& request);
    void InterStopRealServer();

    std::string m_realAdb;
    int m_port;
    int m_privatePort = 0;
    int m_listenFd = -1;
    pid_t m_realPid = -1;
    std::mutex m_stopMutex;
    std::atomic<bool> m_stopping{false};
};
