// Deferred replies: their work on the server's worker thread, their reply on the poll thread once it is done.
#include "mongoose/MgInternal.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <cstdint>
#include <new>
#include <system_error>

namespace {

// Thread body of internal linkage, so that no thread type of the kit is exported.
struct WorkerThread {
    MgWorker* worker;
    void operator()() const { worker->Run(); }
};

}  // namespace

MgConn::~MgConn()
{
    if (job)
        job->dropped = true;
}

MgWorker::~MgWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_ready.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool MgWorker::Add(std::shared_ptr<MgJob> job)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_wake.Valid())
        m_wake = MgFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!m_wake.Valid())
        return false;
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread(WorkerThread { this });
        } catch (const std::system_error&) {
            return false;
        }
    }
    m_jobs.push_back(std::move(job));
    m_ready.notify_one();
    return true;
}

void MgWorker::Drain()
{
    uint64_t count = 0;
    while (read(m_wake.Fd(), &count, sizeof count) > 0) { }
}

void MgWorker::Run()
{
    for (;;) {
        std::shared_ptr<MgJob> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_ready.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        if (!job->dropped) {
            try {
                job->work();
            } catch (...) {
                // the reply finds the work's results missing and says so
            }
        }
        job->done = true;
        const uint64_t one = 1;
        if (write(m_wake.Fd(), &one, sizeof one) < 0) { }  // a full counter wakes the poll as well
    }
}

bool MgFinishDeferred(MgConn& conn)
{
    if (!conn.job || !conn.job->done)
        return false;
    const std::shared_ptr<MgJob> job = std::move(conn.job);
    conn.job.reset();
    if (!conn.broken) {
        job->reply(&conn);
        MgFinishReply(conn);
    }
    return true;
}

bool mg_defer_reply(mg_connection* conn, std::function<void()> work, std::function<void(mg_connection*)> reply)
{
    MgConn& c = MgOf(conn);
    if (c.is_websocket || c.headersEnded || c.broken || c.job || !c.server || !work || !reply)
        return false;
    if (!c.server->worker)
        c.server->worker.reset(new (std::nothrow) MgWorker);
    auto job = std::make_shared<MgJob>();
    job->work = std::move(work);
    job->reply = std::move(reply);
    if (!c.server->worker || !c.server->worker->Add(job))
        return false;
    MgResetReply(c);
    c.job = std::move(job);
    return true;
}
