// Inflation (measured first, then into one buffer of the exact size) and level-1 deflation of database images.
#include "Kelvoro/HASH/NIPODZlib.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "Kelvoro/DatabaseParse/iTunesCDB/ByteFields.h"

using zu::itdb::GetField;
using zu::itdb::PutField;

namespace {

// Ends the stream on every path.
struct InterInflater {
  // Zeroed because inflateInit reads the allocator and input fields, and declared before ready,
  // whose initialiser already uses it.
  z_stream stream{};
  bool ready = inflateInit(&stream) == Z_OK;
  ~InterInflater() {
    if (ready)
      inflateEnd(&stream);
  }
};

}  // namespace

bool NIPODZlib::InterSizes(const std::vector<unsigned char>& image, size_t& header, size_t& total) {
  if (image.size() < 12)
    return false;
  header = GetField<unsigned int>(image.data(), 4);
  total = GetField<unsigned int>(image.data(), 8);
  // A header of at least 12 bytes keeps both size fields in the part that is copied plain. The
  // total may be below the image's size: with header 244 and total 1000 in 1024 bytes, the body is
  // 756 bytes and the last 24 are ignored.
  return header >= 12 && header <= total && total <= image.size() && total <= INT_MAX;
}

// The outer loop feeds input in pieces, the inner one drains output until inflate leaves part of a
// window free. An output of 40000 bytes takes windows of 16384, 16384 and 7232 when room is exact.
// When only measuring, each window overwrites the same scratch buffer and just the count is kept.
int NIPODZlib::zlib_inflate(unsigned char* out, size_t room, const unsigned char* in, size_t length, size_t& produced) {
  produced = 0;
  InterInflater inflater;
  if (!inflater.ready)
    return Z_MEM_ERROR;
  z_stream& stream = inflater.stream;
  const size_t limit = std::min(out ? room : kMaxInflatedBody, kMaxInflatedBody);
  std::vector<unsigned char> scratch(out ? 0 : kWindow);
  size_t given = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (stream.avail_in == 0) {
      if (given == length)
        return Z_DATA_ERROR;  // all input given and the stream has not ended
      const size_t piece = std::min(kWindow, length - given);
      stream.next_in = const_cast<unsigned char*>(in + given);
      stream.avail_in = static_cast<uInt>(piece);
      given += piece;
    }
    do {
      // At the bound the window is one spare byte: the stream may still end, but any output is too much.
      const size_t window = std::min(kWindow, limit - produced);
      unsigned char spare = 0;
      stream.next_out = window == 0 ? &spare : out ? out + produced : scratch.data();
      stream.avail_out = static_cast<uInt>(window == 0 ? 1 : window);
      rc = inflate(&stream, Z_NO_FLUSH);
      // Z_NEED_DICT is a positive code that the test below would let through, and no dictionary is
      // ever supplied.
      if (rc == Z_NEED_DICT)
        rc = Z_DATA_ERROR;
      if (rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR)
        return rc;
      if (window == 0 && stream.avail_out == 0)
        return Z_DATA_ERROR;  // more output than the bound allows
      produced += window == 0 ? 0 : window - stream.avail_out;
      // Not fatal: it comes up when the last window was filled just as the input piece ran out.
      // The outer loop then gives the next piece or reports the early end.
      if (rc == Z_BUF_ERROR)
        break;  // no progress possible without more input
    } while (stream.avail_out == 0 && rc != Z_STREAM_END);
  }
  return 0;
}

// Two passes over the same stream: the first yields the size, the second writes. The work is done
// in a separate buffer that is swapped in last, which is what leaves the image unchanged on
// failure.
bool NIPODZlib::DecompressiTunesDB(std::vector<unsigned char>& image) {
  size_t header = 0, total = 0, inflated = 0;
  if (!InterSizes(image, header, total) ||
      zlib_inflate(nullptr, 0, image.data() + header, total - header, inflated) != 0 || header + inflated > INT_MAX)
    return false;
  std::vector<unsigned char> out(header + inflated);
  std::memcpy(out.data(), image.data(), header);
  size_t produced = 0;
  if (zlib_inflate(out.data() + header, inflated, image.data() + header, total - header, produced) != 0 ||
      produced != inflated)
    return false;
  // The copied header still carries the compressed total; a 244-byte header with 1000 inflated
  // bytes now gets 1244.
  PutField<unsigned int>(out.data(), 8, static_cast<unsigned int>(out.size()));
  image.swap(out);
  return true;
}

bool NIPODZlib::CompressiTunesDB(std::vector<unsigned char>& image) {
  size_t header = 0, total = 0;
  if (!InterSizes(image, header, total) || header <= static_cast<size_t>(kLongestPlainHeader))
    return false;
  const uLong body = static_cast<uLong>(total - header);
  // The worst-case size, so compress2 cannot run out of room. It then overwrites packed with the
  // real length, to which the buffer is cut below.
  uLongf packed = compressBound(body);
  std::vector<unsigned char> out(header + packed);
  std::memcpy(out.data(), image.data(), header);
  if (compress2(out.data() + header, &packed, image.data() + header, body, 1) != Z_OK || header + packed > INT_MAX)
    return false;
  out.resize(header + packed);
  PutField<unsigned int>(out.data(), 8, static_cast<unsigned int>(out.size()));
  image.swap(out);
  return true;
}
