// The SSE2 frame converters on 1920 x 1080 frames against their plain C
// twins, against libswscale converting the same formats (the internal image
// is AV_PIX_FMT_RGBA64LE; 8-bit UYVY is UYVY422; the packed 16-bit
// big-endian 4:2:2 has no packed twin in FFmpeg 5.1, so YUV422P16BE with the
// same samples stands for it; export to BGRA), and against the copy limit:
// the same input bytes read and output bytes written row by row with
// nothing computed (bench/common/CopyLimit.h). The pictures have detail and
// move; every side runs on one thread, interleaved with the others in five
// repetitions (CPU time). Each case prints "peer/ours" (above 1: the SSE2
// routine is faster) for the C twin ("vsPlainC") and for swscale
// ("vsSwscale"), and "limit/ours", the SSE2 routine's share of the copy
// limit (the routines write the image past the cache, the limit through
// it, so the share can pass 1).

#include "bench/common/CopyLimit.h"
#include "bench/common/RatioReporter.h"
#include "omek/pixel/OmekPixelConvert.h"
#include "omek/pixel/OmekPixelKernels.h"
#include "omek/pixel/OmekSse2Convert.h"
#include "qemcore/Blob.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

namespace P = OmekPixelConvert;
constexpr int kWidth = 1920, kHeight = 1080, kImagePitch = 8 * kWidth, kImageBytes = kImagePitch * kHeight;

// Bytes with detail: gradients, a fine grating and a disc, moved by frame.
void Fill(QemCore::Blob& blob, int bytes, int frame)
{
    const int rowBytes = bytes / kHeight;
    for (int y = 0; y < kHeight; ++y)
        for (int i = 0; i < rowBytes; ++i) {
            const int x = i * kWidth / rowBytes;
            const double dx = x - 960 - 4 * frame, dy = y - 540;
            const bool disc = dx * dx + dy * dy < 300 * 300;
            const double grating = 0.5 + 0.5 * std::sin((x + 2 * y + 7 * frame) * 0.7);
            const double v = disc ? 40.0 * (i % 5 + 1) : 255.0 * (0.6 * x / kWidth + 0.4 * grating);
            reinterpret_cast<unsigned char*>(blob.data)[static_cast<std::size_t>(y) * rowBytes + i] =
                static_cast<unsigned char>(std::lround(v) & 0xFF);
        }
}

enum class Work { ImportBgr8, ImportYuv8, ImportYuv16Be, ExportBgra8 };

struct Case {
    const char* name;
    Work work;
    int storedPitch;  // bytes of a stored row
};

const Case kCases[] = {
    {"ImportBgr8", Work::ImportBgr8, 3 * kWidth},
    {"ImportYuv8", Work::ImportYuv8, 2 * kWidth},
    {"ImportYuv16Be", Work::ImportYuv16Be, 4 * kWidth},
    {"ExportBgra8", Work::ExportBgra8, 4 * kWidth},
};

// The frames of one case: the stored side (with room for the plain
// exporter's shifted rows) and the image side (16-byte aligned: the blobs
// are page-aligned).
struct Frames {
    explicit Frames(const Case& c) : stored(c.storedPitch * kHeight + 64), image(kImageBytes)
    {
        Fill(stored, c.storedPitch * kHeight, 0);
        Fill(image, kImageBytes, 1);
    }
    QemCore::Blob stored, image;
};

bool Sse2(const Case& c, Frames& f)
{
    switch (c.work) {
    case Work::ImportBgr8: return P::Sse2ImportBgr8(f.image.data, f.stored.data, c.storedPitch, kWidth, kHeight, false);
    case Work::ImportYuv8:
        return P::Sse2ImportYuv8(f.image.data, f.stored.data, c.storedPitch, kWidth, kHeight, false, 709, 2);
    case Work::ImportYuv16Be:
        return P::Sse2ImportYuv16Be(f.image.data, f.stored.data, c.storedPitch, kWidth, kHeight, false, 709, 2);
    case Work::ExportBgra8:
        return P::Sse2ExportBgra8(f.stored.data, c.storedPitch, f.image.data, kWidth, kHeight, false, kImagePitch);
    }
    return false;
}

// The plain C twins: the BGR kernel's plain loop, the fixed-point plain
// loops, the plain BGRA exporter on a pitch that keeps it off the SSE2 path.
bool PlainC(const Case& c, Frames& f)
{
    switch (c.work) {
    case Work::ImportBgr8:
        for (int y = 0; y < kHeight; ++y)
            OmekPixelKernels::Import3x8Plain(true,
                                             reinterpret_cast<const unsigned char*>(f.stored.data) +
                                                 static_cast<std::size_t>(y) * c.storedPitch,
                                             f.image.data + static_cast<std::size_t>(y) * kImagePitch, kWidth);
        return true;
    case Work::ImportYuv8:
        return P::PlainImportYuv8(f.image.data, f.stored.data, c.storedPitch, kWidth, kHeight, false, 709, 2);
    case Work::ImportYuv16Be:
        return P::PlainImportYuv16Be(f.image.data, f.stored.data, c.storedPitch, kWidth, kHeight, false, 709, 2);
    case Work::ExportBgra8: {
        // Row by row through the plain exporter (rows of one pixel less
        // than a multiple of 16 bytes apart never reach the SSE2 routine).
        int written = 0;
        for (int y = 0; y < kHeight; ++y)
            if (!P::ExportBgra8(f.stored.data + static_cast<std::size_t>(y) * c.storedPitch + 4, &written,
                                4 * kWidth, 4 * kWidth, f.image.data + static_cast<std::size_t>(y) * kImagePitch,
                                kImagePitch, kWidth, 1, false, kImagePitch))
                return false;
        return true;
    }
    }
    return false;
}

