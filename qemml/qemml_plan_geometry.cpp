// Plan geometry, image formats and transfer marks: every image that a step
// writes gets a size, pixel aspect ratio and frame type; board steps are
// held to the board's width; resize steps go where a software or framework
// step reads a picture of another size; temporary and effect images get a
// video mode and pitch; board type 21 gets legal-range LUTs; and each image
// is marked for the executors that read it in or write it out.
#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/base/qemml_sv.h"
#include "qemml/qemml_plan.h"
#include "qemml/qemml_plan_support.h"
#include "qemml/qemml_render.h"
#include "platform/sv/sv_errors.h"

#include <algorithm>
#include <cstring>

using namespace qemmlplan;

namespace {

constexpr const char* kFile = "qemml_prepare";
constexpr int kSweeps = 100;
constexpr std::int32_t kKinds[] = {1, 2, 4, 8, 16, 32, 64, 128};

struct Geometry {
    std::int32_t width = 0;
    std::int32_t height = 0;
    double pixelaspect = 0.0;
    std::int32_t frametype = 0;
    std::int32_t fps = 0;
    std::int32_t dropframe = 0;
};

Geometry DefaultGeometry(const qemml_path* path, const qemml_bufferinfo* record)
{
    Geometry g;
    if (record->renderbuffercount > 0 && record->renderbuffers[0]) {
        const qemml_image* r = record->renderbuffers[0];
        g = {r->width, r->height, r->pixelaspect, r->frametype, r->fps, r->dropframe};
        return g;
    }
    const qemml_imageparams& image = path->params.image;
    const qemml_videoparams& video = path->params.video;
    g.width = image.width > 0 ? image.width : video.width;
    g.height = image.height1 > 0 ? image.height1 + image.height2 : video.height1 + video.height2;
    g.pixelaspect = image.pixelaspect > 0.0 ? image.pixelaspect : video.pixelaspect > 0.0 ? video.pixelaspect : 0.0;
    g.frametype = image.frametype;
    if (g.frametype == 0 && video.interlace == 2)
        g.frametype = video.dominance ? 21 : 12;
    g.fps = image.fps ? image.fps : video.fps;
    g.dropframe = image.dropframe ? image.dropframe : video.dropframe;
    return g;
}

void Take(qemml_image* image, const Geometry& g)
{
    image->width = g.width;
    image->height = g.height;
    image->pixelaspect = g.pixelaspect;
    image->frametype = g.frametype;
    image->fps = g.fps;
    image->dropframe = g.dropframe;
}

Geometry Of(const qemml_image* image)
{
    return {image->width, image->height, image->pixelaspect, image->frametype, image->fps, image->dropframe};
}

bool Sized(const qemml_image* image)
{
    return image->width != 0 && image->height != 0;
}

bool FormatKind(std::int64_t kind)
{
    return kind == QEMML_KIND_TEMPORARY || kind == QEMML_KIND_AF || IsEffectKind(kind);
}

// Value v of a full-range 16-bit table in legal range.
std::uint16_t Legal(std::uint32_t v)
{
    return static_cast<std::uint16_t>(((v * 56284u) >> 16) + 4096u);
}

// Legal-range LUTs of board type 21 for the sources of one entry.
int LegalRange(qemml_path* path, qemml_bufferinfo* record, qemml_render* entry, std::uint16_t** defaults)
{
    bool some = false;
    bool lut1only = false;
    for (int s = 0; s < entry->sourcecount && s < 4; ++s) {
        const qemml_image* source = entry->psource[s];
        if (!source)
            continue;
        if (source->flags & (0x3e000 | QEMML_IMAGE_LUT2))
            some = true;
        if ((source->flags & QEMML_IMAGE_LUT1) && !(source->flags & QEMML_IMAGE_LUT2))
            lut1only = true;
    }
    if (!some || lut1only)
        return SV_OK;
    std::uint16_t* copy = nullptr;  // the legal copy of LUT 2, made once per entry
    for (int s = 0; s < 2 && s < entry->sourcecount; ++s) {
        qemml_image* source = entry->psource[s];
        if (!source)
            continue;
        if (source->flags & QEMML_IMAGE_LUT2) {
            const std::int32_t entries = std::max(source->lut2.entries, 0);
            const auto* table = static_cast<const std::uint16_t*>(source->lut2.table);
            if (!copy && table && entries > 0) {
                copy = static_cast<std::uint16_t*>(
                    qemml_alloc_renderinternal(path, record, entries * static_cast<std::int32_t>(sizeof *copy)));
                if (!copy) {
                    QEMML_PROGRAM_ERROR(path, kFile);
                    source->flags &= ~(QEMML_IMAGE_LUT1 | QEMML_IMAGE_LUT2);
                    return SV_ERROR_MALLOC;
                }
                for (std::int32_t i = 0; i < entries; ++i)
                    copy[i] = Legal(table[i]);
            }
            if (copy)
                source->lut2.table = copy;
            source->lut2.value = 0;
            continue;
        }
        if (!*defaults) {
            auto* table = static_cast<std::uint16_t*>(qemml_alloc_renderinternal(path, record, 8192));
            if (!table) {
                QEMML_PROGRAM_ERROR(path, kFile);
                source->lut1.tablebytes = 0;
                return SV_ERROR_MALLOC;
            }
            for (int c = 0; c < 3; ++c) {
                for (std::uint32_t k = 0; k < 1024; ++k)
                    table[c * 1024 + k] = Legal(k * 64);
            }
            std::fill(table + 3 * 1024, table + 4 * 1024, 0xffff);
            *defaults = table;
        }
        source->flags |= QEMML_IMAGE_LUT1;
        source->lut1.value = 0;
        source->lut1.table = *defaults;
        source->lut1.tablebytes = 8192;
    }
    return SV_OK;
}

}  // namespace

