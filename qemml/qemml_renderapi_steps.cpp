// The steps of the render API jobs: CPU jobs through the render library,
// render buffers, transfers between host and board, command items, the
// encoder parameters and speed, the replies and the fallback re-description
// of a destination.
#include "qemml/qemml_renderapi.h"

#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/base/qemml_sv.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_jpeg2k.h"
#include "qemml/qemml_render.h"
#include "platform/sv/sv_errors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace qemmlrender {

namespace {

// This is only printed by ProgramError; nothing is opened through it.
constexpr const char* kFile = "..\\..\\..\\..\\..\\..\\development\\src\\qemml\\qemml_renderapi";
// The upper bound for a single transfer. Upload, Download and DownloadCodestream start at most one
// such piece per call, so 30 MiB travel as 12, 12 and 6 MiB.
constexpr std::int32_t kChunk = 0xC00000;     // 12 MiB

// This only logs. It does not end the job, so a caller has to return its own failure code or go on
// with a default. Some callers pass a fixed number instead of __LINE__, so the number printed is
// not always a line of this source.
void ProgramError(qemml_path* path, int line)
{
    qemml_log_error(path, "Program Error %s:%d\n", kFile, line);
}

// The record helpers copy through memcpy, so the offset need not be aligned for the type. Values
// are stored in host byte order, and the caller must make sure that offset plus size stays inside
// the record.
void Put32(std::uint8_t* p, std::size_t offset, std::uint32_t v)
{
    std::memcpy(p + offset, &v, 4);
}
void Put64(std::uint8_t* p, std::size_t offset, std::uint64_t v)
{
    std::memcpy(p + offset, &v, 8);
}
std::uint32_t Get32(const std::uint8_t* p, std::size_t offset)
{
    std::uint32_t v;
    std::memcpy(&v, p + offset, 4);
    return v;
}
std::uint64_t Get64(const std::uint8_t* p, std::size_t offset)
{
    std::uint64_t v;
    std::memcpy(&v, p + offset, 8);
    return v;
}

// 12 and 21 are the two field orders. Any other value, 0 included, counts as progressive.
bool Interlaced(std::int32_t mode)
{
    return mode == 12 || mode == 21;
}

const char* FieldText(std::int32_t mode)
{
    return mode == 12 ? "i12" : mode == 21 ? "i21" : "p";
}

// The images keep their running CPU job as an untyped pointer. This gives it back the type that
// the render library calls take.
qemrender_jpeg2000_work* Work(void* handle)
{
    return static_cast<qemrender_jpeg2000_work*>(handle);
}

// The codestream preprocessing mode by the colour field of a video mode.
const char* ModeText(qemml_path* path, std::uint32_t videomode)
{
    // The colour field is bits 16 to 20, so the storage bits above it do not matter: 0x48000000
    // and 0x49000000 both have field 0 and give MODE422.
    switch ((videomode >> 16) & 0x1f) {
    case 0x00: case 0x0d: case 0x17: return "MODE422";
    case 0x04: case 0x06: case 0x0b: case 0x15: case 0x16: case 0x18: return "MODE444";
    case 0x01: case 0x07: case 0x0c: case 0x0e: case 0x0f: return "MODE444A";
    case 0x05: return "MODE422A";
    // These fields are logged as a program error, yet the text is still returned and the caller
    // goes on with it, as it does for unknown fields in the default case.
    case 0x08: case 0x09: case 0x0a: case 0x1e: case 0x1f:
        ProgramError(path, 414);
        return "MODEx";
    default: return "MODEx";
    }
}

// Returns 2, the failure code of the steps, so that a caller can log and leave with one return
// statement.
int DriverFailure(qemml_path* path, const char* text, int result)
{
    qemml_log_error(path, "renderapi_jpeg2000: %s failed = %d '%s'", text, result, sv_errortext(result));
    return 2;
}

// Collects a transfer that went pending: 1 when it has not finished yet, 2
// when it failed (logged), 0 when it is done or none was pending.
int CollectDma(Job& job)
{
    qemml_renderslot& s = *job.s;
    if (!s.dmapending)
        return 0;
    // State 2 means finished. The acquire load makes what was written before the state was set
    // visible here, before the result is read below.
    if (s.dma.overlapped.state.load(std::memory_order_acquire) != 2) {
        s.wait = &s.dma.overlapped.event;
        return 1;
    }
    // Cleared before the result is looked at, so that a failed transfer is not collected a second
    // time.
    s.dmapending = 0;
    const int r = sv_memory_dma_ready(job.sv, &s.dma, SV_ACTIVE);
    if (r != SV_OK)
        return DriverFailure(job.path, s.dmatext, r);
    return 0;
}

// Starts one transfer of length bytes; the host side is never read or
// written past the given length.
int StartDma(Job& job, int direction, sv_render_image* image, std::uint8_t* host, std::uint32_t offset,
             std::uint32_t length, const char* text)
{
    qemml_renderslot& s = *job.s;
    // Kept for CollectDma, which names the call when a pending transfer turns out to have failed
    // later. Only the pointer is stored, so the text has to outlive this call; the callers pass
    // literals.
    s.dmatext = text;
    const int r = sv_render_dma(job.sv, nullptr, direction, image, host, offset, length, &s.dma);
    // A pending transfer returns 1 with s.wait set to its event. One that ended at once returns 0
    // and leaves nothing for CollectDma to do.
    if (r == SV_ACTIVE) {
        s.dmapending = 1;
        s.wait = &s.dma.overlapped.event;
        return 1;
    }
    if (r != SV_OK)
        return DriverFailure(job.path, text, r);
    return 0;
}

// Allocates a render buffer from a zero-filled record of 16 words, of which the caller gives the
// first count; count must not exceed 16. Returns 0 when done, 1 when the board has no memory for
// it now, and 2 for other failures. *place is written on success only.
int Malloc(Job& job, sv_render_image** place, int type, const std::uint32_t* words, int count, const char* text)
{
    std::uint32_t d[16] = {};
    std::copy(words, words + count, d);
    sv_render_image* image = nullptr;
    const int r = sv_render_malloc(job.sv, job.render, &image, type, static_cast<int>(sizeof d), d);
    // Lack of board memory is neither logged nor treated as a failure. The separate code lets the
    // caller tell it from an error and try again later.
    if (r == SV_ERROR_MALLOC)
        return 1;
    // A good result without an image also counts as a failure, so *place never receives null from
    // here.
    if (r != SV_OK || !image) {
        qemml_log_error(job.path, "renderapi_jpeg2000: %s failed = %d '%s'", text, r, sv_errortext(r));
        return 2;
    }
    *place = image;
    return 0;
}

// Splits a host address over two words, low half first: 0x123456789 becomes 0x23456789 and 0x1.
void PutAddress(std::uint32_t* d, const void* address)
{
    const std::uint64_t a = reinterpret_cast<std::uintptr_t>(address);
    d[0] = static_cast<std::uint32_t>(a);
    d[1] = static_cast<std::uint32_t>(a >> 32);
}

// Maps a code block size to the number used in the Pelka3 encode item that Issue builds. 32 x 64
// exists only with pelka3 set. An unsupported size is logged and gets 2, the number of 32 x 32, so
// the job goes on.
int CodeBlockCode(qemml_path* path, std::int32_t w, std::int32_t h, bool pelka3)
{
    if (w == 128 && h == 32)
        return 0;
    if (w == 64 && h == 32)
        return 1;
    if (w == 32 && h == 32)
        return 2;
    if (w == 64 && h == 64)
        return 3;
    if (pelka3 && w == 32 && h == 64)
        return 4;
    ProgramError(path, pelka3 ? 1624 : 1492);
    return 2;
}

// Returns a reference into the shared state, not a copy. The CPU encode, the board encode and the
// rate control all read their codestream parameters here, which keeps the stages of a job in
// agreement as long as the committed block does not change between them.
const qemrender_jpeg2000_codestream_param& Block(const Job& job)
{
    return job.state->committed;
}

}  // namespace

// Bits 16 to 19 must hold 1 and bit 28 must be clear: 0x00010002 qualifies, 0x10010002 and
// 0x00020002 do not.
bool IsCpu(std::int32_t op)
{
    return ((op >> 16) & 0xf) == 0x1 && !(op & 0x10000000);
}

bool IsBoardEncode(std::int32_t op)
{
    return op == OPERATION_COPRO_PELKA_ENCODE_JP2K || op == OPERATION_COPRO_PELKA3_ENCODE_JP2K;
}

