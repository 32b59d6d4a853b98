// The libde265 calls of the tile decoder, answered from FakeDe265's script. The picture is 4 x 2
// luma with rows 8 bytes apart, chroma 2 x 1 with rows 4 bytes apart.
#include "FakeDe265.h"

#include <cstdint>

// Defines the libde265 functions that the tile decoder calls, so a test can dictate their answers
// and read back the order of calls. Each call that drives decoding adds a line to the events of
// one global FakeDe265, while the picture queries answer with fixed values and leave no trace.
// Script, flush state and position in the decode results are all global, so FakeDe265::Reset has
// to come before each scenario. The zeros in the image rows are padding beyond the visible width.
struct de265_image {
  uint8_t y[16] = {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 0, 0, 0, 0};
  uint8_t u[4] = {10, 11, 0, 0};
  uint8_t v[4] = {20, 21, 0, 0};
};

namespace {

FakeDe265 g_fake;
de265_image g_image;
int g_decoder;  // its address stands for the decoder
// Set by the flush call and cleared only by FakeDe265::Reset; de265_reset leaves it alone.
bool g_flushed = false;
// Index of the next scripted decode result.
std::size_t g_decodeCall = 0;

}  // namespace

FakeDe265& FakeDe265::Reset() {
  // Assigning to the same object keeps references from earlier calls valid, and the returned
  // reference lets a test edit the script before decoding.
  g_fake = FakeDe265();
  g_flushed = false;
  g_decodeCall = 0;
  return g_fake;
}

extern "C" {

de265_decoder_context* de265_new_decoder(void) {
  g_fake.events.push_back("new");
  // The pointer only has to be non-null; none of the functions here looks behind it.
  return reinterpret_cast<de265_decoder_context*>(&g_decoder);
}
de265_error de265_free_decoder(de265_decoder_context*) {
  g_fake.events.push_back("free");
  return DE265_OK;
}
void de265_reset(de265_decoder_context*) { g_fake.events.push_back("reset"); }
void de265_set_parameter_bool(de265_decoder_context*, enum de265_param param, int value) {
  // The parameter is recorded as its enum number, giving entries such as "bool 0 0".
  g_fake.events.push_back("bool " + std::to_string(param) + " " + std::to_string(value));
}
void de265_set_parameter_int(de265_decoder_context*, enum de265_param param, int value) {
  g_fake.events.push_back("int " + std::to_string(param) + " " + std::to_string(value));
}
de265_error de265_push_data(de265_decoder_context*, const void*, int length, de265_PTS pts, void*) {
  // The bytes themselves are not looked at; length and time stamp are enough to check how the data
  // was cut up.
  g_fake.events.push_back("push " + std::to_string(length) + " at " + std::to_string(pts));
  return g_fake.pushResult;
}
de265_error de265_flush_data(de265_decoder_context*) {
  g_fake.events.push_back("flush");
  // Set even when the script makes the flush fail.
  g_flushed = true;
  return g_fake.flushResult;
}
de265_error de265_decode(de265_decoder_context*, int* more) {
  g_fake.events.push_back("decode");
  // Scripted results come first, whatever the flush state, and each is used once. After the last
  // one the default behaviour below takes over.
  if (g_decodeCall < g_fake.decodeResults.size()) {
    auto [result, again] = g_fake.decodeResults[g_decodeCall++];
    *more = again;
    return result;
  }
  // As libde265 does: after the flush "more" stays set while a picture waits in the output queue.
  *more = g_flushed ? (g_fake.picture ? 1 : 0) : 1;
  return g_flushed ? DE265_OK : DE265_ERROR_WAITING_FOR_INPUT_DATA;
}
const de265_image* de265_peek_next_picture(de265_decoder_context*) {
  g_fake.events.push_back("peek");
  // Looking does not use up the picture: peek and get return the same image as long as the script
  // has one, and release changes nothing.
  return g_fake.picture ? &g_image : nullptr;
}
void de265_release_next_picture(de265_decoder_context*) { g_fake.events.push_back("release"); }
const de265_image* de265_get_next_picture(de265_decoder_context*) {
  g_fake.events.push_back("get");
  return g_fake.picture ? &g_image : nullptr;
}
enum de265_chroma de265_get_chroma_format(const de265_image*) { return de265_chroma_420; }
int de265_get_bits_per_pixel(const de265_image*, int) { return 8; }
int de265_get_image_width(const de265_image*, int channel) { return channel == 0 ? 4 : 2; }
int de265_get_image_height(const de265_image*, int channel) { return channel == 0 ? 2 : 1; }
const uint8_t* de265_get_image_plane(const de265_image* image, int channel, int* stride) {
  *stride = channel == 0 ? 8 : 4;
  // Rows are longer than the visible width, 8 against 4 for luma and 4 against 2 for chroma, so a
  // copy that ignores the stride picks up padding zeros.
  return channel == 0 ? image->y : channel == 1 ? image->u : image->v;
}

}  // extern "C"
