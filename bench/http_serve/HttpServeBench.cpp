// Serves a 1 GiB file in media mode over loopback, full and ranged, against nginx (sendfile on, its own
// configuration on a free loopback port) and Python's http.server in the same run, to one client for all three
// that throws away what it receives, so that the servers and not the client set the pace.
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
#include <cstring>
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
constexpr int kRuns = 15;             // per server and kind, interleaved; the median of the runs' ratios counts
constexpr double kNginxRatio = 1.0;   // ours over nginx's
constexpr double kPythonRatio = 1.3;  // ours over Python's http.server
constexpr int kNginxStartMs = 5000;
constexpr int kFetchStallSeconds = 30;   // a server that sends nothing for this long fails its run
constexpr size_t kMaxHeadBytes = 16384;  // a reply head longer than this fails its run
constexpr size_t kSinkBytes = 4 << 20;   // asked of each receive
const char kFetchFlag[] = "--fetch";

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// A descriptor closed with its holder.
class Fd {
public:
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    ~Fd()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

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

// Fetches the file once, throwing away the body as it comes (MSG_TRUNC: the kernel copies nothing out); bytes per
// second from connecting to the last byte, or 0 when the reply is not the whole file or range. Runs in a process of
// its own (FetchInChild), as curl would, so that no server shares a process with its client.
double Fetch(int port, bool ranged)
{
    const auto start = std::chrono::steady_clock::now();
    const Fd sock(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int fd = sock.Get();
    if (fd < 0)
        return 0;
    const timeval stall { kFetchStallSeconds, 0 };
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &stall, sizeof stall);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return 0;
    std::string request = "GET /bench.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (ranged)
        request += "Range: bytes=" + std::to_string(kRangeStart) + "-\r\n";
    request += "\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return 0;
    // The head, and whatever of the body came with it.
    std::string head;
    size_t end = std::string::npos;
    char buf[4096];
    while ((end = head.find("\r\n\r\n")) == std::string::npos && head.size() < kMaxHeadBytes) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return 0;
        head.append(buf, static_cast<size_t>(n));
    }
    const int status = head.size() > 12 && head.compare(0, 5, "HTTP/") == 0 ? atoi(head.c_str() + 9) : 0;
    const bool answered = status == 206 || (!ranged && status == 200);  // our streamer answers 206 to both
    if (end == std::string::npos || !answered)
        return 0;
    const long long expected = ranged ? kFileSize - kRangeStart : kFileSize;
    long long got = static_cast<long long>(head.size() - end - 4);
    static std::vector<char> sink(kSinkBytes);  // never written to with MSG_TRUNC; room in case it were
    while (got < expected) {
        const ssize_t n = recv(fd, sink.data(), sink.size(), MSG_TRUNC);
        if (n <= 0)
            break;
        got += n;
    }
    const double seconds = bench::Seconds(start);
    return got == expected && seconds > 0 ? static_cast<double>(got) / seconds : 0;
}

// This program run again as the client: "--fetch PORT 0|1" prints what Fetch gives.
double FetchInChild(int port, bool ranged)
{
    const std::string portText = std::to_string(port);
    std::string out;
    return bench::ProgramOutput({ "/proc/self/exe", kFetchFlag, portText.c_str(), ranged ? "1" : "0" }, out)
        ? atof(out.c_str())
        : 0;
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
    if (argc == 4 && strcmp(argv[1], kFetchFlag) == 0) {
        printf("%.17g\n", Fetch(atoi(argv[2]), strcmp(argv[3], "1") == 0));
        return 0;
    }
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
                speed[server] = FetchInChild(ports[server], ranged);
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
