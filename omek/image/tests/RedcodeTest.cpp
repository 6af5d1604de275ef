// RED frames: the stripe layout of striped REDCODE chunks and the refusals
// of bad chunks, and the reconstruction steps by their formulas.

#include "omek/image/OmekRedcode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// One stripe's record in the chunk header, ten bytes once written: x in 16 bits, the length in 32
// and the four overlaps in 8 each. Positions and overlaps are in full-size pixels, while the
// parser reports halved ones.
struct Entry {
    int x;
    unsigned length;
    int top, bottom, left, right;
};

// Appends big-endian and keeps only the low 16 bits of the value.
void Put16(Bytes& b, unsigned v)
{
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
}

// A striped chunk; each codestream is a stub of at most 64 bytes that starts
// with SOC and SIZ.
Bytes Striped(int count, int width, int height, const std::vector<Entry>& entries, long long cut = 0)
{
    // The fixed part takes 6 bytes. The count is written as given and not taken from the entries,
    // so a test can claim four stripes and supply one record.
    Bytes b{static_cast<unsigned char>(count), 0};
    Put16(b, static_cast<unsigned>(width));
    Put16(b, static_cast<unsigned>(height));
    for (const Entry& e : entries) {
        Put16(b, static_cast<unsigned>(e.x));
        Put16(b, e.length >> 16);
        Put16(b, e.length & 0xFFFF);
        for (int v : {e.top, e.bottom, e.left, e.right})
            b.push_back(static_cast<unsigned char>(v));
    }
    for (const Entry& e : entries) {
        // The stub is capped while the record keeps the full length, so a case can claim 2 GiB
        // without allocating it. A length must be at least 4, or the copy of the marker bytes
        // would run past the stub.
        Bytes stub(std::min<unsigned>(e.length, 64), 0);
        const unsigned char soc[4] = {0xFF, 0x4F, 0xFF, 0x51};
        std::copy(soc, soc + 4, stub.begin());
        // The codestreams follow in the order of the entries, not by x, so the offsets depend on
        // the order in which a test lists them.
        b.insert(b.end(), stub.begin(), stub.end());
    }
    // Drops bytes from the end, which leaves the last codestream shorter than its record says. The
    // cut must not exceed the chunk's size.
    b.resize(static_cast<std::size_t>(static_cast<long long>(b.size()) - cut));
    return b;
}

}  // namespace

TEST(RedcodeStripes, LayoutAndRefusals)
{
    // Given in descending x: placed in ascending x, halved.
    const Bytes two = Striped(2, 4096, 2160, {{2048, 40, 0, 0, 16, 0}, {0, 30, 0, 0, 0, 16}});
    std::vector<OmekRedcodeStripe> s;
    ASSERT_TRUE(OmekR3DCodec::ParseStripes(two.data(), static_cast<long long>(two.size()), 4096, 2160, s));
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].x, 0);
    // The neighbour starts at 2048 and gives up 16 on its left, so this stripe shows up to 2064
    // and codes 16 more, 2080 in all, halved 1040.
    EXPECT_EQ(s[0].codedWidth, 1040);
    // The visible widths must fill the halved frame without gap or overlap: 1032 here and 1016 in
    // the other stripe make 2048, half of 4096.
    EXPECT_EQ(s[0].codedWidth - s[0].left - s[0].right, 1032);
    // Two records of 10 bytes after the 6 fixed ones put the first codestream at 26. It belongs to
    // the stripe at x 2048 and is 40 bytes long, so the stripe at x 0 has its data at 66.
    EXPECT_EQ(s[0].offset, 26 + 40);
    EXPECT_EQ(s[0].length, 30);
    EXPECT_EQ(s[1].x, 1024);
    EXPECT_EQ(s[1].codedWidth, 1024);
    EXPECT_EQ(s[1].codedWidth - s[1].left - s[1].right, 1016);
    EXPECT_EQ(s[1].offset, 26);
    EXPECT_EQ(s[1].codedHeight, 1080);

    struct Case {
        const char* what;
        Bytes chunk;
        int width;
    };
    // In the last case the first stripe spans 32 pixels, from 0 to its neighbour at 32, yet claims
    // a left overlap of 40, so nothing of it would be visible. The length 0x80000010 would be
    // negative in a signed 32-bit value.
    const Case refused[] = {
        {"four stripes", Striped(4, 64, 32, {{0, 8, 0, 0, 0, 0}}), 64},
        {"header width differs", Striped(1, 64, 32, {{0, 8, 0, 0, 0, 0}}), 96},
        {"last codestream past the chunk", Striped(2, 64, 32, {{0, 8, 0, 0, 0, 8}, {32, 8, 0, 0, 0, 0}}, 1), 64},
        {"length above 2^31", Striped(1, 64, 32, {{0, 0x80000010u, 0, 0, 0, 0}}), 64},
        {"overlaps hide a stripe", Striped(2, 64, 32, {{0, 8, 0, 0, 40, 0}, {32, 8, 0, 0, 0, 0}}), 64},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(OmekR3DCodec::ParseStripes(c.chunk.data(), static_cast<long long>(c.chunk.size()), c.width, 32, s))
            << c.what;
    }
}

