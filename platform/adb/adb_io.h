// Byte-level I/O on adb server connections: exact reads and writes, protocol strings, orderly shutdown.
#pragma once

#include <cstddef>
#include <string>

// Largest text a protocol string carries (four hex digits of length, then the text).
constexpr size_t kMaxProtocolString = 4092;

// Reads exactly len bytes; false on end of stream or error.
bool ReadFdExactly(int fd, void* buf, size_t len);
// Writes all len bytes, retrying on EINTR and EAGAIN; false on error.
bool WriteFdExactly(int fd, const void* buf, size_t len);
bool WriteFdExactly(int fd, const std::string& text);

// The length of a protocol string: exactly four hex digits (no sign, space or "0x"); false otherwise.
bool ParseHexLength(const char* hex4, size_t* length);

// Sends four lower-case hex digits of the length, then the text; false with errno EMSGSIZE above 4092 bytes.
bool SendProtocolString(int fd, const std::string& text);
// Reads one protocol string into text; on failure error says why.
bool ReadProtocolString(int fd, std::string* text, std::string* error);

// Waits for the peer to close; true when it closed without sending more.
bool ReadOrderlyShutdown(int fd);

// The text, ": " and the system error text of errno.
std::string perror_str(const char* text);

// Closes a descriptor, keeping errno.
int adb_close(int fd);

// Owns one descriptor and closes it on destruction.
class unique_fd {
public:
    explicit unique_fd(int fd = -1)
        : fd_(fd)
    {
    }
    ~unique_fd() { reset(); }
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;
    unique_fd(unique_fd&& other) noexcept
        : fd_(other.release())
    {
    }
    unique_fd& operator=(unique_fd&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    int get() const { return fd_; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            adb_close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};
