// qemtest::MosTestChannel: the channel a MOS device under test belongs to.
// The test sets its state; it keeps a playlist list of named entries and
// records what the device asked of the channel (playlists sent to the core,
// user messages, mode changes, playlist-change signals). Helpers build
// running-order playlists and show their clips as "story/item" pairs.
#pragma once

#include "broadcast/lib/mos/MOSChannel.h"

#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace qemtest {

class MosTestChannel : public bc::MOSChannel {
public:
    struct Entry {
        QString name;
        bc::Playlist playlist;
    };

    MosTestChannel()
    {
        connect(this, &MOSChannel::SigCoreSetPlaylist, this, [this](const bc::Playlist& playlist) {
            coreSetPlaylists << playlist;
            channelPlaylist = playlist;
        });
        connect(this, &MOSChannel::SigMessage, this,
                [this](const QemCore::MessageDialogHelper& message) { messages << message; });
        connect(this, &MOSChannel::SigPlaylistChanged, this, [this] { ++playlistChanges; });
    }

    bool HasCore() const override { return core; }
    bool IsMOSControlMode() const override { return mosControl; }
    bool IsRunning() const override { return running; }
    bool IsTransforming() const override { return transforming; }
    bool IsPlayingBackwards() const override { return running && backwards; }
    std::int32_t GetCurrentPlaylistIndex() const override { return currentClip; }
    bc::ClipParameter GetPlayoutClip() const override { return playout; }
    bc::MOSSettings GetMOSSettings() const override { return settings; }
    QString GetServerVersion() const override { return QStringLiteral("6.0.0.0"); }
    QString GetServerName() const override { return QStringLiteral("OSTREL1"); }
    std::int32_t GetChannelNumber() const override { return 2; }
    bc::Playlist GetSelectedPlaylist() const override
    {
        ++playlistCopies;
        return selected;
    }
    std::int32_t GetSelectedPlaylistCount() const override { return selected.GetCount(); }
    bc::Playlist GetChannelPlaylist() const override
    {
        ++playlistCopies;
        return channelPlaylist;
    }
    QString GetChannelRunningOrderId() const override { return channelPlaylist.GetRunningOrderId(); }
    // Both answer through a queued call, as a channel with a worker does;
    // while holdAnswers is set the answers wait for ReleaseAnswers, and with
    // answerDelayMs each flow update is answered that long after the one
    // before it (an engine that takes that long).
    void UpdatePlaylistFlow(const bc::Playlist& playlist, FlowUpdateDone done) override
    {
        Answer(
            [this, playlist, done] {
                const bool taken = flowAccepted;
                if (taken) {
                    channelPlaylist = playlist;
                    flowUpdates << playlist;
                }
                done(taken, channelPlaylist, taken ? QString() : flowRefusal);
            },
            answerDelayMs);
    }
    void GetLoadRefusal(LoadRefusalDone done) override
    {
        Answer([this, done] { done(loadRefusal); });
    }
    // The answers held so far go out (queued); the number of them.
    int ReleaseAnswers()
    {
        const QList<std::function<void()>> answers = heldAnswers;
        heldAnswers.clear();
        for (const std::function<void()>& answer : answers)
            QMetaObject::invokeMethod(this, answer, Qt::QueuedConnection);
        return answers.size();
    }

