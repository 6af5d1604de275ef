#include "omek/kits/OmekMxf.h"

#include "omek/io/omek_io.h"
#include "omek/kits/OmekKitsLog.h"

bool OmekMxf::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[MXF-FILEFORMAT]", &OmekMxf::ConfigLine,
                                  OMEK_MXF_SOURCE "OmekMxf::ConfigSection - !pLine");
}

bool OmekMxf::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, OMEK_MXF_SOURCE "OmekMxf::ConfigLine");
}

const OmekFormatModule& OmekMxfFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "mxf";
        m.typeKey = "MXF";
        m.configSection = &OmekMxf::ConfigSection;
        m.otherReaders = [](OmekAutoOpenStep& step) {
            if (step.Clip()->GetAudioTrackCount() > 0)
                return step.DefaultOtherReaders();
            return step.OtherReadersOf("freemxf");
        };
        m.audioRetryType = "freemxf";
        return m;
    }();
    return module;
}
