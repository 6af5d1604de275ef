// The parameter walk of a buffer: the host's ML parameter list into the
// buffer record.
#include "qemml/qemml_bufferpv.h"

#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/base/qemml_sv.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_bufferstep.h"
#include "qemml/qemml_burnin.h"
#include "qemml/qemml_header.h"
#include "qemml/qemml_pv.h"
#include "render/qemrender.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kFile = "qemml_buffer";

// Conflict masks: a group starts a temporary image when the current image
// carries any of these flags.
constexpr std::uint32_t kConflictInput = 0x195e3e00;
// The two matrix and LUT directions mirror each other. Measured against kConflictStep the input
// mask leaves out 0x1c000 and this one 0x2c000, so both tolerate 0x4000 and 0x8000. The bit
// 0x20000 on the current image makes an input group start a new image but not an output group, and
// 0x10000 does the reverse.
constexpr std::uint32_t kConflictOutput = 0x195d3e00;
// This is kConflictStep without 0x10000000. A bit left out of a mask lets a group go on with an
// image that already carries it, so several entries can build up one image instead of starting one
// apiece.
constexpr std::uint32_t kConflictLut3d = 0x095ffe00;
constexpr std::uint32_t kConflictSecondary = 0x195bfe00;
constexpr std::uint32_t kConflictPrimary = 0x195f1e00;
// Leaves out the four bits 0x1e00 of kConflictStep, where the other group masks leave out one to
// three bits.
constexpr std::uint32_t kConflictGeometry = 0x195fe000;
constexpr std::uint32_t kConflictDeinterlace = 0x191ffe00;
// The widest mask of the steps inside a picture. The group masks above are this value with some
// bits cleared, so a new flag that has to separate groups belongs here and in the group masks too.
constexpr std::uint32_t kConflictStep = 0x195ffe00;
// Adds 0x100 to kConflictStep, so the end of a picture also moves on from an image that carries
// that one flag.
constexpr std::uint32_t kConflictPicture = 0x195fff00;

// Matrix slot of identifier index 0 to 13 of the input and output matrix
// classes.
constexpr int kMatrixSlots[14] = {8, 6, 7, 2, 0, 1, 5, 3, 4, 9, 12, 10, 11, 13};

// The state that the handlers hand on from entry to entry. The host's list has no nesting: an
// entry applies to whatever current, frame and registered point at when it is reached, so the
// order of the list is part of its meaning. The pointers refer to the caller's path and to slots
// inside the record, and the walk frees none of them.
struct Walk {
    qemml_path* path = nullptr;
    qemml_bufferinfo* record = nullptr;
    // Target of the image entries. Conflict, Effect and the image buffer entries may replace it,
    // so a handler must read it again after calling one of them.
    qemml_image* current = nullptr;
    // Null while no picture image has claimed a frame record. Handlers of frame fields must allow
    // for that.
    qemml_frameinfo* frame = nullptr;
    // The image that stands for the picture as a whole: it supplies the pulldown flag, the header
    // data and the final frame type, even when later steps have moved current on.
    qemml_image* registered = nullptr;
    // True while the next picture image may still claim a picture slot. Picture clears it, and the
    // end of the first picture sets it again.
    bool picturepending = true;
    // Number of the last wipe. The plain wipe step raises it, while the alpha and key wipes reuse
    // it, so the tags of one transition share a number.
    std::int32_t effectcounter = 0;
    // Cleared before each entry. Once set it makes the walk log that entry, even if its handler
    // returned true.
    int errormark = 0;
    // Set once an end-of-picture entry was handled. The end of the list then does not close a
    // picture again.
    bool secondpicture = false;
    bool temporaries = false;  // new temporary images are allowed
};

// A text into a zero-terminated field, cut to the field.
void Cut(char* field, std::size_t size, const char* text)
{
    // The limit of size - 1 keeps the last byte free for the zero, so size must be at least 1.
    // Bytes of the field behind the zero keep their old content.
    const std::size_t n = strnlen(text, size - 1);
    std::memcpy(field, text, n);
    field[n] = 0;
}

// The identifier decides which member of the value union is valid. As a rule this walk reads
// identifiers ending in 012 as int32, 013 as int64, 015 as real32, 016 as real64, and 021 or 022
// as a pointer with a length.
std::int32_t Int32(const MLpv& pv)
{
    return pv.value.int32;
}

bool IsTemporary(const qemml_image* image)
{
    return image && image->vbuffercmd == QEMML_KIND_TEMPORARY;
}

// Starts a temporary image when the current image carries a flag of the
// mask (where temporary images are allowed). False when one was due and
// could not be had: the entry is then skipped.
bool Conflict(Walk& w, std::uint32_t mask)
{
    // Where temporary images are not allowed this returns true as well: the group then lands on
    // the current image next to the flags it already has.
    if (!(w.current->flags & mask) || !w.temporaries)
        return true;
    // On failure the call hands back the same image and sets the mark, so current stays valid for
    // the entries that follow.
    w.current = qemml_pv2bufferinfo_image(w.path, w.record, w.current, nullptr, &w.errormark, 1);
    return w.errormark == 0;
}

// Applies a group: the conflict test, then the flags.
bool Group(Walk& w, std::uint32_t mask, std::uint32_t flags)
{
    if (!Conflict(w, mask))
        return false;
    // Set after the conflict test, because that test may have replaced current. The flags then
    // mark the image that receives the values, and the next conflicting group sees them.
    w.current->flags |= flags;
    return true;
}

// The end of a picture's steps (parameter 0xfd09012 or the end of the
// list): the last image becomes the final picture.
bool EndOfPicture(Walk& w)
{
    if (!Conflict(w, kConflictPicture))
        return false;
    // The final pass over the images skips temporary ones, so the zeros written here are not
    // replaced by a derived video mode.
    if (IsTemporary(w.current)) {
        w.current->videomode = 0;
        w.current->colourcode = 0;
    }
    // The pulldown flag was set on the picture's own image. It is copied because the last image
    // can be a different one, for example a temporary image started by a correction.
    w.current->flags |= QEMML_IMAGE_FINAL | (w.registered->flags & QEMML_IMAGE_PULLDOWN);
    return true;
}

// The record has room for a single timing mode and value, so the last timing entry of the list
// wins, whether it came from the video or the audio class.
void SetTiming(qemml_bufferinfo* record, std::uint32_t mode, std::int64_t value)
{
    record->timingmode = mode;
    record->timingvalue = value;
}

// Appends an effect image, which becomes the current image.
bool Effect(Walk& w, std::int64_t kind, const char* tag, std::int32_t steptype)
{
    // Current is replaced only after the image was made. If none could be had, the entry is
    // refused and the following entries still apply to the previous image.
    qemml_image* image = qemml_image_new(w.record);
    if (!image) {
        QEMML_PROGRAM_ERROR(w.path, kFile);
        return false;
    }
    image->vbuffercmd = kind;
    std::snprintf(image->tag, sizeof image->tag, "%s", tag);
    image->steptype = steptype;
    w.current = image;
    return true;
}

bool Video(Walk& w, const MLpv& pv)
{
    qemml_bufferinfo* r = w.record;
    switch (pv.param) {
    // Integer division drops the remainder: 1999 becomes 1. The audio class scales its matching
    // entry the same way.
    case 0x325013: SetTiming(r, QEMML_TIMING_UST, pv.value.int64 / 1000); return true;
    case 0x326013: SetTiming(r, QEMML_TIMING_MSC, pv.value.int64); return true;
    case 0x3f8012: SetTiming(r, QEMML_TIMING_VTR, Int32(pv)); return true;
    case 0x3f9012: SetTiming(r, QEMML_TIMING_LTC, Int32(pv)); return true;
    case 0x3fa012: SetTiming(r, QEMML_TIMING_VITC, Int32(pv)); return true;
    case 0x3fc012: SetTiming(r, QEMML_TIMING_DVITC, Int32(pv)); return true;
    case 0x3fb012: SetTiming(r, QEMML_TIMING_LTC2, Int32(pv)); return true;
    case 0x3fe012: SetTiming(r, QEMML_TIMING_NOW, 0); return true;
    case 0x3d5012: w.current->queueoption = Int32(pv); return true;
    // Reduced to a flag with a small dead band around zero: 0.0005 gives 0, while 0.5 and -0.5
    // both give 1.
    case 0x3d6016: r->realvalueflag = std::fabs(pv.value.real64) > 0.001 ? 1 : 0; return true;
    case 0x3df012: w.current->layoutflag = Int32(pv); return true;
    case 0x3e0012: r->videoflag = Int32(pv); return true;
    // Known but without effect here. Returning true keeps the walk from logging them as unknown.
    case ML_VIDEO_UST_INT64: case ML_VIDEO_MSC_INT64: case 0x3d1021: case 0x3db012: case 0x3f6012:
        return true;
    default:
        return false;
    }
}

