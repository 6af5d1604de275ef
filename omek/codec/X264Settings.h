// The x264 settings that the H.264 encoders of the media library hand to
// FFmpeg's libx264 encoder: the speed preset's analysis fields, the rate
// control, the profile and level, the Blu-ray and XAVC option texts.
//
// BuildX264Settings gives the settings in the encoder's own terms (the
// motion-estimation numbers and context fields of the older FFmpeg
// interface, the option text with "xavc-format"); ApplyX264Settings maps them
// onto FFmpeg 5.1, which moved several context fields into libx264's private
// options and whose x264 knows no "xavc-format":
//   motion estimation 5/7/8/2/9    -> "motion-est" dia/hex/umh/esa/tesa
//   scene-cut threshold            -> "sc_threshold"
//   B-frame strategy               -> "b_strategy"
//   coder type (CAVLC 0, CABAC 1)  -> "coder"
//   "xavc-format=<class>" in the option text -> "keyint=1" (every XAVC
//     class is intra-only; raster, rate, VBV buffer, profile and entropy
//     coder are set explicitly by the encoder and the rest of the text)
// The other fields stay context fields: qcompress, i_quant_factor, flags2,
// qmin, qmax, max_qdiff, me_cmp, me_subpel_quality, me_range, max_b_frames,
// refs, trellis, slices and the loop-filter flag.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct AVCodecContext;
struct AVDictionary;

namespace avstreamcodec {

// Names of the speed presets 0..9 ("medium" for other values).
const char* X264PresetName(int speedPreset);
// Level texts of the indices 0..16 (null for other values).
const char* X264LevelName(int levelIndex);

// What the caller decided; the builder applies the preset table and the
// option texts in the encoder's order.
struct X264Request {
    int speedPreset = 5;
    // Rate-control mode after the caller's own numbering: 0 bit rate,
    // 1 constant rate factor (crf text), 2 constant quantiser, 3 lossless.
    int rateMode = 1;
    std::string crf = "21";
    const char* profile = nullptr;  // "baseline", "main", "high", "high10", "high422", "high444"; null: none
    int levelIndex = 17;
    int videoPreset = -1;           // 10 Blu-ray, 11..20 XAVC types, others nothing special
    int height = 0;
    double frameRate = 0.0;
    bool interlaced = false;
    // Options appended to a non-empty text (the media encoder leaves out
    // "fullrange" and "interlaced=1").
    bool fullRangeOption = true;
    int fullRange = 2;              // 0 full, 2 not stated, others limited
    bool interlacedOption = true;
    int bitRate = 0;                // kbit/s
    int maxBitRate = -1;            // kbit/s
};

struct X264Settings {
    // Context fields (-1: not set, where FFmpeg's default is to be kept).
    float qcompress = 0.6f;
    float iQuantFactor = 0.7f;
    int flags2 = 0;
    int qmin = 8;
    int qmax = -1;
    int maxQdiff = -1;
    int meCmp = 256;                // chroma compare
    int meMethod = 7;               // the older interface's numbers: 2 full, 5 EPZS, 7 hexagon, 8 uneven multi-hexagon, 9 exhaustive
    int meSubpelQuality = 7;
    int meRange = 16;
    int sceneCut = 40;
    int bFrameStrategy = 1;
    int maxBFrames = 3;
    int refs = 3;
    int trellis = 1;
    int coder = 1;                  // 0 CAVLC, 1 CABAC
    bool loopFilter = true;
    int slices = 0;                 // 0: not set
    // Dictionary entries in the order the encoder sets them, with the
    // encoder's names and values; "x264opts" as the encoder writes it.
    std::vector<std::pair<std::string, std::string>> dictionary;

    // The value of a dictionary entry (empty when absent).
    std::string Entry(const std::string& key) const;
};

// The settings for a request; base holds the caller's starting context
// fields (qcompress, i_quant_factor, qmin, qmax, max_qdiff).
X264Settings BuildX264Settings(const X264Request& request, const X264Settings& base);

// The option text of an XAVC type 11..20 ("" for other values).
std::string XavcOptionText(int videoPreset);

// The "x264opts" text that FFmpeg 5.1's x264 accepts (mapping above).
std::string MapX264OptionText(const std::string& text);

// Sets the context fields and fills the dictionary with the entries that
// FFmpeg 5.1 knows (mapping above). The caller frees the dictionary.
void ApplyX264Settings(const X264Settings& settings, AVCodecContext* context, AVDictionary** dictionary);

// The mapped dictionary entries in order, as ApplyX264Settings sets them.
std::vector<std::pair<std::string, std::string>> MappedX264Dictionary(const X264Settings& settings);

}  // namespace avstreamcodec
