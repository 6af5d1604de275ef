/*
 * Keeps named playlists in order together with the index of the current one, and converts both to
 * and from XML. Adding, renaming and loading go through MakeUniqueName, which is what keeps names
 * distinct. Lookups and the current index are limited to the list by Limit, while renaming and
 * removing ignore a bad index. Loading empties the list first, adds the entries and sets the
 * current index last, because its limit depends on the count.
 */
#include "broadcast/lib/values/PlaylistList.h"

#include <QDomDocument>
#include <QDomElement>

#include <algorithm>

namespace bc {

QString MakeUniqueName(const QString& name, const std::function<bool(const QString&)>& taken)
{
    if (!taken(name))
        return name;
    // With "News" and "News (2)" taken the answer is "News (3)". The loop has no upper bound, so
    // taken must turn false for some candidate.
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(name).arg(n);
        if (!taken(candidate))
            return candidate;
    }
}

PlaylistList::PlaylistList(const PlaylistList& other) : mCurrent(other.mCurrent)
{
    mEntries.reserve(other.mEntries.size());
    // Entries are owned through unique_ptr, so each one is cloned; later changes to the copy do
    // not reach the source.
    for (const auto& entry : other.mEntries)
        mEntries.push_back(std::make_unique<Entry>(*entry));
}

PlaylistList& PlaylistList::operator=(const PlaylistList& other)
{
    if (this != &other) {
        // The full copy is built before this list is touched, so an exception while copying leaves
        // it as it was.
        PlaylistList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

PlaylistList::~PlaylistList() = default;

std::int32_t PlaylistList::Limit(std::int32_t index) const
{
    // With three entries 7 becomes 2 and -5 becomes -1. In an empty list the upper bound is itself
    // -1, so every index gives -1.
    return std::max(-1, std::min(index, GetCount() - 1));
}

void PlaylistList::SetCurrentIndex(std::int32_t index)
{
    mCurrent = Limit(index);
}

std::int32_t PlaylistList::IndexOf(const QString& name) const
{
    for (std::int32_t i = 0; i < GetCount(); ++i)
        if (mEntries[i]->mName == name)
            return i;
    return -1;
}

std::int32_t PlaylistList::IndexOfRunningOrder(const QString& roId) const
{
    for (std::int32_t i = 0; i < GetCount(); ++i)
        if (mEntries[i]->mPlaylist.GetRunningOrderId() == roId)
            return i;
    return -1;
}

QString PlaylistList::GetName(std::int32_t index) const
{
    const std::int32_t i = Limit(index);
    return i < 0 ? QString() : mEntries[i]->mName;
}

Playlist PlaylistList::GetPlaylist(std::int32_t index) const
{
    const std::int32_t i = Limit(index);
    return i < 0 ? Playlist(Playlist::DefaultReserve, QString()) : mEntries[i]->mPlaylist;
}

QString PlaylistList::MakeUniqueName(const QString& name) const
{
    // The bc:: is needed: inside the class the plain name finds this member, which hides the free
    // function.
    return bc::MakeUniqueName(name, [this](const QString& candidate) { return IndexOf(candidate) >= 0; });
}

std::int32_t PlaylistList::AddPlaylist(const QString& name, const Playlist& playlist)
{
    auto entry = std::make_unique<Entry>(Entry{MakeUniqueName(name), playlist});
    entry->mPlaylist.mName = entry->mName;
    mEntries.push_back(std::move(entry));
    return GetCount() - 1;
}

void PlaylistList::RenamePlaylist(std::int32_t index, const QString& newName)
{
    // A bad index is refused instead of limited, since limiting would rename the last entry by
    // mistake.
    if (index < 0 || index >= GetCount())
        return;
    const QString unique = MakeUniqueName(newName);
    mEntries[index]->mName = unique;
    mEntries[index]->mPlaylist.mName = unique;
}

std::int32_t PlaylistList::ReplacePlaylist(const QString& name, const Playlist& playlist)
{
    const std::int32_t index = IndexOf(name);
    if (index >= 0)
        mEntries[index]->mPlaylist = playlist;
    return index;
}

void PlaylistList::RemovePlaylist(std::int32_t index)
{
    if (index < 0 || index >= GetCount())
        return;
    mEntries.erase(mEntries.begin() + index);
    // Entries behind the removed one move down: with 3 current, removing 1 makes it 2.
    if (index < mCurrent)
        --mCurrent;
    else if (index == mCurrent)
        mCurrent = -1;
    // Clear and AddPlaylist leave the current index alone, so it may still point past the end
    // here.
    mCurrent = std::min(mCurrent, GetCount() - 1);
}

void PlaylistList::ToXml(QDomElement& element) const
{
    if (element.isNull() || element.ownerDocument().isNull())
        return;
    QDomDocument document = element.ownerDocument();
    for (const auto& entry : mEntries) {
        QDomElement playlist = document.createElement(QStringLiteral("playlist"));
        playlist.setAttribute(QStringLiteral("name"), entry->mName);
        entry->mPlaylist.ToXml(playlist);
        element.appendChild(playlist);
    }
    QDomElement index = document.createElement(QStringLiteral("index"));
    index.appendChild(document.createTextNode(QString::number(mCurrent)));
    element.appendChild(index);
}

void PlaylistList::FromXml(const QDomElement& element)
{
    Clear();
    mCurrent = -1;
    if (element.isNull())
        return;
    for (QDomElement child = element.firstChildElement(QStringLiteral("playlist")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("playlist"))) {
        Playlist playlist(Playlist::DefaultReserve, QString());
        playlist.FromXml(child);
        // Duplicate names in the document are made unique here, and the entry's name replaces the
        // one the playlist read for itself.
        AddPlaylist(child.attribute(QStringLiteral("name"), QStringLiteral("Unnamed")), playlist);
    }
    bool ok = false;
    const int index =
        element.firstChildElement(QStringLiteral("index")).firstChild().nodeValue().toInt(&ok, 10);
    // A missing or unreadable index selects the first entry, or none when the list is empty; a
    // stored -1 stays -1.
    SetCurrentIndex(ok ? index : 0);
}

}  // namespace bc
