// mediacodecs::VideoDecoder: construction, frame-rate measurement, frame
// count, seeking, decoding and storing pictures. Frame access by number and
// the read-ahead thread are in MediaFrameAccess.cpp.
#include "omek/codec/MediaVideoDecoder.h"

#include "omek/codec/AvStreamCodec.h"
#include "omek/codec/FormatConverters.h"
#include "platform/ffscale/ScaleWithinPicture.h"
#include "platform/os/UnbufferedFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mediacodecs {

namespace {

AVPixelFormat TargetOf(int output)
{
    switch (output) {
    case OutUyvy8: return AV_PIX_FMT_UYVY422;
    case OutYuv420p:
    case OutYuv420pAlt: return AV_PIX_FMT_YUV420P;
    case OutYuv422p10:
    case OutYuv422p10Alt:
    case OutV210: return AV_PIX_FMT_YUV422P10LE;
    case OutYuv444p10:
    case OutYuv444p10Alt: return AV_PIX_FMT_YUV444P10LE;
    case OutRgb24: return AV_PIX_FMT_RGB24;
    case OutYuv422p: return AV_PIX_FMT_YUV422P;
    case OutYuv444p: return AV_PIX_FMT_YUV444P;
    case OutYuv420p9: return AV_PIX_FMT_YUV420P9LE;
    case OutYuv422p9: return AV_PIX_FMT_YUV422P9LE;
    case OutYuv444p9: return AV_PIX_FMT_YUV444P9LE;
    case OutYuv420p10: return AV_PIX_FMT_YUV420P10LE;
    case OutYuv420p16: return AV_PIX_FMT_YUV420P16LE;
    case OutYuv422p16: return AV_PIX_FMT_YUV422P16LE;
    case OutYuv444p16: return AV_PIX_FMT_YUV444P16LE;
    case OutRgba: return AV_PIX_FMT_RGBA;
    case OutBgr24: return AV_PIX_FMT_BGR24;
    case OutBgra: return AV_PIX_FMT_BGRA;
    default: return AV_PIX_FMT_NONE;
    }
}

// The layout of an uncompressed picture that passes through as output.
AVPixelFormat RawLayoutOf(int output)
{
    switch (output) {
    case OutUyvy8: return AV_PIX_FMT_UYVY422;
    case OutRgb24: return AV_PIX_FMT_RGB24;
    case OutRgba: return AV_PIX_FMT_RGBA;
    case OutBgr24: return AV_PIX_FMT_BGR24;
    case OutBgra: return AV_PIX_FMT_BGRA;
    case OutYuyv8: return AV_PIX_FMT_YUYV422;
    default: return AV_PIX_FMT_NONE;
    }
}

int RawLineSize(int output, int width)
{
    switch (output) {
    case OutUyvy8:
    case OutYuyv8: return width * 2;
    case OutRgb24:
    case OutBgr24: return width * 3;
    case OutV210: return avstreamcodec::V210LinePitch(width);
    case OutR210:
    case OutRgba:
    case OutBgra: return width * 4;
    default: return 0;
    }
}

// The planar Y'CbCr formats of 9, 10 and 16 bits that become V210.
bool IsDeepPlanarYuv(AVPixelFormat f)
{
    switch (f) {
    case AV_PIX_FMT_YUV420P9LE: case AV_PIX_FMT_YUV420P9BE:
    case AV_PIX_FMT_YUV422P9LE: case AV_PIX_FMT_YUV422P9BE:
    case AV_PIX_FMT_YUV444P9LE: case AV_PIX_FMT_YUV444P9BE:
    case AV_PIX_FMT_YUV420P10LE: case AV_PIX_FMT_YUV420P10BE:
    case AV_PIX_FMT_YUV422P10LE: case AV_PIX_FMT_YUV422P10BE:
    case AV_PIX_FMT_YUV444P10LE: case AV_PIX_FMT_YUV444P10BE:
    case AV_PIX_FMT_YUV420P16LE: case AV_PIX_FMT_YUV420P16BE:
    case AV_PIX_FMT_YUV422P16LE: case AV_PIX_FMT_YUV422P16BE:
    case AV_PIX_FMT_YUV444P16LE: case AV_PIX_FMT_YUV444P16BE:
        return true;
    default:
        return false;
    }
}

int ProfileCodeOf(int profile)
{
    switch (profile) {
    case 66: return 0;
    case 77: return 1;
    case 88: return 2;
    case 100: return 3;
    case 110: return 4;
    case 2158: return 5;
    case 122: return 6;
    case 2170: return 7;
    case 144: return 8;
    case 2292: return 9;
    default: return 10;
    }
}

}  // namespace

VideoDecoder::VideoDecoder(const char* fileName, std::int64_t fileSize, int threadCount, int pixelFormat,
                           bool openOnly, int bufferCount)
    : MediaDecoder(fileName, fileSize, std::max(threadCount, 1), MEDIA_VIDEO, openOnly ? FLAG_OPEN_ONLY : 0u),
      mBufferCount(bufferCount)
{
    mOutputFormat = pixelFormat;
    if (mErrorCode != DEC_OK)
        return;
    Construct(pixelFormat, openOnly);
}

VideoDecoder::~VideoDecoder()
{
    StopThread();
    av_frame_free(&mpFrame);
    sws_freeContext(mpScaler);
    av_free(mpBufferMemory);
}

