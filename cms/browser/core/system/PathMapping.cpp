/*
 * Keeps the mappings from peers' remote paths to local paths and fills them from an XML file. Each
 * PathMappingTable guards its entries and its enabled flag with its own recursive mutex, so its
 * methods can call one another with the lock held. LoadXml fills a table through Add, which relies
 * on CanAdd to refuse overlaps. LoadMappingConfiguration does this on a table of its own and then
 * copies it into the process's table.
 */
#include "cms/browser/core/system/PathMapping.h"

#include "cms/browser/core/system/DataPaths.h"
#include "cms/browser/core/tree/Log.h"
#include "qemcore/vastrelon/Paths.h"

#include <QDomDocument>
#include <QFile>
#include <QMutexLocker>

namespace cms {

namespace {

const QString kMappingCategory = QStringLiteral("config");

QString Normalized(const QString& path)
{
    // An empty path stays empty, so that a missing attribute still fails the checks in LoadXml and
    // CanAdd.
    if (path.isEmpty())
        return path;
    std::string text = path.toStdString();
    return QString::fromStdString(vastrelon::normalizePath(text, true));
}

bool Nested(const QString& a, const QString& b)
{
    // The final '/' of both paths makes this a test on whole folders: "C:/a/" and "C:/a/b/" are
    // nested, "C:/a/" and "C:/ab/" are not. Equal paths count as nested.
    return a.startsWith(b) || b.startsWith(a);
}

}  // namespace

PathMappingTable::PathMappingTable(const PathMappingTable& other)
{
    *this = other;
}

PathMappingTable& PathMappingTable::operator=(const PathMappingTable& other)
{
    if (this == &other)
        return *this;
    QList<PathMappingEntry> entries;
    bool enabled = false;
    {
        // This method never holds both locks together, so two threads that assign two tables to
        // each other do not deadlock here.
        QMutexLocker locker(&other.mMutex);
        entries = other.mEntries;
        enabled = other.mEnabled;
    }
    QMutexLocker locker(&mMutex);
    mEntries = entries;
    mEnabled = enabled;
    return *this;
}

void PathMappingTable::Enable()
{
    QMutexLocker locker(&mMutex);
    mEnabled = true;
}

void PathMappingTable::Disable()
{
    QMutexLocker locker(&mMutex);
    mEnabled = false;
}

bool PathMappingTable::IsEnabled() const
{
    QMutexLocker locker(&mMutex);
    return mEnabled;
}

void PathMappingTable::Clear()
{
    QMutexLocker locker(&mMutex);
    mEnabled = false;
    mEntries.clear();
}

bool PathMappingTable::CanAdd(const PathMappingEntry& entry) const
{
    if (entry.peerId.isEmpty() || entry.remotePath.isEmpty() || entry.localPath.isEmpty())
        return false;
    QMutexLocker locker(&mMutex);
    for (const PathMappingEntry& known : mEntries) {
        // Local paths must be apart whatever the peer, whereas two different peers may publish the
        // same remote path.
        if (Nested(entry.localPath, known.localPath))
            return false;
        if (entry.peerId == known.peerId && Nested(entry.remotePath, known.remotePath))
            return false;
    }
    return true;
}

bool PathMappingTable::Add(const PathMappingEntry& entry)
{
    // Holds the lock over check and append, so that no other thread can add an overlapping entry
    // in between; CanAdd locks the same mutex again, which is why it must be recursive.
    QMutexLocker locker(&mMutex);
    if (!CanAdd(entry))
        return false;
    mEntries.append(entry);
    return true;
}

QList<PathMappingEntry> PathMappingTable::Entries() const
{
    QMutexLocker locker(&mMutex);
    return mEntries;
}

int PathMappingTable::Load(const QString& path)
{
    // Clearing first means that a missing or unreadable file leaves the table empty and disabled
    // too.
    Clear();
    if (!QFile::exists(path))
        return Missing;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Log::Write(QStringLiteral("PathMappingTable - Load: %1: code %2: %3").arg(path).arg(CannotOpen).arg(file.errorString()),
                   kMappingCategory, LogLevel::Warning);
        return CannotOpen;
    }
    return LoadXml(file.readAll(), path);
}

int PathMappingTable::LoadXml(const QByteArray& data, const QString& name)
{
    // Held to the end, so that other threads see the table before or after this call and not half
    // filled.
    QMutexLocker locker(&mMutex);
    Clear();
    auto invalid = [&](const QString& reason) {
        Clear();
        Log::Write(QStringLiteral("PathMappingTable - Load: %1: code %2: %3").arg(name).arg(Invalid).arg(reason),
                   kMappingCategory, LogLevel::Warning);
        return static_cast<int>(Invalid);
    };

    QDomDocument document;
    QString error;
    int line = 0, column = 0;
    if (!document.setContent(data, &error, &line, &column)) {
        Log::Write(QStringLiteral("PathMappingTable - Load: %1: code %2: not valid XML (line %3, column %4: %5)")
                       .arg(name)
                       .arg(NotXml)
                       .arg(line)
                       .arg(column)
                       .arg(error),
                   kMappingCategory, LogLevel::Warning);
        return NotXml;
    }
    const QDomElement root = document.documentElement();
    if (root.isNull() || root.tagName() != QLatin1String("ConfigMapping"))
        return invalid(QStringLiteral("the root element is not ConfigMapping"));
    const QString enabled = root.attribute(QStringLiteral("featureIsEnabled"));
    if (enabled.isEmpty())
        return invalid(QStringLiteral("featureIsEnabled is missing"));
    // Just these two spellings enable the table; "True" or "yes" disables it without an error.
    if (enabled == QLatin1String("true") || enabled == QLatin1String("1"))
        Enable();
    else
        Disable();

    int index = 0;
    for (QDomElement mapping = root.firstChildElement(QStringLiteral("PathMapping")); !mapping.isNull();
         mapping = mapping.nextSiblingElement(QStringLiteral("PathMapping")), ++index) {
        PathMappingEntry entry;
        entry.peerId = mapping.attribute(QStringLiteral("peerId"));
        entry.peerName = mapping.attribute(QStringLiteral("peerName"));
        entry.remotePath = Normalized(mapping.attribute(QStringLiteral("remotePath")));
        entry.localPath = Normalized(mapping.attribute(QStringLiteral("localPath")));
        if (entry.peerId.isEmpty() || entry.remotePath.isEmpty() || entry.localPath.isEmpty())
            return invalid(QStringLiteral("mapping %1 lacks peerId, remotePath or localPath").arg(index + 1));
        // A refusal here means an overlap, as empty fields were handled just above. One bad
        // mapping drops the earlier ones as well, because invalid clears the table.
        if (!Add(entry))
            return invalid(QStringLiteral("mapping %1 overlaps an earlier one").arg(index + 1));
    }
    return Loaded;
}

PathMappingTable& ProcessPathMapping()
{
    // Built on the first call; C++ makes the initialization of a local static thread-safe.
    static PathMappingTable table;
    return table;
}

int LoadMappingConfiguration()
{
    PathMappingTable table;
    const int code = table.Load(GetMappingConfigurationPath());
    // Any other code leaves the process's table as it was, so mappings loaded earlier stay in
    // force even when the file has since been removed.
    if (code == PathMappingTable::Loaded)
        ProcessPathMapping() = table;
    return code;
}

}  // namespace cms
