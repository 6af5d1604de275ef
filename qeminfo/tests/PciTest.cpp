// PCI configuration access through the simulated board: the device tree
// over bridges (a bridge without a subordinate bus, one that names an
// earlier bus), the device list in its modes, hex dumps, the name lookups
// and the class tables, and a scan without a board.
#include "qeminfo/QemInfoPciNames.h"
#include "qeminfo/qeminfo.h"
#include "qeminfo/tests/QemInfoTestSupport.h"

#include "platform/qemlog/LogCapture.h"
#include "testing/board/BoardFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qeminfotest::PciBytes;

PciBytes Bridge(std::uint32_t vendor, std::uint32_t device, int primary, int secondary, int subordinate)
{
    // Header type 1 makes bytes 0x18 to 0x1a bus numbers; in a type 0 header they belong to a BAR.
    PciBytes f = PciBytes::Function(vendor, device, 0x060400, 1, 1);
    f.Set8(0x18, primary).Set8(0x19, secondary).Set8(0x1a, subordinate);
    return f;
}

// Bus 0: a host bridge, a bridge to buses 1-2 and a bridge without a
// subordinate bus. Bus 1: the maker's board (with its own subsystem ids)
// and a second function whose subsystem ids repeat its ids. Bus 2: a
// bridge that names buses 1-2 again.
std::string TreeProfile()
{
    // Header type 0x80 sets the multi-function bit, which tells a scan that functions above 0
    // exist. Without it, 01:00.1 could go unnoticed.
    PciBytes board = PciBytes::Function(QEMINFO_PCI_VENDOR_QEM, 0x0003, 0x048000, 2, 0x80);
    board.Set16(0x2c, QEMINFO_PCI_VENDOR_QEM).Set16(0x2e, 0x0103);
    // The subsystem ids at 0x2c and 0x2e equal the vendor and device ids here, so the tree is
    // expected to print 1f3c/0012 without a second pair. The board above differs in its subsystem
    // (0x0103) and shows both pairs.
    PciBytes breakout = PciBytes::Function(QEMINFO_PCI_VENDOR_QEM, 0x0012, 0x048000, 1);
    breakout.Set16(0x2c, QEMINFO_PCI_VENDOR_QEM).Set16(0x2e, 0x0012);
    return qeminfotest::PciProfile({
        {"00:00.0", PciBytes::Function(0x8086, 0x1237, 0x060000, 2)},
        {"00:01.0", Bridge(0x8086, 0x244e, 0, 1, 2)},
        {"00:02.0", Bridge(0x8086, 0x244e, 0, 0, 0)},
        {"01:00.0", board},
        {"01:00.1", breakout},
        {"02:00.0", Bridge(0x10b5, 0x8112, 1, 1, 2)},
    });
}

// The bridge at 02:00.0 leads back to bus 1. The exact text expected here has no line after it for
// buses 1 and 2 again, so a walk that followed it would fail the comparison or not end.
TEST(QemInfoPci, DeviceTreeFollowsBridgesOnce)
{
    qemtest::ScopedBoard board(TreeProfile());
    ASSERT_TRUE(board.Loaded()) << board.Error();
    qeminfotest::Context context;
    ASSERT_TRUE(qeminfo_open_card(context.get(), 0));
    qeminfo_clear_output(context.get(), 0);
    qeminfo_pci_scan(context.get());
    qeminfo_close_card(context.get());
    // Buses 1 and 2 share one indentation because both lie in the range of the bridge at 00:01.0.
    // The bridge at 00:02.0 has secondary and subordinate bus 0 and yields the closing message
    // instead of a deeper level.
    EXPECT_EQ(context.Output(),
              "PCI Device Tree\n"
              " bus:0 device:0 function:0 Device:8086/1237 at  Vendor : 'Intel' Device : '440FX - 82441FX PMC [Natoma]'\n"
              " bus:0 device:1 function:0 Device:8086/244e at  Vendor : 'Intel' Device : '82801 PCI Bridge'\n"
              "  bus:1 device:0 function:0 Device:1f3c/0003-1f3c/0103 at  Vendor : 'QEM' Device : 'HD Video Board'\n"
              "  bus:1 device:0 function:1 Device:1f3c/0012 at  Vendor : 'QEM' Device : 'Breakout Board'\n"
              "  bus:2 device:0 function:0 Device:10b5/8112 at  Vendor : 'PLX Technology, Inc.' Device : "
              "'PEX8112 x1 Lane PCI Express-to-PCI Bridge'\n"
              " bus:0 device:2 function:0 Device:8086/244e at  Vendor : 'Intel' Device : '82801 PCI Bridge'\n"
              "bridge with no subbus\n");
}

