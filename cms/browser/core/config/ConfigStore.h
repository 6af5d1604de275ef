// The content system's own settings: named stores of sections with keyed
// values, lists and maps, read from and written to a small XML file
//
//   <cms version="3.3.0.0" last_version="3.3.0.0">
//     <config name="peer">
//       <network><uid t="value"><e>{...}</e></uid></network>
//     </config>
//   </cms>
//
// Stores live in a process-wide registry by name until the program ends.
#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <memory>

class QByteArray;
class QDomDocument;
class QDomElement;

namespace cms {

struct ConfigStoreSection {
    QString name;
    QHash<QString, QVariant> values;
    QHash<QString, QVariant> lists;  // each a QStringList
    QHash<QString, QHash<QString, QString>> maps;
};

class ConfigStore {
public:
    enum Flag : std::uint32_t {
        // The file is read at open and written at save; 0x2 first, 0x1 as a
        // second try on the same file.
        SecondLocation = 0x1,
        FirstLocation = 0x2,
        // The config element is the one whose name is the store's; without
        // it, the first.
        MatchName = 0x4,
        NoRead = 0x1000,   // not read at open; the store counts as loaded
        NoWrite = 0x2000,  // save succeeds without touching the file
    };

    // Opens a store that is in no registry (see Open).
    ConfigStore(const QString& name, const QString& path, std::uint32_t flags);
    ConfigStore(const ConfigStore&) = delete;
    ConfigStore& operator=(const ConfigStore&) = delete;
    ~ConfigStore();

    // The loaded flag of the registered store of that name; without one, a new
    // store is opened and registered (and its loaded flag returned).
    static bool Open(const QString& name, const QString& path, std::uint32_t flags);
    static ConfigStore* Find(const QString& name);

    bool IsLoaded() const;
    const QString& Name() const { return mName; }
    const QString& Path() const { return mPath; }
    std::uint32_t Flags() const { return mFlags; }

    void Clear();
    void SelectSection(const QString& section);
    bool SelectExistingSection(const QString& section);
    bool HasValue(const QString& key) const;
    void SetValue(const QString& key, const QVariant& value);
    void SetList(const QString& key, const QStringList& list);
    QString GetString(const QString& key, const QString& defaultValue = QString()) const;
    // The current section's list or map of that key; empty when missing.
    QStringList GetList(const QString& key) const;
    QHash<QString, QString> GetMap(const QString& key) const;

    // Writes the store into its file; the old file stays whole when writing
    // fails.
    bool Save();

    // Replaces the sections with the store's config element of the document;
    // false (logged, sections unchanged) when the document has none.
    bool LoadDocument(const QDomDocument& document);
    // The file's text with the store in it: the document (the file's as it
    // is) gets the version marks and its other config elements are kept; the
    // store's config element (emptied in the document) holds the sections.
    QByteArray ToFileText(QDomDocument& document) const;

private:
    QDomElement FindConfigElement(const QDomDocument& document) const;
    // Version marks set; the store's config element found or appended, and
    // emptied.
    QDomElement PrepareFileDocument(QDomDocument& document) const;
    QByteArray Sections(const QByteArray& indent) const;
    bool LoadFile();
    bool WriteFile();
    // Remembers the document of the file as it is on disk now.
    void KeepFileDocument(const QDomDocument& document);

    mutable QMutex mMutex;  // the sections
    QMutex mSaveMutex;      // the file and the kept document
    QHash<QString, std::shared_ptr<ConfigStoreSection>> mSections;
    ConfigStoreSection* mCurrent = nullptr;
    QString mName;
    QString mPath;
    std::uint32_t mFlags = 0;
    bool mLoaded = false;
    // The file's document as last read or written, with the file's size and
    // time then: a save of an unchanged file needs not parse it again.
    std::unique_ptr<QDomDocument> mFileDocument;
    qint64 mFileSize = -1;
    qint64 mFileTime = -1;
};

}  // namespace cms
