// HEVC tiles decoded with libde265, one decoder per tile, the tiles of an image in parallel.
#include "Srcs/reader_heif/heif_tiles.h"

#include "async/async.h"
#include "heif_reader/HeifLimits.h"

#include <libde265/de265.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Bytes handed to the decoder per push.
constexpr std::size_t kPushChunkBytes = 16384;

// Releases the decoder under the decoder lock on every way out of decode_tile.
class CDecoderRelease {
 public:
  explicit CDecoderRelease(de265_decoder_context* decoder) : m_decoder(decoder) {}
  // Takes the decoder lock itself, so it must not run while the same thread holds that lock; the
  // mutex is not recursive.
  ~CDecoderRelease() {
    std::lock_guard<std::mutex> lock(decode_mtx());
    de265_reset(m_decoder);
    de265_free_decoder(m_decoder);
  }
  CDecoderRelease(const CDecoderRelease&) = delete;
  CDecoderRelease& operator=(const CDecoderRelease&) = delete;

 private:
  de265_decoder_context* m_decoder;
};

// Copies one channel row by row into a packed plane.
std::vector<unsigned char> PackedPlane(const de265_image* image, int channel, int width, int height) {
  int stride = 0;
  const uint8_t* plane = de265_get_image_plane(image, channel, &stride);
  // Rows may be padded, so the stride can exceed the width; a smaller one would make the copy run
  // into the next row.
  HEIF_ENSURE(plane != nullptr && stride >= width);
  std::vector<unsigned char> packed(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int row = 0; row < height; ++row)
    std::memcpy(packed.data() + static_cast<std::size_t>(row) * width,
                plane + static_cast<std::ptrdiff_t>(row) * stride, static_cast<std::size_t>(width));
  return packed;
}

}  // namespace

std::mutex& decode_mtx() {
  // Initialised on the first call, once even when several threads arrive together.
  static std::mutex mutex;
  return mutex;
}

