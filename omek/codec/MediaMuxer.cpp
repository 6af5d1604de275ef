#include "omek/codec/MediaMuxer.h"

#include "omek/codec/OmekCodecLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstdio>

namespace avstreamcodec {

namespace {

void LogFailure(int line, const char* operation, const char* condition)
{
    GlobalOmekLog.Logf(OmekLogError, line, OMEK_FFAVSTREAM_SOURCE "avstreamcodec::MediaMuxer::%s - %s", operation,
                       condition);
}

const char* MuxerName(int type)
{
    switch (type) {
    case MediaMuxer::MUX_MPEGTS:
    case MediaMuxer::MUX_M2TS:
        return "mpegts";
    case MediaMuxer::MUX_MPEG:
        return "mpeg";
    case MediaMuxer::MUX_GXF:
        return "gxf";
    case MediaMuxer::MUX_FLV:
        return "flv";
    default:
        return "mp4";
    }
}

// The temporal reference of the first picture header of an MPEG-2 video
// access unit; false when a slice, the sequence end or the end of the data
// comes first.
bool FirstTemporalReference(int size, const std::uint8_t* data, int* temporalReference)
{
    if (!data)
        return false;
    for (int i = 0; i + 3 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        const int code = data[i + 3];
        if (code == 0x00) {
            if (i + 5 >= size)
                return false;
            *temporalReference = (data[i + 4] << 2) | (data[i + 5] >> 6);
            return true;
        }
        if ((code >= 0x01 && code <= 0xAF) || code == 0xB7)
            return false;
        i += 3;
    }
    return false;
}

}  // namespace

MediaMuxer::MediaMuxer()
{
    initFfmpegOnce();
}

MediaMuxer::~MediaMuxer()
{
    Close();
}

bool MediaMuxer::Init(const char* fileName, int containerType, int muxRate)
{
    if (mpContext) {
        LogFailure(__LINE__, "Init", "the muxer is open already");
        return false;
    }
    if (!fileName) {
        LogFailure(__LINE__, "Init", "!fileName");
        return false;
    }
    mContainerType = containerType;
    if (avformat_alloc_output_context2(&mpContext, nullptr, MuxerName(containerType), fileName) < 0 || !mpContext) {
        mpContext = nullptr;
        LogFailure(__LINE__, "Init", "avformat_alloc_output_context2 failed");
        return false;
    }
    if (containerType == MUX_M2TS &&
        av_set_options_string(mpContext->priv_data, "mpegts_m2ts_mode=1", "=", ":") < 0) {
        LogFailure(__LINE__, "Init", "mpegts_m2ts_mode not accepted");
        Close();
        return false;
    }
    if ((containerType == MUX_MPEGTS || containerType == MUX_M2TS) && muxRate > 1) {
        char option[64];
        std::snprintf(option, sizeof option, "muxrate=%d", muxRate);
        if (av_set_options_string(mpContext->priv_data, option, "=", ":") < 0) {
            LogFailure(__LINE__, "Init", "muxrate not accepted");
            Close();
            return false;
        }
    }
    if (!(mpContext->oformat->flags & AVFMT_NOFILE)) {
        const int opened = fileName ? mFile.Open(fileName, true) : AVERROR(EINVAL);
        if (opened < 0) {
            GlobalOmekLog.Log(OmekLogTrace, opened, OMEK_FFAVSTREAM_SOURCE "avstreamcodec::MediaMuxer::Init - avio_open");
            LogFailure(__LINE__, "Init", "avio_open failed");
            Close();
            return false;
        }
        mpContext->pb = mFile.Context();
        mFileOpen = true;
    }
    mNextStreamId = 481;
    mFirstPacket = true;
    mTimeOffset = 0;
    mStarted = false;
    return true;
}

int MediaMuxer::AddMpeg2VideoStream(int width, int height, double frameRate, int bitRate, int aspectX, int aspectY)
{
    if (!mpContext) {
        LogFailure(__LINE__, "AddMpeg2VideoStream", "!pFmtCxt");
        return -1;
    }
    if (mStarted) {
        LogFailure(__LINE__, "AddMpeg2VideoStream", "the header is written");
        return -1;
    }
    mpContext->video_codec_id = AV_CODEC_ID_MPEG2VIDEO;
    if (!avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO)) {
        LogFailure(__LINE__, "AddMpeg2VideoStream", "no MPEG-2 encoder");
        return -1;
    }
    AVStream* stream = avformat_new_stream(mpContext, nullptr);
    if (!stream) {
        LogFailure(__LINE__, "AddMpeg2VideoStream", "avformat_new_stream failed");
        return -1;
    }
    AVRational timeBase;
    if (!(frameRate > 0.0))
        timeBase = AVRational{1, 25};
    else if (std::floor(frameRate) == frameRate && frameRate < 1e6)
        timeBase = AVRational{1, static_cast<int>(frameRate)};
    else
        timeBase = AVRational{1001, static_cast<int>(std::floor(frameRate + 0.5)) * 1000};
    AVRational aspect{0, 0};
    if (aspectX >= 1 && aspectY >= 1) {
        int x = aspectX, y = aspectY;
        if (x > 255 || y > 255) {
            const int larger = x > y ? x : y;
            x = x == larger ? 255 : x * 255 / larger;
            y = y == larger ? 255 : y * 255 / larger;
        }
        aspect = AVRational{x, y};
    }
    stream->sample_aspect_ratio = aspect;
    if (mContainerType == MUX_MPEGTS || mContainerType == MUX_M2TS)
        stream->id = mNextStreamId++;
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_MPEG2VIDEO;
    par->bit_rate = static_cast<std::int64_t>(bitRate) * 1000;
    par->width = width;
    par->height = height;
    par->format = AV_PIX_FMT_UYVY422;
    par->sample_aspect_ratio = aspect;
    stream->time_base = timeBase;
    stream->avg_frame_rate = AVRational{timeBase.den, timeBase.num};
    mStreams.push_back(Stream{stream, timeBase.num, timeBase.den});
    return static_cast<int>(mStreams.size()) - 1;
}

