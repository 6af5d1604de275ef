// Recording XAVC Intra class 100 1080p50 from uncompressed V210 frames: ours
// through the XAVC writer (PutFrame per frame, the parallel encoder on 1, 2
// and 4 workers, the file finalised at the end); the peer libavcodec's
// libx264 encoder and libavformat's MXF muxer in this process encoding the
// same frames (unpacked by libavcodec's v210 decoder, as ffmpeg reads
// "-f v210") with the x264 settings our encoder hands to libx264 for that
// class (the same preset, rate control, profile, option text, slices,
// constant-rate buffer and context fields, set by the same functions).
// Both write video only.
//
// Equal threads: every worker of ours runs x264 with eight sliced threads
// (one per slice), so N workers run 8 N threads; the peer runs one libx264
// encoder with 8 N frame threads, the usual way of spreading one encode
// over many threads.
#include "bench/common/CycledPictures.h"
#include "bench/common/FfmpegRecorder.h"
#include "bench/common/RatioReporter.h"
#include "omek/codec/VideoEncoder.h"
#include "omek/codec/X264Settings.h"
#include "omek/mxfclip/OmekFreeMxfWriterXavc.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const int kWidth = 1920, kHeight = 1080, kFrames = 25, kDistinct = 5;
const double kRate = 50.0;
const char* const kOptions = "x=1920,y=1080,pixel=192,fps=50,fields=1,channels=0,count=25";

std::string Folder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

std::string OursPath()
{
    return Folder() + "/xavc_bench_ours.mxf";
}
std::string PeerPath()
{
    return Folder() + "/xavc_bench_peer.mxf";
}

int Pitch()
{
    return OmekIo::GetLinePitch(192, kWidth);
}

// A V210 picture with moving detail, so that the coder has work in every
// picture: 10-bit words of luma and chroma packed three to 32 bits.
std::vector<char> Picture(int n)
{
    const int pitch = Pitch();
    std::vector<char> p(static_cast<std::size_t>(pitch) * kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(&p[static_cast<std::size_t>(y) * pitch]);
        for (int w = 0; w < kWidth / 6 * 4; ++w) {
            std::uint32_t words[3];
            for (int k = 0; k < 3; ++k) {
                const int x = w * 3 + k;
                const double phase = (x + 9 * n) * 0.02 + (y - 5 * n) * 0.017;
                const int noise = static_cast<int>((x * 7919u + y * 104729u + n * 31u) % 33u) - 16;
                int v = static_cast<int>(512 + 300 * std::sin(phase)) + ((x / 64 + y / 48 + n) % 2 ? 80 : -80) + noise;
                words[k] = static_cast<std::uint32_t>(v < 64 ? 64 : v > 940 ? 940 : v);
            }
            row[w] = words[0] | (words[1] << 10) | (words[2] << 20);
        }
    }
    return p;
}

const std::vector<std::vector<char>>& Pictures()
{
    static const auto pictures = qembench::MakePictures(kDistinct, Picture);
    return pictures;
}

void XavcClass100Ours(benchmark::State& state)
{
    const int workers = static_cast<int>(state.range(0));
    OmekFreeMxfWriterSettings& settings = GlobalOmekFreeMxfWriterSettings();
    settings.parallelVideoEncoders = workers;
    settings.threadsPerEncoder = 1;
    const auto& pictures = Pictures();
    for (auto _ : state) {
        std::unique_ptr<OmekFreeMxfWriterXAVC> w(new OmekFreeMxfWriterXAVC());
        if (!w->CreateSequence(OursPath().c_str(), kOptions)) {
            state.SkipWithError("CreateSequence failed");
            return;
        }
        for (int n = 0; n < kFrames; ++n) {
            const std::vector<char>& p = pictures[n % kDistinct];
            w->mTimeCode = 0x10000000;
            if (!w->PutFrame(p.data(), static_cast<int>(p.size()), 0, static_cast<int>(p.size()))) {
                state.SkipWithError("PutFrame failed");
                return;
            }
        }
        if (!w->EndWriting())
            state.SkipWithError("EndWriting failed");
    }
}

// The x264 settings our encoder uses for XAVC Intra class 100 at 1080p50
// (see avstreamcodec::VideoEncoder::Init), set on the peer's context.
void ConfigurePeer(int fullRange, const avstreamcodec::XavcType* type, AVCodecContext* c, AVDictionary** dictionary)
{
    using namespace avstreamcodec;
    X264Request request;
    request.speedPreset = 2;
    request.rateMode = 0;
    request.profile = "high422";
    request.levelIndex = 17;
    request.videoPreset = 12;
    request.height = kHeight;
    request.frameRate = kRate;
    request.fullRange = fullRange;
    request.bitRate = type->bitRate;
    X264Settings base;
    base.qcompress = 0.6f;
    base.iQuantFactor = 0.7f;
    base.qmin = 8;
    base.qmax = -1;
    ApplyX264Settings(BuildX264Settings(request, base), c, dictionary);
    c->flags |= AV_CODEC_FLAG_LOW_DELAY;
    c->slices = 8;
    c->gop_size = 1;
    c->rc_buffer_size = type->limitAt25Or50 * 8;
    c->rc_max_rate = static_cast<std::int64_t>(std::floor(type->limitAt25Or50 * 8.0 * kRate));
    c->bit_rate = c->rc_max_rate;
}

int& FullRange()
{
    static int range = 0;
    return range;
}

void XavcClass100Peer(benchmark::State& state)
{
    qembench::RecorderSettings s;
    s.path = PeerPath();
    s.muxer = "mxf";
    s.codec = "libx264";
    s.width = kWidth;
    s.height = kHeight;
    s.rate = AVRational{50, 1};
    s.v210 = true;
    s.format = AV_PIX_FMT_YUV422P10LE;
    s.threads = 8 * static_cast<int>(state.range(0));
    s.threadType = FF_THREAD_FRAME;
    const avstreamcodec::XavcType* type = avstreamcodec::VideoEncoder::FindXavcType(12, kWidth, kHeight);
    if (!type) {
        state.SkipWithError("no XAVC class 100 type at 1080p");
        return;
    }
    s.configure = [type](AVCodecContext* c, AVDictionary** dictionary) {
        ConfigurePeer(FullRange(), type, c, dictionary);
    };
    qembench::RecordEveryIteration(state, s, Pictures(), kFrames, Pitch());
}

} // namespace

BENCHMARK(XavcClass100Ours)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(XavcClass100Peer)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    {
        // The range our writer hands its encoder for these options.
        OmekFreeMxfWriterXAVC probe;
        if (probe.CreateSequence(OursPath().c_str(), kOptions))
            FullRange() = probe.mRange == 2 ? 1 : 0;
        probe.mEnded = true;
    }
    const int result = qembench::RunWithRatios(argc, argv);
    unlink(OursPath().c_str());
    unlink(PeerPath().c_str());
    return result;
}
