// Serves a 1 GiB file in media mode to curl over loopback, full and ranged, against nginx (sendfile on, its own
// configuration on a free loopback port) and Python's http.server in the same run.
#include "common/BenchKit.h"
#include "mongoose/TavroHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr long long kFileSize = 1LL << 30;
constexpr long long kRangeStart = kFileSize / 2;
constexpr int kFirstPort = 22483;
constexpr int kRuns = 7;              // per server and kind, interleaved; the median of the runs' ratios counts
constexpr double kNginxRatio = 1.0;   // ours over nginx's
constexpr double kPythonRatio = 1.3;  // ours over Python's http.server
constexpr int kNginxStartMs = 5000;

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Answers a request for a file from the range start with the rest of the file, sent from the file itself.
class FileStreamer : public HttpServerListen {
public:
    explicit FileStreamer(std::string root)
        : m_root(std::move(root))
    {
    }

    void NotifyHttpMsg(HttpServerInfo* pInfo) override
    {
        FilePtr file(fopen((m_root + pInfo->m_strUri).c_str(), "rb"));
        if (!file)
            return;
        struct stat st { };
        fstat(fileno(file.get()), &st);
        const long long size = st.st_size;
        const long long start = std::min<long long>(pInfo->m_nRangeStart, size);
        mg_connection* conn = pInfo->m_pConnection;
        mg_send_status(conn, 206);
        mg_send_header(conn, "Access-Control-Allow-Methods", "POST,GET,OPTIONS");
        mg_send_header(conn, "Access-Control-Allow-Origin", "*");
        mg_send_header(conn, "Cache-Control", "max-age=2592000");
        mg_send_header(conn, "Content-Range",
            ("bytes " + std::to_string(start) + "-" + std::to_string(size - 1) + "/" + std::to_string(size)).c_str());
        mg_send_header(conn, "Accept-Ranges", "bytes");
        pInfo->SendFile(fileno(file.get()), start, size - start);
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
    std::vector<std::string> args = { "curl", "-s", "-o", "/dev/null", "-w", "%{size_download} %{speed_download}" };
    if (ranged)
        args.insert(args.end(), { "-r", std::to_string(kRangeStart) + "-" });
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

// A loopback port that nothing listened on a moment ago; 0 when none could be had.
int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0
        && getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    if (fd >= 0)
        close(fd);
    return bound ? ntohs(addr.sin_port) : 0;
}

bool Accepts(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

// nginx in the foreground as one process, serving the folder on a loopback port with sendfile, its temporary
// folders and log in the folder too; its pid once it accepts connections, or -1.
pid_t StartNginx(const std::string& dir, int port)
{
    const std::string conf = dir + "/nginx.conf";
    {
        std::ofstream out(conf);
        out << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << dir << "/nginx.pid;\n"
            << "events { worker_connections 64; }\n"
            << "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n"
            << "  default_type application/octet-stream;\n";
        for (const char* kind : { "client_body", "proxy", "fastcgi", "uwsgi", "scgi" })
            out << "  " << kind << "_temp_path " << dir << "/nginx-" << kind << ";\n";
        out << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << dir << ";\n  }\n}\n";
        if (!out)
            return -1;
    }
    const pid_t pid = Spawn({ "nginx", "-p", dir + "/", "-c", conf, "-e", dir + "/nginx.log" }, -1);
    if (pid <= 0)
        return -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kNginxStartMs);
    while (std::chrono::steady_clock::now() < until) {
        if (Accepts(port))
            return pid;
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
}

void Stop(pid_t pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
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
    const pid_t pythonPid = Spawn({ "python3", TAVRO_BENCH_BASELINE, dir }, fds[1]);
    close(fds[1]);
    char line[32] = {};
    const ssize_t got = read(fds[0], line, sizeof line - 1);
    close(fds[0]);
    const int python = got > 0 ? atoi(line) : 0;
    const int nginxPort = FreePort();
    const pid_t nginx = nginxPort ? StartNginx(dir, nginxPort) : -1;
    if (nginx < 0)
        fprintf(stderr, "nginx did not start (scripts/setup installs nginx-light); see %s/nginx.log\n", dir.c_str());

    const bool peers = nginx > 0 && python > 0;
    int rc = peers ? 0 : 1;
    for (bool ranged : { false, true }) {
        // [ours, nginx, python]; each run asks the three in turn, starting with another one each time.
        const int ports[3] = { ours, nginxPort, python };
        std::vector<double> speeds[3], overNginx, overPython;
        for (int i = 0; i < kRuns && peers; ++i) {
            double speed[3];
            for (int k = 0; k < 3; ++k) {
                const int server = (i + k) % 3;
                speed[server] = Curl(ports[server], ranged);
            }
            for (int k = 0; k < 3; ++k)
                speeds[k].push_back(speed[k]);
            overNginx.push_back(speed[1] > 0 ? speed[0] / speed[1] : 0);
            overPython.push_back(speed[2] > 0 ? speed[0] / speed[2] : 0);
        }
        if (!peers)
            break;
        const double mib = 1 << 20;
        printf("%-6s ours %8.1f MiB/s  nginx %8.1f MiB/s  python %8.1f MiB/s (medians of %d runs)\n",
            ranged ? "ranged" : "full", bench::Median(speeds[0]) / mib, bench::Median(speeds[1]) / mib,
            bench::Median(speeds[2]) / mib, kRuns);
        const bool fast = bench::ReportRatio(ranged ? "http serve ranged vs nginx" : "http serve full vs nginx",
                              bench::Median(overNginx), bench::Bound::AtLeast, kNginxRatio)
            & bench::ReportRatio(ranged ? "http serve ranged vs python" : "http serve full vs python",
                bench::Median(overPython), bench::Bound::AtLeast, kPythonRatio);
        const bool delivered = std::all_of(
            speeds, speeds + 3, [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()) > 0; });
        if (!fast || !delivered)
            rc = 1;
    }
    Stop(pythonPid);
    Stop(nginx);
    printf("peak memory: %ld MiB\n", bench::PeakMemoryKiB() / 1024);
    server.UnInit();
    remove((dir + "/bench.bin").c_str());
    for (const char* name : { "nginx.conf", "nginx.log", "nginx.pid" })
        remove((dir + "/" + name).c_str());
    for (const char* kind : { "client_body", "proxy", "fastcgi", "uwsgi", "scgi" })
        rmdir((dir + "/nginx-" + kind).c_str());
    rmdir(dir.c_str());
    return rc;
}
