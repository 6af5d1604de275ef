#include "omek/aafseq/OmekMxfAmtSequence.h"

#include "omek/avid/AAFTimeline2OmekClipList.h"
#include "omek/avid/AAFTimelineFactory.h"
#include "omek/container/OmekMetaClip.h"
#include "platform/qemlog/OmekLog.h"

#include <memory>

#define AAFSEQ_ERROR(text) \
    GlobalOmekLog.Log(OmekLogError, __LINE__, "vrel/omek/omek_mxf_amt_sequence: " text)

OmekMxfAmtSequence::OmekMxfAmtSequence() : OmekBaseMetaClip(false, false)
{
    mSlimSwitching = true;
    mMixThroughMembers = true;
}

OmekMxfAmtSequence::~OmekMxfAmtSequence() = default;

bool OmekMxfAmtSequence::OpenSequenceEx(const char* name, double start, double count, const char* options,
                                        bool quick)
{
    mIsValid = false;
    if (mpClip) {
        delete mpClip;
        mpClip = nullptr;
    }
    if (!name || !OmekMetaClipSetNames(*this, name, options)) {
        AAFSEQ_ERROR("OmekMxfAmtSequence::OpenSequenceEx - Omek::StringDupe() failed");
        return false;
    }
    mClipStart = start;
    mClipCount = count;
    if (!EvaluateOptions(quick)) {
        AAFSEQ_ERROR("OmekMxfAmtSequence::OpenSequenceEx - EvaluateOptions() failed");
        return false;
    }
    std::unique_ptr<char[]> fileName(GetName(0));
    AAFTimelinePtr timeline =
        fileName ? AAFTimelineFactory::Instance().GetTimeline(fileName.get(), mOptions ? mOptions : "") : nullptr;
    fileName.reset();
    AAFTimeline2OmekClipList parser(timeline);
    bool result = false;
    if (timeline) {
        mIsTopLevelSequence = timeline->mIsTopLevelSequence;
        mHasBlackGaps = timeline->HasBlackGaps();
        OmekIo* chain = nullptr;
        bool built = parser.GetOmekMetaClipStructure(&chain, mHasVideo, mHasAudio, mSlimSwitching);
        if (!built)
            AAFSEQ_ERROR("OmekMxfAmtSequence::OpenSequenceEx - clip_parser.GetOmekMetaClipStructure failed.");
        mHasMixedPixelTypes = parser.HasMixedPixelTypes();
        mHasMpeg2PixelTypes = parser.HasMpeg2PixelTypes();
        if (built && chain) {
            mpClip = chain;
            result = DetermineDerivedClipProperties();
        }
    }
    mIsValid = result;
    return result;
}

const OmekFormatModule& OmekMxfAmtSequenceFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "aafseq";
        m.typeKey = "AAFSEQ";
        m.create = OmekCreate<OmekMxfAmtSequence>;
        return m;
    }();
    return module;
}
