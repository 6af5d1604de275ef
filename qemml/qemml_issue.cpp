#include "qemml/qemml_issue.h"

#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/base/qemml_sv.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_bufferpv.h"
#include "qemml/qemml.h"
#include "qemml/qemml_controls.h"
#include "qemml/qemml_driverio.h"
#include "qemml/qemml_prepare.h"
#include "qemml/qemml_queue.h"
#include "qemml/qemml_route.h"
#include "platform/sv/sv_errors.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace {

void Pause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The issue steps common to board and virtual paths: the flush test, the
// buffer's identity and its back pointers.
void IssueRecord(qemml_path* path, qemml_bufferinfo* record, qemml_message* message, MLpv* list)
{
    // The first buffer after a flush is never flushed here, even when it
    // was sent before the flush.
    if (path->issuedsinceflush.load() && record->flushgeneration != path->flushgeneration.load())
        record->flushed = 1;
    path->issuedsinceflush.store(1);
    path->lastheaderid.store(record->framenumber);
    record->audiocontrol = static_cast<std::int32_t>(0x80000000u);
    record->bufferid = path->bufferserial.fetch_add(1) + 1;
    record->message = message;
    record->pv = list;
}

// Status of a buffers message whose record is missing or of a wrong size:
// 0x10002 after the logged reason, else the in-progress status.
int CheckRecord(qemml_path* path, qemml_bufferinfo* record, int size, bool log)
{
    int status = QEMML_MESSAGE_BUFFERS;
    if (size != static_cast<int>(sizeof(qemml_bufferinfo))) {
        if (log)
            qemml_log(path, "IssueThread() privatedatasize != sizeof(qemml_bufferinfo)\n");
        status = ML_BUFFERS_FAILED;
    }
    if (!record) {
        if (log)
            qemml_log(path, "IssueThread() pbufferinfo == NULL\n");
        status = ML_BUFFERS_FAILED;
    }
    return status;
}

bool WipeStep(std::int32_t step)
{
    return (step >= 1 && step <= 4) || (step >= 6 && step <= 10) || (step >= 12 && step <= 15) || step == 33 ||
           step == 34;
}

bool IsRenderBuffer(const qemml_bufferinfo* record, const qemml_image* image)
{
    for (int i = 0; i < record->renderbuffercount && i < QEMML_RENDERBUFFERS; ++i) {
        if (record->renderbuffers[i] == image)
            return true;
    }
    return false;
}

// The classification of a record that the planning reads.
std::uint32_t BufferFlags(const qemml_path* path, const qemml_bufferinfo* record)
{
    std::uint32_t flags = 0;
    bool qualified = false;  // an earlier JPEG 2000 image qualified for 0x01
    for (int i = 0; i < record->imagecount && i < QEMML_IMAGES; ++i) {
        const qemml_image& image = record->images[i];
        if (image.compression == QEMML_KIND_JPEG2000) {
            if (!path->output) {
                flags |= 0x01;
            } else if (i > 0 && IsRenderBuffer(record, &image)) {
                flags |= 0x01;
                qualified = true;
            } else if (!qualified) {
                flags |= 0x02;
            }
        }
        if (WipeStep(image.steptype))
            flags |= 0x10;
        if (image.steptype >= 35 && image.steptype <= 44)
            flags |= 0x20;
        if (image.flags & QEMML_IMAGE_GEOMETRY)
            flags |= 0x40;
    }
    if (path->output && record->renderbuffercount > 0)
        flags |= 0x80;
    if (record->renderbuffercount >= 2 && record->frametype >= 1 && record->frametype <= 4)
        flags |= 0x100;
    return flags;
}

// A picture buffer that cannot hold its image: the board would play (or
// capture into) the memory past its end. A picture whose list gives its own
// format is measured in that format, one without it in the path's image
// format. Checked before anything is copied to or from the board; logs the
// reason and gives true.
bool ShortPicture(qemml_path* path, const qemml_bufferinfo* record)
{
    for (int i = 0; i < record->imagecount && i < QEMML_IMAGES; ++i) {
        const qemml_image& image = record->images[i];
        if (image.vbuffercmd != ML_IMAGE_BUFFER_POINTER || !image.vbufferaddr || image.compression != 0)
            continue;
        const bool own = image.videomode != 0 && image.videomode != 0xffffffffu && image.width > 0 && image.height > 0;
        long long needed = 0;
        int width = path->params.image.width;
        int height = path->params.image.height1 + path->params.image.height2;
        if (own) {
            width = image.width;
            height = image.height;
            needed = image.pitch > 0 ? static_cast<long long>(image.pitch) * image.height
                                     : qemml_sv_buffersize(path, static_cast<int>(image.videomode), width, height);
        } else {
            needed = qemml_frame_size(path);
        }
        const long long held = static_cast<long long>(image.vbuffersize) - image.dataoffset;
        if (needed > 0 && held < needed) {
            qemml_log_error(path, "IssueThread(%d): the picture buffer holds %lld bytes, its %dx%d image needs %lld",
                            record->bufferid, held, width, height, needed);
            return true;
        }
    }
    return false;
}

