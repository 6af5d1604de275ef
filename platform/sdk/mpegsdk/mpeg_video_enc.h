// The MPEG-1/2 video encoder of the MPEG codec SDK layer.
//
// Use: fill an mpeg_v_settings record with mpegOutVideoDefaults (and, when
// wanted, mpegOutVideoPerformance), change what the stream needs, optionally
// check it with mpegOutVideoChkSettings, create the encoder with
// mpegOutVideoNew, give it its output with mpegOutVideoInit, hand it pictures
// with mpegOutVideoPutFrame, end the stream with mpegOutVideoDone and free it
// with mpegOutVideoFree.
//
// Output: every coded picture is written into the output bufstream (its
// copybytes operation) followed by the notice MPEG_AUX_ACCESS_UNIT with the
// picture's mpeg_au_info record. Pictures leave in coding order; with B
// pictures the first ones leave a few PutFrame calls later, and Done (abort
// 0) writes the rest, the last one followed by a sequence end code. A refused
// copy or notice fails the call that produced the picture (MPEG_ERR_OUTPUT).
//
// What the encoder honours of the settings record: video type (MPEG-1 types
// code MPEG-1, the others MPEG-2), coded size (horizontal_size,
// vertical_size; pictures of another size are scaled to it), frame rate code
// (0: the exact frame_rate, MPEG-2 only), N and M (N 1 codes intra-only
// pictures), closed GOP interval (k >= 1 closes GOPs 0, k, 2k, ...; 0 and
// below close the first only), drop-frame flag and start frame of the GOP
// time codes, aspect ratio code, bit rate mode and the
// bit rates with the video buffer size, profile and level, chroma format,
// intra DC precision, progressive or interlaced coding with the field order,
// the three coding switches (intra VLC table, non-linear quantiser scale,
// alternate scan), motion search quality, prefiltering (as DCT-domain noise
// reduction) and the performance level. Flag bits other than
// MPEG_VFLAG_SCENE_CUT and MPEG_VFLAG_ADAPTIVE_B are kept for the caller's
// presets and not read.
#pragma once

#include "platform/sdk/mpegsdk/mpeg_bufstream.h"
#include "platform/sdk/mpegsdk/mpeg_sdk.h"

#include <cstddef>
#include <cstdint>

