// The kit's block level against OpenJPEG: codestreams OpenJPEG wrote are
// taken apart into code-blocks and written again, block by block and
// through the block coder, and must decode to the same samples.
#include "platform/sdk/kakadu/kdu_block_coding.h"
#include "platform/sdk/kakadu/kdu_coding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Checks that the block coder and the codestream classes keep a picture's samples, all in memory.
// Encode compresses the picture from Picture into a VectorTarget, Decode renders the bytes back
// through a VectorSource, and Rewrite opens one codestream for reading and one for writing and
// moves the blocks across. The tests compare decoded samples, guard bits read straight from the
// header bytes, and random blocks that pass through encoder and decoder without a codestream. A
// source or target is declared before the codestream that uses it and must outlive it.
struct VectorTarget : kdu_compressed_target {
    std::vector<std::uint8_t> bytes;
    // The next write goes to pos, which may lie inside the bytes already written; rewriteEnd keeps
    // the old end during a rewrite and is -1 otherwise.
    std::int64_t pos = 0, rewriteEnd = -1;
    bool write(const kdu_byte* b, int n) override
    {
        // The vector grows only when a write passes its end, so a rewrite replaces bytes in place
        // and leaves those behind it alone.
        if (pos + n > static_cast<std::int64_t>(bytes.size()))
            bytes.resize(static_cast<std::size_t>(pos + n));
        std::memcpy(bytes.data() + pos, b, static_cast<std::size_t>(n));
        pos += n;
        return true;
    }
    // Steps back from the current end. After 100 bytes, a back of 60 puts pos at 40; ten bytes
    // then replace 40 to 49, and end_rewrite returns pos to 100. Rewrites do not nest, because
    // there is one saved end.
    bool start_rewrite(kdu_long back) override
    {
        rewriteEnd = pos;
        pos -= back;
        return pos >= 0;
    }
    bool end_rewrite() override
    {
        pos = rewriteEnd;
        rewriteEnd = -1;
        return true;
    }
};

// Keeps a reference to the vector, not a copy, so the vector must live as long as the source.
struct VectorSource : kdu_compressed_source {
    const std::vector<std::uint8_t>& bytes;
    std::size_t pos = 0;
    explicit VectorSource(const std::vector<std::uint8_t>& b) : bytes(b) {}
    int read(kdu_byte* out, int n) override
    {
        // Near the end this gives fewer bytes than asked for, and 0 once everything is read.
        const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), bytes.size() - pos);
        std::memcpy(out, bytes.data() + pos, k);
        pos += k;
        return static_cast<int>(k);
    }
};

// A 12-bit picture with gradients, edges and noise, interleaved RGB.
std::vector<std::uint16_t> Picture(int w, int h)
{
    std::vector<std::uint16_t> p(static_cast<std::size_t>(w * h * 3));
    // The fixed seed makes each call with the same size return the same picture, so two encodings
    // can be compared with each other.
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // Without noise the value lies between 500 and 3800; the noise adds at most 63, so
                // the clamp to 4095 below is not reached.
                double v = 2000 + 1500 * std::sin(x * 0.05 * (c + 1)) * std::cos(y * 0.07) + ((x / 16 + y / 16) % 2) * 300;
                v += static_cast<int>(rng() % 64);
                // The factor 16 moves the 12-bit range into 16 bits: 2000.5 becomes 32008. It is
                // applied before the cast, so part of the fraction survives in the low four bits.
                p[static_cast<std::size_t>((y * w + x) * 3 + c)] = static_cast<std::uint16_t>(std::max(0.0, std::min(4095.0, v)) * 16);
            }
    return p;
}

// Codes the picture as one tile of three 12-bit components. A negative guard leaves Qguard unset,
// which lets the test see the default.
std::vector<std::uint8_t> Encode(int w, int h, bool reversible, int order, double bytes, int guard = -1)
{
    siz_params siz;
    siz.set("Scomponents", 0, 0, 3);
    for (int c = 0; c < 3; ++c) {
        siz.set("Sprecision", c, 0, 12);
        siz.set("Sdims", c, 0, h);
        siz.set("Sdims", c, 1, w);
    }
    VectorTarget target;
    kdu_codestream cs;
    cs.create(&siz, &target);
    kdu_params& a = *cs.access_siz();
    a.set("Clevels", 0, 0, 4);
    a.set("Cblk", 0, 0, 32);
    a.set("Cblk", 0, 1, 32);
    a.set("Corder", 0, 0, order);
    a.set("Cycc", 0, 0, true);
    a.set("Ckernels", 0, 0, reversible ? 1 : 0);
    a.set("Cuse_precincts", 0, 0, true);
    a.set("Cprecincts", 0, 0, 64);
    a.set("Cprecincts", 0, 1, 64);
    a.set("Cprecincts", 4, 0, 32);
    a.set("Cprecincts", 4, 1, 32);
    if (guard >= 0)
        a.set("Qguard", 0, 0, guard);
    const std::vector<std::uint16_t> picture = Picture(w, h);
    kdu_stripe_compressor compressor;
    const kdu_long layer = static_cast<kdu_long>(bytes);
    compressor.start(cs, 1, &layer);
    // The three components share one interleaved buffer: each starts at its own offset, takes
    // every third value, and moves on by 3 * w values per row.
    const int offsets[3] = {0, 1, 2}, gaps[3] = {3, 3, 3}, rows[3] = {3 * w, 3 * w, 3 * w}, prec[3] = {16, 16, 16};
    const int heights[3] = {h, h, h};
    compressor.push_stripe(picture.data(), heights, offsets, gaps, rows, prec);
    EXPECT_TRUE(compressor.finish());
    cs.destroy();
    target.bytes.resize(static_cast<std::size_t>(target.pos));
    return target.bytes;
}