bool VideoDecoder::Construct(int pixelFormat, bool openOnly)
{
    if (mCodecContext->pix_fmt == AV_PIX_FMT_NONE) {
        mErrorCode = DEC_PIXEL_FORMAT;
        return false;
    }
    if (!ChooseOutput(pixelFormat))
        return false;

    if (mCodec->id == AV_CODEC_ID_H264) {
        mCodecName = "MPEG4 AVC/H.264 (h264)";
        mGopFrames = 34;
        if (mThreadCount > 16)
            mCodecContext->thread_count = 16;
    } else if (mCodec->id == AV_CODEC_ID_MPEG4) {
        mCodecName = "MPEG4 Visual (mp4v)";
    } else {
        mCodecName = std::string(mCodec->long_name ? mCodec->long_name : "") + " (" + mCodec->name + ")";
    }

    if (!IsRaw()) {
        std::lock_guard<std::recursive_mutex> guard(ffmpegCodecLock());
        if (avcodec_open2(mCodecContext, mCodec, nullptr) < 0) {
            mErrorCode = DEC_VIDEO_DECODER_OPEN;
            return false;
        }
        mpFrame = av_frame_alloc();
        if (!mpFrame) {
            mErrorCode = DEC_NO_MEMORY;
            return false;
        }
        if (mTargetFormat != AV_PIX_FMT_NONE && mTargetFormat != mCodecContext->pix_fmt) {
            mpScaler = sws_getContext(mWidth, mHeight, mCodecContext->pix_fmt, mWidth, mHeight,
                                      static_cast<AVPixelFormat>(mTargetFormat), SWS_BICUBIC, nullptr, nullptr,
                                      nullptr);
            if (!mpScaler) {
                mErrorCode = DEC_SCALER;
                return false;
            }
        }
    }

    if (mCodecContext->sample_aspect_ratio.num > 0 && mCodecContext->sample_aspect_ratio.den > 0) {
        mAspectNum = mCodecContext->sample_aspect_ratio.num;
        mAspectDen = mCodecContext->sample_aspect_ratio.den;
    }
    if (mCodec->id == AV_CODEC_ID_H264)
        mProfileCode = ProfileCodeOf(mCodecContext->profile);

    if (!SetUpPool())
        return false;

    if (mStream->avg_frame_rate.num > 0 && mStream->avg_frame_rate.den > 0) {
        mRateNum = mStream->avg_frame_rate.num;
        mRateDen = mStream->avg_frame_rate.den;
        mFrameRate = static_cast<double>(mRateNum) / mRateDen;
    }
    if (!MeasureFrameRate()) {
        if (mErrorCode == DEC_OK)
            mErrorCode = DEC_VIDEO_PARAMETERS;
        return false;
    }
    if (mFrameCount <= 0) {
        mErrorCode = DEC_VIDEO_PARAMETERS;
        return false;
    }
    mBytesPerUnit = mFileSize / mFrameCount + 1;
    mDuration = static_cast<double>(mFrameCount) / mFrameRate;
    if (openOnly) {
        mErrorCode = DEC_OK;
        return true;
    }

    FlushInput();
    if (mTimestampsContinuous)
        avformat_seek_file(mFormatContext, mStreamIndex, mSeekMinTs, mStartTs, mStartTs, AVSEEK_FLAG_BACKWARD);
    else
        SeekBytes(0, 0, 0, true);
    FlushCodec();

    mAllFramesCached = mFrameCount <= mBufferCount;
    if (mAllFramesCached) {
        const std::int64_t start = mFilledQueue.empty() ? 0 : mFilledQueue.back().number + 1;
        if (start < mFrameCount && SeekAndDecodeTo(start, true, false)) {
            if (!StoreFrame(start, true, false)) {
                mErrorCode = DEC_NOT_DELIVERED;
                return false;
            }
            for (std::int64_t n = DecodeNext(true, false); n > 0; n = DecodeNext(true, false)) {
                if (!StoreFrame(n, true, false)) {
                    mErrorCode = DEC_NOT_DELIVERED;
                    return false;
                }
            }
        }
        if (mInputFailed && !CacheAroundRefusedRead()) {
            mErrorCode = DEC_NOT_DELIVERED;
            return false;
        }
    }
    mErrorCode = DEC_OK;
    return true;
}

bool VideoDecoder::CacheAroundRefusedRead()
{
    // The disk refused a read of the file, which ended the decoding: every
    // frame not cached yet is decoded from its own key frame on, so that
    // only the frames that need the refused place are missing (asking for
    // one fails), not every frame after it.
    const auto cached = [&](std::int64_t n) {
        for (const Entry& e : mFilledQueue)
            if (e.number == n)
                return true;
        return false;
    };
    for (std::int64_t k = 0; k < mFrameCount; ++k) {
        if (cached(k) || !SeekAndDecodeTo(k, true, false))
            continue;
        if (!StoreFrame(k, true, false))
            return false;
        for (std::int64_t n = DecodeNext(true, false); n > k && n < mFrameCount && !cached(n);
             n = DecodeNext(true, false)) {
            if (!StoreFrame(n, true, false))
                return false;
            k = n;
        }
    }
    return true;
}

