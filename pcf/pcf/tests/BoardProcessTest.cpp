// The board processing device over the simulated board's render unit: the
// board process render parameters, the board colour-encoding-conversion
// form, the parameter and LUT wrappers with the board's LUT cache, the
// completion of out-of-order renders, and the combined board process
// algorithm from set-up to the command list the board carried out.
#include "pcf/pcf/CecParameters.h"
#include "pcf/pcf/DeviceHandle.h"
#include "pcf/pcf/Matrix.h"
#include "pcf/pcf/pcf_device_qemhw_records.h"
#include "pcf/pcf/pcf_device_qemhw_utils.h"
#include "pcf/pcf/pcf_operation_qemhw.h"
#include "pcf/pcf/pcf_operation_qemhw_process.h"
#include "pcf/pcf/tests/BoardRenderTest.h"
#include "platform/board/SimBoard.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/sv/sv_private.h"
#include "testing/board/BoardFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::QEMHWProcessing;
using qemboard::SimBoard;
using std::chrono::milliseconds;

// --- LUTs in the board's form ---------------------------------------------

std::shared_ptr<std::vector<std::uint8_t>> Bytes(std::size_t size, std::uint8_t seed)
{
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(size);
    for (std::size_t i = 0; i < size; ++i)
        (*bytes)[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return bytes;
}

Color::LutMemory Memory(std::size_t size, std::uint8_t seed)
{
    const auto bytes = Bytes(size, seed);
    return Color::LutMemory(Color::LutDataPointer(bytes->data(), DeviceHandleCPU(), size, 1, 1, bytes));
}

Color::Lut1dRenderParametersQemHw BoardLut1d(bool twoSections = false, std::size_t size = 65552, std::uint8_t seed = 1)
{
    const Color::LutParameters1d params = twoSections
                                              ? Color::LutParameters1d::CreateQemHwParametersExtendedFirstImplementation()
                                              : Color::LutParameters1d::CreateQemHwParameters();
    Color::LutParametersBase hw;
    EXPECT_TRUE(params.GetQemHwParams(hw));
    Color::Lut1dRenderParametersQemHw result;
    result.mParams = Color::LutParameters1d(hw);
    result.mLutData = Memory(size, seed);
    return result;
}

Color::Lut3dRenderParametersQemHw BoardLut3d(std::size_t size = 29478)
{
    Color::LutParametersBase hw;
    EXPECT_TRUE(Color::LutParameters3d::CreateQemHwParameters().GetQemHwParams(hw));
    Color::Lut3dRenderParametersQemHw result;
    result.mParams = Color::LutParameters3d(hw);
    result.mLutData = Memory(size, 3);
    return result;
}

Color::Lut1d FrameworkLut1d(bool twoSections)
{
    const Color::LutParameters1d params = twoSections
                                              ? Color::LutParameters1d::CreateQemHwParametersExtendedFirstImplementation()
                                              : Color::LutParameters1d::CreateQemHwParameters();
    return Color::Lut1d(params, Memory(65552, 5));
}

DataTypes::MatrixFloat Gain(float gain, float offset = 0.0f)
{
    DataTypes::MatrixFloat m;
    m.m00 = m.m11 = m.m22 = gain;
    m.off0 = offset;
    return m;
}

Scaler::ProcessingParametersScalerQEMHW ScalerRecord()
{
    return Scaler::ProcessingParametersScalerQEMHW(
        64, 8, DataTypes::Area(0, 63, 0, 7), 64, 8, DataTypes::Area(0, 63, 0, 7), 1.0, 1.0, DataTypes::PixelFloat(),
        1.0, 1.0, 0.0, 0.0, false, false, 0.0, 8, 64, -0.25, Scaler::FilterFunctionSinc, Scaler::FilterWindowLanczos3,
        Scaler::ScalerFitModeFitInside, Scaler::FilterBoundaryMirror, Scaler::FilterLimitNeighbours,
        Scaler::FilterModeHorizontal, true);
}

Mixer::ProcessingParametersMixerQEMHW MixerRecord(std::int32_t code, std::int32_t a, std::int32_t b,
                                                  std::uint32_t inputs)
{
    Mixer::ProcessingParametersMixerQEMHW record(0, 0.0, 0.0, 0);
    record.mTransitionCode = code;
    record.mLevel = a;
    record.mSoftness = b;
    record.mNumberOfSources = inputs;
    return record;
}

// --- Records and the board colour-encoding-conversion form ----------------

TEST(BoardProcessRecords, InputSetsAndMixerRecord)
{
    ProcessingParametersQEMHW record;
    EXPECT_TRUE(record.GetInputParamterContainer().empty());
    EXPECT_FALSE(record.IsValid());
    EXPECT_EQ(record.mParametersOutput.mMixerParameters.mNumberOfSources, 0u);
    EXPECT_EQ(record.mParametersOutput.mMixerParameters.mTransitionCode, 0);
    EXPECT_FALSE(record.mParametersOutput.mMixerParameters.IsValid());
    EXPECT_TRUE(IsIdentityMatrix(record.mParametersOutput.mCecParameters.mMatConversion));
    EXPECT_FALSE(IsLutPresent(record.mParametersOutput.m3DLutParameters.mLut3d.mParams));

    ParametersInput first;
    first.mCcParameters.mMatColor = Gain(2.0f);
    ParametersInput second;
    ASSERT_TRUE(record.AppendParametersInput(first));
    ASSERT_TRUE(record.AppendParametersInput(second));
    QemLog::Capture capture;
    EXPECT_FALSE(record.AppendParametersInput(second));
    EXPECT_TRUE(capture.Has("mInputParamtersContainer.size() == 2u"));
    ASSERT_EQ(record.GetInputParamterContainer().size(), 2u);
    EXPECT_TRUE(IsSameMatrix(record.GetInputParamterContainer()[0].mCcParameters.mMatColor, Gain(2.0f)));
    EXPECT_TRUE(record.IsValid());

    struct Case {
        std::int32_t code, a, b;
        std::uint32_t inputs;
        bool valid;
    };
    for (const Case& c : {Case{33, 65536, 0, 2, true}, Case{33, 65537, 0, 2, false}, Case{33, -1, 0, 2, false},
                          Case{33, 0, 65537, 2, true}, Case{33, 0, -1, 2, false}, Case{-1, 0, 0, 2, false},
                          Case{0, 0, 0, 3, true}, Case{0, 0, 0, 4, false}}) {
        EXPECT_EQ(MixerRecord(c.code, c.a, c.b, c.inputs).IsValid(), c.valid)
            << c.code << " " << c.a << " " << c.b << " " << c.inputs;
    }
}

TEST(BoardProcessRecords, BoardComponentOrder)
{
    const Color::Matrix identity;
    const Color::Matrix p_out(0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0);
    const Color::Matrix p_in(0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0);
    EXPECT_EQ(identity.ReorderForQemHw(true, false, false), identity);
    EXPECT_EQ(identity.ReorderForQemHw(false, true, false), p_out);
    EXPECT_EQ(identity.ReorderForQemHw(false, false, false), p_in);
    // A board pixel (f1, f2, f0) through P_in is the framework pixel again.
    const auto framework = p_in * std::array<double, 4>{2.0, 3.0, 1.0, 1.0};
    EXPECT_EQ(framework[0], 1.0);
    EXPECT_EQ(framework[1], 2.0);
    EXPECT_EQ(framework[2], 3.0);

    const Color::Matrix offsets(1, 0, 0, 0, 1, 0, 0, 0, 1, 65536, 32768, 0, 1, 65536);
    const Color::MatrixData d = offsets.ReorderForQemHw(true, false, true).GetMatrixData();
    // Both sides rotate the offsets into board order: (f1, f2, f0).
    EXPECT_EQ(d.off0, 0.5);
    EXPECT_EQ(d.off1, 0.0);
    EXPECT_EQ(d.off2, 1.0);
    EXPECT_EQ(d.alpha_offset, 1.0);
    EXPECT_EQ(d.m00, 1.0);
    const Color::MatrixData i = offsets.ReorderForQemHw(false, false, true).GetMatrixData();
    EXPECT_EQ(i.off0, 1.0);
    EXPECT_EQ(i.off1, 0.5);
    EXPECT_EQ(i.off2, 0.0);
}

TEST(BoardProcessRecords, ConversionToTheBoardForm)
{
    CEC::CecParametersQemHw analysed;
    analysed.mLutDecode = FrameworkLut1d(false);
    analysed.mLutEncode = FrameworkLut1d(true);
    analysed.mMatColorSpace = Color::Matrix(2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 1, 0);
    // Into a working encoding whose values the board keeps in its order.
    analysed.mIsRGBDst = true;
    CEC::CecRenderParametersQemHw result;
    ASSERT_EQ(RenderOperationQEMHWProcess::ConvertRenderParametersCEC(analysed, result), StatusSuccess);
    EXPECT_TRUE(IsIdentityMatrix(result.mMatEncode));
    // A source in framework order is turned into board order first.
    EXPECT_EQ(result.mMatDecode.m01, 1.0f);
    EXPECT_EQ(result.mMatDecode.m00, 0.0f);
    // The conversion in board order: the diagonal rotates with the components.
    EXPECT_EQ(result.mMatConversion.m00, 3.0f);
    EXPECT_EQ(result.mMatConversion.m11, 4.0f);
    EXPECT_EQ(result.mMatConversion.m22, 2.0f);
    EXPECT_TRUE(IsLutPresent(result.mLutDecode.mParams));
    EXPECT_EQ(result.mLutEncode.mParams.mSections.size(), 2u);
    EXPECT_EQ(RenderOperationQEMHWProcess::CheckRenderParametersCEC(result, true), StatusSuccess);

    // Linear transfer functions need no LUT.
    analysed.mLutDecode.SetIsLinear(true);
    ASSERT_EQ(RenderOperationQEMHWProcess::ConvertRenderParametersCEC(analysed, result), StatusSuccess);
    EXPECT_FALSE(IsLutPresent(result.mLutDecode.mParams));

    QemLog::Capture capture;
    CEC::CecParametersQemHw twoSectionDecode = analysed;
    twoSectionDecode.mLutDecode = FrameworkLut1d(true);
    EXPECT_EQ(RenderOperationQEMHWProcess::ConvertRenderParametersCEC(twoSectionDecode, result), StatusError);
    EXPECT_TRUE(capture.Has("mLutDecode.GetParams().mSections.size() != 1u"));
    EXPECT_TRUE(capture.Has("!analyze_result.IsValid( )"));

    // An encode matrix has no place on the board's input side, a decode
    // matrix none on its output side.
    CEC::CecRenderParametersQemHw withEncode;
    withEncode.mMatEncode = Gain(0.5f);
    EXPECT_EQ(RenderOperationQEMHWProcess::CheckRenderParametersCEC(withEncode, true), StatusError);
    EXPECT_TRUE(capture.Has("rRenderParameters.mCecParameters.mMatEncode is not an identy matrix for the input CEC"));
    EXPECT_EQ(RenderOperationQEMHWProcess::CheckRenderParametersCEC(withEncode, false), StatusSuccess);
    CEC::CecRenderParametersQemHw withDecode;
    withDecode.mMatDecode = Gain(0.5f);
    EXPECT_EQ(RenderOperationQEMHWProcess::CheckRenderParametersCEC(withDecode, false), StatusError);
    EXPECT_TRUE(capture.Has("rRenderParameters.mCecParameters.mMatDecode is not an identy matrix for the output CEC"));
    CEC::CecRenderParametersQemHw badLut;
    badLut.mLutEncode = BoardLut1d(false, 65552);
    badLut.mLutEncode.mParams.mSectionRange = Color::LutSectionRangeNormalized;
    EXPECT_EQ(RenderOperationQEMHWProcess::CheckRenderParametersCEC(badLut, true), StatusError);
    EXPECT_TRUE(capture.Has("encode_lut_needed && !rRenderParameters.mCecParameters.mLutEncode.IsValid()"));
}

// --- On the simulated board -------------------------------------------------

std::string RenderProfile(int boardType)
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

class BoardProcess : public pcftest::BoardRenderTest {
protected:
    explicit BoardProcess(int boardType = 28) : BoardRenderTest(RenderProfile(boardType)) {}
    void TearDown() override
    {
        BoardRenderTest::TearDown();
        EXPECT_EQ(SimBoard::Counters().mappings, 0);
    }
    QEMHWRenderHandle Handle() const { return QEMHWRenderHandle(mSv, mRender); }
    std::shared_ptr<QEMHWRenderBuffer> Buffer() const
    {
        QEMHWRenderImageParameters p;
        p.width = 64;
        p.height = 8;
        p.lineOffset = 256;
        p.matrixType = 1;
        return std::make_shared<QEMHWRenderBuffer>(std::make_shared<QEMHWRenderImage>(Handle(), p, 1));
    }
    // A context with one picture copied from in to out, issued with the
    // context's own request record.
    std::shared_ptr<const QEMHWRenderContext> Issued(QEMHWRenderBuffer& rIn, QEMHWRenderBuffer& rOut)
    {
        auto context = std::make_shared<QEMHWRenderContext>(Handle());
        sv_render_context* c = context->GetSvContextHandle();
        EXPECT_EQ(sv_render_push_image(mSv, mRender, c, rIn.GetQEMHWRenderImage()->GetSvImageHandle()), SV_OK);
        EXPECT_EQ(sv_render_push_render(mSv, mRender, c, rOut.GetQEMHWRenderImage()->GetSvImageHandle()), SV_OK);
        const int issued = sv_render_issue(mSv, mRender, c, context->GetRenderOverlaped().GetSvOverlapedHandle());
        EXPECT_TRUE(issued == SV_ACTIVE || issued == SV_OK) << issued;
        return context;
    }
    // Every slot of the board's 1D LUT cache taken by somebody else.
    void FillLutCache()
    {
        std::lock_guard<std::mutex> lock(mRender->lock);
        for (auto& slot : mRender->cache1)
            slot.inuse = 1;
        mRender->cache1count = SV_RENDER_CACHE_ENTRIES;
    }
    void EmptyLutCache()
    {
        std::lock_guard<std::mutex> lock(mRender->lock);
        for (auto& slot : mRender->cache1)
            slot = ::sv_render_lut();
        mRender->cache1count = 0;
    }
    // The event context's worker lets go of a completed message's share of
    // its render context just after marking it ready.
    bool CacheEmpties() const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (CachedLuts() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(2));
        return CachedLuts() == 0;
    }
    int CachedLuts() const
    {
        std::lock_guard<std::mutex> lock(mRender->lock);
        return mRender->cache1count + mRender->cache3count;
    }
};

