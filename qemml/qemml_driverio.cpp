// Driver buffer operations: the allocation list of a record and its board
// queue buffers, the audio and LUT uploads, the issue of a render entry to
// the board queues and the board's answers.
#include "qemml/qemml_driverio.h"
#include "qemml/qemml_plan.h"

#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/base/qemml_sv.h"
#include "qemml/qemml_audio.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_header.h"
#include "qemml/qemml_queue.h"
#include "qemml/qemml_render.h"

#include "render/QemRenderPrimaryCC.h"
#include "render/qemrender.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace {

constexpr const char* kSource = "qemml_driverio";

// The kind picks the queue and buffer type in qemml_buffer_malloc, and qemml_buffer_free needs it
// to return the buffer to the same queue. Audio buffers belong to the audio queue, while video and
// header buffers both come from the video queue.
enum : int {
    kKindHost = 1,
    kKindVideo = 2,
    kKindAudio = 3,
    kKindHeader = 4,
};

// Size of the board header buffer that a driver entry gets in qemml_buffer_prepare_malloc. The
// same number reaches sv_queue_video through entry.headersize.
constexpr std::int32_t kHeaderBytes = 4096;
constexpr std::uint32_t kAudioBits = 0x00ffff00u;  // bits 8 to 23 of the audio control word

// Rounds up to a multiple of unit, with the sum taken in 64 bits so that adding unit - 1 cannot
// overflow. RoundUp(16400, 32) gives 16416; a value that is already a multiple stays as it is. The
// unit must not be zero.
std::int32_t RoundUp(std::int32_t value, std::int32_t unit)
{
    return static_cast<std::int32_t>((static_cast<std::int64_t>(value) + unit - 1) / unit * unit);
}

bool DriverEntry(const qemml_render& entry)
{
    return entry.inuse && entry.executor == QEMML_EXEC_DRIVER;
}

// The render entries of the plan, in plan order.
template <typename F>
void ForEachEntry(qemml_bufferinfo* record, F f)
{
    // Both the count and the slot number are checked against QEMML_RENDERS, so an unused order
    // position with a slot such as -1 is skipped. The callback cannot stop the walk, which is why
    // callers carry a failed or found flag.
    for (std::int32_t i = 0; i < record->renderordercount && i < QEMML_RENDERS; ++i) {
        const std::int32_t slot = record->renderorder[i];
        if (slot >= 0 && slot < QEMML_RENDERS)
            f(record->renders[slot]);
    }
}

// Visits the source images of the driver entries, not their destinations. Null sources are
// skipped, and an image used by two entries is visited twice, so a callback must cope with seeing
// it again.
template <typename F>
void ForEachDriverImage(qemml_bufferinfo* record, F f)
{
    ForEachEntry(record, [&](qemml_render& entry) {
        if (!DriverEntry(entry))
            return;
        for (int s = 0; s < std::min(entry.sourcecount, 4); ++s) {
            if (entry.psource[s])
                f(*entry.psource[s]);
        }
    });
}

// The flush test at the start of malloc, issue and upload: 89 when the
// record is flushed or aborted.
int FlushTest(qemml_path* path, qemml_bufferinfo* record, const char* format)
{
    // The generation is loaded once, so the comparison and the log line agree even if another
    // thread raises it meanwhile. With a path generation of 5, a record of generation 4 is flushed
    // if its realvalueflag is set or its frame number equals lastheaderid; a record of generation
    // 5 goes on.
    const std::int32_t generation = path->flushgeneration.load();
    if (!record->flushed && record->flushgeneration < generation &&
        (record->realvalueflag || record->framenumber == path->lastheaderid.load())) {
        qemml_log(path, format, record->bufferid, generation, record->flushgeneration,
                  record->frames[0].filepath, record->frames[0].framenumber);
        // The mark stays on the record, so later calls return the cancel code without comparing or
        // logging again.
        record->flushed = 1;
    }
    return record->flushed || record->aborted ? SV_ERROR_CANCELED : SV_OK;
}

// Appends a list entry: 0, or 2 when the list is full.
int Append(qemml_bufferinfo* record, int kind, std::int32_t size, std::uint32_t* target)
{
    if (record->allocationcount >= QEMML_ALLOCATIONS)
        return SV_ERROR_MALLOC;
    qemml_allocation& a = record->allocations[record->allocationcount];
    a = qemml_allocation();
    a.kind = kind;
    a.size = size;
    // The address is stored now and written later by qemml_buffer_malloc. The image, entry or
    // record that holds the target must therefore stay in place between the two calls.
    a.target = target;
    ++record->allocationcount;
    // The entry that takes the last slot is stored but already reports the list as full, so a
    // prepare that succeeds has used at most QEMML_ALLOCATIONS - 1 positions.
    return record->allocationcount >= QEMML_ALLOCATIONS ? SV_ERROR_MALLOC : SV_OK;
}

// For these vbuffercmd values PrepareImage requests no board memory and gives the image the
// placeholder board value 1.
bool IoSink(std::int64_t kind)
{
    switch (kind) {
    case 0x4a5012: case 0x4a7012: case 0x4a8012: case 0x4a9012: case 0x4aa012: case 0x4ab012:
        return true;
    default:
        return false;
    }
}

// For these vbuffercmd values PrepareImage works out the buffer size from the image format instead
// of using vbuffersize.
bool BoardWork(std::int64_t kind)
{
    switch (kind) {
    case 0x4ac012: case 0x4af012: case 0xf940021: case 0xf945021: case 0xfd00012: case 0xfd04012:
    case 0xfd06012: case 0xfd07012: case 0xfd08012:
        return true;
    default:
        return false;
    }
}

// The image buffer of one image of a driver entry: 0 or an SV code.
int PrepareImage(qemml_path* path, qemml_bufferinfo* record, qemml_image& image)
{
    // An image can be the destination of one entry and the source of the next, and it must get one
    // buffer. The first visit decides. boardsize is tested as well because boardvalue of a listed
    // image is filled in only by qemml_buffer_malloc.
    if (image.pcf.boardvalue || image.pcf.boardsize)
        return SV_OK;
    std::int32_t size = 0;
    if (IoSink(image.vbuffercmd)) {
        // The value 1 stands for "decided, no buffer of its own". It is not zero, so a later visit
        // stops at the test above.
        image.pcf.boardvalue = 1;
        return SV_OK;
    }
    if (BoardWork(image.vbuffercmd)) {
        // The format has to be filled in before the size is computed, since pitch, height and
        // video mode all feed into it. A pitch of 7680 and a height of 1080 give 8294400 bytes;
        // without a pitch the library works out the size from mode, width and height.
        if (image.videomode == 0)
            qemml_plan_imageformat(path, record, &image);
        size = image.pitch ? image.pitch * image.height
                           : qemml_sv_buffersize(path, static_cast<int>(image.videomode), image.width, image.height);
    } else if (path->output && (static_cast<std::uint32_t>(record->audiocontrol) & 1)) {
        // On an output path, bit 0 of the audio control word also means that the image gets the
        // placeholder and no list entry.
        image.pcf.boardvalue = 1;
        return SV_OK;
    } else {
        size = image.vbuffersize;
    }
    if (size <= 0) {
        image.pcf.boardvalue = 1;
        return SV_OK;
    }
    // Taken before Append raises the count, so it is the position the entry is about to get.
    image.pcf.listindex = record->allocationcount;
    image.pcf.boardsize = size;
    return Append(record, kKindVideo, size, &image.pcf.boardvalue);
}

