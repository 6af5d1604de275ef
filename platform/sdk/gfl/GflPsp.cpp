// Paint Shop Pro images: the blocks the picture needs (general image
// attributes, colour palette, layer bank, composite image bank) read
// from memory, every length and offset checked against its block.

#include "platform/sdk/gfl/GflReaders.h"

#include "platform/qemlog/OmekLog.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace gflreaders {
namespace psp {
namespace {

constexpr char kSignature[] = "Paint Shop Pro Image File\n\x1a";
constexpr std::uint32_t kSignatureLength = 27;  // the rest of the 32 bytes is zero padding
constexpr std::uint32_t kFileHeader = 36;       // signature, major and minor version

// Block identifiers.
enum : std::uint32_t {
    kImageBlock = 0,             // general image attributes
    kColourBlock = 2,            // colour palette
    kLayerBankBlock = 3,         // layer bank
    kLayerBlock = 4,             // one layer (in the layer bank)
    kChannelBlock = 5,           // one channel of a bitmap
    kCompositeImageBlock = 9,    // a composite image's channels (in the composite bank)
    kCompositeBankBlock = 16,    // composite image bank
    kCompositeAttributesBlock = 17,
};

// Bitmap types of a channel.
enum : std::uint32_t {
    kDibImage = 0,
    kDibTransparencyMask = 1,
    kDibComposite = 8,
    kDibCompositeTransparencyMask = 9,
};

enum : std::uint32_t { kCompressionNone = 0, kCompressionRle = 1, kCompressionLz77 = 2 };

// A composite image of type 0 is the picture; type 1 is a thumbnail.
constexpr std::uint32_t kCompositeTypeImage = 0;

// The largest canvas read, and the most pixels a byte of the file may
// stand for (deflate reaches about 1030 to 1): a forged size cannot ask
// for memory the file could never fill.
constexpr std::uint64_t kMostPixels = std::uint64_t(1) << 28;
constexpr std::uint64_t kPixelsPerByte = 1100;

std::int32_t S32(const std::uint8_t* p) { return static_cast<std::int32_t>(Le32(p)); }

double LeDouble(const std::uint8_t* p)
{
    std::uint64_t bits = 0;
    for (int k = 7; k >= 0; --k)
        bits = (bits << 8) | p[k];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

#define PSP_REFUSE(value, ...)                                                                \
    do {                                                                                      \
        GlobalOmekLog.Logf(OmekLogTrace, static_cast<std::int64_t>(value), "gfl: " __VA_ARGS__); \
        return false;                                                                         \
    } while (0)

// A block: its identifier, the first chunk's length (format version 3
// only) and the offset and length of its contents.
struct Block {
    std::uint32_t id = 0;
    std::uint32_t initial = 0;
    std::uint32_t data = 0;
    std::uint32_t length = 0;
    std::uint32_t End() const { return data + length; }
};

struct File {
    const std::uint8_t* p;
    std::uint32_t n;
    bool v3;  // format version 3 (Paint Shop Pro 5): longer block headers, no chunk sizes

    // The block whose header begins at at, inside [at, end).
    bool ReadBlock(std::uint32_t at, std::uint32_t end, Block* b) const
    {
        const std::uint32_t head = v3 ? 14 : 10;
        if (at > end || end - at < head || std::memcmp(p + at, "~BK\0", 4) != 0)
            return false;
        b->id = Le16(p + at + 4);
        b->initial = v3 ? Le32(p + at + 6) : 0;
        b->length = Le32(p + at + (v3 ? 10 : 6));
        b->data = at + head;
        return b->length <= end - b->data;
    }
};

// The general image attributes.
struct Attributes {
    std::int32_t width = 0, height = 0;
    double resolution = 0;
    std::uint32_t metric = 0;  // 1 inch, 2 centimetre
    std::uint32_t compression = 0;
    std::uint32_t depth = 0;
    bool grey = false;
};

bool ReadAttributes(const File& f, const Block& b, Attributes* a)
{
    std::uint32_t at = b.data;
    if (!f.v3) {
        // The chunk size, then the fields of version 3.
        const std::uint32_t chunk = b.length >= 4 ? Le32(f.p + at) : 0;
        if (chunk < 46 || chunk > b.length)
            PSP_REFUSE(chunk, "PSP image attributes chunk of a bad size");
        at += 4;
    } else if (b.length < 38) {
        PSP_REFUSE(b.length, "PSP image attributes block too short");
    }
    const std::uint8_t* q = f.p + at;
    a->width = S32(q);           // image width
    a->height = S32(q + 4);      // image height
    a->resolution = LeDouble(q + 8);
    a->metric = q[16];           // resolution metric
    a->compression = Le16(q + 17);
    a->depth = Le16(q + 19);     // bit depth; plane count, colour count follow
    a->grey = q[27] != 0;        // greyscale flag; then total size, active layer, layer count
    return true;
}

// One channel: its bitmap and channel type and its stored bytes.
struct Channel {
    std::uint32_t bitmap = 0, type = 0;
    std::uint32_t uncompressed = 0;
    const std::uint8_t* data = nullptr;
    std::uint32_t compressed = 0;
};

bool ReadChannel(const File& f, const Block& b, Channel* c)
{
    std::uint32_t info = b.data, payload;
    if (!f.v3) {
        const std::uint32_t chunk = b.length >= 4 ? Le32(f.p + info) : 0;
        if (chunk < 16 || chunk > b.length)
            PSP_REFUSE(chunk, "PSP channel chunk of a bad size");
        info += 4;
        payload = b.data + chunk;
    } else {
        if (b.length < 12)
            PSP_REFUSE(b.length, "PSP channel block too short");
        payload = b.data + (b.initial >= 12 && b.initial <= b.length ? b.initial : 12);
    }
    c->compressed = Le32(f.p + info);
    c->uncompressed = Le32(f.p + info + 4);
    c->bitmap = Le16(f.p + info + 8);
    c->type = Le16(f.p + info + 10);
    if (c->compressed > b.End() - payload)
        PSP_REFUSE(c->compressed, "PSP channel data longer than its block");
    c->data = f.p + payload;
    return true;
}

// The stored bitmap of a layer or composite image: its size, bits a
// pixel, compression, its colour channels by channel type (0 the single
// channel of palette and grey bitmaps, 1-3 red, green, blue) and its
// transparency mask.
struct Bitmap {
    std::int32_t width = 0, height = 0;
    std::uint32_t depth = 0;
    std::uint32_t compression = 0;
    Channel colour[4];
    bool has[4] = {};
    Channel alpha;
    bool hasAlpha = false;
    // Where the bitmap sits on the canvas, and how a layer shows.
    std::int64_t left = 0, top = 0;
    std::uint32_t opacity = 255;
    std::uint32_t blend = 0;  // 0 normal
    bool visible = true;
};

// The channel blocks of a bitmap, from at to end; image and mask are the
// bitmap types of its colour and transparency channels.
// A colour palette block among them (of a composite image) is kept in
// palette when one is asked for.
bool ReadChannels(const File& f, std::uint32_t at, std::uint32_t end, std::uint32_t count, std::uint32_t image,
                  std::uint32_t mask, Bitmap* bitmap, Block* palette = nullptr, bool* havePalette = nullptr)
{
    std::uint32_t read = 0;
    Block b;
    while (read < count && f.ReadBlock(at, end, &b)) {
        at = b.End();
        if (b.id == kColourBlock && palette) {
            *palette = b;
            *havePalette = true;
            continue;
        }
        if (b.id != kChannelBlock)
            continue;
        ++read;
        Channel c;
        if (!ReadChannel(f, b, &c))
            return false;
        // Composite images may name their channels as a layer's.
        const bool composite = image == kDibComposite;
        if ((c.bitmap == image || (composite && c.bitmap == kDibImage)) && c.type < 4) {
            bitmap->colour[c.type] = c;
            bitmap->has[c.type] = true;
        } else if ((c.bitmap == mask || (composite && c.bitmap == kDibTransparencyMask)) && c.type == 0) {
            bitmap->alpha = c;
            bitmap->hasAlpha = true;
        }
    }
    if (read < count)
        PSP_REFUSE(read, "PSP bitmap with fewer channel blocks than its %u", count);
    return true;
}

// The raster layers of the layer bank, bottom first, that hold pixels.
// Layer blocks begin with the layer information chunk (version 3: a
// 256-byte name and the fields, 375 bytes; later: the chunk size, the
// name's length and the name, then the fields); the rectangles are left,
// top, right, bottom.
bool ReadLayers(const File& f, const Block& bank, const Attributes& a, std::vector<Bitmap>* layers)
{
    Block b;
    std::uint32_t at = bank.data;
    while (f.ReadBlock(at, bank.End(), &b)) {
        at = b.End();
        if (b.id != kLayerBlock)
            continue;
        const std::uint8_t* q;
        std::uint32_t channelsAt, channelCount;
        if (f.v3) {
            if (b.length < 375)
                PSP_REFUSE(b.length, "PSP layer block too short");
            q = f.p + b.data + 256;  // past the name
            channelCount = Le16(f.p + b.data + 373);
            channelsAt = b.data + (b.initial >= 375 && b.initial <= b.length ? b.initial : 375);
        } else {
            const std::uint32_t chunk = b.length >= 6 ? Le32(f.p + b.data) : 0;
            const std::uint32_t name = b.length >= 6 ? Le16(f.p + b.data + 4) : 0;
            if (chunk < 6 + name + 115 || chunk > b.length)
                PSP_REFUSE(chunk, "PSP layer information chunk of a bad size");
            q = f.p + b.data + 6 + name;
            const std::uint32_t type = q[0];
            if (type != 1 && type != 2) {  // raster, floating raster selection
                GlobalOmekLog.Logf(OmekLogTrace, type, "gfl: PSP layer of type %u passed over", type);
                continue;
            }
            // Extension blocks of the layer, then the layer bitmap chunk
            // (its size, the bitmap count and the channel count).
            std::uint32_t next = b.data + chunk;
            Block extension;
            while (f.ReadBlock(next, b.End(), &extension))
                next = extension.End();
            if (b.End() - next < 8 || Le32(f.p + next) < 8 || Le32(f.p + next) > b.End() - next)
                PSP_REFUSE(next, "PSP layer without a whole bitmap chunk");
            channelCount = Le16(f.p + next + 6);
            channelsAt = next + Le32(f.p + next);
        }
        // q: the layer type, image rectangle, saved image rectangle.
        const std::int64_t imageLeft = S32(q + 1), imageTop = S32(q + 5);
        const std::int64_t savedLeft = S32(q + 17), savedTop = S32(q + 21);
        const std::int64_t savedRight = S32(q + 25), savedBottom = S32(q + 29);
        const std::int64_t w = savedRight - savedLeft, h = savedBottom - savedTop;
        if (w == 0 || h == 0) {
            // Nothing painted on it.
            GlobalOmekLog.Logf(OmekLogTrace, w, "gfl: PSP raster layer without stored pixels passed over");
            continue;
        }
        if (w < 0 || h < 0 || static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMostPixels)
            PSP_REFUSE(w, "PSP layer of a bad size (%lld x %lld)", static_cast<long long>(w),
                       static_cast<long long>(h));
        Bitmap layer;
        layer.width = static_cast<std::int32_t>(w);
        layer.height = static_cast<std::int32_t>(h);
        // The saved rectangle lies within the image rectangle.
        layer.left = imageLeft + savedLeft;
        layer.top = imageTop + savedTop;
        layer.depth = a.depth;
        layer.compression = a.compression;
        // Then opacity, blend mode and the flags (version 3: the visible
        // flag; later bit 0 of them).
        layer.opacity = q[33];
        layer.blend = q[34];
        layer.visible = f.v3 ? q[35] != 0 : (q[35] & 1) != 0;
        if (!ReadChannels(f, channelsAt, b.End(), channelCount, kDibImage, kDibTransparencyMask, &layer))
            return false;
        layers->push_back(layer);
    }
    if (layers->empty())
        PSP_REFUSE(0, "PSP file without a raster layer");
    return true;
}

// The composite image (not a thumbnail) of the composite image bank, when
// it is stored in channels: the bank's chunk (its size and the number of
// images), the attribute blocks of all images (chunk size, width, height,
// bit depth, compression, plane count, colour count, image type), then
// their image blocks in the same order. found stays false when the bank
// holds no such image.
bool ReadComposite(const File& f, const Block& bank, Bitmap* composite, Block* palette, bool* havePalette,
                   bool* found)
{
    *found = false;
    const std::uint32_t chunk = bank.length >= 8 ? Le32(f.p + bank.data) : 0;
    if (chunk < 8 || chunk > bank.length)
        PSP_REFUSE(chunk, "PSP composite image bank chunk of a bad size");
    struct Image {
        std::int32_t width, height;
        std::uint32_t depth, compression, type;
    };
    std::vector<Image> images;
    std::uint32_t at = bank.data + chunk, imageIndex = 0;
    Block b;
    while (f.ReadBlock(at, bank.End(), &b)) {
        at = b.End();
        if (b.id == kCompositeAttributesBlock) {
            const std::uint32_t size = b.length >= 4 ? Le32(f.p + b.data) : 0;
            if (size < 24 || size > b.length)
                PSP_REFUSE(size, "PSP composite attributes chunk of a bad size");
            const std::uint8_t* q = f.p + b.data;
            images.push_back({ S32(q + 4), S32(q + 8), Le16(q + 12), Le16(q + 14), Le16(q + 22) });
            continue;
        }
        if (b.id == kCompositeImageBlock || b.id == 18) {  // 18: a JPEG image
            const std::uint32_t index = imageIndex++;
            if (b.id != kCompositeImageBlock || index >= images.size() || images[index].type != kCompositeTypeImage)
                continue;
            const Image& image = images[index];
            const std::uint32_t size = b.length >= 8 ? Le32(f.p + b.data) : 0;
            if (size < 8 || size > b.length)
                PSP_REFUSE(size, "PSP composite image chunk of a bad size");
            if (image.width <= 0 || image.height <= 0 ||
                static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height) > kMostPixels)
                PSP_REFUSE(image.width, "PSP composite image of a bad size");
            composite->width = image.width;
            composite->height = image.height;
            composite->depth = image.depth;
            composite->compression = image.compression;
            *found = true;
            return ReadChannels(f, b.data + size, b.End(), Le16(f.p + b.data + 6), kDibComposite,
                                kDibCompositeTransparencyMask, composite, palette, havePalette);
        }
    }
    return true;
}

// A colour palette block: (chunk size,) the number of entries, then the
// entries as blue, green, red and a reserved byte.
bool ReadPalette(const File& f, const Block& b, std::vector<std::uint32_t>* palette)
{
    std::uint32_t count, entries;
    if (f.v3) {
        if (b.length < 4)
            PSP_REFUSE(b.length, "PSP palette block too short");
        count = Le32(f.p + b.data);
        entries = b.data + 4;
    } else {
        const std::uint32_t chunk = b.length >= 8 ? Le32(f.p + b.data) : 0;
        if (chunk < 8 || chunk > b.length)
            PSP_REFUSE(chunk, "PSP palette chunk of a bad size");
        count = Le32(f.p + b.data + 4);
        entries = b.data + chunk;
    }
    if (count > 256 || count * 4 > b.End() - entries)
        PSP_REFUSE(count, "PSP palette of %u entries does not fit its block", count);
    palette->clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* e = f.p + entries + 4 * i;
        palette->push_back(e[2] | (e[1] << 8u) | (e[0] << 16u));  // red, green, blue in the low bytes
    }
    return true;
}

// A channel's bytes expanded into rows of stride bytes. Uncompressed
// channels are the bytes themselves; run-length coded ones are runs of a
// count byte, above 128 (count - 128) copies of the next byte, else that
// many literal bytes; LZ77 channels are a zlib stream.
bool Expand(const Channel& c, std::uint32_t compression, std::vector<std::uint8_t>* out)
{
    const std::uint64_t size = c.uncompressed;
    if (size > kPixelsPerByte * (static_cast<std::uint64_t>(c.compressed) + 1))
        PSP_REFUSE(c.uncompressed, "PSP channel expands beyond what its %u bytes can hold", c.compressed);
    out->resize(size);
    std::uint8_t* d = out->data();
    switch (compression) {
    case kCompressionNone:
        if (c.compressed < size)
            PSP_REFUSE(c.compressed, "PSP channel shorter than its %u bytes", c.uncompressed);
        std::memcpy(d, c.data, size);
        return true;
    case kCompressionRle: {
        std::uint64_t at = 0, got = 0;
        while (got < size) {
            if (at >= c.compressed)
                PSP_REFUSE(got, "PSP run-length channel ends before its %u bytes", c.uncompressed);
            std::uint32_t count = c.data[at++];
            if (count > 128) {
                count -= 128;
                if (at >= c.compressed || count > size - got)
                    PSP_REFUSE(got, "PSP run-length run past the channel's end");
                std::memset(d + got, c.data[at++], count);
            } else {
                if (count > c.compressed - at || count > size - got)
                    PSP_REFUSE(got, "PSP run-length literal past the channel's end");
                std::memcpy(d + got, c.data + at, count);
                at += count;
            }
            got += count;
        }
        return true;
    }
    case kCompressionLz77: {
        z_stream z{};
        if (inflateInit(&z) != Z_OK)
            PSP_REFUSE(0, "PSP channel: zlib not set up");
        z.next_in = const_cast<Bytef*>(c.data);
        z.avail_in = c.compressed;
        z.next_out = d;
        z.avail_out = static_cast<uInt>(size);
        const int rc = inflate(&z, Z_FINISH);
        const std::uint64_t got = z.total_out;
        inflateEnd(&z);
        if ((rc != Z_STREAM_END && rc != Z_BUF_ERROR && rc != Z_OK) || got != size)
            PSP_REFUSE(rc, "PSP LZ77 channel not inflated to its %u bytes (%llu)", c.uncompressed,
                       static_cast<unsigned long long>(got));
        return true;
    }
    default: PSP_REFUSE(compression, "PSP compression %u not read (JPEG or unknown)", compression);
    }
}

// The rows of a channel of width pixels of bits each: the stored bytes
// (each row as long as its pixels, or padded to 4 bytes, as the stated
// length tells) and the row stride.
bool Rows(const Channel& c, const Bitmap& b, std::uint32_t bits, std::vector<std::uint8_t>* rows, std::uint32_t* stride)
{
    const std::uint64_t row = (static_cast<std::uint64_t>(b.width) * bits + 7) / 8;
    const std::uint64_t padded = (row + 3) & ~std::uint64_t(3);
    const std::uint64_t h = static_cast<std::uint64_t>(b.height);
    if (c.uncompressed == row * h)
        *stride = static_cast<std::uint32_t>(row);
    else if (c.uncompressed == padded * h)
        *stride = static_cast<std::uint32_t>(padded);
    else
        PSP_REFUSE(c.uncompressed, "PSP channel of %u bytes is no %d x %d bitmap", c.uncompressed, b.width, b.height);
    return Expand(c, b.compression, rows);
}

// The expanded rows of a bitmap's channels.
struct Planes {
    std::vector<std::uint8_t> colour[4], alpha;
    std::uint32_t stride[4] = {}, alphaStride = 0;
};

bool LoadPlanes(const Bitmap& b, bool indexed, Planes* planes)
{
    if (indexed ? !b.has[0] : !b.has[1] || !b.has[2] || !b.has[3])
        PSP_REFUSE(b.depth, "PSP %s bitmap without its %s", indexed ? "palette" : "colour",
                   indexed ? "channel" : "red, green and blue channels");
    for (int k = indexed ? 0 : 1; k < (indexed ? 1 : 4); ++k)
        if (!Rows(b.colour[k], b, indexed ? b.depth : 8, &planes->colour[k], &planes->stride[k]))
            return false;
    return !b.hasAlpha || Rows(b.alpha, b, 8, &planes->alpha, &planes->alphaStride);
}

// The colour and alpha of the bitmap's pixel sx, sy.
void PixelAt(const Bitmap& b, const Planes& planes, const std::vector<std::uint32_t>& colours, std::uint64_t sx,
             std::uint64_t sy, std::uint8_t rgba[4])
{
    if (b.depth <= 8) {
        const std::uint8_t* row = planes.colour[0].data() + sy * planes.stride[0];
        const std::uint32_t index = b.depth == 8   ? row[sx]
                                    : b.depth == 4 ? (row[sx / 2] >> (sx % 2 ? 0 : 4)) & 0x0f
                                                   : (row[sx / 8] >> (7 - sx % 8)) & 1;
        const std::uint32_t colour = colours[index];
        rgba[0] = static_cast<std::uint8_t>(colour);
        rgba[1] = static_cast<std::uint8_t>(colour >> 8);
        rgba[2] = static_cast<std::uint8_t>(colour >> 16);
    } else {
        for (int k = 0; k < 3; ++k)
            rgba[k] = planes.colour[k + 1][sy * planes.stride[k + 1] + sx];
    }
    rgba[3] = b.hasAlpha ? planes.alpha[sy * planes.alphaStride + sx] : 0xff;
}

bool Decode(const File& f, AVFrame* frame)
{
    Attributes a;
    bool haveAttributes = false, haveLayers = false, haveComposite = false;
    Block layers, bank, palette, compositePalette;
    bool havePalette = false, haveCompositePalette = false;
    std::uint32_t at = kFileHeader;
    Block b;
    while (f.ReadBlock(at, f.n, &b)) {
        at = b.End();
        if (b.id == kImageBlock && !haveAttributes) {
            if (!ReadAttributes(f, b, &a))
                return false;
            haveAttributes = true;
        } else if (b.id == kColourBlock && !havePalette) {
            palette = b;
            havePalette = true;
        } else if (b.id == kLayerBankBlock && !haveLayers) {
            layers = b;
            haveLayers = true;
        } else if (b.id == kCompositeBankBlock && !haveComposite && !f.v3) {
            bank = b;
            haveComposite = true;
        }
    }
    if (at < f.n)
        GlobalOmekLog.Logf(OmekLogTrace, at, "gfl: PSP blocks end before the file does");
    if (!haveAttributes)
        PSP_REFUSE(0, "PSP file without its general image attributes");
    if (a.width <= 0 || a.height <= 0 ||
        static_cast<std::uint64_t>(a.width) * static_cast<std::uint64_t>(a.height) > kMostPixels ||
        static_cast<std::uint64_t>(a.width) * static_cast<std::uint64_t>(a.height) > kPixelsPerByte * f.n)
        PSP_REFUSE(a.width, "PSP image of a bad size (%d x %d)", a.width, a.height);

    Bitmap composite;
    bool found = false;
    if (haveComposite) {
        if (!ReadComposite(f, bank, &composite, &compositePalette, &haveCompositePalette, &found))
            return false;
        if (found && (composite.width != a.width || composite.height != a.height)) {
            GlobalOmekLog.Logf(OmekLogTrace, composite.width, "gfl: PSP composite image not of the image's size");
            found = false;
        }
    }
    std::vector<Bitmap> sources;
    if (found) {
        sources.push_back(composite);
    } else {
        if (!haveLayers)
            PSP_REFUSE(0, "PSP file without a layer bank");
        if (!ReadLayers(f, layers, a, &sources))
            return false;
    }

    const std::uint32_t depth = sources.front().depth;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24)
        PSP_REFUSE(depth, "PSP bitmap of %u bits a pixel not read", depth);
    const bool indexed = depth <= 8;
    std::vector<std::uint32_t> colours;
    if (indexed) {
        const bool fromComposite = found && haveCompositePalette;
        if (fromComposite || havePalette) {
            if (!ReadPalette(f, fromComposite ? compositePalette : palette, &colours))
                return false;
        } else if (a.grey) {
            for (std::uint32_t i = 0; i < 256; ++i)
                colours.push_back(i * 0x010101u);
        } else {
            PSP_REFUSE(depth, "PSP palette picture without a colour palette");
        }
        colours.resize(256, 0);
    }
    std::vector<Planes> planes(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (!LoadPlanes(sources[i], indexed, &planes[i]))
            return false;

    // One bitmap shows as it is stored (grey stays grey); several layers,
    // or one of less than full opacity, are laid over each other.
    const Bitmap& first = sources.front();
    const bool single = sources.size() == 1 && first.opacity == 255 && first.visible;
    const bool covers = first.left <= 0 && first.top <= 0 && first.left + first.width >= a.width &&
                        first.top + first.height >= a.height;
    const bool withAlpha = !single || first.hasAlpha || !covers;
    bool grey = single && indexed;
    for (std::uint32_t i = 0; grey && i < colours.size(); ++i)
        grey = (colours[i] & 0xff) == ((colours[i] >> 8) & 0xff) && (colours[i] & 0xff) == ((colours[i] >> 16) & 0xff);
    const int components = grey ? (withAlpha ? 2 : 1) : (withAlpha ? 4 : 3);
    frame->format = grey ? (withAlpha ? AV_PIX_FMT_YA8 : AV_PIX_FMT_GRAY8) : (withAlpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24);
    frame->width = a.width;
    frame->height = a.height;
    if (av_frame_get_buffer(frame, 0) < 0)
        PSP_REFUSE(a.width, "PSP picture: no memory for %d x %d pixels", a.width, a.height);
    for (int y = 0; y < a.height; ++y)
        std::memset(frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0], 0,
                    static_cast<std::size_t>(a.width) * components);