TEST_F(BoardProcess, HandlesContextsAndImages)
{
    QemLog::Capture capture;
    SimBoard::SetTrace(true);
    SimBoard::ClearTrace();
    sv_handle closed;  // magic 0: never asked
    const QEMHWRenderHandle notOpen(&closed, mRender);
    EXPECT_FALSE(notOpen.IsValid());
    EXPECT_TRUE(SimBoard::Trace().empty());
    EXPECT_TRUE(capture.Has("!mpSvHandle || ( mpSvHandle->magic <= 0 )"));
    EXPECT_EQ(Handle().GetDevType(), 28);

    // A context whose begin failed is never ended.
    capture.Clear();
    SimBoard::InjectResult(120, SV_ERROR_PARAMETER, 1);
    {
        QEMHWRenderContext context(Handle());
        EXPECT_FALSE(context.IsValid());
        EXPECT_TRUE(capture.HasPart("sv_render_begin() call failed ("));
    }
    EXPECT_TRUE(capture.Has("!mpContextHandle"));
    EXPECT_FALSE(capture.HasPart("sv_render_end() call failed"));

    // Board memory full: status 5 without a word; any other refusal: 6 and
    // the driver's text.
    struct Case {
        int answer;
        ErrorStatus status;
        bool logged;
    };
    for (const Case& c : {Case{SV_ERROR_MALLOC, StatusErrorBufferAllocation, false},
                          Case{SV_ERROR_PARAMETER, StatusErrorBufferCreation, true}}) {
        capture.Clear();
        SimBoard::InjectResult(120, c.answer, 1);
        QEMHWRenderImageParameters p;
        p.width = 64;
        p.height = 8;
        const QEMHWRenderImage image(Handle(), p, 1);
        EXPECT_EQ(image.GetErrorStatus(), c.status);
        EXPECT_EQ(capture.Has(std::string("sv_render_malloc() call failed with fatal errror(") +
                              sv_errortext(c.answer) + ")"),
                  c.logged);
    }
    SimBoard::SetTrace(false);
}

