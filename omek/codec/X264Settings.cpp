/*
 * Turns an encoding request into libavcodec settings for x264 and writes them to a codec context.
 * BuildX264Settings takes a few rate control values from a base, lays a speed preset row over
 * them, then applies rate mode, profile, level and the special video presets, gathering extra
 * options in one colon-separated x264opts string. ApplyX264Settings copies plain fields to the
 * context and sends the rest through MappedX264Dictionary, which rewrites what the encoder takes
 * under another form. Both outputs act when the codec is opened, so applying has to come first.
 */
#include "omek/codec/X264Settings.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

#include <cstdio>

namespace avstreamcodec {

namespace {

// Shares its index with kPresets: a row added or moved in one table must be matched in the other.
const char* const kPresetNames[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                    "medium",    "slow",      "slower",   "veryslow", "placebo"};

// Indexed by the request's level index, so index 12 is "4.1". The upper bound in X264LevelName
// must follow the length of this table.
const char* const kLevelNames[] = {"1.0", "1b",  "1.1", "1.2", "1.3", "2.0", "2.1", "2.2", "3.0",
                                   "3.1", "3.2", "4.0", "4.1", "4.2", "5.0", "5.1", "5.2"};

// One row of the speed preset table.
struct PresetRow {
    int meMethod;
    int subpel;
    int range;
    int sceneCut;
    int bStrategy;
    int maxB;
    int refs;
    int trellis;
    int coder;
    bool loopFilter;
    const char* directPred;
    const char* lookahead;
};

// The first number in a row is a motion search code that MotionEstimationName must know; a code it
// lacks would drop the motion-est option without notice.
const PresetRow kPresets[] = {
    {5, 0, 16, 0, 0, 0, 1, 0, 0, false, "1", "0"},     // ultrafast
    {5, 1, 16, 40, 1, 3, 1, 0, 1, true, "1", "0"},     // superfast
    {7, 2, 16, 40, 1, 3, 1, 0, 1, true, "1", "10"},    // veryfast
    {7, 4, 16, 40, 1, 3, 2, 1, 1, true, "1", "20"},    // faster
    {7, 6, 16, 40, 1, 3, 2, 1, 1, true, "1", "30"},    // fast
    {7, 7, 16, 40, 1, 3, 3, 1, 1, true, "1", "40"},    // medium
    {8, 8, 16, 40, 2, 3, 5, 1, 1, true, "3", "50"},    // slow
    {8, 9, 16, 40, 2, 3, 8, 2, 1, true, "3", "60"},    // slower
    {2, 10, 24, 40, 2, 8, 16, 2, 1, true, "3", "60"},  // veryslow
    {9, 10, 24, 40, 2, 16, 16, 2, 1, true, "3", "60"}, // placebo
};

// Keeps keys unique: a second call with the same key replaces the value in its old position.
// BuildX264Settings relies on this when a later step overrides an earlier one, as with "level".
void Set(std::vector<std::pair<std::string, std::string>>& entries, const std::string& key, const std::string& value)
{
    for (auto& entry : entries) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    entries.emplace_back(key, value);
}

// Puts the colon only between parts, so the text never starts with an empty option.
void Append(std::string& text, const std::string& part)
{
    if (!text.empty())
        text += ":";
    text += part;
}

// Picks color description and field flags by frame height. The fragments carry their own leading
// colon, which works because the text starts non-empty. Progressive 1080 at 25 frames gets
// fake-interlaced=1, while at 23.976 it gets neither flag.
std::string BlurayText(const X264Request& r)
{
    std::string text = "bluray-compat=1:vbv-maxrate=40000:vbv-bufsize=30000:slices=4:force-cfr=1";
    const char* const hd = ":colorprim=bt709:transfer=bt709:colormatrix=bt709";
    if (r.height >= 1080) {
        text += hd;
        if (r.interlaced)
            text += ":tff=1";
        else if (r.frameRate >= 25.0)
            text += ":fake-interlaced=1";
    } else if (r.height >= 720) {
        text += hd;
        // Only rates from 25 up to but not including 30 are doubled: 29.97 gets the flag, 50 does
        // not.
        if (r.frameRate >= 25.0 && r.frameRate < 30.0)
            text += ":pulldown=double";
    } else if (r.height >= 576) {
        text += ":colorprim=bt470bg:transfer=bt470bg:colormatrix=bt470bg";
        text += r.interlaced ? ":tff=1" : ":fake-interlaced=1";
    } else {
        // Heights below 576. Progressive 23.976 gets 3:2 pulldown; progressive 29.97 gets no field
        // flag.
        text += ":colorprim=smpte170m:transfer=smpte170m:colormatrix=smpte170m";
        if (r.interlaced)
            text += ":tff=1";
        else if (r.frameRate < 24.0)
            text += ":pulldown=32:fake-interlaced=1";
    }
    return text;
}

// Null for an unknown code tells the caller to leave the option out.
const char* MotionEstimationName(int method)
{
    switch (method) {
    case 2:
        return "esa";
    case 5:
        return "dia";
    case 7:
        return "hex";
    case 8:
        return "umh";
    case 9:
        return "tesa";
    default:
        return nullptr;
    }
}

}  // namespace

const char* X264PresetName(int speedPreset)
{
    if (speedPreset < 0 || speedPreset > 9)
        return "medium";
    return kPresetNames[speedPreset];
}

// Null, for an index outside the table, means that no level is to be set.
const char* X264LevelName(int levelIndex)
{
    if (levelIndex < 0 || levelIndex > 16)
        return nullptr;
    return kLevelNames[levelIndex];
}

// An absent key and an empty value both give an empty string.
std::string X264Settings::Entry(const std::string& key) const
{
    for (const auto& entry : dictionary)
        if (entry.first == key)
            return entry.second;
    return std::string();
}

// Gives an empty string for presets outside 11 to 20. The leading xavc-format entry is a marker
// that MapX264OptionText later replaces, so the two must agree on its spelling.
std::string XavcOptionText(int videoPreset)
{
    const char* format = nullptr;
    switch (videoPreset) {
    case 11:
        format = "xavci50";
        break;
    case 12:
        format = "xavci100";
        break;
    case 13:
        format = "xavci200";
        break;
    case 14:
    case 16:
    case 18:
        format = "xavci4kcbg";
        break;
    case 15:
    case 17:
    case 19:
        format = "xavci4kvbr";
        break;
    case 20:
        format = "xavcim4";
        break;
    default:
        return std::string();
    }
    std::string text = std::string("xavc-format=") + format +
                       ":colorprim=bt709:transfer=bt709:colormatrix=bt709:slices=8:ref=0:bframes=0";
    // Preset 20 turns off Annex B start codes, giving length-prefixed NAL units instead.
    text += videoPreset == 20 ? ":annexb=0" : ":annexb=1";
    text += ":scenecut=0";
    return text;
}

X264Settings BuildX264Settings(const X264Request& r, const X264Settings& base)
{
    X264Settings s;
    s.qcompress = base.qcompress;
    s.iQuantFactor = base.iQuantFactor;
    s.flags2 = 0;
    s.qmin = base.qmin;
    s.qmax = base.qmax;
    s.maxQdiff = base.maxQdiff;

    // An index out of range falls back to 5, the same "medium" that X264PresetName reports.
    const int preset = r.speedPreset >= 0 && r.speedPreset <= 9 ? r.speedPreset : 5;
    const PresetRow& row = kPresets[preset];
    s.meCmp = 256;
    s.meMethod = row.meMethod;
    s.meSubpelQuality = row.subpel;
    s.meRange = row.range;
    s.sceneCut = row.sceneCut;
    s.bFrameStrategy = row.bStrategy;
    s.maxBFrames = row.maxB;
    s.refs = row.refs;
    s.trellis = row.trellis;
    s.coder = row.coder;
    s.loopFilter = row.loopFilter;
    auto& d = s.dictionary;
    Set(d, "direct-pred", row.directPred);
    Set(d, "rc-lookahead", row.lookahead);
    Set(d, "preset", kPresetNames[preset]);

    // A value of -1 leaves crf or qp disabled. Mode 0 disables both, so the bit rate governs; mode
    // 2 writes no crf entry and relies on the fixed qp of 21 set below.
    switch (r.rateMode) {
    case 0:
        Set(d, "crf", "-1");
        s.qcompress = 0.0f;
        break;
    case 2:
        s.qcompress = 1.0f;
        break;
    case 3:
        Set(d, "crf", "0");
        break;
    default:
        Set(d, "crf", r.crf);
        break;
    }
    Set(d, "qp", r.rateMode == 2 ? "21" : "-1");

    if (r.profile)
        Set(d, "profile", r.profile);
    if (const char* level = X264LevelName(r.levelIndex))
        Set(d, "level", level);

    std::string text;
    // Runs after the requested level is stored, so 4.1 wins here. The slice count repeats the
    // slices=4 in the Blu-ray text.
    if (r.videoPreset == 10) {
        s.slices = 4;
        Set(d, "tune", "film");
        Set(d, "level", "4.1");
        text = BlurayText(r);
    } else if (r.videoPreset >= 11 && r.videoPreset <= 20) {
        // Coder 1 is CABAC and 0 is CAVLC. Preset 20 keeps the value from the speed preset row.
        if (r.videoPreset == 11)
            s.coder = 1;
        else if (r.videoPreset <= 19)
            s.coder = 0;
        text = XavcOptionText(r.videoPreset);
    }

    if (r.fullRangeOption) {
        if (r.fullRange == 0)
            Append(text, "fullrange=on");
        else if (r.fullRange != 2)
            Append(text, "fullrange=off");
    }
    // Both rates must be positive, which also rules out division by zero. A maximum of 15000000
    // over 10000000 gives ratetol=1.5.
    if (r.maxBitRate > 0 && r.bitRate > 0) {
        char ratio[64];
        std::snprintf(ratio, sizeof ratio, "ratetol=%.01f",
                      static_cast<double>(r.maxBitRate) / static_cast<double>(r.bitRate));
        Append(text, ratio);
    }
    if (r.interlacedOption && r.interlaced)
        Append(text, "interlaced=1");
    if (!text.empty())
        Set(d, "x264opts", text);
    return s;
}

// Rebuilds the list option by option, dropping empty ones: "xavc-format=xavci50::slices=8" becomes
// "keyint=1:slices=8". The 12 compared below is the length of "xavc-format=".
std::string MapX264OptionText(const std::string& text)
{
    std::string mapped;
    size_t begin = 0;
    while (begin <= text.size()) {
        size_t end = text.find(':', begin);
        if (end == std::string::npos)
            end = text.size();
        const std::string option = text.substr(begin, end - begin);
        if (option.compare(0, 12, "xavc-format=") == 0)
            Append(mapped, "keyint=1");
        else if (!option.empty())
            Append(mapped, option);
        // After the last option end equals the text size, so this step passes it and ends the
        // loop, for empty text too.
        begin = end + 1;
    }
    return mapped;
}

// Adds the fields that travel as named options rather than context members, ahead of the stored
// entries. The settings themselves stay unchanged.
std::vector<std::pair<std::string, std::string>> MappedX264Dictionary(const X264Settings& s)
{
    std::vector<std::pair<std::string, std::string>> entries;
    if (const char* method = MotionEstimationName(s.meMethod))
        entries.emplace_back("motion-est", method);
    entries.emplace_back("sc_threshold", std::to_string(s.sceneCut));
    entries.emplace_back("b_strategy", std::to_string(s.bFrameStrategy));
    entries.emplace_back("coder", std::to_string(s.coder));
    for (const auto& entry : s.dictionary) {
        if (entry.first == "x264opts")
            entries.emplace_back(entry.first, MapX264OptionText(entry.second));
        else
            entries.push_back(entry);
    }
    return entries;
}

void ApplyX264Settings(const X264Settings& s, AVCodecContext* c, AVDictionary** dictionary)
{
    c->qcompress = s.qcompress;
    c->i_quant_factor = s.iQuantFactor;
    c->flags2 = s.flags2;
    c->qmin = s.qmin;
    c->qmax = s.qmax;
    // A negative value leaves the context's own limit in place.
    if (s.maxQdiff >= 0)
        c->max_qdiff = s.maxQdiff;
    c->me_cmp = s.meCmp;
    c->me_subpel_quality = s.meSubpelQuality;
    c->me_range = s.meRange;
    c->max_b_frames = s.maxBFrames;
    c->refs = s.refs;
    c->trellis = s.trellis;
    if (s.loopFilter)
        c->flags |= AV_CODEC_FLAG_LOOP_FILTER;
    else
        c->flags &= ~AV_CODEC_FLAG_LOOP_FILTER;
    if (s.slices > 0)
        c->slices = s.slices;
    // av_dict_set copies key and value, so the temporary list may go away afterwards. It allocates
    // the dictionary if the pointer is null, and the caller has to free it.
    for (const auto& entry : MappedX264Dictionary(s))
        av_dict_set(dictionary, entry.first.c_str(), entry.second.c_str(), 0);
}

}  // namespace avstreamcodec
