/*
 * Encodes interleaved 32-bit samples to AAC, AC-3 or MPEG audio, as raw packets or wrapped in ADTS
 * or LATM. After Init, EncodeSamplesExt converts and submits one codec frame per call, and
 * EncodeDelayed then fetches what the codec still holds; both use EncodeAndTake, which delivers at
 * most one packet per call. Wrapped output comes back through the WritePacket callback, which
 * finds the caller's buffer, its capacity and the fill count in members set at the start of the
 * call. Once draining has begun, new samples are refused until Init is run again.
 */
#include "omek/codec/AudioEncoder.h"

#include "omek/codec/FormatConverters.h"
#include "omek/codec/OmekCodecLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace avstreamcodec {

namespace {

const int kIoBufferBytes = 4096;

// These are the formats for which EncodeSamplesExt has a conversion case. The two lists must stay
// in step, or Init would accept a format that fails at the first encode.
bool IsEncodingFormat(int format)
{
    switch (format) {
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_S16P:
    case AV_SAMPLE_FMT_S32P:
    case AV_SAMPLE_FMT_FLTP:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Zero or negative thread counts become 1 here; the upper bound of 4 is applied in Init.
AudioEncoder::AudioEncoder(int threads) : mThreads(threads > 0 ? threads : 1)
{
    initFfmpegOnce();
}

AudioEncoder::~AudioEncoder()
{
    Close();
}

// Records and logs the error and returns false, so a caller can fail in one statement. Init calls
// it after Close, and Close leaves mLastError alone.
bool AudioEncoder::Fail(int line, int error, const char* operation, const char* condition)
{
    mLastError = error;
    GlobalOmekLog.Logf(OmekLogError, line, OMEK_FFAVSTREAM_SOURCE "avstreamcodec::AudioEncoder::%s - %s (%s)", operation,
                       condition, avstreamcodec::GetErrorString(error));
    return false;
}

// FFmpeg's output callback, with the encoder itself as opaque. One packet can arrive in several
// pieces, such as header and payload, so data is appended at mWritten.
int AudioEncoder::WritePacket(void* opaque, std::uint8_t* data, int size)
{
    AudioEncoder* self = static_cast<AudioEncoder*>(opaque);
    // Init clears the output pointer and the capacity before the header is written, so bytes
    // arriving without a caller's buffer are refused.
    if (!self || !data || !self->mpOutput || size <= 0 || self->mCapacity <= 0)
        return -1;
    // A piece is copied whole or not at all: with capacity 1000 and 900 written, a piece of 200
    // leaves the buffer as it is. The error code set below tells EncodeAndTake that space ran out,
    // which the bare -1 does not.
    if (self->mCapacity - self->mWritten >= size) {
        std::memcpy(self->mpOutput + self->mWritten, data, static_cast<size_t>(size));
        self->mWritten += size;
        return 0;
    }
    self->mLastError = ERR_BUFFER_OVERFLOW;
    return -1;
}

bool AudioEncoder::Init(const AudioEncoderParams& params)
{
    // Calling Init on an encoder in use first releases the old one, so a failed Init does not
    // bring the earlier setup back.
    if (mpContext || mpOutputContext || mpFrame)
        Close();
    mParams = params;
    const AudioEncoderParams& p = mParams;
    if (p.sampleRate < 1 || p.channels < 1 || p.bitRate < 1)
        return Fail(__LINE__, ERR_AV_PARAMETERS, "Init", "sample rate, channels or bit rate < 1");
    // This chooses the format asked of the codec, not that of the input: EncodeSamplesExt takes
    // 32-bit samples in either case.
    if (p.sampleType == SAMPLE_S16)
        mRequestedFormat = AV_SAMPLE_FMT_S16;
    else if (p.sampleType == SAMPLE_S32)
        mRequestedFormat = AV_SAMPLE_FMT_S32;
    else
        return Fail(__LINE__, ERR_SAMPLE_FORMAT, "Init", "unknown sample type");
    AVCodecID id;
    // A null muxer name means raw packets; the AAC kinds differ just in the wrapper named here.
    const char* muxer = nullptr;
    switch (p.codecKind) {
    case AUDIO_CODEC_AAC:
        id = AV_CODEC_ID_AAC;
        break;
    case AUDIO_CODEC_AAC_ADTS:
        id = AV_CODEC_ID_AAC;
        muxer = "adts";
        break;
    case AUDIO_CODEC_AAC_LATM:
        id = AV_CODEC_ID_AAC;
        muxer = "latm";
        break;
    case AUDIO_CODEC_AC3:
        id = AV_CODEC_ID_AC3;
        break;
    case AUDIO_CODEC_MPEG:
        // The general MPEG kind is encoded as Layer II.
        id = AV_CODEC_ID_MP2;
        break;
    default:
        return Fail(__LINE__, ERR_UNKNOWN_CODEC, "Init", "codec kind outside 0..4");
    }

    {
        // The lock is recursive because the failure paths below call Close, which takes it again
        // on the same thread.
        std::lock_guard<std::recursive_mutex> guard(ffmpegCodecLock());
        mpCodec = avcodec_find_encoder(id);
        if (!mpCodec)
            return Fail(__LINE__, ERR_AUDIO_CODEC_NOT_FOUND, "Init", "avcodec_find_encoder failed");
        // The list ends with 0, and a null list means the codec states no restriction. An unlisted
        // rate is an error because nothing here resamples.
        if (const int* rates = mpCodec->supported_samplerates) {
            bool listed = false;
            for (; *rates; ++rates)
                listed = listed || *rates == p.sampleRate;
            if (!listed)
                return Fail(__LINE__, ERR_SAMPLE_DATA_FORMAT, "Init", "sample rate not supported by the encoder");
        }
        // The requested format is kept if the codec lists it; otherwise the first listed one is
        // used. FFmpeg's own AAC encoder works in planar float, so a request for S16 ends up there
        // and the samples are converted to float.
        mChosenFormat = mRequestedFormat;
        if (const AVSampleFormat* formats = mpCodec->sample_fmts) {
            bool listed = false;
            for (const AVSampleFormat* f = formats; *f != AV_SAMPLE_FMT_NONE; ++f)
                listed = listed || *f == mRequestedFormat;
            if (!listed)
                mChosenFormat = formats[0];
        }
        if (!IsEncodingFormat(mChosenFormat))
            return Fail(__LINE__, ERR_SAMPLE_FORMAT, "Init", "unsupported sample format of the encoder");

        mpFrame = av_frame_alloc();
        mpPacket = av_packet_alloc();
        if (!mpFrame || !mpPacket) {
            // From here on objects may be half built, so failures release them with Close before
            // reporting.
            Close();
            return Fail(__LINE__, ERR_NO_MEMORY, "Init", "frame or packet not allocated");
        }

        if (muxer) {
            if (avformat_alloc_output_context2(&mpOutputContext, nullptr, muxer, nullptr) < 0) {
                Close();
                return Fail(__LINE__, ERR_CODEC_CONTEXT_INIT, "Init", "avformat_alloc_output_context2 failed");
            }
            if (!mpOutputContext) {
                Close();
                return Fail(__LINE__, ERR_NULL_POINTER, "Init", "no output context");
            }
            // FFmpeg 5.1's I/O context writes its header bytes through a
            // buffer: a small one, written straight through after each packet.
            std::uint8_t* ioBuffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
            // The context keeps this object's address for the callback, so the encoder must stay
            // at the same place in memory while initialised. There is no seek callback, so a muxer
            // cannot go back to change bytes already written.
            mpIo = ioBuffer ? avio_alloc_context(ioBuffer, kIoBufferBytes, 1, this, nullptr, &WritePacket, nullptr)
                            : nullptr;
            if (!mpIo) {
                // Without a context to own it, the buffer is unknown to Close and has to be freed
                // here.
                av_free(ioBuffer);
                Close();
                return Fail(__LINE__, ERR_NO_MEMORY, "Init", "avio_alloc_context failed");
            }
            mpIo->direct = 1;
            mpOutputContext->pb = mpIo;
            // The flag tells libavformat that the I/O context belongs to the caller; Close
            // releases it separately.
            mpOutputContext->flags |= AVFMT_FLAG_CUSTOM_IO;
            mpOutputContext->audio_codec_id = id;
            mpStream = avformat_new_stream(mpOutputContext, mpCodec);
            if (!mpStream) {
                Close();
                return Fail(__LINE__, ERR_ADD_STREAM, "Init", "avformat_new_stream failed");
            }
            mpStream->id = static_cast<int>(mpOutputContext->nb_streams) - 1;
        }
        mpContext = avcodec_alloc_context3(mpCodec);
        if (!mpContext) {
            Close();
            return Fail(__LINE__, ERR_CODEC_CONTEXT_INIT, "Init", "avcodec_alloc_context3 failed");
        }
        AVCodecContext* c = mpContext;
        c->codec_id = id;
        c->codec_type = AVMEDIA_TYPE_AUDIO;
        // The parameter is in kilobits per second: 128 becomes 128000.
        c->bit_rate = static_cast<std::int64_t>(p.bitRate) * 1000;
        c->sample_fmt = static_cast<AVSampleFormat>(mChosenFormat);
        c->sample_rate = p.sampleRate;
        av_channel_layout_default(&c->ch_layout, p.channels);
        // One tick is one sample, so timestamps can be plain sample counts.
        c->time_base = AVRational{1, p.sampleRate};
        c->thread_count = std::clamp(mThreads, 1, 4);
        // Some containers store the codec's setup data once in their header instead of in the
        // packets. The encoder has to know this before it is opened.
        if (mpOutputContext && (mpOutputContext->oformat->flags & AVFMT_GLOBALHEADER))
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int opened = avcodec_open2(c, mpCodec, nullptr);
        if (opened < 0) {
            // FFmpeg's own result code is logged separately, because Fail reports just the
            // library's error number.
            GlobalOmekLog.Log(OmekLogTrace, opened, OMEK_FFAVSTREAM_SOURCE "avstreamcodec::AudioEncoder::Init - avcodec_open2");
            Close();
            return Fail(__LINE__, ERR_AUDIO_CODEC_OPEN, "Init", "avcodec_open2 failed");
        }
    }

    mSampleCounter = 0;
    mDraining = false;
    // The frame size is known once the codec is open. Codecs that take frames of varying length
    // report 0, and those are fed 1024 samples at a time.
    mFrameSize = mpContext->frame_size;
    if (mFrameSize < 1 && (mpCodec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
        mFrameSize = 1024;
    if (mFrameSize < 1) {
        Close();
        return Fail(__LINE__, ERR_FRAME_SIZE, "Init", "frame size < 1");
    }
    // Room for exactly one frame in the codec's format: 1024 samples, 2 channels and 4 bytes give
    // 8192 bytes. The size is the same for packed and planar layouts.
    mBufferBytes = mFrameSize * p.channels * av_get_bytes_per_sample(static_cast<AVSampleFormat>(mChosenFormat));
    mpSampleBuffer = static_cast<std::uint8_t*>(av_malloc(static_cast<size_t>(mBufferBytes)));
    if (!mpSampleBuffer) {
        Close();
        return Fail(__LINE__, ERR_NO_MEMORY, "Init", "sample buffer not allocated");
    }
    if (mpOutputContext) {
        // The stream takes its parameters from the opened codec, as opening may add setup data,
        // and the muxer needs them before its header is written.
        avcodec_parameters_from_context(mpStream->codecpar, mpContext);
        // This is a wish that the muxer may change while writing the header, so EncodeAndTake
        // converts timestamps to whatever the stream ends up with.
        mpStream->time_base = mpContext->time_base;
        mWritten = 0;
        mCapacity = 0;
        mpOutput = nullptr;
        const int written = avformat_write_header(mpOutputContext, nullptr);
        if (written < 0) {
            GlobalOmekLog.Log(OmekLogTrace, written,
                              OMEK_FFAVSTREAM_SOURCE "avstreamcodec::AudioEncoder::Init - avformat_write_header");
            Close();
            return Fail(__LINE__, ERR_WRITE_AUDIO, "Init", "avformat_write_header failed");
        }
    }
    mLastError = ERR_SUCCESS;
    return true;
}

// Uses exactly mFrameSize sample frames per call: a shorter input is filled up with silence, and
// samples beyond that number are not read. A true result with sampleFramesEncoded at 0 means the
// codec kept the samples and has no packet yet, so they must not be sent again.
bool AudioEncoder::EncodeSamplesExt(int channelOffset, int inputChannels, int sampleFrames,
                                    const std::int32_t* samples, int capacity, std::uint8_t* output, int* outputSize,
                                    int* sampleFramesEncoded, std::int64_t* pts, std::int64_t* dts, int* duration,
                                    int* packetFlags)
{
    // Results are cleared before any check, so a call refused for its arguments leaves zeros and
    // not values of an earlier packet.
    if (outputSize)
        *outputSize = 0;
    if (sampleFramesEncoded)
        *sampleFramesEncoded = 0;
    if (pts)
        *pts = 0;
    if (dts)
        *dts = 0;
    if (duration)
        *duration = 0;
    if (packetFlags)
        *packetFlags = 0;
    if (inputChannels <= 0 || sampleFrames <= 0 || !samples || capacity <= 0 || !output)
        return Fail(__LINE__, ERR_AV_PARAMETERS, "EncodeSamplesExt", "invalid arguments");
    if (!mpContext)
        return Fail(__LINE__, ERR_NOT_STARTED, "EncodeSamplesExt", "no codec context");
    // The encoder can take a group of channels out of a wider input. With 2 channels and 8 in the
    // input, offset 2 selects the third and fourth, while offset 7 is refused because 7 + 2
    // exceeds 8.
    const int channels = mParams.channels;
    // The channels taken must lie within every input sample frame.
    if (channelOffset < 0 || channelOffset + channels > inputChannels)
        return Fail(__LINE__, ERR_AV_PARAMETERS, "EncodeSamplesExt", "channel offset + channels > input channels");
    // FFmpeg accepts no more frames after the end has been signalled, so the call stops before it
    // touches any state.
    if (mDraining)
        return Fail(__LINE__, ERR_ENCODE_AUDIO, "EncodeSamplesExt", "the encoder is draining");

    mpOutput = output;
    mCapacity = capacity;
    mWritten = 0;

    std::vector<std::int32_t> padded;
    const std::int32_t* source = samples;
    // With 600 sample frames given and a frame size of 1024, the remaining 424 are zeros in all
    // input channels. The caller's array is copied because the converters read a full frame.
    if (sampleFrames < mFrameSize) {
        const size_t count = static_cast<size_t>(inputChannels) * static_cast<size_t>(mFrameSize);
        try {
            padded.assign(count, 0);
        } catch (const std::bad_alloc&) {
            return Fail(__LINE__, ERR_NO_MEMORY, "EncodeSamplesExt", "silence buffer not allocated");
        }
        std::memcpy(padded.data(), samples,
                    static_cast<size_t>(sampleFrames) * static_cast<size_t>(inputChannels) * sizeof(std::int32_t));
        source = padded.data();
    }
    const int n = mFrameSize;
    switch (mChosenFormat) {
    case AV_SAMPLE_FMT_S16:
        ExtractS32ToS16(n, channelOffset, inputChannels, source, channels, reinterpret_cast<std::int16_t*>(mpSampleBuffer));
        break;
    case AV_SAMPLE_FMT_S32:
        ExtractS32ToS32(n, channelOffset, inputChannels, source, channels, reinterpret_cast<std::int32_t*>(mpSampleBuffer));
        break;
    case AV_SAMPLE_FMT_FLT:
        ExtractS32ToFlt(n, channelOffset, inputChannels, source, channels, reinterpret_cast<float*>(mpSampleBuffer));
        break;
    case AV_SAMPLE_FMT_S16P:
        ExtractS32ToS16p(n, channelOffset, inputChannels, source, channels, reinterpret_cast<std::int16_t*>(mpSampleBuffer));
        break;
    case AV_SAMPLE_FMT_S32P:
        ExtractS32ToS32p(n, channelOffset, inputChannels, source, channels, reinterpret_cast<std::int32_t*>(mpSampleBuffer));
        break;
    case AV_SAMPLE_FMT_FLTP:
        ExtractS32ToFltp(n, channelOffset, inputChannels, source, channels, reinterpret_cast<float*>(mpSampleBuffer));
        break;
    default:
        return Fail(__LINE__, ERR_SAMPLE_FORMAT, "EncodeSamplesExt", "no converter for the chosen sample format");
    }

    // Clearing the frame also resets its fields, so format, rate, layout and time are set again
    // for each call.
    av_frame_unref(mpFrame);
    mpFrame->nb_samples = n;
    mpFrame->format = mChosenFormat;
    mpFrame->sample_rate = mParams.sampleRate;
    av_channel_layout_copy(&mpFrame->ch_layout, &mpContext->ch_layout);
    // Timestamps are the number of samples submitted before this frame: 0, 1024, 2048 and so on
    // for 1024-sample frames. Silence added as padding counts too.
    mpFrame->pts = mSampleCounter;
    mSampleCounter += n;
    // Points the frame at mpSampleBuffer, with one pointer per channel for planar formats.
    // Alignment 1 matches the tightly computed mBufferBytes. The frame does not own this memory,
    // so FFmpeg copies it if it must keep it, and the buffer can be reused in the next call.
    if (avcodec_fill_audio_frame(mpFrame, channels, static_cast<AVSampleFormat>(mChosenFormat), mpSampleBuffer,
                                 mBufferBytes, 1) < 0)
        return Fail(__LINE__, ERR_ENCODE_AUDIO, "EncodeSamplesExt", "avcodec_fill_audio_frame failed");
    bool none = false;
    if (!EncodeAndTake(mpFrame, "EncodeSamplesExt", output, outputSize, sampleFramesEncoded, pts, dts, duration,
                       packetFlags, &none))
        return false;
    if (sampleFramesEncoded && !none)
        *sampleFramesEncoded = n;
    return true;
}

// Call this repeatedly after the last samples. True means one more packet, and false with
// ERR_SUCCESS means the codec is empty; any other error code is a real failure. The first call
// that reaches the codec begins draining.
bool AudioEncoder::EncodeDelayed(int capacity, std::uint8_t* output, int* outputSize, int* sampleFramesEncoded,
                                 std::int64_t* pts, std::int64_t* dts, int* duration, int* packetFlags)
{
    if (outputSize)
        *outputSize = 0;
    if (sampleFramesEncoded)
        *sampleFramesEncoded = 0;
    if (!mpContext)
        return Fail(__LINE__, ERR_NOT_STARTED, "EncodeDelayed", "no codec context");
    if (capacity <= 0 || !output)
        return Fail(__LINE__, ERR_AV_PARAMETERS, "EncodeDelayed", "capacity <= 0 || !output");
    mpOutput = output;
    mCapacity = capacity;
    mWritten = 0;
    bool none = false;
    if (!EncodeAndTake(nullptr, "EncodeDelayed", output, outputSize, sampleFramesEncoded, pts, dts, duration,
                       packetFlags, &none))
        return false;
    if (none) {
        mLastError = ERR_SUCCESS;  // drained
        return false;
    }
    if (sampleFramesEncoded)
        *sampleFramesEncoded = mFrameSize;
    return true;
}

// Submits the frame, if there is one, and tries to take one packet. Having no packet is not a
// failure: the result is true with *none set, which the two callers interpret differently.
bool AudioEncoder::EncodeAndTake(AVFrame* frame, const char* operation, std::uint8_t* output, int* outputSize,
                                 int* sampleFramesEncoded, std::int64_t* pts, std::int64_t* dts, int* duration,
                                 int* packetFlags, bool* none)
{
    (void)sampleFramesEncoded;
    *none = false;
    // The null frame that signals the end is sent once. Later draining calls skip this part and
    // just fetch the next packet.
    if (frame || !mDraining) {
        if (!frame)
            mDraining = true;
        const int sent = avcodec_send_frame(mpContext, frame);
        // An end-of-file answer to the null frame means the codec was already draining, which is
        // the state wanted.
        if (sent < 0 && !(sent == AVERROR_EOF && !frame)) {
            GlobalOmekLog.Log(OmekLogTrace, sent, OMEK_FFAVSTREAM_SOURCE "avstreamcodec::AudioEncoder - avcodec_send_frame");
            return Fail(__LINE__, ERR_ENCODE_AUDIO, operation, "avcodec_send_frame failed");
        }
    }
    const int received = avcodec_receive_packet(mpContext, mpPacket);
    // EAGAIN means the codec needs more input before it can give a packet, and EOF that it has
    // been emptied.
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
        *none = true;
        return true;
    }
    if (received < 0) {
        GlobalOmekLog.Log(OmekLogTrace, received, OMEK_FFAVSTREAM_SOURCE "avstreamcodec::AudioEncoder - avcodec_receive_packet");
        return Fail(__LINE__, ERR_ENCODE_AUDIO, operation, "avcodec_receive_packet failed");
    }
    // Times are handed out before the rescaling below, so the caller gets them in samples whatever
    // the muxer uses. The first can be negative, since some encoders put priming samples before
    // the input.
    if (pts)
        *pts = mpPacket->pts;
    if (dts)
        *dts = mpPacket->dts;
    if (duration)
        *duration = static_cast<int>(mpPacket->duration);
    if (packetFlags)
        *packetFlags = mpPacket->flags;
    bool ok = true;
    if (mpOutputContext) {
        av_packet_rescale_ts(mpPacket, mpContext->time_base, mpStream->time_base);
        mpPacket->stream_index = mpStream->index;
        // WritePacket reports lack of space through mLastError. The old value is set aside so that
        // an overflow from an earlier call is not taken for a new one, and it is put back on
        // success.
        const int lastError = mLastError;
        mLastError = ERR_SUCCESS;
        const int written = av_write_frame(mpOutputContext, mpPacket);
        // Pushes any bytes still held by the I/O context to WritePacket, so that mWritten covers
        // the whole packet when it is reported.
        if (written >= 0)
            avio_flush(mpIo);
        // avio_flush returns nothing, so a failure there shows just in mLastError or in the
        // context's error field.
        if (written < 0 || mLastError == ERR_BUFFER_OVERFLOW || mpIo->error < 0) {
            const int error = mLastError == ERR_BUFFER_OVERFLOW ? ERR_BUFFER_OVERFLOW : ERR_WRITE_AUDIO;
            // The I/O context keeps its error until it is cleared, and one packet that did not fit
            // would make later ones fail too.
            mpIo->error = 0;
            ok = Fail(__LINE__, error, operation, "av_write_frame failed");
        } else {
            mLastError = lastError;
            if (outputSize)
                *outputSize = mWritten;
        }
    } else if (mpPacket->size > mCapacity) {
        // Nothing is copied in this case, and the packet is released below, so a second call with
        // a larger buffer does not bring it back.
        ok = Fail(__LINE__, ERR_BUFFER_OVERFLOW, operation, "packet larger than the capacity");
    } else {
        std::memcpy(output, mpPacket->data, static_cast<size_t>(mpPacket->size));
        if (outputSize)
            *outputSize = mpPacket->size;
    }
    av_packet_unref(mpPacket);
    return ok;
}

// Releases everything and can be called at any stage of setup or twice in a row, since null
// pointers are skipped and freed ones are reset. mParams and mLastError are kept.
void AudioEncoder::Close()
{
    std::lock_guard<std::recursive_mutex> guard(ffmpegCodecLock());
    av_freep(&mpSampleBuffer);
    av_frame_free(&mpFrame);
    av_packet_free(&mpPacket);
    avcodec_free_context(&mpContext);
    if (mpIo) {
        // libavformat may have replaced the buffer since Init, so the context's current pointer is
        // freed. Freeing the context does not free the buffer.
        av_freep(&mpIo->buffer);
        avio_context_free(&mpIo);
    }
    if (mpOutputContext) {
        // The I/O context is already gone, so the pointer is cleared before the output context is
        // freed.
        mpOutputContext->pb = nullptr;
        avformat_free_context(mpOutputContext);  // frees the stream
        mpOutputContext = nullptr;
    }
    mpStream = nullptr;
    mpOutput = nullptr;
    mCapacity = 0;
    mWritten = 0;
    mDraining = false;
}

}  // namespace avstreamcodec