// Copies a four-channel board LUT into the board window: 16384 and 65536
// bytes as they are, 16400 and 65552 bytes (1025 or 4097 entries a channel)
// without each channel's last entry. The channel end values are the last
// entry of each channel. 0, or 1 for a size the entry does not accept.
int CopyLut(const std::uint8_t* data, std::int32_t size, std::int32_t entrysize, std::uint8_t* window,
            std::uint32_t* ends)
{
    int entries = 0;
    bool extended = false;
    // The entry size is the LUT size rounded up to 32 bytes and selects which pair of sizes is
    // accepted: 16416 allows 16384 or 16400, and 65568 allows 65536 or 65552. A size outside the
    // pair leaves entries at 0 and the window untouched.
    if (entrysize < 65536) {
        if (size == 16384)
            entries = 1024;
        else if (size == 16400)
            entries = 1024, extended = true;
    } else {
        if (size == 65536)
            entries = 4096;
        else if (size == 65552)
            entries = 4096, extended = true;
    }
    if (entries == 0)
        return SV_ERROR_PARAMETER;
    // The source steps by stride and the window by entries. For 16400 bytes, channel 1 is read
    // from byte 4100 and written at byte 4096, and its end value comes from byte 8196. Without the
    // extra entry both steps are equal and the end value repeats the last entry copied.
    const int stride = extended ? entries + 1 : entries;
    for (int c = 0; c < 4; ++c) {
        const std::uint8_t* from = data + 4 * static_cast<std::size_t>(c) * stride;
        std::memcpy(window + 4 * static_cast<std::size_t>(c) * entries, from, 4 * static_cast<std::size_t>(entries));
        std::memcpy(&ends[c], from + 4 * static_cast<std::size_t>(stride - 1), 4);
    }
    return SV_OK;
}

// The primary correction's board LUT, built by the render library straight
// into the board window: four channels of a sixteenth of the LUT size each.
// The correction's matrix goes to the image for the board's matrix item, its
// first thirteen values to the image's correction values; the image then
// carries a matrix and a LUT (0xC000).
int PrimaryLut(qemml_path* path, qemml_bufferinfo* record, qemml_image& image, void* window)
{
    // The LUT size covers four channels of 32-bit words, hence the division by 16: 65536 bytes
    // give 4096 entries a channel.
    const std::int32_t entries = image.pcf.lutsize / 16;
    QemRenderPrimaryCCParams params;
    qemml_image_primaryparams(&image, &params);
    params.colorstandard = qemrender_colorstandard(image.colourcode);
    float matrix[14] = {};
    auto* curves = static_cast<std::uint32_t*>(window);
    if (entries < 1) {
        qemml_log_error(path, "qemml_buffer_dmatocard(%d): primary correction LUT of %d bytes", record->bufferid,
                        image.pcf.lutsize);
        return SV_ERROR_PARAMETER;
    }
    // The library fills both the matrix and the curves in this call, so the values copied below
    // are valid only after it.
    qemrender_primarycc_lut(&params, nullptr, nullptr, nullptr, 0, matrix, curves, entries);
    for (int k = 0; k < 14; ++k)
        image.matrix[k] = matrix[k];
    for (int k = 0; k < 13; ++k)
        image.pcf.primaryvalues[k] = matrix[k];
    // The channels lie one after another, so the last entry of channel c is at (c + 1) * entries -
    // 1. With 4096 entries these are the positions 4095, 8191, 12287 and 16383.
    for (int c = 0; c < 4; ++c)
        image.pcf.lutends[c] = curves[static_cast<std::size_t>(c + 1) * entries - 1];
    // Set only once the window and the values are filled, so a failed build does not announce a
    // matrix or a LUT. QEMML_IMAGE_PRIMARY stays set beside them.
    image.flags |= QEMML_IMAGE_MATRIX | QEMML_IMAGE_LUT;
    return SV_OK;
}

// Storage bits of a frame type; false for an unknown one.
bool StorageBits(std::int32_t frametype, std::uint32_t* bits)
{
    // An unknown type leaves the output untouched, so the caller has to start from a value of its
    // own; qemml_buffer_issue starts from 0.
    switch (frametype) {
    case 0: *bits = 0x10; return true;
    case 1: *bits = 0x810; return true;
    case 2: *bits = 0x910; return true;
    case 3: *bits = 0xA10; return true;
    case 4: *bits = 0xB10; return true;
    case 5: *bits = 0xC10; return true;
    case 6: *bits = 0xD10; return true;
    case 7: *bits = 0xE10; return true;
    case 10: *bits = 0x10090; return true;
    case 12: *bits = 0x10050; return true;
    case 20: *bits = 0x20090; return true;
    case 21: *bits = 0x20050; return true;
    default: return false;
    }
}

bool HasOtherCookies(const qemml_bufferinfo* record)
{
    // A cookie that is not zero means that the board still owes an answer. qemml_buffer_ready
    // clears the cookie just answered before it calls this, so what is found here are the
    // remaining ones.
    if (record->audiocookie)
        return true;
    for (std::int32_t i = 0; i < record->renderordercount && i < QEMML_RENDERS; ++i) {
        const std::int32_t slot = record->renderorder[i];
        if (slot >= 0 && slot < QEMML_RENDERS && DriverEntry(record->renders[slot]) && record->renders[slot].cookie)
            return true;
    }
    return false;
}

qemml_render* FirstDriverEntry(qemml_bufferinfo* record)
{
    qemml_render* found = nullptr;
    // The walk goes on to the end of the plan; the test of found keeps the first match in plan
    // order.
    ForEachEntry(record, [&](qemml_render& entry) {
        if (!found && DriverEntry(entry))
            found = &entry;
    });
    return found;
}

}  // namespace

// Takes a snapshot of the path's settings under controllock. The buffer functions below read
// path->driver without that lock, so a parameter changed afterwards has no effect on them until
// this is called again.
void qemml_driver_settings(qemml_path* path)
{
    std::lock_guard lock(path->controllock);
    qemml_driversettings& s = path->driver;
    s.retrace = path->params.events[2];
    s.sequencelost = path->params.events[1];
    s.fps = path->params.video.fps;
    s.audioformat = path->params.audio.format;
    s.audiochannels = path->params.audio.channels;
    s.audioissueflag = path->audioissueflag;
    s.hdmioutput = path->hdmioutput;
    s.hdcamlayout = path->params.video.private1;
    s.headerswap = path->params.video.private2;
}

// Drops the audio of a record when the frame rate is not in the list. The later steps test
// audiodata before they list, upload or queue audio, so a null pointer turns all of them off. It
// has to run after qemml_driver_settings, which sets fps, and before qemml_buffer_prepare_malloc.
void qemml_buffer_ratecheck(qemml_path* path, qemml_bufferinfo* record)
{
    switch (path->driver.fps) {
    case 24: case 25: case 30: case 36: case 48: case 50: case 60: case 72: case 90: case 100: case 120:
        return;
    default:
        record->audiodata = nullptr;
        return;
    }
}

