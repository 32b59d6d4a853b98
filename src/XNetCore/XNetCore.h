// HTTP client over libcurl: one text request, a download into a file, an upload from a file.
// Safe for concurrent use: every call makes and frees its own transfer handle (after NetCore_Init).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

enum NetCore_State : int {
  NetCore_State_Progress = 1,
};

// Progress report, at most one a second: state, expected total, bytes done so far, bytes of this chunk, the caller's
// pointer.
typedef void (*NetCore_ProgressFunc)(NetCore_State state, uint64_t total, uint64_t done, uint64_t step, void* user);

// Result codes besides 0 and the libcurl codes.
constexpr int NetCore_NoHandle = 1001;
constexpr int NetCore_FileError = 1002;

// A file transfer that moves no byte for this many seconds has stalled and ends with libcurl's time-out (28).
constexpr long NetCore_DefaultStallSeconds = 30;

// A reply body held in memory (a request's answer, an upload's answer) larger than this fails the exchange with
// libcurl's "file size exceeded" (63).
constexpr size_t NetCore_DefaultReplyCapBytes = 64 * 1024 * 1024;

int NetCore_Init();
void NetCore_UnInit();
// Replaces the stall bound of the file transfers started afterwards (tests shorten it); 0 or less restores
// NetCore_DefaultStallSeconds.
void NetCore_SetStallSeconds(long seconds);
// Replaces the reply cap of the exchanges started afterwards (tests shorten it); 0 restores
// NetCore_DefaultReplyCapBytes.
void NetCore_SetReplyCapBytes(size_t bytes);

// POSTs body to url and appends the answer body to response, following at most 10 redirects, each to the first
// request's address and port (47 for more, or for one elsewhere). timeout in seconds for the whole exchange, -1
// for none.
int NetCore_HttpRequest(const std::string& url, const std::string& body, std::string& response,
                        std::map<std::string, std::string>* headers, int post, int timeout);

// Downloads url into destination through destination + ".tmp", following at most 10 redirects, each to the
// first request's address and port. 0 when the final response is 2xx and brought the size it announced (its
// length, or the range of a partial answer); another HTTP status, or a libcurl code (23 when cancelled, 47 for too
// many redirects or one elsewhere, 18 for a body that ended short, 63 for one that went past the announced size).
// On failure destination is untouched and no ".tmp" file is left.
int NetCore_DownloadFile(const std::string& url, const std::string& destination, NetCore_ProgressFunc progress,
                         void* user, int* cancel, int flag, std::map<std::string, std::string>* headers);

// POSTs the bytes of the file at path: 0 when the final response is 2xx, another HTTP status, or a libcurl
// code (42 when cancelled). When a response came (0 or a status) a non-null response receives a malloc'ed
// NUL-terminated copy of its body, to be released with NetCore_Free.
int NetCore_UploadFile(const std::string& url, const std::string& path, char** response, NetCore_ProgressFunc progress,
                       void* user, int* cancel, std::map<std::string, std::string>* headers);

void NetCore_Free(char* buffer);
