/*
 * Keeps the output choice of a recording or transcode consistent: raster, video format, video
 * type, codec, audio format and audio bits. The choices at each level are maps recomputed from the
 * file format list and the selected raster, and a current name comes back empty once its value is
 * no longer offered. Setters accept only offered names and then reselect the levels below, while
 * SetRaster rechecks the chain from the top. XML reading bypasses these checks and parks the
 * raster name until SetRasterList supplies the rasters. The broadcast flag of the video format
 * decides whether mVideoType holds a file format index or a pixel type.
 */
#include "broadcast/lib/values/RecordSettings.h"

#include "broadcast/lib/values/ChannelSettings.h"
#include "omek/io/OmekFileFormat.h"
#include "omek/io/omek_io.h"
#include "qemcore/AudioCapability.h"

#include <QRegularExpression>

#include <cmath>

namespace bc {

namespace xml = settingsxml;

namespace {

// Serves as the initial video and audio format alike, and as the fallback in
// SetDefaultVideoFormat.
const char kDefaultVideoFormat[] = "OP1ADNXHDMXFTK";
const char kAs11FreeMxf[] = "OP1AAS11FREEMXF";
const char kAmtMxf[] = "AMTMXF";
constexpr int kMaxChannels = 16;
// Pixel types from this number on are not video codecs of a record.
constexpr int kFirstNonVideoPixelType = 207;

QString TypeNameOf(const OmekFileFormat* format)
{
    // A format without a type name becomes an empty string, because building a QString from the
    // null pointer is avoided here.
    const char* name = OmekFileFormat::GetTypeName(format);
    return name ? QString::fromLatin1(name) : QString();
}

// The first name of map whose value is value; empty when none.
QString NameOfValue(const QMap<QString, int>& map, int value)
{
    // QMap iterates in ascending key order, so when two names share a value the alphabetically
    // first is returned.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        if (it.value() == value)
            return it.key();
    return QString();
}

bool IsMonoOnlyAudioFormat(const QString& name)
{
    return name == QLatin1String("P2VIVEV") || name == QLatin1String("OPENCUBEMXFTK");
}

// The frame rate in millihertz, 0 when it is no rate.
int MilliRate(double fps)
{
    // 25.0 gives 25000 and 30000/1001 gives 29970, as the fraction is cut off. The range is tested
    // before the cast because converting a double that does not fit an int is undefined; 2e9 stays
    // below the int limit.
    const double milli = fps * 1000.0;
    return std::isfinite(milli) && milli > 0 && milli < 2e9 ? static_cast<int>(milli) : 0;
}

}  // namespace

// --- Name tables ---------------------------------------------------------------------

const NameTables& RecordSettings::RangeTables()
{
    // Sharing the channel's tables keeps the range keys in XML identical for channels and records.
    return ChannelSettings::RangeTables();
}

const NameTables& RecordSettings::AudioSamplingTables()
{
    static const NameTables tables = MakeNameTables({{48000, "48kHz", "48 kHz"}});
    return tables;
}

const NameTables& RecordSettings::AudioBitsTables()
{
    static const NameTables tables = MakeNameTables({{Bits8, "8bit", "8 Bit"},
                                                     {Bits16, "16bit", "16 Bit"},
                                                     {Bits20, "20bit", "20 Bit"},
                                                     {Bits24, "24bit", "24 Bit"},
                                                     {Bits32, "32bit", "32 Bit"}});
    return tables;
}

// --- Record -----------------------------------------------------------------------------

RecordSettings::RecordSettings(std::int32_t kind)
    : mRange(ChannelSettings::RangeHead), mAudioSampling(48000), mAudioBits(Bits16),
      mAudioFormat(QLatin1String(kDefaultVideoFormat)), mAudioMonoChannel(false), mVideoCodec(102), mVideoType(2),
      mVideoFormat(QLatin1String(kDefaultVideoFormat)), mAspect(-1.0), mTimecodeOffset(-1), mKind(kind)
{
}

bool RecordSettings::operator==(const RecordSettings& other) const
{
    // Rasters are compared by name alone. The kind, the raster and file format lists, the audio
    // layouts and a raster name still pending in mRasterName do not count.
    return mVideoFormat == other.mVideoFormat && mVideoType == other.mVideoType && mVideoCodec == other.mVideoCodec &&
           mRange == other.mRange && mAudioFormat == other.mAudioFormat && mAudioBits == other.mAudioBits &&
           mAudioSampling == other.mAudioSampling && mAudioMonoChannel == other.mAudioMonoChannel &&
           mTimecodeOffset == other.mTimecodeOffset && mScaling == other.mScaling &&
           mSelectedRaster.name == other.mSelectedRaster.name && mAspect == other.mAspect;
}

const OmekFileFormat* RecordSettings::Entry(int index) const
{
    // Accepts any index, including the -1 of a failed lookup, so callers can pass lookup results
    // straight in and test for null. An empty slot inside the list gives null as well.
    if (index < 0 || index >= static_cast<int>(mFileFormats.size()))
        return nullptr;
    return mFileFormats[static_cast<std::size_t>(index)].get();
}

bool RecordSettings::Enabled(int index) const
{
    const OmekFileFormat* format = Entry(index);
    return format && format->available;
}

int RecordSettings::FindFileFormat(const QString& typeName) const
{
    // Takes the first entry with that name, whether or not it is available; callers that need a
    // usable one test it with Enabled.
    for (std::size_t i = 0; i < mFileFormats.size(); ++i)
        if (mFileFormats[i] && TypeNameOf(mFileFormats[i].get()) == typeName)
            return static_cast<int>(i);
    return -1;
}

QString RecordSettings::GetFormatTypeName(int index) const
{
    return Enabled(index) ? TypeNameOf(Entry(index)) : QString();
}

bool RecordSettings::GetFileFormatFlag(int index) const
{
    // Looks at the flag only, not at availability. An index of -1 gives false, so an unusable
    // video format counts as not broadcast.
    const OmekFileFormat* format = Entry(index);
    return format && format->broadcast;
}

bool RecordSettings::IsFormatUsableForRaster(const OmekFileFormat* format, const QemCore::Raster& raster) const
{
    if (!format || !format->available)
        return false;
    // This one format may also be chosen for transcoding when it can only be written. Every other
    // format needs the record flag, even when the kind is Transcode.
    if (TypeNameOf(format) == QLatin1String(kAs11FreeMxf)) {
        if (!((mKind == Transcode && format->write) || (mKind == Record && format->record)))
            return false;
    } else if (!format->record) {
        return false;
    }
    // Capabilities are queried against a list holding just this raster, so an empty result means
    // that the format does not support it.
    QemCore::RasterList only;
    only.Add(raster);
    std::vector<std::int32_t> ordinals;
    if (!OmekFileFormat::GetCapabilities(format, ordinals, only, 0, nullptr, nullptr) || ordinals.empty())
        return false;
    if (!format->video)
        return false;
    const int* pixels = nullptr;
    int count = 0;
    if (!OmekFileFormat::SupportedPixelTypes(format, &pixels, &count) || !pixels)
        return false;
    // One pixel type from 1 to 206 is enough: {0, 207} leaves the format unusable, {0, 102} makes
    // it usable.
    for (int i = 0; i < count; ++i)
        if (pixels[i] > 0 && pixels[i] < kFirstNonVideoPixelType)
            return true;
    return false;
}

double RecordSettings::GetAspect() const
{
    // A positive mAspect overrides the raster; the initial -1 means that the aspect is derived.
    if (mAspect > 0.0)
        return mAspect;
    // A 720x576 raster with paspect 16/15 gives 1.25 * 1.0667 = 1.333. The cast comes before the
    // division because an integer division would give 1.
    if (mSelectedRaster.height > 0)
        return static_cast<double>(mSelectedRaster.width) / mSelectedRaster.height * mSelectedRaster.paspect;
    return 16.0 / 9.0;
}

double RecordSettings::GetPixelAspectX() const
{
    // The result is the numerator of the pixel aspect, with GetPixelAspectY as the denominator.
    // For 720x576 at 4:3 they are 4*576 = 2304 and 3*720 = 2160, a ratio of 1.0667. The two bands
    // turn a rounded aspect such as 1.33 or 1.78 into the exact 4:3 or 16:9.
    const double a = GetAspect();
    const double h = mSelectedRaster.height;
    if (a >= 1.33 && a < 1.34)
        return 4.0 * h;
    if (a >= 1.77 && a <= 1.78)
        return 16.0 * h;
    return a * h;
}

double RecordSettings::GetPixelAspectY() const
{
    // The bands must match those in GetPixelAspectX; if one method took the 4:3 branch and the
    // other did not, the ratio would be wrong by a factor of 3.
    const double a = GetAspect();
    const double w = mSelectedRaster.width;
    if (a >= 1.33 && a < 1.34)
        return 3.0 * w;
    if (a >= 1.77 && a <= 1.78)
        return 9.0 * w;
    return w;
}

int RecordSettings::GetRasterId() const
{
    // The selected raster is a copy without its id, so the id is found again by name; -1 means the
    // current list does not have it.
    for (const auto& entry : mRasterList.rasters)
        if (entry.second.name == mSelectedRaster.name)
            return entry.first;
    return -1;
}

void RecordSettings::SetRasterList(const QemCore::RasterList& list)
{
    // A caller may pass this object's own list to apply a pending raster name without replacing
    // the list.
    if (&list != &mRasterList)
        mRasterList = list;
    if (mRasterName.isEmpty())
        return;
    const std::string name = mRasterName.toStdString();
    // Cleared before the search, so a name the list does not know is dropped and not tried on a
    // later list. ToXml prefers a pending name, so leaving it set would hide the raster chosen
    // below. The file formats should be in place by now: with an empty format list SetRaster finds
    // no choices and repairs nothing.
    mRasterName.clear();
    for (const auto& entry : mRasterList.rasters) {
        if (entry.second.name == name) {
            SetRaster(entry.second);
            return;
        }
    }
}

QList<int> RecordSettings::GetCompatibleRasterIds(bool all) const
{
    QList<int> ids;
    for (const auto& entry : mRasterList.rasters) {
        const QemCore::Raster& raster = entry.second;
        // Rasters that are not allowed are left out even when all is true; all only lifts the
        // comparison of rate and scan.
        if (!raster.allowed)
            continue;
        if (!all) {
            const int a = raster.fmode, b = mSelectedRaster.fmode;
            // Modes 2 and 3 count as equal to each other, so 2 matches 3 but 1 does not match 2.
            const bool sameScan = a == b || (a == 2 && b == 3) || (a == 3 && b == 2);
            if (raster.fps != mSelectedRaster.fps || !sameScan)
                continue;
        }
        ids.append(entry.first);
    }
    return ids;
}

// --- Choice maps --------------------------------------------------------------------------

RecordSettings::NameMap RecordSettings::VideoFormatMap() const
{
    NameMap map;
    for (std::size_t i = 0; i < mFileFormats.size(); ++i) {
        const OmekFileFormat* format = mFileFormats[i].get();
        // When several usable entries share a type name, the last index replaces the earlier ones.
        // The map is rebuilt on each call, so every getter that relies on it queries the
        // capabilities of the formats again.
        if (IsFormatUsableForRaster(format, mSelectedRaster))
            map.insert(TypeNameOf(format), static_cast<int>(i));
    }
    return map;
}

RecordSettings::NameMap RecordSettings::PixelTypeMap(int index) const
{
    NameMap map;
    if (!Enabled(index))
        return map;
    std::vector<std::int32_t> pixels;
    if (!OmekFileFormat::ListCapabilities(Entry(index), pixels, &mSelectedRaster, nullptr, nullptr))
        return map;
    // The name depends on the frame rate as well as on the pixel type, so the same number can
    // carry another name after a raster change.
    const int rate = MilliRate(mSelectedRaster.fps);
    for (const std::int32_t pixel : pixels)
        map.insert(QString::fromStdString(OmekIo::GetDnxhdName(pixel, rate)), pixel);
    return map;
}

bool RecordSettings::IsBroadcastFormat() const
{
    return GetFileFormatFlag(GetFileFormatId());
}

RecordSettings::NameMap RecordSettings::VideoTypeMap() const
{
    // The values have two meanings: pixel types for other formats, indices into mFileFormats for
    // broadcast ones. Code that uses them must ask IsBroadcastFormat first.
    if (!IsBroadcastFormat())
        return PixelTypeMap(GetFileFormatId());
    NameMap map;
    const QString name = GetVideoFormatName();
    for (std::size_t i = 0; i < mFileFormats.size(); ++i) {
        const OmekFileFormat* format = mFileFormats[i].get();
        if (TypeNameOf(format) == name && IsFormatUsableForRaster(format, mSelectedRaster))
            map.insert(name, static_cast<int>(i));
    }
    return map;
}

RecordSettings::NameMap RecordSettings::CodecMap() const
{
    // Without a broadcast format the video type is already the pixel type, so there is no separate
    // codec to choose.
    return IsBroadcastFormat() ? PixelTypeMap(GetFileFormatIndex()) : NameMap();
}

RecordSettings::NameMap RecordSettings::AudioFormatMap(int index) const
{
    NameMap map;
    if (!Enabled(index))
        return map;
    const OmekFileFormat* video = Entry(index);
    // The video format itself is offered when its aiv flag is set; the loop below adds only
    // formats without that flag, so no other video format slips in as an audio choice.
    if (video->aiv)
        map.insert(TypeNameOf(video), index);
    for (std::size_t i = 0; i < mFileFormats.size(); ++i) {
        const OmekFileFormat* format = mFileFormats[i].get();
        if (format && format->available && format->record && format->audio && !format->aiv)
            map.insert(TypeNameOf(format), static_cast<int>(i));
    }
    // This format accepts no separate audio format: the choice shrinks to the format itself, or to
    // nothing when its aiv flag is not set.
    if (TypeNameOf(video) == QLatin1String(kAmtMxf)) {
        const auto amt = map.constFind(QLatin1String(kAmtMxf));
        const NameMap reduced = amt == map.constEnd() ? NameMap() : NameMap{{amt.key(), amt.value()}};
        return reduced;
    }
    return map;
}

RecordSettings::NameMap RecordSettings::AudioFormatMap() const
{
    // For other formats GetFileFormatIndex returns a pixel type, which would pick an unrelated
    // entry here, so the format id is used.
    return AudioFormatMap(IsBroadcastFormat() ? GetFileFormatIndex() : GetFileFormatId());
}

// --- Video format -------------------------------------------------------------------------

int RecordSettings::GetFileFormatId() const
{
    // Gives -1 when the stored format is not usable with the selected raster; mVideoFormat itself
    // keeps its text.
    return VideoFormatMap().value(mVideoFormat, -1);
}

QStringList RecordSettings::GetVideoFormatNames() const
{
    return VideoFormatMap().keys();
}

QString RecordSettings::GetVideoFormatNameOf(int index) const
{
    return NameOfValue(VideoFormatMap(), index);
}

QString RecordSettings::GetVideoFormatName() const
{
    // Going through the id makes the result empty for an unusable format, which is how SetRaster
    // notices that a new choice is needed.
    return GetVideoFormatNameOf(GetFileFormatId());
}

void RecordSettings::SetVideoFormat(const QString& name)
{
    const NameMap map = VideoFormatMap();
    const auto found = map.constFind(name);
    if (found == map.constEnd() || found.value() == GetFileFormatId())
        return;
    const int index = found.value();
    // The format comes first because the codec, type and audio choices below are computed from it.
    // Audio comes last, since its supported bits depend on the codec or pixel type chosen before.
    mVideoFormat = GetFormatTypeName(index);
    SelectFirstVideoCodec();
    SetDefaultVideoType();
    // Replaces any range set earlier: broadcast formats start with head range, others with full
    // range.
    mRange = GetFileFormatFlag(index) ? ChannelSettings::RangeHead : ChannelSettings::RangeFull;
    UpdateAudioFormat();
}

void RecordSettings::SetDefaultVideoFormat()
{
    SetVideoFormat(QLatin1String(kDefaultVideoFormat));
}

// --- Video type ------------------------------------------------------------------------------

int RecordSettings::GetFileFormatIndex() const
{
    if (IsBroadcastFormat()) {
        // For broadcast formats the name decides, so a "videotype" number read from XML has no
        // effect if the format now stands at another position in the list.
        const int position = FindFileFormat(mVideoFormat);
        return position >= 0 ? position : mVideoType;
    }
    return mVideoType;
}

QStringList RecordSettings::GetVideoTypeNames(bool display) const
{
    QStringList names = VideoTypeMap().keys();
    // The pattern is anchored so that only the exact name is replaced. The result is for display;
    // SetVideoType looks up the unreplaced names.
    if (display)
        names.replaceInStrings(QRegularExpression(QStringLiteral("^AMTMXF$")), QStringLiteral("AVID"));
    return names;
}

QString RecordSettings::GetVideoTypeNameOf(int value) const
{
    return NameOfValue(VideoTypeMap(), value);
}

QString RecordSettings::GetVideoTypeName() const
{
    return GetVideoTypeNameOf(GetFileFormatIndex());
}

void RecordSettings::SetVideoType(const QString& name)
{
    const NameMap map = VideoTypeMap();
    const auto found = map.constFind(name);
    if (found == map.constEnd() || found.value() == GetFileFormatIndex())
        return;
    const int value = found.value();
    const bool broadcast = IsBroadcastFormat();
    mVideoType = value;
    // Only for broadcast formats is value a list index. A pixel type could also hit an existing
    // entry by chance and would then overwrite the format name.
    if (broadcast && Entry(value))
        mVideoFormat = GetFormatTypeName(value);
    SelectFirstVideoCodec();
    UpdateAudioFormat();
}

void RecordSettings::SetVideoTypeAt(int position)
{
    const QStringList names = GetVideoTypeNames(false);
    if (position >= 0 && position < names.size())
        SetVideoType(names.at(position));
}

void RecordSettings::SetDefaultVideoType()
{
    // DPX and TIFF ask for a fixed pixel type, and if the raster does not offer it the type stays
    // as it was. Other formats take the first name in sorted order.
    const QString format = GetVideoFormatName();
    if (format == QLatin1String("DPX"))
        SetVideoType(QString::fromLatin1(OmekIo::GetPixelName(2)));
    else if (format == QLatin1String("TIFF"))
        SetVideoType(QString::fromLatin1(OmekIo::GetPixelName(10)));
    else
        SetVideoTypeAt(0);
}

// --- Video codec -----------------------------------------------------------------------------

QStringList RecordSettings::GetVideoCodecNames(bool simplify) const
{
    QStringList names = CodecMap().keys();
    if (simplify) {
        // Turns "DNxHD 220X" into "DNxHD 220"; an X elsewhere in a name stays. Shortened names are
        // not keys of CodecMap, so SetVideoCodecAt asks for the full ones.
        static const QRegularExpression kDnxhdX(QStringLiteral("(DNxHD \\d+)X"));
        names.replaceInStrings(kDnxhdX, QStringLiteral("\\1"));
    }
    return names;
}

QString RecordSettings::GetVideoCodecNameOf(int value) const
{
    return NameOfValue(CodecMap(), value);
}

QString RecordSettings::GetVideoCodecName() const
{
    return GetVideoCodecNameOf(mVideoCodec);
}

void RecordSettings::SetVideoCodec(const QString& name)
{
    if (!IsBroadcastFormat())
        return;
    const NameMap map = CodecMap();
    const auto found = map.constFind(name);
    if (found == map.constEnd() || found.value() == mVideoCodec)
        return;
    mVideoCodec = found.value();
    // The audio format is settled first because the supported bits are looked up for it. Bits that
    // are still supported stay; otherwise the lowest supported value is taken, or 16 bit when
    // there is none.
    UpdateAudioFormat();
    const QList<std::int32_t> bits = GetSupportedAudioBits();
    if (!bits.contains(mAudioBits))
        mAudioBits = bits.isEmpty() ? Bits16 : bits.first();
}

void RecordSettings::SetVideoCodecAt(int position)
{
    const QStringList names = GetVideoCodecNames(false);
    if (position >= 0 && position < names.size())
        SetVideoCodec(names.at(position));
}

void RecordSettings::SelectFirstVideoCodec()
{
    // First means first in text order, where "DNxHD 120" comes before "DNxHD 36".
    SetVideoCodecAt(0);
}

// --- Audio ------------------------------------------------------------------------------------

int RecordSettings::GetAudioFormatIndex() const
{
    return FindFileFormat(mAudioFormat);
}

QStringList RecordSettings::GetAudioFormatNames(bool display) const
{
    QStringList names = AudioFormatMap().keys();
    if (display)
        for (QString& name : names)
            name = GetFileFormatDisplayName(name);
    return names;
}

QString RecordSettings::GetAudioFormatNameOf(int index) const
{
    return NameOfValue(AudioFormatMap(), index);
}

QString RecordSettings::GetAudioFormatName() const
{
    // Empty when the stored audio format exists in the list but is not among the choices for the
    // current video format.
    return GetAudioFormatNameOf(GetAudioFormatIndex());
}

void RecordSettings::SetAudioFormat(const QString& name)
{
    const NameMap map = AudioFormatMap();
    const auto found = map.constFind(name);
    // Selecting the current format again returns here, so the audio bits are not reset.
    if (found == map.constEnd() || found.value() == GetAudioFormatIndex())
        return;
    // The name has to be set before the bits are queried, since MatchAudio looks up mAudioFormat.
    SetAudioFormatName(GetFormatTypeName(found.value()));
    const QList<std::int32_t> bits = GetSupportedAudioBits();
    mAudioBits = bits.isEmpty() ? Bits16 : bits.first();
}

void RecordSettings::SetAudioFormatAt(int position)
{
    const QStringList names = GetAudioFormatNames(false);
    if (position >= 0 && position < names.size())
        SetAudioFormat(names.at(position));
}

void RecordSettings::UpdateAudioFormat()
{
    if (IsBroadcastFormat()) {
        // The audio goes into the video file when the format allows it.
        const int id = GetFileFormatId();
        const NameMap map = AudioFormatMap(id);
        // GetAudioFormatNames lists the same sorted keys, so counting the steps of this loop gives
        // the position that SetAudioFormatAt expects.
        int position = 0;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it, ++position) {
            if (it.value() == id) {
                SetAudioFormatAt(position);
                return;
            }
        }
        SetAudioFormatAt(0);
        return;
    }
    // A format still on offer is kept. Otherwise RF64 is tried, and if that is not offered either,
    // the stored name stays.
    const QString name = GetAudioFormatName();
    SetAudioFormat(name.isEmpty() ? QStringLiteral("RF64") : name);
}

