// Board memory mapping (reference counted), memory windows, memory DMA
// with its asynchronous form, vertical-sync waits and time counters, the
// debug dump, multi-device data, caption data and the two audio block
// re-orderings used around DMA.
#include "platform/sv/sv_private.h"

#include <algorithm>

namespace {

constexpr int kVsyncRequest = 16;
constexpr int kDebugDumpRequest = 38;
constexpr int kTimeRequest = 61;
constexpr int kDmaRequest = 77;
constexpr int kCaptionRequest = 149;
constexpr int kWindowCountRequest = 156;
constexpr std::uint32_t kDmaUnit = 256;
constexpr std::uint32_t kHeaderAreaStart = 4096;

int MappingRequest(sv_handle* sv, int subcode, std::uint64_t address, std::uint32_t size, int window,
                   std::uint8_t* r)
{
    sv_record_init(r, 48);
    sv_put64(r, 16, address);
    sv_put32(r, 24, size);
    sv_puti32(r, 28, subcode);
    sv_puti32(r, 44, window);
    return sv_request(sv, sv_codes::kMappingRequest, r);
}

// Engine code and memory selector of the next DMA request: with two engines
// per direction the handle alternates between them.
std::uint32_t DmaSelector(sv_handle* sv, bool toHost, std::uint32_t memoryword)
{
    bool alternate = false;
    if (sv->dmaengine & 1)
        alternate = (sv->dmatoggle.fetch_xor(1, std::memory_order_relaxed) ^ 1) != 0;
    else
        sv->dmatoggle.store(0, std::memory_order_relaxed);
    const std::uint32_t engine = toHost ? (alternate ? 5 : 4) : (alternate ? 3 : 2);
    if (memoryword & 0xFFFF0000u)
        return memoryword;
    return (engine << 16) | (memoryword & 0xFFFF);
}

void FillDma(std::uint8_t* r, bool toHost, const void* host, std::uint32_t board, std::uint32_t bytes,
             std::uint32_t selector)
{
    sv_record_init(r, 80);
    sv_put64(r, 16, reinterpret_cast<std::uintptr_t>(host));
    sv_put32(r, 24, bytes);
    sv_put32(r, 28, toHost ? 1 : 0);
    sv_put32(r, 36, board);
    sv_put32(r, 64, selector);
}

// A DMA on the handle's own I/O context of the direction, waited for. A
// tail (bytes below 256) goes through the handle's bounce buffer of the
// direction, so that the board moves a whole unit and the host buffer is
// read or written only as far as it goes. The context's lock covers one
// send and its wait; it is free during the sleeps while the driver sleeps.
int SyncDma(sv_handle* sv, bool toHost, void* host, std::uint32_t board, std::uint32_t bytes,
            std::uint32_t memoryword, bool tail)
{
    sv_iocontext& io = toHost ? sv->dmatohost : sv->dmatocard;
    std::uint8_t* bounce = toHost ? sv->bouncetohost : sv->bouncetocard;
    int result = SV_OK;
    for (int sends = 1;; ++sends) {
        {
            std::lock_guard<std::mutex> lock(io.lock);
            if (tail && !toHost) {
                std::memcpy(bounce, host, bytes);
                std::memset(bounce + bytes, 0, kDmaUnit - bytes);
            }
            alignas(8) std::uint8_t r[80];
            FillDma(r, toHost, tail ? bounce : host, board, tail ? kDmaUnit : bytes,
                    DmaSelector(sv, toHost, memoryword));
            const int started = sv_request_start(sv, kDmaRequest, r, &io.overlapped);
            result = sv_request_wait(sv, r, &io.overlapped, started);
            if (tail && toHost && result == SV_OK)
                std::memcpy(host, bounce, bytes);
        }
        if (result != SV_ERROR_SLEEPING)
            break;
        sv_usleep(sv, 100000);
        if (sends >= sv_request_retries())
            break;
    }
    return result;
}

}  // namespace

