// JPEG 2000 coding of the library: the marker parser over well-formed and
// damaged codestreams, the profiles and coding attributes an encoding gets,
// round trips of 12-bit XYZ and 10-bit 4:2:2 frames, IMF and four-component
// codestreams, interoperation with opj_decompress and ffmpeg, and decodes
// running in parallel with encodes.

#include "omek/image/OmekJp2k.h"
#include "platform/sdk/kakadu/kdu_coding.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A smooth internal image (16-bit R, G, B, A) with some texture.
std::vector<std::uint16_t> Picture(int w, int h)
{
    // There are four samples per pixel in R, G, B, A order, the layout that Encode and Decode pass
    // on as raw bytes.
    std::vector<std::uint16_t> p(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                // The sum stays between 12768 (32768 - 20000) and 56768 (32768 + 20000 + 4000), so
                // the cast to 16 bits cannot wrap. The sine runs faster with each channel, which
                // keeps R, G and B apart. The 32-pixel checkerboard adds 4000 on every other
                // square and so gives hard edges.
                const double v = 32768 + 20000 * std::sin(x * 0.03 * (c + 1)) * std::cos(y * 0.05) +
                                 ((x / 32 + y / 32) % 2) * 4000;
                p[(static_cast<std::size_t>(y) * w + x) * 4 + c] = static_cast<std::uint16_t>(c == 3 ? 65535 : v);
            }
    return p;
}

// Only the colour space is set here; the other fields keep whatever OmekColorDescription starts
// with.
OmekColorDescription Colour(int space)
{
    OmekColorDescription d;
    d.colorSpace = space;
    return d;
}

// Returns the codestream cut to the bytes written, or an empty vector when the export fails. The
// failure is recorded with EXPECT, so the calling test goes on and has to cope with the empty
// result.
Bytes Encode(const std::vector<std::uint16_t>& image, int w, int h, int bits, int space, bool yuv = false,
             OmekJp2kSettings settings = OmekJp2kSettings())
{
    // Eight bytes per pixel is the size of the 16-bit RGBA input. The extra 65536 bytes leave room
    // for markers, which matters for small pictures.
    Bytes out(static_cast<std::size_t>(w) * h * 8 + 65536);
    int written = 0;
    const bool ok = OmekJp2kExport(reinterpret_cast<char*>(out.data()), &written, static_cast<int>(out.size()), 0,
                                   reinterpret_cast<const char*>(image.data()),
                                   static_cast<int>(image.size() * 2), w, h, bits, Colour(space), Colour(space),
                                   settings, 274, 1, yuv);
    EXPECT_TRUE(ok);
    out.resize(ok ? static_cast<std::size_t>(written) : 0);
    return out;
}

// The size goes in as the one the caller expects, and a codestream of another size fails. The
// returned buffer always has w * h * 4 samples, even after a failure, so its contents mean
// something only when ok is true.
std::vector<std::uint16_t> Decode(const Bytes& cs, int w, int h, bool* ok = nullptr)
{
    std::vector<std::uint16_t> out(static_cast<std::size_t>(w) * h * 4);
    int ww = w, hh = h;
    const bool done = OmekJp2kImport(reinterpret_cast<char*>(out.data()), static_cast<int>(out.size() * 2),
                                     reinterpret_cast<const char*>(cs.data()), static_cast<int>(cs.size()), &ww, &hh,
                                     false, 0, 274, 1);
    if (ok)
        *ok = done;
    return out;
}

// PSNR of the colour samples at the given bit depth.
double Psnr(const std::vector<std::uint16_t>& a, const std::vector<std::uint16_t>& b, int bits)
{
    // Both images must have the same length and hold at least one pixel; b is indexed by the
    // length of a, and n is the divisor below.
    double sum = 0;
    long long n = 0;
    // Brings 16-bit differences to code values of the depth. At 12 bits a difference of 16 becomes
    // 16 * 4095 / 65535, about 1.
    const double scale = static_cast<double>((1 << bits) - 1) / 65535.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Every fourth sample is alpha. Picture holds it constant, so counting it would raise the
        // result without saying anything about the colours.
        if (i % 4 == 3)
            continue;
        const double d = (static_cast<double>(a[i]) - b[i]) * scale;
        sum += d * d;
        ++n;
    }
    const double mse = sum / static_cast<double>(n);
    const double peak = (1 << bits) - 1;
    // Equal images would divide by zero. 99 dB stands in for them and passes the limits of 40 and
    // 30 used below.
    return mse == 0 ? 99.0 : 10 * std::log10(peak * peak / mse);
}

