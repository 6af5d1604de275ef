#include "omek/container/OmekMetaClip.h"

#include "omek/io/OmekIoFactory.h"

OmekMetaClip::~OmekMetaClip() = default;

const OmekFormatModule& OmekMetaClipFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "MetaClip";
        m.typeKey = "MetaClip";
        m.configSection = &OmekBaseMetaClip::ConfigSection;
        m.beforeOpen = [](OmekAutoOpenStep& step) {
            if (step.Flags() & OpenAssumeComplete)
                if (auto* meta = dynamic_cast<OmekMetaClip*>(step.Clip()))
                    meta->mAssumeComplete = true;
        };
        return m;
    }();
    return module;
}
