// Resampling in the three modes, cropping by the rectangle rules and quarter turns, on known patterns.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CxImage/CxImage.h"

namespace {

// An opaque (or, with alpha, half-transparent) picture whose red and green channels are f(x, y).
CxImage Picture(uint32_t width, uint32_t height, const std::function<int(uint32_t, uint32_t)>& f, bool alpha = false) {
  std::vector<uint8_t> rgba;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t v = static_cast<uint8_t>(f(x, y));
      rgba.insert(rgba.end(), {v, v, 200, static_cast<uint8_t>(alpha ? 128 : 255)});
    }
  CxImage image;
  EXPECT_TRUE(image.CreateFromRGBA(rgba.data(), width, height, alpha));
  return image;
}

int Red(const CxImage& image, uint32_t x, uint32_t y) { return image.Pixels()[(y * image.GetWidth() + x) * 4]; }

TEST(Resample, AreaAveragingOfMode0) {
  // One-pixel stripes: every output pixel covering three columns holds their average, where a sampling filter
  // would keep whole stripes.
  const CxImage stripes = Picture(30, 30, [](uint32_t x, uint32_t) { return x % 3 == 0 ? 255 : 0; });
  for (bool inPlace : {false, true}) {
    CxImage source = stripes;
    CxImage out;
    ASSERT_TRUE(source.Resample(10, 10, CxImage::kResampleBilinear, inPlace ? nullptr : &out));
    const CxImage& result = inPlace ? source : out;
    ASSERT_EQ(result.GetWidth(), 10u);
    for (uint32_t y = 0; y < 10; ++y)
      for (uint32_t x = 0; x < 10; ++x)
        ASSERT_NEAR(Red(result, x, y), 85, 1) << x << "," << y;
  }
  // The same with steps libyuv's box does not take, and to a single pixel.
  const CxImage halves = Picture(1200, 600, [](uint32_t x, uint32_t) { return x < 600 ? 255 : 0; });
  for (long side : {1L, 2L}) {
    CxImage source = halves;
    CxImage out;
    ASSERT_TRUE(source.Resample(side, 1, CxImage::kResampleBilinear, &out));
    EXPECT_NEAR(Red(out, 0, 0), side == 1 ? 128 : 255, 1) << side;
  }
  // An exact halving (libyuv's 2 x 2 box) averages the same way.
  CxImage checker = Picture(20, 20, [](uint32_t x, uint32_t y) { return (x + y) % 2 ? 255 : 0; });
  ASSERT_TRUE(checker.Resample(10, 10, CxImage::kResampleBilinear));
  for (uint32_t x = 0; x < 10; ++x)
    EXPECT_NEAR(Red(checker, x, x), 128, 1) << x;
  // Large boxes average exactly as well (a box filter that rounds its reciprocal would darken white).
  for (long side : {4L, 3L}) {
    CxImage white = Picture(1000, 1000, [](uint32_t, uint32_t) { return 255; });
    ASSERT_TRUE(white.Resample(side, side, CxImage::kResampleBilinear));
    EXPECT_EQ(Red(white, side - 1, side - 1), 255) << side;
  }
  // Non-integer steps average the covered area within a level or two.
  CxImage ramp = Picture(300, 200, [](uint32_t x, uint32_t) { return x * 255 / 299; });
  CxImage out;
  ASSERT_TRUE(ramp.Resample(70, 45, CxImage::kResampleBilinear, &out));
  for (uint32_t x = 0; x < 70; ++x)
    EXPECT_NEAR(Red(out, x, 20), (x + 0.5) * 300 / 70 * 255 / 299, 3) << x;
}

