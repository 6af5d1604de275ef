#include "qemcore/Timecode.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace QemCore {

namespace {

constexpr std::int32_t MinRate = 1;
constexpr std::int32_t MaxRate = 1000000;

// Drop-frame labels (29.97 and 59.94 as 30-frame labels): labels 00 and 01
// are skipped at the start of every minute not divisible by ten.
constexpr std::int64_t DropFramesPerTenMinutes = 17982;
constexpr std::int64_t DropFramesPerMinute = 1798;  // a dropped minute
constexpr std::int64_t DropFramesPerHour = 107892;

bool IsAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

int AsciiDigit(QChar c)
{
    return c.unicode() - '0';
}

// (rate / 1000 + 0.5) truncated, at least 1: the label rate of a milli-fps value.
int RoundedRate(std::int32_t rate)
{
    return std::max(1, static_cast<int>(rate / 1000.0 + 0.5));
}

std::int64_t DropLabelToCount(int hours, int minutes, int seconds, int frames)
{
    const std::int64_t totalMinutes = 60 * static_cast<std::int64_t>(hours) + minutes;
    const std::int64_t m = totalMinutes % 10;
    const std::int64_t base = DropFramesPerTenMinutes * (totalMinutes / 10) + DropFramesPerMinute * m;
    if (m == 0 || seconds > 0 || frames >= 2)
        return base + 30 * static_cast<std::int64_t>(seconds) + frames;
    return base + 2;  // the skipped labels 00 and 01 stand for label 02
}

void CountToDropLabel(std::int64_t count, int& hours, int& minutes, int& seconds, int& frames)
{
    hours = static_cast<int>(count / DropFramesPerHour);
    const std::int64_t r = count % DropFramesPerHour;
    const std::int64_t tens = r / DropFramesPerTenMinutes;
    std::int64_t f = r % DropFramesPerTenMinutes;
    if (f >= 1800)
        f = f + 2 * ((f - 1800) / DropFramesPerMinute) + 2;
    minutes = static_cast<int>(10 * tens + f / 1800);
    seconds = static_cast<int>((f / 30) % 60);
    frames = static_cast<int>(f % 30);
}

// The 30-frame label count (non-drop) of a drop-frame count; the last
// division truncates towards zero so that frames 0 and 1 of every ten
// minutes add nothing.
std::int64_t DropCountToLabelCount(std::int64_t count)
{
    return count + 18 * (count / DropFramesPerTenMinutes) +
           2 * ((count % DropFramesPerTenMinutes - 2) / DropFramesPerMinute);
}

std::uint32_t ToBcd(std::int64_t value)
{
    return static_cast<std::uint32_t>(((value / 10) << 4) | (value % 10));
}

int FromBcd(std::uint32_t value)
{
    return static_cast<int>((value >> 4) * 10 + (value & 0xF));
}

// Frame count of the start timecode; false when the start fields do not
// form a timecode that converts at this rate.
bool StartOffset(std::int32_t rate, bool dropFrame, int hours, int minutes, int seconds, int frames, bool fieldMode,
                 std::int64_t& offset)
{
    offset = 0;
    if (hours == 0 && minutes == 0 && seconds == 0 && frames == 0)
        return true;
    QString start;
    if (!FormatTimecode(hours, minutes, seconds, frames, ':', start, true))
        return false;
    offset = TimecodeStringToFrames(start, rate, dropFrame, 0, 0, 0, 0, fieldMode, false);
    return offset >= 0;
}

// Digits typed without separators are grouped in pairs from the right: the
// text is reversed, each run of up to four digit groups gets its separators,
// and the text is reversed back.
QString GroupTypedDigits(const QString& text, int roundedRate)
{
    static const QRegularExpression pairs(
        QStringLiteral("(\\d{0,2})[:;.,]?(\\d{0,2})[:;.,]?(\\d{0,2})[:;.,]?(\\d{0,2})"));
    static const QRegularExpression millis(
        QStringLiteral("(\\d{0,3})[:;.,]?(\\d{0,2})[:;.,]?(\\d{0,2})[:;.,]?(\\d{0,2})"));
    QString reversed(text);
    std::reverse(reversed.begin(), reversed.end());
    if (roundedRate == 1000)
        reversed.replace(millis, QStringLiteral("\\1,\\2:\\3:\\4"));
    else
        reversed.replace(pairs, QStringLiteral("\\1:\\2:\\3:\\4"));
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
}

bool HasTimecodeSeparator(const QString& text)
{
    for (const QChar c : text)
        if (c == ':' || c == ';' || c == '.' || c == ',')
            return true;
    return false;
}

}  // namespace

