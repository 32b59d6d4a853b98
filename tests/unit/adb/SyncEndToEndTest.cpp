// File sync, package install, bug report and backup commands end to end against the simulated phone.
#include "AdbEndToEnd.h"
#include "AdbLib/ExecuteADBCommand.h"
#include "AdbLib/sync_connection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Bytes that differ from offset to offset, so a shifted or repeated chunk shows.
std::string Pattern(size_t size)
{
    std::string data(size, '\0');
    // A xorshift generator with a fixed start, so the same size gives the same bytes on each call
    // and a test can call Pattern again to compare. The start must not be zero, since zero would
    // stay zero through every shift.
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = static_cast<char>(x);
    }
    return data;
}

class SyncEndToEnd : public AdbEndToEnd {
protected:
    void SetUp() override
    {
        // The base class has to be set up first, because the phone and the home_ folder used below
        // come from it.
        AdbEndToEnd::SetUp();
        phone_ = &AddPhone("SYNC1");
        serial_ = phone_->serial();
        local_ = home_ + "/local";
        fs::create_directories(local_);
    }

    // Runs the words for the phone; the output string, with the result in *result and what went to standard
    // error in printed_.
    std::string Run(std::vector<const char*> words, int* result = nullptr)
    {
        // The serial goes in front of the command, which therefore sits at words[2] from here on.
        // The vector was passed by value, so the caller's words stay as they are.
        words.insert(words.begin(), { "-s", serial_.c_str() });
        std::string out;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int rc = AdbResult(words, &out);
        // Replaced on each call, so a test must look at printed_ before its next Run.
        printed_ = testing::internal::GetCapturedStderr();
        // Standard output belongs to the process that loads the library: a command never writes there.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << words[2];
        if (result != nullptr)
            *result = rc;
        return out;
    }

    std::string Local(const std::string& name) const { return local_ + "/" + name; }
    std::string Phone(const std::string& path) const { return phone_->PhoneFile(path); }
    // The phone's scenario folder (beside its file system).
    std::string Scenario(const std::string& name) const { return phone_->PhoneFile("/../" + name); }

    AndroidSim* phone_ = nullptr;
    std::string serial_;
    std::string local_;
    std::string printed_;
};

}  // namespace

TEST_F(SyncEndToEnd, PushAndPullFilesOfEverySize)
{
    struct Row {
        const char* name;
        size_t size;
    };
    // tail.bin: two whole runs of packets sent at once, then a run that ends in a part packet.
    const Row rows[] = { { "empty.bin", 0 }, { "small.txt", 1000 }, { "edge.bin", 65535 }, { "chunk.bin", 65536 },
        { "tail.bin", 2 * kSyncSendBatch * kSyncMaxData + 70000 }, { "big.bin", 100u << 20 } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string data = Pattern(row.size);
        std::string local = Local(row.name);
        WriteAll(local, data);
        std::string remote = std::string("/sdcard/") + row.name;
        int rc = -1;
        EXPECT_EQ(Run({ "push", local.c_str(), remote.c_str() }, &rc), "");
        EXPECT_EQ(rc, 0);
        // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both contents on a mismatch, up
        // to 100 MiB each.
        EXPECT_TRUE(ReadAll(Phone(remote)) == data);

        std::string back = Local(std::string("back-") + row.name);
        EXPECT_EQ(Run({ "pull", remote.c_str(), back.c_str() }, &rc), "");
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(ReadAll(back) == data);
    }
    // printed_ holds the output of the last pull only, so big.bin has to stay the last row.
    EXPECT_NE(printed_.find("/sdcard/big.bin: 1 file pulled."), std::string::npos) << printed_;
    EXPECT_EQ(printed_.find("%]"), std::string::npos) << "no progress lines off a terminal, as adb: " << printed_;
}

