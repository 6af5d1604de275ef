// Board driver access: the device-string grammar with its environment
// overrides, the choice of the device file, the open handshake, the driver
// version check and the close.
#include "platform/sv/sv_private.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

constexpr std::uint32_t kOpenRequest = 15;

bool StartsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A decimal number as the grammar reads it: leading blanks, an optional
// sign, digits up to the first non-digit; no digits give 0. Values beyond
// 32 bits are held at the nearest limit.
int ReadNumber(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<int>(value);
}

// The value behind a key: the key and one separator character (normally a
// colon) are skipped without checking the separator. A key at the very end
// of the text has an empty value.
const char* ValueAfter(const char* key, std::size_t keyLength)
{
    const char* p = key + keyLength;
    return *p ? p + 1 : p;
}

bool ProgramAccepted(int program)
{
    switch (program) {
    case 1: case 2: case 3: case 4: case 7: case 8: case 11: case 12: case 13: case 14: case 15:
        return true;
    default:
        return (program & SV_OPENPROGRAM_KEY) != 0;
    }
}

std::string DevicePath(int bus, int family, int number)
{
    char path[68];
    const char* pattern = bus == SV_BUS_RAW ? "\\\\.\\PelkaRAW%d"
                          : bus == SV_BUS_RED ? (family == 0 ? "\\\\.\\REDRocket%d" : "\\\\.\\REDRocketX%d")
                                              : "\\\\.\\QEMDriver%d";
    std::snprintf(path, sizeof path, pattern, number);
    return path;
}

// Probes the device files of the bus for device numbers 0, 1, ... up to the
// card number and returns the last path probed: the card-th device that
// opened, or the first one that did not. Empty when nothing was probed.
std::string ChooseDevicePath(int bus, int card)
{
    std::string chosen;
    int family = 0;
    int number = 0;
    for (int count = 0; count <= card;) {
        chosen = DevicePath(bus, family, number);
        int error = 0;
        const qemboard::DeviceHandle probe = qemboard::DeviceOpen(chosen.c_str(), &error);
        if (probe == qemboard::InvalidDevice) {
            // The two RED families are counted together.
            if (bus == SV_BUS_RED && family == 0) {
                family = 1;
                number = 0;
                continue;
            }
            break;
        }
        qemboard::DeviceClose(probe);
        if (count == card)
            break;
        ++count;
        ++number;
    }
    return chosen;
}

void ReleaseHandle(sv_handle* sv)
{
    if (sv->device != qemboard::InvalidDevice) {
        qemboard::DeviceClose(sv->device);
        sv->device = qemboard::InvalidDevice;
    }
    delete sv;
}

}  // namespace

int sv_devicestring_parse(const char* device, int* card, int* channel, int* opentype, int* openprogram, int* bus)
{
    if (!card || !channel || !opentype || !openprogram || !bus)
        return SV_FAIL(SV_ERROR_PARAMETER, "a result place is missing");
    *card = 0;
    const char* text = nullptr;
    if (device && *device) {
        text = device;
    } else if (const char* studio = std::getenv("PCISTUDIO")) {
        text = studio;
    } else if (const char* command = std::getenv("SCSIVIDEO_CMD")) {
        if (!StartsWith(command, "SHM") && !StartsWith(command, "TCPIP") && !StartsWith(command, "ETHER") &&
            !StartsWith(command, "SCSI") && !StartsWith(command, "ASPI"))
            text = command;
    }
    if (!text)
        return SV_OK;
    if (StartsWith(text, "RED"))
        *bus = SV_BUS_RED;
    else if (StartsWith(text, "RAW"))
        *bus = SV_BUS_RAW;
    else if (StartsWith(text, "USB"))
        *bus = SV_BUS_USB;
    else if (!StartsWith(text, "PCI"))
        return SV_FAIL(SV_ERROR_SVOPENSTRING, std::string("device string \"") + text + "\" names no bus");
    const char* p = text + 3;
    if (*p != ',')
        return SV_OK;
    while (p && *p == ',') {
        ++p;
        if (StartsWith(p, "card")) {
            *card = ReadNumber(ValueAfter(p, 4));
        } else if (StartsWith(p, "channel")) {
            const int number = ReadNumber(ValueAfter(p, 7));
            *channel = number == INT_MAX ? INT_MAX : number + 1;
        } else if (StartsWith(p, "type")) {
            const char* value = ValueAfter(p, 4);
            if (StartsWith(value, "input"))
                *opentype = SV_OPENTYPE_INPUT;
            else if (StartsWith(value, "output"))
                *opentype = SV_OPENTYPE_OUTPUT;
            else if (StartsWith(value, "noio"))
                *opentype = SV_OPENTYPE_NOIO;
            else if (StartsWith(value, "default"))
                *opentype = SV_OPENTYPE_DEFAULT;
            else if (StartsWith(value, "capture"))
                *opentype = SV_OPENTYPE_CAPTURE;
            else if (StartsWith(value, "waitforclose"))
                *opentype = SV_OPENTYPE_WAITFORCLOSE;
            else
                return SV_FAIL(SV_ERROR_SVOPENSTRING, std::string("device string \"") + text + "\": unknown type");
        } else if (StartsWith(p, "openprogram")) {
            *openprogram = ReadNumber(ValueAfter(p, 11)) | SV_OPENPROGRAM_KEY;
        } else {
            return SV_FAIL(SV_ERROR_SVOPENSTRING, std::string("device string \"") + text + "\": unknown key");
        }
        p = std::strchr(p, ',');
    }
    return SV_OK;
}

