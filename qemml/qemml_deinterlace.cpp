/*
 * Runs the deinterlace stage of a path on one thread: buffers are taken from the stage's queue,
 * and each of their deinterlace steps becomes a record that a state machine moves through memory
 * allocation, import to float, deinterlacing and export. Records wait in one list in arrival order
 * and are completed only at its head, so accepted buffers leave in that order. Matching records
 * also share a stream context, whose list of fields is handed to each deinterlace work.
 * Conversions are queued to the render context and polled, and two sets of images keep records
 * from importing the same image twice.
 */
#include "qemml/qemml_deinterlace.h"

#include "qemml/base/ml_values.h"
#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/base/qemml_sv.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_memory.h"
#include "qemml/qemml_queue.h"
#include "render/QemRenderContext.h"
#include "render/QemRenderImportExport.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>
#include <map>
#include <new>
#include <thread>

namespace {

constexpr int kStage = 'j';
constexpr std::uint32_t kOutputMark = 0x2000000;  // the image leaves this stage in its stored format
constexpr std::int32_t kDeinterlaceStep = 0x10;
// Bounds how many stalled records one stateCheck pass steps over. A state change does not count,
// so a record that progresses can go through several states in a single pass.
constexpr int kMaxMoves = 10;

// A monotonic clock, so the time limit in deinterlacenext is not upset when the system time is
// set.
double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Null when the step is missing or has no sources. findcontext checks this, so a context it
// returns also proves that the first source exists.
qemml_image* FirstSource(const DeinterlaceBuffer* record)
{
    const qemml_render* step = record->mpStep;
    return step && step->sourcecount > 0 ? step->psource[0] : nullptr;
}

// The buffer's raster flags word, as the path's field order was when the
// buffer was read; none without a buffer.
std::uint32_t RasterFlags(const qemml_bufferinfo* buffer)
{
    return buffer ? buffer->rasterflags : 0;
}

bool Flushed(const DeinterlaceBuffer* record)
{
    return record->mpBuffer && record->mpBuffer->flushed;
}

// A byte count that fits the bridge's 32-bit request, or -1.
std::int32_t Bytes(std::int64_t count)
{
    // Callers multiply in 64 bits before passing the result here: 1920 x 1080 x 16 gives 33177600
    // and is returned, while 16384 x 8192 x 16 is 2147483648, one above INT32_MAX, and gives -1.
    // Zero and negative counts give -1 too.
    return count > 0 && count <= INT32_MAX ? static_cast<std::int32_t>(count) : -1;
}

// Polls one queued work without blocking and consumes it once it has finished. The pointer is
// taken by reference so that it can be cleared after the delete; releasework and the destructor
// then find nothing left to release. A missing work or render context counts as failure.
template <class Work>
int Pending(qemml_path* path, QemRenderContext* render, Work*& work, const char* name)
{
    if (!render || !work)
        return DeinterlaceBuffer::kFailed;
    if (!work->IsFinished())
        return DeinterlaceBuffer::kPending;
    const int code = work->Execute();
    delete work;
    work = nullptr;
    if (code != 0) {
        qemml_log(path, "%s error %s", name, qemrender_error_name(code));
        return DeinterlaceBuffer::kFailed;
    }
    return DeinterlaceBuffer::kDone;
}

}  // namespace

DeinterlaceBuffer::~DeinterlaceBuffer()
{
    delete mpImport;
    delete mpDeinterlace;
    delete mpExport;
}

// kPending means that the conversion to float is queued and importpending has to poll it. After a
// failure the object may stay in mpImport until releasework deletes it.
int DeinterlaceBuffer::importqueue(QemRenderContext* render, float* target, const std::uint8_t* source, int width,
                                   int height, int pitch, std::int32_t mode, int colour, std::uint32_t flags)
{
    mpImport = new (std::nothrow) QemRenderImport(render, target, source, width, height, pitch, mode, colour, flags);
    if (!mpImport || mpImport->Result() != 0)
        return kFailed;
    // The import goes in under the number before the buffer's own, unlike the other two works:
    // buffer 5 queues with 4, while 1 and 0 are passed unchanged.
    mpImport->Queue(mBufferNumber > 1 ? mBufferNumber - 1 : mBufferNumber);
    return kPending;
}

int DeinterlaceBuffer::exportqueue(QemRenderContext* render, std::uint8_t* target, const float* source, int width,
                                   int height, int pitch, std::int32_t mode, int colour, std::uint32_t flags)
{
    mpExport = new (std::nothrow) QemRenderExport(render, target, source, width, height, pitch, mode, colour, flags);
    if (!mpExport || mpExport->Result() != 0)
        return kFailed;
    mpExport->Queue(mBufferNumber);
    return kPending;
}

