// The path mapping file "MappingConfiguration.xml": a loaded table holds no
// two overlapping mappings; any other result leaves it empty and disabled.
#include "cms/browser/core/system/PathMapping.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    cms::PathMappingTable table;
    const int code =
        table.LoadXml(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)), QStringLiteral("fuzz"));
    const QList<cms::PathMappingEntry> entries = table.Entries();
    if (code != cms::PathMappingTable::Loaded) {
        if (!entries.isEmpty() || table.IsEnabled())
            __builtin_trap();
        return 0;
    }
    cms::PathMappingTable check;
    for (const cms::PathMappingEntry& entry : entries)
        if (!entry.localPath.endsWith(QLatin1Char('/')) || !entry.remotePath.endsWith(QLatin1Char('/')) ||
            !check.Add(entry))
            __builtin_trap();
    return 0;
}