extern "C" {

// Video type codes. MPEG-1 types: 0, 1, 13, 15, 17. MPEG-2 types: 2 to 50
// except 6, 7, 13, 15, 17 and 44 to 49. The preset codes from 0x1000 on
// describe broadcast formats; their defaults store the MPEG-2 type 2 (or 50
// for HDV) in the record's video_type.
enum {
    MPEG_MPEG1 = 0,
    MPEG_VCD = 1,
    MPEG_MPEG2 = 2,
    MPEG_SVCD = 3,
    MPEG_DVD = 4,
    MPEG_HDV_HD1 = 19,          // 1440 x 1080 long GOP
    MPEG_TS_SD = 24,            // MPEG-2 for transport streams, standard definition
    MPEG_TS_HD = 49,            // the same in high definition
    MPEG_HDV_HD2 = 50,
    MPEG_422_INTRA_HD = 0x1F,   // 4:2:2 intra-only, 1920 x 1080, 100 Mbit/s
    MPEG_HDV_PRESET = 0x1031,   // HDV 1440 x 1080, 25 Mbit/s
    MPEG_IMX_25 = 0x10000,      // D-10 intra-only 4:2:2 with VBI lines
    MPEG_IMX_30 = 0x10001,
    MPEG_IMX_40 = 0x10002,
    MPEG_IMX_50 = 0x10003,
    MPEG_XDCAM_HD_25_1920 = 0x10100,
    MPEG_XDCAM_HD_18 = 0x10101,
    MPEG_XDCAM_HD_35 = 0x10102,
    MPEG_XDCAM_EX_35_1920 = 0x10110,
    MPEG_XDCAM_EX_25 = 0x10111,
    MPEG_XDCAM_EX_35_1280 = 0x10112,
    MPEG_XDCAM_HD_25_1440 = 0x10113,
    MPEG_XDCAM_HD_35_1280 = 0x10114,
    MPEG_XDCAM_HD422_1920 = 0x10115,
    MPEG_XDCAM_HD422_1280 = 0x10116,
    MPEG_XDCAM_HD_25_1280 = 0x10117,
};

// True for the MPEG-1 and MPEG-2 type families above.
int mpegIsMpeg1Type(int video_type);
int mpegIsMpeg2Type(int video_type);

// Flag word bits (mpeg_v_settings::flags).
#define MPEG_VFLAG_SCENE_CUT 0x10    // an I picture on a scene cut (else a fixed GOP structure)
#define MPEG_VFLAG_ADAPTIVE_B 0x20   // fewer B pictures where motion is high (else always M - 1)

// Profiles and levels (profile_and_level_indication codes; 7 is the 4:2:2 profile).
enum { MPEG_PROFILE_HIGH = 1, MPEG_PROFILE_MAIN = 4, MPEG_PROFILE_SIMPLE = 5, MPEG_PROFILE_422 = 7 };
enum { MPEG_LEVEL_HIGH = 4, MPEG_LEVEL_HIGH1440 = 6, MPEG_LEVEL_MAIN = 8, MPEG_LEVEL_LOW = 10 };
// Bit rate modes.
enum { MPEG_RATE_CQ = 0, MPEG_RATE_CBR = 1, MPEG_RATE_VBR = 2 };

#pragma pack(push, 1)
// The video settings record: 877 bytes, fields at fixed byte offsets.
struct mpeg_v_settings {
    std::int32_t video_type;              // 0
    std::int32_t video_format;            // 4: 1 PAL (625 lines), 2 NTSC (525 lines), 0 component
    std::int32_t reserved_8;              // 8
    std::int32_t N;                       // 12: pictures per GOP
    std::int32_t M;                       // 16: distance between anchor pictures
    std::int32_t drop_frame_tc;           // 20: drop-frame GOP time codes
    std::int32_t tc_start_frame;          // 24: time code of the first picture as a frame count
    std::int32_t closed_gop_interval;     // 28: k >= 1 GOPs 0, k, 2k, ... closed; 0 or below: only the first
    std::int32_t intra_dc_precision;      // 32: 0..3 for 8..11 bits
    std::int32_t vbv_buffer_size;         // 36: video buffer in units of 16384 bits
    std::int32_t flags;                   // 40: MPEG_VFLAG_*
    std::int32_t reserved_44;             // 44
    std::int32_t aspect_ratio;            // 48: aspect_ratio_information (MPEG-1: pel aspect code)
    std::int32_t frame_rate_code;         // 52: 1 23.976 ... 8 60; 0: frame_rate (MPEG-2 only)
    double frame_rate;                    // 56: with code 0 the exact rate, coded as a code times the
                                          //     frame rate extension (n + 1) / (d + 1)
    double bit_rate;                      // 64: average bit rate, bits per second
    double max_bit_rate;                  // 72
    double reserved_80;                   // 80
    std::int32_t bit_rate_mode;           // 88: MPEG_RATE_*
    std::int32_t quant;                   // 92: quantiser scale of MPEG_RATE_CQ (1..31)
    std::int32_t reserved_96;             // 96
    std::int32_t strict_cbr;              // 100: exact constant rate (kept for presets: MPEG_RATE_CBR always is)
    std::int32_t profile;                 // 104
    std::int32_t level;                   // 108
    std::int32_t progressive_sequence;    // 112
    std::int32_t chroma_format;           // 116: 1 4:2:0, 2 4:2:2
    std::int32_t max_gop_length;          // 120: upper limit of N (kept for presets)
    std::int32_t performance_level;       // 124: 0 fastest .. 31 best (mpegOutVideoPerformance)
    std::int32_t online;                  // 128: 1 real time (no trellis quantisation)
    std::uint8_t reserved_132[264];       // 132
    std::int32_t intra_vlc_mode;          // 396: 0 off, 1 on, 2 encoder's choice
    std::int32_t q_scale_mode;            // 400: non-linear quantiser scale: 0 off, 1 on, 2 choice
    std::int32_t alternate_scan_mode;     // 404: 0 off, 1 on, 2 choice (on for interlaced)
    std::int32_t display_horizontal_size; // 408
    std::int32_t display_vertical_size;   // 412
    std::int32_t reserved_416;            // 416
    std::int32_t prefilter;               // 420: 0 none, 1..8 noise reduction strength
    std::uint8_t reserved_424[16];        // 424
    std::int32_t top_field_first;         // 440: field order (1 top field first)
    std::int32_t frame_pred_frame_dct;    // 444
    std::int32_t progressive_frame;       // 448
    std::int32_t frame_motion_only;       // 452
    std::uint8_t reserved_456[48];        // 456
    std::int32_t field_motion;            // 504
    std::int32_t progressive;             // 508: 1 progressive coding, 0 interlaced
    std::uint8_t reserved_512[32];        // 512
    std::int32_t vbr;                     // 544: 0 constant rate
    std::uint8_t reserved_548[264];       // 548
    std::uint8_t motion_search_quality;   // 812: 0..15 (larger searches further)
    std::uint8_t reserved_813[8];         // 813
    double avg_bit_rate_2;                // 821: second average-rate value (kept for presets)
    double min_bit_rate;                  // 829
    std::uint8_t reserved_837[32];        // 837
    std::int32_t horizontal_size;         // 869: coded width
    std::int32_t vertical_size;           // 873: coded height
};
#pragma pack(pop)
static_assert(sizeof(mpeg_v_settings) == 877, "the video settings record is 877 bytes");

// User data for one picture (PutFrame option MPEG_PUT_USER_DATA with the
// extra-information list {&ud, null}). The encoder keeps the pointer, writes
// the bytes as a user_data block after the picture's headers when the picture
// is coded, and then sets MPEG_UD_TAKEN: until then the caller keeps the
// buffer untouched.
struct mpeg_user_data {
    std::uint32_t flags;      // MPEG_UD_TAKEN once written
    std::uint32_t reserved;
    std::uint32_t length;
    std::uint8_t* udata;
};
#define MPEG_UD_TAKEN 0x100
#define MPEG_PUT_USER_DATA 0x10000

typedef struct mpegvenc_s mpegvenc_tt;

// Fills the record with the defaults of a video type; pal selects 625-line
// (25 Hz) rather than 525-line (29.97 Hz) defaults. Unknown types get the
// MPEG-2 defaults with the type kept.
void mpegOutVideoDefaults(mpeg_v_settings* settings, int video_type, int pal);
// Sets the performance level (0..31; higher is slower and better) and the
// real-time flag; reserved must be 0.
void mpegOutVideoPerformance(mpeg_v_settings* settings, int online, int level, int reserved);
// 0 when the encoder can code the settings; otherwise MPEG_ERR_SETTINGS and
// the reason through the resource callback's error printer.
int mpegOutVideoChkSettings(mpeg_get_rc_t get_rc, const mpeg_v_settings* settings, int options, void* reserved);
// A new encoder for the settings (checked as above), or null. cpu -1 lets the
// encoder choose its slice threads; frame_count is a hint (0 unknown).
mpegvenc_tt* mpegOutVideoNew(mpeg_get_rc_t get_rc, const mpeg_v_settings* settings, int options, int cpu,
                             int reserved, int frame_count);
// Opens the codec and binds the output; extra may point at a GOP position
// record (four int32, kept for presets). 0 on success.
int mpegOutVideoInit(mpegvenc_tt* instance, bufstream_tt* output, int options, void** extra);
// One picture: line_size bytes a line (the luma line of planar layouts),
// width x height pixels of the four-character code (UYVY, YUYV, BGR3, BGRA,
// BGR4, I420, YV12), top line first. 0 on success.
int mpegOutVideoPutFrame(mpegvenc_tt* instance, const std::uint8_t* picture, int line_size, int width, int height,
                         std::uint32_t fourcc, std::uint32_t option_flags, void** ext_info);
// Ends the stream: abort 0 codes and writes the pictures still held, abort 1
// drops them. 0 on success.
int mpegOutVideoDone(mpegvenc_tt* instance, int abort);
void mpegOutVideoFree(mpegvenc_tt* instance);

}  // extern "C"
