// The board process's colour-correction set-up: the primary grade's and the
// custom curves' board records from their analyses for the board's device
// handle, and the records the board process builds for the grades on its
// input side.
#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/pcf_operation_cc_custom.h"
#include "pcf/pcf/pcf_operation_cc_primary.h"
#include "pcf/pcf/pcf_operation_qemhw_process.h"
#include "pcf/pcf/tests/BoardRenderTest.h"
#include "platform/board/SimBoard.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/board/BoardFixture.h"
#include "testing/pcf/HostMemoryPool.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::Color;
using namespace ProcessingCoreFramework::ColorCorrection;

// The simulated board with one render device and its event context.
class ColourBoardProcess : public pcftest::BoardRenderTest {
protected:
    // Extends the standard profile by one more device section that offers a render device. The
    // whole profile is handed to the base class, so it has to be complete before SetUp opens the
    // board.
    ColourBoardProcess()
        : BoardRenderTest(qemtest::StandardBoardProfile() + R"(
[device QEMDriver2]
boardtype = 28
devicetype = 10
memory = 0x1000000
clock = manual
render = 1
rendercap.188 = 1
)")
    {
    }
    // Builds the objects in the order of their dependence: the event context, the device handle,
    // then the resource that takes both.
    void SetUp() override
    {
        BoardRenderTest::SetUp();
        // A failed ASSERT in the base class only returns from that function, so it has to be
        // noticed here before mSv and mRender are used.
        if (HasFatalFailure())
            return;
        mEvents = std::make_unique<QEMHWRenderEventContext>(QEMHWRenderHandle(mSv, mRender), true);
        mDevice = std::make_unique<DeviceHandleQEMHW>(QEMHWRenderHandle(mSv, mRender));
        // Receives a plain pointer to the event context, so mEvents has to stay alive as long as
        // the resource does.
        mResource = std::make_unique<RenderResourceQEMHW>(*mDevice, DeviceContextQEMHW(mEvents.get()));
    }
    // Releases in reverse order, the resource before the event context it points to, and closes
    // the board last.
    void TearDown() override
    {
        mResource.reset();
        mDevice.reset();
        mEvents.reset();
        BoardRenderTest::TearDown();
    }
    // Float parameters for a 16 x 8 image. The colour space is the only thing the tests vary,
    // because the grade derives its luma weights from it.
    static ImageParameters Working(const DataIDs::DataIDInteger& rColorSpace = DataItemsCEC::IDColorSpaceXYZ)
    {
        return ImageParameters(
            ImageFormat(16, 8, ImageFormats::ImageFieldType()),
            ColorEncoding(DataFormat::CreateDataFormatWorkingFloat(),
                          ColorFormat(rColorSpace, DataItemsCEC::IDTransferFunctionLinear,
                                      DataItemsCEC::IDColorRepresentationRGB, DataItemsCEC::IDEncodingRangeFull,
                                      DataIDs::DataIDInteger::Bypass(), DataIDs::DataIDInteger::Bypass())));
    }
    std::shared_ptr<BufferContext> BoardImage()
    {
        std::shared_ptr<BufferContext> context;
        // The board takes integer images: 16-bit RGBA in the working colours.
        const ImageParameters board(Working().GetImageFormat(),
                                    ColorEncoding(DataFormat::CreateDataFormatWorkingQemHW(),
                                                  Working().GetColorEncoding().GetColorFormat()));
        // EXPECT is needed because a function that returns a value cannot use ASSERT. After a
        // failure the caller gets whatever the allocation left in context.
        EXPECT_EQ(BufferMemory::AllocateMemory(context, *mDevice, board), StatusSuccess);
        return context;
    }
    // The board process made for the operation on the board, with the
    // working image parameters given.
    std::unique_ptr<RenderOperation> OnBoard(OperationParameters& rOperation, const ImageParameters& rWorking)
    {
        // The device type has to be set first, as it decides which kind of render operation is
        // created. Source and destination are separate images.
        EXPECT_TRUE(rOperation.SetDeviceType(Resource::DeviceQEMHW));
        return rOperation.CreateRenderOperation(*mResource, {BoardImage()}, BoardImage(), DataSetCEC::GetInstance(),
                                                rWorking);
    }

    // Gives the tests control over the memory pool, so they can make allocations fail on purpose.
    qemtest::HostMemory mHost;
    std::unique_ptr<QEMHWRenderEventContext> mEvents;
    std::unique_ptr<DeviceHandleQEMHW> mDevice;
    std::unique_ptr<RenderResourceQEMHW> mResource;
};

