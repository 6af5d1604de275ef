// The INI files of the peer network and the security groups: "IP.conf",
// "Network.conf" and "NetGroup.conf". The first byte picks the reader (0:
// settings file, 1: interface file, else the net-group file); the rest is
// the file.
#include "cms/browser/core/system/NetworkSettings.h"
#include "cms/browser/core/config/SecurityManager.h"

#include <QTemporaryDir>
#include <QFile>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("input.conf"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        out.write(reinterpret_cast<const char*>(data) + 1, static_cast<qint64>(size - 1));
    }
    const QString missing = dir.filePath(QStringLiteral("missing.conf"));
    if (data[0] == 0 || data[0] == 1) {
        cms::NetworkSettings settings;
        if (data[0] == 0)
            settings.Load(file, missing);
        else
            settings.Load(missing, file);
        if (settings.machineId.isEmpty() || settings.virtualAgentMounts.contains(QString()) ||
            settings.virtualAgentMounts.removeDuplicates() != 0 || settings.ConfigurationIoThreads() < 1 ||
            settings.ConfigurationIoThreads() > 16)
            __builtin_trap();
        (void)settings.Summary();
    } else {
        cms::SecurityManager manager(file);
        (void)manager.adminGroup();
    }
    return 0;
}
