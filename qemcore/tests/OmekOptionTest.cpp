#include "qemcore/OmekOption.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

const std::string kPath = "vrel/omek/omek_option: ";

std::vector<std::string> Failures(const QemLog::Capture& capture)
{
    return capture.OmekTexts(OmekLogError);
}

std::vector<std::string> Lines(const std::vector<const char*>& texts)
{
    std::vector<std::string> lines;
    for (const char* t : texts)
        lines.push_back(kPath + t);
    return lines;
}

// ---------------------------------------------------------------------------
// Key lookup

TEST(OmekOption, KeyCountsOnlyAtTheStartOrBehindACommaAndTheFirstEntryWins)
{
    struct Case {
        const char* options;
        const char* key;
        const char* value;  // null: absent
    };
    const Case cases[] = {
        {"a=1,aa=2", "aa", "2"},
        {"a=1,aa=2", "a", "1,aa=2"},
        {"aa=2,a=1", "a", "1"},
        {"xa=1", "a", nullptr},
        {"sfps=1,fps2=1", "fps", nullptr},
        {"sfps=1,fps=3", "fps", "3"},
        {"fps=1,fps=2", "fps", "1,fps=2"},     // duplicated key: the first wins
        {"Fps=1", "fps", nullptr},             // case matters
        {"name=\"a,b=2\"", "b", "2\""},        // lookup does not know quotes
        {"aaa=1,aa=2", "aa", "2"},
        {"a=", "a", ""},
        {"a", "a", nullptr},
        {"", "a", nullptr},
        {"=1", "", nullptr},                   // an empty key names no entry
        {"a=1", "", nullptr},
    };
    for (const Case& c : cases) {
        const char* value = "untouched";
        const bool found = OmekGetOptionValue(c.key, value, c.options);
        EXPECT_EQ(found, c.value != nullptr) << c.options << " / " << c.key;
        EXPECT_STREQ(value, c.value ? c.value : "untouched") << c.options << " / " << c.key;
    }
    const char* value = nullptr;
    EXPECT_FALSE(OmekGetOptionValue(nullptr, value, "a=1"));
    EXPECT_FALSE(OmekGetOptionValue("a", value, nullptr));
}

// ---------------------------------------------------------------------------
// Scalars

