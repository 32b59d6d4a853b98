// The file-sync protocol over the adb server's "sync:" service, and the connection's reporting members.
#include "AdbLib/sync_connection.h"
#include "AdbLib/adb_call.h"
#include "AdbLib/adb_client.h"
#include "adb/adb_features.h"
#include "adb/adb_strings.h"
#include "adb/sysdeps.h"

#include <algorithm>
#include <cinttypes>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

using android::base::StringAppendV;
using android::base::StringPrintf;

namespace {

// Largest reason text of a "FAIL" that is read and shown.
constexpr uint32_t kMaxFailReason = 64 * 1024;

// Writes the lowest byte first whatever the host's byte order: 65536 becomes the bytes 00 00 01
// 00.
void InterPutId(char* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Requests and packets share this eight-byte header. The value is usually the length of what
// follows, but in the closing "done" packet it is the file's time.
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
    // Checked before anything is appended, so buf is unchanged when the path is refused.
    if (path.size() > kSyncMaxPath) {
        errno = ENAMETOOLONG;
        return false;
    }
    InterAppendHeader(buf, id, static_cast<uint32_t>(path.size()));
    *buf += path;
    return true;
}

// A formatted line, with any control characters of the names in it shown escaped.
std::string InterFormat(const char* fmt, va_list ap)
{
    std::string text;
    StringAppendV(&text, fmt, ap);
    return sync_printable(text);
}

// The process's umask, read without changing it (other threads may be creating files).
mode_t InterCurrentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line reads like "Umask: 0022"; strtoul skips the blanks before the number and base 8
        // turns 0022 into 18.
        if (line.compare(0, 6, "Umask:") == 0)
            return static_cast<mode_t>(strtoul(line.c_str() + 6, nullptr, 8));
    }
    // Used when the file or its line is missing: group and others then get no write permission.
    return 022;
}

