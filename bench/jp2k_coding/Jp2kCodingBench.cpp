// 12-bit JPEG 2000 frames at 2K (2048 x 1080) and 4K (4096 x 2160).
//
// Encode<size>Ours: the internal image to a codestream through
// OmekJp2kExport (5 levels, CPRL, 32 x 32 blocks, precincts, one lossy
// layer, tile-parts by component, TLM; its shared worker pool) against
// Encode<size>Peer: libopenjp2 in this process with the settings
// opj_compress takes for them (-n 6 -p CPRL -b 32,32 -c <precincts> -I
// -mct 1 -TP C -TLM -r 10) and the same thread count on the same 12-bit
// samples in its own image structure, coded into memory.
// Decode<size>Ours: the codestream to the internal image on one thread
// against libopenjp2 decoding the same codestream from memory on one thread
// into its image structure. The program prints peer/ours (above 1: ours is
// faster).

#include "omek/image/OmekJp2k.h"

#include "bench/common/OpenJpegEncode.h"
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

// The picture's colour samples at 12 bits in OpenJPEG's image structure,
// as opj_compress reads a 12-bit PPM.
opj_image_t* PeerImage(const std::vector<std::uint16_t>& p, int w, int h)
{
    opj_image_cmptparm_t parameters[3] = {};
    for (opj_image_cmptparm_t& c : parameters) {
        c.dx = c.dy = 1;
        c.w = static_cast<OPJ_UINT32>(w);
        c.h = static_cast<OPJ_UINT32>(h);
        c.prec = 12;
    }
    opj_image_t* image = opj_image_create(3, parameters, OPJ_CLRSPC_SRGB);
    if (!image)
        return nullptr;
    image->x1 = static_cast<OPJ_UINT32>(w);
    image->y1 = static_cast<OPJ_UINT32>(h);
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i)
        for (int c = 0; c < 3; ++c)
            image->comps[c].data[i] = p[i * 4 + static_cast<std::size_t>(c)] >> 4;
    return image;
}

// opj_compress's parameters for "-n 6 -p CPRL -b 32,32 -c <precincts> -I
// -mct 1 -TP C -r 10".
opj_cparameters_t PeerParameters()
{
    opj_cparameters_t cp;
    opj_set_default_encoder_parameters(&cp);
    cp.numresolution = 6;
    cp.prog_order = OPJ_CPRL;
    cp.cblockw_init = 32;
    cp.cblockh_init = 32;
    const int precincts[6] = {256, 256, 256, 256, 256, 128};
    cp.csty |= 0x01;
    cp.res_spec = 6;
    for (int i = 0; i < 6; ++i)
        cp.prcw_init[i] = cp.prch_init[i] = precincts[i];
    cp.irreversible = 1;
    cp.tcp_mct = 1;
    cp.tp_on = 1;
    cp.tp_flag = 'C';
    cp.tcp_numlayers = 1;
    cp.tcp_rates[0] = 10;
    cp.cp_disto_alloc = 1;
    return cp;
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

void EncodeOurs(benchmark::State& state, int w, int h)
{
    const std::vector<std::uint16_t> p = Picture(w, h);
    for (auto _ : state)
        if (Encode(p, w, h).empty())
            state.SkipWithError("encode failed");
}

void EncodePeer(benchmark::State& state, int w, int h)
{
    opj_image_t* image = PeerImage(Picture(w, h), w, h);
    const opj_cparameters_t cp = PeerParameters();
    const char* const tlm[] = {"TLM=YES", nullptr};
    qembench::OpenJpegSink sink;
    for (auto _ : state)
        if (!image || !qembench::OpenJpegEncodeWith(image, cp, sink, Threads(), tlm)) {
            state.SkipWithError("libopenjp2's encode failed");
            break;
        }
    opj_image_destroy(image);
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
    for (auto _ : state) {
        opj_image_t* image = qembench::OpenJpegDecode(cs.data(), cs.size(), 1);
        if (!image) {
            state.SkipWithError("libopenjp2's decode failed");
            break;
        }
        opj_image_destroy(image);
    }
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
