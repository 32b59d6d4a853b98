// Media streaming pieces: URLs that survive the media server's decoding, requests refused before any phone access
// (NUL bytes decoded into the path among them), file kinds, and the JPEG of odd-sized I420 pictures.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "Kelvoro/IOSDevice/HeicJpeg.h"
#include "Kelvoro/IOSDevice/MediaUrl.h"
#include "mongoose/TavroHttpServer.h"

namespace {

using zu::media::MediaKind;

// Answers 200 with the phone path a request names, 404 when it names none.
class PathEcho : public HttpServerListen {
 public:
  explicit PathEcho(std::string token) : m_token(std::move(token)) {}
  // The body is the decoded path byte for byte, so a test sees what the phone would have been
  // asked for. The return keeps a refused request from getting a second status.
  void NotifyHttpMsg(HttpServerInfo* info) override {
    std::string path;
    if (!zu::media::MediaRequestPath(info->m_strUri, m_token, path)) {
      mg_send_status(info->m_pConnection, 404);
      return;
    }
    mg_send_status(info->m_pConnection, 200);
    info->SendData(path.data(), static_cast<int>(path.size()));
  }

 private:
  std::string m_token;
};

struct Answer {
  // Stays 0 when the connection or the send fails, which equals no status a test expects.
  int status = 0;
  std::string body;
};

// One GET of the request target on the loopback port, read to the end; the chunked body joined.
Answer Get(int port, const std::string& target) {
  Answer answer;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    // Connection: close makes the server end the connection, and the receive loop below takes that
    // as the end of the reply.
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
      std::string reply;
      char buf[4096];
      for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
        reply.append(buf, static_cast<size_t>(n));
      // The digits follow the nine characters of "HTTP/1.1 "; more than 12 bytes means that all
      // three are there.
      answer.status = reply.size() > 12 ? std::atoi(reply.c_str() + 9) : 0;
      size_t at = reply.find("\r\n\r\n");
      if (reply.find("Transfer-Encoding: chunked") != std::string::npos && at != std::string::npos) {
        // Steps over the blank line, then reads hex length, line end, data, line end. For a chunk
        // of DCIM the length 4 is at offset 0, the data at 3 and the next length at 3 + 4 + 2 = 9;
        // a length of 0 there ends the loop.
        for (at += 4;;) {
          const size_t size = std::strtoul(reply.c_str() + at, nullptr, 16);
          at = reply.find("\r\n", at) + 2;
          if (size == 0 || at + size > reply.size())
            break;
          answer.body += reply.substr(at, size);
          at += size + 2;
        }
      }
    }
  }
  close(fd);
  return answer;
}

// The request target of a URL: what follows "http://127.0.0.1:PORT".
std::string Target(const std::string& url) { return url.substr(url.find('/', std::string("http://").size())); }

class MediaUrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Leaves the loop with port at the number that worked, as the tests build their URLs from it.
    // A port that cannot be used only moves on to the next of the 100.
    for (port = 23100; port < 23200; ++port) {
      server.Init(port, kHttpModeMedia);
      server.AddObserver("", &echo);
      if (server.StartListen())
        return;
    }
    FAIL() << "no free port";
  }

  std::string token = zu::media::NewMediaToken();
  // Built from token, so it must come after it, and before server, which is given its address:
  // members are destroyed in reverse order, so the server goes first.
  PathEcho echo{token};
  CTavroHttpServer server;
  int port = 0;
};

TEST_F(MediaUrlTest, PhonePathsComeBackAsGiven) {
  // Several of these hold what a URL would otherwise change: # and ? end the path, %41 would
  // decode to A, and non-ASCII bytes need escapes. The path with many dots shows that only a
  // segment of exactly two dots is refused.
  const char* paths[] = {"DCIM/100APPLE/IMG_0001.MOV",
                         "/DCIM/100APPLE/IMG 0002.mp4",
                         "Downloads/a#b?c%d%41.mov",
                         "Music/\xc3\xa9t\xc3\xa9/\xe6\x97\xa5.m4a",
                         "x/a+b&c=d;e,f'g\"h\t.jpg",
                         "name...with..dots/...",
                         "trailing/"};
  for (const char* path : paths) {
    const std::string url = zu::media::MediaPlayUrl(port, token, path);
    EXPECT_EQ(url.rfind("http://127.0.0.1:" + std::to_string(port) + "/" + token + "/", 0), 0u) << url;
    const std::string encoded = url.substr(url.find(token) + token.size());
    // Only letters, digits, slash, dot and percent may be left. The set has no underscore, so even
    // IMG_0001 must arrive with an escape.
    EXPECT_EQ(encoded.find_first_not_of("0123456789ABCDEFabcdefghijklmnopqrstuvwxyzGHIJKLMNOPQRSTUVWXYZ/.%"),
              std::string::npos)
        << url;
    const Answer answer = Get(port, Target(url));
    EXPECT_EQ(answer.status, 200) << path;
    EXPECT_EQ(answer.body, path);
  }
}

