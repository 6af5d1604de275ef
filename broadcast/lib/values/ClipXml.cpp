// The XML form of a clip: every value as element text in groups (global,
// vtr, record, video, audio, audioroutingconfig, timecode, transcode,
// framereplace, avid_quildo_settings, descriptivemetadata) inside an element
// that the caller names and places.
//
// Reading starts from the defaults; a missing element keeps the default, a
// text that is not a number gives the member's fallback and a logged line,
// and the rest of the clip is read as usual. A transform target nests the
// same form; nesting deeper than kMaxTranscodeDepth is skipped with a log
// line, so a hostile document cannot exhaust the stack, and a target that
// refers back to its own clip cannot make the writer recurse forever.
#include "broadcast/lib/values/ClipParameter.h"

#include "broadcast/lib/values/RecordSettings.h"
#include "broadcast/lib/values/SettingsXml.h"
#include "platform/qemlog/QemLog.h"
#include "qemcore/XmlText.h"

#include <QDomDocument>
#include <QDomElement>

namespace bc {

namespace xml = settingsxml;

namespace {

const char kModule[] = "ClipParameter";
// A clip, its transform target, the target's target, ...: a transform
// target never holds one in practice; four levels leave room.
constexpr int kMaxTranscodeDepth = 4;

// The text form keeps only a limited number of digits, so a value may come back slightly changed.
// For the frame rate, the reader repairs this with NormalizeFrameRate.
void WriteDouble(QDomElement& parent, const char* name, double value)
{
    xml::WriteText(parent, name, xml::GeneralText(value));
}

void WriteList(QDomElement& parent, const char* name, const QStringList& list)
{
    // Each entry becomes a sibling element with the same name, in list order, which is how
    // ReadList collects them. An empty list leaves no element behind.
    for (const QString& entry : list) {
        QDomElement child = xml::Append(parent, name);
        QemCore::xmlSetNodeText(child, entry);
    }
}

QStringList ReadList(const QDomElement& parent, const char* name)
{
    QStringList list;
    // Walks only the direct children with this name and keeps their order. With none present the
    // result is an empty list, and the callers assign that over the old one.
    for (QDomElement child = parent.firstChildElement(QLatin1String(name)); !child.isNull();
         child = child.nextSiblingElement(QLatin1String(name)))
        list << QemCore::xmlNodeText(child, QString());
    return list;
}

// The result tells whether the element exists, not whether its text was a number. A missing
// element leaves value untouched and returns false; unreadable text stores the fallback, logs it
// and still returns true.
bool ReadInt64(const QDomElement& parent, const char* name, std::int64_t& value, std::int64_t fallback)
{
    const QDomElement child = xml::Child(parent, name);
    if (child.isNull())
        return false;
    const QString text = QemCore::xmlNodeText(child, QString());
    bool ok = false;
    // Base 10 is fixed, so a text such as "0x10" is unreadable and is not taken as hexadecimal.
    // Empty text fails in the same way.
    const qlonglong parsed = text.toLongLong(&ok, 10);
    if (ok) {
        value = parsed;
        return true;
    }
    value = fallback;
    xml::LogUnreadable(child, text, "not a number, the fallback is taken");
    return true;
}

// A name of table, else 0 with a logged line.
template <typename Lookup>
void ReadName(const QDomElement& parent, const char* name, std::int32_t& value, Lookup lookup, const char* known)
{
    const QDomElement child = xml::Child(parent, name);
    if (child.isNull())
        return;
    const QString text = QemCore::xmlNodeText(child, QString());
    value = lookup(text);
    // A lookup result of 0 is ambiguous: it is the value of one valid name and also the answer for
    // an unknown one. The caller passes that valid name as known, so only truly unknown texts are
    // logged.
    if (value == 0 && text != QLatin1String(known))
        xml::LogUnreadable(child, text, "not a known name, 0 is taken");
}

}  // namespace

void ClipParameter::ToXml(QDomElement& element) const
{
    // The outermost clip has depth 0, and each transform target below it is written one level
    // deeper.
    ToXmlAtDepth(element, 0);
}

void ClipParameter::ToXmlAtDepth(QDomElement& element, int depth) const
{
    if (!xml::CanWrite(element))
        return;

    QDomElement global = xml::FindOrCreate(element, "global");
    xml::WriteText(global, "clipname", mClipName);
    xml::WriteText(global, "description", mDescription);
    xml::WriteText(global, "comment", mComment);
    WriteDouble(global, "speed", mSpeed);
    // Unset markers such as -1 are written like any other value, so reading them back restores
    // "not set" without relying on the default.
    xml::WriteInt(global, "userstartindex", mUserStartIndex);
    xml::WriteInt(global, "userstopindex", mUserStopIndex);
    xml::WriteText(global, "contenttype", ContentTypeName(mContentType));
    xml::WriteInt(global, "eventnumber", mEventNumber);
    xml::WriteText(global, "reel", mReel);

    QDomElement vtr = xml::FindOrCreate(element, "vtr");
    xml::WriteBool(vtr, "offline", mVtrOffline);
    xml::WriteInt(vtr, "inpoint", mVtrInpoint);
    xml::WriteInt(vtr, "outpoint", mVtrOutpoint);

    QDomElement record = xml::FindOrCreate(element, "record");
    WriteList(record, "path", mRecordPaths);
    xml::WriteText(record, "filename", mRecordFileName);
    xml::WriteInt(record, "filenamecounter", mFileNameCounter);

    QDomElement video = xml::FindOrCreate(element, "video");
    xml::WriteBool(video, "enabled", mVideoEnabled);
    xml::WriteBool(video, "autoenable", mVideoAutoEnable);
    xml::WriteBool(video, "alphaonly", mAlphaOnly);
    // Names go out as repeated elements, one for each file, and SetVideoNames receives the whole
    // list at once when reading.
    WriteList(video, "name", mVideoNames);
    xml::WriteInt(video, "framestart", mFrameStart);
    xml::WriteInt(video, "framecount", mFrameCount);
    xml::WriteInt(video, "frame", mFrame);
    xml::WriteInt(video, "inpoint", mVideoInpoint);
    xml::WriteInt(video, "outpoint", mVideoOutpoint);
    xml::WriteInt(video, "pixeltype", mPixelType);
    // Rates like 30000/1001 are shortened here, for example to 29.97.
    WriteDouble(video, "framerate", mFrameRate);
    xml::WriteText(video, "colormode", mColorMode);
    xml::WriteText(video, "format", mVideoFormat);
    xml::WriteText(video, "formatex", mVideoFormatEx);
    xml::WriteInt(video, "formatindex", mVideoFormatIndex);
    xml::WriteInt(video, "fullrange", mFullRange);
    xml::WriteInt(video, "fields", mFields);
    xml::WriteInt(video, "topfield", mTopField);
    xml::WriteInt(video, "aspectx", mAspectX);
    xml::WriteInt(video, "aspecty", mAspectY);
    xml::WriteInt(video, "sizex", mSizeX);
    xml::WriteInt(video, "sizey", mSizeY);
    xml::WriteInt(video, "limit", mLimit);

    QDomElement audio = xml::FindOrCreate(element, "audio");
    WriteList(audio, "name", mAudioNames);
    xml::WriteBool(audio, "autoenable", mAudioAutoEnable);
    xml::WriteInt(audio, "start", mAudioStart);
    xml::WriteInt(audio, "count", mAudioCount);
    xml::WriteInt(audio, "linkoffset", mLinkOffset);
    WriteDouble(audio, "frequency", mAudioFrequency);
    xml::WriteInt(audio, "bits", mAudioBits);
    xml::WriteText(audio, "format", mAudioFormat);
    xml::WriteText(audio, "formatex", mAudioFormatEx);
    xml::WriteInt(audio, "formatindex", mAudioFormatIndex);
    xml::WriteBool(audio, "monochannel", mMonoChannel);

    QDomElement routing = xml::Append(element, "audioroutingconfig");
    mAudioRouting.WriteXml(routing);

    QDomElement timecode = xml::FindOrCreate(element, "timecode");
    xml::WriteBool(timecode, "enabled", mTimecodeEnabled);

    // The group appears when either part exists. Target and settings are independent, so a clip
    // may carry one without the other.
    if (mTranscodeTarget || mTranscodeSettings) {
        QDomElement transcode = xml::FindOrCreate(element, "transcode");
        if (mTranscodeTarget) {
            // The outer clip is depth 0 and clips down to depth 4 are written, which makes four
            // nested targets; a fifth is dropped. A clip that is its own target is therefore
            // written as four nested copies before the log line ends the chain.
            if (depth < kMaxTranscodeDepth) {
                QDomElement clip = xml::FindOrCreate(transcode, "clip");
                mTranscodeTarget->ToXmlAtDepth(clip, depth + 1);
            } else {
                QEM_LOG(QemCore::LogWarning, 0, kModule,
                        "ToXml(): transform targets nested too deep; the innermost ones are not written");
            }
        }
        // Outside the depth test, so even the innermost clip that is written keeps its transcode
        // settings.
        if (mTranscodeSettings) {
            QDomElement settings = xml::FindOrCreate(transcode, "settings");
            mTranscodeSettings->ToXml(settings);
        }
    }

    QDomElement replace = xml::FindOrCreate(element, "framereplace");
    // Stored as a name and not as a number; ReadName turns it back on reading.
    xml::WriteText(replace, "replacetype", GetReplaceTypeName(mReplaceType));

    // Without access data the group is left out completely.
    if (mAvidAccessInfo) {
        // The record leaves the Interplay password out of every document.
        QDomElement avid = xml::FindOrCreate(element, "avid_quildo_settings");
        WriteAvidAccessSettings(*mAvidAccessInfo, avid);
    }

    QDomElement metadata = xml::Append(element, "descriptivemetadata");
    for (auto it = mDescriptiveMetadata.cbegin(); it != mDescriptiveMetadata.cend(); ++it) {
        // Key and value are both stored as element text. A key is free text that may hold spaces
        // or other characters not allowed in an element name, so it cannot name the element
        // itself.
        QDomElement entry = xml::Append(metadata, "entry");
        xml::WriteText(entry, "key", it.key());
        xml::WriteText(entry, "value", it.value());
    }
}

void ClipParameter::FromXml(const QDomElement& element)
{
    FromXmlAtDepth(element, 0);
}

void ClipParameter::FromXmlAtDepth(const QDomElement& element, int depth)
{
    // Comes before the null test, so reading a null element also discards the previous content and
    // leaves a clip with defaults. The code below depends on it, since it touches only what the
    // document contains.
    Reset();
    if (element.isNull())
        return;

    const QDomElement global = xml::Child(element, "global");
    if (!global.isNull()) {
        xml::ReadText(global, "clipname", mClipName);
        xml::ReadText(global, "description", mDescription);
        xml::ReadText(global, "comment", mComment);
        // The last argument is the fallback for unreadable text; for the speed it is 1.0, normal
        // speed, because 0 would be treated as no usable speed by the position conversions.
        xml::ReadDouble(global, "speed", mSpeed, 1.0);
        xml::ReadInt(global, "userstartindex", mUserStartIndex, -1);
        xml::ReadInt(global, "userstopindex", mUserStopIndex, -1);
        // "Bookmark" is the content type name whose value is 0, so it is accepted without a log
        // line.
        ReadName(global, "contenttype", mContentType, &ContentTypeFromName, "Bookmark");
        xml::ReadInt(global, "eventnumber", mEventNumber, -1);
        xml::ReadText(global, "reel", mReel);
    }

    const QDomElement vtr = xml::Child(element, "vtr");
    if (!vtr.isNull()) {
        xml::ReadBool(vtr, "offline", mVtrOffline);
        xml::ReadInt(vtr, "inpoint", mVtrInpoint, -1);
        xml::ReadInt(vtr, "outpoint", mVtrOutpoint, -1);
    }

    const QDomElement record = xml::Child(element, "record");
    if (!record.isNull()) {
        // A record group without path elements empties the list; nothing is merged with earlier
        // paths.
        mRecordPaths = ReadList(record, "path");
        xml::ReadText(record, "filename", mRecordFileName);
        xml::ReadInt(record, "filenamecounter", mFileNameCounter, -1);
    }

    const QDomElement video = xml::Child(element, "video");
    if (!video.isNull()) {
        xml::ReadBool(video, "enabled", mVideoEnabled);
        xml::ReadBool(video, "autoenable", mVideoAutoEnable);
        xml::ReadBool(video, "alphaonly", mAlphaOnly);
        SetVideoNames(ReadList(video, "name"));
        // Read into a local because the frame start is set through SetFrameStart and not written
        // to the member directly. The setter is called only when the element exists; unreadable
        // text passes 0 to it.
        std::int64_t frameStart = 0;
        if (ReadInt64(video, "framestart", frameStart, 0))
            SetFrameStart(frameStart);
        ReadInt64(video, "framecount", mFrameCount, 0);
        xml::ReadInt(video, "frame", mFrame, 0);
        xml::ReadInt(video, "inpoint", mVideoInpoint, -1);
        xml::ReadInt(video, "outpoint", mVideoOutpoint, -1);
        xml::ReadInt(video, "pixeltype", mPixelType, 0);
        if (xml::ReadDouble(video, "framerate", mFrameRate, 0.0))
            mFrameRate = NormalizeFrameRate(mFrameRate);
        xml::ReadText(video, "colormode", mColorMode);
        xml::ReadText(video, "format", mVideoFormat);
        xml::ReadText(video, "formatex", mVideoFormatEx);
        xml::ReadInt(video, "formatindex", mVideoFormatIndex, -1);
        xml::ReadInt(video, "fullrange", mFullRange, -1);
        xml::ReadInt(video, "fields", mFields, 0);
        xml::ReadInt(video, "topfield", mTopField, 0);
        xml::ReadInt(video, "aspectx", mAspectX, 0);
        xml::ReadInt(video, "aspecty", mAspectY, 0);
        xml::ReadInt(video, "sizex", mSizeX, 0);
        xml::ReadInt(video, "sizey", mSizeY, 0);
        ReadInt64(video, "limit", mLimit, 0);
    }

    const QDomElement audio = xml::Child(element, "audio");
    if (!audio.isNull()) {
        mAudioNames = ReadList(audio, "name");
        xml::ReadBool(audio, "autoenable", mAudioAutoEnable);
        ReadInt64(audio, "start", mAudioStart, 0);
        ReadInt64(audio, "count", mAudioCount, 0);
        ReadInt64(audio, "linkoffset", mLinkOffset, 0);
        xml::ReadDouble(audio, "frequency", mAudioFrequency, 0.0);
        // ToXmlAtDepth writes no channels element, but a document that has one still sets the
        // routing's inputs and active outputs from the mask.
        std::uint32_t channels = 0;
        if (xml::ReadUInt(audio, "channels", channels, 0U))
            SetAudioChannels(channels);
        xml::ReadInt(audio, "bits", mAudioBits, 0);
        xml::ReadText(audio, "format", mAudioFormat);
        xml::ReadText(audio, "formatex", mAudioFormatEx);
        xml::ReadInt(audio, "formatindex", mAudioFormatIndex, -1);
        xml::ReadBool(audio, "monochannel", mMonoChannel);
    }

    const QDomElement routing = xml::Child(element, "audioroutingconfig");
    // Read after the audio group on purpose of order: the detailed routing is applied on top of
    // whatever a channels mask has set up just before.
    if (!routing.isNull())
        mAudioRouting.ReadXml(routing);

    const QDomElement timecode = xml::Child(element, "timecode");
    if (!timecode.isNull())
        xml::ReadBool(timecode, "enabled", mTimecodeEnabled);

    const QDomElement transcode = xml::Child(element, "transcode");
    if (!transcode.isNull()) {
        const QDomElement clip = xml::Child(transcode, "clip");
        if (!clip.isNull()) {
            // The same limit as in the writer, so every level that ToXml puts out can be read
            // back. Deeper clips are skipped, while the settings next to them are still read.
            if (depth < kMaxTranscodeDepth) {
                // Each target is a new object that is filled completely before this clip refers to
                // it.
                auto target = std::make_shared<ClipParameter>();
                target->FromXmlAtDepth(clip, depth + 1);
                mTranscodeTarget = target;
            } else {
                QEM_LOG(QemCore::LogWarning, 0, kModule,
                        "FromXml(): transform targets nested too deep; the innermost ones are skipped");
            }
        }
        const QDomElement settings = xml::Child(transcode, "settings");
        if (!settings.isNull()) {
            // The settings also get an object of their own, and mTranscodeSettings is replaced
            // only when the document holds a settings element.
            auto record = std::make_shared<RecordSettings>(RecordSettings::Transcode);
            record->FromXml(settings, QStringLiteral("PAL"), RecordSettings(RecordSettings::Scratch));
            mTranscodeSettings = record;
        }
    }

    const QDomElement replace = xml::Child(element, "framereplace");
    if (!replace.isNull())
        ReadName(replace, "replacetype", mReplaceType, &ReplaceTypeFromName, "unknown");

    const QDomElement metadata = xml::Child(element, "descriptivemetadata");
    // No null test is needed for the group: a null element has no children, so the loop simply
    // does not run.
    for (QDomElement entry = metadata.firstChildElement(QStringLiteral("entry")); !entry.isNull();
         entry = entry.nextSiblingElement(QStringLiteral("entry"))) {
        const QDomElement key = xml::Child(entry, "key");
        const QDomElement value = xml::Child(entry, "value");
        // An entry counts only with both parts present; an incomplete one is skipped without a log
        // line and the remaining entries are still read. A key or value that exists but is empty
        // is kept.
        if (key.isNull() || value.isNull())
            continue;
        mDescriptiveMetadata.insert(QemCore::xmlNodeText(key, QString()), QemCore::xmlNodeText(value, QString()));
    }
}

}  // namespace bc