bool Audio(Walk& w, const MLpv& pv)
{
    qemml_bufferinfo* r = w.record;
    switch (pv.param) {
    case ML_AUDIO_BUFFER_POINTER: case 0xef0021: case 0xef1021:
        // The record keeps the host's address and copies no samples, so the host's buffer must
        // outlive the use of the record. The identifier is stored beside it, because three
        // different ones share these fields.
        r->audiodata = pv.value.pByte;
        r->audioparam = pv.param;
        r->audiolength = pv.length;
        return true;
    case 0xee0012: r->audiomode = Int32(pv); return true;
    case 0xef2013: r->audioextra = pv.value.int64; return true;
    case 0xe24013: SetTiming(r, QEMML_TIMING_UST, pv.value.int64 / 1000); return true;
    case 0xe25013: SetTiming(r, QEMML_TIMING_MSC, pv.value.int64); return true;
    case ML_AUDIO_UST_INT64: case ML_AUDIO_MSC_INT64: case 0xef3012:
        return true;
    default:
        return false;
    }
}

// A 128-byte text of the frame record by identifier, or null.
char* FrameText(qemml_frameinfo* f, std::int64_t param, std::size_t* size)
{
    // One row ties an identifier to a place inside qemml_frameinfo. The result has three forms: a
    // pointer with a size, null with a size for a known identifier while no frame record is
    // current, and null with size 0 for an unknown one.
    struct Field {
        std::int64_t param;
        std::size_t offset;
        std::size_t size;
    };
// Takes offset and size from the same member, so a changed field length needs no edit in the
// table. Rows that address one line of a two-dimensional member spell out both numbers.
#define QEMML_FIELD(p, member) {p, offsetof(qemml_frameinfo, member), sizeof(qemml_frameinfo::member)}
    // The lines of clip and production2 are 128 bytes apart and those of production3 64, so
    // 0x4e9021 lands 256 bytes into clip. These steps must agree with the declared members.
    static const Field kFields[] = {
        {0x4e7021, offsetof(qemml_frameinfo, clip) + 0 * 128, 128},
        {0x4e8021, offsetof(qemml_frameinfo, clip) + 1 * 128, 128},
        {0x4e9021, offsetof(qemml_frameinfo, clip) + 2 * 128, 128},
        {0x4ea021, offsetof(qemml_frameinfo, clip) + 3 * 128, 128},
        {0x4eb021, offsetof(qemml_frameinfo, clip) + 4 * 128, 128},
        {0x4ec021, offsetof(qemml_frameinfo, clip) + 5 * 128, 128},
        {0x4ed021, offsetof(qemml_frameinfo, clip) + 6 * 128, 128},
        {0x4c5021, offsetof(qemml_frameinfo, production2) + 0 * 128, 128},
        {0x4c6021, offsetof(qemml_frameinfo, production2) + 1 * 128, 128},
        {0x4c7021, offsetof(qemml_frameinfo, production2) + 2 * 128, 128},
        QEMML_FIELD(0x4c1021, description),
        QEMML_FIELD(0x4c2021, comment),
        {0x4c8021, offsetof(qemml_frameinfo, production3) + 0 * 64, 64},
        {0x4c9021, offsetof(qemml_frameinfo, production3) + 1 * 64, 64},
        QEMML_FIELD(0x4c3021, tapeid),
        QEMML_FIELD(0x4fc021, reelname),
        QEMML_FIELD(0x4e6021, virtualreel),
        QEMML_FIELD(0x4c0021, shootdate),
        QEMML_FIELD(0x4ca021, transferdate),
        QEMML_FIELD(0x4c4021, circletake),
    };
#undef QEMML_FIELD
    for (const Field& field : kFields) {
        if (field.param == param) {
            *size = field.size;
            // The size is already set at this point, which lets the caller tell a known text
            // without a target from an unknown identifier.
            return f ? reinterpret_cast<char*>(f) + field.offset : nullptr;
        }
    }
    *size = 0;
    return nullptr;
}

void Picture(Walk& w, qemml_image* image)
{
    // Dropped first, so a new image that is not the awaited picture leaves no frame record
    // current. Texts and timecodes after a render buffer, for instance, then do not overwrite
    // those of the picture.
    w.frame = nullptr;
    if (w.picturepending && image->vbuffercmd == QEMML_KIND_PICTURE) {
        // The record has two picture slots. The clamp keeps an index outside 0 to 1 from
        // addressing memory beyond them.
        const int index = std::clamp(w.record->pictureindex, 0, 1);
        w.record->pictures[index] = image;
        w.frame = &w.record->frames[index];
        w.registered = image;
        // Further picture images before the end of this picture are still added to the record, but
        // they claim no slot and no frame record.
        w.picturepending = false;
    }
}

bool Image(Walk& w, MLpv& pv)
{
    qemml_image* c = w.current;
    qemml_bufferinfo* r = w.record;
    switch (pv.param) {
    case ML_IMAGE_BUFFER_POINTER: case 0x4f8021: case 0x4dd021: case 0x4f5021: case 0x4f6021: {
        // The first image takes the first slot, which the current image
        // stood on until now: made is told by the count.
        const std::int32_t before = r->imagecount;
        // Passed by address because the call may fill in the entry's length.
        qemml_image* image = qemml_pv2bufferinfo_image(w.path, r, c, &pv, &w.errormark, 0);
        // A failed call returns the old current image, which is also what a first image in the
        // first slot looks like. Comparing pointers could not tell the two apart.
        if (r->imagecount == before || w.errormark)
            return false;
        w.current = image;
        Picture(w, image);
        return true;
    }
    case ML_IMAGE_WIDTH_INT32: c->width = Int32(pv); return true;
    // Sets the height, while the second height is added to it, so the order counts: 540 followed
    // by a second 540 gives 1080. In reverse order this line overwrites the sum and leaves 540.
    case ML_IMAGE_HEIGHT_1_INT32: c->height = Int32(pv); return true;
    case ML_IMAGE_HEIGHT_2_INT32:
        // Added as the board does, in 32 bits: a sum past the range wraps.
        c->height = static_cast<std::int32_t>(static_cast<std::uint32_t>(c->height) +
                                              static_cast<std::uint32_t>(Int32(pv)));
        return true;
    case ML_IMAGE_ORIENTATION_INT32: c->orientation = Int32(pv); return true;
    case ML_IMAGE_TEMPORAL_SAMPLING_INT32: c->temporalsampling = Int32(pv); return true;
    case ML_IMAGE_INTERLEAVE_MODE_INT32: c->interleave = Int32(pv); return true;
    case ML_IMAGE_COMPRESSION_INT32: c->compression = Int32(pv); return true;
    // Clearing the mode makes the final pass derive it from packing, sampling and the other layout
    // values. A mode entry earlier in the list is thereby dropped, and a later one stands.
    case ML_IMAGE_SAMPLING_INT32: c->sampling = Int32(pv); c->videomode = 0; return true;
    case ML_IMAGE_PACKING_INT32: c->packing = Int32(pv); c->videomode = 0; return true;
    case ML_IMAGE_COLORSPACE_INT32:
        c->colorspace = Int32(pv);
        // The code follows from the colour space at once. A later 0x4e3021 text replaces it, and a
        // later colour space entry replaces that text's result.
        c->colourcode = qemml_colourcode_from_colorspace(w.path, c->colorspace);
        return true;
    case 0x4e1012: {
        c->videomode = static_cast<std::uint32_t>(Int32(pv));
        const std::uint32_t colour = c->videomode & QEMML_SV_COLOUR;
        // These four colour fields of the video mode need the debayer step, so the flag is set
        // together with the mode.
        if (colour == 0x140000 || colour == 0x1b0000 || colour == 0x1c0000 || colour == 0x1d0000)
            c->flags |= QEMML_IMAGE_DEBAYER;
        return true;
    }
    case 0x4e2021: {
        char text[256];
        qemml_pv_text(pv, text, sizeof text);
        c->videomode = static_cast<std::uint32_t>(qemml_videomode_from_text(w.path, text));
        return true;
    }
    case 0x4e3021: {
        char text[256];
        qemml_pv_text(pv, text, sizeof text);
        c->colourcode = qemml_colourcode_from_text(w.path, text);
        return true;
    }
    // Zero, negative values and NaN fail the comparison and give square pixels, 1.0.
    case 0x4de016: c->pixelaspect = pv.value.real64 > 0.0 ? pv.value.real64 : 1.0; return true;
    case 0x4df012: c->fps = Int32(pv); return true;
    case 0x4e0012: c->dropframe = Int32(pv); return true;
    case 0x4f0012: c->dataoffset = Int32(pv); return true;
    case 0x4f2012: c->pitch = Int32(pv); return true;
    case 0x4f7013: c->extravalue = pv.value.int64; return true;
    case 0x4f9012:
        c->frametype = Int32(pv);
        c->flags |= QEMML_IMAGE_FRAMETYPE;
        // Frame types 1 to 4 carry a pulldown. The flag sits on this image until EndOfPicture
        // copies it from the registered one to the last image.
        if (c->frametype >= 1 && c->frametype <= 4)
            c->flags |= QEMML_IMAGE_PULLDOWN;
        return true;
    case 0x4e4012: r->eye = Int32(pv); return true;
    case 0x4ef016: return true;
    case 0x4fa021:
        // Only the picture's own image may set the header kept for the reply. Header entries after
        // a later image do not replace it.
        if (c == w.registered) {
            // The reply copies the header data back: never more than the
            // host's buffer holds.
            r->headerdata = pv.value.pByte;
            // With length 4096 and maxLength 2048 the record keeps 2048. Without a positive
            // maxLength the length itself counts, and a negative one becomes 0.
            r->headerlength = pv.length > 0 && pv.maxLength > 0 ? std::min(pv.length, pv.maxLength)
                                                                : std::max(pv.length, 0);
        }
        // On output the host supplies the header, so its content is read into the frame record
        // right away. This needs a current frame record and a non-null address.
        if (w.path->output && w.frame && pv.value.pByte) {
            // The reader stays inside the host's buffer.
            const std::int32_t size = pv.maxLength > 0 ? pv.maxLength : std::max(pv.length, 0);
            qemml_read_header(w.path, r, nullptr, w.frame, pv.value.pByte, size);
        }
        return true;
    case 0x4fb021: {
        char text[256];
        qemml_pv_text(pv, text, sizeof text);
        // The frame record gets the whole path, the image just the last part of it as its tag.
        if (w.frame)
            Cut(w.frame->filepath, sizeof w.frame->filepath, text);
        // The backslash is tried only when the text has no slash. "/clips/a/0001.dpx" gives the
        // tag "0001.dpx", and a text with neither separator is used whole.
        const char* name = std::strrchr(text, '/');
        if (!name)
            name = std::strrchr(text, '\\');
        name = name ? name + 1 : text;
        Cut(c->tag, sizeof c->tag, name);
        return true;
    }
    default: {
        std::size_t size = 0;
        char* field = FrameText(w.frame, pv.param, &size);
        // Size 0 marks an unknown identifier, which is reported. A known text without a current
        // frame record passes this test and is quietly dropped below.
        if (!size)
            return false;
        if (field)
            qemml_pv_text(pv, field, size);
        return true;
    }
    }
}

