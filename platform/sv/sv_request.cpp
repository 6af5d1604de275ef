// The request dispatcher of the board driver layer: the record header and
// its version exchange, the choice of the request I/O context, the retry
// while the driver sleeps, the asynchronous start and wait, and the debug
// output.
#include "platform/sv/sv_private.h"

#include "platform/qemlog/QemLog.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <thread>

namespace {

constexpr int kIoctlFailed = SV_ERROR_IOCTL_FAILED;
constexpr int kSleepRetries = 150;
constexpr int kSleepMicroseconds = 100000;

std::atomic<int> gRequestTimeoutMs{10000};

struct Route {
    std::mutex* lock = nullptr;
    qemboard::Overlapped* overlapped = nullptr;
};

// The I/O context a request code uses: long waits (vsync, serial) do not
// hold up the main I/O context.
Route RouteOf(sv_handle* sv, int code, const void* record)
{
    switch (code) {
    case 89: {
        const std::int32_t queue = sv_geti32(record, 16);
        sv_iocontext& io = (queue == 1 || queue == 3) ? sv->inputvsync : (queue == 0 || queue == 2) ? sv->outputvsync
                                                                                                  : sv->main;
        return {&io.lock, &io.overlapped};
    }
    case 16: {
        const std::int32_t subcode = sv_geti32(record, 20);
        if (subcode == 6)
            return {nullptr, &sv->vsyncwaitoutput};
        if (subcode == 5)
            return {nullptr, &sv->vsyncwaitinput};
        return {&sv->main.lock, &sv->main.overlapped};
    }
    case 65:
        return {&sv->serial.lock, &sv->serial.overlapped};
    default:
        return {&sv->main.lock, &sv->main.overlapped};
    }
}

// Waits for a pending request; a driver that does not finish it within the
// time limit has it cancelled.
int WaitPending(sv_handle* sv, void* record, qemboard::Overlapped* overlapped, const char* function)
{
    const int limit = gRequestTimeoutMs.load(std::memory_order_relaxed);
    qemboard::WaitStatus status = qemboard::DeviceWait(sv->device, overlapped, limit);
    if (status == qemboard::WaitStatus::TimedOut) {
        qemboard::DeviceCancel(sv->device, overlapped);
        status = qemboard::DeviceWait(sv->device, overlapped, -1);
        if (status == qemboard::WaitStatus::Finished) {
            // Finished while it was being cancelled.
        } else {
            return sv_fail(SV_ERROR_TIMEOUT, function, __LINE__,
                           "request " + std::to_string(sv_get32(record, 8)) + " not answered within " +
                               std::to_string(limit) + " ms; cancelled");
        }
    }
    switch (status) {
    case qemboard::WaitStatus::Finished: {
        const std::int32_t result = sv_geti32(record, 12);
        return result == SV_ACTIVE ? SV_OK : result;
    }
    case qemboard::WaitStatus::Cancelled:
        return sv_fail(SV_ERROR_CANCELED, function, __LINE__,
                       "request " + std::to_string(sv_get32(record, 8)) + " was cancelled");
    default:
        return sv_fail(kIoctlFailed, function, __LINE__,
                       "waiting for request " + std::to_string(sv_get32(record, 8)) + " failed");
    }
}

// One send of the record and, when it goes pending, the wait for it.
int SendOnce(sv_handle* sv, std::uint32_t ioctl, void* record, qemboard::Overlapped* overlapped, bool wait,
             const char* function)
{
    int error = 0;
    const qemboard::SubmitStatus status =
        qemboard::DeviceSubmit(sv->device, ioctl, record, sv_get32(record, 0), overlapped, &error);
    switch (status) {
    case qemboard::SubmitStatus::Completed:
        return sv_geti32(record, 12);
    case qemboard::SubmitStatus::Pending:
        return wait ? WaitPending(sv, record, overlapped, function) : SV_ACTIVE;
    default:
        return sv_fail(kIoctlFailed, function, __LINE__,
                       "device I/O control of request " + std::to_string(sv_get32(record, 8)) +
                           " failed: " + std::strerror(error));
    }
}

}  // namespace

int sv_fail(int code, const char* function, int line, const std::string& why)
{
    const std::string text = std::string(function) + ": " + why + " (" + std::to_string(code) + " '" +
                             sv_errortext(code) + "')";
    QemCore::Log(QemCore::LogWarning, code, "sv", text.c_str(), __FILE__, line, function);
    return code;
}

int sv_check(sv_handle* sv, const char* function, int line)
{
    if (!sv)
        return sv_fail(SV_ERROR_SVNULL, function, line, "no handle");
    if (sv->magic.load(std::memory_order_acquire) != SV_HANDLE_MAGIC)
        return sv_fail(SV_ERROR_SVMAGIC, function, line, "handle is not open");
    return SV_OK;
}

