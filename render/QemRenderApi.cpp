// The C entry points of the render context: creation and close, callbacks,
// messages, memory and the small numeric helpers.
#include "render/qemrender.h"

#include "platform/os/AlignedMemory.h"
#include "render/QemRenderContext.h"
#include "render/RenderLog.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// Measured in bytes and compared with >, so a request of exactly 1048576 still takes the aligned
// heap path in qemrender_alloc.
const std::int64_t kCallbackAllocationAbove = 1048576;
const std::size_t kImageAlignment = 4096;
// Message text is cut after 1023 characters; the last byte is kept for the terminator.
const std::size_t kMessageBuffer = 1024;
const double kPi = 3.1415926535898;

// Formats into a stack buffer and hands the text to the chosen callback, whose return value
// becomes the result. Without a callback the result is 0.
int SendMessage(QemRenderContext* context, QemRenderContext::Callback which, const char* format,
                std::va_list args)
{
    char text[kMessageBuffer];
    // A negative result means formatting failed and the buffer content can't be relied on, so the
    // text becomes an empty string and the callback is still called.
    const int n = std::vsnprintf(text, sizeof(text), format, args);
    if (n < 0)
        text[0] = '\0';
    text[sizeof(text) - 1] = '\0';
    // The local copy keeps the function that is tested, the one that is called and its user
    // pointer from the same lookup.
    const QemRenderContext::CallbackPair cb = context->GetCallback(which);
    if (cb.function)
        return reinterpret_cast<qemrender_error_function>(cb.function)(cb.user, text);
    // Without the caller's callback the text still reaches the
    // installation's log; the library itself never prints.
    QEMRENDER_LOG(which == QemRenderContext::CallbackError ? QemCore::LogError : QemCore::LogDebug, text);
    return 0;
}

}  // namespace

