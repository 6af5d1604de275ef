// JPEG decoding from a clip's data through the still codec entry
// OmekIo::ImportJpeg: pictures coded by libjpeg decode to the pixels of
// libjpeg's own decode of the same bytes (grey, colour, cut at the right,
// padded); a file cut in its header fails with libjpeg's reason logged, one
// cut in its scan decodes as libjpeg decodes it, with the warning logged;
// CMYK gives opaque black; the header reader takes a stream of tables only
// and refuses an empty one.

#include "omek/image/OmekJpeg.h"
#include "omek/io/OmekLibJpeg.h"
#include "omek/io/omek_io.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

using Bytes = std::vector<unsigned char>;

// A picture with detail: gradients and noise, components samples a pixel.
Bytes Picture(int width, int height, int components, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes p(static_cast<std::size_t>(width) * height * components);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                p[(static_cast<std::size_t>(y) * width + x) * components + c] =
                    static_cast<unsigned char>((x * (3 + c) + y * (5 - c) + static_cast<int>(random() % 32)) & 0xFF);
    return p;
}

// The picture coded by libjpeg (grey, YCbCr from RGB, or CMYK).
Bytes Encode(int width, int height, J_COLOR_SPACE space, int components, bool tablesOnly = false)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = components;
    c.in_color_space = space;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    if (tablesOnly) {
        jpeg_write_tables(&c);
    } else {
        const Bytes picture = Picture(width, height, components, static_cast<unsigned>(width * 31 + height));
        jpeg_start_compress(&c, TRUE);
        while (c.next_scanline < c.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(picture.data() +
                                                static_cast<std::size_t>(c.next_scanline) * width * components);
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
    }
    Bytes coded(out, out + size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return coded;
}

// libjpeg's own decode (its default output colour space) of the bytes.
struct Decoded {
    int width = 0, height = 0, components = 0;
    Bytes samples;
};

Decoded Reference(const Bytes& coded)
{
    jpeg_decompress_struct d{};
    jpeg_error_mgr errors{};
    d.err = jpeg_std_error(&errors);
    errors.output_message = [](j_common_ptr) {};  // the cut files warn
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, coded.data(), static_cast<unsigned long>(coded.size()));
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    Decoded r;
    r.width = static_cast<int>(d.output_width);
    r.height = static_cast<int>(d.output_height);
    r.components = d.output_components;
    r.samples.resize(static_cast<std::size_t>(r.width) * r.height * r.components);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = r.samples.data() + static_cast<std::size_t>(d.output_scanline) * r.width * r.components;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return r;
}