double ExactFrameRate(std::int32_t rate, bool dropFrame)
{
    double value = rate / 1000.0;
    switch (rate) {
    case 14985: value = 15.0; break;
    case 19980: value = 20.0; break;
    case 23976: value = 24.0; break;
    case 29970: value = 29.97; break;
    case 47952: value = 48.0; break;
    case 59940: value = 59.94; break;
    case 71928: value = 72.0; break;
    default: break;
    }
    if (!dropFrame)
        value = static_cast<double>(static_cast<std::int64_t>(value + 0.5));
    return value;
}

std::int64_t FramesPerDay(std::int32_t rate, bool dropFrame)
{
    return static_cast<std::int64_t>(ExactFrameRate(rate, dropFrame) * 86400);
}

bool IsDropFrameRate(std::int32_t rate)
{
    const int rounded = static_cast<int>(rate / 1000.0 + 0.5);
    return rounded == 30 || rounded == 60;
}

int FieldDivisor(int roundedRate)
{
    return roundedRate > 30 ? 1 + (roundedRate - 1) / 30 : 1;
}

bool FormatTimecode(int hours, int minutes, int seconds, int frames, char separator, QString& text, bool shortForm)
{
    if (frames < 0 || frames > 999 || hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 ||
        seconds > 59)
        return false;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, separator == ',' ? "%02d:%02d:%02d%c%03d" : "%02d:%02d:%02d%c%02d", hours,
                  minutes, seconds, separator, frames);
    const char* start = buffer;
    if (shortForm && hours == 0)
        start += minutes == 0 ? 6 : 3;
    text = QString::fromLatin1(start);
    return true;
}

bool BcdTimecodeToString(std::uint32_t bcd, QString& text, bool& dropFrame)
{
    if (bcd == InvalidBcdTimecode) {
        text = QStringLiteral("--:--:--:--");
        dropFrame = false;
        return false;
    }
    dropFrame = (bcd & 0x40) != 0;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02x:%02x:%02x%c%02x%s", (bcd >> 24) & 0x3F, (bcd >> 16) & 0x7F,
                  (bcd >> 8) & 0x7F, dropFrame ? '.' : ':', bcd & 0x3F, (bcd & 0x80008000u) ? "*" : "");
    text = QString::fromLatin1(buffer);
    return true;
}

bool ParseBcdTimecode(const QString& text, std::uint32_t& bcd)
{
    if (text.isEmpty())
        return false;
    std::uint32_t fields[4] = {0, 0, 0, 0};  // frames, seconds, minutes, hours
    const bool separated = text.contains(':') || text.contains('.') || text.contains(';') || text.contains('+');
    if (separated) {
        int pos = text.size() - 1;
        if (text.at(pos) == '*')
            --pos;
        for (std::uint32_t& field : fields) {
            if (pos < 0)
                break;  // fields missing at the left stay 0
            if (!IsAsciiDigit(text.at(pos))) {
                --pos;  // no units digit: the field is 0 and this is its separator
                continue;
            }
            std::uint32_t value = static_cast<std::uint32_t>(AsciiDigit(text.at(pos--)));
            if (pos >= 0) {
                const QChar tens = text.at(pos);
                if (IsAsciiDigit(tens)) {
                    value += 16u * static_cast<std::uint32_t>(AsciiDigit(tens));
                    --pos;
                } else if (tens.unicode() >= 'A' && tens.unicode() <= 'F') {
                    value += 16u * static_cast<std::uint32_t>(tens.unicode() - 'A' + 10);
                    --pos;
                }
            }
            field = value;
            --pos;  // exactly one separator character between two fields
        }
    } else {
        bool ok = false;
        const qlonglong number = text.toLongLong(&ok, 10);
        if (!ok)
            return false;
        // The absolute value, without overflowing at the most negative number.
        unsigned long long digits =
            number < 0 ? 0ull - static_cast<unsigned long long>(number) : static_cast<unsigned long long>(number);
        for (std::uint32_t& field : fields) {
            field = ToBcd(static_cast<std::int64_t>(digits % 100));
            digits /= 100;
        }
    }
    bcd = (fields[3] << 24) + (fields[2] << 16) + (fields[1] << 8) + fields[0];
    return true;
}

