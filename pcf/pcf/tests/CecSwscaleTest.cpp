// The colour-encoding conversion end to end, through the render operation
// on the CPU: 10-bit RGB to 16-bit RGB against a double-precision
// reference, and 10-bit Y'CbCr 4:4:4 (BT.709, video range) to 8-bit R'G'B'
// against libswscale with accurate rounding on the same samples.
#include "pcf/pcf/pcf_operation_cec.h"

#include "pcf/pcf/BufferMemory.h"
#include "testing/pcf/HostMemoryPool.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;
namespace ID = DataItemsCEC;

const data_item_id_t kBypass = data_item_id_t::Bypass();

// With a depth of 10, right alignment packs three components into the low 30 bits of a 4-byte
// word, as the test loops write them. The 8- and 16-bit formats use the default.
DataFormat Format(std::int32_t depth, std::int32_t order, std::int32_t alignment = AlignmentNone)
{
    return DataFormat(BitFormat(NumeralINT, depth, BitTypeNormal, alignment, EndiannessLittle),
                      ComponentFormat(order));
}

// Both ends of a conversion share colour space and transfer function, so only packing, depth,
// representation and range can differ between them.
ImageParameters Image(std::uint64_t w, std::uint64_t h, const DataFormat& data, const data_item_id_t& representation,
                      const data_item_id_t& range)
{
    return ImageParameters(ImageFormat(w, h),
                           ColorEncoding(data, ColorFormat(ID::IDColorSpaceRec709, ID::IDTransferFunctionSMPTE,
                                                           representation, range, kBypass, kBypass)));
}

class CecEndToEnd : public ::testing::Test {
protected:
    std::shared_ptr<BufferContext> Context(const ImageParameters& params)
    {
        std::shared_ptr<BufferContext> context;
        EXPECT_EQ(BufferMemory::AllocateMemory(context, DeviceHandleCPU(), params), StatusSuccess);
        return context;
    }
    // Steps by the buffer's own line pitch rather than by width times pixel size, so any padding
    // at the end of a line is skipped.
    static unsigned char* Line(const std::shared_ptr<BufferContext>& rContext, std::uint64_t y)
    {
        const BufferData* data = rContext->GetBufferImage(0)->GetMemoryBuffer();
        return static_cast<unsigned char*>(data->GetBufferPointer()) + y * data->GetBufferLinePitch();
    }
    // Plans, allocates and runs the conversion on four jobs.
    void Convert(const std::shared_ptr<BufferContext>& rSource, const std::shared_ptr<BufferContext>& rDest)
    {
        const RenderResourceCPU cpu{DeviceHandleCPU(), DeviceContextCPU(4)};
        auto operation = OperationParametersCEC().CreateRenderOperation(cpu, {rSource}, rDest,
                                                                        DataSetCEC::GetInstance(), ImageParameters());
        ASSERT_TRUE(operation && operation->IsValid());
        // The jobs must be drained before IsReady and IsFailed are read, and each is returned
        // before the next is fetched.
        while (RenderJob* job = operation->GetRenderJob()) {
            job->IssueRenderJob();
            RenderJob::ReturnRenderJob(job);
        }
        ASSERT_TRUE(operation->IsReady());
        ASSERT_FALSE(operation->IsFailed());
    }

    qemtest::HostMemory mHost;
};

TEST_F(CecEndToEnd, TenBitRgbToSixteenBitRgbMatchesTheReference)
{
    // x2rgb10le words (B in bits 0-9, G 10-19, R 20-29) to rgb48le, both
    // full range: every code c becomes c * 65535 / 1023.
    const std::uint64_t w = 64, h = 16;
    const auto src = Context(Image(w, h, Format(10, OrderBGR, AlignmentRight), ID::IDColorRepresentationRGB,
                                   ID::IDEncodingRangeFull));
    const auto dst =
        Context(Image(w, h, Format(16, OrderRGB), ID::IDColorRepresentationRGB, ID::IDEncodingRangeFull));
    // The term c * 313 gives the three components different codes, so swapped channels show up:
    // pixel (0, 0) has R 0, G 313 and B 626. The modulo keeps codes within 0 to 1023.
    const auto code = [](std::uint64_t x, std::uint64_t y, int c) {
        return static_cast<std::uint32_t>((x * 37 + y * 101 + c * 313 + x * y) % 1024);
    };
    for (std::uint64_t y = 0; y < h; ++y)
        for (std::uint64_t x = 0; x < w; ++x) {
            // Component 0 is red and goes into the top bits, in line with the BGR order of the
            // source format.
            const std::uint32_t word = code(x, y, 2) | code(x, y, 1) << 10 | code(x, y, 0) << 20;
            std::memcpy(Line(src, y) + 4 * x, &word, 4);
        }
    Convert(src, dst);
    double worst = 0.0;
    for (std::uint64_t y = 0; y < h; ++y)
        for (std::uint64_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                std::uint16_t out = 0;
                // Each output pixel takes 6 bytes, 2 for each component, with red first. Copying
                // the bytes avoids reading them through a pointer of another type.
                std::memcpy(&out, Line(dst, y) + 6 * x + 2 * c, 2);
                // Code 313 maps to 20051.28, so a correctly rounded 20051 is off by 0.28; rounding
                // to nearest can never be off by more than 0.5.
                const double expected = code(x, y, c) * 65535.0 / 1023.0;
                worst = std::max(worst, std::fabs(out - expected));
            }
    // Pixels go through single-precision working values: a code a hair from
    // a half may round the other way, never further.
    EXPECT_LE(worst, 0.51) << "rounded to the nearest code";
}

