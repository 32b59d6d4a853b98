// Pulls from a phone that cuts files short, sends without end, sends bad listings or nothing at all: each ends
// with an error line and a failure result, leaves no partial file, and a folder pull goes on with the others.
#include "AdbEndToEnd.h"
#include "AdbLib/sync_connection.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Names in a folder, hidden ones included.
std::vector<std::string> Names(const std::string& folder)
{
    // The iterator gives entries in no fixed order, so they are sorted to let callers compare the
    // result with a literal list.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Fixture for the pulls below. Each test gets its own simulated phone and a local folder under
// home_. A test writes files on the phone, says through Settings which paths misbehave, then runs
// the command through Pull and looks at the result, the text and what is left in local_.
class HostilePull : public AdbEndToEnd {
protected:
    void SetUp() override
    {
        // The base goes first: the phone and home_ used below come from it.
        AdbEndToEnd::SetUp();
        phone_ = &AddPhone("HOSTILE1");
        serial_ = phone_->serial();
        local_ = home_ + "/local";
        fs::create_directories(local_);
    }

    // Runs one pull against the phone named by serial_, returns the text AdbResult puts in its
    // output string and stores the result code in rc. What went to the error stream is kept in
    // printed_. The words only point into serial_ and the arguments, which outlive the call.
    std::string Pull(const std::string& remote, const std::string& local, int* rc)
    {
        std::vector<const char*> words = { "-s", serial_.c_str(), "pull", remote.c_str(), local.c_str() };
        std::string out;
        // Both captures must be ended before the next Pull, since gtest allows one capture per
        // stream at a time.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        *rc = AdbResult(words, &out);
        printed_ = testing::internal::GetCapturedStderr();
        // A pull may not write to the standard output of the process that hosts it; its text
        // belongs in the output string.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        return out;
    }
    std::string Phone(const std::string& path) const { return phone_->PhoneFile(path); }
    // sync.json of the phone's scenario: made-up listing entries and hostile paths.
    void Settings(const std::string& json) const { WriteAll(phone_->PhoneFile("/../sync.json"), json); }

    AndroidSim* phone_ = nullptr;
    // Kept apart from phone_ so that a test can aim Pull at another phone. Phone() and Settings()
    // still go to phone_ then.
    std::string serial_;
    std::string local_;
    std::string printed_;
};

// One way for a single file to go wrong. The name becomes part of the test's name, so it may hold
// only letters, digits and underscores; the mode is the value written to sync.json.
struct HostileFile {
    const char* name;
    const char* mode;
    const char* error;  // the line the output string must hold
};

class HostileFileTest : public HostilePull, public testing::WithParamInterface<HostileFile> { };

// The destination exists before the pull and must still hold "old" afterwards, so a failed
// transfer may neither truncate nor replace it. Comparing the whole folder also catches a
// temporary file left beside it.
TEST_P(HostileFileTest, FailsWithAnErrorLineAndLeavesNoFile)
{
    const HostileFile& c = GetParam();
    WriteAll(Phone("/sdcard/h.bin"), std::string(200000, 'h'));
    // For the first row this gives {"hostile": {"/sdcard/h.bin": "cut"}}.
    Settings(std::string("{\"hostile\": {\"/sdcard/h.bin\": \"") + c.mode + "\"}}");
    WriteAll(local_ + "/keep", "old");
    int rc = -1;
    std::string out = Pull("/sdcard/h.bin", local_ + "/keep", &rc);
    EXPECT_EQ(rc, 1);
    // The newline is part of the search, so the message has to end exactly where the table says.
    EXPECT_NE(out.find(std::string("adb: error: ") + c.error + "\n"), std::string::npos) << out;
    EXPECT_EQ(ReadAll(local_ + "/keep"), "old");
    EXPECT_EQ(Names(local_), std::vector<std::string> { "keep" }) << "no temporary file is left";
}

// The file has 200000 bytes, so the modes that stop half way give 100000 in the message. The chunk
// size 2147483647 is 2^31 - 1, far above the 65536 allowed, and has to be refused from its
// announced size.
INSTANTIATE_TEST_SUITE_P(Table, HostileFileTest,
    testing::Values(HostileFile { "StreamEndsHalfWay", "cut",
                        "failed to pull '/sdcard/h.bin': the device stopped after 100000 of 200000 bytes" },
        HostileFile { "DoneHalfWay", "short", "failed to pull '/sdcard/h.bin': 100000 of 200000 bytes came" },
        HostileFile { "DataWithoutEnd", "endless",
            "failed to pull '/sdcard/h.bin': the device sent more than the 200000 bytes it announced" },
        HostileFile { "ChunkOfTwoGiB", "huge", "msg.data.size too large: 2147483647 (max 65536)" },
        HostileFile { "NothingAtAll", "silent", "failed to pull '/sdcard/h.bin': no data from the device for 30 s" }),
    [](const testing::TestParamInfo<HostileFile>& info) { return std::string(info.param.name); });

struct HostileListing {
    const char* name;
    // A std::string because the row with the overlong name is put together at run time.
    std::string settings;  // sync.json
    const char* error;
};

class HostileListingTest : public HostilePull, public testing::WithParamInterface<HostileListing> { };

// The two ordinary files make the folder a valid one, so the failure comes from the settings
// alone.
TEST_P(HostileListingTest, FolderPullFailsWithAnErrorLine)
{
    WriteAll(Phone("/sdcard/dir/a.txt"), "a");
    WriteAll(Phone("/sdcard/dir/b.txt"), "b");
    Settings(GetParam().settings);
    int rc = -1;
    std::string out = Pull("/sdcard/dir", local_, &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_NE(out.find(std::string("adb: error: ") + GetParam().error + "\n"), std::string::npos) << out;
}

// Mode 33188 is octal 0100644, a plain file, so only the 300-byte name is wrong in that row. Mode
// 61860 is octal 0170644: all four type bits are set, which matches no kind of file.
INSTANTIATE_TEST_SUITE_P(Table, HostileListingTest,
    testing::Values(HostileListing { "RecordThatIsNoEntry", "{\"hostile\": {\"/sdcard/dir\": \"bad_id\"}}",
                        "listing of '/sdcard/dir/' is malformed" },
        HostileListing { "StreamEndsInTheListing", "{\"hostile\": {\"/sdcard/dir\": \"cut\"}}",
            "listing of '/sdcard/dir/' broke off" },
        HostileListing { "OverlongName",
            "{\"extra_entries\": {\"/sdcard/dir\": [{\"name\": \"" + std::string(300, 'n') + "\", \"mode\": 33188}]}}",
            "listing of '/sdcard/dir/' holds a name of 300 bytes (at most 256)" },
        HostileListing { "ImpossibleMode",
            "{\"extra_entries\": {\"/sdcard/dir\": [{\"name\": \"odd\", \"mode\": 61860}]}}",
            "remote object '/sdcard/dir/odd' has an impossible mode 0o170644" }),
    [](const testing::TestParamInfo<HostileListing>& info) { return std::string(info.param.name); });

// One broken file makes the whole pull return 1, yet the files before and after it in name order
// must arrive complete.
TEST_F(HostilePull, FolderPullReportsAFailedFileAndGoesOnWithTheOthers)
{
    WriteAll(Phone("/sdcard/dir/a.txt"), "alpha");
    WriteAll(Phone("/sdcard/dir/b.bin"), std::string(100000, 'b'));
    WriteAll(Phone("/sdcard/dir/c.txt"), "gamma");
    Settings("{\"hostile\": {\"/sdcard/dir/b.bin\": \"cut\"}}");
    int rc = -1;
    std::string out = Pull("/sdcard/dir", local_, &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_NE(out.find("adb: error: failed to pull '/sdcard/dir/b.bin'"), std::string::npos) << out;
    EXPECT_EQ(ReadAll(local_ + "/dir/a.txt"), "alpha");
    EXPECT_EQ(ReadAll(local_ + "/dir/c.txt"), "gamma");
    // An exact list: b.bin may be there neither under its own name nor as a partial file.
    EXPECT_EQ(Names(local_ + "/dir"), (std::vector<std::string> { "a.txt", "c.txt" }));
}

TEST_F(HostilePull, LongestNameOfThePhonePullsAndAKilledPullLeavesNothingBehind)
{
    // File names usually end at 255 bytes. 250 fits, but the nine characters of ".adbpull-" put in
    // front of it would make 259, so the temporary name cannot be built from the full name.
    const std::string name(250, 'x');
    WriteAll(Phone("/sdcard/" + name), "long");
    const std::string remote = "/sdcard/" + name;
    int rc = -1;
    EXPECT_EQ(Pull(remote, local_, &rc), "");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadAll(local_ + "/" + name), "long");

    // A pull killed while the phone sends nothing leaves its temporary file; the next pull of it takes it over.
    fs::remove(local_ + "/" + name);
    // With the phone silent the pull stays open, which gives time to see its temporary file and
    // kill it.
    Settings("{\"hostile\": {\"" + remote + "\": \"silent\"}}");
    // Text still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(stdout);
    const pid_t child = fork();
    // The child leaves through _exit, so it never returns into the test runner and runs none of
    // the parent's exit handlers.
    if (child == 0) {
        std::string out;
        std::vector<const char*> words = { "-s", serial_.c_str(), "pull", remote.c_str(), local_.c_str() };
        _exit(AdbResult(words, &out));
    }
    // Waits up to 100 times 50 ms, about 5 s. The folder was emptied above, so the first entry to
    // show up is the child's.
    for (int i = 0; i < 100 && Names(local_).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(Names(local_).size(), 1u);
    EXPECT_EQ(Names(local_)[0].compare(0, 9, ".adbpull-"), 0) << Names(local_)[0];
    EXPECT_LT(Names(local_)[0].size(), 32u);
    // SIGKILL cannot be caught, so the child gets no chance to clean up. Waiting for it makes sure
    // it is gone before the next pull starts.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // Without hostile entries the phone answers normally again.
    Settings("{}");
    EXPECT_EQ(Pull(remote, local_, &rc), "");
    EXPECT_EQ(rc, 0);
    // The finished file is the only entry, so the killed pull's temporary file is gone too.
    EXPECT_EQ(Names(local_), std::vector<std::string> { name });
}

TEST_F(HostilePull, SizeComesFromStat2WhereThePhoneOffersIt)
{
    AndroidSim& modern = AddPhone("HOSTILE2", "[\"shell_v2\", \"cmd\", \"stat_v2\"]");
    // Pull now talks to the second phone. Its files are written through modern, because Phone()
    // would still put them on the first.
    serial_ = modern.serial();
    WriteAll(modern.PhoneFile("/sdcard/h.bin"), std::string(200000, 'h'));
    WriteAll(modern.PhoneFile("/sdcard/sound.bin"), std::string(70000, 's'));
    WriteAll(modern.PhoneFile("/../sync.json"), "{\"hostile\": {\"/sdcard/h.bin\": \"short\"}}");
    int rc = -1;
    std::string out = Pull("/sdcard/h.bin", local_, &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_NE(out.find("adb: error: failed to pull '/sdcard/h.bin': 100000 of 200000 bytes came\n"), std::string::npos)
        << out;
    // A sound file from the same phone shows that the failure above came from the short transfer.
    // Its 70000 bytes exceed the 65536 of one chunk.
    EXPECT_EQ(Pull("/sdcard/sound.bin", local_, &rc), "");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadAll(local_ + "/sound.bin"), std::string(70000, 's'));
}

TEST_F(HostilePull, NamesAreShownWithTheirControlCharactersEscaped)
{
    WriteAll(Phone("/sdcard/dir/ok.txt"), "ok");
    // In the JSON the name holds a real newline and an escape character. Printed raw, the newline
    // would start a line of its own reading "adb: ok". The impossible mode makes the pull fail
    // with a message that quotes the name.
    Settings("{\"extra_entries\": {\"/sdcard/dir\": [{\"name\": \"fake\\nadb: ok\\u001b[2J\", \"mode\": 61860}]}}");
    int rc = -1;
    std::string out = Pull("/sdcard/dir", local_, &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_NE(out.find("'/sdcard/dir/fake\\x0aadb: ok\\x1b[2J' has an impossible mode"), std::string::npos) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos);

    // The listing command prints names as well and must escape them in the same way.
    std::vector<const char*> words = { "-s", serial_.c_str(), "ls", "/sdcard/dir" };
    out.clear();
    AdbResult(words, &out);
    EXPECT_NE(out.find(" fake\\x0aadb: ok\\x1b[2J\n"), std::string::npos) << out;
}

}  // namespace
