/*
 * Decodes compressed or PCM audio with FFmpeg into interleaved 16-bit or 32-bit samples. Start
 * chooses the codec and the output format, after which there are two paths: Decode writes straight
 * into the caller's buffer, while DecodeSampleFrame fills a ring that GetSamples empties, normally
 * from another thread. The first decoded frame fixes channel count, rate and sample format, and
 * later frames are checked against its channels and format. Ring positions and fill level are
 * guarded by mDecodedLock, with one condition for new samples and one for free room.
 */
#include "omek/codec/AvDecoder.h"
#include "omek/codec/FormatConverters.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstring>

namespace avstreamcodec {

namespace {

// When the kind is unknown, id stays unset, so the caller has to test the result before using it.
bool CodecIdOf(int kind, AVCodecID& id)
{
    switch (kind) {
    case AUDIO_CODEC_AAC:
        id = AV_CODEC_ID_AAC;
        return true;
    case AUDIO_CODEC_AC3:
        id = AV_CODEC_ID_AC3;
        return true;
    case AUDIO_CODEC_MPEG:
        id = AV_CODEC_ID_MP3;  // decodes every MPEG audio layer
        return true;
    case AUDIO_CODEC_S302M:
        id = AV_CODEC_ID_S302M;
        return true;
    case AUDIO_CODEC_PCM_BLURAY:
        id = AV_CODEC_ID_PCM_BLURAY;
        return true;
    case AUDIO_CODEC_PCM_DVD:
        id = AV_CODEC_ID_PCM_DVD;
        return true;
    case AUDIO_CODEC_PCM_S16LE:
        id = AV_CODEC_ID_PCM_S16LE;
        return true;
    case AUDIO_CODEC_PCM_S16BE:
        id = AV_CODEC_ID_PCM_S16BE;
        return true;
    case AUDIO_CODEC_PCM_S24LE:
        id = AV_CODEC_ID_PCM_S24LE;
        return true;
    case AUDIO_CODEC_PCM_S24BE:
        id = AV_CODEC_ID_PCM_S24BE;
        return true;
    default:
        return false;
    }
}

}  // namespace

AudioDecoder::AudioDecoder(int threads) : AVDecoder(threads) {}

AudioDecoder::~AudioDecoder()
{
    // Quit wakes threads blocked on the ring but does not wait for them to leave, so they must
    // have returned before the object is destroyed. A ring that was never built is a null pointer,
    // which av_free accepts.
    Quit();
    av_free(mpRingBlock);
}

// The channel count and rate given here are starting values; TakeStreamLayout replaces them with
// what the codec reports at the first frame.
bool AudioDecoder::Start(int codecKind, int sampleType, int channels, int sampleRate)
{
    mChannels = channels;
    mSampleRate = sampleRate;
    AVCodecID id;
    if (!CodecIdOf(codecKind, id)) {
        mLastError = ERR_UNKNOWN_CODEC;
        return false;
    }
    if (sampleType == SAMPLE_S16) {
        mRequestedSampleFormat = AV_SAMPLE_FMT_S16;
    } else if (sampleType == SAMPLE_S32) {
        mRequestedSampleFormat = AV_SAMPLE_FMT_S32;
    } else {
        mLastError = ERR_SAMPLE_FORMAT;
        return false;
    }
    return OpenCodec(id, {ERR_AUDIO_CODEC_NOT_FOUND, ERR_CODEC_CONTEXT, ERR_AUDIO_CODEC_OPEN}, [&](const AVCodec* codec) {
        mCodecSampleFormat = mRequestedSampleFormat;
        if (codec->sample_fmts) {
            bool listed = false;
            // The codec's list ends with AV_SAMPLE_FMT_NONE. If the wanted format is not in it,
            // the codec's first one is requested and ConvertSamples bridges the difference: a
            // codec that offers just planar float is asked for that even when the caller wants
            // S16.
            for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
                listed = listed || *f == mRequestedSampleFormat;
            if (!listed)
                mCodecSampleFormat = codec->sample_fmts[0];
        }
        // FFmpeg gets between 1 and 4 threads: 0 becomes 1 and 8 becomes 4.
        mpContext->thread_count = std::clamp(mThreads, 1, 4);
        mpContext->request_sample_fmt = static_cast<AVSampleFormat>(mCodecSampleFormat);
        // Plain PCM packets carry neither rate nor channel count, so such codecs depend on these
        // values. If either is missing, the context is left for the codec to fill from the stream.
        if (channels > 0 && sampleRate > 0) {
            av_channel_layout_uninit(&mpContext->ch_layout);
            av_channel_layout_default(&mpContext->ch_layout, channels);
            mpContext->sample_rate = sampleRate;
            mpContext->time_base = AVRational{1, sampleRate};
        }
    });
}

// Runs on the first decoded frame, because many codecs know their real layout no earlier.
// frameSamples, the length of that frame, stands in when the codec reports no fixed frame size.
bool AudioDecoder::TakeStreamLayout(int frameSamples)
{
    mChannels = mpContext->ch_layout.nb_channels;
    mSampleRate = mpContext->sample_rate;
    const int frameSize = mpContext->frame_size >= 1 ? mpContext->frame_size : frameSamples;
    // SetUpRing divides by the frame size and PutSamples by the bytes per sample frame, so zero
    // values must not get past this point.
    if (mChannels < 1 || mSampleRate < 1 || frameSize < 1) {
        mLastError = ERR_DECODER_PARAMETER;
        return false;
    }
    // The codec may ignore the requested format, so the one it really delivers is recorded for
    // ConvertSamples and SameLayout.
    mCodecSampleFormat = mpContext->sample_fmt;
    // The size is that of the output, not of the codec's format: stereo in S32 takes 8 bytes per
    // sample frame even if the codec delivers S16.
    mBytesPerSampleFrame = av_get_bytes_per_sample(static_cast<AVSampleFormat>(mRequestedSampleFormat)) * mChannels;
    return true;
}

bool AudioDecoder::SameLayout()
{
    // The output layout (and the ring) were made for the first frame; a
    // frame with another channel count or sample format would be read past
    // its planes.
    if (mpFrame->ch_layout.nb_channels == mChannels && mpFrame->format == mCodecSampleFormat)
        return true;
    mLastError = ERR_DECODER_PARAMETER;
    return false;
}

// Converts n sample frames of mpFrame, starting at sample frame first, into interleaved output.
// The start offset lets PutSamples split one frame at the end of the ring. A format without a case
// returns false with nothing written.
bool AudioDecoder::ConvertSamples(int first, int n, std::uint8_t* out) const
{
    const bool to16 = mRequestedSampleFormat == AV_SAMPLE_FMT_S16;
    auto* out16 = reinterpret_cast<std::int16_t*>(out);
    auto* out32 = reinterpret_cast<std::int32_t*>(out);
    const int c = mChannels;
    // extended_data is used instead of data because planar audio with more than eight channels
    // does not fit the fixed array.
    const void* const* planes = reinterpret_cast<const void* const*>(mpFrame->extended_data);
    const std::uint8_t* packed = mpFrame->extended_data[0];
    switch (mCodecSampleFormat) {
    case AV_SAMPLE_FMT_U8:
        packed += static_cast<size_t>(first) * c;
        to16 ? ConvertU8ToS16(n, c, packed, out16) : ConvertU8ToS32(n, c, packed, out32);
        return true;
    case AV_SAMPLE_FMT_S16:
        // Packed formats keep all channels in one plane, so the offset is applied to the pointer:
        // first = 100 in stereo S16 skips 400 bytes. Planar formats have a plane per channel, so
        // their converters receive first instead.
        packed += static_cast<size_t>(first) * c * 2;
        if (to16)
            std::memcpy(out, packed, static_cast<size_t>(n) * c * 2);
        else
            ConvertS16ToS32(n, c, packed, out32);
        return true;
    case AV_SAMPLE_FMT_S32:
        packed += static_cast<size_t>(first) * c * 4;
        if (to16)
            ConvertS32ToS16(n, c, packed, out16);
        else
            std::memcpy(out, packed, static_cast<size_t>(n) * c * 4);
        return true;
    case AV_SAMPLE_FMT_FLT:
        packed += static_cast<size_t>(first) * c * 4;
        to16 ? ConvertFltToS16(n, c, packed, out16) : ConvertFltToS32(n, c, packed, out32);
        return true;
    case AV_SAMPLE_FMT_U8P:
        to16 ? ConvertU8pToS16(n, c, first, planes, out16) : ConvertU8pToS32(n, c, first, planes, out32);
        return true;
    case AV_SAMPLE_FMT_S16P:
        to16 ? ConvertS16pToS16(n, c, first, planes, out16) : ConvertS16pToS32(n, c, first, planes, out32);
        return true;
    case AV_SAMPLE_FMT_S32P:
        to16 ? ConvertS32pToS16(n, c, first, planes, out16) : ConvertS32pToS32(n, c, first, planes, out32);
        return true;
    case AV_SAMPLE_FMT_FLTP:
        to16 ? ConvertFltpToS16(n, c, first, planes, out16) : ConvertFltpToS32(n, c, first, planes, out32);
        return true;
    default:
        return false;
    }
}

// Decodes one packet without touching the ring or its lock. A packet may yield no frame, which is
// success with *filled at 0, or several, which are placed one after another.
bool AudioDecoder::Decode(std::uint8_t* destination, int destinationSize, int* filled, const std::uint8_t* data,
                          int size)
{
    int written = 0;
    if (filled)
        *filled = 0;
    if (mQuit)
        return false;
    if (!mpContext) {
        mLastError = ERR_CODEC_CONTEXT;
        return false;
    }
    if (!data || size <= 0) {
        mLastError = ERR_SUCCESS;
        return true;
    }
    if (SendPacket(data, size, AV_NOPTS_VALUE) < 0) {
        mLastError = ERR_DECODE_AUDIO;
        return false;
    }
    for (;;) {
        const int received = ReceiveFrame();
        if (received < 0) {
            mLastError = ERR_DECODE_AUDIO;
            return false;
        }
        if (received != 0)
            break;
        if (!mReady) {
            if (!TakeStreamLayout(mpFrame->nb_samples))
                return false;
            mReady = true;
        }
        if (!SameLayout()) {
            // The frames left from this packet are pulled out and thrown away. FFmpeg can refuse
            // the next packet while finished output is still waiting.
            while (ReceiveFrame() == 0) {
            }
            return false;
        }
        const int bytes = mpFrame->nb_samples * mBytesPerSampleFrame;
        // Frames are stored whole or not at all. With stereo S16 frames of 1024 samples, 4096
        // bytes each, a 6000-byte buffer takes the first and fails on the second because 1904
        // bytes remain; *filled then still says 4096.
        if (bytes > destinationSize - written || !destination) {
            mLastError = ERR_BUFFER_OVERFLOW;
            while (ReceiveFrame() == 0) {
            }
            return false;
        }
        // The codec may deliver another layout than asked for (FFmpeg's
        // MPEG audio decoders give planar samples): convert to the caller's.
        if (!ConvertSamples(0, mpFrame->nb_samples, destination + written)) {
            mLastError = ERR_SAMPLE_DATA_FORMAT;
            while (ReceiveFrame() == 0) {
            }
            return false;
        }
        written += bytes;
        if (filled)
            *filled = written;
    }
    mLastError = ERR_SUCCESS;
    return true;
}

bool AudioDecoder::SetUpRing()
{
    if (!TakeStreamLayout(mpFrame->nb_samples))
        return false;
    // The ring path takes fewer formats than Decode: 8-bit samples are refused here although
    // ConvertSamples can convert them.
    switch (mCodecSampleFormat) {
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_S16P:
    case AV_SAMPLE_FMT_S32P:
    case AV_SAMPLE_FMT_FLTP:
        break;
    default:
        mLastError = ERR_SAMPLE_DATA_FORMAT;
        return false;
    }
    const int frameSize = mpContext->frame_size >= 1 ? mpContext->frame_size : mpFrame->nb_samples;
    // The capacity is a whole number of codec frames and a little over six seconds. At 48000 Hz
    // with 1024-sample frames it is 1024 * (281 + 1) = 288768 sample frames.
    mRingCapacity = frameSize * (6 * mSampleRate / frameSize + 1);
    // The mark lies about half a second below full, in the same example 288768 - 1024 * 24 =
    // 264192. GetSamples caps its waiting at this level.
    mLevelMark = mRingCapacity - frameSize * ((mSampleRate / 2) / frameSize + 1);
    mRingBytes = mRingCapacity * mBytesPerSampleFrame;
    av_free(mpRingBlock);
    mpRingBlock = static_cast<std::uint8_t*>(av_malloc(static_cast<size_t>(mRingBytes)));
    if (!mpRingBlock) {
        mLastError = ERR_NO_MEMORY;
        return false;
    }
    // GetSamples tests mReady under the same lock, so once it sees the flag it also sees the
    // block, both positions and the zero count.
    std::lock_guard<std::mutex> lock(mDecodedLock);
    mpReadPosition = mpWritePosition = mpRingBlock;
    mSamplesInRing = 0;
    mReady = true;
    return true;
}

// Appends the current frame to the ring. On a full ring it fails at once without wait; with wait
// it blocks until GetSamples frees room or Quit is called, so the consumer must then run on
// another thread.
bool AudioDecoder::PutSamples(bool wait)
{
    const int n = mpFrame->nb_samples;
    std::unique_lock<std::mutex> lock(mDecodedLock);
    if (mRingCapacity < mSamplesInRing + n) {
        if (!wait) {
            mLastError = ERR_BUFFER_OVERFLOW;
            return false;
        }
        // Room is signalled on the free-queue condition, under this lock.
        mFreeCondition.wait(lock, [&] { return mRingCapacity >= mSamplesInRing + n || mQuit; });
        if (mQuit)
            return false;
    }
    const int offset = static_cast<int>(mpWritePosition - mpRingBlock) / mBytesPerSampleFrame;
    // A frame that reaches past the end continues at the start. With capacity 288768, offset
    // 288000 and 1024 new samples, 768 go to the end and 256 to the beginning, and the write
    // position becomes 256.
    const int firstPart = std::min(n, mRingCapacity - offset);
    if (!ConvertSamples(0, firstPart, mpWritePosition) ||
        (n > firstPart && !ConvertSamples(firstPart, n - firstPart, mpRingBlock))) {
        mLastError = ERR_SAMPLE_DATA_FORMAT;
        return false;
    }
    const int end = (offset + n) % mRingCapacity;
    mpWritePosition = mpRingBlock + static_cast<size_t>(end) * mBytesPerSampleFrame;
    mSamplesInRing += n;
    // Unlocking first lets a woken reader take the lock without blocking on this thread.
    lock.unlock();
    mDecodedCondition.notify_all();
    return true;
}

int AudioDecoder::DecodeSampleFrame(int size, const std::uint8_t* data, bool wait)
{
    if (mQuit)
        return RESULT_QUIT;
    if (!mpContext) {
        mLastError = ERR_CODEC_CONTEXT;
        return RESULT_ERROR;
    }
    // Empty input marks the end of the stream. The waiting reader is woken so that it takes what
    // is left instead of waiting for samples that will not come.
    if (size <= 0 || !data) {
        {
            std::lock_guard<std::mutex> lock(mDecodedLock);
            mEndOfStream = true;
        }
        mDecodedCondition.notify_all();
        return RESULT_OK;
    }
    if (SendPacket(data, size, AV_NOPTS_VALUE) < 0) {
        mLastError = ERR_DECODE_AUDIO;
        return RESULT_ERROR;
    }
    for (;;) {
        const int received = ReceiveFrame();
        if (received < 0) {
            mLastError = ERR_DECODE_AUDIO;
            return RESULT_ERROR;
        }
        if (received != 0)
            break;
        // The ring is sized from the stream's rate and channels, so it cannot be built before a
        // frame has been decoded.
        if (!mReady && !SetUpRing())
            return RESULT_SETUP_FAILED;
        if (!SameLayout())
            return RESULT_ERROR;
        if (!PutSamples(wait))
            return RESULT_ERROR;
    }
    mLastError = ERR_SUCCESS;
    return RESULT_OK;
}

// Drops codec state and unread samples, as needed before decoding from another position. The ring
// block and the layout stay, so decoding goes on without a new setup.
void AudioDecoder::Flush()
{
    if (mQuit)
        return;
    std::lock_guard<std::mutex> lock(mDecodedLock);
    if (mpContext)
        avcodec_flush_buffers(mpContext);
    mDraining = false;
    mpReadPosition = mpWritePosition;
    mSamplesInRing = 0;
}

void AudioDecoder::Quit()
{
    // The exchange lets one caller through; later calls, such as the destructor's, return at once.
    if (mQuit.exchange(true))
        return;
    mLastError = ERR_QUIT;
    {
        // Taking the lock orders the flag before any waiter's next check.
        std::lock_guard<std::mutex> lock(mDecodedLock);
    }
    mFreeCondition.notify_all();
    mDecodedCondition.notify_all();
}

// The count is in sample frames: 1024 stereo pairs count as 1024. The other thread may change it
// as soon as the lock is released.
int AudioDecoder::GetSamplesInRing()
{
    std::lock_guard<std::mutex> lock(mDecodedLock);
    return mSamplesInRing;
}

bool AudioDecoder::IsEndOfStream()
{
    std::lock_guard<std::mutex> lock(mDecodedLock);
    return mEndOfStream;
}

}  // namespace avstreamcodec
