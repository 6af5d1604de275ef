// Transfer-function evaluators against bare powf/log10f loops computing the
// same curve on the same values, and the 1D LUT resampling (65537 to 4097
// board nodes) against a plain interpolation loop. Ours and the peer of a
// pair see the same 4096 component values of a graded picture.
// Run with --benchmark_enable_random_interleaving.
#include "bench/common/RatioReporter.h"
#include "pcf/pcf/CCCustomAnalyzer.h"
#include "pcf/pcf/TransferFunctionParameters.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using DataTypes::TransferFunctionRenderParameters;

// 4096 floats are 16 KiB, so input and output together take 32 KiB and the time goes into the
// curve, not into main memory.
constexpr std::size_t kValues = 4096;

// Ours receive their record by value, as the kernels do.

// Component values in 0..1 as a picture has them: a smooth ramp with detail.
const std::vector<float>& Values()
{
    // Created once with a fixed seed, so both halves of a pair read identical data. Unlike a pure
    // ramp, the detail can push values past the ends, where the clamp turns them into exactly 0 or
    // 1. The table lookup in LutPeer relies on that range.
    static const std::vector<float> values = [] {
        std::mt19937 random(82);
        std::uniform_real_distribution<float> detail(-0.05f, 0.05f);
        std::vector<float> v(kValues);
        for (std::size_t i = 0; i < kValues; ++i)
            v[i] = std::fmin(1.0f, std::fmax(0.0f, static_cast<float>(i) / kValues + detail(random)));
        return v;
    }();
    return values;
}

TransferFunctionRenderParameters Record(const CEC::TransferFunctionParameters& p)
{
    return static_cast<TransferFunctionRenderParameters>(p);
}

// Times one pass of f over all values. Each lambda has its own type, so every case gets its own
// instance of this loop, into which the compiler can inline the curve. Ours and the peer thus
// share the same loop around them.
template <typename F>
void Run(benchmark::State& state, F f)
{
    const std::vector<float>& in = Values();
    std::vector<float> out(kValues);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kValues; ++i)
            out[i] = f(in[i]);
        // Lets the output address escape, without which the clobber would not force the stores
        // into out.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}

// These records are built before main runs. The lambdas below capture their own copies, so the
// timed loop does not read the globals.
const TransferFunctionRenderParameters kGamma = Record(CEC::TransferFunctionParameters::CreatePlainGamma(2.4));
const TransferFunctionRenderParameters kScaled = Record(CEC::TransferFunctionParameters::CreateScaledGamma(2.6, 0.9));
// The power branch gives 1.099 x 0.018^0.45 - 0.099, about 0.0812, at the join, close to the
// line's 4.5 x 0.018 = 0.081. The decode record below starts its power branch near that value, at
// 0.081243.
const TransferFunctionRenderParameters kSegmentEncode =
    Record(CEC::TransferFunctionParameters::CreateGammaLinearSegment(0.45, 4.5, 1.099, -0.099, 0.018));
const TransferFunctionRenderParameters kSegmentDecode = Record(CEC::TransferFunctionParameters::CreateGammaLinearSegment(
    1.0 / 0.45, 1.0 / 4.5, 1.0 / 1.099, 0.099, 0.081243));
const TransferFunctionRenderParameters kPQ = Record(CEC::TransferFunctionParameters::CreatePQ());
const TransferFunctionRenderParameters kLogC = Record(CEC::TransferFunctionParameters::CreateLogC(2, 2, 800));

