// HTTP client against a scripted loopback server: statuses, redirects, chunked bodies, cancel, uploads, errors.
#include "XNetCore/XNetCore.h"

#include <curl/curl.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;

namespace {

// Makes real transfers over the loopback and checks three things: the return code, what is left on
// disk, and what the peer received. The suite initialises the library, then starts one Python
// server as a child process that reports its port through a pipe. Each test gets a folder of its
// own, with dest_ as the download target and the same name plus .tmp as the file that must be gone
// afterwards. Cancel flags are set by a second thread, which is joined before the flag leaves
// scope. The stall bound and the reply cap outlive a single call, so tests that set them put 0
// back.
std::string Payload(size_t n) {
  std::string s(n, '\0');
  // Gives 3, 10, 17 and so on, wrapping at i = 36, where 255 % 251 is 4. The pattern repeats after
  // 251 bytes, so a lost or shifted block shows up in a comparison. The server has to build its
  // bodies by the same formula.
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 7 + 3) % 251);
  return s;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p.string(), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteAll(const fs::path& p, const std::string& s) {
  std::ofstream out(p.string(), std::ios::binary);
  out << s;
}

// The scripted server, one per test program.
class FixtureServer {
 public:
  // Starts the script with its standard output tied to a pipe and waits for the port number on it.
  // A failure on the way leaves port_ at 0, which SetUp turns into a failed test.
  FixtureServer() {
    int fds[2];
    if (pipe(fds) != 0)
      return;
    std::string script = fs::path(__FILE__).parent_path().string() + "/http_fixture.py";
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      execlp("python3", "python3", script.c_str(), static_cast<char*>(nullptr));
      // Reached only when python3 could not be started. Without it the child would carry on as a
      // second copy of the test program; _exit also skips the exit handlers and stdio buffers
      // inherited from the parent.
      _exit(127);
    }
    // The parent must drop its copy of the write end. Otherwise a child that dies without printing
    // would never produce end of file, and the fscanf below would wait forever.
    close(fds[1]);
    FILE* out = fdopen(fds[0], "r");
    if (fscanf(out, "%d", &port_) != 1)
      port_ = 0;
    fclose(out);
  }
  ~FixtureServer() {
    // pid_ is -1 when no fork took place, and kill with -1 would signal every process the user may
    // signal. The waitpid after it reaps the child, so no zombie remains.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

class NetCoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    NetCore_Init();
    server_ = new FixtureServer();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so a server that did not start is
    // reported directly instead of as a row of connection errors.
    ASSERT_NE(server_->port(), 0);
    dir_ = fs::temp_directory_path() / fs::unique_path("nc-%%%%%%%%");
    fs::create_directories(dir_);
    dest_ = (dir_ / "out.bin").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Url(const std::string& p) { return server_->Url(p); }
  bool TmpExists() { return fs::exists(dest_ + ".tmp"); }

  static FixtureServer* server_;
  fs::path dir_;
  std::string dest_;
};
FixtureServer* NetCoreTest::server_ = nullptr;

struct Progress {
  int calls = 0;
  uint64_t total = 0;
  uint64_t done = 0;
  // Static, so it fits a plain function pointer; the object comes back through the user argument.
  // total and done keep the values of the latest call only.
  static void Fn(NetCore_State state, uint64_t total, uint64_t done, uint64_t, void* user) {
    Progress* p = static_cast<Progress*>(user);
    EXPECT_EQ(state, NetCore_State_Progress);
    ++p->calls;
    p->total = total;
    p->done = done;
  }
};

TEST_F(NetCoreTest, DownloadResultTable) {
  struct Row {
    const char* path;
    int result;
    size_t size;  // expected body size of the file, when it succeeds
  };
  const Row rows[] = {
      {"/ok/3", 0, 3},          {"/ok/100000", 0, 100000}, {"/range", 0, 100},        {"/redirect-ok", 0, 5000},
      {"/redirect-301", 0, 10}, {"/chunked", 0, 3000},     {"/redirect-404", 404, 0}, {"/missing", 404, 0},
  };
  for (const Row& r : rows) {
    // An existing file makes both outcomes visible: success must replace these bytes, and an HTTP
    // error must leave them as they were.
    WriteAll(dest_, "previous");
    Progress prog;
    int rc = NetCore_DownloadFile(Url(r.path), dest_, &Progress::Fn, &prog, nullptr, 0, nullptr);
    EXPECT_EQ(rc, r.result) << r.path;
    EXPECT_FALSE(TmpExists()) << r.path;
    if (r.result == 0) {
      EXPECT_EQ(ReadAll(dest_), Payload(r.size)) << r.path;
    } else {
      EXPECT_EQ(ReadAll(dest_), "previous") << r.path;  // an error page never becomes the file
    }
    EXPECT_EQ(prog.calls, 0) << r.path;  // quick transfers report nothing
  }
}

