// The device status controls (class 0xff00000): the board's vendor code,
// card and channel, type name, driver and hardware versions, serial number,
// PCI link, audio channel counts, the status records of its rasters and the
// services of its security device (random bytes, real-time clock, public
// key). The one set control installs the host's log callback.
#include "qemml/base/qemml_log.h"
#include "qemml/qemml_controls.h"
#include "platform/sv/sv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kSource = "qemml";
constexpr int kRasterRecord = 332;

std::int32_t RotateLeft8(std::int32_t value)
{
    const std::uint32_t v = static_cast<std::uint32_t>(value);
    return static_cast<std::int32_t>((v << 8) | (v >> 24));
}

// A board type name and whether its length counts the terminating zero.
struct BoardName {
    const char* name;
    bool countsterminator;
};

BoardName NameOf(int boardtype)
{
    switch (boardtype) {
    case 13: return {"Marbek", true};
    case 15: return {"Vintrel", true};
    case 18: return {"Moravent", true};
    case 19: return {"Helvorian", true};
    case 20: return {"Pelka", false};
    case 21: return {"Torquin", false};
    case 22: case 25: case 26: return {"Nuvari", false};
    case 23: return {"PelkaX", false};
    case 28: return {"Torquin2", false};
    case 31: return {"Pelka3", false};
    default: return {"Unknown", true};
    }
}

// The queries that answer one value: the query code, whether the answer is
// rotated left by 8 bits, and the name in the failure text ("" for the
// queries that are logged by their code).
struct StatusQuery {
    std::int64_t param;
    int code;
    bool rotate;
    const char* name;
};

constexpr StatusQuery kQueries[] = {
    {0xff11012, 2, true, "SV_QUERY_VERSION_DRIVER"},
    {0xff13012, 126, false, "SV_QUERY_SERIALNUMBER"},
    {0xff20012, 83, true, ""},
    {0xff21012, 84, false, "SV_QUERY_HW_CARDVERSION"},
    {0xff22012, 81, true, ""},
    {0xff23012, 82, false, ""},
    {0xff24012, 127, false, "SV_QUERY_HW_PCISPEED"},
    {0xff25012, 128, false, "SV_QUERY_HW_PCIWIDTH"},
    {0xff30012, 130, false, "SV_QUERY_AUDIO_AESCHANNELS"},
    {0xff31012, 129, false, "SV_QUERY_AUDIO_AIVCHANNELS"},
};

int Query(qemml_path* path, MLpv* pv, const StatusQuery& q)
{
    int answer = 0;
    const int r = sv_query(path->sv, q.code, 0, &answer);
    if (r != SV_OK) {
        if (*q.name)
            qemml_log_warning(path, "qemml_getcontrols_qemstatus: sv_query(%s) = %d '%s'", q.name, r, sv_errortext(r));
        else
            qemml_log_warning(path, "qemml_getcontrols_qemstatus: sv_query(%d) = %d '%s'", q.code, r, sv_errortext(r));
        return ML_STATUS_INVALID_PARAMETER;
    }
    pv->value.int32 = q.rotate ? RotateLeft8(answer) : answer;
    pv->length = 1;
    return ML_STATUS_NO_ERROR;
}

int Single(MLpv* pv, std::int32_t value)
{
    pv->value.int32 = value;
    pv->length = 1;
    return ML_STATUS_NO_ERROR;
}

// A pointer get needs the host's buffer whenever it has room.
bool HasBuffer(qemml_path* path, const MLpv* pv, const char* name)
{
    if (pv->value.pByte || pv->maxLength <= 0)
        return true;
    qemml_log_error(path, "%s: no buffer", name);
    return false;
}

