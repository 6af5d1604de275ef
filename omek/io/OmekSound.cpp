/*
 * Keeps the offsets, sizes and sample counts of sound buffers in step with the layout that
 * describes their bytes. Byte counts turn into sample frames and back through the layout's own
 * arithmetic, and two buffers lying back to back can be joined into one planar layout. The
 * calculations use the second layout block; the first is just stored. Layout errors are logged
 * here and reported through the return value.
 */
#include "omek/io/OmekSound.h"

#include "omek/io/OmekIoLog.h"

#define SOUND_PROPS_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_SOUND_PROPS_SOURCE text)

bool OmekDataBuffer::SetAndClampSizes(int headerOffset, int headerSize, int dataOffset, int dataSize)
{
    bool whole = true;
    auto clampOffset = [&](int offset) {
        if (offset > mAllocated) {
            whole = false;
            return mAllocated;
        }
        return offset;
    };
    auto clampSize = [&](int offset, int size) {
        const int left = mAllocated - offset;
        if (size > left) {
            whole = false;
            return left;
        }
        return size;
    };
    // Offsets come first because each size is limited to the room left behind its own clamped
    // offset. With 100 bytes allocated, offset 90 and size 20 become 90 and 10; offset 120 becomes
    // 100, which leaves size 0. Either case returns false, though the clamped values are stored.
    mHeaderOffset = clampOffset(headerOffset);
    mHeaderSize = clampSize(mHeaderOffset, headerSize);
    mDataOffset = clampOffset(dataOffset);
    mDataSize = clampSize(mDataOffset, dataSize);
    return whole;
}

bool OmekSoundProps::operator==(const OmekSoundProps& o) const
{
    return mFrequency == o.mFrequency && mChannels == o.mChannels && mBits == o.mBits && mSamples == o.mSamples &&
           mContainerBits == o.mContainerBits && mAes3 == o.mAes3 && mPlanar == o.mPlanar &&
           mBigEndian == o.mBigEndian;
}

bool OmekSoundProps::SetUsedDataSize(int bytes)
{
    if (mAes3) {
        // The 4-byte element header comes off before dividing, and a partial frame is dropped: 100
        // bytes give 96 / 32 = 3 frames. Below 5 bytes there is no audio behind the header.
        mSamples = bytes < 5 ? 0 : (bytes - 4) / 32;
        return true;
    }
    if (mChannels <= 0 || mContainerBits <= 0) {
        SOUND_PROPS_ERROR("OmekSoundProps::SetUsedDataSize - illegal parameter(s)");
        return false;
    }
    // Container bits round up to whole bytes, so 2 channels of 20 bits take 6 bytes per frame and
    // 100 bytes hold 16 frames. The product is formed in 64 bits so that it cannot overflow int.
    mSamples = static_cast<int>(bytes / (static_cast<long long>(mChannels) * ((mContainerBits + 7LL) / 8)));
    return true;
}

int OmekSoundProps::GetNeededDataSize(int samples) const
{
    long long bytes = 0;
    // Reverses SetUsedDataSize: 3 AES3 frames need 100 bytes, and 16 frames of 2 channels at 20
    // bits need 96. Arguments that fit neither branch leave bytes at 0, which the test below
    // refuses.
    if (mAes3 && samples > 0)
        bytes = samples * 32LL + 4;
    else if (!mAes3 && mChannels > 0 && mContainerBits > 0 && samples > 0)
        bytes = static_cast<long long>(mChannels) * ((mContainerBits + 7LL) / 8) * samples;
    // A size beyond a buffer's reach is refused like a bad layout.
    if (bytes <= 0 || bytes > INT32_MAX) {
        SOUND_PROPS_ERROR("OmekSoundProps::GetNeededDataSize - illegal parameter(s)");
        return 0;
    }
    return static_cast<int>(bytes);
}

bool OmekSoundProps::TreatAsPlanar()
{
    if (mPlanar)
        return true;
    // One channel has the same byte order in memory whether interleaved or planar, so changing the
    // flag is enough and no samples move.
    if (mChannels == 1) {
        mPlanar = true;
        return true;
    }
    SOUND_PROPS_ERROR("OmekSoundProps::TreatAsPlanar - !mPlanar && mChannels != 1");
    return false;
}

bool OmekSoundProps::IsValid() const
{
    if (mChannels <= 0 || mBits <= 0)
        return false;
    if (mAes3 && (mPlanar || mChannels > 8))
        return false;
    return true;
}

OmekSoundBuffer::OmekSoundBuffer(char* buffer, int allocated, const OmekSoundProps& first,
                                 const OmekSoundProps& layout)
{
    mpBuffer = buffer;
    mAllocated = allocated;
    mProps[0] = first;
    mProps[1] = layout;
}