bool Timecode(Walk& w, const MLpv& pv)
{
    qemml_bufferinfo* r = w.record;
    // Read once for the many int32 entries below. The cases that carry a pointer, an int64 or a
    // real do not use it.
    const std::int32_t v = Int32(pv);
    // Caption entries go to the buffer record and are handled first, because they do not depend on
    // a current frame record.
    switch (pv.param) {
    case 0x1020021: r->captiondata = pv.value.pByte; r->captionlength = pv.length; return true;
    case 0x1021013: r->captionvalue = pv.value.int64; return true;
    case 0x1022012: r->captionmode = v; return true;
    default: break;
    }
    // Stands in as the target while frame is null, so the cases below need no null test of their
    // own. It is discarded on return.
    qemml_frameinfo scratch;
    // Frame record fields have no effect while no frame record is current.
    qemml_frameinfo& f = w.frame ? *w.frame : scratch;
    switch (pv.param) {
    // The main entry fills both slots, and the entry for the second slot then replaces that slot
    // alone. With 100 followed by a second value 101 the result is 100 and 101. In reverse order
    // the main entry overwrites both with 100.
    case ML_VITC_TIMECODE_INT32: f.vitcvalid = f.vitcvalid2 = 1; f.vitc[0] = f.vitc[1] = v; return true;
    case ML_VITC_USERDATA_INT32: f.vitcvalid = f.vitcvalid2 = 1; f.vitcuser[0] = f.vitcuser[1] = v; return true;
    case 0x1003012: f.vitcvalid2 = 1; f.vitc[1] = v; return true;
    case 0x1004012: f.vitcvalid2 = 1; f.vitcuser[1] = v; return true;
    case ML_LTC_TIMECODE_INT32: f.ltcvalid = 1; f.ltc = v; return true;
    case ML_LTC_USERDATA_INT32: f.ltcvalid = 1; f.ltcuser = v; return true;
    // Same scheme as the VITC pair above: both slots first, with 0x1088012 and 0x1089012 refining
    // the second one afterwards.
    case 0x1082012: f.dvitcvalid = f.dvitcvalid2 = 1; f.dvitc[0] = f.dvitc[1] = v; return true;
    case 0x1083012: f.dvitcvalid = f.dvitcvalid2 = 1; f.dvitcuser[0] = f.dvitcuser[1] = v; return true;
    case 0x1088012: f.dvitcvalid2 = 1; f.dvitc[1] = v; return true;
    case 0x1089012: f.dvitcvalid2 = 1; f.dvitcuser[1] = v; return true;
    case 0x1080012: f.dltcvalid = 1; f.dltc = v; return true;
    case 0x1081012: f.dltcvalid = 1; f.dltcuser = v; return true;
    // The first number marks the value as present, so a timecode of 0 can be told from one that
    // was not sent.
    case 0x107d012: f.audiotc = {1, v}; return true;
    case 0x107e012: f.virtualtc = {1, v}; return true;
    case 0x107f012: f.sourcetc = {1, v}; return true;
    case 0x108f012: f.outltcvalid = 1; f.outltc = v; return true;
    case 0x1090012: f.outltcvalid = 1; f.outltcuser = v; return true;
    case 0x1091012: f.outvitcvalid = f.outvitcvalid2 = 1; f.outvitc[0] = f.outvitc[1] = v; return true;
    case 0x1092012: f.outvitcvalid = f.outvitcvalid2 = 1; f.outvitcuser[0] = f.outvitcuser[1] = v; return true;
    case 0x1093012: f.outvitcvalid2 = 1; f.outvitc[1] = v; return true;
    case 0x1094012: f.outvitcvalid2 = 1; f.outvitcuser[1] = v; return true;
    case 0x109b012:
        f.outfilm.valid = f.outfilm.valid2 = 1;
        f.outfilm.timecode1[0] = f.outfilm.timecode1[1] = v;
        return true;
    case 0x109c012:
        f.outfilm.valid = f.outfilm.valid2 = 1;
        f.outfilm.userbits1[0] = f.outfilm.userbits1[1] = v;
        return true;
    case 0x109d021: {
        f.rp215length = pv.length;
        // Bounded twice, by what the host's entry lets be read and by the field less one byte.
        const std::size_t n = std::min<std::size_t>(qemml_pv_readable(pv), sizeof f.rp215 - 1);
        if (n)
            std::memcpy(f.rp215, pv.value.pByte, n);
        return true;
    }
    case 0x10a4012: f.gpi = v; return true;
    case 0x10a5021: case 0x10a6021: case 0x10a7021: case 0x10a8021: {
        // Raw colour space, gamma space, edge code, time of day from
        // 0x10a7021, 0x10a8021, 0x10a5021, 0x10a6021.
        static const int kSlots[4] = {2, 3, 0, 1};
        char* field = f.raw[kSlots[(pv.param >> 12) - 0x10a5]];
        const std::size_t n = std::min<std::size_t>(qemml_pv_readable(pv), 32);
        // Cleared before the copy, so a shorter text leaves no tail of an earlier one.
        std::memset(field, 0, 32);
        if (n)
            std::memcpy(field, pv.value.pByte, n);
        // The copy may fill all 32 bytes. The last one is given up so that the text always ends.
        field[31] = 0;
        return true;
    }
    case 0x10a9012: f.rawiso = v; return true;
    case 0x10aa012: f.rawaudioedge = {1, v}; return true;
    case 0x10ab012: f.rawaudiotime = {1, v}; return true;
    case 0x10ac012: f.rawkelvin = {1, v}; return true;
    case 0x10ad016: f.rawtintvalid = 1; f.rawtint = static_cast<float>(pv.value.real64); return true;
    default: return false;
    }
}

bool ColourFormat(Walk& w, const MLpv& pv)
{
    using ProcessingCoreFramework::DataIDs::DataIDInteger;
    ProcessingCoreFramework::ColorFormat& f = w.current->colorformat;
    // The order is that of the identifiers: bits 12 to 19 are the index, so 0xf103013 selects
    // mEncodingRangeID. Moving an entry would change which value an identifier sets.
    DataIDInteger* members[6] = {&f.mColorSpaceID,     &f.mTransferFunctionID, &f.mColorRepresentationID,
                                 &f.mEncodingRangeID, &f.mLut3dID,            &f.mGamutControlID};
    // Refuses an index above 5 before it is used on the array of six.
    if ((pv.param & 0xfff) != 0x013 || ((pv.param >> 12) & 0xff) > 5)
        return false;
    // Values below 1 leave the image's present setting alone, for instance the one taken from the
    // path on capture, but the entry still counts as handled.
    if (pv.value.int64 >= 1)
        *members[(pv.param >> 12) & 0xff] = DataIDInteger(static_cast<std::uint64_t>(pv.value.int64));
    return true;
}