// Runs the set-up once with success and three times with a failure, each with one thing changed:
// no valid colour space, no data set, no memory. The status tells the last case from the others.
TEST_F(ColourBoardProcess, PrimaryGradeRecord)
{
    CCPrimary::InputParameters params;
    params.mColorGamma[0] = 2.0;
    CCPrimary::ParametersQemHw record;
    EXPECT_EQ(RenderOperationQEMHWProcess::SetupRenderParametersPCC(OperationParametersCCPrimary(params), *mDevice,
                                                                    DataSetCEC::GetInstance(),
                                                                    DataItemsCEC::IDColorSpaceRec709, record),
              StatusSuccess);
    EXPECT_TRUE(record.IsValid());
    EXPECT_EQ(record.mLut.GetParams(), LutParameters1d::CreateQemHwParameters());

    // A failed analysis is never reported as success.
    QemLog::Capture capture;
    // The record still holds the valid result of the first call, so the returned status is the
    // only sign of failure checked here.
    EXPECT_EQ(RenderOperationQEMHWProcess::SetupRenderParametersPCC(OperationParametersCCPrimary(params), *mDevice,
                                                                    DataSetCEC::GetInstance(),
                                                                    DataIDs::DataIDInteger(), record),
              StatusError);
    EXPECT_TRUE(capture.Has("!analyze.IsValid( )"));
    EXPECT_EQ(RenderOperationQEMHWProcess::SetupRenderParametersPCC(OperationParametersCCPrimary(params), *mDevice,
                                                                    boost::shared_ptr<DataSetCEC const>(),
                                                                    DataItemsCEC::IDColorSpaceRec709, record),
              StatusError);

    // Out of memory for the board LUT: passed on, unlogged.
    mHost.Pool().SetExhausted(true);
    // A second capture, started after the earlier failures, so their log lines cannot be mistaken
    // for lines of this call.
    QemLog::Capture capture2;
    EXPECT_EQ(RenderOperationQEMHWProcess::SetupRenderParametersPCC(OperationParametersCCPrimary(params), *mDevice,
                                                                    DataSetCEC::GetInstance(),
                                                                    DataItemsCEC::IDColorSpaceRec709, record),
              StatusErrorBufferAllocation);
    EXPECT_FALSE(capture2.Has("!analyze.IsValid( )"));
    // Restored at the end of the test, so allocations after this point work again.
    mHost.Pool().SetExhausted(false);
}

// Shows that a LUT already in the board's layout reaches the record with its memory shared and
// that the matrix is passed through unchanged.
TEST_F(ColourBoardProcess, CustomCurvesRecord)
{
    // A LUT in the board's own layout, and a matrix that swaps R and G.
    const LutParameters1d board = LutParameters1d::CreateQemHwParameters();
    std::vector<std::uint32_t> nodes(4097 * 4);
    // Four planes of 4097 nodes, each a ramp from 0 to 65535. The integer division rounds down:
    // node 2048 gets 32767 and node 4096 gets exactly 65535.
    for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t j = 0; j < 4097; ++j)
            nodes[c * 4097 + j] = static_cast<std::uint32_t>(j * 65535 / 4096);
    // One line of 4097 * 4 * 4 = 65552 bytes holds the four planes. The LUT is built on the
    // address of nodes, so the vector must neither be resized nor destroyed while lut or the
    // record is in use.
    const Lut1d lut(board, LutMemory(LutDataPointer(nodes.data(), DeviceHandleCPU(), 4097 * 4 * 4, 1, 1)));
    ASSERT_TRUE(lut.IsValid());
    // Output row 0 reads input 1 and row 1 reads input 0, a matrix that cannot be confused with
    // the identity.
    const Color::Matrix swap(0.0, 1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0);
    CCPrimary::ParametersQemHw record;
    EXPECT_EQ(RenderOperationQEMHWProcess::SetupRenderParametersCCC(
                  OperationParametersCCCustom(CCCustom::InputParameters(swap, lut)), *mDevice,
                  DataSetCEC::GetInstance(), record),
              StatusSuccess);
    EXPECT_EQ(record.mMatColor, swap);
    EXPECT_EQ(record.mLut.GetLutFront(), lut.GetLutFront()) << "shared, not copied";
    // The assignment converts the record into its render form, which has a validity check of its
    // own.
    const CCPrimary::RenderParametersQemHw render = record;
    EXPECT_TRUE(render.IsValid());
}

TEST_F(ColourBoardProcess, GradesOnTheInputSideGetTheirRecords)
{
    // Saturation -1 in the working colour space: Rec. 709's luma for the
    // XYZ working space, 601's for EBU.
    CCPrimary::InputParameters gray;
    // Saturation -1 reduces every output channel to luma, which makes the chosen weights readable
    // from any row of the matrix.
    gray.mSaturation = -1.0;
    struct Case {
        const DataIDs::DataIDInteger& space;
        double redWeight;
    };
    for (const Case& c : {Case{DataItemsCEC::IDColorSpaceXYZ, 0.2126}, Case{DataItemsCEC::IDColorSpaceEBU, 0.299}}) {
        OperationParametersCCPrimary primary{gray};
        QemLog::Capture capture;
        const auto made = OnBoard(primary, Working(c.space));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetErrorStatus(), StatusSuccess) << ::testing::PrintToString(capture.CoreTexts());
        const auto* process = dynamic_cast<const RenderOperationQEMHWProcess*>(made.get());
        ASSERT_NE(process, nullptr);
        // Required before front() is called. Index 0 is the first source, and index 1 must stay
        // empty because the operation has only one.
        ASSERT_EQ(process->GetColorCorrectionRecords(0).size(), 1u);
        EXPECT_TRUE(process->GetColorCorrectionRecords(1).empty());
        const CCPrimary::ParametersQemHw& record = process->GetColorCorrectionRecords(0).front();
        EXPECT_TRUE(record.IsValid());
        // Row 1, column 0 is red's share in the green output: 0.2126 with the 709 weights and
        // 0.299 with the 601 weights.
        EXPECT_NEAR(record.mMatColor.GetMatrixData().m10, c.redWeight, 1e-4);
    }

    // Default curves and matrix are enough to show that the custom kind also ends up as one valid
    // record on the input side.
    OperationParametersCCCustom custom{CCCustom::InputParameters()};
    const auto made = OnBoard(custom, Working());
    ASSERT_NE(made, nullptr);
    const auto* process = dynamic_cast<const RenderOperationQEMHWProcess*>(made.get());
    ASSERT_NE(process, nullptr);
    ASSERT_EQ(process->GetColorCorrectionRecords(0).size(), 1u);
    EXPECT_TRUE(process->GetColorCorrectionRecords(0).front().IsValid());
}

}  // namespace
