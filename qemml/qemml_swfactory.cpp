#include "qemml/qemml_swfactory.h"

#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_deinterlace.h"
#include "render/QemRenderContext.h"
#include "render/QemRenderWork.h"

namespace {

constexpr const char* kNoBuffer = "%s: invalid HweBuffer - Call setHweBuffer(..) first";

float* FloatOf(const qemml_image* image)
{
    return image ? static_cast<float*>(image->pcf.host[QEMML_HOST_FLOAT].address) : nullptr;
}

}  // namespace

int qemml_sw_nextopcode(std::uint32_t op)
{
    switch (op) {
    case QEMML_OP_IMPORT0: return QEMML_OP_DEBAYER0;
    case QEMML_OP_DEBAYER0: return QEMML_OP_IMPORT1;
    case QEMML_OP_IMPORT1: return QEMML_OP_DEBAYER1;
    case QEMML_OP_DEBAYER1: return QEMML_OP_SCALER;
    case QEMML_OP_WATERMARK: return QEMML_OP_EXPORT;
    case QEMML_OP_EXPORT: return QEMML_OP_DONE;
    case QEMML_OP_DONE: return QEMML_OP_DONE;
    default: return op >= QEMML_OP_SCALER && op < QEMML_OP_WATERMARK ? static_cast<int>(op + 1) : -1;
    }
}

QemmlFactoryBasic::QemmlFactoryBasic(qemml_path* path) : mpPath(path), mpRender(path ? path->render : nullptr) {}

bool QemmlFactoryBasic::setHweBuffer(HweBuffer* buffer)
{
    mpHweBuffer = buffer;
    return true;
}

void QemmlFactoryBasic::clearHweBuffer()
{
    mpHweBuffer = nullptr;
}

bool QemmlFactoryBasic::Have(const char* name) const
{
    if (mpHweBuffer)
        return true;
    qemml_log_error(mpPath, kNoBuffer, name);
    return false;
}

int QemmlFactoryBasic::Number() const
{
    return mpHweBuffer ? static_cast<int>(mpHweBuffer->mBufferNumber) : 0;
}

int QemmlFactoryBasic::PrepareData()
{
    static const char* const kName = "QemmlFactoryBasic::PrepareData";
    if (!Have(kName))
        return HweBuffer::kFailed;
    if (mpHweBuffer->mState != 2) {
        qemml_log_error(mpPath, "%s(%d): invalid hwestate", kName, Number());
        return HweBuffer::kFailed;
    }
    const int result = AllocateMemory();
    return result != 0 ? result : CreateOperations();
}

int QemmlFactoryBasic::IssueOperations()
{
    if (!Have("QemmlFactoryBasic::IssueOperations"))
        return HweBuffer::kFailed;
    if (mpHweBuffer->mState != 3)
        return HweBuffer::kFailed;
    return IssueOperation();
}

int QemmlFactoryBasic::CreateOperations()
{
    static const char* const kName = "QemmlFactoryBasic::CreateOperations";
    if (!Have(kName))
        return HweBuffer::kFailed;
    if (mpHweBuffer->mOpcode == QEMML_OP_DONE)
        return 0;
    int result = 0;
    do {
        result = CreateOperation();
        if (result == 0) {
            const int next = qemml_sw_nextopcode(mpHweBuffer->mOpcode);
            if (next < 0) {
                qemml_log_error(mpPath, "%s(%d): invalid opcode", kName, Number());
                result = HweBuffer::kFailed;
            } else {
                mpHweBuffer->mOpcode = static_cast<std::uint32_t>(next);
            }
        }
    } while (result == 0 && mpHweBuffer->mOpcode != QEMML_OP_DONE);
    return result;
}

int QemmlFactoryBasic::CreateOperation()
{
    static const char* const kName = "QemmlFactoryBasic::CreateOperation";
    if (!Have(kName))
        return HweBuffer::kFailed;
    switch (mpHweBuffer->mOpcode) {
    case QEMML_OP_IMPORT0: return CreateImport(0);
    case QEMML_OP_DEBAYER0: return CreateDebayer(0);
    case QEMML_OP_IMPORT1: return CreateImport(1);
    case QEMML_OP_DEBAYER1: return CreateDebayer(1);
    case QEMML_OP_EXPORT: return CreateExport();
    case QEMML_OP_SCALER: return CreateScaler();
    case QEMML_OP_FLIPFLOP: return CreateFlipFlop();
    case QEMML_OP_PRIMARY: return CreatePrimaryCC();
    case QEMML_OP_CUSTOM: return CreateCustomCC();
    case QEMML_OP_SIXVECTOR: return CreateSixVectorCC();
    case QEMML_OP_SECONDARY: return CreateSecondaryCC();
    case QEMML_OP_WIPE: return CreateWipe();
    case QEMML_OP_LUT3D: return Create3dLut();
    case QEMML_OP_CROP: return CreateCrop();
    case QEMML_OP_WATERMARK: return CreateWatermarker();
    case QEMML_OP_DONE: return 0;
    default:
        qemml_log_error(mpPath, "%s(%d): invalid operation to create", kName, Number());
        return HweBuffer::kFailed;
    }
}

int QemmlFactoryBasic::CheckOperation(QemRenderWork* work)
{
    if (!work)
        return HweBuffer::kFailed;
    switch (work->Result()) {
    case QEMRENDER_OK: return 0;
    case QEMRENDER_MALLOC_ERROR: return HweBuffer::kRetry;
    default: return HweBuffer::kFailed;
    }
}

