// Device object: media streaming on the device's own HTTP server. Phone files go out from the requested start, a
// video's window or a plain file's rest in pieces, a HEIC picture as JPEG.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <vector>

#include "Kelvoro/IOSDevice/HeicJpeg.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/MediaUrl.h"
#include "Kelvoro/IOSFileSystem/IOSFile.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "WriteLog.h"
#include "filesystem/scoped_tmp.h"

using zu::media::MediaKind;

namespace {

constexpr uint64_t kVideoWindow = 0xA00000;  // most body bytes of one video reply
constexpr uint64_t kVideoPiece = 0x100000;   // a video window goes out as it is read, in pieces of this size
constexpr uint64_t kPlainPiece = 0x3200000;  // a plain file goes out in pieces of this size
constexpr size_t kJfifAt = 6;                // a ".heic" file whose bytes 6 to 9 are "JFIF" is a JPEG already
const char kJfifMark[] = "JFIF";
const char kVideoType[] = "video/mp4;charset=UTF-8";

// A reply without a body: the status, and the header when one is given.
void Refuse(mg_connection* connection, int status, const char* name = nullptr, const std::string& value = "") {
  mg_send_status(connection, status);
  if (name)
    mg_send_header(connection, name, value.c_str());
}

void SendHeaders(mg_connection* connection, uint64_t start, uint64_t size, bool video) {
  char length[32];
  char range[80];
  snprintf(length, sizeof length, "%" PRIu64, size - start);
  snprintf(range, sizeof range, "bytes %" PRIu64 "-%" PRIu64 "/%" PRIu64, start, size - 1, size);
  mg_send_status(connection, 206);
  mg_send_header(connection, "Access-Control-Allow-Methods", "POST,GET,OPTIONS");
  mg_send_header(connection, "Access-Control-Allow-Origin", "*");
  mg_send_header(connection, "Cache-Control", "max-age=2592000");
  mg_send_header(connection, "Content-Length", length);
  mg_send_header(connection, "Content-Range", range);
  if (video)
    mg_send_header(connection, "Content-Type", kVideoType);
  mg_send_header(connection, "Accept-Ranges", "bytes");
}

// One body piece, with its trace lines in the log; false when the peer is gone.
bool SendTraced(HttpServerInfo* request, const unsigned char* data, size_t count) {
  CWriteLog::Get()->WriteIOSLog("pInfo->SendData:------------------------begin");
  const bool sent = request->SendData(data, static_cast<int>(count));
  CWriteLog::Get()->WriteIOSLog(("pInfo->SendData:------------------------" + std::to_string(count)).c_str());
  return sent;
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

// True when the local file's bytes 6 to 9 say JFIF.
bool IsJfif(const std::string& path) {
  char head[10] = {};
  std::ifstream in(path, std::ios::binary);
  return in.read(head, sizeof head) && std::memcmp(head + kJfifAt, kJfifMark, 4) == 0;
}

// The phone file from start in pieces, each sent once read: a video's window, or a plain file's whole rest. 500 when
// it cannot be opened at start or no buffer can be had; a read that fails ends the body with what was read.
void StreamPhoneFile(HttpServerInfo* request, afc_connection* afc, const std::string& path, uint64_t start,
                     uint64_t size, bool video) {
  CIOSFile file(afc);
  if (file.CreateFile("", path, Tavro_OpenMode_Read) != 0 ||
      file.Seek(static_cast<long long>(start), Tavro_SeekMode_Begin) != 0) {
    Refuse(request->m_pConnection, 500);
    return;
  }
  const uint64_t total = video ? std::min(size - start, kVideoWindow) : size - start;
  const uint64_t piece = std::min(total, video ? kVideoPiece : kPlainPiece);
  std::vector<unsigned char> buffer;
  try {
    buffer.resize(static_cast<size_t>(piece));
  } catch (const std::bad_alloc&) {
    Refuse(request->m_pConnection, 500);
    return;
  }
  SendHeaders(request->m_pConnection, start, size, video);
  for (uint64_t left = total; left > 0;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, piece));
    const size_t got = ReadFull(file, buffer.data(), want);
    if (got > 0 && !SendTraced(request, buffer.data(), got))
      return;
    if (got < want)
      return;
    left -= got;
  }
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
  const uint64_t start = static_cast<uint64_t>(std::max<int64_t>(request->m_nRangeStart, 0));
  const MediaKind kind = zu::media::MediaKindOfPath(path);
  uint64_t size = info.Size;
  CHeicJpeg jpeg;
  if (kind == MediaKind::Heic) {
    zu::filesystem::scoped_tmp_file local;
    boost::shared_ptr<CopyFileParam> copy(new CopyFileParam);
    copy->m_strSrcPath = path;
    copy->m_strDstName = local.path();
    if (local.path().empty() || files.CopyFileToComputer(copy) != 0) {
      Refuse(connection, 500);
      return;
    }
    if (!IsJfif(local.path())) {
      if (!jpeg.Convert(local.path())) {
        Refuse(connection, 500);
        return;
      }
      size = jpeg.Size();
    }
  }
  if (start >= size) {
    Refuse(connection, 416, "Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  if (jpeg.Data()) {
    SendHeaders(connection, start, size, false);
    SendTraced(request, jpeg.Data() + start, static_cast<size_t>(size - start));
    return;
  }
  StreamPhoneFile(request, afc->Get(), path, start, size, kind == MediaKind::Video);
}
