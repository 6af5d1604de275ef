#include "cms/P2P/MessageDispatcher.h"

namespace cms {
namespace P2P {

MessageDispatcher::MessageDispatcher(const MessageHandler& networkHandler, const MessageHandler& messageHandler,
                                     MessageDispatcherBacklog::Now now)
    : mNetworkHandler(networkHandler), mMessageHandler(messageHandler), mBacklog(std::move(now))
{
}

void MessageDispatcher::dispatch(const MessageParserResult& result)
{
    const MessageHandler& handler = result.isNetworkMessage() ? mNetworkHandler : mMessageHandler;
    if (result.hasKnownPeer())
        result.deliver(handler);
    else if (result.keepIfSenderUnknown())
        mBacklog.store(MessageDelivery(result, handler));
    // Else dropped without a log line: discovery, disconnect, update, result
    // and "omek" queries of unknown senders.
}

void MessageDispatcher::peerAppeared(const std::shared_ptr<Peer>& peer)
{
    mBacklog.release(peer);
}

}  // namespace P2P
}  // namespace cms