TEST(OmekOption, DecimalGettersConvertLikeTheCLibraryAndSaturate)
{
    struct Case {
        const char* value;
        int i;
        std::uint32_t u;
        std::int64_t i64;
        bool b;
    };
    const Case cases[] = {
        {"25", 25, 25, 25, true},
        {"", 0, 0, 0, false},                      // "key=" at the end: 0 and true
        {" \t-7x", -7, 4294967289u, -7, true},     // white space, sign, stops at the first non-digit
        {"+3,b=4", 3, 3, 3, true},
        {"abc", 0, 0, 0, false},
        {"0", 0, 0, 0, false},
        {"2147483648", INT32_MAX, 2147483648u, 2147483648, true},
        {"-2147483649", INT32_MIN, 2147483647u, -2147483649LL, true},
        {"4294967296", INT32_MAX, UINT32_MAX, 4294967296LL, true},
        {"99999999999999999999", INT32_MAX, UINT32_MAX, INT64_MAX, true},
        {"-9223372036854775808", INT32_MIN, UINT32_MAX, INT64_MIN, true},
        {"-9223372036854775809", INT32_MIN, UINT32_MAX, INT64_MIN, true},
        {"0x10", 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        const std::string options = std::string("z=9,k=") + c.value;
        int i = -1;
        std::uint32_t u = 1;
        std::int64_t i64 = -1;
        bool b = !c.b;
        ASSERT_TRUE(OmekOption("k", i, options.c_str()));
        ASSERT_TRUE(OmekOption("k", u, options.c_str()));
        ASSERT_TRUE(OmekOption("k", i64, options.c_str()));
        ASSERT_TRUE(OmekOption("k", b, options.c_str()));
        EXPECT_EQ(i, c.i) << c.value;
        EXPECT_EQ(u, c.u) << c.value;
        EXPECT_EQ(i64, c.i64) << c.value;
        EXPECT_EQ(b, c.b) << c.value;
    }
    int untouched = 5;
    EXPECT_FALSE(OmekOption("q", untouched, "k=1"));
    EXPECT_EQ(untouched, 5);
}

TEST(OmekOption, DoubleGetterReadsTheCLocaleForm)
{
    struct Case {
        const char* value;
        double expected;
    };
    const Case cases[] = {
        {"25", 25.0},          {"29.97", 29.97},     {" -1.5e3x", -1500.0}, {"+.5", 0.5},
        {"", 0.0},             {"abc", 0.0},         {"1e", 1.0},           {"1,5", 1.0},
        {"1e400", HUGE_VAL},   {"-1e400", -HUGE_VAL}, {"1e-400", 0.0},      {"0x1p4", 16.0},
        {"inf", HUGE_VAL},     {"+-1", 0.0},         {"4.9406564584124654e-324", 4.9406564584124654e-324},
    };
    for (const Case& c : cases) {
        const std::string options = std::string("k=") + c.value;
        double d = -123;
        ASSERT_TRUE(OmekOption("k", d, options.c_str()));
        EXPECT_EQ(d, c.expected) << c.value;
    }
    double d = 0;
    ASSERT_TRUE(OmekOption("k", d, "k=nan"));
    EXPECT_TRUE(std::isnan(d));
}

TEST(OmekOption, HexAndFlowUidGetters)
{
    QemLog::Capture capture;
    struct Case {
        const char* value;
        bool ok;
        std::uint32_t hex;
    };
    const Case cases[] = {
        {"FF", true, 0xFF},           {"ff", true, 0xFF},          {" 0x1A2b", true, 0x1A2B},
        {"FFFFFFFF", true, UINT32_MAX}, {"123456789", true, UINT32_MAX}, {"-1", true, UINT32_MAX},
        {"0xg", true, 0},             {"", false, 0},              {"xyz", false, 0},
    };
    for (const Case& c : cases) {
        const std::string options = std::string("k=") + c.value;
        std::uint32_t hex = 7;
        EXPECT_EQ(OmekOptionHex("k", hex, options.c_str()), c.ok) << c.value;
        EXPECT_EQ(hex, c.ok ? c.hex : 7u) << c.value;
    }
    EXPECT_EQ(Failures(capture), Lines({"OmekOptionHex - sscanf() failed", "OmekOptionHex - sscanf() failed"}));

    struct Uid {
        const char* value;
        std::int64_t expected;
    };
    const Uid uids[] = {
        {"42", 42},      {" \t-1", -1},      {"0x10", 16},     {"0XffFFffFFffFFffFF", -1},
        {"", 0},         {"zz", 0},          {"0x", 0},        {"9223372036854775808", INT64_MAX},
    };
    for (const Uid& c : uids) {
        const std::string options = std::string("fuid=") + c.value;
        OmekFlowUid uid(99);
        ASSERT_TRUE(OmekOption("fuid", uid, options.c_str())) << c.value;
        EXPECT_EQ(static_cast<std::int64_t>(uid), c.expected) << c.value;
    }
    OmekFlowUid uid(99);
    EXPECT_FALSE(OmekOption("euid", uid, "fuid=1"));
    EXPECT_EQ(uid.value, 99);
}

TEST(OmekOption, SizeValuesWithSuffixesAndNoWrapping)
{
    QemLog::Capture capture;
    struct Case {
        const char* text;
        bool ok;
        std::int64_t value;
        const char* failure;  // the logged reason
    };
    const char* malformed = "OmekGetOptionValueSize - malformed size value";
    const char* range = "OmekGetOptionValueSize - size value out of range";
    const Case cases[] = {
        {"16M", true, 16777216, nullptr},
        {"2GiB", true, 2147483648LL, nullptr},
        {"0x1000", true, 4096, nullptr},
        {"100b", true, 100, nullptr},          // 'b' alone is no unit: the rest is ignored
        {"1T", true, 1099511627776LL, nullptr},
        {"1k", true, 1024, nullptr},
        {"3mB", true, 3145728, nullptr},
        {"5KI", true, 5120, nullptr},
        {"0x1B", true, 27, nullptr},           // B is a hexadecimal digit here
        {"0x1G", true, 1LL << 30, nullptr},
        {"0x", true, 0, nullptr},              // no hexadecimal digit: the decimal 0
        {"7,x=1", true, 7, nullptr},
        {"8K-", true, 8192, nullptr},
        {"4Kx", false, 0, malformed},
        {"1Kb2", false, 0, malformed},
        {"2Mii", false, 0, malformed},
        {"-5", false, 0, malformed},
        {" 5", false, 0, malformed},
        {"", false, 0, malformed},
        {"K", false, 0, malformed},
        {"9223372036854775807", true, INT64_MAX, nullptr},
        {"9223372036854775808", false, 0, range},
        {"18446744073709551617", false, 0, range},   // would wrap to 1
        {"8388607T", true, 8388607LL << 40, nullptr},
        {"8388608T", false, 0, range},               // 2^63
        {"17179869184G", false, 0, range},           // wraps to 0 in 64 bits
        {"0xFFFFFFFFFFFFFFFFF", false, 0, range},
    };
    for (const Case& c : cases) {
        capture.Clear();
        std::int64_t value = -1;
        EXPECT_EQ(OmekGetOptionValueSize(value, c.text), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : -1) << c.text;
        EXPECT_EQ(Failures(capture), c.failure ? Lines({c.failure}) : std::vector<std::string>()) << c.text;
    }

    capture.Clear();
    std::int64_t value = -1;
    EXPECT_FALSE(OmekGetOptionValueSize(value, nullptr));
    EXPECT_EQ(Failures(capture), Lines({"OmekGetOptionValueSize - !pOptionValue"}));

    // Through a key, 64 and 32 bits wide.
    std::uint32_t small = 1;
    EXPECT_TRUE(OmekOptionSize("cache", value, "x=1,cache=16M"));
    EXPECT_EQ(value, 16777216);
    EXPECT_TRUE(OmekOptionSize("cache", small, "cache=3G"));
    EXPECT_EQ(small, 3221225472u);
    EXPECT_TRUE(OmekOptionSize("cache", small, "cache=4294967295"));
    EXPECT_EQ(small, UINT32_MAX);
    small = 1;
    EXPECT_FALSE(OmekOptionSize("cache", small, "cache=4G"));
    EXPECT_EQ(small, 1u);
    EXPECT_FALSE(OmekOptionSize("cache", small, "other=4"));
}

// ---------------------------------------------------------------------------
// Texts

TEST(OmekOption, TextGettersReadPlainAndQuotedValues)
{
    struct Case {
        const char* options;
        const char* plain;    // OmekOption (buffer and std::string)
        const char* decoded;  // OmekOptionTri
    };
    const Case cases[] = {
        {"x=1,name=clip1,y=2", "clip1", "clip1"},
        {"name=\"a,b=2\",y=2", "a,b=2", "a,b=2"},
        {"name=\"open", "open", "open"},
        {"name=", "", ""},
        {"name=\"\",y=1", "", ""},
        {"name=a\\054b", "a\\054b", "a,b"},
        {"name=\"a\\042b\"", "a\\042b", "a\"b"},
        {"name=[1,2]", "[1", "[1"},
    };
    for (const Case& c : cases) {
        char buffer[32] = "old";
        std::string text = "old";
        ASSERT_TRUE(OmekOption("name", buffer, sizeof buffer, c.options)) << c.options;
        EXPECT_STREQ(buffer, c.plain);
        ASSERT_TRUE(OmekOption("name", text, c.options)) << c.options;
        EXPECT_EQ(text, c.plain);

        ASSERT_TRUE(OmekOptionTri("name", buffer, sizeof buffer, c.options)) << c.options;
        EXPECT_STREQ(buffer, c.decoded);
        ASSERT_TRUE(OmekOptionTri("name", text, c.options)) << c.options;
        EXPECT_EQ(text, c.decoded);
    }
}

TEST(OmekOption, TextBuffersAreNeverOverrun)
{
    QemLog::Capture capture;
    const char* options = "a=1,name=abcdef";
    // The plain getter cuts without failing; the guard byte stays.
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_TRUE(OmekOption("name", buffer, 4, options));
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], '#');
    ASSERT_TRUE(OmekOption("name", buffer, 1, options));
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(OmekOption("name", buffer, 0, options));
    EXPECT_FALSE(OmekOption("name", static_cast<char*>(nullptr), 8, options));
    EXPECT_TRUE(Failures(capture).empty());

    // The decoding getter fails when the text does not fit, one byte short.
    std::memset(buffer, '#', sizeof buffer);
    std::size_t offset = 0;
    EXPECT_FALSE(OmekOptionTri("name", buffer, 6, offset, options));
    EXPECT_EQ(offset, 9u);  // written as soon as the key is found
    EXPECT_STREQ(buffer, "abcde");
    EXPECT_EQ(buffer[6], '#');
    EXPECT_TRUE(OmekOptionTri("name", buffer, 7, options));
    EXPECT_STREQ(buffer, "abcdef");
    EXPECT_EQ(Failures(capture), Lines({"OmekOptionTri - QemCore::FromTrigraph() failed"}));

    // An empty value needs only the NUL.
    EXPECT_TRUE(OmekOptionTri("e", buffer, 1, offset, "x=1,e=\"\""));
    EXPECT_EQ(offset, 6u);

    EXPECT_STREQ(buffer, "");
    std::string text = "old";
    EXPECT_FALSE(OmekOptionTri("missing", text, options));
    EXPECT_EQ(text, "");
}

