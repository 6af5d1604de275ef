// Configuration records as other programs of the installation send them:
// an XML "config" document with "category" elements.
#include "qemconfig/libqemconfig/ConfigRecords.h"

#include <QByteArray>
#include <QDomDocument>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size))))
        return 0;
    QemConfig::ConfigNetworkCommon network;
    QemConfig::ConfigNetGroup group;
    if (network.fromXml(document))
        network.toXml(document);
    if (group.fromXml(document))
        group.toQueryXml(document);
    (void)document.toByteArray();
    return 0;
}
