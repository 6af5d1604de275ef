// Paint Shop Pro (psp) and Pixar (pxr) pictures through the GFL layer's
// own readers. Nothing on this machine writes either format: the files
// are made here field by field from the formats' layouts, and the pixels
// they decode to are compared with the values the files were made of.

#include "omek/image/OmekGfl.h"
#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/sdk/gfl/Gfl.h"
#include "qemcore/Blob.h"
#include "testing/common/TestSupport.h"

#include "ImageFixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gflpsppxr {
namespace {

using Rgba = std::array<int, 4>;
using Pixel = std::function<Rgba(int x, int y)>;

// Little-endian fields.
std::string Le(std::uint64_t v, int bytes)
{
    std::string out;
    for (int k = 0; k < bytes; ++k)
        out += static_cast<char>(v >> (8 * k));
    return out;
}
std::string U8(std::uint32_t v) { return Le(v, 1); }
std::string U16(std::uint32_t v) { return Le(v, 2); }
std::string U32(std::uint32_t v) { return Le(v, 4); }
std::string F64(double d)
{
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return Le(bits, 8);
}
// A rectangle: left, top, right, bottom.
std::string Rect(int left, int top, int right, int bottom)
{
    return U32(static_cast<std::uint32_t>(left)) + U32(static_cast<std::uint32_t>(top)) +
           U32(static_cast<std::uint32_t>(right)) + U32(static_cast<std::uint32_t>(bottom));
}

// ---------------------------------------------------------------------------
// Paint Shop Pro files

enum Compression { kNone = 0, kRle = 1, kLz77 = 2 };

// Run-length coding of the format: a count byte above 128 repeats the next
// byte (count - 128) times, one of 1 to 128 is followed by that many bytes.
std::string RunLength(const std::string& in)
{
    std::string out;
    std::size_t i = 0;
    while (i < in.size()) {
        std::size_t run = 1;
        while (i + run < in.size() && in[i + run] == in[i] && run < 127)
            ++run;
        if (run >= 3) {
            out += U8(128 + static_cast<std::uint32_t>(run)) + in[i];
            i += run;
            continue;
        }
        std::size_t literal = 0;
        while (i + literal < in.size() && literal < 128 &&
               !(i + literal + 2 < in.size() && in[i + literal] == in[i + literal + 1] &&
                 in[i + literal] == in[i + literal + 2]))
            ++literal;
        out += U8(static_cast<std::uint32_t>(literal)) + in.substr(i, literal);
        i += literal;
    }
    return out;
}

std::string Deflate(const std::string& in)
{
    std::vector<Bytef> out(compressBound(static_cast<uLong>(in.size())));
    uLongf size = static_cast<uLongf>(out.size());
    compress2(out.data(), &size, reinterpret_cast<const Bytef*>(in.data()), static_cast<uLong>(in.size()), 9);
    return std::string(reinterpret_cast<const char*>(out.data()), size);
}

class Psp {
public:
    explicit Psp(int major) : major(major) {}

    // The file header: the signature padded with zeros to 32 bytes, the
    // major and minor version.
    std::string Header() const
    {
        std::string sig = "Paint Shop Pro Image File\n\x1a";
        sig.resize(32, '\0');
        return sig + U16(static_cast<std::uint32_t>(major)) + U16(0);
    }

    // A block: "~BK\0", the block identifier, for version 3 the length of
    // the first chunk, then the length of the contents.
    std::string Block(std::uint32_t id, const std::string& contents, std::uint32_t initial = 0) const
    {
        return std::string("~BK\0", 4) + U16(id) + (V3() ? U32(initial) : "") +
               U32(static_cast<std::uint32_t>(contents.size())) + contents;
    }

    // The general image attributes block (0): (chunk size,) width,
    // height, resolution, its metric (1 inch, 2 cm), compression, bit
    // depth, plane count, colour count, greyscale flag, total image size,
    // active layer, layer count (, graphic contents).
    std::string Attributes(int w, int h, double resolution, int metric, Compression c, int depth, bool grey,
                           int layers) const
    {
        const std::string fields = U32(static_cast<std::uint32_t>(w)) + U32(static_cast<std::uint32_t>(h)) +
                                   F64(resolution) + U8(static_cast<std::uint32_t>(metric)) + U16(c) +
                                   U16(static_cast<std::uint32_t>(depth)) + U16(1) +
                                   U32(depth >= 24 ? 1u << 24 : 1u << depth) + U8(grey ? 1 : 0) +
                                   U32(static_cast<std::uint32_t>(std::uint64_t(w) * std::uint64_t(h) * (depth >= 24 ? 3 : 1))) + U32(0) +
                                   U16(static_cast<std::uint32_t>(layers));
        return Block(0, V3() ? fields : U32(46) + fields + U32(1), 38);
    }

