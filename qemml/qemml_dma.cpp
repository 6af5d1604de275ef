// The DMA queues of a path with their two DMA threads (queue 0 board to
// host, queue 1 host to board), and the driver log thread.
#include "qemml/qemml_driverio.h"

#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

constexpr std::int64_t kFirstChunk = 0x400000;   // 4 MiB
constexpr std::int64_t kLaterChunk = 0x1000000;  // 16 MiB
constexpr int kDumpBytes = 1024;
constexpr int kLineBytes = 256;

// Runs the chunks of one image with two transfers in flight: chunk i on
// completion record i mod 2, the wait for chunk i - 1 after chunk i has been
// started. Every chunk but the last is a whole multiple of 256 bytes; the
// last one is the exact rest, which the driver layer rounds on the board
// side. The first failure (a start or a wait) ends the loop; 0 or its code.
int Chunked(qemml_path* path, const qemml_bufferinfo* record, int direction, std::uint8_t* host,
            std::uint32_t board, std::int64_t length, std::int64_t first, sv_overlapped_dma* completions,
            const char* function)
{
    int results[2] = {SV_OK, SV_OK};
    std::int64_t sizes[2] = {0, 0};
    std::uint8_t* hosts[2] = {nullptr, nullptr};
    std::uint32_t boards[2] = {0, 0};
    int failure = SV_OK;
    std::int64_t i = 0;
    auto wait = [&](std::int64_t chunk) -> int {
        const int slot = static_cast<int>(chunk % 2);
        const int result = sv_memory_dma_ready(path->sv, &completions[slot], results[slot]);
        if (result != SV_OK) {
            qemml_log_error(path, "%s(%d): ps_driver_ready(video) failed = %d '%s'", function, record->bufferid, result,
                            sv_errortext(result));
            return result;
        }
        return SV_OK;
    };
    while (length > 0) {
        const int slot = static_cast<int>(i % 2);
        const std::int64_t chunk = std::min(i == 0 ? first : kLaterChunk, length);
        sizes[slot] = chunk;
        hosts[slot] = host;
        boards[slot] = board;
        results[slot] = sv_memory_dma(path->sv, direction, host, board, static_cast<int>(chunk), &completions[slot]);
        const bool started = results[slot] == SV_OK || results[slot] == SV_ACTIVE;
        if (!started) {
            if (direction == SV_DMA_TOCARD) {
                qemml_log_error(path, "%s(%d): sv_memory_dma(video) failed = %d '%s'", function, record->bufferid,
                                results[slot], sv_errortext(results[slot]));
            } else {
                qemml_log_error(path, "%s(%d): sv_memory_dma(video) failed %d '%s'", function, record->bufferid,
                                results[slot], sv_errortext(results[slot]));
                qemml_log_error(path, "%s %p 0x%08x 0x%08x", function, static_cast<void*>(hosts[slot]), boards[slot],
                                static_cast<unsigned>(sizes[slot]));
            }
            failure = results[slot];
        }
        host += chunk;
        board += static_cast<std::uint32_t>(chunk);
        length -= chunk;
        if (i >= 1) {
            const int waited = wait(i - 1);
            if (waited != SV_OK && failure == SV_OK) {
                failure = waited;
                // The chunk started just now keeps its completion record
                // until its own wait has returned.
                if (started)
                    sv_memory_dma_ready(path->sv, &completions[slot], results[slot]);
            }
        }
        if (failure != SV_OK)
            return failure;
        ++i;
    }
    if (i >= 1)
        return wait(i - 1);
    return SV_OK;
}

void RecordFailure(qemml_bufferinfo* record, int queue, int result)
{
    if (result != SV_OK && record->dmaresult[queue] == SV_OK)
        record->dmaresult[queue] = result;
}

}  // namespace

void qemml_dmaqueue_append(qemml_path* path, qemml_bufferinfo* record, int queue)
{
    qemml_dmaqueue& q = path->dmaqueues[queue];
    std::lock_guard lock(q.lock);
    record->dma[queue].next = nullptr;
    if (q.tail)
        q.tail->dma[queue].next = record;
    ++q.count;
    if (!q.head)
        q.head = record;
    q.tail = record;
    record->dma[queue].queue = queue;
    record->dma[queue].inqueue = 1;
    q.event.Set();
}