// The list is the union of IsUploadDecode and IsDirectDecode. An operation added here has to go
// into one of those as well, or MallocSource and MallocDest end in their program error branch.
bool IsBoardDecode(std::int32_t op)
{
    switch (op) {
    case OPERATION_COPRO_PELKA_DECODE_JP2K:
    case OPERATION_COPRO_PELKA_DECODE_RED:
    case OPERATION_COPRO_PELKARAW_DECODE_RED:
    case OPERATION_COPRO_PELKARAW_DEBAYER_RAW:
    case OPERATION_COPRO_PELKA3_DECODE_JP2K:
    case OPERATION_COPRO_PELKA3_DECODE_RED:
    case OPERATION_COPRO_PELKA3_DEBAYER_RAW:
    case OPERATION_COPRO_PELKA_DECODE_JP2K_PREPROC:
    case OPERATION_COPRO_PELKA3_DECODE_JP2K_PREPROC:
        return true;
    default:
        return false;
    }
}

// Decodes whose codestream is first copied into a render buffer: MallocSource describes that
// buffer without a host address, and Upload fills it.
bool IsUploadDecode(std::int32_t op)
{
    return op == OPERATION_COPRO_PELKA_DECODE_JP2K || op == OPERATION_COPRO_PELKA_DECODE_RED ||
           op == OPERATION_COPRO_PELKARAW_DECODE_RED || op == OPERATION_COPRO_PELKARAW_DEBAYER_RAW ||
           op == OPERATION_COPRO_PELKA_DECODE_JP2K_PREPROC;
}

// Decodes that work on host memory directly: MallocSource and MallocDest put the host addresses of
// both images into the buffer records.
bool IsDirectDecode(std::int32_t op)
{
    return op == OPERATION_COPRO_PELKA3_DECODE_JP2K || op == OPERATION_COPRO_PELKA3_DECODE_RED ||
           op == OPERATION_COPRO_PELKA3_DEBAYER_RAW || op == OPERATION_COPRO_PELKA3_DECODE_JP2K_PREPROC;
}

// Covers the CPU encode, the transcode and both board encodes, that is, the operations here whose
// result is a codestream.
bool IsEncode(std::int32_t op)
{
    return op == OPERATION_COPRO_KAKADU_ENCODE_JP2K || op == OPERATION_COPRO_KAKADU_TRANSCODE_JP2K ||
           IsBoardEncode(op);
}

// Starts the CPU job for the operation of the source and returns 0 when it runs, 2 when it could
// not start. The handle is kept in the source for encode and preprocessing and in the destination
// for the others. CollectCpuJob looks for it by the same rule, so both must be changed together.
int StartCpuJob(Job& job)
{
    qemml_image* src = job.source;
    qemml_image* dst = job.dest;
    QemRenderContext* context = job.path->render;
    qemrender_event* event = &job.s->cpuevent;
    const std::int32_t op = src->coprooperation;
    const qemrender_jpeg2000_codestream_param& block = Block(job);
    std::uint8_t* out = static_cast<std::uint8_t*>(dst->vbufferaddr);
    // The codestream is written behind the first dataoffset bytes of the destination, so only the
    // rest is available: 1000000 bytes with an offset of 16384 leave 983616.
    const int room = dst->allocsize - dst->dataoffset;
    const std::uint8_t* in = static_cast<const std::uint8_t*>(src->vbufferaddr);
    qemrender_jpeg2000_work* work = nullptr;
    switch (op) {
    case OPERATION_COPRO_KAKADU_ENCODE_JP2K: {
        qemrender_jpeg2000_encode_record r{};
        r.key = job.buffer->bufferid;
        r.param = block;
        // The record starts zeroed, so a progressive codestream keeps a field gap of 0.
        if (Interlaced(block.interlaced))
            r.field_gap = src->fields.gap;
        work = qemrender_jpeg2000_kakadu_encode(context, out ? out + dst->dataoffset : nullptr, room, in,
                                                src->vbuffersize, dst->width, dst->height, &r, event);
        src->job.cpujob = work;
        break;
    }
    case OPERATION_COPRO_KAKADU_DECODE_JP2K: {
        qemrender_jpeg2000_decode_record r{};
        r.key = job.buffer->bufferid;
        std::snprintf(r.mode, sizeof r.mode, "%s", FieldText(src->fields.interlace));
        // The scale mode counts as a number of levels to discard only while scaling is enabled;
        // otherwise the picture is decoded in full.
        r.discard_levels = src->scale.enable ? src->scale.mode : 0;
        r.field0_size = src->fields.length1;
        r.field1_size = src->fields.length2;
        r.field_gap = src->fields.gap;
        work = qemrender_jpeg2000_kakadu_decode(context, out, dst->vbuffersize, in ? in + src->dataoffset : nullptr,
                                                src->vbuffersize - src->dataoffset, &r, event);
        dst->job.cpujob = work;
        break;
    }
    case OPERATION_COPRO_KAKADU_TRANSCODE_JP2K: {
        qemrender_jpeg2000_transcode_record r{};
        r.key = job.buffer->bufferid;
        r.param = block;
        // With two fields the input layout is given in full: lengths of 500000 and 480000 with a
        // gap of 1024 make a total of 981024. The output keeps the gap of the input. Progressive
        // input leaves these at 0.
        if (Interlaced(block.interlaced)) {
            r.total_size = src->fields.length1 + src->fields.length2 + src->fields.gap;
            r.field0_size = src->fields.length1;
            r.field1_size = src->fields.length2;
            r.field_gap = src->fields.gap;
            r.out_field_gap = src->fields.gap;
        }
        work = qemrender_jpeg2000_kakadu_transcode(context, out ? out + dst->dataoffset : nullptr, room, in,
                                                   src->vbuffersize, dst->width, dst->height, &r, event);
        dst->job.cpujob = work;
        break;
    }
    case OPERATION_COPRO_KAKADU_DECODE_RED: {
        qemrender_jpeg2000_red_decode_record r{};
        r.key = job.buffer->bufferid;
        r.green_restore = 1;
        // previousop shows whether this decode stands in for a PelkaRAW decode of the board. In
        // that case square is 0, and CollectCpuJob hands the resulting raw picture back to the
        // board.
        r.square = src->job.previousop == OPERATION_COPRO_PELKARAW_DECODE_RED ? 0 : 1;
        work = qemrender_jpeg2000_kakadu_red_decode(context, out, dst->vbuffersize,
                                                    in ? in + src->dataoffset : nullptr,
                                                    src->vbuffersize - src->dataoffset, &r, event);
        dst->job.cpujob = work;
        break;
    }
    case OPERATION_COPRO_PELKA_DECODE_JP2K_PREPROC: {
        // The preprocessed stream gets three times the size of the input. The product is formed in
        // 64 bits: an input of 800000000 bytes would need 2400000000, which does not fit the
        // 32-bit sizes and ends in the same error as a failed allocation.
        const std::int64_t bytes = static_cast<std::int64_t>(src->vbuffersize) * 300 / 100;
        void* memory = bytes > 0 && bytes < INT32_MAX
                           ? qemml_alloc_renderinternal(job.path, job.buffer, static_cast<std::int32_t>(bytes))
                           : nullptr;
        if (!memory) {
            qemml_log_error(job.path, "renderapi_jpeg2000_kakadu_preproc(%d) - no memory", job.buffer->bufferid);
            return 2;
        }
        // The source is about to be pointed at the new memory, so its present description is kept
        // in job.saved. The codestream it was given can still be found there.
        qemml_imagedesc& saved = src->job.saved;
        saved.width = src->width;
        saved.height = src->height;
        saved.vbufferaddr = src->vbufferaddr;
        saved.vbuffersize = src->vbuffersize;
        saved.allocsize = src->allocsize;
        saved.dataoffset = src->dataoffset;
        saved.videomode = src->videomode;
        saved.pitch = src->pitch;
        qemrender_jpeg2000_preproc_record r{};
        r.key = job.buffer->bufferid;
        // Gives a text such as "MODE422/i12": the colour layout and the field order.
        std::snprintf(r.mode, sizeof r.mode, "%s/%s", ModeText(job.path, src->videomode),
                      FieldText(src->fields.interlace));
        r.field0_size = src->fields.length1;
        r.field1_size = src->fields.length2;
        r.field_gap = src->fields.gap;
        // The input pointer, offset and size passed here still describe the original codestream.
        // The assignments below overwrite them, so they have to stay after this call.
        work = qemrender_jpeg2000_kakadu_preproc(context, memory, static_cast<int>(bytes),
                                                 in ? in + src->dataoffset : nullptr,
                                                 src->vbuffersize - src->dataoffset, src->width, src->height, &r,
                                                 event);
        src->dataoffset = 0;
        src->vbufferaddr = memory;
        // For now this is the capacity of the new memory. CollectCpuJob checks the size of the
        // result against it and then puts the real size in its place.
        src->vbuffersize = static_cast<std::int32_t>(bytes);
        src->allocsize = static_cast<std::int32_t>(bytes);
        src->job.cpujob = work;
        break;
    }
    default:
        ProgramError(job.path, __LINE__);
        return 2;
    }
    if (!work) {
        qemml_log_error(job.path, "renderapi_jpeg2000: %s(%d) could not be started",
                        qemml_copro_operation_name(op), job.buffer->bufferid);
        return 2;
    }
    return 0;
}

