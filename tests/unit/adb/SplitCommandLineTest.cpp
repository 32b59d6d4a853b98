// Command-line splitting and the word limits of the command runner.
#include "AdbLib/ExecuteADBCommand.h"
#include "FakeAdbServer.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <vector>

namespace {

struct SplitRow {
    const char* name;
    const char* line;
    bool ok;
    std::vector<std::string> words;
};

// Copies the words into a vector and releases the C array. On failure *ok is false and the vector
// is empty, which is how a caller tells a bad line from a line without words.
std::vector<std::string> Split(const char* line, bool* ok)
{
    // A value that no split can give, so the check below shows that a failed split leaves the
    // count untouched.
    int count = -7;
    char** words = split_commandline(line, &count);
    *ok = words != nullptr;
    std::vector<std::string> out;
    if (words == nullptr) {
        EXPECT_EQ(count, -7);
        return out;
    }
    for (int i = 0; i < count; ++i) {
        out.push_back(words[i]);
        // Each word is its own allocation and so is the array that holds them; the caller has to
        // free both, the words first.
        free(words[i]);
    }
    free(words);
    return out;
}

}  // namespace

TEST(SplitCommandLine, Table)
{
    // Inside double quotes a backslash escapes only the quote, the backslash, the dollar sign and
    // the backtick, so \x keeps its backslash. Inside single quotes it is plain text, and outside
    // quotes it makes the next character literal. An empty or blank line is a success with no
    // words, while an unclosed quote is a failure.
    const SplitRow rows[] = {
        { "quoted serial with blank", "-s \"my phone\" shell getprop", true, { "-s", "my phone", "shell", "getprop" } },
        { "runs of blanks", "  a \t b\n c  ", true, { "a", "b", "c" } },
        { "escapes in double quotes", R"("a\"b\\c\$d\`e\x")", true, { R"(a"b\c$d`e\x)" } },
        { "single quotes literal", R"('a\"b' 'c d')", true, { R"(a\"b)", "c d" } },
        { "backslash outside quotes", R"(a\ b c\"d)", true, { "a b", "c\"d" } },
        { "nothing expanded", "$HOME `id` * ~/x a&b;c|d<e>f(g)", true,
            { "$HOME", "`id`", "*", "~/x", "a&b;c|d<e>f(g)" } },
        { "empty quoted word", "a \"\" ''", true, { "a", "", "" } },
        { "quotes inside a word", "pre\"mid dle\"post", true, { "premid dlepost" } },
        { "empty line", "", true, {} },
        { "blank line", "   ", true, {} },
        { "unclosed double quote", "shell \"ls", false, {} },
        { "unclosed single quote", "shell 'ls", false, {} },
    };
    for (const SplitRow& row : rows) {
        bool ok = false;
        std::vector<std::string> words = Split(row.line, &ok);
        EXPECT_EQ(ok, row.ok) << row.name;
        EXPECT_EQ(words, row.words) << row.name;
    }
}

TEST(SplitCommandLine, QuotedWordRoundTrips)
{
    const std::string nasty[] = { "plain", "with blank", "quote\"inside", "back\\slash\\", "$(reboot)", "`id`", "" };
    for (const std::string& text : nasty) {
        bool ok = false;
        // The words on both sides show that the quoted text neither swallows a neighbour nor
        // splits in two. The empty text has to survive as a word of its own, or the count would be
        // 2.
        std::vector<std::string> words = Split(("pull " + AdbQuoteWord(text) + " x").c_str(), &ok);
        ASSERT_TRUE(ok) << text;
        ASSERT_EQ(words.size(), 3u) << text;
        EXPECT_EQ(words[1], text);
    }
}

TEST(ExecuteADBCommand, WordLimits)
{
    FakeAdbServer server;
    server.On("host:devices", FakeAdbServer::Okay("A\tdevice\n"));
    // Nine options plus the command make exactly ten words, the most that still runs. The second
    // call adds one more "-d" and reaches eleven.
    std::string nine_opts;
    for (int i = 0; i < 9; ++i)
        nine_opts += "-d ";

    std::string out = "keep";
    ExecuteADBCommand(nine_opts + "devices", out);
    EXPECT_EQ(out, "A\tdevice\n") << "ten words run";

    out = "keep";
    ExecuteADBCommand(nine_opts + "-d devices", out);
    // The message is added after the text already in out, so the string must still start with
    // "keep".
    EXPECT_EQ(out.rfind("keep", 0), 0u);
    EXPECT_NE(out.find("more than 10 words"), std::string::npos);

    const std::string serial(1000, '7');  // a word as long as a phone path may be
    out.clear();
    ExecuteADBCommand("-s " + serial + " get-state", out);
    EXPECT_EQ(server.Requests().back(), "host-serial:" + serial + ":get-state");

    // The refusal has to come before the server is contacted, which an unchanged request count
    // proves.
    size_t before = server.Requests().size();
    out.clear();
    ExecuteADBCommand("-s " + std::string(kMaxCommandWordLength + 1, '7') + " get-state", out);
    EXPECT_EQ(server.Requests().size(), before) << "a word over the limit runs nothing";
    EXPECT_NE(out.find("longer than " + std::to_string(kMaxCommandWordLength) + " bytes"), std::string::npos);
}

TEST(ExecuteADBCommand, ZeroWordsPrintUsageOnStandardErrorAndLeaveOutput)
{
    // The first two lines hold no words, the third can't be split, and "-s 123" splits well but
    // names a serial without a command. All four end in the usage text.
    const char* lines[] = { "", "   ", "shell \"unclosed", "-s 123" };
    for (const char* line : lines) {
        std::string out = "unchanged";
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ExecuteADBCommand(line, out);
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << line;
        EXPECT_EQ(out, "unchanged") << line;
        EXPECT_NE(printed.find("global options:"), std::string::npos) << line;
    }
}
