// The road from a server's announcement to a row of the connection model,
// over a real network: the discovery client of scoutlink with the client
// repository as its observer, a real WS-Discovery announcer, and the
// connection controller on this program's main thread, which gets the
// repository's signals queued. Runs in a private network namespace.
#include "qemwsdd/libclientmodel/ClientWebServiceRepository.h"
#include "qemwsdd/libclientmodel/ConnectionController.h"

#include "qemconfig/libqemconfig/ConfigFiles.h"
#include "qemconfig/libqemconfig/ConfigWsddClient.h"
#include "qemwsdd/qemwsdd/WSDDClient.h"
#include "testing/common/TestSupport.h"
#include "testing/wsdd/PrivateNetwork.h"
#include "testing/wsdd/WsddAnnouncer.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>
#include <string>
#include <vector>

namespace {

using QemWsdd::ClientWebServiceRepository;
using QemWsdd::ConnectionController;
using QemWsdd::WebServiceInfo;
using QemWsdd::WebServiceInfoPtr;

const int kDeadline = 10000;  // ms

qemtest::WsddService Server(const std::string& id, const std::string& name, const std::string& addresses,
                            const std::string& status = "free")
{
    return {"urn:uuid:00000000-0000-4000-8000-" + id,
            qemtest::StatusTypes({{"service_name", name}, {"status_name", status}}, {"tns:Server"}), std::nullopt,
            addresses, 1};
}

// What reached the main thread from the repository, in order.
struct Received {
    std::vector<std::string> events;
    std::vector<QThread*> threads;
};

class Discovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        QEM_REQUIRE_PRIVATE_NETWORK();
        std::string error;
        ASSERT_TRUE(mAnnouncer.Start(&error)) << error;
        mClient = std::make_unique<QemWsdd::WSDDClient>("127.0.0.1", 0, 3702);
        auto repository = std::make_shared<ClientWebServiceRepository>(mClient.get());
        mRepository = repository.get();
        ASSERT_TRUE(mClient->AddObserver(repository));
        ASSERT_TRUE(mClient->Start());
        ASSERT_TRUE(mClient->WaitForThreadRunning(2000));

        // Automatic connections, received by an object of the main thread.
        auto record = [this](const char* kind) {
            return [this, kind](const WebServiceInfoPtr& service) {
                mReceived.events.push_back(std::string(kind) + " " + service->GetEndpoint().substr(33));
                mReceived.threads.push_back(QThread::currentThread());
            };
        };
        QObject::connect(mRepository, &ClientWebServiceRepository::ServiceAdded, &mReceiver, record("added"));
        QObject::connect(mRepository, &ClientWebServiceRepository::ServiceChanged, &mReceiver, record("changed"));
        QObject::connect(mRepository, &ClientWebServiceRepository::ServiceRemoved, &mReceiver, record("removed"));
    }

    void TearDown() override
    {
        mClient.reset();  // stops the worker and releases the repository
        mAnnouncer.Stop();
    }

    void WriteConfig(const char* blacklisted)
    {
        QemConfig::ConfigHandlerWsddConfig handler(QemConfig::GetConfigFilePath(1, 0), 1.0, 0);
        auto config = std::make_shared<QemConfig::ConfigWsddClient>();
        config->AddBlacklistEntry(std::make_shared<QemConfig::ConfigWsddClientEntry>(blacklisted, "CHANNEL", ""));
        handler.saveConfig(config);
    }

    bool WaitForEvents(std::size_t count)
    {
        return QTest::qWaitFor([&] { return mReceived.events.size() >= count; }, kDeadline);
    }

    qemtest::TempDir mDir;
    qemtest::ScopedEnv mAppData{"QEM_COMMON_APPDATA", mDir.Path() + "/common"};
    qemtest::WsddAnnouncer mAnnouncer;
    std::unique_ptr<QemWsdd::WSDDClient> mClient;
    ClientWebServiceRepository* mRepository = nullptr;
    QObject mReceiver;
    Received mReceived;
};

