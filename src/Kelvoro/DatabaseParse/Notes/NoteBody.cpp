// Note bodies: bounded gzip inflation and the walk to the note's text.
#include "Kelvoro/DatabaseParse/Notes/NoteBody.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "TextUtility.h"

namespace {

// Input and output pieces of one inflation step.
constexpr size_t kPiece = 16384;
// A gzip wrapper only, with a 32 KiB window.
constexpr int kGzipWindowBits = 31;
// The leading bytes: field 1 (varint) 0, then the tag of field 2 (length-delimited).
constexpr unsigned char kLead[] = {0x08, 0x00, 0x12};
// Bytes between the length of field 2 and the next length prefix, and the tag before the text's length.
constexpr size_t kSkippedAfterFirstLength = 5;
constexpr size_t kSkippedTag = 1;
constexpr size_t kMaxVarintBytes = 10;
const char kObjectReplacement[] = "\xEF\xBF\xBC";  // U+FFFC: an attachment's place

// Inflates the gzip stream into out; 0, or a negative zlib code (a cut stream or one beyond the bound is
// Z_DATA_ERROR, Z_BUF_ERROR).
int zlib_inflatenew(const unsigned char* input, size_t size, std::vector<unsigned char>& out, size_t bound) {
  z_stream stream{};
  int code = inflateInit2(&stream, kGzipWindowBits);
  if (code != Z_OK)
    return code;
  size_t offered = 0;
  out.clear();
  for (;;) {
    if (stream.avail_in == 0 && offered < size) {
      const size_t piece = std::min(kPiece, size - offered);
      stream.next_in = const_cast<unsigned char*>(input + offered);
      stream.avail_in = static_cast<uInt>(piece);
      offered += piece;
    }
    if (out.size() >= bound) {
      code = Z_BUF_ERROR;
      break;
    }
    const size_t have = out.size();
    const size_t room = std::min(kPiece, bound - have);
    out.resize(have + room);
    stream.next_out = out.data() + have;
    stream.avail_out = static_cast<uInt>(room);
    code = inflate(&stream, Z_NO_FLUSH);
    out.resize(have + (room - stream.avail_out));
    if (code == Z_STREAM_END) {
      code = Z_OK;
      break;
    }
    if (code == Z_NEED_DICT) {
      code = Z_DATA_ERROR;
      break;
    }
    if (code == Z_BUF_ERROR && stream.avail_in == 0 && offered == size) {
      code = Z_DATA_ERROR;  // all input given and no end: a cut stream
      break;
    }
    if (code != Z_OK && code != Z_BUF_ERROR)
      break;
  }
  inflateEnd(&stream);
  return code;
}

// Reads a varint at pos within the bytes, moving pos past it; false when it runs past the end or is too long.
bool InterVarint(const std::vector<unsigned char>& bytes, size_t& pos, uint64_t& value) {
  value = 0;
  for (size_t i = 0; i < kMaxVarintBytes && pos < bytes.size(); ++i) {
    const unsigned char byte = bytes[pos++];
    value |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0)
      return true;
  }
  return false;
}

// Moves pos on by count bytes; false when that leaves the bytes.
bool InterSkip(const std::vector<unsigned char>& bytes, size_t& pos, size_t count) {
  if (count > bytes.size() - pos)
    return false;
  pos += count;
  return true;
}

// True when the text holds nothing but line feeds and whole attachment marks.
bool InterOnlyMarks(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\n') {
      ++i;
    } else if (text.compare(i, 3, kObjectReplacement) == 0) {
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

bool CNoteBody::Decode(const unsigned char* data, size_t size, std::string& content) {
  content.clear();
  std::vector<unsigned char> body;
  if (zlib_inflatenew(data, size, body, kMaxInflated) != Z_OK || body.size() < sizeof kLead ||
      !std::equal(kLead, kLead + sizeof kLead, body.begin())) {
    return false;
  }
  size_t pos = sizeof kLead;
  uint64_t ignored = 0, length = 0;
  if (!InterVarint(body, pos, ignored) || !InterSkip(body, pos, kSkippedAfterFirstLength) ||
      !InterVarint(body, pos, ignored) || !InterSkip(body, pos, kSkippedTag) || !InterVarint(body, pos, length) ||
      length > body.size() - pos) {
    return false;
  }
  std::string text(reinterpret_cast<const char*>(body.data() + pos), static_cast<size_t>(length));
  if (InterOnlyMarks(text)) {
    content = kPhotoOnly;
    return true;
  }
  content.assign(text.c_str());  // up to a zero byte
  zu::text::transcode::repair_UTF8(content);
  return true;
}
