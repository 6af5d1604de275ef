// The PCI configuration header decoder: one row per register (offset,
// name, raw value, readable text) for the common header, the header types 0
// and 1, and the standard capability list.
#include "qeminfo/QemInfoPciNames.h"
#include "qeminfo/qeminfo_private.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// The configuration header the capability rows stay within.
constexpr int kHeaderBytes = 256;
// Ends a list whose pointers form a loop. 48 is also the number of dword offsets from 0x40 to
// 0xff, so a loop-free list in that area is walked in full.
constexpr int kMaxCapabilities = 48;

// Configuration bytes; bytes past the given length read as 0.
class Config {
public:
    // A null pointer or a negative length gives length 0, and reads then return 0 without touching
    // the pointer.
    Config(const std::uint8_t* bytes, int length) : mBytes(bytes), mLength(bytes && length > 0 ? length : 0) {}
    // The one place that touches the bytes; W and D are built on it, so a value that straddles the
    // end keeps its low bytes and gets zeros above.
    std::uint32_t B(int i) const { return i >= 0 && i < mLength ? mBytes[i] : 0u; }
    // Little-endian: the bytes 86 80 give 0x8086.
    std::uint32_t W(int i) const { return B(i) | B(i + 1) << 8; }
    std::uint32_t D(int i) const { return W(i) | W(i + 2) << 16; }

private:
    // Borrowed, so the caller's buffer has to outlive this object.
    const std::uint8_t* mBytes;
    int mLength;
};

// Gives an empty string for a clear bit, so a row's format can hold one %s for each flag.
const char* If(bool set, const char* word)
{
    return set ? word : "";
}

// The attribute lets the compiler check arguments against the format; it stands on a separate
// declaration because GCC does not take it in this position on a definition.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Indexes the formats table in Row, so the order here must match the order there.
enum Width { W8, W16, W24, W32 };

// Prints one report line: offset in the configuration space, name, raw value, text. The width is a
// minimum number of digits and cuts nothing off. The text goes through %s, so a percent sign in a
// device name is not taken as a format.
void Row(qeminfo_context* context, int offset, const char* name, Width width, std::uint32_t value,
         const std::string& text = std::string())
{
    static const char* const formats[] = {"%02x", "%04x", "%06x", "%08x"};
    char raw[16];
    std::snprintf(raw, sizeof raw, formats[width], value);
    qeminfo_printf(context, "%03x %-16s %-8s  %s\n", offset, name, raw, text.c_str());
}

// The timing and error words of a status register ("Int " and "Cap " only
// for the primary status).
std::string StatusText(std::uint32_t v, bool primary)
{
    // DEVSEL timing: 0 fast, 1 medium, 2 slow; 3 is reserved.
    static const char* const devsel[] = {"Fast ", "Medium ", "Slow ", ""};
    std::string text;
    if (primary)
        text = Format("%s%s", If(v & 0x0008, "Int "), If(v & 0x0010, "Cap "));
    // Bits 9 and 10 pick the timing word. A primary status of 0x0210 has bit 4 and timing 1 and
    // reads "Cap Devsel:Medium ".
    text += Format("%s%s%sDevsel:%s%s%s%s%s%s%s%s", If(v & 0x0020, "66Mhz "), If(v & 0x0080, "FastB2B "),
                   If(v & 0x0100, "SentPERR "), devsel[(v >> 9) & 3], If(v & 0x0800, "SentTargetAbort "),
                   If(v & 0x1000, "RecTargetAbort "), If(v & 0x2000, "RecMasterAbort "), If(v & 0x4000, "SERR "),
                   If(v & 0x8000, "PERR "), "", "");
    return text;
}

const char* VendorName(qeminfo_context* context, std::uint32_t vendor, std::uint32_t device)
{
    const qeminfo_pci_vendor_row* v = nullptr;
    const qeminfo_pci_device_row* d = nullptr;
    qeminfo_pci_vendor_lookup(context, vendor, device, 0, 0, &v, &d);
    return v ? v->name : "";
}

// The chip's name: only a row that names no subsystem.
const char* DeviceName(qeminfo_context* context, std::uint32_t vendor, std::uint32_t device)
{
    const qeminfo_pci_vendor_row* v = nullptr;
    const qeminfo_pci_device_row* d = nullptr;
    qeminfo_pci_vendor_lookup(context, vendor, device, 0, 0, &v, &d);
    return d && d->subvendor == 0 && d->subsystem == 0 ? d->name : "";
}

