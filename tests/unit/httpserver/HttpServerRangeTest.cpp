// The byte range a Range header asks for, and the span of a file it takes: open, closed and suffix ranges, the first
// of several, malformed values served whole, and ranges outside the file refused.
#include "mongoose/TavroHttpServer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HttpByteRange, SpansOfAFileOfThousandBytes)
{
    const struct {
        const char* value;   // null: no header
        bool served;         // false: none of it lies in the file (416)
        int64_t start, end;  // the span served
    } cases[] = {
        { nullptr, true, 0, 1000 },
        { "bytes=0-", true, 0, 1000 },
        { "bytes=500-", true, 500, 1000 },
        { "bytes=500-599", true, 500, 600 },
        { "bytes=999-999", true, 999, 1000 },
        { "bytes=500-5000", true, 500, 1000 },
        { "bytes=-500", true, 500, 1000 },
        { "bytes=-5000", true, 0, 1000 },
        { "bytes=-0", false, 0, 0 },
        { "bytes=1000-", false, 0, 0 },
        { "bytes=99999999999999999999-", false, 0, 0 },
        { "bytes=0-99999999999999999999", true, 0, 1000 },
        { "bytes=0-99,200-299", true, 0, 100 },
        { "bytes=-10, 0-5", true, 990, 1000 },
        { "bytes=,300-399", true, 300, 400 },
        { "BYTES = 7-8", true, 7, 9 },
        { "bytes=500-100", true, 0, 1000 },
        { "bytes=abc", true, 0, 1000 },
        { "bytes=5-x", true, 0, 1000 },
        { "bytes=-", true, 0, 1000 },
        { "items=7-", true, 0, 1000 },
        { "", true, 0, 1000 },
    };
    for (const auto& c : cases) {
        const std::string name = c.value ? c.value : "(none)";
        int64_t start = -1, end = -1;
        ASSERT_EQ(HttpParseRange(c.value).Span(1000, start, end), c.served) << name;
        if (c.served)
            EXPECT_EQ(std::make_pair(start, end), std::make_pair(c.start, c.end)) << name;
    }
}

TEST(HttpByteRange, AnEmptyFileHasNoSpan)
{
    for (const char* value : { static_cast<const char*>(nullptr), "bytes=0-", "bytes=-5" }) {
        int64_t start = 0, end = 0;
        EXPECT_FALSE(HttpParseRange(value).Span(0, start, end)) << (value ? value : "(none)");
    }
}

}  // namespace
