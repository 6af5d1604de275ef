// The proxy, matrix, overlay and burn-in control families.
//
// | family                 | class     | what it does                                        |
// |------------------------|-----------|-----------------------------------------------------|
// | proxy                  | 0xfa00000 | the board's proxy output options (set and get)      |
// | matrix                 | 0xfb00000 | 28 coefficient slots kept on the path (set and get) |
// | overlay and burn-in    | 0xf900000 | board text overlay, burn-in settings, fonts, images |
#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_burnin.h"
#include "qemml/qemml_controls.h"
#include "qemml/qemml_pv.h"
#include "qemml/qemml_subtitle.h"
#include "platform/sv/sv.h"

#include <cmath>
#include <cstring>

namespace {

enum : int {
    kProxyTiming = 127,
    kProxyAspect = 128,
    kProxyTimecode = 136,
    kProxyOptions = 138,
    kProxyOption141 = 141,
};

std::int32_t Fixed16(double value) { return static_cast<std::int32_t>(std::floor(value * 65536.0 + 0.5)); }

int ProxySet(qemml_path* path, int option, int value, const char* name)
{
    const int result = sv_option_set(path->sv, option, value);
    if (result != SV_OK) {
        qemml_log_error(path, "qemml_setcontrols_proxy(%s) = %d '%s'", name, result, sv_errortext(result));
        return ML_STATUS_INVALID_PARAMETER;
    }
    return ML_STATUS_NO_ERROR;
}

// The matrix slot of a control: 0 to 27, or -1.
int MatrixSlot(MLint64 param)
{
    if (param >= 0xfb20016 && param <= 0xfb2d016 && (param & 0xfff) == 0x016)
        return static_cast<int>((param - 0xfb20016) >> 12);
    if (param >= 0xfb30016 && param <= 0xfb3d016 && (param & 0xfff) == 0x016)
        return 14 + static_cast<int>((param - 0xfb30016) >> 12);
    return -1;
}

}  // namespace

int qemml_setcontrols_proxy(qemml_path* path, MLpv* pv)
{
    switch (pv->param) {
    case 0xfa01012:
        if (pv->value.int32 != 2 && pv->value.int32 != 3)
            return ML_STATUS_INVALID_PARAMETER;
        return ProxySet(path, kProxyTiming, pv->value.int32 == 2 ? 1 : 0, "ML_PROXY_TIMING_INT32");
    case 0xfa03012: return ProxySet(path, kProxyTimecode, pv->value.int32, "ML_PROXY_TIMECODE_INT32");
    case 0xfa04012: return ProxySet(path, kProxyOptions, pv->value.int32, "ML_PROXY_OPTIONS_INT32");
    case 0xfa05016: return ProxySet(path, kProxyAspect, Fixed16(pv->value.real64), "ML_PROXY_ASPECTRATIO_REAL64");
    case 0xfa0a012: {
        const int result = sv_option_set(path->sv, kProxyOption141, pv->value.int32);
        if (result != SV_OK) {
            qemml_log_error(path, "qemml_setcontrols_proxy(%08x) = %d '%s'", static_cast<unsigned>(pv->param), result,
                            sv_errortext(result));
            return ML_STATUS_INVALID_PARAMETER;
        }
        return ML_STATUS_NO_ERROR;
    }
    default: return ML_STATUS_INVALID_PARAMETER;
    }
}

