// The ML media-library C API of qemml: the functions and the data word that
// the shared library exports, with the types they exchange. A host program
// (C or C++) includes this header and links libqemml.
//
// Objects are named by 64-bit identifiers:
// | bits  | content                                                      |
// |-------|--------------------------------------------------------------|
// | 60-63 | object type: 1 system, 2 device, 3 jack, 4 path, 7 virtual path |
// | 44-47 | device index plus one                                        |
// | 32-43 | jack or path index                                           |
// An open path is named by the handle that mlOpen returns.
//
// Every function returns an ML status (ml_values.h); a null path handle
// gives ML_STATUS_INTERNAL_ERROR. The shared library exports these names and
// nothing else (qemml/qemml.map).
#ifndef QEMML_ML_H
#define QEMML_ML_H

#include "qemml/base/ml_values.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t MLint32;
typedef int64_t MLint64;
typedef uint8_t MLbyte;
typedef float MLreal32;
typedef double MLreal64;
typedef MLint32 MLstatus;
// The handle of an open path.
typedef MLint64 MLopenid;
// A file descriptor that is readable (poll) while replies wait in the
// receive queue of a path.
typedef int MLwaitable;

struct MLpv_s;

typedef union {
    MLbyte byte;
    MLint32 int32;
    MLint64 int64;
    MLreal32 real32;
    MLreal64 real64;
    MLbyte* pByte;
    MLint32* pInt32;
    MLint64* pInt64;
    MLreal32* pReal32;
    MLreal64* pReal64;
    struct MLpv_s* pPv;
} MLvalue;

// One parameter: identifier, value, capacity of the array the value points
// to (maxLength) and its valid elements (length; -1 marks a parameter in
// error). A list ends with an entry whose identifier is 0.
typedef struct MLpv_s {
    MLint64 param;
    MLvalue value;
    MLint32 maxLength;
    MLint32 length;
} MLpv;

// The system object.
#define ML_SYSTEM_LOCALHOST ((MLint64)0x1000000100000000LL)

MLstatus mlGetVersion(MLint32* major, MLint32* minor);

// Devices, jacks and paths by name: devices are "qemvideo", "qemvideo1",
// ...; jacks "VideoOut", "VideoIn", and "VirtualIn" or "OverlayIn" for a
// virtual path.
MLstatus mluFindDeviceByName(MLint64 system, const char* name, MLint64* device);
MLstatus mluFindJackByName(MLint64 device, const char* name, MLint64* jack);
MLstatus mluFindPathToJack(MLint64 jack, MLint64* path);
MLstatus mluFindPathFromJack(MLint64 jack, MLint64* path);

// Capability lists, returned in one allocated block that the caller
// releases with mlFreeCapabilities.
MLstatus mlGetCapabilities(MLint64 object, MLpv** capabilities);
MLstatus mlPvGetCapabilities(MLint64 object, MLint64 param, MLpv** capabilities);
MLstatus mlFreeCapabilities(MLpv* capabilities);

// Parameter lists.
MLpv* mlPvFind(MLpv* list, MLint64 param);
MLstatus mlPvToString(MLint64 object, MLpv* pv, char* text, MLint32* length);

// Paths.
MLstatus mlOpen(MLint64 object, MLpv* options, MLopenid* handle);
MLstatus mlOpenByName(const char* device, const char* jack, MLpv* options, MLopenid* handle);
MLstatus mlClose(MLopenid handle);

// Controls applied at once, and controls and buffers queued in order.
MLstatus mlSetControls(MLopenid handle, MLpv* controls);
MLstatus mlGetControls(MLopenid handle, MLpv* controls);
MLstatus mlSendControls(MLopenid handle, MLpv* controls);
MLstatus mlSendBuffers(MLopenid handle, MLpv* buffers);

// Transfers and replies. The list that mlReceiveMessage returns stays valid
// until the next mlReceiveMessage on the path or mlClose.
MLstatus mlBeginTransfer(MLopenid handle);
MLstatus mlEndTransfer(MLopenid handle);
MLstatus mlReceiveMessage(MLopenid handle, MLint32* type, MLpv** reply);
MLstatus mlGetReceiveWaitHandle(MLopenid handle, MLwaitable* waitable);

// Always 1: asks hybrid-graphics drivers to run GPU work on the discrete GPU.
extern MLint32 NvOptimusEnablementCuda;

#ifdef __cplusplus
}
#endif

#endif
