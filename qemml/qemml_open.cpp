// Opening and closing board paths and virtual paths.
#include "qemml/qemml_open.h"
#include "qemml/qemml_burnin.h"
#include "qemml/qemml_subtitle.h"

#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/base/qemml_sv.h"
#include "qemml/qemml.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_controls.h"
#include "qemml/qemml_issue.h"
#include "qemml/qemml_memory.h"
#include "qemml/qemml_queue.h"
#include "qemml/qemml_render.h"
#include "qemml/qemml_renderapi.h"
#include "qemml/qemml_thread.h"
#include "platform/sv/sv.h"

#include "render/qemrender.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <new>

const std::uint32_t qemml_idword_masks[4] = {0x5a3c96e1u, 0x0f1e2d3cu, 0xc3a55a3cu, 0x96e15a0fu};

namespace {

constexpr const char* kSource = "qemml";

// Board queries and options of the open.
enum : int {
    kQueryIdentity = 5,
    kQueryDeviceType = 13,
    kQueryAudioFrequency = 15,
    kQueryAudioChannels = 36,
    kQuerySerial = 126,
    kQueryDeviceWord = 0x1000c,
    kOptionIoMode = 23,
    kOptionAudioChannels = 63,
    kOptionVideoMode = 68,
    kOptionDebugIndex = 192,
    kOptionRouting = 207,
    kOptionLinks = 0x10006,
    kOptionLinkMask = 0x10007,
};

enum : int {
    kOpenProgramModeA = 11,
    kOpenProgram = 8,
    kOpenTypeAll = 511,
    kOpenTypeDdrOutput = 499,
    kOpenTypeInputFallback = 12,
    kOpenTypeSecurity = 0x40000,
};

int BoardGeneration(int type)
{
    switch (type) {
    case 18: case 19: return 1;
    case 21: case 22: case 25: case 26: return 2;
    case 28: case 29: return 3;
    default: return 0;
    }
}

// Operation capability words of a coprocessor board (stored board type).
void CoprocessorCapabilities(int type, std::int32_t* words)
{
    auto set = [&](std::initializer_list<int> indexes, std::int32_t value) {
        for (int k : indexes)
            words[k] = value;
    };
    switch (type) {
    case 20: case 23: set({0, 1, 2, 3, 4, 6, 11, 12, 13}, QEMML_EXECUTOR_PELKA); break;
    case 31: set({0, 2, 4, 8, 9, 11, 12, 13}, QEMML_EXECUTOR_PELKA3); break;
    case 24: set({6, 8, 10}, QEMML_EXECUTOR_RAW24); break;
    case 30: set({8, 9, 10}, QEMML_EXECUTOR_PELKA3); break;
    default: break;
    }
}

int RenderError(void* user, const char* text)
{
    qemml_log_error_text(user, text);
    return 0;
}

int RenderTrace(void* user, const char* text)
{
    qemml_log_text(user, text);
    return 0;
}

std::uint64_t PerformanceCounter()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec);
}

// Releases what a board path open has built so far, in the order of the
// close.
void ReleaseBoardPath(qemml_path* path)
{
    if (path->queues) {
        mlDIQueueFlush(path->queues);
        qemml_queue_close(path);
    }
    qemrender_close(path->render);
    path->render = nullptr;
    for (qemml_renderdev& entry : path->renderdev) {
        if (entry.sv && entry.sv != path->sv)
            sv_close(entry.sv);
        entry = qemml_renderdev();
    }
    if (path->security)
        sv_close(path->security);
    path->security = nullptr;
    if (path->sv)
        sv_close(path->sv);
    path->sv = nullptr;
    qemml_memory_exit(path);
    delete path;
}