int qemml_plan_geometry(qemml_path* path, qemml_bufferinfo* record)
{
    const Geometry fallback = DefaultGeometry(path, record);

    Walk(record, 0, [&](qemml_render* entry, qemml_render_iterator&) {
        qemml_image* s = entry->psource[0];
        qemml_image* d = entry->pimagedest;
        if (entry->sourcecount == 1 && s && d && (s->flags & QEMML_IMAGE_DEINTERLACE)) {
            Take(d, Of(s));
            d->frametype = 0;
            d->videomode = s->videomode;
            d->colourcode = s->colourcode;
            d->colorformat = s->colorformat;
        }
        return true;
    });

    for (int sweep = 1;; ++sweep) {
        bool unresolved = false;
        bool resolved = false;
        Walk(record, 0, [&](qemml_render* entry, qemml_render_iterator&) {
            qemml_image* d = entry->pimagedest;
            if (!d || Sized(d) || entry->sourcecount < 1)
                return true;
            for (int s = 0; s < entry->sourcecount && s < 4 && !Sized(d); ++s) {
                const qemml_image* source = entry->psource[s];
                if (!source)
                    continue;
                if ((source->flags & QEMML_IMAGE_GEOMETRY) || !(d->flags & QEMML_GROUPS_PD))
                    Take(d, fallback);
                else if (Sized(source))
                    Take(d, Of(source));
                d->pitch = 0;
            }
            if (Sized(d))
                resolved = true;
            else
                unresolved = true;
            return true;
        });
        if (!unresolved)
            break;
        if (!resolved || sweep == kSweeps) {
            QEMML_PROGRAM_ERROR(path, kFile);
            return SV_ERROR_PARAMETER;
        }
    }

    const std::int32_t limit = path->device.widthlimit;
    Walk(record, QEMML_EXEC_DRIVER, [&](qemml_render* entry, qemml_render_iterator&) {
        qemml_image* d = entry->pimagedest;
        if (d && d->width > limit) {
            d->width = std::max(limit, fallback.width);
            d->pitch = 0;
        }
        return true;
    });

    const int mode = record->rendermode;
    if (mode == QEMML_RENDERMODE_SOFTWARE || mode == QEMML_RENDERMODE_PCF) {
        int counter = 0;
        int result = SV_OK;
        Walk(record, mode, [&](qemml_render* entry, qemml_render_iterator& it) {
            qemml_image* d = entry->pimagedest;
            if (!d)
                return true;
            for (int s = 0; s < entry->sourcecount && s < 4; ++s) {
                qemml_image* source = entry->psource[s];
                if (!source || (source->width == d->width && source->height == d->height) ||
                    (source->flags & QEMML_IMAGE_GEOMETRY))
                    continue;
                if (mode == QEMML_RENDERMODE_PCF && !(source->flags & QEMML_GROUPS_PD))
                    continue;
                char tag[QEMML_TAG];
                std::snprintf(tag, sizeof tag, "*TEMPRENDER-RESIZE*%d", counter++);
                qemml_image* image = NewImage(record, QEMML_KIND_TEMPORARY, tag);
                qemml_render* step = image ? NewStep(record, &it, 1, source, image, mode) : nullptr;
                if (!step) {
                    QEMML_PROGRAM_ERROR(path, kFile);
                    result = SV_ERROR_MALLOC;
                    return false;
                }
                Take(image, Of(d));
                image->pitch = 0;
                qemml_image_copygroups(image, source, QEMML_GROUPS_P, 1);
                qemml_image_cleargroups(source, QEMML_GROUPS_P, 1);
                source->flags |= QEMML_IMAGE_GEOMETRY;
                source->geometry.scalex = 1.0;
                source->geometry.scaley = 1.0;
                entry->psource[s] = image;
            }
            return true;
        });
        if (result != SV_OK)
            return result;
    }

    for (int i = 0; i < record->imagecount && i < QEMML_IMAGES; ++i) {
        qemml_image* image = &record->images[i];
        if (!FormatKind(image->vbuffercmd))
            continue;
        if (!image->videomode)
            qemml_plan_imageformat(path, record, image);
        if (!image->pitch)
            image->pitch = qemml_sv_buffersize(path, static_cast<int>(image->videomode), image->width, 1);
    }

    if (path->boardtype == 21) {
        std::uint16_t* defaults = nullptr;  // made once per buffer
        int result = SV_OK;
        Walk(record, QEMML_EXEC_DRIVER, [&](qemml_render* entry, qemml_render_iterator&) {
            if (entry->pimagedest && entry->pimagedest->colourcode == 2)
                result = LegalRange(path, record, entry, &defaults);
            return result == SV_OK;
        });
        if (result != SV_OK)
            return result;
    }
    return SV_OK;
}

