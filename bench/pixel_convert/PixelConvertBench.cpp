// 1920 x 1080 frames through the pixel converter contract (stored 8-bit
// layouts <-> the internal 16-bit RGBA image) against libswscale converting
// the same formats on the same data (AV_PIX_FMT_RGBA64LE is the internal
// image's layout), and against the physical limit: the same input bytes read
// and output bytes written, row by row, with nothing computed
// (PixelConvertPairs.h). swscale takes a generic path for these formats, so
// the ratio against it alone flatters us; the share of the limit does not.
// Pictures move and have detail. Buffers are filled before timing and every
// kernel runs once untimed (warm, prefaulted). The three sides of a case run
// as separate benchmarks, interleaved by RunWithRatios (main is in
// PixelConvertWideBench.cpp), which prints peer/ours and limit/ours per case.

#include "bench/pixel_convert/PixelConvertPairs.h"
#include "omek/pixel/OmekPixelConvert.h"
#include "qemcore/Blob.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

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

// The buffers and converters of one case, made on the first use of any of
// its three sides.
struct Case {
    Case(const Format& f, bool import)
        : stored(f.bytes * kWidth), storedSize(stored * kHeight), imageSize(8 * kWidth * kHeight),
          in(import ? storedSize : imageSize), out(import ? imageSize : storedSize), other(out.size),
          copy(out.size)
    {
        Fill(in, import ? f.bytes : 8, 0);
        Fill(out, import ? 8 : f.bytes, 1);
        Fill(other, import ? 8 : f.bytes, 2);
        Fill(copy, import ? 8 : f.bytes, 3);
        sws = sws_getContext(kWidth, kHeight, import ? f.av : AV_PIX_FMT_RGBA64LE, kWidth, kHeight,
                             import ? AV_PIX_FMT_RGBA64LE : f.av, SWS_POINT, nullptr, nullptr, nullptr);
        // The limit moves the bytes between the buffers ours converts, so
        // that both meet the same pages.
        const std::size_t inRow = import ? stored : 8u * kWidth, outRow = import ? 8u * kWidth : stored;
        limit = std::make_unique<pixelbench::RowLimit>(inRow, outRow, out.data, outRow, in.data, inRow, kHeight);
        inPitch = static_cast<int>(inRow);
        outPitch = static_cast<int>(outRow);
    }
    ~Case() { sws_freeContext(sws); }

    int stored, storedSize, imageSize;
    QemCore::Blob in, out, other, copy;
    SwsContext* sws = nullptr;
    std::unique_ptr<pixelbench::RowLimit> limit;
    int inPitch = 0, outPitch = 0;
};

void Register(const Format& f, bool import)
{
    auto made = std::make_shared<std::shared_ptr<Case>>();
    auto theCase = [made, &f, import] {
        if (!*made)
            *made = std::make_shared<Case>(f, import);
        return *made;
    };
    const std::string name = std::string(import ? "Import/" : "Export/") + f.name;
    const std::int64_t outBytes = import ? 8LL * kWidth * kHeight : static_cast<std::int64_t>(f.bytes) * kWidth * kHeight;
    pixelbench::RegisterSide("Ours", name, outBytes, [theCase, &f, import]() -> pixelbench::Kernel {
        std::shared_ptr<Case> c = theCase();
        if (import)
            return [c, &f] {
                return f.import(c->out.data, c->out.size, c->in.data, c->in.size, c->inPitch, kWidth, kHeight, false);
            };
        return [c, &f] {
            int written = 0;
            return f.exportRows(c->out.data, &written, c->out.size, c->outPitch, c->in.data, c->in.size, kWidth,
                                kHeight, false);
        };
    });
    pixelbench::RegisterSide("Peer", name, outBytes, [theCase]() -> pixelbench::Kernel {
        std::shared_ptr<Case> c = theCase();
        if (!c->sws)
            return nullptr;
        return [c] {
            const std::uint8_t* src = reinterpret_cast<const std::uint8_t*>(c->in.data);
            std::uint8_t* dst = reinterpret_cast<std::uint8_t*>(c->other.data);
            sws_scale(c->sws, &src, &c->inPitch, 0, kHeight, &dst, &c->outPitch);
            return true;
        };
    });
    pixelbench::RegisterLimit(name, outBytes, [theCase]() -> pixelbench::TimedKernel {
        std::shared_ptr<Case> c = theCase();
        return [c] { return c->limit->RunFastest(); };
    });
}

const bool kRegistered = [] {
    for (const Format& f : kFormats) {
        Register(f, true);
        Register(f, false);
    }
    return true;
}();

}  // namespace