    // A colour palette block (2): (chunk size,) the entry count, then each
    // entry as blue, green, red, reserved.
    std::string Palette(const std::vector<Rgba>& colours) const
    {
        std::string entries;
        for (const Rgba& c : colours)
            entries += U8(c[2]) + U8(c[1]) + U8(c[0]) + U8(0);
        const std::string count = U32(static_cast<std::uint32_t>(colours.size()));
        return Block(2, V3() ? count + entries : U32(8) + count + entries);
    }

    // A channel block (5): (chunk size,) compressed length, uncompressed
    // length, bitmap type, channel type, then the stored bytes.
    std::string Channel(std::uint32_t bitmap, std::uint32_t type, const std::string& raw, Compression c) const
    {
        const std::string stored = c == kRle ? RunLength(raw) : c == kLz77 ? Deflate(raw) : raw;
        const std::string info = U32(static_cast<std::uint32_t>(stored.size())) +
                                 U32(static_cast<std::uint32_t>(raw.size())) + U16(bitmap) + U16(type);
        return Block(5, (V3() ? info : U32(16) + info) + stored, 12);
    }

    // A layer block (4): the layer information chunk ((chunk size, name
    // length,) name, layer type, image rectangle, saved image rectangle,
    // opacity, blend mode, flags, transparency protection, link group,
    // mask rectangle, saved mask rectangle, mask linked, mask disabled,
    // invert mask, blend range count, five source and destination ranges;
    // version 3: bitmap and channel counts in the chunk; version 6 and
    // later: highlight use and colour), then (after version 3) any
    // extension blocks and the layer bitmap chunk (chunk size, bitmap
    // count, channel count), then the channel blocks.
    std::string Layer(int type, const std::string& imageRect, const std::string& savedRect, int bitmaps,
                      const std::vector<std::string>& channels, const std::string& extensions = "",
                      int opacity = 255, bool visible = true) const
    {
        const std::string name = "Raster 1";
        std::string fields = U8(static_cast<std::uint32_t>(type)) + imageRect + savedRect +
                             U8(static_cast<std::uint32_t>(opacity)) + U8(0) + U8(visible ? 1 : 0) +
                             U8(0) + U8(0) + Rect(0, 0, 0, 0) + Rect(0, 0, 0, 0) + U8(0) + U8(0) + U8(0) + U16(0) +
                             std::string(40, '\0');
        std::string all;
        for (const std::string& c : channels)
            all += c;
        if (V3()) {
            std::string padded = name;
            padded.resize(256, '\0');
            const std::string info = padded + fields + U16(static_cast<std::uint32_t>(bitmaps)) +
                                     U16(static_cast<std::uint32_t>(channels.size()));
            return Block(4, info + all, static_cast<std::uint32_t>(info.size()));
        }
        if (major >= 6)
            fields += U8(0) + U32(0);
        const std::string info = U32(static_cast<std::uint32_t>(6 + name.size() + fields.size())) +
                                 U16(static_cast<std::uint32_t>(name.size())) + name + fields;
        const std::string bitmap = U32(8) + U16(static_cast<std::uint32_t>(bitmaps)) +
                                   U16(static_cast<std::uint32_t>(channels.size()));
        return Block(4, info + extensions + bitmap + all);
    }

    // A composite image bank block (16): its chunk (size, image count),
    // the attribute blocks (17: chunk size, width, height, bit depth,
    // compression, plane count, colour count, image type 0 composite or 1
    // thumbnail), then the images in the same order.
    struct Image {
        int w, h, depth;
        Compression c;
        int type;
        std::string block;  // a composite image block (9) or a JPEG block (18)
    };
    std::string CompositeBank(const std::vector<Image>& images) const
    {
        std::string attributes, blocks;
        for (const Image& i : images) {
            attributes += Block(17, U32(24) + U32(static_cast<std::uint32_t>(i.w)) + U32(static_cast<std::uint32_t>(i.h)) +
                                        U16(static_cast<std::uint32_t>(i.depth)) + U16(i.c) + U16(1) + U32(1u << 24) +
                                        U16(static_cast<std::uint32_t>(i.type)));
            blocks += i.block;
        }
        return Block(16, U32(8) + U32(static_cast<std::uint32_t>(images.size())) + attributes + blocks);
    }
    // A composite image block (9): chunk size, bitmap count, channel
    // count, then the channel blocks.
    std::string CompositeImage(int bitmaps, const std::vector<std::string>& channels) const
    {
        std::string all;
        for (const std::string& c : channels)
            all += c;
        return Block(9, U32(8) + U16(static_cast<std::uint32_t>(bitmaps)) + U16(static_cast<std::uint32_t>(channels.size())) + all);
    }

