// The channel manager: the 32-channel limit and its message, duplicates,
// rebuilding the list from the preset in customized and auto mode, the
// start-up step, and the trash that keeps busy channels so that no worker
// thread is joined on the GUI thread.
#include "broadcast/view/ViewChannelManager.h"

#include "broadcast/view/ViewChannelInfo.h"
#include "broadcast/view/ViewConfigHandler.h"
#include "qemwsdd/libclientmodel/ConnectionController.h"
#include "qemwsdd/libclientmodel/ConnectionModel.h"
#include "testing/engine/TestEngine.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <QMetaObject>
#include <QSignalSpy>

#include <memory>
#include <utility>
#include <vector>

namespace {

using bc::ViewChannelManager;
using bc::ViewConfigHandler;
using bc::ViewPreset;
using QemWsdd::WebServiceInfo;

// Compared as a whole with the recorded message text, so a change of wording or of the limit in
// the manager has to be made here too.
const char kLimitText[] = "OSTREL View is limited to show a maximum of 32 channels.";

// Tests here set the preset and the connection model through their shared instances, then let the
// manager rebuild its list from them. What the manager reports comes back on two ways: signals,
// counted by spies, and limit messages, collected in mMessages.
class ViewChannelManagerTest : public viewtest::ViewerTest {
protected:
    // A manager past its start-up step (which loads the configuration file
    // and rebuilds the list once), with the limit message recorded.
    std::unique_ptr<ViewChannelManager> StartedManager()
    {
        // The spy has to exist before the manager. wait() runs the event loop and needs a signal
        // that arrives while it waits, so this also relies on the start-up step running from the
        // event loop and not inside the constructor.
        QSignalSpy loaded(&ViewConfigHandler::Instance(), &ViewConfigHandler::SignalConfigChanged);
        auto manager = std::make_unique<ViewChannelManager>();
        // Installed before the wait, so a limit message from the start-up rebuild would be
        // recorded as well.
        Record(*manager);
        // EXPECT and not ASSERT: a fatal assertion returns without a value and does not compile in
        // a function that returns the manager.
        EXPECT_TRUE(loaded.wait(5000));
        return manager;
    }

    void Record(ViewChannelManager& manager)
    {
        // The callback captures the fixture, so it may be called only while the test object lives.
        manager.SetLimitMessage(
            [this](const QString& title, const QString& text) { mMessages.emplace_back(title, text); });
    }

    // A reference into the live configuration. Assigning to its fields sends no signal, so a test
    // has to call SlotReset itself before the list follows the change.
    static ViewPreset& Preset() { return ViewConfigHandler::Instance().GetConfig().mPreset; }

    // An address no engine listens on: connecting fails at once.
    static QString Unreachable(int n) { return QString("tcp:127.0.0.1:%1").arg(n); }

    // The row matters: in auto mode the channel services are tried in model order, so a test
    // chooses their rank by the row it inserts at.
    static void AddService(int row, const QString& address, WebServiceInfo::eServiceType type)
    {
        QemWsdd::ConnectionController::Instance().GetModel()->Insert(
            row, std::make_shared<WebServiceInfo>(address, true, type));
    }

