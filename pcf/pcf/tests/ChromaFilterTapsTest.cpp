/*
 * Tests how a filter record judges its own taps and how an encode record yields its decode
 * counterpart. A record stores half of a symmetric filter, the centre tap first, so each later tap
 * counts twice in the sum that IsValid measures. A refusal shows both as a false result and as a
 * text in the log, so a QemLog::Capture has to exist before the call it is meant to observe.
 */
#include "pcf/pcf/ChromaSamplingConversionFilterTaps.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using ProcessingCoreFramework::CEC::ChromaSamplingConversionFilterTaps;

ChromaSamplingConversionFilterTaps Taps(std::vector<double> taps, bool isEncode = true)
{
    ChromaSamplingConversionFilterTaps t(static_cast<std::uint32_t>(taps.size()), taps.data());
    t.mIsEncode = isEncode;
    return t;
}

// Two taps whose filter sums to sum: centre sum - 0.5, sides 0.25.
ChromaSamplingConversionFilterTaps Summing(double sum, bool isEncode)
{
    return Taps({sum - 0.5, 0.25}, isEncode);
}

TEST(ChromaFilterTaps, HalfTapsDeriveTheirDecodeFilter)
{
    // The taps sum to 0.5 + 2 * 0.25 = 1, the target of an encode filter.
    const ChromaSamplingConversionFilterTaps encode = Taps({0.5, 0.25});
    EXPECT_TRUE(encode.IsValid());
    EXPECT_FALSE(encode.IsBypassable());

    ChromaSamplingConversionFilterTaps decode;
    ASSERT_TRUE(encode.GetDecodeFiltertaps(decode));
    EXPECT_EQ(decode.mFilterMode, 1);
    EXPECT_EQ(decode.mNumTaps, 2);
    // The expected values equal the encode taps divided by the centre tap: 0.5 / 0.5 = 1 and 0.25
    // / 0.5 = 0.5. They sum to 1 + 2 * 0.5 = 2, the decode target.
    EXPECT_EQ(decode.mTaps[0], 1.0);
    EXPECT_EQ(decode.mTaps[1], 0.5);
    EXPECT_EQ(decode.mTaps[2], 0.0);
    EXPECT_FALSE(decode.mIsEncode);
    EXPECT_TRUE(decode.IsValid());

    // One tap of 1: its decode filter is the same single tap.
    ChromaSamplingConversionFilterTaps one;
    // The derived sum is 1 and not 2, yet the call succeeds: a lone tap is judged by its own
    // value, not by the decode target.
    ASSERT_TRUE(Taps({1.0}).GetDecodeFiltertaps(one));
    EXPECT_EQ(one.mNumTaps, 1);
    EXPECT_EQ(one.mTaps[0], 1.0);
    EXPECT_FALSE(one.mIsEncode);
}

TEST(ChromaFilterTaps, SumsWithinOnePercentOfTheTarget)
{
    // The accepted limits fit one percent of the larger of sum and target. For encode, 1.0101 is
    // off by 0.0101 and may be off by 0.010101, while 1.0102 is off by 0.0102 and may be off by
    // only 0.010102. The last two rows swap the targets, so a sum that is good for one direction
    // fails in the other.
    struct Case {
        double sum;
        bool isEncode;
        bool valid;
    } cases[] = {
        {1.0, true, true},     {0.9901, true, true},  {0.9899, true, false}, {1.0101, true, true},
        {1.0102, true, false}, {2.0, false, true},    {1.9801, false, true}, {1.9799, false, false},
        {2.0202, false, true}, {2.0203, false, false}, {1.0, false, false},  {2.0, true, false},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        EXPECT_EQ(Summing(c.sum, c.isEncode).IsValid(), c.valid) << c.sum << (c.isEncode ? " encode" : " decode");
        if (c.valid) {
            EXPECT_TRUE(capture.CoreTexts().empty()) << c.sum;
            continue;
        }
        // The condition first, then the sum.
        const std::vector<std::string> texts = capture.CoreTexts();
        // This has to stop the test on failure, because the lines below index both texts.
        ASSERT_EQ(texts.size(), 2u) << c.sum;
        EXPECT_EQ(texts[0], "!PCFUtilsMath::IsEqualRelativeOrAbsolute(sum, mIsEncode ? 1.0 : 2.0, 0.01, 0.01)");
        char expected[32];
        std::snprintf(expected, sizeof expected, "sum: %f", c.sum);
        EXPECT_EQ(texts[1], expected);
    }
    QemLog::Capture capture;
    EXPECT_FALSE(Summing(1.9799, false).IsValid());
    EXPECT_TRUE(capture.Has("sum: 1.979900"));
}