bool VideoDecoder::ChooseOutput(int pixelFormat)
{
    const AVPixelFormat own = mCodecContext->pix_fmt;
    const std::string name = mCodec->name ? mCodec->name : "";
    const bool v210 = name == "v210" || name == "V210" || name == "v210x";
    const bool r210 = name == "r210";
    const bool rawvideo = name == "rawvideo";
    bool raw = false;
    if (pixelFormat == OutAsDecoded) {
        if (v210) {
            mOutputFormat = OutV210;
        } else if (r210) {
            mOutputFormat = OutR210;
        } else if (rawvideo) {
            static const int kRawOutputs[] = {OutYuyv8, OutRgb24, OutBgr24, OutUyvy8, OutRgba, OutBgra};
            for (int output : kRawOutputs)
                if (RawLayoutOf(output) == own)
                    mOutputFormat = output;
        }
        raw = mOutputFormat != OutAsDecoded;
    } else if (v210 || r210 || rawvideo) {
        if (v210)
            raw = pixelFormat == OutV210;
        else if (r210)
            raw = pixelFormat == OutR210;
        else
            raw = RawLayoutOf(pixelFormat) != AV_PIX_FMT_NONE && RawLayoutOf(pixelFormat) == own;
        if (!raw) {
            mErrorCode = DEC_PIXEL_FORMAT;
            return false;
        }
    }
    if (raw) {
        mFlags |= FLAG_RAW;
        mTargetFormat = AV_PIX_FMT_NONE;
        return true;
    }

    if (mOutputFormat == OutAsDecoded) {
        switch (own) {
        case AV_PIX_FMT_RGB24: mOutputFormat = OutRgb24; break;
        case AV_PIX_FMT_BGR24: mOutputFormat = OutBgr24; break;
        case AV_PIX_FMT_RGBA: mOutputFormat = OutRgba; break;
        case AV_PIX_FMT_BGRA: mOutputFormat = OutBgra; break;
        default: mOutputFormat = IsDeepPlanarYuv(own) ? OutV210 : OutUyvy8; break;
        }
    }
    // r210 and YUYV are delivered only as raw pictures; a stream that needs
    // decoding cannot give them.
    mTargetFormat = TargetOf(mOutputFormat);
    if (mTargetFormat == AV_PIX_FMT_NONE) {
        mErrorCode = DEC_PIXEL_FORMAT;
        return false;
    }
    return true;
}

bool VideoDecoder::SetUpPool()
{
    if (mBufferCount < 1)
        mBufferCount = 16;
    mRawLinePitch = RawLineSize(mOutputFormat, mWidth);
    std::int64_t size = 0;
    if (IsRaw() || mOutputFormat == OutV210)
        size = static_cast<std::int64_t>(mRawLinePitch) * mHeight;
    else if (mWidth > 0 && mHeight > 0)
        size = av_image_get_buffer_size(static_cast<AVPixelFormat>(mTargetFormat), mWidth, mHeight, 1);
    if (size <= 0 || size > INT32_MAX || size * mBufferCount > INT64_MAX / 2) {
        mErrorCode = DEC_VIDEO_PARAMETERS;
        return false;
    }
    mFrameSize = static_cast<int>(size);
    const std::size_t total = static_cast<std::size_t>(size) * static_cast<std::size_t>(mBufferCount);
    mpBufferMemory = static_cast<std::uint8_t*>(av_malloc(total));
    if (!mpBufferMemory) {
        mErrorCode = DEC_NO_MEMORY;
        return false;
    }
    std::memset(mpBufferMemory, 0, total);
    mPictures.resize(static_cast<std::size_t>(mBufferCount));
    for (int i = 0; i < mBufferCount; ++i) {
        Picture& p = mPictures[static_cast<std::size_t>(i)];
        std::uint8_t* start = mpBufferMemory + static_cast<std::size_t>(i) * static_cast<std::size_t>(size);
        if (IsRaw() || mOutputFormat == OutV210) {
            p.data[0] = start;
            p.linesize[0] = mRawLinePitch;
        } else if (av_image_fill_arrays(p.data, p.linesize, start, static_cast<AVPixelFormat>(mTargetFormat),
                                        mWidth, mHeight, 1) < 0) {
            mErrorCode = DEC_NO_MEMORY;
            return false;
        }
        mFreeQueue.push_back(Entry{-1, 0, &p});
    }
    mRangeFirst = 0;
    return true;
}

// ---------------------------------------------------------------------------
// Numbers, packets and pictures

std::int64_t VideoDecoder::FrameOf(std::int64_t timestamp) const
{
    if (timestamp == mFirstPictureTs && timestamp != kNoTimestamp)
        return 0;
    return TimestampToNumber(timestamp, mStartTs, mTicksNum, mTicksDen);
}

std::int64_t VideoDecoder::TimestampOf(std::int64_t frame) const
{
    return NumberToTimestamp(frame, mStartTs, mTicksNum, mTicksDen);
}

bool VideoDecoder::IsStreamPacket() const
{
    return mpPacket->stream_index == mStreamIndex;
}

void VideoDecoder::FlushCodec()
{
    if (!IsRaw() && mCodecContext)
        avcodec_flush_buffers(mCodecContext);
    mDraining = false;
}

bool VideoDecoder::NextPicture(bool sendCurrent)
{
    if (sendCurrent && IsStreamPacket() && !mDraining)
        avcodec_send_packet(mCodecContext, mpPacket);
    for (;;) {
        const int received = avcodec_receive_frame(mCodecContext, mpFrame);
        if (received == 0)
            return true;
        if (received != AVERROR(EAGAIN)) {
            if (received == AVERROR_EOF) {
                // Drained: re-arm the codec for the next seek.
                FlushCodec();
                return false;
            }
            // A broken picture: go on with the next packet.
        }
        if (mDraining) {
            FlushCodec();
            return false;
        }
        if (!ReadPacket()) {
            mDraining = true;
            avcodec_send_packet(mCodecContext, nullptr);
            continue;
        }
        if (IsStreamPacket())
            avcodec_send_packet(mCodecContext, mpPacket);
    }
}

