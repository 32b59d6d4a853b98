// Servers and phones of the end-to-end tests.
#include "AdbEndToEnd.h"
#include "AdbLib/ExecuteADBCommand.h"
#include "AdbLib/adb_words.h"
#include "AdbLib/commandline.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Gives each test its own home folder, adb server port and simulated phones. The suite first tries
// to move into a separate network namespace; the outcome decides whether tests use the default
// server port or a free one named in the environment. Commands go through Adb or AdbResult, and
// ServerPort reads the same variable that the setup wrote. Teardown stops the server before the
// phones and removes the home folder last.
bool EnterOwnNetwork()
{
    if (unshare(CLONE_NEWNET) != 0)
        return false;
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr {};
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    // A new namespace starts with its loopback down. The current flags are read first so that
    // IFF_UP is added to them; the comma expression sets the bit before the second ioctl writes
    // the flags back.
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &ifr) == 0
        && (ifr.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &ifr) == 0);
    if (fd >= 0)
        close(fd);
    return up;
}

int FreePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in addr is still 0, so the kernel picks a free one and getsockname reads it back.
    // Closing the socket leaves the port for the caller to bind.
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

int ConnectPort(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string Adb(const std::string& line)
{
    std::string out;
    ExecuteADBCommand(line, out);
    return out;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const std::string& path, const std::string& data)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

int AdbResult(std::vector<const char*> words, std::string* out)
{
    return adb_commandline(static_cast<int>(words.size()), words.data(), *out);
}

bool AdbEndToEnd::s_ownNetwork = false;

void AdbEndToEnd::SetUpTestSuite() { s_ownNetwork = EnterOwnNetwork(); }

void AdbEndToEnd::SetUp()
{
    char tmpl[] = "/tmp/adbhomeXXXXXX";
    home_ = mkdtemp(tmpl);
    setenv("HOME", home_.c_str(), 1);
    // An inherited serial would make adb commands pick that device instead of the test's phone.
    unsetenv("ANDROID_SERIAL");
    if (s_ownNetwork)
        unsetenv("ANDROID_ADB_SERVER_PORT");  // the default port 5037, alone in this namespace
    else
        setenv("ANDROID_ADB_SERVER_PORT", std::to_string(FreePort()).c_str(), 1);
}

void AdbEndToEnd::TearDown()
{
    // The capture keeps whatever kill-server prints to standard error out of the test log.
    testing::internal::CaptureStderr();
    Adb("kill-server");
    testing::internal::GetCapturedStderr();
    phones_.clear();
    std::filesystem::remove_all(home_);
}

int AdbEndToEnd::ServerPort() const
{
    const char* text = getenv("ANDROID_ADB_SERVER_PORT");
    return text != nullptr ? atoi(text) : TAVRO_ADB_DEFAULT_PORT;
}

AndroidSim& AdbEndToEnd::AddPhone(const std::string& serialno, const std::string& features_json)
{
    phones_.push_back(std::make_unique<AndroidSim>(serialno, features_json));
    // The vector owns pointers, so this reference stays valid when later phones make the vector
    // grow.
    AndroidSim& phone = *phones_.back();
    EXPECT_NE(Adb("connect 127.0.0.1:" + std::to_string(phone.port())).find("connected to"), std::string::npos);
    // Being connected is not yet being usable: a phone can be listed as offline first. The match
    // therefore includes the tab and the state word, and the pauses add up to about five seconds.
    for (int i = 0; i < 100; ++i) {
        if (Adb("devices").find(phone.serial() + "\tdevice\n") != std::string::npos)
            return phone;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The failure is recorded but does not stop the test, which still gets a reference to the
    // phone.
    ADD_FAILURE() << "phone " << phone.serial() << " never came online";
    return phone;
}
