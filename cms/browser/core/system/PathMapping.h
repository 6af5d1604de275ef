// The path mapping table: under which local path this workstation reaches a
// folder that a peer publishes under its own (remote) path, read from
//
//   <ConfigMapping featureIsEnabled="true">
//     <PathMapping peerId="..." peerName="..." remotePath="..." localPath="..."/>
//   </ConfigMapping>
#pragma once

#include <QList>
#include <QMutex>
#include <QString>

class QByteArray;

namespace cms {

// remotePath and localPath are held with '/' separators and a final '/'.
struct PathMappingEntry {
    QString peerId;
    QString peerName;
    QString remotePath;
    QString localPath;
};

class PathMappingTable {
public:
    // Load's result codes.
    enum Code {
        Loaded = 0,
        CannotOpen = 2,
        Missing = 4,
        NotXml = 5,
        Invalid = 6,
    };

    PathMappingTable() = default;
    PathMappingTable(const PathMappingTable& other);
    PathMappingTable& operator=(const PathMappingTable& other);

    void Enable();
    void Disable();
    bool IsEnabled() const;
    // Disables and removes every entry.
    void Clear();
    // False when peerId, remotePath or localPath is empty or the entry
    // overlaps one in the table: one local path begins with the other, or the
    // same peer and one remote path begins with the other.
    bool CanAdd(const PathMappingEntry& entry) const;
    bool Add(const PathMappingEntry& entry);
    QList<PathMappingEntry> Entries() const;

    // Replaces the table with the file's mappings; a code of Code. Any
    // invalid mapping leaves the table empty and disabled.
    int Load(const QString& path);
    // As Load, from the file's bytes; name is what the log calls them.
    int LoadXml(const QByteArray& data, const QString& name);

private:
    mutable QMutex mMutex{QMutex::Recursive};
    QList<PathMappingEntry> mEntries;
    bool mEnabled = false;
};

// The table of the process, empty and disabled at program start.
PathMappingTable& ProcessPathMapping();

// Loads the mapping file (GetMappingConfigurationPath) into a fresh table and
// installs it as the process's table when the code is 0; returns the code.
int LoadMappingConfiguration();

}  // namespace cms