// Rows for offsets 0x00 to 0x0f, which have the same layout in header types 0 and 1.
void CommonRows(qeminfo_context* context, const Config& c)
{
    const std::uint32_t vendor = c.W(0), device = c.W(2);
    Row(context, 0x000, "Vendor", W16, vendor, VendorName(context, vendor, device));
    Row(context, 0x002, "Device", W16, device, DeviceName(context, vendor, device));
    const std::uint32_t command = c.W(4);
    static const char* const commandWords[] = {"I/O ",        "Memory ", "Master ", "SpecCycle ", "Invalidate ",
                                               "Snoope ",     "PERR ",   "WaitCycle ", "SERR ",   "FastB2B "};
    std::string text;
    // The table is in bit order: a command of 0x0007 gives "I/O Memory Master ".
    for (int bit = 0; bit < 10; ++bit)
        text += If(command & (1u << bit), commandWords[bit]);
    Row(context, 0x004, "Command", W16, command, text);
    Row(context, 0x006, "Status", W16, c.W(6), StatusText(c.W(6), true));
    Row(context, 0x008, "Revision", W8, c.B(8));
    // Interface, subclass and class run upwards from byte 9, so a PCI-to-PCI bridge gives
    // 0x060400. The revision at byte 8 is left out here, unlike in the dword that the device tree
    // tests.
    const std::uint32_t classWord = c.B(9) | c.B(10) << 8 | c.B(11) << 16;
    const char* className = qeminfo_pci_class_name(static_cast<int>(c.B(11)));
    Row(context, 0x009, "Class", W24, classWord,
        Format("%s %s %s", className ? className : "?", qeminfo_pci_subclass_name(context, classWord),
               qeminfo_pci_progif_name(context, classWord)));
    // The register counts dwords: 0x10 means 64 bytes.
    Row(context, 0x00c, "Cacheline", W8, c.B(12), Format("Cachelinesize %d bytes", static_cast<int>(c.B(12) * 4)));
    Row(context, 0x00d, "Latancy", W8, c.B(13), Format("Latancy %d PCI cycles", static_cast<int>(c.B(13))));
    // Bit 7 is the multifunction flag and the low seven bits are the layout: 0x81 is a bridge on a
    // multifunction device. qeminfo_pci_config_decode masks the same way.
    const std::uint32_t header = c.B(14);
    Row(context, 0x00e, "Header", W8, header,
        Format("Header type:%s%s%s", If((header & 0x7f) == 0, "Normal "), If((header & 0x7f) == 1, "PCI Bridge "),
               If(header & 0x80, "Multifunction ")));
    Row(context, 0x00f, "BIST", W8, c.B(15));
}

void Type0Rows(qeminfo_context* context, const Config& c)
{
    for (int i = 0; i < 6; ++i) {
        const int offset = 0x10 + 4 * i;
        // Bit 0 marks an I/O range with two flag bits, otherwise the four low bits are flags:
        // 0xe001 reads "e000 I/O", and 0xf000000c reads "f0000000 64bit Prefetchable ". A zero
        // register gets an empty text.
        const std::uint32_t v = c.D(offset);
        std::string text;
        if (v == 0)
            text.clear();
        else if (v & 1)
            text = Format("%04x I/O", v & ~3u);
        else
            text = Format("%08x %s%s%s%s", v & ~0xfu, If(((v >> 1) & 3) == 1, "Below 1 MB "),
                          If(((v >> 1) & 3) == 2, "64bit "), If(((v >> 1) & 3) == 3, "Illegal "),
                          If(v & 8, "Prefetchable "));
        const std::string name = "Addr" + std::to_string(i);
        Row(context, offset, name.c_str(), W32, v, text);
    }
    const std::uint32_t subvendor = c.W(0x2c), subsystem = c.W(0x2e);
    Row(context, 0x02c, "SubVendor", W16, subvendor, VendorName(context, subvendor, subsystem));
    Row(context, 0x02e, "SubDevice", W16, subsystem, DeviceName(context, subvendor, subsystem));
    Row(context, 0x030, "ExRom", W32, c.D(0x30), If(c.D(0x30) & 1, "Enabled "));
    Row(context, 0x03c, "IntLine", W8, c.B(0x3c));
    Row(context, 0x03d, "IntPin", W8, c.B(0x3d));
    Row(context, 0x03e, "Min Grant", W8, c.B(0x3e));
    Row(context, 0x03f, "Max Lat", W8, c.B(0x3f));
}

