// Recording XAVC Intra class 100 1080p50 from uncompressed V210 frames: ours
// through the XAVC writer (PutFrame per frame, the parallel encoder on 1, 2
// and 4 workers, the file finalised at the end); the peer ffmpeg encoding
// the same frames from a V210 file with libx264 into an MXF file, on as many
// threads, with the x264 settings our encoder hands to libx264 for that
// class (the same preset, rate control, profile, option text, slices,
// constant-rate buffer and context fields, built by the same functions).
// Both write video only.
//
// Every worker of ours runs x264 with the writer's eight sliced threads; the
// peer runs one libx264 encoder with frame threads, the usual way of
// spreading one ffmpeg encode over N threads.
#include "bench/common/CycledPictures.h"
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

std::string RawPath()
{
    return Folder() + "/xavc_bench_frames.v210";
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

bool WriteRaw()
{
    return qembench::WriteCycledPictures(RawPath(), Pictures(), kFrames);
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

// The ffmpeg arguments of the x264 settings our encoder uses for XAVC
// Intra class 100 at 1080p50 (see avstreamcodec::VideoEncoder::Init).
std::string PeerX264Arguments(int fullRange)
{
    using namespace avstreamcodec;
    const XavcType* type = VideoEncoder::FindXavcType(12, kWidth, kHeight);
    if (!type)
        return std::string();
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
    const X264Settings s = BuildX264Settings(request, base);
    char text[512];
    const long long maxRate = static_cast<long long>(std::floor(type->limitAt25Or50 * 8.0 * kRate));
    std::snprintf(text, sizeof text,
                  " -qcomp %g -i_qfactor %g -qmin %d -qmax %d -cmp %d -subq %d -me_range %d -bf %d -refs %d"
                  " -trellis %d -flags %cloop+low_delay -slices 8 -g 1 -b:v %lld -maxrate %lld -bufsize %d",
                  static_cast<double>(s.qcompress), static_cast<double>(s.iQuantFactor), s.qmin, s.qmax, s.meCmp,
                  s.meSubpelQuality, s.meRange, s.maxBFrames, s.refs, s.trellis, s.loopFilter ? '+' : '-', maxRate,
                  maxRate, type->limitAt25Or50 * 8);
    std::string out = text;
    if (s.maxQdiff >= 0)
        out += " -qdiff " + std::to_string(s.maxQdiff);
    for (const auto& entry : MappedX264Dictionary(s)) {
        const std::string key = entry.first == "profile" ? "profile:v" : entry.first;
        out += " -" + key + " '" + entry.second + "'";
    }
    return out;
}

std::string& PeerArguments()
{
    static std::string text;
    return text;
}

void XavcClass100Peer(benchmark::State& state)
{
    const std::string command = "ffmpeg -v error -y -f v210 -s 1920x1080 -r 50 -i '" + RawPath() +
                                "' -c:v libx264 -pix_fmt yuv422p10le -threads " + std::to_string(state.range(0)) +
                                " -thread_type frame" + PeerArguments() + " -f mxf '" + PeerPath() + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
}

} // namespace

BENCHMARK(XavcClass100Ours)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(XavcClass100Peer)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    int fullRange = 0;
    {
        // The range our writer hands its encoder for these options.
        OmekFreeMxfWriterXAVC probe;
        if (probe.CreateSequence(OursPath().c_str(), kOptions))
            fullRange = probe.mRange == 2 ? 1 : 0;
        probe.mEnded = true;
    }
    PeerArguments() = PeerX264Arguments(fullRange);
    if (PeerArguments().empty() || !WriteRaw()) {
        std::fprintf(stderr, "cannot prepare %s\n", RawPath().c_str());
        return 1;
    }
    std::fprintf(stderr, "peer x264 arguments:%s\n", PeerArguments().c_str());
    const int result = qembench::RunWithRatios(argc, argv);
    unlink(RawPath().c_str());
    unlink(OursPath().c_str());
    unlink(PeerPath().c_str());
    return result;
}
