#include "omek/image/OmekTiff.h"

#include "omek/image/OmekGfl.h"
#include "omek/image/OmekImageLog.h"

OmekTiff::~OmekTiff() = default;

bool OmekTiff::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[TIFF-FILEFORMAT]", &OmekTiff::ConfigLine,
                                  OMEK_TIFF_SOURCE "OmekTiff::ConfigSection - !pLine");
}

bool OmekTiff::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, OMEK_TIFF_SOURCE "OmekTiff::ConfigLine");
}

const OmekFormatModule& OmekTiffFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "tiff";
        m.typeKey = "TIFF";
        m.configSection = &OmekTiff::ConfigSection;
        m.probeRank = 9;
        m.beforeOpen = [](OmekAutoOpenStep& step) {
            if (OmekGfl::sOpenTiff)
                step.Become("GFL", "OmekIo::AutoOpen - new (std::nothrow) OmekGfl failed");
        };
        return m;
    }();
    return module;
}
