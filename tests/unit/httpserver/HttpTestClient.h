// Raw loopback HTTP client and recording observers for the local HTTP server tests.
#pragma once

#include "mongoose/TavroHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct HttpReply {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // de-chunked
    bool complete = false;

    // Value of the first header of that name (exact case), or "" when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

// A port that nothing listened on a moment ago.
int FreePort();

// Connected loopback socket, closed on destruction.
class TestConnection {
public:
    explicit TestConnection(int port);
    ~TestConnection();
    TestConnection(const TestConnection&) = delete;
    TestConnection& operator=(const TestConnection&) = delete;
    bool Ok() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    void Send(const std::string& bytes);
    // Sends what the socket takes at once.
    void SendNonBlocking(const std::string& bytes);
    // Reads one reply (headers, then Content-Length or chunked body, or up to the end of the stream); the headers
    // alone for the reply to a HEAD request.
    HttpReply ReadReply(bool headOnly = false);
    // Reads exactly n raw bytes (empty when the stream ends first).
    std::string ReadRaw(size_t n);
    // True when the server closes the stream within two seconds.
    bool ClosedByPeer();
    // True when the server has reset or hung up the connection, without reading what it sent.
    bool HungUp();

private:
    bool Fill();
    int m_fd = -1;
    std::string m_buf;
};

// Sends one request with "Connection: close" and reads the whole answer.
HttpReply Exchange(int port, const std::string& method, const std::string& path,
    const std::string& extraHeaders = std::string(), const std::string& body = std::string());

// Thread-safe event log shared by the recording observers.
class EventLog {
public:
    void Add(const std::string& event);
    std::vector<std::string> Events() const;
    // Waits until at least count events were logged (at most two seconds) and returns them.
    std::vector<std::string> WaitFor(size_t count) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// Observer that logs every call as "<name>:notify t<type>", "<name>:notify <uri> <range>" or "<name>:send".
class RecordingObserver : public HttpServerListen {
public:
    RecordingObserver(std::string name, EventLog& log)
        : m_name(std::move(name))
        , m_log(log)
    {
    }
    void NotifyHttpMsg(HttpServerInfo* pInfo) override;
    void HasDataSend(HttpServerInfo* pInfo) override;
    // Runs on the poll thread inside each call, before the default reply.
    std::function<void(HttpServerInfo*)> onCall;

private:
    std::string m_name;
    EventLog& m_log;
};

// A server on a free port with one recording observer under the empty key.
class ServerTest : public ::testing::Test {
protected:
    void Start(int mode)
    {
        port = FreePort();
        server.Init(port, mode);
        server.AddObserver("", &observer);
        ASSERT_TRUE(server.StartListen());
    }

    EventLog log;
    RecordingObserver observer { "all", log };
    CTavroHttpServer server;
    int port = 0;
};
