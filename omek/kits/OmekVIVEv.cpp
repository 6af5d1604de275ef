#include "omek/kits/OmekVIVEv.h"

#include "platform/qemlog/OmekLog.h"

OmekVIVEv::~OmekVIVEv() = default;

std::string OmekVIVEv::FileType2String(int fileType)
{
    // By file type 1 to 12; type 9 (OP1a XDCAM EX) has no reader of its own.
    static const char* const names[] = {"opencubemxftk",   "xdcamimxmxftk",   "xdcamhdmxftk",  "p2vivev",
                                        "xdcamdvmxftk",    "op1adnxhdmxftk",  "op1advcpromxftk", "op1aas02vivev",
                                        nullptr,           "op1aavcintramxftk", "op1ajp2kmxftk", "op1ampeg2vivev"};
    if (fileType >= 1 && fileType <= 12 && names[fileType - 1])
        return names[fileType - 1];
    GlobalOmekLog.Log(OmekLogTrace, fileType, "vrel/omek/omek_vivev: OmekVIVEv::FileType2String - unknown mxf type.");
    return std::string();
}

bool OmekVIVEv::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[VIVEV-FILEFORMAT]", &OmekVIVEv::ConfigLine,
                                  "vrel/omek/omek_vivev: OmekVIVEv::ConfigSection - !pLine");
}

bool OmekVIVEv::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, "vrel/omek/omek_vivev: OmekVIVEv::ConfigLine");
}