// Opens one coprocessor board: its handle and type, or null after the
// logged reason.
sv_handle* OpenCoprocessor(qemml_path* path, const char* device, bool raw, int* type, int* linkmask)
{
    sv_handle* sv = nullptr;
    int result = sv_openex(&sv, device, kOpenProgramModeA, 0, 0, 0);
    if (result != SV_OK) {
        qemml_log_fatal(path, "ddOpen: sv_openex(render(%s)) failed %s", device, sv_errortext(result));
        return nullptr;
    }
    result = sv_query(sv, kQueryDeviceType, 0, type);
    if (result != SV_OK) {
        if (raw)
            qemml_log_error(path, "ddOpen: sv_query(SV_QUERY_DEVTYPE) invalid device");
        else
            qemml_log_error(path, "ddOpen: sv_query(SV_QUERY_DEVTYPE) failed %s", sv_errortext(result));
        sv_close(sv);
        return nullptr;
    }
    const bool accepted = raw ? (*type == 24 || *type == 30) : (*type == 20 || *type == 23 || *type == 31);
    if (!accepted) {
        if (raw)
            qemml_log_fatal(path, "ddOpen: sv_openex(render(%s)) failed %s", device, sv_errortext(0));
        else
            qemml_log_error(path, "ddOpen: sv_query(SV_QUERY_DEVTYPE) invalid device");
        sv_close(sv);
        return nullptr;
    }
    int mask = 0;
    result = sv_option_get(sv, kOptionLinkMask, &mask);
    if (result != SV_OK) {
        qemml_log_error(path, "ddOpen: sv_option_get() failed %s", sv_errortext(result));
        sv_close(sv);
        return nullptr;
    }
    *linkmask |= mask;
    return sv;
}

void OpenCoprocessors(qemml_path* path, const qemml_devinfo* device)
{
    int linkmask = 0;
    int filled = 0;
    path->jpeg2kfirst = 0;
    for (int i = 0; i < device->tail.jpeg2kcount && i < 4 && filled < 4; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "PCI,card:%d", device->tail.jpeg2kcards[i]);
        int type = 0;
        sv_handle* sv = OpenCoprocessor(path, name, false, &type, &linkmask);
        if (!sv)
            continue;
        qemml_renderdev& entry = path->renderdev[filled++];
        entry.sv = sv;
        entry.boardtype = type;
        CoprocessorCapabilities(type, entry.capabilities);
        ++path->jpeg2kcount;
    }
    path->rawfirst = filled;
    if (path->output) {
        for (int card = 0; card < device->tail.rawcount && filled < 4; ++card) {
            char name[64];
            std::snprintf(name, sizeof name, "%s,card:%d", "RAW", card);
            int type = 0;
            sv_handle* sv = OpenCoprocessor(path, name, true, &type, &linkmask);
            if (!sv)
                continue;
            qemml_renderdev& entry = path->renderdev[filled++];
            entry.sv = sv;
            entry.boardtype = type == 30 ? 31 : type;
            CoprocessorCapabilities(type, entry.capabilities);
            ++path->rawcount;
        }
    }
    path->coprocount = path->jpeg2kcount + path->rawcount;

    if (device->tail.securitycard >= 0) {
        char name[64];
        std::snprintf(name, sizeof name, "PCI,card:%d", device->tail.securitycard);
        const int result = sv_openex(&path->security, name, kOpenProgramModeA, kOpenTypeSecurity, 0, 0);
        if (result != SV_OK) {
            qemml_log_fatal(path, "ddOpen: sv_openex(security(%s)) failed %s", name, sv_errortext(result));
            path->security = nullptr;
        }
    }

    if (linkmask != 0) {
        const int result = sv_option_set(path->sv, kOptionLinks, linkmask);
        if (result != SV_OK)
            qemml_log_warning(path, "ddOpen: sv_option_set(0x10006) failed %s", sv_errortext(result));
    }
    if (path->coprocount > 0) {
        int links = 0;
        int result = sv_option_get(path->sv, kOptionLinkMask, &links);
        if (result != SV_OK) {
            qemml_log_warning(path, "ddOpen: sv_option_get(0x10007) failed %s", sv_errortext(result));
        } else {
            for (qemml_renderdev& entry : path->renderdev) {
                if (!entry.sv)
                    continue;
                result = sv_option_set(entry.sv, kOptionLinks, links);
                if (result != SV_OK)
                    qemml_log_warning(path, "ddOpen: sv_option_set(render 0x10006) failed %s", sv_errortext(result));
            }
        }
    }
}

