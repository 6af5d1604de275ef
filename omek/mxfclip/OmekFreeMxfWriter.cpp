#include "omek/mxfclip/OmekFreeMxfWriter.h"

bool OmekFreeMxfWriter::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[FMXF-FILEFORMAT]", &OmekFreeMxfWriter::ConfigLine,
                                  "vrel/omek/omek_freemxf_writer: OmekFreeMxfWriter::ConfigSection - !pLine");
}

bool OmekFreeMxfWriter::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, "vrel/omek/omek_freemxf_writer: OmekFreeMxfWriter::ConfigLine");
}
