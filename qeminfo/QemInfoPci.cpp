// PCI configuration space through the board driver: the configuration read
// request, the device tree that follows PCI-to-PCI bridges, the device list
// with decoded headers and hex dumps.
#include "qeminfo/QemInfoPciNames.h"
#include "qeminfo/qeminfo_private.h"

#include "platform/qemoem/qemoem.h"

#include <cstring>

namespace {

constexpr int kConfigRequest = 40;
constexpr int kWidthByte = 1;
constexpr int kWidthWord = 3;
constexpr int kMaxDump = 4096;
constexpr int kMinDump = 256;

// Request words (offset / 4) of the configuration read record.
enum RequestWord {
    // Words without a name here, such as 2, 3 and 6, go to the driver as zero from the initialiser
    // in ReadConfig.
    kSize = 0,
    kVersion = 1,
    kBus = 4,
    kWidth = 5,
    kDevice = 7,
    kOffset = 10,
    kValue = 12,
    kFunction = 14,
    kWords = 16,
};

// Sends one read request and returns the driver's result, 0 for success. Without a handle *value
// is left alone, but after a failed call it still receives the request's value word, so callers
// must check the result before using it.
int ReadConfig(qeminfo_context* context, int bus, int device, int function, int offset, int width,
               std::uint32_t* value)
{
    if (!context->driver_handle)
        return qemoem::kErrorHandleNull;
    std::int32_t request[kWords] = {};
    // The record carries its own size in bytes: 16 words of 4 bytes, 64.
    request[kSize] = sizeof request;
    request[kVersion] = qemoem::kRequestVersion;
    request[kBus] = bus;
    request[kWidth] = width;
    request[kDevice] = device;
    request[kOffset] = offset;
    request[kFunction] = function;
    const int result = ps_driver_call(context->driver_handle, kConfigRequest, request);
    *value = static_cast<std::uint32_t>(request[kValue]);
    return result;
}

bool Present(std::uint32_t vendor, std::uint32_t device)
{
    // Either id is enough. The dwords 0xffffffff and 0x00000000 both count as empty, while vendor
    // 0x8086 with device 0xffff counts as present.
    return (vendor != 0 && vendor != 0xffff) || (device != 0 && device != 0xffff);
}

struct Names {
    const char* vendor = "-";
    const char* device = "-";
};

Names Lookup(qeminfo_context* context, std::uint32_t vendor, std::uint32_t device, std::uint32_t subvendor,
             std::uint32_t subsystem)
{
    const qeminfo_pci_vendor_row* v = nullptr;
    const qeminfo_pci_device_row* d = nullptr;
    qeminfo_pci_vendor_lookup(context, vendor, device, subvendor, subsystem, &v, &d);
    Names names;
    if (v)
        names.vendor = v->name;
    if (d)
        names.device = d->name;
    return names;
}

// The ids of a present function; false for an empty slot or a failed
// read. The subsystem word is read only for a present function (an empty
// slot answers all ones anyway), which halves the requests of a walk.
bool Probe(qeminfo_context* context, int bus, int device, int function, std::uint32_t* vendor,
           std::uint32_t* deviceId, std::uint32_t* subvendor, std::uint32_t* subsystem)
{
    std::uint32_t word = 0;
    if (qeminfo_pci_read_dword(context, bus, device, function, 0, &word) != 0 || !Present(word & 0xffff, word >> 16))
        return false;
    // qeminfo_pci_read_ids fetches dword 0 again, so the ids are tested a second time. A failed
    // subsystem read also makes the function count as missing.
    return qeminfo_pci_read_ids(context, bus, device, function, vendor, deviceId, subvendor, subsystem) == 0 &&
           Present(*vendor, *deviceId);
}

// The probes of a walk without an open board fail at once; one line says
// why instead of one per probe.
void NoBoardNote(qeminfo_context* context, const char* walk)
{
    if (!context->driver_handle)
        QEMINFO_LOG(QemCore::LogWarning, std::string(walk) + ": no board is open, so no PCI function can be read");
}

}  // namespace

// *value changes on success alone. Callers rely on this by presetting 0, which then stands for a
// failed read.
int qeminfo_pci_read_dword(qeminfo_context* context, int bus, int device, int function, int offset,
                           std::uint32_t* value)
{
    std::uint32_t word = 0;
    const int result = ReadConfig(context, bus, device, function, offset, kWidthWord, &word);
    if (result == 0)
        *value = word;
    return result;
}

