// 1920 x 1080 frames through the pixel converter contract (stored 8-bit
// layouts <-> the internal 16-bit RGBA image) against libswscale converting
// the same formats on the same data (AV_PIX_FMT_RGBA64LE is the internal
// image's layout), with memcpy of the output bytes as the bound that memory
// bandwidth sets. Every iteration times all three; the counters give the
// rates in output bytes per second and the ratios (above 1 means ours is
// faster than swscale; ours / memcpy is the share of the bandwidth bound).

#include "omek/pixel/OmekPixelConvert.h"
#include "qemcore/Blob.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Format {
    const char* name;
    int bytes;  // stored bytes per pixel
    AVPixelFormat av;
    bool (*import)(char*, int, const char*, int, int, int, int, bool);
    bool (*exportRows)(char*, int*, int, int, const char*, int, int, int, bool);
};

bool ExportBgra8Image(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int w, int h,
                      bool up)
{
    return OmekPixelConvert::ExportBgra8(out, written, outSize, pitch, in, inSize, w, h, up, 8 * w);
}

const Format kFormats[] = {
    { "Bgr8", 3, AV_PIX_FMT_BGR24, OmekPixelConvert::ImportBgr8, OmekPixelConvert::ExportBgr8 },
    { "Rgb8", 3, AV_PIX_FMT_RGB24, OmekPixelConvert::ImportRgb8, OmekPixelConvert::ExportRgb8 },
    { "Rgba8", 4, AV_PIX_FMT_RGBA, OmekPixelConvert::ImportRgba8, OmekPixelConvert::ExportRgba8 },
    { "Bgra8", 4, AV_PIX_FMT_BGRA, OmekPixelConvert::ImportBgra8, ExportBgra8Image },
    { "Argb8", 4, AV_PIX_FMT_ARGB, OmekPixelConvert::ImportArgb8, OmekPixelConvert::ExportArgb8 },
};

void Fill(QemCore::Blob& blob)
{
    std::mt19937 random(42);
    for (int i = 0; i < blob.size; ++i)
        blob.data[i] = static_cast<char>(random());
}

// Times ours, swscale and memcpy of outBytes in every iteration.
void Compare(benchmark::State& state, const std::function<bool()>& ours, SwsContext* sws, const std::uint8_t* src,
             int srcStride, std::uint8_t* dst, int dstStride, char* copyTo, const char* copyFrom, int outBytes)
{
    if (!sws) {
        state.SkipWithError("swscale has no conversion for these formats");
        return;
    }
    double oursTotal = 0, swsTotal = 0, copyTotal = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!ours()) {
            state.SkipWithError("conversion failed");
            return;
        }
        const double oursTime = Seconds(start);
        oursTotal += oursTime;

        start = std::chrono::steady_clock::now();
        sws_scale(sws, &src, &srcStride, 0, kHeight, &dst, &dstStride);
        swsTotal += Seconds(start);

        start = std::chrono::steady_clock::now();
        std::memcpy(copyTo, copyFrom, static_cast<std::size_t>(outBytes));
        benchmark::ClobberMemory();
        copyTotal += Seconds(start);
        state.SetIterationTime(oursTime);
    }
    const double bytes = static_cast<double>(state.iterations()) * outBytes;
    state.counters["ours_MBps"] = bytes / oursTotal / 1e6;
    state.counters["swscale_MBps"] = bytes / swsTotal / 1e6;
    state.counters["memcpy_MBps"] = bytes / copyTotal / 1e6;
    state.counters["ratio_vs_swscale"] = swsTotal / oursTotal;
    state.counters["share_of_memcpy"] = copyTotal / oursTotal;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(outBytes));
}

void BM_Import(benchmark::State& state, const Format& f)
{
    const int pitch = f.bytes * kWidth, inSize = pitch * kHeight, outSize = 8 * kWidth * kHeight;
    QemCore::Blob in(inSize), out(outSize), other(outSize), copy(outSize);
    Fill(in);
    Fill(other);
    SwsContext* sws = sws_getContext(kWidth, kHeight, f.av, kWidth, kHeight, AV_PIX_FMT_RGBA64LE, SWS_POINT,
                                     nullptr, nullptr, nullptr);
    Compare(
        state, [&] { return f.import(out.data, outSize, in.data, inSize, pitch, kWidth, kHeight, false); }, sws,
        reinterpret_cast<const std::uint8_t*>(in.data), pitch, reinterpret_cast<std::uint8_t*>(other.data),
        8 * kWidth, copy.data, out.data, outSize);
    sws_freeContext(sws);
}

void BM_Export(benchmark::State& state, const Format& f)
{
    const int pitch = f.bytes * kWidth, outSize = pitch * kHeight, inSize = 8 * kWidth * kHeight;
    QemCore::Blob in(inSize), out(outSize), other(outSize), copy(outSize);
    Fill(in);
    SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_RGBA64LE, kWidth, kHeight, f.av, SWS_POINT,
                                     nullptr, nullptr, nullptr);
    int written = 0;
    Compare(
        state,
        [&] { return f.exportRows(out.data, &written, outSize, pitch, in.data, inSize, kWidth, kHeight, false); },
        sws, reinterpret_cast<const std::uint8_t*>(in.data), 8 * kWidth, reinterpret_cast<std::uint8_t*>(other.data),
        pitch, copy.data, out.data, outSize);
    sws_freeContext(sws);
}

const bool kRegistered = [] {
    for (const Format& f : kFormats) {
        benchmark::RegisterBenchmark((std::string("Import/") + f.name).c_str(), BM_Import, f)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Export/") + f.name).c_str(), BM_Export, f)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
