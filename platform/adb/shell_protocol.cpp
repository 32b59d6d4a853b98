// Reading and writing shell protocol v2 packets.
#include "adb/shell_protocol.h"
#include "adb/adb_io.h"

#include <algorithm>

// Frames packets over a descriptor, with header and payload in one buffer, so Write replaces the
// id that the last Read left.
ShellProtocol::ShellProtocol(int fd)
    : fd_(fd)
    , buffer_(kBufferSize, '\0')
{
}

bool ShellProtocol::Read()
{
    if (bytes_left_ == 0) {
        if (!ReadFdExactly(fd_, buffer_.data(), kHeaderSize))
            return false;
        // Unsigned bytes prevent sign extension when widened; length bytes 2C 01 00 00 give 44 +
        // 256 = 300.
        const unsigned char* h = reinterpret_cast<const unsigned char*>(buffer_.data());
        bytes_left_ = static_cast<size_t>(h[1]) | static_cast<size_t>(h[2]) << 8 | static_cast<size_t>(h[3]) << 16
            | static_cast<size_t>(h[4]) << 24;
    }
    // A 300000-byte payload arrives as 262139 bytes, then 37861 on the next call, which reads no
    // header and so keeps id().
    size_t piece = std::min(bytes_left_, data_capacity());
    if (piece > 0 && !ReadFdExactly(fd_, data(), piece))
        return false;
    bytes_left_ -= piece;
    data_length_ = piece;
    return true;
}

bool ShellProtocol::Write(Id id, size_t length)
{
    if (length > data_capacity())
        return false;
    buffer_[0] = static_cast<char>(id);
    for (int i = 0; i < 4; ++i)
        buffer_[1 + i] = static_cast<char>((length >> (8 * i)) & 0xff);
    return WriteFdExactly(fd_, buffer_.data(), kHeaderSize + length);
}
