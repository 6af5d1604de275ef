#include "omek/codec/McMpegEncoder.h"

#include "omek/codec/OmekCodecLog.h"

namespace mcmpeg {

bool Encoder::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[MXF-MPEG-CODEC]", &Encoder::ConfigLine,
                                  OMEK_MCMPEG_SOURCE "mcmpeg::Encoder::ConfigSection - !pLine");
}

bool Encoder::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, OMEK_MCMPEG_SOURCE "mcmpeg::Encoder::ConfigLine");
}

const OmekFormatModule& Encoder::Format()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.configSection = &Encoder::ConfigSection;
        return m;
    }();
    return module;
}

}  // namespace mcmpeg