void SetCapabilityMasks(qemml_path* path)
{
    std::int32_t* words = path->device.capabilities;
    for (int k = 0; k < QEMML_OPERATIONS; ++k)
        words[k] = 0;
    for (const qemml_renderdev& entry : path->renderdev) {
        for (int k = 0; k < QEMML_OPERATIONS; ++k)
            words[k] |= entry.capabilities[k];
    }
    for (int k : {0, 2, 4, 6, 8, 9, 11, 12, 13})
        words[k] |= QEMML_EXECUTOR_HOST;
}

void SetIdentificationWords(qemml_path* path)
{
    int serial = 0;
    int result = sv_query(path->sv, kQuerySerial, 0, &serial);
    if (result != SV_OK) {
        qemml_log(path, "ddOpen: sv_query(SV_QUERY_SERIALNUMBER) failed %s", sv_errortext(result));
        serial = 0;
    }
    int identity = 0;
    result = sv_query(path->sv, kQueryIdentity, 0, &identity);
    if (result != SV_OK) {
        qemml_log(path, "ddOpen: sv_query(5) failed %s", sv_errortext(result));
        identity = 0;
    }
    const std::uint64_t counter = PerformanceCounter();
    path->idwords[0] = static_cast<std::uint32_t>(serial) ^ qemml_idword_masks[0];
    path->idwords[1] = static_cast<std::uint32_t>(counter) ^ qemml_idword_masks[1];
    path->idwords[2] = static_cast<std::uint32_t>(counter >> 32) ^ qemml_idword_masks[2];
    path->idwords[3] = static_cast<std::uint32_t>(identity) ^ qemml_idword_masks[3];
}

void ReadAudioSettings(qemml_path* path, const qemml_devinfo* device)
{
    int pairs = 0;
    int result = sv_jack_query(path->sv, path->jack, kQueryAudioChannels, 0, &pairs);
    if (result != SV_OK) {
        qemml_log_error(path, "ddOpen: sv_jack_query(SV_QUERY_AUDIOCHANNELS) failed %s", sv_errortext(result));
        pairs = 0;
    }
    int rate = 0;
    result = sv_query(path->sv, kQueryAudioFrequency, 0, &rate);
    if (result != SV_OK) {
        qemml_log_error(path, "ddOpen: sv_query(SV_QUERY_AUDIOFREQ) failed %s", sv_errortext(result));
        rate = 48000;
    }
    const int half = device->tail.audiochannels / 2;
    if (pairs != half) {
        result = sv_option_set(path->sv, kOptionAudioChannels, half);
        if (result != SV_OK) {
            qemml_log_error(path, "ddOpen: sv_options_set(SV_OPTION_AUDIOCHANNELS) failed %s", sv_errortext(result));
            pairs = 0;
        } else {
            pairs = half;
        }
    }
    qemml_audioparams& audio = path->params.audio;
    audio.precision = 24;
    audio.format = ML_AUDIO_FORMAT_S24in32L;
    audio.channels = 2 * pairs;
    audio.rate = rate;
}

void ReadVideoSettings(qemml_path* path)
{
    int iomode = 0;
    int result = sv_jack_option_get(path->sv, path->jack, kOptionIoMode, &iomode);
    if (result != SV_OK) {
        qemml_log_error(path, "ddOpen: sv_jack_option_get(SV_OPTION_IOMODE) failed %s", sv_errortext(result));
        iomode = 0;
    }
    int videomode = 0;
    result = sv_jack_option_get(path->sv, path->jack, kOptionVideoMode, &videomode);
    if (result != SV_OK) {
        qemml_log_error(path, "ddOpen: sv_jack_option_get(SV_OPTION_VIDEOMODE) failed %s", sv_errortext(result));
        videomode = 0;
    }
    int routing = 0;
    result = sv_option_get(path->sv, kOptionRouting, &routing);
    if (result != SV_OK) {
        qemml_log_warning(path, "ddOpen: sv_option_get(SV_OPTION_ROUTING) failed %d '%s'", result,
                          sv_errortext(result));
        routing = 0;
    }
    path->params.video.routing = routing;
    qemml_iomode_format(path, &path->params.video, videomode, iomode, nullptr, nullptr, nullptr);
    qemml_updateparams_videomode(path, &path->params.video, videomode);
    qemml_updateparams_iomode(path, path->jack);
    qemml_updateparam_imagechannel(path, &path->params.image);
}

}  // namespace