std::vector<std::uint16_t> Decode(const std::vector<std::uint8_t>& bytes)
{
    VectorSource source(bytes);
    kdu_codestream cs;
    cs.create(&source);
    kdu_channel_mapping mapping;
    mapping.configure(cs);
    kdu_region_decompressor d;
    const kdu_dims dims = d.get_rendered_image_dims(cs, &mapping, -1, 0);
    std::vector<std::uint16_t> out(static_cast<std::size_t>(dims.area() * 3));
    d.start(cs, &mapping, -1, 0, 0, dims);
    const int offsets[3] = {0, 1, 2};
    // The whole image is asked for in a single process call, so incomplete starts as the full
    // region.
    kdu_dims incomplete = dims, fresh;
    d.process(out.data(), offsets, 3, dims.pos, 3 * dims.size.x, 0, 0, incomplete, fresh, 16);
    d.finish();
    cs.destroy();
    return out;
}

// Copies every block of the input into a new codestream of the same
// attributes; through the block coder when recode is set.
std::vector<std::uint8_t> Rewrite(const std::vector<std::uint8_t>& bytes, bool recode)
{
    VectorSource source(bytes);
    kdu_codestream in;
    in.create(&source);
    siz_params siz;
    // Only the kdu_params part is assigned, which carries the input's coding attributes into the
    // new codestream.
    static_cast<kdu_params&>(siz) = *in.access_siz();
    VectorTarget target;
    kdu_codestream out;
    out.create(&siz, &target);
    // Tile (0, 0) is enough because Encode sets no tiling.
    kdu_tile ti = in.open_tile(kdu_coords(0, 0));
    kdu_tile to = out.open_tile(kdu_coords(0, 0));
    for (int c = 0; c < ti.get_num_components(); ++c) {
        kdu_tile_comp ci = ti.access_component(c), co = to.access_component(c);
        for (int r = 0; r < ci.get_num_resolutions(); ++r) {
            kdu_resolution ri = ci.access_resolution(r), ro = co.access_resolution(r);
            for (int b = ri.get_min_band(); b <= ri.get_max_band(); ++b) {
                kdu_subband si = ri.access_subband(b), so = ro.access_subband(b);
                kdu_dims blocks;
                si.get_valid_blocks(blocks);
                for (int y = 0; y < blocks.size.y; ++y)
                    for (int x = 0; x < blocks.size.x; ++x) {
                        const kdu_coords idx(blocks.pos.x + x, blocks.pos.y + y);
                        kdu_block* bi = si.open_block(idx);
                        kdu_block* bo = so.open_block(idx);
                        bo->missing_msbs = bi->missing_msbs;
                        // A block without passes holds nothing to decode, so it takes the plain
                        // copy even when recode is set.
                        if (recode && bi->num_passes > 0) {
                            // Decoding works on a copy, so the samples never land in the input's
                            // own block.
                            kdu_block copy = *bi;
                            kdu_block_decoder().decode(&copy);
                            bo->sample_buffer = copy.sample_buffer;
                            bo->num_passes = bi->num_passes;
                            kdu_block_encoder().encode(bo);
                            // The coder has to arrive at the input's pass count, also for blocks
                            // that a byte limit left with fewer passes.
                            EXPECT_EQ(bo->num_passes, bi->num_passes);
                        } else {
                            bo->num_passes = bi->num_passes;
                            bo->pass_lengths = bi->pass_lengths;
                            bo->byte_buffer = bi->byte_buffer;
                        }
                    }
            }
        }
    }
    EXPECT_TRUE(out.ready_for_flush());
    EXPECT_EQ(out.flush(nullptr, 0, nullptr, false, false, 0.0), 1);
    out.destroy();
    in.destroy();
    target.bytes.resize(static_cast<std::size_t>(target.pos));
    return target.bytes;
}