// 64-bit FNV-1a: the temporary name of a pull follows from its target.
uint64_t InterHash(const std::string& text)
{
    // The order of XOR and multiply and both constants decide the name, so changing them would
    // leave unfinished files of earlier pulls unnoticed. The unsigned char keeps bytes above 0x7F
    // from being sign-extended.
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// The temporary file of a pull to path, locked while the pull runs: a short hidden name in the same folder,
// the same for every pull of that target, so a pull that was killed half way leaves a file that the next
// pull of it takes over. -1 (errno EBUSY while another pull of the target runs) when none can be made.
int InterOpenTemporaryBeside(const std::string& path, std::string* temp_path)
{
    const size_t slash = path.rfind('/');
    // Keeps the slash, so "out/a.txt" gets "out/.adbpull-" and 16 hex digits, and a path without a
    // slash uses the current folder. Sharing the folder lets the final rename stay within one file
    // system.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    *temp_path = StringPrintf("%s.adbpull-%016" PRIx64, folder.c_str(), InterHash(path.substr(folder.size())));
    // The first pass may find a leftover file and remove it; the second then creates a new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // O_EXCL makes sure that this call created the file, and O_NOFOLLOW keeps it from writing
        // through a link of that name.
        unique_fd fd(open(temp_path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (fd.get() >= 0) {
            // The lock ends when the descriptor is closed, also when the process is killed, so a
            // lock that is held means a pull that is still running. LOCK_NB reports this at once
            // where a plain lock would wait.
            if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
                return fd.release();
            errno = EBUSY;
            return -1;
        }
        if (errno != EEXIST)
            return -1;
        unique_fd old(adb_open(temp_path->c_str(), O_WRONLY | O_NOFOLLOW));
        // Getting the lock shows that the pull that made the file is gone. old stays open until
        // the end of this pass, so the lock is held while the name is removed.
        if (old.get() >= 0 && flock(old.get(), LOCK_EX | LOCK_NB) != 0) {
            errno = EBUSY;
            return -1;
        }
        adb_unlink(temp_path->c_str());  // left by a pull that did not end (or not a file of ours at all)
    }
    return -1;
}

// Reads exactly length bytes into data and then exactly more_length into more: one readv, which nearly always
// brings both, then ReadFdExactly for what it left. False as ReadFdExactly; *data_in tells whether data was filled.
bool InterReadBoth(int fd, char* data, size_t length, void* more, size_t more_length, bool* data_in)
{
    // Example: with 65536 payload bytes and an 8-byte header wanted, a readv of 65540 fills the
    // payload and half the header; the last 4 bytes are then read by ReadFdExactly.
    iovec parts[2] = { { data, length }, { more, more_length } };
    const ssize_t n = readv(fd, parts, 2);
    // End of stream does not set errno. Clearing it keeps an old EAGAIN from being reported as a
    // timeout.
    if (n == 0)
        errno = 0;
    if (n == 0 || (n < 0 && errno != EINTR)) {
        *data_in = length == 0;
        return false;
    }
    // After an interrupted readv nothing was taken, so both parts are read from their start.
    const size_t got = n > 0 ? static_cast<size_t>(n) : 0;
    *data_in = got >= length || ReadFdExactly(fd, data + got, length - got);
    const size_t more_got = got > length ? got - length : 0;
    return *data_in && ReadFdExactly(fd, static_cast<char*>(more) + more_got, more_length - more_got);
}

}  // namespace

// Builds both paths with a slash after the folder and, for a folder entry, one at the end:
// "/sdcard" and "DCIM" give "/sdcard/DCIM/". The tree walks append names to such paths directly.
copyinfo::copyinfo(
    const std::string& local_dir, const std::string& remote_dir, const std::string& name, unsigned int mode_bits)
    : lpath(local_dir)
    , rpath(remote_dir)
    , mode(mode_bits)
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

SyncConnection::SyncConnection(const char* serial)
    : serial_(serial != nullptr ? serial : "")
{
    // A failure is reported but cannot be returned from here, so users of the class test IsValid()
    // first.
    Open();
}

bool SyncConnection::Open()
{
    std::string error;
    int fd = adb_connect("sync:", serial_.empty() ? nullptr : serial_.c_str(), &error);
    if (fd < 0) {
        Error("connect failed: %s", error.c_str());
        return false;
    }
    // The descriptor must be in place before SetReplyTimeout, which sets the limit on fd_.
    fd_.reset(fd);
    SetReplyTimeout(kSyncReplyTimeoutSeconds);
    broken_ = false;
    return true;
}

// A read that gets nothing for this long fails with EAGAIN, which sync_ls and ReportLostDevice use
// to tell a timeout from a lost connection.
void SyncConnection::SetReplyTimeout(int seconds)
{
    const timeval wait { seconds, 0 };
    setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
}

bool SyncConnection::Reconnect()
{
    // Closing the old connection drops any reply bytes still unread in it, so the new one starts
    // in step.
    fd_.reset();
    return Open();
}

bool SyncConnection::SupportsStatV2()
{
    // Negative means not asked yet. The answer is kept for the life of the object, across
    // Reconnect too, and a failed query is kept as 0, which selects the older request.
    if (stat_v2_ < 0) {
        FeatureSet features;
        std::string error;
        stat_v2_ = adb_get_feature_set(&features, &error, serial_.empty() ? nullptr : serial_.c_str())
                && CanUseFeature(features, kFeatureStat2)
            ? 1
            : 0;
    }
    return stat_v2_ == 1;
}

SyncConnection::~SyncConnection()
{
    if (!IsValid())
        return;
    // A broken connection is closed without the farewell, as the device may be in the middle of a
    // reply and the bytes read back would not be the end of an orderly session.
    if (!broken_ && SendQuit())
        ReadOrderlyShutdown(fd_.get());
    fd_.reset();
    line_printer_.KeepInfoLine();
}

bool SyncConnection::SendRequest(uint32_t id, const std::string& path)
{
    std::string request;
    // Header and path go out in one write. For a path that is too long nothing is sent.
    return InterAppendRequest(&request, id, path) && WriteFdExactly(fd_.get(), request);
}

bool SyncConnection::SendQuit() { return SendRequest(kIdQuit, ""); }

bool SyncConnection::WriteOrDie(const std::string& from, const std::string& to, const void* data, size_t length)
{
    if (WriteFdExactly(fd_.get(), data, length))
        return true;
    // A reset can mean that the device refused the file and closed its end while data was still
    // being sent. Its reason may already have arrived, so that case goes on to read it.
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

// Sends request, content and closing packet in a single write: 10 bytes of data with a 20-byte
// path_and_mode make 8 + 20 + 8 + 10 + 8 = 54 bytes. The data goes in one packet, so it has to fit
// the protocol's packet size.
bool SyncConnection::SendSmallFile(const std::string& path_and_mode, const std::string& lpath, const std::string& rpath,
    unsigned mtime, const char* data, size_t data_length)
{
    std::string buf;
    if (!InterAppendRequest(&buf, kIdSend, path_and_mode))
        return false;
    InterAppendHeader(&buf, kIdData, static_cast<uint32_t>(data_length));
    buf.append(data, data_length);
    InterAppendHeader(&buf, kIdDone, mtime);
    if (!WriteOrDie(lpath, rpath, buf.data(), buf.size()))
        return false;
    // Tells CopyDone that the next "okay" completes a file that has to be counted.
    expect_done_ = true;
    RecordBytesTransferred(data_length);
    ReportProgress(rpath, data_length, data_length);
    return true;
}

bool SyncConnection::SendLargeFile(
    const std::string& path_and_mode, const std::string& lpath, const std::string& rpath, unsigned mtime)
{
    if (!SendRequest(kIdSend, path_and_mode))
        return false;
    struct stat st;
    if (stat(lpath.c_str(), &st) == -1)
        return false;
    // Serves only the progress display. The loop below reads to the end of the file, whatever size
    // was found here.
    uint64_t total = static_cast<uint64_t>(st.st_size);
    unique_fd src(adb_open(lpath.c_str(), O_RDONLY));
    if (src.get() < 0)
        return false;

    // Each pass fills the payloads of a run of packets, then sets their headers.
    const size_t packet = 8 + max_data_;
    // Each packet has room for 8 header bytes and max_data_ payload bytes. With max_data_ at
    // 65536, payloads start at 8, 65552 and so on, and the gaps between them take the headers.
    buffer_.resize(kSyncSendBatch * packet);
    iovec payloads[kSyncSendBatch];
    for (size_t i = 0; i < kSyncSendBatch; ++i)
        payloads[i] = { buffer_.data() + i * packet + 8, max_data_ };
    uint64_t copied = 0;
    while (true) {
        // readv fills the payloads in order, so only the last one used can be short and the
        // packets lie in the buffer without gaps, ready for one write.
        ssize_t n = readv(src.get(), payloads, static_cast<int>(kSyncSendBatch));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        size_t left = static_cast<size_t>(n), length = 0;
        // With max_data_ at 65536, a read of 70000 bytes gives chunks of 65536 and 4464, and
        // length becomes 70016 with the two headers.
        for (char* header = buffer_.data(); left > 0; header += packet) {
            const size_t chunk = std::min(left, max_data_);
            InterPutId(header, kIdData);
            InterPutId(header + 4, static_cast<uint32_t>(chunk));
            length += 8 + chunk;
            left -= chunk;
        }
        if (!WriteOrDie(lpath, rpath, buffer_.data(), length))
            return false;
        RecordBytesTransferred(static_cast<size_t>(n));
        copied += static_cast<uint64_t>(n);
        // The device is silent while a copy goes well, so anything to read is taken as an early
        // refusal. The closing packet is still sent, and CopyDone then reads the reason.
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
    // The verdict has a time limit of its own, apart from that of ordinary replies. The usual
    // limit is put back before the answer is looked at, so each way out leaves it in force.
    SetReplyTimeout(kSyncVerdictTimeoutSeconds);
    const bool answered = ReadFdExactly(fd_.get(), &msg.status, sizeof(msg.status));
    SetReplyTimeout(kSyncReplyTimeoutSeconds);
    if (!answered)
        return false;
    if (msg.status.id == kIdOkay) {
        // Clearing the flag makes each sent file count once.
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

// Expects that only the header has been read and the reason text is still waiting. The result is
// false on each path, so a caller can return it directly.
bool SyncConnection::ReportCopyFailure(const std::string& from, const std::string& to, const syncmsg& msg)
{
    // The length comes from the device; without this bound it could ask for a string of up to 4
    // GiB.
    if (msg.status.msglen > kMaxFailReason) {
        Error("failed to copy '%s' to '%s': reason of %u bytes refused", from.c_str(), to.c_str(), msg.status.msglen);
        return false;
    }
    std::string reason(msg.status.msglen, '\0');
    if (!reason.empty() && !ReadFdExactly(fd_.get(), &reason[0], reason.size()))
        return false;
    Error("failed to copy '%s' to '%s': remote %s", from.c_str(), to.c_str(), reason.c_str());
    return false;
}

// For a transfer of one file; ComputeExpectedTotalBytes is the counterpart for a list.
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

// The current ledger covers one transfer and the global one the whole command, so both have to be
// updated together here and in the two methods below.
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
    // Off a terminal adb shows no progress, only the totals line; a line per 64 KiB chunk would cost a write each.
    if (!line_printer_.IsSmartTerminal())
        return;
    current_ledger_.ReportProgress(line_printer_, sync_printable(label), copied, total);
}

void SyncConnection::ReportTransferRate(const std::string& label, TransferDirection direction)
{
    current_ledger_.ReportTransferRate(line_printer_, sync_printable(label), direction);
}

void SyncConnection::ReportOverallTransferRate(TransferDirection direction)
{
    // After a single transfer both ledgers are equal and this line would repeat the one already
    // printed.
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

// Unlike Error, this only prints; the command's output string does not receive warnings.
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
    // Keeps the line on screen. Printf leaves this out, so the next status line may take the place
    // of its text.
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

// Looks without waiting, as the timeout is 0. A failed poll also counts as an error, which ends
// the sending loop.
bool SyncConnection::ReceivedError(const std::string& from, const std::string& to)
{
    pollfd pfd { fd_.get(), POLLIN, 0 };
    int rc;
    do {
        rc = adb_poll(&pfd, 1, 0);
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
    // Every way out but the closing record leaves the device part way through its listing.
    auto fail = [&](const char* what) {
        sc.Error("listing of '%s' %s", path.c_str(), what);
        sc.set_broken();
        return false;
    };
    while (true) {
        syncmsg msg;
        if (!ReadFdExactly(sc.fd(), &msg.dent, sizeof(msg.dent)))
            return fail(errno == EAGAIN ? "timed out" : "broke off");
        // The closing record has the full size of an entry, so reading it whole leaves nothing
        // behind for the next request.
        if (msg.dent.id == kIdDone)
            return true;
        if (msg.dent.id != kIdDent)
            return fail("is malformed");
        // Checked before the string is made, so the device cannot cause an allocation beyond the
        // limit.
        if (msg.dent.namelen > kSyncMaxName) {
            sc.Error(
                "listing of '%s' holds a name of %u bytes (at most %zu)", path.c_str(), msg.dent.namelen, kSyncMaxName);
            sc.set_broken();
            return false;
        }
        std::string name(msg.dent.namelen, '\0');
        // Empty names skip the read and are passed on; remote_build_list refuses them.
        if (!name.empty() && !ReadFdExactly(sc.fd(), &name[0], name.size()))
            return fail(errno == EAGAIN ? "timed out" : "broke off");
        // Runs between two records of the listing, so func must not send requests over sc.
        func(msg.dent.mode, msg.dent.size, msg.dent.time, name);
    }
}

// Kept apart from the request so that a folder sync can send many requests and then collect the
// replies in the same order. Null outputs are skipped, and none is written unless the whole reply
// arrived with the expected id.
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

bool sync_stat(
    SyncConnection& sc, const std::string& path, unsigned int* timestamp, unsigned int* mode, unsigned int* size)
{
    return sc.SendRequest(kIdStat, path) && sync_finish_stat(sc, timestamp, mode, size);
}

// The older request carries a 32-bit size and the newer one 64 bits, so the newer one is used
// where the device offers it.
bool sync_stat_size(SyncConnection& sc, const std::string& path, uint64_t* size)
{
    if (!sc.SupportsStatV2()) {
        unsigned int size32 = 0;
        if (!sync_stat(sc, path, nullptr, nullptr, &size32))
            return false;
        *size = size32;
        return true;
    }
    // id, error, dev, ino, mode, nlink, uid, gid, size, atime, mtime, ctime
    unsigned char reply[72];
    // The whole reply is read even if it carries an error, which keeps the connection in step.
    if (!sc.SendRequest(kIdStat2, path) || !ReadFdExactly(sc.fd(), reply, sizeof(reply)))
        return false;
    uint32_t id = 0, error = 0;
    memcpy(&id, reply, 4);
    memcpy(&error, reply + 4, 4);
    if (id != kIdStat2)
        return false;
    uint64_t value = 0;
    // The size starts at byte 40: two 4-byte fields, two of 8 and four of 4 come before it. memcpy
    // is used because a byte array need not be aligned for an 8-byte read.
    memcpy(&value, reply + 40, 8);
    *size = error == 0 ? value : 0;
    // An error on the device gives size 0 and still returns true; the receive that follows is left
    // to bring the refusal.
    return true;
}

bool remote_symlink_isdir(SyncConnection& sc, const std::string& rpath)
{
    unsigned int mode = 0;
    // The closing slash makes the path resolve through the link, so the mode is that of its
    // target. A link to a file or to nothing gives no folder mode and so false.
    std::string dir_path = rpath + "/";
    if (!sync_stat(sc, dir_path, nullptr, &mode, nullptr)) {
        sc.Error("failed to stat remote symlink '%s'", dir_path.c_str());
        return false;
    }
    return sync_is_dir(mode);
}

bool sync_send(SyncConnection& sc, const std::string& lpath, const std::string& rpath, unsigned mtime, mode_t mode)
{
    // The mode follows the path as a decimal number: 0100644 is sent as "33188".
    std::string path_and_mode = StringPrintf("%s,%d", rpath.c_str(), static_cast<int>(mode));
    if (S_ISLNK(mode)) {
        char link[1024];
        // One byte is held back because readlink does not write a closing zero.
        ssize_t n = readlink(lpath.c_str(), link, sizeof(link) - 1);
        if (n < 0) {
            sc.Error("readlink '%s' failed: %s", lpath.c_str(), strerror(errno));
            return false;
        }
        link[n] = '\0';
        // A link travels as a small file whose content is its target and the zero byte: for
        // "lib.so" that is 7 bytes.
        if (!sc.SendSmallFile(path_and_mode, lpath, rpath, mtime, link, static_cast<size_t>(n) + 1))
            return false;
    } else {
        struct stat st;
        if (stat(lpath.c_str(), &st) == -1) {
            sc.Error("failed to stat local file '%s': %s", lpath.c_str(), strerror(errno));
            return false;
        }
        // Small files go out in one write; larger ones are read and sent in batches, so memory use
        // does not grow with the file.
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
    // Sending all bytes is not yet success; the result is the device's own answer.
    return sc.CopyDone(lpath, rpath);
}

bool sync_recv(SyncConnection& sc, const std::string& rpath, const std::string& lpath, const char* name)
{
    uint64_t size = 0;
    if (!sync_stat_size(sc, rpath, &size)) {
        sc.Error("failed to stat remote object '%s'", rpath.c_str());
        // The reply may still arrive later and would be taken for the answer to the next request.
        sc.set_broken();
        return false;
    }
    // The local file is made before the device is asked, so a refusal here leaves the connection in step.
    std::string temp_path;
    unique_fd lfd(InterOpenTemporaryBeside(lpath, &temp_path));
    if (lfd.get() < 0) {
        sc.Error("cannot create '%s': %s", lpath.c_str(), strerror(errno));
        return false;
    }
    // Until the rename the old local file stays as it was; a failed receive removes only the temporary file.
    auto fail = [&] {
        lfd.reset();
        adb_unlink(temp_path.c_str());
        return false;
    };
    if (!sc.SendRequest(kIdRecv, rpath)) {
        sc.set_broken();
        return fail();
    }
    const std::string label = name != nullptr ? name : rpath;
    // The margin lets a file grow a little between the stat and the receive, yet bounds what the
    // device can make this call write.
    const uint64_t limit = size + kSyncPullMargin;
    std::vector<char> buffer(kSyncMaxData);
    uint64_t copied = 0;
    bool written = true;  // after a local write error the rest is read and dropped, keeping the connection in step
    // Each payload is read together with the header after it, which is all the device sends next.
    syncmsg msg;
    if (!ReadFdExactly(sc.fd(), &msg.data, sizeof(msg.data))) {
        sc.ReportLostDevice(rpath, copied, size);
        return fail();
    }
    while (msg.data.id != kIdDone) {
        if (msg.data.id != kIdData) {
            sc.ReportCopyFailure(rpath, lpath, msg);
            sc.set_broken();  // a device may end its sync service after a refusal
            return fail();
        }
        // Has to come before the read: the buffer holds kSyncMaxData bytes, and this test is what
        // keeps the payload within it, as long as max_data() is no larger.
        if (msg.data.size > sc.max_data()) {
            sc.Error("msg.data.size too large: %u (max %zu)", msg.data.size, sc.max_data());
            sc.set_broken();
            return fail();
        }
        // Tested before the payload is read, so the bytes over the limit are not written.
        if (copied + msg.data.size > limit) {
            sc.Error("failed to pull '%s': the device sent more than the %" PRIu64 " bytes it announced", rpath.c_str(),
                size);
            sc.set_broken();
            return fail();
        }
        const size_t length = msg.data.size;
        bool data_in = false;
        const bool header_in = InterReadBoth(sc.fd(), buffer.data(), length, &msg.data, sizeof(msg.data), &data_in);
        // Writing and reporting below may change errno, which ReportLostDevice needs to tell a
        // timeout from a closed connection.
        const int read_errno = errno;
        // A payload that arrived is written and counted even if the header after it did not, so
        // the message on a lost device gives the right number of bytes.
        if (data_in) {
            if (written && !WriteFdExactly(lfd.get(), buffer.data(), length)) {
                sc.Error("cannot write '%s': %s", lpath.c_str(), strerror(errno));
                written = false;
            }
            copied += length;
            sc.RecordBytesTransferred(length);
            if (written)
                sc.ReportProgress(label, copied, size);
        }
        if (!header_in) {
            errno = read_errno;
            sc.ReportLostDevice(rpath, copied, size);
            return fail();
        }
    }
    // The device's stream was read to its end, so the connection is not marked broken and can
    // serve the next file.
    if (!written)
        return fail();
    // A file of the device's own size limit (4 GiB and more through "STAT") comes larger than announced; one
    // that comes smaller was cut.
    if (copied < size) {
        sc.Error("failed to pull '%s': %" PRIu64 " of %" PRIu64 " bytes came", rpath.c_str(), copied, size);
        return fail();
    }
    // A delayed write error may show only at close, so the rename is done only after a close that
    // succeeded. release() keeps the descriptor from being closed twice, and the rename replaces
    // the old file in one step.
    if (close(lfd.release()) != 0 || rename(temp_path.c_str(), lpath.c_str()) != 0) {
        sc.Error("cannot create '%s': %s", lpath.c_str(), strerror(errno));
        adb_unlink(temp_path.c_str());
        return false;
    }
    sc.RecordFilesTransferred(1);
    return true;
}

bool sync_mode_impossible(unsigned mode)
{
    // The listed values are the seven file types; other values, 0 included, are impossible. Bits
    // above the lower sixteen are refused too: 0x181A4 has the type of a regular file but fails
    // for its 0x10000.
    switch (mode & 0xF000) {
    case 0x1000:
    case 0x2000:
    case 0x4000:
    case 0x6000:
    case 0x8000:
    case 0xA000:
    case 0xC000:
        return (mode & ~0xFFFFu) != 0;
    default:
        return true;
    }
}

// A newline becomes the four characters \x0a. Bytes from 0x80 up pass unchanged, so UTF-8 names
// stay readable. A backslash is not escaped, so the result is for display and cannot be turned
// back into the name.
std::string sync_printable(const std::string& text)
{
    std::string shown;
    shown.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F)
            shown += StringPrintf("\\x%02x", c);
        else
            shown += static_cast<char>(c);
    }
    return shown;
}

// Reads errno, which must still be that of the failed read when this is called.
void SyncConnection::ReportLostDevice(const std::string& rpath, uint64_t copied, uint64_t expected)
{
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        Error("failed to pull '%s': no data from the device for %d s", rpath.c_str(), kSyncReplyTimeoutSeconds);
    else
        Error("failed to pull '%s': the device stopped after %" PRIu64 " of %" PRIu64 " bytes", rpath.c_str(), copied,
            expected);
    set_broken();
}

int set_time_and_mode(const std::string& lpath, time_t time, unsigned int mode)
{
    timeval times[2] = { { time, 0 }, { time, 0 } };
    int r1 = utimes(lpath.c_str(), times);
    // Keeps only the read, write and execute bits, less those of the umask: 0104775 under umask
    // 022 becomes 0755, without the set-user-ID bit.
    mode_t permissions = static_cast<mode_t>(mode) & 0777 & ~InterCurrentUmask();
    int r2 = chmod(lpath.c_str(), permissions);
    // Both steps are tried even if the first fails, and 0 means that both worked.
    return r1 != 0 ? r1 : r2;
}
