// MOS items and clips: one MOS item element becomes one clip of a playlist,
// and a playlist is written back as the stories and items of a roList.
#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/mos/MOSInterface.h"
#include "broadcast/lib/mos/MOSText.h"
#include "broadcast/lib/values/Playlist.h"

#include <limits>

namespace bc {

// Converts between MOS item elements and playlist clips in both directions. On the way in,
// InsertItem has BuildClip check an item and turn it into a clip, then puts that clip into the
// playlist. On the way out, WriteStories gives each clip a story element and WriteItem fills in
// the item below it. The two directions meet only in the clip's fields, so a field stored by one
// side needs its counterpart in the other. None of these functions touches member variables: input
// and results travel through parameters and return values.
bool MOSInterface::BuildClip(const QDomElement& item, const QString& storyId, const QString& storySlug,
                             ClipParameter& result, QString& reason)
{
    const QString itemId = MOSChildText(item, "itemID");
    const QString itemSlug = MOSChildText(item, "itemSlug");
    const QString objId = MOSChildText(item, "objID");
    const QString mosId = MOSChildText(item, "mosID");
    const QString itemChannel = MOSChildText(item, "itemChannel");
    const QString itemTrigger = MOSChildText(item, "itemTrigger");
    const QString startText = MOSChildText(item, "itemEdStart");
    const QString durationText = MOSChildText(item, "itemEdDur");

    // An empty reason is what marks the item as accepted further down, so text left over from an
    // earlier call must go first.
    reason.clear();
    // 64 bits wide so that the sum is formed before it is compared with the 32-bit limit:
    // 2147483647 + 1 would already overflow in 32 bits.
    std::int64_t start = 0;
    std::int64_t duration = 0;
    // The first check that fails supplies the reason, and the end frame is only computed once both
    // numbers have been read.
    if (!IsValidMOSId(itemId))
        reason = QStringLiteral("itemID '%1' is empty or longer than %2 characters")
                     .arg(itemId, QString::number(kMOSMaxText));
    else if (!IsValidMOSText(itemSlug) || !IsValidMOSText(objId) || !IsValidMOSText(itemChannel))
        reason = QStringLiteral("itemSlug, objID or itemChannel of item '%1' is longer than %2 characters")
                     .arg(itemId, QString::number(kMOSMaxText));
    else if (!ReadMOSNumber(startText, start) || !ReadMOSNumber(durationText, duration))
        reason = QStringLiteral("itemEdStart '%1' or itemEdDur '%2' of item '%3' is no number from 0 to %4")
                     .arg(startText, durationText, itemId, QString::number(kMOSMaxNumber));
    else if (start + duration > std::numeric_limits<std::int32_t>::max())
        reason = QStringLiteral("item '%1' ends at frame %2, beyond the frames a clip can address")
                     .arg(itemId, QString::number(start + duration));
    // A refused item leaves the caller's result untouched, as it is assigned only at the very end.
    if (!reason.isEmpty()) {
        MOSLog(QemCore::LogWarning, QStringLiteral("MOS item of story '%1' refused: %2.").arg(storyId, reason));
        return false;
    }

    ClipParameterNode clip;
    clip.mDescription = storySlug;
    clip.mMosStorySlug = storySlug;
    clip.mMosStoryId = storyId;
    clip.mMosItemId = itemId;
    clip.mMosItemSlug = itemSlug;
    clip.mMosObjId = objId;
    clip.mMosId = mosId;
    clip.mMosItemRef = MosItemRef(storyId, itemId);
    // Only the first path of the first objPaths names the clip's files, for
    // video and audio alike.
    const QDomElement path =
        item.firstChildElement(QStringLiteral("objPaths")).firstChildElement(QStringLiteral("objPath"));
    // Without an objPath the clip keeps its default names and auto-enable flags.
    if (!path.isNull()) {
        const QString name = normalizePathText(path.text(), false);
        clip.SetVideoNames(QStringList{name});
        clip.mVideoAutoEnable = true;
        clip.mAudioNames = QStringList{name};
        clip.mAudioAutoEnable = true;
    }
    clip.mMosItemChannel = itemChannel;
    // Stored as received, so that a roList gives it back unchanged. An empty trigger counts as not
    // chained below.
    clip.mMosItemTrigger = itemTrigger;
    // MOS gives start and duration, the clip wants in and out points: start 100 with duration 50
    // becomes 100 and 150. The limit checked above keeps the casts from cutting anything off.
    clip.SetInOut(static_cast<std::int32_t>(start), static_cast<std::int32_t>(start + duration));
    // A chained item plays on from the clip before it.
    clip.mReadyWithoutRunningOrder = !itemTrigger.startsWith(QLatin1String("CHAINED"));
    result = clip;
    return true;
}

QString MOSInterface::InsertItem(Playlist& playlist, const QDomElement& item, const QString& storyId,
                                 const QString& storySlug, std::int32_t index)
{
    if (item.isNull() || item.tagName() != QLatin1String("item"))
        return kStatusUndefined;
    ClipParameter clip;
    // Not passed on: BuildClip has already logged it, and the caller gets only the general status.
    QString reason;
    if (!BuildClip(item, storyId, storySlug, clip, reason))
        return kStatusItemInvalid;
    // A negative index means append, 0 or more inserts at that position. A negative result from
    // either call is a failure.
    const std::int32_t at = index < 0 ? playlist.AppendItem(clip, false) : playlist.InsertItem(clip, index, false);
    return at < 0 ? QStringLiteral("Item could not be inserted.") : kStatusOk;
}

// Also runs off the device's thread for a large roList, so it must use nothing but the parent and
// the playlist it is given. Clips that share a storyID are not grouped: two clips of one story
// yield two story elements with the same ID.
void MOSInterface::WriteStories(QDomElement parent, const Playlist& playlist)
{
    if (parent.isNull())
        return;
    QDomDocument document = parent.ownerDocument();
    for (std::int32_t index = 0; index < playlist.GetCount(); ++index) {
        const ClipParameter* clip = playlist.GetItem(index);
        if (!clip)
            continue;
        QDomElement story = document.createElement(QStringLiteral("story"));
        parent.appendChild(story);
        MOSAppendText(story, QStringLiteral("storyID"), clip->mMosStoryId);
        MOSAppendText(story, QStringLiteral("storySlug"), clip->mMosStorySlug);
        WriteItem(story, clip);
    }
}

void MOSInterface::WriteItem(QDomElement parent, const ClipParameter* clip)
{
    if (parent.isNull() || !clip)
        return;
    QDomDocument document = parent.ownerDocument();
    QDomElement item = document.createElement(QStringLiteral("item"));
    parent.appendChild(item);
    MOSAppendText(item, QStringLiteral("itemID"), clip->mMosItemId);
    MOSAppendText(item, QStringLiteral("itemSlug"), clip->mMosItemSlug);
    MOSAppendText(item, QStringLiteral("objID"), clip->mMosObjId);
    MOSAppendText(item, QStringLiteral("mosID"), clip->mMosId);
    // Appended even if no path follows, so objPaths can be empty.
    QDomElement paths = document.createElement(QStringLiteral("objPaths"));
    item.appendChild(paths);
    const QString video = clip->GetVideoName(0);
    const QString audio = clip->GetAudioName(0);
    if (!video.isEmpty())
        MOSAppendText(paths, QStringLiteral("objPath"), video);
    // BuildClip gives video and audio the same name, which is then written once. A differing audio
    // name becomes a second objPath, which BuildClip would not read back.
    if (!audio.isEmpty() && audio != video)
        MOSAppendText(paths, QStringLiteral("objPath"), audio);
    MOSAppendText(item, QStringLiteral("itemChannel"), clip->mMosItemChannel);
    // A negative in point counts as frame 0, which keeps itemEdStart from going negative and the
    // duration from growing: in -1 and out 150 give start 0, duration 150.
    const std::int64_t start = clip->mVideoInpoint < 0 ? 0 : clip->mVideoInpoint;
    MOSAppendText(item, QStringLiteral("itemEdStart"), QString::number(start));
    MOSAppendText(item, QStringLiteral("itemEdDur"), QString::number(clip->GetVideoOutpoint(true) - start));
    MOSAppendText(item, QStringLiteral("itemTrigger"), clip->mMosItemTrigger);
}

} // namespace bc