extern "C" {

QemRenderContext* qemrender_init(int32_t version, const QemRenderConfig* config)
{
    if (version != QEMRENDER_CONFIG_VERSION) {
        QEMRENDER_LOG(QemCore::LogError,
                      ("qemrender_init - version " + std::to_string(version) + " is not 3").c_str());
        return nullptr;
    }
    if (!config) {
        QEMRENDER_LOG(QemCore::LogError, "qemrender_init - config == NULL");
        return nullptr;
    }
    const int threads = QemRenderThreadCount(config->threads, config->fraction, QemRenderProcessorCount());
    // With nothrow, a failed allocation of the object gives a null pointer to test here instead of
    // std::bad_alloc.
    QemRenderContext* context = new (std::nothrow) QemRenderContext(threads);
    if (!context) {
        QEMRENDER_LOG(QemCore::LogError, "qemrender_init - context not allocated");
        return nullptr;
    }
    // A context whose workers did not start is deleted here, because the caller gets null and has
    // nothing to close.
    if (!context->Start()) {
        QEMRENDER_LOG(QemCore::LogError, ("qemrender_init - none of " + std::to_string(threads) +
                                          " worker threads started").c_str());
        delete context;
        return nullptr;
    }
    return context;
}

void qemrender_close(QemRenderContext* context)
{
    // Deleting null does nothing, so closing a null context is allowed.
    delete context;
}

int qemrender_set_callback(QemRenderContext* context, const char* name, qemrender_function function,
                           void* user)
{
    if (context->SetCallback(name, function, user))
        return QEMRENDER_OK;
    qemrender_message(context, "qemrender_set_callback - unknown callback name \"%s\"\n",
                      name ? name : "(null)");
    return QEMRENDER_PARAMETER_ERROR;
}

const char* qemrender_error_name(int code)
{
    static const char* const names[] = {"Ok",           "NotImplemented", "MallocError",
                                        "ParameterError", "InternalError", "InitFailed"};
    // The limit follows the array's size, so a name appended to the table is accepted without a
    // change here. Today codes 0 to 5 have names and 6 gives "?".
    if (code < 0 || code >= static_cast<int>(sizeof(names) / sizeof(names[0])))
        return "?";
    return names[code];
}

int qemrender_message(QemRenderContext* context, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    const int result = SendMessage(context, QemRenderContext::CallbackError, format, args);
    va_end(args);
    return result;
}

int qemrender_trace(QemRenderContext* context, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    const int result = SendMessage(context, QemRenderContext::CallbackTrace, format, args);
    va_end(args);
    return result;
}

// With size 8, vsnprintf is given 7: at most 6 characters and a terminator are written, and byte 7
// is untouched. Sizes 0 and 1 write nothing, not even a terminator. The result is the length of
// the full text, even when it was cut.
int qemrender_snprintf(char* buffer, size_t size, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    // The last byte stays as the caller left it.
    const int result = std::vsnprintf(buffer, size > 0 ? size - 1 : 0, format, args);
    va_end(args);
    return result;
}

void* qemrender_alloc(QemRenderContext* context, void** memory, void** handle, int64_t size,
                      const char* text, const char* tag)
{
    // This test must come before the unsigned comparison further down, where a negative size would
    // turn into a huge one.
    if (size < 0) {
        *memory = nullptr;
        *handle = nullptr;
        qemrender_message(context, "qemrender_alloc - negative size %lld for %s\n",
                          static_cast<long long>(size), tag ? tag : "");
        return nullptr;
    }
    if (size > kCallbackAllocationAbove) {
        const QemRenderContext::CallbackPair cb = context->GetCallback(QemRenderContext::CallbackMalloc);
        if (cb.function) {
            // On this path *memory and *handle are left to the callback. A null result is reported
            // and returned; there is no second attempt on the heap.
            void* result = reinterpret_cast<qemrender_malloc_function>(cb.function)(
                cb.user, memory, handle, size, text ? text : "", tag ? tag : "");
            if (!result)
                qemrender_message(context, "qemrender_alloc - %lld bytes for %s not allocated\n",
                                  static_cast<long long>(size), tag ? tag : "");
            return result;
        }
    }
    // The comparison matters where size_t is narrower than 64 bits: the cast below would otherwise
    // shorten the size and yield too small a block.
    void* block = static_cast<std::uint64_t>(size) > SIZE_MAX
                      ? nullptr
                      : qemos::AllocateAligned(static_cast<std::size_t>(size), kImageAlignment, nullptr);
    *memory = block;
    *handle = nullptr;
    if (!block)
        qemrender_message(context, "qemrender_alloc - %lld bytes for %s not allocated\n",
                          static_cast<long long>(size), tag ? tag : "");
    return block;
}

void qemrender_free(QemRenderContext* context, void* memory, void* handle)
{
    // The handle alone tells the two allocators apart: qemrender_alloc sets it to null for its own
    // heap blocks, and those reach std::free below.
    if (handle) {
        const QemRenderContext::CallbackPair cb = context->GetCallback(QemRenderContext::CallbackFree);
        if (cb.function) {
            reinterpret_cast<qemrender_free_function>(cb.function)(cb.user, memory, handle);
            return;
        }
        // The block came from the caller's allocator: the heap must not
        // release it.
        qemrender_message(context, "qemrender_free - block with a handle but no \"free\" callback, kept\n");
        return;
    }
    std::free(memory);
}

// Adds two vectors given as length and angle in degrees, and returns the new angle. Length 1 at
// 180 plus length 1 at 90 gives x = -1, y = 1, so atan yields -45 and the x < 0 case adds 180: 135
// degrees, length 1.414. Angles range from -90 to 270; a zero sum gives 90.
double qemrender_polar_add(double* magnitude, double* angle, double amount, double amountAngle)
{
    const double a = *angle * kPi / 180.0;
    const double b = amountAngle * kPi / 180.0;
    const double x = *magnitude * std::cos(a) + amount * std::cos(b);
    const double y = *magnitude * std::sin(a) + amount * std::sin(b);
    double result;
    if (x > 0.0)
        result = std::atan(y / x) * 180.0 / kPi;
    else if (x < 0.0)
        result = std::atan(y / x) * 180.0 / kPi + 180.0;
    else
        result = y >= 0.0 ? 90.0 : -90.0;
    *magnitude = std::sqrt(x * x + y * y);
    *angle = result;
    return result;
}

// The result applies the new pair first and the old one to its output. Old gain 2, offset 1 with
// new gain 3, offset 4 gives offset 2 * 4 + 1 = 9 and gain 6. The offset is updated first because
// it needs the old gain.
void qemrender_gain_offset_combine(double* gain, double* offset, double newGain, double newOffset)
{
    // A gain of 0 counts as no pair yet: the new pair replaces it, and the old offset is dropped
    // too.
    if (*gain == 0.0) {
        *gain = newGain;
        *offset = newOffset;
        return;
    }
    *offset = *gain * newOffset + *offset;
    *gain = *gain * newGain;
}

}  // extern "C"
