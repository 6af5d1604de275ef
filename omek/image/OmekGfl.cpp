#include "omek/image/OmekGfl.h"

#include "omek/image/GflSentinel.h"
#include "omek/image/OmekImageLog.h"
#include "qemcore/OmekOption.h"

#include <cstring>

OmekGfl::~OmekGfl() = default;

bool OmekGfl::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[GFL-FILEFORMATS]", &OmekGfl::ConfigLine,
                                  OMEK_GFL_SOURCE "OmekGfl::ConfigSection - !pLine");
}

namespace {

// "deny=" / "grant=": one format by its exact name, or all with "*".
bool SetPermission(const char* name, int flag)
{
    if (std::strcmp(name, "*") == 0) {
        GflSentinel::SetAll(flag);
        return true;
    }
    return GflSentinel::Set(name, flag);
}

bool Begins(const char* line, const char* prefix)
{
    return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

bool OmekGfl::ConfigLine(const char* line)
{
    if (line && Begins(line, "deny="))
        return SetPermission(line + 5, 0);
    if (line && Begins(line, "grant="))
        return SetPermission(line + 6, 1);
    if (line && Begins(line, "tga="))
        return OmekOption("tga", sOpenTga, line);
    if (line && Begins(line, "tiff="))
        return OmekOption("tiff", sOpenTiff, line);
    return OmekConfigRefuseLine(line, OMEK_GFL_SOURCE "OmekGfl::ConfigLine");
}

const OmekFormatModule& OmekGflFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "gfl";
        m.typeKey = "GFL";
        m.configSection = &OmekGfl::ConfigSection;
        m.resetSettings = [] {
            OmekGfl::sOpenTga = false;
            OmekGfl::sOpenTiff = false;
            GflSentinel::Reset();
        };
        return m;
    }();
    return module;
}
