// QemCore::CodecConfigH264: the preset of the H.264 writer of the engine's
// FFmpeg media formats (clips of the formats "ffmediamp4" and "ffmediamts").
// Its keys (ffmedia_*) are shared with the FFmpeg media presets
// (CodecConfigFFMedia); bit rates are in kbit/s.
#pragma once

#include "models/CodecConfig.h"

namespace QemCore {

// The ffmedia_ keys, shared with the FFmpeg media configuration.
namespace FFMediaKey {
using Slot = CodecConfig::Slot;
inline constexpr Slot kFormat{Slot::Option, "ffmedia_format"};
inline constexpr Slot kVideoCodec{Slot::Option, "ffmedia_vcodec"};
inline constexpr Slot kStreamChannels{Slot::Option, "ffmedia_schannels"};
inline constexpr Slot kProfile{Slot::Option, "ffmedia_profile"};
inline constexpr Slot kRateControl{Slot::Option, "ffmedia_rcmode"};
inline constexpr Slot kSpeedPreset{Slot::Option, "ffmedia_spreset"};
inline constexpr Slot kVideoPreset{Slot::Option, "ffmedia_vpreset"};
inline constexpr Slot kVideoBitrate{Slot::Option, "ffmedia_vbitrate"};
inline constexpr Slot kVideoMaxBitrate{Slot::Option, "ffmedia_vmaxrate"};
inline constexpr Slot kAudioCodec{Slot::Option, "ffmedia_acodec"};
inline constexpr Slot kAudioBitrate{Slot::Option, "ffmedia_abitrate"};
inline constexpr Slot kChroma{Slot::Option, "ffmedia_chroma"};
inline constexpr Slot kLevel{Slot::Option, "ffmedia_level"};
inline constexpr Slot kGopSize{Slot::Option, "ffmedia_gopsize"};
}  // namespace FFMediaKey

// Clears config and stores the defaults of the ffmedia_ keys (the H.264
// configuration's defaults).
void StoreFFMediaDefaults(CodecConfig& config);

class CodecConfigH264 : public CodecConfig {
public:
    CodecConfigH264();
    void AssignOrReset(const CodecConfig* source) override;

    static CodecChoices GetProfileChoices();
    static CodecChoices GetLevelChoices();
    CodecChoices GetChromaChoices() const;
    static CodecChoices GetRateControlChoices();
    CodecChoices GetSpeedPresetChoices() const;
    static CodecChoices GetAudioCodecChoices();
    static CodecChoices GetAudioBitrateChoices();
    static CodecRange GetGopSizeRange() { return {1, 120}; }
    // (1000, GetMaxVideoBitrate of the stored level and profile).
    CodecRange GetVideoBitrateRange() const;
    // MaxBR (kbit/s) of the level (counted from 0 over the levels of ITU-T
    // H.264 Table A-1: 1, 1b, 1.1, ... 5, 5.1 for any later index) times the
    // profile's factor.
    static int GetMaxVideoBitrate(int levelIndex, int profile);

    int GetFormat() const { return GetInt(FFMediaKey::kFormat); }
    int GetVideoCodec() const { return GetInt(FFMediaKey::kVideoCodec); }
    int GetStreamChannels() const { return GetInt(FFMediaKey::kStreamChannels); }
    int GetProfile() const { return GetInt(FFMediaKey::kProfile); }
    // High10 and High422 offer no "Slow": a stored speed preset of 2 or more
    // becomes Medium first.
    void SetProfile(int profile);
    int GetLevel() const { return GetInt(FFMediaKey::kLevel); }
    void SetLevel(int level) { SetInt(FFMediaKey::kLevel, ValidateChoice(GetLevelChoices(), level)); }
    int GetChroma() const { return GetInt(FFMediaKey::kChroma); }
    void SetChroma(int chroma) { SetInt(FFMediaKey::kChroma, ValidateChoice(GetChromaChoices(), chroma)); }
    int GetRateControlMode() const { return GetInt(FFMediaKey::kRateControl); }
    void SetRateControlMode(int mode) { SetInt(FFMediaKey::kRateControl, ValidateChoice(GetRateControlChoices(), mode)); }
    int GetSpeedPreset() const { return GetInt(FFMediaKey::kSpeedPreset); }
    void SetSpeedPreset(int preset) { SetInt(FFMediaKey::kSpeedPreset, ValidateChoice(GetSpeedPresetChoices(), preset)); }
    int GetAudioCodec() const { return GetInt(FFMediaKey::kAudioCodec); }
    void SetAudioCodec(int codec) { SetInt(FFMediaKey::kAudioCodec, ValidateChoice(GetAudioCodecChoices(), codec)); }
    int GetAudioBitrate() const { return GetInt(FFMediaKey::kAudioBitrate); }
    void SetAudioBitrate(int rate) { SetInt(FFMediaKey::kAudioBitrate, ValidateChoice(GetAudioBitrateChoices(), rate)); }
    int GetVideoBitrate() const { return GetInt(FFMediaKey::kVideoBitrate); }
    // Clamped to the range, and not above the stored maximum.
    void SetVideoBitrate(int kbits);
    int GetVideoMaxBitrate() const { return GetInt(FFMediaKey::kVideoMaxBitrate); }
    // Clamped to the range; lowers the stored average when it is above.
    void SetVideoMaxBitrate(int kbits);
    int GetGopSize() const { return GetInt(FFMediaKey::kGopSize); }
    void SetGopSize(int frames) { SetInt(FFMediaKey::kGopSize, ClampToRange(frames, GetGopSizeRange())); }

private:
    void CheckReadValues() override;
};

}  // namespace QemCore
