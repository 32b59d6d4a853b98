// Decodes a 12 MP HEIC grid (8 x 6 tiles of 512 x 512, shown 4032 x 3024) to I420 with
// fn_reader_heif_image_i420 and, in the same run, to YCbCr 4:2:0 in memory with libheif using as
// many threads; prints heif-convert's time beside. Ours may take at most 1.2 times libheif's.
#include "Srcs/reader_heif/reader_heif.h"
#include "async/async.h"
#include "common/BenchKit.h"

#include <libheif/heif.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 9;
constexpr double kMaxRatio = 1.2;

double Seconds(const std::function<bool()>& run) {
  const auto start = std::chrono::steady_clock::now();
  if (!run()) {
    std::fprintf(stderr, "decode failed\n");
    std::exit(1);
  }
  return bench::Seconds(start);
}

// Median of kRuns timed runs after one untimed warm-up.
double Median(const std::function<bool()>& run) {
  run();
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i)
    times.push_back(Seconds(run));
  return bench::Median(times);
}

// Our decoder writes timing lines to standard output; they go to /dev/null while it is timed.
class CQuietStdout {
 public:
  CQuietStdout() : m_saved(dup(1)) {
    std::fflush(stdout);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~CQuietStdout() {
    std::fflush(stdout);
    dup2(m_saved, 1);
    close(m_saved);
  }

 private:
  int m_saved;
};

bool Ours(const std::string& path) {
  int width = 0, height = 0;
  const unsigned char* buffer = fn_reader_heif_image_i420(path.c_str(), width, height);
  fn_delete(buffer);
  return buffer && width == 4032 && height == 3024;
}

bool Libheif(const std::string& path, int threads) {
  heif_context* context = heif_context_alloc();
  heif_context_set_max_decoding_threads(context, threads);
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  bool ok = heif_context_read_from_file(context, path.c_str(), nullptr).code == heif_error_Ok &&
            heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
            heif_decode_image(handle, &image, heif_colorspace_YCbCr, heif_chroma_420, nullptr).code == heif_error_Ok;
  ok = ok && heif_image_get_width(image, heif_channel_Y) == 4032;
  if (image)
    heif_image_release(image);
  if (handle)
    heif_image_handle_release(handle);
  heif_context_free(context);
  return ok;
}

}  // namespace

int main() {
  const std::string folder = TAVRO_BENCH_FIXTURES;
  if (bench::RunProgram({"python3", TAVRO_HEIF_FIXTURE_SCRIPT, folder.c_str(), "grid12mp"}) != 0) {
    std::fprintf(stderr, "could not make the 12 MP grid\n");
    return 1;
  }
  const std::string path = folder + "/grid12mp.heic", converted = folder + "/bench_out.y4m";
  const int threads = static_cast<int>(async::pool_size());
  heif_init(nullptr);

  double ours = 0;
  {
    CQuietStdout quiet;
    ours = Median([&] { return Ours(path); });
  }
  const double peer = Median([&] { return Libheif(path, threads); });
  const double convert = Seconds([&] {
    return bench::RunProgram({"heif-convert", "--quiet", path.c_str(), converted.c_str()}) == 0;
  });
  std::remove(converted.c_str());
  heif_deinit();

  const double ratio = ours / peer;
  std::printf("12 MP grid, 48 tiles, %d threads, median of %d runs\n", threads, kRuns);
  std::printf("ours (fn_reader_heif_image_i420): %.1f ms\n", ours * 1000);
  std::printf("libheif (YCbCr 4:2:0 in memory):  %.1f ms\n", peer * 1000);
  std::printf("heif-convert to Y4M (one run):    %.1f ms\n", convert * 1000);
  std::printf("heif_decode_i420: ratio %.2f (needs <= %.1f)\n", ratio, kMaxRatio);
  return ratio <= kMaxRatio ? 0 : 1;
}
