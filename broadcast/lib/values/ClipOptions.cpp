// The option texts and file names with which the media engine opens,
// creates and plays a clip, and the writers of the clip's Avid access record.
//
// Option texts are comma-separated key=value lists built piece by piece in a
// fixed order; numbers are decimal, doubles in 'g' notation with 6
// significant digits. Values that may hold separators are trigraph-escaped;
// a value that cannot be escaped is left out and logged.
#include "broadcast/lib/values/ClipParameter.h"

#include "broadcast/lib/values/ClipMath.h"
#include "broadcast/lib/values/ProxySettings.h"
#include "broadcast/lib/values/StorageNamingSettings.h"
#include "omek/io/MediaSubType.h"
#include "omek/io/OmekClipNames.h"
#include "omek/io/OmekPropertyContainer.h"
#include "platform/qemlog/QemLog.h"
#include "qemcore/FileNameRules.h"
#include "qemcore/MetadataTags.h"
#include "qemcore/OmekOption.h"
#include "qemcore/Trigraph.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace bc {

namespace {

const char kOptionsModule[] = "ClipParameter";
const char kMetadataModule[] = "Meta data sending";
const char kAvidModule[] = "AvidWorkflow";

// The writers of Avid access records, set once by the content port.
std::atomic<AvidAccessWriters::EngineOptions> gAvidEngineOptions{nullptr};
// Each pointer is atomic by itself, but the two are stored one after the other, so a reader can
// meet the first already set and the second still null.
std::atomic<AvidAccessWriters::Settings> gAvidSettings{nullptr};

constexpr std::uint32_t kVendorQem = 0x71656D20;   // "qem "
constexpr std::uint32_t kVendorApple = 0x6170706C; // "appl"
constexpr std::uint32_t kVendorAvid = 0x41564944;  // "AVID"
constexpr std::int64_t kMetaClipMinimumLimit = 0x1030000;

// The first character lands in the highest byte, so "appl" gives 0x6170706C. The array reference
// accepts four characters plus the terminator, and the cast to an unsigned byte prevents sign
// extension from spilling into the higher bytes.
constexpr std::uint32_t FourCC(const char (&c)[5])
{
    return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
           (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}

// A 32-bit argument would be ambiguous between this overload and the double one, which is why
// callers widen such values to std::int64_t first.
QString Num(std::int64_t value)
{
    return QString::number(value);
}

// Six digits turn 29.97003 into "29.97", and trailing zeros are dropped. From a million upwards
// the notation changes to an exponent: 1234567 becomes "1.23457e+06".
QString Num(double value)
{
    return QString::number(value, 'g', 6);
}

// Appends "," + piece, the comma left out while text is empty.
void Append(QString& text, const QString& piece)
{
    // The test covers text and not piece: an empty piece would still add a comma. Callers with
    // optional pieces therefore check them before calling.
    if (!text.isEmpty())
        text += QLatin1Char(',');
    text += piece;
}

bool Escape(const QString& value, QString& escaped, const char* what)
{
    return EscapeOptionValue(value, escaped, what);
}

// ",key=" + the escaped value; nothing when the value is refused.
void AppendEscaped(QString& text, const char* key, const QString& value, const char* what)
{
    QString escaped;
    if (Escape(value, escaped, what))
        Append(text, QLatin1String(key) + QLatin1Char('=') + escaped);
}

// FREEMXF covers several MXF types, so the format name alone does not decide; the type must also
// be 4.
bool IsP2(const QString& format, std::int32_t mxfType)
{
    return format == QLatin1String("P2VIVEV") || (format == QLatin1String("FREEMXF") && mxfType == 4);
}

// An empty format drops the uuid as well. The uuid is tied to P2VIVEV alone, so a FREEMXF clip
// that IsP2 accepts gets its type without one.
void AppendTypeAndUuid(QString& text, const QString& format, const QString& uuid)
{
    if (format.isEmpty())
        return;
    AppendEscaped(text, "type", format, "file format");
    if (format == QLatin1String("P2VIVEV") && !uuid.isEmpty())
        AppendEscaped(text, "uuid", uuid, "clip uuid");
}

}  // namespace

// On refusal the output argument keeps its former content and the result is false, so callers must
// test the result before using the text.
bool EscapeOptionValue(const QString& value, QString& escaped, const char* what)
{
    // Returns false in each case, so a check can log and leave in one statement.
    const auto refuse = [what](const char* reason) {
        const std::string line = std::string("BuildOptions(): the ") + what + " " + reason + "; it is left out";
        QEM_LOG(QemCore::LogWarning, 0, kOptionsModule, line.c_str());
        return false;
    };
    // Carriage return and line feed pass on to the escaping step, while the other control
    // characters, tab included, are refused here along with 0x7F.
    for (const QChar c : value)
        if ((c.unicode() < 0x20 && c != QLatin1Char('\r') && c != QLatin1Char('\n')) || c.unicode() == 0x7F)
            return refuse("holds a control character");
    std::string out;
    if (!OmekOptionEscapeToString(out, value.toStdString()))
        return refuse("cannot be escaped");
    escaped = QString::fromStdString(out);
    return true;
}

// The key is the format name plus a suffix, such as "MOV interpretation". A format without an
// entry gives 0, which BuildVideoOptions treats as no override of the field count.
std::int32_t GetInterpretation(const FileFormatOptionsSettings& options, const QString& format)
{
    return options.mInterpretations.value(format + QStringLiteral(" interpretation"), 0);
}

// Builds one of four texts: a black generator for creating or for opening when video is disabled,
// and otherwise the options of a real file to create or to open. Avid access, extended metadata
// and the engine id are appended afterwards, the first two just for enabled video.
// transformSource, fileRangeApplied and withEssence affect only the opening of a real file.
QString ClipParameter::BuildVideoOptions(bool forCreate, const FileFormatOptionsSettings& formatOptions,
                                         bool transformSource, bool fileRangeApplied, bool withEssence) const
{
    const std::int64_t start = GetStartIndex(true);
    const std::int64_t in = std::max(mVideoInpoint, 0);
    // The out point is exclusive, so out minus in is the length: 100 to 350 gives 250 frames. A
    // negative in point counts as 0, and a negative out point as the end of the clip.
    const std::int64_t out = mVideoOutpoint >= 0 ? std::int64_t(mVideoOutpoint) : GetDuration();
    QString text;

    if (!mVideoEnabled) {
        if (forCreate) {
            text = QStringLiteral("type=black,pixel=2,fps=30.0");
            const std::int64_t length = GetLength(true);
            // When creating, an unknown length becomes the largest 32-bit count, so the clip is
            // practically open-ended. The opening branch below falls back to a single frame.
            Append(text, QStringLiteral("count=") + Num(length > 0 ? length : std::int64_t(2147483647)));
        } else {
            text = QStringLiteral("fps=30,type=black,x=64,y=64,pixel=2,zero=1");
            Append(text, QStringLiteral("start=") + Num(start >= 1 ? start : std::int64_t(0)));
            const std::int64_t length = GetLength(true);
            Append(text, QStringLiteral("count=") + Num(length > 0 ? length : std::int64_t(1)));
            if (mSpeed > 0)
                Append(text, QStringLiteral("speed=") + Num(mSpeed));
        }
    } else if (forCreate) {
        text = QStringLiteral("start=") + Num(start);
        const std::int64_t count = out - in;
        Append(text, QStringLiteral("count=") + Num(count >= 1 ? count : std::int64_t(2147483647)));
        // Zero is a real value for fullrange and topfield, so a negative number marks them as
        // unset. For the offsets, counts and rates around them zero itself means unset and the key
        // is left out.
        if (mFullRange >= 0)
            Append(text, QStringLiteral("fullrange=") + Num(std::int64_t(mFullRange)));
        if (mTcOffset > 0)
            Append(text, QStringLiteral("tcoffset=") + Num(std::int64_t(mTcOffset)));
        if (mTcSource > 0)
            Append(text, QStringLiteral("tcsource=") + Num(std::int64_t(mTcSource)));
        if (mFields > 0)
            Append(text, QStringLiteral("fields=") + Num(std::int64_t(mFields)));
        if (mTopField >= 0)
            Append(text, QStringLiteral("topfield=") + Num(std::int64_t(mTopField)));
        if (mPixelType > 0)
            Append(text, QStringLiteral("pixel=") + Num(std::int64_t(mPixelType)));
        if (mFrameRate > 0)
            Append(text, QStringLiteral("fps=") + Num(mFrameRate));
        AppendTypeAndUuid(text, mVideoFormat, mUuid);
        if (mVideoFormat == QLatin1String("MOV")) {
            const std::uint32_t codec = QemQuickTime::OmekPixelTypeToMediaSubType(mPixelType, mSizeX, mSizeY,
                                                                                  mFrameRate, mFields == 1 ? 1 : 2);
            // The vendor follows the codec: Apple for ProRes, Avid for its three codes, and this
            // value for the rest. Both codes are written as decimal numbers, so "appl" appears as
            // 1634758764.
            std::uint32_t vendor = kVendorQem;
            if (QemQuickTime::IsProResCodec(codec))
                vendor = kVendorApple;
            else if (codec == FourCC("AVdn") || codec == FourCC("AVmp") || codec == FourCC("AVdv"))
                vendor = kVendorAvid;
            Append(text, QStringLiteral("qtvc_type=%1,qtvc_vendor=%2,qtvc_record=1").arg(codec).arg(vendor));
        }
        // Inserted without escaping, because its commas are meant to separate further options; the
        // text must already be in option form.
        if (!mVideoOptions.isEmpty())
            Append(text, mVideoOptions);
        QString reel;
        if (!mReel.isEmpty() && Escape(mReel, reel, "reel name"))
            Append(text, QStringLiteral("reel=%1,vreel=%1").arg(reel));
        if (mAspectX > 0 && mAspectY > 0)
            Append(text, QStringLiteral("aspectx=%1,aspecty=%2").arg(mAspectX).arg(mAspectY));
        if (mSizeX > 0 && mSizeY > 0)
            Append(text, QStringLiteral("x=%1,y=%2").arg(mSizeX).arg(mSizeY));
        // Chosen by width alone: 1280 or 1920 gives 709, while 720 gives 601. An unset width of 0
        // also gives 601, since the key is written in either case.
        Append(text, mSizeX > 999 ? QStringLiteral("matrix=709") : QStringLiteral("matrix=601"));
        // Value 3 announces video and audio in one file and brings the audio layout with it;
        // BuildAudioOptions uses 3 under a matching condition and 2 for audio in its own file.
        if (mAudioWithVideo && HasActiveAudio())
            Append(text, QStringLiteral("essence=3,channels=%1,bits=%2,frequency=%3")
                             .arg(GetActiveAudioChannelCount())
                             .arg(mAudioBits)
                             .arg(Num(mAudioFrequency)));
        else
            Append(text, QStringLiteral("essence=1"));
        // Channel 0 marks the video file of an OP-Atom set. The audio files count from 1, as
        // BuildAudioOptions adds one to the channel.
        if (IsVideoOpAtom())
            Append(text, QStringLiteral("output_audio_channel=0"));
        AppendEscaped(text, "videoquality_level", mVideoQualityLevel, "video quality level");
        AddDescriptiveMetadataOmekOption(text);
    } else {
        std::int64_t first = start;
        std::int64_t count = static_cast<std::int32_t>(GetLength(true));
        // A transform source whose file range is not yet applied is cut by the raw in and out
        // points. Otherwise the start index and length computed by the clip are used.
        if (transformSource && !fileRangeApplied) {
            first = in;
            count = out - in;
        }
        text = QStringLiteral("start=") + Num(first);
        Append(text, QStringLiteral("count=") + Num(count));
        if (withEssence)
            Append(text, QStringLiteral("essence=") + Num(std::int64_t(mReplaceType)));
        AppendTypeAndUuid(text, mVideoFormat, mUuid);
        // A factor that is zero or negative counts as 1, so an unset speed does not stop the clip:
        // speed 0 with factor 2 gives 2. Transform sources get no speed key at all.
        if (!transformSource)
            Append(text, QStringLiteral("speed=") +
                             Num((mSpeed > 0 ? mSpeed : 1.0) * (mSpeedFactor > 0 ? mSpeedFactor : 1.0)));
        if (mTcSource > 0)
            Append(text, QStringLiteral("tcsource=%1,ltcsource=%1,vitcsource=%1").arg(mTcSource));
        if (mTopField >= 0)
            Append(text, QStringLiteral("topfield=") + Num(std::int64_t(mTopField)));
        if (mFields > 0) {
            const std::int32_t interpretation = GetInterpretation(formatOptions, mVideoFormat);
            // The user's interpretation of the format overrides the stored count: 1 forces two
            // fields and 2 forces one. A clip stored with fields 1 and interpretation 1 is thus
            // opened with fields=2. Without a stored count nothing is written, even if an
            // interpretation exists.
            const std::int32_t fields = interpretation == 1 ? 2 : interpretation == 2 ? 1 : mFields;
            Append(text, QStringLiteral("fields=") + Num(std::int64_t(fields)));
        }
        if (mLimit > 0) {
            std::int64_t limit = mLimit;
            // Raises a small limit to the floor for meta clips: 16000000 becomes 16973824. A limit
            // of zero or less has already been skipped and stays absent.
            if (mVideoFormat == QLatin1String("MetaClip") && limit < kMetaClipMinimumLimit)
                limit = kMetaClipMinimumLimit;
            Append(text, QStringLiteral("limit=") + Num(limit));
        }
        if (transformSource && !HasActiveAudio())
            Append(text, QStringLiteral("audio=0"));
    }

    if (mVideoEnabled) {
        if (mAvidAccessInfo && GetFormatDescription().contains(QLatin1String("AMTMXF"))) {
            std::string amt;
            WriteAvidAccessOptions(*mAvidAccessInfo, amt);
            // The writer may be missing, in which case WriteAvidAccessOptions logs and leaves the
            // text empty; this test then keeps a stray comma out.
            if (!amt.empty())
                Append(text, QString::fromStdString(amt));
        }
        QString list;
        for (const ExtMetadataSelection::Item& item : mExtMetadata.mItems) {
            if (!item.mVisible)
                continue;
            // While enabled, the tag picked as default input shows the clip's reel name instead of
            // its stored value. An empty reel therefore drops that entry, even if a stored value
            // exists.
            const QString value =
                item.mTag == mExtMetadata.mDefaultInput && mExtMetadata.mEnabled ? mReel : item.mValue;
            QString escaped;
            if (value.isEmpty() || !Escape(value, escaped, "extended metadata value"))
                continue;
            list += QString::fromStdString(QemCore::MetadataTagName(item.mTag)) + QLatin1Char('=') + escaped +
                    QLatin1Char(',');
        }
        if (!list.isEmpty()) {
            // Removes the comma left by the last entry, before escaping could hide it. The list is
            // then escaped a second time, because its own commas and equal signs would otherwise
            // read as separators of the outer option text; the values inside are thus escaped
            // twice.
            list.chop(1);
            QString escaped;
            if (Escape(list, escaped, "extended metadata list"))
                Append(text, QStringLiteral("extmeta=") + escaped);
        }
    }
    if (mEngineId > 0)
        Append(text, QStringLiteral("id=") + Num(std::int64_t(mEngineId)));
    return text;
}

// Applies to a single format. A value that cannot be converted is logged and skipped while the
// other entries are kept, and entries with an empty key are dropped silently.
void ClipParameter::AddDescriptiveMetadataOmekOption(QString& text) const
{
    if (mVideoFormat != QLatin1String("OP1AAS11FREEMXF") || mDescriptiveMetadata.isEmpty())
        return;
    std::vector<std::string> entries;
    for (auto it = mDescriptiveMetadata.cbegin(); it != mDescriptiveMetadata.cend(); ++it) {
        if (it.key().isEmpty())
            continue;
        std::string escaped;
        if (!QemCore::ToTrigraph(escaped, it.value().toStdString())) {
            QemCore::Log(QemCore::LogWarning, 0, kMetadataModule, "QemCore::ToTrigraph( value_tri, it.value() ) failed",
                         __FILE__, __LINE__, "bc::ClipParameter::AddDescriptiveMetadataOmekOption");
            continue;
        }
        entries.push_back(it.key().toStdString() + "=" + escaped);
    }
    std::string joined;
    OmekPropertyContainer::ListToString(joined, entries);
    Append(text, QStringLiteral("property=\"%1\"").arg(QString::fromStdString(joined)));
}

// Clip positions count samples at 48000 per second, while the file may run at another frequency,
// so the start and speed are converted. Without active audio the text describes a mute generator;
// otherwise it describes a file to create or to open. outputChannel matters only when creating
// OP-Atom files, and a negative value leaves its key out.
QString ClipParameter::BuildAudioOptions(bool forCreate, std::int32_t outputChannel) const
{
    const double f = mAudioFrequency > 0 ? mAudioFrequency : 48000.0;
    // A file at 96000 played at speed 1 gets 2, because twice as many samples must pass in the
    // same time.
    double openSpeed = mSpeed * f / 48000.0;
    // When the count comes from a transcode, the target's frequency replaces 48000 as the
    // reference: 96000 into 48000 gives 2. Without a target the plain speed is used, and a target
    // without a frequency leaves the value computed above.
    if (mAudioCountFromTranscode) {
        if (!mTranscodeTarget)
            openSpeed = mSpeed;
        else if (mTranscodeTarget->mAudioFrequency > 0)
            openSpeed = f / mTranscodeTarget->mAudioFrequency * mSpeed;
    }
    QString text = QStringLiteral("audio=1");
    if (!HasActiveAudio()) {
        Append(text, QStringLiteral("type=mute,zero=1,frequency=") + Num(f));
        if (forCreate) {
            Append(text, QStringLiteral("start=0,count=1"));
            // The inverse of the ratio used for opening: at 96000 and speed 1 this gives 0.5.
            if (mSpeed > 0)
                Append(text, QStringLiteral("speed=") + Num(48000.0 / f * mSpeed));
        } else {
            Append(text, QStringLiteral("start=") + Num(std::max<std::int64_t>(mAudioStart, 0)));
            Append(text, QStringLiteral("count=") + Num(mAudioCount > 0 ? mAudioCount : std::int64_t(1)));
            if (mSpeed > 0)
                Append(text, QStringLiteral("speed=") + Num(openSpeed));
        }
        return text;
    }
    if (forCreate) {
        Append(text, QStringLiteral("start=") + Num(mAudioStart));
        Append(text, QStringLiteral("count=") + Num(mAudioCount));
        // With one file per channel each file holds a single channel, whatever the number of
        // active ones.
        Append(text, QStringLiteral("channels=") +
                         Num(std::int64_t(IsAudioPerChannelFiles() ? 1 : GetActiveAudioChannelCount())));
        Append(text, QStringLiteral("bits=") + Num(std::int64_t(mAudioBits)));
        Append(text, QStringLiteral("frequency=") + Num(f));
        Append(text, QStringLiteral("fps=") + Num(mFrameRate));
        AppendTypeAndUuid(text, mAudioFormat, mUuid);
        if (!mAudioOptions.isEmpty())
            Append(text, mAudioOptions);
        QString reel;
        if (!mReel.isEmpty() && Escape(mReel, reel, "reel name"))
            Append(text, QStringLiteral("reel=%1,vreel=%1").arg(reel));
        Append(text, mAudioWithVideo && mVideoEnabled ? QStringLiteral("essence=3") : QStringLiteral("essence=2"));
        if (outputChannel >= 0 && IsAudioOpAtom())
            Append(text, QStringLiteral("output_audio_channel=") + Num(std::int64_t(outputChannel) + 1));
        if (mSpeed > 0)
            Append(text, QStringLiteral("speed=") + Num(48000.0 / f * mSpeed));
        return text;
    }
    // The link offset can push the start below zero, so the sum is held at 0 before scaling.
    // Sample 48000 in a 96000 file becomes 96000; a fraction is cut off.
    const std::int64_t samples = std::max<std::int64_t>(clipmath::Add(mAudioStart, mLinkOffset), 0);
    const std::int64_t start = clipmath::Trunc(f / 48000.0 * double(samples));
    Append(text, QStringLiteral("start=") + Num(start > 0 ? start : std::int64_t(0)));
    Append(text, QStringLiteral("count=") + Num(mAudioCount));
    if (!mAudioFormat.isEmpty())
        AppendEscaped(text, "type", mAudioFormat, "audio file format");
    if (mSpeed > 0)
        Append(text, QStringLiteral("speed=") + Num(openSpeed));
    return text;
}

// Uses the same rules for unset in and out points as BuildVideoOptions, so the played range agrees
// with the opened one. The speed is written as stored, without a fallback.
QString ClipParameter::BuildPlayRangeOptions() const
{
    const std::int64_t in = std::max(mVideoInpoint, 0);
    const std::int64_t out = mVideoOutpoint >= 0 ? std::int64_t(mVideoOutpoint) : GetDuration();
    return QStringLiteral("in=%1,out=%2,loopcount=1,speed=%3").arg(in).arg(out).arg(Num(mSpeed));
}

QString ClipParameter::BuildScaleOptions(const ScaleFilter& filter) const
{
    // Scaling to exactly 1 by 1 counts as no work unless it is forced, and a missing factor rules
    // it out even then. A non-zero sharpness still yields a text, because the same filter does the
    // sharpening.
    const bool needed = mScaleX > 0 && mScaleY > 0 && (mScaleX != 1.0 || mScaleY != 1.0 || mForceScaling);
    if (!needed && filter.sharpness == 0)
        return QString();
    const std::int64_t length = GetLength(true);
    return QStringLiteral("start=0,count=%1,xscale=%2,yscale=%3,xoffset=0,yoffset=0,sharpness=%4,type=%5")
        .arg(length > 0 ? length : std::int64_t(1))
        .arg(Num(mScaleX), Num(mScaleY), Num(filter.sharpness))
        .arg(filter.type);
}

// ---- File names

QString ClipParameter::BuildVideoFileName(const QString& name, bool forRecord) const
{
    // These fixed names stand in for a file, matching the black generator that BuildVideoOptions
    // describes for disabled video.
    if (!mVideoEnabled)
        return forRecord ? QStringLiteral("*+*+CaptureDummyClip+*+*") : QStringLiteral("pitch.black");
    if (IsP2(mVideoFormat, GetVideoMxfType())) {
        std::string path = name.toStdString();
        std::string card;
        std::string uuid = mUuid.toStdString();
        // The path goes in as the clip name and comes back as the name inside the P2 structure. If
        // that fails, the plain name is returned below.
        if (OmekClipNames::CreateP2VideoFileName(path, card, uuid, forRecord))
            return QString::fromStdString(path);
    }
    return name;
}

QString ClipParameter::GetEngineVideoFileName(int index, bool forRecord, bool raw) const
{
    const QString name = BuildVideoFileName(GetVideoName(index), forRecord);
    return raw ? name : QemCore::EscapeOutsideFramePattern(name);
}

// Goes from the general case to the special ones: no active audio, one shared file, OP-Atom files,
// then numbered WAVE, AIFF or RF64 files. A case that cannot form a channel name falls back to
// audioName unchanged.
QString ClipParameter::BuildAudioFileName(const QString& audioName, const QString& videoName, bool forRecord,
                                          std::int32_t channel) const
{
    if (!HasActiveAudio())
        return QStringLiteral("audio.mute");
    if (channel < 0 || !IsAudioPerChannelFiles())
        return audioName;
    if (IsAudioOpAtom()) {
        // An audio name of its own is respected as it is. Channel names are derived only if the
        // audio shares the video's name, where the files would otherwise collide.
        if (audioName != videoName)
            return audioName;
        const std::int32_t type = GetAudioMxfType();
        std::string path;
        bool made = false;
        if (IsP2(mAudioFormat, type)) {
            // The P2 audio name is derived from the finished P2 video name, so that step has to
            // come first.
            path = BuildVideoFileName(videoName, forRecord).toStdString();
            made = OmekClipNames::CreateP2AudioFileName(path, channel);
        } else if (mAudioFormat == QLatin1String("OPENCUBEMXFTK") ||
                   (mAudioFormat == QLatin1String("FREEMXF") && type == 1)) {
            path = videoName.toStdString();
            made = OmekClipNames::CreateOpAtomAudioFileName(path, channel);
        }
        return made ? QString::fromStdString(path) : audioName;
    }
    if (mAudioFormat != QLatin1String("WAVE") && mAudioFormat != QLatin1String("AIFF") &&
        mAudioFormat != QLatin1String("RF64"))
        return audioName;
    const int dot = audioName.lastIndexOf(QLatin1Char('.'));
    // Covers a name without a dot and one whose only dot is the first character; neither has an
    // extension to insert before.
    if (dot <= 0)
        return audioName;
    QString name = audioName;
    // Channels count from 0 but files from 1, with at least two digits: "take.wav" becomes
    // "take_01.wav" for channel 0 and "take_12.wav" for channel 11.
    name.insert(dot, QStringLiteral("_%1").arg(channel + 1, 2, 10, QLatin1Char('0')));
    return name;
}

QString ClipParameter::GetEngineAudioFileName(int index, bool forRecord, std::int32_t channel, bool raw) const
{
    const QString name = BuildAudioFileName(GetAudioName(index), GetVideoName(index), forRecord, channel);
    return raw ? name : QemCore::EscapeOutsideFramePattern(name);
}

QString ClipParameter::GetFirstFrameFileName(int index) const
{
    QString name = GetVideoName(index);
    return QemCore::ApplyFrameNumber(name, GetStartIndex(true));
}

// Meant for a bare name, since slashes go too and a path would collapse into one word. The percent
// sign is removed because it introduces placeholders such as the "_%04v" added by
// BuildRecordFileName. "A/B: 5%" becomes "AB 5".
QString RemoveFileNameSpecialChars(const QString& text)
{
    QString result;
    result.reserve(text.size());
    static const QString kSpecial = QStringLiteral("/\\:*?\"'|%");
    for (const QChar c : text)
        if (!kSpecial.contains(c))
            result += c;
    return result;
}

void ClipParameter::SanitizeRecordFileName()
{
    mRecordFileName = RemoveFileNameSpecialChars(mRecordFileName);
}

void ClipParameter::IncrementFileNameCounter()
{
    // Both the unset value -1 and 0 lead to 1, and from there it counts up.
    mFileNameCounter = mFileNameCounter > 0 ? mFileNameCounter + 1 : 1;
}

QString MakeNumberedNameBase(const QString& name, const NamePathOptionsData& naming)
{
    QString built = naming.BuildName(name);
    // Keeps the counter apart from digits in the name: "Cam1" with counter 2 becomes "Cam1_002",
    // not "Cam1002".
    if (!built.isEmpty() && built.back().isDigit())
        built += QLatin1Char('_');
    return built;
}

QString ClipParameter::GetNumberedNameBase(const NamePathOptionsData& naming) const
{
    return MakeNumberedNameBase(mRecordFileName, naming);
}

QString BuildRecordFileName(const QString& name, std::int32_t counter, const NamePathOptionsData& naming,
                            bool chunked)
{
    // Zero is a valid counter and gives "000"; a negative one means no number and no added
    // underscore. Three digits are a minimum, so 1000 is written in full.
    QString result = counter >= 0
                         ? MakeNumberedNameBase(name, naming) + QStringLiteral("%1").arg(counter, 3, 10, QLatin1Char('0'))
                         : naming.BuildName(name);
    // The placeholder follows the counter and stays literal in the returned name, as in
    // "Take007_%04v".
    if (chunked)
        result += QStringLiteral("_%04v");
    return result;
}

QString ClipParameter::GetRecordFileName(const NamePathOptionsData& naming, bool chunked) const
{
    return BuildRecordFileName(mRecordFileName, mFileNameCounter, naming, chunked);
}

QString ClipParameter::GetRecordFilePath(int index, const NamePathOptionsData& naming, bool chunked) const
{
    return GetRecordPath(index) + GetRecordFileName(naming, chunked) + QStringLiteral(".zolt");
}

QString ClipParameter::GetProxyFilePath(int index, const ProxySettings& proxy, const NamePathOptionsData& naming,
                                        bool placeholderName) const
{
    const QString recordPath = GetRecordPath(index);
    const QString videoName = GetVideoName(index);
    QString folder;
    if (proxy.mPathType == ProxySettings::PathQuildo) {
        const QString& root = proxy.mPreviewRoot;
        int common = 0;
        // Compares characters and not folders, so the match can end inside a folder name; the cut
        // at the last slash repairs that. For "/mnt/video/a/" and root "/mnt/vault/" the match is
        // "/mnt/v", the kept rest is "video/a/" and the folder becomes "/mnt/vault/video/a/".
        while (common < recordPath.size() && common < root.size() && recordPath.at(common) == root.at(common))
            ++common;
        const int slash = recordPath.left(common).lastIndexOf(QLatin1Char('/'));
        folder = root + recordPath.mid(slash + 1);
    } else if (proxy.mPathType == ProxySettings::PathHighres || proxy.mPath.isEmpty()) {
        folder = recordPath;
    } else {
        folder = proxy.mPath;
    }
    // Cutting by length keeps subfolders below the record path, but relies on the video name
    // starting with that path. The other path types use the bare file name.
    QString name = proxy.mPathType == ProxySettings::PathQuildo ? videoName.mid(recordPath.size())
                                                                 : QemCore::GetFileName(videoName);
    if (mVideoFormat == QLatin1String("P2VIVEV"))
        name = GetRecordFileName(naming, false) + QStringLiteral(".zolt");
    // Replaces the base name and keeps the extension, so this has to follow the P2VIVEV step,
    // which may have set a new name.
    if (placeholderName)
        name = QStringLiteral("%V.") + QemCore::GetFileExtension(name);
    QString result = folder + name + QStringLiteral(".proxy");
    // Called for its effect on the text: a frame pattern in the video name is resolved to frame 0,
    // as the proxy is a single file.
    QemCore::ApplyFrameNumber(result, 0);
    // The extension is added to the existing ones, as in "clip.zolt.proxy.mp4"; a format without a
    // case gets ".mpg".
    switch (proxy.mFileFormat) {
    case ProxySettings::M2v:
        return result + QStringLiteral(".m2v");
    case ProxySettings::Mpeg4:
    case ProxySettings::Mpeg4Main:
        return result + QStringLiteral(".mp4");
    case ProxySettings::MpegTs:
        return result + QStringLiteral(".mts");
    case ProxySettings::Afn100:
        return result + QStringLiteral(".mxf");
    default:
        return result + QStringLiteral(".mpg");
    }
}

// ---- Avid access

void SetAvidAccessWriters(const AvidAccessWriters& writers)
{
    // Storing a null pointer is allowed and puts the writers below back to logging and returning
    // false.
    gAvidEngineOptions.store(writers.engineOptions);
    gAvidSettings.store(writers.settings);
}

bool WriteAvidAccessOptions(const cms::AvidAccessInformation& record, std::string& options)
{
    // Loaded once into a local, so the pointer tested is the pointer called even if another thread
    // replaces it in between. Without a writer, options is left as it was.
    if (const AvidAccessWriters::EngineOptions write = gAvidEngineOptions.load()) {
        write(record, options);
        return true;
    }
    QemCore::Log(QemCore::LogError, 0, kAvidModule, "no writer of Avid access records: the access options are left out",
                 __FILE__, __LINE__, "bc::WriteAvidAccessOptions");
    return false;
}

bool WriteAvidAccessSettings(const cms::AvidAccessInformation& record, QDomElement& element)
{
    // On false the element is untouched, so a caller that created it beforehand is left with an
    // empty one.
    if (const AvidAccessWriters::Settings write = gAvidSettings.load()) {
        write(record, element);
        return true;
    }
    QemCore::Log(QemCore::LogError, 0, kAvidModule, "no writer of Avid access records: the access settings are left out",
                 __FILE__, __LINE__, "bc::WriteAvidAccessSettings");
    return false;
}

}  // namespace bc
