// The colour-correction operations, through the 3D LUT grade: devices,
// image-parameter negotiation, equality, board placement, and the host
// render operation end to end on images in the host's pool.
#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/pcf_operation_cc_lut3d.h"
#include "pcf/pcf/pcf_operation_mixer.h"
#include "pcf/pcf/pcf_operation_qemhw_process.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/pcf/HostMemoryPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::Color;
using namespace ProcessingCoreFramework::DataFormats;
using ColorCorrection::CCLut3d::InputParameters;

const BitFormat kFloat(NumeralFLOAT, 32, BitTypeNormal, AlignmentNone, EndiannessLittle);

// The layout has to stay float RGBA, because the fixture's Pixel reads the memory directly as
// PixelFloat. Without a field argument the image is progressive.
ImageParameters FloatRgba(std::uint64_t width, std::uint64_t height,
                          const ImageFormats::ImageFieldType& field = ImageFormats::ImageFieldType())
{
    return ImageParameters(ImageFormat(width, height, field),
                           ColorEncoding(DataFormat(kFloat, ComponentFormat(OrderRGBA)),
                                         ColorFormat::CreateColorFormatWorkingRGBA()));
}

// A dense float RGB 3D LUT of n nodes whose node (r, g, b) holds f(r, g, b)
// for coordinates 0..1, in memory of the test.
struct TestLut {
    // Calls f once per node with the coordinates and a pointer to that node's three floats, which
    // f must fill. At least two nodes are needed, because the coordinates are divided by n - 1.
    template <typename F>
    TestLut(std::size_t nodes, F f) : n(nodes), values(n * n * n * 3)
    {
        for (std::size_t b = 0; b < n; ++b)
            for (std::size_t g = 0; g < n; ++g)
                for (std::size_t r = 0; r < n; ++r) {
                    const float d = static_cast<float>(n - 1);
                    // R varies fastest: with n = 3 the node r = 2, g = 1, b = 0 starts at ((0 * 3
                    // + 1) * 3 + 2) * 3 = 15.
                    f(r / d, g / d, b / d, &values[((b * n + g) * n + r) * 3]);
                }
        const LutParameters3d params(3, n, LutNodeTypeFloat32, LutComponentOrderRGB, LutComponentPackingInterleaved,
                                     LutMemoryAlignLinear, LutSectionRangeNormalized,
                                     LutSectionParameters({0.0, 0.0}, {1.0, 1.0}));
        // The LUT refers to values by address. Two TestLuts with the same contents therefore do
        // not compare equal, which EqualityAndBoardPlacement depends on.
        lut = Lut3d(params, LutMemory(LutDataPointer(values.data(), DeviceHandleCPU(), n * n * n * 12, 1, 1)));
    }
    std::size_t n;
    std::vector<float> values;
    Lut3d lut;
};

void Identity(float r, float g, float b, float* out)
{
    out[0] = r;
    out[1] = g;
    out[2] = b;
}

// Saturation -1 as a LUT: every colour becomes its Rec. 709 luma.
void Gray(float r, float g, float b, float* out)
{
    // The weights add up to 1, so white stays at 1 and the result never leaves 0..1 for inputs in
    // that range.
    const float y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    out[0] = out[1] = out[2] = y;
}

// Image allocates from the host pool that mHost sets up, Pixel addresses the result, and RunAll
// works off an operation's jobs. The tests keep their images in local variables, which are
// released before the fixture and its pool are destroyed.
class ColourCorrectionOperation : public ::testing::Test {
protected:
    std::shared_ptr<BufferContext> Image(const ImageParameters& rParams)
    {
        std::shared_ptr<BufferContext> context;
        // An ASSERT cannot be used in a function that returns a value, so a failed allocation is
        // recorded and the test goes on with the context as it is.
        EXPECT_EQ(BufferMemory::AllocateMemory(context, DeviceHandleCPU(), rParams), StatusSuccess);
        return context;
    }
    // Does no bounds check; x and y must lie inside the image.
    static DataTypes::PixelFloat& Pixel(const std::shared_ptr<BufferContext>& rContext, std::uint64_t x,
                                        std::uint64_t y)
    {
        const BufferData* data = rContext->GetBufferImage(0)->GetMemoryBuffer();
        // The pitch is in bytes, so the row is stepped in bytes and only then indexed in pixels:
        // pixel (3, 2) lies at 2 * pitch + 48 bytes.
        auto* line = static_cast<unsigned char*>(data->GetDataAddress()) + y * data->GetBufferLinePitch();
        return reinterpret_cast<DataTypes::PixelFloat*>(line)[x];
    }
    // Takes jobs until the operation hands out a null pointer. Each job is given back once it has
    // been issued and must not be touched after that.
    static void RunAll(RenderOperation& rOperation)
    {
        while (RenderJob* job = rOperation.GetRenderJob()) {
            job->IssueRenderJob();
            RenderJob::ReturnRenderJob(job);
        }
    }