TEST(Resample, BilinearNearestAndBicubicOnKnownPatterns) {
  // A 2 x 2 checker grown four times: nearest keeps blocks, bilinear and the spline blend between them.
  const CxImage checker = Picture(2, 2, [](uint32_t x, uint32_t y) { return (x + y) % 2 ? 255 : 0; });
  CxImage source = checker;
  CxImage nearest, bilinear, bicubic;
  ASSERT_TRUE(source.Resample(8, 8, CxImage::kResampleNearest, &nearest));
  ASSERT_TRUE(source.Resample(8, 8, CxImage::kResampleBilinear, &bilinear));
  ASSERT_TRUE(source.Resample(8, 8, CxImage::kResampleBicubic, &bicubic));
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      ASSERT_EQ(Red(nearest, x, y), ((x / 4 + y / 4) % 2) * 255) << x << "," << y;
  EXPECT_NEAR(Red(bilinear, 0, 0), 0, 1);     // corners keep their colour
  EXPECT_NEAR(Red(bilinear, 3, 3), 112, 16);  // near the middle all four blend
  EXPECT_NEAR(Red(bilinear, 4, 4), 112, 16);
  EXPECT_GT(Red(bicubic, 0, 0), 0);  // the spline smooths even at the corners
  EXPECT_LT(Red(bicubic, 0, 0), 128);
  EXPECT_NEAR(Red(bicubic, 3, 4), 128, 12);
  // A linear ramp stays linear inside under bilinear and the spline (which reproduces straight lines).
  CxImage ramp = Picture(64, 8, [](uint32_t x, uint32_t) { return x * 4; });
  for (int mode : {CxImage::kResampleBilinear, CxImage::kResampleBicubic}) {
    CxImage out;
    ASSERT_TRUE(ramp.Resample(128, 8, mode, &out));
    for (uint32_t x = 8; x < 120; ++x)
      EXPECT_NEAR(Red(out, x, 4), (x + 0.5) / 2 * 4 - 2, 3) << "mode " << mode << " x " << x;
  }
  // A transparent picture shrinks bilinearly and keeps its alpha.
  CxImage clear = Picture(
      20, 20, [](uint32_t x, uint32_t) { return x * 10; }, true);
  CxImage small;
  ASSERT_TRUE(clear.Resample(10, 10, CxImage::kResampleBilinear, &small));
  EXPECT_TRUE(small.HasAlpha());
  EXPECT_EQ(small.Pixels()[3], 128);
}

TEST(Resample, SizesAndModesOutsideTheRulesFail) {
  CxImage image = Picture(4, 4, [](uint32_t x, uint32_t y) { return x * 60 + y; });
  const std::vector<uint8_t> before = image.Pixels();
  const struct {
    long width, height;
    int mode;
  } rows[] = {{0, 4, 0}, {4, 0, 1}, {-2, 4, 2}, {4, 4, 3}, {4, 4, -1}, {70000, 4, 0}, {40000, 40000, 1}};
  for (const auto& row : rows) {
    CxImage out;
    EXPECT_FALSE(image.Resample(row.width, row.height, row.mode, &out)) << row.width << "x" << row.height;
    EXPECT_FALSE(out.IsValid());
  }
  EXPECT_FALSE(CxImage().Resample(2, 2, 0));
  // The same size is a copy; in place (no destination) the picture itself changes.
  CxImage copy;
  ASSERT_TRUE(image.Resample(4, 4, CxImage::kResampleBicubic, &copy));
  EXPECT_EQ(copy.Pixels(), before);
  ASSERT_TRUE(image.Resample(2, 3, CxImage::kResampleNearest));
  EXPECT_EQ(image.GetWidth(), 2u);
  EXPECT_EQ(image.GetHeight(), 3u);
}

TEST(Resample, PicturesWiderThanLibyuvTakesUseOurOwnScaler) {
  CxImage wide = Picture(40000, 2, [](uint32_t x, uint32_t) { return x < 20000 ? 0 : 255; });
  for (int mode : {CxImage::kResampleBilinear, CxImage::kResampleNearest, CxImage::kResampleBicubic}) {
    CxImage out;
    ASSERT_TRUE(wide.Resample(4, 2, mode, &out)) << mode;
    EXPECT_EQ(Red(out, 0, 0), 0) << mode;
    EXPECT_EQ(Red(out, 3, 1), 255) << mode;
  }
}

