// The random-access index: sample points, the ring, the three methods and
// their corrections after wrong guesses.
#include "GxfTestUtil.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

namespace {

const std::string kSource = "vrel/omek/omek_gxf: GxfRandomAccess::";

// Track id 0 is index 0, id 1 index 1; every other id was not taken.
struct Index {
    OmekGxfLib lib;
    GxfRandomAccess& ra = lib.mAlternativeFlt;

    bool Init(std::uint32_t first, std::uint32_t last, std::int64_t size, int method, int dimension = 1024)
    {
        std::uint8_t table[256];
        std::fill(table, table + 256, GxfRandomAccess::NoTrack);
        table[0] = 0;
        table[1] = 1;
        return ra.Initialize(&lib, first, last, size, dimension, table, 2, method);
    }
};

} // namespace

TEST(GxfRandomAccess, SamplePointsPerTrackFollowTheFieldRange)
{
    struct Case {
        std::uint32_t last;
        std::int32_t points;
    };
    for (const Case& c : {Case{100, 6}, Case{20000, 1024}, Case{10, 0}}) {
        Index index;
        ASSERT_TRUE(index.Init(0, c.last, 1000000, GxfRandomAccess::INTERPOLATING_FLT));
        EXPECT_EQ(index.ra.mNumberSamplePoints, c.points) << c.last;
    }
    Index tiny;
    ASSERT_TRUE(tiny.Init(0, 10, 1000000, GxfRandomAccess::INTERPOLATING_FLT));
    EXPECT_TRUE(tiny.ra.SetSamplePoint(0, 500, 4)); // nothing stored
    EXPECT_EQ(tiny.ra.mpIndex[0].mCachedSamplePointWrPtr, 0u);

    QemLog::Capture log;
    Index bad;
    std::uint8_t table[256] = {};
    EXPECT_FALSE(bad.ra.Initialize(&bad.lib, 5, 5, 100, 1024, table, 1, 1));
    EXPECT_TRUE(log.Has(kSource + "Initialize - !(first < last && fileSize > 0 && pGxfLib)"));
    ASSERT_TRUE(bad.Init(0, 100, 100, 1));
    EXPECT_FALSE(bad.Init(0, 100, 100, 1));
    EXPECT_TRUE(log.Has(kSource + "Initialize - mIsInitialized || mpIndex"));
    EXPECT_FALSE(bad.ra.SetSamplePoint(0, 10, 100));
    EXPECT_TRUE(log.Has(kSource + "SetSamplePoint - inRealField < mFirst || inRealField >= mLast"));
    std::int64_t offset = 0;
    EXPECT_FALSE(bad.ra.Start(&offset, 7, 0, 0)); // a track the reader did not take
    EXPECT_TRUE(log.Has(kSource + "Start - track_idx >= mMapTrack.mEntries"));
}

TEST(GxfRandomAccess, BucketKeepsTheSmallestFieldAndTheRingAnswersExactly)
{
    for (int method :
         {GxfRandomAccess::NORMAL_FLT, GxfRandomAccess::INTERPOLATING_FLT, GxfRandomAccess::BISECTING_FLT}) {
        Index index;
        ASSERT_TRUE(index.Init(0, 1600, 100000000, method));
        ASSERT_TRUE(index.ra.SetSamplePoint(0, 7000, 42));
        ASSERT_TRUE(index.ra.SetSamplePoint(0, 6000, 40)); // same bucket (2), smaller field
        ASSERT_TRUE(index.ra.SetSamplePoint(0, 8000, 44));
        const GxfRandomAccess::Track& track = index.ra.mpIndex[0];
        EXPECT_EQ(track.mpSamplePoints[2].mField, 40);
        EXPECT_EQ(track.mpSamplePoints[2].mOffset, 6000);
        std::int64_t offset = 0;
        ASSERT_TRUE(index.ra.GetFileOffset(&offset, 0, 42, true));
        EXPECT_EQ(offset, 7000) << method;
        ASSERT_TRUE(index.ra.Start(&offset, 0, 44, 1 << 20));
        EXPECT_EQ(offset, 8000) << method; // exact: no margin, no estimate
        EXPECT_EQ(index.ra.mpIndex[1].mCachedSamplePointWrPtr, 0u);
    }
}