TEST(OmekOption, ATextCutToItsBufferKeepsWholeCharactersAndTheCutIsLogged)
{
    QemLog::Capture capture;
    const char* options = "reel=\"Gr\xC3\xB6\xC3\x9F" "e \xF0\x9F\x98\x80\",x=1";  // "Größe 😀", 12 bytes
    char buffer[16];
    const struct {
        int size;
        const char* expected;
    } cases[] = {{5, "Gr\xC3\xB6"},
                 {6, "Gr\xC3\xB6"},
                 {12, "Gr\xC3\xB6\xC3\x9F" "e "},
                 {13, "Gr\xC3\xB6\xC3\x9F" "e \xF0\x9F\x98\x80"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        ASSERT_TRUE(OmekOption("reel", buffer, c.size, options));
        EXPECT_STREQ(buffer, c.expected);
    }
    // Each cut is a warning that names the option; the text that fits is not.
    int warnings = 0;
    for (const std::string& text : capture.OmekTexts(OmekLogWarning))
        warnings += text.find("OmekOption - the value of \"reel\" (12 bytes) is cut") != std::string::npos;
    EXPECT_EQ(warnings, 3);
    EXPECT_TRUE(Failures(capture).empty());
}

// ---------------------------------------------------------------------------
// Number arrays

TEST(OmekOption, IntArrayEdgeCases)
{
    struct Case {
        const char* value;
        int capacity;
        bool ok;
        int n;                     // -1: not written
        std::vector<int> numbers;  // stored, also before a failure
        std::vector<const char*> log;
    };
    const Case cases[] = {
        {"[ 1, -2 ,3]", 3, true, 3, {1, -2, 3}, {}},
        {" \t[7]", 1, true, 1, {7}, {}},
        {"[ 1, -2 ,3]", 2, false, -1, {}, {"OmekOption - n > dimension"}},
        {"[1;2]", 3, false, -1, {}, {"OmekOption - malformed integer array parameter"}},
        {"[1,2", 3, false, -1, {}, {"OmekOption - malformed array parameter"}},
        {"1,2]", 3, false, -1, {}, {"OmekOption - malformed array parameter"}},
        {"[]", 3, false, 0, {}, {"OmekOption - sscanf() failed"}},
        {"[1,,2]", 3, false, 1, {1}, {"OmekOption - sscanf() failed"}},
        {"[1,]", 3, false, 1, {1}, {"OmekOption - sscanf() failed"}},
        {"[1, ,2]", 3, false, 1, {1}, {"OmekOption - sscanf() failed"}},
        {"[--1]", 1, false, 0, {}, {"OmekOption - sscanf() failed"}},
        {"[1 2]", 1, true, 1, {1}, {}},
        {"[1-2,3]", 2, true, 2, {1, 3}, {}},
        {"[1],x=5,y=6", 1, true, 1, {1}, {}},
        {"[9999999999,-9999999999]", 2, true, 2, {INT32_MAX, INT32_MIN}, {}},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        const std::string options = std::string("a=0,list=") + c.value;
        int array[4] = {-99, -99, -99, -99};
        int n = -1;
        EXPECT_EQ(OmekOption("list", n, array, c.capacity, options.c_str()), c.ok) << c.value;
        EXPECT_EQ(n, c.n) << c.value;
        for (std::size_t i = 0; i < c.numbers.size(); ++i)
            EXPECT_EQ(array[i], c.numbers[i]) << c.value << " #" << i;
        EXPECT_EQ(array[c.numbers.size()], -99) << c.value;  // nothing stored behind them
        EXPECT_EQ(Failures(capture), Lines(c.log)) << c.value;
    }
    // Absent key, no array, no capacity: false without a line.
    QemLog::Capture capture;
    int array[2];
    int n = -1;
    EXPECT_FALSE(OmekOption("list", n, array, 2, "a=[1]"));
    EXPECT_FALSE(OmekOption("list", n, static_cast<int*>(nullptr), 2, "list=[1]"));
    EXPECT_FALSE(OmekOption("list", n, array, 0, "list=[1]"));
    EXPECT_EQ(n, -1);
    EXPECT_TRUE(Failures(capture).empty());
}

TEST(OmekOption, UnsignedDoubleAndHexArrays)
{
    QemLog::Capture capture;
    int n = 0;
    std::uint32_t u[3];
    EXPECT_TRUE(OmekOption("u", n, u, 3, "u=[0, 4294967295,4294967296]"));
    EXPECT_EQ(n, 3);
    EXPECT_EQ(u[1], UINT32_MAX);
    EXPECT_EQ(u[2], UINT32_MAX);
    EXPECT_FALSE(OmekOption("u", n, u, 3, "u=[-1]"));

    double d[2] = {0, 0};
    EXPECT_TRUE(OmekOption("d", n, d, 2, "d=[-1.5e+2, .25]"));
    EXPECT_EQ(n, 2);
    EXPECT_EQ(d[0], -150.0);
    EXPECT_EQ(d[1], 0.25);
    EXPECT_FALSE(OmekOption("d", n, d, 2, "d=[1,2,3]"));
    EXPECT_FALSE(OmekOption("d", n, d, 2, "d=[1,inf]"));

    // With a needed-count the capacity only bounds the numbers read.
    int needed = 0;
    d[0] = d[1] = 0;
    EXPECT_TRUE(OmekOption("d", n, d, 2, needed, "d=[1,2,3]"));
    EXPECT_EQ(needed, 3);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(d[1], 2.0);

    unsigned char bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    n = -1;
    EXPECT_TRUE(OmekOptionHex("h", n, bytes, 3, "h=[0A,FF,100]"));
    EXPECT_EQ(n, 3);
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 0x00);
    EXPECT_EQ(bytes[3], 0xEE);
    EXPECT_FALSE(OmekOptionHex("h", n, bytes, 3, "h=[0a]"));
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(OmekOptionHex("h", n, bytes, 1, "h=[1,2]"));
    EXPECT_FALSE(OmekOptionHex("h", n, bytes, 1, "h=1"));
    EXPECT_FALSE(OmekOptionHex("h", n, bytes, 1, "h=[1"));
    n = 5;
    EXPECT_FALSE(OmekOptionHex(nullptr, n, bytes, 1, "h=[1]"));
    EXPECT_EQ(n, 0);

    EXPECT_EQ(Failures(capture), Lines({
                                     "OmekOption - malformed unsigned integer array parameter",
                                     "OmekOption - n > dimension",
                                     "OmekOption - malformed double array parameter",
                                     "OmekOptionHex - static_cast< int >( val_cut ) != val",
                                     "OmekOptionHex - malformed integer array parameter",
                                     "OmekOptionHex - n > allocated",
                                     "OmekOptionHex - malformed array parameter",
                                     "OmekOptionHex - malformed array parameter",
                                 }));
}

