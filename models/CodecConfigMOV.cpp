#include "models/CodecConfigMOV.h"

namespace QemCore {

namespace {

const char kComment[] = "CodecConfigMOV";
const char kCheck[] = "QemCore::CodecConfigMOV::fromXml";

}  // namespace

CodecConfigMOV::CodecConfigMOV()
{
    AssignOrReset(nullptr);
}

void CodecConfigMOV::AssignOrReset(const CodecConfig* source)
{
    if (const auto* same = dynamic_cast<const CodecConfigMOV*>(source)) {
        *this = *same;
        return;
    }
    Clear();
    SetPackingPreset(2);
    SetClosedCaptionTrackType(708);
    SetInt(kForceCc, 0);
    SetInt(kWriteSidecar, 0);
    SetInt(kFinalUpdate, 1);
    SetInt(kChunkSize, 262144);
    SetInt(kDataRate, 0);
    SetInt(kIncrementalInterval, 0);
    SetInt(kFullInterval, 0);
    SetInt(kDurationFallback, 2);
}

CodecChoices CodecConfigMOV::GetPackingPresetChoices()
{
    return {{1, TranslateChoice("Mono tracks", kComment)}, {2, TranslateChoice("Single track", kComment)}};
}

CodecChoices CodecConfigMOV::GetClosedCaptionChoices()
{
    return {{708, TranslateChoice("CEA-708", kComment)},
            {608, TranslateChoice("CEA-608 (single stream only)", kComment)},
            {0, TranslateChoice("None", kComment)}};
}

void CodecConfigMOV::CheckReadValues()
{
    CheckChoice(kCheck, kPackingPreset, GetPackingPresetChoices(), 2);
    CheckChoice(kCheck, kClosedCaption, GetClosedCaptionChoices(), 708);
    CheckRange(kCheck, kForceCc, {0, 1}, 0);
    CheckRange(kCheck, kWriteSidecar, {0, 1}, 0);
    CheckRange(kCheck, kFinalUpdate, {0, 1}, 1);
    CheckInt(kCheck, kChunkSize, 262144);
    CheckInt(kCheck, kDataRate, 0);
    CheckInt(kCheck, kIncrementalInterval, 0);
    CheckInt(kCheck, kFullInterval, 0);
    CheckInt(kCheck, kDurationFallback, 2);
}

}  // namespace QemCore