TEST(RedcodeImport, RefusesChunksBeforeDecoding)
{
    // Room for the full frame, 16384 bytes, so the output size cannot be the reason for the
    // refusals that follow.
    std::vector<unsigned short> out(64 * 32 * 4);
    char* o = reinterpret_cast<char*>(out.data());
    const int outSize = static_cast<int>(out.size() * 2);
    const Bytes small(20, 0xFF);
    EXPECT_FALSE(OmekR3DCodec::ImportRedcode(o, outSize, reinterpret_cast<const char*>(small.data()), 20, 0, 64, 32,
                                             false, 0));
    EXPECT_FALSE(
        OmekR3DCodec::ImportRedv(o, outSize, reinterpret_cast<const char*>(small.data()), 20, 0, 64, 32, false, 0));
    const Bytes junk(100, 0x11);
    EXPECT_FALSE(OmekR3DCodec::ImportRedcode(o, outSize, reinterpret_cast<const char*>(junk.data()), 100, 0, 64, 32,
                                             false, 0));
    EXPECT_FALSE(
        OmekR3DCodec::ImportRedv(o, outSize, reinterpret_cast<const char*>(junk.data()), 100, 0, 64, 32, false, 0));
    // A REDV atom claiming more bytes than given.
    Bytes redv(100, 0);
    // Sets the big-endian size field to 0x00000100, 256 bytes, while 100 are passed.
    redv[2] = 1;
    std::copy_n("REDV", 4, redv.begin() + 4);
    EXPECT_FALSE(
        OmekR3DCodec::ImportRedv(o, outSize, reinterpret_cast<const char*>(redv.data()), 100, 0, 64, 32, false, 0));
    // An output too small for the full frame.
    const Bytes n4 = Striped(4, 64, 32, {{0, 8, 0, 0, 0, 0}});
    // Half the room is 8192 bytes, where 64 x 32 pixels with four 16-bit components need 16384.
    EXPECT_FALSE(OmekR3DCodec::ImportRedcode(o, outSize / 2, reinterpret_cast<const char*>(n4.data()),
                                             static_cast<int>(n4.size()), 0, 64, 32, false, 0));
}