    QStringList GetPlaylistNames() const override
    {
        QStringList names;
        for (const Entry& entry : list)
            names << entry.name;
        return names;
    }
    std::int32_t GetCurrentListIndex() const override { return current; }
    void SetCurrentListIndex(std::int32_t index) override { current = qBound(-1, index, list.size() - 1); }
    std::int32_t FindRunningOrder(const QString& roId) const override
    {
        for (int i = 0; i < list.size(); ++i)
            if (list[i].playlist.GetRunningOrderId() == roId)
                return i;
        return -1;
    }
    bc::Playlist GetListPlaylist(std::int32_t index) const override
    {
        ++playlistCopies;
        if (list.isEmpty())
            return bc::Playlist(bc::Playlist::DefaultReserve, QString());
        return list[qBound(0, index, list.size() - 1)].playlist;
    }
    std::int32_t AddPlaylist(const QString& name, const bc::Playlist& playlist) override
    {
        QString unique = name;
        for (int n = 2; GetPlaylistNames().contains(unique); ++n)
            unique = QStringLiteral("%1 (%2)").arg(name).arg(n);
        Entry entry{unique, playlist};
        entry.playlist.SetName(unique);
        list << entry;
        return list.size() - 1;
    }
    void RemovePlaylist(std::int32_t index) override
    {
        if (index < 0 || index >= list.size())
            return;
        list.removeAt(index);
        if (current == index)
            current = -1;
        else if (current > index)
            --current;
    }
    std::int32_t ReplacePlaylist(const QString& name, const bc::Playlist& playlist) override
    {
        const int index = GetPlaylistNames().indexOf(name);
        if (index >= 0)
            list[index].playlist = playlist;
        return index;
    }
    void SelectPlaylist(std::int32_t index) override
    {
        SetCurrentListIndex(index);
        if (index == -1 || list.isEmpty())
            return;
        selected = list[current].playlist;
        emit SigCoreSetPlaylist(selected);
    }
    void RemoveRunningOrder(std::int32_t index) override
    {
        RemovePlaylist(index);
        channelPlaylist = bc::Playlist(bc::Playlist::DefaultReserve, QString());
    }
    void SetMOSControlMode(bool on) override
    {
        mosControl = on;
        modeCalls << on;
    }
    void SetPlaylist(const bc::Playlist& playlist) override { emit SigCoreSetPlaylist(playlist); }

    bool holdAnswers = false;
    int answerDelayMs = 0;
    QList<std::function<void()>> heldAnswers;
    bool core = true;
    bool mosControl = false;
    bool running = false;
    bool transforming = false;
    bool backwards = false;
    bool flowAccepted = true;
    QString flowRefusal;  // the reason of a refused flow update
    QString loadRefusal;  // why the engine did not take the playlist loaded
    std::int32_t currentClip = -1;
    bc::ClipParameter playout;
    bc::MOSSettings settings;
    bc::Playlist selected;
    bc::Playlist channelPlaylist;
    QList<Entry> list;
    std::int32_t current = -1;

    QList<bc::Playlist> coreSetPlaylists;
    QList<bc::Playlist> flowUpdates;  // what the engine took on air
    QList<QemCore::MessageDialogHelper> messages;
    QList<bool> modeCalls;
    int playlistChanges = 0;
    // Whole playlists the device had copied out of the channel.
    mutable int playlistCopies = 0;

private:
    void Answer(std::function<void()> answer, int delayMs = 0)
    {
        if (holdAnswers) {
            heldAnswers << std::move(answer);
        } else if (delayMs > 0) {
            // One after the other, each delayMs after the one before.
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            mNextAnswerAt = std::max(mNextAnswerAt, now) + delayMs;
            QTimer::singleShot(static_cast<int>(mNextAnswerAt - now), this, std::move(answer));
        } else {
            QMetaObject::invokeMethod(this, std::move(answer), Qt::QueuedConnection);
        }
    }
    qint64 mNextAnswerAt = 0;
};

// A clip of a running order as the device makes it: story and item ids.
inline bc::ClipParameter MosClip(const QString& storyId, const QString& itemId)
{
    bc::ClipParameter clip;
    clip.mMosStoryId = storyId;
    clip.mMosItemId = itemId;
    clip.mMosObjId = QStringLiteral("OBJ-") + itemId;
    clip.mVideoEnabled = true;
    return clip;
}

// A running-order playlist: roID, name and the clips (story, item) pairs.
inline bc::Playlist RunningOrder(const QString& roId, const QString& name, const QList<QPair<QString, QString>>& clips)
{
    bc::Playlist playlist(bc::Playlist::DefaultReserve, name);
    playlist.mRunningOrderId = roId;
    playlist.mRunningOrderSlug = name;
    for (const auto& clip : clips)
        playlist.AppendItem(MosClip(clip.first, clip.second), false);
    return playlist;
}

// "S1/I1 S1/I2 S2/I3": the clips of a playlist by story and item.
inline QString Layout(const bc::Playlist& playlist)
{
    QStringList parts;
    for (int i = 0; i < playlist.GetCount(); ++i)
        parts << playlist.GetItem(i)->mMosStoryId + QLatin1Char('/') + playlist.GetItem(i)->mMosItemId;
    return parts.join(QLatin1Char(' '));
}

} // namespace qemtest
