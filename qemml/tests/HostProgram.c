/* A host program of the ML API in plain C: it uses only the exported header
   and the shared library, as an application does. It enumerates the
   simulated boards named by QEM_BOARD_PROFILE, reads the capability lists of
   the system, a device, its jacks and paths and a parameter, opens a path,
   installs its log callback, sets and gets controls, begins a transfer,
   sends controls and a buffer and receives their replies, ends the transfer
   and closes the path. Exit status 0 when every step answered as expected. */
#include "qemml/ml.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>

static int failures = 0;
/* The library calls the log function from its worker threads. */
static int logLines = 0;

#define CHECK(condition)                                                         \
    do {                                                                         \
        if (!(condition)) {                                                      \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                          \
        }                                                                        \
    } while (0)

static int HostLog(int level, const char* text)
{
    (void)level;
    (void)text;
    __atomic_fetch_add(&logLines, 1, __ATOMIC_RELAXED);
    return 0;
}

static MLpv Entry(MLint64 param, MLint32 value)
{
    MLpv pv;
    memset(&pv, 0, sizeof pv);
    pv.param = param;
    pv.value.int32 = value;
    pv.length = 1;
    return pv;
}

static MLpv End(void)
{
    MLpv pv;
    memset(&pv, 0, sizeof pv);
    return pv;
}

/* Waits up to two minutes for the next reply: far longer than a reply takes,
   so that a loaded machine does not fail the program. */
static MLstatus Receive(MLopenid handle, MLint32* type, MLpv** reply)
{
    MLwaitable waitable = -1;
    struct pollfd p;
    int ready;
    if (mlGetReceiveWaitHandle(handle, &waitable) != ML_STATUS_NO_ERROR)
        return ML_STATUS_INTERNAL_ERROR;
    p.fd = waitable;
    p.events = POLLIN;
    do {
        p.revents = 0;
        ready = poll(&p, 1, 120000);
    } while (ready < 0 && errno == EINTR);
    if (ready != 1)
        return ML_STATUS_RECEIVE_QUEUE_EMPTY;
    return mlReceiveMessage(handle, type, reply);
}

