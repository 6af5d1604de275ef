// The in-process peer of our recording paths: pictures in a packed 4:2:2
// layout converted by libswscale into the encoder's format, encoded by a
// libavcodec encoder with the options given (as ffmpeg's command line would
// give them, "key=value:key=value"), and muxed by libavformat into a file.
// Link PkgConfig::FFMPEG.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <functional>
#include <string>

namespace qembench {

struct RecorderSettings {
    std::string path;                     // the file written
    std::string muxer;                    // libavformat's name ("mxf", "mpeg", ...)
    std::string codec;                    // libavcodec's encoder name
    std::string options;                  // encoder options, "key=value:key=value"
    std::string muxerOptions;             // the muxer's, the same way
    int width = 1920, height = 1080;
    AVRational rate{25, 1};
    AVPixelFormat input = AV_PIX_FMT_UYVY422;  // the layout of the pictures handed in
    AVPixelFormat format = AV_PIX_FMT_YUV422P; // the encoder's
    bool topFieldFirst = false;           // interlaced, top field first
    int threads = 1;
};

class FfmpegRecorder {
public:
    FfmpegRecorder() = default;
    FfmpegRecorder(const FfmpegRecorder&) = delete;
    FfmpegRecorder& operator=(const FfmpegRecorder&) = delete;
    ~FfmpegRecorder() { Release(); }

    bool Open(const RecorderSettings& s)
    {
        mSettings = s;
        const AVCodec* codec = avcodec_find_encoder_by_name(s.codec.c_str());
        if (!codec || avformat_alloc_output_context2(&mFormat, nullptr, s.muxer.c_str(), s.path.c_str()) < 0)
            return false;
        mContext = avcodec_alloc_context3(codec);
        mStream = avformat_new_stream(mFormat, nullptr);
        mFrame = av_frame_alloc();
        mPacket = av_packet_alloc();
        if (!mContext || !mStream || !mFrame || !mPacket)
            return false;
        mContext->width = s.width;
        mContext->height = s.height;
        mContext->pix_fmt = s.format;
        mContext->time_base = av_inv_q(s.rate);
        mContext->framerate = s.rate;
        mContext->thread_count = s.threads;
        mContext->thread_type = FF_THREAD_SLICE;
        if (s.topFieldFirst)
            mContext->field_order = AV_FIELD_TT;
        if (mFormat->oformat->flags & AVFMT_GLOBALHEADER)
            mContext->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        if (!s.options.empty() && av_dict_parse_string(&options, s.options.c_str(), "=", ":", 0) < 0)
            return false;
        const int opened = avcodec_open2(mContext, codec, &options);
        av_dict_free(&options);
        if (opened < 0 || avcodec_parameters_from_context(mStream->codecpar, mContext) < 0)
            return false;
        mStream->time_base = mContext->time_base;
        mStream->avg_frame_rate = s.rate;
        AVDictionary* muxerOptions = nullptr;
        if (!s.muxerOptions.empty() && av_dict_parse_string(&muxerOptions, s.muxerOptions.c_str(), "=", ":", 0) < 0)
            return false;
        const bool started = avio_open(&mFormat->pb, s.path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
                             avformat_write_header(mFormat, &muxerOptions) >= 0;
        av_dict_free(&muxerOptions);
        if (!started)
            return false;
        mFrame->format = s.format;
        mFrame->width = s.width;
        mFrame->height = s.height;
        if (av_frame_get_buffer(mFrame, 0) < 0)
            return false;
        mScale = sws_getContext(s.width, s.height, s.input, s.width, s.height, s.format, SWS_POINT, nullptr,
                                nullptr, nullptr);
        return mScale != nullptr;
    }

    // Encodes one picture; decorate may attach side data to the frame.
    bool Put(const void* picture, int pitch, const std::function<void(AVFrame*)>& decorate = {})
    {
        if (av_frame_make_writable(mFrame) < 0)
            return false;
        const std::uint8_t* in[4] = {static_cast<const std::uint8_t*>(picture), nullptr, nullptr, nullptr};
        const int inPitch[4] = {pitch, 0, 0, 0};
        sws_scale(mScale, in, inPitch, 0, mSettings.height, mFrame->data, mFrame->linesize);
        mFrame->pts = mFrames++;
        mFrame->interlaced_frame = mSettings.topFieldFirst;
        mFrame->top_field_first = mSettings.topFieldFirst;
        av_frame_remove_side_data(mFrame, AV_FRAME_DATA_A53_CC);
        if (decorate)
            decorate(mFrame);
        return avcodec_send_frame(mContext, mFrame) >= 0 && Drain();
    }

    // Flushes the encoder and writes the trailer.
    bool Close()
    {
        const bool ok = mContext && avcodec_send_frame(mContext, nullptr) >= 0 && Drain() &&
                        av_write_trailer(mFormat) >= 0;
        Release();
        return ok;
    }

private:
    bool Drain()
    {
        for (;;) {
            const int got = avcodec_receive_packet(mContext, mPacket);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return false;
            av_packet_rescale_ts(mPacket, mContext->time_base, mStream->time_base);
            mPacket->stream_index = mStream->index;
            if (av_interleaved_write_frame(mFormat, mPacket) < 0)
                return false;
        }
    }

    void Release()
    {
        if (mFormat && mFormat->pb)
            avio_closep(&mFormat->pb);
        avformat_free_context(mFormat);
        mFormat = nullptr;
        avcodec_free_context(&mContext);
        av_frame_free(&mFrame);
        av_packet_free(&mPacket);
        sws_freeContext(mScale);
        mScale = nullptr;
    }

    RecorderSettings mSettings;
    AVFormatContext* mFormat = nullptr;
    AVCodecContext* mContext = nullptr;
    AVStream* mStream = nullptr;
    AVFrame* mFrame = nullptr;
    AVPacket* mPacket = nullptr;
    SwsContext* mScale = nullptr;
    std::int64_t mFrames = 0;
};

}  // namespace qembench
