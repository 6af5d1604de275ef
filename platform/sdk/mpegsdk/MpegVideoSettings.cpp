// Defaults, performance preset and check of the video settings record.
#include "platform/sdk/mpegsdk/MpegSdkInternal.h"
#include "platform/sdk/mpegsdk/mpeg_video_enc.h"

#include <cstring>

namespace {

// Fills a caller's settings record from a table row chosen by type, then checks such a record
// before use. mpegOutVideoDefaults picks the row and derives the values that depend on the line
// standard. mpegOutVideoPerformance afterwards overwrites two fields, so it has to run after the
// defaults, which clear the record. mpegOutVideoChkSettings reads the record without changing it
// and returns at the first failed test. The tables are constant, so the record itself carries the
// state between calls.
struct Preset {
    int type;
    // Written to video_type in place of the requested type when a kPresets row matches;
    // MPEG_HDV_HD1, for instance, is stored as 19.
    int storedType;
    int width, height;  // 0: the standard-definition size of the line standard
    int profile, level, chroma;
    int N, M;           // 0: 12 for 625 lines, 15 for 525 lines
    int mode;
    double rate, maxRate;
    // For the 25 Mbit/s IMX row, 61 * 16384 = 999424 bits, about one frame at 25 Hz (1000000
    // bits).
    int vbv;            // units of 16384 bits
    int dcPrecision;
    bool progressive;
};

// Defaults of the broadcast presets; any other type takes the MPEG-1 or the
// MPEG-2 row at the end.
const Preset kPresets[] = {
    {MPEG_IMX_25, 2, 720, 0, MPEG_PROFILE_422, MPEG_LEVEL_MAIN, 2, 1, 1, MPEG_RATE_CBR, 25e6, 25e6, 61, 2, false},
    {MPEG_IMX_30, 2, 720, 0, MPEG_PROFILE_422, MPEG_LEVEL_MAIN, 2, 1, 1, MPEG_RATE_CBR, 30e6, 30e6, 73, 2, false},
    {MPEG_IMX_40, 2, 720, 0, MPEG_PROFILE_422, MPEG_LEVEL_MAIN, 2, 1, 1, MPEG_RATE_CBR, 40e6, 40e6, 97, 2, false},
    {MPEG_IMX_50, 2, 720, 0, MPEG_PROFILE_422, MPEG_LEVEL_MAIN, 2, 1, 1, MPEG_RATE_CBR, 50e6, 50e6, 122, 2, false},
    {MPEG_XDCAM_HD_25_1920, 2, 1440, 1080, MPEG_PROFILE_MAIN, MPEG_LEVEL_HIGH1440, 1, 0, 3, MPEG_RATE_CBR, 25e6, 25e6, 488, 2, false},
    {MPEG_XDCAM_HD_18, 2, 1440, 1080, MPEG_PROFILE_MAIN, MPEG_LEVEL_HIGH1440, 1, 0, 3, MPEG_RATE_VBR, 18e6, 25e6, 488, 2, false},
    {MPEG_XDCAM_HD_35, 2, 1440, 1080, MPEG_PROFILE_MAIN, MPEG_LEVEL_HIGH1440, 1, 0, 3, MPEG_RATE_VBR, 35e6, 35e6, 488, 2, false},
    {MPEG_XDCAM_EX_35_1920, 2, 1920, 1080, MPEG_PROFILE_MAIN, MPEG_LEVEL_HIGH, 1, 0, 3, MPEG_RATE_VBR, 35e6, 35e6, 597, 2, false},
    {MPEG_XDCAM_EX_25, 2, 1440, 1080, MPEG_PROFILE_MAIN, MPEG_LEVEL_HIGH1440, 1, 0, 3, MPEG_RATE_CBR, 25e6, 25e6, 488, 2, false},
    {MPEG_XDCAM_EX_35_1280, 2, 1280, 720, MPEG_PROFILE_MAIN, MPEG_LEVEL_HIGH, 1, 0, 3, MPEG_RATE_VBR, 35e6, 35e6, 597, 2, true},
    {MPEG_XDCAM_HD_25_1440, 2, 1440, 1080, MPEG_PROFILE_MAIN, MPEG_LEVEL_HIGH1440, 1, 0, 3, MPEG_RATE_CBR, 25e6, 25e6, 488, 2, false},
    {MPEG_XDCAM_HD_35_1280, 2, 1280, 720, MPEG_PROFILE_MAIN, MPEG_LEVEL_HIGH, 1, 0, 3, MPEG_RATE_VBR, 35e6, 35e6, 597, 2, true},
    {MPEG_XDCAM_HD422_1920, 2, 1920, 1080, MPEG_PROFILE_422, MPEG_LEVEL_HIGH, 2, 0, 3, MPEG_RATE_CBR, 50e6, 50e6, 956, 2, false},
    {MPEG_XDCAM_HD422_1280, 2, 1280, 720, MPEG_PROFILE_422, MPEG_LEVEL_HIGH, 2, 0, 3, MPEG_RATE_CBR, 50e6, 50e6, 956, 2, true},
    {MPEG_XDCAM_HD_25_1280, 2, 1280, 720, MPEG_PROFILE_MAIN, MPEG_LEVEL_HIGH, 1, 0, 3, MPEG_RATE_CBR, 25e6, 25e6, 597, 2, true},
    {MPEG_HDV_PRESET, 50, 1440, 1080, MPEG_PROFILE_MAIN, MPEG_LEVEL_HIGH1440, 1, 15, 3, MPEG_RATE_CBR, 25e6, 25e6, 488, 1, false},
    {MPEG_HDV_HD1, 19, 1440, 1080, MPEG_PROFILE_MAIN, MPEG_LEVEL_HIGH1440, 1, 0, 3, MPEG_RATE_CBR, 25e6, 25e6, 488, 1, false},
    {MPEG_HDV_HD2, 50, 1440, 1080, MPEG_PROFILE_MAIN, MPEG_LEVEL_HIGH1440, 1, 0, 3, MPEG_RATE_CBR, 25e6, 25e6, 488, 1, false},
    {MPEG_TS_HD, 49, 1920, 1080, MPEG_PROFILE_MAIN, MPEG_LEVEL_HIGH, 1, 0, 3, MPEG_RATE_VBR, 15e6, 20e6, 597, 1, false},
    {MPEG_422_INTRA_HD, 31, 1920, 1080, MPEG_PROFILE_422, MPEG_LEVEL_HIGH, 2, 1, 1, MPEG_RATE_CBR, 100e6, 100e6, 2880, 3, false},
};
// The two fallback rows stand outside kPresets and are recognised later by their address, so their
// type and storedType fields are not consulted.
const Preset kMpeg1 = {0, 0, 352, 0, 0, 0, 1, 0, 3, MPEG_RATE_CBR, 1150000.0, 1150000.0, 20, 0, true};
const Preset kMpeg2 = {2, 2, 720, 0, MPEG_PROFILE_MAIN, MPEG_LEVEL_MAIN, 1, 0, 3, MPEG_RATE_VBR, 6e6, 9.8e6, 112, 1, false};

// Largest sizes and luma sample rate of the MPEG-2 levels.
bool LevelLimits(int profile, int level, int rate, int* width, int* height, double* samples)
{
    switch (level) {
    case MPEG_LEVEL_LOW: *width = 352; *height = 288; *samples = 3041280; return true;
    // With the 4:2:2 profile the height limit depends on the whole-number rate: 25 gives 608
    // lines, while 30000/1001 arrives as 29 and gives 512.
    case MPEG_LEVEL_MAIN:
        *width = 720;
        *height = profile == MPEG_PROFILE_422 ? (rate > 25 ? 512 : 608) : 576;
        *samples = profile == MPEG_PROFILE_422 ? 11059200 : 10368000;
        return true;
    case MPEG_LEVEL_HIGH1440: *width = 1440; *height = 1152; *samples = 47001600; return true;
    case MPEG_LEVEL_HIGH: *width = 1920; *height = 1152; *samples = 62668800; return true;
    // An unknown level leaves the three outputs untouched, so they may be used only after a true
    // result.
    default: return false;
    }
}

}  // namespace

