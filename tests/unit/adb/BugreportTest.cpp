// The bug report's reading of bugreportz lines, with the device and the pull replaced by scripts.
#include "AdbLib/bugreport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Answers "bugreportz -v" with a version and the report command with scripted standard output.
class ScriptedBugreport : public Bugreport {
public:
    // Script for the replies; a test sets these before calling Take and afterwards reads the two
    // lists below, which keep calls in order.
    std::string version = "1.1";
    std::string report_output;
    bool pull_succeeds = true;
    std::vector<std::string> commands;
    std::vector<std::string> pulls;  // "source -> destination (name)"

protected:
    int SendShellCommand(TransportType, const char*, const std::string& command, bool, std::string& out,
        StandardStreamsCallbackInterface* callback) override
    {
        commands.push_back(command);
        // The version is delivered on standard error, while the report lines below arrive on
        // standard output. Done's return value becomes the result of the command.
        if (command == "bugreportz -v") {
            callback->OnStderr(version.data(), static_cast<int>(version.size()));
            return callback->Done(0);
        }
        out += report_output;
        callback->OnStdout(report_output.data(), static_cast<int>(report_output.size()));
        return callback->Done(0);
    }

    bool DoSyncPull(const std::vector<const char*>& srcs, const char* dst, bool copy_attrs, const char* name) override
    {
        // A trailing " -a" in the record shows that attributes were to be copied, so one string
        // comparison checks all four arguments.
        pulls.push_back(std::string(srcs[0]) + " -> " + dst + " (" + name + ")" + (copy_attrs ? " -a" : ""));
        return pull_succeeds;
    }
};

struct Outcome {
    int result;
    std::string errors;  // standard error: messages and progress lines
};

// Runs one command against the script; words starts with the command name, as in argv. Standard
// output must stay empty, and standard error is returned for the caller to search.
Outcome Take(ScriptedBugreport& br, std::vector<const char*> words)
{
    std::string out;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int result = br.DoIt(kTransportAny, "S1", static_cast<int>(words.size()), words.data(), out);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    return { result, testing::internal::GetCapturedStderr() };
}

}  // namespace

TEST(Bugreport, ProgressLinesAndPullIntoDirectory)
{
    std::string dir = std::filesystem::temp_directory_path().string();
    ScriptedBugreport br;
    // The four cases in order: 10 of 100 gives "[ 10%]", "x" is not a number, a total of 0 allows
    // no percentage, and the final OK line has no line break.
    br.report_output
        = "BEGIN:/bugreports/br-1.zip\nPROGRESS:10/100\nPROGRESS:x/100\nPROGRESS:5/0\nOK:/bugreports/br-1.zip";
    // The destination is an existing directory, so the file name must come from the device's path:
    // br-1.zip is placed inside it.
    Outcome r = Take(br, { "bugreport", dir.c_str() });
    EXPECT_EQ(r.result, 0) << r.errors;
    // The version query has to come first, because its answer decides whether the progress option
    // -p is used.
    EXPECT_EQ(br.commands, (std::vector<std::string> { "bugreportz -v", "bugreportz -p" }));
    ASSERT_EQ(br.pulls.size(), 1u) << "the last line has no line break and still counts";
    EXPECT_EQ(br.pulls[0], "/bugreports/br-1.zip -> " + dir + "/br-1.zip (pulling br-1.zip) -a");
    EXPECT_NE(r.errors.find("[ 10%] generating br-1.zip"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("generating br-1.zip\n"), std::string::npos) << "a total of 0 shows no percentage";
    EXPECT_EQ(r.errors.find("WARNING"), std::string::npos) << "unparsable progress is dropped silently";
}

TEST(Bugreport, DestinationNamesAndFailures)
{
    // A null pull means that nothing may be copied, and a null error means that standard error is
    // not checked. output is what the device prints after the version query.
    struct Row {
        const char* what;
        const char* version;
        const char* output;
        const char* destination;
        int result;
        const char* pull;
        const char* error;
    };
    // A destination without the suffix gains ".zip", so "x" becomes "x.zip", while "y.ZIP" already
    // counts as having it. Version 1.0 does not know PROGRESS lines, yet its OK line still leads
    // to a pull and result 0.
    const Row rows[] = {
        { "name gets .zip", "1.1", "OK:/b/x.zip\n", "x", 0, "/b/x.zip -> x.zip (pulling x.zip) -a", nullptr },
        { "upper-case suffix kept", "1.1", "OK:/b/x.zip\n", "y.ZIP", 0, "/b/x.zip -> y.ZIP (pulling y.ZIP) -a",
            nullptr },
        { "FAIL wins over OK", "1.1", "FAIL:no space\nOK:/b/x.zip\n", "z", -1, nullptr,
            "Device failed to take a zipped bugreport: no space\n" },
        { "no OK line", "1.1", "hello\n", "z", -1, nullptr, "\thello\n" },
        { "version 1.0 lists PROGRESS as unknown", "1.0", "PROGRESS:1/2\nOK:/b/x.zip\n", "z", 0,
            "/b/x.zip -> z.zip (pulling z.zip) -a", "line(s) with unknown commands" },
        { "no version with a destination", "", "", "z", -1, nullptr, "Failed to get bugreportz version" },
    };
    for (const Row& row : rows) {
        // A fresh script for each row keeps the recorded pulls of one row from counting in the
        // next.
        ScriptedBugreport br;
        br.version = row.version;
        br.report_output = row.output;
        Outcome r = Take(br, { "bugreport", row.destination });
        EXPECT_EQ(r.result, row.result) << row.what;
        if (row.pull != nullptr) {
            // The size is asserted because indexing an empty list in the next line would be
            // undefined.
            ASSERT_EQ(br.pulls.size(), 1u) << row.what;
            EXPECT_EQ(br.pulls[0], row.pull) << row.what;
        } else {
            EXPECT_TRUE(br.pulls.empty()) << row.what;
        }
        if (row.error != nullptr) {
            EXPECT_NE(r.errors.find(row.error), std::string::npos) << row.what << ": " << r.errors;
        }
    }
}

TEST(Bugreport, FailedPullIsReported)
{
    ScriptedBugreport br;
    br.report_output = "OK:/b/x.zip\n";
    br.pull_succeeds = false;
    Outcome r = Take(br, { "bugreport", "out" });
    // A failed copy gives 1, unlike the -1 of a failed report. The message names the completed
    // file name, 'out.zip', not the word 'out' that was given.
    EXPECT_EQ(r.result, 1);
    EXPECT_NE(r.errors.find("Bug report finished but could not be copied to 'out.zip'."), std::string::npos);
}
