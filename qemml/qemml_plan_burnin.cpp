// The burn-in and pulldown planning passes. The burn-in pass draws the
// path's burn-in texts into the overlay of each of up to two final pictures
// and lays the overlay over the picture with a wipe step. The pulldown pass
// collects the pictures that the pulldown stage merges for the buffer's
// cadence phase (the previous buffer's and the current one), burns the
// texts into each with the timecodes of the fields it becomes, and appends
// the "*PULLDOWN*" step.
#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_burnin.h"
#include "qemml/qemml_bufferstep.h"
#include "qemml/qemml_plan.h"
#include "qemml/qemml_plan_support.h"
#include "qemml/qemml_render.h"
#include "platform/sv/sv_errors.h"

#include "pcf/pcf/BurninColorFormat.h"

#include <cstring>

using namespace qemmlplan;

namespace {

constexpr const char* kFile = "qemml_prepare";
constexpr std::int64_t kBurninData = 0x4ad012;
constexpr std::int32_t kBurninStep = 34;
constexpr std::uint32_t kBurninMode = 0x400c0000;

bool Scaled(const qemml_bufferinfo* record)
{
    return record->burninscalex != 1.0f || record->burninscaley != 1.0f;
}

// Draws the active burn-in texts into a picture of the record's burn-in size.
void DrawTexts(qemml_path* path, qemml_bufferinfo* record, std::uint8_t* pixels, const qemml_frameinfo* frame,
               const qemml_image* picture, int fieldcode)
{
    if (!pixels)
        return;
    const qemml_burnin_resources* table = path->burnin.get();
    if (path->burnintext[0])
        burnin_render(table, pixels, record->burninwidth, record->burninheight, path->burnintext, frame, picture,
                      fieldcode, 1.0f);
    if (path->burnintext2[0])
        burnin_render(table, pixels, record->burninwidth, record->burninheight, path->burnintext2, frame, picture,
                      fieldcode, record->burninopacity);
}

// A "*BURNINDATA%d*" picture over memory of size bytes (null: none yet).
qemml_image* BurninData(qemml_bufferinfo* record, int number, void* memory, std::int64_t size,
                        std::int64_t allocated)
{
    char tag[32];
    std::snprintf(tag, sizeof tag, "*BURNINDATA%d*", number);
    qemml_image* data = NewImage(record, kBurninData, tag);
    if (!data)
        return nullptr;
    data->flags = QEMML_IMAGE_BURNINDATA;
    if (Scaled(record)) {
        data->flags |= QEMML_IMAGE_TEMPORARY | QEMML_IMAGE_GEOMETRY;
        data->geometry.scalex = record->burninscalex;
        data->geometry.scaley = record->burninscaley;
    }
    data->vbufferaddr = memory;
    data->vbuffersize = static_cast<std::int32_t>(size);
    data->allocsize = static_cast<std::int32_t>(allocated);
    data->width = record->burninwidth;
    data->height = record->burninheight;
    data->pitch = record->burninwidth * 4;
    data->videomode = kBurninMode;
    data->colourcode = 1;
    data->colorformat = ProcessingCoreFramework::CreateColorFormatBurnin();
    data->frametype = 0;
    data->fps = static_cast<std::int32_t>(record->burninfactor);
    return data;
}

qemml_image* BurninWipe(qemml_bufferinfo* record, int number)
{
    char tag[32];
    std::snprintf(tag, sizeof tag, "**BURNINWIPE%d**", number);
    qemml_image* wipe = NewImage(record, QEMML_KIND_BURNINWIPE, tag);
    if (!wipe)
        return nullptr;
    wipe->flags = QEMML_IMAGE_BURNINWIPE | QEMML_IMAGE_TEMPORARY;
    wipe->steptype = kBurninStep;
    return wipe;
}

// A two-source wipe step after the iterator's current entry.
qemml_render* WipeStep(qemml_bufferinfo* record, qemml_render_iterator* it, qemml_image* picture,
                       qemml_image* data, qemml_image* wipe)
{
    qemml_render* step = NewStep(record, it, 0, picture, wipe, 0);
    if (!step)
        return nullptr;
    step->psource[1] = data;
    step->sourcecount = 2;
    return step;
}

// Every burn-in source of a step that carries a scale reads a scaled copy
// made by a step in front of it.
int ScaleBurnins(qemml_path* path, qemml_bufferinfo* record)
{
    bool any = false;
    qemml_image_iterator ii;
    for (qemml_image* image = qemml_image_next(record, &ii, 1); image; image = qemml_image_next(record, &ii, 0))
        any |= image->vbuffercmd == kBurninData && (image->flags & QEMML_IMAGE_GEOMETRY) &&
               (image->geometry.scalex != 1.0 || image->geometry.scaley != 1.0);
    if (!any)
        return SV_OK;
    int number = 0;
    int result = SV_OK;
    Walk(record, 0, [&](qemml_render* entry, qemml_render_iterator& it) {
        if (entry->sourcecount < 2)
            return true;
        for (int s = 0; s < entry->sourcecount && s < 4; ++s) {
            qemml_image* data = entry->psource[s];
            if (!data || !(data->flags & QEMML_IMAGE_BURNINDATA) || !(data->flags & QEMML_IMAGE_GEOMETRY))
                continue;
            char tag[40];
            std::snprintf(tag, sizeof tag, "*BURNINDATASCALE%d*", number++);
            qemml_image* scaled = NewImage(record, QEMML_KIND_TEMPORARY, tag);
            qemml_render* step = scaled ? NewStep(record, &it, 1, data, scaled, 0) : nullptr;
            if (!step) {
                QEMML_PROGRAM_ERROR(path, kFile);
                result = SV_ERROR_MALLOC;
                return false;
            }
            scaled->flags = QEMML_IMAGE_TEMPORARY;
            scaled->videomode = data->videomode;
            scaled->colourcode = data->colourcode;
            scaled->colorformat = data->colorformat;
            entry->psource[s] = scaled;
        }
        return true;
    });
    return result;
}

}  // namespace