bool OmekSoundBuffer::SetUsedDataSize(int bytes)
{
    mHeaderSize = 0;
    // An empty buffer skips the layout arithmetic, so clearing succeeds even when the layout has
    // no channels yet.
    if (bytes > 0) {
        mDataSize = bytes;
        return mProps[1].SetUsedDataSize(bytes);
    }
    mDataSize = 0;
    mProps[1].mSamples = 0;
    return true;
}

OmekSound::OmekSound(const OmekSoundBuffer& in, const OmekSoundProps& first, const OmekSoundProps& layout)
{
    // Takes over the pointer, not the samples, so both objects describe the same memory.
    mpBuffer = in.mpBuffer;
    mAllocated = in.mAllocated;
    mHeaderOffset = in.mHeaderOffset;
    mHeaderSize = in.mHeaderSize;
    mDataOffset = in.mDataOffset;
    mDataSize = in.mDataSize;
    mProps[0] = first;
    mProps[1] = layout;
}

bool OmekSound::IsBufferSufficient() const
{
    // The sum is widened to 64 bits because offset plus size could overflow int.
    return mpBuffer && mAllocated != 0 && static_cast<long long>(mAllocated) >= static_cast<long long>(mDataSize) + mDataOffset;
}

// All checks run before the first change, so a false return leaves this layout as it was.
bool OmekSoundProps::JoinBufferProps(const OmekSoundProps& right)
{
    if (!IsValid()) {
        SOUND_PROPS_ERROR("OmekSoundProps::JoinBufferProps - left.IsValid() failed");
        return false;
    }
    if (!right.IsValid()) {
        SOUND_PROPS_ERROR("OmekSoundProps::JoinBufferProps - right.IsValid() failed");
        return false;
    }
    if (mBits != right.mBits) {
        SOUND_PROPS_ERROR("OmekSoundProps::JoinBufferProps - left.GetBits() != right.GetBits()");
        return false;
    }
    if (mContainerBits != right.mContainerBits) {
        SOUND_PROPS_ERROR("OmekSoundProps::JoinBufferProps - left.GetContainerBits() != right.GetContainerBits()");
        return false;
    }
    if (mFrequency != right.mFrequency) {
        SOUND_PROPS_ERROR("OmekSoundProps::JoinBufferProps - left.GetFrequency() != right.GetFrequency()");
        return false;
    }
    if (mSamples != right.mSamples) {
        SOUND_PROPS_ERROR("OmekSoundProps::JoinBufferProps - left.GetSampleFrames() != right.GetSampleFrames()");
        return false;
    }
    if (mAes3 != right.mAes3) {
        SOUND_PROPS_ERROR("OmekSoundProps::JoinBufferProps - left.IsAes3() != right.IsAes3()");
        return false;
    }
    if (mBigEndian != right.mBigEndian) {
        SOUND_PROPS_ERROR("OmekSoundProps::JoinBufferProps - left.IsBigEndian() != right.IsBigEndian()");
        return false;
    }
    // The right side's channels are appended as whole blocks, which interleaved channels do not
    // form; a single channel is one block by itself.
    if (!right.mPlanar && right.mChannels != 1) {
        SOUND_PROPS_ERROR("OmekSoundProps::JoinBufferProps - !right.IsPlanar() && right.GetChannels() != 1 )");
        return false;
    }
    if (!TreatAsPlanar()) {
        SOUND_PROPS_ERROR("OmekSoundProps::JoinBufferProps - TreatAsPlanar() failed");
        return false;
    }
    // The sample count stays because both sides cover the same frames: 2 planar channels joined
    // with a mono buffer give 3 channels of equal length.
    mChannels += right.mChannels;
    return true;
}

bool OmekSound::JoinBufferProps(const OmekSound& other)
{
    // Both sizes must be taken before the join, which raises this layout's channel count;
    // afterwards the left size would already include the right side's channels. Two mono 16-bit
    // buffers of 480 frames give 960 + 960 = 1920 bytes.
    const int left = mProps[1].GetNeededDataSize(mProps[1].mSamples);
    const int right = other.mProps[1].GetNeededDataSize(other.mProps[1].mSamples);
    if (!mProps[1].JoinBufferProps(other.mProps[1])) {
        SOUND_PROPS_ERROR("OmekSound::JoinBufferProps - mBufferProps.JoinBufferProps() failed");
        return false;
    }
    if (left <= 0 || right <= 0 || static_cast<long long>(mDataOffset) + left + right > mAllocated) {
        SOUND_PROPS_ERROR("OmekSound::JoinBufferProps - SetFilled() failed");
        return false;
    }
    mDataSize = left + right;
    return true;
}
