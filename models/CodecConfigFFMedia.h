// QemCore::CodecConfigFFMedia: the preset of the engine's FFmpeg-based
// writers (MPEG-4 files and MPEG-2 transport streams with H.264 video). It
// uses the ffmedia_ keys of the H.264 configuration plus ffmedia_vpreset and
// offers named user presets (Customized, Proxy, Blu-ray, three Dailies
// qualities) that fill those keys in one step.
//
// The owner sets the additionals "formattype" ("mpeg4", "h264stream"),
// "video" and "audio" ("true") before it uses the choice lists or applies a
// user preset; "userpreset" holds the name of the applied preset.
#pragma once

#include "models/CodecConfigH264.h"

namespace QemCore {

class CodecConfigFFMedia : public CodecConfig {
public:
    enum UserPreset { Custom = 1, Proxy = 2, Bluray = 3, DailiesWeb = 4, DailiesSD = 5, Dailies720p = 6 };

    CodecConfigFFMedia();
    void AssignOrReset(const CodecConfig* source) override;

    static QString GetUserPresetName(int type);
    static int GetUserPresetType(const QString& name);
    static int GetFormatTypeCode(const QByteArray& text);
    int GetFormatType() const;
    bool HasVideo() const;
    bool HasAudio() const;
    // GetUserPresetType of the additional userpreset (0 when absent).
    int GetUserPreset() const;

    static CodecChoices GetVideoCodecChoices();
    CodecChoices GetUserPresetChoices() const;
    CodecChoices GetContainerChoices() const;
    static CodecChoices GetFFMediaProfileChoices();
    static CodecChoices GetFFMediaAudioCodecChoices();
    static CodecChoices GetFFMediaAudioBitrateChoices();
    // In bit/s: (0, 50000000) for profiles 0 to 2, (0, 62500000) for 3, and
    // the H.264 configuration's range of the stored level for any other
    // profile.
    CodecRange GetFFMediaVideoBitrateRange() const;
    static CodecRange GetFFMediaGopSizeRange() { return {-1, 120}; }

    // Stores the preset (a type the list does not offer becomes the first
    // entry) and writes its settings.
    void ApplyUserPreset(int type);

    void SetRateControlMode(int mode) { SetInt(FFMediaKey::kRateControl, mode); }
    void SetSpeedPreset(int preset) { SetInt(FFMediaKey::kSpeedPreset, preset); }
    void SetVideoPreset(int preset) { SetInt(FFMediaKey::kVideoPreset, preset); }
    void SetVideoCodec(int codec) { SetInt(FFMediaKey::kVideoCodec, ValidateChoice(GetVideoCodecChoices(), codec)); }

    int GetFormat() const { return GetInt(FFMediaKey::kFormat); }
    void SetFormat(int format) { SetInt(FFMediaKey::kFormat, ValidateChoice(GetContainerChoices(), format)); }
    int GetProfile() const { return GetInt(FFMediaKey::kProfile); }
    void SetProfile(int profile) { SetInt(FFMediaKey::kProfile, ValidateChoice(GetFFMediaProfileChoices(), profile)); }
    int GetAudioCodec() const { return GetInt(FFMediaKey::kAudioCodec); }
    void SetAudioCodec(int codec) { SetInt(FFMediaKey::kAudioCodec, ValidateChoice(GetFFMediaAudioCodecChoices(), codec)); }
    int GetAudioBitrate() const { return GetInt(FFMediaKey::kAudioBitrate); }
    void SetAudioBitrate(int rate) { SetInt(FFMediaKey::kAudioBitrate, ValidateChoice(GetFFMediaAudioBitrateChoices(), rate)); }
    // kbit/s; the range minimum when absent.
    int GetVideoBitrate() const;
    int GetVideoMaxBitrate() const;
    // Average and maximum (kbit/s) clamped to the range; the average is
    // lowered to the maximum, and raised to the range minimum.
    void SetVideoBitrates(int average, int maximum);
    // -1 when absent.
    int GetGopSize() const;
    void SetGopSize(int frames) { SetInt(FFMediaKey::kGopSize, ClampToRange(frames, GetFFMediaGopSizeRange())); }
    int GetRateControlMode() const { return GetInt(FFMediaKey::kRateControl); }
    int GetSpeedPreset() const { return GetInt(FFMediaKey::kSpeedPreset); }
    int GetVideoPreset() const { return GetInt(FFMediaKey::kVideoPreset); }
    int GetVideoCodec() const { return GetInt(FFMediaKey::kVideoCodec); }

private:
    void CheckReadValues() override;
    CodecRange KbitRange() const;

};

}  // namespace QemCore
