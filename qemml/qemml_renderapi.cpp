// The render API queue, the render API thread and the job state machine
// with its retries and fallbacks. The content of each step is in
// qemml_renderapi_steps.cpp.
#include "qemml/qemml_renderapi.h"

#include "platform/sv/sv_errors.h"
#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_bufferpv.h"
#include "qemml/qemml_jpeg2k.h"
#include "qemml/qemml_render.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

using namespace qemmlrender;

namespace {

constexpr const char* kFile = "..\\..\\..\\..\\..\\..\\development\\src\\qemml\\qemml_renderapi";

void ProgramError(qemml_path* path, int line)
{
    qemml_log_error(path, "Program Error %s:%d\n", kFile, line);
}

struct OperationName {
    std::int32_t code;
    const char* name;
};

const OperationName kNames[] = {
    {OPERATION_COPRO_NONE, "OPERATION_COPRO_NONE"},
    {OPERATION_COPRO_KAKADU_ENCODE_JP2K, "OPERATION_COPRO_KAKADU_ENCODE_JP2K"},
    {OPERATION_COPRO_KAKADU_DECODE_JP2K, "OPERATION_COPRO_KAKADU_DECODE_JP2K"},
    {OPERATION_COPRO_KAKADU_TRANSCODE_JP2K, "OPERATION_COPRO_KAKADU_TRANSCODE_JP2K"},
    {OPERATION_COPRO_KAKADU_DECODE_RED, "OPERATION_COPRO_KAKADU_DECODE_RED"},
    {OPERATION_COPRO_PELKA_ENCODE_JP2K, "OPERATION_COPRO_PELKA_ENCODE_JP2K"},
    {OPERATION_COPRO_PELKA_DECODE_JP2K, "OPERATION_COPRO_PELKA_DECODE_JP2K"},
    {OPERATION_COPRO_PELKA_DECODE_RED, "OPERATION_COPRO_PELKA_DECODE_RED"},
    {OPERATION_COPRO_PELKARAW_DECODE_RED, "OPERATION_COPRO_PELKARAW_DECODE_RED"},
    {OPERATION_COPRO_PELKARAW_DEBAYER_RAW, "OPERATION_COPRO_PELKARAW_DEBAYER_RAW"},
    {OPERATION_COPRO_PELKA3_ENCODE_JP2K, "OPERATION_COPRO_PELKA3_ENCODE_JP2K"},
    {OPERATION_COPRO_PELKA3_DECODE_JP2K, "OPERATION_COPRO_PELKA3_DECODE_JP2K"},
    {OPERATION_COPRO_PELKA3_DECODE_RED, "OPERATION_COPRO_PELKA3_DECODE_RED"},
    {OPERATION_COPRO_PELKA3_DEBAYER_RAW, "OPERATION_COPRO_PELKA3_DEBAYER_RAW"},
    {OPERATION_COPRO_PELKA_DECODE_JP2K_PREPROC, "OPERATION_COPRO_PELKA_DECODE_JP2K_PREPROC"},
    {OPERATION_COPRO_PELKA3_DECODE_JP2K_PREPROC, "OPERATION_COPRO_PELKA3_DECODE_JP2K_PREPROC"},
};

bool Known(std::int32_t op)
{
    for (const OperationName& n : kNames) {
        if (n.code == op && op != 0)
            return true;
    }
    return false;
}

// Frees the render buffers and ends the context of the slot; false when one
// of them failed (logged). The render-memory event is set afterwards.
bool EndContext(Job& job)
{
    qemml_renderslot& s = *job.s;
    bool ok = true;
    if (s.source) {
        const int r = sv_render_free(job.sv, job.render, s.source);
        if (r != SV_OK) {
            qemml_log_error(job.path, "renderapi_jpeg2000: sv_render_free(source) failed = %d '%s'", r,
                            sv_errortext(r));
            ok = false;
        }
        s.source = nullptr;
    }
    if (s.dest) {
        const int r = sv_render_free(job.sv, job.render, s.dest);
        if (r != SV_OK) {
            qemml_log_error(job.path, "renderapi_jpeg2000: sv_render_free(dest) failed = %d '%s'", r,
                            sv_errortext(r));
            ok = false;
        }
        s.dest = nullptr;
    }
    if (s.context) {
        const int r = sv_render_end(job.sv, job.render, s.context);
        if (r != SV_OK) {
            qemml_log_error(job.path, "renderapi_jpeg2000: sv_render_end() failed = %d '%s'", r, sv_errortext(r));
            ok = false;
        }
        s.context = nullptr;
    }
    job.path->renderevents[QEMML_RENDEREVENT_MEMORY].Set();
    return ok;
}

void ReleaseLock(Job& job)
{
    job.state->alloclock = 0;
    job.path->renderevents[QEMML_RENDEREVENT_LOCKFREE].Set();
}

void Decrease(std::atomic<std::int32_t>& counter)
{
    std::int32_t v = counter.load(std::memory_order_relaxed);
    while (v > 0 && !counter.compare_exchange_weak(v, v - 1, std::memory_order_relaxed)) {
    }
}

// The end of a job (state 15).
int End(Job& job, std::int32_t* state)
{
    const std::int32_t op = job.source->coprooperation;
    const bool ok = EndContext(job);
    if (ok && Known(op)) {
        if (IsEncode(op))
            Decrease(job.state->errorcontrol);
        else
            Decrease(job.state->rawerrors);
    }
    const bool encode = IsEncode(op);
    const std::int32_t error = encode ? job.source->job.encodeerror : job.source->job.decodeerror;
    if (ok && !job.buffer->flushed && error == 0) {
        *state = STATE_COMPLETE;
        return QEMML_STEP_GO;
    }
    if (encode) {
        job.dest->job.encodefailed = 1;
    } else {
        // The frame goes on black, and the buffer keeps its failure: it is
        // answered as failed, not as a good frame.
        if (job.dest->vbufferaddr && job.dest->vbuffersize > 0)
            std::memset(job.dest->vbufferaddr, 0, static_cast<std::size_t>(job.dest->vbuffersize));
        job.dest->job.decodefailed = 1;
        job.buffer->flushed = 1;
    }
    *state = STATE_COMPLETE;
    return ok ? QEMML_STEP_GO : QEMML_STEP_FAILED;
}

int Fail(Job& job, std::int32_t* state)
{
    qemml_log_error(job.path, "renderapi_jpeg2000: failed in %s", qemml_copro_operation_name(job.source->coprooperation));
    *state = STATE_END;
    return QEMML_STEP_FAILED;
}

void LogRetry(Job& job, int count, std::int32_t from, std::int32_t to)
{
    if (from == to)
        qemml_log_error(job.path, "renderapi_jpeg2000: retry %d in %s", count, qemml_copro_operation_name(from));
    else
        qemml_log_error(job.path, "renderapi_jpeg2000: retry %d switch %s to %s", count,
                        qemml_copro_operation_name(from), qemml_copro_operation_name(to));
}

bool ResetContext(Job& job)
{
    const int r = sv_render_reset(job.sv, job.render, job.s->context);
    if (r != SV_OK) {
        qemml_log_error(job.path, "renderapi_jpeg2000: sv_render_reset() failed = %d '%s'", r, sv_errortext(r));
        return false;
    }
    return true;
}

// Switches the job to another operation, recording the old one.
void Switch(Job& job, std::int32_t to)
{
    job.source->job.previousop = job.source->coprooperation;
    job.source->coprooperation = to;
}

// Retry or switch (state 14).
int Retry(Job& job, std::int32_t* state)
{
    qemml_image* src = job.source;
    qemml_jp2kjob& w = src->job;
    const std::int32_t op = src->coprooperation;
    switch (op) {
    case OPERATION_COPRO_PELKA_ENCODE_JP2K:
        job.state->errorcontrol.fetch_add(w.encodeerror == 249 ? 1 : 10, std::memory_order_relaxed);
        if (++w.encoderetries > 10)
            return Fail(job, state);
        w.encodeerror = 0;
        LogRetry(job, w.encoderetries, op, op);
        if (!ResetContext(job))
            return Fail(job, state);
        *state = STATE_PUSH;
        return QEMML_STEP_GO;
    case OPERATION_COPRO_PELKA3_ENCODE_JP2K:
        job.state->errorcontrol.fetch_add(1, std::memory_order_relaxed);
        if (++w.encoderetries > 10)
            return Fail(job, state);
        w.encodeerror = 0;
        LogRetry(job, w.encoderetries, op, op);
        if (!ResetContext(job) || !EndContext(job))
            return Fail(job, state);
        *state = STATE_BEGIN;
        return QEMML_STEP_GO;
    case OPERATION_COPRO_PELKA_DECODE_JP2K:
    case OPERATION_COPRO_PELKA_DECODE_JP2K_PREPROC:
        ++w.decoderetries;
        if (src->cipher != 0 || !w.cpufallback || w.decoderetries > 1)
            return Fail(job, state);
        if (op == OPERATION_COPRO_PELKA_DECODE_JP2K_PREPROC)
            Restore(src, w.saved);
        Switch(job, OPERATION_COPRO_KAKADU_DECODE_JP2K);
        LogRetry(job, w.decoderetries, op, OPERATION_COPRO_KAKADU_DECODE_JP2K);
        // The host decodes 16-bit samples; the planned picture is kept, and
        // the decode is put into it when it is collected (state 1).
        job.dest->job.saved = Describe(job.dest);
        if (!Redescribe(job, (job.dest->videomode & 0x00ffffffu) | 0x49000000u, job.dest->width, job.dest->height))
            return Fail(job, state);
        w.decodeerror = 0;
        *state = STATE_START;
        return QEMML_STEP_GO;
    case OPERATION_COPRO_PELKA_DECODE_RED:
        ++w.decoderetries;
        if (!w.cpufallback || w.decoderetries > 2)
            return Fail(job, state);
        w.decodeerror = 0;
        if (w.decoderetries == 1) {
            LogRetry(job, w.decoderetries, op, op);
            if (!ResetContext(job))
                return Fail(job, state);
            *state = STATE_PUSH;
            return QEMML_STEP_GO;
        }
        Switch(job, OPERATION_COPRO_KAKADU_DECODE_RED);
        LogRetry(job, w.decoderetries, op, OPERATION_COPRO_KAKADU_DECODE_RED);
        if (!Redescribe(job, 0x491c0000u, src->width, src->height))
            return Fail(job, state);
        *state = STATE_START;
        return QEMML_STEP_GO;
    case OPERATION_COPRO_PELKARAW_DECODE_RED: {
        std::atomic<std::int32_t>& raw = job.state->rawerrors;
        if (raw.load(std::memory_order_relaxed) < 200)
            raw.fetch_add(w.decodeerror == 0 ? 0 : w.decodeerror == 225 ? 10 : 1, std::memory_order_relaxed);
        ++w.decoderetries;
        if (!w.cpufallback || w.decoderetries > 2)
            return Fail(job, state);
        if (w.decoderetries == 1 && raw.load(std::memory_order_relaxed) < 100) {
            w.decodeerror = 0;
            LogRetry(job, w.decoderetries, op, op);
            if (!ResetContext(job))
                return Fail(job, state);
            *state = STATE_PUSH;
            return QEMML_STEP_GO;
        }
        w.decodeerror = 0;
        job.dest->job.saved = Describe(job.dest);
        if (!Redescribe(job, 0x491c0000u, src->width, src->height))
            return Fail(job, state);
        if (!EndContext(job))
            return Fail(job, state);
        Switch(job, OPERATION_COPRO_KAKADU_DECODE_RED);
        LogRetry(job, w.decoderetries, op, OPERATION_COPRO_KAKADU_DECODE_RED);
        *state = STATE_START;
        return QEMML_STEP_GO;
    }
    default:
        return Fail(job, state);
    }
}

}  // namespace

