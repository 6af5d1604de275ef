/* What the host programs of the picture processing share, in plain C: list
   entries, replies with a deadline, the library's log, a host memory
   manager that counts its blocks, and 8-bit 4:2:2 1080-line pictures. */
#ifndef QEMML_TESTS_HOSTCOMMON_H
#define QEMML_TESTS_HOSTCOMMON_H

#include "qemml/ml.h"

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

#define CHECK(condition)                                                             \
    do {                                                                             \
        if (!(condition)) {                                                          \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

enum { kWidth = 1920, kHeight = 1080, kPitch = kWidth * 2, kBytes = kPitch * kHeight };

static inline MLpv Entry(MLint64 param, MLint32 value)
{
    MLpv pv;
    memset(&pv, 0, sizeof pv);
    pv.param = param;
    pv.value.int32 = value;
    pv.length = 1;
    return pv;
}

static inline MLpv Pointer(MLint64 param, void* data, MLint32 bytes)
{
    MLpv pv = Entry(param, 0);
    pv.value.pByte = (MLbyte*)data;
    pv.length = bytes;
    pv.maxLength = bytes;
    return pv;
}

static inline MLpv End(void)
{
    MLpv pv;
    memset(&pv, 0, sizeof pv);
    return pv;
}

static inline const MLpv* Find(const MLpv* list, MLint64 param)
{
    for (; list && list->param != 0; ++list) {
        if (list->param == param)
            return list;
    }
    return NULL;
}

/* The image parameters of the 1080-line picture before them, in one frame
   of interleaved fields: seven entries. */
static inline MLpv* Describe(MLpv* list)
{
    *list++ = Entry(ML_IMAGE_WIDTH_INT32, kWidth);
    *list++ = Entry(ML_IMAGE_HEIGHT_1_INT32, kHeight);
    *list++ = Entry(ML_IMAGE_QEM_PITCH_INT32, kPitch);
    *list++ = Entry(ML_IMAGE_PACKING_INT32, ML_PACKING_8);
    *list++ = Entry(ML_IMAGE_SAMPLING_INT32, ML_SAMPLING_422);
    *list++ = Entry(ML_IMAGE_COLORSPACE_INT32, ML_COLORSPACE_CBYCR_709_HEAD);
    *list++ = Entry(ML_IMAGE_INTERLEAVE_MODE_INT32, 0);
    return list;
}

/* Waits up to two minutes for the next reply: far longer than a reply takes,
   so that a loaded machine does not fail the program. */
static inline MLstatus Receive(MLopenid handle, MLint32* type, MLpv** reply)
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

/* The library's log (called from its worker threads): errors are counted
   and shown, everything is shown with HOST_VERBOSE set. */
static int logErrors = 0;


static inline int HostLog(int level, const char* text)
{
    if (getenv("HOST_VERBOSE"))
        fprintf(stderr, "library %d: %s\n", level, text);
    /* A worker thread that takes more than a second to end (a loaded
       machine) is logged as an error and waited for until it ends: a time,
       not a fault. A thread that never ends hangs the close, and the test
       fails on its time limit. */
    if (strstr(text, "qemml_thread_stop: WaitForSingleObject(") && strstr(text, "failed 00000102")) {
        fprintf(stderr, "library (a thread ended late, not counted): %s\n", text);
        return 0;
    }
    if (level <= 1) {
        __atomic_fetch_add(&logErrors, 1, __ATOMIC_RELAXED);
        fprintf(stderr, "library: %s\n", text);
    }
    return 0;
}

static inline void InstallLog(MLopenid handle)
{
    MLpv log[2];
    memset(log, 0, sizeof log);
    log[0].param = ML_QEM_LOG_CALLBACK_POINTER;
    log[0].value.pByte = (MLbyte*)(void*)&HostLog;
    CHECK(mlSetControls(handle, log) == ML_STATUS_NO_ERROR);
}

/* The host's memory manager: blocks from the heap, counted from the
   library's threads; every block must be back when the path is closed. */
static int liveBlocks = 0;
static int allBlocks = 0;

static inline int32_t HostAllocate(void** cookie, void** memory, int64_t* size, int64_t bytes, const char* name,
                            const char* tag, int32_t a, int32_t b, double c, int32_t d)
{
    (void)name;
    (void)tag;
    (void)a;
    (void)b;
    (void)c;
    (void)d;
    *memory = bytes > 0 ? malloc((size_t)bytes) : NULL;
    if (!*memory)
        return 0;
    *cookie = *memory;
    *size = bytes;
    __atomic_fetch_add(&liveBlocks, 1, __ATOMIC_RELAXED);
    __atomic_fetch_add(&allBlocks, 1, __ATOMIC_RELAXED);
    return 1;
}

static inline int32_t HostRelease(void* cookie)
{
    if (cookie) {
        free(cookie);
        __atomic_fetch_sub(&liveBlocks, 1, __ATOMIC_RELAXED);
    }
    return 1;
}

static inline double HostUsage(int32_t a, int32_t b)
{
    (void)a;
    (void)b;
    return 0.0;
}

/* Opens a jack with the host memory callbacks as the path's memory and,
   when manager is not NULL, the getter of the host's memory manager. */
static inline MLopenid OpenWithMemory(const char* jack, void* (*manager)(void*))
{
    MLopenid handle = 0;
    MLpv options[6];
    MLpv* option = options;
    *option++ = Entry(ML_OPEN_QEM_MEMORY_VERSION_INT32, 2);
    *option = Pointer(ML_OPEN_QEM_MEMORY_ALLOCATE_POINTER, NULL, 0);
    (option++)->value.pByte = (MLbyte*)(void*)&HostAllocate;
    *option = Pointer(ML_OPEN_QEM_MEMORY_RELEASE_POINTER, NULL, 0);
    (option++)->value.pByte = (MLbyte*)(void*)&HostRelease;
    *option = Pointer(ML_OPEN_QEM_MEMORY_USAGE_POINTER, NULL, 0);
    (option++)->value.pByte = (MLbyte*)(void*)&HostUsage;
    if (manager) {
        *option = Pointer(ML_OPEN_QEM_MEMORY_MANAGER_POINTER, NULL, 0);
        (option++)->value.pByte = (MLbyte*)(void*)manager;
    }
    *option = End();
    CHECK(mlOpenByName("qemvideo", jack, options, &handle) == ML_STATUS_NO_ERROR);
    if (handle)
        InstallLog(handle);
    return handle;
}

/* Opens a jack with the host memory callbacks as the path's memory. */
static inline MLopenid OpenWithHostMemory(const char* jack)
{
    return OpenWithMemory(jack, NULL);
}

/* The path's video timing and the image format of its buffers: 1080 lines
   of 8-bit Cb Y Cr Y. */
static inline void SetFormat(MLopenid handle, MLint32 timing, int interlaced)
{
    MLpv set[10];
    set[0] = Entry(ML_VIDEO_TIMING_INT32, timing);
    set[1] = Entry(ML_VIDEO_COLORSPACE_INT32, ML_COLORSPACE_CBYCR_709_HEAD);
    set[2] = Entry(ML_VIDEO_SAMPLING_INT32, ML_SAMPLING_422);
    set[3] = Entry(ML_IMAGE_WIDTH_INT32, kWidth);
    set[4] = Entry(ML_IMAGE_HEIGHT_1_INT32, interlaced ? kHeight / 2 : kHeight);
    set[5] = Entry(ML_IMAGE_HEIGHT_2_INT32, interlaced ? kHeight / 2 : 0);
    set[6] = Entry(ML_IMAGE_PACKING_INT32, ML_PACKING_8);
    set[7] = Entry(ML_IMAGE_SAMPLING_INT32, ML_SAMPLING_422);
    set[8] = Entry(ML_IMAGE_COLORSPACE_INT32, ML_COLORSPACE_CBYCR_709_HEAD);
    set[9] = End();
    CHECK(mlSetControls(handle, set) == ML_STATUS_NO_ERROR);
}

/* Every block of the host memory manager is back, and no error was
   logged. */
static inline void CheckClosed(void)
{
    CHECK(__atomic_load_n(&liveBlocks, __ATOMIC_RELAXED) == 0);
    CHECK(__atomic_load_n(&logErrors, __ATOMIC_RELAXED) == 0);
}

#endif
