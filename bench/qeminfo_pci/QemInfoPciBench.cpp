// The PCI scan and dump of qeminfo through the simulated board against
// lspci -xxx over the same configuration bytes (lspci reading them from a
// dump file), per present function. Ours keeps one driver request per byte
// and probes all 65 536 functions twice (tree and list), as the report does;
// lspci reads each function once. Prints peer/ours per pair (wall time:
// the peer is a program of its own).
#include "bench/common/RatioReporter.h"
#include "platform/os/Process.h"
#include "qeminfo/QemInfoPciNames.h"
#include "qeminfo/qeminfo.h"
#include "testing/board/BoardFixture.h"
#include "testing/common/TestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kLspci = "/usr/bin/lspci";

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

void ScanAndDumpPeer(benchmark::State& state)
{
    qemtest::TempDir dir;
    const std::string dump = dir.File("lspci.txt");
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
    qemtest::WriteFile(dump, text);
    if (!qemos::IsExecutableFile(kLspci)) {
        state.SkipWithError("lspci is not installed");
        return;
    }
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (auto _ : state) {
        int pid = -1;
        if (qemos::SpawnProcessRedirected(kLspci, {"lspci", "-F", dump, "-xxx", "-vvv"}, null, null, pid) != 0) {
            state.SkipWithError("lspci cannot run");
            break;
        }
        qemos::WaitProcess(pid);
    }
    ::close(null);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Functions().size()));
}

BENCHMARK(ScanAndDumpOurs)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ScanAndDumpPeer)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}
