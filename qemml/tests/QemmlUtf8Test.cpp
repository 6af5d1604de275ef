// UTF-8 decoding against the reference conversion: well-formed text,
// over-long forms, surrogates, truncated sequences, code points past
// U+10FFFF, a full target, and lenient mode.
#include "qemml/qemml_utf8.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// What one conversion left behind. After a failure, points holds the characters decoded before the
// bad one and consumed is the offset of its lead byte, so a test can check the stopping place as
// well as the code.
struct Decoded {
    int result;
    std::vector<std::uint32_t> points;
    std::size_t consumed;
};

// Runs one conversion into a target of exactly room elements. A room of 0 is allowed and gives the
// converter a target that is full from the start.
Decoded Decode(const std::vector<std::uint8_t>& bytes, std::size_t room = 16, int lenient = 0)
{
    // The extra element is a guard: the end handed to the converter is target.data() + room, so a
    // write one past that end would replace 0xdeadbeef.
    std::vector<std::uint32_t> target(room + 1, 0xdeadbeef);
    const std::uint8_t* source = bytes.data();
    std::uint32_t* out = target.data();
    const int result = qemml_utf8_to_utf32(&source, bytes.data() + bytes.size(), &out, target.data() + room, lenient);
    EXPECT_EQ(target[room], 0xdeadbeefu);  // nothing written past the target's end
    // The converter advances source and out through the pointers it is given, so both counts come
    // from pointer distances. For 'z', E2, 82 each moves by one: one point written, one byte
    // consumed.
    return {result, std::vector<std::uint32_t>(target.data(), out), static_cast<std::size_t>(source - bytes.data())};
}

TEST(QemmlUtf8, ReferenceConversionTable)
{
    using B = std::vector<std::uint8_t>;
    using P = std::vector<std::uint32_t>;
    // One row of input with the full expected outcome. Consumed counts whole characters only: 'x',
    // C0, 80 expects 1, because the refused pair is left unread. A lone FE expects exhausted, not
    // illegal, while F5 with three bytes after it expects illegal.
    struct Case {
        const char* what;
        B bytes;
        int result;
        P points;
        std::size_t consumed;
    } cases[] = {
        {"ascii", {'a', 'b', 'c'}, QEMML_UTF8_OK, {0x61, 0x62, 0x63}, 3},
        {"empty", {}, QEMML_UTF8_OK, {}, 0},
        {"two bytes", {0xC3, 0xA4}, QEMML_UTF8_OK, {0xE4}, 2},
        {"three bytes", {0xE2, 0x82, 0xAC}, QEMML_UTF8_OK, {0x20AC}, 3},
        {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, QEMML_UTF8_OK, {0x1F600}, 4},
        {"edges", {0x00, 0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF},
         QEMML_UTF8_OK, {0x00, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF}, 12},
        {"last before surrogates", {0xED, 0x9F, 0xBF}, QEMML_UTF8_OK, {0xD7FF}, 3},
        {"first after surrogates", {0xEE, 0x80, 0x80}, QEMML_UTF8_OK, {0xE000}, 3},
        {"highest code point", {0xF4, 0x8F, 0xBF, 0xBF}, QEMML_UTF8_OK, {0x10FFFF}, 4},
        {"lowest four-byte", {0xF0, 0x90, 0x80, 0x80}, QEMML_UTF8_OK, {0x10000}, 4},
        // Over-long forms.
        {"over-long NUL", {'x', 0xC0, 0x80}, QEMML_UTF8_ILLEGAL, {'x'}, 1},
        {"over-long C1", {0xC1, 0xBF}, QEMML_UTF8_ILLEGAL, {}, 0},
        {"over-long three", {0xE0, 0x9F, 0xBF}, QEMML_UTF8_ILLEGAL, {}, 0},
        {"over-long four", {0xF0, 0x8F, 0xBF, 0xBF}, QEMML_UTF8_ILLEGAL, {}, 0},
        // Surrogates.
        {"high surrogate", {0xED, 0xA0, 0x80}, QEMML_UTF8_ILLEGAL, {}, 0},
        {"low surrogate", {'a', 0xED, 0xBF, 0xBF}, QEMML_UTF8_ILLEGAL, {'a'}, 1},
        // Past U+10FFFF and lead bytes that begin no sequence.
        {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, QEMML_UTF8_ILLEGAL, {}, 0},
        {"lead F5", {0xF5, 0x80, 0x80, 0x80}, QEMML_UTF8_ILLEGAL, {}, 0},
        {"five bytes", {0xF8, 0x88, 0x80, 0x80, 0x80}, QEMML_UTF8_ILLEGAL, {}, 0},
        {"six bytes", {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, QEMML_UTF8_ILLEGAL, {}, 0},
        {"lone continuation", {'a', 0x80, 'b'}, QEMML_UTF8_ILLEGAL, {'a'}, 1},
        {"bad continuation", {0xC3, 0x28}, QEMML_UTF8_ILLEGAL, {}, 0},
        {"FE", {0xFE}, QEMML_UTF8_SOURCE_EXHAUSTED, {}, 0},
        // Truncated sequences stop at their lead byte.
        {"truncated three", {'z', 0xE2, 0x82}, QEMML_UTF8_SOURCE_EXHAUSTED, {'z'}, 1},
        {"truncated two", {0xC3}, QEMML_UTF8_SOURCE_EXHAUSTED, {}, 0},
        {"truncated four", {0xF0, 0x9F, 0x98}, QEMML_UTF8_SOURCE_EXHAUSTED, {}, 0},
        // The length check comes before the form check.
        {"truncated illegal", {0xF8, 0x88}, QEMML_UTF8_SOURCE_EXHAUSTED, {}, 0},
    };
    // The trace puts the row's name into a failure message, since every row shares the same three
    // checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = Decode(c.bytes);
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(d.points, c.points);
        EXPECT_EQ(d.consumed, c.consumed);
    }
}

