// Preset lists: named presets of one kind of channel settings with the name
// of the preset currently chosen. bc::PresetList is the common interface;
// the six concrete lists differ in the value of a preset:
//   PresetListIngest                ChannelRecordSettings (record kind)
//   PresetListTransform             ChannelRecordSettings (transcode kind)
//   PresetListPlayout               ChannelSettings
//   PresetListAudioRouting          QemCore::AudioRoutingConfig
//   PresetListIngestDestination     DestinationSettings
//   PresetListTransformDestination  DestinationSettings
//
// XML of a list: one "preset" element per preset in ascending name order
// (attribute "name", the value's XML inside), then "current" with the
// current name. A list changes only as a whole: FromXml, SetCurrent, copy.
#pragma once

#include "broadcast/lib/values/ChannelSettings.h"
#include "broadcast/lib/values/RecordSettings.h"
#include "qemcore/AudioRoutingConfig.h"

#include <QDomElement>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace bc {

// Input (or source) channel settings with the record or transcode output of
// an ingest or transform preset.
struct ChannelRecordSettings {
    explicit ChannelRecordSettings(std::int32_t kind = RecordSettings::Record) : mRecord(kind) {}

    bool operator==(const ChannelRecordSettings& other) const
    {
        return mChannel == other.mChannel && mRecord == other.mRecord;
    }

    ChannelSettings mChannel;
    RecordSettings mRecord;
};

// Target folders and the file name (pattern) of what is written there.
struct DestinationSettings {
    bool operator==(const DestinationSettings& other) const
    {
        return mPaths == other.mPaths && mFilename == other.mFilename;
    }

    QStringList mPaths;
    QString mFilename;
};

class PresetList {
public:
    virtual ~PresetList() = default;

    virtual QString GetCurrent() const = 0;
    // Takes name when a preset has it, or when it is empty (no choice);
    // leaves the current name otherwise.
    virtual void SetCurrent(const QString& name) = 0;
    // Ascending, case-sensitive.
    virtual QStringList GetNames() const = 0;
    // Appends the presets and "current" to what element holds.
    virtual void ToXml(QDomElement& element) const = 0;
    // Replaces the whole list; a current name without its preset is cleared.
    virtual void FromXml(const QDomElement& element) = 0;

protected:
    QString mCurrent;
};

// The list over one value type; Traits gives the default value and the
// value's XML (Write into the "preset" element, Read from it).
template <class Traits>
class BasicPresetList : public PresetList {
public:
    using Value = typename Traits::Value;
    using Map = QMap<QString, Value>;

    QString GetCurrent() const override { return mCurrent; }
    void SetCurrent(const QString& name) override;
    QStringList GetNames() const override;
    void ToXml(QDomElement& element) const override;
    void FromXml(const QDomElement& element) override;

    bool operator==(const BasicPresetList& other) const
    {
        return mCurrent == other.mCurrent && mPresets == other.mPresets;
    }

    Map mPresets;
};

struct IngestPresetTraits {
    using Value = ChannelRecordSettings;
    static Value Read(const QDomElement& preset);
    static void Write(QDomElement& preset, const Value& value);
};
struct TransformPresetTraits {
    using Value = ChannelRecordSettings;
    static Value Read(const QDomElement& preset);
    static void Write(QDomElement& preset, const Value& value);
};
struct PlayoutPresetTraits {
    using Value = ChannelSettings;
    static Value Read(const QDomElement& preset);
    static void Write(QDomElement& preset, const Value& value);
};
struct AudioRoutingPresetTraits {
    using Value = QemCore::AudioRoutingConfig;
    static Value Read(const QDomElement& preset);  // 0 inputs, 16 outputs by default
    static void Write(QDomElement& preset, const Value& value);
};
struct DestinationPresetTraits {
    using Value = DestinationSettings;
    static Value Read(const QDomElement& preset);
    static void Write(QDomElement& preset, const Value& value);
};

class PresetListIngest : public BasicPresetList<IngestPresetTraits> {};
class PresetListTransform : public BasicPresetList<TransformPresetTraits> {};
class PresetListPlayout : public BasicPresetList<PlayoutPresetTraits> {};
class PresetListAudioRouting : public BasicPresetList<AudioRoutingPresetTraits> {};
class PresetListIngestDestination : public BasicPresetList<DestinationPresetTraits> {};
class PresetListTransformDestination : public BasicPresetList<DestinationPresetTraits> {};

extern template class BasicPresetList<IngestPresetTraits>;
extern template class BasicPresetList<TransformPresetTraits>;
extern template class BasicPresetList<PlayoutPresetTraits>;
extern template class BasicPresetList<AudioRoutingPresetTraits>;
extern template class BasicPresetList<DestinationPresetTraits>;

}  // namespace bc