    bool V3() const { return major == 3; }
    int major;
};

// The bytes of one 8-bit plane of w x h samples, each row padded with
// zeros to pad bytes (1: none).
std::string Plane(int w, int h, int pad, const std::function<int(int, int)>& sample)
{
    std::string out;
    for (int y = 0; y < h; ++y) {
        std::string row;
        for (int x = 0; x < w; ++x)
            row += static_cast<char>(sample(x, y));
        while (row.size() % pad)
            row += '\0';
        out += row;
    }
    return out;
}

// Rows of indices of bits each (1, 4 or 8), the leftmost pixel in the high
// bits, each row padded to pad bytes.
std::string Packed(int w, int h, int bits, int pad, const std::function<int(int, int)>& index)
{
    std::string out;
    for (int y = 0; y < h; ++y) {
        std::string row((static_cast<std::size_t>(w) * bits + 7) / 8, '\0');
        for (int x = 0; x < w; ++x) {
            const int bit = x * bits;
            row[bit / 8] = static_cast<char>(row[bit / 8] | index(x, y) << (8 - bits - bit % 8));
        }
        while (row.size() % pad)
            row += '\0';
        out += row;
    }
    return out;
}

Rgba Colour(int x, int y) { return { 10 + 30 * x + y, 200 - 20 * y + x, (x * 37 + y * 11) % 256, 255 }; }

std::vector<std::string> RgbChannels(const Psp& f, int w, int h, int pad, Compression c, std::uint32_t bitmap,
                                     const Pixel& pixel)
{
    std::vector<std::string> out;
    for (int k = 0; k < 3; ++k)
        out.push_back(f.Channel(bitmap, static_cast<std::uint32_t>(k + 1),
                                Plane(w, h, pad, [&](int x, int y) { return pixel(x, y)[k]; }), c));
    return out;
}

// The picture the GFL layer decodes a file to, as RGBA bytes.
bool LoadRgba(const std::string& file, std::int32_t format, int* w, int* h, std::vector<Rgba>* pixels)
{
    GFL_LOAD_PARAMS params;
    gflGetDefaultLoadParams(&params);
    params.FormatIndex = format;
    params.Flags = GFL_LOAD_FORCE_COLOR_MODEL;
    params.ColorModel = GFL_RGBA;
    GFL_BITMAP* bitmap = nullptr;
    if (gflLoadBitmapFromMemory(reinterpret_cast<const std::uint8_t*>(file.data()),
                                static_cast<std::uint32_t>(file.size()), &bitmap, &params, nullptr) != GFL_NO_ERROR)
        return false;
    *w = bitmap->Width;
    *h = bitmap->Height;
    pixels->clear();
    for (int y = 0; y < bitmap->Height; ++y)
        for (int x = 0; x < bitmap->Width; ++x) {
            const std::uint8_t* p = bitmap->Data + static_cast<std::size_t>(y) * bitmap->BytesPerLine +
                                    static_cast<std::size_t>(x) * bitmap->BytesPerPixel;
            if (bitmap->ComponentsPerPixel == 4)
                pixels->push_back({ p[0], p[1], p[2], p[3] });
            else if (bitmap->ComponentsPerPixel == 1)
                pixels->push_back({ p[0], p[0], p[0], 255 });
            else
                pixels->push_back({ -1, -1, -1, -1 });
        }
    gflFreeBitmap(bitmap);
    return true;
}

class GflPspPxrTest : public ::testing::Test {
protected:
    GflPspPxrTest()
    {
        OmekFormatRegistry::Register(OmekGflFormat());
        gflLibraryInit();
    }
    ~GflPspPxrTest() override
    {
        OmekConfigResetSettings();
        OmekFormatRegistry::Unregister(OmekGflFormat());
    }

    // The file decodes to w x h pixels equal to want.
    void ExpectPicture(const std::string& file, const char* format, int w, int h, const Pixel& want)
    {
        int gotW = 0, gotH = 0;
        std::vector<Rgba> got;
        ASSERT_TRUE(LoadRgba(file, gflGetFormatIndexByName(format), &gotW, &gotH, &got));
        ASSERT_EQ(gotW, w);
        ASSERT_EQ(gotH, h);
        int mismatches = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Rgba& g = got[static_cast<std::size_t>(y * w + x)];
                const Rgba e = want(x, y);
                if (g != e && ++mismatches <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << g[0] << " " << g[1] << " " << g[2] << " "
                                  << g[3] << " instead of " << e[0] << " " << e[1] << " " << e[2] << " " << e[3];
            }
        EXPECT_EQ(mismatches, 0);
        // The bytes alone name the format.
        EXPECT_EQ(gflDetectFormat(reinterpret_cast<const std::uint8_t*>(file.data()),
                                  static_cast<std::uint32_t>(file.size())),
                  gflGetFormatIndexByName(format));
    }