TEST(OmekOption, HexDigitStringsReadTwoDigitsPerByte)
{
    const struct {
        const char* options;
        int capacity;
        int count;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"id=00aAfF09,x=1", 8, 4, {0x00, 0xAA, 0xFF, 0x09}},
        {"id=0011223344", 3, 3, {0x00, 0x11, 0x22}},         // capacity bounds the read
        {"id=0011-2233", 8, 2, {0x00, 0x11}},                // a dash ends the value
        {"id=12345", 8, 2, {0x12, 0x34}},                    // a lone last digit is left out
        {"id=", 8, 0, {}},
        {"other=0011", 8, -1, {}},                           // absent
    };
    QemLog::Capture capture;
    for (const auto& c : cases) {
        unsigned char bytes[8] = {};
        EXPECT_EQ(OmekOptionHexDigits("id", bytes, c.capacity, c.options), c.count) << c.options;
        for (std::size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(bytes[i], c.bytes[i]) << c.options << " byte " << i;
    }
    EXPECT_TRUE(Failures(capture).empty());
}

TEST(OmekOption, VectorGettersKeepWhatTheyReadBeforeAFailure)
{
    QemLog::Capture capture;
    std::vector<double> d = {9};
    EXPECT_TRUE(OmekOption("d", d, "d=[1.5,-2,3e1]"));
    EXPECT_EQ(d, (std::vector<double>{1.5, -2, 30}));
    EXPECT_FALSE(OmekOption("d", d, "d=[x]"));  // the brackets are checked before the vector is touched
    EXPECT_EQ(d.size(), 3u);
    EXPECT_FALSE(OmekOption("d", d, "d=[4,,5]"));
    EXPECT_EQ(d, (std::vector<double>{4}));

    std::vector<std::int64_t> v;
    EXPECT_TRUE(OmekOption("v", v, "v=[+1,-9223372036854775808, 99999999999999999999]"));
    EXPECT_EQ(v, (std::vector<std::int64_t>{1, INT64_MIN, INT64_MAX}));
    EXPECT_FALSE(OmekOption("v", v, "v=[1.5]"));
    EXPECT_FALSE(OmekOption("v", v, "v=[]"));
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(Failures(capture), Lines({
                                     "OmekOption - malformed double array parameter",
                                     "OmekOption - sscanf() failed",
                                     "OmekOption - malformed integer array parameter",
                                     "OmekOption - sscanf() failed",
                                 }));
}

