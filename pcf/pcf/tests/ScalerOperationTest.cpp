// The scaler as an operation: its settings (validity, equality, devices,
// image parameters), the two-pass render operation on the CPU with many
// workers and on the emulated GPU, the GPU pass against the CPU pass, and the
// board path through the board process operation and its records.
#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/pcf_operation_qemhw_process.h"
#include "pcf/pcf/pcf_operation_scaler.h"
#include "pcf/pcf/pcf_scaler_processing_step.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/sdk/cuda/QemCudaRuntime.h"
#include "testing/pcf/HostMemoryPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;
using namespace ProcessingCoreFramework::Scaler;

// Shared by the float images and by the images of the refusal test, which differ from them in
// colour encoding alone.
const BitFormat kFloat(NumeralFLOAT, 32, BitTypeNormal, AlignmentNone, EndiannessLittle);

// The working RGBA colour encoding is the same for each image built here. The scaler does not
// convert colours, so source and destination have to agree in it.
ImageParameters FloatRgba(std::uint64_t width, std::uint64_t height,
                          const ImageFormats::ImageFieldType& field = ImageFormats::ImageFieldType())
{
    return ImageParameters(ImageFormat(width, height, field),
                           ColorEncoding(DataFormat(kFloat, ComponentFormat(OrderRGBA)),
                                         ColorFormat::CreateColorFormatWorkingRGBA()));
}

// The settings of the table, each test changing what it needs.
struct Settings {
    // The defaults form a valid set, as the first row of the validity test checks. A test that
    // changes the function away from the sinc must also set the window to Unknown, or the set
    // becomes invalid.
    double scaleX = 1.0, scaleY = 1.0, panX = 0.0, panY = 0.0;
    bool flipH = false, flipV = false;
    double rotation = 0.0;
    std::uint32_t taps = 8, phases = 64;
    double aperture = 0.0;
    std::int32_t function = FilterFunctionSinc, window = FilterWindowLanczos3;
    std::int32_t fit = ScalerFitModeStretch, boundary = FilterBoundaryMirror, limit = FilterLimitNone;
    std::int32_t mode = FilterModeBoth;
    bool useActiveArea = true;

    // The constructor takes its arguments by position, with many neighbours of the same type: a
    // swapped pair would still compile.
    OperationParametersScaler Make() const
    {
        return OperationParametersScaler(scaleX, scaleY, panX, panY, flipH, flipV, rotation, taps, phases, aperture,
                                         function, window, fit, boundary, limit, mode, useActiveArea);
    }
};

// Starts from fresh defaults on each call, so changes made for one case do not leak into the next.
Settings With(const std::function<void(Settings&)>& rChange)
{
    Settings s;
    rChange(s);
    return s;
}

TEST(ScalerSettings, ValidityFollowsTheTable)
{
    static const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(Settings&)> change;
        bool valid;
    };
    // The rows sit on both sides of each limit. 33 taps are odd and too many, while 34 are even
    // and fail for the maximum alone; 96 phases lie between two accepted values. NaN needs rows of
    // its own because comparisons such as NaN <= 0.0 are false, so a plain range check would let
    // it pass. The sinc requires a window and the cubic refuses one.
    const Case cases[] = {
        {"defaults", [](Settings&) {}, true},
        {"taps 2", [](Settings& s) { s.taps = 2; }, true},
        {"taps 32", [](Settings& s) { s.taps = 32; }, true},
        {"taps 0", [](Settings& s) { s.taps = 0; }, false},
        {"taps 3", [](Settings& s) { s.taps = 3; }, false},
        {"taps 33", [](Settings& s) { s.taps = 33; }, false},
        {"taps 34", [](Settings& s) { s.taps = 34; }, false},
        {"phases 128", [](Settings& s) { s.phases = 128; }, true},
        {"phases 256", [](Settings& s) { s.phases = 256; }, true},
        {"phases 32", [](Settings& s) { s.phases = 32; }, false},
        {"phases 96", [](Settings& s) { s.phases = 96; }, false},
        {"phases 255", [](Settings& s) { s.phases = 255; }, false},
        {"phases 512", [](Settings& s) { s.phases = 512; }, false},
        {"rotation -360", [](Settings& s) { s.rotation = -360.0; }, true},
        {"rotation 360", [](Settings& s) { s.rotation = 360.0; }, true},
        {"rotation 360.5", [](Settings& s) { s.rotation = 360.5; }, false},
        {"aperture -1", [](Settings& s) { s.aperture = -1.0; }, true},
        {"aperture 1", [](Settings& s) { s.aperture = 1.0; }, true},
        {"aperture 1.01", [](Settings& s) { s.aperture = 1.01; }, false},
        {"scale 0", [](Settings& s) { s.scaleX = 0.0; }, false},
        {"scale NaN", [](Settings& s) { s.scaleY = nan; }, false},
        {"rotation NaN", [](Settings& s) { s.rotation = nan; }, false},
        {"sinc without window", [](Settings& s) { s.window = FilterWindowUnknown; }, false},
        {"cubic with window", [](Settings& s) { s.function = FilterFunctionCubic; }, false},
        {"cubic", [](Settings& s) { s.function = FilterFunctionCubic, s.window = FilterWindowUnknown; }, true},
        {"no function", [](Settings& s) { s.function = FilterFunctionUnknown; }, false},
        {"no fit", [](Settings& s) { s.fit = ScalerFitModeUnknown; }, false},
        {"no boundary", [](Settings& s) { s.boundary = FilterBoundaryUnknown; }, false},
        {"no limit", [](Settings& s) { s.limit = FilterLimitUnknown; }, false},
        {"no mode", [](Settings& s) { s.mode = FilterModeUnknown; }, false},
    };
    // Validity is a matter of the settings alone: no device has been chosen at this point.
    for (const Case& c : cases)
        EXPECT_EQ(With(c.change).Make().IsValid(), c.valid) << c.name;
}

