#include "cms/P2P/UnicastMessageSender.h"

#include "cms/P2P/MessagePiece.h"
#include "cms/P2P/NetworkLog.h"
#include "cms/P2P/TransferAll.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <mutex>
#include <shared_mutex>
#include <sstream>

namespace cms {
namespace P2P {

namespace {

const char* const kUnicastMessageSenderSource = "vrel/cms/P2P/UnicastMessageSender";

bool isCancelled(const boost::system::error_code& error)
{
    return error == boost::asio::error::operation_aborted || error == boost::asio::error::bad_descriptor;
}

}  // namespace

void PeerStateNotifier::change(PeerState::Value state, bool keepBusy)
{
    if (!mPeer)
        return;
    {
        // Other threads describe the peer at the same time.
        std::unique_lock<std::shared_mutex> locker;
        if (mLock)
            locker = std::unique_lock<std::shared_mutex>(*mLock);
        if (keepBusy && mPeer->getState().isBusy())
            return;
        if (mPeer->getState() == PeerState(state))
            return;
        mPeer->setState(state);
    }
    if (mCallback)
        mCallback(mPeer);
}

void PeerStateNotifier::markNotResponding()
{
    change(PeerState::NotResponding, false);
}

void PeerStateNotifier::markReachable()
{
    change(PeerState::Online, true);
}

void PeerStateNotifier::markOffline()
{
    change(PeerState::Offline, false);
}

UnicastMessageSender::UnicastMessageSender(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& remote,
                                           bool persistent, PeerStateNotifier notifier)
    : mIo(io), mStrand(io.get_executor()), mSocket(io), mRemote(remote), mPersistent(persistent),
      mNotifier(std::move(notifier))
{
}

UnicastMessageSender::~UnicastMessageSender()
{
    boost::system::error_code ignored;
    if (mSocket.is_open())
        mSocket.close(ignored);
}

std::string UnicastMessageSender::prefix() const
{
    std::ostringstream out;
    out << "UnicastMessageSender (@" << addressText(this) << ") to ";
    if (mRemote.address().is_v6())
        out << "[" << mRemote.address().to_string() << "]:" << mRemote.port();
    else
        out << mRemote.address().to_string() << ":" << mRemote.port();
    return out.str();
}

void UnicastMessageSender::send(std::string message)
{
    // From the component's strand on an I/O thread this runs at once when
    // the sender's strand is free; from any other thread it is posted.
    std::shared_ptr<UnicastMessageSender> self = shared_from_this();
    boost::asio::dispatch(mStrand, [self, message = std::move(message)]() mutable { self->enqueue(message); });
}

void UnicastMessageSender::stop()
{
    std::shared_ptr<UnicastMessageSender> self = shared_from_this();
    boost::asio::post(mStrand, [self]() {
        self->mStopped = true;
        self->closeSocket();
    });
}

void UnicastMessageSender::enqueue(std::string& message)
{
    if (mStopped)
        return;
    if (message.empty()) {
        // A frame of length 0 is no message for any peer.
        writeLogAt(kLogError, prefix() + " refused to send an empty message.", kUnicastMessageSenderSource, __LINE__,
                   "cms::P2P::UnicastMessageSender::enqueue");
        return;
    }
    mQueue.push_back(std::move(message));
    if (mQueue.size() > 50)
        writeLog(kLogInfo, prefix() + " udp queue size > 50!\r\n");
    if (mWriting)
        return;
    if (mConnected)
        writeNext();
    else if (!mConnecting)
        connect();
}

void UnicastMessageSender::connect()
{
    mConnecting = true;
    ++mAttempt;
    // Every attempt starts on a fresh socket: one whose connect failed is
    // not reused. Pending completions of the old one arrive cancelled and
    // with an older attempt number.
    boost::system::error_code error;
    if (mSocket.is_open())
        mSocket.close(error);
    error.clear();
    mSocket.open(mRemote.protocol(), error);
    // An unfinished frame starts over on the new connection: its rest alone
    // would read as a header at the other end.
    mOutSent = 0;
    // A write still in flight belongs to the old connection.
    mWriting = false;
    std::shared_ptr<UnicastMessageSender> self = shared_from_this();
    const std::uint64_t attempt = mAttempt;
    if (error) {
        boost::asio::post(mStrand, [self, error, attempt]() { self->handle_connect(error, attempt); });
        return;
    }
    mSocket.async_connect(mRemote,
                          boost::asio::bind_executor(mStrand, [self, attempt](const boost::system::error_code& e) {
                              self->handle_connect(e, attempt);
                          }));
}

void UnicastMessageSender::handle_connect(const boost::system::error_code& error, std::uint64_t attempt)
{
    if (attempt != mAttempt || mStopped)
        return;
    if (!error) {
        // A frame goes out at once, not after the acknowledgement of the one
        // before it: each is a whole message that the other side waits for.
        boost::system::error_code ignored;
        mSocket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
        mSocket.non_blocking(true, ignored);
        mConnected = true;
        mConnecting = false;
        mNotifier.markReachable();
        mRetries = 0;
        if (!mQueue.empty() || hasUnsentBytes())
            writeNext();
        watchForClose();
        return;
    }
    if (isCancelled(error))
        return;
    const char* const function = "cms::P2P::UnicastMessageSender::handle_connect";
    writeLogAt(kLogError,
               prefix() + " failed connection attempt retry #" + std::to_string(mRetries) + ". " +
                   std::to_string(mQueue.size()) + " messages waiting in queue.",
               kUnicastMessageSenderSource, __LINE__, function);
    mConnecting = false;
    if (mRetries == 0)
        mNotifier.markNotResponding();
    ++mRetries;
    if (mRetries >= kRetryLimit) {
        if (!hasUnsentBytes() && mQueue.empty()) {
            writeLogAt(kLogError,
                       prefix() + " stopped connection attempts! Exceeded retry limit with " +
                           std::to_string(mRetries) + " retries.",
                       kUnicastMessageSenderSource, __LINE__, function);
            discardOutBuffer();
            closeSocket();
            mNotifier.markOffline();
            mRetries = 0;
            return;
        }
        if (!hasUnsentBytes()) {
            mQueue.pop_front();
            discardOutBuffer();
            mRetries = 2;
        } else {
            discardOutBuffer();
            mRetries = 0;
        }
    }
    connect();
}

void UnicastMessageSender::writeNext()
{
    for (;;) {
        mWriting = true;
        if (!hasUnsentBytes()) {
            mOutMessage = std::move(mQueue.front());
            mQueue.pop_front();
            const std::uint32_t length = static_cast<std::uint32_t>(mOutMessage.size());
            for (int i = 0; i < 4; ++i)
                mOutHeader[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
            mOutSent = 0;
            mOutPending = true;
        }
        const std::size_t total = mOutHeader.size() + mOutMessage.size();
        // What is not out yet: the rest of the header and the message, or the
        // rest of the message.
        const auto unsent = [this, total]() {
            std::array<boost::asio::const_buffer, 2> rest;
            if (mOutSent < mOutHeader.size()) {
                rest[0] = boost::asio::buffer(mOutHeader.data() + mOutSent, mOutHeader.size() - mOutSent);
                rest[1] = boost::asio::buffer(mOutMessage);
            } else {
                rest[0] = boost::asio::buffer(mOutMessage.data() + (mOutSent - mOutHeader.size()), total - mOutSent);
            }
            return rest;
        };
        // A socket with room takes the frame at once (it is non-blocking
        // since its connect); only what it cannot take now waits for the
        // reactor.
        boost::system::error_code error = boost::asio::error::would_block;
        std::size_t written = 0;
        if (mSocket.non_blocking())
            written = mSocket.write_some(unsent(), error);
        if (error == boost::asio::error::would_block || (!error && mOutSent + written < total)) {
            mOutSent += written;
            // handle_write adds the bytes of this write to those out now.
            std::shared_ptr<UnicastMessageSender> self = shared_from_this();
            const std::uint64_t attempt = mAttempt;
            boost::asio::async_write(mSocket, unsent(), TransferAllAtOnce{total - mOutSent},
                                     strandStep(mStrand, [self, attempt](const boost::system::error_code& e,
                                                                         std::size_t bytes) {
                                         self->handle_write(e, bytes, attempt);
                                     }));
            return;
        }
        if (!finishWrite(error, written))
            return;
    }
}

void UnicastMessageSender::handle_write(const boost::system::error_code& error, std::size_t bytes,
                                        std::uint64_t attempt)
{
    // The write of a connection that has since been replaced.
    if (attempt != mAttempt)
        return;
    if (finishWrite(error, bytes))
        writeNext();
}

bool UnicastMessageSender::finishWrite(const boost::system::error_code& error, std::size_t bytes)
{
    mWriting = false;
    mOutSent += bytes;
    if (mOutSent >= mOutHeader.size() + mOutMessage.size())
        discardOutBuffer();
    if (error) {
        mConnected = false;
        if (isCancelled(error) || mStopped)
            return false;
        writeLogAt(kLogError,
                   prefix() + " received error while writing (" + error.message() + "). Messagelistsize is " +
                       std::to_string(mQueue.size()) + ".",
                   kUnicastMessageSenderSource, __LINE__, "cms::P2P::UnicastMessageSender::handle_write");
        closeSocket();
        connect();
        return false;
    }
    if (!mPersistent) {
        closeSocket();
        mConnected = false;
    }
    if (mQueue.empty())
        return false;
    if (mPersistent)
        return true;
    connect();
    return false;
}

void UnicastMessageSender::watchForClose()
{
    std::shared_ptr<UnicastMessageSender> self = shared_from_this();
    const std::uint64_t attempt = mAttempt;
    mSocket.async_read_some(
        boost::asio::buffer(mCloseProbe),
        boost::asio::bind_executor(mStrand, [self, attempt](const boost::system::error_code& error, std::size_t) {
            self->handleRemoteClose(error, attempt);
        }));
}

void UnicastMessageSender::handleRemoteClose(const boost::system::error_code& error, std::uint64_t attempt)
{
    // The watch of a connection that has since been replaced.
    if (attempt != mAttempt)
        return;
    if (error && !isCancelled(error) && error != boost::asio::error::eof)
        writeLog(kLogInfo, prefix() + " closed by remote peer in an unexpected way (" + error.message() + ").");
    closeSocket();
    const bool wasConnected = mConnected;
    mConnected = false;
    mConnecting = false;
    if (mStopped)
        return;
    if (mWriting || !mQueue.empty() || hasUnsentBytes()) {
        // Messages are waiting: they are written on a new connection or
        // dropped by the retry rule, which also decides the peer's state.
        // A write in flight completes cancelled first.
        connect();
        return;
    }
    if (wasConnected)
        mNotifier.markOffline();
}

void UnicastMessageSender::closeSocket()
{
    if (!mSocket.is_open())
        return;
    boost::system::error_code error;
    mSocket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, error);
    if (error && error != boost::asio::error::not_connected)
        writeLogAt(kLogError, prefix() + " failed to close (" + error.message() + ").", kUnicastMessageSenderSource, __LINE__,
                   "cms::P2P::UnicastMessageSender::closeSocket");
    error.clear();
    mSocket.close(error);
}

void UnicastMessageSender::discardOutBuffer()
{
    mOutPending = false;
    mOutMessage.clear();
    mOutSent = 0;
}

}  // namespace P2P
}  // namespace cms
