// Pictures of a video's opening seconds and scaled pictures, made by the bundle's ffmpeg.
#include "XMediaCore/XMediaCore.h"

#include "XMediaCore/FfmpegRun.h"

using zu::media::FfmpegPathArgument;

// Each function builds an ffmpeg argument list and hands it to RunFfmpegTo, which deletes any old
// output, runs the tool and takes a non-empty output as success. The output is therefore passed
// twice: in argument form inside the list, and as the plain path for that check.
bool MediaCore_VideoShort(const std::string& video, int width, int height, int seconds, const std::string& output) {
  return zu::media::RunFfmpegTo(
      {"-i", FfmpegPathArgument(video), "-y", "-f", "mjpeg", "-t", std::to_string(seconds), "-s",
       std::to_string(width) + "x" + std::to_string(height), FfmpegPathArgument(output)},
      output);
}

bool MediaCore_VideoFrame(const std::string& video, int width, int height, const std::string& output) {
  // -noautorotate has to stand before -i, because ffmpeg applies options to the file named after
  // them.
  return zu::media::RunFfmpegTo(
      {"-noautorotate", "-i", FfmpegPathArgument(video), "-y", "-frames:v", "1", "-f", "mjpeg", "-s",
       std::to_string(width) + "x" + std::to_string(height), FfmpegPathArgument(output)},
      output);
}

bool MediaCore_PicCovert(const std::string& input, int width, int height, const std::string& output) {
  return zu::media::RunFfmpegTo(
      {"-i", FfmpegPathArgument(input), "-vf", "scale=" + std::to_string(width) + ":" + std::to_string(height),
       FfmpegPathArgument(output)},
      output);
}
