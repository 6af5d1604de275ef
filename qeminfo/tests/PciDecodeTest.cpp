// The configuration header decoder: base address registers, status words,
// bridge and type-2 headers, and the capability walk with its limits (a
// list that loops, a capability at the end of the header) and the PCI
// Express rows (link speeds, power-limit scales).
#include "qeminfo/qeminfo.h"
#include "qeminfo/tests/QemInfoTestSupport.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qeminfotest::PciBytes;

// Decodes one function's configuration bytes and returns only that call's output. The decoder's
// result, the offset of the last capability it visited or 0 when there was none, goes to last if
// the caller passes it.
std::string Decode(qeminfotest::Context& context, const PciBytes& f, int* last = nullptr)
{
    qeminfo_clear_output(context.get(), 0);
    const int result = qeminfo_pci_config_decode(context.get(), f.b.data(), static_cast<int>(f.b.size()));
    if (last)
        *last = result;
    return context.Output();
}

// The row at offset with name, or "" when there is none.
std::string RowOf(const std::string& text, const std::string& start)
{
    // The first line that starts with the text wins, so where several rows share an offset the
    // name must be part of it. Tests also compare with the empty result to show that a row is
    // absent.
    for (const std::string& line : qeminfotest::Lines(text)) {
        if (line.rfind(start, 0) == 0)
            return line;
    }
    return "";
}

TEST(QemInfoPciDecode, NormalHeaderRows)
{
    qeminfotest::Context context;
    // The last argument is the header type byte: the low seven bits 0 select the normal layout,
    // and bit 7 adds the multifunction mark.
    PciBytes f = PciBytes::Function(0x8086, 0x105e, 0x020000, 6, 0x80);
    // The cache line size counts four-byte words, so 16 is shown as 64 bytes, while the latency
    // 0x40 is shown directly as 64 cycles.
    f.Set16(4, 0x0147).Set16(6, 0x0018).Set8(12, 16).Set8(13, 0x40);
    // Bit 0 tells I/O from memory. For memory, bits 1 and 2 are the type (1 below 1 MB, 2 64-bit,
    // 3 illegal) and bit 3 means prefetchable, so the 0xc in 0xf000000c is 64-bit and
    // prefetchable. The flag bits are cleared in the printed address.
    f.Set32(0x10, 0x0000e001)   // I/O
        .Set32(0x14, 0xf000000c)  // 64-bit prefetchable memory
        .Set32(0x18, 0x00000001)  // its upper half, decoded alone
        .Set32(0x1c, 0x000a0002)  // below 1 MB
        .Set32(0x20, 0xfebf0006)  // illegal type
        .Set16(0x2c, 0x8086)
        .Set16(0x2e, 0x115e)
        .Set32(0x30, 0xfe000001)
        .Set8(0x3c, 11)
        .Set8(0x3d, 1);
    const std::string out = Decode(context, f);
    // The output has to begin with an empty line and the vendor row; a failure here ends the test
    // and prints everything.
    ASSERT_EQ(out.rfind("\n000 Vendor           8086      Intel\n", 0), 0u) << out;
    const char* const rows[] = {
        // A device listed only with subsystems has no chip name.
        "002 Device           105e      ",
        "004 Command          0147      I/O Memory Master PERR SERR ",
        "006 Status           0018      Int Cap Devsel:Fast ",
        "008 Revision         06        ",
        "009 Class            020000    NetworkController Ethernet ",
        "00c Cacheline        10        Cachelinesize 64 bytes",
        "00d Latancy          40        Latancy 64 PCI cycles",
        "00e Header           80        Header type:Normal Multifunction ",
        "010 Addr0            0000e001  e000 I/O",
        "014 Addr1            f000000c  f0000000 64bit Prefetchable ",
        "018 Addr2            00000001  0000 I/O",
        "01c Addr3            000a0002  000a0000 Below 1 MB ",
        "020 Addr4            febf0006  febf0000 Illegal ",
        "024 Addr5            00000000  ",
        "02c SubVendor        8086      Intel",
        "02e SubDevice        115e      ",
        "030 ExRom            fe000001  Enabled ",
        "03c IntLine          0b        ",
        "03d IntPin           01        ",
    };
    // The first 20 characters are the offset and the padded name; the value starts after them. A
    // wrong value therefore shows up as a different row, not as a missing one.
    for (const char* row : rows)
        EXPECT_EQ(RowOf(out, std::string(row).substr(0, 20)), row);
}