// Whether the main header (up to the first SOT) holds the marker.
bool HasMainHeaderMarker(const Bytes& cs, unsigned marker)
{
    // The parser is run first because the walk needs the position of the first SOT as its end.
    OmekJpcCodestreamInfo info;
    if (!OmekJpc::AnalyzeCodestream(cs.data(), static_cast<long long>(cs.size()), 2, info))
        return false;
    // Starts behind the two bytes of SOC. The bound of four bytes keeps both the marker and its
    // length readable before the first SOT.
    for (long long pos = 2; pos + 4 <= info.firstSot;) {
        if (cs[static_cast<std::size_t>(pos + 1)] == marker)
            return true;
        // A segment's length counts its own two bytes but not the marker. SIZ with three
        // components has length 47, so the walk goes from 2 to 2 + 2 + 47 = 51.
        pos += 2 + (cs[static_cast<std::size_t>(pos + 2)] << 8 | cs[static_cast<std::size_t>(pos + 3)]);
    }
    return false;
}

// A codestream written by the kit directly, with free component sampling.
Bytes KitEncode(int w, int h, int components, int chromaRows, int chromaColumns)
{
    // The first field of Sdims and Ssampling is the vertical one, the second the horizontal one.
    // Components 1 and 2 are treated as chroma, and the divisions expect w and h to be multiples
    // of the chroma factors.
    siz_params siz;
    siz.set("Scomponents", 0, 0, components);
    for (int c = 0; c < components; ++c) {
        const bool chroma = c == 1 || c == 2;
        siz.set("Sprecision", c, 0, 8);
        siz.set("Sdims", c, 0, chroma ? h / chromaRows : h);
        siz.set("Sdims", c, 1, chroma ? w / chromaColumns : w);
        siz.set("Ssampling", c, 0, chroma ? chromaRows : 1);
        siz.set("Ssampling", c, 1, chroma ? chromaColumns : 1);
    }
    // Collects the output in memory. It is declared before the codestream that is given its
    // address, so it outlives it.
    struct Target : kdu_compressed_target {
        Bytes bytes;
        bool write(const kdu_byte* b, int n) override
        {
            bytes.insert(bytes.end(), b, b + n);
            return true;
        }
    } target;
    kdu_codestream cs;
    cs.create(&siz, &target);
    cs.access_siz()->set("Clevels", 0, 0, 3);
    cs.access_siz()->set("Ckernels", 0, 0, 1);
    // The buffer is interleaved at full size for every component; subsampled chroma simply skips
    // samples in it.
    std::vector<std::uint16_t> planes(static_cast<std::size_t>(w) * h * components);
    // Clearing the low byte leaves values that 8 bits hold exactly. The fourth component is a
    // constant 0x1200, which a test can find again as 0x12 after decoding.
    for (std::size_t i = 0; i < planes.size(); ++i)
        planes[i] = static_cast<std::uint16_t>((i % components == 3 ? 0x1200 : (i * 37) % 65536) & 0xFF00);
    kdu_stripe_compressor compressor;
    compressor.start(cs);
    std::vector<int> offsets, gaps, rows, prec, heights;
    // Describes each component's place in the interleaved buffer. With three components and
    // chromaColumns 2, chroma starts at offset 1 or 2 and steps 6 samples, taking every second
    // pixel; with chromaRows 2 its row step doubles instead. The heights cover the whole picture,
    // so one push_stripe is enough.
    for (int c = 0; c < components; ++c) {
        const bool chroma = c == 1 || c == 2;
        offsets.push_back(c);
        gaps.push_back(components * (chroma ? chromaColumns : 1));
        rows.push_back(components * w * (chroma ? chromaRows : 1));
        // The samples are handed over as 16-bit numbers although the components are declared with
        // 8 bits.
        prec.push_back(16);
        heights.push_back(chroma ? h / chromaRows : h);
    }
    compressor.push_stripe(planes.data(), heights.data(), offsets.data(), gaps.data(), rows.data(), prec.data());
    // The bytes are complete only after finish, so they are returned after it and after the
    // codestream is destroyed.
    EXPECT_TRUE(compressor.finish());
    cs.destroy();
    return target.bytes;
}

