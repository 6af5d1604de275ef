// The combined board process's render operation on the simulated board: the
// board render parameters it assembles from the folded operations (input
// conversions, grades, scalers, mixer, 3D LUT, output conversion), the one
// board render algorithm it creates, and its refusals.
#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/pcf_operation_cc_lut3d.h"
#include "pcf/pcf/pcf_operation_cc_primary.h"
#include "pcf/pcf/pcf_operation_mixer.h"
#include "pcf/pcf/pcf_operation_qemhw_process.h"
#include "pcf/pcf/pcf_operation_scaler.h"
#include "pcf/pcf/pcf_step.h"
#include "platform/board/SimBoard.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/board/BoardFixture.h"
#include "testing/pcf/HostMemoryPool.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::Color;
using namespace ProcessingCoreFramework::DataFormats;
using namespace ProcessingCoreFramework::ColorCorrection;
using qemboard::SimBoard;

std::string Profile(int boardType)
{
    return qemtest::StandardBoardProfile() + R"(
[device QEMDriver2]
boardtype = )" + std::to_string(boardType) +
           R"(
devicetype = 10
memory = 0x2000000
clock = manual
render = 1
rendercap.188 = 1
)";
}

// A dense float RGB 3D LUT of n nodes holding the identity, over the
// board's input range.
struct IdentityLut3d {
    explicit IdentityLut3d(std::size_t nodes = 3) : n(nodes), values(n * n * n * 3)
    {
        for (std::size_t b = 0; b < n; ++b)
            for (std::size_t g = 0; g < n; ++g)
                for (std::size_t r = 0; r < n; ++r) {
                    const float d = static_cast<float>(n - 1);
                    float* p = &values[((b * n + g) * n + r) * 3];
                    p[0] = r / d;
                    p[1] = g / d;
                    p[2] = b / d;
                }
        const LutParameters3d params(3, n, LutNodeTypeFloat32, LutComponentOrderRGB, LutComponentPackingInterleaved,
                                     LutMemoryAlignLinear, LutSectionRangeNormalized,
                                     LutSectionParameters({0.0, 0.0}, {65536.0 / 65535.0, 1.0}));
        lut = Lut3d(params, LutMemory(LutDataPointer(values.data(), DeviceHandleCPU(), n * n * n * 12, 1, 1)));
    }
    std::size_t n;
    std::vector<float> values;
    Lut3d lut;
};

class BoardProcessOperation : public ::testing::Test {
protected:
    explicit BoardProcessOperation(int boardType = 28) : mBoard(Profile(boardType)) {}
    void SetUp() override
    {
        ASSERT_TRUE(mBoard.Loaded()) << mBoard.Error();
        ASSERT_EQ(sv_openex(&mSv, "PCI,card:2", 8, 0x40000, 0, 0), SV_OK);
        ASSERT_EQ(sv_render_open(mSv, &mRender), SV_OK);
        mEvents = std::make_unique<QEMHWRenderEventContext>(QEMHWRenderHandle(mSv, mRender), true);
        mDevice = std::make_unique<DeviceHandleQEMHW>(QEMHWRenderHandle(mSv, mRender));
        mResource = std::make_unique<RenderResourceQEMHW>(*mDevice, DeviceContextQEMHW(mEvents.get()));
    }
    void TearDown() override
    {
        mResource.reset();
        mDevice.reset();
        mEvents.reset();
        if (mRender)
            EXPECT_EQ(sv_render_close(mSv, mRender), SV_OK);
        if (mSv)
            EXPECT_EQ(sv_close(mSv), SV_OK);
    }
    // 16-bit RGBA images in the working colour format, in board memory.
    static ImageParameters Image(std::uint64_t width = 16, std::uint64_t height = 8)
    {
        return ImageParameters(ImageFormat(width, height, ImageFormats::ImageFieldType()),
                               ColorEncoding(DataFormat::CreateDataFormatWorkingQemHW(),
                                             ColorFormat::CreateColorFormatWorkingRGBA()));
    }
    std::shared_ptr<BufferContext> BoardImage()
    {
        std::shared_ptr<BufferContext> context;
        EXPECT_EQ(BufferMemory::AllocateMemory(context, *mDevice, Image()), StatusSuccess);
        return context;
    }
    std::shared_ptr<BufferContext> HostImage()
    {
        std::shared_ptr<BufferContext> context;
        EXPECT_EQ(BufferMemory::AllocateMemory(context, DeviceHandleCPU(), Image()), StatusSuccess);
        return context;
    }
    std::vector<std::shared_ptr<BufferContext>> BoardImages(std::size_t count)
    {
        std::vector<std::shared_ptr<BufferContext>> images;
        for (std::size_t i = 0; i < count; ++i)
            images.push_back(BoardImage());
        return images;
    }
    std::unique_ptr<RenderOperation> Create(const OperationParametersQEMHWProcess& rParameters,
                                            const std::vector<std::shared_ptr<BufferContext>>& rSources,
                                            const std::shared_ptr<BufferContext>& rDest)
    {
        return rParameters.CreateRenderOperation(*mResource, rSources, rDest, DataSetCEC::GetInstance(), Image());
    }
    static const RenderOperationQEMHWProcess& Process(const std::unique_ptr<RenderOperation>& rOperation)
    {
        return dynamic_cast<const RenderOperationQEMHWProcess&>(*rOperation);
    }
    static OperationParametersQEMHWProcess MixerPass(const OperationParametersMixer& rMixer)
    {
        OperationParametersQEMHWProcess pass;
        EXPECT_TRUE(pass.AppendOperationParametersOutput(rMixer));
        return pass;
    }