int qemml_getcontrols_proxy(qemml_path* path, MLpv* pv)
{
    int option = 0;
    const char* name = nullptr;
    switch (pv->param) {
    case 0xfa01012: option = kProxyTiming; name = "ML_PROXY_TIMING_INT32"; break;
    case 0xfa03012: option = kProxyTimecode; name = "ML_PROXY_TIMECODE_INT32"; break;
    case 0xfa04012: option = kProxyOptions; name = "ML_PROXY_OPTIONS_INT32"; break;
    case 0xfa05016: option = kProxyAspect; name = "ML_PROXY_ASPECTRATIO_REAL64"; break;
    default:
        qemml_log_error(path, "qemml_getcontrols_proxy: Unknown command %08x", static_cast<unsigned>(pv->param));
        return ML_STATUS_INVALID_PARAMETER;
    }
    int value = 0;
    const int result = sv_option_get(path->sv, option, &value);
    if (result != SV_OK) {
        qemml_log_error(path, "qemml_getcontrols_proxy(%s) = %d '%s'", name, result, sv_errortext(result));
        return ML_STATUS_INVALID_PARAMETER;
    }
    switch (option) {
    case kProxyTiming: pv->value.int32 = value == 0 ? 3 : value == 1 ? 2 : 0; break;
    case kProxyAspect: pv->value.real64 = value / 65536.0; break;
    default: pv->value.int32 = value; break;
    }
    pv->length = 1;
    return ML_STATUS_NO_ERROR;
}

int qemml_setcontrols_matrix(qemml_path* path, MLpv* pv)
{
    if (pv->param == 0xfb00012)
        return ML_STATUS_NO_ERROR;
    const int slot = MatrixSlot(pv->param);
    if (slot < 0)
        return ML_STATUS_INVALID_PARAMETER;
    path->matrix[slot] = pv->value.int64;
    return ML_STATUS_NO_ERROR;
}

int qemml_getcontrols_matrix(qemml_path* path, MLpv* pv)
{
    if (pv->param == 0xfb00012) {
        pv->value.int32 = 0;
        return ML_STATUS_NO_ERROR;
    }
    const int slot = MatrixSlot(pv->param);
    if (slot < 0) {
        qemml_log_error(path, "qemml_getcontrols_matrix: Unknown command %08x", static_cast<unsigned>(pv->param));
        return ML_STATUS_INVALID_PARAMETER;
    }
    pv->value.int64 = path->matrix[slot];
    return ML_STATUS_NO_ERROR;
}

