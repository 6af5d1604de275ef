// The buffer record: creation for mlSendBuffers, its images and the render
// entries of its plan.
#include "qemml/qemml_buffer.h"

#include "render/QemRenderPrimaryCC.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

namespace {

// The blank image that every new image starts from.
const qemml_image& BlankImage()
{
    static const qemml_image blank;
    return blank;
}

qemml_image* Append(qemml_bufferinfo* record)
{
    if (!record || record->imagecount < 0 || record->imagecount >= QEMML_IMAGES)
        return nullptr;
    return &record->images[record->imagecount++];
}

bool InOrder(const qemml_bufferinfo* record, std::int32_t slot)
{
    for (std::int32_t i = 0; i < record->renderordercount; ++i) {
        if (record->renderorder[i] == slot)
            return true;
    }
    return false;
}

std::int32_t SlotOf(const qemml_bufferinfo* record, const qemml_render* entry)
{
    if (!entry || entry < record->renders || entry >= record->renders + QEMML_RENDERS)
        return -1;
    return static_cast<std::int32_t>(entry - record->renders);
}

bool Matches(const qemml_render& entry, std::int32_t mask)
{
    return mask == 0 || (entry.executor & mask) != 0;
}

}  // namespace

qemml_bufferinfo* qemml_bufferinfo_new()
{
    return new (std::nothrow) qemml_bufferinfo();
}

void qemml_bufferinfo_free(qemml_bufferinfo* record)
{
    delete record;
}

qemml_image* qemml_image_new(qemml_bufferinfo* record)
{
    qemml_image* image = Append(record);
    if (image)
        *image = BlankImage();
    return image;
}

qemml_image* qemml_image_copy(qemml_bufferinfo* record, const qemml_image* source)
{
    if (!source)
        return nullptr;
    // The source may be an image of the same record: copy it before the
    // slot is taken (it never is the slot itself, which is not in use).
    qemml_image copy = *source;
    qemml_image* image = Append(record);
    if (image)
        *image = std::move(copy);
    return image;
}

void qemml_image_droplast(qemml_bufferinfo* record, qemml_image* image)
{
    if (record && image && record->imagecount > 0 && image == &record->images[record->imagecount - 1]) {
        --record->imagecount;
        *image = BlankImage();
    }
}

qemml_image* qemml_image_first(qemml_bufferinfo* record)
{
    return record && record->imagecount > 0 ? &record->images[0] : nullptr;
}

qemml_image* qemml_image_next(qemml_bufferinfo* record, qemml_image_iterator* iterator, int restart)
{
    if (!record || !iterator)
        return nullptr;
    if (restart) {
        iterator->position = 0;
        iterator->count = std::clamp(record->imagecount, 0, QEMML_IMAGES);
    }
    if (iterator->position >= iterator->count)
        return nullptr;
    return &record->images[iterator->position++];
}

void qemml_image_assign(qemml_image* destination, const qemml_image* source)
{
    if (destination && source && destination != source)
        *destination = *source;
}

bool qemml_image_owned(const qemml_bufferinfo* record, const qemml_image* image)
{
    if (!record || !image)
        return false;
    const std::less<const qemml_image*> before;
    return !before(image, record->images) && before(image, record->images + QEMML_IMAGES);
}

std::uint32_t qemml_image_transfermarks(const qemml_bufferinfo* record, const qemml_image* image)
{
    if (!image)
        return 0;
    for (std::int32_t i = 0; record && i < std::min(record->sharedmarkcount, QEMML_SHAREDMARKS); ++i) {
        if (record->sharedmarks[i].image == image)
            return record->sharedmarks[i].marks;
    }
    return image->transfermarks;
}