    std::uint16_t Dpi(const std::string& file)
    {
        GFL_FILE_INFORMATION info;
        if (gflGetFileInformationFromMemory(reinterpret_cast<const std::uint8_t*>(file.data()),
                                            static_cast<std::uint32_t>(file.size()), -1, &info) != GFL_NO_ERROR)
            return 0xffff;
        EXPECT_EQ(info.Xdpi, info.Ydpi);
        return info.Xdpi;
    }

    imagetest::Modules modules;
    qemtest::TempDir dir;
};

constexpr int kW = 7, kH = 5;

// The palette of the palette pictures: entry i.
Rgba Entry(int i) { return { i * 16 + 1, 255 - i * 8, i * 5, 255 }; }
int Index(int x, int y, int colours) { return (x + 2 * y) % colours; }

}  // namespace

TEST_F(GflPspPxrTest, PaintShopProFilesDecodeToThePixelsTheyHold)
{
    const auto opaque = [](int x, int y) { return Colour(x, y); };
    const auto alphaOf = [](int x, int y) { return (x * 40 + y * 7) % 256; };
    const auto withAlpha = [&](int x, int y) {
        Rgba c = Colour(x, y);
        c[3] = alphaOf(x, y);
        return c;
    };
    std::vector<Rgba> palette;
    for (int i = 0; i < 16; ++i)
        palette.push_back(Entry(i));
    const auto paletted = [&](int colours) {
        return [colours](int x, int y) { return Entry(Index(x, y, colours)); };
    };

    struct Case {
        const char* what;
        std::string file;
        Pixel want;
        int dpi;
    };
    std::vector<Case> cases;
    {
        // Paint Shop Pro 8 (format 6): one RGB layer over the canvas,
        // deflated, 300 pixels per inch.
        const Psp f(6);
        cases.push_back({ "RGB, LZ77", f.Header() + f.Attributes(kW, kH, 300, 1, kLz77, 24, false, 1) +
                                           f.Block(3, f.Layer(1, Rect(0, 0, kW, kH), Rect(0, 0, kW, kH), 1,
                                                              RgbChannels(f, kW, kH, 1, kLz77, 0, opaque))),
                          opaque, 300 });
        // Run-length coded, with the transparency mask (bitmap type 1) as alpha.
        std::vector<std::string> channels = RgbChannels(f, kW, kH, 1, kRle, 0, opaque);
        channels.push_back(f.Channel(1, 0, Plane(kW, kH, 1, alphaOf), kRle));
        cases.push_back({ "RGB and transparency, RLE", f.Header() + f.Attributes(kW, kH, 0, 0, kRle, 24, false, 1) +
                                                           f.Block(3, f.Layer(1, Rect(0, 0, kW, kH), Rect(0, 0, kW, kH),
                                                                              2, channels)),
                          withAlpha, 0 });
    }
    {
        // Paint Shop Pro 7 (format 5): a vector layer and a raster layer
        // with nothing stored first, then a 3 x 3 raster layer at 2, 1
        // behind an extension block, its rows stored uncompressed and
        // padded to 4 bytes; the rest of the canvas is transparent.
        const Psp f(5);
        const auto layer = [](int x, int y) { return Colour(x + 2, y + 1); };
        const std::string vector = f.Layer(3, Rect(0, 0, kW, kH), Rect(0, 0, 0, 0), 0, {}) +
                                   f.Layer(1, Rect(0, 0, kW, kH), Rect(0, 0, 0, 0), 1, {});
        const std::string raster = f.Layer(1, Rect(2, 1, 5, 4), Rect(0, 0, 3, 3), 1,
                                           RgbChannels(f, 3, 3, 4, kNone, 0, layer), f.Block(0x21, "unknown"));
        cases.push_back({ "a layer smaller than the canvas",
                          f.Header() + f.Attributes(kW, kH, 100, 2, kNone, 24, false, 2) + f.Block(3, vector + raster),
                          [](int x, int y) {
                              return x >= 2 && x < 5 && y >= 1 && y < 4 ? Colour(x, y) : Rgba{ 0, 0, 0, 0 };
                          },
                          254 });
    }
    {
        // Paint Shop Pro 5 (format 3): 8-bit palette indices, run-length coded.
        const Psp f(3);
        cases.push_back({ "format 3, palette, RLE",
                          f.Header() + f.Attributes(kW, kH, 72, 1, kRle, 8, false, 1) + f.Palette(palette) +
                              f.Block(3, f.Layer(0, Rect(0, 0, kW, kH), Rect(0, 0, kW, kH), 1,
                                                 { f.Channel(0, 0, Packed(kW, kH, 8, 1, [](int x, int y) {
                                                                 return Index(x, y, 16);
                                                             }),
                                                             kRle) })),
                          paletted(16), 72 });
    }
    {
        const Psp f(6);
        // 4-bit and 1-bit palette pictures, rows padded to 4 bytes.
        for (int bits : { 4, 1 }) {
            const int colours = 1 << bits;
            const std::vector<Rgba> used(palette.begin(), palette.begin() + colours);
            cases.push_back({ bits == 4 ? "4-bit palette" : "1-bit palette",
                              f.Header() + f.Attributes(kW, kH, 0, 0, kNone, bits, false, 1) + f.Palette(used) +
                                  f.Block(3, f.Layer(1, Rect(0, 0, kW, kH), Rect(0, 0, kW, kH), 1,
                                                     { f.Channel(0, 0, Packed(kW, kH, bits, 4, [colours](int x, int y) {
                                                                     return Index(x, y, colours);
                                                                 }),
                                                                 kNone) })),
                              paletted(colours), 0 });
        }
        // A greyscale picture without a palette.
        const auto grey = [](int x, int y) { return x * 30 + y * 9; };
        cases.push_back({ "greyscale",
                          f.Header() + f.Attributes(kW, kH, 0, 0, kLz77, 8, true, 1) +
                              f.Block(3, f.Layer(1, Rect(0, 0, kW, kH), Rect(0, 0, kW, kH), 1,
                                                 { f.Channel(0, 0, Plane(kW, kH, 1, grey), kLz77) })),
                          [grey](int x, int y) { return Rgba{ grey(x, y), grey(x, y), grey(x, y), 255 }; }, 0 });
        // The composite image of the composite bank (bitmap types 8 and 9)
        // is the picture, not the layer, nor the JPEG thumbnail.
        const auto other = [](int x, int y) { return Colour(y, x); };
        std::vector<std::string> composite = RgbChannels(f, kW, kH, 1, kLz77, 8, opaque);
        composite.push_back(f.Channel(9, 0, Plane(kW, kH, 1, alphaOf), kLz77));
        const std::string bank = f.CompositeBank({ { 4, 3, 24, static_cast<Compression>(3), 1, f.Block(18, "jpeg") },
                                                   { kW, kH, 24, kLz77, 0, f.CompositeImage(2, composite) } });
        cases.push_back({ "composite image",
                          f.Header() + f.Attributes(kW, kH, 0, 0, kLz77, 24, false, 1) + bank +
                              f.Block(3, f.Layer(1, Rect(0, 0, kW, kH), Rect(0, 0, kW, kH), 1,
                                                 RgbChannels(f, kW, kH, 1, kLz77, 0, other))),
                          withAlpha, 0 });
    }
    {
        // Four layers, bottom first, without a composite image: a pattern
        // over the canvas, an opaque 3 x 2 one at 0, 0, a hidden one, and
        // (200, 60, 30) at half opacity (128) at 4, 3 over (100, 100, 100):
        // (200 * 128 + 100 * 127) / 255 = 150.2, and so 80 and 65.
        const Psp f(6);
        const auto bottom = [](int x, int y) { return x >= 4 && y >= 3 ? Rgba{ 100, 100, 100, 255 } : Colour(x, y); };
        const auto flat = [](int r, int g, int b) { return [=](int, int) { return Rgba{ r, g, b, 255 }; }; };
        const std::string stack =
            f.Layer(1, Rect(0, 0, kW, kH), Rect(0, 0, kW, kH), 1, RgbChannels(f, kW, kH, 1, kLz77, 0, bottom)) +
            f.Layer(1, Rect(0, 0, 3, 2), Rect(0, 0, 3, 2), 1, RgbChannels(f, 3, 2, 1, kLz77, 0, flat(10, 20, 30))) +
            f.Layer(1, Rect(0, 0, kW, kH), Rect(0, 0, kW, kH), 1, RgbChannels(f, kW, kH, 1, kLz77, 0, flat(255, 0, 0)),
                    "", 255, false) +
            f.Layer(1, Rect(4, 3, kW, kH), Rect(0, 0, 3, 2), 1, RgbChannels(f, 3, 2, 1, kLz77, 0, flat(200, 60, 30)),
                    "", 128);
        cases.push_back({ "layers laid over each other",
                          f.Header() + f.Attributes(kW, kH, 0, 0, kLz77, 24, false, 4) + f.Block(3, stack),
                          [](int x, int y) {
                              if (x < 3 && y < 2)
                                  return Rgba{ 10, 20, 30, 255 };
                              if (x >= 4 && y >= 3)
                                  return Rgba{ 150, 80, 65, 255 };
                              return Colour(x, y);
                          },
                          0 });
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectPicture(c.file, "psp", kW, kH, c.want);
        EXPECT_EQ(Dpi(c.file), c.dpi);
    }

    // A file named .psp opens as a clip of the approved name.
    const std::string name = dir.File("a.psp");
    ASSERT_TRUE(qemtest::WriteFile(name, cases[0].file));
    std::unique_ptr<OmekIo> clip(OmekIo::New("gfl"));
    ASSERT_TRUE(clip->OpenSequence(name.c_str(), "", false)) << (clip->mpErrorMessage ? clip->mpErrorMessage.load() : "");
    EXPECT_STREQ(clip->GetFormatDescription(false), "psp");
    EXPECT_EQ(clip->mX, kW);
    EXPECT_EQ(clip->mY, kH);
}

