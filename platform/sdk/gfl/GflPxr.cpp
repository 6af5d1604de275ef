// Pixar picture files: the header, the tile table and the tiles of 8-bit
// channels, dumped or encoded, read from memory with every offset and
// length checked.

#include "platform/sdk/gfl/GflReaders.h"

#include "platform/qemlog/OmekLog.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace gflreaders {
namespace pxr {
namespace {

constexpr std::uint32_t kHeader = 512;
constexpr std::uint32_t kTileEntry = 8;

// Header fields.
constexpr std::uint32_t kHeight = 416, kWidth = 418, kTileHeight = 420, kTileWidth = 422, kChannels = 424,
                        kStorage = 426, kBlocking = 428, kAlphaMode = 430;

// The channels a picture holds, one bit each.
constexpr std::uint32_t kRed = 8, kGreen = 4, kBlue = 2, kAlpha = 1;

// Storage: channels of 8 or 12 bits, encoded in packets or dumped.
enum : std::uint32_t { kEncoded8 = 0, kEncoded12 = 1, kDumped8 = 2, kDumped12 = 3 };

// Alpha mode 0: colours matted to black (multiplied by alpha).
constexpr std::uint32_t kMattedToBlack = 0;

// The largest picture read, and the most pixels one byte of the file may
// stand for (an encoded run of 256 pixels takes at least 2 bytes).
constexpr std::uint64_t kMostPixels = std::uint64_t(1) << 28;
constexpr std::uint64_t kPixelsPerByte = 128;


#define PXR_REFUSE(value, ...)                                                                 \
    do {                                                                                       \
        GlobalOmekLog.Logf(OmekLogTrace, static_cast<std::int64_t>(value), "gfl: " __VA_ARGS__); \
        return false;                                                                          \
    } while (0)

// One tile's pixels of ch bytes in the order of the file, decoded from
// its packets: a 2-byte header (the low byte of a 12-bit count, then the
// count's high 4 bits above a 4-bit flag) and its data. Flag 1 dumps
// count + 1 pixels; flag 2 holds count + 1 runs, each a byte of the
// repeats less one and a pixel; flags 3 and 4 (four channels only) are
// the same of colour pixels after one alpha byte for the whole packet;
// flag 0 ends the disk block: the data goes on at the next multiple of
// the blocking factor.
bool DecodeTile(const std::uint8_t* p, std::uint32_t start, std::uint32_t end, std::uint32_t blocking,
                std::uint32_t ch, std::uint64_t most, std::vector<std::uint8_t>* pixels)
{
    pixels->clear();
    std::uint32_t at = start;
    const std::uint64_t mostBytes = most * ch;
    while (end - at >= 2) {
        const std::uint32_t count = (p[at] | ((p[at + 1] >> 4) << 8u)) + 1;
        const std::uint32_t flag = p[at + 1] & 0x0f;
        at += 2;
        if (flag == 0) {
            if (blocking == 0)
                break;
            const std::uint64_t next = (static_cast<std::uint64_t>(at - 2) / blocking + 1) * blocking;
            if (next >= end)
                break;
            at = static_cast<std::uint32_t>(next);
            continue;
        }
        if (flag > 4)
            PXR_REFUSE(flag, "Pixar packet of the unknown type %u", flag);
        const bool partial = flag >= 3;
        if (partial && ch != 4)
            PXR_REFUSE(flag, "Pixar packet of one alpha for a picture without alpha");
        std::uint8_t alpha = 0;
        if (partial) {
            if (at >= end)
                PXR_REFUSE(at, "Pixar packet ends before its alpha");
            alpha = p[at++];
        }
        const std::uint32_t stored = partial ? 3 : ch;  // bytes a pixel in the packet
        const bool run = flag == 2 || flag == 4;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t repeats = 1;
            if (run) {
                if (at >= end)
                    PXR_REFUSE(at, "Pixar run ends before its length");
                repeats = p[at++] + 1u;
            }
            if (end - at < stored)
                PXR_REFUSE(at, "Pixar packet ends inside a pixel");
            if (pixels->size() + static_cast<std::uint64_t>(repeats) * ch > mostBytes)
                PXR_REFUSE(pixels->size() / ch, "Pixar tile holds more pixels than its size");
            for (std::uint32_t r = 0; r < repeats; ++r) {
                pixels->insert(pixels->end(), p + at, p + at + stored);
                if (partial)
                    pixels->push_back(alpha);
            }
            at += stored;
        }
    }
    return true;
}

bool Decode(const std::uint8_t* p, std::uint32_t n, AVFrame* frame)
{
    const std::uint32_t height = Le16(p + kHeight), width = Le16(p + kWidth);
    const std::uint32_t tileHeight = Le16(p + kTileHeight), tileWidth = Le16(p + kTileWidth);
    const std::uint32_t channels = Le16(p + kChannels), storage = Le16(p + kStorage);
    const std::uint32_t blocking = Le16(p + kBlocking), alphaMode = Le16(p + kAlphaMode);
    if (storage == kEncoded12 || storage == kDumped12)
        PXR_REFUSE(storage, "Pixar picture of 12-bit channels not read");
    if (storage != kEncoded8 && storage != kDumped8)
        PXR_REFUSE(storage, "Pixar picture of the unknown storage %u", storage);
    std::uint32_t ch;
    AVPixelFormat format;
    if (channels == kRed) {
        ch = 1;
        format = AV_PIX_FMT_GRAY8;
    } else if (channels == (kRed | kGreen | kBlue)) {
        ch = 3;
        format = AV_PIX_FMT_RGB24;
    } else if (channels == (kRed | kGreen | kBlue | kAlpha)) {
        ch = 4;
        format = AV_PIX_FMT_RGBA;
    } else {
        PXR_REFUSE(channels, "Pixar picture of the channels 0x%x not read (red, RGB or RGBA only)", channels);
    }
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
    if (width == 0 || height == 0 || pixels > kMostPixels || pixels > kPixelsPerByte * n)
        PXR_REFUSE(width, "Pixar picture of a bad size (%u x %u)", width, height);
    if (tileWidth == 0 || tileHeight == 0 || tileWidth > width || tileHeight > height)
        PXR_REFUSE(tileWidth, "Pixar tiles of a bad size (%u x %u)", tileWidth, tileHeight);
    const std::uint32_t across = (width + tileWidth - 1) / tileWidth, down = (height + tileHeight - 1) / tileHeight;
    const std::uint64_t tiles = static_cast<std::uint64_t>(across) * down;
    if (tiles > (n - kHeader) / kTileEntry)
        PXR_REFUSE(tiles, "Pixar tile table of %llu tiles longer than the file", static_cast<unsigned long long>(tiles));

    frame->format = format;
    frame->width = static_cast<int>(width);
    frame->height = static_cast<int>(height);
    if (av_frame_get_buffer(frame, 0) < 0)
        PXR_REFUSE(width, "Pixar picture: no memory for %u x %u pixels", width, height);

    std::vector<std::uint8_t> decoded;
    for (std::uint32_t t = 0; t < tiles; ++t) {
        const std::uint32_t offset = Le32(p + kHeader + kTileEntry * t);
        const std::uint32_t length = Le32(p + kHeader + kTileEntry * t + 4);
        if (offset > n || length > n - offset || length == 0)
            PXR_REFUSE(t, "Pixar tile %u outside the file", t);
        // The tile's place; an edge tile may be stored whole or cut to the picture.
        const std::uint32_t tx = t % across * tileWidth, ty = t / across * tileHeight;
        const std::uint32_t cutWidth = std::min(tileWidth, width - tx), cutHeight = std::min(tileHeight, height - ty);
        const std::uint64_t whole = static_cast<std::uint64_t>(tileWidth) * tileHeight;
        const std::uint64_t cut = static_cast<std::uint64_t>(cutWidth) * cutHeight;
        const std::uint8_t* data = p + offset;
        std::uint64_t stored;
        if (storage == kDumped8) {
            stored = length >= whole * ch ? whole : cut;
            if (length < cut * ch)
                PXR_REFUSE(t, "Pixar tile %u shorter than its pixels", t);
        } else {
            if (!DecodeTile(p, offset, offset + length, blocking, ch, whole, &decoded))
                return false;
            stored = decoded.size() / ch;
            if (stored != whole && stored != cut)
                PXR_REFUSE(t, "Pixar tile %u decodes to %llu pixels, not its %u x %u", t,
                           static_cast<unsigned long long>(stored), tileWidth, tileHeight);
            data = decoded.data();
        }
        const std::uint32_t rowPixels = stored == whole ? tileWidth : cutWidth;
        for (std::uint32_t y = 0; y < cutHeight; ++y) {
            std::uint8_t* d = frame->data[0] + static_cast<std::ptrdiff_t>(ty + y) * frame->linesize[0] + tx * ch;
            std::memcpy(d, data + static_cast<std::size_t>(y) * rowPixels * ch, static_cast<std::size_t>(cutWidth) * ch);
        }
    }

    // Colours matted to black become colours of their own.
    if (ch == 4 && alphaMode == kMattedToBlack) {
        for (std::uint32_t y = 0; y < height; ++y) {
            std::uint8_t* d = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
            for (std::uint32_t x = 0; x < width; ++x, d += 4) {
                const std::uint32_t a = d[3];
                if (a == 0 || a == 255)
                    continue;
                for (int k = 0; k < 3; ++k)
                    d[k] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (d[k] * 255u + a / 2) / a));
            }
        }
    }
    return true;
}

}  // namespace

bool ProbePxr(const std::uint8_t* p, std::uint32_t n)
{
    return n >= kHeader + kTileEntry && p[0] == 0x80 && p[1] == 0xE8 && p[2] == 0 && p[3] == 0 &&
           Le16(p + kHeight) > 0 && Le16(p + kWidth) > 0;
}

GFL_ERROR DecodePxr(const std::uint8_t* p, std::uint32_t n, AVFrame** out)
{
    *out = nullptr;
    if (!ProbePxr(p, n)) {
        GlobalOmekLog.Logf(OmekLogTrace, n, "gfl: not a Pixar picture header");
        return GFL_ERROR_DECODING;
    }
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    if (!frame)
        return GFL_ERROR_NO_MEMORY;
    if (!Decode(p, n, frame.get()))
        return GFL_ERROR_DECODING;
    *out = frame.release();
    return GFL_NO_ERROR;
}

}  // namespace pxr

bool ProbePxr(const std::uint8_t* p, std::uint32_t n)
{
    return pxr::ProbePxr(p, n);
}
GFL_ERROR DecodePxr(const std::uint8_t* p, std::uint32_t n, AVFrame** out)
{
    return pxr::DecodePxr(p, n, out);
}
}  // namespace gflreaders
