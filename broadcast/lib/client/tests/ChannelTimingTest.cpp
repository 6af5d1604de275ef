// The timecode converters of a channel client over a stand-in client, and
// the blocking folder check against the started content system, whose
// answers the test raises as the provider would.
#include "broadcast/lib/worker/BlockingContentRequest.h"
#include "broadcast/lib/client/ClientInterfaceTimecodeConverter.h"

#include "testing/channel/SettingsTestSupport.h"
#include "cms/P2P/PeerDescription.h"
#include "cms/browser/core/system/CMSystem.h"
#include "cms/browser/core/peers/ContentProvider.h"
#include "cms/browser/core/peers/PeerManager.h"
#include "platform/qemlog/LogCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

using bc::ChannelSettings;
using bc::ClientInterfaceTimecodeConverter;

// A channel client as the converters see it: the worker's answers are set
// by the test.
class FakeClient : public bc::ClientTiming {
public:
    bool HasCore() const override { return core; }
    bool IsTranscodePlayOut() const override { return transcodePlayOut; }
    int GetPositionField() const override { return core ? field : 0; }
    double GetCoreFrameRate(int) const override { return coreRate; }
    bool GetCoreDropFrame(int) const override { return coreDrop; }
    ChannelSettings GetOutputSettings() const override { return output; }
    ChannelSettings GetInputSettings() const override { return input; }
    bc::RecordSettings GetTranscodeSettings() const override { return transcode; }

    bool core = true;
    bool transcodePlayOut = false;
    int field = 1;
    double coreRate = 25.0;
    bool coreDrop = false;
    ChannelSettings output, input;
    bc::RecordSettings transcode{bc::RecordSettings::Transcode};
};

ChannelSettings Timing(const char* raster, int type, int mode, int offset)
{
    ChannelSettings settings;
    settings.SetRasterList(settingstest::EngineRasters());
    settings.SetRaster(QString::fromUtf8(raster));
    settings.mTimecodeType = type;
    settings.mTimecodeMode = mode;
    settings.mTimecodeOffset = offset;
    return settings;
}

TEST(ClientTimecodeConverterTest, FollowsTheSettingsOfItsSide)
{
    FakeClient client;
    client.input = Timing("SMPTE274/29.97I", 1, 1, 90000);
    client.output = Timing("PAL", 1, 0, 250);
    ClientInterfaceTimecodeConverter ingest(&client, ClientInterfaceTimecodeConverter::Ingest);
    ClientInterfaceTimecodeConverter playout(&client, ClientInterfaceTimecodeConverter::Playout);
    ClientInterfaceTimecodeConverter playoutVtr(&client, ClientInterfaceTimecodeConverter::PlayoutVtr);

    // 29.97 with drop frame, starting at 90000 frames (00:50:03.00).
    EXPECT_EQ(ingest.GetOffset(), 90000);
    EXPECT_EQ(ingest.PositionToText(0, 0), "00:50:03.00");
    EXPECT_EQ(ingest.FramesToText(1800, 0), "00:01:00.02");
    EXPECT_EQ(playout.GetOffset(), 250);
    EXPECT_EQ(playout.FramesToText(25, 0), "00:00:01:00");
    EXPECT_EQ(playoutVtr.GetOffset(), 0);

    // The VTR variant keeps its offset on internal timecode; any other
    // timecode type sets every offset to 0.
    client.output = Timing("PAL", 1, 0, 500);
    emit client.SigOutputSettingsChanged(client.output);
    EXPECT_EQ(playout.GetOffset(), 500);
    EXPECT_EQ(playoutVtr.GetOffset(), 0);
    client.input = Timing("SMPTE274/29.97I", 0, 1, 90000);
    emit client.SigInputSettingsChanged(client.input);
    EXPECT_EQ(ingest.GetOffset(), 0);
    EXPECT_EQ(playout.GetOffset(), 500);  // input changes do not reach the output side

    // A transcode play-out takes the rate of the transcode raster.
    EXPECT_EQ(playout.FramesToText(30, 0), "00:00:01:05");
    client.transcodePlayOut = true;
    client.transcode.mSelectedRaster =
        settingstest::MakeRaster(16, "SMPTE274/29.97P", 1920, 1080, 1.0, 30000.0 / 1001.0, 1);
    emit client.SigTranscodeClipChanged();
    EXPECT_EQ(playout.FramesToText(30, 0), "00:00:01:00");
    EXPECT_EQ(ingest.FramesToText(30, 0), "00:00:01.00");
}

TEST(ClientTimecodeConverterTest, VtrVariantAndMarker)
{
    FakeClient client;
    client.coreRate = 30000.0 / 1001.0;
    client.coreDrop = true;
    client.output = Timing("PAL", 1, 0, 0);
    ClientInterfaceTimecodeConverter vtr(&client, ClientInterfaceTimecodeConverter::PlayoutVtr);
    EXPECT_EQ(vtr.FramesToText(1800, 0), "00:01:00.02");

    client.field = 2;
    EXPECT_EQ(vtr.GetMarker(true), "*");
    EXPECT_TRUE(vtr.GetMarker(false).isNull());
    EXPECT_EQ(vtr.FramesToText(0, 1), "00:00:00.00*");
    client.field = 1;
    EXPECT_TRUE(vtr.GetMarker(true).isNull());

    // Without a worker nothing changes and there is no marker.
    client.core = false;
    client.field = 2;
    EXPECT_TRUE(vtr.GetMarker(true).isNull());
    client.coreRate = 25.0;
    emit client.SigOutputSettingsChanged(client.output);
    EXPECT_EQ(vtr.FramesToText(1800, 0), "00:01:00.02");
    ClientInterfaceTimecodeConverter early(&client, ClientInterfaceTimecodeConverter::Ingest);
    EXPECT_TRUE(early.FramesToText(25, 0).isEmpty());
}