TEST_F(GflPspPxrTest, PaintShopProFilesItCannotReadAreRefusedWithTheirReason)
{
    const Psp f(6);
    const auto opaque = [](int x, int y) { return Colour(x, y); };
    const std::string head = f.Header() + f.Attributes(kW, kH, 0, 0, kRle, 24, false, 1);
    const std::string good = head + f.Block(3, f.Layer(1, Rect(0, 0, kW, kH), Rect(0, 0, kW, kH), 1,
                                                       RgbChannels(f, kW, kH, 1, kRle, 0, opaque)));
    std::string wrongLength = good;  // the first channel's uncompressed length one short
    const std::size_t channel = wrongLength.find(std::string("~BK\0\5\0", 6));
    ASSERT_NE(channel, std::string::npos);
    wrongLength[channel + 10 + 8] = static_cast<char>(wrongLength[channel + 10 + 8] - 1);
    std::string longRun = f.Header() + f.Attributes(2, 1, 0, 0, kRle, 8, true, 1) +
                          f.Block(3, f.Layer(1, Rect(0, 0, 2, 1), Rect(0, 0, 2, 1), 1, { [&] {
                                                 // A run of three bytes for a channel of two.
                                                 const std::string info = U32(2) + U32(2) + U16(0) + U16(0);
                                                 return f.Block(5, U32(16) + info + U8(131) + U8(7));
                                             }() }));
    struct Case {
        const char* what;
        std::string file;
        const char* reason;
    } cases[] = {
        { "cut inside a channel", good.substr(0, good.size() - 20), "PSP blocks end before the file does" },
        { "no layer bank", head, "PSP file without a layer bank" },
        { "16-bit channels",
          f.Header() + f.Attributes(kW, kH, 0, 0, kRle, 48, false, 1) +
              f.Block(3, f.Layer(1, Rect(0, 0, kW, kH), Rect(0, 0, kW, kH), 1, {})),
          "PSP bitmap of 48 bits a pixel not read" },
        { "a palette picture without a palette",
          f.Header() + f.Attributes(kW, kH, 0, 0, kNone, 8, false, 1) +
              f.Block(3, f.Layer(1, Rect(0, 0, kW, kH), Rect(0, 0, kW, kH), 1,
                                 { f.Channel(0, 0, std::string(kW * kH, '\1'), kNone) })),
          "PSP palette picture without a colour palette" },
        { "a channel of the wrong length", wrongLength, "is no 7 x 5 bitmap" },
        { "a run past the channel's end", longRun, "PSP run-length run past the channel's end" },
        { "a canvas larger than the file could fill",
          f.Header() + f.Attributes(60000, 60000, 0, 0, kRle, 24, false, 1), "PSP image of a bad size" },
        { "format version 2", Psp(2).Header() + head.substr(36), "PSP format version 2 not read" },
    };
    const std::int32_t psp = gflGetFormatIndexByName("psp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QemLog::Capture log;
        int w = 0, h = 0;
        std::vector<Rgba> pixels;
        EXPECT_FALSE(LoadRgba(c.file, psp, &w, &h, &pixels));
        EXPECT_TRUE(log.HasPart(c.reason)) << "logged: " << (log.OmekTexts().empty() ? "" : log.OmekTexts().back());
    }
    // A file that does not begin with the signature is not one.
    std::string other = good;
    other[0] = 'p';
    EXPECT_NE(gflDetectFormat(reinterpret_cast<const std::uint8_t*>(other.data()), static_cast<std::uint32_t>(other.size())),
              psp);
}