bool Matrix(Walk& w, const MLpv& pv, bool input)
{
    // The option exists for the output class alone. It sets its flag without the conflict test, so
    // it does not start a new image. Values of 0 and below leave the flag as it is.
    if (!input && pv.param == 0xfb1e012) {
        if (Int32(pv) > 0)
            w.current->flags |= QEMML_IMAGE_MATRIXOPTION;
        return true;
    }
    if ((pv.param & 0xfff) != 0x016)
        return false;
    // The input numbers start at 0x3e and the output numbers at 0x10, so both classes reach the
    // same index 0 to 13. 0xf23e016 and 0xfb10016 both have index 0.
    const int index = static_cast<int>((pv.param >> 12) & 0xff) - (input ? 0x3e : 0x10);
    if (index < 0 || index >= 14)
        return false;
    // Must come before the store: a due temporary image becomes current here, and the coefficient
    // belongs to that image.
    if (!Group(w, input ? kConflictInput : kConflictOutput,
               QEMML_IMAGE_MATRIX | (input ? QEMML_IMAGE_INPUT : QEMML_IMAGE_OUTPUT)))
        return false;
    // The identifier order differs from the storage order: index 0 goes to slot 8 and index 4 to
    // slot 0.
    w.current->matrix[kMatrixSlots[index]] = pv.value.real64;
    if (input)
        w.record->processing = 1;
    return true;
}

bool Coding(Walk& w, const MLpv& pv)
{
    qemml_image* c = w.current;
    switch (pv.param) {
    // Value 1 selects the cipher, and any other value clears the code.
    case 0xf310012:
        // The four-character code "AES " in memory order.
        c->cipher = Int32(pv) == 1 ? ('A' | ('E' << 8) | ('S' << 16) | (' ' << 24)) : 0;
        return true;
    case 0xf311012: c->cipherwords[0] = Int32(pv); return true;
    case 0xf312012: c->cipherwords[1] = Int32(pv); return true;
    // The last two words are crossed against the identifiers: 0xf314012 fills word 2 and 0xf313012
    // word 3.
    case 0xf314012: c->cipherwords[2] = Int32(pv); return true;
    case 0xf313012: c->cipherwords[3] = Int32(pv); return true;
    case 0xf33e012: c->codingreply = Int32(pv); return true;
    case 0xf358012: c->codingword = Int32(pv); return true;
    case 0xf370012: c->fields.length1 = Int32(pv); return true;
    case 0xf371012: c->fields.length2 = Int32(pv); return true;
    case 0xf372012: c->fields.gap = Int32(pv); return true;
    // Value 2 asks for the debayer step. Other values are accepted and leave the flag as it is.
    case 0xf351012:
        if (Int32(pv) == 2)
            c->flags |= QEMML_IMAGE_DEBAYER;
        return true;
    default: return false;
    }
}

bool Lut3d(Walk& w, const MLpv& pv)
{
    // The identifier is checked before Group runs. An unknown one would otherwise start a
    // temporary image and set the flag before being refused.
    switch (pv.param) {
    case 0xf401022: case 0xf402013: case 0xf403022: case 0xf404013: case 0xf405013: break;
    default: return false;
    }
    if (!Group(w, kConflictLut3d, QEMML_IMAGE_LUT3D))
        return false;
    qemml_lut3d& l = w.current->lut3d;
    switch (pv.param) {
    // The length counts 4-byte values, so 1000 of them are 4000 bytes. A negative length counts as
    // 0. The table stays in the host's memory.
    case 0xf401022: l.table = pv.value.pByte; l.tablebytes = 4 * std::max(pv.length, 0); break;
    case 0xf402013: l.handle = pv.value.int64; break;
    // Keeps the number of entries rather than bytes, and resets real along with the new table.
    case 0xf403022: l.table2 = pv.value.pByte; l.entries2 = pv.length; l.real = 0.0; break;
    case 0xf404013: l.word404 = static_cast<std::int32_t>(pv.value.int64); break;
    case 0xf405013: l.word405 = static_cast<std::int32_t>(pv.value.int64); break;
    default: break;
    }
    return true;
}

bool Secondary(Walk& w, const MLpv& pv)
{
    if ((pv.param & 0xfff) != 0x016)
        return false;
    // The identifier reads 0xf7, group digit, value digit, 016. 0xf735016 is group 3 with digit 5.
    const int group = static_cast<int>((pv.param >> 16) & 0xf);
    const int digit = static_cast<int>((pv.param >> 12) & 0xf);
    // First slot of each group, in an order that is not ascending. Entry 0 is a filler, since
    // group 0 is refused below before the table's value is used.
    static const int kBase[8] = {-1, 0, 40, 20, 30, 10, 50, 60};
    if (group < 1 || group > 7 || digit > 9 || ((pv.param >> 20) & 0x7ff) != 0xf7)
        return false;
    if (!Group(w, kConflictSecondary, QEMML_IMAGE_SECONDARY))
        return false;
    // Digits 0 and 1 are swapped and the others map straight: 0xf710016 goes to slot 1, 0xf711016
    // to slot 0 and 0xf735016 to 20 + 5 = 25. The highest slot is 60 + 9 = 69.
    const int slot = kBase[group] + (digit == 0 ? 1 : digit == 1 ? 0 : digit);
    w.current->secondary[slot] = pv.value.real64;
    return true;
}

bool Primary(Walk& w, const MLpv& pv)
{
    // Accepted without effect, and before Group, so it neither starts an image nor marks one.
    if (pv.param == 0xf801021)
        return true;
    const int index = static_cast<int>((pv.param >> 12) & 0xff);
    const bool real = (pv.param & 0xfff) == 0x016;
    // The chain below only classifies the entry, so that an unknown one is refused before Group
    // can change anything. A numeric entry sets exactly one of the three slots, and the option
    // text sets none.
    int value = -1;  // slot of an added value
    int multiply = -1;
    int polar = -1;
    if (pv.param == 0xf802021) {
    } else if (real && index >= 0x10 && index <= 0x12) {
        // The added and multiplied values share one array: slots 0 to 2, 3 to 5, 6 to 9, 10 to 12
        // for the products, and 13 to 16. 0xf831016 has index 0x31 and goes to slot 7.
        value = index - 0x10;
    } else if (real && index >= 0x20 && index <= 0x22) {
        value = index - 0x20 + 3;
    } else if (real && index >= 0x30 && index <= 0x33) {
        value = index - 0x30 + 6;
    } else if (real && index >= 0x40 && index <= 0x42) {
        multiply = index - 0x40 + 10;
    } else if (real && index >= 0x50 && index <= 0x53) {
        value = index - 0x50 + 13;
    } else if (real && index >= 0x60 && index <= 0x65) {
        polar = index - 0x60;
    } else {
        return false;
    }
    if (!Group(w, kConflictPrimary, QEMML_IMAGE_PRIMARY))
        return false;
    w.record->processing = 1;
    qemml_primary& p = w.current->primary;
    if (pv.param == 0xf802021) {
        char text[256];
        qemml_pv_text(pv, text, sizeof text);
        // Both options are rewritten by each text, so a later text without the word clears them.
        // The mode differs: it keeps its value when none of the three names occurs.
        p.issdtv = std::strstr(text, "issdtv;") ? 1 : 0;
        p.holdgamut = std::strstr(text, "holdgamut;") ? 1 : 0;
        // The semicolon is part of the searched name, so "phantom;" is not found inside
        // "phantomv709;". The order matters only for a text that holds several names, where the
        // first match wins.
        if (std::strstr(text, "phantomv709;"))
            p.mode = 3;
        else if (std::strstr(text, "phantom;"))
            p.mode = 1;
        else if (std::strstr(text, "cineform;"))
            p.mode = 2;
    } else if (value >= 0) {
        // Repeated entries on one image add up: 0.25 sent twice gives 0.5.
        p.values[value] += pv.value.real64;
    } else if (multiply >= 0) {
        // A stored 0.0 stands for no factor yet, so the first value is taken as it is and later
        // ones multiply it: 2.0 and then 1.5 give 3.0.
        p.values[multiply] = p.values[multiply] != 0.0 ? p.values[multiply] * pv.value.real64 : pv.value.real64;
    } else {
        // 0xf860016/0xf861016 feed pair 3, 0xf862016/0xf863016 pair 2,
        // 0xf864016/0xf865016 pair 1; even indices are amounts.
        const int pair = 2 - polar / 2;
        if (polar % 2 == 0) {
            p.pendingamount[pair] = pv.value.real64;
            p.pending[pair] |= 1;
        } else {
            p.pendingangle[pair] = pv.value.real64;
            p.pending[pair] |= 2;
        }
        // Bit 1 marks the amount and bit 2 the angle, so the two may arrive in either order.
        // Nothing is added to the pair until both are there.
        if (p.pending[pair] == 3) {
            qemrender_polar_add(&p.pairs[pair].magnitude, &p.pairs[pair].angle, p.pendingamount[pair],
                                p.pendingangle[pair]);
            // Starts the next amount and angle afresh. Several complete pairs on one image are
            // accumulated into the same magnitude and angle.
            p.pending[pair] = 0;
        }
    }
    return true;
}

