// The in-process peer of our reading paths: a file opened by libavformat,
// its video stream decoded by libavcodec with the threads given, and every
// picture turned by libswscale into the layout our side delivers (packed
// 4:2:2, UYVY, as our clips deliver it); its sound decoded and turned into
// interleaved 32-bit samples by libswresample. Link PkgConfig::FFMPEG.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <string>
#include <vector>

namespace qembench {

struct DecodeSettings {
    AVMediaType media = AVMEDIA_TYPE_VIDEO;  // the stream decoded: the file's best of the kind
    int threads = 0;          // 0: libavcodec chooses
    int threadType = FF_THREAD_FRAME | FF_THREAD_SLICE;
    bool lowDelay = false;
    const char* demuxer = nullptr;  // nullptr: libavformat probes ("image2" for a numbered sequence)
};

// Decodes the file's video (or sound) stream and hands every picture (or
// frame of samples) to take: those decoded, or -1 when the file could not
// be opened or decoded.
template <class Take>
int DecodeFrames(const std::string& path, const DecodeSettings& settings, Take take)
{
    AVFormatContext* format = nullptr;
    const AVInputFormat* demuxer = settings.demuxer ? av_find_input_format(settings.demuxer) : nullptr;
    if (avformat_open_input(&format, path.c_str(), demuxer, nullptr) < 0)
        return -1;
    const AVCodec* codec = nullptr;
    AVCodecContext* context = nullptr;
    const int stream = avformat_find_stream_info(format, nullptr) < 0
                           ? -1
                           : av_find_best_stream(format, settings.media, -1, -1, &codec, 0);
    if (stream >= 0)
        context = avcodec_alloc_context3(codec);
    bool ok = context && avcodec_parameters_to_context(context, format->streams[stream]->codecpar) >= 0;
    if (ok) {
        if (settings.lowDelay)
            context->flags |= AV_CODEC_FLAG_LOW_DELAY;
        context->thread_type = settings.threadType;
        context->thread_count = settings.threads;
        ok = avcodec_open2(context, codec, nullptr) >= 0;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int decoded = 0;
    auto receive = [&] {
        while (avcodec_receive_frame(context, frame) >= 0) {
            take(frame);
            ++decoded;
        }
    };
    ok = ok && packet && frame;
    while (ok && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream)
            ok = avcodec_send_packet(context, packet) >= 0;
        av_packet_unref(packet);
        receive();
    }
    if (ok) {
        avcodec_send_packet(context, nullptr);
        receive();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return ok ? decoded : -1;
}

// Decodes the file and turns every picture into width x height of the
// layout given by libswscale (width or height 0: the picture's own); the
// pictures made, or -1.
inline int DecodeAndConvert(const std::string& path, const DecodeSettings& settings, AVPixelFormat layout,
                            int width = 0, int height = 0, int flags = SWS_POINT)
{
    SwsContext* scale = nullptr;
    std::vector<std::uint8_t> out;
    int made = 0;
    const int decoded = DecodeFrames(path, settings, [&](const AVFrame* frame) {
        const int w = width ? width : frame->width, h = height ? height : frame->height;
        scale = sws_getCachedContext(scale, frame->width, frame->height, AVPixelFormat(frame->format), w, h, layout,
                                     flags, nullptr, nullptr, nullptr);
        std::uint8_t* planes[4] = {};
        int pitches[4] = {};
        const int bytes = av_image_fill_arrays(planes, pitches, nullptr, layout, w, h, 1);
        if (!scale || bytes < 0)
            return;
        out.resize(static_cast<std::size_t>(bytes));
        av_image_fill_arrays(planes, pitches, out.data(), layout, w, h, 1);
        if (sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, pitches) == h)
            ++made;
    });
    sws_freeContext(scale);
    return decoded < 0 ? -1 : made;
}

// The pictures decoded and turned into packed 4:2:2 (UYVY), as our clips
// deliver them, or -1 when the file could not be opened or decoded.
inline int DecodeToUyvy(const std::string& path, const DecodeSettings& settings)
{
    return DecodeAndConvert(path, settings, AV_PIX_FMT_UYVY422);
}

// Decodes the file's best sound stream with libavcodec's own decoder and
// turns its samples into interleaved 32-bit ones by libswresample, as our
// clips deliver them: the sample frames made, or -1 when the file could not
// be opened or decoded.
inline std::int64_t DecodeSoundToS32(const std::string& path)
{
    DecodeSettings settings;
    settings.media = AVMEDIA_TYPE_AUDIO;
    SwrContext* convert = nullptr;
    std::vector<std::int32_t> out;
    std::int64_t made = 0;
    bool ok = true;
    const int decoded = DecodeFrames(path, settings, [&](AVFrame* frame) {
        if (!convert && (swr_alloc_set_opts2(&convert, &frame->ch_layout, AV_SAMPLE_FMT_S32, frame->sample_rate,
                                             &frame->ch_layout, AVSampleFormat(frame->format), frame->sample_rate, 0,
                                             nullptr) < 0 ||
                         swr_init(convert) < 0))
            ok = false;
        if (!ok)
            return;
        out.resize(static_cast<std::size_t>(frame->nb_samples) * frame->ch_layout.nb_channels);
        std::uint8_t* planes[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
        const int got = swr_convert(convert, planes, frame->nb_samples,
                                    const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
        ok = got >= 0;
        made += got > 0 ? got : 0;
    });
    swr_free(&convert);
    return decoded < 0 || !ok ? -1 : made;
}

// Reads every packet of the file through libavformat, as a demultiplexer
// copies stored frames: the bytes of stream 0's packets, or -1 when the file
// does not open.
inline std::int64_t ReadStreamZeroPackets(const std::string& path)
{
    AVFormatContext* ctx = nullptr;
    if (path.empty() || avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0)
        return -1;
    if (avformat_find_stream_info(ctx, nullptr) < 0) {
        avformat_close_input(&ctx);
        return -1;
    }
    std::int64_t bytes = 0;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(ctx, packet) >= 0) {
        if (packet->stream_index == 0)
            bytes += packet->size;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&ctx);
    return bytes;
}

}  // namespace qembench