int sv_open_handshake(sv_handle* sv, int openprogram, int opentype)
{
    std::uint8_t* r = sv->openrecord;
    sv_record_init(r, sizeof sv->openrecord);
    sv_put32(r, 8, kOpenRequest);
    sv_puti32(r, 16, openprogram);
    sv_puti32(r, 20, opentype);
    sv_puti32(r, 48, sv->card);
    sv_puti32(r, 52, sv->channel);
    int error = 0;
    const qemboard::SubmitStatus status =
        qemboard::DeviceSubmit(sv->device, qemboard::IoctlRequest, r, sizeof sv->openrecord, &sv->openoverlapped,
                               &error);
    auto takeReply = [&] {
        // The driver writes its answer before it leaves the request pending.
        sv->requestversion = sv_geti32(r, 24);
        sv->replyword32 = sv_get32(r, 32);
        sv->driverversion = sv_get32(r, 36);
        sv->replyword40 = sv_get32(r, 40);
        sv->devicetype = sv_geti32(r, 44);
        sv->dmaengine = sv_get32(r, 56);
    };
    switch (status) {
    case qemboard::SubmitStatus::Pending:
        takeReply();
        return SV_OK;
    case qemboard::SubmitStatus::Completed: {
        const std::int32_t result = sv_geti32(r, 12);
        if (result == SV_ACTIVE)
            return SV_FAIL(SV_ERROR_PROGRAM, "open handshake answered as still running");
        if (result != SV_OK)
            return SV_FAIL(result, std::string("open handshake of ") + sv->devicepath + " refused by the driver");
        if (openprogram != 14)
            return SV_FAIL(SV_ERROR_PROGRAM, "open handshake completed at once for open program " +
                                                 std::to_string(openprogram));
        takeReply();
        return SV_OK;
    }
    default:
        return SV_FAIL(SV_ERROR_IOCTL_FAILED, std::string("open handshake of ") + sv->devicepath +
                                                  " failed: " + std::strerror(error));
    }
}

