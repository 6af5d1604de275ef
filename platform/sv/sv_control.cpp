// Board control requests: VTR control and emulation, the RS-422 ports,
// the VDCP memory and display list, overlay text and raster, zoom, raster
// status and the real-time clock. The layer carries the codes and values;
// the control families choose them.
#include "platform/sv/sv_private.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kParameterRequest = 71;
constexpr int kVtrStatusRequest = 24;
constexpr int kSlaveModeRequest = 28;
constexpr int kVdcpInfoRequest = 136;
constexpr int kDisplayListRequest = 93;
constexpr int kZoomRequest = 94;
constexpr int kOverlayRequest = 98;
constexpr int kOverlayRasterRequest = 105;
constexpr int kRasterStatusRequest = 64;
constexpr int kClockRequest = 128;
constexpr int kSerialData = 1024;
constexpr int kDisplayListMost = 64;

int Parameter(sv_handle* sv, int subcode, int code, int value, std::uint8_t* r)
{
    sv_record_init(r, 32);
    sv_puti32(r, 16, subcode);
    sv_puti32(r, 20, code);
    sv_puti32(r, 24, value);
    return sv_request(sv, kParameterRequest, r);
}

}  // namespace

int sv_vtrmaster(sv_handle* sv, int code, int value)
{
    SV_CHECK(sv);
    alignas(8) std::uint8_t r[32];
    return Parameter(sv, 7, code, value, r);
}

int sv_vtrmaster_get(sv_handle* sv, int code, int* value, int* value2)
{
    SV_CHECK(sv);
    alignas(8) std::uint8_t r[32];
    const int result = Parameter(sv, 6, code, 0, r);
    if (value)
        *value = sv_geti32(r, 24);
    if (value2)
        *value2 = sv_geti32(r, 28);
    return result;
}

int sv_vtrmaster_status(sv_handle* sv, int* word16, int* word20, std::uint8_t* status16, std::int64_t* value1,
                        std::int64_t* value2)
{
    SV_CHECK(sv);
    alignas(8) std::uint8_t r[120];
    sv_record_init(r, sizeof r);
    const int result = sv_request(sv, kVtrStatusRequest, r);
    if (word16)
        *word16 = sv_geti32(r, 16);
    if (word20)
        *word20 = sv_geti32(r, 20);
    if (status16)
        std::memcpy(status16, r + 36, 16);
    if (value1)
        *value1 = static_cast<std::int64_t>(sv_pair64(r, 52, 24));
    if (value2)
        *value2 = static_cast<std::int64_t>(sv_pair64(r, 32, 28));
    return result;
}

int sv_vtrslave(sv_handle* sv, int code, int value)
{
    SV_CHECK(sv);
    alignas(8) std::uint8_t r[32];
    return Parameter(sv, 5, code, value, r);
}

int sv_vtrslave_get(sv_handle* sv, int code, int* value)
{
    SV_CHECK(sv);
    alignas(8) std::uint8_t r[32];
    const int result = Parameter(sv, 4, code, 0, r);
    if (value)
        *value = sv_geti32(r, 24);
    return result;
}

int sv_vtrslave_rawcommand(sv_handle* sv, const void* command, int length, void* reply, int* replylength)
{
    SV_CHECK(sv);
    const int n = std::clamp(length, 0, kSerialData);
    if (!command && n > 0)
        return SV_FAIL(SV_ERROR_PARAMETER, "no command bytes");
    alignas(8) std::uint8_t r[1056];
    sv_record_init(r, sizeof r);
    sv_puti32(r, 20, 5);
    sv_puti32(r, 28, n);
    if (n > 0)
        std::memcpy(r + 32, command, static_cast<std::size_t>(n));
    const int result = sv_request(sv, sv_codes::kSerialRequest, r);
    // The reply length comes from the driver: the copy never goes beyond
    // the data field or the caller's 1024 bytes.
    int answer = std::clamp(sv_geti32(r, 28), 0, kSerialData);
    if (reply)
        std::memcpy(reply, r + 32, static_cast<std::size_t>(answer));
    else
        answer = 0;
    if (replylength)
        *replylength = answer;
    return result;
}

int sv_rs422_port(sv_handle* sv, int port, int baudrate, int porttype)
{
    SV_CHECK(sv);
    alignas(8) std::uint8_t r[1056];
    sv_record_init(r, sizeof r);
    sv_puti32(r, 16, porttype);
    sv_puti32(r, 20, 4);
    sv_puti32(r, 24, port);
    sv_puti32(r, 28, baudrate);
    return sv_request(sv, sv_codes::kSerialRequest, r);
}

