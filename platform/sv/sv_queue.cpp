// Board queues: the host-side queue record, the queue control request
// (open, close, flush, cancel, buffer allocate and free), the per-image
// settings that travel with the next video buffer, and the video, audio,
// ready and queue-vsync requests.
#include "platform/sv/sv_private.h"

#include <new>

namespace {

constexpr int kQueueControlRequest = 86;
constexpr int kQueueVideoRequest = 87;
constexpr int kQueueAudioRequest = 88;
constexpr int kQueueVsyncRequest = 89;
constexpr int kQueueReadyRequest = 90;

int Control(sv_handle* sv, int subcode, int number, std::uint32_t word24, std::uint32_t word28, std::uint8_t* r)
{
    sv_record_init(r, 52);
    sv_puti32(r, 16, subcode);
    sv_puti32(r, 20, number);
    sv_put32(r, 24, word24);
    sv_put32(r, 28, word28);
    return sv_request(sv, kQueueControlRequest, r);
}

}  // namespace

struct sv_queue_slot {
    bool formatpending = false;
    int format[11] = {};
    bool croppingpending = false;
    int cropping[4] = {};
    bool debayerpending = false;
    int debayer[5] = {};
};

struct sv_queue {
    std::uint32_t flags = 0;
    int number = 0;
    sv_queue_slot slots[4];
    bool renderpending = false;
    int render[6] = {};  // r1 to r6
};

namespace {

// Queue 0 takes slots 0 to 3, queue 1 slot 0 only, the audio queues none.
bool SlotAllowed(const sv_queue* queue, int slot)
{
    if (queue->number == SV_QUEUE_VIDEO_OUTPUT)
        return slot >= 0 && slot <= 3;
    if (queue->number == SV_QUEUE_VIDEO_INPUT)
        return slot == 0;
    return false;
}

}  // namespace

int sv_queue_open(sv_handle* sv, sv_queue** place, int number, int flags)
{
    SV_CHECK(sv);
    if (!place)
        return SV_FAIL(SV_ERROR_PARAMETER, "no place for the queue");
    sv_queue* queue = new (std::nothrow) sv_queue();
    if (!queue) {
        *place = nullptr;
        return SV_FAIL(SV_ERROR_MALLOC, "no memory for the queue record");
    }
    alignas(8) std::uint8_t r[52];
    int result = Control(sv, 0, number, 4, static_cast<std::uint32_t>(flags), r);
    if (result == SV_OK) {
        *queue = sv_queue();
        queue->flags = static_cast<std::uint32_t>(flags);
        queue->number = number;
        result = sv_mapmem_acquire(sv, 0, 0, 1);
        if (result != SV_OK) {
            // The driver's queue is closed again: nobody could use it.
            alignas(8) std::uint8_t c[52];
            Control(sv, 1, number, 0, 0, c);
        }
    }
    if (result != SV_OK) {
        delete queue;
        *place = nullptr;
        return result;
    }
    *place = queue;
    return SV_OK;
}

int sv_queue_close(sv_handle* sv, sv_queue* queue)
{
    SV_CHECK(sv);
    if (!queue)
        return SV_FAIL(SV_ERROR_PARAMETER, "no queue");
    const int released = sv_mapmem_release(sv, 0, 0, 1);
    alignas(8) std::uint8_t r[52];
    const int closed = Control(sv, 1, queue->number, 0, 0, r);
    if (released == SV_OK && closed == SV_OK)
        delete queue;
    return released != SV_OK ? released : closed;
}

int sv_queue_flush(sv_handle* sv, sv_queue* queue)
{
    SV_CHECK(sv);
    if (!queue)
        return SV_FAIL(SV_ERROR_PARAMETER, "no queue");
    alignas(8) std::uint8_t r[52];
    return Control(sv, 2, queue->number, 0, 0, r);
}

int sv_queue_cancel(sv_handle* sv, sv_queue* queue, std::uint32_t entryid)
{
    SV_CHECK(sv);
    if (!queue)
        return SV_FAIL(SV_ERROR_PARAMETER, "no queue");
    alignas(8) std::uint8_t r[52];
    return Control(sv, 6, queue->number, entryid, 0, r);
}

int sv_queue_malloc(sv_handle* sv, sv_queue* queue, int kind, int size, std::uint64_t* address, std::uint32_t* word,
                    std::uint64_t* handle)
{
    SV_CHECK(sv);
    if (!queue)
        return SV_FAIL(SV_ERROR_PARAMETER, "no queue");
    if (!(queue->flags & 1))
        return SV_FAIL(SV_ERROR_DISABLED, "queue opened without buffer allocation");
    if (!address || !word || !handle)
        return SV_FAIL(SV_ERROR_PARAMETER, "a result place is missing");
    alignas(8) std::uint8_t r[52];
    const int result = Control(sv, 3, queue->number, static_cast<std::uint32_t>(kind),
                               static_cast<std::uint32_t>(size), r);
    if (result == SV_OK) {
        *address = sv_pair64(r, 44, 32);
        *word = sv_get32(r, 36);
        *handle = sv_get32(r, 40);
    }
    return result;
}