std::string Shell(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    // The stream is a temporary that closes at the end of this statement, so a tool started next
    // sees the whole file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST(Jp2kMarkers, WalksAndRefusesDamagedCodestreams)
{
    const Bytes good = Encode(Picture(64, 48), 64, 48, 8, 274);
    ASSERT_GT(good.size(), 100u);
    OmekJpcCodestreamInfo info;
    ASSERT_TRUE(OmekJpc::AnalyzeCodestream(good.data(), static_cast<long long>(good.size()), 11, info));
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.height, 48);
    EXPECT_EQ(info.bitDepth, 8);
    EXPECT_EQ(info.soc, 0);
    // EOC is two bytes long and ends the stream.
    EXPECT_EQ(info.eoc, static_cast<long long>(good.size()) - 2);
    // The request is a set of bits: 1 for SIZ, 2 for SOT and 8 for EOC, together 11.
    EXPECT_EQ(info.found, 11);
    const long long sot = info.firstSot;
    ASSERT_GT(sot, 0);
    // In SOT the marker, its length and the tile index take two bytes each, so the four bytes of
    // Psot begin at offset 6.
    const std::size_t psot = static_cast<std::size_t>(sot + 6);

    struct Case {
        const char* what;
        int requested;
        bool ok;
        // A plain function pointer suffices because the lambdas capture nothing; they get the
        // offsets measured on the undamaged stream.
        void (*damage)(Bytes& b, std::size_t psot, long long sot);
    };
    // The fixed offsets rely on SIZ following SOC directly: its marker is at 2, its length at 4,
    // Rsiz at 6, the component count at 40, and from 42 three bytes per component for depth,
    // horizontal and vertical sampling. Byte 47 is thus the vertical factor of component 1. The
    // first case overwrites what follows the 12-byte SOT segment and still passes, since request 3
    // needs nothing from there.
    const Case cases[] = {
        {"stops at SOT when only SIZ and SOT are asked", 3, true,
         [](Bytes& b, std::size_t, long long sot) { std::memset(&b[static_cast<std::size_t>(sot) + 12], 0x11, 40); }},
        {"Psot 0 searches for EOC", 8, true, [](Bytes& b, std::size_t p, long long) { std::memset(&b[p], 0, 4); }},
        {"Psot 0 without EOC", 8, false,
         [](Bytes& b, std::size_t p, long long) {
             // Psot 0 means that the tile-part runs up to EOC, so cutting off the last two bytes
             // leaves it without an end.
             std::memset(&b[p], 0, 4);
             b.resize(b.size() - 2);
         }},
        {"Psot below 14", 8, false,
         [](Bytes& b, std::size_t p, long long) {
             // Sets Psot to 10. A tile-part needs at least 14 bytes: 12 for the SOT segment and 2
             // for SOD.
             std::memset(&b[p], 0, 4);
             b[p + 3] = 10;
         }},
        {"fewer than 80 bytes", 1, false, [](Bytes& b, std::size_t, long long) { b.resize(79); }},
        {"no SOC", 1, false, [](Bytes& b, std::size_t, long long) { b[1] = 0x93; }},
        {"unknown marker code", 1, false, [](Bytes& b, std::size_t, long long) { b[3] = 0x30; }},
        {"marker length below 2", 1, false, [](Bytes& b, std::size_t, long long) { b[4] = b[5] = 0; }},
        {"two components", 1, false, [](Bytes& b, std::size_t, long long) { b[41] = 2; }},
        {"SIZ sampling factor 0", 1, false, [](Bytes& b, std::size_t, long long) { b[43] = 0; }},
        {"half-height chroma", 1, false, [](Bytes& b, std::size_t, long long) { b[47] = 2; }},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so the damage does not add up.
        Bytes b = good;
        c.damage(b, psot, sot);
        EXPECT_EQ(OmekJpc::AnalyzeCodestream(b.data(), static_cast<long long>(b.size()), c.requested, info), c.ok)
            << c.what;
    }

    Bytes imf = good;
    imf[6] = 0x04;
    imf[7] = 0x07;
    ASSERT_TRUE(OmekJpc::AnalyzeCodestream(imf.data(), static_cast<long long>(imf.size()), 1, info));
    EXPECT_EQ(info.rsiz, 0x0407);
    Bytes wide = good;
    wide[46] = 2;  // component 1 half as wide
    ASSERT_TRUE(OmekJpc::AnalyzeCodestream(wide.data(), static_cast<long long>(wide.size()), 1, info));
    EXPECT_TRUE(info.horizontalSubsampling);
}

