// One render step of a buffer in a software stage ('c' or 'f'): its place in
// the stage's state walk, the render-library works built for it (in list
// order, owned by the list) and the float RGBA memory of its images.
//
// An HweBuffer and its list belong to the thread of the stage that made
// them; the works run on the render library's threads.
#pragma once

#include <cstdint>

struct qemml_bufferinfo;
struct qemml_message;
struct qemml_image;
struct qemml_path;
struct qemml_render;
class QemRenderWork;

// Stage-role marks of an image that keep it in its stored format after the
// step: the software stage's, the finalize stage's and the deinterlace
// stage's output marks.
constexpr std::uint32_t QEMML_SW_EXPORT_MARKS = 0x3020000;

// Request flags that the software stages act on.
enum : std::uint32_t {
    QEMML_SW_SCALE = 0x200,
    QEMML_SW_CROP = 0x800,
    QEMML_SW_FLIP = 0x1000,
    QEMML_SW_PRIMARY = 0x2000,
    QEMML_SW_MATRIX = 0x4000,
    QEMML_SW_LUT = 0x8000,
    QEMML_SW_INOUT = 0x30000,
    QEMML_SW_SIXVECTOR = 0x40000,
    QEMML_SW_LUT3D = 0x180000,
    QEMML_SW_DEBAYER = 0x200000,
    QEMML_SW_WATERMARK = 0x8000000,
    QEMML_SW_SECONDARY = 0x10000000,
    QEMML_SW_OTHERGEOMETRY = 0x18473200,
};

struct HweBufferOperations {
    bool mEnded = false;
    std::int32_t mCount = 0;
    std::int32_t mCapacity = 0;
    std::int32_t mCursor = 0;
    QemRenderWork** mpItems = nullptr;
    qemml_path* mpPath = nullptr;

    explicit HweBufferOperations(qemml_path* path);
    bool add(QemRenderWork* work);
    // Waits for every queued work, then deletes all works.
    void clear();
};

class HweBuffer {
public:
    // Results of the memory operations: done, out of memory (retry), failed.
    enum : int { kDone = 0, kRetry = 1, kPending = 2, kFailed = 3 };

    HweBuffer(qemml_path* path, qemml_bufferinfo* buffer, qemml_render* step, std::uint32_t bufferNumber);
    virtual ~HweBuffer();
    virtual int allocateImport();
    virtual int allocateExport();
    virtual void freeFloatBuffers();

    HweBuffer(const HweBuffer&) = delete;
    HweBuffer& operator=(const HweBuffer&) = delete;

    int sourceCount() const;
    qemml_image* sourceImage(int i) const;
    qemml_image* destImage() const;

    bool addOperation(QemRenderWork* work);
    QemRenderWork* currentOperation();
    QemRenderWork* nextOperation();
    bool allOperationsIssued();
    int queueOperation(QemRenderWork* work);

    bool needsExport() const;
    bool needsDebayer(int i) const;
    bool needsScaler() const;
    bool needsResize() const;
    bool needsWarper() const;
    bool needsFlipFlop() const;
    bool needsPrimaryCC() const;
    bool needsCustomMatrix() const;
    bool needsCustomLut() const;
    bool needsCustomCC() const;
    bool needsSixVectorCC() const;
    bool needsSecondaryCC() const;
    bool needsWipe() const;
    bool needs3dLut() const;
    bool needsCrop() const;
    bool needsWatermark() const;

    // Waits for the step's works and frees the list; harmless twice.
    void destroy();

    HweBuffer* mpNext = nullptr;
    qemml_path* mpPath;
    qemml_bufferinfo* mpBuffer;
    qemml_render* mpStep;
    std::int32_t mState = 1;
    std::uint8_t mLast = 0;
    std::uint32_t mBufferNumber;
    QemRenderWork* mpCurrent = nullptr;
    std::uint32_t mOpcode = 0;
    HweBufferOperations* mpOperations = nullptr;
    // The route message that carries the buffer to its next stage.
    qemml_message* mpMessage = nullptr;
    // An earlier step of the same buffer failed: this one ends failed.
    std::uint8_t mPriorFailed = 0;

private:
    bool identity() const;
    std::uint32_t flags() const;
};