void qemml_plan_imageformat(qemml_path* path, qemml_bufferinfo* record, qemml_image* image)
{
    if (!path || !record || !image) {
        QEMML_PROGRAM_ERROR(path, kFile);
        return;
    }
    std::uint32_t mode = 0;
    std::int32_t colour = 0;
    ProcessingCoreFramework::ColorFormat format;
    if (record->renderbuffercount > 0 && record->renderbuffers[0]) {
        const qemml_image* r = record->renderbuffers[0];
        mode = r->videomode;
        colour = r->colourcode;
        format = r->colorformat;
    } else {
        mode = static_cast<std::uint32_t>(path->iostoragemode ? path->iostoragemode : path->params.image.videomode) |
               0x40000000u;
        colour = path->iostoragematrix ? path->iostoragematrix : path->params.image.colourcode;
        format = path->params.colorformat;
    }
    const bool monitor =
        record->processing && image->vbuffercmd != QEMML_KIND_ANAGLYPH &&
        (record->anaglyphmode || (!(image->flags & QEMML_IMAGE_FINAL) && image->vbuffercmd != QEMML_KIND_BURNINWIPE));
    if (monitor && record->rendermode == QEMML_RENDERMODE_BOARD) {
        std::uint32_t colourfield = 0;
        switch (mode & 0x1f0000u) {
        case 0x0: case 0x40000: case 0x60000: case 0xb0000: case 0xd0000: case 0x150000: case 0x160000:
        case 0x170000: case 0x180000:
            colourfield = 0xb0000;
            break;
        case 0x10000: case 0x50000: case 0x70000: case 0xc0000: case 0xe0000: case 0xf0000:
            colourfield = 0x10000;
            break;
        default:
            QEMML_PROGRAM_ERROR(path, kFile);
            colourfield = 0x10000;
            break;
        }
        image->colourcode = 1;
        image->videomode = (mode & ~0x1f0000u) | colourfield;
    } else {
        image->videomode = mode;
        image->colourcode = colour;
        image->colorformat = format;
    }
    if (FloatStorage(image->videomode))
        image->videomode = (image->videomode & 0xcdffffffu) | 0x9000000u;
    if (!image->pitch)
        image->pitch = qemml_sv_buffersize(path, static_cast<int>(image->videomode), image->width, 1);
}