// Bits 9 and 10 of the status word are one two-bit field for the select timing, and the other bits
// print a word each. 0xf9a0 leaves the field at 0, which reads as Fast, while 0xfea8 sets both
// bits and gets no word.
TEST(QemInfoPciDecode, StatusTimings)
{
    qeminfotest::Context context;
    struct Case {
        std::uint32_t status;
        const char* text;
    } cases[] = {
        {0x0000, "Devsel:Fast "},
        {0x0200, "Devsel:Medium "},
        {0x0400, "Devsel:Slow "},
        {0x0600, "Devsel:"},  // both bits: no timing word
        {0xf9a0, "66Mhz FastB2B SentPERR Devsel:Fast SentTargetAbort RecTargetAbort RecMasterAbort SERR PERR "},
        {0xfea8, "Int 66Mhz FastB2B Devsel:SentTargetAbort RecTargetAbort RecMasterAbort SERR PERR "},
    };
    for (const Case& c : cases) {
        PciBytes f = PciBytes::Function(0x1d7a, 1, 0xff0000);
        f.Set16(6, c.status);
        const std::string row = RowOf(Decode(context, f), "006 ");
        // The text column starts at character 31, after offset, name and value. If the row were
        // missing, substr would throw and fail the test.
        EXPECT_EQ(row.substr(31), c.text) << std::hex << c.status;
    }
}

// Header type 1 replaces the base address rows from 0x18 on with bus numbers and windows, and type
// 2 prints neither. The same bridge is decoded twice with a few registers changed, to show both
// widths of its windows.
TEST(QemInfoPciDecode, BridgeAndCardBusHeaders)
{
    qeminfotest::Context context;
    PciBytes bridge = PciBytes::Function(0x8086, 0x244e, 0x060401, 0xd5, 1);
    bridge.Set8(0x18, 0).Set8(0x19, 4).Set8(0x1a, 7).Set8(0x1b, 0x20);
    // The low digit of an I/O limit byte gives the addressing, 1 for 32-bit, and the high digit is
    // the top of the address: 0x21 is base 2000 and 0xe1 is end e000.
    bridge.Set8(0x1c, 0x21).Set8(0x1d, 0xe1).Set16(0x1e, 0x2280);
    // The low half of a window register is the start and the high half the end, whose lower 20
    // bits are filled with ones: 0xfe10fe00 is 0xfe000000 to 0xfe1fffff. For the 64-bit window the
    // next two registers supply the upper halves, 4 and 5.
    bridge.Set32(0x20, 0xfe10fe00).Set32(0x24, 0xcff1c001).Set32(0x28, 0x00000004).Set32(0x2c, 0x00000005);
    bridge.Set16(0x30, 0x0001).Set16(0x32, 0x0002).Set16(0x3e, 0x8013);
    const std::string out = Decode(context, bridge);
    EXPECT_EQ(RowOf(out, "010 "), "");
    EXPECT_EQ(RowOf(out, "00e "), "00e Header           01        Header type:PCI Bridge ");
    const char* const rows[] = {
        "018 Primary          00        Primary Bus:0",
        "019 Secondary        04        Secondary Bus:4",
        "01a MaxBus           07        Max subordinate bus:7",
        "01b SLatancy         20        Secondary bus latancy:32 PCI cycles",
        "01c IOBase           21        Addressing:32bit  base:2000",
        "01d IOEnd            e1        Addressing:32bit  end:e000",
        "01e 2ndStatus        2280      FastB2B Devsel:Medium RecMasterAbort ",
        "020 Memory           fe10fe00  Start:0xfe000000 End:0xfe1fffff",
        "024 Prefetch         cff1c001  64bit",
        "028 PreStart64       00000004  Start:0x00000004c0000000",
        "02c PreEnd64         00000005  End:0x00000005cfffffff",
        "030 IoStart32        0001      Io Upper 16bits Start:0x0001",
        "032 IoEnd32          0002      Io Upper 16bits End:0x0002",
        "03e BridgeCtrl       8013      PERR SERR 66Mhz",
    };
    // In this header each offset checked has one row, so the four characters of the offset are
    // enough to find it.
    for (const char* row : rows)
        EXPECT_EQ(RowOf(out, std::string(row).substr(0, 4)), row);

    // A 32-bit prefetchable window and a 16-bit I/O window.
    bridge.Set32(0x24, 0xfff00000).Set8(0x1c, 0xf0).Set16(0x3e, 0x0060);
    const std::string narrow = Decode(context, bridge);
    EXPECT_EQ(RowOf(narrow, "024 "), "024 Prefetch         fff00000  Start:0x00000000 End:0xffffffff 32bit");
    EXPECT_EQ(RowOf(narrow, "01c "), "01c IOBase           f0        Addressing:16bit base:f000");
    // Offset 0x28 still holds 4, but the upper halves belong to a 64-bit window only, so their row
    // must go.
    EXPECT_EQ(RowOf(narrow, "028 "), "");
    EXPECT_EQ(RowOf(narrow, "03e "), "03e BridgeCtrl       0060      MasterAbort Reset33Mhz");

    // A CardBus header: the common rows and the capability list only.
    PciBytes cardbus = PciBytes::Function(0x104c, 0xac56, 0x060700, 0, 2);
    // The capability is power management, id 1 with next pointer 0, which ends the list. In 0x7e02
    // the low three bits are version 2, and bits 9 and 10 are D1 and D2.
    cardbus.Set8(0x34, 0x80).Set16(0x80, 0x0001).Set16(0x82, 0x7e02);
    const std::string card = Decode(context, cardbus);
    EXPECT_EQ(RowOf(card, "00e "), "00e Header           02        Header type:");
    EXPECT_EQ(RowOf(card, "018 "), "");
    EXPECT_EQ(RowOf(card, "010 "), "");
    EXPECT_EQ(RowOf(card, "080 "), "080 ID               01        PCI Power Management");
    EXPECT_EQ(RowOf(card, "082 "), "082 Power            7e02      Version:2 Current:0 data:0 D1 D2 PME:1234");
}