int sv_queue_free(sv_handle* sv, sv_queue* queue, std::uint64_t handle)
{
    SV_CHECK(sv);
    if (!queue)
        return SV_FAIL(SV_ERROR_PARAMETER, "no queue");
    if (!(queue->flags & 1))
        return SV_FAIL(SV_ERROR_DISABLED, "queue opened without buffer allocation");
    alignas(8) std::uint8_t r[52];
    return Control(sv, 4, queue->number, static_cast<std::uint32_t>(handle), 0, r);
}

int sv_queue_videoformat(sv_handle* sv, sv_queue* queue, int slot, const int* format11)
{
    SV_CHECK(sv);
    if (!queue || !format11 || !SlotAllowed(queue, slot))
        return SV_FAIL(SV_ERROR_PARAMETER, "no queue or format, or slot " + std::to_string(slot) + " not allowed");
    sv_queue_slot& s = queue->slots[slot];
    std::memcpy(s.format, format11, sizeof s.format);
    s.formatpending = true;
    return SV_OK;
}

int sv_queue_videocropping(sv_handle* sv, sv_queue* queue, int slot, int c1, int c2, int c3, int c4)
{
    SV_CHECK(sv);
    if (!queue || !SlotAllowed(queue, slot))
        return SV_FAIL(SV_ERROR_PARAMETER, "no queue, or slot " + std::to_string(slot) + " not allowed");
    sv_queue_slot& s = queue->slots[slot];
    const int c[4] = {c1, c2, c3, c4};
    std::memcpy(s.cropping, c, sizeof c);
    s.croppingpending = true;
    return SV_OK;
}

int sv_queue_debayersetup(sv_handle* sv, sv_queue* queue, int slot, const int* setup5)
{
    SV_CHECK(sv);
    if (!queue || !setup5 || !SlotAllowed(queue, slot))
        return SV_FAIL(SV_ERROR_PARAMETER, "no queue or setup, or slot " + std::to_string(slot) + " not allowed");
    sv_queue_slot& s = queue->slots[slot];
    std::memcpy(s.debayer, setup5, sizeof s.debayer);
    s.debayerpending = true;
    return SV_OK;
}

int sv_queue_videorender(sv_handle* sv, sv_queue* queue, int r1, int unused, int r2, int r3, int r4, int r5, int r6)
{
    // Checks neither the handle nor the queue beyond what keeps it from
    // touching memory that is not a queue record.
    (void)sv;
    (void)unused;
    if (!queue)
        return SV_FAIL(SV_ERROR_PARAMETER, "no queue");
    const int values[6] = {r1, r2, r3, r4, r5, r6};
    std::memcpy(queue->render, values, sizeof values);
    queue->renderpending = true;
    return SV_OK;
}

int sv_queue_video(sv_handle* sv, sv_queue* queue, int buffernumber, int memoryword, std::uint64_t boardaddress,
                   int images, const int* offsets, const int* sizes, const int* flags, int callerword1,
                   int callerword2, std::uint32_t* entryid, std::uint64_t* ust, std::uint64_t* msc, int callerword3,
                   int bufferflags, std::uint64_t callervalue)
{
    SV_CHECK(sv);
    if (!queue)
        return SV_FAIL(SV_ERROR_PARAMETER, "no queue");
    if (images > 4 || images < 0)
        return SV_FAIL(SV_ERROR_PARAMETER, "image count " + std::to_string(images));
    if (images > 0 && (!offsets || !sizes || !flags))
        return SV_FAIL(SV_ERROR_PARAMETER, "image descriptors missing");
    alignas(8) std::uint8_t r[732];
    sv_record_init(r, sizeof r);
    sv_puti32(r, 16, queue->number);
    sv_puti32(r, 28, images);
    sv_puti32(r, 40, callerword1);
    sv_puti32(r, 44, callerword2);
    sv_puti32(r, 48, memoryword);
    sv_put32(r, 52, static_cast<std::uint32_t>(boardaddress));
    sv_put32(r, 56, static_cast<std::uint32_t>(boardaddress >> 32));
    sv_puti32(r, 60, bufferflags);
    sv_puti32(r, 64, buffernumber);
    sv_put32(r, 68, static_cast<std::uint32_t>(callervalue >> 32));
    sv_put32(r, 72, static_cast<std::uint32_t>(callervalue));
    sv_puti32(r, 148, callerword3);
    // Where each word of the video format goes in an image entry: w1, w2,
    // w3, w0, w8, w6, w7, w4, w5, w9, w10 from offset 12.
    static const int kFormatOrder[11] = {1, 2, 3, 0, 8, 6, 7, 4, 5, 9, 10};
    for (int i = 0; i < images; ++i) {
        const std::uint32_t e = 188 + 136 * static_cast<std::uint32_t>(i);
        sv_queue_slot& s = queue->slots[i];
        int imageflags = flags[i];
        if (s.formatpending) {
            imageflags |= 8;
            for (std::uint32_t k = 0; k < 11; ++k)
                sv_puti32(r, e + 12 + 4 * k, s.format[kFormatOrder[k]]);
            s.formatpending = false;
        }
        if (s.croppingpending) {
            imageflags |= 0x4000;
            for (std::uint32_t k = 0; k < 4; ++k)
                sv_puti32(r, e + 56 + 4 * k, s.cropping[k]);
            s.croppingpending = false;
        }
        if (s.debayerpending) {
            for (std::uint32_t k = 0; k < 5; ++k)
                sv_puti32(r, e + 72 + 4 * k, s.debayer[k]);
            s.debayerpending = false;
        }
        sv_puti32(r, e + 0, offsets[i]);
        sv_puti32(r, e + 4, sizes[i]);
        sv_puti32(r, e + 8, imageflags);
        if (queue->renderpending) {
            // r1, r3, r4, r5, r2, r6 at 124 to 144: sent once, with the
            // first image.
            sv_puti32(r, 124, queue->render[0]);
            sv_puti32(r, 128, queue->render[2]);
            sv_puti32(r, 132, queue->render[3]);
            sv_puti32(r, 136, queue->render[4]);
            sv_puti32(r, 140, queue->render[1]);
            sv_puti32(r, 144, queue->render[5]);
            queue->renderpending = false;
        }
    }
    const int result = sv_request(sv, kQueueVideoRequest, r);
    if (entryid)
        *entryid = sv_get32(r, 24);
    if (ust)
        *ust = sv_pair64(r, 36, 32);
    if (msc)
        *msc = sv_pair64(r, 76, 20);
    return result;
}