// Builds the list of buffers the record needs without requesting any from the board. The order is
// audio, 3D and 1D LUTs, board LUTs, images, headers. The first failure ends the work and is
// logged; entries listed up to then remain in the list.
int qemml_buffer_prepare_malloc(qemml_path* path, qemml_bufferinfo* record)
{
    // Restarting at zero overwrites the old entries and the addresses they hold, so buffers of an
    // earlier list must have gone through qemml_buffer_free first.
    record->allocationcount = 0;
    int result = SV_OK;
    auto finish = [&](int r) {
        if (r != SV_OK)
            qemml_log_error(path, "qemml_buffer_prepare_malloc(%06d): res = %d '%s'", record->bufferid, r,
                            sv_errortext(r));
        return r;
    };
    // Without an audio queue there is no entry, and the upload and the issue make the same test.
    // The length is listed unrounded.
    if (record->audiodata && path->audioqueue) {
        result = Append(record, kKindAudio, record->audiolength,
                        reinterpret_cast<std::uint32_t*>(&record->audioboardvalue));
        if (result != SV_OK)
            return finish(result);
    }
    // Lookup tables of the images of the driver entries.
    bool failed = false;
    // The result of the first failure must survive the rest of the walk, so the callback does
    // nothing once failed is set.
    ForEachDriverImage(record, [&](qemml_image& image) {
        if (failed)
            return;
        if (image.lut3d.table && image.lut3d.tablebytes > 0) {
            // The list entry is rounded up to 256 bytes, while the upload later copies just
            // tablebytes. A table of 1000 bytes gets a buffer of 1024.
            result = Append(record, kKindHeader, RoundUp(image.lut3d.tablebytes, 256), &image.pcf.lut3dboardvalue);
            failed = result != SV_OK;
        }
        if (!failed && image.lut1.table && image.lut1.tablebytes > 0) {
            result = Append(record, kKindHeader, RoundUp(image.lut1.tablebytes, 256), &image.pcf.lut1dboardvalue);
            // The 1D LUT takes a second, empty position.
            if (result == SV_OK)
                result = Append(record, 0, 0, nullptr);
            failed = result != SV_OK;
        }
    });
    if (failed)
        return finish(result);
    ForEachDriverImage(record, [&](qemml_image& image) {
        if (failed)
            return;
        if (image.flags & QEMML_IMAGE_PRIMARY) {
            // This memory is not filled here, and the upload builds the primary LUT straight in
            // the board window. The pointer still matters: the test below and the one in
            // qemml_buffer_dmatocard skip an image whose lutdata is null.
            void* memory = qemml_alloc_renderinternal(path, record, 65536);
            if (!memory) {
                result = SV_ERROR_MALLOC;
                failed = true;
                return;
            }
            image.pcf.lutdata = memory;
            image.pcf.lutsize = 65536;
            image.pcf.lutboardvalue = 0;
        } else if (image.flags & QEMML_IMAGE_LUT) {
            // The table is referenced, not copied, so it has to stay valid until
            // qemml_buffer_dmatocard has read it.
            image.pcf.lutdata = image.lut.table;
            image.pcf.lutsize = image.lut.tablebytes;
        }
        if (image.pcf.lutdata && image.pcf.lutsize > 0) {
            result = Append(record, kKindHeader, RoundUp(image.pcf.lutsize, 32), &image.pcf.lutboardvalue);
            failed = result != SV_OK;
        }
    });
    if (failed)
        return finish(result);
    // Sources come before the destination of the same entry, and entries follow the plan. An image
    // already handled for an earlier entry returns at once from PrepareImage and keeps its first
    // buffer.
    ForEachEntry(record, [&](qemml_render& entry) {
        if (failed || !DriverEntry(entry))
            return;
        for (int s = 0; s < std::min(entry.sourcecount, 4) && !failed; ++s) {
            if (entry.psource[s]) {
                result = PrepareImage(path, record, *entry.psource[s]);
                failed = result != SV_OK;
            }
        }
        if (!failed && entry.pimagedest) {
            result = PrepareImage(path, record, *entry.pimagedest);
            failed = result != SV_OK;
        }
    });
    if (failed)
        return finish(result);
    ForEachEntry(record, [&](qemml_render& entry) {
        if (failed || !DriverEntry(entry))
            return;
        // A header buffer belongs to the entry, not to the record, so a record with three driver
        // entries lists three of them.
        entry.headersize = kHeaderBytes;
        result = Append(record, kKindHeader, kHeaderBytes, &entry.headerboardvalue);
        failed = result != SV_OK;
    });
    return finish(result);
}

// Requests the listed buffers from the board and writes their board values to the targets. It can
// be called again: entries that already have an address are passed over, so a repeated call
// carries on where the last one stopped.
int qemml_buffer_malloc(qemml_path* path, qemml_bufferinfo* record)
{
    const int flushed = FlushTest(path, record, "qemml_buffer_malloc(%d,%d/%d,%s/%d) Flushed ");
    if (flushed != SV_OK)
        return flushed;
    for (int i = 0; i < std::min(record->allocationcount, QEMML_ALLOCATIONS); ++i) {
        qemml_allocation& a = record->allocations[i];
        if (a.address)
            continue;
        int result = SV_OK;
        if (a.kind == kKindHost) {
            // At least one byte is requested because std::malloc(0) may return null, and a null
            // address marks an entry as not allocated.
            a.address = std::malloc(static_cast<std::size_t>(std::max(a.size, 1)));
            continue;
        }
        sv_queue* queue = nullptr;
        int type = 0;
        const char* what = "";
        switch (a.kind) {
        case kKindVideo: queue = path->videoqueue; type = SV_QUEUE_BUFFER_VIDEO; what = "video"; break;
        case kKindAudio: queue = path->audioqueue; type = SV_QUEUE_BUFFER_AUDIO; what = "audio"; break;
        case kKindHeader: queue = path->videoqueue; type = SV_QUEUE_BUFFER_HEADER; what = "header"; break;
        default:
            QEMML_PROGRAM_ERROR(path, kSource);
            continue;
        }
        std::uint64_t address = 0;
        std::uint32_t board = 0;
        std::uint64_t handle = 0;
        result = sv_queue_malloc(path->sv, queue, type, a.size, &address, &board, &handle);
        // A lack of board memory is reported as "not ready" and not logged, which sets it apart
        // from a real failure. The buffers obtained so far stay with the record, and a later call
        // asks for the rest.
        if (result == SV_ERROR_MALLOC)
            return SV_ERROR_NOTREADY;
        if (result != SV_OK) {
            qemml_log_error(path, "qemml_buffer_malloc(%06d/%d): sv_queue_malloc(%s) failed = %d '%s'",
                            record->bufferid, i, what, result, sv_errortext(result));
            return result;
        }
        a.boardvalue = board;
        // This handle is what qemml_buffer_free passes back to the queue, so the buffer can still
        // be released after its board value has been replaced elsewhere, as the upload does with
        // audioboardvalue.
        a.secondvalue = static_cast<std::uint32_t>(handle);
        a.address = reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
        if (a.target)
            *a.target = a.boardvalue;
    }
    return SV_OK;
}

