#include "omek/codec/MediaMuxer.h"

#include "omek/codec/AvStreamCodec.h"
#include "omek/codec/Mpeg2VideoScanner.h"
#include "omek/codec/OmekCodecLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>

#define OMEK_MUXER_SOURCE "vrel/omek/mediamuxer: "

namespace avstreamcodec {

MediaMuxer::MediaMuxer()
{
    initFfmpegOnce();
}

MediaMuxer::~MediaMuxer()
{
    Close();
}

bool MediaMuxer::Init(const char* fileName, int type, int muxRate)
{
    Close();
    static const char* const names[] = {"mp4", "mpegts", "mpegts", "mpeg", "gxf", "flv"};
    const char* name = type >= 0 && type <= 5 ? names[type] : "mp4";
    mContainerType = type;
    if (avformat_alloc_output_context2(&mpContext, nullptr, name, fileName) < 0 || !mpContext) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MUXER_SOURCE "MediaMuxer::Init - avformat_alloc_output_context2() failed");
        return false;
    }
    if (type == M2TS && mpContext->priv_data)
        av_set_options_string(mpContext->priv_data, "mpegts_m2ts_mode=1", "=", ":");
    if ((type == MPEGTS || type == M2TS) && muxRate > 1 && mpContext->priv_data) {
        char text[64];
        std::snprintf(text, sizeof text, "muxrate=%d", muxRate);
        av_set_options_string(mpContext->priv_data, text, "=", ":");
    }
    if (!(mpContext->oformat->flags & AVFMT_NOFILE) && avio_open(&mpContext->pb, fileName, AVIO_FLAG_WRITE) < 0) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_MUXER_SOURCE "MediaMuxer::Init - avio_open() failed [%s]",
                           fileName ? fileName : "");
        avformat_free_context(mpContext);
        mpContext = nullptr;
        return false;
    }
    mNextStreamId = 481;
    mFirstPacket = true;
    mTimeOffset = 0;
    return true;
}

int MediaMuxer::AddMpeg2VideoStream(int width, int height, double rate, int bitRate, int aspectX, int aspectY)
{
    if (!mpContext || mStarted)
        return -1;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    if (!codec)
        return -1;
    AVStream* stream = avformat_new_stream(mpContext, nullptr);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!stream || !c) {
        avcodec_free_context(&c);
        return -1;
    }
    AVRational timeBase{1, 25};
    if (rate > 0) {
        if (std::floor(rate) == rate)
            timeBase = AVRational{1, static_cast<int>(rate)};
        else
            timeBase = AVRational{1001, static_cast<int>(std::floor(rate + 0.5)) * 1000};
    }
    AVRational aspect{0, 0};
    if (aspectX >= 1 && aspectY >= 1) {
        aspect = AVRational{aspectX, aspectY};
        if (aspectX > 255 || aspectY > 255)
            aspect = aspectX >= aspectY ? AVRational{255, aspectY * 255 / aspectX}
                                        : AVRational{aspectX * 255 / aspectY, 255};
    }
    if (mContainerType == MPEGTS || mContainerType == M2TS)
        stream->id = mNextStreamId++;
    c->codec_id = AV_CODEC_ID_MPEG2VIDEO;
    c->codec_type = AVMEDIA_TYPE_VIDEO;
    c->bit_rate = static_cast<std::int64_t>(bitRate) * 1000;
    c->width = width;
    c->height = height;
    c->time_base = timeBase;
    c->pix_fmt = AV_PIX_FMT_UYVY422;
    c->sample_aspect_ratio = aspect;
    if (mpContext->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    stream->sample_aspect_ratio = aspect;
    stream->time_base = timeBase;
    stream->avg_frame_rate = av_inv_q(timeBase);
    avcodec_parameters_from_context(stream->codecpar, c);
    mStreams.push_back(stream);
    mCodecContexts.push_back(c);
    return static_cast<int>(mStreams.size()) - 1;
}

int MediaMuxer::AddAudioStream(const AudioEncodeParams& p)
{
    if (!mpContext || mStarted || p.codec < 0 || p.codec > 4)
        return -1;
    const AVCodecID id = p.codec == 3 ? AV_CODEC_ID_AC3 : (p.codec == 4 ? AV_CODEC_ID_MP2 : AV_CODEC_ID_AAC);
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec)
        return -1;
    AVStream* stream = avformat_new_stream(mpContext, nullptr);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!stream || !c) {
        avcodec_free_context(&c);
        return -1;
    }
    av_dict_set(&stream->metadata, "language", "eng", 0);
    if (mContainerType == MPEGTS || mContainerType == M2TS)
        stream->id = mNextStreamId++;
    c->codec_id = id;
    c->codec_type = AVMEDIA_TYPE_AUDIO;
    c->bit_rate = static_cast<std::int64_t>(p.bitRate) * 1000;
    av_channel_layout_default(&c->ch_layout, p.channels);
    c->sample_rate = p.sampleRate;
    if (codec->sample_fmts)
        c->sample_fmt = codec->sample_fmts[0];
    c->time_base = AVRational{1, p.sampleRate > 0 ? p.sampleRate : 48000};
    if (mpContext->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    stream->time_base = c->time_base;
    avcodec_parameters_from_context(stream->codecpar, c);
    mStreams.push_back(stream);
    mCodecContexts.push_back(c);
    return static_cast<int>(mStreams.size()) - 1;
}

