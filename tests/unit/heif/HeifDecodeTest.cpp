// The decoder's entry points against heif-convert's and ffmpeg's pictures, hostile and truncated
// files, tile decoding order and failures, and calls from two threads at once.
#include "HeifTestFiles.h"
#include "Srcs/reader_heif/reader_heif.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <thread>

using heiftest::Fixture;

namespace {

using Entry = const unsigned char* (*)(const char*, int&, int&);

// Runs the decoder's four entry points on fixture files and compares their buffers with reference
// pictures, allowing small differences per sample. Call wraps one entry point and takes ownership
// of the buffer, and I420Size works out its length, since the entry points report only width and
// height. Files that cannot be decoded must give a null buffer. The last tests go below the entry
// points to read_heif, decode_tiles and decode_tile, where a failure is an EnsureException
// instead.
struct Tavro_Decoded {
  // The buffer belongs to the caller and must go back through fn_delete, hence the custom deleter.
  std::unique_ptr<const unsigned char, void (*)(const unsigned char*)> buffer{nullptr, fn_delete};
  int width = -1;
  int height = -1;
};

Tavro_Decoded Call(Entry entry, const std::string& path) {
  Tavro_Decoded d;
  d.buffer.reset(entry(path.c_str(), d.width, d.height));
  return d;
}

std::size_t I420Size(int w, int h) {
  // Chroma planes are rounded up for odd sizes: 321 x 241 gives 77361 luma bytes plus two planes
  // of 161 x 121, together 116323. The cast comes first so that the product is not computed in
  // int.
  return static_cast<std::size_t>(w) * h + 2 * static_cast<std::size_t>((w + 1) / 2) * ((h + 1) / 2);
}

std::vector<std::string> Words(const std::string& path) {
  std::vector<unsigned char> bytes = heiftest::ReadBytes(path);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::vector<std::string> words;
  for (std::string w; in >> w;)
    words.push_back(w);
  return words;
}

// libheif's decode of the primary image's first thumbnail, turned by its own rotation, in I420; empty on failure.
heiftest::Tavro_I420 LibheifThumbnail(const std::string& path) {
  heiftest::Tavro_I420 picture;
  std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
  heif_image_handle* handle = nullptr;
  // Each failure returns the still empty picture; the caller's size checks then fail instead of
  // comparing nothing.
  if (heif_context_read_from_file(context.get(), path.c_str(), nullptr).code != heif_error_Ok ||
      heif_context_get_primary_image_handle(context.get(), &handle).code != heif_error_Ok)
    return picture;
  // The raw handle is wrapped only once the call has succeeded. The owners are destroyed in
  // reverse order, so image and handles go before the context.
  std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> primary(handle, heif_image_handle_release);
  heif_item_id id = 0;
  heif_image_handle* thumbHandle = nullptr;
  // Room for one ID is offered, so the result is 1 if there is a thumbnail and 0 if not.
  if (heif_image_handle_get_list_of_thumbnail_IDs(primary.get(), &id, 1) != 1 ||
      heif_image_handle_get_thumbnail(primary.get(), id, &thumbHandle).code != heif_error_Ok)
    return picture;
  std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> thumb(thumbHandle, heif_image_handle_release);
  heif_image* decoded = nullptr;
  // With null options libheif applies the thumbnail's own transformations, so the picture arrives
  // already turned.
  if (heif_decode_image(thumb.get(), &decoded, heif_colorspace_YCbCr, heif_chroma_420, nullptr).code != heif_error_Ok)
    return picture;
  std::unique_ptr<heif_image, void (*)(const heif_image*)> image(decoded, heif_image_release);
  picture.width = heif_image_get_width(image.get(), heif_channel_Y);
  picture.height = heif_image_get_height(image.get(), heif_channel_Y);
  for (heif_channel channel : {heif_channel_Y, heif_channel_Cb, heif_channel_Cr}) {
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), channel, &stride);
    const int w = heif_image_get_width(image.get(), channel), h = heif_image_get_height(image.get(), channel);
    // The stride may be larger than the width, so rows are copied one by one to drop the padding.
    // The result is Y, Cb and Cr packed tightly, the layout the entry points return.
    for (int row = 0; row < h; ++row)
      picture.data.insert(picture.data.end(), plane + row * stride, plane + row * stride + w);
  }
  return picture;
}

}  // namespace

