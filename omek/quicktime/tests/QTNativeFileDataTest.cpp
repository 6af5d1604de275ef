// The sample-level queries of the movie model over tables set up in place.
#include "omek/quicktime/QTNativeWriter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

using namespace QemQuickTime;
using Native::FileData;
using Native::StscEntry;
using Native::SttsEntry;

namespace {

// Track 1 with the given 'stsc' rows, chunk offsets 1000, 2000, ... and a
// total of samples.
void SetUpTrack(FileData& d, const std::vector<StscEntry>& rows, int chunks, std::int64_t total,
                int descriptions = 1)
{
    d.mTrackCount = 1;
    auto& stbl = d.mStbl[1];
    stbl.mStsc.mpData.reset(new StscEntry[rows.size()]);
    for (std::size_t i = 0; i < rows.size(); ++i)
        stbl.mStsc.mpData[i] = rows[i];
    stbl.mStsc.mEntries = int(rows.size());
    stbl.mStsc.mAllocated = int(rows.size());
    d.mpChunkIndex[1].reset(new std::int64_t[chunks]);
    for (int c = 0; c < chunks; ++c)
        d.mpChunkIndex[1][c] = 1000 * (c + 1);
    d.mChunkIndexSize[1] = chunks * 8;
    d.SetHighestChunkIndex(1, chunks - 1);
    stbl.mStts.mTotalSamples = total;
    stbl.mStsd.mpData.reset(new Native::SampleDescription[descriptions]);
    stbl.mStsd.mEntries = descriptions;
}

struct Where {
    ReturnCode rc;
    std::int64_t chunkOffset;
    int left, index;
};

Where Locate(FileData& d, std::int64_t sample)
{
    Where w{};
    w.rc = d.GetMediaSampleFileOffset(&w.chunkOffset, &w.left, &w.index, 1, sample, 1);
    return w;
}

TEST(QTNativeFileData, SingleEntryChunkLookup)
{
    FileData d;
    SetUpTrack(d, {{1, 10, 1}}, 5, 50);
    const Where w = Locate(d, 25);
    EXPECT_EQ(w.rc, 0);
    EXPECT_EQ(w.chunkOffset, 3000);  // chunk 2
    EXPECT_EQ(w.index, 4);
    EXPECT_EQ(w.left, 6);
}

TEST(QTNativeFileData, MultiEntryChunkLookupWalksBothWays)
{
    FileData d;
    SetUpTrack(d, {{1, 5, 1}, {3, 2, 1}}, 4, 20);
    const struct {
        std::int64_t sample, offset;
        int index, left;
    } rows[] = {{1, 1000, 0, 5}, {5, 1000, 4, 1}, {6, 2000, 0, 5}, {10, 2000, 4, 1}, {11, 3000, 0, 2},
                {12, 3000, 1, 1}, {13, 4000, 0, 2}, {14, 4000, 1, 1}, {3, 1000, 2, 3}, {13, 4000, 0, 2}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.sample);
        const Where w = Locate(d, r.sample);
        ASSERT_EQ(w.rc, 0);
        EXPECT_EQ(w.chunkOffset, r.offset);
        EXPECT_EQ(w.index, r.index);
        EXPECT_EQ(w.left, r.left);
    }
    EXPECT_EQ(Locate(d, 15).rc, 1);   // past the last chunk
    EXPECT_EQ(Locate(d, 3).chunkOffset, 1000);  // and back again
    EXPECT_EQ(Locate(d, 21).rc, 2);   // past the samples
    EXPECT_EQ(Locate(d, 0).rc, 2);
}