TEST(ScalerSettings, EqualityComparesEveryGeometrySetting)
{
    const OperationParametersScaler base = Settings().Make();
    // The clone is a separate object, so equality has to come from the values and not from the
    // address.
    EXPECT_TRUE(base.IsEqual(*base.Clone()));
    // Fitting the active areas or the full frames scales differently: such
    // scalers are never merged as equal.
    EXPECT_FALSE(base.IsEqual(With([](Settings& s) { s.useActiveArea = false; }).Make()));
    EXPECT_FALSE(base.IsEqual(With([](Settings& s) { s.panY = 0.25; }).Make()));
    EXPECT_FALSE(base.IsEqual(With([](Settings& s) { s.mode = FilterModeVertical; }).Make()));
    // The object is compared with itself: a shortcut that returned true for equal addresses would
    // break this, since NaN differs from itself.
    const OperationParametersScaler with_nan = With([](Settings& s) { s.panX = std::nan(""); }).Make();
    EXPECT_FALSE(with_nan.IsEqual(with_nan)) << "a NaN is never equal";
    // Parameters of another operation compare unequal instead of failing.
    EXPECT_FALSE(base.IsEqual(OperationParametersMixer(1, 0.5, 0.0)));

    // Filled beforehand to show that the call replaces the contents of the list and does not
    // append to it.
    std::vector<int> devices{7, 8};
    ASSERT_TRUE(base.GetSupportedDevices(devices));
    EXPECT_EQ(devices, (std::vector<int>{Resource::DeviceCPU, Resource::DeviceGPU, Resource::DeviceQEMHW}));
}

TEST(ScalerSettings, ImageParametersNeedADeviceAndKeepFloatRgba)
{
    QemLog::Capture capture;
    OperationParametersScaler scaler = Settings().Make();
    // The outputs start with a 3 x 3 image, so a refused call that left them alone would be
    // noticed: the source list must come back empty.
    std::vector<ImageParameters> sources{FloatRgba(3, 3)};
    ImageParameters sink = FloatRgba(3, 3);
    EXPECT_FALSE(scaler.GetImageParameters({FloatRgba(64, 32)}, FloatRgba(32, 16), FloatRgba(64, 32), sources, sink));
    EXPECT_TRUE(capture.Has(
        "Currently selected device is invalid for ImageParameters Creation - call SetDeviceType( ) first"));
    EXPECT_TRUE(sources.empty());

    // The device has to be chosen first, as the formats are negotiated for it; the same call was
    // refused above without it.
    ASSERT_TRUE(scaler.SetDeviceType(Resource::DeviceGPU));
    ASSERT_TRUE(scaler.GetImageParameters({FloatRgba(64, 32)}, FloatRgba(32, 16), FloatRgba(64, 32), sources, sink));
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].GetColorEncoding().GetDataFormat(), RenderOperationScaler::GetSupportedDataFormat());
    EXPECT_EQ(sink.GetColorEncoding().GetDataFormat(), RenderOperationScaler::GetSupportedDataFormat());
    // The scaler takes exactly one source, so a list of two is refused even with a device
    // selected.
    EXPECT_FALSE(scaler.GetImageParameters({FloatRgba(64, 32), FloatRgba(64, 32)}, std::nullopt, FloatRgba(64, 32),
                                           sources, sink));
    EXPECT_TRUE(capture.Has("rSrcParametersList.size() != GetNumberOfRequiredSources( )"));

}

// Float RGBA images on a device, read and written through their memory
// (the emulated GPU's memory is host memory).
struct DeviceImage {
    // EXPECT is used because ASSERT returns from the function, which a constructor does not allow.
    // The image is owned by the context, and copies of a DeviceImage share the same pixels.
    DeviceImage(const DeviceHandle& rDevice, const ImageParameters& rParameters)
    {
        std::shared_ptr<BufferImage> image;
        EXPECT_EQ(BufferMemory::AllocateMemory(image, rDevice, rParameters), StatusSuccess);
        context = std::make_shared<BufferContextSimple>(image);
        width = rParameters.GetImageFormat().GetXSize();
        height = rParameters.GetImageFormat().GetYSize();
    }
    // The line pitch counts bytes and may exceed the width of the pixels, so the step to line y is
    // made on a char pointer before the cast to pixels.
    DataTypes::PixelFloat* Line(std::uint64_t y) const
    {
        const BufferData* data = context->GetBufferImage(0)->GetMemoryBuffer();
        return reinterpret_cast<DataTypes::PixelFloat*>(static_cast<char*>(data->GetDataAddress()) +
                                                        y * data->GetBufferLinePitch());
    }
    // The three colours get the same value, which is why Get can read the first one and stand for
    // the pixel; alpha stays 1.
    void Set(std::uint64_t x, std::uint64_t y, float value) const
    {
        DataTypes::PixelFloat& p = Line(y)[x];
        p[0] = p[1] = p[2] = value;
        p[3] = 1.0f;
    }
    float Get(std::uint64_t x, std::uint64_t y) const { return Line(y)[x][0]; }
    // Const although it writes: the pixels lie behind the shared context and not in this object.
    void Fill(const std::function<float(std::uint64_t, std::uint64_t)>& rValue) const
    {
        for (std::uint64_t y = 0; y < height; ++y)
            for (std::uint64_t x = 0; x < width; ++x)
                Set(x, y, rValue(x, y));
    }