// Hands the stream's fields to this record's work, with index giving the record's own place among
// them. kNotNow means that SetFields did not issue it; the work object is kept, so a later attempt
// reuses it instead of creating another.
int DeinterlaceBuffer::deinterlacequeue(QemRenderDeinterlaceContext* context, float* target,
                                        std::vector<float*>& fields, std::int32_t index, std::int32_t flags,
                                        bool* notIssued)
{
    *notIssued = true;
    if (!mpDeinterlace && context)
        mpDeinterlace = new (std::nothrow) QemRenderDeinterlace(context->RenderContext(), context);
    if (!mpDeinterlace || mpDeinterlace->Result() != 0)
        return kFailed;
    // Noted before SetFields, so it is set even when the work is not issued; deinterlacenext reads
    // it on the next attempt to choose between starting and flushing.
    mAdaptive = context->Mode() == 1;
    *notIssued = mpDeinterlace->SetFields(target, fields.data(), static_cast<std::int32_t>(fields.size()), index,
                                          flags);
    if (*notIssued)
        return kNotNow;
    mpDeinterlace->Queue(mBufferNumber);
    return kPending;
}

int DeinterlaceBuffer::importpending(QemRenderContext* render)
{
    return Pending(mpPath, render, mpImport, "DeinterlaceBuffer::importpending");
}

int DeinterlaceBuffer::deinterlacepending(QemRenderContext* render)
{
    return Pending(mpPath, render, mpDeinterlace, "DeinterlaceBuffer::deinterlacepending");
}

int DeinterlaceBuffer::exportpending(QemRenderContext* render)
{
    return Pending(mpPath, render, mpExport, "DeinterlaceBuffer::exportpending");
}

// Has to run before the frames of the record are freed, because a queued work may still be reading
// or writing them.
void DeinterlaceBuffer::releasework()
{
    // Execute queues a still pending work and waits for it.
    if (mpImport) {
        mpImport->Execute();
        delete mpImport;
        mpImport = nullptr;
    }
    if (mpDeinterlace) {
        // deinterlacequeue can leave a work that was created but not issued; such a work is only
        // deleted.
        if (mpDeinterlace->IsQueued())
            mpDeinterlace->Execute();
        delete mpDeinterlace;
        mpDeinterlace = nullptr;
    }
    if (mpExport) {
        mpExport->Execute();
        delete mpExport;
        mpExport = nullptr;
    }
}

QemmlDeinterlace::QemmlDeinterlace(qemml_path* path, int index)
    : mpPath(path), mpRender(path ? path->render : nullptr), mIndex(index), mClock(&SteadySeconds)
{
}

// The records go first: releasework waits for their works, and the deinterlace works were built
// with a pointer to a context that is deleted afterwards.
QemmlDeinterlace::~QemmlDeinterlace()
{
    while (mpList) {
        DeinterlaceBuffer* record = mpList;
        mpList = record->mpNext;
        record->releasework();
        delete record;
    }
    for (QemmlDeinterlaceContext* context : mContexts)
        delete context;
}

// Gives 1 or 0. The source's third deinterlace value decides first: with 1, frametype 21 gives 1
// and others give 0; with 2 it is the reverse; with other values the buffer's raster flag decides.
// For example, 2 with frametype 21 gives 0 whatever the flag says.
std::int32_t QemmlDeinterlace::fieldorder(const qemml_bufferinfo* buffer, const qemml_render* step)
{
    const qemml_image* source = step && step->sourcecount > 0 ? step->psource[0] : nullptr;
    // Zero when there is no source, so the two branches that read source->frametype are reached
    // only with a valid pointer.
    const std::int32_t override = source ? source->deinterlace[2] : 0;
    if (override == 1)
        return source->frametype == 21 ? 1 : 0;
    if (override == 2)
        return source->frametype != 21 ? 1 : 0;
    return (RasterFlags(buffer) & QEMML_RASTER_FIELD2FIRST) ? 1 : 0;
}

bool QemmlDeinterlace::canRun(std::int32_t bufferNumber)
{
    // The cast gives null for a missing manager as well as for one of another type, so both are
    // refused here together with one that is not initialized.
    const auto* memory = mpPath ? dynamic_cast<const OmekMemoryQemmlMemory*>(mpPath->memory) : nullptr;
    if (!memory || !memory->IsInitialized()) {
        qemml_log_error(mpPath, "%s(%d): no host memory manager on the path, buffer failed",
                        "QemmlDeinterlace::execute", bufferNumber);
        return false;
    }
    if (!mpRender) {
        qemml_log_error(mpPath, "%s(%d): invalid qemrender", "QemmlDeinterlace::execute", bufferNumber);
        return false;
    }
    return true;
}