void qemml_path_init(qemml_path* path)
{
    if (!path)
        return;
    path->workingcolorformat = ProcessingCoreFramework::ColorFormat();
    path->workingimageformat = ProcessingCoreFramework::ImageFormat();
    path->params.colorformat = ProcessingCoreFramework::ColorFormat();
}

int ddOpen(qemml_devinfo* device, std::int64_t id, void* reserved, const MLpv* options, qemml_path** place)
{
    (void)reserved;
    if (qemml_id_objecttype(id) != QEMML_TYPE_PATH || qemml_id_index(id) > 2 || !device)
        return ML_STATUS_INVALID_ID;
    const int index = qemml_id_index(id);
    qemml_path* path = new (std::nothrow) qemml_path();
    if (!path) {
        qemml_log_error(nullptr, "ddOpen: no memory for the path");
        return ML_STATUS_OUT_OF_MEMORY;
    }
    qemml_path_init(path);
    path->devinfo = device;
    path->pathindex = index;

    float fraction = 0.0f;
    if (options) {
        for (const MLpv* p = options; p->param != 0; ++p) {
            if (p->param == ML_OPEN_QEM_RENDER_FRACTION_REAL32)
                fraction = p->value.real32;
        }
    }
    path->renderfraction = fraction;

    QemRenderConfig config{};
    config.threads = -2;
    config.fraction = fraction;
    path->render = qemrender_init(QEMRENDER_CONFIG_VERSION, &config);
    if (!path->render) {
        qemml_log_error(path, "ddOpen: qemrender_init() failed");
        delete path;
        return ML_STATUS_OUT_OF_MEMORY;
    }
    if (!qemml_memory_init(path, options)) {
        qemrender_close(path->render);
        delete path;
        return ML_STATUS_OUT_OF_MEMORY;
    }
    qemrender_set_callback(path->render, "error", reinterpret_cast<qemrender_function>(&RenderError), path);
    qemrender_set_callback(path->render, "trace", reinterpret_cast<qemrender_function>(&RenderTrace), path);
    qemrender_set_callback(path->render, "malloc", reinterpret_cast<qemrender_function>(&qemml_render_malloc_callback),
                           path);
    qemrender_set_callback(path->render, "free", reinterpret_cast<qemrender_function>(&qemml_render_free_callback),
                           path);
    qemrender_set_callback(path->render, "setevent", reinterpret_cast<qemrender_function>(&qemml_jp2k_setevent),
                           path);
    qemrender_set_callback(path->render, "resetevent",
                           reinterpret_cast<qemrender_function>(&qemml_jp2k_resetevent), path);
    if (!qemml_jp2k(path)) {
        qemrender_close(path->render);
        delete path;
        return ML_STATUS_OUT_OF_MEMORY;
    }

    if (options) {
        for (const MLpv* p = options; p->param != 0; ++p) {
            if (p->param != ML_OPEN_QEM_MODE_INT32)
                continue;
            if (p->value.int32 == QEM_OPEN_MODE_A) {
                path->openmode.modeA = 1;
                path->openmode.ddr = 0;
            } else if (p->value.int32 == QEM_OPEN_MODE_DDR) {
                path->openmode.modeA = 1;
                path->openmode.ddr = 1;
            }
        }
    }

    const int created = mlDIQueueCreate(nullptr, 0, nullptr, &path->queues);
    if (created != ML_STATUS_NO_ERROR) {
        qemml_log_error(path, "ddOpen: mlDIQueueCreate() returned %d", created);
        ReleaseBoardPath(path);
        return ML_STATUS_OUT_OF_MEMORY;
    }

    path->state.store(ML_DEVICE_STATE_READY);
    path->direction = index;
    int opentype = kOpenTypeAll;
    int fallback = kOpenTypeAll;
    if (index == 0) {
        path->output = 1;
        opentype = path->openmode.ddr ? kOpenTypeDdrOutput : kOpenTypeAll;
    } else if (index == 1) {
        path->output = 0;
        fallback = kOpenTypeInputFallback;
    } else {
        QEMML_PROGRAM_ERROR(path, kSource);
        ReleaseBoardPath(path);
        return ML_STATUS_DEVICE_UNAVAILABLE;
    }

    char name[64];
    std::snprintf(name, sizeof name, "PCI,card:%d,channel:%d", device->card, device->channel);
    const int program = path->openmode.modeA ? kOpenProgramModeA : kOpenProgram;
    int result = sv_openex(&path->sv, name, program, opentype, 0, 0);
    if (result != SV_OK && index == 1 && path->openmode.modeA)
        result = sv_openex(&path->sv, name, program, fallback, 0, 0);
    if (result != SV_OK) {
        qemml_log_error(path, "ddOpen: sv_openex(%s) failed %s", name, sv_errortext(result));
        path->sv = nullptr;
        ReleaseBoardPath(path);
        return ML_STATUS_DEVICE_UNAVAILABLE;
    }

    int type = 0;
    result = sv_query(path->sv, kQueryDeviceType, 0, &type);
    if (result != SV_OK) {
        qemml_log_error(path, "ddOpen: sv_query(SV_QUERY_DEVTYPE) failed %s", sv_errortext(result));
        type = 0;
    }
    path->boardgeneration = BoardGeneration(type);
    path->boardtype = type;
    path->card = device->card;
    path->channel = device->channel;

    char jackname[32] = {};
    std::snprintf(jackname, sizeof jackname, "%s", index == 0 ? "output" : "input");
    int jack = 0;
    result = sv_jack_find(path->sv, -1, jackname, sizeof jackname, &jack);
    if (result != SV_OK) {
        qemml_log_error(path, "ddOpen: sv_jack_find() failed %s", sv_errortext(result));
        ReleaseBoardPath(path);
        return ML_STATUS_DEVICE_UNAVAILABLE;
    }
    path->jack = jack;

    result = sv_jack_option_set(path->sv, jack, kOptionDebugIndex, device->devicenumber);
    if (result != SV_OK)
        qemml_log_error(path, "ddOpen: sv_jack_option_set(SV_OPTION_DEBUGINDEX) failed %s", sv_errortext(result));

    int word = 0;
    if (sv_query(path->sv, kQueryDeviceWord, 0, &word) != SV_OK)
        word = 0;
    device->tail.query1000c = word;

    ReadAudioSettings(path, device);
    ReadVideoSettings(path);

    path->device = device->tail;
    path->jpeg2kcount = 0;
    path->rawcount = 0;
    path->coprocount = 0;
    if (!(index == 1 && path->openmode.ddr))
        OpenCoprocessors(path, device);
    SetCapabilityMasks(path);
    SetIdentificationWords(path);

    // The burn-in table with font slot 0, and the subtitle renderer; a
    // font that cannot be built leaves slot 0 empty (logged) and burn-in
    // texts then draw nothing.
    path->burnin = qemml_burnin_ptr(new (std::nothrow) qemml_burnin_resources(),
                                    [](qemml_burnin_resources* table) {
                                        burnin_resources_free(table);
                                        delete table;
                                    });
    if (path->burnin) {
        burnin_resources_reset(path->burnin.get());
        burnin_font_create(path, path->burnin.get(), 0, "Arial", 16, 30, 1, 1, 1);
    } else {
        qemml_log_error(path, "ddOpen: no memory for the burn-in resources");
    }
    path->subtitle = qemml_subtitle_ptr(new (std::nothrow) qemml_subtitlerender(), [](qemml_subtitlerender* context) {
        subtitlerender_ft2_free(context);
        delete context;
    });
    if (!path->subtitle || subtitlerender_ft2_init(path, path->subtitle.get(), path->burnin.get()) != 0)
        qemml_log_error(path, "ddOpen: the subtitle renderer cannot start");

    *place = path;
    return ML_STATUS_NO_ERROR;
}

