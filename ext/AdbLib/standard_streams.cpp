// Stream callbacks of device commands.
#include "AdbLib/standard_streams.h"

DefaultStandardStreamsCallback DEFAULT_STANDARD_STREAMS_CALLBACK(nullptr, nullptr);

void StandardStreamsCallbackInterface::OnStream(std::string* string, FILE* stream, const char* buffer, int length)
{
    if (string != nullptr) {
        string->append(buffer, static_cast<size_t>(length));
    } else {
        fwrite(buffer, 1, static_cast<size_t>(length), stream);
        fflush(stream);
    }
}

void DefaultStandardStreamsCallback::OnStdout(const char* buffer, int length)
{
    // Without a string of its own the device's output is only in the command's output string.
    if (stdout_str_ != nullptr)
        stdout_str_->append(buffer, static_cast<size_t>(length));
}

void DefaultStandardStreamsCallback::OnStderr(const char* buffer, int length)
{
    OnStream(stderr_str_, stderr, buffer, length);
}
