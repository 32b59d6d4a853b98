// Cover pictures of MP3 and M4A files: reading them out and removing them.
#include "XMediaCore/XMediaCore.h"

#include <gtest/gtest.h>

#include "CxImage/CxImage.h"
#include "MediaFixture.h"
#include "XImageCore/XImageCore.h"

namespace {

// The attached pictures ffprobe sees.
int PictureStreams(const Json::Value& probe)
{
    int n = 0;
    // The comparison adds 0 or 1. A stream without this entry reads as null, whose integer value
    // is 0, and so does a failed probe give 0 pictures.
    for (const Json::Value& s : probe["streams"])
        n += s["disposition"]["attached_pic"].asInt() == 1;
    return n;
}

// MD5 of the audio packets, which no tag change may touch.
std::string AudioDigest(const std::string& path)
{
    // "-map 0:a" leaves the cover's picture stream out and "-c copy" passes the packets on without
    // decoding, so the digest follows the stored audio and not its place in the file. It is empty
    // when ffmpeg fails.
    return RunOutput(
        { "/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-c", "copy", "-f", "md5", "-" });
}

TEST(MediaCovers, RemoveKeepsTagsAndAudio)
{
    // Each row pairs a file with the call for its format: the audio calls take MP3, the video
    // calls take the MP4 family, M4A included.
    struct Row {
        const char* file;
        bool (*remove)(const std::string&);
    } rows[] = { { "cover.mp3", MediaCore_RemoveAudioCover }, { "cover.m4a", MediaCore_RemoveVideoCover } };
    Scratch scratch;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        std::string path = scratch.Copy(r.file);
        Json::Value before = Probe(path);
        // One picture must be there first; otherwise the zero after the removal would also be met
        // by a failed probe.
        ASSERT_EQ(PictureStreams(before), 1);
        std::string audio = AudioDigest(path);
        // Two failed ffmpeg runs would give equal empty digests, so the first must hold something.
        ASSERT_FALSE(audio.empty());

        EXPECT_TRUE(r.remove(path));
        Json::Value after = Probe(path);
        EXPECT_EQ(PictureStreams(after), 0);
        // Taking a cover out can shift the audio data within the file; the packets must still be
        // found and be the same.
        EXPECT_EQ(AudioDigest(path), audio);
        for (const char* key : { "title", "artist", "album" })
            EXPECT_EQ(after["format"]["tags"][key], before["format"]["tags"][key]) << key;
        // A second removal finds no picture and still answers true.
        EXPECT_TRUE(r.remove(path)) << "nothing left to remove";
    }
}

TEST(MediaCovers, NothingToRemoveLeavesBytes)
{
    struct Row {
        const char* file;
        bool (*remove)(const std::string&);
    } rows[] = {
        { "noid3.mp3", MediaCore_RemoveAudioCover },      // no ID3v2 tag
        { "performer.mp3", MediaCore_RemoveAudioCover },  // a tag without pictures
        { "plain.m4a", MediaCore_RemoveVideoCover },
        { "video.mp4", MediaCore_RemoveVideoCover },
    };
    Scratch scratch;
    for (const Row& r : rows) {
        std::string path = scratch.Copy(r.file);
        std::string before = ReadBytes(path);
        // True means that no picture is left, not that one was taken out. The file must not be
        // saved again either, since rewriting even an unchanged tag could alter its bytes.
        EXPECT_TRUE(r.remove(path)) << r.file;
        EXPECT_EQ(ReadBytes(path), before) << r.file;
    }
}

TEST(MediaCovers, WrongFormatIsRefused)
{
    Scratch scratch;
    // cover.m4a does hold a picture, yet the audio call must refuse it for its format. In the
    // second loop cover.mp3 is the same case the other way round.
    for (const char* file : { "text.txt", "cover.jpg", "cover.m4a" }) {
        std::string path = scratch.Copy(file);
        std::string before = ReadBytes(path);
        EXPECT_FALSE(MediaCore_RemoveAudioCover(path)) << file;
        EXPECT_EQ(ReadBytes(path), before) << file;
    }
    for (const char* file : { "text.txt", "cover.mp3" }) {
        std::string path = scratch.Copy(file);
        std::string before = ReadBytes(path);
        EXPECT_FALSE(MediaCore_RemoveVideoCover(path)) << file;
        EXPECT_EQ(ReadBytes(path), before) << file;
    }
}

TEST(MediaCovers, GetWritesTheEmbeddedPicture)
{
    struct Row {
        const char* file;
        bool (*get)(const std::string&, const std::string&);
    } rows[] = { { "cover.mp3", MediaCore_GetAudioCover }, { "cover.m4a", MediaCore_GetVideoCover } };
    Scratch scratch;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        std::string picture = scratch.Path(std::string(r.file) + " cover.jpg");
        ASSERT_TRUE(r.get(Media(r.file), picture));
        // The picture comes out byte for byte as it was embedded, not encoded again.
        EXPECT_EQ(ReadBytes(picture), ReadBytes(Media("cover.jpg")));
        Json::Value stream = Probe(picture)["streams"][0];
        EXPECT_EQ(stream["codec_name"].asString(), "mjpeg");
        EXPECT_EQ(stream["width"].asInt(), 64);
        EXPECT_EQ(stream["height"].asInt(), 48);
        // The image core reads the written cover as the JPEG it is.
        CxImage cover;
        ASSERT_TRUE(cover.Load(picture.c_str(), CXIMAGE_FORMAT_JPG));
        EXPECT_EQ(cover.GetType(), static_cast<unsigned int>(CXIMAGE_FORMAT_JPG));
        EXPECT_EQ(cover.GetWidth(), 64u);
        EXPECT_EQ(cover.GetHeight(), 48u);
        EXPECT_TRUE(ImageCore_ConvertPic(picture, picture + ".png"));
    }
}

TEST(MediaCovers, GetWithoutPictureWritesNothing)
{
    // The rows cover no tag at all, a tag without pictures, a file that is not media, and
    // cover.mp3, whose picture the video call must not deliver.
    struct Row {
        const char* file;
        bool (*get)(const std::string&, const std::string&);
    } rows[] = {
        { "noid3.mp3", MediaCore_GetAudioCover },
        { "performer.mp3", MediaCore_GetAudioCover },
        { "text.txt", MediaCore_GetAudioCover },
        { "plain.m4a", MediaCore_GetVideoCover },
        { "cover.mp3", MediaCore_GetVideoCover },
    };
    Scratch scratch;
    for (const Row& r : rows) {
        // The rows share one output path, which works because none of them may write to it; a file
        // made by one row would also be seen by the next.
        std::string picture = scratch.Path("out.jpg");
        EXPECT_FALSE(r.get(Media(r.file), picture)) << r.file;
        EXPECT_TRUE(ReadBytes(picture).empty()) << r.file;
    }
}

TEST(MediaCovers, AddIsNotOffered)
{
    Scratch scratch;
    std::string mp3 = scratch.Copy("noid3.mp3");
    std::string m4a = scratch.Copy("plain.m4a");
    std::string before_mp3 = ReadBytes(mp3), before_m4a = ReadBytes(m4a);
    // Both calls answer false even though the media file and the picture are good, and the targets
    // must keep their bytes.
    EXPECT_FALSE(MediaCore_AddAudioCover(mp3, Media("cover.jpg")));
    EXPECT_FALSE(MediaCore_AddVideoCover(m4a, Media("cover.jpg")));
    EXPECT_EQ(ReadBytes(mp3), before_mp3);
    EXPECT_EQ(ReadBytes(m4a), before_m4a);
}

}  // namespace