    // Handed to the operation as a shared pointer, so the operation and the test look at the same
    // memory.
    std::shared_ptr<BufferContext> context;
    std::uint64_t width = 0, height = 0;
};

// Runs every job of the operation on several worker threads at once, as the
// render services do, and waits until the operation is ready.
bool RunJobs(RenderOperation& rOperation, unsigned workers)
{
    // The deadline turns an operation that never becomes ready into a failed test instead of a
    // hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers; ++i)
        threads.emplace_back([&] {
            while (!rOperation.IsReady() && std::chrono::steady_clock::now() < deadline) {
                // A null job does not mean the end: the remaining jobs may be running on other
                // threads, or the next pass may still wait for them. The worker therefore yields
                // and asks again until the operation is ready.
                if (RenderJob* job = rOperation.GetRenderJob()) {
                    job->IssueRenderJob();
                    // The job goes back whether or not it succeeded. Its result is not looked at
                    // here; a failure shows in IsFailed() below.
                    RenderJob::ReturnRenderJob(job);
                } else {
                    std::this_thread::yield();
                }
            }
        });
    // The workers use the operation and the deadline by reference, so they must be joined before
    // this function returns.
    for (std::thread& t : threads)
        t.join();
    // Being ready is not enough, as a failed operation can be ready too; both have to hold.
    return rOperation.WaitForReady({}) && !rOperation.IsFailed();
}

std::unique_ptr<RenderOperation> Create(const OperationParametersScaler& rScaler, const RenderResource& rResource,
                                        const DeviceImage& rSource, const DeviceImage& rDest)
{
    // Choosing the device changes the settings, so it is done on a copy and the caller's object
    // stays without one.
    OperationParametersScaler scaler(rScaler);
    EXPECT_TRUE(scaler.SetDeviceType(rResource.GetDeviceType()));
    // The last argument is the working format; its 8 x 8 size is the same for images of different
    // sizes, whose own sizes set the geometry.
    return scaler.CreateRenderOperation(rResource, {rSource.context}, rDest.context, DataSetCEC::GetInstance(),
                                        FloatRgba(8, 8));
}

// Host memory and the CPU resource shared by the tests below. The tests on the GPU derive from it,
// because they compare with the CPU.
class ScalerOperation : public ::testing::Test {
protected:
    // Declared first, so it is constructed before the other members and destroyed after them; the
    // images of a test are gone by then.
    qemtest::HostMemory mHost;
    const DeviceHandleCPU mCpuHandle;
    // Sixteen jobs per pass.
    const RenderResourceCPU mCpu{DeviceHandleCPU(), DeviceContextCPU(16)};
};

TEST_F(ScalerOperation, HalvesACheckerboardWithManyWorkers)
{
    // Step 2 reads intermediate lines that any job of step 1 writes: with
    // sixteen jobs per pass on eight threads, a job of step 2 that ran early
    // would read unwritten lines.
    const DeviceImage source(mCpuHandle, FloatRgba(128, 96));
    // Neighbouring pixels alternate between 0 and 1, so halving both sides has to average them to
    // 0.5, and a line used before it was written would stand out.
    source.Fill([](std::uint64_t x, std::uint64_t y) { return ((x + y) & 1) ? 1.0f : 0.0f; });
    const DeviceImage dest(mCpuHandle, FloatRgba(64, 48));
    // -7 lies far from any result, so a pixel the operation skipped is recognised.
    dest.Fill([](std::uint64_t, std::uint64_t) { return -7.0f; });
    const auto operation = Create(Settings().Make(), mCpu, source, dest);
    ASSERT_NE(operation, nullptr);
    ASSERT_EQ(operation->GetErrorStatus(), StatusSuccess);
    // On the CPU the settings yield the scaler's own render operation; for the board the last test
    // expects another type.
    ASSERT_NE(dynamic_cast<RenderOperationScaler*>(operation.get()), nullptr);
    ASSERT_TRUE(RunJobs(*operation, 8));
    // A margin of four pixels is left out on each side, where the mirrored border disturbs the
    // alternation of the pattern.
    for (std::uint64_t y = 4; y < 44; ++y)
        for (std::uint64_t x = 4; x < 60; ++x)
            ASSERT_NEAR(dest.Get(x, y), 0.5f, 0.02f) << x << "," << y;
}