// Copies the description only. The pixel memory is shared with the image, and the field lengths
// and gap are not part of it.
qemml_imagedesc Describe(const qemml_image* image)
{
    qemml_imagedesc d;
    d.width = image->width;
    d.height = image->height;
    d.vbufferaddr = image->vbufferaddr;
    d.vbuffersize = image->vbuffersize;
    d.allocsize = image->allocsize;
    d.dataoffset = image->dataoffset;
    d.videomode = image->videomode;
    d.pitch = image->pitch;
    return d;
}

// The counterpart of Describe. Both cover the same eight members, and StartCpuJob fills a saved
// description by hand, so a new member of qemml_imagedesc needs all three places.
void Restore(qemml_image* image, const qemml_imagedesc& d)
{
    image->width = d.width;
    image->height = d.height;
    image->vbufferaddr = d.vbufferaddr;
    image->vbuffersize = d.vbuffersize;
    image->allocsize = d.allocsize;
    image->dataoffset = d.dataoffset;
    image->videomode = d.videomode;
    image->pitch = d.pitch;
}

namespace {

// A host decode that stands in for a failed Pelka board decode gives 16-bit
// samples (the value in the top bits). The plan was made, and checked, for
// the board's picture: 12 bits, two samples in three bytes with the most
// significant bits first, in the same sample order (Cb Y Cr Y for 4:2:2,
// component order otherwise). The decode is packed into the planned image
// in that layout, so that every later step (a board render into a render
// buffer does not convert) gets what the plan described. A plan of 16-bit
// samples takes the decode as it is. False (logged) when the planned image
// cannot hold the picture.
bool ToPlannedLayout(Job& job)
{
    qemml_image* dst = job.dest;
    // Taken by value, because dst is overwritten from it further down.
    const qemml_imagedesc planned = dst->job.saved;
    const std::uint32_t storage = planned.videomode >> 24;
    // The top byte of the video mode tells the storage. With 0x49, dst keeps the description of
    // the decode itself and nothing is copied; apart from that only 0x48, the packed 12-bit form,
    // is accepted below.
    if (storage == 0x49)
        return true;
    // 4:2:2 has two samples per pixel, as chroma alternates between neighbours; the other layouts
    // count as three.
    const int perPixel = ((planned.videomode >> 16) & 0x1f) == 0 ? 2 : 3;
    const std::int64_t samples = static_cast<std::int64_t>(dst->width) * perPixel;
    // Two samples take three bytes, rounded up for an odd count. 1920 pixels of 4:2:2 are 3840
    // samples and 5760 bytes; 3 samples need 5 bytes.
    const std::int64_t line = (samples * 3 + 1) / 2;
    const std::int64_t height = dst->height;
    // Both sides are checked before anything is touched: the planned memory must hold all lines,
    // the last one without its padding, and the decode must really have 16-bit lines of this
    // width. A width or height below 1 is refused here too, so the size of the vector below is
    // positive.
    if (storage != 0x48 || !planned.vbufferaddr || height < 1 || dst->width < 1 || planned.width != dst->width || planned.height != dst->height ||
        planned.pitch < line || planned.allocsize - planned.dataoffset < planned.pitch * (height - 1) + line ||
        dst->pitch < samples * 2 || dst->allocsize < dst->pitch * height) {
        qemml_log_error(job.path,
                        "renderapi_jpeg2000(%d): the host decode of %d x %d does not fit the planned picture "
                        "(%d x %d, mode %08x, pitch %d)",
                        job.buffer->bufferid, dst->width, dst->height, planned.width, planned.height,
                        static_cast<unsigned>(planned.videomode), planned.pitch);
        return false;
    }
    // Packed beside the decode: the planned memory may be the decode's own.
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(planned.pitch * height), 0);
    const auto* from = static_cast<const std::uint8_t*>(dst->vbufferaddr);
    for (std::int64_t y = 0; y < height; ++y) {
        const auto* in = from + y * dst->pitch;
        std::uint8_t* out = packed.data() + y * planned.pitch;
        // Drops the low four bits of a 16-bit sample, so 0xABC0 becomes 0xABC. The copy through
        // memcpy does not depend on the alignment of the line.
        auto sample = [in](std::int64_t i) {
            std::uint16_t v;
            std::memcpy(&v, in + 2 * i, 2);
            return static_cast<std::uint32_t>(v >> 4);
        };
        // Packs a pair at a time: 0xABC and 0x123 become the bytes AB C1 23.
        for (std::int64_t i = 0; i < samples; i += 2) {
            const std::uint32_t a = sample(i);
            const std::uint32_t b = i + 1 < samples ? sample(i + 1) : 0;
            std::uint8_t* o = out + 3 * (i / 2);
            o[0] = static_cast<std::uint8_t>(a >> 4);
            o[1] = static_cast<std::uint8_t>(((a & 0xf) << 4) | (b >> 8));
            // With an odd count the last sample fills only two bytes. The third would lie past the
            // computed line length, so it is not written.
            if (i + 1 < samples)
                o[2] = static_cast<std::uint8_t>(b);
        }
    }
    // From here dst points at the planned memory again, which is where the copy below has to go.
    // The decode is no longer needed, since its lines are already in the vector.
    Restore(dst, planned);
    // The last line ends the picture: its padding need not be there (the
    // fit check above asks for no more), so none is written.
    std::memcpy(static_cast<std::uint8_t*>(dst->vbufferaddr) + dst->dataoffset, packed.data(),
                static_cast<std::size_t>(planned.pitch * (height - 1) + line));
    return true;
}

}  // namespace

// Returns 0 while the job runs, 1 when its result has been taken over and 2 when it failed. These
// codes differ from those of CollectDma or Upload, where 0 is success and 1 means wait. *back is
// only ever set to true, so the caller has to clear it first.
int CollectCpuJob(Job& job, bool* back)
{
    qemml_image* src = job.source;
    qemml_image* dst = job.dest;
    QemRenderContext* context = job.path->render;
    const std::int32_t op = src->coprooperation;
    const bool inSource = op == OPERATION_COPRO_KAKADU_ENCODE_JP2K || op == OPERATION_COPRO_PELKA_DECODE_JP2K_PREPROC;
    // A reference to the member of the image, so that setting handle to null below also clears it
    // there.
    void*& handle = inSource ? src->job.cpujob : dst->job.cpujob;
    if (!handle) {
        ProgramError(job.path, __LINE__);
        return 2;
    }
    // Leaves the handle in place, so that a later call can ask again.
    if (!qemrender_jpeg2000_job_ready(context, Work(handle)))
        return 0;
    int out[4] = {};
    int status = 0;
    const std::int32_t id = job.buffer->bufferid;
    switch (op) {
    case OPERATION_COPRO_KAKADU_ENCODE_JP2K:
    case OPERATION_COPRO_KAKADU_TRANSCODE_JP2K:
        if (op == OPERATION_COPRO_KAKADU_ENCODE_JP2K)
            qemrender_jpeg2000_kakadu_encode_ready(context, Work(handle), out, &status);
        else
            qemrender_jpeg2000_kakadu_transcode_ready(context, Work(handle), out, &status);
        // The result of a job can be fetched once only. The handle is cleared before the status is
        // checked, so a failed job is not collected again either.
        handle = nullptr;
        if (status == 0) {
            qemml_log_error(job.path,
                            op == OPERATION_COPRO_KAKADU_ENCODE_JP2K ? "renderapi_jpeg2000_kakadu_encode_ready(%d) - error"
                                                                     : "renderapi_jpeg2000_kakadu_transcode_ready(%d) - error",
                            id);
            // A size of 0 keeps an old length in the destination from passing for a codestream. An
            // error code recorded earlier is kept; 1 is used only when there is none.
            dst->vbuffersize = 0;
            src->job.encodeerror = src->job.encodeerror ? src->job.encodeerror : 1;
            return 2;
        }
        dst->fields.length1 = out[1];
        dst->fields.length2 = out[2];
        dst->fields.gap = out[3];
        // The size covers the space in front of the codestream too: 900000 bytes behind an offset
        // of 16384 give 916384. A negative offset counts as 0.
        dst->vbuffersize = out[0] + (dst->dataoffset > 0 ? dst->dataoffset : 0);
        return 1;
    case OPERATION_COPRO_KAKADU_DECODE_JP2K:
    case OPERATION_COPRO_KAKADU_DECODE_RED: {
        const bool red = op == OPERATION_COPRO_KAKADU_DECODE_RED;
        if (red)
            qemrender_jpeg2000_kakadu_red_decode_ready(context, Work(handle), out, &status);
        else
            qemrender_jpeg2000_kakadu_decode_ready(context, Work(handle), out, &status);
        handle = nullptr;
        if (status == 0) {
            qemml_log_error(job.path,
                            red ? "qemrender_jpeg2000_kakadu_red_decode_ready(%d) - error"
                                : "qemrender_jpeg2000_kakadu_decode_ready(%d) - error",
                            id);
            // As with encode errors, the first error recorded stays.
            src->job.decodeerror = src->job.decodeerror ? src->job.decodeerror : 1;
            return 2;
        }
        dst->vbuffersize = out[0];
        // This decode replaced a board decode, so the later steps expect the layout planned for
        // the board and not the 16-bit samples of the CPU.
        if (!red && (src->job.previousop == OPERATION_COPRO_PELKA_DECODE_JP2K ||
                     src->job.previousop == OPERATION_COPRO_PELKA_DECODE_JP2K_PREPROC))
            return ToPlannedLayout(job) ? 1 : 2;
        if (red && src->job.previousop == OPERATION_COPRO_PELKARAW_DECODE_RED) {
            // The CPU-decoded raw picture becomes the source of the
            // PelkaRAW debayer; the destination gets its own data back.
            src->width = dst->width;
            // All of the picture's description has to move to the source before the Restore below,
            // which overwrites it in dst.
            src->height = dst->height;
            src->vbufferaddr = dst->vbufferaddr;
            src->vbuffersize = dst->vbuffersize;
            src->allocsize = dst->allocsize;
            src->dataoffset = dst->dataoffset;
            src->videomode = dst->videomode;
            src->pitch = dst->pitch;
            // Brings back the destination as it was described before it was lent to the CPU
            // decode.
            Restore(dst, dst->job.saved);
            // The source gets its board operation back while previousop stays set. That is how
            // Push knows that the source is already a decoded picture and leaves out the decode
            // item.
            src->coprooperation = src->job.previousop;
            *back = true;
        }
        return 1;
    }
    case OPERATION_COPRO_PELKA_DECODE_JP2K_PREPROC:
        qemrender_jpeg2000_kakadu_preproc_ready(context, Work(handle), out, &status);
        handle = nullptr;
        if (status == 0) {
            qemml_log_error(job.path, "renderapi_jpeg2000_kakadu_preproc_ready(%d) - error", id);
            return 2;
        }
        // vbuffersize still holds the capacity that StartCpuJob allocated, so this refuses a
        // result larger than the memory.
        if (out[0] > src->vbuffersize) {
            qemml_log_error(job.path,
                            "renderapi_jpeg2000_kakadu_preproc_ready(%d) - fieldparams.framesize > "
                            "psrcimage->vbuffersize",
                            id);
            return 2;
        }
        src->vbuffersize = out[0];
        src->fields.length1 = out[1];
        src->fields.length2 = out[2];
        src->fields.gap = out[3];
        return 1;
    default:
        ProgramError(job.path, __LINE__);
        return 2;
    }
}