// Collects the records in a local list and links them only after the render order has been walked.
// The records of a buffer therefore stay adjacent, and a buffer without a deinterlace step is
// failed without touching mpList.
void QemmlDeinterlace::addbuffer(qemml_bufferinfo* buffer, qemml_message* message)
{
    std::vector<DeinterlaceBuffer*> made;
    for (std::int32_t i = 0; i < buffer->renderordercount && i < QEMML_RENDERS; ++i) {
        const std::int32_t slot = buffer->renderorder[i];
        if (slot < 0 || slot >= QEMML_RENDERS)
            continue;
        qemml_render* step = &buffer->renders[slot];
        // The sign test matters because a negative value such as -1 would also have the 0x10 bit
        // set.
        if (step->executor <= 0 || !(step->executor & kDeinterlaceStep))
            continue;
        auto* record = new DeinterlaceBuffer;
        record->mpPath = mpPath;
        record->mpBuffer = buffer;
        record->mpMessage = message;
        record->mpStep = step;
        record->mBufferNumber = buffer->bufferid;
        // Counts deinterlace steps, not slots: if the order is 3, 5, 7 and only 5 and 7
        // deinterlace, they get 0 and 1. findcontext uses the number to keep the steps of a buffer
        // in separate streams.
        record->mStepIndex = static_cast<std::int32_t>(made.size());
        record->mFieldOrder = fieldorder(buffer, step);
        made.push_back(record);
    }
    if (made.empty()) {
        qemml_log_error(mpPath, "%s(%d): no deinterlace step", "QemmlDeinterlace::addbuffer", buffer->bufferid);
        qemml_buffer_advance(mpPath->queues, kStage, message, ML_BUFFERS_FAILED);
        return;
    }
    // Only this record sends the message on in complete. Records complete in list order, so by
    // then the buffer's other records are gone.
    made.back()->mLast = true;
    DeinterlaceBuffer** tail = &mpList;
    while (*tail)
        tail = &(*tail)->mpNext;
    for (DeinterlaceBuffer* record : made) {
        *tail = record;
        tail = &record->mpNext;
    }
}

// A stream consists of records that agree in size, method, option, field order and step index; a
// difference in one of them leads to another context. Contexts are kept until the stage is
// destroyed. With create false the answer is null when no context matches yet.
QemmlDeinterlaceContext* QemmlDeinterlace::findcontext(const DeinterlaceBuffer* record, bool create)
{
    const qemml_image* source = FirstSource(record);
    if (!source)
        return nullptr;
    const std::int32_t method = source->deinterlace[0];
    const std::int32_t option = source->deinterlace[1];
    for (QemmlDeinterlaceContext* c : mContexts) {
        if (c->Width() == source->width && c->Height() == source->height && c->Algorithm() == option &&
            c->Mode() == method && c->mFieldOrder == record->mFieldOrder && c->mStepIndex == record->mStepIndex)
            return c;
    }
    if (!create)
        return nullptr;
    auto* context = new QemmlDeinterlaceContext(mpRender, option, method, source->width, source->height,
                                                record->mFieldOrder, record->mStepIndex);
    mContexts.push_back(context);
    return context;
}

// Gets a float frame, 16 bytes a pixel, for up to four sources. Frames already present are
// skipped, so after kNotNow the next pass goes on with the first one still missing.
int QemmlDeinterlace::allocateImport(DeinterlaceBuffer* record)
{
    const qemml_render* step = record->mpStep;
    for (int s = 0; s < step->sourcecount && s < 4; ++s) {
        qemml_image* source = step->psource[s];
        if (!source) {
            qemml_log_error(mpPath, "%s(%d): no source buffer", "QemmlDeinterlace::allocateImport",
                            record->mBufferNumber);
            return DeinterlaceBuffer::kFailed;
        }
        qemml_hostalloc& f = source->pcf.host[QEMML_HOST_FLOAT];
        if (f.address)
            continue;
        const std::int32_t bytes = Bytes(static_cast<std::int64_t>(source->width) * source->height * 16);
        if (bytes < 0) {
            qemml_log_error(mpPath, "%s(%d): %dx%d float frame too large", "QemmlDeinterlace::allocateImport",
                            record->mBufferNumber, source->width, source->height);
            return DeinterlaceBuffer::kFailed;
        }
        f.address = qemml_render_malloc(mpPath, &f.cookie, &f.size, bytes, source->tag,
                                        "QemmlDeinterlace::allocateImport");
        if (!f.address) {
            // Clears cookie and size along with the address, so the slot keeps nothing of the
            // refused request when it is tried again.
            f = qemml_hostalloc();
            return DeinterlaceBuffer::kNotNow;
        }
    }
    return DeinterlaceBuffer::kDone;
}