// Costs one driver request per byte. A failed byte adds a line to the report and is stored as 0,
// so the buffer is filled up to length whatever the driver answers.
void psd_pci_readconfig(qeminfo_context* context, std::uint8_t* buffer, int length, int bus, int device,
                        int function)
{
    for (int i = 0; i < length; ++i) {
        std::uint32_t value = 0;
        const int result = ReadConfig(context, bus, device, function, i, kWidthByte, &value);
        if (result != 0) {
            qeminfo_printf(context, "psd_pci_readconfig: Read byte %d failed %d\n", i, result);
            value = 0;
        }
        buffer[i] = static_cast<std::uint8_t>(value);
    }
}

// The four outputs are set even on failure: a failed first read gives zeros throughout, a failed
// second one keeps vendor and device and gives zero subsystem ids.
int qeminfo_pci_read_ids(qeminfo_context* context, int bus, int device, int function, std::uint32_t* vendor,
                         std::uint32_t* deviceId, std::uint32_t* subvendor, std::uint32_t* subsystem)
{
    std::uint32_t word = 0;
    const int result = qeminfo_pci_read_dword(context, bus, device, function, 0, &word);
    *vendor = word & 0xffff;
    *deviceId = word >> 16;
    *subvendor = 0;
    *subsystem = 0;
    if (result != 0)
        return result;
    // Cleared because a failed read leaves word as it was, and the vendor and device would then
    // come out as subsystem ids.
    word = 0;
    const int second = qeminfo_pci_read_dword(context, bus, device, function, 44, &word);
    *subvendor = word & 0xffff;
    *subsystem = word >> 16;
    return second;
}

// Walks the buses first to last and calls itself for the buses behind a bridge, one indent deeper.
// The shared visited array keeps a bus from being printed twice: one reached through a bridge
// appears below that bridge and is skipped when the outer loop gets to it. It also bounds the
// recursion, as a nested call goes further down only from a bus not marked before.
void qeminfo_pci_scan_bus(qeminfo_context* context, bool visited[256], int first, int last, int depth)
{
    if (first == 0)
        qeminfo_printf(context, "PCI Device Tree\n");
    for (int bus = first; bus <= last && bus <= 255; ++bus) {
        if (bus < 0 || visited[bus])
            continue;
        // Marked before its walk: a bridge that names its own or an earlier
        // bus as its secondary bus finds it walked already.
        visited[bus] = true;
        for (int device = 0; device < 32; ++device) {
            for (int function = 0; function < 8; ++function) {
                std::uint32_t vendor = 0, deviceId = 0, subvendor = 0, subsystem = 0;
                if (!Probe(context, bus, device, function, &vendor, &deviceId, &subvendor, &subsystem))
                    continue;
                for (int i = 0; i < depth; ++i)
                    qeminfo_printf(context, " ");
                // The short form is used when a subsystem id is zero or when the pair repeats the
                // main ids and so adds nothing.
                if (subvendor == 0 || subsystem == 0 || (subvendor == vendor && subsystem == deviceId))
                    qeminfo_printf(context, " bus:%d device:%d function:%d Device:%04x/%04x at ", bus, device,
                                   function, vendor, deviceId);
                else
                    qeminfo_printf(context, " bus:%d device:%d function:%d Device:%04x/%04x-%04x/%04x at ", bus,
                                   device, function, vendor, deviceId, subvendor, subsystem);
                const Names names = Lookup(context, vendor, deviceId, subvendor, subsystem);
                std::uint32_t classWord = 0;
                qeminfo_pci_read_dword(context, bus, device, function, 8, &classWord);
                qeminfo_printf(context, " Vendor : '%s' Device : '%s'\n", names.vendor, names.device);
                // One unsigned comparison covers class 06, subclass 04 with any interface and
                // revision: 0x06040012 leaves 0x12 and passes, while 0x03000000 wraps to
                // 0xfcfc0000 and fails, as does the 0 of a failed read.
                if (classWord - 0x06040000u < 0x10000u) {
                    std::uint32_t buses = 0;
                    qeminfo_pci_read_dword(context, bus, device, function, 24, &buses);
                    // Bytes 24 to 26 are the primary, secondary and subordinate bus. 0x00030100
                    // walks buses 1 to 3; a value below 0x10000 has no subordinate bus, which is
                    // also the case after a failed read.
                    if (buses < 0x10000)
                        qeminfo_printf(context, "bridge with no subbus\n");
                    else
                        qeminfo_pci_scan_bus(context, visited, static_cast<int>((buses >> 8) & 0xff),
                                             static_cast<int>((buses >> 16) & 0xff), depth + 1);
                }
            }
        }
    }
}

