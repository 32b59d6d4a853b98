// Fake bundles with scripted programs.
#include "TestBundle.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {
const char kExeEnv[] = "TAVRO_EXE_PATH";
}

TestBundle::TestBundle()
{
    // mkdtemp fills in the X's of this array, so it cannot be a string literal.
    char tmpl[] = "/tmp/testbundleXXXXXX";
    root_ = mkdtemp(tmpl);
    std::string contents = root_ + "/Orlinde.app/Contents";
    fs::create_directories(contents + "/Resources");
    fs::create_directories(contents + "/Tools/Host.app/Contents/MacOS");
    // The old value is copied before setenv, which may invalidate the pointer from getenv. An
    // unset variable leaves the optional empty, which differs from one set to "".
    if (const char* previous = std::getenv(kExeEnv))
        previous_exe_ = previous;
    setenv(kExeEnv, (contents + "/Tools/Host.app/Contents/MacOS/Host").c_str(), 1);
}

// Once the delegated constructor has finished, the destructor runs even if this body throws, so
// the variable is still restored.
TestBundle::TestBundle(const std::string& program, const std::string& shell_body)
    : TestBundle()
{
    if (!shell_body.empty())
        AddProgram(program, "#!/bin/sh\n" + shell_body + "\n");
}

TestBundle::~TestBundle()
{
    if (previous_exe_)
        setenv(kExeEnv, previous_exe_->c_str(), 1);
    else
        unsetenv(kExeEnv);
    std::error_code ec;
    fs::remove_all(root_, ec);
}

std::string TestBundle::AddProgram(const std::string& name, const std::string& text)
{
    std::string path = resources() + "/" + name;
    std::ofstream(path) << text;
    // Replaces the mode with 0700: the script needs the execute bit, which a newly written file
    // lacks.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}
