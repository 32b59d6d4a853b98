// GIF pictures through giflib: the first frame on its logical screen is read (the rest of the file must still be
// whole), and pictures are written as one frame of at most 256 colours, the palette that SKA files share.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "CxImage/CxImage.h"
#include "CxImage/CxImageCodec.h"

namespace cximage {

namespace {

// Frames walked in one file: giflib keeps a record of each.
constexpr int kMaxFrames = 65536;
// PaletteOf fills this many entries even when fewer colours are used, and EncodeGif writes them
// all as the global colour table.
constexpr int kPaletteSize = 256;

int InterRead(GifFileType* gif, GifByteType* buffer, int length) {
  auto* reader = static_cast<MemoryFile*>(gif->UserData);
  // A negative length becomes 0 before the unsigned cast. Fewer bytes than asked for tell giflib
  // that the data has ended.
  return static_cast<int>(reader->Read(buffer, static_cast<uint64_t>(std::max(length, 0))));
}

int InterWrite(GifFileType* gif, const GifByteType* buffer, int length) {
  // When writing, UserData is the output vector itself, not a MemoryFile as in InterRead.
  return AppendBounded(*static_cast<std::vector<uint8_t>*>(gif->UserData), buffer, length);
}

// Lets each early return in DecodeGif release the giflib handle; the result of closing is dropped,
// since the trailer has been reached or the call has failed by then.
struct InterDecodeClose {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
struct InterMapFree {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// Reads the data blocks of an extension or of a frame's compressed pixels to their end.
template <typename Next>
bool InterSkipBlocks(GifFileType* gif, GifByteType* block, Next next) {
  // giflib sets the pointer to null at the empty block that ends the chain, so a null block from
  // the start means there is nothing to skip.
  while (block != nullptr) {
    if (next(gif, &block) == GIF_ERROR)
      return false;
  }
  return true;
}

// Draws the frame just described onto the picture (a canvas of the logical screen); false on any error.
bool InterDrawFrame(GifFileType* gif, int transparent, Picture& picture) {
  const GifImageDesc& frame = gif->Image;
  // A frame's own colour table takes precedence over the one shared by the file.
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  // The frame's size is bounded apart from the canvas, because a frame may be larger than its
  // screen and the line buffer is sized from it.
  if (map == nullptr || frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0 ||
      static_cast<uint64_t>(frame.Width) > CxImage::kMaxSide || static_cast<uint64_t>(frame.Height) > CxImage::kMaxSide)
    return false;
  std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
  // Interlaced frames come in four passes of rows.
  static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  // A 10-row interlaced frame arrives as rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
  const int passes = frame.Interlace ? 4 : 1;
  bool sawTransparent = false;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = frame.Interlace ? kStart[pass] : 0, step = frame.Interlace ? kStep[pass] : 1;
    for (int row = start; row < frame.Height; row += step) {
      // Rows below the canvas are fetched too, since the compressed pixels must be consumed in
      // sequence; the loop below just does not draw them.
      if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR)
        return false;
      const uint64_t y = static_cast<uint64_t>(frame.Top) + row;
      for (int x = 0; x < frame.Width && y < picture.height; ++x) {
        const uint64_t cx = static_cast<uint64_t>(frame.Left) + x;
        if (cx >= picture.width)
          break;
        uint8_t* out = &picture.rgba[(y * picture.width + cx) * 4];
        const int index = line[x];
        // A skipped pixel keeps the zeros from Allocate, alpha included. With `transparent` at -1
        // no index matches.
        if (index == transparent) {
          sawTransparent = true;
          continue;
        }
        // An index beyond the colour table is drawn as opaque black instead of reading past the
        // table.
        const GifColorType colour = index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
        out[0] = colour.Red, out[1] = colour.Green, out[2] = colour.Blue, out[3] = 0xFF;
      }
    }
  }
  // A frame that leaves part of the canvas bare leaves alpha 0 there, so a 50 x 50 frame on a 100
  // x 100 screen gives a picture with alpha even without a transparent colour.
  const bool covers = frame.Left == 0 && frame.Top == 0 && static_cast<uint32_t>(frame.Width) >= picture.width &&
                      static_cast<uint32_t>(frame.Height) >= picture.height;
  picture.alpha = sawTransparent || !covers;
  return true;
}

}  // namespace

bool PaletteOf(const Picture& picture, bool transparent, std::vector<uint8_t>& indexes, std::vector<uint8_t>& colours) {
  const size_t count = static_cast<size_t>(picture.width) * picture.height;
  // With transparency, colours 0 to 254 serve the other pixels and 255 is reserved for the clear
  // ones.
  const int usable = transparent ? kPaletteSize - 1 : kPaletteSize;
  const auto clear = [&](size_t i) { return transparent && picture.rgba[i * 4 + 3] < kOpaqueFrom; };
  indexes.assign(count, 0);
  colours.assign(kPaletteSize * 3, 0);
  std::map<uint32_t, int> exact;
  // Stops as soon as one colour too many has been seen; the exact numbering is then abandoned for
  // quantizing.
  for (size_t i = 0; i < count && static_cast<int>(exact.size()) <= usable; ++i) {
    const uint8_t* p = &picture.rgba[i * 4];
    if (clear(i)) {
      indexes[i] = static_cast<uint8_t>(usable);
      continue;
    }
    const uint32_t key = (p[0] << 16) | (p[1] << 8) | p[2];
    // Colours are numbered by first appearance, and emplace keeps an existing entry: red, blue,
    // red become 0, 1, 0. Alpha is not in the key, so pixels differing only in alpha share a
    // number.
    auto found = exact.emplace(key, static_cast<int>(exact.size())).first;
    // The colour that breaks the limit gets the number `usable`; storing it would wrap the byte
    // index or take the reserved entry.
    if (found->second < usable) {
      indexes[i] = static_cast<uint8_t>(found->second);
      memcpy(&colours[found->second * 3], p, 3);
    }
  }
  if (static_cast<int>(exact.size()) <= usable)
    return true;
  std::vector<GifByteType> red(count), green(count), blue(count);
  for (size_t i = 0; i < count; ++i)
    red[i] = picture.rgba[i * 4], green[i] = picture.rgba[i * 4 + 1], blue[i] = picture.rgba[i * 4 + 2];
  // Passed by address: the limit goes in, and giflib may put back the number of colours it made.
  int size = usable;
  std::vector<GifColorType> map(kPaletteSize, GifColorType{0, 0, 0});
  if (GifQuantizeBuffer(picture.width, picture.height, &size, red.data(), green.data(), blue.data(), indexes.data(),
                        map.data()) == GIF_ERROR)
    return false;
  for (int c = 0; c < kPaletteSize; ++c)
    colours[c * 3] = map[c].Red, colours[c * 3 + 1] = map[c].Green, colours[c * 3 + 2] = map[c].Blue;
  // The quantizer knows nothing of transparency and gave clear pixels ordinary colours, so they
  // are renumbered after it has run.
  for (size_t i = 0; i < count; ++i) {
    if (clear(i))
      indexes[i] = static_cast<uint8_t>(usable);
  }
  return true;
}

bool DecodeGif(const uint8_t* data, size_t size, Picture& picture) {
  // Declared before the giflib handle, so it outlives the handle that points to it.
  MemoryFile reader;
  reader.in = data;
  reader.inSize = size;
  int error = 0;
  std::unique_ptr<GifFileType, InterDecodeClose> gif(DGifOpen(&reader, InterRead, &error));
  if (!gif)
    return false;
  // Filled apart from `picture`, which is replaced only once the trailer has been reached.
  Picture decoded;
  bool drawn = false;
  int transparent = -1, frames = 0;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR)
      return false;
    if (record == TERMINATE_RECORD_TYPE)
      break;
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR)
        return false;
      // The graphic control block before the first frame names its transparent colour.
      if (!drawn && code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4)
        transparent = (block[1] & 1) ? block[4] : -1;
      // The remaining blocks must be consumed, or the next record type would be read from the
      // middle of this extension.
      if (!InterSkipBlocks(gif.get(), block, DGifGetExtensionNext))
        return false;
    } else if (record == IMAGE_DESC_RECORD_TYPE) {
      if (++frames > kMaxFrames || DGifGetImageDesc(gif.get()) == GIF_ERROR)
        return false;
      // Later frames are walked block by block without drawing them, yet a truncated one still
      // fails the whole call.
      if (drawn) {
        int codeSize = 0;
        GifByteType* block = nullptr;
        if (DGifGetCode(gif.get(), &codeSize, &block) == GIF_ERROR ||
            !InterSkipBlocks(gif.get(), block, DGifGetCodeNext))
          return false;
        continue;
      }
      // The logical screen is the canvas; a screen without a size takes the first frame's.
      const uint64_t width = gif->SWidth > 0 ? gif->SWidth : gif->Image.Width;
      const uint64_t height = gif->SHeight > 0 ? gif->SHeight : gif->Image.Height;
      if (!Allocate(decoded, width, height, false) || !InterDrawFrame(gif.get(), transparent, decoded))
        return false;
      drawn = true;
    } else {
      return false;
    }
  }
  // A file can reach its trailer without holding any frame.
  if (!drawn)
    return false;
  picture = std::move(decoded);
  return true;
}