// ---------------------------------------------------------------------------
// Text arrays and list writers

void FreeTexts(char** texts)
{
    if (!texts)
        return;
    for (char** t = texts; *t; ++t)
        delete[] * t;
    delete[] texts;
}

std::vector<std::string> TextArray(const char* options, bool& ok)
{
    char** texts = reinterpret_cast<char**>(&ok);  // any non-null value: the getter must reset it
    ok = OmekOption("t", texts, options);
    std::vector<std::string> out;
    if (!ok) {
        EXPECT_EQ(texts, nullptr);
        return out;
    }
    for (char** t = texts; *t; ++t)
        out.push_back(*t);
    FreeTexts(texts);
    return out;
}

TEST(OmekOption, TextArraysDecodeElementsAndDifferOnEmptyBrackets)
{
    using Texts = std::vector<std::string>;
    struct Case {
        const char* value;
        bool ok;
        Texts getter;  // the text array and text vector getters
        Texts list;    // OmekGetOptionValueTri
    };
    const Case cases[] = {
        {"[]", true, {""}, {}},
        {"[a,b\\054c, d]", true, {"a", "b,c", " d"}, {"a", "b,c", " d"}},
        {" [\"\",x\\054y]", true, {"\"\"", "x,y"}, {"", "x,y"}},
        {"[\"q\"]", true, {"\"q\""}, {"\"q\""}},
        {"[,]", true, {"", ""}, {"", ""}},
        {"[a,b", false, {}, {}},
        {"a,b]", false, {}, {}},
    };
    for (const Case& c : cases) {
        const std::string options = std::string("x=1,t=") + c.value;
        bool ok = false;
        EXPECT_EQ(TextArray(options.c_str(), ok), c.getter) << c.value;
        EXPECT_EQ(ok, c.ok) << c.value;
        Texts vector = {"old"};
        EXPECT_EQ(OmekOption("t", vector, options.c_str()), c.ok) << c.value;
        if (c.ok) {
            EXPECT_EQ(vector, c.getter) << c.value;
        }
        Texts list = {"old"};
        EXPECT_EQ(OmekGetOptionValueTri("t", list, options.c_str()), c.ok) << c.value;
        EXPECT_EQ(list, c.list) << c.value;
    }
}

