/*
 * Turns raw pictures into H.264, MPEG-4 or MPEG-2 packets through FFmpeg, one picture in and at
 * most one packet out per call. Init normalises a copy of the parameters, opens the codec context
 * and allocates one reusable picture buffer with its frame and packet. EncodeFrame converts each
 * picture into that buffer and sends it, and ReceivePacket collects the result for both
 * EncodeFrame and EncodeDelayed. The ready packet stays in mpPacket, marked by mHasPacket, until
 * GetCodedFrame copies it or another call drops it. The free functions at the end are lookups that
 * need no encoder.
 */
#include "omek/codec/VideoEncoder.h"

#include "omek/codec/FormatConverters.h"
#include "omek/codec/OmekCodecLog.h"
#include "omek/codec/X264Settings.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

namespace avstreamcodec {

namespace {

// The XAVC types: raster, limit at 25 or 50 frames/s, limit at other rates,
// bit rate, padding. Width 0 stands for 3840 or 4096; the rows of type 20
// carry the raster's base limit (plus 512 at Init).
const XavcType kXavcTypes[] = {
    {11, 1440, 1080, 281088, 232960, 50000, true},
    {12, 1280, 720, 284672, 236544, 100000, true},
    {12, 1920, 1080, 568832, 472576, 100000, true},
    {13, 1920, 1080, 1144320, 952832, 200000, true},
    {14, 2048, 1080, 472576, 472576, 100000, true},
    {15, 2048, 1080, 472576, 472576, 100000, false},
    {16, 0, 2160, 1260032, 1260032, 300000, true},
    {17, 0, 2160, 1260032, 1260032, 300000, false},
    {18, 0, 2160, 2009600, 2009600, 480000, true},
    {19, 0, 2160, 2009600, 2009600, 480000, false},
    {20, 1280, 720, 230912, 230912, 0, false},
    {20, 1920, 1080, 462848, 462848, 0, false},
};

AVPixelFormat InputFormatOf(int pixelKind)
{
    switch (pixelKind) {
    case VIDEO_PIXEL_UYVY:
        return AV_PIX_FMT_UYVY422;
    case VIDEO_PIXEL_RGB24:
        return AV_PIX_FMT_RGB24;
    case VIDEO_PIXEL_BGR24:
        return AV_PIX_FMT_BGR24;
    case VIDEO_PIXEL_BGRA:
        return AV_PIX_FMT_BGRA;
    case VIDEO_PIXEL_V210:
    case VIDEO_PIXEL_YUV422P10:
        return AV_PIX_FMT_YUV422P10LE;
    case VIDEO_PIXEL_YUV420P:
        return AV_PIX_FMT_YUV420P;
    default:
        return AV_PIX_FMT_NONE;
    }
}

// The numbers 5 to 8 also select a 10-bit context format in Open, so a change to this mapping has
// to be matched there.
const char* ProfileName(int profile)
{
    switch (profile) {
    case 0:
    case 1:
        return "baseline";
    case 2:
        return "main";
    case 3:
    case 4:
        return "high";
    case 5:
    case 6:
        return "high10";
    case 7:
    case 8:
        return "high422";
    default:
        return "high444";
    }
}

// The comparison is exact, with no tolerance: 25.0 is integral, 29.97 is not.
bool IsIntegral(double value)
{
    return std::floor(value) == value;
}

}  // namespace

// A thread count of zero or below becomes 1, so Open can rely on a positive number.
VideoEncoder::VideoEncoder(int threads, bool sliceThreading)
    : mThreads(threads > 0 ? threads : 1), mSliceThreading(sliceThreading)
{
    initFfmpegOnce();
}

VideoEncoder::~VideoEncoder()
{
    // A virtual call inside a destructor runs this class's own Close, so a derived class has to
    // release what it holds in its own destructor.
    Close();
}

// Returns false in every case, so a caller can record, log and leave with a single return
// statement.
bool VideoEncoder::Fail(int line, int error, const char* operation, const char* condition)
{
    mLastError = error;
    GlobalOmekLog.Logf(OmekLogError, line, OMEK_FFAVSTREAM_SOURCE "avstreamcodec::VideoEncoder::%s - %s (%s)", operation,
                       condition, avstreamcodec::GetErrorString(error));
    return false;
}

// A row matches on preset, height and width together. Preset 12 at 1920 x 1080 finds the third
// row, while preset 12 at 1440 x 1080 finds none and returns null.
const XavcType* VideoEncoder::FindXavcType(int videoPreset, int width, int height)
{
    for (const auto& type : kXavcTypes) {
        if (type.videoPreset != videoPreset || type.height != height)
            continue;
        if (type.width == 0 ? (width == 3840 || width == 4096) : width == type.width)
            return &type;
    }
    return nullptr;
}

bool VideoEncoder::Init(const VideoEncoderParams& params)
{
    // Open overwrites the pointers without freeing them, so the old encoder must go first. Testing
    // the context alone is enough, because a failed Open leaves no context and no buffers behind.
    // When the new parameters are refused, the old encoder is already closed.
    if (mpContext)
        Close();
    return Open(params);
}

bool VideoEncoder::Open(const VideoEncoderParams& params)
{
    mParams = params;
    VideoEncoderParams& p = mParams;
    // These fields are reset before the first check, so a failed Open does not leave the limit or
    // padding of an earlier encoder in force.
    mXavc = p.videoPreset >= 11 && p.videoPreset <= 20;
    mPadToLimit = false;
    mFrameSizeLimit = 0;
    mHasPacket = false;
    mDraining = false;

    // Written as a negated comparison so that a NaN frame rate is refused too.
    if (!(p.frameRate > 0.0))
        return Fail(__LINE__, ERR_AV_PARAMETERS, "Init", "frame rate <= 0");
    if (p.width < 1 || p.height < 1)
        return Fail(__LINE__, ERR_AV_PARAMETERS, "Init", "width < 1 || height < 1");
    if (p.rateControl == 1 && p.quality < 0.0)
        return Fail(__LINE__, ERR_AV_PARAMETERS, "Init", "quality < 0");
    // The XAVC presets may come without a bit rate, because it is filled in from the type's row
    // below.
    if (p.rateControl == 0 && p.bitRate <= 0 && !mXavc)
        return Fail(__LINE__, ERR_AV_PARAMETERS, "Init", "bit rate <= 0");

    AVPixelFormat inputFormat = InputFormatOf(p.inputPixelKind);
    if (inputFormat == AV_PIX_FMT_NONE)
        return Fail(__LINE__, ERR_PIXEL_FORMAT, "Init", "unsupported input pixel kind");

    // Frame rate: an integral rate keeps 1/rate, others become n*1000/1001.
    int rateNum, rateDen;
    if (IsIntegral(p.frameRate) && p.frameRate < 1e6) {
        rateNum = static_cast<int>(p.frameRate);
        rateDen = 1;
    } else {
        // Rounds to the nearest whole rate first: 29.97 gives 30 and so 30000/1001, 23.976 gives
        // 24 and so 24000/1001.
        rateNum = static_cast<int>(std::floor(p.frameRate + 0.5)) * 1000;
        rateDen = 1001;
    }
    // From here on the rate is the exact quotient, 29.97002997 for an input of 29.97, and the
    // limits, bit rates and x264 request below are worked out from it.
    p.frameRate = static_cast<double>(rateNum) / rateDen;
    // Decided on the integers, so no floating-point comparison is involved. Rates such as 24 and
    // 30 are integral but still take the limit for other rates.
    const bool at25Or50 = rateDen == 1 && (rateNum == 25 || rateNum == 50);

    if (mXavc) {
        // An XAVC preset overrides what the caller chose here. Profile 6 leads to 10-bit 4:2:0 and
        // profile 8 to 10-bit 4:2:2 further down, and a GOP size of 1 makes every picture intra
        // coded.
        p.codecKind = VIDEO_CODEC_H264;
        p.profile = p.videoPreset == 11 ? 6 : 8;
        p.gopSize = 1;
        p.rateControl = 0;
        p.speedPreset = 2;
        const XavcType* type = FindXavcType(p.videoPreset, p.width, p.height);
        if (!type)
            return Fail(__LINE__, ERR_VIDEO_SIZE, "Init", "raster is not the XAVC type's");
        if (p.videoPreset == 12 && p.height == 720 && p.frameRate < 50.0)
            return Fail(__LINE__, ERR_FRAME_RATE, "Init", "XAVC Intra 100 at 720 lines below 50 frames/s");
        if (p.videoPreset == 20) {
            // For 1920 x 1080 at 25 frames/s the limit is 462848 + 512 = 463360 bytes and the bit
            // rate 25 * 463360 * 0.0072 = 83404 kbit/s. That is nine tenths of the peak rate set
            // below, which is 8 bits for each byte of the limit.
            mFrameSizeLimit = type->limitAt25Or50 + 512;
            p.bitRate = static_cast<int>(p.frameRate * mFrameSizeLimit * 0.0072);
        } else {
            mFrameSizeLimit = at25Or50 ? type->limitAt25Or50 : type->limitOther;
            p.bitRate = type->bitRate;
        }
        mPadToLimit = type->pad;
    }

    AVCodecID codecId;
    switch (p.codecKind) {
    case VIDEO_CODEC_H264:
        codecId = AV_CODEC_ID_H264;
        break;
    case VIDEO_CODEC_MPEG4:
        codecId = AV_CODEC_ID_MPEG4;
        break;
    case VIDEO_CODEC_MPEG2:
        codecId = AV_CODEC_ID_MPEG2VIDEO;
        break;
    default:
        return Fail(__LINE__, ERR_UNKNOWN_CODEC, "Init", "unknown codec kind");
    }

    AVPixelFormat contextFormat = AV_PIX_FMT_YUV420P;
    {
        // Held from the encoder lookup until avcodec_open2 has finished. The guard belongs to this
        // block, so the early returns inside it release the lock as well.
        std::lock_guard<std::recursive_mutex> guard(ffmpegCodecLock());
        const AVCodec* codec = nullptr;
        if (codecId == AV_CODEC_ID_H264) {
            if (p.profile > 8)
                return Fail(__LINE__, ERR_PROFILE, "Init", "H.264 profile > 8");
            // FFmpeg 5.1 has one libx264 encoder for every bit depth: the
            // high-bit-depth profiles take it with a 10-bit format.
            if (p.profile == 5 || p.profile == 6) {
                contextFormat = AV_PIX_FMT_YUV420P10LE;
                if (p.inputPixelKind == VIDEO_PIXEL_V210)
                    inputFormat = AV_PIX_FMT_YUV420P10LE;
            } else if (p.profile == 7 || p.profile == 8) {
                contextFormat = AV_PIX_FMT_YUV422P10LE;
            }
            codec = avcodec_find_encoder_by_name("libx264");
        } else {
            codec = avcodec_find_encoder(codecId);
        }
        if (!codec)
            return Fail(__LINE__, ERR_VIDEO_CODEC_NOT_FOUND, "Init", "no encoder");
        mpContext = avcodec_alloc_context3(codec);
        if (!mpContext)
            return Fail(__LINE__, ERR_CODEC_CONTEXT_INIT, "Init", "avcodec_alloc_context3 failed");
        AVCodecContext* c = mpContext;

        // Baseline H.264 has no B frames, so a requested number is replaced by 0 for those two
        // profiles.
        if (p.maxBFrames >= 0)
            c->max_b_frames = (p.profile == 0 || p.profile == 1) ? 0 : p.maxBFrames;

        AVDictionary* dictionary = nullptr;
        if (codecId == AV_CODEC_ID_H264) {
            X264Request request;
            request.speedPreset = p.speedPreset;
            switch (p.rateControl) {
            case 0:
            case 2:
            case 3:
                request.rateMode = p.rateControl;
                break;
            case 1: {
                char text[64];
                // x264 options travel as text, so a quality of 21.0 is passed as "21.000000".
                std::snprintf(text, sizeof text, "%f", p.quality);
                request.rateMode = 1;
                request.crf = text;
                break;
            }
            default:
                request.rateMode = 1;
                request.crf = "21";
                break;
            }
            request.profile = ProfileName(p.profile);
            request.levelIndex = p.levelIndex;
            request.videoPreset = p.videoPreset;
            request.height = p.height;
            request.frameRate = p.frameRate;
            request.interlaced = p.interlaced;
            request.fullRange = p.fullRange;
            request.bitRate = p.bitRate;
            request.maxBitRate = p.maxBitRate;
            X264Settings base;
            base.qcompress = 0.6f;
            base.iQuantFactor = 0.7f;
            base.qmin = 8;
            base.qmax = -1;
            ApplyX264Settings(BuildX264Settings(request, base), c, &dictionary);
            // Intra-only XAVC has no frames to plan ahead for: the encoder
            // gives each picture out as soon as it is coded. Its lookahead
            // (the speed preset's ten frames) and its wait for the next
            // time stamp (one frame) would hold pictures back in each
            // encoder of a parallel one, and a growing recording would
            // stay that far behind on the disk.
            if (mXavc && p.gopSize == 1) {
                // These two must follow ApplyX264Settings: with flags 0, av_dict_set replaces the
                // value already stored under a key, so a later entry wins. For the same reason a
                // further x264-params option has to be joined into this one string.
                av_dict_set(&dictionary, "rc-lookahead", "0", 0);
                av_dict_set(&dictionary, "x264-params", "force-cfr=1", 0);
            }
        }

        if (p.aspectX >= 1 && p.aspectY >= 1) {
            int x = p.aspectX, y = p.aspectY;
            // Scales the larger term to 255 and the other in proportion, rounding down: 4000:3000
            // becomes 255:191. Ratios with both terms up to 255 are kept as they are.
            if (x > 255 || y > 255) {
                const int larger = std::max(x, y);
                x = x == larger ? 255 : x * 255 / larger;
                y = y == larger ? 255 : y * 255 / larger;
            }
            c->sample_aspect_ratio = AVRational{x, y};
        } else {
            c->sample_aspect_ratio = AVRational{0, 0};
        }

        c->pix_fmt = contextFormat;
        // Converts kbit/s to bit/s. The cast comes before the multiplication, which would overflow
        // an int above 2147483 kbit/s.
        c->bit_rate = p.rateControl == 0 ? static_cast<std::int64_t>(p.bitRate) * 1000 : 0;
        c->width = p.width;
        c->height = p.height;
        // One time base unit is one frame period, so the time stamps given to EncodeFrame are
        // frame counts, not milliseconds.
        c->time_base = AVRational{rateDen, rateNum};
        c->framerate = AVRational{rateNum, rateDen};
        if (p.interlaced)
            c->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
        c->thread_count = std::min(mThreads, 16);
        c->thread_type = FF_THREAD_FRAME;
        if (mSliceThreading) {
            c->thread_type = FF_THREAD_SLICE;
            if (mXavc)
                c->flags |= AV_CODEC_FLAG_LOW_DELAY;
        }

        if (mXavc) {
            // The rate buffer holds exactly one frame of the limit size, and the peak rate refills
            // it once per frame. For preset 12 at 1920 x 1080 and 25 frames/s that is 568832 * 8 =
            // 4550656 bits, and 113766400 bit/s. Apart from preset 20, the peak also replaces the
            // row's nominal bit rate as the target.
            c->slices = 8;
            c->rc_buffer_size = mFrameSizeLimit * 8;
            c->rc_max_rate = static_cast<std::int64_t>(std::floor(mFrameSizeLimit * 8.0 * p.frameRate));
            if (p.videoPreset != 20)
                c->bit_rate = c->rc_max_rate;
            // One thread for each of the eight slices, whatever thread count the constructor was
            // given.
            if (mSliceThreading)
                c->thread_count = 8;
        }

        if (p.gopSize >= 1)
            c->gop_size = p.gopSize;
        else if (codecId == AV_CODEC_ID_MPEG2VIDEO)
            c->gop_size = at25Or50 ? 12 : 15;
        else
            c->gop_size = static_cast<int>(std::floor(p.frameRate + 0.5));

        const int opened = avcodec_open2(c, codec, &dictionary);
        // avcodec_open2 leaves the options it did not recognise in the dictionary, so it is freed
        // here before the result is tested, covering both outcomes.
        av_dict_free(&dictionary);
        if (opened < 0) {
            GlobalOmekLog.Log(OmekLogTrace, opened, OMEK_FFAVSTREAM_SOURCE "avstreamcodec::VideoEncoder::Init - avcodec_open2");
            // Only the context exists at this point. Freeing it also sets mpContext to null, which
            // the other methods read as "not open".
            avcodec_free_context(&mpContext);
            return Fail(__LINE__, ERR_VIDEO_CODEC_OPEN, "Init", "avcodec_open2 failed");
        }
    }

    // Alignment 1 packs rows and planes without gaps, so EncodeFrame can fill the buffer with one
    // memcpy when the formats match. The av_image_fill_arrays call below has to use the same
    // alignment. A 1920 x 1080 picture in 10-bit 4:2:2 takes 1920 * 1080 * 4 = 8294400 bytes.
    const int bytes = av_image_get_buffer_size(contextFormat, p.width, p.height, 1);
    mpPicture = bytes > 0 ? static_cast<std::uint8_t*>(av_malloc(static_cast<size_t>(bytes))) : nullptr;
    mpFrame = av_frame_alloc();
    mpPacket = av_packet_alloc();
    if (!mpPicture || !mpFrame || !mpPacket) {
        Close();
        return Fail(__LINE__, ERR_NO_MEMORY, "Init", "picture buffer, frame or packet not allocated");
    }
    mPictureBytes = bytes;
    // The frame only points into mpPicture and does not own it, so Close frees the two separately.
    av_image_fill_arrays(mpFrame->data, mpFrame->linesize, mpPicture, contextFormat, p.width, p.height, 1);
    mpFrame->format = contextFormat;
    mpFrame->width = p.width;
    mpFrame->height = p.height;
    mpFrame->quality = 1;
    mpFrame->interlaced_frame = p.interlaced ? 1 : 0;
    mpFrame->top_field_first = p.topFieldFirst ? 1 : 0;
    mInputFormat = inputFormat;

    // Without a scaler EncodeFrame copies the picture unchanged. The scaler keeps the raster and
    // changes only the pixel format, for instance BGRA to 4:2:0.
    if (p.inputPixelKind != VIDEO_PIXEL_V210 && inputFormat != contextFormat) {
        mpScaler = sws_getContext(p.width, p.height, inputFormat, p.width, p.height, contextFormat, SWS_BICUBIC,
                                  nullptr, nullptr, nullptr);
        if (!mpScaler) {
            Close();
            return Fail(__LINE__, ERR_SCALER, "Init", "sws_getContext failed");
        }
    }
    // In this class success is recorded only here. Later calls that succeed leave the last error
    // untouched, so it has a meaning only after a call returned false.
    mLastError = ERR_SUCCESS;
    return true;
}

// Returning true with got packet false means the encoder took the picture but has no output yet.
// The checks and the conversion come before the old packet is dropped, so a refused picture leaves
// a ready coded frame in place.
bool VideoEncoder::EncodeFrame(int size, const std::uint8_t* picture, std::int64_t timeStamp, bool* gotPacket)
{
    if (gotPacket)
        *gotPacket = false;
    if (!mpContext)
        return Fail(__LINE__, ERR_NOT_STARTED, "EncodeFrame", "no codec context");
    if (size <= 0 || !picture)
        return Fail(__LINE__, ERR_AV_PARAMETERS, "EncodeFrame", "size <= 0 || !picture");
    // Once EncodeDelayed has begun, only Close or a new Init makes the encoder accept pictures
    // again.
    if (mDraining)
        return Fail(__LINE__, ERR_ENCODE_VIDEO, "EncodeFrame", "the encoder is draining");

    const int w = mParams.width, h = mParams.height;
    const AVPixelFormat contextFormat = mpContext->pix_fmt;
    if (mParams.inputPixelKind == VIDEO_PIXEL_V210) {
        // The whole V210 picture is read: a shorter one is refused.
        if (static_cast<long>(size) < static_cast<long>(V210LinePitch(w)) * h)
            return Fail(__LINE__, ERR_AV_PARAMETERS, "EncodeFrame", "V210 picture smaller than its raster");
        // The unpackers write straight into mpPicture through the frame's plane pointers, with no
        // intermediate picture.
        std::uint8_t* const planes[3] = {mpFrame->data[0], mpFrame->data[1], mpFrame->data[2]};
        const int strides[3] = {mpFrame->linesize[0], mpFrame->linesize[1], mpFrame->linesize[2]};
        switch (contextFormat) {
        case AV_PIX_FMT_YUV420P:
            UnpackV210ToYuv420p(w, h, picture, planes, strides);
            break;
        case AV_PIX_FMT_YUV420P10LE:
            UnpackV210ToYuv420p10(w, h, picture, planes, strides);
            break;
        case AV_PIX_FMT_YUV422P10LE:
            UnpackV210ToYuv422p10(w, h, picture, planes, strides);
            break;
        default:
            return Fail(__LINE__, ERR_PIXEL_FORMAT, "EncodeFrame", "no V210 unpacker for the context format");
        }
    } else if (!mpScaler) {
        std::memcpy(mpPicture, picture, static_cast<size_t>(std::min(mPictureBytes, size)));
    } else {
        const AVPixelFormat inputFormat = static_cast<AVPixelFormat>(mInputFormat);
        // The scaler reads the whole picture: a shorter one is refused.
        if (size < av_image_get_buffer_size(inputFormat, w, h, 1))
            return Fail(__LINE__, ERR_AV_PARAMETERS, "EncodeFrame", "picture smaller than its raster");
        std::uint8_t* sourceData[4] = {};
        int sourceLines[4] = {};
        // Sets pointers and strides into the caller's picture without copying pixels, so the
        // picture has to stay valid until sws_scale returns.
        av_image_fill_arrays(sourceData, sourceLines, picture, inputFormat, w, h, 1);
        sws_scale(mpScaler, sourceData, sourceLines, 0, h, mpFrame->data, mpFrame->linesize);
    }

    mpFrame->pts = timeStamp;
    // A coded frame that was not fetched since the last call is lost here, so GetCodedFrame has to
    // run before the next picture.
    av_packet_unref(mpPacket);
    mHasPacket = false;
    // The frame's data is not reference counted, so FFmpeg copies it if it needs to keep it. That
    // is why the same mpPicture can be refilled for the next picture.
    const int sent = avcodec_send_frame(mpContext, mpFrame);
    if (sent < 0) {
        GlobalOmekLog.Log(OmekLogTrace, sent, OMEK_FFAVSTREAM_SOURCE "avstreamcodec::VideoEncoder::EncodeFrame - avcodec_send_frame");
        return Fail(__LINE__, ERR_ENCODE_VIDEO, "EncodeFrame", "avcodec_send_frame failed");
    }
    return ReceivePacket(gotPacket);
}

// Sorts the encoder's answer into three cases: a packet is ready, more input is needed (true, with
// got packet left alone), or false for the end and for errors.
bool VideoEncoder::ReceivePacket(bool* gotPacket)
{
    const int received = avcodec_receive_packet(mpContext, mpPacket);
    if (received == 0) {
        mHasPacket = true;
        if (gotPacket)
            *gotPacket = true;
        return true;
    }
    if (received == AVERROR(EAGAIN))
        return true;
    // The end of the stream is the normal finish of draining, so it sets the error directly and is
    // not logged as Fail would do.
    if (received == AVERROR_EOF) {
        mLastError = ERR_NO_DATA;
        return false;
    }
    GlobalOmekLog.Log(OmekLogTrace, received, OMEK_FFAVSTREAM_SOURCE "avstreamcodec::VideoEncoder - avcodec_receive_packet");
    return Fail(__LINE__, ERR_ENCODE_VIDEO, "EncodeFrame", "avcodec_receive_packet failed");
}

// The first call sends a null frame, which tells FFmpeg that no more input follows. Each call then
// fetches a single packet, so the caller repeats it until it returns false.
bool VideoEncoder::EncodeDelayed()
{
    if (!mpContext)
        return Fail(__LINE__, ERR_NOT_STARTED, "EncodeDelayed", "no codec context");
    av_packet_unref(mpPacket);
    mHasPacket = false;
    if (!mDraining) {
        // Set before sending, so the null frame goes out only once even when sending fails, and
        // EncodeFrame refuses pictures from now on.
        mDraining = true;
        const int sent = avcodec_send_frame(mpContext, nullptr);
        if (sent < 0 && sent != AVERROR_EOF) {
            GlobalOmekLog.Log(OmekLogTrace, sent, OMEK_FFAVSTREAM_SOURCE "avstreamcodec::VideoEncoder::EncodeDelayed - avcodec_send_frame");
            return Fail(__LINE__, ERR_ENCODE_VIDEO, "EncodeDelayed", "avcodec_send_frame failed");
        }
    }
    bool got = false;
    if (!ReceivePacket(&got))
        return false;  // error 25 at the end, 7 on failure
    if (!got) {
        mLastError = ERR_NO_DATA;  // a drained encoder answers with its end, never "again"
        return false;
    }
    return true;
}

// Has to be read before GetCodedFrame, which releases the packet and its time stamp with it.
std::int64_t VideoEncoder::GetCodedTimeStamp() const
{
    return mHasPacket ? mpPacket->pts : -1;
}

void VideoEncoder::ReleaseCodedFrame()
{
    // The test allows a call before Init or after Close, when there is no packet object.
    if (mpPacket)
        av_packet_unref(mpPacket);
    mHasPacket = false;
}

// The outputs are zeroed first, so every failure reports size 0, and any of the three pointers may
// be null.
bool VideoEncoder::GetCodedFrame(int capacity, std::uint8_t* buffer, int* size, int* padBytes, int* pictureType)
{
    if (size)
        *size = 0;
    if (padBytes)
        *padBytes = 0;
    if (pictureType)
        *pictureType = 0;
    if (!mpContext || !mHasPacket)
        return Fail(__LINE__, ERR_NO_DATA, "GetCodedFrame", "no coded frame ready");
    const int packetSize = mpPacket->size;
    // Every exit below releases the packet, failures included, so a call refused for lack of
    // capacity cannot be repeated with a larger buffer.
    auto release = [this] {
        av_packet_unref(mpPacket);
        mHasPacket = false;
    };
    // Must come before the padding is computed, which would turn negative for a larger frame. It
    // also covers the XAVC types that are not padded.
    if (mXavc && packetSize > mFrameSizeLimit) {
        release();
        GlobalOmekLog.Log(OmekLogTrace, packetSize, OMEK_FFAVSTREAM_SOURCE "avstreamcodec::VideoEncoder::GetCodedFrame - coded frame size");
        return Fail(__LINE__, ERR_CBR_LIMIT, "GetCodedFrame", "coded frame larger than the limit");
    }
    int total = packetSize, pad = 0;
    if (mPadToLimit) {
        // With a limit of 568832 bytes, a packet of 500000 bytes gets 68832 zero bytes and the
        // reported size is 568832. The capacity check below therefore needs room for the padding
        // too.
        pad = mFrameSizeLimit - packetSize;
        total = mFrameSizeLimit;
    }
    if (!buffer || capacity < total) {
        release();
        return Fail(__LINE__, ERR_BUFFER_OVERFLOW, "GetCodedFrame", "capacity < size");
    }
    std::memcpy(buffer, mpPacket->data, static_cast<size_t>(packetSize));
    if (pad > 0)
        std::memset(buffer + packetSize, 0, static_cast<size_t>(pad));
    int type = 0;
    size_t statsSize = 0;
    // Byte 4 of FFmpeg's quality statistics is the picture type, hence the minimum size of 5.
    // Without them only a key frame can be named, and any other picture is reported as 0.
    const std::uint8_t* stats = av_packet_get_side_data(mpPacket, AV_PKT_DATA_QUALITY_STATS, &statsSize);
    if (stats && statsSize >= 5)
        type = stats[4];
    else if (mpPacket->flags & AV_PKT_FLAG_KEY)
        type = AV_PICTURE_TYPE_I;
    // Only now, because the packet data and the statistics pointer both refer to memory that the
    // packet holds.
    release();
    if (size)
        *size = total;
    if (padBytes)
        *padBytes = pad;
    if (pictureType)
        *pictureType = type;
    return true;
}

// Works on a partly opened encoder and may be called repeatedly, since each of these free
// functions accepts null. The parameters, limit and last error are kept, so they can still be read
// after closing.
void VideoEncoder::Close()
{
    std::lock_guard<std::recursive_mutex> guard(ffmpegCodecLock());
    avcodec_free_context(&mpContext);
    av_freep(&mpPicture);
    mPictureBytes = 0;
    av_frame_free(&mpFrame);
    av_packet_free(&mpPacket);
    sws_freeContext(mpScaler);
    // sws_freeContext takes the pointer by value, unlike the calls above, so it has to be cleared
    // by hand to prevent a second free.
    mpScaler = nullptr;
    mHasPacket = false;
    mDraining = false;
}

// Picks a table by frame rate, a row by pixel type and a field by height and scan. Pixel type 143
// at 29.97 frames/s, 1080 lines and interlaced gives k2997[1].i1080, which is 4. The tables use
// each index from 0 to 35, so 36 cannot be mistaken for a preset.
int GetXavcPresetIndex(int pixelType, double frameRate, int height, bool progressive)
{
    if (height != 720 && height != 1080)
        return 36;
    int column;
    switch (pixelType) {
    case 142:
        column = 0;
        break;
    case 143:
        column = 1;
        break;
    case 168:
        column = 2;
        break;
    default:
        return 36;
    }
    const bool hd = height == 1080;
    // Per rate row and pixel type: {1080 progressive, 1080 interlaced, 720}.
    struct Cell {
        int p1080, i1080, p720;
    };
    // Where both 1080 entries are equal, as in this table and those for 50 and 59.94, the scan
    // type makes no difference. It is not looked at for 720 lines either.
    static const Cell k2398[3] = {{10, 10, 15}, {0, 0, 5}, {20, 20, 25}};
    static const Cell k25[3] = {{11, 13, 16}, {1, 3, 6}, {21, 23, 26}};
    static const Cell k2997[3] = {{12, 14, 17}, {2, 4, 7}, {22, 24, 27}};
    static const Cell k50[3] = {{30, 30, 18}, {32, 32, 8}, {34, 34, 28}};
    static const Cell k5994[3] = {{31, 31, 19}, {33, 33, 9}, {35, 35, 29}};
    const Cell* row;
    // The fractional rates are matched as open ranges, so 23.976 and 23.98 both fit, while exactly
    // 24, 30 or 60 frames/s has no preset.
    if (frameRate > 23.9 && frameRate < 24.0)
        row = k2398;
    else if (frameRate == 25.0)
        row = k25;
    else if (frameRate > 29.9 && frameRate < 30.0)
        row = k2997;
    else if (frameRate == 50.0)
        row = k50;
    else if (frameRate > 59.9 && frameRate < 60.0)
        row = k5994;
    else
        return 36;
    const Cell& cell = row[column];
    if (!hd)
        return cell.p720;
    return progressive ? cell.p1080 : cell.i1080;
}

}  // namespace avstreamcodec

namespace avcintra {

// Kinds 5 to 9 are half the size of kinds 0 to 4, and 15 to 19 half of 10 to 14. The sizes of
// kinds 0 to 14 are 512 bytes below the limits of types 11 and 12 in kXavcTypes, for example
// 568320 against 568832. Callers have to test for -1 before using the result as a length.
int GetFrameSizeForFormat(int formatKind)
{
    switch (formatKind) {
    case 0:
    case 2:
    case 4:
        return 472064;
    case 1:
    case 3:
        return 568320;
    case 5:
    case 7:
    case 9:
        return 236032;
    case 6:
    case 8:
        return 284160;
    case 10:
    case 12:
    case 14:
        return 232448;
    case 11:
    case 13:
        return 280576;
    case 15:
    case 17:
    case 19:
        return 116224;
    case 16:
    case 18:
        return 140288;
    default:
        return -1;
    }
}

}  // namespace avcintra
