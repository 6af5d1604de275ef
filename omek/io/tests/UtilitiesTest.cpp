// The small shared records and utilities: pixel records, the error list,
// owned texts, restore guards, the spline, cache keys, the PNG signature
// and timecode texts.

#include "omek/io/OmekErrorList.h"
#include "omek/io/OmekImage.h"
#include "omek/io/OmekLogMsgFiFo.h"
#include "omek/io/OmekPixel.h"
#include "omek/io/OmekRoCache.h"
#include "omek/io/OmekSpline.h"
#include "omek/io/OmekUtilities.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/mediaio/StubClip.h"

#include <gtest/gtest.h>

namespace {

using RefusingClip = StubClip<>;

}  // namespace

TEST(PixelRecordTest, OwnTableOfDepthsSamplingAndYuvFlag)
{
    struct Case {
        int type;
        int sampling;
        int bits;
        int alphaBits;
        bool yuv;
    } cases[] = {
        {0, 444, 0, 0, false},    {3, 422, 8, 0, true},     {11, 4444, 8, 8, false}, {40, 4224, 10, 10, true},
        {42, 444, 10, 0, true},   {48, 420, 8, 0, true},    {60, 411, 8, 0, true},   {96, 444, 0, 0, false},
        {131, 444, 14, 0, false}, {139, 400, 12, 0, false}, {205, 444, 16, 0, false}, {120, 444, 16, 16, false},
        {19, 400, 16, 0, false},  {95, 4444, 16, 16, false},
    };
    for (const Case& c : cases) {
        const OmekImageProps props(c.type);
        EXPECT_EQ(props.mType, c.type);
        EXPECT_EQ(props.mSampling, c.sampling) << c.type;
        EXPECT_EQ(props.mBits, c.bits) << c.type;
        EXPECT_EQ(props.mAlphaBits, c.alphaBits) << c.type;
        EXPECT_EQ(props.mIsYuv, c.yuv) << c.type;
        EXPECT_EQ(props.mWidth, -1);
        EXPECT_EQ(props.mFieldMode, 0);
    }
    // Every type from 0 to 95 has a row.
    for (int type = 0; type <= 95; ++type)
        EXPECT_TRUE(OmekPixel(type).mBits > 0 || type == 0 || type == 18 || type == 46 || type == 49 ||
                    type == 50 || type == 52)
            << type;
    const OmekImage image;
    EXPECT_EQ(image.mpBuffer, nullptr);
    EXPECT_EQ(image.mProps[1].mType, 0);
}

TEST(ErrorListTest, RecordsStaticTextsOfRefusingClips)
{
    OmekErrorList list;
    EXPECT_FALSE(list.AddError(nullptr, 1));
    {
        RefusingClip clip(nullptr);
        clip.mErrorBits.Record(3);
        EXPECT_TRUE(list.AddError(&clip, 1));
        RefusingClip dpx("DPX");
        dpx.mpErrorMessage = "bad magic";
        EXPECT_TRUE(list.AddError(&dpx, 0));
    }
    ASSERT_EQ(list.mEntries.size(), 2u);
    EXPECT_STREQ(list.mEntries.front().message, "");
    EXPECT_STREQ(list.mEntries.front().typeKey, "");
    EXPECT_EQ(list.mEntries.front().errorBits.bits, 0x20u);
    EXPECT_TRUE(list.mEntries.front().errorBits.decided);
    EXPECT_STREQ(list.mEntries.back().message, "bad magic");
    EXPECT_EQ(list.mEntries.back().stage, 0);

    // A pending clear empties the list before the next entry.
    list.mClearPending = true;
    RefusingClip tga("TGA");
    EXPECT_TRUE(list.AddError(&tga, 1));
    EXPECT_EQ(list.mEntries.size(), 1u);
    EXPECT_FALSE(list.mClearPending);
}