TEST(QemInfoPci, DeviceListModes)
{
    // The single function sits on bus 3 with no bridge leading there and no function 0 beside it,
    // so the list has to find it by address. Its vendor is in no name table, hence the '-' for
    // both names.
    PciBytes unknown = PciBytes::Function(0x1d7a, 0x0001, 0x0d8000, 7);
    unknown.Set16(0x2c, 0x1d7a).Set16(0x2e, 0x0002);
    qemtest::ScopedBoard board(qeminfotest::PciProfile({{"03:1f.7", unknown}}));
    ASSERT_TRUE(board.Loaded()) << board.Error();
    qeminfotest::Context context;
    ASSERT_TRUE(qeminfo_open_card(context.get(), 0));
    const std::string lines = "PCI Device List \n"
                              " Device:1d7a/0001/1d7a/0002 at bus:3 device:31 function:7\n"
                              " Vendor : '-' Device : '-' rev:7\n";
    qeminfo_clear_output(context.get(), 0);
    // The return value is the number of functions listed.
    EXPECT_EQ(qeminfo_pci_list(context.get(), 0), 1);
    EXPECT_EQ(context.Output(), lines);

    qeminfo_clear_output(context.get(), 0);
    qeminfo_pci_list(context.get(), 1);
    const std::string info = context.Output();
    // Mode 1 repeats the mode 0 text and adds the decoded rows after a blank line. Being an
    // ASSERT, it also makes sure that info is longer than end, so the size subtraction below can't
    // wrap.
    ASSERT_EQ(info.rfind(lines + "\n000 Vendor ", 0), 0u) << info;
    EXPECT_NE(info.find("009 Class            0d8000    WirelessController  \n"), std::string::npos) << info;
    const std::string end = "03f Max Lat          00        \n\n\n";
    EXPECT_EQ(info.substr(info.size() - end.size()), end) << "two line feeds end a function";

    qeminfo_clear_output(context.get(), 0);
    qeminfo_pci_list(context.get(), 2);
    const std::string dump = context.Output();
    // The dump starts after a blank line, and its bytes are in memory order: vendor 0x1d7a appears
    // as 7a 1d.
    const std::size_t rows = dump.find("\n\n00 : 7a 1d 01 00  ");
    ASSERT_NE(rows, std::string::npos) << dump;
    // rows + 1 takes in the first of the two line feeds found. Mode 1 ends in three line feeds, so
    // dropping two leaves the same single one: up to the dump, both modes must print identical
    // text.
    EXPECT_EQ(dump.substr(0, rows + 1), info.substr(0, info.size() - 2));
    EXPECT_NE(dump.find("\nf0 : 00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  \n\n\n"), std::string::npos);
    qeminfo_close_card(context.get());
}

