// Timecode texts as users type them and edit lists carry them: the first
// byte picks rate, drop frame, field mode and typed digits; the rest is the
// text.
#include "qemcore/Timecode.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const std::int32_t rates[] = {25000, 29970, 50000, 59940, 24000, 23976, 30000, 60000,
                                         100000, 120000, 1000000, 15000, 1, 75000, 48000, 0};
    const std::uint8_t flags = data[0];
    const std::int32_t rate = rates[flags & 0x0F];
    const bool drop = flags & 0x10;
    const bool fieldMode = flags & 0x20;
    const bool typedDigits = flags & 0x40;
    const bool withStart = flags & 0x80;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));

    const std::int64_t frames = QemCore::TimecodeStringToFrames(text, rate, drop, withStart ? 1 : 0, 0,
                                                                withStart ? 2 : 0, 0, fieldMode, typedDigits);
    if (frames < -1 || (frames >= 0 && frames > QemCore::FramesPerDay(rate, drop)))
        std::abort();
    // Every accepted count formats again, except at 30 and 60 fps exactly with
    // drop frame, where a day holds more frames than drop-frame labels.
    if (frames >= 0 && QemCore::FramesToTimecodeString(frames, rate, drop, false, 0, 0, 0, 0, fieldMode).isEmpty() &&
        !(drop && (rate == 30000 || rate == 60000)))
        std::abort();

    int h = 0, m = 0, s = 0, f = 0;
    if (QemCore::SplitTimecodeText(text, h, m, s, f) && (h > 23 || m > 59 || s > 59 || f > 999 || h < 0 || f < 0))
        std::abort();

    std::uint32_t bcd = 0;
    if (QemCore::ParseBcdTimecode(text, bcd)) {
        QString back;
        bool bcdDrop = false;
        QemCore::BcdTimecodeToString(bcd, back, bcdDrop);
        std::int64_t bcdFrames = 0;
        QemCore::BcdTimecodeToFrames(bcdFrames, bcdDrop, bcd, rate / 1000.0);
    }
    return 0;
}