TEST_F(BoardProcess, ParameterRecords)
{
    const QEMHWScaler scaler(Handle(), ScalerRecord());
    ASSERT_TRUE(scaler.IsValid());
    EXPECT_EQ(scaler.GetScalerMode(), 3);
    EXPECT_EQ(scaler.GetCropMode(), 1);
    const std::int32_t* words = reinterpret_cast<const std::int32_t*>(&scaler.GetScalerRecord());
    EXPECT_EQ(words[0], 0x10000);
    EXPECT_EQ(words[4], ScalerRecord().mFixedAperture);
    EXPECT_EQ(words[5], static_cast<std::int32_t>(ScalerRecord().mControlWord));
    EXPECT_EQ(words[4], -0x4000);

    QemLog::Capture capture;
    EXPECT_FALSE(QEMHWScaler(Handle(), Scaler::ProcessingParametersScalerQEMHW()).IsValid());
    EXPECT_TRUE(capture.Has("!rScalerParams.IsValid( )"));

    const QEMHWMixer mixer(Handle(), MixerRecord(33, 0x8000, 0x100, 2));
    ASSERT_TRUE(mixer.IsValid());
    const std::int32_t* wipe = reinterpret_cast<const std::int32_t*>(&mixer.GetWipeRecord());
    EXPECT_EQ(wipe[0], 33);
    EXPECT_EQ(wipe[1], 0x8000);
    EXPECT_EQ(wipe[2], 0);
    EXPECT_EQ(wipe[3], 0x100);
    EXPECT_FALSE(QEMHWMixer(Handle(), MixerRecord(33, 65537, 0, 2)).IsValid());
    EXPECT_TRUE(capture.Has("!rMixerParams.IsValid( )"));

    DataTypes::MatrixFloat m = Gain(2.0f, 0.25f);
    m.m01 = 0.5f;
    m.alpha_scale = 0.75f;
    m.alpha_offset = 0.125f;
    const QEMHWMatrix matrix(Handle(), m);
    ASSERT_TRUE(matrix.IsValid());
    EXPECT_EQ(matrix.GetMatrixType(), 4);
    const auto& r = matrix.GetMatrixRecord();
    EXPECT_EQ(r.coefficients[1], 0.5);
    EXPECT_EQ(r.alpha_scale, 0.75);
    EXPECT_EQ(r.offsets[0], 0.25);
    EXPECT_EQ(r.alpha_offset, 0.125);
    EXPECT_EQ(r.target, 0u);
    EXPECT_FALSE(QEMHWMatrix(QEMHWRenderHandle(), m).IsValid());
}