bool RecordSettings::MatchAudio(FormatCapabilityFlags& flags) const
{
    const int audio = GetAudioFormatIndex();
    if (!Enabled(audio))
        return false;
    flags.Reset();
    // Capabilities are matched by pixel type, which is kept in mVideoCodec for broadcast formats
    // and in the video type for the others.
    const int codec = IsBroadcastFormat() ? mVideoCodec : GetFileFormatIndex();
    return OmekFileFormat::MatchCapabilities(Entry(audio), flags, codec, &mSelectedRaster, nullptr);
}

QList<std::int32_t> RecordSettings::GetSupportedAudioBits() const
{
    QList<std::int32_t> bits;
    FormatCapabilityFlags flags;
    if (!MatchAudio(flags))
        return bits;
    // Counts through the enumerators, so Bits8 to Bits32 must stay consecutive and ascending;
    // callers rely on the first entry being the lowest.
    for (std::int32_t i = Bits8; i <= Bits32; ++i)
        if (flags.Any(i))
            bits.append(i);
    return bits;
}

void RecordSettings::SetAudioFormatName(const QString& name)
{
    // Sets the name without checking that it is offered, which lets FromXml use it before the
    // lists exist. The layouts are rebuilt with it, and the mono flag is forced where the format
    // allows one layout; with two layouts the earlier flag stays.
    mAudioFormat = name;
    mAudioLayouts.clear();
    if (IsMonoOnlyAudioFormat(name)) {
        mAudioLayouts << QStringLiteral("Mono files");
        mAudioMonoChannel = true;
    } else if (IsMultichannelAudioFormat(name)) {
        mAudioLayouts << QStringLiteral("Multichannel file");
        mAudioMonoChannel = false;
    } else {
        mAudioLayouts << QStringLiteral("Mono files") << QStringLiteral("Multichannel file");
    }
}

