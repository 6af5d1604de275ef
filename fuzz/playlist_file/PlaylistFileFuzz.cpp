// A playlist read from a document by the playlist file's loader: whatever
// the document holds, reading ends, the lookups on the result answer without
// fault, and what it writes reads back to the same values.
#include "broadcast/lib/values/Playlist.h"
#include "broadcast/lib/values/PlaylistFile.h"

#include <QByteArray>
#include <QDomDocument>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

void CheckSameValues(const bc::Playlist& a, const bc::Playlist& b)
{
    // The file keeps the speed with 6 significant digits ('g' format).
    const bool sameSpeed = QString::number(a.mSpeed, 'g', 6) == QString::number(b.mSpeed, 'g', 6);
    if (a.GetCount() != b.GetCount() || a.mCurrentIndex != b.mCurrentIndex || !sameSpeed ||
        a.mInPoint != b.mInPoint || a.mOutPoint != b.mOutPoint || a.GetName() != b.GetName() ||
        a.mEventCounter != b.mEventCounter || a.mThumbnailWidth != b.mThumbnailWidth ||
        a.GetSelection() != b.GetSelection())
        __builtin_trap();
}

void Exercise(bc::Playlist playlist)
{
    const std::int32_t total = playlist.GetDuration();
    std::int32_t start = 0;
    std::int32_t end = 0;
    std::int32_t frame = 0;
    // Just past the end, where the duration leaves room for it.
    const std::int32_t pastEnd = total < INT32_MAX ? total + 1 : total;
    for (const std::int32_t position : {-1, 0, total / 2, total, pastEnd}) {
        playlist.GetItemRangeAt(position, start, end);
        playlist.GetBlockRangeAt(position, start, end);
        playlist.FindUidAtPosition(position, frame);
    }
    playlist.GetCurrentPosition();
    playlist.GetRegionDuration();
    playlist.ToClipParameter();
    playlist.SetCurrentByUid(playlist.GetItemUids(0));
    playlist.GetPositionOfUid(-1, 3);
    playlist.Sort(bc::Playlist::Speed, true);
    playlist.Sort(bc::Playlist::Duration, false);
    playlist.MoveSelected(1);
    playlist.MoveSelected(-2);
    playlist.SetRegion(playlist.mOutPoint, playlist.mInPoint);
    if (playlist.GetCount() < 64)
        playlist.InsertClipsAtPosition({bc::ClipParameter()}, total / 3);
    playlist.DeleteSelected();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size))))
        return 0;
    bc::PlaylistFile file;
    bc::Playlist playlist;
    if (!file.LoadData(document, playlist))
        return 0;
    Exercise(playlist);

    QDomDocument written;
    if (!file.SaveData(written, playlist))
        __builtin_trap();
    bc::Playlist back;
    if (!file.LoadData(written, back))
        __builtin_trap();
    CheckSameValues(playlist, back);
    return 0;
}
