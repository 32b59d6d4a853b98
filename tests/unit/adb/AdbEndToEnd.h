// End-to-end fixture of the adb client: the bundle's adb server front, Debian's adb server and simulated
// phones, in a network namespace of the test's own where one can be made.
#pragma once

#include "AndroidSim.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Moves the process into a fresh network namespace with its loopback up; false when that is not allowed.
bool EnterOwnNetwork();
int FreePort();
// A connection to a loopback port, or -1.
int ConnectPort(int port);
// A whole local file (empty when it cannot be read), and a file written whole with its missing folders.
std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& data);
// The output string of one command line.
std::string Adb(const std::string& line);
// The result of one command given as words.
int AdbResult(std::vector<const char*> words, std::string* out);

class AdbEndToEnd : public testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;
    int ServerPort() const;
    // Starts a phone and connects the adb server to it; waits until it is listed as a device.
    AndroidSim& AddPhone(const std::string& serialno, const std::string& features_json = std::string());

    static bool s_ownNetwork;
    std::string home_;
    std::vector<std::unique_ptr<AndroidSim>> phones_;
};
