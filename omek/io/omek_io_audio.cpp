// Audio support of the clip base class: the sample ring of resampled
// writing, the resampling read at the clip speed, the level overview, the
// broadcast-wave time-reference correction and the lent play hints.

#include "omek/io/OmekIoLog.h"
#include "omek/io/omek_io.h"
#include "omek/pixel/OmekResample.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

// ---------------------------------------------------------------------------
// Sample ring

void OmekIo::AudioSampleBuffer::Reset()
{
    mWorkParameters.mFirstSampleIn = 0;
    mWorkParameters.mSamplesIn = 0;
    mWorkParameters.mPhase = 0;
    mWorkParameters.mFirstSampleOut = 0;
    mWorkParameters.mDstSamples = 0;
    mEmpty = true;
}

// Later calls must repeat the bytesPerSample of the first one, because sample numbers are turned
// into byte positions with that single size.
bool OmekIo::AudioSampleBuffer::Config(int samples, int bytesPerSample)
{
    if (samples < 1 || bytesPerSample < 1) {
        OMEK_IO_ERROR("OmekIo::AudioSampleBuffer::Config - samples <= 0 || bytesPerSample <= 0");
        return false;
    }
    if (mSampleSize == 0) {
        mSampleSize = bytesPerSample;
    } else if (mSampleSize != bytesPerSample) {
        OMEK_IO_ERROR("OmekIo::AudioSampleBuffer::Config - mSampleSize != bytesPerSample");
        return false;
    }
    // Room for four times the asked samples: 1024 samples of 8 bytes request 32768 bytes.
    const long long size = static_cast<long long>(samples) * bytesPerSample * 4;
    if (size > INT_MAX || !mSampleBuffer.Config(static_cast<int>(size))) {
        OMEK_IO_ERROR("OmekIo::AudioSampleBuffer::Config - mSampleBuffer.Config() failed");
        return false;
    }
    return true;
}

bool OmekIo::AudioSampleBuffer::ByteSampleBuffer::Config(int size)
{
    if (size <= 0) {
        OMEK_IO_ERROR("OmekIo::AudioSampleBuffer::ByteSampleBuffer::Config - size <= 0");
        return false;
    }
    if (mBuffer.data)
        return true;  // sized once, by the first call
    if (!mBuffer.Request(size)) {
        OMEK_IO_ERROR("OmekIo::AudioSampleBuffer::ByteSampleBuffer::Config - mBuffer.Request() failed");
        return false;
    }
    // The limit follows from the bytes really allocated, not from the size asked for, and stops at
    // INT_MAX because capacities and ring indexes are ints.
    mLimit = std::min<std::int64_t>(static_cast<std::int64_t>(mBuffer.allocated) * kGrowthLimit, INT_MAX);
    return true;
}

