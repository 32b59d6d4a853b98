// Tag texts to UTF-8 and the Latin-1 and UTF-16 converters.
#include "XMediaCore/XMediaCore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// One wide character per byte, as the media library reports byte texts.
std::wstring Widened(const std::string& bytes)
{
    std::wstring out;
    // Going through unsigned char matters: where char is signed, E9 would be extended to a
    // negative value instead of becoming 00E9.
    for (unsigned char c : bytes)
        out += static_cast<wchar_t>(c);
    return out;
}

TEST(TagText, ToUtf8)
{
    // Text with no character above FF is taken as bytes. If they are valid GBK they are decoded
    // so, as D6 D0 gives 中; otherwise each byte is a Latin-1 letter. The E9 ending "Beyonc" has no
    // second byte, and the one in "caf" is followed by a space, 20, below the lowest second byte
    // of GBK, 40. One character above FF marks the text as wide, and then 00E9 simply stays é.
    struct Row {
        const char* name;
        std::wstring in;
        std::string out;
    } rows[] = {
        { "ASCII unchanged", L"Plain text 123", "Plain text 123" },
        { "empty", L"", "" },
        { "GBK bytes", Widened("\xD6\xD0\xCE\xC4\xD7\xA8\xBC\xAD"), "中文专辑" },
        { "GBK after ASCII", Widened("CD1 \xC1\xF7\xD0\xD0"), "CD1 流行" },
        { "Latin-1 not valid GBK", Widened("Beyonc\xE9"), "Beyoncé" },
        { "Latin-1 with a byte GBK cannot follow", Widened("caf\xE9 au lait"), "café au lait" },
        { "CJK from a UTF-16 frame", L"\u6807\u9898", "标题" },
        { "wide text with Latin-1 letters", L"Beyonc\u00e9 \u6807", "Beyoncé 标" },
        { "beyond the basic plane", L"\U0001F3B5", "\xF0\x9F\x8E\xB5" },
        { "cut at a zero character", std::wstring(L"ab\0cd", 5), "ab" },
        { "a lone surrogate replaced", std::wstring(1, static_cast<wchar_t>(0xD800)) + L"x", "\xEF\xBF\xBDx" },
    };
    for (const Row& r : rows)
        EXPECT_EQ(toWString(r.in), r.out) << r.name;
}

TEST(TagText, Condata)
{
    // Only the low byte of each character is kept: 4E2D becomes 2D, while 00E9 fits and stays E9.
    // Text beyond Latin-1 does not survive this.
    std::vector<char> bytes = condata(L"A\u00e9\u4e2d", aType_Byte);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "A\xE9\x2D");
    EXPECT_TRUE(condata(L"abc", static_cast<aType>(1)).empty());
}

TEST(TagText, Latin1InPlace)
{
    // E9 needs two bytes in UTF-8, which with the terminator makes 3 for a buffer of 2. The answer
    // is the size needed, and the buffer is left alone.
    char two[2] = { '\xE9', '\0' };
    EXPECT_EQ(iso8859_1_to_utf8(two, sizeof(two)), 3u);
    EXPECT_EQ(std::string(two, 2), std::string("\xE9\0", 2));

    char three[3] = { '\xE9', '\0', 'x' };
    // Here 3 bytes are just enough, and 0 stands for success. The terminator moves from index 1 to
    // 2, over the x.
    EXPECT_EQ(iso8859_1_to_utf8(three, sizeof(three)), 0u);
    EXPECT_EQ(std::string(three, 3), std::string("\xC3\xA9\0", 3));

    // Both accented letters grow, so 4 bytes become 6 and the text behind each has to move: z goes
    // from index 2 to index 3.
    char mixed[16] = "a\xE9z\xFF";
    EXPECT_EQ(iso8859_1_to_utf8(mixed, sizeof(mixed)), 0u);
    EXPECT_STREQ(mixed, "a\xC3\xA9z\xC3\xBF");

    char unterminated[2] = { 'a', 'b' };  // no terminator inside the buffer: too small, untouched
    EXPECT_EQ(iso8859_1_to_utf8(unterminated, sizeof(unterminated)), 3u);
    EXPECT_EQ(std::string(unterminated, 2), "ab");
}

TEST(TagText, Latin1Copy)
{
    // The length is an upper limit, not a promise: 2 takes "ab" out of a longer text, and 5 on a
    // text of two bytes stops at its terminator.
    struct Row {
        const char* text;
        int length;
        const char* out;
    } rows[] = {
        { "Beyonc\xE9", 7, "Beyonc\xC3\xA9" },
        { "", 0, "" },
        { "abc\xE9", 2, "ab" },  // never more than the length given
        { "a\xFF", 5, "a\xC3\xBF" },
    };
    for (const Row& r : rows) {
        // The result is a new buffer that the caller must release with free.
        char* out = iso88959_to_utf8(r.text, r.length);
        ASSERT_NE(out, nullptr) << r.text;
        EXPECT_STREQ(out, r.out);
        free(out);
    }
    // A negative length or a null text gives a null pointer, unlike an empty text, which gives an
    // empty string.
    EXPECT_EQ(iso88959_to_utf8("x", -1), nullptr);
    EXPECT_EQ(iso88959_to_utf8(nullptr, 3), nullptr);
}

TEST(TagText, Utf16)
{
    struct Row {
        const char* name;
        std::u16string in;
        std::string out;
    } rows[] = {
        { "one, two and three bytes", u"\u0041\u00e9\u4e2d", "\x41\xC3\xA9\xE4\xB8\xAD" },
        { "empty", u"", "" },
        { "a surrogate pair", u"\U0001F3B5", "\xF0\x9F\x8E\xB5" },
        { "a lone surrogate", std::u16string(1, static_cast<char16_t>(0xDC00)), "\xEF\xBF\xBD" },
    };
    for (const Row& r : rows) {
        char out[64];
        // Filled with x so that the terminator checked below must have been written by the call
        // and was not there by chance.
        memset(out, 'x', sizeof(out));
        // The answer counts the bytes without the terminator: the pair for 1F3B5 gives 4, a lone
        // surrogate 3 for the replacement character.
        EXPECT_EQ(UTF16to8(r.in.c_str(), out), static_cast<int>(r.out.size())) << r.name;
        EXPECT_EQ(std::string(out, r.out.size() + 1), r.out + std::string(1, '\0')) << r.name;
    }
}

}  // namespace