    bool blendLogged = false;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const Bitmap& source = sources[i];
        if (!source.visible)
            continue;
        if (source.blend != 0 && !blendLogged) {
            GlobalOmekLog.Logf(OmekLogTrace, source.blend, "gfl: PSP layer blend mode %u shown as normal", source.blend);
            blendLogged = true;
        }
        // The part of the bitmap on the canvas.
        const std::int64_t x0 = std::max<std::int64_t>(0, source.left), y0 = std::max<std::int64_t>(0, source.top);
        const std::int64_t x1 = std::min<std::int64_t>(a.width, source.left + source.width);
        const std::int64_t y1 = std::min<std::int64_t>(a.height, source.top + source.height);
        for (std::int64_t y = y0; y < y1; ++y) {
            const std::uint64_t sy = static_cast<std::uint64_t>(y - source.top);
            std::uint8_t* d = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
            for (std::int64_t x = x0; x < x1; ++x) {
                std::uint8_t rgba[4];
                PixelAt(source, planes[i], colours, static_cast<std::uint64_t>(x - source.left), sy, rgba);
                std::uint8_t* o = d + x * components;
                if (single) {
                    o[0] = rgba[0];
                    if (!grey) {
                        o[1] = rgba[1];
                        o[2] = rgba[2];
                    }
                    if (withAlpha)
                        o[components - 1] = rgba[3];
                    continue;
                }
                // Normal blending of straight colours: the layer's alpha
                // (its mask times its opacity) over what lies below.
                const std::uint32_t over = (rgba[3] * source.opacity + 127) / 255, under = o[3];
                if (over == 0)
                    continue;
                const std::uint32_t total = over * 255 + under * (255 - over);  // alpha times 255
                for (int k = 0; k < 3; ++k)
                    o[k] = static_cast<std::uint8_t>((rgba[k] * over * 255 + o[k] * under * (255 - over) + total / 2) / total);
                o[3] = static_cast<std::uint8_t>((total + 127) / 255);
            }
        }
    }
    return true;
}

}  // namespace

