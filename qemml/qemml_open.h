// Opening and closing paths. A board path opens its board through the
// driver layer, reads the board's audio and video settings, opens the
// coprocessor boards the enumeration assigned to its device and creates its
// queue set, render library context and host memory interface. A virtual
// path has no board: only its queue set and its issue thread, which runs from
// open to close.
//
// Open options (mlOpen's list; for a repeated identifier the last counts):
// | identifier | value      | effect                                              |
// |------------|------------|-----------------------------------------------------|
// | 0xff56015  | 32-bit real| share of the processor cores for the render library |
// | 0xff00012  | 32-bit int | QEM_OPEN_MODE_A: mode A; QEM_OPEN_MODE_DDR: mode A  |
// |            |            | and the DDR flag; other values change nothing       |
// | 0xff50012  | 32-bit int | memory version: 2 the host memory manager (with     |
// |            |            | 0xff52021, 0xff53021, 0xff57021, 0xff5a021), 1 refused |
#pragma once

#include "qemml/ml.h"

#include <cstdint>

struct qemml_path;
struct qemml_devinfo;

// mlOpen: 0, or 2, 3, 11 (board cannot be opened), 1000. An identifier
// that names no path of a registered device gives 3 and leaves the handle;
// any other failure sets it to 0.
int qemml_open(std::int64_t id, const MLpv* options, MLopenid* handle);
// mlClose.
int qemml_close(qemml_path* path);

int ddOpen(qemml_devinfo* device, std::int64_t id, void* reserved, const MLpv* options, qemml_path** place);
int ddClose(qemml_path* path, qemml_path* again);
int qemml_open_virtual(qemml_path* boardpath, std::int64_t id, const MLpv* options, qemml_path** handle);
void qemml_path_init(qemml_path* path);
// Flushes, drains and destroys the queue set of a closing path.
void qemml_queue_close(qemml_path* path);

// The values that hide the identification words of a path.
extern const std::uint32_t qemml_idword_masks[4];
