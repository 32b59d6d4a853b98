// Device object: media streaming on the device's own HTTP server. A phone file goes out in the asked range as the
// peer takes it; a HEIC picture is converted to JPEG on the server's worker thread and then sent the same way.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "Kelvoro/IOSDevice/HeicJpeg.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/MediaUrl.h"
#include "Kelvoro/IOSFileSystem/IOSFile.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "WriteLog.h"
#include "filesystem/scoped_tmp.h"

using zu::media::MediaKind;

namespace {

constexpr size_t kJfifAt = 6;                    // a ".heic" file whose bytes 6 to 9 are "JFIF" is a JPEG already
constexpr uint64_t kMaxHeicBytes = 64ULL << 20;  // a larger HEIC picture is refused before it is copied
const char kJfifMark[] = "JFIF";
const char kVideoType[] = "video/mp4;charset=UTF-8";

// A reply without a body: the status, and the header when one is given.
void Refuse(mg_connection* connection, int status, const char* name = nullptr, const std::string& value = "") {
  mg_send_status(connection, status);
  if (name)
    mg_send_header(connection, name, value.c_str());
}

// Status 206 and the headers of the bytes [start, end) of a body of size bytes.
void SendHeaders(mg_connection* connection, int64_t start, int64_t end, int64_t size, bool video) {
  const std::string length = std::to_string(end - start);
  const std::string range =
      "bytes " + std::to_string(start) + "-" + std::to_string(end - 1) + "/" + std::to_string(size);
  mg_send_status(connection, 206);
  mg_send_header(connection, "Access-Control-Allow-Methods", "POST,GET,OPTIONS");
  mg_send_header(connection, "Access-Control-Allow-Origin", "*");
  mg_send_header(connection, "Cache-Control", "max-age=2592000");
  mg_send_header(connection, "Content-Length", length.c_str());
  mg_send_header(connection, "Content-Range", range.c_str());
  if (video)
    mg_send_header(connection, "Content-Type", kVideoType);
  mg_send_header(connection, "Accept-Ranges", "bytes");
}

// The trace lines around each body piece, in the library's log.
void TraceBegin() { CWriteLog::Get()->WriteIOSLog("pInfo->SendData:------------------------begin"); }
void TraceSent(size_t count) {
  CWriteLog::Get()->WriteIOSLog(("pInfo->SendData:------------------------" + std::to_string(count)).c_str());
}

// Reads into the buffer until it is full or the file ends or fails; the count read.
size_t ReadFull(CIOSFile& file, unsigned char* buffer, size_t wanted) {
  size_t have = 0;
  while (have < wanted) {
    const int got = file.ReadFile(buffer + have, static_cast<int>(wanted - have));
    if (got <= 0)
      break;
    have += static_cast<size_t>(got);
  }
  return have;
}

// A phone file from a start, read piece by piece as the server asks; holds the media channel while it lives.
class CPhoneFileBody : public mg_body_source {
 public:
  explicit CPhoneFileBody(CIOSAfcChannelPtr afc) : m_afc(std::move(afc)), m_file(m_afc->Get()) {}
  // False when the phone does not open the file or move to start.
  bool Open(const std::string& path, int64_t start) {
    return m_file.CreateFile("", path, Tavro_OpenMode_Read) == 0 && m_file.Seek(start, Tavro_SeekMode_Begin) == 0;
  }
  int64_t Read(char* into, size_t size) override {
    TraceBegin();
    const size_t got = ReadFull(m_file, reinterpret_cast<unsigned char*>(into), size);
    TraceSent(got);
    return static_cast<int64_t>(got);
  }

 private:
  CIOSAfcChannelPtr m_afc;
  CIOSFile m_file;
};

// A converted picture's JPEG from a start.
class CJpegBody : public mg_body_source {
 public:
  CJpegBody(std::shared_ptr<const CHeicJpeg> jpeg, size_t at) : m_jpeg(std::move(jpeg)), m_at(at) {}
  int64_t Read(char* into, size_t size) override {
    TraceBegin();
    const size_t count = std::min(size, m_jpeg->Size() - std::min<size_t>(m_at, m_jpeg->Size()));
    std::memcpy(into, m_jpeg->Data() + m_at, count);
    m_at += count;
    TraceSent(count);
    return static_cast<int64_t>(count);
  }

