// QemCore::DescriptiveConfig: the configuration of descriptive (editorial)
// clip metadata, read from one XML file with a default file as fallback:
// which metadata items exist and what they hold, where each lives in the
// metadata of a media format (P2, XDCAM, Interplay, AS-11, GFCAM), which are
// filled in automatically, and how an editor lays them out in labelled
// groups of fields.
//
// All reading and checking happen in Load, which reports every failure as
// text in the configuration's message (innermost reason first, one line per
// enclosing level); nothing is logged or thrown. The configuration does not
// change after loading, so the shared items, groups and fields are read
// without a lock.
#pragma once

#include <QList>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <memory>

class QDomDocument;
class QDomElement;
class QObject;

namespace QemCore {

// The owner's context objects, handed to every metadata item.
using DescriptiveContextList = QList<std::shared_ptr<QObject>>;

// Format codes of a location.
enum DescriptiveFormat : std::int32_t {
    DescriptiveFormatUnknown = 0,
    DescriptiveFormatP2 = 1,
    DescriptiveFormatXdcam = 2,
    DescriptiveFormatInterplay = 3,
    DescriptiveFormatAs11 = 4,
    DescriptiveFormatGfcam = 5,
};

// One "location" element: where an item lives in one format's metadata.
class DescriptiveLocation {
public:
    bool Parse(const QDomElement& element);

    const QString& GetPosition() const { return mPosition; }
    const QString& GetKey() const { return mKey; }
    const QString& GetGroup() const { return mGroup; }
    const QString& GetAs11Header() const { return mAs11Header; }
    std::int32_t GetFormat() const { return mFormat; }
    const QString& GetMessage() const { return mMessage; }

private:
    QString mPosition;
    QString mKey;
    QString mGroup;
    QString mAs11Header;
    std::int32_t mFormat = DescriptiveFormatUnknown;
    QString mMessage;
};

// One "autofill" element: an automatic filling rule.
class DescriptiveAutofill {
public:
    enum Type : std::int32_t { TypeUnknown = 0, TypeDateTime = 1 };
    enum Event : std::int32_t { EventUnknown = 0, EventCreate = 1, EventCopy = 2 };

    bool Parse(const QDomElement& element);

    std::int32_t GetType() const { return mType; }
    // For "datetime" the date and time format.
    const QString& GetOptions() const { return mOptions; }
    std::int32_t GetEvent() const { return mEvent; }
    const QString& GetMessage() const { return mMessage; }

private:
    std::int32_t mType = TypeUnknown;
    QString mOptions;
    std::int32_t mEvent = EventUnknown;
    QString mMessage;
};

// One "meta" element: a metadata item.
class DescriptiveMetadataType {
public:
    explicit DescriptiveMetadataType(const DescriptiveContextList& contexts = {});

    bool Parse(const QDomElement& element);

    const QString& GetId() const { return mId; }
    const QString& GetType() const { return mType; }
    const QStringList& GetEnumerationValues() const { return mEnumerationValues; }
    const QList<DescriptiveLocation>& GetLocations() const { return mLocations; }
    // The first location of the format, or an empty one (format 0).
    DescriptiveLocation GetLocation(std::int32_t format) const;
    const QList<DescriptiveAutofill>& GetAutofills() const { return mAutofills; }
    bool IsEditable() const { return mEditable; }
    bool IsForcedVisible() const { return mForcedVisible; }
    const QStringList& GetAliases() const { return mAliases; }
    const DescriptiveContextList& GetContexts() const { return mContexts; }
    const QString& GetMessage() const { return mMessage; }

private:
    bool ParseDatatype(const QDomElement& element);

    QString mId;
    QString mType;
    QStringList mEnumerationValues;
    QList<DescriptiveLocation> mLocations;
    QList<DescriptiveAutofill> mAutofills;
    bool mEditable = false;
    bool mForcedVisible = false;
    QString mMessage;
    QStringList mAliases;
    DescriptiveContextList mContexts;
};

using DescriptiveMetadataTypes = QList<std::shared_ptr<DescriptiveMetadataType>>;

// One "field" element of a layout group.
class DescriptiveLayoutField {
public:
    // items: the configuration's items, for the metadata reference.
    bool Parse(const QDomElement& element, const DescriptiveMetadataTypes& items);

    const QString& GetLabel() const { return mLabel; }
    std::shared_ptr<DescriptiveMetadataType> GetMetadataType() const { return mMetadataType; }
    bool IsMultiline() const { return mMultiline; }
    const QString& GetMetadataReference() const { return mMetadataReference; }
    const QString& GetMessage() const { return mMessage; }

private:
    QString mLabel;
    std::shared_ptr<DescriptiveMetadataType> mMetadataType;
    bool mMultiline = false;
    QString mMetadataReference;
    QString mMessage;
};

// One "group" element of the layout.
class DescriptiveLayoutGroup {
public:
    bool Parse(const QDomElement& element, const DescriptiveMetadataTypes& items);

    const QList<std::shared_ptr<DescriptiveLayoutField>>& GetFields() const { return mFields; }
    const QString& GetLabel() const { return mLabel; }
    const QString& GetMessage() const { return mMessage; }

private:
    QList<std::shared_ptr<DescriptiveLayoutField>> mFields;
    QString mLabel;
    QString mMessage;
};

using DescriptiveLayoutGroups = QList<std::shared_ptr<DescriptiveLayoutGroup>>;

class DescriptiveConfig {
public:
    // defaultPath: the fallback file; empty means no fallback. Reads nothing.
    DescriptiveConfig(const QString& path, const QString& defaultPath, const DescriptiveContextList& contexts);
    DescriptiveConfig(const DescriptiveConfig&) = delete;
    DescriptiveConfig& operator=(const DescriptiveConfig&) = delete;

    // Reads the file, or the default file when the file is missing or
    // broken. True when the items come from the file, or from the default
    // file because the file does not exist; a broken file gives false even
    // when the default file's items were read (they stay readable).
    bool Load();

    // Copies, each under the read lock.
    DescriptiveMetadataTypes GetMetadataTypes() const;
    DescriptiveLayoutGroups GetLayoutGroups() const;
    QString GetMessage() const;
    bool IsLoaded() const;

private:
    bool ReadFile(const QString& file, QDomDocument& document);
    bool ParseDocument(const QDomDocument& document);
    bool ParseData(const QDomElement& data);
    bool ParseLayout(const QDomElement& layout);

    const QString mPath;
    const QString mDefaultPath;
    const DescriptiveContextList mContexts;
    DescriptiveMetadataTypes mMetadataTypes;
    DescriptiveLayoutGroups mLayoutGroups;
    QString mMessage = QStringLiteral("Not parsed.");
    bool mLoaded = false;
    mutable QReadWriteLock mLock;
};

// Orders two values for the numeric columns of the content views: 0 when
// either is invalid; by number when both are 64-bit integers; otherwise the
// case-sensitive comparison of their texts (negative, zero or positive).
int CompareVariantValues(const QVariant& a, const QVariant& b);

}  // namespace QemCore
