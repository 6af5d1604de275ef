// The JPEG 2000 passes of the buffer planning: decode steps for the
// compressed pictures of an output buffer (with a reduced-resolution decode
// and its compensating scale), capture and encode steps, and the transcode
// that replaces a decode followed by a re-encode with the same parameters.
#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/base/qemml_sv.h"
#include "qemml/qemml_bufferstep.h"
#include "qemml/qemml_jpeg2k.h"
#include "qemml/qemml_plan.h"
#include "qemml/qemml_plan_support.h"
#include "qemml/qemml_render.h"
#include "qemml/qemml_renderapi.h"
#include "platform/sv/sv_errors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace qemmlplan;

namespace {

constexpr const char* kFile = "qemml_prepare";
constexpr int kProgramError = 35;

bool Compressed(const qemml_image* image)
{
    return image && image->compression == QEMML_KIND_JPEG2000;
}

std::int32_t Round256(std::int32_t size)
{
    return static_cast<std::int32_t>((static_cast<std::int64_t>(size) + 255) / 256 * 256);
}

// Gives the image internal render memory of its size (at least atleast
// bytes) rounded up to 256 bytes: false (logged, sizes cleared) when there is none.
bool Allocate(qemml_path* path, qemml_bufferinfo* record, qemml_image* image, std::int32_t atleast = 0)
{
    image->allocsize = Round256(std::max(image->vbuffersize, atleast));
    void* memory = image->allocsize > 0 ? qemml_alloc_renderinternal(path, record, image->allocsize) : nullptr;
    if (!memory) {
        image->vbuffersize = 0;
        image->allocsize = 0;
        QEMML_PROGRAM_ERROR(path, kFile);
        return false;
    }
    image->vbufferaddr = memory;
    return true;
}

// Whether a step of the record writes the image.
bool Produced(qemml_bufferinfo* record, const qemml_image* image)
{
    for (int i = 0; i < record->renderordercount && i < QEMML_RENDERS; ++i) {
        const qemml_render& entry = record->renders[record->renderorder[i]];
        if (entry.inuse && entry.pimagedest == image)
            return true;
    }
    return false;
}

// The host's picture into the coder's working image, line by line: only
// when both hold the same samples in the same storage (the coder's format
// is chosen from its parameters, not from the picture); false after the
// logged reason otherwise.
bool CopyPicture(qemml_path* path, const qemml_image* picture, qemml_image* image)
{
    constexpr std::uint32_t kLayout = QEMML_SV_STORAGE | QEMML_SV_COLOUR;
    const int mode = static_cast<int>(picture->videomode);
    const std::int64_t pitch =
        picture->pitch > 0 ? picture->pitch
                           : qemml_sv_buffersize(path, mode, qemml_sv_linepad(path, mode, picture->width), 1);
    const std::int64_t line = image->height > 0 ? image->vbuffersize / image->height : 0;
    if ((picture->videomode & kLayout) != (image->videomode & kLayout) || picture->width != image->width ||
        picture->height != image->height || pitch < line || line <= 0) {
        qemml_log_error(path,
                        "qemml_plan_jpeg2000_encode: the picture (%dx%d, mode %08x) is not in the coder's format "
                        "(%dx%d, mode %08x): send the picture in the coder's size, sampling and bit depth, which "
                        "the encoder parameters decide",
                        picture->width, picture->height, static_cast<unsigned>(picture->videomode), image->width,
                        image->height, static_cast<unsigned>(image->videomode));
        return false;
    }
    const std::int64_t held = static_cast<std::int64_t>(picture->vbuffersize) - picture->dataoffset;
    if (!picture->vbufferaddr || held < pitch * (picture->height - 1) + line) {
        qemml_log_error(path,
                        "qemml_plan_jpeg2000_encode: the picture buffer holds %lld bytes, its image needs %lld: "
                        "send a buffer that holds the whole picture",
                        static_cast<long long>(held), static_cast<long long>(pitch * picture->height));
        return false;
    }
    const auto* from = static_cast<const std::uint8_t*>(picture->vbufferaddr) + picture->dataoffset;
    auto* to = static_cast<std::uint8_t*>(image->vbufferaddr);
    for (std::int32_t y = 0; y < image->height; ++y)
        std::memcpy(to + y * line, from + y * pitch, static_cast<std::size_t>(line));
    return true;
}

// The capability test and the choice of operation of one compressed
// source: false (logged) when neither works.
bool Evaluate(qemml_path* path, qemml_bufferinfo* record, qemml_image* source)
{
    qemml_jp2k_capability capability{};
    int width = 0, height = 0, depth = 0, is422 = 0;
    const bool red = (source->flags & QEMML_IMAGE_DEBAYER) != 0;
    const int ok = red ? qemml_hwcapable_decode_red(path, source, &capability, &width, &height, &depth)
                       : qemml_hwcapable_decode_jp2k(path, source, &capability, &width, &height, &depth, &is422,
                                                     &source->fields);
    if (!ok) {
        QEMML_PROGRAM_ERROR(path, kFile);
        return false;
    }
    int op = 0, device = 0;
    std::uint32_t mode = 0;
    if (!qemml_select_decode_operation(path, record, source, &op, &device, &mode, &capability, width, height, depth,
                                       is422)) {
        QEMML_PROGRAM_ERROR(path, kFile);
        return false;
    }
    source->width = width;
    source->height = height;
    source->videomode = mode;
    source->coprooperation = op;
    source->renderdevice = device;
    return true;
}

}  // namespace

