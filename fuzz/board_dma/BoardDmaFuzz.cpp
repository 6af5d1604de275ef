// Drives the board driver layer and the simulated board with arbitrary
// operations and checks the length rules that keep copies inside their
// buffers:
// - DMA of any host length in either direction moves exactly that many
//   bytes (host buffers are exact heap blocks, so a byte past the end shows
//   under AddressSanitizer) and is refused for board ranges outside board
//   memory;
// - a header offset gives a pointer inside the mapping or is refused;
// - reply lengths that the driver reports (raw VTR commands, debug dump,
//   multi-device data) never carry a copy past the caller's buffer;
// - any request record handed straight to the board (size, version, code
//   and payload from the input) is answered within its own bytes.
#include "platform/board/BoardTransport.h"
#include "platform/board/SimBoard.h"
#include "platform/sv/sv.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t kMemory = 0x100000;
constexpr std::uint32_t kUsableStart = 0x10000;

const char* kProfile = R"([raster 45]
size = 1920x1080
fps = 25
interlace = 1
[device QEMDriver0]
driverversion = 0x00060000
memory = 0x100000
windows = 1
rasters = 45
clock = manual
vtr = 1
jack.0 = output
)";

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size) {}
    bool More() const { return mAt < mSize; }
    std::uint8_t Byte() { return mAt < mSize ? mData[mAt++] : 0; }
    std::uint32_t U16() { return Byte() | (static_cast<std::uint32_t>(Byte()) << 8); }
    std::uint32_t U32() { return U16() | (U16() << 16); }
    void Fill(std::uint8_t* to, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            to[i] = Byte();
    }

private:
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mAt = 0;
};

// A board offset near one of the interesting places.
std::uint32_t BoardOffset(Input& in)
{
    const std::uint32_t bases[] = {0, kUsableStart, kMemory - 4096, kMemory - 256, kMemory, 0xFFFFFF00u};
    const std::uint32_t base = bases[in.Byte() % 6];
    return base + (in.U16() % 1024) - 512;
}

void Dma(sv_handle* sv, Input& in)
{
    const bool toCard = in.Byte() & 1;
    const std::uint32_t length = in.U16() % 3000;
    const std::uint32_t board = BoardOffset(in);
    std::vector<std::uint8_t> host(length);
    in.Fill(host.data(), length);
    const int result = sv_memory_dma(sv, toCard ? SV_DMA_TOCARD : SV_DMA_TOHOST, host.data(), board,
                                     static_cast<int>(length), nullptr);
    const std::uint64_t rounded = (static_cast<std::uint64_t>(length) + 255) / 256 * 256;
    const bool fits = static_cast<std::uint64_t>(board) + rounded <= kMemory;
    if ((result == SV_OK) != (fits || length == 0))
        std::abort();
    if (result == SV_OK && length) {
        std::uint8_t* memory = qemboard::SimBoard::Memory("QEMDriver0", nullptr);
        if (std::memcmp(memory + board, host.data(), length) != 0)
            std::abort();
    }
}

void HeaderOffset(sv_handle* sv, Input& in)
{
    const std::uint32_t offset = BoardOffset(in);
    void* pointer = nullptr;
    const int result = sv_mapmem_headeroffset(sv, offset, &pointer);
    const bool inside = offset >= 4096 && offset < kMemory;
    if ((result == SV_OK) != inside)
        std::abort();
    std::uint8_t* memory = qemboard::SimBoard::Memory("QEMDriver0", nullptr);
    if (result == SV_OK && pointer != memory + offset)
        std::abort();
}

void ReplyLengths(sv_handle* sv, Input& in)
{
    const std::int32_t reported = static_cast<std::int32_t>(in.U32());
    qemboard::SimBoard::ResetControls();
    switch (in.Byte() % 3) {
    case 0: {
        qemboard::SimBoard::InjectReplyWord(65, 28, reported);
        std::vector<std::uint8_t> reply(1024);
        int length = 0;
        const std::uint8_t command[2] = {0x20, 0x00};
        sv_vtrslave_rawcommand(sv, command, 2, reply.data(), &length);
        if (length < 0 || length > 1024)
            std::abort();
        break;
    }
    case 1: {
        qemboard::SimBoard::InjectReplyWord(38, 16, reported);
        const std::size_t room = in.U16() % 2048;
        std::vector<std::uint8_t> dump(room);
        int count = -1;
        sv_debugdump(sv, 0, dump.data(), static_cast<int>(room), &count);
        if (count < 0 || static_cast<std::size_t>(count) > room)
            std::abort();
        break;
    }
    default: {
        qemboard::SimBoard::InjectReplyWord(65, 28, reported);
        const std::size_t room = in.U16() % 1200;
        std::vector<std::uint8_t> data(room);
        int count = -1;
        sv_multidevice_master(sv, data.data(), static_cast<int>(room), &count);
        if (count < 0 || static_cast<std::size_t>(count) > room)
            std::abort();
        break;
    }
    }
    qemboard::SimBoard::ResetControls();
}

void RawRecord(qemboard::DeviceHandle device, Input& in)
{
    const std::uint32_t size = 16 + in.U16() % 2200;
    std::vector<std::uint8_t> record(size);
    in.Fill(record.data(), size);
    const std::uint8_t shape = in.Byte();
    if (shape & 1)
        std::memcpy(record.data(), &size, 4);
    if (shape & 2) {
        const std::int32_t version = 11203;
        std::memcpy(record.data() + 4, &version, 4);
    }
    std::uint32_t code = 0;
    std::memcpy(&code, record.data() + 8, 4);
    if (shape & 4)
        code %= 160;
    // Requests that carry host addresses are the layer's to build.
    if (code == 77 || code == 118)
        code = 74;
    std::memcpy(record.data() + 8, &code, 4);
    qemboard::Overlapped overlapped;
    if (!overlapped.Create())
        return;
    int error = 0;
    const qemboard::SubmitStatus status = qemboard::DeviceSubmit(device, (shape & 8) ? qemboard::IoctlRequestAsync
                                                                                      : qemboard::IoctlRequest,
                                                                 record.data(), size, &overlapped, &error);
    if (status == qemboard::SubmitStatus::Pending) {
        qemboard::DeviceCancel(device, &overlapped);
        if (qemboard::DeviceWait(device, &overlapped, -1) == qemboard::WaitStatus::Failed)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool loaded = qemboard::SimBoard::LoadProfileText(kProfile);
    if (!loaded)
        std::abort();
    sv_handle* sv = nullptr;
    if (sv_openex(&sv, "PCI", 8, 0, 0, 0) != SV_OK || sv_mapmem_acquire(sv, 0, 0, 1) != SV_OK)
        std::abort();
    int error = 0;
    const qemboard::DeviceHandle raw = qemboard::DeviceOpen("\\\\.\\QEMDriver0", &error);
    Input in(data, size);
    for (int ops = 0; in.More() && ops < 64; ++ops) {
        switch (in.Byte() % 4) {
        case 0: Dma(sv, in); break;
        case 1: HeaderOffset(sv, in); break;
        case 2: ReplyLengths(sv, in); break;
        default: RawRecord(raw, in); break;
        }
    }
    qemboard::DeviceClose(raw);
    sv_mapmem_release(sv, 0, 0, 1);
    sv_close(sv);
    qemboard::SimBoard::ResetControls();
    const qemboard::BoardCounters c = qemboard::SimBoard::Counters();
    if (c.openHandles || c.pendingRequests || c.mappings || c.allocations || c.openQueues)
        std::abort();
    return 0;
}
