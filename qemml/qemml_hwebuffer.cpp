#include "qemml/qemml_hwebuffer.h"

#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_sv.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_deinterlace.h"
#include "qemml/qemml_memory.h"
#include "render/QemRenderWork.h"

#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr const char* kNoList = "HweBufferOperations::HweBufferOperations: no operation list";

// Bytes of a width x height frame of the given bytes per pixel, or -1 when
// that does not fit an allocation request.
std::int32_t FrameBytes(const qemml_image* image, int perPixel)
{
    if (image->width <= 0 || image->height <= 0)
        return -1;
    const std::int64_t bytes = static_cast<std::int64_t>(image->width) * image->height * perPixel;
    return bytes > std::numeric_limits<std::int32_t>::max() ? -1 : static_cast<std::int32_t>(bytes);
}

}  // namespace

HweBufferOperations::HweBufferOperations(qemml_path* path) : mpPath(path)
{
    mpItems = new (std::nothrow) QemRenderWork*[32]();
    if (!mpItems) {
        qemml_log_error(path, "%s", kNoList);
        return;
    }
    mCapacity = 32;
}

bool HweBufferOperations::add(QemRenderWork* work)
{
    if (!work || !mpItems || mCapacity == 0) {
        qemml_log_error(mpPath, "HweBufferOperations::HweBufferOperations: no valid operation list");
        return false;
    }
    if (mCount == mCapacity) {
        QemRenderWork** items = new (std::nothrow) QemRenderWork*[mCapacity + 1]();
        if (!items) {
            qemml_log_error(mpPath, "HweBufferOperations::add: operation list cannot grow beyond %d", mCapacity);
            return false;
        }
        std::memcpy(items, mpItems, sizeof(QemRenderWork*) * static_cast<std::size_t>(mCapacity));
        delete[] mpItems;
        mpItems = items;
        ++mCapacity;
    }
    mpItems[mCount++] = work;
    mEnded = false;
    return true;
}

void HweBufferOperations::clear()
{
    for (int i = 0; i < mCapacity; ++i) {
        if (!mpItems[i])
            continue;
        // Returns at once for a work never queued, else waits for it.
        mpItems[i]->Execute();
        delete mpItems[i];
        mpItems[i] = nullptr;
    }
}

HweBuffer::HweBuffer(qemml_path* path, qemml_bufferinfo* buffer, qemml_render* step, std::uint32_t bufferNumber)
    : mpPath(path), mpBuffer(buffer), mpStep(step), mBufferNumber(bufferNumber)
{
    mpOperations = new (std::nothrow) HweBufferOperations(path);
    if (!mpOperations)
        qemml_log_error(path, "%s", kNoList);
}

HweBuffer::~HweBuffer()
{
    destroy();
}

void HweBuffer::destroy()
{
    mpCurrent = nullptr;
    if (!mpOperations)
        return;
    if (mpOperations->mpItems) {
        mpOperations->clear();
        delete[] mpOperations->mpItems;
        mpOperations->mpItems = nullptr;
        mpOperations->mCount = 0;
        mpOperations->mCapacity = 0;
        mpOperations->mEnded = false;
    } else {
        qemml_log_error(mpPath, "%s", kNoList);
    }
    delete mpOperations;
    mpOperations = nullptr;
}

int HweBuffer::sourceCount() const
{
    return mpStep ? mpStep->sourcecount : 0;
}

qemml_image* HweBuffer::sourceImage(int i) const
{
    if (!mpStep || i < 0 || i >= mpStep->sourcecount || i >= 4)
        return nullptr;
    return mpStep->psource[i];
}

qemml_image* HweBuffer::destImage() const
{
    return mpStep ? mpStep->pimagedest : nullptr;
}

bool HweBuffer::addOperation(QemRenderWork* work)
{
    return mpOperations ? mpOperations->add(work) : false;
}

