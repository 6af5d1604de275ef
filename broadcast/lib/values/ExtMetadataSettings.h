// bc::ExtMetadataSettings: for each file format a channel can record, the
// extended clip metadata fields (tape name, sound roll, film, camera-card
// and DPX header fields) that go into recorded files, each with a value and
// a visibility, and the field that receives the default input. Stored under
// "extmetadata" in the core settings.
//
// The channel worker builds a template from the server's format list (which
// formats exist and which fields each supports) when it connects, and merges
// user settings into it (Merge), so that only what the server supports
// survives.
//
// Tags are the ids of the clip-metadata tag table (QemCore::MetadataTagNames,
// 139 "TagAvidTapeName" to 164); kNoTag (167) means none and has no name.
#pragma once

#include "broadcast/lib/values/RecordSettings.h"

#include <QDomElement>
#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>

namespace bc {

struct ExtMetadataItem {
    bool operator==(const ExtMetadataItem& other) const
    {
        return mTag == other.mTag && mVisible == other.mVisible && mValue == other.mValue;
    }
    bool operator!=(const ExtMetadataItem& other) const { return !(*this == other); }

    std::int32_t mTag = 0;
    bool mVisible = true;
    QString mValue;  // at most kMaxValueLength characters when read
};

struct ExtMetadataFormat {
    bool operator==(const ExtMetadataFormat& other) const
    {
        return mDefaultInput == other.mDefaultInput && mEnabled == other.mEnabled && mItems == other.mItems;
    }
    bool operator!=(const ExtMetadataFormat& other) const { return !(*this == other); }

    std::int32_t mDefaultInput = 167;  // kNoTag: none
    bool mEnabled = false;
    QList<ExtMetadataItem> mItems;  // in the order of the server's list
};

class ExtMetadataSettings {
public:
    static constexpr std::int32_t kNoTag = 167;
    static constexpr int kMaxValueLength = 31;

    using FormatMap = QMap<QString, ExtMetadataFormat>;  // by file format type name

    ExtMetadataSettings() = default;
    // The template of a server's format list: one entry per format whose
    // default tape-name tag is 1 to 167 (167 without a capability), enabled,
    // with a visible item per tag of the format's capability (the AMTMXF
    // film and sound-roll tags 140 to 143 hidden).
    explicit ExtMetadataSettings(const OmekFileFormatStorage& formats);

    bool operator==(const ExtMetadataSettings& other) const { return mFormats == other.mFormats; }
    bool operator!=(const ExtMetadataSettings& other) const { return !(*this == other); }

    // Overlays user settings on this template: formats and items the
    // template lacks are dropped, mEnabled stays the template's; the default
    // input becomes the user's when the user entry holds an item of that tag
    // or names none (167), and none otherwise.
    void Merge(const ExtMetadataSettings& user);

    // The first item of the format with that tag; null when there is none.
    const ExtMetadataItem* FindItem(const QString& typeName, std::int32_t tag) const;
    ExtMetadataItem* FindItem(const QString& typeName, std::int32_t tag);

    // Appends one "fileformat" element per format, so element should be new.
    void ToXml(QDomElement& element) const;
    // The defaults, then each "fileformat" element replaces the entry of its
    // type. An empty tag text reads as none (167), the form a tag of none is
    // written in; an unknown tag name reads as 0.
    void FromXml(const QDomElement& element, const ExtMetadataSettings& defaults);

    FormatMap mFormats;
};

}  // namespace bc
