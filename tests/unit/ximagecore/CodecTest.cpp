// The imaging layer's formats against ffmpeg: what we write ffmpeg reads, what ffmpeg writes we read as it does,
// and broken or hostile files of every format fail cleanly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CxImage/CxImage.h"
#include "CxImage/CxImageCodec.h"
#include "PictureFixtures.h"
#include "XImageCore/XImageCore.h"

namespace {

// Odd sides; fewer colours than a GIF palette holds, so every format but JPEG keeps them exactly.
constexpr uint32_t kWidth = 13, kHeight = 9;

// What a format keeps of a picture: its colours, only its brightness, or only black and white.
enum Keeps { kColours, kGrey, kTwoTone };

// One row for each format the encoder can write. The tests below take from it what a round trip
// may lose, so a new format needs its limits stated here before it can be checked.
struct WrittenFormat {
  const char* name;
  unsigned int type;
  int tolerance;  // between ffmpeg's decoder and ours (-1: ffmpeg does not read it); lossless formats also keep
                  // the pixels written
  Keeps keeps;
  bool alpha;  // transparency survives
};

// Only JPEG has a tolerance above zero. WBMP and SKA carry -1 and are checked by our own reader
// alone. The file name supplies the extension as well: the truncation test cuts "out" off the
// front.
const WrittenFormat kWritten[] = {
    {"out.bmp", CXIMAGE_FORMAT_BMP, 0, kColours, false},  {"out.gif", CXIMAGE_FORMAT_GIF, 0, kColours, true},
    {"out.jpg", CXIMAGE_FORMAT_JPG, 24, kColours, false}, {"out.png", CXIMAGE_FORMAT_PNG, 0, kColours, true},
    {"out.tif", CXIMAGE_FORMAT_TIF, 0, kColours, true},   {"out.jp2", CXIMAGE_FORMAT_JP2, 0, kColours, true},
    {"out.jpc", CXIMAGE_FORMAT_JPC, 0, kColours, true},   {"out.ppm", CXIMAGE_FORMAT_PNM, 0, kColours, false},
    {"out.ico", CXIMAGE_FORMAT_ICO, 0, kColours, true},   {"out.tga", CXIMAGE_FORMAT_TGA, 0, kColours, true},
    {"out.pcx", CXIMAGE_FORMAT_PCX, 0, kColours, false},  {"out.wbmp", CXIMAGE_FORMAT_WBMP, -1, kTwoTone, false},
    {"out.ska", CXIMAGE_FORMAT_SKA, -1, kColours, false}, {"out.pgx", CXIMAGE_FORMAT_PGX, 0, kGrey, false},
    {"out.ras", CXIMAGE_FORMAT_RAS, 0, kColours, false},
};

// Adds an opaque alpha byte to each pixel and declares the picture as having no transparency. A
// failure is reported with EXPECT because ASSERT cannot be used in a function that returns a
// value.
CxImage PatternPicture(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgba;
  for (size_t i = 0; i < rgb.size(); i += 3)
    rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 0xFF});
  CxImage image;
  EXPECT_TRUE(image.CreateFromRGBA(rgba.data(), width, height, false));
  return image;
}

// Colours that change smoothly, so that JPEG's halved colour resolution stays close.
std::vector<uint8_t> Smooth(uint32_t width, uint32_t height) {
  // At 13 x 9 no channel wraps around: red ends at 40 + 12 * 8 = 136, green at 30 + 8 * 12 = 126
  // and blue at 200 - 20 * 5 = 100. Larger sides could overflow the bytes and break the
  // smoothness.
  std::vector<uint8_t> rgb;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      rgb.insert(rgb.end(), {static_cast<uint8_t>(40 + x * 8), static_cast<uint8_t>(30 + y * 12),
                             static_cast<uint8_t>(200 - (x + y) * 5)});
  return rgb;
}

// The smooth colours as the format keeps them.
std::vector<uint8_t> Kept(Keeps keeps, uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgb = Smooth(width, height);
  // For full colour the loop does not run at all. Grey takes the green value for all three
  // channels; two-tone makes pixels 0, 3, 6 and so on white and the others black.
  for (size_t i = 0; keeps != kColours && i < rgb.size(); i += 3) {
    const uint8_t grey = keeps == kGrey ? rgb[i + 1] : (i / 3) % 3 == 0 ? 255 : 0;
    rgb[i] = rgb[i + 1] = rgb[i + 2] = grey;
  }
  return rgb;
}

