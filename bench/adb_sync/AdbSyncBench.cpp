// Pushes and pulls a 256 MiB file to the simulated phone through ExecuteADBCommand and through Debian's adb
// client, against the same real adb server; prints both throughputs and the median of the runs' ratios per direction.
#include "AdbLib/ExecuteADBCommand.h"
#include "common/AndroidBench.h"
#include "common/BenchKit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using bench::FreePort;
using bench::SameFile;
using bench::Spawn;
using bench::TempRoot;
using bench::Time;
typedef bench::AndroidBenchPhone Phone;

constexpr size_t kFileSize = 256u << 20;
// Per client and direction, interleaved; the median of the runs' ratios counts (the best of five swung by
// about 10 % on a shared machine).
constexpr int kRuns = 11;
// The ratio is Debian's time over ours, so ours may take up to about 1 / 0.95 = 1.05 times as
// long.
constexpr double kRequiredRatio = 0.95;

// The command line of the process started for this home folder whose command line holds `word`, or "".
std::string ProcessFor(const std::string& home, const std::string& word, std::string* dir_out)
{
    DIR* proc = opendir("/proc");
    std::string found;
    // The scan stops at the first match. Entries of /proc that are not processes have no such
    // files, read as empty text and do not match.
    for (dirent* e; found.empty() && proc != nullptr && (e = readdir(proc)) != nullptr;) {
        std::string dir = std::string("/proc/") + e->d_name;
        std::ifstream cmd(dir + "/cmdline"), env(dir + "/environ");
        std::string cmdline((std::istreambuf_iterator<char>(cmd)), {});
        std::string environ_text((std::istreambuf_iterator<char>(env)), {});
        // Both files separate their entries with NUL bytes, so the added NUL makes the word match
        // only at the end of an argument. The HOME entry tells this run's processes from other adb
        // servers on the machine.
        if (cmdline.find(word + '\0') != std::string::npos
            && environ_text.find("HOME=" + home + '\0') != std::string::npos) {
            found = cmdline;
            *dir_out = dir;
        }
    }
    if (proc != nullptr)
        closedir(proc);
    return found;
}

// The private port of the real adb server that the bundle's front started for this home folder.
int RealServerPort(const std::string& home)
{
    std::string dir;
    const std::string cmdline = ProcessFor(home, "nodaemon", &dir);
    size_t flag = cmdline.find(std::string("-P") + '\0');
    // "-P" and its NUL take three bytes, so flag + 3 is the start of the next argument. In "-P",
    // NUL, "5038", NUL, atoi reads 5038 and stops at the NUL. 0 means no server or no flag.
    return flag == std::string::npos ? 0 : atoi(cmdline.c_str() + flag + 3);
}

// The peak resident memory of the bundle's front for this home folder, in KiB (0 when not found).
long FrontPeakKiB(const std::string& home)
{
    std::string dir;
    if (ProcessFor(home, "fork-server", &dir).empty())
        return 0;
    // The line looks like "VmHWM:    1234 kB"; atol skips the blanks after the six-character label
    // and stops at the unit.
    std::ifstream status(dir + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return atol(line.c_str() + 6);
    return 0;
}

// ExecuteADBCommand with the client's progress lines sent to /dev/null, as Debian's adb shows none off a terminal.
bool Ours(const std::string& line)
{
    // Text already buffered must reach the real output before the descriptor is switched. The
    // second flush, before the switch back, sends the client's leftovers to /dev/null.
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);
    std::string out;
    ExecuteADBCommand(line, out);
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // Any text in out counts as failure and is shown on standard error, which is not redirected.
    if (!out.empty())
        fprintf(stderr, "%s", out.c_str());
    return out.empty();
}

}  // namespace

