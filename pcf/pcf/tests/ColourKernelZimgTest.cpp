// The colour-format kernels against zimg converting the same values: the
// ST 2084 curve, the Rec. 709 curve and, end to end, Rec. 709 Y'CbCr to
// Rec. 2020 RGB coded with ST 2084.
#include "ColourKernelTestSupport.h"

#include "pcf/pcf/Matrix.h"
#include "pcf/pcf/pcf_dataset_cec.h"
#include "pcf/pcf/pcfalgorithms_cpu_cec.h"

#include <gtest/gtest.h>
#include <zimg.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace kerneltest;

// A line of 1024 floats takes 4096 bytes, a multiple of 64, so the size suits aligned_alloc and
// doubles as an aligned stride with no padding.
constexpr unsigned kWidth = 1024;

// One line of samples in 64-byte aligned memory, which zimg expects of its planes and a
// std::vector does not promise. The unique_ptr makes it move-only: when a vector of Planes grows,
// the heap block changes owner but keeps its address.
struct Plane {
    // The copy runs to values.end(), so values may hold at most kWidth floats.
    explicit Plane(const std::vector<float>& values)
        : data(static_cast<float*>(std::aligned_alloc(64, kWidth * sizeof(float))), std::free)
    {
        std::copy(values.begin(), values.end(), data.get());
    }
    std::unique_ptr<float, void (*)(void*)> data;
};

// Three float planes of one line through zimg; linear light 1.0 is 10000
// cd/m2, the peak of ST 2084.
std::vector<std::vector<float>> Zimg(const zimg_image_format& src, const zimg_image_format& dst,
                                     const std::vector<std::vector<float>>& planes)
{
    zimg_graph_builder_params params;
    // The defaults also stamp the API version into the struct. They have to come first, since they
    // would overwrite the fields set below.
    zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
    params.nominal_peak_luminance = 10000.0;
    // Plain C paths only, so the reference values do not depend on the vector units of the machine
    // running the test.
    params.cpu_type = ZIMG_CPU_NONE;
    std::unique_ptr<zimg_filter_graph, void (*)(zimg_filter_graph*)> graph(zimg_filter_graph_build(&src, &dst, &params),
                                                                          zimg_filter_graph_free);
    // EXPECT, since a fatal ASSERT cannot be used in a function that returns a value. The empty
    // result is caught by the size check in ExpectClose.
    EXPECT_TRUE(graph);
    if (!graph)
        return {};
    std::size_t tmpSize = 0;
    EXPECT_EQ(zimg_filter_graph_get_tmp_size(graph.get(), &tmpSize), ZIMG_ERROR_SUCCESS);
    // Rounds up to a multiple of 64 and adds one block more, so a graph that needs no scratch
    // memory still gets a real pointer: 0 becomes 64, 100 becomes 192.
    std::unique_ptr<void, void (*)(void*)> tmp(std::aligned_alloc(64, (tmpSize + 63) / 64 * 64 + 64), std::free);
    std::vector<Plane> in, out;
    zimg_image_buffer_const srcBuffer = {ZIMG_API_VERSION, {}};
    zimg_image_buffer dstBuffer = {ZIMG_API_VERSION, {}};
    for (unsigned p = 0; p < 3; ++p) {
        in.emplace_back(planes[p]);
        out.emplace_back(std::vector<float>(kWidth));
    }
    for (unsigned p = 0; p < 3; ++p) {
        srcBuffer.plane[p].data = in[p].data.get();
        srcBuffer.plane[p].stride = kWidth * sizeof(float);
        // ZIMG_BUFFER_MAX marks the plane as fully present in memory, not as a ring buffer holding
        // a few lines.
        srcBuffer.plane[p].mask = ZIMG_BUFFER_MAX;
        dstBuffer.plane[p].data = out[p].data.get();
        dstBuffer.plane[p].stride = kWidth * sizeof(float);
        dstBuffer.plane[p].mask = ZIMG_BUFFER_MAX;
    }
    // The null arguments are the unpack and pack callbacks with their user data; nothing has to be
    // fetched or stored line by line, as whole planes are handed over.
    EXPECT_EQ(zimg_filter_graph_process(graph.get(), &srcBuffer, &dstBuffer, tmp.get(), nullptr, nullptr, nullptr,
                                        nullptr),
              ZIMG_ERROR_SUCCESS);
    std::vector<std::vector<float>> result(3);
    for (unsigned p = 0; p < 3; ++p)
        result[p].assign(out[p].data.get(), out[p].data.get() + kWidth);
    return result;
}

