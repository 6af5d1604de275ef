/*
 * Pins the behaviour of the string class MCString and of MarkerRange, which writes itself to and
 * reads itself from such strings. The MCString tests follow where the text lives: in a buffer lent
 * by the caller, in a heap block once it outgrows that, or nowhere, when Data() is null. The later
 * ones cover slicing, searching, number parsing and placeholders, and the last two use the class
 * for the text form of a marker.
 */
#include "qemcore/MCString.h"
#include "qemcore/MarkerRange.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using QemCore::MarkerRange;

TEST(MCString, ExternalBufferUntilTheTextOutgrowsIt)
{
    char buffer[8];
    MCString s(buffer, sizeof buffer);
    EXPECT_EQ(s.Data(), buffer);
    EXPECT_STREQ(s.CStr(), "");

    EXPECT_EQ(s.Assign("1234567"), buffer);  // 7 characters and the terminator fit
    EXPECT_EQ(s.Data(), buffer);
    EXPECT_STREQ(buffer, "1234567");

    // Eight characters need nine bytes with the terminator, so the text moves to a block of its
    // own. Assign returns the address now in use, and pointers taken earlier no longer show the
    // text.
    char* heap = s.Assign("12345678");
    EXPECT_NE(heap, buffer);
    EXPECT_EQ(s.Data(), heap);
    EXPECT_STREQ(s.CStr(), "12345678");
    EXPECT_EQ(s.Length(), 8u);

    EXPECT_EQ(s.Assign("abc"), heap);  // stays in the buffer in use while it fits
    EXPECT_EQ(s.Assign(""), buffer);   // an empty text returns to the owner's buffer
    EXPECT_EQ(s.Data(), buffer);
    EXPECT_TRUE(s.Equals(""));
    // A null text counts as an empty one here, so it also ends in the owner's buffer.
    EXPECT_EQ(s.Assign(nullptr), buffer);
}

TEST(MCString, WithoutAnyBufferTheTextIsNull)
{
    // With no buffer at all, null and empty are told apart: Data() is null and Equals(nullptr)
    // holds while Equals("") does not. CStr() still gives a readable empty text.
    MCString none;
    EXPECT_EQ(none.Data(), nullptr);
    EXPECT_STREQ(none.CStr(), "");
    EXPECT_EQ(none.Assign(""), nullptr);
    EXPECT_TRUE(none.Equals(nullptr));
    EXPECT_FALSE(none.Equals(""));

    MCString text("abc");
    EXPECT_TRUE(text.Equals("abc"));
    EXPECT_FALSE(text.Equals("abd"));
    EXPECT_FALSE(text.Equals(nullptr));

    // A size instead of a text allocates at once, so Data() is not null and the string equals "",
    // unlike the default one above.
    MCString reserved(static_cast<std::size_t>(10));
    EXPECT_NE(reserved.Data(), nullptr);
    EXPECT_TRUE(reserved.Equals(""));
}

TEST(MCString, ReserveKeepsTheText)
{
    char buffer[8];
    MCString s(buffer, sizeof buffer);
    s.Assign("abcdef");
    // Reserve moves to the heap although three characters would fit the lent buffer, and it cuts
    // the six characters to three.
    char* heap = s.Reserve(3);
    EXPECT_NE(heap, buffer);
    EXPECT_STREQ(heap, "abc");  // cut to the reserved length
    EXPECT_EQ(s.Length(), 3u);
    EXPECT_EQ(s.Reserve(2), heap);  // large enough already
    // Growing may move the block, so the test goes on with the returned pointer and not with heap.
    char* bigger = s.Reserve(100);
    EXPECT_STREQ(bigger, "abc");
}

TEST(MCString, CopiesAreDeepAndOwnTheirText)
{
    char buffer[16];
    MCString s(buffer, sizeof buffer);
    s.Assign("hello");
    // The copy must not share the lent buffer: the next Assign on s overwrites it, and the copy
    // would then read "other".
    MCString copy(s);
    EXPECT_NE(copy.Data(), buffer);
    EXPECT_STREQ(copy.CStr(), "hello");
    s.Assign("other");
    EXPECT_STREQ(copy.CStr(), "hello");

    MCString assigned("x");
    assigned = s;
    EXPECT_STREQ(assigned.CStr(), "other");
    // Self-assignment: an operator that released its old text before copying would lose it here.
    const MCString& same = assigned;
    assigned = same;
    EXPECT_STREQ(assigned.CStr(), "other");

    // Assigning a part of the string's own text.
    MCString self("abcdefghijklmnop");
    // The source lies inside the block that is being written, so it has to be read before that
    // block is freed or overwritten. Sixteen letters from offset 4 leave twelve.
    self.Assign(self.Data() + 4);
    EXPECT_STREQ(self.CStr(), "efghijklmnop");
}