TEST(QemInfoPciDecode, CapabilityWalkEnds)
{
    qeminfotest::Context context;
    // A list that points back at itself ends after 48 capabilities.
    PciBytes loop = PciBytes::Function(0x1d7a, 1, 0xff0000);
    // The low two bits of a pointer are ignored, so 0x43 leads to 0x40. The capability there names
    // itself as the next one, and only the limit can end the walk: the 192 bytes after the first
    // 64 hold at most 48 capabilities of four bytes.
    loop.Set8(0x34, 0x43).Set8(0x40, 0x09).Set8(0x41, 0x40);
    int last = 0;
    const std::string out = Decode(context, loop, &last);
    EXPECT_EQ(last, 0x40);
    std::size_t ids = 0;
    for (const std::string& line : qeminfotest::Lines(out))
        ids += line.rfind("040 ID ", 0) == 0;
    EXPECT_EQ(ids, 48u);

    // A pointer of 3 or less: no capability rows.
    loop.Set8(0x34, 0x03);
    EXPECT_EQ(RowOf(Decode(context, loop, &last), "040 "), "");
    EXPECT_EQ(last, 0);

    // A PCI Express capability at 0xf8: rows end with the header.
    PciBytes end = PciBytes::Function(0x1d7a, 1, 0xff0000);
    // Only eight bytes are left from 0xf8, so the device capabilities at 0xfc are the last
    // register inside the header; the next one would be at 0x100.
    end.Set8(0x34, 0xf8).Set8(0xf8, 0x10).Set8(0xf9, 0x00).Set16(0xfa, 0x0002).Set32(0xfc, 0x00000001);
    // The capture has to exist before the decoding, since the message checked at the end is logged
    // during it.
    QemLog::Capture capture;
    const std::string cut = Decode(context, end, &last);
    EXPECT_EQ(last, 0xf8);
    EXPECT_EQ(RowOf(cut, "0fc "), "0fc DevCap           00000001  maxpayload:256 l0:64 ns l1:1 us 5-bittag  ");
    for (const std::string& line : qeminfotest::Lines(cut))
        EXPECT_LT(std::stoi(line.empty() ? "0" : line.substr(0, 3), nullptr, 16), 0x100) << line;
    EXPECT_TRUE(capture.HasPart("runs past the configuration header"));
}

