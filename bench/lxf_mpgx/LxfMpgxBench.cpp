// The LXF and MPGX readers on 720 x 576 MPEG-2 (testsrc2, 100 frames, written
// once per run around pictures ffmpeg encodes):
//  - LxfForward: every frame of an LXF file (long GOP, 12 frames) in order,
//    opening included: ours through OmekIo::GetFrame (decoded to UYVY), the
//    peer libavformat's LXF demuxer and libavcodec's MPEG-2 decoder called in
//    the same process with our decoder's threads (8 slice threads, low
//    delay) and libswscale turning each picture into UYVY.
//  - MpgxForward and MpgxReverse: every frame of an intra-only MPGX file
//    through OmekIo::GetFrame, first to last and last to first, with the
//    read-ahead thread following the direction. libavformat has no MPGX
//    demuxer: these have no peer.
// Ours and the peer run interleaved; times are wall times.
#include "omek/container/OmekLxf.h"
#include "omek/container/OmekMpgx.h"
#include "testing/mediaio/LxfTestWriter.h"

#include "bench/common/FfmpegDecode.h"
#include "bench/common/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds two test clips from pictures ffmpeg encodes, then times reading them from end to end.
// LxfFile and MpgxFile each split an elementary stream into pictures, wrap these with audio in
// their container and keep the path in a static, so repeated calls reuse the file. The benchmarks
// ask for the path before their timed loop starts. Read opens a fresh clip per iteration and
// fetches the frames in either direction, while the peer decodes the LXF file. This constant sets
// both the frames encoded and the frames read, so the two stay equal.
const int kFrames = 100;

// A failed command is only reported on stderr; the split then works on whatever es holds. The
// picture types are dropped, which suits the intra-only caller.
std::vector<lxftest::Bytes> Encode(const std::string& es, const std::string& gop)
{
    const std::string command = "ffmpeg -y -v error -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v " +
                                std::to_string(kFrames) + " -c:v mpeg2video -b:v 15M " + gop +
                                " -f mpeg2video " + es;
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "ffmpeg could not write the essence\n");
    std::vector<int> types;
    return lxftest::SplitPictures(lxftest::ReadBytes(es), &types);
}

const std::string& LxfFile()
{
    static const std::string path = [] {
        const std::string p = "/tmp/qem_bench_lxf_576.lxf";
        std::vector<int> types;
        const std::string es = "/tmp/qem_bench_lxf_576.m2v";
        // Without B-pictures coded order equals display order, so frames can be written as they
        // come. The huge scene threshold keeps scene cuts from adding I-pictures between the
        // regular ones.
        const std::string command = "ffmpeg -y -v error -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v " +
                                    std::to_string(kFrames) +
                                    " -c:v mpeg2video -b:v 15M -g 12 -bf 0 -flags +cgop+low_delay "
                                    "-sc_threshold 1000000000 -f mpeg2video " + es;
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "ffmpeg could not write the essence\n");
        const auto pictures = lxftest::SplitPictures(lxftest::ReadBytes(es), &types);
        std::vector<lxftest::Frame> frames(pictures.size());
        for (std::size_t f = 0; f < frames.size(); ++f) {
            frames[f].video = pictures[f];
            frames[f].pictureType = types[f] == 0 ? 0 : 2;
            // 1920 samples per picture make 48,000 a second at 25 frames; the second argument
            // advances by the same amount (0, 1920, 3840) from frame to frame.
            frames[f].audio = lxftest::AudioTracks(2, static_cast<std::int64_t>(f) * 1920, 1920);
        }
        lxftest::WriteBytes(p, lxftest::Writer(lxftest::Options()).File(frames));
        std::remove(es.c_str());
        return p;
    }();
    return path;
}

