#include "cms/P2P/UnicastMessageReceiver.h"

#include "cms/P2P/MessagePiece.h"
#include "cms/P2P/NetworkLog.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/read.hpp>

#include <new>
#include <sstream>

namespace cms {
namespace P2P {

namespace {

const char* const kSourceFile = "vrel/cms/P2P/UnicastMessageReceiver";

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
    std::shared_ptr<UnicastMessageReceiver> self = shared_from_this();
    boost::asio::async_read(mConnection->socket(), boost::asio::buffer(mHeader),
                            boost::asio::bind_executor(mConnection->strand(),
                                                       [self](const boost::system::error_code& error, std::size_t) {
                                                           self->handleReceiveHeader(error);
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
                       kSourceFile, __LINE__, function);
        giveUp();
        return;
    }
    mLength = static_cast<std::uint32_t>(mHeader[0]) | static_cast<std::uint32_t>(mHeader[1]) << 8 |
              static_cast<std::uint32_t>(mHeader[2]) << 16 | static_cast<std::uint32_t>(mHeader[3]) << 24;
    if (mLength >= kLengthLimit) {
        writeLogAt(kLogError,
                   prefix() + " received header, but a message length of " + std::to_string(mLength) +
                       " bytes exceeds the limit." + source(),
                   kSourceFile, __LINE__, function);
        giveUp();
        return;
    }
    try {
        mBody.resize(mLength);
    } catch (const std::bad_alloc&) {
        writeLogAt(kLogError,
                   prefix() + " received header, but could not allocate " + std::to_string(mLength) + " bytes." + source(),
                   kSourceFile, __LINE__, function);
        giveUp();
        return;
    }
    std::shared_ptr<UnicastMessageReceiver> self = shared_from_this();
    boost::asio::async_read(mConnection->socket(), boost::asio::buffer(mBody),
                            boost::asio::bind_executor(mConnection->strand(),
                                                       [self](const boost::system::error_code& error, std::size_t) {
                                                           self->handleReceiveBody(error);
                                                       }));
}

void UnicastMessageReceiver::handleReceiveBody(const boost::system::error_code& error)
{
    if (!error) {
        mHandler(std::move(mBody));
        return;
    }
    if (error != boost::asio::error::operation_aborted && error != boost::asio::error::eof)
        writeLogAt(kLogError, prefix() + " failed while waiting for message body. (" + error.message() + ")",
                   kSourceFile, __LINE__, "cms::P2P::UnicastMessageReceiver::handleReceiveBody");
    giveUp();
}

}  // namespace P2P
}  // namespace cms