// Allocates the render buffer for the source. The type selects the meaning of the words: types 1
// and 2 describe a picture and a codestream to be held in the buffer, types 4 and 5 the same in
// host memory, beginning with its address. The order of the words is fixed per type. The result is
// that of Malloc, so 1 means no board memory at present.
int MallocSource(Job& job)
{
    const qemml_image* i = job.source;
    const std::int32_t op = i->coprooperation;
    std::uint32_t d[10] = {};
    int type = 0;
    const auto u = [](std::int64_t v) { return static_cast<std::uint32_t>(v); };
    if (op == OPERATION_COPRO_PELKA_ENCODE_JP2K) {
        type = 1;
        const std::uint32_t w[] = {u(i->width), u(i->height), i->videomode, u(i->pitch), 0, u(i->dataoffset)};
        std::copy(std::begin(w), std::end(w), d);
    } else if (IsUploadDecode(op)) {
        type = 2;
        // The buffer is made at least 3 MiB large: a codestream of 1000000 bytes asks for 3145728.
        // Upload still transfers only the vbuffersize bytes that exist.
        const std::uint32_t w[] = {u(i->width), u(i->height), u(std::max(i->vbuffersize, 0x300000)),
                                   u(i->dataoffset), i->videomode};
        std::copy(std::begin(w), std::end(w), d);
    } else if (op == OPERATION_COPRO_PELKA3_ENCODE_JP2K || op == OPERATION_COPRO_PELKA3_DEBAYER_RAW) {
        // The source of this debayer is a picture with a pitch, not a codestream. IsDirectDecode
        // holds for it as well, so this branch has to come before that one.
        type = 4;
        // The address takes the first two words, so the remaining seven start at d + 2 and end
        // inside the ten words.
        PutAddress(d, i->vbufferaddr);
        const std::uint32_t w[] = {u(i->vbuffersize), u(i->width), u(i->height), i->videomode, u(i->pitch), 0,
                                   u(i->dataoffset)};
        std::copy(std::begin(w), std::end(w), d + 2);
    } else if (IsDirectDecode(op)) {
        type = 5;
        PutAddress(d, i->vbufferaddr);
        const std::uint32_t w[] = {u(i->vbuffersize), u(i->width), u(i->height), u(i->dataoffset), i->videomode};
        std::copy(std::begin(w), std::end(w), d + 2);
    } else {
        ProgramError(job.path, __LINE__);
        return 2;
    }
    return Malloc(job, &job.s->source, type, d, 10, "sv_render_malloc(source)");
}

// Allocates the render buffer for the result, with the kinds of MallocSource reversed: an encode
// ends in a codestream buffer, a decode in a picture. The operation is read from the source, since
// the destination does not carry it.
int MallocDest(Job& job)
{
    const qemml_image* i = job.dest;
    const qemml_image* src = job.source;
    const std::int32_t op = src->coprooperation;
    std::uint32_t d[10] = {};
    int type = 0;
    const auto u = [](std::int64_t v) { return static_cast<std::uint32_t>(v); };
    if (op == OPERATION_COPRO_PELKA_ENCODE_JP2K) {
        type = 2;
        // The size is the total of the encode layout, which covers the regions of all parts, and
        // not the size of the final codestream.
        const std::uint32_t w[] = {u(src->width), u(src->height), u(src->encode.total), 0};
        std::copy(std::begin(w), std::end(w), d);
    } else if (IsUploadDecode(op)) {
        type = 1;
        // The last word, which carries dataoffset in the source record, is 0 here. Download
        // accordingly writes from the very start of the host memory.
        const std::uint32_t w[] = {u(i->width), u(i->height), i->videomode, u(i->pitch), 0, 0};
        std::copy(std::begin(w), std::end(w), d);
    } else if (op == OPERATION_COPRO_PELKA3_ENCODE_JP2K) {
        // All words stay 0 for this type: no host address and no size are given. Rendered learns
        // where the codestream lies from the reply.
        type = 6;
    } else if (IsDirectDecode(op)) {
        type = 4;
        PutAddress(d, i->vbufferaddr);
        const std::uint32_t w[] = {u(i->vbuffersize), u(i->width), u(i->height), i->videomode, u(i->pitch), 0, 0};
        std::copy(std::begin(w), std::end(w), d + 2);
    } else {
        ProgramError(job.path, __LINE__);
        return 2;
    }
    return Malloc(job, &job.s->dest, type, d, 10, "sv_render_malloc(dest)");
}

// Moves the source to the board one chunk per call. Returns 1 while a transfer is pending, 2 on
// failure, and 0 when the call may be repeated at once or, with *complete set, when all is done.
// *complete is never cleared here, and s.transferred must be 0 before the first call.
int Upload(Job& job, bool* complete)
{
    int r = CollectDma(job);
    if (r != 0)
        return r;
    qemml_renderslot& s = *job.s;
    const qemml_image* i = job.source;
    // Also reached after a pending last chunk was collected above, and at once for an empty
    // source.
    if (s.transferred >= i->vbuffersize) {
        *complete = true;
        return 0;
    }
    const std::int32_t chunk = std::min(i->vbuffersize - s.transferred, kChunk);
    std::uint8_t* host = static_cast<std::uint8_t*>(i->vbufferaddr) + s.transferred;
    const std::int32_t at = s.transferred;
    // Advanced before the transfer starts, so that the call after a pending transfer goes on with
    // the next chunk. With 30 MiB the chunks start at 0, 12 and 24 MiB.
    s.transferred += chunk;
    r = StartDma(job, 1, s.source, host, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(chunk),
                 "sv_render_dma(tocard)");
    // Saves a further call when the last chunk ended at once. If it is still pending, completion
    // is reported by the next call, after CollectDma.
    if (r == 0 && s.transferred >= i->vbuffersize)
        *complete = true;
    return r;
}