int sv_queue_audio(sv_handle* sv, sv_queue* queue, int buffernumber, int memoryword, std::uint64_t boardaddress,
                   std::uint32_t audioaddress, int bytes, int reserved, int flags, std::uint32_t* entryid,
                   std::uint64_t* ust, std::uint64_t* msc)
{
    (void)reserved;
    SV_CHECK(sv);
    if (!queue)
        return SV_FAIL(SV_ERROR_PARAMETER, "no queue");
    alignas(8) std::uint8_t r[104];
    sv_record_init(r, sizeof r);
    sv_puti32(r, 16, queue->number);
    sv_puti32(r, 28, memoryword);
    sv_put32(r, 40, audioaddress);
    sv_puti32(r, 44, buffernumber);
    sv_puti32(r, 72, bytes);
    sv_puti32(r, 76, flags);
    sv_put32(r, 80, static_cast<std::uint32_t>(boardaddress));
    sv_put32(r, 84, static_cast<std::uint32_t>(boardaddress >> 32));
    const int result = sv_request(sv, kQueueAudioRequest, r);
    if (entryid)
        *entryid = sv_get32(r, 24);
    // The audio request has the halves of the UST the other way round.
    if (ust)
        *ust = sv_pair64(r, 32, 36);
    if (msc)
        *msc = sv_pair64(r, 88, 20);
    return result;
}

int sv_queue_ready(sv_handle* sv, sv_queue* queue, sv_queue_ready_record* ready)
{
    SV_CHECK(sv);
    if (!queue)
        return SV_FAIL(SV_ERROR_PARAMETER, "no queue");
    alignas(8) std::uint8_t r[68];
    sv_record_init(r, sizeof r);
    sv_puti32(r, 16, queue->number);
    const int result = sv_request(sv, kQueueReadyRequest, r);
    if (ready) {
        ready->value = sv_pair64(r, 40, 44);
        ready->ust = sv_pair64(r, 24, 28);
        ready->msc = sv_pair64(r, 60, 20);
        ready->entryid = sv_get32(r, 32);
        ready->word36 = sv_get32(r, 36);
        ready->status = sv_get32(r, 48);
        ready->word52 = sv_get32(r, 52);
        ready->word56 = sv_get32(r, 56);
    }
    return result;
}

int sv_queue_vsyncwait(sv_handle* sv, sv_queue* queue, std::uint64_t value, sv_queue_status* status)
{
    SV_CHECK(sv);
    if (!queue)
        return SV_FAIL(SV_ERROR_PARAMETER, "no queue");
    alignas(8) std::uint8_t r[224];
    sv_record_init(r, sizeof r);
    sv_puti32(r, 16, queue->number);
    sv_put32(r, 20, static_cast<std::uint32_t>(value));
    sv_put32(r, 192, static_cast<std::uint32_t>(value >> 32));
    const int result = sv_request(sv, kQueueVsyncRequest, r);
    if (status) {
        std::memset(status, 0, sizeof *status);
        status->ust = sv_pair64(r, 24, 28);
        status->msclow = sv_get32(r, 20);
        status->mschigh = sv_get32(r, 192);
        for (std::uint32_t k = 0; k < 4; ++k) {
            status->words12[k] = sv_get32(r, 32 + 4 * k);
            status->words60[k] = sv_get32(r, 80 + 4 * k);
            status->words108[k] = sv_get32(r, 128 + 4 * k);
        }
        status->buffers = sv_get32(r, 176);
        status->word160 = sv_get32(r, 180);
        status->fill2 = sv_get32(r, 184);
        status->word168 = sv_get32(r, 188);
    }
    return result;
}