int sv_slave(sv_handle* sv, int mode)
{
    SV_CHECK(sv);
    int sent = 0;
    switch (mode) {
    case 0: sent = 0; break;
    case 4: sent = 2; break;
    case 5: sent = 3; break;
    default: return SV_FAIL(SV_ERROR_PARAMETER, "slave mode " + std::to_string(mode));
    }
    alignas(8) std::uint8_t r[24];
    sv_record_init(r, sizeof r);
    sv_puti32(r, 16, sent);
    return sv_request(sv, kSlaveModeRequest, r);
}

int sv_vtrslave_vdcpinfo_get(sv_handle* sv, std::int64_t* value1, std::int64_t* value2, std::uint8_t* clipid,
                             std::uint8_t* clipidlength, int* word288, int* word292)
{
    SV_CHECK(sv);
    alignas(8) std::uint8_t r[2128];
    sv_record_init(r, sizeof r);
    sv_puti32(r, 16, 1);
    const int result = sv_request(sv, kVdcpInfoRequest, r);
    if (value1)
        *value1 = static_cast<std::int64_t>(sv_pair64(r, 296, 20));
    if (value2)
        *value2 = static_cast<std::int64_t>(sv_pair64(r, 24, 28));
    if (clipid && clipidlength) {
        // A length byte cannot exceed the 255 bytes of room.
        *clipidlength = r[32];
        std::memcpy(clipid, r + 33, r[32]);
    }
    if (word288)
        *word288 = sv_geti32(r, 288);
    if (word292)
        *word292 = sv_geti32(r, 292);
    return result;
}

int sv_slaveinfo_displaylist(sv_handle* sv, std::int64_t* value1, std::int64_t* value2, int* p, int* q, int* rr,
                             int* s, std::int64_t* v, int* t, int* count, int* word32, int* word36,
                             std::uint8_t* bytes16)
{
    SV_CHECK(sv);
    if (!p || !q || !rr || !s || !t || !count || *count < 0)
        return SV_FAIL(SV_ERROR_PROGRAM, "display list arguments missing or a negative count");
    alignas(8) std::uint8_t r[2128];
    sv_record_init(r, sizeof r);
    sv_puti32(r, 16, 3);
    sv_puti32(r, 28, kDisplayListMost);
    const int result = sv_request(sv, kDisplayListRequest, r);
    if (value1)
        *value1 = static_cast<std::int64_t>(sv_pair64(r, 72, 20));
    if (value2)
        *value2 = static_cast<std::int64_t>(sv_pair64(r, 40, 44));
    const int wanted = *count;
    const int returned = std::clamp(sv_geti32(r, 28), 0, kDisplayListMost);
    const int n = std::min(returned, wanted);
    auto entry = [&](int i, int k) { return sv_geti32(r, 80 + static_cast<std::uint32_t>(i) * 32 + k * 4); };
    for (int i = 0; i < n; ++i) {
        p[i] = entry(i, 0);
        rr[i] = entry(i, 1);
        s[i] = entry(i, 2);
        t[i] = entry(i, 3);
        q[i] = entry(i, 4);
        if (v)
            v[i] = static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(entry(i, 6)))
                                              << 32) |
                                             static_cast<std::uint32_t>(entry(i, 7)));
    }
    // Further entries continue from the last one in 16.16 steps.
    std::int64_t g = 0;
    std::int64_t d = 0;
    std::int64_t lastV = 0;
    int lastT = 0xFFFF;
    if (n > 0) {
        const int last = n - 1;
        g = (static_cast<std::int64_t>(entry(last, 0)) << 16) + entry(last, 4) + entry(last, 1);
        d = entry(last, 1);
        lastV = static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(entry(last, 6)))
                                           << 32) |
                                          static_cast<std::uint32_t>(entry(last, 7)));
        lastT = entry(last, 3);
    }
    if (std::llabs(d) >= 0x18000) {
        *count = n;
    } else {
        for (int i = n; i < wanted; ++i) {
            p[i] = static_cast<int>(g >> 16);
            q[i] = static_cast<int>(g & 0xFFFF);
            rr[i] = static_cast<int>(d);
            s[i] = 0;
            if (v)
                v[i] = lastV;
            t[i] = lastT;
            g += d;
        }
    }
    if (word32)
        *word32 = sv_geti32(r, 32);
    if (word36)
        *word36 = sv_geti32(r, 36);
    if (bytes16)
        std::memcpy(bytes16, r + 56, 16);
    return result;
}

int sv_vdcpmemory_map(sv_handle* sv)
{
    SV_CHECK(sv);
    if (sv->vdcpaddress)
        return SV_FAIL(SV_ERROR_ALREADY_OPENED, "VDCP memory is mapped already");
    alignas(8) std::uint8_t r[48];
    sv_record_init(r, sizeof r);
    sv_puti32(r, 28, 14);
    const int result = sv_request(sv, sv_codes::kMappingRequest, r);
    if (result == SV_OK) {
        sv->vdcpaddress = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(sv_get64(r, 16)));
        sv->vdcpsize = sv_get32(r, 24);
    }
    return result;
}

