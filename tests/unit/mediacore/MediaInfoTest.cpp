// Media properties and tag texts of the made files, and the files that are not media.
#include "XMediaCore/XMediaCore.h"

#include <gtest/gtest.h>

#include "MediaFixture.h"

namespace {

// Compares what MediaCore_GetMediaInfo reads from the made files with tables of expected values.
// The first table, made of InfoRow entries, covers stream properties and tags together, with a
// range for the duration because it is not exact. The second looks only at texts and at the
// encodings they are stored in. The last tests hand in files that must be refused and check that
// the caller's record stays as it was.
struct InfoRow {
    const char* file;
    int min_duration, max_duration;
    int year, bit_rate, sampling_rate, channels;
    const char *album, *artist, *title, *genre, *composer, *comment, *format, *album_artist;
    int width, height;
    const char* rotation;
};

TEST(MediaInfo, MadeFiles)
{
    // Bit rates of AAC vary with the encoder: -1 asks only for a positive value.
    const InfoRow rows[] = {
        { "cover.mp3", 2000, 2100, 2012, 128000, 44100, 2, "Alb", "Auth", "Tit", "Rock", "Comp", "", "MPEG Audio", "AA",
            0, 0, "" },
        { "performer.mp3", 2000, 2100, 0, 128000, 44100, 2, "", "Perf", "Only performer", "", "", "", "MPEG Audio", "",
            0, 0, "" },
        { "noid3.mp3", 2000, 2100, 0, 128000, 44100, 2, "", "", "", "", "", "", "MPEG Audio", "", 0, 0, "" },
        { "gbk.mp3", 2000, 2100, 0, 128000, 44100, 2, "中文专辑", "Beyoncé", "标题", "流行", "作曲", "评论",
            "MPEG Audio", "Beyoncé", 0, 0, "" },
        { "cover.m4a", 1990, 2100, 2012, -1, 44100, 1, "M4A album", "M4A artist", "M4A title", "", "", "M4A comment",
            "MPEG-4", "", 0, 0, "" },
        { "video.mp4", 990, 1100, 0, -1, 48000, 1, "", "", "", "", "", "", "MPEG-4", "", 160, 120, "0.000" },
        { "rotated.mp4", 990, 1100, 0, -1, 48000, 1, "", "", "", "", "", "", "MPEG-4", "", 160, 120, "270.000" },
    };
    for (const InfoRow& r : rows) {
        SCOPED_TRACE(r.file);
        MediaCore_MediaInfo info;
        info.Width = 7;  // values of an earlier use never survive
        info.Genre = "old";
        ASSERT_TRUE(MediaCore_GetMediaInfo(Media(r.file), info));
        EXPECT_GE(info.Duration, r.min_duration);
        EXPECT_LE(info.Duration, r.max_duration);
        EXPECT_EQ(info.Year, r.year);
        if (r.bit_rate < 0)
            EXPECT_GT(info.BitRate, 0);
        else
            EXPECT_EQ(info.BitRate, r.bit_rate);
        EXPECT_EQ(info.SamplingRate, r.sampling_rate);
        EXPECT_EQ(info.Channels, r.channels);
        EXPECT_EQ(info.Album, r.album);
        EXPECT_EQ(info.Artist, r.artist);
        EXPECT_EQ(info.Title, r.title);
        EXPECT_EQ(info.Genre, r.genre);
        EXPECT_EQ(info.Composer, r.composer);
        EXPECT_EQ(info.Comment, r.comment);
        EXPECT_EQ(info.Format, r.format);
        EXPECT_EQ(info.AlbumArtist, r.album_artist);
        EXPECT_EQ(info.Width, r.width);
        EXPECT_EQ(info.Height, r.height);
        // The rotation is text: "" for audio, "0.000" for the upright video and "270.000" for the
        // turned one. Both videos give 160x120, so width and height are those of the stored
        // picture, before any turning.
        EXPECT_EQ(info.Rotation, r.rotation);
    }
}

TEST(MediaInfo, UnicodeTagsStayUnicodeAndEightBitFramesAreReadAsGbk)
{
    // The same accented texts come from several containers and from Unicode ID3 frames, and none
    // may go through the GBK reading meant for 8-bit frames. In UTF-8 "é" is the bytes C3 A9,
    // which also form a valid GBK pair, so a wrong choice would give a Chinese character instead.
    const struct {
        const char *file, *album, *artist, *title, *comment;
    } rows[] = {
        { "accents.m4a", "España", "Künstlerin", "Café", "" }, { "accents.flac", "España", "Künstlerin", "Café", "" },
        { "accents.ogg", "España", "Künstlerin", "Café", "" },
        { "utf16.mp3", "España", "Künstlerin", "Café", "" },   // ID3v2.3 UTF-16 frames
        { "utf8.mp3", "España", "Künstlerin", "Café", "" },    // ID3v2.4 UTF-8 frames
        { "both.mp3", "", "Künstlerin", "Café", "" },          // UTF-16 artist frame; title from the ID3v1 tag
        { "v1gbk.mp3", "中文专辑", "歌手", "标题", "" },       // ID3v1 GBK bytes
        { "gbk.mp3", "中文专辑", "Beyoncé", "标题", "评论" },  // ID3v2 Latin-1 frames of GBK bytes
        { "comments.mp3", "", "", "", "评论" },                // the plain comment's frame counts, not the first
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        MediaCore_MediaInfo info;
        ASSERT_TRUE(MediaCore_GetMediaInfo(Media(r.file), info));
        EXPECT_EQ(info.Album, r.album);
        EXPECT_EQ(info.Artist, r.artist);
        EXPECT_EQ(info.Title, r.title);
        EXPECT_EQ(info.Comment, r.comment);
    }
}

TEST(MediaInfo, NotMediaLeavesRecordUntouched)
{
    // Still pictures are refused just like plain text, although they have a width and a height;
    // the last name has no file behind it.
    for (const char* file : { "text.txt", "cover.jpg", "picture.png", "cut.mp4", "missing.mp3" }) {
        SCOPED_TRACE(file);
        MediaCore_MediaInfo info;
        // Marker values: a call that cleared or partly filled the record before finding out that
        // it must fail would lose them.
        info.Duration = 42;
        info.Title = "kept";
        // This is the opposite of a good call, which replaces old values such as the Width and
        // Genre set in MadeFiles. A caller can therefore keep using its record after a false.
        EXPECT_FALSE(MediaCore_GetMediaInfo(Media(file), info));
        EXPECT_EQ(info.Duration, 42);
        EXPECT_EQ(info.Title, "kept");
    }
}

// The work folder does not exist, so a true answer from MediaCore_Init says nothing about whether
// the folder can be used.
TEST(MediaInfo, InitAnswersTrue) { EXPECT_TRUE(MediaCore_Init("/nonexistent/work", "TavroKelvoro")); }

}  // namespace