TEST(Codec, WhatWeWriteFfmpegReadsAndSoDoWe) {
  fixtures::Scratch scratch;
  for (const WrittenFormat& format : kWritten) {
    SCOPED_TRACE(format.name);
    // The picture is reduced to what the format can hold before it is saved, so that even grey and
    // two-tone formats can be compared exactly afterwards.
    const std::vector<uint8_t> rgb = Kept(format.keeps, kWidth, kHeight);
    const CxImage image = PatternPicture(rgb, kWidth, kHeight);
    const std::string path = scratch.Path(format.name);
    ASSERT_TRUE(image.Save(path.c_str(), format.type));
    CxImage back;
    ASSERT_TRUE(back.Load(path.c_str(), format.type));
    EXPECT_EQ(back.GetType(), format.type);
    ASSERT_EQ(back.GetWidth(), kWidth);
    ASSERT_EQ(back.GetHeight(), kHeight);
    // JPEG changes pixel values by design, so it is held only to the tolerance against ffmpeg
    // further down.
    if (format.type != CXIMAGE_FORMAT_JPG) {
      EXPECT_EQ(fixtures::MaxDifference(rgb, back.Pixels()), 0);
    }
    // The content alone tells the format.
    CxImage detected;
    // Loading with the unknown type leaves the choice to the file's content; the type reported
    // must be the one that was saved.
    ASSERT_TRUE(detected.Load(path.c_str(), CXIMAGE_FORMAT_UNKNOWN));
    EXPECT_EQ(detected.GetType(), format.type);
    if (format.tolerance < 0)
      continue;
    std::vector<uint8_t> theirs;
    uint32_t width = 0, height = 0;
    // ffmpeg's reading comes back with four bytes a pixel, like Pixels(), so the two can be
    // compared index by index.
    ASSERT_TRUE(fixtures::FfmpegRead(path, theirs, width, height));
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    int most = 0;
    for (size_t i = 0; i < theirs.size(); ++i)
      most = std::max(most, std::abs(theirs[i] - back.Pixels()[i]));
    EXPECT_LE(most, format.tolerance);
  }
}

// Each fourth pixel is fully transparent and the others are opaque, which even a format with a
// single transparent colour can hold. Red is i * 7 modulo 256, so the 117 pixels stay within a GIF
// palette.
TEST(Codec, TransparencySurvivesTheFormatsThatKeepIt) {
  fixtures::Scratch scratch;
  std::vector<uint8_t> rgba;
  for (uint32_t i = 0; i < kWidth * kHeight; ++i)
    rgba.insert(rgba.end(), {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 3), 90,
                             static_cast<uint8_t>(i % 4 == 0 ? 0 : 255)});
  CxImage image;
  ASSERT_TRUE(image.CreateFromRGBA(rgba.data(), kWidth, kHeight, true));
  for (const WrittenFormat& format : kWritten) {
    SCOPED_TRACE(format.name);
    const std::string path = scratch.Path(format.name);
    ASSERT_TRUE(image.Save(path.c_str(), format.type));
    CxImage back;
    ASSERT_TRUE(back.Load(path.c_str(), format.type));
    // Works in both directions: a format that keeps no transparency must not report any after
    // loading, although the saved picture had it.
    EXPECT_EQ(back.HasAlpha(), format.alpha);
    for (size_t i = 0; format.alpha && i < rgba.size(); i += 4) {
      EXPECT_EQ(back.Pixels()[i + 3], rgba[i + 3]) << i / 4;
      // The colour under a fully transparent pixel may be lost, so it is compared only where the
      // pixel is visible.
      if (rgba[i + 3] != 0 && format.type != CXIMAGE_FORMAT_JPG) {
        EXPECT_EQ(back.Pixels()[i], rgba[i]) << i / 4;
      }
    }
  }
}