TEST(Jp2kEncode, CodingAttributesOfAPlan)
{
    OmekJp2kSettings settings;
    // The slope thresholds span the 16-bit range: a negative input gives 0 and an input of 1 gives
    // 65535. The plan made from default settings carries -1 instead.
    EXPECT_EQ(OmekJp2kSlopeThreshold(0.5), 56360);
    EXPECT_EQ(OmekJp2kSlopeThreshold(-1), 0);
    EXPECT_EQ(OmekJp2kSlopeThreshold(1), 65535);
    EXPECT_EQ(OmekJp2kPlanFor(1920, 1080, 12, true, false, settings).slopeThreshold, -1);

    struct Case {
        int w, h, bits, levels;
        bool xyz, yuv;
        int profile, tileParts, steps, pocs;
    };
    // A cinema profile (4 for 2K, 5 for 4K) needs XYZ, 12 bits and no YUV; 2K loses it at six
    // levels while 4K keeps it. The 4096-wide rows get six tile-parts and two progression records.
    // The step counts are one low band plus three bands per level, 3 * 5 + 1 = 16 and 3 * 6 + 1 =
    // 19, but none are set at seven levels.
    const Case cases[] = {
        {2048, 858, 12, 5, true, false, 4, 3, 16, 0},   {4096, 1716, 12, 5, true, false, 5, 6, 16, 2},
        {2048, 858, 10, 5, true, false, 0, 3, 16, 0},   {1998, 1080, 12, 5, true, false, 4, 3, 16, 0},
        {2048, 858, 12, 6, true, false, 0, 3, 19, 0},   {4096, 2160, 12, 6, true, false, 5, 6, 19, 2},
        {2048, 858, 12, 5, false, false, 0, 3, 16, 0},  {2048, 858, 12, 5, true, true, 0, 3, 16, 0},
        {1920, 1080, 10, 7, false, false, 0, 3, 0, 0},
    };
    for (const Case& c : cases) {
        settings.waveletLevels = c.levels;
        const OmekJp2kPlan plan = OmekJp2kPlanFor(c.w, c.h, c.bits, c.xyz, c.yuv, settings);
        EXPECT_EQ(plan.profile, c.profile) << c.w << "x" << c.h << " " << c.bits;
        EXPECT_EQ(plan.tileParts, c.tileParts) << c.w << "x" << c.h;
        kdu_params params;
        OmekJp2kSetCoding(params, plan, settings, c.yuv);
        EXPECT_EQ(params.get_records("Qabs_steps"), c.steps) << c.levels << " levels";
        EXPECT_EQ(params.get_records("Porder"), c.pocs);
        // There is one precinct size per resolution, which is one more than the number of levels.
        EXPECT_EQ(params.get_records("Cprecincts"), c.levels + 1);
        int value = 0;
        ASSERT_TRUE(params.get("Qguard", 0, 0, value));
        EXPECT_EQ(value, c.tileParts == 6 ? 2 : 1);
        // Checks only that this record exists; its value is not compared.
        ASSERT_TRUE(params.get("Creslengths", 1, 0, value, 1));
    }
}

TEST(Jp2kEncode, CinemaProfilesAndXyzRoundTrip)
{
    struct Case {
        int w, h, bits, rsiz;
        bool poc;
    };
    // Rsiz in the stream is numbered differently from the plan's profile: the 2048x858 12-bit
    // picture has profile 4 in the plan test and Rsiz 3 here.
    const Case cases[] = {{2048, 858, 12, 3, false}, {4096, 1716, 12, 4, true}, {2048, 858, 10, 1, false}};
    for (const Case& c : cases) {
        const std::vector<std::uint16_t> picture = Picture(c.w, c.h);
        const Bytes cs = Encode(picture, c.w, c.h, c.bits, 1931);
        OmekJpcCodestreamInfo info;
        ASSERT_TRUE(OmekJpc::AnalyzeCodestream(cs.data(), static_cast<long long>(cs.size()), 1, info));
        EXPECT_EQ(info.rsiz, c.rsiz) << c.w << "x" << c.h << " " << c.bits;
        EXPECT_EQ(info.bitDepth, c.bits);
        // 0x5F is POC, the marker of progression changes; it is expected for the 4K picture only,
        // in line with the progression records of its plan.
        EXPECT_EQ(HasMainHeaderMarker(cs, 0x5F), c.poc);
        EXPECT_TRUE(HasMainHeaderMarker(cs, 0x55)) << "TLM";
        bool ok = false;
        const std::vector<std::uint16_t> back = Decode(cs, c.w, c.h, &ok);
        ASSERT_TRUE(ok);
        EXPECT_GT(Psnr(picture, back, c.bits), 40.0) << c.w << "x" << c.h;
        // Psnr leaves alpha out, so it is checked here on the first pixel.
        EXPECT_EQ(back[3], 0xFFFF);
    }
}

