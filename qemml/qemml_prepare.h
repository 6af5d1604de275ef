// The render plan of a buffer record: which steps carry the buffer and
// through which stages. The stack program turns the record's image list into
// the first plan (a render entry per sink, render buffer and effect, its
// sources the pictures stacked before it); the planning passes then insert,
// merge and remove entries and give each its executor kind.
#pragma once

struct qemml_path;
struct qemml_bufferinfo;

// The first plan: 0, or 35 (SV_ERROR_PROGRAM, logged) on a stack underflow
// (forgiven once when tolerance is set), a 32nd entry or a non-empty stack
// at the end. The order list holds the entries made, also after a failure.
int qemml_buffer_prepare_stack(qemml_path* path, qemml_bufferinfo* record, int tolerance);

// Plans the record's render steps: the stack program and the passes of
// qemml_plan.h in their order; 0, or the SV result code of the first pass
// that failed (logged). pulldown is the issue thread's pulldown flag. The
// render mode is stored in the record.
int qemml_buffer_prepare(qemml_path* path, qemml_bufferinfo* record, int pulldown);
