// Film edge codes and gauge names as edit lists and logs carry them.
#include "qemcore/KeyKode.h"

#include <cstdint>
#include <cstdlib>

// Runs three readers over one text and aborts when the frame total disagrees with the parsed count
// and offset.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QString manufacturer, filmType;
    int prefix = 0, count = 0, offset = 0;
    const bool ok = QemCore::ParseKeyKode(text, manufacturer, filmType, prefix, count, offset);
    const int gauge = QemCore::KeyKodeFilmFormat(text);
    const std::int64_t frames = QemCore::KeyKodeToFrames(text, gauge);
    // Count is widened before multiplying, so a large one cannot overflow int. Count 100, offset 5
    // gives 2005 for KeyKode16mm, 1605 for other gauges; unparsed text must give -1.
    const std::int64_t expected =
        ok ? static_cast<std::int64_t>(count) * (gauge == QemCore::KeyKode16mm ? 20 : 16) + offset : -1;
    if (frames != expected)
        std::abort();
    // Checked even for text that did not parse.
    if (gauge < 0 || gauge > 5)
        std::abort();
    return 0;
}
