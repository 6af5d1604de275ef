// The direct controls: parameters that no control family takes. Here the
// device state, the queue counters and wait handles, and the video timing,
// I/O format and DisplayPort requests whose board steps the set walk runs.
#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_sv.h"
#include "qemml/qemml_controls.h"
#include "qemml/qemml_queue.h"
#include "qemml/sv/sv.h"

namespace {

enum : int {
    kOptionIoMode = 23,
    kOptionVideoMode = 68,
    kOptionDisplayPort = 226,
};

bool DriverTooOld(const qemml_path* path)
{
    return path->devinfo && path->devinfo->tail.driverold;
}

void Answer32(MLpv* pv, std::int32_t value)
{
    pv->value.int32 = value;
    pv->length = 1;
}

void Answer64(MLpv* pv, std::int64_t value)
{
    pv->value.int64 = value;
    pv->length = 1;
}

bool OneOf(int value, std::initializer_list<int> values)
{
    for (int v : values) {
        if (v == value)
            return true;
    }
    return false;
}

int SetColorFormat(qemml_path* path, qemml_paramset* staged, qemml_setrequests* requests, MLpv* pv)
{
    const int value = pv->value.int32;
    switch (pv->param) {
    case ML_VIDEO_COLORSPACE_INT32:
        if (!OneOf(value, {0x111, 0x112, 0x121, 0x122, 0x131, 0x132, 0x211, 0x212, 0x221, 0x222, 0x231, 0x232})) {
            qemml_log_warning(path, "ML_VIDEO_COLORSPACE_INT32: %08x/%d not supported", static_cast<unsigned>(value),
                              value);
            return ML_STATUS_INVALID_VALUE;
        }
        staged->video.colorspace = value;
        break;
    case ML_VIDEO_PRECISION_INT32:
        if (value != 10 && value != 12) {
            qemml_log_warning(path, "ML_VIDEO_PRECISION_INT32: %08x/%d not supported", static_cast<unsigned>(value),
                              value);
            return ML_STATUS_INVALID_VALUE;
        }
        staged->video.precision = value;
        break;
    default:
        if (!OneOf(value, {ML_SAMPLING_422, ML_SAMPLING_4224, ML_SAMPLING_444, ML_SAMPLING_4444, 0x100444})) {
            qemml_log_warning(path, "ML_VIDEO_SAMPLING_INT32: %08x/%d not supported", static_cast<unsigned>(value),
                              value);
            return ML_STATUS_INVALID_VALUE;
        }
        staged->video.sampling = value;
        break;
    }
    requests->iomode = pv;
    return ML_STATUS_NO_ERROR;
}

// I/O mode of the jack converted to colourspace, precision or sampling.
int GetColorFormat(qemml_path* path, int jack, MLpv* pv)
{
    const char* name = pv->param == ML_VIDEO_COLORSPACE_INT32  ? "ML_VIDEO_COLORSPACE_INT32"
                       : pv->param == ML_VIDEO_PRECISION_INT32 ? "ML_VIDEO_PRECISION_INT32"
                                                               : "ML_VIDEO_SAMPLING_INT32";
    int iomode = 0;
    const int result = sv_jack_option_get(path->sv, jack, kOptionIoMode, &iomode);
    if (result != SV_OK) {
        qemml_log_error(path, "%s: sv_jack_option_get(SV_OPTION_IOMODE) returned %d '%s'", name, result,
                        sv_errortext(result));
        return ML_STATUS_INVALID_PARAMETER;
    }
    int colorspace = 0;
    int precision = 0;
    int sampling = 0;
    // The conversion alone: the path's own copy of the I/O mode stays.
    qemml_iomode_format(nullptr, nullptr, path->videomode, iomode, &colorspace, &precision, &sampling);
    Answer32(pv, pv->param == ML_VIDEO_COLORSPACE_INT32  ? colorspace
                 : pv->param == ML_VIDEO_PRECISION_INT32 ? precision
                                                         : sampling);
    return ML_STATUS_NO_ERROR;
}

}  // namespace