// The lookup cache changes only the cost, never the answer: any order of
// requests answers as a fresh record does.
TEST(QTNativeFileData, CachedLookupsAnswerAsFreshOnes)
{
    const std::vector<StscEntry> rows = {{1, 5, 1}, {3, 2, 1}, {4, 7, 2}, {10, 3, 1}, {10, 4, 1}, {15, 1, 2}};
    const int chunks = 20;
    // 2 x 5 + 1 x 2 + 6 x 7 + 5 x 4 + 6 x 1 samples in chunks 0 to 19.
    const std::int64_t total = 10 + 2 + 42 + 20 + 6;
    FileData cached;
    SetUpTrack(cached, rows, chunks, total + 5, 2);
    unsigned seed = 12345;
    for (int i = 0; i < 2000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const std::int64_t sample = 1 + std::int64_t((seed >> 8) % std::uint32_t(total + 5));
        FileData fresh;
        SetUpTrack(fresh, rows, chunks, total + 5, 2);
        const Where a = Locate(cached, sample);
        const Where b = Locate(fresh, sample);
        ASSERT_EQ(a.rc, b.rc) << sample;
        EXPECT_EQ(a.chunkOffset, b.chunkOffset) << sample;
        EXPECT_EQ(a.index, b.index) << sample;
        EXPECT_EQ(a.left, b.left) << sample;
        std::int32_t da = -1, db = -1;
        EXPECT_EQ(cached.GetMediaSampleDescriptionIndex(&da, 1, sample), fresh.GetMediaSampleDescriptionIndex(&db, 1, sample));
        EXPECT_EQ(da, db) << sample;
    }
    // Spot checks: the last sample of the 7-sample run and the first after.
    FileData d;
    SetUpTrack(d, rows, chunks, total, 2);
    const Where last7 = Locate(d, 12 + 42);
    EXPECT_EQ(last7.chunkOffset, 9000);
    EXPECT_EQ(last7.index, 6);
    const Where first4 = Locate(d, 12 + 42 + 1);
    EXPECT_EQ(first4.chunkOffset, 10000);
    EXPECT_EQ(first4.left, 4);
    EXPECT_EQ(Locate(d, total).chunkOffset, 20000);
}

// A table may claim chunks of 2^31 samples or more: the place in the chunk
// and the samples left come out exact (the samples left held at 2^31 - 1),
// and a place that does not fit 31 bits is refused, never wrapped.
TEST(QTNativeFileData, ChunksOfTwoToTheThirtyOneSamplesOrMore)
{
    const struct {
        std::uint32_t perChunk;
        std::int64_t sample;
        ReturnCode rc;
        std::int64_t offset;
        int index, left;
    } rows[] = {
        {0x80000000u, 1, ReturnCodeOk, 1000, 0, INT32_MAX},
        {0x80000000u, 2, ReturnCodeOk, 1000, 1, INT32_MAX},
        {0x80000000u, 0x80000000LL, ReturnCodeOk, 1000, INT32_MAX, 1},
        {0x80000000u, 0x80000001LL, ReturnCodeOk, 2000, 0, INT32_MAX},
        {0xFFFFFFFFu, 1, ReturnCodeOk, 1000, 0, INT32_MAX},
        {0xFFFFFFFFu, 0x80000000LL, ReturnCodeOk, 1000, INT32_MAX, INT32_MAX},
        {0xFFFFFFFFu, 0x80000001LL, ReturnCodeFailure, -1, 0, 0},
        {0xFFFFFFFFu, 0xFFFFFFFFLL, ReturnCodeFailure, -1, 0, 0},
        {0xFFFFFFFFu, 0x100000000LL, ReturnCodeOk, 2000, 0, INT32_MAX},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.perChunk) + " " + std::to_string(r.sample));
        FileData d;
        SetUpTrack(d, {{1, r.perChunk, 1}}, 2, 0x1FFFFFFFELL);
        const Where w = Locate(d, r.sample);
        EXPECT_EQ(w.rc, r.rc);
        EXPECT_EQ(w.chunkOffset, r.offset);
        EXPECT_EQ(w.index, r.index);
        EXPECT_EQ(w.left, r.left);
    }
}

