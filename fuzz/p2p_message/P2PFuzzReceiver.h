// The receiving side of the peer network as far as it is built: a peer table
// with one known peer "A", the parser, the dispatcher with the signal hub as
// content handler and a network handler that walks the described peers.
#pragma once

#include "cms/P2P/MessageDispatcher.h"
#include "cms/P2P/MessageParser.h"
#include "cms/P2P/NetworkSignals.h"
#include "cms/P2P/PeerTable.h"
#include "cms/P2P/StreamRequestTable.h"

#include <memory>
#include <sstream>
#include <vector>

namespace p2pfuzz {

// Drives received bytes through the parser, the dispatcher and its two handlers, one for network
// pieces and one that passes the rest to the hub. The parser, hub and dispatcher callbacks hold
// pointers into this object, so an instance must stay at one address. The fuzz targets keep it
// static, so peers described by one input are still in the table for the next.
class Receiver {
public:
    Receiver()
        : mTable(std::make_shared<cms::P2P::Peer>("Browser", "fuzz", "self", "self", "m", "127.0.0.1", 30001,
                                                  cms::P2P::PeerState::Online, "1.3", true, "", "", QStringList{})),
          mParser("self", &mTable),
          mStreams(nullptr),
          mDispatcher(
              [this](const std::shared_ptr<cms::P2P::Peer>&, const std::shared_ptr<cms::P2P::MessagePiece>& piece) {
                  network(piece);
              },
              [this](const std::shared_ptr<cms::P2P::Peer>& peer,
                     const std::shared_ptr<cms::P2P::MessagePiece>& piece) { mHub.handleMessage(peer, piece); })
    {
        mTable.addOrUpdatePeer(std::make_shared<cms::P2P::Peer>("Agent", "a", "A", "A", "m", "10.0.0.2", 9961,
                                                                cms::P2P::PeerState::Online, "1.3", true, "", "",
                                                                QStringList{}));
        mHub.setPeerTable(&mTable);
        // No other request is ever added, so this is the only one a stream response can be matched
        // with.
        mStreams.add("1", &mPending);
    }

    void receive(const std::vector<char>& bytes)
    {
        const cms::P2P::MessageParserResult result = mParser.parse(bytes);
        std::ostringstream out;
        // Printed before the check for pieces, so that the printing code also runs on results that
        // hold none.
        result.print(out);
        if (result.hasAnyPiece())
            mDispatcher.dispatch(result);
    }

private:
    // Pieces of any other type, and documents of any other type than "stream-response", are
    // dropped here without a sign.
    void network(const std::shared_ptr<cms::P2P::MessagePiece>& piece)
    {
        if (auto info = std::dynamic_pointer_cast<cms::P2P::PeerInfoMessagePiece>(piece)) {
            info->forEachPeer([this](const std::shared_ptr<cms::P2P::Peer>& peer) {
                (void)peer->toString();
                // The peer goes into the table before the dispatcher hears of it, so work done by
                // peerAppeared can already find it there. That call re-enters the dispatcher from
                // within its own handler.
                mTable.describePeer(peer);
                mDispatcher.peerAppeared(peer);
            });
        } else if (auto document = std::dynamic_pointer_cast<cms::P2P::XmlDocumentMessagePiece>(piece)) {
            if (document->getType() == QLatin1String("stream-response"))
                mStreams.handleResponse(document->getDocument());
        }
    }

    cms::P2P::PeerTable mTable;
    cms::P2P::MessageParser mParser;
    cms::P2P::NetworkSignals mHub;
    cms::P2P::StreamRequestTable mStreams;
    cms::P2P::PendingStreamRequest mPending;
    cms::P2P::MessageDispatcher mDispatcher;
};

}  // namespace p2pfuzz
