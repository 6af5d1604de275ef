// bc::AudioOutputThread: plays the sound of one channel through two OpenAL
// sources, placed left and right of the listener, and publishes the levels
// of its left and right output mix in a level pool per channel. The stream
// manager registers every channel's audio pool with it.
//
// The channel heard is the one added last among those whose output level
// pool has a registered consumer: whoever wants a channel heard holds a
// registered consumer on its level pool (GetConsumer hands out unregistered
// ones; Register makes a copy count). Of that channel's newest audio entry
// (8 blocks of interleaved 16-bit stereo, channels 2k and 2k+1 in block k)
// the channels set in the left mask are averaged into the left output and
// those set in the right mask into the right output; by default the left
// output plays channel 0 and the right output channel 1 (the first stereo
// pair).
//
// The play loop sleeps while it has nothing to do: while nobody listens,
// until somebody does (or an input is added), and the sound device sleeps
// with it (its mixer stopped, the sources emptied); while a channel is
// heard, until that channel publishes audio or, at the latest,
// PlayingWaitMs for the sources' buffers to play on. OpenAL failures that
// come back pass after pass are logged in the bounded form of
// QemLog::RepeatedFailure.
//
// Threads: the GUI thread calls Start, Stop, AddInput, GetConsumer and
// SetMasks; the output thread runs the play loop. One mixing pass holds the
// mix lock, then the list lock, then a pool's lock; the OpenAL lock is taken
// inside the source operations.
#pragma once

#include "broadcast/view/AudioPipe.h"
#include "broadcast/view/AudioRelay.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace bc {

class OpenALSourceControler;
class OpenALSourceRef;

class AudioOutputThread {
public:
    using Pipe = AudioRelayInputs::Pipe;
    using AudioPool = AudioRelayInputs::AudioPool;
    using AudioConsumer = AudioRelayInputs::AudioConsumer;
    using LevelConsumer = AudioRelayInputs::LevelConsumer;

    enum : int {
        // Samples of one channel block at most (18,432 bytes of stereo).
        BlockSamples = 4608,
        Channels = 16,
    };
    enum : std::uint32_t { DefaultLeftMask = 0x1, DefaultRightMask = 0x2 };
    // How long a playing output waits for new audio before it looks at its
    // sources' buffers again.
    enum : int { PlayingWaitMs = 10 };

    // peakEntries: entries of each input's level pool. The thread does not
    // run yet.
    explicit AudioOutputThread(int peakEntries);
    // Stops the thread when it runs.
    ~AudioOutputThread();
    AudioOutputThread(const AudioOutputThread&) = delete;
    AudioOutputThread& operator=(const AudioOutputThread&) = delete;

    // Runs the play loop on a thread of its own (true also when it runs
    // already); false, logged, when the thread cannot be started, or when a
    // thread that ended by itself has not been stopped yet. The loop opens
    // OpenAL first and ends at once, with the reason logged, when it cannot.
    bool Start();
    // Ends the play loop and waits for it; the sources and the device close.
    void Stop();

    // An input for the consumer's audio pool (one per pool; true without
    // change when it exists); false for an empty consumer or when the level
    // pool gets no entry.
    bool AddInput(const AudioConsumer& consumer);
    // An unregistered consumer on the level pool of the input that reads
    // pool, sharing the pool; an empty consumer when there is none.
    LevelConsumer GetConsumer(const AudioPool* pool);
    int GetInputCount() const { return mInputs.GetInputCount(); }

    // Channel routing: bit c (0..15) set = channel c goes into that output;
    // each output is the average of its channels. Higher bits are ignored.
    void SetMasks(std::uint32_t leftMask, std::uint32_t rightMask);
    std::uint32_t GetLeftMask() const { return mLeftMask.load(); }
    std::uint32_t GetRightMask() const { return mRightMask.load(); }

    // The passes of the play loop, on the output thread (tests call them on
    // their own thread while no loop runs).
    //
    // The input to hear, registering its audio consumer, unregistering those
    // of inputs nobody listens to; null when nobody listens.
    std::shared_ptr<Pipe> SelectAudibleInput();
    // Mixes the audible input's newest audio entry, publishes the output
    // levels and queues the two outputs on the sources that need data; true
    // when data was queued.
    bool MixAndQueue(OpenALSourceRef& left, OpenALSourceRef& right);

private:
    void Run();
    // After a pass: no wait, a playing output's wait (PlayingWaitMs at
    // most), the wait of an output nobody listens to (until somebody does).
    enum class Wait { None, Playing, Asleep };
    // One pass of the play loop in its state (0 fill, 1 playing, 2 and 3
    // before a wait, 4 after it); the wait it asks for.
    Wait Pass(OpenALSourceControler& controller, OpenALSourceRef& left, OpenALSourceRef& right, std::uint64_t& seen);
    // Follows the channel heard: the thread is woken by its audio pool's new
    // entries (and by no other channel's); false when nobody listens. With
    // none, follows no channel.
    bool FollowAudible(bool none = false);
    // Splits block (length bytes of 16-bit pairs) into the left and right
    // sample buffers; false when it is longer than they hold.
    bool Split(const std::uint8_t* block, std::int64_t length);
    void EnableFinalStages(bool enabled);

    AudioRelayInputs mInputs;
    // The input whose audio pool wakes the thread (output thread only).
    std::weak_ptr<Pipe> mFollowed;
    std::thread mThread;
    int mState = 0;
    // The last pass queued sound (output thread).
    bool mQueued = false;
    std::atomic<int> mStop{1};

    std::unique_ptr<std::int16_t[]> mLeftSamples;
    std::unique_ptr<std::int16_t[]> mRightSamples;
    int mSplitBytes = 0;
    std::unique_ptr<std::int16_t[]> mLeftRing;
    std::unique_ptr<std::int16_t[]> mRightRing;
    int mQueueBytes = 0;
    std::unique_ptr<std::int32_t[]> mLeftBus;
    std::unique_ptr<std::int32_t[]> mRightBus;
    int mSamples = 0;
    std::unique_ptr<QemCore::OutputChain> mLeftChain;
    std::unique_ptr<QemCore::OutputChain> mRightChain;
    std::recursive_mutex mMixLock;
    std::atomic<std::uint32_t> mLeftMask{DefaultLeftMask};
    std::atomic<std::uint32_t> mRightMask{DefaultRightMask};
    double mMasterFactor = 1.0;
};

}  // namespace bc
