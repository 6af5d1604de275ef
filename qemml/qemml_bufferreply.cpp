// The replies of a buffer: the record's results written back into the
// host's parameter list.
#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_bufferpv.h"
#include "qemml/qemml_header.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// A scalar reply: the value in the entry's own width, length 1 unless the
// reply carries no length.
void Set(MLpv& pv, std::int64_t value, bool length = true)
{
    // The low 12 bits of the identifier give the value type: 0x325013 ends in 0x013 and takes all
    // 64 bits, while 0x3db012 ends in 0x012 and keeps only the low 32 bits of the value. Writing
    // the wrong union member would hand the host a half-filled or overlong value.
    if ((pv.param & 0xfff) == 0x013)
        pv.value.int64 = value;
    else
        pv.value.int32 = static_cast<std::int32_t>(value);
    // Callers pass false for entries whose length must stay as the host left it, such as 0x4e4012
    // in the normal reply.
    if (length)
        pv.length = 1;
}

// Copies n bytes into the host's buffer of the entry, cut to its maxLength;
// the bytes copied.
std::int32_t CopyOut(MLpv& pv, const void* data, std::int64_t n)
{
    // Comparing in 64 bits keeps a large n from wrapping before the cut. A negative maxLength
    // makes n negative and ends in the return of 0 below.
    n = std::min<std::int64_t>(n, pv.maxLength);
    // Callers store the result as the entry's length, so a missing buffer or missing data is
    // reported as length 0.
    if (n <= 0 || !pv.value.pByte || !data)
        return 0;
    std::memmove(pv.value.pByte, data, static_cast<std::size_t>(n));
    return static_cast<std::int32_t>(n);
}

// Bytes a host buffer of a reply takes: its length, or its maxLength when
// the length is 0.
std::int64_t Room(const MLpv& pv)
{
    // This is only the host's stated room; CopyOut still cuts to maxLength. With length 4000 and
    // maxLength 1000 the result is 4000, but 1000 bytes are copied.
    return pv.length > 0 ? pv.length : pv.maxLength;
}

// Entries the walk accepts that the reply still names as unknown.
bool NamedUnknown(MLint64 param)
{
    // These identifiers win over the walk's acceptance: LeftAlone asks here first, so they are
    // logged even when qemml_pv2bufferinfo_accepts returns true.
    switch (param) {
    case 0x4e2021: case 0x4e3021: case 0x4ef016: case 0xef0021: case 0xef1021: case 0xef2013: case 0x10aa012:
    case 0x10ab012: case 0xf976015: case 0xf977015: case 0xfd15022:
        return true;
    default:
        return false;
    }
}

// Decides which entries without a case of their own pass silently. The listed identifiers pass
// without asking the walk; the others pass only if the walk accepts them and NamedUnknown does not
// list them.
bool LeftAlone(MLint64 param)
{
    switch (param) {
    case 0x3fd012: case 0xf946012: case 0xf947012: case 0xf948016: case 0xfd60021: case 0xfd61021:
        return true;
    default:
        return !NamedUnknown(param) && qemml_pv2bufferinfo_accepts(param);
    }
}

// Only logs; the entry keeps its value and length, and the reply goes on with the next one.
void Unknown(qemml_path* path, const qemml_bufferinfo* record, const MLpv& pv)
{
    qemml_log_error(path, "qemml_bufferinfo2pv(%d): cmd=%lld/%s unknown", record->bufferid,
                    static_cast<long long>(pv.param), "");
}

// The size that the n-th render buffer reports.
void RenderBufferSize(const qemml_bufferinfo* record, int n, MLpv& pv)
{
    // The caller has checked n against renderbuffercount; the slot itself may still be null. A
    // null or JPEG 2000 buffer leaves the entry's length untouched.
    const qemml_image* image = record->renderbuffers[n];
    if (!image || image->vbuffercmd == QEMML_KIND_JPEG2000)
        return;
    // The first image's frame type decides how many render buffers report data: types 1 to 3 only
    // the first, type 4 the first two, other types all. Three buffers of 100 bytes with type 4
    // report 100, 100 and 0.
    const std::int32_t frametype = record->imagecount > 0 ? record->images[0].frametype : 0;
    std::int32_t size = image->vbuffersize;
    if (frametype >= 1 && frametype <= 3 && n >= 1)
        size = 0;
    else if (frametype == 4 && n >= 2)
        size = 0;
    pv.length = size;
}

}  // namespace

