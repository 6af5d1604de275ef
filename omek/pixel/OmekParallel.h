// Splitting picture work over threads: body(first, last) runs over
// consecutive pieces of [0, count) (rows, columns, tiles), on up to threads
// threads, the calling one among them.
//
// The pieces are handed out one at a time from a shared counter (about four
// a thread, at least grain items each), so on a busy machine the threads
// that get a processor take over the pieces of those that wait for one;
// the call returns when every piece is done. A body must write only what
// belongs to its own items. A piece that runs out of memory makes the call
// throw std::bad_alloc once every piece is done; where no further thread
// can be started the started ones do all the pieces.
#pragma once

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace OmekParallel {

template <class Body>
void ForPieces(int count, int threads, int grain, Body body)
{
    if (count <= 0)
        return;
    grain = std::max(1, grain);
    threads = std::max(1, std::min(threads, count / grain));
    if (threads == 1) {
        body(0, count);
        return;
    }
    const int pieces = std::min(count / grain, 4 * threads);
    const int step = (count + pieces - 1) / pieces;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (int piece; (piece = next.fetch_add(1)) < pieces;) {
            const int first = piece * step, last = std::min(count, first + step);
            if (first >= last)
                continue;
            try {
                body(first, last);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
        }
    };
    std::vector<std::thread> workers;
    try {
        workers.reserve(static_cast<std::size_t>(threads - 1));
        for (int t = 1; t < threads; ++t)
            workers.emplace_back(work);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    work();
    for (std::thread& w : workers)
        w.join();
    if (failed)
        throw std::bad_alloc();
}

// One thread a processor.
inline int Processors()
{
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace OmekParallel