bool EncodeGif(const Picture& picture, std::vector<uint8_t>& out) {
  // Must equal the number PaletteOf reserves for clear pixels.
  const int transparent = picture.alpha ? kPaletteSize - 1 : -1;
  std::vector<uint8_t> indexes, rgb;
  if (!PaletteOf(picture, picture.alpha, indexes, rgb))
    return false;
  std::vector<GifColorType> colours(kPaletteSize);
  for (int c = 0; c < kPaletteSize; ++c)
    colours[c] = GifColorType{rgb[c * 3], rgb[c * 3 + 1], rgb[c * 3 + 2]};
  std::unique_ptr<ColorMapObject, InterMapFree> map(GifMakeMapObject(kPaletteSize, colours.data()));
  std::vector<uint8_t> encoded;
  int error = 0;
  // Without a colour map nothing is opened, so one null test covers both failures.
  GifFileType* gif = map ? EGifOpen(&encoded, InterWrite, &error) : nullptr;
  if (gif == nullptr)
    return false;
  // Selects GIF89a, the version that defines the graphic control block written below.
  EGifSetGifVersion(gif, true);
  const int width = static_cast<int>(picture.width), height = static_cast<int>(picture.height);
  bool done = EGifPutScreenDesc(gif, width, height, 8, 0, map.get()) != GIF_ERROR;
  if (done && transparent >= 0) {
    // Bit 0 of the first byte turns transparency on and the last byte names the colour; DecodeGif
    // finds them at block[1] and block[4], after the length byte. This block has to precede the
    // image it applies to.
    const GifByteType control[4] = {0x01, 0, 0, static_cast<GifByteType>(transparent)};
    done = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof control, control) != GIF_ERROR;
  }
  done = done && EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) != GIF_ERROR;
  for (int y = 0; done && y < height; ++y)
    done = EGifPutLine(gif, &indexes[static_cast<size_t>(y) * width], width) != GIF_ERROR;
  // The file is closed (and freed) whatever happened; closing writes its trailer.
  done = EGifCloseFile(gif, &error) != GIF_ERROR && done;
  // Swapped only after closing, which still appends to `encoded`; on failure `out` is untouched.
  if (done)
    out.swap(encoded);
  return done;
}

}  // namespace cximage
