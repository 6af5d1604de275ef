#include "platform/ffscale/SliceBands.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// The job is handed to the codec's threads by ready (set before they start)
// and each band's rows back by done, which the caller reads after they
// return: the order does not rest on the codec's own synchronisation.
struct Bands {
    const std::function<void(int, int)>* rows;
    int height, rowsPerBand;
    std::atomic<bool> ready{false};
    std::atomic<int> done{0};
};

int RunBand(AVCodecContext*, void* arg, int band, int)
{
    Bands& job = *static_cast<Bands*>(arg);
    while (!job.ready.load(std::memory_order_acquire))
        std::this_thread::yield();
    (*job.rows)(band * job.rowsPerBand, std::min(job.height, (band + 1) * job.rowsPerBand));
    job.done.fetch_add(1, std::memory_order_release);
    return 0;
}

}  // namespace

void RunInRowBands(AVCodecContext* codec, int height, const std::function<void(int first, int end)>& rows)
{
    if (height <= 0)
        return;
    const bool threads = codec && (codec->active_thread_type & FF_THREAD_SLICE) && codec->thread_count > 1;
    const int bands = threads ? std::min(height, codec->thread_count) : 1;
    Bands job{&rows, height, (height + bands - 1) / bands};
    const int count = (height + job.rowsPerBand - 1) / job.rowsPerBand;
    job.ready.store(true, std::memory_order_release);
    if (threads)
        codec->execute2(codec, RunBand, &job, nullptr, count);
    else
        RunBand(codec, &job, 0, 0);
    while (job.done.load(std::memory_order_acquire) < count)
        std::this_thread::yield();
}