// The mirror of Upload, with the same return codes and the same need for s.transferred to start at
// 0: the destination buffer is read into host memory, limited by the vbuffersize of the
// destination.
int Download(Job& job, bool* complete)
{
    int r = CollectDma(job);
    if (r != 0)
        return r;
    qemml_renderslot& s = *job.s;
    const qemml_image* i = job.dest;
    if (s.transferred >= i->vbuffersize) {
        *complete = true;
        return 0;
    }
    const std::int32_t chunk = std::min(i->vbuffersize - s.transferred, kChunk);
    std::uint8_t* host = static_cast<std::uint8_t*>(i->vbufferaddr) + s.transferred;
    const std::int32_t at = s.transferred;
    s.transferred += chunk;
    r = StartDma(job, 0, s.dest, host, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(chunk),
                 "sv_render_dma(fromcard)");
    if (r == 0 && s.transferred >= i->vbuffersize)
        *complete = true;
    return r;
}

// Widens four tables of 1024 entries each to 4097 entries each, that is from 16384 to 65552 bytes,
// the sizes Push uses. out must have room for all of that.
void ExpandLut(const std::int32_t* table, std::int32_t* out)
{
    for (int c = 0; c < 4; ++c) {
        const std::int32_t* in = table + 1024 * c;
        std::int32_t* o = out + 4097 * c;
        // Puts three interpolated values between neighbours: 100 and 200 give 100, 125, 150 and
        // 175. The sums are formed in 32 bits, so entries have to stay below 2^29.
        for (int i = 0; i < 1023; ++i) {
            const std::int32_t a = in[i];
            const std::int32_t b = in[i + 1];
            o[4 * i] = a;
            o[4 * i + 1] = (3 * a + b) / 4;
            o[4 * i + 2] = (a + b) / 2;
            o[4 * i + 3] = (3 * b + a) / 4;
        }
        // The last entry has no neighbour to interpolate towards, so it fills the remaining five
        // places, 4092 to 4096.
        for (int i = 4092; i <= 4096; ++i)
            o[i] = in[1023];
    }
}

// Fills the 1136-byte parameter record that Push sends for the Pelka encoder. It is cleared first,
// so what is not set here is 0. The offsets are in bytes and fixed by the receiver.
void EncoderParameters(const qemrender_jpeg2000_codestream_param& block, double speed, std::uint8_t* out)
{
    std::memset(out, 0, 1136);
    const int L = block.levels;
    Put32(out, 0, 0x50391);
    // 2 is the number of 32 x 32 and also of any size not listed. Unlike in CodeBlockCode, nothing
    // is logged for those.
    std::int32_t code = 2;
    if (block.cblk_width == 128 && block.cblk_height == 32)
        code = 0;
    else if (block.cblk_width == 64 && block.cblk_height == 32)
        code = 1;
    else if (block.cblk_width == 64 && block.cblk_height == 64)
        code = 3;
    Put32(out, 16, static_cast<std::uint32_t>(code));
    Put32(out, 28, static_cast<std::uint32_t>(block.bitdepth));
    Put32(out, 32, static_cast<std::uint32_t>(L));
    // The speed becomes the extra time per unit in 16.16 fixed point, rounded: 1.0 gives 0, 0.8
    // gives 16384 and 0.5 gives 65536. A speed of 0 or less gives 0 instead of a division by zero.
    // The conversion goes through a signed 64-bit integer, because a speed above 1.0 makes the
    // value negative.
    const double rate = speed > 0.0 ? std::floor((1.0 / speed - 1.0) * 65536.0 + 0.5) : 0.0;
    Put32(out, 44, static_cast<std::uint32_t>(static_cast<std::int64_t>(rate)));
    Put32(out, 48, block.mctransform == 0 ? 0u : block.wavelet == 2 ? 2u : 1u);
    // The same step size table is written three times, 360 bytes apart.
    for (std::size_t table : {128u, 488u, 848u}) {
        std::uint32_t words[20] = {};
        words[0] = static_cast<std::uint32_t>(block.stepsizes[0]);
        // Six levels fill words 0 to 18, and word 19 holds the count. More levels would run over
        // it, so for levels out of range only the first step size is stored.
        if (L >= 0 && L <= 6) {
            int e = 1;
            // The levels go in descending order while the three values of a level keep theirs.
            // With two levels the table holds the step sizes 0, 4, 5, 6, 1, 2, 3.
            for (int level = L; level >= 1; --level) {
                for (int k = 2; k >= 0; --k)
                    words[e++] = static_cast<std::uint32_t>(block.stepsizes[3 * level - k]);
            }
        }
        // One value plus three per level: 5 levels give 16.
        words[19] = static_cast<std::uint32_t>(3 * L + 1);
        for (int k = 0; k < 20; ++k)
            Put32(out, table + 4 * static_cast<std::size_t>(k), words[k]);
    }
}

// Chooses the encoder speed from the error counter, the present speed and the retries of this job,
// and stores a change for all devices. The state is shared through atomics; Push calls this before
// every Pelka encode.
double SpeedControl(Job& job)
{
    qemml_jp2kstate& st = *job.state;
    const std::int32_t c = st.errorcontrol.load(std::memory_order_relaxed);
    const double v = st.renderspeed.load(std::memory_order_relaxed);
    const double lowest = st.lowestspeed.load(std::memory_order_relaxed);
    const double intermediate = st.intermediatespeed.load(std::memory_order_relaxed);
    const double nominal = st.nominalspeed.load(std::memory_order_relaxed);
    const std::int32_t r = job.source->job.encoderetries;
    // The checks run by priority. The two error limits come first: with limits of 50 and 100, a
    // counter of 70 forces the intermediate speed. Below them the speed climbs one step per call,
    // from lowest to intermediate, and on to nominal only once the counter is down to 0. Retries
    // matter only if none of that applied; otherwise the speed stays.
    double speed = v;
    if (c >= st.upperlimit.load(std::memory_order_relaxed))
        speed = lowest;
    else if (c >= st.middlelimit.load(std::memory_order_relaxed))
        speed = intermediate;
    else if (v <= lowest)
        speed = intermediate;
    else if (c <= 0 && v <= intermediate)
        speed = nominal;
    else if (r > 5) {
        // Raising the shared counter makes the slowdown last beyond this job, since the following
        // calls start from the higher count.
        st.errorcontrol.fetch_add(50, std::memory_order_relaxed);
        speed = lowest;
    } else if (r > 2) {
        // Three to five retries bring a milder slowdown and a smaller addition to the counter than
        // six or more.
        st.errorcontrol.fetch_add(20, std::memory_order_relaxed);
        speed = intermediate;
    }
    // The speeds are copies of stored values, not computed ones, so an exact comparison will do.
    // Every device has to receive the new speed, so all flags are cleared and Push sends the
    // parameters again on the next encode of each.
    if (speed != v) {
        for (std::atomic<std::int32_t>& flag : st.sent)
            flag.store(0, std::memory_order_relaxed);
        st.renderspeed.store(speed, std::memory_order_relaxed);
    }
    // The device number is checked before it is used as an index.
    const bool sent = job.device >= 0 && job.device < QEMML_RENDERDEVICES &&
                      st.sent[job.device].load(std::memory_order_relaxed) != 0;
    qemml_log(job.path, "errorhandling: errorctrl:%3d renderspeed:%f %s", st.errorcontrol.load(std::memory_order_relaxed),
              speed, sent ? "driverupdate" : "");
    return speed;
}