void qeminfo_pci_scan(qeminfo_context* context)
{
    NoBoardNote(context, "PCI scan");
    // Starts with no bus marked; the range 0 to 255 also reaches buses that no bridge names.
    bool visited[256] = {};
    qeminfo_pci_scan_bus(context, visited, 0, 255, 0);
}

// Probes all 65536 slots (256 buses, 32 devices, 8 functions) in order without following bridges,
// and returns the number of functions found. Modes other than 1 and 2 print just the two summary
// lines.
int qeminfo_pci_list(qeminfo_context* context, int mode)
{
    NoBoardNote(context, "PCI list");
    qeminfo_printf(context, "PCI Device List \n");
    int listed = 0;
    for (int bus = 0; bus < 256; ++bus) {
        for (int device = 0; device < 32; ++device) {
            for (int function = 0; function < 8; ++function) {
                std::uint32_t vendor = 0, deviceId = 0, subvendor = 0, subsystem = 0;
                if (!Probe(context, bus, device, function, &vendor, &deviceId, &subvendor, &subsystem))
                    continue;
                ++listed;
                qeminfo_printf(context, " Device:%04x/%04x", vendor, deviceId);
                if (subvendor != 0 || subsystem != 0)
                    qeminfo_printf(context, "/%04x/%04x", subvendor, subsystem);
                qeminfo_printf(context, " at bus:%d device:%d function:%d\n", bus, device, function);
                const Names names = Lookup(context, vendor, deviceId, subvendor, subsystem);
                std::uint32_t classWord = 0;
                qeminfo_pci_read_dword(context, bus, device, function, 8, &classWord);
                qeminfo_printf(context, " Vendor : '%s' Device : '%s' rev:%d\n", names.vendor, names.device,
                               static_cast<int>(classWord & 0xff));
                if (mode == 1) {
                    qeminfo_pci_info(context, bus, device, function);
                    qeminfo_printf(context, "\n\n");
                } else if (mode == 2) {
                    qeminfo_pci_info(context, bus, device, function);
                    qeminfo_printf(context, "\n");
                    qeminfo_pci_hexdump(context, bus, device, function, kMinDump);
                    qeminfo_printf(context, "\n\n");
                }
            }
        }
    }
    return listed;
}

void qeminfo_pci_hexdump(qeminfo_context* context, int bus, int device, int function, int count)
{
    // Clamped to 256..4096, so the fixed buffer is large enough; a negative count becomes 256.
    if (count > kMaxDump)
        count = kMaxDump;
    if (count < kMinDump)
        count = kMinDump;
    // Zeroed because rows are 16 bytes long: with a count of 300 the last row shows bytes 288 to
    // 303, the last four of them unread.
    std::uint8_t bytes[kMaxDump] = {};
    psd_pci_readconfig(context, bytes, count, bus, device, function);
    for (int row = 0; row < count; row += 16) {
        // "%04x : " and 16 times "%02x " with a blank after every fourth.
        char line[8 + 16 * 3 + 4 + 2];
        int n = std::snprintf(line, sizeof line, count <= kMinDump ? "%02x : " : "%04x : ", row);
        for (int i = 0; i < 16; ++i) {
            n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%02x ", bytes[row + i]);
            if (i % 4 == 3)
                line[n++] = ' ';
        }
        // The blank after byte 15 overwrote the terminator that snprintf had written.
        line[n] = '\0';
        qeminfo_printf(context, "%s\n", line);
    }
}

void qeminfo_pci_info(qeminfo_context* context, int bus, int device, int function)
{
    std::uint8_t bytes[kMinDump] = {};
    psd_pci_readconfig(context, bytes, kMinDump, bus, device, function);
    qeminfo_pci_config_decode(context, bytes, kMinDump);
}