TEST(QemmlUtf8, AFullTargetStopsBeforeTheNextCharacter)
{
    // With room for two, 'a' takes one byte and C3 A4 two, so the source stops at offset 3 with
    // 'c' unread and the caller can resume there.
    const Decoded d = Decode({'a', 0xC3, 0xA4, 'c'}, 2);
    EXPECT_EQ(d.result, QEMML_UTF8_TARGET_FULL);
    EXPECT_EQ(d.points, (std::vector<std::uint32_t>{'a', 0xE4}));
    EXPECT_EQ(d.consumed, 3u);
    EXPECT_EQ(Decode({'a'}, 0).result, QEMML_UTF8_TARGET_FULL);
}

TEST(QemmlUtf8, LenientModeRefusesTheSameForms)
{
    // A surrogate never passes the form check, so lenient mode stops there
    // too.
    EXPECT_EQ(Decode({0xED, 0xA0, 0x80}, 4, 1).result, QEMML_UTF8_ILLEGAL);
    // Well-formed text decodes as in strict mode: 2 << 12, 2 << 6 and 2C add up to 20AC.
    EXPECT_EQ(Decode({0xE2, 0x82, 0xAC}, 4, 1).points, std::vector<std::uint32_t>{0x20AC});
}

TEST(QemmlUtf8, LegalSequences)
{
    const std::uint8_t good[] = {0xF0, 0x9F, 0x98, 0x80};
    EXPECT_TRUE(qemml_utf8_legal(good, 4));
    // A length of 0 is refused whatever the pointer refers to.
    EXPECT_TRUE(qemml_utf8_legal(good + 3, 0) == false);
    // F8 with four continuation bytes is complete by its length, yet no five-byte form is legal.
    const std::uint8_t five[] = {0xF8, 0x88, 0x80, 0x80, 0x80};
    EXPECT_FALSE(qemml_utf8_legal(five, 5));
    // A null pointer must be refused before any byte is read, even with a non-zero length.
    EXPECT_FALSE(qemml_utf8_legal(nullptr, 1));
    const std::uint8_t ascii = 'A';
    EXPECT_TRUE(qemml_utf8_legal(&ascii, 1));
}

}  // namespace
