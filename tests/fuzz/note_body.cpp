// Fuzz target: the note-body decoder on the input as a stored body, or (first byte 0) on the rest compressed here,
// so that the walk meets any inflated bytes; what it gives must be valid UTF-8 and nothing may crash or allocate
// beyond the bound.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Kelvoro/DatabaseParse/Notes/NoteBody.h"
#include "TextUtility.h"

namespace {

std::vector<unsigned char> Gzip(const uint8_t* data, size_t size) {
  z_stream stream{};
  if (deflateInit2(&stream, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) __builtin_trap();
  std::vector<unsigned char> out(deflateBound(&stream, size));
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) __builtin_trap();
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

void Check(const unsigned char* body, size_t size) {
  std::string content;
  if (!CNoteBody::Decode(body, size, content) && !content.empty()) __builtin_trap();
  std::string repaired = content;
  zu::text::transcode::repair_UTF8(repaired);
  if (repaired != content) __builtin_trap();
}

}  // namespace

extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=64"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || data[0] != 0) {
    Check(data, size);
  } else {
    const std::vector<unsigned char> body = Gzip(data + 1, size - 1);
    Check(body.data(), body.size());
  }
  return 0;
}