TEST(ChromaFilterTaps, ValidityAndBypassOfOddRecords)
{
    // The taps sum to 1, so the refusal below comes from the count alone.
    const double sixteen[16] = {1.0};
    struct Case {
        const char* name;
        ChromaSamplingConversionFilterTaps taps;
        bool valid;
        const char* validText;  // logged when not valid
        // Independent of valid: 1.0005 is close enough to 1 to be bypassed but fails the exact
        // comparison in IsValid.
        bool bypassable;
    } cases[] = {
        {"one tap 1.0", Taps({1.0}), true, nullptr, true},
        {"one tap 1.0005", Taps({1.0005}), false, "mNumTaps == 1u && mTaps[0] != 1.0", true},
        {"one tap 1.002", Taps({1.002}), false, "mNumTaps == 1u && mTaps[0] != 1.0", false},
        {"no taps", Taps({}), false, "mNumTaps <= 0u", false},
        {"16 taps", ChromaSamplingConversionFilterTaps(16, sixteen), false, "mNumTaps <= 0u", false},
        {"two taps summing to 1", Taps({0.5, 0.25}), true, nullptr, false},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        EXPECT_EQ(c.taps.IsValid(), c.valid) << c.name;
        if (c.validText) {
            EXPECT_TRUE(capture.Has(c.validText)) << c.name;
        }
        EXPECT_EQ(c.taps.IsBypassable(), c.bypassable) << c.name;
    }
    // The constructor stores 0 for this count, which is why IsValid reports the text for a record
    // without taps.
    EXPECT_EQ(ChromaSamplingConversionFilterTaps(16, sixteen).mNumTaps, 0);

    // The default record: mode 0.
    QemLog::Capture capture;
    const ChromaSamplingConversionFilterTaps unset;
    // Asked before IsValid, while the capture is still empty, so the first text can only come from
    // here.
    EXPECT_FALSE(unset.IsBypassable());
    EXPECT_TRUE(capture.Has("switch(mFilterMode)"));
    EXPECT_FALSE(unset.IsValid());
    EXPECT_TRUE(capture.Has("Not supported filter mode: switch(mFilterMode)"));
}

TEST(ChromaFilterTaps, DecodeTapsRefusedLeaveTheTargetAlone)
{
    ChromaSamplingConversionFilterTaps decodeRecord;
    ASSERT_TRUE(Taps({0.5, 0.25}).GetDecodeFiltertaps(decodeRecord));
    // Three taps, a side tap of 0.3 and the encode flag differ from what a derivation from two
    // taps would write, so a changed target shows.
    const ChromaSamplingConversionFilterTaps sentinel = Taps({0.5, 0.3, -0.05});

    struct Case {
        const char* name;
        ChromaSamplingConversionFilterTaps source;
        const char* text;
    } cases[] = {
        {"a decode record", decodeRecord, "!mIsEncode"},
        {"mode 0", ChromaSamplingConversionFilterTaps(), "!IsValid()"},
        {"a wrong sum", Taps({0.5, 0.3}), "!IsValid()"},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        ChromaSamplingConversionFilterTaps target = sentinel;
        EXPECT_FALSE(c.source.GetDecodeFiltertaps(target)) << c.name;
        EXPECT_TRUE(capture.Has(c.text)) << c.name;
        EXPECT_EQ(target.mNumTaps, 3) << c.name;
        EXPECT_EQ(target.mTaps[1], 0.3) << c.name;
        EXPECT_TRUE(target.mIsEncode) << c.name;
    }

    QemLog::Capture capture;
    ChromaSamplingConversionFilterTaps self = Taps({0.5, 0.25});
    // The refusal comes before anything is written; a derivation in place would have turned the
    // centre tap 0.5 into 1.0.
    EXPECT_FALSE(self.GetDecodeFiltertaps(self));
    EXPECT_TRUE(capture.Has("this == &rDecode"));
    EXPECT_TRUE(self.mIsEncode);
    EXPECT_EQ(self.mTaps[0], 0.5);

    // A centre tap of 0 has no decode filter: the derived record stays, refused.
    capture.Clear();
    ChromaSamplingConversionFilterTaps target;
    // The source itself is valid, 0 + 2 * 0.5 = 1, so the failure is found only after the target
    // has been written. Callers must not use the target when the result is false.
    EXPECT_FALSE(Taps({0.0, 0.5}).GetDecodeFiltertaps(target));
    EXPECT_TRUE(capture.Has("!rDecode.IsValid()"));
    EXPECT_FALSE(target.mIsEncode);
}

}  // namespace
