// The entry points of the JPEG 2000 works: create (the work is queued with
// its record's key as priority, and runs inline on a context without
// threads), poll without waiting, and collect and delete.
#include "render/QemRenderContext.h"
#include "render/QemRenderJpegDecode.h"
#include "render/QemRenderJpegEncode.h"
#include "render/QemRenderJpegPreproc.h"
#include "render/QemRenderJpegRateControl.h"
#include "render/qemrender_jpeg2000.h"

#include <new>

namespace {

// Takes over the result of a nothrow new, so null here means the allocation failed: the event is
// left alone and the caller gets a null handle. Otherwise the handle is the base-class pointer
// itself, and the work belongs to whoever holds the handle until Collect deletes it.
qemrender_jpeg2000_work* Launch(QemRenderJpegWork* work, qemrender_event* event, int key)
{
    if (!work)
        return nullptr;
    // Attached before Queue, because on a context without threads Queue runs the work at once and
    // an event set afterwards would come too late for its completion.
    if (event)
        work->SetCompletionEvent(event);
    work->Queue(key);
    return reinterpret_cast<qemrender_jpeg2000_work*>(work);
}

// Holds only for handles made by Launch: the derived work was converted to QemRenderJpegWork*
// before the cast there, so casting back to that same base type gives the same address.
QemRenderJpegWork* WorkOf(qemrender_jpeg2000_work* handle)
{
    return reinterpret_cast<QemRenderJpegWork*>(handle);
}

// The common end of every kind of work. It needs count to be at most 4, the size of values. The
// handle is dead on return whatever the result, so it must be collected once and not polled
// afterwards.
int Collect(qemrender_jpeg2000_work* handle, int* out, int count, int* status)
{
    QemRenderJpegWork* work = WorkOf(handle);
    // A null handle, as a failed create returns, reports failure through status and leaves out
    // unwritten.
    if (!work) {
        if (status)
            *status = 0;
        return 0;
    }
    // Comes before any result is read: the decode works fill in their size and result in
    // RenderSlice.
    work->Execute();
    // Zeroed because a work may fill fewer than four slots: the decode works write slot 0 only.
    int values[4] = {0, 0, 0, 0};
    work->Outputs(values);
    if (out)
        for (int i = 0; i < count; ++i)
            out[i] = values[i];
    // A work the pool failed (its context closed under it) did not succeed.
    const int result = work->Result() == QEMRENDER_OK ? work->JpegResult() : 0;
    if (status)
        *status = result;
    delete work;
    return result;
}

}  // namespace

extern "C" {

qemrender_jpeg2000_work* qemrender_jpeg2000_kakadu_encode(QemRenderContext* context, void* destination, int capacity,
                                                          const void* source, int source_size, int width, int height,
                                                          const qemrender_jpeg2000_encode_record* record,
                                                          qemrender_event* event)
{
    if (!context)
        return nullptr;
    // A null record queues the work with key 0. The key is read from the caller's record here, at
    // launch.
    return Launch(new (std::nothrow) QemRenderJpegKakaduEncode(context, destination, capacity, source, source_size,
                                                               width, height, record),
                  event, record ? record->key : 0);
}

qemrender_jpeg2000_work* qemrender_jpeg2000_kakadu_decode(QemRenderContext* context, void* destination, int capacity,
                                                          const void* source, int source_size,
                                                          const qemrender_jpeg2000_decode_record* record,
                                                          qemrender_event* event)
{
    if (!context)
        return nullptr;
    // The decode work copies the record but keeps only the pointers to source and destination, so
    // both buffers must stay valid until the work is collected.
    return Launch(new (std::nothrow)
                      QemRenderJpegKakaduDecode(context, destination, capacity, source, source_size, record),
                  event, record ? record->key : 0);
}

qemrender_jpeg2000_work* qemrender_jpeg2000_kakadu_red_decode(QemRenderContext* context, void* destination,
                                                              int capacity, const void* source, int source_size,
                                                              const qemrender_jpeg2000_red_decode_record* record,
                                                              qemrender_event* event)
{
    if (!context)
        return nullptr;
    return Launch(new (std::nothrow)
                      QemRenderJpegKakaduDecodeRed(context, destination, capacity, source, source_size, record),
                  event, record ? record->key : 0);
}

qemrender_jpeg2000_work* qemrender_jpeg2000_kakadu_preproc(QemRenderContext* context, void* destination, int capacity,
                                                           const void* source, int source_size, int width, int height,
                                                           const qemrender_jpeg2000_preproc_record* record,
                                                           qemrender_event* event)
{
    if (!context)
        return nullptr;
    return Launch(new (std::nothrow) QemRenderJpegKakaduPreproc(context, destination, capacity, source, source_size,
                                                                width, height, record),
                  event, record ? record->key : 0);
}

qemrender_jpeg2000_work* qemrender_jpeg2000_kakadu_transcode(QemRenderContext* context, void* destination,
                                                             int capacity, const void* source, int source_size,
                                                             int width, int height,
                                                             const qemrender_jpeg2000_transcode_record* record,
                                                             qemrender_event* event)
{
    if (!context)
        return nullptr;
    return Launch(new (std::nothrow) QemRenderJpegKakaduTranscode(context, destination, capacity, source, source_size,
                                                                  width, height, record),
                  event, record ? record->key : 0);
}

qemrender_jpeg2000_work* qemrender_jpeg2000_ratecontrol(QemRenderContext* context, void* destination, int capacity,
                                                        int width, int height,
                                                        const qemrender_jpeg2000_ratecontrol_record* record,
                                                        qemrender_event* event)
{
    if (!context)
        return nullptr;
    return Launch(new (std::nothrow) QemRenderJpegRateControl(context, destination, capacity, width, height, record),
                  event, record ? record->key : 0);
}

// Answers 0 for a null handle. It neither frees the work nor reads its results, so a handle that
// answered 1 still has to be collected.
int qemrender_jpeg2000_job_ready(QemRenderContext*, qemrender_jpeg2000_work* work)
{
    return work && WorkOf(work)->IsFinished() ? 1 : 0;
}

int qemrender_jpeg2000_kakadu_encode_ready(QemRenderContext*, qemrender_jpeg2000_work* work, int* out, int* status)
{
    // Copies all four slots, so out must be null or have room for four ints.
    return Collect(work, out, 4, status);
}

int qemrender_jpeg2000_kakadu_preproc_ready(QemRenderContext*, qemrender_jpeg2000_work* work, int* out, int* status)
{
    return Collect(work, out, 4, status);
}

int qemrender_jpeg2000_kakadu_transcode_ready(QemRenderContext*, qemrender_jpeg2000_work* work, int* out, int* status)
{
    return Collect(work, out, 4, status);
}

int qemrender_jpeg2000_ratecontrol_ready(QemRenderContext*, qemrender_jpeg2000_work* work, int* out, int* status)
{
    return Collect(work, out, 4, status);
}

int qemrender_jpeg2000_kakadu_decode_ready(QemRenderContext*, qemrender_jpeg2000_work* work, int* out, int* status)
{
    // Copies one slot, the decoded byte count, so room for one int is enough.
    return Collect(work, out, 1, status);
}

int qemrender_jpeg2000_kakadu_red_decode_ready(QemRenderContext* context, qemrender_jpeg2000_work* work, int* out,
                                               int* status)
{
    // Collect goes through the base class only, so the same call serves both kinds of decode work.
    return qemrender_jpeg2000_kakadu_decode_ready(context, work, out, status);
}

}  // extern "C"