int qemml_plan_jpeg2000_decode(qemml_path* path, qemml_bufferinfo* record)
{
    int result = SV_OK;
    if (path->output) {
        Walk(record, 0, [&](qemml_render* entry, qemml_render_iterator&) {
            for (int s = 0; s < entry->sourcecount && s < 4; ++s) {
                if (Compressed(entry->psource[s]) && !Evaluate(path, record, entry->psource[s])) {
                    result = kProgramError;
                    return false;
                }
            }
            return true;
        });
        if (result != SV_OK)
            return result;
    }
    result = qemml_plan_fold_rawscale(path, record);
    if (result != SV_OK)
        return result;

    int counter = 0;
    Walk(record, 0, [&](qemml_render* entry, qemml_render_iterator& it) {
        for (int s = 0; s < entry->sourcecount && s < 4; ++s) {
            qemml_image* source = entry->psource[s];
            if (!source || source->coprooperation == 0)
                continue;
            const std::int32_t op = source->coprooperation;
            double e = 1.0, f = 1.0;
            bool prescale = false;
            int r = 0;
            if ((op & 0x2) && source->levels > 0) {
                int w = source->width, h = source->height;
                while (!(w % 2 || h % 2 || w < 128 || h < 128 || r >= source->levels)) {
                    ++r;
                    w /= 2;
                    h /= 2;
                }
                if (op == OPERATION_COPRO_PELKA_DECODE_JP2K || op == OPERATION_COPRO_PELKA_DECODE_JP2K_PREPROC) {
                    // The board decoders discard one level at most.
                    for (; r > 1; --r)
                        QEMML_PROGRAM_ERROR(path, kFile);
                }
                e = f = 1.0 / static_cast<double>(1 << r);
                prescale = true;
            }
            if ((op & 0xc0000) && (op & 0x18)) {
                const bool geometry = (source->flags & QEMML_IMAGE_GEOMETRY) != 0;
                const qemml_geometry& g = source->geometry;
                if (geometry && g.scalex > 0.0 && g.scalex < 1.0 && g.scaley > 0.0 && g.scaley < 1.0) {
                    e = g.scalex;
                    f = g.scaley;
                    prescale = true;
                }
                if ((op & 0x8) && path->jp2kraw8bit && source->width > 0 &&
                    source->width * (geometry ? g.scalex : 1.0) > 4096.0) {
                    e = f = 4096.0 / source->width;
                    prescale = true;
                }
            }
            char tag[QEMML_TAG];
            std::snprintf(tag, sizeof tag, "*JPEG2000DECODE%d*", counter++);
            qemml_image* image = NewImage(record, 0, tag, source);
            qemml_render* step = image ? qemml_render_insert(record, nullptr, 1) : nullptr;
            if (!step) {
                QEMML_PROGRAM_ERROR(path, kFile);
                result = SV_ERROR_MALLOC;
                return false;
            }
            if (prescale) {
                source->scale.enable = 1;
                source->scale.x = e;
                source->scale.y = f;
                source->scale.mode = r;
                if (r > 0) {
                    image->width = static_cast<std::int32_t>(source->width * e);
                    image->height = static_cast<std::int32_t>(source->height * f);
                } else {
                    image->width = static_cast<std::int32_t>(source->width * e + 3.0) / 4 * 4;
                    image->height = static_cast<std::int32_t>(source->height * f + 3.0) / 4 * 4;
                }
            }
            result = qemml_prepare_jpeg2000_decode(path, source, image);
            if (result != SV_OK)
                return false;
            source->job.cpufallback = 0;
            image->vbuffercmd = QEMML_KIND_TEMPORARY;
            image->flags |= QEMML_IMAGE_TEMPORARY;
            if (!Allocate(path, record, image)) {
                result = SV_ERROR_MALLOC;
                return false;
            }
            step->executor = QEMML_EXEC_DECODE;
            step->psource[0] = source;
            step->sourcecount = 1;
            step->pimagedest = image;
            step->inuse = 1;
            entry->psource[s] = image;
            if (!prescale)
                continue;
            if (image->flags & QEMML_IMAGE_GEOMETRY) {
                image->geometry.scalex /= e;
                image->geometry.scaley /= f;
                image->geometry.offsetx *= e;
                image->geometry.offsety *= f;
                continue;
            }
            char name[QEMML_TAG];
            std::snprintf(name, sizeof name, "%sPRESCALERCOMPENSATION*", image->tag);
            qemml_image* compensation = NewImage(record, QEMML_KIND_TEMPORARY, name);
            qemml_render* scale = compensation ? NewStep(record, &it, 1, image, compensation, 0) : nullptr;
            if (!scale) {
                QEMML_PROGRAM_ERROR(path, kFile);
                result = SV_ERROR_MALLOC;
                return false;
            }
            scale->inuse = 1;
            qemml_image_copygroups(compensation, image, 0xffffffffu, 1);
            compensation->flags |= QEMML_IMAGE_TEMPORARY;
            entry->psource[s] = compensation;
            image->flags &= 0xe6a003ffu;
            image->flags |= QEMML_IMAGE_GEOMETRY;
            image->geometry.scalex = 1.0 / e;
            image->geometry.scaley = 1.0 / f;
            image->geometry.offsetx = 0.0;
            image->geometry.offsety = 0.0;
            compensation->videomode = image->videomode;
            if (record->bufferflags & 0x40) {
                compensation->width = source->width;
                compensation->height = source->height;
                compensation->pixelaspect = source->pixelaspect;
                compensation->pitch = qemml_sv_buffersize(path, static_cast<int>(image->videomode), source->width, 1);
            }
        }
        return true;
    });
    return result;
}

