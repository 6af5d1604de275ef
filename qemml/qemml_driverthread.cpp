// The driver thread of a board path: it opens the board queues, collects the
// records of the driver stage, walks them through their driver states once
// per vertical sync, takes the board's answers and completes the records in
// the order in which they arrived.
#include "qemml/qemml_driverio.h"

#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_queue.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace {

constexpr std::int32_t kQueueLimit = 15;
constexpr std::int32_t kCallLimit = 150;

bool Final(std::uint32_t state)
{
    return state == QEMML_DRIVER_ERROR || state == QEMML_DRIVER_CANCELED || state == QEMML_DRIVER_READY;
}

bool Pending(std::uint32_t state)
{
    return state == QEMML_DRIVER_PENDING || state == QEMML_DRIVER_PROCESSING_PENDING ||
           state == QEMML_DRIVER_IO_PENDING || state == QEMML_DRIVER_OVERLAY_PENDING;
}

// States after whose step the walk logs the step's result.
bool Logged(std::uint32_t state)
{
    switch (state) {
    case QEMML_DRIVER_DMA2CARDISSUE: case QEMML_DRIVER_ISSUE: case QEMML_DRIVER_PROCESSING_ISSUE:
    case QEMML_DRIVER_IO_ISSUE: case QEMML_DRIVER_OVERLAY_ISSUE: case QEMML_DRIVER_DMA2HOSTISSUE:
    case QEMML_DRIVER_ERROR: case QEMML_DRIVER_CANCELED: case QEMML_DRIVER_READY:
        return true;
    default:
        return false;
    }
}

bool HoldsBoardBuffers(const qemml_bufferinfo* record)
{
    for (int i = 0; i < record->allocationcount && i < QEMML_ALLOCATIONS; ++i) {
        if (record->allocations[i].address)
            return true;
    }
    return false;
}

// Issues the driver entries that the filter selects: the worst result and
// the number issued. Each call takes one from the call budget; with
// everycall every entry of the record does.
template <typename F>
int IssueEntries(qemml_path* path, qemml_bufferinfo* record, qemml_driverbudget* budget, F select, bool overlays,
                 int* issued)
{
    int result = SV_OK;
    int number = 0;
    *issued = 0;
    for (std::int32_t i = 0; i < record->renderordercount && i < QEMML_RENDERS; ++i) {
        const std::int32_t slot = record->renderorder[i];
        if (slot < 0 || slot >= QEMML_RENDERS)
            continue;
        qemml_render& entry = record->renders[slot];
        if (!entry.inuse || entry.executor != QEMML_EXEC_DRIVER)
            continue;
        const int n = number++;
        if (overlays)
            --budget->calls;
        if (!select(entry))
            continue;
        if (overlays)
            qemml_buffer_overlayscale(path, record, &entry);
        else
            --budget->calls;
        const int r = qemml_buffer_issue(path, record, &entry, n);
        ++*issued;
        if (r != SV_OK && r != SV_ERROR_NOTREADY && result == SV_OK)
            result = r;
    }
    return result;
}

bool DmaInQueue(qemml_path* path, qemml_bufferinfo* record, int queue)
{
    std::lock_guard lock(path->dmaqueues[queue].lock);
    return record->dma[queue].inqueue != 0;
}

