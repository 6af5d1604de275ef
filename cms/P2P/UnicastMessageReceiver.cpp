#include "cms/P2P/UnicastMessageReceiver.h"

#include "cms/P2P/MessagePiece.h"
#include "cms/P2P/NetworkLog.h"
#include "cms/P2P/TransferAll.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/read.hpp>

#include <sstream>

namespace cms {
namespace P2P {

namespace {

const char* const kUnicastMessageReceiverSource = "vrel/cms/P2P/UnicastMessageReceiver";

}  // namespace

UnicastMessageReceiver::UnicastMessageReceiver(std::shared_ptr<UnicastConnection> connection, Handler handler)
    : mConnection(std::move(connection)), mHandler(std::move(handler))
{
}

std::string UnicastMessageReceiver::prefix() const
{
    return "UnicastMessageReceiver (@" + addressText(this) + ") with " + addressText(mConnection.get());
}

std::string UnicastMessageReceiver::source() const
{
    std::ostringstream out;
    out << " Source: " << mConnection->remoteEndpoint() << ".";
    return out.str();
}

void UnicastMessageReceiver::start()
{
    readStep(&UnicastMessageReceiver::handleReceiveHeader);
}

void UnicastMessageReceiver::readStep(void (UnicastMessageReceiver::*completion)(const boost::system::error_code&))
{
    std::shared_ptr<UnicastMessageReceiver> self = shared_from_this();
    boost::asio::async_read(
        mConnection->socket(), boost::asio::buffer(mReader.data(), mReader.size()), TransferAllAtOnce{mReader.size()},
        boost::asio::bind_executor(mConnection->strand(),
                                   [self, completion](const boost::system::error_code& error, std::size_t bytes) {
                                       if (!error)
                                           self->mReader.advance(bytes);
                                       ((*self).*completion)(error);
                                   }));
}

void UnicastMessageReceiver::giveUp()
{
    mConnection->onNonPersistent(mConnection);
}

void UnicastMessageReceiver::handleReceiveHeader(const boost::system::error_code& error)
{
    const char* const function = "cms::P2P::UnicastMessageReceiver::handleReceiveHeader";
    if (error) {
        if (error != boost::asio::error::operation_aborted && error != boost::asio::error::bad_descriptor &&
            error != boost::asio::error::eof)
            writeLogAt(kLogError, prefix() + " failed while waiting for message header. (" + error.message() + ")",
                       kUnicastMessageReceiverSource, __LINE__, function);
        giveUp();
        return;
    }
    switch (mReader.state()) {
    case FrameReader::State::Refused:
        writeLogAt(kLogError,
                   prefix() + " received header, but a message length of " + std::to_string(mReader.length()) +
                       " bytes exceeds the limit." + source(),
                   kUnicastMessageReceiverSource, __LINE__, function);
        giveUp();
        return;
    case FrameReader::State::NoMemory:
        writeLogAt(kLogError,
                   prefix() + " received header, but could not allocate " + std::to_string(mReader.length()) +
                       " bytes." + source(),
                   kUnicastMessageReceiverSource, __LINE__, function);
        giveUp();
        return;
    case FrameReader::State::Complete:
        mHandler(mReader.takeBody());  // length 0
        return;
    default:
        readStep(&UnicastMessageReceiver::handleReceiveBody);
    }
}

void UnicastMessageReceiver::handleReceiveBody(const boost::system::error_code& error)
{
    if (!error && mReader.state() == FrameReader::State::Complete) {
        mHandler(mReader.takeBody());
        return;
    }
    if (error != boost::asio::error::operation_aborted && error != boost::asio::error::eof)
        writeLogAt(kLogError, prefix() + " failed while waiting for message body. (" + error.message() + ")",
                   kUnicastMessageReceiverSource, __LINE__, "cms::P2P::UnicastMessageReceiver::handleReceiveBody");
    giveUp();
}

}  // namespace P2P
}  // namespace cms
