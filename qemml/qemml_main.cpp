// The exported ML functions. Each is a thin entry with C linkage over the
// library's own functions; no C++ exception leaves through them.
#include "qemml/ml.h"

#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_caps.h"
#include "qemml/qemml_controls.h"
#include "qemml/qemml_open.h"
#include "qemml/qemml_queue.h"
#include "qemml/qemml_render.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Both constants must change together: "qemvideo" is eight characters, and the length serves as
// the compare count in HasPrefix and as the offset of the device number behind the prefix.
constexpr const char* kPrefix = "qemvideo";
constexpr std::size_t kPrefixLength = 8;

// A handle is the path's address carried in an integer. The cast checks nothing, so a stale handle
// gives a non-null pointer that must not be dereferenced before it has been looked up.
qemml_path* PathOf(MLopenid handle)
{
    return reinterpret_cast<qemml_path*>(static_cast<std::intptr_t>(handle));
}

// The open path of a handle, or null after the logged reason: a null handle,
// or one that names no open path (closed before, or never given out).
qemml_path* OpenPath(MLopenid handle, const char* entry)
{
    qemml_path* path = PathOf(handle);
    if (!path) {
        qemml_log_error(nullptr, "%s: no path", entry);
        return nullptr;
    }
    // Has to come before any member access, because the null test alone lets the handle of a
    // closed path through. The log calls here pass a null path, since there is no usable one to
    // log against.
    if (!qemml_path_known(path)) {
        qemml_log_error(nullptr, "%s: %p is not an open path", entry, static_cast<void*>(path));
        return nullptr;
    }
    return path;
}

// The device number after the "qemvideo" prefix: leading blanks and a sign,
// digits up to the first non-digit, no digits 0. Values beyond 32 bits are
// held at the nearest limit.
long long DeviceNumber(const char* name)
{
    // Relies on HasPrefix having accepted the name, otherwise the offset could lie past the end of
    // the string. For "qemvideo 12x" the parse starts at the blank and yields 12.
    const char* p = name + kPrefixLength;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        // Holding the value one above INT_MAX keeps the next multiplication far inside long long,
        // however many digits follow. The extra one lets a negated value reach -2147483648, while
        // a positive one is lowered to 2147483647 after the loop.
        if (value > INT_MAX)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    return value;
}

// Accepts a null name and answers false for it. Only the first eight characters count, so the bare
// prefix and a prefix with any tail both pass.
bool HasPrefix(const char* name)
{
    return name && std::strncmp(name, kPrefix, kPrefixLength) == 0;
}

// The device field starts at bit 44 and counts from one, so that zero can mean no device. Number 0
// gives 0x2000100000000000 and number 2 gives 0x2000300000000000.
std::int64_t DeviceIdOfNumber(long long number)
{
    return static_cast<std::int64_t>(0x2000000000000000ULL |
                                     (static_cast<std::uint64_t>(number + 1) << 44));
}

// The path identifier that mlPvGetCapabilities answers for: an open path's
// handle, or an identifier of a device, jack or path of a registered device.
// The handle is looked up among the path slots under the global lock and
// never read: a path that closes meanwhile is simply not found.
bool CapabilityPath(MLint64 object, std::int64_t* path, int* device)
{
    qemml_devtable& table = qemml_devtable_get();
    {
        std::lock_guard lock(table.lock);
        for (int d = 0; d < table.count; ++d) {
            for (int p = 0; p < QEMML_PATHS; ++p) {
                // The test for zero keeps object 0 from matching a path slot that holds null. Only
                // pointer values are compared.
                if (object != 0 && table.devices[d].paths[p] == PathOf(object)) {
                    *device = d;
                    *path = qemml_make_path_id(0x0030000000000000LL | (static_cast<std::int64_t>(d + 1) << 44), p);
                    return true;
                }
            }
        }
    }
    // Reached when no slot holds the value, which is then decoded as an identifier. A device field
    // of 0 turns into -1 here and is refused by the d < 0 test below.
    const int type = qemml_id_objecttype(object);
    const int d = qemml_id_devicefield(object) - 1;
    if ((type != QEMML_TYPE_DEVICE && type != QEMML_TYPE_JACK && type != QEMML_TYPE_PATH) || d < 0 ||
        d >= qemml_device_count())
        return false;
    *device = d;
    *path = qemml_make_path_id(0x0030000000000000LL | (static_cast<std::int64_t>(d + 1) << 44),
                               qemml_id_checkindex(object));
    return true;
}

