// One connection to a device's file-sync service: request framing, listing, stat, and single-file send and
// receive, with the connection's counters and lines. External synchronization required: one call, one thread.
#pragma once

#include "AdbLib/transfer_progress.h"
#include "adb/adb_io.h"
#include "adb/line_printer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Longest path a request carries, largest data chunk, and longest listed name.
constexpr size_t kSyncMaxPath = 1024;
constexpr size_t kSyncMaxData = 64 * 1024;
constexpr size_t kSyncMaxName = 256;
// DATA packets of a large file read with one readv and sent with one write (each still at most kSyncMaxData).
constexpr size_t kSyncSendBatch = 16;
// Files below this size travel in one write with their request and closing message.
constexpr size_t kSyncSmallFile = 64 * 1024;
// A pulled file may grow past the size the device announced by this much (files of /proc announce 0).
constexpr uint64_t kSyncPullMargin = 1024 * 1024;
// Longest wait for the device's next bytes, and for its verdict on a pushed file (which it may first write out).
constexpr int kSyncReplyTimeoutSeconds = 30;
constexpr int kSyncVerdictTimeoutSeconds = 300;

constexpr uint32_t SyncId(const char (&id)[5])
{
    return static_cast<uint32_t>(static_cast<unsigned char>(id[0]))
        | static_cast<uint32_t>(static_cast<unsigned char>(id[1])) << 8
        | static_cast<uint32_t>(static_cast<unsigned char>(id[2])) << 16
        | static_cast<uint32_t>(static_cast<unsigned char>(id[3])) << 24;
}

constexpr uint32_t kIdStat = SyncId("STAT");
constexpr uint32_t kIdStat2 = SyncId("STA2");
constexpr uint32_t kIdList = SyncId("LIST");
constexpr uint32_t kIdDent = SyncId("DENT");
constexpr uint32_t kIdSend = SyncId("SEND");
constexpr uint32_t kIdRecv = SyncId("RECV");
constexpr uint32_t kIdData = SyncId("DATA");
constexpr uint32_t kIdDone = SyncId("DONE");
constexpr uint32_t kIdOkay = SyncId("OKAY");
constexpr uint32_t kIdFail = SyncId("FAIL");
constexpr uint32_t kIdQuit = SyncId("QUIT");

union syncmsg {
    struct {
        uint32_t id;
        uint32_t mode;
        uint32_t size;
        uint32_t time;
    } stat;
    struct {
        uint32_t id;
        uint32_t mode;
        uint32_t size;
        uint32_t time;
        uint32_t namelen;
    } dent;
    struct {
        uint32_t id;
        uint32_t size;
    } data;
    struct {
        uint32_t id;
        uint32_t msglen;
    } status;
};

// One entry of a transfer list.
struct copyinfo {
    std::string lpath;
    std::string rpath;
    uint32_t time = 0;
    uint32_t mode = 0;
    uint64_t size = 0;
    bool skip = false;
    copyinfo(const std::string& local_dir, const std::string& remote_dir, const std::string& name, unsigned int mode);
};

class SyncConnection {
public:
    explicit SyncConnection(const char* serial);
    ~SyncConnection();
    SyncConnection(const SyncConnection&) = delete;
    SyncConnection& operator=(const SyncConnection&) = delete;

    bool IsValid() const { return fd_.get() >= 0; }
    // After a failure that may have left the device part way through a reply: the next request needs a new
    // connection (Reconnect).
    bool broken() const { return broken_; }
    void set_broken() { broken_ = true; }
    // A fresh connection to the "sync:" service in place of a broken one; false when none can be made.
    bool Reconnect();
    // Whether the device answers "STA2" (64-bit sizes); asked once.
    bool SupportsStatV2();
    int fd() const { return fd_.get(); }
    size_t max_data() const { return max_data_; }
    const std::string& serial() const { return serial_; }