void RecordSettings::SetAudioMonoChannel(bool mono)
{
    // The format has the last word: with "OP1ADNXHDMXFTK" a request for mono still gives false.
    if (IsMonoOnlyAudioFormat(mAudioFormat))
        mAudioMonoChannel = true;
    else if (IsMultichannelAudioFormat(mAudioFormat))
        mAudioMonoChannel = false;
    else
        mAudioMonoChannel = mono;
}

bool RecordSettings::IsMultichannelAudioFormat(const QString& name)
{
    return name.startsWith(QLatin1String("OP1A")) || name == QLatin1String("XDCAMHDMXFTK") ||
           name == QLatin1String("DV") || name == QLatin1String("MOV") || name == QLatin1String("MPEG") ||
           name == QLatin1String(kAmtMxf) || name.startsWith(QLatin1String("ffmedia")) ||
           name == QLatin1String("GXF");
}

QString RecordSettings::GetFileFormatDisplayName(const QString& name)
{
    if (name == QLatin1String("MPEG"))
        return QStringLiteral("MPEG2");
    if (name == QLatin1String(kAmtMxf))
        return QStringLiteral("MXF (for ISIS & Interplay)");
    return name;
}

int RecordSettings::CountChannels(std::uint32_t mask)
{
    int count = 0;
    // Only the low 16 bits count, so 0x10003 gives 2.
    for (int bit = 0; bit < kMaxChannels; ++bit)
        count += (mask >> bit) & 1u;
    return count;
}

