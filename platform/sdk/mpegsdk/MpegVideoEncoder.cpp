// The MPEG-1/2 video encoder of the SDK layer over libavcodec.
#include "platform/sdk/mpegsdk/MpegSdkInternal.h"
#include "platform/sdk/mpegsdk/mpeg_video_enc.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <thread>
#include <vector>

struct mpegvenc_s {
    mpeg_get_rc_t getRc = nullptr;
    alignas(8) mpeg_v_settings settings{};
    int cpu = -1;
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    bufstream_tt* output = nullptr;
    std::int64_t framesIn = 0;
    bool dtsShiftKnown = false;
    std::int64_t dtsShift = 0;
    int tickNumerator = 25, tickDenominator = 1;  // frame rate
    std::map<std::int64_t, mpeg_user_data*> userData;  // by picture number
    std::vector<std::uint8_t> coded;  // the coded picture being delivered
    mpeg_au_info info{};
    bool done = false;
};

namespace {

using mpegsdk::Report;

void FreeCodec(mpegvenc_tt* e)
{
    avcodec_free_context(&e->context);
    av_frame_free(&e->frame);
    av_packet_free(&e->packet);
    sws_freeContext(e->scaler);
    e->scaler = nullptr;
}

int ProfileOf(const mpeg_v_settings& s)
{
    switch (s.profile) {
    case MPEG_PROFILE_422: return FF_PROFILE_MPEG2_422;
    case MPEG_PROFILE_HIGH: return FF_PROFILE_MPEG2_HIGH;
    case MPEG_PROFILE_SIMPLE: return FF_PROFILE_MPEG2_SIMPLE;
    default: return FF_PROFILE_MPEG2_MAIN;
    }
}

int LevelOf(const mpeg_v_settings& s)
{
    if (s.profile == MPEG_PROFILE_422)
        return s.level == MPEG_LEVEL_HIGH ? 2 : 5;  // 4:2:2 profile: escape levels of High and Main
    return s.level;
}

// Opens libavcodec's encoder for the settings; false after a report.
bool OpenCodec(mpegvenc_tt* e)
{
    const mpeg_v_settings& s = e->settings;
    const bool mpeg1 = mpegIsMpeg1Type(s.video_type);
    const AVCodec* codec = avcodec_find_encoder(mpeg1 ? AV_CODEC_ID_MPEG1VIDEO : AV_CODEC_ID_MPEG2VIDEO);
    if (!codec) {
        Report(e->getRc, "mpegOutVideoInit: no MPEG video encoder in this FFmpeg");
        return false;
    }
    const double exactRate = s.frame_rate;
    mpegsdk::VideoFrameRate(s.frame_rate_code, exactRate, mpeg1, &e->tickNumerator, &e->tickDenominator);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    e->frame = av_frame_alloc();
    e->packet = av_packet_alloc();
    if (!c || !e->frame || !e->packet) {
        avcodec_free_context(&c);
        Report(e->getRc, "mpegOutVideoInit: out of memory");
        return false;
    }
    e->context = c;
    c->width = s.horizontal_size;
    c->height = s.vertical_size;
    c->pix_fmt = s.chroma_format == 2 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{e->tickDenominator, e->tickNumerator};
    c->framerate = AVRational{e->tickNumerator, e->tickDenominator};
    c->gop_size = s.N <= 1 ? 0 : s.N;
    c->max_b_frames = s.N <= 1 ? 0 : std::max(0, s.M - 1);
    c->intra_dc_precision = s.intra_dc_precision;
    if (!mpeg1) {
        c->profile = ProfileOf(s);
        c->level = LevelOf(s);
    }
    // Aspect: a sample aspect that makes the wanted display aspect; the
    // sequence headers are stamped with the exact code afterwards.
    static const int dar[5][2] = {{1, 1}, {1, 1}, {4, 3}, {16, 9}, {221, 100}};
    if (!mpeg1 && s.aspect_ratio >= 2 && s.aspect_ratio <= 4)
        c->sample_aspect_ratio = av_d2q(static_cast<double>(dar[s.aspect_ratio][0]) * s.vertical_size /
                                            (static_cast<double>(dar[s.aspect_ratio][1]) * s.horizontal_size),
                                        10000);
    else
        c->sample_aspect_ratio = AVRational{1, 1};
    // The video buffer holds at least two pictures at the average rate.
    // The record is packed: its doubles are copied out before std::min and
    // std::max take them by reference.
    const double averageRate = s.bit_rate, maximumRate = s.max_bit_rate, minimumRate = s.min_bit_rate;
    const int vbvSize = s.vbv_buffer_size;
    std::int64_t vbvBits = static_cast<std::int64_t>(std::max(1, vbvSize)) * 16384;
    const std::int64_t twoPictures =
        static_cast<std::int64_t>(2.0 * std::max(averageRate, maximumRate) * e->tickDenominator / e->tickNumerator);
    // An intra-only stream at a constant rate is stored in edit units of one
    // picture's share of the rate: its buffer holds exactly that (the least
    // the encoder accepts), so that the rate control re-codes a picture that
    // would not fit instead of letting it borrow from the next.
    const bool intraCbr = s.bit_rate_mode == MPEG_RATE_CBR && s.N <= 1;
    const std::int64_t rate = static_cast<std::int64_t>(std::max(averageRate, maximumRate));
    const std::int64_t onePicture =
        e->tickNumerator > 0 ? (rate * e->tickDenominator + e->tickNumerator - 1) / e->tickNumerator : 0;
    if (intraCbr && onePicture > 0)
        vbvBits = onePicture;
    else if (s.bit_rate_mode != MPEG_RATE_CQ && vbvBits < twoPictures)
        vbvBits = (twoPictures + 16383) / 16384 * 16384;
    if (s.bit_rate_mode == MPEG_RATE_CQ) {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * s.quant;
    } else {
        c->bit_rate = static_cast<std::int64_t>(s.bit_rate);
        c->rc_buffer_size = static_cast<int>(vbvBits);
        c->rc_initial_buffer_occupancy = static_cast<int>(intraCbr ? vbvBits : vbvBits * 3 / 4);
        if (s.bit_rate_mode == MPEG_RATE_CBR) {
            c->rc_max_rate = c->bit_rate;
            c->rc_min_rate = c->bit_rate;
        } else {
            c->rc_max_rate = static_cast<std::int64_t>(std::max(maximumRate, averageRate));
            c->rc_min_rate = static_cast<std::int64_t>(std::min(minimumRate, averageRate));
        }
        c->rc_max_available_vbv_use = 1.0f;
        c->rc_min_vbv_overflow_use = 1.0f;
    }
    if (!s.progressive)
        c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    if (s.closed_gop_interval == 1)
        c->flags |= AV_CODEC_FLAG_CLOSED_GOP;
    // libavcodec codes closed GOPs only with a fixed GOP structure.
    if (!(s.flags & MPEG_VFLAG_SCENE_CUT) || s.closed_gop_interval >= 1)
        av_opt_set_int(c, "sc_threshold", 1000000000, AV_OPT_SEARCH_CHILDREN);
    av_opt_set_int(c, "b_strategy", (s.flags & MPEG_VFLAG_ADAPTIVE_B) ? 1 : 0, AV_OPT_SEARCH_CHILDREN);
    // Performance level: macroblock decision and trellis quantisation.
    const int level = s.performance_level;
    c->mb_decision = level < 8 ? FF_MB_DECISION_SIMPLE : (level < 16 ? FF_MB_DECISION_BITS : FF_MB_DECISION_RD);
    av_opt_set_int(c, "trellis", (!s.online && level >= 24) ? 1 : 0, AV_OPT_SEARCH_CHILDREN);
    const int searchQuality = s.motion_search_quality, prefilter = s.prefilter, startFrame = s.tc_start_frame;
    const int quality = std::min(searchQuality, 15);
    c->me_range = 16 + 8 * quality;
    c->dia_size = 1 + quality / 4;
    if (prefilter > 0)
        av_opt_set_int(c, "noise_reduction", 50 * std::min(prefilter, 8), AV_OPT_SEARCH_CHILDREN);
    if (!mpeg1) {
        const bool interlaced = !s.progressive;
        av_opt_set_int(c, "intra_vlc", s.intra_vlc_mode != 0, AV_OPT_SEARCH_CHILDREN);
        av_opt_set_int(c, "non_linear_quant", s.q_scale_mode != 0, AV_OPT_SEARCH_CHILDREN);
        if (s.q_scale_mode != 0)
            c->qmax = 28;  // the non-linear scale reaches 112 at 28
        av_opt_set_int(c, "alternate_scan", s.alternate_scan_mode == 1 || (s.alternate_scan_mode == 2 && interlaced),
                       AV_OPT_SEARCH_CHILDREN);
        av_opt_set_int(c, "seq_disp_ext", 0, AV_OPT_SEARCH_CHILDREN);
        if (s.drop_frame_tc)
            av_opt_set_int(c, "drop_frame_timecode", 1, AV_OPT_SEARCH_CHILDREN);
    }
    av_opt_set_int(c, "timecode_frame_start", std::max(0, startFrame), AV_OPT_SEARCH_CHILDREN);
    c->thread_type = FF_THREAD_SLICE;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    c->thread_count = e->cpu > 0 ? std::min(e->cpu, cores) : std::min(cores, 8);
    const int result = avcodec_open2(c, codec, nullptr);
    if (result < 0) {
        char text[128];
        av_strerror(result, text, sizeof text);
        Report(e->getRc, "mpegOutVideoInit: the encoder refused the settings: %s", text);
        return false;
    }
    return true;
}

// Stamps the settings' aspect ratio code into every sequence header.
void StampAspect(std::vector<std::uint8_t>& data, int code)
{
    if (code < 1 || code > 15)
        return;
    for (std::size_t pos = mpegsdk::NextStartCode(data.data(), data.size(), 0); pos < data.size();
         pos = mpegsdk::NextStartCode(data.data(), data.size(), pos + 4)) {
        const std::uint8_t value = data[pos + 3];
        if (value >= 0x01 && value <= 0xAF)
            return;
        if (value == 0xB3 && pos + 7 < data.size())
            data[pos + 7] = static_cast<std::uint8_t>((code << 4) | (data[pos + 7] & 0x0F));
    }
}

// Takes one coded packet: user data, aspect stamp, time stamps; writes it
// into the output and announces it.
int TakePacket(mpegvenc_tt* e, const AVPacket* packet)
{
    std::vector<std::uint8_t>& data = e->coded;
    data.assign(packet->data, packet->data + packet->size);
    StampAspect(data, e->settings.aspect_ratio);
    mpegsdk::PictureFacts facts = mpegsdk::ScanPicture(data.data(), data.size());
    auto found = e->userData.find(packet->pts);
    if (found != e->userData.end()) {
        mpeg_user_data* ud = found->second;
        if (ud && ud->udata && ud->length > 0 && facts.firstSlice <= data.size()) {
            static const std::uint8_t code[4] = {0, 0, 1, 0xB2};
            std::vector<std::uint8_t> block(code, code + 4);
            block.insert(block.end(), ud->udata, ud->udata + ud->length);
            data.insert(data.begin() + static_cast<std::ptrdiff_t>(facts.firstSlice), block.begin(), block.end());
        }
        if (ud)
            ud->flags |= MPEG_UD_TAKEN;
        e->userData.erase(found);
    }
    if (!e->dtsShiftKnown) {
        e->dtsShiftKnown = true;
        e->dtsShift = packet->dts < 0 ? -packet->dts : 0;
    }
    const auto ticks = [e](std::int64_t frames) {
        return (frames + e->dtsShift) * 27000000LL * e->tickDenominator / e->tickNumerator;
    };
    std::memset(&e->info, 0, sizeof e->info);
    e->info.length = static_cast<std::uint32_t>(data.size());
    e->info.picture_type = static_cast<std::uint16_t>(facts.pictureType);
    e->info.header_flags = static_cast<std::uint16_t>((facts.sequenceHeader ? MPEG_AU_SEQUENCE_HEADER : 0) |
                                                      (facts.gopHeader ? MPEG_AU_GOP_HEADER : 0));
    e->info.dts = ticks(packet->dts);
    e->info.pts = ticks(packet->pts);
    bufstream_tt* out = e->output;
    const auto size = static_cast<std::uint32_t>(data.size());
    if (!out || !out->copybytes || out->copybytes(out, data.data(), size) != size) {
        Report(e->getRc, "mpegOutVideoPutFrame: the output did not take a coded picture of %u bytes", size);
        return MPEG_ERR_OUTPUT;
    }
    if (out->auxinfo && out->auxinfo(out, 0, MPEG_AUX_ACCESS_UNIT, &e->info, sizeof e->info) != 0) {
        Report(e->getRc, "mpegOutVideoPutFrame: the output refused the coded picture of %u bytes", size);
        return MPEG_ERR_OUTPUT;
    }
    return MPEG_OK;
}

int Drain(mpegvenc_tt* e)
{
    int result = MPEG_OK;
    for (;;) {
        const int got = avcodec_receive_packet(e->context, e->packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return result;
        if (got < 0) {
            Report(e->getRc, "mpegOutVideoPutFrame: the encoder failed");
            return MPEG_ERR_FAILED;
        }
        const int taken = TakePacket(e, e->packet);
        if (taken != MPEG_OK)
            result = taken;
        av_packet_unref(e->packet);
    }
}

// Closed GOP interval k above 1: GOPs 0, k, 2k, ... are closed. The GOP
// structure is fixed (no scene cuts), so GOP g starts near picture g x N;
// libavcodec reads its closed-GOP switch when it settles the pictures in
// front of an I picture and when it writes the I picture's GOP header, both
// within M pictures of the GOP start, so the switch is on only in a window of
// M + 1 pictures around the start of each GOP to close.
void ChooseClosedGop(mpegvenc_tt* e, std::int64_t picture)
{
    const mpeg_v_settings& s = e->settings;
    const std::int64_t interval = s.closed_gop_interval;
    const std::int64_t n = s.N;
    if (interval <= 1 || n <= 1)
        return;
    const std::int64_t reach = std::max(1, static_cast<int>(s.M)) + 1;
    const std::int64_t gop = (picture + n / 2) / n;  // the GOP whose start is nearest
    const bool close = std::llabs(picture - gop * n) <= reach && gop % interval == 0;
    if (close)
        e->context->flags |= AV_CODEC_FLAG_CLOSED_GOP;
    else
        e->context->flags &= ~AV_CODEC_FLAG_CLOSED_GOP;
}

AVPixelFormat SourceFormat(std::uint32_t fourcc)
{
    switch (fourcc) {
    case MPEG_FOURCC_UYVY: return AV_PIX_FMT_UYVY422;
    case MPEG_FOURCC_YUYV: return AV_PIX_FMT_YUYV422;
    case MPEG_FOURCC_BGR3: return AV_PIX_FMT_BGR24;
    case MPEG_FOURCC_BGRA:
    case MPEG_FOURCC_BGR4: return AV_PIX_FMT_BGRA;
    case MPEG_FOURCC_I420:
    case MPEG_FOURCC_YV12: return AV_PIX_FMT_YUV420P;
    default: return AV_PIX_FMT_NONE;
    }
}

// UYVY of the coded size straight into the planes (the common case); 4:2:0
// averages the chroma of two lines of the same field.
void UyvyToPlanes(const std::uint8_t* in, int pitch, int width, int height, AVFrame* f, bool interlaced)
{
    if (f->format == AV_PIX_FMT_YUV422P && width % 2 == 0) {
        // 4:2:2: every line of all three planes in one pass.
        for (int y = 0; y < height; ++y)
            mpegsdk::UnpackUyvyRow(in + static_cast<std::ptrdiff_t>(y) * pitch,
                                   f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0],
                                   f->data[1] + static_cast<std::ptrdiff_t>(y) * f->linesize[1],
                                   f->data[2] + static_cast<std::ptrdiff_t>(y) * f->linesize[2], width);
        return;
    }
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* s = in + static_cast<std::ptrdiff_t>(y) * pitch;
        std::uint8_t* luma = f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0];
        for (int x = 0; x < width; ++x)
            luma[x] = s[2 * x + 1];
    }
    const bool full = f->format == AV_PIX_FMT_YUV422P;
    const int rows = full ? height : height / 2;
    for (int r = 0; r < rows; ++r) {
        std::uint8_t* cb = f->data[1] + static_cast<std::ptrdiff_t>(r) * f->linesize[1];
        std::uint8_t* cr = f->data[2] + static_cast<std::ptrdiff_t>(r) * f->linesize[2];
        if (full) {
            const std::uint8_t* s = in + static_cast<std::ptrdiff_t>(r) * pitch;
            for (int x = 0; x < width / 2; ++x) {
                cb[x] = s[4 * x];
                cr[x] = s[4 * x + 2];
            }
            continue;
        }
        int a = 2 * r, b = 2 * r + 1;
        if (interlaced) {
            a = 4 * (r >> 1) + (r & 1);
            b = std::min(a + 2, height - 1);
        }
        const std::uint8_t* s0 = in + static_cast<std::ptrdiff_t>(a) * pitch;
        const std::uint8_t* s1 = in + static_cast<std::ptrdiff_t>(b) * pitch;
        for (int x = 0; x < width / 2; ++x) {
            cb[x] = static_cast<std::uint8_t>((s0[4 * x] + s1[4 * x] + 1) >> 1);
            cr[x] = static_cast<std::uint8_t>((s0[4 * x + 2] + s1[4 * x + 2] + 1) >> 1);
        }
    }
}