// ---------------------------------------------------------------------------
// Pixar picture files

namespace {

// The channels a picture holds: red 8, green 4, blue 2, alpha 1.
constexpr int kGrey = 8, kRgb = 14, kRgbaChannels = 15;
// Storage.
constexpr int kEncoded8 = 0, kEncoded12 = 1, kDumped8 = 2;

// A Pixar file: the 512-byte header (magic 0x80 0xE8 0 0, version 0, a
// description, then at 416 the height, width, tile height, tile width,
// channels, storage, blocking factor and alpha mode), the tile table at
// 512 (each tile's offset and length), then the tiles, each at a multiple
// of 512 bytes.
std::string Pxr(int w, int h, int tileW, int tileH, int channels, int storage, int blocking, int alphaMode,
                const std::vector<std::string>& tiles)
{
    std::string header = std::string("\x80\xe8\0\0", 4) + U16(0) + "a test picture";
    header.resize(416, '\0');
    header += U16(h) + U16(w) + U16(tileH) + U16(tileW) + U16(channels) + U16(storage) + U16(blocking) + U16(alphaMode);
    header.resize(512, '\0');
    std::string table, data;
    std::uint32_t at = 512 + ((8 * tiles.size() + 511) / 512) * 512;
    for (const std::string& t : tiles) {
        table += U32(at) + U32(static_cast<std::uint32_t>(t.size()));
        std::string padded = t;
        padded.resize((t.size() + 511) / 512 * 512, '\0');
        data += padded;
        at += static_cast<std::uint32_t>(padded.size());
    }
    table.resize((table.size() + 511) / 512 * 512, '\0');
    return header + table + data;
}

// A packet header: the low 8 bits of the count, then its high 4 bits
// above the flag.
std::string Packet(int flag, int count) { return U8(count & 0xff) + U8(((count >> 8) << 4) | flag); }

std::string Bytes(const Rgba& c, int channels)
{
    std::string out;
    for (int k = 0; k < channels; ++k)
        out += static_cast<char>(c[k]);
    return out;
}

}  // namespace