// Gives back the buffers that have an address; others, such as the empty position after a 1D LUT,
// are passed over. The list and the board values written through the targets are left as they are.
// The return value is that of the last buffer handled, while each failed sv_queue_free is logged.
int qemml_buffer_free(qemml_path* path, qemml_bufferinfo* record)
{
    int last = SV_OK;
    for (int i = 0; i < std::min(record->allocationcount, QEMML_ALLOCATIONS); ++i) {
        qemml_allocation& a = record->allocations[i];
        if (!a.address)
            continue;
        switch (a.kind) {
        case kKindHost:
            std::free(a.address);
            last = SV_OK;
            break;
        case kKindVideo:
        case kKindAudio:
        case kKindHeader: {
            sv_queue* queue = a.kind == kKindAudio ? path->audioqueue : path->videoqueue;
            last = sv_queue_free(path->sv, queue, a.secondvalue);
            if (last != SV_OK)
                qemml_log_error(path, "qemml_buffer_free(%d): sv_queue_free(%s) failed = %d '%s'", record->bufferid,
                                a.kind == kKindVideo ? "video" : a.kind == kKindAudio ? "audio" : "header", last,
                                sv_errortext(last));
            break;
        }
        default:
            QEMML_PROGRAM_ERROR(path, kSource);
            break;
        }
        // Cleared even if the queue reported an error, so a second call does not free the same
        // buffer again.
        a.address = nullptr;
    }
    return last;
}

// Uploads what the board needs ahead of the issue: audio samples first, then 3D and 1D LUTs, then
// board LUTs. The buffers must already come from qemml_buffer_malloc. When everything is in place
// the record goes to DMA queue 1.
int qemml_buffer_dmatocard(qemml_path* path, qemml_bufferinfo* record)
{
    int result = FlushTest(path, record, "qemml_buffer_dma2card_issue(%d,%d/%d,%s/%d) Flushed");
    if (result != SV_OK)
        return result;
    // An error during the upload takes the record's queue mark back under the lock of that DMA
    // queue and then passes the code on.
    auto fail = [&](int code) {
        std::lock_guard lock(path->dmaqueues[1].lock);
        record->dma[1].inqueue = 0;
        return code;
    };
    const qemml_driversettings& s = path->driver;
    if (record->audiodata && path->audioqueue && path->output) {
        // With one of these bits set no samples are uploaded. Board value and length become the
        // placeholder 1, and the bits themselves reach sv_queue_audio through the flags in
        // qemml_buffer_issue.
        if (static_cast<std::uint32_t>(record->audiocontrol) & kAudioBits) {
            record->audioboardvalue = 1;
            record->audiolength = 1;
        } else {
            const std::int32_t boardchannels = path->device.audiochannels;
            const int samplesize = qemml_audio_samplesize(s.audioformat);
            // The board takes left-justified 32-bit words in its own channel
            // count; anything else is converted.
            const bool plain = s.audioformat == ML_AUDIO_FORMAT_S24in32L || s.audioformat == ML_AUDIO_FORMAT_S20in32L;
            // Both the sample layout and the channel count have to match for the samples to go
            // through unchanged. S24in32L with 2 channels on a board of 16 channels is still
            // converted.
            const bool convert = !plain || s.audiochannels != boardchannels;
            if (convert && samplesize > 0 && s.audiochannels > 0 && boardchannels > 0) {
                // Whole frames only; leftover bytes of a partial frame are dropped. 9600 bytes of
                // 2 channels at 2 bytes a sample are 2400 frames, and on a board of 16 channels
                // these need 2400 * 16 * 4 = 153600 bytes.
                const std::int64_t frames = record->audiolength / (static_cast<std::int64_t>(s.audiochannels) * samplesize);
                const std::int64_t need = frames * boardchannels * 4;
                if (need <= INT32_MAX - 512) {
                    // The scratch buffer belongs to the path and is reused while it is large
                    // enough. The next conversion overwrites it, so converted samples last only
                    // until then.
                    if (!path->audioscratch || path->audioscratchsize < need) {
                        const std::int32_t block = static_cast<std::int32_t>(need) + 512;
                        path->audioscratchblock.reset(new (std::nothrow) std::uint8_t[block]);
                        path->audioscratch = nullptr;
                        path->audioscratchsize = 0;
                        if (path->audioscratchblock) {
                            const auto raw = reinterpret_cast<std::uintptr_t>(path->audioscratchblock.get());
                            // Rounds the start up to a 256-byte boundary: 0x1001 becomes 0x1100.
                            // That uses up at most 255 of the 512 extra bytes, so block - 256
                            // bytes are left in every case.
                            path->audioscratch = reinterpret_cast<std::uint8_t*>((raw + 255) & ~std::uintptr_t{255});
                            path->audioscratchsize = block - 256;
                        }
                    }
                    if (path->audioscratch) {
                        qemml_audio_convert(path, s.audioformat, record->audiodata, path->audioscratch,
                                            s.audiochannels, boardchannels, static_cast<int>(frames));
                        // From here on the record points at the scratch buffer with the converted
                        // length. The mux, the DMA and the issue below work with these values, not
                        // with the application's buffer.
                        record->audiodata = path->audioscratch;
                        record->audiolength = static_cast<std::int32_t>(need);
                    }
                }
            }
            void* source = record->audiodata;
            // The muxed copy is used for this DMA only and record->audiodata stays as it is. If
            // the mux fails, the error is logged and the samples go to the board unmuxed.
            if (s.hdcamlayout && path->audiodemux && path->audiodemuxcapacity > record->audiolength) {
                const int muxed = sv_audio_hdcam_mux(path->sv, path->audiodemux, record->audiodata, record->audiolength);
                if (muxed == SV_OK)
                    source = path->audiodemux;
                else
                    qemml_log_error(path, "qemml_buffer_dmatocard(%d): sv_audio_hdcam_demux failed %d '%s'",
                                    record->bufferid, muxed, sv_errortext(muxed));
            }
            // The exact length: the driver layer rounds on the board side.
            result = sv_memory_dma(path->sv, SV_DMA_TOCARD, source, static_cast<std::uint32_t>(record->audioboardvalue),
                                   record->audiolength, nullptr);
            if (result != SV_OK) {
                qemml_log_error(path, "qemml_buffer_dmatocard(%d): sv_memory_dma(audio) failed = %d '%s'",
                                record->bufferid, result, sv_errortext(result));
                return fail(result);
            }
        }
    }
    // 3D and 1D LUTs.
    bool failed = false;
    ForEachDriverImage(record, [&](qemml_image& image) {
        struct Lut {
            std::uint32_t board;
            const void* data;
            std::int32_t bytes;
            const char* name;
        } luts[] = {{image.pcf.lut3dboardvalue, image.lut3d.table, image.lut3d.tablebytes, "lut3d"},
                    {image.pcf.lut1dboardvalue, image.lut1.table, image.lut1.tablebytes, "lut1d"}};
        for (const Lut& lut : luts) {
            // A board value of zero means that the image got no buffer for this table. After a
            // failure the remaining tables and images are passed over in the same way.
            if (failed || !lut.board || !lut.data || lut.bytes <= 0)
                continue;
            void* window = nullptr;
            result = sv_mapmem_headeroffset(path->sv, lut.board, &window);
            if (result != SV_OK) {
                qemml_log_error(path, "qemml_buffer_dmatocard(%d): sv_mapmem_headeroffset(%s) failed = %d '%s'",
                                record->bufferid, lut.name, result, sv_errortext(result));
                failed = true;
                continue;
            }
            // The true table size is copied, not the rounded size of the buffer, because the
            // source ends there.
            std::memcpy(window, lut.data, static_cast<std::size_t>(lut.bytes));
        }
    });
    if (failed)
        return fail(result);
    // Board LUTs.
    ForEachDriverImage(record, [&](qemml_image& image) {
        if (failed || !image.pcf.lutboardvalue || !image.pcf.lutdata)
            return;
        void* window = nullptr;
        result = sv_mapmem_headeroffset(path->sv, image.pcf.lutboardvalue, &window);
        if (result != SV_OK) {
            qemml_log_error(path, "qemml_buffer_dmatocard(%d): sv_mapmem_headeroffset(lut) failed = %d '%s'",
                            record->bufferid, result, sv_errortext(result));
            failed = true;
            return;
        }
        // The primary case has to come before CopyLut, since its lutdata memory holds no table.
        if (image.flags & QEMML_IMAGE_PRIMARY) {
            result = PrimaryLut(path, record, image, window);
            failed = result != SV_OK;
            return;
        }
        // Must use the same unit of 32 as the list entry in qemml_buffer_prepare_malloc, as it
        // stands for the size of the board buffer.
        const std::int32_t entrysize = RoundUp(image.pcf.lutsize, 32);
        result = CopyLut(static_cast<const std::uint8_t*>(image.pcf.lutdata), image.pcf.lutsize, entrysize,
                         static_cast<std::uint8_t*>(window), image.pcf.lutends);
        if (result != SV_OK) {
            qemml_log_error(path, "qemml_buffer_dmatocard(%d): LUT of %d bytes in a board LUT of %d bytes",
                            record->bufferid, image.pcf.lutsize, entrysize);
            failed = true;
        }
    });
    if (failed)
        return fail(result);
    // Appended only after the uploads have succeeded, so whoever takes the record from this queue
    // finds its audio and LUTs on the board.
    qemml_dmaqueue_append(path, record, 1);
    return SV_OK;
}

