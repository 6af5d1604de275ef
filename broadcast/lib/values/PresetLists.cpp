/*
 * Turns lists of named presets into XML and back. The list template handles names, order and the
 * current choice, and hands each "preset" element to a traits struct that reads or writes the
 * value inside it. Reading starts from an empty list and ends by dropping a current name that no
 * preset carries. The traits give a default value for a null element.
 */
#include "broadcast/lib/values/PresetLists.h"

#include "broadcast/lib/values/SettingsXml.h"
#include "qemcore/XmlText.h"

#include <algorithm>

namespace bc {

namespace xml = settingsxml;

namespace {

const QLatin1String kPreset("preset");

void WriteChannel(QDomElement& preset, const ChannelSettings& channel)
{
    QDomElement element = xml::Append(preset, "channel");
    channel.ToXml(element);
}

// The kind goes both into the returned value and into the defaults of its record, so a null preset
// and a partly filled one end up with the caller's kind.
ChannelRecordSettings ReadChannelRecord(const QDomElement& preset, std::int32_t kind)
{
    ChannelRecordSettings value(kind);
    if (preset.isNull())
        return value;
    value.mChannel.FromXml(xml::Child(preset, "channel"), ChannelSettings());
    // "PAL" is the raster name when the record element has none; it stays pending in the record
    // until a raster list is set.
    value.mRecord.FromXml(xml::Child(preset, "record"), QStringLiteral("PAL"), RecordSettings(kind));
    return value;
}

void WriteChannelRecord(QDomElement& preset, const ChannelRecordSettings& value)
{
    if (!xml::CanWrite(preset))
        return;
    WriteChannel(preset, value.mChannel);
    QDomElement record = xml::Append(preset, "record");
    value.mRecord.ToXml(record);
}

}  // namespace

// --- Value forms -------------------------------------------------------------------------------

ChannelRecordSettings IngestPresetTraits::Read(const QDomElement& preset)
{
    return ReadChannelRecord(preset, RecordSettings::Record);
}

void IngestPresetTraits::Write(QDomElement& preset, const Value& value)
{
    WriteChannelRecord(preset, value);
}

ChannelRecordSettings TransformPresetTraits::Read(const QDomElement& preset)
{
    return ReadChannelRecord(preset, RecordSettings::Transcode);
}

void TransformPresetTraits::Write(QDomElement& preset, const Value& value)
{
    WriteChannelRecord(preset, value);
}

ChannelSettings PlayoutPresetTraits::Read(const QDomElement& preset)
{
    ChannelSettings value;
    if (!preset.isNull())
        value.FromXml(xml::Child(preset, "channel"), ChannelSettings());
    return value;
}

void PlayoutPresetTraits::Write(QDomElement& preset, const Value& value)
{
    if (xml::CanWrite(preset))
        WriteChannel(preset, value);
}

QemCore::AudioRoutingConfig AudioRoutingPresetTraits::Read(const QDomElement& preset)
{
    QemCore::AudioRoutingConfig value(0, 16);
    // The routing reads the preset element itself, with no child in between, so its content shares
    // that element with the "name" attribute.
    if (!preset.isNull())
        value.ReadXml(preset);
    return value;
}

void AudioRoutingPresetTraits::Write(QDomElement& preset, const Value& value)
{
    if (xml::CanWrite(preset))
        value.WriteXml(preset);
}

DestinationSettings DestinationPresetTraits::Read(const QDomElement& preset)
{
    DestinationSettings value;
    if (preset.isNull())
        return value;
    // Folders are added in document order, which is the order Write gave them.
    for (QDomElement path = preset.firstChildElement(QStringLiteral("path")); !path.isNull();
         path = path.nextSiblingElement(QStringLiteral("path")))
        value.mPaths.append(QemCore::xmlNodeText(path, QString()));
    xml::ReadText(preset, "filename", value.mFilename);
    return value;
}

void DestinationPresetTraits::Write(QDomElement& preset, const Value& value)
{
    if (!xml::CanWrite(preset))
        return;
    for (const QString& folder : value.mPaths) {
        QDomElement path = xml::Append(preset, "path");
        QemCore::xmlSetNodeText(path, folder);
    }
    xml::WriteText(preset, "filename", value.mFilename);
}

// --- The list ----------------------------------------------------------------------------------

template <class Traits>
void BasicPresetList<Traits>::SetCurrent(const QString& name)
{
    if (name.isEmpty() || mPresets.contains(name))
        mCurrent = name;
}

template <class Traits>
QStringList BasicPresetList<Traits>::GetNames() const
{
    QStringList names = mPresets.keys();
    // QString compares UTF-16 code units, so "Zoom" comes before "alpha".
    std::sort(names.begin(), names.end());
    return names;
}

template <class Traits>
void BasicPresetList<Traits>::ToXml(QDomElement& element) const
{
    if (!xml::CanWrite(element))
        return;
    for (auto it = mPresets.cbegin(); it != mPresets.cend(); ++it) {
        QDomElement preset = xml::Append(element, "preset");
        preset.setAttribute(QStringLiteral("name"), it.key());
        Traits::Write(preset, it.value());
    }
    QDomElement current = xml::Append(element, "current");
    QemCore::xmlSetNodeText(current, mCurrent);
}

template <class Traits>
void BasicPresetList<Traits>::FromXml(const QDomElement& element)
{
    mPresets.clear();
    mCurrent.clear();
    if (!element.isNull()) {
        // QMap::insert replaces an existing key, so of two presets with the same name the later
        // one wins.
        for (QDomElement preset = element.firstChildElement(kPreset); !preset.isNull();
             preset = preset.nextSiblingElement(kPreset))
            mPresets.insert(preset.attribute(QStringLiteral("name")), Traits::Read(preset));
        mCurrent = QemCore::xmlNodeText(xml::Child(element, "current"), QString());
    }
    // Has to follow the loop, since only the filled map can tell whether the name is known.
    if (!mPresets.contains(mCurrent))
        mCurrent.clear();
}

// The member templates are defined in this source file and the header declares these
// instantiations extern, so a new traits type needs a line in both places or its users fail to
// link. Five are enough for six lists because both destination lists share one traits type.
template class BasicPresetList<IngestPresetTraits>;
template class BasicPresetList<TransformPresetTraits>;
template class BasicPresetList<PlayoutPresetTraits>;
template class BasicPresetList<AudioRoutingPresetTraits>;
template class BasicPresetList<DestinationPresetTraits>;

}  // namespace bc