// Rows for a PCI-to-PCI bridge header: bus numbers, the forwarded I/O, memory and prefetchable
// ranges, then the bridge control word. The three bus bytes here are the ones qeminfo_pci_scan_bus
// takes from the dword at 24.
void Type1Rows(qeminfo_context* context, const Config& c)
{
    Row(context, 0x018, "Primary", W8, c.B(0x18), Format("Primary Bus:%d", static_cast<int>(c.B(0x18))));
    Row(context, 0x019, "Secondary", W8, c.B(0x19), Format("Secondary Bus:%d", static_cast<int>(c.B(0x19))));
    Row(context, 0x01a, "MaxBus", W8, c.B(0x1a), Format("Max subordinate bus:%d", static_cast<int>(c.B(0x1a))));
    Row(context, 0x01b, "SLatancy", W8, c.B(0x1b),
        Format("Secondary bus latancy:%d PCI cycles", static_cast<int>(c.B(0x1b))));
    // The high nibble is address bits 12 to 15 and the low nibble the addressing type: 0xd1 is
    // 32bit with base d000.
    const std::uint32_t ioBase = c.B(0x1c), ioEnd = c.B(0x1d);
    Row(context, 0x01c, "IOBase", W8, ioBase,
        Format("Addressing:%s base:%x", (ioBase & 0xf) == 1 ? "32bit " : "16bit", (ioBase >> 4) * 4096));
    Row(context, 0x01d, "IOEnd", W8, ioEnd,
        Format("Addressing:%s end:%x", (ioEnd & 0xf) == 1 ? "32bit " : "16bit", (ioEnd >> 4) * 4096));
    Row(context, 0x01e, "2ndStatus", W16, c.W(0x1e), StatusText(c.W(0x1e), false));
    // Base in the low word and limit in the high word, both in 1 MB steps: 0xfbf0fa00 covers
    // 0xfa000000 to 0xfbffffff. Setting the low 20 bits makes the end inclusive and also covers up
    // the base word still in the value.
    const std::uint32_t memory = c.D(0x20);
    Row(context, 0x020, "Memory", W32, memory,
        Format("Start:0x%08x End:0x%08x", (memory & 0xfff0) << 16, memory | 0xfffff));
    const std::uint32_t prefetch = c.D(0x24);
    // A low nibble of 1 means 64-bit addresses, whose upper halves are in 0x28 and 0x2c. Those two
    // rows are left out for a 32-bit range.
    if ((prefetch & 0xf) == 1) {
        Row(context, 0x024, "Prefetch", W32, prefetch, "64bit");
        Row(context, 0x028, "PreStart64", W32, c.D(0x28),
            Format("Start:0x%08x%08x", c.D(0x28), (prefetch & 0xfff0) << 16));
        Row(context, 0x02c, "PreEnd64", W32, c.D(0x2c), Format("End:0x%08x%08x", c.D(0x2c), prefetch | 0xfffff));
    } else {
        Row(context, 0x024, "Prefetch", W32, prefetch,
            Format("Start:0x%08x End:0x%08x 32bit", (prefetch & 0xfff0) << 16, prefetch | 0xfffff));
    }
    // Address bits 16 to 31 of the I/O range, shown apart from IOBase: 0x0001 here with 0xd1 there
    // means a start of 0x1d000.
    Row(context, 0x030, "IoStart32", W16, c.W(0x30), Format("Io Upper 16bits Start:0x%04x", c.W(0x30)));
    Row(context, 0x032, "IoEnd32", W16, c.W(0x32), Format("Io Upper 16bits End:0x%04x", c.W(0x32)));
    const std::uint32_t control = c.W(0x3e);
    Row(context, 0x03e, "BridgeCtrl", W16, control,
        Format("%s%s%s%s%s%s%s%s%s", If(control & 0x1, "PERR "), If(control & 0x2, "SERR "),
               If(control & 0x20, "MasterAbort "), If(control & 0x40, "Reset"), If(control & 0x80, "Back2Back"),
               If(control & 0x100, "1stDiscardTimer "), If(control & 0x200, "2ndDiscardTimer "),
               If(control & 0x400, "DiscardTimer "), control & 0x8000 ? "66Mhz" : "33Mhz"));
    // The registers at 0x50 and 0x70 are decoded for this one chip; elsewhere these offsets can
    // hold something different, so both ids must match.
    if (c.W(0) == 0x8086 && c.W(2) == 0x1360) {
        const std::uint32_t cnf = c.W(0x50);
        static const char* const pending[] = {"4Active/4Pending ", "1Active/1Pending ", "2Active/2Pending ",
                                              "RESERVED "};
        static const char* const prefetchWords[] = {"AllowsPrefetchReadWrite ",
                                                    "AllowsPrefetchReadWrite (NotMemoryRead) ", "DisablePrefetch ",
                                                    "DisablePrefetch "};
        // For 0x000e this gives "2Active/2Pending 2Masters AllowsPrefetchReadWrite (NotMemoryRead)
        // ".
        Row(context, 0x050, "P64-CNF", W16, cnf,
            Format("%s%s%s", pending[cnf & 3], cnf & 4 ? "2Masters " : "4Masters ", prefetchWords[(cnf >> 3) & 3]));
        // The low three bits are dropped, so 0x47 reads as 64 cycles.
        Row(context, 0x070, "MTTCTrl", W8, c.B(0x70), Format("%d cycles", static_cast<int>(c.B(0x70) & ~7u)));
    }
}

