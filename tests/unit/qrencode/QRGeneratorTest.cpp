// Pairing QR images: sizes and headers by module count and width, the modules' pixels, refusals and failed writes.
#include "QREncode/QRGenerator.h"

#include <gtest/gtest.h>
#include <qrencode.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

namespace {

namespace fs = boost::filesystem;

std::vector<unsigned char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Assembles a little-endian 32-bit value, so -21 stored as EB FF FF FF reads back as -21. The top
// byte is made unsigned before the shift, because a byte of 0x80 or more would otherwise reach the
// sign bit of an int. The caller must have checked that at + 3 lies inside the buffer.
int32_t Get32(const std::vector<unsigned char>& b, size_t at) {
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

// Encodes the text independently with error level H, 8-bit mode and version 0, which lets the
// library choose the smallest symbol that fits. Expectations built on it hold only while the
// generator encodes with equal settings. Returns 0 when the text can't be encoded.
int ModulesOf(const std::string& text) {
  QRcode* symbol = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_H, QR_MODE_8, 1);
  const int width = symbol ? symbol->width : 0;
  QRcode_free(symbol);
  return width;
}

// Ends the process with 0 when the image is refused under a file-size limit of that many bytes.
[[noreturn]] void WriteUnderFileSizeLimit(const std::string& text, const std::string& path, rlim_t bytes) {
  // By default the signal for exceeding the file-size limit kills the process. Ignored, it turns
  // the oversized write into an ordinary error that the generator can report.
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
  // _Exit skips static destructors and exit handlers, which belong to the parent's test run.
  std::_Exit(CQRGenerator::GenerateQRCode(text, path, 600) ? 1 : 0);
}

// Each test gets its own new folder, so any name in it besides the image must come from the
// generator. The image itself doesn't exist until a test writes it.
class QRGeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fs::unique_path("qr-%%%%%%%%");
    fs::create_directories(dir_);
    path_ = (dir_ / "pair.bmp").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Names in the folder other than the image.
  std::vector<std::string> Strays() const {
    std::vector<std::string> names;
    for (fs::directory_iterator it(dir_), end; it != end; ++it)
      if (it->path().string() != path_)
        names.push_back(it->path().filename().string());
    return names;
  }

  fs::path dir_;
  std::string path_;
};

// Expected figures for one image: side in pixels, row in bytes including padding. A modules value
// of 0 means that the literal figures aren't checked, only those computed from the symbol.
struct SizeCase {
  std::string text;
  int width;
  int modules;
  int side;
  int row;
  int64_t fileBytes;
};

TEST_F(QRGeneratorTest, ImageSizeAndHeadersFollowModulesAndWidth) {
  // First row worked through: 300 / 45 gives 6 pixels per module, the side is 45 * 6 = 270, its
  // 810 colour bytes pad to 812, and 54 + 812 * 270 = 219294.
  const SizeCase cases[] = {
      {std::string(60, 'a'), 300, 45, 270, 812, 219294},
      {std::string(24, 'a'), 300, 29, 290, 872, 252934},
      {"abcdefg", 21, 21, 21, 64, 54 + 1344},
      {R"({"ip":["127.0.0.1"],"port":12100,"type":44})", 300, 0, 0, 0, 0},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.text);
    const int modules = ModulesOf(c.text);
    // Guards the division by modules below.
    ASSERT_GT(modules, 0);
    if (c.modules != 0) {
      ASSERT_EQ(modules, c.modules);
    }
    const int scale = c.width / modules;
    const int side = modules * scale;
    const int row = (side * 3 + 3) / 4 * 4;
    if (c.modules != 0) {
      EXPECT_EQ(side, c.side);
      EXPECT_EQ(row, c.row);
    }
    ASSERT_TRUE(CQRGenerator::GenerateQRCode(c.text, path_, c.width));
    const std::vector<unsigned char> bmp = ReadAll(path_);
    ASSERT_EQ(bmp.size(), 54u + static_cast<size_t>(row) * side);
    if (c.modules != 0) {
      EXPECT_EQ(static_cast<int64_t>(bmp.size()), c.fileBytes);
    }
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(Get32(bmp, 2), static_cast<int32_t>(bmp.size()));
    EXPECT_EQ(Get32(bmp, 6), 0);
    EXPECT_EQ(Get32(bmp, 10), 54);
    EXPECT_EQ(Get32(bmp, 14), 40);
    EXPECT_EQ(Get32(bmp, 18), side);
    // A negative height marks a top-down bitmap, so the bytes right after the header are the top
    // row.
    EXPECT_EQ(Get32(bmp, 22), -side);
    EXPECT_EQ(bmp[26] | bmp[27] << 8, 1);
    EXPECT_EQ(bmp[28] | bmp[29] << 8, 24);
    for (size_t at = 30; at < 54; ++at)
      EXPECT_EQ(bmp[at], 0) << "header byte " << at;
    // The image has no margin: the top-left pixel is the corner of a finder pattern.
    EXPECT_EQ(bmp[54] | bmp[55] | bmp[56], 0);
    EXPECT_TRUE(Strays().empty());
  }
}

