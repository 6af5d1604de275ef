// The "CPU Info" lines against the processor and against made-up leaves,
// and the "Registry Info" lines over a fixture system tree: DMI, four
// processors, SCSI units with and without a serial number.
#include "qeminfo/qeminfo.h"
#include "qeminfo/tests/QemInfoTestSupport.h"

#include "platform/os/HardwareRegistry.h"
#include "platform/os/SystemInfo.h"
#include "platform/os/SystemRecords.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <array>
#include <functional>
#include <map>
#include <unistd.h>
#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs a print function against a real report file and returns the bytes it left. Binary mode
// keeps each LF as it is; Text mode would put CR LF on disk and the LF-only expectations below
// would fail.
std::string Printed(const std::function<void(qeminfo_report&)>& print)
{
    qemtest::TempDir dir;
    {
        // The inner scope ends the report's life before the file is read back. While the stream is
        // open, text may still sit in its buffer and the result would come out short.
        qeminfo_report file;
        EXPECT_TRUE(file.Create(dir.File("out").c_str(), qeminfo_report::Binary));
        print(file);
    }
    return qemtest::ReadFile(dir.File("out"));
}

// Gives the trimmed value of the first line that starts with key, so the first processor's entry.
// The search needs an LF before the key, so the file's very first line is never found, and a key
// that is a prefix of another can match the longer one. An absent key gives an empty string.
std::string CpuInfoValue(const std::string& key)
{
    const std::string text = qemtest::ReadFile("/proc/cpuinfo");
    const std::size_t at = text.find("\n" + key);
    if (at == std::string::npos)
        return {};
    const std::size_t colon = text.find(':', at);
    const std::size_t end = text.find('\n', colon);
    std::string value = text.substr(colon + 1, end - colon - 1);
    value.erase(0, value.find_first_not_of(" \t"));
    // For a value of blanks only, the erase above has emptied the string already; here npos + 1
    // wraps to 0, which is still a valid position to erase from.
    value.erase(value.find_last_not_of(" \t") + 1);
    return value;
}

TEST(QemInfoCpu, VendorAndBrandAgainstCpuinfo)
{
#if !defined(__i386__) && !defined(__x86_64__)
    GTEST_SKIP() << "no CPUID on this processor";
#endif
    qeminfotest::Context context;
    const std::string lines = Printed([&](qeminfo_report& file) { qeminfo_print_cpuid(context.get(), file); });
    const std::string vendor = CpuInfoValue("vendor_id");
    ASSERT_FALSE(vendor.empty());
    EXPECT_NE(lines.find("CPUID: '" + vendor + "'\n"), std::string::npos) << lines;
    std::uint32_t leaf1[4];
    qeminfo_cpuid(1, leaf1);
    // Index 2 is ECX, as registers come in the order EAX, EBX, ECX, EDX. The brand line is only
    // expected when its bit 0 is set, so the comparison is skipped otherwise.
    if (leaf1[2] & 1u) {
        // The brand string read straight from leaves 0x80000002-4 with the
        // compiler's own CPUID. The kernel's "model name" is no reference:
        // a hypervisor may show a name there that CPUID does not give.
        std::string brand;
#if defined(__i386__) || defined(__x86_64__)
        // Each leaf carries 16 characters in its four registers, 48 in all. The registers' bytes
        // in memory order are the text itself, so they are appended raw.
        for (unsigned leaf = 0x80000002u; leaf <= 0x80000004u; ++leaf) {
            unsigned r[4] = {};
            __cpuid(leaf, r[0], r[1], r[2], r[3]);
            brand.append(reinterpret_cast<const char*>(r), sizeof r);
        }
#endif
        // The raw text may end in NULs and be padded with blanks. It is cut at the first NUL and
        // trimmed at both ends before it is compared.
        brand.resize(brand.find('\0') == std::string::npos ? brand.size() : brand.find('\0'));
        brand.erase(0, brand.find_first_not_of(' '));
        brand.erase(brand.find_last_not_of(' ') + 1);
        // Both the vendor and the brand line open with a quote after the prefix; searching from
        // the end picks the brand, which is printed last.
        const std::size_t at = lines.rfind("CPUID: '");
        // Skips the 8 characters of the prefix with its quote and leaves off the last 2, the
        // closing quote and the LF. This holds only while the brand line ends the output.
        std::string printed = lines.substr(at + 8, lines.size() - at - 8 - 2);
        printed.erase(printed.find_last_not_of(' ') + 1);
        EXPECT_EQ(printed, brand) << lines;
    }
    // A search limited to position 0 is a starts-with test: nothing may be printed ahead of the
    // first CPUID line.
    EXPECT_EQ(lines.rfind("CPUID: ", 0), 0u);
}