TEST(OmekOption, TextArrayElementsHoldAtMost2047DecodedBytes)
{
    QemLog::Capture capture;
    bool ok = false;
    const std::string fits = "t=[" + std::string(2047, 'x') + ",y]";
    const auto texts = TextArray(fits.c_str(), ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].size(), 2047u);
    const std::string tooLong = "t=[y," + std::string(2048, 'x') + "]";
    TextArray(tooLong.c_str(), ok);
    EXPECT_FALSE(ok);
    // The vector getter has no such limit.
    std::vector<std::string> vector;
    EXPECT_TRUE(OmekOption("t", vector, tooLong.c_str()));
    EXPECT_EQ(vector[1].size(), 2048u);
    EXPECT_EQ(Failures(capture), Lines({"OmekOption - QemCore::FromTrigraph() failed"}));
}

TEST(OmekOption, ListWritersRoundTripThroughTheListReader)
{
    std::string out = "old";
    EXPECT_TRUE(OmekCreateOptionValueTri(out, std::string()));
    EXPECT_EQ(out, "\"\"");
    EXPECT_TRUE(OmekCreateOptionValueTri(out, std::string("a,b=c")));
    EXPECT_EQ(out, "a\\054b\\075c");
    EXPECT_TRUE(OmekCreateOptionValueTri(out, std::vector<std::string>()));
    EXPECT_EQ(out, "[]");
    EXPECT_TRUE(OmekCreateOptionValueTri(out, std::vector<std::string>{"", "x,y"}));
    EXPECT_EQ(out, "[\"\",x\\054y]");

    const std::vector<std::vector<std::string>> lists = {
        {},
        {""},
        {"", ""},
        {"plain", "with,comma", "[brackets]", "quote\"d", "C:\\dir\\101", "line\r\nbreak", "k=v:w"},
    };
    for (const auto& list : lists) {
        std::string written;
        ASSERT_TRUE(OmekCreateOptionValueTri(written, list));
        const std::string options = "a=1,list=" + written + ",b=2";
        std::vector<std::string> read = {"old"};
        ASSERT_TRUE(OmekGetOptionValueTri("list", read, options.c_str())) << written;
        EXPECT_EQ(read, list) << written;
        int b = 0;
        EXPECT_TRUE(OmekOption("b", b, options.c_str()));
        EXPECT_EQ(b, 2);
    }

    QemLog::Capture capture;
    std::vector<std::string> read;
    EXPECT_FALSE(OmekGetOptionValueTri(read, nullptr));
    EXPECT_FALSE(OmekGetOptionValueTri(read, "x"));
    EXPECT_EQ(Failures(capture), Lines({"OmekGetOptionValueTri - !pOptionValue",
                                        "OmekGetOptionValueTri - malformed array parameter"}));
}

