/*
 * Opens a media file through FFmpeg, chooses one audio or video stream and fills a codec context
 * for it without opening the decoder, then gives the reading and seeking primitives the decoders
 * build on. The constructor works in stages and stops at the first failure with the reason in
 * mErrorCode; the destructor copes with any stage reached. Packets then come one at a time, and a
 * read the disk refused sets mInputFailed, which blocks further packets until a flush clears it.
 * The free functions convert between time stamps and frame or sample numbers and name containers,
 * rates and errors.
 */
#include "omek/codec/MediaDecoderBase.h"

#include "omek/codec/AvStreamCodec.h"
#include "platform/os/UnbufferedFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstring>

namespace mediacodecs {

namespace {

// The texts are string literals: callers may keep the pointer and must not free it.
const char* TextOf(int code)
{
    switch (code) {
    case 0: return "No error.";
    case 1: return "Memory allocation failed. Null pointer returned.";
    case 2: return "Failed to find video/audio stream.";
    case 14: return "Failed to set up pixel conversion context.";
    case 15: return "Failed to open the file, maybe due to the unknown file format.";
    case 16: return "Failed to retrieve media file information.";
    case 17: return "Failed to find video decoder.";
    case 18: return "Failed to open video decoder.";
    case 19: return "Failed to find audio decoder.";
    case 20: return "Failed to open audio decoder.";
    case 21: return "Null pointer error.";
    case 22: return "Failed to find audio codec supporting the given sample rate/format.";
    case 23: return "Audio frame size is null, maybe due to the false audio codec by opening.";
    case 24: return "No video found (maybe audio only).";
    case 25: return "No audio found (maybe video only).";
    case 26: return "No audio. Video only.";
    case 27: return "No video. Audio only.";
    case 28: return "Failed to get critical video parameters necessary for decoding.";
    case 29: return "Failed to get critical audio parameters necessary for decoding.";
    case 30: return "Unknown or unsupported sample format by decoding.";
    case 31: return "Failed to decode any audio packet in the stream.";
    case 36: return "Failed to decode any video frame packet in the stream.";
    case 38: return "Unknown or unsupported pixel format by video decoder.";
    default: return "Unknown Error";
    }
}

// Saturates at the limits, since a plain narrowing would keep the low 64 bits and could turn a
// huge value into a negative one.
std::int64_t Clamp128(__int128 v)
{
    if (v > static_cast<__int128>(INT64_MAX))
        return INT64_MAX;
    if (v < static_cast<__int128>(INT64_MIN))
        return INT64_MIN;
    return static_cast<std::int64_t>(v);
}

}  // namespace

const char* GetErrorString(int code)
{
    return TextOf(code);
}

// Gives (t - start) * a / b rounded to the nearest number, halves upward; a / b is the count of
// numbers per tick. With a = 25 and b = 90000, 5400 ticks are 1.5 frames: (135000 + 45000) / 90000
// = 2. The product is formed in 128 bits because ticks times a rate can exceed 64.
std::int64_t TimestampToNumber(std::int64_t t, std::int64_t start, std::int64_t a, std::int64_t b)
{
    if (b == 0)
        return 0;
    // Floored, so that a time before the start rounds to its nearest number
    // too (a time 480.6 samples before it is sample -481).
    const __int128 v = (static_cast<__int128>(t) - start) * a + b / 2;
    // Division truncates toward zero, so a negative inexact quotient is stepped down by one. For
    // -4806 ticks with a = 1 and b = 10, v is -4801 and q is -480, corrected to -481.
    __int128 q = v / b;
    if (v % b != 0 && (v < 0) != (b < 0))
        --q;
    return Clamp128(q);
}

// The reverse of TimestampToNumber, but truncating toward start. With a = 25 and b = 90000, frame
// 2 lies 7200 ticks behind start. Where ticks are coarser than numbers the way back is not exact:
// with a = 48000 and b = 1000, samples 0 to 47 share one time stamp.
std::int64_t NumberToTimestamp(std::int64_t n, std::int64_t start, std::int64_t a, std::int64_t b)
{
    if (a == 0)
        return start;
    return Clamp128(static_cast<__int128>(start) + static_cast<__int128>(n) * b / a);
}

// Zero and negative sizes also give one full block of 4096; 4097 gives 8192.
std::int64_t RoundUpToBlock(std::int64_t n)
{
    if (n <= 4096)
        return 4096;
    // Adding 4095 would overflow here. The result is the largest multiple of 4096 that fits, which
    // in this case is smaller than n.
    if (n > INT64_MAX - 4095)
        return INT64_MAX / 4096 * 4096;
    return (n + 4095) / 4096 * 4096;
}

// Turns a frame duration in seconds into a rate as a fraction; d must be positive. For 0.04 the
// rate is 25 and the ratio 1, giving 25/1. For 0.0333667 it is about 29.97, rounded to 30, and the
// ratio of about 1.001 gives 30000/1001.
void RateOfDuration(double d, int& num, int& den)
{
    const double f = 1.0 / d;
    const int h = static_cast<int>(f + 0.5);
    const double ratio = h / f;
    // The window around 1.001 leaves room for durations that were rounded or measured.
    if (ratio >= 1.0005 && ratio <= 1.0015) {
        num = h * 1000;
        den = 1001;
    } else {
        num = h;
        den = 1;
    }
}

std::string ContainerName(const char* shortName, const char* longName, const char* fileName)
{
    const std::string s = shortName ? shortName : "";
    const std::string l = longName ? longName : "";
    // FFmpeg reads MP4 and MOV with the same demuxer, so its names cannot tell them apart and the
    // file name's ending decides.
    if (l.find("MPEG-4") != std::string::npos || s.find("mp4") != std::string::npos) {
        const std::string name = fileName ? fileName : "";
        // Cut to four characters so that ".mov" elsewhere in the path does not count.
        const std::string tail = name.size() > 4 ? name.substr(name.size() - 4) : name;
        if (tail.find(".mov") != std::string::npos || tail.find(".MOV") != std::string::npos)
            return "MOV (mov)";
        return "MPEG4 (mp4)";
    }
    if (s == "mpegts")
        return "MPEG TS (mts)";
    // The short name is compared whole, because "mpeg" is also the beginning of other FFmpeg
    // format names such as "mpegvideo".
    if (l.find("MPEG-PS") != std::string::npos || s == "mpeg")
        return "MPEG PS (mpg)";
    if (l.find("Material eXchange Format") != std::string::npos || s == "mxf")
        return "MXF (mxf)";
    if (l.find("GXF format") != std::string::npos || s == "gxf")
        return "GXF (gxf)";
    if (l.find("MPEG video") != std::string::npos || l.find("MPEG audio") != std::string::npos)
        return "MPEG ES";
    return l + " (" + s + ")";
}

// A failure returns normally instead of throwing, so the object exists and its destructor runs;
// whoever creates it must check mErrorCode before using the stream or codec members.
MediaDecoder::MediaDecoder(const char* fileName, std::int64_t fileSize, int threadCount, int mediaType,
                           std::uint32_t flags)
    : mFileSize(fileSize), mFileName(fileName ? fileName : ""), mThreadCount(threadCount > 0 ? threadCount : 1),
      mFlags(flags)
{
    initFfmpegOnce();
    // Held until the constructor ends, including the reading of the file's head, so others needing
    // this lock wait that long. It is recursive: code called from here may take it again.
    std::lock_guard<std::recursive_mutex> guard(ffmpegCodecLock());
    mpPacket = av_packet_alloc();
    if (!mpPacket) {
        mErrorCode = DEC_NO_MEMORY;
        return;
    }
    if (!fileName || qemffio::OpenInput(&mFormatContext, fileName, nullptr, nullptr, mInput) < 0) {
        // Null here lets the destructor's close find nothing to do.
        mFormatContext = nullptr;
        mErrorCode = DEC_OPEN_FILE;
        LogInputFailure(mInput, "MediaDecoder");
        return;
    }
    if (!mFormatContext) {
        mErrorCode = DEC_NULL_POINTER;
        return;
    }
    // Set before the first packets are read: FFmpeg then fills in missing presentation times, for
    // which it may have to read ahead.
    mFormatContext->flags |= AVFMT_FLAG_GENPTS;
    if (avformat_find_stream_info(mFormatContext, nullptr) < 0) {
        mErrorCode = DEC_STREAM_INFO;
        LogInputFailure(mInput, "MediaDecoder");
        return;
    }

    int firstVideo = -1;
    for (unsigned i = 0; i < mFormatContext->nb_streams; ++i) {
        const AVStream* stream = mFormatContext->streams[i];
        if (!stream || !stream->codecpar) {
            GlobalOmekLog.Log(OmekLogTrace, i, "!pFmtCxt->streams[i] || !pFmtCxt->streams[i]->codec");
            mErrorCode = DEC_NULL_POINTER;
            return;
        }
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            // The post-increment is zero for the first video stream alone, so firstVideo keeps the
            // lowest index.
            if (mVideoStreamCount++ == 0)
                firstVideo = static_cast<int>(i);
        } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            ++mAudioStreamCount;
            if (mediaType == MEDIA_AUDIO)
                mAudioStreamIndices.push_back(static_cast<int>(i));
        }
    }
    if (mediaType == MEDIA_VIDEO && mVideoStreamCount == 0) {
        mErrorCode = mAudioStreamCount > 0 ? DEC_AUDIO_ONLY : DEC_NO_VIDEO_NO_AUDIO;
        return;
    }
    if (mediaType == MEDIA_AUDIO && mAudioStreamCount == 0) {
        mErrorCode = mVideoStreamCount > 0 ? DEC_VIDEO_ONLY : DEC_NO_AUDIO_NO_VIDEO;
        return;
    }

    // The length of the pictures, noted for an audio decoder. A rate with a fraction is taken as
    // the next nominal rate over 1.001: 300 frames at 29.97 become 300 * 1001 / 30000 = 10.01
    // seconds.
    if (mediaType == MEDIA_AUDIO && firstVideo >= 0) {
        const AVStream* video = mFormatContext->streams[firstVideo];
        std::int64_t num = video->avg_frame_rate.num, den = video->avg_frame_rate.den;
        if (video->nb_frames > 0 && num > 0 && den > 0) {
            const double r = static_cast<double>(num) / den;
            if (r != std::floor(r)) {
                num = static_cast<std::int64_t>(r + 0.5) * 1000;
                den = 1001;
            }
            mVideoDuration = static_cast<double>(video->nb_frames) * den / num;
        }
    }

    const AVMediaType type = mediaType == MEDIA_AUDIO ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO;
    const AVCodec* decoder = nullptr;
    mStreamIndex = av_find_best_stream(mFormatContext, type, -1, -1, &decoder, 0);
    // The search also fails when streams exist but none has a decoder. Falling back to the first
    // stream of the type lets the lookup further down report a missing decoder rather than a
    // missing stream.
    if (mStreamIndex < 0) {
        decoder = nullptr;
        mStreamIndex = mediaType == MEDIA_AUDIO ? (mAudioStreamIndices.empty() ? -1 : mAudioStreamIndices.front())
                                                : firstVideo;
        if (mStreamIndex < 0) {
            mErrorCode = DEC_NO_STREAM;
            return;
        }
    }
    mStream = mFormatContext->streams[mStreamIndex];
    if (mediaType == MEDIA_AUDIO && mStream && mStream->codecpar)
        decoder = AudioDecoderOf(mStream->codecpar->codec_id, decoder);
    // The decoder may still be null here; the codec id copied from the stream serves to look it up
    // below. If the copy fails, the context stays in the member and the destructor frees it.
    mCodecContext = mStream && mStream->codecpar ? avcodec_alloc_context3(decoder) : nullptr;
    if (!mCodecContext || avcodec_parameters_to_context(mCodecContext, mStream->codecpar) < 0) {
        GlobalOmekLog.Log(OmekLogTrace, mStreamIndex,
                          "!pFmtCxt->streams[streamID] || !pFmtCxt->streams[streamID]->codec");
        mErrorCode = DEC_NULL_POINTER;
        return;
    }
    // The stream parameters do not carry the time base, and the decoder needs it to correct time
    // stamps when it trims samples.
    mCodecContext->pkt_timebase = mStream->time_base;
    mWidth = mCodecContext->width;
    mHeight = mCodecContext->height;
    mCodec = decoder ? decoder : avcodec_find_decoder(mCodecContext->codec_id);
    if (!mCodec) {
        mErrorCode = mediaType == MEDIA_AUDIO ? DEC_NO_AUDIO_DECODER : DEC_NO_VIDEO_DECODER;
        return;
    }
    // Takes effect when the decoder is opened, so it has to be set before that.
    mCodecContext->thread_count = mThreadCount;

    if (!mFormatContext->iformat) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_FFMEDIA_DECODER_SOURCE "mediacodecs::MediaDecoder::MediaDecoder - !pFmtCxt->iformat");
        mErrorCode = DEC_NULL_POINTER;
        return;
    }
    mBitRateKbps = static_cast<int>(mFormatContext->bit_rate / 1000);
    mStartTs = mStream->start_time == AV_NOPTS_VALUE ? 0 : mStream->start_time;
    // A lower bound for seeks, den ticks before the start: one second when the time base is 1/den.
    mSeekMinTs = mStartTs - mStream->time_base.den;
    mTimestampsContinuous = !(mFormatContext->iformat->flags & AVFMT_TS_DISCONT);
    // The container's duration is in microseconds, the stream's in its own ticks: 480000 ticks of
    // 1/48000 are 10 seconds.
    if (mFormatContext->duration > 0)
        mDuration = mFormatContext->duration / 1000000.0;
    else if (mStream->duration > 0 && mStream->time_base.den != 0)
        mDuration = static_cast<double>(mStream->duration) * mStream->time_base.num / mStream->time_base.den;
    mContainerName = ContainerName(mFormatContext->iformat->name, mFormatContext->iformat->long_name, fileName);
    mErrorCode = DEC_OK;
}

