// HTTP client transfers: options, header list, body callbacks, cancel and progress.
#include "XNetCore/XNetCore.h"

#include <curl/curl.h>

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <memory>

#include <boost/filesystem.hpp>

#include "MyIOFile.h"

namespace {

// A transfer below kStallBytesPerSecond for the stall bound has stalled and ends with a time-out.
constexpr long kStallBytesPerSecond = 1;
// Both bounds are atomic because the setters may run while other threads start transfers. A
// transfer reads them as it is set up, so a later change leaves it alone.
std::atomic<long> g_stallSeconds{NetCore_DefaultStallSeconds};
std::atomic<size_t> g_replyCapBytes{NetCore_DefaultReplyCapBytes};
// Receive buffer of downloads: large chunks mean few callbacks and few write calls.
constexpr long kDownloadBufferSize = 256 * 1024;
// Least time between two progress reports.
constexpr std::chrono::milliseconds kReportInterval(1000);
// Redirects followed before a request ends with CURLE_TOO_MANY_REDIRECTS.
constexpr long kMaxRedirects = 10;

using Clock = std::chrono::steady_clock;

// A reply body gathered in memory up to the cap.
struct ReplySink {
  // Borrowed from the caller, and must outlive the transfer.
  std::string* body = nullptr;
  size_t cap = g_replyCapBytes.load();
  bool over = false;
};

// State that libcurl hands back to the callbacks of one file transfer. It lives on the stack of
// the download or upload and must stay there until curl_easy_perform returns.
struct TransferParam {
  CMyIOFile* file = nullptr;
  // Serves only as the total in progress reports; 0 means not known. The check against an overlong
  // download uses announced instead.
  uint64_t ulFileSize = 0;
  uint64_t announced = 0;  // bytes a download's response announced; 0 while unknown
  bool overrun = false;    // the body went past them
  uint64_t done = 0;
  // The caller's flag; null means the transfer cannot be cancelled.
  int* cancel = nullptr;
  NetCore_ProgressFunc progress = nullptr;
  void* user = nullptr;
  Clock::time_point lastReport;
  CURL* curl = nullptr;
};

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
// Frees the whole chain from its head, so a SlistPtr must hold the head.
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// The peer of a transfer's first request; a redirect is followed only to the same address and port.
struct FirstPeer {
  // Empty until the first request is ready, which is how OnRequestReady tells that request from
  // later ones.
  std::string address;
  int port = 0;
  bool left = false;  // a redirect led elsewhere and the transfer ended
};

// libcurl calls this once connected but before sending the request, so a request to another peer
// is never sent. A redirect from port 80 to 443 on the same machine counts as elsewhere and ends
// the transfer.
int OnRequestReady(void* user, char* address, char*, int port, int) {
  FirstPeer* peer = static_cast<FirstPeer*>(user);
  if (peer->address.empty()) {
    peer->address = address;
    peer->port = port;
  } else if (peer->address != address || peer->port != port) {
    // libcurl reports the abort as CURLE_ABORTED_BY_CALLBACK, the same code a cancel gives; this
    // flag lets the caller tell them apart.
    peer->left = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

// Follows at most kMaxRedirects redirects, each to the first request's peer.
void FollowRedirectsToTheSamePeer(CURL* curl, FirstPeer& peer) {
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, OnRequestReady);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &peer);
}

// The flag is set from another thread.
bool IsCancelled(const TransferParam* p) {
  // Relaxed order is enough because the flag stands alone: no other data is read on the strength
  // of it.
  return p->cancel != nullptr && __atomic_load_n(p->cancel, __ATOMIC_RELAXED) != 0;
}

// libcurl sends a header line as given, so a line break inside a key or value would start another
// header.
bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Appends "key: value" lines in key order; false, before appending anything, when a key or value holds CR or LF.
bool AppendHeaders(SlistPtr& list, const std::map<std::string, std::string>* headers) {
  if (headers == nullptr)
    return true;
  // All pairs are checked before the first append, so a rejected map leaves the list as it was.
  for (const auto& kv : *headers) {
    if (HasLineBreak(kv.first) || HasLineBreak(kv.second))
      return false;
  }
  for (const auto& kv : *headers) {
    std::string line = kv.first + ": " + kv.second;
    // libcurl copies the text, so line may go out of scope. On failure it returns null and the old
    // chain still belongs to list.
    curl_slist* head = curl_slist_append(list.get(), line.c_str());
    if (head == nullptr)
      return false;
    // Appending to a non-empty chain returns the same head. Without the release, reset would free
    // the chain it has just been given.
    list.release();
    list.reset(head);
  }
  return true;
}

// Runs on the thread that performs the transfer, so a slow progress function holds up the data.
// The step is the size of the latest chunk, not the bytes since the last report.
void ProgressCheck(TransferParam* p, uint64_t step) {
  Clock::time_point now = Clock::now();
  if (p->progress != nullptr && now - p->lastReport >= kReportInterval) {
    p->progress(NetCore_State_Progress, p->ulFileSize, p->done, step, p->user);
    p->lastReport = now;
  }
}

size_t OnRequestWriteData(char* data, size_t size, size_t count, void* user) {
  ReplySink* sink = static_cast<ReplySink*>(user);
  const size_t bytes = size * count;
  // With a cap of 100 and 90 bytes held, 10 are left and a chunk of 20 is refused whole. The min
  // keeps the unsigned subtraction from wrapping when the body is already past the cap.
  if (bytes > sink->cap - std::min(sink->cap, sink->body->size())) {
    sink->over = true;
    return 0;
  }
  sink->body->append(data, bytes);
  return bytes;
}

// The bytes a header of a download's response announces: a length, or the span of "bytes FIRST-LAST/TOTAL". A
// new status line (after a redirect) starts again.
size_t OnHttpHead(char* data, size_t size, size_t count, void* user) {
  TransferParam* p = static_cast<TransferParam*>(user);
  // libcurl's header data has no terminating NUL, so it is copied before the C string functions
  // read it.
  const std::string line(data, size * count);
  // A range outranks a length in either order: it overwrites announced, while a length is taken
  // only when announced is 0. "bytes 0-499/1200" gives 499 - 0 + 1 = 500.
  unsigned long long first = 0, last = 0, length = 0;
  if (line.compare(0, 5, "HTTP/") == 0)
    p->announced = 0;
  else if (strncasecmp(line.c_str(), "content-range:", 14) == 0 &&
           std::sscanf(line.c_str() + 14, " bytes %llu-%llu", &first, &last) == 2 && last >= first)
    p->announced = last - first + 1;
  else if (strncasecmp(line.c_str(), "content-length:", 15) == 0 &&
           std::sscanf(line.c_str() + 15, " %llu", &length) == 1 && p->announced == 0)
    p->announced = length;
  return size * count;
}

size_t OnDownloadFile(char* data, size_t size, size_t count, void* user) {
  TransferParam* p = static_cast<TransferParam*>(user);
  size_t bytes = size * count;
  // Asked again on each chunk while the total is 0. A response without a length keeps it at 0, and
  // progress reports then carry a total of 0.
  if (p->ulFileSize == 0) {
    curl_off_t announced = -1;
    if (curl_easy_getinfo(p->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0)
      p->ulFileSize = static_cast<uint64_t>(announced);
  }
  if (IsCancelled(p))
    return 0;
  // Checked before writing, so the file never grows past the announced size. With 1000 announced
  // and 990 done, a chunk of 20 exceeds the remaining 10 and is refused.
  if (p->announced != 0 && bytes > p->announced - std::min(p->announced, p->done)) {
    p->overrun = true;
    return 0;
  }
  size_t written = 0;
  // A write may take only part of the chunk; the loop goes on from where it stopped, since
  // returning fewer bytes than received would end the transfer.
  while (written < bytes) {
    size_t n = p->file->Write(data + written, 1, bytes - written);
    if (n == 0)
      return 0;  // the file takes nothing more (disk full): libcurl ends with a write error
    written += n;
  }
  p->done += bytes;
  ProgressCheck(p, bytes);
  return bytes;
}

size_t OnUploadData(char* buffer, size_t size, size_t count, void* user) {
  TransferParam* p = static_cast<TransferParam*>(user);
  if (IsCancelled(p))
    return CURL_READFUNC_ABORT;
  // A return of 0 tells libcurl that the upload data has ended.
  size_t n = p->file->Read(buffer, 1, size * count);
  p->done += n;
  ProgressCheck(p, n);
  return n;
}

// Runs while no data flows too, so a cancel is seen at once.
int OnTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return IsCancelled(static_cast<TransferParam*>(user)) ? 1 : 0;
}

// Shared by download and upload. Plain requests do not pass here, so only their timeout argument
// bounds them.
void SetFileTransferOptions(CURL* curl, TransferParam& param) {
  param.curl = curl;
  // libcurl leaves the transfer info callback uncalled unless this is switched off; without it a
  // cancel would wait for the next chunk.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnTransferInfo);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &param);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, g_stallSeconds.load());
}

}  // namespace

