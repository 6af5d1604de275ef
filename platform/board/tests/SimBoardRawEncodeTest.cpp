// The board's raw encode forms read back as the host's rate control reads
// them, from the forms' definition: each control stream's code-block
// headers and pass words, each code-byte stream's blocks, placed in their
// subbands by the block counts of a codestream of the same size. Every pass
// kept, the blocks go into a codestream of the kit, which OpenJPEG decodes
// close to the picture.
#include "platform/board/SimBoardCodec.h"
#include "platform/sdk/kakadu/kdu_codestream.h"
#include "testing/jp2k/OpjCodestream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

using namespace qemboard::sim;

namespace {

class MemoryTarget : public kdu_compressed_target {
public:
    bool write(const kdu_byte* buffer, int bytes) override
    {
        out.insert(out.end(), buffer, buffer + bytes);
        return true;
    }
    std::vector<std::uint8_t> out;
};

struct RawBlock {
    int group = 0;
    int missing = 0;
    int passes = 0;
    std::vector<std::uint8_t> bytes;
};
// The blocks of a subband (component, resolution, band) in stream order.
using RawBlocks = std::map<std::tuple<int, int, int>, std::vector<RawBlock>>;

std::uint32_t Be(const std::vector<std::uint8_t>& s, std::size_t at)
{
    return jp2ktest::Be32(s.data() + at);
}

// One control stream and its code-byte stream. Headers: bit 31, passes in
// bits 25-30 and 0-5, position group 21-22, band bits 17 (+1) and 16 (+2),
// level 12-14, missing bit-planes 6-9; then one word per pass, its
// cumulative length in bits 0-14. The code bytes follow a header word
// 0xFFFFFFF0, each block's padded to 4. In the wide form channel 0 names
// level m + 1 and channels 1 to 3 the highest resolution's band k.
bool ReadStreams(const std::vector<std::uint8_t>& control, const std::vector<std::uint8_t>& code, int component,
                 int channel, bool wide, int levels, RawBlocks& out)
{
    if (code.size() < 8 || Be(code, 0) != 0xfffffff0u || control.size() % 4 != 0)
        return false;
    std::size_t at = 0, bytes = 4;
    while (at < control.size()) {
        const std::uint32_t h = Be(control, at);
        at += 4;
        const int passes = static_cast<int>(h & 0x3f);
        if (!(h & 0x80000000u) || static_cast<int>((h >> 25) & 0x3f) != passes)
            return false;
        int band = static_cast<int>(((h >> 17) & 1) + 2 * ((h >> 16) & 1));
        int level = static_cast<int>((h >> 12) & 7);
        if (wide && channel == 0)
            level += 1;
        if (wide && channel > 0) {
            level = 0;
            band = channel;
        }
        RawBlock b;
        b.group = wide && channel > 0 ? static_cast<int>((h >> 21) & 3) : 0;
        b.missing = static_cast<int>((h >> 6) & 0xf);
        b.passes = passes;
        std::uint32_t total = 0;
        for (int k = 0; k < passes; ++k, at += 4) {
            if (at + 4 > control.size())
                return false;
            total = Be(control, at) & 0x7fff;
        }
        if (bytes + total > code.size())
            return false;
        b.bytes.assign(code.begin() + static_cast<std::ptrdiff_t>(bytes),
                       code.begin() + static_cast<std::ptrdiff_t>(bytes + total));
        bytes += (total + 3) / 4 * 4;
        const int resolution = levels - level - (band == 0 ? 1 : 0);
        out[{component, resolution, band}].push_back(std::move(b));
    }
    return true;
}

// The blocks into a codestream of three components of width x height at
// 12 bits: 9/7, the colour transform, 32 x 32 code-blocks, the steps.
// Placed is false when a subband's blocks do not fill it once each.
std::vector<std::uint8_t> Codestream(RawBlocks& blocks, int width, int height, const RawEncodeParams& p, bool wide,
                                     bool* placed)
{
    *placed = true;
    MemoryTarget target;
    siz_params siz;
    siz.set("Sprofile", 0, 0, 2);
    siz.set("Scomponents", 0, 0, 3);
    for (int c = 0; c < 3; ++c) {
        siz.set("Ssigned", c, 0, false);
        siz.set("Sprecision", c, 0, 12);
        siz.set("Sdims", c, 0, height);
        siz.set("Sdims", c, 1, width);
        siz.set("Ssampling", c, 0, 1);
        siz.set("Ssampling", c, 1, 1);
    }
    siz.set("Stiles", 0, 0, height);
    siz.set("Stiles", 0, 1, width);
    siz.finalize_all();
    kdu_codestream cs;
    cs.create(&siz, &target);
    kdu_params& a = *cs.access_siz();
    a.set("Cycc", 0, 0, true);
    a.set("Clayers", 0, 0, 1);
    a.set("Clevels", 0, 0, p.levels);
    a.set("Ckernels", 0, 0, 0);
    a.set("Cblk", 0, 0, p.blockHeight);
    a.set("Cblk", 0, 1, p.blockWidth);
    a.set("Cuse_precincts", 0, 0, false);
    for (std::size_t i = 0; i < p.steps.size(); ++i) {
        const std::uint32_t v = p.steps[i];
        a.set("Qabs_steps", static_cast<int>(i), 0, (1.0 + (v & 0x7ff) / 2048.0) / static_cast<double>(1u << (v >> 11)));
    }
    a.set("Qguard", 0, 0, p.guardBits);
    a.finalize_all();
    kdu_tile tile = cs.open_tile(kdu_coords(0, 0));
    for (int c = 0; c < tile.get_num_components(); ++c) {
        kdu_tile_comp tc = tile.access_component(c);
        for (int r = 0; r < tc.get_num_resolutions(); ++r) {
            kdu_resolution res = tc.access_resolution(r);
            for (int band = res.get_min_band(); band <= res.get_max_band(); ++band) {
                kdu_subband subband = res.access_subband(band);
                kdu_dims valid;
                subband.get_valid_blocks(valid);
                const int across = valid.size.x;
                // Stream order: row by row; blocks of position group q in
                // the columns q, q + 3, ... of their rows.
                std::map<std::pair<int, int>, const RawBlock*> grid;
                std::map<int, int> counts;
                const bool grouped = wide && r == p.levels && band > 0;
                for (const RawBlock& b : blocks[{c, r, band}]) {
                    const int n = counts[b.group]++;
                    int row = n / across, column = n % across;
                    if (grouped) {
                        const int perRow = (across - b.group + 2) / 3;
                        row = n / perRow;
                        column = b.group + 3 * (n % perRow);
                    }
                    *placed = *placed && grid.emplace(std::make_pair(row, column), &b).second;
                }
                *placed = *placed && static_cast<long long>(grid.size()) == valid.area();
                for (int y = 0; y < valid.size.y; ++y)
                    for (int x = 0; x < across; ++x) {
                        kdu_block* out = subband.open_block(kdu_coords(valid.pos.x + x, valid.pos.y + y));
                        out->num_passes = 0;
                        const auto it = grid.find({y, x});
                        if (it != grid.end() && it->second->passes > 0) {
                            const RawBlock& b = *it->second;
                            out->missing_msbs = b.missing;
                            out->num_passes = b.passes;
                            out->pass_lengths.assign(static_cast<std::size_t>(b.passes), 0);
                            out->pass_lengths.back() = static_cast<int>(b.bytes.size());
                            out->pass_slopes.assign(static_cast<std::size_t>(b.passes), 0);
                            out->pass_slopes.back() = 1;
                            out->byte_buffer = b.bytes;
                        }
                        subband.close_block(out);
                    }
            }
        }
    }
    tile.close();
    cs.flush(nullptr, 0, nullptr, false, false, 0.0);
    cs.destroy();
    return target.out;
}

}  // namespace

