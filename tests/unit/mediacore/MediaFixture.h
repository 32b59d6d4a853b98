// The media files of the media-core tests (made once by make_media.py) and helpers around them.
#pragma once

#include <string>
#include <vector>

#include <json/json.h>

#include "ScratchFolder.h"

// Path of one made file.
std::string Media(const std::string& name);
// The whole file; empty when it cannot be read.
std::string ReadBytes(const std::string& path);
// ffprobe's "format" and "streams" of the file as JSON (null when ffprobe fails).
Json::Value Probe(const std::string& path);
// Standard output of a program run with the caller's environment; "" when it fails.
std::string RunOutput(const std::vector<std::string>& argv);

// A private folder, removed with everything in it.
class Scratch : public ScratchFolder {
public:
    Scratch()
        : ScratchFolder("mediacore")
    {
    }
    // Copies a made file in under the name (its own name when empty); the copy's path.
    std::string Copy(const std::string& media, const std::string& name = "") const;
};
