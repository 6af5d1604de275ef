// The channel as the MOS device sees it: a bc::MOSChannel over a channel
// client, its project and its worker. It lives in the client's thread, as a
// Qt child of the client, and is the Qt parent of the device. The worker's
// answers to the device come to this object, and are dropped once it has
// gone.
#pragma once

#include "broadcast/lib/mos/MOSChannel.h"

#include <memory>

namespace bc {

struct ChannelSnapshot;
class ClientInterface;

class ClientInterfaceMOSChannel : public MOSChannel {
    Q_OBJECT

public:
    explicit ClientInterfaceMOSChannel(ClientInterface& client);
    ~ClientInterfaceMOSChannel() override;

    bool HasCore() const override;
    bool IsMOSControlMode() const override;
    bool IsRunning() const override;
    bool IsTransforming() const override;
    bool IsPlayingBackwards() const override;
    std::int32_t GetCurrentPlaylistIndex() const override;
    ClipParameter GetPlayoutClip() const override;
    MOSSettings GetMOSSettings() const override;
    QString GetServerVersion() const override;
    QString GetServerName() const override;
    std::int32_t GetChannelNumber() const override;
    Playlist GetSelectedPlaylist() const override;
    std::int32_t GetSelectedPlaylistCount() const override;
    Playlist GetChannelPlaylist() const override;
    QString GetChannelRunningOrderId() const override;
    void UpdatePlaylistFlow(const Playlist& playlist, FlowUpdateDone done) override;
    void GetLoadRefusal(LoadRefusalDone done) override;

    QStringList GetPlaylistNames() const override;
    std::int32_t GetCurrentListIndex() const override;
    void SetCurrentListIndex(std::int32_t index) override;
    std::int32_t FindRunningOrder(const QString& roId) const override;
    Playlist GetListPlaylist(std::int32_t index) const override;
    std::int32_t AddPlaylist(const QString& name, const Playlist& playlist) override;
    void RemovePlaylist(std::int32_t index) override;
    std::int32_t ReplacePlaylist(const QString& name, const Playlist& playlist) override;

    void SelectPlaylist(std::int32_t index) override;
    void RemoveRunningOrder(std::int32_t index) override;

public slots:
    void SetMOSControlMode(bool on) override;
    void SetPlaylist(const bc::Playlist& playlist) override;

private:
    // The worker's latest snapshot; null without a worker.
    std::shared_ptr<const ChannelSnapshot> PublishedState() const;

    ClientInterface& mClient;
};

}  // namespace bc