MediaDecoder::~MediaDecoder()
{
    std::lock_guard<std::recursive_mutex> guard(ffmpegCodecLock());
    if (mCodecContext) {
        avcodec_close(mCodecContext);
        avcodec_free_context(&mCodecContext);
    }
    av_packet_free(&mpPacket);
    avformat_close_input(&mFormatContext);
}

// FFmpeg has fixed-point and floating-point decoders for these MPEG audio layers; asking by name
// settles which one runs. If the build lacks it, the caller's choice is used, then FFmpeg's
// default, which may be null.
const AVCodec* AudioDecoderOf(int codecId, const AVCodec* chosen)
{
    const char* name = codecId == AV_CODEC_ID_MP1   ? "mp1float"
                       : codecId == AV_CODEC_ID_MP2 ? "mp2float"
                       : codecId == AV_CODEC_ID_MP3 ? "mp3float"
                                                    : nullptr;
    const AVCodec* exact = name ? avcodec_find_decoder_by_name(name) : nullptr;
    return exact ? exact : chosen ? chosen : avcodec_find_decoder(static_cast<AVCodecID>(codecId));
}

// Without a recorded read failure nothing is logged, so it can be called after any failed open.
void LogInputFailure(const qemffio::LayerAvio& input, const char* who)
{
    const std::string failure = input.Failure();
    if (!failure.empty())
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_FFMEDIA_DECODER_SOURCE "mediacodecs::%s - the file cannot be read: %s",
                           who, failure.c_str());
}

