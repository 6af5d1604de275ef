// bc::AudioPeaksThread: measures the level of every audio channel of every
// channel whose levels somebody reads and publishes them in a level pool per
// channel, which the channel tiles draw. The stream manager registers every
// channel's audio pool with it and hands the tiles registered consumers on
// the level pools: a channel is measured while such a consumer lives, and
// costs nothing otherwise.
//
// When a channel's audio pool publishes an entry (or the readers of a level
// pool change, or an input is added), the thread wakes and a pass takes, for
// each watched channel with a new audio entry
// (8 blocks of interleaved 16-bit stereo), the peak of each of the 16
// channels over the entry and publishes them in decibels as the channel
// levels of a QemCore::AudioPeaks record. A watched channel that has no
// audio entry yet is skipped; the channels after it are measured all the
// same. Between passes the thread sleeps: nothing wakes it while no channel
// delivers audio.
//
// Threads: the GUI thread calls Start, Stop, AddInput and GetConsumer; the
// peaks thread runs the passes. A pass holds no lock of this object while it
// measures, only pool locks inside the pool operations.
#pragma once

#include "broadcast/view/AudioPipe.h"
#include "broadcast/view/AudioRelay.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace bc {

class AudioPeaksThread {
public:
    using Pipe = AudioRelayInputs::Pipe;
    using AudioPool = AudioRelayInputs::AudioPool;
    using AudioConsumer = AudioRelayInputs::AudioConsumer;
    using LevelConsumer = AudioRelayInputs::LevelConsumer;

    enum : int { BlockSamples = 4608 };

    // peakEntries: entries of each input's level pool. The thread does not
    // run yet.
    explicit AudioPeaksThread(int peakEntries);
    // Stops the thread when it runs.
    ~AudioPeaksThread();
    AudioPeaksThread(const AudioPeaksThread&) = delete;
    AudioPeaksThread& operator=(const AudioPeaksThread&) = delete;

    // Runs the passes on a thread of their own (true also when they run
    // already); false, logged, when the thread cannot be started.
    bool Start();
    // Ends the passes and waits for the thread.
    void Stop();

    // An input for the consumer's audio pool (one per pool; true without
    // change when it exists); the input's copy of the consumer stays
    // registered on the audio pool while it lives. False for an empty
    // consumer or when the level pool gets no entry.
    bool AddInput(const AudioConsumer& consumer);
    // A registered consumer on the level pool of the input that reads pool,
    // sharing the pool; an empty consumer when there is none.
    LevelConsumer GetConsumer(const AudioPool* pool);
    int GetInputCount() const { return mInputs.GetInputCount(); }

    // One measuring pass, on the peaks thread (tests call it on their own
    // thread while no thread runs). False when a watched input had no
    // readable audio entry (the others are measured all the same).
    bool MeasurePeaks();

private:
    enum : int { StateRunning = 1, StateStopped = 2 };

    void Run();
    // The inputs whose level pool has a registered consumer, in list order.
    void TakeWatchedInputs();

    AudioRelayInputs mInputs;
    std::thread mThread;
    std::atomic<int> mState{StateStopped};

    std::unique_ptr<std::int16_t[]> mLeftSamples;
    std::unique_ptr<std::int16_t[]> mRightSamples;
    int mSplitBytes = 0;
    std::unique_ptr<std::int32_t[]> mLeftBus;
    std::unique_ptr<std::int32_t[]> mRightBus;
    int mSamples = 0;
    QemCore::LevelChain mLeftChain;
    QemCore::LevelChain mRightChain;
    double mMasterFactor = 1.0;
    // The watched inputs of the current pass; its capacity is kept, so a
    // pass allocates only when more channels are watched than ever before.
    std::vector<std::shared_ptr<Pipe>> mWatched;
};

}  // namespace bc
