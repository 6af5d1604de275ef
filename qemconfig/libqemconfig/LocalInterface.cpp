#include "qemconfig/libqemconfig/LocalInterface.h"

#include "qemconfig/libqemconfig/ConfigFiles.h"
#include "qemconfig/libqemconfig/ConfigHandlerBase.h"
#include "qemconfig/libqemconfig/ConfigRecords.h"
#include "qemcore/vastrelon/FileOperations.h"
#include "qemcore/vastrelon/NetworkInterface.h"

#include <memory>
#include <string>
#include <vector>

namespace QemConfig {

bool GetLocalInterface(QString& address, QString& mac, bool fallback)
{
    const vastrelon::NetworkInterfaceList interfaces;
    const QString path = GetConfigFilePath(10, 0);  // Network.conf
    if (!path.isEmpty() && vastrelon::FileOperations::IsFile(path.toStdString())) {
        // The keys lie at the top level: Interface/IP and Interface/MAC.
        ConfigHandlerBase handler(path, -1.0, 0);
        auto record = std::make_shared<ConfigNetworkCommon>();
        handler.loadSettings(record);
        // SelectAddress rewrites this string in place, so the MAC must be looked up from the
        // result and not copied from the record.
        std::string chosen = record->ip().toStdString();
        // Without a match the address has become "127.0.0.1": that is the answer.
        interfaces.SelectAddress(chosen, record->mac().toStdString());
        address = QString::fromStdString(chosen);
        mac = QString::fromStdString(interfaces.FindByAddress(vastrelon::IpAddressText(chosen)).Mac().ToString());
        return true;
    }
    const std::vector<vastrelon::NetworkInterface> all = interfaces.GetInterfaces();
    if (fallback && !all.empty()) {
        address = QString::fromStdString(all.front().Address().Text());
        mac = QString::fromStdString(all.front().Mac().ToString());
        return true;
    }
    // Reached without the file when fallback is off or the machine lists no interface.
    return false;
}

}  // namespace QemConfig
