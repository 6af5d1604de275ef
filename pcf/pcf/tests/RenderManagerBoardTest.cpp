// The render manager with the simulated board as a render device: board
// colour corrections, scalers, a mixer and a 3D LUT folded by the tree
// optimiser's board pass into one combined board process per chain, each
// frame rendered by one command list on the board's render unit; board
// operations that stay unfolded rendering one by one.
#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/pcf_manager.h"
#include "pcf/pcf/pcf_manager_optimization_qemhw.h"
#include "pcf/pcf/pcf_manager_utils.h"
#include "pcf/pcf/pcf_operation_cc_custom.h"
#include "pcf/pcf/pcf_operation_cc_lut3d.h"
#include "pcf/pcf/pcf_operation_cc_primary.h"
#include "pcf/pcf/pcf_operation_mixer.h"
#include "pcf/pcf/pcf_operation_qemhw_process.h"
#include "pcf/pcf/pcf_operation_scaler.h"
#include "pcf/pcf/pcf_tree_optimizer.h"
#include "pcf/pcf/tests/BoardChainOperations.h"
#include "pcf/pcf/tests/BoardRenderTest.h"
#include "platform/board/SimBoard.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/board/BoardFixture.h"
#include "testing/pcf/HostMemoryPool.h"
#include "testing/pcf/BoardLut3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::RenderTreeOptimization;
using qemboard::SimBoard;

constexpr std::int32_t kBoard = Resource::DeviceQEMHW;
const char* const kDevice = "QEMDriver2";

// 16-bit RGBA in the working colour format: the board's own images.
ImageParameters Image()
{
    return ImageParameters(
        ImageFormat(16, 8, ImageFormats::ImageFieldType()),
        ColorEncoding(DataFormat::CreateDataFormatWorkingQemHW(), ColorFormat::CreateColorFormatWorkingRGBA()));
}

using pcftest::Mixer;
using pcftest::Primary;
using pcftest::Scaler;

// A dense identity 3D LUT of 17 nodes over the board's input range.
struct IdentityLut3d : qemtest::BoardLut3d {
    OperationParametersCCLut3d Parameters() const
    {
        return OperationParametersCCLut3d(ColorCorrection::CCLut3d::InputParameters(lut));
    }
};

// Names of the operations of a tree in render order.
std::vector<std::string> RenderOrder(const RenderTree& rTree)
{
    std::vector<std::string> names;
    const bool visited =
        rTree.VisitByRenderOrder([&](std::uint32_t, std::uint32_t, RenderNodeId, const RenderNode& rNode) {
            if (rNode.GetType() == RenderNodeTypeOperation)
                names.push_back(rNode.GetName());
            return true;
        });
    EXPECT_TRUE(visited);
    return names;
}

std::size_t Occurrences(const std::string& rText, const std::string& rPart)
{
    std::size_t count = 0;
    for (std::size_t at = rText.find(rPart); at != std::string::npos; at = rText.find(rPart, at + 1))
        ++count;
    return count;
}

// The failures logged (the framework's information lines left out).
std::vector<std::string> Failures(const QemLog::Capture& rLog)
{
    std::vector<std::string> texts;
    for (const QemLog::Entry& entry : rLog.Entries()) {
        if (entry.source == QemLog::Entry::Core && entry.level == QemCore::LogError)
            texts.push_back(entry.text);
    }
    return texts;
}

// The board's render lists since a point of its log: the lists that render
// into an output image, not the ones that load LUTs into the board's cache.
std::vector<std::string> RendersSince(std::size_t before)
{
    const std::vector<std::string> log = SimBoard::RenderLog(kDevice);
    std::vector<std::string> renders;
    for (std::size_t i = before; i < log.size(); ++i) {
        if (log[i].find("POI") != std::string::npos)
            renders.push_back(log[i]);
    }
    return renders;
}

