// A line of the discovery filter dialog ("IP:number"): checked, and when it
// is valid, made into a stored filter entry whose address must be the line's
// address with the number plus 8010.
#include "qemconfig/libqemconfig/ConfigWsddClient.h"
#include "qemwsdd/libclientview/WsddConfigDialog.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QString parsed = QemWsdd::WsddConfigDialog::ParseEntryText(line);
    if (parsed.isEmpty())
        return 0;
    const QemConfig::ConfigWsddClientEntry entry(parsed, QStringLiteral("CHANNEL"), QString());
    if (entry.mPort <= 8010 || entry.mIP.isEmpty() != line.section(QLatin1Char(':'), 0, 0).isEmpty())
        __builtin_trap();
    return 0;
}
