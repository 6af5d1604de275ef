// The PCI list against lspci over the same configuration bytes: this
// machine's sysfs config files (read by the simulated board and by lspci
// itself), and fixtures with bridges and PCI Express capabilities handed to
// lspci as a dump file. Ids, class, revision, bridge buses, BARs,
// capability order, link speed and width and max payload must agree.
#include "qeminfo/qeminfo.h"
#include "qeminfo/tests/QemInfoTestSupport.h"

#include "testing/board/BoardFixture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using qeminfotest::PciBytes;

constexpr const char* kLspci = "/usr/bin/lspci";

// What both sides say of one function.
struct Function {
    // ExpectAgree compares these strings as they stand, so both parsers must spell a value alike:
    // ids and addresses in lower-case hex without a prefix, the class as four digits (0604), bus
    // numbers in decimal. A field its source doesn't report stays empty and must then be empty on
    // the other side too.
    std::string vendor, device, classCode, revision;
    std::vector<std::string> regions;       // "N:address" of the assigned BARs
    std::vector<std::string> capabilities;  // offsets of the standard capabilities, in order
    std::string buses;                      // "primary/secondary/subordinate" of a bridge
    std::string linkCap, linkStatus;        // "speed/width"
    std::string maxPayload, deviceControl;  // capable payload; "payload/read request" in force
};

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "2.5GT/s" -> "2.5", "8GT/s" -> "8.0".
std::string Speed(const std::string& lspci)
{
    // The ParseList side carries one digit after the point, so a whole number from lspci gets ".0"
    // to compare equal.
    std::string number = lspci.substr(0, lspci.find("GT/s"));
    if (number.find('.') == std::string::npos)
        number += ".0";
    return number;
}

// A line at the left edge that matches the header pattern selects a function, and the tab-indented
// lines below it fill that entry until the next header. Indented lines ahead of the first header
// are dropped, because f is still null.
std::map<std::string, Function> ParseLspci(const std::string& text)
{
    std::map<std::string, Function> functions;
    // The 0000: domain is left out of the key so that it matches the keys of ParseList. The greedy
    // .* before the id pair settles on the last [vvvv:dddd] of the line, so brackets inside a name
    // don't pass for ids. "00:01.0 PCI bridge [0604]: ... [8086:1901] (rev 07)" gives 00:01.0,
    // 0604, 8086, 1901 and 07.
    static const std::regex header(R"(^(?:0000:)?([0-9a-f]{2}:[0-9a-f]{2}\.[0-7]) [^\[]*\[([0-9a-f]{4})\]: .*\[([0-9a-f]{4}):([0-9a-f]{4})\](?: \(rev ([0-9a-f]{2})\))?(?: \(prog-if [0-9a-f]{2}.*\))?$)");
    // A hex address must follow "at", so a region that lspci prints as <unassigned> doesn't match.
    // ParseList leaves out BARs with value zero to the same effect.
    static const std::regex region(R"(Region ([0-5]): (Memory at|I/O ports at) ([0-9a-f]+)\b)");
    // Two digits and then the closing bracket: [88] matches, an extended capability such as [100
    // v1] doesn't.
    static const std::regex capability(R"(Capabilities: \[([0-9a-f]{2})\])");
    static const std::regex bus(R"(Bus: primary=([0-9a-f]{2}), secondary=([0-9a-f]{2}), subordinate=([0-9a-f]{2}))");
    // The .* between speed and width lets a remark such as "(downgraded)" stand there.
    static const std::regex link(R"(Speed ([0-9.]+GT/s).*Width x([0-9]+))");
    static const std::regex payload(R"(MaxPayload ([0-9]+) bytes)");
    static const std::regex control(R"(MaxPayload ([0-9]+) bytes, MaxReadReq ([0-9]+) bytes)");
    Function* f = nullptr;
    for (const std::string& line : qeminfotest::Lines(text)) {
        std::smatch m;
        if (!line.empty() && line[0] != '\t' && std::regex_search(line, m, header)) {
            // The pointer stays valid while later functions are inserted, because std::map doesn't
            // move its elements.
            f = &functions[m[1]];
            f->classCode = m[2];
            f->vendor = m[3];
            f->device = m[4];
            // lspci prints no "(rev ..)" for revision zero, so the missing group stands for 00.
            f->revision = m[5].matched ? std::string(m[5]) : "00";
            continue;
        }
        if (!f || line.empty() || line[0] != '\t')
            continue;
        if (std::regex_search(line, m, region)) {
            f->regions.push_back(std::string(m[1]) + ":" + Lower(m[3]));
        } else if (std::regex_search(line, m, capability)) {
            f->capabilities.push_back(m[1]);
        } else if (std::regex_search(line, m, bus)) {
            // lspci prints bus numbers in hex; subordinate=0a becomes 10 here, the decimal form
            // that ParseList builds as well.
            f->buses = std::to_string(std::stoi(m[1], nullptr, 16)) + "/" + std::to_string(std::stoi(m[2], nullptr, 16)) +
                       "/" + std::to_string(std::stoi(m[3], nullptr, 16));
        } else if (line.find("LnkCap:") != std::string::npos && std::regex_search(line, m, link)) {
            f->linkCap = Speed(m[1]) + "/" + std::string(m[2]);
        } else if (line.find("LnkSta:") != std::string::npos && std::regex_search(line, m, link)) {
            f->linkStatus = Speed(m[1]) + "/" + std::string(m[2]);
        } else if (line.find("DevCap:") != std::string::npos && std::regex_search(line, m, payload)) {
            f->maxPayload = m[1];
        } else if (line.find("DevCtl:") == std::string::npos && std::regex_search(line, m, control)) {
            f->deviceControl = std::string(m[1]) + "/" + std::string(m[2]);
        }
    }
    return functions;
}