extern "C" {

void mpegOutVideoDefaults(mpeg_v_settings* s, int type, int pal)
{
    if (!s)
        return;
    // Fields not assigned below stay zero.
    std::memset(s, 0, sizeof *s);
    const Preset* preset = mpegIsMpeg1Type(type) ? &kMpeg1 : &kMpeg2;
    // The search runs to the end of the table, so if two rows had the same type the later one
    // would win.
    for (const Preset& p : kPresets)
        if (p.type == type)
            preset = &p;
    // A fallback row keeps the caller's type code in the record, even one that no table row knows.
    const bool storedKept = preset == &kMpeg1 || preset == &kMpeg2;
    s->video_type = storedKept ? type : preset->storedType;
    s->video_format = pal ? 1 : 2;
    s->horizontal_size = preset->width;
    s->vertical_size = preset->height;
    // A zero height is resolved here from the line standard: 720 wide MPEG-2 gets 576 or 480
    // lines, and the IMX types get 32 more, 608 or 512.
    if (s->vertical_size == 0) {
        // This is a range test on the codes, so a code between the two ends counts as IMX even
        // without a row of its own.
        const bool imx = type >= MPEG_IMX_25 && type <= MPEG_IMX_50;
        if (preset == &kMpeg1)
            s->vertical_size = pal ? 288 : 240;
        else
            s->vertical_size = imx ? (pal ? 608 : 512) : (pal ? 576 : 480);
    }
    s->display_horizontal_size = s->horizontal_size;
    s->display_vertical_size = s->vertical_size;
    s->frame_rate_code = pal ? 3 : 4;
    s->frame_rate = pal ? 25.0 : 30000.0 / 1001.0;
    // Both derived lengths, 12 and 15, are multiples of the M of 3 used by the rows that leave N
    // at 0.
    s->N = preset->N ? preset->N : (pal ? 12 : 15);
    s->M = preset->M;
    s->max_gop_length = s->N;
    s->closed_gop_interval = 0;
    s->intra_dc_precision = preset->dcPrecision;
    s->vbv_buffer_size = preset->vbv;
    s->flags = MPEG_VFLAG_SCENE_CUT;
    s->aspect_ratio = preset == &kMpeg1 ? 1 : 2;
    // Replaces the 4:3 code 2 with the 16:9 code 3 for the HD rows, including those coded 1440
    // wide.
    if (preset->width >= 1280)
        s->aspect_ratio = 3;
    s->bit_rate = preset->rate;
    s->max_bit_rate = preset->maxRate;
    s->avg_bit_rate_2 = preset->rate;
    s->bit_rate_mode = preset->mode;
    // Any mode other than constant bit rate sets this flag.
    s->vbr = preset->mode == MPEG_RATE_CBR ? 0 : 1;
    s->quant = 4;
    s->profile = preset->profile;
    s->level = preset->level;
    s->chroma_format = preset->chroma;
    // The progressive flag drives the frame-only coding choices that follow; field motion is the
    // one that takes the opposite value.
    s->progressive = preset->progressive ? 1 : 0;
    s->progressive_sequence = s->progressive;
    s->frame_pred_frame_dct = s->progressive;
    s->progressive_frame = s->progressive;
    s->frame_motion_only = s->progressive;
    s->field_motion = s->progressive ? 0 : 1;
    // Interlaced 576 and 1080 line pictures start with the top field, 480 and 512 line ones with
    // the bottom field. Progressive rows are reset to 0 just after.
    s->top_field_first = pal || s->vertical_size >= 720 ? 1 : 0;
    if (s->progressive)
        s->top_field_first = 0;
    // MPEG-1 syntax has no choice of intra VLC table, quantiser scale type or scan order, so these
    // three stay 0 for it.
    s->intra_vlc_mode = preset == &kMpeg1 ? 0 : 2;
    s->q_scale_mode = preset == &kMpeg1 ? 0 : 2;
    s->alternate_scan_mode = preset == &kMpeg1 ? 0 : 2;
    s->motion_search_quality = 4;
    s->performance_level = 12;
    s->online = 1;
}

// Changes nothing but the two fields below; the last argument is ignored, and so is a null record.
void mpegOutVideoPerformance(mpeg_v_settings* s, int online, int level, int)
{
    if (!s)
        return;
    s->online = online ? 1 : 0;
    // Clamps to 0..31 instead of failing: -5 becomes 0 and 40 becomes 31.
    s->performance_level = level < 0 ? 0 : (level > 31 ? 31 : level);
}

// The third and fourth arguments are not used. Each failure is reported through getRc before the
// error code is returned.
int mpegOutVideoChkSettings(mpeg_get_rc_t getRc, const mpeg_v_settings* s, int, void*)
{
    using mpegsdk::Report;
    if (!s) {
        Report(getRc, "mpegOutVideoChkSettings: no settings");
        return MPEG_ERR_PARAMETERS;
    }
    const bool mpeg1 = mpegIsMpeg1Type(s->video_type);
    int num = 0, den = 0;
    const double exactRate = s->frame_rate;
    // Also yields the rate as num / den, which the level check below relies on.
    if (!mpegsdk::VideoFrameRate(s->frame_rate_code, exactRate, mpeg1, &num, &den)) {
        // A nonzero code is blamed for the failure itself; with code 0 the message names the rate
        // given in frame_rate.
        if (s->frame_rate_code != 0)
            Report(getRc, "mpegOutVideoChkSettings: frame_rate_code %d is not 0..8", s->frame_rate_code);
        else
            Report(getRc, "mpegOutVideoChkSettings: frame rate %.6f has no %s frame rate code", exactRate,
                   mpeg1 ? "MPEG-1" : "MPEG-2");
        return MPEG_ERR_SETTINGS;
    }
    // 4095 is the largest value a 12-bit size field holds. Sizes must be even but need not be
    // multiples of 16, so 1080 lines pass.
    if (s->horizontal_size < 16 || s->vertical_size < 16 || s->horizontal_size > 4095 || s->vertical_size > 4095 ||
        s->horizontal_size % 2 || s->vertical_size % 2) {
        Report(getRc, "mpegOutVideoChkSettings: size %d x %d is not codable", s->horizontal_size, s->vertical_size);
        return MPEG_ERR_SETTINGS;
    }
    // M may exceed N only when N is 1: N 1 with M 3 passes, N 2 with M 3 fails.
    if (s->N < 1 || s->M < 1 || s->M > 8 || (s->N > 1 && s->M > s->N)) {
        Report(getRc, "mpegOutVideoChkSettings: GOP N %d, M %d", s->N, s->M);
        return MPEG_ERR_SETTINGS;
    }
    if (s->chroma_format != 1 && s->chroma_format != 2) {
        Report(getRc, "mpegOutVideoChkSettings: chroma format %d is not 4:2:0 or 4:2:2", s->chroma_format);
        return MPEG_ERR_SETTINGS;
    }
    if (s->chroma_format == 2 && (mpeg1 || (s->profile != MPEG_PROFILE_422 && s->profile != MPEG_PROFILE_HIGH))) {
        Report(getRc, "mpegOutVideoChkSettings: 4:2:2 needs the 4:2:2 or the high profile (profile %d)", s->profile);
        return MPEG_ERR_SETTINGS;
    }
    // Constant-quantiser mode skips the bit rate test and has its quantiser checked instead.
    if (s->bit_rate_mode != MPEG_RATE_CQ && (s->bit_rate < 1000 || s->bit_rate > 400e6)) {
        Report(getRc, "mpegOutVideoChkSettings: bit rate %.0f", s->bit_rate);
        return MPEG_ERR_SETTINGS;
    }
    if (s->bit_rate_mode == MPEG_RATE_CQ && (s->quant < 1 || s->quant > 31)) {
        Report(getRc, "mpegOutVideoChkSettings: quantiser %d is not 1..31", s->quant);
        return MPEG_ERR_SETTINGS;
    }
    // The values 0..3 mean 8 to 11 bits of DC precision; MPEG-1 is fixed at 8 bits, hence 0.
    if (s->intra_dc_precision < 0 || s->intra_dc_precision > (mpeg1 ? 0 : 3)) {
        Report(getRc, "mpegOutVideoChkSettings: intra DC precision %d", s->intra_dc_precision);
        return MPEG_ERR_SETTINGS;
    }
    if (!mpeg1) {
        int width = 0, height = 0;
        double samples = 0;
        // The integer division truncates 30000/1001 to 29, which is enough for the comparison with
        // 25 inside.
        if (!LevelLimits(s->profile, s->level, num / den, &width, &height, &samples)) {
            Report(getRc, "mpegOutVideoChkSettings: level %d is not known", s->level);
            return MPEG_ERR_SETTINGS;
        }
        const double rate = static_cast<double>(num) / den;
        // Size and sample rate are separate limits: at main level and profile 720 x 576 at 25 Hz
        // gives exactly 10368000 samples and passes, while the same size at 30 Hz gives 12441600
        // and fails. The 0.1 % margin keeps rounding from refusing a stream that sits on the
        // limit.
        if (s->horizontal_size > width || s->vertical_size > height ||
            s->horizontal_size * static_cast<double>(s->vertical_size) * rate > samples * 1.001) {
            Report(getRc, "mpegOutVideoChkSettings: %d x %d at %.3f Hz exceeds level %d", s->horizontal_size,
                   s->vertical_size, rate, s->level);
            return MPEG_ERR_SETTINGS;
        }
    }
    return MPEG_OK;
}

}  // extern "C"