std::int64_t VideoDecoder::PictureNumber()
{
    std::int64_t t = mpFrame->pts != AV_NOPTS_VALUE ? mpFrame->pts : mpFrame->best_effort_timestamp;
    // A picture without a time stamp follows the one before it.
    mLastNumber = t != AV_NOPTS_VALUE ? FrameOf(t) : mLastNumber + 1;
    return mLastNumber;
}

int VideoDecoder::PictureFlags() const
{
    int flags = 0;
    if (mpFrame->interlaced_frame) {
        flags |= FRAME_INTERLACED;
        if (mpFrame->top_field_first)
            flags |= FRAME_TOP_FIELD_FIRST;
    }
    switch (mpFrame->pict_type) {
    case AV_PICTURE_TYPE_I: flags |= FRAME_I; break;
    case AV_PICTURE_TYPE_P: flags |= FRAME_P; break;
    case AV_PICTURE_TYPE_B: flags |= FRAME_B; break;
    case AV_PICTURE_TYPE_S: flags |= FRAME_S; break;
    case AV_PICTURE_TYPE_SI: flags |= FRAME_SI; break;
    case AV_PICTURE_TYPE_SP: flags |= FRAME_SP; break;
    case AV_PICTURE_TYPE_BI: flags |= FRAME_BI; break;
    default: break;
    }
    if (mpFrame->key_frame)
        flags |= FRAME_KEY;
    return flags;
}

// ---------------------------------------------------------------------------
// The buffer pool

bool VideoDecoder::TakeFree(Entry& entry, bool lock)
{
    std::unique_lock<std::mutex> guard(mFreeLock, std::defer_lock);
    if (lock)
        guard.lock();
    if (mFreeQueue.empty())
        return false;
    entry = mFreeQueue.front();
    mFreeQueue.pop_front();
    return true;
}

void VideoDecoder::Put(const Entry& entry, bool toFilled, bool lock)
{
    if (toFilled) {
        std::unique_lock<std::mutex> guard(mFilledLock, std::defer_lock);
        if (lock)
            guard.lock();
        mFilledQueue.push_back(entry);
        ++mFilledGeneration;
    } else {
        std::unique_lock<std::mutex> guard(mFreeLock, std::defer_lock);
        if (lock)
            guard.lock();
        mFreeQueue.push_back(entry);
    }
}

bool VideoDecoder::StoreFrame(std::int64_t n, bool toFilled, bool lock)
{
    if (IsRaw() || !mpFrame || !mpFrame->data[0])
        return true;
    Entry entry;
    if (!TakeFree(entry, lock))
        return false;
    Picture& p = *entry.picture;
    const AVPixelFormat format = static_cast<AVPixelFormat>(mpFrame->format);
    const bool sameSize = mpFrame->width == mWidth && mpFrame->height == mHeight;
    bool converted = true;
    if (mOutputFormat == OutV210) {
        const std::uint8_t* planes[3] = {mpFrame->data[0], mpFrame->data[1], mpFrame->data[2]};
        int strides[3] = {mpFrame->linesize[0], mpFrame->linesize[1], mpFrame->linesize[2]};
        AVFrame* temporary = nullptr;
        if (format != AV_PIX_FMT_YUV422P10LE || !sameSize) {
            temporary = av_frame_alloc();
            mpScaler = sws_getCachedContext(mpScaler, mpFrame->width, mpFrame->height, format, mWidth, mHeight,
                                            AV_PIX_FMT_YUV422P10LE, SWS_BICUBIC, nullptr, nullptr, nullptr);
            if (temporary) {
                temporary->format = AV_PIX_FMT_YUV422P10LE;
                temporary->width = mWidth;
                temporary->height = mHeight;
            }
            if (!temporary || !mpScaler || av_frame_get_buffer(temporary, 0) < 0) {
                av_frame_free(&temporary);
                mErrorCode = !mpScaler ? DEC_SCALER : DEC_NO_MEMORY;
                converted = false;
            } else {
                sws_scale(mpScaler, mpFrame->data, mpFrame->linesize, 0, mpFrame->height, temporary->data,
                          temporary->linesize);
                for (int i = 0; i < 3; ++i) {
                    planes[i] = temporary->data[i];
                    strides[i] = temporary->linesize[i];
                }
            }
        }
        if (converted)
            avstreamcodec::PackV210(mWidth, mHeight, planes, strides, p.data[0]);
        av_frame_free(&temporary);
    } else if (format == mTargetFormat && sameSize) {
        av_image_copy(p.data, p.linesize, const_cast<const std::uint8_t**>(mpFrame->data), mpFrame->linesize,
                      format, mWidth, mHeight);
    } else {
        mpScaler = sws_getCachedContext(mpScaler, mpFrame->width, mpFrame->height, format, mWidth, mHeight,
                                        static_cast<AVPixelFormat>(mTargetFormat), SWS_BICUBIC, nullptr, nullptr,
                                        nullptr);
        if (!mpScaler) {
            converted = false;
        } else if (scaleWithinPicture(mpScaler, mpFrame->data, mpFrame->linesize, mpFrame->height, p.data, p.linesize,
                                      mTargetFormat, mWidth, mHeight) < 0) {
            mErrorCode = DEC_NO_MEMORY;
            converted = false;
        }
    }
    if (!converted) {
        // The buffer goes back unfilled; the picture is lost.
        entry.number = -1;
        Put(entry, false, lock);
        return false;
    }
    entry.number = n;
    entry.flags = PictureFlags();
    Put(entry, toFilled, lock);
    return true;
}

