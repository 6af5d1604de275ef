#include "omek/image/OmekTiff.h"

OmekTiff::~OmekTiff() = default;

bool OmekTiff::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[TIFF-FILEFORMAT]", &OmekTiff::ConfigLine,
                                  "vrel/omek/omek_tiff: OmekTiff::ConfigSection - !pLine");
}

bool OmekTiff::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, "vrel/omek/omek_tiff: OmekTiff::ConfigLine");
}
