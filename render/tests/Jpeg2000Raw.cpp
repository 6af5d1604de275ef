/*
 * Makes the raw code-block input that the rate-control tests feed in. A picture is encoded, its
 * code-blocks are decoded and coded again through the kdu classes to learn every pass's length and
 * distortion, and the result is kept as a RawFrame. That frame is then serialised either as ADV
 * control and code streams, with big-endian words and ready-made slopes, or as one IPX packet
 * stream, with host-order words and plain distortions. Both writers walk the same block list, so
 * the two forms describe the same picture and can be compared with the same reference codestream.
 */
#include "render/tests/Jpeg2000Raw.h"

#include "platform/sdk/kakadu/kdu_block_coding.h"
#include "render/Jp2kRawImage.h"
#include "render/tests/Jpeg2000Support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace j2ktest {

void PutHost(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    std::uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

void PutBig(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

namespace {

// Serves a byte vector to the codestream reader. It keeps a reference only, so the vector must
// outlive it; at the end read returns a short count and then 0.
struct Source : kdu_compressed_source {
    const std::vector<std::uint8_t>& b;
    std::size_t pos = 0;
    explicit Source(const std::vector<std::uint8_t>& bytes) : b(bytes) {}
    int read(kdu_byte* out, int n) override
    {
        const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), b.size() - pos);
        std::memcpy(out, b.data() + pos, k);
        pos += k;
        return static_cast<int>(k);
    }
};

// The feasible points of a block's passes, with 16-bit slopes.
std::vector<std::uint16_t> HullSlopes(const RawBlock& b)
{
    Jp2kRawImage scratch(nullptr);
    Jp2kRawCodeBlock block;
    std::vector<Jp2kRawPass> passes(b.lengths.size());
    // Each pass holds its own length, not a running total, next to its distortion.
    for (std::size_t i = 0; i < passes.size(); ++i)
        passes[i] = {static_cast<std::uint16_t>(b.lengths[i]), static_cast<float>(b.distortions[i])};
    block.pass = passes.data();
    block.passes = static_cast<int>(passes.size());
    // Slopes only: the records come from a pool that scratch owns.
    qemrender_jpeg2000_codestream_param p = Param(64, 64);
    int valid = 0;
    qemrender_jpeg2000_codestream_param_validate(&p, 3, &valid);
    scratch.Init(&p);
    Jp2kConvexHull(&scratch, &block);
    std::vector<std::uint16_t> slopes(passes.size(), 0);
    // Record pass numbers start at 1. Passes that are not on the hull keep slope 0: if passes 1
    // and 3 of three remain, the result is {s1, 0, s3}. The values are copied out because the
    // records vanish with scratch.
    for (int i = 0; i < block.record_count; ++i)
        slopes[static_cast<std::size_t>(block.records[i].pass - 1)] = block.records[i].slope;
    return slopes;
}

}  // namespace

// Returns the reference codestream, its coded blocks and parameters that fit them. Blocks are
// listed by component, resolution, band and then raster order, which both stream writers rely on.
RawFrame MakeRawFrame(QemRenderContext* context, int width, int height, unsigned seed)
{
    RawFrame frame;
    qemrender_jpeg2000_codestream_param p = Param(width, height);
    int valid = 0;
    qemrender_jpeg2000_codestream_param_validate(&p, 0, &valid);
    EXPECT_EQ(valid, 1);
    const Encoded e = Encode(context, Picture(width, height, 3, seed), width, height, p);
    EXPECT_EQ(e.status, 1);
    frame.reference = e.bytes;

    Source source(frame.reference);
    kdu_codestream cs;
    cs.create(&source);
    kdu_tile tile = cs.open_tile(kdu_coords(0, 0));
    std::vector<int> steps;
    for (int c = 0; c < 3; ++c) {
        kdu_tile_comp tc = tile.access_component(c);
        for (int r = 0; r < tc.get_num_resolutions(); ++r) {
            kdu_resolution res = tc.access_resolution(r);
            for (int band = res.get_min_band(); band <= res.get_max_band(); ++band) {
                kdu_subband sb = res.access_subband(band);
                // Step sizes are collected once per band, from component 0 alone, lowest
                // resolution first. That is the order in which they are set on the parameters at
                // the end.
                if (c == 0)
                    steps.push_back(sb.get_step_record());
                kdu_dims blocks;
                sb.get_valid_blocks(blocks);
                for (int y = 0; y < blocks.size.y; ++y)
                    for (int x = 0; x < blocks.size.x; ++x) {
                        // Works on a copy, so decoding does not alter the codestream's own block.
                        // Blocks without passes are left out and appear in neither stream.
                        kdu_block copy = *sb.open_block(kdu_coords(blocks.pos.x + x, blocks.pos.y + y));
                        if (copy.num_passes == 0)
                            continue;
                        kdu_block_decoder().decode(&copy);
                        // One guard bit fewer than OpenJPEG writes: the
                        // same bit-planes, one missing plane fewer.
                        EXPECT_GE(copy.missing_msbs, 1);
                        kdu_block coded;
                        coded.size = copy.size;
                        coded.band_type = copy.band_type;
                        // K_max_prime and missing_msbs drop together, so the number of coded
                        // planes stays the same: 10 and 3 become 9 and 2, still 7 planes. A block
                        // with no missing plane would go negative, hence the expectation above.
                        coded.K_max_prime = copy.K_max_prime - 1;
                        coded.missing_msbs = copy.missing_msbs - 1;
                        coded.sample_buffer = copy.sample_buffer;
                        kdu_block_encoder().encode(&coded);
                        RawBlock raw{c, r, band, y, x, coded.missing_msbs, coded.pass_lengths, coded.pass_distortions,
                                     coded.byte_buffer};
                        frame.blocks.push_back(raw);
                    }
            }
        }
    }
    cs.destroy();
    // Puts the step sizes read from the codestream into the parameters, so that a codestream built
    // from these blocks declares the quantisation they were made with. The changed parameters have
    // to be validated again.
    qemrender_jpeg2000_codestream_param_set_stepsizes(&p, steps.data(), static_cast<int>(steps.size()));
    qemrender_jpeg2000_codestream_param_validate(&p, 0, &valid);
    EXPECT_EQ(valid, 1);
    frame.param = p;
    return frame;
}

