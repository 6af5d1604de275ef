// The per-sample tables of a long-GOP video track as the native writer
// builds them frame by frame: sync and partial sync samples by the GOP's
// kind, run-length coded composition offsets with their least and greatest
// value, the dependency byte of each sample, and full tables refused with
// the tables left as they were.
#include "omek/quicktime/QTWriter.h"
#include "omek/quicktime/native/QTNativeSampleTables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

using namespace QemQuickTime;

namespace {

using TrackTables = QemQuickTime::Native::FileData::Stbl;

std::vector<std::pair<std::uint32_t, std::int32_t>> CompositionRuns(const TrackTables& stbl)
{
    std::vector<std::pair<std::uint32_t, std::int32_t>> runs;
    for (std::int32_t i = 0; i < stbl.mCtts.mEntries; ++i)
        runs.emplace_back(stbl.mCtts.mpData[i].mSampleCount, std::int32_t(stbl.mCtts.mpData[i].mSampleDuration));
    return runs;
}

std::vector<std::uint32_t> SyncEntries(const decltype(TrackTables::mStss)& table)
{
    return std::vector<std::uint32_t>(table.mpData.get(), table.mpData.get() + table.mEntries);
}

}  // namespace

TEST(QTSampleTables, SyncSamplesGoToTheTableOfTheirGop)
{
    TrackTables stbl;
    const struct {
        bool closed;
        std::int64_t sample;
    } steps[] = {{true, 1}, {false, 13}, {false, 25}, {true, 37}};
    for (const auto& step : steps)
        ASSERT_EQ(Native::AddSyncSample(stbl, 1, step.closed, step.sample), ReturnCodeOk);
    EXPECT_EQ(SyncEntries(stbl.mStss), (std::vector<std::uint32_t>{1, 37}));
    EXPECT_EQ(SyncEntries(stbl.mStps), (std::vector<std::uint32_t>{13, 25}));

    // A full table refuses the next sample and keeps what it has.
    stbl.mStss.mAllocated = stbl.mStss.mEntries;
    EXPECT_EQ(Native::AddSyncSample(stbl, 1, true, 49), ReturnCodeAtomTooSmall);
    EXPECT_EQ(SyncEntries(stbl.mStss), (std::vector<std::uint32_t>{1, 37}));
}

TEST(QTSampleTables, CompositionOffsetsAreRunLengthCodedWithTheirBounds)
{
    // Offsets in media units of 1000 a frame: an I P B B GOP in decode order
    // (temporal references 0 3 1 2) shows its P two frames late and its Bs
    // one frame early.
    const struct {
        const char* name;
        std::vector<std::int32_t> offsets;
        std::vector<std::pair<std::uint32_t, std::int32_t>> runs;
        std::int32_t least, greatest;
    } cases[] = {
        {"intra only", {0, 0, 0}, {{3, 0}}, 0, 0},
        {"I P B B", {0, 2000, -1000, -1000}, {{1, 0}, {1, 2000}, {2, -1000}}, -1000, 2000},
        {"two GOPs", {0, 2000, -1000, -1000, 0, 2000, -1000, -1000}, {{1, 0}, {1, 2000}, {2, -1000}, {1, 0},
                                                                      {1, 2000}, {2, -1000}}, -1000, 2000},
        {"only late frames", {1000, 1000, 3000}, {{2, 1000}, {1, 3000}}, 1000, 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackTables stbl;
        for (std::int32_t offset : c.offsets)
            ASSERT_EQ(Native::AddCompositionOffset(stbl, 1, offset), ReturnCodeOk);
        EXPECT_EQ(CompositionRuns(stbl), c.runs);
        EXPECT_TRUE(stbl.mCslg.mValid);
        EXPECT_EQ(stbl.mCslg.mLeast, c.least);
        EXPECT_EQ(stbl.mCslg.mGreatest, c.greatest);
    }
}

TEST(QTSampleTables, AFullCompositionTableStillExtendsItsLastRun)
{
    TrackTables stbl;
    ASSERT_EQ(Native::AddCompositionOffset(stbl, 1, 0), ReturnCodeOk);
    ASSERT_EQ(Native::AddCompositionOffset(stbl, 1, 2000), ReturnCodeOk);
    stbl.mCtts.mAllocated = stbl.mCtts.mEntries;
    EXPECT_EQ(Native::AddCompositionOffset(stbl, 1, 2000), ReturnCodeOk);
    EXPECT_EQ(Native::AddCompositionOffset(stbl, 1, -1000), ReturnCodeAtomTooSmall);
    EXPECT_EQ(CompositionRuns(stbl), (std::vector<std::pair<std::uint32_t, std::int32_t>>{{1, 0}, {2, 2000}}));
}

TEST(QTSampleTables, DependencyBytesBySampleIndex)
{
    const struct {
        std::int32_t frameType;
        std::int64_t index;
        std::uint8_t byte;
        std::int32_t entries;  // after the step: one past the highest index set
    } steps[] = {
        {Encoder::FrameTypeI, 0, 0x60, 1},       {Encoder::FrameTypeP, 3, 0x40, 4},
        {Encoder::FrameTypeB, 1, 0x08, 4},       {Encoder::FrameTypeB, 2, 0x08, 4},
        {Encoder::FrameTypeD, 4, 0x00, 5},       {Encoder::FrameTypeUnknown, 5, 0x00, 6},
        {7 /* outside the frame types */, 6, 0x00, 7},
    };
    TrackTables stbl;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.index);
        ASSERT_EQ(Native::SetDependencyFlags(stbl, 1, step.index, step.frameType, step.index + 1), ReturnCodeOk);
        EXPECT_EQ(stbl.mSdtp.mpData[step.index], step.byte);
        EXPECT_EQ(stbl.mSdtp.mEntries, step.entries);
    }
    EXPECT_EQ(Native::SetDependencyFlags(stbl, 1, stbl.mSdtp.mAllocated, Encoder::FrameTypeI, 0),
              ReturnCodeAtomTooSmall);
    EXPECT_EQ(stbl.mSdtp.mEntries, 7);
}
