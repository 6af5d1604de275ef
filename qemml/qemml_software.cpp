#include "qemml/qemml_software.h"

#include "qemml/base/ml_values.h"
#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_queue.h"
#include "qemml/qemml_swfactory.h"
#include "qemml/qemml_swfinalize.h"
#include "qemml/qemml_thread.h"
#include "platform/sv/sv_errors.h"

#include <chrono>
#include <exception>
#include <new>
#include <thread>

namespace {

constexpr int kMaxMoves = 10;

bool Ended(const qemml_bufferinfo* buffer)
{
    return buffer && (buffer->flushed || buffer->aborted);
}

}  // namespace

QemmlSoftware::QemmlSoftware(qemml_path* path, std::uint32_t index, std::int32_t route)
    : mpPath(path), mpRender(path ? path->render : nullptr), mIndex(index), mRoute(route)
{
    if (route == QEMML_EXEC_SOFTWARE) {
        mpFactory = std::make_unique<QemmlFactory>(path);
        mCode = 'c';
    } else if (route == QEMML_EXEC_FINALIZE) {
        mpFactory = std::make_unique<QemmlFactoryFinalize>(path);
        mCode = 'f';
    } else {
        qemml_log_error(path, "QemmlSoftware(%d) invalid routing", static_cast<int>(index));
    }
    if (!mpRender)
        qemml_log_error(path, "QemmlSoftware(%d,%c) qemrender invalid", static_cast<int>(index), mCode ? mCode : '-');
    if (!mpFactory)
        qemml_log_error(path, "QemmlSoftware(%d,%c) qemml software factory invalid", static_cast<int>(index),
                        mCode ? mCode : '-');
}

QemmlSoftware::~QemmlSoftware()
{
    while (HweBuffer* b = mpList) {
        mpList = b->mpNext;
        delete b;
    }
}

void QemmlSoftware::createHweBuffers(qemml_bufferinfo* buffer, qemml_message* message)
{
    HweBuffer* last = nullptr;
    HweBuffer** tail = &mpList;
    while (*tail)
        tail = &(*tail)->mpNext;
    for (std::int32_t i = 0; i < buffer->renderordercount && i < QEMML_RENDERS; ++i) {
        const std::int32_t slot = buffer->renderorder[i];
        if (slot < 0 || slot >= QEMML_RENDERS)
            continue;
        qemml_render* step = &buffer->renders[slot];
        if (step->executor <= 0 || !(step->executor & mRoute))
            continue;
        auto* b = new HweBuffer(mpPath, buffer, step, static_cast<std::uint32_t>(buffer->bufferid));
        b->mpMessage = message;
        *tail = b;
        tail = &b->mpNext;
        last = b;
    }
    if (last) {
        last->mLast = 1;
        return;
    }
    // Nothing of the buffer is routed here: it goes on unprocessed.
    qemml_log_error(mpPath, "QemmlSoftware(%d,%c): buffer %d has no step for this stage", static_cast<int>(mIndex),
                    mCode, buffer->bufferid);
    qemml_buffer_advance(mpPath->queues, mCode, message, ML_BUFFERS_FAILED);
}

bool QemmlSoftware::intake(bool running)
{
    qemml_message* message = nullptr;
    int type = 0;
    MLpv* list = nullptr;
    qemml_bufferinfo* buffer = nullptr;
    int size = 0;
    if (qemml_buffer_take(mpPath->queues, mCode, &message, &type, &list, &buffer, &size) != ML_STATUS_NO_ERROR)
        return false;
    if (type != QEMML_MESSAGE_BUFFERS) {
        qemml_buffer_advance(mpPath->queues, mCode, message, type);
        return true;
    }
    if (!buffer || buffer->flushed || !running) {
        qemml_buffer_advance(mpPath->queues, mCode, message, ML_BUFFERS_FAILED);
        return true;
    }
    createHweBuffers(buffer, message);
    return true;
}

int QemmlSoftware::visit(HweBuffer* b)
{
    switch (b->mState) {
    case kNew:
        if (!mpPreparing) {
            mpPreparing = b;
            b->mState = kPreparing;
            return 0;
        }
        return b == mpList ? HweBuffer::kFailed : HweBuffer::kRetry;
    case kPreparing: {
        const int r = mpFactory->PrepareData();
        if (r == 0)
            b->mState = kReady;
        return r == HweBuffer::kRetry ? r : r == 0 ? 0 : HweBuffer::kFailed;
    }
    case kReady: {
        if (mpPreparing == b)
            mpPreparing = nullptr;
        const int r = mpFactory->IssueOperations();
        if (r == 0)
            b->mState = kDone;
        else if (r == HweBuffer::kPending)
            b->mState = kPending;
        else
            return HweBuffer::kFailed;
        return 0;
    }
    case kPending: {
        const int r = mpFactory->PendingOperations();
        if (r == 0)
            b->mState = kDone;
        return r;
    }
    case kDone:
    case kFlushed:
    case kFailed:
        return 0;
    default:
        qemml_log_error(mpPath, "QemmlSoftware(%d,%c): State not handled %d\n", static_cast<int>(mIndex), mCode,
                        b->mState);
        return HweBuffer::kFailed;
    }
}