bool MediaMuxer::WriteHeader()
{
    if (!mpContext)
        return false;
    const int result = avformat_write_header(mpContext, nullptr);
    mStarted = true;
    if (result < 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MUXER_SOURCE "MediaMuxer::WriteHeader - avformat_write_header() failed");
        return false;
    }
    return true;
}

bool MediaMuxer::WriteAUPacket(int index, std::int64_t dts, std::int64_t pts, int duration, int flags, int size,
                               const std::uint8_t* data)
{
    if (!mpContext || !mStarted || index < 0 || index >= static_cast<int>(mStreams.size()) || !data || size <= 0)
        return false;
    AVPacket* packet = av_packet_alloc();
    if (!packet || av_new_packet(packet, size) < 0) {
        av_packet_free(&packet);
        return false;
    }
    std::memcpy(packet->data, data, static_cast<std::size_t>(size));
    packet->flags = flags;
    const AVRational codecBase = mCodecContexts[index]->time_base;
    const AVRational streamBase = mStreams[index]->time_base;
    packet->pts = pts != AV_NOPTS_VALUE ? av_rescale_q(pts, codecBase, streamBase) : pts;
    packet->dts = dts != AV_NOPTS_VALUE ? av_rescale_q(dts, codecBase, streamBase) : dts;
    if (duration > 0)
        packet->duration = av_rescale_q(duration, codecBase, streamBase);
    packet->stream_index = index;
    int result;
    {
        std::lock_guard<std::mutex> guard(mWriteLock);
        result = av_interleaved_write_frame(mpContext, packet);
    }
    av_packet_free(&packet);
    return result == 0;
}

bool MediaMuxer::WriteMpegPacket(int index, std::int64_t dts27, std::int64_t pts27, bool key, int size,
                                 const std::uint8_t* data)
{
    if (!mpContext || !mStarted || index < 0 || index >= static_cast<int>(mStreams.size()) || !data || size <= 0)
        return false;
    const AVRational base = mCodecContexts[index]->time_base;
    auto units = [base](std::int64_t value) {
        const double v = static_cast<double>(value) / 27000000.0 * base.den / base.num;
        return static_cast<std::int64_t>(std::llround(v));
    };
    std::int64_t pts = units(pts27), dts = units(dts27);
    AVPacket* packet = av_packet_alloc();
    if (!packet || av_new_packet(packet, size) < 0) {
        av_packet_free(&packet);
        return false;
    }
    std::memcpy(packet->data, data, static_cast<std::size_t>(size));
    if (key)
        packet->flags |= AV_PKT_FLAG_KEY;
    int result;
    {
        std::lock_guard<std::mutex> guard(mWriteLock);
        if (mFirstPacket) {
            mTimeOffset = pts;
            int type = 0, reference = 0;
            bool sequence = false, gop = false;
            GopTimeCode timeCode{};
            if (Mpeg2ParseFrameInfo(size, data, &type, &reference, &sequence, &gop, &timeCode))
                mTimeOffset -= reference;
            mFirstPacket = false;
        }
        const AVRational streamBase = mStreams[index]->time_base;
        packet->pts = av_rescale_q(pts - mTimeOffset, base, streamBase);
        packet->dts = av_rescale_q(dts - mTimeOffset, base, streamBase);
        packet->duration = av_rescale_q(1, base, streamBase);
        packet->stream_index = index;
        result = av_interleaved_write_frame(mpContext, packet);
    }
    av_packet_free(&packet);
    return result == 0;
}

double MediaMuxer::GetStreamTime(int index)
{
    if (!mpContext || index < 0 || index >= static_cast<int>(mStreams.size()))
        return 0.0;
    const AVStream* s = mStreams[index];
    const std::int64_t position = av_stream_get_end_pts(s);
    return position == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(position) * s->time_base.num / s->time_base.den;
}

void MediaMuxer::Close()
{
    if (mpContext) {
        if (mStarted)
            av_write_trailer(mpContext);
        if (!(mpContext->oformat->flags & AVFMT_NOFILE) && mpContext->pb)
            avio_closep(&mpContext->pb);
        avformat_free_context(mpContext);
        mpContext = nullptr;
    }
    for (AVCodecContext*& c : mCodecContexts)
        avcodec_free_context(&c);
    mCodecContexts.clear();
    mStreams.clear();
    mStarted = false;
}

}  // namespace avstreamcodec