// Answers the list in one pass, in list order. Order matters for render buffers: each 0x4f8021
// entry selects the next buffer, and the coding and field entries after it describe that buffer
// until the next 0x4f8021.
void qemml_bufferinfo2pv(qemml_path* path, qemml_bufferinfo* record, MLpv* list)
{
    if (!path || !record || !list)
        return;
    // Timecodes and the other per-frame data come from the first frame of the record only.
    const qemml_frameinfo& f = record->frames[0];
    int rendern = 0;     // the next render buffer entry answers for this one
    int renderlast = -1; // the render buffer answered last
    for (MLpv* p = list; p->param != 0; ++p) {
        MLpv& pv = *p;
        switch (pv.param) {
        // The record's time is scaled by 1000, so 5 is reported as 5000; the MSC counters below go
        // out unscaled.
        case 0x325013: case ML_VIDEO_UST_INT64: case 0xfe40013: Set(pv, record->videoust * 1000); break;
        case 0x326013: case ML_VIDEO_MSC_INT64: case 0xfe41013: Set(pv, record->videomsc); break;
        case ML_AUDIO_UST_INT64: case 0xe24013: Set(pv, record->audioust * 1000); break;
        case ML_AUDIO_MSC_INT64: case 0xe25013: Set(pv, record->audiomsc); break;
        // Answers with an empty text, whose length of 1 counts the terminating zero. Without room
        // for that byte the entry stays unchanged.
        case 0x3d1021:
            if (pv.maxLength > 0) {
                if (pv.value.pByte)
                    pv.value.pByte[0] = 0;
                pv.length = 1;
            }
            break;
        case 0x3db012: Set(pv, record->boardwords[1]); break;
        case 0x3ea012: Set(pv, path->audioissueflag); break;
        case 0x3f6012: Set(pv, record->videoreply); break;
        case 0xef3012: Set(pv, record->audioreply); break;
        case 0x3f8012: case 0xfe42012: Set(pv, f.vtrtc); break;
        case 0xfe43012: Set(pv, f.vtruser); break;
        case 0x3f9012: case 0x3fb012: case ML_LTC_TIMECODE_INT32: Set(pv, f.ltc); break;
        case ML_LTC_USERDATA_INT32: Set(pv, f.ltcuser); break;
        case 0x3fa012: case ML_VITC_TIMECODE_INT32: Set(pv, f.vitc[0]); break;
        case 0x1003012: Set(pv, f.vitc[1]); break;
        case ML_VITC_USERDATA_INT32: Set(pv, f.vitcuser[0]); break;
        case 0x1004012: Set(pv, f.vitcuser[1]); break;
        case 0x3fc012: case 0x1082012: Set(pv, f.dvitc[0]); break;
        case 0x1088012: Set(pv, f.dvitc[1]); break;
        case 0x1083012: Set(pv, f.dvitcuser[0]); break;
        case 0x1089012: Set(pv, f.dvitcuser[1]); break;
        case 0x1080012: Set(pv, f.dltc); break;
        case 0x1081012: Set(pv, f.dltcuser); break;
        case 0x107f012: Set(pv, f.sourcetc.value); break;
        case 0x3fe012: Set(pv, 0); break;
        case 0x10a4012: Set(pv, f.gpi); break;
        case 0x109d021: {
            // The clamp keeps a wrong length in the record from reading beyond the rp215 field.
            std::int32_t length = std::clamp(f.rp215length, 0, static_cast<std::int32_t>(sizeof f.rp215));
            // CopyOut would cut silently; the check here makes the loss visible in the log. A
            // record of 100 bytes and a maxLength of 64 logs both numbers and returns 64 bytes.
            if (pv.maxLength < length) {
                qemml_log_error(path, "qemml_bufferinfo2pv(%d): rp215 recordlength:%d buffersize:%d",
                                record->bufferid, f.rp215length, pv.maxLength);
                length = std::max(pv.maxLength, 0);
            }
            pv.length = CopyOut(pv, f.rp215, length);
            break;
        }
        case 0xfe44041: {
            const std::int32_t length = std::clamp(pv.maxLength, 0, static_cast<std::int32_t>(sizeof f.vtrid));
            pv.length = CopyOut(pv, f.vtrid, length);
            break;
        }
        case 0xfc04012: Set(pv, f.tcpair[0], false); break;
        case 0xfc84012: Set(pv, f.tcpair[1], false); break;
        case 0xfca8013: Set(pv, f.timeoffset, false); break;
        case 0x4e4012: Set(pv, record->eye, false); break;
        case 0xfd64012: Set(pv, record->windowreply, false); break;
        case 0xff58012: Set(pv, record->videoresult); break;
        case 0xff59012: Set(pv, record->audioresult); break;
        case 0x4f8021:
            if (rendern < record->renderbuffercount)
                RenderBufferSize(record, rendern, pv);
            // Advances even past the last buffer, so the entries that follow never get a previous
            // buffer's data. With two buffers, a third 0x4f8021 sets renderlast to 2; a following
            // 0xf33e012 is then logged and 0xf370012 is left unchanged.
            renderlast = rendern++;
            break;
        case 0xf33e012:
            // No render buffer entry has come yet, so there is nothing to describe and nothing is
            // logged.
            if (renderlast < 0)
                break;
            if (renderlast >= record->renderbuffercount)
                Unknown(path, record, pv);
            else
                Set(pv, record->renderbuffers[renderlast]->codingreply, false);
            break;
        case 0xf370012: case 0xf371012: case 0xf372012:
            if (renderlast >= 0 && renderlast < record->renderbuffercount) {
                const qemml_fieldlayout& fields = record->renderbuffers[renderlast]->fields;
                Set(pv, pv.param == 0xf370012 ? fields.length1 : pv.param == 0xf371012 ? fields.length2 : fields.gap,
                    false);
            }
            break;
        // The last image with a positive coding word wins: words 5, 0 and 7 give 7, and no
        // positive word gives 0.
        case 0xf358012: {
            std::int32_t word = 0;
            for (int i = 0; i < std::min(record->imagecount, QEMML_IMAGES); ++i) {
                if (record->images[i].codingword > 0)
                    word = record->images[i].codingword;
            }
            Set(pv, word, false);
            break;
        }
        // With render buffers the header already held by the record is copied. Without them, a
        // path that is not an output has the header written straight into the host's buffer; an
        // output path leaves the entry unchanged.
        case 0x4fa021:
            if (record->renderbuffercount > 0) {
                pv.length = record->headerdata ? CopyOut(pv, record->headerdata, record->headerlength) : 0;
            } else if (!path->output) {
                // The entry's length is the host's room on entry and the header's length on
                // return. Length 4096 with maxLength 1024 offers 1024 bytes; length 0 writes no
                // header and stays 0.
                std::int32_t size = pv.length;
                if (pv.maxLength > 0)
                    size = std::min(size, pv.maxLength);
                pv.length = pv.value.pByte && size > 0
                                ? qemml_write_header(path, record, qemml_render_find(record, QEMML_EXEC_DRIVER),
                                                     &record->frames[0], pv.value.pByte, size)
                                : 0;
            }
            break;
        default:
            if (!LeftAlone(pv.param))
                Unknown(path, record, pv);
            break;
        }
    }
}