TEST_F(MediaUrlTest, RequestsWithoutTheTokenOrWithDotDotAreRefused) {
  std::string other = token;
  other[0] = other[0] == 'a' ? 'b' : 'a';
  // The %2E%2E row needs the dot-dot check to run on the decoded path. The %00 rows matter because
  // C functions end a name at the NUL and would open IMG_0001.JPG instead.
  const struct {
    const char* name;
    std::string target;
  } cases[] = {
      {"no token", "/DCIM/IMG_0001.MOV"},
      {"another token", "/" + other + "/DCIM/IMG_0001.MOV"},
      {"token without separator", "/" + token},
      {"token as a prefix", "/" + token + "x/DCIM/IMG_0001.MOV"},
      {"token cut short", "/" + token.substr(0, 31) + "/DCIM/IMG_0001.MOV"},
      {"dot-dot segment", "/" + token + "/DCIM/../Library/x.db"},
      {"encoded dot-dot", "/" + token + "/DCIM/%2E%2E/Library/x.db"},
      {"leading dot-dot", "/" + token + "/../x"},
      {"trailing dot-dot", "/" + token + "/DCIM/.."},
      {"token then dot-dot only", "/" + token + "/.."},
      {"NUL in the path", "/" + token + "/DCIM/IMG_0001.JPG%00.txt"},
      {"NUL at the end", "/" + token + "/DCIM/IMG_0001.JPG%00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Get(port, c.target).status, 404) << c.name;
}

TEST(MediaUrl, EmptyTokenRefusesEverythingAndTokensAreFresh) {
  std::string path;
  // The first path part is empty here and would equal an empty token, so the empty token itself
  // has to be a reason to refuse.
  EXPECT_FALSE(zu::media::MediaRequestPath("//DCIM/x.mov", "", path));
  EXPECT_FALSE(zu::media::MediaRequestPath("/x.mov", "", path));
  const std::string a = zu::media::NewMediaToken();
  const std::string b = zu::media::NewMediaToken();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

TEST(MediaUrl, KindByExtensionWordsAnywhereInAnyCase) {
  // HEIC goes before video, so IMG_1.heic.mov is Heic. Folder names count as well (a.mov.d), but
  // the dot is needed, so heic/mp4 is Plain.
  const struct {
    const char* path;
    MediaKind kind;
  } cases[] = {
      {"DCIM/IMG_1.HEIC", MediaKind::Heic}, {"DCIM/IMG_1.heic.mov", MediaKind::Heic},
      {"DCIM/IMG_1.MOV", MediaKind::Video}, {"a/b.Mp4", MediaKind::Video},
      {"a.mov.d/x.jpg", MediaKind::Video},  {"DCIM/IMG_1.m4v", MediaKind::Plain},
      {"DCIM/IMG_1.JPG", MediaKind::Plain}, {"heic/mp4", MediaKind::Plain},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zu::media::MediaKindOfPath(c.path), c.kind) << c.path;
}

// A picture whose four quarters differ in luma and in each chroma plane, in the standard I420 layout.
std::vector<unsigned char> Quarters(int width, int height) {
  // Rounded up so that an odd last column or row has its chroma: 33 x 17 gives 17 x 9, in all 561
  // + 2 * 153 = 867 bytes.
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  std::vector<unsigned char> yuv(static_cast<size_t>(width * height + 2 * cw * ch));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      yuv[y * width + x] = static_cast<unsigned char>(x < width / 2 ? (y < height / 2 ? 40 : 100) : 200);
  unsigned char* u = yuv.data() + width * height;
  unsigned char* v = u + cw * ch;
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) {
      // U changes only from top to bottom and V only from left to right, so exchanged planes show
      // in the larger pictures.
      u[y * cw + x] = static_cast<unsigned char>(y < ch / 2 ? 60 : 180);
      v[y * cw + x] = static_cast<unsigned char>(x < cw / 2 ? 90 : 170);
    }
  return yuv;
}

TEST(HeicJpeg, OddAndEvenSizesCompressToTheSamePicture) {
  for (auto size : {std::make_pair(33, 17), std::make_pair(64, 48), std::make_pair(1, 1), std::make_pair(2, 3)}) {
    const int width = size.first, height = size.second;
    const std::vector<unsigned char> source = Quarters(width, height);
    CHeicJpeg jpeg;
    ASSERT_TRUE(jpeg.Compress(source.data(), width, height)) << width << "x" << height;
    ASSERT_NE(jpeg.Data(), nullptr);
    tjhandle decoder = tjInitDecompress();
    int w = 0, h = 0, subsampling = -1, colours = -1;
    ASSERT_EQ(tjDecompressHeader3(decoder, jpeg.Data(), jpeg.Size(), &w, &h, &subsampling, &colours), 0);
    EXPECT_EQ(std::make_pair(w, h), size);
    EXPECT_EQ(subsampling, TJSAMP_420);
    // Each plane back with TurboJPEG's padded sizes; the picture's part of each compared with its source, so that
    // no plane is shifted or swapped.
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const unsigned char* planes[3] = {source.data(), source.data() + width * height,
                                      source.data() + width * height + cw * ch};
    const int widths[3] = {width, cw, cw}, heights[3] = {height, ch, ch};
    std::vector<unsigned char> back[3];
    unsigned char* into[3];
    int strides[3];
    for (int p = 0; p < 3; ++p) {
      // TurboJPEG pads the luma plane to whole 2 x 2 blocks: a width of 33 gives a stride of 34,
      // while the source rows stay 33 apart. That is why the comparison indexes the two sides
      // differently.
      strides[p] = tjPlaneWidth(p, w, TJSAMP_420);
      back[p].resize(static_cast<size_t>(strides[p] * tjPlaneHeight(p, h, TJSAMP_420)));
      into[p] = back[p].data();
    }
    ASSERT_EQ(tjDecompressToYUVPlanes(decoder, jpeg.Data(), jpeg.Size(), into, w, strides, h, 0), 0);
    tjDestroy(decoder);
    // JPEG is lossy, so a small difference is allowed. The limit of 12 stays well below the steps
    // between the quarters, the smallest being 60 in luma (40 to 100), so a shifted plane exceeds
    // it.
    double worst = 0;
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < heights[p]; ++y)
        for (int x = 0; x < widths[p]; ++x)
          worst = std::max(worst,
                           std::fabs(static_cast<double>(back[p][y * strides[p] + x]) - planes[p][y * widths[p] + x]));
    EXPECT_LT(worst, 12) << width << "x" << height;
  }
}

TEST(HeicJpeg, NoPictureGivesNoJpeg) {
  CHeicJpeg jpeg;
  EXPECT_FALSE(jpeg.Compress(nullptr, 4, 4));
  const std::vector<unsigned char> picture = Quarters(4, 4);
  EXPECT_FALSE(jpeg.Compress(picture.data(), 0, 4));
  char name[] = "/tmp/heic_jpeg_test_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  // Two literals, because a hex escape takes every hex digit that follows and would swallow the f
  // of ftyp. The count, 4 + 22, is written out because the data starts with NUL bytes.
  ASSERT_EQ(write(fd,
                  "\0\0\0\x18"
                  "ftypheic not a picture",
                  26),
            26);
  close(fd);
  // This file opens and starts like a HEIC file but holds no picture; the path after it does not
  // open at all.
  EXPECT_FALSE(jpeg.Convert(name));
  EXPECT_FALSE(jpeg.Convert("/nonexistent/x.heic"));
  unlink(name);
  EXPECT_EQ(jpeg.Data(), nullptr);
  EXPECT_EQ(jpeg.Size(), 0u);
  // A picture after a failure, and a failure after a picture, leave the state of the last call.
  ASSERT_TRUE(jpeg.Compress(picture.data(), 4, 4));
  EXPECT_GT(jpeg.Size(), 0u);
  EXPECT_FALSE(jpeg.Compress(nullptr, 4, 4));
  EXPECT_EQ(jpeg.Data(), nullptr);
}

}  // namespace
