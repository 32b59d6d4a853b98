// Serves a 1 GiB file in media mode to curl over loopback, full and ranged, against Python's http.server.
#include "common/BenchKit.h"
#include "mongoose/TavroHttpServer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr long long kFileSize = 1LL << 30;
constexpr long long kRangeStart = kFileSize / 2;
constexpr size_t kWindow = 0xA00000;  // the device object's read window
constexpr int kFirstPort = 22483;
constexpr int kRuns = 7;  // per server and kind, alternating; the median counts
constexpr double kRequiredRatio = 1.0;  // ours over Python's http.server

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Streams the requested file from the range start, as the iOS device object does.
class FileStreamer : public HttpServerListen {
public:
    explicit FileStreamer(std::string root) : m_root(std::move(root)) {}

    void NotifyHttpMsg(HttpServerInfo* pInfo) override
    {
        FilePtr file(fopen((m_root + pInfo->m_strUri).c_str(), "rb"));
        if (!file)
            return;
        struct stat st {};
        fstat(fileno(file.get()), &st);
        const long long size = st.st_size;
        const long long start = std::min<long long>(pInfo->m_nRangeStart, size);
        mg_connection* conn = pInfo->m_pConnection;
        mg_send_status(conn, 206);
        mg_send_header(conn, "Access-Control-Allow-Methods", "POST,GET,OPTIONS");
        mg_send_header(conn, "Access-Control-Allow-Origin", "*");
        mg_send_header(conn, "Cache-Control", "max-age=2592000");
        mg_send_header(conn, "Content-Length", std::to_string(size - start).c_str());
        mg_send_header(conn, "Content-Range",
                       ("bytes " + std::to_string(start) + "-" + std::to_string(size - 1) + "/" +
                        std::to_string(size)).c_str());
        mg_send_header(conn, "Accept-Ranges", "bytes");
        fseeko(file.get(), start, SEEK_SET);
        std::vector<char> window(kWindow);
        size_t got;
        while ((got = fread(window.data(), 1, window.size(), file.get())) > 0)
            pInfo->SendData(window.data(), static_cast<int>(got));
    }

private:
    std::string m_root;
};

bool MakeFile(const std::string& path)
{
    FilePtr file(fopen(path.c_str(), "wb"));
    if (!file)
        return false;
    std::vector<unsigned char> block(8 << 20);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
    for (long long done = 0; done < kFileSize; done += static_cast<long long>(block.size()))
        if (fwrite(block.data(), 1, block.size(), file.get()) != block.size())
            return false;
    // Written back before the runs, so that no write-back competes with them.
    return fflush(file.get()) == 0 && fsync(fileno(file.get())) == 0;
}

pid_t Spawn(const std::vector<std::string>& args, int stdoutFd)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs curl once; returns bytes per second, or 0 when the transfer did not deliver the expected size.
double Curl(int port, bool ranged)
{
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    std::vector<std::string> args = {"curl", "-s", "-o", "/dev/null", "-w", "%{size_download} %{speed_download}"};
    if (ranged)
        args.insert(args.end(), {"-r", std::to_string(kRangeStart) + "-"});
    args.push_back("http://127.0.0.1:" + std::to_string(port) + "/bench.bin");
    const pid_t pid = Spawn(args, fds[1]);
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    double size = 0, speed = 0;
    if (sscanf(out.c_str(), "%lf %lf", &size, &speed) != 2)
        return 0;
    const double expected = static_cast<double>(ranged ? kFileSize - kRangeStart : kFileSize);
    return size == expected ? speed : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : "/tmp/tavro_bench";
    mkdir(dir.c_str(), 0700);
    if (!MakeFile(dir + "/bench.bin")) {
        fprintf(stderr, "cannot write %s/bench.bin\n", dir.c_str());
        return 1;
    }

    // Ports from the iOS monitor's first media port upward, as it tries them.
    FileStreamer streamer(dir);
    CTavroHttpServer server;
    int ours = kFirstPort;
    bool started = false;
    for (; ours < kFirstPort + 100 && !started; ++ours) {
        server.Init(ours, kHttpModeMedia);
        server.AddObserver("", &streamer);
        started = server.StartListen();
    }
    --ours;
    if (!started) {
        fprintf(stderr, "server did not start\n");
        return 1;
    }

    // The baseline binds a free port and prints it once it listens.
    int fds[2];
    if (pipe(fds) != 0)
        return 1;
    const pid_t python = Spawn({"python3", TAVRO_BENCH_BASELINE, dir}, fds[1]);
    close(fds[1]);
    char line[32] = {};
    const ssize_t got = read(fds[0], line, sizeof line - 1);
    close(fds[0]);
    const int theirs = got > 0 ? atoi(line) : 0;

    int rc = 0;
    for (bool ranged : {false, true}) {
        std::vector<double> oursRuns, theirRuns;
        for (int i = 0; i < kRuns; ++i) {
            oursRuns.push_back(Curl(ours, ranged));
            theirRuns.push_back(Curl(theirs, ranged));
        }
        const double a = bench::Median(oursRuns);
        const double b = bench::Median(theirRuns);
        const double ratio = b > 0 ? a / b : 0;
        printf("%-6s ours %8.1f MiB/s  python %8.1f MiB/s\n", ranged ? "ranged" : "full", a / (1 << 20),
               b / (1 << 20));
        const char* name = ranged ? "http serve ranged vs python" : "http serve full vs python";
        if (!bench::ReportRatio(name, ratio, bench::Bound::AtLeast, kRequiredRatio) || a <= 0 || b <= 0)
            rc = 1;
    }
    if (python > 0) {
        kill(python, SIGTERM);
        waitpid(python, nullptr, 0);
    }
    printf("peak memory: %ld MiB\n", bench::PeakMemoryKiB() / 1024);
    server.UnInit();
    remove((dir + "/bench.bin").c_str());
    rmdir(dir.c_str());
    return rc;
}