TEST(QTNativeFileData, SampleSizesAndDescriptions)
{
    FileData d;
    SetUpTrack(d, {{1, 5, 1}, {2, 5, 2}}, 2, 10, 2);
    auto& stsz = d.mStbl[1].mStsz;
    stsz.mpData.reset(new std::int32_t[8]{1, 2, 3, 4, 5, 6, 7, 8});
    stsz.mEntries = 8;
    std::int32_t sizes[4] = {-1, -1, -1, -1};
    std::int32_t total = 0;
    EXPECT_EQ(d.GetMediaSampleSize(sizes, &total, 1, 7, 4), 0);
    EXPECT_EQ(sizes[0], 7);
    EXPECT_EQ(sizes[1], 8);
    EXPECT_EQ(sizes[2], 0);  // beyond the table
    EXPECT_EQ(sizes[3], 0);
    EXPECT_EQ(total, 15);
    EXPECT_EQ(d.GetMediaSampleSize(nullptr, nullptr, 1, 1, 1), 2);
    EXPECT_EQ(d.GetMediaSampleSize(nullptr, &total, 1, 8, 4), 2);

    std::int32_t index = -1;
    EXPECT_EQ(d.GetMediaSampleDescriptionIndex(&index, 1, 3), 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(d.GetMediaSampleDescriptionIndex(&index, 1, 7), 0);
    EXPECT_EQ(index, 1);
    std::int64_t first = -1;
    std::int32_t entry = -1;
    EXPECT_EQ(d.GetFirstMediaSampleByDescriptionIndex(&first, &entry, 1, 1), 0);
    EXPECT_EQ(first, 6);
    EXPECT_EQ(entry, 1);
    EXPECT_EQ(d.GetFirstMediaSampleByDescriptionIndex(&first, &entry, 1, 2), 2);
}

TEST(QTNativeFileData, MediaRateAndSampleCount)
{
    FileData d;
    d.mTrackCount = 3;
    for (int id = 1; id <= 3; ++id) {
        d.mStbl[id].mStsd.mpData.reset(new Native::SampleDescription[1]);
        d.mStbl[id].mStsd.mEntries = 1;
    }
    d.mMediaType[1] = MajorTypeVideo;
    d.mMdia[1].mMdhd = {30000, 300300};
    d.mStbl[1].mStts.mTotalSamples = 300;
    double rate = 0;
    EXPECT_EQ(d.DetermineMediaRate(&rate, 1), 0);
    EXPECT_DOUBLE_EQ(rate, 30000.0 / 1001.0);

    d.mMediaType[2] = MajorTypeVideo;
    d.mMdia[2].mMdhd = {25, 200};
    d.mStbl[2].mStts.mTotalSamples = 100;
    EXPECT_EQ(d.DetermineMediaRate(&rate, 2), ReturnCodeNotFound);
    EXPECT_DOUBLE_EQ(rate, 12.5);

    d.mMediaType[3] = MajorTypeSound;  // answered from the description, even 0
    EXPECT_EQ(d.DetermineMediaRate(&rate, 3), 0);
    EXPECT_EQ(rate, 0.0);

    // A movie of 10 s whose track lasts 9 s and holds 4 s of media at 25 a
    // second: a video track has its own 100 pictures (its edit reaching
    // past the media is cut where the media ends), a timecode track runs
    // to the movie's end.
    d.mMoov.mMvhd = {0, 6000, 600};
    d.mMdia[2].mMdhd = {25, 100};
    d.mTrak[2].mTkhd.mDuration = 5400;
    std::int64_t count = 0;
    EXPECT_EQ(d.DetermineSampleCount(&count, 2), 0);
    EXPECT_EQ(count, 100);
    d.mTrak[2].mElst.mpData.reset(new Native::EditListEntry[2]{{600, -1, 1.0}, {5400, 0, 1.0}});
    d.mTrak[2].mElst.mEntries = 2;
    EXPECT_EQ(d.DetermineSampleCount(&count, 2), 0);
    EXPECT_EQ(count, 100) << "the empty edit in front shows none of the track";
    d.mTrak[2].mElst.mpData[1] = {1200, 25, 1.0};  // 2 s of the media from 1 s in
    EXPECT_EQ(d.DetermineSampleCount(&count, 2), 0);
    EXPECT_EQ(count, 50);
    d.mTrak[2].mElst.mpData.reset();
    d.mTrak[2].mElst.mEntries = 0;
    d.mMediaType[2] = MajorTypeTimeCode;
    EXPECT_EQ(d.DetermineSampleCount(&count, 2), 0);
    EXPECT_EQ(count, 250);
    EXPECT_EQ(d.DetermineMediaRate(&rate, 65), 2);
}

TEST(QTNativeFileData, NearestSyncSample)
{
    FileData d;
    auto& stss = d.mStbl[1].mStss;
    stss.mpData.reset(new std::uint32_t[3]{1, 11, 21});
    stss.mEntries = 3;
    std::int64_t sync = 0;
    const std::int64_t rows[][2] = {{1, 1}, {15, 11}, {16, 21}, {30, 21}};
    for (const auto& r : rows) {
        EXPECT_EQ(d.GetNearestSyncSample(&sync, 1, r[0]), 0);
        EXPECT_EQ(sync, r[1]) << r[0];
    }
    auto& stps = d.mStbl[1].mStps;
    stps.mpData.reset(new std::uint32_t[1]{16});
    stps.mEntries = 1;
    EXPECT_EQ(d.GetNearestSyncSample(&sync, 1, 15), 0);
    EXPECT_EQ(sync, 16);
    EXPECT_EQ(d.GetNearestSyncSample(&sync, 2, 7), 0);  // no tables: every sample
    EXPECT_EQ(sync, 7);
    EXPECT_EQ(d.GetNearestSyncSample(&sync, 1, 0), 2);
}

TEST(QTNativeFileData, AliasPathsStayBelowTheMoviesFolder)
{
    struct Row {
        int level;
        const char* directory;
        const char* file;
        const char* absolute;
        ReturnCode rc;
        const char* path;
    };
    const Row rows[] = {
        {1, "", "a.mov", "", 0, "C:/clips/a.mov"},
        {2, "media", "a.mov", "", 0, "C:/clips/media/a.mov"},
        {3, "", "a.mov", "Vol:clips:x:media:a.mov", 0, "C:/clips/x/media/a.mov"},
        {3, "", "", "Vol:/a//b\\c", 0, "C:/clips/a/b/c"},
        {3, "", "", "a:b", 17, ""},          // fewer components than levels
        {2, "..", "a.mov", "", 17, ""},      // leaves the folder
        {1, "", "..", "", 17, ""},
        {3, "", "", "Vol:..:..:a.mov", 17, ""},
        {0, "", "a.mov", "", 13, ""},
        {2, "", "a.mov", "", 13, ""},
        {1, "", "", "", 17, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.directory) + "|" + r.file + "|" + r.absolute);
        FileData d;
        auto& dinf = d.mMdia[1].mDinf;
        dinf.mIsValid = true;
        dinf.mNextLevelDownToTarget = std::uint16_t(r.level);
        std::snprintf(dinf.mDirectoryName, sizeof dinf.mDirectoryName, "%s", r.directory);
        std::snprintf(dinf.mFilename, sizeof dinf.mFilename, "%s", r.file);
        std::snprintf(dinf.mAbsolutePath, sizeof dinf.mAbsolutePath, "%s", r.absolute);
        std::string path = "unchanged";
        EXPECT_EQ(d.GetRemoteEssencePathFromAlis(&path, 1, "C:\\clips\\m.mov"), r.rc);
        EXPECT_EQ(path, r.path);
    }
    FileData unread;
    std::string path;
    EXPECT_EQ(unread.GetRemoteEssencePathFromAlis(&path, 1, "/m.mov"), 17);
}

}  // namespace

