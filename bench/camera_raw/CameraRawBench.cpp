// Camera-raw frame delivery at 4096 x 2160 against the memory bound: the
// Phantom CINE raw pipeline (frame read, hot-pixel clipping, white balance,
// 3 x 3 filter) and the ARRIRAW decoding of a packed 12-bit frame (unpack,
// demosaic, RGB out), each against a memcpy of the bytes the step touches,
// measured in the same run. One clip, its frame read again and again.
// The clip reads through unbuffered (direct) handles, so CINE has a second
// limit: the frame's bytes read through the same handles with nothing
// computed (case /1; case /0 is the memory bound). Prints limit/ours: our
// share of each limit.
//
// Run: bench_camera_raw

#include "bench/common/RatioReporter.h"
#include "omek/image/OmekArriRaw.h"
#include "omek/image/OmekCine.h"
#include "qemcore/Blob.h"
#include "qemcore/UnbufferedIo.h"
#include "testing/common/TestSupport.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <vector>

namespace {

const int kW = 4096, kH = 2160;

void Put(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v, int bytes = 4)
{
    for (int k = 0; k < bytes; ++k)
        b[at + k] = static_cast<unsigned char>(v >> (8 * k));
}

std::string WriteCine(const std::string& path)
{
    const std::uint32_t stored = kW * kH * 2;
    std::vector<unsigned char> b(84 + 10128);
    Put(b, 0, 0x4943, 2);
    Put(b, 2, 44, 2);
    Put(b, 4, 2, 2);
    Put(b, 6, 1, 2);
    Put(b, 20, 1);
    Put(b, 24, 44);
    Put(b, 28, 84);
    Put(b, 48, kW);
    Put(b, 52, kH);
    Put(b, 58, 16, 2);
    Put(b, 60, 256);
    Put(b, 64, stored);
    const std::size_t s = 84;
    Put(b, s + 142, 10128, 2);
    Put(b, s + 768, 1000);
    Put(b, s + 792, 130);
    Put(b, s + 800, 702);
    Put(b, s + 808, 3);
    Put(b, s + 896, 12);
    Put(b, s + 5732, 64);
    Put(b, s + 5736, 4000);
    Put(b, 32, static_cast<std::uint32_t>(b.size()));
    const std::size_t table = b.size();
    b.resize(table + 8);
    Put(b, table, static_cast<std::uint32_t>(b.size()));
    const std::size_t image = b.size();
    b.resize(image + 8 + stored);
    Put(b, image, 8);
    Put(b, image + 4, stored);
    std::uint32_t state = 1;
    for (std::size_t k = 0; k < stored; k += 2) {
        state = state * 1664525u + 1013904223u;
        Put(b, image + 8 + k, 100 + (state >> 20) % 3900, 2);
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                static_cast<std::streamsize>(b.size()));
    return path;
}

std::string WriteAri(const std::string& path)
{
    std::vector<unsigned char> b(4096);
    Put(b, 0, 0x49525241);
    Put(b, 12, 3);
    Put(b, 16, 56);
    Put(b, 20, kW);
    Put(b, 24, kH);
    Put(b, 28, 1);
    Put(b, 68, 4096);
    Put(b, 72, kW * kH * 3 / 2);
    Put(b, 356, 2);
    Put(b, 364, 5600);
    float v = 3;
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    Put(b, 384, u);
    std::uint32_t state = 7;
    for (int k = 0; k < kW * kH * 3 / 2; ++k) {
        state = state * 1664525u + 1013904223u;
        b.push_back(static_cast<unsigned char>(state >> 24));
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                static_cast<std::streamsize>(b.size()));
    return path;
}

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

qemtest::TempDir& Dir()
{
    static qemtest::TempDir dir;
    return dir;
}

void Frames(benchmark::State& state, const char* type, const std::string& path, const char* options)
{
    std::unique_ptr<OmekIo> clip(OmekIo::New(type));
    if (!clip || !clip->OpenSequence(path.c_str(), options, false)) {
        state.SkipWithError("clip does not open");
        return;
    }
    QemCore::Blob buffer(kW * kH * 8 + 65536);
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) {
        int a, b, c, d;
        if (!clip->OpenFrame(0) || !clip->GetFrame(buffer.data, buffer.allocated, &a, &b, &c, &d)) {
            state.SkipWithError("frame not delivered");
            return;
        }
        benchmark::DoNotOptimize(buffer.data);
    }
    // Processor time of every thread of the process per frame: with the
    // wall time it shows how many processors the work got.
    state.counters["cpu_ms"] = (ProcessCpuSeconds() - cpuBefore) * 1e3 / double(state.iterations());
}

void Copy(benchmark::State& state, std::size_t bytes)
{
    std::vector<char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
    }
}

// CINE: the 16-bit frame is read and rewritten in place twice (clipping,
// white balance), then filtered into the output: about 4 frame passes.
const std::string& CinePath()
{
    static const std::string path = WriteCine(Dir().File("bench.cine"));
    return path;
}

void CineRawFrameOurs(benchmark::State& state)
{
    OmekFormatRegistry::Register(OmekCineFormat());
    Frames(state, "phantomcine", CinePath(), "count=-1");
}
void CineRawFrameLimit(benchmark::State& state)
{
    if (state.range(0) == 0) {
        Copy(state, std::size_t(kW) * kH * 2 * 4);
        return;
    }
    // The frame's 4096-byte units read through the direct handles.
    QemCore::UnbufferedIo file;
    const int bytes = QemCore::UnbufferedIo::AlignedSize(kW * kH * 2 + 8192);
    QemCore::Blob buffer(bytes);
    if (!file.Open(CinePath().c_str())) {
        state.SkipWithError("file does not open");
        return;
    }
    for (auto _ : state) {
        unsigned read = 0;
        if (!file.Seek(8192) || !file.Read(buffer.data, bytes, &read)) {
            state.SkipWithError("read failed");
            return;
        }
        benchmark::DoNotOptimize(buffer.data);
    }
}

// ARRIRAW: the packed frame read, the mosaic written and read, the RGBA
// image written and read, the RGB image written and copied out.
void ArriRawDecodeOurs(benchmark::State& state)
{
    static const std::string path = WriteAri(Dir().File("bench.ari"));
    OmekFormatRegistry::Register(OmekArriRawFormat());
    Frames(state, "arriraw", path, "cooked=1");
}
void ArriRawDecodeLimit(benchmark::State& state)
{
    Copy(state, std::size_t(kW) * kH * (3 + 4 + 16 + 12 + 12) / 2);
}

BENCHMARK(CineRawFrameOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CineRawFrameLimit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ArriRawDecodeOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ArriRawDecodeLimit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}
