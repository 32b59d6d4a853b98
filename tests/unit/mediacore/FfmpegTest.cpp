// Pictures made by the bundle's ffmpeg: the real one on the made files, and fake ones in a test bundle that
// record their argument vectors or hang.
#include "XMediaCore/FfmpegRun.h"
#include "XMediaCore/XMediaCore.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "MediaFixture.h"
#include "ProcessCheck.h"
#include "TestBundle.h"

namespace fs = std::filesystem;

namespace {

// Checks the pictures made through the bundle's ffmpeg in two ways. With the real program the
// tests probe the files it makes; with a script put into a TestBundle they look at the arguments,
// folder and environment it was given, or at a run that hangs or writes nothing. RecorderScript
// and ReadRecord belong together: the script dumps one JSON record per run and the test reads it
// back right after the call, before the next run overwrites it. A failed run has to answer false,
// and where an output could be left behind the tests check that it is gone.
std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    return names;
}

TEST(Ffmpeg, VideoShortMakesJpegOfTheAskedSize)
{
    Scratch scratch;
    std::string out = scratch.Path("short.jpg");
    ASSERT_TRUE(MediaCore_VideoShort(Media("video.mp4"), 80, 60, 5, out));
    Json::Value stream = Probe(out)["streams"][0];
    EXPECT_EQ(stream["codec_name"].asString(), "mjpeg");
    EXPECT_EQ(stream["width"].asInt(), 80);
    EXPECT_EQ(stream["height"].asInt(), 60);
}