int qemml_open_virtual(qemml_path* boardpath, std::int64_t id, const MLpv* options, qemml_path** handle)
{
    (void)options;
    qemml_path* path = new (std::nothrow) qemml_path();
    if (!path) {
        qemml_log_error(boardpath, "qemml_open_virtual: no memory for the path");
        return ML_STATUS_OUT_OF_MEMORY;
    }
    qemml_path_init(path);
    path->pathindex = qemml_id_index(id);
    if (mlDIQueueCreate(nullptr, 0, nullptr, &path->queues) != ML_STATUS_NO_ERROR) {
        qemml_log_error(boardpath, "qemml_open_virtual: mlDIQueueCreate() failed");
        mlDIQueueDestroy(path->queues);
        delete path;
        return ML_STATUS_OUT_OF_MEMORY;
    }
    path->isvirtual = 1;
    path->output = 0;
    if (qemml_thread_createevents(path) != ML_STATUS_NO_ERROR) {
        qemml_log_fatal(boardpath, "qemml_thread_start: creating events failed");
        qemml_thread_closeevents(path);
        mlDIQueueDestroy(path->queues);
        delete path;
        return ML_STATUS_INTERNAL_ERROR;
    }
    qemml_thread& record = path->issuethread;
    const int error = qemml_thread_create(path, &record, &IssueThread, "qemml::IssueThreadVirtual", 0);
    if (error != 0) {
        qemml_log_fatal(boardpath, "qemml_thread_start: issuethreadvirtual create failed, gle=%d", error);
        qemml_thread_closeevents(path);
        mlDIQueueDestroy(path->queues);
        delete path;
        return ML_STATUS_INTERNAL_ERROR;
    }
    *handle = path;
    return ML_STATUS_NO_ERROR;
}

