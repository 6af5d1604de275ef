// Control lists of an open path: qemml_setcontrols applies a list,
// qemml_getcontrols answers one. Each parameter is routed by its class
// (identifier & 0x7ff00000) to a control family or to the direct controls.
//
// | class     | set                                  | get                      |
// |-----------|--------------------------------------|--------------------------|
// | 0x100000  | accepted, no effect                  | skipped                  |
// | 0x400000  | image family, on the staged copy     | direct controls          |
// | 0x700000  | accepted, no effect                  | direct controls          |
// | 0xf100000 | processing-format family             | direct controls          |
// | 0xf300000 | JPEG 2000 family                     | JPEG 2000 family         |
// | 0xf500000 | refused (6)                          | direct controls          |
// | 0xf900000 | burn-in family                       | direct controls          |
// | 0xfa00000 | proxy family                         | proxy family             |
// | 0xfb00000 | matrix family                        | matrix family            |
// | 0xfc00000 | VTR emulation family                 | VTR emulation family     |
// | 0xfe00000 | VTR control family                   | VTR control family       |
// | 0xff00000 | device status family                 | device status family     |
// | any other | direct controls                      | direct controls          |
//
// A set never changes the path's parameter set in place: it applies the
// list to a copy, performs the board changes the list asked for (video
// mode, I/O mode, DisplayPort output, device state) and takes the copy over
// only when every parameter succeeded. The walk stops at the first failing
// parameter, which gets length -1; driver options set for earlier parameters
// stay. A get walks the whole list, marks each failing parameter with -1 and
// returns the first error.
//
// Both hold the path's control lock while they walk; a device-state change
// runs after the lock is released, because it starts and joins threads.
#pragma once

#include "qemml/base/qemml_path.h"
#include "qemml/ml.h"

// send is 1 when the issue thread applies a list that mlSendControls queued.
int qemml_setcontrols(qemml_path* path, MLpv* list, int send);
int qemml_getcontrols(qemml_path* path, MLpv* list);

// What a set walk has recorded for the board steps after the walk.
struct qemml_setrequests {
    MLpv* timing = nullptr;
    MLpv* displayport = nullptr;
    MLpv* iomode = nullptr;
    MLpv* state = nullptr;
    // ML_IMAGE_TEMPORAL_SAMPLING_INT32 of a list that also sets a timing: it
    // is checked against that timing's raster once the timing is applied.
    MLpv* temporal = nullptr;
    std::int32_t requestedstate = 0;
    int jack = 0;
};

// The direct controls of one parameter.
int qemml_setcontrols_direct(qemml_path* path, qemml_paramset* staged, qemml_setrequests* requests, MLpv* pv);
// jack is the selected jack of the list, which 0x3e4012 changes.
int qemml_getcontrols_direct(qemml_path* path, int* jack, MLpv* pv);

// The control families (one parameter each).
int qemml_setcontrols_image(qemml_path* path, qemml_paramset* staged, MLpv* pv);
int qemml_setcontrols_pcf(qemml_path* path, qemml_paramset* staged, MLpv* pv);
int qemml_setcontrols_jpeg2000(qemml_path* path, MLpv* pv);
int qemml_getcontrols_jpeg2000(qemml_path* path, MLpv* pv);
int qemml_setcontrols_burnin(qemml_path* path, MLpv* pv);
int qemml_setcontrols_proxy(qemml_path* path, MLpv* pv);
int qemml_getcontrols_proxy(qemml_path* path, MLpv* pv);
int qemml_setcontrols_matrix(qemml_path* path, MLpv* pv);
int qemml_getcontrols_matrix(qemml_path* path, MLpv* pv);
int qemml_setcontrols_vtremulation(qemml_path* path, MLpv* pv);
int qemml_getcontrols_vtremulation(qemml_path* path, MLpv* pv);
int qemml_setcontrols_vtrcontrol(qemml_path* path, MLpv* pv);
int qemml_getcontrols_vtrcontrol(qemml_path* path, MLpv* pv);
int qemml_setcontrols_qemstatus(qemml_path* path, MLpv* pv);
int qemml_getcontrols_qemstatus(qemml_path* path, MLpv* pv);