const char* qemml_copro_operation_name(std::int32_t operation)
{
    for (const OperationName& n : kNames) {
        if (n.code == operation)
            return n.name;
    }
    return "?";
}

qemml_jp2kstate* qemml_jp2k(qemml_path* path)
{
    if (!path)
        return nullptr;
    if (!path->jp2k) {
        qemml_jp2kstate* state = new (std::nothrow) qemml_jp2kstate();
        if (!state) {
            qemml_log_error(path, "qemml_jp2k: no memory for the JPEG 2000 state");
            return nullptr;
        }
        qemrender_jpeg2000_codestream_param_init(&state->live, -1);
        path->jp2k = qemml_jp2kstate_ptr(state, &qemml_jp2k_release);
    }
    return path->jp2k.get();
}

void qemml_jp2k_release(qemml_jp2kstate* state)
{
    if (!state)
        return;
    std::memset(&state->live, 0, sizeof state->live);
    std::memset(&state->committed, 0, sizeof state->committed);
    delete state;
}

namespace {

int SlotOfEvent(qemml_path* path, const qemrender_event* event)
{
    qemml_jp2kstate* state = path ? path->jp2k.get() : nullptr;
    if (!state)
        return -1;
    for (int i = 0; i < QEMML_RENDERSLOTS; ++i) {
        if (&state->slots[i].cpuevent == event)
            return i;
    }
    return -1;
}

}  // namespace

