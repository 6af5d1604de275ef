// The input list that the viewer's two audio threads share: one input per
// channel audio pool, each with a level pool of its own that the thread
// publishes into. The threads add inputs for the stream manager and hand out
// consumers on the level pools; inputs are only ever added.
//
// The list's wake-up is what the thread waits on: it is told when an input
// is added, when the consumers of an input's level pool change and, with
// wakeOnAudio, when an input's audio pool publishes an entry.
#pragma once

#include "broadcast/lib/preview/AudioPeaks.h"
#include "broadcast/lib/preview/RawBufferPool.h"

#include <memory>
#include <mutex>
#include <vector>

namespace bc {

class AudioRelayInputs {
public:
    using AudioPool = QemCore::AudioBufferPool;
    using AudioConsumer = QemCore::DataPoolConsumer<AudioPool>;
    using LevelPool = QemCore::AudioPeaksPool;
    using LevelConsumer = QemCore::DataPoolConsumer<LevelPool>;

    // One input: a producer on its own level pool (owning it) and a consumer
    // on the channel's audio pool.
    struct Pipe {
        explicit Pipe(const std::shared_ptr<LevelPool>& levels, const AudioConsumer& audio)
            : output(levels), input(audio)
        {
        }
        QemCore::DataPoolProducer<LevelPool> output;
        AudioConsumer input;
    };

    AudioRelayInputs(int peakEntries, bool wakeOnAudio) : mPeakEntries(peakEntries), mWakeOnAudio(wakeOnAudio) {}

    // Adds an input for the consumer's pool unless one exists (true without
    // change then); false for a consumer without pool or when the level pool
    // gets no entry.
    bool AddInput(const AudioConsumer& consumer);
    // A consumer on the level pool of the input that reads pool, sharing it;
    // an empty consumer when no input reads pool.
    LevelConsumer GetConsumer(const AudioPool* pool, bool registered);
    int GetInputCount() const;

    // The inputs, in the order added, under the list lock.
    std::recursive_mutex& Mutex() const { return mLock; }
    const std::vector<std::shared_ptr<Pipe>>& Inputs() const { return mInputs; }
    const std::shared_ptr<QemCore::DataPoolWakeup>& Wakeup() const { return mWakeup; }

private:
    const int mPeakEntries;
    const bool mWakeOnAudio;
    std::shared_ptr<QemCore::DataPoolWakeup> mWakeup = std::make_shared<QemCore::DataPoolWakeup>();
    mutable std::recursive_mutex mLock;
    std::vector<std::shared_ptr<Pipe>> mInputs;
};

}  // namespace bc
