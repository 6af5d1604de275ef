/*
 * Exercises the CPU colour-encoding conversion at two levels: whole render operations built from
 * buffer contexts, and single render algorithms working on memory the test owns. The operation
 * tests create an operation through OperationParametersCEC, drain its jobs, and only then read its
 * flags and the destination pixels. The algorithm tests construct a conversion over a total area,
 * look at IsValid, and then call Render on areas within it. Many refusals are checked both by the
 * returned status and by the log text a Capture picks up, so rewording a logged condition makes
 * these tests fail.
 */
#include "pcf/pcf/pcf_operation_cec.h"

#include "pcf/pcf/BufferMemory.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/pcf/HostMemoryPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;
namespace ID = DataItemsCEC;

const data_item_id_t kBypass = data_item_id_t::Bypass();

DataFormat Format(std::int32_t numeral, std::int32_t depth, std::int32_t order, std::int32_t alignment = AlignmentNone)
{
    return DataFormat(BitFormat(numeral, depth, BitTypeNormal, alignment, EndiannessLittle), ComponentFormat(order));
}

// Colour space and transfer function are fixed here, so two encodings built by this helper differ
// only in data format, representation and range. That is why the reference values below need range
// scaling and a matrix but no transfer curve.
ColorEncoding Encoding(const DataFormat& data, const data_item_id_t& representation, const data_item_id_t& range)
{
    return ColorEncoding(data, ColorFormat(ID::IDColorSpaceRec709, ID::IDTransferFunctionSMPTE, representation, range,
                                           kBypass, kBypass));
}

class CecOperation : public ::testing::Test {
protected:
    // Uses EXPECT because the ASSERT macros need a function returning void. A failed allocation is
    // therefore recorded as a test failure, and the image is still wrapped and returned.
    std::shared_ptr<BufferContext> Context(const ImageParameters& params)
    {
        std::shared_ptr<BufferImage> image;
        EXPECT_EQ(BufferMemory::AllocateMemory(image, DeviceHandleCPU(), params), StatusSuccess);
        return std::make_shared<BufferContextSimple>(image);
    }
    // Hands out jobs until GetRenderJob returns null, and gives each one back before asking for
    // the next. The tests read IsReady, IsFailed and the destination only after this loop has
    // ended.
    static void RunAll(RenderOperation& rOperation)
    {
        while (RenderJob* job = rOperation.GetRenderJob()) {
            job->IssueRenderJob();
            RenderJob::ReturnRenderJob(job);
        }
    }
    // Takes a list of sources so that a test can pass a wrong number of them. A refused set-up
    // still yields an object carrying an error status, so callers check the pointer first and then
    // IsValid or GetErrorStatus.
    std::unique_ptr<RenderOperation> Create(const std::vector<std::shared_ptr<BufferContext>>& sources,
                                            const std::shared_ptr<BufferContext>& dest)
    {
        return OperationParametersCEC().CreateRenderOperation(mCpu, sources, dest, DataSetCEC::GetInstance(),
                                                              ImageParameters());
    }

    // Declared ahead of mCpu, so it is constructed before it and destroyed after it. Its pool can
    // be switched to exhausted to make allocations fail on demand.
    qemtest::HostMemory mHost;
    const RenderResourceCPU mCpu{DeviceHandleCPU(), DeviceContextCPU(4)};
};