std::uint32_t RecordSettings::AdjustAudioChannelMask(std::uint32_t mask) const
{
    FormatCapabilityFlags flags;
    // An empty mask, or an audio format that cannot be matched, leaves nothing to adjust.
    if (mask == 0 || !MatchAudio(flags))
        return mask;
    const auto accepted = [&](std::uint32_t m) { return flags.Has(mAudioBits, CountChannels(m)); };
    // Fills gaps from channel 1 upwards, so the mask 0x2 becomes 0x3. With all 16 channels set it
    // changes nothing.
    const auto addLowestClear = [](std::uint32_t& m) {
        for (int bit = 0; bit < kMaxChannels; ++bit) {
            if (!(m & (1u << bit))) {
                m |= 1u << bit;
                return;
            }
        }
    };
    // Growing is tried before shrinking, so that no requested channel is lost if one or three more
    // channels are enough. If 8 channels are accepted but 5 and 6 are not, 0x1F grows to 0x3F and
    // then to 0xFF.
    if (!accepted(mask)) {
        addLowestClear(mask);
        if (!accepted(mask)) {
            addLowestClear(mask);
            addLowestClear(mask);
        }
    }
    // If only 2 channels are accepted, 0x7 has first grown to 0x3F and now loses its highest bit
    // step by step until 0x3 is left. The result is 0 when no count is accepted.
    while (mask != 0 && !accepted(mask)) {
        int highest = -1;
        for (int bit = kMaxChannels - 1; bit >= 0 && highest < 0; --bit)
            if (mask & (1u << bit))
                highest = bit;
        if (highest < 0)
            return 0;  // only bits above the 16 channels are left
        mask &= ~(1u << highest);
    }
    return mask;
}