// Writes only the video counter and the two result codes. Other entries keep the host's values, so
// data of a buffer that did not complete is not reported.
void qemml_bufferinfo2pv_status(qemml_path* path, qemml_bufferinfo* record, MLpv* list)
{
    if (!path || !record || !list)
        return;
    for (MLpv* p = list; p->param != 0; ++p) {
        switch (p->param) {
        case ML_VIDEO_MSC_INT64: Set(*p, record->videomsc); break;
        case 0xff58012: Set(*p, record->videoresult); break;
        case 0xff59012: Set(*p, record->audioresult); break;
        default: break;
        }
    }
}

void qemml_bufferinfo2pv_virtual(qemml_path* path, qemml_bufferinfo* record, qemml_path* source,
                                 qemml_bufferinfo* sourcerecord, MLpv* list, qemml_image* image)
{
    if (!path || !record || !source || !sourcerecord || !list || !path->isvirtual)
        return;
    // The source's reply must run first: the loop below then overwrites entries such as 0x4e4012
    // with the virtual path's own answer.
    qemml_bufferinfo2pv(source, sourcerecord, list);
    for (MLpv* p = list; p->param != 0; ++p) {
        MLpv& pv = *p;
        switch (pv.param) {
        case 0x4dd021:
            // The processed frame becomes the host's: a shared reference it
            // releases by deleting it.
            if (record->processedframe.IsValid()) {
                pv.value.pByte = reinterpret_cast<MLbyte*>(
                    new (std::nothrow) QemMemoryManagement::QemMemoryBuffer(record->processedframe));
                pv.length = pv.value.pByte ? 1 : 0;
                if (!pv.value.pByte)
                    qemml_log_error(path, "qemml_bufferinfo2pv_virtual(%d): no memory for the frame reference",
                                    record->bufferid);
                // The record gives up its reference even when the allocation failed. An image
                // entry later in the same list therefore no longer finds this frame.
                record->processedframe.Reset();
            } else {
                pv.value.pByte = nullptr;
                pv.length = 0;
            }
            break;
        case 0x4e4012: {
            // Only the low four bits select the channel: a selector of 0x13 gives channel 3 and
            // the reply 2. Channel 2 replies 1; other channels, or no image, reply 0.
            const std::uint32_t channel = image ? image->outputselector & 0xf : 0;
            Set(pv, channel == 2 ? 1 : channel == 3 ? 2 : 0);
            break;
        }
        case 0x4f7013: Set(pv, sourcerecord->imagecount > 0 ? sourcerecord->images[0].extravalue : 0); break;
        case ML_AUDIO_BUFFER_POINTER: {
            // A negative audio length counts as 0. With 4096 bytes of audio, length 0 and
            // maxLength 2000, the host gets 2000 bytes.
            const std::int64_t n = std::min<std::int64_t>(std::max(sourcerecord->audiolength, 0), Room(pv));
            pv.length = CopyOut(pv, sourcerecord->audiodata, n);
            break;
        }
        case ML_IMAGE_BUFFER_POINTER: {
            // Capped because the copied size is returned as a 32-bit number.
            const std::int64_t size = static_cast<std::int64_t>(
                std::min<std::uint64_t>(record->processedframe.GetSize(), INT32_MAX));
            pv.length = CopyOut(pv, record->processedframe.GetPointer(), std::min<std::int64_t>(size, Room(pv)));
            // Released once copied, so the first entry in the list that takes the frame, here or
            // at 0x4dd021, is the one that gets it.
            record->processedframe.Reset();
            break;
        }
        case 0xfa06012: Set(pv, sourcerecord->framenumber); break;
        // Counts answered entries, not calls: two such entries in one list get consecutive
        // numbers, such as 7 and 8.
        case 0xfa0c013: Set(pv, path->framecounter++); break;
        default: break;
        }
    }
}