TEST(MCString, ConcatenationAndAppend)
{
    const MCString a("ab");
    EXPECT_STREQ((a + "cd").CStr(), "abcd");
    EXPECT_STREQ((a + MCString("ef")).CStr(), "abef");
    EXPECT_STREQ((a + nullptr).CStr(), "ab");

    MCString s("xy");
    // Source and target are one object; the length to append must be taken before the text grows.
    s.Append(s);
    EXPECT_STREQ(s.CStr(), "xyxy");
    char buffer[4];
    MCString small(buffer, sizeof buffer);
    // Five characters and the terminator need six bytes, more than the lent four, so Append has to
    // leave the buffer as Assign does.
    small.Append(MCString("12345"));
    EXPECT_STREQ(small.CStr(), "12345");
}

TEST(MCString, LeftRightMid)
{
    const MCString s("abc");
    // A count beyond the end is cut to the text's length, and the terminator follows directly at
    // index 3.
    const MCString left = s.Left(10);
    EXPECT_STREQ(left.CStr(), "abc");
    EXPECT_EQ(left.CStr()[3], '\0');
    EXPECT_STREQ(s.Left(2).CStr(), "ab");
    EXPECT_STREQ(s.Left(0).CStr(), "");
    EXPECT_STREQ(s.Right(2).CStr(), "bc");
    EXPECT_STREQ(s.Right(5).CStr(), "abc");
    EXPECT_STREQ(s.Mid(1, 1).CStr(), "b");
    EXPECT_STREQ(s.Mid(1, 10).CStr(), "bc");
    // A start at the end gives an empty text. A negative start does too; it is not moved up to 0.
    EXPECT_STREQ(s.Mid(3, 1).CStr(), "");
    EXPECT_STREQ(s.Mid(-1, 2).CStr(), "");
}

TEST(MCString, IndexOf)
{
    const MCString s("abcabc");
    EXPECT_EQ(s.IndexOf("bc"), 1);
    // The result counts from the beginning of the text, not from the start position. From 5 just
    // "c" is left, so nothing matches.
    EXPECT_EQ(s.IndexOf("bc", 2), 4);
    EXPECT_EQ(s.IndexOf("bc", 5), -1);
    EXPECT_EQ(s.IndexOf("bc", 6), -1);
    EXPECT_EQ(s.IndexOf("bc", -1), -1);
    // An empty search text is never found, unlike with std::string::find, which would return 0.
    EXPECT_EQ(s.IndexOf(""), -1);
    EXPECT_EQ(s.IndexOf(nullptr), -1);
    EXPECT_EQ(MCString("").IndexOf("a"), -1);
}

