#include "omek/kits/OmekVIVEv.h"

#include "omek/kits/OmekKitsLog.h"

OmekVIVEv::~OmekVIVEv() = default;

std::string OmekVIVEv::FileType2String(int fileType)
{
    return FileTypeName(fileType);
}

const char* OmekVIVEv::FileTypeName(int fileType)
{
    // By file type 1 to 12; type 9 (OP1a XDCAM EX) has no reader of its own.
    static const char* const names[] = {"opencubemxftk",   "xdcamimxmxftk",   "xdcamhdmxftk",  "p2vivev",
                                        "xdcamdvmxftk",    "op1adnxhdmxftk",  "op1advcpromxftk", "op1aas02vivev",
                                        nullptr,           "op1aavcintramxftk", "op1ajp2kmxftk", "op1ampeg2vivev"};
    if (fileType >= 1 && fileType <= 12 && names[fileType - 1])
        return names[fileType - 1];
    GlobalOmekLog.Log(OmekLogTrace, fileType, OMEK_VIVEV_SOURCE "OmekVIVEv::FileType2String - unknown mxf type.");
    return "";
}

bool OmekVIVEv::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[VIVEV-FILEFORMAT]", &OmekVIVEv::ConfigLine,
                                  OMEK_VIVEV_SOURCE "OmekVIVEv::ConfigSection - !pLine");
}

bool OmekVIVEv::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, OMEK_VIVEV_SOURCE "OmekVIVEv::ConfigLine");
}

const OmekFormatModule& OmekVIVEvFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "opencubemxftk";
        m.typeKey = "OPENCUBEMXFTK";
        m.configSection = &OmekVIVEv::ConfigSection;
        m.detectedType = [](OmekIo* clip, bool audio) -> const char* {
            auto* vivev = dynamic_cast<OmekVIVEv*>(clip);
            if (!vivev)
                return nullptr;
            const int type = audio ? vivev->GetDetectedAudioFileType() : vivev->GetDetectedVideoFileType();
            return type ? OmekVIVEv::FileTypeName(type) : "";
        };
        return m;
    }();
    return module;
}
