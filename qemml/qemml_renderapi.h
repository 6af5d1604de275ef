// JPEG 2000 work of a path on the board coprocessors and on the CPU: the
// path's JPEG 2000 state (encoder parameter blocks, speed control,
// parameters-sent flags, KDM key settings), the render API queue of buffers
// with their jobs, the 48 job slots of the render API thread and the job
// state machine with its steps.
//
// The render thread hands jobs in (renderapi_issue) and takes whole buffers
// back (renderapi_take_finished); RenderApiThread runs up to 48 jobs at a
// time, each through the states of qemml_renderstate, waiting on events.
#pragma once

#include "platform/sv/sv.h"
#include "platform/os/Event.h"
#include "render/qemrender_jpeg2000.h"

#include <atomic>
#include <cstdint>
#include <mutex>

struct qemml_path;
struct qemml_bufferinfo;
struct qemml_image;
struct qemml_imagedesc;

// The path's render events.
enum : int {
    QEMML_RENDEREVENT_NEWWORK = 0,
    QEMML_RENDEREVENT_JOBDONE = 1,
    QEMML_RENDEREVENT_MEMORY = 2,     // render memory may be available
    QEMML_RENDEREVENT_LOCKFREE = 3,   // the allocation lock was released
};

// Job states.
enum qemml_renderstate : std::int32_t {
    STATE_START = 0,
    STATE_CPU_WAIT = 1,
    STATE_BEGIN = 2,
    STATE_LOCK = 3,
    STATE_MALLOC_SOURCE = 4,
    STATE_MALLOC_DEST = 5,
    STATE_PUSH = 6,
    STATE_DMA_TO_CARD = 7,
    STATE_ISSUE = 8,
    STATE_RENDERED = 9,
    STATE_DMA_CODESTREAM = 10,
    STATE_DMA_FROM_CARD = 11,
    STATE_FINALIZE = 12,
    STATE_FINALIZE_WAIT = 13,
    STATE_RETRY = 14,
    STATE_END = 15,
    STATE_COMPLETE = 16,
    STATE_DONE = 17,
};

// Results of one step.
enum : int {
    QEMML_STEP_GO = 0,
    QEMML_STEP_WAIT = 1,
    QEMML_STEP_FAILED = 2,
};

// The render job slot of a path: the board objects of the job it holds,
// the asynchronous records and the transfer words.
struct qemml_renderslot {
    sv_render_context* context = nullptr;
    sv_render_image* source = nullptr;
    sv_render_image* dest = nullptr;
    sv_render_issue_record issue;
    sv_overlapped_dma dma;
    qemrender_event cpuevent;  // signalled by the CPU render library
    std::int32_t transferred = 0;
    std::int32_t total = 0;
    std::int32_t offset = 0;
    std::int32_t part = 0;
    std::int32_t phase = 0;
    // A transfer or issue that went pending and whose result is still to be
    // collected; the event the slot waits on.
    std::int32_t dmapending = 0;
    std::int32_t issuepending = 0;
    std::int32_t dmadirection = 0;
    const char* dmatext = "";
    const qemboard::Event* wait = nullptr;
};

constexpr int QEMML_RENDERDEVICES = 4;
constexpr int QEMML_RENDERSLOTS = 48;

// The JPEG 2000 state of a path. The set controls write it under the path's
// control lock; the render API thread reads the committed block, the speed
// control and the parameters-sent flags without that lock, so those are
// atomic words.
struct qemml_jp2kstate {
    qemrender_jpeg2000_codestream_param live{};
    qemrender_jpeg2000_codestream_param committed{};
    std::int32_t selector = -1;
    std::atomic<std::int32_t> sent[QEMML_RENDERDEVICES] = {};
    std::atomic<double> renderspeed{1.0};
    std::atomic<double> nominalspeed{1.0};
    std::atomic<double> lowestspeed{0.5};
    std::atomic<double> intermediatespeed{0.75};
    std::atomic<std::int32_t> upperlimit{150};
    std::atomic<std::int32_t> middlelimit{50};
    std::atomic<std::int32_t> errorcontrol{0};
    std::atomic<std::int32_t> rawerrors{0};
    std::atomic<std::int32_t> transcodecounter{0};
    std::int32_t kdmindex = 0;
    std::int32_t kdmform = 0;
    std::int32_t stored355 = 0;
    std::int32_t stored356 = 0;

