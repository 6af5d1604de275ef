// GetFrame of the GXF clip on a 720 x 576 interlaced 4:2:2 MPEG-2 GXF file (50
// frames, 50 Mbit/s, long GOP, written by ffmpeg once per run before any
// timing; ffmpeg writes GXF in PAL and NTSC sizes only) against
// libavformat's gxf demuxer with libavcodec decoding, in the same program:
//  - InOrder: every frame from the first to the last (opening included);
//  - Random: 20 frames in a fixed shuffled order (ours through the clip's
//    random access and GOP decoder; the peer seeks to the key picture
//    before the frame, found in one pass over the file before the timing,
//    and decodes up to the frame).
//  - Record: the 50 compressed frames written into a new GXF file (ours:
//    the clip's writer with the frames passed through; the peer: the gxf
//    muxer with stream copy, as "ffmpeg -c copy -f gxf" does, graded per
//    byte: it writes the picture track alone, ours ancillary and time code
//    tracks beside it, some 530 KB more). The frames
//    are read into memory first, and the file of the iteration before is
//    removed untimed; only the writing is timed. Ours writes unbuffered (as
//    the format's writer does) and ends durable (the block writer syncs
//    the file as it closes); the peer writes through the system's cache
//    and is timed up to the fsync of its file, in the hot rows too, so that
//    both recordings end on the disk. The program also prints limit/ours:
//    the limit is the bytes of our file written with direct I/O, the
//    fastest of one 1 MiB request at a time (as dd does) and four of 2 MiB
//    in flight from memory on huge pages, up to the sync of its file.
// The read rows above are hot: the peer reads the source from the page
// cache, which holds it after the first repetition. The Cold rows measure
// both sides at the disk: before each repetition the source's pages are
// dropped (fsync, then POSIX_FADV_DONTNEED, bench/common/PageCache.h); the
// recordings are frames in memory, so the hot and cold recording rows do
// the same work.
// The peer decodes on as many slice threads as our MPEG-2 decoder runs
// (OurSliceThreads) and converts every picture it delivers into 8-bit
// UYVY with libswscale, the layout our GetFrame delivers (as
// "ffmpeg -pix_fmt uyvy422" does; it left its pictures planar before).
// Wall times; peer/ours above 1 means ours is faster.
#include "bench/common/DirectIo.h"
#include "bench/common/PageCache.h"
#include "bench/common/RatioReporter.h"
#include "omek/gxf/OmekGxf.h"
#include "omek/io/OmekIoFactory.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kFrames = 50;
const int kRandom[] = {37, 3, 49, 12, 25, 8, 44, 0, 19, 31, 6, 48, 23, 14, 40, 2, 29, 35, 10, 46};

const std::string& File()
{
    static const std::string path = [] {
        const std::string p = "/tmp/qem_bench_gxf_clip_576i.gxf";
        const std::string command = "ffmpeg -y -v error -f lavfi -i testsrc2=size=720x576:rate=25 -frames " +
                                    std::to_string(kFrames) +
                                    " -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -maxrate 50M -bufsize 18M "
                                    "-flags +ildct+ilme -g 12 -bf 2 -f gxf " + p;
        std::remove(p.c_str());
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "ffmpeg could not write the test file\n");
        return p;
    }();
    return path;
}

std::unique_ptr<OmekGxf> Open()
{
    static const bool registered = OmekFormatRegistry::Register(OmekGxfFormat());
    (void)registered;
    std::unique_ptr<OmekIo> clip(omek_clip_new(File().c_str(), ""));
    if (!clip || !clip->OpenSequence(File().c_str(), 0, -1, "", false))
        return nullptr;
    return std::unique_ptr<OmekGxf>(dynamic_cast<OmekGxf*>(clip.release()));
}