TEST_F(ScalerOperation, AFlatPictureStaysFlatToItsLastPixel)
{
    // Mirrored borders keep a flat picture flat; every pixel of the
    // destination is written, the last row and column included (float
    // rounding once put the last column's position beyond the last line).
    struct Case {
        std::int32_t fit;
        double scale;
    };
    // Both rows halve the picture and fill the destination: stretching takes 64 / 32 and 32 / 16
    // from the sizes, while the aspect rule gets its half from the user scale of 0.5. The same
    // result is thus reached through two ways of computing the geometry.
    for (const Case& c : {Case{ScalerFitModeStretch, 1.0}, Case{ScalerFitModeAspect, 0.5}}) {
        SCOPED_TRACE(c.fit);
        const DeviceImage source(mCpuHandle, FloatRgba(64, 32));
        source.Fill([](std::uint64_t, std::uint64_t) { return 0.75f; });
        const DeviceImage dest(mCpuHandle, FloatRgba(32, 16));
        dest.Fill([](std::uint64_t, std::uint64_t) { return -7.0f; });
        const auto operation = Create(With([&](Settings& s) {
                                          s.scaleX = s.scaleY = c.scale;
                                          s.taps = 4;
                                          s.window = FilterWindowHamming;
                                          s.fit = c.fit;
                                      }).Make(),
                                      mCpu, source, dest);
        ASSERT_NE(operation, nullptr);
        ASSERT_EQ(operation->GetErrorStatus(), StatusSuccess);
        ASSERT_TRUE(RunJobs(*operation, 4));
        // Runs from the very first to the very last pixel, without a margin. Weights that did not
        // add up to 1, or a border pixel that was not mirrored, would shift the 0.75.
        for (std::uint64_t y = 0; y < 16; ++y)
            for (std::uint64_t x = 0; x < 32; ++x)
                ASSERT_NEAR(dest.Get(x, y), 0.75f, 1e-4f) << x << "," << y;
    }
}

TEST_F(ScalerOperation, QuarterTurnsAndFlipsMoveAMarkedPixel)
{
    const DeviceImage source(mCpuHandle, FloatRgba(8, 8));
    // The mark is at (1, 0), off the centre and off the diagonal, so that each turn and flip in
    // the table sends it to a different place.
    source.Fill([](std::uint64_t x, std::uint64_t y) { return x == 1 && y == 0 ? 1.0f : 0.0f; });
    struct Case {
        double rotation;
        bool flipH, flipV;
        std::uint64_t x, y;
    };
    // A positive angle turns clockwise: 90 degrees takes (x, y) to (7 - y, x), so (1, 0) goes to
    // (7, 1). At -90 it is (y, 7 - x) = (0, 6), and at 180 it is (7 - x, 7 - y) = (6, 7). The
    // flips mirror one coordinate each: 7 - 1 = 6 across, 7 - 0 = 7 down.
    const Case cases[] = {
        {0.0, false, false, 1, 0}, {0.0, true, false, 6, 0},  {0.0, false, true, 1, 7},
        {90.0, false, false, 7, 1}, {-90.0, false, false, 0, 6}, {180.0, false, false, 6, 7},
    };
    for (const Case& c : cases) {
        const Settings settings = With([&](Settings& s) {
            // Nearest copies a source pixel without mixing, so the mark stays one whole pixel;
            // this function goes without a window.
            s.function = FilterFunctionNearest;
            s.window = FilterWindowUnknown;
            s.rotation = c.rotation;
            s.flipH = c.flipH;
            s.flipV = c.flipV;
        });
        const DeviceImage dest(mCpuHandle, FloatRgba(8, 8));
        const auto operation = Create(settings.Make(), mCpu, source, dest);
        ASSERT_EQ(operation->GetErrorStatus(), StatusSuccess);
        ASSERT_TRUE(RunJobs(*operation, 2));
        // 99 is outside the image, so a mark that is missing fails the position checks as well.
        // Counting the marks also catches a pixel that was written twice.
        std::uint64_t found_x = 99, found_y = 99, marked = 0;
        for (std::uint64_t y = 0; y < 8; ++y)
            for (std::uint64_t x = 0; x < 8; ++x)
                if (dest.Get(x, y) > 0.5f) {
                    found_x = x;
                    found_y = y;
                    ++marked;
                }
        EXPECT_EQ(marked, 1u) << c.rotation;
        EXPECT_EQ(found_x, c.x) << c.rotation << c.flipH << c.flipV;
        EXPECT_EQ(found_y, c.y) << c.rotation << c.flipH << c.flipV;
    }
}