bool sv_overlapped_dma_init(sv_overlapped_dma* record)
{
    if (!record)
        return false;
    if (!record->overlapped.Create()) {
        sv_fail(SV_ERROR_MALLOC, __func__, __LINE__, std::string("event cannot be created: ") + std::strerror(errno));
        return false;
    }
    return true;
}

int sv_mapmem_acquire(sv_handle* sv, int region1, int region2, int map)
{
    SV_CHECK(sv);
    if (region1 != 0 || region2 != 0)
        return SV_FAIL(SV_ERROR_PROGRAM, "regions 1 and 2 cannot be mapped");
    int result = SV_OK;
    {
        std::lock_guard<std::mutex> lock(sv->maplock);
        for (int i = 0; i < 3; ++i) {
            sv_memregion& region = sv->regions[i];
            if (region.fetched)
                continue;
            alignas(8) std::uint8_t r[48];
            result = MappingRequest(sv, i == 2 ? 10 : 0, 0, 0, 0, r);
            region.start = sv_get32(r, 32);
            region.end = sv_get32(r, 36);
            region.word = sv_get32(r, 40);
            region.fetched = true;
        }
        sv_memregion& region3 = sv->regions[2];
        if (map && result == SV_OK) {
            if (!region3.mapped) {
                alignas(8) std::uint8_t r[48];
                result = MappingRequest(sv, 6, 0, 0xFFFFFFFFu, 0, r);
                if (result == SV_OK) {
                    region3.base = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(sv_get64(r, 16)));
                    region3.mappedsize = sv_get32(r, 24);
                    region3.usable = region3.base + region3.start;
                    region3.usablesize = region3.end > region3.start ? region3.end - region3.start : 0;
                    region3.mapped = true;
                } else {
                    region3.base = nullptr;
                    region3.mappedsize = 0;
                }
            }
            if (result == SV_OK)
                ++region3.refcount;
        }
    }
    return result;
}

int sv_mapmem_release(sv_handle* sv, int region1, int region2, int region3)
{
    SV_CHECK(sv);
    std::lock_guard<std::mutex> lock(sv->maplock);
    const int flags[3] = {region1, region2, region3};
    for (int i = 0; i < 3; ++i) {
        if (flags[i] && sv->regions[i].mapped)
            --sv->regions[i].refcount;
    }
    sv_memregion& region = sv->regions[2];
    if (!region.mapped || region.refcount > 0)
        return SV_OK;
    region.mapped = false;
    alignas(8) std::uint8_t r[48];
    const int result = MappingRequest(sv, 5, reinterpret_cast<std::uintptr_t>(region.base),
                                      static_cast<std::uint32_t>(region.mappedsize), 0, r);
    region.base = nullptr;
    region.mappedsize = 0;
    region.usable = nullptr;
    region.usablesize = 0;
    region.refcount = 0;
    return result;
}

int sv_mapmem_headeroffset(sv_handle* sv, std::uint32_t offset, void** pointer)
{
    SV_CHECK(sv);
    if (!pointer)
        return SV_FAIL(SV_ERROR_PARAMETER, "no place for the pointer");
    std::lock_guard<std::mutex> lock(sv->maplock);
    const sv_memregion& region = sv->regions[2];
    if (!region.mapped)
        return SV_FAIL(SV_ERROR_PROGRAM, "board memory is not mapped");
    // The pointer must lie inside the mapping: an offset at its end would
    // point past it.
    if (offset < kHeaderAreaStart || offset >= region.mappedsize)
        return SV_FAIL(SV_ERROR_PARAMETER, "header offset " + std::to_string(offset) + " outside 4096 to " +
                                               std::to_string(region.mappedsize));
    *pointer = region.base + offset;
    return SV_OK;
}

