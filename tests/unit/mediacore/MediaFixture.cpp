// Making the media files once per build and reading them back with ffprobe.
#include "MediaFixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "ProcessRun.h"

namespace fs = std::filesystem;

namespace {

// Makes the media files and runs the outside tools that inspect them. Every tool goes through
// RunOutput and its limit of 60 seconds. Media and Scratch::Copy take their files from the folder
// that MediaDir gets from the Python script. A failed tool shows as an empty string or a null JSON
// value, so a test has to rule these out before it compares two results.
constexpr std::chrono::milliseconds kToolLimit { 60000 };

const std::string& MediaDir()
{
    // A static local is set once even when several threads ask first, and some tests call Media
    // from threads. A failed run is kept as well and not tried again.
    static const std::string dir = [] {
        std::string out = RunOutput({ "/usr/bin/python3", "-B", TAVRO_MEDIA_SCRIPT, TAVRO_MEDIA_ROOT });
        // The script prints the folder with a line end, which would otherwise become part of every
        // path.
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }();
    return dir;
}

}  // namespace

std::string Media(const std::string& name)
{
    EXPECT_FALSE(MediaDir().empty()) << "make_media.py failed";
    return MediaDir() + "/" + name;
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string RunOutput(const std::vector<std::string>& argv)
{
    std::string out;
    zu::process::RunOptions options;
    options.output = &out;
    // Output of a failed or timed-out run is dropped, so a partial text is not taken for an
    // answer.
    return zu::process::Run(argv, kToolLimit, options).Succeeded() ? out : std::string();
}

Json::Value Probe(const std::string& path)
{
    std::string text
        = RunOutput({ "/usr/bin/ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json", path });
    Json::Value root;
    std::istringstream in(text);
    std::string errors;
    if (text.empty() || !Json::parseFromStream(Json::CharReaderBuilder(), in, &root, &errors))
        return Json::Value();
    return root;
}

std::string Scratch::Copy(const std::string& media, const std::string& name) const
{
    std::string to = Path(name.empty() ? media : name);
    // Overwriting lets a test copy the same file again and start from fresh bytes.
    fs::copy_file(Media(media), to, fs::copy_options::overwrite_existing);
    return to;
}
