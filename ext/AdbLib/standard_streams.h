// Where a device command's standard output and standard error go.
#pragma once

#include <cstdio>
#include <string>

class StandardStreamsCallbackInterface {
public:
    virtual void OnStdout(const char* buffer, int length) = 0;
    virtual void OnStderr(const char* buffer, int length) = 0;
    virtual int Done(int status) = 0;

protected:
    ~StandardStreamsCallbackInterface() = default;
    // Appends to string when one is given, else writes to stream and flushes it.
    static void OnStream(std::string* string, FILE* stream, const char* buffer, int length);
};

// Captures each stream into its string, or passes it to the process's own stream when the string is null.
class DefaultStandardStreamsCallback : public StandardStreamsCallbackInterface {
public:
    DefaultStandardStreamsCallback(std::string* stdout_str, std::string* stderr_str)
        : stdout_str_(stdout_str), stderr_str_(stderr_str) {}
    void OnStdout(const char* buffer, int length) override;
    void OnStderr(const char* buffer, int length) override;
    int Done(int status) override { return status; }

private:
    std::string* stdout_str_;
    std::string* stderr_str_;
};

// Passes both streams through to the process's standard output and standard error.
extern DefaultStandardStreamsCallback DEFAULT_STANDARD_STREAMS_CALLBACK;