TEST_F(CecEndToEnd, TenBitYcbcr444ToEightBitRgbWithinOneCodeOfSwscale)
{
    // Our packed 4:4:4 words hold Cb in bits 0-9, Y' 10-19, Cr 20-29;
    // libswscale reads the same samples from planar yuv444p10le.
    const int w = 96, h = 24;
    const auto src = Context(Image(w, h, Format(10, OrderYUV444, AlignmentRight),
                                   ID::IDColorRepresentationYPbPr709, ID::IDEncodingRangeHeadAlphaHead));
    const auto dst =
        Context(Image(w, h, Format(8, OrderRGB), ID::IDColorRepresentationRGB, ID::IDEncodingRangeFull));
    AVFrame* in = av_frame_alloc();
    AVFrame* out = av_frame_alloc();
    in->format = AV_PIX_FMT_YUV444P10LE;
    out->format = AV_PIX_FMT_RGB24;
    in->width = out->width = w;
    in->height = out->height = h;
    // Format, width and height must be set before this call, which sizes the planes from them.
    ASSERT_GE(av_frame_get_buffer(in, 0), 0);
    ASSERT_GE(av_frame_get_buffer(out, 0), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Legal video levels, smooth and saturated content alike.
            const std::uint32_t luma = 64 + static_cast<std::uint32_t>((x * 9 + y * 31) % 877);
            const std::uint32_t cb = 64 + static_cast<std::uint32_t>((x * 23 + y * 7) % 897);
            const std::uint32_t cr = 64 + static_cast<std::uint32_t>((x * 5 + y * 43 + 300) % 897);
            const std::uint32_t word = cb | luma << 10 | cr << 20;
            std::memcpy(Line(src, static_cast<std::uint64_t>(y)) + 4 * x, &word, 4);
            // linesize counts bytes, so it is added to the byte pointer before the cast to 16-bit
            // samples. Both inputs get the very same codes.
            reinterpret_cast<std::uint16_t*>(in->data[0] + y * in->linesize[0])[x] = static_cast<std::uint16_t>(luma);
            reinterpret_cast<std::uint16_t*>(in->data[1] + y * in->linesize[1])[x] = static_cast<std::uint16_t>(cb);
            reinterpret_cast<std::uint16_t*>(in->data[2] + y * in->linesize[2])[x] = static_cast<std::uint16_t>(cr);
        }
    // Source and destination sizes are equal, so no scaling takes place and any difference comes
    // from the colour conversion and its rounding.
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_YUV444P10LE, w, h, AV_PIX_FMT_RGB24,
                                     SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP, nullptr,
                                     nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // The 0 after the first table marks the source as video range, and the 1 after the second
    // marks the output as full range. Brightness 0 with contrast and saturation of 1 << 16, which
    // is 1.0 in 16.16 fixed point, leaves the picture unadjusted.
    ASSERT_GE(sws_setColorspaceDetails(sws, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16), 0);
    ASSERT_EQ(sws_scale(sws, in->data, in->linesize, 0, h, out->data, out->linesize), h);
    // The context is no longer needed once the frame is scaled; the peer pixels stay in out until
    // the comparison is done.
    sws_freeContext(sws);

    Convert(src, dst);
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x) {
            const int ours = Line(dst, static_cast<std::uint64_t>(y))[x];
            const int peer = out->data[0][y * out->linesize[0] + x];
            worst = std::max(worst, std::abs(ours - peer));
            ASSERT_LE(std::abs(ours - peer), 1) << "pixel " << x / 3 << "," << y << " component " << x % 3;
        }
    // Stores the largest difference in the test report, so a passing run still tells whether the
    // results were identical or one code apart.
    RecordProperty("worst", worst);
    av_frame_free(&in);
    av_frame_free(&out);
}

}  // namespace