// The sample-to-chunk table against the track's sample count: a table that
// gives its chunks more samples than the track has is refused with the
// track and the counts; one that gives them all or fewer holds.
TEST(QTNativeFileData, SampleToChunkTableHeldToTheTracksSamples)
{
    struct Case {
        const char* name;
        std::vector<StscEntry> rows;
        std::uint32_t chunks;
        std::int32_t samples;
        bool holds;
    } cases[] = {
        {"all samples", {{1, 2048, 1}, {8, 1024, 1}}, 10, 7 * 2048 + 3 * 1024, true},
        {"one sample more", {{1, 2048, 1}, {8, 1024, 1}}, 10, 7 * 2048 + 3 * 1024 - 1, false},
        {"fewer samples than the table", {{1, 10, 1}}, 5, 60, true},
        {"2^31 - 1 in a run", {{1, 2048, 1}, {2, 0x7FFFFFFF, 1}, {3, 2048, 1}}, 4, 1 << 20, false},
        {"2^31 - 1 in the last run", {{1, 2048, 1}, {2, 0x7FFFFFFF, 1}}, 0xFFFFFFFFu, 0x7FFFFFFF, false},
        {"an entry of no chunks above the count", {{1, 100, 1}, {2, 0x7FFFFFFF, 1}, {2, 100, 1}}, 2, 200, false},
        {"chunk count not known", {{1, 100, 1}, {3, 100, 1}}, 0, 300, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileData d;
        auto& stsc = d.mStbl[3].mStsc;
        stsc.mpData.reset(new StscEntry[c.rows.size()]);
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            stsc.mpData[i] = c.rows[i];
        stsc.mEntries = int(c.rows.size());
        d.mStbl[3].mStsz.mEntries = c.samples;
        d.mChunkOffsetEntries[3] = c.chunks;
        std::string reason;
        EXPECT_EQ(d.SampleTablesHold(&reason), c.holds);
        EXPECT_EQ(reason.empty(), c.holds) << reason;
        if (!c.holds)
            EXPECT_EQ(reason.rfind("track 3: its sample-to-chunk table gives", 0), 0u) << reason;
    }
}

// A video track's time-to-sample table against its media header: one that
// lasts what the header says, within a sample period, holds; one far
// longer or shorter (or whose sums would pass 64 bits) is refused with the
// track and the times; sound tracks are not judged by it.
TEST(QTNativeFileData, TimeToSampleTableHeldToTheMediaHeader)
{
    struct Case {
        const char* name;
        std::uint32_t media;
        std::vector<SttsEntry> rows;
        std::int32_t header;
        bool holds;
    } cases[] = {
        {"as the header", MajorTypeVideo, {{24, 512}}, 24 * 512, true},
        {"the last sample shorter", MajorTypeVideo, {{23, 512}, {1, 100}}, 24 * 512, true},
        {"a sample period more", MajorTypeVideo, {{25, 512}}, 24 * 512, true},
        {"every sample the whole track", MajorTypeVideo, {{24, 24 * 512}}, 24 * 512, false},
        {"half as long", MajorTypeVideo, {{24, 256}}, 24 * 512, false},
        {"sums beyond 64 bits", MajorTypeVideo, {{0xFFFFFFFFu, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFFFu}}, 512, false},
        {"sound", MajorTypeSound, {{24, 24 * 512}}, 24 * 512, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileData d;
        d.mMediaType[2] = c.media;
        auto& stts = d.mStbl[2].mStts;
        stts.mpData.reset(new SttsEntry[c.rows.size()]);
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            stts.mpData[i] = c.rows[i];
            stts.mTotalSamples += c.rows[i].mSampleCount;
        }
        stts.mEntries = int(c.rows.size());
        d.mMdia[2].mMdhd.mDuration = c.header;
        std::string reason;
        EXPECT_EQ(d.TimeToSampleHolds(&reason), c.holds);
        EXPECT_EQ(reason.empty(), c.holds) << reason;
        if (!c.holds)
            EXPECT_EQ(reason.rfind("track 2: its time-to-sample table lasts", 0), 0u) << reason;
    }
}
