#include "omek/mxfclip/OmekFreeMxfWriter.h"

#include "omek/mxfclip/OmekMxfClipLog.h"

bool OmekFreeMxfWriter::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[FMXF-FILEFORMAT]", &OmekFreeMxfWriter::ConfigLine,
                                  OMEK_FREEMXF_WRITER_SOURCE "OmekFreeMxfWriter::ConfigSection - !pLine");
}

bool OmekFreeMxfWriter::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, OMEK_FREEMXF_WRITER_SOURCE "OmekFreeMxfWriter::ConfigLine");
}

const OmekFormatModule& OmekFreeMxfWriter::Format()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.configSection = &OmekFreeMxfWriter::ConfigSection;
        return m;
    }();
    return module;
}
