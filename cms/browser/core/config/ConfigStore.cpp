#include "cms/browser/core/config/ConfigStore.h"

#include "cms/browser/core/tree/Log.h"
#include "cms/browser/core/tree/VersionNumber.h"

#include <QDomDocument>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>
#include <map>

namespace cms {

namespace {

const QString kCategory = QStringLiteral("config");
const QString kMapHeader = QStringLiteral("[quildo type=hashmap");
const QString kMapSeparator = QStringLiteral(" --///-- ");
const QString kFormatVersion = QStringLiteral("3.3.0.0");

struct Registry {
    QMutex mutex;
    std::map<QString, std::unique_ptr<ConfigStore>> stores;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

QHash<QString, QString> ParseMap(const QStringList& items)
{
    QHash<QString, QString> map;
    for (int i = 1; i < items.size(); ++i) {
        const int at = items.at(i).indexOf(kMapSeparator);
        if (at >= 0)
            map.insert(items.at(i).left(at), items.at(i).mid(at + kMapSeparator.size()));
    }
    return map;
}

QString ElementText(const QDomElement& element)
{
    return element.text();
}

// XML 1.0 names as far as element tags need them: a letter, '_' or ':' (or
// any character above ASCII) first, then also digits, '-' and '.'.
bool IsXmlName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (int i = 0; i < name.size(); ++i) {
        const ushort c = name.at(i).unicode();
        const bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0xC0;
        const bool later = (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7;
        if (!(start || (i > 0 && later)))
            return false;
    }
    return true;
}

// Characters that XML 1.0 text cannot hold.
bool IsXmlText(const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r')
            return false;
        if (u == 0xFFFE || u == 0xFFFF)
            return false;
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

// Element content: '&', '<' and '>' as references, and '\r', which a reader
// would turn into a line break otherwise.
QByteArray EscapedText(const QString& text)
{
    QByteArray out = text.toUtf8();
    if (out.contains('&'))
        out.replace('&', "&amp;");
    if (out.contains('<'))
        out.replace('<', "&lt;");
    if (out.contains('>'))
        out.replace('>', "&gt;");
    if (out.contains('\r'))
        out.replace('\r', "&#xd;");
    return out;
}

template <class Hash>
QStringList SortedKeys(const Hash& hash)
{
    QStringList keys = hash.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace

ConfigStore::ConfigStore(const QString& name, const QString& path, std::uint32_t flags)
    : mName(name), mPath(path), mFlags(flags)
{
    if (mFlags & NoRead) {
        mLoaded = true;
        return;
    }
    if ((mFlags & FirstLocation) && QFile::exists(mPath))
        mLoaded = LoadFile();
    if (!mLoaded && (mFlags & SecondLocation) && QFile::exists(mPath))
        mLoaded = LoadFile();
}

ConfigStore::~ConfigStore() = default;

bool ConfigStore::Open(const QString& name, const QString& path, std::uint32_t flags)
{
    Registry& registry = TheRegistry();
    QMutexLocker locker(&registry.mutex);
    auto it = registry.stores.find(name);
    if (it == registry.stores.end())
        it = registry.stores.emplace(name, std::make_unique<ConfigStore>(name, path, flags)).first;
    return it->second->IsLoaded();
}

ConfigStore* ConfigStore::Find(const QString& name)
{
    Registry& registry = TheRegistry();
    QMutexLocker locker(&registry.mutex);
    const auto it = registry.stores.find(name);
    return it == registry.stores.end() ? nullptr : it->second.get();
}

bool ConfigStore::IsLoaded() const
{
    QMutexLocker locker(&mMutex);
    return mLoaded;
}

void ConfigStore::Clear()
{
    QMutexLocker locker(&mMutex);
    mSections.clear();
    mCurrent = nullptr;
}

void ConfigStore::SelectSection(const QString& section)
{
    QMutexLocker locker(&mMutex);
    std::shared_ptr<ConfigStoreSection>& entry = mSections[section];
    if (!entry) {
        entry = std::make_shared<ConfigStoreSection>();
        entry->name = section;
    }
    mCurrent = entry.get();
}

bool ConfigStore::SelectExistingSection(const QString& section)
{
    QMutexLocker locker(&mMutex);
    const auto it = mSections.constFind(section);
    mCurrent = it == mSections.constEnd() ? nullptr : it.value().get();
    return mCurrent != nullptr;
}

bool ConfigStore::HasValue(const QString& key) const
{
    QMutexLocker locker(&mMutex);
    return mCurrent && mCurrent->values.contains(key);
}

void ConfigStore::SetValue(const QString& key, const QVariant& value)
{
    QMutexLocker locker(&mMutex);
    if (mCurrent && !key.isEmpty())
        mCurrent->values.insert(key, value);
}

void ConfigStore::SetList(const QString& key, const QStringList& list)
{
    QMutexLocker locker(&mMutex);
    if (mCurrent && !key.isEmpty())
        mCurrent->lists.insert(key, list);
}

QString ConfigStore::GetString(const QString& key, const QString& defaultValue) const
{
    QMutexLocker locker(&mMutex);
    if (!mCurrent)
        return defaultValue;
    const auto it = mCurrent->values.constFind(key);
    return it == mCurrent->values.constEnd() ? defaultValue : it.value().toString();
}

QStringList ConfigStore::GetList(const QString& key) const
{
    QMutexLocker locker(&mMutex);
    return mCurrent ? mCurrent->lists.value(key).toStringList() : QStringList();
}

QHash<QString, QString> ConfigStore::GetMap(const QString& key) const
{
    QMutexLocker locker(&mMutex);
    return mCurrent ? mCurrent->maps.value(key) : QHash<QString, QString>();
}

QDomElement ConfigStore::FindConfigElement(const QDomDocument& document) const
{
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("cms"))
        return QDomElement();
    for (QDomElement config = root.firstChildElement(QStringLiteral("config")); !config.isNull();
         config = config.nextSiblingElement(QStringLiteral("config"))) {
        if (!(mFlags & MatchName) || config.attribute(QStringLiteral("name")) == mName)
            return config;
    }
    return QDomElement();
}

bool ConfigStore::LoadDocument(const QDomDocument& document)
{
    const QDomElement config = FindConfigElement(document);
    if (config.isNull()) {
        Log::Write(QStringLiteral("ConfigStore - Load: store \"%1\": %2 has no config element for it; nothing loaded")
                       .arg(mName, mPath),
                   kCategory, LogLevel::Warning);
        return false;
    }
    QHash<QString, std::shared_ptr<ConfigStoreSection>> sections;
    for (QDomElement sectionElement = config.firstChildElement(); !sectionElement.isNull();
         sectionElement = sectionElement.nextSiblingElement()) {
        std::shared_ptr<ConfigStoreSection>& section = sections[sectionElement.tagName()];
        if (!section) {
            section = std::make_shared<ConfigStoreSection>();
            section->name = sectionElement.tagName();
        }
        for (QDomElement entry = sectionElement.firstChildElement(); !entry.isNull();
             entry = entry.nextSiblingElement()) {
            const QString key = entry.tagName();
            const QDomElement first = entry.firstChildElement(QStringLiteral("e"));
            if (entry.attribute(QStringLiteral("t")) == QLatin1String("list")) {
                QStringList items;
                for (QDomElement e = first; !e.isNull(); e = e.nextSiblingElement(QStringLiteral("e")))
                    items.append(ElementText(e));
                if (!items.isEmpty() && items.first().startsWith(kMapHeader))
                    section->maps.insert(key, ParseMap(items));
                section->lists.insert(key, items);
            } else if (!first.isNull()) {
                section->values.insert(key, ElementText(first));
            }
        }
    }
    QMutexLocker locker(&mMutex);
    mSections.swap(sections);
    mCurrent = nullptr;
    return true;
}

bool ConfigStore::LoadFile()
{
    QFile file(mPath);
    if (!file.open(QIODevice::ReadOnly)) {
        Log::Write(QStringLiteral("ConfigStore - Load: store \"%1\": %2 cannot be opened: %3")
                       .arg(mName, mPath, file.errorString()),
                   kCategory, LogLevel::Warning);
        return false;
    }
    QDomDocument document;
    QString error;
    int line = 0, column = 0;
    if (!document.setContent(&file, &error, &line, &column)) {
        Log::Write(QStringLiteral("ConfigStore - Load: store \"%1\": %2 is not valid XML (line %3, column %4: %5)")
                       .arg(mName, mPath)
                       .arg(line)
                       .arg(column)
                       .arg(error),
                   kCategory, LogLevel::Warning);
        return false;
    }
    file.close();
    if (!LoadDocument(document))
        return false;
    // Kept for the next save, which empties the store's element in it.
    KeepFileDocument(document);
    return true;
}

void ConfigStore::KeepFileDocument(const QDomDocument& document)
{
    const QFileInfo info(mPath);
    mFileDocument = std::make_unique<QDomDocument>(document);
    mFileSize = info.size();
    mFileTime = info.lastModified().toMSecsSinceEpoch();
}

QDomElement ConfigStore::PrepareFileDocument(QDomDocument& document) const
{
    if (document.documentElement().tagName() != QLatin1String("cms"))
        document.clear();
    if (document.documentElement().isNull())
        document.appendChild(document.createElement(QStringLiteral("cms")));
    // The file is written in UTF-8 without a declaration: one naming another
    // encoding would make the written file unreadable.
    for (QDomNode node = document.firstChild(); !node.isNull();) {
        const QDomNode next = node.nextSibling();
        if (node.isProcessingInstruction() && node.toProcessingInstruction().target() == QLatin1String("xml"))
            document.removeChild(node);
        node = next;
    }
    QDomElement root = document.documentElement();

    const VersionNumber written =
        VersionNumber::FromString(root.attribute(QStringLiteral("version"), QStringLiteral("0.0.0.0")));
    if (written < VersionNumber::FromString(kFormatVersion))
        root.setAttribute(QStringLiteral("version"), kFormatVersion);
    root.setAttribute(QStringLiteral("last_version"), kFormatVersion);

    QDomElement config = FindConfigElement(document);
    if (config.isNull()) {
        config = document.createElement(QStringLiteral("config"));
        config.setAttribute(QStringLiteral("name"), mName);
        root.appendChild(config);
    }
    while (!config.firstChild().isNull())
        config.removeChild(config.firstChild());
    return config;
}

QByteArray ConfigStore::ToFileText(QDomDocument& document) const
{
    // The document holds the file's other config elements; the store's own
    // is emptied there and its sections are written in place of a marker,
    // straight as text: building them as DOM nodes first costs several times
    // more than the writing.
    QDomElement config = PrepareFileDocument(document);
    const QString marker = QStringLiteral("cms-store-sections-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QDomComment placeholder = document.createComment(marker);
    config.appendChild(placeholder);
    QByteArray text = document.toByteArray(2);
    config.removeChild(placeholder);

    const QByteArray token = "<!--" + marker.toLatin1() + "-->";
    const int at = text.indexOf(token);
    const int lineStart = text.lastIndexOf('\n', at) + 1;
    const QByteArray indent(at - lineStart, ' ');
    text.replace(at, token.size(), Sections(indent));
    return text;
}

QByteArray ConfigStore::Sections(const QByteArray& indent) const
{
    auto skipped = [this](const QString& what, const QString& name) {
        Log::Write(QStringLiteral("ConfigStore - Save: store \"%1\": %2 \"%3\" cannot be written as XML; left out")
                       .arg(mName, what, name),
                   kCategory, LogLevel::Warning);
    };
    QByteArray out;
    auto entry = [&](const QString& key, const char* type, const QStringList& items) {
        const QByteArray tag = key.toUtf8();
        out += indent + "  <" + tag + " t=\"" + type + "\">\n";
        for (const QString& item : items)
            out += indent + "    <e>" + EscapedText(item) + "</e>\n";
        out += indent + "  </" + tag + ">\n";
    };

    QMutexLocker locker(&mMutex);
    for (const QString& sectionName : SortedKeys(mSections)) {
        if (!IsXmlName(sectionName)) {
            skipped(QStringLiteral("section"), sectionName);
            continue;
        }
        const ConfigStoreSection& section = *mSections.value(sectionName);
        const QByteArray tag = sectionName.toUtf8();
        out += indent + "<" + tag + ">\n";
        for (const QString& key : SortedKeys(section.values)) {
            const QString text = section.values.value(key).toString();
            if (!IsXmlName(key) || !IsXmlText(text)) {
                skipped(QStringLiteral("value"), sectionName + QLatin1Char('/') + key);
                continue;
            }
            entry(key, "value", {text});
        }
        for (const QString& key : SortedKeys(section.lists)) {
            const QStringList items = section.lists.value(key).toStringList();
            if (!IsXmlName(key) || !std::all_of(items.begin(), items.end(), IsXmlText)) {
                skipped(QStringLiteral("list"), sectionName + QLatin1Char('/') + key);
                continue;
            }
            entry(key, "list", items);
        }
        out += indent + "</" + tag + ">\n";
    }
    // The marker's own line break and indent stay around the sections.
    if (out.endsWith('\n'))
        out.chop(1);
    if (out.startsWith(indent))
        out.remove(0, indent.size());
    return out;
}

bool ConfigStore::WriteFile()
{
    QDomDocument document;
    const QFileInfo info(mPath);
    if (mFileDocument && info.exists() && info.size() == mFileSize &&
        info.lastModified().toMSecsSinceEpoch() == mFileTime) {
        document = *mFileDocument;
    } else {
        mFileDocument.reset();
        QFile existing(mPath);
        if (existing.open(QIODevice::ReadOnly))
            document.setContent(&existing);
    }
    const QByteArray text = ToFileText(document);
    // Written beside the file and renamed over it: a failed or interrupted
    // save leaves the old file whole.
    QSaveFile file(mPath);
    if (!file.open(QIODevice::WriteOnly)) {
        Log::Write(QStringLiteral("ConfigStore - Save: store \"%1\": %2 cannot be written: %3")
                       .arg(mName, mPath, file.errorString()),
                   kCategory, LogLevel::Warning);
        return false;
    }
    file.write(text);
    if (!file.commit()) {
        Log::Write(QStringLiteral("ConfigStore - Save: store \"%1\": writing %2 failed: %3")
                       .arg(mName, mPath, file.errorString()),
                   kCategory, LogLevel::Warning);
        return false;
    }
    KeepFileDocument(document);
    return true;
}

bool ConfigStore::Save()
{
    if (mFlags & NoWrite)
        return true;
    QMutexLocker locker(&mSaveMutex);
    if ((mFlags & FirstLocation) && WriteFile())
        return true;
    return (mFlags & SecondLocation) && WriteFile();
}

}  // namespace cms