    std::vector<std::pair<QString, QString>> mMessages;
};

TEST_F(ViewChannelManagerTest, ThirtyThirdChannelIsRefusedWithAMessage)
{
    auto manager = StartedManager();
    QSignalSpy added(manager.get(), &ViewChannelManager::SignalAdded);
    // An empty address is refused before anything else is in the list. The later counts of 32
    // signals and no message show that this refusal is silent.
    EXPECT_FALSE(manager->Add(QString()));
    for (int i = 1; i <= 32; ++i)
        ASSERT_TRUE(manager->Add(Unreachable(i)));
    EXPECT_EQ(added.count(), 32);
    EXPECT_TRUE(mMessages.empty());

    EXPECT_FALSE(manager->Add(Unreachable(33)));
    // The limit is tested before duplicates.
    EXPECT_FALSE(manager->Add(Unreachable(1)));
    // One message for each of the two refusals above, although address 1 is already in the list.
    // The size is asserted first because the next lines index into the vector.
    ASSERT_EQ(mMessages.size(), 2u);
    EXPECT_EQ(mMessages[0].first, "Info");
    EXPECT_EQ(mMessages[0].second, kLimitText);
    EXPECT_EQ(manager->GetChannels().size(), 32);
    EXPECT_EQ(added.count(), 32);

    // Below the limit a duplicate is refused silently.
    ASSERT_TRUE(manager->Remove(manager->GetChannels().last()));
    // Removing the last channel, address 32, leaves 31. The limit no longer applies, so the
    // refusal of address 1 can come only from the duplicate test and the message count stays at 2.
    EXPECT_FALSE(manager->Add(Unreachable(1)));
    EXPECT_EQ(mMessages.size(), 2u);
    const QStringList addresses = manager->GetChannelAddresses();
    ASSERT_EQ(addresses.size(), 31);
    EXPECT_EQ(addresses.first(), Unreachable(1));
    EXPECT_EQ(addresses.last(), Unreachable(31));
    manager->RemoveAll();
    EXPECT_TRUE(manager->GetChannelAddresses().isEmpty());
}

// RemoveAll announces every channel while the list still holds it, in list
// order, and empties the list afterwards.
TEST_F(ViewChannelManagerTest, RemoveAllAnnouncesEachChannelBeforeTheListIsEmptied)
{
    auto manager = StartedManager();
    ASSERT_TRUE(manager->Add(Unreachable(1)));
    ASSERT_TRUE(manager->Add(Unreachable(2)));
    std::vector<std::pair<QString, QStringList>> seen;
    // The handler asks the manager for its list while RemoveAll is still running. If channels were
    // taken out one by one, the second snapshot would hold just address 2 instead of both.
    QObject::connect(manager.get(), &ViewChannelManager::SignalRemoved,
                     [&](std::shared_ptr<bc::ViewChannelInfo> channel) {
                         seen.emplace_back(channel->GetAddress(), manager->GetChannelAddresses());
                     });
    manager->RemoveAll();
    const QStringList both{Unreachable(1), Unreachable(2)};
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, Unreachable(1));
    EXPECT_EQ(seen[0].second, both) << "the list still holds every channel at the first signal";
    EXPECT_EQ(seen[1].first, Unreachable(2));
    EXPECT_EQ(seen[1].second, both);
    EXPECT_TRUE(manager->GetChannelAddresses().isEmpty());
}

TEST_F(ViewChannelManagerTest, CustomizedResetAddsThePresetChannels)
{
    auto manager = StartedManager();
    // Both spies start after the start-up rebuild, so its signals are not counted.
    QSignalSpy added(manager.get(), &ViewChannelManager::SignalAdded);
    QSignalSpy removed(manager.get(), &ViewChannelManager::SignalRemoved);
    Preset().mChannelMode = ViewPreset::ChannelModeCustomized;
    Preset().mChannelList = QStringList{Unreachable(1), "", Unreachable(2), Unreachable(1)};
    manager->SlotReset();
    // Of the four entries, the empty one and the repeated address 1 are dropped. The other two
    // keep the preset's order, and SignalAdded comes just for these.
    EXPECT_EQ(manager->GetChannelAddresses(), (QStringList{Unreachable(1), Unreachable(2)}));
    EXPECT_EQ(added.count(), 2);

    Preset().mChannelList.clear();
    // An empty preset list is a valid request: the rebuild removes the two old channels and adds
    // none. The first reset found an empty list, so both removals counted below belong to this
    // one.
    manager->SlotReset();
    EXPECT_TRUE(manager->GetChannels().isEmpty());
    EXPECT_EQ(removed.count(), 2);

    // 34 addresses: the message once per extra address.
    for (int i = 1; i <= 34; ++i)
        Preset().mChannelList.append(Unreachable(i));
    manager->SlotReset();
    EXPECT_EQ(manager->GetChannels().size(), 32);
    EXPECT_EQ(mMessages.size(), 2u);
}

