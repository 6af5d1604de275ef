// The stream manager with real channels on test engines: registration at the
// first request for consumers, one table entry for textures and levels, the
// entry again after a removal, the GL context the textures are made in, a
// channel without client interface, a rebuilt channel, and shutting down.

#include "broadcast/view/ViewStreamManager.h"

#include "broadcast/view/AudioOutputThread.h"
#include "broadcast/view/AudioPeaksThread.h"
#include "broadcast/view/ViewClientInterface.h"
#include "broadcast/view/tests/ChannelTestSupport.h"
#include "platform/qemlog/LogCapture.h"

#include <QGLWidget>
#include <QOpenGLContext>

#include <gtest/gtest.h>

namespace {

using bc::ViewStreamManager;
using viewgltest::TestChannel;

class ViewStreamManagerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        streams.Shutdown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A running channel whose client interface has been built.
    static void StartAndBuild(TestChannel& test)
    {
        test.channel->Start();
        ASSERT_TRUE(viewgltest::WaitFor([&] { return !test.channel->IsBuilding() && test.InUse(); }));
        ASSERT_TRUE(test.channel->GetClientInterface());
    }

    ViewStreamManager& streams = ViewStreamManager::Instance();
};

TEST_F(ViewStreamManagerTest, FirstRequestRegistersTheChannelOnce)
{
    TestChannel a(viewgltest::PlayingState("A"));
    StartAndBuild(a);
    EXPECT_EQ(streams.Find(a.channel->GetAddress()), nullptr);

    const auto textures = streams.GetTextureConsumers(a.channel);
    ASSERT_EQ(textures.size(), 1);
    EXPECT_TRUE(textures[0].IsRegistered());
    const auto peaks = streams.GetAudioPeakConsumers(a.channel);
    ASSERT_EQ(peaks.size(), 1);
    EXPECT_EQ(streams.GetTextureUploader()->GetInputCount(), 1) << "both requests use one registration";
    EXPECT_EQ(streams.GetAudioOutputThread()->GetInputCount(), 1);
    EXPECT_EQ(streams.GetAudioPeaksThread()->GetInputCount(), 1);
    const ViewStreamManager::Consumers* entry = streams.Find(a.channel->GetAddress());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->textures[0].GetPool(), textures[0].GetPool());
    EXPECT_EQ(entry->audioPeaks[0].GetPool(), peaks[0].GetPool());
    EXPECT_TRUE(entry->audioPeaks[0].IsRegistered());
    ASSERT_EQ(entry->audioOutput.size(), 1);
    EXPECT_FALSE(entry->audioOutput[0].IsRegistered()) << "the output levels' consumer does not make a channel audible";

    // Frames of the channel reach its textures.
    auto consumer = textures[0];
    QemGui::TextureData* texture = nullptr;
    EXPECT_TRUE(viewgltest::WaitFor([&] { return consumer.SelectLatest(&texture); }));
    consumer.ReleaseHeld();
}

TEST_F(ViewStreamManagerTest, AfterRemovalTheSameChannelGetsItsTexturePoolAgain)
{
    TestChannel a(viewgltest::PlayingState("A"));
    StartAndBuild(a);
    const auto before = streams.GetTextureConsumers(a.channel);
    ASSERT_EQ(before.size(), 1);
    streams.SlotRemoved(a.channel);
    EXPECT_EQ(streams.Find(a.channel->GetAddress()), nullptr);
    const auto after = streams.GetTextureConsumers(a.channel);
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after[0].GetPool(), before[0].GetPool()) << "the uploader still serves the channel's video pool";
    EXPECT_EQ(streams.GetTextureUploader()->GetInputCount(), 1);
}

TEST_F(ViewStreamManagerTest, TexturesAreMadeInTheCurrentContextOrTheHiddenOne)
{
    TestChannel a(viewgltest::PlayingState("A"));
    TestChannel b(viewgltest::PlayingState("B"));
    StartAndBuild(a);
    StartAndBuild(b);

    // No context current: the hidden widget's is used and released again.
    if (QOpenGLContext::currentContext())
        QOpenGLContext::currentContext()->doneCurrent();
    ASSERT_TRUE(streams.AddNew(a.channel));
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);

    // A context already current stays current.
    QGLWidget other(nullptr, streams.GetShareWidget());
    other.makeCurrent();
    const QOpenGLContext* current = QOpenGLContext::currentContext();
    ASSERT_NE(current, nullptr);
    ASSERT_TRUE(streams.AddNew(b.channel));
    EXPECT_EQ(QOpenGLContext::currentContext(), current);
    // Its textures belong to the sharing group.
    auto consumer = streams.GetTextureConsumers(b.channel)[0];
    QemGui::TextureData* texture = nullptr;
    ASSERT_TRUE(viewgltest::WaitFor([&] { return consumer.SelectLatest(&texture); }));
    EXPECT_TRUE(glIsTexture(texture->name));
    consumer.ReleaseHeld();
}