// The device list of qeminfo in mode 1 (decoded headers).
std::map<std::string, Function> ParseList(const std::string& text)
{
    std::map<std::string, Function> functions;
    // The \S* passes over subsystem ids that may follow the device id, as in
    // "1d7a/0001/1d7a/0002".
    static const std::regex device(R"(^ Device:([0-9a-f]{4})/([0-9a-f]{4})\S* at bus:(\d+) device:(\d+) function:(\d+)$)");
    // A row is a hex offset of three digits, a name padded to 16 characters, the raw hex value and
    // the decoded text. The name is matched by width because it can contain blanks, as "Max Lat"
    // does.
    static const std::regex row(R"(^([0-9a-f]{3}) (.{16}) (\S*)\s+(.*)$)");
    static const std::regex speed(R"(speed:([0-9]+\.[0-9]) width:([0-9]+))");
    static const std::regex payload(R"(maxpayload:([0-9]+)(?: maxread:([0-9]+))?)");
    Function* f = nullptr;
    std::map<int, std::uint32_t> bars;
    // Turns the collected BAR words into regions once the function is complete, since a 64-bit BAR
    // needs the word after it. It has to run before f moves to the next function, and once more
    // after the last line, or the last function would have no regions. Clearing bars keeps words
    // from carrying over.
    const auto finish = [&]() {
        if (!f)
            return;
        for (int n = 0; n < 6; ++n) {
            if (!bars.count(n) || bars[n] == 0)
                continue;
            const std::uint32_t v = bars[n];
            char text[32];
            // Bit 0 marks an I/O BAR, whose two low bits are flags: 0xe001 in BAR 5 becomes
            // "5:e000".
            if (v & 1) {
                std::snprintf(text, sizeof text, "%d:%x", n, v & ~3u);
            } else if (((v >> 1) & 3) == 2) {
                // Type 2 in bits 1-2 means a 64-bit BAR, with the upper half of the address in the
                // next word. 0xe000000c in BAR 1 and 0 in BAR 2 give "1:e0000000"; the extra ++n
                // keeps the upper half from being read as a BAR of its own.
                const std::uint64_t address = static_cast<std::uint64_t>(bars[n + 1]) << 32 | (v & ~0xfu);
                std::snprintf(text, sizeof text, "%d:%llx", n, static_cast<unsigned long long>(address));
                f->regions.push_back(text);
                ++n;
                continue;
            } else {
                std::snprintf(text, sizeof text, "%d:%x", n, v & ~0xfu);
            }
            f->regions.push_back(text);
        }
        bars.clear();
    };
    std::string primary, secondary;
    for (const std::string& line : qeminfotest::Lines(text)) {
        std::smatch m;
        if (std::regex_match(line, m, device)) {
            finish();
            char address[16];
            // The list prints decimal numbers and lspci hex ones: "bus:3 device:31 function:7"
            // becomes the key 03:1f.7.
            std::snprintf(address, sizeof address, "%02x:%02x.%d", std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]));
            f = &functions[address];
            continue;
        }
        if (!f || !std::regex_match(line, m, row))
            continue;
        const std::string offset = m[1], raw = m[3], decoded = m[4];
        std::string name = m[2];
        // Cuts the padding. For a name of blanks alone, npos + 1 wraps to 0 and the name becomes
        // empty.
        name.erase(name.find_last_not_of(' ') + 1);
        std::smatch s;
        // Header fields at fixed places are picked by offset, while capability registers go by
        // name because their offsets vary. The class row 060400 is cut to 0604, the part lspci
        // shows. The MaxBus row completes the bus string, so the Primary and Secondary rows must
        // come before it. A Control row counts when its decoded text has both maxpayload and
        // maxread, which passes over Control rows without them.
        if (offset == "000")
            f->vendor = raw;
        else if (offset == "002")
            f->device = raw;
        else if (offset == "008")
            f->revision = raw;
        else if (offset == "009")
            f->classCode = raw.substr(0, 4);
        else if (name.rfind("Addr", 0) == 0)
            bars[name[4] - '0'] = static_cast<std::uint32_t>(std::stoul(raw, nullptr, 16));
        else if (name == "ID")
            f->capabilities.push_back(offset.substr(1));
        else if (name == "Primary")
            primary = std::to_string(std::stoi(raw, nullptr, 16));
        else if (name == "Secondary")
            secondary = std::to_string(std::stoi(raw, nullptr, 16));
        else if (name == "MaxBus")
            f->buses = primary + "/" + secondary + "/" + std::to_string(std::stoi(raw, nullptr, 16));
        else if (name == "LinkCap" && std::regex_search(decoded, s, speed))
            f->linkCap = std::string(s[1]) + "/" + std::string(s[2]);
        else if (name == "LinkStatus" && std::regex_search(decoded, s, speed))
            f->linkStatus = std::string(s[1]) + "/" + std::string(s[2]);
        else if (name == "DevCap" && std::regex_search(decoded, s, payload))
            f->maxPayload = s[1];
        else if (name == "Control" && std::regex_search(decoded, s, payload) && s[2].matched)
            f->deviceControl = std::string(s[1]) + "/" + std::string(s[2]);
    }
    finish();
    return functions;
}