bool VideoDecoder::StoreRawFrame(const AVPacket* packet, std::int64_t n, bool toFilled, bool lock)
{
    Entry entry;
    if (!TakeFree(entry, lock))
        return false;
    std::memcpy(entry.picture->data[0], packet->data, static_cast<std::size_t>(std::min(mFrameSize, packet->size)));
    entry.number = n;
    entry.flags = FRAME_RAW;
    Put(entry, toFilled, lock);
    return true;
}

// ---------------------------------------------------------------------------
// Frame rate and frame count

bool VideoDecoder::MeasureFrameRate()
{
    mBytesPerUnit = 4096;
    std::int64_t i = 0, packets = 0;
    std::int64_t previous = mStartTs;
    double d = 0;
    std::int64_t lastKeyTs = kNoTimestamp;
    std::int64_t secondTs = kNoTimestamp, thirdTs = kNoTimestamp;
    const double timeBase = av_q2d(mStream->time_base);
    // One picture (or raw frame) with time stamp t: store it and compare.
    auto take = [&](std::int64_t t, bool anyIndex) {
        if (i == 0) {
            mStartTs = t != kNoTimestamp ? t : mStartTs;
            mFirstFrameFlags = IsRaw() ? FRAME_RAW : PictureFlags();
        } else if (i == 1) {
            secondTs = t;
        } else if (i == 2) {
            thirdTs = t;
        }
        ++i;
        if (t != kNoTimestamp && (i > 2 || anyIndex) && t - previous > 0)
            d = static_cast<double>(t - previous) * timeBase;
        if (t != kNoTimestamp)
            previous = t;
    };
    while (d <= 0 && ReadPacket()) {
        if (!IsStreamPacket())
            continue;
        if (mpPacket->pts != AV_NOPTS_VALUE && (mpPacket->flags & AV_PKT_FLAG_KEY)) {
            lastKeyTs = mpPacket->pts;
            mLandingKeyPos = mpPacket->pos;
        }
        ++packets;
        mBytesPerUnit = mpPacket->pos + mpPacket->size;
        if (IsRaw()) {
            if (mpPacket->size < mFrameSize)
                continue;
            StoreRawFrame(mpPacket, i, true, false);
            take(mpPacket->pts, false);
            continue;
        }
        avcodec_send_packet(mCodecContext, mpPacket);
        while (d <= 0 && avcodec_receive_frame(mCodecContext, mpFrame) == 0) {
            StoreFrame(i, true, false);
            take(mpFrame->pts != AV_NOPTS_VALUE ? mpFrame->pts : mpFrame->best_effort_timestamp, false);
        }
    }
    if (packets > 0)
        mBytesPerUnit = mBytesPerUnit / packets + 1;
    if (mBytesPerUnit < 1)
        mBytesPerUnit = 1;
    if (!IsRaw() && d <= 0) {
        avcodec_send_packet(mCodecContext, nullptr);
        while (d <= 0 && avcodec_receive_frame(mCodecContext, mpFrame) == 0) {
            StoreFrame(i, true, false);
            take(mpFrame->pts != AV_NOPTS_VALUE ? mpFrame->pts : mpFrame->best_effort_timestamp, true);
        }
        FlushCodec();
    }
    if (d > 0)
        RateOfDuration(d, mRateNum, mRateDen);
    mTicksNum = static_cast<std::int64_t>(mStream->time_base.num) * mRateNum;
    mTicksDen = static_cast<std::int64_t>(mStream->time_base.den) * mRateDen;
    if (mTicksNum <= 0 || mTicksDen <= 0 || mRateNum <= 0 || mRateDen <= 0)
        return false;
    mFrameRate = static_cast<double>(mRateNum) / mRateDen;
    // A movie whose fragments carry no edit list has its track's start delay
    // in its first sample's duration (ffmpeg's MP4 of -movflags frag_keyframe
    // with AAC: the first picture lasts a picture and the sound's 1024
    // priming samples): the first picture lasts more than one picture and
    // less than two, off the grid the later ones fall on, the second one
    // picture. The grid is the later pictures', one picture before the
    // second one, and the first picture is number 0 on it (numbered from its
    // own time, the second picture was number 2 and number 1 was missing).
    mFirstPictureTs = kNoTimestamp;
    const auto pictures = [&](std::int64_t from, std::int64_t to) {
        return static_cast<double>((static_cast<__int128>(to) - from) * mTicksNum) / static_cast<double>(mTicksDen);
    };
    if (secondTs != kNoTimestamp && thirdTs != kNoTimestamp && secondTs > mStartTs) {
        const double gap = pictures(mStartTs, secondTs);
        const double part = gap - std::floor(gap);
        if (gap > 1 && gap < 2 && part > 0.25 && part < 0.75 && std::fabs(pictures(secondTs, thirdTs) - 1) < 0.125) {
            const std::int64_t grid = secondTs - NumberToTimestamp(1, 0, mTicksNum, mTicksDen);
            GlobalOmekLog.Logf(OmekLogTrace, secondTs - mStartTs,
                               "mediacodecs::VideoDecoder::MeasureFrameRate - the first picture lasts %.2f pictures: "
                               "the pictures' grid starts at %lld, the first picture (at %lld) is number 0",
                               gap, static_cast<long long>(grid), static_cast<long long>(mStartTs));
            mFirstPictureTs = mStartTs;
            mStartTs = grid;
        }
    }
    if (lastKeyTs != kNoTimestamp)
        mLandingKeyNumber = FrameOf(lastKeyTs);

    // The count the stream's header states, unless the demuxer's index holds
    // more pictures: a fragmented movie's header counts only the samples in
    // front of its first fragment (ffmpeg's -movflags frag_keyframe), and
    // the index holds the fragments' too. The count then comes from the
    // stream's end, as when the header states none.
    std::int64_t stated = mStream->nb_frames;
    const int indexed = avformat_index_get_entries_count(mStream);
    if (stated > 0 && indexed > stated) {
        GlobalOmekLog.Logf(OmekLogTrace, indexed,
                           "mediacodecs::VideoDecoder::MeasureFrameRate - the header states %lld pictures, the index "
                           "holds %d (a fragmented movie): the count is read from the stream's end",
                           static_cast<long long>(stated), indexed);
        stated = 0;
    }
    if (stated > 0) {
        mFrameCount = stated;
    } else if (mFormatContext->duration > 0) {
        mFrameCount = static_cast<std::int64_t>(static_cast<__int128>(mFormatContext->duration) * mRateNum /
                                                (static_cast<__int128>(mRateDen) * 1000000));
    } else if (mStream->duration > 0) {
        mFrameCount = static_cast<std::int64_t>(static_cast<__int128>(mStream->duration) * mTicksNum / mTicksDen);
    } else {
        mFrameCount = 0;
    }
    bool ok = true;
    if (stated <= 0 || !mTimestampsContinuous)
        ok = CountFramesFromEnd();
    mRangeEnd = mFrameCount;
    return ok;
}