TEST_F(BoardProcess, LutsInTheBoardCache)
{
    struct Case {
        bool threeD;
        bool twoSections;
        std::size_t bytes;
        ErrorStatus status;
        std::uint32_t flags;
    };
    for (const Case& c : {Case{false, false, 65552, StatusSuccess, 2}, Case{false, true, 65552, StatusSuccess, 3},
                          Case{false, false, 65551, StatusErrorBufferCreation, 0},
                          Case{true, false, 29478, StatusSuccess, 2},
                          Case{true, false, 29477, StatusErrorBufferCreation, 0}}) {
        SCOPED_TRACE(std::to_string(c.bytes) + (c.twoSections ? " two sections" : ""));
        QemLog::Capture capture;
        std::unique_ptr<QEMHWCachedLut> lut;
        if (c.threeD)
            lut = std::make_unique<QEMHW3DLut>(Handle(), BoardLut3d(c.bytes));
        else
            lut = std::make_unique<QEMHW1DLut>(Handle(), BoardLut1d(c.twoSections, c.bytes));
        EXPECT_EQ(lut->GetErrorStatus(), c.status);
        EXPECT_EQ(lut->GetLutDescriptor().flags, c.flags);
        if (c.status == StatusSuccess) {
            EXPECT_NE(lut->GetLutDescriptor().cacheid, 0u);
            EXPECT_EQ(lut->GetCacheMode(), 1);
            EXPECT_EQ(CachedLuts(), 1);
        } else {
            EXPECT_TRUE(capture.Has(c.threeD ? "!mQemHw3DLutParameters.IsValid( )" : "!mQemHw1DLutParameters.IsValid( )"));
            EXPECT_EQ(CachedLuts(), 0);
        }
        lut.reset();
        EXPECT_EQ(CachedLuts(), 0);
        EXPECT_FALSE(capture.HasPart("sv_render_free_cache() failed"));
    }

    // A failed upload gives its slot back once; the destructor frees nothing.
    {
        QemLog::Capture capture;
        SimBoard::InjectResult(118, SV_ERROR_PARAMETER, 1);
        auto lut = std::make_unique<QEMHW1DLut>(Handle(), BoardLut1d());
        EXPECT_EQ(lut->GetErrorStatus(), StatusErrorBufferCreation);
        EXPECT_TRUE(capture.Has("sv_render_issue_parameter() call failed"));
        EXPECT_TRUE(capture.Has(std::string("sv_render_push_1dlut() failed (") + sv_errortext(SV_ERROR_PARAMETER) + ")"));
        EXPECT_EQ(CachedLuts(), 0);
        lut.reset();
        EXPECT_FALSE(capture.HasPart("sv_render_free_cache() failed"));
    }

    // A full cache: status 5, only the failed call is logged.
    FillLutCache();
    {
        QemLog::Capture capture;
        const QEMHW1DLut lut(Handle(), BoardLut1d());
        EXPECT_EQ(lut.GetErrorStatus(), StatusErrorBufferAllocation);
        EXPECT_TRUE(capture.Has("sv_render_push_1dlut() call failed"));
        EXPECT_FALSE(capture.HasPart("sv_render_push_1dlut() failed ("));
    }
    EmptyLutCache();
}