// Leaves of a made-up processor.
std::map<std::uint32_t, std::array<std::uint32_t, 4>> gLeaves;

// Stands in for the processor. The hook is a plain function pointer that can carry no state, so
// the leaves come from the global map, which each scenario has to fill before printing. A leaf not
// in the map reads as four zeros.
void FakeCpuid(std::uint32_t leaf, std::uint32_t registers[4])
{
    const auto it = gLeaves.find(leaf);
    for (int i = 0; i < 4; ++i)
        registers[i] = it == gLeaves.end() ? 0 : it->second[static_cast<std::size_t>(i)];
}

// Packs up to 16 characters into the four registers of a brand leaf. Shorter text is filled with
// NULs; text of 16 characters or more leaves no NUL at all, so the brand then runs on into the
// next leaf.
std::array<std::uint32_t, 4> Text16(const char* text)
{
    std::array<std::uint32_t, 4> words{};
    std::memcpy(words.data(), text, std::min<std::size_t>(16, std::strlen(text)));
    return words;
}

TEST(QemInfoCpu, LeavesOfAMadeUpProcessor)
{
    qeminfotest::Context context;
    // "GenuineTest1" as EBX, EDX, ECX; 12 standard leaves; leaf 1 without
    // the serial-number bit but with ECX bit 0.
    gLeaves = {
        {0, {12, 0x756e6547, 0x31747365, 0x54656e69}},
        {1, {0x000906ea, 0x00100800, 0x00000001, 0x00000000}},
        {0x80000000u, {0x80000005u, 0, 0, 0}},
        {0x80000002u, Text16("   Made Up CPU @")},
        {0x80000003u, Text16(" 3.00GHz")},
        {0x80000004u, Text16("")},
    };
    std::string lines = Printed([&](qeminfo_report& f) { qeminfo_print_cpuid_with(context.get(), f, FakeCpuid); });
    // The registers of leaf 1 come first. With bit 18 of EDX clear, the message takes the place of
    // the leaf 3 line.
    std::string expected = "CPUID: 000906ea 00100800 00000001 00000000\n"
                           "CPUID: Does not support CPUID\n";
    // Leaves below the highest one and below 10.
    for (int n = 0; n < 10; ++n) {
        // Leaf 0 names 12 as the highest leaf, yet the list stops after 9. Leaves 2 to 9 are not
        // in the map and are expected as zeros, so they are printed all the same.
        std::uint32_t r[4];
        FakeCpuid(static_cast<std::uint32_t>(n), r);
        char line[80];
        std::snprintf(line, sizeof line, "CPUID: %08x - %08x %08x %08x %08x\n", n, r[0], r[1], r[2], r[3]);
        expected += line;
    }
    // The bound comes from EAX of leaf 0x80000000 and is itself left out: 0x80000005 there makes
    // 0x80000004 the last line.
    for (std::uint32_t leaf = 0x80000000u; leaf < 0x80000005u; ++leaf) {
        std::uint32_t r[4];
        FakeCpuid(leaf, r);
        char line[80];
        std::snprintf(line, sizeof line, "CPUID: %08x - %08x %08x %08x %08x\n", leaf, r[0], r[1], r[2], r[3]);
        expected += line;
    }
    // The first brand leaf is exactly 16 characters with three leading blanks, the second adds 8
    // and then NULs. The blanks are dropped, the two parts join without a gap, and the text ends
    // at the first NUL.
    expected += "CPUID: 'GenuineTest1'\nCPUID: 'Made Up CPU @ 3.00GHz'\n";
    EXPECT_EQ(lines, expected);

    // With the serial-number bit leaf 3 is printed; without ECX bit 0 there
    // are no extended leaves and no brand line.
    gLeaves[1] = {0x000906ea, 0x00100800, 0x00000000, 1u << 18};
    // With 3 as the highest leaf the list covers 0 to 2, so leaf 3 shows up only in its own line
    // near the top. The extended leaves are still in the map; their absence from the output is
    // owed to ECX bit 0 alone.
    gLeaves[0] = {3, 0x756e6547, 0x31747365, 0x54656e69};
    gLeaves[3] = {0x11, 0x22, 0x33, 0x44};
    lines = Printed([&](qeminfo_report& f) { qeminfo_print_cpuid_with(context.get(), f, FakeCpuid); });
    EXPECT_EQ(lines, "CPUID: 000906ea 00100800 00000000 00040000\n"
                     "CPUID: 00000011 00000022 00000033 00000044\n"
                     "CPUID: 00000000 - 00000003 756e6547 31747365 54656e69\n"
                     "CPUID: 00000001 - 000906ea 00100800 00000000 00040000\n"
                     "CPUID: 00000002 - 00000000 00000000 00000000 00000000\n"
                     "CPUID: 'GenuineTest1'\n");
}