int qemml_open(std::int64_t id, const MLpv* options, MLopenid* handle)
{
    const int device = qemml_id_devicefield(id) - 1;
    const int index = qemml_id_checkindex(id);
    const bool valid = device >= 0 && device < qemml_device_count() && index <= 1;
    qemml_devtable& table = qemml_devtable_get();
    std::lock_guard lock(table.lock);
    if (!valid)
        return ML_STATUS_INVALID_ID;
    if (!handle) {
        qemml_log_error(nullptr, "mlOpen: no place for the handle");
        return ML_STATUS_INVALID_ARGUMENT;
    }
    qemml_devslot& slot = table.devices[device];
    int status = ML_STATUS_NO_ERROR;
    qemml_path* opened = nullptr;
    if (qemml_id_objecttype(id) == QEMML_TYPE_VIRTUAL) {
        status = qemml_open_virtual(slot.paths[index], id, options, &opened);
        if (status == ML_STATUS_NO_ERROR) {
            opened->deviceindex = device;
            opened->pathindex2 = index;
            opened->nextvirtual = nullptr;
            if (slot.virtualtail)
                slot.virtualtail->nextvirtual = opened;
            else
                slot.virtualhead = opened;
            slot.virtualtail = opened;
        }
    } else if (slot.paths[index]) {
        // The slot names the path that holds the board's jack until it is
        // closed; a second open would take the slot from it.
        qemml_log_error(slot.paths[index], "mlOpen: path %d of %s is already open", index, slot.info->name);
        status = ML_STATUS_DEVICE_UNAVAILABLE;
    } else {
        status = ddOpen(slot.info, id, nullptr, options, &slot.paths[index]);
        opened = slot.paths[index];
        if (opened) {
            opened->deviceindex = device;
            opened->pathindex2 = index;
        }
    }
    *handle = status == ML_STATUS_NO_ERROR ? static_cast<MLopenid>(reinterpret_cast<std::intptr_t>(opened)) : 0;
    return status;
}

