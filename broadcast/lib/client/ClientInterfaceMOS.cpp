// The MOS device's view of a channel client (see ClientInterfaceMOS.h).
#include "broadcast/lib/client/ClientInterfaceMOS.h"

#include "broadcast/lib/worker/ClientCore.h"
#include "broadcast/lib/client/ClientInterface.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>

namespace bc {

ClientInterfaceMOSChannel::ClientInterfaceMOSChannel(ClientInterface& client) : MOSChannel(&client), mClient(client)
{
    // The channel's notices reach the device through this object.
    connect(&client, &ClientInterface::SigPlayoutClipChanged, this, &MOSChannel::SigPlayoutClipChanged);
    connect(&client, &ClientInterface::SigPlaylistChanged, this, &MOSChannel::SigPlaylistChanged);
    connect(&client, &ClientInterface::SigState, this, &MOSChannel::SigState);
    connect(&client, &ClientInterface::SigModeChanged, this, &MOSChannel::SigModeChanged);
    // The device's messages and playlists go out through the client.
    connect(this, &MOSChannel::SigMessage, &client, &ClientInterface::SigMessage);
    connect(this, &MOSChannel::SigCoreSetPlaylist, &client, &ClientInterface::SigCoreSetPlaylist);
}

ClientInterfaceMOSChannel::~ClientInterfaceMOSChannel() = default;

bool ClientInterfaceMOSChannel::HasCore() const { return mClient.HasCore(); }
bool ClientInterfaceMOSChannel::IsMOSControlMode() const { return (mClient.GetMode() & ClientCore::ModeMosControl) != 0; }

// The transport's state as the worker published it last: the device asks
// without waiting for the worker's engine.
std::shared_ptr<const ChannelSnapshot> ClientInterfaceMOSChannel::PublishedState() const
{
    const auto core = mClient.GetCore();
    return core ? core->GetSnapshot() : nullptr;
}

bool ClientInterfaceMOSChannel::IsRunning() const
{
    const auto state = PublishedState();
    return state && state->running;
}

bool ClientInterfaceMOSChannel::IsTransforming() const
{
    const auto state = PublishedState();
    return state && state->transcodeRunning;
}

bool ClientInterfaceMOSChannel::IsPlayingBackwards() const
{
    const auto state = PublishedState();
    return state && state->IsPlayingBackwards();
}

std::int32_t ClientInterfaceMOSChannel::GetCurrentPlaylistIndex() const
{
    const Playlist playlist = mClient.GetCorePlaylist();
    return std::min(playlist.GetCurrentIndex(), playlist.GetCount() - 1);
}

ClipParameter ClientInterfaceMOSChannel::GetPlayoutClip() const { return mClient.GetPlayoutClip(); }
MOSSettings ClientInterfaceMOSChannel::GetMOSSettings() const { return mClient.GetCoreSettings().mMos; }

QString ClientInterfaceMOSChannel::GetServerVersion() const
{
    const auto core = mClient.GetCore();
    return core ? core->GetEngineVersionText() : QString();
}

QString ClientInterfaceMOSChannel::GetServerName() const
{
    return QString::fromStdString(mClient.GetServerInfo().mName);
}

std::int32_t ClientInterfaceMOSChannel::GetChannelNumber() const { return mClient.GetServerInfo().mChannel; }
Playlist ClientInterfaceMOSChannel::GetSelectedPlaylist() const { return mClient.Project().mPlaylist; }
Playlist ClientInterfaceMOSChannel::GetChannelPlaylist() const { return mClient.GetCorePlaylist(); }

// Both run on the worker's thread, between its queued commands: the device
// waits for the worker's answer. The worker scans the edit's clips on the
// server without its lock, so that no one else waits for those scans on it.
bool ClientInterfaceMOSChannel::UpdatePlaylistFlow(Playlist& playlist, QString& reason)
{
    const auto core = mClient.GetCore();
    if (!core) {
        reason = QStringLiteral("the channel is not connected to its engine");
        return false;
    }
    bool taken = false;
    const auto update = [&] { taken = core->FlowUpdatePlaylist(playlist, reason); };
    if (QThread::currentThread() == core->thread() || !core->thread()->isRunning())
        update();
    else
        QMetaObject::invokeMethod(core.get(), update, Qt::BlockingQueuedConnection);
    return taken;
}

QString ClientInterfaceMOSChannel::GetLoadRefusal()
{
    const auto core = mClient.GetCore();
    if (!core)
        return QString();
    // The load was queued to the worker: it has run once this call has.
    if (QThread::currentThread() != core->thread() && core->thread()->isRunning())
        QMetaObject::invokeMethod(core.get(), [] {}, Qt::BlockingQueuedConnection);
    return core->GetPlaylistRefusal();
}

QStringList ClientInterfaceMOSChannel::GetPlaylistNames() const { return mClient.GetPlaylistNames(); }
std::int32_t ClientInterfaceMOSChannel::GetCurrentListIndex() const { return mClient.Project().mRundown.GetCurrentIndex(); }
void ClientInterfaceMOSChannel::SetCurrentListIndex(std::int32_t index) { mClient.Project().mRundown.SetCurrentIndex(index); }

std::int32_t ClientInterfaceMOSChannel::FindRunningOrder(const QString& roId) const
{
    return mClient.Project().mRundown.IndexOfRunningOrder(roId);
}

Playlist ClientInterfaceMOSChannel::GetListPlaylist(std::int32_t index) const
{
    return mClient.Project().mRundown.GetPlaylist(index);
}

std::int32_t ClientInterfaceMOSChannel::AddPlaylist(const QString& name, const Playlist& playlist)
{
    return mClient.Project().mRundown.AddPlaylist(name, playlist);
}

void ClientInterfaceMOSChannel::RemovePlaylist(std::int32_t index) { mClient.Project().mRundown.RemovePlaylist(index); }

std::int32_t ClientInterfaceMOSChannel::ReplacePlaylist(const QString& name, const Playlist& playlist)
{
    return mClient.Project().mRundown.ReplacePlaylist(name, playlist);
}

void ClientInterfaceMOSChannel::SelectPlaylist(std::int32_t index) { mClient.SelectPlaylist(index); }
void ClientInterfaceMOSChannel::RemoveRunningOrder(std::int32_t index) { mClient.RemoveRundownEntry(index); }
void ClientInterfaceMOSChannel::SetMOSControlMode(bool on) { mClient.SetMOSControlMode(on); }
void ClientInterfaceMOSChannel::SetPlaylist(const Playlist& playlist) { mClient.SetPlaylist(playlist); }

}  // namespace bc
