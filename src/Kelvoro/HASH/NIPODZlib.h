// Inflation and deflation of an iTunes database image: the header stored plain, the body one zlib stream.
// The image's header size is the 32-bit value at offset 4, its total size the one at offset 8. Stateless.
#pragma once

#include <cstddef>
#include <vector>

class NIPODZlib {
 public:
  NIPODZlib() = delete;

  // The longest header whose database is written uncompressed.
  static constexpr int kLongestPlainHeader = 168;
  // The largest inflated body accepted; a stream that inflates to more fails (the total stays in 32 bits).
  static constexpr size_t kMaxInflatedBody = size_t(1) << 30;
  // Input pieces and output windows of the inflation.
  static constexpr size_t kWindow = 16384;

  // Replaces the image by one with the body inflated and the total updated; false leaves it unchanged
  // (not a zlib stream, cut short, or larger than kMaxInflatedBody).
  static bool DecompressiTunesDB(std::vector<unsigned char>& image);
  // Replaces the image by its header and the body deflated at level 1, the total updated; false leaves it
  // unchanged (a header of kLongestPlainHeader bytes or fewer, or a failed deflation).
  static bool CompressiTunesDB(std::vector<unsigned char>& image);
  // Inflates one zlib stream into out (null: only measures), never past room bytes nor kMaxInflatedBody;
  // 0 or a zlib error code (Z_DATA_ERROR for a stream that ends early or runs past the bound).
  static int zlib_inflate(unsigned char* out, size_t room, const unsigned char* in, size_t length, size_t& produced);

 private:
  // The header and total sizes of the image; false when they do not describe it.
  static bool InterSizes(const std::vector<unsigned char>& image, size_t& header, size_t& total);
};
