// Test files made by heif_fixtures.py, their oracles, and small picture helpers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace heiftest {

std::string Fixture(const std::string& name);  // full path of a file in the fixture folder
std::vector<unsigned char> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);

// A picture in I420 with rounded-up chroma planes.
struct Tavro_I420 {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> data;
};
Tavro_I420 ReadY4m(const std::string& path);
// The top-left width x height of a picture.
Tavro_I420 CropI420(const Tavro_I420& picture, int width, int height);

// Largest absolute difference of two equally long byte runs; 256 when the lengths differ.
int MaxDifference(const unsigned char* a, std::size_t aSize, const std::vector<unsigned char>& b);

// What a call in a fresh process printed (heif_probe).
struct Tavro_ProbeRun {
  std::vector<std::string> out;  // standard output lines, the result line last
  std::vector<std::string> err;  // standard error lines
  std::vector<std::string> log;  // the decoder's log lines, without their time and channel
};
Tavro_ProbeRun Probe(const std::string& mode, const std::string& path);

// Lines of `lines` that start with `prefix`.
std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix);

}  // namespace heiftest
