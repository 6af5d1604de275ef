// The simulated board's JPEG 2000 encode against OpenJPEG on the same
// frames:
//  - Raw2KEncodeOurs: a 1920x1080 RGB frame of 12-bit samples through the
//    board's encoder into the raw code-block streams of its "RAW2K" form
//    (colour transform, five levels of the 9/7 wavelet, the path's default
//    quantisation steps, 32x32 code-blocks), as an encode list runs it.
//  - Raw2KEncodePeer: OpenJPEG coding the same frame irreversibly with the
//    same levels and code-blocks into a codestream of one quality layer
//    (which also builds the packets that the host's rate control builds
//    after the board).
// Frames carry ramps and noise, a different pattern each. Run with
// --benchmark_enable_random_interleaving.

#include "bench/common/OpenJpegEncode.h"
#include "bench/common/RatioReporter.h"
#include "platform/board/SimBoardCodec.h"

#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;

// The path's default steps for five levels, in codestream order.
const std::uint32_t kSteps[16] = {0x7f34, 0x7eae, 0x7ff1, 0x7ff1, 0x76ae, 0x76f1, 0x76f1, 0x6fe0,
                                  0x6f02, 0x6f02, 0x5867, 0x584d, 0x584d, 0x5044, 0x5003, 0x5003};

qemboard::sim::Picture Frame(unsigned seed)
{
    qemboard::sim::Picture p(3);
    std::uint32_t state = seed * 2654435761u + 1;
    for (int c = 0; c < 3; ++c) {
        auto& k = p[static_cast<std::size_t>(c)];
        k.width = kWidth;
        k.height = kHeight;
        k.precision = 12;
        k.samples.resize(static_cast<std::size_t>(kWidth) * kHeight);
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                state = state * 1664525u + 1013904223u;
                k.samples[static_cast<std::size_t>(y) * kWidth + x] =
                    static_cast<std::int32_t>((x * (c + 1) + y + seed * 97) % 3600 + ((state >> 16) & 255));
            }
    }
    return p;
}

const std::vector<qemboard::sim::Picture>& Frames()
{
    static const std::vector<qemboard::sim::Picture> frames = {Frame(1), Frame(2)};
    return frames;
}

void Raw2KEncodeOurs(benchmark::State& state)
{
    qemboard::sim::RawEncodeParams params;
    params.levels = 5;
    params.blockWidth = 32;
    params.blockHeight = 32;
    params.bitDepth = 12;
    params.steps.assign(std::begin(kSteps), std::end(kSteps));
    std::vector<std::uint8_t> streams[6];
    std::string why;
    std::size_t n = 0;
    for (auto _ : state) {
        if (!qemboard::sim::EncodeRaw2K(Frames()[n++ % 2], params, streams, why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        benchmark::DoNotOptimize(streams[0].data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

using Sink = qembench::OpenJpegSink;

bool OpenJpegEncode(const qemboard::sim::Picture& p, Sink& sink)
{
    opj_image_cmptparm_t parms[3];
    std::memset(parms, 0, sizeof parms);
    for (auto& c : parms) {
        c.dx = c.dy = 1;
        c.w = kWidth;
        c.h = kHeight;
        c.prec = 12;
    }
    opj_image_t* image = opj_image_create(3, parms, OPJ_CLRSPC_SRGB);
    if (!image)
        return false;
    image->x1 = kWidth;
    image->y1 = kHeight;
    for (int c = 0; c < 3; ++c)
        std::memcpy(image->comps[c].data, p[static_cast<std::size_t>(c)].samples.data(),
                    p[static_cast<std::size_t>(c)].samples.size() * sizeof(OPJ_INT32));
    const bool ok = qembench::OpenJpegEncode(image, true, sink);
    opj_image_destroy(image);
    return ok;
}

void Raw2KEncodePeer(benchmark::State& state)
{
    Sink sink;
    std::size_t n = 0;
    for (auto _ : state) {
        if (!OpenJpegEncode(Frames()[n++ % 2], sink)) {
            state.SkipWithError("OpenJPEG refused the frame");
            return;
        }
        benchmark::DoNotOptimize(sink.bytes.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

} // namespace

BENCHMARK(Raw2KEncodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(Raw2KEncodePeer)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Both sides run on the calling thread: their CPU times compare.
    return qembench::RunWithRatios(argc, argv, true);
}