TEST(Jp2kEncode, Yuv422TenBitRoundTrip)
{
    const int w = 320, h = 180;
    const std::vector<std::uint16_t> picture = Picture(w, h);
    const Bytes cs = Encode(picture, w, h, 10, 274, true);
    OmekJpcCodestreamInfo info;
    ASSERT_TRUE(OmekJpc::AnalyzeCodestream(cs.data(), static_cast<long long>(cs.size()), 1, info));
    EXPECT_TRUE(info.horizontalSubsampling);
    bool ok = false;
    const std::vector<std::uint16_t> back = Decode(cs, w, h, &ok);
    ASSERT_TRUE(ok);
    // The limit is lower than for XYZ because 4:2:2 halves the chroma columns, and the
    // checkerboard edges lose detail there.
    EXPECT_GT(Psnr(picture, back, 10), 30.0);
}

TEST(Jp2kDecode, ImfAlphaSubsamplingAndSizes)
{
    const int w = 64, h = 48;
    const std::vector<std::uint16_t> picture = Picture(w, h);
    const Bytes good = Encode(picture, w, h, 8, 274);
    bool ok = false;

    // An IMF profile decodes as unrestricted; the caller's bytes stay.
    Bytes imf = good;
    imf[6] = 0x05;
    imf[7] = 0x01;
    const std::vector<std::uint16_t> fromImf = Decode(imf, w, h, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(imf[6], 0x05);
    EXPECT_EQ(imf[7], 0x01);
    // The changed Rsiz must not alter a single sample compared with the unchanged stream.
    EXPECT_EQ(fromImf, Decode(good, w, h));

    // The fourth component is the alpha sample.
    const std::vector<std::uint16_t> rgba = Decode(KitEncode(w, h, 4, 1, 1), w, h, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(rgba[3] >> 8, 0x12);

    // Chroma half as wide decodes through 4:2:2; half as high is refused.
    Decode(KitEncode(w, h, 3, 1, 2), w, h, &ok);
    EXPECT_TRUE(ok);
    Decode(KitEncode(w, h, 3, 2, 1), w, h, &ok);
    EXPECT_FALSE(ok);

    // Another size, an empty or damaged codestream fail.
    Decode(good, w + 2, h, &ok);
    // The stream is 64 wide and the caller asks for 66.
    EXPECT_FALSE(ok);
    Decode(Bytes(), w, h, &ok);
    EXPECT_FALSE(ok);
    // 60 bytes still hold the whole SIZ segment, which ends at 51, but fall short of the 80 bytes
    // the parser demands.
    Bytes cut(good.begin(), good.begin() + 60);
    Decode(cut, w, h, &ok);
    EXPECT_FALSE(ok);

    // Discarded levels give the reduced size.
    std::vector<std::uint16_t> out(static_cast<std::size_t>(w) * h * 4);
    // Unlike in Decode, the size starts at 0, so the import reports the size it finds: one
    // discarded level turns 64x48 into 32x24.
    int rw = 0, rh = 0;
    ASSERT_TRUE(OmekJp2kImport(reinterpret_cast<char*>(out.data()), static_cast<int>(out.size() * 2),
                               reinterpret_cast<const char*>(good.data()), static_cast<int>(good.size()), &rw, &rh,
                               false, 1, 274, 1));
    EXPECT_EQ(rw, w / 2);
    EXPECT_EQ(rh, h / 2);
}

TEST(Jp2kEncode, RefusesBadParameters)
{
    const std::vector<std::uint16_t> picture = Picture(16, 16);
    Bytes out(4096);
    int written = 0;
    OmekJp2kSettings settings;
    const char* in = reinterpret_cast<const char*>(picture.data());
    const int inSize = static_cast<int>(picture.size() * 2);
    char* o = reinterpret_cast<char*>(out.data());
    // Each call spoils one argument: a depth of 16 bits, 512 where the other calls pass 0, an
    // input one sample short (2046 of 2048 bytes), and room for only 64 output bytes.
    EXPECT_FALSE(OmekJp2kExport(o, &written, 4096, 0, in, inSize, 16, 16, 16, Colour(274), Colour(274), settings,
                                274, 1, false));
    EXPECT_FALSE(OmekJp2kExport(o, &written, 4096, 512, in, inSize, 16, 16, 8, Colour(274), Colour(274), settings,
                                274, 1, false));
    EXPECT_FALSE(OmekJp2kExport(o, &written, 4096, 0, in, inSize - 2, 16, 16, 8, Colour(274), Colour(274), settings,
                                274, 1, false));
    EXPECT_FALSE(OmekJp2kExport(o, &written, 64, 0, in, inSize, 16, 16, 8, Colour(274), Colour(274), settings, 274,
                                1, false));
    EXPECT_EQ(written, 0);
}

TEST(Jp2kInterop, OpenJpegAndFfmpegReadAndWrite)
{
    qemtest::TempDir dir;
    const int w = 256, h = 144;
    const Bytes ours = Encode(Picture(w, h), w, h, 12, 1931);
    const std::string j2k = dir.File("ours.j2k");
    WriteFile(j2k, ours);
    // Shell returns only text, so the exit status is echoed into it.
    const std::string dump = Shell("opj_decompress -i " + j2k + " -o " + dir.File("ours.pgx") + " 2>&1; echo rc=$?");
    EXPECT_NE(dump.find("rc=0"), std::string::npos) << dump;
    const std::string header = qemtest::ReadFile(dir.File("ours_0.pgx"));
    // The tool writes one PGX file per component. rfind from position 0 tests the prefix: unsigned
    // 12-bit samples, 256 by 144.
    EXPECT_EQ(header.rfind("PG ML + 12 256 144", 0), 0u) << header.substr(0, 30);

    // ffmpeg's OpenJPEG encoder writes, ffmpeg decodes the reference.
    const std::string theirs = dir.File("theirs.j2k");
    Shell("ffmpeg -v error -f lavfi -i testsrc2=size=96x64 -frames 1 -pix_fmt rgb24 -c:v libopenjpeg -format j2k -y " +
        theirs);
    Shell("ffmpeg -v error -i " + theirs + " -f rawvideo -pix_fmt rgb24 -y " + dir.File("ref.rgb"));
    const std::string cs = qemtest::ReadFile(theirs);
    const std::string ref = qemtest::ReadFile(dir.File("ref.rgb"));
    // Also stops the test when ffmpeg wrote nothing, before the loop below indexes ref.
    ASSERT_EQ(ref.size(), 96u * 64 * 3);
    bool ok = false;
    const std::vector<std::uint16_t> back = Decode(Bytes(cs.begin(), cs.end()), 96, 64, &ok);
    ASSERT_TRUE(ok);
    int worst = 0;
    // The cast matters because char may be signed, which would turn 200 into -56. A difference of
    // 1 is allowed for rounding between the two decoders.
    for (int i = 0; i < 96 * 64; ++i)
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs((back[static_cast<std::size_t>(i) * 4 + c] >> 8) -
                                             static_cast<unsigned char>(ref[static_cast<std::size_t>(i) * 3 + c])));
    EXPECT_LE(worst, 1);
}

TEST(Jp2kThreads, ParallelDecodesBesideEncodes)
{
    const int w = 128, h = 96;
    const std::vector<std::uint16_t> picture = Picture(w, h);
    // The reference results are made before any thread starts and are only read afterwards.
    const Bytes cs = Encode(picture, w, h, 12, 274);
    const std::vector<std::uint16_t> expected = Decode(cs, w, h);
    // Each thread counts in its own element, so no lock is needed; the counts are read after all
    // joins.
    std::vector<int> failures(6, 0);
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while the threads run. Threads 0 and 1
    // encode, 2 to 5 decode.
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i) {
                if (t < 2) {
                    // Compares byte for byte, so encoding must give the same stream every time,
                    // whatever runs beside it.
                    if (Encode(picture, w, h, 12, 274) != cs)
                        ++failures[static_cast<std::size_t>(t)];
                } else if (Decode(cs, w, h) != expected) {
                    ++failures[static_cast<std::size_t>(t)];
                }
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
}