// Names more ids than are decoded: an id without a case in qeminfo_pci_capabilities still gets its
// name and a plain Cmd row.
const char* CapabilityName(std::uint32_t id)
{
    switch (id) {
    case 1: return "PCI Power Management";
    case 2: return "AGP";
    case 3: return "Vital Product Data";
    case 4: return "Slot Identification";
    case 5: return "Message Signal Interrupts";
    case 6: return "CompactPCI Hot Swap";
    case 7: return "PCI-X";
    case 9: return "VendorSpecific";
    case 10: return "DebugPort";
    case 11: return "CompactPCI Central Resource";
    case 12: return "PCI-HotPlug";
    case 13: return "Bridge Subsystem VendorID";
    case 14: return "AGP 8x";
    case 15: return "Secure Device";
    case 16: return "PCIE-Express";
    case 17: return "MSI-X";
    default: return "?";
    }
}

// The rows of one capability at offset a. A row whose register would lie
// past the configuration header is left out.
class CapabilityRows {
public:
    CapabilityRows(qeminfo_context* context, const Config& c, int a) : mContext(context), mC(c), mA(a) {}

    // Offsets are relative to the capability. At 0xfc a 4-byte register at offset 4 would end at
    // 0x104, so it does not fit.
    bool Fits(int offset, int bytes) const { return mA + offset + bytes <= kHeaderBytes; }
    std::uint32_t B(int offset) const { return mC.B(mA + offset); }
    std::uint32_t W(int offset) const { return mC.W(mA + offset); }
    std::uint32_t D(int offset) const { return mC.D(mA + offset); }

    // A row of bytes bytes at offset (raw value in the given width).
    void Row(int offset, int bytes, const char* name, Width width, std::uint32_t value, const std::string& text)
    {
        // The value and text have been worked out by now, which does no harm since Config reads 0
        // past its end.
        if (!Fits(offset, bytes)) {
            // The log gets one notice per capability, naming the first row left out; later rows
            // are dropped silently.
            if (!mCut)
                QEMINFO_LOG(QemCore::LogNotice, Format("capability at 0x%02x runs past the configuration header; "
                                                       "its rows from 0x%03x are left out",
                                                       mA, mA + offset));
            mCut = true;
            return;
        }
        ::Row(mContext, mA + offset, name, width, value, text);
    }
    void Row8(int offset, const char* name, const std::string& text = std::string())
    {
        Row(offset, 1, name, W8, B(offset), text);
    }
    void Row16(int offset, const char* name, const std::string& text = std::string())
    {
        Row(offset, 2, name, W16, W(offset), text);
    }
    void Row32(int offset, const char* name, const std::string& text = std::string())
    {
        Row(offset, 4, name, W32, D(offset), text);
    }

private:
    qeminfo_context* mContext;
    // A reference, so the Config must outlive this object; qeminfo_pci_capabilities keeps both on
    // its stack.
    const Config& mC;
    int mA;
    bool mCut = false;
};

// The mask keeps the index inside the table, so callers pass the register merely shifted, with
// higher bits still set.
const char* ReadSize(std::uint32_t field)
{
    static const char* const words[] = {"Read:512 ", "Read:1024 ", "Read:2048 ", "Read:4096 "};
    return words[field & 3];
}