TEST_F(SyncEndToEnd, PushAndPullAFolderTree)
{
    std::string tree = Local("tree");
    WriteAll(tree + "/a.txt", "alpha\n");
    WriteAll(tree + "/sub/b.bin", Pattern(200000));
    WriteAll(tree + "/sub/deeper/c.txt", "");
    fs::create_directories(tree + "/empty");
    fs::create_symlink("a.txt", tree + "/link");

    int rc = -1;
    // The folder's own name is added below /sdcard/, so the tree arrives as /sdcard/tree.
    Run({ "push", tree.c_str(), "/sdcard/" }, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadAll(Phone("/sdcard/tree/a.txt")), "alpha\n");
    EXPECT_TRUE(ReadAll(Phone("/sdcard/tree/sub/b.bin")) == Pattern(200000));
    EXPECT_TRUE(fs::exists(Phone("/sdcard/tree/sub/deeper/c.txt")));
    EXPECT_FALSE(fs::exists(Phone("/sdcard/tree/empty"))) << "empty folders are not made on the phone";
    EXPECT_EQ(fs::read_symlink(Phone("/sdcard/tree/link")), "a.txt") << "a link inside a tree goes as a link";
    // The four are a.txt, b.bin, c.txt and the link, which counts as a file. The one skipped is
    // the empty folder.
    EXPECT_NE(printed_.find("4 files pushed. 1 file skipped."), std::string::npos) << printed_;

    std::string into = Local("pulled");
    // The target exists before the pull, so the phone's folder is placed inside it as pulled/tree.
    fs::create_directories(into);
    Run({ "pull", "-a", "/sdcard/tree", into.c_str() }, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadAll(into + "/tree/a.txt"), "alpha\n");
    EXPECT_TRUE(ReadAll(into + "/tree/sub/b.bin") == Pattern(200000));
    EXPECT_EQ(ReadAll(into + "/tree/sub/deeper/c.txt"), "");
    EXPECT_EQ(ReadAll(into + "/tree/link"), "alpha\n") << "a link on the phone is pulled as its file";
}

TEST_F(SyncEndToEnd, ListingLinesShowModeSizeAndTime)
{
    struct stat st;
    // The expected values are read from the file that backs the phone's copy, because its time
    // differs from run to run. The line holds mode, size and time as eight hex digits each, then
    // the name.
    ASSERT_EQ(stat(Phone("/sdcard/Download/hello.txt").c_str(), &st), 0);
    std::string out = Run({ "ls", "/sdcard/Download" });
    char line[128];
    snprintf(line, sizeof(line), "%08x %08x %08x hello.txt\n", static_cast<unsigned>(st.st_mode),
        static_cast<unsigned>(st.st_size), static_cast<unsigned>(st.st_mtime));
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_NE(out.find(" .\n"), std::string::npos);
    EXPECT_NE(out.find(" ..\n"), std::string::npos);
}