int sv_memwindow_map(sv_handle* sv)
{
    SV_CHECK(sv);
    for (const sv_memwindow& w : sv->windows) {
        if (w.address || w.size)
            return SV_FAIL(SV_ERROR_MMAPFAILED, "memory windows are mapped already");
    }
    alignas(8) std::uint8_t r[144];
    sv_record_init(r, sizeof r);
    int result = sv_request(sv, kWindowCountRequest, r);
    const int offered = std::clamp(sv_geti32(r, 16), 0, 8);
    for (int i = 0; result == SV_OK && i < offered; ++i) {
        alignas(8) std::uint8_t m[48];
        result = MappingRequest(sv, 16, 0, 0, i, m);
        if (result == SV_OK) {
            sv->windows[i].address = sv_get64(m, 16);
            sv->windows[i].size = sv_get32(m, 24);
            sv->windowcount = i + 1;
        }
    }
    if (result != SV_OK)
        sv_memwindow_unmap(sv);
    return result;
}

int sv_memwindow_unmap(sv_handle* sv)
{
    SV_CHECK(sv);
    int last = SV_OK;
    for (int i = 0; i < sv->windowcount; ++i) {
        alignas(8) std::uint8_t r[48];
        const int result = MappingRequest(sv, 17, sv->windows[i].address, sv->windows[i].size, i, r);
        if (result != SV_OK)
            last = result;
    }
    for (sv_memwindow& w : sv->windows)
        w = sv_memwindow();
    sv->windowcount = 0;
    return last;
}

int sv_memory_dma(sv_handle* sv, int direction, void* host, std::uint32_t board, int bytes,
                  sv_overlapped_dma* overlapped)
{
    return sv_memory_dma_start(sv, direction, host, board, bytes, overlapped, 0);
}

int sv_memory_dma_start(sv_handle* sv, int direction, void* host, std::uint32_t board, int bytes,
                        sv_overlapped_dma* overlapped, std::uint32_t memoryword)
{
    SV_CHECK(sv);
    if (bytes < 0)
        return SV_FAIL(SV_ERROR_PARAMETER, "DMA of " + std::to_string(bytes) + " bytes");
    if (!host && bytes > 0)
        return SV_FAIL(SV_ERROR_BUFFER_NULL, "DMA without a host buffer");
    const bool toHost = direction == SV_DMA_TOHOST;
    const std::uint32_t count = static_cast<std::uint32_t>(bytes);
    const std::uint32_t body = count / kDmaUnit * kDmaUnit;
    const std::uint32_t tail = count - body;
    auto* bytesAt = static_cast<std::uint8_t*>(host);
    if (tail) {
        if (board > 0xFFFFFFFFu - body)
            return SV_FAIL(SV_ERROR_PARAMETER, "board range beyond 32 bits");
        // With nothing left for an overlapped record, the start reports the
        // tail's result at once (sv_memory_dma_ready passes it on).
        const int result = SyncDma(sv, toHost, bytesAt + body, board + body, tail, memoryword, true);
        if (result != SV_OK || body == 0)
            return result;
    }
    if (!overlapped)
        return SyncDma(sv, toHost, host, board, body, memoryword, false);
    FillDma(overlapped->request, toHost, host, board, body, DmaSelector(sv, toHost, memoryword));
    return sv_request_async(sv, kDmaRequest, overlapped->request, &overlapped->overlapped);
}

int sv_memory_dma_ready(sv_handle* sv, sv_overlapped_dma* overlapped, int result)
{
    if (!overlapped)
        return SV_FAIL(SV_ERROR_PARAMETER, "no overlapped record");
    return sv_request_wait(sv, overlapped->request, &overlapped->overlapped, result);
}

