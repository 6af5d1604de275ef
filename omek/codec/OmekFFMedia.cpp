#include "omek/codec/OmekFFMedia.h"

#include "omek/codec/OmekCodecLog.h"
#include "qemcore/OmekOption.h"

OmekFFMedia::~OmekFFMedia() = default;

bool OmekFFMedia::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[FFMEDIA-FILEFORMAT]", &OmekFFMedia::ConfigLine,
                                  OMEK_FFMEDIA_SOURCE "OmekFFMedia::ConfigSection - !pLine");
}

bool OmekFFMedia::ConfigLine(const char* line)
{
    if (line && OmekOption("disable_autoopen_fallback", sDisableAutoopenFallback, line))
        return true;
    return OmekConfigRefuseLine(line, OMEK_FFMEDIA_SOURCE "OmekFFMedia::ConfigLine");
}

const OmekFormatModule& OmekFFMediaFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "ffmedia";
        m.typeKey = "ffmedia";
        m.configSection = &OmekFFMedia::ConfigSection;
        m.resetSettings = [] { OmekFFMedia::sDisableAutoopenFallback = true; };
        m.openFailed = [](OmekAutoOpenStep& step) {
            return step.TryBeside("MOV", "OmekIo::AutoOpen - OmekFileFormat::New( \"MOV\" ) failed", nullptr);
        };
        m.fallbackAllowed = [] { return !OmekFFMedia::sDisableAutoopenFallback; };
        return m;
    }();
    return module;
}
