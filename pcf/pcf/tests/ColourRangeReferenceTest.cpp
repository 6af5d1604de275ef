// Y'CbCr codes decoded to R'G'B' by our range and representation stages,
// against zimg converting the same codes.
#include "pcf/pcf/ConversionStepParameters.h"
#include "pcf/pcf/pcf_dataset_cec.h"

#include <gtest/gtest.h>
#include <zimg.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
namespace ID = DataItemsCEC;

// 256 x 16 gives 4096 triples per run, enough for the swept half to pass through the 8-bit codes
// eight times and the 10-bit codes twice. A row is 256, 512 or 1024 bytes for byte, word and float
// samples, each a multiple of 64, so rows can follow one another without padding.
constexpr unsigned kWidth = 256;
constexpr unsigned kHeight = 16;

struct AlignedFree {
    void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<void, AlignedFree>;

// aligned_alloc wants a size that is a multiple of the alignment, hence the rounding: 100 bytes
// become 128.
Buffer Allocate(std::size_t bytes) { return Buffer(std::aligned_alloc(64, (bytes + 63) / 64 * 64)); }

// zimg's R'G'B' of the codes (planes Y, Cb, Cr), as floats.
std::vector<float> ZimgDecode(const std::vector<std::uint16_t> (&codes)[3], unsigned depth, zimg_matrix_coefficients_e matrix,
                              zimg_pixel_range_e range)
{
    zimg_image_format src;
    zimg_image_format_default(&src, ZIMG_API_VERSION);
    src.width = kWidth;
    src.height = kHeight;
    // Codes deeper than 8 bits sit in the low bits of 16-bit words; depth tells zimg how many of
    // those bits count.
    src.pixel_type = depth > 8 ? ZIMG_PIXEL_WORD : ZIMG_PIXEL_BYTE;
    src.subsample_w = 0;
    src.subsample_h = 0;
    src.color_family = ZIMG_COLOR_YUV;
    src.matrix_coefficients = matrix;
    src.depth = depth;
    src.pixel_range = range;
    // Starting from a copy keeps size, transfer curve and primaries equal on both sides, so zimg
    // undoes only the code range and the matrix. The result is still gamma-coded R'G'B', which is
    // what our two stages produce.
    zimg_image_format dst = src;
    dst.pixel_type = ZIMG_PIXEL_FLOAT;
    dst.color_family = ZIMG_COLOR_RGB;
    dst.matrix_coefficients = ZIMG_MATRIX_RGB;
    dst.depth = 32;
    dst.pixel_range = ZIMG_RANGE_FULL;
    zimg_graph_builder_params params;
    zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
    params.cpu_type = ZIMG_CPU_NONE;

    std::unique_ptr<zimg_filter_graph, void (*)(zimg_filter_graph*)> graph(
        zimg_filter_graph_build(&src, &dst, &params), zimg_filter_graph_free);
    EXPECT_TRUE(graph);
    // The caller compares the size of the result with the expected sample count, so an empty
    // vector ends the test there.
    if (!graph)
        return {};
    std::size_t tmpSize = 0;
    EXPECT_EQ(zimg_filter_graph_get_tmp_size(graph.get(), &tmpSize), ZIMG_ERROR_SUCCESS);
    Buffer tmp = Allocate(tmpSize);

    const std::size_t sample = depth > 8 ? 2 : 1;
    Buffer in[3] = {Allocate(kWidth * kHeight * sample), Allocate(kWidth * kHeight * sample),
                    Allocate(kWidth * kHeight * sample)};
    Buffer out[3] = {Allocate(kWidth * kHeight * 4), Allocate(kWidth * kHeight * 4), Allocate(kWidth * kHeight * 4)};
    zimg_image_buffer_const srcBuffer = {ZIMG_API_VERSION, {}};
    zimg_image_buffer dstBuffer = {ZIMG_API_VERSION, {}};
    for (unsigned p = 0; p < 3; ++p) {
        // One running index covers the whole plane because the stride is exactly the row's bytes.
        // The buffers are sized for kWidth * kHeight samples, so codes[p] must not hold more.
        for (std::size_t i = 0; i < codes[p].size(); ++i) {
            if (depth > 8)
                static_cast<std::uint16_t*>(in[p].get())[i] = codes[p][i];
            else
                static_cast<std::uint8_t*>(in[p].get())[i] = static_cast<std::uint8_t>(codes[p][i]);
        }
        srcBuffer.plane[p].data = in[p].get();
        srcBuffer.plane[p].stride = static_cast<std::ptrdiff_t>(kWidth * sample);
        srcBuffer.plane[p].mask = ZIMG_BUFFER_MAX;
        dstBuffer.plane[p].data = out[p].get();
        dstBuffer.plane[p].stride = static_cast<std::ptrdiff_t>(kWidth * 4);
        dstBuffer.plane[p].mask = ZIMG_BUFFER_MAX;
    }
    EXPECT_EQ(zimg_filter_graph_process(graph.get(), &srcBuffer, &dstBuffer, tmp.get(), nullptr, nullptr, nullptr,
                                        nullptr),
              ZIMG_ERROR_SUCCESS);
    // Planes become interleaved triples: component p of sample i lands at i * 3 + p, the index the
    // test reads.
    std::vector<float> rgb(kWidth * kHeight * 3);
    for (std::size_t i = 0; i < kWidth * kHeight; ++i) {
        for (unsigned p = 0; p < 3; ++p)
            rgb[i * 3 + p] = static_cast<const float*>(out[p].get())[i];
    }
    return rgb;
}

// Runs each matrix with each code range at 8 and 10 bits. Our side is a single float matrix
// applied to the raw codes, so an error in the range scaling, the chroma centre or the matrix
// coefficients surfaces as a difference from zimg.
TEST(ColourRangeReference, YCbCrCodesDecodeAsZimgDecodesThem)
{
    const auto set = DataSetCEC::GetInstance();
    ASSERT_TRUE(set && set->IsValid());
    const auto working = set->GetItem<DataItemEncodingRange>(ID::IDEncodingRangeFull);
    ASSERT_TRUE(working);

    // Pairs our representation with the zimg matrix of the same luma weights. BT470_BG stands for
    // 601 because both use Kr = 0.299 and Kb = 0.114.
    struct Representation {
        const char* name;
        const data_item_id_t* id;
        zimg_matrix_coefficients_e matrix;
    } representations[] = {
        {"601", &ID::IDColorRepresentationYPbPr601, ZIMG_MATRIX_BT470_BG},
        {"709", &ID::IDColorRepresentationYPbPr709, ZIMG_MATRIX_BT709},
        {"2020", &ID::IDColorRepresentationYPbPr2020, ZIMG_MATRIX_BT2020_NCL},
    };
    struct Range {
        const char* name;
        const data_item_id_t* id;
        zimg_pixel_range_e range;
    } ranges[] = {
        {"limited", &ID::IDEncodingRangeHeadAlphaHead, ZIMG_RANGE_LIMITED},
        {"full", &ID::IDEncodingRangeFull, ZIMG_RANGE_FULL},
    };
    // A fixed seed, so a failing triple comes up again on the next run.
    std::mt19937 random(83);
    for (const unsigned depth : {8u, 10u}) {
        // Every code of each component, and random triples.
        std::vector<std::uint16_t> codes[3];
        std::uniform_int_distribution<unsigned> code(0, (1u << depth) - 1);
        for (unsigned i = 0; i < kWidth * kHeight; ++i) {
            const unsigned sweep = i % (1u << depth);
            codes[0].push_back(static_cast<std::uint16_t>(i < kWidth * kHeight / 2 ? sweep : code(random)));
            // 7 shares no factor with a power of two, so the product modulo 2^depth still visits
            // each code once per sweep, but out of step with luma: at 8 bits, sweep 37 gives 259 %
            // 256 = 3.
            codes[1].push_back(static_cast<std::uint16_t>(i < kWidth * kHeight / 2 ? (sweep * 7) % (1u << depth)
                                                                                 : code(random)));
            codes[2].push_back(static_cast<std::uint16_t>(code(random)));
        }
        for (const Representation& rep : representations) {
            const auto representation = set->GetColorRepresentation(*rep.id);
            ASSERT_TRUE(representation);
            for (const Range& r : ranges) {
                const auto range = set->GetItem<DataItemEncodingRange>(*r.id);
                ASSERT_TRUE(range);
                CEC::ColorFormatConversionParameters colour;
                ASSERT_TRUE(DataItemEncodingRange::GetConversionMatrix(range, working, false, DataFormats::NumeralINT,
                                                                       static_cast<std::int32_t>(depth),
                                                                       DataFormats::NumeralFLOAT, 32,
                                                                       colour.mMatrixEncodingRangeDecode));
                colour.mMatrixColorRepresentationDecode = representation->mToRGB;
                // The conversion folds the range matrix and the representation matrix into one
                // mMatrixDecode, which takes codes straight to R'G'B'.
                const DataTypes::ColorFormatConversionRenderParameters render = colour;
                // A bypassed decode stage would mean the matrix checked below is not the one in
                // effect.
                ASSERT_EQ(render.mIsBypassMatrixDecode, 0);
                const DataTypes::MatrixFloat& m = render.mMatrixDecode;

                const std::vector<float> reference = ZimgDecode(codes, depth, rep.matrix, r.range);
                ASSERT_EQ(reference.size(), kWidth * kHeight * 3u);
                for (std::size_t i = 0; i < kWidth * kHeight; ++i) {
                    const float y = codes[0][i], cb = codes[1][i], cr = codes[2][i];
                    // Offsets are already part of the matrix, so the codes go in unshifted. For
                    // limited 8-bit codes Y = 235 and Cb = Cr = 128, the result should be (235 -
                    // 16) / 219 = 1 in each component, as 128 is the middle of 16..240.
                    const float rgb[3] = {m.m00 * y + m.m01 * cb + m.m02 * cr + m.off0,
                                          m.m10 * y + m.m11 * cb + m.m12 * cr + m.off1,
                                          m.m20 * y + m.m21 * cb + m.m22 * cr + m.off2};
                    for (unsigned c = 0; c < 3; ++c)
                        ASSERT_NEAR(rgb[c], reference[i * 3 + c], 1e-5f)
                            << rep.name << " " << r.name << " " << depth << "-bit codes " << y << ", " << cb << ", "
                            << cr << " component " << c;
                }
            }
        }
    }
}

}  // namespace