TEST_F(ScalerOperation, RefusesWhatItCannotRender)
{
    QemLog::Capture capture;
    const DeviceImage source(mCpuHandle, FloatRgba(16, 16));
    // Float RGBA like the source, but with the colour space of Rec. 2020: the data format agrees
    // and the colour encodings still differ.
    const ImageParameters wide_gamut(
        ImageFormat(16, 16), ColorEncoding(DataFormat(kFloat, ComponentFormat(OrderRGBA)),
                                           ColorFormat(DataItemsCEC::IDColorSpaceRec2020,
                                                       DataItemsCEC::IDTransferFunctionLinear,
                                                       DataItemsCEC::IDColorRepresentationRGB,
                                                       DataItemsCEC::IDEncodingRangeFull, DataIDs::DataIDInteger::Bypass(),
                                                       DataIDs::DataIDInteger::Bypass()),
                                           DataSetCEC::GetInstance()));
    // The opposite case: the colours agree and the data format does not.
    const BitFormat eight(NumeralINT, 8, BitTypeNormal, AlignmentNone, EndiannessLittle);
    const ImageParameters eight_bit(ImageFormat(16, 16), ColorEncoding(DataFormat(eight, ComponentFormat(OrderRGBA)),
                                                                       ColorFormat::CreateColorFormatWorkingRGBA()));
    const ImageFormats::ImageFieldType upper(ImageFormats::ModeFields, ImageFormats::FieldOrderFirst);
    const ImageFormats::ImageFieldType lower(ImageFormats::ModeFields, ImageFormats::FieldOrderSecond);
    const DeviceImage upper_source(mCpuHandle, FloatRgba(16, 16, upper));
    struct Case {
        const char* name;
        // A reference, so the images must outlive the table; they are locals declared before it.
        const DeviceImage& source;
        ImageParameters dest;
        const char* text;
    };
    const Case cases[] = {
        {"other colour encoding", source, wide_gamut,
         "mpBufferImageSrc->GetImageParameters( ).GetColorEncoding( ) != "
         "mpBufferImageDst->GetImageParameters( ).GetColorEncoding( )"},
        {"integer destination", source, eight_bit, "GetColorEncoding( ) != "},
        {"field dominance", upper_source, FloatRgba(16, 16, lower), "Can't convert the field dominance."},
    };
    for (const Case& c : cases) {
        const DeviceImage dest(mCpuHandle, c.dest);
        const auto operation = Create(Settings().Make(), mCpu, c.source, dest);
        // A refusal does not yield a null pointer. The operation exists and carries the reason in
        // its error status, so callers have to check the status before they run it.
        ASSERT_NE(operation, nullptr) << c.name;
        EXPECT_NE(operation->GetErrorStatus(), StatusSuccess) << c.name;
        // HasPart looks for a piece of the logged text, as some rows give just the part that
        // matters.
        EXPECT_TRUE(capture.HasPart(c.text)) << c.name;
        // Without a job to give out, a refused operation cannot touch the destination.
        EXPECT_EQ(operation->GetRenderJob(), nullptr) << c.name;
    }
    // The same fields on both sides are fine.
    const DeviceImage upper_dest(mCpuHandle, FloatRgba(16, 16, upper));
    // What matters for the refusal is the difference between the two sides, not the presence of
    // fields.
    EXPECT_EQ(Create(Settings().Make(), mCpu, upper_source, upper_dest)->GetErrorStatus(), StatusSuccess);
}

// Two emulated CUDA devices and a pool of GPU memory for the first.
class ScalerGpu : public ScalerOperation {
protected:
    // Writes a device profile to a file, points the environment at it and undoes both when the
    // test ends.
    struct Profile {
        // The process id in the name keeps test processes that run at the same time from
        // overwriting each other's file.
        Profile() : path(::testing::TempDir() + "scaler_gpu_profile_" + std::to_string(::getpid()) + ".txt")
        {
            FILE* f = std::fopen(path.c_str(), "w");
            std::fputs("5 0\n3 5\n", f);
            // Closed before the reload, because buffered text reaches the file at the latest here.
            std::fclose(f);
            ::setenv("QEM_CUDA_PROFILE", path.c_str(), 1);
            // Has to follow the change of the environment; the destructor does the same after
            // removing the variable and the file.
            QemCuda::ReloadProfile();
        }
        ~Profile()
        {
            ::unsetenv("QEM_CUDA_PROFILE");
            std::remove(path.c_str());
            QemCuda::ReloadProfile();
            // An assertion can end a test between injecting an error and clearing it, so leftovers
            // are cleared here and do not reach the next test.
            QemCuda::ClearInjectedErrors();
        }
        std::string path;
    };
    ScalerGpu()
    {
        // The base class and mProfile are complete when this body runs, so the pool and the
        // context are set up with the profile in place. The pool has to exist before a test
        // allocates an image on the device.
        mHost.AddDevicePool(QemMemoryManagement::QemMemoryDeviceContextGPU(0));
        EXPECT_TRUE(DeviceContextGPU::CreateContextWithStream(mGpuHandle, mContext));
        mGpu = std::make_unique<RenderResourceGPU>(mGpuHandle, mContext);
    }
    ~ScalerGpu() override
    {
        // The resource was made from the context and the stream, so it is released before they are
        // destroyed. The profile goes later still, as members are destroyed after this body.
        mGpu.reset();
        DeviceContextGPU::DestroyContextWithStream(mGpuHandle, mContext);
    }

    // Declared ahead of the device members, and therefore set up before them and taken down after
    // them.
    Profile mProfile;
    DeviceHandleGPU mGpuHandle{0};
    DeviceContextGPU mContext;
    std::unique_ptr<RenderResourceGPU> mGpu;
};