// Appends at stream position mWritten. mWritten and mReleased count bytes from the start of the
// stream; the place in the ring is the position modulo the capacity. Each failing path returns
// before the ring or mWritten changes.
bool OmekIo::AudioSampleBuffer::ByteSampleBuffer::SaveBytes(const char* pBuffer, int size, int allocated)
{
    if (!(pBuffer && size > 0 && size <= allocated)) {
        OMEK_IO_ERROR(
            "OmekIo::AudioSampleBuffer::ByteSampleBuffer::SaveBytes - !(pBuffer && size > 0 && size <= allocated)");
        return false;
    }
    int capacity = mBuffer.allocated;
    // Bytes the consumer has not released must survive, and so must the new
    // ones: when they would not fit, the ring grows and keeps every byte at
    // its stream position.
    const std::int64_t keepFrom = mReleased;
    const std::int64_t needed = mWritten + size - keepFrom;
    if (needed > capacity) {
        const std::int64_t limit = mLimit > 0 ? mLimit : INT_MAX;
        if (needed > limit) {
            // Nothing is written: the unread bytes stay as they are.
            OMEK_IO_ERROR("OmekIo::AudioSampleBuffer::ByteSampleBuffer::SaveBytes - Insufficient space");
            GlobalOmekLog.Logf(OmekLogError, __LINE__,
                               "%sOmekIo::AudioSampleBuffer::ByteSampleBuffer::SaveBytes - %lld unread bytes and %d new "
                               "ones pass the ring's limit of %lld bytes: its reader has stopped releasing",
                               OMEK_IO_SOURCE, static_cast<long long>(mWritten - keepFrom), size,
                               static_cast<long long>(limit));
            return false;
        }
        long long grown = capacity > 0 ? capacity : QemCore::Blob::PageSize();
        while (grown < needed)
            grown *= 2;
        // Doubling can pass the limit: capacity 100, limit 150 and needed 120 give 200, cut to
        // 150. That still covers needed, which was found to be within the limit above.
        grown = std::min<long long>(grown, limit);
        QemCore::Blob larger;
        if (grown <= INT_MAX)
            larger.Allocate(static_cast<int>(grown));
        if (!larger.data) {
            OMEK_IO_ERROR("OmekIo::AudioSampleBuffer::ByteSampleBuffer::SaveBytes - Insufficient space");
            return false;
        }
        const int newCapacity = larger.allocated;
        // A byte's ring index changes with the capacity, so one block copy would misplace wrapped
        // data. Each run ends at the last unread byte, the old ring's end or the new ring's end,
        // whichever comes first. Going from capacity 100 to 200 with positions 40 to 119 unread,
        // 60 bytes move from index 40 to 40, then 20 from index 0 to 100.
        for (std::int64_t p = keepFrom; p < mWritten;) {
            const int from = static_cast<int>(p % capacity);
            const int to = static_cast<int>(p % newCapacity);
            std::int64_t n = mWritten - p;
            n = std::min<std::int64_t>(n, capacity - from);
            n = std::min<std::int64_t>(n, newCapacity - to);
            std::memcpy(larger.data + to, mBuffer.data + from, static_cast<std::size_t>(n));
            p += n;
        }
        mBuffer.Swap(larger);
        capacity = mBuffer.allocated;
    }
    // Taken after a possible growth. With capacity 100 and mWritten 90, 30 bytes split into 10 at
    // index 90 and 20 at index 0.
    int index = static_cast<int>(mWritten % capacity);
    int first = capacity - index < size ? capacity - index : size;
    std::memcpy(mBuffer.data + index, pBuffer, static_cast<std::size_t>(first));
    if (first < size)
        std::memcpy(mBuffer.data, pBuffer + first, static_cast<std::size_t>(size - first));
    mWritten += size;
    return true;
}

// Reads by absolute stream position and releases nothing. Parts of the range before position 0 or
// past mWritten are zeroed and still count as success.
bool OmekIo::AudioSampleBuffer::ByteSampleBuffer::LoadBytes(char* pBuffer, int allocated, std::int64_t position,
                                                            int size) const
{
    const int capacity = mBuffer.allocated;
    if (!(pBuffer && size > 0 && size <= allocated && size <= capacity && capacity > 0)) {
        OMEK_IO_ERROR("OmekIo::AudioSampleBuffer::ByteSampleBuffer::LoadBytes - (pBuffer && size > 0 && size <= "
                      "allocated && size <= mAllocatedBytes && capacity > 0)");
        return false;
    }
    const std::int64_t start = position < 0 ? 0 : position;
    // Bytes more than one capacity behind mWritten have been overwritten. A position at or past
    // mWritten is refused outright, so the zero filling at the end serves only ranges that begin
    // earlier.
    if (start < mWritten - capacity || position >= mWritten) {
        OMEK_IO_ERROR("OmekIo::AudioSampleBuffer::ByteSampleBuffer::LoadBytes - Sample not in buffer");
        return false;
    }
    int done = 0;
    // With position -8, size 20 and mWritten 5, the first 8 bytes are zeroed. Of the other 12 only
    // 5 are available, so the last 7 are zeroed and 5 are copied to offset 8.
    if (position < 0) {
        const std::int64_t silence = std::min<std::int64_t>(-position, size);
        std::memset(pBuffer, 0, static_cast<std::size_t>(silence));
        done = static_cast<int>(silence);
    }
    // Bytes at or beyond mWritten read as zeros at the end.
    std::int64_t available = mWritten - start;
    int copy = size - done;
    if (copy > available) {
        std::memset(pBuffer + done + available, 0, static_cast<std::size_t>(copy - available));
        copy = static_cast<int>(available);
    }
    int index = static_cast<int>(start % capacity);
    const int first = capacity - index < copy ? capacity - index : copy;
    std::memcpy(pBuffer + done, mBuffer.data + index, static_cast<std::size_t>(first));
    if (first < copy)
        std::memcpy(pBuffer + done + first, mBuffer.data, static_cast<std::size_t>(copy - first));
    return true;
}