class BoardManaging : public pcftest::BoardRenderTest {
protected:
    BoardManaging()
        : BoardRenderTest(qemtest::StandardBoardProfile() + R"(
[device QEMDriver2]
boardtype = 28
devicetype = 10
memory = 0x4000000
clock = manual
render = 1
rendercap.188 = 1
)")
    {
    }
    void SetUp() override
    {
        BoardRenderTest::SetUp();
        if (HasFatalFailure())
            return;
        mDevice = std::make_unique<DeviceHandleQEMHW>(QEMHWRenderHandle(mSv, mRender));
        ASSERT_TRUE(mConfig.AppendDevice(*mDevice, 1.0));
        ASSERT_TRUE(mConfig.AppendDevice(DeviceHandleCPU(), 0.0));
    }
    void TearDown() override
    {
        mImages.clear();
        mDevice.reset();
        BoardRenderTest::TearDown();
    }
    std::shared_ptr<BufferContext> BoardImage()
    {
        std::shared_ptr<BufferContext> context;
        EXPECT_EQ(BufferMemory::AllocateMemory(context, *mDevice, Image()), StatusSuccess);
        mImages.push_back(context);
        return context;
    }
    RenderNodeId Op(RenderTree& rTree, const std::string& rName, const OperationParameters& rParameters,
                    const std::shared_ptr<BufferContext>& rSource = nullptr,
                    const std::shared_ptr<BufferContext>& rSink = nullptr)
    {
        const auto id = rTree.AddOperation(rName, rParameters, rSource, rSink);
        EXPECT_TRUE(id) << rName;
        EXPECT_TRUE(id && rTree.SetRenderNodeDeviceType(*id, kBoard)) << rName;
        return id.value_or(0);
    }
    // Two graded and scaled sources mixed into a 3D LUT, as the processing
    // bridge builds it: every operation on the board.
    RenderTree WholeChain(const IdentityLut3d& rLut, std::int32_t mixMode = 3)
    {
        RenderTree tree;
        const RenderNodeId cc_0 = Op(tree, "cc_0", Primary(), BoardImage());
        const RenderNodeId scaler_0 = Op(tree, "scaler_0", Scaler());
        const RenderNodeId cc_1 = Op(tree, "cc_1", Primary(), BoardImage());
        const RenderNodeId scaler_1 = Op(tree, "scaler_1", Scaler(0.5));
        const RenderNodeId mixer = Op(tree, "mixer", Mixer(mixMode));
        const RenderNodeId lut = Op(tree, "lut3d", rLut.Parameters(), nullptr, BoardImage());
        EXPECT_TRUE(tree.ConnectSource(scaler_0, cc_0, 0));
        EXPECT_TRUE(tree.ConnectSource(scaler_1, cc_1, 0));
        EXPECT_TRUE(tree.ConnectSource(mixer, scaler_0, 0));
        EXPECT_TRUE(tree.ConnectSource(mixer, scaler_1, 1));
        if (mixMode == 5) {
            EXPECT_TRUE(tree.AddSource(mixer, BoardImage(), 2));
        }
        EXPECT_TRUE(tree.ConnectSource(lut, mixer, 0));
        return tree;
    }
    RenderMessage Message(const RenderTree& rTree) const { return RenderMessage(rTree, kBoard, Image()); }

    // Issues the tree as one message per frame and takes each back before
    // the next; per frame, the board's command lists and the message.
    struct Frame {
        std::vector<std::string> lists;
        RenderMessage message;
    };
    std::vector<Frame> Render(const RenderTree& rTree, int frames)
    {
        std::vector<Frame> rendered;
        RenderManager manager(mConfig, &mHost.Manager());
        EXPECT_TRUE(manager.IsValid());
        for (int i = 0; i < frames; ++i) {
            const std::size_t before = SimBoard::RenderLog(kDevice).size();
            Frame frame;
            EXPECT_TRUE(manager.IssueRenderMessage(Message(rTree)));
            EXPECT_TRUE(manager.QueryRenderMessage(frame.message));
            frame.lists = RendersSince(before);
            rendered.push_back(std::move(frame));
        }
        EXPECT_TRUE(manager.ShutDown());
        return rendered;
    }

    qemtest::HostMemory mHost;
    std::unique_ptr<DeviceHandleQEMHW> mDevice;
    RenderConfig mConfig{8};
    std::vector<std::shared_ptr<BufferContext>> mImages;
};

TEST_F(BoardManaging, AWholeChainIsOneCombinedRenderPerFrame)
{
    const IdentityLut3d identity;
    const RenderTree tree = WholeChain(identity);
    QemLog::Capture log;
    const std::vector<Frame> frames = Render(tree, 3);
    EXPECT_TRUE(Failures(log).empty()) << ::testing::PrintToString(Failures(log));
    for (const Frame& frame : frames) {
        EXPECT_EQ(frame.message.GetStatus(), StatusSuccess);
        // The folded chain is one node, visited in render order in place of
        // the six operations.
        EXPECT_EQ(RenderOrder(frame.message.GetRenderTree()), std::vector<std::string>{"QEMHW_PSPSML_Op0"});
        // One render list: both inputs, the mix, the 3D LUT, the output.
        ASSERT_EQ(frame.lists.size(), 1u) << ::testing::PrintToString(frame.lists);
        const std::string& list = frame.lists.front();
        EXPECT_EQ(Occurrences(list, "PUI"), 2u) << list;
        EXPECT_EQ(Occurrences(list, "SCZ"), 2u) << list;
        EXPECT_EQ(Occurrences(list, "EFF:"), 1u) << list;
        EXPECT_EQ(Occurrences(list, "CM3"), 1u) << list;
        EXPECT_EQ(Occurrences(list, "POI"), 1u) << list;
        EXPECT_EQ(list.find("refused"), std::string::npos) << list;
    }
}

