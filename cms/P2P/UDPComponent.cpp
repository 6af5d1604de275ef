/*
 * Runs a receive loop and a send chain on one IPv4 UDP socket that a mode object has opened, bound
 * and given its targets. Sending goes from send through the strand into do_send and the queue,
 * whose callback start_send sends the front message to the first target; handle_send then steps
 * through the other targets and pops the queue, which starts the next message. The queue, the
 * closing flag and the current message and target are used in the strand and need no lock.
 * Receiving runs outside the strand with one receive outstanding at a time, so the mutex keeps
 * closing the socket apart from starting a receive. After send_final the socket closes once the
 * queue is empty, and that ends the receive loop.
 */
#include "cms/P2P/UDPComponent.h"

#include "cms/P2P/MessagePiece.h"
#include "cms/P2P/NetworkLog.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/post.hpp>

#include <exception>
#include <sstream>

namespace cms {
namespace P2P {

namespace {

const char* const kUDPComponentSource = "vrel/cms/P2P/UDPComponent";

namespace ip = boost::asio::ip;

template <typename T> std::string text(const T& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// Both errors mean that the socket was closed: a receive pending at that moment is aborted, and
// one started afterwards finds no valid descriptor. handle_receive stops on them and goes on after
// any other error.
bool isEndOfLoop(const boost::system::error_code& error)
{
    return error == boost::asio::error::operation_aborted || error == boost::asio::error::bad_descriptor;
}

// The network of the listen address, read off the broadcast address: its
// host part is every bit from the highest one in which the two differ.
std::uint32_t networkMask(std::uint32_t listen, std::uint32_t broadcast)
{
    std::uint32_t differing = listen ^ broadcast;
    std::uint32_t host = 0;
    // Each pass drops one bit of the difference and adds one set bit to the host part, so host
    // ends up as long as the difference. If the addresses differ only in their last bytes, 5 and
    // 255, the difference is 250, which is eight bits long; host becomes 255 and the mask keeps
    // the upper 24 bits.
    while (differing) {
        host = (host << 1) | 1u;
        differing >>= 1;
    }
    return ~host;
}

}  // namespace

void SendQueue::push(const std::string& message)
{
    // Must be read before the append. A message that finds the queue empty starts the sending
    // itself; any other waits until pop reaches it, so two sends never overlap.
    const bool wasEmpty = mMessages.empty();
    mMessages.push_back(message);
    if (wasEmpty)
        mOnFront(mMessages.front());
}

// Called when the front message is finished. Passing on the new front from here is what keeps the
// chain going without another push; on an empty queue nothing happens.
void SendQueue::pop()
{
    if (mMessages.empty())
        return;
    mMessages.pop_front();
    if (!mMessages.empty())
        mOnFront(mMessages.front());
}

void SendQueue::keepFrontOnly()
{
    // Messages are taken from the back because the front may be in flight: the socket still reads
    // its bytes and mCurrentMessage points to it. A deque keeps references to its other elements
    // valid when the last one is removed.
    while (mMessages.size() > 1)
        mMessages.pop_back();
}

// make_address throws on text that is no IP address, so a bad setting fails here, before a socket
// is opened. The listen endpoint is only logged; configure binds the port on every interface.
BroadcastMode::BroadcastMode(const std::string& broadcastAddress, const std::string& listenAddress,
                             std::uint16_t listenPort)
    : mBroadcast(ip::make_address(broadcastAddress)), mListenAddress(ip::make_address(listenAddress)),
      mListenPort(listenPort), mListenEndpoint(mListenAddress, listenPort)
{
    writeLog(kLogInfo, "UDPComponent initializing as broadcast to IP " + mBroadcast.to_string() +
                           " with listen endpoint " + text(mListenEndpoint) + ".");
}

void BroadcastMode::configure(UdpSocket& socket, std::vector<UdpEndpoint>& targets) const
{
    socket.open(ip::udp::v4());
    // Reuse-address has to be set before the bind to have an effect on it.
    socket.set_option(boost::asio::socket_base::reuse_address(true));
    socket.bind(UdpEndpoint(ip::address_v4::any(), mListenPort));
    socket.set_option(boost::asio::socket_base::broadcast(true));
    targets = {UdpEndpoint(mBroadcast, 9970), UdpEndpoint(mBroadcast, 9960)};
}

SourceFilter BroadcastMode::sourceFilter() const
{
    // The mask arithmetic needs two IPv4 addresses. Without them the returned function is empty,
    // which handle_receive takes as "accept every source".
    if (!mListenAddress.is_v4() || !mBroadcast.is_v4())
        return SourceFilter();
    const std::uint32_t listen = mListenAddress.to_v4().to_uint();
    const std::uint32_t mask = networkMask(listen, mBroadcast.to_v4().to_uint());
    // The values are captured by copy, so the filter stays usable after the mode object is gone.
    return [listen, mask](const ip::address& source) {
        return source.is_v4() && (source.to_v4().to_uint() & mask) == (listen & mask);
    };
}

MulticastMode::MulticastMode(const std::string& interfaceAddress, const std::string& groupAddress, std::uint16_t port,
                             std::uint8_t ttl)
    : mInterface(ip::make_address(interfaceAddress)), mGroup(ip::make_address(groupAddress)), mPort(port), mTtl(ttl)
{
    // std::to_string widens the eight-bit TTL to an integer and logs its number; streaming it
    // through text would print it as a character.
    writeLog(kLogInfo, "UDPComponent initializing as multicast to IP " + mGroup.to_string() +
                           " with listen interface " + mInterface.to_string() + ", port " + std::to_string(mPort) +
                           " and TTL set to " + std::to_string(mTtl) + ".");
}

void MulticastMode::configure(UdpSocket& socket, std::vector<UdpEndpoint>& targets) const
{
    socket.open(ip::udp::v4());
    socket.set_option(boost::asio::socket_base::reuse_address(true));
    socket.bind(UdpEndpoint(ip::address_v4::any(), mPort));
    // The group and the interface must be IPv4 addresses for the IPv4 options.
    if (!mInterface.is_v4() || !mGroup.is_v4())
        throw boost::system::system_error(boost::asio::error::address_family_not_supported, "set_option");
    socket.set_option(ip::multicast::outbound_interface(mInterface.to_v4()));
    socket.set_option(ip::multicast::hops(mTtl));
    // Joins on the listen interface explicitly; otherwise the system would choose the interface by
    // its routes. The outbound interface above is a separate setting that covers sending only.
    socket.set_option(ip::multicast::join_group(mGroup.to_v4(), mInterface.to_v4()));
    targets = {UdpEndpoint(mGroup, mPort)};
}

LocalMode::LocalMode(const std::string& address, std::uint16_t ownPort)
    : mAddress(ip::make_address(address)), mOwnPort(ownPort)
{
    writeLog(kLogInfo, "UDPComponent initializing in local mode on IP " + mAddress.to_string() + " with port " +
                           std::to_string(mOwnPort) + ".");
}

void LocalMode::configure(UdpSocket& socket, std::vector<UdpEndpoint>& targets) const
{
    socket.open(ip::udp::v4());
    socket.set_option(boost::asio::socket_base::reuse_address(true));
    socket.bind(UdpEndpoint(mAddress, mOwnPort));
    targets = {UdpEndpoint(mAddress, mOwnPort == 9970 ? 9960 : 9970)};
}

// The order in the body matters: start comes last because a datagram can be handled on an I/O
// thread as soon as the receive is started, and by then the filter must be set. The other two
// constructors leave the filter empty and so take datagrams from every source.
UDPComponent::UDPComponent(boost::asio::io_context& io, ReceiveFunction receive, const BroadcastMode& mode)
    : mReceive(std::move(receive)), mSocket(io), mStrand(io.get_executor()),
      mQueue([this](const std::string& message) { start_send(message); })
{
    mode.configure(mSocket, mTargets);
    mSourceFilter = mode.sourceFilter();
    start();
}

UDPComponent::UDPComponent(boost::asio::io_context& io, ReceiveFunction receive, const MulticastMode& mode)
    : mReceive(std::move(receive)), mSocket(io), mStrand(io.get_executor()),
      mQueue([this](const std::string& message) { start_send(message); })
{
    mode.configure(mSocket, mTargets);
    start();
}

UDPComponent::UDPComponent(boost::asio::io_context& io, ReceiveFunction receive, const LocalMode& mode)
    : mReceive(std::move(receive)), mSocket(io), mStrand(io.get_executor()),
      mQueue([this](const std::string& message) { start_send(message); })
{
    mode.configure(mSocket, mTargets);
    start();
}

UDPComponent::~UDPComponent()
{
    writeLog(kLogInfo, "Maximal UDP message queue size was " + std::to_string(mMaxQueueLength) +
                           (mMaxQueueLength == 1 ? " message." : " messages."));
    boost::system::error_code ignored;
    mSocket.close(ignored);
}

std::string UDPComponent::printForm() const
{
    return "UDPComponent (@" + addressText(this) + ")";
}

UdpEndpoint UDPComponent::localEndpoint() const
{
    std::lock_guard<std::mutex> lock(mSocketMutex);
    boost::system::error_code error;
    UdpEndpoint endpoint = mSocket.local_endpoint(error);
    // A socket that is closed or cannot be queried yields a default endpoint, with port 0, instead
    // of an exception.
    return error ? UdpEndpoint() : endpoint;
}

void UDPComponent::start()
{
    start_receive();
}

void UDPComponent::send(const std::string& message)
{
    // The message is copied into the handler, so the caller's string may go at once. post never
    // runs the handler inside this call, so the queue is untouched when send returns.
    boost::asio::post(mStrand, [this, message]() { do_send(message); });
}

void UDPComponent::send_final(const std::string& message)
{
    boost::asio::post(mStrand, [this, message]() { do_send_final(message); });
}

void UDPComponent::start_receive()
{
    // The receive loop runs outside the strand; closing the socket in the
    // strand must not overlap starting the next receive.
    std::lock_guard<std::mutex> lock(mSocketMutex);
    if (!mSocket.is_open())
        return;
    mSocket.async_receive_from(
        boost::asio::buffer(mReceiveBuffer), mSenderEndpoint,
        [this](const boost::system::error_code& error, std::size_t bytes) { handle_receive(error, bytes); });
}

void UDPComponent::handle_receive(const boost::system::error_code& error, std::size_t bytes)
{
    if (error) {
        if (isEndOfLoop(error))
            return;
        writeLogAt(kLogError,
                   printForm() + " failed while waiting for message. error[" + std::to_string(error.value()) + "] (" +
                       error.message() + ")",
                   kUDPComponentSource, __LINE__, "cms::P2P::UDPComponent::handle_receive");
        start_receive();
        return;
    }
    // mSenderEndpoint and mReceiveBuffer belong to the single outstanding receive. They stay
    // unchanged until start_receive is called at the end, so that call must remain behind their
    // last use.
    const ip::address source = mSenderEndpoint.address();
    // The buffer holds 8193 bytes, one more than allowed. A datagram of 8192 bytes is handed on,
    // while one of 9000 reports 8193 and is dropped.
    if (bytes > kMaxDatagram) {
        // Linux cuts a longer datagram to the buffer without an error; a cut
        // envelope is useless, so it is dropped as a whole.
        writeLogAt(kLogError,
                   printForm() + " dropped a datagram from " + text(mSenderEndpoint) + " longer than " +
                       std::to_string(kMaxDatagram) + " bytes.",
                   kUDPComponentSource, __LINE__, "cms::P2P::UDPComponent::handle_receive");
    } else if (!mSourceFilter || mSourceFilter(source)) {
        const std::vector<char> received(mReceiveBuffer.data(), mReceiveBuffer.data() + bytes);
        try {
            mReceive(received, source.to_string());
        } catch (const std::exception& e) {
            // The receive loop must go on whatever one datagram does.
            writeLogAt(kLogError,
                       printForm() + " failed handling a datagram from " + text(mSenderEndpoint) + " (" + e.what() +
                           ").",
                       kUDPComponentSource, __LINE__, "cms::P2P::UDPComponent::handle_receive");
        }
    }
    start_receive();
}

void UDPComponent::do_send(const std::string& message)
{
    if (mClosing)
        return;
    if (message.empty()) {
        writeLogAt(kLogError, printForm() + " refused to send an empty message.", kUDPComponentSource, __LINE__,
                   "cms::P2P::UDPComponent::do_send");
        return;
    }
    mQueue.push(message);
    // The size includes the message in flight. Only a new maximum is recorded, so the log line
    // appears at 51, 52 and so on, once for each, and not again when a later burst reaches the
    // same length.
    if (mQueue.size() > mMaxQueueLength) {
        mMaxQueueLength = static_cast<std::uint32_t>(mQueue.size());
        if (mMaxQueueLength > 50)
            writeLog(kLogInfo, printForm() + " udp queue size > 50!.\r\n");
    }
}

void UDPComponent::do_send_final(const std::string& message)
{
    // Set first so that do_send drops whatever is posted later and handle_send closes the socket
    // when the queue runs empty.
    mClosing = true;
    mQueue.keepFrontOnly();
    if (message.empty()) {
        writeLogAt(kLogError, printForm() + " refused to send an empty message.", kUDPComponentSource, __LINE__,
                   "cms::P2P::UDPComponent::do_send_final");
        // With nothing in flight no handle_send will come to close the socket, so it is closed
        // here. Otherwise the completion of the front message does it.
        if (mQueue.size() == 0)
            closeSocket();
        return;
    }
    mQueue.push(message);
}

void UDPComponent::start_send(const std::string& message)
{
    // Points into the queue instead of copying. That holds because the front stays in place until
    // handle_send pops or clears it.
    mCurrentMessage = &message;
    mCurrentTarget = 0;
    // Posted rather than called, since this runs inside the queue's push or pop: a direct
    // handle_send would remove the front while its reference is still in use.
    if (mTargets.empty()) {
        // Nothing to send to: the message is done at once.
        boost::asio::post(mStrand, [this]() { handle_send(boost::system::error_code(), 0); });
        return;
    }
    send_to(mTargets[mCurrentTarget], message);
}

void UDPComponent::send_to(const UdpEndpoint& target, const std::string& message)
{
    mSocket.async_send_to(
        boost::asio::buffer(message.data(), message.size()), target, 0,
        boost::asio::bind_executor(
            mStrand, [this](const boost::system::error_code& error, std::size_t bytes) { handle_send(error, bytes); }));
}

void UDPComponent::handle_send(const boost::system::error_code& error, std::size_t)
{
    if (error) {
        if (error != boost::asio::error::operation_aborted) {
            const std::string target =
                mCurrentTarget < mTargets.size() ? text(mTargets[mCurrentTarget]) : std::string("<none>");
            writeLog(kLogInfo, printForm() + " failed while sending message to " + target + "error[" +
                                   std::to_string(error.value()) + "] (" + error.message() + ").");
        }
        // Drops the failed message together with all waiting ones and starts nothing. The queue is
        // then empty, so the next push begins a new chain.
        mQueue.clear();
        mCurrentMessage = nullptr;
        if (mClosing)
            closeSocket();
        return;
    }
    // With two targets the first completion makes this 1 and sends the same message again; the
    // second makes it 2, and the message is done.
    ++mCurrentTarget;
    if (mCurrentTarget < mTargets.size()) {
        send_to(mTargets[mCurrentTarget], *mCurrentMessage);
        return;
    }
    // Must come before the pop, which may call start_send and set the pointer for the next
    // message.
    mCurrentMessage = nullptr;
    mQueue.pop();
    if (mClosing && mQueue.size() == 0)
        closeSocket();
}

void UDPComponent::closeSocket()
{
    // Pairs with the lock in start_receive: the loop either starts its receive before the close,
    // which aborts it, or finds the socket closed and ends.
    std::lock_guard<std::mutex> lock(mSocketMutex);
    boost::system::error_code ignored;
    mSocket.close(ignored);
}

}  // namespace P2P
}  // namespace cms