int qemml_setcontrols_burnin(qemml_path* path, MLpv* pv)
{
    // Overlay values A to G live in path->overlay[0..6].
    switch (pv->param) {
    case 0xf900012:
        path->overlaymode = pv->value.int32;
        path->overlay[4] = 65536;
        path->overlay[5] = 0;
        path->overlay[6] = 0;
        return ML_STATUS_NO_ERROR;
    case 0xf901012: path->overlay[2] = pv->value.int32; return ML_STATUS_NO_ERROR;
    case 0xf902012: path->overlay[3] = pv->value.int32; return ML_STATUS_NO_ERROR;
    case 0xf903016: path->overlay[0] = Fixed16(pv->value.real64); return ML_STATUS_NO_ERROR;
    case 0xf904016: path->overlay[1] = Fixed16(pv->value.real64); return ML_STATUS_NO_ERROR;
    case 0xf905012: path->overlay[6] = pv->value.int32; return ML_STATUS_NO_ERROR;
    case 0xf907016: path->overlay[4] = Fixed16(pv->value.real64); return ML_STATUS_NO_ERROR;
    case 0xf908016: path->overlay[5] = Fixed16(pv->value.real64); return ML_STATUS_NO_ERROR;
    case 0xf906021: {
        char text[4096];
        qemml_pv_text(*pv, text, sizeof text);
        const int* v = path->overlay;
        const int result = sv_overlay(path->sv, path->overlaymode, v[0], v[1], v[2], v[3], v[4], v[5], v[6], text);
        if (result != SV_OK) {
            qemml_log_warning(path, "ML_OVERLAY_TEXT_POINTER: sv_overlay() returned %d '%s'", result,
                              sv_errortext(result));
            return ML_STATUS_DEVICE_ERROR;
        }
        return ML_STATUS_NO_ERROR;
    }
    case 0xf941016: path->burninscalex = pv->value.real64; return ML_STATUS_NO_ERROR;
    case 0xf942016: path->burninscaley = pv->value.real64; return ML_STATUS_NO_ERROR;
    case 0xf946012: path->burninwidth = pv->value.int32; return ML_STATUS_NO_ERROR;
    case 0xf947012: path->burninheight = pv->value.int32; return ML_STATUS_NO_ERROR;
    case 0xf948016: path->burninfactor = pv->value.real64; return ML_STATUS_NO_ERROR;
    case 0xf944012: {
        const int mode = pv->value.int32 & 7;
        path->burninwipemode = mode >= 1 && mode <= 6 ? mode : 0;
        return ML_STATUS_NO_ERROR;
    }
    case 0xf945021: qemml_pv_text(*pv, path->burnintext, sizeof path->burnintext); return ML_STATUS_NO_ERROR;
    case 0xf951021: qemml_pv_text(*pv, path->burninfontface, sizeof path->burninfontface); return ML_STATUS_NO_ERROR;
    case 0xf952012: path->burninfontwidth = pv->value.int32; return ML_STATUS_NO_ERROR;
    case 0xf953012: path->burninfontsize = pv->value.int32; return ML_STATUS_NO_ERROR;
    case 0xf954012: path->burninfontflags = pv->value.int32; return ML_STATUS_NO_ERROR;
    case 0xf955012: path->burninfontradius = pv->value.int32; return ML_STATUS_NO_ERROR;
    case 0xf956012: path->burninfontsoftness = pv->value.int32; return ML_STATUS_NO_ERROR;
    case 0xf950016: {
        const int slot = pv->value.int32;
        if (slot <= 0)
            return ML_STATUS_INVALID_PARAMETER;
        if (!burnin_font_create(path, path->burnin.get(), slot, path->burninfontface, path->burninfontwidth,
                                path->burninfontsize, path->burninfontradius, path->burninfontsoftness,
                                path->burninfontflags)) {
            qemml_log_warning(path, "ML_BURNIN_FONT_INDEX_INT32: burnin_font_create(%d) failed", slot);
            return ML_STATUS_INVALID_PARAMETER;
        }
        return ML_STATUS_NO_ERROR;
    }
    case 0xf960012: path->burninimageindex = pv->value.int32; return ML_STATUS_NO_ERROR;
    case 0xf961021: {
        const std::size_t length = qemml_pv_readable(*pv);
        if (!burnin_image_create(path, path->burnin.get(), path->burninimageindex, pv->value.pByte,
                                 static_cast<std::int64_t>(length))) {
            qemml_log_warning(path, "ML_BURNIN_IMAGE_POINTER: burnin_image_create() index %d failed",
                              path->burninimageindex);
            return ML_STATUS_INVALID_PARAMETER;
        }
        return ML_STATUS_NO_ERROR;
    }
    case 0xf971012: path->subtitlefontindex = pv->value.int32; return ML_STATUS_NO_ERROR;
    case 0xf972013: path->subtitlefontvalue = pv->value.int64; return ML_STATUS_NO_ERROR;
    case 0xf973012: path->subtitlefontword = pv->value.int32; return ML_STATUS_NO_ERROR;
    case 0xf974021: {
        char file[1024];
        qemml_pv_text(*pv, file, sizeof file);
        if (!subtitlerender_ft2_font_create(path->subtitle.get(), path->subtitlefontindex,
                                            static_cast<std::uint64_t>(path->subtitlefontvalue), path->subtitlefontword,
                                            file)) {
            qemml_log_warning(path, "ML_BURNIN_FONT_PATH_POINTER: subtitlerender_ft2_font_create(%d) failed",
                              path->subtitlefontindex);
            return ML_STATUS_INVALID_PARAMETER;
        }
        return ML_STATUS_NO_ERROR;
    }
    default: return ML_STATUS_INVALID_PARAMETER;
    }
}
