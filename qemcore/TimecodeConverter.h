// Timecode converters: a small virtual interface through which widgets show
// and read positions, frame counts and durations either as frame numbers or
// as timecode, without knowing where rate, drop frame and start timecode come
// from. BaseTimecodeConverter implements it over the conversions of
// Timecode.h; a subclass feeds it the parameters through SetParameters.
#pragma once

#include "qemcore/NameTable.h"

#include <QObject>
#include <QString>

#include <cstdint>

namespace QemCore {

// Display modes of a converter.
enum TimecodeDisplayMode : std::int32_t {
    TimecodeModeFrames = 0,
    TimecodeModeTimecode = 1,
};

// Key names ("frames", "timecode") and display names ("Frames", "Timecode")
// of the display modes.
const NameTable& TimecodeModeKeyNames();
const NameTable& TimecodeModeDisplayNames();

class TimecodeConverter : public QObject {
    Q_OBJECT
public:
    explicit TimecodeConverter(QObject* parent = nullptr) : QObject(parent) {}

    virtual std::int32_t GetMode() const = 0;
    virtual void SetMode(std::int32_t mode) = 0;
    // The context is the caller's own value, handed through unchanged.
    virtual std::int64_t TextToPosition(const QString& text, int context) const = 0;
    virtual std::int64_t TextToFrames(const QString& text, int context) const = 0;
    virtual std::int64_t TextToDuration(const QString& text, int context) const = 0;
    virtual QString PositionToText(std::int64_t frames, int context) const = 0;
    virtual QString FramesToText(std::int64_t frames, int context) const = 0;
    virtual QString DurationToText(std::int64_t frames, int context) const = 0;

signals:
    void ModeChanged();
};

class BaseTimecodeConverter : public TimecodeConverter {
    Q_OBJECT
public:
    explicit BaseTimecodeConverter(QObject* parent = nullptr);

    std::int32_t GetMode() const override;
    // Emits ModeChanged() when the mode really changes.
    void SetMode(std::int32_t mode) override;
    // -1 when the text does not convert.
    std::int64_t TextToPosition(const QString& text, int context) const override;
    std::int64_t TextToFrames(const QString& text, int context) const override;
    // A leading "-" negates; -1 when the text after it does not convert.
    std::int64_t TextToDuration(const QString& text, int context) const override;
    // Empty for a negative count or when nothing converts.
    QString PositionToText(std::int64_t frames, int context) const override;
    QString FramesToText(std::int64_t frames, int context) const override;
    QString DurationToText(std::int64_t frames, int context) const override;

    // Appended to every formatted text; empty here.
    virtual QString Suffix(int context) const;

signals:
    void UpdateTimecode();

protected:
    // Rate (frames per second), drop-frame flag and the frame count of the
    // start timecode; emits UpdateTimecode() so that views re-format.
    void SetParameters(double framesPerSecond, bool dropFrame, std::int32_t start);

private:
    // The start timecode split into its fields; false when it does not split.
    bool StartFields(int& hours, int& minutes, int& seconds, int& frames) const;
    QString WithSuffix(const QString& timecode, int context) const;

    std::int32_t mMode = TimecodeModeTimecode;
    std::int32_t mRate = 0;  // milli-fps; 0: nothing converts until parameters are set
    std::int32_t mStart = 0;
    bool mDropFrame = false;
};

// Display texts: with a converter and mode 1 the converter's text (or
// "--:--:--:--" when it has none); otherwise the frame count ("---" for a
// negative position or frame count).
QString FormatPositionText(const TimecodeConverter* converter, std::int32_t mode, std::int64_t frames, int context);
QString FormatFramesText(const TimecodeConverter* converter, std::int32_t mode, std::int64_t frames, int context);
QString FormatDurationText(const TimecodeConverter* converter, std::int32_t mode, std::int64_t frames, int context);

// Frames in count time units at unitsPerSecond units per second and the
// rounded rate; 0 when unitsPerSecond is 0.
std::uint64_t UnitsToFrames(std::uint64_t count, std::uint32_t unitsPerSecond, std::int32_t rate);

}  // namespace QemCore
