// The cases of the pixel_convert program, each as three benchmarks that
// bench/common's RunWithRatios runs interleaved and compares: "Ours/<case>",
// "Peer/<case>" and "Limit/<case>". Every kernel runs on this thread, so
// the program compares CPU time.
//
// The limit of a row converter is the same bytes read and written per row
// with nothing computed, moved the faster of two ways: bench/common's
// CopyLimit (memcpy per row) and a loop of 32-byte loads and stores, which is
// what the vectorised converters' rows do. For rows of some lengths (those of
// 3-byte pixels at 1920) the loop is the faster, so memcpy alone would give a
// limit that the converters beat. The two are timed against each other when
// the limit is set up.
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
            return;
        // Output chunk k takes the input chunks [first, end): every input
        // chunk is read, once when the input is the longer row.
        for (std::size_t k = 0; k < outChunks; ++k) {
            const std::size_t first = k * inChunks / outChunks;
            const std::size_t end = std::max(first + 1, (k + 1) * inChunks / outChunks);
            mMap.emplace_back(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end));
        }
        // The faster of the two over a few frames each, both warm.
        double copy = 0, loop = 0;
        mUseLoop = false;
        Run();
        for (int turn = 0; turn < 6; ++turn) {
            mUseLoop = turn % 2 == 1;
            const auto start = std::chrono::steady_clock::now();
            Run();
            (mUseLoop ? loop : copy) += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        mUseLoop = loop < copy;
        std::fprintf(stderr, "limit of %zu -> %zu bytes a row: %s (memcpy %.3f ms, loop %.3f ms a frame)\n", inBytes,
                     outBytes, mUseLoop ? "loop" : "memcpy", copy / 3 * 1e3, loop / 3 * 1e3);
    }

    void Run()
    {
        if (!mUseLoop) {
            mCopy.Run(mOutRow, mOutPitch, mInRow, mInPitch, mRows);
            return;
        }
        Loop();
    }

    bool UsesLoop() const { return mUseLoop; }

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
    __attribute__((target("avx2"))) void Loop()
    {
        const std::size_t tailIn = mIn - 32, tailOut = mOut - 32;
        for (int y = 0; y < mRows; ++y) {
            const char* in = mInRow + static_cast<std::size_t>(y) * mInPitch;
            char* out = mOutRow + static_cast<std::size_t>(y) * mOutPitch;
            __m256i last = _mm256_setzero_si256();
            for (std::size_t k = 0; k < mMap.size(); ++k) {
                __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * mMap[k].first));
                for (std::uint32_t i = mMap[k].first + 1; i < mMap[k].second; ++i)
                    v = _mm256_or_si256(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * i)));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * k), v);
                last = v;
            }
            // The rows' last bytes, in overlapping chunks.
            last = _mm256_or_si256(last, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + tailIn)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + tailOut), last);
        }
    }
#else
    void Loop() { mCopy.Run(mOutRow, mOutPitch, mInRow, mInPitch, mRows); }
#endif

    qembench::CopyLimit mCopy;
    std::size_t mIn, mOut;
    char* mOutRow;
    std::size_t mOutPitch;
    const char* mInRow;
    std::size_t mInPitch;
    int mRows;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> mMap;
    bool mUseLoop = false;
};

}  // namespace pixelbench