bool ProbePsp(const std::uint8_t* p, std::uint32_t n)
{
    return n >= kFileHeader && std::memcmp(p, kSignature, kSignatureLength) == 0;
}

GFL_ERROR DecodePsp(const std::uint8_t* p, std::uint32_t n, AVFrame** out)
{
    *out = nullptr;
    if (!ProbePsp(p, n)) {
        GlobalOmekLog.Logf(OmekLogTrace, n, "gfl: not a Paint Shop Pro file");
        return GFL_ERROR_DECODING;
    }
    const std::uint32_t major = Le16(p + 32);
    if (major < 3) {
        GlobalOmekLog.Logf(OmekLogTrace, major, "gfl: PSP format version %u not read", major);
        return GFL_ERROR_UNSUPPORTED_IMAGE;
    }
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    if (!frame)
        return GFL_ERROR_NO_MEMORY;
    const File f{ p, n, major == 3 };
    if (!Decode(f, frame.get()))
        return GFL_ERROR_DECODING;
    *out = frame.release();
    return GFL_NO_ERROR;
}

void PspResolution(const std::uint8_t* p, std::uint32_t n, GFL_FILE_INFORMATION* info)
{
    if (!ProbePsp(p, n) || Le16(p + 32) < 3)
        return;
    const File f{ p, n, Le16(p + 32) == 3 };
    Block b;
    std::uint32_t at = kFileHeader;
    while (f.ReadBlock(at, n, &b)) {
        at = b.End();
        if (b.id != kImageBlock)
            continue;
        Attributes a;
        if (!ReadAttributes(f, b, &a))
            return;
        const double scale = a.metric == 1 ? 1.0 : a.metric == 2 ? 2.54 : 0.0;
        const double dpi = a.resolution * scale;
        if (dpi > 0.5 && dpi <= 65535) {
            info->Xdpi = info->Ydpi = static_cast<std::uint16_t>(std::lround(dpi));
        }
        return;
    }
}

}  // namespace psp

bool ProbePsp(const std::uint8_t* p, std::uint32_t n)
{
    return psp::ProbePsp(p, n);
}
GFL_ERROR DecodePsp(const std::uint8_t* p, std::uint32_t n, AVFrame** out)
{
    return psp::DecodePsp(p, n, out);
}
void PspResolution(const std::uint8_t* p, std::uint32_t n, GFL_FILE_INFORMATION* info)
{
    psp::PspResolution(p, n, info);
}
}  // namespace gflreaders