TEST(GxfRandomAccess, InterpolationCorrectsByTheErrorAndStaysInsideTheFile)
{
    Index index;
    ASSERT_TRUE(index.Init(0, 1600, 100000000, GxfRandomAccess::INTERPOLATING_FLT));
    ASSERT_TRUE(index.ra.SetSamplePoint(0, 1000, 16));
    ASSERT_TRUE(index.ra.SetSamplePoint(0, 21000, 48));
    index.ra.mpIndex[0].mCachedSamplePointWrPtr = 0;
    for (auto& ring : index.ra.mpIndex[0].mCachedSamplePoint)
        ring = GxfRandomAccess::SamplePoint();
    std::int64_t offset = 0;
    ASSERT_TRUE(index.ra.Start(&offset, 0, 32, 0));
    EXPECT_EQ(offset, 11000);
    index.ra.mpIndex[0].mError = 2;
    ASSERT_TRUE(index.ra.GetFileOffset(&offset, 0, 32, false));
    EXPECT_EQ(offset, 9750); // 11000 - 625 x 2
    // Beyond the last known point: toward {file size, 1600}, capped 4 MiB
    // before the end of the file.
    index.ra.mpIndex[0].mError = 0;
    ASSERT_TRUE(index.ra.GetFileOffset(&offset, 0, 1599, false));
    EXPECT_EQ(offset, 100000000 - 4194304);

    // A file shorter than one segment is searched from its start.
    Index small;
    ASSERT_TRUE(small.Init(0, 1600, 1000000, GxfRandomAccess::INTERPOLATING_FLT));
    ASSERT_TRUE(small.ra.GetFileOffset(&offset, 0, 1500, true));
    EXPECT_EQ(offset, 0);
}

TEST(GxfRandomAccess, BisectionHalvesTowardsTheField)
{
    for (int sign : {1, -1}) {
        Index index;
        ASSERT_TRUE(index.Init(0, 100, 1000, GxfRandomAccess::BISECTING_FLT, 0));
        std::int64_t offset = 0;
        ASSERT_TRUE(index.ra.Start(&offset, 0, 50, 0));
        EXPECT_EQ(offset, 500);
        bool shallBreak = false;
        ASSERT_TRUE(index.ra.ShallBreak(&shallBreak, 0, 4 * sign));
        EXPECT_TRUE(shallBreak);
        EXPECT_EQ(index.ra.mpIndex[0].mError, 4 * sign);
        ASSERT_TRUE(index.ra.Next(&offset, 0));
        EXPECT_EQ(offset, sign > 0 ? 250 : 750);
    }
}

TEST(GxfRandomAccess, NextFailsWithoutErrorAndOnTheThirdIdenticalOffset)
{
    Index index;
    ASSERT_TRUE(index.Init(0, 100, 100000000, GxfRandomAccess::NORMAL_FLT, 0));
    std::int64_t offset = 0;
    QemLog::Capture log;
    ASSERT_TRUE(index.ra.Start(&offset, 0, 10, 0));
    EXPECT_FALSE(index.ra.Next(&offset, 0)); // no error reported: no message
    EXPECT_TRUE(log.OmekTexts().empty());

    // No FLT and no material size: every guess is 0, so Next hands out the
    // same offset; twice is allowed, the third time fails.
    bool shallBreak = false;
    ASSERT_TRUE(index.ra.ShallBreak(&shallBreak, 0, 3));
    EXPECT_TRUE(shallBreak);
    EXPECT_TRUE(log.Has(kSource + "ShallBreak - mMethod == NORMAL_FLT && error > 0"));
    EXPECT_TRUE(index.ra.Next(&offset, 0));
    EXPECT_TRUE(index.ra.Next(&offset, 0));
    EXPECT_FALSE(index.ra.Next(&offset, 0));
    EXPECT_TRUE(log.Has(kSource + "Next - p_track->mIdenticalCount > 1"));

    // A negative distance of NORMAL_FLT: no break, nothing recorded.
    Index normal;
    ASSERT_TRUE(normal.Init(0, 100, 100000000, GxfRandomAccess::NORMAL_FLT));
    ASSERT_TRUE(normal.ra.Start(&offset, 0, 10, 0));
    ASSERT_TRUE(normal.ra.ShallBreak(&shallBreak, 0, -4));
    EXPECT_FALSE(shallBreak);
    EXPECT_EQ(normal.ra.mpIndex[0].mError, 0);
}

TEST(GxfRandomAccess, NormalMethodUsesTheTableAndLargeErrorsDoNotWrap)
{
    Index index;
    // An FLT of 4 fields per entry, entry i at (i + 1) MiB.
    index.lib.mpFlt = new Omek::Huge[10];
    for (int i = 0; i < 10; ++i)
        index.lib.mpFlt[i] = static_cast<Omek::Huge>(i + 1) << 20;
    index.lib.mFltEntriesAllocated = index.lib.mFltEntriesFilled = 10;
    index.lib.mFltFieldsPerEntry = 4;
    ASSERT_TRUE(index.Init(0, 40, 100000000, GxfRandomAccess::NORMAL_FLT));
    EXPECT_EQ(index.ra.GetHintBorder(0), 4u);
    std::int64_t offset = 0;
    ASSERT_TRUE(index.ra.Start(&offset, 0, 9, 100));
    EXPECT_EQ(offset, (3 << 20) - 1024 - 100);
    index.ra.mpIndex[0].mError = 1;
    ASSERT_TRUE(index.ra.GetFileOffset(&offset, 0, 9, false));
    EXPECT_EQ(offset, (2 << 20) - 1024 - 100);
    // An error of 4096 is 4 GiB back: far before the start, so 0 (32-bit
    // arithmetic would have wrapped to no correction at all).
    index.ra.mpIndex[0].mError = 4096;
    ASSERT_TRUE(index.ra.GetFileOffset(&offset, 0, 39, false));
    EXPECT_EQ(offset, 0);

    // Without a table: the proportional estimate by blocks of 64 fields.
    OmekGxfLib lib;
    lib.mFirstField = 0;
    lib.mLastField = 1000;
    lib.mMaterialSize = 1000000; // 1000 bytes per field
    EXPECT_EQ(lib.EstimateFieldOffset(100), 0);
    EXPECT_EQ(lib.EstimateFieldOffset(200), 128000);
    EXPECT_EQ(lib.GetHintBorder(), 128u);
    Index interpolating;
    ASSERT_TRUE(interpolating.Init(0, 40, 100000000, GxfRandomAccess::INTERPOLATING_FLT));
    EXPECT_EQ(interpolating.ra.GetHintBorder(0), 4u);
}