TEST_F(NetCoreTest, DownloadSendsRangeFirstThenHeadersInKeyOrder) {
  // Listed as type then data, but the map sorts by key, so data is expected first on the wire. The
  // argument 1 in the call below is what asks for the Range line; the server sends the received
  // head back as the body.
  std::map<std::string, std::string> headers{{"type", "12"}, {"data", "{\"a\":1}"}};
  ASSERT_EQ(NetCore_DownloadFile(Url("/head"), dest_, nullptr, nullptr, nullptr, 1, &headers), 0);
  std::string head = ReadAll(dest_);
  size_t range = head.find("Range: bytes=0-\n");
  size_t data = head.find("data: {\"a\":1}\n");
  size_t type = head.find("type: 12\n");
  ASSERT_NE(range, std::string::npos) << head;
  ASSERT_NE(data, std::string::npos) << head;
  ASSERT_NE(type, std::string::npos) << head;
  EXPECT_LT(range, data);
  EXPECT_LT(data, type);
}

TEST_F(NetCoreTest, HeaderValuesWithLineBreaksAreRefusedBeforeAnythingIsSent) {
  // Sent as it stands, the CR LF would end the data line and turn the rest into a header of its
  // own.
  std::map<std::string, std::string> bad{{"data", "x\r\nInjected: 1"}};
  std::string response = "kept";
  EXPECT_EQ(NetCore_HttpRequest(Url("/head"), "", response, &bad, 1, 5), CURLE_BAD_FUNCTION_ARGUMENT);
  EXPECT_EQ(response, "kept");
  EXPECT_EQ(NetCore_DownloadFile(Url("/head"), dest_, nullptr, nullptr, nullptr, 0, &bad), CURLE_BAD_FUNCTION_ARGUMENT);
  EXPECT_FALSE(fs::exists(dest_));
  EXPECT_FALSE(TmpExists());
  std::map<std::string, std::string> badKey{{"a\nb", "1"}};
  // The source file must exist, so that the refusal can only come from the line feed in the header
  // name and not from a missing file.
  WriteAll(dest_, "x");
  char* out = nullptr;
  EXPECT_EQ(NetCore_UploadFile(Url("/echo"), dest_, &out, nullptr, nullptr, nullptr, &badKey),
            CURLE_BAD_FUNCTION_ARGUMENT);
  EXPECT_EQ(out, nullptr);
}

TEST_F(NetCoreTest, SlowDownloadReportsAtMostOncePerSecondAndCancels) {
  int cancel = 0;
  Progress prog;
  std::thread stopper([&] {
    // 2.3 seconds leaves room for reports at about one and two seconds, so at least one call is
    // certain enough to expect. The upper limit of 3 allows for timing slack.
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    cancel = 1;
  });
  auto start = std::chrono::steady_clock::now();
  int rc = NetCore_DownloadFile(Url("/slow"), dest_, &Progress::Fn, &prog, &cancel, 0, nullptr);
  stopper.join();
  // A cancelled download reports a write error, whereas a cancelled upload reports
  // CURLE_ABORTED_BY_CALLBACK; callers have to know both codes.
  EXPECT_EQ(rc, CURLE_WRITE_ERROR);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_GE(prog.calls, 1);
  EXPECT_LE(prog.calls, 3);
  EXPECT_EQ(prog.total, 1000u);
  EXPECT_GT(prog.done, 0u);
  EXPECT_FALSE(TmpExists());  // the partial bytes are dropped
  EXPECT_FALSE(fs::exists(dest_));
}

TEST_F(NetCoreTest, BrokenDownloadsLeaveTheDestinationAndNoTemporaryFile) {
  const struct {
    const char* path;
    int result;
  } rows[] = {
      {"/loop", CURLE_TOO_MANY_REDIRECTS},           // redirects are bounded
      {"/broken", CURLE_PARTIAL_FILE},               // the peer drops the connection mid-body
      {"/range-short", CURLE_PARTIAL_FILE},          // ends before the size its range announced, without a length
      {"/range-endless", CURLE_FILESIZE_EXCEEDED},   // goes on past it
      {"/redirect-away", CURLE_TOO_MANY_REDIRECTS},  // to another port: not followed
  };
  for (const auto& r : rows) {
    WriteAll(dest_, "previous");
    EXPECT_EQ(NetCore_DownloadFile(Url(r.path), dest_, nullptr, nullptr, nullptr, 0, nullptr), r.result) << r.path;
    EXPECT_EQ(ReadAll(dest_), "previous") << r.path;
    EXPECT_FALSE(TmpExists()) << r.path;
  }
  std::string response;
  EXPECT_EQ(NetCore_HttpRequest(Url("/loop"), "", response, nullptr, 1, 5), CURLE_TOO_MANY_REDIRECTS);
  EXPECT_EQ(NetCore_HttpRequest(Url("/redirect-away"), "", response, nullptr, 1, 5), CURLE_TOO_MANY_REDIRECTS);
  // Neither failed request may have added text, since the same string was passed to both.
  EXPECT_EQ(response, "");
}