namespace {

// Copies (source given) or resets (source null) the groups of the mask.
void Groups(qemml_image* image, const qemml_image* source, std::uint32_t mask, int options)
{
    static const qemml_image blank;
    const qemml_image& from = source ? *source : blank;
    auto take = [&](std::uint32_t flag) {
        if (!(mask & flag))
            return false;
        if (!source) {
            image->flags &= ~flag;
            return true;
        }
        if (!(from.flags & flag))
            return false;
        image->flags |= flag;
        return true;
    };
    qemml_geometry& g = image->geometry;
    const qemml_geometry& s = from.geometry;
    if (take(QEMML_IMAGE_GEOMETRY)) {
        g.scalex = s.scalex;
        g.scaley = s.scaley;
        g.offsetx = s.offsetx;
        g.offsety = s.offsety;
        g.value2b = s.value2b;
        g.value2f = s.value2f;
        g.value2c = s.value2c;
        g.pendinggainx = s.pendinggainx;
        g.pendingoffsetx = s.pendingoffsetx;
        g.pendinggainy = s.pendinggainy;
        g.pendingoffsety = s.pendingoffsety;
        g.pendingx = s.pendingx;
        g.pendingy = s.pendingy;
    }
    if (take(QEMML_IMAGE_GEOMETRY2A))
        g.value2a = s.value2a;
    if (take(QEMML_IMAGE_FLIP))
        g.flipflags = s.flipflags;
    if (take(QEMML_IMAGE_CROP))
        std::copy(std::begin(from.crop), std::end(from.crop), image->crop);
    if (take(QEMML_IMAGE_PRIMARY))
        image->primary = from.primary;
    // Copying the matrix or LUT group also carries the input and output
    // variants of the source; clearing them alone clears only the bits.
    if (take(QEMML_IMAGE_MATRIX)) {
        std::copy(std::begin(from.matrix), std::end(from.matrix), image->matrix);
        if (source)
            image->flags |= from.flags & (QEMML_IMAGE_INPUT | QEMML_IMAGE_OUTPUT);
    }
    if (take(QEMML_IMAGE_LUT)) {
        image->lut = from.lut;
        if (source)
            image->flags |= from.flags & (QEMML_IMAGE_INPUT | QEMML_IMAGE_OUTPUT);
    }
    if (!source)
        image->flags &= ~(mask & (QEMML_IMAGE_INPUT | QEMML_IMAGE_OUTPUT));
    if (take(QEMML_IMAGE_MATRIXOPTION)) {
        // a flag only
    }
    if (take(QEMML_IMAGE_LUT1))
        image->lut1 = from.lut1;
    if (take(QEMML_IMAGE_LUT2))
        image->lut2 = from.lut2;
    if (take(QEMML_IMAGE_LUT3D))
        image->lut3d = from.lut3d;
    if (take(QEMML_IMAGE_SECONDARY))
        std::copy(std::begin(from.secondary), std::end(from.secondary), image->secondary);
    if (take(QEMML_IMAGE_DEINTERLACE))
        std::copy(std::begin(from.deinterlace), std::end(from.deinterlace), image->deinterlace);
    if (take(QEMML_IMAGE_DEBAYER))
        image->debayer = from.debayer;
    if (take(QEMML_IMAGE_SWFINALIZE))
        std::copy(std::begin(from.swfinalize), std::end(from.swfinalize), image->swfinalize);
    if (options & 1) {
        image->steptype = from.steptype;
        std::copy(std::begin(from.stepvalues), std::end(from.stepvalues), image->stepvalues);
    }
}

}  // namespace

void qemml_image_copygroups(qemml_image* destination, const qemml_image* source, std::uint32_t mask, int options)
{
    if (destination && source && destination != source)
        Groups(destination, source, mask, options);
}

void qemml_image_cleargroups(qemml_image* image, std::uint32_t mask, int options)
{
    if (image)
        Groups(image, nullptr, mask, options);
}

qemml_render* qemml_render_find(qemml_bufferinfo* record, std::int32_t mask)
{
    if (!record)
        return nullptr;
    for (std::int32_t i = 0; i < std::min(record->renderordercount, QEMML_RENDERS); ++i) {
        const std::int32_t slot = record->renderorder[i];
        if (slot >= 0 && slot < QEMML_RENDERS && Matches(record->renders[slot], mask))
            return &record->renders[slot];
    }
    return nullptr;
}

