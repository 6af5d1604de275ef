// The in-process peer of our recording paths: pictures in a packed 4:2:2
// layout converted by libswscale into the encoder's format (V210 pictures
// unpacked by libavcodec's v210 decoder, as ffmpeg reads "-f v210"),
// encoded by a libavcodec encoder with the options given (as ffmpeg's
// command line would give them, "key=value:key=value", or set by a
// configure step), and muxed by libavformat into a file, optionally with a
// PCM sound stream of interleaved 32-bit samples (as "-f s32le" input);
// the file is synced as it closes, as ours are.
// Link PkgConfig::FFMPEG.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "bench/common/PageCache.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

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
    bool v210 = false;                         // the pictures are V210 (input is then not used)
    AVPixelFormat format = AV_PIX_FMT_YUV422P; // the encoder's
    int padTop = 0;                       // black lines above the picture (as ffmpeg's pad filter)
    bool topFieldFirst = false;           // interlaced, top field first
    int threads = 1;
    int threadType = FF_THREAD_SLICE;
    // Sets what the option text cannot say, before the encoder opens.
    std::function<void(AVCodecContext*, AVDictionary**)> configure;
    int audioChannels = 0;                // 0: no sound stream
    std::string audioCodec = "pcm_s24le";  // takes interleaved 32-bit samples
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
        mContext->pix_fmt = s.format;
        mContext->time_base = av_inv_q(s.rate);
        mContext->framerate = s.rate;
        mContext->height = s.height + s.padTop;
        mContext->thread_count = s.threads;
        mContext->thread_type = s.threadType;
        if (s.topFieldFirst)
            mContext->field_order = AV_FIELD_TT;
        if (mFormat->oformat->flags & AVFMT_GLOBALHEADER)
            mContext->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        if (!s.options.empty() && av_dict_parse_string(&options, s.options.c_str(), "=", ":", 0) < 0)
            return false;
        if (s.configure)
            s.configure(mContext, &options);
        const int opened = avcodec_open2(mContext, codec, &options);
        av_dict_free(&options);
        if (opened < 0 || avcodec_parameters_from_context(mStream->codecpar, mContext) < 0)
            return false;
        mStream->time_base = mContext->time_base;
        mStream->avg_frame_rate = s.rate;
        if (s.audioChannels > 0 && !OpenAudio(s))
            return false;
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
        mFrame->height = s.height + s.padTop;
        if (av_frame_get_buffer(mFrame, 0) < 0)
            return false;
        if (s.v210)
            return OpenV210(s);
        mScale = sws_getContext(s.width, s.height, s.input, s.width, s.height, s.format, SWS_POINT, nullptr,
                                nullptr, nullptr);
        return mScale != nullptr;
    }

    // Encodes one picture; decorate may attach side data to the frame.
    bool Put(const void* picture, int pitch, const std::function<void(AVFrame*)>& decorate = {})
    {
        if (av_frame_make_writable(mFrame) < 0)
            return false;
        AVFrame* frame = mFrame;
        if (mSettings.v210) {
            // Without padding the decoded frame goes to the encoder as it is.
            if (!DecodeV210(picture, pitch))
                return false;
            if (!mSettings.padTop)
                frame = mDecoded;
        } else {
            const std::uint8_t* in[4] = {static_cast<const std::uint8_t*>(picture), nullptr, nullptr, nullptr};
            const int inPitch[4] = {pitch, 0, 0, 0};
            std::uint8_t* out[4] = {};
            for (int p = 0; p < 4 && mFrame->data[p]; ++p)
                out[p] = mFrame->data[p] + static_cast<std::ptrdiff_t>(mFrame->linesize[p]) * mSettings.padTop;
            if (mSettings.padTop)
                Blacken();
            sws_scale(mScale, in, inPitch, 0, mSettings.height, out, mFrame->linesize);
        }
        frame->pts = mFrames++;
        frame->interlaced_frame = mSettings.topFieldFirst;
        frame->top_field_first = mSettings.topFieldFirst;
        av_frame_remove_side_data(frame, AV_FRAME_DATA_A53_CC);
        if (decorate)
            decorate(frame);
        const bool ok = avcodec_send_frame(mContext, frame) >= 0 && Drain();
        if (frame == mDecoded)
            av_frame_unref(mDecoded);
        return ok;
    }

    // Encodes count samples of every sound channel, interleaved 32-bit.
    bool PutSound(const std::int32_t* samples, int count)
    {
        if (!mAudio)
            return false;
        mAudioFrame->format = AV_SAMPLE_FMT_S32;
        mAudioFrame->sample_rate = 48000;
        av_channel_layout_default(&mAudioFrame->ch_layout, mSettings.audioChannels);
        mAudioFrame->nb_samples = count;
        if (av_frame_get_buffer(mAudioFrame, 0) < 0)
            return false;
        std::memcpy(mAudioFrame->data[0], samples,
                    static_cast<std::size_t>(count) * static_cast<std::size_t>(mSettings.audioChannels) * 4);
        mAudioFrame->pts = mSamples;
        mSamples += count;
        const bool ok = avcodec_send_frame(mAudio, mAudioFrame) >= 0 && Drain(mAudio, mAudioStream);
        av_frame_unref(mAudioFrame);
        return ok;
    }

    // Flushes the encoders, writes the trailer and syncs the file: our
    // recordings end durable (the block writer and the clip's file sync as
    // they close), so the peer's ends on the disk too, not in the cache.
    bool Close()
    {
        bool ok = mContext && avcodec_send_frame(mContext, nullptr) >= 0 && Drain();
        if (mAudio)
            ok = ok && avcodec_send_frame(mAudio, nullptr) >= 0 && Drain(mAudio, mAudioStream);
        ok = ok && av_write_trailer(mFormat) >= 0;
        Release();
        return ok && SyncFile(mSettings.path);
    }

