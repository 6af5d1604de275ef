// The VTR control controls (class 0xfe00000: the board drives a tape
// machine over RS-422) and the VTR emulation controls (class 0xfc00000: the
// board serves an edit controller as a tape machine, and the multi-device
// synchronisation over the network).
#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_sv.h"
#include "qemml/qemml_controls.h"
#include "qemml/qemml_tcpip.h"
#include "platform/sv/sv.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

constexpr int kVtrOffline = 94;  // SV_ERROR_VTR_OFFLINE: no VTR connected

// A real value in 16.16 fixed point, rounded; values beyond the 32-bit
// range (and NaN) are held at its ends.
std::int32_t Fixed1616(double value)
{
    const double fixed = std::floor(value * 65536.0 + 0.5);
    if (!(fixed >= static_cast<double>(INT_MIN)))
        return std::isnan(fixed) ? 0 : INT_MIN;
    if (fixed > static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<std::int32_t>(fixed);
}

// Copies up to 16 kept status bytes: the length becomes the count copied.
int StatusBytes(qemml_path* path, MLpv* pv, const std::uint8_t* bytes, const char* name)
{
    const int count = std::clamp(pv->maxLength, 0, 16);
    if (count > 0 && !pv->value.pByte) {
        qemml_log_error(path, "%s: no buffer", name);
        return ML_STATUS_INVALID_PARAMETER;
    }
    if (count > 0)
        std::memcpy(pv->value.pByte, bytes, static_cast<std::size_t>(count));
    pv->length = count;
    return ML_STATUS_NO_ERROR;
}

// --- VTR control -----------------------------------------------------------------

enum VtrKind { kCommand, kSetting, kSetOnly };

struct VtrControl {
    std::int64_t param;
    const char* name;
    int code;
    VtrKind kind;
};

// kCommand: set only, sends the fixed value; kSetting: set with the value
// and read back; kSetOnly: set with the value, never read.
constexpr VtrControl kVtrControls[] = {
    {0xfe01012, "ML_VTRCONTROL_STOP_INT32", 1, kCommand},
    {0xfe02012, "ML_VTRCONTROL_STANDBYOFF_INT32", 7, kCommand},
    {0xfe03012, "ML_VTRCONTROL_STANDBYON_INT32", 7, kCommand},
    {0xfe04012, "ML_VTRCONTROL_EJECT_INT32", 2, kCommand},
    {0xfe05012, "ML_VTRCONTROL_RECORD_INT32", 3, kCommand},
    {0xfe06012, "ML_VTRCONTROL_PLAY_INT32", 4, kCommand},
    {0xfe07012, "ML_VTRCONTROL_PREVIEW_INT32", 34, kCommand},
    {0xfe08012, "ML_VTRCONTROL_REVIEW_INT32", 36, kCommand},
    {0xfe09012, "ML_VTRCONTROL_AUTOEDIT_INT32", 35, kCommand},
    {0xfe0a012, "ML_VTRCONTROL_FORWARD_INT32", 5, kCommand},
    {0xfe0b012, "ML_VTRCONTROL_REWIND_INT32", 6, kCommand},
    {0xfe0c012, "ML_VTRCONTROL_GOTO_INT32", 10, kSetOnly},
    {0xfe0d012, "ML_VTRCONTROL_MOVETO_INT32", 29, kSetOnly},
    {0xfe0e012, "ML_VTRCONTROL_STEP_INT32", 30, kSetOnly},
    {0xfe0f016, "ML_VTRCONTROL_JOG_REAL64", 14, kSetOnly},
    {0xfe10016, "ML_VTRCONTROL_SHUTTLE_REAL64", 15, kSetOnly},
    {0xfe11016, "ML_VTRCONTROL_VAR_REAL64", 33, kSetOnly},
    {0xfe14012, "ML_VTRCONTROL_AUTOEDITONOFF_INT32", 42, kCommand},
    {0xfe15012, "ML_VTRCONTROL_STEPMOVETO_INT32", 49, kSetOnly},
    {0xfe16012, "ML_VTRCONTROL_STEPGOTO_INT32", 50, kSetOnly},
    {0xfe80012, "ML_VTRCONTROL_PRESET_INT32", 13, kSetting},
    {0xfe81012, "ML_VTRCONTROL_PREROLL_INT32", 20, kSetting},
    {0xfe82012, "ML_VTRCONTROL_POSTROLL_INT32", 21, kSetting},
    {0xfe83012, "ML_VTRCONTROL_EDITLAG_INT32", 22, kSetting},
    {0xfe84012, "ML_VTRCONTROL_TOLERANCE_INT32", 24, kSetting},
    {0xfe86012, "ML_VTRCONTROL_RECOFFSET_INT32", 27, kSetting},
    {0xfe87012, "ML_VTRCONTROL_DISOFFSET_INT32", 28, kSetting},
    {0xfe88012, "ML_VTRCONTROL_INPOINT_INT32", 37, kSetting},
    {0xfe89012, "ML_VTRCONTROL_OUTPOINT_INT32", 38, kSetting},
    {0xfe8a012, "ML_VTRCONTROL_NFRAMES_INT32", 39, kSetting},
    {0xfe8b012, "ML_VTRCONTROL_EDITFIELDSTART_INT32", 40, kSetOnly},
    {0xfe8c012, "ML_VTRCONTROL_EDITFIELDEND_INT32", 41, kSetOnly},
    {0xfe8d012, "ML_VTRCONTROL_RECORDING_INT32", 48, kSetting},
    {0xfe8e012, "ML_VTRCONTROL_TIMECODEDELAY_INT32", 51, kSetting},
};

const VtrControl* FindVtrControl(std::int64_t param)
{
    for (const VtrControl& c : kVtrControls) {
        if (c.param == param)
            return &c;
    }
    return nullptr;
}

bool IsReal(std::int64_t param)
{
    return (param & 0xfff) == 0x016;
}

// --- VTR emulation parameters ---------------------------------------------------

enum : unsigned {
    kSetOnlyParameter = 1,   // a get is an unknown command
    kGetOnlyParameter = 2,   // a set is an unknown command
    kSetTextSvSet = 4,       // the set's failure names sv_vtrslave_set()
    kGetTextByCode = 8,      // the get's failure names the driver code only
};

struct EmulationParameter {
    std::int64_t param;
    const char* name;
    int code;
    unsigned flags;
};

constexpr EmulationParameter kEmulationParameters[] = {
    {0xfc40012, "ML_VTREMULATION_TIMECODE_INT32", 1, 0},
    {0xfc41012, "ML_VTREMULATION_USERBYTES_INT32", 2, 0},
    {0xfc45016, "ML_VTREMULATION_SPEED_REAL64", 5, 0},
    {0xfc48012, "ML_VTREMULATION_EEPRESET_INT32", 8, kSetOnlyParameter},
    {0xfc49012, "ML_VTREMULATION_RECPRESET_INT32", 9, 0},
    {0xfc4a012, "ML_VTREMULATION_PREROLLRANGE_INT32", 43, 0},
    {0xfc80012, "ML_VTREMULATION_INPOINT_INT32", 10, 0},
    {0xfc81012, "ML_VTREMULATION_OUTPOINT_INT32", 11, kGetTextByCode},
    {0xfc82012, "ML_VTREMULATION_AINPOINT_INT32", 12, 0},
    {0xfc83012, "ML_VTREMULATION_AOUTPOINT_INT32", 13, 0},
    {0xfc84012, "ML_VTREMULATION_PRESET_INT32", 14, 0},
    {0xfc85012, "ML_VTREMULATION_EDITLAG_INT32", 18, 0},
    {0xfc86012, "ML_VTREMULATION_DEVICETYPE_INT32", 17, 0},
    {0xfc87012, "ML_VTREMULATION_MINFRAME_INT32", 19, 0},
    {0xfc88012, "ML_VTREMULATION_MAXFRAME_INT32", 20, 0},
    {0xfc89012, "ML_VTREMULATION_PREROLL_INT32", 15, 0},
    {0xfc8a012, "ML_VTREMULATION_POSTROLL_INT32", 16, 0},
    {0xfc8b012, "ML_VTREMULATION_TIMERMODE_INT32", 22, 0},
    {0xfc8c012, "ML_VTREMULATION_RECINHIBIT_INT32", 21, 0},
    {0xfc8d012, "ML_VTREMULATION_FRAMERATE_INT32", 23, 0},
    {0xfc8e012, "ML_VTREMULATION_DROPFRAME_INT32", 24, 0},
    {0xfc8f012, "ML_VTREMULATION_LOCAL_INT32", 25, 0},
    {0xfc90012, "ML_VTREMULATION_FRAMETIMECODE_INT32", 26, 0},
    {0xfc91012, "ML_VTREMULATION_TIMECODECHASE_INT32", 27, 0},
    {0xfc92012, "ML_VTREMULATION_TIMECODECHASEOFFSET_INT32", 28, kGetTextByCode},
    {0xfc93012, "ML_VTREMULATION_TCDELAY_INT32", 31, 0},
    {0xfc94012, "ML_VTREMULATION_STILLDISPLAYMODE_INT32", 32, 0},
    {0xfc95012, "ML_VTREMULATION_ZAPHD1080FLAG_INT32", 33, 0},
    {0xfc96012, "ML_VTREMULATION_JOGDISPLAYMODE_INT32", 40, 0},
    {0xfcaf012, "ML_VTREMULATION_VDCP_NOTIMECODEDELAY_INT32", 41, 0},
    {0xfcb0012, "ML_VTREMULATION_VDCP_STILLONCUE_INT32", 42, 0},
    {0xfcb1012, "ML_VTREMULATION_VDCP_CUELIMITMODE_INT32", 44, kSetTextSvSet},
    {0xfcb2012, "ML_VTREMULATION_VDCP_CUEINITDONE_INT32", 47, kSetOnlyParameter | kSetTextSvSet},
    {0xfc07012, "ML_VTREMULATION_MULTIDEVICEMASTER_INT32", 29, kSetTextSvSet},
    {0xfc08012, "ML_VTREMULATION_MULTIDEVICESLAVE_INT32", 30, kSetTextSvSet},
    {0xfc0d012, "ML_VTREMULATION_RECORDING_INT32", 34, 0},
    {0xfc0e012, "ML_VTREMULATION_ISRECORDING_INT32", 35, kGetOnlyParameter},
    {0xfc04012, "ML_VTREMULATION_FRAMENR_INT32", 4, kGetOnlyParameter},
    {0xfc46012, "ML_VTREMULATION_CUEUPTC_INT32", 6, kGetOnlyParameter},
    {0xfc47012, "ML_VTREMULATION_CUEUPTCTYPE_INT32", 7, kGetOnlyParameter},
};

const EmulationParameter* FindEmulationParameter(std::int64_t param)
{
    for (const EmulationParameter& e : kEmulationParameters) {
        if (e.param == param)
            return &e;
    }
    return nullptr;
}

int SetEmulationParameter(qemml_path* path, MLpv* pv, const EmulationParameter& e)
{
    const std::int32_t value = IsReal(e.param) ? Fixed1616(pv->value.real64) : pv->value.int32;
    const int r = sv_vtrslave(path->sv, e.code, value);
    if (r != SV_OK) {
        if (e.param == 0xfc85012)
            qemml_log_warning(path, "ML_VTREMULATION_EDITLAG: sv_vtrslave() returned %d '%s'", r, sv_errortext(r));
        else
            qemml_log_warning(path, "%s: %s() returned %d '%s'", e.name,
                              (e.flags & kSetTextSvSet) ? "sv_vtrslave_set" : "sv_vtrslave", r, sv_errortext(r));
        return ML_STATUS_DEVICE_ERROR;
    }
    if (e.param == 0xfc0d012)
        qemml_log(path, "ML_VTREMULATION_RECORDING_INT32: sv_vtrslave(%d) succeeded", value);
    return ML_STATUS_NO_ERROR;
}

int GetEmulationParameter(qemml_path* path, MLpv* pv, const EmulationParameter& e)
{
    if (e.param == 0xfc40012) {
        pv->value.int32 = path->vtr.listword1;
        return ML_STATUS_NO_ERROR;
    }
    if (e.param == 0xfc41012) {
        pv->value.int32 = path->vtr.listword2;
        return ML_STATUS_NO_ERROR;
    }
    // The speed is read from the parameter that the timer mode also uses,
    // in 16.16 form: the board keeps no read-back of parameter 5.
    const bool speed = e.param == 0xfc45016;
    const int code = speed ? 22 : e.code;
    int value = 0;
    const int r = sv_vtrslave_get(path->sv, code, &value);
    if (r != SV_OK) {
        if (e.flags & kGetTextByCode)
            qemml_log_warning(path, "qemml_getcontrols_vtremulation: sv_vtrslave_get(%d) returned %d '%s'", code, r,
                              sv_errortext(r));
        else
            qemml_log_warning(path, "%s: sv_vtrslave_get() returned %d '%s'", e.name, r, sv_errortext(r));
        return ML_STATUS_DEVICE_ERROR;
    }
    if (speed)
        pv->value.real64 = static_cast<double>(value) / 65536.0;
    else
        pv->value.int32 = value;
    return ML_STATUS_NO_ERROR;
}

// --- ports and serial modes -------------------------------------------------------

const char* const kPortTypeNames[4] = {"ML_VTREMULATION_PORTTYPEA_INT32", "ML_VTREMULATION_PORTTYPEB_INT32",
                                       "ML_VTREMULATION_PORTTYPEC_INT32", "ML_VTREMULATION_PORTTYPED_INT32"};
const char* const kModeNames[4] = {"ML_VTREMULATION_RS422MODEA_INT32", "ML_VTREMULATION_RS422MODEB_INT32",
                                   "ML_VTREMULATION_RS422MODEC_INT32", "ML_VTREMULATION_RS422MODED_INT32"};

int SetPort(qemml_path* path, std::int32_t value)
{
    static const int kModes[3] = {0, 4, 5};
    if (value < 0 || value > 2) {
        qemml_log_error(path, "ML_VTREMULATION_PORT_INT32: port %d is none of 0, 1 and 2", value);
        return ML_STATUS_INVALID_PARAMETER;
    }
    const int r = sv_slave(path->sv, kModes[value]);
    if (r != SV_OK) {
        qemml_log_warning(path, "ML_VTREMULATION_PORT_INT32: sv_slave() returned %d '%s'", r, sv_errortext(r));
        return ML_STATUS_DEVICE_ERROR;
    }
    return ML_STATUS_NO_ERROR;
}

int SetSerialMode(qemml_path* path, int port, std::int32_t value)
{
    const int boardtype = path->devinfo ? path->devinfo->boardtype : path->boardtype;
    const int channel = path->devinfo ? path->devinfo->channel : path->channel;
    int option = -1;
    if (port == 0 && boardtype == 19)
        option = 144;
    else if (port == 0 && (boardtype == 22 || boardtype == 25 || boardtype == 26))
        option = channel == 0 ? 144 : 145;
    else if (port == 1 && boardtype == 19)
        option = 145;
    if (option < 0)
        return ML_STATUS_NO_ERROR;
    const int r = sv_option_set(path->sv, option, value);
    if (r != SV_OK) {
        qemml_log_warning(path, "%s: sv_option_set() returned %d '%s'", kModeNames[port], r, sv_errortext(r));
        return ML_STATUS_DEVICE_ERROR;
    }
    return ML_STATUS_NO_ERROR;
}

int GetSerialMode(qemml_path* path, int port, MLpv* pv)
{
    int value = 0;
    const int r = sv_option_get(path->sv, 144 + port, &value);
    if (r != SV_OK) {
        qemml_log_warning(path, "%s: sv_option_get() returned %d '%s'", kModeNames[port], r, sv_errortext(r));
        return ML_STATUS_DEVICE_ERROR;
    }
    pv->value.int32 = value;
    return ML_STATUS_NO_ERROR;
}

// --- display list, VDCP, raw commands --------------------------------------------

int FetchDisplayList(qemml_path* path, MLpv* pv)
{
    qemml_vtrstate& v = path->vtr;
    int count = std::clamp(pv->maxLength, 0, QEMML_DISPLAYLIST_ENTRIES);
    if (count > 0 && !pv->value.pInt32) {
        qemml_log_error(path, "ML_VTREMULATION_DISPLAYLIST_FRAMES: no buffer");
        return ML_STATUS_INVALID_PARAMETER;
    }
    std::int32_t none[1] = {};
    const int r = sv_slaveinfo_displaylist(path->sv, &v.listvalue1, &v.listvalue2, count > 0 ? pv->value.pInt32 : none,
                                           v.fraction, v.step, v.flag, v.value, v.status, &count, &v.listword1,
                                           &v.listword2, v.listbytes);
    if (r != SV_OK) {
        qemml_log_error(path, "ML_VTREMULATION_DISPLAYLIST_FRAMES: sv_slaveinfo_displaylist() failed = %d '%s'", r,
                        sv_errortext(r));
        return ML_STATUS_INVALID_PARAMETER;
    }
    pv->length = count;
    return ML_STATUS_NO_ERROR;
}

template <typename T>
int DisplayListArray(qemml_path* path, MLpv* pv, const T* entries, T* out)
{
    const int count = std::clamp(pv->maxLength, 0, QEMML_DISPLAYLIST_ENTRIES);
    if (count > 0 && !out) {
        qemml_log_error(path, "qemml_getcontrols_vtremulation: %08x has no buffer", static_cast<unsigned>(pv->param));
        return ML_STATUS_INVALID_PARAMETER;
    }
    if (count > 0)
        std::memcpy(out, entries, sizeof(T) * static_cast<std::size_t>(count));
    pv->length = count;
    return ML_STATUS_NO_ERROR;
}

int ClipId(qemml_path* path, MLpv* pv)
{
    qemml_vtrstate& v = path->vtr;
    const int r = sv_vtrslave_vdcpinfo_get(path->sv, &v.vdcpvalue1, &v.vdcpvalue2, v.clipid, &v.clipidlength,
                                           &v.vdcpword1, &v.vdcpword2);
    if (r != SV_OK) {
        qemml_log_warning(path, "ML_VTREMULATION_VDCP_CLIPID_POINTER: sv_vtrslave_vdcpinfo_get() returned %d '%s'", r,
                          sv_errortext(r));
        return ML_STATUS_DEVICE_ERROR;
    }
    if (pv->maxLength > 0) {
        if (!pv->value.pByte) {
            qemml_log_error(path, "ML_VTREMULATION_VDCP_CLIPID_POINTER: no buffer");
            return ML_STATUS_INVALID_PARAMETER;
        }
        const int n = std::min(static_cast<int>(v.clipidlength), pv->maxLength - 1);
        std::memcpy(pv->value.pByte, v.clipid, static_cast<std::size_t>(n));
        pv->value.pByte[n] = 0;
        pv->length = n + 1;
    }
    return ML_STATUS_NO_ERROR;
}

int RawCommand(qemml_path* path, MLpv* pv)
{
    qemml_vtrstate& v = path->vtr;
    int replylength = 0;
    const int r =
        sv_vtrslave_rawcommand(path->sv, pv->value.pByte, std::max(pv->length, 0), v.rawreply, &replylength);
    if (r != SV_OK) {
        qemml_log_warning(path, "ML_VTREMULATION_RAWCMD_POINTER: sv_vtrslave() returned %d '%s'", r, sv_errortext(r));
        return ML_STATUS_DEVICE_ERROR;
    }
    v.rawreplylength = std::clamp(replylength, 0, static_cast<int>(sizeof v.rawreply));
    return ML_STATUS_NO_ERROR;
}

// The kept reply, cut to the host's buffer.
int RawReply(qemml_path* path, MLpv* pv)
{
    const int count = std::min(path->vtr.rawreplylength, std::max(pv->maxLength, 0));
    if (count > 0 && !pv->value.pByte) {
        qemml_log_error(path, "qemml_getcontrols_vtremulation: raw command reply without a buffer");
        return ML_STATUS_INVALID_PARAMETER;
    }
    if (count > 0)
        std::memcpy(pv->value.pByte, path->vtr.rawreply, static_cast<std::size_t>(count));
    pv->length = count;
    return ML_STATUS_NO_ERROR;
}

// --- multi-device synchronisation ---------------------------------------------------

int SetSyncAddress(qemml_path* path, MLpv* pv)
{
    std::memset(path->syncaddresssetting, 0, sizeof path->syncaddresssetting);
    if (!pv->value.pByte)
        return ML_STATUS_NO_ERROR;
    // The text ends at its terminator, at the record's length or maximum
    // length when it gives one, and after 63 characters.
    int most = static_cast<int>(sizeof path->syncaddresssetting) - 1;
    const int given = std::max(pv->length, pv->maxLength);
    if (given > 0)
        most = std::min(most, given);
    const std::size_t n = strnlen(reinterpret_cast<const char*>(pv->value.pByte), static_cast<std::size_t>(most));
    std::memcpy(path->syncaddresssetting, pv->value.pByte, n);
    return ML_STATUS_NO_ERROR;
}

int GetSyncAddress(qemml_path* path, MLpv* pv)
{
    const int room = std::max(pv->maxLength, 0);
    if (room > 0 && !pv->value.pByte) {
        qemml_log_error(path, "qemml_getcontrols_vtremulation: sync address without a buffer");
        return ML_STATUS_INVALID_PARAMETER;
    }
    char text[64] = {};
    {
        std::lock_guard<std::mutex> lock(path->synclock);
        std::memcpy(text, path->syncaddress, sizeof text - 1);
    }
    int n = 0;
    if (room > 0) {
        std::memset(pv->value.pByte, 0, static_cast<std::size_t>(room));
        n = std::min(static_cast<int>(std::strlen(text)), room - 1);
        std::memcpy(pv->value.pByte, text, static_cast<std::size_t>(n));
    }
    pv->length = n;
    return ML_STATUS_NO_ERROR;
}

}  // namespace