TEST_F(NetCoreTest, CancelWorksWhileNoDataFlows) {
  int cancel = 0;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cancel = 1;
  });
  auto start = std::chrono::steady_clock::now();
  // No body bytes arrive here, so the flag has to be noticed by something other than the handling
  // of received data. Setting it at 500 ms must end the call well inside 5 seconds.
  int rc = NetCore_DownloadFile(Url("/silent"), dest_, nullptr, nullptr, &cancel, 0, nullptr);
  stopper.join();
  EXPECT_EQ(rc, CURLE_WRITE_ERROR);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(TmpExists());
}

TEST_F(NetCoreTest, ATransferFromASilentPeerEndsAtTheStallBound) {
  NetCore_SetStallSeconds(1);
  const int rc = NetCore_DownloadFile(Url("/silent"), dest_, nullptr, nullptr, nullptr, 0, nullptr);
  // Put back before the checks, so that later tests do not run under a bound of one second.
  NetCore_SetStallSeconds(0);
  EXPECT_EQ(rc, CURLE_OPERATION_TIMEDOUT);
  EXPECT_FALSE(TmpExists());
  EXPECT_FALSE(fs::exists(dest_));
}

TEST_F(NetCoreTest, FileThatTakesNoMoreBytesEndsTheTransfer) {
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Only the soft limit is lowered, which lets the process raise it again without privileges. The
  // body of 200000 bytes then hits the limit after 10000.
  small.rlim_cur = 10000;
  // Going past the limit raises SIGXFSZ, which by default ends the process. Ignored, it becomes an
  // ordinary failed write. The signal is therefore ignored before the limit drops and restored
  // after the limit is back.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  int rc = NetCore_DownloadFile(Url("/ok/200000"), dest_, nullptr, nullptr, nullptr, 0, nullptr);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(rc, CURLE_WRITE_ERROR);
  EXPECT_FALSE(fs::exists(dest_));
}

TEST_F(NetCoreTest, DownloadIntoAMissingFolderGives1002) {
  EXPECT_EQ(NetCore_DownloadFile(Url("/ok/3"), (dir_ / "no" / "x").string(), nullptr, nullptr, nullptr, 0, nullptr),
            NetCore_FileError);
}

