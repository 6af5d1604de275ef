// The mixer: its kernels, the CPU algorithm's buffer checks, the operation's
// checks and set-up on host images, and the board's transition record. Also
// the small value services the operations share (area sizes).
#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/pcf_operation_mixer.h"
#include "pcf/pcf/pcf_operation_qemhw_process.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/pcf/HostMemoryPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;
using Mixer::ProcessingParametersMixer;
using Mixer::RenderAlgorithmCPUMixer;

// Little-endian 32-bit float. Image() below fills an image with floats only when its data format
// equals the working float format, so a mismatch here would make it write 16-bit integers instead.
const BitFormat kFloat(NumeralFLOAT, 32, BitTypeNormal, AlignmentNone, EndiannessLittle);

ImageParameters FloatRgba(std::uint64_t width, std::uint64_t height,
                          const ImageFormats::ImageFieldType& field = ImageFormats::ImageFieldType())
{
    return ImageParameters(ImageFormat(width, height, field),
                           ColorEncoding(DataFormat(kFloat, ComponentFormat(OrderRGBA)),
                                         ColorFormat::CreateColorFormatWorkingRGBA()));
}

TEST(RenderBases, AreaSizesAreZeroUnlessTheAreaIsValid)
{
    // Areas are written {xStart, xEnd, yStart, yEnd} with both ends inclusive, so {3, 3, 5, 9}
    // measures 3 - 3 + 1 = 1 by 9 - 5 + 1 = 5. One bad range makes both sizes zero: in the first
    // case x is in order, yet its size is 0 as well.
    struct Case {
        DataTypes::Area area;
        std::uint64_t x, y;
    };
    const Case cases[] = {
        {{0, 9, 20, 10}, 0, 0},          // y range reversed
        {{0, 65535, 0, 0}, 65536, 1},    // the largest valid area
        {{0, 65536, 0, 0}, 0, 0},        // xEnd unset
        {{3, 3, 5, 9}, 1, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.area.GetSizeX(), c.x);
        EXPECT_EQ(c.area.GetSizeY(), c.y);
    }
    EXPECT_TRUE(DataTypes::Area(1, 2, 1, 2).IsInside(DataTypes::Area(0, 2, 0, 2)));
    // Only xEnd differs from the check before: 3 lies one past the inclusive end 2, and that alone
    // puts the area outside.
    EXPECT_FALSE(DataTypes::Area(1, 3, 1, 2).IsInside(DataTypes::Area(0, 2, 0, 2)));
}

// Float and alpha images in memory of the test, page aligned (the host
// memory's alignment).
struct Plane {
    // The pitch is rounded up to a multiple of 64: 4 alpha samples of 2 bytes give (8 + 63) / 64 *
    // 64 = 64. The extra 4096 bytes leave room for the shift in Aligned() and are taken off again
    // in the size given to data. A non-zero lines makes the buffer claim that many lines while the
    // memory still holds height of them; offset serves to misalign it.
    Plane(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel, std::uint64_t offset = 0,
          std::uint64_t lines = 0)
        : pitch((width * bytesPerPixel + 63) / 64 * 64), memory(pitch * height + 4096 + offset),
          data(DeviceHandleCPU(), Aligned(), memory.size() - 4096, pitch, lines ? lines : height, 1, offset)
    {
    }
    void* Aligned()
    {
        auto address = reinterpret_cast<std::uintptr_t>(memory.data());
        // The outer modulo handles memory that is aligned already: a remainder of 16 moves the
        // start by 4080 bytes, a remainder of 0 by 0 rather than 4096.
        return memory.data() + ((4096 - address % 4096) % 4096);
    }
    DataTypes::PixelFloat& Pixel(std::uint64_t x, std::uint64_t y)
    {
        // Rows are stepped in bytes by the pitch before the cast, columns in whole pixels after
        // it. Neither index is checked.
        return reinterpret_cast<DataTypes::PixelFloat*>(static_cast<char*>(data.GetDataAddress()) + y * pitch)[x];
    }
    std::uint16_t& Alpha(std::uint64_t x, std::uint64_t y)
    {
        return reinterpret_cast<std::uint16_t*>(static_cast<char*>(data.GetDataAddress()) + y * pitch)[x];
    }
    // The order of these three members matters: memory is sized from pitch, and data takes its
    // address and size from memory, so each must be initialised before the next.
    std::uint64_t pitch;
    std::vector<unsigned char> memory;
    BufferDataSimple data;
};