TEST(QemInfoPciDecode, PciExpressRows)
{
    qeminfotest::Context context;
    struct Case {
        // Link capability: speed in the low four bits, width in the next six, port in the top
        // byte. Device capability: payload 128 << the low three bits, power limit in bits 18 to
        // 25, scale in bits 26 and 27. 0x052c0022 holds 75 at scale 1, a tenth, so 7.5 W;
        // 0x0fe80018 holds 250 at scale 3, so 0.250 W.
        std::uint32_t linkCap, linkStatus, devCap;
        const char* linkCapText;
        const char* linkStatusText;
        const char* devCapText;
    } cases[] = {
        {0x01000011, 0x1011, 0x00000000, "speed:2.5 width:1 port:1 l0:64 ns l1:1 us ", "speed:2.5 width:1 SlotClockConfig ",
         "maxpayload:128 l0:64 ns l1:1 us 5-bittag  "},
        {0x00000082, 0x0082, 0x012c0001, "speed:5.0 width:8 port:0 l0:64 ns l1:1 us ", "speed:5.0 width:8 ",
         "maxpayload:256 l0:64 ns l1:1 us powerlimit:75 W 5-bittag  "},
        {0x00000103, 0x2103, 0x052c0022, "speed:8.0 width:16 port:0 l0:64 ns l1:1 us ",
         "speed:8.0 width:16 DataLinkActive ", "maxpayload:512 l0:64 ns l1:1 us powerlimit:7.5 W 8-bittag  "},
        {0x001db104, 0x0104, 0x0be88003, "speed:16.0 width:16 port:0 l0:512 ns l1:8 us ClockPower SurpriseRemovalPossible DataLinkActive ",
         "speed:16.0 width:16 ", "maxpayload:1024 l0:64 ns l1:1 us powerlimit:2.50 W 5-bittag RoleBasedErrorReporting  "},
        {0x00000041, 0x0041, 0x0fe80018, "speed:2.5 width:4 port:0 l0:64 ns l1:1 us ", "speed:2.5 width:4 ",
         "maxpayload:128 l0:64 ns l1:1 us powerlimit:0.250 W 5-bittag PhantomFunctions  "},
    };
    for (const Case& c : cases) {
        PciBytes f = PciBytes::Function(0x1d7a, 1, 0x048000);
        // An endpoint: the type in bits 4 to 7 of the 0x0002 is 0 and the slot bit is clear, with
        // version 2 in the low bits.
        f.Set8(0x34, 0x40).Set8(0x40, 0x10).Set8(0x41, 0).Set16(0x42, 0x0002);
        // The registers sit at fixed distances from the capability: device capabilities at +4,
        // device control at +8, link capabilities at +0xc, link status at +0x12. The control word
        // 0x2810 is the same for each case: its read size field is 2, and 128 << 2 = 512.
        f.Set32(0x44, c.devCap).Set16(0x48, 0x2810).Set32(0x4c, c.linkCap).Set16(0x52, c.linkStatus);
        const std::string out = Decode(context, f);
        const auto text = [&](const char* start) {
            const std::string row = RowOf(out, start);
            // A row too short to have a text is returned as it is, so the failing comparison shows
            // it instead of substr throwing.
            return row.size() > 31 ? row.substr(31) : row;
        };
        EXPECT_EQ(text("04c "), c.linkCapText);
        EXPECT_EQ(text("052 "), c.linkStatusText);
        EXPECT_EQ(text("044 "), c.devCapText);
        EXPECT_EQ(text("042 "), "Version:2 PCI Express Endpoint device  MSI:0");
        EXPECT_EQ(text("048 "), "maxpayload:128 maxread:512 RelaxedOrdering 5-bittag NoSnoopNeeded ");
        EXPECT_EQ(RowOf(out, "058 SlotCtrl"), "") << "no slot rows without a slot";
    }

    // A root port with a slot: the slot and root rows follow.
    PciBytes port = PciBytes::Function(0x8086, 0x1901, 0x060400, 0, 1);
    // In 0x0142 bit 8 says that a slot is present and the 4 in bits 4 to 7 makes it a root port;
    // both kinds of extra rows depend on this word.
    port.Set8(0x34, 0x40).Set8(0x40, 0x10).Set8(0x41, 0).Set16(0x42, 0x0142);
    // The 32-bit write at 0x58 fills slot control in its low half and leaves slot status at 0x5a
    // zero.
    port.Set32(0x54, 0x0000007f).Set32(0x58, 0x000005c1);
    const std::string out = Decode(context, port);
    EXPECT_EQ(RowOf(out, "042 "), "042 Cap              0142      Version:2 Root Port of PCI Express Root Complex  MSI:0");
    EXPECT_EQ(RowOf(out, "054 "), "054 SlotCap          0000007f  Attention PowerCtrl MRLSensor Attention Power HotPlugSurprise HotPlug ");
    // Two rows share offset 0x58, one for the whole 32 bits and one for the control word, so the
    // name is needed to tell them apart.
    EXPECT_EQ(RowOf(out, "058 SlotConfig"), "058 SlotConfig       000005c1  Attention Attention:Off PowerIndicator:On PowerOn ");
    EXPECT_EQ(RowOf(out, "058 SlotCtrl"), "058 SlotCtrl         05c1      ");
    EXPECT_EQ(RowOf(out, "05e "), "05e RootStatus       0000      ");
}