TEST(Codec, WhatFfmpegWritesWeReadAsItDoes) {
  fixtures::Scratch scratch;
  // 35 is not a multiple of 8, so a row of 1-bit pixels ends inside its fifth byte, and rows
  // padded to a multiple of four bytes need filling.
  const uint32_t width = 35, height = 21;
  const std::vector<uint8_t> rgb = fixtures::Pattern(width, height);
  // The reference is ffmpeg's own reading of the file it wrote, not the source pixels. Colours
  // lost by a reduction such as pal8 or monob are therefore lost on both sides, and the tolerance
  // covers only the difference between the two decoders.
  const struct {
    const char* name;
    std::vector<std::string> options;
    unsigned int type;
    int tolerance;  // between ffmpeg's decoder and ours
  } rows[] = {
      {"rgb.bmp", {}, CXIMAGE_FORMAT_BMP, 0},
      {"bgra.bmp", {"-pix_fmt", "bgra"}, CXIMAGE_FORMAT_BMP, 0},
      {"pal8.bmp", {"-pix_fmt", "pal8"}, CXIMAGE_FORMAT_BMP, 0},
      {"4bit.bmp", {"-pix_fmt", "rgb4_byte"}, CXIMAGE_FORMAT_BMP, 0},
      {"mono.bmp", {"-pix_fmt", "monob"}, CXIMAGE_FORMAT_BMP, 0},
      {"plain.gif", {}, CXIMAGE_FORMAT_GIF, 0},
      {"photo.jpg", {"-q:v", "2"}, CXIMAGE_FORMAT_JPG, 24},
      {"grey.jpg", {"-pix_fmt", "gray"}, CXIMAGE_FORMAT_JPG, 2},
      {"rgb.png", {}, CXIMAGE_FORMAT_PNG, 0},
      {"alpha.png", {"-pix_fmt", "rgba"}, CXIMAGE_FORMAT_PNG, 0},
      {"deep.png", {"-pix_fmt", "rgb48be"}, CXIMAGE_FORMAT_PNG, 1},
      {"packbits.tif", {}, CXIMAGE_FORMAT_TIF, 0},
      {"deflate.tif", {"-compression_algo", "deflate"}, CXIMAGE_FORMAT_TIF, 0},
      {"file.jp2", {"-c:v", "jpeg2000", "-format", "jp2"}, CXIMAGE_FORMAT_JP2, 2},
      {"stream.j2c", {"-c:v", "jpeg2000", "-format", "j2k"}, CXIMAGE_FORMAT_JPC, 2},
      {"pixels.ppm", {}, CXIMAGE_FORMAT_PNM, 0},
      {"grey.pgm", {}, CXIMAGE_FORMAT_PNM, 0},
      {"bits.pbm", {}, CXIMAGE_FORMAT_PNM, 0},
      {"coded.tga", {}, CXIMAGE_FORMAT_TGA, 0},
      {"bgra.tga", {"-pix_fmt", "bgra"}, CXIMAGE_FORMAT_TGA, 0},
      {"plain.tga", {"-rle", "0"}, CXIMAGE_FORMAT_TGA, 0},
      {"rgb.pcx", {}, CXIMAGE_FORMAT_PCX, 0},
      {"pal8.pcx", {"-pix_fmt", "pal8"}, CXIMAGE_FORMAT_PCX, 0},
      {"mono.pcx", {"-pix_fmt", "monob"}, CXIMAGE_FORMAT_PCX, 0},
      {"coded.ras", {}, CXIMAGE_FORMAT_RAS, 0},
      {"plain.ras", {"-rle", "0"}, CXIMAGE_FORMAT_RAS, 0},
      {"pal8.ras", {"-pix_fmt", "pal8"}, CXIMAGE_FORMAT_RAS, 0},
      {"grey.ras", {"-pix_fmt", "gray"}, CXIMAGE_FORMAT_RAS, 0},
      {"mono.ras", {"-pix_fmt", "monow"}, CXIMAGE_FORMAT_RAS, 0},
      {"png.ico", {}, CXIMAGE_FORMAT_ICO, 0},
      {"bgra.ico", {"-c:v", "bmp", "-pix_fmt", "bgra"}, CXIMAGE_FORMAT_ICO, 0},
      {"pal8.ico", {"-c:v", "bmp", "-pix_fmt", "pal8"}, CXIMAGE_FORMAT_ICO, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = scratch.Path(row.name);
    ASSERT_TRUE(fixtures::FfmpegWrite(rgb, width, height, path, row.options));
    std::vector<uint8_t> theirs;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(fixtures::FfmpegRead(path, theirs, w, h));
    CxImage ours;
    // The type is looked up from the extension, so this also covers the name table: "pgm" and
    // "pbm" must both lead to the PNM type, and "j2c" to the JPEG 2000 codestream.
    ASSERT_TRUE(ours.Load(path.c_str(), CxImage::GetTypeIdFromName(path.substr(path.rfind('.') + 1).c_str())));
    EXPECT_EQ(ours.GetType(), row.type);
    ASSERT_EQ(ours.GetWidth(), w);
    ASSERT_EQ(ours.GetHeight(), h);
    // The largest difference over all channels, alpha included, since both buffers hold four bytes
    // a pixel.
    int most = 0;
    for (size_t i = 0; i < theirs.size(); ++i)
      most = std::max(most, std::abs(theirs[i] - ours.Pixels()[i]));
    EXPECT_LE(most, row.tolerance);
  }
}

TEST(Codec, TextPnmAndTransparentGif) {
  fixtures::Scratch scratch;
  // In P1 a 1 is black and a 0 is white, and the digits may stand without a space between them, as
  // in "01". P2 and P3 scale by the stated maximum: 15 of 15 and 65535 of 65535 both become 255.
  // Comments and line breaks count as separators.
  const struct {
    const char* text;
    std::vector<uint8_t> rgb;  // 2 x 1 pixels
  } rows[] = {
      {"P1\n# a comment\n2 1\n1 0\n", {0, 0, 0, 255, 255, 255}},
      {"P1 2 1 01", {255, 255, 255, 0, 0, 0}},
      {"P2 2 1 15 0 15", {0, 0, 0, 255, 255, 255}},
      {"P3 2 1 255 255 0 0 0 128 255", {255, 0, 0, 0, 128, 255}},
      {"P3\n2 1\n65535\n65535 0 0 0 0 65535\n", {255, 0, 0, 0, 0, 255}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const std::string text = row.text;
    CxImage image;
    ASSERT_TRUE(image.Decode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), CXIMAGE_FORMAT_PNM));
    // Both pixels are there whichever way the sides lie; the colours are compared next.
    ASSERT_EQ(image.GetWidth() * image.GetHeight(), 2u);
    EXPECT_EQ(fixtures::MaxDifference(row.rgb, image.Pixels()), 0);
  }
  // Transparency survives a GIF, and what is written ffmpeg reads as transparent.
  const uint8_t rgba[] = {255, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0, 0};
  CxImage picture;
  ASSERT_TRUE(picture.CreateFromRGBA(rgba, 2, 2, true));
  const std::string path = scratch.Path("clear.gif");
  ASSERT_TRUE(picture.Save(path.c_str(), CXIMAGE_FORMAT_GIF));
  CxImage back;
  ASSERT_TRUE(back.Load(path.c_str(), CXIMAGE_FORMAT_GIF));
  EXPECT_TRUE(back.HasAlpha());
  std::vector<uint8_t> theirs;
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(fixtures::FfmpegRead(path, theirs, w, h));
  // Pixels 1 and 3 are the clear ones. Only the alpha bytes are compared, in our reading and in
  // ffmpeg's.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(back.Pixels()[i * 4 + 3], rgba[i * 4 + 3]) << i;
    EXPECT_EQ(theirs[i * 4 + 3], rgba[i * 4 + 3]) << i;
  }
}

