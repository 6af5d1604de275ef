// QemCore::CodecConfigMOV: the preset of the engine's QuickTime (MOV) writer,
// sent with clips of the format "MOV": audio packing, closed-caption track
// and the sidecar file settings.
#pragma once

#include "models/CodecConfig.h"

namespace QemCore {

class CodecConfigMOV : public CodecConfig {
public:
    CodecConfigMOV();
    void AssignOrReset(const CodecConfig* source) override;

    static CodecChoices GetPackingPresetChoices();
    static CodecChoices GetClosedCaptionChoices();

    int GetPackingPreset() const { return GetInt(kPackingPreset); }
    void SetPackingPreset(int preset) { SetInt(kPackingPreset, ValidateChoice(GetPackingPresetChoices(), preset)); }
    int GetClosedCaptionTrackType() const { return GetInt(kClosedCaption); }
    void SetClosedCaptionTrackType(int type) { SetInt(kClosedCaption, ValidateChoice(GetClosedCaptionChoices(), type)); }
    bool GetForceClosedCaption() const { return GetFlag(kForceCc); }
    void SetForceClosedCaption(bool on) { SetFlag(kForceCc, on); }
    bool GetWriteSidecar() const { return GetFlag(kWriteSidecar); }
    void SetWriteSidecar(bool on) { SetFlag(kWriteSidecar, on); }
    bool GetSidecarFinalUpdate() const { return GetFlag(kFinalUpdate); }
    void SetSidecarFinalUpdate(bool on) { SetFlag(kFinalUpdate, on); }
    int GetSidecarChunkSize() const { return GetInt(kChunkSize); }
    void SetSidecarChunkSize(int size) { SetInt(kChunkSize, size); }
    int GetSidecarDataRate() const { return GetInt(kDataRate); }
    void SetSidecarDataRate(int rate) { SetInt(kDataRate, rate); }
    int GetSidecarIncrementalUpdateInterval() const { return GetInt(kIncrementalInterval); }
    void SetSidecarIncrementalUpdateInterval(int interval) { SetInt(kIncrementalInterval, interval); }
    int GetSidecarFullUpdateInterval() const { return GetInt(kFullInterval); }
    void SetSidecarFullUpdateInterval(int interval) { SetInt(kFullInterval, interval); }
    int GetSidecarDurationFallback() const { return GetInt(kDurationFallback); }
    void SetSidecarDurationFallback(int mode) { SetInt(kDurationFallback, mode); }

private:
    void CheckReadValues() override;

    static constexpr Slot kPackingPreset{Slot::Option, "qtac_packingpreset"};
    static constexpr Slot kClosedCaption{Slot::Option, "qtvc_closed_caption_track_type"};
    static constexpr Slot kForceCc{Slot::Option, "qtvc_force_cc"};
    static constexpr Slot kWriteSidecar{Slot::Option, "qtwc_enable_write_sidecar"};
    static constexpr Slot kFinalUpdate{Slot::Option, "qtwc_sidecar_final_update"};
    static constexpr Slot kChunkSize{Slot::Option, "qtwc_sidecar_chunk_size"};
    static constexpr Slot kDataRate{Slot::Option, "qtwc_sidecar_data_rate"};
    static constexpr Slot kIncrementalInterval{Slot::Option, "qtwc_sidecar_incremental_update_interval"};
    static constexpr Slot kFullInterval{Slot::Option, "qtwc_sidecar_full_update_interval"};
    static constexpr Slot kDurationFallback{Slot::Option, "qtwc_sidecar_duration_fallback"};
};

}  // namespace QemCore