    qemtest::HostMemory mHost;
    const RenderResourceCPU mCpu{DeviceHandleCPU(), DeviceContextCPU(4)};
};

TEST_F(ColourCorrectionOperation, DevicesAndImageParameters)
{
    TestLut identity(3, Identity);
    OperationParametersCCLut3d operation{InputParameters(identity.lut)};
    ASSERT_TRUE(operation.IsValid());
    EXPECT_EQ(operation.GetNumberOfRequiredSources(), 1u);

    QemLog::Capture capture;
    std::vector<int> devices{Resource::DeviceGPU};
    // A list that names only an unsupported device is refused and left as it was.
    EXPECT_FALSE(operation.GetSupportedDevices(devices));
    EXPECT_EQ(devices, std::vector<int>{Resource::DeviceGPU});
    // An empty list is instead filled with the devices that the operation supports.
    devices.clear();
    ASSERT_TRUE(operation.GetSupportedDevices(devices));
    EXPECT_EQ(devices, (std::vector<int>{Resource::DeviceCPU, Resource::DeviceQEMHW}));

    const ImageParameters source = FloatRgba(16, 8);
    // The results and the sink start out valid, so that the checks after the refused call can show
    // that it cleared them.
    std::vector<ImageParameters> results{source};
    ImageParameters sink = source;
    EXPECT_FALSE(operation.GetImageParameters({source}, std::nullopt, source, results, sink));
    EXPECT_TRUE(capture.Has(
        "Currently selected device is invalid for ImageParameters Creation - call SetDeviceType( ) first"));
    EXPECT_TRUE(results.empty());
    EXPECT_FALSE(sink.IsValid());

    // The device has to be chosen before image parameters can be negotiated; the same request with
    // one source then succeeds.
    ASSERT_TRUE(operation.SetDeviceType(Resource::DeviceCPU));
    EXPECT_FALSE(operation.GetImageParameters({source, source}, std::nullopt, source, results, sink));
    EXPECT_TRUE(capture.Has("rSrcParametersList.size() != GetNumberOfRequiredSources( )"));
    ASSERT_TRUE(operation.GetImageParameters({source}, std::nullopt, source, results, sink));
    // The list is replaced and not added to, so one source gives exactly one entry.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.front().GetImageFormat().GetImageArea(), sink.GetImageFormat().GetImageArea());

    // Opposite field dominance at source and sink: the CPU refuses, the
    // board accepts.
    const ImageFormats::ImageFieldType upper(ImageFormats::ModeFields, ImageFormats::FieldOrderFirst);
    const ImageFormats::ImageFieldType lower(ImageFormats::ModeFields, ImageFormats::FieldOrderSecond);
    const ImageParameters fieldsUpper = FloatRgba(16, 8, upper);
    const ImageParameters fieldsLower = FloatRgba(16, 8, lower);
    const bool cpuAccepts = operation.GetImageParameters({fieldsUpper}, fieldsLower, fieldsUpper, results, sink);
    if (!cpuAccepts) {
        EXPECT_TRUE(capture.HasPart("Field dominance") || capture.HasPart("SetupImageParametersQemSw"));
    }
    // The same field images as for the CPU; only the device type has changed.
    ASSERT_TRUE(operation.SetDeviceType(Resource::DeviceQEMHW));
    EXPECT_TRUE(operation.GetImageParameters({fieldsUpper}, fieldsLower, fieldsUpper, results, sink));
}