const std::string& MpgxFile()
{
    static const std::string path = [] {
        const std::string p = "/tmp/qem_bench_mpgx_576.mpgx";
        const std::string es = "/tmp/qem_bench_mpgx_576.m2v";
        const auto pictures = Encode(es, "-g 1");
        std::remove(es.c_str());
        lxftest::Bytes file;
        std::vector<std::uint64_t> positions;
        for (const auto& picture : pictures) {
            // The offsets in this 52-byte header count from the record's own start. A picture of
            // 75,000 bytes (the average at 15 Mbit/s and 25 frames a second) gives a total of 52 +
            // 75,000 + 2 * 7,680 = 90,412, with the picture at 52 and the audio blocks at 75,052
            // and 82,732.
            lxftest::Bytes record(52, 0);
            std::memcpy(record.data(), mpgxdec::kGopTag, 20);
            const std::uint32_t audio = 1920 * 4;
            lxftest::Put(record, 20, 52 + picture.size() + 2 * audio, 4);
            lxftest::Put(record, 28, 52, 4);
            lxftest::Put(record, 32, picture.size(), 4);
            lxftest::Put(record, 36, 52 + picture.size(), 4);
            lxftest::Put(record, 40, audio, 4);
            lxftest::Put(record, 44, 52 + picture.size() + audio, 4);
            lxftest::Put(record, 48, audio, 4);
            record.insert(record.end(), picture.begin(), picture.end());
            // Both audio blocks are zero bytes, placed directly behind the picture as the offsets
            // at 36 and 44 say.
            record.resize(record.size() + 2 * audio, 0);
            // Must be taken before the record is appended: it is the record's absolute start in
            // the file, 0 for the first.
            positions.push_back(file.size());
            file.insert(file.end(), record.begin(), record.end());
        }
        const std::size_t t = file.size();
        file.resize(t + 24);
        std::memcpy(file.data() + t, mpgxdec::kGlobalTag, 24);
        // The index behind the global tag holds one 8-byte start per record, in picture order, and
        // then a zero entry: 101 entries for 100 pictures.
        for (std::uint64_t position : positions)
            lxftest::Put(file, file.size(), position, 8);
        lxftest::Put(file, file.size(), 0, 8);
        lxftest::WriteBytes(p, file);
        return p;
    }();
    return path;
}

template <class Clip>
void Read(benchmark::State& state, const std::string& path, bool reverse, const char* key)
{
    for (auto _ : state) {
        // Constructed inside the loop, so each iteration pays for opening and inherits no state
        // from an earlier clip object.
        Clip clip;
        if (!clip.OpenSequenceEx(path.c_str(), 0, -1, "", false)) {
            state.SkipWithError("the clip did not open");
            return;
        }
        // Allocated after opening because the size comes from mDataSize, with 8192 bytes of room
        // beyond it.
        std::vector<char> buffer(static_cast<std::size_t>(clip.mDataSize) + 8192);
        for (int i = 0; i < kFrames; ++i) {
            // In reverse, i = 0 reads frame 99 and i = 99 reads frame 0.
            const int n = reverse ? kFrames - 1 - i : i;
            int h = 0, hs = 0, d = 0, ds = 0;
            if (!clip.OpenFrame(n) ||
                !clip.GetFrame(buffer.data(), static_cast<int>(buffer.size()), &h, &hs, &d, &ds)) {
                state.SkipWithError("a frame failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(kFrames) * state.iterations());
    benchmark::DoNotOptimize(key);
}

void LxfForwardOurs(benchmark::State& state) { Read<OmekLxf>(state, LxfFile(), false, "lxf"); }
void MpgxForwardOurs(benchmark::State& state) { Read<OmekMpgx>(state, MpgxFile(), false, "mpgx forward"); }
void MpgxReverseOurs(benchmark::State& state) { Read<OmekMpgx>(state, MpgxFile(), true, "mpgx reverse"); }

// Opens, demultiplexes and decodes the LXF file, each picture into UYVY.
void LxfForwardPeer(benchmark::State& state)
{
    const std::string& path = LxfFile();
    qembench::DecodeSettings settings;
    settings.threads = 8;
    // Slice threads share the work within one picture instead of decoding several pictures at
    // once.
    settings.threadType = FF_THREAD_SLICE;
    settings.lowDelay = true;
    // Any count other than 100 fails the case, so a peer that drops pictures cannot pass as
    // faster.
    for (auto _ : state)
        if (qembench::DecodeToUyvy(path, settings) != kFrames) {
            state.SkipWithError("the peer did not decode every frame");
            break;
        }
    state.SetItemsProcessed(static_cast<std::int64_t>(kFrames) * state.iterations());
}

// Wall time is used because work on decoder and read-ahead threads would be missing from the
// calling thread's CPU time. One iteration is a whole file, not one frame.
BENCHMARK(LxfForwardOurs)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(LxfForwardPeer)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(MpgxForwardOurs)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(MpgxReverseOurs)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1);

}  // namespace

int main(int argc, char** argv)
{
    // Held back so that the note prints below the table while the exit code still comes from the
    // run.
    const int result = qembench::RunWithRatios(argc, argv);
    std::printf("MpgxForward, MpgxReverse: no peer (libavformat has no MPGX demuxer); compare the two lines above "
                "for reverse against forward reading\n");
    return result;
}
