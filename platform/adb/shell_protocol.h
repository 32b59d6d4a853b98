// Shell protocol v2 packets: one id byte, a four-byte little-endian length, the payload.
// Not safe for concurrent use; each reader and writer owns its own object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ShellProtocol {
public:
    enum Id : uint8_t {
        kIdStdin = 0,
        kIdStdout = 1,
        kIdStderr = 2,
        kIdExit = 3,
        kIdCloseStdin = 4,
        kIdWindowSizeChange = 5,
        kIdInvalid = 255,
    };

    static constexpr size_t kBufferSize = 262144;
    static constexpr size_t kHeaderSize = 5;

    explicit ShellProtocol(int fd);
    ShellProtocol(const ShellProtocol&) = delete;
    ShellProtocol& operator=(const ShellProtocol&) = delete;

    // Reads one packet, or the next piece of a payload longer than data_capacity(); false when the stream ended.
    bool Read();
    // Sends the first length bytes placed in data() under id.
    bool Write(Id id, size_t length);

    Id id() const { return static_cast<Id>(buffer_[0]); }
    char* data() { return buffer_.data() + kHeaderSize; }
    size_t data_length() const { return data_length_; }
    size_t data_capacity() const { return buffer_.size() - kHeaderSize; }

private:
    int fd_;
    std::vector<char> buffer_;
    size_t data_length_ = 0;
    size_t bytes_left_ = 0;
};