TEST_F(ViewChannelManagerTest, AutoResetTakesChannelServicesUpToTheLimit)
{
    auto manager = StartedManager();
    Preset().mChannelMode = ViewPreset::ChannelModeAuto;
    Preset().mChannelList = QStringList{Unreachable(1)};  // not used in auto mode
    AddService(0, "127.0.0.1:8011", WebServiceInfo::MOS);
    AddService(1, "127.0.0.1:8012", WebServiceInfo::CHANNEL);
    AddService(2, "127.0.0.1:5357", WebServiceInfo::MACHINE);
    AddService(3, "127.0.0.1:8013", WebServiceInfo::CHANNEL);
    AddService(4, "127.0.0.1:8016", WebServiceInfo::CHANNEL);

    // Above the number of channel services, so the type alone decides here: the MOS and MACHINE
    // rows are passed over.
    Preset().mMaxAutoChannels = 16;
    manager->SlotReset();
    // The channel address is not the service address: it gets the prefix tcp: and a port lower by
    // 3300, for example 8012 becomes 4712 and 8016 becomes 4716.
    EXPECT_EQ(manager->GetChannelAddresses(),
              (QStringList{"tcp:127.0.0.1:4712", "tcp:127.0.0.1:4713", "tcp:127.0.0.1:4716"}));

    // Two: only the first two channel services are tried, also when one of
    // them is refused as a duplicate.
    AddService(2, "127.0.0.1:8012", WebServiceInfo::CHANNEL);
    // The second 8012 was inserted right behind the first, so the pair uses up both tries and 8013
    // is not reached. If accepted channels were counted instead, the list would also hold port
    // 4713.
    Preset().mMaxAutoChannels = 2;
    manager->SlotReset();
    EXPECT_EQ(manager->GetChannelAddresses(), QStringList{"tcp:127.0.0.1:4712"});
}

TEST_F(ViewChannelManagerTest, StartUpLoadsTheConfigurationAndFollowsPresetChanges)
{
    qemtest::TestEngine engine;
    ASSERT_TRUE(engine.StartTcp());
    engine.SetChannelState({"state=InUse", "opmode=Playout"});
    ViewPreset preset;
    preset.mChannelList = QStringList{QString::fromStdString(engine.TcpAddress())};
    // Saved to the default path before the manager is made, because the start-up step takes its
    // channel list from there.
    ASSERT_TRUE(bc::ViewPresetFile().Save(bc::ViewConfig::GetDefaultPresetPath(), preset));

    ViewChannelManager manager;
    Record(manager);
    ASSERT_TRUE(viewtest::WaitFor([&] { return manager.GetChannels().size() == 1; }));
    // A copy of the shared pointer keeps the channel alive after its removal, so that the end of
    // the test can compare it with the signal's argument and ask whether it is still active.
    const auto channel = manager.GetChannels().first();
    ASSERT_TRUE(viewtest::WaitFor([&] { return !channel->IsWaiting(); }));
    EXPECT_TRUE(channel->IsActive());
    EXPECT_EQ(channel->GetStateText(), "PLAYOUT");

    // A loaded preset rebuilds the list.
    preset.mChannelList = QStringList{Unreachable(1), Unreachable(2)};
    const QString other = SettingsFolder() + "other.viewpreset";
    ASSERT_TRUE(bc::ViewPresetFile().Save(other, preset));
    QSignalSpy removed(&manager, &ViewChannelManager::SignalRemoved);
    ASSERT_TRUE(ViewConfigHandler::Instance().LoadPreset(other));
    // Checked without waiting: the list is rebuilt before LoadPreset returns.
    EXPECT_EQ(manager.GetChannelAddresses(), preset.mChannelList);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).value<std::shared_ptr<bc::ViewChannelInfo>>(), channel);
    // Removal switches the channel off even though someone still holds it.
    EXPECT_FALSE(channel->IsActive());
}

TEST_F(ViewChannelManagerTest, SavingACustomizedPresetStoresTheShownChannels)
{
    // The shared instance is needed here: saving takes the addresses from it, and the
    // configuration is given no other manager. The test leaves the preset's own channel list
    // alone, so the addresses read back come from the shown channels.
    ViewChannelManager& manager = ViewChannelManager::Instance();
    Record(manager);
    ASSERT_TRUE(manager.Add(Unreachable(1)));
    ASSERT_TRUE(manager.Add(Unreachable(2)));
    bc::ViewConfig& config = ViewConfigHandler::Instance().GetConfig();
    config.mPreset.mChannelMode = ViewPreset::ChannelModeCustomized;
    const QString path = SettingsFolder() + "saved.viewpreset";
    ASSERT_TRUE(config.SavePreset(path));
    ViewPreset back;
    ASSERT_TRUE(bc::ViewPresetFile().Load(path, back));
    EXPECT_EQ(back.mChannelList, (QStringList{Unreachable(1), Unreachable(2)}));
    // The shared instance outlives this test, so its channels are taken out here.
    manager.RemoveAll();
}

