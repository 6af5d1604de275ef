// The connection controller with a configuration file in a private
// application-data folder and a repository without discovery client, fed
// directly on the test's thread.
#include "qemwsdd/libclientmodel/ConnectionController.h"

#include "qemconfig/libqemconfig/ConfigFiles.h"
#include "qemconfig/libqemconfig/ConfigWsddClient.h"
#include "qemwsdd/libclientmodel/ClientWebServiceRepository.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include <string>
#include <vector>

namespace {

using QemConfig::ConfigWsddClientEntry;
using QemWsdd::ClientWebServiceRepository;
using QemWsdd::ConnectionController;
using QemWsdd::TypeList;
using QemWsdd::WebServiceInfo;

// Test input for the three configured lists. The pointers refer to string literals, so nothing is
// owned here.
struct Lists {
    std::vector<const char*> black, white;
    std::vector<std::pair<const char*, const char*>> statics;  // address, type
};

class Controller : public ::testing::Test {
protected:
    // Writes the lists as the configuration file. The controller knows nothing of the new file
    // until the test calls Refresh or LoadConfiguration, so a call to one of them has to follow.
    void WriteConfig(const Lists& lists)
    {
        QemConfig::ConfigHandlerWsddConfig handler(QemConfig::GetConfigFilePath(1, 0), 1.0, 0);
        auto config = std::make_shared<QemConfig::ConfigWsddClient>();
        for (const char* address : lists.black)
            config->AddBlacklistEntry(std::make_shared<ConfigWsddClientEntry>(address, "CHANNEL", ""));
        for (const char* address : lists.white)
            config->AddWhitelistEntry(std::make_shared<ConfigWsddClientEntry>(address, "CHANNEL", ""));
        for (const auto& entry : lists.statics)
            config->AddStaticEntry(std::make_shared<ConfigWsddClientEntry>(entry.first, entry.second, ""));
        handler.saveConfig(config);
    }

    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        QemWsdd::ConnectionModel* model = mController.GetModel();
        for (int i = 0; i < model->rowCount(); ++i) {
            const auto service = model->GetService(i);
            rows.push_back(WebServiceInfo::ServiceTypeToText(service->GetServiceType()).toStdString() + "@" +
                           service->GetFirstXAddress().toStdString() + (service->IsStatic() ? " static" : ""));
        }
        return rows;
    }

    void Hello(const std::string& endpoint, const std::string& name, const char* addresses, TypeList extra = {})
    {
        TypeList types = {"service_name__" + name};
        types.insert(types.end(), extra.begin(), extra.end());
        mRepository.OnHello(endpoint.c_str(), types, nullptr, 1, addresses);
    }

    // Member order matters: the folder must exist before the variable names it, and the variable
    // must be set before a configuration path is asked for. Destruction runs in reverse, so the
    // tester goes before the controller whose model it watches.
    qemtest::TempDir mDir;
    qemtest::ScopedEnv mAppData{"QEM_COMMON_APPDATA", mDir.Path() + "/common"};
    ConnectionController mController;
    // Fatal mode ends the test program at the first breach of Qt's model rules, so each test here
    // also checks the row notifications.
    QAbstractItemModelTester mTester{mController.GetModel(), QAbstractItemModelTester::FailureReportingMode::Fatal};
    // No test connects this repository to the controller by hand; the link is there once Refresh
    // has run.
    ClientWebServiceRepository mRepository{nullptr};
};

using Shown = std::vector<std::string>;

TEST_F(Controller, EmptyListsLetEverythingThrough)
{
    mController.Refresh();  // no file: empty lists
    // A repository without a discovery client leaves this error text in the model. Without a
    // repository the text stays empty, as the last test shows.
    EXPECT_EQ(mController.GetModel()->GetLastError().toStdString(), "Network down. contact your administration.");
    Hello("urn:1", "QUILDO", "http://10.0.0.1:5357/S");
    Hello("urn:2", "MORAVENT", "http://10.0.0.2:5357/S");
    EXPECT_EQ(Rows(), (Shown{"Quildo@10.0.0.1:5357/S", "Moravent@10.0.0.2:5357/S"}));
}