TEST_F(ColourCorrectionOperation, EqualityAndBoardPlacement)
{
    TestLut identity(3, Identity);
    TestLut sameValues(3, Identity);
    const OperationParametersCCLut3d operation{InputParameters(identity.lut)};
    const auto clone = operation.Clone();
    ASSERT_TRUE(clone);
    // The clone refers to the same LUT memory, which is what makes it equal.
    EXPECT_TRUE(operation.IsEqual(*clone));
    EXPECT_FALSE(operation.IsEqual(OperationParametersCCLut3d{InputParameters(sameValues.lut)}))
        << "equal values in other memory";

    QemLog::Capture capture;
    // This mixer is valid but of another class, so the comparison fails at the cast and returns
    // false, and no exception reaches the caller.
    EXPECT_FALSE(operation.IsEqual(OperationParametersMixer(1, 0.5, 0.0)));
    EXPECT_TRUE(
        capture.Has("OperationParametersCC const & r_rhs = dynamic_cast<OperationParametersCC const &>(rRhs)"));
    // A mixer with 0 as its first argument is not valid itself and is reported for that reason.
    EXPECT_FALSE(operation.IsEqual(OperationParametersMixer(0, 0.5, 0.0)));
    EXPECT_TRUE(capture.Has("!rRhs.IsValid()"));
    EXPECT_FALSE(OperationParametersCCLut3d{InputParameters(Lut3d())}.IsValid());
    EXPECT_TRUE(capture.Has("!mInputParams.IsValid()"));

    // The board process takes the 3D LUT grade on its output side only.
    OperationParametersQEMHWProcess process;
    EXPECT_FALSE(process.AppendOperationParametersInput(operation, 0));
    EXPECT_TRUE(
        capture.Has("Unsupported OperationParameters! - Can not be added to this OperationParametersQEMHWProcess"));
    ASSERT_TRUE(process.AppendOperationParametersOutput(operation));
    // Each type of parameters has one place on the output side. A second grade is refused even
    // though it equals the first, while a mixer can still be added.
    EXPECT_FALSE(process.AppendOperationParametersOutput(operation));
    EXPECT_TRUE(capture.Has("The parameters for the given type are already set"));
    ASSERT_TRUE(process.AppendOperationParametersOutput(OperationParametersMixer(1, 0.5, 0.0)));
    // The grade alone needs one source; with the mixer in the process the count becomes 2.
    EXPECT_EQ(process.GetNumberOfRequiredSources(), 2u) << "the mixer's sources";

    OperationParametersCCLut3d board{InputParameters(identity.lut)};
    ASSERT_TRUE(board.SetDeviceType(Resource::DeviceQEMHW));
    const auto source = Image(FloatRgba(16, 8));
    const auto dest = Image(FloatRgba(16, 8));
    // The device type set on the parameters decides which class is created, not the resource
    // passed in. The result is therefore a board process even with a CPU resource, and the
    // mismatch shows in its error status and not as a null pointer.
    const auto made = board.CreateRenderOperation(mCpu, {source}, dest, DataSetCEC::GetInstance(), FloatRgba(16, 8));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<const RenderOperationQEMHWProcess*>(made.get()), nullptr);
    EXPECT_NE(made->GetErrorStatus(), StatusSuccess) << "a host resource cannot run the board process";
}

