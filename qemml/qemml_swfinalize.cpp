#include "qemml/qemml_swfinalize.h"

#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "render/QemWatermark.h"

#include <new>

QemmlFactoryFinalize::QemmlFactoryFinalize(qemml_path* path) : QemmlFactory(path) {}

QemmlFactoryFinalize::~QemmlFactoryFinalize() = default;

int QemmlFactoryFinalize::AllocateImport()
{
    if (!Have("QemmlFactoryFinalize::AllocateImport"))
        return HweBuffer::kFailed;
    return mpHweBuffer->allocateImport();
}

int QemmlFactoryFinalize::AllocateExport()
{
    if (!Have("QemmlFactoryFinalize::AllocateExport"))
        return HweBuffer::kFailed;
    return mpHweBuffer->allocateExport();
}

int QemmlFactoryFinalize::AddOperation(QemRenderWork* work, qemml_image* const* sources, int count,
                                       qemml_image* mark)
{
    mAdded = true;
    if (!mAddingWatermark)
        return QemmlFactory::AddOperation(work, sources, count, mark);
    // The watermark work writes the destination's stored form, so its
    // float form is not made valid (it holds nothing of this frame).
    return QueueOperation(work, sources, count, "QemmlFactoryFinalize::AddOperation");
}

int QemmlFactoryFinalize::CreateImport(int i)
{
    static const char* const kName = "QemmlFactoryFinalize::CreateImport";
    if (!Have(kName))
        return HweBuffer::kFailed;
    if (i >= mpHweBuffer->sourceCount())
        return 0;
    if (!mpHweBuffer->sourceImage(i) || !mpHweBuffer->destImage()) {
        qemml_log_error(mpPath, "%s(%d): found no image to import", kName, Number());
        return HweBuffer::kFailed;
    }
    if (IsImageInfoValid(mpHweBuffer->sourceImage(i)) || mpHweBuffer->needsWatermark())
        return 0;
    mAdded = false;
    const int result = QemmlFactory::CreateImport(i);
    if (mAdded)
        qemml_log(mpPath, "%s(%d): Created Operation QemRenderImport", kName, Number());
    return result;
}

int QemmlFactoryFinalize::CreateExport()
{
    static const char* const kName = "QemmlFactoryFinalize::CreateExport";
    if (!Have(kName))
        return HweBuffer::kFailed;
    if (!mpHweBuffer->sourceImage(0) || !mpHweBuffer->destImage()) {
        qemml_log_error(mpPath, "%s(%d): no image found to export", kName, Number());
        return HweBuffer::kFailed;
    }
    if (!mpHweBuffer->needsExport() || mpHweBuffer->needsWatermark())
        return 0;
    mAdded = false;
    const int result = QemmlFactory::CreateExport();
    if (mAdded)
        qemml_log(mpPath, "%s(%d): Created Operation QemRenderExport", kName, Number());
    return result;
}

int QemmlFactoryFinalize::CreateScaler()
{
    static const char* const kName = "QemmlFactoryFinalize::CreateScaler";
    if (!Have(kName))
        return HweBuffer::kFailed;
    if (!mpHweBuffer->sourceImage(0) || !mpHweBuffer->destImage()) {
        qemml_log_error(mpPath, "%s(%d): error looking for images to process", kName, Number());
        return HweBuffer::kFailed;
    }
    if (!mpRender) {
        qemml_log_error(mpPath, "%s(%d): invalid qemrender", kName, Number());
        return HweBuffer::kFailed;
    }
    if (mpHweBuffer->needsWatermark())
        return 0;
    if (!mpHweBuffer->needsWarper() && !mpHweBuffer->needsScaler() && !mpHweBuffer->needsResize())
        return 0;
    if (!IsImageInfoValid(mpHweBuffer->sourceImage(0))) {
        qemml_log_error(mpPath, "%s(%d): source buffer not valid", kName, Number());
        return HweBuffer::kFailed;
    }
    mAdded = false;
    const int result = QemmlFactory::CreateScaler();
    if (mAdded)
        qemml_log(mpPath, "%s(%d): Created Operation Scaler/Resize", kName, Number());
    return result;
}