TEST(Crop, RectangleRules) {
  CxImage image = Picture(100, 100, [](uint32_t x, uint32_t y) { return x; });
  const struct {
    long left, top, right, bottom;
    uint32_t width, height;
    int firstRed;
  } rows[] = {
      {90, 90, 110, 110, 10, 10, 90},  // reaches past the picture: clamped
      {110, 110, 90, 90, 10, 10, 90},  // reversed pairs
      {30, 5, 10, 25, 20, 20, 10},     // one pair reversed
      {-20, -20, 5, 5, 5, 5, 0},       // starts before the picture
      {0, 0, 100, 100, 100, 100, 0},   // the whole picture
  };
  for (const auto& row : rows) {
    CxImage out;
    ASSERT_TRUE(image.Crop(row.left, row.top, row.right, row.bottom, &out)) << row.left << "," << row.top;
    EXPECT_EQ(out.GetWidth(), row.width);
    EXPECT_EQ(out.GetHeight(), row.height);
    EXPECT_EQ(Red(out, 0, 0), row.firstRed);
  }
  for (const auto& empty :
       std::vector<std::vector<long>>{{10, 10, 10, 50}, {10, 10, 50, 10}, {100, 0, 120, 10}, {-10, -10, 0, 0}}) {
    CxImage out;
    EXPECT_FALSE(image.Crop(empty[0], empty[1], empty[2], empty[3], &out));
    EXPECT_FALSE(out.IsValid());
  }
  EXPECT_EQ(image.GetWidth(), 100u);
}

TEST(Rotate, EveryPixelLandsWhereTheTurnPutsIt) {
  // A 3 x 2 picture whose every pixel is told apart by its red (x), green (y) and alpha.
  constexpr uint32_t kWidth = 3, kHeight = 2;
  std::vector<uint8_t> rgba;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x)
      rgba.insert(rgba.end(),
                  {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7, static_cast<uint8_t>(10 + x + 3 * y)});
  CxImage source;
  ASSERT_TRUE(source.CreateFromRGBA(rgba.data(), kWidth, kHeight, true));
  const struct {
    const char* name;
    bool (CxImage::*turn)(CxImage*);
    uint32_t width, height;
    // Where the source pixel (x, y) lands.
    uint32_t (*toX)(uint32_t x, uint32_t y);
    uint32_t (*toY)(uint32_t x, uint32_t y);
  } rows[] = {
      {"clockwise", &CxImage::RotateRight, kHeight, kWidth, [](uint32_t, uint32_t y) { return kHeight - 1 - y; },
       [](uint32_t x, uint32_t) { return x; }},
      {"counter-clockwise", &CxImage::RotateLeft, kHeight, kWidth, [](uint32_t, uint32_t y) { return y; },
       [](uint32_t x, uint32_t) { return kWidth - 1 - x; }},
      {"half", &CxImage::Rotate180, kWidth, kHeight, [](uint32_t x, uint32_t) { return kWidth - 1 - x; },
       [](uint32_t, uint32_t y) { return kHeight - 1 - y; }},
  };
  for (const auto& row : rows)
    for (bool inPlace : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (inPlace ? " in place" : " into another"));
      CxImage image = source, out;
      ASSERT_TRUE((image.*row.turn)(inPlace ? nullptr : &out));
      const CxImage& result = inPlace ? image : out;
      if (!inPlace)
        EXPECT_EQ(image.Pixels(), rgba);  // the source stays as it was
      ASSERT_EQ(result.GetWidth(), row.width);
      ASSERT_EQ(result.GetHeight(), row.height);
      EXPECT_TRUE(result.HasAlpha());
      for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
          const size_t at = (row.toY(x, y) * row.width + row.toX(x, y)) * 4;
          const std::vector<uint8_t> pixel(result.Pixels().begin() + at, result.Pixels().begin() + at + 4);
          EXPECT_EQ(pixel,
                    std::vector<uint8_t>(rgba.begin() + (y * kWidth + x) * 4, rgba.begin() + (y * kWidth + x) * 4 + 4))
              << x << "," << y;
        }
    }
  // Four quarter turns either way, or two half turns, give the picture back.
  for (auto turn : {&CxImage::RotateRight, &CxImage::RotateLeft}) {
    CxImage image = source;
    for (int i = 0; i < 4; ++i)
      ASSERT_TRUE((image.*turn)(nullptr));
    EXPECT_EQ(image.Pixels(), rgba);
  }
  CxImage empty, out;
  EXPECT_FALSE(empty.RotateRight(&out));
  EXPECT_FALSE(empty.RotateLeft());
  EXPECT_FALSE(empty.Rotate180(&out));
  EXPECT_FALSE(out.IsValid());
}

}  // namespace