void qemml_jp2k_setevent(void* user, qemrender_event* event)
{
    qemml_path* path = static_cast<qemml_path*>(user);
    if (!event)
        return;
    event->Set();
    const int slot = SlotOfEvent(path, event);
    if (slot >= 0)
        path->jobevents[slot].Set();
}

void qemml_jp2k_resetevent(void* user, qemrender_event* event)
{
    qemml_path* path = static_cast<qemml_path*>(user);
    if (!event)
        return;
    event->Reset();
    const int slot = SlotOfEvent(path, event);
    if (slot >= 0)
        path->jobevents[slot].Reset();
}

void renderapi_issue(qemml_path* path, qemml_bufferinfo* buffer, qemml_image* source, qemml_image* dest)
{
    qemml_jp2kstate* state = qemml_jp2k(path);
    if (!state || !buffer)
        return;
    {
        std::lock_guard<std::mutex> lock(state->lock);
        qemml_renderapilist& list = buffer->renderapi;
        if (list.jobcount >= QEMML_RENDERS) {
            ProgramError(path, __LINE__);
            return;
        }
        qemml_renderjob& job = list.jobs[list.jobcount++];
        job.state = 0;
        job.source = source;
        job.dest = dest;
        if (list.jobcount == 1) {
            list.next = nullptr;
            list.prev = state->tail;
            if (state->tail)
                state->tail->renderapi.next = buffer;
            else
                state->head = buffer;
            state->tail = buffer;
        }
    }
    path->renderevents[QEMML_RENDEREVENT_NEWWORK].Set();
}