    qemtest::ScopedBoard mBoard;
    qemtest::HostMemory mHost;
    sv_handle* mSv = nullptr;
    sv_render_handle* mRender = nullptr;
    std::unique_ptr<QEMHWRenderEventContext> mEvents;
    std::unique_ptr<DeviceHandleQEMHW> mDevice;
    std::unique_ptr<RenderResourceQEMHW> mResource;
};

TEST_F(BoardProcessOperation, OneSourceWithOnlyA3DLutRendersOnTheBoard)
{
    const IdentityLut3d identity(17);
    OperationParametersQEMHWProcess pass;
    ASSERT_TRUE(pass.AppendOperationParametersOutput(
        OperationParametersCCLut3d{ColorCorrection::CCLut3d::InputParameters(identity.lut)}));
    QemLog::Capture capture;
    const auto operation = Create(pass, {BoardImage()}, BoardImage());
    ASSERT_NE(operation, nullptr);
    ASSERT_EQ(operation->GetErrorStatus(), StatusSuccess) << ::testing::PrintToString(capture.CoreTexts());

    const QEMHWProcessing::ProcessingParametersQEMHW& record = Process(operation).GetRenderParameters();
    ASSERT_EQ(record.GetInputParamterContainer().size(), 1u);
    const QEMHWProcessing::ParametersInput& input = record.GetInputParamterContainer()[0];
    // No grade: identity matrix, no LUT; the default scaler, 1:1.
    EXPECT_TRUE(QEMHWProcessing::IsIdentityMatrix(input.mCcParameters.mMatColor));
    EXPECT_FALSE(QEMHWProcessing::IsLutPresent(input.mCcParameters.mLut.mParams));
    EXPECT_EQ(input.mScalerParameters.mSourceSizeX, 16u);
    EXPECT_EQ(input.mScalerParameters.mSourceSizeY, 8u);
    const Mixer::ProcessingParametersMixerQEMHW& mixer = record.mParametersOutput.mMixerParameters;
    EXPECT_EQ(mixer.mTransitionCode, 0);
    EXPECT_EQ(mixer.mLevel, 0);
    EXPECT_EQ(mixer.mSoftness, 0);
    EXPECT_EQ(mixer.mNumberOfSources, 2u);
    EXPECT_TRUE(record.mParametersOutput.m3DLutParameters.IsValid());

    // One list per frame on the board's render unit, with the 3D LUT stage.
    const std::size_t before = SimBoard::RenderLog("QEMDriver2").size();
    while (RenderJob* job = operation->GetRenderJob()) {
        job->IssueRenderJob();
        RenderJob::ReturnRenderJob(job);
    }
    ASSERT_TRUE(operation->WaitForReady([] {}));
    EXPECT_FALSE(operation->IsFailed());
    const std::vector<std::string> log = SimBoard::RenderLog("QEMDriver2");
    ASSERT_EQ(log.size(), before + 1);
    EXPECT_NE(log.back().find("CM3"), std::string::npos) << log.back();
}