namespace {

// Takes path out of the device table: true when the table held it. Runs
// under the global lock, so that of two closes of one handle only one finds
// it; paths are compared, never read, until they are found.
bool UnregisterPath(qemml_devtable& table, qemml_path* path)
{
    for (qemml_devslot& slot : table.devices) {
        for (qemml_path*& p : slot.paths) {
            if (p == path) {
                p = nullptr;
                return true;
            }
        }
        qemml_path* previous = nullptr;
        for (qemml_path* p = slot.virtualhead; p; previous = p, p = p->nextvirtual) {
            if (p != path)
                continue;
            if (previous)
                previous->nextvirtual = p->nextvirtual;
            else
                slot.virtualhead = p->nextvirtual;
            if (slot.virtualtail == p)
                slot.virtualtail = previous;
            return true;
        }
    }
    return false;
}

}  // namespace

int qemml_close(qemml_path* path)
{
    if (path) {
        qemml_devtable& table = qemml_devtable_get();
        std::lock_guard lock(table.lock);
        if (!UnregisterPath(table, path)) {
            // A handle closed before, or one the library never gave out.
            qemml_log_error(nullptr, "mlClose: %p is not an open path", static_cast<void*>(path));
            return ML_STATUS_INTERNAL_ERROR;
        }
    }
    return ddClose(path, path);
}

void qemml_queue_close(qemml_path* path)
{
    if (!path || !path->queues)
        return;
    mlDIQueueFlush(path->queues);
    int type = 0;
    MLpv* list = nullptr;
    qemml_bufferinfo* record = nullptr;
    int size = 0;
    while (mlDIQueueReceive(path->queues, &type, &list, &record, &size) == ML_STATUS_NO_ERROR) {
        if (record && size == static_cast<int>(sizeof(qemml_bufferinfo)))
            qemml_free_renderinternal(path, record);
    }
    mlDIQueueDestroy(path->queues);
    path->queues = nullptr;
}

int ddClose(qemml_path* path, qemml_path* again)
{
    (void)again;
    if (!path) {
        qemml_log_error(nullptr, "ddClose: pqemml == NULL");
        return ML_STATUS_INTERNAL_ERROR;
    }
    if (path->isvirtual) {
        qemml_thread_stop(path);
        qemml_queue_close(path);
        delete path;
        return ML_STATUS_NO_ERROR;
    }
    qemml_log(path, path->direction == 0 ? "ddClose(output)" : path->direction == 1 ? "ddClose(input)" : "ddClose(?)");

    MLpv finish[2] = {};
    finish[0].param = ML_DEVICE_STATE_INT32;
    finish[0].value.int32 = ML_DEVICE_STATE_FINISHING;
    finish[0].length = 1;
    qemml_setcontrols(path, finish, 0);

    qemml_log(path, "ddClose - Before Wait\n");
    qemml_transition_lock(path);
    qemml_thread_stop(path);
    qemml_transition_unlock(path);
    qemml_log(path, "ddClose - After Wait\n");

    qemml_queue_close(path);
    qemrender_close(path->render);
    path->render = nullptr;

    for (qemml_renderdev& entry : path->renderdev) {
        if (!entry.sv || entry.sv == path->sv)
            continue;
        const int result = sv_close(entry.sv);
        if (result != SV_OK)
            qemml_log_error(path, "ddClose: sv_close(render) failed %d '%s'", result, sv_errortext(result));
        entry.sv = nullptr;
    }
    if (path->security) {
        const int result = sv_close(path->security);
        if (result != SV_OK)
            qemml_log_error(path, "ddClose: sv_close(security) failed %d '%s'", result, sv_errortext(result));
        path->security = nullptr;
    }
    if (path->sv) {
        const int result = sv_close(path->sv);
        if (result != SV_OK)
            qemml_log_error(path, "ddClose: sv_close() failed %d '%s'", result, sv_errortext(result));
        path->sv = nullptr;
    }
    qemml_memory_exit(path);
    delete path;
    return ML_STATUS_NO_ERROR;
}