int qemml_plan_jpeg2000_decodelayout(qemml_path* path, qemml_bufferinfo* record)
{
    constexpr std::uint32_t kLayout = QEMML_SV_STORAGE | QEMML_SV_COLOUR;
    // The step of the record that writes the image, or null.
    auto producer = [record](const qemml_image* image) -> const qemml_render* {
        for (int i = 0; i < record->renderordercount && i < QEMML_RENDERS; ++i) {
            const qemml_render& entry = record->renders[record->renderorder[i]];
            if (entry.inuse && entry.executor > 0 && entry.pimagedest == image)
                return &entry;
        }
        return nullptr;
    };
    int result = SV_OK;
    Walk(record, QEMML_EXEC_DRIVER, [&](qemml_render* entry, qemml_render_iterator&) {
        const qemml_image* dest = entry->pimagedest;
        const qemml_image* source = entry->psource[0];
        // Only the application's render buffer, which the reply reports
        // complete in the layout the application described. What the board
        // plays out takes the source's format.
        if (entry->sourcecount != 1 || entry->overlay || !source || !dest || dest->vbuffercmd != QEMML_KIND_RENDER ||
            (source->videomode & kLayout) == (dest->videomode & kLayout))
            return true;
        // Back through the board's own steps to the decode that made the
        // source, if one did.
        const qemml_render* from = producer(source);
        for (int hops = 0;
             from && from->executor == QEMML_EXEC_DRIVER && from->sourcecount == 1 && hops < QEMML_RENDERS; ++hops)
            from = producer(from->psource[0]);
        if (!from || from->executor != QEMML_EXEC_DECODE || !from->psource[0])
            return true;
        qemml_log_error(path,
                        "qemml_plan_jpeg2000_decode(%06d): %s decodes into %s (mode %08x), the render buffer %s is "
                        "described as mode %08x: the board's render during the transfer does not convert the "
                        "decoded picture (describe the render buffer in the decode's format)",
                        record->bufferid, qemml_copro_operation_name(from->psource[0]->coprooperation),
                        from->pimagedest ? from->pimagedest->tag : "?", static_cast<unsigned>(source->videomode),
                        dest->tag, static_cast<unsigned>(dest->videomode));
        result = SV_ERROR_PARAMETER;
        return false;
    });
    return result;
}