TEST(UtilitiesTest, TimecodeTexts)
{
    struct Case {
        const char* text;
        std::uint32_t bcd;
    } cases[] = {
        {"10:00:00:00", 0x10000000}, {"01:02", 0x00000102}, {"1234", 0x00001234},     {"-1234", 0x00001234},
        {"01:02:03;04", 0x01020304}, {"1:2:3.4", 0x01020304}, {"123:45", 0x00002345}, {"12:x:05", 0x12000005},
        {"987654321", 0x87654321},   {"00:00:10:00,extra", 0x00001000}, {"", 0},    {nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimecodeTextToBcd(c.text), c.bcd) << (c.text ? c.text : "null");
}

TEST(UtilitiesTest, SplineThroughThreePoints)
{
    QemLog::Capture log;
    const double x[] = {0, 1, 2};
    const double y[] = {0, 1, 0};
    double y2[3] = {9, 9, 9};
    ASSERT_TRUE(OmekSpline::SplineInit(x, y, y2, 3, false, 0, false, 0));
    EXPECT_DOUBLE_EQ(y2[0], 0);
    EXPECT_DOUBLE_EQ(y2[1], -3);
    EXPECT_DOUBLE_EQ(y2[2], 0);
    double v = 0;
    ASSERT_TRUE(OmekSpline::Spline(x, y, y2, nullptr, 3, 0.5, &v));
    EXPECT_DOUBLE_EQ(v, 0.6875);
    ASSERT_TRUE(OmekSpline::Spline(x, y, nullptr, nullptr, 3, 0.5, &v));
    EXPECT_DOUBLE_EQ(v, 0.5);
    ASSERT_TRUE(OmekSpline::Spline(x, y, nullptr, nullptr, 1, 7, &v));
    EXPECT_EQ(v, 0);

    const double flat[] = {0, 0, 1};
    EXPECT_FALSE(OmekSpline::SplineInit(flat, y, y2, 3, false, 0, false, 0));
    EXPECT_TRUE(log.Has("vrel/omek/omek_spline: OmekSpline::SplineInit - unsupported parameter(s)"));
    double line[2] = {5, 5};
    EXPECT_TRUE(OmekSpline::SplineInit(x, y, line, 2, false, 0, false, 0));
    EXPECT_EQ(line[1], 0);
    EXPECT_FALSE(OmekSpline::SplineInit(nullptr, y, y2, 3, false, 0, false, 0));
    EXPECT_FALSE(OmekSpline::Spline(flat, y, nullptr, nullptr, 2, 0, &v));
    EXPECT_TRUE(log.Has("vrel/omek/omek_spline: OmekSpline::Spline - unsupported parameter(s)"));

    // Clamped ends: slope 1 at both ends of a straight line keeps it straight.
    const double ly[] = {0, 1, 2};
    ASSERT_TRUE(OmekSpline::SplineInit(x, ly, y2, 3, true, 1, true, 1));
    ASSERT_TRUE(OmekSpline::Spline(x, ly, y2, nullptr, 3, 1.5, &v));
    EXPECT_DOUBLE_EQ(v, 1.5);
}

TEST(UtilitiesTest, SmallHelpers)
{
    EXPECT_EQ(OmekRoCache::NewKey(42, "abc"), "42 abc");
    EXPECT_EQ(OmekRoCache::NewKey(-7, nullptr), "-7");

    const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0};
    EXPECT_TRUE(IsPngSignature(png, 8));
    EXPECT_FALSE(IsPngSignature(png, 7));
    EXPECT_FALSE(IsPngSignature(nullptr, 8));
    EXPECT_FALSE(IsPngSignature("\x89PNG\r\n\x1a\x00", 8));

    char* slot = nullptr;
    EXPECT_TRUE(Omek::StringDupe(slot, "text"));
    EXPECT_STREQ(slot, "text");
    EXPECT_TRUE(Omek::StringDupe(slot, nullptr));
    EXPECT_EQ(slot, nullptr);

    int value = 1;
    bool flag = true;
    {
        OmekSavedInt savedValue(&value);
        OmekSavedBool savedFlag(&flag);
        value = 2;
        flag = false;
        restoreSavedInt(savedValue);
        EXPECT_EQ(value, 1);
        value = 3;  // restored once only
    }
    EXPECT_EQ(value, 3);
    EXPECT_TRUE(flag);

    const Omek::OmekLogMsgFiFo entry(1, 2, "drop", 0.5, 9);
    EXPECT_EQ(entry.message, "drop");
    EXPECT_EQ(entry.sequence, 9);
}

TEST(FillZeroTest, ZeroesExactlyTheBytesAsked)
{
    EXPECT_TRUE(OmekIo::FillZero(nullptr, 0));
    QemLog::Capture capture;
    EXPECT_FALSE(OmekIo::FillZero(nullptr, 1));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_convert: OmekIo::FillZero - !pOut"));
    std::vector<char> buffer(300, 1);
    EXPECT_TRUE(OmekIo::FillZero(buffer.data() + 3, 290));
    EXPECT_EQ(buffer[2], 1);
    EXPECT_EQ(buffer[3], 0);
    EXPECT_EQ(buffer[292], 0);
    EXPECT_EQ(buffer[293], 1);
}