int qemml_plan_burnin(qemml_path* path, qemml_bufferinfo* record)
{
    path->previouspicture = nullptr;
    path->previousframe = nullptr;
    const bool text = path->burnintext[0] || path->burnintext2[0];
    int view = 0;
    int result = SV_OK;
    Walk(record, 0, [&](qemml_render* entry, qemml_render_iterator& it) {
        qemml_image* v = entry->pimagedest;
        if (!v || !(v->flags & QEMML_IMAGE_FINAL))
            return true;
        const int i = view++;
        if (i > 1)
            return true;
        qemml_overlay& overlay = record->overlays[i];
        if (text && !overlay.address) {
            qemml_burnin_alloc(path, record, 1, i);
            record->burninflags = path->burninflags | 0x100;
        }
        if (!overlay.address) {
            Table(record, 2 + i) = v;
            return true;
        }
        if (record->pictures[i])
            DrawTexts(path, record, overlay.address, &record->frames[i], record->pictures[i], 0);
        const std::int64_t bytes = static_cast<std::int64_t>(record->burninwidth) * record->burninheight * 4;
        qemml_image* data = BurninData(record, i, overlay.address, bytes, overlay.size);
        qemml_image* wipe = data ? BurninWipe(record, i) : nullptr;
        if (!wipe || !WipeStep(record, &it, v, data, wipe)) {
            QEMML_PROGRAM_ERROR(path, kFile);
            result = SV_ERROR_MALLOC;
            return false;
        }
        Table(record, i) = wipe;
        Table(record, 2 + i) = v;
        return true;
    });
    if (result != SV_OK)
        return result;
    return ScaleBurnins(path, record);
}