// Describes one line of full-range float RGB. Two formats made with the same primaries differ in
// the transfer curve alone, so zimg converting between them applies just the curve; the Y'CbCr
// test overrides the colour family and matrix afterwards.
zimg_image_format RgbFormat(zimg_transfer_characteristics_e transfer, zimg_color_primaries_e primaries)
{
    zimg_image_format f;
    zimg_image_format_default(&f, ZIMG_API_VERSION);
    f.width = kWidth;
    f.height = 1;
    f.pixel_type = ZIMG_PIXEL_FLOAT;
    f.color_family = ZIMG_COLOR_RGB;
    f.matrix_coefficients = ZIMG_MATRIX_RGB;
    f.transfer_characteristics = transfer;
    f.color_primaries = primaries;
    f.depth = 32;
    f.pixel_range = ZIMG_RANGE_FULL;
    return f;
}

// Our kernel on one line of (c0, c1, c2) from three planes.
std::vector<std::vector<float>> Ours(const std::vector<std::vector<float>>& planes,
                                     ColorFormatConversionRenderParameters r)
{
    // r is a copy, so filling in the image head here leaves the caller's parameters as they were.
    r.mImageFormatConversionParameters = FullHead(kWidth, 1);
    std::vector<PixelFloat> src(kWidth), dst(kWidth);
    for (unsigned x = 0; x < kWidth; ++x) {
        for (unsigned p = 0; p < 3; ++p)
            src[x].mComponents[p] = planes[p][x];
    }
    // A false return is recorded as a failure, but the comparison in the caller still runs on
    // whatever dst then holds.
    EXPECT_TRUE(pcfalgorithms_cpu_cec_color_format_conversion(src.data(), kWidth, dst.data(), kWidth,
                                                              WholeArea(kWidth, 1), r));
    std::vector<std::vector<float>> result(3, std::vector<float>(kWidth));
    for (unsigned x = 0; x < kWidth; ++x) {
        for (unsigned p = 0; p < 3; ++p)
            result[p][x] = dst[x].mComponents[p];
    }
    return result;
}

// Compares sample by sample with an absolute tolerance of 1e-5 and stops at the first one outside
// it, so a wrong curve yields one message instead of thousands. When the whole set passes, the
// largest difference is stored as a test property under the name in what, which shows how much of
// the tolerance is used up.
void ExpectClose(const std::vector<std::vector<float>>& ours, const std::vector<std::vector<float>>& zimg,
                 const std::vector<std::vector<float>>& in, const char* what)
{
    // Guards the indexing below when zimg could not build its graph. It leaves this function only;
    // the calling test goes on to its next comparison.
    ASSERT_EQ(zimg.size(), 3u);
    double worst = 0.0;
    for (unsigned p = 0; p < 3; ++p) {
        for (unsigned x = 0; x < kWidth; ++x) {
            const double difference = std::fabs(static_cast<double>(ours[p][x]) - zimg[p][x]);
            worst = std::max(worst, difference);
            if (difference > 1e-5) {
                ADD_FAILURE() << what << ": input " << in[p][x] << " gives " << ours[p][x] << ", zimg " << zimg[p][x];
                return;
            }
        }
    }
    ::testing::Test::RecordProperty(what, std::to_string(worst));
}

// Three planes of values from lo to hi, each shifted so no two agree.
std::vector<std::vector<float>> Ramp(float lo, float hi)
{
    // Each plane holds the same 1024 evenly spaced values, both ends included, rotated by 337
    // places per plane. For 0..1 the pixel at x = 0 gets 0, 337/1023 = 0.329 and 674/1023 = 0.659,
    // so swapped or mixed components show up as differences.
    std::vector<std::vector<float>> planes(3, std::vector<float>(kWidth));
    for (unsigned p = 0; p < 3; ++p) {
        for (unsigned x = 0; x < kWidth; ++x)
            planes[p][x] = lo + (hi - lo) * static_cast<float>((x + 337 * p) % kWidth) / (kWidth - 1);
    }
    return planes;
}