TEST_F(Discovery, AnnouncementsBecomeRowsOnTheMainThread)
{
    WriteConfig("127.0.0.3:8012");
    ConnectionController controller;
    QAbstractItemModelTester tester(controller.GetModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy added(controller.GetModel(), &QemWsdd::ConnectionModel::SignalServiceAdded);
    QSignalSpy removed(controller.GetModel(), &QemWsdd::ConnectionModel::SignalServiceRemoved);
    controller.Refresh();

    const auto ostrel = Server("000000000001", "OSTREL", "http://127.0.0.2:8011/ostrel", "active");
    const auto hidden = Server("000000000002", "MOS", "http://127.0.0.3:8012/mos");
    ASSERT_TRUE(mAnnouncer.SendHello(hidden));
    ASSERT_TRUE(mAnnouncer.SendHello(ostrel));
    ASSERT_TRUE(WaitForEvents(2));
    EXPECT_EQ(mReceived.events, (std::vector<std::string>{"added 000000000002", "added 000000000001"}));
    for (QThread* thread : mReceived.threads)
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());

    // The blacklisted MOS service is not shown; the OSTREL service is, with
    // its channel row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.GetModel()->rowCount() == 2; }, kDeadline));
    const WebServiceInfoPtr channel = controller.GetModel()->GetService(0);
    EXPECT_EQ(channel->GetServiceType(), WebServiceInfo::CHANNEL);
    EXPECT_EQ(channel->GetServices(), (QList<WebServiceInfo::eServiceType>{WebServiceInfo::OSTREL}));
    EXPECT_EQ(channel->GetChannelNumber(), 0);
    const WebServiceInfoPtr service = controller.GetModel()->GetService(1);
    EXPECT_EQ(service->GetFirstXAddress().toStdString(), "127.0.0.2:8011/ostrel");
    EXPECT_EQ(service->GetDisplayName().toStdString(), "127.0.0.2");
    EXPECT_EQ(added.size(), 2);

    ASSERT_TRUE(mAnnouncer.SendBye(ostrel));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.GetModel()->rowCount() == 0; }, kDeadline));
    EXPECT_EQ(removed.size(), 2);  // the service, then its channel row
    EXPECT_EQ(removed.at(1).at(0).value<WebServiceInfo>().GetServiceType(), WebServiceInfo::CHANNEL);
}

TEST_F(Discovery, ServiceWithoutAddressIsResolvedAndReportedAsAChange)
{
    auto full = Server("000000000003", "MOS", "http://127.0.0.4:8013/mos");
    mAnnouncer.AddService(full);
    auto bare = full;
    bare.transportAddresses.clear();
    ASSERT_TRUE(mAnnouncer.SendHello(bare));

    ASSERT_TRUE(mAnnouncer.WaitForRequests(1));
    const auto request = mAnnouncer.Requests().at(0);
    EXPECT_FALSE(request.probe);
    EXPECT_EQ(request.endpoint, full.endpoint);
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(mReceived.events, (std::vector<std::string>{"changed 000000000003"}));
    EXPECT_EQ(mRepository->GetServiceCount(), 1u);
}

TEST_F(Discovery, RefreshReportsRemovalsThenProbesEveryWantedName)
{
    mAnnouncer.AddService(Server("000000000004", "MOS", "http://127.0.0.5:8011/a"));
    mAnnouncer.AddService(Server("000000000005", "OSTREL", "http://127.0.0.5:8012/b"));
    mAnnouncer.AddService(Server("000000000006", "QUILDO", "http://127.0.0.6:80/c"));
    mAnnouncer.AddService(Server("000000000007", "CHANNEL", "http://127.0.0.7:80/d"));

    ConnectionController controller;
    controller.Refresh();
    ASSERT_TRUE(mAnnouncer.WaitForRequests(8));
    std::vector<std::string> probed;
    for (const auto& request : mAnnouncer.Requests()) {
        EXPECT_TRUE(request.probe);
        EXPECT_FALSE(request.scopes.has_value());
        probed.push_back(request.types.value_or(""));
    }
    EXPECT_EQ(probed, mRepository->GetWantedTypes());
    ASSERT_TRUE(WaitForEvents(3));
    // Three services answer, MOS and OSTREL under channel rows of their
    // own; the CHANNEL service is never asked for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.GetModel()->rowCount() == 5; }, kDeadline));
    EXPECT_EQ(mRepository->GetServiceCount(), 3u);

    // A second round: the three are reported removed at once (on this
    // thread), the model starts over, then eight more probes bring them back.
    mReceived.events.clear();
    controller.Refresh();
    EXPECT_EQ(controller.GetModel()->rowCount(), 0);
    ASSERT_EQ(mReceived.events.size(), 3u);
    for (const std::string& event : mReceived.events)
        EXPECT_EQ(event.rfind("removed ", 0), 0u) << event;
    ASSERT_TRUE(mAnnouncer.WaitForRequests(16));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.GetModel()->rowCount() == 5; }, kDeadline));
}

TEST_F(Discovery, UnwantedResolveMatchesAreDropped)
{
    const auto machine = Server("000000000008", "MACHINE", "http://127.0.0.8:80/m");
    const auto mos = Server("000000000009", "MOS", "http://127.0.0.8:81/m");
    mAnnouncer.AddService(machine);
    mAnnouncer.AddService(mos);
    mClient->SendResolve(machine.endpoint.c_str());
    mClient->SendResolve(mos.endpoint.c_str());
    // The answers come in order on one socket: once the second is in, the
    // first has been handled.
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(mReceived.events, (std::vector<std::string>{"added 000000000009"}));
    EXPECT_EQ(mRepository->GetServiceCount(), 1u);
}

}  // namespace

int main(int argc, char** argv)
{
    qemtest::EnterPrivateNetwork(argc, argv);
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