int NetCore_Init() {
  // libcurl counts these calls, so each one needs its own NetCore_UnInit.
  curl_global_init(CURL_GLOBAL_ALL);
  return 0;
}

void NetCore_UnInit() { curl_global_cleanup(); }

void NetCore_SetStallSeconds(long seconds) { g_stallSeconds = seconds > 0 ? seconds : NetCore_DefaultStallSeconds; }

void NetCore_SetReplyCapBytes(size_t bytes) { g_replyCapBytes = bytes > 0 ? bytes : NetCore_DefaultReplyCapBytes; }

// Pairs with the malloc in NetCore_UploadFile; null is allowed.
void NetCore_Free(char* buffer) { std::free(buffer); }

// The HTTP status is not looked at: a 404 page is appended to response and the result is 0. After
// a failure response may hold part of a body.
int NetCore_HttpRequest(const std::string& url, const std::string& body, std::string& response,
                        std::map<std::string, std::string>* headers, int post, int timeout) {
  CurlPtr curl(curl_easy_init());
  if (!curl)
    return NetCore_NoHandle;
  SlistPtr list;
  if (!AppendHeaders(list, headers))
    return CURLE_BAD_FUNCTION_ARGUMENT;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  if (post != 0)
    curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
  // The explicit size lets a body with NUL bytes go out whole. libcurl does not copy the body, so
  // it must stay unchanged until the transfer ends.
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
  // A timeout of 0 also means no limit to libcurl.
  if (timeout != -1)
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, static_cast<long>(timeout));
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, OnRequestWriteData);
  FirstPeer peer;
  FollowRedirectsToTheSamePeer(curl.get(), peer);
  if (headers != nullptr)
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, list.get());
  ReplySink sink;
  sink.body = &response;
  // The cap counts only new bytes: a response already holding 10 with a cap of 100 may grow to
  // 110.
  sink.cap = response.size() + g_replyCapBytes.load();
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
  const int result = curl_easy_perform(curl.get());
  // peer.left and sink.over replace the general abort and write error codes that libcurl gives
  // when a callback stops it.
  if (peer.left)
    return CURLE_TOO_MANY_REDIRECTS;
  return sink.over ? CURLE_FILESIZE_EXCEEDED : result;
}