// Provides up to two blocks for the destination: the stored frame, only when the image is marked
// for output and has no storage, and the float frame that the deinterlacer writes to. Each is
// skipped once present, so a retry after kNotNow requests just what is missing.
int QemmlDeinterlace::allocateExport(DeinterlaceBuffer* record)
{
    qemml_image* d = record->mpStep->pimagedest;
    if (!d) {
        qemml_log_error(mpPath, "%s(%d): no destination image", "QemmlDeinterlace::allocateExport",
                        record->mBufferNumber);
        return DeinterlaceBuffer::kFailed;
    }
    int result = DeinterlaceBuffer::kDone;
    if ((d->transfermarks & kOutputMark) && !d->vbufferaddr) {
        // The stored frame: its pitch times its lines, computed in 64 bits.
        const int pitch = d->pitch > 0 ? d->pitch : qemml_sv_buffersize(mpPath, static_cast<int>(d->videomode),
                                                                        d->width, 1);
        // An image without a pitch of its own uses the size of a single line instead. A pitch of
        // 3840 over 1080 lines asks for 4147200 bytes.
        const std::int32_t bytes = Bytes(static_cast<std::int64_t>(pitch) * d->height);
        if (bytes < 0) {
            qemml_log_error(mpPath, "%s(%d): stored frame of %d x %d bytes cannot be allocated",
                            "QemmlDeinterlace::allocateExport", record->mBufferNumber, pitch, d->height);
            return DeinterlaceBuffer::kFailed;
        }
        qemml_hostalloc& t = d->pcf.host[QEMML_HOST_TEMP];
        t.address = qemml_render_malloc(mpPath, &t.cookie, &t.size, bytes, d->tag,
                                        "QemmlDeinterlace::allocateExport(pvoid)");
        if (t.address) {
            d->vbufferaddr = t.address;
            d->vbuffersize = qemml_sv_buffersize(mpPath, static_cast<int>(d->videomode), d->width, d->height);
            // Written back only after the allocation succeeded, so that the export uses the pitch
            // the block was sized with.
            if (d->pitch <= 0)
                d->pitch = pitch;
        } else {
            t = qemml_hostalloc();
            // The float frame is still tried below, but the result stays kNotNow so that the state
            // is repeated for the stored frame.
            result = DeinterlaceBuffer::kNotNow;
        }
    }
    qemml_hostalloc& f = d->pcf.host[QEMML_HOST_FLOAT];
    if (!f.address) {
        const std::int32_t bytes = Bytes(static_cast<std::int64_t>(d->width) * d->height * 16);
        if (bytes < 0) {
            qemml_log_error(mpPath, "%s(%d): %dx%d float frame too large", "QemmlDeinterlace::allocateExport",
                            record->mBufferNumber, d->width, d->height);
            return DeinterlaceBuffer::kFailed;
        }
        f.address = qemml_render_malloc(mpPath, &f.cookie, &f.size, bytes, d->tag,
                                        "QemmlDeinterlace::allocateExport(float)");
        if (!f.address) {
            f = qemml_hostalloc();
            return DeinterlaceBuffer::kNotNow;
        }
    }
    return result;
}

// Checks that each source, up to four, has either a valid float frame or stored data to import. If
// one has neither, the record waits while others are ahead of it; at the head no record is left
// ahead that could supply the data, so it fails instead.
int QemmlDeinterlace::allocatepending(DeinterlaceBuffer* record, bool isHead)
{
    const qemml_render* step = record->mpStep;
    for (int s = 0; s < step->sourcecount && s < 4; ++s) {
        const qemml_image* source = step->psource[s];
        if (!source)
            return DeinterlaceBuffer::kFailed;
        if (mValid.count(source) || source->vbufferaddr)
            continue;
        if (isHead) {
            qemml_log_error(mpPath, "QemmlDeinterlace::allocatepending: Buffer(%s) not ready\n", source->tag);
            return DeinterlaceBuffer::kFailed;
        }
        return DeinterlaceBuffer::kPending;
    }
    return DeinterlaceBuffer::kDone;
}

// Queues the import of one source unless its float frame is already valid; kDone then lets work
// skip kImportRunning. An index past the last source counts as done too.
int QemmlDeinterlace::importissue(DeinterlaceBuffer* record, int index)
{
    const qemml_render* step = record->mpStep;
    if (index >= step->sourcecount)
        return DeinterlaceBuffer::kDone;
    qemml_image* source = step->psource[index];
    if (!source) {
        qemml_log_error(mpPath, "%s(%d): no image to import from found", "QemmlDeinterlace::importissue",
                        record->mBufferNumber);
        return DeinterlaceBuffer::kFailed;
    }
    if (mValid.count(source))
        return DeinterlaceBuffer::kDone;
    // Another record of the buffer imports this image right now: its frame
    // may be read only once that import has finished.
    if (mImporting.count(source))
        return DeinterlaceBuffer::kNotNow;
    float* target = static_cast<float*>(source->pcf.host[QEMML_HOST_FLOAT].address);
    if (!target) {
        qemml_log_error(mpPath, "%s(%s): floatbuffer == NULL", "QemmlDeinterlace::importissue", source->tag);
        return DeinterlaceBuffer::kFailed;
    }
    if (!source->vbufferaddr) {
        qemml_log_error(mpPath, "%s(%s): vbufferaddr == NULL", "QemmlDeinterlace::importissue", source->tag);
        return DeinterlaceBuffer::kFailed;
    }
    const int result = record->importqueue(
        mpRender, target, static_cast<const std::uint8_t*>(source->vbufferaddr) + source->dataoffset, source->width,
        source->height, source->pitch, static_cast<std::int32_t>(source->videomode), source->colourcode, 0);
    // Marked only once the import is queued; work takes the mark away when the import has ended.
    if (result == DeinterlaceBuffer::kPending)
        mImporting.insert(source);
    return result;
}

