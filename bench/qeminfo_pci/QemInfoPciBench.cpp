// The PCI scan and dump of qeminfo through the simulated board against
// libpci (the library under lspci) in this process over the same
// configuration bytes, which it reads from a dump file (its "dump" access
// method, as "lspci -F" does), per present function. Ours keeps one driver
// request per byte and probes all 65 536 functions twice (tree and list),
// as the report does; libpci scans each bus once. Both sides are timed from
// the open (our card open, libpci's access set-up and read of the dump)
// to the finished text: per function the names, the class, the command and
// status words, the base addresses, the capability list and the hex dump of
// the 256 configuration bytes. The name database of libpci is loaded once
// before the timing, as our tables are built in. Prints peer/ours per pair
// (wall time: our side talks to the board model through its transport).
#include "bench/common/RatioReporter.h"
#include "qeminfo/QemInfoPciNames.h"
#include "qeminfo/qeminfo.h"
#include "testing/board/BoardFixture.h"
#include "testing/common/TestSupport.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <pci/pci.h>
}

#include <cstdio>
#include <algorithm>
#include <cstdarg>
#include <random>
#include <string>
#include <vector>

namespace {

struct Function {
    std::string address;
    std::vector<std::uint8_t> bytes;
};

// A workstation's functions: a root complex with bridges, a board behind
// one, endpoints with capability lists; headers filled with varied bytes.
const std::vector<Function>& Functions()
{
    static const std::vector<Function> functions = [] {
        std::mt19937 random(94);
        std::vector<Function> list;
        const auto add = [&](int bus, int device, int function, std::uint16_t vendor, std::uint16_t id,
                             std::uint32_t classWord, int type) {
            Function f;
            char address[16];
            std::snprintf(address, sizeof address, "%02x:%02x.%d", bus, device, function);
            f.address = address;
            f.bytes.assign(256, 0);
            for (std::size_t i = 0x40; i < 256; ++i)
                f.bytes[i] = static_cast<std::uint8_t>(random());
            auto put16 = [&](int at, std::uint32_t v) {
                f.bytes[at] = v & 0xff;
                f.bytes[at + 1] = (v >> 8) & 0xff;
            };
            put16(0, vendor);
            put16(2, id);
            put16(4, 0x0407);
            put16(6, 0x0010);
            f.bytes[9] = classWord & 0xff;
            f.bytes[10] = (classWord >> 8) & 0xff;
            f.bytes[11] = classWord >> 16;
            f.bytes[14] = static_cast<std::uint8_t>(type);
            f.bytes[0x34] = 0x40;
            // Power management, MSI, PCI Express.
            f.bytes[0x40] = 0x01, f.bytes[0x41] = 0x50;
            f.bytes[0x50] = 0x05, f.bytes[0x51] = 0x70;
            f.bytes[0x70] = 0x10, f.bytes[0x71] = 0x00, f.bytes[0x72] = 0x42;
            if (type == 1) {
                f.bytes[0x19] = static_cast<std::uint8_t>(bus + device + 1);
                f.bytes[0x1a] = static_cast<std::uint8_t>(bus + device + 1);
            } else {
                put16(0x2c, vendor);
                put16(0x2e, static_cast<std::uint16_t>(random()));
            }
            list.push_back(f);
        };
        add(0, 0, 0, 0x8086, 0x3e30, 0x060000, 0);
        add(0, 1, 0, 0x8086, 0x1901, 0x060400, 1);
        add(0, 2, 0, 0x8086, 0x3e92, 0x030000, 0);
        add(0, 0x14, 0, 0x8086, 0xa36d, 0x0c0330, 0);
        add(0, 0x16, 0, 0x8086, 0xa360, 0x078000, 0);
        add(0, 0x17, 0, 0x8086, 0xa352, 0x010601, 0);
        add(0, 0x1b, 0, 0x8086, 0xa340, 0x060400, 1);
        add(0, 0x1c, 0, 0x8086, 0xa338, 0x060400, 1);
        add(0, 0x1f, 0, 0x8086, 0xa306, 0x060100, 0);
        add(0, 0x1f, 3, 0x8086, 0xa348, 0x040300, 0);
        add(0, 0x1f, 4, 0x8086, 0xa323, 0x0c0500, 0);
        add(0, 0x1f, 6, 0x8086, 0x15bc, 0x020000, 0);
        add(2, 0, 0, QEMINFO_PCI_VENDOR_QEM, 0x000c, 0x048000, 0);
        add(2, 0, 1, QEMINFO_PCI_VENDOR_QEM, 0x0011, 0x048000, 0);
        add(0x1c, 0, 0, 0x10de, 0x1b80, 0x030000, 0);
        add(0x1c, 0, 1, 0x10de, 0x10f0, 0x040300, 0);
        add(0x1d, 0, 0, 0x144d, 0xa808, 0x010802, 0);
        add(0x1d, 0, 1, 0x8086, 0x1533, 0x020000, 0);
        return list;
    }();
    return functions;
}

std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    char two[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        text += two;
    }
    return text;
}