int ApplyControls(qemml_path* path, MLpv* list)
{
    return qemml_setcontrols(path, list, 1) == ML_STATUS_NO_ERROR ? ML_CONTROLS_COMPLETE : ML_CONTROLS_FAILED;
}

}  // namespace

std::int64_t IssueThread(qemml_path* path, std::atomic<std::int32_t>* running, int index)
{
    qemml_log(path, "IssueThread(%d) Enter", index);
    const qemboard::Event* events[2] = {mlDIQueueGetEvent(path->queues, 'i'), mlDIQueueGetEvent(path->queues, 'x')};
    while (running->load(std::memory_order_acquire)) {
        const int result = qemboard::Event::WaitAny(events, 2, 100);
        if (!running->load(std::memory_order_acquire))
            break;
        if (result == 0) {
            if (path->isvirtual)
                IssueThreadVirtualRequest(path);
            else
                IssueThreadRequest(path);
        } else if (result == 1) {
            IssueThreadReady(path);
        } else if (result != -1) {
            qemml_log(path, "IssueThread() WaitForMultipleObjects = %08x/%d\n", static_cast<unsigned>(result), result);
            Pause();
        }
    }
    qemml_log(path, "IssueThread() Exit\n");
    return 0;
}

void IssueThreadRequest(qemml_path* path)
{
    qemml_message* message = nullptr;
    int type = 0;
    MLpv* list = nullptr;
    qemml_bufferinfo* record = nullptr;
    int size = 0;
    const int taken = qemml_buffer_take(path->queues, 'i', &message, &type, &list, &record, &size);
    if (taken == ML_STATUS_RECEIVE_QUEUE_EMPTY)
        return;
    if (taken != ML_STATUS_NO_ERROR) {
        qemml_log(path, "IssueThread() Status = %d\n", taken);
        Pause();
        return;
    }
    switch (type) {
    case QEMML_MESSAGE_BUFFERS: {
        int status = CheckRecord(path, record, size, true);
        if (status == QEMML_MESSAGE_BUFFERS) {
            IssueRecord(path, record, message, list);
            int prepared = 0;
            {
                // The walk and the planning passes read the path's parameter
                // set and control values, which control lists of other
                // threads replace under the control lock. A transfer that
                // such a list ends is stopped after that lock is released.
                std::lock_guard lock(path->controllock);
                qemml_pv2bufferinfo(path, record, list);
                record->bufferflags = BufferFlags(path, record);
                prepared = qemml_buffer_prepare(path, record, (record->bufferflags & 0x100) ? 1 : 0);
                if (prepared == 0 && ShortPicture(path, record))
                    status = ML_BUFFERS_FAILED;
            }
            if (prepared != 0) {
                qemml_log_error(path, "IssueThread() prepare pbufferinfo failed %d '%s'", prepared,
                                sv_errortext(prepared));
                status = ML_BUFFERS_FAILED;
            }
        }
        if (status == QEMML_MESSAGE_BUFFERS) {
            char route[QEMML_ROUTE_TEXT] = {};
            qemml_buffer_route(path, record, route);
            mlDIMessageSetRoute(message, route);
            qemml_buffer_advance(path->queues, 'i', message, status);
            return;
        }
        mlDIMessageSetRoute(message, "");
        qemml_buffer_advance(path->queues, 'i', message, status);
        return;
    }
    case QEMML_MESSAGE_CONTROLS: {
        const int status = ApplyControls(path, list);
        mlDIMessageSetRoute(message, "");
        qemml_buffer_advance(path->queues, 'i', message, status);
        // When this list ended the transfer, the thread stops after this
        // step: the reply is passed on now rather than left in the
        // completion stage.
        if (path->issuethread.selfstopped.load(std::memory_order_acquire))
            IssueThreadReady(path);
        return;
    }
    case ML_CONTROLS_FAILED:
        mlDIMessageSetRoute(message, "");
        qemml_buffer_advance(path->queues, 'i', message, type);
        return;
    default:
        qemml_log(path, "IssueThread() Unknown msgtype=%d\n", type);
        mlDIMessageSetRoute(message, "");
        qemml_buffer_advance(path->queues, 'i', message, type);
        return;
    }
}