TEST_F(QRGeneratorTest, EveryPixelShowsItsModuleAndPaddingStaysWhite) {
  const std::string text = "abcdefg";
  QRcode* symbol = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_H, QR_MODE_8, 1);
  ASSERT_NE(symbol, nullptr);
  const int modules = symbol->width, scale = 3, side = modules * scale, row = (side * 3 + 3) / 4 * 4;
  // The width is 63 + 2 = 65, the largest that still gives 3 pixels per module, so the remainder
  // must be dropped. A row has 189 colour bytes and 3 of padding.
  ASSERT_TRUE(CQRGenerator::GenerateQRCode(text, path_, side + scale - 1));
  const std::vector<unsigned char> bmp = ReadAll(path_);
  ASSERT_EQ(bmp.size(), 54u + static_cast<size_t>(row) * side);
  int wrong = 0;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < row; ++x) {
      // Here x counts bytes, not pixels. For y = 4 and x = 10 the pixel is 3 and the module is
      // column 1 of row 1, index 22. Only the low bit of a module byte tells dark from light.
      const unsigned char expected =
          x < side * 3 && (symbol->data[(y / scale) * modules + x / 3 / scale] & 1) ? 0 : 255;
      // Mismatches are summed so that a broken image gives one failure instead of thousands.
      wrong += bmp[54 + y * row + x] != expected;
    }
  }
  QRcode_free(symbol);
  EXPECT_EQ(wrong, 0);
}

TEST_F(QRGeneratorTest, RefusedWidthsAndTextsWriteNothingAndKeepTheEarlierFile) {
  const std::string text = "abcdefg";  // 21 modules
  struct Refusal {
    std::string text;
    // Widths below 21 leave less than one pixel per module, the two huge ones give sizes beyond 32
    // bits, and 4000 bytes exceed the largest symbol at level H.
    int width;
  } refusals[] = {
      {text, 10}, {text, 20}, {text, 0}, {text, -5}, {text, 1 << 30}, {text, INT32_MAX}, {std::string(4000, 'a'), 300}};
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.width);
    EXPECT_FALSE(CQRGenerator::GenerateQRCode(r.text, path_, r.width));
    EXPECT_FALSE(fs::exists(path_));
  }
  ASSERT_TRUE(CQRGenerator::GenerateQRCode(text, path_, 21));
  const std::vector<unsigned char> before = ReadAll(path_);
  // The same refusals run again with an image in place, since a writer that truncates its target
  // before checking would pass the first loop.
  for (const Refusal& r : refusals)
    EXPECT_FALSE(CQRGenerator::GenerateQRCode(r.text, path_, r.width));
  EXPECT_EQ(ReadAll(path_), before);
  EXPECT_TRUE(Strays().empty());
  EXPECT_FALSE(CQRGenerator::GenerateQRCode(text, (dir_ / "missing" / "pair.bmp").string(), 300));
}

TEST_F(QRGeneratorTest, FailedWriteLeavesNoPartialFileAndTheEarlierFileIntact) {
  const std::string text = "abcdefg";
  // This image takes 54 + 1344 = 1398 bytes. The child asks for width 600, which gives a side of
  // 588 and over a million bytes, so the 4096-byte limit strikes partway through.
  ASSERT_TRUE(CQRGenerator::GenerateQRCode(text, path_, 21));
  const std::vector<unsigned char> before = ReadAll(path_);
  // A file-size limit below the new image, in a child so the limit stays there.
  EXPECT_EXIT(WriteUnderFileSizeLimit(text, path_, 4096), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadAll(path_), before);
  EXPECT_TRUE(Strays().empty());
}

}  // namespace
