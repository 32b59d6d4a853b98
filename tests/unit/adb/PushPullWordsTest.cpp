// Reading of the push and pull words and the product directory of "sync".
#include "AdbLib/adb_product.h"
#include "AdbLib/device_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Checks how the words after push or pull are split into sources, destination and options, and how
// a product file's path is built. Refused input must come back as a false result with a line on
// the error stream, so the calling process goes on.
TEST(PushPullWords, SourcesDestinationAndOptions)
{
    struct Row {
        std::vector<const char*> words;
        bool ok;
        std::vector<std::string> srcs;
        std::string dst;
        bool copy_attrs;
    };
    const Row rows[] = {
        { { "a", "b", "c" }, true, { "a", "b" }, "c", false },
        { { "a" }, true, { "a" }, "(caller's)", false },
        { { "-a", "-p", "x", "y" }, true, { "x" }, "y", true },
        { { "--", "-a", "y" }, true, { "-a" }, "y", false },
        { { "-z", "x", "y" }, false, {}, "(caller's)", false },
    };
    for (const Row& row : rows) {
        std::vector<const char*> srcs;
        // A marker that shows whether the parser touched the destination: with a single word it
        // must stay as the caller set it.
        const char* dst = "(caller's)";
        bool copy_attrs = false;
        testing::internal::CaptureStderr();
        // The row is const, so the cast only fits its words to the parameter type.
        bool ok = parse_push_pull_args(
            const_cast<const char**>(row.words.data()), static_cast<int>(row.words.size()), &srcs, &dst, &copy_attrs);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, row.ok) << row.words[0];
        if (!row.ok) {
            EXPECT_EQ(err, "adb: unrecognized option '-z'\n") << "reported, the process goes on";
            // After a refusal the other outputs are not looked at.
            continue;
        }
        EXPECT_EQ(std::vector<std::string>(srcs.begin(), srcs.end()), row.srcs) << row.words[0];
        EXPECT_EQ(dst, row.dst) << row.words[0];
        EXPECT_EQ(copy_attrs, row.copy_attrs) << row.words[0];
    }
}

TEST(PushPullWords, ProductFileNeedsADirectory)
{
    std::string path;
    set_product_out_path("");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(product_file("system", &path));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "adb: Product directory not specified; use -p or define ANDROID_PRODUCT_OUT\n");
    set_product_out_path("/out/gen");
    EXPECT_TRUE(product_file("system", &path));
    EXPECT_EQ(path, "/out/gen/system");
    // The path is kept between calls, so it is emptied again for later tests.
    set_product_out_path("");
}