void ExpectAgree(const std::map<std::string, Function>& ours, const std::map<std::string, Function>& theirs)
{
    // Two empty maps would agree, so an empty lspci result fails first. Equal sizes plus a hit for
    // each lspci address mean that both sides hold the same set of functions. The ASSERTs leave
    // just this helper; the calling test runs on.
    ASSERT_FALSE(theirs.empty());
    ASSERT_EQ(ours.size(), theirs.size());
    for (const auto& [address, t] : theirs) {
        SCOPED_TRACE(address);
        const auto it = ours.find(address);
        ASSERT_NE(it, ours.end());
        const Function& o = it->second;
        EXPECT_EQ(o.vendor, t.vendor);
        EXPECT_EQ(o.device, t.device);
        EXPECT_EQ(o.classCode, t.classCode);
        EXPECT_EQ(o.revision, t.revision);
        EXPECT_EQ(o.regions, t.regions);
        EXPECT_EQ(o.capabilities, t.capabilities);
        EXPECT_EQ(o.buses, t.buses);
        EXPECT_EQ(o.linkCap, t.linkCap);
        EXPECT_EQ(o.linkStatus, t.linkStatus);
        EXPECT_EQ(o.maxPayload, t.maxPayload);
        EXPECT_EQ(o.deviceControl, t.deviceControl);
    }
}