int qemml_plan_jpeg2000_encode(qemml_path* path, qemml_bufferinfo* record)
{
    int result = SV_OK;
    int counter = 0;
    auto copyFormat = [](qemml_image* to, const qemml_image* from) {
        to->width = from->width;
        to->height = from->height;
        to->pixelaspect = from->pixelaspect;
        to->videomode = from->videomode;
        to->colourcode = from->colourcode;
        to->colorformat = from->colorformat;
        to->frametype = from->frametype;
        to->fps = from->fps;
        to->dropframe = from->dropframe;
    };
    // The capture images of an input path: the board fills them while the
    // buffer is transferred, and each is the working image of its encode.
    std::vector<const qemml_image*> captures;
    if (!path->output) {
        Walk(record, 0, [&](qemml_render* entry, qemml_render_iterator& it) {
            for (int s = 0; s < entry->sourcecount && s < 4; ++s) {
                qemml_image* c = entry->psource[s];
                if (!Compressed(c))
                    continue;
                char tag[QEMML_TAG];
                std::snprintf(tag, sizeof tag, "*JPEG2000CAPTURE%d*", counter++);
                qemml_image* capture = NewImage(record, QEMML_KIND_TEMPORARY, tag);
                qemml_render* step =
                    capture ? NewStep(record, &it, 1, capture, entry->pimagedest, entry->executor) : nullptr;
                if (!step) {
                    QEMML_PROGRAM_ERROR(path, kFile);
                    result = SV_ERROR_MALLOC;
                    return false;
                }
                step->inuse = 1;
                copyFormat(capture, c);
                capture->flags |= QEMML_IMAGE_TEMPORARY;
                captures.push_back(capture);
                entry->pimagedest = c;
                entry->psource[s] = capture;
            }
            return true;
        });
    } else {
        Walk(record, 0, [&](qemml_render* entry, qemml_render_iterator&) {
            qemml_image* d = entry->pimagedest;
            if (!Compressed(d) || d->steptype == 0)
                return true;
            char tag[QEMML_TAG];
            std::snprintf(tag, sizeof tag, "*JPEG2000ENCODE%d*", counter++);
            qemml_image* image = NewImage(record, 0, tag, d);
            qemml_render* step = image ? NewStep(record, nullptr, 0, image, d, entry->executor) : nullptr;
            if (!step) {
                QEMML_PROGRAM_ERROR(path, kFile);
                result = SV_ERROR_MALLOC;
                return false;
            }
            step->inuse = 1;
            copyFormat(image, d);
            image->compression = 0;
            entry->pimagedest = image;
            return true;
        });
    }
    if (result != SV_OK)
        return result;

    int copies = 0;
    Walk(record, 0, [&](qemml_render* entry, qemml_render_iterator&) {
        qemml_image* d = entry->pimagedest;
        qemml_image* s = entry->psource[0];
        if (!Compressed(d) || !s)
            return true;
        // A picture of the host's (no step of the buffer writes it, and the
        // board does not capture into it) is not the coder's working image:
        // the coder gets memory of its own in its storage format, and the
        // board encode writes its code-block streams past the picture in
        // that memory. The picture is copied into it below. A capture image
        // is the working image itself: its memory is given below and the
        // board fills it during the transfer.
        const bool captured = std::find(captures.begin(), captures.end(), s) != captures.end();
        qemml_image* picture = nullptr;
        if (!captured && !Produced(record, s)) {
            char tag[QEMML_TAG];
            std::snprintf(tag, sizeof tag, "*JPEG2000SOURCE%d*", copies++);
            qemml_image* copy = NewImage(record, QEMML_KIND_TEMPORARY, tag, s);
            if (!copy) {
                QEMML_PROGRAM_ERROR(path, kFile);
                result = SV_ERROR_MALLOC;
                return false;
            }
            copy->flags |= QEMML_IMAGE_TEMPORARY;
            copy->vbufferaddr = nullptr;
            copy->vbuffersize = 0;
            copy->allocsize = 0;
            copy->dataoffset = 0;
            picture = s;
            s = copy;
            entry->psource[0] = copy;
        }
        qemml_jp2k_capability capability{};
        int width = 0, height = 0, depth = 0, is422 = 0, interlace = 0;
        if (!qemml_hwcapable_encode_jp2k(path, d, &capability, &width, &height, &depth, &is422, &interlace)) {
            QEMML_PROGRAM_ERROR(path, kFile);
            result = 1;
            return false;
        }
        int op = 0, device = 0;
        std::uint32_t mode = 0;
        if (!qemml_select_encode_operation(path, record, d, &op, &device, &mode, &capability, width, height, depth,
                                           is422)) {
            QEMML_PROGRAM_ERROR(path, kFile);
            result = kProgramError;
            return false;
        }
        s->width = width;
        s->height = height;
        s->videomode = mode;
        s->coprooperation = op;
        s->renderdevice = device;
        result = qemml_prepare_jpeg2000_encode(path, record, s, d);
        if (result != SV_OK)
            return false;
        // The board encode writes its code-block streams into the regions
        // of the source's layout, past the picture: its memory holds both.
        if (!Allocate(path, record, s, s->allocsize)) {
            result = SV_ERROR_MALLOC;
            return false;
        }
        if (picture && !CopyPicture(path, picture, s)) {
            result = SV_ERROR_PROGRAM;
            return false;
        }
        entry->executor = QEMML_EXEC_ENCODE;
        s->flags |= QEMML_IMAGE_ENCODESOURCE | (d->flags & QEMML_IMAGE_RESULT);
        if (Channel(s) == 0)
            SetChannel(s, Channel(d));
        const std::uint32_t field = s->outputselector & 0xf0;
        if (field == 0 || field == 0x20)
            s->outputselector |= d->outputselector & 0xf0;
        return true;
    });
    if (result != SV_OK || path->boardtype != 21)
        return result;
    Walk(record, 0, [&](qemml_render* entry, qemml_render_iterator&) {
        if (entry->sourcecount != 1)
            return true;
        qemml_image* d = entry->pimagedest;
        qemml_image* s = entry->psource[0];
        if (!d || !s) {
            QEMML_PROGRAM_ERROR(path, kFile);
            result = SV_ERROR_MALLOC;
            return false;
        }
        if (Channel(d) && (d->flags & QEMML_IMAGE_RESULT) && !(d->flags & QEMML_IMAGE_ENCODESOURCE) &&
            (s->flags & QEMML_IMAGE_ENCODESOURCE)) {
            d->videomode = s->videomode;
            d->colourcode = s->colourcode;
        }
        return true;
    });
    return result;
}