// Rewrites the caller's own list in place, so the caller sees the changed parameters afterwards. A
// null list is left alone; any other must end with an entry whose param is 0.
void RenameBoardAudioControls(MLpv* list)
{
    for (MLpv* pv = list; pv && pv->param != 0; ++pv) {
        switch (pv->param) {
        case ML_AUDIO_INPUT_INT32:
        case ML_AUDIO_ANALOGOUT_INT32:
        case ML_AUDIO_MAXAIV_INT32:
        case ML_AUDIO_NOFADING_INT32:
            // A class 0x700000 identifier: accepted without effect.
            pv->param = 0x7ff012;
            break;
        default:
            break;
        }
    }
}

}  // namespace

extern "C" {

// NVIDIA Optimus drivers look this symbol up by name, so the spelling and the C linkage have to
// stay.
MLint32 NvOptimusEnablementCuda = 1;

MLstatus mlGetVersion(MLint32* major, MLint32* minor)
{
    if (major)
        *major = 1;
    if (minor)
        *minor = 0;
    return ML_STATUS_NO_ERROR;
}

MLstatus mlPvToString(MLint64 object, MLpv* pv, char* text, MLint32* length)
{
    return ML_STATUS_INVALID_ARGUMENT;
}

// The list must end with an entry whose param is 0. The match is tested before the end, so a
// search for param 0 returns the terminating entry instead of null, which gives a caller the end
// of the list.
MLpv* mlPvFind(MLpv* list, MLint64 param)
{
    if (!list)
        return nullptr;
    for (MLpv* pv = list;; ++pv) {
        if (pv->param == param)
            return pv;
        if (pv->param == 0)
            return nullptr;
    }
}

// The number is not checked against the registered devices here; mluFindJackByName does that when
// the identifier is used. The system argument has no influence on the result.
MLstatus mluFindDeviceByName(MLint64 system, const char* name, MLint64* device)
{
    if (!HasPrefix(name)) {
        qemml_log_error(nullptr, "mluFindDeviceByName: no device named \"%.64s\"", name ? name : "");
        return ML_STATUS_INVALID_ARGUMENT;
    }
    if (device)
        *device = DeviceIdOfNumber(name[kPrefixLength] ? DeviceNumber(name) : 0);
    return ML_STATUS_NO_ERROR;
}

MLstatus mluFindJackByName(MLint64 device, const char* name, MLint64* jack)
{
    const int d = qemml_id_devicefield(device);
    // The field is compared in its one-based form, hence d > count here, where the functions that
    // subtract one first use >=.
    if (d == 0 || d > qemml_device_count() || qemml_id_checkindex(device) > 1) {
        qemml_log_error(nullptr, "mluFindJackByName: %016llx names no device",
                        static_cast<unsigned long long>(device));
        return ML_STATUS_INVALID_ID;
    }
    // Keeps just the four device bits, which are then merged into the jack's fixed pattern. Device
    // 0x2000300000000000 with "VideoOut" gives 0x4030300000000000.
    const std::uint64_t field = static_cast<std::uint64_t>(device) & 0x0000f00000000000ULL;
    std::uint64_t id = 0;
    if (name && std::strcmp(name, "VideoOut") == 0)
        id = 0x4030000000000000ULL | field;
    else if (name && std::strcmp(name, "VideoIn") == 0)
        id = 0x4030000100000000ULL | field;
    else if (name && (std::strcmp(name, "VirtualIn") == 0 || std::strcmp(name, "OverlayIn") == 0))
        id = 0x7030000000000000ULL | field;
    // Zero can stand for "no match" because each known name sets high bits. An unknown name clears
    // *jack, while a refused device returns earlier and leaves it as it was.
    if (id == 0) {
        if (jack)
            *jack = 0;
        qemml_log_error(nullptr, "mluFindJackByName: no jack named \"%.64s\"", name ? name : "");
        return ML_STATUS_INVALID_ARGUMENT;
    }
    if (jack)
        *jack = static_cast<MLint64>(id);
    return ML_STATUS_NO_ERROR;
}

// Jack and path share one identifier, so the value is handed through unchecked; mlOpenByName
// relies on the same identity when it opens a jack identifier directly.
MLstatus mluFindPathToJack(MLint64 jack, MLint64* path)
{
    if (path)
        *path = jack;
    return ML_STATUS_NO_ERROR;
}

MLstatus mluFindPathFromJack(MLint64 jack, MLint64* path)
{
    return mluFindPathToJack(jack, path);
}

MLstatus mlGetCapabilities(MLint64 object, MLpv** capabilities)
{
    // The system object is answered first, before the value is taken apart as a device identifier.
    if (object == ML_SYSTEM_LOCALHOST)
        return qemml_caps_system(capabilities);
    const int d = qemml_id_devicefield(object) - 1;
    if (d < 0 || d >= qemml_device_count() || qemml_id_checkindex(object) > 1) {
        qemml_log_error(nullptr, "mlGetCapabilities: %016llx names no device, jack or path",
                        static_cast<unsigned long long>(object));
        return ML_STATUS_INVALID_ID;
    }
    const int status = qemml_getcapabilities(object, qemml_device_info(d), capabilities);
    if (status != ML_STATUS_NO_ERROR)
        qemml_log_error(nullptr, "mlGetCapabilities: %016llx answered %d", static_cast<unsigned long long>(object),
                        status);
    return status;
}

MLstatus mlPvGetCapabilities(MLint64 object, MLint64 param, MLpv** capabilities)
{
    std::int64_t path = 0;
    int device = 0;
    if (!CapabilityPath(object, &path, &device)) {
        qemml_log_error(nullptr, "mlPvGetCapabilities: %016llx names no open path, device, jack or path",
                        static_cast<unsigned long long>(object));
        return ML_STATUS_INVALID_ID;
    }
    // Passes on the rebuilt path identifier, not the caller's object, so an open handle arrives
    // here already translated from an address. The log line below prints the rebuilt identifier
    // too.
    const int status = qemml_pvgetcapabilities(path, param, qemml_device_info(device), capabilities);
    if (status != ML_STATUS_NO_ERROR)
        qemml_log_error(nullptr, "mlPvGetCapabilities: %016llx, parameter %08llx answered %d",
                        static_cast<unsigned long long>(path), static_cast<unsigned long long>(param), status);
    return status;
}

// Releases the list with a single std::free, so a capability answer has to be one malloc block.
// Null is accepted.
MLstatus mlFreeCapabilities(MLpv* capabilities)
{
    std::free(capabilities);
    return ML_STATUS_NO_ERROR;
}

MLstatus mlOpen(MLint64 object, MLpv* options, MLopenid* handle)
{
    const int status = qemml_open(object, options, handle);
    if (status == ML_STATUS_INVALID_ID)
        qemml_log_error(nullptr, "mlOpen: %016llx names no path of a registered device",
                        static_cast<unsigned long long>(object));
    return status;
}

// Resolves the device, then the jack on it, and stops at the first failure with that step's
// status. In both cases *handle stays untouched and the lookup has already logged the reason.
MLstatus mlOpenByName(const char* device, const char* jack, MLpv* options, MLopenid* handle)
{
    MLint64 deviceid = 0;
    MLstatus status = mluFindDeviceByName(ML_SYSTEM_LOCALHOST, device, &deviceid);
    if (status != ML_STATUS_NO_ERROR)
        return status;
    MLint64 jackid = 0;
    status = mluFindJackByName(deviceid, jack, &jackid);
    if (status != ML_STATUS_NO_ERROR)
        return status;
    return mlOpen(jackid, options, handle);
}

// Does not go through OpenPath, so the answer for a null or unknown handle comes from qemml_close.
MLstatus mlClose(MLopenid handle)
{
    return qemml_close(PathOf(handle));
}

MLstatus mlBeginTransfer(MLopenid handle)
{
    qemml_path* path = OpenPath(handle, "mlBeginTransfer");
    if (!path)
        return ML_STATUS_INTERNAL_ERROR;
    // The second entry stays zeroed and ends the list. The state change goes straight to
    // qemml_setcontrols, not through the message queue.
    MLpv list[2] = {};
    list[0].param = ML_DEVICE_STATE_INT32;
    list[0].value.int32 = ML_DEVICE_STATE_TRANSFERRING;
    list[0].length = 1;
    return qemml_setcontrols(path, list, 0);
}

MLstatus mlEndTransfer(MLopenid handle)
{
    qemml_path* path = OpenPath(handle, "mlEndTransfer");
    if (!path)
        return ML_STATUS_INTERNAL_ERROR;
    MLpv list[2] = {};
    list[0].param = ML_DEVICE_STATE_INT32;
    list[0].value.int32 = ML_DEVICE_STATE_ABORTING;
    list[0].length = 1;
    return qemml_setcontrols(path, list, 0);
}

MLstatus mlSendBuffers(MLopenid handle, MLpv* buffers)
{
    qemml_path* path = OpenPath(handle, "mlSendBuffers");
    if (!path)
        return ML_STATUS_INTERNAL_ERROR;
    if (!buffers || buffers[0].param == 0) {
        // A buffer message without entries has no picture to play or fill.
        qemml_log_error(path, "mlSendBuffers: the buffer list is empty");
        return ML_STATUS_INVALID_ARGUMENT;
    }
    qemml_bufferinfo* record = qemml_bufferinfo_new();
    if (!record) {
        qemml_log_error(path, "mlSendBuffers: no memory for the buffer record");
        return ML_STATUS_OUT_OF_MEMORY;
    }
    // Stamped before the send, because the message may be taken from the queue as soon as it is
    // in. If the path's counter moves on later, the record still shows the generation it was sent
    // under.
    record->flushgeneration = path->flushgeneration.load();
    const int status = mlDIQueueSend(path->queues, QEMML_MESSAGE_BUFFERS, buffers, record,
                                     static_cast<int>(sizeof(qemml_bufferinfo)));
    // A failed send leaves the record with this function, which must free it. After a successful
    // one it must not be touched here any more.
    if (status != ML_STATUS_NO_ERROR) {
        qemml_bufferinfo_free(record);
        qemml_log_error(path, "mlSendBuffers: the message cannot be queued (%d)", status);
    }
    return status;
}

// Queues the controls behind messages sent earlier, whereas mlSetControls applies them within the
// call. No buffer record goes along, hence the null and the size 0.
MLstatus mlSendControls(MLopenid handle, MLpv* controls)
{
    qemml_path* path = OpenPath(handle, "mlSendControls");
    if (!path)
        return ML_STATUS_INTERNAL_ERROR;
    const int status = mlDIQueueSend(path->queues, QEMML_MESSAGE_CONTROLS, controls, nullptr, 0);
    if (status != ML_STATUS_NO_ERROR)
        qemml_log_error(path, "mlSendControls: the message cannot be queued (%d)", status);
    return status;
}

MLstatus mlSetControls(MLopenid handle, MLpv* controls)
{
    qemml_path* path = OpenPath(handle, "mlSetControls");
    if (!path)
        return ML_STATUS_INTERNAL_ERROR;
    if (path->isvirtual) {
        // The lock spans both the renaming and the setting, so other holders of controllock cannot
        // come in between the two steps.
        std::lock_guard lock(path->controllock);
        RenameBoardAudioControls(controls);
        return qemml_setcontrols(path, controls, 0);
    }
    return qemml_setcontrols(path, controls, 0);
}

MLstatus mlGetControls(MLopenid handle, MLpv* controls)
{
    qemml_path* path = OpenPath(handle, "mlGetControls");
    if (!path)
        return ML_STATUS_INTERNAL_ERROR;
    // A virtual path reports success and leaves the list as the caller filled it, so the values in
    // it are not an answer.
    if (path->isvirtual)
        return ML_STATUS_NO_ERROR;
    return qemml_getcontrols(path, controls);
}

MLstatus mlReceiveMessage(MLopenid handle, MLint32* type, MLpv** reply)
{
    qemml_path* path = OpenPath(handle, "mlReceiveMessage");
    if (!path)
        return ML_STATUS_INTERNAL_ERROR;
    int code = 0;
    MLpv* list = nullptr;
    qemml_bufferinfo* record = nullptr;
    int size = 0;
    const int status = mlDIQueueReceive(path->queues, &code, &list, &record, &size);
    if (status != ML_STATUS_NO_ERROR)
        return status;
    // The size must match exactly before the record is treated as a qemml_bufferinfo; control
    // messages are sent with no record and size 0. The outputs are written only after a successful
    // receive.
    if ((code & 0x10000) && record && size == static_cast<int>(sizeof(qemml_bufferinfo)))
        qemml_free_renderinternal(path, record);
    if (type)
        *type = code;
    if (reply)
        *reply = list;
    return ML_STATUS_NO_ERROR;
}

MLstatus mlGetReceiveWaitHandle(MLopenid handle, MLwaitable* waitable)
{
    qemml_path* path = OpenPath(handle, "mlGetReceiveWaitHandle");
    if (!path)
        return ML_STATUS_INTERNAL_ERROR;
    MLpv list[2] = {};
    list[0].param = ML_QUEUE_RECEIVE_WAITABLE_INT64;
    // Calls qemml_getcontrols directly, since mlGetControls would return early on a virtual path
    // without asking for the waitable. The list starts zeroed, so *waitable becomes 0 if the query
    // fills nothing in; it is written whatever the status.
    const int status = qemml_getcontrols(path, list);
    if (waitable)
        *waitable = static_cast<MLwaitable>(list[0].value.int64);
    return status;
}

}  // extern "C"