bool FillFrame(mpegvenc_tt* e, const std::uint8_t* picture, int pitch, int width, int height, std::uint32_t fourcc)
{
    AVFrame* f = e->frame;
    const AVCodecContext* c = e->context;
    if (av_frame_make_writable(f) < 0)
        return false;
    if (fourcc == MPEG_FOURCC_UYVY && width == c->width && height == c->height) {
        UyvyToPlanes(picture, pitch, width, height, f, !e->settings.progressive);
        return true;
    }
    const AVPixelFormat format = SourceFormat(fourcc);
    const std::uint8_t* planes[4] = {picture, nullptr, nullptr, nullptr};
    int pitches[4] = {pitch, 0, 0, 0};
    if (format == AV_PIX_FMT_YUV420P) {
        const std::uint8_t* second = picture + static_cast<std::ptrdiff_t>(pitch) * height;
        const std::uint8_t* third = second + static_cast<std::ptrdiff_t>(pitch / 2) * ((height + 1) / 2);
        planes[1] = fourcc == MPEG_FOURCC_YV12 ? third : second;
        planes[2] = fourcc == MPEG_FOURCC_YV12 ? second : third;
        pitches[1] = pitches[2] = pitch / 2;
    }
    e->scaler = sws_getCachedContext(e->scaler, width, height, format, c->width, c->height, c->pix_fmt,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!e->scaler)
        return false;
    if (format == AV_PIX_FMT_BGR24 || format == AV_PIX_FMT_BGRA) {
        const int* coefficients = sws_getCoefficients(c->height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601);
        sws_setColorspaceDetails(e->scaler, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    }
    return sws_scale(e->scaler, planes, pitches, 0, height, f->data, f->linesize) == c->height;
}

}  // namespace