// Writes one control and one code stream per component. A block's header and pass words go to the
// control stream and its bytes, in the same order, to the code stream, so the two must be read in
// step.
AdvStreams MakeAdv(const RawFrame& frame, int levels)
{
    AdvStreams s;
    for (int c = 0; c < 3; ++c) {
        PutBig(s.code[c], 0xfffffff0u);
        // Band by band, each in raster order.
        for (const RawBlock& b : frame.blocks) {
            if (b.component != c)
                continue;
            const int passes = static_cast<int>(b.lengths.size());
            // Levels count down from the finest. With 5 levels, resolution 5 is level 0 and
            // resolution 1 is level 4; LL belongs to resolution 0 but shares level 4.
            const int m = levels - b.resolution - (b.band == 0 ? 1 : 0);
            const std::uint32_t header = 0x80000000u | (static_cast<std::uint32_t>(passes) << 25) |
                                         (static_cast<std::uint32_t>(b.band & 1) << 17) |
                                         (static_cast<std::uint32_t>(b.band >> 1) << 16) |
                                         (static_cast<std::uint32_t>(m) << 12) |
                                         (static_cast<std::uint32_t>(c) << 10) |
                                         (static_cast<std::uint32_t>(b.missing) << 6) | static_cast<std::uint32_t>(passes);
            PutBig(s.control[c], header);
            const std::vector<std::uint16_t> slopes = HullSlopes(b);
            int cumulative = 0;
            for (int k = 0; k < passes; ++k) {
                cumulative += b.lengths[static_cast<std::size_t>(k)];
                // The last pass is marked feasible even when it is off the hull, because the
                // parser refuses a block whose last pass is not.
                const bool feasible = slopes[static_cast<std::size_t>(k)] != 0 || k == passes - 1;
                // Brings the 16-bit slope down to the field's range: 60000 becomes 7500, and even
                // 65535 gives 8191, below the 14-bit limit.
                const std::uint32_t slope = slopes[static_cast<std::size_t>(k)] / 8u;
                PutBig(s.control[c], static_cast<std::uint32_t>(cumulative) | (feasible ? 0x8000u : 0u) | (slope << 16));
            }
            std::vector<std::uint8_t> bytes = b.bytes;
            // Every block starts on a 4-byte boundary, so 5 bytes are padded to 8. The pass words
            // still count only the real bytes.
            bytes.resize((bytes.size() + 3) & ~std::size_t{3}, 0);
            s.code[c].insert(s.code[c].end(), bytes.begin(), bytes.end());
        }
    }
    return s;
}