void PlainGammaOurs(benchmark::State& s) { Run(s, [p = kGamma](float x) { return CEC::TransferFunctionDecode(x, p); }); }
void PlainGammaPeer(benchmark::State& s) { Run(s, [](float x) { return powf(x, 2.4f); }); }
void ScaledGammaOurs(benchmark::State& s) { Run(s, [p = kScaled](float x) { return CEC::TransferFunctionEncode(x, p); }); }
void ScaledGammaPeer(benchmark::State& s) { Run(s, [](float x) { return powf(x * 0.9f, 2.6f); }); }
void SegmentDecodeOurs(benchmark::State& s)
{
    Run(s, [p = kSegmentDecode](float x) { return CEC::TransferFunctionGammaDecode(x, p); });
}
void SegmentDecodePeer(benchmark::State& s)
{
    // Taken from the record of our version, so both use the same constants. The offset is added
    // before scaling: an input of 1 gives (1 + 0.099) / 1.099 = 1. The peer does not test for the
    // linear part and costs one powf per value.
    const float o = kSegmentDecode.mOffset, sc = kSegmentDecode.mScale, g = kSegmentDecode.mGamma;
    Run(s, [=](float x) { return powf((x + o) * sc, g); });
}
void SegmentEncodeOurs(benchmark::State& s)
{
    Run(s, [p = kSegmentEncode](float x) { return CEC::TransferFunctionGammaEncode(x, p); });
}
void SegmentEncodePeer(benchmark::State& s) { Run(s, [](float x) { return powf(x, 0.45f) * 1.099f - 0.099f; }); }
void PQDecodeOurs(benchmark::State& s) { Run(s, [p = kPQ](float x) { return CEC::TransferFunctionPQDecode(x, p); }); }
void PQDecodePeer(benchmark::State& s)
{
    Run(s, [](float x) {
        // The two exponents are the reciprocals of those in PQEncodePeer, 1 / 78.84375 and 1 /
        // 0.1593017578125, applied in reverse order. At x = 1, p is 1 and the quotient is
        // 0.1640625 / 0.1640625 = 1.
        const float p = powf(x, 0.012683313f);
        return powf((p - 0.8359375f) / (18.8515625f - 18.6875f * p), 6.2773948f);
    });
}
void PQEncodeOurs(benchmark::State& s) { Run(s, [p = kPQ](float x) { return CEC::TransferFunctionPQEncode(x, p); }); }
void PQEncodePeer(benchmark::State& s)
{
    Run(s, [](float x) {
        // At x = 1 numerator and denominator are both 19.6875, so full level encodes to 1.
        const float p = powf(x, 0.1593017578125f);
        return powf((0.8359375f + 18.8515625f * p) / (1.0f + 18.6875f * p), 78.84375f);
    });
}
void LogCDecodeOurs(benchmark::State& s) { Run(s, [p = kLogC](float x) { return CEC::TransferFunctionLogCDecode(x, p); }); }
void LogCDecodePeer(benchmark::State& s)
{
    // Points into the global record, which outlives the lambda. The formula undoes LogCEncodePeer
    // step by step: subtract l[4], divide by l[3], raise 10 to the result, subtract l[2], divide
    // by l[1].
    const float* l = kLogC.mLogC;
    Run(s, [=](float x) { return (powf(10.0f, (x - l[4]) / l[3]) - l[2]) / l[1]; });
}
void LogCEncodeOurs(benchmark::State& s) { Run(s, [p = kLogC](float x) { return CEC::TransferFunctionLogCEncode(x, p); }); }
void LogCEncodePeer(benchmark::State& s)
{
    const float* l = kLogC.mLogC;
    Run(s, [=](float x) { return l[3] * log10f(l[1] * x + l[2]) + l[4]; });
}

// A 1024-node LUT of a gamma curve.
std::vector<float> LutTable(std::size_t nodes)
{
    // Needs at least two nodes, since the positions are divided by nodes - 1. The first node is 0
    // and the last exactly 1. BigCurve uses it with 65537 nodes.
    std::vector<float> table(nodes);
    for (std::size_t i = 0; i < nodes; ++i)
        table[i] = std::pow(static_cast<float>(i) / static_cast<float>(nodes - 1), 2.4f);
    return table;
}