// 8-bit video-range Y'CbCr 4:2:2 (UYVY) to float R'G'B'A: chroma constant
// along each line, so away from the edges the upsampling filter is exact and
// the reference is the BT.709 matrix in double precision.
TEST_F(CecOperation, YcbcrToFloatRgbMatchesTheReference)
{
    // The height equals the number of chroma pairs in the two tables below, one pair for each
    // line. The width leaves columns 8 to 23 for the comparison once both edges are excluded.
    const std::uint64_t w = 32, h = 6;
    const ImageParameters src_params(ImageFormat(w, h),
                                     Encoding(Format(NumeralINT, 8, OrderYUV422), ID::IDColorRepresentationYPbPr709,
                                              ID::IDEncodingRangeHeadAlphaHead));
    const ImageParameters dst_params(ImageFormat(w, h),
                                     Encoding(Format(NumeralFLOAT, 32, OrderRGBA), ID::IDColorRepresentationRGB,
                                              ID::IDEncodingRangeFull));
    ASSERT_TRUE(src_params.IsValid());
    ASSERT_TRUE(dst_params.IsValid());
    auto src = Context(src_params);
    auto dst = Context(dst_params);
    const BufferData* s = src->GetBufferImage(0)->GetMemoryBuffer();
    // The pairs include neutral chroma (128, 128) and both ends of the 8-bit range, 16 and 240,
    // which scale to -0.5 and +0.5.
    const int cb_of_line[h] = {128, 60, 200, 128, 16, 240};
    const int cr_of_line[h] = {128, 180, 90, 20, 240, 128};
    for (std::uint64_t y = 0; y < h; ++y) {
        std::uint8_t* line = static_cast<std::uint8_t*>(s->GetBufferPointer()) + y * s->GetBufferLinePitch();
        for (std::uint64_t x = 0; x < w; x += 2) {
            // Two pixels share four bytes: Cb, Y of the even pixel, Cr, Y of the odd pixel. Luma
            // thus sits at byte 2 * x + 1 for even and odd x alike, which the checking loop relies
            // on. The modulo 220 keeps luma within 16 to 235.
            line[2 * x + 0] = static_cast<std::uint8_t>(cb_of_line[y]);
            line[2 * x + 1] = static_cast<std::uint8_t>(16 + (x * 7 + y * 13) % 220);
            line[2 * x + 2] = static_cast<std::uint8_t>(cr_of_line[y]);
            line[2 * x + 3] = static_cast<std::uint8_t>(16 + ((x + 1) * 7 + y * 13) % 220);
        }
    }
    auto operation = Create({src}, dst);
    ASSERT_TRUE(operation && operation->IsValid());
    RunAll(*operation);
    ASSERT_TRUE(operation->IsReady());
    ASSERT_FALSE(operation->IsFailed());
    const BufferData* d = dst->GetBufferImage(0)->GetMemoryBuffer();
    double worst = 0.0;
    for (std::uint64_t y = 0; y < h; ++y) {
        const float* line = reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(d->GetBufferPointer()) +
                                                           y * d->GetBufferLinePitch());
        const std::uint8_t* in = static_cast<const std::uint8_t*>(s->GetBufferPointer()) + y * s->GetBufferLinePitch();
        // The filter reaches 7 pixels; nearer the edges it takes the default
        // pixel for the missing neighbours (the chroma zero level).
        for (std::uint64_t x = 8; x + 8 < w; ++x) {
            // Video range maps 16 to 0 and 235 to 1. At x = 8, y = 0 the luma code is 16 + 56 =
            // 72, giving 56 / 219 = 0.2557, and with neutral chroma all three colour components
            // equal that.
            const double yy = (in[2 * x + 1] - 16.0) / 219.0;
            const double pb = (cb_of_line[y] - 128.0) / 224.0;
            const double pr = (cr_of_line[y] - 128.0) / 224.0;
            // Nothing is clamped, and the float destination must carry values outside 0 to 1. At x
            // = 8, y = 4 the luma code is 124, so yy is 0.4932; with Cr 240 and Cb 16, r becomes
            // 1.2806 and b becomes -0.4346.
            const double r = yy + 1.5748 * pr;
            const double b = yy + 1.8556 * pb;
            // Green comes from solving the luma equation yy = 0.2126 r + 0.7152 g + 0.0722 b, so r
            // and b must be computed first.
            const double g = (yy - 0.2126 * r - 0.0722 * b) / 0.7152;
            // The source has no alpha, and the destination is expected to be filled with opaque
            // 1.0.
            const double expected[4] = {r, g, b, 1.0};
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, std::fabs(line[4 * x + c] - expected[c]));
        }
    }
    // The bound is less than half of one 8-bit luma step, 1 / 219 = 0.0046, so an error of a whole
    // code would show.
    EXPECT_LT(worst, 2e-3);
}