bool renderapi_idle(qemml_path* path)
{
    qemml_jp2kstate* state = qemml_jp2k(path);
    if (!state)
        return true;
    std::lock_guard<std::mutex> lock(state->lock);
    return state->head == nullptr;
}

qemml_bufferinfo* renderapi_take_finished(qemml_path* path)
{
    qemml_jp2kstate* state = qemml_jp2k(path);
    if (!state)
        return nullptr;
    qemml_bufferinfo* taken = nullptr;
    {
        std::lock_guard<std::mutex> lock(state->lock);
        qemml_bufferinfo* head = state->head;
        if (head) {
            qemml_renderapilist& list = head->renderapi;
            bool done = true;
            for (int j = 0; j < list.jobcount && done; ++j)
                done = list.jobs[j].state == 2;
            if (done) {
                list.jobcount = 0;
                state->head = list.next;
                if (state->head)
                    state->head->renderapi.prev = nullptr;
                else
                    state->tail = nullptr;
                list.next = nullptr;
                list.prev = nullptr;
                taken = head;
            }
        }
    }
    path->renderevents[QEMML_RENDEREVENT_JOBDONE].Reset();
    return taken;
}

int renderapi_jpeg2000(qemml_path* path, int device, int slot, std::int32_t* state, qemml_bufferinfo* buffer,
                       qemml_image* source, qemml_image* dest)
{
    qemml_jp2kstate* jp2k = qemml_jp2k(path);
    if (!jp2k || !state || !buffer || !source || !dest || slot < 0 || slot >= QEMML_RENDERSLOTS) {
        ProgramError(path, __LINE__);
        return QEMML_STEP_FAILED;
    }
    Job job{path, jp2k, device, slot, &jp2k->slots[slot], buffer, source, dest, nullptr, nullptr};
    if (device >= 0 && device < QEMML_RENDERDEVICES) {
        job.sv = path->renderdev[device].sv;
        job.render = jp2k->handles[device];
    }
    std::int32_t& st = *state;
    const std::int32_t op = source->coprooperation;

    if (buffer->flushed) {
        if (st == STATE_MALLOC_SOURCE || st == STATE_MALLOC_DEST) {
            if (jp2k->alloclock == slot + 1)
                ReleaseLock(job);
            st = STATE_END;
        } else if (st != STATE_END && st != STATE_COMPLETE && st != STATE_DONE) {
            st = STATE_END;
        }
    }
    if (st > STATE_DONE || st < 0) {
        qemml_log_error(path, "renderapi_jpeg2000: unknown state %d", st);
        return QEMML_STEP_FAILED;
    }
    // A step for an operation that its state does not serve.
    auto wrong = [&](int line) {
        ProgramError(path, line);
        st = STATE_END;
        return QEMML_STEP_FAILED;
    };
    const bool cpu = IsCpu(op);
    const bool board = IsBoardEncode(op) || IsBoardDecode(op);
    if (board && (!job.sv || !job.render) && st >= STATE_BEGIN && st <= STATE_RETRY) {
        qemml_log_error(path, "renderapi_jpeg2000: no render device %d for %s", device,
                        qemml_copro_operation_name(op));
        st = STATE_END;
        return QEMML_STEP_FAILED;
    }
    qemml_renderslot& s = *job.s;

    switch (st) {
    case STATE_START:
        if (cpu) {
            if (StartCpuJob(job) != 0) {
                st = STATE_END;
                return QEMML_STEP_FAILED;
            }
            st = STATE_CPU_WAIT;
            s.wait = &path->jobevents[slot];
            return QEMML_STEP_WAIT;
        }
        if (op == OPERATION_COPRO_PELKARAW_DECODE_RED || op == OPERATION_COPRO_PELKARAW_DEBAYER_RAW) {
            if (source->job.cpufallback && source->job.decoderetries == 0 &&
                jp2k->rawerrors.load(std::memory_order_relaxed) >= 100) {
                st = STATE_RETRY;
                return QEMML_STEP_GO;
            }
            st = STATE_BEGIN;
            return QEMML_STEP_GO;
        }
        if (op == OPERATION_COPRO_PELKA_DECODE_JP2K_PREPROC) {
            if (StartCpuJob(job) != 0) {
                st = STATE_END;
                return QEMML_STEP_FAILED;
            }
            st = STATE_CPU_WAIT;
            s.wait = &path->jobevents[slot];
            return QEMML_STEP_WAIT;
        }
        if (board && op != OPERATION_COPRO_PELKA3_DECODE_JP2K_PREPROC) {
            st = STATE_BEGIN;
            return QEMML_STEP_GO;
        }
        return wrong(584);

    case STATE_CPU_WAIT: {
        if (!cpu && op != OPERATION_COPRO_PELKA_DECODE_JP2K_PREPROC)
            return wrong(612);
        bool back = false;
        const int collected = CollectCpuJob(job, &back);
        if (collected == 0) {
            s.wait = &path->jobevents[slot];
            return QEMML_STEP_WAIT;
        }
        if (collected == 2) {
            st = STATE_END;
            return QEMML_STEP_FAILED;
        }
        if (back)
            st = STATE_START;
        else if (op == OPERATION_COPRO_PELKA_DECODE_JP2K_PREPROC)
            st = STATE_BEGIN;
        else
            st = STATE_END;
        return QEMML_STEP_GO;
    }

    case STATE_BEGIN: {
        if (cpu)
            return wrong(806);
        const int r = sv_render_begin(job.sv, job.render, &s.context);
        if (r != SV_OK) {
            qemml_log_error(path, "renderapi_jpeg2000: sv_render_begin() failed = %d '%s'", r, sv_errortext(r));
            s.context = nullptr;
            st = STATE_END;
            return QEMML_STEP_FAILED;
        }
        st = STATE_LOCK;
        return QEMML_STEP_GO;
    }

    case STATE_LOCK:
        if (cpu)
            return wrong(853);
        if (jp2k->alloclock != 0 && jp2k->alloclock != slot + 1)
            return QEMML_STEP_WAIT;
        jp2k->alloclock = slot + 1;
        st = STATE_MALLOC_SOURCE;
        return QEMML_STEP_GO;

    case STATE_MALLOC_SOURCE: {
        const int r = MallocSource(job);
        if (!s.source)
            path->renderevents[QEMML_RENDEREVENT_MEMORY].Reset();
        if (r == 1)
            return QEMML_STEP_WAIT;
        if (r != 0) {
            ReleaseLock(job);
            st = STATE_END;
            return QEMML_STEP_FAILED;
        }
        st = STATE_MALLOC_DEST;
        return QEMML_STEP_GO;
    }

    case STATE_MALLOC_DEST: {
        const int r = MallocDest(job);
        if (!s.dest)
            path->renderevents[QEMML_RENDEREVENT_MEMORY].Reset();
        if (r == 1)
            return QEMML_STEP_WAIT;
        ReleaseLock(job);
        if (r != 0) {
            st = STATE_END;
            return QEMML_STEP_FAILED;
        }
        s.transferred = 0;
        st = STATE_DMA_TO_CARD;
        return QEMML_STEP_GO;
    }

    case STATE_DMA_TO_CARD: {
        if (op == OPERATION_COPRO_PELKA_ENCODE_JP2K || IsUploadDecode(op)) {
            bool complete = false;
            const int r = Upload(job, &complete);
            if (r == 1)
                return QEMML_STEP_WAIT;
            if (r != 0) {
                st = STATE_END;
                return QEMML_STEP_FAILED;
            }
            if (!complete)
                return QEMML_STEP_GO;
        }
        st = STATE_PUSH;
        return QEMML_STEP_GO;
    }

    case STATE_PUSH: {
        const int r = Push(job);
        st = STATE_ISSUE;
        return r == 0 ? QEMML_STEP_GO : QEMML_STEP_FAILED;
    }

    case STATE_ISSUE: {
        const int r = Issue(job);
        if (r == 1)
            return QEMML_STEP_WAIT;
        st = STATE_RENDERED;
        return r == 0 ? QEMML_STEP_GO : QEMML_STEP_FAILED;
    }

    case STATE_RENDERED: {
        std::int32_t next = STATE_RETRY;
        const int r = Rendered(job, &next);
        if (r == 1)
            return QEMML_STEP_WAIT;
        st = next;
        if (st == STATE_DMA_FROM_CARD)
            s.transferred = 0;
        return QEMML_STEP_GO;
    }

    case STATE_DMA_CODESTREAM: {
        if (op != OPERATION_COPRO_PELKA_ENCODE_JP2K)
            return wrong(__LINE__);
        bool complete = false;
        const int r = DownloadCodestream(job, &complete);
        if (r == 1)
            return QEMML_STEP_WAIT;
        if (r != 0) {
            st = STATE_END;
            return QEMML_STEP_FAILED;
        }
        if (complete)
            st = STATE_FINALIZE;
        return QEMML_STEP_GO;
    }

    case STATE_DMA_FROM_CARD: {
        if (IsDirectDecode(op)) {
            st = STATE_END;
            return QEMML_STEP_GO;
        }
        if (!IsUploadDecode(op))
            return wrong(__LINE__);
        bool complete = false;
        const int r = Download(job, &complete);
        if (r == 1)
            return QEMML_STEP_WAIT;
        if (r != 0) {
            st = STATE_END;
            return QEMML_STEP_FAILED;
        }
        if (complete)
            st = STATE_END;
        return QEMML_STEP_GO;
    }

    case STATE_FINALIZE:
        if (!IsBoardEncode(op))
            return wrong(__LINE__);
        if (StartFinalize(job) != 0) {
            st = STATE_END;
            return QEMML_STEP_FAILED;
        }
        st = STATE_FINALIZE_WAIT;
        s.wait = &path->jobevents[slot];
        return QEMML_STEP_WAIT;

    case STATE_FINALIZE_WAIT: {
        if (!IsBoardEncode(op))
            return wrong(__LINE__);
        const int r = CollectFinalize(job);
        if (r == 0) {
            s.wait = &path->jobevents[slot];
            return QEMML_STEP_WAIT;
        }
        if (r == 1) {
            st = STATE_END;
            return QEMML_STEP_GO;
        }
        if (source->job.encodeerror == 0)
            source->job.encodeerror = 249;
        st = STATE_RETRY;
        return QEMML_STEP_GO;
    }

    case STATE_RETRY:
        return Retry(job, state);

    case STATE_END:
        return End(job, state);

    case STATE_COMPLETE:
        // A picture coded into the host's buffer answers with the length of
        // its codestream (a capture's ML_IMAGE_BUFFER_POINTER; the render
        // buffers of an output path answer theirs in the reply).
        if (IsEncode(op) && !dest->job.encodefailed)
            qemml_bufferinfo2pv_lengths(path, buffer, buffer->pv);
        st = STATE_DONE;
        return QEMML_STEP_GO;

    case STATE_DONE:
        ProgramError(path, 300);
        return QEMML_STEP_GO;
    }
    return wrong(__LINE__);
}

