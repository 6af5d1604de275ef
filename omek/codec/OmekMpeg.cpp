#include "omek/codec/OmekMpeg.h"

#include "omek/codec/OmekCodecLog.h"

OmekMpeg::~OmekMpeg() = default;

bool OmekMpeg::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[MPEG]", &OmekMpeg::ConfigLine,
                                  OMEK_MPEG_SOURCE "OmekMpeg::ConfigSection - !pLine");
}

bool OmekMpeg::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, OMEK_MPEG_SOURCE "OmekMpeg::ConfigLine");
}

const OmekFormatModule& OmekMpegFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "mpeg";
        m.typeKey = "MPEG";
        m.configSection = &OmekMpeg::ConfigSection;
        m.stillFailed = [](OmekAutoOpenStep& step) {
            return step.Become("ffmedia", "OmekIo::AutoOpen - OmekFileFormat::New( \"ffmedia\" ) failed") &&
                   step.Open();
        };
        return m;
    }();
    return module;
}