TEST(Codec, IconsWiderThan256HoldAPng) {
  fixtures::Scratch scratch;
  // An icon directory entry has a single byte for the width, where 0 stands for 256, so 300 does
  // not fit and the true size has to come from the picture inside.
  const uint32_t width = 300, height = 3;
  const std::vector<uint8_t> rgb = fixtures::Pattern(width, height);
  const std::string path = scratch.Path("wide.ico");
  ASSERT_TRUE(PatternPicture(rgb, width, height).Save(path.c_str(), CXIMAGE_FORMAT_ICO));
  const std::vector<uint8_t> file = fixtures::ReadFile(path);
  // Guards the fixed offsets used on the next line.
  ASSERT_GT(file.size(), 30u);
  // The picture starts after the 6-byte icon header and one 16-byte directory entry, at 6 + 16 =
  // 22, and must open with the PNG signature.
  EXPECT_EQ(std::string(file.begin() + 22, file.begin() + 26), "\x89PNG");
  CxImage back;
  ASSERT_TRUE(back.Load(path.c_str(), CXIMAGE_FORMAT_ICO));
  EXPECT_EQ(back.GetWidth(), width);
  EXPECT_EQ(fixtures::MaxDifference(rgb, back.Pixels()), 0);
  std::vector<uint8_t> theirs;
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(fixtures::FfmpegRead(path, theirs, w, h));
  EXPECT_EQ(fixtures::MaxDifference(rgb, theirs), 0);
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Header variants our writers do not make and ffmpeg cannot make either.
TEST(Codec, HeaderVariantsReadAsTheySay) {
  const auto tga = [](uint8_t kind, uint8_t bits, uint8_t descriptor, uint32_t width, uint32_t height,
                      const std::vector<uint8_t>& map, const std::vector<uint8_t>& pixels) {
    // Builds the 18-byte TGA header with the colour map and pixels behind it. Map entries are
    // three bytes in blue, green, red order, hence size / 3 entries of 24 bits. Only the low bytes
    // of width, height and map length are set, so each must stay below 256.
    std::vector<uint8_t> file(18, 0);
    file[1] = map.empty() ? 0 : 1;
    file[2] = kind;
    file[5] = static_cast<uint8_t>(map.size() / 3);
    file[7] = map.empty() ? 0 : 24;
    file[12] = static_cast<uint8_t>(width);
    file[14] = static_cast<uint8_t>(height);
    file[16] = bits;
    // Bit 0x20 puts the top row first and bit 0x10 stores each row from right to left; 0 means
    // bottom row first, from the left.
    file[17] = descriptor;
    file.insert(file.end(), map.begin(), map.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
  };
  std::vector<uint8_t> pcx(128, 0);
  pcx[0] = 0x0A, pcx[1] = 5, pcx[3] = 1, pcx[8] = 1, pcx[65] = 4, pcx[66] = 2;  // 2 x 1, four 1-bit planes
  // The 16-colour palette starts at byte 16 with three bytes for each colour, so colour 5 lies at
  // 16 + 5 * 3.
  pcx[16 + 15] = 10, pcx[16 + 16] = 20, pcx[16 + 17] = 30;                      // colour 5
  // Each plane has two bytes a line. The first pixel's bit is set in planes 0 and 2, which gives 1
  // + 4 = 5; the second pixel has no bit set and takes colour 0, black.
  pcx.insert(pcx.end(), {0x80, 0, 0, 0, 0x80, 0, 0, 0});                        // pixels 5 and 0, uncoded
  // A cursor with a 1 x 1 and a 2 x 1 picture: the larger is read.
  const auto picture = [](uint32_t width, uint8_t red) {
    cximage::Picture p;
    p.width = width, p.height = 1;
    for (uint32_t i = 0; i < width; ++i)
      p.rgba.insert(p.rgba.end(), {red, 0, 0, 255});
    // Returns the bitmap alone; the directory entries that point to it are built below.
    return cximage::IconDib(p);
  };
  const std::vector<uint8_t> small = picture(1, 100), large = picture(2, 200);
  // The header in little-endian pairs: a reserved 0, type 2 for a cursor and a count of two
  // pictures.
  std::vector<uint8_t> cursor{0, 0, 2, 0, 2, 0};
  for (const auto* dib : {&small, &large}) {
    std::vector<uint8_t> entry(16, 0);
    entry[0] = dib == &small ? 1 : 2, entry[1] = 1;
    entry[8] = static_cast<uint8_t>(dib->size()), entry[9] = static_cast<uint8_t>(dib->size() >> 8);
    // Picture data starts after the 6-byte header and two 16-byte entries, at 38, and the second
    // picture follows the first. The offset is stored in one byte only, so it has to stay below
    // 256.
    entry[12] = static_cast<uint8_t>(6 + 32 + (dib == &small ? 0 : small.size()));
    cursor.insert(cursor.end(), entry.begin(), entry.end());
  }
  cursor.insert(cursor.end(), small.begin(), small.end());
  cursor.insert(cursor.end(), large.begin(), large.end());
  // The PGX texts hold zero bytes, so their lengths are given: 14 header characters plus 4 data
  // bytes make 18. In the signed 12-bit row, 00 08 is 0x800, or -2048, and becomes black; FF 07 is
  // 2047 and becomes white.
  const struct {
    const char* what;
    unsigned int type;
    // In the 15-bit TGA, 0x7C00 is red, 0x03E0 green, 0x001F blue and 0x7FFF white; the first two
    // form the bottom row, so blue and white come first in the expected pixels. The run-length
    // byte 0x82 means three copies of the next byte. In the WBMP, 0x80 and 0x40 set bits 0 and 9
    // of a 10-pixel row, making its first and last pixels white.
    std::vector<uint8_t> bytes;
    uint32_t width;
    std::vector<uint8_t> rgb;
  } rows[] = {
      {"signed 12-bit PGX, least significant byte first",
       CXIMAGE_FORMAT_PGX,
       Bytes(std::string("PG LM -12 2 1\n\0\x08\xFF\x07", 18)),
       2,
       {0, 0, 0, 255, 255, 255}},
      {"16-bit PGX",
       CXIMAGE_FORMAT_PGX,
       Bytes(std::string("PG ML + 16 2 1\n\0\0\xFF\xFF", 19)),
       2,
       {0, 0, 0, 255, 255, 255}},
      {"15-bit TGA from the bottom",
       CXIMAGE_FORMAT_TGA,
       tga(2, 16, 0, 2, 2, {}, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F}),
       2,
       {0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0}},
      {"colour-mapped TGA from the right",
       CXIMAGE_FORMAT_TGA,
       tga(1, 8, 0x30, 2, 1, {0, 0, 255, 0, 255, 0}, {0, 1}),
       2,
       {0, 255, 0, 255, 0, 0}},
      {"run-length grey TGA",
       CXIMAGE_FORMAT_TGA,
       tga(11, 8, 0x20, 3, 1, {}, {0x82, 0x80}),
       3,
       {128, 128, 128, 128, 128, 128, 128, 128, 128}},
      {"16-colour PCX in planes", CXIMAGE_FORMAT_PCX, pcx, 2, {10, 20, 30, 0, 0, 0}},
      {"WBMP", CXIMAGE_FORMAT_WBMP, {0, 0, 10, 1, 0x80, 0x40}, 10, {255, 255, 255, 0, 0, 0, 0, 0,   0,   0,
                                                                    0,   0,   0,   0, 0, 0, 0, 0,   0,   0,
                                                                    0,   0,   0,   0, 0, 0, 0, 255, 255, 255}},
      {"cursor", CXIMAGE_FORMAT_ICO, cursor, 2, {200, 0, 0, 200, 0, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CxImage image;
    ASSERT_TRUE(image.Decode(row.bytes.data(), row.bytes.size(), row.type));
    EXPECT_EQ(image.GetWidth(), row.width);
    // The rows state no height; it follows from the number of expected values, so the 2 x 2 TGA
    // needs 12 of them.
    EXPECT_EQ(image.GetWidth() * image.GetHeight() * 3, row.rgb.size());
    EXPECT_EQ(fixtures::MaxDifference(row.rgb, image.Pixels()), 0);
  }
}

TEST(Codec, ManyColoursAreQuantizedForAGif) {
  fixtures::Scratch scratch;
  // Red and green each take 64 values in steps of 4, far more combinations than the 256 colours a
  // GIF palette can hold, so the writer has to merge colours.
  const uint32_t side = 64;  // 4096 colours
  std::vector<uint8_t> rgb;
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x)
      rgb.insert(rgb.end(), {static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4), 128});
  const std::string path = scratch.Path("many.gif");
  ASSERT_TRUE(PatternPicture(rgb, side, side).Save(path.c_str(), CXIMAGE_FORMAT_GIF));
  CxImage back;
  ASSERT_TRUE(back.Load(path.c_str(), CXIMAGE_FORMAT_GIF));
  // Quantizing must lose something; the limit keeps the largest error at 40 out of 255, so a badly
  // chosen palette still fails.
  EXPECT_LE(fixtures::MaxDifference(rgb, back.Pixels()), 40);
}

// A file of each written format, made by our encoder.
std::vector<uint8_t> Written(const WrittenFormat& format) {
  // Uses the fixture's pattern and not the smooth colours; the callers need only the file's
  // structure and never compare its pixels.
  const std::vector<uint8_t> rgb = fixtures::Pattern(kWidth, kHeight);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(PatternPicture(rgb, kWidth, kHeight).Encode(bytes, format.type));
  return bytes;
}

// Goes through both entry points, loading and converting, with the same damaged file. Each must
// report failure, and the conversion must leave nothing behind.
TEST(Codec, TruncatedOrEmptyFilesOfEveryFormatFail) {
  fixtures::Scratch scratch;
  for (const WrittenFormat& format : kWritten) {
    const std::vector<uint8_t> whole = Written(format);
    // Keeps the fixed cut at 8 bytes and the cuts counted back from the end inside the file.
    ASSERT_GT(whole.size(), 16u) << format.name;
    // The cuts run from an empty file to one missing just its last byte, so a reader that fills a
    // short ending with blanks and reports success fails here.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{8}, whole.size() / 4, whole.size() / 2, whole.size() * 3 / 4,
                       whole.size() - 2, whole.size() - 1}) {
      SCOPED_TRACE(std::string(format.name) + " cut at " + std::to_string(cut));
      // Skips the "out" of the table's name, so "out.bmp" gives "in.bmp" and the extension still
      // matches the content.
      const std::string source = scratch.Path(std::string("in") + (format.name + 3));
      fixtures::WriteFile(source, std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
      CxImage image;
      EXPECT_FALSE(image.Load(source.c_str(), format.type));
      EXPECT_FALSE(image.IsValid());
      EXPECT_FALSE(ImageCore_ConvertPic(source, scratch.Path("out.png")));
      // Only the damaged source may remain in the folder: neither a partial out.png nor a
      // temporary file.
      EXPECT_EQ(scratch.Names(), std::vector<std::string>{source.substr(source.rfind('/') + 1)});
      // The next cut or format expects the folder to hold nothing but its own source.
      std::remove(source.c_str());
    }
  }
}