bool VideoDecoder::CountFramesFromEnd()
{
    std::int64_t highest = kNoTimestamp;
    if (mTimestampsContinuous) {
        const std::int64_t k = mFrameCount >= 2 ? mFrameCount - 2 : 0;
        std::int64_t t = TimestampOf(k);
        const std::int64_t step = std::max<std::int64_t>(4 * mTicksDen / mTicksNum, 1);
        for (;;) {
            bool found = false;
            if (avformat_seek_file(mFormatContext, mStreamIndex, mSeekMinTs, t, t, 0) >= 0) {
                ++mSeekCount;
                while (ReadPacket()) {
                    if (IsStreamPacket() && mpPacket->pts != AV_NOPTS_VALUE) {
                        found = true;
                        break;
                    }
                }
            }
            if (found) {
                highest = std::max(mpPacket->pts, mSeekMinTs);
                break;
            }
            if (t <= mStartTs)
                return false;
            t = std::max(t - step, mStartTs);
        }
    } else {
        mBytesPerUnit = mFrameCount > 0 ? mFileSize / mFrameCount + 1 : std::max<std::int64_t>(mBytesPerUnit, 1);
        const std::int64_t step = RoundUpToBlock(static_cast<std::int64_t>(mGopFrames) * mBytesPerUnit);
        std::int64_t position = mFileSize >= 2 * step ? ((mFileSize - step) / step) * step : 0;
        std::int64_t upper = mFileSize - 1;
        bool found = false;
        for (;;) {
            std::int64_t smallest = INT64_MAX;
            if (SeekBytes(position, position, std::max(upper, position), false) >= 0) {
                ++mSeekCount;
                for (std::int64_t skipped = -1;;) {
                    while (ReadPacket()) {
                        if (mpPacket->pos >= 0)
                            smallest = std::min(smallest, mpPacket->pos);
                        if (IsStreamPacket() && mpPacket->pts != AV_NOPTS_VALUE &&
                            (mpPacket->flags & AV_PKT_FLAG_KEY)) {
                            mEndKeyPos = mpPacket->pos;
                            mEndKeyNumber = FrameOf(mpPacket->pts);
                            highest = highest == kNoTimestamp ? mpPacket->pts : std::max(highest, mpPacket->pts);
                            found = true;
                        }
                        if (mpPacket->pos >= upper)
                            break;
                    }
                    // A read the disk refused is no end of the file: the
                    // scan goes on behind the refused place.
                    if (!mInputFailed || mInput.RefusedAt() < 0)
                        break;
                    const std::int64_t past = qemos::UnitsUp(mInput.RefusedAt() + 1);
                    if (past <= skipped || past >= std::max(upper, position))
                        break;
                    skipped = past;
                    FlushInput();
                    if (SeekBytes(past, past, std::max(upper, past), false) < 0)
                        break;
                    ++mSeekCount;
                }
            }
            if (found || position == 0)
                break;
            if (smallest != INT64_MAX)
                upper = smallest;
            position = std::max<std::int64_t>(position - step, 0);
        }
        if (!found)
            return false;
        FlushInput();
        SeekBytes(mEndKeyPos, mEndKeyPos, mEndKeyPos, false);
        ++mSeekCount;
        if (!ReadPacket())
            return false;
    }

    // mpPacket holds the first packet from which the end is read.
    if (IsRaw()) {
        do {
            if (IsStreamPacket() && mpPacket->pts != AV_NOPTS_VALUE && mpPacket->size >= mFrameSize)
                highest = std::max(highest, mpPacket->pts);
        } while (ReadPacket());
    } else {
        FlushCodec();
        bool send = true;
        while (NextPicture(send)) {
            send = false;
            const std::int64_t t = mpFrame->pts != AV_NOPTS_VALUE ? mpFrame->pts : mpFrame->best_effort_timestamp;
            if (t != AV_NOPTS_VALUE)
                highest = std::max(highest, t);
        }
    }
    if (highest == kNoTimestamp || highest < mStartTs)
        return false;
    mFrameCount = FrameOf(highest) + 1;
    return true;
}