int QemmlFactoryBasic::AddOperation(QemRenderWork* work, qemml_image* const* sources, int count, qemml_image* mark)
{
    const std::int32_t deviceType = work ? work->DeviceType() : 0;
    const int result = QueueOperation(work, sources, count, "QemmlFactoryBasic::AddOperation");
    return result == 0 ? SetImageInfoValid(mark, deviceType) : result;
}

int QemmlFactoryBasic::QueueOperation(QemRenderWork* work, qemml_image* const* sources, int count, const char* name)
{
    if (!Have(name)) {
        delete work;
        return HweBuffer::kFailed;
    }
    if (!work) {
        qemml_log_error(mpPath, "%s(%d): invalid operation", name, Number());
        return HweBuffer::kFailed;
    }
    int result = CheckOperation(work);
    if (result == HweBuffer::kFailed)
        qemml_log_error(mpPath, "%s(%d): operation is invalid", name, Number());
    if (result == 0)
        result = AddCopyOperations(sources, count, work->DeviceType());
    if (result == 0) {
        if (mpHweBuffer->addOperation(work))
            return 0;
        qemml_log_error(mpPath, "%s(%d): unable to add operation", name, Number());
        result = HweBuffer::kFailed;
    }
    delete work;
    return result;
}

int QemmlFactoryBasic::SetImageInfoValid(qemml_image* image, std::int32_t deviceType)
{
    static const char* const kName = "QemmlFactoryBasic::SetImageInfoValid";
    (void)deviceType;  // every work of this path runs on the CPU
    if (!image) {
        qemml_log_error(mpPath, "%s(%d): invalid imageinfo", kName, Number());
        return HweBuffer::kFailed;
    }
    if (!FloatOf(image)) {
        qemml_log_error(mpPath, "%s(%d): invalid cpu float buffer", kName, Number());
        return HweBuffer::kFailed;
    }
    image->pcf.floatvalid = 1;
    return 0;
}

bool QemmlFactoryBasic::IsImageInfoValid(const qemml_image* image)
{
    static const char* const kName = "QemmlFactoryBasic::IsImageInfoValid";
    if (!mpHweBuffer || !image) {
        qemml_log_error(mpPath, "%s(%d): invalid imageinfo", kName, Number());
        return false;
    }
    return FloatOf(image) && image->pcf.floatvalid;
}

int QemmlFactoryBasic::IssueOperation()
{
    static const char* const kName = "QemmlFactoryBasic::IssueOperation";
    if (!Have(kName))
        return HweBuffer::kFailed;
    if (mpHweBuffer->mState != 3) {
        qemml_log_error(mpPath, "%s: wrong state of HweBuffer", kName);
        return HweBuffer::kFailed;
    }
    int result = HweBuffer::kFailed;
    bool queued = false;
    for (QemRenderWork* work = mpHweBuffer->currentOperation(); work; work = mpHweBuffer->nextOperation()) {
        result = Issue(work);
        if (result != 0 && result != HweBuffer::kPending)
            return result;
        queued = queued || result == HweBuffer::kPending;
    }
    if (mpHweBuffer->allOperationsIssued())
        return queued ? HweBuffer::kPending : result;
    qemml_log_error(mpPath, "%s: issue of all operations failed", kName);
    return HweBuffer::kFailed;
}

int QemmlFactoryBasic::Issue(QemRenderWork* work)
{
    return IssueCommon(work);
}

int QemmlFactoryBasic::IssueCommon(QemRenderWork* work)
{
    if (!work) {
        qemml_log_error(mpPath, "%s(%d): invalid operation", "QemmlFactoryBasic::IssueCommon", Number());
        return HweBuffer::kFailed;
    }
    // A work still waiting in its context's pending list is released to the
    // threads; one that a context without threads rendered when it was
    // built has finished already.
    QemRenderContext* context = work->Context();
    if (context && context->IsPending(work))
        return mpHweBuffer->queueOperation(work);
    if (work->IsFinished()) {
        const int code = work->Result();
        if (code != 0) {
            qemml_log(mpPath, "%s error %s", "QemmlFactoryBasic::IssueCommon", qemrender_error_name(code));
            return HweBuffer::kFailed;
        }
        return 0;
    }
    mpHweBuffer->mpCurrent = work;
    return HweBuffer::kPending;
}

int QemmlFactoryBasic::Pending()
{
    return PendingCommon();
}

int QemmlFactoryBasic::PendingCommon()
{
    static const char* const kName = "QemmlFactoryBasic::PendingCommon";
    if (!Have(kName))
        return HweBuffer::kFailed;
    QemRenderWork* work = mpHweBuffer->mpCurrent;
    if (!work) {
        qemml_log_error(mpPath, "%s(%d): invalid current operation", kName, Number());
        return HweBuffer::kFailed;
    }
    if (!work->IsFinished()) {
        if (!mpRender) {
            qemml_log_error(mpPath, "%s(%d): invalid qemrender object", kName, Number());
            return HweBuffer::kFailed;
        }
        mpRender->Kick();
        return HweBuffer::kPending;
    }
    // The works of a step run one after another in one group, so the last
    // one finished means all have: the step fails when any of them failed.
    int code = 0;
    const HweBufferOperations* list = mpHweBuffer->mpOperations;
    for (int i = 0; list && list->mpItems && i < list->mCount; ++i) {
        const int c = list->mpItems[i]->Execute();
        if (code == 0)
            code = c;
    }
    const int last = work->Execute();
    if (code == 0)
        code = last;
    if (code != 0) {
        qemml_log(mpPath, "%s error %s", kName, qemrender_error_name(code));
        return HweBuffer::kFailed;
    }
    return 0;
}