void IssueThreadVirtualRequest(qemml_path* path)
{
    qemml_message* message = nullptr;
    int type = 0;
    MLpv* list = nullptr;
    qemml_bufferinfo* record = nullptr;
    int size = 0;
    const int taken = qemml_buffer_take(path->queues, 'i', &message, &type, &list, &record, &size);
    if (taken == ML_STATUS_RECEIVE_QUEUE_EMPTY)
        return;
    if (taken != ML_STATUS_NO_ERROR) {
        Pause();
        return;
    }
    int status = type;
    if (type == QEMML_MESSAGE_BUFFERS) {
        status = CheckRecord(path, record, size, false);
        if (status == QEMML_MESSAGE_BUFFERS) {
            IssueRecord(path, record, message, list);
            // The buffer waits in the driver stage for a delivery.
            mlDIMessageSetRoute(message, "d");
        }
    } else if (type == QEMML_MESSAGE_CONTROLS) {
        status = ApplyControls(path, list);
    }
    qemml_buffer_advance(path->queues, 'i', message, status);
}

void IssueThreadReady(qemml_path* path)
{
    qemml_message* message = nullptr;
    int type = 0;
    MLpv* list = nullptr;
    qemml_bufferinfo* record = nullptr;
    int size = 0;
    const int taken = qemml_buffer_take(path->queues, 'x', &message, &type, &list, &record, &size);
    if (taken == ML_STATUS_RECEIVE_QUEUE_EMPTY)
        return;
    if (taken != ML_STATUS_NO_ERROR) {
        qemml_log(path, "IssueThreadReady() Status = %d\n", taken);
        Pause();
        return;
    }
    const bool buffer = record && size == static_cast<int>(sizeof(qemml_bufferinfo));
    if (!path->isvirtual && buffer) {
        // The results go back into the host's list: all of them for a
        // finished buffer, the error values for a failed or aborted one;
        // the virtual paths waiting for its overlay copies get theirs.
        if (type == QEMML_MESSAGE_BUFFERS) {
            qemml_bufferinfo2pv(path, record, list);
            qemml_overlay_deliver(path, record, type);
        } else if (type == ML_BUFFERS_ABORTED || type == ML_BUFFERS_FAILED) {
            qemml_bufferinfo2pv_status(path, record, list);
            qemml_overlay_deliver(path, record, type);
        }
    }
    if (record && size && record->renderbuffercount > 0 && path->flushgeneration.load() > record->flushgeneration)
        type = ML_BUFFERS_ABORTED;
    qemml_buffer_advance(path->queues, 'x', message, type);
}

void qemml_overlay_deliver(qemml_path* path, qemml_bufferinfo* record, int status)
{
    if (!path || !record)
        return;
    qemml_global_lock();
    for (qemml_path* v = qemml_virtual_first(path->deviceindex); v; v = v->nextvirtual) {
        for (std::int32_t i = 0; i < record->renderordercount && i < QEMML_RENDERS; ++i) {
            const std::int32_t slot = record->renderorder[i];
            if (slot < 0 || slot >= QEMML_RENDERS)
                continue;
            qemml_render& entry = record->renders[slot];
            if (entry.overlaypath != v || !entry.pimagedest)
                continue;
            qemml_bufferinfo* waiting = qemml_processframe(v);
            if (!waiting)
                continue;
            int reply = ML_BUFFERS_FAILED;
            if (status == ML_BUFFERS_ABORTED) {
                reply = ML_BUFFERS_ABORTED;
            } else if (status == QEMML_MESSAGE_BUFFERS) {
                // The copy's memory becomes the waiting buffer's picture.
                if (entry.pimagedest->overlaymemory.IsValid())
                    waiting->processedframe = entry.pimagedest->overlaymemory;
                qemml_bufferinfo2pv_virtual(v, waiting, path, record, waiting->pv, entry.pimagedest);
                reply = ML_BUFFERS_COMPLETE;
            }
            qemml_buffer_advance(v->queues, 'd', waiting->message, reply);
        }
    }
    qemml_global_unlock();
}
