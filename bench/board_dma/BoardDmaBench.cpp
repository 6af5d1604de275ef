// The board driver layer against plain copies of the same bytes:
//  - FrameLoopback: a 4096x2160 RGBA 16-bit frame (70.8 MB) up to the
//    simulated board and back down with sv_memory_dma in 16 MiB chunks, as
//    the transfer engine's DMA threads move it, against memcpy of the same
//    bytes to the same board memory and back. peer/ours near 1 means the
//    layer adds next to nothing above the copy itself.
//  - QueryRoundTrip: one sv_query (record, dispatcher, I/O context lock,
//    board) against the same query record handed straight to the board
//    transport; both report requests per second.
// Frames are moving pictures with detail: every frame a different ramp and
// noise pattern. Run with --benchmark_enable_random_interleaving.

#include "bench/common/RatioReporter.h"
#include "platform/board/SimBoard.h"
#include "platform/sv/sv.h"
#include "testing/board/BoardFixture.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kWidth = 4096;
constexpr std::size_t kHeight = 2160;
constexpr std::size_t kFrameBytes = kWidth * kHeight * 8;  // RGBA, 16 bits each
constexpr std::size_t kChunk = 16u << 20;
constexpr std::uint32_t kBoardOffset = 0x100000;

struct Session {
    qemtest::ScopedBoard board;
    sv_handle* sv = nullptr;
    std::uint8_t* memory = nullptr;
    std::vector<std::uint16_t> frames[2];
    std::vector<std::uint16_t> back;

    Session()
    {
        if (!board.Loaded() || sv_openex(&sv, "PCI", 8, 0, 0, 0) != SV_OK)
            return;
        memory = qemboard::SimBoard::Memory("QEMDriver0", nullptr);
        for (int f = 0; f < 2; ++f) {
            frames[f].resize(kFrameBytes / 2);
            std::uint32_t noise = 0x1234567u + static_cast<std::uint32_t>(f);
            for (std::size_t y = 0; y < kHeight; ++y) {
                for (std::size_t x = 0; x < kWidth; ++x) {
                    noise = noise * 1664525u + 1013904223u;
                    std::uint16_t* p = &frames[f][(y * kWidth + x) * 4];
                    p[0] = static_cast<std::uint16_t>((x * 16 + static_cast<std::size_t>(f) * 512) ^ (noise >> 24));
                    p[1] = static_cast<std::uint16_t>(y * 30 + (noise >> 28));
                    p[2] = static_cast<std::uint16_t>((x + y) * 8 + static_cast<std::size_t>(f) * 97);
                    p[3] = 0xffff;
                }
            }
        }
        back.resize(kFrameBytes / 2);
    }
    ~Session()
    {
        if (sv)
            sv_close(sv);
    }
    bool Ready() const { return sv && memory; }
};

Session& TheSession()
{
    static Session session;
    return session;
}

void FrameLoopbackOurs(benchmark::State& state)
{
    Session& s = TheSession();
    if (!s.Ready()) {
        state.SkipWithError("no simulated board");
        return;
    }
    int f = 0;
    for (auto _ : state) {
        auto* up = reinterpret_cast<std::uint8_t*>(s.frames[f].data());
        auto* down = reinterpret_cast<std::uint8_t*>(s.back.data());
        for (std::size_t at = 0; at < kFrameBytes; at += kChunk) {
            const int n = static_cast<int>(std::min(kChunk, kFrameBytes - at));
            if (sv_memory_dma(s.sv, SV_DMA_TOCARD, up + at, kBoardOffset + static_cast<std::uint32_t>(at), n,
                              nullptr) != SV_OK)
                state.SkipWithError("DMA to the board failed");
        }
        for (std::size_t at = 0; at < kFrameBytes; at += kChunk) {
            const int n = static_cast<int>(std::min(kChunk, kFrameBytes - at));
            if (sv_memory_dma(s.sv, SV_DMA_TOHOST, down + at, kBoardOffset + static_cast<std::uint32_t>(at), n,
                              nullptr) != SV_OK)
                state.SkipWithError("DMA to the host failed");
        }
        benchmark::DoNotOptimize(s.back.data());
        f ^= 1;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes * 2));
}

void FrameLoopbackPeer(benchmark::State& state)
{
    Session& s = TheSession();
    if (!s.Ready()) {
        state.SkipWithError("no simulated board");
        return;
    }
    int f = 0;
    for (auto _ : state) {
        auto* up = reinterpret_cast<std::uint8_t*>(s.frames[f].data());
        auto* down = reinterpret_cast<std::uint8_t*>(s.back.data());
        for (std::size_t at = 0; at < kFrameBytes; at += kChunk)
            std::memcpy(s.memory + kBoardOffset + at, up + at, std::min(kChunk, kFrameBytes - at));
        for (std::size_t at = 0; at < kFrameBytes; at += kChunk)
            std::memcpy(down + at, s.memory + kBoardOffset + at, std::min(kChunk, kFrameBytes - at));
        benchmark::DoNotOptimize(s.back.data());
        benchmark::ClobberMemory();
        f ^= 1;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes * 2));
}

void QueryRoundTripOurs(benchmark::State& state)
{
    Session& s = TheSession();
    if (!s.Ready()) {
        state.SkipWithError("no simulated board");
        return;
    }
    int answer = 0;
    for (auto _ : state) {
        if (sv_query(s.sv, 126, 0, &answer) != SV_OK)
            state.SkipWithError("query failed");
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void QueryRoundTripPeer(benchmark::State& state)
{
    Session& s = TheSession();
    if (!s.Ready()) {
        state.SkipWithError("no simulated board");
        return;
    }
    // The same request on a device handle of its own, straight through the
    // transport: what the board itself costs.
    int error = 0;
    const qemboard::DeviceHandle device = qemboard::DeviceOpen("\\\\.\\QEMDriver0", &error);
    qemboard::Overlapped open, io;
    open.Create();
    io.Create();
    alignas(8) std::uint8_t handshake[64] = {};
    const std::uint32_t words[] = {64, SV_REQUEST_VERSION, 15, 0, 8};
    std::memcpy(handshake, words, sizeof words);
    qemboard::DeviceSubmit(device, qemboard::IoctlRequest, handshake, 64, &open, &error);
    alignas(8) std::uint8_t record[28] = {};
    const std::uint32_t query[] = {28, SV_REQUEST_VERSION, 74, 0, 126};
    std::memcpy(record, query, sizeof query);
    for (auto _ : state) {
        if (qemboard::DeviceSubmit(device, qemboard::IoctlRequest, record, 28, &io, &error) !=
            qemboard::SubmitStatus::Completed)
            state.SkipWithError("query failed");
        benchmark::DoNotOptimize(record[24]);
    }
    qemboard::DeviceClose(device);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

}  // namespace

BENCHMARK(FrameLoopbackOurs)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FrameLoopbackPeer)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(QueryRoundTripOurs);
BENCHMARK(QueryRoundTripPeer);

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}