// Fills the render context in processing order: source image, decode, debayer, matrix, LUT,
// scaler. Issue then adds the encode and render items, so it has to follow. Returns 0 or 2 and
// never waits.
int Push(Job& job)
{
    qemml_path* path = job.path;
    qemml_renderslot& s = *job.s;
    qemml_image* src = job.source;
    const std::int32_t op = src->coprooperation;
    int r = sv_render_push_image(job.sv, job.render, s.context, s.source);
    if (r != SV_OK)
        return DriverFailure(path, "sv_render_push_image()", r);

    const bool decode = op == OPERATION_COPRO_PELKA_DECODE_JP2K || op == OPERATION_COPRO_PELKA_DECODE_JP2K_PREPROC ||
                        op == OPERATION_COPRO_PELKA_DECODE_RED || op == OPERATION_COPRO_PELKARAW_DECODE_RED ||
                        op == OPERATION_COPRO_PELKA3_DECODE_JP2K || op == OPERATION_COPRO_PELKA3_DECODE_JP2K_PREPROC ||
                        op == OPERATION_COPRO_PELKA3_DECODE_RED;
    // With previousop set, the CPU has already decoded the picture and the source holds no
    // codestream any more, so the decode item is left out.
    if (decode && src->job.previousop == 0) {
        std::uint8_t rec[64] = {};
        Put64(rec, 0, reinterpret_cast<std::uintptr_t>(src->vbufferaddr));
        Put32(rec, 8, static_cast<std::uint32_t>(src->vbuffersize));
        Put32(rec, 12, src->cipher);
        // The cipher words are not copied in array order: the record takes words 0, 3, 1 and 2.
        Put32(rec, 16, static_cast<std::uint32_t>(src->cipherwords[0]));
        Put32(rec, 20, static_cast<std::uint32_t>(src->cipherwords[3]));
        Put32(rec, 24, static_cast<std::uint32_t>(src->cipherwords[1]));
        Put32(rec, 28, static_cast<std::uint32_t>(src->cipherwords[2]));
        const bool pelkajp2k = op == OPERATION_COPRO_PELKA_DECODE_JP2K || op == OPERATION_COPRO_PELKA_DECODE_JP2K_PREPROC;
        // Only the two Pelka JPEG 2000 decodes can reduce the picture during decoding, and only
        // scale mode 1 asks for it.
        Put32(rec, 32, pelkajp2k && src->scale.enable && src->scale.mode == 1 ? 1u : 0u);
        const std::int32_t mode = src->fields.interlace;
        // Gives the place and length of both fields, counted from the start of the source memory.
        // An offset of 1000, a first length of 5000 and a gap of 24 put the second field at 6024.
        // Order 21 sets one more flag bit than 12. For progressive pictures these words stay 0.
        if (Interlaced(mode)) {
            Put32(rec, 36, 0x10000u | (mode == 21 ? 0x20000u : 0u));
            Put32(rec, 40, static_cast<std::uint32_t>(src->dataoffset));
            Put32(rec, 44, static_cast<std::uint32_t>(src->fields.length1));
            Put32(rec, 48, static_cast<std::uint32_t>(src->dataoffset + src->fields.length1 + src->fields.gap));
            Put32(rec, 52, static_cast<std::uint32_t>(src->fields.length2));
        }
        r = sv_render_push_jpeg2000_decode(job.sv, job.render, s.context, s.source, 2, sizeof rec, rec);
        if (r != SV_OK)
            return DriverFailure(path, "sv_render_push_jpeg2000_decode()", r);
    }
    // Also pushed when the CPU did the decode, since the operation was set back to the PelkaRAW
    // decode: the debayer is the part still left for the board.
    if (op == OPERATION_COPRO_PELKARAW_DECODE_RED || op == OPERATION_COPRO_PELKA3_DECODE_RED) {
        std::uint32_t rec[8] = {1, 1, 1, 0, 0, 0, 0, 0};
        r = sv_render_push_debayer(job.sv, job.render, s.context, 1, sizeof rec, rec);
        if (r != SV_OK)
            return DriverFailure(path, "sv_render_push_debayer()", r);
    }
    const bool red = op == OPERATION_COPRO_PELKARAW_DECODE_RED || op == OPERATION_COPRO_PELKA3_DECODE_RED;
    const bool debayer = op == OPERATION_COPRO_PELKARAW_DEBAYER_RAW || op == OPERATION_COPRO_PELKA3_DEBAYER_RAW;
    // Matrix and LUT are applied on one side only: for the RED decodes when the image is marked as
    // input, for the raw debayers when it is marked as output.
    if ((red && (src->flags & QEMML_IMAGE_INPUT)) || (debayer && (src->flags & QEMML_IMAGE_OUTPUT))) {
        // A matrix failure is remembered and returned after the LUT has been handled, so both
        // problems reach the log.
        int failed = 0;
        if (src->flags & QEMML_IMAGE_MATRIX) {
            double rec[19] = {};
            const double* m = src->matrix;
            // The record wants rows and columns in the order third, first, second, so it begins
            // with m[8] and its fourth value is m[2]. The three values m[10] to m[12] are turned
            // the same way, while m[9] and m[13] stay single. The last five values of the record
            // remain 0.
            const int order[14] = {8, 6, 7, 2, 0, 1, 5, 3, 4, 9, 12, 10, 11, 13};
            for (int k = 0; k < 14; ++k)
                rec[k] = m[order[k]];
            r = sv_render_push_matrix(job.sv, job.render, s.context, 1, sizeof rec, rec);
            if (r != SV_OK)
                failed = DriverFailure(path, "sv_render_push_matrix()", r);
        }
        if (src->flags & QEMML_IMAGE_LUT) {
            void* table = src->lut.table;
            std::int32_t bytes = src->lut.tablebytes;
            // A table of this size has 1024 entries per channel and is widened first. Tables of
            // other sizes are passed on as they are.
            if (table && bytes == 16384) {
                // The record below carries only the address of the table, so the expanded copy is
                // placed in memory belonging to the buffer and not on the stack of this function.
                void* expanded = qemml_alloc_renderinternal(path, job.buffer, 65552);
                if (!expanded) {
                    qemml_log_error(path, "renderapi_jpeg2000: no memory for the LUT of %d", job.buffer->bufferid);
                    return 2;
                }
                ExpandLut(static_cast<const std::int32_t*>(table), static_cast<std::int32_t*>(expanded));
                table = expanded;
                bytes = 65552;
            }
            std::uint8_t rec[40] = {};
            Put64(rec, 0, reinterpret_cast<std::uintptr_t>(table));
            Put32(rec, 8, static_cast<std::uint32_t>(bytes));
            r = sv_render_push_1dlut(job.sv, job.render, s.context, 1, sizeof rec, rec);
            if (r != SV_OK)
                return DriverFailure(path, "sv_render_push_1dlut()", r);
        }
        if (failed)
            return failed;
    }
    if ((red || debayer) && src->scale.enable) {
        std::int32_t rec[6] = {};
        // The factors are rounded to 16.16 fixed point: 0.5 becomes 32768 and 1.0 becomes 65536.
        rec[0] = static_cast<std::int32_t>(std::floor(src->scale.x * 65536.0 + 0.5));
        rec[1] = static_cast<std::int32_t>(std::floor(src->scale.y * 65536.0 + 0.5));
        rec[4] = static_cast<std::int32_t>(src->scale.real);
        rec[5] = src->scale.word;
        r = sv_render_push_scaler(job.sv, job.render, s.context, s.dest, 3, sizeof rec, rec);
        if (r != SV_OK)
            return DriverFailure(path, "sv_render_push_scaler()", r);
    }
    if (op == OPERATION_COPRO_PELKA_ENCODE_JP2K) {
        // Has to run before the flag is read below: a change of speed clears the flag, and that is
        // what causes the new parameters to be sent in this same call.
        const double speed = SpeedControl(job);
        // For a device number out of range there is no flag, and no parameters are sent.
        std::atomic<std::int32_t>* sent =
            job.device >= 0 && job.device < QEMML_RENDERDEVICES ? &job.state->sent[job.device] : nullptr;
        if (sent && sent->load(std::memory_order_relaxed) == 0) {
            std::uint8_t rec[1136];
            EncoderParameters(Block(job), speed, rec);
            r = sv_jp2k_encodeparameters(job.sv, nullptr, 1, sizeof rec, rec);
            sent->store(1, std::memory_order_relaxed);
            if (r != SV_OK)
                return DriverFailure(path, "sv_jp2k_encodeparameters()", r);
        }
    }
    return 0;
}

