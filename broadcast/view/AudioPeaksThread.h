// bc::AudioPeaksThread: measures the level of every audio channel of every
// channel whose levels somebody reads and publishes them in a level pool per
// channel, which the channel tiles draw. The stream manager registers every
// channel's audio pool with it.
//
// So far the thread keeps its inputs and hands out consumers on their level
// pools; the measuring passes are not built yet, so Start fails with a
// logged reason and the level pools stay at their initial records (unlit
// meters).
#pragma once

#include "broadcast/view/AudioRelay.h"

namespace bc {

class AudioPeaksThread {
public:
    using Pipe = AudioRelayInputs::Pipe;
    using AudioPool = AudioRelayInputs::AudioPool;
    using AudioConsumer = AudioRelayInputs::AudioConsumer;
    using LevelConsumer = AudioRelayInputs::LevelConsumer;

    // peakEntries: entries of each input's level pool.
    explicit AudioPeaksThread(int peakEntries);
    ~AudioPeaksThread();
    AudioPeaksThread(const AudioPeaksThread&) = delete;
    AudioPeaksThread& operator=(const AudioPeaksThread&) = delete;

    bool Start();
    void Stop();

    // An input for the consumer's audio pool (one per pool); the input's copy
    // of the consumer stays registered on the audio pool while it lives.
    bool AddInput(const AudioConsumer& consumer);
    // A registered consumer on the level pool of the input that reads pool;
    // an empty consumer when there is none.
    LevelConsumer GetConsumer(const AudioPool* pool);
    int GetInputCount() const { return mInputs.GetInputCount(); }

private:
    AudioRelayInputs mInputs;
};

}  // namespace bc
