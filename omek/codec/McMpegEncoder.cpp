#include "omek/codec/McMpegEncoder.h"

namespace mcmpeg {

bool Encoder::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[MXF-MPEG-CODEC]", &Encoder::ConfigLine,
                                  "vrel/omek/mcmpeg: mcmpeg::Encoder::ConfigSection - !pLine");
}

bool Encoder::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, "vrel/omek/mcmpeg: mcmpeg::Encoder::ConfigLine");
}

}  // namespace mcmpeg
