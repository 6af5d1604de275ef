/*
 * Encodes raw pictures and interleaved PCM into one media file through FFmpeg.
 * MediaEncoderIf::Open creates the output context, the parameters are set next, and
 * InitMediaEncoder then opens the encoders, the file and the header. Pictures pass through a
 * four-slot queue and sound through a byte ring; Balance takes from one or the other by comparing
 * the end times of the packets already written, mAudioEnd and mVideoEnd. FinishEncoding empties
 * both stores, drains the encoders and writes the trailer, and Close releases everything. The put
 * calls take no lock and share plain members, so calls on one encoder must not overlap.
 */
#include "omek/codec/MediaEncoder.h"

#include "omek/codec/AvStreamCodec.h"
#include "omek/codec/FormatConverters.h"
#include "omek/codec/OmekCodecLog.h"
#include "omek/codec/X264Settings.h"
#include "platform/ffio/LayerAvio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace mediacodecs {

// Several kinds share a format: 1 and 5 are both 8-bit 4:2:0, and 2 and 12 both 10-bit 4:2:2. An
// unknown kind gives AV_PIX_FMT_NONE, which InitMediaEncoder refuses only when there is a video
// stream. The result decides both the raster size PutVideoFrame expects and whether OpenVideo
// needs a scaler.
int InputPixelFormat(int pixelKind)
{
    switch (pixelKind) {
    case 0:
        return AV_PIX_FMT_UYVY422;
    case 1:
    case 5:
        return AV_PIX_FMT_YUV420P;
    case 2:
    case 12:
        return AV_PIX_FMT_YUV422P10LE;
    case 3:
    case 13:
        return AV_PIX_FMT_YUV444P10LE;
    case 4:
        return AV_PIX_FMT_RGB24;
    case 6:
        return AV_PIX_FMT_YUV422P;
    case 7:
        return AV_PIX_FMT_YUV444P;
    case 8:
        return AV_PIX_FMT_YUV420P9LE;
    case 9:
        return AV_PIX_FMT_YUV422P9LE;
    case 10:
        return AV_PIX_FMT_YUV444P9LE;
    case 11:
        return AV_PIX_FMT_YUV420P10LE;
    case 14:
        return AV_PIX_FMT_YUV420P16LE;
    case 15:
        return AV_PIX_FMT_YUV422P16LE;
    case 16:
        return AV_PIX_FMT_YUV444P16LE;
    default:
        return AV_PIX_FMT_NONE;
    }
}

namespace {

// Size of the fixed mAudioStreams array; InitMediaEncoder limits the stream count to it, and
// channels beyond the last stream are not encoded.
const int kMaxAudioStreams = 32;
// Pictures that may wait while the sound lags behind; PutVideoFrame refuses one more.
const int kQueueFrames = 4;

// Hands the code back, so a caller can log and return in one statement, or wrap the call in Stop()
// to end the encoding as well.
int Fail(int line, int code, const char* operation, const char* condition)
{
    GlobalOmekLog.Logf(OmekLogError, line, OMEK_FFMEDIA_ENCODER_SOURCE "mediacodecs::MediaEncoder::%s - %s (code %d)",
                       operation, condition, code);
    return code;
}

// Logs FFmpeg's own error number in the place where Fail logs a source line. It is called just
// before Fail, whose message carries only the encoder's code.
void Trace(int value, const char* what)
{
    GlobalOmekLog.Logf(OmekLogTrace, value, OMEK_FFMEDIA_ENCODER_SOURCE "mediacodecs::MediaEncoder - %s", what);
}

// The formats accepted here are those ExtractSamples has a case for. OpenAudio tests the chosen
// format once, so an encoder that wants, say, double samples is refused at the start rather than
// at the first access unit.
bool IsEncodingFormat(int format)
{
    switch (format) {
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_S16P:
    case AV_SAMPLE_FMT_S32P:
    case AV_SAMPLE_FMT_FLTP:
        return true;
    default:
        return false;
    }
}

// Gives FFmpeg's short muxer name. A type without a case of its own becomes mp4, and OpenVideo
// relies on the same fallback when it decides on the global header.
const char* ContainerName(int type)
{
    switch (type) {
    case MediaEncoderIf::CONTAINER_MPEGTS:
        return "mpegts";
    case MediaEncoderIf::CONTAINER_MPEG:
        return "mpeg";
    case MediaEncoderIf::CONTAINER_GXF:
        return "gxf";
    case MediaEncoderIf::CONTAINER_FLV:
        return "flv";
    case MediaEncoderIf::CONTAINER_AVI:
        return "avi";
    default:
        return "mp4";
    }
}

// Profiles above 1 come in pairs that share a name: 4 and 5 are both high10. The pairs match the
// default pixel formats in OpenVideo, which lets only 0 to 9 through, so the default case stands
// for 8 and 9.
const char* ProfileName(int profile)
{
    switch (profile) {
    case 0:
        return "baseline";
    case 1:
        return "main";
    case 2:
    case 3:
        return "high";
    case 4:
    case 5:
        return "high10";
    case 6:
    case 7:
        return "high422";
    default:
        return "high444";
    }
}

// Extracts `channels` channels from offset of every sample frame into the
// chosen format; false when no converter exists.
bool ExtractSamples(bool input32, int frames, int offset, int stride, const std::uint8_t* in, int channels,
                    int format, std::uint8_t* out)
{
    using namespace avstreamcodec;
    // The stride is the channel count of the whole input and the offset is the stream's first
    // channel. With 6 input channels in streams of 2, the third stream has offset 4 and takes
    // samples 4 and 5 of frame 0, then 10 and 11 of frame 1.
    if (input32) {
        const auto* s = reinterpret_cast<const std::int32_t*>(in);
        switch (format) {
        case AV_SAMPLE_FMT_S16:
            ExtractS32ToS16(frames, offset, stride, s, channels, reinterpret_cast<std::int16_t*>(out));
            return true;
        case AV_SAMPLE_FMT_S32:
            ExtractS32ToS32(frames, offset, stride, s, channels, reinterpret_cast<std::int32_t*>(out));
            return true;
        case AV_SAMPLE_FMT_FLT:
            ExtractS32ToFlt(frames, offset, stride, s, channels, reinterpret_cast<float*>(out));
            return true;
        case AV_SAMPLE_FMT_S16P:
            ExtractS32ToS16p(frames, offset, stride, s, channels, reinterpret_cast<std::int16_t*>(out));
            return true;
        case AV_SAMPLE_FMT_S32P:
            ExtractS32ToS32p(frames, offset, stride, s, channels, reinterpret_cast<std::int32_t*>(out));
            return true;
        case AV_SAMPLE_FMT_FLTP:
            ExtractS32ToFltp(frames, offset, stride, s, channels, reinterpret_cast<float*>(out));
            return true;
        default:
            return false;
        }
    }
    const auto* s = reinterpret_cast<const std::int16_t*>(in);
    switch (format) {
    case AV_SAMPLE_FMT_S16: {
        auto* o = reinterpret_cast<std::int16_t*>(out);
        // Same type on both sides, so this is a plain copy that closes the gaps left by the other
        // streams' channels. The index is worked in long because the product of frame and stride
        // is the large term.
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                *o++ = s[static_cast<long>(f) * stride + offset + c];
        return true;
    }
    case AV_SAMPLE_FMT_S32:
        ExtractS16ToS32(frames, offset, stride, s, channels, reinterpret_cast<std::int32_t*>(out));
        return true;
    case AV_SAMPLE_FMT_FLT:
        ExtractS16ToFlt(frames, offset, stride, s, channels, reinterpret_cast<float*>(out));
        return true;
    case AV_SAMPLE_FMT_S16P:
        ExtractS16ToS16p(frames, offset, stride, s, channels, reinterpret_cast<std::int16_t*>(out));
        return true;
    case AV_SAMPLE_FMT_S32P:
        ExtractS16ToS32p(frames, offset, stride, s, channels, reinterpret_cast<std::int32_t*>(out));
        return true;
    case AV_SAMPLE_FMT_FLTP:
        ExtractS16ToFltp(frames, offset, stride, s, channels, reinterpret_cast<float*>(out));
        return true;
    default:
        return false;
    }
}

}  // namespace