bool SplitTimecodeText(const QString& text, int& hours, int& minutes, int& seconds, int& frames)
{
    int pos = text.size() - 1;
    // Moves pos leftwards to the next digit; false when there is none.
    auto nextDigit = [&]() {
        while (pos >= 0 && !IsAsciiDigit(text.at(pos)))
            --pos;
        return pos >= 0;
    };
    auto readField = [&](int maximum, bool& found) {
        found = nextDigit();
        if (!found)
            return 0;
        int value = 0;
        int scale = 1;
        int digits = 0;
        bool tooLong = false;
        for (; pos >= 0 && IsAsciiDigit(text.at(pos)); --pos, ++digits) {
            const int digit = AsciiDigit(text.at(pos));
            if (digits < 3) {
                value += digit * scale;
                scale *= 10;
            } else if (digit != 0) {
                tooLong = true;
            }
        }
        return tooLong ? maximum : std::min(value, maximum);
    };
    bool framesFound = false;
    bool found = false;
    const int f = readField(999, framesFound);
    const int s = readField(59, found);
    const int m = readField(59, found);
    const int h = readField(23, found);
    if (!framesFound || nextDigit()) {
        hours = minutes = seconds = frames = 0;
        return false;
    }
    hours = h;
    minutes = m;
    seconds = s;
    frames = f;
    return true;
}

std::int64_t TimecodeStringToFrames(const QString& text, std::int32_t rate, bool dropFrame, int startHours,
                                    int startMinutes, int startSeconds, int startFrames, bool fieldMode,
                                    bool typedDigits)
{
    if (rate < MinRate || rate > MaxRate)
        return -1;
    std::int64_t offset = 0;
    if (!StartOffset(rate, dropFrame, startHours, startMinutes, startSeconds, startFrames, fieldMode, offset))
        return -1;
    const int rounded = RoundedRate(rate);
    const bool odd = text.endsWith('*');
    const QString value = typedDigits ? GroupTypedDigits(text, rounded) : text;

    std::int64_t result = 0;
    if (!HasTimecodeSeparator(value)) {
        // A plain frame count, taken as it is.
        bool ok = false;
        result = value.toLongLong(&ok, 10);
        if (!ok)
            return -1;
    } else {
        int hours = 0, minutes = 0, seconds = 0, frames = 0;
        if (!SplitTimecodeText(value, hours, minutes, seconds, frames))
            return -1;
        if (dropFrame && rounded == 30) {
            result = DropLabelToCount(hours, minutes, seconds, frames);
        } else if (dropFrame && rounded == 60) {
            result = 2 * DropLabelToCount(hours, minutes, seconds, frames) + (odd ? 1 : 0);
        } else {
            std::int64_t framesTerm = frames;
            if (fieldMode && rounded < 1000) {
                if (rounded >= 31 && rounded <= 71)
                    framesTerm *= 2;
                else if (rounded >= 72)
                    framesTerm *= FieldDivisor(rounded);
            }
            const bool oddCounts = odd && !(fieldMode && rounded <= 30);
            result = (3600 * static_cast<std::int64_t>(hours) + 60 * minutes + seconds) * rounded + framesTerm +
                     (oddCounts ? 1 : 0);
        }
        if (result >= offset)
            result -= offset;
    }
    if (result < 0 || result > FramesPerDay(rate, dropFrame))
        return -1;
    return result;
}