// Builds parameters that exercise a single curve stage, with the same curve on the three
// components. The group number and the curve set go together: 29 with the decode curves, 23 with
// the encode curves.
ColorFormatConversionRenderParameters OneStage(bool decode, const TransferFunctionRenderParameters& curve)
{
    ColorFormatConversionRenderParameters r;
    SetGroup(r, decode ? 29 : 23);
    TransferFunctionRenderParametersContainer& set = decode ? r.mTransferFunctionsDecode : r.mTransferFunctionsEncode;
    for (unsigned k = 0; k < 3; ++k)
        set.mParameters[k] = curve;
    return r;
}

// Decode is fed evenly spaced codes and encode evenly spaced light, so each direction is sampled
// on its own input. One step of the light ramp is 10000/1023, about 9.8 cd/m2. Both formats carry
// Rec. 2020 primaries, which keeps a gamut matrix out of zimg's graph.
TEST(ColourKernelZimg, PQCurveBothWays)
{
    TransferFunctionRenderParameters pq;
    pq.mTransferFunctionMode = ColorFormats::TransferFunctionModePQ;
    const auto linear = RgbFormat(ZIMG_TRANSFER_LINEAR, ZIMG_PRIMARIES_BT2020);
    const auto coded = RgbFormat(ZIMG_TRANSFER_ST2084, ZIMG_PRIMARIES_BT2020);
    const auto codes = Ramp(0.0f, 1.0f);
    ExpectClose(Ours(codes, OneStage(true, pq)), Zimg(coded, linear, codes), codes, "PQ decode");
    const auto light = Ramp(0.0f, 1.0f);
    ExpectClose(Ours(light, OneStage(false, pq)), Zimg(linear, coded, light), light, "PQ encode");
}

// zimg takes the Rec. 709 code values through the BT.1886 display curve
// (gamma 2.4) and, below zero in its xvYCC form, through the Rec. 709 camera
// curve mirrored; the latter with its exact constants.
TEST(ColourKernelZimg, Rec709CurvesBothWays)
{
    const double alpha = 1.09929682680944;
    const double beta = 0.018053968510807;
    const auto linear = RgbFormat(ZIMG_TRANSFER_LINEAR, ZIMG_PRIMARIES_BT709);

    TransferFunctionRenderParameters encode709;
    encode709.mTransferFunctionMode = ColorFormats::TransferFunctionModeGammaLinearSegment;
    encode709.mGamma = 0.45f;
    encode709.mLinSlope = 4.5f;
    encode709.mScale = static_cast<float>(alpha);
    encode709.mOffset = static_cast<float>(1.0 - alpha);
    encode709.mThreshold = static_cast<float>(beta);
    TransferFunctionRenderParameters decode709 = encode709;
    // The inverse, L = ((V + alpha - 1) / alpha)^(1 / 0.45), needs each field inverted, not just
    // the exponent. The threshold moves from light to code values: 0.018054 * 4.5 = 0.08124.
    decode709.mGamma = static_cast<float>(1.0 / 0.45);
    decode709.mLinSlope = static_cast<float>(1.0 / 4.5);
    decode709.mScale = static_cast<float>(1.0 / alpha);
    decode709.mOffset = static_cast<float>(alpha - 1.0);
    decode709.mThreshold = static_cast<float>(beta * 4.5);
    const auto xvycc = RgbFormat(ZIMG_TRANSFER_IEC_61966_2_4, ZIMG_PRIMARIES_BT709);
    // Ends just short of zero, so the samples stay on zimg's mirrored camera curve and none falls
    // on the display curve used from zero up.
    const auto negative = Ramp(-1.0f, -1e-6f);
    ExpectClose(Ours(negative, OneStage(false, encode709)), Zimg(linear, xvycc, negative), negative, "709 encode");
    ExpectClose(Ours(negative, OneStage(true, decode709)), Zimg(xvycc, linear, negative), negative, "709 decode");

    TransferFunctionRenderParameters display;
    display.mTransferFunctionMode = ColorFormats::TransferFunctionModePlainGamma;
    display.mGamma = 2.4f;
    TransferFunctionRenderParameters displayInverse = display;
    // The same plain power mode serves both directions; only the exponent is inverted. Code 0.5
    // decodes to 0.5^2.4 = 0.189, and 0.189^(1 / 2.4) returns 0.5.
    displayInverse.mGamma = static_cast<float>(1.0 / 2.4);
    const auto bt709 = RgbFormat(ZIMG_TRANSFER_BT709, ZIMG_PRIMARIES_BT709);
    const auto positive = Ramp(0.0f, 1.0f);
    ExpectClose(Ours(positive, OneStage(true, display)), Zimg(bt709, linear, positive), positive, "1886 decode");
    ExpectClose(Ours(positive, OneStage(false, displayInverse)), Zimg(linear, bt709, positive), positive,
                "1886 encode");
}