    // Render API: the queue of buffers (oldest first) under the render
    // critical section, the allocation lock (0 free, else slot + 1), the
    // slots and the render handles of the path's render devices.
    std::mutex lock;
    qemml_bufferinfo* head = nullptr;
    qemml_bufferinfo* tail = nullptr;
    std::int32_t alloclock = 0;
    qemml_renderslot slots[QEMML_RENDERSLOTS];
    sv_render_handle* handles[QEMML_RENDERDEVICES] = {};
};

// The path's JPEG 2000 state, made on first use (the path open makes it).
// Null only when memory runs out.
qemml_jp2kstate* qemml_jp2k(qemml_path* path);
void qemml_jp2k_release(qemml_jp2kstate* state);
// The "setevent" and "resetevent" callbacks of the path's render context:
// a slot's CPU event also signals the slot's job event.
void qemml_jp2k_setevent(void* user, qemrender_event* event);
void qemml_jp2k_resetevent(void* user, qemrender_event* event);

// The name of a coprocessor operation code; "?" for an unknown code.
const char* qemml_copro_operation_name(std::int32_t operation);

void renderapi_issue(qemml_path* path, qemml_bufferinfo* buffer, qemml_image* source, qemml_image* dest);
bool renderapi_idle(qemml_path* path);
qemml_bufferinfo* renderapi_take_finished(qemml_path* path);

// One step of the job in the slot: QEMML_STEP_*; *state is the new state.
int renderapi_jpeg2000(qemml_path* path, int device, int slot, std::int32_t* state, qemml_bufferinfo* buffer,
                       qemml_image* source, qemml_image* dest);

// The steps of the jobs (qemml_renderapi_steps.cpp), each on the slot's
// objects: 0 done, 1 pending (wait), 2 failed (logged).
namespace qemmlrender {
struct Job {
    qemml_path* path;
    qemml_jp2kstate* state;
    int device;
    int slot;
    qemml_renderslot* s;
    qemml_bufferinfo* buffer;
    qemml_image* source;
    qemml_image* dest;
    sv_handle* sv;
    sv_render_handle* render;
};
bool IsCpu(std::int32_t op);
bool IsBoardEncode(std::int32_t op);
bool IsBoardDecode(std::int32_t op);
bool IsUploadDecode(std::int32_t op);
bool IsDirectDecode(std::int32_t op);
bool IsEncode(std::int32_t op);

// The memory and layout of an image, saved and put back.
qemml_imagedesc Describe(const qemml_image* image);
void Restore(qemml_image* image, const qemml_imagedesc& d);

int StartCpuJob(Job& job);
// 0 not finished, 1 collected (success), 2 failed; *back is set when a RED
// decode of a PelkaRAW fallback returns the job to state 0.
int CollectCpuJob(Job& job, bool* back);
int MallocSource(Job& job);
int MallocDest(Job& job);
int Upload(Job& job, bool* complete);
int Download(Job& job, bool* complete);
int Push(Job& job);
int Issue(Job& job);
// 0 decode done; next state set for encodes; any error code recorded.
int Rendered(Job& job, std::int32_t* next);
int DownloadCodestream(Job& job, bool* complete);
int StartFinalize(Job& job);
int CollectFinalize(Job& job);
// The destination as a picture of video mode, width and height; false
// (logged) without memory.
bool Redescribe(Job& job, std::uint32_t mode, std::int32_t width, std::int32_t height);
// Expands a 16384-byte 1D LUT into 65552 bytes.
void ExpandLut(const std::int32_t* table, std::int32_t* out);
// The encoder parameter record of the Pelka encoder (1136 bytes).
void EncoderParameters(const qemrender_jpeg2000_codestream_param& block, double speed, std::uint8_t* out);
// The speed control before a Pelka encode; returns the speed.
double SpeedControl(Job& job);
}  // namespace qemmlrender