// ---- The folder check

// An online peer of a version that answers folder checks, entered through
// the system's peer manager as the network would.
void AddPeer(const char* id)
{
    const QString peer = QString::fromUtf8(id);
    CMSystem::GetPeerManager().Manager()->UpdatePeer(cms::P2P::PeerDescription(
        QStringLiteral("Agent"), peer + QStringLiteral("-name"), peer, "{group}", "{machine}",
        cms::P2P::PeerState::fromValue(cms::P2P::PeerState::Online), QStringLiteral("3.3.0.0"), false, false,
        QString(), QString(), "127.0.0.1", QStringList()));
}

class FolderCheckTest : public ::testing::Test {
protected:
    FolderCheckTest()
    {
        AddPeer("srv");
        AddPeer("other");
        mPeer = cms::ContentProvider::Instance().FindPeerById(QStringLiteral("srv"));
    }

    // Raises the answers through the provider's own signal once the query
    // has gone out: on a thread of their own, as the content system answers
    // on its own, or at once while the query is sent (all of them before
    // the wait looks).
    void AnswerWith(std::function<void()> answers, bool ownThread = true)
    {
        mConnection = QObject::connect(&cms::ContentProvider::Instance(), &cms::ContentProvider::SendQuery,
                                       &cms::ContentProvider::Instance(),
                                       [this, answers, ownThread](const QString&, const QDomDocument&) {
                                           if (ownThread)
                                               mAnswering = std::thread(answers);
                                           else
                                               answers();
                                       });
    }
    ~FolderCheckTest() override
    {
        QObject::disconnect(mConnection);
        if (mAnswering.joinable())
            mAnswering.join();
    }

    static void Answer(const cms::Content& content, const char* peer, const char* key, bool error, const char* text)
    {
        emit cms::ContentProvider::Instance().SigCheckedDir(content, QString::fromUtf8(peer), QString::fromUtf8(key),
                                                            error, QString::fromUtf8(text));
    }

    cms::Content mPeer;
    QMetaObject::Connection mConnection;
    std::thread mAnswering;
};

TEST_F(FolderCheckTest, TakesTheFirstPositiveAnswerForItsFolderAndPeer)
{
    const cms::Content peer = mPeer;
    AnswerWith([peer] {
        Answer(peer, "other", "D:/media/clips/", false, "");   // another peer
        Answer(peer, "srv", "D:\\media\\clips", false, "");    // another key
        Answer(cms::Content(), "srv", "D:/media/clips/", true, "busy");
        Answer(peer, "srv", "D:/media/clips/", false, "fine");
        Answer(cms::Content(), "srv", "D:/media/clips/", true, "late");
    }, false);
    bc::BlockingContentRequest request;
    EXPECT_TRUE(request.CheckDir(QStringLiteral("D:\\media\\clips"), QStringLiteral("srv"), 3000));
    EXPECT_EQ(request.mFolder, "D:/media/clips/");
    EXPECT_TRUE(request.mDone);
    EXPECT_FALSE(request.mError);
    EXPECT_EQ(request.mErrorText, "fine");
    EXPECT_TRUE(request.GetContent() == mPeer);
    // The answer after the positive one is not taken.
    EXPECT_EQ(request.mAnswers, 2u);
}

TEST_F(FolderCheckTest, AnErrorAnswerEndsTheWait)
{
    AnswerWith([] { Answer(cms::Content(), "srv", "/x/", true, "no such folder"); });
    bc::BlockingContentRequest request;
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(request.CheckDir(QStringLiteral("/x"), QStringLiteral("srv"), 3000));
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_FALSE(request.mDone);
    EXPECT_TRUE(request.GetContent().IsNull());
    EXPECT_TRUE(request.mError);
    EXPECT_EQ(request.mErrorText, "no such folder");
}

// The wait turns none of its thread's events: a call queued to this thread
// before the check runs only once the check has returned.
TEST_F(FolderCheckTest, TheWaitRunsNoCallQueuedToItsThread)
{
    const cms::Content peer = mPeer;
    AnswerWith([peer] { Answer(peer, "srv", "D:/media/clips/", false, ""); });
    QObject receiver;
    bool ran = false;
    QMetaObject::invokeMethod(&receiver, [&ran] { ran = true; }, Qt::QueuedConnection);
    bc::BlockingContentRequest request;
    EXPECT_TRUE(request.CheckDir(QStringLiteral("D:/media/clips"), QStringLiteral("srv"), 3000));
    EXPECT_TRUE(request.mDone);
    EXPECT_FALSE(ran);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
}

TEST_F(FolderCheckTest, UnknownPeerAndNoAnswer)
{
    QemLog::Capture capture;
    bc::BlockingContentRequest unknown;
    EXPECT_FALSE(unknown.CheckDir(QStringLiteral("/x/"), QStringLiteral("nobody"), 3000));
    EXPECT_EQ(unknown.mExpected, 0u);

    bc::BlockingContentRequest silent;
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(silent.CheckDir(QStringLiteral("/x/"), QStringLiteral("srv"), 300));
    EXPECT_GE(timer.elapsed(), 250);
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_TRUE(capture.HasPart("CheckDir: no answer for '/x/' from peer 'srv' within 300 ms"));
}

}  // namespace
