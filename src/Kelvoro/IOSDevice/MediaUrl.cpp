// Media URLs of a device's server: token, encoding of the phone path and its reading back from a request.
#include "Kelvoro/IOSDevice/MediaUrl.h"

#include <openssl/rand.h>

#include <boost/algorithm/string/case_conv.hpp>

#include "AppUtility.h"

namespace zu {
namespace media {

namespace {
constexpr int kTokenBytes = 16;

// Equal texts, compared in a time that does not depend on where they differ.
bool SameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size())
    return false;
  // Gathers the differing bits of every position without leaving the loop early; one unequal pair
  // keeps it nonzero to the end.
  unsigned char differ = 0;
  for (size_t i = 0; i < a.size(); ++i)
    differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}
}  // namespace

std::string NewMediaToken() {
  unsigned char bytes[kTokenBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    return std::string();
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  // High half first, two digits a byte: 0x3f becomes "3f", so 16 bytes give 32 digits.
  for (unsigned char b : bytes) {
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 15]);
  }
  return token;
}

std::string MediaPlayUrl(int port, const std::string& token, const std::string& path) {
  std::string encoded;
  CAppUtil::URLEncode(path, encoded);
  return "http://127.0.0.1:" + std::to_string(port) + "/" + token + "/" + encoded;
}

bool MediaRequestPath(const std::string& uri, const std::string& token, std::string& path) {
  // The token and the slashes around it: 34 for 32 digits, with the second slash at index 33 and
  // the path from 34.
  const size_t prefix = token.size() + 2;
  // The order matters: the size test comes before the indexing and substr. An empty token,
  // NewMediaToken's failure value, must not match a URI such as "//x".
  if (token.empty() || uri.size() < prefix || uri[0] != '/' || uri[prefix - 1] != '/' ||
      !SameSecret(uri.substr(1, token.size()), token))
    return false;
  const std::string rest = uri.substr(prefix);
  if (rest.find('\0') != std::string::npos)
    return false;
  // Compares whole segments, so "a/../b" is refused and "a/..b" passes. at may equal the size, for
  // an empty last segment; the step past end then stops the loop.
  for (size_t at = 0; at <= rest.size();) {
    size_t end = rest.find('/', at);
    if (end == std::string::npos)
      end = rest.size();
    if (rest.compare(at, end - at, "..") == 0)
      return false;
    at = end + 1;
  }
  // Written only on success; a refused request leaves the caller's path unchanged.
  path = rest;
  return true;
}

MediaKind MediaKindOfPath(const std::string& path) {
  const std::string lower = boost::algorithm::to_lower_copy(path);
  if (lower.find(".heic") != std::string::npos)
    return MediaKind::Heic;
  if (lower.find(".mp4") != std::string::npos || lower.find(".mov") != std::string::npos)
    return MediaKind::Video;
  return MediaKind::Plain;
}

}  // namespace media
}  // namespace zu