// Runs a single pass directly, without the operation around it, on both devices with the same
// record and the same table.
TEST_F(ScalerGpu, PassEqualsTheCpuPassAlsoForOnePixel)
{
    // Uneven sizes, a pan, a residual angle of 12 degrees, a border of default pixels and the
    // limit by neighbours, so that many branches of the pass take part in the comparison.
    const ProcessingParametersScalerQEMSW params(
        ScalerStep1, 45, 23, DataTypes::Area(0, 44, 0, 22), 31, 40, DataTypes::Area(0, 30, 0, 39), 1.0, 1.0,
        DataTypes::PixelFloat(), ImageFormats::ModeFrame, 1.0, 1.0, 0.1, 0.0, false, false, 12.0, 8, 64,
        ScalerFitModeStretch, FilterBoundaryDefaultPixel, FilterLimitNeighbours, true);
    ASSERT_TRUE(params.IsValid());
    BufferDataQemMemory table;
    // Eight taps of four bytes make 32 bytes a line, and 64 phases need 65 lines. The real pitch
    // is read back from the buffer below, as it may be larger.
    ASSERT_EQ(BufferMemory::AllocateMemory(table, mCpuHandle, 32, 65, 1), StatusSuccess);
    // Both passes read this one table, so its scale does not have to match the record for the
    // comparison to hold.
    ASSERT_TRUE(ParameterCreationUtilsScaler::CreateFilterCoefficients(
        static_cast<float*>(table.GetDataAddress()), table.GetBufferLinePitch(), 65, false, 8, 64, 0.0, 1.0 / 0.7,
        FilterFunctionSinc, FilterWindowLanczos3));
    const auto fill = [](std::uint64_t x, std::uint64_t y) { return std::sin(0.3f * x) + 0.01f * (y * y % 29); };
    const DeviceImage cpu_source(mCpuHandle, FloatRgba(45, 23));
    const DeviceImage gpu_source(mGpuHandle, FloatRgba(45, 23));
    cpu_source.Fill(fill);
    gpu_source.Fill(fill);
    // The pass writes transposed: its output is mOutputSizeX wide.
    const ImageParameters out = FloatRgba(static_cast<std::uint64_t>(params.mOutputSizeX),
                                          static_cast<std::uint64_t>(params.mOutputSizeY));
    const DeviceImage cpu_dest(mCpuHandle, out), gpu_dest(mGpuHandle, out);
    // Marks the pixels not yet written; the checks around the single pixel below depend on it.
    gpu_dest.Fill([](std::uint64_t, std::uint64_t) { return -9.0f; });
    const RenderAlgorithmCPUScaler cpu_pass(mCpu, cpu_source.context->GetBufferImage(0)->GetMemoryBuffer(),
                                            cpu_dest.context->GetBufferImage(0)->GetMemoryBuffer(), table, params);
    const RenderAlgorithmGPUScaler gpu_pass(*mGpu, gpu_source.context->GetBufferImage(0)->GetMemoryBuffer(),
                                            gpu_dest.context->GetBufferImage(0)->GetMemoryBuffer(), table, params);
    ASSERT_TRUE(cpu_pass.IsValid());
    ASSERT_TRUE(gpu_pass.IsValid());

    // One pixel first: a single block of which one thread writes.
    const DataTypes::Area one(5, 5, 7, 7);
    ASSERT_TRUE(gpu_pass.Render(one));
    // The render call only queues work on the stream; the destination may not be read before the
    // stream has finished.
    ASSERT_EQ(cudaStreamSynchronize(mContext.GetStream()), cudaSuccess);
    ASSERT_TRUE(cpu_pass.Render(cpu_pass.GetTotalProcessingArea()));
    // Output (x, y) of a pass is destination line x, column y.
    EXPECT_FLOAT_EQ(gpu_dest.Get(7, 5), cpu_dest.Get(7, 5));
    // The two neighbours, one column to the left and one line above, still hold the mark: the rest
    // of the block wrote nothing there.
    EXPECT_EQ(gpu_dest.Get(6, 5), -9.0f);
    EXPECT_EQ(gpu_dest.Get(7, 4), -9.0f);

    ASSERT_TRUE(gpu_pass.Render(gpu_pass.GetTotalProcessingArea()));
    ASSERT_EQ(cudaStreamSynchronize(mContext.GetStream()), cudaSuccess);
    for (std::uint64_t y = 0; y < out.GetImageFormat().GetYSize(); ++y)
        for (std::uint64_t x = 0; x < out.GetImageFormat().GetXSize(); ++x)
            ASSERT_NEAR(gpu_dest.Get(x, y), cpu_dest.Get(x, y), 1e-6) << x << "," << y;

    // Starts here, so that texts logged by the passes above do not count.
    QemLog::Capture capture;
    // The pass copies the table to the device itself and so expects it in host memory; one that is
    // already on the device is refused.
    const RenderAlgorithmGPUScaler table_on_gpu(*mGpu, gpu_source.context->GetBufferImage(0)->GetMemoryBuffer(),
                                                gpu_dest.context->GetBufferImage(0)->GetMemoryBuffer(),
                                                *gpu_dest.context->GetBufferImage(0)->GetMemoryBuffer(), params);
    EXPECT_FALSE(table_on_gpu.IsValid());
    EXPECT_TRUE(capture.HasPart("mFilterLutCPU.GetDeviceHandle( )->GetDeviceType( ) != Resource::DeviceCPU"));
    // The source, in contrast, must already be on the device: the pass does not upload pixels.
    const RenderAlgorithmGPUScaler host_source(*mGpu, cpu_source.context->GetBufferImage(0)->GetMemoryBuffer(),
                                               gpu_dest.context->GetBufferImage(0)->GetMemoryBuffer(), table, params);
    EXPECT_FALSE(host_source.IsValid());
    EXPECT_TRUE(capture.HasPart("!mpSourceBuffer->GetDeviceHandle( )"));
}