bool sv_handle_valid(sv_handle* sv)
{
    return sv && sv->magic.load(std::memory_order_acquire) == SV_HANDLE_MAGIC;
}

void sv_record_init(void* record, int size)
{
    std::memset(record, 0, static_cast<std::size_t>(size));
    sv_puti32(record, 0, size);
    sv_puti32(record, 4, SV_REQUEST_VERSION);
}

int sv_request_timeout_set(int milliseconds)
{
    return gRequestTimeoutMs.exchange(milliseconds < 1 ? 1 : milliseconds);
}

int sv_request(sv_handle* sv, int code, void* record)
{
    SV_CHECK(sv);
    if (!record)
        return SV_FAIL(SV_ERROR_PARAMETER, "no record");
    if (sv_geti32(record, 4) != SV_REQUEST_VERSION)
        return SV_FAIL(SV_ERROR_INTERNALMAGIC, "record of request " + std::to_string(code) + " carries version " +
                                                   std::to_string(sv_geti32(record, 4)));
    const Route route = RouteOf(sv, code, record);
    int result = SV_OK;
    for (int sends = 1;; ++sends) {
        {
            // The lock covers one send and its wait; it is free during the
            // sleeps of the retry, so other requests on the same I/O
            // context go on while the driver sleeps.
            std::unique_lock<std::mutex> lock;
            if (route.lock)
                lock = std::unique_lock<std::mutex>(*route.lock);
            sv_puti32(record, 8, code);
            sv_puti32(record, 4, sv->requestversion);
            result = SendOnce(sv, qemboard::IoctlRequest, record, route.overlapped, true, __func__);
            sv_puti32(record, 4, SV_REQUEST_VERSION);
        }
        if (result != SV_ERROR_SLEEPING)
            break;
        sv_usleep(sv, kSleepMicroseconds);
        if (sends >= kSleepRetries)
            break;
    }
    return result;
}

int sv_request_start(sv_handle* sv, int code, void* record, qemboard::Overlapped* overlapped)
{
    SV_CHECK(sv);
    if (!record || !overlapped)
        return SV_FAIL(SV_ERROR_PARAMETER, "no record or overlapped record");
    if (sv_geti32(record, 4) != SV_REQUEST_VERSION)
        return SV_FAIL(SV_ERROR_INTERNALMAGIC, "record of request " + std::to_string(code) + " carries version " +
                                                   std::to_string(sv_geti32(record, 4)));
    sv_puti32(record, 8, code);
    sv_puti32(record, 4, sv->requestversion);
    const int result = SendOnce(sv, qemboard::IoctlRequestAsync, record, overlapped, false, __func__);
    // A pending request's record stays with the driver; its version word is
    // put back when the request has finished.
    if (result != SV_ACTIVE)
        sv_puti32(record, 4, SV_REQUEST_VERSION);
    return result;
}

int sv_request_async(sv_handle* sv, int code, void* record, qemboard::Overlapped* overlapped)
{
    int result = SV_OK;
    for (int sends = 1;; ++sends) {
        result = sv_request_start(sv, code, record, overlapped);
        if (result != SV_ERROR_SLEEPING)
            break;
        sv_usleep(sv, kSleepMicroseconds);
        if (sends >= kSleepRetries)
            break;
    }
    return result;
}

int sv_request_retries()
{
    return kSleepRetries;
}

int sv_request_wait(sv_handle* sv, void* record, qemboard::Overlapped* overlapped, int result)
{
    SV_CHECK(sv);
    if (result != SV_ACTIVE)
        return result;
    if (!record || !overlapped)
        return SV_FAIL(SV_ERROR_PARAMETER, "no record or overlapped record");
    const int done = WaitPending(sv, record, overlapped, __func__);
    sv_puti32(record, 4, SV_REQUEST_VERSION);
    return done;
}

namespace {
std::atomic<sv_sleep_hook> gSleepHook{nullptr};
}  // namespace

void sv_set_sleep_hook(sv_sleep_hook hook)
{
    gSleepHook.store(hook);
}

int sv_usleep(sv_handle* sv, int microseconds)
{
    (void)sv;
    if (const sv_sleep_hook hook = gSleepHook.load()) {
        hook(microseconds);
        return SV_OK;
    }
    const int ms = microseconds / 1000;
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return SV_OK;
}

int sv_debugoutput(sv_handle* sv, const char* format, ...)
{
    alignas(8) std::uint8_t record[536];
    sv_record_init(record, sizeof record);
    char* text = reinterpret_cast<char*>(record + 24);
    va_list args;
    va_start(args, format);
    const int n = format ? std::vsnprintf(text, 512, format, args) : 0;
    va_end(args);
    if (n < 0)
        text[0] = '\0';
    QemCore::Log(QemCore::LogDebug, 0, "sv", text, __FILE__, __LINE__, __func__);
    return sv_request(sv, 39, record);
}