// Draws a placement into the current picture's overlay.
void Placement(Walk& w, const MLpv& pv)
{
    qemml_bufferinfo* r = w.record;
    const int index = std::clamp(r->pictureindex, 0, 1);
    // The overlay is made with the first placement of a picture, so a list without burn-in needs
    // none. If it cannot be had, the address stays null and drawing is skipped.
    if (!r->overlays[index].address)
        qemml_burnin_alloc(w.path, r, 1, index);
    if (r->overlays[index].address && pv.value.pByte) {
        char text[4096];
        qemml_pv_text(pv, text, sizeof text);
        double anchorx = 0.0;
        double anchory = 0.0;
        int blockwidth = 0;
        int blockheight = 0;
        int subpixel = 1;
        // The rendered block belongs to this function and is released with delete[] after
        // blending. A null result means there is nothing to draw.
        std::uint8_t* picture =
            subtitlerender_ft2_image(w.path, text, r->burninwidth, r->burninheight, r->burninopacity, &anchorx,
                                     &anchory, &blockwidth, &blockheight, &subpixel);
        if (picture) {
            double x = r->burninx;
            double y = r->burniny;
            // Without subpixel rendering the block must sit on whole pixels. Position and anchor
            // are both rounded, for example 10.4 to 10 and 10.5 to 11, so that no fraction is left
            // between them.
            if (!subpixel) {
                x = std::trunc(x + 0.5);
                y = std::trunc(y + 0.5);
                anchorx = std::trunc(anchorx + 0.5);
                anchory = std::trunc(anchory + 0.5);
            }
            qemml_burnin_blend(w.path, r->overlays[index].address, picture, r->burninwidth, r->burninheight,
                               blockwidth, blockheight, x, y, anchorx, anchory);
            delete[] picture;
        }
    }
    // Recorded even when nothing was drawn, as the entry's raw 64-bit value.
    r->burninplacement[index] = pv.value.int64;
}

bool Burnin(Walk& w, const MLpv& pv)
{
    qemml_bufferinfo* r = w.record;
    switch (pv.param) {
    case 0xf941016: r->burninscalex = static_cast<float>(pv.value.real64); return true;
    case 0xf942016: r->burninscaley = static_cast<float>(pv.value.real64); return true;
    case 0xf945021: {
        // The texts of one list are joined in the path's buffer, which the walk empties at its
        // start.
        char* text = w.path->burnintext2;
        const std::size_t size = sizeof w.path->burnintext2;
        std::size_t used = strnlen(text, size - 1);
        // Written while fewer than 8176 bytes are in use. It puts the current opacity in front of
        // the text as thousandths: 0.5 gives "%(o;500)". An opacity entry therefore affects the
        // texts that follow it.
        if (2 * used < 16352) {
            const int n = std::snprintf(text + used, size - used, "%%(o;%d)",
                                        static_cast<int>(r->burninopacity * 1000.0f));
            // snprintf returns the length it wanted to write, not what fitted. The limit keeps
            // used inside the buffer, and with it the subtraction for the remaining room.
            used = std::min(used + static_cast<std::size_t>(std::max(n, 0)), size - 1);
        }
        const std::size_t readable = qemml_pv_readable(pv);
        // The host's text need not end in a zero, so the search stops at the readable length.
        const std::size_t length = readable ? strnlen(reinterpret_cast<const char*>(pv.value.pByte), readable) : 0;
        const std::size_t n = std::min(length, size - 1 - used);
        if (n)
            std::memcpy(text + used, pv.value.pByte, n);
        text[used + n] = 0;
        text[size - 1] = 0;
        return true;
    }
    // Remembers the index for the image entry, so it has to come before 0xf961021 in the list.
    case 0xf960012: r->burninimageindex = static_cast<std::uint32_t>(Int32(pv)); return true;
    case 0xf961021:
        // A failure is logged here with its own warning. The entry still counts as handled, which
        // avoids a second message about an unknown command.
        if (!burnin_image_create(w.path, static_cast<int>(r->burninimageindex), pv.value.pByte,
                                 static_cast<std::int32_t>(qemml_pv_readable(pv))))
            qemml_log_warning(w.path, "ML_BURNIN_IMAGE_POINTER: burnin_image_create() index %d failed",
                              static_cast<int>(r->burninimageindex));
        return true;
    case 0xf970021: Placement(w, pv); return true;
    // Opacity and position are state: they apply to the placements after them and hold until
    // changed.
    case 0xf975015: r->burninopacity = pv.value.real32; return true;
    case 0xf976015: r->burninx = pv.value.real32; return true;
    case 0xf977015: r->burniny = pv.value.real32; return true;
    default: return false;
    }
}

bool Timeline(Walk& w, const MLpv& pv)
{
    qemml_frameinfo scratch;
    qemml_frameinfo& f = w.frame ? *w.frame : scratch;
    switch (pv.param) {
    case 0xfa06012:
        f.framenumber = Int32(pv);
        // The buffer record has its own copy, so the frame number survives even when no frame
        // record is current.
        w.record->framenumber = Int32(pv);
        return true;
    // The two copies are set together with the main value, so all three agree after this entry.
    case 0xfa07012: f.timelinetc = f.timelinecopies[0] = f.timelinecopies[1] = Int32(pv); return true;
    case 0xfa0b012: f.timelineframe = Int32(pv); return true;
    case 0xfa08012: f.timelineword = Int32(pv); return true;
    case 0xfa09021: {
        const std::size_t n = std::min<std::size_t>(qemml_pv_readable(pv), 31);
        if (n)
            std::memcpy(f.keycode, pv.value.pByte, n);
        return true;
    }
    default: return false;
    }
}

// Translates the host's wipe value into the step type of the image. An unlisted value returns
// false and leaves step untouched.
bool WipeStep(std::int32_t value, std::int32_t* step)
{
    switch (value) {
    case 0: *step = 10; return true;
    case 1: *step = 4; return true;
    case 2: *step = 8; return true;
    case 3: *step = 7; return true;
    case 4: *step = 9; return true;
    case 5: *step = 3; return true;
    case 6: *step = 1; return true;
    case 21: *step = 14; return true;
    case 22: *step = 15; return true;
    case -22: *step = 13; return true;
    case -21: *step = 12; return true;
    case -2: *step = 2; return true;
    case -1: *step = 6; return true;
    default: return false;
    }
}

// Every result is nonzero, including the 35 for unlisted values. Sink relies on this: a zero
// anaglyphmode means that no such entry was seen.
std::int32_t AnaglyphMode(std::int32_t value)
{
    switch (value) {
    case 2: return 36;
    case 3: return 37;
    case 4: return 38;
    // Values 5 and 6 are crossed: 5 gives 40 and 6 gives 39.
    case 5: return 40;
    case 6: return 39;
    case 7: return 41;
    case 8: return 42;
    case 9: return 43;
    case 10: return 44;
    default: return 35;
    }
}

// Folds a pending gain and offset pair into the axis once both arrived.
void Fold(double* scale, double* offset, double gain, double newoffset, std::int32_t* pending, std::uint32_t* flags)
{
    // Bit 1 stands for the gain and bit 2 for the offset. With one of them missing, neither the
    // axis nor the flag changes.
    if (*pending != 3)
        return;
    // Combines the new pair with what the axis already holds, so successive pairs are chained
    // instead of the last one winning.
    qemrender_gain_offset_combine(scale, offset, gain, newoffset);
    *flags |= QEMML_IMAGE_GEOMETRY;
    *pending = 0;
}

bool Geometry(Walk& w, const MLpv& pv)
{
    const std::int64_t p = pv.param;
    // Decided before the conflict test, so that an unknown identifier cannot start a temporary
    // image.
    const bool member = (p >= 0xfd20016 && p <= 0xfd27016 && (p & 0xfff) == 0x016) || p == 0xfd29012 ||
                        p == 0xfd2a016 || p == 0xfd2b016 || p == 0xfd2c012 || p == 0xfd2f016 || p == 0xfd30012 ||
                        p == 0xfd31012;
    if (!member)
        return false;
    if (!Conflict(w, kConflictGeometry))
        return false;
    qemml_image* c = w.current;
    qemml_geometry& g = c->geometry;
    const double v = pv.value.real64;
    switch (p) {
    // Gains and offsets are first parked with their bit. The geometry flag follows in Fold once
    // the axis has both, so a lone gain does not mark the image.
    case 0xfd20016: g.pendinggainx = v; g.pendingx |= 1; break;
    case 0xfd22016: g.pendingoffsetx = v; g.pendingx |= 2; break;
    case 0xfd21016: g.pendinggainy = v; g.pendingy |= 1; break;
    case 0xfd23016: g.pendingoffsety = v; g.pendingy |= 2; break;
    case 0xfd24016: case 0xfd25016: case 0xfd26016: case 0xfd27016:
        // The index is the distance from 0xfd24: 0xfd26016 writes crop[2].
        c->crop[(p >> 12) - 0xfd24] = v;
        c->flags |= QEMML_IMAGE_CROP;
        return true;
    case 0xfd29012: g.value29 = Int32(pv); c->flags |= QEMML_IMAGE_GEOMETRY; return true;
    case 0xfd2c012: g.value2c = Int32(pv); c->flags |= QEMML_IMAGE_GEOMETRY; return true;
    case 0xfd2f016: g.value2f = v; c->flags |= QEMML_IMAGE_GEOMETRY; return true;
    // This value and 2a are summed over repeated entries, while 29, 2c and 2f are replaced by the
    // last one.
    case 0xfd2b016: g.value2b += v; c->flags |= QEMML_IMAGE_GEOMETRY; return true;
    case 0xfd2a016: g.value2a += v; c->flags |= QEMML_IMAGE_GEOMETRY2A; return true;
    case 0xfd30012: case 0xfd31012:
        // Zero leaves an earlier flip in place. A nonzero value sets the bit on the image and also
        // in the record's entry for the current picture.
        if (Int32(pv) != 0) {
            const std::uint32_t bit = p == 0xfd30012 ? 0x1000000u : 0x2000000u;
            c->flags |= QEMML_IMAGE_FLIP;
            g.flipflags |= bit;
            w.record->flipflags[std::clamp(w.record->pictureindex, 0, 1)] |= bit;
        }
        return true;
    default: break;
    }
    // Run for both axes after any of the four values. The axis that is not complete is left alone
    // by the test in Fold.
    Fold(&g.scalex, &g.offsetx, g.pendinggainx, g.pendingoffsetx, &g.pendingx, &c->flags);
    Fold(&g.scaley, &g.offsety, g.pendinggainy, g.pendingoffsety, &g.pendingy, &c->flags);
    return true;
}