// Sets up the scaling that fits the entry's first source to its destination. It has to run before
// qemml_buffer_issue, which turns the geometry into the video format values. An entry without a
// source or destination is left alone.
void qemml_buffer_overlayscale(qemml_path* path, qemml_bufferinfo* record, qemml_render* entry)
{
    (void)path;
    (void)record;
    qemml_image* image = entry ? entry->psource[0] : nullptr;
    const qemml_image* dest = entry ? entry->pimagedest : nullptr;
    if (!image || !dest)
        return;
    if (image->width != 0 && image->height != 0 && (image->width != dest->width || image->height != dest->height)) {
        image->flags |= QEMML_IMAGE_GEOMETRY;
        image->geometry.value2c = 0x50002;
        image->geometry.offsetx = 0.0;
        image->geometry.offsety = 0.0;
        image->geometry.value2a = 0.0;
        // Destination over source: 1920x1080 onto 960x540 gives 0.5 for both. The zero test above
        // keeps the division valid.
        image->geometry.scalex = static_cast<double>(dest->width) / image->width;
        image->geometry.scaley = static_cast<double>(dest->height) / image->height;
    } else {
        // Equal sizes or an empty source drop the flag, so geometry from an earlier use of the
        // image does not reach the board.
        image->flags &= ~QEMML_IMAGE_GEOMETRY;
    }
}