// Appends the record and its first source's float frame to the stream. mBuffers and mFields run in
// parallel: a position in one must name the same record in the other, so every insertion and
// removal has to touch both.
int QemmlDeinterlace::deinterlace(DeinterlaceBuffer* record)
{
    QemmlDeinterlaceContext* context = findcontext(record, true);
    if (!context) {
        qemml_log_error(mpPath, "%s(%d): invalid context", "QemmlDeinterlace::deinterlace", record->mBufferNumber);
        return DeinterlaceBuffer::kFailed;
    }
    context->mBuffers.push_back(record);
    context->mFields.push_back(static_cast<float*>(FirstSource(record)->pcf.host[QEMML_HOST_FLOAT].address));
    // Starts the time limit that deinterlacenext checks.
    record->mStartTime = mClock();
    return DeinterlaceBuffer::kDone;
}

// Called on each pass while the record is in kStart. It tries a normal start until the buffer is
// flushed, more than kFlushSeconds have gone by since the record joined, or realvalueflag is 0 for
// an adaptive record; then the stream is flushed with the fields it has.
int QemmlDeinterlace::deinterlacenext(DeinterlaceBuffer* record)
{
    const qemml_bufferinfo* buffer = record->mpBuffer;
    const bool enabled = buffer->realvalueflag != 0;
    if (!buffer->flushed && (enabled || !record->mAdaptive) && mClock() - record->mStartTime <= kFlushSeconds)
        return deinterlacestart(record);
    return deinterlaceflush(record);
}

// Issues the record with the stream as it stands. A queued work is reported as kDone, since
// issuing is the whole job of kStart and kRunning does the polling. kNotNow is passed on, and the
// record tries again on a later pass.
int QemmlDeinterlace::deinterlacestart(DeinterlaceBuffer* record)
{
    QemmlDeinterlaceContext* context = findcontext(record, true);
    if (!context) {
        qemml_log_error(mpPath, "%s(%d): invalid context", "QemmlDeinterlace::deinterlacestart",
                        record->mBufferNumber);
        return DeinterlaceBuffer::kFailed;
    }
    const auto at = std::find(context->mBuffers.begin(), context->mBuffers.end(), record);
    if (at == context->mBuffers.end()) {
        qemml_log_error(mpPath, "%s(%d): not found in buffer list", "QemmlDeinterlace::deinterlacestart",
                        record->mBufferNumber);
        return DeinterlaceBuffer::kFailed;
    }
    const std::int32_t position = static_cast<std::int32_t>(at - context->mBuffers.begin());
    // The value 4 stands for frametype 21 and 2 for a field order of 1, so both together give 6.
    std::int32_t flags = FirstSource(record)->frametype == 21 ? 4 : 0;
    if (record->mFieldOrder)
        flags |= 2;
    qemml_image* d = record->mpStep->pimagedest;
    float* target = d ? static_cast<float*>(d->pcf.host[QEMML_HOST_FLOAT].address) : nullptr;
    bool notIssued = true;
    const int result = record->deinterlacequeue(context, target, context->mFields, position, flags, &notIssued);
    if (result == DeinterlaceBuffer::kPending)
        return DeinterlaceBuffer::kDone;
    if (result != DeinterlaceBuffer::kFailed)
        return result;
    qemml_log_error(mpPath, "%s(%d): error deinterlacing buffer", "QemmlDeinterlace::deinterlacestart",
                    record->mBufferNumber);
    // Every record of the stream up to the failing one fails with it.
    while (!context->mBuffers.empty()) {
        // With A, B and C in the stream and B failing, A is marked failed, B is taken out and left
        // for the caller to fail, and C stays with its field. fail does not delete, so the records
        // it marks are still in the list for stateCheck to complete.
        DeinterlaceBuffer* front = context->mBuffers.front();
        context->mBuffers.erase(context->mBuffers.begin());
        context->mFields.erase(context->mFields.begin());
        if (front != record)
            fail(front);
        else
            break;
    }
    return DeinterlaceBuffer::kFailed;
}

