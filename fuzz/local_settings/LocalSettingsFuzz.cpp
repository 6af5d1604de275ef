// The local settings file read from a private application-data folder:
// whatever it holds, the histories keep at most ten entries, a save of what
// was read reads back the same histories, and a file that does not parse is
// left byte for byte as it was.
#include "broadcast/lib/values/LocalSettings.h"

#include "testing/common/TestSupport.h"

#include <QByteArray>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

// The file in a private folder, never the user's own.
const QString& FilePath()
{
    qemtest::UsePrivateUserAppData();
    static const QString path = bc::LocalSettings::GetFilePath();
    if (path.isEmpty())
        std::abort();
    return path;
}

QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool SameServers(const QList<QemCore::ServerInfo>& a, const QList<QemCore::ServerInfo>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].mIp != b[i].mIp || a[i].mPort != b[i].mPort || a[i].mChannel != b[i].mChannel)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString& path = FilePath();
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(input) != input.size())
            std::abort();
    }
    bc::LocalSettings settings;
    if (!settings.Load()) {
        if (settings.Save() || Contents(path) != input)
            __builtin_trap();
        return 0;
    }
    if (settings.GetServerHistory().size() > bc::LocalSettings::kMaxHistory ||
        settings.GetProjectHistory().size() > bc::LocalSettings::kMaxHistory)
        __builtin_trap();
    if (!settings.Save())
        __builtin_trap();
    bc::LocalSettings back;
    if (!back.Load())
        __builtin_trap();
    const bool renamed = !input.contains("OstrelLocalSettings");
    if (!renamed && (!SameServers(back.GetServerHistory(), settings.GetServerHistory()) ||
                     back.GetProjectHistory() != settings.GetProjectHistory()))
        __builtin_trap();
    return 0;
}