const char* MaxSplit(std::uint32_t field)
{
    static const char* const words[] = {"MaxSplit:1 ", "MaxSplit:2 ",  "MaxSplit:3 ",  "MaxSplit:4 ",
                                        "MaxSplit:8 ", "MaxSplit:12 ", "MaxSplit:16 ", "MaxSplit:32 "};
    return words[field & 7];
}

// Link speed of a speed field as whole and tenth GT/s: 1 and 2 are 2.5 and
// 5.0; from 3 on the rates double from 8.0 (8, 16, 32, 64 GT/s).
void LinkSpeed(std::uint32_t s, int& whole, int& tenth)
{
    if (s >= 3 && s <= 6) {
        whole = 8 << (s - 3);
        tenth = 0;
        return;
    }
    // Whole and tenth of 2.5 times the code: 1 gives 2 and 5, 2 gives 5 and 0. Code 0 gives 0.0;
    // codes above 6 also land here.
    whole = static_cast<int>(s * 5 / 2);
    tenth = s & 1 ? 5 : 0;
}

void PowerManagement(CapabilityRows& r)
{
    const std::uint32_t pmc = r.W(2);
    static const char* const states[] = {"1", "2", "3", "4", "5"};
    std::string pme;
    // The label is printed only if one of bits 11 to 15 is set.
    if (pmc & 0xf800) {
        pme = "PME:";
        for (int i = 0; i < 5; ++i)
            pme += If(pmc & (0x0800u << i), states[i]);
    }
    r.Row(2, 2, "Power", W16, pmc,
          Format("Version:%d Current:%d data:%d %s%s%s%s%s%s", static_cast<int>(pmc & 7),
                 static_cast<int>((pmc >> 6) & 7), static_cast<int>(r.B(7)), If(pmc & 0x8, "PMEClock "),
                 If(pmc & 0x10, "Reserved1 "), If(pmc & 0x20, "DSI "), If(pmc & 0x200, "D1 "),
                 If(pmc & 0x400, "D2 "), pme.c_str()));
    // The top byte of this dword is the byte at offset 7, so "value" here repeats "data" from the
    // Power row.
    const std::uint32_t status = r.D(4);
    r.Row(4, 4, "Status0", W32, status,
          Format("state:%d date:%d.%d value:%d %s%s%s%s%s", static_cast<int>(status & 3),
                 static_cast<int>((status >> 9) & 0xf), static_cast<int>((status >> 13) & 3),
                 static_cast<int>(status >> 24), If(status & 0x8, "NoSoftReset "), If(status & 0x100, "PMEEnable "),
                 If(status & 0x8000, "PMEStatus "), If(status & 0x400000, "B2/B3 "),
                 If(status & 0x800000, "ClockPowerEnable ")));
}

// The layout depends on two control bits: bit 7 adds an upper address dword and moves what follows
// by 4, bit 8 adds the mask and pending dwords.
void MessageSignalled(CapabilityRows& r)
{
    const std::uint32_t control = r.W(2);
    // Vector counts are powers of two: 0x0085 is enabled with 64-bit addresses, 4 vectors
    // requested and 1 allocated.
    r.Row(2, 2, "MSICtrl", W16, control,
          Format("%s%s%s VectorsRequested:%d VectorsAllocated:%d", If(control & 1, "Enable "),
                 If(control & 0x80, "64bitAddr "), If(control & 0x100, "PerVectorMask "),
                 1 << ((control >> 1) & 7), 1 << ((control >> 4) & 7)));
    r.Row32(4, "LowAddr");
    int next = 8;
    if (control & 0x80) {
        r.Row32(8, "HighAddr");
        next = 12;
    }
    r.Row16(next, "MsgData");
    // Mask and pending lie at 12 and 16 with a 32-bit address, at 16 and 20 with a 64-bit one.
    if (control & 0x100) {
        r.Row32(next + 4, "Mask");
        r.Row32(next + 8, "Pending");
    }
}

