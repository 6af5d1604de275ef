// Helpers of the TCP side's composed reads and writes.
#pragma once

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <utility>

namespace cms {
namespace P2P {

// A completion condition that asks for the whole rest at once: asio's own
// transfer_all hands the system at most 64 KiB per call, which makes a
// 16 MiB frame 256 trips through the reactor and the strand.
struct TransferAllAtOnce {
    std::size_t total;
    std::size_t operator()(const boost::system::error_code& error, std::size_t done) const
    {
        return error || done >= total ? 0 : total - done;
    }
};

// A completion handler run in a strand that continues the work of the I/O
// thread starting it: when its operation completes at once (the bytes were
// already there, or the socket took them), asio queues it on that thread
// instead of waking another I/O thread to run it. Each frame read or written
// is a chain of such steps; a thread hop per step was most of a small
// message's latency.
template <typename Executor, typename Handler>
struct StrandStep {
    using executor_type = Executor;
    executor_type get_executor() const noexcept { return executor; }

    template <typename... Args>
    void operator()(Args&&... args)
    {
        handler(std::forward<Args>(args)...);
    }
    friend bool asio_handler_is_continuation(StrandStep*) { return true; }

    Executor executor;
    Handler handler;
};

template <typename Executor, typename Handler>
StrandStep<Executor, Handler> strandStep(const Executor& executor, Handler handler)
{
    return StrandStep<Executor, Handler>{executor, std::move(handler)};
}

}  // namespace P2P
}  // namespace cms
