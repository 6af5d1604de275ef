// The combined board process's render operation on the simulated board: the
// board render parameters it assembles from the folded operations (input
// conversions, grades, scalers, mixer, 3D LUT, output conversion), the one
// board render algorithm it creates, and its refusals.
#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/pcf_operation_cc_custom.h"
#include "pcf/pcf/pcf_operation_cc_lut3d.h"
#include "pcf/pcf/pcf_operation_cc_primary.h"
#include "pcf/pcf/pcf_operation_mixer.h"
#include "pcf/pcf/pcf_operation_qemhw_process.h"
#include "pcf/pcf/pcf_operation_scaler.h"
#include "pcf/pcf/pcf_step.h"
#include "pcf/pcf/tests/BoardChainOperations.h"
#include "pcf/pcf/tests/BoardRenderTest.h"
#include "platform/board/SimBoard.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/board/BoardFixture.h"
#include "testing/pcf/HostMemoryPool.h"
#include "testing/pcf/BoardLut3d.h"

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

// An identity 3D LUT of 3 nodes unless given more.
struct IdentityLut3d : qemtest::BoardLut3d {
    explicit IdentityLut3d(std::size_t nodes = 3) : BoardLut3d(nodes) {}
};

class BoardProcessOperation : public pcftest::BoardRenderTest {
protected:
    explicit BoardProcessOperation(int boardType = 28) : BoardRenderTest(Profile(boardType)) {}
    void SetUp() override
    {
        BoardRenderTest::SetUp();
        if (HasFatalFailure())
            return;
        mEvents = std::make_unique<QEMHWRenderEventContext>(QEMHWRenderHandle(mSv, mRender), true);
        mDevice = std::make_unique<DeviceHandleQEMHW>(QEMHWRenderHandle(mSv, mRender));
        mResource = std::make_unique<RenderResourceQEMHW>(*mDevice, DeviceContextQEMHW(mEvents.get()));
    }
    void TearDown() override
    {
        mResource.reset();
        mDevice.reset();
        mEvents.reset();
        BoardRenderTest::TearDown();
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

    qemtest::HostMemory mHost;
    std::unique_ptr<QEMHWRenderEventContext> mEvents;
    std::unique_ptr<DeviceHandleQEMHW> mDevice;
    std::unique_ptr<RenderResourceQEMHW> mResource;
};

using pcftest::Scaler;

TEST(BoardProcessParameters, AppendsAndSourceCount)
{
    qemtest::HostMemory host;
    const IdentityLut3d identity(17);
    const OperationParametersCCLut3d lut3d{CCLut3d::InputParameters(identity.lut)};
    const OperationParametersCCPrimary primary{CCPrimary::InputParameters()};
    const OperationParametersCCCustom custom{CCCustom::InputParameters()};
    const OperationParametersMixer wipe(3, 0.5, 0.0);
    const OperationParametersMixer keyed(5, 0.5, 0.0);
    const OperationParametersScaler scaler = Scaler();
    const OperationParametersScaler zoom = Scaler(2.0);
    // One step of a sequence: an input for source 0 or 1 (-1: output side),
    // whether it is filed, the count after it and the refusal logged.
    struct Step {
        const OperationParameters* parameters;
        std::int32_t side;
        bool filed;
        std::uint32_t count;
        const char* refusal;
    };
    const char* kAlreadySet = "The parameters for the given type are already set";
    const std::vector<std::vector<Step>> sequences = {
        // Source 1 before source 0: stored, count stays 0 until source 0.
        {{&primary, 1, true, 0, nullptr}, {&primary, 0, true, 1, nullptr}, {&custom, 1, false, 1, kAlreadySet},
         {&lut3d, -1, true, 1, nullptr}},
        // Two sources mixed; the two-entry limit before the type check.
        {{&primary, 0, true, 1, nullptr},
         {&custom, 1, true, 2, nullptr},
         {&wipe, -1, true, 2, nullptr},
         {&primary, 0, false, 2, kAlreadySet},
         {&scaler, 0, true, 2, nullptr},
         {&zoom, 0, false, 2, "All input parameters are set - Additional parameters can not be added!"},
         {&scaler, 1, true, 2, nullptr}},
        // A second scaler; a three-input mixer, then a 3D LUT keeps 3.
        {{&scaler, 0, true, 1, nullptr}, {&zoom, 0, false, 1, kAlreadySet}, {&keyed, -1, true, 3, nullptr},
         {&lut3d, -1, true, 3, nullptr}, {&wipe, -1, false, 3, nullptr}},
        // Wrong sides and kinds.
        {{&wipe, 0, false, 0, "Unsupported OperationParameters! - Can not be added to this OperationParametersQEMHWProcess"},
         {&scaler, -1, false, 0,
          "Unsupported OperationParameters! - Can not be added to this OperationParametersQEMHWProcess"},
         {&scaler, 2, false, 0, "( srcIndex < 0 ) || ( srcIndex > 1 )"},
         {&scaler, 3, false, 0, "( srcIndex < 0 ) || ( srcIndex > 1 )"}},
    };
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        OperationParametersQEMHWProcess pass;
        for (std::size_t j = 0; j < sequences[i].size(); ++j) {
            const Step& step = sequences[i][j];
            SCOPED_TRACE(testing::Message() << "sequence " << i << " step " << j);
            QemLog::Capture capture;
            const bool filed = step.side < 0 ? pass.AppendOperationParametersOutput(*step.parameters)
                                             : pass.AppendOperationParametersInput(*step.parameters, step.side);
            EXPECT_EQ(filed, step.filed);
            EXPECT_EQ(pass.GetNumberOfRequiredSources(), step.count);
            if (step.refusal) {
                EXPECT_TRUE(capture.Has(step.refusal)) << ::testing::PrintToString(capture.CoreTexts());
            }
        }
    }