TEST(MCString, ToInt64)
{
    struct Case {
        const char* text;
        int radix;
        bool ok;
        std::int64_t value;
    };
    // The whole text must be a number: "12abc" gives 0 and not 12. Radix 1 and 37 lie outside 2 ..
    // 36, and the twenty nines overflow 64 bits. "777" in octal is 7 x 64 + 7 x 8 + 7 = 511.
    const Case cases[] = {
        {"42", 10, true, 42},          {"-17", 10, true, -17},   {"ff", 16, true, 255},
        {"777", 8, true, 511},         {"z", 36, true, 35},      {"9223372036854775807", 10, true, INT64_MAX},
        {"", 10, false, 0},            {"42", 1, false, 0},      {"42", 37, false, 0},
        {"12abc", 10, false, 0},       {"abc", 10, false, 0},    {"99999999999999999999", 10, false, 0},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so a call that leaves ok unwritten fails
        // the row.
        bool ok = !c.ok;
        EXPECT_EQ(MCString(c.text).ToInt64(&ok, c.radix), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
}

TEST(MCString, ArgReplacesTheLowestPlaceholder)
{
    // %1 is replaced although %2 stands first, and of two equal placeholders just the first one
    // goes. That is why chained calls fill %1 and then %2.
    EXPECT_STREQ(MCString("a%2b%1c").Arg(MCString("X")).CStr(), "a%2bXc");
    EXPECT_STREQ(MCString("%1-%1").Arg(MCString("X")).CStr(), "X-%1");
    EXPECT_STREQ(MCString("no placeholder %").Arg(MCString("X")).CStr(), "no placeholder %");
    EXPECT_STREQ(MCString("%1,%2").Arg(5).Arg(-6).CStr(), "5,-6");

    struct Case {
        std::int64_t value;
        int width;
        int radix;
        char fill;
        const char* text;
    };
    // A positive width pads on the left, a negative one on the right. Zeros go between the sign
    // and the digits: -5 at width 4 becomes -005.
    const Case cases[] = {
        {255, 0, 16, ' ', "ff"}, {255, 4, 16, '0', "00ff"}, {8, 0, 8, ' ', "10"},   {5, 3, 10, ' ', "  5"},
        {5, -3, 10, ' ', "5  "}, {5, 3, 10, '0', "005"},    {-5, 4, 10, '0', "-005"},
        {5, 3, 10, 'n', "  5"},  // other fill characters pad with blanks
        {5, 3, 10, '*', "  5"},  {INT64_MIN, 0, 10, ' ', "-9223372036854775808"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(MCString("[%1]").Arg(c.value, c.width, c.radix, c.fill).CStr(),
                     ("[" + std::string(c.text) + "]").c_str());
    EXPECT_EQ(MCString("%1").Arg(1, 100000).Length(), 1024u);  // widths are capped
}

TEST(MarkerRange, TextForm)
{
    EXPECT_STREQ(MarkerRange(MarkerRange::VO, 0, 50).ToString().CStr(), "start=0,count=50,type=VO");
    // The constructor takes type, start, count, while the text has start, count, type. A type
    // without a name is written as Bookmark, the name of type 0.
    EXPECT_STREQ(MarkerRange(99, -1, 2).ToString().CStr(), "start=-1,count=2,type=Bookmark");
    EXPECT_STREQ(MarkerRange::TypeName(-1).CStr(), "Bookmark");
    EXPECT_EQ(MarkerRange::TypeFromName(MCString("LineUpStart")), 18);
    EXPECT_EQ(MarkerRange::TypeFromName(MCString("scene")), 0);  // case matters

    // Writing and reading must be inverse for the types 0 to 18; a name missing from either
    // direction breaks the round trip.
    for (std::int32_t type = 0; type <= 18; ++type) {
        const MarkerRange written(type, 100 + type, 25);
        MarkerRange read;
        ASSERT_TRUE(read.FromString(written.ToString())) << type;
        EXPECT_EQ(read.type, type);
        EXPECT_EQ(read.start, 100 + type);
        EXPECT_EQ(read.count, 25);
    }
}

TEST(MarkerRange, FromString)
{
    // FromString stores start, then count, then type, and stops at the first one it cannot read,
    // so a failed call may leave the marker half changed. The order within the text does not
    // matter. An unknown type name counts as type 0 and succeeds; a missing type key fails.
    struct Case {
        const char* text;
        bool ok;
        std::int64_t start, count;
        std::int32_t type;
    };
    // The marker starts as (type 2, start 1, count 2) each time.
    const Case cases[] = {
        {"start=10,count=5,type=Scene", true, 10, 5, 1},
        {"type=Dialog,count=5,start=10", true, 10, 5, 3},
        {"start=10,count=5,type=Unknown", true, 10, 5, 0},
        {"start=10,count=5,type=", true, 10, 5, 0},
        {"start=10,type=Scene", false, 10, 2, 2},     // no count: the start is already stored
        {"start=10,count=x,type=Scene", false, 10, 2, 2},
        {"start=10,count=5", false, 10, 5, 2},
        {"count=5,type=Scene", false, 1, 2, 2},
        {"start=,count=5,type=Scene", false, 1, 2, 2},
        {"start=1x,count=5,type=Scene", false, 1, 2, 2},
        {"xstart=7,count=1,type=VO", true, 7, 1, 4},  // a plain substring search
        {"", false, 1, 2, 2},
    };
    for (const Case& c : cases) {
        MarkerRange marker(2, 1, 2);
        EXPECT_EQ(marker.FromString(MCString(c.text)), c.ok) << c.text;
        EXPECT_EQ(marker.start, c.start) << c.text;
        EXPECT_EQ(marker.count, c.count) << c.text;
        EXPECT_EQ(marker.type, c.type) << c.text;
    }
}

}  // namespace