namespace {

// The Rsiz capabilities of the codestream of a compressed image (bytes 6
// and 7, most significant first); -1 when it has fewer bytes.
int Rsiz(const qemml_image* image)
{
    const auto* p = static_cast<const std::uint8_t*>(image->vbufferaddr);
    if (!p || image->dataoffset < 0 || image->vbuffersize - image->dataoffset < 8)
        return -1;
    p += image->dataoffset;
    return (p[6] << 8) | p[7];
}

bool TranscodeProfile(int rsiz)
{
    return rsiz == 3 || rsiz == 4 || (rsiz >= 0x101 && rsiz <= 0x105) || rsiz == 0x205 || rsiz == 0x306 ||
           rsiz == 0x307;
}

}  // namespace

int qemml_plan_jpeg2000_transcode(qemml_path* path, qemml_bufferinfo* record)
{
    qemml_jp2kstate* state = qemml_jp2k(path);
    const qemrender_jpeg2000_codestream_param* block = path->jpeg2000param;
    if (!path->output || !(path->jp2kencodeoptions & 0x2) || (record->bufferflags & 0x3) != 0x3 || !state || !block)
        return SV_OK;
    qemml_render_iterator it;
    for (qemml_render* d = qemml_render_next(record, &it, QEMML_EXEC_DECODE, 1); d;
         d = qemml_render_next(record, &it, QEMML_EXEC_DECODE, 0)) {
        qemml_image* q = d->psource[0];
        qemml_image* r = d->pimagedest;
        qemml_render* e = nullptr;
        qemml_render* m = nullptr;
        qemml_render* o = nullptr;
        Walk(record, 0, [&](qemml_render* entry, qemml_render_iterator&) {
            if (entry->overlay)
                o = entry;
            if (e || entry->executor != QEMML_EXEC_ENCODE)
                return true;
            qemml_image* s = entry->psource[0];
            Walk(record, 0, [&](qemml_render* between, qemml_render_iterator&) {
                if (between->sourcecount == 1 && between->psource[0] == r && between->pimagedest == s) {
                    m = between;
                    return false;
                }
                return true;
            });
            if (m)
                e = entry;
            return true;
        });
        if (!e || !q || !r)
            continue;
        qemml_image* s = e->psource[0];
        qemml_image* p = e->pimagedest;
        if (d->sourcecount != 1 || e->sourcecount != 1 || !s || !Compressed(q) || !Compressed(p) ||
            !(q->flags & QEMML_IMAGE_ENCODESOURCE) || (q->flags & QEMML_IMAGE_DEBAYER) || q->scale.enable ||
            (r->flags & 0x1b7ffe00u) || q->cipher != 0 || !(q->colorformat == p->colorformat) ||
            q->width != block->width || q->height != block->height || q->fields.interlace != s->fields.interlace)
            continue;
        const int rsiz = Rsiz(q);
        if (!TranscodeProfile(rsiz) || rsiz != block->profile)
            continue;
        std::int64_t limit = -1;
        if (block->codestreamsize > 0)
            limit = block->codestreamsize;
        else if (block->componentsize[0] > 0 && block->componentsize[1] > 0 && block->componentsize[2] > 0)
            limit = static_cast<std::int64_t>(block->componentsize[0]) + block->componentsize[1] +
                    block->componentsize[2];
        if (limit >= 0 && q->vbuffersize > limit)
            continue;
        const std::int32_t counter = state->transcodecounter.fetch_add(1);
        const bool keep = (q->width <= 2048 && q->height <= 1080) ? counter % 307 == 0
                                                                  : counter % 601 == 0 && path->boardgeneration == 3;
        qemml_image* copy = keep ? qemml_image_copy(record, q) : nullptr;
        if (copy) {
            d->psource[0] = copy;
        } else {
            qemml_render_remove(record, d);
            qemml_render_remove(record, m);
            if (o && o != d && o != m)
                qemml_render_remove(record, o);
            qemml_image_droplast(record, s);
            qemml_image_droplast(record, r);
        }
        e->psource[0] = q;
        q->coprooperation = OPERATION_COPRO_KAKADU_TRANSCODE_JP2K;
    }
    return SV_OK;
}
