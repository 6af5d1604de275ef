/*
 * Holds a channel's whole configuration and moves it to and from one XML element, leaving most
 * members to their own ToXml and FromXml. Reading starts as a copy of the defaults and overlays
 * the children in an order that matters, since later members use the input and output just read.
 * The encoder configurations are reached by index, and the type table, the accessor and the loops
 * that compare, write and read them all share that numbering.
 */
#include "broadcast/lib/values/CoreSettings.h"

#include "qemcore/XmlText.h"

namespace bc {

namespace xml = settingsxml;

namespace {

// ToXml appends new elements with the literal "codec" while both loops search by this constant, so
// the two texts have to stay equal.
const QLatin1String kCodec("codec");
const QLatin1String kType("type");

template <typename Record>
void WriteChild(QDomElement& parent, const char* name, const Record& record)
{
    QDomElement child = xml::FindOrCreate(parent, name);
    record.ToXml(child);
}

template <typename Record>
void ReadChild(const QDomElement& parent, const char* name, Record& record, const Record& defaults)
{
    record.FromXml(xml::Child(parent, name), defaults);
}

// The index of a codec type text; -1 for any other text.
int CodecIndex(const QString& type)
{
    for (int i = 0; i < CoreSettings::kCodecCount; ++i)
        if (type == QLatin1String(CoreSettings::kCodecTypes[i]))
            return i;
    return -1;
}

}  // namespace

// The position is the index Codec() switches on, so reordering the texts alone would store one
// encoder's settings under another's type. A further type needs kCodecCount, this table and the
// switch changed together.
const char* const CoreSettings::kCodecTypes[kCodecCount] = {"MPEG2", "JP2K", "H264", "MOV", "AS11"};

CoreSettings::CoreSettings()
    : mRecord(RecordSettings::Record), mTranscode(RecordSettings::Transcode), mMode(0), mGenericTcOffset(-1)
{
}

// Any index outside 0 to 3 gives mCodecAs11, even -1, so callers have to drop the -1 of CodecIndex
// first, as ToXml and FromXml do.
const QemCore::CodecConfig& CoreSettings::Codec(int index) const
{
    switch (index) {
    case 0:
        return mCodecMpeg2;
    case 1:
        return mCodecJpeg2000;
    case 2:
        return mCodecH264;
    case 3:
        return mCodecMov;
    default:
        return mCodecAs11;
    }
}

QemCore::CodecConfig& CoreSettings::Codec(int index)
{
    // The cast to const picks the other overload; without it the call would recurse into itself.
    // Removing const from the result is allowed because *this is not const here.
    return const_cast<QemCore::CodecConfig&>(static_cast<const CoreSettings&>(*this).Codec(index));
}

bool CoreSettings::operator==(const CoreSettings& other) const
{
    if (!(mInput == other.mInput && mOutput == other.mOutput && mRecord == other.mRecord &&
          mTranscode == other.mTranscode && mVtr == other.mVtr && mVdcp == other.mVdcp && mMos == other.mMos &&
          mProxy == other.mProxy && mIngest == other.mIngest && mPlayout == other.mPlayout &&
          mTransform == other.mTransform && mInOut == other.mInOut && mStill == other.mStill &&
          mGang == other.mGang && mZoom == other.mZoom && mExtMetadata == other.mExtMetadata &&
          mStorageCapacity == other.mStorageCapacity && mNamePathOptions == other.mNamePathOptions &&
          mFileFormatOptions == other.mFileFormatOptions && mGenericTcOffset == other.mGenericTcOffset))
        return false;
    for (int i = 0; i < kCodecCount; ++i)
        if (Codec(i) != other.Codec(i))
            return false;
    return true;
}

void CoreSettings::ToXml(QDomElement& element) const
{
    if (!xml::CanWrite(element))
        return;
    WriteChild(element, "input", mInput);
    WriteChild(element, "output", mOutput);
    WriteChild(element, "record", mRecord);
    WriteChild(element, "transcode", mTranscode);
    WriteChild(element, "vtr", mVtr);
    WriteChild(element, "vdcp", mVdcp);
    WriteChild(element, "mos", mMos);
    WriteChild(element, "proxy", mProxy);
    WriteChild(element, "ingest", mIngest);
    WriteChild(element, "playout", mPlayout);
    WriteChild(element, "transform", mTransform);
    WriteChild(element, "inout", mInOut);
    WriteChild(element, "still", mStill);
    WriteChild(element, "gang", mGang);
    WriteChild(element, "zoom", mZoom);
    WriteChild(element, "extmetadata", mExtMetadata);
    WriteChild(element, "storagecapacity", mStorageCapacity);
    WriteChild(element, "namepathoptions", mNamePathOptions);
    WriteChild(element, "fileformatoptions", mFileFormatOptions);

    // Marks the types already present, so that each remaining one gets one new element below. With
    // elements H264, XYZ and H264, both H264 elements are filled, XYZ is left as it stands, and
    // MPEG2, JP2K, MOV and AS11 are appended.
    bool written[kCodecCount] = {};
    for (QDomElement codec = element.firstChildElement(kCodec); !codec.isNull();
         codec = codec.nextSiblingElement(kCodec)) {
        const int index = CodecIndex(codec.attribute(kType));
        if (index < 0)
            continue;
        Codec(index).toXml(codec);
        written[index] = true;
    }
    for (int i = 0; i < kCodecCount; ++i) {
        if (written[i])
            continue;
        QDomElement codec = xml::Append(element, "codec");
        codec.setAttribute(kType, QLatin1String(kCodecTypes[i]));
        Codec(i).toXml(codec);
    }

    xml::WriteText(element, "mode", QString::number(mMode));
    xml::WriteInt(element, "generictcoffset", mGenericTcOffset);
    WriteChild(element, "playoutoutput", mPlayoutOutput);
}

void CoreSettings::FromXml(const QDomElement& element, const CoreSettings& defaults)
{
    *this = defaults;
    if (element.isNull())
        return;
    ReadChild(element, "input", mInput, defaults.mInput);
    ReadChild(element, "output", mOutput, defaults.mOutput);
    // The raster is the one read just above, so input and output have to be read first; otherwise
    // the records would be given the rasters of the defaults.
    mRecord.FromXml(xml::Child(element, "record"), mInput.GetRaster(), defaults.mRecord);
    mTranscode.FromXml(xml::Child(element, "transcode"), mOutput.GetRaster(), defaults.mTranscode);
    ReadChild(element, "vtr", mVtr, defaults.mVtr);
    ReadChild(element, "vdcp", mVdcp, defaults.mVdcp);
    ReadChild(element, "mos", mMos, defaults.mMos);
    ReadChild(element, "proxy", mProxy, defaults.mProxy);
    ReadChild(element, "ingest", mIngest, defaults.mIngest);
    ReadChild(element, "playout", mPlayout, defaults.mPlayout);
    ReadChild(element, "transform", mTransform, defaults.mTransform);
    ReadChild(element, "inout", mInOut, defaults.mInOut);
    ReadChild(element, "still", mStill, defaults.mStill);
    ReadChild(element, "gang", mGang, defaults.mGang);
    ReadChild(element, "zoom", mZoom, defaults.mZoom);
    ReadChild(element, "extmetadata", mExtMetadata, defaults.mExtMetadata);
    ReadChild(element, "storagecapacity", mStorageCapacity, defaults.mStorageCapacity);
    ReadChild(element, "namepathoptions", mNamePathOptions, defaults.mNamePathOptions);
    ReadChild(element, "fileformatoptions", mFileFormatOptions, defaults.mFileFormatOptions);

    // Each reading starts from the defaults' configuration, so of two
    // elements of one type the later one decides.
    for (QDomElement codec = element.firstChildElement(kCodec); !codec.isNull();
         codec = codec.nextSiblingElement(kCodec)) {
        // The match is case-sensitive, so "h264" gives -1 and is passed over. A type without an
        // element keeps the configuration copied from the defaults.
        const int index = CodecIndex(codec.attribute(kType));
        if (index >= 0)
            Codec(index).fromXml(codec, &defaults.Codec(index));
    }

    xml::ReadUInt(element, "mode", mMode, std::nullopt);

    const QDomElement offset = xml::Child(element, "generictcoffset");
    if (!offset.isNull()) {
        const QString text = QemCore::xmlNodeText(offset, QString());
        bool ok = false;
        // Base 10 is fixed: "010" reads as 10, while "0x10" and an empty text are refused and
        // leave the offset of the defaults.
        const qlonglong value = text.toLongLong(&ok, 10);
        if (ok)
            mGenericTcOffset = value;
        else
            xml::LogUnreadable(offset, text, "not a number, the value is kept");
    }

    // An element that is present is overlaid on defaults.mOutput, so defaults.mPlayoutOutput
    // survives only when the core element itself is null.
    const QDomElement playoutOutput = xml::Child(element, "playoutoutput");
    if (playoutOutput.isNull())
        mPlayoutOutput = mOutput;
    else
        mPlayoutOutput.FromXml(playoutOutput, defaults.mOutput);
}

}  // namespace bc
