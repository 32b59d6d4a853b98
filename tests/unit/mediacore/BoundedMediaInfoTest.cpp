// Media information of a file that would keep MediaInfoLib busy without end: the read fails alone, within the
// helper's bounds, and the next file reads as before.
#include "XMediaCore/MediaInfoCopy.h"
#include "XMediaCore/XMediaCore.h"

#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "MediaFixture.h"
#include "ProcessRun.h"
#include "filesystem/bundle_utility.h"

namespace {

// The .m4a with the entry count of its time-to-sample table set to 2^31 - 1 (one byte changed).
std::string EndlessEntryCount(const std::string& whole)
{
    const size_t box = whole.find("stts");
    if (box == std::string::npos || box + 12 > whole.size())
        return std::string();
    std::string changed = whole;
    changed[box + 8] = '\x7F';  // after the box type and its version and flags
    return changed;
}

TEST(BoundedMediaInfo, AFileThatWouldTakeWithoutEndFailsAloneAndTheNextReads)
{
    Scratch scratch;
    const std::string bad = EndlessEntryCount(ReadBytes(Media("cover.m4a")));
    ASSERT_FALSE(bad.empty());
    const std::string path = scratch.Path("endless.m4a");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bad;
    MediaCore_MediaInfo info;
    EXPECT_FALSE(MediaCore_GetMediaInfo(path, info));
    EXPECT_TRUE(MediaCore_GetMediaInfo(Media("cover.m4a"), info));
    EXPECT_GT(info.Duration, 0);
}

// Such a file fails its import alone: the copy's read answers false, where a file that is no media reads as
// nothing (and is imported without its properties, as before) and a good one reads.
TEST(BoundedMediaInfo, AReadPastItsBoundsFailsTheFileWhereNoMediaReadsAsNothing)
{
    Scratch scratch;
    const std::string endless = scratch.Path("endless.m4a");
    std::ofstream(endless, std::ios::binary | std::ios::trunc) << EndlessEntryCount(ReadBytes(Media("cover.m4a")));
    const std::string text = scratch.Path("notes.m4a");
    std::ofstream(text, std::ios::trunc) << "no media at all\n";
    const struct {
        std::string path;
        bool answer;
        bool read;
    } rows[] = { { endless, false, false }, { text, true, false }, { Media("cover.m4a"), true, true } };
    for (const auto& row : rows) {
        MediaCore_MediaInfo info;
        bool read = true;
        EXPECT_EQ(zu::media::ReadPropertiesOfCopy(row.path, "m4a", &read, info), row.answer) << row.path;
        EXPECT_EQ(read, row.read) << row.path;
    }
}

// The helper's memory bound holds: with too little address space for MediaInfoLib it fails, with enough it reads.
TEST(BoundedMediaInfo, TheHelperKeepsToItsMemoryBound)
{
    const std::string helper = zu::filesystem::bundle_utility::get_resource_path("mediaprobe");
    ASSERT_FALSE(helper.empty());
    struct Row {
        const char* memory;
        bool succeeds;
    };
    for (const Row& row : { Row { "20000000", false }, Row { "536870912", true } }) {
        SCOPED_TRACE(row.memory);
        std::string output;
        zu::process::RunOptions options;
        options.output = &output;
        const zu::process::RunResult run
            = zu::process::Run({ helper, row.memory, Media("cover.m4a") }, std::chrono::seconds(60), options);
        EXPECT_EQ(run.Succeeded(), row.succeeds);
        EXPECT_EQ(output.empty(), !row.succeeds);
    }
}

}  // namespace
