// The viewer's audio processing stages and the two chains built of them.
//
// Samples inside a chain are signed 32-bit values: a 16-bit sample s enters
// as s x 65536, so full scale is 2^31. A mixing bus is an array of such
// values owned by the caller. A chain is a linked list of stages; a disabled
// stage is skipped, the walk goes on after it.
//
// Output chain: input -> mixer -> gain -> peak meter -> 16-bit output ring
// (the audio output thread, one chain per side). Level chain: input -> peak
// meter (the audio peaks thread).
//
// The stages take no locks: a chain and its bus belong to one thread. A pass
// allocates nothing, except when an input stage grows its sample buffer for
// a longer block than any before.
#pragma once

#include <cstdint>
#include <memory>

namespace QemCore {

class AudioPipeElement {
public:
    AudioPipeElement() = default;
    virtual ~AudioPipeElement();
    AudioPipeElement(const AudioPipeElement&) = delete;
    AudioPipeElement& operator=(const AudioPipeElement&) = delete;

    // Works on count values of the bus and of the (widened) samples.
    virtual void Process(std::int32_t* bus, const std::int32_t* samples, unsigned count) = 0;
    // Back to the state after construction; nothing in the base.
    virtual void Reset();

    // The following stage, not owned; null at the end of the chain.
    AudioPipeElement* mpNext = nullptr;
    // A disabled stage is skipped by the chain walk.
    bool mEnabled = true;
};

// Calls Process of every enabled stage from first to the end of the chain.
void ProcessChain(AudioPipeElement* first, std::int32_t* bus, const std::int32_t* samples, unsigned count);
// Calls Reset of every stage, enabled or not.
void ResetChain(AudioPipeElement* first);

// The head of a chain: widens 16-bit samples into a buffer of its own and
// runs the chain on them.
class AudioPipeShiftInput : public AudioPipeElement {
public:
    enum : unsigned { InitialCapacity = 8192 };

    AudioPipeShiftInput();
    ~AudioPipeShiftInput() override;

    void Process(std::int32_t* bus, const std::int32_t* samples, unsigned count) override;

    // Widens count samples (each shifted left by 16), growing the buffer to
    // exactly count values when it is too small (it never shrinks); then
    // runs its own Process when enabled and the chain after it. False, with
    // a log line and nothing run, when the buffer cannot grow.
    bool Input(std::int32_t* bus, const std::int16_t* samples, unsigned count);

    unsigned GetCapacity() const { return mCapacity; }
    const std::int32_t* GetBuffer() const { return mpBuffer.get(); }

private:
    unsigned mCapacity = 0;
    std::unique_ptr<std::int32_t[]> mpBuffer;
};

// Adds the samples, weighted by the factor, to the bus. Each product is
// truncated toward zero to a 32-bit value; the sum saturates at the 32-bit
// range instead of wrapping.
class AudioPipeMixer : public AudioPipeElement {
public:
    void Process(std::int32_t* bus, const std::int32_t* samples, unsigned count) override;

    double mFactor = 1.0;
};

// Scales the bus by the gain, clamped to the 32-bit range and truncated
// toward zero.
class AudioPipeGain : public AudioPipeElement {
public:
    void Process(std::int32_t* bus, const std::int32_t* samples, unsigned count) override;

    double mGain = 1.0;
};

// The largest magnitudes of the bus and of the samples since the last
// Reset; nothing decays. The magnitude of -2^31, which a 32-bit value cannot
// hold, counts as 2^31 - 1.
class AudioPipePeakmeter : public AudioPipeElement {
public:
    void Process(std::int32_t* bus, const std::int32_t* samples, unsigned count) override;
    void Reset() override;

    std::int32_t mBusPeak = 0;
    std::int32_t mSamplePeak = 0;
};

// Appends the bus to a ring of samples, each value's upper bits (the bus
// value shifted right arithmetically by 32 - bits of T); the position wraps
// to 0 at the ring's end. The ring is not owned.
template <class T>
class AudioPipeShiftOutput : public AudioPipeElement {
public:
    AudioPipeShiftOutput(T* ring, unsigned ringSize) : mpRing(ring), mRingSize(ringSize) {}

    void Process(std::int32_t* bus, const std::int32_t* samples, unsigned count) override
    {
        if (!mpRing || mRingSize == 0)
            return;
        constexpr int shift = 32 - 8 * static_cast<int>(sizeof(T));
        for (unsigned i = 0; i < count; ++i) {
            mpRing[mPosition] = static_cast<T>(bus[i] >> shift);
            if (++mPosition >= mRingSize)
                mPosition = 0;
        }
    }
    void Reset() override { mPosition = 0; }

    unsigned GetPosition() const { return mPosition; }

private:
    T* mpRing;
    unsigned mRingSize;
    unsigned mPosition = 0;
};

// input -> mixer -> gain -> peak meter -> output on a 16-bit ring.
class OutputChain {
public:
    OutputChain(std::int16_t* ring, unsigned ringSize);
    OutputChain(const OutputChain&) = delete;
    OutputChain& operator=(const OutputChain&) = delete;

    AudioPipeElement* First() { return &mInput; }
    bool Input(std::int32_t* bus, const std::int16_t* samples, unsigned count)
    {
        return mInput.Input(bus, samples, count);
    }
    void Reset() { ResetChain(&mInput); }

    AudioPipeShiftInput mInput;
    AudioPipeMixer mMixer;
    AudioPipeGain mGain;
    AudioPipePeakmeter mPeakmeter;
    AudioPipeShiftOutput<std::int16_t> mOutput;
};

// input -> peak meter.
class LevelChain {
public:
    LevelChain();
    LevelChain(const LevelChain&) = delete;
    LevelChain& operator=(const LevelChain&) = delete;

    AudioPipeElement* First() { return &mInput; }
    bool Input(std::int32_t* bus, const std::int16_t* samples, unsigned count)
    {
        return mInput.Input(bus, samples, count);
    }
    void Reset() { ResetChain(&mInput); }

    AudioPipeShiftInput mInput;
    AudioPipePeakmeter mPeakmeter;
};

// Splits length bytes of interleaved 16-bit stereo (the first value of each
// pair left, the second right) into the two buffers, which hold capacity
// samples each; the bytes written into each buffer (2 per pair). An odd
// trailing part of a pair is dropped. Fails (-1) when the block has more
// pairs than the buffers hold, or for a missing block or a negative length.
int SplitStereo(const std::uint8_t* block, std::int64_t length, std::int16_t* left, std::int16_t* right,
                unsigned capacity);

// The linear level of a 32-bit peak: peak x 2^-31, so that full scale is 1.
constexpr double PeakToLinear(std::int32_t peak)
{
    return static_cast<double>(peak) * 4.656612873077393e-10;
}

}  // namespace QemCore
