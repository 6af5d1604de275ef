// Timecode arithmetic of the system: the timecode value types, the text form
// hh:mm:ss:ff (with drop-frame, millisecond and field variants), the packed
// BCD timecode word and the conversions between frame counts, texts and BCD
// words.
//
// Rates: the text conversions take milli-frames per second (25000, 29970,
// 59940, valid from 1 to 1000000); the BCD conversions take frames per second
// as a double. Drop frame applies to the rounded rates 30 and 60.
//
// Invalid results: -1 for frame counts, 0xFFFFFFFF for BCD words and an
// empty text for formatted values. Nothing here throws or logs: a failed
// conversion is an ordinary answer for the typed or received text.
#pragma once

#include "qemcore/BasicTimeCode.h"

#include <QString>

#include <cstdint>

namespace QemCore {

// The BCD word that stands for "no timecode".
constexpr std::uint32_t InvalidBcdTimecode = 0xFFFFFFFFu;

// Exact frame rate of a milli-fps value: the 1000/1001 rates map onto their
// nominal value (23976 -> 24.0, 29970 -> 29.97, ...); without drop frame the
// value is rounded to an integer.
double ExactFrameRate(std::int32_t rate, bool dropFrame);
// ExactFrameRate x 86400, truncated: 2589408 at 29970 with drop frame.
std::int64_t FramesPerDay(std::int32_t rate, bool dropFrame);
// True when the rate rounds to 30 or 60 frames per second.
bool IsDropFrameRate(std::int32_t rate);
// 1 plus the number of multiples of 30 below the rounded rate: 1 up to 30,
// 2 up to 60, 3 up to 90, 4 up to 120.
int FieldDivisor(int roundedRate);

// hh:mm:ss<sep>ff ("%03d" frames when sep is ','); the short form leaves out
// a zero hours field, and the minutes too when they are zero as well.
bool FormatTimecode(int hours, int minutes, int seconds, int frames, char separator, QString& text,
                    bool shortForm = false);

// "hh:mm:ss:ff" of a BCD word ('.' before the frames when the drop-frame
// bit is set, a trailing '*' for a second field). 0xFFFFFFFF gives
// "--:--:--:--" and false.
bool BcdTimecodeToString(std::uint32_t bcd, QString& text, bool& dropFrame);
// Reads a text into a BCD word digit by digit, as written; the drop-frame and
// field bits stay 0. A text without separators is read as hhmmssff.
bool ParseBcdTimecode(const QString& text, std::uint32_t& bcd);
// Reads hours, minutes, seconds and frames from the right end of a text,
// accepting any non-digit as a separator. False (all outputs 0) without a
// frames field or with more than four fields.
bool SplitTimecodeText(const QString& text, int& hours, int& minutes, int& seconds, int& frames);

// Frame count of a timecode text (or of a plain frame count without
// separators), relative to the start timecode given by the start fields.
// fieldMode: high rates are folded onto a base rate with "*" marking the
// second field; typedDigits: digits typed without separators are grouped in
// pairs from the right. -1 when invalid or beyond one day.
std::int64_t TimecodeStringToFrames(const QString& text, std::int32_t rate, bool dropFrame, int startHours = 0,
                                    int startMinutes = 0, int startSeconds = 0, int startFrames = 0,
                                    bool fieldMode = false, bool typedDigits = false);
// Timecode text of a frame count (wrapped into one day), the start fields
// giving the timecode of frame 0. Empty when invalid.
QString FramesToTimecodeString(std::int64_t frames, std::int32_t rate, bool dropFrame, bool shortForm = false,
                               int startHours = 0, int startMinutes = 0, int startSeconds = 0, int startFrames = 0,
                               bool fieldMode = false);

// Frames of a sample count: samples x (frame-rate code / 1000, rounded half
// up to whole frames per second) / sample rate, the division truncating.
// 0 when the sample rate or the rounded frame rate is 0; a negative rate
// code counts as 0. The product is formed without overflow.
std::uint64_t SamplesToFrames(std::uint64_t samples, std::uint32_t sampleRate, std::int32_t rate);

// Packed BCD word of a frame count; rates 48 to 120 are folded onto 24, 25 or
// 30 with the field bit at 50 and 60. 0xFFFFFFFF when invalid.
std::uint32_t FramesToBcdTimecode(std::int32_t frames, double rate, bool dropFrame);
// Frame count of a BCD word at a rate; the inverse of FramesToBcdTimecode.
bool BcdTimecodeToFrames(std::int64_t& frames, bool& dropFrame, std::uint32_t bcd, double rate);

class TimecodePrivate;

// A timecode value: rate (milli-fps), tag, frame count and the label fields.
// The tag and the two flags are carried for the owner and never interpreted
// here.
class Timecode {
public:
    Timecode();
    // Out-of-range values are clamped: rate to 1000..1000000, a negative
    // frame count to 0, hours to 0..23, minutes and seconds to 0..59, frames
    // to 0..999.
    Timecode(std::int32_t rate, std::int32_t tag, std::int64_t frameCount, std::int32_t hours,
             std::int32_t minutes, std::int32_t seconds, std::int32_t frames, bool firstFlag, bool secondFlag);
    Timecode(const Timecode& other);
    Timecode& operator=(const Timecode& other);
    ~Timecode();

    std::int32_t Rate() const;
    std::int32_t Tag() const;
    std::int64_t FrameCount() const;
    std::int32_t Hours() const;
    std::int32_t Minutes() const;
    std::int32_t Seconds() const;
    std::int32_t Frames() const;
    bool FirstFlag() const;
    bool SecondFlag() const;

private:
    TimecodePrivate* mpData;  // owned
};

// QemCore::BasicTimeCode, the timecode as the media engine reports it, is
// declared once, in qemcore/BasicTimeCode.h.

}  // namespace QemCore