// One step of a record in its current state: the result code; *next is the
// new state.
int Step(qemml_path* path, qemml_bufferinfo* record, qemml_driverbudget* budget, bool* latches, std::uint32_t* next)
{
    const std::uint32_t state = record->driverstate;
    *next = state;
    int result = SV_OK;
    int issued = 0;
    switch (state) {
    case QEMML_DRIVER_PREPARE:
        qemml_buffer_ratecheck(path, record);
        result = qemml_buffer_prepare_malloc(path, record);
        *next = result == SV_OK ? QEMML_DRIVER_MALLOC : result == SV_ERROR_NOTREADY ? state : QEMML_DRIVER_ERROR;
        break;
    case QEMML_DRIVER_MALLOC:
        if (latches[0])
            break;
        result = qemml_buffer_malloc(path, record);
        if (result == SV_ERROR_NOTREADY)
            latches[0] = true;
        else
            *next = result == SV_OK ? QEMML_DRIVER_DMA2CARDISSUE : QEMML_DRIVER_ERROR;
        break;
    case QEMML_DRIVER_DMA2CARDISSUE:
        result = qemml_buffer_dmatocard(path, record);
        *next = result == SV_OK ? QEMML_DRIVER_DMA2CARDREADY : result == SV_ERROR_NOTREADY ? state : QEMML_DRIVER_ERROR;
        break;
    case QEMML_DRIVER_DMA2CARDREADY:
        if (latches[1])
            break;
        if (DmaInQueue(path, record, 1)) {
            latches[1] = true;
            result = SV_ERROR_NOTREADY;
        } else {
            // An upload that failed fails the record.
            result = record->dmaresult[1];
            *next = result == SV_OK ? QEMML_DRIVER_DELAY : QEMML_DRIVER_ERROR;
        }
        break;
    case QEMML_DRIVER_DELAY:
        if (!path->output || (budget->records > 0 && budget->calls > 0)) {
            --budget->records;
            *next = path->boardtype == 28 ? QEMML_DRIVER_PROCESSING_ISSUE
                  : path->boardtype == 0  ? QEMML_DRIVER_ERROR
                                          : QEMML_DRIVER_ISSUE;
        }
        break;
    case QEMML_DRIVER_ISSUE:
        result = IssueEntries(path, record, budget, [](const qemml_render&) { return true; }, false, &issued);
        *next = result == SV_OK ? QEMML_DRIVER_PENDING : QEMML_DRIVER_ERROR;
        break;
    case QEMML_DRIVER_PROCESSING_ISSUE:
        result = IssueEntries(
            path, record, budget, [](const qemml_render& e) { return e.outputkind == 0 && e.overlay == 0; }, false,
            &issued);
        *next = result != SV_OK ? QEMML_DRIVER_ERROR : issued ? QEMML_DRIVER_PROCESSING_PENDING : QEMML_DRIVER_IO_ISSUE;
        break;
    case QEMML_DRIVER_IO_ISSUE:
        result = IssueEntries(path, record, budget, [](const qemml_render& e) { return e.outputkind != 0; }, false,
                              &issued);
        *next = result != SV_OK ? QEMML_DRIVER_ERROR : issued ? QEMML_DRIVER_IO_PENDING : QEMML_DRIVER_OVERLAY_ISSUE;
        break;
    case QEMML_DRIVER_OVERLAY_ISSUE:
        result = IssueEntries(path, record, budget, [](const qemml_render& e) { return e.overlay != 0; }, true,
                              &issued);
        *next = result != SV_OK ? QEMML_DRIVER_ERROR
              : issued          ? QEMML_DRIVER_OVERLAY_PENDING
                                : QEMML_DRIVER_DMA2HOSTISSUE;
        break;
    case QEMML_DRIVER_PENDING: case QEMML_DRIVER_PROCESSING_PENDING: case QEMML_DRIVER_IO_PENDING:
    case QEMML_DRIVER_OVERLAY_PENDING:
        break;
    case QEMML_DRIVER_DMA2HOSTISSUE:
        qemml_dmaqueue_append(path, record, 0);
        *next = QEMML_DRIVER_DMA2HOSTREADY;
        break;
    case QEMML_DRIVER_DMA2HOSTREADY:
        if (latches[2])
            break;
        if (DmaInQueue(path, record, 0)) {
            latches[2] = true;
            result = SV_ERROR_NOTREADY;
        } else {
            result = record->dmaresult[0];
            *next = result == SV_OK ? QEMML_DRIVER_READY : QEMML_DRIVER_ERROR;
        }
        break;
    case QEMML_DRIVER_ERROR: case QEMML_DRIVER_CANCELED: case QEMML_DRIVER_READY:
        result = qemml_buffer_free(path, record);
        if (result != SV_OK)
            *next = QEMML_DRIVER_ERROR;
        break;
    default:
        qemml_log_error(path, "DriverThread: state = %d", static_cast<int>(state));
        *next = QEMML_DRIVER_ERROR;
        break;
    }
    return result;
}

}  // namespace

const char* qemml_driverstate_name(std::uint32_t state)
{
    static const char* const kNames[] = {"prepare", "malloc", "dma2cardissue", "dma2cardready", "delay", "issue",
                                         "pending", "tulm_processing_issue", "tulm_processing_pending",
                                         "tulm_io_issue", "tulm_io_pending", "tulm_overlay_issue",
                                         "tulm_overlay_pending", "dma2hostissue", "dma2hostready", "free", "error",
                                         "canceled", "ready"};
    return state < sizeof kNames / sizeof kNames[0] ? kNames[state] : "?";
}

