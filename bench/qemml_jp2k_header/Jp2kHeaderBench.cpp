// Parse and compaction of the main header of a 4K codestream with six
// tile-parts (the board's decode preparation) against opj_read_header of
// OpenJPEG on the same bytes (the peer), and against a plain copy of the
// main header (the limit). Interleaved, CPU time.
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_jpeg2k.h"
#include "platform/sv/sv.h"
#include "testing/jp2k/OpjCodestream.h"

#include "bench/common/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

const std::vector<std::uint8_t>& Cinema4k()
{
    static const std::vector<std::uint8_t> bytes = [] {
        jp2ktest::OpjOptions o;
        o.width = 4096;
        o.height = 2160;
        o.rsiz = 4;
        o.resolutions = 7;
        o.precincts = true;
        o.progression = 4;
        o.flat = true;
        return jp2ktest::OpjEncode(o);
    }();
    return bytes;
}

struct Memory {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
};

OPJ_SIZE_T Read(void* buffer, OPJ_SIZE_T bytes, void* user)
{
    Memory* m = static_cast<Memory*>(user);
    if (m->position >= m->size)
        return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t n = bytes < m->size - m->position ? bytes : m->size - m->position;
    std::memcpy(buffer, m->data + m->position, n);
    m->position += n;
    return n;
}
OPJ_OFF_T Skip(OPJ_OFF_T bytes, void* user)
{
    static_cast<Memory*>(user)->position += static_cast<std::size_t>(bytes);
    return bytes;
}
OPJ_BOOL Seek(OPJ_OFF_T position, void* user)
{
    static_cast<Memory*>(user)->position = static_cast<std::size_t>(position);
    return OPJ_TRUE;
}
void Quiet(const char*, void*) {}

void HeaderOurs(benchmark::State& state)
{
    const auto& cs = Cinema4k();
    std::unique_ptr<qemml_path> path(new qemml_path);
    std::vector<std::uint8_t> header(2048);
    for (auto _ : state) {
        qemml_jp2k_header parsed;
        std::memset(&parsed, 0, sizeof parsed);
        int ok = qemml_jp2k_header_parse(path.get(), cs.data(), static_cast<std::int64_t>(cs.size()), &parsed);
        std::uint32_t d[SV_JP2HEADER_WORDS];
        std::int32_t size = static_cast<std::int32_t>(header.size());
        ok += sv_jp2k_jp2header_compact(nullptr, cs.data(), static_cast<std::int32_t>(cs.size()), header.data(), &size,
                                        nullptr, nullptr, nullptr, d);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(header.data());
    }
    state.counters["tileparts"] = 6;
}
BENCHMARK(HeaderOurs);

void HeaderPeer(benchmark::State& state)
{
    const auto& cs = Cinema4k();
    for (auto _ : state) {
        Memory m{cs.data(), cs.size(), 0};
        opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
        opj_set_info_handler(codec, Quiet, nullptr);
        opj_set_warning_handler(codec, Quiet, nullptr);
        opj_set_error_handler(codec, Quiet, nullptr);
        opj_dparameters_t p;
        opj_set_default_decoder_parameters(&p);
        opj_setup_decoder(codec, &p);
        opj_stream_t* s = opj_stream_create(1 << 16, OPJ_TRUE);
        opj_stream_set_user_data(s, &m, nullptr);
        opj_stream_set_user_data_length(s, cs.size());
        opj_stream_set_read_function(s, Read);
        opj_stream_set_skip_function(s, Skip);
        opj_stream_set_seek_function(s, Seek);
        opj_image_t* image = nullptr;
        benchmark::DoNotOptimize(opj_read_header(s, codec, &image));
        opj_image_destroy(image);
        opj_stream_destroy(s);
        opj_destroy_codec(codec);
    }
}
BENCHMARK(HeaderPeer);

void HeaderLimit(benchmark::State& state)
{
    const auto& cs = Cinema4k();
    const long sot = jp2ktest::FindMarker(cs, 0xff90);
    std::vector<std::uint8_t> copy(static_cast<std::size_t>(sot));
    for (auto _ : state) {
        std::memcpy(copy.data(), cs.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(HeaderLimit);

}  // namespace

int main(int argc, char** argv) { return qembench::RunWithRatios(argc, argv, true); }