TEST_F(GflPspPxrTest, PixarPicturesDecodeToThePixelsTheyHold)
{
    const auto rgb = [](int x, int y) { return Colour(x, y); };
    const auto rgba = [](int x, int y) {
        Rgba c = Colour(x, y);
        c[3] = 60 + 20 * x + 10 * y;
        return c;
    };
    // Dumped tiles of w x h at tx, ty: the pixels' channels in turn.
    const auto dumped = [](const Pixel& p, int channels, int tx, int ty, int w, int h) {
        std::string out;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out += Bytes(p(tx + x, ty + y), channels);
        return out;
    };
    struct Case {
        const char* what;
        std::string file;
        int w, h;
        Pixel want;
    };
    std::vector<Case> cases;
    // One dumped RGB tile.
    cases.push_back({ "RGB, dumped", Pxr(6, 4, 6, 4, kRgb, kDumped8, 512, 1, { dumped(rgb, 3, 0, 0, 6, 4) }), 6, 4, rgb });
    // Four RGBA tiles of 3 x 2 over 5 x 3: the edge tiles cut to the
    // picture; unassociated alpha.
    {
        std::vector<std::string> tiles;
        for (int ty = 0; ty < 3; ty += 2)
            for (int tx = 0; tx < 5; tx += 3)
                tiles.push_back(dumped(rgba, 4, tx, ty, std::min(3, 5 - tx), std::min(2, 3 - ty)));
        cases.push_back({ "RGBA, dumped, cut edge tiles", Pxr(5, 3, 3, 2, kRgbaChannels, kDumped8, 512, 1, tiles), 5, 3,
                          rgba });
    }
    // Grey: the red channel alone, the edge tiles stored whole.
    {
        const auto grey = [](int x, int y) {
            const int v = x < 5 && y < 3 ? 17 * x + 40 * y : 0;
            return Rgba{ v, v, v, 255 };
        };
        std::vector<std::string> tiles;
        for (int ty = 0; ty < 3; ty += 2)
            for (int tx = 0; tx < 5; tx += 3)
                tiles.push_back(dumped(grey, 1, tx, ty, 3, 2));
        cases.push_back({ "grey, whole edge tiles", Pxr(5, 3, 3, 2, kGrey, kDumped8, 512, 1, tiles), 5, 3, grey });
    }
    // Encoded RGB: row 0 one dump packet; row 1 runs (2 of one colour,
    // then 4 of another); row 2 after the end of the first 64-byte disk
    // block; row 3 a dump of 6.
    {
        const auto want = [](int x, int y) {
            if (y == 1)
                return x < 2 ? Rgba{ 1, 2, 3, 255 } : Rgba{ 250, 128, 9, 255 };
            return Colour(x, y);
        };
        const auto row = [&](int y) {
            std::string out = Packet(1, 5);
            for (int x = 0; x < 6; ++x)
                out += Bytes(want(x, y), 3);
            return out;
        };
        std::string tile = row(0) + Packet(2, 1) + U8(1) + Bytes(want(0, 1), 3) + U8(3) + Bytes(want(2, 1), 3) + Packet(0, 0);
        tile.resize(64, '\x55');  // the rest of the disk block
        tile += row(2) + row(3);
        cases.push_back({ "RGB, encoded", Pxr(6, 4, 6, 4, kRgb, kEncoded8, 64, 1, { tile }), 6, 4, want });
    }
    // Encoded RGBA matted to black (200, 100, 50 at half alpha): one alpha
    // a packet for runs and dumps of colours (flags 4 and 3), and a full
    // run (flag 2); the colours are divided by alpha.
    {
        const Rgba matted = { 200 * 128 / 255, 100 * 128 / 255, 50 * 128 / 255, 128 };
        const auto unmatted = [](const Rgba& m) {
            Rgba out = m;
            for (int k = 0; k < 3; ++k)
                out[k] = std::min(255, (m[k] * 255 + m[3] / 2) / m[3]);
            return out;
        };
        // Held by the case beyond this block: the colours are captured by value.
        const auto want = [matted, unmatted](int x, int y) {
            if (y == 0)
                return unmatted(matted);
            if (y == 1)
                return x < 2 ? Rgba{ 40, 40, 40, 255 } : Rgba{ 0, 0, 0, 0 };
            return Rgba{ 10 * x, 20, 30, 255 };
        };
        std::string tile = Packet(4, 0) + U8(128) + U8(3) + Bytes(matted, 3);                        // row 0
        tile += Packet(2, 1) + U8(1) + Bytes({ 40, 40, 40, 255 }, 4) + U8(1) + Bytes({ 0, 0, 0, 0 }, 4);  // row 1
        tile += Packet(3, 3) + U8(255);                                                              // row 2
        for (int x = 0; x < 4; ++x)
            tile += Bytes(want(x, 2), 3);
        cases.push_back({ "RGBA, encoded, matted", Pxr(4, 3, 4, 3, kRgbaChannels, kEncoded8, 0, 0, { tile }), 4, 3, want });
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectPicture(c.file, "pxr", c.w, c.h, c.want);
    }

    const std::string name = dir.File("a.pxr");
    ASSERT_TRUE(qemtest::WriteFile(name, cases[0].file));
    std::unique_ptr<OmekIo> clip(OmekIo::New("gfl"));
    ASSERT_TRUE(clip->OpenSequence(name.c_str(), "", false)) << (clip->mpErrorMessage ? clip->mpErrorMessage.load() : "");
    EXPECT_STREQ(clip->GetFormatDescription(false), "pxr");
    EXPECT_EQ(clip->mX, 6);
    EXPECT_EQ(clip->mY, 4);
}