TEST_F(ViewStreamManagerTest, ChannelThatCannotBeRegisteredGivesEmptyListsWithLogLines)
{
    QemLog::Capture capture;
    // The channel has no client interface yet: its build has not run.
    auto channel = std::make_shared<bc::ViewChannelInfo>(QStringLiteral("tcp:127.0.0.1:9"));
    ASSERT_FALSE(channel->GetClientInterface());
    EXPECT_TRUE(streams.GetTextureConsumers(channel).isEmpty());
    EXPECT_TRUE(streams.GetAudioPeakConsumers(channel).isEmpty());
    EXPECT_TRUE(capture.Has("AddNew() AddVideoInput failed"));
    EXPECT_TRUE(capture.Has("GetTextureConsumers() AddNew( tcp:127.0.0.1:9 ) failed!"));
    EXPECT_TRUE(capture.Has("GetAudioPeakConsumers() AddNew( tcp:127.0.0.1:9 ) failed!"));
    for (const auto& entry : capture.Entries())
        if (entry.module == "ViewStreamManager") {
            EXPECT_EQ(entry.level, 2);
        }
    channel.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A channel keeps its pools and textures across client interfaces: the
// rebuilt channel's frames arrive in the same textures, and nothing is made
// anew. Removing the channel gives its pipe and textures back.
TEST_F(ViewStreamManagerTest, RebuiltChannelKeepsItsTexturesAndRemovalGivesThemBack)
{
    auto a = std::make_unique<TestChannel>(viewgltest::PlayingState("A"));
    StartAndBuild(*a);
    auto old = streams.GetTextureConsumers(a->channel)[0];
    QemGui::TextureData* texture = nullptr;
    ASSERT_TRUE(viewgltest::WaitFor([&] { return old.SelectLatest(&texture); }));
    const GLuint oldName = texture->name;
    old.ReleaseHeld();
    const std::weak_ptr<bc::ViewClientInterface> oldInterface = a->channel->GetClientInterface();
    const int inputs = streams.GetTextureUploader()->GetInputCount();

    // The engine drops the connection: the refresh fails and the channel
    // builds a new client interface on the same media.
    a->engine.DropNextRequest();
    ASSERT_TRUE(viewgltest::WaitFor([&] {
        a->channel->UpdateChannelInfo();
        const auto current = a->channel->GetClientInterface();
        return current && current != oldInterface.lock() && !a->channel->IsBuilding() && a->InUse();
    }));
    EXPECT_EQ(a->channel->GetClientInterface()->GetMedia(), a->channel->GetMedia());
    const auto fresh = streams.GetTextureConsumers(a->channel);
    ASSERT_EQ(fresh.size(), 1);
    EXPECT_EQ(fresh[0].GetPool(), old.GetPool()) << "the same texture pool";
    const std::int64_t before = old.Sequence();
    auto consumer = fresh[0];
    EXPECT_TRUE(viewgltest::WaitFor([&] { return consumer.SelectLatest(&texture) && consumer.Sequence() > before + 2; }))
        << "new frames arrive";
    consumer.ReleaseHeld();
    ASSERT_TRUE(viewgltest::WaitFor([&] { return oldInterface.expired(); }));
    EXPECT_EQ(streams.GetTextureUploader()->GetInputCount(), inputs) << "no pipe made or dropped";

    // The channel goes: its pools go with its media, and the uploader drops
    // the pipe and frees its textures.
    streams.SlotRemoved(a->channel);
    a.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(viewgltest::WaitFor([&] { return streams.GetTextureUploader()->GetInputCount() == inputs - 1; }));
    streams.GetShareWidget()->makeCurrent();
    EXPECT_FALSE(glIsTexture(oldName));
    EXPECT_FALSE(old.SelectLatest(&texture));
}

TEST_F(ViewStreamManagerTest, ShutdownTwiceAndAddNewAfterIt)
{
    QemLog::Capture capture;
    TestChannel a(viewgltest::PlayingState("A"));
    StartAndBuild(a);
    streams.Shutdown();
    EXPECT_EQ(streams.GetShareWidget(), nullptr);
    EXPECT_EQ(streams.GetTextureUploader(), nullptr);
    streams.Shutdown();
    EXPECT_FALSE(streams.AddNew(a.channel));
    EXPECT_TRUE(capture.Has("AddNew() !Initialized()"));
}

}  // namespace
