// Starting and stopping simulated phones for end-to-end tests.
#include "AndroidSim.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

AndroidSim::AndroidSim(const std::string& serialno, const std::string& features_json, int port)
{
    char tmpl[] = "/tmp/adbsimXXXXXX";
    // The scenario is a subfolder of the folder mkdtemp made, which is why the destructor removes
    // its parent path.
    scenario_ = std::string(mkdtemp(tmpl)) + "/phone";
    fs::copy(TAVRO_ANDROID_SCENARIO, scenario_, fs::copy_options::recursive);
    // Overwrites the copied properties. The serial goes into the JSON unescaped, so it must not
    // contain quotes or backslashes; features_json below must already be a JSON value.
    std::ofstream(scenario_ + "/props.json")
        << "{\"ro.serialno\": \"" << serialno << "\", \"ro.product.model\": \"Sim " << serialno << "\"}";
    if (!features_json.empty())
        std::ofstream(scenario_ + "/device.json")
            << "{\"product\": \"zentrova_sim\", \"features\": " << features_json << "}";
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe");
    const std::string port_text = std::to_string(port);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execlp("python3", "python3", TAVRO_ANDROID_SIM, "--port", port_text.c_str(), "--scenario", scenario_.c_str(),
            static_cast<char*>(nullptr));
        // Reached only if execlp fails. _exit ends the child without running the parent's exit
        // handlers or flushing its copied buffers.
        _exit(127);
    }
    // The parent must drop its write end, or fgets below would wait forever instead of seeing end
    // of file when the child dies early.
    close(out[1]);
    output_ = fdopen(out[0], "r");
    char line[256] = {};
    // Blocks until the phone prints its ready line, which carries the port really bound; this is
    // how a requested port of 0 becomes a usable number.
    if (fgets(line, sizeof(line), output_) == nullptr
        || sscanf(line, "android simulator ready on 127.0.0.1:%d", &port_) != 1)
        throw std::runtime_error("simulator did not start");
}

AndroidSim::~AndroidSim()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Waiting reaps the child, so no zombie remains and the scenario folder is no longer in
        // use when it is removed.
        waitpid(pid_, nullptr, 0);
    }
    if (output_ != nullptr)
        fclose(output_);
    std::error_code ec;
    fs::remove_all(fs::path(scenario_).parent_path(), ec);
}

// phone_path must start with a slash: "/sdcard/a" gives <scenario>/fs/sdcard/a.
std::string AndroidSim::PhoneFile(const std::string& phone_path) const { return scenario_ + "/fs" + phone_path; }
