// Runs of the bundle's ffmpeg that write one output file.
// Stateless; safe for concurrent use (two runs with the same output path are the callers' concern).
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zu {
namespace media {

// How long one ffmpeg run may take before it is killed.
constexpr std::chrono::milliseconds kFfmpegTimeLimit{60000};

// The path as ffmpeg is to be given it: absolute paths unchanged; a relative one made absolute, and prefixed
// with "file:" when ffmpeg would read it as an option (leading "-") or a protocol ("name:" or "name,").
std::string FfmpegPathArgument(const std::string& path);

// Removes the output, runs the bundle's ffmpeg with the arguments (paths already in their argument form) in the
// output's folder with an empty environment, and answers whether the output then holds at least one byte.
// A run past the time limit is killed and its partial output removed.
bool RunFfmpegTo(const std::vector<std::string>& args, const std::string& output,
                 std::chrono::milliseconds time_limit = kFfmpegTimeLimit);

}  // namespace media
}  // namespace zu