int qemml_plan_executormarks(qemml_path* path, int kind, int read, std::uint32_t* mark)
{
    std::uint32_t bit = 0;
    switch (kind) {
    case 1: bit = 0x0001; break;
    case 2: bit = 0x0002; break;
    case 4: bit = 0x0010; break;
    case 8: bit = 0x0020; break;
    case 16: bit = 0x0200; break;
    case 32: bit = 0x0400; break;
    case 64: bit = 0x0100; break;
    case 128: bit = 0x0004; break;
    default: break;
    }
    if (!bit || !mark) {
        QEMML_PROGRAM_ERROR(path, kFile);
        if (mark)
            *mark = 0;
        return SV_ERROR_PARAMETER;
    }
    *mark = read ? bit : bit << 16;
    return SV_OK;
}

int qemml_plan_transfermarks(qemml_path* path, qemml_bufferinfo* record)
{
    bool full = false;
    // An image of this record takes the mark in its own field. The previous
    // buffer's picture, which this record's pulldown step (and its burn-in)
    // reads, belongs to that buffer, whose transfers may be running now and
    // go by the marks of their own plan: its marks from this plan stay in
    // this record.
    auto give = [&](qemml_image* image, std::uint32_t mark) {
        if (qemml_image_owned(record, image)) {
            image->transfermarks |= mark;
            return;
        }
        const std::int32_t count = std::min(record->sharedmarkcount, QEMML_SHAREDMARKS);
        for (std::int32_t i = 0; i < count; ++i) {
            if (record->sharedmarks[i].image == image) {
                record->sharedmarks[i].marks |= mark;
                return;
            }
        }
        if (count >= QEMML_SHAREDMARKS) {
            full = true;
            return;
        }
        record->sharedmarks[count].image = image;
        record->sharedmarks[count].marks = mark;
        record->sharedmarkcount = count + 1;
    };
    for (std::int32_t kind : kKinds) {
        std::uint32_t mark = 0;
        if (qemml_plan_executormarks(path, kind, 1, &mark) != SV_OK)
            return SV_ERROR_PARAMETER;
        Walk(record, kind, [&](qemml_render* entry, qemml_render_iterator&) {
            if (entry->executor != kind)
                return true;
            for (int s = 0; s < entry->sourcecount && s < 4 && entry->psource[s]; ++s) {
                qemml_image* source = entry->psource[s];
                bool written = false;
                Walk(record, kind, [&](qemml_render* other, qemml_render_iterator&) {
                    written = other->executor == kind && other->pimagedest == source;
                    return !written;
                });
                if (!written)
                    give(source, mark);
            }
            return true;
        });
    }
    for (std::int32_t kind : kKinds) {
        std::uint32_t mark = 0;
        if (qemml_plan_executormarks(path, kind, 0, &mark) != SV_OK)
            return SV_ERROR_PARAMETER;
        Walk(record, kind, [&](qemml_render* entry, qemml_render_iterator&) {
            qemml_image* d = entry->pimagedest;
            if (entry->executor != kind || !d)
                return true;
            if ((qemml_image_transfermarks(record, d) & 0xffff) || d->vbufferaddr ||
                (d->flags & (QEMML_IMAGE_FRAMETYPE | QEMML_IMAGE_OVERLAY)))
                give(d, mark);
            return true;
        });
    }
    if (full) {
        QEMML_PROGRAM_ERROR(path, kFile);
        return SV_ERROR_PARAMETER;
    }
    return SV_OK;
}
