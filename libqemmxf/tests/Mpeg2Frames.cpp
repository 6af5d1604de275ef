#include "Mpeg2Frames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace mxftest {

std::vector<std::vector<std::uint8_t>> EncodeMpeg2Frames(int count)
{
    std::vector<std::vector<std::uint8_t>> frames;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    if (!codec)
        return frames;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    context->width = 352;
    context->height = 288;
    context->time_base = AVRational{1, 25};
    context->framerate = AVRational{25, 1};
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->gop_size = 12;
    context->max_b_frames = 0;
    context->bit_rate = 2000000;
    if (avcodec_open2(context, codec, nullptr) == 0) {
        frame->format = context->pix_fmt;
        frame->width = context->width;
        frame->height = context->height;
        av_frame_get_buffer(frame, 0);
        auto drain = [&] {
            while (avcodec_receive_packet(context, packet) == 0) {
                frames.emplace_back(packet->data, packet->data + packet->size);
                av_packet_unref(packet);
            }
        };
        for (int i = 0; i < count; ++i) {
            av_frame_make_writable(frame);
            for (int y = 0; y < frame->height; ++y)
                for (int x = 0; x < frame->width; ++x)
                    frame->data[0][y * frame->linesize[0] + x] = static_cast<std::uint8_t>(x + y + 3 * i);
            for (int p = 1; p < 3; ++p)
                for (int y = 0; y < frame->height / 2; ++y)
                    for (int x = 0; x < frame->width / 2; ++x)
                        frame->data[p][y * frame->linesize[p] + x] = static_cast<std::uint8_t>(128 + p * i);
            frame->pts = i;
            if (avcodec_send_frame(context, frame) == 0)
                drain();
        }
        avcodec_send_frame(context, nullptr);
        drain();
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return frames;
}

} // namespace mxftest