void qemml_dmaqueue_serve(qemml_path* path, int queue, sv_overlapped_dma* completions, qemml_bufferinfo** last)
{
    qemml_dmaqueue& q = path->dmaqueues[queue];
    for (;;) {
        qemml_bufferinfo* record = nullptr;
        {
            std::lock_guard lock(q.lock);
            if (*last)
                (*last)->dma[queue].inqueue = 0;
            *last = nullptr;
            record = q.head;
            if (record) {
                q.head = record->dma[queue].next;
                record->dma[queue].next = nullptr;
                --q.count;
                if (q.tail == record)
                    q.tail = nullptr;
            }
        }
        if (!record)
            return;
        if (record->dma[queue].queue != 0)
            qemml_dmathread_dma2card(path, record, completions);
        else
            qemml_dmathread_dma2host(path, record, completions);
        *last = record;
    }
}

void qemml_dmaqueue_clear(qemml_path* path, int queue, qemml_bufferinfo* last)
{
    qemml_dmaqueue& q = path->dmaqueues[queue];
    std::lock_guard lock(q.lock);
    if (last)
        last->dma[queue].inqueue = 0;
    for (qemml_bufferinfo* record = q.head; record;) {
        qemml_bufferinfo* next = record->dma[queue].next;
        record->dma[queue].inqueue = 0;
        record->dma[queue].next = nullptr;
        record = next;
    }
    q.head = nullptr;
    q.tail = nullptr;
    q.count = 0;
}

void qemml_dmathread_dma2card(qemml_path* path, qemml_bufferinfo* record, sv_overlapped_dma* completions)
{
    if (!path->output)
        return;
    for (std::int32_t i = 0; i < record->renderordercount && i < QEMML_RENDERS; ++i) {
        const std::int32_t slot = record->renderorder[i];
        if (slot < 0 || slot >= QEMML_RENDERS)
            continue;
        qemml_render& entry = record->renders[slot];
        if (!entry.inuse || entry.executor != QEMML_EXEC_DRIVER)
            continue;
        for (int s = 0; s < std::min(entry.sourcecount, 4); ++s) {
            qemml_image* image = entry.psource[s];
            if (!image || !(qemml_image_transfermarks(record, image) & 1) || !image->vbufferaddr)
                continue;
            const std::int64_t length = std::min<std::int64_t>(image->vbuffersize, image->pcf.boardsize);
            if (length <= 0)
                continue;
            const int result = Chunked(path, record, SV_DMA_TOCARD, static_cast<std::uint8_t*>(image->vbufferaddr),
                                       image->pcf.boardvalue, length, kFirstChunk, completions,
                                       "qemml_dmathread_dma2card");
            if (result != SV_OK) {
                // The remaining images are not uploaded; the record fails.
                RecordFailure(record, 1, result);
                return;
            }
        }
    }
}

void qemml_dmathread_dma2host(qemml_path* path, qemml_bufferinfo* record, sv_overlapped_dma* completions)
{
    for (std::int32_t i = 0; i < record->renderordercount && i < QEMML_RENDERS; ++i) {
        const std::int32_t slot = record->renderorder[i];
        if (slot < 0 || slot >= QEMML_RENDERS)
            continue;
        qemml_render& entry = record->renders[slot];
        if (!entry.inuse || entry.executor != QEMML_EXEC_DRIVER)
            continue;
        if (path->output) {
            qemml_image* image = entry.pimagedest;
            if (!image || !(qemml_image_transfermarks(record, image) & 0x10000) || !image->vbufferaddr ||
                image->pcf.boardsize == 0)
                continue;
            const std::int64_t length = std::min<std::int64_t>(image->pcf.boardsize, image->vbuffersize);
            if (length <= 0)
                continue;
            const int result = Chunked(path, record, SV_DMA_TOHOST, static_cast<std::uint8_t*>(image->vbufferaddr),
                                       image->pcf.boardvalue, length, kLaterChunk, completions,
                                       "qemml_dmathread_dma2host");
            RecordFailure(record, 0, result);
            continue;
        }
        if (record->frames[0].tcpair[0] == -1)
            return;
        qemml_image* image = entry.overlay ? entry.pimagedest : entry.psource[0];
        if (!image || !image->vbufferaddr || image->vbuffercmd == QEMML_KIND_JPEG2000)
            continue;
        auto* host = static_cast<std::uint8_t*>(image->vbufferaddr);
        std::uint32_t board = image->pcf.boardvalue;
        std::int64_t length = image->vbuffersize;
        while (length > 0) {
            const std::int64_t chunk = std::min(length, kLaterChunk);
            const int result = sv_memory_dma(path->sv, SV_DMA_TOHOST, host, board, static_cast<int>(chunk), nullptr);
            if (result != SV_OK) {
                qemml_log_error(path, "qemml_dmathread_dma2host(%d): sv_memory_dma(video) failed %d '%s'",
                                record->bufferid, result, sv_errortext(result));
                qemml_log_error(path, "qemml_dmathread_dma2host -> %p 0x%08x 0x%08x", static_cast<void*>(host), board,
                                static_cast<unsigned>(chunk));
                RecordFailure(record, 0, result);
            }
            host += chunk;
            board += static_cast<std::uint32_t>(chunk);
            length -= chunk;
        }
    }
}

