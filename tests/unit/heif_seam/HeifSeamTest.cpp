// How decode_tile drives the HEVC decoder: configuration, 16384-byte pushes, the flush, decode
// results, the picture copy and the release on every way out.
#include "FakeDe265.h"
#include "Srcs/reader_heif/heif_tiles.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Checks the exact sequence of decoder calls that decode_tile makes, using the scripted FakeDe265
// in place of the real library. A test resets the fake, adjusts its script, decodes some bytes and
// compares the recorded events. Feeding cuts off everything up to and including these
// configuration calls, so the expected lists begin with the first push. Released gives the two
// calls that must end each run that created a decoder, and Joined appends them to an expected
// list.
const std::vector<std::string> kConfiguration = {"bool 0 0", "bool 6 0", "bool 7 0", "bool 8 0", "int 5 10000"};

// The events after the configuration.
std::vector<std::string> Feeding(const FakeDe265& fake) {
  // Looks for the five settings as one unbroken run, so a missing, reordered or interrupted
  // setting counts as not configured.
  auto it = std::search(fake.events.begin(), fake.events.end(), kConfiguration.begin(), kConfiguration.end());
  EXPECT_NE(it, fake.events.end()) << "decoder not configured";
  // Without a match, all events are returned, which keeps the iterator from moving past the end
  // and shows the full record in the failure text.
  return it == fake.events.end() ? fake.events
                                 : std::vector<std::string>(it + kConfiguration.size(), fake.events.end());
}

std::vector<std::string> Released() { return {"reset", "free"}; }

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(TileDecoderSeam, PushesChunksAndFlushesOnce) {
  const struct {
    std::size_t size;
    std::vector<std::string> feeding;
  } cases[] = {
      {100, {"push 100 at 0", "flush", "decode", "peek", "get"}},
      {16384, {"push 16384 at 0", "flush", "decode", "peek", "get"}},
      {16385, {"push 16384 at 0", "decode", "push 1 at 16384", "flush", "decode", "peek", "get"}},
      {40000,
       {"push 16384 at 0", "decode", "push 16384 at 16384", "decode", "push 7232 at 32768", "flush", "decode", "peek",
        "get"}},
  };
  for (const auto& k : cases) {
    FakeDe265& fake = FakeDe265::Reset();
    decode_tile(std::vector<unsigned char>(k.size, 0x11));
    EXPECT_EQ(fake.events.front(), "new");
    EXPECT_EQ(Feeding(fake), Joined(k.feeding, Released())) << k.size << " bytes";
  }
}

TEST(TileDecoderSeam, EmptyDataMakesNoDecoder) {
  FakeDe265& fake = FakeDe265::Reset();
  TileYuvImage tile = decode_tile({});
  // Not even "new" is recorded, so there is nothing to release either.
  EXPECT_TRUE(fake.events.empty());
  EXPECT_TRUE(tile.y.empty() && tile.u.empty() && tile.v.empty());
}

TEST(TileDecoderSeam, DecodeResults) {
  const struct {
    const char* name;
    std::vector<std::pair<de265_error, int>> results;
    std::vector<std::string> feeding;
  } cases[] = {
      {"queue full releases a picture and goes on",
       {{DE265_ERROR_IMAGE_BUFFER_FULL, 1}},
       {"push 16384 at 0", "decode", "release", "push 1 at 16384", "flush", "decode", "peek", "get"}},
      {"another error ends the feeding; the picture so far is used",
       {{DE265_ERROR_PREMATURE_END_OF_SLICE, 1}},
       {"push 16384 at 0", "decode", "get"}},
      {"waiting for input after the flush ends the feeding",
       {{DE265_OK, 1}, {DE265_ERROR_WAITING_FOR_INPUT_DATA, 1}},
       {"push 16384 at 0", "decode", "push 1 at 16384", "flush", "decode", "get"}},
  };
  for (const auto& k : cases) {
    FakeDe265& fake = FakeDe265::Reset();
    fake.decodeResults = k.results;
    TileYuvImage tile = decode_tile(std::vector<unsigned char>(16385, 0x22));
    EXPECT_EQ(Feeding(fake), Joined(k.feeding, Released())) << k.name;
    // Width 4 is that of the fake's picture, so a decode error did not stop it from being copied.
    EXPECT_EQ(tile.width, 4) << k.name;
  }
}

TEST(TileDecoderSeam, PicturePlanesArePacked) {
  FakeDe265::Reset();
  TileYuvImage tile = decode_tile(std::vector<unsigned char>(10, 0x33));
  EXPECT_EQ(tile.width, 4);
  EXPECT_EQ(tile.height, 2);
  // The eight visible samples follow each other without the four padding bytes that end each
  // source row.
  EXPECT_EQ(tile.y, (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(tile.u, (std::vector<unsigned char>{10, 11}));
  EXPECT_EQ(tile.v, (std::vector<unsigned char>{20, 21}));
}

TEST(TileDecoderSeam, FailuresThrowAndReleaseTheDecoder) {
  const struct {
    const char* condition;
    void (*script)(FakeDe265&);
  } cases[] = {
      {"err == DE265_OK", [](FakeDe265& f) { f.pushResult = DE265_ERROR_OUT_OF_MEMORY; }},
      {"err == DE265_OK", [](FakeDe265& f) { f.flushResult = DE265_ERROR_OUT_OF_MEMORY; }},
      {"image != nullptr", [](FakeDe265& f) { f.picture = false; }},
  };
  for (const auto& k : cases) {
    FakeDe265& fake = FakeDe265::Reset();
    k.script(fake);
    try {
      decode_tile(std::vector<unsigned char>(500, 0x44));
      // Records the failure without leaving the test, so the release is still checked below.
      ADD_FAILURE() << "no exception for " << k.condition;
    } catch (const EnsureException& e) {
      // rfind with position 0 tests for a prefix: the condition must match, while the file and
      // line after it are left open.
      EXPECT_EQ(std::string(e.what()).rfind(std::string("ensure failed : ") + k.condition + "\n", 0), 0u) << e.what();
    }
    // Must be an ASSERT, because end() - 2 below needs at least two events.
    ASSERT_GE(fake.events.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(fake.events.end() - 2, fake.events.end()), Released()) << k.condition;
  }
}