int MediaMuxer::AddAudioStream(const AudioEncoderParams& record)
{
    if (!mpContext || record.codecKind > 4) {
        LogFailure(__LINE__, "AddAudioStream", "!pFmtCxt || codec kind > 4");
        return -1;
    }
    if (mStarted) {
        LogFailure(__LINE__, "AddAudioStream", "the header is written");
        return -1;
    }
    if (record.sampleRate < 1 || record.channels < 1) {
        LogFailure(__LINE__, "AddAudioStream", "sample rate or channels < 1");
        return -1;
    }
    const AVCodecID id = record.codecKind == AUDIO_CODEC_AC3    ? AV_CODEC_ID_AC3
                         : record.codecKind == AUDIO_CODEC_MPEG ? AV_CODEC_ID_MP2
                                                                : AV_CODEC_ID_AAC;
    mpContext->audio_codec_id = id;
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) {
        LogFailure(__LINE__, "AddAudioStream", "no encoder of the codec");
        return -1;
    }
    AVStream* stream = avformat_new_stream(mpContext, nullptr);
    if (!stream) {
        LogFailure(__LINE__, "AddAudioStream", "avformat_new_stream failed");
        return -1;
    }
    av_dict_set(&stream->metadata, "language", "eng", 0);
    if (mContainerType == MUX_MPEGTS || mContainerType == MUX_M2TS)
        stream->id = mNextStreamId++;
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = id;
    par->bit_rate = static_cast<std::int64_t>(record.bitRate) * 1000;
    av_channel_layout_default(&par->ch_layout, record.channels);
    par->sample_rate = record.sampleRate;
    if (codec->sample_fmts)
        par->format = codec->sample_fmts[0];
    stream->time_base = AVRational{1, record.sampleRate};
    mStreams.push_back(Stream{stream, 1, record.sampleRate});
    return static_cast<int>(mStreams.size()) - 1;
}

bool MediaMuxer::WriteHeader()
{
    if (!mpContext) {
        LogFailure(__LINE__, "WriteHeader", "!pFmtCxt");
        return false;
    }
    if (mStarted)
        return true;
    const int written = avformat_write_header(mpContext, nullptr);
    if (written < 0) {
        GlobalOmekLog.Log(OmekLogTrace, written,
                          OMEK_FFAVSTREAM_SOURCE "avstreamcodec::MediaMuxer::WriteHeader - avformat_write_header");
        LogFailure(__LINE__, "WriteHeader", "avformat_write_header failed");
        return false;
    }
    mStarted = true;
    return true;
}

AVStream* MediaMuxer::StreamAt(int index, const char* operation)
{
    if (!mpContext || !mStarted) {
        LogFailure(__LINE__, operation, "the header is not written");
        return nullptr;
    }
    if (index < 0 || index >= static_cast<int>(mStreams.size())) {
        LogFailure(__LINE__, operation, "stream index out of range");
        return nullptr;
    }
    return mStreams[static_cast<size_t>(index)].stream;
}

bool MediaMuxer::Write(AVStream* stream, AVPacket* packet, const char* operation)
{
    packet->stream_index = stream->index;
    int written;
    {
        std::lock_guard<std::mutex> lock(mWriteLock);
        written = av_interleaved_write_frame(mpContext, packet);
    }
    if (written != 0) {
        GlobalOmekLog.Log(OmekLogTrace, written, OMEK_FFAVSTREAM_SOURCE "avstreamcodec::MediaMuxer - av_interleaved_write_frame");
        LogFailure(__LINE__, operation, "av_interleaved_write_frame failed");
        return false;
    }
    return true;
}

