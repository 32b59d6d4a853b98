// Fuzz target: HEIF files decoded the whole way, container to pixels (the HEVC tiles, their montage and
// rotation, the colour conversion), for the full image and its thumbnail. Every pixel handed back is read.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Srcs/reader_heif/reader_heif.h"

namespace {

// One in-memory file, rewritten for every input; returns its path.
std::string Write(const uint8_t* bytes, size_t size) {
  static const int fd = memfd_create("heif_decode_input", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || (size && pwrite(fd, bytes, size, 0) != static_cast<ssize_t>(size))) abort();
  return "/proc/self/fd/" + std::to_string(fd);
}

// Reads the four bytes of every pixel, so that a buffer shorter than its size shows.
void Touch(const unsigned char* pixels, int width, int height) {
  if (!pixels) return;
  if (width <= 0 || height <= 0) abort();
  unsigned sum = 0;
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  for (size_t i = 0; i < size; ++i) sum += pixels[i];
  volatile unsigned keep = sum;
  (void)keep;
  fn_delete(pixels);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string path = Write(bytes, size);
  int width = 0, height = 0;
  Touch(fn_reader_heif_image_argb(path.c_str(), width, height), width, height);
  width = height = 0;
  Touch(fn_reader_heif_image_thumb_argb(path.c_str(), width, height), width, height);
  return 0;
}
