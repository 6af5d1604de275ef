// 12-bit JPEG 2000 frames at 2K (2048 x 1080) and 4K (4096 x 2160).
//
// Encode<size>Ours: the internal image to a codestream through
// OmekJp2kExport (5 levels, CPRL, 32 x 32 blocks, precincts, one lossy
// layer, tile-parts by component, TLM; its shared worker pool) against
// Encode<size>Peer: opj_compress with the same settings and thread count on
// the same samples written as a 12-bit PPM. Decode<size>Ours: the codestream
// to the internal image on one thread against opj_decompress with one thread
// writing a PPM. The tools' times include their start and file I/O (the
// files lie in $QEM_BENCH_DIR, else the current folder, and are deleted).
// The program prints peer/ours (above 1: ours is faster).

#include "omek/image/OmekJp2k.h"

#include "bench/common/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string BenchPath(const char* name)
{
    const char* folder = std::getenv("QEM_BENCH_DIR");
    return std::string(folder && *folder ? folder : ".") + "/" + name;
}

std::vector<std::uint16_t> Picture(int w, int h)
{
    std::vector<std::uint16_t> p(static_cast<std::size_t>(w) * h * 4);
    unsigned seed = 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                seed = seed * 1103515245u + 12345u;
                const double v = 2048 + 1500 * std::sin(x * 0.01 * (c + 1)) * std::cos(y * 0.013) + (seed >> 27);
                p[(static_cast<std::size_t>(y) * w + x) * 4 + c] =
                    static_cast<std::uint16_t>(c == 3 ? 65535 : static_cast<int>(v) << 4);
            }
    return p;
}

void WritePpm(const std::string& path, const std::vector<std::uint16_t>& p, int w, int h)
{
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << w << " " << h << "\n4095\n";
    std::vector<unsigned char> row(static_cast<std::size_t>(w) * 6);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const unsigned v = p[(static_cast<std::size_t>(y) * w + x) * 4 + c] >> 4;
                row[static_cast<std::size_t>(x) * 6 + c * 2] = static_cast<unsigned char>(v >> 8);
                row[static_cast<std::size_t>(x) * 6 + c * 2 + 1] = static_cast<unsigned char>(v);
            }
        f.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
    }
}

int Threads()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

OmekColorDescription Xyz()
{
    OmekColorDescription d;
    d.colorSpace = 1931;
    return d;
}

std::vector<char> Encode(const std::vector<std::uint16_t>& p, int w, int h)
{
    std::vector<char> out(static_cast<std::size_t>(w) * h * 8);
    int written = 0;
    OmekJp2kSettings settings;
    settings.codestreamSize = w * h * 3 * 12 / 8 / 10;
    if (!OmekJp2kExport(out.data(), &written, static_cast<int>(out.size()), 0,
                        reinterpret_cast<const char*>(p.data()), static_cast<int>(p.size() * 2), w, h, 12, Xyz(),
                        Xyz(), settings, 274, 1, false))
        written = 0;
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string Precincts()
{
    return "[256,256],[256,256],[256,256],[256,256],[256,256],[128,128]";
}

void EncodeOurs(benchmark::State& state, int w, int h)
{
    const std::vector<std::uint16_t> p = Picture(w, h);
    for (auto _ : state)
        if (Encode(p, w, h).empty())
            state.SkipWithError("encode failed");
}

void EncodePeer(benchmark::State& state, int w, int h)
{
    const std::string in = BenchPath("qem_jp2k_bench.ppm"), out = BenchPath("qem_jp2k_bench_peer.j2k");
    WritePpm(in, Picture(w, h), w, h);
    const std::string command = "opj_compress -i " + in + " -o " + out +
                                " -n 6 -p CPRL -b 32,32 -c " + Precincts() + " -I -mct 1 -TP C -TLM -r 10 -threads " +
                                std::to_string(Threads()) + " > /dev/null 2>&1";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("opj_compress failed");
    std::remove(in.c_str());
    std::remove(out.c_str());
}

void DecodeOurs(benchmark::State& state, int w, int h)
{
    const std::vector<char> cs = Encode(Picture(w, h), w, h);
    std::vector<char> out(static_cast<std::size_t>(w) * h * 8);
    for (auto _ : state) {
        int ww = w, hh = h;
        if (!OmekJp2kImport(out.data(), static_cast<int>(out.size()), cs.data(), static_cast<int>(cs.size()), &ww,
                            &hh, false, 0, 274, 1))
            state.SkipWithError("decode failed");
    }
}

void DecodePeer(benchmark::State& state, int w, int h)
{
    const std::vector<char> cs = Encode(Picture(w, h), w, h);
    const std::string in = BenchPath("qem_jp2k_bench.j2k"), out = BenchPath("qem_jp2k_bench_peer.ppm");
    std::ofstream(in, std::ios::binary).write(cs.data(), static_cast<std::streamsize>(cs.size()));
    const std::string command = "opj_decompress -quiet -i " + in + " -o " + out + " -threads 1 > /dev/null 2>&1";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("opj_decompress failed");
    std::remove(in.c_str());
    std::remove(out.c_str());
}

}  // namespace

BENCHMARK_CAPTURE(EncodeOurs, 2K, 2048, 1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(EncodePeer, 2K, 2048, 1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(EncodeOurs, 4K, 4096, 2160)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(EncodePeer, 4K, 4096, 2160)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DecodeOurs, 2K, 2048, 1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DecodePeer, 2K, 2048, 1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DecodeOurs, 4K, 4096, 2160)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DecodePeer, 4K, 4096, 2160)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}
