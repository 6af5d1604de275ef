// The metadata source of an effect parameter of the metadata kind (type
// 17): its text names a metadata clip, which is taken from the metadata
// clip heap and delivers the extension header of each frame. With
// "metadata_select=cc" only the caption packets (CEA-708 CDPs, then CEA-608
// packets) are passed on; "metadata_som" shifts the frames read.
#pragma once

#include "omek/pixel/OmekEffect.h"

#include <cstdint>
#include <memory>
#include <string>

class OmekIo;

class OmekMetadataClipEffect : public OmekMetadataEffect {
public:
    OmekMetadataClipEffect(const OmekEffectValue& parameter, const char* options);
    ~OmekMetadataClipEffect() override;
    OmekMetadataClipEffect(const OmekMetadataClipEffect&) = delete;
    OmekMetadataClipEffect& operator=(const OmekMetadataClipEffect&) = delete;

    bool IsValid() const override { return mpInputFile != nullptr; }
    bool GetValue(OmekEffectValue& value, std::int64_t frame) override;

    std::int64_t Offset() const { return mOffset; }
    bool CaptionOnly() const { return mCaptionOnly; }

    // The factory the effect framework calls (OmekEffect::SetMetadataSourceFactory).
    static std::shared_ptr<OmekMetadataEffect> Create(const OmekEffectValue& parameter, const char* options);

private:
    OmekIo* mpInputFile = nullptr;
    std::int64_t mOffset = 0;
    bool mCaptionOnly = false;
    std::string mOptions;
};