int BoardTypeName(qemml_path* path, MLpv* pv)
{
    const BoardName board = NameOf(path->devinfo ? path->devinfo->boardtype : path->boardtype);
    if (!HasBuffer(path, pv, "qemml_getcontrols_qemstatus"))
        return ML_STATUS_INVALID_PARAMETER;
    const int room = std::max(pv->maxLength, 0);
    if (room > 0) {
        std::memset(pv->value.pByte, 0, static_cast<std::size_t>(room));
        const int n = std::min(static_cast<int>(std::strlen(board.name)), room - 1);
        std::memcpy(pv->value.pByte, board.name, static_cast<std::size_t>(n));
    }
    const int length = static_cast<int>(std::strlen(board.name)) + (board.countsterminator ? 1 : 0);
    pv->length = std::min(room, length);
    return ML_STATUS_NO_ERROR;
}

int RandomBytes(qemml_path* path, MLpv* pv)
{
    if (!path->security) {
        qemml_log_warning(path, "ML_QEMSTATUS_RANDOM_POINTER: no security device");
        return ML_STATUS_DEVICE_ERROR;
    }
    if (!HasBuffer(path, pv, "ML_QEMSTATUS_RANDOM_POINTER"))
        return ML_STATUS_INVALID_PARAMETER;
    const int count = std::clamp(pv->maxLength, 0, 16);
    pv->length = count;
    if (count == 0)
        return ML_STATUS_NO_ERROR;
    const int r = sv_random(path->security, pv->value.pByte, count);
    if (r != SV_OK) {
        qemml_log_warning(path, "qemml_getcontrols_qemstatus: sv_random() = %d '%s'", r, sv_errortext(r));
        return ML_STATUS_INVALID_PARAMETER;
    }
    return ML_STATUS_NO_ERROR;
}

// The clock text is cut to the host's buffer and always terminated.
int ClockText(qemml_path* path, MLpv* pv)
{
    if (!path->security) {
        qemml_log_warning(path, "ML_QEMSTATUS_TIME_POINTER: no security device");
        return ML_STATUS_DEVICE_ERROR;
    }
    if (!HasBuffer(path, pv, "ML_QEMSTATUS_TIME_POINTER"))
        return ML_STATUS_INVALID_PARAMETER;
    int words[8] = {};
    const int r = sv_realtimeclock(path->security, 0, words, 0);
    if (r != SV_OK) {
        qemml_log_warning(path, "qemml_getcontrols_qemstatus: sv_realtimeclock() = %d '%s'", r, sv_errortext(r));
        return ML_STATUS_INVALID_PARAMETER;
    }
    char text[96] = {};
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", words[0], words[1], words[2], words[4],
                  words[5], words[6]);
    const int room = std::max(pv->maxLength, 0);
    int n = 0;
    if (room > 0) {
        n = std::min(static_cast<int>(std::strlen(text)), room - 1);
        std::memcpy(pv->value.pByte, text, static_cast<std::size_t>(n));
        pv->value.pByte[n] = 0;
    }
    pv->length = n;
    return ML_STATUS_NO_ERROR;
}

// The key is the board's: it is copied to the host and neither kept nor
// logged. The copy takes the bytes the record's length asks for, never more
// than its buffer holds.
int PublicKey(qemml_path* path, MLpv* pv)
{
    if (!path->security) {
        qemml_log_warning(path, "ML_QEMSTATUS_PUBLICKEY_POINTER: no security device");
        return ML_STATUS_DEVICE_ERROR;
    }
    const int count = std::min({std::max(pv->length, 0), std::max(pv->maxLength, 0), 512});
    if (count == 0)
        return ML_STATUS_NO_ERROR;
    if (!HasBuffer(path, pv, "ML_QEMSTATUS_PUBLICKEY_POINTER"))
        return ML_STATUS_INVALID_PARAMETER;
    const int r = sv_publickey(path->security, pv->value.pByte, count);
    if (r != SV_OK) {
        qemml_log_warning(path, "qemml_getcontrols_qemstatus: sv_publickey() = %d '%s'", r, sv_errortext(r));
        return ML_STATUS_INVALID_PARAMETER;
    }
    return ML_STATUS_NO_ERROR;
}