bool QemmlFactoryFinalize::GetEmbedderParametersFromImage(const qemml_image* image, std::int32_t* streamType,
                                                          std::int32_t* frameRate)
{
    static const char* const kName = "QemmlFactoryFinalize::GetEmbedderParametersFromImage";
    if (!image) {
        qemml_log_error(mpPath, "%s:!pImg", kName);
        return false;
    }
    static const struct {
        std::uint32_t mode;
        std::int32_t type;
    } kTypes[] = {{0x00000000, 0},  {0x000d0000, 1},  {0x01000000, 2},  {0x00020000, 4},
                  {0x0b0b0000, 8},  {0x29040000, 8},  {0x02000000, 10}, {0x090d0000, 12},
                  {0x09000000, 13}, {0x09150000, 14}, {0x090b0000, 15}, {0x020b0000, 16}};
    bool result = false;
    std::int32_t type = 4;
    const std::uint32_t masked = image->videomode & 0x3b1f0000u;
    for (const auto& t : kTypes) {
        if (t.mode == masked) {
            type = t.type;
            result = true;
            break;
        }
    }
    if (!result)
        qemml_log_error(mpPath, "%s(%d): unhandled storagemode for watermarking 0x%x", kName, Number(),
                        image->videomode);
    const bool f = image->dropframe != 0;
    std::int32_t rate = 9;
    switch (image->fps) {
    case 24: rate = f ? 0 : 1; break;
    case 25: rate = 2; break;
    case 30: rate = f ? 3 : 4; break;
    case 48: rate = 5; break;
    case 50: rate = 6; break;
    case 60: rate = f ? 7 : 8; break;
    default:
        qemml_log(mpPath, "%s(%d): unhandled framerate %d", kName, Number(), image->fps);
        break;
    }
    if (streamType)
        *streamType = type;
    if (frameRate)
        *frameRate = rate;
    return result;
}

int QemmlFactoryFinalize::CheckEmbedder()
{
    static const char* const kName = "QemmlFactoryFinalize::CheckEmbedder";
    if (!Have(kName))
        return HweBuffer::kFailed;
    qemml_image* source = mpHweBuffer->sourceImage(0);
    if (!source) {
        qemml_log_error(mpPath, "%s(%d): error looking for images to process", kName, Number());
        return HweBuffer::kFailed;
    }
    if (!mpRender) {
        qemml_log_error(mpPath, "%s(%d): invalid qemrender", kName, Number());
        return HweBuffer::kFailed;
    }
    const std::int32_t payload = source->swfinalize[0];
    const std::int32_t strength = source->swfinalize[1];
    std::int32_t type = 4;
    std::int32_t rate = 9;
    if (!GetEmbedderParametersFromImage(source, &type, &rate)) {
        mWatermarkValid = 0;
        return HweBuffer::kFailed;
    }
    if (QemWatermarkCivolutionEmbedder* e = mpWatermarkEmbedder.get()) {
        std::int32_t eventType = 4;
        std::int32_t eventCode = 0;
        e->RecordedEvent(&eventType, &eventCode);
        if (eventType != 3 && eventCode == 9 && mpHweBuffer->mpBuffer)
            mpHweBuffer->mpBuffer->windowreply = 9;  // the stream is marked already
        const QemWatermarkCivolutionEmbedder::Running r = e->RunningParameters();
        if (r.streamType != type || r.frameRate != rate || r.strength != strength || r.width != source->width ||
            r.height != source->height || r.output != payload) {
            qemml_log_error(mpPath, "%s(%d): image and/or watermarking parameters no longer match running sequence",
                            kName, Number());
            mWatermarkValid = 0;
            return HweBuffer::kFailed;
        }
        if (e->IsReady())
            return 0;
        mWatermarkValid = 0;
        return HweBuffer::kFailed;
    }
    // The second configuration text has no control on this system: the
    // embedder keeps an empty one.
    mpWatermarkEmbedder.reset(new (std::nothrow) QemWatermarkCivolutionEmbedder(mpRender, mpPath->watermarkdir, ""));
    if (!mpWatermarkEmbedder) {
        qemml_log_error(mpPath, "%s(%d): out of memory creating watermarking embedder", kName, Number());
        return HweBuffer::kFailed;
    }
    QemWatermarkCivolutionEmbedder* e = mpWatermarkEmbedder.get();
    if (!e->IsReady()) {
        qemml_log_error(mpPath, "%s(%d): watermarking embedder invalid", kName, Number());
        return HweBuffer::kFailed;
    }
    // The payload identifies the recipient: it stays out of the log.
    qemml_log(mpPath, "%s(%d): setting up watermarking (%s(0x%x) %s %d %d %s)", kName, Number(),
              QemWatermarkCivolutionEmbedder::StreamTypeName(type).c_str(), source->videomode,
              QemWatermarkCivolutionEmbedder::StrengthName(strength).c_str(), source->width, source->height,
              QemWatermarkCivolutionEmbedder::FrameRateName(rate).c_str());
    if (!e->Setup(type, strength, source->width, source->height, rate, payload)) {
        qemml_log_error(mpPath, "%s(%d): watermarking set-up failed", kName, Number());
        mWatermarkValid = 0;
        return HweBuffer::kFailed;
    }
    return 0;
}

