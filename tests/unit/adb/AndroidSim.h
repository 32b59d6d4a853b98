// A simulated Android phone process (tests/sim/android/simulator.py) on a free loopback port.
#pragma once

#include <cstdio>
#include <string>
#include <sys/types.h>

class AndroidSim {
public:
    // Copies the default scenario into a temporary folder, sets ro.serialno (and the features, when given), and
    // starts the phone (on a free port unless one is given).
    explicit AndroidSim(const std::string& serialno, const std::string& features_json = std::string(), int port = 0);
    ~AndroidSim();
    AndroidSim(const AndroidSim&) = delete;
    AndroidSim& operator=(const AndroidSim&) = delete;

    int port() const { return port_; }
    // The serial the adb server gives the phone after "connect".
    std::string serial() const { return "127.0.0.1:" + std::to_string(port_); }
    // Path on the computer of a file in the phone's file system.
    std::string PhoneFile(const std::string& phone_path) const;

private:
    std::string scenario_;
    pid_t pid_ = -1;
    FILE* output_ = nullptr;  // the phone's standard output, kept open while it runs
    int port_ = 0;
};
