// The render thread of a path: takes the buffers of the decode ('r') and
// encode ('e') stages, hands their JPEG 2000 steps to the render API as
// jobs and passes each buffer on when all of its jobs are done. It works in
// batches of one kind so that the coprocessor stays busy with one kind of
// job while the other queue waits; on boards that can pair them a buffer is
// encoded right after it was decoded.
#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/base/ml_values.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_jpeg2k.h"
#include "qemml/qemml_queue.h"
#include "qemml/qemml_renderapi.h"
#include "qemml/qemml_stages.h"

#include <chrono>
#include <thread>

namespace {

// The type a buffer goes on with from its finished jobs: a buffer whose job
// failed (marked flushed by the job, in the path's flush generation) fails,
// rather than travel on, or come back, as coded or decoded; a buffer the
// host flushed goes on for the later stages to cancel.
int FinishedType(qemml_path* path, const qemml_bufferinfo* record)
{
    if (record->flushed && record->flushgeneration == path->flushgeneration.load())
        return ML_BUFFERS_FAILED;
    return QEMML_MESSAGE_BUFFERS;
}

constexpr const char* kFile = "qemml_renderthread";
constexpr int kBatch = 24;

bool IsDecodeOperation(std::int32_t op)
{
    switch (op) {
    case OPERATION_COPRO_KAKADU_DECODE_JP2K:
    case OPERATION_COPRO_KAKADU_DECODE_RED:
    case OPERATION_COPRO_PELKA_DECODE_JP2K:
    case OPERATION_COPRO_PELKA_DECODE_RED:
    case OPERATION_COPRO_PELKARAW_DECODE_RED:
    case OPERATION_COPRO_PELKARAW_DEBAYER_RAW:
    case OPERATION_COPRO_PELKA3_DECODE_JP2K:
    case OPERATION_COPRO_PELKA3_DECODE_RED:
    case OPERATION_COPRO_PELKA3_DEBAYER_RAW:
    case OPERATION_COPRO_PELKA_DECODE_JP2K_PREPROC:
    case OPERATION_COPRO_PELKA3_DECODE_JP2K_PREPROC:
        return true;
    default:
        return false;
    }
}

bool IsRenderBuffer(const qemml_bufferinfo* record, const qemml_image* image)
{
    for (int i = 0; i < record->renderbuffercount && i < QEMML_RENDERBUFFERS; ++i) {
        if (record->renderbuffers[i] == image)
            return true;
    }
    return false;
}

// Hands the buffer's jobs of the state's kind to the render API: false when
// the buffer has none and is to be passed on at once. *unserved is set when
// decode entries were found but none carries a decode operation.
bool HandOut(qemml_path* path, int index, qemml_bufferinfo* record, bool decodes, bool* unserved)
{
    bool found = false;
    bool queued = false;
    for (int k = 0; k < record->renderordercount && k < QEMML_RENDERS; ++k) {
        const int at = record->renderorder[k];
        if (at < 0 || at >= QEMML_RENDERS)
            continue;
        qemml_render& entry = record->renders[at];
        qemml_image* source = entry.psource[0];
        qemml_image* dest = entry.pimagedest;
        if (decodes) {
            if (entry.executor != QEMML_EXEC_DECODE || !source || !dest || IsRenderBuffer(record, source))
                continue;
            found = true;
            if (!IsDecodeOperation(source->coprooperation)) {
                qemml_log_error(path, "Program Error %s:%d\n", kFile, __LINE__);
                continue;
            }
        } else {
            if (entry.executor != QEMML_EXEC_ENCODE || !source || !dest || dest->compression != QEMML_KIND_JPEG2000)
                continue;
            found = true;
        }
        qemml_log(path, "RenderThread(%d) renderapi_issue(%s)", index,
                  qemml_copro_operation_name(source->coprooperation));
        renderapi_issue(path, record, source, dest);
        queued = true;
    }
    *unserved = found && !queued;
    return queued;
}

}  // namespace