private:
    bool Drain() { return Drain(mContext, mStream); }

    bool Drain(AVCodecContext* context, AVStream* stream)
    {
        for (;;) {
            const int got = avcodec_receive_packet(context, mPacket);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return false;
            av_packet_rescale_ts(mPacket, context->time_base, stream->time_base);
            mPacket->stream_index = stream->index;
            if (av_interleaved_write_frame(mFormat, mPacket) < 0)
                return false;
        }
    }

    bool OpenAudio(const RecorderSettings& s)
    {
        const AVCodec* codec = avcodec_find_encoder_by_name(s.audioCodec.c_str());
        mAudio = codec ? avcodec_alloc_context3(codec) : nullptr;
        mAudioStream = mAudio ? avformat_new_stream(mFormat, nullptr) : nullptr;
        mAudioFrame = av_frame_alloc();
        if (!mAudioStream || !mAudioFrame)
            return false;
        mAudio->sample_fmt = AV_SAMPLE_FMT_S32;
        mAudio->sample_rate = 48000;
        av_channel_layout_default(&mAudio->ch_layout, s.audioChannels);
        mAudio->time_base = AVRational{1, 48000};
        if (avcodec_open2(mAudio, codec, nullptr) < 0 ||
            avcodec_parameters_from_context(mAudioStream->codecpar, mAudio) < 0)
            return false;
        mAudioStream->time_base = mAudio->time_base;
        return true;
    }

    bool OpenV210(const RecorderSettings& s)
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_V210);
        mV210 = codec ? avcodec_alloc_context3(codec) : nullptr;
        mDecoded = av_frame_alloc();
        if (!mV210 || !mDecoded)
            return false;
        mV210->width = s.width;
        mV210->height = s.height;
        return avcodec_open2(mV210, codec, nullptr) >= 0;
    }

    // The V210 picture decoded (and, below the padding, copied into the
    // encoder's frame).
    bool DecodeV210(const void* picture, int pitch)
    {
        // A padded copy, as a demultiplexer hands ffmpeg the raw frame.
        AVPacket* packet = av_packet_alloc();
        if (!packet || av_new_packet(packet, pitch * mSettings.height) < 0) {
            av_packet_free(&packet);
            return false;
        }
        std::memcpy(packet->data, picture, static_cast<std::size_t>(packet->size));
        const bool ok = avcodec_send_packet(mV210, packet) >= 0 && avcodec_receive_frame(mV210, mDecoded) >= 0 &&
                        mDecoded->format == mSettings.format;
        av_packet_free(&packet);
        if (!ok)
            return false;
        if (!mSettings.padTop)
            return true;
        Blacken();
        for (int p = 0; p < 3; ++p) {
            const int bytes = std::min(mDecoded->linesize[p], mFrame->linesize[p]);
            for (int y = 0; y < mSettings.height; ++y)
                std::memcpy(mFrame->data[p] + static_cast<std::ptrdiff_t>(mFrame->linesize[p]) * (y + mSettings.padTop),
                            mDecoded->data[p] + static_cast<std::ptrdiff_t>(mDecoded->linesize[p]) * y,
                            static_cast<std::size_t>(bytes));
        }
        av_frame_unref(mDecoded);
        return true;
    }

    // The padding lines black (video range) in an 8-bit planar frame.
    void Blacken()
    {
        for (int p = 0; p < 3; ++p)
            std::memset(mFrame->data[p], p == 0 ? 16 : 128,
                        static_cast<std::size_t>(mFrame->linesize[p]) * static_cast<std::size_t>(mSettings.padTop));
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
        avcodec_free_context(&mAudio);
        av_frame_free(&mAudioFrame);
        avcodec_free_context(&mV210);
        av_frame_free(&mDecoded);
    }

    RecorderSettings mSettings;
    AVFormatContext* mFormat = nullptr;
    AVCodecContext* mContext = nullptr;
    AVStream* mStream = nullptr;
    AVFrame* mFrame = nullptr;
    AVPacket* mPacket = nullptr;
    SwsContext* mScale = nullptr;
    std::int64_t mFrames = 0;
    AVCodecContext* mAudio = nullptr;
    AVStream* mAudioStream = nullptr;
    AVFrame* mAudioFrame = nullptr;
    std::int64_t mSamples = 0;
    AVCodecContext* mV210 = nullptr;
    AVFrame* mDecoded = nullptr;
};

// Records `frames` pictures, cycling through the given ones (pitch bytes a
// row), in every iteration of the benchmark, the file finished each time;
// perFrame(recorder, n) adds what goes with picture n (its sound). A
// failure skips the case with its reason.
inline void RecordEveryIteration(benchmark::State& state, const RecorderSettings& settings,
                                 const std::vector<std::vector<char>>& pictures, int frames, int pitch,
                                 const std::function<bool(FfmpegRecorder&, int)>& perFrame = {})
{
    for (auto _ : state) {
        FfmpegRecorder recorder;
        if (!recorder.Open(settings)) {
            state.SkipWithError("the peer encoder could not start");
            return;
        }
        for (int n = 0; n < frames; ++n)
            if (!recorder.Put(pictures[static_cast<std::size_t>(n) % pictures.size()].data(), pitch) ||
                (perFrame && !perFrame(recorder, n))) {
                state.SkipWithError("the peer encoder failed");
                return;
            }
        if (!recorder.Close()) {
            state.SkipWithError("the peer encoder could not finish");
            return;
        }
    }
}

}  // namespace qembench
