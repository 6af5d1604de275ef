// bc::PlaylistList: the named playlists of a project, one of them current
// (the project's rundown). Names are unique as long as entries are added and
// renamed through the list; each playlist carries its entry's name.
//
// Indexes are checked everywhere: lookups answer -1, an empty name or an
// empty playlist, bad removals are ignored. Not thread-safe: the holder of
// the project serialises access, and playlists leave the list as copies.
#pragma once

#include "broadcast/lib/values/Playlist.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QDomElement;

namespace bc {

// name itself when taken(name) is false, else the first "name (n)" with
// n = 2, 3, ... that is not taken.
QString MakeUniqueName(const QString& name, const std::function<bool(const QString&)>& taken);

class PlaylistList {
public:
    PlaylistList() = default;
    PlaylistList(const PlaylistList& other);
    PlaylistList& operator=(const PlaylistList& other);
    PlaylistList(PlaylistList&&) = default;
    PlaylistList& operator=(PlaylistList&&) = default;
    ~PlaylistList();

    // Removes every entry; the current index is left for the caller.
    void Clear() { mEntries.clear(); }
    std::int32_t GetCount() const { return static_cast<std::int32_t>(mEntries.size()); }
    std::int32_t GetCurrentIndex() const { return mCurrent; }
    // Limited to -1 .. count - 1.
    void SetCurrentIndex(std::int32_t index);

    std::int32_t IndexOf(const QString& name) const;
    std::int32_t IndexOfRunningOrder(const QString& roId) const;
    // At index limited to -1 .. count - 1: past the end answers the last
    // entry; -1 answers an empty name or an empty playlist.
    QString GetName(std::int32_t index) const;
    Playlist GetPlaylist(std::int32_t index) const;

    QString MakeUniqueName(const QString& name) const;
    // Appends a copy named by the unique form of name; its index. The
    // current index is not changed.
    std::int32_t AddPlaylist(const QString& name, const Playlist& playlist);
    // The entry itself counts as taken, so renaming to the same name adds
    // " (2)". An index outside the list is ignored.
    void RenamePlaylist(std::int32_t index, const QString& newName);
    // Replaces the playlist of the entry name (its name stays) with an
    // unchanged copy; its index, -1 when there is none.
    std::int32_t ReplacePlaylist(const QString& name, const Playlist& playlist);
    // Removes a valid index and keeps the same entry current; removing the
    // current entry leaves none current.
    void RemovePlaylist(std::int32_t index);

    // One "playlist" element (attribute "name") per entry, then "index".
    void ToXml(QDomElement& element) const;
    // Replaces the list by what element holds.
    void FromXml(const QDomElement& element);

private:
    struct Entry {
        QString mName;
        Playlist mPlaylist;
    };
    std::int32_t Limit(std::int32_t index) const;

    // Each entry is allocated on its own, so pointers to entries stay put
    // while the list grows.
    std::vector<std::unique_ptr<Entry>> mEntries;
    std::int32_t mCurrent = -1;
};

}  // namespace bc
