// The cases of the pixel_convert program, each as three benchmarks that
// bench/common's RunWithRatios runs interleaved and compares: "Ours/<case>",
// "Peer/<case>" and "Limit/<case>". Every kernel runs on this thread, so
// the program compares CPU time.
//
// The limit of a row converter is the same bytes read and written per row
// with nothing computed, moved the fastest of six ways: bench/common's
// CopyLimit (memcpy per row), a loop of 32-byte loads and stores (what the
// vectorised converters' rows do, without their shuffles), the same loop
// with non-temporal stores, which write the output without reading its
// lines first, that loop with the input fetched ahead non-temporally (as
// the SSE2 converters read it), and a loop that spreads a row's loads
// among its streamed stores (reading while writing, as a converter's loop
// does; the ways that read a whole row before writing it lost to the 3-byte
// imports on frames beyond the cache), and a loop that streams each 32-byte
// store right behind the loads that give it its bytes (as a converter that
// shuffles a vector of pixels a step does; without it the RGBA64 import
// measured up to 1.07 of its limit). memcpy alone is not a limit:
// converters of 3-byte pixels beat it by up to 40% here. Which way is
// fastest changes with the byte counts and with what the machine does
// meanwhile (one choice made at set-up let the 3-byte converters measure up
// to 1.24 of their limit), so every iteration of a limit runs all the ways
// on the case's own rows and counts the thread CPU time of the fastest
// ("Limit/<case>/manual_time"; see RunFastest): a true lower bound, so that
// a share of the limit stays at most 1 within the noise.
#pragma once

#include "bench/common/CopyLimit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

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

using TimedKernel = std::function<double()>;  // seconds of the work just done
using MakeTimedKernel = std::function<TimedKernel()>;

