// Damaged media files and calls from several threads: every call answers, none stops the process.
#include "XMediaCore/XMediaCore.h"

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "MediaFixture.h"

namespace {

// Feeds the media calls files cut short or with inverted bytes, then reads tags from eight threads
// at once. The first test ignores what the calls answer: only a crash, a hang or an escaping
// exception can make it fail. The second takes an answer on one thread beforehand and compares the
// threads' results with it.
void Write(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(DamagedMedia, EveryCallAnswers)
{
    Scratch scratch;
    for (const std::string file : { "cover.mp3", "gbk.mp3", "cover.m4a", "video.mp4" }) {
        // The same extension, since TagLib picks its reader by it.
        const std::string path = scratch.Path("damaged" + file.substr(file.rfind('.')));
        const std::string whole = ReadBytes(Media(file));
        ASSERT_FALSE(whole.empty());
        std::string flipped = whole;
        // Inverts one byte in 97, starting with byte 0, so the header is hit as well as spots all
        // through the data.
        for (size_t i = 0; i < flipped.size(); i += 97)
            flipped[i] = static_cast<char>(~flipped[i]);
        // The front half, the first 64 bytes, the inverted copy at full length, and the file
        // without its first third, so without its header.
        const std::string variants[]
            = { whole.substr(0, whole.size() / 2), whole.substr(0, 64), flipped, whole.substr(whole.size() / 3) };
        for (const std::string& bytes : variants) {
            SCOPED_TRACE(file + " damaged to " + std::to_string(bytes.size()) + " bytes");
            Write(path, bytes);
            MediaCore_MediaInfo info;
            MediaCore_GetMediaInfo(path, info);
            MediaCore_GetAudioCover(path, scratch.Path("a.jpg"));
            MediaCore_GetVideoCover(path, scratch.Path("v.jpg"));
            MediaCore_SetMediaInfo(path, info);
            // MediaCore_SetMediaInfo may have rewritten the file, so the same damaged bytes are
            // put back before each removing call.
            Write(path, bytes);
            MediaCore_RemoveAudioCover(path);
            Write(path, bytes);
            MediaCore_RemoveVideoCover(path);
        }
    }
}

TEST(DamagedMedia, CallsFromSeveralThreads)
{
    MediaCore_MediaInfo expected;
    ASSERT_TRUE(MediaCore_GetMediaInfo(Media("gbk.mp3"), expected));
    std::vector<std::thread> threads;
    std::vector<std::string> albums(8);
    for (size_t t = 0; t < albums.size(); ++t) {
        threads.emplace_back([&albums, t] {
            MediaCore_MediaInfo info;
            for (int i = 0; i < 5; ++i) {
                // Only odd threads store an album; even ones read video.mp4 to mix in another
                // format. Each thread writes just its own element and the vector does not grow
                // meanwhile, so no lock is needed.
                if (MediaCore_GetMediaInfo(Media(t % 2 ? "gbk.mp3" : "video.mp4"), info) && t % 2)
                    albums[t] = info.Album;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (size_t t = 1; t < albums.size(); t += 2)
        EXPECT_EQ(albums[t], expected.Album);
}

}  // namespace