// --- Raster and cascade --------------------------------------------------------------------

void RecordSettings::SetRaster(const QemCore::Raster& raster)
{
    if (raster.name == mSelectedRaster.name)
        return;
    // The names are taken before the raster changes, because each getter answers for the selected
    // raster and could return an empty name afterwards.
    const QString format = GetVideoFormatName();
    const QString type = GetVideoTypeName();
    const QString codec = GetVideoCodecName();
    const QString audio = GetAudioFormatName();
    mSelectedRaster = raster;
    // Checks from the outermost level inwards and repairs the first one that lost its choice. The
    // setters used there reselect what lies below, so the deeper levels need no repair of their
    // own in that case.
    if (!GetVideoFormatName().isEmpty()) {
        if (!GetVideoTypeName().isEmpty()) {
            if (!GetVideoCodecName().isEmpty()) {
                if (GetAudioFormatName().isEmpty()) {
                    SetAudioFormat(audio);
                    if (GetAudioFormatName().isEmpty())
                        UpdateAudioFormat();
                }
            } else {
                // Selecting by name can find a codec that has the same name under another number
                // at the new frame rate; the first codec is only the second resort.
                SetVideoCodec(codec);
                if (GetVideoCodecName().isEmpty())
                    SelectFirstVideoCodec();
            }
        } else {
            SetVideoType(type);
            if (GetVideoTypeName().isEmpty())
                SetDefaultVideoType();
        }
    } else {
        SetVideoFormat(format);
        if (GetVideoFormatName().isEmpty())
            SetDefaultVideoFormat();
    }
}