qemml_bufferinfo* qemml_processframe(qemml_path* path)
{
    qemml_message* message = nullptr;
    int type = 0;
    MLpv* list = nullptr;
    qemml_bufferinfo* record = nullptr;
    int size = 0;
    const int result = qemml_buffer_take(path->queues, 'd', &message, &type, &list, &record, &size);
    if (result == ML_STATUS_RECEIVE_QUEUE_EMPTY) {
        std::int32_t finishing = ML_DEVICE_STATE_FINISHING;
        path->state.compare_exchange_strong(finishing, ML_DEVICE_STATE_ABORTING);
        return nullptr;
    }
    if (result != ML_STATUS_NO_ERROR) {
        qemml_log_error(path, "qemml_processframe - status = %d/%08x", result, static_cast<unsigned>(result));
        return nullptr;
    }
    if (type == QEMML_MESSAGE_BUFFERS && record)
        return record;
    qemml_buffer_advance(path->queues, 'd', message, type);
    return nullptr;
}

void qemml_driver_open(qemml_path* path)
{
    const char* direction = path->output ? "display" : "record";
    {
        // The flush control reads the queues under this lock (and holds the
        // control lock, which qemml_driver_settings takes: not nested here).
        std::lock_guard lock(path->queuelock);
        if (!path->videoqueue) {
            const int result = sv_queue_open(path->sv, &path->videoqueue,
                                             path->output ? SV_QUEUE_VIDEO_OUTPUT : SV_QUEUE_VIDEO_INPUT, 1);
            if (result != SV_OK) {
                qemml_log_error(path, "DriverThread: sv_queue_open(video,%s) failed = %d '%s'", direction, result,
                                sv_errortext(result));
                path->videoqueue = nullptr;
            }
        }
        if (!path->audioqueue) {
            const int result = sv_queue_open(path->sv, &path->audioqueue,
                                             path->output ? SV_QUEUE_AUDIO_OUTPUT : SV_QUEUE_AUDIO_INPUT, 1);
            if (result != SV_OK) {
                qemml_log_error(path, "DriverThread: sv_queue_open(audio,%s) failed = %d '%s'", direction, result,
                                sv_errortext(result));
                path->audioqueue = nullptr;
            }
        }
    }
    path->driverhead = nullptr;
    path->drivertail = nullptr;
    path->expectedmsc = 0;
    qemml_driver_settings(path);
}

void qemml_driver_close(qemml_path* path)
{
    const char* direction = path->output ? "display" : "record";
    // Records still in the list belong to their messages, which the queue
    // flush at the end of the transfer answers; they are left as they are.
    path->driverhead = nullptr;
    path->drivertail = nullptr;
    std::lock_guard lock(path->queuelock);
    if (path->videoqueue) {
        const int result = sv_queue_close(path->sv, path->videoqueue);
        if (result != SV_OK)
            qemml_log_error(path, "DriverThread: sv_queue_close(video,%s) failed %d '%s'", direction, result,
                            sv_errortext(result));
        path->videoqueue = nullptr;
    }
    if (path->audioqueue) {
        const int result = sv_queue_close(path->sv, path->audioqueue);
        if (result != SV_OK)
            qemml_log_error(path, "DriverThread: sv_queue_close(audio,%s) failed %d '%s'", direction, result,
                            sv_errortext(result));
        path->audioqueue = nullptr;
    }
}

void qemml_driver_collect(qemml_path* path)
{
    while (qemml_bufferinfo* record = qemml_processframe(path)) {
        record->next = nullptr;
        record->driverstate = QEMML_DRIVER_PREPARE;
        if (path->drivertail)
            path->drivertail->next = record;
        else
            path->driverhead = record;
        path->drivertail = record;
    }
}

void qemml_driver_walk(qemml_path* path, qemml_driverbudget* budget)
{
    bool latches[3] = {false, false, false};  // allocation, upload, download
    for (qemml_bufferinfo* record = path->driverhead; record; record = record->next) {
        for (;;) {
            const std::uint32_t state = record->driverstate;
            // A finished record that gave back its buffers has nothing to do
            // while it waits for an older one.
            if (Final(state) && !HoldsBoardBuffers(record))
                break;
            std::uint32_t next = state;
            const int result = Step(path, record, budget, latches, &next);
            record->driverstate = next;
            if (Logged(state))
                qemml_log(path, "DriverThread(bufferid:%d) state:%s error:%d", record->bufferid,
                          qemml_driverstate_name(state), result);
            if (next == state || Pending(next) || Final(state))
                break;
        }
    }
}