QemRenderWork* HweBuffer::currentOperation()
{
    if (!mpOperations)
        return nullptr;
    HweBufferOperations& o = *mpOperations;
    if (!o.mpItems) {
        qemml_log_error(mpPath, "%s", kNoList);
        return nullptr;
    }
    if (o.mEnded || o.mCursor >= o.mCount)
        return nullptr;
    return o.mpItems[o.mCursor];
}

QemRenderWork* HweBuffer::nextOperation()
{
    if (!mpOperations)
        return nullptr;
    HweBufferOperations& o = *mpOperations;
    if (!o.mpItems) {
        qemml_log_error(mpPath, "%s", kNoList);
        return nullptr;
    }
    if (o.mCursor < o.mCount)
        ++o.mCursor;
    if (!o.mEnded && o.mCursor < o.mCount)
        return o.mpItems[o.mCursor];
    o.mEnded = true;
    return nullptr;
}

bool HweBuffer::allOperationsIssued()
{
    if (!mpOperations)
        return false;
    if (!mpOperations->mpItems) {
        qemml_log_error(mpPath, "%s", kNoList);
        return false;
    }
    return mpOperations->mEnded;
}

int HweBuffer::queueOperation(QemRenderWork* work)
{
    if (!work)
        return kFailed;
    mpCurrent = work;
    work->Queue(static_cast<std::int32_t>(mBufferNumber));
    return kPending;
}

int HweBuffer::allocateImport()
{
    for (int i = 0; i < sourceCount(); ++i) {
        qemml_image* source = sourceImage(i);
        if (!source) {
            qemml_log_error(mpPath, "HweBuffer::allocateImport(%d): no source buffer", mBufferNumber);
            return kFailed;
        }
        qemml_hostalloc& f = source->pcf.host[QEMML_HOST_FLOAT];
        if (f.address)
            continue;
        const std::int32_t bytes = FrameBytes(source, 16);
        if (bytes < 0) {
            qemml_log_error(mpPath, "HweBuffer::allocateImport(%d): no float frame of %d x %d", mBufferNumber,
                            source->width, source->height);
            return kFailed;
        }
        f.address = qemml_render_malloc(mpPath, &f.cookie, &f.size, bytes, source->tag, "allocateImport");
        if (!f.address) {
            f = qemml_hostalloc();
            return kRetry;
        }
        source->pcf.floatvalid = 0;
    }
    return kDone;
}

int HweBuffer::allocateExport()
{
    qemml_image* d = destImage();
    if (!d) {
        qemml_log_error(mpPath, "HweBuffer::allocateExport(%d): no dest buffer", mBufferNumber);
        return kFailed;
    }
    int result = kDone;
    if ((d->transfermarks & QEMML_SW_EXPORT_MARKS) && !d->vbufferaddr) {
        const int stored = qemml_sv_buffersize(mpPath, static_cast<int>(d->videomode), d->width, d->height);
        const std::int32_t bytes = FrameBytes(d, 8);
        if (bytes < 0 || stored <= 0 || stored > bytes) {
            qemml_log_error(mpPath, "HweBuffer::allocateExport(%d): no stored frame of %d x %d in mode 0x%x",
                            mBufferNumber, d->width, d->height, d->videomode);
            return kFailed;
        }
        qemml_hostalloc& t = d->pcf.host[QEMML_HOST_TEMP];
        t.address = qemml_render_malloc(mpPath, &t.cookie, &t.size, bytes, d->tag, "HweBuffer::AllocateExport");
        if (t.address) {
            d->vbufferaddr = t.address;
            d->vbuffersize = stored;
        } else {
            t = qemml_hostalloc();
            result = kRetry;
        }
    }
    qemml_hostalloc& f = d->pcf.host[QEMML_HOST_FLOAT];
    if (!f.address) {
        const std::int32_t bytes = FrameBytes(d, 16);
        if (bytes < 0) {
            qemml_log_error(mpPath, "HweBuffer::allocateExport(%d): no float frame of %d x %d", mBufferNumber,
                            d->width, d->height);
            return kFailed;
        }
        f.address = qemml_render_malloc(mpPath, &f.cookie, &f.size, bytes, d->tag, "HweBuffer::AllocateExport");
        if (!f.address) {
            f = qemml_hostalloc();
            return kRetry;
        }
        d->pcf.floatvalid = 0;
    }
    return result;
}

