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

UnicastMessageReceiver::UnicastMessageReceiver(std::shared_ptr<UnicastConnection> connection, Handler handler,
                                               FrameReader::HeadCheck headCheck)
    : mConnection(std::move(connection)), mHandler(std::move(handler)), mReader(std::move(headCheck))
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
    // The head and the body of a frame are mostly there with its header:
    // they are read at once (the socket is non-blocking), and only what has
    // not arrived waits for the reactor. The header of the next frame
    // always does, so that frames that wait back to back are not handled in
    // one ever deeper call.
    if (completion == &UnicastMessageReceiver::handleReceiveBody && mReader.size() > 0 &&
        mConnection->socket().non_blocking()) {
        boost::system::error_code error;
        const std::size_t bytes =
            mConnection->socket().read_some(boost::asio::buffer(mReader.data(), mReader.size()), error);
        if (error != boost::asio::error::would_block) {
            if (!error)
                mReader.advance(bytes);
            ((*this).*completion)(error);
            return;
        }
    }
    std::shared_ptr<UnicastMessageReceiver> self = shared_from_this();
    boost::asio::async_read(mConnection->socket(), boost::asio::buffer(mReader.data(), mReader.size()),
                            TransferAllAtOnce{mReader.size()},
                            strandStep(mConnection->strand(),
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
    if (error) {
        if (error != boost::asio::error::operation_aborted && error != boost::asio::error::bad_descriptor &&
            error != boost::asio::error::eof)
            writeLogAt(kLogError, prefix() + " failed while waiting for message header. (" + error.message() + ")",
                       kUnicastMessageReceiverSource, __LINE__,
                       "cms::P2P::UnicastMessageReceiver::handleReceiveHeader");
        giveUp();
        return;
    }
    if (mReader.state() == FrameReader::State::Header) {
        readStep(&UnicastMessageReceiver::handleReceiveHeader);
        return;
    }
    onProgress("cms::P2P::UnicastMessageReceiver::handleReceiveHeader");
}

void UnicastMessageReceiver::handleReceiveBody(const boost::system::error_code& error)
{
    if (error) {
        if (error != boost::asio::error::operation_aborted && error != boost::asio::error::eof)
            writeLogAt(kLogError, prefix() + " failed while waiting for message body. (" + error.message() + ")",
                       kUnicastMessageReceiverSource, __LINE__,
                       "cms::P2P::UnicastMessageReceiver::handleReceiveBody");
        giveUp();
        return;
    }
    onProgress("cms::P2P::UnicastMessageReceiver::handleReceiveBody");
}

void UnicastMessageReceiver::onProgress(const char* function)
{
    if (mReader.headChecked())
        mConnection->keyed = true;
    switch (mReader.state()) {
    case FrameReader::State::Head:
    case FrameReader::State::Body:
        readStep(&UnicastMessageReceiver::handleReceiveBody);
        return;
    case FrameReader::State::Complete:
        mHandler(mReader.takeBody());
        return;
    case FrameReader::State::Refused:
        writeLogAt(kLogError,
                   prefix() + " received header, but a message length of " + std::to_string(mReader.length()) +
                       " bytes exceeds the limit." + source(),
                   kUnicastMessageReceiverSource, __LINE__, function);
        break;
    case FrameReader::State::NotKeyed:
        writeLogAt(kLogError,
                   prefix() + " received a frame of " + std::to_string(mReader.length()) +
                       " bytes that does not begin with an envelope of this installation's key." + source(),
                   kUnicastMessageReceiverSource, __LINE__, function);
        break;
    case FrameReader::State::NoMemory:
        writeLogAt(kLogError,
                   prefix() + " received header, but could not allocate " + std::to_string(mReader.length()) +
                       " bytes (" + std::to_string(mReader.bodyReceived()) + " had arrived)." + source(),
                   kUnicastMessageReceiverSource, __LINE__, function);
        break;
    default:
        break;
    }
    giveUp();
}

}  // namespace P2P
}  // namespace cms