// False means the end, an FFmpeg error or a refused read; mInputFailed tells the last from the
// others. The previous packet is released even then, so its data must be used up before the call.
bool MediaDecoder::ReadPacket()
{
    av_packet_unref(mpPacket);
    if (mInputFailed)
        return false;
    // FFmpeg can return a packet cut short by a failed read as a success, so the failure counter
    // is compared as well as the result.
    const std::uint64_t failures = mInput.ReadFailures();
    const bool read = av_read_frame(mFormatContext, mpPacket) >= 0;
    if (mInput.ReadFailures() != failures) {
        // The packet, or what the demuxer read to find it, lies on a place
        // the disk refused: no packet until the next seek.
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_FFMEDIA_DECODER_SOURCE "mediacodecs::MediaDecoder::ReadPacket - %s",
                           mInput.Failure().c_str());
        av_packet_unref(mpPacket);
        mInputFailed = true;
        return false;
    }
    return read;
}

// Drops buffered bytes and queued packets without moving the read position or flushing a decoder;
// both remain the caller's task. FFmpeg's I/O buffer is emptied separately because avformat_flush
// leaves it alone.
void MediaDecoder::FlushInput()
{
    if (AVIOContext* pb = mFormatContext->pb) {
        avio_flush(pb);
        if (mInputFailed) {
            // The refused read left FFmpeg's context at its end and with
            // the error: the seek that follows reads afresh.
            pb->error = 0;
            pb->eof_reached = 0;
        }
    }
    mInputFailed = false;
    avformat_flush(mFormatContext);
}

