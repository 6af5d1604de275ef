// The DV codec libraries layer over libavcodec's DV codec and libswscale.
#include "platform/sdk/dv/dv_codec.h"

#include "platform/qemlog/OmekLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/dv_profile.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <new>

namespace {

// Turns a libavcodec error code into text, so a log entry carries both the number and the reason.
// The callers go on to return their own failure value.
void LogAv(const char* text, int code)
{
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, reason, sizeof reason);
    GlobalOmekLog.Logf(OmekLogTrace, code, "DVCodec: %s failed: %s", text, reason);
}

// Coded form of a DV frame.
struct Coding {
    int width = 0, height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    AVRational rate{0, 1};
    // Zero means "not set" and leaves the encoder's aspect ratio alone. The denominator is 1
    // because av_cmp_q gives 0 for two 0/1 values but not for 0/0, which would make equal codings
    // look different.
    AVRational aspect{0, 1};
    bool interlaced = true;
    bool operator==(const Coding& o) const
    {
        return width == o.width && height == o.height && format == o.format && av_cmp_q(rate, o.rate) == 0 &&
               av_cmp_q(aspect, o.aspect) == 0 && interlaced == o.interlaced;
    }
};

// Maps picture size and flags to a coded form, returning false when no DV form matches. The HD
// flag is tested first, then DVCPRO50 before DVCPRO25, so the earlier one wins if several are set.
// The 50 Hz flag counts for HD alone; in SD the height decides the rate.
bool CodingOf(int width, int height, std::uint32_t flags, Coding* c)
{
    const bool wide = flags & kDvFlagWide;
    if (flags & kDvFlagDvcProHd) {
        const bool fifty = flags & kDvFlag50Hz;
        c->format = AV_PIX_FMT_YUV422P;
        // Either dimension selects the 720-line branch, and then both must match, so 1280x1080 is
        // refused here.
        if (width == 1280 || height == 720) {
            if (width != 1280 || height != 720)
                return false;
            c->width = 960;
            c->height = 720;
            c->rate = fifty ? AVRational{50, 1} : AVRational{60000, 1001};
            c->interlaced = false;
        } else {
            if (width != 1920 || height != 1080)
                return false;
            c->width = fifty ? 1440 : 1280;
            c->height = 1080;
            c->rate = fifty ? AVRational{25, 1} : AVRational{30000, 1001};
        }
        return true;
    }
    if (width != 720 || (height != 576 && height != 480))
        return false;
    const bool pal = height == 576;
    c->width = 720;
    c->height = height;
    c->rate = pal ? AVRational{25, 1} : AVRational{30000, 1001};
    if (flags & kDvFlagDvcPro50)
        c->format = AV_PIX_FMT_YUV422P;
    else if (flags & kDvFlagDvcPro25)
        c->format = AV_PIX_FMT_YUV411P;
    else
        c->format = pal ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV411P;
    // Pixel aspect ratios that bring 720 samples to the display shape: 720 x 64/45 = 1024 for 576
    // lines (16:9), and 720 x 8/9 = 640 for 480 lines (4:3).
    c->aspect = pal ? (wide ? AVRational{64, 45} : AVRational{16, 15}) : (wide ? AVRational{32, 27} : AVRational{8, 9});
    return true;
}

// Writes video-range black in UYVY order, chroma 128 then luma 16. An odd last byte is left as it
// was.
void FillBlack(std::uint8_t* line, int bytes)
{
    for (int i = 0; i + 1 < bytes; i += 2) {
        line[i] = 128;
        line[i + 1] = 16;
    }
}

}  // namespace

// Owns its libav objects. The free functions accept null pointers, so deleting a partly built
// encoder works, which DVEncNew relies on when an allocation fails.
struct dv_encoder {
    AVCodecContext* context = nullptr;
    Coding coding;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    std::int64_t pts = 0;
    ~dv_encoder()
    {
        avcodec_free_context(&context);
        av_frame_free(&frame);
        av_packet_free(&packet);
        sws_freeContext(scaler);
    }
};

struct dv_decoder {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    ~dv_decoder()
    {
        avcodec_free_context(&context);
        av_frame_free(&frame);
        av_packet_free(&packet);
        sws_freeContext(scaler);
    }
};

// Allocates the reusable frame and packet but opens no codec, because raster and format are known
// only when DVEncodeFrame gets its first picture.
dv_encoder* DVEncNew()
{
    auto* e = new (std::nothrow) dv_encoder;
    if (!e)
        return nullptr;
    e->frame = av_frame_alloc();
    e->packet = av_packet_alloc();
    if (!e->frame || !e->packet || !avcodec_find_encoder(AV_CODEC_ID_DVVIDEO)) {
        GlobalOmekLog.Log(OmekLogTrace, 0, "DVCodec: the DV encoder could not be set up");
        delete e;
        return nullptr;
    }
    return e;
}

void DVEncFree(dv_encoder* encoder) { delete encoder; }