int qemml_plan_pulldown(qemml_path* path, qemml_bufferinfo* record)
{
    qemml_image* previous = path->previouspicture;
    qemml_frameinfo* previousframe = path->previousframe;
    path->previouspicture = nullptr;
    path->previousframe = nullptr;
    // The pulldown stage let the previous buffer go without a successor (it
    // waited too long): its picture may be gone, so it is not merged.
    if (path->pulldownreleased.exchange(0)) {
        previous = nullptr;
        previousframe = nullptr;
    }
    const bool active = path->burnintext[0] || path->burnintext2[0] || record->overlays[0].address;
    int result = SV_OK;
    Walk(record, 0, [&](qemml_render* entry, qemml_render_iterator& it) {
        qemml_image* c = entry->pimagedest;
        if (!c)
            return true;
        if (active)
            c->flags &= ~QEMML_IMAGE_RESULT;
        if (!(c->flags & QEMML_IMAGE_FINAL))
            return true;
        qemml_frameinfo* d = &record->frames[0];
        if (!path->previouspicture) {
            path->previouspicture = c;
            path->previousframe = d;
        }
        int phase = record->frametype;
        if (phase < 1 || phase > 4) {
            QEMML_PROGRAM_ERROR(path, kFile);
            phase = 1;
        }
        qemml_image* p = previous;
        qemml_frameinfo* i = previousframe;
        if ((phase == 3 || phase == 4) && (!p || !i)) {
            QEMML_PROGRAM_ERROR(path, kFile);
            p = c;
            i = d;
        }
        qemml_image* sources[3] = {c, c, c};
        qemml_frameinfo* frames[3] = {d, d, d};
        int codes[3] = {2, 0, 0};
        int count = 1;
        switch (phase) {
        case 2: codes[0] = 4; break;
        case 3:
            sources[0] = p;
            frames[0] = i;
            codes[0] = 5;
            codes[1] = 8;
            count = 2;
            break;
        case 4:
            sources[0] = p;
            frames[0] = i;
            codes[0] = 9;
            codes[1] = 16;
            codes[2] = 17;
            count = 3;
            break;
        default: break;
        }
        if (active) {
            qemml_burnin_alloc(path, record, 0, 0);
            record->burninflags = path->burninflags | 0x100;
            const std::int64_t bytes = static_cast<std::int64_t>(record->burninwidth) * record->burninheight * 4;
            for (int j = 0; j < count; ++j) {
                qemml_frameinfo* frame = frames[j];
                std::uint32_t fields[2] = {};
                burnin_pulldown_tc(static_cast<std::uint32_t>(frame->timelinetc), 30, 0, phase, &fields[0],
                                   &fields[1]);
                frame->timelinecopies[0] = static_cast<std::int32_t>(fields[0]);
                frame->timelinecopies[1] = static_cast<std::int32_t>(fields[1]);
                const std::int64_t rounded = (bytes + 4095) / 4096 * 4096;
                void* memory = rounded > 0 && rounded <= 0x7fffffff
                                   ? qemml_alloc_renderinternal(path, record, static_cast<std::int32_t>(rounded))
                                   : nullptr;
                qemml_image* data = BurninData(record, j, memory, memory ? bytes : 0, memory ? rounded : 0);
                qemml_image* wipe = data ? BurninWipe(record, j) : nullptr;
                if (!wipe || !WipeStep(record, &it, sources[j], data, wipe)) {
                    QEMML_PROGRAM_ERROR(path, kFile);
                    result = SV_ERROR_MALLOC;
                    return false;
                }
                if (memory) {
                    const qemml_overlay& overlay = record->overlays[0];
                    if (overlay.address && overlay.size >= bytes)
                        std::memcpy(memory, overlay.address, static_cast<std::size_t>(bytes));
                    else
                        std::memset(memory, 0, static_cast<std::size_t>(bytes));
                    DrawTexts(path, record, static_cast<std::uint8_t*>(memory), frame, record->pictures[0], codes[j]);
                }
                if (j == count - 1)
                    wipe->flags |= QEMML_IMAGE_RESULT;
                sources[j] = wipe;
            }
        }
        for (int j = 0; j < count; ++j) {
            qemml_image* s = sources[j];
            // The previous buffer's picture took its format and memory when
            // its own buffer was planned, and the driver thread may be
            // working on that buffer now: it is only read here.
            if (s == previous)
                continue;
            if (record->renderbuffercount > 0 && record->renderbuffers[0]) {
                const qemml_image* rb = record->renderbuffers[0];
                s->videomode = rb->videomode;
                s->colourcode = rb->colourcode;
                s->colorformat = rb->colorformat;
                if (!s->width || !s->height) {
                    s->width = rb->width;
                    s->height = rb->height;
                    s->pixelaspect = rb->pixelaspect;
                    s->frametype = rb->frametype;
                    s->fps = rb->fps;
                    s->dropframe = rb->dropframe;
                    s->pitch = rb->pitch;
                }
            }
            // A source of no known size stays without memory (the merge
            // then reports it).
            if (!s->vbufferaddr && s->pitch > 0 && s->height > 0) {
                const std::int64_t lines = static_cast<std::int64_t>(s->pitch) * s->height;
                const std::int64_t bytes = (lines + 4095) / 4096 * 4096;
                void* memory = bytes > 0 && bytes <= 0x7fffffff
                                   ? qemml_alloc_renderinternal(path, record, static_cast<std::int32_t>(bytes))
                                   : nullptr;
                if (!memory) {
                    QEMML_PROGRAM_ERROR(path, kFile);
                    result = SV_ERROR_MALLOC;
                    return false;
                }
                // The picture's bytes: what the board renders into it and
                // the transfer back to the host carry.
                s->vbufferaddr = memory;
                s->vbuffersize = static_cast<std::int32_t>(lines);
                s->allocsize = static_cast<std::int32_t>(bytes);
            }
        }
        qemml_image* destination = NewImage(record, 0, "*PULLDOWN*");
        qemml_render* step = destination ? qemml_render_insert(record, nullptr, 0) : nullptr;
        if (!step) {
            QEMML_PROGRAM_ERROR(path, kFile);
            result = SV_ERROR_MALLOC;
            return false;
        }
        for (int j = 0; j < count; ++j)
            step->psource[j] = sources[j];
        step->sourcecount = count;
        step->pimagedest = destination;
        step->executor = QEMML_EXEC_PULLDOWN;
        return true;
    });
    if (result != SV_OK)
        return result;
    return ScaleBurnins(path, record);
}
