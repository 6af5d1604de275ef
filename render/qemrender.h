// The C entry points of the CPU render library: render contexts with their
// worker pools, callbacks, memory, messages, status names, the small numeric
// helpers of the transfer engine and the colour standards and matrices.
//
// The entry points have C linkage; their callers inside qemml are C++.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace qemos {
class ManualResetEvent;
}

struct QemRenderContext;

// The event a work signals when it has finished ("setevent" and
// "resetevent" receive it; without them the library sets and resets it).
typedef qemos::ManualResetEvent qemrender_event;

extern "C" {

// Render status codes; a work keeps the first non-zero code of its jobs.
enum {
    QEMRENDER_OK = 0,
    QEMRENDER_NOT_IMPLEMENTED = 1,
    QEMRENDER_MALLOC_ERROR = 2,
    QEMRENDER_PARAMETER_ERROR = 3,
    QEMRENDER_INTERNAL_ERROR = 4,
    QEMRENDER_INIT_FAILED = 5,
};

// The only configuration version qemrender_init accepts.
enum { QEMRENDER_CONFIG_VERSION = 3 };

// Given to qemrender_init.
typedef struct QemRenderConfig {
    // Worker threads; 0 renders every work on the thread that builds it.
    // Negative values count back from the usable processors: -1 all of them,
    // -2 all but one (at least 1).
    int32_t threads;
    // Share of the processor-based count, used only with negative threads
    // and above 0; values above 1 count as 1.
    float fraction;
    int32_t reserved;      // callers set 0
    void* reservedPointer; // callers set null
} QemRenderConfig;

// Callback signatures, by the name they are registered under. Each receives
// the user pointer given to qemrender_set_callback first.
typedef int (*qemrender_error_function)(void* user, const char* text);      // "error"
typedef int (*qemrender_trace_function)(void* user, const char* text);      // "trace"
// "malloc": fills *memory and *handle and returns the memory (null when it
// has none). Called only for blocks above 1 MiB.
typedef void* (*qemrender_malloc_function)(void* user, void** memory, void** handle, int64_t size,
                                           const char* text, const char* tag);
// "free": releases a block that "malloc" gave with a non-null handle.
typedef void (*qemrender_free_function)(void* user, void* memory, void* handle);
typedef void (*qemrender_setevent_function)(void* user, qemrender_event* event);   // "setevent"
typedef void (*qemrender_resetevent_function)(void* user, qemrender_event* event); // "resetevent"
// "mallocgpu" and "freegpu" are stored and never called.

// Any of the signatures above, cast to this type for registration.
typedef void (*qemrender_function)(void);

// A new context with its worker threads, or null for a version other than
// 3, a null configuration or when memory or threads run out.
QemRenderContext* qemrender_init(int32_t version, const QemRenderConfig* config);

// Stops and joins the workers and releases the context. Works still queued
// fail with QEMRENDER_INTERNAL_ERROR and their waiters are woken; they are
// then deleted by their owners as usual. A null context is ignored.
void qemrender_close(QemRenderContext* context);

// Registers (a null function unregisters) one of "error", "trace",
// "malloc", "free", "mallocgpu", "freegpu", "setevent", "resetevent".
// 0, or QEMRENDER_PARAMETER_ERROR for any other name (nothing stored).
// Register before building works.
int qemrender_set_callback(QemRenderContext* context, const char* name, qemrender_function function,
                           void* user);

// "Ok", "NotImplemented", "MallocError", "ParameterError", "InternalError",
// "InitFailed" for 0 to 5, "?" otherwise.
const char* qemrender_error_name(int code);

// Format with printf rules (at most 1023 characters survive) and pass the
// text to the "error" or "trace" callback, whose result they return. Without
// the callback the text goes to the installation log and 0 is returned.
int qemrender_message(QemRenderContext* context, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int qemrender_trace(QemRenderContext* context, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// printf into buffer: writes at most size - 1 bytes, the terminating NUL
// included, and never touches buffer[size - 1]. Returns the length of the
// whole formatted text, or a negative value on a format error.
int qemrender_snprintf(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Image memory: blocks above 1 MiB through the "malloc" callback when it is
// registered, others from the heap aligned to 4096 bytes (*handle null).
// Returns the memory (also stored in *memory); null on failure, which is
// reported. Free a block with the handle its allocation produced.
void* qemrender_alloc(QemRenderContext* context, void** memory, void** handle, int64_t size,
                      const char* text, const char* tag);
void qemrender_free(QemRenderContext* context, void* memory, void* handle);

// Adds the vector (amount, amountAngle) to (*magnitude, *angle); angles in
// degrees. Stores the sum's length and direction (in (-90, 270]) and
// returns the direction.
double qemrender_polar_add(double* magnitude, double* angle, double amount, double amountAngle);

// Composes a gain and offset pair: a stored gain of 0 means unset and takes
// the given pair; otherwise the stored pair becomes (gain * newGain,
// gain * newOffset + offset), the given pair applied first.
void qemrender_gain_offset_combine(double* gain, double* offset, double newGain, double newOffset);

// The render library's colour standard (internal index 0 to 10) of an
// external colour-standard code; 0 for codes without one.
int qemrender_colorstandard(int code);

// The constant 14-float colour matrix (3 x 3 matrix row by row, alpha gain,
// three offsets, alpha offset) that converts the external colour standard
// source into target; the identity for pairs without a conversion.
const float* qemrender_get_colormatrix(int source, int target);

}  // extern "C"