// Ends the stream: its records still in kStart are issued with the last-field flag, then both
// lists are cleared so that later records begin afresh. The flags are worked out from the record
// that caused the flush and used for all entries.
int QemmlDeinterlace::deinterlaceflush(DeinterlaceBuffer* record)
{
    QemmlDeinterlaceContext* context = findcontext(record, true);
    if (!context) {
        qemml_log_error(mpPath, "%s(%d): invalid context", "QemmlDeinterlace::deinterlaceflush",
                        record->mBufferNumber);
        return DeinterlaceBuffer::kFailed;
    }
    std::int32_t flags = record->mFieldOrder ? 2 : 0;
    if (FirstSource(record)->frametype == 21)
        flags |= 4;
    flags |= QemRenderDeinterlace::kFlagLastField;
    int own = DeinterlaceBuffer::kDone;
    for (std::size_t i = 0; i < context->mBuffers.size(); ++i) {
        DeinterlaceBuffer* entry = context->mBuffers[i];
        qemml_image* d = entry->mpStep->pimagedest;
        float* target = d ? static_cast<float*>(d->pcf.host[QEMML_HOST_FLOAT].address) : nullptr;
        // Records issued earlier stay in the lists to supply their fields but must not be issued a
        // second time.
        if (entry->mState != DeinterlaceBuffer::kStart || !target)
            continue;
        bool notIssued = true;
        const int result = entry->deinterlacequeue(context, target, context->mFields, static_cast<std::int32_t>(i),
                                                   flags, &notIssued);
        // Only the calling record's result goes back through work, so the state of the other
        // entries is set here. For them even kNotNow is a failure, because the fields they would
        // need for another attempt are about to be dropped.
        if (entry == record)
            own = result;
        else if (result == DeinterlaceBuffer::kPending)
            entry->mState = DeinterlaceBuffer::kRunning;
        else
            fail(entry);
    }
    context->mBuffers.clear();
    context->mFields.clear();
    return own;
}

// Queues the conversion of the float result into the stored frame, starting dataoffset bytes into
// it. allocateExport has to come first, as both addresses are required.
int QemmlDeinterlace::exportissue(DeinterlaceBuffer* record)
{
    qemml_image* d = record->mpStep->pimagedest;
    if (!d) {
        qemml_log_error(mpPath, "%s(%d): no image to export to found", "QemmlDeinterlace::exportissue",
                        record->mBufferNumber);
        return DeinterlaceBuffer::kFailed;
    }
    if (!d->vbufferaddr) {
        qemml_log_error(mpPath, "%s(%s): vbufferaddr == NULL", "QemmlDeinterlace::exportissue", d->tag);
        return DeinterlaceBuffer::kFailed;
    }
    const float* source = static_cast<const float*>(d->pcf.host[QEMML_HOST_FLOAT].address);
    if (!source) {
        qemml_log_error(mpPath, "%s(%s): float export buffer NULL", "QemmlDeinterlace::exportissue", d->tag);
        return DeinterlaceBuffer::kFailed;
    }
    return record->exportqueue(mpRender, static_cast<std::uint8_t*>(d->vbufferaddr) + d->dataoffset, source,
                               d->width, d->height, d->pitch, static_cast<std::int32_t>(d->videomode),
                               d->colourcode, 0);
}

// Marks the record without unlinking or deleting it, so it can be used on records elsewhere in the
// list. The allocation turn is given up as well, since other records would otherwise be stuck in
// kWaitTurn.
void QemmlDeinterlace::fail(DeinterlaceBuffer* record)
{
    record->mState = DeinterlaceBuffer::kFailedState;
    if (mAllocatingHeld && mAllocating == record->mBufferNumber)
        mAllocatingHeld = false;
}

// Performs one step for the record's current state and returns the state that should follow;
// stateCheck stores it.
int QemmlDeinterlace::work(DeinterlaceBuffer* record, bool isHead)
{
    using B = DeinterlaceBuffer;
    // Turns a step's result into a state: done and pending have their own targets, failure leads
    // to kFailedState, and kNotNow keeps the state so that the step is repeated.
    auto next = [](int result, std::int32_t done, std::int32_t pending, std::int32_t stay) -> std::int32_t {
        switch (result) {
        case B::kDone: return done;
        case B::kPending: return pending;
        case B::kFailed: return B::kFailedState;
        default: return stay;
        }
    };
    const std::int32_t s = record->mState;
    switch (s) {
    case B::kWaitTurn:
        // The allocation turn is held from here until kSourcesReady, which keeps records from
        // interleaving their allocations. A head record that finds the turn taken fails rather
        // than waits.
        if (!mAllocatingHeld) {
            mAllocatingHeld = true;
            mAllocating = record->mBufferNumber;
            return B::kSourceMemory;
        }
        return isHead ? B::kFailedState : s;
    case B::kSourceMemory:
        return next(allocateImport(record), B::kDestinationMemory, s, s);
    case B::kDestinationMemory:
        return next(allocateExport(record), B::kSourcesReady, s, s);
    case B::kSourcesReady:
        // Both allocations are complete, so another record may take the turn even while this one
        // waits for its sources.
        if (mAllocatingHeld && mAllocating == record->mBufferNumber)
            mAllocatingHeld = false;
        return next(allocatepending(record, isHead), B::kImport, s, s);
    case B::kImport:
        return next(importissue(record, 0), B::kJoin, B::kImportRunning, s);
    case B::kImportRunning: {
        const int result = record->importpending(mpRender);
        qemml_image* source = FirstSource(record);
        // The image leaves mImporting on success and failure alike. After a failure it is not
        // valid, so another record held back in importissue can start its own import.
        if (result != B::kPending && source) {
            mImporting.erase(source);
            if (result == B::kDone)
                mValid.insert(source);
        }
        return next(result, B::kJoin, s, s);
    }
    case B::kJoin:
        return next(deinterlace(record), B::kStart, s, s);
    case B::kStart:
        return next(deinterlacenext(record), B::kRunning, s, s);
    case B::kRunning:
        return next(record->deinterlacepending(mpRender), B::kDeinterlaced, s, s);
    case B::kDeinterlaced:
        return B::kExport;
    case B::kExport: {
        const qemml_image* d = record->mpStep->pimagedest;
        // Without the output mark no export is wanted and the record finishes directly; a missing
        // destination is a failure.
        if (!d || !(d->transfermarks & kOutputMark))
            return d ? B::kFinished : B::kFailedState;
        return next(exportissue(record), B::kFinished, B::kExportRunning, s);
    }
    case B::kExportRunning:
        return next(record->exportpending(mpRender), B::kFinished, s, s);
    default:
        return s;
    }
}