void qemml_driver_readiness(qemml_path* path)
{
    const int types[2] = {path->output ? SV_QUEUE_VIDEO_OUTPUT : SV_QUEUE_VIDEO_INPUT,
                          path->output ? SV_QUEUE_AUDIO_OUTPUT : SV_QUEUE_AUDIO_INPUT};
    for (int type : types) {
        if (!(type < 2 ? path->videoqueue : path->audioqueue))
            continue;
        for (;;) {
            int consumed = 0;
            qemml_bufferinfo* record = qemml_buffer_ready(path, type, &consumed);
            if (record) {
                std::uint32_t next = QEMML_DRIVER_ERROR;
                if (record->flushed)
                    next = QEMML_DRIVER_CANCELED;
                else if (record->aborted)
                    next = QEMML_DRIVER_ERROR;
                else if (record->driverstate == QEMML_DRIVER_PENDING ||
                         record->driverstate == QEMML_DRIVER_OVERLAY_PENDING)
                    next = QEMML_DRIVER_DMA2HOSTISSUE;
                else if (record->driverstate == QEMML_DRIVER_PROCESSING_PENDING)
                    next = QEMML_DRIVER_IO_ISSUE;
                else if (record->driverstate == QEMML_DRIVER_IO_PENDING)
                    next = QEMML_DRIVER_OVERLAY_ISSUE;
                record->driverstate = next;
                if (next == QEMML_DRIVER_ERROR || next == QEMML_DRIVER_CANCELED)
                    qemml_buffer_free(path, record);
            }
            if (!consumed)
                break;
        }
    }
}

void qemml_driver_complete(qemml_path* path)
{
    while (qemml_bufferinfo* record = path->driverhead) {
        const std::uint32_t state = record->driverstate;
        if (!Final(state))
            break;
        path->driverhead = record->next;
        if (!path->driverhead)
            path->drivertail = nullptr;
        record->next = nullptr;
        const int status = state == QEMML_DRIVER_READY      ? ML_BUFFERS_COMPLETE
                         : state == QEMML_DRIVER_CANCELED ? ML_BUFFERS_ABORTED
                                                          : ML_BUFFERS_FAILED;
        qemml_buffer_advance(path->queues, 'd', record->message, status);
    }
}

int qemml_driver_sync(qemml_path* path, qemml_driverbudget* budget, const std::atomic<std::int32_t>* running)
{
    sv_queue_status status{};
    const int result = sv_queue_vsyncwait(path->sv, path->videoqueue, 0, &status);
    if (result != SV_OK && running && !running->load(std::memory_order_acquire))
        return result;
    if (result != SV_OK) {
        qemml_log_error(path, "DriverThread: sv_queue_vsyncwait() failed %d '%s'", result, sv_errortext(result));
        // A wait that fails at once must not spin the thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (static_cast<std::int32_t>(status.buffers) < kQueueLimit) {
        budget->records = kQueueLimit - static_cast<std::int32_t>(status.buffers);
        budget->calls = status.fill2 >= static_cast<std::uint32_t>(kCallLimit)
                            ? 0
                            : kCallLimit - static_cast<std::int32_t>(status.fill2);
    } else {
        budget->records = 0;
        budget->calls = 0;
    }
    qemml_driver_settings(path);
    if (path->driver.retrace) {
        MLpv event[3] = {};
        event[0].param = ML_VIDEO_UST_INT64;
        event[0].value.int64 = static_cast<std::int64_t>(status.ust) * 1000;
        event[0].length = 1;
        event[1].param = ML_VIDEO_MSC_INT64;
        event[1].value.int64 = static_cast<std::int64_t>(static_cast<std::uint64_t>(status.mschigh) << 32 |
                                                         status.msclow);
        event[1].length = 1;
        mlDIQueueSendReply(path->queues, ML_EVENT_VIDEO_VERTICAL_RETRACE, event);
    }
    return result;
}

std::int64_t DriverThread(qemml_path* path, std::atomic<std::int32_t>* running, int index)
{
    (void)index;
    qemml_log(path, "DriverThread: Enter %s (%s)", path->output ? "Output" : "Input",
              path->openmode.ddr ? "DDR" : "Moravent");
    qemml_driver_open(path);
    qemml_driverbudget budget;
    while (running->load(std::memory_order_acquire)) {
        qemml_driver_collect(path);
        qemml_driver_walk(path, &budget);
        qemml_driver_readiness(path);
        qemml_driver_complete(path);
        if (!running->load(std::memory_order_acquire))
            break;
        qemml_driver_sync(path, &budget, running);
    }
    qemml_log(path, "DriverThread: Cleanup");
    qemml_driver_close(path);
    qemml_log(path, "DriverThread: Exit");
    return 0;
}