int sv_vsyncwait(sv_handle* sv, int which, int* info)
{
    SV_CHECK(sv);
    int subcode = 0;
    switch (which) {
    case 0: subcode = 6; break;
    case 1: subcode = 5; break;
    case 2: subcode = 7; break;
    case 3: subcode = 0; break;
    default: return SV_FAIL(SV_ERROR_PARAMETER, "vsync kind " + std::to_string(which));
    }
    alignas(8) std::uint8_t r[176];
    sv_record_init(r, sizeof r);
    sv_puti32(r, 20, subcode);
    sv_puti32(r, 24, 0);
    int result = sv_request(sv, kVsyncRequest, r);
    if (info) {
        // Only the words that the caller's record has room for are written.
        const int size = info[0];
        const int words = size > 0 ? size / 4 : 0;
        static const std::uint32_t kOffsets[] = {16, 72, 76, 56, 60, 64, 68, 80, 84, 88, 100, 104,
                                                 108, 112, 116, 120, 124};
        const bool large = size > 72;
        if (words > 1)
            info[1] = large ? 17 : 12;
        const int filled = large ? 17 : 12;
        for (int k = 0; k < filled && 2 + k < words; ++k)
            info[2 + k] = sv_geti32(r, kOffsets[k]);
        if (!large && result == SV_OK) {
            for (std::uint32_t offset = 108; offset <= 124; offset += 4) {
                if (sv_get32(r, offset) != 0) {
                    result = SV_FAIL(SV_ERROR_32BITOVERFLOW, "vsync record too small for the board's answer");
                    break;
                }
            }
        }
    }
    return result;
}

int sv_vsyncwait_cancel(sv_handle* sv)
{
    if (!sv_handle_valid(sv))
        return SV_ERROR_SVMAGIC;
    qemboard::Overlapped* waits[] = {&sv->outputvsync.overlapped, &sv->inputvsync.overlapped, &sv->vsyncwaitoutput,
                                     &sv->vsyncwaitinput};
    for (qemboard::Overlapped* overlapped : waits) {
        if (overlapped->state.load(std::memory_order_acquire) == 1)
            qemboard::DeviceCancel(sv->device, overlapped);
    }
    return SV_OK;
}

int sv_currenttime64(sv_handle* sv, int selector, std::uint64_t* first, std::uint64_t* second)
{
    SV_CHECK(sv);
    alignas(8) std::uint8_t r[100];
    sv_record_init(r, sizeof r);
    sv_puti32(r, 16, selector);
    const int result = sv_request(sv, kTimeRequest, r);
    if (first)
        *first = sv_pair64(r, 32, 20);
    if (second)
        *second = sv_pair64(r, 24, 28);
    return result;
}

int sv_debugdump(sv_handle* sv, int selector, void* buffer, int length, int* count)
{
    SV_CHECK(sv);
    if (!buffer && length > 0)
        return SV_FAIL(SV_ERROR_PARAMETER, "no dump buffer");
    auto* out = static_cast<std::uint8_t*>(buffer);
    int total = 0;
    int result = SV_OK;
    int chunk = 512;
    while (result == SV_OK && total < length && chunk == 512) {
        alignas(8) std::uint8_t r[536];
        sv_record_init(r, sizeof r);
        sv_puti32(r, 16, 512);
        sv_puti32(r, 20, selector);
        result = sv_request(sv, kDebugDumpRequest, r);
        if (result != SV_OK)
            break;
        // The reported chunk length is held to the record's data field and
        // to what is left of the buffer.
        chunk = std::clamp(sv_geti32(r, 16), 0, 512);
        const int n = std::min(chunk, length - total);
        std::memcpy(out + total, r + 24, static_cast<std::size_t>(n));
        total += n;
    }
    if (count)
        *count = result == SV_OK ? total : 0;
    return result;
}

int sv_multidevice_master(sv_handle* sv, void* buffer, int size, int* count)
{
    SV_CHECK(sv);
    alignas(8) std::uint8_t r[1056];
    sv_record_init(r, sizeof r);
    sv_puti32(r, 20, 7);
    const int result = sv_request(sv, sv_codes::kSerialRequest, r);
    const int n = std::min({std::max(sv_geti32(r, 28), 0), std::max(size, 0), 1024});
    if (buffer && n > 0)
        std::memcpy(buffer, r + 32, static_cast<std::size_t>(n));
    if (count)
        *count = buffer ? n : 0;
    return result;
}