// An error of the CUDA runtime has to end as a failed operation with a logged text, for the table
// copy as well as for the two steps of a launch.
TEST_F(ScalerGpu, FailedCopiesAndLaunchesAreReported)
{
    QemLog::Capture capture;
    const DeviceImage source(mGpuHandle, FloatRgba(16, 16));
    const DeviceImage dest(mGpuHandle, FloatRgba(16, 16));
    // Created before any error is injected and run after the last one, to show that a failure
    // stays with the operation it hit.
    const auto operation = Create(Settings().Make(), *mGpu, source, dest);
    ASSERT_EQ(operation->GetErrorStatus(), StatusSuccess);
    struct Case {
        const char* function;
        const char* text;
    };
    const Case cases[] = {
        {"cudaMemcpy2DAsync", "mFilterLutCPU copy to mFilterLutGPU failed"},
        {"cudaConfigureCall", "qemcuda_scaler_processing_step() call failed"},
        {"cudaLaunch", "qemcuda_scaler_processing_step() call failed"},
    };
    for (const Case& c : cases) {
        const DeviceImage other_dest(mGpuHandle, FloatRgba(16, 16));
        const auto failing = Create(Settings().Make(), *mGpu, source, other_dest);
        ASSERT_EQ(failing->GetErrorStatus(), StatusSuccess);
        // Injected after the creation has succeeded, so the error strikes while the jobs run; the
        // table is thus copied to the device there and not in the constructor.
        QemCuda::InjectError(c.function, cudaErrorLaunchFailure);
        EXPECT_FALSE(RunJobs(*failing, 1)) << c.function;
        EXPECT_TRUE(capture.Has(c.text)) << c.function;
        // Without this the injected error could also hit the creation of the next row's operation.
        QemCuda::ClearInjectedErrors();
    }
    EXPECT_TRUE(RunJobs(*operation, 1)) << "the other operation is unaffected";
}

TEST_F(ScalerGpu, RefusesOppositeFieldDominance)
{
    // The negotiation gives both sides the working format's fields; images
    // handed in directly may still differ, and the passes cannot swap fields.
    QemLog::Capture capture;
    const DeviceImage source(mGpuHandle,
                             FloatRgba(16, 16, {ImageFormats::ModeFields, ImageFormats::FieldOrderFirst}));
    const DeviceImage dest(mGpuHandle, FloatRgba(16, 16, {ImageFormats::ModeFields, ImageFormats::FieldOrderSecond}));
    const auto operation = Create(Settings().Make(), *mGpu, source, dest);
    ASSERT_NE(operation, nullptr);
    // The refusal arrives in the error status, as on the CPU.
    EXPECT_NE(operation->GetErrorStatus(), StatusSuccess);
    EXPECT_TRUE(capture.Has("Can't convert the field dominance."));
}

TEST_F(ScalerGpu, OperationEqualsTheCpuOperation)
{
    const auto fill = [](std::uint64_t x, std::uint64_t y) {
        // Sixteenths between 0 and 1 without an obvious pattern: (1, 1) gives 20 % 17 = 3, so 3 /
        // 16 = 0.1875.
        return static_cast<float>((x * 7 + y * 13) % 17) / 16.0f;
    };
    // From 72 x 40 to 50 x 61, so the picture shrinks in one direction and grows in the other
    // within the same operation.
    const DeviceImage cpu_source(mCpuHandle, FloatRgba(72, 40)), gpu_source(mGpuHandle, FloatRgba(72, 40));
    cpu_source.Fill(fill);
    gpu_source.Fill(fill);
    const DeviceImage cpu_dest(mCpuHandle, FloatRgba(50, 61)), gpu_dest(mGpuHandle, FloatRgba(50, 61));
    // 30 degrees leave a residual, so both passes shear, and the default border fills the corners.
    // With the limit and the aperture active for one direction only, the two passes also differ in
    // how they filter.
    const Settings settings = With([](Settings& s) {
        s.rotation = 30.0;
        s.limit = FilterLimitNeighbours;
        s.boundary = FilterBoundaryDefaultPixel;
        s.aperture = 0.3;
        s.mode = FilterModeHorizontal;
    });
    const auto on_cpu = Create(settings.Make(), mCpu, cpu_source, cpu_dest);
    const auto on_gpu = Create(settings.Make(), *mGpu, gpu_source, gpu_dest);
    ASSERT_EQ(on_cpu->GetErrorStatus(), StatusSuccess);
    ASSERT_EQ(on_gpu->GetErrorStatus(), StatusSuccess);
    // Four workers share the CPU jobs while a single one serves the GPU; the number of workers
    // must not show in the result.
    ASSERT_TRUE(RunJobs(*on_cpu, 4));
    ASSERT_TRUE(RunJobs(*on_gpu, 1));
    // Keeps the largest difference and checks it once, so a mismatch gives one number instead of
    // thousands of lines.
    double worst = 0.0;
    for (std::uint64_t y = 0; y < 61; ++y)
        for (std::uint64_t x = 0; x < 50; ++x)
            worst = std::max(worst, static_cast<double>(std::fabs(gpu_dest.Get(x, y) - cpu_dest.Get(x, y))));
    EXPECT_LT(worst, 1e-5);
}