TEST_F(CecOperation, SetUpRefusalsAndStatuses)
{
    // One encoding is the float working format and the other is packed 10-bit video. The first
    // lets source and destination match without any conversion step, the second makes the
    // operation ask for working buffers.
    const ImageParameters work(ImageFormat(16, 4), ColorEncoding::CreateColorEncodingWorkingFloatRGBA());
    const ImageParameters ten(ImageFormat(16, 4), Encoding(Format(NumeralINT, 10, OrderYUV444, AlignmentRight),
                                                           ID::IDColorRepresentationYPbPr709,
                                                           ID::IDEncodingRangeHeadAlphaHead));
    {
        QemLog::Capture capture;
        // Two sources are one too many. The operation object is still returned, and the refusal
        // shows in its status and in the logged condition.
        auto operation = Create({Context(work), Context(work)}, Context(work));
        ASSERT_TRUE(operation);
        EXPECT_EQ(operation->GetErrorStatus(), StatusError);
        EXPECT_TRUE(capture.HasPart("mSourceContexts.size() != 1u"));
    }
    {
        // Identical encodings: the copy alone.
        auto src = Context(work);
        auto dst = Context(work);
        // Each float becomes 0x3f3f3f3f, about 0.747, an ordinary finite value. The comparison
        // below is on bytes, so the copy has to be bit-exact.
        std::memset(src->GetBufferImage(0)->GetMemoryBuffer()->GetBufferPointer(), 0x3f,
                    src->GetBufferImage(0)->GetMemoryBuffer()->GetBufferSize());
        auto operation = Create({src}, dst);
        ASSERT_TRUE(operation && operation->IsValid());
        auto* cec = dynamic_cast<RenderOperationCEC*>(operation.get());
        ASSERT_NE(cec, nullptr);
        // The concrete type is needed to reach the analyzer. Zero flags mean it selected no
        // conversion step for equal encodings.
        EXPECT_EQ(cec->GetAnalyzer().GetResultQemSw().GetFlags(), 0u);
        RunAll(*operation);
        EXPECT_FALSE(operation->IsFailed());
        // The length is 16 pixels of 16 bytes on 4 lines, 1024 bytes, counted without any padding
        // between lines.
        EXPECT_EQ(std::memcmp(src->GetBufferImage(0)->GetMemoryBuffer()->GetBufferPointer(),
                              dst->GetBufferImage(0)->GetMemoryBuffer()->GetBufferPointer(), 16 * 16 * 4),
                  0);
        QemLog::Capture capture;
        // Neither index yields a buffer on this operation, and the request is logged rather than
        // ending in a crash.
        EXPECT_FALSE(cec->GetBuffer(0));
        EXPECT_FALSE(cec->GetBuffer(7));
        EXPECT_TRUE(capture.Has("switch(buf)"));
    }
    {
        // Memory runs out for the working buffers: 5, no allocation text.
        auto src = Context(ten);
        auto dst = Context(ten);
        QemLog::Capture capture;
        // Both contexts are allocated before the pool is exhausted, so only allocations made
        // inside Create can fail. The pool is restored before the first ASSERT, since an ASSERT
        // that fails returns at once and would skip the restoring call.
        mHost.Pool().SetExhausted(true);
        auto operation = Create({src}, dst);
        mHost.Pool().SetExhausted(false);
        ASSERT_TRUE(operation);
        EXPECT_EQ(operation->GetErrorStatus(), StatusErrorBufferAllocation);
        EXPECT_FALSE(capture.HasPart("AllocateInternalBuffer"));
        EXPECT_FALSE(capture.HasPart("AllocateMemory(p_tmp"));
    }
    {
        QemLog::Capture capture;
        std::vector<int> devices{7};
        // A list that already holds 7 is refused and left unchanged, whereas an empty list is
        // filled with the CPU device.
        EXPECT_FALSE(OperationParametersCEC().GetSupportedDevices(devices));
        EXPECT_EQ(devices, std::vector<int>{7});
        devices.clear();
        EXPECT_TRUE(OperationParametersCEC().GetSupportedDevices(devices));
        EXPECT_EQ(devices, std::vector<int>{Resource::DeviceCPU});
        OperationParametersCEC other;
        // Setting the CPU device type keeps the parameters equal to default ones; a changed
        // mDataFormatWrk is enough to make them differ.
        other.SetDeviceType(Resource::DeviceCPU);
        EXPECT_TRUE(OperationParametersCEC().IsEqual(other));
        other.mDataFormatWrk = Format(NumeralINT, 16, OrderRGBA);
        EXPECT_FALSE(OperationParametersCEC().IsEqual(other));
    }
}