TEST_F(SyncEndToEnd, SyncPushesOnlyWhatChanged)
{
    std::string product = Local("product");
    WriteAll(product + "/data/app/one.txt", "one");
    WriteAll(product + "/data/app/two.txt", "two");
    // The sync command takes its local files from this folder: "data" stands for the data folder
    // below it, which maps to /data on the phone.
    setenv("ANDROID_PRODUCT_OUT", product.c_str(), 1);

    int rc = -1;
    Run({ "sync", "data" }, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadAll(Phone("/data/app/two.txt")), "two");
    EXPECT_NE(printed_.find("2 files pushed."), std::string::npos) << printed_;

    // Nothing changed since the first sync, so both files must be recognised as current and
    // skipped.
    Run({ "sync", "data" }, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(printed_.find("0 files pushed. 2 files skipped."), std::string::npos) << printed_;

    // The new text has 11 bytes where the old one had 3. The size alone shows the change, even
    // when both writes fall within the same second.
    WriteAll(product + "/data/app/two.txt", "two, longer");
    Run({ "sync", "-l", "data" }, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(printed_.find("would push: " + product + "/data/app/two.txt -> /data/app/two.txt"), std::string::npos)
        << printed_;
    EXPECT_EQ(ReadAll(Phone("/data/app/two.txt")), "two") << "list only pushes nothing";

    // The listing run must not have marked the file as done: the real sync still finds two.txt
    // changed and one.txt current.
    Run({ "sync", "data" }, &rc);
    EXPECT_NE(printed_.find("1 file pushed. 1 file skipped."), std::string::npos) << printed_;
    EXPECT_EQ(ReadAll(Phone("/data/app/two.txt")), "two, longer");
    // The variable belongs to the whole process, so it would otherwise reach the tests that run
    // later.
    unsetenv("ANDROID_PRODUCT_OUT");
}

TEST_F(SyncEndToEnd, RefusalsAndFailuresReachTheCaller)
{
    std::string local = Local("x.txt");
    WriteAll(local, "x");
    int rc = -1;
    std::string out = Run({ "push", local.c_str(), "/newtop/x.txt" }, &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out,
        "adb: error: failed to copy '" + local
            + "' to '/newtop/x.txt': remote couldn't create file: "
              "Read-only file system\n");

    // Two sources need a folder as their target. An existing file is refused before anything is
    // copied onto it.
    out = Run({ "push", local.c_str(), local.c_str(), "/sdcard/Download/hello.txt" }, &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out, "adb: error: target '/sdcard/Download/hello.txt' is not a directory\n");

    // A pull that fails leaves the local file as it was, and no partial copy beside it.
    fs::create_symlink("/etc/hostname", Phone("/sdcard/secret"));
    std::string keep = Local("keep.txt");
    WriteAll(keep, "old");
    out = Run({ "pull", "/sdcard/secret", keep.c_str() }, &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_NE(out.find("remote Permission denied"), std::string::npos) << out;
    EXPECT_EQ(ReadAll(keep), "old");
    // Counts the entries to catch a partial copy under any name: a leftover temporary file would
    // make it three.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(local_)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 2u) << "x.txt and keep.txt only";

    out = Run({ "pull", "/sdcard/nothing", keep.c_str() }, &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out, "adb: error: remote object '/sdcard/nothing' does not exist\n");
}

TEST_F(SyncEndToEnd, CommandLinePullsTakeNamesUpToTheFileSystemLimit)
{
    const std::string name = std::string(246, 'n') + ".txt";  // 250 bytes, NAME_MAX is 255
    const std::string phoneFile = "/sdcard/Long/" + name;
    WriteAll(Phone(phoneFile), "long name");
    // Adb takes one command line and splits it into words, unlike Run, so the serial and the paths
    // are quoted to stay whole.
    const std::string pull = "-s " + AdbQuoteWord(serial_) + " pull ";

    std::string out = Adb(pull + AdbQuoteWord(phoneFile) + " " + AdbQuoteWord(Local(name)));
    EXPECT_EQ(out.find("error"), std::string::npos) << out;
    EXPECT_EQ(ReadAll(Local(name)), "long name") << "the single-file pull";

    fs::create_directories(Local("tree"));
    out = Adb(pull + "/sdcard/Long " + AdbQuoteWord(Local("tree")));
    EXPECT_EQ(out.find("error"), std::string::npos) << out;
    EXPECT_EQ(ReadAll(Local("tree/Long/" + name)), "long name") << "the folder pull";

    // A phone path over the file-sync protocol's 1024 bytes is refused before anything is asked.
    std::string deep = "/sdcard";
    // Starts at 7 bytes and grows by 201 a round, ending at 1213 after six rounds. Each folder
    // name has only 200 bytes, so the total length is the one limit that is broken.
    while (deep.size() <= 1024)
        deep += "/" + std::string(200, 'd');
    out = Adb(pull + AdbQuoteWord(deep) + " " + AdbQuoteWord(Local("deep")));
    EXPECT_EQ(out.rfind("adb: error: ", 0), 0u) << out;
    EXPECT_FALSE(fs::exists(Local("deep")));
}

TEST_F(SyncEndToEnd, FolderPullRefusesNamesThatLeaveTheFolder)
{
    WriteAll(Phone("/sdcard/evil/good.txt"), "good");
    const char* bad_names[] = { "../escaped", "sub/../../escaped2" };
    for (const char* bad : bad_names) {
        SCOPED_TRACE(bad);
        // The scenario adds a made-up entry to the phone's listing, since a real folder can't hold
        // such a name. The mode 33188 is octal 0100644, a regular file, so the client would have
        // to treat it as something to pull.
        WriteAll(Scenario("sync.json"),
            std::string("{\"extra_entries\": {\"/sdcard/evil\": [{\"name\": \"") + bad
                + "\", \"mode\": 33188, \"size\": 4, \"time\": 0}]}}");
        std::string into = Local("into");
        fs::create_directories(into);
        int rc = -1;
        std::string out = Run({ "pull", "/sdcard/evil", into.c_str() }, &rc);
        EXPECT_EQ(rc, 1);
        EXPECT_NE(out.find("adb: error: refusing remote name '"), std::string::npos) << out;
        EXPECT_FALSE(fs::exists(local_ + "/escaped"));
        EXPECT_FALSE(fs::exists(home_ + "/escaped2"));
        // One bad name rejects the entire listing, so the harmless good.txt beside it must be
        // absent too.
        EXPECT_FALSE(fs::exists(into + "/evil/good.txt")) << "nothing is pulled from a listing with such names";
    }
}

TEST_F(SyncEndToEnd, PulledModesKeepOnlyPermissionBits)
{
    WriteAll(Phone("/sdcard/tool"), "#!/bin/sh\n");
    // 06755 adds the set-user and set-group bits to 0755. Those two must not reach the local copy.
    chmod(Phone("/sdcard/tool").c_str(), 06755);
    std::string local = Local("tool");
    int rc = -1;
    Run({ "pull", "-a", "/sdcard/tool", local.c_str() }, &rc);
    EXPECT_EQ(rc, 0);
    struct stat st;
    ASSERT_EQ(stat(local.c_str(), &st), 0);
    // The mask can only be read by setting it, so it is set to zero and put back at once. The
    // pulled file is subject to it: with a mask of 022 the mode stays 0755, with 077 it becomes
    // 0700.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 07777, 0755u & ~mask);
}

TEST_F(SyncEndToEnd, InstallAndUninstallReportSuccess)
{
    std::string apk = Local("App.APK");
    WriteAll(apk, "PK\x03\x04 package");
    EXPECT_EQ(Adb("-s " + AdbQuoteWord(serial_) + " install -r -f " + AdbQuoteWord(apk)), "Success\n");
    EXPECT_FALSE(fs::exists(Phone("/data/local/tmp/App.APK"))) << "the pushed copy is removed";
    // The phone remembers what is installed: the first removal succeeds, and the same command
    // fails when repeated because the package is gone. The order of these two lines matters.
    EXPECT_EQ(Adb("-s " + AdbQuoteWord(serial_) + " uninstall com.zentrova.orlinde"), "Success\n");
    EXPECT_EQ(Adb("-s " + AdbQuoteWord(serial_) + " uninstall com.zentrova.orlinde"),
        "Failure [DELETE_FAILED_INTERNAL_ERROR]\n");

    // "-s" pushes to the card (the phone's pm finds the file there); only the last apk word is pushed.
    fs::create_directories(Phone("/data/local/tmp/App.APK"));  // pm would find a folder there
    // The first "-s" picks the phone and the second, after the command, is an option of install.
    // The path /x/first.apk need not exist, because only the last apk is read.
    EXPECT_EQ(Adb("-s " + AdbQuoteWord(serial_) + " install -s /x/first.apk " + AdbQuoteWord(apk)), "Success\n");
    EXPECT_FALSE(fs::exists(Phone("/sdcard/tmp/App.APK")));

    // With "-k" the client stops before removing anything: out stays empty and the advice to run
    // pm by hand goes to standard error.
    int rc = -1;
    std::string out = Run({ "uninstall", "-k", "com.android.settings" }, &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out, "");
    EXPECT_NE(printed_.find("execute 'adb shell pm uninstall -k'\n."), std::string::npos);

    out = Run({ "install", "-r", "/no/such.apk" }, &rc);
    // An apk that can't be read gives -1, while the refused "-k" above gives 1. Callers can tell
    // the two apart only by the exact value.
    EXPECT_EQ(rc, -1);
    EXPECT_NE(out.find("cannot stat '/no/such.apk'"), std::string::npos) << out;
}

TEST_F(SyncEndToEnd, InstallMultipleWritesEveryPartInOneSession)
{
    std::string a = Local("a.apk");
    std::string b = Local("b.apk");
    WriteAll(a, "PK apk a");
    WriteAll(b, "PK apk b, bigger");
    int rc = -1;
    std::string out = Run({ "install-multiple", "-r", a.c_str(), b.c_str() }, &rc);
    EXPECT_EQ(rc, 0) << printed_;
    EXPECT_EQ(out, "");
    // The number in front of each name matches the position of the word after the command: "-r" is
    // 1, so a.apk gets 2 and b.apk gets 3. Parts with equal file names would still differ by it.
    EXPECT_EQ(ReadAll(Scenario("installed.log")), "2_a.apk 3_b.apk\n");

    std::string empty = Local("empty.apk");
    WriteAll(empty, "");
    // The empty part gets as far as a session, which then fails when it is finalized. The device's
    // own failure text follows the client's message in out.
    out = Run({ "install-multiple", empty.c_str() }, &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_NE(out.find("Failed to finalize session\nFailure [INSTALL_FAILED_INVALID_APK"), std::string::npos) << out;
}

TEST_F(SyncEndToEnd, ZippedBugReportIsPulled)
{
    std::string dir = Local("reports");
    fs::create_directories(dir);
    int rc = -1;
    std::string out = Run({ "bugreport", dir.c_str() }, &rc);
    EXPECT_EQ(rc, 0) << out;
    // The destination is an existing folder, so the archive keeps the name that the phone gave it.
    std::string zip = ReadAll(dir + "/bugreport-sim.zip");
    EXPECT_EQ(zip.compare(0, 4, "PK\x03\x04"), 0) << "a zip archive";
    EXPECT_TRUE(ReadAll(Phone("/bugreports/bugreport-sim.zip")) == zip);
    EXPECT_NE(printed_.find("[ 55%] generating bugreport-sim.zip"), std::string::npos) << printed_;
    // The caller receives the phone's lines as they came, while the percentage made from them, 55
    // of 100 here, goes to standard error.
    EXPECT_EQ(out,
        "BEGIN:/bugreports/bugreport-sim.zip\nPROGRESS:10/100\nPROGRESS:55/100\nPROGRESS:100/100\n"
        "OK:/bugreports/bugreport-sim.zip\n");

    // A named destination gets ".zip"; a progress total of 0 shows no percentage and stops nothing.
    WriteAll(Scenario("bugreport.json"),
        "{\"lines\": [\"BEGIN:/bugreports/bugreport-sim.zip\", \"PROGRESS:5/0\", "
        "\"OK:/bugreports/bugreport-sim.zip\"]}");
    std::string named = Local("mine");
    Run({ "bugreport", named.c_str() }, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(ReadAll(named + ".zip") == zip);

    // A FAIL line decides the outcome even though an OK line follows it, so no archive is pulled.
    WriteAll(Scenario("bugreport.json"), "{\"lines\": [\"FAIL:no space\", \"OK:/bugreports/bugreport-sim.zip\"]}");
    out = Run({ "bugreport", Local("failed").c_str() }, &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_NE(out.find("Device failed to take a zipped bugreport: no space\n"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(Local("failed.zip")));

    // With no version reported by the phone, the command falls back to the plain-text report,
    // which goes straight into out and needs no destination.
    WriteAll(Scenario("bugreport.json"), "{\"version\": \"\"}");
    out = Run({ "bugreport" }, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, "== dumpstate: simulated plain-text report\nBuild: zentrova sim\n");
}

TEST_F(SyncEndToEnd, BackupAndRestoreStreams)
{
    std::string archive = Local("out.ab");
    int rc = -1;
    Run({ "backup", "-f", archive.c_str(), "-all" }, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadAll(archive), "ANDROID BACKUP\n5\n0\nnone\npackages: -all\n");

    // Restores the archive written by the backup above, so the phone must end up with exactly the
    // bytes it sent out.
    const std::string out = Run({ "restore", archive.c_str() }, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadAll(Phone("/data/local/tmp/restored.ab")), ReadAll(archive));
    EXPECT_NE(out.find("restore finished\n"), std::string::npos) << out;
}

TEST_F(SyncEndToEnd, LogcatFilterAndWordsReachTheDeviceUnexpanded)
{
    // A shell on the device would run $(id) and expand the star if they arrived unquoted. The
    // reply shows both untouched, and "a b" still as one word. It also shows that longcat puts "-v
    // long" ahead of the caller's words.
    setenv("ANDROID_LOG_TAGS", "$(id) *:S", 1);
    std::string out = Run({ "longcat", "-d", "a b" });
    unsetenv("ANDROID_LOG_TAGS");
    EXPECT_EQ(out,
        "--------- beginning of main\nI/sim     (  1): ANDROID_LOG_TAGS=[$(id) *:S]\n"
        "I/sim     (  1): args=[\"-v\", \"long\", \"-d\", \"a b\"]\n");
}

TEST_F(SyncEndToEnd, RootAndUnrootPrintTheDeviceReply)
{
    int rc = -1;
    // The phone's answer is returned in out, and the command counts as a success in both
    // directions.
    EXPECT_EQ(Run({ "root" }, &rc), "restarting adbd as root\n");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Run({ "unroot" }, &rc), "restarting adbd as non root\n");
    EXPECT_EQ(rc, 0);
}

TEST_F(SyncEndToEnd, SideloadServesTheBlocksTheDeviceAsksFor)
{
    std::string package = Local("update.zip");
    // 197608 bytes in all: three full blocks and a tail of 1000. A tail sent with the wrong length
    // would show in the comparison of the whole file.
    std::string data = Pattern(3 * 65536 + 1000);  // the last block is short
    WriteAll(package, data);
    int rc = -1;
    Run({ "sideload", package.c_str() }, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(ReadAll(Phone("/data/local/tmp/sideload.zip")) == data);
    EXPECT_NE(printed_.find("Total xfer: 1.33x"), std::string::npos) << printed_;
}