int qemml_setcontrols_vtrcontrol(qemml_path* path, MLpv* pv)
{
    const VtrControl* c = FindVtrControl(pv->param);
    if (!c)
        return ML_STATUS_INVALID_PARAMETER;
    std::int32_t value = 0;
    if (pv->param == ML_VTRCONTROL_STANDBYON_INT32)
        value = 1;
    else if (c->kind != kCommand)
        value = IsReal(c->param) ? Fixed1616(pv->value.real64) : pv->value.int32;
    const int r = sv_vtrmaster(path->sv, c->code, value);
    if (r != SV_OK) {
        if (r != kVtrOffline)
            qemml_log_warning(path, "%s: sv_vtrmaster() returned %d '%s'", c->name, r, sv_errortext(r));
        return ML_STATUS_DEVICE_ERROR;
    }
    return ML_STATUS_NO_ERROR;
}

int qemml_getcontrols_vtrcontrol(qemml_path* path, MLpv* pv)
{
    qemml_vtrstate& v = path->vtr;
    const VtrControl* c = FindVtrControl(pv->param);
    if ((c && c->kind == kSetting) || pv->param == 0xfe45012) {
        int value = 0;
        const int code = c ? c->code : 43;
        const int r = sv_vtrmaster_get(path->sv, code, &value, nullptr);
        if (r != SV_OK) {
            if (r != kVtrOffline) {
                if (c)
                    qemml_log_warning(path, "%s: sv_vtrmaster() returned %d '%s'", c->name, r, sv_errortext(r));
                else
                    qemml_log_warning(path, "qemml_getcontrols_vtrcontrol: sv_vtrmaster_get(%d) returned %d '%s'",
                                      code, r, sv_errortext(r));
            }
            return ML_STATUS_DEVICE_ERROR;
        }
        pv->value.int32 = value;
        return ML_STATUS_NO_ERROR;
    }
    if ((pv->param >= 0xfe01012 && pv->param <= 0xfe11016) || pv->param == 0xfe12041)
        return ML_STATUS_INVALID_PARAMETER;
    switch (pv->param) {
    case 0xfe42012:
        // The kept status is whatever the reply held, also after a failure.
        sv_vtrmaster_status(path->sv, &v.statusword1, &v.statusword2, v.statusbytes, &v.statusvalue1,
                            &v.statusvalue2);
        pv->value.int32 = v.statusword1;
        return ML_STATUS_NO_ERROR;
    case 0xfe43012: pv->value.int32 = v.statusword2; return ML_STATUS_NO_ERROR;
    case 0xfe41013: pv->value.int64 = v.statusvalue1; return ML_STATUS_NO_ERROR;
    case 0xfe40013: pv->value.int64 = v.statusvalue2; return ML_STATUS_NO_ERROR;
    case 0xfe44041: return StatusBytes(path, pv, v.statusbytes, "qemml_getcontrols_vtrcontrol");
    default:
        qemml_log_error(path, "qemml_getcontrols_vtrcontrol: Unknown command %08x", static_cast<unsigned>(pv->param));
        return ML_STATUS_INVALID_PARAMETER;
    }
}