void PciX(CapabilityRows& r)
{
    const std::uint32_t command = r.W(2);
    // 0x002e reads as RelaxedOrdering, Read:4096 and MaxSplit:3.
    r.Row(2, 2, "Cmd", W16, command,
          Format("%s%s%s%s", If(command & 1, "ParityErrorRecovery "), If(command & 2, "RelaxedOrdering "),
                 ReadSize(command >> 2), MaxSplit(command >> 4)));
    // The status is a dword, taken as two words. The low word is the function's own address:
    // 0x0218 is bus 2, device 3, function 0.
    const std::uint32_t low = r.W(4), high = r.W(6);
    r.Row(4, 2, "Status0", W8, low, "");
    r.Row(4, 2, "Status0", W8, low,
          Format("Function:%d Device:%d Bus:%d", static_cast<int>(low & 7), static_cast<int>((low >> 3) & 0x1f),
                 static_cast<int>(r.B(5))));
    r.Row(6, 2, "Status0", W8, high,
          Format("%s%s%s%s%s%s%s", high & 1 ? "64Bit " : "32Bit ", If(high & 2, "133MHz "),
                 If(high & 4, "SplitCompletionDiscarded "), If(high & 8, "UnexpectedSplitCompletion "),
                 If(high & 0x10, "Bridge "), ReadSize(high >> 5), MaxSplit(high >> 7)));
    static const char* const adq[] = {"ADQ:8 / 1kbyte ",    "ADQ:16 / 2kbyte ",   "ADQ:32 / 4kbyte ",
                                      "ADQ:64 / 8kbyte ",   "ADQ:128 / 16kbyte ", "ADQ:256 / 32kbyte ",
                                      "ADQ:512 / 64kbyte ", "ADQ:1024 / 128kbyte "};
    r.Row(6, 2, "Status0", W8, high, Format("%s%s", If(high & 0x2000, "Error "), adq[(high >> 10) & 7]));
}

void Agp(CapabilityRows& r)
{
    // One nibble each for major and minor: 0x0030 prints 3.0.
    const std::uint32_t version = r.W(2);
    r.Row(2, 2, "Version", W16, version,
          Format("%d.%d", static_cast<int>((version >> 4) & 0xf), static_cast<int>(version & 0xf)));
    r.Row32(4, "Status0");
    r.Row32(12, "Status1");
    r.Row32(16, "BaseLow");
    r.Row32(20, "BaseHigh");
    r.Row32(24, "GartPtrL");
    r.Row32(28, "GartPtrH");
    r.Row32(32, "StatusX");
}