std::int64_t RenderThread(qemml_path* path, std::atomic<std::int32_t>* running, int index)
{
    const bool pairing = path->boardgeneration == 3 || path->jpeg2kcount > 1 ||
                         (path->jpeg2kcount >= 1 && path->rawcount >= 1);
    qemml_log(path, "RenderThread(%d) Enter", index);
    std::int32_t state = 0;
    int budget = 0;
    std::int32_t next = -1;
    qemboard::Event* decodeEvent = mlDIQueueGetEvent(path->queues, 'r');
    qemboard::Event* encodeEvent = mlDIQueueGetEvent(path->queues, 'e');
    qemboard::Event& jobDone = path->renderevents[QEMML_RENDEREVENT_JOBDONE];

    // Passes the taken buffer on, or hands its jobs out.
    auto handle = [&](qemml_message* message, qemml_bufferinfo* record, int letter, bool decodes) {
        bool unserved = false;
        if (record && !record->flushed && HandOut(path, index, record, decodes, &unserved))
            return;
        if (unserved) {
            // Nothing can decode this buffer's pictures: it leaves the stage
            // failed instead of waiting for jobs that never come.
            qemml_log_error(path, "RenderThread(%d) buffer %d has no decode operation", index,
                            record ? record->bufferid : 0);
            qemml_buffer_advance(path->queues, letter, message, ML_BUFFERS_FAILED);
            return;
        }
        qemml_buffer_advance(path->queues, letter, message, QEMML_MESSAGE_BUFFERS);
    };
    auto other = [&](qemml_message* message, int type, int letter) {
        if (type != 0x10001 && type != 0x10002 && type != 0x20002 && type != 0x120000)
            qemml_log(path, "RenderThread(%d) Unknown msgtype=%d", index, type);
        qemml_buffer_advance(path->queues, letter, message, type);
    };

    while (running->load(std::memory_order_acquire)) {
        const std::int32_t s = state;
        bool took = false;
        int result = 7;
        qemml_message* message = nullptr;
        int type = 0;
        MLpv* list = nullptr;
        qemml_bufferinfo* record = nullptr;
        int size = 0;
        if (s == 0 || s == 1 || s == 6) {
            result = qemml_buffer_take(path->queues, 'r', &message, &type, &list, &record, &size);
            if (result == 0) {
                took = true;
                if (type != QEMML_MESSAGE_BUFFERS) {
                    other(message, type, 'r');
                } else {
                    if (s == 0 || s == 6) {
                        budget = kBatch;
                        state = 1;
                    } else {
                        if (pairing && record && (record->bufferflags & 0x3) == 0x3) {
                            next = 4;
                        } else {
                            next = -1;
                            if (--budget < 0) {
                                if (mlDIQueueGetCount(path->queues, 'e') > 0)
                                    state = 2;
                                else
                                    budget = kBatch;
                            }
                        }
                    }
                    handle(message, record, 'r', true);
                }
            }
        }
        if (!took && (s == 3 || s == 4 || s == 0 || s == 6)) {
            if (s == 3 || s == 6)
                state = 0;
            result = qemml_buffer_take(path->queues, 'e', &message, &type, &list, &record, &size);
            if (result == 0) {
                took = true;
                if (type != QEMML_MESSAGE_BUFFERS) {
                    other(message, type, 'e');
                } else {
                    if (state == 0) {
                        budget = kBatch;
                        state = 4;
                    } else {
                        if (pairing && record && (record->bufferflags & 0x3) == 0x3) {
                            next = 1;
                        } else {
                            next = -1;
                            if (--budget < 0) {
                                if (mlDIQueueGetCount(path->queues, 'r') > 0)
                                    state = 5;
                                else
                                    budget = kBatch;
                            }
                        }
                    }
                    handle(message, record, 'e', false);
                }
            } else if (s == 6) {
                state = 6;
            } else if (s == 3) {
                state = 3;
            }
        }
        if (took)
            continue;
        if (result != 0 && result != 7) {
            qemml_log(path, "RenderThread(%d) Status = %d", index, result);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }

        // Nothing to take: wait for finished jobs or for the queues of the
        // state.
        for (;;) {
            if (!running->load(std::memory_order_acquire))
                break;
            const qemboard::Event* events[3] = {&jobDone, nullptr, nullptr};
            int count = 1;
            if (state == 0 || state == 1 || state == 6)
                events[count++] = decodeEvent;
            if (state == 0 || state == 3 || state == 4)
                events[count++] = encodeEvent;
            const int woken = qemboard::Event::WaitAny(events, count, 100);
            if (woken == -1)
                continue;
            if (woken < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            if (woken > 0)
                break;
            jobDone.Reset();
            if (state == 0 || state == 3 || state == 6)
                continue;
            const int letter = (state == 1 || state == 2) ? 'r' : 'e';
            while (qemml_bufferinfo* done = renderapi_take_finished(path))
                qemml_buffer_advance(path->queues, letter, done->message, FinishedType(path, done));
            if (renderapi_idle(path)) {
                if (state == 2)
                    state = 3;
                else if (state == 5)
                    state = 6;
                else if (state == 1 || state == 4)
                    state = 0;
            }
        }
        if (pairing && next != -1) {
            state = (state == 1 || state == 4) ? next : 0;
            next = -1;
        }
    }
    qemml_log(path, "RenderThread(%d) Exit", index);
    return 0;
}
