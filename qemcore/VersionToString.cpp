#include "qemcore/VersionToString.h"

namespace QemCore {

QString VersionToString(std::uint32_t version)
{
    if (version == 0)
        return QStringLiteral("n/a");
    return QStringLiteral("%1.%2.%3.%4")
        .arg((version >> 24) & 0xFF)
        .arg((version >> 16) & 0xFF)
        .arg((version >> 8) & 0xFF)
        .arg(version & 0xFF);
}

}  // namespace QemCore
