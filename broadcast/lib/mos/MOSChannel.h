// bc::MOSChannel: what the MOS device of a channel needs of the channel
// client: the channel's state, its project's playlist list and the ways of
// changing both. The channel client implements it; the MOS device reads and
// changes the channel only through it.
//
// State queries copy what they return while holding the channel core's lock
// and answer the values of a channel without a core (false, -1, defaults)
// while its core is not started. The playlist list is the project's list of
// named playlist entries with a current index (-1 for none); running orders
// are entries whose playlist carries a running-order id.
//
// The object lives in the thread of the MOS device; its signals reach the
// device with Qt's automatic connection type.
#pragma once

#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/values/Playlist.h"
#include "broadcast/lib/values/ProxySettings.h"
#include "qemcore/Message.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace bc {

class MOSChannel : public QObject {
    Q_OBJECT

public:
    explicit MOSChannel(QObject* parent = nullptr) : QObject(parent) {}
    ~MOSChannel() override;

    // ---- Channel state
    // The channel core exists (its thread has started).
    virtual bool HasCore() const = 0;
    // Bit 0x400 of the core's mode word.
    virtual bool IsMOSControlMode() const = 0;
    // Playing (also paused), recording or transforming.
    virtual bool IsRunning() const = 0;
    virtual bool IsTransforming() const = 0;
    // Running at a speed below 0.
    virtual bool IsPlayingBackwards() const = 0;
    // The current index of the core's playlist, at most count - 1.
    virtual std::int32_t GetCurrentPlaylistIndex() const = 0;
    virtual ClipParameter GetPlayoutClip() const = 0;
    // The MOS part of the core's settings.
    virtual MOSSettings GetMOSSettings() const = 0;
    // The engine's version as text; empty without a core.
    virtual QString GetServerVersion() const = 0;
    // The server name of the channel's service status (the device's MOS ID)
    // and the channel number.
    virtual QString GetServerName() const = 0;
    virtual std::int32_t GetChannelNumber() const = 0;
    // A copy of the channel client's selected playlist, and its number of
    // clips (without a copy).
    virtual Playlist GetSelectedPlaylist() const = 0;
    virtual std::int32_t GetSelectedPlaylistCount() const = 0;
    // A copy of the playlist the core holds; an empty playlist without one.
    virtual Playlist GetChannelPlaylist() const = 0;
    // The running-order id of the playlist the core holds (without a copy
    // of it); empty without a core.
    virtual QString GetChannelRunningOrderId() const = 0;

    // ---- Answers that take the engine. Neither call waits: done runs once,
    // later, in this object's thread (a queued call), after everything the
    // device sent to the channel before the call. A channel that loses its
    // core before it answers gives the answer of a channel without a core.
    //
    // The changed playlist handed to the engine at once, as a flow update
    // of the running playout. done(taken, held, reason): taken when the
    // engine took all of it; held is what the channel holds afterwards
    // (with the engine's flow items); reason says why the engine refused it.
    using FlowUpdateDone = std::function<void(bool taken, const Playlist& held, const QString& reason)>;
    virtual void UpdatePlaylistFlow(const Playlist& playlist, FlowUpdateDone done) = 0;
    // done(refusal) once the channel has loaded what was sent to it: why the
    // engine did not take all of the playlist loaded last (empty when it
    // did).
    using LoadRefusalDone = std::function<void(const QString& refusal)>;
    virtual void GetLoadRefusal(LoadRefusalDone done) = 0;

    // ---- The project's playlist list
    virtual QStringList GetPlaylistNames() const = 0;
    virtual std::int32_t GetCurrentListIndex() const = 0;
    // Clamped to -1 .. count - 1.
    virtual void SetCurrentListIndex(std::int32_t index) = 0;
    // The first entry whose playlist carries the running-order id; -1.
    virtual std::int32_t FindRunningOrder(const QString& roId) const = 0;
    // A copy of the entry's playlist (index clamped); an empty playlist for
    // an empty list.
    virtual Playlist GetListPlaylist(std::int32_t index) const = 0;
    // Adds a copy under the name (made unique when taken); its index.
    virtual std::int32_t AddPlaylist(const QString& name, const Playlist& playlist) = 0;
    virtual void RemovePlaylist(std::int32_t index) = 0;
    // Replaces the entry of that name; its index, -1 when there is none.
    virtual std::int32_t ReplacePlaylist(const QString& name, const Playlist& playlist) = 0;

    // ---- Changing the channel
    // Makes the entry current; for an index other than -1 the selected
    // playlist becomes a copy of it and goes to the core (SigCoreSetPlaylist).
    virtual void SelectPlaylist(std::int32_t index) = 0;
    // Removes the entry, then empties the playlist the core holds.
    virtual void RemoveRunningOrder(std::int32_t index) = 0;

public slots:
    virtual void SetMOSControlMode(bool on) = 0;
    // The core takes the playlist (SigCoreSetPlaylist).
    virtual void SetPlaylist(const bc::Playlist& playlist) = 0;

signals:
    void SigPlayoutClipChanged();
    void SigPlaylistChanged();
    void SigState();
    void SigModeChanged();
    void SigMessage(QemCore::MessageDialogHelper message);
    void SigCoreSetPlaylist(bc::Playlist playlist);
};

} // namespace bc

Q_DECLARE_METATYPE(bc::Playlist)
