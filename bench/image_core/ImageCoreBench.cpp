// Scales a 12 MP JPEG (made by ffmpeg) to a quarter of its pixels, file to file: with ImageCore_ZoomPic (decode,
// resample mode 0, encode) and, in the same run, with the raw calls (TurboJPEG decode, libyuv box scale, TurboJPEG
// encode at the same quality and subsampling); prints ffmpeg's time beside. Ours may take at most 1.5 times the
// raw calls.
#include <libyuv/scale_argb.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/BenchKit.h"
#include "CxImage/CxImage.h"
#include "XImageCore/XImageCore.h"

namespace {

constexpr int kWidth = 4032, kHeight = 3024;
constexpr int kRuns = 9;
constexpr double kMaxRatio = 1.5;

double Timed(const std::function<bool()>& run) {
  const auto start = std::chrono::steady_clock::now();
  if (!run()) {
    std::fprintf(stderr, "a scaling failed\n");
    std::exit(1);
  }
  return bench::Seconds(start);
}

bool ReadAll(const std::string& path, std::vector<unsigned char>& bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file)
    return false;
  std::fseek(file, 0, SEEK_END);
  bytes.resize(static_cast<size_t>(std::ftell(file)));
  std::fseek(file, 0, SEEK_SET);
  const bool whole = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  std::fclose(file);
  return whole;
}

// The raw calls: read, decode to BGRA (libyuv's ARGB), box scale, encode, write.
bool Raw(const std::string& source, const std::string& destination) {
  std::vector<unsigned char> jpeg;
  if (!ReadAll(source, jpeg))
    return false;
  tjhandle decoder = tjInitDecompress();
  std::vector<unsigned char> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
  const bool decoded =
      tjDecompress2(decoder, jpeg.data(), jpeg.size(), pixels.data(), kWidth, 0, kHeight, TJPF_BGRA, 0) == 0;
  tjDestroy(decoder);
  const int width = kWidth / 2, height = kHeight / 2;
  std::vector<unsigned char> scaled(static_cast<size_t>(width) * height * 4);
  if (!decoded || libyuv::ARGBScale(pixels.data(), kWidth * 4, kWidth, kHeight, scaled.data(), width * 4, width, height,
                                    libyuv::kFilterBox) != 0)
    return false;
  tjhandle encoder = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const bool encoded = tjCompress2(encoder, scaled.data(), width, 0, height, TJPF_BGRA, &out, &size,
                                   CxImage::kJpegSubsampling, CxImage::kJpegQuality, 0) == 0;
  tjDestroy(encoder);
  FILE* file = encoded ? std::fopen(destination.c_str(), "wb") : nullptr;
  const bool written = file && std::fwrite(out, 1, size, file) == size;
  if (file)
    std::fclose(file);
  tjFree(out);
  return written;
}

}  // namespace

int main() {
  char folder[] = "/tmp/image_core_bench.XXXXXX";
  if (!mkdtemp(folder))
    return 1;
  const std::string source = std::string(folder) + "/photo.jpg", ours = std::string(folder) + "/ours.jpg",
                    raw = std::string(folder) + "/raw.jpg", ffmpeg = std::string(folder) + "/ffmpeg.jpg";
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  const std::string lavfi = "testsrc2=size=" + size + ":rate=1";
  if (bench::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", lavfi.c_str(), "-frames:v",
                         "1", "-q:v", "2", source.c_str()}) != 0) {
    std::fprintf(stderr, "ffmpeg could not make the 12 MP picture\n");
    return 1;
  }

  // The two paths in turn, so that both see the same machine.
  std::vector<double> oursTimes, rawTimes;
  Timed([&] { return ImageCore_ZoomPic(source, ours, kWidth / 2, kHeight / 2, 0); });
  Timed([&] { return Raw(source, raw); });
  for (int i = 0; i < kRuns; ++i) {
    oursTimes.push_back(Timed([&] { return ImageCore_ZoomPic(source, ours, kWidth / 2, kHeight / 2, 0); }));
    rawTimes.push_back(Timed([&] { return Raw(source, raw); }));
  }
  // Beside the bound: a size that is no exact halving, so that our own area scaler does the work.
  std::vector<double> otherTimes;
  for (int i = 0; i < kRuns; ++i)
    otherTimes.push_back(Timed([&] { return ImageCore_ZoomPic(source, ours, 2000, 1500, 0); }));
  const double oursTime = bench::Median(oursTimes), rawTime = bench::Median(rawTimes);
  const std::string scale = "scale=" + std::to_string(kWidth / 2) + ":" + std::to_string(kHeight / 2) + ":flags=area";
  const double ffmpegTime = Timed([&] {
    return bench::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source.c_str(), "-vf", scale.c_str(),
                              "-q:v", "3", ffmpeg.c_str()}) == 0;
  });

  ImageCore_ZoomPic(source, ours, kWidth / 2, kHeight / 2, 0);
  CxImage check;
  const bool right = check.Load(ours.c_str(), CXIMAGE_FORMAT_JPG) && check.GetWidth() == kWidth / 2 &&
                     check.GetHeight() == kHeight / 2;
  for (const std::string& path : {source, ours, raw, ffmpeg})
    std::remove(path.c_str());
  rmdir(folder);
  if (!right) {
    std::fprintf(stderr, "ImageCore_ZoomPic wrote a wrong picture\n");
    return 1;
  }
  std::printf("12 MP JPEG to %dx%d, file to file, median of %d runs\n", kWidth / 2, kHeight / 2, kRuns);
  std::printf("ours (ImageCore_ZoomPic, mode 0):             %.1f ms\n", oursTime * 1000);
  std::printf("raw (TurboJPEG, libyuv box, TurboJPEG):       %.1f ms\n", rawTime * 1000);
  std::printf("ours to 2000x1500 (our own area scaler):      %.1f ms\n", bench::Median(otherTimes) * 1000);
  std::printf("ffmpeg (area scale, one run, process start):  %.1f ms\n", ffmpegTime * 1000);
  const bool met = bench::ReportRatio("image_core_zoom", oursTime / rawTime, bench::Bound::AtMost, kMaxRatio);
  return met ? 0 : 1;
}
