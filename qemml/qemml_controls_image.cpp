// The image family (class 0x400000): the image format of the path's buffers
// in the staged parameter set, and the flush of the board queues; and the
// processing-format family (class 0xf100000, set only): the buffers' colour
// format and the working format of the host processing path.
#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_sv.h"
#include "qemml/qemml_controls.h"
#include "platform/sv/sv.h"

#include "pcf/pcf/DataFormat.h"
#include "pcf/pcf/DataIDs.h"

#include <mutex>

namespace {

using ProcessingCoreFramework::DataIDs::DataIDInteger;

bool OneOf(int value, std::initializer_list<int> values)
{
    for (int v : values) {
        if (v == value)
            return true;
    }
    return false;
}

int NotSupported(qemml_path* path, const char* name, int value)
{
    qemml_log_warning(path, "%s: %08x/%d not supported", name, static_cast<unsigned>(value), value);
    return ML_STATUS_INVALID_PARAMETER;
}

int Store(qemml_imageparams& image, std::int32_t& member, std::int32_t value)
{
    member = value;
    image.changed = 1;
    return ML_STATUS_NO_ERROR;
}

// ML_IMAGE_FLUSHPENDING_INT32: the board queues are flushed at once; the
// buffers issued before now are then flushed by the issue thread.
int Flush(qemml_path* path)
{
    qemml_log(path, "ML_IMAGE_FLUSHPENDING_INT32(%d) %d", path->bufferserial.load(), path->flushgeneration.load());
    {
        std::lock_guard lock(path->queuelock);
        if (path->videoqueue) {
            const int result = sv_queue_flush(path->sv, path->videoqueue);
            if (result != SV_OK) {
                qemml_log_error(path, "qemml_setcontrols: sv_queue_flush(video) = %d '%s'", result,
                                sv_errortext(result));
                return ML_STATUS_INVALID_PARAMETER;
            }
        }
        if (path->audioqueue) {
            const int result = sv_queue_flush(path->sv, path->audioqueue);
            if (result != SV_OK) {
                qemml_log_error(path, "qemml_setcontrols: sv_queue_flush(audio) = %d '%s'", result,
                                sv_errortext(result));
                return ML_STATUS_INVALID_PARAMETER;
            }
        }
    }
    path->flushgeneration.fetch_add(1);
    path->issuedsinceflush.store(0);
    return ML_STATUS_NO_ERROR;
}

constexpr int kPackings[] = {0x1001b108, 0x1004e108, 0x10093108, 0x100e4108, 0x1001b10c, 0x100e410c, 0x1001b110,
                             0x1004e110, 0x100b1110, 0x100c6110, 0x100e4110, 0x4001b001, 0x4001b003, 0x4001b00a,
                             0x40093001, 0x40093003, 0x400c6001, 0x400c6003, 0x400e4001, 0x400e4003, 0x400e400a};

bool KnownPacking(int value)
{
    for (int p : kPackings) {
        if (p == value)
            return true;
    }
    return false;
}

// A 32-bit control value taken as a signed 64-bit one.
std::int64_t Extend(const MLpv* pv)
{
    return static_cast<std::int64_t>(pv->value.int32);
}

}  // namespace

