// bc::AudioOutputThread: plays the sound of the channel chosen for listening
// through two OpenAL sources and publishes the levels of its left and right
// output mix in a level pool per channel. The stream manager registers every
// channel's audio pool with it.
//
// So far the thread keeps its inputs and hands out consumers on their level
// pools; mixing and OpenAL output are not built yet, so Start fails with a
// logged reason and the level pools stay at their initial records.
#pragma once

#include "broadcast/view/AudioRelay.h"

namespace bc {

class AudioOutputThread {
public:
    using Pipe = AudioRelayInputs::Pipe;
    using AudioPool = AudioRelayInputs::AudioPool;
    using AudioConsumer = AudioRelayInputs::AudioConsumer;
    using LevelConsumer = AudioRelayInputs::LevelConsumer;

    // peakEntries: entries of each input's level pool.
    explicit AudioOutputThread(int peakEntries);
    ~AudioOutputThread();
    AudioOutputThread(const AudioOutputThread&) = delete;
    AudioOutputThread& operator=(const AudioOutputThread&) = delete;

    bool Start();
    void Stop();

    // An input for the consumer's audio pool (one per pool).
    bool AddInput(const AudioConsumer& consumer);
    // An unregistered consumer on the level pool of the input that reads
    // pool; an empty consumer when there is none.
    LevelConsumer GetConsumer(const AudioPool* pool);
    int GetInputCount() const { return mInputs.GetInputCount(); }

private:
    AudioRelayInputs mInputs;
};

}  // namespace bc