TEST(QemInfoPci, HexDumpOf256And4096Bytes)
{
    PciBytes f = PciBytes::Function(0x8086, 0x1237, 0x060000);
    // A marker in the last four bytes of the 256-byte header. It is stored low byte first, so it
    // must show as "aa bb cc dd" at the end of row f0, which proves that the dump reaches the last
    // byte.
    f.Set32(0xfc, 0xddccbbaa);
    qemtest::ScopedBoard board(qeminfotest::PciProfile({{"00:00.0", f}}));
    ASSERT_TRUE(board.Loaded()) << board.Error();
    qeminfotest::Context context;
    ASSERT_TRUE(qeminfo_open_card(context.get(), 0));
    // The size asked for becomes one of two: 100 gives the 256-byte dump (256 / 16 = 16 rows,
    // two-digit offsets) and 9000 the 4096-byte one (256 rows, four-digit offsets). Space beyond
    // the 256 configured bytes is expected to read as zero.
    struct Case {
        int asked;
        std::size_t rows;
        const char* first;
        const char* last;
    } cases[] = {
        {100, 16, "00 : 86 80 37 12  00 00 00 00  00 00 00 06  00 00 00 00  ",
         "f0 : 00 00 00 00  00 00 00 00  00 00 00 00  aa bb cc dd  "},
        {256, 16, "00 : 86 80 37 12  ", "f0 : "},
        {4096, 256, "0000 : 86 80 37 12  ", "0ff0 : 00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  "},
        {9000, 256, "0000 : ", "0ff0 : "},
    };
    for (const Case& c : cases) {
        qeminfo_clear_output(context.get(), 0);
        qeminfo_pci_hexdump(context.get(), 0, 0, 0, c.asked);
        const auto lines = qeminfotest::Lines(context.Output());
        // Must be an ASSERT, because front() and back() on an empty list are undefined. The two
        // checks below compare prefixes: rfind(text, 0) looks at position 0 alone.
        ASSERT_EQ(lines.size(), c.rows) << c.asked;
        EXPECT_EQ(lines.front().rfind(c.first, 0), 0u) << c.asked << ": " << lines.front();
        EXPECT_EQ(lines.back().rfind(c.last, 0), 0u) << c.asked << ": " << lines.back();
    }
    // The row with the last word of the 256-byte header in the long form.
    qeminfo_clear_output(context.get(), 0);
    qeminfo_pci_hexdump(context.get(), 0, 0, 0, 4096);
    EXPECT_NE(context.Output().find("\n00f0 : 00 00 00 00  00 00 00 00  00 00 00 00  aa bb cc dd  \n"),
              std::string::npos);
    qeminfo_close_card(context.get());
}

// Vendor and device are looked up separately: a known vendor with an unknown device (1002:0000)
// still yields the vendor row, while an unknown vendor yields neither.
TEST(QemInfoPci, NameLookups)
{
    struct Case {
        std::uint32_t vendor, device, subvendor, subsystem;
        const char* vendorName;
        const char* deviceName;
    } cases[] = {
        {0x8086, 0x0008, 0, 0, "Intel", "Intel Extended Express System Support Controller"},
        {0x10de, 0x0020, 0, 0, "NVidia", "RIVA TNT"},
        {0x1002, 0x0000, 0, 0, "ATI", nullptr},
        // A device listed once per subsystem: the matching one, the first
        // without subsystem ids, the last for an unknown subsystem.
        {0x8086, 0x105e, 0x8086, 0x115e, "Intel", "PRO/1000 PT Dual Port Server Adapter"},
        {0x8086, 0x105e, 0, 0, "Intel", "NC360T PCI Express Dual Port Gigabit Server Adapter"},
        {0x8086, 0x105e, 0x8086, 0, "Intel", "NC360T PCI Express Dual Port Gigabit Server Adapter"},
        {0x8086, 0x105e, 0x1234, 0x5678, "Intel", "PRO/1000 PT Dual Port Server Adapter"},
        {0x8086, 0xfffe, 0, 0, "Intel", nullptr},
        {0x1d7a, 0x0001, 0, 0, nullptr, nullptr},
        {QEMINFO_PCI_VENDOR_QEM, 0x0003, 0, 0, "QEM", "HD Video Board"},
        {0x10b5, 0x9b01, 0, 0, "PLX Technology, Inc.", "QEM SD Video Board (PCI)"},
        {0x10ee, 0x9b13, 0, 0, "Xilinx Corporation", "QEM 3G Video Board (PCIe)"},
    };
    for (const Case& c : cases) {
        // Both pointers start as null, so a lookup that finds nothing leads to null here and not
        // to the row of the case before.
        const qeminfo_pci_vendor_row* vendor = nullptr;
        const qeminfo_pci_device_row* device = nullptr;
        qeminfo_pci_vendor_lookup(nullptr, c.vendor, c.device, c.subvendor, c.subsystem, &vendor, &device);
        // EXPECT_STREQ accepts null: two nulls are equal, and null differs from any string, even
        // an empty one.
        EXPECT_STREQ(vendor ? vendor->name : nullptr, c.vendorName) << std::hex << c.vendor << ":" << c.device;
        EXPECT_STREQ(device ? device->name : nullptr, c.deviceName) << std::hex << c.vendor << ":" << c.device;
    }
}

