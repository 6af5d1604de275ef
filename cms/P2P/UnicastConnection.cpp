#include "cms/P2P/UnicastConnection.h"

#include "cms/P2P/MessagePiece.h"
#include "cms/P2P/NetworkLog.h"

#include <boost/asio/post.hpp>

#include <sstream>

namespace cms {
namespace P2P {

UnicastConnection::UnicastConnection(boost::asio::io_context& io, Callback onNonPersistentCallback,
                                     Callback onPersistentCallback)
    : onNonPersistent(std::move(onNonPersistentCallback)), onPersistent(std::move(onPersistentCallback)), mSocket(io),
      mStrand(io.get_executor())
{
}

UnicastConnection::~UnicastConnection()
{
    if (mSocket.is_open())
        do_close();
}

bool UnicastConnection::hasAvailableData(const std::string& owner) const
{
    boost::system::error_code error;
    const std::size_t available = mSocket.available(error);
    if (error) {
        writeLogAt(kLogError,
                   owner + " could not tell whether bytes wait on " + printForm() + " (available: " + error.message() +
                       "); it is not kept open.",
                   "vrel/cms/p2p/UnicastConnection", __LINE__, "cms::P2P::UnicastConnection::hasAvailableData");
        return false;
    }
    return available > 0;
}

boost::asio::ip::tcp::endpoint UnicastConnection::remoteEndpoint() const
{
    boost::system::error_code error;
    boost::asio::ip::tcp::endpoint endpoint = mSocket.remote_endpoint(error);
    if (error)
        return boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::any(), 0);
    return endpoint;
}

void UnicastConnection::close()
{
    std::shared_ptr<UnicastConnection> self = shared_from_this();
    boost::asio::post(mStrand, [self]() { self->do_close(); });
}

void UnicastConnection::do_close()
{
    boost::system::error_code error;
    mSocket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, error);
    error.clear();
    mSocket.close(error);
    if (error)
        writeLogAt(kLogError, printForm() + " failed to shutdown / close (" + error.message() + ").",
                   "vrel/cms/p2p/UnicastConnection", __LINE__, "cms::P2P::UnicastConnection::do_close");
}

std::string UnicastConnection::printForm() const
{
    std::ostringstream out;
    out << "UnicastConnection (@" << addressText(this) << ")";
    if (mSocket.is_open())
        out << " connected " << (persistent ? "persistent to " : "not persistent to ") << remoteEndpoint();
    else
        out << " not connected";
    return out.str();
}

}  // namespace P2P
}  // namespace cms