// ---------------------------------------------------------------------------
// Seeking and decoding

std::int64_t VideoDecoder::SeekToKeyFrame(std::int64_t n, bool toFilled, bool lock)
{
    std::int64_t landing = -1;
    if (mTimestampsContinuous) {
        std::int64_t t = TimestampOf(n);
        const std::int64_t step = std::max<std::int64_t>(4 * mTicksDen / mTicksNum, 1);
        for (;;) {
            bool found = false;
            FlushInput();
            if (avformat_seek_file(mFormatContext, mStreamIndex, mSeekMinTs, t, t, 0) >= 0) {
                ++mSeekCount;
                while (ReadPacket()) {
                    if (IsStreamPacket() && mpPacket->pts != AV_NOPTS_VALUE) {
                        found = true;
                        break;
                    }
                }
            }
            if (found) {
                const std::int64_t k = FrameOf(mpPacket->pts);
                if (k > n && t > mStartTs) {
                    t = std::max(t - step, mStartTs);
                    continue;
                }
                landing = k;
                break;
            }
            if (t <= mStartTs)
                return -1;
            t = std::max(t - step, mStartTs);
        }
    } else {
        if (n >= mEndKeyNumber) {
            mLandingKeyPos = mEndKeyPos;
            mLandingKeyNumber = mEndKeyNumber;
        } else if (n != mLandingKeyNumber) {
            const std::int64_t step = RoundUpToBlock(static_cast<std::int64_t>(mGopFrames) * mBytesPerUnit);
            std::int64_t position = 0;
            if (mFrameCount > 0)
                position = static_cast<std::int64_t>(static_cast<__int128>(mFileSize) * n / mFrameCount) / step * step;
            position = std::max<std::int64_t>(position, 0);
            std::int64_t upper = mFileSize - 1;
            bool landed = false;
            for (;;) {
                bool searchEnds = false;
                std::int64_t smallest = INT64_MAX;
                FlushInput();
                if (SeekBytes(position, position, std::max(upper, position), false) >= 0) {
                    ++mSeekCount;
                    while (ReadPacket()) {
                        if (mpPacket->pos >= 0)
                            smallest = std::min(smallest, mpPacket->pos);
                        if (IsStreamPacket() && mpPacket->pts != AV_NOPTS_VALUE &&
                            (mpPacket->flags & AV_PKT_FLAG_KEY)) {
                            const std::int64_t k = FrameOf(mpPacket->pts);
                            if (k <= n || position == 0) {
                                mLandingKeyPos = mpPacket->pos;
                                mLandingKeyNumber = k;
                                landed = true;
                                if (k == n || position == 0)
                                    searchEnds = true;
                            }
                            if (searchEnds || k >= n)
                                break;
                        }
                        if (mpPacket->pos >= upper)
                            break;
                    }
                }
                if (landed || searchEnds)
                    break;
                if (position == 0)
                    return 0;
                if (smallest != INT64_MAX)
                    upper = smallest;
                position = std::max<std::int64_t>(position - step, 0);
            }
        }
        // Read up to the landing key frame; step back while a later frame
        // comes first.
        std::int64_t position = mLandingKeyPos;
        for (;;) {
            bool found = false, later = false;
            FlushInput();
            SeekBytes(position, position, position, false);
            ++mSeekCount;
            while (ReadPacket()) {
                if (!IsStreamPacket() || mpPacket->pts == AV_NOPTS_VALUE)
                    continue;
                const std::int64_t k = FrameOf(mpPacket->pts);
                if (k == mLandingKeyNumber) {
                    found = true;
                    break;
                }
                if (k > mLandingKeyNumber && (mpPacket->flags & AV_PKT_FLAG_KEY)) {
                    later = true;
                    break;
                }
            }
            if (found) {
                landing = mLandingKeyNumber;
                break;
            }
            if (!later || position == 0)
                return later ? 0 : -1;
            position = std::max<std::int64_t>(position - RoundUpToBlock(mBytesPerUnit), 0);
        }
    }

    // mpPacket is the landing packet.
    if (IsRaw()) {
        do {
            if (!IsStreamPacket() || mpPacket->size < mFrameSize || mpPacket->pts == AV_NOPTS_VALUE)
                continue;
            const std::int64_t k = FrameOf(mpPacket->pts);
            if (k == n) {
                StoreRawFrame(mpPacket, n, toFilled, lock);
                mLastNumber = n;
                return n;
            }
            if (k > n)
                return -1;
        } while (ReadPacket());
        return -1;
    }
    return DecodeFromKeyFrameTo(std::min(landing, n));
}

bool VideoDecoder::SeekAndDecodeTo(std::int64_t n, bool toFilled, bool lock)
{
    std::int64_t r = SeekToKeyFrame(n, toFilled, lock);
    if (!IsRaw()) {
        while (r >= 0 && r < n)
            r = DecodeNext(toFilled, lock);
        if (r != n)
            r = DecodeBehindRefusal(n);
    }
    return r == n;
}

