// Reads one frame (4 bytes little-endian length, then the enciphered
// envelope) from an accepted connection and hands its body to the handler.
// It keeps itself alive through its pending reads; for the next frame on a
// connection that stays open the component makes a new receiver. The body
// grows as its bytes arrive, behind the head check of the frame reader
// (FrameReader.h); a frame whose head passes marks the connection keyed.
#pragma once

#include "cms/P2P/FrameReader.h"
#include "cms/P2P/UnicastConnection.h"

#include <boost/system/error_code.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cms {
namespace P2P {

class UnicastMessageReceiver : public std::enable_shared_from_this<UnicastMessageReceiver> {
public:
    // Takes the body over.
    using Handler = std::function<void(std::vector<char> body)>;

    // A body of this many bytes or more is refused.
    static constexpr std::uint32_t kLengthLimit = FrameReader::kLengthLimit;

    // headCheck: the frame reader's (none: every head is taken).
    UnicastMessageReceiver(std::shared_ptr<UnicastConnection> connection, Handler handler,
                           FrameReader::HeadCheck headCheck = FrameReader::HeadCheck());

    void start();

private:
    void handleReceiveHeader(const boost::system::error_code& error);
    void handleReceiveBody(const boost::system::error_code& error);
    // After a read: the next step, the handler, or the refusal.
    void onProgress(const char* function);
    void giveUp();
    void readStep(void (UnicastMessageReceiver::*completion)(const boost::system::error_code&));
    std::string prefix() const;
    // " Source: address:port." of the remote end, for lines about bad frames.
    std::string source() const;

    std::shared_ptr<UnicastConnection> mConnection;
    Handler mHandler;
    FrameReader mReader;
};

}  // namespace P2P
}  // namespace cms
