// Tag texts written through TagLib and read back by ffprobe.
#include "XMediaCore/XMediaCore.h"

#include <gtest/gtest.h>

#include "MediaFixture.h"

namespace {

// Writes tags into copies of the made files and checks them with ffprobe first, so that an error
// shared by the module's own writer and reader cannot hide. The texts mix Chinese, accents, quotes
// and a dollar sign, and the targets are an MP3 with a tag, one without and an M4A. Files that are
// not media must be refused with their bytes unchanged.
TEST(MediaTags, Utf8TextsReadBackUnchanged)
{
    MediaCore_MediaInfo info;
    info.Album = "专辑 Album";
    info.Artist = "Beyoncé";
    info.Comment = "Kommentar mit Ümlaut";
    info.Genre = "流行";
    info.Title = "标题 \"quoted\" $x";
    info.Year = 2019;
    info.Channels = 2;  // not a track number: no track is written
    Scratch scratch;
    for (const char* file : { "cover.mp3", "noid3.mp3", "plain.m4a" }) {
        SCOPED_TRACE(file);
        std::string path = scratch.Copy(file);
        ASSERT_TRUE(MediaCore_SetMediaInfo(path, info));
        Json::Value tags = Probe(path)["format"]["tags"];
        EXPECT_EQ(tags["album"].asString(), info.Album);
        EXPECT_EQ(tags["artist"].asString(), info.Artist);
        EXPECT_EQ(tags["comment"].asString(), info.Comment);
        EXPECT_EQ(tags["genre"].asString(), info.Genre);
        EXPECT_EQ(tags["title"].asString(), info.Title);
        // The year is a number in the record but comes back from ffprobe as the text of the "date"
        // tag.
        EXPECT_EQ(tags["date"].asString(), "2019");
        EXPECT_FALSE(tags.isMember("track"));

        // The module's own reader must agree as well: it has to see these texts as Unicode and not
        // read their bytes as GBK.
        MediaCore_MediaInfo back;
        ASSERT_TRUE(MediaCore_GetMediaInfo(path, back));
        EXPECT_EQ(back.Title, info.Title);
        EXPECT_EQ(back.Album, info.Album);
    }
}

TEST(MediaTags, UnsupportedFileIsRefused)
{
    Scratch scratch;
    MediaCore_MediaInfo info;
    info.Title = "x";
    for (const char* file : { "text.txt", "cover.jpg" }) {
        std::string path = scratch.Copy(file);
        // Taken before the call, since a refused file must not be touched at all.
        std::string before = ReadBytes(path);
        EXPECT_FALSE(MediaCore_SetMediaInfo(path, info)) << file;
        EXPECT_EQ(ReadBytes(path), before) << file;
    }
    // Nothing was copied to this path, so there is no file to open.
    EXPECT_FALSE(MediaCore_SetMediaInfo(scratch.Path("missing.mp3"), info));
}

}  // namespace
