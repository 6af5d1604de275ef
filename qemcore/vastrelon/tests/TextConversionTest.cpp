#include "qemcore/vastrelon/Utilities.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

using U = vastrelon::Utilities;

namespace {

TEST(VastrelonText, Utf8Decoding)
{
    struct Case {
        std::string bytes;
        std::u16string text;
        bool replaced;
    } cases[] = {
        {"A\xC3\xA9"
         "B",
         u"A\u00E9B", false},
        {"\xE2\x82\xAC", u"\u20AC", false},
        {"\xF0\x9F\x8E\xAC", u"\U0001F3AC", false}, // beyond U+FFFF: a surrogate pair
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF", false},
        {"", u"", false},
        // Invalid parts become U+FFFD and decoding goes on: nothing is cut off.
        {"A\xC3"
         "BC",
         u"A\uFFFDBC", true}, // continuation missing
        {"A\x80"
         "B",
         u"A\uFFFDB", true},                 // stray continuation byte (no NUL)
        {"A\xC3", u"A\uFFFD", true},         // input ends inside a sequence
        {"A\xE2\x82", u"A\uFFFD", true},     // one replacement for the cut sequence
        {"\xC0\xAF", u"\uFFFD\uFFFD", true}, // overlong '/'
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", true},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", true},           // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", true}, // past U+10FFFF
        {"\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", true},
        {"a\xFF/b", u"a\uFFFD/b", true},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        EXPECT_EQ(U::Utf8ToWString(c.bytes), c.text) << testing::PrintToString(c.bytes);
        EXPECT_EQ(capture.HasPart("Utf8ToWString:"), c.replaced) << testing::PrintToString(c.bytes);
    }
}

TEST(VastrelonText, Utf8DecodingLengthRules)
{
    EXPECT_EQ(U::Utf8ToWString(nullptr), u"");
    EXPECT_EQ(U::Utf8ToWString("abc"), u"abc"); // up to the terminating zero
    EXPECT_EQ(U::Utf8ToWString("abcdef", 2), u"ab");
    EXPECT_EQ(U::Utf8ToWString(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
    QemLog::Capture capture;
    U::Utf8ToWString("x\x80y\x80");
    EXPECT_TRUE(capture.Has("Utf8ToWString: 2 invalid part(s) replaced by U+FFFD, first at 1"));
}

TEST(VastrelonText, Utf8Encoding)
{
    struct Case {
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {u"A", "A"},
        {u"\u00E9", "\xC3\xA9"},
        {u"\u20AC", "\xE2\x82\xAC"},
        {u"\U0001F3AC", "\xF0\x9F\x8E\xAC"},                           // a surrogate pair is one character
        {std::u16string(1, char16_t(0xD83C)) + u"x", "\xEF\xBF\xBDx"}, // lone high surrogate
        {std::u16string(1, char16_t(0xDF2C)), "\xEF\xBF\xBD"},         // lone low surrogate
    };
    for (const Case& c : cases)
        EXPECT_EQ(U::WStringToUtf8(c.text), c.bytes);
    EXPECT_EQ(U::WStringToUtf8(nullptr), "");
    EXPECT_EQ(U::WStringToUtf8(u"abc"), "abc");
    EXPECT_EQ(U::WStringToUtf8(u"abc", 1), "a");
    const std::string mixed = "Clip \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC";
    EXPECT_EQ(U::WStringToUtf8(U::Utf8ToWString(mixed)), mixed);
}

TEST(VastrelonText, ByteConversions)
{
    EXPECT_EQ(U::StringToWString("a\xE9"), u"a\u00E9");
    EXPECT_EQ(U::WStringToString(u"a\u00E9\u20AC"), "a\xE9?"); // no zero byte for a character without 8-bit form

    std::string out = "unchanged";
    EXPECT_FALSE(U::convertUtf8ToMultiByte(nullptr, out));
    EXPECT_EQ(out, "unchanged");
    EXPECT_TRUE(U::convertUtf8ToMultiByte("", out));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(U::convertUtf8ToMultiByte("/clips/\xC3\xA9t\xC3\xA9\xFF.mxf", out));
    EXPECT_EQ(out, "/clips/\xC3\xA9t\xC3\xA9\xEF\xBF\xBD.mxf");
}

TEST(VastrelonText, UrlDecode)
{
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"a%20b", "a b"},
        {"plain text", "plain text"},
        {"%41%42%43", "ABC"},
        {"%c3%A9", "\xC3\xA9"},
        {"100%25", "100%"},
        {"%2541", "%41"}, // decoded once only
        {"a%00b", std::string("a\0b", 3)},
        {"", ""},
        // A broken escape empties the whole result.
        {"a%2", ""},
        {"a%", ""},
        {"%", ""},
        {"a%zz", ""},
        {"a%+1b", ""},
        {"a% 1b", ""},
        {"a%1", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(U::UrlDecode(c.in), c.out) << c.in;
    QemLog::Capture capture;
    U::UrlDecode("ab%g0");
    EXPECT_TRUE(capture.Has("UrlDecode: invalid escape at 2"));
}

} // namespace
