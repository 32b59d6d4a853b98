// The front's reception: accepting within the connection bound, reading each request against its
// deadline, pausing when out of descriptors; all on one thread, so an idle client costs a descriptor.
#include "AdbFront.h"
#include "AdbFrontLimits.h"
#include "adb/adb_io.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kEventsAtOnce = 256;

// The peer of a local connection runs as this process's user.
bool InterSameUser(int fd)
{
    ucred peer {};
    socklen_t len = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == getuid();
}

}  // namespace

int CAdbFront::Run()
{
    m_epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (m_epollFd < 0)
        return 1;
    for (int listener : { m_listenFd, m_localFd }) {
        if (listener < 0)
            continue;
        // Accepting goes on until nothing waits, so a listening socket must not block.
        epoll_event event {};
        event.events = EPOLLIN;
        event.data.fd = listener;
        if (fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK) != 0
            || epoll_ctl(m_epollFd, EPOLL_CTL_ADD, listener, &event) != 0)
            return 1;
    }
    std::vector<epoll_event> events(kEventsAtOnce);
    while (true) {
        int n = epoll_wait(m_epollFd, events.data(), kEventsAtOnce, InterTimeoutMs());
        if (n < 0 && errno != EINTR)
            return 1;
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == m_listenFd || fd == m_localFd) {
                InterAccept(fd);
                continue;
            }
            try {
                InterRead(fd);
            } catch (const std::bad_alloc&) {
                InterDrop(fd);  // out of memory: this connection is closed, the others go on
            }
        }
        InterExpire();
        if (m_acceptPaused && Clock::now() >= m_acceptAgain) {
            InterWatchListeners(true);
            m_acceptPaused = false;
        }
    }
}

int CAdbFront::InterTimeoutMs() const
{
    Clock::time_point next = Clock::time_point::max();
    if (!m_deadlines.empty())
        next = m_deadlines.front().at;
    if (m_acceptPaused && m_acceptAgain < next)
        next = m_acceptAgain;
    if (next == Clock::time_point::max())
        return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count() + 1;
    return left < 0 ? 0 : static_cast<int>(left);
}

void CAdbFront::InterAccept(int listener)
{
    while (true) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                InterPauseAccepting();  // out of descriptors or memory: trying again at once would spin
            return;
        }
        if (m_open >= kFrontMaxConnections || (listener == m_localFd && !InterSameUser(fd))) {
            close(fd);  // over the bound (closed, not queued), or another user on the local socket
            continue;
        }
        try {
            const uint64_t id = ++m_nextId;
            InterWaiting& w = m_waiting[fd];
            w.id = id;
            w.local = listener == m_localFd;
            m_deadlines.push_back({ Clock::now() + std::chrono::milliseconds(kFrontRequestDeadlineMs), fd, id });
        } catch (const std::bad_alloc&) {
            m_waiting.erase(fd);
            close(fd);
            InterPauseAccepting();
            return;
        }
        ++m_open;
        epoll_event event {};
        event.events = EPOLLIN;
        event.data.fd = fd;
        if (epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &event) != 0)
            InterDrop(fd);
    }
}

void CAdbFront::InterWatchListeners(bool watch)
{
    for (int listener : { m_listenFd, m_localFd }) {
        if (listener < 0)
            continue;
        epoll_event event {};
        event.events = watch ? static_cast<uint32_t>(EPOLLIN) : 0u;
        event.data.fd = listener;
        epoll_ctl(m_epollFd, EPOLL_CTL_MOD, listener, &event);
    }
}

void CAdbFront::InterPauseAccepting()
{
    InterWatchListeners(false);
    m_acceptPaused = true;
    m_acceptAgain = Clock::now() + std::chrono::milliseconds(kFrontAcceptPauseMs);
}

void CAdbFront::InterRead(int fd)
{
    auto it = m_waiting.find(fd);
    if (it == m_waiting.end())
        return;
    InterWaiting& w = it->second;
    // Exactly the request is read; what follows it stays in the socket for the relay.
    while (w.got < 4 || w.got < 4 + w.text.size()) {
        char* into = w.got < 4 ? w.head + w.got : &w.text[w.got - 4];
        size_t want = w.got < 4 ? 4 - w.got : 4 + w.text.size() - w.got;
        ssize_t n = read(fd, into, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            InterDrop(fd);
            return;
        }
        w.got += static_cast<size_t>(n);
        if (w.got == 4) {
            size_t length = 0;
            if (!ParseHexLength(w.head, &length) || length == 0 || length > kFrontMaxRequest) {
                InterDrop(fd);  // a malformed length: closed without an answer
                return;
            }
            w.text.resize(length);
        }
    }
    std::string raw = std::string(w.head, 4) + w.text;
    const bool local = w.local;
    epoll_ctl(m_epollFd, EPOLL_CTL_DEL, fd, nullptr);
    m_waiting.erase(it);
    InterAnswer(fd, std::move(raw), local);
}

void CAdbFront::InterExpire()
{
    const Clock::time_point now = Clock::now();
    while (!m_deadlines.empty() && m_deadlines.front().at <= now) {
        const InterDeadline d = m_deadlines.front();
        m_deadlines.pop_front();
        auto it = m_waiting.find(d.fd);
        if (it != m_waiting.end() && it->second.id == d.id)
            InterDrop(d.fd);  // no complete request in time
    }
}

void CAdbFront::InterDrop(int fd)
{
    m_waiting.erase(fd);
    close(fd);  // which also takes it out of the epoll set
    --m_open;
}