// Encodes one UYVY picture and returns the size of the DV frame in bytes, or 0 on failure. The
// unnamed parameters are ignored.
int DVEncodeFrame(dv_encoder* e, const std::uint8_t* input, int linePitch, std::uint8_t* output, int outputSize,
                  int width, int height, int, std::uint32_t flags, std::uint32_t fourcc, int, int)
{
    // UYVY takes two bytes a pixel, so a 1920-wide picture needs a pitch of at least 3840.
    if (!e || !input || !output || outputSize <= 0 || fourcc != kDvFourccUyvy || linePitch < 2 * width) {
        GlobalOmekLog.Log(OmekLogTrace, linePitch, "DVCodec: invalid encode parameters");
        return 0;
    }
    Coding coding;
    if (!CodingOf(width, height, flags, &coding)) {
        GlobalOmekLog.Logf(OmekLogTrace, flags, "DVCodec: no DV coding for %dx%d with these flags", width, height);
        return 0;
    }
    // An open codec context cannot change its raster, so a new coding needs a new context. Freeing
    // sets the pointer to null; if a later step fails, the next call sees no context and tries
    // again.
    if (!e->context || !(e->coding == coding)) {
        avcodec_free_context(&e->context);
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
        AVCodecContext* c = avcodec_alloc_context3(codec);
        if (!c)
            return 0;
        c->width = coding.width;
        c->height = coding.height;
        c->pix_fmt = coding.format;
        // The time base is the inverse of the frame rate, such as 1001/30000, so one pts step is
        // one frame.
        c->time_base = AVRational{coding.rate.den, coding.rate.num};
        c->framerate = coding.rate;
        if (coding.aspect.num)
            c->sample_aspect_ratio = coding.aspect;
        if (coding.interlaced)
            c->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
        const int rc = avcodec_open2(c, codec, nullptr);
        if (rc < 0) {
            LogAv("opening the DV encoder", rc);
            avcodec_free_context(&c);
            return 0;
        }
        e->context = c;
        e->coding = coding;
        // Unreferencing resets the frame's fields as well as its buffers, so size and format must
        // be set after it and before the new buffer is requested.
        av_frame_unref(e->frame);
        e->frame->width = coding.width;
        e->frame->height = coding.height;
        e->frame->format = coding.format;
        if (av_frame_get_buffer(e->frame, 0) < 0) {
            avcodec_free_context(&e->context);
            return 0;
        }
    }
    // The encoder may still hold a reference to the previous picture's buffer; this gives the
    // frame its own buffer before the scaler overwrites it.
    if (av_frame_make_writable(e->frame) < 0)
        return 0;
    // Reuses the scaler while its parameters match, otherwise frees it and makes another, so the
    // result must replace the stored pointer. Source and coded heights are equal here: lines are
    // never mixed vertically, which keeps the two fields apart.
    e->scaler = sws_getCachedContext(e->scaler, width, height, AV_PIX_FMT_UYVY422, coding.width, coding.height,
                                     coding.format, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!e->scaler) {
        GlobalOmekLog.Log(OmekLogTrace, 0, "DVCodec: no picture scaler for the DV raster");
        return 0;
    }
    const std::uint8_t* src[4] = {input, nullptr, nullptr, nullptr};
    const int srcStride[4] = {linePitch, 0, 0, 0};
    sws_scale(e->scaler, src, srcStride, 0, height, e->frame->data, e->frame->linesize);
    e->frame->pts = e->pts++;
    e->frame->interlaced_frame = coding.interlaced;
    // 480-line DV stores the bottom field first; the other rasters are marked top field first.
    e->frame->top_field_first = coding.height != 480;
    int rc = avcodec_send_frame(e->context, e->frame);
    if (rc < 0) {
        LogAv("sending a picture to the DV encoder", rc);
        return 0;
    }
    // DV frames are coded independently, so each picture sent yields its packet at once and no
    // flush is needed.
    rc = avcodec_receive_packet(e->context, e->packet);
    if (rc < 0) {
        LogAv("receiving a DV frame", rc);
        return 0;
    }
    const int size = e->packet->size;
    if (size > outputSize) {
        GlobalOmekLog.Logf(OmekLogTrace, size, "DVCodec: the DV frame does not fit the output (%d bytes)",
                           outputSize);
        av_packet_unref(e->packet);
        return 0;
    }
    std::memcpy(output, e->packet->data, static_cast<size_t>(size));
    av_packet_unref(e->packet);
    return size;
}

dv_decoder* DVDecNew()
{
    auto* d = new (std::nothrow) dv_decoder;
    if (!d)
        return nullptr;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
    d->frame = av_frame_alloc();
    d->packet = av_packet_alloc();
    d->context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!d->frame || !d->packet || !d->context) {
        GlobalOmekLog.Log(OmekLogTrace, 0, "DVCodec: the DV decoder could not be set up");
        delete d;
        return nullptr;
    }
    // A single thread avoids the delay of frame threading. DVDecodeFrame expects the picture
    // straight after sending its packet.
    d->context->thread_count = 1;
    const int rc = avcodec_open2(d->context, codec, nullptr);
    if (rc < 0) {
        LogAv("opening the DV decoder", rc);
        delete d;
        return nullptr;
    }
    return d;
}

