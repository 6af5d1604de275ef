// Channel audio for the audio thread tests: a channel's audio pool as the
// decoder makes it, and entries of interleaved 16-bit stereo blocks (block k
// holds channels 2k and 2k+1) published into it.
#pragma once

#include "broadcast/lib/preview/AudioPeaks.h"
#include "broadcast/lib/preview/RawBufferPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

namespace audiotest {

using AudioPool = QemCore::AudioBufferPool;
using AudioProducer = QemCore::DataPoolProducer<AudioPool>;
using AudioConsumer = QemCore::DataPoolConsumer<AudioPool>;
using LevelPool = QemCore::AudioPeaksPool;
using LevelConsumer = QemCore::DataPoolConsumer<LevelPool>;

// A channel's audio pool: 3 entries of the decoder's size.
inline std::shared_ptr<AudioPool> MakeAudioPool()
{
    auto pool = std::make_shared<AudioPool>();
    EXPECT_EQ(pool->Allocate(3, 1245184), 3);
    return pool;
}

// A registered consumer sharing the pool, as a channel hands it out.
inline AudioConsumer ConsumerOf(const std::shared_ptr<AudioPool>& pool)
{
    return AudioConsumer(pool.get(), pool, true);
}

// Sample i of channel c.
using Signal = std::function<std::int16_t(int channel, int i)>;

// Publishes an entry of blocks blocks of samples stereo samples each.
inline bool PublishAudio(AudioProducer& producer, int blocks, int samples, const Signal& signal)
{
    QemCore::RawBuffer* buffer = nullptr;
    QemCore::DataPoolAudioProperties* properties = nullptr;
    if (!producer.SelectNext(&buffer, &properties))
        return false;
    const int length = samples * 4;
    for (int block = 0; block < blocks; ++block) {
        auto* out = reinterpret_cast<std::int16_t*>(buffer->data + block * length);
        for (int i = 0; i < samples; ++i) {
            out[2 * i] = signal(2 * block, i);
            out[2 * i + 1] = signal(2 * block + 1, i);
        }
    }
    properties->channelCount = blocks;
    properties->blockLength = length;
    return producer.Commit(3);
}

// One constant value per channel.
inline Signal Constant(std::function<std::int16_t(int channel)> value)
{
    return [value](int channel, int) { return value(channel); };
}

// A sine of frequency Hz at 48,000 Hz on one channel, starting at sample
// first; silence elsewhere.
inline Signal Tone(int toneChannel, double frequency, std::int64_t first, double amplitude = 16000.0)
{
    return [=](int channel, int i) -> std::int16_t {
        if (channel != toneChannel)
            return 0;
        return static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(first + i) / 48000.0)));
    };
}

// The newest record of a level pool and its sequence (0 when none).
inline std::int64_t LatestLevels(LevelConsumer& consumer, QemCore::AudioPeaks& record)
{
    QemCore::AudioPeaks* latest = nullptr;
    if (!consumer.SelectLatest(&latest) || !latest) {
        consumer.ReleaseHeld();
        return 0;
    }
    record = *latest;
    consumer.ReleaseHeld();
    return consumer.Sequence();
}

}  // namespace audiotest