QString FramesToTimecodeString(std::int64_t frames, std::int32_t rate, bool dropFrame, bool shortForm,
                               int startHours, int startMinutes, int startSeconds, int startFrames, bool fieldMode)
{
    if (rate < MinRate || rate > MaxRate)
        return QString();
    std::int64_t offset = 0;
    if (!StartOffset(rate, dropFrame, startHours, startMinutes, startSeconds, startFrames, fieldMode, offset))
        return QString();
    std::int64_t day = FramesPerDay(rate, dropFrame);
    if (day <= 0)
        day = 1;
    std::int64_t v = frames % day;
    if (v < 0)
        v += day;
    v = (v + offset) % day;

    int rounded = RoundedRate(rate);
    char separator = dropFrame ? '.' : ':';
    if (rounded == 1000)
        separator = ',';
    bool odd = false;
    int hours = 0, minutes = 0, seconds = 0, label = 0;
    if (dropFrame && rounded == 30) {
        CountToDropLabel(v, hours, minutes, seconds, label);
    } else if (dropFrame && rounded == 60) {
        odd = v % 2 != 0;
        CountToDropLabel(v / 2, hours, minutes, seconds, label);
    } else {
        if (fieldMode && rounded < 1000) {
            int divisor = 1;
            if (rounded >= 31 && rounded <= 71)
                divisor = 2;
            else if (rounded >= 72 && rounded <= 99)
                divisor = FieldDivisor(rounded);
            else if (rounded >= 100)
                divisor = 4;
            if (divisor > 1) {
                odd = v % divisor != 0;
                v /= divisor;
                rounded /= divisor;
            }
        }
        label = static_cast<int>(v % rounded);
        seconds = static_cast<int>((v / rounded) % 60);
        minutes = static_cast<int>((v / (60 * static_cast<std::int64_t>(rounded))) % 60);
        hours = static_cast<int>((v / (3600 * static_cast<std::int64_t>(rounded))) % 24);
    }
    QString text;
    if (!FormatTimecode(hours, minutes, seconds, label, separator, text, shortForm))
        return QString();
    if (odd && fieldMode)
        text += QLatin1Char('*');
    return text;
}

namespace {

// How a rate is carried by a BCD word: labels at base frames per second,
// multiplier frames per label, the field bit of the word (0 for none) and
// whether the rate may count drop frame.
struct BcdFolding {
    int base = 0;
    int multiplier = 1;
    std::uint32_t fieldBit = 0;
    bool dropAllowed = false;
};

// The folding of the rounded rate r. A rate below 24 is taken as 24 (at
// 15 fps the labels count in base 24), in both directions, so that a word
// written at a rate reads back at that rate as the frames it was made of.
// Other rates without a folding of their own are their own base.
BcdFolding FoldRate(int r, double rate)
{
    BcdFolding f;
    f.base = r < 24 ? 24 : r;
    switch (r) {
    case 30: f.dropAllowed = rate >= 29.96 && rate <= 29.98; break;
    case 48: f.multiplier = 2; f.base = 24; break;
    case 50: f.multiplier = 2; f.base = 25; f.fieldBit = 0x80000000u; break;
    case 60:
        f.multiplier = 2;
        f.base = 30;
        f.fieldBit = 0x00008000u;
        f.dropAllowed = rate >= 59.93 && rate <= 59.95;
        break;
    case 72: f.multiplier = 3; f.base = 24; break;
    case 90: f.multiplier = 3; f.base = 30; f.dropAllowed = rate >= 89.9 && rate <= 89.92; break;
    case 100: f.multiplier = 4; f.base = 25; break;
    case 120: f.multiplier = 4; f.base = 30; f.dropAllowed = rate >= 119.7 && rate <= 119.9; break;
    default: break;
    }
    return f;
}

}  // namespace

std::uint32_t FramesToBcdTimecode(std::int32_t frames, double rate, bool dropFrame)
{
    // Rates of 40 and more only fold onto a base at the listed values, so
    // anything beyond 1000 is refused before it is turned into an integer.
    if (frames < 0 || !(rate >= 0.5) || rate > 1000.0)
        return InvalidBcdTimecode;
    const int r = static_cast<int>(rate + 0.5);
    const BcdFolding f = FoldRate(r, rate);
    if (f.multiplier == 1 && r >= 40)
        return InvalidBcdTimecode;
    std::int64_t count = frames;
    std::uint32_t word = 0;
    if (f.fieldBit != 0 && count % f.multiplier != 0)
        word |= f.fieldBit;
    count /= f.multiplier;
    if (dropFrame && f.dropAllowed) {
        count = DropCountToLabelCount(count);
        word |= 0x40;
    }
    count %= static_cast<std::int64_t>(f.base) * 86400;
    const std::int64_t label = count % f.base;
    const std::int64_t second = count / f.base;
    word |= (ToBcd(label) & 0x3F) | (ToBcd(second % 60) << 8) | (ToBcd((second / 60) % 60) << 16) |
            (ToBcd((second / 3600) % 24) << 24);
    return word;
}

