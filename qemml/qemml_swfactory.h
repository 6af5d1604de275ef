// The factories of the software stages: they turn the render step of one
// HweBuffer into CPU render-library works (import from the stored format,
// debayer, scaling, flip/flop, the colour corrections, wipe, 3D LUT, crop,
// export), queue them all at once on the path's render context with the
// buffer number as group tag, and poll the last one.
//
// All progress (state, opcode, list, current work) lives in the HweBuffer,
// so one factory serves many HweBuffers of its stage in turn. Results of
// every operation: 0 done or nothing to do, 1 out of memory (retry on the
// next pass), 2 pending, 3 failed.
#pragma once

#include "qemml/qemml_hwebuffer.h"

#include <cstdint>

struct QemRenderContext;
struct QemRenderScalerFilter;
struct qemml_image;
struct qemml_path;
class QemRenderWork;

// The opcodes of the creation chain; 15 ends it.
enum : std::uint32_t {
    QEMML_OP_IMPORT0 = 0,
    QEMML_OP_DEBAYER0 = 1,
    QEMML_OP_IMPORT1 = 2,
    QEMML_OP_DEBAYER1 = 3,
    QEMML_OP_EXPORT = 4,
    QEMML_OP_SCALER = 5,
    QEMML_OP_FLIPFLOP = 6,
    QEMML_OP_PRIMARY = 7,
    QEMML_OP_CUSTOM = 8,
    QEMML_OP_SIXVECTOR = 9,
    QEMML_OP_SECONDARY = 10,
    QEMML_OP_WIPE = 11,
    QEMML_OP_LUT3D = 12,
    QEMML_OP_CROP = 13,
    QEMML_OP_WATERMARK = 14,
    QEMML_OP_DONE = 15,
};

// The opcode that follows op in the chain (export comes last), or -1.
int qemml_sw_nextopcode(std::uint32_t op);

class QemmlFactoryBasic {
public:
    explicit QemmlFactoryBasic(qemml_path* path);
    virtual ~QemmlFactoryBasic() = default;
    QemmlFactoryBasic(const QemmlFactoryBasic&) = delete;
    QemmlFactoryBasic& operator=(const QemmlFactoryBasic&) = delete;

    virtual bool setHweBuffer(HweBuffer* buffer);
    virtual void clearHweBuffer();
    virtual int FinishBuffer() = 0;
    virtual int AllocateMemory() = 0;
    virtual int Issue(QemRenderWork* work);
    virtual int Pending();
    virtual int AddOperation(QemRenderWork* work, qemml_image* const* sources, int count, qemml_image* mark);
    virtual int AddCopyOperations(qemml_image* const* sources, int count, std::int32_t deviceType) = 0;
    virtual int CreateOperation();
    virtual int CreateImport(int i) = 0;
    virtual int CreateDebayer(int i) = 0;
    virtual int CreateExport() = 0;
    virtual int CreateScaler() = 0;
    virtual int CreateFlipFlop() = 0;
    virtual int CreatePrimaryCC() = 0;
    virtual int CreateCustomCC() = 0;
    virtual int CreateSecondaryCC() = 0;
    virtual int CreateSixVectorCC() = 0;
    virtual int CreateWipe() = 0;
    virtual int Create3dLut() = 0;
    virtual int CreateCrop() = 0;
    virtual int CreateWatermarker() = 0;
    virtual int CheckOperation(QemRenderWork* work);

    int PrepareData();
    int IssueOperations();
    int PendingOperations() { return Pending(); }
    int CreateOperations();
    int IssueOperation();
    int IssueCommon(QemRenderWork* work);
    int PendingCommon();
    int SetImageInfoValid(qemml_image* image, std::int32_t deviceType);
    bool IsImageInfoValid(const qemml_image* image);

    HweBuffer* hweBuffer() const { return mpHweBuffer; }

protected:
    // Logs the missing-HweBuffer text for the named operation; true when
    // there is one.
    bool Have(const char* name) const;
    // Checks the work, adds the copies of the sources and queues the work
    // on the HweBuffer: 0, or the failure (logged under name) with the work
    // deleted.
    int QueueOperation(QemRenderWork* work, qemml_image* const* sources, int count, const char* name);
    int Number() const;

    qemml_path* mpPath;
    QemRenderContext* mpRender;
    HweBuffer* mpHweBuffer = nullptr;
};

class QemmlFactory : public QemmlFactoryBasic {
public:
    using QemmlFactoryBasic::QemmlFactoryBasic;

    int FinishBuffer() override { return 0; }
    int AllocateMemory() override;
    int AddCopyOperations(qemml_image* const* sources, int count, std::int32_t deviceType) override;
    int CreateImport(int i) override;
    int CreateDebayer(int i) override;
    int CreateExport() override;
    int CreateScaler() override;
    int CreateFlipFlop() override;
    int CreatePrimaryCC() override;
    int CreateCustomCC() override;
    int CreateSecondaryCC() override;
    int CreateSixVectorCC() override;
    int CreateWipe() override;
    int Create3dLut() override;
    int CreateCrop() override;
    int CreateWatermarker() override { return 0; }

    virtual int AllocateImport();
    virtual int AllocateExport();

    // The scaler's filter description from a source image.
    static void MakeScalerFilter(const qemml_image* source, QemRenderScalerFilter* filter);
    // The crop rectangle of a source's fractions on a width x height image,
    // clamped to the image: left, top, right, bottom.
    static void MakeCropRect(const qemml_image* source, int width, int height, std::int32_t rect[4]);
};
