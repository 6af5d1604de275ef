// AudioDecoder: the consumer side of the sample ring. The decoding side
// (DecodeSampleFrame) fills the ring and waits for room on the free-queue
// condition; taking samples here frees room and wakes it.
#include "omek/codec/AvDecoder.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstring>

namespace avstreamcodec {

int AudioDecoder::GetSamples(int count, int bufferBytes, std::uint8_t* buffer, int* taken, bool wait, int firstChannel,
                             int outputChannels)
{
    if (taken)
        *taken = 0;
    if (!mpContext || count < 0 || !buffer || !taken || firstChannel < 0) {
        mLastError = ERR_NOT_STARTED;
        return RESULT_ERROR;
    }
    std::unique_lock<std::mutex> lock(mDecodedLock);
    if (wait) {
        // A request larger than the ring can hold would never be met: it is
        // capped at the level the decoding side fills up to.
        mDecodedCondition.wait(lock, [&] {
            if (mQuit || mEndOfStream)
                return true;
            return mReady && mpRingBlock && mSamplesInRing >= std::min(count, std::max(mLevelMark, 1));
        });
    }
    const bool enough = mReady && mpRingBlock && mSamplesInRing >= std::min(count, std::max(mLevelMark, 1));
    // What was decoded before the end of the stream is still delivered;
    // quitting before that ends the wait without samples.
    if (mQuit && !enough && !mEndOfStream)
        return RESULT_QUIT;
    if (!mReady || !mpRingBlock) {
        if (mEndOfStream)
            return RESULT_OK;
        mLastError = ERR_NOT_STARTED;
        return RESULT_ERROR;
    }
    if (mRequestedSampleFormat != AV_SAMPLE_FMT_S32) {
        mLastError = ERR_SAMPLE_BUFFER_TYPE;
        return RESULT_ERROR;
    }
    const int channels = mChannels;
    const int width = std::max(outputChannels, channels);
    const bool asTheyAre = width == channels;
    if (!asTheyAre && firstChannel + channels > width) {
        mLastError = ERR_CHANNELS;
        return RESULT_ERROR;
    }
    if (static_cast<std::int64_t>(count) * width * 4 > bufferBytes) {
        mLastError = ERR_BUFFER_OVERFLOW;
        return RESULT_ERROR;
    }
    const int n = std::min(count, mSamplesInRing);
    if (n == 0 && !wait && !mEndOfStream)
        return RESULT_NO_DATA;
    const int frameBytes = mBytesPerSampleFrame;  // channels x 4
    int offset = static_cast<int>(mpReadPosition - mpRingBlock) / frameBytes;
    for (int done = 0; done < n;) {
        const int part = std::min(n - done, mRingCapacity - offset);
        const std::uint8_t* from = mpRingBlock + static_cast<std::size_t>(offset) * frameBytes;
        if (asTheyAre) {
            std::memcpy(buffer + static_cast<std::size_t>(done) * frameBytes, from,
                        static_cast<std::size_t>(part) * frameBytes);
        } else {
            for (int f = 0; f < part; ++f)
                std::memcpy(buffer + (static_cast<std::size_t>(done + f) * width + firstChannel) * 4,
                            from + static_cast<std::size_t>(f) * frameBytes, static_cast<std::size_t>(frameBytes));
        }
        done += part;
        offset = (offset + part) % mRingCapacity;
    }
    mpReadPosition = mpRingBlock + static_cast<std::size_t>(offset) * frameBytes;
    mSamplesInRing -= n;
    *taken = n;
    lock.unlock();
    mFreeCondition.notify_all();
    mLastError = ERR_SUCCESS;
    return RESULT_OK;
}

}  // namespace avstreamcodec