TEST(HeifDecode, I420MatchesHeifConvert) {
  const struct {
    const char* name;
    int width, height;
    bool cropOracle;  // heif-convert shows the whole coded picture; we crop to the declared size
  } cases[] = {{"single", 320, 240, false},      {"odd", 321, 241, true},          {"odd_grid", 251, 199, false},
               {"grid", 500, 380, false},        {"grid_rot90", 380, 500, false},  {"grid_rot180", 500, 380, false},
               {"grid_rot270", 380, 500, false}, {"grid_nodimg", 256, 256, false}, {"masters", 256, 192, false},
               {"grid_thumb", 500, 380, false},  // not the thumbnail's grid, which comes first
               {"versions", 250, 200, false},    {"enc_thumb", 640, 480, false},   {"enc_small_thumb", 300, 198, false},
               {"grid12mp", 4032, 3024, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    heiftest::Tavro_I420 oracle = heiftest::ReadY4m(Fixture(std::string(k.name) + ".y4m"));
    if (k.cropOracle)
      oracle = heiftest::CropI420(oracle, k.width, k.height);
    // Checks the reference against the table before the decoder runs, so an unsuitable fixture is
    // not mistaken for a decoding error.
    ASSERT_EQ(oracle.width, k.width);
    ASSERT_EQ(oracle.height, k.height);
    Tavro_Decoded d = Call(fn_reader_heif_image_i420, Fixture(std::string(k.name) + ".heic"));
    ASSERT_NE(d.buffer, nullptr);
    EXPECT_EQ(d.width, k.width);
    EXPECT_EQ(d.height, k.height);
    // The length is derived from the returned size, which the two checks above have just compared
    // with the table.
    EXPECT_LE(heiftest::MaxDifference(d.buffer.get(), I420Size(d.width, d.height), oracle.data), 1);
  }
}

TEST(HeifDecode, OddSizesTurnPlaneByPlane) {
  // odd_grid_rot90 holds odd_grid's tiles turned by 90: the oracle's planes, each turned
  // counterclockwise, its chroma planes of the rounded-up size.
  const heiftest::Tavro_I420 flat = heiftest::ReadY4m(Fixture("odd_grid.y4m"));
  std::vector<unsigned char> turned;
  const unsigned char* plane = flat.data.data();
  for (int p = 0; p < 3; ++p) {
    // Luma here is 251 x 199, each chroma plane 126 x 100.
    const int w = p ? (flat.width + 1) / 2 : flat.width, h = p ? (flat.height + 1) / 2 : flat.height;
    for (int r = 0; r < w; ++r)
      for (int c = 0; c < h; ++c)
        turned.push_back(plane[c * w + (w - 1 - r)]);
    // Moves on by the size of the source plane; the turned plane has the same number of samples.
    plane += static_cast<std::size_t>(w) * h;
  }
  Tavro_Decoded d = Call(fn_reader_heif_image_i420, Fixture("odd_grid_rot90.heic"));
  ASSERT_NE(d.buffer, nullptr);
  EXPECT_EQ(d.width, flat.height);
  EXPECT_EQ(d.height, flat.width);
  EXPECT_LE(heiftest::MaxDifference(d.buffer.get(), I420Size(d.width, d.height), turned), 1);
}

TEST(HeifDecode, ArgbMatchesHeifConvertPng) {
  for (const char* name : {"single", "grid_rot90", "odd_grid", "masters", "versions"}) {
    SCOPED_TRACE(name);
    Tavro_Decoded d = Call(fn_reader_heif_image_argb, Fixture(std::string(name) + ".heic"));
    ASSERT_NE(d.buffer, nullptr);
    const std::size_t size = 4 * static_cast<std::size_t>(d.width) * d.height;
    std::vector<unsigned char> oracle = heiftest::ReadBytes(Fixture(std::string(name) + ".bgra"));
    ASSERT_EQ(oracle.size(), size);
    int worst = 0;
    for (std::size_t i = 0; i < size; ++i) {
      // Every fourth byte is alpha and must be fully opaque, whatever the reference holds.
      if (i % 4 == 3) {
        ASSERT_EQ(d.buffer.get()[i], 255) << "alpha at " << i;
      }
      worst = std::max(worst, std::abs(int(d.buffer.get()[i]) - int(oracle[i])));
    }
    // Wider than the bound of 1 for I420, because a colour sample combines luma and chroma and
    // their rounding differences add up.
    EXPECT_LE(worst, 3);
  }
}

TEST(HeifDecode, ThumbnailsMatchFfmpegRotatedByTheirOwnRotation) {
  const struct {
    const char* name;
    int width, height;
  } cases[] = {{"grid", 128, 96},        // no rotation anywhere
               {"grid_rot90", 96, 128},  // the thumbnail's own irot 90
               {"grid_rot180", 128, 96},
               {"grid_rot270", 128, 96},  // the image turns, its thumbnail has no irot
               {"enc_thumb", 96, 72}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Tavro_Decoded d = Call(fn_reader_heif_image_thumb_i420, Fixture(std::string(k.name) + ".heic"));
    ASSERT_NE(d.buffer, nullptr);
    EXPECT_EQ(d.width, k.width);
    EXPECT_EQ(d.height, k.height);
    // The reference is raw samples without a header, so the expected size comes from the table
    // alone.
    std::vector<unsigned char> oracle = heiftest::ReadBytes(Fixture(std::string(k.name) + ".thumb.yuv"));
    EXPECT_LE(heiftest::MaxDifference(d.buffer.get(), I420Size(d.width, d.height), oracle), 1);
  }
  // For ARGB only the size is checked; it must show the same rotation as the I420 thumbnail.
  Tavro_Decoded argb = Call(fn_reader_heif_image_thumb_argb, Fixture("grid_rot90.heic"));
  ASSERT_NE(argb.buffer, nullptr);
  EXPECT_EQ(argb.width, 96);
  EXPECT_EQ(argb.height, 128);
}

TEST(HeifDecode, GridThumbnailsMatchLibheif) {
  const struct {
    const char* name;
    int width, height;
  } cases[] = {{"enc_small_thumb", 64, 42},  // heif-enc stores this thumbnail as a grid
               {"grid_thumb", 60, 120}};     // a 2 x 1 grid of 120 x 60, its own irot 90
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const heiftest::Tavro_I420 oracle = LibheifThumbnail(Fixture(std::string(k.name) + ".heic"));
    ASSERT_EQ(oracle.width, k.width);
    ASSERT_EQ(oracle.height, k.height);
    // Both entry points must report the turned size: for grid_thumb, 120 x 60 becomes 60 x 120.
    // Samples are compared for I420 alone, as the reference is in that format.
    for (Entry entry : {fn_reader_heif_image_thumb_i420, fn_reader_heif_image_thumb_argb}) {
      Tavro_Decoded d = Call(entry, Fixture(std::string(k.name) + ".heic"));
      ASSERT_NE(d.buffer, nullptr);
      EXPECT_EQ(d.width, k.width);
      EXPECT_EQ(d.height, k.height);
      if (entry == fn_reader_heif_image_thumb_i420)
        EXPECT_LE(heiftest::MaxDifference(d.buffer.get(), I420Size(d.width, d.height), oracle.data), 1);
    }
  }
}