TEST(Ffmpeg, VideoFrameIsOneJpegOfTheAskedSize)
{
    Scratch scratch;
    std::string out = scratch.Path("frame.jpg");
    ASSERT_TRUE(MediaCore_VideoFrame(Media("video.mp4"), 80, 60, out));
    std::ifstream file(out, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    size_t pictures = 0;
    // Counts JPEG start markers, going on one byte after each hit. Two frames written one after
    // the other into the same file would give 2.
    for (size_t at = bytes.find("\xff\xd8\xff"); at != std::string::npos; at = bytes.find("\xff\xd8\xff", at + 1))
        ++pictures;
    EXPECT_EQ(pictures, 1u);
    // The file must end with the JPEG end marker, so a picture cut short or followed by other
    // bytes fails.
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xff\xd9");
    Json::Value stream = Probe(out)["streams"][0];
    EXPECT_EQ(stream["width"].asInt(), 80);
    EXPECT_EQ(stream["height"].asInt(), 60);
    // The good frame from above is still at this path, so the failing call has to remove it.
    EXPECT_FALSE(MediaCore_VideoFrame(Media("text.txt"), 80, 60, out));
    EXPECT_FALSE(fs::exists(out));
}

TEST(Ffmpeg, VideoFrameIsThePictureAsStoredNotTurned)
{
    // rotated.mp4 is video.mp4's stream under a turning display matrix: the same stored picture comes out.
    Scratch scratch;
    std::string bytes[2];
    const char* videos[] = { "video.mp4", "rotated.mp4" };
    for (int i = 0; i < 2; ++i) {
        const std::string out = scratch.Path(std::to_string(i) + ".jpg");
        ASSERT_TRUE(MediaCore_VideoFrame(Media(videos[i]), 80, 60, out)) << videos[i];
        std::ifstream file(out, std::ios::binary);
        bytes[i].assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    EXPECT_FALSE(bytes[0].empty());
    // Equal bytes mean that the same stored picture was scaled and encoded. A picture turned first
    // and then squeezed into 80x60 would differ.
    EXPECT_EQ(bytes[0], bytes[1]);
}

TEST(Ffmpeg, OldOutputIsRemovedWhenTheRunFails)
{
    Scratch scratch;
    // Three ways to fail: a text, an MP3 without a picture, and a path with no file.
    for (const char* input : { "text.txt", "noid3.mp3", "missing.mp4" }) {
        std::string out = scratch.Path("old.jpg");
        // Each round starts with a valid JPEG at the output path; if it stayed there, a caller
        // could take it for the new picture.
        fs::copy_file(Media("cover.jpg"), out, fs::copy_options::overwrite_existing);
        EXPECT_FALSE(MediaCore_VideoShort(Media(input), 80, 60, 5, out)) << input;
        EXPECT_FALSE(fs::exists(out)) << input;
    }
}

TEST(Ffmpeg, PicCovertScales)
{
    Scratch scratch;
    std::string out = scratch.Path("scaled.png");
    ASSERT_TRUE(MediaCore_PicCovert(Media("picture.png"), 40, 30, out));
    Json::Value stream = Probe(out)["streams"][0];
    EXPECT_EQ(stream["codec_name"].asString(), "png");
    EXPECT_EQ(stream["width"].asInt(), 40);
    EXPECT_EQ(stream["height"].asInt(), 30);

    // scaled.png still exists from the good conversion, so this also checks that a failure clears
    // it.
    EXPECT_FALSE(MediaCore_PicCovert(Media("text.txt"), 40, 30, out));
    EXPECT_FALSE(fs::exists(out));
}

TEST(Ffmpeg, CallersReportSettingLeavesOnlyTheOutput)
{
    Scratch scratch;
    // FFREPORT makes ffmpeg write a log. The relative name would land in its working folder, which
    // is the output's folder, so a variable that got through would show up as a second file beside
    // short.jpg.
    setenv("FFREPORT", "file=ffreport.log:level=32", 1);
    std::string out = scratch.Path("short.jpg");
    bool made = MediaCore_VideoShort(Media("video.mp4"), 32, 24, 1, out);
    // Unset before the result is asserted, because a failing ASSERT returns at once and would
    // leave the variable set for later tests.
    unsetenv("FFREPORT");
    ASSERT_TRUE(made);
    EXPECT_EQ(Names(scratch.dir()), std::vector<std::string> { "short.jpg" });
}

TEST(Ffmpeg, NoProgramInTheBundle)
{
    // No program is added to this bundle, so both calls must fail rather than fall back to an
    // ffmpeg found elsewhere.
    TestBundle bundle;
    Scratch scratch;
    EXPECT_FALSE(MediaCore_VideoShort(Media("video.mp4"), 32, 24, 1, scratch.Path("a.jpg")));
    EXPECT_FALSE(MediaCore_PicCovert(Media("picture.png"), 32, 24, scratch.Path("a.png")));
}

TEST(Ffmpeg, PathArguments)
{
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
    const std::string cwd = here;
    // Absolute paths pass unchanged, even with quotes, dollar signs or colons, and relative ones
    // get the current folder in front. The "file:" prefix comes on top when the relative name
    // starts with a dash or has a possible protocol name before its colon. In "a b:c.mp4" a space
    // stands before the colon, so no prefix is added. An empty path stays empty.
    struct Row {
        std::string in, out;
    } rows[] = {
        { "/abs/with space/it's \"q\" $HOME.mp4", "/abs/with space/it's \"q\" $HOME.mp4" },
        { "/abs/-lead:colon.mp4", "/abs/-lead:colon.mp4" },
        { "rel/x.mp4", cwd + "/rel/x.mp4" },
        { "-x.jpg", "file:" + cwd + "/-x.jpg" },
        { "http://example.com/a.mp4", "file:" + cwd + "/http://example.com/a.mp4" },
        { "concat:a|b", "file:" + cwd + "/concat:a|b" },
        { "subfile,,start,0,end,9,,:x", "file:" + cwd + "/subfile,,start,0,end,9,,:x" },
        { "a b:c.mp4", cwd + "/a b:c.mp4" },
        { "", "" },
    };
    for (const Row& r : rows)
        EXPECT_EQ(zu::media::FfmpegPathArgument(r.in), r.out) << r.in;
}

// A fake ffmpeg that writes its arguments, folder and environment as JSON to the record file and a few bytes to
// its last argument (without a "file:" prefix).
std::string RecorderScript(const std::string& record)
{
    // The record path goes into a single-quoted Python string, so it must hold no quote or
    // backslash. The bytes written at the end matter too: an empty output would make the call
    // answer false.
    return "#!/usr/bin/python3\n"
           "import json, os, sys\n"
           "json.dump({'args': sys.argv[1:], 'cwd': os.getcwd(), 'env': dict(os.environ)}, open('"
        + record
        + "', 'w'))\n"
          "out = sys.argv[-1]\n"
          "open(out[5:] if out.startswith('file:') else out, 'wb').write(b'fake')\n";
}

Json::Value ReadRecord(const std::string& path)
{
    Json::Value root;
    std::ifstream in(path);
    std::string errors;
    Json::parseFromStream(Json::CharReaderBuilder(), in, &root, &errors);
    return root;
}

std::vector<std::string> Args(const Json::Value& record)
{
    std::vector<std::string> args;
    // A missing "args" reads as null, which has no elements, so without a record the vector is
    // empty and the comparison fails.
    for (const Json::Value& a : record["args"])
        args.push_back(a.asString());
    return args;
}

TEST(Ffmpeg, ExactArgumentVectors)
{
    Scratch scratch;
    const std::string record = scratch.Path("record.json");
    TestBundle bundle;
    bundle.AddProgram("ffmpeg", RecorderScript(record));
    fs::create_directories(scratch.Path("in dir"));
    fs::create_directories(scratch.Path("out \"q\" $HOME"));
    // A shell on the way would split or change these names, so each must arrive as one whole
    // argument. The video is never created, since the recorder does not open its input.
    const std::string video = scratch.Path("in dir/it's a \"video\" $PATH.mp4");
    const std::string out = scratch.Path("out \"q\" $HOME/short $1.jpg");
    setenv("FFREPORT", "file=x.log", 1);

    ASSERT_TRUE(MediaCore_VideoShort(video, 320, 180, 5, out));
    Json::Value rec = ReadRecord(record);
    EXPECT_EQ(
        Args(rec), (std::vector<std::string> { "-i", video, "-y", "-f", "mjpeg", "-t", "5", "-s", "320x180", out }));
    // The child runs in the folder of its output, not in the caller's.
    EXPECT_EQ(rec["cwd"].asString(), scratch.Path("out \"q\" $HOME"));
    // FFREPORT is still set in this process, so its absence from the record means it was taken out
    // for the child.
    EXPECT_FALSE(rec["env"].isMember("FFREPORT"));
    EXPECT_FALSE(rec["env"].isMember("TAVRO_EXE_PATH"));

    ASSERT_TRUE(MediaCore_VideoFrame(video, 320, 180, out));
    EXPECT_EQ(Args(ReadRecord(record)),
        (std::vector<std::string> {
            "-noautorotate", "-i", video, "-y", "-frames:v", "1", "-f", "mjpeg", "-s", "320x180", out }));

    ASSERT_TRUE(MediaCore_PicCovert(video, 640, 480, out));
    EXPECT_EQ(Args(ReadRecord(record)), (std::vector<std::string> { "-i", video, "-vf", "scale=640:480", out }));
    unsetenv("FFREPORT");

    // Relative names that ffmpeg would take for an option or a protocol go as absolute "file:" paths.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
    // The relative names below must be resolved against this folder. The current folder belongs to
    // the whole process, so it is set back before the result is asserted.
    ASSERT_EQ(chdir(scratch.dir().c_str()), 0);
    bool made = MediaCore_PicCovert("http:in.png", 8, 6, "-out.png");
    ASSERT_EQ(chdir(here), 0);
    ASSERT_TRUE(made);
    EXPECT_EQ(Args(ReadRecord(record)),
        (std::vector<std::string> {
            "-i", "file:" + scratch.Path("http:in.png"), "-vf", "scale=8:6", "file:" + scratch.Path("-out.png") }));
    EXPECT_TRUE(fs::exists(scratch.Path("-out.png")));
}

TEST(Ffmpeg, EmptyOutputIsFalse)
{
    Scratch scratch;
    TestBundle bundle;
    // The loop leaves the last argument, the output path, in "last", and the redirection creates
    // that file with no bytes. The script exits with 0, so only the empty file can make the call
    // answer false.
    bundle.AddProgram("ffmpeg", "#!/bin/sh\nfor a; do last=$a; done\n: > \"$last\"\n");
    std::string out = scratch.Path("empty.jpg");
    EXPECT_FALSE(MediaCore_VideoShort(Media("video.mp4"), 8, 6, 1, out));
}

TEST(Ffmpeg, HangingRunIsKilledWithItsGroup)
{
    Scratch scratch;
    const std::string pids = scratch.Path("pids");
    TestBundle bundle;
    // The script writes a partial output, starts a sleep in the background and records two process
    // ids: $! is the sleep, $$ the shell itself. The final wait keeps the shell alive, so only the
    // time limit can end the run early.
    bundle.AddProgram("ffmpeg",
        "#!/bin/sh\nfor a; do last=$a; done\necho partial > \"$last\"\n"
        "/bin/sleep 300 &\necho $! > '"
            + pids + "'\necho $$ >> '" + pids + "'\nwait\n");
    std::string out = scratch.Path("out.jpg");
    auto start = std::chrono::steady_clock::now();
    // The limit is half a second against a sleep of 300; the 10 seconds allowed below leave room
    // for a slow machine but not for waiting the sleep out.
    EXPECT_FALSE(zu::media::RunFfmpegTo({ "-i", Media("video.mp4"), out }, out, std::chrono::milliseconds(500)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The script had already written "partial" here, so the killed run's output must have been
    // removed.
    EXPECT_FALSE(fs::exists(out));

    std::ifstream in(pids);
    std::vector<pid_t> started;
    for (pid_t pid; in >> pid;)
        started.push_back(pid);
    // Both ids must have been recorded, or the loop below would prove too little. Killing only the
    // shell would leave the sleep running.
    ASSERT_EQ(started.size(), 2u);
    for (pid_t pid : started)
        EXPECT_TRUE(ProcessEnds(pid)) << pid;
}

}  // namespace