int main(void)
{
    MLint32 major = 0, minor = 0;
    MLpv* caps = NULL;
    MLpv* found = NULL;
    MLint64 device = 0, jack = 0, path = 0;
    MLopenid handle = 0;
    MLint32 type = 0;
    MLpv* reply = NULL;
    int i;

    CHECK(mlGetVersion(&major, &minor) == ML_STATUS_NO_ERROR && major == 1 && minor == 0);

    /* Enumerate: the system lists the devices the library found at load. */
    CHECK(mlGetCapabilities(ML_SYSTEM_LOCALHOST, &caps) == ML_STATUS_NO_ERROR);
    found = mlPvFind(caps, ML_SYSTEM_DEVICE_IDS_INT64_ARRAY);
    CHECK(found != NULL && found->length == 2);
    if (found && found->length > 0)
        device = found->value.pInt64[0];
    mlFreeCapabilities(caps);
    CHECK(device == (MLint64)0x2000100000000000LL);

    /* The device, its jacks and its paths. */
    CHECK(mluFindDeviceByName(ML_SYSTEM_LOCALHOST, "qemvideo1", &device) == ML_STATUS_NO_ERROR);
    CHECK(mlGetCapabilities(device, &caps) == ML_STATUS_NO_ERROR);
    found = mlPvFind(caps, ML_NAME_BYTE_ARRAY);
    CHECK(found != NULL && strcmp((const char*)found->value.pByte, "qemvideo1") == 0);
    found = mlPvFind(caps, ML_DEVICE_PATH_IDS_INT64_ARRAY);
    CHECK(found != NULL && found->length == 2);
    mlFreeCapabilities(caps);
    CHECK(mluFindJackByName(device, "VideoOut", &jack) == ML_STATUS_NO_ERROR);
    CHECK(mluFindPathToJack(jack, &path) == ML_STATUS_NO_ERROR);
    CHECK(mlGetCapabilities(path, &caps) == ML_STATUS_NO_ERROR);
    found = mlPvFind(caps, ML_PARAM_IDS_INT64_ARRAY);
    CHECK(found != NULL && found->length == 45);
    mlFreeCapabilities(caps);
    /* The audio jack 2 that the device names cannot be queried. */
    CHECK(mlGetCapabilities((device & (MLint64)0x0000f00000000000LL) | (MLint64)0x3000000200000000LL, &caps) ==
          ML_STATUS_INVALID_ID);

    /* Open, and the parameter capabilities through the open handle. */
    CHECK(mlOpen(path, NULL, &handle) == ML_STATUS_NO_ERROR && handle != 0);
    CHECK(mlPvGetCapabilities(handle, ML_AUDIO_CHANNELS_INT32, &caps) == ML_STATUS_NO_ERROR);
    found = mlPvFind(caps, ML_PARAM_ENUM_VALUES_INT32_ARRAY);
    CHECK(found != NULL && found->length == 6);
    mlFreeCapabilities(caps);

    /* Controls: the log callback, a video format, and a get. */
    {
        MLpv log[2];
        MLpv set[4];
        MLpv get[4];
        memset(log, 0, sizeof log);
        log[0].param = ML_QEM_LOG_CALLBACK_POINTER;
        log[0].value.pByte = (MLbyte*)(void*)&HostLog;
        CHECK(mlSetControls(handle, log) == ML_STATUS_NO_ERROR);
        CHECK(__atomic_load_n(&logLines, __ATOMIC_RELAXED) > 0);
        set[0] = Entry(ML_VIDEO_TIMING_INT32, ML_TIMING_1125_1920x1080_25p);
        set[1] = Entry(ML_VIDEO_COLORSPACE_INT32, ML_COLORSPACE_CBYCR_709_HEAD);
        set[2] = Entry(ML_VIDEO_SAMPLING_INT32, ML_SAMPLING_422);
        set[3] = End();
        CHECK(mlSetControls(handle, set) == ML_STATUS_NO_ERROR);
        get[0] = Entry(ML_VIDEO_TIMING_INT32, 0);
        get[1] = Entry(ML_VIDEO_COLORSPACE_INT32, 0);
        get[2] = Entry(ML_DEVICE_STATE_INT32, -1);
        get[3] = End();
        CHECK(mlGetControls(handle, get) == ML_STATUS_NO_ERROR);
        CHECK(get[0].value.int32 == ML_TIMING_1125_1920x1080_25p);
        CHECK(get[1].value.int32 == ML_COLORSPACE_CBYCR_709_HEAD);
        CHECK(get[2].value.int32 == ML_DEVICE_STATE_READY);
    }

    /* A transfer: queued controls and a buffer come back in order. */
    CHECK(mlReceiveMessage(handle, &type, &reply) == ML_STATUS_RECEIVE_QUEUE_EMPTY);
    CHECK(mlBeginTransfer(handle) == ML_STATUS_NO_ERROR);
    {
        MLpv controls[2];
        MLpv buffer[2];
        controls[0] = Entry(ML_VIDEO_PRECISION_INT32, 10);
        controls[1] = End();
        buffer[0] = Entry(ML_IMAGE_WIDTH_INT32, 1920);
        buffer[1] = End();
        CHECK(mlSendControls(handle, controls) == ML_STATUS_NO_ERROR);
        CHECK(mlSendBuffers(handle, buffer) == ML_STATUS_NO_ERROR);
        CHECK(mlSendControls(handle, controls) == ML_STATUS_NO_ERROR);
    }
    {
        const MLint32 expected[3] = {ML_CONTROLS_COMPLETE, ML_BUFFERS_FAILED, ML_CONTROLS_COMPLETE};
        for (i = 0; i < 3; ++i) {
            CHECK(Receive(handle, &type, &reply) == ML_STATUS_NO_ERROR);
            CHECK(type == expected[i]);
            CHECK(reply != NULL);
        }
    }
    CHECK(mlEndTransfer(handle) == ML_STATUS_NO_ERROR);
    CHECK(mlEndTransfer(handle) == ML_STATUS_INVALID_VALUE);
    CHECK(mlClose(handle) == ML_STATUS_NO_ERROR);

    /* By name, and a virtual path. */
    CHECK(mlOpenByName("qemvideo", "VideoIn", NULL, &handle) == ML_STATUS_NO_ERROR);
    CHECK(mlClose(handle) == ML_STATUS_NO_ERROR);
    CHECK(mlOpenByName("qemvideo", "OverlayIn", NULL, &handle) == ML_STATUS_NO_ERROR);
    CHECK(mlClose(handle) == ML_STATUS_NO_ERROR);
    CHECK(mlOpenByName("qemvideo", "AudioIn", NULL, &handle) == ML_STATUS_INVALID_ARGUMENT);
    CHECK(mlBeginTransfer(0) == ML_STATUS_INTERNAL_ERROR);
    CHECK(mlPvToString(0, NULL, NULL, NULL) == ML_STATUS_INVALID_ARGUMENT);
    CHECK(NvOptimusEnablementCuda == 1);

    if (failures == 0)
        printf("host program: every step answered as expected\n");
    return failures == 0 ? 0 : 1;
}