// Returns the float frames of the whole buffer, so it may run only with the buffer's last record.
// Both sets are keyed by image address: an entry left behind would make importissue skip or hold
// back the import if the same address came round with new content.
void QemmlDeinterlace::freefloatbuffers(qemml_bufferinfo* buffer)
{
    for (int i = 0; i < buffer->imagecount && i < QEMML_IMAGES; ++i) {
        qemml_image& image = buffer->images[i];
        qemml_hostalloc& f = image.pcf.host[QEMML_HOST_FLOAT];
        if (f.address)
            qemml_render_free(mpPath, f.cookie, f.size);
        f = qemml_hostalloc();
        mValid.erase(&image);
        mImporting.erase(&image);
    }
}

// Expects a record already unlinked from the list, and deletes it. The order counts: the stream
// must drop its field pointer and the works must end before the float frames are freed, and the
// message is advanced after that because the earlier steps still read the buffer.
void QemmlDeinterlace::complete(DeinterlaceBuffer* record)
{
    if (QemmlDeinterlaceContext* context = findcontext(record, false)) {
        const auto at = std::find(context->mBuffers.begin(), context->mBuffers.end(), record);
        if (at != context->mBuffers.end()) {
            context->mFields.erase(context->mFields.begin() + (at - context->mBuffers.begin()));
            context->mBuffers.erase(at);
        }
    }
    record->releasework();
    if (record->mLast) {
        freefloatbuffers(record->mpBuffer);
        // A flushed buffer leaves unprocessed, as the flush asks.
        int type = record->mState == DeinterlaceBuffer::kFinished ? static_cast<int>(QEMML_MESSAGE_BUFFERS)
                                                                 : static_cast<int>(ML_BUFFERS_FAILED);
        if (Flushed(record))
            type = ML_BUFFERS_ABORTED;
        qemml_buffer_advance(mpPath->queues, kStage, record->mpMessage, type);
    }
    delete record;
}

// Makes one pass over the list. A record whose state changed is worked on again at once; one that
// stalled is left for the next pass while later records get their chance.
void QemmlDeinterlace::stateCheck()
{
    std::map<const QemmlDeinterlaceContext*, std::int32_t> stalled;
    int moves = 0;
    DeinterlaceBuffer* record = mpList;
    while (record && moves < kMaxMoves) {
        qemml_bufferinfo* buffer = record->mpBuffer;
        // A generation that differs from the path's means a flush came after the buffer was given
        // its own. The mark is set on the buffer, so its other records see it too.
        if (buffer->realvalueflag && !buffer->flushed && buffer->flushgeneration != mpPath->flushgeneration.load()) {
            qemml_log(mpPath, "QemmlDeinterlace(%d): Flushed buffer %d", mIndex, record->mBufferNumber);
            buffer->flushed = 1;
        }
        const std::int32_t old = record->mState;
        std::int32_t state;
        // The comparison relies on the enum's order, with kImport the last state before a work is
        // queued. Flushed records further on keep going, and complete reports the buffer as
        // aborted.
        if (Flushed(record) && old <= DeinterlaceBuffer::kImport) {
            // Nothing runs for it yet: it leaves unprocessed.
            state = DeinterlaceBuffer::kFinished;
            if (mAllocatingHeld && mAllocating == record->mBufferNumber)
                mAllocatingHeld = false;
        } else {
            try {
                // An exception costs only this record; the thread and the rest of the list go on.
                state = work(record, record == mpList);
            } catch (const std::exception& e) {
                qemml_log_error(mpPath, "%s:Error during processing %d: '%s'\n", "QemmlDeinterlace::stateCheck",
                                record->mBufferNumber, e.what());
                state = DeinterlaceBuffer::kFailedState;
            }
        }
        // A record failed elsewhere in this pass (by its stream) stays failed.
        if (record->mState == DeinterlaceBuffer::kFailedState)
            state = DeinterlaceBuffer::kFailedState;
        // Logged on the change only, since a failed record away from the head is visited again on
        // later passes.
        if (state == DeinterlaceBuffer::kFailedState && old != DeinterlaceBuffer::kFailedState)
            qemml_log_error(mpPath, "%s:Error during processing %d\n", "QemmlDeinterlace::stateCheck",
                            record->mBufferNumber);
        if (state == DeinterlaceBuffer::kFailedState)
            fail(record);
        else
            record->mState = state;
        if (state == DeinterlaceBuffer::kFinished || state == DeinterlaceBuffer::kFailedState) {
            // Finished and failed records away from the head stay linked until those before them
            // have gone, which keeps the output in order.
            if (record == mpList) {
                mpList = record->mpNext;
                complete(record);
                record = mpList;
            } else {
                record = record->mpNext;
            }
            continue;
        }
        if (state != old)
            continue;
        // Stalled: later records of its stream may not overtake it.
        stalled[findcontext(record, false)] = state;
        record = record->mpNext;
        ++moves;
        // Steps over records whose stream has stalled and which are at least as far as the stalled
        // state. If one stalled at kStart, a later one at kStart is passed over, while one still
        // at kImport is worked on. Records without a context share the null key.
        while (record && moves < kMaxMoves) {
            const auto entry = stalled.find(findcontext(record, false));
            if (entry == stalled.end() || record->mState < entry->second)
                break;
            record = record->mpNext;
            ++moves;
        }
    }
}