int RasterStatus(qemml_path* path, MLpv* pv)
{
    std::uint8_t probe[kRasterRecord];
    int rasters = 0;
    int r = sv_raster_status(path->sv, -1, probe, sizeof probe, &rasters);
    if (r != SV_OK) {
        qemml_log_warning(path, "qemml_getcontrols_qemstatus: sv_raster_status() = %d '%s'", r, sv_errortext(r));
        pv->length = 0;
        return ML_STATUS_INVALID_PARAMETER;
    }
    if (!HasBuffer(path, pv, "qemml_getcontrols_qemstatus"))
        return ML_STATUS_INVALID_PARAMETER;
    int status = ML_STATUS_NO_ERROR;
    int written = 0;
    // A record is written while the buffer can take one more behind it.
    for (int i = 0; i < rasters && (written + 2) * kRasterRecord <= pv->maxLength; ++i) {
        int word = 0;
        r = sv_raster_status(path->sv, i, pv->value.pByte + written * kRasterRecord, kRasterRecord, &word);
        if (r != SV_OK) {
            qemml_log_warning(path, "qemml_getcontrols_qemstatus: sv_raster_status() = %d '%s'", r, sv_errortext(r));
            status = ML_STATUS_INVALID_PARAMETER;
            continue;
        }
        ++written;
    }
    pv->length = written * kRasterRecord;
    return status;
}

}  // namespace

int qemml_setcontrols_qemstatus(qemml_path* path, MLpv* pv)
{
    if (pv->param != ML_QEM_LOG_CALLBACK_POINTER) {
        qemml_log_error(path, "qemml_setcontrols_qemstatus: Unknown command %08x", static_cast<unsigned>(pv->param));
        return ML_STATUS_INVALID_PARAMETER;
    }
    path->logcallback.store(reinterpret_cast<qemml_logcallback>(pv->value.pByte), std::memory_order_release);
    if (path->direction == 0)
        qemml_log(path, "ddOpen(output)");
    else if (path->direction == 1)
        qemml_log(path, "ddOpen(input)");
    else
        QEMML_PROGRAM_ERROR(path, kSource);
    return ML_STATUS_NO_ERROR;
}

int qemml_getcontrols_qemstatus(qemml_path* path, MLpv* pv)
{
    for (const StatusQuery& q : kQueries) {
        if (q.param == pv->param)
            return Query(path, pv, q);
    }
    switch (pv->param) {
    case 0xff00012:
        pv->value.int32 = static_cast<std::int32_t>(('Q' << 24) | ('E' << 16) | ('M' << 8) | ' ');
        return ML_STATUS_NO_ERROR;
    case 0xff04012: return Single(pv, path->devinfo ? path->devinfo->card : path->card);
    case 0xff05012: return Single(pv, path->device.jpeg2kcount);
    case 0xff06012: return Single(pv, path->devinfo ? path->devinfo->channel : path->channel);
    case 0xff07012: return Single(pv, path->device.rawcount);
    case 0xff10012: pv->value.int32 = 0x6000000; return ML_STATUS_NO_ERROR;
    case 0xff12021: return BoardTypeName(path, pv);
    case 0xff14012: {
        if (path->device.rawcount <= 0)
            return Single(pv, 0);
        sv_handle* raw = path->rawcount > 0 ? path->renderdev[path->rawfirst].sv : nullptr;
        int answer = 0;
        const int r = sv_query(raw, 2, 0, &answer);
        if (r != SV_OK) {
            qemml_log_warning(path, "qemml_getcontrols_qemstatus: sv_query(raw, SV_QUERY_VERSION_DRIVER) = %d '%s'", r,
                              sv_errortext(r));
            return ML_STATUS_INVALID_PARAMETER;
        }
        return Single(pv, RotateLeft8(answer));
    }
    case ML_QEMSTATUS_RANDOM_POINTER: return RandomBytes(path, pv);
    case ML_QEMSTATUS_TIME_POINTER: return ClockText(path, pv);
    case ML_QEMSTATUS_PUBLICKEY_POINTER: return PublicKey(path, pv);
    case 0xff43021: return RasterStatus(path, pv);
    default:
        qemml_log_error(path, "qemml_getcontrols_qemstatus: Unknown command %08x", static_cast<unsigned>(pv->param));
        return ML_STATUS_INVALID_PARAMETER;
    }
}
