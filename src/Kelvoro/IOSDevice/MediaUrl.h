// The addresses of phone media on a device's local HTTP server: the per-device token, the URL of a phone path and
// the phone path a request names. Stateless; safe for concurrent use.
#pragma once

#include <string>

namespace zu {
namespace media {

// What a phone path is served as, by the extension words anywhere in its lower-case form.
enum class MediaKind { Heic, Video, Plain };

// 128 random bits as 32 lower-case hex digits; empty when the system gives no random bytes.
std::string NewMediaToken();
// "http://127.0.0.1:PORT/" + token + "/" + the path with each byte other than 0-9, a-z, A-Z, "/" and "." as %XX.
std::string MediaPlayUrl(int port, const std::string& token, const std::string& path);
// The phone path of a decoded request URI "/" + token + "/" + path; false when the token is empty or not the URI's
// first segment, when a segment of the path is "..", or when the path holds a NUL byte.
bool MediaRequestPath(const std::string& uri, const std::string& token, std::string& path);
// ".heic" first, then ".mp4" or ".mov"; otherwise a plain file.
MediaKind MediaKindOfPath(const std::string& path);

}  // namespace media
}  // namespace zu