bool OmekIo::AudioSampleBuffer::SaveSamples(const int* pBuffer, int samples, int allocated)
{
    if (!(pBuffer && samples > 0 && static_cast<long long>(samples) * mSampleSize <= allocated)) {
        OMEK_IO_ERROR("OmekIo::AudioSampleBuffer::SaveSamples - !(pBuffer && samples > 0 &&  samples * mSampleSize "
                      "<= allocated)");
        return false;
    }
    // Catches a size that Config has not set: with mSampleSize 0 the product tested above is 0 and
    // passes.
    if (mSampleSize <= 0) {
        OMEK_IO_ERROR("OmekIo::AudioSampleBuffer::SaveSamples - mSampleSize <= 0");
        return false;
    }
    if (!mSampleBuffer.SaveBytes(reinterpret_cast<const char*>(pBuffer), samples * mSampleSize, allocated)) {
        OMEK_IO_ERROR("OmekIo::AudioSampleBuffer::SaveSamples - mSampleBuffer.StoreBytes() failed");
        return false;
    }
    mActive = true;
    mEmpty = false;
    return true;
}

// A negative firstSample gives leading silence: with mSampleSize 8, sample -2 becomes byte
// position -16, which LoadBytes answers with zeros up to position 0.
bool OmekIo::AudioSampleBuffer::LoadSamples(char* pBuffer, int allocated, std::int64_t firstSample,
                                            int samples) const
{
    if (!(pBuffer && samples > 0 && static_cast<long long>(samples) * mSampleSize <= allocated)) {
        OMEK_IO_ERROR("OmekIo::AudioSampleBuffer::LoadSamples - !(pBuffer && samples > 0 && samples * mSampleSize "
                      "<= allocated)");
        return false;
    }
    if (mSampleSize <= 0) {
        OMEK_IO_ERROR("OmekIo::AudioSampleBuffer::LoadSamples - mSampleSize <= 0");
        return false;
    }
    if (!mSampleBuffer.LoadBytes(pBuffer, allocated, firstSample * mSampleSize, samples * mSampleSize)) {
        OMEK_IO_ERROR("OmekIo::AudioSampleBuffer::LoadSamples - mSampleBuffer.LoadBytes() failed");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Resampling read

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

int PageRound(long long n)
{
    return static_cast<int>((n + 4095) / 4096 * 4096);
}

}  // namespace

// Asks the resampler which input range the wanted output needs, reads it interleaved, then
// resamples one channel at a time and interleaves the results. A speed of 1 or below 0, or 0
// itself, passes the request to LoadAudioFrames unchanged.
bool OmekIo::LoadAudioFramesAtClipSpeed(std::int64_t firstSample, int samples, char* pBuffer, int allocated,
                                        int* offset, int* filled)
{
    if (!InitAudioMetadata())
        OMEK_IO_ERROR("OmekIo::LoadAudioFrames - InitAudioMetadata() failed");
    if (mClipSpeed <= 0 || mClipSpeed == 1)
        return LoadAudioFrames(firstSample, samples, pBuffer, allocated, offset, filled);

    std::unique_ptr<OmekResample> resample(new (std::nothrow) OmekResample(50, 100, mClipSpeed));
    if (!resample) {
        OMEK_IO_ERROR("OmekIo::LoadAudioFrames - new class OmekResample() failed");
        return false;
    }
    std::int64_t firstIn = 0;
    int samplesIn = 0;
    double phase = 0;
    if (!resample->Params(&firstIn, &samplesIn, &phase, firstSample, samples, mPhaseShift)) {
        OMEK_IO_ERROR("OmekIo::LoadAudioFrames - p_resample->Params() failed");
        return false;
    }
    const int channels = mAudio.mChannels;
    const long long interleavedBytes = static_cast<long long>(channels) * samplesIn * 4;
    // One block holds the interleaved input, one channel of input and one channel of output. For 2
    // channels, 1000 input and 500 output samples these take 8192, 4096 and 4096 bytes, so
    // planarIn starts at 8192 and planarOut at 12288.
    const long long total = static_cast<long long>(PageRound(interleavedBytes)) + PageRound(4LL * samplesIn) +
                            PageRound(4LL * samples);
    if (channels <= 0 || samples <= 0 || samplesIn <= 0 || total > INT_MAX) {
        OMEK_IO_ERROR("OmekIo::LoadAudioFrames - AlignedMalloc() failed");
        return false;
    }
    std::unique_ptr<char, FreeDeleter> block(static_cast<char*>(AlignedMalloc(static_cast<int>(total))));
    if (!block) {
        OMEK_IO_ERROR("OmekIo::LoadAudioFrames - AlignedMalloc() failed");
        return false;
    }
    char* interleaved = block.get();
    int* planarIn = reinterpret_cast<int*>(interleaved + PageRound(interleavedBytes));
    int* planarOut = reinterpret_cast<int*>(reinterpret_cast<char*>(planarIn) + PageRound(4LL * samplesIn));

    int readOffset = 0, readFilled = 0;
    // The data must begin at offset 0, because the loops below index from the start of the block.
    // A short read is accepted and its missing tail becomes silence.
    if (!LoadAudioFrames(firstIn, samplesIn, interleaved, static_cast<int>(interleavedBytes), &readOffset,
                         &readFilled) ||
        readOffset != 0 || readFilled < 0) {
        OMEK_IO_ERROR("OmekIo::LoadAudioFrames - LoadAudioFrames() failed");
        return false;
    }
    if (readFilled < interleavedBytes)
        std::memset(interleaved + readFilled, 0, static_cast<std::size_t>(interleavedBytes - readFilled));
    if (4LL * channels * samples > allocated) {
        OMEK_IO_ERROR("OmekIo::LoadAudioFrames - 4 * mAudio.mChannels * samples > allocated");
        return false;
    }
    const int* in = reinterpret_cast<const int*>(interleaved);
    int* out = reinterpret_cast<int*>(pBuffer);
    // Every channel starts from the same phase, which keeps the channels aligned. If the resampler
    // produces too few samples, the rest are written as zeros.
    for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < samplesIn; ++i)
            planarIn[i] = in[static_cast<std::size_t>(i) * channels + c];
        int produced = samples;
        double next = 0;
        resample->Resample(planarOut, &produced, &next, planarIn, samplesIn, phase);
        if (produced != samples)
            OMEK_IO_ERROR("OmekIo::LoadAudioFrames - samples_out != samples");
        for (int i = 0; i < samples; ++i)
            out[static_cast<std::size_t>(i) * channels + c] = i < produced ? planarOut[i] : 0;
    }
    *offset = 0;
    *filled = channels * samples * 4;
    return true;
}

