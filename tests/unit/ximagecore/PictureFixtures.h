// Small pictures written byte by byte, apart from the image core: uncompressed TIFF and stored PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

// width x height RGB pixels, a pattern that differs from pixel to pixel.
std::vector<uint8_t> Pattern(uint32_t width, uint32_t height);
// A baseline TIFF of RGB pixels in one uncompressed strip, little-endian ("II") or big-endian ("MM").
std::vector<uint8_t> Tiff(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb, bool bigEndian);
// An RGB PNG of the pixels.
std::vector<uint8_t> Png(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);

}  // namespace fixtures