TEST_F(BoardManaging, PartsOfTheTemplateFoldToo)
{
    // A graded and scaled source alone, and a keyed mix of two scaled
    // sources and a key with no 3D LUT.
    RenderTree chain;
    const RenderNodeId cc = Op(chain, "cc", Primary(), BoardImage());
    const RenderNodeId scaler = Op(chain, "scaler", Scaler(), nullptr, BoardImage());
    ASSERT_TRUE(chain.ConnectSource(scaler, cc, 0));

    RenderTree keyed;
    const RenderNodeId scaler_0 = Op(keyed, "scaler_0", Scaler(), BoardImage());
    const RenderNodeId scaler_1 = Op(keyed, "scaler_1", Scaler(2.0), BoardImage());
    const RenderNodeId mixer = Op(keyed, "mixer", Mixer(5), nullptr, BoardImage());
    ASSERT_TRUE(keyed.ConnectSource(mixer, scaler_0, 0));
    ASSERT_TRUE(keyed.ConnectSource(mixer, scaler_1, 1));
    ASSERT_TRUE(keyed.AddSource(mixer, BoardImage(), 2));

    struct Case {
        const char* what;
        const RenderTree& tree;
        std::vector<std::string> order;
        std::size_t inputs;
    };
    // The key is converted to the mixer's alpha encoding first.
    const Case cases[] = {{"grade and scaler", chain, {"QEMHW_PS_Op0"}, 1},
                          {"keyed mix", keyed, {"mixer_Source_CEC0", "QEMHW_SSM_Op0"}, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QemLog::Capture log;
        const std::vector<Frame> frames = Render(c.tree, 2);
        EXPECT_TRUE(Failures(log).empty()) << ::testing::PrintToString(Failures(log));
        for (const Frame& frame : frames) {
            EXPECT_EQ(frame.message.GetStatus(), StatusSuccess);
            EXPECT_EQ(RenderOrder(frame.message.GetRenderTree()), c.order);
            ASSERT_EQ(frame.lists.size(), 1u) << ::testing::PrintToString(frame.lists);
            EXPECT_EQ(Occurrences(frame.lists.front(), "PUI"), c.inputs) << frame.lists.front();
        }
    }
}

TEST_F(BoardManaging, ALoneBoardOperationRunsThroughTheCombinedProcess)
{
    // Each board operation on its own becomes a combined board process of
    // that one operation, one command list per frame.
    const IdentityLut3d identity;
    struct Case {
        const char* combined;
        std::function<std::unique_ptr<OperationParameters>()> make;
        std::size_t sources;
    };
    const Case cases[] = {
        {"QEMHW_S_Op0", [] { return Scaler(0.5).Clone(); }, 1},
        {"QEMHW_P_Op0", [] { return Primary().Clone(); }, 1},
        {"QEMHW_C_Op0",
         [] { return OperationParametersCCCustom(ColorCorrection::CCCustom::InputParameters()).Clone(); }, 1},
        {"QEMHW_M_Op0", [] { return Mixer(3).Clone(); }, 2},
        {"QEMHW_L_Op0", [&] { return identity.Parameters().Clone(); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.combined);
        RenderTree tree;
        const RenderNodeId op = Op(tree, "op", *c.make(), BoardImage(), BoardImage());
        for (std::uint32_t index = 1; index < c.sources; ++index)
            ASSERT_TRUE(tree.AddSource(op, BoardImage(), index));
        const std::vector<Frame> frames = Render(tree, 2);
        for (const Frame& frame : frames) {
            EXPECT_EQ(frame.message.GetStatus(), StatusSuccess);
            EXPECT_EQ(RenderOrder(frame.message.GetRenderTree()), std::vector<std::string>{c.combined});
            EXPECT_EQ(frame.lists.size(), 1u) << ::testing::PrintToString(frame.lists);
        }
    }
}

TEST_F(BoardManaging, AFanOutSplitsTheChainAndTheFrameRenders)
{
    // The grade's image feeds the scaler and a second board scaler: the
    // image between them is read twice, so the grade cannot be folded into
    // either chain. Each part folds on its own, in render order.
    RenderTree tree;
    const RenderNodeId cc = Op(tree, "cc", Primary(), BoardImage());
    const RenderNodeId scaler = Op(tree, "scaler", Scaler(), nullptr, BoardImage());
    const RenderNodeId other = Op(tree, "other", Scaler(0.5), nullptr, BoardImage());
    ASSERT_TRUE(tree.ConnectSource(scaler, cc, 0));
    ASSERT_TRUE(tree.ConnectSource(other, cc, 0));
    QemLog::Capture log;
    const std::vector<Frame> frames = Render(tree, 2);
    EXPECT_TRUE(Failures(log).empty()) << ::testing::PrintToString(Failures(log));
    for (const Frame& frame : frames) {
        EXPECT_EQ(frame.message.GetStatus(), StatusSuccess);
        const std::vector<std::string> order = RenderOrder(frame.message.GetRenderTree());
        ASSERT_EQ(order.size(), 3u) << ::testing::PrintToString(order);
        EXPECT_EQ(order.front(), "QEMHW_P_Op0") << "the grade renders before the two readers of its image";
        EXPECT_EQ(frame.lists.size(), 3u) << ::testing::PrintToString(frame.lists);
    }
}

// ------------------------------------------------ operations left unfolded

// An optimiser holding only a board pass whose set-up failed.
class UnusableBoardPass final : public OptimizerPassQEMHW {
public:
    UnusableBoardPass() : OptimizerPassQEMHW(RenderTree()) {}
};
class UnusableBoardOptimizer final : public RenderTreeOptimizer {
public:
    UnusableBoardOptimizer() : RenderTreeOptimizer(EmptyPassList{}) { AppendNewPass<UnusableBoardPass>("no memory"); }
};

TEST_F(BoardManaging, OperationsLeftUnfoldedRenderOneByOne)
{
    // The render task issuer as the render manager runs it, with a board
    // pass that could not be set up: the optimiser skips it, the chain
    // stays as it is, each board operation runs through a combined board
    // process of its own, and the reason is logged once for all frames.
    std::unique_ptr<UnusableBoardOptimizer> optimizer;
    {
        QemLog::Capture setup;
        optimizer = std::make_unique<UnusableBoardOptimizer>();
        EXPECT_TRUE(setup.Has("!CreateSubsetList"));
    }
    const IdentityLut3d identity;
    const RenderTree tree = WholeChain(identity);
    RenderResourceManager resources(mConfig);
    ASSERT_TRUE(resources.IsValid());
    QemLog::Capture log;
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        const auto task = std::make_shared<RenderTask>(frame + 1, Message(tree));
        RenderTaskIssuer issuer(task, resources, DataSetCEC::GetInstance(), *optimizer);
        ASSERT_TRUE(issuer.Setup()) << ::testing::PrintToString(log.CoreTexts());
        const std::size_t before = SimBoard::RenderLog(kDevice).size();
        std::vector<std::string> ran;
        const bool visited = issuer.GetIssueTree().VisitByRenderOrder(
            [&](std::uint32_t, std::uint32_t, RenderNodeId id, const RenderNode& rNode) {
                if (rNode.GetType() != RenderNodeTypeOperation)
                    return true;
                const auto operation = issuer.GetRenderOperation(id);
                EXPECT_TRUE(dynamic_cast<RenderOperationQEMHWProcess*>(operation.get())) << rNode.GetName();
                if (!operation)
                    return false;
                while (RenderJob* job = operation->GetRenderJob()) {
                    job->IssueRenderJob();
                    RenderJob::ReturnRenderJob(job);
                }
                EXPECT_TRUE(operation->WaitForReady([] {}));
                EXPECT_FALSE(operation->IsFailed()) << rNode.GetName();
                ran.push_back(rNode.GetName());
                return true;
            });
        EXPECT_TRUE(visited);
        std::vector<std::string> sorted = ran;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<std::string>{"cc_0", "cc_1", "lut3d", "mixer", "scaler_0", "scaler_1"}));
        EXPECT_EQ(ran.back(), "lut3d");
        EXPECT_EQ(RendersSince(before).size(), 6u) << "one render list per operation";
    }
    EXPECT_EQ(Failures(log),
              std::vector<std::string>{"Optimizer pass skipped, its set-up failed: its operations stay unfolded"});
}

}  // namespace