int QemmlFactoryFinalize::CreateWatermarker()
{
    static const char* const kName = "QemmlFactoryFinalize::CreateWatermarker";
    if (!Have(kName))
        return HweBuffer::kFailed;
    if (!mpHweBuffer->needsWatermark())
        return 0;
    if (!mWatermarkValid) {
        if (mpWatermarkEmbedder)
            mpWatermarkEmbedder->ReleaseAllActiveImages();
        qemml_log_error(mpPath, "%s(%d): watermarking was invalidated", kName, Number());
        return HweBuffer::kFailed;
    }
    qemml_image* source = mpHweBuffer->sourceImage(0);
    qemml_image* dest = mpHweBuffer->destImage();
    if (!source || !dest) {
        qemml_log_error(mpPath, "%s(%d): error looking for images to process", kName, Number());
        return HweBuffer::kFailed;
    }
    if (!mpRender) {
        qemml_log_error(mpPath, "%s(%d): invalid qemrender", kName, Number());
        return HweBuffer::kFailed;
    }
    if (source->width != dest->width || source->height != dest->height || source->videomode != dest->videomode ||
        source->colourcode != dest->colourcode) {
        qemml_log_error(mpPath, "%s(%d): dest and source parameters do not match", kName, Number());
        return HweBuffer::kFailed;
    }
    // The work copies and marks the stored frames themselves.
    if (!source->vbufferaddr || !dest->vbufferaddr || source->pitch <= 0 || dest->pitch <= 0) {
        qemml_log_error(mpPath, "%s(%d): no stored frame to watermark", kName, Number());
        return HweBuffer::kFailed;
    }
    const int checked = CheckEmbedder();
    if (checked != 0) {
        if (checked == HweBuffer::kFailed)
            mWatermarkValid = 0;
        return checked;
    }
    void* memory = ::operator new(sizeof(QemWatermarkCivolutionWorker), std::nothrow);
    if (!memory) {
        qemml_log_error(mpPath, "%s(%d): out of memory creating watermarking operation", kName, Number());
        return HweBuffer::kFailed;
    }
    QemWatermarkCivolutionEmbedder* e = mpWatermarkEmbedder.get();
    const std::int64_t sequence = e->NextSequence();
    auto* worker = new (memory) QemWatermarkCivolutionWorker(
        mpRender, e, static_cast<const std::uint8_t*>(source->vbufferaddr) + source->dataoffset,
        static_cast<std::uint32_t>(source->pitch), static_cast<std::uint8_t*>(dest->vbufferaddr) + dest->dataoffset,
        static_cast<std::uint32_t>(dest->pitch), static_cast<std::uint32_t>(dest->height),
        static_cast<std::uint32_t>(sequence));
    qemml_image* sources[1] = {source};
    mAddingWatermark = true;
    const int result = AddOperation(worker, sources, 1, dest);
    mAddingWatermark = false;
    if (result == HweBuffer::kFailed)
        qemml_log_error(mpPath, "%s(%d): unable to add watermarking operation", kName, Number());
    return result;
}
