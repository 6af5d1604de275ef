// The MOS device's view of a channel client (see ClientInterfaceMOS.h).
#include "broadcast/lib/client/ClientInterfaceMOS.h"

#include "broadcast/lib/worker/ClientCore.h"
#include "broadcast/lib/client/ClientInterface.h"

#include <QMetaObject>

#include <algorithm>
#include <functional>
#include <utility>

namespace bc {

namespace {

// Asks the worker on the device's behalf, behind what the client sent it
// before (the loads of the device's lists among them). The answer comes
// back to the device's thread through channel, which it does not outlive;
// a worker that never runs work (it went away first, or there is none)
// answers absent there.
template <class Result>
void AskWorker(const std::shared_ptr<ClientCoreHandle>& core, QObject* channel, const char* what,
               std::function<Result(ClientCore& core)> work, std::function<void(const Result&)> done, Result absent)
{
    if (!core) {
        QMetaObject::invokeMethod(
            channel, [done = std::move(done), absent = std::move(absent)] { done(absent); }, Qt::QueuedConnection);
        return;
    }
    core->Ask<Result>(what, std::move(work), channel,
                      [done = std::move(done), absent = std::move(absent)](WorkerAnswer<Result> answer) {
                          done(answer.Answered() ? *answer.result : absent);
                      });
}

struct FlowAnswer {
    bool taken = false;
    Playlist held;
    QString reason;
};

}  // namespace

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

// Read from the published playlist, which is not copied for it.
std::int32_t ClientInterfaceMOSChannel::GetCurrentPlaylistIndex() const
{
    const auto state = PublishedState();
    return state ? std::min(state->playlist.GetCurrentIndex(), state->playlist.GetCount() - 1) : -1;
}

QString ClientInterfaceMOSChannel::GetChannelRunningOrderId() const
{
    const auto state = PublishedState();
    return state ? state->playlist.GetRunningOrderId() : QString();
}

ClipParameter ClientInterfaceMOSChannel::GetPlayoutClip() const { return mClient.GetPlayoutClip(); }
MOSSettings ClientInterfaceMOSChannel::GetMOSSettings() const { return mClient.GetCoreSettings().mMos; }

QString ClientInterfaceMOSChannel::GetServerVersion() const
{
    const auto core = mClient.GetCore();
    return core ? core->GetSnapshot()->engineVersion : QString();
}

QString ClientInterfaceMOSChannel::GetServerName() const
{
    return QString::fromStdString(mClient.GetServerInfo().mName);
}

std::int32_t ClientInterfaceMOSChannel::GetChannelNumber() const { return mClient.GetServerInfo().mChannel; }
Playlist ClientInterfaceMOSChannel::GetSelectedPlaylist() const { return mClient.Project().mPlaylist; }
std::int32_t ClientInterfaceMOSChannel::GetSelectedPlaylistCount() const { return mClient.Project().mPlaylist.GetCount(); }
Playlist ClientInterfaceMOSChannel::GetChannelPlaylist() const { return mClient.GetCorePlaylist(); }

// The worker scans the edit's clips on the server and has the engine load
// it on its own thread; the device does not wait for those round trips.
void ClientInterfaceMOSChannel::UpdatePlaylistFlow(const Playlist& playlist, FlowUpdateDone done)
{
    AskWorker<FlowAnswer>(
        mClient.GetCore(), this, "the flow update of the newsroom device's list",
        [playlist](ClientCore& core) {
            FlowAnswer answer;
            answer.held = playlist;
            answer.taken = core.FlowUpdatePlaylist(answer.held, answer.reason);
            return answer;
        },
        [done](const FlowAnswer& answer) { done(answer.taken, answer.held, answer.reason); },
        FlowAnswer{false, playlist, QStringLiteral("the channel is not connected to its engine")});
}

void ClientInterfaceMOSChannel::GetLoadRefusal(LoadRefusalDone done)
{
    AskWorker<QString>(
        mClient.GetCore(), this, "the newsroom device's question why the last load was refused",
        [](ClientCore& core) { return core.GetPlaylistRefusal(); },
        [done](const QString& refusal) { done(refusal); }, QString());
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
