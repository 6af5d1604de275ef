// The burn-in and pulldown planning passes for the buffers they can plan
// now: a buffer without burn-in texts, burn-in overlays or pulldown needs
// none of their steps. The picture table that the burn-in planning keeps is
// filled here for such buffers; any other buffer fails with a logged reason
// until the burn-in renderer is part of the library.
#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_plan.h"
#include "qemml/qemml_plan_support.h"
#include "qemml/sv/sv_errors.h"

using namespace qemmlplan;

namespace {

int NotYet(qemml_path* path, const qemml_bufferinfo* record, const char* pass, const char* what)
{
    qemml_log_error(path, "%s(%d): %s cannot be planned yet", pass, record->bufferid, what);
    return SV_ERROR_NOTIMPLEMENTED;
}

}  // namespace

int qemml_plan_burnin(qemml_path* path, qemml_bufferinfo* record)
{
    const bool text = path->burnintext2[0] != 0;
    if (text || record->overlays[0].address || record->overlays[1].address)
        return NotYet(path, record, "qemml_plan_burnin", "a burn-in wipe");
    int view = 0;
    Walk(record, 0, [&](qemml_render* entry, qemml_render_iterator&) {
        qemml_image* v = entry->pimagedest;
        if (!v || !(v->flags & QEMML_IMAGE_FINAL))
            return true;
        if (view < 2)
            Table(record, 2 + view) = v;
        ++view;
        return true;
    });
    return SV_OK;
}

int qemml_plan_pulldown(qemml_path* path, qemml_bufferinfo* record)
{
    return NotYet(path, record, "qemml_plan_pulldown", "a pulldown step");
}
