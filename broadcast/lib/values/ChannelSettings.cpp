/*
 * Holds the video settings of one direction and keeps raster-dependent values in line with the
 * selected raster. mRaster stores only a name; Find, Selected and GetRasterId look it up in
 * mRasterList on each call, and size, frame rate, aspect and allowed modes follow from the entry
 * found. SetRaster and SetMode enforce these dependencies, while direct writes to the public
 * fields bypass them. FromXml uses the same setters, so its order matters: the defaults with their
 * raster list first, then the raster name, then values that may replace derived ones.
 */
#include "broadcast/lib/values/ChannelSettings.h"

#include "qemcore/Timecode.h"
#include "qemcore/XmlText.h"

#include <QRegularExpression>

#include <cmath>
#include <cstdlib>

namespace bc {

namespace xml = settingsxml;

const double ChannelSettings::kDefaultAspect = 16.0 / 9.0;

namespace {

const char kUnnamed[] = "Unnamed";

}  // namespace

// --- Name tables ---------------------------------------------------------------------

const NameTables& ChannelSettings::PortTables()
{
    // A row joins the stored number, the key that ToXml and FromXml use, and a readable label. A
    // changed key would no longer match elements written with the old one. The table is built on
    // the first call.
    static const NameTables tables = MakeNameTables({{PortSdi, "sdi", "SDI"}, {PortDvi, "dvi", "DVI"}});
    return tables;
}

const NameTables& ChannelSettings::SdiLinkTables()
{
    static const NameTables tables = MakeNameTables({{SingleLink1G5, "singlelink1GB5", "Single link (1.5 GBit/s)"},
                                                     {SingleLink3GA, "singlelink3GBA", "Single link 3G/A (3 GBit/s)"},
                                                     {SingleLink3GB, "singlelink3GB", "Single link 3G/B (3 GBit/s)"},
                                                     {DualLink, "duallink", "Dual link"}});
    return tables;
}

const NameTables& ChannelSettings::AudioTypeTables()
{
    static const NameTables tables =
        MakeNameTables({{AudioEmbedded, "aiv", "Embedded"}, {AudioAesEbu, "aesebu", "AES/EBU"}});
    return tables;
}

const NameTables& ChannelSettings::TimecodeTypeTables()
{
    // The engine's timecode source numbers; 5, 8 and 10 to 18 have no row.
    static const NameTables tables = MakeNameTables({{0, "unknown", "Unknown"},
                                                     {1, "internal", "Internal TC"},
                                                     {2, "generic", "Generic source TC"},
                                                     {3, "ltc", "LTC"},
                                                     {4, "vitc", "VITC"},
                                                     {6, "vtrtc", "VTRTC (RS-422)"},
                                                     {7, "dvitc", "DVITC"},
                                                     {9, "dltc", "DLTC"},
                                                     {19, "internaltimeofday", "Time of day"}});
    return tables;
}

const NameTables& ChannelSettings::TimecodeModeTables()
{
    static const NameTables tables =
        MakeNameTables({{NonDropFrame, "nondropframe", "Non-drop frame"}, {DropFrame, "dropframe", "Drop frame"}});
    return tables;
}

// The numbers match a raster's fdominance, which SetRaster copies, and 0 is what it stores for a
// raster that is not interlaced. Row order is not numeric: 2 stands before 1.
const NameTables& ChannelSettings::FieldDominanceTables()
{
    static const NameTables tables =
        MakeNameTables({{0, "nofields", "None"}, {2, "odd", "Odd fields"}, {1, "even", "Even fields"}});
    return tables;
}

const NameTables& ChannelSettings::PrecisionTables()
{
    static const NameTables tables =
        MakeNameTables({{8, "bit8", "8 Bit"}, {10, "bit10", "10 Bit"}, {12, "bit12", "12 Bit"}});
    return tables;
}

const NameTables& ChannelSettings::RangeTables()
{
    static const NameTables tables =
        MakeNameTables({{RangeFull, "full", "Film/ Grafic mode (full)"}, {RangeHead, "head", "Video mode (head)"}});
    return tables;
}

const NameTables& ChannelSettings::ModeTables()
{
    static const NameTables tables = MakeNameTables({{Yuv422, "yuv422", "YUV 4:2:2"},
                                                     {Yuva4224, "yuva4224", "YUVA 4:2:2:4"},
                                                     {Yuva4444, "yuva4444", "YUVA 4:4:4:4"},
                                                     {Rgb444, "rgb444", "RGB 4:4:4"},
                                                     {Rgba4444, "rgba4444", "RGBA 4:4:4:4"}});
    return tables;
}

const QemCore::NameTable& ChannelSettings::ScanModeKeys()
{
    static const QemCore::NameTable table{{1, "progressive"}, {2, "interlaced"}, {3, "segmentedframe"}};
    return table;
}

// --- Record -----------------------------------------------------------------------------

ChannelSettings::ChannelSettings()
    : mLock(true), mPort(PortSdi), mSdiLink(SingleLink1G5), mAudioType(AudioEmbedded), mAudioSampleRate(48000.0),
      mTimecodeType(1), mTimecodeMode(NonDropFrame), mTimecodeOffset(0), mFieldDominance(0), mPrecision(10),
      mRange(RangeHead), mMode(Yuv422), mAspect(kDefaultAspect), mRaster(QStringLiteral("SMPTE274/25I"))
{
}

// Equal records can hold different raster lists and then give different indices for the same
// mRaster. The aspect is compared exactly, and the order of the tape names counts.
bool ChannelSettings::operator==(const ChannelSettings& other) const
{
    return mLock == other.mLock && mPort == other.mPort && mSdiLink == other.mSdiLink &&
           mAudioType == other.mAudioType && mTimecodeType == other.mTimecodeType &&
           mTimecodeMode == other.mTimecodeMode && mTimecodeOffset == other.mTimecodeOffset &&
           mFieldDominance == other.mFieldDominance && mPrecision == other.mPrecision && mRange == other.mRange &&
           mMode == other.mMode && mAspect == other.mAspect && mRaster == other.mRaster &&
           mScaling == other.mScaling && mTapeNames == other.mTapeNames;
}

// The pointer leads into mRasterList, so it must not be kept across SetRasterList. An index
// without an entry, such as GetRasterId's -1, gives null.
const QemCore::Raster* ChannelSettings::Find(int index) const
{
    const auto it = mRasterList.rasters.find(index);
    return it == mRasterList.rasters.end() ? nullptr : &it->second;
}

const QemCore::Raster* ChannelSettings::Selected() const
{
    return Find(GetRasterId());
}

int ChannelSettings::GetRasterId() const
{
    const std::string name = mRaster.toStdString();
    for (const auto& entry : mRasterList.rasters)
        if (entry.second.name == name)
            return entry.first;
    return -1;
}

// Setting the name already stored changes nothing, even when the raster list has been replaced
// since. For a name outside the list, dominance and aspect keep their values, but the pixel mode
// and timecode mode are still checked.
void ChannelSettings::SetRaster(const QString& name)
{
    if (name == mRaster)
        return;
    mRaster = name;
    if (const QemCore::Raster* raster = Selected()) {
        mFieldDominance = raster->fmode == 2 ? raster->fdominance : 0;
        // Display aspect is width over height times the pixel aspect: 720 x 576 with a pixel
        // aspect of 16/15 gives 4/3. The cast prevents integer division, and height 0 gives 0
        // instead of a division by zero.
        mAspect = raster->height == 0
                      ? 0.0
                      : static_cast<double>(raster->width) / raster->height * raster->paspect;
    }
    // Passing the current mode checks it against the new raster: Rgb444 becomes Yuv422 on 1080p at
    // 50 fps, and the range changes to head. A mode that is still allowed leaves both alone.
    SetMode(mMode);
    if (!GetAllowedTimecodeModes(GetFrameRate()).contains(mTimecodeMode))
        mTimecodeMode = NonDropFrame;
}

void ChannelSettings::SetRasterList(const QemCore::RasterList& list)
{
    if (&list != &mRasterList)
        mRasterList = list;
    SnapAspect();
}

int ChannelSettings::GetRasterWidth(int index) const
{
    const QemCore::Raster* raster = Find(index);
    return raster ? raster->width : 0;
}

int ChannelSettings::GetRasterHeight(int index) const
{
    const QemCore::Raster* raster = Find(index);
    return raster ? raster->height : 0;
}

int ChannelSettings::GetFieldsPerFrame(int index) const
{
    const QemCore::Raster* raster = Find(index);
    return raster && raster->fmode == 2 ? 2 : 1;
}

bool ChannelSettings::IsDualLinkRaster(int index) const
{
    const QemCore::Raster* raster = Find(index);
    return raster && raster->duallink;
}

double ChannelSettings::GetFrameRate() const
{
    const QemCore::Raster* raster = Selected();
    const double r = raster ? raster->fps : 0.0;
    if (!std::isfinite(r) || std::fabs(r) > 1e9)
        return 0.0;  // no rate the engine could run at
    const int n = static_cast<int>(std::floor(r + 0.5));
    if (r == n)
        return n;
    // Detects a whole rate slowed by 1000/1001. For 29.97003, n is 30 and the sum is about 30.05,
    // whose floor is 30, so 30000/1001 results. For 12.5, n is 13 but the floor is 12, so the
    // rounded 13 is returned.
    if (static_cast<int>(std::floor(r * 1.001 + 0.05)) == n)
        return n * 1000.0 / 1001.0;
    return n;
}

// SetMode falls back to the first entry, so neither list may be empty. 1920 x 1080 at 50p allows
// Yuv422 alone; 1280 x 720 at 50p, or a raster name without an entry, allows four modes.
QList<std::int32_t> ChannelSettings::GetAllowedModes() const
{
    const QemCore::Raster* raster = Selected();
    if (raster && raster->height == 1080 && raster->fmode == 1 && raster->fps > 30.0)
        return {Yuv422};
    return {Yuv422, Yuva4224, Rgb444, Rgba4444};
}

// A mode the raster does not allow is replaced, not refused. The range follows a changed mode,
// full for RGB and head for YUV; an unchanged mode returns early, so a range set separately
// survives.
void ChannelSettings::SetMode(std::int32_t mode)
{
    const QList<std::int32_t> allowed = GetAllowedModes();
    const std::int32_t result = allowed.contains(mode) ? mode : allowed.first();
    if (result == mMode)
        return;
    mMode = result;
    mRange = (result == Rgb444 || result == Rgba4444) ? RangeFull : RangeHead;
}

// Moves an aspect within 1 percent of the raster's own to the exact value: 1.778 becomes 16/9 for
// 1920 x 1080 with square pixels, while 4/3 is 25 percent away and stays.
void ChannelSettings::SnapAspect()
{
    const QemCore::Raster* raster = Selected();
    if (!raster || raster->height == 0)
        return;
    const double c = static_cast<double>(raster->width) / raster->height * raster->paspect;
    if (c > 0 && std::fabs(c - mAspect) < 0.01 * c)
        mAspect = c;
}

// Forms a ratio with GetPixelAspectDenominator, so both must use the same aspect windows. 720 x
// 576 at 4:3 gives 576 * 4 = 2304 over 720 * 3 = 2160, or 16/15. Without a raster both parts are
// 0, so a caller has to test before dividing.
int ChannelSettings::GetPixelAspectNumerator() const
{
    const QemCore::Raster* raster = Selected();
    const int width = raster ? raster->width : 0;
    const int height = raster ? raster->height : 0;
    if (mAspect >= 1.33 && mAspect < 1.34)
        return height * 4;
    if (mAspect >= 1.77 && mAspect <= 1.78)
        return height * 16;
    if (height == 0)
        return 0;
    const double value = static_cast<double>(width) / height * raster->paspect * height;
    return std::isfinite(value) && std::fabs(value) < 2e9 ? static_cast<int>(value) : 0;
}

int ChannelSettings::GetPixelAspectDenominator() const
{
    const QemCore::Raster* raster = Selected();
    const int width = raster ? raster->width : 0;
    if (mAspect >= 1.33 && mAspect < 1.34)
        return width * 3;
    if (mAspect >= 1.77 && mAspect <= 1.78)
        return width * 9;
    return width;
}

// Adds one part each for range, width and colour family: Yuv422 with head range at width 1920
// gives 0x2 + 0x30 + 0x200 = 0x232, and Rgb444 with full range at width 720 gives 0x111.
std::uint32_t ChannelSettings::GetIoModeFlags(int width) const
{
    std::uint32_t flags = mRange == RangeFull ? 0x1 : mRange == RangeHead ? 0x2 : 0x0;
    flags += width >= 1000 ? 0x30 : 0x10;
    if (mMode == Yuv422 || mMode == Yuva4224 || mMode == Yuva4444)
        flags += 0x200;
    else if (mMode == Rgb444 || mMode == Rgba4444)
        flags += 0x100;
    return flags;
}

// Yuva4444 and Rgba4444 share 0x4444; only the 0x200 or 0x100 of GetIoModeFlags tells them apart,
// so code and flags belong together.
std::uint32_t ChannelSettings::GetIoModeCode() const
{
    switch (mMode) {
    case Yuv422:
        return 0x4220;
    case Yuva4224:
        return 0x4224;
    case Yuva4444:
    case Rgba4444:
        return 0x4444;
    case Rgb444:
        return 0x4440;
    default:
        return 0;
    }
}

// Flags or codes that match no branch leave range or mode unchanged. The mode passes through
// SetMode, so the raster selected at that moment decides whether it is accepted.
void ChannelSettings::SetFromIoMode(std::uint32_t flags, std::uint32_t code, std::int32_t bits)
{
    if (flags & 0x1)
        mRange = RangeFull;
    else if (flags & 0x2)
        mRange = RangeHead;
    if ((flags & 0x200) && code == 0x4220)
        SetMode(Yuv422);
    else if ((flags & 0x200) && code == 0x4224)
        SetMode(Yuva4224);
    else if ((flags & 0x200) && code == 0x4444)
        SetMode(Yuva4444);
    else if ((flags & 0x100) && code == 0x4440)
        SetMode(Rgb444);
    else if ((flags & 0x100) && code == 0x4444)
        SetMode(Rgba4444);
    mPrecision = bits;
}

// A 1280 x 720 raster with fmode 1, 50 fps and the name SMPTE296_50P gives "1280 x 720p 50
// SMPTE296". The width is padded to four characters, so 720 gets a leading space.
QString ChannelSettings::GetRasterDescription(int index) const
{
    const QemCore::Raster* raster = Find(index);
    if (!raster)
        return QString();
    const QString scan = raster->fmode == 2 ? QStringLiteral("i") : raster->fmode == 3 ? QStringLiteral("sF")
                                                                                        : QStringLiteral("p");
    static const QRegularExpression kCut(QStringLiteral("\\s|/|_"));
    const QString name = QString::fromStdString(raster->name);
    const int cut = name.indexOf(kCut);
    return QStringLiteral("%1 x %2%3 %4 %5")
        .arg(raster->width, 4)
        .arg(raster->height)
        .arg(scan)
        .arg(xml::GeneralText(raster->fps))
        .arg(cut < 0 ? name : name.left(cut));
}

QList<std::int32_t> ChannelSettings::GetAllowedTimecodeModes(double rate)
{
    QList<std::int32_t> modes{NonDropFrame};
    // IsDropFrameRate is asked in thousandths of a frame per second: 30000/1001 becomes 29970 once
    // the cast drops the fraction. The limit keeps that cast inside 32 bits.
    const double milli = rate * 1000.0;
    if (std::isfinite(milli) && std::fabs(milli) < 2e9 && QemCore::IsDropFrameRate(static_cast<std::int32_t>(milli)))
        modes.append(DropFrame);
    return modes;
}

// A known name moves to the front instead of appearing twice; a new one pushes out the oldest once
// the list is full.
void ChannelSettings::AddTapeName(const QString& name)
{
    mTapeNames.removeAll(name);
    mTapeNames.prepend(name);
    while (mTapeNames.size() > kMaxTapeNames)
        mTapeNames.removeLast();
}

QString ChannelSettings::GetTapeName() const
{
    return mTapeNames.isEmpty() ? QString::fromLatin1(kUnnamed) : mTapeNames.first();
}

// The clip name stands in when no tape name is stored, or when the tape is itself called
// "Unnamed": "Interview" then gives "Intervie", its first eight characters.
QString ChannelSettings::GetTapeNameFor(const QString& clipName) const
{
    const QString name = GetTapeName();
    if (name == QLatin1String(kUnnamed) && !clipName.isEmpty())
        return clipName.left(8);
    return name;
}

// --- XML ---------------------------------------------------------------------------------

void ChannelSettings::ToXml(QDomElement& element) const
{
    if (!xml::CanWrite(element))
        return;
    xml::WriteBool(element, "lock", mLock);
    xml::WriteKey(element, "port", PortTables().keys, mPort);
    xml::WriteKey(element, "sdilink", SdiLinkTables().keys, mSdiLink);
    xml::WriteKey(element, "audiotype", AudioTypeTables().keys, mAudioType);
    xml::WriteKey(element, "precision", PrecisionTables().keys, mPrecision);
    xml::WriteKey(element, "range", RangeTables().keys, mRange);
    xml::WriteKey(element, "mode", ModeTables().keys, mMode);
    xml::WriteText(element, "raster", mRaster);
    xml::WriteKey(element, "fielddominance", FieldDominanceTables().keys, mFieldDominance);
    xml::WriteText(element, "aspect", xml::FixedText(mAspect));
    xml::WriteKey(element, "timecodetype", TimecodeTypeTables().keys, mTimecodeType);
    xml::WriteKey(element, "timecodemode", TimecodeModeTables().keys, mTimecodeMode);
    xml::WriteInt(element, "timecodeoffset", mTimecodeOffset);
    QDomElement scale = xml::FindOrCreate(element, "scale");
    mScaling.ToXml(scale);
    // The names replace those of an earlier write, so that saving a record
    // read from this element does not repeat them.
    QDomElement tape = xml::FindOrCreate(element, "tape");
    xml::RemoveChildren(tape, "name");
    for (const QString& name : mTapeNames) {
        QDomElement child = xml::Append(tape, "name");
        QemCore::xmlSetNodeText(child, name);
    }
}

// The copy of defaults also brings its raster list, which SetRaster and SnapAspect need to look up
// the stored name. A null element leaves a plain copy of the defaults.
void ChannelSettings::FromXml(const QDomElement& element, const ChannelSettings& defaults)
{
    *this = defaults;
    if (element.isNull())
        return;
    xml::ReadBool(element, "lock", mLock);
    xml::ReadKey(element, "port", PortTables().keys, PortSdi, mPort);
    xml::ReadKey(element, "sdilink", SdiLinkTables().keys, SingleLink1G5, mSdiLink);
    xml::ReadKey(element, "audiotype", AudioTypeTables().keys, AudioEmbedded, mAudioType);
    xml::ReadKey(element, "precision", PrecisionTables().keys, 10, mPrecision);
    xml::ReadKey(element, "range", RangeTables().keys, RangeHead, mRange);
    std::int32_t mode = Yuv422;
    if (xml::ReadKey(element, "mode", ModeTables().keys, Yuv422, mode))
        SetMode(mode);
    QString raster;
    if (xml::ReadText(element, "raster", raster))
        SetRaster(raster);
    // Dominance, aspect and timecode mode are read after SetRaster because it can overwrite all
    // three; in the other order the stored values could be lost.
    xml::ReadKey(element, "fielddominance", FieldDominanceTables().keys, 0, mFieldDominance);
    xml::ReadDouble(element, "aspect", mAspect, kDefaultAspect);
    SnapAspect();
    xml::ReadKey(element, "timecodetype", TimecodeTypeTables().keys, 1, mTimecodeType);
    xml::ReadKey(element, "timecodemode", TimecodeModeTables().keys, NonDropFrame, mTimecodeMode);
    xml::ReadInt(element, "timecodeoffset", mTimecodeOffset, 0);
    mScaling.FromXml(xml::Child(element, "scale"));
    mTapeNames.clear();
    const QDomElement tape = xml::Child(element, "tape");
    if (!tape.isNull()) {
        QList<QDomElement> names;
        for (QDomElement name = tape.firstChildElement(QStringLiteral("name")); !name.isNull();
             name = name.nextSiblingElement(QStringLiteral("name")))
            names.append(name);
        // AddTapeName puts each name in front, so going from last to first restores the stored
        // order: A, B, C are added as C, B, A and end up as A, B, C.
        for (auto it = names.crbegin(); it != names.crend(); ++it)
            AddTapeName(QemCore::xmlNodeText(*it, QString()));
    }
}

}  // namespace bc