int NetCore_DownloadFile(const std::string& url, const std::string& destination, NetCore_ProgressFunc progress,
                         void* user, int* cancel, int flag, std::map<std::string, std::string>* headers) {
  const std::string tmp = destination + ".tmp";
  CurlPtr curl(curl_easy_init());
  if (!curl)
    return NetCore_NoHandle;
  // Asks for the whole file as a range; a 206 answer then counts as success like any 2xx.
  SlistPtr list(curl_slist_append(nullptr, "Range:bytes=0-"));
  if (!AppendHeaders(list, headers))
    return CURLE_BAD_FUNCTION_ARGUMENT;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, OnDownloadFile);
  curl_easy_setopt(curl.get(), CURLOPT_BUFFERSIZE, kDownloadBufferSize);
  FirstPeer peer;
  FollowRedirectsToTheSamePeer(curl.get(), peer);
  CMyIOFile file;
  // Opened only after the handle and headers have passed, so the early returns above leave no file
  // to remove.
  if (!file.Open(tmp.c_str(), "wb"))
    return NetCore_FileError;
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, list.get());
  TransferParam param;
  param.file = &file;
  param.progress = progress;
  param.user = user;
  param.cancel = cancel;
  // Counts the first interval from here, so a download shorter than a second makes no report.
  param.lastReport = Clock::now();
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &param);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, OnHttpHead);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &param);
  SetFileTransferOptions(curl.get(), param);

  int result = curl_easy_perform(curl.get());
  // A cancel shows up as either code, depending on which callback saw it first, and both become
  // 23. One that arrives after a complete transfer does not undo its success.
  if (IsCancelled(&param) && (result == CURLE_ABORTED_BY_CALLBACK || result == CURLE_WRITE_ERROR))
    result = CURLE_WRITE_ERROR;
  else if (peer.left)
    result = CURLE_TOO_MANY_REDIRECTS;
  else if (param.overrun)
    result = CURLE_FILESIZE_EXCEEDED;
  else if (result == 0 && param.announced != 0 && param.done < param.announced)
    result = CURLE_PARTIAL_FILE;
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // Only a transfer that libcurl finished is judged by status, so its own error codes are kept.
  // Status 0 means that no HTTP response code was received.
  bool badStatus = result == 0 && status != 0 && (status < 200 || status > 299);
  if (badStatus)
    result = static_cast<int>(status);
  // Close comes first in the condition so that it also runs after a failed transfer, before the
  // file is renamed or removed.
  if (!file.Close() && result == 0)
    result = CURLE_WRITE_ERROR;

  boost::system::error_code ec;
  if (result == 0) {
    // The temporary file sits beside the destination, so the rename stays in one directory and
    // destination changes only once the file is complete. The error_code form reports failure
    // without throwing.
    boost::filesystem::rename(tmp, destination, ec);
    if (ec)
      result = CURLE_WRITE_ERROR;
  }
  // A failed, cancelled or refused transfer (an error page is not the file) leaves nothing behind.
  if (result != 0)
    boost::filesystem::remove(tmp, ec);
  return result;
}