// The guard bits of the main header's QCD marker segment (0xFF5C, then
// Lqcd and Sqcd, whose top three bits are the guard bits); -1 without one.
int MainHeaderGuardBits(const std::vector<std::uint8_t>& bytes)
{
    std::size_t at = 2;  // after SOC
    // The bound keeps the marker, the length and the first byte behind it inside the vector.
    while (at + 4 < bytes.size() && bytes[at] == 0xff) {
        const int marker = bytes[at + 1];
        if (marker == 0x90)  // SOT: the main header has ended
            break;
        const std::size_t length = static_cast<std::size_t>(bytes[at + 2]) << 8 | bytes[at + 3];
        if (marker == 0x5c)
            return bytes[at + 4] >> 5;
        // The length counts its own two bytes but not the marker. The SIZ segment of three
        // components has length 47, so from 2 the walk goes to 51.
        at += 2 + length;
    }
    return -1;
}

}  // namespace

TEST(KakaduKit, GuardBitsReachTheCodestream)
{
    const std::vector<std::uint16_t> plain = Decode(Encode(64, 48, false, 0, 0.0));
    EXPECT_EQ(MainHeaderGuardBits(Encode(64, 48, false, 0, 0.0)), 2);  // OpenJPEG's default
    // At least two (OpenJPEG's own step sizes need them), at most seven.
    for (auto [guard, coded] : {std::pair{1, 2}, {3, 3}, {5, 5}, {9, 7}}) {
        SCOPED_TRACE(guard);
        const std::vector<std::uint8_t> bytes = Encode(64, 48, false, 0, 0.0, guard);
        EXPECT_EQ(MainHeaderGuardBits(bytes), coded);
        // More guard bits change the headroom, not the picture.
        const std::vector<std::uint16_t> decoded = Decode(bytes);
        ASSERT_EQ(decoded.size(), plain.size());
        int worst = 0;
        for (std::size_t k = 0; k < plain.size(); ++k)
            worst = std::max(worst, std::abs(static_cast<int>(decoded[k]) - static_cast<int>(plain[k])));
        // Samples are on the 16-bit scale, where one 12-bit step is 16, so two steps of rounding
        // difference are allowed.
        EXPECT_LE(worst, 16 * 2);
    }
}

TEST(KakaduKit, BlockCoderRoundTrip)
{
    std::mt19937 rng(3);
    for (int band = 0; band < 4; ++band) {
        for (int trial = 0; trial < 20; ++trial) {
            kdu_block b;
            b.size = kdu_coords(1 + static_cast<int>(rng() % 64), 1 + static_cast<int>(rng() % 64));
            if (b.size.x * b.size.y > 4096)
                b.size.y = 4096 / b.size.x;
            b.band_type = band;
            b.K_max_prime = 12;
            // Zero to three missing planes leave 9 to 12 coded ones.
            b.missing_msbs = static_cast<int>(rng() % 4);
            const int planes = b.K_max_prime - b.missing_msbs;
            b.sample_buffer.resize(static_cast<std::size_t>(b.size.x * b.size.y));
            for (auto& v : b.sample_buffer) {
                // The random shift makes small magnitudes frequent, and m stays below 1 << (planes
                // - 1).
                const int m = static_cast<int>(rng() % (1u << (rng() % planes)));
                v = (rng() % 3 == 0) ? 0 : ((rng() & 1) ? -m : m);
            }
            // One sample must reach the top plane, or missing_msbs would be wrong for the block.
            // With 9 planes it is 256 while the others stay at or below 255.
            b.sample_buffer[0] = (1 << (planes - 1));
            kdu_block_encoder().encode(&b);
            // The top plane has a cleanup pass only and the others have three passes: 9 planes
            // give 25.
            ASSERT_EQ(b.num_passes, 3 * planes - 2);
            kdu_block d = b;
            // Cleared so that the comparison sees only what the decoder produced.
            d.sample_buffer.clear();
            kdu_block_decoder().decode(&d);
            ASSERT_EQ(d.sample_buffer, b.sample_buffer) << "band " << band << " trial " << trial;
        }
    }
}

TEST(KakaduKit, BlocksOfOpenJpegCodestreamsWrittenAgainDecodeAlike)
{
    // The cases use each order from 0 to 4 once, mixing both kernels and different byte limits.
    struct Case {
        bool reversible;
        int order;
        double bytes;
    } cases[] = {{false, 4, 20000}, {true, 0, 0}, {false, 2, 8000}, {true, 3, 30000}, {false, 1, 0}};
    for (const Case& c : cases) {
        // 200 x 136 is no multiple of the block size, so blocks at the edges are smaller.
        const std::vector<std::uint8_t> original = Encode(200, 136, c.reversible, c.order, c.bytes);
        const std::vector<std::uint16_t> reference = Decode(original);
        // This and the next check keep the comparison from passing on an empty or flat picture.
        ASSERT_GT(original.size(), 1000u);
        ASSERT_NE(*std::min_element(reference.begin(), reference.end()),
                  *std::max_element(reference.begin(), reference.end()));
        for (bool recode : {false, true}) {
            const std::vector<std::uint8_t> rewritten = Rewrite(original, recode);
            // Equality is exact even for the irreversible kernel, since the quantised coefficients
            // are carried over and not computed again.
            EXPECT_EQ(Decode(rewritten), reference) << "order " << c.order << " recode " << recode;
        }
    }
}