qemml_render* qemml_render_insert(qemml_bufferinfo* record, qemml_render_iterator* iterator, int before)
{
    if (!record || record->renderordercount < 0 || record->renderordercount >= QEMML_RENDERS)
        return nullptr;
    std::int32_t slot = -1;
    for (std::int32_t i = 0; i < QEMML_RENDERS; ++i) {
        if (!record->renders[i].inuse && !InOrder(record, i)) {
            slot = i;
            break;
        }
    }
    if (slot < 0)
        return nullptr;
    // Where it goes in the order: beside the iterator's current entry, else
    // at the front or the end.
    std::int32_t place = before ? 0 : record->renderordercount;
    if (iterator && iterator->current) {
        const std::int32_t current = SlotOf(record, iterator->current);
        for (std::int32_t i = 0; i < record->renderordercount; ++i) {
            if (record->renderorder[i] == current) {
                place = before ? i : i + 1;
                break;
            }
        }
    }
    std::memmove(&record->renderorder[place + 1], &record->renderorder[place],
                 static_cast<std::size_t>(record->renderordercount - place) * sizeof(std::int32_t));
    record->renderorder[place] = slot;
    ++record->renderordercount;
    qemml_render& entry = record->renders[slot];
    entry = qemml_render();
    entry.inuse = 1;
    return &entry;
}

void qemml_render_remove(qemml_bufferinfo* record, qemml_render* entry)
{
    const std::int32_t slot = record ? SlotOf(record, entry) : -1;
    if (slot < 0)
        return;
    for (std::int32_t i = 0; i < record->renderordercount; ++i) {
        if (record->renderorder[i] == slot) {
            std::memmove(&record->renderorder[i], &record->renderorder[i + 1],
                         static_cast<std::size_t>(record->renderordercount - i - 1) * sizeof(std::int32_t));
            --record->renderordercount;
            break;
        }
    }
    entry->executor = -1;
    entry->inuse = 0;
}

qemml_render* qemml_render_next(qemml_bufferinfo* record, qemml_render_iterator* iterator, std::int32_t mask,
                                int restart)
{
    if (!record || !iterator)
        return nullptr;
    if (restart) {
        iterator->count = std::clamp(record->renderordercount, 0, QEMML_RENDERS);
        std::copy(record->renderorder, record->renderorder + iterator->count, iterator->order);
        iterator->position = 0;
        iterator->current = nullptr;
        iterator->source = 0;
    }
    while (iterator->position < iterator->count) {
        const std::int32_t slot = iterator->order[iterator->position++];
        if (slot < 0 || slot >= QEMML_RENDERS)
            continue;
        qemml_render& entry = record->renders[slot];
        // An entry removed since the snapshot is not visited.
        if (!entry.inuse || !Matches(entry, mask))
            continue;
        iterator->current = &entry;
        iterator->source = 0;
        return &entry;
    }
    iterator->current = nullptr;
    return nullptr;
}

qemml_image* qemml_render_nextsource(qemml_bufferinfo* record, qemml_render_iterator* iterator, std::int32_t mask,
                                     int restart)
{
    if (!record || !iterator)
        return nullptr;
    if (restart && !qemml_render_next(record, iterator, mask, 1))
        return nullptr;
    while (iterator->current) {
        qemml_render* entry = iterator->current;
        const std::int32_t count = std::clamp(entry->sourcecount, 0, 4);
        while (iterator->source < count) {
            qemml_image* image = entry->psource[iterator->source++];
            if (image)
                return image;
        }
        if (!qemml_render_next(record, iterator, mask, 0))
            break;
    }
    return nullptr;
}

void qemml_image_primaryparams(const qemml_image* image, QemRenderPrimaryCCParams* params)
{
    const qemml_primary& p = image->primary;
    *params = QemRenderPrimaryCCParams{};
    params->luma601 = p.issdtv;
    params->curvetype = p.mode;
    params->contrast = p.values[0];
    params->hue = p.values[1];
    params->saturation = p.values[2];
    params->global_red = p.values[3];
    params->global_green = p.values[4];
    params->global_blue = p.values[5];
    params->lift_red = p.values[6];
    params->lift_green = p.values[7];
    params->lift_blue = p.values[8];
    params->lift_luma = p.values[9];
    params->gamma_red = p.values[10];
    params->gamma_green = p.values[11];
    params->gamma_blue = p.values[12];
    params->gain_red = p.values[13];
    params->gain_green = p.values[14];
    params->gain_blue = p.values[15];
    params->gain_luma = p.values[16];
    params->black_strength = p.pairs[0].magnitude;
    params->black_angle = p.pairs[0].angle;
    params->grey_strength = p.pairs[1].magnitude;
    params->grey_angle = p.pairs[1].angle;
    params->white_strength = p.pairs[2].magnitude;
    params->white_angle = p.pairs[2].angle;
}