bool Steps(Walk& w, const MLpv& pv)
{
    qemml_bufferinfo* r = w.record;
    char tag[QEMML_TAG];
    switch (pv.param) {
    case QEMML_KIND_BURNIN:
        // Effect makes the new image current, so the address below is stored on the burn-in image.
        if (!Effect(w, QEMML_KIND_BURNIN, "*BURNIN*", 34))
            return false;
        w.current->vbufferaddr = pv.value.pByte;
        r->burninflags = w.path->burninflags | 0x100;
        return true;
    case 0xfd00012: {
        std::int32_t step = 0;
        if (!WipeStep(Int32(pv), &step)) {
            QEMML_PROGRAM_ERROR(w.path, kFile);
            return false;
        }
        // The plain wipe opens a new number: the first one is "*WIPE1*", and an alpha wipe after
        // it becomes "*ALPHAWIPE1*".
        std::snprintf(tag, sizeof tag, "*WIPE%d*", ++w.effectcounter);
        return Effect(w, QEMML_KIND_WIPE, tag, step);
    }
    case 0xfd04012:
        std::snprintf(tag, sizeof tag, "*ALPHAWIPE%d*", w.effectcounter);
        return Effect(w, QEMML_KIND_ALPHAWIPE, tag, 47);
    case 0xfd06012:
        std::snprintf(tag, sizeof tag, "*KEYWIPE%c%d*", Int32(pv) ? 'B' : 'A', w.effectcounter);
        return Effect(w, QEMML_KIND_KEYWIPE, tag, Int32(pv) ? 34 : 33);
    case 0xfd01016: case 0xfd02016: case 0xfd03016: {
        // 0xfd01016 to 0xfd03016 give index 0 to 2 on the current image, so these values have to
        // follow the step they belong to.
        const int index = static_cast<int>((pv.param >> 12) & 0xff) - 1;
        w.current->stepvalues[index] = pv.value.real64;
        if (w.current == r->anaglyphimage)
            r->mixvalues[index == 0 ? 0 : index == 2 ? 1 : 2] = pv.value.real64;
        return true;
    }
    case 0xfd05012: r->audiocontrol = Int32(pv); return true;
    case 0xfd07012:
        // A clean temporary image is reused. Otherwise a new one is started, provided temporary
        // images are allowed.
        if ((w.current->flags & kConflictStep) || !IsTemporary(w.current)) {
            if (w.temporaries) {
                w.current = qemml_pv2bufferinfo_image(w.path, r, w.current, nullptr, &w.errormark, 1);
                if (w.errormark)
                    return false;
            }
        }
        if (IsTemporary(w.current))
            std::snprintf(w.current->tag, sizeof w.current->tag, "*RENDER%d*", r->temporarycount - 1);
        return true;
    case 0xfd08012:
        r->processing = 1;
        // Remembered so that later step values can also be stored as mix values, as long as this
        // image stays current.
        r->anaglyphimage = w.current;
        r->anaglyphmode = AnaglyphMode(Int32(pv));
        return true;
    case 0xfd09012:
        if (!EndOfPicture(w))
            return false;
        // Only the first end moves on to the second slot. A further one closes its picture and
        // leaves the index at 1.
        if (r->pictureindex == 0) {
            // The second picture starts from the first one's frame data, so the host need send
            // only what differs. The copy is made before the next picture image points frame at
            // it.
            r->frames[1] = r->frames[0];
            w.picturepending = true;
            w.frame = nullptr;
            r->previouspicturecount = r->pictureindex;
            r->pictureindex = 1;
        }
        w.secondpicture = true;
        return true;
    // Carries no value: its whole effect is to separate the steps after it from those before it.
    case 0xfd0a012: return Conflict(w, kConflictStep);
    case 0xfd14022: case 0xfd15022: case 0xfd16012: case 0xfd19013: {
        if (!Group(w, kConflictOutput, QEMML_IMAGE_LUT | QEMML_IMAGE_OUTPUT))
            return false;
        r->processing = 1;
        qemml_lutgroup& l = w.current->lut;
        if (pv.param == 0xfd16012) {
            l.mode = Int32(pv);
        } else if (pv.param == 0xfd19013) {
            // Tables of 4096 or 4097 entries are taken, giving 16384 or 16388 bytes. Another
            // length leaves the table fields as they were, though the entry is handled and the
            // group's flags are set.
            l.handle = pv.value.int64;
        } else if (pv.length == 4096 || pv.length == 4097) {
            l.table = pv.value.pByte;
            l.tablebytes = 4 * pv.length;
            if (pv.param == 0xfd15022)
                l.tableflags |= 1;
        }
        return true;
    }
    case 0xfd2d022: case 0xfd2e013: {
        // Input and output tables share the image's lut member. The conflict masks and the
        // direction flag keep the two uses apart where temporary images are allowed.
        if (!Group(w, kConflictInput, QEMML_IMAGE_LUT | QEMML_IMAGE_INPUT))
            return false;
        r->processing = 1;
        qemml_lutgroup& l = w.current->lut;
        if (pv.param == 0xfd2e013) {
            l.handle = pv.value.int64;
        } else if (pv.length == 4096 || pv.length == 4097) {
            l.table = pv.value.pByte;
            l.tablebytes = 4 * pv.length;
        }
        return true;
    }
    case 0xfd1c022:
        // A longer table is ignored without a message, and the flag stays unset so that the image
        // does not claim a table it has not got.
        if (pv.length <= 2048) {
            w.current->lut1.table = pv.value.pByte;
            w.current->lut1.tablebytes = 4 * std::max(pv.length, 0);
            w.current->flags |= QEMML_IMAGE_LUT1;
        }
        return true;
    case 0xfd1d013: w.current->lut1.value = pv.value.int64; return true;
    case 0xfd1a022:
        if (pv.length <= 32768) {
            w.current->lut2.table = pv.value.pByte;
            // Counted in entries, whereas lut1 above keeps bytes.
            w.current->lut2.entries = std::max(pv.length, 0);
            w.current->flags |= QEMML_IMAGE_LUT2;
        }
        return true;
    case 0xfd1b013: w.current->lut2.value = pv.value.int64; return true;
    case 0xfd40012:
        if (!Group(w, kConflictDeinterlace, QEMML_IMAGE_DEINTERLACE))
            return false;
        w.current->deinterlace[0] = Int32(pv);
        return true;
    // This value and the next are stored without a conflict test, so they belong behind 0xfd40012,
    // which picks the image.
    case 0xfd41012: w.current->deinterlace[1] = Int32(pv); return true;
    case 0xfd42012: w.current->deinterlace[2] = Int32(pv); return true;
    case 0xfd50012: w.current->debayer.mode = Int32(pv); return true;
    case 0xfd54012: w.current->debayer.word = Int32(pv); return true;
    case 0xfd51016: case 0xfd52016: case 0xfd53016:
        // The subtraction turns 0x51 to 0x53 into 0 to 2.
        w.current->debayer.values[((pv.param >> 12) & 0xff) - 0x51] = pv.value.real64;
        return true;
    // Either coordinate marks the output window as set.
    case 0xfd62012: r->outputwindowset = 1; r->outputwindow[0] = Int32(pv); return true;
    case 0xfd63012: r->outputwindowset = 1; r->outputwindow[1] = Int32(pv); return true;
    case 0xfd64012: return true;
    default: return Geometry(w, pv);
    }
}

