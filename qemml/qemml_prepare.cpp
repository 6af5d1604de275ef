#include "qemml/qemml_prepare.h"

#include "qemml/base/qemml_log.h"
#include "qemml/qemml_buffer.h"
#include "qemml/sv/sv_errors.h"

int qemml_buffer_prepare(qemml_path* path, qemml_bufferinfo* record, int pulldown)
{
    (void)pulldown;
    // The transfer stages that would carry a buffer (driver, DMA, render,
    // processing) are not part of the library yet: no buffer can be planned.
    qemml_log_error(path, "qemml_buffer_prepare(%d): the buffer render plan is not available yet",
                    record ? record->bufferid : 0);
    return SV_ERROR_NOTIMPLEMENTED;
}