TEST_F(GflPspPxrTest, PixarPicturesItCannotReadAreRefusedWithTheirReason)
{
    const std::string tile(6 * 4 * 3, '\x20');
    std::string outside = Pxr(6, 4, 6, 4, kRgb, kDumped8, 512, 1, { tile });
    outside.replace(512, 4, U32(0x7ffffff0));
    struct Case {
        const char* what;
        std::string file;
        const char* reason;
    } cases[] = {
        { "12-bit channels", Pxr(6, 4, 6, 4, kRgb, kEncoded12, 512, 1, { tile }), "Pixar picture of 12-bit channels not read" },
        { "green and blue only", Pxr(6, 4, 6, 4, 6, kDumped8, 512, 1, { tile }), "Pixar picture of the channels 0x6 not read" },
        { "a tile outside the file", outside, "Pixar tile 0 outside the file" },
        { "a dumped tile too short", Pxr(6, 4, 6, 4, kRgb, kDumped8, 512, 1, { tile.substr(1) }), "Pixar tile 0 shorter than its pixels" },
        { "a run longer than its tile", Pxr(2, 2, 2, 2, kGrey, kEncoded8, 512, 1, { Packet(2, 0) + U8(4) + U8(9) }),
          "Pixar tile holds more pixels than its size" },
        { "a tile of too few pixels", Pxr(2, 2, 2, 2, kGrey, kEncoded8, 512, 1, { Packet(1, 2) + "abc" }),
          "Pixar tile 0 decodes to 3 pixels, not its 2 x 2" },
        { "a packet cut inside a pixel", Pxr(2, 1, 2, 1, kRgb, kEncoded8, 512, 1, { Packet(1, 1) + "abcd" }),
          "Pixar packet ends inside a pixel" },
        { "tiles larger than the picture", Pxr(2, 2, 4, 2, kGrey, kDumped8, 512, 1, { "abcdefgh" }), "Pixar tiles of a bad size" },
    };
    const std::int32_t pxr = gflGetFormatIndexByName("pxr");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QemLog::Capture log;
        int w = 0, h = 0;
        std::vector<Rgba> pixels;
        EXPECT_FALSE(LoadRgba(c.file, pxr, &w, &h, &pixels));
        EXPECT_TRUE(log.HasPart(c.reason)) << "logged: " << (log.OmekTexts().empty() ? "" : log.OmekTexts().back());
    }
}

}  // namespace gflpsppxr