void QemmlSoftware::complete(HweBuffer* b)
{
    mpList = b->mpNext;
    if (b->mLast) {
        mpFactory->setHweBuffer(b);
        mpFactory->FinishBuffer();
        mpFactory->clearHweBuffer();
        b->destroy();
        b->freeFloatBuffers();
        int type = ML_BUFFERS_FAILED;
        switch (b->mState) {
        case kDone: type = QEMML_MESSAGE_BUFFERS; break;
        case kFlushed: type = ML_BUFFERS_ABORTED; break;
        case kFailed: break;
        default:
            qemml_log_error(mpPath,
                            "QemmlSoftware(%d,%c)::StateCheck(%d): Error unhandled buffer state %d, treated as failure",
                            static_cast<int>(mIndex), mCode, static_cast<int>(b->mBufferNumber), b->mState);
        }
        qemml_buffer_advance(mpPath->queues, mCode, b->mpMessage, type);
    } else {
        b->destroy();
    }
    delete b;
}

// A failed step fails its buffer: the buffer's later HweBuffers (they follow
// it in the list) fail too, so that the last one passes the buffer on with
// 0x10002 even when its own step does not read the failed step's output.
// Those not issued yet fail at once; pending ones keep polling, so that
// their queued works are waited for, and fail when they finish.
void QemmlSoftware::failLaterSteps(HweBuffer* b)
{
    for (HweBuffer* n = b->mpNext; n && n->mpBuffer == b->mpBuffer; n = n->mpNext) {
        n->mPriorFailed = 1;
        if (n->mState < kPending || n->mState == kDone) {
            if (mpPreparing == n)
                mpPreparing = nullptr;
            n->mState = kFailed;
        }
    }
}

void QemmlSoftware::stateCheck()
{
    int moves = 0;
    HweBuffer* b = mpList;
    while (b && moves < kMaxMoves) {
        qemml_bufferinfo* buffer = b->mpBuffer;
        if (buffer->realvalueflag && !buffer->flushed && buffer->flushgeneration != mpPath->flushgeneration.load()) {
            qemml_log(mpPath, "QemmlSoftware(%d,%c): Flushed buffer %d", static_cast<int>(mIndex), mCode,
                      buffer->bufferid);
            buffer->flushed = 1;
        }
        const std::int32_t old = b->mState;
        if ((old == kNew || old == kPreparing) && Ended(buffer))
            b->mState = kFlushed;
        mpFactory->setHweBuffer(b);
        try {
            const int r = visit(b);
            mpFactory->clearHweBuffer();
            if (r == HweBuffer::kFailed) {
                qemml_log_error(mpPath, "QemmlSoftware(%d,%c): Error during processing %d\n",
                                static_cast<int>(mIndex), mCode, buffer->bufferid);
                b->mState = kFailed;
            } else if (Ended(buffer)) {
                // Its works still queued are waited for when it completes.
                b->mState = kFlushed;
            }
        } catch (const std::exception& e) {
            mpFactory->clearHweBuffer();
            qemml_log_error(mpPath, "QemmlSoftware(%d,%c): Error during processing %d: '%s'\n",
                            static_cast<int>(mIndex), mCode, buffer->bufferid, e.what());
            b->mState = kFailed;
        }
        if (b->mState == kDone && b->mPriorFailed)
            b->mState = kFailed;
        if (b->mState == kFailed && old != kFailed)
            failLaterSteps(b);
        if (b->mState > kDone && mpPreparing == b)
            mpPreparing = nullptr;
        if (b->mState < kDone) {
            if (b->mState == old) {
                b = b->mpNext;
                ++moves;
            }
            continue;
        }
        if (b != mpList) {
            b = b->mpNext;
            continue;
        }
        complete(b);
        b = mpList;
    }
}

void QemmlSoftware::execute(const std::atomic<std::int32_t>* running)
{
    if (!valid()) {
        qemml_log_error(mpPath, "QemmlSoftware(%d,%c) execute returned error %d '%s'", static_cast<int>(mIndex),
                        mCode ? mCode : '-', 1, sv_errortext(1));
        return;
    }
    qemml_log(mpPath, "QemmlSoftware(%d,%c) Enter", static_cast<int>(mIndex), mCode);
    for (;;) {
        const bool run = running->load(std::memory_order_acquire) != 0;
        if (!run && !mpList)
            break;
        intake(run);
        stateCheck();
        std::this_thread::sleep_for(std::chrono::milliseconds(mpList ? 2 : 10));
    }
    qemml_log(mpPath, "QemmlSoftware(%d,%c) Exit", static_cast<int>(mIndex), mCode);
}