// The tables answer in three ways. A class without a row gives null (0x12), a value missing from
// an existing list gives "UNKNOWN" (subclass 0x99 of class 0x01), and a class word with no text to
// add gives "".
TEST(QemInfoPci, ClassTables)
{
    struct Case {
        std::uint32_t classWord;
        const char* className;
        const char* subclass;
        const char* progif;
    } cases[] = {
        {0x0d8000, "WirelessController", "", ""},   // no subclass list
        {0x030000, "DisplayController", "", "VGA_Controller"},
        {0x030001, "DisplayController", "", "8514_Controller"},
        {0x030002, "DisplayController", "", "UNKNOWN"},
        {0x010185, "MassStorageController", "IDE", ""},
        {0x019900, "MassStorageController", "UNKNOWN", ""},
        {0x070005, "SimpleCommuncationsController", "Serial, ", "16850"},
        {0x0701fe, "SimpleCommuncationsController", "Parallel, ", "IEEE1284 target"},
        {0x080010, "BaseSystemPeripherials", "Interrupt controller, ", "IO/APIC"},
        {0x060400, "BridgeDevice", "PCI/PCI", ""},
        {0xff0000, "Device does not fit", "", ""},
        {0x120000, nullptr, "", ""},
    };
    for (const Case& c : cases) {
        // The class lookup takes the top byte alone, while the other two take the whole word:
        // 0x010185 is class 0x01, subclass 0x01 and interface 0x85.
        EXPECT_STREQ(qeminfo_pci_class_name(static_cast<int>(c.classWord >> 16)), c.className) << std::hex << c.classWord;
        EXPECT_STREQ(qeminfo_pci_subclass_name(nullptr, c.classWord), c.subclass) << std::hex << c.classWord;
        EXPECT_STREQ(qeminfo_pci_progif_name(nullptr, c.classWord), c.progif) << std::hex << c.classWord;
    }
}

// The profile holds a full tree and is loaded, but qeminfo_open_card is not called. An open card,
// not a present one, is therefore what the walks need.
TEST(QemInfoPci, WithoutBoardFindsNothingAndSaysWhyOnce)
{
    qemtest::ScopedBoard board(TreeProfile());
    ASSERT_TRUE(board.Loaded()) << board.Error();
    qeminfotest::Context context;
    // Created after the context, so that the count of two below covers the scan and the list and
    // not the set-up.
    QemLog::Capture capture;
    qeminfo_clear_output(context.get(), 0);
    qeminfo_pci_scan(context.get());
    EXPECT_EQ(context.Output(), "PCI Device Tree\n");
    qeminfo_clear_output(context.get(), 0);
    EXPECT_EQ(qeminfo_pci_list(context.get(), 2), 0);
    EXPECT_EQ(context.Output(), "PCI Device List \n");
    // One line per walk, none per probe.
    EXPECT_EQ(capture.CoreTexts().size(), 2u);
    EXPECT_TRUE(capture.Has("PCI scan: no board is open, so no PCI function can be read"));

    // A hex dump asked for anyway reports each byte.
    qeminfo_clear_output(context.get(), 0);
    // Unlike the walks, the dump doesn't stop at the missing board: it writes a failure line per
    // byte into the output. The prefix check covers the first two.
    qeminfo_pci_hexdump(context.get(), 0, 0, 0, 256);
    EXPECT_EQ(context.Output().rfind("psd_pci_readconfig: Read byte 0 failed 10\n"
                                     "psd_pci_readconfig: Read byte 1 failed 10\n",
                                     0),
              0u);
}

}  // namespace
