// QemCore::CodecConfigMPEG2: the preset of the engine's MPEG-2 encoder (clips
// of the format "MPEG"): video keys mpegvc_*, audio keys mpegac_* and the
// audio sampling "frequency", with the choice lists and ranges the editor
// offers, a picture of the GOP structure and three fixed transport-stream
// presets identified by UUID (the additional "qem_preset_uuid").
#pragma once

#include "models/CodecConfig.h"

#include <QUuid>

namespace QemCore {

class CodecConfigMPEG2 : public CodecConfig {
public:
    CodecConfigMPEG2();
    void AssignOrReset(const CodecConfig* source) override;

    // The identity of the preset the configuration was copied from; absent or
    // malformed text reads as the null UUID.
    void SetPresetUuid(const QUuid& uuid);
    QUuid GetPresetUuid() const;
    static CodecChoices GetPresetNames();
    // The index of the preset this is an unchanged copy of, else 0.
    int GetPresetIndex() const;
    // Leaves a preset copy (back to the defaults), then copies the preset of
    // index when there is one.
    void SetPresetIndex(int index);

    QString GetGopStructureText() const;

    CodecRange GetBitrateRange() const;
    static CodecRange GetGopNRange() { return {1, 27}; }
    static CodecRange GetGopMRange() { return {1, 3}; }
    CodecRange GetPFrameCountRange() const;
    static CodecRange GetBFrameCountRange() { return {0, 2}; }
    CodecRange GetClosedGopIntervalRange() const;

    static CodecChoices GetProfileChoices();
    CodecChoices GetLevelChoices() const;
    CodecChoices GetChromaFormatChoices() const;
    static CodecChoices GetBitrateModeChoices();
    static CodecChoices GetGopTypeChoices();
    CodecChoices GetDcPrecisionChoices() const;
    static CodecChoices GetMotionSearchChoices();
    static CodecChoices GetAudioBitrateChoices();

    int GetVideoType() const { return GetInt(kVideoType); }
    void SetVideoType(int type) { SetInt(kVideoType, type); }
    int GetAudioType() const { return GetInt(kAudioType); }
    void SetAudioType(int type) { SetInt(kAudioType, type); }
    int GetProfile() const { return GetInt(kProfile); }
    void SetProfile(int profile);
    int GetLevel() const { return GetInt(kLevel); }
    void SetLevel(int level);
    int GetChromaFormat() const { return GetInt(kChromaFormat); }
    void SetChromaFormat(int format);
    int GetBitrateMode() const { return GetInt(kBitrateMode); }
    void SetBitrateMode(int mode);
    int GetAverageBitrate() const { return GetInt(kAverageBitrate); }
    int GetMaxBitrate() const { return GetInt(kMaxBitrate); }
    int GetMinBitrate() const { return GetInt(kMinBitrate); }
    // Minimum and maximum from the smaller and larger of a and b, the average
    // c (kept between them unless the mode is constant), all clamped to
    // GetBitrateRange.
    void SetBitrates(int a, int b, int c);
    int GetGopN() const { return GetInt(kGopN); }
    void SetGopN(int n);
    int GetGopM() const { return GetInt(kGopM); }
    void SetGopM(int m);
    int GetClosedGopInterval() const { return GetInt(kClosedGopInterval); }
    void SetClosedGopInterval(int interval);
    int GetDcPrecision() const { return GetInt(kDcPrecision); }
    void SetDcPrecision(int precision);
    int GetMotionSearch() const { return GetInt(kMotionSearch); }
    void SetMotionSearch(int precision);
    int GetAudioBitrate() const { return GetInt(kAudioBitrate); }
    void SetAudioBitrate(int index);

private:
    void CheckReadValues() override;

    static constexpr Slot kVideoType{Slot::Option, "mpegvc_type"};
    static constexpr Slot kAudioType{Slot::Option, "mpegac_type"};
    static constexpr Slot kProfile{Slot::Option, "mpegvc_profile"};
    static constexpr Slot kLevel{Slot::Option, "mpegvc_level"};
    static constexpr Slot kChromaFormat{Slot::Option, "mpegvc_chromaformat"};
    static constexpr Slot kBitrateMode{Slot::Option, "mpegvc_bitratemode"};
    static constexpr Slot kAverageBitrate{Slot::Option, "mpegvc_averagebitrate"};
    static constexpr Slot kMaxBitrate{Slot::Option, "mpegvc_maxbitrate"};
    static constexpr Slot kMinBitrate{Slot::Option, "mpegvc_minbitrate"};
    static constexpr Slot kGopN{Slot::Option, "mpegvc_gopn"};
    static constexpr Slot kGopM{Slot::Option, "mpegvc_gopm"};
    static constexpr Slot kClosedGopInterval{Slot::Option, "mpegvc_closedgopinterval"};
    static constexpr Slot kDcPrecision{Slot::Option, "mpegvc_dcprecision"};
    static constexpr Slot kMotionSearch{Slot::Option, "mpegvc_msprecision"};
    static constexpr Slot kAudioBitrate{Slot::Option, "mpegac_bitratetype"};
    static constexpr Slot kFrequency{Slot::Option, "frequency"};
};

}  // namespace QemCore
