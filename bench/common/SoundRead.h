// The sound rows of the reader benchmarks: Ours reads a clip's sound in
// blocks of 1,920 sample frames in order through OmekIo::LoadAudioFrames,
// from the open; Peer decodes the same file's sound with libavcodec's own
// decoder into 32-bit samples (FfmpegDecode.h). Both report the seconds of
// sound made a second of wall time ("x real time").
#pragma once

#include "bench/common/FfmpegDecode.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qembench {

constexpr int kSoundBlock = 1920;

// open() gives a fresh clip of the sound (a pointer like object, null when
// it did not open); the clip is stereo.
template <class Open>
void ReadSoundInOrder(benchmark::State& state, Open open)
{
    std::vector<char> buffer(kSoundBlock * 2 * 4 + 8192);
    std::int64_t samples = 0;
    for (auto _ : state) {
        auto clip = open();
        if (!clip) {
            state.SkipWithError("the sound clip did not open");
            return;
        }
        const std::int64_t count = static_cast<std::int64_t>(clip->mClipCount);
        for (std::int64_t at = 0; at + kSoundBlock <= count; at += kSoundBlock) {
            int offset = 0, filled = 0;
            if (!clip->LoadAudioFrames(at, kSoundBlock, buffer.data(), static_cast<int>(buffer.size()), &offset,
                                       &filled) ||
                filled != kSoundBlock * 2 * 4) {
                state.SkipWithError("a block failed");
                return;
            }
        }
        samples += count;
    }
    state.counters["x real time"] = benchmark::Counter(static_cast<double>(samples) / 48000, benchmark::Counter::kIsRate);
}

// The peer of ReadSoundInOrder; at least the samples given must come out.
inline void DecodeSoundPeer(benchmark::State& state, const std::string& path, std::int64_t atLeast)
{
    std::int64_t samples = 0;
    for (auto _ : state) {
        const std::int64_t made = DecodeSoundToS32(path);
        if (made < atLeast) {
            state.SkipWithError("the peer's decode failed");
            return;
        }
        samples += made;
    }
    state.counters["x real time"] = benchmark::Counter(static_cast<double>(samples) / 48000, benchmark::Counter::kIsRate);
}

}  // namespace qembench
