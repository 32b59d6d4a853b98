// A throw-away application bundle with scripted programs in its Resources folder; while it lives,
// TAVRO_EXE_PATH points at its host, so the libraries find their bundle programs there.
#pragma once

#include <optional>
#include <string>

class TestBundle {
public:
    TestBundle();
    // A bundle whose Resources/<program> is a /bin/sh script with this body (no program when the body is empty).
    TestBundle(const std::string& program, const std::string& shell_body);
    ~TestBundle();
    TestBundle(const TestBundle&) = delete;
    TestBundle& operator=(const TestBundle&) = delete;

    // Writes Resources/<name> with the text and makes it executable; its path.
    std::string AddProgram(const std::string& name, const std::string& text);
    const std::string& root() const { return root_; }
    std::string resources() const { return root_ + "/Orlinde.app/Contents/Resources"; }

private:
    std::string root_;
    std::optional<std::string> previous_exe_;
};