// --- The event context with the board completing out of order -------------

TEST_F(BoardProcess, CompletionsOutOfOrderAndAtOnce)
{
    auto in = Buffer();
    auto out = Buffer();
    QEMHWRenderEventContext events(Handle(), true);
    std::vector<std::chrono::microseconds> delays;
    for (int i = 0; i < 20; ++i)
        delays.push_back(milliseconds(1 + (19 - i) * 2 + (i % 3)));
    SimBoard::SetRenderDelays(delays);
    std::vector<std::shared_ptr<QEMHWRenderEventMessage>> messages;
    const auto issued = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        messages.push_back(std::make_shared<QEMHWRenderEventMessage>(Issued(*in, *out)));
        EXPECT_TRUE(events.ProcessRenderEventMessage(messages.back()));
    }
    for (const auto& message : messages) {
        EXPECT_TRUE(message->WaitForReady());
        EXPECT_FALSE(message->IsFailed());
    }
    // The board sets a request's event a moment before it marks the request
    // finished; a worker that took the event alone for the finish waited
    // out the driver's request time-out (10 s) for such a request.
    EXPECT_LT(std::chrono::steady_clock::now() - issued, std::chrono::seconds(5));

    // A message queued while the worker waits on a long render joins the
    // wait at once: it is ready long before the worker's poll time-out.
    std::vector<std::chrono::steady_clock::duration> latencies;
    for (int trial = 0; trial < 5; ++trial) {
        SimBoard::SetRenderDelays({milliseconds(1500), milliseconds(2)});
        auto slow = std::make_shared<QEMHWRenderEventMessage>(Issued(*in, *out));
        ASSERT_TRUE(events.ProcessRenderEventMessage(slow));
        std::this_thread::sleep_for(milliseconds(5));  // the worker is waiting now
        const auto start = std::chrono::steady_clock::now();
        auto quick = std::make_shared<QEMHWRenderEventMessage>(Issued(*in, *out));
        ASSERT_TRUE(events.ProcessRenderEventMessage(quick));
        ASSERT_TRUE(quick->WaitForReady());
        latencies.push_back(std::chrono::steady_clock::now() - start);
        messages.push_back(slow);
    }
    EXPECT_LT(*std::min_element(latencies.begin(), latencies.end()), milliseconds(60));
    for (const auto& message : messages)
        EXPECT_TRUE(message->WaitForReady());
}