void PciExpress(CapabilityRows& r)
{
    const std::uint32_t cap = r.W(2);
    static const char* const ports[] = {"PCI Express Endpoint device ",
                                        "Legacy PCI Express Endpoint device ",
                                        "",
                                        "",
                                        "Root Port of PCI Express Root Complex ",
                                        "Upstream Port of PCI Express Switch ",
                                        "Downstream Port of PCI Express Switch ",
                                        "PCI Express-to-PCI/PCI-X Bridge ",
                                        "PCI/PCI-X to PCI Express Bridge ",
                                        "Root Complex Integrated Endpoint Device ",
                                        "Root Complex Event Collector "};
    const std::uint32_t port = (cap >> 4) & 0xf;
    // Just the entry of the matching port type is filled. Types 2 and 3 have no name, and types
    // above 10 match nothing, so the port number itself never indexes the table.
    const char* p[11] = {};
    for (std::uint32_t i = 0; i < 11; ++i)
        p[i] = i == port ? ports[i] : "";
    r.Row(2, 2, "Cap", W16, cap,
          Format("Version:%d %s%s%s%s%s%s%s%s%s MSI:%d", static_cast<int>(cap & 0xf), p[0], p[1], p[4], p[5], p[6],
                 p[7], p[8], p[9], p[10], static_cast<int>((cap >> 9) & 0x1f)));

    const std::uint32_t devCap = r.D(4);
    std::string power;
    const std::uint32_t limit = (devCap >> 18) & 0xff;
    if (limit) {
        // The scale field divides the limit by 1, 10, 100 or 1000: 250 prints as 250, 25.0, 2.50
        // or 0.250 W. The padding in %02d and %03d keeps 205 at scale 2 from turning into 2.5.
        switch ((devCap >> 26) & 3) {
        case 0: power = Format("powerlimit:%d W ", static_cast<int>(limit)); break;
        case 1: power = Format("powerlimit:%d.%d W ", static_cast<int>(limit / 10), static_cast<int>(limit % 10)); break;
        case 2:
            power = Format("powerlimit:%d.%02d W ", static_cast<int>(limit / 100), static_cast<int>(limit % 100));
            break;
        default: power = Format("powerlimit:%d.%03d W ", 0, static_cast<int>(limit)); break;
        }
    }
    r.Row(4, 4, "DevCap", W32, devCap,
          Format("maxpayload:%d l0:%d ns l1:%d us %s%s%s%s ", 128 << (devCap & 7), 64 << ((devCap >> 6) & 7),
                 1 << ((devCap >> 9) & 7), power.c_str(), devCap & 0x20 ? "8-bittag " : "5-bittag ",
                 If(devCap & 0x18, "PhantomFunctions "), If(devCap & 0x8000, "RoleBasedErrorReporting ")));

    const std::uint32_t control = r.W(8);
    // Opens and closes the bracket around the error list, so an empty pair is not printed.
    const bool errors = control & 0xf;
    r.Row(8, 2, "Control", W16, control,
          Format("maxpayload:%d maxread:%d %s%s%s%s%s%s%s%s%s%s%s%s", 128 << ((control >> 5) & 7),
                 128 << ((control >> 12) & 7), If(errors, "ErrorReporting("), If(control & 1, "Correctable,"),
                 If(control & 2, "NotFatal,"), If(control & 4, "Fatal,"), If(control & 8, "UnsupportedRequest,"),
                 If(errors, ") "), If(control & 0x10, "RelaxedOrdering "), control & 0x100 ? "8-bittag " : "5-bittag ",
                 If(control & 0x200, "PhantomFunctions "), If(control & 0x400, "AuxPower "),
                 If(control & 0x800, "NoSnoopNeeded "), If(control & 0x8000, "BridgeRetry ")));

    const std::uint32_t status = r.W(10);
    r.Row(10, 2, "Status", W16, status,
          Format("%s%s%s%s%s%s", If(status & 1, "CorrectableError "), If(status & 2, "NonFatalError "),
                 If(status & 4, "FatalError "), If(status & 8, "UnsupportedRequest "), If(status & 0x10, "AUXPower"),
                 If(status & 0x20, "TransacitonsPending ")));

    const std::uint32_t linkCap = r.D(12);
    int whole = 0, tenth = 0;
    // The ability in LinkCap and the current state in LinkStatus share this layout: 0x103 is speed
    // 8.0 with width 16.
    LinkSpeed(linkCap & 0xf, whole, tenth);
    r.Row(12, 4, "LinkCap", W32, linkCap,
          Format("speed:%d.%d width:%d port:%d l0:%d ns l1:%d us %s%s%s", whole, tenth,
                 static_cast<int>((linkCap >> 4) & 0x3f), static_cast<int>(linkCap >> 24),
                 64 << ((linkCap >> 12) & 7), 1 << ((linkCap >> 15) & 7), If(linkCap & 0x40000, "ClockPower "),
                 If(linkCap & 0x80000, "SurpriseRemovalPossible "), If(linkCap & 0x100000, "DataLinkActive ")));

    const std::uint32_t linkControl = r.W(16);
    static const char* const aspm[] = {"ASPM:Disabled ", "ASPM:L0 ", "ASPM:L1 ", "ASPM:L0/L1"};
    r.Row(16, 2, "LinkCtrl", W16, linkControl,
          Format("%s%s%s%s%s%s%s%s%s%s", aspm[linkControl & 3], If(linkControl & 0x8, "RCB "),
                 If(linkControl & 0x10, "LinkDisable "), If(linkControl & 0x20, "RetrainLink "),
                 If(linkControl & 0x40, "CommonClock "), If(linkControl & 0x80, "ExtendedSync "),
                 If(linkControl & 0x100, "ClockPowerManagement"), If(linkControl & 0x200, "AutonomousWidth"),
                 If(linkControl & 0x400, "LinkBWIrqEnable"), If(linkControl & 0x800, "LinkAutoBWIrqEnable")));

    const std::uint32_t linkStatus = r.W(18);
    // whole and tenth are reused, so this call must come after the LinkCap row has been printed.
    LinkSpeed(linkStatus & 0xf, whole, tenth);
    r.Row(18, 2, "LinkStatus", W16, linkStatus,
          Format("speed:%d.%d width:%d %s%s%s%s%s", whole, tenth, static_cast<int>((linkStatus >> 4) & 0x3f),
                 If(linkStatus & 0x800, "LinkTraining "), If(linkStatus & 0x1000, "SlotClockConfig "),
                 If(linkStatus & 0x2000, "DataLinkActive "), If(linkStatus & 0x4000, "LinkRetrained "),
                 If(linkStatus & 0x8000, "LinkRetrainedAutonomous")));

    const std::uint32_t slotCap = r.D(20);
    r.Row(20, 4, "SlotCap", W32, slotCap,
          Format("%s%s%s%s%s%s%s", If(slotCap & 1, "Attention "), If(slotCap & 2, "PowerCtrl "),
                 If(slotCap & 4, "MRLSensor "), If(slotCap & 8, "Attention "), If(slotCap & 0x10, "Power "),
                 If(slotCap & 0x20, "HotPlugSurprise "), If(slotCap & 0x40, "HotPlug ")));

    const std::uint32_t slot = r.D(24);
    static const char* const attention[] = {"", "Attention:On ", "Attention:Blink ", "Attention:Off "};
    static const char* const indicator[] = {"", "PowerIndicator:On ", "PowerIndicator:Blink ", "PowerIndicator:Off "};
    r.Row(24, 4, "SlotConfig", W32, slot,
          Format("%s%s%s%s%s%s%s%s%s%s%s", If(slot & 1, "Attention "), If(slot & 2, "PowerFault "),
                 If(slot & 4, "MRLSensor "), If(slot & 8, "PresenseDetect "), If(slot & 0x10, "CmdCompleted "),
                 If(slot & 0x20, "HotPlugIrqEnable "), attention[(slot >> 6) & 3], indicator[(slot >> 8) & 3],
                 slot & 0x400 ? "PowerOn " : "PowerOff ", If(slot & 0x800, "E-Interlock "),
                 If(slot & 0x1000, "DataLinkStateChanged ")));
    // Bit 8 of the capability word says that a slot is implemented; without it these four words
    // are not broken out.
    if (cap & 0x100) {
        r.Row16(24, "SlotCtrl");
        r.Row16(26, "SlotStatus");
        r.Row16(28, "RootCtrl");
        r.Row16(30, "RootStatus");
    }
}

}  // namespace