TEST(HeifDecode, FilesWithoutAPictureGiveNull) {
  const struct {
    const char* name;
    // An image without a thumbnail gives null, not the full picture as a substitute.
    Entry entry;
  } cases[] = {
      {"single", fn_reader_heif_image_thumb_i420},  // no thumbnail
      {"single", fn_reader_heif_image_thumb_argb},
      {"no_such_file", fn_reader_heif_image_i420},
  };
  for (const auto& k : cases)
    EXPECT_EQ(Call(k.entry, Fixture(std::string(k.name) + ".heic")).buffer, nullptr) << k.name;
  int width = 0, height = 0;
  EXPECT_EQ(fn_reader_heif_image_i420(nullptr, width, height), nullptr);
  // Called directly because unique_ptr never runs its deleter on null, so Call would not exercise
  // this case.
  fn_delete(nullptr);
}

// Null must come back from both entry points without an exception reaching the caller, although
// decode_tile itself throws for files such as broken_tile and tile_10bit.
TEST(HeifDecode, HostileFilesGiveNull) {
  for (const char* name : {"broken_tile", "extent_past_end", "grid256", "huge_ispe", "mixed_tiles", "grid_larger",
                           "tile_10bit", "tile_mono"}) {
    for (Entry entry : {fn_reader_heif_image_i420, fn_reader_heif_image_argb})
      EXPECT_EQ(Call(entry, Fixture(std::string(name) + ".heic")).buffer, nullptr) << name;
  }
}