void DVDecFree(dv_decoder* decoder) { delete decoder; }

// Decodes one DV frame into a UYVY picture of the caller's size and returns inputBytes, or 0 on
// failure. No output size is passed, so the buffer must hold height lines of linePitch bytes.
int DVDecodeFrame(dv_decoder* d, const std::uint8_t* input, int inputBytes, std::uint8_t* output, int linePitch,
                  int width, int height, int, std::uint32_t fourcc, int, int)
{
    if (!d || !input || inputBytes <= 0 || !output || width <= 0 || height <= 0 || linePitch < 2 * width ||
        fourcc != kDvFourccUyvy) {
        GlobalOmekLog.Log(OmekLogTrace, inputBytes, "DVCodec: invalid decode parameters");
        return 0;
    }
    // The copy gives the decoder the zeroed padding it requires after the data, which the caller's
    // buffer may lack.
    if (av_new_packet(d->packet, inputBytes) < 0)
        return 0;
    std::memcpy(d->packet->data, input, static_cast<size_t>(inputBytes));
    int rc = avcodec_send_packet(d->context, d->packet);
    av_packet_unref(d->packet);
    if (rc < 0) {
        LogAv("sending a DV frame to the decoder", rc);
        return 0;
    }
    av_frame_unref(d->frame);
    rc = avcodec_receive_frame(d->context, d->frame);
    if (rc < 0) {
        LogAv("receiving a decoded DV frame", rc);
        return 0;
    }
    // 480 coded lines into a 486-line raster go to lines 2 to 481.
    int top = 0, lines = height;
    if (height == 486 && d->frame->height == 480) {
        top = 2;
        lines = 480;
        for (int y = 0; y < height; ++y)
            if (y < top || y >= top + lines)
                FillBlack(output + static_cast<std::ptrdiff_t>(y) * linePitch, 2 * width);
    }
    // Source size and format come from the decoded frame, so the stream may change between calls;
    // the picture is stretched to the requested raster, for example 1440 samples to 1920.
    d->scaler = sws_getCachedContext(d->scaler, d->frame->width, d->frame->height,
                                     static_cast<AVPixelFormat>(d->frame->format), width, lines,
                                     AV_PIX_FMT_UYVY422, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!d->scaler) {
        GlobalOmekLog.Log(OmekLogTrace, d->frame->format, "DVCodec: no picture scaler for the decoded frame");
        av_frame_unref(d->frame);
        return 0;
    }
    std::uint8_t* dst[4] = {output + static_cast<std::ptrdiff_t>(top) * linePitch, nullptr, nullptr, nullptr};
    const int dstStride[4] = {linePitch, 0, 0, 0};
    sws_scale(d->scaler, d->frame->data, d->frame->linesize, 0, d->frame->height, dst, dstStride);
    av_frame_unref(d->frame);
    return inputBytes;
}

// Reads a frame's header without decoding it. Unlike the encode and decode calls, it returns 0 on
// success and 1 on failure, and a failure leaves the record untouched.
int DVGetInfoEx(const std::uint8_t* frame, int bytes, DVInfoEx* info, void*, void*)
{
    static_assert(sizeof(DVInfoEx) == 72, "the information record is 72 bytes");
    if (!frame || bytes <= 0 || !info || info->size != sizeof(DVInfoEx)) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, "vrel/platform/dv_codec: DVGetInfoEx - invalid parameters");
        return 1;
    }
    const AVDVProfile* profile = av_dv_frame_profile(nullptr, frame, unsigned(bytes));
    // A truncated frame is refused too: the buffer must hold the profile's whole frame, which also
    // covers the header byte read below.
    if (!profile || bytes < profile->frame_size) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, "vrel/platform/dv_codec: DVGetInfoEx - no DV frame header");
        return 1;
    }
    // Clears everything after the size field, which the caller has filled in and which was checked
    // above.
    std::memset(reinterpret_cast<std::uint8_t*>(info) + sizeof info->size, 0, sizeof(DVInfoEx) - sizeof info->size);
    info->frameRateCode = profile->dsf ? 1 : 0;
    // HD reports the display raster instead of the coded one, so 1280 or 1440 coded samples both
    // give 1920.
    if (profile->height >= 1080) {
        info->format = 4;
        info->width = 1920;
        info->height = 1080;
    } else if (profile->height == 720) {
        info->format = 5;
        info->width = 1280;
        info->height = 720;
    } else {
        info->width = profile->width;
        info->height = profile->height;
        // The application ID of the header block tells IEC DV (0) from
        // DVCPRO (1); 4:2:2 frames are DVCPRO50.
        const int apt = frame[4] & 7;
        if (profile->pix_fmt == AV_PIX_FMT_YUV422P)
            info->format = 3;
        else
            info->format = apt == 0 ? 1 : 2;
    }
    return 0;
}