TEST_F(Controller, FilterTable)
{
    // One configuration and the rows that three fixed services leave under it.
    struct Case {
        const char* what;
        Lists lists;
        Shown shown;
    };
    // Services: A (10.0.0.1:8011), B (10.0.0.2:8012), C (10.0.0.12:9000,
    // description name "studio:7").
    const Case cases[] = {
        {"whitelist", {{}, {"10.0.0.1:8011"}, {}}, {"Quildo@http://10.0.0.1:8011/S"}},
        {"whitelist by substring", {{}, {"0.0.12:9000"}, {}}, {"Quildo@http://10.0.0.12:9000/S"}},
        {"blacklist", {{"10.0.0.2:8012"}, {}, {}},
         {"Quildo@http://10.0.0.12:9000/S", "Quildo@http://10.0.0.1:8011/S"}},
        {"both lists", {{"10.0.0.1:8011"}, {"10.0.0.1:8011", "10.0.0.2:8012"}, {}}, {"Quildo@http://10.0.0.2:8012/S"}},
        {"description name", {{}, {"studio:7"}, {}}, {"Quildo@http://10.0.0.12:9000/S"}},
        {"http:// in the file", {{"http://10.0.0.2:8012"}, {}, {}},
         {"Quildo@http://10.0.0.12:9000/S", "Quildo@http://10.0.0.1:8011/S"}},
        {"no match", {{}, {"10.9.9.9:1"}, {}}, {}},
    };
    // The cases share one controller and one repository. Refresh has to drop the rows of the case
    // before, or they would show up in the next comparison.
    for (const Case& c : cases) {
        WriteConfig(c.lists);
        mController.Refresh();
        // The endpoints are the same in each pass. Since Refresh makes the repository forget them,
        // these announcements count as new services again.
        Hello("urn:a", "QUILDO", "http://10.0.0.1:8011/S", {"description_name__A"});
        Hello("urn:b", "QUILDO", "http://10.0.0.2:8012/S", {"description_name__B"});
        Hello("urn:c", "QUILDO", "http://10.0.0.12:9000/S", {"description_name__studio:7"});
        EXPECT_EQ(Rows(), c.shown) << c.what;
    }
    WriteConfig({{"10.0.0.2:8012"}, {"10.0.0.1:8011"}, {}});
    // Loading is enough to fill the two lists; no announcement is needed to read them back.
    mController.LoadConfiguration();
    EXPECT_EQ(mController.GetBlacklist(), QStringList({"10.0.0.2:8012"}));
    EXPECT_EQ(mController.GetWhitelist(), QStringList({"10.0.0.1:8011"}));
}

TEST_F(Controller, StaticEntries)
{
    WriteConfig({{}, {}, {{"10.0.0.5:8011", "CHANNEL"}, {"10.0.0.6:8012", "ALL"}, {"http://10.0.0.7:8013", "OSTREL"}}});
    mController.LoadConfiguration();
    // A static OSTREL entry is a channel service: it gets a channel row.
    EXPECT_EQ(Rows(), (Shown{"Channel@10.0.0.5:8011 static", "@10.0.0.6:8012 static", "Channel@10.0.0.7:8013 static",
                            "Ostrel@10.0.0.7:8013 static"}));
    // Nothing has been heard from a configured entry yet, so its status is unknown.
    EXPECT_EQ(mController.GetModel()->GetService(0)->GetStatus(), QemWsdd::QemTypesMaster::STATUS_UNKNOWN);

    // The whitelist applies to static entries too.
    WriteConfig({{}, {"10.0.0.6:8012"}, {{"10.0.0.5:8011", "CHANNEL"}, {"10.0.0.6:8012", "ALL"}}});
    mController.Refresh();
    EXPECT_EQ(Rows(), (Shown{"@10.0.0.6:8012 static"}));

    // The helper works without a controller object, and the address it is given serves as the
    // endpoint too.
    const auto made = ConnectionController::CreateStaticService("h:1", true, WebServiceInfo::MOS);
    EXPECT_TRUE(made->IsStatic());
    EXPECT_EQ(made->GetServiceType(), WebServiceInfo::MOS);
    EXPECT_EQ(made->GetEndpoint(), "h:1");
}