TEST(HeifDecode, TruncatedFilesGiveNull) {
  // A writable array, since mkdtemp replaces the six X characters in place.
  char folder[] = "/tmp/heif_cut_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string cut = std::string(folder) + "/cut.heic";
  for (const char* name : {"grid", "versions", "enc_thumb"}) {
    const std::vector<unsigned char> whole = heiftest::ReadBytes(Fixture(std::string(name) + ".heic"));
    std::vector<std::size_t> lengths;
    for (const std::string& word : Words(Fixture(std::string(name) + ".cuts")))
      lengths.push_back(std::stoul(word));
    // Guards against an empty or missing list of cuts, which would leave almost nothing tested.
    ASSERT_GT(lengths.size(), 10u) << name;
    lengths.push_back(whole.size() - 1);  // inside the last item's data
    lengths.push_back(0);
    for (std::size_t length : lengths) {
      heiftest::WriteBytes(
          cut, std::vector<unsigned char>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
      EXPECT_EQ(Call(fn_reader_heif_image_i420, cut).buffer, nullptr) << name << " cut at " << length;
      // With just the last byte gone, the thumbnail's own data may still be complete, so null is
      // not demanded of it there.
      if (length < whole.size() - 1) {
        EXPECT_EQ(Call(fn_reader_heif_image_thumb_i420, cut).buffer, nullptr) << name << " cut at " << length;
      }
    }
  }
  // The file has to go first, since rmdir removes only empty folders.
  std::remove(cut.c_str());
  rmdir(folder);
}

TEST(HeifDecode, TwoThreadsAtOnce) {
  const std::string files[] = {Fixture("grid.heic"), Fixture("grid_rot90.heic")};
  // Reference results from calls made one after another, before the threads start.
  std::vector<std::vector<unsigned char>> expected;
  for (const std::string& file : files) {
    Tavro_Decoded d = Call(fn_reader_heif_image_i420, file);
    ASSERT_NE(d.buffer, nullptr);
    expected.emplace_back(d.buffer.get(), d.buffer.get() + I420Size(d.width, d.height));
  }
  // Plain ints suffice: each thread writes only its own element, and both are read after the
  // joins.
  int same[2] = {0, 0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        Tavro_Decoded d = Call(fn_reader_heif_image_i420, files[t]);
        // No tolerance here, unlike the reference comparisons: the same file must give identical
        // bytes under concurrent calls.
        if (d.buffer && heiftest::MaxDifference(d.buffer.get(), I420Size(d.width, d.height), expected[t]) == 0)
          ++same[t];
      }
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(same[0], 3);
  EXPECT_EQ(same[1], 3);
}

TEST(HeifTiles, DecodeTilesKeepsListOrder) {
  int width = 0, height = 0, rotation = 0, rows = 0, columns = 0;
  const auto items = read_heif(Fixture("grid.heic"), width, height, rotation, rows, columns);
  ASSERT_EQ(items.size(), 4u);
  // Out of file order, so that a result in file or finishing order shows.
  std::vector<std::vector<unsigned char>> list = {items[3], items[1], items[0], items[2]};
  const std::vector<TileYuvImage> tiles = decode_tiles(list, 2, 2);
  ASSERT_EQ(tiles.size(), 4u);
  // Each tile is compared with the same item decoded alone, so a swapped position shows up at its
  // index.
  for (std::size_t i = 0; i < 4; ++i) {
    TileYuvImage alone = decode_tile(list[i]);
    EXPECT_EQ(tiles[i].width, 256);
    EXPECT_EQ(tiles[i].y, alone.y) << i;
    EXPECT_EQ(tiles[i].v, alone.v) << i;
  }
  // Makes sure that at least these two tiles differ; with identical tiles the order check would
  // prove nothing.
  EXPECT_NE(tiles[0].y, tiles[1].y);
  // A grid without rows gives an empty result even though the list has items.
  EXPECT_TRUE(decode_tiles(list, 0, 2).empty());
  EXPECT_THROW(decode_tiles(list, 3, 2), EnsureException);  // fewer items than cells
  // A bound on the tiles' pixels together: met exactly, passed by one.
  const long long all = 4LL * tiles[0].width * tiles[0].height;
  EXPECT_EQ(decode_tiles(list, 2, 2, all).size(), 4u);
  EXPECT_THROW(decode_tiles(list, 2, 2, all - 1), EnsureException);
  // No bytes at all give an empty image, in contrast to undecodable bytes, which throw.
  EXPECT_TRUE(decode_tile({}).y.empty());
}

TEST(HeifTiles, UndecodableTilesThrowEnsureException) {
  int width = 0, height = 0, rotation = 0, rows = 0, columns = 0;
  const auto broken = read_heif(Fixture("broken_tile.heic"), width, height, rotation, rows, columns);
  ASSERT_EQ(broken.size(), 4u);
  try {
    // Reading the file succeeds because read_heif does not decode; the damage appears only when
    // the third tile is decoded.
    decode_tile(broken[2]);
    FAIL() << "no exception";
  } catch (const EnsureException& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("ensure failed : image != nullptr\n", 0), 0u) << text;
    EXPECT_NE(text.find("decode_tile.cpp("), std::string::npos) << text;
    const std::string end = ")\ncontext variables:\n";
    // The std::min keeps the start position from wrapping below zero for a short text, where
    // substr would throw; the comparison then simply fails and prints the text.
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), end.size())), end) << text;
  }
  // Both files parse normally and hold a single item; the refusal happens in decode_tile, not in
  // read_heif.
  for (const char* name : {"tile_10bit.heic", "tile_mono.heic"}) {
    const auto items = read_heif(Fixture(name), width, height, rotation, rows, columns);
    ASSERT_EQ(items.size(), 1u) << name;
    EXPECT_THROW(decode_tile(items[0]), EnsureException) << name;
  }
}
