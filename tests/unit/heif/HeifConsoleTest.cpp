// Timing, data and error lines of the entry points, each call in a fresh process: timing and data lines in the
// log, nothing but the probe's result on standard output.
#include "HeifTestFiles.h"

#include <gtest/gtest.h>

using heiftest::Fixture;
using heiftest::Probe;
using heiftest::Starting;

namespace {

// The line labels of a run's log, in order ("read_heif", "heif data", ...).
std::vector<std::string> Labels(const heiftest::Tavro_ProbeRun& run) {
  std::vector<std::string> labels;
  for (const std::string& line : run.log)
    labels.push_back(line.substr(0, line.find(": ")));
  return labels;
}

}  // namespace

TEST(HeifConsole, FullImageLinesInOrder) {
  const heiftest::Tavro_ProbeRun run = Probe("i420", Fixture("grid_rot90.heic"));
  EXPECT_EQ(Labels(run),
            (std::vector<std::string>{"read_heif", "heif data", "decode_tiles", "montage_rotate", "copy"}));
  EXPECT_EQ(run.out, (std::vector<std::string>{"result buffer 380 500"}));
  EXPECT_EQ(Starting(run.log, "heif data: "), (std::vector<std::string>{"heif data: 500x380, 2x2, 90"}));
  EXPECT_EQ(run.err, (std::vector<std::string>{"probe done"}));
  const heiftest::Tavro_ProbeRun argb = Probe("argb", Fixture("single.heic"));
  EXPECT_EQ(Starting(argb.log, "color convert: ").size(), 1u);
  EXPECT_EQ(Starting(argb.log, "copy: ").size(), 0u);
}

TEST(HeifConsole, DataLines) {
  const struct {
    const char* mode;
    const char* file;
    const char* line;
  } cases[] = {
      {"i420", "grid_nodimg.heic", "heif data: 256x256, 1x1, 0"},  // a grid without tiles: the first master
      {"i420", "masters.heic", "heif data: 256x192, 1x1, 0"},
      {"thumb_i420", "grid_rot90.heic", "heif thumb data: 128x96, 90"},
      {"thumb_i420", "single.heic", "heif thumb data: 0x0, 0"},  // no thumbnail: no error either
  };
  for (const auto& k : cases) {
    const heiftest::Tavro_ProbeRun run = Probe(k.mode, Fixture(k.file));
    EXPECT_EQ(Starting(run.log, "heif"), (std::vector<std::string>{k.line})) << k.file;
  }
  const heiftest::Tavro_ProbeRun none = Probe("thumb_i420", Fixture("single.heic"));
  EXPECT_EQ(none.err, (std::vector<std::string>{"probe done"}));
  EXPECT_EQ(none.out.back(), "result null -1 -1");
}

TEST(HeifConsole, FailuresWriteOneProcessingLine) {
  const std::string missing = Fixture("no_such_file.heic");
  const heiftest::Tavro_ProbeRun run = Probe("i420", missing);
  ASSERT_EQ(run.err.size(), 2u);
  EXPECT_EQ(run.err[0].rfind("processing '" + missing + "': ", 0), 0u) << run.err[0];
  EXPECT_EQ(run.err[1], "probe done") << "a narrow line after the wide one is not lost";
  EXPECT_TRUE(Starting(run.log, "decode_tiles: ").empty());
  EXPECT_EQ(run.out.back(), "result null -1 -1");

  // The check's text spans lines of its own.
  const heiftest::Tavro_ProbeRun broken = Probe("i420", Fixture("broken_tile.heic"));
  ASSERT_FALSE(broken.err.empty());
  EXPECT_NE(broken.err[0].find("': ensure failed : image != nullptr"), std::string::npos) << broken.err[0];
  EXPECT_TRUE(Starting(broken.log, "montage_rotate: ").empty());
}