// Adds the encode and render items to the context that Push prepared and issues it. Returns 0 when
// the issue is through, 1 when it is pending and 2 on failure.
int Issue(Job& job)
{
    qemml_path* path = job.path;
    qemml_renderslot& s = *job.s;
    qemml_image* src = job.source;
    const std::int32_t op = src->coprooperation;
    // The items are in the context already and the issue is under way, so a repeated call must not
    // push them again.
    if (s.issuepending) {
        // Woken before the issue finished: keep waiting for it.
        if (s.issue.overlapped.state.load(std::memory_order_acquire) != 2) {
            s.wait = &s.issue.overlapped.event;
            return 1;
        }
        return 0;
    }
    int r = SV_OK;
    if (IsBoardEncode(op)) {
        // 69 words are the 276 bytes passed to the push below, whichever of the two layouts is
        // filled in.
        std::uint32_t rec[69] = {};
        const qemml_encodelayout& e = src->encode;
        if (op == OPERATION_COPRO_PELKA_ENCODE_JP2K) {
            rec[0] = e.mode;
            rec[1] = static_cast<std::uint32_t>(e.total);
            rec[2] = static_cast<std::uint32_t>(e.count);
            // Four arrays follow each other from word 3, each with room for 12 entries: offsets
            // and sizes of the first regions, then of the second regions.
            for (int i = 0; i < e.count && i < QEMML_ENCODEBUFFERS; ++i) {
                rec[3 + i] = static_cast<std::uint32_t>(e.offset1[i]);
                rec[15 + i] = static_cast<std::uint32_t>(e.size1[i]);
                rec[27 + i] = static_cast<std::uint32_t>(e.offset2[i]);
                rec[39 + i] = static_cast<std::uint32_t>(e.size2[i]);
            }
        } else {
            // This item carries the codestream parameters itself; Push sends the separate
            // parameter record only for the Pelka encode.
            const qemrender_jpeg2000_codestream_param& b = Block(job);
            rec[0] = e.mode;
            rec[1] = static_cast<std::uint32_t>(b.components);
            rec[2] = static_cast<std::uint32_t>(b.bitdepth);
            rec[3] = static_cast<std::uint32_t>(b.subsampling);
            rec[4] = b.mctransform ? 1u : 0u;
            // Wavelet 2 is passed as 1 and all others as 0. Values other than 0 and 2 are logged
            // but do not stop the job.
            if (b.wavelet == 2) {
                rec[5] = 1;
            } else {
                if (b.wavelet != 0)
                    ProgramError(path, 1609);
                rec[5] = 0;
            }
            rec[6] = static_cast<std::uint32_t>(CodeBlockCode(path, b.cblk_width, b.cblk_height, true));
            rec[7] = static_cast<std::uint32_t>(b.levels);
            rec[8] = static_cast<std::uint32_t>(b.guardbits);
            // Three equal tables of 20 words, each a count followed by 19 step sizes in stored
            // order, not rearranged as in EncoderParameters. They begin at word 9 and fill the
            // record to its end.
            for (int t = 0; t < 3; ++t) {
                std::uint32_t* table = rec + 9 + 20 * t;
                table[0] = static_cast<std::uint32_t>(3 * b.levels + 1);
                for (int k = 0; k < 19; ++k)
                    table[1 + k] = static_cast<std::uint32_t>(b.stepsizes[k]);
            }
        }
        r = sv_render_push_jpeg2000_encode(job.sv, job.render, s.context, s.dest,
                                           op == OPERATION_COPRO_PELKA_ENCODE_JP2K ? 2 : 3, 276, rec);
        if (r != SV_OK)
            return DriverFailure(path, "sv_render_push_jpeg2000_encode()", r);
    }
    // The render item closes the list and names the buffer that receives the result, so it comes
    // after the encode item.
    r = sv_render_push_render(job.sv, job.render, s.context, s.dest);
    if (r != SV_OK)
        return DriverFailure(path, "sv_render_push_render()", r);
    // Switches a setting of the context by the number of raw errors, with a gap between the
    // limits: off below 10, on from 25. A count of 15 keeps what is set, so the setting does not
    // flip back and forth around a single limit.
    if (op == OPERATION_COPRO_PELKARAW_DECODE_RED) {
        int value = 0;
        if (sv_render_context_get(job.sv, s.context, 2, &value) == SV_OK) {
            const std::int32_t raw = job.state->rawerrors.load(std::memory_order_relaxed);
            if (raw < 10 && value != 0)
                sv_render_context_set(job.sv, s.context, 2, 0);
            else if (raw >= 25 && value == 0)
                sv_render_context_set(job.sv, s.context, 2, 1);
        }
    }
    r = sv_render_issue(job.sv, job.render, s.context, &s.issue);
    if (r == SV_ACTIVE) {
        s.issuepending = 1;
        s.wait = &s.issue.overlapped.event;
        return 1;
    }
    if (r != SV_OK)
        return DriverFailure(path, "sv_render_issue()", r);
    // Set for an issue that ended at once, too, so that a repeated call does not push and issue
    // again. Rendered clears it.
    s.issuepending = 1;
    return 0;
}

// Fetches the result of the issued render and chooses the next state. Returns 1 to wait, otherwise
// 0 with *next set. Failures are not returned as 2: they are recorded in the job of the source and
// lead to STATE_RETRY.
int Rendered(Job& job, std::int32_t* next)
{
    qemml_path* path = job.path;
    qemml_renderslot& s = *job.s;
    qemml_image* src = job.source;
    qemml_jp2kjob& w = src->job;
    const std::int32_t op = src->coprooperation;
    if (s.issuepending && s.issue.overlapped.state.load(std::memory_order_acquire) == 1) {
        s.wait = &s.issue.overlapped.event;
        return 1;
    }
    // The issue is being collected now. With the flag cleared, another attempt can go through
    // Issue afresh.
    s.issuepending = 0;
    const bool encode = IsBoardEncode(op);
    const int r = sv_render_ready(job.sv, job.render, s.context, 0, &s.issue);
    if (r != SV_OK) {
        qemml_log_error(path, "renderapi_jpeg2000: STATE_RENDERED - sv_render_ready() failed = %d '%s'", r,
                        sv_errortext(r));
        // An encode takes the newest error, while a decode keeps the first one recorded.
        if (encode)
            w.encodeerror = r;
        else if (w.decodeerror == 0)
            w.decodeerror = r;
    }
    if (!encode) {
        *next = w.decodeerror ? STATE_RETRY : STATE_DMA_FROM_CARD;
        return 0;
    }
    if (w.encodeerror) {
        *next = STATE_RETRY;
        return 0;
    }
    std::uint8_t reply[208] = {};
    // The reply type, 2 or 3, has to match the type of the encode item that Issue pushed.
    const bool pelka = op == OPERATION_COPRO_PELKA_ENCODE_JP2K;
    const int rr = sv_render_reply_jpeg2000_encoded(job.sv, job.render, s.context, pelka ? 2 : 3, sizeof reply, reply);
    // 199 marks a reply that contradicts the request, as opposed to an error code of the driver.
    // All checks of the reply below leave through here.
    auto inconsistent = [&]() {
        if (w.encodeerror == 0)
            w.encodeerror = 199;
        *next = STATE_RETRY;
        return 0;
    };
    if (rr != SV_OK) {
        qemml_log_error(path, "renderapi_jpeg2000: sv_render_reply_jpeg2000_encoded() failed = %d '%s'\n", rr,
                        sv_errortext(rr));
        w.encodeerror = rr;
        *next = STATE_RETRY;
        return 0;
    }
    // The reply begins with the count and an error flag. From byte 16 on, the Pelka form has four
    // arrays 48 bytes apart, the other form one entry of 16 bytes per field.
    const std::int32_t count = static_cast<std::int32_t>(Get32(reply, 0));
    const std::uint32_t flag = Get32(reply, 4);
    if (flag != 0) {
        qemml_log_error(path, "renderapi_jpeg2000: Errorflag 0x%08x\n", flag);
        return inconsistent();
    }
    qemml_encodelayout& e = src->encode;
    if (pelka) {
        // The count becomes an index below, so it has to match the layout and lie within the
        // arrays before any entry is read.
        if (count != e.count || count < 1 || count > QEMML_ENCODEBUFFERS) {
            qemml_log_error(path, "renderapi_jpeg2000: inconsistent datastruct %d %d\n", count, e.count);
            return inconsistent();
        }
        for (int i = 0; i < count; ++i) {
            // The offsets in the reply replace the planned ones. The sizes go to the job instead,
            // because the planned sizes in e remain the capacities that DownloadCodestream checks
            // against.
            e.offset1[i] = static_cast<std::int32_t>(Get32(reply, 16 + 4 * static_cast<std::size_t>(i)));
            w.size1[i] = static_cast<std::int32_t>(Get32(reply, 64 + 4 * static_cast<std::size_t>(i)));
            e.offset2[i] = static_cast<std::int32_t>(Get32(reply, 112 + 4 * static_cast<std::size_t>(i)));
            w.size2[i] = static_cast<std::int32_t>(Get32(reply, 160 + 4 * static_cast<std::size_t>(i)));
        }
        // The download walks backwards, so it starts with the second region of the last part; with
        // 4 parts that is part 3.
        s.phase = 1;
        s.part = count - 1;
        s.transferred = 0;
        s.total = w.size2[count - 1];
        *next = STATE_DMA_CODESTREAM;
        return 0;
    }
    if (count != e.count) {
        qemml_log_error(path, "renderapi_jpeg2000: inconsistent datastruct fields:%d rawcount:%d\n", count, e.count);
        return inconsistent();
    }
    // The job has places for two fields at most, so this has to be checked before the loop fills
    // them.
    if (count != 1 && count != 2) {
        qemml_log_error(path, "renderapi_jpeg2000: inconsistent datastruct fields:%d\n", count);
        return inconsistent();
    }
    // The address of a field is at byte 16 + 16 * i and its size at 24 + 16 * i, so the second
    // field is read from 32 and 40.
    for (int i = 0; i < count; ++i) {
        const std::uint64_t address = Get64(reply, 16 + 16 * static_cast<std::size_t>(i));
        const std::uint32_t size = Get32(reply, 24 + 16 * static_cast<std::size_t>(i));
        if (address == 0) {
            qemml_log_error(path, "renderapi_jpeg2000: inconsistent datastruct field:%d addr:0x%08x\n", i,
                            static_cast<unsigned>(address));
            return inconsistent();
        }
        if (size == 0) {
            qemml_log_error(path, "renderapi_jpeg2000: inconsistent datastruct field:%d size:0x%08x\n", i, size);
            return inconsistent();
        }
        // These are used as host addresses by StartFinalize, which is why the state goes straight
        // to STATE_FINALIZE without a download.
        w.fieldaddress[i] = reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
        w.fieldsize[i] = static_cast<std::int32_t>(size);
    }
    *next = STATE_FINALIZE;
    return 0;
}

