/*
 * Implements the stages that work on 32-bit audio samples, the walk through a linked list of them,
 * and the splitting of stereo blocks. Input on a chain's head widens the 16-bit samples and hands
 * the same widened buffer and the caller's bus to the stages after it. The mixer and the gain
 * change the bus in place, so the order in which the chain constructors link the stages decides
 * what a later stage sees.
 */
#include "broadcast/view/AudioPipe.h"

#include "broadcast/view/ViewStreamLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace QemCore {

namespace {

// Held in 64 bits so that the mixer's sum can be compared with the limits before it is narrowed.
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// A weight that is not a number weighs nothing.
double Weight(double value)
{
    return std::isnan(value) ? 0.0 : value;
}

// Negates in unsigned arithmetic, because -2^31 has no positive signed counterpart: it gives 2^31
// here, and -3 gives 3.
std::uint32_t Magnitude(std::int32_t value)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    return value < 0 ? 0u - bits : bits;
}

}  // namespace

AudioPipeElement::~AudioPipeElement() = default;

void AudioPipeElement::Reset() {}

void ProcessChain(AudioPipeElement* first, std::int32_t* bus, const std::int32_t* samples, unsigned count)
{
    for (AudioPipeElement* stage = first; stage; stage = stage->mpNext) {
        if (stage->mEnabled)
            stage->Process(bus, samples, count);
    }
}

void ResetChain(AudioPipeElement* first)
{
    for (AudioPipeElement* stage = first; stage; stage = stage->mpNext)
        stage->Reset();
}

// ---------------------------------------------------------------------------

AudioPipeShiftInput::AudioPipeShiftInput()
    : mCapacity(InitialCapacity), mpBuffer(new (std::nothrow) std::int32_t[InitialCapacity])
{
    // Capacity 0 records the failed allocation; Input then tries again with the size it needs.
    if (!mpBuffer)
        mCapacity = 0;
}

AudioPipeShiftInput::~AudioPipeShiftInput() = default;

// The head leaves the bus alone; its work is done in Input, which takes 16-bit samples.
void AudioPipeShiftInput::Process(std::int32_t*, const std::int32_t*, unsigned) {}

bool AudioPipeShiftInput::Input(std::int32_t* bus, const std::int16_t* samples, unsigned count)
{
    if (count > mCapacity || !mpBuffer) {
        // The old buffer goes first, so both are never held at once. If the new allocation fails,
        // the stage is left with no buffer and capacity 0, and the next call tries again.
        mpBuffer.reset();
        mCapacity = 0;
        mpBuffer.reset(new (std::nothrow) std::int32_t[count]);
        if (!mpBuffer) {
            VIEW_STREAM_LOG(LogError, "AudioPipe", "QemCore::AudioPipeShiftInput::Input",
                            "AudioPipeShiftInput::Input() - no memory for " + std::to_string(count) + " samples");
            return false;
        }
        mCapacity = count;
    }
    std::int32_t* buffer = mpBuffer.get();
    // The unsigned casts keep the sign bits from spreading and avoid shifting a negative value: -1
    // becomes 0xFFFF, then 0xFFFF0000, which is -65536.
    for (unsigned i = 0; i < count; ++i)
        buffer[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(samples[i])) << 16);
    if (mEnabled)
        Process(bus, buffer, count);
    ProcessChain(mpNext, bus, buffer, count);
    return true;
}

// ---------------------------------------------------------------------------

void AudioPipeMixer::Process(std::int32_t* bus, const std::int32_t* samples, unsigned count)
{
    // The product is bounded before it becomes an integer (a large factor
    // must not make the conversion undefined); the sum saturates.
    const double factor = Weight(mFactor);
    // 2^32 is wide enough not to alter the saturated result: even a bus value of -2^31 plus 2^32
    // gives 2^31, which is still cut to 2^31 - 1.
    constexpr double kBound = 4294967296.0;
    for (unsigned i = 0; i < count; ++i) {
        const double product = std::min(std::max(samples[i] * factor, -kBound), kBound);
        const std::int64_t sum = bus[i] + static_cast<std::int64_t>(product);
        bus[i] = static_cast<std::int32_t>(std::min(std::max(sum, kInt32Min), kInt32Max));
    }
}

void AudioPipeGain::Process(std::int32_t* bus, const std::int32_t*, unsigned count)
{
    const double gain = Weight(mGain);
    for (unsigned i = 0; i < count; ++i) {
        // Clamped while still a double, as converting a value outside the 32-bit range is
        // undefined: 2^30 with a gain of 4 ends at 2^31 - 1.
        const double value = bus[i] * gain;
        bus[i] = static_cast<std::int32_t>(
            std::min(std::max(value, static_cast<double>(kInt32Min)), static_cast<double>(kInt32Max)));
    }
}

void AudioPipePeakmeter::Process(std::int32_t* bus, const std::int32_t* samples, unsigned count)
{
    // Magnitudes are unsigned: -2^31 has 2^31, which no 32-bit signed value
    // holds; the peaks keep 2^31 - 1 for it.
    std::uint32_t busPeak = static_cast<std::uint32_t>(mBusPeak);
    // Starts from the stored peaks, so successive calls without a Reset extend one measurement.
    std::uint32_t samplePeak = static_cast<std::uint32_t>(mSamplePeak);
    for (unsigned i = 0; i < count; ++i) {
        busPeak = std::max(busPeak, Magnitude(bus[i]));
        samplePeak = std::max(samplePeak, Magnitude(samples[i]));
    }
    mBusPeak = static_cast<std::int32_t>(std::min<std::uint32_t>(busPeak, kInt32Max));
    mSamplePeak = static_cast<std::int32_t>(std::min<std::uint32_t>(samplePeak, kInt32Max));
}

void AudioPipePeakmeter::Reset()
{
    mBusPeak = 0;
    mSamplePeak = 0;
}

// ---------------------------------------------------------------------------

int SplitStereo(const std::uint8_t* block, std::int64_t length, std::int16_t* left, std::int16_t* right,
                unsigned capacity)
{
    if (!block || length < 0 || length > static_cast<std::int64_t>(capacity) * 4)
        return -1;
    // The division drops an incomplete pair: 10 bytes give 2 pairs, and the result is 4 bytes per
    // side. A length of 0 gives 0, not a failure.
    const std::int64_t pairs = length / 4;
    for (std::int64_t i = 0; i < pairs; ++i) {
        // One pair as one 32-bit load: the first value is the low half on
        // this little-endian machine.
        std::uint32_t pair;
        // Copied with memcpy because the block need not be aligned for a 32-bit read.
        std::memcpy(&pair, block + 4 * i, sizeof pair);
        left[i] = static_cast<std::int16_t>(pair & 0xFFFFu);
        right[i] = static_cast<std::int16_t>(pair >> 16);
    }
    return static_cast<int>(pairs * 2);
}

// ---------------------------------------------------------------------------

OutputChain::OutputChain(std::int16_t* ring, unsigned ringSize) : mOutput(ring, ringSize)
{
    // The meter follows the gain, so its bus peak is the level that reaches the ring, while its
    // sample peak still shows the input before mixing.
    mInput.mpNext = &mMixer;
    mMixer.mpNext = &mGain;
    mGain.mpNext = &mPeakmeter;
    mPeakmeter.mpNext = &mOutput;
}

LevelChain::LevelChain()
{
    // With no mixer in this chain the bus stays as the caller left it; only the sample peak
    // reflects the input.
    mInput.mpNext = &mPeakmeter;
}

}  // namespace QemCore