TEST_F(ViewChannelManagerTest, BusyChannelsWaitInTheTrash)
{
    qemtest::TestEngine engine;
    ASSERT_TRUE(engine.StartTcp());
    engine.SetChannelState({"state=Free"});
    auto manager = StartedManager();

    // The build's first state read hangs: the channel stays busy.
    engine.StallReplies(true);
    // Replies are stalled before the channel is added, so that its very first read is caught.
    ASSERT_TRUE(manager->Add(QString::fromStdString(engine.TcpAddress())));
    ASSERT_TRUE(manager->Add(Unreachable(1)));
    // Weak pointers observe the channels without keeping them alive. With shared ones, expired()
    // below could not show that a channel was destroyed.
    std::weak_ptr<bc::ViewChannelInfo> busy = manager->GetChannels().first();
    // Once the request has reached the engine, the channel is surely inside the hanging call.
    // Removing it earlier might meet a channel that is not busy yet.
    ASSERT_TRUE(qemtest::WaitUntil([&] { return !engine.Requests().empty(); }));
    std::weak_ptr<bc::ViewChannelInfo> idle = manager->GetChannels().last();
    ASSERT_TRUE(viewtest::WaitFor([&] { return !idle.lock()->IsBusy(); }));

    EXPECT_TRUE(manager->Remove(busy.lock()));
    // The lock still gives a channel here, because the trash now owns it.
    EXPECT_FALSE(manager->Remove(busy.lock()));  // not in the list any more
    EXPECT_TRUE(manager->Remove(idle.lock()));
    ASSERT_EQ(manager->GetTrash().size(), 1);
    EXPECT_EQ(manager->GetTrash().first(), busy.lock());
    // The idle channel skips the trash and is destroyed by its removal, as it has no running work
    // to wait for.
    EXPECT_TRUE(idle.expired());

    // Still busy at the trash's tick: kept.
    QMetaObject::invokeMethod(manager.get(), "SlotEmptyChannelInfoTrash");
    EXPECT_EQ(manager->GetTrash().size(), 1);

    engine.StallReplies(false);
    ASSERT_TRUE(viewtest::WaitFor([&] { return !busy.lock()->IsBusy(); }));
    // Called by name, so a renamed slot fails at run time and not in the build. Manager and test
    // share a thread, so the slot has finished when the call returns.
    QMetaObject::invokeMethod(manager.get(), "SlotEmptyChannelInfoTrash");
    EXPECT_TRUE(manager->GetTrash().isEmpty());
    EXPECT_TRUE(busy.expired());
}

TEST_F(ViewChannelManagerTest, RemoveAllTrashesBusyChannelsToo)
{
    qemtest::TestEngine engine;
    ASSERT_TRUE(engine.StartTcp());
    auto manager = StartedManager();
    engine.StallReplies(true);
    ASSERT_TRUE(manager->Add(QString::fromStdString(engine.TcpAddress())));
    std::weak_ptr<bc::ViewChannelInfo> busy = manager->GetChannels().first();
    ASSERT_TRUE(qemtest::WaitUntil([&] { return !engine.Requests().empty(); }));

    QSignalSpy removed(manager.get(), &ViewChannelManager::SignalRemoved);
    manager->RemoveAll();
    EXPECT_EQ(removed.count(), 1);
    EXPECT_TRUE(manager->GetChannels().isEmpty());
    ASSERT_EQ(manager->GetTrash().size(), 1);
    // A channel in the trash is already switched off, though its read still hangs.
    EXPECT_FALSE(busy.lock()->IsActive());
    // The spy stores the signal's arguments, among them a shared pointer to the channel. Without
    // this clear the spy would keep the channel alive and the last expectation would fail.
    removed.clear();

    engine.StallReplies(false);
    ASSERT_TRUE(viewtest::WaitFor([&] { return !busy.lock()->IsBusy(); }));
    QMetaObject::invokeMethod(manager.get(), "SlotEmptyChannelInfoTrash");
    EXPECT_TRUE(busy.expired());
}

}  // namespace
