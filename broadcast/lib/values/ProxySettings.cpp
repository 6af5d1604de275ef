/*
 * Holds the defaults, comparison and XML form of three independent groups of channel settings, and
 * maps a proxy format to the file type and pixel type used for it. Enumerated values are stored in
 * memory as numbers and in XML as the keys of the name tables, which are built once on first use.
 * Each FromXml first copies the given defaults and then overlays what the element holds, so a null
 * element yields exactly the defaults. Each ToXml leaves an element alone that cannot be written.
 */
#include "broadcast/lib/values/ProxySettings.h"

namespace bc {

namespace xml = settingsxml;

// --- ProxySettings ---------------------------------------------------------------------------

const NameTables& ProxySettings::FileFormatTables()
{
    // A row is the number held in memory, the XML key and the display text. Since XML carries the
    // key, display texts can change freely, while a changed key no longer matches files already
    // saved.
    static const NameTables tables = MakeNameTables({{Mpeg1, "mpeg1", "MPEG1"},
                                                     {Mpeg2, "mpeg2", "MPEG2"},
                                                     {M2v, "m2v", "MPEG2 video only (.m2v)"},
                                                     {Mpeg4, "mpeg4", "MPEG4 AVC (.mp4) - Baseline"},
                                                     {Mpeg4Main, "mpeg4f1", "MPEG4 AVC (.mp4) - Main"},
                                                     {MpegTs, "mpegts", "MPEG4 AVC (.mts)"},
                                                     {Afn100, "afn100", "MPEG4 AVC (.mxf) - AFN100"}});
    return tables;
}

const QemCore::NameTable& ProxySettings::PathTypeKeys()
{
    static const QemCore::NameTable table{{PathHighres, "highres"}, {PathCustom, "custom"}, {PathQuildo, "quildo"}};
    return table;
}

const QemCore::NameTable& ProxySettings::BurnInPositionKeys()
{
    static const QemCore::NameTable table{{0, "top"}, {1, "bottom"}};
    return table;
}

const QemCore::NameTable& ProxySettings::BurnInSizeKeys()
{
    static const QemCore::NameTable table{{0, "small"}, {1, "large"}};
    return table;
}

const NameTables& ProxySettings::AudioRoutingTables()
{
    // Value 3, for example, has the key "5_6": channels 2*3-1 = 5 and 2*3 = 6.
    static const NameTables tables = MakeNameTables({{0, "highres", "Same as high-res"},
                                                     {1, "1_2", "Force stereo from channel 1 & 2"},
                                                     {2, "3_4", "Force stereo from channel 3 & 4"},
                                                     {3, "5_6", "Force stereo from channel 5 & 6"},
                                                     {4, "7_8", "Force stereo from channel 7 & 8"},
                                                     {5, "9_10", "Force stereo from channel 9 & 10"},
                                                     {6, "11_12", "Force stereo from channel 11 & 12"},
                                                     {7, "13_14", "Force stereo from channel 13 & 14"},
                                                     {8, "15_16", "Force stereo from channel 15 & 16"}});
    return tables;
}

const QemCore::NameTable& ProxySettings::VideoSizeNames()
{
    // The index is not a member of the settings: the size is kept as separate width and height, so
    // sizes outside this table can be held too. The constructor's 640 by 480 is entry 1.
    static const QemCore::NameTable table{{0, "640x360"}, {1, "640x480"}};
    return table;
}

ProxySettings::ProxySettings()
    : mEnabled(false), mFileFormat(Mpeg1), mPathType(PathHighres), mBurnInPosition(0), mBurnInSize(0),
      mBurnInEnabled(false), mVideoSizeX(640), mVideoSizeY(480), mAudioRouting(0)
{
}

bool ProxySettings::operator==(const ProxySettings& other) const
{
    // mPreviewRoot takes part although ToXml does not write it. After a round trip through XML it
    // comes from the defaults given to FromXml, so two settings with the same XML can still
    // differ.
    return mEnabled == other.mEnabled && mFileFormat == other.mFileFormat && mPathType == other.mPathType &&
           mPath == other.mPath && mPreviewRoot == other.mPreviewRoot && mBurnInPosition == other.mBurnInPosition &&
           mBurnInSize == other.mBurnInSize && mBurnInEnabled == other.mBurnInEnabled &&
           mVideoSizeX == other.mVideoSizeX && mVideoSizeY == other.mVideoSizeY &&
           mAudioRouting == other.mAudioRouting;
}

void ProxySettings::ToXml(QDomElement& element) const
{
    if (!xml::CanWrite(element))
        return;
    // The record and the burnt-in timecode go into separate children because both use the name
    // "enabled".
    QDomElement record = xml::FindOrCreate(element, "record");
    xml::WriteBool(record, "enabled", mEnabled);
    xml::WriteKey(record, "fileformat", FileFormatTables().keys, mFileFormat);
    xml::WriteKey(record, "pathtype", PathTypeKeys(), mPathType);
    // Written for every path type, so the custom folder survives while another type is selected.
    xml::WriteText(record, "path", mPath);
    xml::WriteInt(record, "videosizex", mVideoSizeX);
    xml::WriteInt(record, "videosizey", mVideoSizeY);
    xml::WriteKey(record, "audiorouting", AudioRoutingTables().keys, mAudioRouting);
    QDomElement burnIn = xml::FindOrCreate(element, "burntintimecode");
    xml::WriteBool(burnIn, "enabled", mBurnInEnabled);
    xml::WriteKey(burnIn, "position", BurnInPositionKeys(), mBurnInPosition);
    xml::WriteKey(burnIn, "size", BurnInSizeKeys(), mBurnInSize);
}

namespace {

// A picture size: taken only when the text is a number above 0.
void ReadSize(const QDomElement& record, const char* name, std::int32_t& value)
{
    // Reads into a copy, so a number that fails the test below does not reach the caller's value.
    std::int32_t read = value;
    if (!xml::ReadInt(record, name, read, std::nullopt))
        return;
    // With a current width of 640, the text "720" gives 720, while "0" or "-5" is logged and
    // leaves 640.
    if (read > 0)
        value = read;
    else
        xml::LogUnreadable(xml::Child(record, name), QString::number(read), "not above 0, the size is kept");
}

}  // namespace

// The two children are read independently: when one is missing, its members keep the defaults
// while the other is still applied. mPreviewRoot always comes from the defaults.
void ProxySettings::FromXml(const QDomElement& element, const ProxySettings& defaults)
{
    *this = defaults;
    if (element.isNull())
        return;
    const QDomElement record = xml::Child(element, "record");
    if (!record.isNull()) {
        xml::ReadBool(record, "enabled", mEnabled);
        xml::ReadKey(record, "fileformat", FileFormatTables().keys, Mpeg1, mFileFormat);
        xml::ReadKey(record, "pathtype", PathTypeKeys(), PathHighres, mPathType);
        // The older form of the path type decides when both are there.
        bool custom = false;
        // Must follow the read of "pathtype" to override it. With "pathtype" set to "quildo" and
        // "custompath" false, the result is PathHighres; this form can express only the custom and
        // high-res types.
        if (xml::ReadBool(record, "custompath", custom))
            mPathType = custom ? PathCustom : PathHighres;
        xml::ReadText(record, "path", mPath);
        ReadSize(record, "videosizex", mVideoSizeX);
        ReadSize(record, "videosizey", mVideoSizeY);
        xml::ReadKey(record, "audiorouting", AudioRoutingTables().keys, 0, mAudioRouting);
    }
    const QDomElement burnIn = xml::Child(element, "burntintimecode");
    if (!burnIn.isNull()) {
        xml::ReadBool(burnIn, "enabled", mBurnInEnabled);
        xml::ReadKey(burnIn, "position", BurnInPositionKeys(), 0, mBurnInPosition);
        xml::ReadKey(burnIn, "size", BurnInSizeKeys(), 0, mBurnInSize);
    }
}

QString GetProxyFileType(std::int32_t format)
{
    // MpegTs has no case of its own and shares the default with unknown numbers, so both 5 and 99
    // give "ffmediamts".
    switch (format) {
    case ProxySettings::Mpeg1:
    case ProxySettings::Mpeg2:
    case ProxySettings::M2v:
        return QStringLiteral("MPEG");
    case ProxySettings::Mpeg4:
    case ProxySettings::Mpeg4Main:
        return QStringLiteral("ffmediamp4");
    case ProxySettings::Afn100:
        return QStringLiteral("op1aavcproxyfreemxf");
    default:
        return QStringLiteral("ffmediamts");
    }
}

std::int32_t GetProxyPixelType(std::int32_t format)
{
    // Numbers outside the enumeration are not rejected; they get 3 like the other formats.
    return format == ProxySettings::Afn100 ? 190 : 3;
}

// --- MOSSettings -------------------------------------------------------------------------------

MOSSettings::MOSSettings()
    : mAddr(QStringLiteral("0.0.0.0")), mLowerPort(10540), mUpperPort(10541), mNcsLowerPort(21540),
      mNcsUpperPort(21541), mEncoding(QStringLiteral("UTF-16BE")), mTriggerChainedColor(QStringLiteral("#0093dd")),
      mTriggerManualColor(QStringLiteral("#ec7500")),
      mPlaceholderFile(QStringLiteral("/var/opt/") + QStringLiteral("QEM/Ostrel/") + QStringLiteral("placeholder.zolt"))
{
}

// Compares the same ten members that ToXml writes. A new member has to be added to the
// constructor, this comparison, ToXml and FromXml alike, or changes to it go unnoticed or are lost
// on saving.
bool MOSSettings::operator==(const MOSSettings& other) const
{
    return mAddr == other.mAddr && mLowerPort == other.mLowerPort && mUpperPort == other.mUpperPort &&
           mNcsAddr == other.mNcsAddr && mNcsLowerPort == other.mNcsLowerPort &&
           mNcsUpperPort == other.mNcsUpperPort && mEncoding == other.mEncoding &&
           mTriggerChainedColor == other.mTriggerChainedColor && mTriggerManualColor == other.mTriggerManualColor &&
           mPlaceholderFile == other.mPlaceholderFile;
}

void MOSSettings::ToXml(QDomElement& element) const
{
    if (!xml::CanWrite(element))
        return;
    // The values go directly into the given element, without a child to group them, so the caller
    // has to supply an element meant for these settings.
    xml::WriteText(element, "addr", mAddr);
    xml::WriteInt(element, "lowerport", mLowerPort);
    xml::WriteInt(element, "upperport", mUpperPort);
    xml::WriteText(element, "ncsaddr", mNcsAddr);
    xml::WriteInt(element, "ncslowerport", mNcsLowerPort);
    xml::WriteInt(element, "ncsupperport", mNcsUpperPort);
    xml::WriteText(element, "encoding", mEncoding);
    xml::WriteText(element, "triggerchained", mTriggerChainedColor);
    xml::WriteText(element, "triggermanual", mTriggerManualColor);
    xml::WriteText(element, "placeholderfile", mPlaceholderFile);
}

void MOSSettings::FromXml(const QDomElement& element, const MOSSettings& defaults)
{
    *this = defaults;
    if (element.isNull())
        return;
    xml::ReadText(element, "addr", mAddr);
    // The last argument replaces the default port when the text is not a number: "abc" gives 0
    // here, not the 10540 set by the constructor.
    xml::ReadInt(element, "lowerport", mLowerPort, 0);
    xml::ReadInt(element, "upperport", mUpperPort, 0);
    xml::ReadText(element, "ncsaddr", mNcsAddr);
    xml::ReadInt(element, "ncslowerport", mNcsLowerPort, 0);
    xml::ReadInt(element, "ncsupperport", mNcsUpperPort, 0);
    xml::ReadText(element, "encoding", mEncoding);
    xml::ReadText(element, "triggerchained", mTriggerChainedColor);
    xml::ReadText(element, "triggermanual", mTriggerManualColor);
    xml::ReadText(element, "placeholderfile", mPlaceholderFile);
}

// --- VDCPSettings -------------------------------------------------------------------------------

VDCPSettings::VDCPSettings() : mSimplifiedClipName(false), mNoTimecodeDelay(false), mStillOnCue(false) {}

bool VDCPSettings::operator==(const VDCPSettings& other) const
{
    // Covers all four stored members, so equal settings write the same values.
    return mOutputPath == other.mOutputPath && mSimplifiedClipName == other.mSimplifiedClipName &&
           mNoTimecodeDelay == other.mNoTimecodeDelay && mStillOnCue == other.mStillOnCue;
}

void VDCPSettings::ToXml(QDomElement& element) const
{
    if (!xml::CanWrite(element))
        return;
    xml::WriteText(element, "outputpath", mOutputPath);
    xml::WriteBool(element, "simplifiedclipname", mSimplifiedClipName);
    xml::WriteBool(element, "notimecodedelay", mNoTimecodeDelay);
    xml::WriteBool(element, "stilloncue", mStillOnCue);
}

// The caller's defaults, not those of the constructor, fill whatever the element does not supply.
void VDCPSettings::FromXml(const QDomElement& element, const VDCPSettings& defaults)
{
    *this = defaults;
    if (element.isNull())
        return;
    xml::ReadText(element, "outputpath", mOutputPath);
    xml::ReadBool(element, "simplifiedclipname", mSimplifiedClipName);
    xml::ReadBool(element, "notimecodedelay", mNoTimecodeDelay);
    xml::ReadBool(element, "stilloncue", mStillOnCue);
}

}  // namespace bc