int sv_vdcpmemory_unmap(sv_handle* sv)
{
    SV_CHECK(sv);
    if (!sv->vdcpaddress)
        return SV_OK;
    alignas(8) std::uint8_t r[48];
    sv_record_init(r, sizeof r);
    sv_put64(r, 16, reinterpret_cast<std::uintptr_t>(sv->vdcpaddress));
    sv_put32(r, 24, sv->vdcpsize);
    sv_puti32(r, 28, 15);
    sv->vdcpaddress = nullptr;
    sv->vdcpsize = 0;
    return sv_request(sv, sv_codes::kMappingRequest, r);
}

int sv_vtrslave_vdcpmemory_get(sv_handle* sv, void** address, int* size)
{
    // Reads the stored values without the magic check; the caller passes
    // an open handle. A null handle is still refused.
    if (!sv)
        return SV_FAIL(SV_ERROR_SVNULL, "no handle");
    if (address)
        *address = sv->vdcpaddress;
    if (size)
        *size = static_cast<int>(sv->vdcpsize);
    return SV_OK;
}

int sv_zoomat(sv_handle* sv, int v1, int v2, int v3, int v4, int v5)
{
    SV_CHECK(sv);
    alignas(8) std::uint8_t r[68];
    sv_record_init(r, sizeof r);
    const int values[5] = {v1, v2, v3, v4, v5};
    for (std::uint32_t i = 0; i < 5; ++i)
        sv_puti32(r, 16 + 4 * i, values[i]);
    return sv_request(sv, kZoomRequest, r);
}

int sv_overlay(sv_handle* sv, int mode, int a, int b, int c, int d, int e, int f, int g, const char* text)
{
    SV_CHECK(sv);
    alignas(8) std::uint8_t r[312];
    sv_record_init(r, sizeof r);
    sv_puti32(r, 16, mode);
    sv_puti32(r, 28, a);
    sv_puti32(r, 32, b);
    sv_puti32(r, 20, c);
    sv_puti32(r, 24, d);
    sv_puti32(r, 40, e);
    sv_puti32(r, 36, f);
    sv_puti32(r, 44, g);
    if (text)
        std::memcpy(r + 56, text, strnlen(text, 255));
    return sv_request(sv, kOverlayRequest, r);
}

int sv_overlay_rasterinfo(sv_handle* sv, int* record8)
{
    SV_CHECK(sv);
    if (!record8)
        return SV_FAIL(SV_ERROR_PARAMETER, "no raster record");
    alignas(8) std::uint8_t r[76];
    sv_record_init(r, sizeof r);
    const int result = sv_request(sv, kOverlayRasterRequest, r);
    if (result == SV_OK) {
        for (std::uint32_t i = 0; i < 8; ++i)
            record8[i] = sv_geti32(r, 16 + 4 * i);
    } else {
        const int defaults[8] = {1, 0x40000000, 829440, 720, 576, 720, 576, 1440};
        std::memcpy(record8, defaults, sizeof defaults);
    }
    return result;
}

int sv_raster_status(sv_handle* sv, int index, void* status, int length, int* word)
{
    SV_CHECK(sv);
    if (!status)
        return SV_FAIL(SV_ERROR_PARAMETER, "no status buffer");
    alignas(8) std::uint8_t r[388];
    sv_record_init(r, sizeof r);
    sv_puti32(r, 16, index);
    sv_puti32(r, 24, 0);
    const int result = sv_request(sv, kRasterStatusRequest, r);
    const std::size_t room = static_cast<std::size_t>(std::max(length, 0));
    const std::size_t n = std::min<std::size_t>(room, 332);
    std::memcpy(status, r + 56, n);
    if (room > n)
        std::memset(static_cast<std::uint8_t*>(status) + n, 0, room - n);
    if (word)
        *word = sv_geti32(r, 20);
    return result;
}

int sv_realtimeclock(sv_handle* sv, int reserved, int* words8, int selector)
{
    (void)reserved;
    SV_CHECK(sv);
    if (!words8)
        return SV_FAIL(SV_ERROR_PARAMETER, "no clock record");
    std::memset(words8, 0, 8 * sizeof(int));
    alignas(8) std::uint8_t r[80];
    sv_record_init(r, sizeof r);
    sv_puti32(r, 16, 0);
    sv_puti32(r, 20, selector);
    const int result = sv_request(sv, kClockRequest, r);
    if (result == SV_OK || result == SV_ERROR_WRONG_TIME) {
        for (std::uint32_t i = 0; i < 8; ++i)
            words8[i] = sv_geti32(r, 48 + 4 * i);
    }
    return result;
}