class MediaEncoder : public MediaEncoderIf {
public:
    MediaEncoder() { initFfmpegOnce(); }
    // Close finishes an encoding that is still running, so deleting the encoder also writes the
    // delayed packets and the trailer.
    ~MediaEncoder() override { Close(); }

    bool Create(const char* fileName, int containerType);

    // Both setters only store the parameters. They must come before InitMediaEncoder:
    // PutVideoFrame and AudioStep go on reading width, height and channel count from these
    // members, while the queue pictures, scaler and ring keep the sizes they were built with.
    void SetVideoParameters(const MediaVideoParams& params) override { mVideo = params; }
    void SetAudioParameters(const MediaAudioParams& params) override { mAudio = params; }
    int InitMediaEncoder() override;
    int PutVideoFrame(int size, const std::uint8_t* picture) override;
    int PutAudioFrame(int sampleFrames, const std::int32_t* samples) override;
    int PutAudioFrame16(int sampleFrames, const std::int16_t* samples) override;
    int FinishEncoding(int* framesWritten) override;
    void Close() override;
    void SetLogLevel(int verbosity) override;

private:
    // One encoder and its stream for a group of neighbouring input channels. The stream belongs to
    // mpOutput and is freed with it; the context is freed by Close.
    struct AudioStream {
        AVStream* stream = nullptr;
        AVCodecContext* context = nullptr;
        int channels = 0;
        // Frames sent minus packets received while encoding. Once draining it is just a mark: 1
        // while packets may still come, 0 at the end.
        int pending = 0;
        bool draining = false;
        // Time stamp of the next frame in samples, since the audio time base is 1/sample rate.
        std::int64_t nextPts = 0;
    };

    int OpenVideo();
    int OpenAudio();
    int OpenAudioStream(AudioStream& s, const AVCodec* codec, bool first);
    // One queued frame (or, with none, one drain step) through the video
    // encoder; *none when draining found nothing left.
    int VideoStep(bool drain, bool* none = nullptr);
    int WriteVideoPacket();
    // One access unit of all channels from data.
    int AudioStep(const std::uint8_t* data, int frames);
    int AudioRingStep();
    int AudioDrainStep(bool* anyPending);
    int Balance();
    int AppendAudio(const std::uint8_t* data, int bytes);
    int PutAudio(int sampleFrames, const std::uint8_t* data, int bytesPerSample, const char* operation);
    bool HasVideo() const { return mpVideoStream != nullptr; }
    bool HasAudio() const { return mAudioStreamCount > 0; }
    // Muxing time of the first audio stream against the video stream.
    int CompareAudioToVideo() const;
    // Ends the encoding after a failed put call. With mRunning false, later put calls are refused
    // and Close does not try to finish the file.
    int Stop(int code)
    {
        mRunning = false;
        return code;
    }

    MediaVideoParams mVideo;
    MediaAudioParams mAudio;
    // The input formats are what the caller delivers, the chosen one is what the audio encoder is
    // fed. All three hold FFmpeg enum values, with -1 for not set.
    int mInputSampleFormat = -1;
    int mChosenSampleFormat = -1;
    int mInputPixelFormat = -1;
    // Duration of one video frame in seconds as a fraction, 1/25 or 1001/30000; its inverse is the
    // frame rate. Picture time stamps count in this unit.
    int mTbNum = 1, mTbDen = 25;
    bool mRunning = false;
    // mSubmitted is the time stamp of the next picture and mWritten counts video packets handed to
    // the muxer. They differ by the pictures still in the queue or inside the encoder.
    std::int64_t mSubmitted = 0;
    std::int64_t mWritten = 0;
    int mContainerType = 0;
    qemffio::LayerAvio mOutputFile;  // the file, through the media I/O layer
    AVFormatContext* mpOutput = nullptr;
    bool mFileOpen = false;
    std::string mFileName;

    AVStream* mpVideoStream = nullptr;
    AVCodecContext* mpVideoContext = nullptr;
    const AVCodec* mpVideoCodec = nullptr;
    bool mVideoDraining = false;
    std::int64_t mVideoEnd = 0;  // end of the last video packet, video codec time base
    SwsContext* mpScaler = nullptr;
    AVFrame* mpSourcePicture = nullptr;
    AVFrame* mpQueue[kQueueFrames] = {};
    // The count is kept beside the two positions because read and write are equal both when the
    // queue is empty and when it is full.
    int mQueueRead = 0, mQueueWrite = 0, mQueueCount = 0;
    AVPacket* mpPacket = nullptr;

    AudioStream mAudioStreams[kMaxAudioStreams];
    int mAudioStreamCount = 0;
    const AVCodec* mpAudioCodec = nullptr;
    AVFrame* mpAudioFrame = nullptr;
    std::int64_t mAudioEnd = 0;  // end of the first audio stream's last packet, 1/rate
    std::uint8_t* mpRing = nullptr;
    int mRingBytes = 0;
    // Byte positions and fill level of the ring. The read position moves in whole access units and
    // the ring is a whole number of them long, so a unit to be encoded lies in one piece.
    int mRingRead = 0, mRingWrite = 0, mRingHeld = 0;
    int mInputBytesPerSample = 0;
    // Bytes of one access unit in the input format over all input channels, not per stream: 1024
    // frames of 16-bit stereo give 2 x 1024 x 2 = 4096.
    int mAuBytes = 0;
    int mFrameSize = 0;
    // Scratch space for one stream's samples in the chosen format, filled again for the next
    // stream.
    std::uint8_t* mpConversion = nullptr;
};

MediaEncoderIf* MediaEncoderIf::Open(const char* fileName, int containerType)
{
    // A failed allocation gives null instead of an exception, so the caller sees one kind of
    // failure. The caller owns the encoder returned.
    MediaEncoder* encoder = new (std::nothrow) MediaEncoder();
    if (!encoder) {
        Fail(__LINE__, ENC_NO_MEMORY, "Open", "MediaEncoder not created");
        return nullptr;
    }
    if (!encoder->Create(fileName, containerType)) {
        encoder->Close();
        delete encoder;
        return nullptr;
    }
    return encoder;
}