void ScanAndDumpOurs(benchmark::State& state)
{
    std::string profile = "[raster 45]\nsize = 1920x1080\nfps = 25\ninterlace = 1\n"
                          "[device QEMDriver0]\nrasters = 45\nclock = manual\n";
    for (const Function& f : Functions())
        profile += "[pci " + f.address + "]\nconfig = " + Hex(f.bytes) + "\n";
    qemtest::ScopedBoard board(profile);
    if (!board.Loaded()) {
        state.SkipWithError(board.Error().c_str());
        return;
    }
    qeminfo_context context;
    if (qeminfo_init(&context) != 1) {
        state.SkipWithError("no context");
        return;
    }
    for (auto _ : state) {
        qeminfo_open_card(&context, 0);
        qeminfo_clear_output(&context, 0);
        qeminfo_pci_scan(&context);
        qeminfo_clear_output(&context, 0);
        qeminfo_pci_list(&context, 2);
        qeminfo_close_card(&context);
        benchmark::DoNotOptimize(context.output_fill);
    }
    qeminfo_exit(&context);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Functions().size()));
}

// The lspci dump of every function: what libpci's dump access reads.
std::string DumpText()
{
    std::string text;
    for (const Function& f : Functions()) {
        text += f.address + " Device\n";
        for (int row = 0; row < 256; row += 16) {
            char line[8];
            std::snprintf(line, sizeof line, "%02x:", row);
            text += line;
            for (int i = 0; i < 16; ++i) {
                std::snprintf(line, sizeof line, " %02x", f.bytes[static_cast<std::size_t>(row + i)]);
                text += line;
            }
            text += "\n";
        }
        text += "\n";
    }
    return text;
}

void Append(std::string& out, const char* format, ...)
{
    char line[256];
    std::va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0)
        out.append(line, static_cast<std::size_t>(std::min<int>(n, sizeof line - 1)));
}

void Ignore(char*, ...) {}

void ScanAndDumpPeer(benchmark::State& state)
{
    qemtest::TempDir dir;
    std::string dump = dir.File("lspci.txt");
    qemtest::WriteFile(dump, DumpText());
    // The name database, read once (ours is compiled in).
    pci_access* names = pci_alloc();
    names->warning = &Ignore;
    pci_init(names);
    char name[256];
    pci_lookup_name(names, name, sizeof name, PCI_LOOKUP_VENDOR, 0x8086);
    std::string out;
    std::size_t listed = 0;
    for (auto _ : state) {
        pci_access* access = pci_alloc();
        access->method = PCI_ACCESS_DUMP;
        access->warning = &Ignore;
        pci_set_param(access, const_cast<char*>("dump.name"), dump.data());
        pci_init(access);
        pci_scan_bus(access);
        out.clear();
        listed = 0;
        for (pci_dev* d = access->devices; d; d = d->next) {
            pci_fill_info(d, PCI_FILL_IDENT | PCI_FILL_CLASS | PCI_FILL_BASES | PCI_FILL_CAPS | PCI_FILL_CLASS_EXT |
                                 PCI_FILL_SUBSYS);
            std::uint8_t bytes[256];
            pci_read_block(d, 0, bytes, sizeof bytes);
            ++listed;
            Append(out, " Device:%04x/%04x/%04x/%04x at bus:%d device:%d function:%d\n", d->vendor_id, d->device_id,
                   d->subsys_vendor_id, d->subsys_id, d->bus, d->dev, d->func);
            Append(out, " Vendor : '%s'",
                   pci_lookup_name(names, name, sizeof name, PCI_LOOKUP_VENDOR, d->vendor_id));
            Append(out, " Device : '%s' rev:%d\n",
                   pci_lookup_name(names, name, sizeof name, PCI_LOOKUP_DEVICE, d->vendor_id, d->device_id),
                   d->rev_id);
            Append(out, " Class : '%s' progif:%02x\n",
                   pci_lookup_name(names, name, sizeof name, PCI_LOOKUP_CLASS, d->device_class), d->prog_if);
            Append(out, " Command:%04x Status:%04x\n", pci_read_word(d, PCI_COMMAND), pci_read_word(d, PCI_STATUS));
            for (int i = 0; i < 6; ++i)
                if (d->base_addr[i])
                    Append(out, " Region %d: %08llx\n", i, static_cast<unsigned long long>(d->base_addr[i]));
            for (pci_cap* c = d->first_cap; c; c = c->next)
                Append(out, " Capabilities: [%02x] id %02x\n", c->addr, c->id);
            for (int row = 0; row < 256; row += 16) {
                Append(out, "%02x:", row);
                for (int i = 0; i < 16; ++i)
                    Append(out, " %02x", bytes[row + i]);
                out += '\n';
            }
            out += '\n';
        }
        pci_cleanup(access);
        benchmark::DoNotOptimize(out.data());
    }
    pci_cleanup(names);
    if (listed != Functions().size())
        state.SkipWithError("libpci did not list every function of the dump");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Functions().size()));
}

BENCHMARK(ScanAndDumpOurs)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ScanAndDumpPeer)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}