// These entries are known but carry nothing for the record, so they are accepted without being
// read.
bool Reply(const MLpv& pv)
{
    switch (pv.param) {
    case 0xfc04012: case 0xfc84012: case 0xfca8013: case 0xfe40013: case 0xfe41013: case 0xfe42012:
    case 0xfe43012: case 0xfe44041: case 0xff58012: case 0xff59012:
        return true;
    default:
        return false;
    }
}

// Masking keeps the class bits: 0xf23e016 becomes 0xf200000 and 0xfd20016 becomes 0xfd00000. The
// three named constants are mapped one by one, so their class does not depend on their numeric
// value.
std::int64_t ClassOf(std::int64_t param)
{
    switch (param) {
    case ML_AUDIO_BUFFER_POINTER: return 0xe00000;
    case ML_IMAGE_BUFFER_POINTER: return 0x400000;
    case QEMML_KIND_BURNIN: return 0xfd00000;
    default: return param & 0x7ff00000;
    }
}

bool Apply(Walk& w, MLpv& pv)
{
    // The acceptance list is a gate in front of the handlers. A new identifier must be added both
    // there and in its handler: missing here it never reaches the handler, and missing there it is
    // refused by the handler's default.
    if (!qemml_pv2bufferinfo_accepts(pv.param))
        return false;
    switch (ClassOf(pv.param)) {
    case 0x300000: return Video(w, pv);
    case 0xe00000: return Audio(w, pv);
    case 0x400000: return Image(w, pv);
    case 0x1000000: return Timecode(w, pv);
    case 0xf100000: return ColourFormat(w, pv);
    case 0xf200000: return Matrix(w, pv, true);
    case 0xfb00000: return Matrix(w, pv, false);
    case 0xf300000: return Coding(w, pv);
    case 0xf400000: return Lut3d(w, pv);
    case 0xf700000: return Secondary(w, pv);
    case 0xf800000: return Primary(w, pv);
    case 0xf900000: return Burnin(w, pv);
    case 0xfa00000: return Timeline(w, pv);
    case 0xfd00000: return Steps(w, pv);
    case 0xfc00000: case 0xfe00000: case 0xff00000: return Reply(pv);
    default: return false;
    }
}

// A sink image at the end of a list without render buffers.
void Sink(qemml_path* path, qemml_bufferinfo* record)
{
    std::int64_t kind = QEMML_KIND_MONOIO;
    const char* tag = "MONOIO";
    // The tests run in order of precedence: capture or no hardware rendering first, then anaglyph,
    // then the routing range. Routing 12 gives stereo and 1234 quad, while 0 or 500 stay with the
    // mono default.
    const std::int32_t routing = path->params.video.routing;
    if (!path->output || path->params.video.nohwrender) {
        kind = QEMML_KIND_VIDEOIO;
        tag = "VIDEOIO";
    } else if (record->anaglyphmode) {
        kind = QEMML_KIND_ANAGLYPHIO;
        tag = "ANAGLYPHIO";
    } else if (routing >= 10 && routing <= 99) {
        kind = QEMML_KIND_STEREOIO;
        tag = "STEREOIO";
    } else if (routing >= 1000 && routing <= 9999) {
        kind = QEMML_KIND_QUADIO;
        tag = "QUADIO";
    }
    qemml_image* image = qemml_image_new(record);
    if (!image) {
        QEMML_PROGRAM_ERROR(path, kFile);
        return;
    }
    image->vbuffercmd = kind;
    std::snprintf(image->tag, sizeof image->tag, "%s", tag);
    // Assigned rather than added, so the sink flag is the image's only flag.
    image->flags = QEMML_IMAGE_SINK;
}

// Kinds whose video mode is neither adapted nor derived at the end.
bool KeepsMode(std::int64_t kind)
{
    switch (kind) {
    case QEMML_KIND_TEMPORARY: case QEMML_KIND_AF: case QEMML_KIND_BURNIN: case QEMML_KIND_BURNINWIPE:
    case QEMML_KIND_PLACEMENT: case QEMML_KIND_WIPE: case QEMML_KIND_ALPHAWIPE: case QEMML_KIND_KEYWIPE:
    case QEMML_KIND_RENDERSTEP: case QEMML_KIND_ANAGLYPH:
        return true;
    default:
        return false;
    }
}

}  // namespace

qemml_image* qemml_pv2bufferinfo_image(qemml_path* path, qemml_bufferinfo* record, qemml_image* current, MLpv* entry,
                                       int* errormark, int temporary)
{
    // Works in two modes. With an entry it makes the image for the host's buffer. Without one it
    // makes a temporary image if temporary is set, and otherwise returns current. Failures also
    // return current, so callers have to look at the mark or the image count.
    if (!record)
        return current;
    auto fail = [&]() {
        QEMML_PROGRAM_ERROR(path, kFile);
        if (errormark)
            *errormark = 1;
        return current;
    };
    if (!entry) {
        if (!temporary)
            return current;
        // The final-picture flag moves from the current image to the new one;
        // the current image may be the unused first slot that the new image
        // takes.
        const bool final = current && (current->flags & QEMML_IMAGE_FINAL);
        // Appended behind the images made so far, so temporary images keep their place in the
        // order of the steps.
        qemml_image* image = qemml_image_new(record);
        if (!image)
            return fail();
        if (current && current != image)
            current->flags &= ~QEMML_IMAGE_FINAL;
        image->vbuffercmd = QEMML_KIND_TEMPORARY;
        std::snprintf(image->tag, sizeof image->tag, "*TEMPRENDER%d*", record->temporarycount++);
        image->flags = QEMML_IMAGE_TEMPORARY | (final ? std::uint32_t{QEMML_IMAGE_FINAL} : 0u);
        return image;
    }
    const bool render = entry->param == QEMML_KIND_RENDER;
    // Checked before an image is taken, so a refused render buffer leaves no empty image in the
    // record.
    if (render && record->renderbuffercount >= QEMML_RENDERBUFFERS)
        return fail();
    // The number of the picture: the pictures made so far.
    int pictures = 0;
    // Counted before the new image is added, so the first picture is "*VIDEO0*".
    for (int i = 0; i < record->imagecount; ++i)
        pictures += record->images[i].vbuffercmd == QEMML_KIND_PICTURE;
    qemml_image* image = qemml_image_new(record);
    if (!image)
        return fail();
    image->vbuffercmd = entry->param;
    image->vbufferaddr = entry->value.pByte;
    // Written back into the host's list: an entry without a length is treated as filled to its
    // capacity, and later readers of the entry see that length.
    if (entry->length == 0)
        entry->length = entry->maxLength;
    image->vbuffersize = std::max(entry->length, 0);
    image->allocsize = entry->maxLength;
    if (render) {
        record->renderbuffers[record->renderbuffercount++] = image;
        std::snprintf(image->tag, sizeof image->tag, "*RENDER*");
        if (path)
            image->dominance = path->params.image.dominance;
    } else if (entry->param == QEMML_KIND_PICTURE) {
        std::snprintf(image->tag, sizeof image->tag, "*VIDEO%d*", pictures);
    }
    // Capture images start from the path's settings. This happens when the image is made, so image
    // entries later in the list can still override single values.
    if (path && !path->output)
        qemml_pv2bufferinfo_capture(path, image);
    return image;
}

void qemml_pv2bufferinfo_capture(qemml_path* path, qemml_image* image)
{
    if (!path || !image)
        return;
    const qemml_imageparams& p = path->params.image;
    image->videomode = static_cast<std::uint32_t>(p.videomode);
    image->colourcode = p.colourcode;
    image->colorformat = path->params.colorformat;
    image->dataoffset = p.dataoffset;
    image->pitch = p.pitch;
    image->width = p.width;
    // Added unsigned so that a sum past the range wraps instead of being undefined: 540 + 540
    // gives 1080.
    image->height = static_cast<std::int32_t>(static_cast<std::uint32_t>(p.height1) + static_cast<std::uint32_t>(p.height2));
    image->fps = path->params.video.fps;
    image->dropframe = path->params.video.dropframe;
}

