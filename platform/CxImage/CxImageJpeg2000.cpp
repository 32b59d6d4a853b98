// JPEG 2000 pictures (JP2 files and bare code streams) through openjpeg, in strict mode: a warning or an error of
// the library fails the call, and nothing it says is printed. Pictures are written losslessly.
#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "CxImage/CxImageCodec.h"

namespace cximage {

namespace {

// Turns JPEG 2000 data in memory into 8-bit RGBA rows and back. Both directions wrap a MemoryFile
// in an openjpeg stream, whose callbacks move that file's position, and attach handlers that raise
// a local `failed` flag. Decoding reads the header, checks the size, decodes, then maps the
// components to pixels; encoding fills an openjpeg image and compresses it into a vector. The
// caller's output is replaced as the last step, so a failed call leaves it as it was.
constexpr OPJ_SIZE_T kStreamChunk = 64 * 1024;
// Resolution levels of written files, fewer for pictures too small for them.
constexpr int kResolutions = 6;

// openjpeg's stream over a file in memory; a read at or past the end gives -1.
OPJ_SIZE_T InterRead(void* buffer, OPJ_SIZE_T size, void* user) {
  auto* memory = static_cast<MemoryFile*>(user);
  // openjpeg takes -1 as the end of the stream; a return of 0 would not tell it that the data has
  // run out.
  if (memory->position >= memory->inSize)
    return static_cast<OPJ_SIZE_T>(-1);
  return static_cast<OPJ_SIZE_T>(memory->Read(buffer, size));
}

OPJ_SIZE_T InterWrite(void* buffer, OPJ_SIZE_T size, void* user) {
  return static_cast<MemoryFile*>(user)->Write(buffer, size) ? size : static_cast<OPJ_SIZE_T>(-1);
}

// Moves relative to the current position and returns the distance moved, or -1 without moving.
// Input may be skipped up to its very end: from position 10 of 100 bytes, 90 is accepted and 91
// refused. Output has no upper bound here.
OPJ_OFF_T InterSkip(OPJ_OFF_T offset, void* user) {
  auto* memory = static_cast<MemoryFile*>(user);
  const int64_t target = static_cast<int64_t>(memory->position) + offset;
  if (target < 0 || (!memory->out && static_cast<uint64_t>(target) > memory->inSize))
    return -1;
  memory->position = static_cast<uint64_t>(target);
  return offset;
}

// Absolute counterpart of InterSkip with the same bounds; a refused seek leaves the position
// unchanged.
OPJ_BOOL InterSeek(OPJ_OFF_T offset, void* user) {
  auto* memory = static_cast<MemoryFile*>(user);
  if (offset < 0 || (!memory->out && static_cast<uint64_t>(offset) > memory->inSize))
    return OPJ_FALSE;
  memory->position = static_cast<uint64_t>(offset);
  return OPJ_TRUE;
}

void InterQuiet(const char*, void*) {}
// The flag is raised and never lowered here, so one check after several library calls still sees
// an early warning.
void InterFlag(const char*, void* flag) { *static_cast<bool*>(flag) = true; }

struct InterCodecFree {
  void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct InterStreamFree {
  void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct InterImageFree {
  void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using InterCodec = std::unique_ptr<opj_codec_t, InterCodecFree>;
using InterStream = std::unique_ptr<opj_stream_t, InterStreamFree>;
using InterImage = std::unique_ptr<opj_image_t, InterImageFree>;

// Gives an empty pointer when the library can't create the stream, which both callers check. The
// stream keeps the address of `memory`, so `memory` must outlive it.
InterStream InterOpenStream(MemoryFile& memory, bool input) {
  InterStream stream(opj_stream_create(kStreamChunk, input ? OPJ_TRUE : OPJ_FALSE));
  if (!stream)
    return stream;
  // With no free function given, destroying the stream leaves the MemoryFile to its owner.
  opj_stream_set_user_data(stream.get(), &memory, nullptr);
  opj_stream_set_user_data_length(stream.get(), memory.Size());
  opj_stream_set_read_function(stream.get(), InterRead);
  opj_stream_set_write_function(stream.get(), InterWrite);
  opj_stream_set_skip_function(stream.get(), InterSkip);
  opj_stream_set_seek_function(stream.get(), InterSeek);
  return stream;
}

// Info is dropped; a warning or an error sets the flag.
void InterHandlers(opj_codec_t* codec, bool* failed) {
  opj_set_info_handler(codec, InterQuiet, nullptr);
  opj_set_warning_handler(codec, InterFlag, failed);
  opj_set_error_handler(codec, InterFlag, failed);
}

// A component's sample as 0..255.
uint8_t InterSample(const opj_image_comp_t& component, OPJ_INT32 value) {
  int64_t v = value;
  // Signed samples are shifted to start at 0: at 8 bits, -128 becomes 0 and 127 becomes 255.
  if (component.sgnd)
    v += int64_t{1} << (component.prec - 1);
  // Deep samples keep their top 8 bits, so 65535 at 16 bits gives 255. Shallow ones are stretched
  // to the full range: 7 at 4 bits gives 7 * 255 / 15 = 119.
  if (component.prec > 8)
    v >>= component.prec - 8;
  else if (component.prec < 8)
    v = v * 255 / ((int64_t{1} << component.prec) - 1);
  return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
}

// Components the picture can be made of: 1 to 4 with data, 1 to 16 bits, and samples covering the grid.
bool InterUsable(const opj_image_t& image) {
  // The limit of four also keeps DecodeJpeg2000 inside its four-entry sample array. CMYK and e-YCC
  // are refused because no conversion for them exists here.
  if (image.numcomps < 1 || image.numcomps > 4 || image.color_space == OPJ_CLRSPC_CMYK ||
      image.color_space == OPJ_CLRSPC_EYCC)
    return false;
  for (OPJ_UINT32 c = 0; c < image.numcomps; ++c) {
    const opj_image_comp_t& component = image.comps[c];
    if (!component.data || component.prec < 1 || component.prec > 16 || component.dx == 0 || component.dy == 0 ||
        component.w == 0 || component.h == 0)
      return false;
  }
  return true;
}

// Converts in place and leaves the fourth byte, alpha, alone. Chroma is centred on 128, and 0.5 is
// added to round: (100, 128, 228) becomes (240, 29, 100).
void InterYccToRgb(uint8_t* pixel) {
  const double y = pixel[0], cb = pixel[1] - 128.0, cr = pixel[2] - 128.0;
  const double rgb[3] = {y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb};
  for (int i = 0; i < 3; ++i)
    pixel[i] = static_cast<uint8_t>(std::clamp(rgb[i] + 0.5, 0.0, 255.0));
}

}  // namespace

bool DecodeJpeg2000(const uint8_t* data, size_t size, bool codestream, Picture& picture) {
  MemoryFile memory;
  memory.in = data;
  memory.inSize = size;
  bool failed = false;
  InterCodec codec(opj_create_decompress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
  InterStream stream = InterOpenStream(memory, true);
  if (!codec || !stream)
    return false;
  // Attached before setup and header reading, so that warnings from those steps count too.
  InterHandlers(codec.get(), &failed);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  opj_image_t* header = nullptr;
  if (!opj_setup_decoder(codec.get(), &parameters) || !opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE) ||
      !opj_read_header(stream.get(), codec.get(), &header))
    return false;
  InterImage image(header);
  // The corners are unsigned; without this check an inverted or empty area would wrap in the
  // subtraction below.
  if (failed || image->x1 <= image->x0 || image->y1 <= image->y0)
    return false;
  const uint64_t width = image->x1 - image->x0, height = image->y1 - image->y0;
  // The size is judged from the header, before the costly decode. InterUsable must follow the
  // decode, which fills the component data it tests, and `failed` is tested too because a call can
  // succeed and still have warned.
  if (!SizeAllowed(width, height) || !opj_decode(codec.get(), stream.get(), image.get()) ||
      !opj_end_decompress(codec.get(), stream.get()) || failed || !InterUsable(*image))
    return false;
  const OPJ_UINT32 count = image->numcomps;
  // Two components are taken as grey with alpha, four as colour with alpha.
  const bool alpha = count == 2 || count == 4;
  Picture decoded;
  if (!Allocate(decoded, width, height, alpha))
    return false;
  for (uint64_t y = 0; y < height; ++y) {
    for (uint64_t x = 0; x < width; ++x) {
      uint8_t* out = &decoded.rgba[(y * width + x) * 4];
      uint8_t samples[4] = {0, 0, 0, 0xFF};
      for (OPJ_UINT32 c = 0; c < count; ++c) {
        const opj_image_comp_t& component = image->comps[c];
        // Subsampled components cover the grid at their step; the edges repeat.
        const uint64_t cx = std::min<uint64_t>(x / component.dx, component.w - 1);
        // With a step of 2, rows 0 and 1 both read sample row 0; the minimum keeps the last rows
        // inside a component that is shorter than needed.
        const uint64_t cy = std::min<uint64_t>(y / component.dy, component.h - 1);
        samples[c] = InterSample(component, component.data[cy * component.w + cx]);
      }
      if (count <= 2) {
        out[0] = out[1] = out[2] = samples[0];
        out[3] = count == 2 ? samples[1] : 0xFF;
      } else {
        // With three components the fourth byte keeps its preset 0xFF, so the pixel is opaque.
        memcpy(out, samples, 4);
        if (image->color_space == OPJ_CLRSPC_SYCC)
          InterYccToRgb(out);
      }
    }
  }
  picture = std::move(decoded);
  return true;
}

bool EncodeJpeg2000(const Picture& picture, bool codestream, std::vector<uint8_t>& out) {
  const OPJ_UINT32 count = picture.alpha ? 4 : 3;
  opj_image_cmptparm_t components[4];
  // Zeroing also leaves the sign field at 0, so the samples are declared unsigned.
  memset(components, 0, sizeof components);
  for (OPJ_UINT32 c = 0; c < count; ++c) {
    components[c].dx = components[c].dy = 1;
    components[c].w = picture.width;
    components[c].h = picture.height;
    components[c].prec = 8;
  }
  InterImage image(opj_image_create(count, components, OPJ_CLRSPC_SRGB));
  if (!image)
    return false;
  // The origin stays at 0, so these corners equal the picture's size.
  image->x1 = picture.width;
  image->y1 = picture.height;
  const size_t pixels = static_cast<size_t>(picture.width) * picture.height;
  for (OPJ_UINT32 c = 0; c < count; ++c) {
    for (size_t i = 0; i < pixels; ++i)
      image->comps[c].data[i] = picture.rgba[i * 4 + c];
  }
  // Marks the fourth component as opacity, so that it isn't taken for another colour.
  if (picture.alpha)
    image->comps[3].alpha = 1;
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_numlayers = 1;
  parameters.tcp_rates[0] = 0;  // lossless
  parameters.cp_disto_alloc = 1;
  int levels = 1;
  // Adds a level while the shorter side, halved that often, is at least one pixel: a side of 1
  // gives 1 level, 8 gives 4, and 32 or more gives the full 6.
  while (levels < kResolutions && (std::min(picture.width, picture.height) >> levels) > 0)
    ++levels;
  parameters.numresolution = levels;
  std::vector<uint8_t> encoded;
  MemoryFile memory;
  memory.out = &encoded;
  // Declared before the codec, so it is destroyed after the codec whose handlers point to it.
  bool failed = false;
  InterCodec codec(opj_create_compress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
  InterStream stream = InterOpenStream(memory, false);
  if (!codec || !stream)
    return false;
  InterHandlers(codec.get(), &failed);
  if (!opj_setup_encoder(codec.get(), &parameters, image.get()) ||
      !opj_start_compress(codec.get(), image.get(), stream.get()) || !opj_encode(codec.get(), stream.get()) ||
      !opj_end_compress(codec.get(), stream.get()) || failed)
    return false;
  // The stream still refers to `memory`, which writes into `encoded`; it is closed before that
  // buffer is handed over.
  stream.reset();
  out.swap(encoded);
  return true;
}

}  // namespace cximage