// A system tree with DMI values, four processors and SCSI devices.
class SystemTree {
public:
    // Lays out the files the registry reads, below a temporary root. The expected texts in the
    // tests depend on these exact values, including the blanks that pad the SCSI names.
    SystemTree()
    {
        Write("sys/class/dmi/id/bios_vendor", "Test BIOS Inc.\n");
        Write("sys/class/dmi/id/bios_version", "2.1.7\n");
        Write("sys/class/dmi/id/bios_date", "03/07/2015\n");
        std::string cpuinfo;
        for (int n = 0; n < 4; ++n) {
            cpuinfo += "processor\t: " + std::to_string(n) +
                       "\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
                       "model name\t: Made Up CPU @ 3.00GHz\nstepping\t: 10\ncpu MHz\t\t: 2999.6\n\n";
        }
        Write("proc/cpuinfo", cpuinfo);
        // Only processor 1 has this file. Its value is in kHz, so 4700000 prints as 4700 MHz; the
        // others fall back to the cpuinfo clock, where 2999.6 is rounded to 3000.
        Write("sys/devices/system/cpu/cpu1/cpufreq/cpuinfo_max_freq", "4700000\n");
        // Hosts 0 and 2 (no host 1); host 2 has units on buses 0 and 1.
        Write("sys/class/scsi_host/host0/proc_name", "ahci\n");
        // Ports are numbered by the hosts found, not by host number: host 2 is listed as port 1.
        Write("sys/class/scsi_host/host2/proc_name", "usb-storage\n");
        // Vendor and model are padded to 8 and 16 characters. The padding survives into the
        // report, which joins vendor, model and revision without separators.
        Unit("0:0:0:0", "ATA     ", "Samsung SSD 860 ", "RVT0", "S3Z9NB0K123456X");
        // An empty serial writes no serial page, and the report line then ends after the name.
        Unit("0:0:1:0", "ATA     ", "WDC WD40EFRX-68N", "0A82", "");
        Unit("2:0:0:0", "Generic ", "Flash Disk      ", "8.07", "");
        Unit("2:0:0:1", "Generic ", "Card Reader     ", "8.07", "CR0001");
        Unit("2:0:0:3", "Generic ", "Skipped Unit    ", "8.07", "");  // after a gap: not reached
        // Target 5 is found although targets 0 to 4 of this bus are missing. A gap ends the search
        // among units, not among targets.
        Unit("2:1:5:0", "HP      ", "Ultrium 6-SCSI  ", "35GD", "HU12345");
    }