// Fetches the valid bytes of all codestream regions, at most one chunk per call, with the return
// codes of Upload. Rendered sets the starting position in phase, part and transferred. With two
// parts the order is part 1 region 2, part 1 region 1, part 0 region 2, part 0 region 1.
int DownloadCodestream(Job& job, bool* complete)
{
    int r = CollectDma(job);
    if (r != 0)
        return r;
    qemml_renderslot& s = *job.s;
    qemml_image* src = job.source;
    const qemml_encodelayout& e = src->encode;
    const qemml_jp2kjob& w = src->job;
    // A loop, because regions can be empty: those are passed over until there is something to
    // transfer or no part is left. Completion is therefore reported by the call after the last
    // chunk.
    for (;;) {
        if (s.part < 0) {
            *complete = true;
            return 0;
        }
        const std::int32_t total = s.phase == 1 ? w.size2[s.part] : w.size1[s.part];
        if (s.transferred < total)
            break;
        // This region is complete: region 1 of the same part, then region 2
        // of the part before.
        s.transferred = 0;
        if (s.phase == 1) {
            s.phase = 0;
        } else {
            s.phase = 1;
            --s.part;
        }
    }
    const std::int32_t region = s.phase == 1 ? e.offset2[s.part] : e.offset1[s.part];
    const std::int32_t capacity = s.phase == 1 ? e.size2[s.part] : e.size1[s.part];
    const std::int32_t total = s.phase == 1 ? w.size2[s.part] : w.size1[s.part];
    // The same offset is used in the render buffer and in the memory of the source image. The
    // codestream thus overwrites the source picture in host memory, and StartFinalize reads it
    // from there.
    const std::int32_t g = region + s.transferred;
    // Only the valid bytes of the region reach the host, never a rounded
    // length past them.
    const std::int32_t chunk = std::min(total - s.transferred, kChunk);
    // Sizes and offsets come from the reply of the board, so they are checked against the planned
    // capacity and the host memory before each transfer. The sum is formed in 64 bits and cannot
    // wrap.
    if (total > capacity || region < 0 || static_cast<std::int64_t>(g) + chunk > src->allocsize) {
        qemml_log_error(job.path,
                        "renderapi_jpeg2000: codestream region of part %d outside the buffer (%d bytes for a region of "
                        "%d at %d, memory of %d)",
                        s.part, total, capacity, region, src->allocsize);
        return 2;
    }
    s.transferred += chunk;
    return StartDma(job, 0, s.dest, static_cast<std::uint8_t*>(src->vbufferaddr) + g, static_cast<std::uint32_t>(g),
                    static_cast<std::uint32_t>(chunk), "sv_render_dma(fromcard)");
}

// Hands the pieces of the encoded codestream to the rate control of the render library, which
// writes the final codestream into the destination. Returns 0 when the job runs and 2 otherwise;
// CollectFinalize fetches the result.
int StartFinalize(Job& job)
{
    qemml_image* src = job.source;
    qemml_image* dst = job.dest;
    const std::int32_t op = src->coprooperation;
    const qemml_encodelayout& e = src->encode;
    const qemrender_jpeg2000_codestream_param& block = Block(job);
    const char* mode = nullptr;
    if (op == OPERATION_COPRO_PELKA_ENCODE_JP2K) {
        // The bits are tested in this order, so 0x2 wins over 0x4 and 0x4 over 0x1. Without any of
        // them there is no mode, and the step fails below.
        mode = (e.mode & 0x2) ? "RAW4K" : (e.mode & 0x4) ? "RAW422" : (e.mode & 0x1) ? "RAW2K" : nullptr;
    } else if (!(e.mode & 0x7)) {
        mode = (e.mode & 0x100) ? "INTOP422" : "INTOP";
    }
    if (!mode)
        return 2;
    qemrender_jpeg2000_ratecontrol_record r{};
    r.key = job.buffer->bufferid;
    const int fields = block.interlaced != 0 ? 2 : 1;
    int n = 0;
    std::uint8_t* base = static_cast<std::uint8_t*>(src->vbufferaddr);
    if (op == OPERATION_COPRO_PELKA_ENCODE_JP2K) {
        // The parts are split evenly between the fields. With 8 parts and two fields, parts 0 to 3
        // belong to the first and 4 to 7 to the second.
        const int per = e.count / fields;
        for (int f = 0; f < fields; ++f) {
            // Within a field the first regions of all its parts come before the second regions.
            // The list holds at most 24 pieces.
            for (int i = f * per; i < (f + 1) * per && n < 24; ++i) {
                r.stream[n] = base + e.offset1[i];
                r.stream_size[n++] = src->job.size1[i];
            }
            for (int i = f * per; i < (f + 1) * per && n < 24; ++i) {
                r.stream[n] = base + e.offset2[i];
                r.stream_size[n++] = src->job.size2[i];
            }
        }
    } else {
        // Here every field is one piece, at the address that Rendered took from the reply.
        for (int i = 0; i < e.count && i < 2; ++i) {
            r.stream[n] = src->job.fieldaddress[i];
            r.stream_size[n++] = src->job.fieldsize[i];
        }
    }
    r.stream_count = n;
    std::snprintf(r.mode, sizeof r.mode, "%s", mode);
    r.param = block;
    if (Interlaced(block.interlaced))
        r.field_gap = src->fields.gap;
    std::uint8_t* out = static_cast<std::uint8_t*>(dst->vbufferaddr);
    qemrender_jpeg2000_work* work =
        qemrender_jpeg2000_ratecontrol(job.path->render, out ? out + dst->dataoffset : nullptr,
                                       dst->allocsize - dst->dataoffset, src->width, src->height, &r, &job.s->cpuevent);
    if (!work) {
        qemml_log_error(job.path, "renderapi_jpeg2000: qemrender_jpeg2000_ratecontrol(%d) could not be started",
                        job.buffer->bufferid);
        return 2;
    }
    // Kept in the source, where CollectFinalize looks for it.
    src->job.cpujob = work;
    return 0;
}

// Returns 0 while the rate control runs, 1 when it is done and 2 on failure, like CollectCpuJob.
// On failure the fields and size of the destination are left as they were.
int CollectFinalize(Job& job)
{
    qemml_image* src = job.source;
    qemml_image* dst = job.dest;
    if (!src->job.cpujob) {
        ProgramError(job.path, __LINE__);
        return 2;
    }
    if (!qemrender_jpeg2000_job_ready(job.path->render, Work(src->job.cpujob)))
        return 0;
    int out[4] = {};
    int status = 0;
    qemrender_jpeg2000_ratecontrol_ready(job.path->render, Work(src->job.cpujob), out, &status);
    // Cleared before the status check, so that the job is not collected twice.
    src->job.cpujob = nullptr;
    if (status == 0) {
        qemml_log_error(job.path, "renderapi_jpeg2000_ratecontrol_ready(%d) - error", job.buffer->bufferid);
        return 2;
    }
    dst->fields.length1 = out[1];
    dst->fields.length2 = out[2];
    dst->fields.gap = out[3];
    // As for a CPU encode, the size includes the space in front of the codestream.
    dst->vbuffersize = out[0] + (dst->dataoffset > 0 ? dst->dataoffset : 0);
    return 1;
}

// Gives the destination a new mode and size, with new memory if the present one is too small.
// False (logged) leaves the destination unchanged, since its members are written only after the
// last check.
bool Redescribe(Job& job, std::uint32_t mode, std::int32_t width, std::int32_t height)
{
    qemml_image* d = job.dest;
    // The size of a single line serves as the pitch, so the lines follow each other by exactly
    // that amount.
    const int line = qemml_sv_buffersize(job.path, static_cast<int>(mode), width, 1);
    const std::int64_t bytes = static_cast<std::int64_t>(height) * line;
    // Memory is counted in steps of 256 bytes: 1000 bytes become 1024. The 64-bit value is
    // compared with INT32_MAX below, before it is narrowed.
    const std::int64_t size = (bytes + 255) / 256 * 256;
    if (line <= 0 || height <= 0 || size > INT32_MAX) {
        qemml_log_error(job.path, "renderapi_jpeg2000: no picture of %d x %d in mode 0x%08x", width, height, mode);
        return false;
    }
    // Memory that is large enough is kept, so repeated calls for the same picture do not allocate
    // again.
    if (d->allocsize < size || !d->vbufferaddr) {
        void* memory = qemml_alloc_renderinternal(job.path, job.buffer, static_cast<std::int32_t>(size));
        if (!memory) {
            qemml_log_error(job.path, "renderapi_jpeg2000: no memory for the picture of %d", job.buffer->bufferid);
            return false;
        }
        d->vbufferaddr = memory;
        d->allocsize = static_cast<std::int32_t>(size);
    }
    // The exact size, not the rounded one, so that Download transfers no more than the picture.
    d->vbuffersize = static_cast<std::int32_t>(bytes);
    d->dataoffset = 0;
    d->width = width;
    d->height = height;
    d->videomode = mode;
    d->pitch = line;
    return true;
}

}  // namespace qemmlrender