    bool SendRequest(uint32_t id, const std::string& path);
    bool SendQuit();
    bool SendSmallFile(const std::string& path_and_mode, const std::string& lpath, const std::string& rpath,
        unsigned mtime, const char* data, size_t data_length);
    bool SendLargeFile(
        const std::string& path_and_mode, const std::string& lpath, const std::string& rpath, unsigned mtime);
    bool CopyDone(const std::string& from, const std::string& to);
    bool WriteOrDie(const std::string& from, const std::string& to, const void* data, size_t length);
    // Reads the device's reason after "FAIL" and reports it; false.
    bool ReportCopyFailure(const std::string& from, const std::string& to, const syncmsg& msg);

    void NewTransfer() { current_ledger_.Reset(); }
    void SetExpectedTotalBytes(uint64_t count);
    void ComputeExpectedTotalBytes(const std::vector<copyinfo>& files);
    void RecordBytesTransferred(size_t count);
    void RecordFilesTransferred(size_t count);
    void RecordFilesSkipped(size_t count);
    void ReportProgress(const std::string& label, uint64_t copied, uint64_t total);
    void ReportTransferRate(const std::string& label, TransferDirection direction);
    void ReportOverallTransferRate(TransferDirection direction);
    void Error(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void Warning(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void Println(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void Printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // True when the device sent something while a file streams to it.
    bool ReceivedError(const std::string& from, const std::string& to);
    // Reports a failed read from the device while pulling rpath: the end of the connection or the time-out.
    void ReportLostDevice(const std::string& rpath, uint64_t copied, uint64_t expected);

    void set_expect_done(bool value) { expect_done_ = value; }

private:
    bool Open();
    void SetReplyTimeout(int seconds);

    unique_fd fd_;
    bool broken_ = false;
    int stat_v2_ = -1;  // not asked yet
    size_t max_data_ = kSyncMaxData;
    std::string serial_;
    bool expect_done_ = false;
    TransferLedger global_ledger_;
    TransferLedger current_ledger_;
    LinePrinter line_printer_;
    std::vector<char> buffer_;
};

using sync_ls_cb = std::function<void(unsigned mode, unsigned size, unsigned time, const std::string& name)>;

bool sync_ls(SyncConnection& sc, const std::string& path, const sync_ls_cb& func);
bool sync_finish_stat(SyncConnection& sc, unsigned int* timestamp, unsigned int* mode, unsigned int* size);
bool sync_stat(
    SyncConnection& sc, const std::string& path, unsigned int* timestamp, unsigned int* mode, unsigned int* size);
// The size of a remote file: 64 bits through "STA2" where the device offers it, else the 32 bits of "STAT"
// (0 for a path that does not exist).
bool sync_stat_size(SyncConnection& sc, const std::string& path, uint64_t* size);
bool remote_symlink_isdir(SyncConnection& sc, const std::string& rpath);
bool sync_send(SyncConnection& sc, const std::string& lpath, const std::string& rpath, unsigned mtime, mode_t mode);
// Receives into a temporary file beside lpath and renames it over lpath only when the whole file arrived.
bool sync_recv(SyncConnection& sc, const std::string& rpath, const std::string& lpath, const char* name);
// Sets both times and the permission bits (setuid, setgid and sticky dropped, umask applied); 0 on success.
int set_time_and_mode(const std::string& lpath, time_t time, unsigned int mode);

// File types of a mode.
inline bool sync_is_dir(unsigned mode) { return (mode & 0xF000) == 0x4000; }
// A mode no file can have: bits above the 16 of a mode, or a type that does not exist.
bool sync_mode_impossible(unsigned mode);
// The text with its control characters written as \xNN, for showing names a device sent.
std::string sync_printable(const std::string& text);
inline bool sync_is_reg(unsigned mode) { return (mode & 0xF000) == 0x8000; }
inline bool sync_is_lnk(unsigned mode) { return (mode & 0xF000) == 0xA000; }
