// The set and get walks of control lists and the board steps a set runs
// after its walk.
#include "qemml/qemml_controls.h"

#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_sv.h"
#include "qemml/qemml_transfer.h"
#include "platform/sv/sv.h"

#include <mutex>

namespace {

constexpr const char* kSource = "qemml";

enum : int {
    kOptionIoMode = 23,
    kOptionVideoMode = 68,
    kOptionDisplayPort = 226,
};

std::int32_t ClassOf(std::int64_t id)
{
    return static_cast<std::int32_t>(id & 0x7ff00000);
}

int SetOne(qemml_path* path, qemml_paramset* staged, qemml_setrequests* requests, MLpv* pv)
{
    switch (ClassOf(pv->param)) {
    case 0x100000: return ML_STATUS_NO_ERROR;
    case 0x400000: return qemml_setcontrols_image(path, staged, pv);
    case 0x700000: return ML_STATUS_NO_ERROR;
    case 0xf100000: return qemml_setcontrols_pcf(path, staged, pv);
    case 0xf300000: return qemml_setcontrols_jpeg2000(path, pv);
    case 0xf500000:
        qemml_log_error(path, "qemml_setcontrols_callback: Unknown command %08x",
                        static_cast<unsigned>(pv->param));
        return ML_STATUS_INVALID_PARAMETER;
    case 0xf900000: return qemml_setcontrols_burnin(path, pv);
    case 0xfa00000: return qemml_setcontrols_proxy(path, pv);
    case 0xfb00000: return qemml_setcontrols_matrix(path, pv);
    case 0xfc00000: return qemml_setcontrols_vtremulation(path, pv);
    case 0xfe00000: return qemml_setcontrols_vtrcontrol(path, pv);
    case 0xff00000: return qemml_setcontrols_qemstatus(path, pv);
    default: return qemml_setcontrols_direct(path, staged, requests, pv);
    }
}

// The SV I/O mode number of a colourspace, sampling and precision; -1 for a
// combination the board has none for. Samplings 0x4224, 0x4444 and 0x100444
// run at 10 bits.
int IoModeNumber(int colorspace, int sampling, int* precision)
{
    const bool twelve = *precision == 12;
    int number = -1;
    if ((colorspace & 0xf00) == 0x200) {
        switch (sampling) {
        case ML_SAMPLING_422: number = twelve ? 7 : 0; break;
        case ML_SAMPLING_4224: number = 3; break;
        case ML_SAMPLING_444: number = twelve ? 8 : 2; break;
        case ML_SAMPLING_4444: number = 5; break;
        default: break;
        }
    } else {
        switch (sampling) {
        case ML_SAMPLING_444: number = twelve ? 9 : 1; break;
        case ML_SAMPLING_4444: number = 4; break;
        case 0x100444: number = 6; break;
        default: break;
        }
    }
    if (sampling == ML_SAMPLING_4224 || sampling == ML_SAMPLING_4444 || sampling == 0x100444)
        *precision = 10;
    return number;
}

// The video mode change of a timing or raster-index request.
int ChangeVideoMode(qemml_path* path, qemml_paramset& staged, const qemml_setrequests& requests)
{
    int mode = staged.video.timing;
    if (!(mode & 0x8000))
        mode = qemml_raster_from_timing(mode);
    mode |= 0x43040000;
    if (mode == -1) {
        qemml_log_error(path, "qemml_setcontrols: unsupported videomode %08x", static_cast<unsigned>(mode));
        requests.timing->length = -1;
        return ML_STATUS_INVALID_VALUE;
    }
    if (requests.jack == path->jack && mode == path->videomode)
        return ML_STATUS_NO_ERROR;
    qemml_log_warning(path, "qemml_setcontrols: Change videomode %08x from %08x", static_cast<unsigned>(mode),
                      static_cast<unsigned>(path->videomode));
    const int result = sv_jack_option_set(path->sv, requests.jack, kOptionVideoMode, mode);
    if (result != SV_OK) {
        qemml_log_error(path, "qemml_setcontrols: sv_jack_option_set(SV_OPTION_VIDEOMODE) returned %d '%s'", result,
                        sv_errortext(result));
        // The board still runs the mode it had: the path keeps its copy, so
        // that the same request is sent again next time.
        requests.timing->length = -1;
        return ML_STATUS_DEVICE_ERROR;
    }
    if (requests.jack == path->jack)
        qemml_updateparams_videomode(path, &staged.video, mode);
    return ML_STATUS_NO_ERROR;
}

int ChangeDisplayPort(qemml_path* path, const qemml_paramset& staged)
{
    const int result = sv_option_set(path->sv, kOptionDisplayPort, staged.video.dpbitdepth | staged.video.dpoutput);
    if (result != SV_OK) {
        qemml_log_error(path, "qemml_setcontrols: sv_option_set(SV_OPTION_DPOUTPUT) returned %d '%s'", result,
                        sv_errortext(result));
        return ML_STATUS_DEVICE_ERROR;
    }
    return ML_STATUS_NO_ERROR;
}

int ChangeIoMode(qemml_path* path, qemml_paramset& staged, const qemml_setrequests& requests, int status)
{
    qemml_videoparams& video = staged.video;
    const int number = IoModeNumber(video.colorspace, video.sampling, &video.precision);
    if (number < 0) {
        QEMML_PROGRAM_ERROR(path, kSource);
        status = ML_STATUS_DEVICE_ERROR;
    }
    if (status != ML_STATUS_NO_ERROR) {
        requests.iomode->length = -1;
        return status;
    }
    const int cs = video.colorspace;
    int mode = number | ((cs == 0x111 || cs == 0x112 || cs == 0x211 || cs == 0x212) ? 0x40000 : 0x80000);
    const bool full = (cs & 0xf) == 1;
    mode |= full ? 0x20000 : 0x10000;
    const int result = sv_jack_option_set(path->sv, requests.jack, kOptionIoMode, mode);
    if (result != SV_OK) {
        qemml_log_error(path, "qemml_setcontrols: sv_jack_option_set(SV_OPTION_IOMODE) returned %d '%s'", result,
                        sv_errortext(result));
        status = ML_STATUS_DEVICE_ERROR;
    } else {
        path->iomode = mode;
        path->colourrange = full ? 0 : 1;
    }
    qemml_updateparams_iomode(path, requests.jack);
    if (status != ML_STATUS_NO_ERROR)
        requests.iomode->length = -1;
    return status;
}

bool SetsTiming(const MLpv* list)
{
    for (const MLpv* pv = list; pv && pv->param != 0; ++pv) {
        if (pv->param == ML_VIDEO_TIMING_INT32 || pv->param == ML_VIDEO_RASTERINDEX_INT32)
            return true;
    }
    return false;
}

// The temporal sampling of a list that also set a timing, against the raster
// the board runs now; an accepted value is stored.
int CheckTemporal(qemml_path* path, qemml_paramset& staged, MLpv* pv)
{
    qemml_imageparams raster = staged.image;
    qemml_updateparam_imagechannel(path, &raster);
    const int value = pv->value.int32;
    if (value != raster.temporalsampling) {
        qemml_log_warning(path, "ML_IMAGE_TEMPORAL_SAMPLING_INT32: Temporal format not correct for raster, %08x/%d",
                          static_cast<unsigned>(value), value);
        pv->length = -1;
        return ML_STATUS_INVALID_PARAMETER;
    }
    staged.image.temporalsampling = value;
    return ML_STATUS_NO_ERROR;
}

}  // namespace