void Ours(benchmark::State& state, bool random, bool cold)
{
    for (auto _ : state) {
        if (cold && !qembench::ColdStart(state, File()))
            return;
        auto clip = Open();
        if (!clip) {
            state.SkipWithError("the clip did not open");
            return;
        }
        std::vector<char> buffer(static_cast<std::size_t>(clip->mDataSize) + 8192);
        const int count = random ? static_cast<int>(sizeof kRandom / sizeof kRandom[0]) : kFrames;
        for (int i = 0; i < count; ++i) {
            int h = 0, hs = 0, d = 0, ds = 0;
            clip->OpenFrame(random ? kRandom[i] : i);
            if (!clip->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &h, &hs, &d, &ds)) {
                state.SkipWithError("a frame failed");
                return;
            }
        }
    }
}

// The slice threads of our MPEG-2 decoder for a picture height: at most
// 16 and the processors, and at least eight macroblock rows each (four at
// 576 lines).
int OurSliceThreads(int height)
{
    const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int rows = (height + 15) / 16;
    return std::max(1, std::min({16, processors, rows / 8}));
}

// libavformat and libavcodec on the same file, on our slice threads.
class Peer {
public:
    bool Open()
    {
        if (avformat_open_input(&mFormat, File().c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(mFormat, nullptr) < 0)
            return false;
        mStream = av_find_best_stream(mFormat, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (mStream < 0)
            return false;
        const AVCodecParameters* par = mFormat->streams[mStream]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        mCodec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(mCodec, par);
        mCodec->thread_type = FF_THREAD_SLICE;
        mCodec->thread_count = OurSliceThreads(par->height);
        mFrame = av_frame_alloc();
        mPacket = av_packet_alloc();
        return avcodec_open2(mCodec, codec, nullptr) >= 0;
    }
    ~Peer()
    {
        sws_freeContext(mScaler);
        av_packet_free(&mPacket);
        av_frame_free(&mFrame);
        avcodec_free_context(&mCodec);
        avformat_close_input(&mFormat);
    }
    int FrameOf(std::int64_t pts) const
    {
        const AVRational tb = mFormat->streams[mStream]->time_base;
        return static_cast<int>(std::lround(static_cast<double>(pts) * tb.num / tb.den * 25.0));
    }
    // The picture just decoded in UYVY, as our GetFrame delivers it.
    void Deliver()
    {
        mScaler = sws_getCachedContext(mScaler, mFrame->width, mFrame->height,
                                       static_cast<AVPixelFormat>(mFrame->format), mFrame->width, mFrame->height,
                                       AV_PIX_FMT_UYVY422, SWS_BICUBIC, nullptr, nullptr, nullptr);
        mPicture.resize(static_cast<std::size_t>(mFrame->width) * 2 * mFrame->height);
        std::uint8_t* planes[1] = {mPicture.data()};
        int pitches[1] = {mFrame->width * 2};
        if (mScaler)
            sws_scale(mScaler, mFrame->data, mFrame->linesize, 0, mFrame->height, planes, pitches);
    }
    // Decodes until a frame at or after target comes out (-1: every frame
    // to the end, each delivered); frames decoded. reached (when given)
    // tells whether the target came out.
    int DecodeUntil(int target, bool* reached = nullptr)
    {
        int frames = 0;
        if (reached)
            *reached = false;
        for (;;) {
            while (avcodec_receive_frame(mCodec, mFrame) == 0) {
                ++frames;
                const int n = FrameOf(mFrame->best_effort_timestamp);
                if (target < 0 || n >= target)
                    Deliver();
                av_frame_unref(mFrame);
                if (target >= 0 && n >= target) {
                    if (reached)
                        *reached = true;
                    return frames;
                }
            }
            if (av_read_frame(mFormat, mPacket) < 0) {
                avcodec_send_packet(mCodec, nullptr);
                while (avcodec_receive_frame(mCodec, mFrame) == 0) {
                    ++frames;
                    const int n = FrameOf(mFrame->best_effort_timestamp);
                    const bool wanted = target < 0 || (reached && !*reached && n >= target);
                    if (wanted)
                        Deliver();
                    av_frame_unref(mFrame);
                    if (reached && target >= 0 && n >= target)
                        *reached = true;
                }
                return frames;
            }
            if (mPacket->stream_index == mStream)
                avcodec_send_packet(mCodec, mPacket);
            av_packet_unref(mPacket);
        }
    }
    // The decode timestamps of the key pictures, from one pass over the
    // file before the timing: the gxf demuxer's seek goes to the very
    // picture asked for (its field locators mark no key pictures), so the
    // peer seeks to these itself, as a player with the stream's index would.
    void ScanKeys()
    {
        mKeys.clear();
        while (av_read_frame(mFormat, mPacket) >= 0) {
            if (mPacket->stream_index == mStream && (mPacket->flags & AV_PKT_FLAG_KEY))
                mKeys.push_back(mPacket->dts);
            av_packet_unref(mPacket);
        }
    }
    const std::vector<std::int64_t>& Keys() const { return mKeys; }
    void SetKeys(const std::vector<std::int64_t>& keys) { mKeys = keys; }
    // Frame n decoded from the latest key picture before it from which it
    // comes out (a picture before its key picture in display order needs
    // the key picture before that); frames decoded, 0 when it never came.
    int DecodeFrame(int n)
    {
        const AVRational tb = mFormat->streams[mStream]->time_base;
        const std::int64_t ts = static_cast<std::int64_t>(std::llround(n / 25.0 * tb.den / tb.num));
        int frames = 0;
        for (auto key = std::upper_bound(mKeys.begin(), mKeys.end(), ts); key != mKeys.begin();) {
            --key;
            if (av_seek_frame(mFormat, mStream, *key, AVSEEK_FLAG_BACKWARD) < 0)
                return 0;
            avcodec_flush_buffers(mCodec);
            bool reached = false;
            frames += DecodeUntil(n, &reached);
            if (reached)
                return frames;
        }
        return 0;
    }

private:
    AVFormatContext* mFormat = nullptr;
    AVCodecContext* mCodec = nullptr;
    AVFrame* mFrame = nullptr;
    AVPacket* mPacket = nullptr;
    SwsContext* mScaler = nullptr;
    std::vector<std::uint8_t> mPicture;
    int mStream = -1;
    std::vector<std::int64_t> mKeys;
};

// The key pictures of the file, found once.
const std::vector<std::int64_t>& KeyPictures()
{
    static const std::vector<std::int64_t> keys = [] {
        Peer peer;
        if (!peer.Open())
            return std::vector<std::int64_t>();
        peer.ScanKeys();
        return peer.Keys();
    }();
    return keys;
}

void PeerRun(benchmark::State& state, bool random, bool cold)
{
    const std::vector<std::int64_t>& keys = KeyPictures();
    if (random && keys.empty()) {
        state.SkipWithError("no key pictures found");
        return;
    }
    for (auto _ : state) {
        if (cold && !qembench::ColdStart(state, File()))
            return;
        Peer peer;
        if (!peer.Open()) {
            state.SkipWithError("libavformat did not open the file");
            return;
        }
        if (!random) {
            if (peer.DecodeUntil(-1) < kFrames) {
                state.SkipWithError("frames missing");
                return;
            }
            continue;
        }
        peer.SetKeys(keys);
        for (int n : kRandom) {
            if (peer.DecodeFrame(n) == 0) {
                state.SkipWithError("seek failed");
                return;
            }
        }
    }
}

// The stored frames of the file, read once.
const std::vector<std::vector<char>>& StoredFrames()
{
    static const std::vector<std::vector<char>> frames = [] {
        std::vector<std::vector<char>> out;
        auto clip = Open();
        if (!clip)
            return out;
        clip->mVideo.mBypassCodec = true;
        std::vector<char> buffer(4 << 20);
        for (int n = 0; n < kFrames; ++n) {
            int h = 0, hs = 0, d = 0, ds = 0;
            clip->OpenFrame(n);
            if (!clip->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &h, &hs, &d, &ds))
                return std::vector<std::vector<char>>();
            out.emplace_back(buffer.begin() + d, buffer.begin() + d + ds);
        }
        return out;
    }();
    return frames;
}

// One recording of the stored frames through our writer.
bool RecordOnce(const std::string& path)
{
    const auto& frames = StoredFrames();
    std::unique_ptr<OmekIo> clip(omek_clip_new(path.c_str(), "pixel=170,fps=25"));
    if (frames.size() != static_cast<std::size_t>(kFrames) || !clip ||
        !clip->CreateSequence(path.c_str(), 0, kFrames, 720, 576, "pixel=170,fps=25"))
        return false;
    clip->mVideo.mBypassCodec = true;
    for (const auto& f : frames)
        if (!clip->PutFrame(f.data(), static_cast<int>(f.size()), 0, static_cast<int>(f.size())))
            return false;
    clip.reset(); // completes the file
    return true;
}

// The bytes of our recording of the stored frames (its ancillary and time
// code tracks among them), made once: -1 when it failed.
std::int64_t OurRecordingBytes()
{
    static const std::int64_t bytes = [] {
        const std::string once = "/tmp/qem_bench_gxf_clip_once.gxf";
        std::int64_t size = -1;
        std::remove(once.c_str());
        if (RecordOnce(once))
            if (FILE* f = std::fopen(once.c_str(), "rb")) {
                std::fseek(f, 0, SEEK_END);
                size = std::ftell(f);
                std::fclose(f);
            }
        std::remove(once.c_str());
        return size;
    }();
    return bytes;
}

// cold: timed up to the fsync of the file.
void RecordWithOurs(benchmark::State& state, bool cold)
{
    const std::string path = "/tmp/qem_bench_gxf_clip_record.gxf";
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(path.c_str());
        state.ResumeTiming();
        if (!RecordOnce(path) || (cold && !qembench::SyncFile(path))) {
            state.SkipWithError("the recording failed");
            return;
        }
    }
}