TEST_F(BoardProcess, ShutdownWithRendersPending)
{
    auto in = Buffer();
    auto out = Buffer();
    std::vector<std::shared_ptr<const QEMHWRenderContext>> contexts;
    std::vector<std::shared_ptr<QEMHWRenderEventMessage>> messages;
    QemLog::Capture capture;
    const auto start = std::chrono::steady_clock::now();
    {
        QEMHWRenderEventContext events(Handle(), true);
        SimBoard::SetRenderDelays({milliseconds(2500), milliseconds(2500), milliseconds(1)});
        for (int i = 0; i < 3; ++i) {
            contexts.push_back(Issued(*in, *out));
            messages.push_back(std::make_shared<QEMHWRenderEventMessage>(contexts.back()));
            EXPECT_TRUE(events.ProcessRenderEventMessage(messages.back()));
        }
        EXPECT_TRUE(messages[2]->WaitForReady());
    }
    // The shutdown waits a bounded time, then fails what the board still has.
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(2300));
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(messages[static_cast<std::size_t>(i)]->IsReady());
        EXPECT_TRUE(messages[static_cast<std::size_t>(i)]->IsFailed());
    }
    EXPECT_FALSE(messages[2]->IsFailed());
    EXPECT_TRUE(capture.Has("The board did not finish the request before the QEMHWRenderEventContext shutdown time-out"));
    // The contexts stay until the board is done with them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (const auto& context : contexts) {
        while (!context->GetRenderOverlaped().IsSignalled() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(5));
        EXPECT_TRUE(context->GetRenderOverlaped().IsSignalled());
    }
}

// --- The combined board process algorithm ----------------------------------

class BoardAlgorithm : public BoardProcess {
protected:
    void SetUp() override
    {
        BoardProcess::SetUp();
        mpEvents = std::make_unique<QEMHWRenderEventContext>(Handle(), true);
        mpResource = std::make_unique<RenderResourceQEMHW>(DeviceHandleQEMHW(Handle()),
                                                           DeviceContextQEMHW(mpEvents.get()));
    }
    void TearDown() override
    {
        mpResource.reset();
        mpEvents.reset();
        BoardProcess::TearDown();
    }
    // Two inputs with conversion, correction and scaler, a wipe, a 3D LUT
    // with its pre-LUT and an output conversion.
    static ProcessingParametersQEMHW FullParameters()
    {
        ProcessingParametersQEMHW record;
        ParametersInput first;
        first.mCecParameters.mMatDecode = Gain(1.5f);
        first.mCecParameters.mLutDecode = BoardLut1d(false, 65552, 11);
        first.mCecParameters.mMatConversion = Gain(0.5f);
        first.mCecParameters.mLutEncode = BoardLut1d(true, 65552, 12);
        first.mCcParameters.mMatColor = Gain(1.25f);
        first.mCcParameters.mLut = BoardLut1d(false, 65552, 13);
        first.mScalerParameters = ScalerRecord();
        ParametersInput second;
        second.mScalerParameters = ScalerRecord();
        EXPECT_TRUE(record.AppendParametersInput(first));
        EXPECT_TRUE(record.AppendParametersInput(second));
        ParametersOutput output;
        output.mMixerParameters = MixerRecord(33, 0x8000, 0, 2);
        output.m3DLutParameters.mCurvesPre = BoardLut1d(false, 65552, 14);
        output.m3DLutParameters.mLut3d = BoardLut3d();
        output.mCecParameters.mMatEncode = Gain(0.75f);
        output.mCecParameters.mMatConversion = Gain(2.0f);
        output.mCecParameters.mLutEncode = BoardLut1d(false, 65552, 15);
        EXPECT_TRUE(record.SetParametersOutput(output));
        return record;
    }
    static ProcessingParametersQEMHW OneInput()
    {
        ProcessingParametersQEMHW record;
        ParametersInput input;
        input.mCcParameters.mLut = BoardLut1d();
        input.mScalerParameters = ScalerRecord();
        EXPECT_TRUE(record.AppendParametersInput(input));
        ParametersOutput output;
        output.mMixerParameters = MixerRecord(0, 0, 0, 2);
        record.SetParametersOutput(output);
        return record;
    }
    // Hands the render to the event context and waits for it.
    bool Complete(const RenderAlgorithmQEMHWProcess& rAlgorithm)
    {
        auto message = std::make_shared<QEMHWRenderEventMessage>(
            std::shared_ptr<const QEMHWRenderContext>(rAlgorithm.GetRenderContext()));
        return mpEvents->ProcessRenderEventMessage(message) && message->WaitForReady() && !message->IsFailed();
    }
    std::string LastList() const
    {
        const std::vector<std::string> log = SimBoard::RenderLog("QEMDriver2");
        return log.empty() ? std::string() : log.back();
    }

    std::unique_ptr<QEMHWRenderEventContext> mpEvents;
    std::unique_ptr<RenderResourceQEMHW> mpResource;
};

