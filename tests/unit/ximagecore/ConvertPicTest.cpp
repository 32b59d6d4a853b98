// Picture conversion: what the file holds decides how it is read, the destination's name what is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <boost/filesystem.hpp>

#include "CxImage/CxImage.h"
#include "CxImage/CxImageCodec.h"
#include "PictureFixtures.h"
#include "XImageCore/XImageCore.h"

namespace fs = boost::filesystem;

namespace {

// Runs the picture converter on files in a temporary folder and judges the results by their bytes.
// Most cases start from one small pattern, which the fixtures encode as PNG or TIFF; the output is
// then recognised by content, decoded and compared with that pattern. The tests cover re-encoding,
// plain copying when both formats agree, and failures, after which the folder may hold nothing but
// the source.
constexpr uint32_t kWidth = 6, kHeight = 4;

class ConvertPicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each % becomes a random hex digit, so runs side by side get separate folders. The entry
    // count in the failure test depends on nobody else writing here.
    dir_ = fs::temp_directory_path() / fs::unique_path("convert-%%%%%%%%");
    fs::create_directories(dir_);
    rgb_ = fixtures::Pattern(kWidth, kHeight);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // The file decodes as the format its content names, with the fixture's pixels (within the tolerance).
  void ExpectPicture(const std::string& path, unsigned int format, int tolerance) {
    const std::vector<uint8_t> bytes = fixtures::ReadFile(path);
    // A fatal assertion leaves only this helper, not the test that called it, so the caller's loop
    // carries on after a mismatch.
    ASSERT_EQ(cximage::TypeFromContent(bytes.data(), bytes.size()), format) << path;
    CxImage picture;
    ASSERT_TRUE(picture.Decode(bytes.data(), bytes.size(), format)) << path;
    ASSERT_EQ(picture.GetType(), format);
    ASSERT_EQ(picture.GetWidth(), kWidth);
    ASSERT_EQ(picture.GetHeight(), kHeight);
    EXPECT_LE(fixtures::MaxDifference(rgb_, picture.Pixels()), tolerance) << path;
  }

  fs::path dir_;
  std::vector<uint8_t> rgb_;
};

TEST_F(ConvertPicTest, DecodesByContentAndWritesTheDestinationsFormat) {
  const struct {
    const char* name;
    bool png;  // else a TIFF
    bool bigEndian;
    const char* destination;
    unsigned int written;
    // Zero demands exact pixels from the lossless formats; 40 leaves room for JPEG's loss.
    int tolerance;
  } rows[] = {
      {"shot.tiff", false, false, "out.png", CXIMAGE_FORMAT_PNG, 0},
      {"shot.png", false, false, "out.PNG", CXIMAGE_FORMAT_PNG, 0},  // a TIFF named as a PNG
      {"shot", false, true, "out.png", CXIMAGE_FORMAT_PNG, 0},       // no extension, big-endian TIFF
      {"shot.tif", false, false, "out.jpg", CXIMAGE_FORMAT_JPG, 40},
      {"shot.tif", false, false, "out.jpeg", CXIMAGE_FORMAT_JPG, 40},
      {"shot.tif", false, false, "out.bmp", CXIMAGE_FORMAT_BMP, 0},
      {"shot.png", true, false, "out.tiff", CXIMAGE_FORMAT_TIF, 0},
      {"shot.png", true, false, "out.jpg", CXIMAGE_FORMAT_JPG, 40},
      {"shot.jpg", true, false, "out.bmp", CXIMAGE_FORMAT_BMP, 0},  // a PNG named as a JPEG
  };
  // The folder is not emptied between rows, so the converter must also replace existing files:
  // again.png is written anew on each pass.
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " -> " + row.destination);
    const std::string source = Path(row.name);
    fixtures::WriteFile(
        source, row.png ? fixtures::Png(kWidth, kHeight, rgb_) : fixtures::Tiff(kWidth, kHeight, rgb_, row.bigEndian));
    const std::string destination = Path(row.destination);
    ASSERT_TRUE(ImageCore_ConvertPic(source, destination));
    ExpectPicture(destination, row.written, row.tolerance);
    // What the converter writes it reads back, in every format.
    ASSERT_TRUE(ImageCore_ConvertPic(destination, Path("again.png")));
    // The row's own tolerance is enough here, because going to PNG adds no further loss.
    ExpectPicture(Path("again.png"), CXIMAGE_FORMAT_PNG, row.tolerance);
  }
}

TEST_F(ConvertPicTest, SameFormatIsCopiedByteForByteAlsoInPlace) {
  const std::vector<uint8_t> png = fixtures::Png(kWidth, kHeight, rgb_);
  // PNG bytes under a .jpg name: the copy must be chosen by content, since the names alone would
  // call for re-encoding.
  fixtures::WriteFile(Path("a.jpg"), png);
  ASSERT_TRUE(ImageCore_ConvertPic(Path("a.jpg"), Path("b.png")));
  EXPECT_EQ(fixtures::ReadFile(Path("b.png")), png);
  // Opening the destination for writing before the source is read would destroy the input here.
  ASSERT_TRUE(ImageCore_ConvertPic(Path("b.png"), Path("b.png")));
  EXPECT_EQ(fixtures::ReadFile(Path("b.png")), png);
}

TEST_F(ConvertPicTest, FailuresLeaveNoDestination) {
  std::vector<uint8_t> truncated = fixtures::Png(kWidth, kHeight, rgb_);
  // Half the file still begins with the PNG signature, so the format is recognised and the failure
  // has to come from decoding.
  truncated.resize(truncated.size() / 2);
  const struct {
    const char* what;
    std::vector<uint8_t> source;
    const char* destination;
  } rows[] = {
      {"not a picture", {'h', 'e', 'l', 'l', 'o'}, "out.png"},
      {"a truncated PNG", truncated, "out.png"},
      {"a TIFF wider than the bound", fixtures::Tiff(100000, kHeight, rgb_, false), "out.png"},
      {"a format the core names but cannot write", fixtures::Png(kWidth, kHeight, rgb_), "out.wmf"},
      {"a destination without a format", fixtures::Png(kWidth, kHeight, rgb_), "out"},
      {"a destination folder that does not exist", fixtures::Png(kWidth, kHeight, rgb_), "none/out.bmp"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Every row overwrites the same in.tif, which is why exactly one entry is expected afterwards.
    // For none/out.bmp that count also shows that the missing folder was not created.
    fixtures::WriteFile(Path("in.tif"), row.source);
    EXPECT_FALSE(ImageCore_ConvertPic(Path("in.tif"), Path(row.destination)));
    EXPECT_FALSE(fs::exists(Path(row.destination)));
    // Nothing half-written is left beside it either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  }
  EXPECT_FALSE(ImageCore_ConvertPic(Path("missing.png"), Path("out.png")));
}

}  // namespace