// Algorithms on caller memory.
class CecAlgorithms : public ::testing::Test {
protected:
    // Float pixels at the device's memory alignment, the buffer starting
    // offsetPixels into the memory.
    struct Float {
        // The members are initialised in declaration order, storage, pixels, data, and each builds
        // on the one before, so that order must stay. Storage has Alignment() spare bytes for
        // moving the start up to an aligned address. With pitch 8, 4 lines and offset 3 there are
        // 35 pixels, 560 bytes, and the image starts at byte 48. The width plays no part in the
        // layout.
        Float(std::uint64_t w, std::uint64_t h, std::uint64_t pitchPixels, std::uint64_t offsetPixels = 0)
            : storage((pitchPixels * h + offsetPixels) * 16 + Alignment()),
              pixels(Align(storage.data()), pitchPixels * h + offsetPixels),
              data(DeviceHandleCPU(), pixels.data(), pixels.size() * 16, pitchPixels * 16, h, 1, offsetPixels * 16)
        {
            (void)w;
        }
        static std::uint64_t Alignment() { return DeviceHandleCPU().GetMemoryDeviceContext().GetMemoryAlignment(); }
        // Rounds up to the next multiple of the alignment and leaves an aligned address as it is.
        // With an alignment of 64, address 100 gives 163 / 64 * 64 = 128.
        static DataTypes::PixelFloat* Align(unsigned char* p)
        {
            const std::uintptr_t a = Alignment();
            auto* aligned = reinterpret_cast<DataTypes::PixelFloat*>((reinterpret_cast<std::uintptr_t>(p) + a - 1) / a * a);
            return aligned;
        }
        // A non-owning view over the aligned part of storage. Copying a Float would leave the
        // copy's view pointing into the first object's memory. Indices count from the start of the
        // memory, so pixel (x, y) is at offset + y * pitch + x.
        struct View {
            View(DataTypes::PixelFloat* p, std::size_t n) : mP(p), mN(n)
            {
                // Zeroing the pixels gives the tests a known background, against which they can
                // tell that Render wrote nothing.
                for (std::size_t i = 0; i < n; ++i)
                    mP[i] = DataTypes::PixelFloat();
            }
            DataTypes::PixelFloat& operator[](std::size_t i) { return mP[i]; }
            DataTypes::PixelFloat* data() { return mP; }
            std::size_t size() const { return mN; }
            DataTypes::PixelFloat* begin() { return mP; }
            DataTypes::PixelFloat* end() { return mP + mN; }
            DataTypes::PixelFloat& back() { return mP[mN - 1]; }
            DataTypes::PixelFloat* mP;
            std::size_t mN;
        };
        std::vector<unsigned char> storage;
        View pixels;
        BufferDataSimple data;
    };

    static CEC::ColorFormatConversionParameters Colour(std::uint64_t w, std::uint64_t h)
    {
        CEC::ColorFormatConversionParameters p;
        p.mImageFormatConversionParameters.mImageFormatSrc = ImageFormat(w, h);
        p.mImageFormatConversionParameters.mImageFormatDst = ImageFormat(w, h);
        // Doubles red, green and blue and leaves alpha alone, so a converted pixel is easily told
        // from a copied one: (9, 1, 2, 0.5) becomes (18, 2, 4, 0.5).
        p.mMatrixColorSpace = Color::Matrix(2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0);
        return p;
    }
    static CEC::ChromaSamplingConversionParameters Chroma(std::uint64_t w, std::uint64_t h)
    {
        CEC::ChromaSamplingConversionParameters p;
        p.mImageFormatConversionParameters.mImageFormatSrc = ImageFormat(w, h);
        p.mImageFormatConversionParameters.mImageFormatDst = ImageFormat(w, h);
        return p;
    }