std::string ListOf(const std::string& profile)
{
    // The checks are EXPECT because ASSERT can't be used in a function that returns a value. The
    // output is cleared after opening the card, so that the returned text holds the list and
    // nothing written before it.
    qemtest::ScopedBoard board(profile);
    EXPECT_TRUE(board.Loaded()) << board.Error();
    qeminfotest::Context context;
    EXPECT_TRUE(qeminfo_open_card(context.get(), 0));
    qeminfo_clear_output(context.get(), 0);
    qeminfo_pci_list(context.get(), 1);
    qeminfo_close_card(context.get());
    return context.Output();
}

bool MachineHasPci()
{
    DIR* dir = ::opendir("/sys/bus/pci/devices");
    if (!dir)
        return false;
    bool any = false;
    // Domain 0000 alone counts, matching the header pattern of ParseLspci, which accepts no other
    // domain.
    while (const dirent* entry = ::readdir(dir))
        any = any || std::string(entry->d_name).rfind("0000:", 0) == 0;
    ::closedir(dir);
    return any;
}

TEST(QemInfoPciInterop, MachineSysfsAgainstLspci)
{
    if (!MachineHasPci())
        GTEST_SKIP() << "no PCI functions in sysfs";
    // -nn adds the numeric ids in brackets that the header pattern needs, and -vvv the capability
    // details.
    const auto lspci = qeminfotest::RunTool(kLspci, {"-nn", "-vvv", "-xxx"});
    if (!lspci)
        GTEST_SKIP() << "lspci is not installed";
    // With no functions given, PciProfile writes no [pci] sections; the appended section names the
    // sysfs path instead.
    const std::string list = ListOf(qeminfotest::PciProfile({}) + "[pcisysfs]\npath = /sys/bus/pci/devices\n");
    auto theirs = ParseLspci(*lspci);
    // lspci knows the sizes of assigned regions from the kernel; without
    // them (an unprivileged run) its regions may differ in form only.
    ExpectAgree(ParseList(list), theirs);
}

// lspci's dump-file form of the functions: "BB:DD.F" and 16 hex rows.
std::string DumpFile(const std::vector<std::pair<std::string, PciBytes>>& functions)
{
    std::string text;
    for (const auto& [address, bytes] : functions) {
        text += address + " Device\n";
        for (int row = 0; row < 256; row += 16) {
            char line[8];
            std::snprintf(line, sizeof line, "%02x:", row);
            text += line;
            for (int i = 0; i < 16; ++i) {
                std::snprintf(line, sizeof line, " %02x", bytes.b[static_cast<std::size_t>(row + i)]);
                text += line;
            }
            text += "\n";
        }
        text += "\n";
    }
    return text;
}