TEST_F(NetCoreTest, ErrorCodesOfTheTransport) {
  std::string response;
  int refusedPort = 1;  // nothing listens on port 1 of the loopback
  EXPECT_EQ(NetCore_HttpRequest("http://127.0.0.1:" + std::to_string(refusedPort) + "/", "", response, nullptr, 1, 5),
            CURLE_COULDNT_CONNECT);
  EXPECT_EQ(NetCore_DownloadFile("http://127.0.0.1:1/x", dest_, nullptr, nullptr, nullptr, 0, nullptr),
            CURLE_COULDNT_CONNECT);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(NetCore_HttpRequest(Url("/silent"), "", response, nullptr, 1, 1), CURLE_OPERATION_TIMEDOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(NetCoreTest, ADripFeedingPeerEndsAtTheWholeExchangeDeadline) {
  std::string response;
  auto start = std::chrono::steady_clock::now();
  // The peer keeps sending a little, so a check for silence would not end this call. The last
  // argument, 1 second, has to cover the whole exchange.
  EXPECT_EQ(NetCore_HttpRequest(Url("/drip"), "", response, nullptr, 1, 1), CURLE_OPERATION_TIMEDOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(NetCoreTest, AnswersPastTheReplyCapFail) {
  NetCore_SetReplyCapBytes(1024 * 1024);
  std::string response;
  const int request = NetCore_HttpRequest(Url("/endless"), "", response, nullptr, 1, 10);
  // Taken before the later calls reuse the string. A capped reply may leave partial text behind,
  // so the check is for at most 1 MiB and not for empty.
  const size_t held = response.size();
  fs::path src = dir_ / "up.bin";
  WriteAll(src, "abc");
  char* out = nullptr;
  const int upload = NetCore_UploadFile(Url("/endless"), src.string(), &out, nullptr, nullptr, nullptr, nullptr);
  NetCore_SetReplyCapBytes(0);
  EXPECT_EQ(request, CURLE_FILESIZE_EXCEEDED);
  EXPECT_LE(held, 1024u * 1024u);
  EXPECT_EQ(upload, CURLE_FILESIZE_EXCEEDED);
  // Unlike the text request, a capped upload hands over no partial reply, so there is nothing to
  // free.
  EXPECT_EQ(out, nullptr);
  response.clear();
  EXPECT_EQ(NetCore_HttpRequest(Url("/endless"), "", response, nullptr, 1, 10), 0);  // the default cap holds it
  EXPECT_EQ(response.size(), 4u * 1024u * 1024u);
}

TEST_F(NetCoreTest, TextRequestIsAPostAndAppendsTheAnswer) {
  std::string response = "before:";
  // An empty body still goes out as a POST with Content-Length: 0, and -1 is accepted as the time
  // limit.
  ASSERT_EQ(NetCore_HttpRequest(Url("/head"), "", response, nullptr, 1, -1), 0);
  // rfind with position 0 can match only at the start, so this is a prefix test: the answer must
  // follow the text already in the string.
  EXPECT_EQ(response.rfind("before:POST /head HTTP/1.1\n", 0), 0u) << response;
  EXPECT_NE(response.find("Content-Length: 0\n"), std::string::npos) << response;

  std::string echoed;
  std::map<std::string, std::string> headers{{"type", "1"}};
  ASSERT_EQ(NetCore_HttpRequest(Url("/head"), "type=1&data=%7B%7D", echoed, &headers, 1, 5), 0);
  EXPECT_NE(echoed.find("type: 1\n"), std::string::npos);
  EXPECT_NE(echoed.find("body=type=1&data=%7B%7D"), std::string::npos);
}

TEST_F(NetCoreTest, UploadEchoAndItsEdges) {
  // Letters only, because the echo is compared through a C string, which a zero byte would cut
  // short.
  std::string content(300000, 'a');
  for (size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<char>('a' + i % 26);
  fs::path src = dir_ / "up.bin";
  WriteAll(src, content);
  Progress prog;
  char* out = nullptr;
  ASSERT_EQ(NetCore_UploadFile(Url("/echo"), src.string(), &out, &Progress::Fn, &prog, nullptr, nullptr), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(out), content);
  NetCore_Free(out);

  EXPECT_EQ(NetCore_UploadFile(Url("/echo"), src.string(), nullptr, nullptr, nullptr, nullptr, nullptr), 0);

  // A marker address that is never dereferenced. It shows that a source file that cannot be opened
  // leaves the caller's pointer unwritten, not set to null.
  char* untouched = reinterpret_cast<char*>(0x1);
  EXPECT_EQ(
      NetCore_UploadFile(Url("/echo"), (dir_ / "missing").string(), &untouched, nullptr, nullptr, nullptr, nullptr),
      NetCore_FileError);
  EXPECT_EQ(untouched, reinterpret_cast<char*>(0x1));
  NetCore_Free(nullptr);
}

TEST_F(NetCoreTest, UploadAnsweredWithAnErrorStatusGivesTheStatusAndTheBody) {
  fs::path src = dir_ / "up.bin";
  WriteAll(src, "abc");
  char* out = nullptr;
  // The result is the HTTP status, yet a buffer is handed over as well. A caller must free it on
  // this non-zero result too.
  ASSERT_EQ(NetCore_UploadFile(Url("/refuse"), src.string(), &out, nullptr, nullptr, nullptr, nullptr), 500);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(out), "refused");
  NetCore_Free(out);
}

TEST_F(NetCoreTest, UploadEchoesBinaryBytesExactly) {
  fs::path src = dir_ / "bin.bin";
  // The explicit 5 counts a, b, two control bytes and z. The same five follow "body=" in the last
  // check, which makes its length 10.
  WriteAll(src, std::string("ab\x01\x02z", 5));
  std::map<std::string, std::string> headers{{"data", "x"}};
  char* out = nullptr;
  ASSERT_EQ(NetCore_UploadFile(Url("/head"), src.string(), &out, nullptr, nullptr, nullptr, &headers), 0);
  std::string text(out);
  NetCore_Free(out);
  EXPECT_NE(text.find("POST /head"), std::string::npos);
  EXPECT_NE(text.find("Content-Length: 5\n"), std::string::npos);
  EXPECT_NE(text.find("data: x\n"), std::string::npos);
  EXPECT_NE(text.find(std::string("body=ab\x01\x02z", 10)), std::string::npos);
}

TEST_F(NetCoreTest, UploadCancelGives42AndNoBuffer) {
  fs::path src = dir_ / "big.bin";
  // 20 MiB sent to a slow reader keeps the upload busy when the flag is set after half a second.
  WriteAll(src, Payload(20 * 1024 * 1024));
  int cancel = 0;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cancel = 1;
  });
  char* out = nullptr;
  auto start = std::chrono::steady_clock::now();
  int rc = NetCore_UploadFile(Url("/slow-sink"), src.string(), &out, nullptr, nullptr, &cancel, nullptr);
  stopper.join();
  EXPECT_EQ(rc, CURLE_ABORTED_BY_CALLBACK);
  EXPECT_EQ(out, nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
