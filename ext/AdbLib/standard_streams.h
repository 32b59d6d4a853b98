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

// Captures each stream into its string. Without a string, standard output is dropped (the command's output
// string already holds it: the process's standard output is never written) and standard error goes to the
// process's standard error.
class DefaultStandardStreamsCallback : public StandardStreamsCallbackInterface {
public:
    DefaultStandardStreamsCallback(std::string* stdout_str, std::string* stderr_str)
        : stdout_str_(stdout_str)
        , stderr_str_(stderr_str)
    {
    }
    void OnStdout(const char* buffer, int length) override;
    void OnStderr(const char* buffer, int length) override;
    int Done(int status) override { return status; }

private:
    std::string* stdout_str_;
    std::string* stderr_str_;
};

// Leaves the device's standard output to the command's output string; its standard error goes to the
// process's standard error.
extern DefaultStandardStreamsCallback DEFAULT_STANDARD_STREAMS_CALLBACK;
