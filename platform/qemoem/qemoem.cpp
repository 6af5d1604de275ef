// qemoem over the board transport: device strings, the open handshake that
// stays pending for the handle's life, the debug print, the monitor EDID
// request and plain driver requests.
#include "platform/qemoem/qemoem.h"

#include "platform/board/BoardTransport.h"
#include "platform/qemlog/QemLog.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>

// One open board. The driver may still use openrecord and openoverlapped while the open request is
// pending, so the handle must keep its address and may be freed only through Release, which
// cancels first.
struct qemoem_handle {
    qemboard::DeviceHandle device = qemboard::InvalidDevice;
    int card = 0;
    char path[32] = {};
    // The open handshake stays pending at the driver while the handle lives.
    alignas(8) std::uint8_t openrecord[64] = {};
    qemboard::Overlapped openoverlapped;
};

namespace {

constexpr const char* kModule = "qemoem";
constexpr std::uint32_t kOpenRequest = 15;
constexpr std::uint32_t kDebugPrintRequest = 34;
constexpr std::uint32_t kMonitorInfoRequest = 42;
constexpr int kMonitorBytes = 256;

// Handles that are open now: a handle is checked against them before use,
// so that a closed or foreign pointer is refused instead of followed.
std::mutex gHandlesLock;
// Guarded by gHandlesLock. sv_openex adds a handle once opening has succeeded, and sv_close takes
// it out before freeing it.
std::set<const qemoem_handle*> gHandles;

// Logs the reason with the code appended and returns the code, so a caller can report and leave in
// one statement.
int Fail(int code, int level, const char* function, int line, const std::string& why)
{
    const std::string text = why + " (" + std::to_string(code) + ")";
    QemCore::Log(level, code, kModule, text.c_str(), __FILE__, line, function);
    return code;
}
// A macro, so that __func__ and __LINE__ name the place of the failure and not Fail itself.
#define QEMOEM_FAIL(code, why) Fail((code), QemCore::LogWarning, __func__, __LINE__, (why))

// Fields of a request record are 32-bit words in the machine's byte order: total size at 0,
// version at 4, request number at 8, the driver's result at 12, and the arguments from 16 on.
void Put32(std::uint8_t* r, std::uint32_t offset, std::uint32_t value)
{
    std::memcpy(r + offset, &value, 4);
}
std::uint32_t Get32(const std::uint8_t* r, std::uint32_t offset)
{
    std::uint32_t v;
    std::memcpy(&v, r + offset, 4);
    return v;
}

int Check(const qemoem_handle* handle, const char* function, int line)
{
    if (!handle)
        return Fail(qemoem::kErrorHandleNull, QemCore::LogWarning, function, line, "no handle");
    std::lock_guard lock(gHandlesLock);
    // Looks up the pointer value alone; nothing behind it is read before it is known to be in the
    // set.
    if (!gHandles.count(handle))
        return Fail(qemoem::kErrorHandleInvalid, QemCore::LogWarning, function, line, "not an open handle");
    return qemoem::kOk;
}
// Has to be a macro because it returns from the function that uses it. The do/while makes it one
// statement.
#define QEMOEM_CHECK(handle)                                      \
    do {                                                          \
        const int qemoemCheck = Check((handle), __func__, __LINE__); \
        if (qemoemCheck != qemoem::kOk)                           \
            return qemoemCheck;                                   \
    } while (0)

// "PCI,card:N" or "PCI": the card number; false for anything else.
bool ParseDevice(const char* device, int& card)
{
    card = 0;
    if (!device || std::strncmp(device, "PCI", 3) != 0)
        return false;
    const char* p = device + 3;
    if (*p == '\0')
        return true;
    if (std::strncmp(p, ",card:", 6) != 0)
        return false;
    p += 6;
    long value = 0;
    int digits = 0;
    // Stopping after four digits keeps the value small whatever the length of the string. A fifth
    // digit is left at *p and refused by the end check below: "PCI,card:0015" gives 15, while
    // "PCI,card:00015" and "PCI,card:16" fail.
    while (*p >= '0' && *p <= '9' && digits < 4) {
        value = value * 10 + (*p++ - '0');
        ++digits;
    }
    if (digits == 0 || *p != '\0' || value > 15)
        return false;
    card = static_cast<int>(value);
    return true;
}

// Sends a record and waits for the driver's answer: its result word, or
// kErrorIoctlFailed when the transport refused to carry it.
int Send(qemoem_handle* handle, std::uint8_t* record, std::uint32_t size, const char* function)
{
    int error = 0;
    const qemboard::SubmitStatus status =
        qemboard::DeviceSubmit(handle->device, qemboard::IoctlRequest, record, size, nullptr, &error);
    // No overlapped is passed, so anything but Completed means there is no answer to read. This
    // failure is logged here, which is why callers pass kErrorIoctlFailed on without logging it
    // again.
    if (status != qemboard::SubmitStatus::Completed)
        return Fail(qemoem::kErrorIoctlFailed, QemCore::LogWarning, function, __LINE__,
                    std::string(handle->path) + ": request " + std::to_string(Get32(record, 8)) +
                        " not carried: " + std::strerror(error));
    // The driver answers in the same record, so the caller finds the returned data there too.
    return static_cast<int>(Get32(record, 12));
}

// Also serves handles that are only partly set up: without a device it just deletes. A handle
// listed in gHandles must be taken out first.
void Release(qemoem_handle* handle)
{
    if (handle->device != qemboard::InvalidDevice) {
        // Cancelled before closing and deleting, because the pending open request still refers to
        // memory inside the handle.
        qemboard::DeviceCancel(handle->device, nullptr);
        qemboard::DeviceClose(handle->device);
    }
    delete handle;
}

}  // namespace