    std::string Root() const { return mDir.Path(); }
    // Creates the folders on the way, so a test can bring back a path it removed. A failed
    // assertion leaves only this function; the caller goes on.
    void Write(const std::string& path, const std::string& content)
    {
        fs::create_directories(fs::path(mDir.File(path)).parent_path());
        ASSERT_TRUE(qemtest::WriteFile(mDir.File(path), content));
    }

private:
    // The address reads host:bus:target:unit, as the system names its SCSI device folders.
    void Unit(const std::string& address, const std::string& vendor, const std::string& model,
              const std::string& revision, const std::string& serial)
    {
        const std::string folder = "sys/bus/scsi/devices/" + address + "/";
        Write(folder + "vendor", vendor + "\n");
        Write(folder + "model", model + "\n");
        Write(folder + "rev", revision + "\n");
        if (!serial.empty()) {
            // Builds the 4-byte page header from single characters because it holds NUL bytes, at
            // which a string literal would end. The last byte counts what follows: a serial of 15
            // characters plus the two leading blanks gives 17. Those blanks must not reach the
            // report.
            std::string page = {0, static_cast<char>(0x80), 0, static_cast<char>(serial.size() + 2)};
            Write(folder + "vpd_pg80", page + "  " + serial);
        }
    }

    qemtest::TempDir mDir;
};

TEST(QemInfoRegistry, LinesOfAFixtureSystem)
{
    SystemTree tree;
    qeminfotest::Context context;
    const qemos::HardwareRegistry registry(tree.Root());
    const std::string lines =
        Printed([&](qeminfo_report& f) { qeminfo_print_registry_info_from(context.get(), f, registry); });
    // Processor 1 runs faster than the others; 2 and 3 share one block.
    std::string cpu;
    // Only neighbouring processors with equal facts share a block. Processor 0 equals 2 and 3, but
    // processor 1 stands between them, so it keeps a block of its own.
    for (const char* processors : {"0", "1", "2-3"}) {
        cpu += " CPU " + std::string(processors) +
               "\n  Identifier        'Intel64 Family 6 Model 158 Stepping 10'\n"
               "  ProcessorName     'Made Up CPU @ 3.00GHz'\n"
               "  VendorIdentifier  'GenuineIntel'\n"
               "  Ca MHz             " + std::string(processors[0] == '1' ? "4700" : "3000") + "\n";
    }
    // The identifier keeps the intel64 word only on 64-bit kernels.
    std::string system, release, machine;
    std::string expectedCpu = cpu;
    if (qemos::KernelIdentity(system, release, machine) && machine != "x86_64") {
        // The 9 replaced characters are the quote, the word and its blank. The replacement does
        // not contain the search text, so the loop comes to an end.
        for (std::size_t at; (at = expectedCpu.find("'Intel64 ")) != std::string::npos;)
            expectedCpu.replace(at, 9, "'x86 ");
    }
    // The fixture has no source for the system identifier, the video BIOS or the memory values, so
    // these are expected as empty texts and zeros, with their lines still present.
    const std::string expected =
        "Registry HAL / BIOS:\n"
        "System Identifier:  ''\n"
        "System Bios Version:'Test BIOS Inc.'\n"
        "                   :'2.1.7'\n"
        "System Bios Date:   '03/07/2015'\n"
        "Video Bios Date:    ''\n"
        "Video Bios Version: ''\n"
        "\n"
        "Registry Memory Management:\n"
        "IoPageLockLimit:    0 ($00000000)\n"
        "NonPagedPoolQuota:  0 ($00000000)\n"
        "NonPagedPoolSize:   0 ($00000000)\n"
        "PagedPoolQuota:     0 ($00000000)\n"
        "PagedPoolSize:      0 ($00000000)\n"
        "SystemPages:        0 ($00000000)\n"
        "\n"
        "CPU:\n" +
        expectedCpu +
        "\n"
        "SCSI:\n"
        " SCSI Port 0:      'ahci'\n"
        "  bus 0 target:0 lun:0 'ATA     Samsung SSD 860 RVT0' - 'S3Z9NB0K123456X'\n"
        "  bus 0 target:1 lun:0 'ATA     WDC WD40EFRX-68N0A82'\n"
        " SCSI Port 1:      'usb-storage'\n"
        "  bus 1 target:0 lun:0 'Generic Flash Disk      8.07'\n"
        "  bus 1 target:0 lun:1 'Generic Card Reader     8.07' - 'CR0001'\n"
        " SCSI Port 1:      'usb-storage'\n"
        "  bus 1 target:5 lun:0 'HP      Ultrium 6-SCSI  35GD' - 'HU12345'\n";
    EXPECT_EQ(lines, expected);

    // Four alike processors: one block, each fact once.
    fs::remove(fs::path(tree.Root()) / "sys/devices/system/cpu/cpu1/cpufreq/cpuinfo_max_freq");
    // The same registry object is used again after the file was removed, so it has to read the
    // tree at each query. Without that file all four processors run at 3000 MHz and merge into one
    // block.
    const std::string alike =
        Printed([&](qeminfo_report& f) { qeminfo_print_registry_info_from(context.get(), f, registry); });
    const std::size_t block = alike.find("CPU:\n CPU 0-3\n  Identifier        '");
    ASSERT_NE(block, std::string::npos) << alike;
    // Starting 10 characters in steps over the block's own heading, so any further processor
    // heading would be found.
    EXPECT_EQ(alike.find("\n CPU ", block + 10), std::string::npos) << alike;
    // First and last occurrence at the same place means the line is there once.
    EXPECT_EQ(alike.find("ProcessorName"), alike.rfind("ProcessorName")) << alike;
}