void HweBuffer::freeFloatBuffers()
{
    if (!mpBuffer)
        return;
    for (int i = 0; i < mpBuffer->imagecount && i < QEMML_IMAGES; ++i) {
        qemml_image& image = mpBuffer->images[i];
        qemml_hostalloc& f = image.pcf.host[QEMML_HOST_FLOAT];
        if (!f.address)
            continue;
        qemml_render_free(mpPath, f.cookie, f.size);
        f = qemml_hostalloc();
        image.pcf.floatvalid = 0;
    }
}

std::uint32_t HweBuffer::flags() const
{
    const qemml_image* s = sourceImage(0);
    return s ? s->flags : 0;
}

bool HweBuffer::identity() const
{
    const qemml_image* s = sourceImage(0);
    if (!s)
        return false;
    const qemml_geometry& g = s->geometry;
    return g.scalex == 1.0 && g.scaley == 1.0 && g.offsetx == 0.0 && g.offsety == 0.0 && g.value2a == 0.0 &&
           g.value2f == 0.0 && g.flipflags == 0;
}

bool HweBuffer::needsExport() const
{
    const qemml_image* d = destImage();
    return d && (d->transfermarks & QEMML_SW_EXPORT_MARKS);
}

bool HweBuffer::needsDebayer(int i) const
{
    const qemml_image* s = sourceImage(i);
    return s && (s->flags & QEMML_SW_DEBAYER);
}

bool HweBuffer::needsScaler() const
{
    return sourceImage(0) && (flags() & QEMML_SW_SCALE) && !identity();
}

bool HweBuffer::needsResize() const
{
    if (!sourceImage(0))
        return false;
    const std::uint32_t f = flags();
    if (!(f & QEMML_SW_SCALE))
        return !(f & QEMML_SW_OTHERGEOMETRY);
    return identity();
}

bool HweBuffer::needsWarper() const
{
    const qemml_image* s = sourceImage(0);
    if (!s)
        return false;
    if (s->width < 32 || s->height < 32)
        return true;
    return (static_cast<std::uint32_t>(s->geometry.value2c) & 0xff) == 1 && needsScaler();
}

bool HweBuffer::needsFlipFlop() const
{
    const qemml_image* s = sourceImage(0);
    const std::uint32_t f = flags();
    return s && !(f & QEMML_SW_SCALE) && (f & QEMML_SW_FLIP) && s->geometry.flipflags != 0;
}

bool HweBuffer::needsPrimaryCC() const
{
    return (flags() & QEMML_SW_PRIMARY) != 0;
}

bool HweBuffer::needsCustomMatrix() const
{
    const std::uint32_t f = flags();
    return (f & QEMML_SW_MATRIX) && (f & QEMML_SW_INOUT);
}

bool HweBuffer::needsCustomLut() const
{
    const std::uint32_t f = flags();
    return (f & QEMML_SW_LUT) && (f & QEMML_SW_INOUT);
}

bool HweBuffer::needsCustomCC() const
{
    return needsCustomMatrix() || needsCustomLut();
}

bool HweBuffer::needsSixVectorCC() const
{
    return (flags() & QEMML_SW_SIXVECTOR) != 0;
}

bool HweBuffer::needsSecondaryCC() const
{
    return (flags() & QEMML_SW_SECONDARY) != 0;
}

bool HweBuffer::needsWipe() const
{
    const qemml_image* d = destImage();
    return sourceCount() >= 2 && d && d->steptype != 0;
}

bool HweBuffer::needs3dLut() const
{
    return (flags() & QEMML_SW_LUT3D) != 0;
}

bool HweBuffer::needsCrop() const
{
    return (flags() & QEMML_SW_CROP) != 0;
}

bool HweBuffer::needsWatermark() const
{
    return mpBuffer && (flags() & QEMML_SW_WATERMARK);
}