TEST(BoardRawEncode, StreamsReadBackAsTheHostReadsThemDecodeCloseToThePicture)
{
    const int width = 256, height = 64, levels = 3;
    auto sample = [](int x, int y, int c) {
        const double v = 2048.0 + 1400.0 * std::sin(0.29 * x + c) * std::cos(0.17 * y) + 5.0 * (x - y);
        return static_cast<int>(std::max(0.0, std::min(4095.0, v)));
    };
    Picture picture(3);
    for (int c = 0; c < 3; ++c) {
        PictureComponent& k = picture[static_cast<std::size_t>(c)];
        k.width = width;
        k.height = height;
        k.precision = 12;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                k.samples.push_back(sample(x, y, c));
    }
    RawEncodeParams params;
    params.levels = levels;
    params.blockWidth = params.blockHeight = 32;
    params.bitDepth = 12;
    // Every band's step 2^(12 - 14).
    params.steps.assign(3 * levels + 1, 14u << 11);
    const struct {
        const char* name;
        bool wide;
    } cases[] = {{"RAW2K", false}, {"RAW4K", true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        params.guardBits = k.wide ? 2 : 1;
        std::vector<std::uint8_t> streams[24];
        std::string why;
        ASSERT_TRUE(k.wide ? EncodeRaw4K(picture, params, streams, why) : EncodeRaw2K(picture, params, streams, why))
            << why;
        RawBlocks blocks;
        for (int c = 0; c < 3; ++c) {
            if (!k.wide) {
                ASSERT_TRUE(ReadStreams(streams[c], streams[3 + c], c, 0, false, levels, blocks)) << c;
                continue;
            }
            for (int channel = 0; channel < 4; ++channel)
                ASSERT_TRUE(ReadStreams(streams[4 * c + channel], streams[4 * (3 + c) + channel], c, channel, true,
                                        levels, blocks))
                    << c << " " << channel;
        }
        bool placed = false;
        const std::vector<std::uint8_t> cs = Codestream(blocks, width, height, params, k.wide, &placed);
        EXPECT_TRUE(placed);
        jp2ktest::OpjPicture decoded;
        ASSERT_TRUE(jp2ktest::OpjDecode(cs.data(), cs.size(), &decoded));
        ASSERT_EQ(decoded.planes.size(), 3u);
        double error = 0.0;
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < width * height; ++i) {
                const double d = decoded.planes[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] -
                                 sample(i % width, i / width, c);
                error += d * d;
            }
        const double psnr = 10.0 * std::log10(4095.0 * 4095.0 / (error / (3.0 * width * height) + 1e-9));
        EXPECT_GT(psnr, 65.0);
    }
}
