/*
 * Offers the VMCI settings to the configuration reader through one shared descriptor, built on
 * first use, which can also reset the configured context id to 0.
 */
#include "omek/client/OmekClientConfig.h"

#include "omek/client/OmekClientIoNet.h"

namespace {

bool VmciConfigSection(OmekConfigContext* context, const char* head)
{
    const bool claimed = OmekClientIoVMCI::ConfigSection(head);
    // An unclaimed head clears the handler, so no earlier one stays in the context.
    if (context)
        context->handler = claimed ? &OmekClientIoVMCI::ConfigLine : nullptr;
    return claimed && context != nullptr;
}

}  // namespace

const OmekFormatModule& OmekClientConfigFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.configSection = &VmciConfigSection;
        m.resetSettings = [] { OmekClientIoVMCI::SetConfiguredContextId(0); };
        return m;
    }();
    return module;
}