ProcessingParametersMixer Params(std::int32_t mode, float level, float softness, std::uint64_t width,
                                 std::uint64_t height)
{
    ProcessingParametersMixer params;
    params.mXSize = width;
    params.mYSize = height;
    // Area ends are inclusive, hence the - 1. Width and height must be at least 1, as the unsigned
    // subtraction would wrap at 0.
    params.mDestArea = params.mSourceArea1 = params.mSourceArea2 = {0, width - 1, 0, height - 1};
    params.mMixerMode = mode;
    params.mMixLevel = level;
    params.mKeySoftness = softness;
    params.mNumberOfSources = Mixer::IsKeyedMode(mode) ? 3 : 2;
    return params;
}

class MixerAlgorithm : public ::testing::Test {
protected:
    static constexpr std::uint64_t kW = 4, kH = 2;
    void SetUp() override
    {
        // Every channel gets its own value, 1 to 4 in the first image and 10 to 13 in the second,
        // so swapped channels or sources show up in a result. No mix of them gives -1, which
        // therefore marks destination pixels that were not written.
        for (std::uint64_t y = 0; y < kH; ++y)
            for (std::uint64_t x = 0; x < kW; ++x)
                for (unsigned c = 0; c < 4; ++c) {
                    first.Pixel(x, y)[c] = 1.0f + c;
                    second.Pixel(x, y)[c] = 10.0f + c;
                    dest.Pixel(x, y)[c] = -1.0f;
                }
    }
    qemtest::HostMemory mHost;
    const RenderResourceCPU mCpu{DeviceHandleCPU(), DeviceContextCPU(4)};
    Plane first{kW, kH, 16}, second{kW, kH, 16}, alpha{kW, kH, 2}, dest{kW, kH, 16};
    // Fills the alpha argument in modes with two sources, where a buffer has to be passed but its
    // contents are not examined.
    const BufferDataQemMemory mEmpty{};
};

TEST_F(MixerAlgorithm, CrossFadeAtAQuarter)
{
    RenderAlgorithmCPUMixer mixer(mCpu, &first.data, &second.data, &mEmpty, &dest.data,
                                  Params(1, 0.25f, 0.0f, kW, kH));
    ASSERT_EQ(mixer.GetErrorStatus(), StatusSuccess);
    ASSERT_TRUE(mixer.Render({0, kW - 1, 0, kH - 1}));
    // Pixel (3, 1) is the last of the 4 x 2 image, so this also shows that the area's ends are
    // rendered. Channel 0 comes to 0.75 * 1 + 0.25 * 10 = 3.25.
    for (unsigned c = 0; c < 4; ++c)
        EXPECT_FLOAT_EQ(dest.Pixel(3, 1)[c], 0.75f * (1.0f + c) + 0.25f * (10.0f + c));
}

