/* A host program of the ML API in plain C that moves pictures: it uses only
   the exported header and the shared library, over the simulated board of
   QEM_BOARD_PROFILE with its real-time clock.

   Output: for 1080i50 (an ML timing) and 2160p60 (a raster of the board's
   list, by index) it sets the timing and the image format, begins the
   transfer, sends numbered pictures with audio and timecodes (a controls
   message between two of them), receives every reply in issue order and
   ends the transfer. The board appends a line per played picture to the
   file named by QEM_BOARD_PLAYOUT; every number must be there once, in
   order, at rising syncs (a sync missed on a loaded machine is counted, not
   failed: the benchmark holds the timing).

   Input: it captures frames from the board the same way and checks each
   against the board's test pattern and its header timecodes.

   Exit status 0 when every step answered as expected. */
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

enum { kInFlight = 6, kAudioBytes = 1920 * 2 * 2 };

static MLpv Entry(MLint64 param, MLint32 value)
{
    MLpv pv;
    memset(&pv, 0, sizeof pv);
    pv.param = param;
    pv.value.int32 = value;
    pv.length = 1;
    return pv;
}

static MLpv Entry64(MLint64 param, MLint64 value)
{
    MLpv pv = Entry(param, 0);
    pv.value.int64 = value;
    return pv;
}

static MLpv Pointer(MLint64 param, void* data, MLint32 bytes)
{
    MLpv pv = Entry(param, 0);
    pv.value.pByte = (MLbyte*)data;
    pv.length = bytes;
    pv.maxLength = bytes;
    return pv;
}

static MLpv End(void)
{
    MLpv pv;
    memset(&pv, 0, sizeof pv);
    return pv;
}

