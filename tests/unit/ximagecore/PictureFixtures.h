// Small pictures written byte by byte, apart from the image core (uncompressed TIFF, PNG), and pictures made and
// read by Debian's ffmpeg, a decoder and encoder independent of ours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ScratchFolder.h"

namespace fixtures {

// A fresh folder for one test, removed with its files at the end.
class Scratch : public ScratchFolder {
 public:
  Scratch() : ScratchFolder("pictures") {}
};

// width x height RGB pixels, a pattern that differs from pixel to pixel.
std::vector<uint8_t> Pattern(uint32_t width, uint32_t height);
// A baseline TIFF of RGB pixels in one uncompressed strip, little-endian ("II") or big-endian ("MM").
std::vector<uint8_t> Tiff(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb, bool bigEndian);
// An RGB PNG of the pixels.
std::vector<uint8_t> Png(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);

// width x height RGB pixels written by ffmpeg to path, in the format its extension names (extra arguments go
// before the output); false when ffmpeg fails.
bool FfmpegWrite(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height, const std::string& path,
                 const std::vector<std::string>& extra = {});
// The picture at path as ffmpeg reads it: RGBA pixels, and its size; false when ffmpeg cannot read it.
bool FfmpegRead(const std::string& path, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height);
// Largest difference between the RGB channels of rgb pixels and rgba pixels.
int MaxDifference(const std::vector<uint8_t>& rgb, const std::vector<uint8_t>& rgba);

}  // namespace fixtures