int sv_openex(qemoem_handle** place, const char* device, int openmode, int openflags, int reserved1, int reserved2)
{
    if (!place)
        return QEMOEM_FAIL(qemoem::kErrorParameter, "no place for the handle");
    *place = nullptr;
    if (reserved1 != 0 || reserved2 != 0)
        return QEMOEM_FAIL(qemoem::kErrorParameter, "reserved arguments must be 0");
    int card = 0;
    if (!ParseDevice(device, card))
        return QEMOEM_FAIL(qemoem::kErrorOpenString,
                           std::string("device string \"") + (device ? device : "") + "\" is not PCI,card:N");
    // The parentheses zero the plain members, and nothrow turns a lack of memory into an error
    // code instead of an exception.
    qemoem_handle* handle = new (std::nothrow) qemoem_handle();
    if (!handle)
        return QEMOEM_FAIL(qemoem::kErrorMalloc, "no memory for the handle");
    handle->card = card;
    std::snprintf(handle->path, sizeof handle->path, "\\\\.\\QEMDriver%d", card);
    if (!handle->openoverlapped.Create()) {
        // Saved first, since the clean-up in Release may change errno.
        const int error = errno;
        Release(handle);
        return QEMOEM_FAIL(qemoem::kErrorMalloc, std::string("event cannot be created: ") + std::strerror(error));
    }
    int error = 0;
    handle->device = qemboard::DeviceOpen(handle->path, &error);
    if (handle->device == qemboard::InvalidDevice) {
        // Copied because Release deletes the handle and its path with it, and the messages below
        // still need the text.
        const std::string path = handle->path;
        Release(handle);
        if (error == EACCES)
            return QEMOEM_FAIL(qemoem::kErrorDeviceInUse, path + ": access denied");
        // Callers count boards by opening them until one is missing.
        return Fail(qemoem::kErrorDeviceNotFound, QemCore::LogNotice, __func__, __LINE__,
                    path + ": " + std::strerror(error));
    }
    // The result word at 12 is left at zero from construction, as are the words between the flags
    // at 20 and the card at 48.
    std::uint8_t* r = handle->openrecord;
    Put32(r, 0, sizeof handle->openrecord);
    Put32(r, 4, static_cast<std::uint32_t>(qemoem::kRequestVersion));
    Put32(r, 8, kOpenRequest);
    Put32(r, 16, static_cast<std::uint32_t>(openmode));
    Put32(r, 20, static_cast<std::uint32_t>(openflags));
    Put32(r, 48, static_cast<std::uint32_t>(card));
    // With the overlapped given, the call can return while the request is still pending. That
    // counts as a successful open: only a failed submission or an immediate refusal ends it.
    const qemboard::SubmitStatus status = qemboard::DeviceSubmit(
        handle->device, qemboard::IoctlRequest, r, sizeof handle->openrecord, &handle->openoverlapped, &error);
    if (status == qemboard::SubmitStatus::Failed) {
        const std::string path = handle->path;
        Release(handle);
        return QEMOEM_FAIL(qemoem::kErrorIoctlFailed, path + ": open handshake not carried: " + std::strerror(error));
    }
    // Completed at once means that the driver has already answered, so its result word decides.
    // For a pending request that word says nothing yet and is not read.
    if (status == qemboard::SubmitStatus::Completed) {
        const int result = static_cast<int>(Get32(r, 12));
        if (result != qemoem::kOk) {
            const std::string path = handle->path;
            Release(handle);
            return QEMOEM_FAIL(result, path + ": open handshake refused by the driver");
        }
    }
    {
        std::lock_guard lock(gHandlesLock);
        // Registered last, so the failure paths above can release the handle without removing it
        // from the set.
        gHandles.insert(handle);
    }
    *place = handle;
    return qemoem::kOk;
}

int sv_close(qemoem_handle* handle)
{
    QEMOEM_CHECK(handle);
    {
        std::lock_guard lock(gHandlesLock);
        // Taken out before the release, so that from here on Check refuses the pointer, a second
        // sv_close included.
        gHandles.erase(handle);
    }
    Release(handle);
    return qemoem::kOk;
}

