// The relay of one connection: each direction copies its bytes through a buffer that is made when bytes
// arrive and given back when the stream is idle.
#include "AdbRelay.h"
#include "AdbFrontLimits.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

enum class InterStep { Moved, Blocked, Failed };

// Copying beats splice here: on loopback TCP and local sockets, bytes spliced through a pipe cost the real
// server and the client more to read than the copy saves this process (pushes measured 10-15 % slower).
class InterDirection {
public:
    InterDirection(int from, int to)
        : m_from(from)
        , m_to(to)
    {
    }
    InterDirection(const InterDirection&) = delete;
    InterDirection& operator=(const InterDirection&) = delete;

    bool WantsInput() const { return m_reading && m_held == 0; }
    bool WantsOutput() const { return m_held > 0; }
    // Its input ended and everything read was passed on.
    bool Finished() const { return !m_reading && m_held == 0; }
    // Holds a buffer.
    bool Equipped() const { return static_cast<bool>(m_buffer); }

    // Gives back the buffer when it holds nothing.
    void Release()
    {
        if (m_held == 0)
            m_buffer.reset();
    }

    // Reads what has arrived (the source was reported readable).
    InterStep Fill()
    {
        if (!m_buffer)
            m_buffer.reset(new char[kFrontRelayChunk]);
        const ssize_t n = read(m_from, m_buffer.get(), kFrontRelayChunk);
        m_start = 0;
        if (n > 0)
            m_held = static_cast<size_t>(n);
        else if (n == 0)
            m_reading = false;
        return InterResult(n);
    }

    // Passes on what is held, as far as the destination takes it.
    InterStep Drain()
    {
        while (m_held > 0) {
            const ssize_t n = send(m_to, m_buffer.get() + m_start, m_held, MSG_NOSIGNAL);
            if (n <= 0)
                return n == 0 ? InterStep::Failed : InterResult(n);
            m_start += static_cast<size_t>(n);
            m_held -= static_cast<size_t>(n);
        }
        return InterStep::Moved;
    }

private:
    static InterStep InterResult(ssize_t n)
    {
        if (n >= 0 || errno == EINTR)
            return InterStep::Moved;
        return errno == EAGAIN || errno == EWOULDBLOCK ? InterStep::Blocked : InterStep::Failed;
    }

    const int m_from, m_to;
    bool m_reading = true;
    std::unique_ptr<char[]> m_buffer;
    size_t m_start = 0, m_held = 0;  // bytes in the buffer from m_start
};

void InterNonBlocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

void AdbRelay(int client, int server)
{
    InterNonBlocking(client);
    InterNonBlocking(server);
    InterDirection up(client, server), down(server, client);
    bool upShut = false;
    while (!down.Finished()) {
        pollfd fds[2] = {
            { client, static_cast<short>((up.WantsInput() ? POLLIN : 0) | (down.WantsOutput() ? POLLOUT : 0)), 0 },
            { server, static_cast<short>((down.WantsInput() ? POLLIN : 0) | (up.WantsOutput() ? POLLOUT : 0)), 0 },
        };
        for (pollfd& p : fds)
            if (p.events == 0)
                p.fd = -1;  // nothing wanted of it: not even its hang-up, which would wake the loop at once
        const int timeout = up.Equipped() || down.Equipped() ? kFrontRelayIdleMs : -1;
        const int ready_count = poll(fds, 2, timeout);
        if (ready_count < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (ready_count == 0) {  // idle: the buffers go back until bytes come again
            up.Release();
            down.Release();
            continue;
        }
        const short ready = POLLIN | POLLHUP | POLLERR;
        struct Side {
            InterDirection& direction;
            short inputEvents;
        } sides[2] = { { up, fds[0].revents }, { down, fds[1].revents } };
        for (Side& side : sides) {
            InterDirection& d = side.direction;
            if (d.WantsInput() && (side.inputEvents & ready) && d.Fill() == InterStep::Failed)
                return;
            // Passed on at once: the destination nearly always takes it without waiting.
            if (d.WantsOutput() && d.Drain() == InterStep::Failed)
                return;
        }
        // An end of input from the client is passed on as a half close; the server may still answer.
        if (up.Finished() && !upShut) {
            shutdown(server, SHUT_WR);
            upShut = true;
        }
    }
    shutdown(client, SHUT_WR);
}
