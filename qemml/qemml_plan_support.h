// Helpers shared by the planning passes: walks over the plan, image kinds
// and new images and steps.
#pragma once

#include "qemml/qemml_buffer.h"

#include <cstdio>

namespace qemmlplan {

constexpr std::uint32_t kMarker = QEMML_IMAGE_RESULT;

inline bool IsOutputSink(const qemml_image* image)
{
    if (!image)
        return false;
    switch (image->vbuffercmd) {
    case QEMML_KIND_VIDEOIO: case QEMML_KIND_STEREOIO: case QEMML_KIND_QUADIO: case QEMML_KIND_MONOIO:
        return true;
    default:
        return false;
    }
}

inline bool IsRender(const qemml_image* image)
{
    return image && image->vbuffercmd == QEMML_KIND_RENDER;
}

inline bool IsEffectKind(std::int64_t kind)
{
    switch (kind) {
    case QEMML_KIND_BURNIN: case QEMML_KIND_BURNINWIPE: case QEMML_KIND_WIPE: case QEMML_KIND_ALPHAWIPE:
    case QEMML_KIND_KEYWIPE: case QEMML_KIND_RENDERSTEP: case QEMML_KIND_ANAGLYPH:
        return true;
    default:
        return false;
    }
}

// Storage fields 0x30000000 to 0x33000000: half and single floats, which the
// board's render engine does not take.
inline bool FloatStorage(std::uint32_t mode)
{
    const std::uint32_t storage = mode & 0x3b000000u;
    return storage >= 0x30000000u && storage <= 0x33000000u;
}

inline std::uint32_t Channel(const qemml_image* image)
{
    return image ? image->outputselector & 0xf : 0;
}

inline void SetChannel(qemml_image* image, std::uint32_t channel)
{
    image->outputselector = (image->outputselector & ~0xfu) | (channel & 0xf);
}

// Visits the entries of a snapshot of the order list (kind filter as
// qemml_render_next); f returns false to stop.
template <typename F>
void Walk(qemml_bufferinfo* record, std::int32_t mask, F f)
{
    qemml_render_iterator it;
    for (qemml_render* entry = qemml_render_next(record, &it, mask, 1); entry;
         entry = qemml_render_next(record, &it, mask, 0)) {
        if (!f(entry, it))
            return;
    }
}

// A new image appended to the record: blank, or a copy of from; named by
// the tag. Null when the record has no image left.
inline qemml_image* NewImage(qemml_bufferinfo* record, std::int64_t kind, const char* tag,
                             const qemml_image* from = nullptr)
{
    qemml_image* image = from ? qemml_image_copy(record, from) : qemml_image_new(record);
    if (!image)
        return nullptr;
    if (kind)
        image->vbuffercmd = kind;
    std::snprintf(image->tag, sizeof image->tag, "%s", tag);
    return image;
}

// A new one-source step from source into destination, inserted beside the
// iterator's current entry (before it, or after it), at the front or the
// end (no iterator). Null when no entry slot is free.
inline qemml_render* NewStep(qemml_bufferinfo* record, qemml_render_iterator* it, int before, qemml_image* source,
                             qemml_image* destination, std::int32_t executor)
{
    qemml_render* step = qemml_render_insert(record, it, before);
    if (!step)
        return nullptr;
    step->psource[0] = source;
    step->sourcecount = 1;
    step->pimagedest = destination;
    step->executor = executor;
    return step;
}

// The image of a record's picture table (composite of view 0 and 1,
// picture of view 0 and 1).
inline qemml_image*& Table(qemml_bufferinfo* record, int index)
{
    return record->planning[index];
}

}  // namespace qemmlplan