// Overwrites two bytes in place, keeping the low 16 bits of the value, so at + 1 must lie inside
// the file. With big set, 65500 (0xFFDC) is stored as FF DC, otherwise as DC FF.
void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v, bool big) {
  out[at + (big ? 1 : 0)] = static_cast<uint8_t>(v);
  out[at + (big ? 0 : 1)] = static_cast<uint8_t>(v >> 8);
}
void Put32Big(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  // Highest byte first: 100000 is 0x000186A0 and is stored as 00 01 86 A0.
  for (int i = 0; i < 4; ++i)
    out[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

TEST(Codec, HugeDeclaredSizesAreRefusedBeforeDecoding) {
  const std::vector<uint8_t> rgb = fixtures::Pattern(kWidth, kHeight);
  // Finds the table row for a type and encodes a small valid file from it. A type missing from the
  // table would give an empty vector, which the in-place edits below cannot take, so the types
  // asked for here must all be listed there.
  const auto written = [](unsigned int type) {
    for (const WrittenFormat& format : kWritten)
      if (format.type == type)
        return Written(format);
    return std::vector<uint8_t>();
  };
  // Each file keeps its own structure with a size far above the bounds written into its header.
  std::vector<uint8_t> png = fixtures::Png(kWidth, kHeight, rgb);
  // The width follows the 8-byte signature and the length and name of the first chunk, at 8 + 4 +
  // 4 = 16; the height comes right behind it.
  Put32Big(png, 16, 100000);
  Put32Big(png, 20, 100000);
  std::vector<uint8_t> bmp = written(CXIMAGE_FORMAT_BMP);
  // Width is at byte 18 and height at byte 22, both little-endian: FF FF 0F reads as 0x0FFFFF.
  bmp[18] = bmp[19] = bmp[22] = bmp[23] = 0xFF;
  bmp[20] = bmp[24] = 0x0F;  // 1048575 x 1048575
  std::vector<uint8_t> gif = written(CXIMAGE_FORMAT_GIF);
  // The screen size directly follows the six-character signature, low byte first.
  Put16(gif, 6, 65535, false);
  Put16(gif, 8, 65535, false);
  std::vector<uint8_t> jpeg = written(CXIMAGE_FORMAT_JPG);
  // Starts after the two-byte start marker and stops where the width's last byte, at i + 8, would
  // fall outside the file. From the frame marker, two bytes of marker, two of length and one of
  // precision put the height at i + 5 and the width at i + 7.
  for (size_t i = 2; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // start of frame: height, then width
      Put16(jpeg, i + 5, 65500, true);
      Put16(jpeg, i + 7, 65500, true);
      break;
    }
  }
  std::vector<uint8_t> codestream = written(CXIMAGE_FORMAT_JPC);
  Put32Big(codestream, 8, 200000);  // SIZ: picture width and height
  Put32Big(codestream, 12, 200000);
  // At three bytes a pixel this header promises 10.8 billion bytes, while only 64 follow.
  const std::string pnm = "P6\n60000 60000\n255\n" + std::string(64, 'x');
  std::vector<uint8_t> tga = written(CXIMAGE_FORMAT_TGA);
  Put16(tga, 12, 65535, false);
  Put16(tga, 14, 65535, false);
  std::vector<uint8_t> pcx = written(CXIMAGE_FORMAT_PCX);
  Put16(pcx, 8, 65000, false);  // right and bottom edges
  Put16(pcx, 10, 65000, false);
  std::vector<uint8_t> ras = written(CXIMAGE_FORMAT_RAS);
  // The Sun raster header is big-endian, with its magic number first, then width and height.
  Put32Big(ras, 4, 200000);
  Put32Big(ras, 8, 200000);
  std::vector<uint8_t> ico = written(CXIMAGE_FORMAT_ICO);
  // 22 skips the icon header and its one directory entry; within the bitmap header the width is at
  // 4 and the height at 8. This relies on a small icon being stored as a bitmap, not as a PNG like
  // the wide one above.
  Put16(ico, 22 + 4, 60000, false);  // the bitmap's width and height (twice, with the mask)
  Put16(ico, 22 + 8, 60000, false);
  std::vector<uint8_t> ska = written(CXIMAGE_FORMAT_SKA);
  // SKA has its width and height in its first four bytes, low byte first.
  Put16(ska, 0, 65535, false);
  Put16(ska, 2, 65535, false);
  const std::string pgx = "PG ML + 8 60000 60000\n" + std::string(64, 'x');
  // The WBMP row spells its sides in groups of 7 bits: 83 FF 7F is 3 * 16384 + 127 * 128 + 127 =
  // 65535 for each side.
  const struct {
    const char* what;
    unsigned int type;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {"PNG", CXIMAGE_FORMAT_PNG, png},
      {"TIFF", CXIMAGE_FORMAT_TIF, fixtures::Tiff(100000, 100000, rgb, false)},
      {"BMP", CXIMAGE_FORMAT_BMP, bmp},
      {"GIF screen", CXIMAGE_FORMAT_GIF, gif},
      {"JPEG", CXIMAGE_FORMAT_JPG, jpeg},
      {"JPEG 2000", CXIMAGE_FORMAT_JPC, codestream},
      {"PNM", CXIMAGE_FORMAT_PNM, std::vector<uint8_t>(pnm.begin(), pnm.end())},
      {"TGA", CXIMAGE_FORMAT_TGA, tga},
      {"PCX", CXIMAGE_FORMAT_PCX, pcx},
      {"Sun raster", CXIMAGE_FORMAT_RAS, ras},
      {"icon", CXIMAGE_FORMAT_ICO, ico},
      {"SKA", CXIMAGE_FORMAT_SKA, ska},
      {"PGX", CXIMAGE_FORMAT_PGX, std::vector<uint8_t>(pgx.begin(), pgx.end())},
      {"WBMP", CXIMAGE_FORMAT_WBMP, {0, 0, 0x83, 0xFF, 0x7F, 0x83, 0xFF, 0x7F, 0, 0, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CxImage image;
    // Each file is refused both when its type is named and when the type has to be detected, so
    // detection offers no way around the size limit.
    EXPECT_FALSE(image.Decode(row.bytes.data(), row.bytes.size(), row.type));
    EXPECT_FALSE(image.Decode(row.bytes.data(), row.bytes.size(), CXIMAGE_FORMAT_UNKNOWN));
  }
}

}  // namespace
