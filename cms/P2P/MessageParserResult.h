// A received message as the parser found it: the sender, its peer when it is
// known, two routing flags and the pieces in block order. Copies share one
// record.
#pragma once

#include "cms/P2P/MessagePiece.h"
#include "cms/P2P/Peer.h"

#include <QString>

#include <functional>
#include <iosfwd>
#include <memory>
#include <vector>

namespace cms {
namespace P2P {

// The handler a message is delivered to, piece by piece, with its sender.
using MessageHandler = std::function<void(const std::shared_ptr<Peer>&, const std::shared_ptr<MessagePiece>&)>;

class MessageParserResult {
public:
    MessageParserResult();

    bool hasAnyPiece() const { return !mImpl->pieces.empty(); }
    bool hasKnownPeer() const { return mImpl->peer != nullptr; }
    const std::shared_ptr<Peer>& peer() const { return mImpl->peer; }
    void setPeer(const std::shared_ptr<Peer>& peer) { mImpl->peer = peer; }
    const QString& sender() const { return mImpl->sender; }
    void setSender(const QString& sender) { mImpl->sender = sender; }
    // The envelope holds at least one <network> block.
    bool isNetworkMessage() const { return mImpl->isNetworkMessage; }
    void setNetworkMessage(bool value) { mImpl->isNetworkMessage = value; }
    // A message of a sender not yet known may wait for the sender's
    // description in the backlog.
    bool keepIfSenderUnknown() const { return mImpl->keepIfSenderUnknown; }
    void setKeepIfSenderUnknown(bool value) { mImpl->keepIfSenderUnknown = value; }
    void addPiece(const std::shared_ptr<MessagePiece>& piece) { mImpl->pieces.push_back(piece); }
    const std::vector<std::shared_ptr<MessagePiece>>& pieces() const { return mImpl->pieces; }
    // A fresh record: this result no longer shares the old one.
    void reset();

    // With a peer: whether it is this very object; without: whether the
    // sender text equals the peer's id.
    bool isFrom(const std::shared_ptr<Peer>& peer) const;
    // Calls the handler with (peer, piece) for every piece, in order. An
    // empty handler is a programming error (std::bad_function_call).
    void deliver(const MessageHandler& handler) const;

    // "MessageParserResult (@address) from SENDER with PIECE, PIECE".
    void print(std::ostream& out) const;

private:
    struct Impl {
        QString sender;
        bool isNetworkMessage = false;
        bool keepIfSenderUnknown = true;
        std::shared_ptr<Peer> peer;
        std::vector<std::shared_ptr<MessagePiece>> pieces;
    };
    std::shared_ptr<Impl> mImpl;
};

}  // namespace P2P
}  // namespace cms
