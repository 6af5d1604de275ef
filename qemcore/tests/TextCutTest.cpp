// Cutting text at a character boundary: every name of the table cut at
// every length, against the boundaries Qt's own UTF-8 and UTF-16 codecs
// see, and bytes that are no UTF-8 cut where a byte cut would cut them.
#include "qemcore/TextCut.h"
#include "testing/common/NameTable.h"

#include <QString>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <cstring>

namespace textcuttest {

// Whether bytes are well-formed UTF-8, by Qt's decoder.
bool WellFormedUtf8(const std::string& bytes)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.data(), static_cast<int>(bytes.size()), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// The byte offsets at which a character of the well-formed text begins,
// and its end.
std::vector<std::size_t> Utf8Boundaries(const std::string& text)
{
    std::vector<std::size_t> boundaries{0};
    const QString decoded = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    std::size_t at = 0;
    for (int i = 0; i < decoded.size(); ++i) {
        const bool pair = decoded[i].isHighSurrogate() && i + 1 < decoded.size();
        at += static_cast<std::size_t>(QString(decoded.mid(i, pair ? 2 : 1)).toUtf8().size());
        if (pair)
            ++i;
        boundaries.push_back(at);
    }
    return boundaries;
}

TEST(TextCut, Utf8NamesCutAtEveryLengthEndAtTheLastWholeCharacter)
{
    for (const qemtest::TypedName& name : qemtest::TypedNames()) {
        SCOPED_TRACE(name.label);
        ASSERT_TRUE(WellFormedUtf8(name.text));
        const std::vector<std::size_t> boundaries = Utf8Boundaries(name.text);
        ASSERT_EQ(boundaries.back(), name.text.size());
        for (std::size_t max = 0; max <= name.text.size() + 1; ++max) {
            std::size_t expected = 0;
            for (std::size_t b : boundaries)
                if (b <= max)
                    expected = b;
            const std::size_t n = QemCore::Utf8CutLength(name.text.data(), name.text.size(), max);
            ASSERT_EQ(n, expected) << "cut at " << max;
            const std::string cut = QemCore::CutUtf8(name.text, max);
            ASSERT_EQ(cut, name.text.substr(0, expected));
            ASSERT_TRUE(WellFormedUtf8(cut));
        }
    }
}

TEST(TextCut, BytesThatAreNoUtf8AreCutAsSingleBytes)
{
    struct Case {
        const char* label;
        std::string text;
        std::size_t max;
        std::size_t expected;
    };
    const Case cases[] = {
        {"lead byte without its continuation", std::string("ab\xC3(x"), 3, 3},
        {"sequence that ends early", std::string("a\xE2\x82x"), 3, 3},
        {"UTF-8 of a surrogate code point", std::string("\xED\xA0\x80\xED\xB0\x80"), 2, 2},
        {"overlong form", std::string("\xC0\xAF\xC0\xAF"), 1, 1},
        {"above U+10FFFF", std::string("\xF4\x90\x80\x80"), 3, 3},
        {"stray continuation bytes", std::string("\x80\x80\x80\x80\x80"), 4, 4},
        {"Latin-1 text", std::string("caf\xE9 cr\xE8me"), 4, 4},
        {"well-formed sequence behind a stray byte", std::string("\x80\xE2\x82\xAC"), 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(QemCore::Utf8CutLength(c.text.data(), c.text.size(), c.max), c.expected);
    }
    EXPECT_EQ(QemCore::Utf8CutLength(nullptr, 5, 2), 0u);
}

TEST(TextCut, Utf16NamesNeverEndBetweenTheHalvesOfAPair)
{
    for (const qemtest::TypedName& name : qemtest::TypedNames()) {
        SCOPED_TRACE(name.label);
        const QString text = QString::fromStdString(name.text);
        for (int max = 0; max <= text.size() + 1; ++max) {
            const QString cut = QemCore::CutUtf16(text, max);
            ASSERT_TRUE(text.startsWith(cut));
            const bool splitsPair = max > 0 && max < text.size() && text[max - 1].isHighSurrogate() &&
                                    text[max].isLowSurrogate();
            ASSERT_EQ(cut.size(), std::min(max, text.size()) - (splitsPair ? 1 : 0)) << "cut at " << max;
            // What is kept converts to UTF-8 and back unchanged: no half
            // of a pair is left behind.
            ASSERT_EQ(QString::fromUtf8(cut.toUtf8()), cut);
        }
    }
    // Lone surrogates of the text itself are not taken for pairs.
    const char16_t lone[] = {u'a', 0xDC00, 0xD800, u'b'};
    EXPECT_EQ(QemCore::Utf16CutLength(lone, 4, 2), 2u);
    EXPECT_EQ(QemCore::Utf16CutLength(lone, 4, 3), 3u);
}

TEST(TextCut, FixedFieldsAreZeroTerminatedAndSayWhenTheyCut)
{
    const std::string reel = "Überführung 😀 Straße 1234567890";  // 39 bytes
    char field[32];
    std::memset(field, 'x', sizeof field);
    EXPECT_FALSE(QemCore::CopyUtf8Field(field, sizeof field, reel));
    EXPECT_EQ(std::string(field), reel.substr(0, QemCore::Utf8CutLength(reel.data(), reel.size(), 31)));
    EXPECT_TRUE(WellFormedUtf8(field));
    for (std::size_t i = std::strlen(field); i < sizeof field; ++i)
        EXPECT_EQ(field[i], 0);

    EXPECT_TRUE(QemCore::CopyUtf8Field(field, sizeof field, "Bänd 3"));
    EXPECT_STREQ(field, "Bänd 3");
    // 31 bytes fit whole; 32 are cut.
    EXPECT_TRUE(QemCore::CopyUtf8Field(field, sizeof field, std::string(31, 'r')));
    EXPECT_FALSE(QemCore::CopyUtf8Field(field, sizeof field, std::string(32, 'r')));
    EXPECT_EQ(std::strlen(field), 31u);
    EXPECT_FALSE(QemCore::CopyUtf8Field(field, 0, "r"));
}

}  // namespace textcuttest