int qemml_setcontrols_image(qemml_path* path, qemml_paramset* staged, MLpv* pv)
{
    qemml_imageparams& image = staged->image;
    const int value = pv->value.int32;
    switch (pv->param) {
    case ML_IMAGE_WIDTH_INT32:
    case ML_IMAGE_HEIGHT_1_INT32:
    case ML_IMAGE_HEIGHT_2_INT32: {
        const char* name = pv->param == ML_IMAGE_WIDTH_INT32      ? "ML_IMAGE_WIDTH_INT32"
                           : pv->param == ML_IMAGE_HEIGHT_1_INT32 ? "ML_IMAGE_HEIGHT_1_INT32"
                                                                  : "ML_IMAGE_HEIGHT_2_INT32";
        if (value < 0 || value > 65536) {
            qemml_log_warning(path, "%s: Value not in range %d", name, value);
            return ML_STATUS_INVALID_PARAMETER;
        }
        std::int32_t& member = pv->param == ML_IMAGE_WIDTH_INT32      ? image.width
                               : pv->param == ML_IMAGE_HEIGHT_1_INT32 ? image.height1
                                                                      : image.height2;
        return Store(image, member, value);
    }
    case ML_IMAGE_ORIENTATION_INT32:
        if (value != 0 && value != 1)
            return NotSupported(path, "ML_IMAGE_ORIENTATION_INT32", value);
        return Store(image, image.orientation, value);
    case ML_IMAGE_TEMPORAL_SAMPLING_INT32:
        // The raster decides it: only the value it has is accepted.
        if (value != image.temporalsampling) {
            qemml_log_warning(path, "ML_IMAGE_TEMPORAL_SAMPLING_INT32: Temporal format not correct for raster, %08x/%d",
                              static_cast<unsigned>(value), value);
            return ML_STATUS_INVALID_PARAMETER;
        }
        return ML_STATUS_NO_ERROR;
    case ML_IMAGE_INTERLEAVE_MODE_INT32:
        if (value != 0 && value != 1)
            return NotSupported(path, "ML_INTERLEAVE_MODE_INTERLEAVED", value);
        return Store(image, image.interleave, value);
    case ML_IMAGE_DOMINANCE_INT32:
        if (value != 0 && value != 1)
            return NotSupported(path, "ML_IMAGE_DOMINANCE_INT32", value);
        return Store(image, image.dominance, value);
    case ML_IMAGE_COMPRESSION_INT32:
        // Each buffer names its compression; the control only checks it.
        if (value != ML_COMPRESSION_UNCOMPRESSED && value != 0x400103)
            return NotSupported(path, "ML_IMAGE_COMPRESSION_INT32", value);
        return ML_STATUS_NO_ERROR;
    case ML_IMAGE_SAMPLING_INT32:
        if (!OneOf(value, {4, 0x4000, 0x4220, 0x4224, 0x4440, 0x4444, 0x100004, 0x200004}))
            return NotSupported(path, "ML_IMAGE_SAMPLING_INT32", value);
        image.videomode = 0;
        return Store(image, image.sampling, value);
    case ML_IMAGE_COLORSPACE_INT32:
        if (!OneOf(value, {0x111, 0x112, 0x121, 0x122, 0x131, 0x132, 0x141, 0x211, 0x212, 0x221, 0x222, 0x231, 0x232,
                           0x241}))
            return NotSupported(path, "ML_IMAGE_COLORSPACE_INT32", value);
        image.colourcode = qemml_colourcode_from_colorspace(path, value);
        return Store(image, image.colorspace, value);
    case ML_IMAGE_PACKING_INT32:
        if (!KnownPacking(value))
            return NotSupported(path, "ML_IMAGE_PACKING_INT32", value);
        image.videomode = 0;
        return Store(image, image.packing, value);
    case ML_IMAGE_QEM_VIDEOMODE_INT32: return Store(image, image.videomode, value);
    case ML_IMAGE_QEM_DATA_OFFSET_INT32: return Store(image, image.dataoffset, value);
    case ML_IMAGE_QEM_PITCH_INT32: return Store(image, image.pitch, value);
    case ML_IMAGE_QEM_PIXEL_ASPECT_REAL64:
        image.pixelaspect = pv->value.real64;
        image.changed = 1;
        return ML_STATUS_NO_ERROR;
    case ML_IMAGE_FRAMETYPE: return Store(image, image.frametype, value);
    case ML_IMAGE_QEM_FPS_INT32: return Store(image, image.fps, value);
    case ML_IMAGE_QEM_DROPFRAME_INT32: return Store(image, image.dropframe, value);
    case 0x4f3012:
    case 0x4f7013:
        // Values of single buffers: they belong to the buffer lists.
        return ML_STATUS_NO_ERROR;
    case ML_IMAGE_FLUSHPENDING_INT32:
        return Flush(path);
    case ML_IMAGE_BUFFER_SIZE_INT32:
        qemml_log_warning(path, "qemml_setcontrols: ML_IMAGE_BUFFER_SIZE_INT32 is read-only");
        return ML_STATUS_INVALID_PARAMETER;
    default:
        return ML_STATUS_INVALID_PARAMETER;
    }
}