int sv_debugprint(qemoem_handle* handle, char* buffer, int size, int* count)
{
    // Done before any check, so a caller who ignores the error code still reads a length of 0.
    if (count)
        *count = 0;
    QEMOEM_CHECK(handle);
    if (!buffer || !count || size < 0)
        return QEMOEM_FAIL(qemoem::kErrorParameter, "no buffer or count");
    // One call fetches one chunk at most, however large the buffer is. A size of 0 is allowed and
    // asks for nothing.
    const std::uint32_t want = static_cast<std::uint32_t>(std::min(size, qemoem::kDebugPrintChunk));
    alignas(8) std::uint8_t r[24 + qemoem::kDebugPrintChunk];
    std::memset(r, 0, 24);
    Put32(r, 0, sizeof r);
    Put32(r, 4, static_cast<std::uint32_t>(qemoem::kRequestVersion));
    Put32(r, 8, kDebugPrintRequest);
    Put32(r, 16, want);
    const int result = Send(handle, r, sizeof r, __func__);
    if (result != qemoem::kOk)
        return result == qemoem::kErrorIoctlFailed ? result
                                                    : QEMOEM_FAIL(result, std::string(handle->path) +
                                                                              ": debug print refused by the driver");
    // The driver's own count is capped by what was asked for, which keeps the copy within both the
    // record and the caller's buffer. No terminating zero is added; *count is the only length.
    const std::uint32_t got = std::min(Get32(r, 20), want);
    std::memcpy(buffer, r + 24, got);
    *count = static_cast<int>(got);
    return qemoem::kOk;
}

int sv_monitorinfo(qemoem_handle* handle, int monitor, void* buffer, int size)
{
    QEMOEM_CHECK(handle);
    if (!buffer || size < 0)
        return QEMOEM_FAIL(qemoem::kErrorParameter, "no buffer");
    // A size of 128 asks for 128 bytes, a size of 1000 for 256.
    const std::uint32_t want = static_cast<std::uint32_t>(std::min(size, kMonitorBytes));
    alignas(8) std::uint8_t r[24 + kMonitorBytes];
    std::memset(r, 0, sizeof r);
    Put32(r, 0, sizeof r);
    Put32(r, 4, static_cast<std::uint32_t>(qemoem::kRequestVersion));
    Put32(r, 8, kMonitorInfoRequest);
    Put32(r, 16, static_cast<std::uint32_t>(monitor));
    Put32(r, 20, want);
    const int result = Send(handle, r, sizeof r, __func__);
    // Tested ahead of the general refusal, so that it is logged as information and not as a
    // warning. The caller still gets kErrorNoData.
    if (result == qemoem::kErrorNoData) {
        // No monitor there: an answer, not a fault.
        return Fail(result, QemCore::LogInfo, __func__, __LINE__,
                    std::string(handle->path) + ": no monitor " + std::to_string(monitor));
    }
    if (result != qemoem::kOk)
        return result == qemoem::kErrorIoctlFailed ? result
                                                    : QEMOEM_FAIL(result, std::string(handle->path) +
                                                                              ": monitor request refused by the driver");
    // Copies the smaller of what the driver reports and what was asked for. The caller is not told
    // how many bytes that was, and the rest of the buffer stays untouched.
    std::memcpy(buffer, r + 24, std::min(Get32(r, 20), want));
    return qemoem::kOk;
}

int ps_driver_call(qemoem_handle* handle, int code, void* request)
{
    QEMOEM_CHECK(handle);
    if (!request)
        return QEMOEM_FAIL(qemoem::kErrorParameter, "no request record");
    auto* r = static_cast<std::uint8_t*>(request);
    // The record's first word states its length, and that many bytes must really lie behind the
    // pointer. Below 16 the four leading words, result included, would not fit.
    const std::uint32_t size = Get32(r, 0);
    if (size < 16 || size > static_cast<std::uint32_t>(qemoem::kMaxRequestBytes))
        return QEMOEM_FAIL(qemoem::kErrorBufferSize, "request " + std::to_string(code) + " with a record of " +
                                                         std::to_string(size) + " bytes");
    // The code argument replaces whatever request number the record held, while the version at 4
    // stays as the caller set it.
    Put32(r, 8, static_cast<std::uint32_t>(code));
    // Cleared so that a record used before does not bring its old result into this request.
    Put32(r, 12, 0);
    const int result = Send(handle, r, size, __func__);
    // A transport failure has been logged by Send already; only a refusal by the driver is
    // reported here.
    if (result != qemoem::kOk && result != qemoem::kErrorIoctlFailed)
        return QEMOEM_FAIL(result, std::string(handle->path) + ": request " + std::to_string(code) +
                                       " refused by the driver");
    return result;
}