// Takes at most one message and returns whether there was one. A taken message is advanced here,
// in addbuffer when there is no step to run, or in complete with the buffer's last record.
bool QemmlDeinterlace::intake(bool running)
{
    qemml_message* message = nullptr;
    int type = 0;
    MLpv* list = nullptr;
    qemml_bufferinfo* buffer = nullptr;
    int size = 0;
    if (qemml_buffer_take(mpPath->queues, kStage, &message, &type, &list, &buffer, &size) != ML_STATUS_NO_ERROR)
        return false;
    if (type != QEMML_MESSAGE_BUFFERS) {
        qemml_buffer_advance(mpPath->queues, kStage, message, type);
        return true;
    }
    // New buffers are refused while the stage is stopping, so the list can only shrink and execute
    // can reach its end.
    if (!buffer || !running) {
        qemml_log_error(mpPath, "%s(%d): buffer refused, the stage %s", "QemmlDeinterlace::execute",
                        buffer ? buffer->bufferid : 0, buffer ? "stops" : "has no buffer record");
        qemml_buffer_advance(mpPath->queues, kStage, message, ML_BUFFERS_FAILED);
        return true;
    }
    // The generation counts only when realvalueflag is set, a flushed mark in either case. Such a
    // buffer is turned away before records or memory are made for it.
    if (buffer->flushed || (buffer->realvalueflag && buffer->flushgeneration != mpPath->flushgeneration.load())) {
        qemml_log(mpPath, "QemmlDeinterlace(%d): Flushed buffer %d", mIndex, buffer->bufferid);
        buffer->flushed = 1;
        qemml_buffer_advance(mpPath->queues, kStage, message, ML_BUFFERS_ABORTED);
        return true;
    }
    if (!canRun(buffer->bufferid)) {
        qemml_buffer_advance(mpPath->queues, kStage, message, ML_BUFFERS_FAILED);
        return true;
    }
    addbuffer(buffer, message);
    return true;
}

// Loops until running is 0 and the list is empty, so accepted records are still carried through
// after a stop. The flag is read once per turn, which gives intake the same answer as the exit
// test.
void QemmlDeinterlace::execute(const std::atomic<std::int32_t>* running)
{
    qemml_log(mpPath, "%s(%d) Enter", "QemmlDeinterlace::execute", mIndex);
    for (;;) {
        const bool run = running->load(std::memory_order_acquire) != 0;
        if (!run && !mpList)
            break;
        intake(run);
        stateCheck();
        // Polls every 2 ms while records are in hand and every 10 ms when idle, because a work's
        // completion is noticed only by asking.
        std::this_thread::sleep_for(std::chrono::milliseconds(mpList ? 2 : 10));
    }
    qemml_log(mpPath, "%s(%d) Exit", "QemmlDeinterlace::execute", mIndex);
}

// Keeps exceptions from leaving the thread function and turns them into its result: 0 for a normal
// end, 2 for lack of memory, 35 for the rest. The stage lives inside the try block, so its
// destructor has run before a handler does.
std::int64_t DeinterlaceThread(qemml_path* path, std::atomic<std::int32_t>* running, int index)
{
    try {
        QemmlDeinterlace stage(path, index);
        stage.execute(running);
        return 0;
    } catch (const std::bad_alloc&) {
        // This handler has to stand before the one for std::exception, which would otherwise catch
        // bad_alloc as well and return 35.
        qemml_log_error(path, "%s: out of memory", "DeinterlaceThread");
        return 2;
    } catch (const std::exception& e) {
        qemml_log_error(path, "%s: error in thread: %s", "DeinterlaceThread", e.what());
        return 35;
    } catch (...) {
        qemml_log_error(path, "%s: unhandled error in thread", "DeinterlaceThread");
        return 35;
    }
}