std::int64_t DriverDmaThread(qemml_path* path, std::atomic<std::int32_t>* running, int index)
{
    const int queue = index == 0 ? 0 : 1;
    sv_overlapped_dma completions[2];
    if (!sv_overlapped_dma_init(&completions[0]) || !sv_overlapped_dma_init(&completions[1]))
        qemml_log_fatal(path, "DriverDmaThread: Create dma events failed\n");
    qemml_dmaqueue& q = path->dmaqueues[queue];
    qemml_bufferinfo* last = nullptr;
    while (running->load(std::memory_order_acquire)) {
        // The auto-reset event: one append wakes this thread once, and the
        // serve below takes every record queued by then.
        if (!q.event.Wait(100))
            continue;
        qemml_dmaqueue_serve(path, queue, completions, &last);
    }
    // A record queued after the last serve stays in the queue, marked as in
    // it: the driver thread, which may still be running, must not take it as
    // transferred. The stop empties the queue once that thread has left too.
    completions[0].overlapped.event.Destroy();
    completions[1].overlapped.event.Destroy();
    return 0;
}

void TransferThread(qemml_path* path)
{
    struct Source {
        sv_handle* sv;
        int number;
    } sources[2] = {{path->sv, path->devinfo ? path->devinfo->devicenumber : 0}, {nullptr, 0}};
    if (path->device.rawcount > 0 && path->rawcount > 0 && path->rawfirst >= 0 && path->rawfirst < 4)
        sources[1] = {path->renderdev[path->rawfirst].sv, 0};
    const qemml_logcallback callback = path->logcallback.load(std::memory_order_acquire);
    for (int position = 0; position < 2; ++position) {
        const Source& source = sources[position];
        if (!source.sv)
            continue;
        char line[kLineBytes];
        int pending = 0;
        auto hand = [&] {
            line[pending] = 0;
            if (callback)
                callback(4, line);
            pending = 0;
        };
        for (;;) {
            char dump[kDumpBytes];
            int count = 0;
            const int result = sv_debugdump(source.sv, source.number, dump, kDumpBytes, &count);
            if (result != SV_OK) {
                qemml_log_error(path, "TransferThread: sv_debugdump(%d,%d) failed %d '%s'", source.number, position,
                                result, sv_errortext(result));
                break;
            }
            if (count <= 0) {
                if (pending)
                    hand();
                break;
            }
            for (int k = 0; k < count; ++k) {
                if (dump[k] == '\n') {
                    hand();
                    continue;
                }
                line[pending++] = dump[k];
                if (pending == kLineBytes - 1)
                    hand();
            }
        }
    }
}

std::int64_t DriverLogThread(qemml_path* path, std::atomic<std::int32_t>* running, int index)
{
    qemml_log(path, "DriverLogThread(%d) Enter", index);
    if (running->load(std::memory_order_acquire) && !path->sv) {
        qemml_log_fatal(path, "DriverLogThread: No card present.");
        running->store(0, std::memory_order_release);
    }
    while (running->load(std::memory_order_acquire)) {
        int info[18] = {72};
        const int result = sv_vsyncwait(path->sv, path->output ? 0 : 1, info);
        if (result != SV_OK && running->load(std::memory_order_acquire))
            qemml_log_error(path, "DriverLogThread: sv_vsyncwait() failed %d '%s'", result, sv_errortext(result));
        if (!running->load(std::memory_order_acquire))
            break;
        TransferThread(path);
    }
    qemml_log(path, "DriverLogThread(%d) Exit", index);
    return 0;
}
