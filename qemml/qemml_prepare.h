// The render plan of a buffer record: which steps carry the buffer and
// through which stages.
#pragma once

struct qemml_path;
struct qemml_bufferinfo;

// Plans the record's render steps: 0, or an SV result code (logged).
int qemml_buffer_prepare(qemml_path* path, qemml_bufferinfo* record, int pulldown);
