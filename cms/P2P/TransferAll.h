// A completion condition for asio's composed reads and writes that asks for
// the whole rest at once: asio's own transfer_all hands the system at most
// 64 KiB per call, which makes a 16 MiB frame 256 trips through the
// reactor and the strand.
#pragma once

#include <boost/system/error_code.hpp>

#include <cstddef>

namespace cms {
namespace P2P {

struct TransferAllAtOnce {
    std::size_t total;
    std::size_t operator()(const boost::system::error_code& error, std::size_t done) const
    {
        return error || done >= total ? 0 : total - done;
    }
};

}  // namespace P2P
}  // namespace cms
