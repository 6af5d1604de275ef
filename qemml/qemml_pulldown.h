// The pulldown stage 'p': merging the fields of a 2:3 cadence into a
// buffer's render buffers, and the thread that serves the stage
// (PulldownThread, declared with the other stage threads in
// qemml_stages.h).
//
// | phase | step sources               | first render buffer           | second render buffer |
// |-------|----------------------------|-------------------------------|----------------------|
// | 1, 2  | current                    | current, both fields          | not written          |
// | 3     | previous, current          | first field previous, other current | not written    |
// | 4     | previous, current, current | first field previous, other current | current, both  |
#pragma once

struct qemml_path;
struct qemml_image;
struct qemml_bufferinfo;

constexpr int QEMML_PULLDOWN_CONFLICT = 35;  // SV_ERROR_PROGRAM

// Builds merged line by line: even lines from image1, odd lines from image2
// (swapped when merged has frame type 21). 0, or 35 on a size, pitch or
// address conflict (logged; nothing copied).
int qemml_pulldown_merge(qemml_path* path, qemml_image* merged, qemml_image* image1, qemml_image* image2);
// Merges every pulldown step of the record by its phase; previous tells
// whether the previous buffer is still held. Returns 0.
int qemml_pulldown_buffer(qemml_path* path, qemml_bufferinfo* record, int previous);