// The internal image of width x height that the reference decode gives:
// samples x 257, grey in R, G and B, opaque black where the picture does
// not reach.
std::vector<std::uint16_t> Expected(const Decoded& r, int width, int height)
{
    std::vector<std::uint16_t> image(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint16_t* p = &image[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = p[1] = p[2] = 0;
            p[3] = 0xFFFF;
            if (x >= r.width || y >= r.height || (r.components != 1 && r.components != 3))
                continue;
            const unsigned char* s = &r.samples[(static_cast<std::size_t>(y) * r.width + x) * r.components];
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint16_t>(s[r.components == 1 ? 0 : c] * 257);
        }
    return image;
}

bool Import(const Bytes& coded, std::size_t size, int width, int height, std::vector<std::uint16_t>& image)
{
    OmekJpegInstallCodec();
    image.assign(static_cast<std::size_t>(width) * height * 4, 0x5A5A);
    return OmekIo::ImportJpeg(reinterpret_cast<char*>(image.data()), static_cast<int>(image.size() * 2),
                              reinterpret_cast<const char*>(coded.data()), static_cast<int>(size), 0, width, height,
                              false, 48);
}

TEST(JpegDecode, ClipDataDecodesAsLibjpegDoes)
{
    struct Case {
        const char* name;
        int width, height;
        J_COLOR_SPACE space;
        int components;
        int clipWidth, clipHeight;
    } cases[] = {
        {"colour", 64, 48, JCS_RGB, 3, 64, 48},
        {"grey", 33, 17, JCS_GRAYSCALE, 1, 33, 17},
        {"colour cut at the right", 70, 20, JCS_RGB, 3, 61, 20},
        {"grey padded at the right", 40, 9, JCS_GRAYSCALE, 1, 47, 9},
        {"colour taller than the clip", 16, 24, JCS_RGB, 3, 16, 10},
        {"CMYK gives opaque black", 24, 8, JCS_CMYK, 4, 24, 8},
        {"1080p colour", 1920, 1080, JCS_RGB, 3, 1920, 1080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes coded = Encode(c.width, c.height, c.space, c.components);
        const Decoded reference = Reference(coded);
        ASSERT_EQ(reference.width, c.width);
        std::vector<std::uint16_t> image;
        ASSERT_TRUE(Import(coded, coded.size(), c.clipWidth, c.clipHeight, image));
        EXPECT_TRUE(image == Expected(reference, c.clipWidth, c.clipHeight));
    }
}

TEST(JpegDecode, CutFiles)
{
    const Bytes coded = Encode(96, 64, JCS_RGB, 3);
    QemLog::Capture log;
    std::vector<std::uint16_t> image;
    // Cut in the header: libjpeg's reason is logged and the import fails.
    EXPECT_FALSE(Import(coded, 100, 96, 64, image));
    EXPECT_TRUE(log.HasPart("OmekIo::ImportJpeg - libjpeg: "));
    log.Clear();
    // Cut in the scan: decoded as far as it goes, as libjpeg decodes it, the
    // warning logged as a trace.
    const std::size_t half = coded.size() / 2;
    ASSERT_TRUE(Import(coded, half, 96, 64, image));
    EXPECT_TRUE(log.HasPart("OmekIo::ImportJpeg - libjpeg: Premature end of JPEG file"));
    EXPECT_TRUE(image == Expected(Reference(Bytes(coded.begin(), coded.begin() + half)), 96, 64));
}

// A reader over bytes in memory, handing out at most requested bytes a call.
struct MemoryReader {
    const unsigned char* data;
    int size;
    int at = 0;
    int width = -1, height = -1;

    static int Chunk(void* state, const unsigned char** out, int requested)
    {
        auto* r = static_cast<MemoryReader*>(state);
        const int n = std::min(requested, r->size - r->at);
        *out = n > 0 ? r->data + r->at : nullptr;
        r->at += n > 0 ? n : 0;
        return n > 0 ? n : 0;
    }
    static void Size(void* clip, int w, int h)
    {
        static_cast<MemoryReader*>(clip)->width = w;
        static_cast<MemoryReader*>(clip)->height = h;
    }
    JpegSourceReader Source()
    {
        JpegSourceReader s{};
        s.chunk = &Chunk;
        s.state = this;
        s.size = &Size;
        s.clip = this;
        return s;
    }
};

TEST(JpegDecode, HeaderReader)
{
    const Bytes picture = Encode(80, 30, JCS_RGB, 3), tables = Encode(80, 30, JCS_RGB, 3, true);
    MemoryReader full{picture.data(), static_cast<int>(picture.size())};
    JpegSourceReader source = full.Source();
    ASSERT_TRUE(JpegReadHeader(&source));
    EXPECT_EQ(full.width, 80);
    EXPECT_EQ(full.height, 30);

    MemoryReader tablesOnly{tables.data(), static_cast<int>(tables.size())};
    source = tablesOnly.Source();
    EXPECT_TRUE(JpegReadHeader(&source));
    EXPECT_EQ(tablesOnly.width, 0);
    EXPECT_EQ(tablesOnly.height, 0);

    MemoryReader empty{picture.data(), 0};
    source = empty.Source();
    EXPECT_FALSE(JpegReadHeader(&source));
    EXPECT_STREQ(source.message, "Empty input file");
    std::vector<std::uint16_t> image(16 * 4);
    EXPECT_FALSE(JpegDecode(&source, image.data(), 4, 4));
}

} // namespace