// The process operation collects scalers for its two inputs and a mixer for its output, and takes
// each place once.
TEST(BoardProcess, AppendsOnlyWhatTheBoardRenders)
{
    QemLog::Capture capture;
    OperationParametersQEMHWProcess process;
    EXPECT_FALSE(process.IsValid()) << "nothing appended";
    const OperationParametersScaler scaler = Settings().Make();
    const OperationParametersMixer mixer(2, 0.25, 0.0);
    struct Case {
        const char* name;
        // The lambdas refer to the process, scaler and mixer above, so the appends happen when the
        // loop calls them and not when the table is built.
        std::function<bool()> append;
        const char* text;
    };
    const Case cases[] = {
        {"invalid scaler", [&] { return process.AppendOperationParametersInput(
                                     With([](Settings& s) { s.taps = 3; }).Make(), 0); },
         "!rOperationParamters.IsValid( )"},
        {"source index 2", [&] { return process.AppendOperationParametersInput(scaler, 2); },
         "( srcIndex < 0 ) || ( srcIndex > 1 )"},
        {"mixer on the input side", [&] { return process.AppendOperationParametersInput(mixer, 0); },
         "Unsupported OperationParameters! - Can not be added to this OperationParametersQEMHWProcess"},
        {"scaler on the output side", [&] { return process.AppendOperationParametersOutput(scaler); },
         "Unsupported OperationParameters! - Can not be added to this OperationParametersQEMHWProcess"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.append()) << c.name;
        EXPECT_TRUE(capture.Has(c.text)) << c.name;
    }
    // Succeeds after four refusals, so a refused append leaves its place free.
    ASSERT_TRUE(process.AppendOperationParametersInput(scaler, 0));
    ASSERT_TRUE(process.AppendOperationParametersInput(scaler, 1));
    // A place that is taken is not overwritten: the second append fails even with the same scaler,
    // and the first one stays in force.
    EXPECT_FALSE(process.AppendOperationParametersInput(scaler, 0));
    EXPECT_TRUE(capture.Has("The parameters for the given type are already set"));
    ASSERT_TRUE(process.AppendOperationParametersOutput(mixer));
    EXPECT_FALSE(process.AppendOperationParametersOutput(mixer));
    // The refused repeats have not spoiled what was appended before.
    EXPECT_TRUE(process.IsValid());
    // Two, one source for each input.
    EXPECT_EQ(process.GetNumberOfRequiredSources(), 2u);
    const auto copy = process.Clone();
    EXPECT_TRUE(process.IsEqual(*copy));
    // Has the same scaler on input 0 but neither the second one nor the mixer, so equality has to
    // look at each place.
    OperationParametersQEMHWProcess other;
    other.AppendOperationParametersInput(scaler, 0);
    EXPECT_FALSE(process.IsEqual(other));
}

// The setup functions are called without an operation, so the records can be checked where there
// is no board.
TEST(BoardProcess, RecordsOfTheScalerAndTheMixer)
{
    Scaler::ProcessingParametersScalerQEMHW record;
    const OperationParametersScaler scaler = With([](Settings& s) { s.scaleX = 2.0; }).Make();
    // The geometry is read from the image parameters: the 1920 of the destination and the 576 of
    // the source appear in the record.
    ASSERT_EQ(RenderOperationQEMHWProcess::SetupRenderParametersScaler(scaler, FloatRgba(720, 576),
                                                                       FloatRgba(1920, 1080), record),
              StatusSuccess);
    EXPECT_TRUE(record.IsValid());
    EXPECT_EQ(record.mDestSizeX, 1920u);
    EXPECT_EQ(record.mSourceSizeY, 576u);

    // Starts with zeros, so the values checked below must come from the setup.
    Mixer::ProcessingParametersMixerQEMHW mix(0, 0.0, 0.0, 0);
    ASSERT_EQ(RenderOperationQEMHWProcess::SetupRenderParametersMixer(OperationParametersMixer(5, 0.5, 0.25), mix),
              StatusSuccess);
    EXPECT_EQ(mix.mTransitionCode, 32);
    // Level and softness are fixed point with 16 fraction bits: 0.5 x 65536 = 32768 and 0.25 x
    // 65536 = 16384.
    EXPECT_EQ(mix.mLevel, 32768);
    EXPECT_EQ(mix.mSoftness, 16384);
    EXPECT_EQ(mix.mNumberOfSources, 3u);
}

// The device chosen in the settings decides which operation is built, not the resource: the CPU
// resource passed here gives the scaler's own operation when the settings name the CPU.
TEST_F(ScalerOperation, OnTheBoardTheScalerBecomesTheProcessOperation)
{
    QemLog::Capture capture;
    OperationParametersScaler scaler = Settings().Make();
    ASSERT_TRUE(scaler.SetDeviceType(Resource::DeviceQEMHW));
    const DeviceImage source(mCpuHandle, FloatRgba(16, 16));
    const DeviceImage dest(mCpuHandle, FloatRgba(8, 8));
    const auto operation = scaler.CreateRenderOperation(mCpu, {source.context}, dest.context,
                                                        DataSetCEC::GetInstance(), FloatRgba(8, 8));
    // Without a board the caller still gets an operation of the right type, and the failure shows
    // in its status, as for the other refusals.
    ASSERT_NE(operation, nullptr);
    EXPECT_NE(dynamic_cast<const RenderOperationQEMHWProcess*>(operation.get()), nullptr);
    EXPECT_NE(operation->GetErrorStatus(), StatusSuccess) << "no board processing device here";
}

}  // namespace
