// The deinterlace stage 'j' of a path: every buffer routed through it gets
// one DeinterlaceBuffer record per deinterlace step; each record takes host
// memory through the buffer memory bridge, imports the step's first source
// into a float RGBA frame, has the render library deinterlace it into the
// destination's float frame and, when the route asks for it, exports that
// frame back to its stored format. Buffers leave in the order they came.
//
// Per stream (frame size, option, method, field order, step position) a
// QemmlDeinterlaceContext remembers the records that joined it and their
// float frames: the motion-adaptive method needs the frame after the
// current one, so its records wait for their successor and are flushed
// (processed without it) when their buffer was flushed, carries no
// flush-enable flag, or waited 3 seconds.
//
// Only the stage's own thread touches its records and contexts; the render
// library runs the works on its own pool.
#pragma once

#include "render/QemRenderDeinterlace.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

struct qemml_path;
struct qemml_bufferinfo;
struct qemml_image;
struct qemml_message;
struct qemml_render;
struct QemRenderContext;
class QemRenderExport;
class QemRenderImport;

// The slots of an image's host allocations that this stage uses.
constexpr int QEMML_HOST_TEMP = 0;   // stored-format output frame
constexpr int QEMML_HOST_FLOAT = 1;  // float RGBA frame

struct DeinterlaceBuffer {
    // Results of the step operations.
    enum : int { kDone = 0, kNotNow = 1, kPending = 2, kFailed = 3 };
    // States.
    enum : std::int32_t {
        kWaitTurn = 1,
        kSourceMemory = 2,
        kDestinationMemory = 3,
        kSourcesReady = 4,
        kImport = 5,
        kImportRunning = 6,
        kJoin = 9,
        kStart = 10,
        kRunning = 11,
        kDeinterlaced = 12,
        kExport = 13,
        kExportRunning = 14,
        kFinished = 15,
        kFailedState = 17,
    };

    ~DeinterlaceBuffer();

    int importqueue(QemRenderContext* render, float* target, const std::uint8_t* source, int width, int height,
                    int pitch, std::int32_t mode, int colour, std::uint32_t flags);
    int exportqueue(QemRenderContext* render, std::uint8_t* target, const float* source, int width, int height,
                    int pitch, std::int32_t mode, int colour, std::uint32_t flags);
    // Result 1 (not issued), 2 (queued) or 3; *notIssued is SetFields' answer.
    int deinterlacequeue(QemRenderDeinterlaceContext* context, float* target, std::vector<float*>& fields,
                         std::int32_t index, std::int32_t flags, bool* notIssued);
    int importpending(QemRenderContext* render);
    int deinterlacepending(QemRenderContext* render);
    int exportpending(QemRenderContext* render);
    // Waits for every work still running and deletes it.
    void releasework();

    DeinterlaceBuffer* mpNext = nullptr;
    qemml_path* mpPath = nullptr;
    qemml_bufferinfo* mpBuffer = nullptr;
    qemml_message* mpMessage = nullptr;
    qemml_render* mpStep = nullptr;
    std::int32_t mState = kWaitTurn;
    bool mLast = false;
    std::int32_t mBufferNumber = 0;
    double mStartTime = 0.0;
    QemRenderDeinterlace* mpDeinterlace = nullptr;
    QemRenderExport* mpExport = nullptr;
    QemRenderImport* mpImport = nullptr;
    bool mAdaptive = false;
    std::int32_t mStepIndex = 0;
    std::int32_t mFieldOrder = 0;
};

class QemmlDeinterlaceContext : public QemRenderDeinterlaceContext {
public:
    QemmlDeinterlaceContext(QemRenderContext* render, std::int32_t option, std::int32_t method, std::int32_t width,
                            std::int32_t height, std::int32_t fieldOrder, std::int32_t stepIndex)
        : QemRenderDeinterlaceContext(render, option, method, width, height),
          mFieldOrder(fieldOrder),
          mStepIndex(stepIndex)
    {
    }

    std::vector<DeinterlaceBuffer*> mBuffers;
    std::vector<float*> mFields;
    std::int32_t mFieldOrder;
    std::int32_t mStepIndex;
};

class QemmlDeinterlace {
public:
    static constexpr double kFlushSeconds = 3.0;

    QemmlDeinterlace(qemml_path* path, int index);
    ~QemmlDeinterlace();
    QemmlDeinterlace(const QemmlDeinterlace&) = delete;
    QemmlDeinterlace& operator=(const QemmlDeinterlace&) = delete;

    // The thread's life: takes buffers while running is set, then finishes
    // the queued ones.
    void execute(const std::atomic<std::int32_t>* running);
    // Takes one buffer from stage 'j' and queues its records (or passes it
    // on); true when one was taken.
    bool intake(bool running);
    // One pass over the queue.
    void stateCheck();
    // Records for the buffer's deinterlace steps, appended to the queue.
    void addbuffer(qemml_bufferinfo* buffer, qemml_message* message);

    // Seconds of a monotonic clock; replaceable for tests.
    void setClock(std::function<double()> clock) { mClock = std::move(clock); }
    bool empty() const { return mpList == nullptr; }
    const DeinterlaceBuffer* head() const { return mpList; }
    std::size_t contextCount() const { return mContexts.size(); }

    // The field-order flag of a step's stream.
    static std::int32_t fieldorder(const qemml_bufferinfo* buffer, const qemml_render* step);

private:
    QemmlDeinterlaceContext* findcontext(const DeinterlaceBuffer* record, bool create);
    int work(DeinterlaceBuffer* record, bool isHead);
    int allocateImport(DeinterlaceBuffer* record);
    int allocateExport(DeinterlaceBuffer* record);
    int allocatepending(DeinterlaceBuffer* record, bool isHead);
    int importissue(DeinterlaceBuffer* record, int index);
    int deinterlace(DeinterlaceBuffer* record);
    int deinterlacenext(DeinterlaceBuffer* record);
    int deinterlacestart(DeinterlaceBuffer* record);
    int deinterlaceflush(DeinterlaceBuffer* record);
    int exportissue(DeinterlaceBuffer* record);
    void fail(DeinterlaceBuffer* record);
    void complete(DeinterlaceBuffer* record);
    void freefloatbuffers(qemml_bufferinfo* buffer);
    // False (buffer failed, logged) when the path has no host memory
    // manager or no render library: nothing could ever be allocated.
    bool canRun(std::int32_t bufferNumber);

    qemml_path* mpPath;
    QemRenderContext* mpRender;
    int mIndex;
    // The buffer that holds the allocation turn; any buffer number is
    // valid, so the free mark is separate.
    bool mAllocatingHeld = false;
    std::int32_t mAllocating = 0;
    DeinterlaceBuffer* mpList = nullptr;
    std::vector<QemmlDeinterlaceContext*> mContexts;
    // Float frames whose import has finished, and those being imported.
    std::set<const qemml_image*> mValid;
    std::set<const qemml_image*> mImporting;
    std::function<double()> mClock;
};

// The worker thread of stage 'j'.
std::int64_t DeinterlaceThread(qemml_path* path, std::atomic<std::int32_t>* running, int index);