int qemml_setcontrols(qemml_path* path, MLpv* list, int send)
{
    (void)send;
    if (!path)
        return ML_STATUS_INTERNAL_ERROR;
    qemml_setrequests requests;
    int status = ML_STATUS_NO_ERROR;
    std::int32_t current = 0;
    {
        std::lock_guard lock(path->controllock);
        qemml_paramset staged = path->params;
        requests.jack = path->jack;
        const bool timing = !path->isvirtual && SetsTiming(list);
        if (list) {
            for (MLpv* pv = list; pv->param != 0; ++pv) {
                if (timing && pv->param == ML_IMAGE_TEMPORAL_SAMPLING_INT32) {
                    requests.temporal = pv;
                    continue;
                }
                status = SetOne(path, &staged, &requests, pv);
                if (status != ML_STATUS_NO_ERROR) {
                    pv->length = -1;
                    return status;
                }
            }
        }
        current = path->state.load();
        if (!path->isvirtual) {
            if (requests.timing)
                status = ChangeVideoMode(path, staged, requests);
            if (requests.temporal && status == ML_STATUS_NO_ERROR)
                status = CheckTemporal(path, staged, requests.temporal);
            if (requests.displayport) {
                const int dp = ChangeDisplayPort(path, staged);
                if (status == ML_STATUS_NO_ERROR)
                    status = dp;
                if (dp != ML_STATUS_NO_ERROR)
                    requests.displayport->length = -1;
            }
            if (requests.iomode)
                status = ChangeIoMode(path, staged, requests, status);
            staged.image.changed = 0;
            if (requests.state && status == ML_STATUS_NO_ERROR &&
                qemml_advancestate(path, current, requests.requestedstate, 1) != 0) {
                qemml_log(path, "qemml_setcontrols: device state %d refused in state %d", requests.requestedstate,
                          current);
                requests.state->length = -1;
                status = ML_STATUS_INVALID_VALUE;
            }
        }
        if (status == ML_STATUS_NO_ERROR)
            path->params = staged;
    }
    if (requests.state && status == ML_STATUS_NO_ERROR &&
        qemml_advancestate(path, current, requests.requestedstate, 0) != 0) {
        qemml_log_error(path, "qemml_setcontrols: qemml_advancestate internal error.");
        requests.state->length = -1;
        status = ML_STATUS_INTERNAL_ERROR;
    }
    return status;
}

int qemml_getcontrols(qemml_path* path, MLpv* list)
{
    if (!path)
        return ML_STATUS_INTERNAL_ERROR;
    if (!list)
        return ML_STATUS_NO_ERROR;
    std::lock_guard lock(path->controllock);
    int jack = path->jack;
    int first = ML_STATUS_NO_ERROR;
    for (MLpv* pv = list; pv->param != 0; ++pv) {
        int status = ML_STATUS_NO_ERROR;
        switch (ClassOf(pv->param)) {
        case 0x100000: continue;
        case 0xf300000: status = qemml_getcontrols_jpeg2000(path, pv); break;
        case 0xfa00000: status = qemml_getcontrols_proxy(path, pv); break;
        case 0xfb00000: status = qemml_getcontrols_matrix(path, pv); break;
        case 0xfc00000: status = qemml_getcontrols_vtremulation(path, pv); break;
        case 0xfe00000: status = qemml_getcontrols_vtrcontrol(path, pv); break;
        case 0xff00000: status = qemml_getcontrols_qemstatus(path, pv); break;
        default: status = qemml_getcontrols_direct(path, &jack, pv); break;
        }
        if (status != ML_STATUS_NO_ERROR) {
            pv->length = -1;
            if (first == ML_STATUS_NO_ERROR)
                first = status;
        }
    }
    return first;
}
