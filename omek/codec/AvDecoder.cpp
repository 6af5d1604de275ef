/*
 * Wraps FFmpeg's send and receive decoding calls and tracks whether the codec is draining.
 * OpenCodec must succeed first, because the other two calls work on the context and frame it
 * allocates. SendPacket then feeds the codec and ReceiveFrame fills mpFrame; an empty packet sets
 * mDraining, and new data or the end of the drain clears it.
 */
#include "omek/codec/AvDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace avstreamcodec {

AVDecoder::AVDecoder(int threads) : mThreads(threads > 0 ? threads : 1)
{
    initFfmpegOnce();
    mpPacket = av_packet_alloc();
}

AVDecoder::~AVDecoder()
{
    av_frame_free(&mpFrame);
    av_packet_free(&mpPacket);
    std::lock_guard<std::recursive_mutex> guard(ffmpegCodecLock());
    avcodec_free_context(&mpContext);
}

bool AVDecoder::OpenCodec(int codecId, const OpenErrors& errors,
                          const std::function<void(const AVCodec* codec)>& configure)
{
    if (!mpFrame)
        mpFrame = av_frame_alloc();
    if (!mpFrame || !mpPacket) {
        mLastError = ERR_NO_MEMORY;
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(ffmpegCodecLock());
    const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(codecId));
    if (!codec) {
        mLastError = errors.notFound;
        return false;
    }
    // Drops the context of an earlier open, so a decoder can be opened again; the frame and packet
    // are kept.
    avcodec_free_context(&mpContext);
    mpContext = avcodec_alloc_context3(codec);
    if (!mpContext) {
        mLastError = errors.noContext;
        return false;
    }
    configure(codec);
    if (avcodec_open2(mpContext, codec, nullptr) < 0) {
        mLastError = errors.openFailed;  // the context stays; the destructor frees it
        return false;
    }
    mDraining = false;
    mQuit = false;
    mLastError = ERR_SUCCESS;
    return true;
}

int AVDecoder::SendPacket(const std::uint8_t* data, int size, std::int64_t pts)
{
    if (!data || size <= 0) {
        // Repeated empty calls count as success: FFmpeg would answer a second null packet with
        // AVERROR_EOF.
        if (mDraining)
            return 0;
        mDraining = true;
        return avcodec_send_packet(mpContext, nullptr);
    }
    if (mDraining) {
        // New data after a drain that was not read to its end.
        avcodec_flush_buffers(mpContext);
        mDraining = false;
    }
    if (!mpPacket)
        return AVERROR(ENOMEM);
    av_packet_unref(mpPacket);
    // Not reference-counted: FFmpeg copies the bytes into a padded buffer.
    mpPacket->data = const_cast<std::uint8_t*>(data);
    mpPacket->size = size;
    mpPacket->pts = pts;
    mpPacket->dts = AV_NOPTS_VALUE;
    const int result = avcodec_send_packet(mpContext, mpPacket);
    // The bytes belong to the caller, so the packet must not keep pointing at them after the call.
    mpPacket->data = nullptr;
    mpPacket->size = 0;
    return result;
}

int AVDecoder::ReceiveFrame()
{
    const int result = avcodec_receive_frame(mpContext, mpFrame);
    if (result == 0)
        return 0;
    // EAGAIN is no failure: the codec needs another packet before it can give a frame.
    if (result == AVERROR(EAGAIN))
        return 1;
    if (result == AVERROR_EOF) {
        // Drained: re-arm the codec so that it takes new data.
        avcodec_flush_buffers(mpContext);
        mDraining = false;
        return 2;
    }
    return result;
}

}  // namespace avstreamcodec