int sv_device_open(sv_handle** place, int card, int channel, int opentype, int openprogram, int bus)
{
    if (!place)
        return SV_FAIL(SV_ERROR_PARAMETER, "no place for the handle");
    if (!ProgramAccepted(openprogram))
        return SV_FAIL(SV_ERROR_PARAMETER, "open program " + std::to_string(openprogram) + " not accepted");
    sv_handle* sv = new (std::nothrow) sv_handle();
    if (!sv)
        return SV_FAIL(SV_ERROR_MALLOC, "no memory for the handle");
    sv->card = card;
    sv->channel = channel;
    sv->magic.store(SV_HANDLE_MAGIC, std::memory_order_release);
    qemboard::Overlapped* overlapped[] = {&sv->openoverlapped,        &sv->main.overlapped,
                                          &sv->outputvsync.overlapped, &sv->inputvsync.overlapped,
                                          &sv->serial.overlapped,      &sv->dmatohost.overlapped,
                                          &sv->dmatocard.overlapped,   &sv->vsyncwaitoutput,
                                          &sv->vsyncwaitinput};
    for (qemboard::Overlapped* o : overlapped) {
        if (!o->Create()) {
            const int error = errno;
            ReleaseHandle(sv);
            return SV_FAIL(SV_ERROR_MALLOC, std::string("event cannot be created: ") + std::strerror(error));
        }
    }
    if (card == -1) {
        ReleaseHandle(sv);
        return SV_FAIL(SV_ERROR_OBSOLETE, "card -1");
    }
    if (bus == SV_BUS_USB) {
        ReleaseHandle(sv);
        return SV_FAIL(SV_ERROR_NOTIMPLEMENTED, "USB boards are not supported");
    }
    const std::string path = ChooseDevicePath(bus, card);
    if (path.empty()) {
        ReleaseHandle(sv);
        return SV_FAIL(SV_ERROR_DEVICENOTFOUND, "no device file for card " + std::to_string(card));
    }
    std::snprintf(sv->devicepath, sizeof sv->devicepath, "%s", path.c_str());
    int error = 0;
    sv->device = qemboard::DeviceOpen(path.c_str(), &error);
    if (sv->device == qemboard::InvalidDevice) {
        ReleaseHandle(sv);
        if (error == EACCES)
            return SV_FAIL(SV_ERROR_DEVICEINUSE, path + ": access denied");
        return SV_FAIL(SV_ERROR_DEVICENOTFOUND, path + ": " + std::strerror(error));
    }
    const int handshake = sv_open_handshake(sv, openprogram, opentype);
    if (handshake != SV_OK) {
        ReleaseHandle(sv);
        return handshake;
    }
    *place = sv;
    if (opentype & 0xF0) {
        // VTR emulation set-up; the open goes on without it.
        sv_vdcpmemory_map(sv);
        sv_vtrslave(sv, 46, 1);
    }
    sv_memwindow_map(sv);
    return SV_OK;
}

int sv_openex(sv_handle** place, const char* device, int openprogram, int opentype, int reserved1, int reserved2)
{
    (void)reserved1;
    (void)reserved2;
    if (!place)
        return SV_FAIL(SV_ERROR_PARAMETER, "no place for the handle");
    *place = nullptr;
    int card = 0;
    int channel = 0;
    int bus = SV_BUS_PCI;
    int parsed = sv_devicestring_parse(device, &card, &channel, &opentype, &openprogram, &bus);
    if (parsed != SV_OK)
        return parsed;
    sv_handle* sv = nullptr;
    const int opened = sv_device_open(&sv, card, channel, opentype, openprogram, bus);
    if (opened != SV_OK)
        return opened;
    if (card >= 0) {
        const std::uint32_t major = (sv->driverversion >> 16) & 0xff;
        const std::uint32_t minor = (sv->driverversion >> 8) & 0xff;
        const bool pass = (bus == SV_BUS_RED && (openprogram == 8 || openprogram == 11)) || openprogram == 13 ||
                          openprogram == 14 || openprogram == 15 || (major == 6 && minor == 0);
        if (!pass) {
            char version[16];
            std::snprintf(version, sizeof version, "0x%08x", sv->driverversion);
            const std::string path = sv->devicepath;
            sv_close(sv);
            return SV_FAIL(SV_ERROR_DRIVER_MISMATCH, path + ": driver version " + version + ", 6.0 needed");
        }
    }
    *place = sv;
    return SV_OK;
}

int sv_close(sv_handle* sv)
{
    SV_CHECK(sv);
    if (sv->vdcpaddress)
        sv_vdcpmemory_unmap(sv);
    sv_memwindow_unmap(sv);
    sv->magic.store(0, std::memory_order_release);
    // Closing the device cancels every request still pending, the open
    // handshake among them.
    qemboard::DeviceCancel(sv->device, nullptr);
    ReleaseHandle(sv);
    return SV_OK;
}

int sv_handle_devicetype(sv_handle* sv)
{
    return sv_handle_valid(sv) ? sv->devicetype : 0;
}

std::uint32_t sv_handle_driverversion(sv_handle* sv)
{
    return sv_handle_valid(sv) ? sv->driverversion : 0;
}

const char* sv_handle_devicepath(sv_handle* sv)
{
    return sv_handle_valid(sv) ? sv->devicepath : "";
}