TEST(RedReconstruction, StepsByTheirFormulas)
{
    const int w = 3, h = 2;
    // Uniform green with neutral differences gives blue and red equal to it.
    std::vector<unsigned short> in(w * h * 4), out(w * h * 4);
    for (int p = 0; p < w * h; ++p) {
        // Components 0 and 3 are the two greens, 1 and 2 the blue and red differences. A
        // difference of 32768 is neutral because 2 * 32768 - 65536 is 0.
        in[p * 4 + 0] = in[p * 4 + 3] = 20000;
        in[p * 4 + 1] = in[p * 4 + 2] = 32768;
    }
    color_difference_to_bayer(out.data(), in.data(), w, h);
    for (unsigned short v : out)
        EXPECT_EQ(v, 20000);

    // Neighbours by the formula; borders reuse the pixel itself; results clamp.
    for (int p = 0; p < w * h; ++p)
        for (int c = 0; c < 4; ++c)
            in[p * 4 + c] = static_cast<unsigned short>(1000 * (p + 1) + 100 * c);
    in[5 * 4 + 2] = 65535;
    color_difference_to_bayer(out.data(), in.data(), w, h);
    // Signed and wide, because the sums go below zero. For blue at (0, 1) the greens average (1300
    // + 2300 + 5000 + 2000) >> 2 = 2650, and 2650 + 2 * 2100 - 65536 = -58686, which is held at 0.
    auto at = [&](int i, int j, int c) { return static_cast<long long>(in[(i * w + j) * 4 + c]); };
    // Pixel (0, 1): left (0, 0), down (1, 1), right (0, 2), up is itself.
    long long b = ((at(0, 0, 3) + at(0, 1, 3) + at(1, 1, 0) + at(0, 1, 0)) >> 2) + 2 * at(0, 1, 1) - 65536;
    long long r = ((at(0, 2, 0) + at(0, 1, 3) + at(0, 1, 3) + at(0, 1, 0)) >> 2) + 2 * at(0, 1, 2) - 65536;
    EXPECT_EQ(out[(0 * w + 1) * 4 + 1], std::max(0LL, b));
    EXPECT_EQ(out[(0 * w + 1) * 4 + 2], std::max(0LL, r));
    // Pixel 5 has the red difference 65535. Its greens average 5400, and 5400 + 131070 - 65536 =
    // 70934 is beyond 16 bits.
    EXPECT_EQ(out[(1 * w + 2) * 4 + 2], 65535);  // clamped

    // GRBG interleave.
    std::vector<unsigned short> mosaic(4 * w * h);
    interleave_bayer(mosaic.data(), in.data(), w, h);
    const int W = 2 * w;
    // Each pixel becomes a 2 x 2 cell: component 0 and red (2) on the even row, blue (1) and
    // component 3 on the odd row. Pixel (1, 2) therefore starts at row 2, column 4.
    EXPECT_EQ(mosaic[2 * 1 * W + 2 * 2 + 0], in[(1 * w + 2) * 4 + 0]);
    EXPECT_EQ(mosaic[2 * 1 * W + 2 * 2 + 1], in[(1 * w + 2) * 4 + 2]);
    EXPECT_EQ(mosaic[(2 * 1 + 1) * W + 2 * 2 + 0], in[(1 * w + 2) * 4 + 1]);
    EXPECT_EQ(mosaic[(2 * 1 + 1) * W + 2 * 2 + 1], in[(1 * w + 2) * 4 + 3]);

    // Squares in normalised form, alpha included.
    const std::vector<unsigned short> values{0, 32768, 65535, 256};
    std::vector<unsigned short> squared(4);
    square_components(squared.data(), values.data(), 1, 1);
    // Each result is v * v / 65535. 32768 gives 16384.25 and so 16384, and 256 in the alpha place
    // gives 1.
    EXPECT_EQ(squared, (std::vector<unsigned short>{0, 16384, 65535, 1}));
}

TEST(RedReconstruction, DemosaicStepTurnsAGreyMosaicGrey)
{
    // The rebuilt GRBG mosaic goes through the library's Bayer import with
    // every debayer value; a uniform mosaic comes back uniform in colour.
    const int W = 16, H = 16;
    // One value in every place, whatever colour the place stands for, so any correct interpolation
    // must return the same value.
    const std::vector<unsigned short> mosaic(W * H, 20000);
    for (int debayer = 0; debayer <= 4; ++debayer) {
        std::vector<unsigned short> rgba(W * H * 4, 0);
        ASSERT_TRUE(de_bayer(rgba.data(), mosaic.data(), W, H, debayer)) << debayer;
        // Only the three colours are compared, not the fourth component, and a difference of 1 is
        // allowed for rounding.
        for (int p = 0; p < W * H; ++p)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(rgba[p * 4 + c], 20000, 1) << "debayer " << debayer << " pixel " << p << " component " << c;
    }
}
