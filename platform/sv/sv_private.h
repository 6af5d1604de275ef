// Inner parts of the board driver layer: the handle with its request I/O
// contexts, record word access and the layer's own failure log. Only the
// files of platform/sv include it.
#pragma once

#include "platform/sv/sv.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

constexpr std::uint32_t SV_HANDLE_MAGIC = 0x47615743;

// One request I/O context: requests that use it are serialised by its lock
// and share its overlapped record.
struct sv_iocontext {
    std::mutex lock;
    qemboard::Overlapped overlapped;
};

struct sv_memregion {
    bool fetched = false;
    bool mapped = false;
    std::int32_t refcount = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t word = 0;
    std::uint8_t* usable = nullptr;
    std::uint64_t usablesize = 0;
    std::uint8_t* base = nullptr;
    std::uint64_t mappedsize = 0;
};

struct sv_memwindow {
    std::uint64_t address = 0;
    std::uint32_t size = 0;
};

struct sv_handle {
    std::atomic<std::uint32_t> magic{0};
    std::int32_t requestversion = SV_REQUEST_VERSION;
    std::uint32_t driverversion = 0;
    std::int32_t devicetype = 0;
    std::uint32_t dmaengine = 0;
    std::uint32_t replyword32 = 0;
    std::uint32_t replyword40 = 0;
    std::int32_t card = 0;
    std::int32_t channel = 0;
    qemboard::DeviceHandle device = qemboard::InvalidDevice;
    char devicepath[68] = {};
    std::atomic<std::uint32_t> dmatoggle{0};
    // The open request stays pending at the driver for the handle's life.
    alignas(8) std::uint8_t openrecord[64] = {};
    qemboard::Overlapped openoverlapped;
    sv_iocontext main;
    sv_iocontext outputvsync;
    sv_iocontext inputvsync;
    sv_iocontext serial;
    sv_iocontext dmatohost;
    sv_iocontext dmatocard;
    // Vsync waits on their own overlapped records, without a lock.
    qemboard::Overlapped vsyncwaitoutput;
    qemboard::Overlapped vsyncwaitinput;
    std::mutex maplock;
    sv_memregion regions[3];
    sv_memwindow windows[8];
    int windowcount = 0;
    std::uint8_t* vdcpaddress = nullptr;
    std::uint32_t vdcpsize = 0;
    // Last partial 256-byte unit of a DMA, per direction, under the DMA
    // I/O context's lock.
    alignas(64) std::uint8_t bouncetohost[256] = {};
    alignas(64) std::uint8_t bouncetocard[256] = {};
};

// Request codes that more than one file of the layer sends.
namespace sv_codes {
constexpr int kSerialRequest = 65;   // RS-422 port data (control) and multi-device data (memory)
constexpr int kMappingRequest = 79;  // board memory mapping and its windows
}  // namespace sv_codes

// Little-endian words of a request record.
inline std::uint32_t sv_get32(const void* record, std::uint32_t offset)
{
    std::uint32_t v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(record) + offset, 4);
    return v;
}
inline std::int32_t sv_geti32(const void* record, std::uint32_t offset)
{
    return static_cast<std::int32_t>(sv_get32(record, offset));
}
inline void sv_put32(void* record, std::uint32_t offset, std::uint32_t value)
{
    std::memcpy(static_cast<std::uint8_t*>(record) + offset, &value, 4);
}
inline void sv_puti32(void* record, std::uint32_t offset, std::int32_t value)
{
    sv_put32(record, offset, static_cast<std::uint32_t>(value));
}
inline std::uint64_t sv_get64(const void* record, std::uint32_t offset)
{
    std::uint64_t v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(record) + offset, 8);
    return v;
}
inline void sv_put64(void* record, std::uint32_t offset, std::uint64_t value)
{
    std::memcpy(static_cast<std::uint8_t*>(record) + offset, &value, 8);
}
// (word at high << 32) | word at low
inline std::uint64_t sv_pair64(const void* record, std::uint32_t high, std::uint32_t low)
{
    return (static_cast<std::uint64_t>(sv_get32(record, high)) << 32) | sv_get32(record, low);
}

// Logs a failure that the layer itself found and returns its code.
int sv_fail(int code, const char* function, int line, const std::string& why);
#define SV_FAIL(code, why) sv_fail((code), __func__, __LINE__, (why))

// The common handle check: 0, or SV_ERROR_SVNULL / SV_ERROR_SVMAGIC (logged).
int sv_check(sv_handle* sv, const char* function, int line);
#define SV_CHECK(sv)                                     \
    do {                                                 \
        const int svCheckResult = sv_check((sv), __func__, __LINE__); \
        if (svCheckResult != SV_OK)                      \
            return svCheckResult;                        \
    } while (0)

bool sv_handle_valid(sv_handle* sv);

// One asynchronous send without the retry while the driver sleeps: callers
// that hold a lock of their own retry with it released (SV_ERROR_SLEEPING
// asks for a sleep of 100 ms and another send, sv_request_retries() sends
// in all).
int sv_request_start(sv_handle* sv, int code, void* record, qemboard::Overlapped* overlapped);
int sv_request_retries();
// The wait of sv_usleep: the calling thread sleeps unless a hook is set
// (tests count the waits instead of spending them); null restores sleeping.
using sv_sleep_hook = void (*)(int microseconds);
void sv_set_sleep_hook(sv_sleep_hook hook);

// Render API internals shared by its two files: list moves under the
// render lock, the board memory requests and the common push checks.
void sv_render_move(sv_render_handle* render, sv_render_context* context, int list);
int sv_render_memory_alloc(sv_handle* sv, std::uint32_t size, std::uint32_t* handle, std::uint64_t* offset,
                           std::uint32_t* granted);
int sv_render_memory_free(sv_handle* sv, int kind, std::uint32_t handle, std::uint64_t offset, std::uint32_t size);
