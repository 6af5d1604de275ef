// The buffer render plan: the stack program and the planning sequence.
#include "qemml/qemml_prepare.h"

#include "qemml/base/qemml_log.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_memory.h"
#include "qemml/qemml_plan.h"
#include "qemml/base/qemml_path.h"
#include "platform/sv/sv_errors.h"

#include <algorithm>

namespace {

struct Action {
    int pop = -1;         // images taken from the stack; -1 pushes the image only
    bool push = false;    // the image goes on the stack as the entry's result
    bool pass = false;    // no entry; passes the final-picture flag to the top
    std::int32_t outputkind = 0;
};

Action ActionOf(const qemml_bufferinfo* record, const qemml_image* image, qemml_image* const* stack, int depth)
{
    Action a;
    switch (image->vbuffercmd) {
    case QEMML_KIND_VIDEOIO: a.pop = 1; break;
    case QEMML_KIND_MONOIO: a.pop = 1; a.outputkind = 1; break;
    case QEMML_KIND_STEREOIO: a.pop = 2; a.outputkind = 2; break;
    case QEMML_KIND_QUADIO: a.pop = 4; a.outputkind = 4; break;
    case QEMML_KIND_ANAGLYPHIO: a.pop = 2; a.outputkind = 1; break;
    case QEMML_KIND_RENDER: a.pop = record->anaglyphmode ? 2 : 1; break;
    case QEMML_KIND_TEMPORARY:
        if (depth > 0 && ((image->flags & QEMML_IMAGE_FINAL) || (stack[depth - 1]->flags & QEMML_GROUPS_P))) {
            a.pop = 1;
            a.push = true;
        } else {
            a.pass = true;
        }
        break;
    case QEMML_KIND_PASS: case QEMML_KIND_JPEG2000: a.pass = true; break;
    case QEMML_KIND_BURNIN: case QEMML_KIND_BURNINWIPE: case QEMML_KIND_WIPE: case QEMML_KIND_KEYWIPE:
    case QEMML_KIND_ANAGLYPH:
        a.pop = 2;
        a.push = true;
        break;
    case QEMML_KIND_ALPHAWIPE: a.pop = 3; a.push = true; break;
    case QEMML_KIND_RENDERSTEP: a.pop = 1; a.push = true; break;
    default: break;
    }
    return a;
}

}  // namespace

int qemml_buffer_prepare_stack(qemml_path* path, qemml_bufferinfo* record, int tolerance)
{
    if (!record) {
        QEMML_PROGRAM_ERROR(path, "qemml_prepare");
        return SV_ERROR_PROGRAM;
    }
    qemml_image* stack[QEMML_IMAGES];
    int depth = 0;
    int count = 0;
    int result = 0;
    for (qemml_render& entry : record->renders)
        entry = qemml_render();
    const int images = std::clamp(record->imagecount, 0, QEMML_IMAGES);
    for (int i = 0; i < images; ++i) {
        qemml_image* image = &record->images[i];
        const Action a = ActionOf(record, image, stack, depth);
        if (a.pass) {
            if ((image->flags & QEMML_IMAGE_FINAL) && depth > 0)
                stack[depth - 1]->flags |= QEMML_IMAGE_FINAL;
            continue;
        }
        if (a.pop < 0) {
            stack[depth++] = image;
            continue;
        }
        if (depth < a.pop) {
            if (tolerance) {
                tolerance = 0;
                continue;
            }
            qemml_log_error(path, "qemml_buffer_prepare_stack(%06d) stacklevel:%d < pop:%d-push:%d",
                            record->bufferid, depth, a.pop, a.push ? 1 : 0);
            result = SV_ERROR_PROGRAM;
            break;
        }
        qemml_render& entry = record->renders[count];
        depth -= a.pop;
        for (int s = 0; s < a.pop; ++s)
            entry.psource[s] = stack[depth + s];
        entry.sourcecount = a.pop;
        entry.pimagedest = image;
        entry.outputkind = a.outputkind;
        entry.inuse = 1;
        if (image->vbuffercmd == QEMML_KIND_RENDER)
            image->flags |= QEMML_IMAGE_RESULT | QEMML_IMAGE_TEMPORARY;
        if (a.push) {
            image->flags |= QEMML_IMAGE_TEMPORARY;
            if (a.pop < 4)
                entry.psource[a.pop] = image;
            stack[depth++] = image;
        }
        if (++count == QEMML_RENDERS) {
            qemml_log_error(path, "qemml_buffer_prepare_stack(%06d) too many render", record->bufferid);
            result = SV_ERROR_PROGRAM;
            break;
        }
    }
    if (result == 0 && depth != 0) {
        qemml_log_error(path, "qemml_buffer_prepare_stack(%06d) stacklevel:%d != 0", record->bufferid, depth);
        result = SV_ERROR_PROGRAM;
    }
    record->renderordercount = std::min(count, QEMML_RENDERS - 1);
    for (int i = 0; i < record->renderordercount; ++i)
        record->renderorder[i] = i;
    return result;
}

namespace {

// The processing framework stage ('t', executor kind 128) works in the host
// memory manager's memory: a buffer whose plan needs it on a path opened
// without that manager is refused here, with the missing open options
// named, rather than failing at the stage.
int CheckHostMemoryManager(qemml_path* path, const qemml_bufferinfo* record)
{
    bool framework = false;
    for (std::int32_t i = 0; i < record->renderordercount && i < QEMML_RENDERS; ++i) {
        const std::int32_t slot = record->renderorder[i];
        if (slot >= 0 && slot < QEMML_RENDERS && record->renders[slot].executor > 0 &&
            (record->renders[slot].executor & 128))
            framework = true;
    }
    const char* missing = framework ? qemml_memory_manager_missing(path) : nullptr;
    if (!missing)
        return SV_OK;
    qemml_log_error(path,
                    "qemml_buffer_prepare: buffer %d needs the processing framework stage, which works in the host's "
                    "memory manager; the path was opened without %s",
                    record->bufferid, missing);
    return SV_ERROR_MALLOC;
}

}  // namespace

int qemml_buffer_prepare(qemml_path* path, qemml_bufferinfo* record, int pulldown)
{
    int result = qemml_buffer_prepare_stack(path, record, pulldown);
    if (result == SV_OK)
        result = qemml_plan_jpeg2000_decode(path, record);
    int mode = QEMML_RENDERMODE_BOARD;
    if (result == SV_OK) {
        result = qemml_plan_rendermode(path, record, &mode);
        if (path->output && (path->boardtype == 28 || path->boardtype == 21))
            mode = QEMML_RENDERMODE_PCF;
        record->rendermode = mode;
    }
    if (result == SV_OK)
        result = pulldown ? qemml_plan_pulldown(path, record) : qemml_plan_burnin(path, record);
    if (result == SV_OK)
        result = qemml_plan_renderimages(path, record, mode);
    if (result == SV_OK)
        result = qemml_plan_jpeg2000_encode(path, record);
    if (result == SV_OK)
        result = qemml_plan_swfinalize(path, record, mode);
    if (result == SV_OK)
        result = qemml_plan_optimize(path, record, mode, pulldown);
    if (result == SV_OK)
        result = qemml_plan_jpeg2000_transcode(path, record);
    if (result == SV_OK)
        result = qemml_plan_geometry(path, record);
    if (result == SV_OK)
        result = qemml_plan_jpeg2000_decodelayout(path, record);
    if (result == SV_OK)
        result = qemml_plan_transfermarks(path, record);
    if (result == SV_OK)
        result = CheckHostMemoryManager(path, record);
    return result;
}