std::int64_t VideoDecoder::DecodeBehindRefusal(std::int64_t n)
{
    // Only where frames are found by their bytes: there the key frame the
    // search landed on may lie before the refused place and n behind it.
    if (!mInputFailed || mTimestampsContinuous || IsRaw() || mInput.RefusedAt() < 0)
        return -1;
    const std::int64_t past = qemos::UnitsUp(mInput.RefusedAt() + 1);
    if (past >= mFileSize)
        return -1;
    FlushInput();
    if (SeekBytes(past, past, mFileSize - 1, false) < 0)
        return -1;
    ++mSeekCount;
    bool found = false;
    while (!found && ReadPacket())
        found = IsStreamPacket() && mpPacket->pts != AV_NOPTS_VALUE && (mpPacket->flags & AV_PKT_FLAG_KEY);
    if (!found || FrameOf(mpPacket->pts) > n)
        return -1;
    return DecodeFromKeyFrameTo(n);
}

std::int64_t VideoDecoder::DecodeFromKeyFrameTo(std::int64_t n)
{
    FlushCodec();
    bool send = true;
    while (NextPicture(send)) {
        send = false;
        const std::int64_t number = PictureNumber();
        if (number >= n)
            return number;
    }
    return -1;
}

std::int64_t VideoDecoder::DecodeNext(bool toFilled, bool lock)
{
    if (IsRaw()) {
        while (ReadPacket()) {
            if (!IsStreamPacket() || mpPacket->size < mFrameSize)
                continue;
            const std::int64_t number =
                mpPacket->pts != AV_NOPTS_VALUE ? FrameOf(mpPacket->pts) : mLastNumber + 1;
            mLastNumber = number;
            StoreRawFrame(mpPacket, number, toFilled, lock);
            return number;
        }
        return -1;
    }
    if (!NextPicture(false))
        return -1;
    return PictureNumber();
}

// ---------------------------------------------------------------------------
// Interface

void VideoDecoder::GetInfo(std::string& containerName, std::string& codecName, double& durationSeconds,
                           int& bitRateKbps, int& videoStreamCount, int& audioStreamCount, int& width, int& height,
                           double& frameRate, std::int64_t& frameCount, int& aspectNum, int& aspectDen,
                           int& firstFrameFlags, int& profileCode, int& pixelFormat)
{
    containerName = mContainerName;
    codecName = mCodecName;
    durationSeconds = mDuration;
    bitRateKbps = mBitRateKbps;
    videoStreamCount = mVideoStreamCount;
    audioStreamCount = mAudioStreamCount;
    width = mWidth;
    height = mHeight;
    frameRate = mFrameRate;
    frameCount = mFrameCount;
    aspectNum = mAspectNum;
    aspectDen = mAspectDen;
    firstFrameFlags = mFirstFrameFlags;
    profileCode = mProfileCode;
    pixelFormat = mOutputFormat;
}

void VideoDecoder::GetStreamTiming(double& frameRate, double& durationSeconds, std::int64_t& frameCount)
{
    if (!mFormatContext || !mStream || mStream->avg_frame_rate.den == 0)
        return;
    frameRate = av_q2d(mStream->avg_frame_rate);
    if (mStream->duration > 0)
        durationSeconds = static_cast<double>(mStream->duration) * av_q2d(mStream->time_base);
    else
        durationSeconds = mFormatContext->duration / 1000000.0;
    // a count from a rate and duration read from the file, held in range
    const double estimate = frameRate * durationSeconds + 0.5;
    frameCount = mStream->nb_frames > 0 ? mStream->nb_frames
                                        : (estimate > 0 && estimate < 9.2e18 ? static_cast<std::int64_t>(estimate) : 0);
}

void VideoDecoder::SetPlayRange(std::int64_t firstFrame, std::int64_t endFrame)
{
    mRangeFirst = firstFrame;
    mRangeEnd = endFrame;
}

std::vector<std::int64_t> VideoDecoder::FilledNumbers()
{
    std::lock_guard<std::mutex> guard(mFilledLock);
    std::vector<std::int64_t> numbers;
    for (const Entry& e : mFilledQueue)
        numbers.push_back(e.number);
    return numbers;
}

// ---------------------------------------------------------------------------
// Factory

VideoDecoderIf* CreateVideoDecoder(const char* fileName, std::int64_t fileSize, int threadCount, int pixelFormat,
                                   int bufferCount, int* errorCode, bool openOnly)
{
    initFfmpegOnce();
    if (openOnly)
        bufferCount = 3;
    if (threadCount < 1)
        threadCount = 1;
    if (bufferCount < 1)
        bufferCount = 16;
    auto* decoder = new (std::nothrow) VideoDecoder(fileName, fileSize, threadCount, pixelFormat, openOnly,
                                                    bufferCount);
    if (!decoder) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_FFMEDIA_DECODER_SOURCE "mediacodecs::CreateVideoDecoder - !new VideoDecoder");
        if (errorCode)
            *errorCode = DEC_NO_MEMORY;
        return nullptr;
    }
    const int code = decoder->ErrorCode();
    if (errorCode)
        *errorCode = code;
    if (code != DEC_OK) {
        GlobalOmekLog.Logf(OmekLogError, code, OMEK_FFMEDIA_DECODER_SOURCE "mediacodecs::CreateVideoDecoder - %s [%s]",
                           GetErrorString(code), fileName ? fileName : "");
    }

    if (code != DEC_OK && code != DEC_AUDIO_ONLY) {
        delete decoder;
        return nullptr;
    }
    return decoder;
}

}  // namespace mediacodecs