// Redirects are not followed here, so a 302 comes back as the result 302.
int NetCore_UploadFile(const std::string& url, const std::string& path, char** response, NetCore_ProgressFunc progress,
                       void* user, int* cancel, std::map<std::string, std::string>* headers) {
  Clock::time_point start = Clock::now();
  CurlPtr curl(curl_easy_init());
  if (!curl)
    return NetCore_NoHandle;
  CMyIOFile file;
  if (!file.Open(path.c_str(), "rb"))
    return NetCore_FileError;
  SlistPtr list;
  if (!AppendHeaders(list, headers))
    return CURLE_BAD_FUNCTION_ARGUMENT;
  long size = file.Size();
  std::string body;
  ReplySink sink;
  sink.body = &body;
  // No CURLOPT_POSTFIELDS is set, so libcurl pulls the body through OnUploadData; this size
  // becomes the announced length.
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, OnUploadData);
  curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, OnRequestWriteData);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
  TransferParam param;
  param.file = &file;
  param.lastReport = start;
  param.ulFileSize = size > 0 ? static_cast<uint64_t>(size) : 0;
  param.progress = progress;
  param.user = user;
  param.cancel = cancel;
  curl_easy_setopt(curl.get(), CURLOPT_READDATA, &param);
  SetFileTransferOptions(curl.get(), param);
  if (headers != nullptr)
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, list.get());

  int result = curl_easy_perform(curl.get());
  if (sink.over)
    result = CURLE_FILESIZE_EXCEEDED;
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (result == 0 && status != 0 && (status < 200 || status > 299))
    result = static_cast<int>(status);  // an error page is no answer of the service
  // After a libcurl error or a failed malloc, *response keeps the value it came with, so a caller
  // should set it to null first.
  if ((result == 0 || result == status) && response != nullptr) {
    // One extra byte holds the NUL. The body may contain NUL bytes itself, and the caller gets no
    // separate length.
    char* copy = static_cast<char*>(std::malloc(body.size() + 1));
    if (copy != nullptr) {
      std::memcpy(copy, body.data(), body.size());
      copy[body.size()] = '\0';
      *response = copy;
    }
  }
  return result;
}