bool BcdTimecodeToFrames(std::int64_t& frames, bool& dropFrame, std::uint32_t bcd, double rate)
{
    if (bcd == InvalidBcdTimecode || !(rate > 0.0) || rate > 1000000.0)
        return false;
    const int r = static_cast<int>(rate + 0.5);
    if (r < 1)
        return false;  // no label base below half a frame per second
    const BcdFolding f = FoldRate(r, rate);
    const bool drop = f.dropAllowed && (bcd & 0x40) != 0;
    const int field = (bcd & f.fieldBit) != 0 ? 1 : 0;
    const int hours = FromBcd((bcd >> 24) & 0x3F);
    const int minutes = FromBcd((bcd >> 16) & 0x7F);
    const int seconds = FromBcd((bcd >> 8) & 0x7F);
    const int label = FromBcd(bcd & 0x3F);
    std::int64_t count = 0;
    if (f.base == 30 && drop)
        count = DropLabelToCount(hours, minutes, seconds, label);
    else
        count = (3600 * static_cast<std::int64_t>(hours) + 60 * minutes + seconds) * f.base + label;
    frames = count * f.multiplier + field;
    dropFrame = drop;
    return true;
}

class TimecodePrivate {
public:
    std::int32_t rate = 25000;
    std::int32_t tag = 0;
    std::int64_t frameCount = 0;
    std::int32_t hours = 0;
    std::int32_t minutes = 0;
    std::int32_t seconds = 0;
    std::int32_t frames = 0;
    bool firstFlag = true;
    bool secondFlag = true;
};

Timecode::Timecode() : mpData(new TimecodePrivate) {}

Timecode::Timecode(std::int32_t rate, std::int32_t tag, std::int64_t frameCount, std::int32_t hours,
                   std::int32_t minutes, std::int32_t seconds, std::int32_t frames, bool firstFlag, bool secondFlag)
    : mpData(new TimecodePrivate)
{
    mpData->rate = std::clamp(rate, 1000, 1000000);
    mpData->tag = tag;
    mpData->frameCount = std::max<std::int64_t>(frameCount, 0);
    mpData->hours = std::clamp(hours, 0, 23);
    mpData->minutes = std::clamp(minutes, 0, 59);
    mpData->seconds = std::clamp(seconds, 0, 59);
    mpData->frames = std::clamp(frames, 0, 999);
    mpData->firstFlag = firstFlag;
    mpData->secondFlag = secondFlag;
}

Timecode::Timecode(const Timecode& other) : mpData(new TimecodePrivate(*other.mpData)) {}

Timecode& Timecode::operator=(const Timecode& other)
{
    if (this != &other)
        *mpData = *other.mpData;
    return *this;
}

Timecode::~Timecode()
{
    delete mpData;
}

std::int32_t Timecode::Rate() const { return mpData->rate; }
std::int32_t Timecode::Tag() const { return mpData->tag; }
std::int64_t Timecode::FrameCount() const { return mpData->frameCount; }
std::int32_t Timecode::Hours() const { return mpData->hours; }
std::int32_t Timecode::Minutes() const { return mpData->minutes; }
std::int32_t Timecode::Seconds() const { return mpData->seconds; }
std::int32_t Timecode::Frames() const { return mpData->frames; }
bool Timecode::FirstFlag() const { return mpData->firstFlag; }
bool Timecode::SecondFlag() const { return mpData->secondFlag; }

std::uint64_t SamplesToFrames(std::uint64_t samples, std::uint32_t sampleRate, std::int32_t rate)
{
    if (sampleRate == 0 || rate <= 0)
        return 0;
    const std::uint64_t fps = (static_cast<std::uint64_t>(rate) + 500) / 1000;
    const unsigned __int128 product = static_cast<unsigned __int128>(samples) * fps;
    const unsigned __int128 frames = product / sampleRate;
    return frames > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(frames);
}

}  // namespace QemCore