namespace {

// The render API thread's record of a slot.
struct ThreadSlot {
    qemml_bufferinfo* buffer = nullptr;
    int inuse = 0;
    std::int32_t state = 0;
    std::int32_t op = 0;
    int job = 0;
    qemml_image* source = nullptr;
    qemml_image* dest = nullptr;
    int device = 0;
};

struct WaitEntry {
    const qemboard::Event* event;
    int slot;
    std::int32_t bufferid;
};

}  // namespace

std::int64_t RenderApiThread(qemml_path* path, std::atomic<std::int32_t>* running, int index)
{
    (void)index;
    qemml_jp2kstate* jp2k = qemml_jp2k(path);
    if (!jp2k) {
        running->store(0, std::memory_order_release);
        return 0;
    }
    for (int d = 0; d < QEMML_RENDERDEVICES; ++d) {
        sv_handle* sv = path->renderdev[d].sv;
        if (!sv)
            continue;
        const int r = sv_render_open(sv, &jp2k->handles[d]);
        if (r != SV_OK) {
            qemml_log_fatal(path, "RenderApiThread: sv_render_open() failed %s", sv_errortext(r));
            jp2k->handles[d] = nullptr;
            running->store(0, std::memory_order_release);
        }
    }
    for (qemml_renderslot& s : jp2k->slots) {
        if (!s.dma.overlapped.event.Valid())
            sv_overlapped_dma_init(&s.dma);
        if (!s.issue.overlapped.event.Valid())
            s.issue.overlapped.Create();
    }
    path->renderevents[QEMML_RENDEREVENT_MEMORY].Set();
    ThreadSlot slots[QEMML_RENDERSLOTS];
    int start = 0;
    while (running->load(std::memory_order_acquire)) {
        // Take new jobs into free slots, oldest buffer first.
        for (int i = 0; i < QEMML_RENDERSLOTS; ++i) {
            const int s = (start + i) % QEMML_RENDERSLOTS;
            if (slots[s].inuse)
                continue;
            bool found = false;
            {
                std::lock_guard<std::mutex> lock(jp2k->lock);
                for (qemml_bufferinfo* b = jp2k->head; b && !found; b = b->renderapi.next) {
                    for (int j = 0; j < b->renderapi.jobcount; ++j) {
                        qemml_renderjob& job = b->renderapi.jobs[j];
                        if (job.state != 0)
                            continue;
                        job.state = 1;
                        ThreadSlot& t = slots[s];
                        t.buffer = b;
                        t.job = j;
                        t.source = job.source;
                        t.dest = job.dest;
                        t.op = job.source->coprooperation;
                        t.device = job.source->renderdevice;
                        t.state = STATE_START;
                        t.inuse = 1;
                        found = true;
                        break;
                    }
                }
            }
            if (!found)
                break;
            jp2k->slots[s].wait = &path->jobevents[s];
            path->jobevents[s].Set();
        }

        // The wait list: new work, then one entry per slot in use from the
        // lowest buffer id round.
        WaitEntry list[1 + QEMML_RENDERSLOTS];
        int count = 0;
        list[count++] = WaitEntry{&path->renderevents[QEMML_RENDEREVENT_NEWWORK], -1, 0};
        int lowest = -1;
        int highest = -1;
        for (int s = 0; s < QEMML_RENDERSLOTS; ++s) {
            if (!slots[s].inuse)
                continue;
            if (lowest < 0 || slots[s].buffer->bufferid < slots[lowest].buffer->bufferid)
                lowest = s;
            if (highest < 0 || slots[s].buffer->bufferid > slots[highest].buffer->bufferid)
                highest = s;
        }
        if (highest >= 0)
            start = highest;
        for (int i = 0; lowest >= 0 && i < QEMML_RENDERSLOTS; ++i) {
            const int s = (lowest + i) % QEMML_RENDERSLOTS;
            if (!slots[s].inuse)
                continue;
            const qemboard::Event* event = jp2k->slots[s].wait ? jp2k->slots[s].wait : &path->jobevents[s];
            if (slots[s].state == STATE_LOCK)
                event = &path->renderevents[QEMML_RENDEREVENT_LOCKFREE];
            else if (slots[s].state == STATE_MALLOC_SOURCE || slots[s].state == STATE_MALLOC_DEST)
                event = &path->renderevents[QEMML_RENDEREVENT_MEMORY];
            list[count++] = WaitEntry{event, s, slots[s].buffer->bufferid};
        }
        bool ordered = true;
        for (int i = 2; i < count && ordered; ++i)
            ordered = list[i - 1].bufferid < list[i].bufferid;
        if (!ordered) {
            qemml_log(path, "RenderApiThread: sorting event handles");
            std::stable_sort(list + 1, list + count,
                             [](const WaitEntry& a, const WaitEntry& b) { return a.bufferid < b.bufferid; });
        }
        const qemboard::Event* events[1 + QEMML_RENDERSLOTS];
        for (int i = 0; i < count; ++i)
            events[i] = list[i].event;
        const int woken = qemboard::Event::WaitAny(events, count, 100);
        if (woken == -1)
            continue;
        if (woken < 0 || woken >= count) {
            qemml_log_fatal(path, "RenderApiThread: error %d", errno);
            qemml_log_fatal(path, "RenderApiThread: error %d", 3044);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        const WaitEntry& entry = list[woken];
        // The render-memory event stays set until an allocation fails. The
        // events of a slot's transfer or issue belong to the driver layer:
        // it resets them when it starts the next request, and sets them a
        // moment before it marks the request finished, so they are left set
        // until the step has seen the request finished.
        const bool driverEvent = entry.slot >= 0 && entry.event != &path->jobevents[entry.slot] &&
                                 entry.event != &path->renderevents[QEMML_RENDEREVENT_LOCKFREE] &&
                                 entry.event != &path->renderevents[QEMML_RENDEREVENT_MEMORY];
        if (entry.event != &path->renderevents[QEMML_RENDEREVENT_MEMORY] && !driverEvent)
            const_cast<qemboard::Event*>(entry.event)->Reset();
        if (woken == 0)
            continue;

        ThreadSlot& t = slots[entry.slot];
        for (;;) {
            const int r = renderapi_jpeg2000(path, t.device, entry.slot, &t.state, t.buffer, t.source, t.dest);
            if (t.state == STATE_DONE)
                break;
            if (r == QEMML_STEP_GO)
                continue;
            if (r == QEMML_STEP_WAIT)
                break;
            if (r == QEMML_STEP_FAILED) {
                t.buffer->flushed = 1;
                continue;
            }
            qemml_log_error(path, "RenderApiThread: error %d", 2997);
            break;
        }
        if (t.state != STATE_DONE)
            continue;
        {
            std::lock_guard<std::mutex> lock(jp2k->lock);
            const std::int32_t op = t.op;
            const bool decode = op == OPERATION_COPRO_KAKADU_DECODE_JP2K || op == OPERATION_COPRO_PELKA_DECODE_JP2K ||
                                op == OPERATION_COPRO_PELKA_DECODE_JP2K_PREPROC ||
                                (op == OPERATION_COPRO_PELKARAW_DECODE_RED && t.source->width > 4096 &&
                                 path->jp2kraw8bit);
            if (decode && t.buffer->timingmode == QEMML_TIMING_NOW)
                t.buffer->timingvalue = 3;
            t.buffer->renderapi.jobs[t.job].state = 2;
            t = ThreadSlot();
            jp2k->slots[entry.slot].wait = nullptr;
        }
        path->renderevents[QEMML_RENDEREVENT_JOBDONE].Set();
    }

    // Wind down what is still in the slots so that no board object stays.
    for (int s = 0; s < QEMML_RENDERSLOTS; ++s) {
        ThreadSlot& t = slots[s];
        if (!t.inuse)
            continue;
        qemml_renderslot& rs = jp2k->slots[s];
        if (rs.dmapending) {
            sv_memory_dma_ready(path->renderdev[t.device].sv, &rs.dma, SV_ACTIVE);
            rs.dmapending = 0;
        }
        if (rs.issuepending) {
            sv_render_ready(path->renderdev[t.device].sv, jp2k->handles[t.device], rs.context, 0, &rs.issue);
            rs.issuepending = 0;
        }
        if (t.source && t.source->job.cpujob) {
            int out[4] = {};
            int status = 0;
            qemrender_jpeg2000_kakadu_encode_ready(path->render, static_cast<qemrender_jpeg2000_work*>(t.source->job.cpujob),
                                                   out, &status);
            t.source->job.cpujob = nullptr;
        }
        if (t.dest && t.dest->job.cpujob) {
            int out[4] = {};
            int status = 0;
            qemrender_jpeg2000_kakadu_decode_ready(path->render, static_cast<qemrender_jpeg2000_work*>(t.dest->job.cpujob),
                                                   out, &status);
            t.dest->job.cpujob = nullptr;
        }
        Job job{path, jp2k, t.device, s, &rs, t.buffer, t.source, t.dest, path->renderdev[t.device].sv,
                jp2k->handles[t.device]};
        if (rs.source || rs.dest || rs.context)
            EndContext(job);
        std::lock_guard<std::mutex> lock(jp2k->lock);
        t.buffer->flushed = 1;
        t.buffer->renderapi.jobs[t.job].state = 2;
    }
    jp2k->alloclock = 0;
    {
        // The buffers still queued stay with their messages, which the end
        // of the transfer answers; the queue forgets them.
        std::lock_guard<std::mutex> lock(jp2k->lock);
        for (qemml_bufferinfo* b = jp2k->head; b;) {
            qemml_bufferinfo* next = b->renderapi.next;
            b->renderapi.next = nullptr;
            b->renderapi.prev = nullptr;
            b->renderapi.jobcount = 0;
            b = next;
        }
        jp2k->head = nullptr;
        jp2k->tail = nullptr;
    }
    for (int d = 0; d < QEMML_RENDERDEVICES; ++d) {
        if (!jp2k->handles[d])
            continue;
        const int r = sv_render_close(path->renderdev[d].sv, jp2k->handles[d]);
        if (r != SV_OK)
            qemml_log_error(path, "RenderApiThread: sv_render_close() failed = %d '%s'", r, sv_errortext(r));
        jp2k->handles[d] = nullptr;
    }
    return 0;
}