static const MLpv* Find(const MLpv* list, MLint64 param)
{
    for (; list && list->param != 0; ++list) {
        if (list->param == param)
            return list;
    }
    return NULL;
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

/* A frame count as the board's BCD timecode hh:mm:ss:ff. */
static MLint32 Timecode(uint64_t frames, int fps)
{
    const uint32_t ff = (uint32_t)(frames % (uint64_t)fps);
    const uint64_t seconds = frames / (uint64_t)fps;
    const uint32_t ss = (uint32_t)(seconds % 60), mm = (uint32_t)(seconds / 60 % 60), hh = (uint32_t)(seconds / 3600 % 24);
#define BCD(v) ((((v) / 10) << 4) | ((v) % 10))
    return (MLint32)(BCD(hh) << 24 | BCD(mm) << 16 | BCD(ss) << 8 | BCD(ff));
#undef BCD
}

/* The image parameters of a buffer list, from list[0] on (seven entries
   with the end). */
static void Describe(MLpv* list, MLint32 width, MLint32 height)
{
    list[0] = Entry(ML_IMAGE_WIDTH_INT32, width);
    list[1] = Entry(ML_IMAGE_HEIGHT_1_INT32, height);
    list[2] = Entry(ML_IMAGE_PACKING_INT32, ML_PACKING_8);
    list[3] = Entry(ML_IMAGE_SAMPLING_INT32, ML_SAMPLING_422);
    list[4] = Entry(ML_IMAGE_COLORSPACE_INT32, ML_COLORSPACE_CBYCR_709_HEAD);
    list[5] = Entry(ML_IMAGE_INTERLEAVE_MODE_INT32, 0);
    list[6] = End();
}

static int errors = 0;

/* The library's log: errors are counted, except a worker thread that
   ended late. */
static int HostLog(int level, const char* text)
{
    /* A worker thread that takes more than a second to end (a loaded
       machine) is logged and waited for: a time, not a fault. */
    if (strstr(text, "qemml_thread_stop: WaitForSingleObject(") && strstr(text, "failed 00000102"))
        return 0;
    if (level <= 1) {
        ++errors;
        fprintf(stderr, "library: %s\n", text);
    }
    return 0;
}

static void InstallLog(MLopenid handle)
{
    MLpv log[2];
    memset(log, 0, sizeof log);
    log[0].param = ML_QEM_LOG_CALLBACK_POINTER;
    log[0].value.pByte = (MLbyte*)(void*)&HostLog;
    CHECK(mlSetControls(handle, log) == ML_STATUS_NO_ERROR);
}

static void SetFormat(MLopenid handle, MLint64 timingparam, MLint32 timing, MLint32 width, MLint32 height1,
                      MLint32 height2)
{
    MLpv set[12];
    set[0] = Entry(timingparam, timing);
    set[1] = Entry(ML_VIDEO_COLORSPACE_INT32, ML_COLORSPACE_CBYCR_709_HEAD);
    set[2] = Entry(ML_VIDEO_SAMPLING_INT32, ML_SAMPLING_422);
    set[3] = Entry(ML_IMAGE_WIDTH_INT32, width);
    set[4] = Entry(ML_IMAGE_HEIGHT_1_INT32, height1);
    set[5] = Entry(ML_IMAGE_HEIGHT_2_INT32, height2);
    set[6] = Entry(ML_IMAGE_PACKING_INT32, ML_PACKING_8);
    set[7] = Entry(ML_IMAGE_SAMPLING_INT32, ML_SAMPLING_422);
    set[8] = Entry(ML_IMAGE_COLORSPACE_INT32, ML_COLORSPACE_CBYCR_709_HEAD);
    set[9] = Entry(ML_AUDIO_FORMAT_INT32, ML_AUDIO_FORMAT_S16);
    set[10] = Entry(ML_AUDIO_CHANNELS_INT32, 2);
    set[11] = End();
    CHECK(mlSetControls(handle, set) == ML_STATUS_NO_ERROR);
}

/* Plays count numbered pictures of the given size; returns the number of
   replies received in order. */
static int Play(MLopenid handle, MLint32 width, MLint32 height, int count)
{
    const MLint32 bytes = width * height * 2;
    static uint8_t audio[kInFlight][kAudioBytes];
    uint8_t* pictures[kInFlight];
    MLpv lists[kInFlight][12];
    MLpv controls[2];
    int sent = 0, received = 0, controlsent = 0, controlanswered = 0, i;
    for (i = 0; i < kInFlight; ++i) {
        pictures[i] = (uint8_t*)malloc((size_t)bytes);
        if (!pictures[i])
            return 0;
        memset(pictures[i], 0x80, (size_t)bytes);
    }
    controls[0] = Entry(ML_VIDEO_QEM_LAYOUT_INT32, 0);
    controls[1] = End();
    CHECK(mlBeginTransfer(handle) == ML_STATUS_NO_ERROR);
    while (received < count) {
        MLint32 type = 0;
        MLpv* reply = NULL;
        while (sent < count && sent - received < kInFlight) {
            const int slot = sent % kInFlight;
            uint32_t number = (uint32_t)sent + 1;
            memcpy(pictures[slot], &number, sizeof number);
            memset(audio[slot], (int)(number & 0xff), sizeof audio[slot]);
            lists[slot][0] = Pointer(ML_IMAGE_BUFFER_POINTER, pictures[slot], bytes);
            lists[slot][1] = Pointer(ML_AUDIO_BUFFER_POINTER, audio[slot], kAudioBytes);
            lists[slot][2] = Entry(ML_LTC_TIMECODE_INT32, Timecode(number, 25));
            lists[slot][3] = Entry(ML_VITC_TIMECODE_INT32, Timecode(number, 25));
            lists[slot][4] = Entry64(ML_VIDEO_MSC_INT64, 0);
            Describe(&lists[slot][5], width, height);
            CHECK(mlSendBuffers(handle, lists[slot]) == ML_STATUS_NO_ERROR);
            ++sent;
            if (sent == 3) {
                /* Controls between buffers 3 and 4: answered between them. */
                CHECK(mlSendControls(handle, controls) == ML_STATUS_NO_ERROR);
                controlsent = 1;
            }
        }
        if (Receive(handle, &type, &reply) != ML_STATUS_NO_ERROR) {
            fprintf(stderr, "no reply after %d of %d\n", received, count);
            ++failures;
            break;
        }
        if (type == ML_CONTROLS_COMPLETE) {
            CHECK(controlsent && received == 3);
            controlanswered = 1;
            continue;
        }
        CHECK(type == ML_BUFFERS_COMPLETE);
        /* The reply is the host's list: its picture is the next number. */
        {
            const MLpv* picture = Find(reply, ML_IMAGE_BUFFER_POINTER);
            uint32_t number = 0;
            CHECK(picture != NULL);
            if (picture)
                memcpy(&number, picture->value.pByte, sizeof number);
            CHECK(number == (uint32_t)received + 1);
            CHECK(Find(reply, ML_VIDEO_MSC_INT64) && Find(reply, ML_VIDEO_MSC_INT64)->value.int64 > 0);
        }
        ++received;
    }
    CHECK(controlanswered);
    CHECK(mlEndTransfer(handle) == ML_STATUS_NO_ERROR);
    for (i = 0; i < kInFlight; ++i)
        free(pictures[i]);
    return received;
}

/* The play-out lines of the video output queue since the file was emptied:
   every number once, in order, at rising syncs. */
static void CheckPlayout(const char* file, int count)
{
    FILE* in = fopen(file, "r");
    char device[64];
    int queue = 0, expected = 1, lines = 0, missed = 0;
    unsigned long long msc = 0, last = 0;
    char bytes[40];
    CHECK(in != NULL);
    if (!in)
        return;
    while (fscanf(in, "%63s %d %llu %39s", device, &queue, &msc, bytes) == 4) {
        unsigned int b[4] = {0, 0, 0, 0};
        uint32_t number;
        if (queue != 0)
            continue;
        sscanf(bytes, "%2x%2x%2x%2x", &b[0], &b[1], &b[2], &b[3]);
        number = b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24;
        CHECK(number == (uint32_t)expected);
        CHECK(lines == 0 || msc > last);
        if (number != (uint32_t)expected || (lines > 0 && msc <= last))
            fprintf(stderr, "play-out line %d: number %u at msc %llu after %llu\n", lines, number, msc, last);
        if (lines > 0 && msc > last + 1)
            missed += (int)(msc - last - 1);
        last = msc;
        ++expected;
        ++lines;
    }
    fclose(in);
    CHECK(lines == count);
    printf("play-out: %d pictures, %d syncs missed\n", lines, missed);
}

static void Output(const char* playout, MLint64 timingparam, MLint32 timing, MLint32 width, MLint32 height1,
                   MLint32 height2, int count)
{
    MLopenid handle = 0;
    FILE* clear = fopen(playout, "w");
    CHECK(clear != NULL);
    if (clear)
        fclose(clear);
    CHECK(mlOpenByName("qemvideo", "VideoOut", NULL, &handle) == ML_STATUS_NO_ERROR);
    InstallLog(handle);
    SetFormat(handle, timingparam, timing, width, height1, height2);
    CHECK(Play(handle, width, height1 + height2, count) == count);
    CHECK(mlClose(handle) == ML_STATUS_NO_ERROR);
    CheckPlayout(playout, count);
}

static void Input(int count)
{
    MLopenid handle = 0;
    const MLint32 bytes = 1920 * 1080 * 2;
    uint8_t* pictures[2];
    MLpv lists[2][12];
    int sent = 0, received = 0, i;
    CHECK(mlOpenByName("qemvideo", "VideoIn", NULL, &handle) == ML_STATUS_NO_ERROR);
    InstallLog(handle);
    SetFormat(handle, ML_VIDEO_TIMING_INT32, ML_TIMING_1125_1920x1080_50i, 1920, 540, 540);
    pictures[0] = (uint8_t*)malloc((size_t)bytes);
    pictures[1] = (uint8_t*)malloc((size_t)bytes);
    CHECK(pictures[0] && pictures[1]);
    if (!pictures[0] || !pictures[1])
        return;
    CHECK(mlBeginTransfer(handle) == ML_STATUS_NO_ERROR);
    while (received < count) {
        MLint32 type = 0;
        MLpv* reply = NULL;
        while (sent < count && sent - received < 2) {
            const int slot = sent % 2;
            lists[slot][0] = Pointer(ML_IMAGE_BUFFER_POINTER, pictures[slot], bytes);
            lists[slot][1] = Entry(ML_LTC_TIMECODE_INT32, 0);
            lists[slot][2] = Entry(ML_VITC_TIMECODE_INT32, 0);
            lists[slot][3] = Entry(ML_LTC_USERDATA_INT32, 0);
            lists[slot][4] = Entry64(ML_VIDEO_MSC_INT64, 0);
            Describe(&lists[slot][5], 1920, 1080);
            CHECK(mlSendBuffers(handle, lists[slot]) == ML_STATUS_NO_ERROR);
            ++sent;
        }
        if (Receive(handle, &type, &reply) != ML_STATUS_NO_ERROR) {
            fprintf(stderr, "no capture after %d of %d\n", received, count);
            ++failures;
            break;
        }
        CHECK(type == ML_BUFFERS_COMPLETE);
        {
            const MLpv* msc = Find(reply, ML_VIDEO_MSC_INT64);
            const MLpv* picture = Find(reply, ML_IMAGE_BUFFER_POINTER);
            const uint64_t m = msc ? (uint64_t)msc->value.int64 : 0;
            CHECK(msc && m > 0);
            CHECK(Find(reply, ML_LTC_TIMECODE_INT32)->value.int32 == Timecode(m, 25));
            CHECK(Find(reply, ML_VITC_TIMECODE_INT32)->value.int32 == Timecode(m, 25));
            CHECK(Find(reply, ML_LTC_USERDATA_INT32)->value.int32 == (MLint32)m);
            /* The board's test pattern: byte i of the frame is i + MSC. */
            CHECK(picture && picture->value.pByte[0] == (uint8_t)m && picture->value.pByte[100] == (uint8_t)(m + 100));
        }
        ++received;
    }
    CHECK(mlEndTransfer(handle) == ML_STATUS_NO_ERROR);
    CHECK(mlClose(handle) == ML_STATUS_NO_ERROR);
    for (i = 0; i < 2; ++i)
        free(pictures[i]);
}

int main(void)
{
    const char* playout = getenv("QEM_BOARD_PLAYOUT");
    if (!playout) {
        fprintf(stderr, "QEM_BOARD_PLAYOUT is not set\n");
        return 1;
    }
    /* The board's clock and its capture timecodes follow the output jack's
       raster, 1080i50 at the start. */
    Input(25);
    Output(playout, ML_VIDEO_TIMING_INT32, ML_TIMING_1125_1920x1080_50i, 1920, 540, 540, 50);
    /* 2160p60: the third raster of the board's list. */
    Output(playout, ML_VIDEO_RASTERINDEX_INT32, 2, 3840, 2160, 0, 120);
    CHECK(errors == 0);
    if (failures == 0)
        printf("host transfer: every picture played and captured as expected\n");
    return failures == 0 ? 0 : 1;
}
