// The image core's scaling, cropping and memory decoding on files, in place and into other formats.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include <boost/filesystem.hpp>

#include "CxImage/CxImage.h"
#include "CxImage/CxImageCodec.h"
#include "PictureFixtures.h"
#include "XImageCore/XImageCore.h"

namespace {

// The picture at path: its type by content, and its size.
struct Read {
  // The unknown type and zero size stay when the decode fails, so an unreadable output shows up as
  // a failed comparison in the test.
  unsigned int type = CXIMAGE_FORMAT_UNKNOWN;
  unsigned int width = 0, height = 0;
};

// Decodes with no type named, so the extension at path has no say. The type then comes from the
// same bytes, which lets a test catch a picture written in a format other than its name says.
Read ReadBack(const std::string& path) {
  const std::vector<uint8_t> bytes = fixtures::ReadFile(path);
  Read read;
  CxImage image;
  if (image.Decode(bytes.data(), bytes.size(), CXIMAGE_FORMAT_UNKNOWN)) {
    read.type = cximage::TypeFromContent(bytes.data(), bytes.size());
    read.width = image.GetWidth();
    read.height = image.GetHeight();
  }
  return read;
}

class ImageCoreTest : public ::testing::Test {
 protected:
  // A PNG of the pattern at name.
  std::string Png(const std::string& name, uint32_t width, uint32_t height) {
    // The source is built by the fixtures' own PNG writer, not by the image core, so an encoder
    // fault in the core cannot hide in the input.
    const std::string path = scratch_.Path(name);
    fixtures::WriteFile(path, fixtures::Png(width, height, fixtures::Pattern(width, height)));
    return path;
  }
  // GoogleTest builds a new fixture object for every test, so each test starts with its own folder
  // and names can repeat between tests.
  fixtures::Scratch scratch_;
};

// The source is 2 x 10, small enough that a modest factor can bring a side below one pixel. In the
// successful rows 2 x 2.5 and 10 x 0.5 give 5 x 5, while 10 x 0.05 is only half a row and is
// refused.
TEST_F(ImageCoreTest, ZoomByFactors) {
  const std::string source = Png("a.png", 2, 10);
  const struct {
    float x, y;
    const char* destination;
    bool done;
    // Left empty in the refused rows, where the loop moves on before comparing it.
    Read read;
  } rows[] = {
      {0.4f, 1.0f, "narrow.png", false, {}},  // 2 x 0.4 truncates to 0
      {1.0f, 0.05f, "flat.png", false, {}},
      {1.0f, 1.0f, "same.jpg", true, {CXIMAGE_FORMAT_JPG, 2, 10}},  // copied, written in the destination's type
      {1.0f, 1.0f, "same.bmp", true, {CXIMAGE_FORMAT_BMP, 2, 10}},
      {2.5f, 0.5f, "wide.tif", true, {CXIMAGE_FORMAT_TIF, 5, 5}},
      {-1.0f, 1.0f, "negative.png", false, {}},
      {1e9f, 1.0f, "huge.png", false, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.destination);
    const std::string destination = scratch_.Path(row.destination);
    EXPECT_EQ(ImageCore_ZoomPic(source, destination, row.x, row.y), row.done);
    // A refused zoom must not leave a file behind, not even an empty one; there is then nothing to
    // read back.
    if (!row.done) {
      EXPECT_FALSE(boost::filesystem::exists(destination));
      continue;
    }
    const Read read = ReadBack(destination);
    EXPECT_EQ(read.type, row.read.type);
    EXPECT_EQ(read.width, row.read.width);
    EXPECT_EQ(read.height, row.read.height);
  }
}

TEST_F(ImageCoreTest, ZoomToASizeInEachMode) {
  // 40 x 30 to 17 x 61 shrinks one side and stretches the other, so a mode that kept the
  // proportions would fail here.
  const std::string source = Png("a.png", 40, 30);
  for (int mode : {0, 1, 2}) {
    const std::string destination = scratch_.Path("z" + std::to_string(mode) + ".png");
    ASSERT_TRUE(ImageCore_ZoomPic(source, destination, 17, 61, mode)) << mode;
    const Read read = ReadBack(destination);
    EXPECT_EQ(read.width, 17u);
    EXPECT_EQ(read.height, 61u);
  }
  // Width, height and mode. Each row has one bad value beside two good ones, so the refusal can
  // only come from that value; 7 lies outside the modes used above.
  for (const auto& bad : std::vector<std::vector<int>>{{0, 10, 0}, {10, -1, 0}, {10, 10, 7}}) {
    EXPECT_FALSE(ImageCore_ZoomPic(source, scratch_.Path("bad.png"), bad[0], bad[1], bad[2]));
    EXPECT_FALSE(boost::filesystem::exists(scratch_.Path("bad.png")));
  }
  EXPECT_FALSE(ImageCore_ZoomPic(scratch_.Path("missing.png"), scratch_.Path("bad.png"), 10, 10, 0));
  // The source and size are good here, so the destination's extension is what gets refused.
  EXPECT_FALSE(ImageCore_ZoomPic(source, scratch_.Path("bad.emf"), 10, 10, 0));
}

TEST_F(ImageCoreTest, CropByCornerAndSizeOrByEdges) {
  const std::string source = Png("a.png", 100, 100);
  // The corner 90 plus 20 reaches 110 in a picture of 100, so the crop is cut to the 10 columns
  // and rows that exist.
  EXPECT_TRUE(ImageCore_CropPic(source, scratch_.Path("corner.png"), 90, 90, 20, 20));
  const Read corner = ReadBack(scratch_.Path("corner.png"));
  EXPECT_EQ(corner.width, 10u);
  EXPECT_EQ(corner.height, 10u);
  // Put in order, the edges run from 20 to 60 across and from 10 to 50 down, which makes 40 x 40.
  EXPECT_TRUE(ImageCore_CropPic2(source, scratch_.Path("edges.png"), 60, 50, 20, 10));  // reversed pairs
  const Read edges = ReadBack(scratch_.Path("edges.png"));
  EXPECT_EQ(edges.width, 40u);
  EXPECT_EQ(edges.height, 40u);
  // Nothing left to cut: no file.
  EXPECT_FALSE(ImageCore_CropPic(source, scratch_.Path("empty.png"), 10, 10, 0, 20));
  EXPECT_FALSE(ImageCore_CropPic(source, scratch_.Path("empty.png"), 10, 10, 20, 0));
  // The left edge at 100 is already past the last column, 99, so the range 100 to 200 holds no
  // pixels.
  EXPECT_FALSE(ImageCore_CropPic2(source, scratch_.Path("empty.png"), 100, 0, 200, 50));
  EXPECT_FALSE(boost::filesystem::exists(scratch_.Path("empty.png")));
  // Sizes that would overflow the edges are clamped, not wrapped.
  EXPECT_TRUE(ImageCore_CropPic(source, scratch_.Path("far.png"), 95, 95, INT_MAX, INT_MAX));
  // From column 95 of 100, 5 columns remain however large the requested width.
  EXPECT_EQ(ReadBack(scratch_.Path("far.png")).width, 5u);
}

TEST_F(ImageCoreTest, InPlaceScaleThenCrop) {
  // The photo thumbnails' steps: the source is read whole before the same path is written.
  const std::string path = scratch_.Path("thumb.jpg");
  fixtures::WriteFile(path, fixtures::Png(64, 48, fixtures::Pattern(64, 48)));  // a PNG under a JPEG name
  // Scaling 64 x 48 to a height of 100 gives a width of 133.3, cut to 133. The crop below starts
  // at 16, half of the 33 spare columns, to take the middle square. The step is asserted because
  // the crop works on its result.
  ASSERT_TRUE(ImageCore_ZoomPic(path, path, 133, 100, 0));
  Read read = ReadBack(path);
  // The PNG content has become a real JPEG: the source was recognized by its bytes, the output
  // type followed the name.
  EXPECT_EQ(read.type, static_cast<unsigned int>(CXIMAGE_FORMAT_JPG));
  EXPECT_EQ(read.width, 133u);
  ASSERT_TRUE(ImageCore_CropPic(path, path, 16, 0, 100, 100));
  read = ReadBack(path);
  EXPECT_EQ(read.width, 100u);
  EXPECT_EQ(read.height, 100u);
  // Listing the whole folder also catches a temporary file left beside the picture.
  EXPECT_EQ(scratch_.Names(), std::vector<std::string>{"thumb.jpg"});
}

TEST_F(ImageCoreTest, FailedSavesKeepTheSourceAndLeaveNothing) {
  const std::string path = Png("keep.png", 20, 20);
  // Kept as bytes rather than as a decoded picture, since a rewritten file could still look the
  // same.
  const std::vector<uint8_t> before = fixtures::ReadFile(path);
  // Source and destination are one path, so a save that opened the destination before checking the
  // size would destroy the source.
  EXPECT_FALSE(ImageCore_ZoomPic(path, path, 0, 10, 0));
  EXPECT_FALSE(ImageCore_CropPic(path, path, 0, 0, 0, 0));
  // A destination the rename cannot replace (a folder) fails after the picture was encoded.
  boost::filesystem::create_directory(scratch_.Path("folder.png"));
  EXPECT_FALSE(ImageCore_ZoomPic(path, scratch_.Path("folder.png"), 10, 10, 0));
  EXPECT_FALSE(ImageCore_ConvertPic(path, scratch_.Path("folder.png")));
  EXPECT_EQ(fixtures::ReadFile(path), before);
  EXPECT_EQ(scratch_.Names(), (std::vector<std::string>{"folder.png", "keep.png"}));
  // Nothing may have been written inside the folder that stood in the way either.
  EXPECT_TRUE(boost::filesystem::is_empty(scratch_.Path("folder.png")));
}

TEST_F(ImageCoreTest, DecodeFromMemory) {
  const std::vector<uint8_t> png = fixtures::Png(5, 4, fixtures::Pattern(5, 4));
  const char* bytes = reinterpret_cast<const char*>(png.data());
  const int size = static_cast<int>(png.size());
  const struct {
    const char* what;
    const char* data;
    // Signed, so that a row can pass a negative count. The garbage row's 20 is the length of its
    // text without the terminator.
    int size;
    // The format is no more than a hint: PNG bytes called "jpg", or given no name, must still
    // decode.
    const char* format;
    // Each row has a name of its own, so a file from one row cannot sway the existence check of
    // another.
    const char* destination;
    bool done;
  } rows[] = {
      {"named", bytes, size, "png", "a.bmp", true},
      {"misnamed", bytes, size, "jpg", "b.png", true},
      {"unnamed", bytes, size, "", "c.gif", true},
      {"no bytes", bytes, 0, "png", "d.png", false},
      {"a negative count", bytes, -5, "png", "e.png", false},
      {"no buffer", nullptr, 10, "png", "f.png", false},
      {"garbage", "not a picture at all", 20, "png", "g.png", false},
      {"a cut picture", bytes, size / 2, "png", "h.png", false},
      {"a destination it cannot write", bytes, size, "png", "i.wmf", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string destination = scratch_.Path(row.destination);
    EXPECT_EQ(ImageCore_DecodeMemPic(row.data, row.size, row.format, destination), row.done);
    EXPECT_EQ(boost::filesystem::exists(destination), row.done);
    if (row.done) {
      EXPECT_EQ(ReadBack(destination).width, 5u);
    }
  }
}

}  // namespace
