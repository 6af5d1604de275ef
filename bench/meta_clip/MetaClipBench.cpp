// Meta clips against their members, on files ffmpeg writes once per run into
// /tmp:
//  - FramesMov: the 25 frames of a 720 x 576 UYVY movie read through a clip
//    list of two segments of it (Ours) against reading the movie directly
//    (Peer): the meta clip's overhead per frame.
//  - RampMix: one 1000-sample mono segment mixed into the output through the
//    volume ramps at its joins (Ours) against a saturating add of the same
//    samples (Peer) at the same instruction set as ours: eight samples a
//    step with AVX2 where the processor has it (ours uses AVX2 there), else
//    the plain loop.
// The program prints the peer/ours ratios of interleaved runs (wall time for
// the frame reads, CPU time for the single-thread mixing).
#include "bench/common/RatioReporter.h"
#include "omek/container/OmekMetaClip.h"
#include "omek/container/OmekMute.h"
#include "omek/image/OmekBlack.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/quicktime/OmekQT.h"

#include <benchmark/benchmark.h>

#include <immintrin.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string& Movie()
{
    static std::string path;
    if (path.empty()) {
        path = "/tmp/qem_bench_meta_clip.mov";
        const std::string command = "ffmpeg -y -v error -f lavfi -i testsrc2=size=720x576:rate=25 -t 1 -c:v rawvideo "
                                    "-pix_fmt uyvy422 -tag:v 2vuy " + path;
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "ffmpeg could not write %s\n", path.c_str());
        std::ofstream("/tmp/qem_bench_meta_clip.zolt")
            << "## Omek Meta Clip ##\n\"" << path << "\",count=13\n\"" << path << "\",start=13,count=12\n";
    }
    return path;
}

void Register()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    for (auto format : {OmekMetaClipFormat, OmekQTFormat, OmekMuteFormat, OmekBlackFormat})
        OmekFormatRegistry::Register(format());
}

void ReadAll(benchmark::State& state, OmekIo* clip, int frames)
{
    std::vector<char> bytes(std::size_t(720 * 576 * 2) + (1 << 20));
    for (auto _ : state)
        for (int n = 0; n < frames; ++n) {
            int ho = 0, hs = 0, dof = 0, ds = 0;
            clip->OpenFrame(n);
            if (!clip->GetFrame(bytes.data(), int(bytes.size()), &ho, &hs, &dof, &ds))
                state.SkipWithError("frame failed");
            clip->CloseFrame();
        }
}

void FramesMovOurs(benchmark::State& state)
{
    Register();
    Movie();
    std::unique_ptr<OmekIo> clip(OmekIo::New("MetaClip"));
    if (!clip->OpenSequenceEx("/tmp/qem_bench_meta_clip.zolt", 0, -1, "", false)) {
        state.SkipWithError("open failed");
        return;
    }
    ReadAll(state, clip.get(), 25);
}
BENCHMARK(FramesMovOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

void FramesMovPeer(benchmark::State& state)
{
    Register();
    std::unique_ptr<OmekIo> clip(OmekIo::AutoOpen(Movie().c_str(), "", OpenWholeContainer, nullptr));
    if (!clip) {
        state.SkipWithError("open failed");
        return;
    }
    ReadAll(state, clip.get(), 25);
}
BENCHMARK(FramesMovPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int Length = 1000;

void RampMixOurs(benchmark::State& state)
{
    Register();
    OmekMetaClip meta;
    std::unique_ptr<OmekIo> carrier(OmekIo::New("mute"));
    carrier->OpenSequenceEx("no_bells", 0, Length, "channels=1", true);
    meta.VFadeEffects(*carrier, 0, Length, Length);
    std::vector<int> in(Length, 1 << 24), out(Length, 0);
    for (auto _ : state) {
        carrier->AudioMixer(out.data(), 1, in.data(), 1, Length, 0);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(RampMixOurs);

void SaturatingAdd(int* out, const int* in, int from, int n)
{
    for (int i = from; i < n; ++i) {
        const std::int64_t v = std::int64_t(out[i]) + in[i];
        out[i] = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int(v);
    }
}

// Eight samples a step: the wrapped sum, replaced where both inputs have
// one sign and the sum the other by the limit of the inputs' sign.
__attribute__((target("avx2"))) void SaturatingAddAvx2(int* out, const int* in, int n)
{
    const __m256i most = _mm256_set1_epi32(INT32_MAX);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i sum = _mm256_add_epi32(a, b);
        const __m256i overflow = _mm256_and_si256(_mm256_xor_si256(a, sum), _mm256_xor_si256(b, sum));
        const __m256i limit = _mm256_xor_si256(_mm256_srai_epi32(a, 31), most);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_blendv_epi8(sum, limit, _mm256_srai_epi32(overflow, 31)));
    }
    SaturatingAdd(out, in, i, n);
}

void RampMixPeer(benchmark::State& state)
{
    const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        // The vector steps give the plain loop's sums, saturated both ways.
        std::vector<int> a(Length), b(Length), plain, vector;
        for (int i = 0; i < Length; ++i) {
            a[i] = int(std::uint32_t(i) * 2654435761u);
            b[i] = int(std::uint32_t(i) * 40503u * 104729u);
        }
        plain = vector = a;
        SaturatingAdd(plain.data(), b.data(), 0, Length);
        SaturatingAddAvx2(vector.data(), b.data(), Length);
        if (plain != vector) {
            state.SkipWithError("the AVX2 saturating add differs from the plain loop");
            return;
        }
    }
    std::vector<int> in(Length, 1 << 24), out(Length, 0);
    for (auto _ : state) {
        if (avx2)
            SaturatingAddAvx2(out.data(), in.data(), Length);
        else
            SaturatingAdd(out.data(), in.data(), 0, Length);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(RampMixPeer);

}  // namespace

int main(int argc, char** argv) { return qembench::RunWithRatios(argc, argv, true); }
