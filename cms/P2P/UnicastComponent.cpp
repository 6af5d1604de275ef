/*
 * Accepts TCP connections from peers, passes each message body read from them to the receive
 * function, and routes outgoing messages to one sender per peer. startAccept and handleAccept form
 * a loop with one accept pending at a time; a taken connection goes to receive, whose receiver
 * delivers a body to handleMessage, and the connection's two callbacks lead back to receive or to
 * removeConnection. Outgoing messages pass through sendMessage, doSendMessage and getSender. The
 * connection set, the sender map and the stopping flag have no lock: they are used in the strand,
 * so a callback from elsewhere has to be dispatched there first.
 */
#include "cms/P2P/UnicastComponent.h"

#include "cms/P2P/MessagePiece.h"
#include "cms/P2P/NetworkLog.h"
#include "cms/P2P/UnicastMessageReceiver.h"
#include "cms/P2P/UnicastMessageSender.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

#include <sstream>

namespace cms {
namespace P2P {

namespace {

const char* const kUnicastComponentSource = "vrel/cms/P2P/UnicastComponent";

namespace ip = boost::asio::ip;

}  // namespace

// Everything that can fail happens before startAccept, so a throwing constructor leaves no handler
// behind that refers to this object. An unkeyedLimit of 0 is raised to 1 because boundUnkeyed
// returns only when its count is below the limit, and no count is below 0.
UnicastComponent::UnicastComponent(boost::asio::io_context& io, ReceiveFunction receive, PeerFunction peerFunction,
                                   bool probe, const std::string& localAddress, std::uint16_t firstPort,
                                   std::uint16_t lastPort, bool localMode, std::shared_mutex* peerLock,
                                   FrameReader::HeadCheck headCheck, std::size_t unkeyedLimit)
    : mIo(io), mReceive(std::move(receive)), mPeerFunction(std::move(peerFunction)), mPeerLock(peerLock),
      mHeadCheck(std::move(headCheck)), mUnkeyedLimit(unkeyedLimit > 0 ? unkeyedLimit : 1), mStrand(io.get_executor()),
      mAcceptor(io), mLocalMode(localMode)
{
    const ip::address address = ip::make_address(localAddress);
    if (lastPort < firstPort)
        lastPort = firstPort;
    mAcceptor.open(ip::tcp::v4());
    // Reuse-address lets the component bind a port again at once after a
    // restart, while connections it closed there wait out TIME_WAIT;
    // without it the port stays taken for a minute (a fixed port fails, a
    // range moves on to the next port). A port that another socket listens
    // on still refuses the bind.
    mAcceptor.set_option(ip::tcp::acceptor::reuse_address(true));
    // A connection that succeeds proves that something listens on firstPort, and construction
    // fails as if the bind had. Any connect error counts as nobody listening. Only firstPort is
    // probed, not the rest of the range.
    if (probe) {
        ip::tcp::socket probeSocket(io);
        boost::system::error_code connectError;
        probeSocket.connect(ip::tcp::endpoint(address, firstPort), connectError);
        boost::system::error_code closeError;
        probeSocket.close(closeError);
        if (closeError)
            throw boost::system::system_error(closeError, "close");
        if (!connectError)
            throw boost::system::system_error(boost::asio::error::address_in_use, "bind");
    }
    boost::system::error_code bindError;
    bool bound = false;
    // The counter is wider than a port so that the loop can end: with lastPort 65535 it reaches
    // 65536, where a 16-bit counter would wrap to 0 and start over.
    for (std::uint32_t port = firstPort; port <= lastPort; ++port) {
        bindError.clear();
        mAcceptor.bind(ip::tcp::endpoint(address, static_cast<std::uint16_t>(port)), bindError);
        if (!bindError) {
            bound = true;
            break;
        }
    }
    // bindError now holds the result for the last port tried, so that one decides which line is
    // logged and which error is thrown, whatever the earlier ports reported.
    if (!bound) {
        if (bindError == boost::asio::error::address_in_use)
            writeLog(kLogInfo, printForm() + " could not find an open port in given range.");
        else
            writeLogAt(kLogError,
                       printForm() + " encountered error while trying to find an open port (" +
                           bindError.category().name() + ":" + std::to_string(bindError.value()) + ").",
                       kUnicastComponentSource, __LINE__, "cms::P2P::UnicastComponent::UnicastComponent");
        throw boost::system::system_error(bindError, "bind");
    }
    mAcceptor.listen(ip::tcp::socket::max_listen_connections);
    startAccept();
}

UnicastComponent::~UnicastComponent() = default;

std::string UnicastComponent::printForm() const
{
    return "UnicastComponent (@" + addressText(this) + ")";
}

// Asks the socket instead of remembering a number, so it gives the port that the search settled
// on. After doStop has closed the acceptor this throws.
std::uint16_t UnicastComponent::getPort() const
{
    boost::system::error_code error;
    const ip::tcp::endpoint endpoint = mAcceptor.local_endpoint(error);
    if (error)
        throw boost::system::system_error(error, "local_endpoint");
    return endpoint.port();
}

void UnicastComponent::sendMessage(const std::shared_ptr<Peer>& peer, std::string message)
{
    // Posted from other threads; run at once from an I/O thread when the
    // strand is free (an answer sent while a message is handled).
    boost::asio::dispatch(mStrand,
                          [this, peer, message = std::move(message)]() mutable { doSendMessage(peer, message); });
}

void UnicastComponent::stop()
{
    boost::asio::post(mStrand, [this]() { doStop(); });
}

// The connection object is made before there is a peer because the accept needs its socket to
// fill. The completion handler holds the shared pointer and so keeps it alive while the accept is
// pending.
void UnicastComponent::startAccept()
{
    // The receivers call the callbacks in the connection's strand: they go
    // on in the component's (at once when called from within it).
    auto connection = std::make_shared<UnicastConnection>(
        mIo, [this](const ConnectionPtr& c) { boost::asio::dispatch(mStrand, [this, c]() { removeConnection(c); }); },
        [this](const ConnectionPtr& c) { boost::asio::dispatch(mStrand, [this, c]() { receive(c); }); });
    mAcceptor.async_accept(connection->socket(),
                           boost::asio::bind_executor(mStrand, [this, connection](const boost::system::error_code& e) {
                               handleAccept(connection, e);
                           }));
}

void UnicastComponent::handleAccept(const ConnectionPtr& connection, const boost::system::error_code& error)
{
    if (error || mStopping) {
        // Returning here ends the accept loop. Other errors are logged and fall through to
        // startAccept, so one failed accept does not stop the listening.
        if (error == boost::asio::error::operation_aborted || error == boost::asio::error::bad_descriptor || mStopping)
            return;
        writeLogAt(kLogError,
                   printForm() + " failed accepting " + addressText(connection.get()) + " (" + error.message() + ").",
                   kUnicastComponentSource, __LINE__, "cms::P2P::UnicastComponent::handleAccept");
    } else if (!connection->isOpen()) {
        writeLogAt(kLogError, printForm() + " did not accept already disconnected connection.", kUnicastComponentSource, __LINE__,
                   "cms::P2P::UnicastComponent::handleAccept");
    } else {
        const ip::address remote = connection->remoteEndpoint().address();
        const bool fromLoopback = remote == ip::make_address_v4("127.0.0.1");
        // The two flags must agree: in local mode only a loopback peer passes, otherwise only a
        // peer that is not on 127.0.0.1.
        if (fromLoopback == mLocalMode) {
            // Set before receive is called, because handleMessage hands this text to the receive
            // function with every body.
            connection->sourceAddress = remote.to_string();
            connection->serial = mNextSerial++;
            // The receivers read what has arrived at once and wait only for
            // the rest.
            boost::system::error_code ignored;
            connection->socket().non_blocking(true, ignored);
            // Runs before the insert to make room for the new connection. With a limit of 64 and
            // 64 waiting, one is closed, 63 remain, and the insert brings the count back to 64.
            boundUnkeyed();
            mConnections.insert(connection);
            receive(connection);
        }
        // A refused connection closes when its last reference goes.
    }
    startAccept();
}

void UnicastComponent::boundUnkeyed()
{
    for (;;) {
        std::size_t unkeyed = 0;
        ConnectionPtr oldest;
        // The set is ordered by pointer, which says nothing about age, so the whole set is
        // searched for the lowest serial. Keyed connections are neither counted nor closed.
        for (const ConnectionPtr& connection : mConnections) {
            if (connection->keyed)
                continue;
            ++unkeyed;
            if (!oldest || connection->serial < oldest->serial)
                oldest = connection;
        }
        if (unkeyed < mUnkeyedLimit)
            return;
        std::ostringstream line;
        line << printForm() << " closed the connection from " << oldest->remoteEndpoint()
             << ", the longest waiting of " << unkeyed
             << " that have not sent a frame of this installation's key (the bound).";
        writeLogAt(kLogError, line.str(), kUnicastComponentSource, __LINE__,
                   "cms::P2P::UnicastComponent::handleAccept");
        // oldest still holds a reference, so the connection outlives its removal from the set and
        // can be closed on the next line.
        mConnections.erase(oldest);
        oldest->close();
    }
}

// Makes a new receiver for each message. The body handler holds the connection, so it still exists
// when handleMessage runs later in the strand.
void UnicastComponent::receive(const ConnectionPtr& connection)
{
    if (mStopping)
        return;
    const ConnectionPtr held = connection;
    auto receiver = std::make_shared<UnicastMessageReceiver>(
        connection,
        [this, held](std::vector<char> body) {
            boost::asio::dispatch(mStrand, [this, held, body = std::move(body)]() { handleMessage(held, body); });
        },
        mHeadCheck);
    receiver->start();
}

void UnicastComponent::handleMessage(const ConnectionPtr& connection, const std::vector<char>& message)
{
    // After stop the connection is being closed in its own strand.
    if (mStopping)
        return;
    const MessageParserResult result = mReceive(message, connection->sourceAddress);
    // Once set, persistent is not examined again. Otherwise the connection becomes persistent if
    // the message's peer is marked so, or if more data is already waiting on it; a message without
    // a peer leaves only the second test.
    if (!connection->persistent) {
        const std::shared_ptr<Peer>& peer = result.peer();
        bool persistentPeer = false;
        if (peer) {
            // Starts out owning no lock and takes one only if a peer lock was given. It is
            // released at the end of this block, before the connection's own methods are called.
            std::shared_lock<std::shared_mutex> locker;
            if (mPeerLock)
                locker = std::shared_lock<std::shared_mutex>(*mPeerLock);
            persistentPeer = peer->hasPersistentReceiveSocket();
        }
        if (persistentPeer || connection->hasAvailableData(printForm()))
            connection->persistent = true;
    }
    if (connection->persistent)
        connection->onPersistent(connection);
    else
        connection->onNonPersistent(connection);
}

void UnicastComponent::removeConnection(const ConnectionPtr& connection)
{
    // Erasing a connection that is no longer in the set does nothing, so this may follow a removal
    // by boundUnkeyed or doStop.
    mConnections.erase(connection);
}

void UnicastComponent::doSendMessage(const std::shared_ptr<Peer>& peer, std::string& message)
{
    if (mStopping || !peer)
        return;
    // A null sender means that the peer's ip could not be parsed; getSender has logged it and the
    // message is dropped.
    if (const std::shared_ptr<UnicastMessageSender> sender = getSender(peer))
        sender->send(std::move(message));
}

// Finds the peer's live sender by id or makes a new one. The ip, port and persistence read here go
// into a new sender only; an existing one is returned as it is.
std::shared_ptr<UnicastMessageSender> UnicastComponent::getSender(const std::shared_ptr<Peer>& peer)
{
    std::string key;
    std::string ipText;
    std::uint16_t port = 0;
    bool persistent = false;
    {
        // Copies what is needed and lets go of the lock, so that parsing, logging and creating the
        // sender do not hold up other users of the peers.
        std::shared_lock<std::shared_mutex> locker;
        if (mPeerLock)
            locker = std::shared_lock<std::shared_mutex>(*mPeerLock);
        key = peer->getId().toStdString();
        ipText = peer->getIp();
        port = peer->getPort();
        persistent = peer->hasPersistentReceiveSocket();
    }
    auto found = mSenders.find(key);
    if (found != mSenders.end()) {
        // The map holds weak pointers and does not keep a sender alive. An entry whose sender has
        // gone is erased and replaced below.
        if (std::shared_ptr<UnicastMessageSender> sender = found->second.lock())
            return sender;
        mSenders.erase(found);
    }
    boost::system::error_code error;
    const ip::address address = ip::make_address(ipText, error);
    if (error) {
        // The network takes no description with such an ip; a peer record
        // made elsewhere still must not throw out of the strand.
        writeLogAt(kLogError,
                   printForm() + " did not send to peer \"" + key + "\": its ip \"" + ipText + "\" is no address.",
                   kUnicastComponentSource, __LINE__, "cms::P2P::UnicastComponent::getSender");
        return nullptr;
    }
    const ip::tcp::endpoint endpoint(address, port);
    auto sender = std::make_shared<UnicastMessageSender>(mIo, endpoint, persistent,
                                                         PeerStateNotifier(mPeerFunction, peer, mPeerLock));
    mSenders[key] = sender;
    return sender;
}

void UnicastComponent::doStop()
{
    // Set before anything is closed, so handlers already queued in the strand find it and neither
    // accept, receive nor send any more.
    mStopping = true;
    boost::system::error_code error;
    mAcceptor.close(error);
    if (error)
        writeLogAt(kLogError, printForm() + " failed to close its acceptor (" + error.message() + ").",
                   kUnicastComponentSource, __LINE__, "cms::P2P::UnicastComponent::doStop");
    for (const ConnectionPtr& connection : mConnections)
        connection->close();
    mConnections.clear();
    // Expired entries yield null and are skipped; the live senders are stopped before the map
    // forgets them.
    for (auto& entry : mSenders)
        if (std::shared_ptr<UnicastMessageSender> sender = entry.second.lock())
            sender->stop();
    mSenders.clear();
}

}  // namespace P2P
}  // namespace cms