int qemml_setcontrols_direct(qemml_path* path, qemml_paramset* staged, qemml_setrequests* requests, MLpv* pv)
{
    switch (pv->param) {
    case ML_DEVICE_STATE_INT32: {
        const int value = pv->value.int32;
        if (DriverTooOld(path)) {
            if (value == 0)
                return ML_STATUS_NO_ERROR;
            qemml_log_warning(path, "qemml_setcontrols: Driver version to old");
            return ML_STATUS_ACCESS_DENIED;
        }
        if (value == path->state.load())
            return ML_STATUS_NO_ERROR;
        requests->state = pv;
        requests->requestedstate = value;
        return ML_STATUS_NO_ERROR;
    }
    case ML_QUEUE_SEND_COUNT_INT32:
    case ML_QUEUE_RECEIVE_COUNT_INT32:
    case ML_QUEUE_SEND_WAITABLE_INT32:
    case ML_QUEUE_RECEIVE_WAITABLE_INT32:
        return ML_STATUS_NO_ERROR;
    case ML_VIDEO_TIMING_INT32:
        staged->video.timing = pv->value.int32;
        requests->timing = pv;
        return ML_STATUS_NO_ERROR;
    case ML_VIDEO_RASTERINDEX_INT32:
        staged->video.timing = pv->value.int32 | 0x8000;
        requests->timing = pv;
        return ML_STATUS_NO_ERROR;
    case ML_VIDEO_COLORSPACE_INT32:
    case ML_VIDEO_PRECISION_INT32:
    case ML_VIDEO_SAMPLING_INT32:
        return SetColorFormat(path, staged, requests, pv);
    case ML_VIDEO2_DPOUTPUT_INT32: {
        const int value = pv->value.int32;
        if (!OneOf(value, {0, 0x100, 0x200})) {
            qemml_log_warning(path, "ML_VIDEO2_DPOUTPUT_INT32: %08x/%d not supported", static_cast<unsigned>(value),
                              value);
            return ML_STATUS_INVALID_VALUE;
        }
        staged->video.dpoutput = value;
        requests->displayport = pv;
        return ML_STATUS_NO_ERROR;
    }
    case ML_VIDEO2_DPBITDEPTH_INT32: {
        const int value = pv->value.int32;
        if (!OneOf(value, {0, 1, 2})) {
            qemml_log_warning(path, "ML_VIDEO2_DPBITDEPTH_INT32: %08x/%d not supported", static_cast<unsigned>(value),
                              value);
            return ML_STATUS_INVALID_VALUE;
        }
        staged->video.dpbitdepth = value;
        requests->displayport = pv;
        return ML_STATUS_NO_ERROR;
    }
    default:
        qemml_log_error(path, "qemml_setcontrols: unsupported param %08x", static_cast<unsigned>(pv->param));
        return ML_STATUS_INVALID_PARAMETER;
    }
}

int qemml_getcontrols_direct(qemml_path* path, int jack, MLpv* pv)
{
    switch (pv->param) {
    case ML_DEVICE_STATE_INT32:
        Answer32(pv, path->state.load());
        return ML_STATUS_NO_ERROR;
    case ML_QUEUE_SEND_COUNT_INT32:
        Answer32(pv, mlDIQueueGetCount(path->queues, 'S'));
        return ML_STATUS_NO_ERROR;
    case ML_QUEUE_RECEIVE_COUNT_INT32:
        Answer32(pv, mlDIQueueGetCount(path->queues, 'R'));
        return ML_STATUS_NO_ERROR;
    case ML_QUEUE_SEND_WAITABLE_INT32:
    case ML_QUEUE_RECEIVE_WAITABLE_INT32:
        return ML_STATUS_INVALID_PARAMETER;
    case ML_QUEUE_SEND_WAITABLE_INT64:
    case ML_QUEUE_RECEIVE_WAITABLE_INT64: {
        const qemboard::Event* event =
            mlDIQueueGetEvent(path->queues, pv->param == ML_QUEUE_SEND_WAITABLE_INT64 ? 'S' : 'R');
        Answer64(pv, event ? event->Fd() : -1);
        return ML_STATUS_NO_ERROR;
    }
    case ML_VIDEO_TIMING_INT32:
    case ML_VIDEO_RASTERINDEX_INT32: {
        const bool timing = pv->param == ML_VIDEO_TIMING_INT32;
        int mode = 0;
        const int result = sv_jack_option_get(path->sv, jack, kOptionVideoMode, &mode);
        if (result != SV_OK) {
            qemml_log_error(path, "%s: sv_jack_option_get(SV_OPTION_VIDEOMODE) returned %d '%s'",
                            timing ? "ML_VIDEO_TIMING_INT32" : "ML_VIDEO_RASTERINDEX_INT32", result,
                            sv_errortext(result));
            return ML_STATUS_INVALID_PARAMETER;
        }
        if (timing)
            Answer32(pv, mode == -1 ? ML_TIMING_NONE : qemml_timing_from_raster(mode));
        else
            Answer32(pv, qemml_raster_index(path, mode));
        return ML_STATUS_NO_ERROR;
    }
    case ML_VIDEO_COLORSPACE_INT32:
    case ML_VIDEO_PRECISION_INT32:
    case ML_VIDEO_SAMPLING_INT32:
        return GetColorFormat(path, jack, pv);
    case ML_VIDEO2_DPOUTPUT_INT32:
    case ML_VIDEO2_DPBITDEPTH_INT32: {
        const bool output = pv->param == ML_VIDEO2_DPOUTPUT_INT32;
        int value = 0;
        const int result = sv_option_get(path->sv, kOptionDisplayPort, &value);
        if (result != SV_OK) {
            qemml_log_error(path, "%s: sv_option_get(SV_OPTION_DPOUTPUT) returned %d '%s'",
                            output ? "ML_VIDEO2_DPOUTPUT_INT32" : "ML_VIDEO2_DPBITDEPTH_INT32", result,
                            sv_errortext(result));
            return ML_STATUS_INVALID_PARAMETER;
        }
        Answer32(pv, output ? (value & 0xff00) : (value & 0xff));
        return ML_STATUS_NO_ERROR;
    }
    default:
        qemml_log_error(path, "qemml_getcontrols: Unknown command %08x", static_cast<unsigned>(pv->param));
        return ML_STATUS_INVALID_PARAMETER;
    }
}