TEST_F(MixerAlgorithm, KeyFollowsTheAlphaSample)
{
    struct Case {
        std::int32_t mode;
        float level, softness;
        std::uint16_t alpha;
        float k;  // weight of the first image
    };
    // The expected weight is (alpha / 65535 - level) / softness, limited to 0..1. Alpha 49152
    // gives about 0.25001 / 0.25, just over 1, and is cut to 1. Alpha 32768 gives about 0.00003,
    // which moves the result from 10 to about 9.9997; that step is larger than the tolerance of
    // 1e-4 below, so it is told apart from a weight of 0.
    const Case cases[] = {
        {5, 0.5f, 0.25f, 65535, 1.0f},
        {5, 0.5f, 0.25f, 49152, 1.0f},
        {5, 0.5f, 0.25f, 32768, (32768.0f / 65535.0f - 0.5f) * 4.0f},
        {5, 0.5f, 0.25f, 0, 0.0f},
        {6, 0.5f, 0.0f, 32768, 1.0f},  // softness 0: a near-hard key at the level
        {6, 0.5f, 0.0f, 32767, 0.0f},
    };
    for (const Case& c : cases) {
        for (std::uint64_t x = 0; x < kW; ++x)
            alpha.Alpha(x, 0) = alpha.Alpha(x, 1) = c.alpha;
        RenderAlgorithmCPUMixer mixer(mCpu, &first.data, &second.data, &alpha.data, &dest.data,
                                      Params(c.mode, c.level, c.softness, kW, kH));
        ASSERT_EQ(mixer.GetErrorStatus(), StatusSuccess);
        // Renders columns 1 and 2 of row 1 only. The destination is not reset between cases: pixel
        // (1, 1) is overwritten each time, while (0, 1) must keep its -1 throughout.
        ASSERT_TRUE(mixer.Render({1, 2, 1, 1}));
        EXPECT_NEAR(dest.Pixel(1, 1)[0], c.k * 1.0f + (1.0f - c.k) * 10.0f, 1e-4) << c.alpha;
        EXPECT_EQ(dest.Pixel(0, 1)[0], -1.0f) << "outside the area";
    }
}

TEST_F(MixerAlgorithm, RefusesBadBuffersAndAreas)
{
    // One capture spans the whole test, so each expected text has to be one that no earlier step
    // logs.
    QemLog::Capture capture;
    Plane misaligned{kW, kH, 2, 1};
    // Claims one line although two are needed; the memory behind it is full size, so only the line
    // count is at fault.
    Plane short_alpha{kW, kH, 2, 0, kH - 1};
    const BufferDataQemMemory empty;
    struct Case {
        const BufferData* alpha;
        const char* text;
    };
    const Case cases[] = {
        {nullptr, "!mpSourceBufferAlpha.get( )"},
        {&empty, "!mpSourceBufferAlpha.IsValid( )"},
        {&misaligned.data, "mpSourceBufferAlpha is misaligned"},
        {&short_alpha.data, "mpSourceBufferAlpha->GetBufferLines( ) < mParams.mYSize"},
    };
    for (const Case& c : cases) {
        RenderAlgorithmCPUMixer keyed(mCpu, &first.data, &second.data, c.alpha, &dest.data,
                                      Params(5, 0.5f, 0.1f, kW, kH));
        EXPECT_EQ(keyed.GetErrorStatus(), StatusError) << c.text;
        EXPECT_TRUE(capture.Has(c.text)) << c.text;
    }
    // A two-source mode does not look at the third buffer beyond its presence.
    RenderAlgorithmCPUMixer fade(mCpu, &first.data, &second.data, &empty, &dest.data, Params(2, 0.5f, 0.0f, kW, kH));
    EXPECT_EQ(fade.GetErrorStatus(), StatusSuccess);
    // The last column is 3, so an xEnd of kW reaches one too far. The request is refused as a
    // whole rather than cut to fit, and the destination keeps its -1.
    EXPECT_FALSE(fade.Render({0, kW, 0, 0}));
    EXPECT_TRUE(capture.Has("!rProcessingArea.IsInside( mTotalProcessingArea )"));
    EXPECT_EQ(dest.Pixel(0, 0)[0], -1.0f);

    Plane short_second{kW, kH, 16, 0, kH - 1};
    RenderAlgorithmCPUMixer small(mCpu, &first.data, &short_second.data, &empty, &dest.data, Params(1, 0.5f, 0.0f, kW, kH));
    EXPECT_EQ(small.GetErrorStatus(), StatusError);
    EXPECT_TRUE(capture.Has("mpSourceBuffer2->GetBufferLines( ) < mParams.mYSize"));
}