TEST_F(BoardProcessOperation, MixerRecords)
{
    struct Case {
        std::int32_t mode;
        double factorA;
        double factorB;
        std::size_t sources;
        ErrorStatus status;
        std::int32_t code, level, softness;
        std::uint32_t inputs;
    };
    const double huge = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    for (const Case& c : {
             Case{5, 0.5, 0.25, 3, StatusSuccess, 32, 32768, 16384, 3},
             Case{3, 1.0, 0.25, 2, StatusSuccess, 33, 65536, 16384, 2},
             Case{3, 0.0, 2.5, 2, StatusSuccess, 33, 0, 163840, 2},
             Case{3, 0.5, huge, 2, StatusError, 0, 0, 0, 0},  // no 16.16 overflow
         }) {
        SCOPED_TRACE(c.mode);
        const OperationParametersMixer mixer(c.mode, c.factorA, c.factorB);
        ASSERT_TRUE(mixer.IsValid());
        QemLog::Capture capture;
        const auto operation = Create(MixerPass(mixer), BoardImages(c.sources), BoardImage());
        ASSERT_NE(operation, nullptr);
        EXPECT_EQ(operation->GetErrorStatus(), c.status);
        const QEMHWProcessing::ProcessingParametersQEMHW& record = Process(operation).GetRenderParameters();
        if (c.status != StatusSuccess) {
            // Both input sets were built before the output step failed: the
            // record is back in its initial state.
            EXPECT_TRUE(record.GetInputParamterContainer().empty());
            EXPECT_TRUE(capture.Has("SetupRenderAlgorithmsQEMHW( ) failed"));
            continue;
        }
        EXPECT_EQ(record.GetInputParamterContainer().size(), 2u) << "a third source has no input set";
        EXPECT_EQ(record.mParametersOutput.mMixerParameters.mTransitionCode, c.code);
        EXPECT_EQ(record.mParametersOutput.mMixerParameters.mLevel, c.level);
        EXPECT_EQ(record.mParametersOutput.mMixerParameters.mSoftness, c.softness);
        EXPECT_EQ(record.mParametersOutput.mMixerParameters.mNumberOfSources, c.inputs);
    }
    // A negative factor and a mode without a board transition are refused by
    // the mixer's own parameters.
    EXPECT_FALSE(OperationParametersMixer(21, 0.5, 0.0).IsValid());
    EXPECT_FALSE(OperationParametersMixer(3, -0.25, 0.0).IsValid());
    EXPECT_FALSE(OperationParametersMixer(3, 0.5, -0.25).IsValid());
}

TEST_F(BoardProcessOperation, Refusals)
{
    OperationParametersQEMHWProcess pass;
    ASSERT_TRUE(pass.AppendOperationParametersInput(
        OperationParametersScaler(1.0, 1.0, 0.0, 0.0, false, false, 0.0, 4, 64, 0.0, 1, 3, 1, 1, 1, 3, false), 0));
    {
        QemLog::Capture capture;
        const auto operation = Create(pass, {HostImage()}, BoardImage());
        ASSERT_NE(operation, nullptr);
        EXPECT_EQ(operation->GetErrorStatus(), StatusError);
        EXPECT_TRUE(capture.Has("p_buffer_image is incompatible to used RenderResource"));
        EXPECT_TRUE(capture.Has("Failed to setup buffers"));
    }
    {
        // Two sources for a one-source pass.
        QemLog::Capture capture;
        const auto operation = Create(pass, BoardImages(2), BoardImage());
        ASSERT_NE(operation, nullptr);
        EXPECT_EQ(operation->GetErrorStatus(), StatusError);
        EXPECT_TRUE(capture.Has("mSourceContexts.size( ) != NumberOfRequiredSources"));
    }
    {
        // Out of memory for the grade's board LUT: passed up as 5, without
        // the set-up's own failure lines.
        CCPrimary::InputParameters gray;
        gray.mSaturation = -1.0;
        OperationParametersQEMHWProcess graded;
        ASSERT_TRUE(graded.AppendOperationParametersInput(OperationParametersCCPrimary(gray), 0));
        auto source = BoardImage();
        auto dest = BoardImage();
        mHost.Pool().SetExhausted(true);
        QemLog::Capture capture;
        const auto operation = Create(graded, {source}, dest);
        mHost.Pool().SetExhausted(false);
        ASSERT_NE(operation, nullptr);
        EXPECT_EQ(operation->GetErrorStatus(), StatusErrorBufferAllocation);
        EXPECT_FALSE(capture.Has("SetupRenderParametersPCC() call failed"));
        EXPECT_FALSE(capture.Has("!analyze.IsValid( )"));
    }
}

class BoardProcessOnOtherBoards : public BoardProcessOperation, public ::testing::WithParamInterface<int> {
protected:
    BoardProcessOnOtherBoards() : BoardProcessOperation(GetParam()) {}
};

TEST_P(BoardProcessOnOtherBoards, RefusedWithoutTheRenderUnit)
{
    OperationParametersQEMHWProcess pass;
    ASSERT_TRUE(pass.AppendOperationParametersOutput(OperationParametersMixer(3, 0.5, 0.0)));
    QemLog::Capture capture;
    const auto operation = Create(pass, BoardImages(2), BoardImage());
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(operation->GetErrorStatus(), StatusError);
    EXPECT_TRUE(capture.Has(
        "Unsupported SV_DEVTYPE - Given DeviceHandle can not be used to execute this QEMHW RenderOperation!"));
}

INSTANTIATE_TEST_SUITE_P(DeviceTypes, BoardProcessOnOtherBoards, ::testing::Values(27, 32));

}  // namespace
