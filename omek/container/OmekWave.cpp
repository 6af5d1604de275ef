#include "omek/container/OmekWave.h"

#include "qemcore/OmekOption.h"

OmekWave::~OmekWave() = default;

const OmekFormatModule& OmekWaveFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "wav";
        m.typeKey = "WAVE";
        m.probeRank = 5;
        // A WAVE file that the WAVE reader refused may be RF64, unless the
        // caller named the type.
        m.otherReaders = [](OmekAutoOpenStep& step) {
            const char* type = nullptr;
            if (OmekGetOptionValue("type", type, step.Options().c_str()) && *type)
                return step.DefaultOtherReaders();
            if (!step.Become("rf64", "OmekIo::AutoOpen - new class OmekRf64 failed"))
                return false;
            if (step.Open())
                return true;
            step.Log("OmekIo::AutoOpen - p_clip->OpenSequenceEx() failed");
            step.RecordErrors();
            return false;
        };
        return m;
    }();
    return module;
}
