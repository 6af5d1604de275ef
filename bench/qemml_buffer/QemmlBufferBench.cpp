// The buffer path of qemml against its peers:
//  - Convert: 1920 frames of 16 channels S16 into board words
//    (qemml_audio_convert) against swr_convert making the same change.
//  - Copy: the same conversion against a plain copy of the output bytes
//    (the physical limit of writing the board words).
//  - WalkPlan: the parameter walk and the stack program of an output list
//    (picture, timecodes, audio, a crop and an input matrix, so that a
//    temporary image is made); counts heap allocations per buffer: the
//    record is the only one.
// Run with --benchmark_enable_random_interleaving.
#include "bench/common/RatioReporter.h"
#include "qemml/base/qemml_path.h"
#include "qemml/ml.h"
#include "qemml/qemml.h"
#include "qemml/qemml_audio.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_bufferpv.h"
#include "qemml/qemml_prepare.h"
#include "testing/board/BoardFixture.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// The C library's own entry points. The replacements below forward to them, as a call to malloc
// from inside malloc would recurse without end.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* memory, std::size_t size);

namespace {

// Initialised at compile time, which matters because malloc is already called before the
// constructors of static objects run. Atomic because any thread may allocate.
std::atomic<long> gAllocations{0};

}  // namespace

// Defined in the executable, this replaces malloc for the whole process, shared libraries
// included, so allocations made inside qemml are counted too. free needs no counterpart, since the
// blocks still come from the C library's heap. Relaxed order is enough for a plain count.
extern "C" void* malloc(std::size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

// Counts one per call, even when the block is resized in place.
extern "C" void* realloc(void* memory, std::size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(memory, size);
}

namespace {

constexpr int kFrames = 1920;
constexpr int kChannels = 16;

// Audio with detail: a sweep per channel with a little noise.
const std::vector<std::int16_t>& Audio()
{
    static const std::vector<std::int16_t> samples = [] {
        std::vector<std::int16_t> s(static_cast<std::size_t>(kFrames) * kChannels);
        std::uint32_t noise = 1;
        for (int f = 0; f < kFrames; ++f) {
            for (int c = 0; c < kChannels; ++c) {
                noise = noise * 1664525u + 1013904223u;
                // The step per frame grows with the channel, from 0.01 radians in channel 0 to
                // 0.055 in channel 15, so no two channels carry the same tone.
                const double tone = std::sin(f * (0.01 + 0.003 * c)) * 20000.0;
                // The top byte of the noise less 128 lies between -128 and 127. With a tone of at
                // most 20000 either way the sum stays within 20128 and fits 16 bits.
                s[static_cast<std::size_t>(f) * kChannels + c] =
                    static_cast<std::int16_t>(tone + static_cast<int>(noise >> 24) - 128);
            }
        }
        return s;
    }();
    return samples;
}

void ConvertOurs(benchmark::State& state)
{
    const std::vector<std::int16_t>& in = Audio();
    std::vector<std::int32_t> out(in.size());
    for (auto _ : state) {
        qemml_audio_convert(nullptr, ML_AUDIO_FORMAT_S16, in.data(), out.data(), kChannels, kChannels, kFrames);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Counts output bytes, 1920 * 16 * 4 = 122 880 per pass, as the two peers do, so the rates
    // compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * out.size() * 4);
}

void ConvertPeer(benchmark::State& state)
{
    const std::vector<std::int16_t>& in = Audio();
    std::vector<std::int32_t> out(in.size());
    AVChannelLayout layout;
    av_channel_layout_default(&layout, kChannels);
    SwrContext* swr = nullptr;
    // Layout and rate are the same on both sides, so only the sample format changes. Without
    // resampling nothing is held back, which is why the loop can demand exactly 1920 frames from
    // each call.
    if (swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S32, 48000, &layout, AV_SAMPLE_FMT_S16, 48000, 0,
                            nullptr) < 0 ||
        swr_init(swr) < 0) {
        state.SkipWithError("swr_init failed");
        return;
    }
    // Both formats are interleaved, so one plane pointer per side covers all 16 channels.
    const std::uint8_t* source[1] = {reinterpret_cast<const std::uint8_t*>(in.data())};
    std::uint8_t* destination[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
    for (auto _ : state) {
        if (swr_convert(swr, destination, kFrames, source, kFrames) != kFrames)
            state.SkipWithError("swr_convert failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    swr_free(&swr);
    av_channel_layout_uninit(&layout);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * out.size() * 4);
}

// Runs the conversion again under a second name, so that the plain copy has a partner of its own.
void CopyOurs(benchmark::State& state)
{
    ConvertOurs(state);
}

void CopyPeer(benchmark::State& state)
{
    std::vector<std::int32_t> in(Audio().size(), 1);
    std::vector<std::int32_t> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), out.size() * 4);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * out.size() * 4);
}

// Holds the simulated board and one open path on it. A handle of 0 means that the board did not
// load or the open failed; users must check it before calling Path(). The board is a member, so it
// is destroyed after the destructor body, and the path is closed while the board still exists.
struct Session {
    qemtest::ScopedBoard board;
    MLopenid handle = 0;

    Session()
    {
        if (!board.Loaded())
            return;
        qemml_library_reset();
        qemml_library_attach();
        if (mlOpen(0x4030100000000000LL, nullptr, &handle) != ML_STATUS_NO_ERROR)
            handle = 0;
    }
    ~Session()
    {
        if (handle)
            mlClose(handle);
        qemml_library_reset();
    }
    // The open handle is itself the address of the path, held as an integer. The pointer is good
    // only while the handle is open.
    qemml_path* Path() const { return reinterpret_cast<qemml_path*>(static_cast<std::intptr_t>(handle)); }
};

// Builds one list entry from zeroed memory with an integer value. The value is a union: for a real
// number or a pointer the caller passes 0 and overwrites the matching member afterwards.
MLpv Entry(MLint64 param, std::int64_t value, MLint32 length = 1, MLint32 maxLength = 0)
{
    MLpv pv{};
    pv.param = param;
    pv.value.int64 = value;
    pv.length = length;
    pv.maxLength = maxLength;
    return pv;
}

void WalkPlan(benchmark::State& state)
{
    // Static, so the board is set up and the path opened once, although the benchmark function may
    // be called several times.
    static Session session;
    if (!session.handle) {
        state.SkipWithError("no simulated board");
        return;
    }
    // Two bytes per pixel for 8-bit 4:2:2, 4 147 200 in all, which matches the width and the two
    // field heights of 540 in the list.
    static std::vector<std::uint8_t> picture(1920 * 1080 * 2);
    static std::vector<std::int16_t> audio = Audio();
    MLpv crop = Entry(0xfd24016, 0);
    crop.value.real64 = 0.05;
    MLpv matrix = Entry(0xf23e016, 0);
    matrix.value.real64 = 1.0;
    MLpv picturepv = Entry(ML_IMAGE_BUFFER_POINTER, 0, static_cast<MLint32>(picture.size()),
                           static_cast<MLint32>(picture.size()));
    picturepv.value.pByte = picture.data();
    // Lengths of buffer entries are in bytes: 30 720 samples of 2 bytes make 61 440.
    MLpv audiopv = Entry(ML_AUDIO_BUFFER_POINTER, 0, static_cast<MLint32>(audio.size() * 2),
                         static_cast<MLint32>(audio.size() * 2));
    audiopv.value.pByte = reinterpret_cast<MLbyte*>(audio.data());
    // The walk is given no count, so the zeroed entry must stay last.
    MLpv list[] = {picturepv,
                   Entry(ML_IMAGE_WIDTH_INT32, 1920),
                   Entry(ML_IMAGE_HEIGHT_1_INT32, 540),
                   Entry(ML_IMAGE_HEIGHT_2_INT32, 540),
                   Entry(ML_IMAGE_PACKING_INT32, ML_PACKING_8),
                   Entry(ML_IMAGE_SAMPLING_INT32, ML_SAMPLING_422),
                   Entry(ML_IMAGE_COLORSPACE_INT32, ML_COLORSPACE_CBYCR_709_HEAD),
                   Entry(ML_VITC_TIMECODE_INT32, 0x10203040),
                   Entry(ML_LTC_TIMECODE_INT32, 0x10203040),
                   Entry(0x326013, 1000),
                   audiopv,
                   crop,
                   matrix,
                   MLpv{}};
    qemml_path* path = session.Path();
    long allocations = 0;
    for (auto _ : state) {
        // The count is taken around making, filling and planning the record, and read again before
        // the record is freed. Since the counter covers the process, an allocation by another
        // thread in this span is included.
        const long before = gAllocations.load(std::memory_order_relaxed);
        qemml_bufferinfo* record = qemml_bufferinfo_new();
        qemml_pv2bufferinfo(path, record, list);
        // A result other than 0 is a failure. The rest of the body still runs after the error is
        // set, so the record is freed.
        if (qemml_buffer_prepare_stack(path, record, 0) != 0)
            state.SkipWithError("the plan failed");
        benchmark::DoNotOptimize(record->renderordercount);
        allocations += gAllocations.load(std::memory_order_relaxed) - before;
        qemml_bufferinfo_free(record);
    }
    // The mean over all iterations; 1 means that the record was the only allocation. The lower
    // bound of 1 avoids a division by zero.
    state.counters["allocations/buffer"] =
        static_cast<double>(allocations) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

}  // namespace

BENCHMARK(ConvertOurs);
BENCHMARK(ConvertPeer);
BENCHMARK(CopyOurs);
BENCHMARK(CopyPeer);
// Has no peer to be set against; its result is the time and the allocation counter.
BENCHMARK(WalkPlan);

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}
