// The peer network's output towards the content system: content blocks
// received from peers come out as one Qt signal per tag, with the sender's
// description and the block as a document. The signals are emitted on the
// network thread that received the message; receivers in other threads get
// them queued by their connections.
#pragma once

#include "cms/P2P/MessagePiece.h"
#include "cms/P2P/Peer.h"
#include "cms/P2P/PeerDescription.h"

#include <QDomDocument>
#include <QObject>

#include <memory>

namespace cms {
namespace P2P {

class PeerTable;

class NetworkSignals : public QObject {
    Q_OBJECT

public:
    explicit NetworkSignals(QObject* parent = nullptr);

    // The network's peer table while it is connected, else null (not owned).
    void setPeerTable(const PeerTable* peerTable) { mPeerTable = peerTable; }
    const PeerTable* peerTable() const { return mPeerTable; }

    // The content handler of the dispatcher: emits the signal of the block's
    // tag; a block with an unknown tag is logged and dropped, one with the
    // tag "sender" is ignored.
    void handleMessage(const std::shared_ptr<Peer>& peer, const std::shared_ptr<MessagePiece>& piece);

signals:
    void NewQueryMessage(const PeerDescription& peer, const QDomDocument& document);
    void NewResultMessage(const PeerDescription& peer, const QDomDocument& document);
    void NewUpdateMessage(const PeerDescription& peer, const QDomDocument& document);
    void NewJobMessage(const PeerDescription& peer, const QDomDocument& document);
    void NewNotificationMessage(const PeerDescription& peer, const QDomDocument& document);
    void NewMetaEditMessage(const PeerDescription& peer, const QDomDocument& document);
    void NewPropertiesMessage(const PeerDescription& peer, const QDomDocument& document);
    void NewConfigMessage(const PeerDescription& peer, const QDomDocument& document);
    void NewConversionTypesMessage(const PeerDescription& peer, const QDomDocument& document);
    void NewTaskMessage(const PeerDescription& peer, const QDomDocument& document);
    void NewServiceQueryMessage(const PeerDescription& peer, const QDomDocument& document);
    void NewServiceResultMessage(const PeerDescription& peer, const QDomDocument& document);
    void NewCommandControlMessage(const PeerDescription& peer, const QDomDocument& document);

private:
    const PeerTable* mPeerTable = nullptr;
};

}  // namespace P2P
}  // namespace cms