TEST(QemInfoPciInterop, BridgesAndPciExpressAgainstLspci)
{
    // A root port (bridge to buses 1-3, PCI Express x16 at 8 GT/s running
    // x8 at 5 GT/s, power management, MSI), and behind it an endpoint with
    // a 64-bit and a 32-bit BAR, an I/O BAR, max payload 512 of 256 in force.
    PciBytes port = PciBytes::Function(0x8086, 0x1901, 0x060400, 0x07, 1);
    // Status bit 4 (0x0010) announces a capability list. The bus bytes 0, 1 and 3 must come out as
    // "0/1/3" on both sides.
    port.Set16(4, 0x0407).Set16(6, 0x0010).Set8(0x18, 0).Set8(0x19, 1).Set8(0x1a, 3);
    port.Set8(0x1c, 0xf0).Set8(0x1d, 0x00).Set32(0x20, 0xf7f0f600).Set32(0x24, 0xe1f1c001);
    // The list starts at 0x88 and runs 0x88, 0x90, 0xa0 through the second byte of each entry,
    // where 0 ends it.
    port.Set8(0x34, 0x88);
    port.Set8(0x88, 0x01).Set8(0x89, 0x90).Set16(0x8a, 0xc803).Set32(0x8c, 0x00000008);
    port.Set8(0x90, 0x05).Set8(0x91, 0xa0).Set16(0x92, 0x0081).Set32(0x94, 0xfee00258).Set16(0x9c, 0x0000);
    // Device control 0x0027 has 1 in bits 5-7 and 0 in bits 12-14. A code n means 128 << n bytes,
    // so this reads "256/128".
    port.Set8(0xa0, 0x10).Set8(0xa1, 0x00).Set16(0xa2, 0x0142).Set32(0xa4, 0x00008001).Set16(0xa8, 0x0027);
    // Link capability: speed code 3 in the low four bits is 8 GT/s, and the width in bits 4-9 is
    // 16. Link status 0x7082 has speed code 2 and width 8, so "5.0/8".
    port.Set32(0xac, 0x01000103 | 16 << 4).Set16(0xb2, 0x7082).Set32(0xb4, 0x00040060);
    PciBytes endpoint = PciBytes::Function(0x10de, 0x1b80, 0x030000, 0xa1);
    endpoint.Set16(4, 0x0407).Set16(6, 0x0010);
    // BAR n sits at 0x10 + 4 * n. BAR 1 is the 64-bit one, so the word at 0x18 is its upper half;
    // BAR 4 is zero and not listed. That leaves regions 0, 1, 3 and 5, the four expected below.
    endpoint.Set32(0x10, 0xf6000000).Set32(0x14, 0xe000000c).Set32(0x18, 0x00000000);
    endpoint.Set32(0x1c, 0xf0000000).Set32(0x20, 0x00000000).Set32(0x24, 0x0000e001);
    endpoint.Set16(0x2c, 0x1043).Set16(0x2e, 0x85aa).Set8(0x34, 0x60);
    endpoint.Set8(0x60, 0x01).Set8(0x61, 0x68).Set16(0x62, 0x0603);
    endpoint.Set8(0x68, 0x05).Set8(0x69, 0x78).Set16(0x6a, 0x0080);
    // Device capability code 2 is 512 bytes. Control 0x2930 holds payload code 1 and read request
    // code 2, giving "256/512".
    endpoint.Set8(0x78, 0x10).Set8(0x79, 0x00).Set16(0x7a, 0x0002).Set32(0x7c, 0x012c8de2).Set16(0x80, 0x2930);
    endpoint.Set32(0x84, 0x00000d03 | 16 << 4).Set16(0x8a, 0x1082);
    const std::vector<std::pair<std::string, PciBytes>> functions = {{"00:01.0", port}, {"01:00.0", endpoint}};

    qemtest::TempDir dir;
    const std::string dump = dir.File("lspci.txt");
    ASSERT_TRUE(qemtest::WriteFile(dump, DumpFile(functions)));
    const auto lspci = qeminfotest::RunTool(kLspci, {"-F", dump, "-nn", "-vvv"});
    if (!lspci)
        GTEST_SKIP() << "lspci is not installed";
    const auto theirs = ParseLspci(*lspci);
    // These checks hold lspci's parsed result to known values before the comparison, so a pattern
    // that stopped matching shows up as such. The size check also keeps at() from throwing on a
    // missing address.
    ASSERT_EQ(theirs.size(), 2u) << *lspci;
    EXPECT_EQ(theirs.at("00:01.0").linkCap, "8.0/16") << *lspci;
    EXPECT_EQ(theirs.at("01:00.0").regions.size(), 4u) << *lspci;
    ExpectAgree(ParseList(ListOf(qeminfotest::PciProfile(functions))), theirs);
}

}  // namespace