TEST(GxfRandomAccess, StartFadesTheErrorAndReInitializeKeepsThePoints)
{
    Index index;
    ASSERT_TRUE(index.Init(100, 1700, 100000000, GxfRandomAccess::INTERPOLATING_FLT));
    std::int64_t offset = 0;
    for (const auto& c : {std::pair<int, int>{10, 9}, std::pair<int, int>{1, 0}}) {
        index.ra.mpIndex[0].mError = c.first;
        ASSERT_TRUE(index.ra.Start(&offset, 0, 0, 0));
        EXPECT_EQ(index.ra.mpIndex[0].mError, c.second);
    }
    ASSERT_TRUE(index.ra.SetSamplePoint(1, 5000, 116)); // relative field 16
    ASSERT_TRUE(index.ra.ReInitialize(100, 3300, 200000000));
    EXPECT_EQ(index.ra.mNumberSamplePoints, 100);
    // Relative field 16 of 3200 fields: bucket 0.
    EXPECT_EQ(index.ra.mpIndex[1].mpSamplePoints[0].mOffset, 5000);
    EXPECT_EQ(index.ra.mpIndex[1].mpSamplePoints[0].mField, 16);
    EXPECT_EQ(index.ra.mpIndex[1].mCachedSamplePointWrPtr, 1u);
    EXPECT_EQ(index.ra.mpIndex[0].mError, 0);
    EXPECT_TRUE(index.ra.ReInitialize(100, 3300, 200000000)); // unchanged
}

// A map whose last field lies (0x6A000006) makes every search that meets
// the end of the stream report a distance near 2^31: the accumulated error
// stays at the ends of 32 bits in every method, fades without wrapping, and
// the guesses it corrects stay inside the file.
TEST(GxfRandomAccess, DistancesNearTwoToTheThirtyOneStayWithinTheError)
{
    const std::int32_t far = 0x6A000006;
    struct Case {
        int method;
        std::int32_t first, second, expected;
    } cases[] = {
        {GxfRandomAccess::INTERPOLATING_FLT, far, far, INT32_MAX},
        {GxfRandomAccess::NORMAL_FLT, far, far, INT32_MAX},
        {GxfRandomAccess::INTERPOLATING_FLT, far, -far, 0},
        {GxfRandomAccess::BISECTING_FLT, -far, -far, -far},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        Index index;
        ASSERT_TRUE(index.Init(0, 0x6A00000Eu, 77672, c.method));
        std::int64_t offset = -1;
        ASSERT_TRUE(index.ra.Start(&offset, 0, 4, 1048576));
        ASSERT_TRUE(index.ra.SetError(0, c.first));
        ASSERT_TRUE(index.ra.SetError(0, c.second));
        EXPECT_EQ(index.ra.mpIndex[0].mError, c.expected);
        ASSERT_TRUE(index.ra.GetFileOffset(&offset, 0, 4, false));
        EXPECT_GE(offset, 0);
        EXPECT_LE(offset, 77672);
        ASSERT_TRUE(index.ra.Start(&offset, 0, 4, 0));
        EXPECT_EQ(index.ra.mpIndex[0].mError, static_cast<std::int32_t>(static_cast<std::int64_t>(c.expected) * 9 / 10));
    }
    // The interpolation of a large file with a large error: 128-bit
    // arithmetic, the guess held inside the file.
    Index large;
    const std::int64_t size = std::int64_t(1) << 42;
    ASSERT_TRUE(large.Init(0, 0x7FFFFFF0u, size, GxfRandomAccess::INTERPOLATING_FLT));
    large.ra.mpIndex[0].mError = INT32_MIN;
    std::int64_t offset = -1;
    ASSERT_TRUE(large.ra.GetFileOffset(&offset, 0, 0x7FFFFF00u, true));
    EXPECT_EQ(offset, size - 4194304);
}