// The limit side of a case: each iteration's time is what the kernel
// returns. Every repetition runs it once untimed first.
inline void RegisterLimit(const std::string& name, std::int64_t outBytes, MakeTimedKernel make)
{
    auto cached = std::make_shared<TimedKernel>();
    benchmark::RegisterBenchmark(("Limit/" + name).c_str(),
                                 [=](benchmark::State& state) {
                                     if (!*cached)
                                         *cached = make();
                                     const TimedKernel& kernel = *cached;
                                     if (!kernel) {
                                         state.SkipWithError("no limit");
                                         return;
                                     }
                                     kernel();
                                     for (auto _ : state) {
                                         state.SetIterationTime(kernel());
                                         benchmark::ClobberMemory();
                                     }
                                     state.SetBytesProcessed(state.iterations() * outBytes);
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

class RowLimit {
    // memcpy rows; 32-byte loads and stores; the same with streamed stores;
    // and with streamed stores and the input fetched ahead without keeping
    // it in the caches (as the SSE2 converters read it).
    // And a loop that reads and writes a row together (its loads spread
    // among its streamed stores in the rows' proportion, as a converter's
    // loop does), so that the input is read while the output goes out.
    // And a copy that streams each 32-byte store right behind the load
    // that gives it its bytes (a converter of 8-byte pixels that shuffles
    // four pixels a vector moves its bytes so; the ways above left such a
    // converter up to 7% faster than its "limit").
    enum class Way { Copy, Loop, Streamed, StreamedNta, Interleaved, Paired };
    static constexpr int kWays = 6;

public:
    // report: print each way's time at set-up.
    RowLimit(std::size_t inBytes, std::size_t outBytes, char* out, std::size_t outPitch, const char* in,
             std::size_t inPitch, int rows, bool report = true)
        : mCopy(inBytes, outBytes), mIn(inBytes), mOut(outBytes), mOutRow(out), mOutPitch(outPitch), mInRow(in),
          mInPitch(inPitch), mRows(rows)
    {
        mVector = Avx2() && inBytes >= 32 && outBytes >= 32;
        if (!mVector || !report)
            return;  // memcpy rows
        // For the program's output: each way's second of two runs at set-up.
        double spent[kWays];
        for (int w = 0; w < kWays; ++w) {
            Run(static_cast<Way>(w));
            const double start = ThreadSeconds();
            Run(static_cast<Way>(w));
            spent[w] = ThreadSeconds() - start;
        }
        std::fprintf(stderr,
                     "limit of %zu -> %zu bytes a row, the fastest way in every iteration (at set-up: memcpy %.3f, "
                     "loop %.3f, streamed %.3f, streamed with non-temporal reads %.3f, interleaved %.3f, paired "
                     "%.3f ms a frame)\n",
                     inBytes, outBytes, spent[0] * 1e3, spent[1] * 1e3, spent[2] * 1e3, spent[3] * 1e3,
                     spent[4] * 1e3, spent[5] * 1e3);
    }

    // Runs every way twice, the first one in turn, and returns the thread
    // CPU time in seconds of the fastest second run: a way's second run
    // meets the caches as its own last run left them, as a converter's
    // repeated runs do (streamed stores leave the output out of the cache,
    // plain stores leave it in).
    double RunFastest()
    {
        const int ways = mVector ? kWays : 1;
        double fastest = 0;
        for (int k = 0; k < ways; ++k) {
            const Way way = static_cast<Way>((mTurn + k) % ways);
            Run(way);
            const double start = ThreadSeconds();
            Run(way);
            const double spent = ThreadSeconds() - start;
            fastest = k == 0 ? spent : std::min(fastest, spent);
        }
        mTurn = (mTurn + 1) % ways;
        return fastest;
    }

    // Buffers beyond the cache: frames, each limit on a pair of frames, used
    // in turn (turn: the next one), a pair a run. Every way runs once on the
    // next pair and then, timed, on the pair after it, which no run has
    // touched since the other pairs went through the cache (as a converter's
    // next run meets its next frame); the thread CPU time in seconds of the
    // fastest timed run.
    static double RunFastest(const std::vector<std::unique_ptr<RowLimit>>& frames, std::size_t& turn)
    {
        RowLimit& first = *frames.front();
        const int ways = first.mVector ? kWays : 1;
        double fastest = 0;
        for (int k = 0; k < ways; ++k) {
            const Way way = static_cast<Way>((first.mTurn + k) % ways);
            frames[turn++ % frames.size()]->Run(way);
            RowLimit& timed = *frames[turn++ % frames.size()];
            const double start = ThreadSeconds();
            timed.Run(way);
            const double spent = ThreadSeconds() - start;
            fastest = k == 0 ? spent : std::min(fastest, spent);
        }
        first.mTurn = (first.mTurn + 1) % ways;
        return fastest;
    }

private:
    void Run(Way way)
    {
        if (way == Way::Copy || !mVector)
            mCopy.Run(mOutRow, mOutPitch, mInRow, mInPitch, mRows);
        else if (way == Way::Interleaved)
            Interleaved();
        else if (way == Way::Paired)
            Paired();
        else
            Loop(way != Way::Loop, way == Way::StreamedNta);
    }

    static double ThreadSeconds()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
    }

    static bool Avx2()
    {
#if defined(__x86_64__)
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }

#if defined(__x86_64__)
    // Each row: its input read in 32-byte loads (ORed together, so that
    // none can be left out), then its output written in 32-byte stores of
    // the result; the rows' last bytes in overlapping chunks. Nothing ties a
    // store to a particular load, so the loop costs no more than the loads
    // and stores themselves.
    __attribute__((target("avx2"))) void Loop(bool streamed, bool ahead)
    {
        for (int y = 0; y < mRows; ++y) {
            const char* in = mInRow + static_cast<std::size_t>(y) * mInPitch;
            char* out = mOutRow + static_cast<std::size_t>(y) * mOutPitch;
            __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + mIn - 32));
            __m256i a1 = _mm256_setzero_si256(), a2 = a1, a3 = a1;
            std::size_t i = 0;
            for (; i + 128 <= mIn; i += 128) {
                if (ahead)
                    _mm_prefetch(in + i + 512, _MM_HINT_NTA);
                a0 = _mm256_or_si256(a0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)));
                a1 = _mm256_or_si256(a1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 32)));
                a2 = _mm256_or_si256(a2, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 64)));
                a3 = _mm256_or_si256(a3, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 96)));
            }
            for (; i + 32 <= mIn; i += 32)
                a0 = _mm256_or_si256(a0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)));
            const __m256i v = _mm256_or_si256(_mm256_or_si256(a0, a1), _mm256_or_si256(a2, a3));
            // Streamed stores need 32-byte aligned rows: the others store
            // plainly.
            const bool stream = streamed && reinterpret_cast<std::uintptr_t>(out) % 32 == 0;
            std::size_t o = 0;
            if (stream)
                for (; o + 32 <= mOut; o += 32)
                    _mm256_stream_si256(reinterpret_cast<__m256i*>(out + o), v);
            else
                for (; o + 32 <= mOut; o += 32)
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), v);
            // The row's last bytes, where whole chunks left some (a plain
            // store over a line just streamed would cost a write-back).
            if (o < mOut)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + mOut - 32), v);
        }
        _mm_sfence();
    }
    // Each row: 128 bytes of output a step (streamed where the row is
    // 32-byte aligned), and before each step the 32-byte loads of the input
    // that belong to the output so far; the loads are ORed together and
    // the stores write what the last row's loads gave, so that no store
    // waits for a load.
    __attribute__((target("avx2"))) void Interleaved()
    {
        __m256i v = _mm256_setzero_si256();
        for (int y = 0; y < mRows; ++y) {
            const char* in = mInRow + static_cast<std::size_t>(y) * mInPitch;
            char* out = mOutRow + static_cast<std::size_t>(y) * mOutPitch;
            const bool stream = reinterpret_cast<std::uintptr_t>(out) % 32 == 0;
            __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + mIn - 32)), a1 = v;
            std::size_t i = 0, o = 0;
            for (; o + 128 <= mOut; o += 128) {
                const std::size_t until = std::min(mIn - mIn % 64, (o + 128) * mIn / mOut / 64 * 64);
                for (; i < until; i += 64) {
                    a0 = _mm256_or_si256(a0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)));
                    a1 = _mm256_or_si256(a1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 32)));
                }
                auto* q = reinterpret_cast<__m256i*>(out + o);
                if (stream) {
                    _mm256_stream_si256(q, v);
                    _mm256_stream_si256(q + 1, v);
                    _mm256_stream_si256(q + 2, v);
                    _mm256_stream_si256(q + 3, v);
                } else {
                    _mm256_storeu_si256(q, v);
                    _mm256_storeu_si256(q + 1, v);
                    _mm256_storeu_si256(q + 2, v);
                    _mm256_storeu_si256(q + 3, v);
                }
            }
            for (; i + 32 <= mIn; i += 32)
                a0 = _mm256_or_si256(a0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)));
            for (; o + 32 <= mOut; o += 32)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), v);
            // The row's last bytes, where whole chunks left some (a plain
            // store over a line just streamed would cost a write-back).
            if (o < mOut)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + mOut - 32), v);
            v = _mm256_or_si256(a0, a1);
        }
        _mm_sfence();
    }
    // Each row: 32 bytes of output a step, each store (streamed where the
    // row is 32-byte aligned) writing what the loads just before it read
    // (the input up to the step's share of the row, ORed together; where
    // the input is shorter than the output, a step without loads of its
    // own stores the last one's); no store waits for an earlier step's
    // loads. The row's last bytes in overlapping chunks.
    __attribute__((target("avx2"))) void Paired()
    {
        for (int y = 0; y < mRows; ++y) {
            const char* in = mInRow + static_cast<std::size_t>(y) * mInPitch;
            char* out = mOutRow + static_cast<std::size_t>(y) * mOutPitch;
            const bool stream = reinterpret_cast<std::uintptr_t>(out) % 32 == 0;
            const auto* src = reinterpret_cast<const __m256i*>(in);
            std::size_t i = 0, o = 0;
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + mIn - 32));
            if (mIn == mOut && stream) {
                for (; o + 64 <= mOut; o += 64) {
                    auto* q = reinterpret_cast<__m256i*>(out + o);
                    _mm256_stream_si256(q, _mm256_loadu_si256(src + o / 32));
                    _mm256_stream_si256(q + 1, _mm256_loadu_si256(src + o / 32 + 1));
                }
                i = o;
            }
            for (; o + 32 <= mOut; o += 32) {
                const std::size_t until = std::min(mIn, (o + 32) * mIn / mOut);
                if (i + 32 <= until) {
                    v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
                    for (i += 32; i + 32 <= until; i += 32)
                        v = _mm256_or_si256(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)));
                }
                auto* q = reinterpret_cast<__m256i*>(out + o);
                if (stream)
                    _mm256_stream_si256(q, v);
                else
                    _mm256_storeu_si256(q, v);
            }
            for (; i + 32 <= mIn; i += 32)
                v = _mm256_or_si256(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)));
            if (o < mOut)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + mOut - 32), v);
        }
        _mm_sfence();
    }
#else
    void Paired() { mCopy.Run(mOutRow, mOutPitch, mInRow, mInPitch, mRows); }
    void Loop(bool, bool) { mCopy.Run(mOutRow, mOutPitch, mInRow, mInPitch, mRows); }
    void Interleaved() { mCopy.Run(mOutRow, mOutPitch, mInRow, mInPitch, mRows); }
#endif

    qembench::CopyLimit mCopy;
    std::size_t mIn, mOut;
    char* mOutRow;
    std::size_t mOutPitch;
    const char* mInRow;
    std::size_t mInPitch;
    int mRows;
    bool mVector = false;  // AVX2 and rows of at least 32 bytes
    int mTurn = 0;
};

}  // namespace pixelbench