bool MediaEncoder::Create(const char* fileName, int containerType)
{
    if (!fileName) {
        Fail(__LINE__, ENC_FILE, "Open", "!fileName");
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(ffmpegCodecLock());
    if (avformat_alloc_output_context2(&mpOutput, nullptr, ContainerName(containerType), fileName) < 0 || !mpOutput) {
        mpOutput = nullptr;
        Fail(__LINE__, ENC_FILE, "Open", "avformat_alloc_output_context2 failed");
        return false;
    }
    // Value 1 makes the muxer shift the time stamps so that none is negative. Audio encoders with
    // a start delay may give their first packet a time before zero.
    av_opt_set_int(mpOutput, "avoid_negative_ts", 1, 0);
    mFileName = fileName;
    mContainerType = containerType;
    mpPacket = av_packet_alloc();
    if (!mpPacket) {
        Fail(__LINE__, ENC_NO_MEMORY, "Open", "av_packet_alloc failed");
        return false;
    }
    return true;
}

// The level is global to FFmpeg in this process, so it also changes what other users of the
// library log.
void MediaEncoder::SetLogLevel(int verbosity)
{
    av_log_set_level(verbosity < 1 ? AV_LOG_QUIET : verbosity == 1 ? AV_LOG_INFO : AV_LOG_VERBOSE);
}

// The order matters: streams are created first because the encoders write their parameters into
// them, the encoders come next because the header needs those parameters, and the file is opened
// only then, so bad parameters do not touch it. A failure leaves whatever was built so far for
// Close to release; a second call on streams already created is refused.
int MediaEncoder::InitMediaEncoder()
{
    const bool video = mVideo.codecKind >= 0 && mVideo.codecKind <= 3;
    const bool audio = mAudio.codecKind >= 0 && mAudio.codecKind <= 3;
    if (!video && !audio)
        return Fail(__LINE__, ENC_NOTHING, "InitMediaEncoder", "neither video nor audio");
    if (!mpOutput)
        return Fail(__LINE__, ENC_FILE, "InitMediaEncoder", "no output context");
    if (mRunning || mpVideoStream || mAudioStreamCount > 0)
        return Fail(__LINE__, ENC_FILE, "InitMediaEncoder", "already initialised");

    // A whole rate gives 1/rate. A fractional one is taken as N x 1000 / 1001 with N the nearest
    // whole number: 29.97 gives floor(30.47) = 30 and so 1001/30000. A rate of zero, below zero or
    // not a number falls back to 25.
    const double rate = mVideo.frameRate;
    if (!(rate > 0.0)) {
        mTbNum = 1;
        mTbDen = 25;
    } else if (std::floor(rate) == rate && rate < 1e6) {
        mTbNum = 1;
        mTbDen = static_cast<int>(rate);
    } else {
        mTbNum = 1001;
        mTbDen = static_cast<int>(std::floor(rate + 0.5)) * 1000;
    }
    // The exact rate replaces the one given, so OpenVideo works with 30000/1001 where 29.97 was
    // set, in step with the time base.
    mVideo.frameRate = static_cast<double>(mTbDen) / mTbNum;

    // This is tested for video-only encodings too, so the sample type must be 0 or 1 even without
    // sound.
    if (mAudio.sampleType == 0)
        mInputSampleFormat = AV_SAMPLE_FMT_S16;
    else if (mAudio.sampleType == 1)
        mInputSampleFormat = AV_SAMPLE_FMT_S32;
    else
        return Fail(__LINE__, ENC_SAMPLE_FORMAT, "InitMediaEncoder", "bad sample type");
    mInputPixelFormat = InputPixelFormat(mVideo.inputPixelKind);
    if (video && mInputPixelFormat == AV_PIX_FMT_NONE)
        return Fail(__LINE__, ENC_PROFILE, "InitMediaEncoder", "bad input pixel kind");

    // Both tables are indexed by codecKind, which the range tests at the top keep within 0 to 3. A
    // new kind needs an entry here and a wider range there.
    static const AVCodecID kVideoIds[] = {AV_CODEC_ID_H264, AV_CODEC_ID_MPEG4, AV_CODEC_ID_MPEG2VIDEO,
                                          AV_CODEC_ID_V210};
    static const AVCodecID kAudioIds[] = {AV_CODEC_ID_AAC, AV_CODEC_ID_AC3, AV_CODEC_ID_MP2, AV_CODEC_ID_PCM_S24LE};
    const AVCodecID videoId = video ? kVideoIds[mVideo.codecKind] : AV_CODEC_ID_NONE;
    const AVCodecID audioId = audio ? kAudioIds[mAudio.codecKind] : AV_CODEC_ID_NONE;
    mpOutput->video_codec_id = videoId;
    mpOutput->audio_codec_id = audioId;

    std::lock_guard<std::recursive_mutex> guard(ffmpegCodecLock());
    if (video) {
        mpVideoStream = avformat_new_stream(mpOutput, nullptr);
        if (!mpVideoStream)
            return Fail(__LINE__, ENC_VIDEO_STREAM, "InitMediaEncoder", "avformat_new_stream failed");
        mpVideoStream->id = static_cast<int>(mpOutput->nb_streams) - 1;
    }
    if (audio) {
        if (mAudio.sampleRate <= 0 || mAudio.channels <= 0 || mAudio.channelsPerStream <= 0 ||
            mAudio.bitRatePerStream <= 0)
            return Fail(__LINE__, ENC_AUDIO_PARAMETERS, "InitMediaEncoder", "bad audio parameters");
        // Seven channels at two per stream give 3 full streams and a rest of 1, so 4 streams with
        // 2, 2, 2 and 1 channels. With 70 channels the count stops at 32 streams, no rest stream
        // is added, and the last 6 channels are left out.
        int streams = std::min(mAudio.channels / mAudio.channelsPerStream, kMaxAudioStreams);
        const int rest = mAudio.channels % mAudio.channelsPerStream;
        const int full = streams;
        if (rest != 0 && streams < kMaxAudioStreams)
            ++streams;
        for (int i = 0; i < streams; ++i) {
            AudioStream& s = mAudioStreams[i];
            s.stream = avformat_new_stream(mpOutput, nullptr);
            if (!s.stream)
                return Fail(__LINE__, ENC_AUDIO_STREAM, "InitMediaEncoder", "avformat_new_stream failed");
            s.stream->id = static_cast<int>(mpOutput->nb_streams) - 1;
            s.channels = i < full ? mAudio.channelsPerStream : rest;
            s.pending = 0;
            // Raised inside the loop so that, if a later stream fails, Close knows how many
            // entries are in use.
            mAudioStreamCount = i + 1;
        }
    }
    if (video) {
        if (const int code = OpenVideo())
            return code;
    }
    if (audio) {
        if (const int code = OpenAudio())
            return code;
    }
    if (!(mpOutput->oformat->flags & AVFMT_NOFILE)) {
        const int opened = mOutputFile.Open(mFileName, true);
        if (opened < 0) {
            Trace(opened, "avio_open");
            return Fail(__LINE__, ENC_FILE, "InitMediaEncoder", "avio_open failed");
        }
        // From here on the muxer's output goes through mOutputFile. mFileOpen tells FinishEncoding
        // and Close that this connection must be undone before the file is closed.
        mOutputFile.Serve(mpOutput);
        mFileOpen = true;
    }
    // A private option of the mpegts muxer, so it has to be set before the header is written.
    if (mContainerType == CONTAINER_MPEGTS && mVideo.videoPreset == 10 && video)
        av_opt_set(mpOutput->priv_data, "mpegts_m2ts_mode", "1", 0);
    // The muxer may replace the streams' time bases here. That is why packets are rescaled to the
    // stream's time base when written, although both were equal when the encoders were opened.
    const int header = avformat_write_header(mpOutput, nullptr);
    if (header < 0) {
        Trace(header, "avformat_write_header");
        return Fail(__LINE__, ENC_FILE, "InitMediaEncoder", "avformat_write_header failed");
    }
    mRunning = true;
    return ENC_OK;
}

// Chooses the encoder and its pixel format, fills in the context, opens it and builds the picture
// queue. A failure returns at once and leaves the partial state to Close.
int MediaEncoder::OpenVideo()
{
    const MediaVideoParams& p = mVideo;
    AVPixelFormat defaultFormat = AV_PIX_FMT_YUV420P;
    const bool h264 = p.codecKind == 0;
    if (h264) {
        if (p.profile > 9 || p.profile < 0)
            return Fail(__LINE__, ENC_PROFILE, "InitMediaEncoder", "bad H.264 profile");
        // FFmpeg 5.1 has one libx264 encoder for every bit depth.
        if (p.profile == 4 || p.profile == 5)
            defaultFormat = AV_PIX_FMT_YUV420P10LE;
        else if (p.profile == 6 || p.profile == 7)
            defaultFormat = AV_PIX_FMT_YUV422P10LE;
        else if (p.profile == 8 || p.profile == 9)
            defaultFormat = AV_PIX_FMT_YUV444P10LE;
        mpVideoCodec = avcodec_find_encoder_by_name("libx264");
    } else {
        mpVideoCodec = avcodec_find_encoder(mpOutput->video_codec_id);
    }
    if (!mpVideoCodec)
        return Fail(__LINE__, ENC_NO_VIDEO_ENCODER, "InitMediaEncoder", "no video encoder");
    // The input format is kept if the encoder lists it, whatever the profile's default is, and the
    // picture is then copied without conversion. Otherwise H.264 takes the profile's default:
    // RGB24 with profile 8 is converted to 10-bit 4:4:4. An encoder without a list gets 8-bit
    // 4:2:0.
    AVPixelFormat format = AV_PIX_FMT_NONE;
    if (const AVPixelFormat* formats = mpVideoCodec->pix_fmts) {
        for (const AVPixelFormat* f = formats; *f != AV_PIX_FMT_NONE; ++f)
            if (*f == mInputPixelFormat)
                format = *f;
        if (format == AV_PIX_FMT_NONE)
            format = h264 ? defaultFormat : formats[0];
    }
    if (format == AV_PIX_FMT_NONE)
        format = AV_PIX_FMT_YUV420P;

    mpVideoContext = avcodec_alloc_context3(mpVideoCodec);
    if (!mpVideoContext)
        return Fail(__LINE__, ENC_NO_MEMORY, "InitMediaEncoder", "avcodec_alloc_context3 failed");
    AVCodecContext* c = mpVideoContext;
    if (p.aspectX >= 1 && p.aspectY >= 1) {
        int x = p.aspectX, y = p.aspectY;
        // Both terms are brought down to 255 at most, with the ratio kept as near as whole numbers
        // allow: 1920:1080 becomes 255:143, since 1080 x 255 / 1920 is 143.4.
        if (x > 255 || y > 255) {
            const int larger = std::max(x, y);
            x = x == larger ? 255 : x * 255 / larger;
            y = y == larger ? 255 : y * 255 / larger;
        }
        c->sample_aspect_ratio = AVRational{x, y};
        mpVideoStream->sample_aspect_ratio = c->sample_aspect_ratio;
    }
    c->codec_id = mpVideoCodec->id;
    c->codec_type = AVMEDIA_TYPE_VIDEO;
    c->pix_fmt = format;
    // The parameter is in thousands of bits per second: 8000 gives 8,000,000. With another rate
    // control the average is left at 0 and, for H.264, the request below sets the mode.
    c->bit_rate = p.rateControl == 0 ? static_cast<std::int64_t>(p.bitRate) * 1000 : 0;
    c->width = p.width;
    c->height = p.height;
    c->time_base = AVRational{mTbNum, mTbDen};
    c->framerate = AVRational{mTbDen, mTbNum};
    if (p.codecKind == 2) {
        c->gop_size = 12;
        if (p.gopSize > 0) {
            c->gop_size = p.gopSize;
            c->keyint_min = p.gopSize;
        }
        c->max_b_frames = 2;
    }

    AVDictionary* dictionary = nullptr;
    if (h264) {
        avstreamcodec::X264Request request;
        request.speedPreset = p.speedPreset;
        if (p.rateControl == 0) {
            request.rateMode = 0;
        } else if (p.rateControl >= 1 && p.rateControl <= 10) {
            request.rateMode = 1;
            request.crf = std::to_string(17 + p.rateControl);
        } else if (p.rateControl == 11) {
            request.rateMode = 2;
        } else if (p.rateControl == 12) {
            request.rateMode = 3;
        } else {
            request.rateMode = 1;
            request.crf = "20";
        }
        request.profile = ProfileName(p.profile);
        request.levelIndex = p.levelIndex;
        request.videoPreset = p.videoPreset == 10 ? 10 : -1;
        request.height = p.height;
        request.frameRate = p.frameRate;
        request.interlaced = p.interlaced;
        request.fullRangeOption = false;
        request.interlacedOption = false;
        request.bitRate = p.bitRate;
        request.maxBitRate = p.maxBitRate;
        avstreamcodec::X264Settings base;
        base.qcompress = 0.6f;
        base.iQuantFactor = 0.71f;
        base.qmin = 10;
        base.qmax = 51;
        base.maxQdiff = 4;
        avstreamcodec::ApplyX264Settings(avstreamcodec::BuildX264Settings(request, base), c, &dictionary);
        // One second of pictures, 30 at 30000/1001, unless the caller gives a length. It is set
        // after ApplyX264Settings so that it replaces any value that call put into the context; a
        // given length also becomes the minimum key frame distance.
        c->gop_size = static_cast<int>(std::floor(p.frameRate + 0.5));
        if (p.gopSize > 0) {
            c->gop_size = p.gopSize;
            c->keyint_min = p.gopSize;
        }
        // For mp4 the parameter sets belong in the stream header rather than in the packets. The
        // range tests cover types that ContainerName turns into mp4.
        if (mContainerType == CONTAINER_MP4 || mContainerType < 0 || mContainerType > CONTAINER_AVI)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (p.codecKind == 3)
        c->bits_per_raw_sample = 10;
    if (mpOutput->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (p.interlaced)
        c->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
    // Options the encoder does not know stay behind in the dictionary, and it is freed before the
    // result is looked at, so the failing path does not leak it.
    const int opened = avcodec_open2(c, mpVideoCodec, &dictionary);
    av_dict_free(&dictionary);
    if (opened < 0) {
        Trace(opened, "avcodec_open2 (video)");
        return Fail(__LINE__, ENC_VIDEO_OPEN, "InitMediaEncoder", "video encoder not opened");
    }
    if (avcodec_parameters_from_context(mpVideoStream->codecpar, c) < 0)
        return Fail(__LINE__, ENC_NO_MEMORY, "InitMediaEncoder", "stream parameters not set");
    mpVideoStream->time_base = c->time_base;
    mpVideoStream->avg_frame_rate = c->framerate;

    mSubmitted = mWritten = 0;
    mQueueRead = mQueueWrite = mQueueCount = 0;
    mVideoEnd = 0;
    // The pictures are allocated once and used in turn. The scan flags are set here because they
    // are the same for the whole encoding; PutVideoFrame changes only the pixels and the time
    // stamp.
    for (AVFrame*& frame : mpQueue) {
        frame = av_frame_alloc();
        if (!frame)
            return Fail(__LINE__, ENC_NO_MEMORY, "InitMediaEncoder", "queue frame not allocated");
        frame->format = format;
        frame->width = p.width;
        frame->height = p.height;
        if (av_frame_get_buffer(frame, 0) < 0)
            return Fail(__LINE__, ENC_NO_MEMORY, "InitMediaEncoder", "queue picture not allocated");
        frame->quality = 1;
        frame->interlaced_frame = p.interlaced ? 1 : 0;
        frame->top_field_first = p.topFieldFirst ? 1 : 0;
    }
    // The scaler only converts the pixel format; width and height stay as they are. A null
    // mpScaler tells PutVideoFrame to copy instead.
    if (mInputPixelFormat != format) {
        mpScaler = sws_getContext(p.width, p.height, static_cast<AVPixelFormat>(mInputPixelFormat), p.width, p.height,
                                  format, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!mpScaler)
            return Fail(__LINE__, ENC_SCALER, "InitMediaEncoder", "sws_getContext failed");
        mpSourcePicture = av_frame_alloc();
        if (!mpSourcePicture)
            return Fail(__LINE__, ENC_NO_MEMORY, "InitMediaEncoder", "source picture not allocated");
    }
    return ENC_OK;
}

// Opens one stream's encoder. Only the first call sets mFrameSize, which then serves for the other
// streams too: they use the same codec and sample rate, and AudioStep feeds them from the same
// access unit.
int MediaEncoder::OpenAudioStream(AudioStream& s, const AVCodec* codec, bool first)
{
    s.context = avcodec_alloc_context3(codec);
    if (!s.context)
        return Fail(__LINE__, ENC_NO_MEMORY, "InitMediaEncoder", "avcodec_alloc_context3 failed");
    AVCodecContext* c = s.context;
    c->codec_id = codec->id;
    c->codec_type = AVMEDIA_TYPE_AUDIO;
    c->bit_rate = static_cast<std::int64_t>(mAudio.bitRatePerStream) * 1000;
    c->sample_rate = mAudio.sampleRate;
    c->sample_fmt = static_cast<AVSampleFormat>(mChosenSampleFormat);
    av_channel_layout_default(&c->ch_layout, s.channels);
    // The first listed layout with the right number of channels replaces FFmpeg's default one,
    // since an encoder may refuse a layout outside its list. If none fits, the default stays and
    // avcodec_open2 decides.
    if (codec->ch_layouts) {
        for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels != 0; ++l) {
            if (l->nb_channels == s.channels) {
                av_channel_layout_uninit(&c->ch_layout);
                av_channel_layout_copy(&c->ch_layout, l);
                break;
            }
        }
    }
    c->time_base = AVRational{1, mAudio.sampleRate};
    if (codec->id == AV_CODEC_ID_PCM_S24LE)
        c->bits_per_raw_sample = 24;
    if (mpOutput->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = avcodec_open2(c, codec, nullptr);
    if (opened < 0) {
        Trace(opened, "avcodec_open2 (audio)");
        return Fail(__LINE__, ENC_AUDIO_OPEN, "InitMediaEncoder", "audio encoder not opened");
    }
    if (avcodec_parameters_from_context(s.stream->codecpar, c) < 0)
        return Fail(__LINE__, ENC_NO_MEMORY, "InitMediaEncoder", "stream parameters not set");
    s.stream->time_base = c->time_base;
    s.pending = 0;
    s.nextPts = 0;
    s.draining = false;
    if (first) {
        // Encoders such as PCM accept frames of any length and report 0; they are fed 1024 samples
        // at a time. The size must be above 0 because the ring and the access units are measured
        // by it.
        mFrameSize = c->frame_size;
        if (mFrameSize < 1 && (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
            mFrameSize = 1024;
        if (mFrameSize < 1)
            return Fail(__LINE__, ENC_AUDIO_FRAME_SIZE, "InitMediaEncoder", "audio frame size < 1");
    }
    return ENC_OK;
}

// The first stream is opened before the ring is allocated, because the ring's size depends on the
// frame size that encoder reports. The other streams follow afterwards.
int MediaEncoder::OpenAudio()
{
    mpAudioCodec = avcodec_find_encoder(mpOutput->audio_codec_id);
    if (!mpAudioCodec)
        return Fail(__LINE__, ENC_NO_AUDIO_ENCODER, "InitMediaEncoder", "no audio encoder");
    // The list ends with a 0, and a null list means the encoder names no restriction. There is no
    // resampling, so a rate that is not listed is refused.
    if (const int* rates = mpAudioCodec->supported_samplerates) {
        bool listed = false;
        for (; *rates; ++rates)
            listed = listed || *rates == mAudio.sampleRate;
        if (!listed)
            return Fail(__LINE__, ENC_AUDIO_PARAMETERS, "InitMediaEncoder", "sample rate not supported");
    }
    // The input format is used unchanged if the encoder lists it, otherwise the first one listed.
    // FFmpeg's AAC encoder takes planar float only, so 16-bit input is converted for it in
    // AudioStep.
    mChosenSampleFormat = mInputSampleFormat;
    if (const AVSampleFormat* formats = mpAudioCodec->sample_fmts) {
        bool listed = false;
        for (const AVSampleFormat* f = formats; *f != AV_SAMPLE_FMT_NONE; ++f)
            listed = listed || *f == mInputSampleFormat;
        if (!listed)
            mChosenSampleFormat = formats[0];
    }
    if (!IsEncodingFormat(mChosenSampleFormat))
        return Fail(__LINE__, ENC_SAMPLE_FORMAT, "InitMediaEncoder", "unsupported sample format");
    if (const int code = OpenAudioStream(mAudioStreams[0], mpAudioCodec, true))
        return code;

    mInputBytesPerSample = mAudio.sampleType == 0 ? 2 : 4;
    mAuBytes = mInputBytesPerSample * mFrameSize * mAudio.channels;
    // v is the number of samples in one video frame, and the ring holds about 256 such frames of
    // sound plus a margin. With 48000 Hz, 25 fps and 16-bit stereo AAC, v is 1920 and the units
    // are 4 x 2048 x 256 / 4096 + 2 = 514, or 2,105,344 bytes and about 11 seconds. That much is
    // needed because sound waits here while the video encoder holds pictures back.
    const std::int64_t v = static_cast<std::int64_t>(mTbNum) * mAudio.sampleRate / mTbDen;
    const std::int64_t units =
        static_cast<std::int64_t>(mInputBytesPerSample) * mAudio.channels * (v + 128) * 256 / mAuBytes + 2;
    // Ring positions are ints, so the size must fit one; the product is worked in 64 bits.
    if (units * mAuBytes > 0x7FFFFFFF)
        return Fail(__LINE__, ENC_NO_MEMORY, "InitMediaEncoder", "audio ring too large");
    mRingBytes = static_cast<int>(units * mAuBytes);
    mpRing = static_cast<std::uint8_t*>(av_malloc(static_cast<size_t>(mRingBytes)));
    // Four times the input unit is ample: samples at most double in width, from 2 to 4 bytes, and
    // a stream has no more channels than the input.
    mpConversion = static_cast<std::uint8_t*>(av_malloc(static_cast<size_t>(mAuBytes) * 4));
    mpAudioFrame = av_frame_alloc();
    if (!mpRing || !mpConversion || !mpAudioFrame)
        return Fail(__LINE__, ENC_NO_MEMORY, "InitMediaEncoder", "audio ring, buffer or frame not allocated");
    mRingRead = mRingWrite = mRingHeld = 0;
    mAudioEnd = 0;

    for (int i = 1; i < mAudioStreamCount; ++i) {
        if (const int code = OpenAudioStream(mAudioStreams[i], mpAudioCodec, false))
            return code;
    }

    // The first encoder's start delay is filled with silence.
    const int delay = mAudioStreams[0].context->initial_padding;
    if (delay > 0) {
        // A delay of 1024 samples in 16-bit stereo is 4096 bytes, one whole unit for AAC. The
        // silence counts as held sound, so it is the first thing encoded.
        const int bytes = delay * mInputBytesPerSample * mAudio.channels;
        if (bytes <= mRingBytes) {
            std::memset(mpRing, 0, static_cast<size_t>(bytes));
            mRingWrite = bytes % mRingBytes;
            mRingHeld = bytes;
        }
    }
    return ENC_OK;
}

// Below zero when the sound written so far ends before the video, zero when both end together,
// above zero when the sound is ahead. Only the first audio stream is measured, since the streams
// advance together.
int MediaEncoder::CompareAudioToVideo() const
{
    return av_compare_ts(mAudioEnd, AVRational{1, mAudio.sampleRate}, mVideoEnd, AVRational{mTbNum, mTbDen});
}

int MediaEncoder::WriteVideoPacket()
{
    AVPacket* p = mpPacket;
    const AVRational codecBase{mTbNum, mTbDen};
    // A packet without a duration counts as one frame, otherwise mVideoEnd would stop at its start
    // time.
    if (p->duration <= 0)
        p->duration = 1;
    // With B-frames packets come out of display order, so the largest end is kept: time stamps 0,
    // 3, 1, 2 give ends of 1, 4, 4, 4. mVideoEnd must be brought up to date before the rescaling,
    // as it counts in the codec's time base.
    if (p->pts != AV_NOPTS_VALUE)
        mVideoEnd = std::max(mVideoEnd, p->pts + p->duration);
    // In a stream with a 1/90000 time base, frame 1 at 25 fps becomes 3600.
    av_packet_rescale_ts(p, codecBase, mpVideoStream->time_base);
    p->stream_index = mpVideoStream->index;
    const int written = av_interleaved_write_frame(mpOutput, p);
    av_packet_unref(p);
    if (written < 0) {
        Trace(written, "av_interleaved_write_frame (video)");
        return Fail(__LINE__, ENC_VIDEO_WRITE, "PutVideoFrame", "video packet write failed");
    }
    ++mWritten;
    return ENC_OK;
}

// Without drain the caller must make sure that a picture is queued. One picture may yield no
// packet, while the encoder looks ahead, or several; they are all written before the return.
int MediaEncoder::VideoStep(bool drain, bool* none)
{
    if (none)
        *none = false;
    AVFrame* frame = nullptr;
    if (!drain) {
        // The slot is given back before the picture is sent, so it counts as used even if encoding
        // fails. PutVideoFrame cannot overwrite it meanwhile, as both run in the same call chain.
        frame = mpQueue[mQueueRead];
        mQueueRead = (mQueueRead + 1) % kQueueFrames;
        --mQueueCount;
    }
    // The null frame that starts the draining is sent once; later drain steps go straight to
    // receiving. End of file is tolerated there because it only says that the encoder was already
    // draining.
    if (frame || !mVideoDraining) {
        if (!frame)
            mVideoDraining = true;
        const int sent = avcodec_send_frame(mpVideoContext, frame);
        if (sent < 0 && !(sent == AVERROR_EOF && !frame)) {
            Trace(sent, "avcodec_send_frame (video)");
            return Fail(__LINE__, ENC_VIDEO, "PutVideoFrame", "video encoding failed");
        }
    }
    for (;;) {
        const int received = avcodec_receive_packet(mpVideoContext, mpPacket);
        if (received == AVERROR(EAGAIN))
            return ENC_OK;
        if (received == AVERROR_EOF) {
            if (drain) {
                mSubmitted = mWritten;
                if (none)
                    *none = true;
            }
            return ENC_OK;
        }
        if (received < 0) {
            Trace(received, "avcodec_receive_packet (video)");
            return Fail(__LINE__, ENC_VIDEO, "PutVideoFrame", "video encoding failed");
        }
        // An encoder without delay answers with the packet of the picture just sent, so that
        // picture's time stamp can stand in. With a delay the packet may belong to an earlier one,
        // and the stamp is left missing.
        if (mpPacket->pts == AV_NOPTS_VALUE && !(mpVideoCodec->capabilities & AV_CODEC_CAP_DELAY) && frame)
            mpPacket->pts = frame->pts;
        if (const int code = WriteVideoPacket())
            return code;
        // Stopping after one packet lets FinishEncoding alternate with the audio streams, so the
        // muxer need not hold back one kind while the other drains.
        if (drain)
            return ENC_OK;  // one packet per drain step
    }
}

// Splits one unit of interleaved input among the streams, encodes each part and writes the packets
// that result. At most mFrameSize frames may be passed, as mpConversion is sized for that.
int MediaEncoder::AudioStep(const std::uint8_t* data, int frames)
{
    const bool input32 = mAudio.sampleType == 1;
    const int bytesPerSample = av_get_bytes_per_sample(static_cast<AVSampleFormat>(mChosenSampleFormat));
    int offset = 0;
    for (int i = 0; i < mAudioStreamCount; ++i) {
        AudioStream& s = mAudioStreams[i];
        if (!ExtractSamples(input32, frames, offset, mAudio.channels, data, s.channels, mChosenSampleFormat,
                            mpConversion))
            return Fail(__LINE__, ENC_SAMPLE_FORMAT, "PutAudioFrame", "no converter for the sample format");
        offset += s.channels;
        // The unref clears the fields as well as the data, so they are set again for each stream.
        // The sample count must be there before avcodec_fill_audio_frame, which works out the
        // plane positions from it.
        av_frame_unref(mpAudioFrame);
        mpAudioFrame->nb_samples = frames;
        mpAudioFrame->format = mChosenSampleFormat;
        mpAudioFrame->sample_rate = mAudio.sampleRate;
        av_channel_layout_copy(&mpAudioFrame->ch_layout, &s.context->ch_layout);
        // FFmpeg 5.1's encoders carry the frames' time stamps to the
        // packets: each frame is stamped with its first sample.
        mpAudioFrame->pts = s.nextPts;
        s.nextPts += frames;
        // Alignment 1 means the planes of a planar format follow each other without gaps: 1024
        // frames of stereo float take exactly 1024 x 2 x 4 = 8192 bytes.
        if (avcodec_fill_audio_frame(mpAudioFrame, s.channels, static_cast<AVSampleFormat>(mChosenSampleFormat),
                                     mpConversion, frames * s.channels * bytesPerSample, 1) < 0)
            return Fail(__LINE__, ENC_AUDIO_WRITE, "PutAudioFrame", "avcodec_fill_audio_frame failed");
        // The frame has no reference-counted buffer of its own, so the encoder takes a copy of the
        // samples. That is why mpConversion can be filled again for the next stream right away.
        const int sent = avcodec_send_frame(s.context, mpAudioFrame);
        av_frame_unref(mpAudioFrame);
        if (sent < 0) {
            Trace(sent, "avcodec_send_frame (audio)");
            return Fail(__LINE__, ENC_AUDIO, "PutAudioFrame", "audio encoding failed");
        }
        ++s.pending;
        for (;;) {
            const int received = avcodec_receive_packet(s.context, mpPacket);
            if (received == AVERROR(EAGAIN))
                break;
            if (received < 0) {
                Trace(received, "avcodec_receive_packet (audio)");
                return Fail(__LINE__, ENC_AUDIO, "PutAudioFrame", "audio encoding failed");
            }
            // Taken before the rescaling, while the time is still in samples. The maximum keeps
            // the clock from falling below its start at 0 when the first packet carries a negative
            // time.
            if (i == 0 && mpPacket->pts != AV_NOPTS_VALUE)
                mAudioEnd = std::max(mAudioEnd, mpPacket->pts + mpPacket->duration);
            av_packet_rescale_ts(mpPacket, s.context->time_base, s.stream->time_base);
            mpPacket->stream_index = s.stream->index;
            const int written = av_interleaved_write_frame(mpOutput, mpPacket);
            av_packet_unref(mpPacket);
            if (written < 0) {
                Trace(written, "av_interleaved_write_frame (audio)");
                return Fail(__LINE__, ENC_AUDIO_WRITE, "PutAudioFrame", "audio packet write failed");
            }
            --s.pending;
        }
    }
    return ENC_OK;
}

// The caller must have checked that a whole unit is held. The ring advances even when encoding
// fails; the callers then end the encoding.
int MediaEncoder::AudioRingStep()
{
    const int code = AudioStep(mpRing + mRingRead, mFrameSize);
    mRingRead += mAuBytes;
    if (mRingRead >= mRingBytes)
        mRingRead = 0;
    mRingHeld -= mAuBytes;
    return code;
}

// Encodes whichever side is behind until that side has nothing ready. At 25 fps and 48000 Hz one
// video packet ends at 40 ms; sound ending at 1024 samples (21.3 ms) is behind and goes next, and
// at 2048 (42.7 ms) it is video's turn. Each pass uses up a picture or a unit, so the loop ends.
// With only one kind of stream the order is 0 and just the picture branch can run.
int MediaEncoder::Balance()
{
    for (;;) {
        const int order = HasAudio() && HasVideo() ? CompareAudioToVideo() : 0;
        if (order >= 0 && mQueueCount > 0) {
            if (const int code = VideoStep(false))
                return code;
        } else if (order < 0 && mRingHeld >= mAuBytes) {
            if (const int code = AudioRingStep())
                return code;
        } else {
            return ENC_OK;
        }
    }
}

// Copies the caller's sound into the ring, so the data is no longer needed after the return.
int MediaEncoder::AppendAudio(const std::uint8_t* data, int bytes)
{
    while (bytes > 0) {
        // Acts when less than one unit is free. Encoding a unit makes room, so the copy below has
        // space for at least one unit and the loop moves on.
        if (mRingHeld + mAuBytes > mRingBytes && mRingHeld >= mAuBytes) {
            // The ring is full: sound goes out ahead of the lagging video
            // rather than being overwritten.
            if (const int code = AudioRingStep())
                return code;
            continue;
        }
        const int room = mRingBytes - mRingHeld;
        int chunk = std::min(room, bytes);
        // A copy stops at the end of the ring and goes on at its start: 7680 bytes written 4096
        // before the end go in as 4096 and then 3584.
        chunk = std::min(chunk, mRingBytes - mRingWrite);
        std::memcpy(mpRing + mRingWrite, data, static_cast<size_t>(chunk));
        mRingWrite += chunk;
        if (mRingWrite >= mRingBytes)
            mRingWrite = 0;
        mRingHeld += chunk;
        data += chunk;
        bytes -= chunk;
    }
    return ENC_OK;
}

// Common path of both sample widths. A failure ends the encoding through Stop, a wrong argument
// included.
int MediaEncoder::PutAudio(int sampleFrames, const std::uint8_t* data, int bytesPerSample, const char* operation)
{
    if (!HasAudio() || !mRunning)
        return Stop(Fail(__LINE__, ENC_AUDIO, operation, "no audio stream or not running"));
    // PutAudioFrame needs sample type 1 and PutAudioFrame16 type 0; another width would break the
    // ring's unit arithmetic.
    if (bytesPerSample != mInputBytesPerSample)
        return Stop(Fail(__LINE__, ENC_SAMPLE_FORMAT, operation, "samples of another type than the sample type"));
    if (sampleFrames <= 0 || !data)
        return Stop(Fail(__LINE__, ENC_AUDIO, operation, "sampleFrames <= 0 || !samples"));
    const std::int64_t total = static_cast<std::int64_t>(sampleFrames) * mAudio.channels * bytesPerSample;
    if (total > 0x7FFFFFFF)
        return Stop(Fail(__LINE__, ENC_AUDIO, operation, "too many samples in one call"));
    int bytes = static_cast<int>(total);
    // With video the sound always goes through the ring. The first Balance frees room before the
    // copy, the second encodes what the new sound has made possible, including pictures that
    // waited for it.
    if (HasVideo()) {
        if (const int code = Balance())
            return Stop(code);
        if (const int code = AppendAudio(data, bytes))
            return Stop(code);
        if (const int code = Balance())
            return Stop(code);
        return ENC_OK;
    }
    // Without video nothing has to wait, so whole units, the starting silence among them, are
    // encoded first and less than one unit stays behind.
    while (mRingHeld >= mAuBytes) {
        if (const int code = AudioRingStep())
            return Stop(code);
    }
    // Whole units can be read straight from the caller's memory only when the ring is empty, or
    // the samples would overtake those held. With 1024-sample units, 2500 frames give two direct
    // units and leave 452 in the ring; the next 2500 all pass through it.
    if (mRingHeld == 0) {
        while (bytes >= mAuBytes) {
            if (const int code = AudioStep(data, mFrameSize))
                return Stop(code);
            data += mAuBytes;
            bytes -= mAuBytes;
        }
    }
    while (bytes > 0) {
        // At most one unit is added to less than one already held, so the ring cannot fill up
        // here.
        const int chunk = std::min(bytes, mAuBytes);
        if (const int code = AppendAudio(data, chunk))
            return Stop(code);
        data += chunk;
        bytes -= chunk;
        while (mRingHeld >= mAuBytes) {
            if (const int code = AudioRingStep())
                return Stop(code);
        }
    }
    return ENC_OK;
}

int MediaEncoder::PutAudioFrame(int sampleFrames, const std::int32_t* samples)
{
    return PutAudio(sampleFrames, reinterpret_cast<const std::uint8_t*>(samples), 4, "PutAudioFrame");
}

int MediaEncoder::PutAudioFrame16(int sampleFrames, const std::int16_t* samples)
{
    return PutAudio(sampleFrames, reinterpret_cast<const std::uint8_t*>(samples), 2, "PutAudioFrame16");
}

// Converts or copies the picture into the next queue slot, so the caller may reuse its memory at
// once, then encodes as far as the sound allows. Without audio the queue is emptied in the same
// call.
int MediaEncoder::PutVideoFrame(int size, const std::uint8_t* picture)
{
    if (!HasVideo() || !mRunning)
        return Stop(Fail(__LINE__, ENC_VIDEO, "PutVideoFrame", "no video stream or not running"));
    // Reached when pictures arrive without the sound that belongs to them. With an encoder that
    // has no delay, the first picture is written at once, the next four wait for sound, and the
    // sixth is refused and ends the encoding.
    if (mQueueCount > kQueueFrames - 1)
        return Stop(Fail(__LINE__, ENC_QUEUE_FULL, "PutVideoFrame", "video queue full"));
    const int w = mVideo.width, h = mVideo.height;
    const AVPixelFormat input = static_cast<AVPixelFormat>(mInputPixelFormat);
    // The whole picture is read: a shorter one is refused.
    if (!picture || size < av_image_get_buffer_size(input, w, h, 1))
        return Stop(Fail(__LINE__, ENC_VIDEO, "PutVideoFrame", "picture smaller than its raster"));
    AVFrame* frame = mpQueue[mQueueWrite];
    // The encoder may still hold a reference to this slot's pixels from an earlier turn. The call
    // then gives the frame a new buffer, so pictures waiting inside the encoder are not
    // overwritten.
    if (av_frame_make_writable(frame) < 0)
        return Stop(Fail(__LINE__, ENC_NO_MEMORY, "PutVideoFrame", "queue picture not writable"));
    std::uint8_t* sourceData[4] = {};
    int sourceLines[4] = {};
    // Alignment 1 describes rows packed without padding, matching the size test above: 1920 x 1080
    // in UYVY is 4,147,200 bytes.
    av_image_fill_arrays(sourceData, sourceLines, picture, input, w, h, 1);
    if (mpScaler)
        sws_scale(mpScaler, sourceData, sourceLines, 0, h, frame->data, frame->linesize);
    else
        av_image_copy(frame->data, frame->linesize, const_cast<const std::uint8_t**>(sourceData), sourceLines, input,
                      w, h);
    // The time stamp is the picture's number in units of the time base: number 50 at 25 fps is
    // shown at 2 seconds.
    frame->pts = mSubmitted++;
    ++mQueueCount;
    mQueueWrite = (mQueueWrite + 1) % kQueueFrames;
    if (HasAudio()) {
        if (CompareAudioToVideo() >= 0 && mQueueCount > 0) {
            if (const int code = VideoStep(false))
                return Stop(code);
        }
        if (const int code = Balance())
            return Stop(code);
        return ENC_OK;
    }
    while (mQueueCount > 0) {
        if (const int code = VideoStep(false))
            return Stop(code);
    }
    return ENC_OK;
}

// Takes at most one packet from each audio stream. *anyPending becomes true when a packet was
// written, so a pass that leaves it false means that no stream has anything left.
int MediaEncoder::AudioDrainStep(bool* anyPending)
{
    *anyPending = false;
    for (int i = 0; i < mAudioStreamCount; ++i) {
        AudioStream& s = mAudioStreams[i];
        if (s.pending <= 0 && s.draining)
            continue;
        if (!s.draining) {
            // Entering the drain: the encoder gives out every frame it keeps
            // back, then its end.
            s.draining = true;
            const int sent = avcodec_send_frame(s.context, nullptr);
            if (sent < 0 && sent != AVERROR_EOF) {
                Trace(sent, "avcodec_send_frame (audio drain)");
                return Fail(__LINE__, ENC_AUDIO, "FinishEncoding", "audio encoding failed");
            }
            // The count of frames sent no longer matters once draining, since packets need not
            // match frames one to one. The mark stays at 1 until the encoder reports its end.
            s.pending = 1;
        }
        const int received = avcodec_receive_packet(s.context, mpPacket);
        if (received == AVERROR_EOF || received == AVERROR(EAGAIN)) {
            s.pending = 0;
            continue;
        }
        if (received < 0) {
            Trace(received, "avcodec_receive_packet (audio drain)");
            return Fail(__LINE__, ENC_AUDIO, "FinishEncoding", "audio encoding failed");
        }
        if (i == 0 && mpPacket->pts != AV_NOPTS_VALUE)
            mAudioEnd = std::max(mAudioEnd, mpPacket->pts + mpPacket->duration);
        av_packet_rescale_ts(mpPacket, s.context->time_base, s.stream->time_base);
        mpPacket->stream_index = s.stream->index;
        const int written = av_interleaved_write_frame(mpOutput, mpPacket);
        av_packet_unref(mpPacket);
        if (written < 0) {
            Trace(written, "av_interleaved_write_frame (audio drain)");
            return Fail(__LINE__, ENC_AUDIO_WRITE, "FinishEncoding", "audio packet write failed");
        }
        *anyPending = true;
    }
    return ENC_OK;
}

// When nothing is running, after a failure or an earlier finish, only the count is reported and
// the file is not touched. The count is of video packets, so it is 0 for sound alone.
int MediaEncoder::FinishEncoding(int* framesWritten)
{
    if (!mRunning) {
        if (framesWritten)
            *framesWritten = static_cast<int>(mWritten);
        return ENC_OK;
    }
    // Cleared first, so that after a failure below, Close does not start the finishing again.
    mRunning = false;
    // No more input will come, so the queue is emptied without waiting for the sound; the muxer
    // still sorts the packets by time.
    while (HasVideo() && mQueueCount > 0) {
        if (const int code = VideoStep(false))
            return code;
    }
    if (HasAudio()) {
        while (mRingHeld >= mAuBytes) {
            if (const int code = AudioRingStep())
                return code;
        }
        if (mRingHeld > 0) {
            // The ring holds whole sample frames; what is left is shorter
            // than one access unit and does not wrap (the ring is a whole
            // number of access units long).
            const int frames = mRingHeld / (mInputBytesPerSample * mAudio.channels);
            // Encoders that accept a short last frame get just the frames left: 1808 bytes of
            // 16-bit stereo are 452. For the others the unit is filled with silence, here 2288
            // bytes up to 4096, which lengthens the sound a little.
            const bool shortFrame =
                (mpAudioCodec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
            if (shortFrame) {
                if (const int code = AudioStep(mpRing + mRingRead, frames))
                    return code;
            } else {
                std::memset(mpRing + mRingRead + mRingHeld, 0, static_cast<size_t>(mAuBytes - mRingHeld));
                if (const int code = AudioStep(mpRing + mRingRead, mFrameSize))
                    return code;
            }
            mRingHeld = 0;
            mRingRead = mRingWrite = 0;
        }
    }
    bool videoDone = !HasVideo();
    bool audioDone = !HasAudio();
    // Video and audio take turns, one packet per stream in a pass, until both report that nothing
    // is left.
    while (!videoDone || !audioDone) {
        if (!videoDone) {
            bool none = false;
            if (const int code = VideoStep(true, &none))
                return code;
            videoDone = none;
        }
        if (!audioDone) {
            bool anyPending = false;
            if (const int code = AudioDrainStep(&anyPending))
                return code;
            audioDone = !anyPending;
        }
    }
    // Must follow the last packet and come before the file is let go, as the muxer still writes to
    // it here.
    const int trailer = av_write_trailer(mpOutput);
    if (trailer < 0) {
        Trace(trailer, "av_write_trailer");
        return Fail(__LINE__, ENC_FILE, "FinishEncoding", "av_write_trailer failed");
    }
    // The file is complete only when every write and its close reached the
    // disk.
    if (mFileOpen) {
        mFileOpen = false;
        // The format context gives up its pointer before the I/O layer closes the file, so it
        // keeps none to something already closed.
        mpOutput->pb = nullptr;
        if (mOutputFile.Close() < 0)
            return Fail(__LINE__, ENC_FILE, "FinishEncoding",
                        ("writing the file failed: " + mOutputFile.Failure()).c_str());
    }
    if (framesWritten)
        *framesWritten = static_cast<int>(mWritten);
    return ENC_OK;
}

// May be called in any state, also after a failed start and again from the destructor: the
// pointers are null after the first time. Finishing comes before the release because it still
// needs the encoders, and its result is not reported; a caller who needs it calls FinishEncoding
// first. The encoder cannot be started again afterwards, as mpOutput is gone.
void MediaEncoder::Close()
{
    if (mRunning)
        FinishEncoding(nullptr);
    mRunning = false;
    std::lock_guard<std::recursive_mutex> guard(ffmpegCodecLock());
    avcodec_free_context(&mpVideoContext);
    // Contexts are not owned by the streams, so they are freed one by one while mAudioStreamCount
    // still tells how many there are.
    for (int i = 0; i < mAudioStreamCount; ++i)
        avcodec_free_context(&mAudioStreams[i].context);
    av_frame_free(&mpAudioFrame);
    av_frame_free(&mpSourcePicture);
    sws_freeContext(mpScaler);
    // sws_freeContext leaves the pointer as it was, unlike the FFmpeg free calls here that take
    // its address.
    mpScaler = nullptr;
    for (AVFrame*& frame : mpQueue)
        av_frame_free(&frame);
    av_freep(&mpRing);
    av_freep(&mpConversion);
    av_packet_free(&mpPacket);
    if (mpOutput) {
        if (mFileOpen) {
            mpOutput->pb = nullptr;
            mOutputFile.Close();  // an encoding given up: its file as far as it got
        }
        avformat_free_context(mpOutput);  // frees the streams
        mpOutput = nullptr;
    }
    mFileOpen = false;
    // These pointed into the freed output context. Clearing them also makes HasVideo and HasAudio
    // false, so later put calls are refused. mWritten is kept, and FinishEncoding can still report
    // it.
    mpVideoStream = nullptr;
    for (int i = 0; i < mAudioStreamCount; ++i)
        mAudioStreams[i] = AudioStream();
    mAudioStreamCount = 0;
}

}  // namespace mediacodecs
