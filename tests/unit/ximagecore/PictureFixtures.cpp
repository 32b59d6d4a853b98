// Small pictures written byte by byte, apart from the image core.
#include "PictureFixtures.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "ProcessRun.h"

namespace fixtures {

namespace {

// Appends the low bytes of value in the chosen order: 0x0102 in two bytes becomes 01 02 big-endian
// and 02 01 little-endian. bytes must not exceed 8, the width of value.
void Put(std::vector<uint8_t>& out, uint64_t value, int bytes, bool bigEndian) {
  for (int i = 0; i < bytes; ++i) {
    // For four bytes the shifts run 24, 16, 8, 0 big-endian and 0, 8, 16, 24 little-endian.
    const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
    out.push_back(static_cast<uint8_t>(value >> shift));
  }
}

// Appends one PNG chunk: length, kind, data, checksum. kind must have at least four characters, as
// exactly four are copied.
void Chunk(std::vector<uint8_t>& png, const char* kind, const std::vector<uint8_t>& data) {
  // The length counts the data alone, while the checksum below covers the kind and the data; that
  // is why those two are joined in body first.
  Put(png, data.size(), 4, true);
  std::vector<uint8_t> body(kind, kind + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  Put(png, crc32(0, body.data(), static_cast<uInt>(body.size())), 4, true);
}

constexpr std::chrono::seconds kFfmpegTimeLimit{60};

bool Ffmpeg(std::vector<std::string> args, std::string* output = nullptr) {
  // The program and its general options must precede the caller's arguments. -nostdin keeps ffmpeg
  // off the test's input, and -y overwrites an existing file instead of asking.
  args.insert(args.begin(), {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y"});
  zu::process::RunOptions options;
  options.output = output;
  return zu::process::Run(args, kFfmpegTimeLimit, options).Succeeded();
}

}  // namespace

std::vector<uint8_t> Pattern(uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgb;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // The cast keeps the value modulo 256: x = 7 gives 290, stored as 34. Red follows x, green y
      // and blue their sum, so swapped channels or axes change the picture.
      rgb.push_back(static_cast<uint8_t>(x * 40 + 10));
      rgb.push_back(static_cast<uint8_t>(y * 50 + 20));
      rgb.push_back(static_cast<uint8_t>((x + y) * 30));
    }
  }
  return rgb;
}

std::vector<uint8_t> Tiff(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb, bool bigEndian) {
  std::vector<uint8_t> out;
  const char* magic = bigEndian ? "MM" : "II";
  out.push_back(magic[0]);
  out.push_back(magic[1]);
  Put(out, 42, 2, bigEndian);
  const uint32_t pixels = 8;  // the strip follows the header
  // Offsets are worked out before writing, because the header names the directory that comes last.
  // For 2 x 2 pixels the 12 bytes at 8 put the bit depths at 20 and the directory, six bytes on,
  // at 26.
  const uint32_t bits = pixels + static_cast<uint32_t>(rgb.size());
  const uint32_t ifd = bits + 6;
  Put(out, ifd, 4, bigEndian);
  out.insert(out.end(), rgb.begin(), rgb.end());
  for (int i = 0; i < 3; ++i)
    Put(out, 8, 2, bigEndian);  // bits per sample, pointed to by the entry below
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  // Tags must stay in ascending order, as TIFF requires. Type 3 is a 16-bit number and type 4 a
  // 32-bit one; the three bit depths take six bytes, too many for the value field, so that entry
  // holds their offset.
  const Entry entries[] = {
      {256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 3, bits},
      {259, 3, 1, 1},     {262, 3, 1, 2},      {273, 4, 1, pixels},
      {277, 3, 1, 3},     {278, 4, 1, height}, {279, 4, 1, static_cast<uint32_t>(rgb.size())},
  };
  Put(out, sizeof entries / sizeof entries[0], 2, bigEndian);
  for (const Entry& e : entries) {
    Put(out, e.tag, 2, bigEndian);
    Put(out, e.type, 2, bigEndian);
    Put(out, e.count, 4, bigEndian);
    if (e.type == 3 && e.count == 1) {  // a short sits in the first two bytes of the value field
      Put(out, e.value, 2, bigEndian);
      // Fills the four-byte value field, so that the entry keeps its 12 bytes and the next one
      // starts where readers expect it.
      Put(out, 0, 2, bigEndian);
    } else {
      Put(out, e.value, 4, bigEndian);
    }
  }
  // A next-directory offset of 0 ends the file's list of pictures.
  Put(out, 0, 4, bigEndian);
  return out;
}

std::vector<uint8_t> Png(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> header;
  Put(header, width, 4, true);
  Put(header, height, 4, true);
  // Eight bits a channel, colour type 2 (RGB), then the standard compression and filter methods
  // and no interlacing.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  Chunk(png, "IHDR", header);
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < height; ++y) {
    // Each row starts with its filter type; 0 means the bytes are stored unchanged. rgb must hold
    // width x height x 3 bytes, since the copy below does not check it.
    raw.push_back(0);
    raw.insert(raw.end(), rgb.begin() + y * width * 3, rgb.begin() + (y + 1) * width * 3);
  }
  // compressBound gives the worst case for the buffer; compress then sets size to the length used,
  // and the resize drops the unused tail.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(size);
  compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(size);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", {});
  return png;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as empty, the same as an empty file.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FfmpegWrite(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height, const std::string& path,
                 const std::vector<std::string>& extra) {
  // The pixels pass through a file beside the output, removed whether or not ffmpeg succeeds. It
  // has no header, so the format and size go on the command line before the input.
  const std::string raw = path + ".rgb";
  WriteFile(raw, rgb);
  std::vector<std::string> args = {
      "-f", "rawvideo", "-pix_fmt",  "rgb24", "-s", std::to_string(width) + "x" + std::to_string(height),
      "-i", raw,        "-frames:v", "1"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(path);
  const bool done = Ffmpeg(args);
  std::remove(raw.c_str());
  return done;
}

bool FfmpegRead(const std::string& path, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) {
  std::string size;
  zu::process::RunOptions options;
  options.output = &size;
  // The size is asked for first, since the raw pixels read below carry none.
  if (!zu::process::Run({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                         "stream=width,height", "-of", "csv=p=0", path},
                        kFfmpegTimeLimit, options)
           .Succeeded() ||
      std::sscanf(size.c_str(), "%u,%u", &width, &height) != 2)
    return false;
  std::string pixels;
  // The pixels come through standard output. Their count must match the probed size exactly; the
  // cast widens the product before it can overflow 32 bits.
  if (!Ffmpeg({"-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", "-"}, &pixels) ||
      pixels.size() != static_cast<size_t>(width) * height * 4)
    return false;
  rgba.assign(pixels.begin(), pixels.end());
  return true;
}

// Alpha is ignored. Differing pixel counts give 256, one more than two channels can differ, so a
// check against a tolerance fails.
int MaxDifference(const std::vector<uint8_t>& rgb, const std::vector<uint8_t>& rgba) {
  if (rgb.size() / 3 != rgba.size() / 4)
    return 256;
  int most = 0;
  // Maps an RGB index to its RGBA place: i = 4, the second pixel's green, goes to 4 / 3 * 4 + 1 =
  // 5.
  for (size_t i = 0; i < rgb.size(); ++i)
    most = std::max(most, std::abs(rgb[i] - rgba[i / 3 * 4 + i % 3]));
  return most;
}

}  // namespace fixtures