int qemml_setcontrols_vtremulation(qemml_path* path, MLpv* pv)
{
    if (const EmulationParameter* e = FindEmulationParameter(pv->param)) {
        if (e->flags & kGetOnlyParameter)
            return ML_STATUS_INVALID_PARAMETER;
        return SetEmulationParameter(path, pv, *e);
    }
    switch (pv->param) {
    case 0xfc01012: return SetPort(path, pv->value.int32);
    case 0xfc09012: case 0xfc0a012: case 0xfc0b012: case 0xfc0c012: {
        const int port = static_cast<int>(((pv->param >> 12) & 0xff) - 0x09);
        const int r = sv_rs422_port(path->sv, port, 38400, pv->value.int32);
        if (r != SV_OK) {
            qemml_log_warning(path, "%s: sv_rs422_port() returned %d '%s'", kPortTypeNames[port], r, sv_errortext(r));
            return ML_STATUS_DEVICE_ERROR;
        }
        return ML_STATUS_NO_ERROR;
    }
    case 0xfc0f012: return SetSerialMode(path, 0, pv->value.int32);
    case 0xfc10012: return SetSerialMode(path, 1, pv->value.int32);
    case 0xfc11012: case 0xfc12012: return ML_STATUS_NO_ERROR;
    case 0xfca0021: return RawCommand(path, pv);
    case 0xfc30012:
        if (pv->value.int32 == 1 || pv->value.int32 == 2)
            qemml_tcpip_configure(path, pv->value.int32 == 1, path->syncaddresssetting, path->syncportsetting);
        else
            qemml_tcpip_stop(path);
        return ML_STATUS_NO_ERROR;
    case 0xfc31021: return SetSyncAddress(path, pv);
    case 0xfc32012:
        if (pv->value.int32 < 0 || pv->value.int32 > 65535) {
            qemml_log_error(path, "qemml_setcontrols_vtremulation: UDP port %d is out of range", pv->value.int32);
            return ML_STATUS_INVALID_PARAMETER;
        }
        path->syncportsetting = pv->value.int32;
        return ML_STATUS_NO_ERROR;
    case 0xfc33012: return ML_STATUS_NO_ERROR;
    default: return ML_STATUS_INVALID_PARAMETER;
    }
}