int sv_multidevice_slave(sv_handle* sv, const void* data, int length, int* answer)
{
    SV_CHECK(sv);
    const int n = std::clamp(length, 0, 1024);
    if (!data && n > 0)
        return SV_FAIL(SV_ERROR_PARAMETER, "no synchronisation data");
    alignas(8) std::uint8_t r[1056];
    sv_record_init(r, sizeof r);
    sv_puti32(r, 20, 8);
    sv_puti32(r, 28, n);
    if (n > 0)
        std::memcpy(r + 32, data, static_cast<std::size_t>(n));
    const int result = sv_request(sv, sv_codes::kSerialRequest, r);
    if (answer)
        *answer = sv_geti32(r, 32);
    return result;
}

int sv_caption(sv_handle* sv, const void* data, int length, int type, std::uint64_t value, int further)
{
    SV_CHECK(sv);
    if (length > 1024 || length < 0)
        return SV_FAIL(SV_ERROR_PARAMETER, "caption of " + std::to_string(length) + " bytes");
    if (!data && length > 0)
        return SV_FAIL(SV_ERROR_PARAMETER, "no caption data");
    alignas(8) std::uint8_t r[1104];
    sv_record_init(r, sizeof r);
    sv_puti32(r, 16, type);
    sv_puti32(r, 20, length);
    sv_puti32(r, 24, further);
    sv_put32(r, 28, static_cast<std::uint32_t>(value >> 32));
    sv_put32(r, 32, static_cast<std::uint32_t>(value));
    if (length > 0)
        std::memcpy(r + 80, data, static_cast<std::size_t>(length));
    return sv_request(sv, kCaptionRequest, r);
}

int sv_audio_hdcam_demux(sv_handle* sv, void* destination, const void* source, int bytes)
{
    (void)sv;
    if (bytes < 128)
        return SV_OK;
    if (!destination || !source)
        return SV_FAIL(SV_ERROR_PARAMETER, "no audio buffer");
    // Whole 128-byte blocks only; a partial last block is left as it is.
    const std::size_t half = static_cast<std::size_t>(bytes) / 2;
    const std::size_t blocks = static_cast<std::size_t>(bytes) / 128;
    const auto* src = static_cast<const std::uint8_t*>(source);
    auto* dst = static_cast<std::uint8_t*>(destination);
    for (std::size_t k = 0; k < blocks; ++k) {
        std::uint32_t a[16], b[16], out[32];
        std::memcpy(a, src + 64 * k, 64);
        std::memcpy(b, src + half + 64 * k, 64);
        for (int i = 0; i < 8; ++i) {
            out[i] = a[2 * i];
            out[8 + i] = b[2 * i];
            out[16 + i] = a[2 * i + 1];
            out[24 + i] = b[2 * i + 1];
        }
        std::memcpy(dst + 128 * k, out, 128);
    }
    return SV_OK;
}

int sv_audio_hdcam_mux(sv_handle* sv, void* destination, const void* source, int bytes)
{
    (void)sv;
    if (bytes < 128)
        return SV_OK;
    if (!destination || !source)
        return SV_FAIL(SV_ERROR_PARAMETER, "no audio buffer");
    const std::size_t half = static_cast<std::size_t>(bytes) / 2;
    const std::size_t blocks = static_cast<std::size_t>(bytes) / 128;
    const auto* src = static_cast<const std::uint8_t*>(source);
    auto* dst = static_cast<std::uint8_t*>(destination);
    for (std::size_t k = 0; k < blocks; ++k) {
        std::uint32_t s[32], a[16], b[16];
        std::memcpy(s, src + 128 * k, 128);
        for (int i = 0; i < 8; ++i) {
            a[2 * i] = s[i];
            a[2 * i + 1] = s[16 + i];
            b[2 * i] = s[8 + i];
            b[2 * i + 1] = s[24 + i];
        }
        std::memcpy(dst + 64 * k, a, 64);
        std::memcpy(dst + half + 64 * k, b, 64);
    }
    return SV_OK;
}
