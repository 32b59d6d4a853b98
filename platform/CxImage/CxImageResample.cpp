// CxImage: resampling. The bilinear and nearest-pixel scaling of modes 0 and 1, and the area averaging of an exact
// halving, go to libyuv where its limits allow; other area averaging, the bicubic spline of mode 2 and every mode
// beyond libyuv's limits go to our own separable scaler. (libyuv's box filter is exact only for 2 x 2 boxes: its
// averages of larger ones are rounded badly.)
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "CxImage/CxImage.h"
#include "CxImage/CxImageCodec.h"

namespace {

// libyuv's scalers take sides up to this.
constexpr long kYuvMaxSide = 32767;
// Fixed-point weights of our own scaler: 1.0 is 1 << kWeightBits.
constexpr int kWeightBits = 16;

enum class InterKernel { Nearest, Triangle, Area, BSpline };

// The source samples each output sample of one axis takes, with weights summing to 1 << kWeightBits.
struct InterTaps {
  std::vector<uint32_t> start;  // per output: first entry in index/weight
  std::vector<uint32_t> index;
  std::vector<int32_t> weight;
};

double InterBSpline(double t) {
  t = std::fabs(t);
  if (t < 1)
    return (4 - 6 * t * t + 3 * t * t * t) / 6;
  if (t < 2)
    return (2 - t) * (2 - t) * (2 - t) / 6;
  return 0;
}

InterTaps InterAxisTaps(uint32_t from, uint32_t to, InterKernel kernel) {
  InterTaps taps;
  const double scale = static_cast<double>(from) / to;
  std::vector<std::pair<int64_t, double>> found;
  for (uint32_t i = 0; i < to; ++i) {
    found.clear();
    // Output sample centres sit at (i + 0.5) * scale in source pixels, whose centres sit at j + 0.5.
    const double centre = (i + 0.5) * scale - 0.5;
    switch (kernel) {
      case InterKernel::Nearest:
        found.emplace_back(static_cast<int64_t>(std::floor((i + 0.5) * scale)), 1.0);
        break;
      case InterKernel::Triangle: {
        const double base = std::floor(centre);
        found.emplace_back(static_cast<int64_t>(base), 1 - (centre - base));
        found.emplace_back(static_cast<int64_t>(base) + 1, centre - base);
        break;
      }
      case InterKernel::Area: {
        // The share of each source pixel in [i * scale, (i + 1) * scale).
        const double left = i * scale, right = (i + 1) * scale;
        for (int64_t j = static_cast<int64_t>(std::floor(left)); j < right; ++j)
          found.emplace_back(j, std::min<double>(right, j + 1) - std::max<double>(left, j));
        break;
      }
      case InterKernel::BSpline: {
        const int64_t base = static_cast<int64_t>(std::floor(centre));
        for (int64_t j = base - 1; j <= base + 2; ++j)
          found.emplace_back(j, InterBSpline(centre - j));
        break;
      }
    }
    double total = 0;
    for (const auto& tap : found)
      total += tap.second;
    taps.start.push_back(static_cast<uint32_t>(taps.index.size()));
    // Rounded weights, the rest of the unit going to the heaviest one; edges repeat the border pixel.
    int32_t sum = 0;
    size_t heaviest = taps.weight.size();
    for (const auto& tap : found) {
      const int32_t w = static_cast<int32_t>(std::lround(tap.second / total * (1 << kWeightBits)));
      if (w <= 0)
        continue;
      if (heaviest == taps.weight.size() || w > taps.weight[heaviest])
        heaviest = taps.weight.size();
      taps.index.push_back(static_cast<uint32_t>(std::clamp<int64_t>(tap.first, 0, from - 1)));
      taps.weight.push_back(w);
      sum += w;
    }
    if (heaviest == taps.weight.size()) {  // every share rounded away: the centre pixel
      taps.index.push_back(static_cast<uint32_t>(std::clamp<int64_t>(std::lround(centre), 0, from - 1)));
      taps.weight.push_back(0);
    }
    taps.weight[heaviest] += (1 << kWeightBits) - sum;
  }
  taps.start.push_back(static_cast<uint32_t>(taps.index.size()));
  return taps;
}

// One pixel's four channels as single-precision lanes.
typedef float InterLanes __attribute__((vector_size(16)));

// Our own scaler: for each output row the weighted sum of its source rows, then the weighted columns of that sum,
// in single precision (exact enough for any number of taps, and vectorized on every target).
void InterSeparable(const cximage::Picture& source, uint32_t width, uint32_t height, InterKernel kernel,
                    std::vector<uint8_t>& out) {
  const InterTaps columns = InterAxisTaps(source.width, width, kernel);
  const InterTaps rows = InterAxisTaps(source.height, height, kernel);
  const size_t sourceRow = static_cast<size_t>(source.width) * 4;
  const float unit = 1.0f / (1 << kWeightBits);
  std::vector<float> sum(sourceRow);
  out.resize(static_cast<size_t>(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (uint32_t t = rows.start[y]; t < rows.start[y + 1]; ++t) {
      const uint8_t* row = &source.rgba[rows.index[t] * sourceRow];
      const float w = rows.weight[t] * unit;
      for (size_t i = 0; i < sourceRow; ++i)
        sum[i] += w * row[i];
    }
    uint8_t* target = &out[static_cast<size_t>(y) * width * 4];
    for (uint32_t x = 0; x < width; ++x, target += 4) {
      InterLanes pixel = {0.5f, 0.5f, 0.5f, 0.5f};
      for (uint32_t t = columns.start[x]; t < columns.start[x + 1]; ++t) {
        InterLanes at;
        memcpy(&at, &sum[static_cast<size_t>(columns.index[t]) * 4], sizeof at);
        pixel += at * (columns.weight[t] * unit);
      }
      for (int c = 0; c < 4; ++c)
        target[c] = static_cast<uint8_t>(std::min(255.0f, pixel[c]));
    }
  }
}

}  // namespace

bool CxImage::Resample(long newWidth, long newHeight, int mode, CxImage* dest) {
  if (!IsValid() || newWidth <= 0 || newHeight <= 0 || !cximage::SizeAllowed(newWidth, newHeight) ||
      mode < kResampleBilinear || mode > kResampleBicubic)
    return false;
  const uint32_t width = static_cast<uint32_t>(newWidth), height = static_cast<uint32_t>(newHeight);
  const cximage::Picture& source = m_picture;
  std::vector<uint8_t> out;
  if (width == source.width && height == source.height) {
    out = source.rgba;
    InterTake(dest, width, height, out);
    return true;
  }
  // Opaque pictures that grow on neither side are averaged over the covered areas.
  const bool area = mode == kResampleBilinear && width <= source.width && height <= source.height && !source.alpha;
  const bool halving = source.width == 2 * width && source.height == 2 * height;
  const bool yuvSized = std::max<long>({newWidth, newHeight, source.width, source.height}) <= kYuvMaxSide;
  if (yuvSized && mode != kResampleBicubic && (!area || halving)) {
    const libyuv::FilterMode filter = area                       ? libyuv::kFilterBox
                                      : mode == kResampleNearest ? libyuv::kFilterNone
                                                                 : libyuv::kFilterBilinear;
    out.resize(static_cast<size_t>(width) * height * 4);
    if (libyuv::ARGBScale(source.rgba.data(), static_cast<int>(source.width) * 4, static_cast<int>(source.width),
                          static_cast<int>(source.height), out.data(), static_cast<int>(width) * 4,
                          static_cast<int>(width), static_cast<int>(height), filter) != 0)
      return false;
  } else {
    const InterKernel kernel = mode == kResampleBicubic   ? InterKernel::BSpline
                               : area                     ? InterKernel::Area
                               : mode == kResampleNearest ? InterKernel::Nearest
                                                          : InterKernel::Triangle;
    InterSeparable(source, width, height, kernel, out);
  }
  InterTake(dest, width, height, out);
  return true;
}