TEST(QemInfoRegistry, MissingAndRefusedValues)
{
    SystemTree tree;
    qeminfotest::Context context;
    // No DMI at all: the BIOS date is missing and the version list gives no
    // line; a processor block without identification fields.
    fs::remove_all(fs::path(tree.Root()) / "sys/class/dmi");
    // The numbers 0 and 5 leave a gap on purpose: blocks are named by the processor number in the
    // file, not by their position. Processor 5 has a name only, so its other texts must fall back
    // one by one.
    tree.Write("proc/cpuinfo", "processor\t: 0\nBogoMIPS\t: 50.00\n\nprocessor\t: 5\nmodel name\t: ARMv8\n\n");
    const qemos::HardwareRegistry registry(tree.Root());
    const std::string lines =
        Printed([&](qeminfo_report& f) { qeminfo_print_registry_info_from(context.get(), f, registry); });
    // A missing date keeps its line and shows the fallback text, while the two version lines
    // vanish altogether.
    EXPECT_NE(lines.find("System Identifier:  ''\nSystem Bios Date:   ''Key Not Found''\n"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("CPU:\n CPU 0\n  Identifier        ''Key Not Found''\n"
                         "  ProcessorName     ''Key Not Found''\n"
                         "  VendorIdentifier  ''Key Not Found''\n"
                         "  Ca MHz             0\n"
                         " CPU 5\n  Identifier        ''Key Not Found''\n"
                         "  ProcessorName     'ARMv8'\n"),
              std::string::npos)
        << lines;

    // A value the system refuses to show reads as empty; no key at all
    // reads as missing.
    std::string text = "x";
    // Only processors 0 and 5 exist now, so key 1 is missing.
    EXPECT_EQ(registry.QueryText("HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\1", "VendorIdentifier", text),
              ENOENT);
    // The lower-case path must open the same key: key names ignore case.
    EXPECT_EQ(registry.OpenKey("hardware\\description\\system\\centralprocessor\\5"), 0);
    EXPECT_EQ(registry.OpenKey("SYSTEM\\CurrentControlSet\\services\\SNMP\\Parameters\\RFC1156Agent"), ENOENT);
    char buffer[16] = "untouched";
    EXPECT_FALSE(qeminfo_read_registry_value(registry, "Hardware\\Description\\System", "SystemBiosDate", buffer,
                                             sizeof buffer));
    tree.Write("sys/class/dmi/id/bios_date", "12/31/2099 with a long tail\n");
    // A value too long for the buffer still counts as read. The 16 bytes hold 15 characters and
    // the NUL, so the text is cut after "with".
    EXPECT_TRUE(qeminfo_read_registry_value(registry, "Hardware\\Description\\System", "SystemBiosDate", buffer,
                                            sizeof buffer));
    EXPECT_STREQ(buffer, "12/31/2099 with");
    // Root reads files whatever their permission bits say, so the refusal can only be tested as
    // another user.
    if (geteuid() != 0) {
        fs::permissions(fs::path(tree.Root()) / "sys/class/dmi/id/bios_date", fs::perms::none);
        EXPECT_EQ(registry.QueryText("Hardware\\Description\\System", "SystemBiosDate", text), EACCES);
    }
}

TEST(QemInfoRegistry, SystemRecordsOfAFixtureSystem)
{
    SystemTree tree;
    // MemFree and MemAvailable differ on purpose: the expected available memory, 4096000 kB, shows
    // that MemAvailable is the one used.
    tree.Write("proc/meminfo", "MemTotal:       16384000 kB\nMemFree:         1000000 kB\n"
                               "MemAvailable:    4096000 kB\nSwapTotal:       2048000 kB\nSwapFree:        1024000 kB\n");
    tree.Write("proc/self/status", "Name:\tqeminfo\nVmSize:\t  102400 kB\n");
    tree.Write("proc/sys/vm/mmap_min_addr", "65536\n");
    tree.Write("etc/os-release", "NAME=\"Test\"\nPRETTY_NAME=\"Test Linux 7 (fixture)\"\n");
    qemos::MemoryStatusRecord memory;
    ASSERT_TRUE(qemos::ReadMemoryStatus(memory, tree.Root()));
    EXPECT_EQ(memory.totalPhys, 16384000ull * 1024);
    EXPECT_EQ(memory.availPhys, 4096000ull * 1024);
    // In use are 16384000 - 4096000 = 12288000 kB, which is 75 percent of the total.
    EXPECT_EQ(memory.memoryLoad, 75u);
    // The page-file figures are memory plus swap, for the total and for what is available.
    EXPECT_EQ(memory.totalPageFile, (16384000ull + 2048000ull) * 1024);
    EXPECT_EQ(memory.availPageFile, (4096000ull + 1024000ull) * 1024);
    EXPECT_EQ(memory.availExtendedVirtual, 0u);
    qemos::SystemInfoRecord info;
    qemos::ReadSystemInfo(info, tree.Root());
    EXPECT_EQ(info.minimumApplicationAddress, 65536u);
    EXPECT_EQ(info.processorLevel, 6u);
    // Model in the upper byte, stepping in the lower: 158 and 10 give 0x9e0a.
    EXPECT_EQ(info.processorRevision, (158u << 8) | 10u);
    if (info.maximumApplicationAddress > 0) {
        // Both ends of the address range belong to it, hence the + 1. The lower end is the
        // mmap_min_addr written above.
        EXPECT_EQ(memory.totalVirtual, info.maximumApplicationAddress - 65536u + 1);
        // What the process has mapped already, its VmSize of 102400 kB, is taken off the total.
        EXPECT_EQ(memory.availVirtual, memory.totalVirtual - 102400ull * 1024);
    }
    qemos::OsVersionRecord version;
    ASSERT_TRUE(qemos::ReadOsVersion(version, tree.Root()));
    // The text comes from PRETTY_NAME, without its quotes, and not from NAME.
    EXPECT_EQ(version.csdVersion, "Test Linux 7 (fixture)");
    EXPECT_EQ(version.platformId, 0u);
    EXPECT_FALSE(qemos::ReadMemoryStatus(memory, tree.Root() + "/missing"));
    // The fixture has no proc/cmdline, so the path is put together without asking whether the file
    // exists.
    EXPECT_EQ(qemos::BootConfigurationFile(tree.Root()), tree.Root() + "/proc/cmdline");
}

}  // namespace