int main()
{
    // Five file sizes are 1280 MiB. The run keeps the source, the pulled copy and the two pushed
    // copies. The string stays writable because mkdtemp fills in its X's in place.
    std::string tmpl = TempRoot(5 * kFileSize) + "/adbsyncbenchXXXXXX";
    std::string dir = mkdtemp(&tmpl[0]);
    // The environment must be set before the first adb command, since the server started by it
    // inherits these values. The new HOME is also what ProcessFor searches for, and the free port
    // keeps the run apart from an adb server already in use.
    setenv("HOME", dir.c_str(), 1);
    setenv("TAVRO_EXE_PATH", TAVRO_BUNDLE_HOST_EXE, 1);
    setenv("ANDROID_ADB_SERVER_PORT", std::to_string(FreePort()).c_str(), 1);
    unsetenv("ANDROID_SERIAL");

    // Failure is the default; only a complete measurement changes it.
    int result = 1;
    {
        Phone phone(dir);
        std::string serial = "127.0.0.1:" + std::to_string(phone.port());
        std::string out;
        ExecuteADBCommand("connect " + serial, out);
        // Waits for the phone to be listed as ready, with up to 100 pauses of 50 ms, about 5 s.
        // The tab and the state are part of the match because an offline phone is listed too.
        for (int i = 0; i < 100; ++i) {
            out.clear();
            ExecuteADBCommand("devices", out);
            if (out.find(serial + "\tdevice") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The server exists only once a command has started it, so this comes after the connect.
        int real_port = RealServerPort(dir);
        if (phone.port() == 0 || real_port == 0) {
            fprintf(stderr, "phone or real adb server did not start\n");
        } else {
            std::string local = dir + "/bench.bin";
            {
                // One 1 MiB block is written 256 times. The shifted term changes the pattern every
                // 512 bytes: byte 0 is 0 and byte 512 is 1, so misplaced data inside a block shows
                // in the comparison.
                std::vector<char> block(1 << 20);
                for (size_t i = 0; i < block.size(); ++i)
                    block[i] = static_cast<char>(i * 131 + (i >> 9));
                std::ofstream f(local, std::ios::binary);
                for (size_t done = 0; done < kFileSize; done += block.size())
                    f.write(block.data(), static_cast<std::streamsize>(block.size()));
            }
            // ExecuteADBCommand takes one command line and needs quoted words; Spawn takes the
            // words separately and gets the plain serial.
            const std::string s = AdbQuoteWord(serial);
            const std::string port = std::to_string(real_port);
            const std::string back = dir + "/back.bin";
            std::vector<double> times[2][2];  // [ours, debian][push, pull], one per counted run
            bool ok = true;
            for (int run = -1; run < kRuns && ok; ++run) {  // run -1 warms both paths up and is not counted
                double t[2][2];
                // Client 0 is ours and 1 is Debian's. Each pushes to a file name of its own, so
                // one client's push cannot hide a failure of the other's.
                auto push = [&](int c) {
                    if (c == 0)
                        t[0][0] = Time(
                            [&] { return Ours("-s " + s + " push " + AdbQuoteWord(local) + " /sdcard/ours.bin"); });
                    else
                        t[1][0] = Time([&] {
                            return Spawn({ "adb", "-P", port, "-s", serial, "push", local, "/sdcard/debian.bin" }) == 0;
                        });
                };
                auto pull = [&](int c) {
                    // Without this, a pull that wrote nothing could pass the comparison with the
                    // previous copy.
                    fs::remove(back);
                    if (c == 0)
                        t[0][1]
                            = Time([&] { return Ours("-s " + s + " pull /sdcard/ours.bin " + AdbQuoteWord(back)); });
                    else
                        t[1][1] = Time([&] {
                            return Spawn({ "adb", "-P", port, "-s", serial, "pull", "/sdcard/debian.bin", back }) == 0;
                        });
                    // Compared outside the timed part. The phone's file is checked as well, which
                    // covers the push made earlier in the run.
                    ok = ok && SameFile(local, back)
                        && SameFile(local, phone.File(c == 0 ? "/sdcard/ours.bin" : "/sdcard/debian.bin"));
                };
                // Who goes first changes from run to run.
                const int first = (run + 2) % 2, second = 1 - first;
                // The + 2 keeps the remainder non-negative at run -1. That run starts with
                // Debian's client, run 0 with ours, run 1 with Debian's again. Both pushes come
                // before the pulls, which fetch the pushed files.
                push(first);
                push(second);
                pull(first);
                pull(second);
                fprintf(stderr, "%s %d: ours push %.2fs pull %.2fs, debian push %.2fs pull %.2fs\n",
                    run < 0 ? "warm-up" : "run", run + 1, t[0][0], t[0][1], t[1][0], t[1][1]);
                for (int c = 0; c < 2; ++c) {
                    for (int d = 0; d < 2; ++d) {
                        // A negative time marks a failed transfer; it ends the loop after this
                        // run.
                        if (t[c][d] < 0)
                            ok = false;
                        if (run >= 0)
                            times[c][d].push_back(t[c][d]);
                    }
                }
            }
            if (!ok) {
                fprintf(stderr, "a transfer failed or its copy differs\n");
            } else {
                const double mib = static_cast<double>(kFileSize) / (1 << 20);
                bool fast_enough = true;
                const char* names[2] = { "push", "pull" };
                for (int d = 0; d < 2; ++d) {
                    // Each ratio pairs two times from the same run, so slow phases of the machine
                    // weigh on both sides. Debian 1.9 s against ours 2.0 s gives 0.95. With ok
                    // still true, all kRuns entries exist.
                    std::vector<double> ratios;
                    for (int run = 0; run < kRuns; ++run)
                        ratios.push_back(times[1][d][run] / times[0][d][run]);
                    printf("%s: ExecuteADBCommand %.1f MiB/s, Debian adb %.1f MiB/s (medians of %d runs)\n", names[d],
                        mib / bench::Median(times[0][d]), mib / bench::Median(times[1][d]), kRuns);
                    const std::string name = std::string("adb ") + names[d] + " vs Debian adb";
                    // ReportRatio stands before the && so that the second direction is still
                    // reported when the first falls short.
                    fast_enough
                        = bench::ReportRatio(name.c_str(), bench::Median(ratios), bench::Bound::AtLeast, kRequiredRatio)
                        && fast_enough;
                }
                // The front must still be running here, as its peak is read from /proc;
                // kill-server comes later.
                printf("peak memory: this process %ld MiB, the server front %ld MiB\n", bench::PeakMemoryKiB() / 1024,
                    FrontPeakKiB(dir) / 1024);
                result = fast_enough ? 0 : 1;
            }
        }
        out.clear();
        // Runs after a failure too, so that no server is left working in the folder removed below.
        ExecuteADBCommand("kill-server", out);
    }
    fs::remove_all(dir);
    return result;
}
