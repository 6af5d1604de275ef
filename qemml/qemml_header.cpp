// The board header items are not part of the library yet: reading leaves
// the frame record as it is and writing writes nothing, each with a logged
// reason.
#include "qemml/qemml_header.h"

#include "qemml/base/qemml_log.h"
#include "qemml/qemml_buffer.h"

int qemml_read_header(qemml_path* path, qemml_bufferinfo* record, qemml_render* entry, qemml_frameinfo* frame,
                      void* header)
{
    if (frame)
        qemml_log_warning(path, "qemml_read_header(%d): board header items are not available yet",
                          record ? record->bufferid : 0);
    return 0;
}

int qemml_write_header(qemml_path* path, qemml_bufferinfo* record, qemml_render* entry, qemml_frameinfo* frame,
                       void* header, std::int32_t headersize)
{
    qemml_log_warning(path, "qemml_write_header(%d): board header items are not available yet",
                      record ? record->bufferid : 0);
    return 0;
}