    const RenderResourceCPU mCpu{DeviceHandleCPU(), DeviceContextCPU(4)};
};

TEST_F(CecAlgorithms, ConstructorChecks)
{
    const DataTypes::Area area(0, 7, 0, 3);
    Float a(8, 4, 8), b(8, 4, 8);
    {
        // Colour conversion may run in place when both flips are equal and there is no line
        // offset; chroma conversion, first in the table below, may not.
        CEC::RenderAlgorithmCPUColorFormatConversion in_place(area, mCpu, a.data, a.data, Colour(8, 4));
        EXPECT_TRUE(in_place.IsValid());
    }
    struct Case {
        const char* name;
        // Construction is deferred into a callable so that it runs inside the loop, after the
        // Capture for that case exists; the checks log while the constructor runs.
        std::function<bool()> build;
        const char* text;
    };
    Float short_pitch(8, 4, 8);
    // The pitch is 120 bytes, and 120 % 16 = 8, so a line does not hold a whole number of 16-byte
    // pixels.
    BufferDataSimple short_data(DeviceHandleCPU(), short_pitch.pixels.data(), short_pitch.pixels.size() * 16,
                                8 * 16 - 8, 4, 1, 0);
    // Three lines of 128 bytes make 384, while an 8 by 4 float image needs 512.
    Float few_lines(8, 3, 8);
    auto flipped = Colour(8, 4);
    // Only the source orientation changes, so the flips differ. In place, that would overwrite
    // pixels that are still to be read.
    flipped.mImageFormatConversionParameters.mImageFormatSrc =
        ImageFormat(8, 4, ImageFormats::ImageFieldType(), ImageFormats::ImageOrientation(2, 1));
    auto outside = Colour(8, 4);
    outside.mImageFormatConversionParameters.mImageFormatSrc.mActiveArea = DataTypes::Area(0, 7, 0, 9);
    // Each case is built to trip its own check. The "image taller" case cuts the area to three
    // lines so that the three-line buffer passes the size check, leaving an image height of 4
    // against 3 lines. The "area outside" case keeps the four-line area but gives a two-line
    // image.
    const Case cases[] = {
        {"chroma in place",
         [&] { return CEC::RenderAlgorithmCPUChromaSamplingConversion(area, mCpu, a.data, a.data, Chroma(8, 4)).IsValid(); },
         "No in-place operation allowed!"},
        {"pitch 8 bytes short",
         [&] { return CEC::RenderAlgorithmCPUColorFormatConversion(area, mCpu, short_data, b.data, Colour(8, 4)).IsValid(); },
         "mpBufferDataSrc->GetBufferLinePitch() % sizeof(DataTypes::PixelFloat) != 0"},
        {"buffer lines",
         [&] { return CEC::RenderAlgorithmCPUColorFormatConversion(area, mCpu, few_lines.data, b.data, Colour(8, 4)).IsValid(); },
         "mpBufferDataSrc->GetBufferSize() < image_parameters_render_wrk.GetMinBufferSize()"},
        {"image taller than the buffers",
         [&] { return CEC::RenderAlgorithmCPUColorFormatConversion(DataTypes::Area(0, 7, 0, 2), mCpu, few_lines.data, b.data, Colour(8, 4)).IsValid(); },
         "The image height exceeds the lines of a buffer"},
        {"area outside the image",
         [&] { return CEC::RenderAlgorithmCPUColorFormatConversion(area, mCpu, a.data, b.data, Colour(8, 2)).IsValid(); },
         "The total processing area leaves the image"},
        {"active area outside the image",
         [&] { return CEC::RenderAlgorithmCPUColorFormatConversion(area, mCpu, a.data, b.data, outside).IsValid(); },
         "An active area lies outside the image"},
        {"flip in place",
         [&] { return CEC::RenderAlgorithmCPUColorFormatConversion(area, mCpu, a.data, a.data, flipped).IsValid(); },
         "In-place colour conversion needs equal flips and no line offset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Capture for each case keeps text logged by an earlier one from satisfying the
        // check.
        QemLog::Capture capture;
        EXPECT_FALSE(c.build());
        EXPECT_TRUE(capture.HasPart(c.text));
    }
    // A flip between two buffers is fine.
    EXPECT_TRUE(CEC::RenderAlgorithmCPUColorFormatConversion(area, mCpu, a.data, b.data, flipped).IsValid());
}

TEST_F(CecAlgorithms, RenderChecksAndByteOffset)
{
    const DataTypes::Area area(0, 7, 0, 3);
    Float a(8, 4, 8), b(8, 4, 8, 3);  // b starts three pixels into its memory
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        a.pixels[i] = DataTypes::PixelFloat{{float(i), 1.0f, 2.0f, 0.5f}};
    CEC::RenderAlgorithmCPUColorFormatConversion colour(area, mCpu, a.data, b.data, Colour(8, 4));
    ASSERT_TRUE(colour.IsValid());
    ASSERT_TRUE(colour.Render(area));
    EXPECT_EQ(b.pixels[0][0], 0.0f);  // before the offset: untouched
    EXPECT_EQ(b.pixels[3][0], 0.0f);
    EXPECT_EQ(b.pixels[3 + 9][0], 18.0f);
    EXPECT_EQ(b.pixels[3 + 9][1], 2.0f);
    EXPECT_EQ(b.pixels[3 + 9][3], 0.5f);
    EXPECT_EQ(b.pixels.back()[0], 62.0f);

    QemLog::Capture capture;
    EXPECT_FALSE(colour.Render(DataTypes::Area(0, 7, 0, 4)));
    EXPECT_TRUE(capture.Has("!rProcessingArea.IsInside(mTotalProcessingArea)"));

    // A failed constructor: Render writes nothing.
    Float c(8, 4, 8);
    // The four-line area leaves the two-line image, so construction fails, yet the object exists
    // and Render has to refuse by itself.
    CEC::RenderAlgorithmCPUColorFormatConversion failed(area, mCpu, a.data, c.data, Colour(8, 2));
    EXPECT_FALSE(failed.Render(area));
    EXPECT_TRUE(capture.Has("!IsValid()"));
    for (const DataTypes::PixelFloat& p : c.pixels)
        EXPECT_EQ(p, DataTypes::PixelFloat());

    // An alpha curve other than linear has no kernel.
    auto alpha = Colour(8, 4);
    // Index 3 is the alpha curve. The constructor accepts it, and the failure comes only from
    // Render, so IsValid alone does not promise that a kernel exists.
    alpha.mTransferFunctionsDecode.mTransferFunctions[3] = CEC::TransferFunctionParameters::CreatePlainGamma(2.2);
    CEC::RenderAlgorithmCPUColorFormatConversion alpha_curve(area, mCpu, a.data, c.data, alpha);
    ASSERT_TRUE(alpha_curve.IsValid());
    EXPECT_FALSE(alpha_curve.Render(area));
    EXPECT_TRUE(capture.Has("pcfalgorithms_cpu_cec_color_format_conversion(...)"));
}

// Disjoint bands of one destination on several threads.
TEST_F(CecAlgorithms, DisjointAreasOnSeveralThreads)
{
    const std::uint64_t w = 64, h = 64;
    Float a(w, h, w), b(w, h, w);
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        a.pixels[i] = DataTypes::PixelFloat{{float(i), 1.0f, 2.0f, 1.0f}};
    // One const object serves all the threads: Render is called on it concurrently, each call
    // covering its own 16 lines.
    const CEC::RenderAlgorithmCPUColorFormatConversion colour(DataTypes::Area(0, w - 1, 0, h - 1), mCpu, a.data,
                                                              b.data, Colour(w, h));
    ASSERT_TRUE(colour.IsValid());
    std::vector<std::thread> threads;
    // Results are counted atomically and checked on the main thread once the threads are joined.
    std::atomic<int> failures{0};
    for (std::uint64_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            if (!colour.Render(DataTypes::Area(0, w - 1, t * 16, t * 16 + 15)))
                ++failures;
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // Exact equality is sound here: the largest value is 2 * 4095 = 8190, and a float holds such
    // integers exactly.
    for (std::size_t i = 0; i < b.pixels.size(); ++i)
        ASSERT_EQ(b.pixels[i][0], 2.0f * float(i));
}

}  // namespace
