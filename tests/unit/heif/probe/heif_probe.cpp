// Runs one decoder entry point on a file and prints "result <null|buffer> <width> <height>" last, and
// "probe done" last on standard error; the decoder's own lines go to the log file LOG.
#include "Common/WriteLog.h"
#include "Srcs/reader_heif/reader_heif.h"

#include <cstdio>
#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: heif_probe i420|thumb_i420|argb|thumb_argb PATH LOG\n");
    return 2;
  }
  CWriteLog::Get()->InitLog(argv[3], 1);
  const char* mode = argv[1];
  int width = -1, height = -1;
  const unsigned char* buffer = nullptr;
  if (!std::strcmp(mode, "i420"))
    buffer = fn_reader_heif_image_i420(argv[2], width, height);
  else if (!std::strcmp(mode, "thumb_i420"))
    buffer = fn_reader_heif_image_thumb_i420(argv[2], width, height);
  else if (!std::strcmp(mode, "argb"))
    buffer = fn_reader_heif_image_argb(argv[2], width, height);
  else if (!std::strcmp(mode, "thumb_argb"))
    buffer = fn_reader_heif_image_thumb_argb(argv[2], width, height);
  else
    return 2;
  std::cout << "result " << (buffer ? "buffer" : "null") << " " << width << " " << height << std::endl;
  std::fprintf(stderr, "probe done\n");  // the host's own narrow lines must survive the decoder's error line
  fn_delete(buffer);
  return 0;
}