// Writes the info packet, the block count, the control packets of all blocks and then their data
// in 128-byte chunks. Each packet is an id, a length in words and a payload.
std::vector<std::uint8_t> MakeIpx(const RawFrame& frame, int levels, bool extraSkipped)
{
    // Where the 12 pass slots of a 128-byte half keep their 16-bit lengths. Index 8 is not used,
    // since in the first half it would overwrite the word at byte 48.
    static const int kLength[12] = {1, 0, 9, 3, 2, 11, 5, 4, 13, 7, 6, 15};
    static const int kDistortion[3] = {16, 0, 24};
    std::vector<std::uint8_t> out;
    PutHost(out, 0xffff0001u);
    PutHost(out, 2);
    PutHost(out, static_cast<std::uint32_t>(levels));
    PutHost(out, 0);  // code-blocks of 32
    PutHost(out, 0xffff0402u);
    PutHost(out, 1);
    PutHost(out, static_cast<std::uint32_t>(frame.blocks.size()));
    for (const RawBlock& b : frame.blocks) {
        const int passes = static_cast<int>(b.lengths.size());
        const int c = levels - b.resolution - (b.band == 0 ? 1 : 0);
        const std::uint32_t id = 0xf0000000u | (static_cast<std::uint32_t>(b.component) << 19) |
                                 (static_cast<std::uint32_t>(c) << 16) | (static_cast<std::uint32_t>(b.band) << 14) |
                                 (static_cast<std::uint32_t>(b.column) << 8) | (static_cast<std::uint32_t>(b.row) << 2);
        // Rounds up passes + 2 to groups of 24, the 2 being the empty slots of the first plane: 22
        // passes fit one packet, 23 need two.
        const int packets = (passes + 2 + 23) / 24;
        for (int packet = 0; packet < packets; ++packet) {
            std::uint8_t value[256] = {};
            if (packet == 0) {
                const std::uint32_t w = static_cast<std::uint32_t>(b.missing) | (static_cast<std::uint32_t>((passes + 2) / 3) << 5);
                std::memcpy(value + 48, &w, 2);
            }
            for (int slot = 24 * packet; slot < 24 * packet + 24; ++slot) {
                const int pass = slot - 2;
                if (pass < 0 || pass >= passes)
                    continue;
                // Slots 0 to 11 use the first half and 12 to 23 the second. Pass 12 sits in slot
                // 14, so its length goes to byte 128 + 32 + 18 = 178 and its distortion to byte
                // 128 + 96 = 224.
                std::uint8_t* half = value + 128 * ((slot % 24) / 12);
                const int t = slot % 12;
                const std::uint16_t length = static_cast<std::uint16_t>(b.lengths[static_cast<std::size_t>(pass)]);
                std::memcpy(half + 32 + 2 * kLength[t], &length, 2);
                const float d = static_cast<float>(b.distortions[static_cast<std::size_t>(pass)] * 1000000.0);
                std::uint32_t bits;
                std::memcpy(&bits, &d, 4);
                const std::uint32_t w = ((bits & 0x7f800000u) << 1) | (bits & 0x7fffffu);
                std::memcpy(half + 4 * (kDistortion[t % 3] + t / 3), &w, 4);
            }
            // The packet number occupies the two bits below the row, so it has to stay under 4.
            PutHost(out, id | static_cast<std::uint32_t>(packet));
            PutHost(out, 64);
            out.insert(out.end(), value, value + 256);
        }
    }
    PutHost(out, 0xf09e0000u);
    PutHost(out, 64);
    out.insert(out.end(), 256, 0);
    // A packet of 32766 words with an id that no block uses, placed before the data so that a
    // parser which mishandles it loses the blocks.
    if (extraSkipped) {
        PutHost(out, 0x12345678u);
        PutHost(out, 32766);
        out.insert(out.end(), 32766 * 4, 0x77);
    }
    for (const RawBlock& b : frame.blocks) {
        const int c = levels - b.resolution - (b.band == 0 ? 1 : 0);
        // An empty block still gets one chunk, so that a packet with the last-chunk flag exists
        // for it. 300 bytes make three chunks, the last with 44 bytes and zero padding.
        const int chunks = std::max(1, static_cast<int>((b.bytes.size() + 127) / 128));
        for (int i = 0; i < chunks; ++i) {
            // The fields sit at other bit positions than in the control id, so the two keys cannot
            // be exchanged. The chunk number has the ten bits below the 0x400 flag.
            const std::uint32_t key = (static_cast<std::uint32_t>(b.component) << 28) | (static_cast<std::uint32_t>(c) << 25) |
                                      (static_cast<std::uint32_t>(b.band) << 23) | (static_cast<std::uint32_t>(b.column) << 17) |
                                      (static_cast<std::uint32_t>(b.row) << 11) | (i == chunks - 1 ? 0x400u : 0u) |
                                      static_cast<std::uint32_t>(i);
            PutHost(out, key);
            PutHost(out, 32);
            std::uint8_t chunk[128] = {};
            const std::size_t from = static_cast<std::size_t>(i) * 128;
            const std::size_t n = std::min<std::size_t>(128, b.bytes.size() - std::min(from, b.bytes.size()));
            if (n)
                std::memcpy(chunk, b.bytes.data() + from, n);
            out.insert(out.end(), chunk, chunk + 128);
        }
    }
    return out;
}

}  // namespace j2ktest