// ---------------------------------------------------------------------------
// Remove

TEST(OmekOption, RemoveDeletesEveryEntryOfTheKey)
{
    struct Case {
        const char* options;
        const char* key;
        bool removed;
        const char* result;
    };
    const Case cases[] = {
        {"a=1,b=2,,c=3", "b", true, "a=1,c=3"},
        {"a=1,b=2", "b", true, "a=1,"},
        {"b=2,a=1,b=3,c=4", "b", true, "a=1,c=4"},
        {"b=1", "b", true, ""},
        {"ab=1,b=2,xb=3", "b", true, "ab=1,xb=3"},
        {"a=1,c=3", "b", false, "a=1,c=3"},
        {"", "b", false, ""},
        {"a=1", "", false, "a=1"},
        {"name=\"x,y\",n=1", "name", true, "n=1"},  // a quoted value counts whole
        {"l=[1,2],n=1", "l", true, "n=1"},          // and so does an array
        {"l= [1,2", "l", true, ""},
    };
    for (const Case& c : cases) {
        std::string options = c.options;
        EXPECT_EQ(OmekOptionRemove(options, c.key), c.removed) << c.options;
        EXPECT_EQ(options, c.result) << c.options;
    }
    std::string options = "a=1";
    EXPECT_FALSE(OmekOptionRemove(options, nullptr));
    EXPECT_EQ(options, "a=1");
}

}  // namespace

