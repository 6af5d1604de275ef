/*
 * Finds compressed video packets by frame number with libavformat. Construct opens the input,
 * decodes until one frame duration is known and turns it into a ratio of frames per timestamp
 * tick; the later searches use that ratio to convert between timestamps and numbers. FindKeyFrame
 * and FindFrame seek by timestamp where the container's timestamps run on, and otherwise by byte
 * position, stepping back until they land early enough. The operations share mpPacket, the demuxer
 * position and mErrorCode, so a packet has to be copied out before the next read.
 * CreateVideoStreamParser hands out an object only when construction ended with DEC_OK.
 */
#include "omek/codec/VideoStreamParser.h"

#include "omek/codec/AvStreamCodec.h"
#include "omek/codec/MediaDecoderBase.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>

namespace mediacodecs {

// A step of zero or less becomes 1, because ByteStep multiplies by it and ByteEstimate divides by
// the result.
VideoStreamParser::VideoStreamParser(const char* fileName, std::int64_t fileSize, int framesPerSeekStep)
    : mFileSize(fileSize), mFramesPerSeekStep(framesPerSeekStep > 0 ? framesPerSeekStep : 1)
{
    initFfmpegOnce();
    // The codec lock covers all of Construct, which opens and closes a decoder; the destructor
    // takes it for the same reason. The searches run without it, since they only demultiplex.
    std::lock_guard<std::recursive_mutex> guard(ffmpegCodecLock());
    Construct(fileName);
}

VideoStreamParser::~VideoStreamParser()
{
    std::lock_guard<std::recursive_mutex> guard(ffmpegCodecLock());
    // A codec context is still present only when Construct returned early; on its normal path it
    // has already been closed and freed.
    if (mCodecContext) {
        avcodec_close(mCodecContext);
        avcodec_free_context(&mCodecContext);
    }
    // Both calls accept a pointer that is still null, so a half-built object can be destroyed.
    // mInput is a member and is destroyed after this body, so it is still there while the format
    // context that reads through it closes.
    av_packet_free(&mpPacket);
    avformat_close_input(&mFormatContext);
}

// Failures are reported through mErrorCode and an early return; whatever was allocated by then is
// left to the destructor, except the local frame, which has to be freed on each return after its
// allocation.
void VideoStreamParser::Construct(const char* fileName)
{
    mpPacket = av_packet_alloc();
    if (!mpPacket) {
        mErrorCode = DEC_NO_MEMORY;
        return;
    }
    // The null name is tested first, so OpenInput is not reached without a name. Setting
    // mFormatContext to null afterwards is what lets the search methods and the destructor
    // recognise an input that did not open.
    if (!fileName || qemffio::OpenInput(&mFormatContext, fileName, nullptr, nullptr, mInput) < 0) {
        mFormatContext = nullptr;
        mErrorCode = DEC_OPEN_FILE;
        LogInputFailure(mInput, "VideoStreamParser");
        return;
    }
    // Numbers are computed from presentation timestamps, so libavformat is asked to fill in
    // missing ones. The flag has to be set before the first packets are read, which
    // avformat_find_stream_info already does.
    mFormatContext->flags |= AVFMT_FLAG_GENPTS;
    if (avformat_find_stream_info(mFormatContext, nullptr) < 0) {
        mErrorCode = DEC_STREAM_INFO;
        LogInputFailure(mInput, "VideoStreamParser");
        return;
    }
    const AVCodec* decoder = nullptr;
    mStreamIndex = av_find_best_stream(mFormatContext, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (mStreamIndex < 0) {
        mErrorCode = DEC_NO_STREAM;
        return;
    }
    // The stream belongs to mFormatContext and goes away with it; it is not freed separately.
    mStream = mFormatContext->streams[mStreamIndex];
    mCodecContext = mStream && mStream->codecpar ? avcodec_alloc_context3(decoder) : nullptr;
    if (!mCodecContext || avcodec_parameters_to_context(mCodecContext, mStream->codecpar) < 0) {
        GlobalOmekLog.Log(OmekLogTrace, mStreamIndex,
                          "!pFmtCxt->streams[streamID] || !pFmtCxt->streams[streamID]->codec");
        mErrorCode = DEC_NULL_POINTER;
        return;
    }
    mCodecContext->pkt_timebase = mStream->time_base;
    // A provisional start: the first decoded picture that carries a timestamp replaces mStartTs
    // below, while mSeekMinTs keeps the value derived here. With a time base of 1/90000 and a
    // start of 0, mSeekMinTs is -90000, one second before the start, which leaves a seek room to
    // land ahead of the first picture.
    mStartTs = mStream->start_time == AV_NOPTS_VALUE ? 0 : mStream->start_time;
    mSeekMinTs = mStartTs - mStream->time_base.den;
    // Chooses the search strategy for the object's lifetime. Where the format allows timestamps to
    // jump, as MPEG transport streams do, a timestamp does not identify a place in the file, so
    // the searches use byte positions instead.
    mTimestampsContinuous = !(mFormatContext->iformat->flags & AVFMT_TS_DISCONT);
    if (mStream->avg_frame_rate.num > 0 && mStream->avg_frame_rate.den > 0) {
        mRateNum = mStream->avg_frame_rate.num;
        mRateDen = mStream->avg_frame_rate.den;
    }
    AVFrame* frame = av_frame_alloc();
    if (!frame) {
        mErrorCode = DEC_NO_MEMORY;
        return;
    }
    mCodec = decoder ? decoder : avcodec_find_decoder(mCodecContext->codec_id);
    if (!mCodec) {
        av_frame_free(&frame);
        mErrorCode = DEC_NO_VIDEO_DECODER;
        return;
    }
    // Has to be set before avcodec_open2, which sets up the threads. Threaded decoding can hold
    // pictures back, which is one reason for the draining step further down.
    mCodecContext->thread_count = 8;
    if (avcodec_open2(mCodecContext, mCodec, nullptr) < 0) {
        av_frame_free(&frame);
        mErrorCode = DEC_VIDEO_DECODER_OPEN;
        return;
    }

    std::int64_t p = 0, bytes = 0;
    std::int64_t previous = kNoTimestamp, lastKeyTs = kNoTimestamp;
    bool dtsSeen = false;
    double d = 0;
    const double timeBase = av_q2d(mStream->time_base);
    // Takes one decoded picture into the measurement. The gap between the first two pictures is
    // skipped unless anyIndex is set, so the usual result comes from the third picture on:
    // timestamps 0, 3600, 7200 at 1/90000 leave d at 0 after the second picture and give 0.04 s
    // after the third. Gaps of zero or less are ignored.
    auto picture = [&](bool anyIndex) {
        const std::int64_t t = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
        ++p;
        if (p == 1 && t != AV_NOPTS_VALUE)
            mStartTs = t;
        if (t != AV_NOPTS_VALUE && previous != kNoTimestamp && (p > 2 || anyIndex) && t - previous > 0)
            d = static_cast<double>(t - previous) * timeBase;
        if (t != AV_NOPTS_VALUE)
            previous = t;
    };
    // Reading stops as soon as a duration is known, so normally just the head of the file is
    // decoded.
    while (d <= 0 && av_read_frame(mFormatContext, mpPacket) >= 0) {
        if (IsStreamPacket()) {
            // The first decoding timestamp becomes number 0 in decoding order. It is kept apart
            // from mStartTs because reordered streams start the two orders at different times.
            if (!dtsSeen && mpPacket->dts != AV_NOPTS_VALUE) {
                mStartDts = mpPacket->dts;
                dtsSeen = true;
            }
            // The key packet's timestamp is only remembered here; it can't become a number until
            // the rate, and with it the tick ratio, is known.
            if (mpPacket->pts != AV_NOPTS_VALUE && (mpPacket->flags & AV_PKT_FLAG_KEY)) {
                lastKeyTs = mpPacket->pts;
                mKeyPos = mpPacket->pos;
            }
            bytes += mpPacket->size;
            avcodec_send_packet(mCodecContext, mpPacket);
            while (d <= 0 && avcodec_receive_frame(mCodecContext, frame) == 0)
                picture(false);
        }
        av_packet_unref(mpPacket);
    }
    if (d <= 0) {
        // The end of the file: the delayed pictures, every positive
        // difference counting.
        avcodec_send_packet(mCodecContext, nullptr);
        // This loop does not stop at the first duration, so the last positive gap among the
        // drained pictures is the one that stands.
        while (avcodec_receive_frame(mCodecContext, frame) == 0)
            picture(true);
    }
    av_frame_free(&frame);
    avcodec_close(mCodecContext);
    avcodec_free_context(&mCodecContext);

    if (p == 0) {
        mErrorCode = DEC_NO_VIDEO_DECODED;
        return;
    }
    // One picture gives no duration. The file is still accepted, but mTicksNum stays 0, and
    // FindKeyFrame and FindFrame test for that and report nothing found.
    if (p == 1) {
        mFrameCount = 1;
        mErrorCode = DEC_OK;
        return;
    }
    if (d <= 0 || bytes == 0) {
        mErrorCode = DEC_STREAM_INFO;
        return;
    }
    // Mean packet size per decoded picture; ByteEstimate uses it when the frame count is unknown.
    mBytesPerFrame = bytes / p;
    RateOfDuration(d, mRateNum, mRateDen);
    // mTicksNum / mTicksDen is frames per timestamp tick. At a time base of 1/90000 and 25 frames
    // per second it is 25/90000, so one frame spans 3600 ticks. The factors are widened first
    // because their product can exceed 32 bits.
    mTicksNum = static_cast<std::int64_t>(mStream->time_base.num) * mRateNum;
    mTicksDen = static_cast<std::int64_t>(mStream->time_base.den) * mRateDen;
    if (mTicksNum <= 0 || mTicksDen <= 0 || mRateNum <= 0 || mRateDen <= 0) {
        mErrorCode = DEC_VIDEO_PARAMETERS;
        return;
    }
    mFrameRate = static_cast<double>(mRateNum) / mRateDen;
    if (lastKeyTs != kNoTimestamp)
        mKeyNumber = NumberOf(lastKeyTs, mStartTs);
    // Frame count from the best source at hand: the container's own count, then the file duration
    // in microseconds, then the stream duration in ticks. Ten seconds at 25 frames per second give
    // 10000000 * 25 / 1000000 = 250, and likewise 900000 * 25 / 90000 = 250. The 128-bit products
    // keep long files from overflowing. Zero means unknown.
    if (mStream->nb_frames > 0)
        mFrameCount = mStream->nb_frames;
    else if (mFormatContext->duration > 0)
        mFrameCount = static_cast<std::int64_t>(static_cast<__int128>(mFormatContext->duration) * mRateNum /
                                                (static_cast<__int128>(mRateDen) * 1000000));
    else if (mStream->duration > 0)
        mFrameCount = static_cast<std::int64_t>(static_cast<__int128>(mStream->duration) * mTicksNum / mTicksDen);
    else
        mFrameCount = 0;
    mErrorCode = DEC_OK;
}

// Frees the previous payload before reading, so mpPacket->data is valid just until the next call.
// End of file and read errors both come back as false.
bool VideoStreamParser::ReadPacket()
{
    av_packet_unref(mpPacket);
    return av_read_frame(mFormatContext, mpPacket) >= 0;
}

bool VideoStreamParser::IsStreamPacket() const
{
    return mpPacket->stream_index == mStreamIndex;
}

// start has to match the timestamp's kind: mStartTs for presentation, mStartDts for decoding. With
// a ratio of 25/90000, 7200 ticks past the start are two frames.
std::int64_t VideoStreamParser::NumberOf(std::int64_t timestamp, std::int64_t start) const
{
    return TimestampToNumber(timestamp, start, mTicksNum, mTicksDen);
}

// Delivers the whole packet or nothing: 5000 bytes into a 4096-byte buffer give length 0 and
// DEC_NOT_DELIVERED. Success leaves mErrorCode alone, so callers set DEC_OK themselves.
bool VideoStreamParser::Copy(int bufferSize, void* destination, int& length)
{
    if (!destination || mpPacket->size > bufferSize) {
        length = 0;
        mErrorCode = DEC_NOT_DELIVERED;
        return false;
    }
    std::memcpy(destination, mpPacket->data, static_cast<std::size_t>(mpPacket->size));
    length = mpPacket->size;
    return true;
}

std::int64_t VideoStreamParser::ByteStep(std::int64_t frames) const
{
    // Requiring at least one byte per frame on average keeps the step above zero. A file of
    // 5000000 bytes with 250 frames and a request for 15 frames gives 300000 bytes before
    // rounding.
    if (mFrameCount > 0 && mFrameCount <= mFileSize)
        return RoundUpToBlock(static_cast<std::int64_t>(static_cast<__int128>(frames) * mFileSize / mFrameCount));
    return 4096;
}

// Guesses where frame n lies, assuming evenly sized frames, and rounds down to a multiple of step.
// With 5000000 bytes, 250 frames and a step of 300000, frame 100 gives 2000000 and then 1800000.
// An n past the end starts one step before the end of the file, and a negative n starts at 0.
std::int64_t VideoStreamParser::ByteEstimate(std::int64_t n, std::int64_t step) const
{
    std::int64_t estimate = mFrameCount > 0
                                ? static_cast<std::int64_t>(static_cast<__int128>(mFileSize) * n / mFrameCount)
                                : n * mBytesPerFrame;
    if (estimate >= mFileSize)
        estimate = std::max<std::int64_t>(mFileSize - step, 0);
    return std::max<std::int64_t>(estimate, 0) / step * step;
}

bool VideoStreamParser::GetKeyFrame(std::int64_t n, int bufferSize, void* destination, std::int64_t& keyFrameNumber,
                                    int& length)
{
    if (FindKeyFrame(n, bufferSize, destination, keyFrameNumber, length))
        return true;
    LogFailure("GetKeyFrame", n);
    return false;
}

void VideoStreamParser::LogFailure(const char* operation, std::int64_t n) const
{
    // Running out of packets is how sequential reading ends, so it is logged as a trace and not as
    // an error.
    GlobalOmekLog.Logf(mErrorCode == DEC_NO_PACKET ? OmekLogTrace : OmekLogError, mErrorCode,
                       OMEK_FFMEDIA_DECODER_SOURCE "mediacodecs::VideoStreamParser::%s - frame %lld: %s (%d)", operation,
                       static_cast<long long>(n), GetErrorString(mErrorCode), mErrorCode);
}

// Delivers the key frame at or before n and reports its number. The byte branch works in two
// passes: the first looks backwards for a candidate and notes its position, the second seeks there
// again to copy it, because scanning on has already replaced the packet.
bool VideoStreamParser::FindKeyFrame(std::int64_t n, int bufferSize, void* destination, std::int64_t& keyFrameNumber,
                                     int& length)
{
    length = 0;
    if (!mFormatContext || mTicksNum <= 0) {
        mErrorCode = DEC_NO_KEY_FRAME;
        return false;
    }
    bool copied = false;
    if (mTimestampsContinuous) {
        std::int64_t t = NumberToTimestamp(n, mStartTs, mTicksNum, mTicksDen);
        // Four frames in ticks, for instance 4 * 90000 / 25 = 14400. The lower bound of 1 matters
        // for coarse time bases, where the division gives 0 and the loop would stop moving back.
        const std::int64_t step = std::max<std::int64_t>(4 * mTicksDen / mTicksNum, 1);
        for (;;) {
            bool found = false;
            if (avformat_seek_file(mFormatContext, mStreamIndex, mSeekMinTs, t, t, 0) >= 0) {
                while (ReadPacket())
                    if (IsStreamPacket() && mpPacket->pts != AV_NOPTS_VALUE) {
                        found = true;
                        break;
                    }
            }
            if (found) {
                mKeyNumber = NumberOf(mpPacket->pts, mStartTs);
                // A packet numbered above n means the seek landed too late, so the search goes
                // back one step. At mStartTs there is nothing earlier to try, and the packet found
                // is taken even if its number exceeds n.
                if (mKeyNumber > n && t > mStartTs) {
                    t = std::max(t - step, mStartTs);
                    continue;
                }
                copied = Copy(bufferSize, destination, length);
                if (!copied && mErrorCode == DEC_NOT_DELIVERED)
                    return false;
                break;
            }
            if (t <= mStartTs) {
                mErrorCode = DEC_NO_KEY_FRAME;
                return false;
            }
            t = std::max(t - step, mStartTs);
        }
    } else {
        const std::int64_t step = ByteStep(mFramesPerSeekStep);
        std::int64_t position = ByteEstimate(n, step);
        // When the first estimate is already byte 0, the first key frame met is accepted even if
        // it lies after n.
        const bool fromStart = position == 0;
        std::int64_t upper = mFileSize - 1;
        // The scan stops by decoding number, while n counts in presentation order; the eight extra
        // frames leave room for the two to differ.
        std::int64_t limit = n + 8;
        bool candidate = false;
        for (;;) {
            std::int64_t smallest = INT64_MAX, firstDecoding = kNoTimestamp;
            // The upper bound is raised to position if needed, because avformat_seek_file rejects
            // a range whose maximum lies below the target.
            if (avformat_seek_file(mFormatContext, -1, position, position, std::max(upper, position),
                                   AVSEEK_FLAG_BYTE) >= 0) {
                while (ReadPacket()) {
                    if (mpPacket->pos >= 0)
                        smallest = std::min(smallest, mpPacket->pos);
                    if (IsStreamPacket()) {
                        const std::int64_t decoding =
                            mpPacket->dts != AV_NOPTS_VALUE ? NumberOf(mpPacket->dts, mStartDts) : kNoTimestamp;
                        if (firstDecoding == kNoTimestamp)
                            firstDecoding = decoding;
                        if (mpPacket->pts != AV_NOPTS_VALUE && (mpPacket->flags & AV_PKT_FLAG_KEY)) {
                            const std::int64_t k = NumberOf(mpPacket->pts, mStartTs);
                            // Later key frames at or before n replace earlier ones, so the scan
                            // ends with the last one it met. An exact hit is copied at once and
                            // saves the second pass.
                            if (k <= n || (fromStart && !candidate)) {
                                mKeyPos = mpPacket->pos;
                                mKeyNumber = k;
                                candidate = true;
                                if (k == n) {
                                    keyFrameNumber = k;
                                    if (!Copy(bufferSize, destination, length))
                                        return false;
                                    mErrorCode = DEC_OK;
                                    return true;
                                }
                            }
                        }
                        if (decoding != kNoTimestamp && decoding >= limit)
                            break;
                    }
                    if (mpPacket->pos >= upper)
                        break;
                }
            }
            if (candidate)
                break;
            if (position == 0) {
                mErrorCode = DEC_NO_KEY_FRAME;
                return false;
            }
            // Narrows the next, earlier window so that it ends where this one began, by position
            // and by decoding number, and nothing is scanned twice without need.
            if (smallest != INT64_MAX)
                upper = smallest;
            if (firstDecoding != kNoTimestamp)
                limit = firstDecoding;
            position = std::max<std::int64_t>(position - step, 0);
        }
        // Read up to the candidate (or the next key frame behind it).
        std::int64_t at = mKeyPos;
        for (;;) {
            bool passed = false;
            avformat_seek_file(mFormatContext, -1, at, at, at, AVSEEK_FLAG_BYTE);
            bool met = false;
            while (ReadPacket()) {
                if (!IsStreamPacket() || mpPacket->pts == AV_NOPTS_VALUE)
                    continue;
                const std::int64_t k = NumberOf(mpPacket->pts, mStartTs);
                // The candidate is recognised by its number. The key test below runs on the same
                // packet, so the candidate itself is normally the one copied. A key frame with a
                // higher number arriving first means the seek landed behind the candidate, and the
                // search moves back a step.
                if (!met && k == mKeyNumber)
                    met = true;
                else if (!met && k > mKeyNumber && (mpPacket->flags & AV_PKT_FLAG_KEY)) {
                    passed = true;
                    break;
                }
                if (met && (mpPacket->flags & AV_PKT_FLAG_KEY)) {
                    mKeyNumber = k;
                    copied = Copy(bufferSize, destination, length);
                    if (!copied)
                        return false;
                    break;
                }
            }
            if (copied)
                break;
            if (!passed || at == 0) {
                mErrorCode = DEC_NO_KEY_FRAME;
                return false;
            }
            at = std::max<std::int64_t>(at - step, 0);
        }
    }
    keyFrameNumber = mKeyNumber;
    mErrorCode = copied ? DEC_OK : DEC_NO_KEY_FRAME;
    return copied;
}

bool VideoStreamParser::GetFrame(std::int64_t n, int bufferSize, void* destination, int& length,
                                 std::int64_t& otherOrderNumber, bool presentationOrder)
{
    if (FindFrame(n, bufferSize, destination, length, otherOrderNumber, presentationOrder))
        return true;
    LogFailure("GetFrame", n);
    return false;
}

// Looks up the packet numbered n in the chosen order and reports its number in the other order, or
// -1 if it lacks that timestamp. Seeking only has to land at or before n; the loop near the end
// then reads forward to the exact packet.
bool VideoStreamParser::FindFrame(std::int64_t n, int bufferSize, void* destination, int& length,
                                  std::int64_t& otherOrderNumber, bool presentationOrder)
{
    length = 0;
    if (!mFormatContext || mTicksNum <= 0) {
        mErrorCode = DEC_FRAME_NOT_FOUND;
        return false;
    }
    const std::int64_t basisStart = presentationOrder ? mStartTs : mStartDts;
    const std::int64_t otherStart = presentationOrder ? mStartDts : mStartTs;
    auto basis = [&](const AVPacket* p) { return presentationOrder ? p->pts : p->dts; };
    auto other = [&](const AVPacket* p) { return presentationOrder ? p->dts : p->pts; };
    bool copied = false;
    auto take = [&]() {
        const std::int64_t o = other(mpPacket);
        otherOrderNumber = o != AV_NOPTS_VALUE ? NumberOf(o, otherStart) : -1;
        copied = Copy(bufferSize, destination, length);
    };
    bool ended = false;  // the search ended at or before n
    if (mTimestampsContinuous) {
        std::int64_t t = NumberToTimestamp(n, basisStart, mTicksNum, mTicksDen);
        const std::int64_t step = std::max<std::int64_t>(4 * mTicksDen / mTicksNum, 1);
        for (;;) {
            bool found = false;
            // Packets are handed out undecoded, so landing on a non-key packet is fine, hence
            // AVSEEK_FLAG_ANY. The minimum is lowered to t because the decoding start can lie
            // below mSeekMinTs.
            if (avformat_seek_file(mFormatContext, mStreamIndex, std::min(mSeekMinTs, t), t, t, AVSEEK_FLAG_ANY) >= 0) {
                while (ReadPacket())
                    if (IsStreamPacket()) {
                        found = true;
                        break;
                    }
            }
            if (found) {
                const std::int64_t b = basis(mpPacket);
                const std::int64_t k = b != AV_NOPTS_VALUE ? NumberOf(b, basisStart) : kNoTimestamp;
                if ((k != kNoTimestamp && k <= n) || t <= basisStart) {
                    if (k == n) {
                        take();
                        if (!copied)
                            return false;
                    }
                    ended = true;
                    break;
                }
                t = std::max(t - step, basisStart);
                continue;
            }
            if (t <= basisStart) {
                mErrorCode = DEC_FRAME_NOT_FOUND;
                return false;
            }
            t = std::max(t - step, basisStart);
        }
    } else {
        const std::int64_t step = ByteStep(8);
        std::int64_t position = ByteEstimate(n, step);
        std::int64_t upper = mFileSize - 1;
        for (;;) {
            bool success = false;
            std::int64_t smallest = INT64_MAX;
            if (avformat_seek_file(mFormatContext, -1, position, position, std::max(upper, position),
                                   AVSEEK_FLAG_BYTE) >= 0) {
                while (ReadPacket()) {
                    if (mpPacket->pos >= 0)
                        smallest = std::min(smallest, mpPacket->pos);
                    if (IsStreamPacket() && basis(mpPacket) != AV_NOPTS_VALUE) {
                        const std::int64_t k = NumberOf(basis(mpPacket), basisStart);
                        // One packet at or before n shows that the window began early enough; at
                        // byte 0 any packet will do, as nothing precedes it.
                        if (k <= n || position == 0)
                            success = true;
                        if (k == n) {
                            take();
                            if (!copied)
                                return false;
                        }
                        if (k >= n)
                            break;
                    }
                    if (mpPacket->pos >= upper)
                        break;
                }
            }
            if (success) {
                ended = true;
                break;
            }
            if (position == 0) {
                mErrorCode = DEC_FRAME_NOT_FOUND;
                return false;
            }
            if (smallest != INT64_MAX)
                upper = smallest;
            position = std::max<std::int64_t>(position - step, 0);
        }
    }
    if (ended && !copied) {
        // In presentation order n can follow a higher number. For packets numbered 0, 3, 1, 2 and
        // n = 1, the byte scan stops at 3 and this loop then reads 1. Sixteen frames past n it
        // gives up.
        while (ReadPacket()) {
            if (!IsStreamPacket() || basis(mpPacket) == AV_NOPTS_VALUE)
                continue;
            const std::int64_t k = NumberOf(basis(mpPacket), basisStart);
            if (k == n) {
                take();
                if (!copied)
                    return false;
                break;
            }
            if (k >= n + 16)
                break;
        }
    }
    mErrorCode = copied ? DEC_OK : DEC_FRAME_NOT_FOUND;
    return copied;
}

bool VideoStreamParser::ReadNextFrame(std::int64_t& frameNumber, int bufferSize, void* destination, int& length)
{
    if (ReadNext(frameNumber, bufferSize, destination, length))
        return true;
    LogFailure("ReadNextFrame", -1);
    return false;
}

// Does not seek: it goes on from wherever the previous operation left the demuxer. If the packet
// has neither timestamp, frameNumber keeps the caller's value.
bool VideoStreamParser::ReadNext(std::int64_t& frameNumber, int bufferSize, void* destination, int& length)
{
    length = 0;
    if (!mFormatContext) {
        mErrorCode = DEC_NO_PACKET;
        return false;
    }
    while (ReadPacket()) {
        if (!IsStreamPacket())
            continue;
        if (!Copy(bufferSize, destination, length))
            return false;
        // A unit without a presentation time stamp is numbered by its
        // decoding time stamp.
        if (mpPacket->pts != AV_NOPTS_VALUE)
            frameNumber = NumberOf(mpPacket->pts, mStartTs);
        else if (mpPacket->dts != AV_NOPTS_VALUE)
            frameNumber = NumberOf(mpPacket->dts, mStartDts);
        mErrorCode = DEC_OK;
        return true;
    }
    mErrorCode = DEC_NO_PACKET;
    return false;
}

// The caller owns the returned parser. errorCode may be null; otherwise it receives the
// construction result in both outcomes, since a null return alone doesn't say why.
VideoStreamParserIf* CreateVideoStreamParser(const char* fileName, std::int64_t fileSize, int* errorCode,
                                             int framesPerSeekStep)
{
    initFfmpegOnce();
    auto* parser = new (std::nothrow) VideoStreamParser(fileName, fileSize, framesPerSeekStep);
    if (!parser) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_FFMEDIA_DECODER_SOURCE "mediacodecs::CreateVideoStreamParser - !new VideoStreamParser");
        if (errorCode)
            *errorCode = DEC_NO_MEMORY;
        return nullptr;
    }
    // Read before the delete below, because the code lives in the parser.
    const int code = parser->GetLastError();
    if (errorCode)
        *errorCode = code;
    if (code != DEC_OK) {
        GlobalOmekLog.Logf(OmekLogError, code, OMEK_FFMEDIA_DECODER_SOURCE "mediacodecs::CreateVideoStreamParser - %s [%s]",
                           GetErrorString(code), fileName ? fileName : "");
    }

    if (code != DEC_OK) {
        delete parser;
        return nullptr;
    }
    return parser;
}

}  // namespace mediacodecs