TEST_F(Controller, ChangedServicesAndGoodbyesPassTheFilterAsSpecified)
{
    // The blacklisted address is the one urn:a moves to later, so its first announcement passes.
    WriteConfig({{"10.0.0.2:8012"}, {}, {}});
    mController.Refresh();
    Hello("urn:a", "QUILDO", "http://10.0.0.1:8011/S", {"description_name__A"});
    ASSERT_EQ(Rows(), (Shown{"Quildo@http://10.0.0.1:8011/S"}));
    // Moved to a blacklisted address: not passed on, the old row stays.
    Hello("urn:a", "QUILDO", "http://10.0.0.2:8012/S", {"description_name__A"});
    EXPECT_EQ(Rows(), (Shown{"Quildo@http://10.0.0.1:8011/S"}));
    // Its goodbye reaches the model without a filter.
    mRepository.OnBye("urn:a", {"service_name__QUILDO"}, nullptr, 1, "http://10.0.0.2:8012/S");
    EXPECT_TRUE(Rows().empty());
    // A change that passes replaces the row.
    Hello("urn:b", "MORAVENT", "http://10.0.0.3:1/S", {"description_name__B"});
    // Endpoint, address and number are unchanged; the added status string alone makes this a
    // change.
    Hello("urn:b", "MORAVENT", "http://10.0.0.3:1/S", {"description_name__B", "status_name__active"});
    // Asserted rather than expected, because the next line reads row 0.
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(mController.GetModel()->GetService(0)->GetStatus(), QemWsdd::QemTypesMaster::STATUS_ACTIVE);
}

TEST_F(Controller, SecondRefreshStartsOver)
{
    WriteConfig({{}, {}, {{"10.0.0.5:8011", "MAINTENANCE"}}});
    mController.Refresh();
    Hello("urn:a", "QUILDO", "http://10.0.0.1:8011/S", {"description_name__A"});
    ASSERT_EQ(Rows(), (Shown{"Maintenance@10.0.0.5:8011 static", "Quildo@http://10.0.0.1:8011/S"}));

    std::vector<std::string> events;
    // The recorders are connected after the first Refresh, so events holds what the second one
    // causes and nothing earlier.
    auto* model = mController.GetModel();
    QObject::connect(model, &QemWsdd::ConnectionModel::SignalServiceAdded,
                     [&](const WebServiceInfo& s) { events.push_back("added " + s.GetEndpoint()); });
    QObject::connect(model, &QemWsdd::ConnectionModel::modelReset, [&] { events.push_back("reset"); });
    QObject::connect(&mRepository, &ClientWebServiceRepository::ServiceRemoved,
                     [&](const QemWsdd::WebServiceInfoPtr& s) { events.push_back("removed " + s->GetEndpoint()); });
    mController.Refresh();
    // The model starts over with the static entries, then the repository
    // reports what it knew as removed.
    EXPECT_EQ(events, (std::vector<std::string>{"reset", "added 10.0.0.5:8011", "removed urn:a"}));
    EXPECT_EQ(Rows(), (Shown{"Maintenance@10.0.0.5:8011 static"}));

    // One connection per signal, however often the controller refreshed.
    events.clear();
    Hello("urn:a", "QUILDO", "http://10.0.0.1:8011/S", {"description_name__A"});
    EXPECT_EQ(events, (std::vector<std::string>{"added urn:a"}));
    // The static MAINTENANCE row and the service that was announced again.
    EXPECT_EQ(Rows().size(), 2u);
}

// A plain test without the fixture, because the fixture would create a repository and this case
// needs none to exist.
TEST(ControllerWithoutRepository, RefreshShowsTheStaticServices)
{
    qemtest::TempDir dir;
    qemtest::ScopedEnv appData{"QEM_COMMON_APPDATA", dir.Path() + "/common"};
    {
        // The inner block ends the handler's life before the controller reads the file.
        QemConfig::ConfigHandlerWsddConfig handler(QemConfig::GetConfigFilePath(1, 0), 1.0, 0);
        auto config = std::make_shared<QemConfig::ConfigWsddClient>();
        config->AddStaticEntry(std::make_shared<ConfigWsddClientEntry>("10.0.0.5:8011", "QUILDO", ""));
        handler.saveConfig(config);
    }
    ASSERT_EQ(ClientWebServiceRepository::GetInstance(), nullptr);
    // The shared instance is first used after the environment variable is set, so its
    // configuration comes from the private folder.
    ConnectionController& controller = ConnectionController::Instance();
    EXPECT_EQ(&controller, &ConnectionController::Instance());
    controller.Refresh();
    // One row, because QUILDO is not a channel service and brings no channel row.
    ASSERT_EQ(controller.GetModel()->rowCount(), 1);
    EXPECT_EQ(controller.GetModel()->GetService(0)->GetServiceType(), WebServiceInfo::QUILDO);
    EXPECT_TRUE(controller.GetModel()->GetLastError().isEmpty());
    // QAbstractItemModel declares its own parent(index), which hides QObject::parent(); the cast
    // reaches the latter. As a child object the model is deleted along with the controller.
    EXPECT_EQ(static_cast<QObject*>(controller.GetModel())->parent(), &controller);
}

}  // namespace