extern "C" {

mpegvenc_tt* mpegOutVideoNew(mpeg_get_rc_t getRc, const mpeg_v_settings* settings, int options, int cpu, int,
                             int)
{
    if (mpegOutVideoChkSettings(getRc, settings, options, nullptr) != MPEG_OK)
        return nullptr;
    auto* e = new (std::nothrow) mpegvenc_tt;
    if (!e) {
        Report(getRc, "mpegOutVideoNew: out of memory");
        return nullptr;
    }
    e->getRc = getRc;
    e->settings = *settings;
    e->cpu = cpu;
    return e;
}

int mpegOutVideoInit(mpegvenc_tt* e, bufstream_tt* output, int, void**)
{
    if (!e || !output) {
        if (e)
            Report(e->getRc, "mpegOutVideoInit: no output");
        return MPEG_ERR_PARAMETERS;
    }
    FreeCodec(e);
    e->output = output;
    e->framesIn = 0;
    e->dtsShiftKnown = false;
    e->done = false;
    e->userData.clear();
    if (!OpenCodec(e)) {
        FreeCodec(e);
        return MPEG_ERR_SETTINGS;
    }
    e->frame->format = e->context->pix_fmt;
    e->frame->width = e->context->width;
    e->frame->height = e->context->height;
    if (av_frame_get_buffer(e->frame, 0) < 0) {
        Report(e->getRc, "mpegOutVideoInit: out of memory");
        FreeCodec(e);
        return MPEG_ERR_MEMORY;
    }
    return MPEG_OK;
}

int mpegOutVideoPutFrame(mpegvenc_tt* e, const std::uint8_t* picture, int lineSize, int width, int height,
                         std::uint32_t fourcc, std::uint32_t optionFlags, void** extInfo)
{
    if (!e)
        return MPEG_ERR_PARAMETERS;
    if (!e->context || e->done) {
        Report(e->getRc, "mpegOutVideoPutFrame: the encoder is not initialised");
        return MPEG_ERR_FAILED;
    }
    if (!picture || width <= 0 || height <= 0 || lineSize <= 0 || SourceFormat(fourcc) == AV_PIX_FMT_NONE) {
        Report(e->getRc, "mpegOutVideoPutFrame: invalid picture (%d x %d, line %d, FourCC 0x%08x)", width, height,
               lineSize, fourcc);
        return MPEG_ERR_PARAMETERS;
    }
    if (!FillFrame(e, picture, lineSize, width, height, fourcc)) {
        Report(e->getRc, "mpegOutVideoPutFrame: the picture could not be converted");
        return MPEG_ERR_FAILED;
    }
    AVFrame* f = e->frame;
    f->pts = e->framesIn++;
    f->interlaced_frame = e->settings.progressive ? 0 : 1;
    f->top_field_first = e->settings.top_field_first ? 1 : 0;
    if ((optionFlags & MPEG_PUT_USER_DATA) && extInfo && extInfo[0])
        e->userData[f->pts] = static_cast<mpeg_user_data*>(extInfo[0]);
    ChooseClosedGop(e, f->pts);
    const int sent = avcodec_send_frame(e->context, f);
    if (sent < 0) {
        Report(e->getRc, "mpegOutVideoPutFrame: the encoder refused the picture");
        return MPEG_ERR_FAILED;
    }
    return Drain(e);
}

int mpegOutVideoDone(mpegvenc_tt* e, int abort)
{
    if (!e)
        return MPEG_ERR_PARAMETERS;
    if (!e->context || e->done) {
        e->done = true;
        return abort ? MPEG_OK : MPEG_ERR_FAILED;
    }
    e->done = true;
    if (abort)
        return MPEG_OK;
    if (avcodec_send_frame(e->context, nullptr) != 0) {
        Report(e->getRc, "mpegOutVideoDone: the encoder could not be flushed");
        return MPEG_ERR_FAILED;
    }
    return Drain(e);
}

void mpegOutVideoFree(mpegvenc_tt* e)
{
    if (!e)
        return;
    FreeCodec(e);
    delete e;
}

}  // extern "C"