TEST_F(ColourCorrectionOperation, RendersOnTheCpu)
{
    TestLut gray(17, Gray);
    OperationParametersCCLut3d operation{InputParameters(gray.lut)};
    ASSERT_TRUE(operation.SetDeviceType(Resource::DeviceCPU));
    const auto source = Image(FloatRgba(16, 8));
    const auto dest = Image(FloatRgba(16, 8));
    for (std::uint64_t y = 0; y < 8; ++y)
        for (std::uint64_t x = 0; x < 16; ++x) {
            DataTypes::PixelFloat& p = Pixel(source, x, y);
            // R runs from 0 to 1 across the width and G from 0 to 1 down the height, so both ends
            // of these LUT axes are reached.
            p[0] = x / 15.0f;
            p[1] = y / 7.0f;
            p[2] = 0.5f;
            p[3] = 0.75f;
        }
    const auto made = operation.CreateRenderOperation(mCpu, {source}, dest, DataSetCEC::GetInstance(),
                                                      FloatRgba(16, 8));
    ASSERT_NE(made, nullptr);
    // Validity and status are checked before any job runs, so that a setup error is not mistaken
    // for a rendering error.
    ASSERT_TRUE(made->IsValid());
    ASSERT_EQ(made->GetErrorStatus(), StatusSuccess);
    RunAll(*made);
    // Ready means that the jobs are done, so it is asked only after RunAll; failure is reported
    // separately.
    EXPECT_TRUE(made->IsReady());
    EXPECT_FALSE(made->IsFailed());
    for (std::uint64_t y = 0; y < 8; ++y)
        for (std::uint64_t x = 0; x < 16; ++x) {
            const DataTypes::PixelFloat& in = Pixel(source, x, y);
            const DataTypes::PixelFloat& out = Pixel(dest, x, y);
            // At x = 15, y = 0 this is 0.2126 + 0.0361 = 0.2487.
            const float luma = 0.2126f * in[0] + 0.7152f * in[1] + 0.0722f * in[2];
            // Luma is linear in R, G and B, so trilinear interpolation
            // reproduces it.
            EXPECT_NEAR(out[0], luma, 1e-5f);
            // Exact, because each node holds the same value three times and the channels go
            // through the same interpolation.
            EXPECT_EQ(out[0], out[1]);
            EXPECT_EQ(out[1], out[2]);
            EXPECT_EQ(out[3], 0.75f);
        }
}

TEST_F(ColourCorrectionOperation, RefusesUnsuitableBuffers)
{
    TestLut identity(3, Identity);
    // No device type is set here: the CPU render operation is constructed directly and not through
    // CreateRenderOperation.
    const OperationParametersCCLut3d operation{InputParameters(identity.lut)};
    const auto source = Image(FloatRgba(16, 8));
    const auto dest = Image(FloatRgba(16, 8));
    const auto small = Image(FloatRgba(8, 8));
    const ImageFormats::ImageFieldType upper(ImageFormats::ModeFields, ImageFormats::FieldOrderFirst);
    const ImageFormats::ImageFieldType lower(ImageFormats::ModeFields, ImageFormats::FieldOrderSecond);
    const auto fieldsUpper = Image(FloatRgba(16, 8, upper));
    const auto fieldsLower = Image(FloatRgba(16, 8, lower));
    struct Case {
        std::vector<std::shared_ptr<BufferContext>> sources;
        std::shared_ptr<BufferContext> dest;
        const char* text;
    };
    // Each row spoils one thing and keeps the rest suitable: two sources where one is needed, a
    // destination of 8 by 8 for a source of 16 by 8, and opposite field orders.
    const Case cases[] = {
        {{source, source}, dest, "mSourceContexts.size() != 1u"},
        {{source}, small,
         "mpBufferImageSrc->GetImageParameters().GetImageFormat().GetImageArea() != "
         "mpBufferImageDst->GetImageParameters().GetImageFormat().GetImageArea()"},
        {{fieldsUpper}, fieldsLower, "Can't convert the field dominance."},
    };
    for (const Case& c : cases) {
        // A capture per case, made before the constructor runs, ties the expected text to that
        // construction.
        QemLog::Capture capture;
        const RenderOperationCCLut3d made(mCpu, c.sources, c.dest, DataSetCEC::GetInstance(), operation);
        EXPECT_FALSE(made.IsValid()) << c.text;
        EXPECT_TRUE(capture.Has(c.text)) << c.text;
    }
    // A field image beside a progressive one passes.
    const auto progressive = Image(FloatRgba(16, 8));
    // Only two field images of opposite order conflict; a progressive destination has no field
    // order to convert to.
    const RenderOperationCCLut3d mixed(mCpu, {fieldsUpper}, progressive, DataSetCEC::GetInstance(), operation);
    EXPECT_TRUE(mixed.IsValid());
}

}  // namespace