 private:
  std::shared_ptr<const CHeicJpeg> m_jpeg;
  size_t m_at;
};

// True when bytes 6 to 9 of the phone file say JFIF.
bool PhoneFileIsJfif(afc_connection* afc, const std::string& path) {
  CIOSFile file(afc);
  unsigned char head[kJfifAt + 4] = {};
  return file.CreateFile("", path, Tavro_OpenMode_Read) == 0 && ReadFull(file, head, sizeof head) == sizeof head &&
         std::memcmp(head + kJfifAt, kJfifMark, 4) == 0;
}

// The asked range of a body of size bytes, sent from the source the maker gives for its start: 416 when the range
// lies outside, 500 when there is no source.
template <typename MakeBody>
void ServeRange(mg_connection* connection, const HttpByteRange& range, int64_t size, bool video, MakeBody makeBody) {
  int64_t start = 0;
  int64_t end = 0;
  if (!range.Span(size, start, end)) {
    Refuse(connection, 416, "Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  std::unique_ptr<mg_body_source> body = makeBody(start);
  if (!body) {
    Refuse(connection, 500);
    return;
  }
  SendHeaders(connection, start, end, size, video);
  mg_send_body(connection, std::move(body), end - start);
}

// The phone's HEIC picture as JPEG, through a temporary copy on the computer; no JPEG when either step fails. Runs
// on the server's worker thread.
void ConvertPhoneHeic(const CIOSAfcChannelPtr& afc, const std::string& path, CHeicJpeg& jpeg) {
  zu::filesystem::scoped_tmp_file local;
  CIOSFileSystem files(afc);
  boost::shared_ptr<CopyFileParam> copy(new CopyFileParam);
  copy->m_strSrcPath = path;
  copy->m_strDstName = local.path();
  if (!local.path().empty() && files.CopyFileToComputer(copy) == 0)
    jpeg.Convert(local.path());
}

}  // namespace

std::string CIOSDevice::InterNewMediaToken() { return zu::media::NewMediaToken(); }

int CIOSDevice::GetMediaPlayUrl(std::string& url, const std::string& mediaPath) {
  url = zu::media::MediaPlayUrl(m_nHttpPort, m_strMediaToken, mediaPath);
  return 0;
}

void CIOSDevice::NotifyHttpMsg(HttpServerInfo* request) {
  mg_connection* connection = request->m_pConnection;
  std::string path;
  if (!zu::media::MediaRequestPath(request->m_strUri, m_strMediaToken, path)) {
    Refuse(connection, 404);
    return;
  }
  CIOSAfcChannelPtr afc = MediaAfc();
  CIOSFileSystem files(afc);
  Tavro_FileInfo info;
  if (!afc || !files.GetFileInfo(path, info) || info.FileType != Tavro_FileType_File) {
    Refuse(connection, 404);
    return;
  }
  const HttpByteRange range = request->m_range;
  const MediaKind kind = zu::media::MediaKindOfPath(path);
  if (kind != MediaKind::Heic || PhoneFileIsJfif(afc->Get(), path)) {
    ServeRange(connection, range, static_cast<int64_t>(info.Size), kind == MediaKind::Video,
               [&](int64_t start) -> std::unique_ptr<mg_body_source> {
                 auto body = std::make_unique<CPhoneFileBody>(afc);
                 return body->Open(path, start) ? std::move(body) : nullptr;
               });
    return;
  }
  if (info.Size > kMaxHeicBytes) {
    Refuse(connection, 500);
    return;
  }
  auto jpeg = std::make_shared<CHeicJpeg>();
  const bool deferred = mg_defer_reply(
      connection, [afc, path, jpeg] { ConvertPhoneHeic(afc, path, *jpeg); },
      [jpeg, range](mg_connection* done) {
        if (!jpeg->Data()) {
          Refuse(done, 500);
          return;
        }
        ServeRange(done, range, static_cast<int64_t>(jpeg->Size()), false,
                   [&](int64_t start) { return std::make_unique<CJpegBody>(jpeg, static_cast<size_t>(start)); });
      });
  if (!deferred)
    Refuse(connection, 500);
}
