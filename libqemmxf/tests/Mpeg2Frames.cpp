/*
 * Encodes synthetic moving pictures with libavcodec and returns each packet as its own byte
 * vector. Both functions follow the same path: find the encoder, configure and open it, fill one
 * reused frame per picture, send it and drain the finished packets, then flush. Nothing is shared
 * between calls except libav's log level, which EncodeFrames sets for the whole process.
 */
#include "Mpeg2Frames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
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
    // Without B frames the packets leave the encoder in the order the pictures went in, so index i
    // of the result is picture i.
    context->max_b_frames = 0;
    context->bit_rate = 2000000;
    // When opening fails the encoding is skipped, but the three objects are still freed below and
    // the result is empty.
    if (avcodec_open2(context, codec, nullptr) == 0) {
        frame->format = context->pix_fmt;
        frame->width = context->width;
        frame->height = context->height;
        av_frame_get_buffer(frame, 0);
        auto drain = [&] {
            while (avcodec_receive_packet(context, packet) == 0) {
                // The bytes are copied because the packet's buffer is given up by the unref that
                // follows.
                frames.emplace_back(packet->data, packet->data + packet->size);
                av_packet_unref(packet);
            }
        };
        for (int i = 0; i < count; ++i) {
            // The encoder may still hold a reference to the buffer of the picture before; this
            // gives the frame a buffer of its own before it is overwritten.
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
        // A null frame starts the flush, so the second drain gets packets the encoder was still
        // holding back.
        avcodec_send_frame(context, nullptr);
        drain();
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return frames;
}

// Width and height are set once the encoder is found, even if opening it then fails; without an
// encoder they keep the caller's values.
std::vector<std::vector<std::uint8_t>> EncodeFrames(TestCodec kind, int count, int& width, int& height)
{
    std::vector<std::vector<std::uint8_t>> frames;
    av_log_set_level(AV_LOG_ERROR);
    // D10 shares the MPEG-2 encoder and differs by its settings. H.264 is looked up by name
    // because the preset and tune options set below belong to libx264.
    const AVCodec* codec = kind == TestCodec::Dv     ? avcodec_find_encoder(AV_CODEC_ID_DVVIDEO)
                           : kind == TestCodec::D10  ? avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO)
                                                     : avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return frames;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    width = kind == TestCodec::H264 ? 352 : 720;
    height = kind == TestCodec::Dv ? 576 : kind == TestCodec::D10 ? 608 : 288;
    context->width = width;
    context->height = height;
    context->time_base = AVRational{1, 25};
    context->framerate = AVRational{25, 1};
    context->pix_fmt = kind == TestCodec::D10 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV420P;
    context->sample_aspect_ratio = AVRational{16, 15};
    if (kind == TestCodec::D10) {
        // IMX: intra-only 4:2:2 (the writer's owner pads the frames to one
        // size).
        context->gop_size = 0;
        // At 25 frames per second this averages 30000000 / 25 / 8 = 150000 bytes a frame; single
        // frames may differ from it.
        context->bit_rate = 30000000;
        context->max_b_frames = 0;
    } else if (kind == TestCodec::H264) {
        context->gop_size = 12;
        context->max_b_frames = 0;
        context->bit_rate = 1000000;
        // These private options must be set before avcodec_open2, which reads them. The
        // zerolatency tune turns off the lookahead that would hold frames back.
        av_opt_set(context->priv_data, "preset", "ultrafast", 0);
        av_opt_set(context->priv_data, "tune", "zerolatency", 0);
    }
    if (avcodec_open2(context, codec, nullptr) == 0) {
        frame->format = context->pix_fmt;
        frame->width = width;
        frame->height = height;
        av_frame_get_buffer(frame, 0);
        auto drain = [&] {
            while (avcodec_receive_packet(context, packet) == 0) {
                frames.emplace_back(packet->data, packet->data + packet->size);
                av_packet_unref(packet);
            }
        };
        // 4:2:2 keeps the full chroma height and 4:2:0 halves it, while both halve the width: D10
        // planes are 360 x 608, DV planes 360 x 288. Using half the height for D10 would leave the
        // lower part of its chroma unfilled.
        const int chromaHeight = kind == TestCodec::D10 ? height : height / 2;
        for (int i = 0; i < count; ++i) {
            av_frame_make_writable(frame);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    frame->data[0][y * frame->linesize[0] + x] = static_cast<std::uint8_t>(x + y + 3 * i);
            for (int p = 1; p < 3; ++p)
                for (int y = 0; y < chromaHeight; ++y)
                    for (int x = 0; x < width / 2; ++x)
                        frame->data[p][y * frame->linesize[p] + x] = static_cast<std::uint8_t>(128 + p * i);
            frame->pts = i;
            if (avcodec_send_frame(context, frame) == 0)
                drain();
        }
        // As above, the null frame ends the input; the context takes no further pictures after it.
        avcodec_send_frame(context, nullptr);
        drain();
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return frames;
}

} // namespace mxftest