// --- XML ---------------------------------------------------------------------------------------

void RecordSettings::ToXml(QDomElement& element) const
{
    if (!xml::CanWrite(element))
        return;
    // A raster name read from a file and not yet applied is kept, so that
    // saving the record before the raster list comes does not lose it.
    const QString raster =
        mRasterName.isEmpty() ? QString::fromStdString(mSelectedRaster.name) : mRasterName;
    xml::WriteText(element, "raster", raster);
    xml::WriteText(element, "videoformat", mVideoFormat);
    // Writes the resolved index and not mVideoType, so a broadcast format is saved with its
    // present position in the list.
    xml::WriteInt(element, "videotype", GetFileFormatIndex());
    xml::WriteInt(element, "videocodec", mVideoCodec);
    xml::WriteKey(element, "range", RangeTables().keys, mRange);
    xml::WriteText(element, "audioformat", mAudioFormat);
    xml::WriteBool(element, "audiomonochannel", mAudioMonoChannel);
    xml::WriteKey(element, "audiobits", AudioBitsTables().keys, mAudioBits);
    xml::WriteKey(element, "audiosampling", AudioSamplingTables().keys, mAudioSampling);
    xml::WriteInt(element, "timecodeoffset", mTimecodeOffset);
    xml::WriteText(element, "aspect", xml::GeneralText(mAspect));
    QDomElement scale = xml::FindOrCreate(element, "scale");
    mScaling.ToXml(scale);
}