// Both the hot and the cold recording are timed up to the fsync of the
// file, as ours ends durable. The gxf muxer writes the picture track alone
// (about three quarters of our bytes: ours carries ancillary and time code
// tracks beside it), so the peer is graded per byte: its time is reported
// for our file's bytes at its own pace (counters: the bytes of both files,
// and the peer's seconds as measured).
void RecordWithPeer(benchmark::State& state, bool)
{
    const std::int64_t ours = OurRecordingBytes();
    if (ours <= 0) {
        state.SkipWithError("our recording failed");
        return;
    }
    double measured = 0;
    std::int64_t written = 0;
    const std::string path = "/tmp/qem_bench_gxf_clip_remux.gxf";
    // The source packets, read once.
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, File().c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(in, nullptr) < 0) {
        state.SkipWithError("libavformat did not open the file");
        return;
    }
    const int stream = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    std::vector<AVPacket*> packets;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(in, packet) >= 0) {
        if (packet->stream_index == stream)
            packets.push_back(av_packet_clone(packet));
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    for (auto _ : state) {
        std::remove(path.c_str());
        const auto start = std::chrono::steady_clock::now();
        AVFormatContext* out = nullptr;
        avformat_alloc_output_context2(&out, nullptr, "gxf", path.c_str());
        AVStream* s = out ? avformat_new_stream(out, nullptr) : nullptr;
        if (!s || avcodec_parameters_copy(s->codecpar, in->streams[stream]->codecpar) < 0 ||
            avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
            state.SkipWithError("the gxf muxer could not start");
            break;
        }
        s->time_base = in->streams[stream]->time_base;
        if (avformat_write_header(out, nullptr) < 0) {
            state.SkipWithError("the gxf muxer refused the stream");
            avio_closep(&out->pb);
            avformat_free_context(out);
            break;
        }
        for (AVPacket* p : packets) {
            AVPacket* copy = av_packet_clone(p);
            copy->stream_index = 0;
            av_packet_rescale_ts(copy, in->streams[stream]->time_base, s->time_base);
            av_interleaved_write_frame(out, copy);
            av_packet_free(&copy);
        }
        av_write_trailer(out);
        avio_closep(&out->pb);
        avformat_free_context(out);
        if (!qembench::SyncFile(path)) {
            state.SkipWithError("the muxer's file did not reach the disk");
            break;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        struct stat st {};
        written = ::stat(path.c_str(), &st) == 0 ? std::int64_t(st.st_size) : 0;
        if (written <= 0) {
            state.SkipWithError("the muxer wrote nothing");
            break;
        }
        measured += seconds;
        state.SetIterationTime(seconds * double(ours) / double(written));
    }
    state.counters["peer_bytes"] = double(written);
    state.counters["our_bytes"] = double(ours);
    state.counters["peer_seconds"] = benchmark::Counter(measured, benchmark::Counter::kAvgIterations);
    for (AVPacket*& p : packets)
        av_packet_free(&p);
    avformat_close_input(&in);
}

// The bytes of our recording written with direct I/O, up to the sync of
// the file, from as much memory as the recording's bytes.
void RecordLimit(benchmark::State& state)
{
    const std::int64_t bytes = OurRecordingBytes();
    const std::string path = "/tmp/qem_bench_gxf_clip_limit.bin";
    if (bytes <= 0) {
        state.SkipWithError("our recording failed");
        return;
    }
    for (auto _ : state) {
        const double fastest = qembench::FastestWay(
            {{1 << 20, 1}, {2 << 20, 4}},
            [&](const qembench::DirectWay& way) {
                // Every byte from memory of its own, as our writer's blocks.
                return qembench::DirectWriteFile(path, bytes, way.request, way.streams, true, std::size_t(bytes));
            },
            [&] { std::remove(path.c_str()); });
        if (fastest < 0) {
            state.SkipWithError("the direct write failed");
            return;
        }
        state.SetIterationTime(fastest);
    }
    std::remove(path.c_str());
}

void InOrderOurs(benchmark::State& state) { Ours(state, false, false); }
void InOrderPeer(benchmark::State& state) { PeerRun(state, false, false); }
void RandomOurs(benchmark::State& state) { Ours(state, true, false); }
void RandomPeer(benchmark::State& state) { PeerRun(state, true, false); }
void RecordOurs(benchmark::State& state) { RecordWithOurs(state, false); }
void RecordPeer(benchmark::State& state) { RecordWithPeer(state, false); }
void ColdInOrderOurs(benchmark::State& state) { Ours(state, false, true); }
void ColdInOrderPeer(benchmark::State& state) { PeerRun(state, false, true); }
void ColdRandomOurs(benchmark::State& state) { Ours(state, true, true); }
void ColdRandomPeer(benchmark::State& state) { PeerRun(state, true, true); }
void ColdRecordOurs(benchmark::State& state) { RecordWithOurs(state, true); }
void ColdRecordPeer(benchmark::State& state) { RecordWithPeer(state, true); }

BENCHMARK(InOrderOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(InOrderPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(RandomOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(RandomPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(RecordOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(RecordPeer)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);
BENCHMARK(RecordLimit)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);
BENCHMARK(ColdInOrderOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(ColdInOrderPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(ColdRandomOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(ColdRandomPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(ColdRecordOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(ColdRecordPeer)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);
BENCHMARK(RecordLimit)->Name("ColdRecordLimit")->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);

}  // namespace

int main(int argc, char** argv)
{
    // The fixture is made before any case runs, so that no timed iteration
    // includes ffmpeg's encode.
    if (access(File().c_str(), R_OK) != 0)
        return 1;
    return qembench::RunWithRatios(argc, argv);
}
