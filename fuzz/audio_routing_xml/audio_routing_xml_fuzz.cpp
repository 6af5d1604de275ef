// Audio routings as the channel settings and clip descriptors store them:
// read, asked what is heard, written again.
#include "qemcore/AudioRoutingConfig.h"

#include <QByteArray>
#include <QDomDocument>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size))))
        return 0;
    QemCore::AudioRoutingConfig config(2, 2);
    config.ReadXml(document.documentElement());
    QemCore::SoundfieldGroupRoutingConfig heard;
    config.GetEffectiveRouting(heard);
    (void)config.GetActiveOutputMask();
    (void)config.IsOutputRouted(0, true);
    QDomDocument out;
    QDomElement element = out.createElement("audiorouting");
    out.appendChild(element);
    config.WriteXml(element);
    QemCore::AudioRoutingConfig again(0, 0);
    again.ReadXml(element);
    (void)(again == config);
    return 0;
}
