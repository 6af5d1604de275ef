#include "omek/codec/OmekMpegExt.h"

OmekMpegExt::~OmekMpegExt() = default;

const OmekFormatModule& OmekMpegExtFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "MPEG2EXT";
        m.typeKey = "MPEG2EXT";
        m.openFailed = [](OmekAutoOpenStep& step) {
            return step.Become("mpeg", "OmekIo::AutoOpen - OmekFileFormat::New( \"mpeg\" ) failed") && step.Open();
        };
        return m;
    }();
    return module;
}
