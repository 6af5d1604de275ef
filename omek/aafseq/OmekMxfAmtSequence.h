// OmekMxfAmtSequence ("AAFSEQ"): plays an AAF sequence, a local AAF file or
// an Avid Interplay asset, as a meta clip: a chain of member clips, black
// and mute in the gaps, switched slim between placeholders and media. A
// clip shows the video of the sequence, or its audio with "audio=1"; the
// audio of the members is mixed with one output channel per AAF track.
#pragma once

#include "omek/container/OmekBaseMetaClip.h"
#include "omek/io/OmekFormatRegistry.h"

class OmekMxfAmtSequence : public OmekBaseMetaClip {
public:
    OmekMxfAmtSequence();
    ~OmekMxfAmtSequence() override;

    const char* GetTypeKey() override { return "AAFSEQ"; }
    bool OpenSequenceEx(const char* name, double start, double count, const char* options, bool quick) override;

    // Facts of top-level sequences only; false for master clips.
    bool HasMixedPixelTypes() const { return mIsTopLevelSequence && mHasMixedPixelTypes; }
    bool HasMpeg2PixelTypes() const { return mIsTopLevelSequence && mHasMpeg2PixelTypes; }
    bool HasBlackGaps() const { return mIsTopLevelSequence && mHasBlackGaps; }

    bool mIsTopLevelSequence = true;
    bool mHasMixedPixelTypes = false;
    bool mHasMpeg2PixelTypes = false;
    bool mHasBlackGaps = false;
};

// The module's descriptor (row "aafseq").
const OmekFormatModule& OmekMxfAmtSequenceFormat();