// Makes reading possible again after a refusal. On false mInputFailed is as it was or set again,
// so ReadPacket keeps returning false instead of reading from an uncertain position.
bool MediaDecoder::ResumeBehindRefusal()
{
    const std::int64_t refused = mInput.RefusedAt();
    if (!mInputFailed || refused < 0)
        return false;
    if (mFormatContext->iformat->flags & AVFMT_NO_BYTE_SEEK) {
        // The demuxer reads each packet at its place: the next read takes
        // the packet after the refused one.
        FlushInput();
        return true;
    }
    // Counting from the byte after the refused one keeps a refusal at the very start of a unit
    // from yielding the same place again.
    const std::int64_t behind = qemos::UnitsUp(refused + 1);
    const std::int64_t size = mFormatContext->pb ? avio_size(mFormatContext->pb) : -1;
    // A negative size means unknown, and the seek is then tried; a target at or past the end
    // leaves nothing to resume with.
    if (size >= 0 && behind >= size)
        return false;
    FlushInput();
    // Equal bounds ask for exactly this byte, so the seek may not settle before the refused place.
    // FlushInput has cleared the failure mark, hence it is restored when the seek fails.
    if (SeekBytes(behind, behind, behind, false) < 0) {
        mInputFailed = true;
        return false;
    }
    return true;
}

// With the byte flag the three positions are file offsets, and stream -1 ties them to no stream. A
// negative result is FFmpeg's error; buffered data should be flushed first, as ResumeBehindRefusal
// does.
int MediaDecoder::SeekBytes(std::int64_t min, std::int64_t position, std::int64_t max, bool backward)
{
    return avformat_seek_file(mFormatContext, -1, min, position, max,
                              AVSEEK_FLAG_BYTE | (backward ? AVSEEK_FLAG_BACKWARD : 0));
}

// The result is still AV_NOPTS_VALUE when the packet has neither time, so callers must test for
// it.
std::int64_t MediaDecoder::PacketTime(const AVPacket* packet)
{
    return packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
}

}  // namespace mediacodecs