int qemml_getcontrols_vtremulation(qemml_path* path, MLpv* pv)
{
    qemml_vtrstate& v = path->vtr;
    if (const EmulationParameter* e = FindEmulationParameter(pv->param)) {
        if (!(e->flags & kSetOnlyParameter))
            return GetEmulationParameter(path, pv, *e);
    }
    switch (pv->param) {
    case 0xfc0f012: return GetSerialMode(path, 0, pv);
    case 0xfc10012: return GetSerialMode(path, 1, pv);
    case 0xfc11012: return GetSerialMode(path, 2, pv);
    case 0xfc12012: return GetSerialMode(path, 3, pv);
    case 0xfca1021: return RawReply(path, pv);
    case 0xfc02042: return FetchDisplayList(path, pv);
    case 0xfc03042: return DisplayListArray(path, pv, v.fraction, pv->value.pInt32);
    case 0xfc09042: return DisplayListArray(path, pv, v.step, pv->value.pInt32);
    case 0xfc0a042: return DisplayListArray(path, pv, v.flag, pv->value.pInt32);
    case 0xfc0b043: return DisplayListArray(path, pv, v.value, pv->value.pInt64);
    case 0xfc0c042: return DisplayListArray(path, pv, v.status, pv->value.pInt32);
    case 0xfc05013: pv->value.int64 = v.listvalue1 * 1000; return ML_STATUS_NO_ERROR;
    case 0xfc06013: pv->value.int64 = v.listvalue2; return ML_STATUS_NO_ERROR;
    case 0xfc42041: return StatusBytes(path, pv, v.listbytes, "qemml_getcontrols_vtremulation");
    case 0xfcac021: return ClipId(path, pv);
    case 0xfcad012: pv->value.int32 = v.vdcpword1; return ML_STATUS_NO_ERROR;
    case 0xfcae012: pv->value.int32 = v.vdcpword2; return ML_STATUS_NO_ERROR;
    case 0xfcaa021:
    case 0xfcab012: {
        void* address = nullptr;
        int size = 0;
        const int r = sv_vtrslave_vdcpmemory_get(path->sv, &address, &size);
        if (r != SV_OK) {
            qemml_log_warning(path, "%s: sv_vtrslave_vdcpmemory_get() returned %d '%s'",
                              pv->param == 0xfcaa021 ? "ML_VTREMULATION_SHAREDMEMORY_POINTER"
                                                     : "ML_VTREMULATION_SHAREDMEMORY_SIZE_INT32",
                              r, sv_errortext(r));
            return ML_STATUS_DEVICE_ERROR;
        }
        if (pv->param == 0xfcaa021)
            pv->value.pByte = static_cast<MLbyte*>(address);
        else
            pv->value.int32 = size;
        return ML_STATUS_NO_ERROR;
    }
    case 0xfc30012: {
        std::lock_guard<std::mutex> lock(path->synclock);
        pv->value.int32 = path->syncrole == 1 || path->syncrole == 2 ? path->syncrole : 0;
        return ML_STATUS_NO_ERROR;
    }
    case 0xfc31021: return GetSyncAddress(path, pv);
    case 0xfc32012: {
        std::lock_guard<std::mutex> lock(path->synclock);
        pv->value.int32 = path->syncport;
        return ML_STATUS_NO_ERROR;
    }
    case 0xfc33012: pv->value.int32 = path->syncreported.exchange(0); return ML_STATUS_NO_ERROR;
    default:
        qemml_log_error(path, "qemml_getcontrols_vtremulation: Unknown command %08x",
                        static_cast<unsigned>(pv->param));
        return ML_STATUS_INVALID_PARAMETER;
    }
}
