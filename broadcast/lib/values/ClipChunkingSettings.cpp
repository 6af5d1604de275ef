/*
 * Holds defaults, comparison and XML storage for three channel settings records, and turns two of
 * them into text for the engine. Modes are kept as plain integers and translated by static name
 * tables that the writer and reader of a record share. The chunking record resets itself to
 * built-in values before reading, while the playout and transform records start from defaults the
 * caller passes in. Chunking also builds its engine option text, which needs the frame rate
 * because a duration is stored in minutes but sent in frames.
 */
#include "broadcast/lib/values/ClipChunkingSettings.h"

#include "qemcore/Trigraph.h"
#include "qemcore/XmlText.h"

#include <QByteArray>

#include <cmath>
#include <limits>
#include <vector>

namespace bc {

namespace xml = settingsxml;

// --- ClipChunkingSettings ---------------------------------------------------------------------

const NameTables& ClipChunkingSettings::ModeTables()
{
    // Built on the first call and shared afterwards; initialization of a local static is
    // thread-safe. Documents hold the key text, so changing a key cuts the link to files already
    // stored.
    static const NameTables tables = MakeNameTables({{Off, "off", "Off"},
                                                     {SplitOnDuration, "splitonduration", "Split on duration"},
                                                     {SplitOnFrameCount, "splitonframecount", "Split on framecount"},
                                                     {SplitOnTimecode, "splitontc", "Split on tc"}});
    return tables;
}

// The same numbers stand as texts "1" and "1500" in FromXml, so a changed default has to be
// changed in both places.
ClipChunkingSettings::ClipChunkingSettings() : mMode(Off), mMinutes(1), mFrameCount(1500) {}

ClipChunkingSettings::~ClipChunkingSettings() = default;

bool ClipChunkingSettings::operator==(const ClipChunkingSettings& other) const
{
    return mMode == other.mMode && mMinutes == other.mMinutes && mFrameCount == other.mFrameCount &&
           mMetaClipPath == other.mMetaClipPath;
}

void ClipChunkingSettings::ToXml(QDomElement& element) const
{
    if (!xml::CanWrite(element))
        return;
    xml::WriteKey(element, "mode", ModeTables().keys, mMode);
    xml::WriteInt(element, "minutes", mMinutes);
    xml::WriteInt(element, "framecount", mFrameCount);
    // FromXml looks for this exact spelling of the element name; altering one side alone would
    // lose the stored path.
    xml::WriteText(element, "metaclipath", mMetaClipPath);
}

void ClipChunkingSettings::FromXml(const QDomElement& element)
{
    *this = ClipChunkingSettings();
    if (element.isNull())
        return;
    xml::ReadKey(element, "mode", ModeTables().keys, Off, mMode, QStringLiteral("off"));
    xml::ReadInt(element, "minutes", mMinutes, 0, QStringLiteral("1"));
    xml::ReadInt(element, "framecount", mFrameCount, 0, QStringLiteral("1500"));
    xml::ReadText(element, "metaclipath", mMetaClipPath);
}

// Gives, for two minutes at 25 frames per second, chunkmode=1,chunkframes=3000,chunkindex=0 and
// then the quoted meta clip path.
std::string ClipChunkingSettings::GetOptionString(double framesPerSecond) const
{
    // The chain is tied together by the meta clip, so a missing path switches chunking off
    // whatever the mode says.
    if (mMode == Off || mMetaClipPath.isEmpty())
        return "chunkmode=0";
    // Duration and frame count share engine mode 1, since both end up as a number of frames; the
    // remaining values give 2.
    const char* chunkMode = (mMode == SplitOnDuration || mMode == SplitOnFrameCount) ? "1" : "2";
    long long frames;
    switch (mMode) {
    case SplitOnDuration: {
        // The factor 60.0 makes the product a double, so large minute counts cannot overflow an
        // integer. One minute at 29.97 gives 1798.2, cut to 1798.
        const double length = std::trunc(mMinutes * 60.0 * framesPerSecond);
        // A length beyond the integer range (or no number) is no length the
        // engine could use; it is held at the range's ends.
        constexpr double kMax = static_cast<double>(std::numeric_limits<int>::max());
        // Converting an out-of-range double to an integer is undefined, so the limits are applied
        // before the cast. NaN needs its own test: fmin and fmax ignore a NaN operand, and it
        // would otherwise come out as 2147483647.
        frames = std::isnan(length) ? 0 : static_cast<long long>(std::fmax(-kMax, std::fmin(kMax, length)));
        break;
    }
    case SplitOnFrameCount:
        frames = mFrameCount;
        break;
    case SplitOnTimecode:
        // A fixed count in this mode; mMinutes and mFrameCount have no influence on it.
        frames = 10;
        break;
    // The mode is a plain integer, so a value outside the enum can get here; 7, for example, gives
    // chunkmode=2 with 1500 frames.
    default:
        frames = 1500;
        break;
    }
    // Every byte escapes into at most four, so the path is never cut.
    const QByteArray path = mMetaClipPath.toUtf8();
    // The extra byte is for the terminator, so a 10-byte path gets 41 bytes. The zero fill keeps
    // the buffer a valid C string when it is appended below.
    std::vector<char> escaped(4 * static_cast<std::size_t>(path.size()) + 1, '\0');
    QemCore::ToTrigraph(escaped.data(), escaped.size(), path.constData(), static_cast<std::size_t>(path.size()));
    return std::string("chunkmode=") + chunkMode + ",chunkframes=" + std::to_string(frames) +
           ",chunkindex=0,chunkmetaclippath=\"" + escaped.data() + "\"";
}

// --- PlayoutSettings ---------------------------------------------------------------------------

const NameTables& PlayoutSettings::StopFieldTables()
{
    static const NameTables tables =
        MakeNameTables({{StopAuto, "auto", "Auto"}, {StopF1, "f1", "F1"}, {StopF2, "f2", "F2"}});
    return tables;
}

PlayoutSettings::PlayoutSettings() : mStopField(StopAuto), mAudioScrubbing(false) {}

PlayoutSettings::~PlayoutSettings() = default;

bool PlayoutSettings::operator==(const PlayoutSettings& other) const
{
    return mStopField == other.mStopField && mAudioScrubbing == other.mAudioScrubbing;
}

void PlayoutSettings::ToXml(QDomElement& element) const
{
    if (!xml::CanWrite(element))
        return;
    xml::WriteKey(element, "stopfield", StopFieldTables().keys, mStopField);
    xml::WriteBool(element, "audioscrubbing", mAudioScrubbing);
}

// A null element yields a plain copy of defaults, so a project without this part inherits the
// caller's values and not the constructor's.
void PlayoutSettings::FromXml(const QDomElement& element, const PlayoutSettings& defaults)
{
    *this = defaults;
    if (element.isNull())
        return;
    xml::ReadKey(element, "stopfield", StopFieldTables().keys, StopAuto, mStopField, QStringLiteral("auto"));
    xml::ReadBool(element, "audioscrubbing", mAudioScrubbing);
}

// --- TransformSettings --------------------------------------------------------------------------

const NameTables& TransformSettings::VideoQualityTables()
{
    static const NameTables tables =
        MakeNameTables({{RealTime, "realtime", "Realtime"}, {NonRealTime, "nonrealtime", "Non realtime"}});
    return tables;
}

QString TransformSettings::VideoQualityLevel(std::int32_t quality)
{
    // Kept apart from VideoQualityTables because these texts go to the engine and the keys there
    // go into documents. The plus sign belongs to the value.
    static const QemCore::NameTable levels{{RealTime, "0"}, {NonRealTime, "+4"}};
    return xml::KeyText(levels, quality);
}

TransformSettings::TransformSettings()
    : mForceName(false), mForceEnteringClipName(false), mAllowDynamicGopLength(false), mVideoQuality(RealTime)
{
}

TransformSettings::~TransformSettings() = default;

bool TransformSettings::operator==(const TransformSettings& other) const
{
    return mForceName == other.mForceName && mForceEnteringClipName == other.mForceEnteringClipName &&
           mAllowDynamicGopLength == other.mAllowDynamicGopLength && mVideoQuality == other.mVideoQuality;
}

void TransformSettings::ToXml(QDomElement& element) const
{
    if (!xml::CanWrite(element))
        return;
    xml::WriteBool(element, "forcename", mForceName);
    // The flag sits one level deeper than its neighbours, as "enabled" inside its own element;
    // FromXml follows the same path.
    QDomElement entering = xml::FindOrCreate(element, "forceenteringclipname");
    xml::WriteBool(entering, "enabled", mForceEnteringClipName);
    xml::WriteBool(element, "allowdynamicgoplength", mAllowDynamicGopLength);
    xml::WriteKey(element, "videoquality", VideoQualityTables().keys, mVideoQuality);
}

void TransformSettings::FromXml(const QDomElement& element, const TransformSettings& defaults)
{
    *this = defaults;
    if (element.isNull())
        return;
    xml::ReadBool(element, "forcename", mForceName);
    xml::ReadBool(xml::Child(element, "forceenteringclipname"), "enabled", mForceEnteringClipName);
    xml::ReadBool(element, "allowdynamicgoplength", mAllowDynamicGopLength);
    xml::ReadKey(element, "videoquality", VideoQualityTables().keys, RealTime, mVideoQuality);
}

}  // namespace bc
