// The direct controls: parameters that no control family takes. The video
// timing and format of the selected jack, the board's video and audio
// options, genlock and sync output, the state of the inputs, the timecode
// and ancillary-data readers, time stamps, event enables, the device state
// and queue counters, the DisplayPort output, the output effects and window,
// and the image members of the parameter set (their gets; the sets belong to
// the image family).
//
// Most controls pass one value to one driver option or query. A set failure
// of the driver is logged with its code and text and gives 13, a get failure
// 6 (13 where the table row says so).
#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_sv.h"
#include "qemml/qemml_controls.h"
#include "qemml/qemml_pv.h"
#include "qemml/qemml_queue.h"
#include "platform/sv/sv.h"

#include <cmath>
#include <cstring>

namespace {

constexpr const char* kSource = "qemml";

enum : int {
    kOptionIoMode = 23,
    kOptionAudioRate = 32,
    kOptionSyncMode = 64,
    kOptionSyncOut = 66,
    kOptionVideoMode = 68,
    kOptionAutoPulldown = 69,
    kOptionVitcReaderLine = 110,
    kOptionDviVideoMode = 174,
    kOptionIoSpeed = 205,
    kOptionDisplayPort = 226,
    kQueryAutoPulldown = 67,
    kQueryGenlock = 102,
    kQueryInputRaster = 99,
    kQueryInputRasterGenlock = 120,
    kQueryVitcInputLine = 108,
    kQueryVideoInitOk = 193,
    kQueryGpi = 72,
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

void AnswerReal(MLpv* pv, double value)
{
    pv->value.real64 = value;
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

// --- options that pass through in both directions ------------------------------

enum : unsigned {
    kWrongHardwareOk = 1,  // SV_ERROR_WRONG_HARDWARE on set counts as success
    kVideoModeOk = 2,      // SV_ERROR_VIDEOMODE on set counts as success
    kStoreHdmi = 4,        // a successful set stores the path's HDMI output value
    kStoreRouting = 8,     // a successful set stages the routing
    kSetError = 16,        // the set text is an error log, not a warning
};

struct PassOption {
    std::int64_t id;
    int option;
    const char* settext;
    const char* gettext;
    unsigned flags;
};

constexpr PassOption kPassOptions[] = {
    {0x338012, 3, "qemml_setcontrols:ML_VIDEO_H_PHASE_INT32: sv_option_set(SV_OPTION_HDELAY,%d) returned %d '%s'",
     "ML_VIDEO_H_PHASE_INT32: sv_option_get(SV_OPTION_HDELAY) returned %d '%s'", 0},
    {0x339012, 38, "qemml_setcontrols:ML_VIDEO_V_PHASE_INT32: sv_option_set(SV_OPTION_VDELAY,%d) returned %d '%s'",
     "ML_VIDEO_V_PHASE_INT32: sv_option_get(SV_OPTION_VDELAY) returned %d '%s'", 0},
    {0x3bd012, 225,
     "ML_VIDEO_FORCEPROCESSING_INT32: sv_option_set(SV_OPTION_FORCEPROCESSING,%d) returned %d '%s'",
     "ML_VIDEO_FORCEPROCESSING_INT32: sv_option_get(SV_OPTION_FORCEPROCESSING) returned %d '%s'", 0},
    {0x3cd012, 223,
     "ML_VIDEO_HDMIMAXBITDEPTH_INT32: sv_option_set(SV_OPTION_HDMIMAXBITDEPTH,%d) returned %d '%s'",
     "ML_VIDEO_HDMIMAXBITDEPTH_INT32: sv_option_get(SV_OPTION_HDMIMAXBITDEPTH) returned %d '%s'", 0},
    {0x3ce012, 220, "ML_VIDEO_HDMIOUTPUT_INT32: sv_option_set(SV_OPTION_HDMIOUTPUT,%d) returned %d '%s'",
     "ML_VIDEO_HDMIOUTPUT_INT32: sv_option_get(SV_OPTION_HDMIOUTPUT) returned %d '%s'", kStoreHdmi},
    {0x3d0012, 221,
     "qemml_setcontrols:ML_VIDEO_DETECTCONFIG_INT32: sv_option_set(SV_OPTION_DETECTCONFIG,%d) returned %d '%s'",
     "ML_VIDEO_DETECTCONFIG_INT32: sv_option_get(SV_OPTION_DETECTCONFIG) returned %d '%s'", 0},
    {0x3d2012, 211,
     "ML_VIDEO_STILLDISPLAYMODE_INT32: sv_option_set(SV_OPTION_STILLDISPLAYMODE,%d) returned %d '%s'",
     "ML_VIDEO_STILLDISPLAYMODE_INT32: sv_option_get(SV_OPTION_STILLDISPLAYMODE) returned %d '%s'", 0},
    {0x3d3012, 209, "ML_VIDEO_CROPPINGMODE_INT32: sv_option_set(SV_OPTION_CROPPINGMODE,%d) returned %d '%s'",
     "ML_VIDEO_CROPPINGMODE_INT32: sv_option_get(SV_OPTION_CROPPINGMODE) returned %d '%s'", 0},
    {0x3d4012, 207, "qemml_setcontrols:ML_VIDEO_ROUTING_INT32: sv_option_set(SV_OPTION_ROUTING,%d) returned %d '%s'",
     "ML_VIDEO_ROUTING_INT32: sv_option_get(SV_OPTION_ROUTING) returned %d '%s'", kStoreRouting},
    {0x3d8012, 204,
     "qemml_setcontrols:ML_VIDEO_PULLDOWN_DFTC_INT32: sv_option_set(SV_OPTION_PULLDOWN_DFTC,%d) returned %d '%s'",
     "qemml_getcontrols: sv_option_get(SV_OPTION_PULLDOWN_DFTC) = %d '%s'", 0},
    {0x3d9012, 203,
     "qemml_setcontrols:ML_VIDEO_PULLDOWNSYNCTC_INT32: sv_option_set(SV_OPTION_PULLDOWN_SYNCTC,%d) returned %d '%s'",
     "qemml_getcontrols: sv_option_get(SV_OPTION_PULLDOWN_SYNCTC) = %d '%s'", 0},
    {0x3da012, 179,
     "qemml_setcontrols:ML_VIDEO_VITCSOURCE_INT32: sv_option_set(SV_OPTION_VITCSOURCE,%d) returned %d '%s'",
     "ML_VIDEO_VITCSOURCE_INT32: sv_option_get(SV_OPTION_VITCSOURCE) returned %d '%s'", 0},
    {0x3dc012, 202,
     "qemml_setcontrols:ML_VIDEO_MAINOUTPUT_INT32: sv_option_set(SV_OPTION_MAINOUTPUT,%d) returned %d '%s'",
     "ML_VIDEO_MAINOUTPUT_INT32: sv_option_get(SV_OPTION_MAINOUTPUT) returned %d '%s'", 0},
    {0x3de012, 180, "ML_VIDEO_DVIOUTPUT_INT32: sv_option_set(SV_OPTION_DVI_OUTPUT,%d) returned %d '%s'",
     "ML_VIDEO_DVIOUTPUT_INT32: sv_option_get(SV_OPTION_DVI_OUTPUT) returned %d '%s'", kWrongHardwareOk},
    {0x3e5012, 96,
     "qemml_setcontrols:ML_VIDEO_OUTPUTPORT_INT32: sv_option_set(SV_OPTION_OUTPUTPORT,%d) returned %d '%s'",
     "ML_VIDEO_OUTPUTPORT_INT32: sv_option_get(SV_OPTION_OUTPUTPORT) returned %d '%s'", 0},
    {0x3e6012, 92, "qemml_setcontrols:ML_VIDEO_VITCLINE_INT32: sv_option_set(SV_OPTION_VITCLINE,%d) returned %d '%s'",
     "ML_VIDEO_VITCLINE_INT32: sv_option_get(SV_OPTION_VITCLINE) returned %d '%s'", kVideoModeOk},
    {0x3e7012, 173, "qemml_setcontrols:ML_VIDEO_LTCDELAY_INT32: sv_option_set(SV_OPTION_LTCDELAY,%d) returned %d '%s'",
     "ML_VIDEO_LTCDELAY_INT32: sv_option_get(SV_OPTION_LTCDELAY) returned %d '%s'", 0},
    {0x3eb012, 149,
     "qemml_setcontrols:ML_VIDEO_ANALOGOUT_INT32: sv_option_set(SV_OPTION_ANALOGOUTPUT,%d) returned %d '%s'",
     "ML_VIDEO_ANALOGOUT_INT32: sv_option_get(SV_OPTION_ANALOGOUTPUT) returned %d '%s'", kWrongHardwareOk},
    {0x3ec012, 53,
     "qemml_setcontrols:ML_VIDEO_LTCSOURCE_INT32: sv_option_set(SV_OPTION_LTCSOURCE,%d) returned %d '%s'",
     "ML_VIDEO_LTCSOURCE_INT32: sv_option_get(SV_OPTION_LTCSOURCE) returned %d '%s'", 0},
    {0x3ed012, 115,
     "qemml_setcontrols:ML_VIDEO_ANCGENERATOR_INT32: sv_option_set(SV_OPTION_ANCGENERATOR,%d) returned %d '%s'",
     "ML_VIDEO_ANCGENERATOR_INT32: sv_option_get(SV_OPTION_ANCGENERATOR) returned %d '%s'", 0},
    {0x3f0012, 31, "qemml_setcontrols:ML_VIDEO_INPUTPORT_INT32: sv_option_set(SV_OPTION_INPUTPORT,%d) returned %d '%s'",
     "ML_VIDEO_INPUTPORT_INT32: sv_option_get(SV_OPTION_INPUTPORT) returned %d '%s'", 0},
    {0x3f3012, 67,
     "qemml_setcontrols:ML_VIDEO_SYNCOUT_H_PHASE_INT32: sv_option_set(SV_OPTION_SYNCOUTDELAY,%d) returned %d '%s'",
     "ML_VIDEO_SYNCOUT_H_PHASE_INT32: sv_option_get(SV_OPTION_SYNCOUTDELAY) returned %d '%s'", 0},
    {0x3f4012, 75,
     "qemml_setcontrols:ML_VIDEO_SYNCOUT_V_PHASE_INT32: sv_option_set(SV_OPTION_SYNCOUTVDELAY,%d) returned %d '%s'",
     "ML_VIDEO_SYNCOUT_V_PHASE_INT32: sv_option_get(SV_OPTION_SYNCOUTVDELAY) returned %d '%s'", 0},
    // Audio options: their set failures are error logs without the value.
    {0xef5012, 48, "ML_AUDIO_INPUT_INT32: sv_option_set(SV_OPTION_AUDIOINPUT) returned %d '%s'",
     "ML_AUDIO_INPUT_INT32: sv_option_get(SV_OPTION_AUDIOINPUT) returned %d '%s'", kSetError},
    {0xef6012, 130, "ML_AUDIO_ANALOGOUT_INT32: sv_option_set(SV_OPTION_AUDIOANALOGOUT) returned %d '%s'",
     "ML_AUDIO_ANALOGOUT_INT32: sv_option_get(SV_OPTION_AUDIOANALOGOUT) returned %d '%s'", kSetError},
    {0xef7012, 139, "ML_AUDIO_MAXAIV_INT32: sv_option_set(SV_OPTION_AUDIOMAXAIV) returned %d '%s'",
     "ML_AUDIO_MAXAIV_INT32: sv_option_get(SV_OPTION_AUDIOMAXAIV) returned %d '%s'", kSetError},
    {0xef8012, 217, "ML_AUDIO_NOFADING_INT32: sv_option_set(SV_OPTION_AUDIONOFADING) returned %d '%s'",
     "ML_AUDIO_NOFADING_INT32: sv_option_get(SV_OPTION_AUDIONOFADING) returned %d '%s'", kSetError},
};

const PassOption* FindPassOption(std::int64_t id)
{
    for (const PassOption& o : kPassOptions) {
        if (o.id == id)
            return &o;
    }
    return nullptr;
}

int SetPassOption(qemml_path* path, qemml_paramset* staged, const PassOption& o, MLpv* pv)
{
    const int value = pv->value.int32;
    const int result = sv_option_set(path->sv, o.option, value);
    const bool ok = result == SV_OK || (result == SV_ERROR_WRONG_HARDWARE && (o.flags & kWrongHardwareOk)) ||
                    (result == SV_ERROR_VIDEOMODE && (o.flags & kVideoModeOk));
    if (!ok) {
        if (o.flags & kSetError)
            qemml_log_error(path, o.settext, result, sv_errortext(result));
        else
            qemml_log_warning(path, o.settext, value, result, sv_errortext(result));
        return ML_STATUS_DEVICE_ERROR;
    }
    if (result == SV_OK && (o.flags & kStoreHdmi))
        path->hdmioutput = value;
    if (result == SV_OK && (o.flags & kStoreRouting))
        staged->video.routing = value;
    return ML_STATUS_NO_ERROR;
}

int GetPassOption(qemml_path* path, const PassOption& o, MLpv* pv)
{
    int value = 0;
    const int result = sv_option_get(path->sv, o.option, &value);
    if (result != SV_OK) {
        qemml_log_error(path, o.gettext, result, sv_errortext(result));
        return ML_STATUS_INVALID_PARAMETER;
    }
    Answer32(pv, value);
    return ML_STATUS_NO_ERROR;
}

// --- timecode and ancillary readers (get only) ----------------------------------

struct Reader {
    std::int64_t id;
    std::int64_t id2;  // a second identifier of the same query, 0 none
    int source;        // QEMML_TC_*
    int query;
    const char* text;
    bool error;        // error log, else warning
};

constexpr Reader kReaders[] = {
    {0x1001012, 0x1003012, QEMML_TC_VITC, 70, "qemml_getcontrols: sv_query(SV_QUERY_VITCTIMECODE) = %d '%s'", true},
    {0x1002012, 0x1004012, QEMML_TC_VITC, 71, "qemml_getcontrols: sv_query(SV_QUERY_VITCUSERBYTES) = %d '%s'", true},
    {0x1010012, 0, QEMML_TC_LTC, 68, "qemml_getcontrols: sv_query(SV_QUERY_LTCTIMECODE) = %d '%s'", false},
    {0x1011012, 0, QEMML_TC_LTC, 69, "qemml_getcontrols: sv_query(SV_QUERY_LTCUSERBYTES) = %d '%s'", false},
    {0x1080012, 0, QEMML_TC_DLTC, 111, "qemml_getcontrols: sv_query(SV_QUERY_DLTC_TC) = %d '%s'", false},
    {0x1081012, 0, QEMML_TC_DLTC, 112, "qemml_getcontrols: sv_query(SV_QUERY_DLTC_UB) = %d '%s'", false},
    {0x1082012, 0x1088012, QEMML_TC_DVITC, 109, "qemml_getcontrols: sv_query(SV_QUERY_DVITC_TC) = %d '%s'", true},
    {0x1083012, 0x1089012, QEMML_TC_DVITC, 110, "qemml_getcontrols: sv_query(SV_QUERY_DVITC_UB) = %d '%s'", true},
    {0x1084012, 0x108a012, QEMML_TC_FILM, 103, "qemml_getcontrols: sv_query(SV_QUERY_FILM_TC) = %d '%s'", true},
    {0x1085012, 0x108b012, QEMML_TC_FILM, 104, "qemml_getcontrols: sv_query(SV_QUERY_FILM_UB) = %d '%s'", true},
    {0x1086012, 0x108c012, QEMML_TC_PROD, 105, "qemml_getcontrols: sv_query(SV_QUERY_PROD_TC) = %d '%s'", true},
    {0x1087012, 0x108d012, QEMML_TC_PROD, 106, "qemml_getcontrols: sv_query(SV_QUERY_PROD_UB) = %d '%s'", true},
    {0x10a0012, 0, QEMML_TC_AFILM, 146, "qemml_getcontrols: sv_query(SV_QUERY_AFILM_TC) = %d '%s'", true},
    {0x10a1012, 0, QEMML_TC_AFILM, 147, "qemml_getcontrols: sv_query(SV_QUERY_AFILM_UB) = %d '%s'", true},
    {0x10a2012, 0, QEMML_TC_APROD, 148, "qemml_getcontrols: sv_query(SV_QUERY_APROD_TC) = %d '%s'", true},
    {0x10a3012, 0, QEMML_TC_APROD, 149, "qemml_getcontrols: sv_query(SV_QUERY_APROD_UB) = %d '%s'", true},
};

// The valid flags answered by 0x1095012 to 0x109f012.
constexpr struct {
    std::int64_t id;
    int source;
} kValidFlags[] = {{0x1095012, QEMML_TC_LTC},   {0x1096012, QEMML_TC_VITC}, {0x1097012, QEMML_TC_DLTC},
                   {0x1098012, QEMML_TC_DVITC}, {0x1099012, QEMML_TC_PROD}, {0x109a012, QEMML_TC_FILM},
                   {0x109e012, QEMML_TC_APROD}, {0x109f012, QEMML_TC_AFILM}};

int GetReader(qemml_path* path, const Reader& r, MLpv* pv)
{
    int value = 0;
    const int result = sv_query(path->sv, r.query, -1, &value);
    path->tcvalid[r.source] = result == SV_OK ? 1 : 0;
    if (result == SV_OK) {
        Answer32(pv, value);
        return ML_STATUS_NO_ERROR;
    }
    Answer32(pv, 0);
    // A reader without a source is no error: its valid flag tells.
    if (result == SV_ERROR_NOTAVAILABLE)
        return ML_STATUS_NO_ERROR;
    if (r.error)
        qemml_log_error(path, r.text, result, sv_errortext(result));
    else
        qemml_log_warning(path, r.text, result, sv_errortext(result));
    return ML_STATUS_INVALID_PARAMETER;
}

// --- input rasters (get only) -----------------------------------------------------

struct InputRaster {
    std::int64_t id;
    int query;
    const char* name;
};

constexpr InputRaster kInputRasters[] = {
    {0x3c0012, 135, "SV_QUERY_INPUTRASTER_SDIA"}, {0x3c1012, 136, "SV_QUERY_INPUTRASTER_SDIB"},
    {0x3c2012, 137, "SV_QUERY_INPUTRASTER_SDIC"}, {0x3c3012, 138, "SV_QUERY_INPUTRASTER_DVI"},
    {0x3c4012, 120, "SV_QUERY_INPUTRASTER_GENLOCK"}, {0x3c5012, 99, "SV_QUERY_INPUTRASTER"},
    {0x3c6012, 174, "SV_QUERY_INPUTRASTER_SDID"}, {0x3c7012, 175, "SV_QUERY_IOSPEED_SDIA"},
    {0x3c8012, 176, "SV_QUERY_IOSPEED_SDIB"}, {0x3c9012, 177, "SV_QUERY_IOSPEED_SDIC"},
    {0x3ca012, 178, "SV_QUERY_IOSPEED_SDID"},
};

// Queries answered as they come: the failure text and status, and whether
// SV_ERROR_NOTAVAILABLE is answered 6 without a log.
struct PlainQuery {
    std::int64_t id;
    int query;
    int param;
    const char* text;
    bool warning;
    int status;
    bool quietnotavailable;
};

constexpr PlainQuery kPlainQueries[] = {
    {0x3cb012, 191, 0, "ML_VIDEO_EVENT_INT32: sv_query(SV_QUERY_EVENT) returned %d '%s'", true,
     ML_STATUS_DEVICE_ERROR, false},
    {0x3cc012, 192, 0, "ML_VIDEO_HDMIBITDEPTH_INT32: sv_query(SV_QUERY_HDMIBITDEPTH) returned %d '%s'", true,
     ML_STATUS_DEVICE_ERROR, false},
    {0x3e1012, 79, 0, "ML_VIDEO_GENLOCK_LOCKED_INT32: sv_query(SV_QUERY_SYNCSTATE) returned %d '%s'", false,
     ML_STATUS_INVALID_PARAMETER, false},
    {0x3e8012, 142, 0, "ML_VIDEO_SDILINKDELAY_INT32: sv_query(SV_QUERY_SDILINKDELAY) returned %d '%s'", false,
     ML_STATUS_INVALID_PARAMETER, true},
    {ML_VITC_INCOMING_LINE_NUMBER_INT32, kQueryVitcInputLine, 0,
     "qemml_getcontrols: sv_query(SV_QUERY_VITCINPUTLINE) = %d '%s'", false, ML_STATUS_INVALID_PARAMETER, false},
};

// Ancillary line queries: every failure gives 0, its log and 6.
constexpr struct {
    std::int64_t id;
    int query;
    const char* text;
} kAncQueries[] = {
    {0x1030012, 167, "qemml_getcontrols: sv_query(SV_QUERY_ANC_MINLINENR) = %d '%s'"},
    {0x1032012, 167, "qemml_getcontrols: sv_query(SV_QUERY_ANC_MINLINENR) = %d '%s'"},
    {0x1031012, 168, "qemml_getcontrols: sv_query(SV_QUERY_ANC_MAXHANCLINENR) = %d '%s'"},
    {0x1033012, 170, "qemml_getcontrols: sv_query(SV_QUERY_ANC_MAXVANCLINENR) = %d '%s'"},
};

// The ML timing of an input raster query: SV_ERROR_WRONG_HARDWARE gives
// ML_TIMING_UNKNOWN.
int GetInputTiming(qemml_path* path, int query, const char* name, MLpv* pv)
{
    int raster = 0;
    const int result = sv_query(path->sv, query, 0, &raster);
    if (result == SV_ERROR_WRONG_HARDWARE) {
        Answer32(pv, 1);
        return ML_STATUS_NO_ERROR;
    }
    if (result != SV_OK) {
        qemml_log_error(path, "qemml_getcontrols: sv_query(%s) = %d '%s'", name, result, sv_errortext(result));
        return ML_STATUS_INVALID_PARAMETER;
    }
    Answer32(pv, raster == -1 ? ML_TIMING_NONE : qemml_timing_from_raster(raster));
    return ML_STATUS_NO_ERROR;
}

// --- events ---------------------------------------------------------------------

// Event IDs in the order of the enable flags of the parameter set, and the
// order in which a get writes them.
constexpr std::int32_t kEventFlags[QEMML_EVENT_KINDS] = {0x40500, 0x40300, 0x40303, 0x40301,
                                                         0x40302, 0x40304, 0x40305};
constexpr std::int32_t kEventOrder[QEMML_EVENT_KINDS] = {0x40300, 0x40500, 0x40301, 0x40302,
                                                         0x40303, 0x40304, 0x40305};

int FlagOfEvent(std::int32_t event)
{
    for (int i = 0; i < QEMML_EVENT_KINDS; ++i) {
        if (kEventFlags[i] == event)
            return i;
    }
    return -1;
}

int SetEvents(qemml_path* path, qemml_paramset* staged, MLpv* pv)
{
    const int count = pv->length > 0 ? pv->length : 0;
    if (count > 0 && !pv->value.pInt32) {
        qemml_log_warning(path, "qemml_setcontrols: event list of %d entries without an array", count);
        return ML_STATUS_INVALID_PARAMETER;
    }
    for (std::int32_t& enable : staged->events)
        enable = 0;
    staged->eventcount = 0;
    int status = ML_STATUS_NO_ERROR;
    for (int i = 0; i < count; ++i) {
        const std::int32_t event = pv->value.pInt32[i];
        const int flag = FlagOfEvent(event);
        if (flag < 0) {
            qemml_log_warning(path, "qemml_setcontrols: unsupported event %08x", static_cast<unsigned>(event));
            status = ML_STATUS_INVALID_VALUE;
            continue;
        }
        staged->events[flag] = 1;
    }
    staged->eventcount = count;
    return status;
}

int GetEvents(qemml_path* path, MLpv* pv)
{
    const qemml_paramset& params = path->params;
    if (pv->maxLength == 0) {
        pv->maxLength = params.eventcount;
        pv->length = 0;
        return ML_STATUS_NO_ERROR;
    }
    if (pv->maxLength < params.eventcount) {
        qemml_log_warning(path, "qemml_getcontrols: event list of %d entries, room for %d", params.eventcount,
                          pv->maxLength);
        return ML_STATUS_INVALID_VALUE;
    }
    if (!pv->value.pInt32) {
        qemml_log_warning(path, "qemml_getcontrols: event list without an array");
        return ML_STATUS_INVALID_PARAMETER;
    }
    int written = 0;
    for (std::int32_t event : kEventOrder) {
        if (params.events[FlagOfEvent(event)] && written < pv->maxLength)
            pv->value.pInt32[written++] = event;
    }
    pv->length = written;
    return ML_STATUS_NO_ERROR;
}

// --- video format requests --------------------------------------------------------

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

// --- audio ----------------------------------------------------------------------

// Bytes of one sample of an ML audio format; 0 for another value.
int SampleWidth(std::int32_t format)
{
    switch (format) {
    case ML_AUDIO_FORMAT_S8: case ML_AUDIO_FORMAT_U8: return 1;
    case ML_AUDIO_FORMAT_S16: case ML_AUDIO_FORMAT_U16: return 2;
    case ML_AUDIO_FORMAT_S20in32L: case ML_AUDIO_FORMAT_S24in32L: case ML_AUDIO_FORMAT_S24in32R:
    case ML_AUDIO_FORMAT_R32:
        return 4;
    case ML_AUDIO_FORMAT_R64: return 8;
    default: return 0;
    }
}

int SetAudio(qemml_path* path, qemml_paramset* staged, MLpv* pv)
{
    switch (pv->param) {
    case ML_AUDIO_FORMAT_INT32:
        if (!SampleWidth(pv->value.int32))
            return ML_STATUS_INVALID_PARAMETER;
        staged->audio.format = pv->value.int32;
        return ML_STATUS_NO_ERROR;
    case ML_AUDIO_CHANNELS_INT32:
        if (pv->value.int32 < 0 || pv->value.int32 > 63) {
            qemml_log_warning(path, "ML_AUDIO_CHANNELS_INT32: Card does only support %d audio channels, not %d",
                              path->device.audiochannels, pv->value.int32);
            return ML_STATUS_INVALID_PARAMETER;
        }
        staged->audio.channels = pv->value.int32;
        return ML_STATUS_NO_ERROR;
    case ML_AUDIO_SAMPLE_RATE_REAL64: {
        // The rate is taken as a whole number of hertz (48000.7 is 48000).
        const double value = pv->value.real64;
        const double whole = std::isfinite(value) ? std::trunc(value) : 0.0;
        bool ok = whole == 48000.0 || whole == 96000.0;
        if (ok)
            ok = sv_option_set(path->sv, kOptionAudioRate, static_cast<int>(whole)) == SV_OK;
        if (!ok) {
            qemml_log_warning(path, "ML_AUDIO_SAMPLE_RATE_REAL64: We only support 48000/96000");
            return ML_STATUS_INVALID_PARAMETER;
        }
        staged->audio.rate = static_cast<std::int32_t>(whole);
        return ML_STATUS_NO_ERROR;
    }
    case ML_AUDIO_PRECISION_INT32:
        if (pv->value.int32 != 24)
            return ML_STATUS_INVALID_PARAMETER;
        return ML_STATUS_NO_ERROR;
    case 0xe05046:
        return ML_STATUS_NO_ERROR;
    case ML_AUDIO_COMPRESSION_INT32:
        if (pv->value.int32 != 0) {
            qemml_log_warning(path, "ML_AUDIO_COMPRESSION_INT32: We do not support compressed audio");
            return ML_STATUS_ACCESS_DENIED;
        }
        return ML_STATUS_NO_ERROR;
    default:
        return -1;
    }
}

int GetAudio(qemml_path* path, MLpv* pv)
{
    const qemml_audioparams& audio = path->params.audio;
    switch (pv->param) {
    case ML_AUDIO_FORMAT_INT32: Answer32(pv, audio.format); return ML_STATUS_NO_ERROR;
    case ML_AUDIO_CHANNELS_INT32: Answer32(pv, audio.channels); return ML_STATUS_NO_ERROR;
    case ML_AUDIO_SAMPLE_RATE_REAL64: AnswerReal(pv, audio.rate); return ML_STATUS_NO_ERROR;
    case ML_AUDIO_PRECISION_INT32: Answer32(pv, 24); return ML_STATUS_NO_ERROR;
    case 0xe05046: pv->length = 0; return ML_STATUS_NO_ERROR;
    case ML_AUDIO_COMPRESSION_INT32: Answer32(pv, 0); return ML_STATUS_NO_ERROR;
    case 0xe07012: {
        const int width = SampleWidth(audio.format);
        if (!width) {
            QEMML_PROGRAM_ERROR(path, kSource);
            return ML_STATUS_INVALID_PARAMETER;
        }
        Answer32(pv, audio.channels * width);
        return ML_STATUS_NO_ERROR;
    }
    default:
        return -1;
    }
}

// --- time stamps ----------------------------------------------------------------

int GetTime(qemml_path* path, int selector, bool second, std::int64_t factor, const char* name, MLpv* pv)
{
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    const int result = sv_currenttime64(path->sv, selector, &first, &last);
    if (result != SV_OK) {
        qemml_log_warning(path, "qemml_getcontrols:%s sv_currenttime64() = %d '%s'", name, result,
                          sv_errortext(result));
        return ML_STATUS_INVALID_PARAMETER;
    }
    Answer64(pv, static_cast<std::int64_t>(second ? last : first) * factor);
    return ML_STATUS_NO_ERROR;
}

// --- output effects and window ----------------------------------------------------

void WindowActive(qemml_outputwindow& w)
{
    auto unit = [](double scale) { return static_cast<std::int64_t>(scale * 65536.0 + 0.5) == 65536; };
    auto none = [](double offset) { return static_cast<std::int64_t>(offset + 0.5) == 0; };
    w.active = unit(w.scalex) && unit(w.scaley) && none(w.offsetx) && none(w.offsety) ? 0 : 1;
}

// 16.16 fixed point of a zoom parameter; values outside 32 bits are clamped.
std::int32_t Fixed1616(double value)
{
    const double fixed = std::floor(value * 65536.0 + 0.5);
    if (!(fixed > -2147483648.0))
        return INT32_MIN;
    if (fixed > 2147483647.0)
        return INT32_MAX;
    return static_cast<std::int32_t>(fixed);
}

int SetEffect(qemml_path* path, MLpv* pv)
{
    switch (pv->param) {
    case 0xfd20016: case 0xfd21016: case 0xfd22016: case 0xfd23016:
        path->zoom[((pv->param >> 12) & 0xff) - 0x20] = Fixed1616(pv->value.real64);
        return ML_STATUS_NO_ERROR;
    case ML_EFFECT_TIMECODE_INT32: {
        const int result = sv_zoomat(path->sv, pv->value.int32, path->zoom[0], path->zoom[1], path->zoom[2],
                                     path->zoom[3]);
        if (result != SV_OK) {
            qemml_log_error(path, "ML_EFFECT_TIMECODE_INT32: sv_zoomat() returned %d '%s'", result,
                            sv_errortext(result));
            return ML_STATUS_DEVICE_ERROR;
        }
        return ML_STATUS_NO_ERROR;
    }
    case 0xfd24016: case 0xfd25016: case 0xfd26016: case 0xfd27016: {
        qemml_outputwindow& w = path->outputwindow;
        double* field[] = {&w.scalex, &w.scaley, &w.offsetx, &w.offsety};
        *field[((pv->param >> 12) & 0xff) - 0x24] = pv->value.real64;
        WindowActive(w);
        return ML_STATUS_NO_ERROR;
    }
    case 0xfd2b016: case 0xfd2c012:
        return ML_STATUS_NO_ERROR;
    case 0xfd60021: {
        // Text only: the host processing path loads the embedder from it.
        std::memset(path->watermarkdir, 0, sizeof path->watermarkdir);
        qemml_pv_text(*pv, path->watermarkdir, sizeof path->watermarkdir);
        return ML_STATUS_NO_ERROR;
    }
    default:
        return -1;
    }
}

// --- image members (get) ------------------------------------------------------

int GetImage(qemml_path* path, MLpv* pv)
{
    const qemml_imageparams& image = path->params.image;
    switch (pv->param) {
    case ML_IMAGE_WIDTH_INT32: Answer32(pv, image.width); break;
    case ML_IMAGE_HEIGHT_1_INT32: Answer32(pv, image.height1); break;
    case ML_IMAGE_HEIGHT_2_INT32: Answer32(pv, image.height2); break;
    case ML_IMAGE_ORIENTATION_INT32: Answer32(pv, image.orientation); break;
    case ML_IMAGE_TEMPORAL_SAMPLING_INT32: Answer32(pv, image.temporalsampling); break;
    case ML_IMAGE_INTERLEAVE_MODE_INT32: Answer32(pv, image.interleave); break;
    case ML_IMAGE_DOMINANCE_INT32: Answer32(pv, image.dominance); break;
    case ML_IMAGE_COMPRESSION_INT32: Answer32(pv, 0); break;
    case ML_IMAGE_SAMPLING_INT32: Answer32(pv, image.sampling); break;
    case ML_IMAGE_COLORSPACE_INT32: Answer32(pv, image.colorspace); break;
    case ML_IMAGE_PACKING_INT32: Answer32(pv, image.packing); break;
    case ML_IMAGE_QEM_VIDEOMODE_INT32: Answer32(pv, image.videomode); break;
    case ML_IMAGE_QEM_DATA_OFFSET_INT32: Answer32(pv, image.dataoffset); break;
    case ML_IMAGE_QEM_PITCH_INT32: Answer32(pv, image.pitch); break;
    case ML_IMAGE_QEM_PIXEL_ASPECT_REAL64: AnswerReal(pv, image.pixelaspect); break;
    case ML_IMAGE_FRAMETYPE: Answer32(pv, image.frametype); break;
    case ML_IMAGE_QEM_FPS_INT32: Answer32(pv, image.fps); break;
    case ML_IMAGE_QEM_DROPFRAME_INT32: Answer32(pv, image.dropframe); break;
    case ML_IMAGE_BUFFER_SIZE_INT32: Answer32(pv, qemml_frame_size(path)); break;
    default: return -1;
    }
    return ML_STATUS_NO_ERROR;
}

}  // namespace

int qemml_setcontrols_direct(qemml_path* path, qemml_paramset* staged, qemml_setrequests* requests, MLpv* pv)
{
    if (const PassOption* o = FindPassOption(pv->param))
        return SetPassOption(path, staged, *o, pv);
    int status = SetAudio(path, staged, pv);
    if (status < 0)
        status = SetEffect(path, pv);
    if (status >= 0)
        return status;
    const int value = pv->value.int32;
    switch (pv->param) {
    case ML_DEVICE_STATE_INT32: {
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
    case ML_DEVICE_EVENTS_INT32_ARRAY:
        return SetEvents(path, staged, pv);
    case ML_QUEUE_SEND_COUNT_INT32:
    case ML_QUEUE_RECEIVE_COUNT_INT32:
    case ML_QUEUE_SEND_WAITABLE_INT32:
    case ML_QUEUE_RECEIVE_WAITABLE_INT32:
        return ML_STATUS_NO_ERROR;
    case ML_VIDEO_TIMING_INT32:
        staged->video.timing = value;
        requests->timing = pv;
        return ML_STATUS_NO_ERROR;
    case ML_VIDEO_RASTERINDEX_INT32:
        staged->video.timing = value | 0x8000;
        requests->timing = pv;
        return ML_STATUS_NO_ERROR;
    case ML_VIDEO_COLORSPACE_INT32:
    case ML_VIDEO_PRECISION_INT32:
    case ML_VIDEO_SAMPLING_INT32:
        return SetColorFormat(path, staged, requests, pv);
    case ML_VIDEO_START_X_INT32: case ML_VIDEO_START_Y_F1_INT32: case ML_VIDEO_START_Y_F2_INT32:
    case ML_VIDEO_WIDTH_INT32: case ML_VIDEO_HEIGHT_F1_INT32: case ML_VIDEO_HEIGHT_F2_INT32:
        // The raster decides these: a set is accepted without effect while
        // the path is ready.
        if (path->state.load() != ML_DEVICE_STATE_READY)
            return ML_STATUS_INVALID_PARAMETER;
        return ML_STATUS_NO_ERROR;
    case ML_VIDEO_GENLOCK_TYPE_INT32: {
        if (value < 0 || value > 9) {
            qemml_log_warning(path, "ML_VIDEO_GENLOCK_TYPE_INT32: %08x/%d not supported", static_cast<unsigned>(value),
                              value);
            return ML_STATUS_INVALID_PARAMETER;
        }
        const int mode = qemml_genlock_to_sv(path, value);
        const int result = sv_option_set(path->sv, kOptionSyncMode, mode);
        if (result != SV_OK) {
            qemml_log_warning(path, "ML_VIDEO_GENLOCK_TYPE_INT32: sv_option_set(SV_OPTION_SYNCMODE,%d) returned %d '%s'",
                              mode, result, sv_errortext(result));
            return ML_STATUS_DEVICE_ERROR;
        }
        return ML_STATUS_NO_ERROR;
    }
    case ML_VIDEO_SYNCOUT_INT32: {
        if (value < 0 || value > 11) {
            qemml_log_warning(path, "qemml_setcontrols:ML_VIDEO_SYNCOUT_INT32: %08x/%d not supported",
                              static_cast<unsigned>(value), value);
            return ML_STATUS_INVALID_PARAMETER;
        }
        const int mode = qemml_syncout_to_sv(path, value);
        const int result = sv_option_set(path->sv, kOptionSyncOut, mode);
        if (result != SV_OK && result != SV_ERROR_WRONG_HARDWARE) {
            qemml_log_warning(path, "ML_VIDEO_SYNCOUT_INT32: sv_option_set(SV_OPTION_SYNCOUT,%d) returned %d '%s'",
                              mode, result, sv_errortext(result));
            return ML_STATUS_DEVICE_ERROR;
        }
        return ML_STATUS_NO_ERROR;
    }
    case ML_VIDEO_IOSPEED_INT32: {
        const int result = sv_option_set(path->sv, kOptionIoSpeed, value);
        if (result != SV_OK) {
            qemml_log_warning(path, "ML_VIDEO_IOSPEED_INT32: sv_option_set(SV_OPTION_IOSPEED,%d) returned %d '%s'",
                              value, result, sv_errortext(result));
            return ML_STATUS_DEVICE_ERROR;
        }
        return ML_STATUS_NO_ERROR;
    }
    case ML_VIDEO_DVIRASTERINDEX_INT32: {
        const int result = sv_option_set(path->sv, kOptionDviVideoMode, value | 0x8000);
        if (result != SV_OK) {
            qemml_log_warning(path,
                              "ML_VIDEO_DVIRASTERINDEX_INT32: sv_option_set(SV_OPTION_DVI_VIDEOMODE,%d) returned %d '%s'",
                              value, result, sv_errortext(result));
            return ML_STATUS_DEVICE_ERROR;
        }
        return ML_STATUS_NO_ERROR;
    }
    case ML_VIDEO_AUTOPULLDOWN_INT32: {
        const int result = sv_option_set(path->sv, kOptionAutoPulldown, value);
        if (result != SV_OK) {
            qemml_log_error(path, "qemml_setcontrols: sv_option_set(SV_OPTION_AUTOPULLDOWN) returned %d '%s'", result,
                            sv_errortext(result));
            return ML_STATUS_DEVICE_ERROR;
        }
        return ML_STATUS_NO_ERROR;
    }
    case ML_VIDEO_QEM_PULLDOWN_STARTPHASE_INT32:
    case ML_VIDEO_QEM_PULLDOWN_STARTVTRTC_INT32: {
        const bool phase = pv->param == ML_VIDEO_QEM_PULLDOWN_STARTPHASE_INT32;
        const int result = sv_pulldown(path->sv, phase ? 0 : 2, value);
        if (result != SV_OK) {
            qemml_log_error(path, "qemml_setcontrols: sv_pulldown(%s) returned %d '%s'",
                            phase ? "SV_PULLDOWN_CMD_STARTPHASE" : "SV_PULLDOWN_CMD_STARTVTRTC", result,
                            sv_errortext(result));
            return ML_STATUS_DEVICE_ERROR;
        }
        return ML_STATUS_NO_ERROR;
    }
    case ML_VIDEO_QEM_JACK_SELECT_INT32:
        requests->jack = value;
        return ML_STATUS_NO_ERROR;
    case ML_VIDEO_QEM_PROCESSING_FLAGS_INT32:
        // Bits 8 to 10 are reserved: stored without them, and refused.
        path->processingflags = value & ~0x700;
        return (value & 0x700) ? ML_STATUS_INVALID_PARAMETER : ML_STATUS_NO_ERROR;
    case ML_VIDEO_QEM_LAYOUT_INT32:
        path->layoutflag = value;
        return ML_STATUS_NO_ERROR;
    case ML_VIDEO_QEM_AUDIO_ISSUE_INT32:
        path->audioissueflag = value;
        return ML_STATUS_NO_ERROR;
    case ML_VITC_LINE_NUMBER_INT32: {
        const int result = sv_option_set(path->sv, kOptionVitcReaderLine, value);
        if (result != SV_OK && result != SV_ERROR_VIDEOMODE) {
            qemml_log_warning(
                path, "qemml_setcontrols:ML_VITC_LINE_NUMBER_INT32: sv_option_set(SV_OPTION_VITCREADERLINE,%d) returned %d '%s'",
                value, result, sv_errortext(result));
            return ML_STATUS_DEVICE_ERROR;
        }
        return ML_STATUS_NO_ERROR;
    }
    case ML_VIDEO2_DPOUTPUT_INT32: {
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
        if (!OneOf(value, {0, 1, 2})) {
            qemml_log_warning(path, "ML_VIDEO2_DPBITDEPTH_INT32: %08x/%d not supported", static_cast<unsigned>(value),
                              value);
            return ML_STATUS_INVALID_VALUE;
        }
        staged->video.dpbitdepth = value;
        requests->displayport = pv;
        return ML_STATUS_NO_ERROR;
    }
    case ML_VIDEO_UST_INT64:
    case ML_AUDIO_UST_INT64:
    case ML_VIDEO_MSC_INT64:
        qemml_log_warning(path, "qemml_setcontrols: %08x is read-only", static_cast<unsigned>(pv->param));
        return ML_STATUS_ACCESS_DENIED;
    default:
        qemml_log_error(path, "qemml_setcontrols: unsupported param %08x", static_cast<unsigned>(pv->param));
        return ML_STATUS_INVALID_PARAMETER;
    }
}

int qemml_getcontrols_direct(qemml_path* path, int* jack, MLpv* pv)
{
    if (const PassOption* o = FindPassOption(pv->param))
        return GetPassOption(path, *o, pv);
    int status = GetAudio(path, pv);
    if (status < 0)
        status = GetImage(path, pv);
    if (status >= 0)
        return status;
    for (const Reader& r : kReaders) {
        if (r.id == pv->param || (r.id2 && r.id2 == pv->param))
            return GetReader(path, r, pv);
    }
    for (const auto& v : kValidFlags) {
        if (v.id == pv->param) {
            Answer32(pv, path->tcvalid[v.source]);
            return ML_STATUS_NO_ERROR;
        }
    }
    for (const InputRaster& r : kInputRasters) {
        if (r.id != pv->param)
            continue;
        int raster = 0;
        const int result = sv_query(path->sv, r.query, 0, &raster);
        if (result == SV_ERROR_WRONG_HARDWARE) {
            Answer32(pv, -1);
            return ML_STATUS_NO_ERROR;
        }
        if (result != SV_OK) {
            qemml_log_error(path, "qemml_getcontrols: sv_query(%s) = %d '%s'", r.name, result, sv_errortext(result));
            return ML_STATUS_INVALID_PARAMETER;
        }
        Answer32(pv, qemml_raster_index(path, raster));
        return ML_STATUS_NO_ERROR;
    }
    for (const PlainQuery& q : kPlainQueries) {
        if (q.id != pv->param)
            continue;
        int value = 0;
        const int result = sv_query(path->sv, q.query, q.param, &value);
        if (result == SV_ERROR_NOTAVAILABLE && q.quietnotavailable)
            return ML_STATUS_INVALID_PARAMETER;
        if (result != SV_OK) {
            if (q.warning)
                qemml_log_warning(path, q.text, result, sv_errortext(result));
            else
                qemml_log_error(path, q.text, result, sv_errortext(result));
            return q.status;
        }
        Answer32(pv, value);
        return ML_STATUS_NO_ERROR;
    }
    for (const auto& q : kAncQueries) {
        if (q.id != pv->param)
            continue;
        int value = 0;
        const int result = sv_query(path->sv, q.query, -1, &value);
        if (result != SV_OK) {
            Answer32(pv, 0);
            qemml_log_error(path, q.text, result, sv_errortext(result));
            return ML_STATUS_INVALID_PARAMETER;
        }
        Answer32(pv, value);
        return ML_STATUS_NO_ERROR;
    }
    const qemml_videoparams& video = path->params.video;
    switch (pv->param) {
    case ML_DEVICE_STATE_INT32:
        Answer32(pv, path->state.load());
        return ML_STATUS_NO_ERROR;
    case ML_DEVICE_EVENTS_INT32_ARRAY:
        return GetEvents(path, pv);
    case ML_QUEUE_SEND_COUNT_INT32:
        Answer32(pv, mlDIQueueGetCount(path->queues, 'S'));
        return ML_STATUS_NO_ERROR;
    case ML_QUEUE_RECEIVE_COUNT_INT32:
        Answer32(pv, mlDIQueueGetCount(path->queues, 'R'));
        return ML_STATUS_NO_ERROR;
    case ML_QUEUE_SEND_WAITABLE_INT32:
    case ML_QUEUE_RECEIVE_WAITABLE_INT32:
        // The 32-bit forms cannot carry the handle: the 64-bit ones answer.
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
        const int result = sv_jack_option_get(path->sv, *jack, kOptionVideoMode, &mode);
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
        return GetColorFormat(path, *jack, pv);
    case ML_VIDEO_START_X_INT32: Answer32(pv, video.startx); return ML_STATUS_NO_ERROR;
    case ML_VIDEO_START_Y_F1_INT32: Answer32(pv, video.starty1); return ML_STATUS_NO_ERROR;
    case ML_VIDEO_START_Y_F2_INT32: Answer32(pv, video.starty2); return ML_STATUS_NO_ERROR;
    case ML_VIDEO_WIDTH_INT32: Answer32(pv, video.width); return ML_STATUS_NO_ERROR;
    case ML_VIDEO_HEIGHT_F1_INT32: Answer32(pv, video.height1); return ML_STATUS_NO_ERROR;
    case ML_VIDEO_HEIGHT_F2_INT32: Answer32(pv, video.height2); return ML_STATUS_NO_ERROR;
    case ML_VIDEO_GENLOCK_TYPE_INT32:
    case ML_VIDEO_SYNCOUT_INT32: {
        const bool genlock = pv->param == ML_VIDEO_GENLOCK_TYPE_INT32;
        int value = 0;
        const int result = sv_option_get(path->sv, genlock ? kOptionSyncMode : kOptionSyncOut, &value);
        if (result != SV_OK) {
            qemml_log_error(path, genlock ? "ML_VIDEO_GENLOCK_TYPE_INT32: sv_option_get(SV_OPTION_SYNCMODE) returned %d '%s'"
                                          : "ML_VIDEO_SYNCOUT_INT32: sv_option_get(SV_OPTION_SYNCOUT) returned %d '%s'",
                            result, sv_errortext(result));
            return ML_STATUS_INVALID_PARAMETER;
        }
        Answer32(pv, genlock ? qemml_genlock_from_sv(path, value) : qemml_syncout_from_sv(path, value));
        return ML_STATUS_NO_ERROR;
    }
    case ML_VIDEO_IOSPEED_INT32: {
        int value = 0;
        const int result = sv_jack_option_get(path->sv, *jack, kOptionIoSpeed, &value);
        if (result != SV_OK) {
            qemml_log_error(path, "ML_VIDEO_IOSPEED_INT32: sv_jack_option_get(SV_OPTION_IOSPEED) returned %d '%s'",
                            result, sv_errortext(result));
            return ML_STATUS_INVALID_PARAMETER;
        }
        Answer32(pv, value);
        return ML_STATUS_NO_ERROR;
    }
    case ML_VIDEO_AUTOPULLDOWN_INT32: {
        int value = 0;
        const int result = sv_query(path->sv, kQueryAutoPulldown, 0, &value);
        if (result != SV_OK) {
            qemml_log_error(path, "qemml_getcontrols: sv_query(ML_VIDEO_AUTOPULLDOWN_INT32) = %d '%s'", result,
                            sv_errortext(result));
            return ML_STATUS_INVALID_PARAMETER;
        }
        Answer32(pv, value);
        return ML_STATUS_NO_ERROR;
    }
    case ML_VIDEO_QEM_JACK_SELECT_INT32:
        // The record stays as it is; the rest of the list asks this jack.
        *jack = pv->value.int32;
        return ML_STATUS_NO_ERROR;
    case ML_VIDEO_QEM_LAYOUT_INT32:
        Answer32(pv, path->layoutflag);
        return ML_STATUS_NO_ERROR;
    case ML_VIDEO_SIGNAL_PRESENT_INT32:
        return GetInputTiming(path, kQueryInputRaster, "SV_QUERY_INPUTRASTER", pv);
    case ML_VIDEO_QEM_GENLOCK_SIGNAL_INT32:
        return GetInputTiming(path, kQueryInputRasterGenlock, "SV_QUERY_INPUTRASTER_GENLOCK", pv);
    case ML_VIDEO_QEM_GENLOCK_TIMING_INT32: {
        int raster = 0;
        int result = sv_query(path->sv, kQueryInputRasterGenlock, 0, &raster);
        if (result == SV_ERROR_WRONG_HARDWARE) {
            int locked = 0;
            result = sv_query(path->sv, kQueryGenlock, 0, &locked);
            if (result != SV_OK) {
                qemml_log_error(path, "qemml_getcontrols: sv_query(SV_QUERY_GENLOCK) = %d '%s'", result,
                                sv_errortext(result));
                return ML_STATUS_INVALID_PARAMETER;
            }
            Answer32(pv, locked ? video.timing : 0);
            return ML_STATUS_NO_ERROR;
        }
        if (result != SV_OK) {
            qemml_log_error(path, "qemml_getcontrols: sv_query(SV_QUERY_INPUTRASTER_GENLOCK) = %d '%s'", result,
                            sv_errortext(result));
            return ML_STATUS_INVALID_PARAMETER;
        }
        Answer32(pv, raster == -1 ? ML_TIMING_NONE : qemml_timing_from_raster(raster));
        return ML_STATUS_NO_ERROR;
    }
    case ML_VIDEO_QEM_INPUT_IOMODE_INT32: {
        int value = 0;
        const int result = sv_query(path->sv, 182, 0, &value);
        if (result == SV_ERROR_WRONG_HARDWARE) {
            Answer32(pv, -1);
            return ML_STATUS_NO_ERROR;
        }
        if (result != SV_OK) {
            qemml_log_error(path, "qemml_getcontrols: sv_query(SV_QUERY_INPUTIOMODE) = %d '%s'", result,
                            sv_errortext(result));
            return ML_STATUS_INVALID_PARAMETER;
        }
        Answer32(pv, value);
        return ML_STATUS_NO_ERROR;
    }
    case ML_VIDEO_VIDEOINITOK_INT32: {
        int value = 0;
        const int result = sv_jack_query(path->sv, *jack, kQueryVideoInitOk, 0, &value);
        if (result != SV_OK) {
            qemml_log_warning(path, "ML_VIDEO_VIDEOINITOK_INT32: sv_jack_query(SV_QUERY_VIDEOINITOK,%d) returned %d '%s'",
                              pv->value.int32, result, sv_errortext(result));
            return ML_STATUS_DEVICE_ERROR;
        }
        Answer32(pv, value);
        return ML_STATUS_NO_ERROR;
    }
    case ML_VIDEO_QEM_INTERLACE_INT32:
        Answer32(pv, video.interlace);
        return ML_STATUS_NO_ERROR;
    case ML_VIDEO_QEM_RATE_FACTOR_REAL64: {
        double factor = 1.0;
        if (video.private1)
            factor *= 2.0;
        if (video.private3)
            factor /= 2.0;
        AnswerReal(pv, factor);
        return ML_STATUS_NO_ERROR;
    }
    case ML_VIDEO_QEM_FRAME_RATE_REAL64: {
        int pulldown = 0;
        if (sv_query(path->sv, kQueryAutoPulldown, 0, &pulldown) == SV_OK && pulldown)
            AnswerReal(pv, video.dropframe ? 24.0 / 1.001 : 24.0);
        else
            AnswerReal(pv, video.dropframe ? video.fps / 1.001 : static_cast<double>(video.fps));
        return ML_STATUS_NO_ERROR;
    }
    case ML_VIDEO_UST_INT64:
        return GetTime(path, 0, true, 1000, "ML_VIDEO_UST_INT64", pv);
    case ML_AUDIO_UST_INT64:
        return GetTime(path, 0, true, 1000, "ML_AUDIO_UST_INT64", pv);
    case ML_VIDEO_MSC_INT64:
        return GetTime(path, path->output ? 1 : 2, false, 1, "ML_VIDEO_MSC_INT64", pv);
    case ML_VIDEO_VSYNC_UST_INT64:
        return GetTime(path, path->output ? 3 : 4, true, 1000, "ML_VIDEO_VSYNC_UST_INT64", pv);
    case ML_VITC_LINE_NUMBER_INT32: {
        int value = 0;
        const int result = sv_option_get(path->sv, kOptionVitcReaderLine, &value);
        if (result != SV_OK) {
            qemml_log_error(path, "ML_VITC_LINE_NUMBER_INT32: sv_option_get(SV_OPTION_VITCREADERLINE) returned %d '%s'",
                            result, sv_errortext(result));
            return ML_STATUS_INVALID_PARAMETER;
        }
        Answer32(pv, value);
        return ML_STATUS_NO_ERROR;
    }
    case ML_QEM_GPI_INT32: {
        int value = 0;
        const int result = sv_query(path->sv, kQueryGpi, -1, &value);
        if (result != SV_OK) {
            Answer32(pv, 0);
            if (result == SV_ERROR_NOTAVAILABLE)
                return ML_STATUS_NO_ERROR;
            qemml_log_error(path, "qemml_getcontrols: sv_query(SV_QUERY_GPI) = %d '%s'", result, sv_errortext(result));
            return ML_STATUS_INVALID_PARAMETER;
        }
        Answer32(pv, value);
        return ML_STATUS_NO_ERROR;
    }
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
