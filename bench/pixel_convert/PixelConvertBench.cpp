// 1920 x 1080 frames through the pixel converter contract (stored 8-bit
// layouts <-> the internal 16-bit RGBA image) against libswscale converting
// the same formats on the same data (AV_PIX_FMT_RGBA64LE is the internal
// image's layout), and against the physical limit: the same input bytes read
// and output bytes written, row by row, with nothing computed
// (PixelConvertPairs.h). swscale takes a generic path for these formats, so
// the ratio against it alone flatters us; the share of the limit does not.
// Pictures move and have detail. Every side of a case turns through the same
// few pairs of input and output frames, together at least twice the size
// of the last-level cache, a pair an iteration: each run meets frames that
// are not in the cache, as a converter of a stream of frames does, so the
// limit and ours start from the same cache state (with one pair in the
// cache, the 8-bit imports ran up to 34% faster than their limit). Buffers
// are filled before timing and every kernel runs once untimed (warm,
// prefaulted). The three sides of a case run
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

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// The pairs of frames a case turns through: together at least twice the
// last-level cache (32 MiB where the system does not say), at least two.
int FramePairs(std::size_t pairBytes)
{
    const long cache = sysconf(_SC_LEVEL3_CACHE_SIZE);
    const std::size_t bytes = cache > 0 ? static_cast<std::size_t>(cache) : std::size_t(32) << 20;
    return static_cast<int>(std::max<std::size_t>(2, (2 * bytes + pairBytes - 1) / pairBytes));
}

// The buffers and converters of one case, made on the first use of any of
// its three sides. Ours and the limit move pair n of the input and output
// frames in their n-th iteration, the peer pair n of the input frames and
// of its own outputs.
struct Case {
    Case(const Format& f, bool import)
        : stored(f.bytes * kWidth), storedSize(stored * kHeight), imageSize(8 * kWidth * kHeight)
    {
        const int inSize = import ? storedSize : imageSize, outSize = import ? imageSize : storedSize;
        const int pairs = FramePairs(static_cast<std::size_t>(inSize) + static_cast<std::size_t>(outSize));
        const std::size_t inRow = import ? stored : 8u * kWidth, outRow = import ? 8u * kWidth : stored;
        for (int n = 0; n < pairs; ++n) {
            in.push_back(std::make_unique<QemCore::Blob>(inSize));
            out.push_back(std::make_unique<QemCore::Blob>(outSize));
            other.push_back(std::make_unique<QemCore::Blob>(outSize));
            Fill(*in.back(), import ? f.bytes : 8, n);
            Fill(*out.back(), import ? 8 : f.bytes, n + 1);
            Fill(*other.back(), import ? 8 : f.bytes, n + 2);
            // The limit moves the bytes between the buffers ours converts,
            // so that both meet the same pages.
            limits.push_back(std::make_unique<pixelbench::RowLimit>(inRow, outRow, out.back()->data, outRow,
                                                                    in.back()->data, inRow, kHeight, n == 0));
        }
        sws = sws_getContext(kWidth, kHeight, import ? f.av : AV_PIX_FMT_RGBA64LE, kWidth, kHeight,
                             import ? AV_PIX_FMT_RGBA64LE : f.av, SWS_POINT, nullptr, nullptr, nullptr);
        inPitch = static_cast<int>(inRow);
        outPitch = static_cast<int>(outRow);
    }
    ~Case() { sws_freeContext(sws); }

    // The pair of a side's next iteration.
    static std::size_t Next(std::size_t& turn, std::size_t pairs) { return turn++ % pairs; }

    int stored, storedSize, imageSize;
    std::vector<std::unique_ptr<QemCore::Blob>> in, out, other;
    std::vector<std::unique_ptr<pixelbench::RowLimit>> limits;
    std::size_t oursTurn = 0, peerTurn = 0, limitTurn = 0;
    SwsContext* sws = nullptr;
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
                const std::size_t n = Case::Next(c->oursTurn, c->in.size());
                return f.import(c->out[n]->data, c->out[n]->size, c->in[n]->data, c->in[n]->size, c->inPitch, kWidth,
                                kHeight, false);
            };
        return [c, &f] {
            const std::size_t n = Case::Next(c->oursTurn, c->in.size());
            int written = 0;
            return f.exportRows(c->out[n]->data, &written, c->out[n]->size, c->outPitch, c->in[n]->data,
                                c->in[n]->size, kWidth, kHeight, false);
        };
    });
    pixelbench::RegisterSide("Peer", name, outBytes, [theCase]() -> pixelbench::Kernel {
        std::shared_ptr<Case> c = theCase();
        if (!c->sws)
            return nullptr;
        return [c] {
            const std::size_t n = Case::Next(c->peerTurn, c->in.size());
            const std::uint8_t* src = reinterpret_cast<const std::uint8_t*>(c->in[n]->data);
            std::uint8_t* dst = reinterpret_cast<std::uint8_t*>(c->other[n]->data);
            sws_scale(c->sws, &src, &c->inPitch, 0, kHeight, &dst, &c->outPitch);
            return true;
        };
    });
    pixelbench::RegisterLimit(name, outBytes, [theCase]() -> pixelbench::TimedKernel {
        std::shared_ptr<Case> c = theCase();
        return [c] { return pixelbench::RowLimit::RunFastest(c->limits, c->limitTurn); };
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