// Queues one render entry on the video queue and the record's audio on the audio queue. The
// formats and debayer setups go first, then cropping and render destination, then the video entry,
// whose cookie is kept for qemml_buffer_ready. If one of the two queues refuses, the part already
// queued on the other is cancelled. A null entry or one without a first source returns 0 and does
// nothing.
int qemml_buffer_issue(qemml_path* path, qemml_bufferinfo* record, qemml_render* entry, int number)
{
    const int count = std::min(entry ? entry->sourcecount : 0, 4);
    if (count <= 0 || !entry->psource[0])
        return SV_OK;
    int result = FlushTest(path, record, "qemml_buffer_issue(%d,%d/%d,%s/%d) Flushed");
    if (result != SV_OK)
        return result;
    const qemml_driversettings& s = path->driver;
    qemml_image* dest = entry->pimagedest;
    qemml_image* first = entry->psource[0];
    const bool overlay = entry->overlay != 0;
    // The header has to be in its board buffer before sv_queue_video hands that buffer over. A
    // failed write is logged and the issue goes on.
    if (path->output && qemml_write_header(path, record, entry, &record->frames[0], nullptr, 0) == 0)
        qemml_log(path, "qemml_buffer_issue(%d): qemml_write_header() failed", record->bufferid);
    if (record->captionvalue != 0) {
        const int caption = sv_caption(path->sv, record->captiondata, record->captionlength, record->captionmode,
                                       static_cast<std::uint64_t>(record->captionvalue), 0);
        if (caption != SV_OK)
            qemml_log_error(path, "qemml_buffer_issue(%d): sv_caption failed = %d '%s'", record->bufferid, caption,
                            sv_errortext(caption));
        // Cleared even after a failure, so the other entries of the same record do not send the
        // caption again.
        record->captionvalue = 0;
    }
    int video = SV_OK;
    for (int i = 0; i < count && video == SV_OK; ++i) {
        qemml_image* image = entry->psource[i];
        if (!image)
            break;
        // The values after the pitch are the geometry in 16.16 fixed point. The defaults describe
        // an unmoved, unscaled image: offsets 0 and scales of 65536, which is 1.0.
        int format[11] = {static_cast<int>(image->videomode), image->colourcode, image->width, image->height,
                          image->pitch, 0, 0, 65536, 65536, 0, 0};
        if (image->flags & QEMML_IMAGE_GEOMETRY) {
            const qemml_geometry& g = image->geometry;
            format[5] = qemml_fixed1616(g.offsetx);
            format[6] = qemml_fixed1616(g.offsety);
            format[7] = qemml_fixed1616(g.scalex);
            format[8] = qemml_fixed1616(g.scaley);
            format[9] = qemml_fixed1616(g.value2a);
            format[10] = g.value2c;
        }
        // Has to follow the geometry block, which assigns the same word and would wipe out the
        // flip bits.
        if (image->flags & QEMML_IMAGE_FLIP)
            format[10] |= static_cast<int>(image->geometry.flipflags);
        if (path->boardtype == 26 && dest && (dest->flags & QEMML_IMAGE_FINAL)) {
            if (s.hdmioutput == 0x20002) {
                format[7] /= 2;
                dest->width /= 2;
            } else if (s.hdmioutput == 0x20003) {
                format[8] /= 2;
                dest->height /= 2;
            }
        }
        // A refused format is only logged. A refused debayer setup below ends the loop and with it
        // the video part of the issue.
        const int formatted = sv_queue_videoformat(path->sv, path->videoqueue, i, format);
        if (formatted != SV_OK)
            qemml_log_error(path, "qemml_buffer_issue(%d): sv_queue_videoformat failed = %d '%s'", record->bufferid,
                            formatted, sv_errortext(formatted));
        const int setup[5] = {image->debayer.mode, image->debayer.word, qemml_fixed1616(image->debayer.values[0]),
                              qemml_fixed1616(image->debayer.values[1]), qemml_fixed1616(image->debayer.values[2])};
        video = sv_queue_debayersetup(path->sv, path->videoqueue, i, setup);
        if (video != SV_OK)
            qemml_log_error(path, "qemml_buffer_issue(%d): sv_queue_debayersetup failed = %d '%s'", record->bufferid,
                            video, sv_errortext(video));
    }
    int offsets[4] = {};
    int sizes[4] = {};
    int flags[4] = {};
    if (video == SV_OK) {
        const bool renderdest = dest && (dest->flags & QEMML_IMAGE_TEMPORARY);
        std::int32_t frametype = first->frametype;
        // A frame type of 1 to 7 on the record overrides that of the first source, but not for an
        // entry that renders into a temporary image. With record type 2 and image type 0 the board
        // gets the bits of type 2, 0x910.
        if (record->frametype >= 1 && record->frametype <= 7 && !renderdest)
            frametype = record->frametype;
        std::uint32_t storage = 0;
        const bool known = StorageBits(frametype, &storage);
        if (!known) {
            qemml_log_error(path, "qemml_buffer_issue(%d): ML_IMAGE_FRAMETYPE = %d unknown", record->bufferid,
                            first->frametype);
            video = SV_ERROR_PROGRAM;
        }
        for (int i = 0; i < count; ++i) {
            qemml_image* image = entry->psource[i];
            if (!image)
                break;
            std::uint32_t f = 0;
            if (record->renderbuffercount == 0 && record->timingmode != QEMML_TIMING_NOW)
                f |= 0x40000000u;
            if (s.audioissueflag)
                f |= 1;
            if (record->videoflag)
                f |= 0x2000;
            if (record->realvalueflag)
                f |= 4;
            f |= storage;
            // A temporary destination does not carry the field bits of the source: types 1 to 4
            // end up with 0x10, the same as type 0.
            if (renderdest && (f & 0x800))
                f &= ~0xB00u;
            // dataoffset moves the start forward and shortens the size by the same amount, so the
            // end of the buffer stays put. With a board value of 0x10000, an offset of 512 and a
            // size of 8192, the board gets 0x10200 and 7680 bytes.
            offsets[i] = static_cast<int>(image->pcf.boardvalue + static_cast<std::uint32_t>(image->dataoffset));
            sizes[i] = image->vbuffersize - image->dataoffset;
            flags[i] = static_cast<int>(f);
            if (image->flags & QEMML_IMAGE_CROP) {
                const int cropped = sv_queue_videocropping(
                    path->sv, path->videoqueue, i, qemml_fixed1616(image->crop[0]), qemml_fixed1616(image->crop[1]),
                    qemml_fixed1616(image->crop[2]), qemml_fixed1616(image->crop[3]));
                if (cropped != SV_OK) {
                    qemml_log_error(path, "qemml_buffer_issue(%d): sv_queue_videocropping failed = %d '%s'",
                                    record->bufferid, cropped, sv_errortext(cropped));
                    video = cropped;
                }
            }
        }
        // Among the storage bits, 0x40 occurs only for frame types 12 and 21, so queueoption has
        // no effect on the others.
        if (first->queueoption && (flags[0] & 0x40))
            flags[0] |= first->queueoption == 2 ? 0x20000000 : 0x10000000;
        // A temporary destination is announced on the queue before the video entry. If that fails,
        // the entry is not queued.
        if (renderdest) {
            const int rendered = sv_queue_videorender(
                path->sv, path->videoqueue, static_cast<int>(dest->pcf.boardvalue + dest->dataoffset), 0,
                dest->vbuffersize - dest->dataoffset, static_cast<int>(dest->videomode), dest->width, dest->height,
                dest->pitch);
            if (rendered != SV_OK) {
                qemml_log_error(path, "qemml_buffer_issue(%d): sv_queue_videorender failed = %d '%s'",
                                record->bufferid, rendered, sv_errortext(rendered));
                video = rendered;
            }
        }
        if (video == SV_OK) {
            int queueflags = 0;
            if (entry->outputkind != 0) {
                queueflags = 3;
            } else if (dest) {
                // The high half of the selector's low byte is passed on only as 0x10 or 0x20, and
                // the low half picks the added bits. Selector 0x12 gives 0x10 + 4 = 0x14; selector
                // 0 gives 2, or 0 if the destination carries the result flag.
                const std::uint32_t field = dest->outputselector & 0xf0;
                queueflags = field == 0x10 || field == 0x20 ? static_cast<int>(field) : 0;
                switch (dest->outputselector & 0xf) {
                case 1: break;
                case 2: queueflags += 4; break;
                case 3: queueflags += 8; break;
                default:
                    if (!(dest->flags & QEMML_IMAGE_RESULT))
                        queueflags += 2;
                    break;
                }
            }
            if (first->flags & QEMML_IMAGE_DEBAYER)
                queueflags |= 0x40;
            if (overlay)
                queueflags |= 0x80;
            std::uint64_t ust = 0;
            std::uint64_t msc = 0;
            std::uint32_t cookie = 0;
            // The sources go to the board as one queue entry with one cookie. An overlay passes
            // zero for timing mode and value; the record's own timing belongs to its other
            // entries.
            video = sv_queue_video(path->sv, path->videoqueue, record->bufferid,
                                   overlay ? 0 : static_cast<int>(record->timingmode),
                                   overlay ? 0 : static_cast<std::uint64_t>(record->timingvalue), count, offsets,
                                   sizes, flags, static_cast<int>(entry->headerboardvalue), entry->headersize, &cookie,
                                   &ust, &msc, number, queueflags, static_cast<std::uint64_t>(first->extravalue));
            if (video == SV_OK) {
                entry->cookie = cookie;
                // The times on the record are those of the main picture, so an overlay must not
                // overwrite them. qemml_buffer_ready keeps to the same rule.
                if (!overlay) {
                    record->videoust = static_cast<std::int64_t>(ust);
                    record->videomsc = static_cast<std::int64_t>(msc);
                }
            } else {
                record->videoresult = video;
                if (video != SV_ERROR_NODATA)
                    qemml_log_error(path, "qemml_buffer_issue(%d): sv_queue_video() failed = %d '%s'",
                                    record->bufferid, video, sv_errortext(video));
                // A failed input still needs a time stamp, so the current board time takes the
                // place of the one the queue would have returned.
                if (!path->output) {
                    std::uint64_t now = 0;
                    if (sv_currenttime64(path->sv, 2, &now, nullptr) == SV_OK)
                        record->videoust = static_cast<std::int64_t>(now);
                }
            }
        }
    }
    int audio = SV_OK;
    const bool renderdest = dest && (dest->flags & QEMML_IMAGE_TEMPORARY);
    // Audio goes along with an entry that does not render into a temporary image, so intermediate
    // steps of a plan do not queue it. This test does not look at the video result; audio queued
    // beside a failed video is cancelled below.
    if (record->audiodata && !renderdest && !record->flushed && !record->aborted && path->audioqueue) {
        std::uint32_t aflags = s.audioissueflag ? 13 : 5;
        if (record->audiomode)
            aflags |= 0x2000;
        const std::uint32_t control = static_cast<std::uint32_t>(record->audiocontrol);
        // Bits 8 to 23 of the control word move to bits 16 to 31 of the flags: a control word of
        // 0x300 gives 0x30000. On input, a negative control word selects all 16 bits instead.
        const std::uint32_t channels = !path->output && record->audiocontrol < 0 ? 0xffffu : (control >> 8) & 0xffff;
        aflags |= channels << 16;
        std::uint32_t cookie = 0;
        std::uint64_t ust = 0;
        std::uint64_t msc = 0;
        audio = sv_queue_audio(path->sv, path->audioqueue, record->bufferid, static_cast<int>(record->timingmode),
                               static_cast<std::uint64_t>(record->timingvalue),
                               static_cast<std::uint32_t>(record->audioboardvalue), record->audiolength,
                               s.audiochannels, static_cast<int>(aflags), &cookie, &ust, &msc);
        if (audio == SV_OK) {
            record->audiocookie = static_cast<std::int32_t>(cookie);
            record->audioust = static_cast<std::int64_t>(ust);
            record->audiomsc = static_cast<std::int64_t>(msc);
        } else if (audio == 93 || audio == 116 || audio == 119 || audio == 120) {
            record->audioresult = audio;
            // For these codes an input record carries on with silence. The zero board value makes
            // the audio branch of qemml_buffer_ready clear the buffer instead of copying from the
            // board. An output record keeps the error, which cancels its video below.
            if (!path->output) {
                std::memset(record->audiodata, 0, static_cast<std::size_t>(std::max(record->audiolength, 0)));
                record->audioboardvalue = 0;
                audio = SV_OK;
            }
        } else {
            qemml_log_error(path, "qemml_buffer_issue(%d): sv_queue_audio(audio) failed = %d '%s'", record->bufferid,
                            audio, sv_errortext(audio));
            // An input buffer goes on without its audio; an output buffer
            // whose audio cannot be played fails.
            if (!path->output)
                audio = SV_OK;
        }
    }
    // The opposite case: the audio was accepted but the video was not, so the audio is withdrawn
    // rather than played alone.
    if (video != SV_OK && audio == SV_OK && record->audiocookie) {
        const int cancelled = sv_queue_cancel(path->sv, path->audioqueue, static_cast<std::uint32_t>(record->audiocookie));
        if (cancelled != SV_OK)
            qemml_log_error(path, "qemml_buffer_issue(%d): sv_queue_cancel(audio) failed %d '%s'", record->bufferid,
                            cancelled, sv_errortext(cancelled));
    }
    if (video == SV_OK && audio != SV_OK && entry->cookie) {
        // The video of an output buffer whose audio failed is taken back.
        const int cancelled = sv_queue_cancel(path->sv, path->videoqueue, entry->cookie);
        if (cancelled != SV_OK)
            qemml_log_error(path, "qemml_buffer_issue(%d): sv_queue_cancel(video) failed %d '%s'", record->bufferid,
                            cancelled, sv_errortext(cancelled));
    }
    // The video error takes precedence; the audio result counts only when the video went through.
    return video != SV_OK ? video : audio;
}

