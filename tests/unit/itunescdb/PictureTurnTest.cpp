// The picture turns of the imaging layer: quarter turns both ways and a half turn, JPEG in and out.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "CxImage/CxImage.h"
#include "ItdbFixture.h"

namespace {

// Turns a four-coloured JPEG with CxImage and checks where each colour ends up. The source is made
// and the result decoded with TurboJPEG, so the CxImage codec is not judged by itself; both
// pictures pass through real files between the two. Four distinct corners tell a clockwise turn
// from the opposite one, and the unequal sides show whether width and height were swapped. A
// second test covers input that cannot be loaded.
constexpr int kWidth = 32, kHeight = 16;
// Quadrant colours: top left red, top right green, bottom left blue, bottom right white.
const unsigned char kColours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

std::string QuadrantJpeg() {
  std::vector<unsigned char> pixels(kWidth * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // The row half counts 2 and the column half 1: x = 20, y = 3 gives 0 * 2 + 1 = 1, green.
      const unsigned char* colour = kColours[(y >= kHeight / 2) * 2 + (x >= kWidth / 2)];
      std::copy(colour, colour + 3, &pixels[(y * kWidth + x) * 3]);
    }
  }
  tjhandle handle = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // No chroma subsampling and quality 100 keep the colours close to the originals. The colour
  // edges at x = 16 and y = 8 also fall on the 8 by 8 JPEG blocks, so no block mixes two colours.
  // With jpeg null the library allocates the buffer, hence tjFree after the copy.
  tjCompress2(handle, pixels.data(), kWidth, 0, kHeight, TJPF_RGB, &jpeg, &size, TJSAMP_444, 100, 0);
  std::string bytes(reinterpret_cast<char*>(jpeg), size);
  tjFree(jpeg);
  tjDestroy(handle);
  return bytes;
}

// The colour index (as in kColours) at the centre of each quadrant of the JPEG, and its size.
std::vector<int> Quadrants(const std::string& bytes, int& width, int& height) {
  tjhandle handle = tjInitDecompress();
  int subsampling = 0, colourspace = 0;
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  tjDecompressHeader3(handle, data, bytes.size(), &width, &height, &subsampling, &colourspace);
  std::vector<unsigned char> pixels(width * height * 3);
  tjDecompress2(handle, data, bytes.size(), pixels.data(), width, 0, height, TJPF_RGB, 0);
  tjDestroy(handle);
  std::vector<int> found;
  for (int qy = 0; qy < 2; ++qy) {
    for (int qx = 0; qx < 2; ++qx) {
      // For 32 by 16 the samples lie at x = 8 and 24, y = 4 and 12; for the turned 16 by 32 at x =
      // 4 and 12, y = 8 and 24.
      const unsigned char* p = &pixels[((height / 4 + qy * height / 2) * width + width / 4 + qx * width / 2) * 3];
      // The largest possible distance is 3 * 255 * 255 = 195075, below the start value, so some
      // colour is always picked.
      int best = -1, bestDistance = 1 << 30;
      for (int c = 0; c < 4; ++c) {
        int distance = 0;
        for (int k = 0; k < 3; ++k)
          distance += (p[k] - kColours[c][k]) * (p[k] - kColours[c][k]);
        if (distance < bestDistance)
          best = c, bestDistance = distance;
      }
      found.push_back(best);
    }
  }
  return found;
}

TEST(PictureTurn, QuarterAndHalfTurns) {
  ItdbFiles files;
  const std::string source = files.Put("source.jpg", QuadrantJpeg());
  // Quadrants are listed as they look after the turn. Clockwise, the old bottom left (2) comes to
  // the top left and the old top left (0) to the top right.
  const struct {
    const char* name;
    bool (CxImage::*turn)(CxImage*);
    int width, height;
    std::vector<int> quadrants;  // top left, top right, bottom left, bottom right
  } rows[] = {
      {"clockwise", &CxImage::RotateRight, kHeight, kWidth, {2, 0, 3, 1}},
      {"counter-clockwise", &CxImage::RotateLeft, kHeight, kWidth, {1, 3, 0, 2}},
      {"half", &CxImage::Rotate180, kWidth, kHeight, {3, 2, 1, 0}},
  };
  for (const auto& row : rows) {
    CxImage image(CXIMAGE_FORMAT_UNKNOWN);
    const unsigned int format = CxImage::GetTypeIdFromName("JPG");
    ASSERT_EQ(CXIMAGE_FORMAT_JPG, format);
    ASSERT_TRUE(image.Load(source.c_str(), format)) << row.name;
    // A call through a member pointer cannot use default arguments, so the null is written out.
    ASSERT_TRUE((image.*row.turn)(nullptr)) << row.name;
    const std::string turned = files.Path("turned.jpg");
    ASSERT_TRUE(image.Save(turned.c_str(), format)) << row.name;
    int width = 0, height = 0;
    // Quadrants fills width and height, so it must run before the two size checks.
    EXPECT_EQ(row.quadrants, Quadrants(ItdbFiles::Get(turned), width, height)) << row.name;
    EXPECT_EQ(row.width, width) << row.name;
    EXPECT_EQ(row.height, height) << row.name;
  }
}

TEST(PictureTurn, UnreadablePicturesAreLeftAlone) {
  ItdbFiles files;
  CxImage image(CXIMAGE_FORMAT_UNKNOWN);
  EXPECT_FALSE(image.Load(files.Put("bad.jpg", "not a picture").c_str(), CXIMAGE_FORMAT_JPG));
  EXPECT_FALSE(image.Load(files.Path("missing.jpg").c_str(), CXIMAGE_FORMAT_JPG));
  // Both loads failed, so the image holds no picture to turn or save.
  EXPECT_FALSE(image.RotateRight());
  EXPECT_FALSE(image.Save(files.Path("out.jpg").c_str(), CXIMAGE_FORMAT_JPG));
  EXPECT_EQ(static_cast<unsigned int>(CXIMAGE_FORMAT_UNKNOWN), CxImage::GetTypeIdFromName("heic"));
}

}  // namespace
