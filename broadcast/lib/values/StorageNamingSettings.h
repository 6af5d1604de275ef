// Still-image interpretation, clip naming and storage threshold settings of
// a channel:
// - bc::FileFormatOptionsSettings: how BMP, TGA and TIFF stills are read
//   (automatic, interlaced, progressive), under "fileformatoptions";
// - bc::NamePathOptionsSettings: prefix and postfix of clip names with their
//   active flags and the naming token last chosen, under "namepathoptions";
// - bc::NamePathOptionsData: the prefix and postfix in force plus the token
//   values of one clip; it builds clip names;
// - bc::StorageCapacitySettings: the fill threshold and the warning level of
//   the storage, each in percent or as a size, under "storagecapacity".
#pragma once

#include "broadcast/lib/values/SettingsXml.h"

#include <QDomElement>
#include <QMap>
#include <QString>

#include <cstdint>

namespace bc {

class FileFormatOptionsSettings {
public:
    enum Interpretation : std::int32_t { Auto = 0, Interlaced = 1, Progressive = 2 };

    // "BMP interpretation", "TGA interpretation" and "TIFF interpretation",
    // each 0; no operation adds other keys.
    FileFormatOptionsSettings();
    FileFormatOptionsSettings(const FileFormatOptionsSettings&) = default;
    FileFormatOptionsSettings& operator=(const FileFormatOptionsSettings&) = default;
    virtual ~FileFormatOptionsSettings();

    bool operator==(const FileFormatOptionsSettings& other) const;
    bool operator!=(const FileFormatOptionsSettings& other) const { return !(*this == other); }

    // One new "item" ("name", "mode") per entry in key order; existing items
    // stay, so element should be new.
    void ToXml(QDomElement& element) const;
    // The defaults' map, then each "item" with both children that names a
    // key of the map sets its mode (text that is no key: 0).
    void FromXml(const QDomElement& element, const FileFormatOptionsSettings& defaults);

    static const NameTables& InterpretationTables();

    QMap<QString, std::int32_t> mInterpretations;
};

class NamePathOptionsSettings {
public:
    NamePathOptionsSettings();
    NamePathOptionsSettings(const NamePathOptionsSettings&) = default;
    NamePathOptionsSettings& operator=(const NamePathOptionsSettings&) = default;
    virtual ~NamePathOptionsSettings();

    bool operator==(const NamePathOptionsSettings& other) const;
    bool operator!=(const NamePathOptionsSettings& other) const { return !(*this == other); }

    void ToXml(QDomElement& element) const;
    void FromXml(const QDomElement& element, const NamePathOptionsSettings& defaults);

    // Naming tokens: 0 "RESOLUTION" ... 10 "TIMEEX"; the texts are both the
    // XML keys and the token names of clip names ("<DATE>").
    static const QemCore::NameTable& TokenNames();

    std::int32_t mActualOption;  // naming token, 4 ("DATE")
    QString mPrefix;
    QString mPostfix;
    bool mPrefixActive;
    bool mPostfixActive;
};

class NamePathOptionsData {
public:
    // The prefix and postfix whose active flags are set; no token values.
    explicit NamePathOptionsData(const NamePathOptionsSettings& settings);
    NamePathOptionsData(const NamePathOptionsData&) = default;
    NamePathOptionsData& operator=(const NamePathOptionsData&) = default;
    virtual ~NamePathOptionsData();

    // prefix + name + postfix, each "<TOKEN>" replaced by its value (tokens
    // in ascending name order), then the characters that file names may not
    // hold (\ / : * ? ' | % < > ") removed.
    QString BuildName(const QString& name) const;

    QString mPrefix;
    QString mPostfix;
    QMap<QString, QString> mTokens;  // token name -> value
};

class StorageCapacitySettings {
public:
    enum ThresholdMode : std::int32_t { Percent = 0, Gib = 1, Tib = 2 };

    StorageCapacitySettings();
    StorageCapacitySettings(const StorageCapacitySettings&) = default;
    StorageCapacitySettings& operator=(const StorageCapacitySettings&) = default;
    virtual ~StorageCapacitySettings();

    bool operator==(const StorageCapacitySettings& other) const;
    bool operator!=(const StorageCapacitySettings& other) const { return !(*this == other); }

    void ToXml(QDomElement& element) const;
    // A size text that is not a number gives 0.0; a mode text that is no key
    // gives percent.
    void FromXml(const QDomElement& element, const StorageCapacitySettings& defaults);

    static const NameTables& ModeTables();

    double mStorageCapacityPercent;
    double mStorageCapacityGib;
    std::int32_t mStorageCapacityMode;
    double mWarningLevelPercent;
    double mWarningLevelGib;
    std::int32_t mWarningLevelMode;
};

}  // namespace bc