struct Swscale {
    explicit Swscale(const Case& c)
    {
        const bool import = c.work != Work::ExportBgra8;
        const AVPixelFormat stored = c.work == Work::ImportBgr8      ? AV_PIX_FMT_BGR24
                                     : c.work == Work::ImportYuv8    ? AV_PIX_FMT_UYVY422
                                     : c.work == Work::ImportYuv16Be ? AV_PIX_FMT_YUV422P16BE
                                                                     : AV_PIX_FMT_BGRA;
        sws = sws_getContext(kWidth, kHeight, import ? stored : AV_PIX_FMT_RGBA64LE, kWidth, kHeight,
                             import ? AV_PIX_FMT_RGBA64LE : stored, SWS_POINT, nullptr, nullptr, nullptr);
        if (c.work == Work::ImportYuv8 || c.work == Work::ImportYuv16Be) {
            const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
            sws_setColorspaceDetails(sws, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
        }
    }
    ~Swscale() { sws_freeContext(sws); }
    SwsContext* sws = nullptr;
};

// Runs one side of a case: 0 SSE2, 1 plain C, 2 swscale, 3 the copy limit.
void BM_Side(benchmark::State& state, const Case c, int side)
{
    Frames f(c);
    Swscale s(c);
    const bool import = c.work != Work::ExportBgra8;
    qembench::CopyLimit limit(import ? c.storedPitch : kImagePitch, import ? kImagePitch : c.storedPitch);
    QemCore::Blob copy(import ? kImageBytes : c.storedPitch * kHeight);
    Fill(copy, import ? kImageBytes : c.storedPitch * kHeight, 2);
    // The swscale planes: the stored frame as one plane, or its three planes
    // (Y, Cb, Cr) for the planar 16-bit stand-in.
    const std::uint8_t* stored[3] = {reinterpret_cast<const std::uint8_t*>(f.stored.data), nullptr, nullptr};
    int storedStride[3] = {c.storedPitch, 0, 0};
    if (c.work == Work::ImportYuv16Be) {
        storedStride[0] = 2 * kWidth;
        storedStride[1] = storedStride[2] = kWidth;
        stored[1] = stored[0] + static_cast<std::size_t>(storedStride[0]) * kHeight;
        stored[2] = stored[1] + static_cast<std::size_t>(storedStride[1]) * kHeight;
    }
    std::uint8_t* image[1] = {reinterpret_cast<std::uint8_t*>(f.image.data)};
    const std::uint8_t* imageIn[1] = {image[0]};
    int imageStride[1] = {kImagePitch};
    std::uint8_t* storedOut[1] = {reinterpret_cast<std::uint8_t*>(f.stored.data)};
    auto run = [&]() -> bool {
        switch (side) {
        case 0: return Sse2(c, f);
        case 1: return PlainC(c, f);
        case 2:
            if (!s.sws)
                return false;
            if (import)
                sws_scale(s.sws, stored, storedStride, 0, kHeight, image, imageStride);
            else
                sws_scale(s.sws, imageIn, imageStride, 0, kHeight, storedOut, storedStride);
            return true;
        default:
            if (import)
                limit.Run(copy.data, kImagePitch, f.stored.data, c.storedPitch, kHeight);
            else
                limit.Run(copy.data, c.storedPitch, f.image.data, kImagePitch, kHeight);
            return true;
        }
    };
    if (!run()) {  // warm and prefaulted
        state.SkipWithError("the conversion failed");
        return;
    }
    for (auto _ : state) {
        run();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kImageBytes));
}

}  // namespace

int main(int argc, char** argv)
{
    for (const Case& c : kCases) {
        const std::string name = c.name;
        auto add = [&](const std::string& label, int side) {
            benchmark::RegisterBenchmark(label.c_str(), BM_Side, c, side)->Unit(benchmark::kMillisecond);
        };
        add(name + "/vsPlainC/Ours", 0);
        add(name + "/vsPlainC/Peer", 1);
        add(name + "/vsSwscale/Ours", 0);
        add(name + "/vsSwscale/Peer", 2);
        add(name + "/vsSwscale/Limit", 3);
    }
    return qembench::RunWithRatios(argc, argv, true);
}