int qemml_setcontrols_pcf(qemml_path* path, qemml_paramset* staged, MLpv* pv)
{
    using namespace ProcessingCoreFramework;
    const std::int64_t id = pv->param;
    if (id >= 0xf100013 && id <= 0xf115013 && (id & 0xfff) == 0x013) {
        const int index = static_cast<int>((id >> 12) & 0xff);
        ColorFormat* format = nullptr;
        int member = -1;
        if (index <= 0x05) {
            format = &staged->colorformat;
            member = index;
        } else if (index >= 0x10 && index <= 0x15) {
            format = &path->workingcolorformat;
            member = index - 0x10;
        }
        if (format) {
            // A data ID of 0 or below leaves the member as it is.
            if (pv->value.int64 <= 0)
                return ML_STATUS_NO_ERROR;
            DataIDs::DataIDInteger* members[] = {&format->mColorSpaceID,        &format->mTransferFunctionID,
                                                 &format->mColorRepresentationID, &format->mEncodingRangeID,
                                                 &format->mLut3dID,             &format->mGamutControlID};
            *members[member] = DataIDs::DataIDInteger(static_cast<std::uint64_t>(pv->value.int64));
            return ML_STATUS_NO_ERROR;
        }
    }
    DataFormats::BitFormat& bits = path->workingdataformat.mBitFormat;
    ImageFormat& image = path->workingimageformat;
    const std::int32_t value = pv->value.int32;
    switch (id) {
    case 0xf120012:
        // The checks of the format log what they find; the value is set.
        DataFormats::BitFormat::SetSvMode(static_cast<std::uint32_t>(value), bits);
        DataFormats::ComponentFormat::SetSvMode(static_cast<std::uint32_t>(value),
                                                path->workingdataformat.mComponentFormat);
        return ML_STATUS_NO_ERROR;
    case 0xf121012: bits.mNumeralSystem = value; bits.IsValid(); return ML_STATUS_NO_ERROR;
    case 0xf122012: bits.mBitDepth = value; bits.IsValid(); return ML_STATUS_NO_ERROR;
    case 0xf123012: bits.mBitType = value; bits.IsValid(); return ML_STATUS_NO_ERROR;
    case 0xf124012: bits.mAlignment = value; bits.IsValid(); return ML_STATUS_NO_ERROR;
    case 0xf125012: bits.mEndianness = value; bits.IsValid(); return ML_STATUS_NO_ERROR;
    case 0xf126012:
        path->workingdataformat.mComponentFormat.mComponentOrder = value;
        path->workingdataformat.mComponentFormat.IsValid();
        return ML_STATUS_NO_ERROR;
    case 0xf130016: image.mPixelAspectRatio = pv->value.real64; return ML_STATUS_NO_ERROR;
    case 0xf131012: image.mXsize = static_cast<std::uint64_t>(Extend(pv)); return ML_STATUS_NO_ERROR;
    case 0xf132012: image.mYsize = static_cast<std::uint64_t>(Extend(pv)); return ML_STATUS_NO_ERROR;
    case 0xf133012: image.mActiveArea.xStart = static_cast<std::uint64_t>(Extend(pv)); return ML_STATUS_NO_ERROR;
    case 0xf134012: image.mActiveArea.xEnd = static_cast<std::uint64_t>(Extend(pv)); return ML_STATUS_NO_ERROR;
    case 0xf135012: image.mActiveArea.yStart = static_cast<std::uint64_t>(Extend(pv)); return ML_STATUS_NO_ERROR;
    case 0xf136012: image.mActiveArea.yEnd = static_cast<std::uint64_t>(Extend(pv)); return ML_STATUS_NO_ERROR;
    case 0xf137012: image.mFieldType.mFieldMode = value; return ML_STATUS_NO_ERROR;
    case 0xf138012: image.mFieldType.mFieldOrder = value; return ML_STATUS_NO_ERROR;
    case 0xf139012: image.mOrientation.mVerticalOrientation = value; return ML_STATUS_NO_ERROR;
    case 0xf140012: image.mOrientation.mHorizontalOrientation = value; return ML_STATUS_NO_ERROR;
    case 0xf150012: path->devicehint = value; return ML_STATUS_NO_ERROR;
    default:
        return ML_STATUS_INVALID_PARAMETER;
    }
}
