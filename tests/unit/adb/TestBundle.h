// A throw-away application bundle whose adb server program is a shell script, for launch tests.
#pragma once

#include <string>

class TestBundle {
public:
    // script: body of Resources/ZentrovaAndroidDaemon (none when empty); points TAVRO_EXE_PATH into the bundle.
    explicit TestBundle(const std::string& script);
    ~TestBundle();
    TestBundle(const TestBundle&) = delete;
    TestBundle& operator=(const TestBundle&) = delete;
    const std::string& root() const { return root_; }

private:
    std::string root_;
};