bool MediaMuxer::WriteAUPacket(int streamIndex, std::int64_t dts, std::int64_t pts, int duration, int flags, int size,
                               const std::uint8_t* data)
{
    AVStream* stream = StreamAt(streamIndex, "WriteAUPacket");
    if (!stream)
        return false;
    if (size <= 0 || !data) {
        LogFailure(__LINE__, "WriteAUPacket", "size <= 0 || !data");
        return false;
    }
    const Stream& s = mStreams[static_cast<size_t>(streamIndex)];
    const AVRational codecBase{s.tbNum, s.tbDen};
    AVPacket* packet = av_packet_alloc();
    if (!packet) {
        LogFailure(__LINE__, "WriteAUPacket", "av_packet_alloc failed");
        return false;
    }
    packet->data = const_cast<std::uint8_t*>(data);
    packet->size = size;
    packet->flags = flags;
    packet->pts = pts == AV_NOPTS_VALUE ? pts : av_rescale_q(pts, codecBase, stream->time_base);
    packet->dts = dts == AV_NOPTS_VALUE ? dts : av_rescale_q(dts, codecBase, stream->time_base);
    if (duration > 0)
        packet->duration = av_rescale_q(duration, codecBase, stream->time_base);
    const bool ok = Write(stream, packet, "WriteAUPacket");
    av_packet_free(&packet);
    return ok;
}

bool MediaMuxer::WriteMpegPacket(int streamIndex, std::int64_t dts27, std::int64_t pts27, bool keyFrame, int size,
                                 const std::uint8_t* data)
{
    AVStream* stream = StreamAt(streamIndex, "WriteMpegPacket");
    if (!stream)
        return false;
    if (size <= 0 || !data) {
        LogFailure(__LINE__, "WriteMpegPacket", "size <= 0 || !data");
        return false;
    }
    const Stream& s = mStreams[static_cast<size_t>(streamIndex)];
    const AVRational codecBase{s.tbNum, s.tbDen};
    auto units = [&](std::int64_t value) {
        const double seconds = static_cast<double>(value) / 27000000.0;
        return static_cast<std::int64_t>(std::llround(seconds * s.tbDen / s.tbNum));
    };
    const std::int64_t ptsUnits = units(pts27);
    const std::int64_t dtsUnits = units(dts27);
    std::int64_t offset;
    {
        std::lock_guard<std::mutex> lock(mWriteLock);
        if (mFirstPacket) {
            mTimeOffset = ptsUnits;
            int temporalReference = 0;
            if (FirstTemporalReference(size, data, &temporalReference))
                mTimeOffset -= temporalReference;
            mFirstPacket = false;
        }
        offset = mTimeOffset;
    }
    AVPacket* packet = av_packet_alloc();
    if (!packet) {
        LogFailure(__LINE__, "WriteMpegPacket", "av_packet_alloc failed");
        return false;
    }
    packet->data = const_cast<std::uint8_t*>(data);
    packet->size = size;
    if (keyFrame)
        packet->flags |= AV_PKT_FLAG_KEY;
    packet->pts = av_rescale_q(ptsUnits - offset, codecBase, stream->time_base);
    packet->dts = av_rescale_q(dtsUnits - offset, codecBase, stream->time_base);
    packet->duration = av_rescale_q(1, codecBase, stream->time_base);
    const bool ok = Write(stream, packet, "WriteMpegPacket");
    av_packet_free(&packet);
    return ok;
}

double MediaMuxer::GetStreamTime(int streamIndex)
{
    if (!mpContext || streamIndex < 0 || streamIndex >= static_cast<int>(mStreams.size())) {
        LogFailure(__LINE__, "GetStreamTime", "no such stream");
        return 0.0;
    }
    const AVStream* stream = mStreams[static_cast<size_t>(streamIndex)].stream;
    std::lock_guard<std::mutex> lock(mWriteLock);
    if (!mStarted)
        return 0.0;
    const std::int64_t end = av_stream_get_end_pts(stream);
    if (end == AV_NOPTS_VALUE)
        return 0.0;
    return static_cast<double>(end) * stream->time_base.num / stream->time_base.den;
}

bool MediaMuxer::GetCodecTimeBase(int streamIndex, int* num, int* den) const
{
    if (streamIndex < 0 || streamIndex >= static_cast<int>(mStreams.size()))
        return false;
    if (num)
        *num = mStreams[static_cast<size_t>(streamIndex)].tbNum;
    if (den)
        *den = mStreams[static_cast<size_t>(streamIndex)].tbDen;
    return true;
}

bool MediaMuxer::Close()
{
    bool ok = true;
    if (mpContext) {
        if (mStarted) {
            const int written = av_write_trailer(mpContext);
            if (written < 0) {
                LogFailure(__LINE__, "Close", "av_write_trailer failed");
                ok = false;
            }
        }
        if (mFileOpen) {
            mpContext->pb = nullptr;
            if (mFile.Close() < 0) {
                LogFailure(__LINE__, "Close", ("writing the file failed: " + mFile.Failure()).c_str());
                ok = false;
            }
        }
        avformat_free_context(mpContext);  // frees every stream with its metadata
        mpContext = nullptr;
    }
    mFileOpen = false;
    mStarted = false;
    mStreams.clear();
    return ok;
}

}  // namespace avstreamcodec
