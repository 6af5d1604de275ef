#include "omek/mxfclip/OmekFreeMxf.h"

#include "qemcore/OmekOption.h"

OmekFreeMxf::~OmekFreeMxf() = default;

bool OmekFreeMxf::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[FREEMXFLIB-FILEFORMAT]", &OmekFreeMxf::ConfigLine,
                                  "vrel/omek/omek_freemxf: OmekFreeMxf::ConfigSection - !pLine");
}

bool OmekFreeMxf::ConfigLine(const char* line)
{
    if (line && OmekOption("imx_bottom_first_display", sImxBottomFirstDisplay, line))
        return true;
    return OmekConfigRefuseLine(line, "vrel/omek/omek_freemxf: OmekFreeMxf::ConfigLine");
}