    // Validity: no source, a lone 3D LUT or mixer, two sources without an
    // output side.
    QemLog::Capture capture;
    OperationParametersQEMHWProcess pass;
    EXPECT_FALSE(pass.IsValid());
    EXPECT_TRUE(capture.Has("Invalid input image count"));
    EXPECT_TRUE(pass.IsEqual(OperationParametersQEMHWProcess()));
    EXPECT_FALSE(pass.IsEqual(Scaler()));
    OperationParametersQEMHWProcess lone_lut;
    ASSERT_TRUE(lone_lut.AppendOperationParametersOutput(lut3d));
    EXPECT_TRUE(lone_lut.IsValid());
    EXPECT_EQ(lone_lut.GetNumberOfRequiredSources(), 1u);
    OperationParametersQEMHWProcess lone_mixer;
    ASSERT_TRUE(lone_mixer.AppendOperationParametersOutput(wipe));
    EXPECT_TRUE(lone_mixer.IsValid());
    EXPECT_EQ(lone_mixer.GetNumberOfRequiredSources(), 2u);
    OperationParametersQEMHWProcess unmixed;
    ASSERT_TRUE(unmixed.AppendOperationParametersInput(Scaler(), 0));
    ASSERT_TRUE(unmixed.AppendOperationParametersInput(Scaler(), 1));
    EXPECT_FALSE(unmixed.IsValid());
    EXPECT_TRUE(capture.Has("Output effects are nessary for mixing!"));

    // Source 1 of a one-source pass: null even with a list for it.
    OperationParametersQEMHWProcess one;
    ASSERT_TRUE(one.AppendOperationParametersInput(Scaler(), 1));
    ASSERT_TRUE(one.AppendOperationParametersInput(Scaler(2.0), 0));
    EXPECT_EQ(one.GetInputOperationParameters<OperationParametersScaler>(1), nullptr);
    EXPECT_TRUE(capture.Has("srcIndex >= mInputImageCount"));
    ASSERT_NE(one.GetInputOperationParameters<OperationParametersScaler>(0), nullptr);
    EXPECT_EQ(one.GetInputOperationParameters<OperationParametersScaler>(0)->GetScaleX(), 2.0);
    const OperationParametersQEMHWProcess copy(one);
    EXPECT_TRUE(copy.IsEqual(one));
    EXPECT_EQ(copy.GetNumberOfRequiredSources(), 1u);
    std::vector<int> devices{7, 8};
    EXPECT_TRUE(copy.GetSupportedDevices(devices));
    EXPECT_EQ(devices, std::vector<int>{Resource::DeviceQEMHW});
}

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