// Takes one answer from a board queue, finds the record by its cookie and stores times and results
// there. Types 0 and 1 read the video queue, others the audio queue. It returns the record only
// when no further answer is due for it. consumed tells the two null cases apart: 1 if an answer
// was handled and the record still waits, 0 if there was nothing to handle.
qemml_bufferinfo* qemml_buffer_ready(qemml_path* path, int queuetype, int* consumed)
{
    if (consumed)
        *consumed = 0;
    const bool video = queuetype == 0 || queuetype == 1;
    sv_queue* queue = video ? path->videoqueue : path->audioqueue;
    const char* what = video ? "video" : "audio";
    sv_queue_ready_record ready{};
    int result = sv_queue_ready(path->sv, queue, &ready);
    if (result == SV_ERROR_NOTREADY)
        return nullptr;
    // An error with an entry id belongs to a queued entry and is processed below as its result.
    // Without an id it concerns the queue as a whole.
    if (result != SV_OK && ready.entryid == 0) {
        qemml_log_error(path, "qemml_buffer_ready: sv_queue_ready(%s) failed %d '%s'", what, result,
                        sv_errortext(result));
        return nullptr;
    }
    // The record of the cookie.
    qemml_bufferinfo* record = nullptr;
    qemml_render* entry = nullptr;
    bool overlay = false;
    for (qemml_bufferinfo* r = path->driverhead; r && !record; r = r->next) {
        if (video) {
            ForEachEntry(r, [&](qemml_render& e) {
                // Zero marks an entry that is not queued, so it is ruled out before the
                // comparison.
                if (!record && DriverEntry(e) && e.cookie && e.cookie == ready.entryid) {
                    record = r;
                    entry = &e;
                }
            });
        } else if (r->audiocookie && static_cast<std::uint32_t>(r->audiocookie) == ready.entryid) {
            record = r;
        }
    }
    if (!record) {
        qemml_log_error(path, "qemml_buffer_ready(x): Did not find cookie %d %08x %08x", ready.entryid,
                        static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(path->driverhead)),
                        static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(path->drivertail)));
        return nullptr;
    }
    if (video) {
        // Cleared before HasOtherCookies runs at the end; otherwise the record would keep waiting
        // for the answer just taken.
        entry->cookie = 0;
        overlay = entry->overlay != 0;
    } else {
        record->audiocookie = 0;
    }
    // An input answer without a field count is treated as failed even though the queue reported
    // success. The result 1 then marks the record as aborted below.
    if (video && !path->output && ready.msc == 0 && !overlay && result == SV_OK)
        result = 1;
    if (result == SV_ERROR_CANCELED)
        qemml_log_warning(path, "qemml_buffer_ready(%d,%s/%d): %s buffer canceled", record->bufferid,
                          record->frames[0].filepath, record->frames[0].framenumber, what);
    else if (result != SV_OK)
        qemml_log_warning(path, "qemml_buffer_ready(%d,%s/%d): sv_queue_ready(%s) returned %d '%s'",
                          record->bufferid, record->frames[0].filepath, record->frames[0].framenumber, what, result,
                          sv_errortext(result));
    if (video && result != SV_OK) {
        // Either mark makes FlushTest refuse the record from now on, so a later malloc, upload or
        // issue of it stops with the cancel code.
        if (result == SV_ERROR_CANCELED)
            record->flushed = 1;
        else
            record->aborted = 1;
    }
    qemml_image* firstimage = entry && entry->psource[0] ? entry->psource[0] : nullptr;
    if (video && ready.msc != 0 && record->timingmode != QEMML_TIMING_NOW) {
        const std::int64_t msc = static_cast<std::int64_t>(ready.msc);
        // An expected count of zero means there is nothing to compare with, as for the first
        // picture or after an answer without timing. Otherwise a different count means that the
        // sequence was broken, and the application gets an event if it asked for it.
        if (path->driver.sequencelost && path->expectedmsc && path->expectedmsc != msc) {
            MLpv event[3] = {};
            event[0].param = ML_VIDEO_UST_INT64;
            event[0].value.int64 = static_cast<std::int64_t>(ready.ust) * 1000;
            event[0].length = 1;
            event[1].param = ML_VIDEO_MSC_INT64;
            event[1].value.int64 = msc;
            event[1].length = 1;
            mlDIQueueSendReply(path->queues, ML_EVENT_VIDEO_SEQUENCE_LOST, event);
        }
        // The step depends on the frame type. With a count of 100 and a framestep of 2, type 0
        // expects 102 next, type 2 expects 103 and type 6 expects 106. A framestep of zero or less
        // counts as 1.
        const std::int64_t k = path->framestep > 0 ? path->framestep : 1;
        std::int64_t stored = msc;
        switch (firstimage ? firstimage->frametype : 0) {
        case 1: case 3: case 12: case 21: path->expectedmsc = msc + 2; break;
        case 2: case 4: path->expectedmsc = msc + 3; break;
        case 5: path->expectedmsc = msc + 2 * k; break;
        case 6: path->expectedmsc = msc + 3 * k; break;
        case 7: path->expectedmsc = msc + 4 * k; break;
        // The next answer is expected at the same count, and this record is given the count after
        // it: at 100, 100 is expected and 101 is stored.
        case 10: case 20: path->expectedmsc = msc; stored = msc + 1; break;
        default: path->expectedmsc = msc + k; break;
        }
        ready.msc = static_cast<std::uint64_t>(stored);
    } else if (video && !overlay) {
        // Forgets the expectation, so the next timed answer is accepted without an event. An
        // overlay does not touch it.
        path->expectedmsc = 0;
    }
    if (video)
        record->videoreply = static_cast<std::int32_t>(ready.word36);
    else
        record->audioreply = static_cast<std::int32_t>(ready.word36);
    if (!overlay) {
        if (video) {
            record->videomsc = static_cast<std::int64_t>(ready.msc);
            record->videoust = static_cast<std::int64_t>(ready.ust);
            record->videoresult = result;
        } else {
            record->audiomsc = static_cast<std::int64_t>(ready.msc);
            record->audioust = static_cast<std::int64_t>(ready.ust);
            record->audioresult = result;
        }
    }
    if (video && !path->output) {
        qemml_render* first = FirstDriverEntry(record);
        if (!first) {
            QEMML_PROGRAM_ERROR(path, kSource);
        } else {
            // The header of an input picture is valid only now that the board has answered. It is
            // read through the first driver entry of the plan, whichever entry was answered.
            qemml_read_header(path, record, first, &record->frames[0], nullptr);
            qemml_image* image = first->psource[0];
            // Kept aside because the second header read below may replace the words; the value of
            // the first read is put back afterwards.
            const std::int32_t dua2 = record->boardwords[1];
            if (path->driver.headerswap && image && image->pcf.boardvalue &&
                record->boardwords[0] != record->boardwords[1]) {
                if (record->boardwords[2]) {
                    qemml_log(path, "SWAP %08x - %08x", image->pcf.boardvalue,
                              static_cast<std::uint32_t>(record->boardwords[2]));
                    image->pcf.boardvalue = static_cast<std::uint32_t>(record->boardwords[2]);
                }
                // The header buffer changes together with the image buffer, so the header has to
                // be read again from its new place.
                if (record->boardwords[3]) {
                    first->headerboardvalue = static_cast<std::uint32_t>(record->boardwords[3]);
                    qemml_read_header(path, record, first, &record->frames[0], nullptr);
                }
                record->boardwords[1] = dua2;
            }
        }
    } else if (video && path->output) {
        if (path->driver.hdcamlayout)
            record->boardwords[1] = static_cast<std::int32_t>(ready.word56);
    } else if (!video && !path->output) {
        // An answer without a host buffer is expected only when the audio bits are set; otherwise
        // it is reported as a program error.
        if (!record->audiodata) {
            if (!(static_cast<std::uint32_t>(record->audiocontrol) & kAudioBits))
                QEMML_PROGRAM_ERROR(path, kSource);
        } else if (result == 116 || result == 120 || !record->audioboardvalue) {
            // Nothing was delivered for this picture, so the application gets silence instead of
            // old buffer contents.
            std::memset(record->audiodata, 0, static_cast<std::size_t>(std::max(record->audiolength, 0)));
        } else {
            const bool hdcam = path->driver.hdcamlayout != 0;
            const bool room = path->audiodemux && path->audiodemuxcapacity >= record->audiolength;
            if (hdcam && !room)
                qemml_log_error(path, "qemml_buffer_ready(%d): audio2x buffer[1]", record->bufferid);
            // With the HDCAM layout the samples land in the path's demux buffer first and are then
            // unpacked into the record's buffer. If that buffer is too small, the error is logged
            // and the samples go straight to the record without unpacking.
            void* target = hdcam && room ? static_cast<void*>(path->audiodemux) : record->audiodata;
            const int dma = sv_memory_dma(path->sv, SV_DMA_TOHOST, target,
                                          static_cast<std::uint32_t>(record->audioboardvalue), record->audiolength,
                                          nullptr);
            if (dma != SV_OK) {
                qemml_log_error(path, "qemml_buffer_ready(%d): sv_memory_dma(audio) failed %d '%s'", record->bufferid,
                                dma, sv_errortext(dma));
            } else if (hdcam && room) {
                const int demuxed = sv_audio_hdcam_demux(path->sv, record->audiodata, target, record->audiolength);
                if (demuxed != SV_OK)
                    qemml_log_error(path, "qemml_buffer_ready(%d): sv_audio_hdcam_demux failed %d '%s'",
                                    record->bufferid, demuxed, sv_errortext(demuxed));
            }
            // Channels the board did not deliver are silent: the returned
            // channel mask names them per group of 16 words. A partial last
            // group is treated word by word within the buffer.
            const std::uint32_t mask = ready.word52;
            if (mask) {
                auto* words = static_cast<std::uint8_t*>(record->audiodata);
                const std::int32_t count = record->audiolength / 4;
                for (std::int32_t w = 0; w < count; ++w) {
                    // A mask of 0x3 clears words 0, 1, 16, 17, 32 and so on. Bits above 15 have no
                    // effect, because w % 16 does not reach them.
                    if (mask & (1u << (w % 16)))
                        std::memset(words + 4 * static_cast<std::size_t>(w), 0, 4);
                }
            }
        }
    }
    // Set even if the record is held back below, so a caller can go on reading answers until the
    // queue has none left.
    if (consumed)
        *consumed = 1;
    // A record with video and audio is handed out by whichever answer comes last, so the caller
    // gets it once and complete.
    return HasOtherCookies(record) ? nullptr : record;
}
