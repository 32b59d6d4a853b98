// Windows metafiles: a drawing is played onto a picture of its size, damaged files and enhanced metafiles fail,
// and no metafile is written.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "CxImage/CxImage.h"
#include "PictureFixtures.h"
#include "XImageCore/XImageCore.h"

namespace {

constexpr int kWidth = 100, kHeight = 50;

void Words(std::vector<uint8_t>& out, std::initializer_list<int> words) {
  for (int word : words)
    out.insert(out.end(), {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)});
}

// A placeable metafile, width x height units at 96 units an inch, that fills each rectangle (left, top, right,
// bottom) red with no outline.
std::vector<uint8_t> RedRectangles(int width, int height, const std::vector<std::array<int, 4>>& rectangles) {
  std::vector<uint8_t> records;
  Words(records, {5, 0, 0x020B, 0, 0});                  // window origin 0, 0
  Words(records, {5, 0, 0x020C, height, width});         // window extent
  Words(records, {7, 0, 0x02FC, 0, 0x00FF, 0x0000, 0});  // solid red brush
  Words(records, {4, 0, 0x012D, 0});                     // selected
  Words(records, {8, 0, 0x02FA, 5, 0, 0, 0, 0});         // pen that draws nothing
  Words(records, {4, 0, 0x012D, 1});                     // selected
  for (const auto& [left, top, right, bottom] : rectangles)
    Words(records, {7, 0, 0x041B, bottom, right, top, left});
  Words(records, {3, 0, 0});  // end
  std::vector<uint8_t> file;
  const int placeable[] = {0xCDD7, 0x9AC6, 0, 0, 0, width, height, 96, 0, 0};
  int sum = 0;
  for (int word : placeable)
    sum ^= word;
  Words(file, {0xCDD7, 0x9AC6, 0, 0, 0, width, height, 96, 0, 0, sum});
  const int words = static_cast<int>(9 + records.size() / 2);
  Words(file, {1, 9, 0x0300, words & 0xFFFF, words >> 16, 2, 8, 0, 0});
  file.insert(file.end(), records.begin(), records.end());
  return file;
}

// 100 x 50 with the rectangle (10, 10)-(60, 40).
std::vector<uint8_t> RedRectangle() { return RedRectangles(kWidth, kHeight, {{10, 10, 60, 40}}); }

bool Red(const CxImage& image, int x, int y) {
  const uint8_t* p = &image.Pixels()[(static_cast<size_t>(y) * image.GetWidth() + x) * 4];
  return p[0] > 200 && p[1] < 50 && p[2] < 50 && p[3] == 255;
}

TEST(Metafile, TheDrawingIsPlayedAtItsSize) {
  fixtures::Scratch scratch;
  const std::vector<uint8_t> wmf = RedRectangle();
  const std::string path = scratch.Path("drawing.wmf");
  fixtures::WriteFile(path, wmf);
  // A header that claims a record far larger than the file is played by what the records say.
  std::vector<uint8_t> claiming = wmf;
  claiming[22 + 12] = claiming[22 + 13] = claiming[22 + 14] = 0xFF;
  claiming[22 + 15] = 0x7F;
  const struct {
    const char* what;
    const std::vector<uint8_t>& bytes;
    unsigned int named;
  } rows[] = {
      {"named", wmf, CxImage::GetTypeIdFromName("wmf")},
      {"unnamed", wmf, CXIMAGE_FORMAT_UNKNOWN},
      {"misnamed", wmf, CXIMAGE_FORMAT_PNG},
      {"a header claiming a huge record", claiming, CXIMAGE_FORMAT_WMF},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CxImage image;
    ASSERT_TRUE(image.Decode(row.bytes.data(), row.bytes.size(), row.named));
    EXPECT_EQ(image.GetType(), static_cast<unsigned int>(CXIMAGE_FORMAT_WMF));
    ASSERT_EQ(image.GetWidth(), static_cast<unsigned int>(kWidth));
    ASSERT_EQ(image.GetHeight(), static_cast<unsigned int>(kHeight));
    EXPECT_TRUE(Red(image, 35, 25));
    EXPECT_TRUE(Red(image, 12, 12));
    EXPECT_FALSE(Red(image, 5, 5));
    EXPECT_FALSE(Red(image, 70, 25));
    EXPECT_FALSE(Red(image, 35, 45));
  }
  // Converted to a picture file; a metafile is not written.
  ASSERT_TRUE(ImageCore_ConvertPic(path, scratch.Path("drawing.png")));
  CxImage png;
  ASSERT_TRUE(png.Load(scratch.Path("drawing.png").c_str(), CXIMAGE_FORMAT_PNG));
  EXPECT_TRUE(Red(png, 35, 25));
  EXPECT_FALSE(ImageCore_ConvertPic(scratch.Path("drawing.png"), scratch.Path("back.wmf")));
  EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"drawing.png", "drawing.wmf"}));
}

TEST(Metafile, DamagedAndEnhancedMetafilesFail) {
  fixtures::Scratch scratch;
  const std::vector<uint8_t> wmf = RedRectangle();
  std::vector<std::vector<uint8_t>> damaged;
  for (size_t cut : {size_t{1}, size_t{8}, size_t{22}, size_t{30}, size_t{40}, wmf.size() / 2, wmf.size() - 6})
    damaged.emplace_back(wmf.begin(), wmf.begin() + cut);
  std::vector<uint8_t> badHeader = wmf;
  badHeader[22 + 2] = 7;  // header words
  damaged.push_back(badHeader);
  std::vector<uint8_t> hugeRecord = wmf;
  hugeRecord[22 + 18] = 0xFF;  // the first record claims far more words than the file has
  hugeRecord[22 + 21] = 0x7F;
  damaged.push_back(hugeRecord);
  // An enhanced metafile's header record: type 1, " EMF" at 40.
  std::vector<uint8_t> emf(108, 0);
  emf[0] = 1;
  emf[4] = 108;
  emf[40] = ' ', emf[41] = 'E', emf[42] = 'M', emf[43] = 'F';
  damaged.push_back(emf);
  for (size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string path = scratch.Path("bad.wmf");
    fixtures::WriteFile(path, damaged[i]);
    CxImage image;
    EXPECT_FALSE(image.Load(path.c_str(), CXIMAGE_FORMAT_WMF));
    EXPECT_FALSE(image.IsValid());
    EXPECT_FALSE(ImageCore_ConvertPic(path, scratch.Path("out.png")));
    EXPECT_EQ(scratch.Names(), std::vector<std::string>{"bad.wmf"});
  }
}

TEST(Metafile, ADrawingThatOutlastsThePlayTimeIsRefused) {
  // Seven kilobytes of records, each filling the whole of an 8000 x 8000 picture: minutes of drawing.
  const std::vector<std::array<int, 4>> fills(1000, {0, 0, 8000, 8000});
  const std::vector<uint8_t> wmf = RedRectangles(8000, 8000, fills);
  CxImage image;
  EXPECT_FALSE(image.Decode(wmf.data(), wmf.size(), CXIMAGE_FORMAT_WMF));
  EXPECT_FALSE(image.IsValid());
}

}  // namespace
