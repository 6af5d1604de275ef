#include "qemcore/Trigraph.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Coding {
    std::string plain;
    std::string escaped;
};

TEST(Trigraph, EscapesSeparatorsAndBackslashesThatLookLikeEscapes)
{
    const std::vector<Coding> cases = {
        {"", ""},
        {"clip1", "clip1"},
        {"a,b=c", "a\\054b\\075c"},
        {"\r\n\"=,]:[", "\\015\\012\\042\\075\\054\\135\\072\\133"},
        {"\\101", "\\134101"},            // decodes back to the backslash, not to 'A'
        {"\\9", "\\9"},                   // not an escape: copied
        {"\\8xx", "\\8xx"},
        {"\\401", "\\401"},               // first digit above 3
        {"\\10", "\\10"},                 // two digits only
        {"C:\\path\\x", "C\\072\\path\\x"},
        {"\xff\x01", "\xff\x01"},         // every other byte is copied
    };
    for (const Coding& c : cases) {
        std::string escaped = "old";
        ASSERT_TRUE(QemCore::ToTrigraph(escaped, c.plain)) << c.plain;
        EXPECT_EQ(escaped, c.escaped) << c.plain;
        std::string decoded = "old";
        ASSERT_TRUE(QemCore::FromTrigraph(decoded, escaped.data(), escaped.size())) << c.plain;
        EXPECT_EQ(decoded, c.plain);

        char buffer[64];
        ASSERT_TRUE(QemCore::ToTrigraph(buffer, sizeof buffer, c.plain.data(), c.plain.size()));
        EXPECT_STREQ(buffer, c.escaped.c_str());
    }
}

TEST(Trigraph, DecodesEveryOctalEscapeAndCopiesTheRest)
{
    const std::vector<Coding> cases = {
        {"A", "\\101"},
        {"a,b=c", "a\\054b\\075c"},
        {"\\9", "\\9"},
        {"\\8xx", "\\8xx"},
        {"\\7", "\\7"},     // cut-off escape at the end of the input
        {"\\07", "\\07"},
        {"\xff", "\\377"},
        {"\\", "\\134"},
    };
    for (const Coding& c : cases) {
        std::string decoded;
        ASSERT_TRUE(QemCore::FromTrigraph(decoded, c.escaped.data(), c.escaped.size())) << c.escaped;
        EXPECT_EQ(decoded, c.plain) << c.escaped;
    }
}

TEST(Trigraph, EveryByteSurvivesTheRoundTrip)
{
    std::string all;
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    all += "\\000\\377\\1234";
    std::string escaped, decoded;
    ASSERT_TRUE(QemCore::ToTrigraph(escaped, all));
    EXPECT_EQ(escaped.find_first_of("\r\n\"=,]:["), std::string::npos);
    ASSERT_TRUE(QemCore::FromTrigraph(decoded, escaped.data(), escaped.size()));
    EXPECT_EQ(decoded, all);
}

TEST(Trigraph, StopsAtTheFirstNulAndWithinTheLength)
{
    const char text[] = "a,b\0,c";
    std::string escaped;
    ASSERT_TRUE(QemCore::ToTrigraph(escaped, text, sizeof text - 1));
    EXPECT_EQ(escaped, "a\\054b");
    // A length that ends inside an escape leaves it undecoded.
    std::string decoded;
    ASSERT_TRUE(QemCore::FromTrigraph(decoded, "x\\054", 4));
    EXPECT_EQ(decoded, "x\\05");
    // A backslash with only two digits inside the length is not escaped.
    ASSERT_TRUE(QemCore::ToTrigraph(escaped, "\\101", 3));
    EXPECT_EQ(escaped, "\\10");
    // An escaped NUL ends the decoded text.
    ASSERT_TRUE(QemCore::FromTrigraph(decoded, "ab\\000cd", 8));
    EXPECT_EQ(decoded, "ab");
}

// The buffer forms never write behind the size they were given: the byte
// behind it keeps its guard value.
TEST(Trigraph, BufferOneByteShortFailsWithinTheBuffer)
{
    struct Case {
        const char* in;
        bool encode;
        std::size_t exact;  // the smallest size that holds the result and its NUL
        const char* partial;
    };
    const Case cases[] = {
        {",", true, 5, ""},              // an escape plus the NUL needs 5
        {"ab,", true, 7, "ab"},
        {"abc", true, 4, "ab"},
        {"\\054\\054", false, 3, "\\054"},  // decoded
        {"abc", false, 4, "ab"},
    };
    for (const Case& c : cases) {
        const std::size_t length = std::strlen(c.in);
        for (std::size_t size : {c.exact - 1, c.exact}) {
            std::vector<char> buffer(size + 1, '#');
            const bool ok = c.encode ? QemCore::ToTrigraph(buffer.data(), size, c.in, length)
                                     : QemCore::FromTrigraph(buffer.data(), size, c.in, length);
            EXPECT_EQ(ok, size == c.exact) << c.in << " size " << size;
            EXPECT_EQ(buffer[size], '#') << c.in << " size " << size;
            if (!ok) {
                std::string expected = c.partial;
                if (!c.encode) {
                    std::string decoded;
                    QemCore::FromTrigraph(decoded, c.partial, std::strlen(c.partial));
                    expected = decoded;
                }
                EXPECT_EQ(std::string(buffer.data()), expected) << c.in;
            }
        }
    }
}

TEST(Trigraph, RefusesMissingStorageAndMissingInput)
{
    char buffer[8] = "guard";
    EXPECT_FALSE(QemCore::ToTrigraph(nullptr, 8, "a", 1));
    EXPECT_FALSE(QemCore::ToTrigraph(buffer, 0, "a", 1));
    EXPECT_FALSE(QemCore::FromTrigraph(nullptr, 8, "a", 1));
    EXPECT_FALSE(QemCore::FromTrigraph(buffer, 0, "a", 1));
    EXPECT_STREQ(buffer, "guard");
    EXPECT_FALSE(QemCore::ToTrigraph(buffer, sizeof buffer, nullptr, 3));
    EXPECT_STREQ(buffer, "");
    EXPECT_TRUE(QemCore::ToTrigraph(buffer, 1, nullptr, 0));

    std::string out = "kept";
    EXPECT_FALSE(QemCore::ToTrigraph(out, nullptr, 3));
    EXPECT_FALSE(QemCore::FromTrigraph(out, nullptr, 3));
    EXPECT_EQ(out, "kept");
}

}  // namespace