// Walks the list from first and returns the offset of the last capability printed, or 0 if there
// was none. A pointer of 0 ends the list.
int qeminfo_pci_capabilities(qeminfo_context* context, const std::uint8_t* bytes, int length, int first)
{
    const Config c(bytes, length);
    // The low two bits of a capability pointer are reserved, so they are masked here and in the
    // next pointer below.
    int a = first & ~3;
    int last = 0;
    for (int count = 0; a != 0 && count < kMaxCapabilities; ++count) {
        // Can be true for first alone: a next pointer is one byte, at most 0xfc after masking.
        if (a >= kHeaderBytes) {
            QEMINFO_LOG(QemCore::LogNotice, Format("capability pointer 0x%x lies past the configuration header", a));
            break;
        }
        CapabilityRows r(context, c, a);
        const std::uint32_t id = r.B(0);
        r.Row8(0, "ID", CapabilityName(id));
        r.Row8(1, "Next");
        switch (id) {
        case 1: PowerManagement(r); break;
        case 2: Agp(r); break;
        case 5: MessageSignalled(r); break;
        case 7: PciX(r); break;
        case 13:
            r.Row16(2, "Cmd");
            r.Row16(4, "VendorID");
            r.Row16(6, "DeviceID");
            break;
        case 16: PciExpress(r); break;
        default: r.Row16(2, "Cmd"); break;
        }
        last = a;
        // Past the end of the bytes the next pointer reads as 0, so a short buffer ends the walk.
        a = static_cast<int>(r.B(1) & ~3u);
    }
    return last;
}

// Returns what qeminfo_pci_capabilities returns, or 0 without a list. Header types other than 0
// and 1 get just the common rows before the capabilities.
int qeminfo_pci_config_decode(qeminfo_context* context, const std::uint8_t* bytes, int length)
{
    const Config c(bytes, length);
    qeminfo_printf(context, "\n");
    CommonRows(context, c);
    switch (c.B(14) & 0x7f) {
    case 0: Type0Rows(context, c); break;
    case 1: Type1Rows(context, c); break;
    default: break;
    }
    const int pointer = static_cast<int>(c.B(0x34));
    // Values 1 to 3 would be masked to 0, so they count as no list.
    if (pointer > 3)
        return qeminfo_pci_capabilities(context, bytes, length, pointer);
    return 0;
}
