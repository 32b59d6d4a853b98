// Fake bundles with scripted server programs.
#include "TestBundle.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// Builds a temporary directory tree shaped like an application bundle, with an executable shell
// script as its server program when a script is given, and removes the tree on destruction.
TestBundle::TestBundle(const std::string& script)
{
    char tmpl[] = "/tmp/adbbundleXXXXXX";
    root_ = mkdtemp(tmpl);
    std::string contents = root_ + "/Orlinde.app/Contents";
    fs::create_directories(contents + "/Resources");
    fs::create_directories(contents + "/Tools/Host.app/Contents/MacOS");
    if (!script.empty()) {
        std::string program = contents + "/Resources/ZentrovaAndroidDaemon";
        std::ofstream(program) << "#!/bin/sh\n" << script << "\n";
        fs::permissions(program, fs::perms::owner_all);
    }
    setenv("TAVRO_EXE_PATH", (contents + "/Tools/Host.app/Contents/MacOS/Host").c_str(), 1);
}

TestBundle::~TestBundle()
{
    // With an error_code remove_all reports failure there instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
}