TEST_F(BoardAlgorithm, TwoInputsWithWipeIssueOneList)
{
    auto in0 = Buffer();
    auto in1 = Buffer();
    auto mid = Buffer();
    {
        RenderAlgorithmQEMHWProcess algorithm(*mpResource, {in0, in1}, mid, FullParameters());
        ASSERT_EQ(algorithm.GetErrorStatus(), StatusSuccess);
        EXPECT_EQ(CachedLuts(), 6);
        ASSERT_TRUE(algorithm.Render(DataTypes::Area(0, 0, 0, 0)));
        ASSERT_TRUE(Complete(algorithm));
        EXPECT_EQ(LastList(), "PUI MAT:0 MAT:1 SDM LUT:0 LTX SDM LTN:1 LTX MAT:2 SDM LUT:2 LTX SCZ CRP "
                              "PUI SCZ CRP "
                              "EFF:33 SDM LUT:4 LTX SDM CM3 MAT:12 MAT:13 SDM LUT:12 LTX WFT POI");
        EXPECT_EQ(mid->GetLastRenderContext(), algorithm.GetRenderContext());
    }
    EXPECT_TRUE(CacheEmpties());

    // A render reading the first one's output waits for it; a third source
    // is pushed without an input chain; no wipe code, no wipe.
    auto out = Buffer();
    RenderAlgorithmQEMHWProcess first(*mpResource, {in0}, mid, OneInput());
    ASSERT_EQ(first.GetErrorStatus(), StatusSuccess);
    ASSERT_TRUE(first.Render(DataTypes::Area(0, 0, 0, 0)));
    ProcessingParametersQEMHW two = OneInput();
    two.AppendParametersInput(OneInput().GetInputParamterContainer()[0]);
    RenderAlgorithmQEMHWProcess second(*mpResource, {mid, in1, in0}, out, two);
    ASSERT_EQ(second.GetErrorStatus(), StatusSuccess);
    ASSERT_TRUE(second.Render(DataTypes::Area(0, 0, 0, 0)));
    ASSERT_TRUE(Complete(first));
    ASSERT_TRUE(Complete(second));
    EXPECT_EQ(LastList(), "PUI RBA SDM LUT:2 LTX SCZ CRP PUI SDM LUT:2 LTX SCZ CRP PUI WFT POI");
}

TEST_F(BoardAlgorithm, RefusedSetUps)
{
    auto in = Buffer();
    auto out = Buffer();
    QemLog::Capture capture;
    // Two sources for one input set.
    EXPECT_EQ(RenderAlgorithmQEMHWProcess(*mpResource, {in, in}, out, OneInput()).GetErrorStatus(), StatusError);
    EXPECT_TRUE(capture.HasPart("( mSourceRenderBuffers.size( ) != mRenderParameters.GetInputParamterContainer( )"));
    EXPECT_EQ(RenderAlgorithmQEMHWProcess(*mpResource, {in}, out, ProcessingParametersQEMHW()).GetErrorStatus(),
              StatusError);
    EXPECT_TRUE(capture.Has("!mRenderParameters.IsValid( )"));

    // An encode matrix on the input side, a decode matrix on the output side.
    ProcessingParametersQEMHW encode;
    ParametersInput input;
    input.mScalerParameters = ScalerRecord();
    input.mCecParameters.mMatEncode = Gain(2.0f);
    encode.AppendParametersInput(input);
    encode.mParametersOutput.mMixerParameters = MixerRecord(0, 0, 0, 2);
    EXPECT_EQ(RenderAlgorithmQEMHWProcess(*mpResource, {in}, out, encode).GetErrorStatus(), StatusError);
    EXPECT_TRUE(capture.Has(
        "Input CEC Parameters have a invalid mCecParameters.mMatEncode - Matrix has to be an identity matrix"));
    ProcessingParametersQEMHW decode = OneInput();
    decode.mParametersOutput.mCecParameters.mMatDecode = Gain(2.0f);
    EXPECT_EQ(RenderAlgorithmQEMHWProcess(*mpResource, {in}, out, decode).GetErrorStatus(), StatusError);
    EXPECT_TRUE(capture.Has(
        "Output CEC Parameters have a invalid mCecParameters.mMatDecode - Matrix has to be an identity matrix"));
    EXPECT_EQ(CachedLuts(), 0);

    // A full LUT cache: status 5, and no set-up call-failed lines.
    capture.Clear();
    FillLutCache();
    EXPECT_EQ(RenderAlgorithmQEMHWProcess(*mpResource, {in}, out, OneInput()).GetErrorStatus(),
              StatusErrorBufferAllocation);
    EmptyLutCache();
    EXPECT_TRUE(capture.Has("SetupCC() failed"));
    for (const char* line : {"SetupCC( static_cast<int const>( index ) ) call failed", "SetupInputs( ) call failed",
                             "!p_cc_lut->IsValid( )"})
        EXPECT_FALSE(capture.Has(line)) << line;

    // The render with another area than the all-zero one.
    RenderAlgorithmQEMHWProcess algorithm(*mpResource, {in}, out, OneInput());
    ASSERT_EQ(algorithm.GetErrorStatus(), StatusSuccess);
    EXPECT_FALSE(algorithm.Render(DataTypes::Area(0, 63, 0, 7)));
    EXPECT_TRUE(capture.Has("rProcessingArea != mTotalProcessingArea"));
}