void LutOurs(benchmark::State& s)
{
    // The captured record copies only the pointer, so the table is static to stay valid throughout
    // the run.
    static const std::vector<float> table = LutTable(1024);
    TransferFunctionRenderParameters p;
    p.mTransferFunctionMode = ColorFormats::TransferFunctionModeLut1d;
    p.mLut1d.mpLut = table.data();
    p.mLut1d.mMaxIndex = 1023.0f;
    p.mLut1d.mScale = 1023.0f;
    Run(s, [p](float x) { return CEC::TransferFunctionLutEvaluate(x, p); });
}
void LutPeer(benchmark::State& s)
{
    static const std::vector<float> table = LutTable(1024);
    const float* t = table.data();
    Run(s, [=](float x) {
        // For x = 0.5 the position is 511.5: nodes 511 and 512 are mixed half and half. At x = 1
        // floor and ceil both give 1023, so no node past the end is read, as k + 1 would do.
        const float i = x * 1023.0f;
        const float f = floorf(i);
        const std::size_t k = static_cast<std::size_t>(f);
        return t[k] + (t[static_cast<std::size_t>(ceilf(i))] - t[k]) * (i - f);
    });
}

// Resampling a 65537-node float curve onto the 4097 board nodes.
const std::vector<float>& BigCurve()
{
    static const std::vector<float> curve = LutTable(65537);
    return curve;
}

void ResampleOurs(benchmark::State& state)
{
    const Color::LutSectionParameters unit({0.0, 0.0}, {1.0, 1.0});
    // The board axis ends slightly above 1, so that node j stands for the 16-bit code 16 x j: j /
    // 4096 x 65536 / 65535 = 16j / 65535. The last node is code 65536, one beyond the 16-bit
    // range.
    const Color::LutSectionParameters board({0.0, 0.0}, {65536.0 / 65535.0, 1.0});
    std::vector<std::uint32_t> out(4097);
    for (auto _ : state) {
        const bool ok = ColorCorrection::CCCustom::Analyzer::ConvertLut1d<float, std::uint32_t>(
            {BigCurve().data()}, {out.data()}, 65537, 4097, false, unit, board);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
}

void ResamplePeer(benchmark::State& state)
{
    const float* src = BigCurve().data();
    std::vector<std::uint32_t> out(4097);
    for (auto _ : state) {
        for (std::size_t j = 0; j < 4097; ++j) {
            // Turns the board node into a position in the source curve. Node 2048 lands at about
            // 32768.5, between two source nodes.
            double m = static_cast<double>(j) / 4096.0 * (65536.0 / 65535.0) * 65536.0;
            // Node 4096 comes out near 65537, past the last source index 65536. The limit has to
            // be applied before floor and ceil are used as indices.
            m = m > 65536.0 ? 65536.0 : m;
            const double f = std::floor(m);
            const std::size_t k = static_cast<std::size_t>(f);
            const double a = src[k];
            const double v = a + (src[static_cast<std::size_t>(std::ceil(m))] - a) * (m - f);
            // Adding 0.5 makes the truncating cast round to nearest. The clamp keeps the value in
            // 0..65535 first, because casting a negative double to an unsigned type is undefined.
            const double code = std::fmin(65535.0, std::fmax(0.0, v * 65535.0 + 0.5));
            out[j] = static_cast<std::uint32_t>(code);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// Each curve is registered as a couple with a common prefix, Ours followed by Peer. A new case
// needs both halves to yield a ratio.
BENCHMARK(PlainGammaOurs);
BENCHMARK(PlainGammaPeer);
BENCHMARK(ScaledGammaOurs);
BENCHMARK(ScaledGammaPeer);
BENCHMARK(SegmentDecodeOurs);
BENCHMARK(SegmentDecodePeer);
BENCHMARK(SegmentEncodeOurs);
BENCHMARK(SegmentEncodePeer);
BENCHMARK(PQDecodeOurs);
BENCHMARK(PQDecodePeer);
BENCHMARK(PQEncodeOurs);
BENCHMARK(PQEncodePeer);
BENCHMARK(LogCDecodeOurs);
BENCHMARK(LogCDecodePeer);
BENCHMARK(LogCEncodeOurs);
BENCHMARK(LogCEncodePeer);
BENCHMARK(LutOurs);
BENCHMARK(LutPeer);
BENCHMARK(ResampleOurs);
BENCHMARK(ResamplePeer);

}  // namespace

int main(int argc, char** argv)
{
    // The result of the shared runner becomes the exit status of the program.
    return qembench::RunWithRatios(argc, argv);
}
