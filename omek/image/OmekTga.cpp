#include "omek/image/OmekTga.h"

#include "omek/image/OmekGfl.h"

OmekTga::~OmekTga() = default;

const OmekFormatModule& OmekTgaFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "tga";
        m.typeKey = "TGA";
        m.probeRank = 8;
        m.beforeOpen = [](OmekAutoOpenStep& step) {
            if (OmekGfl::sOpenTga)
                step.Become("GFL", "OmekIo::AutoOpen - new (std::nothrow) OmekGfl failed");
        };
        return m;
    }();
    return module;
}
