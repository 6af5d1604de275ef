// The colour-encoding data set's look-up against std::map::find on the same
// keys in the same map, with the allocations per look-up counted; and the
// per-frame set-up of a conversion (one ColorEncoding built against the data
// set and the records of all six chain steps filled, checked and turned into
// their render forms) against the 40 ms frame budget of 25 Hz video.
// Run with --benchmark_enable_random_interleaving.
#include "bench/common/RatioReporter.h"
#include "pcf/pcf/ConversionStepParameters.h"
#include "pcf/pcf/pcf_dataset_cec.h"
#include "pcf/pcf/pcf_parameters_colorencoding.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

namespace {
// Constant-initialised, so it is ready before any constructor of a static object can call operator
// new. It counts for the whole process and is never reset; users take the difference of two
// readings.
std::atomic<std::uint64_t> gAllocations{0};
}  // namespace

// Replaces the allocation function for the entire program, libraries that use it included. The
// default array form calls this one and is thus counted too.
void* operator new(std::size_t size)
{
    // Relaxed order is enough, as only the total matters and no other data is published through
    // the counter.
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, so a request of zero bytes asks for one; null then always means
    // that memory ran out.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Reports failure by returning null instead of throwing, and goes straight to malloc, so a request
// is counted once.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
// The replaced operator new takes its memory from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
// The sized form needs replacing as well, because the memory comes from malloc; free has no use
// for the size.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace ProcessingCoreFramework;
namespace ID = DataItemsCEC;

// Every key of the data set, visited in a shuffled order.
const std::vector<data_item_id_t>& Keys()
{
    // Built on the first call only. Walking the map yields ascending keys, which would let
    // successive look-ups follow almost the same path through the tree; the shuffle breaks that
    // up. The fixed seed gives our side and the peer the same order in every run.
    static const std::vector<data_item_id_t> keys = [] {
        std::vector<data_item_id_t> k;
        for (const auto& entry : DataSetCEC::GetInstance()->GetItems())
            k.push_back(entry.first);
        std::shuffle(k.begin(), k.end(), std::mt19937(83));
        return k;
    }();
    return keys;
}

// To be called right after the timed loop with the reading taken just before it, as every
// allocation of the process in between is included.
void CountAllocations(benchmark::State& state, std::uint64_t before)
{
    // One iteration visits every key. With 200 keys, 1000 iterations make 200,000 look-ups, and
    // 200,000 allocations in that time give 1.0 per look-up.
    const double lookups = static_cast<double>(state.iterations()) * static_cast<double>(Keys().size());
    // The right side of an assignment is evaluated first, so the string and the map entry made for
    // the counter's name are not part of the count.
    state.counters["allocs_per_lookup"] = static_cast<double>(gAllocations.load() - before) / lookups;
    state.SetItemsProcessed(static_cast<std::int64_t>(lookups));
}

void GetItemOurs(benchmark::State& state)
{
    const auto set = DataSetCEC::GetInstance();
    const std::vector<data_item_id_t>& keys = Keys();
    // Read after Keys() has returned, since its first call allocates the list.
    const std::uint64_t before = gAllocations.load();
    for (auto _ : state) {
        for (const data_item_id_t& key : keys) {
            // The local shared_ptr is released after each look-up, a cost the peer does not have,
            // as it only reads the raw pointer.
            const boost::shared_ptr<DataItem const> item = set->GetItem(key);
            benchmark::DoNotOptimize(item.get());
        }
    }
    CountAllocations(state, before);
}

void GetItemPeer(benchmark::State& state)
{
    // A copy of the map, made before the allocation count is read, so the copying is neither
    // counted nor timed.
    const DataSet::Items items = DataSetCEC::GetInstance()->GetItems();
    const std::vector<data_item_id_t>& keys = Keys();
    const std::uint64_t before = gAllocations.load();
    for (auto _ : state) {
        for (const data_item_id_t& key : keys) {
            // No test against end() is needed: the keys were collected from this same data set.
            const auto it = items.find(key);
            benchmark::DoNotOptimize(it->second.get());
        }
    }
    CountAllocations(state, before);
}

// The typed look-up the colour encoding uses, against find and a cast.
void TypedGetItemOurs(benchmark::State& state)
{
    const auto set = DataSetCEC::GetInstance();
    const std::vector<data_item_id_t>& keys = Keys();
    const std::uint64_t before = gAllocations.load();
    for (auto _ : state) {
        for (const data_item_id_t& key : keys) {
            // Every key is asked for as an encoding range, though the set also holds other kinds,
            // such as chroma filters. The result is never dereferenced, so a key of another kind
            // does no harm here.
            const auto item = set->GetItem<DataItemEncodingRange>(key);
            benchmark::DoNotOptimize(item.get());
        }
    }
    CountAllocations(state, before);
}

void TypedGetItemPeer(benchmark::State& state)
{
    const DataSet::Items items = DataSetCEC::GetInstance()->GetItems();
    const std::vector<data_item_id_t>& keys = Keys();
    const std::uint64_t before = gAllocations.load();
    for (auto _ : state) {
        for (const data_item_id_t& key : keys) {
            const auto it = items.find(key);
            // dynamic_cast gives null for items of another type; those failed casts are part of
            // the measured work.
            benchmark::DoNotOptimize(dynamic_cast<const DataItemEncodingRange*>(it->second.get()));
        }
    }
    CountAllocations(state, before);
}

// 10-bit Y'CbCr 4:2:2 BT.709 in video levels to 8-bit full-range RGBA, as
// the analyser would lay it out.
void FrameSetup(benchmark::State& state)
{
    using namespace CEC;
    const auto set = DataSetCEC::GetInstance();
    const DataFormat source(DataFormats::BitFormat(DataFormats::NumeralINT, 10, DataFormats::BitTypeNormal,
                                                   DataFormats::AlignmentRight, DataFormats::EndiannessLittle),
                            DataFormats::ComponentFormat(DataFormats::OrderYUV422));
    const ColorFormat sourceColour(ID::IDColorSpaceRec709, ID::IDTransferFunctionSMPTE,
                                   ID::IDColorRepresentationYPbPr709, ID::IDEncodingRangeHeadAlphaHead,
                                   data_item_id_t::Bypass(), data_item_id_t::Bypass());
    const ImageFormat image(1920, 1080);
    const ImageFormatConversionParameters head = [&] {
        ImageFormatConversionParameters h;
        h.mImageFormatSrc = image;
        h.mImageFormatDst = image;
        return h;
    }();
    bool ok = true;
    for (auto _ : state) {
        // Built anew in each pass, because the set-up of one frame includes it.
        const ColorEncoding encoding(source, sourceColour, set);
        // &= does not short-circuit, so every check below still runs after a failure, and one
        // refusal in any pass keeps ok false to the end.
        ok &= encoding.IsValid();

        DataCopyParameters copy;
        copy.mImageFormatConversionParameters = head;
        copy.mNumBytesInPixelPattern = 4;
        ok &= copy.IsValid();
        // The cast makes the render form, and DoNotOptimize keeps the compiler from dropping it as
        // an unused result; the other steps do the same.
        benchmark::DoNotOptimize(static_cast<DataTypes::DataCopyRenderParameters>(copy));

        DataFormatConversionParametersImport import;
        import.mImageFormatConversionParameters = head;
        import.mImageFormatConversionParameters.mDefaultPixel = encoding.GetDefaultPixel();
        import.mBytePatternParameters = BytePatternParametersImport(3);
        // Each component is put together from two bytes, k and k + 1, the second shifted by 8
        // bits. Component 2 thus reads bytes 2 and 3, the last ones of the four-byte pattern.
        for (std::uint8_t k = 0; k < 3; ++k) {
            import.mBytePatternParameters.IncrementNumBytesInComponent(k);
            import.mBytePatternParameters.IncrementNumBytesInComponent(k);
            import.mBytePatternParameters.SetByteIndex(k, 0, k);
            import.mBytePatternParameters.SetByteIndex(k, 1, static_cast<std::uint8_t>(k + 1));
            import.mBytePatternParameters.SetShiftValue(k, 1, 8);
        }
        import.mComponentIndexing.SetIndexes(DataFormats::OrderYUV422);
        auto& gi = import.mGeneralParameters;
        gi.mDataFormatType = DataFormatCastTypeINT;
        // 1920 pixels in 4:2:2 are 3840 components; at three components in four bytes that makes
        // 1280 patterns, or 5120 bytes.
        gi.mNumBytesInLineSrc = 5120;
        gi.mNumComponentsInLineWrk = 1920 * 4;
        // A 4:2:2 cell stores four components for two pixels, which become eight in the working
        // frame with its four per pixel.
        gi.mNumComponentsInCellSrc = 4;
        gi.mNumComponentsInCellWrk = 8;
        gi.mNumBytesInBytePattern = 4;
        gi.mNumComponentsInBytePattern = 3;
        // 24 working components are six pixels, read from 12 stored components in 16 bytes. 320
        // such patterns give both the 7680 working components and the 5120 source bytes of a line.
        gi.mNumComponentsInUnrollPattern = 24;
        gi.mNumUnrollPatternsInLine = 320;
        ok &= import.IsValid();
        benchmark::DoNotOptimize(static_cast<DataTypes::DataFormatConversionRenderParametersImport>(import));

        const auto filter = set->GetItem<DataItemChromaSamplingFilter>(ID::IDChromaSamplingFiltertaps422_Default);
        ChromaSamplingConversionParameters chromaDecode;
        chromaDecode.mImageFormatConversionParameters = head;
        chromaDecode.mFiltertaps = filter->mFiltertapsDecode;
        chromaDecode.mOffset = 0.5;
        ok &= chromaDecode.IsValid();
        benchmark::DoNotOptimize(static_cast<DataTypes::ChromaSamplingConversionRenderParameters>(chromaDecode));

        ColorFormatConversionParameters colour;
        colour.mImageFormatConversionParameters = head;
        const auto range = set->GetItem<DataItemEncodingRange>(ID::IDEncodingRangeHeadAlphaHead);
        const auto full = set->GetItem<DataItemEncodingRange>(ID::IDEncodingRangeFull);
        // The matrix comes back through the last argument and the return value tells whether it
        // could be made. This one goes from 10-bit integer codes to float; the encode matrix below
        // goes from float to 8-bit codes.
        ok &= DataItemEncodingRange::GetConversionMatrix(range, full, false, DataFormats::NumeralINT, 10,
                                                         DataFormats::NumeralFLOAT, 32,
                                                         colour.mMatrixEncodingRangeDecode);
        colour.mMatrixColorRepresentationDecode = set->GetColorRepresentation(ID::IDColorRepresentationYPbPr709)->mToRGB;
        ok &= DataItemEncodingRange::GetConversionMatrix(full, full, true, DataFormats::NumeralFLOAT, 32,
                                                         DataFormats::NumeralINT, 8,
                                                         colour.mMatrixEncodingRangeEncode);
        ok &= colour.IsValid();
        benchmark::DoNotOptimize(static_cast<DataTypes::ColorFormatConversionRenderParameters>(colour));

        // Copied once the decode record is complete, so geometry and offset carry over and only
        // the filter taps differ.
        ChromaSamplingConversionParameters chromaEncode = chromaDecode;
        chromaEncode.mFiltertaps = filter->mFiltertapsEncode;
        ok &= chromaEncode.IsValid();
        benchmark::DoNotOptimize(static_cast<DataTypes::ChromaSamplingConversionRenderParameters>(chromaEncode));

        DataFormatConversionParametersExport exporting;
        exporting.mImageFormatConversionParameters = head;
        exporting.mBytePatternParameters = BytePatternParametersExport(1);
        // Each output byte holds exactly one component, so a single count for byte 0 describes the
        // whole pattern.
        exporting.mBytePatternParameters.IncrementNumComponentsInByte(0);
        exporting.mComponentIndexing.SetIndexes(DataFormats::OrderRGBA);
        auto& ge = exporting.mGeneralParameters;
        ge.mDataFormatType = DataFormatCastTypeINT;
        // The largest 8-bit code, 2^8 - 1.
        ge.mIntegerMax = 255.0f;
        ge.mNumComponentsInLineWrk = 1920 * 4;
        ge.mNumBytesInLineDst = 1920 * 4;
        ge.mNumComponentsInCellWrk = 4;
        ge.mNumComponentsInCellDst = 4;
        ge.mNumBytesInBytePattern = 1;
        ge.mNumComponentsInBytePattern = 1;
        // One RGBA pixel of four bytes per unroll pattern; 1920 of them fill the 7680 bytes of the
        // line.
        ge.mNumBytesInUnrollPattern = 4;
        ge.mNumUnrollPatternsInLine = 1920;
        ok &= exporting.IsValid();
        benchmark::DoNotOptimize(static_cast<DataTypes::DataFormatConversionRenderParametersExport>(exporting));
    }
    // Checked after the loop to keep the report out of the timing; a time for refused records
    // would mean nothing.
    if (!ok)
        state.SkipWithError("a record was refused");
    // Time per set-up as a percentage of a 40 ms frame.
    state.counters["percent_of_40ms"] =
        benchmark::Counter(0.0004, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(GetItemOurs);
BENCHMARK(GetItemPeer);
BENCHMARK(TypedGetItemOurs);
BENCHMARK(TypedGetItemPeer);
// Has no peer; its figure is the percent_of_40ms counter. One percent of 40 ms is 0.0004 s, and
// the inverted rate divides the time per set-up by it, so 20 microseconds read as 0.05.
BENCHMARK(FrameSetup);

}  // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}