TileYuvImage decode_tile(const std::vector<unsigned char>& data) {
  if (data.empty())
    return TileYuvImage();
  de265_decoder_context* decoder = nullptr;
  {
    std::lock_guard<std::mutex> lock(decode_mtx());
    decoder = de265_new_decoder();
  }
  if (!decoder)
    throw std::bad_alloc();
  // Follows the null check, so the guard always holds a real decoder; from here every throw
  // releases it.
  CDecoderRelease release(decoder);

  de265_set_parameter_bool(decoder, DE265_DECODER_PARAM_BOOL_SEI_CHECK_HASH, 0);
  de265_set_parameter_bool(decoder, DE265_DECODER_PARAM_SUPPRESS_FAULTY_PICTURES, 0);
  // 0 leaves the deblocking and SAO filters on; both are part of the normal HEVC reconstruction.
  de265_set_parameter_bool(decoder, DE265_DECODER_PARAM_DISABLE_DEBLOCKING, 0);
  de265_set_parameter_bool(decoder, DE265_DECODER_PARAM_DISABLE_SAO, 0);
  de265_set_parameter_int(decoder, DE265_DECODER_PARAM_ACCELERATION_CODE, de265_acceleration_AUTO);

  const std::size_t size = data.size();
  std::size_t offset = 0;
  std::size_t chunk = std::min(size, kPushChunkBytes);
  bool flushed = false;
  int more = 1;
  do {
    de265_error err = DE265_OK;
    if (chunk > 0) {
      err = de265_push_data(decoder, data.data() + offset, static_cast<int>(chunk), static_cast<de265_PTS>(offset),
                            nullptr);
      HEIF_ENSURE(err == DE265_OK);
      offset += chunk;
    }
    // An item of 40000 bytes goes in as 16384, 16384 and 7232; then chunk is 0 and the single
    // flush tells the decoder that no more follows.
    chunk = std::min(size - offset, kPushChunkBytes);
    if (chunk == 0 && !flushed) {
      err = de265_flush_data(decoder);
      HEIF_ENSURE(err == DE265_OK);
      flushed = true;
    }
    err = de265_decode(decoder, &more);
    if (err == DE265_ERROR_IMAGE_BUFFER_FULL) {
      // Frees a place in the full output queue so that decoding can go on.
      de265_release_next_picture(decoder);
    } else if (err == DE265_ERROR_WAITING_FOR_INPUT_DATA) {
      if (flushed)
        break;  // everything is in: no more input can come
    } else if (err != DE265_OK) {
      // Any other error ends the loop; the check below throws when no picture came out.
      break;
    } else if (flushed && de265_peek_next_picture(decoder)) {
      break;  // after the flush the decoder keeps "more" set while a picture waits to be taken
    }
  } while (more);

  // The picture belongs to the decoder, so its planes are copied out before the guard frees it on
  // return.
  const de265_image* image = de265_get_next_picture(decoder);
  HEIF_ENSURE(image != nullptr);
  // PackedPlane copies one byte per sample and the tile promises half-size chroma, so other
  // formats and depths are refused.
  HEIF_ENSURE(de265_get_chroma_format(image) == de265_chroma_420);
  for (int channel = 0; channel < 3; ++channel)
    HEIF_ENSURE(de265_get_bits_per_pixel(image, channel) == 8);

  TileYuvImage tile;
  tile.width = de265_get_image_width(image, 0);
  tile.height = de265_get_image_height(image, 0);
  const int chromaWidth = de265_get_image_width(image, 1), chromaHeight = de265_get_image_height(image, 1);
  HEIF_ENSURE(tile.width > 0 && tile.height > 0);
  // A 512 x 512 luma plane needs 256 x 256 chroma; the V plane must match the U plane.
  HEIF_ENSURE(chromaWidth == tile.width / 2 && chromaHeight == tile.height / 2);
  HEIF_ENSURE(de265_get_image_width(image, 2) == chromaWidth && de265_get_image_height(image, 2) == chromaHeight);
  tile.y = PackedPlane(image, 0, tile.width, tile.height);
  tile.u = PackedPlane(image, 1, chromaWidth, chromaHeight);
  tile.v = PackedPlane(image, 2, chromaWidth, chromaHeight);
  return tile;
}

std::vector<TileYuvImage> decode_tiles(const std::vector<std::vector<unsigned char>>& data, int rows, int columns) {
  return decode_tiles(data, rows, columns, heif_reader::kMaxImagePixels);
}

std::vector<TileYuvImage> decode_tiles(const std::vector<std::vector<unsigned char>>& data, int rows, int columns,
                                       long long maxPixels) {
  // Widened before multiplying, since 65536 x 65536 would overflow an int.
  const long long n = static_cast<long long>(rows) * columns;
  if (rows <= 0 || columns <= 0)
    return {};
  // Extra items are ignored, but too few would make data[i] read past the end.
  HEIF_ENSURE(static_cast<long long>(data.size()) >= n);
  std::vector<TileYuvImage> tiles(static_cast<std::size_t>(n));
  std::atomic<long long> pixels{0};
  async::parallel_for(async::irange(0, n), [&](std::size_t i) {
    HEIF_ENSURE(pixels.load() <= maxPixels);  // once past the bound, the tiles left are not decoded
    TileYuvImage tile = decode_tile(data[i]);
    // The sum returned includes this tile, so no two threads miss a crossing. With a bound of
    // 1000000, three 512 x 512 tiles make 786432 and the fourth, at 1048576, throws. A sum equal
    // to the bound passes.
    const long long decoded = pixels += static_cast<long long>(tile.width) * tile.height;
    HEIF_ENSURE(decoded <= maxPixels);
    // Each index writes only its own slot of a vector sized beforehand, so no lock is needed and
    // the input order is kept.
    tiles[i] = std::move(tile);
  });
  return tiles;
}
