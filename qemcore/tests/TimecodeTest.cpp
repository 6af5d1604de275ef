#include "qemcore/Timecode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace QemCore;

std::string Str(const QString& text)
{
    return text.toStdString();
}

TEST(Timecode, ExactRatesAndFramesPerDay)
{
    struct Case {
        std::int32_t rate;
        bool drop;
        double exact;
        std::int64_t perDay;
    };
    const Case cases[] = {
        {25000, false, 25.0, 2160000},   {30000, false, 30.0, 2592000},  {29970, true, 29.97, 2589408},
        {29970, false, 30.0, 2592000},   {59940, true, 59.94, 5178816},  {59940, false, 60.0, 5184000},
        {23976, true, 24.0, 2073600},    {14985, true, 15.0, 1296000},   {19980, false, 20.0, 1728000},
        {47952, true, 48.0, 4147200},    {71928, true, 72.0, 6220800},   {25500, false, 26.0, 2246400},
        {1000000, false, 1000.0, 86400000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_DOUBLE_EQ(ExactFrameRate(c.rate, c.drop), c.exact);
        EXPECT_EQ(FramesPerDay(c.rate, c.drop), c.perDay);
    }
}

TEST(Timecode, DropFrameRatesAndFieldDivisors)
{
    EXPECT_TRUE(IsDropFrameRate(29970));
    EXPECT_TRUE(IsDropFrameRate(30000));
    EXPECT_TRUE(IsDropFrameRate(59940));
    EXPECT_FALSE(IsDropFrameRate(25000));
    EXPECT_FALSE(IsDropFrameRate(23976));
    EXPECT_FALSE(IsDropFrameRate(50000));

    const std::pair<int, int> divisors[] = {{1, 1},  {25, 1}, {30, 1}, {31, 2}, {50, 2},  {60, 2},
                                            {61, 3}, {72, 3}, {90, 3}, {91, 4}, {120, 4}, {121, 5}};
    for (const auto& [rate, divisor] : divisors)
        EXPECT_EQ(FieldDivisor(rate), divisor) << rate;
}

TEST(Timecode, FormatTimecode)
{
    struct Case {
        int h, m, s, f;
        char separator;
        bool shortForm;
        const char* text;  // null: the format fails
    };
    const Case cases[] = {
        {1, 2, 3, 4, ':', false, "01:02:03:04"},
        {1, 2, 3, 4, ':', true, "01:02:03:04"},
        {0, 0, 12, 5, ':', true, "12:05"},
        {0, 5, 12, 5, ':', true, "05:12:05"},
        {0, 0, 12, 5, ':', false, "00:00:12:05"},
        {0, 1, 0, 2, '.', false, "00:01:00.02"},
        {0, 0, 1, 500, ',', false, "00:00:01,500"},
        {0, 0, 0, 7, ',', true, "00,007"},
        {23, 59, 59, 999, ':', false, "23:59:59:999"},
        {24, 0, 0, 0, ':', false, nullptr},
        {0, 60, 0, 0, ':', false, nullptr},
        {0, 0, 60, 0, ':', false, nullptr},
        {0, 0, 0, 1000, ':', false, nullptr},
        {0, 0, 0, -1, ':', false, nullptr},
        {-1, 0, 0, 0, ':', false, nullptr},
    };
    for (const Case& c : cases) {
        QString text = QStringLiteral("unchanged");
        const bool ok = FormatTimecode(c.h, c.m, c.s, c.f, c.separator, text, c.shortForm);
        EXPECT_EQ(ok, c.text != nullptr) << c.h << ":" << c.m << ":" << c.s << ":" << c.f;
        if (c.text) {
            EXPECT_EQ(Str(text), c.text);
        }
    }
}

TEST(Timecode, BcdWordToText)
{
    struct Case {
        std::uint32_t bcd;
        bool ok;
        const char* text;
        bool drop;
    };
    const Case cases[] = {
        {0xFFFFFFFFu, false, "--:--:--:--", false},
        {0x01020304u, true, "01:02:03:04", false},
        {0x23595929u, true, "23:59:59:29", false},
        {0x00010042u, true, "00:01:00.02", true},
        {0x80000100u, true, "00:00:01:00*", false},
        {0x00008100u, true, "00:00:01:00*", false},
        {0x40000000u, true, "00:00:00:00", false},  // reserved bit 30 is not part of the hours
        {0x000000C5u, true, "00:00:00.05", true},   // bit 7 is not part of the frames
    };
    for (const Case& c : cases) {
        QString text;
        bool drop = !c.drop;
        EXPECT_EQ(BcdTimecodeToString(c.bcd, text, drop), c.ok) << std::hex << c.bcd;
        EXPECT_EQ(Str(text), c.text);
        EXPECT_EQ(drop, c.drop);
    }
}

TEST(Timecode, TextToBcdWord)
{
    struct Case {
        const char* text;
        bool ok;
        std::uint32_t bcd;
    };
    const Case cases[] = {
        {"01:02:03:04", true, 0x01020304u},
        {"1:2:3:4*", true, 0x01020304u},   // the field marker is not read
        {"00:01:00.02", true, 0x00010002u},  // no drop-frame bit from the text
        {"3:04", true, 0x00000304u},          // fields missing at the left are 0
        {"12::34", true, 0x00120034u},        // an empty field is 0
        {"A5:00:00:00", true, 0xA5000000u},   // hex tens are stored as written
        {"+7", true, 0x00000007u},
        {"1020304", true, 0x01020304u},       // digits hhmmssff from the right
        {"-1020304", true, 0x01020304u},
        {"5", true, 0x00000005u},
        {"", false, 0},
        {"abc", false, 0},
    };
    for (const Case& c : cases) {
        std::uint32_t bcd = 0xDEADBEEFu;
        EXPECT_EQ(ParseBcdTimecode(QString::fromLatin1(c.text), bcd), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(bcd, c.bcd) << c.text;
        }
    }
}

TEST(Timecode, SplitTimecodeText)
{
    struct Case {
        const char* text;
        bool ok;
        int h, m, s, f;
    };
    const Case cases[] = {
        {"01:02:03:04", true, 1, 2, 3, 4},
        {"1;2.3,4", true, 1, 2, 3, 4},
        {"00:00:01:00*", true, 0, 0, 1, 0},
        {"3:04", true, 0, 0, 3, 4},
        {"99:99:99:99", true, 23, 59, 59, 99},  // clamped to each field's maximum
        {"12345", true, 0, 0, 0, 999},           // more than three digits, not all 0
        {"0001:00", true, 0, 0, 1, 0},           // leading zeros beyond three digits
        {"00:00:01,500", true, 0, 0, 1, 500},
        {"1:2:3:4:5", false, 0, 0, 0, 0},        // a fifth field
        {"abc", false, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int h = -1, m = -1, s = -1, f = -1;
        EXPECT_EQ(SplitTimecodeText(QString::fromLatin1(c.text), h, m, s, f), c.ok) << c.text;
        EXPECT_EQ(h, c.h) << c.text;
        EXPECT_EQ(m, c.m) << c.text;
        EXPECT_EQ(s, c.s) << c.text;
        EXPECT_EQ(f, c.f) << c.text;
    }
}

struct TextCase {
    const char* text;
    std::int32_t rate;
    bool drop;
    bool fieldMode;
    bool typedDigits;
    std::int64_t frames;
};

TEST(Timecode, TextToFrames)
{
    const TextCase cases[] = {
        {"00:00:01:00", 25000, false, false, false, 25},
        {"01:00:00:00", 25000, false, false, false, 90000},
        {"00:01:00.02", 29970, true, false, false, 1800},
        {"00:01:00.00", 29970, true, false, false, 1800},  // dropped labels read as label 02
        {"00:01:00.01", 29970, true, false, false, 1800},
        {"00:10:00.00", 29970, true, false, false, 17982},
        {"01:00:00.00", 29970, true, false, false, 107892},
        {"00:01:00.02*", 59940, true, true, false, 3601},
        {"00:00:01:00*", 50000, false, true, false, 51},
        {"00:00:01:00", 50000, false, false, false, 50},
        {"00:00:00:30", 50000, false, false, false, 30},   // no folding outside field mode
        {"00:00:01:01*", 25000, false, true, false, 26},   // the marker counts nothing up to 30 fps
        {"00:00:01:01*", 25000, false, false, false, 27},
        {"00:00:01:01*", 100000, false, true, false, 105},
        {"00:00:01,500", 1000000, false, true, false, 1500},
        {"1234", 25000, false, false, false, 1234},  // a plain frame count
        {"1234", 25000, false, false, true, 334},    // typed digits: 12 s 34 frames
        {"1:2", 25000, false, false, true, 27},
        {"1000000", 25000, false, false, false, 1000000},
        {"12a", 25000, false, false, false, -1},
        {"", 25000, false, false, false, -1},
        {"-5", 25000, false, false, false, -1},
        {"1:2:3:4:5", 25000, false, false, false, -1},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(TimecodeStringToFrames(QString::fromLatin1(c.text), c.rate, c.drop, 0, 0, 0, 0, c.fieldMode,
                                         c.typedDigits),
                  c.frames)
            << c.text << " at " << c.rate;
}

TEST(Timecode, TextToFramesRefusesBadRates)
{
    EXPECT_EQ(TimecodeStringToFrames(QStringLiteral("00:00:01:00"), 0, false), -1);
    EXPECT_EQ(TimecodeStringToFrames(QStringLiteral("00:00:01:00"), -25000, false), -1);
    EXPECT_EQ(TimecodeStringToFrames(QStringLiteral("00:00:01:00"), 1000001, false), -1);
    EXPECT_EQ(TimecodeStringToFrames(QStringLiteral("25"), 0, false), -1);
}

TEST(Timecode, TextToFramesSubtractsTheStartOnlyWhenReached)
{
    // Start 01:00:00:00 at 25 fps is frame 90000.
    EXPECT_EQ(TimecodeStringToFrames(QStringLiteral("01:00:01:00"), 25000, false, 1, 0, 0, 0), 25);
    EXPECT_EQ(TimecodeStringToFrames(QStringLiteral("01:00:00:00"), 25000, false, 1, 0, 0, 0), 0);
    EXPECT_EQ(TimecodeStringToFrames(QStringLiteral("00:30:00:00"), 25000, false, 1, 0, 0, 0), 45000);
    // A plain frame count is taken as it is.
    EXPECT_EQ(TimecodeStringToFrames(QStringLiteral("100000"), 25000, false, 1, 0, 0, 0), 100000);
    // Drop-frame start 00:01:00.02 is frame 1800.
    EXPECT_EQ(TimecodeStringToFrames(QStringLiteral("00:01:01.02"), 29970, true, 0, 1, 0, 2), 30);
    // A start that is no timecode fails the conversion.
    EXPECT_EQ(TimecodeStringToFrames(QStringLiteral("01:00:01:00"), 25000, false, 24, 0, 0, 0), -1);
    EXPECT_EQ(TimecodeStringToFrames(QStringLiteral("01:00:01:00"), 25000, false, 0, 0, 0, -1), -1);
}

TEST(Timecode, FramesPerDayIsTheLastAcceptedCount)
{
    struct Case {
        std::int32_t rate;
        bool drop;
        bool fieldMode;
    };
    for (const Case& c : {Case{25000, false, false}, Case{29970, true, true}, Case{50000, false, true},
                          Case{59940, true, true}}) {
        const std::int64_t day = FramesPerDay(c.rate, c.drop);
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(TimecodeStringToFrames(QString::number(day), c.rate, c.drop, 0, 0, 0, 0, c.fieldMode), day);
        EXPECT_EQ(TimecodeStringToFrames(QString::number(day + 1), c.rate, c.drop, 0, 0, 0, 0, c.fieldMode), -1);
        // Formatting wraps at the day: the day itself is frame 0 again.
        EXPECT_EQ(FramesToTimecodeString(day, c.rate, c.drop, false, 0, 0, 0, 0, c.fieldMode),
                  FramesToTimecodeString(0, c.rate, c.drop, false, 0, 0, 0, 0, c.fieldMode));
    }
    // As a label: one frame past 23:59:59:24 at 25 fps is still accepted.
    EXPECT_EQ(TimecodeStringToFrames(QStringLiteral("23:59:59:25"), 25000, false), 2160000);
    EXPECT_EQ(TimecodeStringToFrames(QStringLiteral("23:59:59:26"), 25000, false), -1);
}

TEST(Timecode, FramesToText)
{
    struct Case {
        std::int64_t frames;
        std::int32_t rate;
        bool drop;
        bool shortForm;
        bool fieldMode;
        const char* text;
    };
    const Case cases[] = {
        {25, 25000, false, false, false, "00:00:01:00"},
        {90000, 25000, false, false, false, "01:00:00:00"},
        {-1, 25000, false, false, false, "23:59:59:24"},  // wrapped into the day
        {130, 25000, false, true, false, "05:05"},
        {1800, 29970, true, false, false, "00:01:00.02"},
        {1799, 29970, true, false, false, "00:00:59.29"},
        {17982, 29970, true, false, false, "00:10:00.00"},
        {107892, 29970, true, false, false, "01:00:00.00"},
        {3600, 59940, true, false, true, "00:01:00.02"},
        {3601, 59940, true, false, true, "00:01:00.02*"},
        {3601, 59940, true, false, false, "00:01:00.02"},  // the marker only in field mode
        {51, 50000, false, false, true, "00:00:01:00*"},
        {51, 50000, false, false, false, "00:00:01:01"},
        {75, 75000, false, false, true, "00:00:01:00"},
        {76, 75000, false, false, true, "00:00:01:00*"},
        {101, 100000, false, false, true, "00:00:01:00*"},
        {1500, 1000000, false, false, true, "00:00:01,500"},
        {30, 30000, false, false, false, "00:00:01:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str(FramesToTimecodeString(c.frames, c.rate, c.drop, c.shortForm, 0, 0, 0, 0, c.fieldMode)),
                  c.text)
            << c.frames << " at " << c.rate;

    // With a start timecode.
    EXPECT_EQ(Str(FramesToTimecodeString(25, 25000, false, false, 1, 0, 0, 0)), "01:00:01:00");
    EXPECT_EQ(Str(FramesToTimecodeString(-25, 25000, false, false, 1, 0, 0, 0)), "00:59:59:00");
    EXPECT_EQ(Str(FramesToTimecodeString(2160000 - 1, 25000, false, false, 1, 0, 0, 0)), "00:59:59:24");
    // Invalid rates and starts give no text.
    EXPECT_TRUE(FramesToTimecodeString(25, 0, false).isEmpty());
    EXPECT_TRUE(FramesToTimecodeString(25, 1000001, false).isEmpty());
    EXPECT_TRUE(FramesToTimecodeString(25, 25000, false, false, 0, 61, 0, 0).isEmpty());
}

struct DayCase {
    std::int32_t rate;
    double fps;
    bool drop;
    bool fieldMode;
};

class TimecodeWholeDay : public testing::TestWithParam<DayCase> {};

// Every frame of a whole day goes to text and back, and to a BCD word and
// back; consecutive frames never share a text.
TEST_P(TimecodeWholeDay, RoundTrips)
{
    const DayCase c = GetParam();
    const std::int64_t day = FramesPerDay(c.rate, c.drop);
    QString previous;
    for (std::int64_t frame = 0; frame < day; ++frame) {
        const QString text = FramesToTimecodeString(frame, c.rate, c.drop, false, 0, 0, 0, 0, c.fieldMode);
        const std::int64_t back = TimecodeStringToFrames(text, c.rate, c.drop, 0, 0, 0, 0, c.fieldMode);
        if (back != frame || text == previous) {
            ADD_FAILURE() << "frame " << frame << " text " << Str(text) << " back " << back;
            break;
        }
        previous = text;

        const std::uint32_t bcd = FramesToBcdTimecode(static_cast<std::int32_t>(frame), c.fps, c.drop);
        std::int64_t bcdBack = -1;
        bool drop = !c.drop;
        if (!BcdTimecodeToFrames(bcdBack, drop, bcd, c.fps) || bcdBack != frame || drop != c.drop) {
            ADD_FAILURE() << "frame " << frame << " bcd " << std::hex << bcd << std::dec << " back " << bcdBack;
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, TimecodeWholeDay,
                         testing::Values(DayCase{25000, 25.0, false, false}, DayCase{29970, 29.97, true, false},
                                         DayCase{50000, 50.0, false, true}, DayCase{59940, 59.94, true, true}),
                         [](const testing::TestParamInfo<DayCase>& info) {
                             return std::to_string(info.param.rate) + (info.param.drop ? "DropFrame" : "") +
                                    (info.param.fieldMode ? "Fields" : "");
                         });

TEST(Timecode, FramesToBcdWord)
{
    struct Case {
        std::int32_t frames;
        double fps;
        bool drop;
        std::uint32_t bcd;
    };
    const Case cases[] = {
        {25, 25.0, false, 0x00000100u},
        {90000, 25.0, false, 0x01000000u},
        {2160000, 25.0, false, 0x00000000u},  // wraps at the day
        {51, 50.0, false, 0x80000100u},       // second field of 00:00:01:00
        {1800, 29.97, true, 0x00010042u},     // 00:01:00;02
        {17982, 29.97, true, 0x00100040u},
        {1800, 29.97, false, 0x00010000u},
        {1800, 30.0, true, 0x00010000u},      // 30.0 itself never counts drop frame
        {3601, 59.94, true, 0x00018042u},
        {48, 48.0, false, 0x00000100u},
        {72, 72.0, false, 0x00000100u},
        {100, 100.0, false, 0x00000100u},
        {240, 119.88, true, 0x00000240u},
        {15, 15.0, false, 0x00000015u},       // below 24 fps the base is 24
        {24, 15.0, false, 0x00000100u},
        {24, 0.5, false, 0x00000100u},
        {-1, 25.0, false, InvalidBcdTimecode},
        {25, 0.4, false, InvalidBcdTimecode},
        {25, 45.0, false, InvalidBcdTimecode},
        {25, 1e300, false, InvalidBcdTimecode},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FramesToBcdTimecode(c.frames, c.fps, c.drop), c.bcd)
            << std::hex << c.frames << " at " << c.fps << " expected " << c.bcd;
}

TEST(Timecode, BcdWordToFrames)
{
    struct Case {
        std::uint32_t bcd;
        double fps;
        bool ok;
        std::int64_t frames;
        bool drop;
    };
    const Case cases[] = {
        {0x00000100u, 25.0, true, 25, false},
        {0x80000100u, 50.0, true, 51, false},
        {0x80000100u, 25.0, true, 25, false},  // the field bit only counts at 50
        {0x00018042u, 59.94, true, 3601, true},
        {0x00010042u, 29.97, true, 1800, true},
        {0x00010042u, 30.0, true, 1802, false},  // drop bit ignored away from 29.97
        {0x00000100u, 15.0, true, 24, false},  // below 24 fps the base is 24, as when writing
        {0x00000023u, 20.0, true, 23, false},
        {0x00000100u, 48.0, true, 48, false},
        {0x00000100u, 120.0, true, 120, false},
        {0x00000100u, 0.6, true, 24, false},
        {InvalidBcdTimecode, 25.0, false, 0, false},
        {0x00000100u, 0.0, false, 0, false},
        {0x00000100u, -25.0, false, 0, false},
        {0x00000100u, 0.4, false, 0, false},
    };
    for (const Case& c : cases) {
        std::int64_t frames = 0;
        bool drop = false;
        EXPECT_EQ(BcdTimecodeToFrames(frames, drop, c.bcd, c.fps), c.ok) << std::hex << c.bcd << " at " << c.fps;
        if (c.ok) {
            EXPECT_EQ(frames, c.frames) << std::hex << c.bcd << " at " << c.fps;
            EXPECT_EQ(drop, c.drop) << std::hex << c.bcd << " at " << c.fps;
        }
    }
}

// Below 24 fps both directions work in base 24, so a 15 fps count survives
// the trip through a BCD word.
TEST(Timecode, FifteenFpsBcdRoundTrip)
{
    for (std::int32_t frame = 0; frame < 15 * 86400; frame += 7) {
        std::int64_t back = -1;
        bool drop = true;
        ASSERT_TRUE(BcdTimecodeToFrames(back, drop, FramesToBcdTimecode(frame, 15.0, false), 15.0));
        ASSERT_EQ(back, frame);
        ASSERT_FALSE(drop);
    }
}

TEST(Timecode, SamplesToFrames)
{
    struct Case {
        std::uint64_t samples;
        std::uint32_t sampleRate;
        std::int32_t rate;
        std::uint64_t frames;
    };
    const Case cases[] = {
        {48000, 48000, 25000, 25},      // one second at 25 fps
        {48000, 48000, 29970, 30},      // 29.97 rounds half up to 30
        {47999, 48000, 25000, 24},      // the division truncates
        {96000, 48000, 23976, 48},      // 23.976 rounds to 24
        {48000, 48000, 24500, 25},      // exactly half rounds up
        {48000, 48000, 24499, 24},
        {48000, 0, 25000, 0},           // no sample rate
        {48000, 48000, 0, 0},           // no frame rate
        {48000, 48000, -25000, 0},      // a negative rate counts as 0
        {48000, 48000, 499, 0},         // rounds to 0 fps
        // The product of samples and rate does not wrap at 64 bits.
        {UINT64_MAX / 10, 1000, 60000, (UINT64_MAX / 10) / 1000 * 60 + ((UINT64_MAX / 10) % 1000) * 60 / 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.samples << " " << c.sampleRate << " " << c.rate);
        EXPECT_EQ(SamplesToFrames(c.samples, c.sampleRate, c.rate), c.frames);
    }
}

TEST(Timecode, ValueTypeClampsAndCopies)
{
    const Timecode defaults;
    EXPECT_EQ(defaults.Rate(), 25000);
    EXPECT_EQ(defaults.Tag(), 0);
    EXPECT_EQ(defaults.FrameCount(), 0);
    EXPECT_EQ(defaults.Hours() + defaults.Minutes() + defaults.Seconds() + defaults.Frames(), 0);
    EXPECT_TRUE(defaults.FirstFlag());
    EXPECT_TRUE(defaults.SecondFlag());

    const Timecode low(999, -7, -5, -1, -1, -1, -1, false, true);
    EXPECT_EQ(low.Rate(), 1000);
    EXPECT_EQ(low.Tag(), -7);
    EXPECT_EQ(low.FrameCount(), 0);
    EXPECT_EQ(low.Hours(), 0);
    EXPECT_EQ(low.Frames(), 0);
    EXPECT_FALSE(low.FirstFlag());

    Timecode high(2000000, 3, 1234567, 30, 70, 61, 1200, true, false);
    EXPECT_EQ(high.Rate(), 1000000);
    EXPECT_EQ(high.FrameCount(), 1234567);
    EXPECT_EQ(high.Hours(), 23);
    EXPECT_EQ(high.Minutes(), 59);
    EXPECT_EQ(high.Seconds(), 59);
    EXPECT_EQ(high.Frames(), 999);
    EXPECT_FALSE(high.SecondFlag());

    Timecode copy(high);
    Timecode assigned;
    assigned = high;
    const Timecode& same = assigned;
    assigned = same;  // self-assignment keeps the value
    for (const Timecode* t : {&copy, &assigned}) {
        EXPECT_EQ(t->Rate(), 1000000);
        EXPECT_EQ(t->Tag(), 3);
        EXPECT_EQ(t->FrameCount(), 1234567);
        EXPECT_EQ(t->Frames(), 999);
        EXPECT_TRUE(t->FirstFlag());
        EXPECT_FALSE(t->SecondFlag());
    }
    high = low;  // copies are independent
    EXPECT_EQ(copy.Rate(), 1000000);
}

TEST(Timecode, BasicTimeCodeResets)
{
    BasicTimeCode tc;
    EXPECT_EQ(tc.mTimecode, -1);
    EXPECT_EQ(tc.mUserBits, -1);
    EXPECT_FALSE(tc.mTimecodeValid);
    EXPECT_FALSE(tc.mUserBitsValid);
    tc.mTimecode = 0x01020304;
    tc.mUserBits = 5;
    tc.mTimecodeValid = tc.mUserBitsValid = true;
    tc.Reset();
    EXPECT_EQ(tc.mTimecode, -1);
    EXPECT_EQ(tc.mUserBits, -1);
    EXPECT_FALSE(tc.mTimecodeValid);
    EXPECT_FALSE(tc.mUserBitsValid);
}

}  // namespace