TEST(QemInfoPciDecode, MessageSignalledInterruptsAndPciX)
{
    qeminfotest::Context context;
    PciBytes f = PciBytes::Function(0x1d7a, 1, 0x048000);
    // Two capabilities in a chain: interrupts at 0x50 point to PCI-X at 0x70. In 0x01a3 the vector
    // counts are powers of two: the requested field is 1, so 2, and the allocated field is 2, so
    // 4.
    f.Set8(0x34, 0x50).Set8(0x50, 0x05).Set8(0x51, 0x70).Set16(0x52, 0x01a3);
    // Because the control word announces 64-bit addresses, a high address comes at 0x58 and moves
    // the data to 0x5c and the mask and pending words to 0x60 and 0x64.
    f.Set32(0x54, 0xfee00000).Set32(0x58, 0x00000001).Set16(0x5c, 0x4021).Set32(0x60, 0x3).Set32(0x64, 0x1);
    // The low half of the status, 0x0a15, is the function's own address: bus 10, device 2 and
    // function 5 from the 0x15. In the command 0x0066 the read field is 1, 512 << 1 = 1024, and
    // the split field 6 stands for 16.
    f.Set8(0x70, 0x07).Set8(0x71, 0x00).Set16(0x72, 0x0066).Set32(0x74, 0x2ac30a15);
    const std::string out = Decode(context, f);
    EXPECT_EQ(RowOf(out, "052 "), "052 MSICtrl          01a3      Enable 64bitAddr PerVectorMask  VectorsRequested:2 VectorsAllocated:4");
    EXPECT_EQ(RowOf(out, "054 "), "054 LowAddr          fee00000  ");
    EXPECT_EQ(RowOf(out, "058 "), "058 HighAddr         00000001  ");
    EXPECT_EQ(RowOf(out, "05c "), "05c MsgData          4021      ");
    EXPECT_EQ(RowOf(out, "060 "), "060 Mask             00000003  ");
    EXPECT_EQ(RowOf(out, "064 "), "064 Pending          00000001  ");
    EXPECT_EQ(RowOf(out, "072 "), "072 Cmd              0066      RelaxedOrdering Read:1024 MaxSplit:16 ");
    const auto lines = qeminfotest::Lines(out);
    // The status register is printed as four rows of one name, two at 0x74 and two at 0x76. RowOf
    // would return only the first at each offset, so they are gathered in order.
    std::vector<std::string> status;
    for (const std::string& line : lines) {
        if (line.find(" Status0 ") != std::string::npos)
            status.push_back(line);
    }
    // A fatal check, since the four entries are indexed next.
    ASSERT_EQ(status.size(), 4u);
    EXPECT_EQ(status[0], "074 Status0          a15       ");
    EXPECT_EQ(status[1], "074 Status0          a15       Function:5 Device:2 Bus:10");
    EXPECT_EQ(status[2], "076 Status0          2ac3      64Bit 133MHz Read:2048 MaxSplit:12 ");
    EXPECT_EQ(status[3], "076 Status0          2ac3      Error ADQ:32 / 4kbyte ");
}

}  // namespace
