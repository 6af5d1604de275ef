// Routes a parsed message piece by piece: messages with a <network> block go
// to the network's own handler, the others to the content handler (the
// signal hub). A message whose sender is not known waits in the backlog when
// its flag allows, else it is dropped.
#pragma once

#include "cms/P2P/MessageDispatcherBacklog.h"
#include "cms/P2P/MessageParserResult.h"

#include <memory>

namespace cms {
namespace P2P {

class MessageDispatcher {
public:
    MessageDispatcher(const MessageHandler& networkHandler, const MessageHandler& messageHandler,
                      MessageDispatcherBacklog::Now now = MessageDispatcherBacklog::Now());

    // Called for every result with at least one piece, on the thread that
    // received it.
    void dispatch(const MessageParserResult& result);
    // The peer was added or updated from a description block: its messages
    // held back are delivered now.
    void peerAppeared(const std::shared_ptr<Peer>& peer);

    const MessageDispatcherBacklog& backlog() const { return mBacklog; }

private:
    const MessageHandler mNetworkHandler;
    const MessageHandler mMessageHandler;
    MessageDispatcherBacklog mBacklog;
};

}  // namespace P2P
}  // namespace cms
