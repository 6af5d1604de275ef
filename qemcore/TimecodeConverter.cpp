#include "qemcore/TimecodeConverter.h"

#include "qemcore/Timecode.h"

namespace QemCore {

namespace {

const QString NoTimecodeText = QStringLiteral("--:--:--:--");

// Converters show timecode with high rates folded onto fields and read only
// what was typed with separators.
constexpr bool FieldMode = true;

}  // namespace

const NameTable& TimecodeModeKeyNames()
{
    static const NameTable table{{TimecodeModeFrames, "frames"}, {TimecodeModeTimecode, "timecode"}};
    return table;
}

const NameTable& TimecodeModeDisplayNames()
{
    static const NameTable table{{TimecodeModeFrames, "Frames"}, {TimecodeModeTimecode, "Timecode"}};
    return table;
}

namespace {
// Both tables exist before main runs, so later readers on any thread only read.
const bool tablesBuilt = (TimecodeModeKeyNames(), TimecodeModeDisplayNames(), true);
}  // namespace

BaseTimecodeConverter::BaseTimecodeConverter(QObject* parent) : TimecodeConverter(parent) {}

std::int32_t BaseTimecodeConverter::GetMode() const
{
    return mMode;
}

void BaseTimecodeConverter::SetMode(std::int32_t mode)
{
    if (mode == mMode)
        return;
    mMode = mode;
    emit ModeChanged();
}

void BaseTimecodeConverter::SetParameters(double framesPerSecond, bool dropFrame, std::int32_t start)
{
    // Rates out of the integer range cannot convert anyway; they become 0.
    const double milli = framesPerSecond * 1000.0;
    mRate = milli >= -2147483648.0 && milli < 2147483648.0 ? static_cast<std::int32_t>(milli) : 0;
    mDropFrame = dropFrame;
    mStart = start;
    emit UpdateTimecode();
}

QString BaseTimecodeConverter::Suffix(int context) const
{
    return QString();
}

bool BaseTimecodeConverter::StartFields(int& hours, int& minutes, int& seconds, int& frames) const
{
    return SplitTimecodeText(FramesToText(mStart, 0), hours, minutes, seconds, frames);
}

std::int64_t BaseTimecodeConverter::TextToFrames(const QString& text, int context) const
{
    return TimecodeStringToFrames(text, mRate, mDropFrame, 0, 0, 0, 0, FieldMode, false);
}

std::int64_t BaseTimecodeConverter::TextToPosition(const QString& text, int context) const
{
    int hours = 0, minutes = 0, seconds = 0, frames = 0;
    StartFields(hours, minutes, seconds, frames);  // all 0 when the start does not split
    return TimecodeStringToFrames(text, mRate, mDropFrame, hours, minutes, seconds, frames, FieldMode, false);
}

std::int64_t BaseTimecodeConverter::TextToDuration(const QString& text, int context) const
{
    if (!text.startsWith('-'))
        return TextToFrames(text, context);
    const std::int64_t frames = TextToFrames(text.mid(1), context);
    return frames < 0 ? -1 : -frames;
}

QString BaseTimecodeConverter::WithSuffix(const QString& timecode, int context) const
{
    // The suffix follows the timecode also when the conversion failed and
    // the timecode is empty: the text is built the same way every time.
    return timecode + Suffix(context);
}

QString BaseTimecodeConverter::FramesToText(std::int64_t frames, int context) const
{
    if (frames < 0)
        return QString();
    return WithSuffix(FramesToTimecodeString(frames, mRate, mDropFrame, false, 0, 0, 0, 0, FieldMode), context);
}

QString BaseTimecodeConverter::PositionToText(std::int64_t frames, int context) const
{
    int hours = 0, minutes = 0, seconds = 0, startFrames = 0;
    if (!StartFields(hours, minutes, seconds, startFrames) || frames < 0)
        return QString();
    return WithSuffix(
        FramesToTimecodeString(frames, mRate, mDropFrame, false, hours, minutes, seconds, startFrames, FieldMode),
        context);
}

QString BaseTimecodeConverter::DurationToText(std::int64_t frames, int context) const
{
    // The magnitude of the most negative count does not fit; it is shown as
    // the largest one, which wraps within the day like any other.
    const std::int64_t magnitude = frames < 0 ? (frames == INT64_MIN ? INT64_MAX : -frames) : frames;
    // The sign and the suffix stay also when the conversion fails.
    const QString timecode = FramesToTimecodeString(magnitude, mRate, mDropFrame, false, 0, 0, 0, 0, FieldMode);
    return (frames < 0 ? QStringLiteral("-") : QString()) + WithSuffix(timecode, context);
}

QString FormatPositionText(const TimecodeConverter* converter, std::int32_t mode, std::int64_t frames, int context)
{
    if (converter && mode == TimecodeModeTimecode) {
        const QString text = converter->PositionToText(frames, context);
        return text.isEmpty() ? NoTimecodeText : text;
    }
    return frames < 0 ? QStringLiteral("---") : QString::number(frames);
}

QString FormatFramesText(const TimecodeConverter* converter, std::int32_t mode, std::int64_t frames, int context)
{
    if (converter && mode == TimecodeModeTimecode) {
        const QString text = converter->FramesToText(frames, context);
        return text.isEmpty() ? NoTimecodeText : text;
    }
    return frames < 0 ? QStringLiteral("---") : QString::number(frames);
}

QString FormatDurationText(const TimecodeConverter* converter, std::int32_t mode, std::int64_t frames, int context)
{
    if (converter && mode == TimecodeModeTimecode) {
        const QString text = converter->DurationToText(frames, context);
        return text.isEmpty() ? NoTimecodeText : text;
    }
    return QString::number(frames);
}

std::uint64_t UnitsToFrames(std::uint64_t count, std::uint32_t unitsPerSecond, std::int32_t rate)
{
    if (unitsPerSecond == 0)
        return 0;
    const int rounded = static_cast<int>(rate / 1000.0 + 0.5);
    return count * static_cast<std::uint64_t>(rounded < 0 ? 0 : rounded) / unitsPerSecond;
}

}  // namespace QemCore