TEST(OmekOption, EscapeWritesSeparatorsAsOctalAndKeepsEmptyValuesEmpty)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a,b=c", "a\\054b\\075c"},
        {"\"[x]:\"", "\\042\\133x\\135\\072\\042"},
        {"line\r\n", "line\\015\\012"},
    };
    for (const Case& c : cases) {
        std::string out = "old";
        ASSERT_TRUE(OmekOptionEscapeToString(out, c.in)) << c.in;
        EXPECT_EQ(out, c.out) << c.in;

        std::vector<char> buffer(4 * c.in.size() + 1, 'x');
        ASSERT_TRUE(OmekOptionEscape(c.in.c_str(), c.in.size(), buffer.data(), buffer.size())) << c.in;
        EXPECT_EQ(std::string(buffer.data()), c.out) << c.in;
    }
}

TEST(OmekOption, EscapeFailuresAreLoggedAndLeaveTheOutputAlone)
{
    QemLog::Capture capture;
    char small[4];
    EXPECT_FALSE(OmekOptionEscape(",,,", 3, small, sizeof small));
    EXPECT_FALSE(OmekOptionEscape(nullptr, 0, small, sizeof small));
    std::string out = "kept";
    EXPECT_FALSE(OmekOptionEscapeToString(out, nullptr, 3));
    EXPECT_EQ(out, "kept");
    EXPECT_TRUE(capture.HasPart("OmekOptionEscape - QemCore::ToTrigraph() failed"));
    EXPECT_TRUE(capture.HasPart("OmekOptionEscapeToString - invalid argument"));
}