TEST(MixerParameters, ValidityAndSources)
{
    qemtest::HostMemory host;
    QemLog::Capture capture;
    struct Case {
        std::int32_t mode;
        double level, softness;
        bool valid;
    };
    // Modes run from 1 to 20 and the level from 0 to 1, ends included. Softness has to be at least
    // 0 but may exceed 1. NaN needs its own case because it compares false with everything: a
    // check of the form level < 0 || level > 1 would accept it.
    const Case cases[] = {
        {1, 0.25, 0.0, true}, {20, 1.0, 0.0, true}, {5, 0.0, 2.0, true}, {0, 0.5, 0.0, false},
        {21, 0.5, 0.0, false}, {-3, 0.5, 0.0, false}, {1, 1.5, 0.0, false}, {1, -0.1, 0.0, false},
        {5, 0.5, -0.1, false}, {1, std::nan(""), 0.0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OperationParametersMixer(c.mode, c.level, c.softness).IsValid(), c.valid) << c.mode << " " << c.level;
    EXPECT_TRUE(capture.Has("( mMixerMode < Mixer::MixerModeFirst ) || ( mMixerMode > Mixer::MixerModeLast )"));

    EXPECT_EQ(OperationParametersMixer(5, 0.5, 0.0).GetNumberOfRequiredSources(), 3u);
    EXPECT_EQ(OperationParametersMixer(6, 0.5, 0.0).GetNumberOfRequiredSources(), 3u);
    EXPECT_EQ(OperationParametersMixer(7, 0.5, 0.0).GetNumberOfRequiredSources(), 2u);
    std::vector<int> devices;
    ASSERT_TRUE(OperationParametersMixer(1, 0.5, 0.0).GetSupportedDevices(devices));
    // The comparison covers the order too: the CPU is listed before the board.
    EXPECT_EQ(devices, (std::vector<int>{Resource::DeviceCPU, Resource::DeviceQEMHW})) << "never the GPU";

    const OperationParametersMixer a(1, 0.5, 0.0);
    EXPECT_TRUE(a.IsEqual(*a.Clone()));
    // Softness counts for equality even in mode 1, which uses no key.
    EXPECT_FALSE(a.IsEqual(OperationParametersMixer(1, 0.5, 0.1)));
}

TEST(MixerParameters, BoardTransitionRecord)
{
    // Indexed by mode; entry 0 is only padding, since modes start at 1. The codes follow no order,
    // so a new mode needs its own entry here and a longer loop.
    const std::int32_t codes[21] = {0, 0, 10, 33, 34, 32, 47, 40, 39, 42, 41, 43, 44, 35, 36, 37, 38, 4, 6, 8, 2};
    for (std::int32_t mode = 1; mode <= 20; ++mode) {
        const std::uint32_t sources = Mixer::IsKeyedMode(mode) ? 3 : 2;
        const Mixer::ProcessingParametersMixerQEMHW record(mode, 0.5, 0.25, sources);
        EXPECT_EQ(record.mTransitionCode, codes[mode]) << mode;
        EXPECT_EQ(record.mNumberOfSources, sources);
        EXPECT_TRUE(record.IsValid());
    }
    const Mixer::ProcessingParametersMixerQEMHW fade(1, 0.25, 0.0, 2);
    // Fixed point with 16 fractional bits: 0.25 * 65536 = 16384.
    EXPECT_EQ(fade.mLevel, 16384);
    EXPECT_FALSE(Mixer::ProcessingParametersMixerQEMHW(21, 0.5, 0.0, 2).IsValid());
    EXPECT_FALSE(Mixer::ProcessingParametersMixerQEMHW(1, 0.5, 0.0, 3).IsValid()) << "three sources only when keyed";
    EXPECT_FALSE(Mixer::ProcessingParametersMixerQEMHW(5, 0.5, 0.0, 2).IsValid());
    // 1 / 131072 is half of the smallest step, 65536 * 1 / 131072 = 0.5. Truncation would give 0
    // for both signs. The last value, -1.25 * 65536 = -81920, shows that magnitudes above 1 are
    // not limited.
    EXPECT_EQ(Mixer::ToFixed16(1.0 / 131072.0), 1) << "half rounds away from zero";
    EXPECT_EQ(Mixer::ToFixed16(-1.0 / 131072.0), -1);
    EXPECT_EQ(Mixer::ToFixed16(-1.25), -81920);
}

// The operation on images in the host's pool.
class MixerOperation : public ::testing::Test {
protected:
    // Allocates a host image and sets all its samples to one value: floats for the working float
    // format, 16-bit integers for anything else. In the integer case the value must lie within
    // 0..65535, as the conversion is undefined outside it.
    std::shared_ptr<BufferContext> Image(const ImageParameters& rParams, float value)
    {
        std::shared_ptr<BufferContext> context;
        EXPECT_EQ(BufferMemory::AllocateMemory(context, DeviceHandleCPU(), rParams), StatusSuccess);
        const BufferData* data = context->GetBufferImage(0)->GetMemoryBuffer();
        const std::uint64_t bytes = rParams.GetMinLinepitch();
        for (std::uint64_t y = 0; y < data->GetBufferLines(); ++y) {
            // Lines are stepped by the buffer's own pitch, which may exceed the bytes filled per
            // line; any padding is left as it was.
            auto* line = static_cast<unsigned char*>(data->GetDataAddress()) + y * data->GetBufferLinePitch();
            if (rParams.GetColorEncoding().GetDataFormat() == DataFormat::CreateDataFormatWorkingFloat())
                for (std::uint64_t i = 0; i < bytes / 4; ++i)
                    reinterpret_cast<float*>(line)[i] = value;
            else
                for (std::uint64_t i = 0; i < bytes / 2; ++i)
                    reinterpret_cast<std::uint16_t*>(line)[i] = static_cast<std::uint16_t>(value);
        }
        return context;
    }
    // Reads the first channel of the first pixel only, which stands for the whole picture because
    // Image() fills uniformly.
    static float First(const std::shared_ptr<BufferContext>& rContext)
    {
        return *static_cast<const float*>(rContext->GetBufferImage(0)->GetMemoryBuffer()->GetDataAddress());
    }
    // Takes the scheduler's part: asks for jobs until it gets null, and issues and returns each
    // one before asking for the next. It reports no failure itself, so callers check the operation
    // or the image afterwards.
    static void RunAll(RenderOperation& rOperation)
    {
        while (RenderJob* job = rOperation.GetRenderJob()) {
            job->IssueRenderJob();
            RenderJob::ReturnRenderJob(job);
        }
    }

    // Declared first and so destroyed last. The tests' images are locals, released before the
    // fixture and its pool go.
    qemtest::HostMemory mHost;
    const RenderResourceCPU mCpu{DeviceHandleCPU(), DeviceContextCPU(4)};
};

TEST_F(MixerOperation, KeysThreeHostImages)
{
    ImageParameters alpha_params(ImageFormat(32, 8), OperationParametersMixer::CreateAlphaChannelColorEncoding());
    ASSERT_TRUE(alpha_params.IsValid());
    const auto first = Image(FloatRgba(32, 8), 2.0f);
    const auto second = Image(FloatRgba(32, 8), 6.0f);
    const auto alpha = Image(alpha_params, 65535.0f);
    const auto dest = Image(FloatRgba(32, 8), 0.0f);
    // The source order is fixed: first image, second image, then alpha. Full alpha gives (1 - 0.5)
    // / 0.25 = 2, limited to 1, so the first image's 2.0 comes out alone.
    RenderOperationMixer keyed(mCpu, {first, second, alpha}, dest, OperationParametersMixer(5, 0.5, 0.25));
    ASSERT_TRUE(keyed.IsValid());
    RunAll(keyed);
    EXPECT_TRUE(keyed.IsReady());
    EXPECT_FALSE(keyed.IsFailed());
    EXPECT_FLOAT_EQ(First(dest), 2.0f);

    // Reuses the destination, which still holds 2.0. The expected 0.75 * 2 + 0.25 * 6 = 3.0
    // differs from it, so the fade must really have written.
    RenderOperationMixer fade(mCpu, {first, second}, dest, OperationParametersMixer(1, 0.25, 0.0));
    ASSERT_TRUE(fade.IsValid());
    RunAll(fade);
    EXPECT_FLOAT_EQ(First(dest), 3.0f);
}

TEST_F(MixerOperation, RefusesMismatchedSources)
{
    QemLog::Capture capture;
    const auto first = Image(FloatRgba(32, 8), 2.0f);
    const auto dest = Image(FloatRgba(32, 8), 0.0f);
    struct Case {
        std::shared_ptr<BufferContext> second;
        std::shared_ptr<BufferContext> dest;
        const char* text;
    };
    const ImageFormats::ImageFieldType upper(ImageFormats::ModeFields, ImageFormats::FieldOrderFirst);
    const ImageFormats::ImageFieldType lower(ImageFormats::ModeFields, ImageFormats::FieldOrderSecond);
    // Each case breaks one rule only: the first has a 16-wide second source against 32, the second
    // has matching sizes but the opposite field order in the destination.
    const Case cases[] = {
        {Image(FloatRgba(16, 8), 1.0f), dest,
         "mBufferImagesSrc[index]->GetImageParameters( ).GetImageFormat( ).GetImageArea( ) != "
         "mpBufferImageDst->GetImageParameters( ).GetImageFormat( ).GetImageArea( )"},
        {Image(FloatRgba(32, 8, upper), 1.0f), Image(FloatRgba(32, 8, lower), 0.0f),
         "Can't convert the field dominance."},
    };
    for (const Case& c : cases) {
        // Comparing the pointers tells the cases apart. In the field case the first source is
        // upper as well, so both sources agree and only the destination differs.
        const auto source = c.dest == dest ? first : Image(FloatRgba(32, 8, upper), 1.0f);
        RenderOperationMixer operation(mCpu, {source, c.second}, c.dest, OperationParametersMixer(1, 0.5, 0.0));
        EXPECT_FALSE(operation.IsValid()) << c.text;
        EXPECT_TRUE(capture.Has(c.text)) << c.text;
    }
    // A keyed mode needs its alpha image.
    RenderOperationMixer keyed(mCpu, {first, first}, dest, OperationParametersMixer(6, 0.5, 0.0));
    EXPECT_FALSE(keyed.IsValid());
    EXPECT_TRUE(capture.Has("mSourceContexts.size( ) != mOperationParameters.GetNumberOfRequiredSources( )"));

    // On the board the mixer becomes the output side of the board process
    // operation, which cannot render on a host resource.
    OperationParametersMixer board(1, 0.5, 0.0);
    ASSERT_TRUE(board.SetDeviceType(Resource::DeviceQEMHW));
    const auto process =
        board.CreateRenderOperation(mCpu, {first, first}, dest, DataSetCEC::GetInstance(), FloatRgba(32, 8));
    // Creation hands back an object even though its set-up failed, so a non-null result is no
    // proof of success; the error status has to be asked for.
    ASSERT_NE(process, nullptr);
    EXPECT_NE(dynamic_cast<const RenderOperationQEMHWProcess*>(process.get()), nullptr);
    EXPECT_NE(process->GetErrorStatus(), StatusSuccess);
}

}  // namespace
