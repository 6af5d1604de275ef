// qtparse FILE: parses a QuickTime or MP4 movie with the native parser and
// prints one line per track and one per sample:
//   track <id> type <fourcc> codec <fourcc> samples <n> rate <r> timescale <t> self <0|1> invalid <0|1>
//   sample <id> <n> <offset> <size> <description> <sync>
// and "external <id> <path>" for a track whose media lies elsewhere.
#include "omek/quicktime/QTNativeWriter.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace QemQuickTime;

namespace {

// Unpacks a code from its top byte down, so 0x76323130 reads "v210". A byte outside printable
// ASCII becomes a dot, which makes code 0 print as "....".
std::string Text(std::uint32_t code)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '.';
    }
    return s;
}

}  // namespace

// Exits with 2 for a wrong argument count and 1 when the parse fails. A sample that cannot be
// placed later on ends the list of its own track, and the exit code stays 0.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qtparse FILE\n");
        return 2;
    }
    Native::FileData data;
    Native::Parser parser;
    parser.SetFileData(&data);
    const ReturnCode rc = parser.Parse(argv[1]);
    if (rc != ReturnCodeOk) {
        std::fprintf(stderr, "qtparse: parse failed with %d\n", rc);
        return 1;
    }
    std::printf("movie timescale %d duration %d tracks %d moov %lld mdat %lld %lld\n", data.mMoov.mMvhd.mTimeScale,
                data.mMoov.mMvhd.mDuration, data.mTrackCount, static_cast<long long>(data.mMetaDataAtomOffset),
                static_cast<long long>(data.mSampleDataAtomOffset), static_cast<long long>(data.mSampleDataSize));
    // Track ids count from 1 and index the per-track tables directly, hence the inclusive bound.
    for (int id = 1; id <= data.mTrackCount; ++id) {
        auto& stbl = data.mStbl[id];
        double rate = 0;
        data.DetermineMediaRate(&rate, id);
        // A track without a sample description has no table to read; its codec is then 0.
        const std::uint32_t codec = stbl.mStsd.mpData ? stbl.mStsd.mpData[0].mSubType : 0;
        std::printf("track %d type %s codec %s samples %lld rate %.6f timescale %d self %d invalid %d\n", id,
                    Text(data.mMediaType[id]).c_str(), Text(codec).c_str(),
                    static_cast<long long>(stbl.mStts.mTotalSamples), rate, data.mMdia[id].mMdhd.mTimeScale,
                    data.mMdia[id].mDinf.mIsSelfContained ? 1 : 0, data.mTrackInvalid[id] ? 1 : 0);
        if (!data.mMdia[id].mDinf.mIsSelfContained) {
            std::string path;
            if (data.GetRemoteEssencePathFromAlis(&path, id, argv[1]) == ReturnCodeOk)
                std::printf("external %d %s\n", id, path.c_str());
        }
    }
    // A second pass, so that the track and external lines all come before the first sample line.
    for (int id = 1; id <= data.mTrackCount; ++id) {
        auto& stbl = data.mStbl[id];
        if (data.mTrackInvalid[id] || !data.mpChunkIndex[id])
            continue;
        // Sizes of the samples before the current one in its chunk.
        for (std::int64_t n = 1; n <= stbl.mStts.mTotalSamples; ++n) {
            std::int64_t chunkOffset = 0;
            std::int32_t left = 0, index = 0;
            // Gives the start of the chunk that holds sample n and the sample's place in it,
            // counted from 0.
            if (data.GetMediaSampleFileOffset(&chunkOffset, &left, &index, id, n, 1) != ReturnCodeOk)
                break;
            std::int64_t offset = chunkOffset;
            std::int32_t size = stbl.mStsz.mSampleSize;
            // With one size for the whole track the place is a product: index 3 at 4 bytes a
            // sample lies 12 bytes into the chunk.
            if (stbl.mStsz.mSampleSize != 0) {
                offset += std::int64_t(index) * stbl.mStsz.mSampleSize;
            } else {
                std::int32_t before = 0;
                // Otherwise the sizes of the samples ahead in the chunk are summed. For n = 12 and
                // index = 2 that asks for two samples from number 10. The first sample of a chunk
                // has none ahead and skips the call.
                if (index > 0 && data.GetMediaSampleSize(nullptr, &before, id, n - index, index) != ReturnCodeOk)
                    break;
                offset += before;
                if (data.GetMediaSampleSize(&size, nullptr, id, n, 1) != ReturnCodeOk)
                    break;
            }
            // The result of the lookup is not tested; -1 is printed if the call leaves the value
            // alone.
            std::int32_t description = -1;
            data.GetMediaSampleDescriptionIndex(&description, id, n);
            std::int64_t sync = 0;
            data.GetNearestSyncSample(&sync, id, n);
            std::printf("sample %d %lld %lld %d %d %lld\n", id, static_cast<long long>(n),
                        static_cast<long long>(offset), size, description, static_cast<long long>(sync));
        }
    }
    return 0;
}
