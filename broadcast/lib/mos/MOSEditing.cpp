// MOS running-order editing: roElementAction (INSERT, REPLACE, MOVE, DELETE,
// SWAP) and the story and clip operations behind it. A story is the run of
// clips that carry its story ID. Every edit works on a copy of the running
// order's playlist, which is stored only when the whole command succeeded.
#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/mos/MOSInterface.h"
#include "broadcast/lib/mos/MOSText.h"
#include "broadcast/lib/values/Playlist.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

namespace bc {

namespace {

const QString kPlayingClip =
    QStringLiteral("Running order is playing. Command cannot be executed while playing the current clip.");

// The failures of one story command: "StoryID:<id>/ItemID:<ids>-<status>"
// per story with failed items.
class Failures {
public:
    void AddStory(const QString& storyId, const QStringList& failedItems, const QString& lastStatus)
    {
        if (!failedItems.isEmpty() || !lastStatus.isEmpty())
            mEntries << QStringLiteral("StoryID:") + storyId + QStringLiteral("/ItemID:") +
                            failedItems.join(QLatin1Char(',')) + QLatin1Char('-') + lastStatus;
    }
    QString Status(const QString& head) const
    {
        if (mEntries.isEmpty())
            return MOSInterface::kStatusOk;
        return head + QStringLiteral(" [") + mEntries.join(QLatin1Char(',')) + QLatin1Char(']');
    }

private:
    QStringList mEntries;
};

bool IsValidStory(const QDomElement& story, QString& storyId, QString& storySlug)
{
    storyId = MOSChildText(story, "storyID");
    storySlug = MOSChildText(story, "storySlug");
    if (IsValidMOSId(storyId) && IsValidMOSText(storySlug))
        return true;
    MOSLog(QemCore::LogWarning, QStringLiteral("MOS story '%1' refused: its storyID is empty or its storyID or "
                                               "storySlug is longer than %2 characters.")
                                    .arg(storyId, QString::number(kMOSMaxText)));
    return false;
}

// The playlist without the engine's flow item ids of its clips.
Playlist WithoutFlowItems(Playlist playlist)
{
    for (std::int32_t index = 0; index < playlist.GetCount(); ++index) {
        ClipParameter* clip = playlist.GetItem(index);
        clip->mFlowUid = OmekFlowUid(-1);
        clip->mBlackFlowUid = OmekFlowUid(-1);
    }
    return playlist;
}

QStringList ItemIds(const QDomElement& story)
{
    QStringList ids;
    for (QDomElement item = story.firstChildElement(QStringLiteral("item")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("item")))
        ids << MOSChildText(item, "itemID");
    return ids;
}

// The story IDs the playlist's clips carry.
QSet<QString> StoryIds(const Playlist& playlist)
{
    QSet<QString> ids;
    for (std::int32_t index = 0; index < playlist.GetCount(); ++index)
        ids.insert(playlist.GetItem(index)->mMosStoryId);
    return ids;
}

// A story ID the running order does not hold yet is taken ("OK"); one it
// holds would hold two stories under one ID.
QString TakeStoryId(QSet<QString>& held, const QString& storyId)
{
    if (held.contains(storyId))
        return MOSInterface::kStatusDuplicateStory;
    held.insert(storyId);
    return MOSInterface::kStatusOk;
}

// Runs itemAction (item, story ID, story slug) on every item of every story
// child of parent, storyStart (story ID) before the items of each story; a
// status other than "OK" marks the item failed. A story whose ID or slug is
// beyond its limits, or that storyStart refuses (its status), fails with all
// its items. "OK", or head with the failures.
template <class StoryStart, class ItemAction>
QString WalkStories(const QDomElement& parent, const QString& head, StoryStart storyStart, ItemAction itemAction)
{
    Failures failures;
    for (QDomElement story = parent.firstChildElement(QStringLiteral("story")); !story.isNull();
         story = story.nextSiblingElement(QStringLiteral("story"))) {
        QString storyId;
        QString storySlug;
        if (!IsValidStory(story, storyId, storySlug)) {
            failures.AddStory(storyId, ItemIds(story), MOSInterface::kStatusOutOfRange);
            continue;
        }
        const QString start = storyStart(storyId);
        if (start != MOSInterface::kStatusOk) {
            failures.AddStory(storyId, ItemIds(story), start);
            continue;
        }
        QStringList failed;
        QString lastFailure;
        for (QDomElement item = story.firstChildElement(QStringLiteral("item")); !item.isNull();
             item = item.nextSiblingElement(QStringLiteral("item"))) {
            const QString status = itemAction(item, storyId, storySlug);
            if (status != MOSInterface::kStatusOk) {
                failed << MOSChildText(item, "itemID");
                lastFailure = status;
            }
        }
        if (!failed.isEmpty())
            failures.AddStory(storyId, failed, lastFailure);
    }
    return failures.Status(head);
}

} // namespace

std::int32_t MOSInterface::IndexOfStory(const Playlist& playlist, const QString& storyId)
{
    for (std::int32_t index = 0; index < playlist.GetCount(); ++index)
        if (playlist.GetItem(index)->mMosStoryId == storyId)
            return index;
    return -1;
}

QList<std::int32_t> MOSInterface::IndicesOfStory(const Playlist& playlist, const QString& storyId)
{
    QList<std::int32_t> indices;
    for (std::int32_t index = 0; index < playlist.GetCount(); ++index)
        if (playlist.GetItem(index)->mMosStoryId == storyId)
            indices << index;
    return indices;
}

std::int32_t MOSInterface::IndexOfItem(const Playlist& playlist, const QString& itemId)
{
    for (std::int32_t index = 0; index < playlist.GetCount(); ++index)
        if (playlist.GetItem(index)->mMosItemId == itemId)
            return index;
    return -1;
}

bool MOSInterface::TouchesPlayingClip(const Playlist& playlist, const QList<std::int32_t>& indices) const
{
    if (!mChannel || !mChannel->IsRunning() || !IsOnAir(playlist.GetRunningOrderId()))
        return false;
    return indices.contains(mChannel->GetCurrentPlaylistIndex());
}

void MOSInterface::HandleRoElementAction(const QDomElement& command, const Answer& answer)
{
    if (command.isNull())
        return answer(QString(), kStatusUndefined);
    const QString roId = MOSChildText(command, "roID");
    if (command.firstChildElement(QStringLiteral("element_source")).isNull() || !mChannel)
        return answer(roId, kStatusUndefined);
    if (roId.isEmpty() || mChannel->FindRunningOrder(roId) < 0)
        return answer(roId, MOSInterface::kStatusNotFound);
    if (!IsOnAir(roId))
        return EditRunningOrder(command, roId, false, answer);
    // A running order the engine did not take whole at its load is not on
    // air: the channel's copy lacks what the engine refused, and the stored
    // one is edited. The refusal is the channel's once it has run what was
    // sent to it before.
    const QPointer<MOSInterface> self(this);
    mChannel->GetLoadRefusal([self, command, roId, answer](const QString& refusal) {
        if (self)
            self->EditRunningOrder(command, roId, refusal.isEmpty(), answer);
    });
}

void MOSInterface::EditRunningOrder(const QDomElement& command, const QString& roId, bool onAir, const Answer& answer)
{
    if (!mChannel)
        return answer(roId, kStatusUndefined);
    const QString operation = command.attribute(QStringLiteral("operation"));
    const QDomElement target = command.firstChildElement(QStringLiteral("element_target"));
    const QString targetStoryId = MOSChildText(target, "storyID");
    QStringList targetItemIds;
    for (QDomElement id = target.firstChildElement(QStringLiteral("itemID")); !id.isNull();
         id = id.nextSiblingElement(QStringLiteral("itemID")))
        targetItemIds << id.text();
    const QDomElement source = command.firstChildElement(QStringLiteral("element_source"));
    // Looked up again: the channel may have answered a while after the
    // request came.
    const std::int32_t index = mChannel->FindRunningOrder(roId);
    if (index < 0)
        return answer(roId, MOSInterface::kStatusNotFound);
    // The running order on air is edited as the channel holds it: its clips
    // carry the engine's flow items, so that the engine's flow is changed in
    // place and the clip on air is known.
    onAir = onAir && IsOnAir(roId);
    Playlist work = onAir ? mChannel->GetChannelPlaylist() : mChannel->GetListPlaylist(index);

    const QString kind = source.firstChildElement().tagName();
    QString status = kStatusUndefined;
    if (operation == QLatin1String("SWAP")) {
        status = MOSInterface::kStatusUnsupported;
    } else if (operation == QLatin1String("INSERT")) {
        if (kind == QLatin1String("story"))
            status = InsertStories(work, source, targetStoryId);
        else if (kind == QLatin1String("item"))
            status = MOSInterface::kStatusUnsupported;
    } else if (operation == QLatin1String("REPLACE")) {
        if (kind == QLatin1String("story")) {
            status = ReplaceStories(work, source, targetStoryId);
        } else if (kind == QLatin1String("item")) {
            const std::int32_t position = targetItemIds.isEmpty() ? -1 : IndexOfItem(work, targetItemIds.first());
            const ClipParameter* clip = work.GetItem(position);
            const QString slug = clip ? clip->mMosStorySlug : QString();
            const QDomElement item = source.firstChildElement(QStringLiteral("item"));
            if (!item.isNull()) {
                status = ReplaceItem(work, item, targetStoryId, slug, position);
                if (status != kStatusOk)
                    status = QStringLiteral("Item could not be replaced.");
            }
        }
    } else if (operation == QLatin1String("MOVE")) {
        if (kind == QLatin1String("storyID"))
            status = MoveStory(work, MOSChildText(source, "storyID"), targetStoryId);
        else if (kind == QLatin1String("itemID"))
            status = MOSInterface::kStatusUnsupported;
    } else if (operation == QLatin1String("DELETE")) {
        if (kind == QLatin1String("storyID"))
            status = DeleteStories(work, source);
        else if (kind == QLatin1String("itemID"))
            status = MOSInterface::kStatusUnsupported;
    }
    if (status != kStatusOk)
        return answer(roId, status);

    // The stored entry follows the edit on air too, so that the running
    // order reads the same wherever it is taken from; the engine's flow
    // items belong to the channel's copy only.
    const auto store = [this, roId, answer](const Playlist& edited) {
        mChannel->ReplacePlaylist(edited.GetName(), WithoutFlowItems(edited));
        emit mChannel->SigPlaylistChanged();
        answer(roId, kStatusOk);
    };
    if (!onAir)
        return store(work);
    const auto refuse = [roId, answer](const QString& reason) {
        MOSLog(QemCore::LogWarning, QStringLiteral("MOS edit of running order '%1' on air refused: %2")
                                        .arg(roId, reason.isEmpty() ? kPlayingClip : reason));
        answer(roId, reason.isEmpty() ? kPlayingClip
                                      : QStringLiteral("Running order could not be changed on air: ") + reason);
    };
    if (!mChannel->HasCore())
        return refuse(QString());
    // The engine first: the edit stands only when it took it, and the
    // stored entry then becomes what the channel holds. A refused edit is
    // undone on the engine; should the channel hold anything else than the
    // stored running order afterwards, it is loaded again from it.
    const QPointer<MOSInterface> self(this);
    mChannel->UpdatePlaylistFlow(work, [self, roId, store, refuse](bool taken, const Playlist& held,
                                                                    const QString& reason) {
        if (!self || !self->mChannel)
            return;
        if (taken)
            return store(held);
        self->ReloadUnlessStored(roId, held);
        refuse(reason);
    });
}

namespace {

// The same clips of a running order, in the same order, as the device
// makes them of MOS items (the engine's flow items and the channel's play
// state aside).
bool SameRunningOrder(const Playlist& a, const Playlist& b)
{
    if (a.GetCount() != b.GetCount())
        return false;
    for (std::int32_t i = 0; i < a.GetCount(); ++i) {
        const ClipParameter& x = *a.GetItem(i);
        const ClipParameter& y = *b.GetItem(i);
        if (x.mMosStoryId != y.mMosStoryId || x.mMosItemId != y.mMosItemId || x.mMosObjId != y.mMosObjId ||
            x.mVideoNames != y.mVideoNames || x.mVideoInpoint != y.mVideoInpoint ||
            x.mVideoOutpoint != y.mVideoOutpoint)
            return false;
    }
    return true;
}

} // namespace

void MOSInterface::ReloadUnlessStored(const QString& roId, const Playlist& held)
{
    const std::int32_t index = mChannel->FindRunningOrder(roId);
    if (index < 0 || !IsOnAir(roId))
        return;
    const Playlist stored = mChannel->GetListPlaylist(index);
    if (SameRunningOrder(held, stored))
        return;
    // The engine refused the undo too: the stored running order goes to the
    // channel again. Its clips that the engine still holds keep their flow
    // items, so that the engine changes only the others.
    Playlist reload = stored;
    for (std::int32_t i = 0; i < reload.GetCount(); ++i) {
        ClipParameter* clip = reload.GetItem(i);
        for (std::int32_t j = 0; j < held.GetCount(); ++j) {
            const ClipParameter* kept = held.GetItem(j);
            if (kept->mMosStoryId == clip->mMosStoryId && kept->mMosItemId == clip->mMosItemId) {
                clip->mFlowUid = kept->mFlowUid;
                clip->mBlackAfter = kept->mBlackAfter;
                clip->mBlackFlowUid = kept->mBlackFlowUid;
                break;
            }
        }
    }
    MOSLog(QemCore::LogError, QStringLiteral("MOS running order '%1': the engine refused the undo of a refused edit "
                                             "on air too; the channel holds %2 clips and is loaded again from the "
                                             "stored running order (%3 clips).")
                                  .arg(roId, QString::number(held.GetCount()), QString::number(stored.GetCount())));
    mChannel->SetPlaylist(reload);
}

QString MOSInterface::InsertStories(Playlist& playlist, const QDomElement& parent, const QString& targetStoryId)
{
    // The IDs taken: the running order's, then those of the stories before.
    QSet<QString> held = StoryIds(playlist);
    std::int32_t position = -1;
    return WalkStories(
        parent, QStringLiteral("Stories could not be inserted."),
        [&](const QString& storyId) {
            // Looked up again for every story: the stories keep their order
            // in front of the target.
            position = targetStoryId.isEmpty() ? -1 : IndexOfStory(playlist, targetStoryId);
            return TakeStoryId(held, storyId);
        },
        [&](const QDomElement& item, const QString& storyId, const QString& storySlug) {
            const QString status = InsertItem(playlist, item, storyId, storySlug, position);
            if (status == kStatusOk && position != -1)
                ++position;
            return status;
        });
}

QString MOSInterface::ReplaceStories(Playlist& playlist, const QDomElement& parent, const QString& targetStoryId)
{
    if (targetStoryId.isEmpty())
        return kStatusUndefined;
    const QList<std::int32_t> targets = IndicesOfStory(playlist, targetStoryId);
    if (targets.isEmpty())
        return QStringLiteral("Story could not be replaced. Target does not exist.");
    if (TouchesPlayingClip(playlist, targets))
        return kPlayingClip;

    // The new stories, one clip per item, take the place of every clip of
    // the target story; their IDs are the target's or new to the running
    // order.
    QSet<QString> held = StoryIds(playlist);
    held.remove(targetStoryId);
    QList<ClipParameter> clips;
    const QString status = WalkStories(
        parent, QStringLiteral("Story could not be replaced."),
        [&](const QString& storyId) { return TakeStoryId(held, storyId); },
        [&](const QDomElement& item, const QString& storyId, const QString& storySlug) {
            ClipParameter clip;
            QString reason;
            if (!BuildClip(item, storyId, storySlug, clip, reason))
                return kStatusItemInvalid;
            clips << clip;
            return kStatusOk;
        });
    if (status != kStatusOk)
        return status;
    const std::int32_t position = targets.first();
    for (auto index = targets.crbegin(); index != targets.crend(); ++index)
        playlist.RemoveItem(*index);
    for (int i = 0; i < clips.size(); ++i)
        playlist.InsertItem(clips[i], position + i, false);
    return kStatusOk;
}

QString MOSInterface::ReplaceItem(Playlist& playlist, const QDomElement& item, const QString& storyId,
                                  const QString& storySlug, std::int32_t index)
{
    if (item.tagName() != QLatin1String("item"))
        return kStatusUndefined;
    ClipParameter clip;
    QString reason;
    if (!BuildClip(item, storyId, storySlug, clip, reason))
        return kStatusItemInvalid;
    if (index >= 0 && TouchesPlayingClip(playlist, {index}))
        return kPlayingClip;
    if (index < 0)
        return QStringLiteral("Item could not be replaced. Target does not exist.");
    playlist.UpdateItem(clip, index, false);
    return kStatusOk;
}

QString MOSInterface::MoveStory(Playlist& playlist, const QString& sourceStoryId, const QString& targetStoryId)
{
    if (sourceStoryId.isEmpty())
        return kStatusUndefined;
    const QList<std::int32_t> from = IndicesOfStory(playlist, sourceStoryId);
    if (!targetStoryId.isEmpty() && IndexOfStory(playlist, targetStoryId) < 0)
        return QStringLiteral("Story could not be moved.");
    if (from.isEmpty())
        return QStringLiteral("Story could not be moved. Source does not exist.");
    if (TouchesPlayingClip(playlist, from))
        return kPlayingClip;
    if (sourceStoryId == targetStoryId)
        return kStatusOk;

    // Every clip of the story moves, in its order, in front of the target
    // story's first clip (to the end without a target).
    QList<ClipParameter> clips;
    for (std::int32_t index : from)
        clips << *playlist.GetItem(index);
    for (auto index = from.crbegin(); index != from.crend(); ++index)
        playlist.RemoveItem(*index);
    const std::int32_t to = targetStoryId.isEmpty() ? playlist.GetCount() : IndexOfStory(playlist, targetStoryId);
    playlist.SetAllSelected(false);
    for (int i = 0; i < clips.size(); ++i) {
        const std::int32_t at = playlist.InsertItem(clips[i], to + i, false);
        playlist.SetSelected(at, true);
    }
    return kStatusOk;
}

QString MOSInterface::DeleteStories(Playlist& playlist, const QDomElement& source)
{
    QList<std::int32_t> indices;
    for (QDomElement id = source.firstChildElement(QStringLiteral("storyID")); !id.isNull();
         id = id.nextSiblingElement(QStringLiteral("storyID")))
        indices << IndicesOfStory(playlist, id.text());
    return DeleteClips(playlist, indices);
}

QString MOSInterface::DeleteClips(Playlist& playlist, const QList<std::int32_t>& indices)
{
    if (indices.isEmpty())
        return QStringLiteral("Story could not be deleted. Source does not exist.");
    if (TouchesPlayingClip(playlist, indices))
        return kPlayingClip;
    playlist.SetAllSelected(false);
    Playlist::SelectionList selection;
    for (std::int32_t index : indices)
        selection << qMakePair(index, true);
    playlist.SetSelection(selection);
    playlist.DeleteSelected();
    return kStatusOk;
}

} // namespace bc