void qemml_pv2bufferinfo(qemml_path* path, qemml_bufferinfo* record, MLpv* list)
{
    // The walk turns the list into the record in one pass, entry by entry, then completes it:
    // close the picture, settle the video modes, add a sink if needed, and copy the summary
    // values. With a null argument nothing is touched.
    if (!path || !record || !list)
        return;
    Walk w;
    w.path = path;
    w.record = record;
    // Current starts on the first slot before any image exists, so image entries ahead of the
    // first buffer have a valid target.
    w.current = &record->images[0];
    w.frame = &record->frames[0];
    w.registered = &record->images[0];
    // New images for conflicting groups are allowed only when output is 1 and hardware rendering
    // is not switched off. Otherwise the groups pile up on the images the host sent.
    w.temporaries = path->output == 1 && path->params.video.nohwrender == 0;
    // Full opacity until an entry changes it. It must be set before the walk, because burn-in
    // entries read it.
    record->burninopacity = 1.0f;
    path->burnintext2[0] = 0;

    // An entry with param 0 ends the list, so the host's list must have one.
    for (MLpv* pv = list; pv->param != 0; ++pv) {
        // Cleared per entry, so a failure costs that entry alone and the walk goes on with the
        // next.
        w.errormark = 0;
        if (!Apply(w, *pv) || w.errormark)
            qemml_log_error(path, "qemml_pv2bufferinfo(%d): cmd=%s/%08x unknown", record->bufferid, "",
                            static_cast<unsigned>(pv->param & 0xffffffff));
    }
    w.errormark = 0;
    // A list without an end-of-picture entry is closed here. The mark is cleared first, so that a
    // failed last entry does not make this test fail as well.
    if (!w.secondpicture)
        EndOfPicture(w);

    qemml_image_iterator images;
    for (qemml_image* image = qemml_image_next(record, &images, 1); image;
         image = qemml_image_next(record, &images, 0)) {
        if (KeepsMode(image->vbuffercmd))
            continue;
        // A mode that was set is adapted to the layout flag, and a zero one is derived from the
        // layout values. Doing this after the walk makes the result independent of the order in
        // which packing, sampling and layout arrived.
        if (image->videomode)
            image->videomode = static_cast<std::uint32_t>(
                qemml_videomode_alternate(path, static_cast<int>(image->videomode), image->layoutflag));
        else
            image->videomode = static_cast<std::uint32_t>(
                qemml_videomode_from_ml(path, image->packing, image->colorspace, image->sampling, image->interleave,
                                        image->orientation, image->layoutflag));
    }
    // Added after the mode pass, so the sink gets no derived video mode.
    if (record->renderbuffercount == 0)
        Sink(path, record);
    // Taken from the picture's own image, since current may be a later step by now.
    record->frametype = w.registered->frametype;
    record->rasterflags = qemml_rasterflags(path);
}

std::uint32_t qemml_rasterflags(const qemml_path* path)
{
    if (!path)
        return 0;
    std::uint32_t flags = 0;
    // The video flag needs interlace 2 as well as F2 dominance. The image flag below depends on
    // dominance alone, so either can be set without the other.
    if (path->params.video.interlace == 2 && path->params.video.dominance == ML_DOMINANCE_F2)
        flags |= QEMML_RASTER_VIDEOFIELD2;
    if (path->params.image.dominance == ML_DOMINANCE_F2)
        flags |= QEMML_RASTER_IMAGEFIELD2;
    return flags;
}

bool qemml_pv2bufferinfo_accepts(MLint64 param)
{
    // Single identifiers, compared by their full value. The numbered matrix, secondary and primary
    // families are left to the range tests below.
    static const std::int64_t kExact[] = {
        // video
        0x325013, 0x326013, 0x3f8012, 0x3f9012, 0x3fa012, 0x3fc012, 0x3fb012, 0x3fe012, 0x3d5012, 0x3d6016,
        0x3df012, 0x3e0012, ML_VIDEO_UST_INT64, ML_VIDEO_MSC_INT64, 0x3d1021, 0x3db012, 0x3f6012,
        // audio
        ML_AUDIO_BUFFER_POINTER, 0xef0021, 0xef1021, 0xee0012, 0xef2013, 0xe24013, 0xe25013, ML_AUDIO_UST_INT64,
        ML_AUDIO_MSC_INT64, 0xef3012,
        // image
        ML_IMAGE_BUFFER_POINTER, 0x4f8021, 0x4dd021, 0x4f5021, 0x4f6021, ML_IMAGE_WIDTH_INT32,
        ML_IMAGE_HEIGHT_1_INT32, ML_IMAGE_HEIGHT_2_INT32, ML_IMAGE_ORIENTATION_INT32,
        ML_IMAGE_TEMPORAL_SAMPLING_INT32, ML_IMAGE_INTERLEAVE_MODE_INT32, ML_IMAGE_COMPRESSION_INT32,
        ML_IMAGE_SAMPLING_INT32, ML_IMAGE_PACKING_INT32, ML_IMAGE_COLORSPACE_INT32, 0x4e1012, 0x4e2021, 0x4e3021,
        0x4de016, 0x4df012, 0x4e0012, 0x4f0012, 0x4f2012, 0x4f7013, 0x4f9012, 0x4e4012, 0x4ef016, 0x4fa021,
        0x4fb021, 0x4e7021, 0x4e8021, 0x4e9021, 0x4ea021, 0x4eb021, 0x4ec021, 0x4ed021, 0x4c5021, 0x4c6021,
        0x4c7021, 0x4c1021, 0x4c2021, 0x4c8021, 0x4c9021, 0x4c3021, 0x4fc021, 0x4e6021, 0x4c0021, 0x4ca021,
        0x4c4021,
        // timecodes and caption
        ML_VITC_TIMECODE_INT32, ML_VITC_USERDATA_INT32, 0x1003012, 0x1004012, ML_LTC_TIMECODE_INT32,
        ML_LTC_USERDATA_INT32, 0x1082012, 0x1083012, 0x1088012, 0x1089012, 0x1080012, 0x1081012, 0x107d012,
        0x107e012, 0x107f012, 0x108f012, 0x1090012, 0x1091012, 0x1092012, 0x1093012, 0x1094012, 0x109b012,
        0x109c012, 0x109d021, 0x10a4012, 0x10a5021, 0x10a6021, 0x10a7021, 0x10a8021, 0x10a9012, 0x10aa012,
        0x10ab012, 0x10ac012, 0x10ad016, 0x1020021, 0x1021013, 0x1022012,
        // colour format
        0xf100013, 0xf101013, 0xf102013, 0xf103013, 0xf104013, 0xf105013,
        // coding words, 3D LUT
        0xf310012, 0xf311012, 0xf312012, 0xf314012, 0xf313012, 0xf33e012, 0xf358012, 0xf370012, 0xf371012,
        0xf372012, 0xf351012, 0xf401022, 0xf402013, 0xf403022, 0xf404013, 0xf405013,
        // output matrix option, primary correction texts
        0xfb1e012, 0xf801021, 0xf802021,
        // burn-in
        0xf941016, 0xf942016, 0xf945021, 0xf960012, 0xf961021, 0xf970021, 0xf975015, 0xf976015, 0xf977015,
        // timeline
        0xfa06012, 0xfa07012, 0xfa0b012, 0xfa08012, 0xfa09021,
        // render steps
        QEMML_KIND_BURNIN, 0xfd00012, 0xfd04012, 0xfd06012, 0xfd01016, 0xfd02016, 0xfd03016, 0xfd05012,
        0xfd07012, 0xfd08012, 0xfd09012, 0xfd0a012, 0xfd14022, 0xfd15022, 0xfd16012, 0xfd19013, 0xfd2d022,
        0xfd2e013, 0xfd1c022, 0xfd1d013, 0xfd1a022, 0xfd1b013, 0xfd20016, 0xfd21016, 0xfd22016, 0xfd23016,
        0xfd24016, 0xfd25016, 0xfd26016, 0xfd27016, 0xfd29012, 0xfd2a016, 0xfd2b016, 0xfd2c012, 0xfd2f016,
        0xfd30012, 0xfd31012, 0xfd40012, 0xfd41012, 0xfd42012, 0xfd50012, 0xfd54012, 0xfd51016, 0xfd52016,
        0xfd53016, 0xfd62012, 0xfd63012, 0xfd64012,
        // reply only
        0xfc04012, 0xfc84012, 0xfca8013, 0xfe40013, 0xfe41013, 0xfe42012, 0xfe43012, 0xfe44041, 0xff58012,
        0xff59012,
    };
    for (std::int64_t id : kExact) {
        if (id == param)
            return true;
    }
    // The three families hold real64 values, whose identifiers end in 016, so anything else is
    // refused here.
    if ((param & 0xfff) != 0x016)
        return false;
    const std::int64_t cls = param & 0x7ff00000;
    const int index = static_cast<int>((param >> 12) & 0xff);
    // The class mask ignores bit 31 and above. Without this test 0x10f23e016 would pass as
    // 0xf23e016.
    if ((param & ~static_cast<std::int64_t>(0x7fffffff)) != 0)
        return false;
    switch (cls) {
    // The same 14 numbers that Matrix accepts, 0x3e to 0x4b for input and 0x10 to 0x1d for output.
    // The ranges here and in the handlers must be changed together.
    case 0xf200000: return index >= 0x3e && index < 0x3e + 14;
    case 0xfb00000: return index >= 0x10 && index < 0x10 + 14;
    // Group digit 1 to 7 and value digit 0 to 9, as in Secondary: 0xf735016 passes and 0xf73a016
    // does not.
    case 0xf700000: return (index >> 4) >= 1 && (index >> 4) <= 7 && (index & 0xf) <= 9;
    case 0xf800000:
        return (index >= 0x10 && index <= 0x12) || (index >= 0x20 && index <= 0x22) ||
               (index >= 0x30 && index <= 0x33) || (index >= 0x40 && index <= 0x42) ||
               (index >= 0x50 && index <= 0x53) || (index >= 0x60 && index <= 0x65);
    default: return false;
    }
}