// Matches entries to buffers purely by order, each kind with its own running index, and changes
// nothing but lengths. Entries left over once the images or render buffers run out keep their
// length.
void qemml_bufferinfo2pv_lengths(qemml_path* path, qemml_bufferinfo* record, MLpv* list)
{
    if (!path || !record || !list)
        return;
    int image = 0;
    int render = 0;
    for (MLpv* p = list; p->param != 0; ++p) {
        if (!path->output && p->param == ML_IMAGE_BUFFER_POINTER) {
            while (image < std::min(record->imagecount, QEMML_IMAGES)) {
                // The index moves on before the test, so no image answers twice. If only images 0
                // and 2 are JPEG 2000 pictures, the second image entry skips image 1 and gets the
                // size of image 2.
                const qemml_image& candidate = record->images[image++];
                if (candidate.vbuffercmd == QEMML_KIND_PICTURE && candidate.compression == QEMML_KIND_JPEG2000) {
                    p->length = candidate.vbuffersize;
                    break;
                }
            }
        } else if (path->output && p->param == QEMML_KIND_RENDER && render < record->renderbuffercount) {
            // Takes the size as it stands, without the frame type rule that RenderBufferSize
            // applies.
            p->length = record->renderbuffers[render++]->vbuffersize;
        }
    }
}