class BoardTypes : public BoardProcess, public ::testing::WithParamInterface<int> {
protected:
    BoardTypes() : BoardProcess(GetParam()) {}
};

TEST_P(BoardTypes, OnlyTheBoardsWithTheRenderUnit)
{
    QEMHWRenderEventContext events(Handle(), false);
    const RenderResourceQEMHW resource{DeviceHandleQEMHW(Handle()), DeviceContextQEMHW(&events)};
    QemLog::Capture capture;
    ProcessingParametersQEMHW record;
    ParametersInput input;
    input.mScalerParameters = ScalerRecord();
    record.AppendParametersInput(input);
    record.mParametersOutput.mMixerParameters = MixerRecord(0, 0, 0, 2);
    const RenderAlgorithmQEMHWProcess algorithm(resource, {Buffer()}, Buffer(), record);
    const bool supported = GetParam() >= 28 && GetParam() <= 31;
    EXPECT_EQ(algorithm.GetErrorStatus(), supported ? StatusSuccess : StatusError);
    EXPECT_EQ(capture.Has("Unsupported SV_DEVTYPE - Given DeviceHandle can not be used to execute this QEMHW "
                          "RenderAlgorithm!"),
              !supported);
}

INSTANTIATE_TEST_SUITE_P(DeviceTypes, BoardTypes, ::testing::Values(27, 28, 31, 32));

TEST_F(BoardAlgorithm, OneListAtATime)
{
    auto in = Buffer();
    auto out = Buffer();
    RenderAlgorithmQEMHWProcess algorithm(*mpResource, {in}, out, OneInput());
    ASSERT_EQ(algorithm.GetErrorStatus(), StatusSuccess);
    QemLog::Capture capture;
    SimBoard::SetRenderDelays({milliseconds(300)});
    ASSERT_TRUE(algorithm.Render(DataTypes::Area(0, 0, 0, 0)));
    EXPECT_FALSE(algorithm.Render(DataTypes::Area(0, 0, 0, 0)));
    EXPECT_TRUE(capture.Has("The last render is still in flight on the board - Render is not possible now"));
    ASSERT_TRUE(Complete(algorithm));
    // Finished: the next frame starts a fresh list.
    ASSERT_TRUE(algorithm.Render(DataTypes::Area(0, 0, 0, 0)));
    ASSERT_TRUE(Complete(algorithm));
    EXPECT_EQ(LastList(), "PUI SDM LUT:2 LTX SCZ CRP WFT POI");

    // A list that filled up part-way is never appended to or issued.
    RenderAlgorithmQEMHWProcess full(*mpResource, {in}, out, OneInput());
    ASSERT_EQ(full.GetErrorStatus(), StatusSuccess);
    ASSERT_EQ(sv_render_context_set(mSv, full.GetRenderContext()->GetSvContextHandle(), SV_RENDER_CONTEXT_CAPACITY, 12),
              SV_OK);
    EXPECT_FALSE(full.Render(DataTypes::Area(0, 0, 0, 0)));
    EXPECT_TRUE(capture.Has("sv_render_push_EFFECT calls failed"));
    ASSERT_EQ(sv_render_context_set(mSv, full.GetRenderContext()->GetSvContextHandle(), SV_RENDER_CONTEXT_CAPACITY,
                                    900),
              SV_OK);
    EXPECT_FALSE(full.Render(DataTypes::Area(0, 0, 0, 0)));
    EXPECT_TRUE(capture.Has("The render context holds a list whose pushes failed - Render is not possible again"));
}

TEST_F(BoardAlgorithm, CachedLutsOutliveTheAlgorithmWhileTheBoardReads)
{
    auto in = Buffer();
    auto out = Buffer();
    auto algorithm = std::make_unique<RenderAlgorithmQEMHWProcess>(*mpResource, std::vector<std::shared_ptr<QEMHWRenderBuffer>>{in},
                                                                   out, OneInput());
    ASSERT_EQ(algorithm->GetErrorStatus(), StatusSuccess);
    SimBoard::SetRenderDelays({milliseconds(200)});
    ASSERT_TRUE(algorithm->Render(DataTypes::Area(0, 0, 0, 0)));
    auto message = std::make_shared<QEMHWRenderEventMessage>(
        std::shared_ptr<const QEMHWRenderContext>(algorithm->GetRenderContext()));
    ASSERT_TRUE(mpEvents->ProcessRenderEventMessage(message));
    algorithm.reset();
    EXPECT_FALSE(message->IsReady());
    EXPECT_EQ(CachedLuts(), 1) << "the board still reads the LUT";
    ASSERT_TRUE(message->WaitForReady());
    EXPECT_FALSE(message->IsFailed());
    message.reset();
    EXPECT_TRUE(CacheEmpties());
}

}  // namespace