void RecordSettings::FromXml(const QDomElement& element, const QString& rasterName, const RecordSettings& defaults)
{
    // The kind belongs to this object, so it is saved across the assignment; defaults of the other
    // kind do not change it.
    const std::int32_t kind = mKind;
    *this = defaults;
    mKind = kind;
    // The raster is only noted here, even for a null element, and takes effect when SetRasterList
    // runs.
    mRasterName = rasterName;
    if (element.isNull())
        return;
    xml::ReadText(element, "raster", mRasterName);
    // Video format, type and codec are stored as read, without the setters' checks and cascades,
    // because those need the selected raster to find any choices.
    xml::ReadText(element, "videoformat", mVideoFormat);
    xml::ReadInt(element, "videotype", mVideoType, -1);
    xml::ReadInt(element, "videocodec", mVideoCodec, -1);
    xml::ReadKey(element, "range", RangeTables().keys, ChannelSettings::RangeHead, mRange);
    QString text;
    if (xml::ReadText(element, "audioformat", text))
        SetAudioFormatName(text);
    bool mono = false;
    // Has to follow the audio format, which decides whether the flag is free: "true" after a
    // multichannel-only format still ends as false.
    if (xml::ReadBool(element, "audiomonochannel", mono))
        SetAudioMonoChannel(mono);
    xml::ReadKey(element, "audiobits", AudioBitsTables().keys, Bits16, mAudioBits);
    xml::ReadKey(element, "audiosampling", AudioSamplingTables().keys, 48000, mAudioSampling);
    xml::ReadInt(element, "timecodeoffset", mTimecodeOffset, -1);
    xml::ReadDouble(element, "aspect", mAspect, -1.0);
    mScaling.FromXml(xml::Child(element, "scale"));
}

}  // namespace bc
