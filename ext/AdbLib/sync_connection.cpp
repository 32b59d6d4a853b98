// The file-sync protocol over the adb server's "sync:" service, and the connection's reporting members.
#include "AdbLib/sync_connection.h"
#include "AdbLib/adb_call.h"
#include "AdbLib/adb_client.h"
#include "adb/adb_strings.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using android::base::StringAppendV;
using android::base::StringPrintf;

namespace {

// Largest reason text of a "FAIL" that is read and shown.
constexpr uint32_t kMaxFailReason = 64 * 1024;

void InterPutId(char* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void InterAppendHeader(std::string* buf, uint32_t id, uint32_t value)
{
    char header[8];
    InterPutId(header, id);
    InterPutId(header + 4, value);
    buf->append(header, sizeof(header));
}

// Appends id, length and path; false (errno ENAMETOOLONG) for a path over the protocol's limit.
bool InterAppendRequest(std::string* buf, uint32_t id, const std::string& path)
{
    if (path.size() > kSyncMaxPath) {
        errno = ENAMETOOLONG;
        return false;
    }
    InterAppendHeader(buf, id, static_cast<uint32_t>(path.size()));
    *buf += path;
    return true;
}

std::string InterFormat(const char* fmt, va_list ap)
{
    std::string text;
    StringAppendV(&text, fmt, ap);
    return text;
}

// The process's umask, read without changing it (other threads may be creating files).
mode_t InterCurrentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "Umask:") == 0)
            return static_cast<mode_t>(strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

// A fresh file in the folder of path for a receive; -1 when none can be made.
int InterCreateTemporaryBeside(const std::string& path, std::string* temp_path)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temp_path = StringPrintf("%s.adbpull-%d-%u", path.c_str(), static_cast<int>(getpid()), counter++);
        int fd = open(temp_path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

copyinfo::copyinfo(const std::string& local_dir, const std::string& remote_dir, const std::string& name,
                   unsigned int mode_bits)
    : lpath(local_dir), rpath(remote_dir), mode(mode_bits)
{
    if (lpath.empty() || lpath.back() != '/')
        lpath.push_back('/');
    if (rpath.empty() || rpath.back() != '/')
        rpath.push_back('/');
    lpath += name;
    rpath += name;
    if (sync_is_dir(mode_bits)) {
        lpath.push_back('/');
        rpath.push_back('/');
    }
}

SyncConnection::SyncConnection(const char* serial) : serial_(serial != nullptr ? serial : "")
{
    std::string error;
    int fd = adb_connect("sync:", serial, &error);
    if (fd < 0) {
        Error("connect failed: %s", error.c_str());
        return;
    }
    fd_.reset(fd);
}

SyncConnection::~SyncConnection()
{
    if (!IsValid())
        return;
    if (SendQuit())
        ReadOrderlyShutdown(fd_.get());
    fd_.reset();
    line_printer_.KeepInfoLine();
}

bool SyncConnection::SendRequest(uint32_t id, const std::string& path)
{
    std::string request;
    return InterAppendRequest(&request, id, path) && WriteFdExactly(fd_.get(), request);
}

bool SyncConnection::SendQuit()
{
    return SendRequest(kIdQuit, "");
}

bool SyncConnection::WriteOrDie(const std::string& from, const std::string& to, const void* data, size_t length)
{
    if (WriteFdExactly(fd_.get(), data, length))
        return true;
    if (errno != ECONNRESET) {
        Error("%zu-byte write failed: %s", length, strerror(errno));
        return false;
    }
    syncmsg msg;
    if (!ReadFdExactly(fd_.get(), &msg.status, sizeof(msg.status))) {
        Error("failed to copy '%s' to '%s': no response: %s", from.c_str(), to.c_str(), strerror(errno));
    } else if (msg.status.id != kIdFail) {
        Error("failed to copy '%s' to '%s': not ID_FAIL: %d", from.c_str(), to.c_str(), msg.status.id);
    } else {
        ReportCopyFailure(from, to, msg);
    }
    return false;
}

bool SyncConnection::SendSmallFile(const std::string& path_and_mode, const std::string& lpath,
                                   const std::string& rpath, unsigned mtime, const char* data, size_t data_length)
{
    std::string buf;
    if (!InterAppendRequest(&buf, kIdSend, path_and_mode))
        return false;
    InterAppendHeader(&buf, kIdData, static_cast<uint32_t>(data_length));
    buf.append(data, data_length);
    InterAppendHeader(&buf, kIdDone, mtime);
    if (!WriteOrDie(lpath, rpath, buf.data(), buf.size()))
        return false;
    expect_done_ = true;
    RecordBytesTransferred(data_length);
    ReportProgress(rpath, data_length, data_length);
    return true;
}

bool SyncConnection::SendLargeFile(const std::string& path_and_mode, const std::string& lpath,
                                   const std::string& rpath, unsigned mtime)
{
    if (!SendRequest(kIdSend, path_and_mode))
        return false;
    struct stat st;
    if (stat(lpath.c_str(), &st) == -1)
        return false;
    uint64_t total = static_cast<uint64_t>(st.st_size);
    unique_fd src(open(lpath.c_str(), O_RDONLY | O_CLOEXEC));
    if (src.get() < 0)
        return false;

    buffer_.resize(8 + max_data_);
    char* header = buffer_.data();
    char* payload = header + 8;
    uint64_t copied = 0;
    while (true) {
        ssize_t n = read(src.get(), payload, max_data_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        InterPutId(header, kIdData);
        InterPutId(header + 4, static_cast<uint32_t>(n));
        if (!WriteOrDie(lpath, rpath, header, 8 + static_cast<size_t>(n)))
            return false;
        RecordBytesTransferred(static_cast<size_t>(n));
        copied += static_cast<uint64_t>(n);
        if (ReceivedError(lpath, rpath))
            break;
        ReportProgress(rpath, copied, total);
    }
    src.reset();
    expect_done_ = true;
    std::string done;
    InterAppendHeader(&done, kIdDone, mtime);
    return WriteOrDie(lpath, rpath, done.data(), done.size());
}

bool SyncConnection::CopyDone(const std::string& from, const std::string& to)
{
    syncmsg msg;
    if (!ReadFdExactly(fd_.get(), &msg.status, sizeof(msg.status)))
        return false;
    if (msg.status.id == kIdOkay) {
        if (expect_done_) {
            expect_done_ = false;
            RecordFilesTransferred(1);
        }
        return true;
    }
    if (msg.status.id == kIdFail)
        return ReportCopyFailure(from, to, msg);
    return false;
}

bool SyncConnection::ReportCopyFailure(const std::string& from, const std::string& to, const syncmsg& msg)
{
    if (msg.status.msglen > kMaxFailReason) {
        Error("failed to copy '%s' to '%s': reason of %u bytes refused", from.c_str(), to.c_str(),
              msg.status.msglen);
        return false;
    }
    std::string reason(msg.status.msglen, '\0');
    if (!reason.empty() && !ReadFdExactly(fd_.get(), &reason[0], reason.size()))
        return false;
    Error("failed to copy '%s' to '%s': remote %s", from.c_str(), to.c_str(), reason.c_str());
    return false;
}

void SyncConnection::SetExpectedTotalBytes(uint64_t count)
{
    current_ledger_.bytes_expected = count;
    current_ledger_.expect_multiple_files = false;
}

void SyncConnection::ComputeExpectedTotalBytes(const std::vector<copyinfo>& files)
{
    uint64_t total = 0;
    for (const copyinfo& ci : files) {
        if (!ci.skip)
            total += ci.size;
    }
    current_ledger_.bytes_expected = total;
    current_ledger_.expect_multiple_files = true;
}

void SyncConnection::RecordBytesTransferred(size_t count)
{
    current_ledger_.bytes_transferred += count;
    global_ledger_.bytes_transferred += count;
}

void SyncConnection::RecordFilesTransferred(size_t count)
{
    current_ledger_.files_transferred += count;
    global_ledger_.files_transferred += count;
}

void SyncConnection::RecordFilesSkipped(size_t count)
{
    current_ledger_.files_skipped += count;
    global_ledger_.files_skipped += count;
}

void SyncConnection::ReportProgress(const std::string& label, uint64_t copied, uint64_t total)
{
    current_ledger_.ReportProgress(line_printer_, label, copied, total);
}

void SyncConnection::ReportTransferRate(const std::string& label, TransferDirection direction)
{
    current_ledger_.ReportTransferRate(line_printer_, label, direction);
}

void SyncConnection::ReportOverallTransferRate(TransferDirection direction)
{
    if (current_ledger_ != global_ledger_)
        global_ledger_.ReportTransferRate(line_printer_, "", direction);
}

void SyncConnection::Error(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string line = "adb: error: " + InterFormat(fmt, ap);
    va_end(ap);
    line_printer_.Print(line, LinePrinter::FULL);
    // Failures also reach the command's caller.
    if (std::string* out = adb_call_state().out)
        out->append(line + "\n");
}

void SyncConnection::Warning(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string line = "adb: warning: " + InterFormat(fmt, ap);
    va_end(ap);
    line_printer_.Print(line, LinePrinter::FULL);
}

void SyncConnection::Println(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string line = InterFormat(fmt, ap);
    va_end(ap);
    line_printer_.Print(line, LinePrinter::INFO);
    line_printer_.KeepInfoLine();
}

void SyncConnection::Printf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string line = InterFormat(fmt, ap);
    va_end(ap);
    line_printer_.Print(line, LinePrinter::INFO);
}

bool SyncConnection::ReceivedError(const std::string& from, const std::string& to)
{
    pollfd pfd{fd_.get(), POLLIN, 0};
    int rc;
    do {
        rc = poll(&pfd, 1, 0);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        Error("failed to poll: %s", strerror(errno));
        return true;
    }
    return rc != 0;
}

bool sync_ls(SyncConnection& sc, const std::string& path, const sync_ls_cb& func)
{
    if (!sc.SendRequest(kIdList, path))
        return false;
    while (true) {
        syncmsg msg;
        if (!ReadFdExactly(sc.fd(), &msg.dent, sizeof(msg.dent)))
            return false;
        if (msg.dent.id == kIdDone)
            return true;
        if (msg.dent.id != kIdDent || msg.dent.namelen > kSyncMaxName)
            return false;
        std::string name(msg.dent.namelen, '\0');
        if (!name.empty() && !ReadFdExactly(sc.fd(), &name[0], name.size()))
            return false;
        func(msg.dent.mode, msg.dent.size, msg.dent.time, name);
    }
}

bool sync_finish_stat(SyncConnection& sc, unsigned int* timestamp, unsigned int* mode, unsigned int* size)
{
    syncmsg msg;
    if (!ReadFdExactly(sc.fd(), &msg.stat, sizeof(msg.stat)) || msg.stat.id != kIdStat)
        return false;
    if (timestamp != nullptr)
        *timestamp = msg.stat.time;
    if (mode != nullptr)
        *mode = msg.stat.mode;
    if (size != nullptr)
        *size = msg.stat.size;
    return true;
}

bool sync_stat(SyncConnection& sc, const std::string& path, unsigned int* timestamp, unsigned int* mode,
               unsigned int* size)
{
    return sc.SendRequest(kIdStat, path) && sync_finish_stat(sc, timestamp, mode, size);
}

bool remote_symlink_isdir(SyncConnection& sc, const std::string& rpath)
{
    unsigned int mode = 0;
    std::string dir_path = rpath + "/";
    if (!sync_stat(sc, dir_path, nullptr, &mode, nullptr)) {
        sc.Error("failed to stat remote symlink '%s'", dir_path.c_str());
        return false;
    }
    return sync_is_dir(mode);
}

bool sync_send(SyncConnection& sc, const std::string& lpath, const std::string& rpath, unsigned mtime, mode_t mode)
{
    std::string path_and_mode = StringPrintf("%s,%d", rpath.c_str(), static_cast<int>(mode));
    if (S_ISLNK(mode)) {
        char link[1024];
        ssize_t n = readlink(lpath.c_str(), link, sizeof(link) - 1);
        if (n < 0) {
            sc.Error("readlink '%s' failed: %s", lpath.c_str(), strerror(errno));
            return false;
        }
        link[n] = '\0';
        if (!sc.SendSmallFile(path_and_mode, lpath, rpath, mtime, link, static_cast<size_t>(n) + 1))
            return false;
    } else {
        struct stat st;
        if (stat(lpath.c_str(), &st) == -1) {
            sc.Error("failed to stat local file '%s': %s", lpath.c_str(), strerror(errno));
            return false;
        }
        if (static_cast<uint64_t>(st.st_size) < kSyncSmallFile) {
            std::string data;
            if (!android::base::ReadFileToString(lpath, &data)) {
                sc.Error("failed to read all of '%s': %s", lpath.c_str(), strerror(errno));
                return false;
            }
            if (!sc.SendSmallFile(path_and_mode, lpath, rpath, mtime, data.data(), data.size()))
                return false;
        } else if (!sc.SendLargeFile(path_and_mode, lpath, rpath, mtime)) {
            return false;
        }
    }
    return sc.CopyDone(lpath, rpath);
}

bool sync_recv(SyncConnection& sc, const std::string& rpath, const std::string& lpath, const char* name)
{
    unsigned int size = 0;
    if (!sync_stat(sc, rpath, nullptr, nullptr, &size))
        return false;
    if (!sc.SendRequest(kIdRecv, rpath))
        return false;

    std::string temp_path;
    unique_fd lfd(InterCreateTemporaryBeside(lpath, &temp_path));
    if (lfd.get() < 0) {
        sc.Error("cannot create '%s': %s", lpath.c_str(), strerror(errno));
        return false;
    }
    // Until the rename the old local file stays as it was; a failed receive removes only the temporary file.
    auto fail = [&] {
        lfd.reset();
        unlink(temp_path.c_str());
        return false;
    };
    const std::string label = name != nullptr ? name : rpath;
    std::vector<char> buffer(kSyncMaxData);
    uint64_t copied = 0;
    while (true) {
        syncmsg msg;
        if (!ReadFdExactly(sc.fd(), &msg.data, sizeof(msg.data)))
            return fail();
        if (msg.data.id == kIdDone)
            break;
        if (msg.data.id != kIdData) {
            sc.ReportCopyFailure(rpath, lpath, msg);
            return fail();
        }
        if (msg.data.size > sc.max_data()) {
            sc.Error("msg.data.size too large: %u (max %zu)", msg.data.size, sc.max_data());
            return fail();
        }
        if (!ReadFdExactly(sc.fd(), buffer.data(), msg.data.size))
            return fail();
        if (!WriteFdExactly(lfd.get(), buffer.data(), msg.data.size)) {
            sc.Error("cannot write '%s': %s", lpath.c_str(), strerror(errno));
            return fail();
        }
        copied += msg.data.size;
        sc.RecordBytesTransferred(msg.data.size);
        sc.ReportProgress(label, copied, size);
    }
    if (close(lfd.release()) != 0 || rename(temp_path.c_str(), lpath.c_str()) != 0) {
        sc.Error("cannot create '%s': %s", lpath.c_str(), strerror(errno));
        unlink(temp_path.c_str());
        return false;
    }
    sc.RecordFilesTransferred(1);
    return true;
}

int set_time_and_mode(const std::string& lpath, time_t time, unsigned int mode)
{
    timeval times[2] = {{time, 0}, {time, 0}};
    int r1 = utimes(lpath.c_str(), times);
    mode_t permissions = static_cast<mode_t>(mode) & 0777 & ~InterCurrentUmask();
    int r2 = chmod(lpath.c_str(), permissions);
    return r1 != 0 ? r1 : r2;
}
