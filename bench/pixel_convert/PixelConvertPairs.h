// The cases of the pixel_convert program, each as three benchmarks that
// bench/common's RunWithRatios runs interleaved and compares: "Ours/<case>",
// "Peer/<case>" and "Limit/<case>". Every kernel runs on this thread, so
// the program compares CPU time.
//
// The limit of a row converter is the same bytes read and written per row
// with nothing computed, moved the fastest of three ways: bench/common's
// CopyLimit (memcpy per row), a loop of 32-byte loads and stores (what the
// vectorised converters' rows do), and the same loop with non-temporal
// stores, which write the output without reading its lines first. The three
// are timed against each other when the limit is set up. memcpy alone is not
// a limit: converters of 3-byte pixels beat it by up to 40% here.
#pragma once

#include "bench/common/CopyLimit.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pixelbench {

using Kernel = std::function<bool()>;
using MakeKernel = std::function<Kernel()>;

// One side of a case: make builds the kernel (buffers, contexts) on the
// side's first run, outside the timing, and the kernel is kept for the
// later repetitions. Every repetition runs it once untimed first.
inline void RegisterSide(const std::string& side, const std::string& name, std::int64_t outBytes, MakeKernel make)
{
    auto cached = std::make_shared<Kernel>();
    benchmark::RegisterBenchmark((side + "/" + name).c_str(),
                                 [=](benchmark::State& state) {
                                     if (!*cached)
                                         *cached = make();
                                     const Kernel& kernel = *cached;
                                     if (!kernel || !kernel()) {
                                         state.SkipWithError(side == "Peer" ? "the peer has no such conversion"
                                                                            : "conversion failed");
                                         return;
                                     }
                                     for (auto _ : state) {
                                         kernel();
                                         benchmark::ClobberMemory();
                                     }
                                     state.SetBytesProcessed(state.iterations() * outBytes);
                                 })
        ->Unit(benchmark::kMillisecond);
}

class RowLimit {
public:
    RowLimit(std::size_t inBytes, std::size_t outBytes, char* out, std::size_t outPitch, const char* in,
             std::size_t inPitch, int rows)
        : mCopy(inBytes, outBytes), mIn(inBytes), mOut(outBytes), mOutRow(out), mOutPitch(outPitch), mInRow(in),
          mInPitch(inPitch), mRows(rows)
    {
        const std::size_t inChunks = inBytes / 32, outChunks = outBytes / 32;
        if (!Avx2() || inChunks == 0 || outChunks == 0)
            return;  // memcpy rows
        // Output chunk k takes the input chunks [first, end): every input
        // chunk is read, once when the input is the longer row.
        for (std::size_t k = 0; k < outChunks; ++k) {
            const std::size_t first = k * inChunks / outChunks;
            const std::size_t end = std::max(first + 1, (k + 1) * inChunks / outChunks);
            mMap.emplace_back(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end));
        }
        // The fastest of the three over a few frames each, all warm: the
        // first round warms, the next three are timed.
        double spent[3] = {0, 0, 0};
        for (int turn = 0; turn < 12; ++turn) {
            mWay = static_cast<Way>(turn % 3);
            const auto start = std::chrono::steady_clock::now();
            Run();
            if (turn >= 3)
                spent[turn % 3] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        mWay = Way::Copy;
        for (int w = 1; w < 3; ++w)
            if (spent[w] < spent[static_cast<int>(mWay)])
                mWay = static_cast<Way>(w);
        const char* names[3] = {"memcpy", "loop", "streamed loop"};
        std::fprintf(stderr, "limit of %zu -> %zu bytes a row: %s (memcpy %.3f, loop %.3f, streamed %.3f ms a frame)\n",
                     inBytes, outBytes, names[static_cast<int>(mWay)], spent[0] / 3 * 1e3, spent[1] / 3 * 1e3,
                     spent[2] / 3 * 1e3);
    }

    void Run()
    {
        if (mWay == Way::Copy)
            mCopy.Run(mOutRow, mOutPitch, mInRow, mInPitch, mRows);
        else
            Loop(mWay == Way::Streamed);
    }

private:
    static bool Avx2()
    {
#if defined(__x86_64__)
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }

#if defined(__x86_64__)
    __attribute__((target("avx2"))) void Loop(bool streamed)
    {
        const std::size_t tailIn = mIn - 32, tailOut = mOut - 32;
        for (int y = 0; y < mRows; ++y) {
            const char* in = mInRow + static_cast<std::size_t>(y) * mInPitch;
            char* out = mOutRow + static_cast<std::size_t>(y) * mOutPitch;
            // Streamed stores need 32-byte aligned rows: the others store
            // plainly.
            const bool stream = streamed && reinterpret_cast<std::uintptr_t>(out) % 32 == 0;
            __m256i last = _mm256_setzero_si256();
            for (std::size_t k = 0; k < mMap.size(); ++k) {
                __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * mMap[k].first));
                for (std::uint32_t i = mMap[k].first + 1; i < mMap[k].second; ++i)
                    v = _mm256_or_si256(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * i)));
                if (stream)
                    _mm256_stream_si256(reinterpret_cast<__m256i*>(out + 32 * k), v);
                else
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * k), v);
                last = v;
            }
            // The rows' last bytes, in overlapping chunks.
            last = _mm256_or_si256(last, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + tailIn)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + tailOut), last);
        }
        _mm_sfence();
    }
#else
    void Loop(bool) { mCopy.Run(mOutRow, mOutPitch, mInRow, mInPitch, mRows); }
#endif

    qembench::CopyLimit mCopy;
    std::size_t mIn, mOut;
    char* mOutRow;
    std::size_t mOutPitch;
    const char* mInRow;
    std::size_t mInPitch;
    int mRows;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> mMap;
    enum class Way { Copy, Loop, Streamed };
    Way mWay = Way::Copy;
};

}  // namespace pixelbench