// ---------------------------------------------------------------------------
// Level overview

bool OmekIo::AudioLogHull(signed char* pOut, int allocated, int channelsOut, int columns, const int* pIn,
                          int channelsIn, int frames, int channelOffsetIn)
{
    if (!pOut || allocated <= 0 || channelsOut <= 0 || columns <= 0 ||
        allocated < static_cast<long long>(channelsOut) * columns || !pIn || channelsIn <= 0 || frames <= 0 ||
        channelOffsetIn < 0 || channelOffsetIn >= channelsIn) {
        OMEK_IO_ERROR("OmekIo::AudioLogHull - invalid parameter(s)");
        return false;
    }
    if (channelsOut > channelsIn - channelOffsetIn) {
        OMEK_IO_ERROR("OmekIo::AudioLogHull - channelsOut > channelsIn - channelOffsetIn");
        return false;
    }
    // allocated counts entries of two bytes (minimum, maximum).
    for (long long e = 0; e < static_cast<long long>(channelsOut) * columns; ++e) {
        // Starting with the minimum above the maximum lets the first sample define both. A column
        // that receives no frame keeps 127 and -128, so it can be told from silence.
        pOut[2 * e] = 127;
        pOut[2 * e + 1] = -128;
    }
    long long begin = 0;
    for (int i = 0; i < columns && i < frames; ++i) {
        // Ends are rounded up: 10 frames in 4 columns end at 3, 5, 8 and 10. With 2 frames in 5
        // columns the second end would be 1 again, so it is raised to 2, and the last three
        // columns stay unfilled.
        long long end = (static_cast<long long>(i + 1) * frames + columns - 1) / columns;
        if (end < begin + 1)
            end = begin + 1;
        if (end > frames)
            end = frames;
        for (long long f = begin; f < end; ++f) {
            for (int c = 0; c < channelsOut; ++c) {
                const int sample = pIn[f * channelsIn + channelOffsetIn + c];
                // The level is the sample's top byte on a linear scale: 0x7FFFFFFF gives 127, and
                // -1 gives -1 rather than 0.
                const signed char value = static_cast<signed char>(static_cast<std::uint32_t>(sample) >> 24);
                signed char* entry = pOut + 2 * (static_cast<long long>(i) * channelsOut + c);
                if (value < entry[0])
                    entry[0] = value;
                if (value > entry[1])
                    entry[1] = value;
            }
        }
        begin = end;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Broadcast-wave time reference

namespace {

// A double truncated toward zero, when it is a number the 64-bit integers
// hold (the values come from files).
bool Truncate64(double value, std::int64_t* out)
{
    // The negated form also refuses NaN, for which the comparisons are false. The bounds lie just
    // inside the 64-bit range, so the cast is defined.
    if (!(value > -9.2e18 && value < 9.2e18))
        return false;
    *out = static_cast<std::int64_t>(value);
    return true;
}

}  // namespace

// Scales mTimeReference in place, so a further call can scale it again. A negative reference is
// left alone, and the result is true even when the scaled value is refused.
bool OmekIo::AdjustTimeReference()
{
    if (mTimeReference < 0)
        return true;
    const auto milli = [](double rate) {
        std::int64_t n = 0;
        return Truncate64(rate * 1000, &n) ? n : 0;
    };
    std::int64_t n = milli(mIxmlTimecodeRate);
    // Drop frame at 23.976 or 24 is replaced by 30 without drop frame. n becomes 30000, which no
    // non-drop case below scales, so the reference stays as stored.
    if (mIxmlTimecodeRate > 0 && mIxmlDropFrame == 1 && (n == 23976 || n == 24000)) {
        mIxmlDropFrame = 0;
        mIxmlTimecodeRate = 30.0;
        n = milli(mIxmlTimecodeRate);
    }
    const double reference = static_cast<double>(mTimeReference);
    double adjusted = reference;
    // Only one branch runs, so the sample rate ratio and the fixed 1000/1001 factor are not both
    // applied.
    if (mAudio.mFrequency > 0 && mIxmlSampleRate > 0 && mAudio.mFrequency != mIxmlSampleRate && mIxmlDropFrame == 0) {
        if (n == 23976 || n == 29970)
            adjusted = mAudio.mFrequency / mIxmlSampleRate * reference;
    } else if (mIxmlTimecodeRate > 0 && mIxmlDropFrame == 0) {
        if (n == 23976 || n == 29970)
            adjusted = reference * 0.999000999000999;
    } else if (mIxmlTimecodeRate > 0 && mIxmlDropFrame == 1) {
        if (n == 30000)
            adjusted = reference * 1.001;
    }
    // An unscaled reference skips the store, since a trip through double could alter values above
    // 2^53. A scaled value out of range leaves the old reference in place.
    if (adjusted != reference && !Truncate64(adjusted, &mTimeReference))
        OMEK_IO_ERROR("OmekIo::AdjustTimeReference - time reference out of range");
    return true;
}

// ---------------------------------------------------------------------------
// Lent play hints

OmekIo::PlayHintsGuard::PlayHintsGuard(PlayHints& target, const PlayHints& lent) : pTarget(&target), saved(target)
{
    // The initialiser list has already copied the old hints to saved, so this overwrite loses
    // nothing. The guard keeps a pointer, so target must still exist at Restore.
    target = lent;
}

// Only the first call writes back; a later one leaves hints set in between alone.
void OmekIo::PlayHintsGuard::Restore()
{
    if (restored)
        return;
    *pTarget = saved;
    restored = true;
}
