// 1920 x 1080 frames through the pixel converter contract (stored 8-bit
// layouts <-> the internal 16-bit RGBA image) against libswscale converting
// the same formats on the same data (AV_PIX_FMT_RGBA64LE is the internal
// image's layout), and against the physical limit: the same input bytes read
// and output bytes written, row by row, with nothing computed
// (bench/common/CopyLimit.h). swscale takes a generic path for these
// formats, so the ratio against it alone flatters us; the share of the limit
// does not. Pictures move and have detail. Buffers are filled before timing
// and every kernel runs once untimed (warm, prefaulted). Every iteration
// times all three on one thread, in an order that rotates from iteration to
// iteration, so the machine's drift lands on all of them; the counters are
// labelled: ratio_vs_swscale (swscale time / ours, above 1: ours is faster)
// and share_of_limit (limit time / ours, 1 is memory speed), beside the
// rates in output bytes per second.

#include "bench/common/CopyLimit.h"
#include "omek/pixel/OmekPixelConvert.h"
#include "qemcore/Blob.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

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

// A picture with detail in bytesPerPixel-byte samples: gradients, a fine
// grating and a disc, moved by frame.
void Fill(QemCore::Blob& blob, int bytesPerPixel, int frame)
{
    const int width = kWidth, height = blob.size / (bytesPerPixel * kWidth);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double dx = x - 960 - 4 * frame, dy = y - 540;
            const bool disc = dx * dx + dy * dy < 300 * 300;
            const double grating = 0.5 + 0.5 * std::sin((x + 2 * y + 7 * frame) * 0.7);
            unsigned char* p = reinterpret_cast<unsigned char*>(blob.data) +
                               static_cast<std::size_t>(bytesPerPixel) * (static_cast<std::size_t>(y) * width + x);
            for (int c = 0; c < bytesPerPixel; ++c) {
                const double v = disc ? 40.0 * (c + 1) : 255.0 * ((c % 3 == 0 ? x * 1.0 / width : y * 1.0 / height) *
                                                                      0.6 + 0.4 * grating);
                p[c] = static_cast<unsigned char>(std::lround(v) & 0xFF);
            }
        }
}

// Times ours, swscale and the limit in every iteration, in rotating order.
void Compare(benchmark::State& state, const std::function<bool()>& ours, SwsContext* sws, const std::uint8_t* src,
             int srcStride, std::uint8_t* dst, int dstStride, qembench::CopyLimit& limit, char* limitTo,
             int limitToPitch, const char* limitFrom, int limitFromPitch, int outBytes)
{
    if (!sws) {
        state.SkipWithError("swscale has no conversion for these formats");
        return;
    }
    const std::function<void()> kernels[3] = {
        [&] { ours(); },
        [&] { sws_scale(sws, &src, &srcStride, 0, kHeight, &dst, &dstStride); },
        [&] { limit.Run(limitTo, limitToPitch, limitFrom, limitFromPitch, kHeight); },
    };
    for (const auto& kernel : kernels)
        kernel();  // warm and prefaulted
    if (!ours()) {
        state.SkipWithError("conversion failed");
        return;
    }
    double total[3] = {0, 0, 0};
    int turn = 0;
    for (auto _ : state) {
        double oursTime = 0;
        for (int k = 0; k < 3; ++k) {
            const int which = (turn + k) % 3;
            const auto start = std::chrono::steady_clock::now();
            kernels[which]();
            benchmark::ClobberMemory();
            const double spent = Seconds(start);
            total[which] += spent;
            if (which == 0)
                oursTime = spent;
        }
        turn = (turn + 1) % 3;
        state.SetIterationTime(oursTime);
    }
    const double bytes = static_cast<double>(state.iterations()) * outBytes;
    state.counters["ours_MBps"] = bytes / total[0] / 1e6;
    state.counters["swscale_MBps"] = bytes / total[1] / 1e6;
    state.counters["limit_MBps"] = bytes / total[2] / 1e6;
    state.counters["ratio_vs_swscale"] = total[1] / total[0];
    state.counters["share_of_limit"] = total[2] / total[0];
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(outBytes));
}

void BM_Import(benchmark::State& state, const Format& f)
{
    const int pitch = f.bytes * kWidth, inSize = pitch * kHeight, outSize = 8 * kWidth * kHeight;
    QemCore::Blob in(inSize), out(outSize), other(outSize), copy(outSize);
    Fill(in, f.bytes, 0);
    Fill(out, 8, 1);
    Fill(other, 8, 2);
    Fill(copy, 8, 3);
    SwsContext* sws = sws_getContext(kWidth, kHeight, f.av, kWidth, kHeight, AV_PIX_FMT_RGBA64LE, SWS_POINT,
                                     nullptr, nullptr, nullptr);
    qembench::CopyLimit limit(static_cast<std::size_t>(pitch), 8u * kWidth);
    Compare(
        state, [&] { return f.import(out.data, outSize, in.data, inSize, pitch, kWidth, kHeight, false); }, sws,
        reinterpret_cast<const std::uint8_t*>(in.data), pitch, reinterpret_cast<std::uint8_t*>(other.data),
        8 * kWidth, limit, copy.data, 8 * kWidth, in.data, pitch, outSize);
    sws_freeContext(sws);
}

void BM_Export(benchmark::State& state, const Format& f)
{
    const int pitch = f.bytes * kWidth, outSize = pitch * kHeight, inSize = 8 * kWidth * kHeight;
    QemCore::Blob in(inSize), out(outSize), other(outSize), copy(outSize);
    Fill(in, 8, 0);
    Fill(out, f.bytes, 1);
    Fill(other, f.bytes, 2);
    Fill(copy, f.bytes, 3);
    SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_RGBA64LE, kWidth, kHeight, f.av, SWS_POINT,
                                     nullptr, nullptr, nullptr);
    int written = 0;
    qembench::CopyLimit limit(8u * kWidth, static_cast<std::size_t>(pitch));
    Compare(
        state,
        [&] { return f.exportRows(out.data, &written, outSize, pitch, in.data, inSize, kWidth, kHeight, false); },
        sws, reinterpret_cast<const std::uint8_t*>(in.data), 8 * kWidth, reinterpret_cast<std::uint8_t*>(other.data),
        pitch, limit, copy.data, pitch, in.data, 8 * kWidth, outSize);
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