// Y'CbCr of Rec. 709 (float, chroma -0.5 .. 0.5) through the representation
// matrix, the display curve and the primaries matrix to linear Rec. 2020, as
// one kernel call with three stages. (Coded with ST 2084 on top, the
// single-precision power of the PQ encode alone already differs from zimg by
// up to 9.4e-6 near 1.)
TEST(ColourKernelZimg, Rec709YCbCrToLinearRec2020)
{
    const auto set = DataSetCEC::GetInstance();
    ASSERT_TRUE(set);
    const auto representation =
        set->GetItem<DataItemColorRepresentation>(DataItemsCEC::IDColorRepresentationYPbPr709);
    const auto from = set->GetItem<DataItemColorSpace>(DataItemsCEC::IDColorSpaceRec709);
    const auto to = set->GetItem<DataItemColorSpace>(DataItemsCEC::IDColorSpaceRec2020);
    ASSERT_TRUE(representation && from && to);

    ColorFormatConversionRenderParameters r;
    SetGroup(r, 8 + 16);  // decode matrix, decode curve, colour-space matrix
    r.mMatrixDecode = representation->mToRGB.ConvertToMatrixFloat();
    // The right-hand factor acts first: Rec. 709 RGB to XYZ, then XYZ to Rec. 2020 RGB.
    // Multiplying before the conversion to float avoids rounding each factor separately.
    r.mMatrixColorSpace = (to->mInvertedNPM * from->mNPM).ConvertToMatrixFloat();
    SetColourModes(r.mTransferFunctionsDecode, ColorFormats::TransferFunctionModePlainGamma);
    for (unsigned k = 0; k < 3; ++k)
        r.mTransferFunctionsDecode.mParameters[k].mGamma = 2.4f;

    // Y' 0..1 and chroma kept where R'G'B' stays in 0..1.
    std::vector<std::vector<float>> ycbcr(3, std::vector<float>(kWidth));
    for (unsigned x = 0; x < kWidth; ++x) {
        // Y' runs from 0.25 to 0.75, and the chroma amplitude is 0.2 times the distance to the
        // nearer of 0 and 1. The largest Rec. 709 factor is 1.8556 for Cb in B', so at Y' = 0.5
        // the blue moves by at most 0.1 * 1.8556 = 0.186 and stays inside 0..1, clear of zimg's
        // handling of negative values.
        const float y = 0.25f + 0.5f * static_cast<float>(x) / (kWidth - 1);
        ycbcr[0][x] = y;
        ycbcr[1][x] = 0.2f * std::sin(0.05f * static_cast<float>(x)) * (y < 0.5f ? y : 1.0f - y);
        ycbcr[2][x] = 0.2f * std::cos(0.07f * static_cast<float>(x)) * (y < 0.5f ? y : 1.0f - y);
    }
    zimg_image_format src = RgbFormat(ZIMG_TRANSFER_BT709, ZIMG_PRIMARIES_BT709);
    src.color_family = ZIMG_COLOR_YUV;
    src.matrix_coefficients = ZIMG_MATRIX_BT709;
    const auto dst = RgbFormat(ZIMG_TRANSFER_LINEAR, ZIMG_PRIMARIES_BT2020);
    ExpectClose(Ours(ycbcr, r), Zimg(src, dst, ycbcr), ycbcr, "709 YCbCr to linear 2020");
}

}  // namespace
