/*
 * Checks the configuration library against real files in a temporary application-data folder, so
 * that no installed configuration is read or changed. Settings go out through ConfigHandlerBase
 * and are read back both by the handler and by a plain QSettings, which shows where the keys
 * really lie. The XML tests work on documents in memory and need no file. The interface test takes
 * its expected values from the machine it runs on, so it holds for whatever addresses are present.
 */
#include "qemconfig/libqemconfig/ConfigFiles.h"
#include "qemconfig/libqemconfig/ConfigHandlerBase.h"
#include "qemconfig/libqemconfig/ConfigRecords.h"
#include "qemconfig/libqemconfig/LocalInterface.h"
#include "qemcore/vastrelon/NetworkInterface.h"

#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QSettings>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>
#include <string>

namespace {

using QemConfig::ConfigHandlerBase;
using QemConfig::ConfigNetGroup;
using QemConfig::ConfigNetworkCommon;

// The all-users application-data folder points to a fresh folder.
class ConfigTest : public ::testing::Test {
protected:
    // Must stay above appData, whose initialiser reads dir.Path(). Members are built in this order
    // and destroyed in reverse, so the folder object also outlives the variable that names it.
    qemtest::TempDir dir;
    qemtest::ScopedEnv appData{"QEM_COMMON_APPDATA", dir.Path() + "/common"};
    QString Root() const { return QString::fromStdString(dir.Path()) + "/common/"; }
};

TEST_F(ConfigTest, FolderAndFilePaths)
{
    // A file number outside the known names gives the folder alone, and a product number without a
    // folder adds none: {-1, 1} ends in "QEM/Quildo/", {8, -1} in "QEM/WebService.conf".
    struct Case {
        int file, product;
        const char* expected;  // below the application-data folder
    };
    const Case cases[] = {
        {10, 0, "QEM/Network.conf"},         {5, 1, "QEM/Quildo/NetGroup.conf"},
        {1, 0, "QEM/wsdd_client.conf"},      {2, 2, "QEM/Ostrel/mos_services.cfg"},
        {9, 3, "QEM/Moravent/Service.conf"}, {4, 4, "QEM/Maintenance/Service.conf"},
        {11, 0, "QEM/"},                     {-1, 1, "QEM/Quildo/"},
        {0, 5, "QEM/Test.conf"},             {8, -1, "QEM/WebService.conf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QemConfig::GetConfigFilePath(c.file, c.product), Root() + c.expected) << c.file << " " << c.product;
    EXPECT_EQ(QemConfig::GetConfigFolder(1), Root() + "QEM/Quildo/");
    // The name functions give the bare part, with no folder in front.
    EXPECT_EQ(QemConfig::GetConfigFileName(7), "ControlWebService.conf");
    EXPECT_EQ(QemConfig::GetConfigFileName(6), "OstrelWebService.conf");
    EXPECT_EQ(QemConfig::GetConfigFileName(3), "Maintenance.conf");
    EXPECT_EQ(QemConfig::GetProductFolderName(0), "");
    // The application-data folder itself is created.
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() + "/common"));
}

TEST_F(ConfigTest, VersionGroupDecidesWhereKeysLie)
{
    const QString path = QemConfig::GetConfigFilePath(5, 1);
    {
        // Version 1.1 becomes the outer group "1.1", so the id lands under 1.1/NetGroup/id and not
        // under NetGroup/id.
        ConfigHandlerBase handler(path, 1.1, 0);
        EXPECT_EQ(handler.versionGroup(), "1.1");
        auto record = std::make_shared<ConfigNetGroup>();
        record->setId("admins");
        record->setName("Studio A");
        handler.saveSettings(record);
    }
    {
        QSettings raw(path, QSettings::IniFormat);
        EXPECT_EQ(raw.value("1.1/NetGroup/id").toString(), "admins");
        EXPECT_EQ(raw.value("1.1/NetGroup/name").toString(), "Studio A");
        EXPECT_FALSE(raw.contains("NetGroup/id"));
        // The same keys once more at the top level with other values, so that the loop below can
        // tell which place a handler reads.
        raw.setValue("NetGroup/id", "top");
        raw.setValue("NetGroup/name", "level");
    }
    struct Case {
        double version;
        const char* group;
        const char* id;
        const char* name;
    };
    // 1.1 finds the saved values, -1.0 has no version group and finds the top-level ones. 2.0
    // looks in a group "2.0" that does not exist and gets empty texts instead of falling back to
    // either.
    for (const Case& c : {Case{1.1, "1.1", "admins", "Studio A"}, Case{-1.0, "", "top", "level"},
                          Case{2.0, "2.0", "", ""}}) {
        ConfigHandlerBase handler(path, c.version, 7);
        EXPECT_EQ(handler.versionGroup(), c.group);
        auto record = std::make_shared<ConfigNetGroup>();
        handler.loadSettings(record);
        EXPECT_EQ(record->id(), c.id) << c.version;
        EXPECT_EQ(record->name(), c.name) << c.version;
    }
    EXPECT_EQ(ConfigHandlerBase(3).versionGroup(), "");
}

TEST_F(ConfigTest, MissingFileIsLoggedAndKeepsDefaults)
{
    // The capture starts before the handler is built, so the single entry expected below also
    // shows that construction logs nothing.
    QemLog::Capture capture;
    const QString path = QemConfig::GetConfigFilePath(10, 0);
    ConfigHandlerBase handler(path, -1.0, 0);
    auto record = std::make_shared<ConfigNetworkCommon>();
    handler.loadSettings(record);
    // These are the values of a newly made record: loading from a missing file neither clears nor
    // replaces them.
    EXPECT_EQ(record->ip(), "127.0.0.1");
    EXPECT_EQ(record->mac(), "");
    // An assertion that ends the test, because the next line indexes the list.
    ASSERT_EQ(capture.Entries().size(), 1u);
    const QemLog::Entry entry = capture.Entries()[0];
    EXPECT_EQ(entry.text, "Load Settings from non existent file " + path.toStdString() +
                              ". Prepare for standard Config object Type: network_common");
    EXPECT_EQ(entry.level, 3);
    EXPECT_EQ(entry.code, 0);
    EXPECT_EQ(entry.module, "Config");
    // File, line and function are compared with literals, so a change to the source position that
    // the handler reports fails here.
    EXPECT_EQ(entry.file, "vrel/qemconfig/libqemconfig/ConfigHandlerBase");
    EXPECT_EQ(entry.line, 43);
    EXPECT_EQ(entry.function, "QemConfig::ConfigHandlerBase::loadSettings");
    // Loading created no file.
    EXPECT_FALSE(std::filesystem::exists(path.toStdString()));
}

TEST_F(ConfigTest, SavingReplacesTheGroupAndKeepsTheRest)
{
    const QString path = QemConfig::GetConfigFilePath(10, 0);
    std::filesystem::create_directories(dir.Path() + "/common/QEM");
    // Stale is no field of the record, and Other is a group the record does not own. Together they
    // separate replacing one group from merging keys or rewriting the whole file.
    ASSERT_TRUE(qemtest::WriteFile(path.toStdString(),
                                   "[Interface]\nIP=1.2.3.4\nStale=yes\n\n[Other]\nkept=1\n"));
    ConfigHandlerBase handler(path, -1.0, 0);
    auto record = std::make_shared<ConfigNetworkCommon>();
    handler.loadSettings(record);
    EXPECT_EQ(record->ip(), "1.2.3.4");
    EXPECT_EQ(record->mac(), "");

    // Text outside ASCII survives the round trip.
    record->setMac(QString::fromUtf8("00:11:22:33:44:55 Zürich \xE6\x9D\xB1\xE4\xBA\xAC"));
    handler.saveSettings(record);
    QSettings raw(path, QSettings::IniFormat);
    // Merging the new keys into the old group would have left this one behind.
    EXPECT_FALSE(raw.contains("Interface/Stale"));
    EXPECT_EQ(raw.value("Other/kept").toString(), "1");
    // A fresh record, so that the values compared can only come from the file.
    auto again = std::make_shared<ConfigNetworkCommon>();
    handler.loadSettings(again);
    EXPECT_EQ(again->ip(), "1.2.3.4");
    EXPECT_EQ(again->mac(), record->mac());
}

TEST_F(ConfigTest, XmlResultCategories)
{
    ConfigNetworkCommon network;
    network.setIp("10.0.0.5");
    QDomDocument document;
    network.toXml(document);
    // An indent of -1 makes Qt write the document without line breaks, which allows comparing it
    // as one string. The MAC was never set and still gets its element, with an empty value.
    EXPECT_EQ(document.toString(-1).trimmed(),
              "<config type=\"result\"><category type=\"network_common\"><ip value=\"10.0.0.5\"/>"
              "<macadress value=\"\"/></category></config>");

    // A second record joins the same document element.
    ConfigNetGroup group;
    group.setId("g1");
    group.setName("News");
    group.toXml(document);
    // Reading picks the category by its type: the netgroup is found although network_common stands
    // before it.
    ConfigNetGroup readGroup;
    ASSERT_TRUE(readGroup.fromXml(document));
    EXPECT_EQ(readGroup.id(), "g1");
    EXPECT_EQ(readGroup.name(), "News");
    ConfigNetworkCommon readNetwork;
    // Preset so that the empty value in the document is seen to overwrite it.
    readNetwork.setMac("old");
    ASSERT_TRUE(readNetwork.fromXml(document));
    EXPECT_EQ(readNetwork.ip(), "10.0.0.5");
    EXPECT_EQ(readNetwork.mac(), "");

    // A query document, or one without the category, changes nothing.
    struct Case {
        const char* xml;
        bool found;
        const char* ip;
    };
    const Case cases[] = {
        {"<config type=\"query\"><category type=\"network_common\"><ip value=\"1.1.1.1\"/></category></config>",
         false, "keep"},
        {"<config type=\"result\"><category type=\"netgroup\"/></config>", false, "keep"},
        // A missing element reads as empty, not as the default.
        {"<config type=\"result\"><category type=\"network_common\"/></config>", true, ""},
        // Only the first "ip" counts; the first matching category wins.
        {"<config type=\"result\"><category type=\"network_common\"><ip value=\"2.2.2.2\"/><ip value=\"3.3.3.3\"/>"
         "</category><category type=\"network_common\"><ip value=\"4.4.4.4\"/></category></config>",
         true, "2.2.2.2"},
    };
    for (const Case& c : cases) {
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(QString(c.xml)));
        ConfigNetworkCommon record;
        // The marker separates a record left alone ("keep") from one that was read and found
        // nothing (""), as the third case expects.
        record.setIp("keep");
        EXPECT_EQ(record.fromXml(doc), c.found) << c.xml;
        EXPECT_EQ(record.ip(), c.ip) << c.xml;
    }
}

// A record with a subtype, as the content-management records have.
class SubtypedGroup : public ConfigNetGroup {
public:
    // Overrides only the subtype. The category type is still "netgroup", so a query shows both
    // attributes.
    QString subtype() const override { return "peer"; }
};

TEST_F(ConfigTest, QueriesCloneAndCreate)
{
    QDomDocument query;
    // The first call makes the config root in the empty document, the second adds its category
    // behind the first one.
    SubtypedGroup().toQueryXml(query);
    ConfigNetworkCommon().toQueryXml(query);
    // (The order of attributes in the text form is Qt's choice: check them one by one.)
    const QDomElement root = query.documentElement();
    EXPECT_EQ(root.tagName(), "config");
    EXPECT_EQ(root.attribute("type"), "query");
    const QDomElement first = root.firstChildElement();
    EXPECT_EQ(first.tagName(), "category");
    EXPECT_EQ(first.attribute("type"), "netgroup");
    EXPECT_EQ(first.attribute("subtype"), "peer");
    EXPECT_FALSE(first.hasChildNodes());
    const QDomElement second = first.nextSiblingElement();
    EXPECT_EQ(second.attribute("type"), "network_common");
    // A record without a subtype leaves the attribute out and does not write it empty.
    EXPECT_FALSE(second.hasAttribute("subtype"));
    EXPECT_TRUE(second.nextSiblingElement().isNull());
    // A query is not configuration data.
    ConfigNetGroup group;
    // The document does hold a netgroup category. It is refused because the root says "query".
    EXPECT_FALSE(group.fromXml(query));

    ConfigNetworkCommon network;
    network.setIp("192.168.0.1");
    network.setMac("AA:BB:CC:DD:EE:FF");
    // Any value but 0 would do: clone must carry it over, while create starts again from 0.
    network.SetHandlerValue(42);
    const std::unique_ptr<QemConfig::ConfigBase> copy = network.clone();
    // clone returns the base type, so the cast proves that the copy kept its real class. The
    // assertion after it guards the uses of typed.
    auto* typed = dynamic_cast<ConfigNetworkCommon*>(copy.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->ip(), "192.168.0.1");
    EXPECT_EQ(typed->mac(), "AA:BB:CC:DD:EE:FF");
    EXPECT_EQ(typed->GetHandlerValue(), 42);
    const std::unique_ptr<QemConfig::ConfigBase> fresh = network.create();
    auto* blank = dynamic_cast<ConfigNetworkCommon*>(fresh.get());
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->ip(), "127.0.0.1");
    EXPECT_EQ(blank->GetHandlerValue(), 0);
    EXPECT_EQ(blank->queryCategoryType(), "network_common");
    EXPECT_NE(dynamic_cast<ConfigNetGroup*>(ConfigNetGroup().create().get()), nullptr);
}

TEST_F(ConfigTest, LocalInterfaceFromNetworkConf)
{
    // The machine's own list is the reference, so at least one interface has to exist.
    const std::vector<vastrelon::NetworkInterface> machine = vastrelon::NetworkInterfaceList().GetInterfaces();
    ASSERT_FALSE(machine.empty());
    const std::string networkConf = QemConfig::GetConfigFilePath(10, 0).toStdString();

    // No Network.conf: the first interface with the fall-back, else nothing.
    QString address = "unchanged", mac = "unchanged";
    // Both outputs hold a marker, which shows that a false result writes to neither.
    EXPECT_FALSE(QemConfig::GetLocalInterface(address, mac, false));
    EXPECT_EQ(address, "unchanged");
    EXPECT_EQ(mac, "unchanged");
    ASSERT_TRUE(QemConfig::GetLocalInterface(address, mac, true));
    EXPECT_EQ(address.toStdString(), machine.front().Address().Text());
    EXPECT_EQ(mac.toStdString(), machine.front().Mac().ToString());

    std::filesystem::create_directories(dir.Path() + "/common/QEM");
    struct Case {
        std::string ip, mac, expectedAddress, expectedMac;
    };
    std::vector<Case> cases;
    for (const vastrelon::NetworkInterface& record : machine)
        cases.push_back({record.Address().Text(), "", record.Address().Text(), record.Mac().ToString()});
    // An address no interface has.
    cases.push_back({"203.0.113.77", "", "127.0.0.1", "00:00:00:00:00:00"});
    // A MAC chooses its interface; a configured address that is not one of
    // its addresses gives way to the interface's first.
    for (const vastrelon::NetworkInterface& record : machine) {
        // The configured address matches nothing, so the MAC alone decides, and that needs an
        // interface with a nonzero one. The loop stops at the first: a later record may be a
        // further address of the same interface, and the expected answer would then be wrong.
        if (record.Mac().Value() != 0) {
            cases.push_back({"203.0.113.77", record.Mac().ToString(), record.Address().Text(), record.Mac().ToString()});
            break;
        }
    }
    // Qt's settings cache knows a file again by its size and modification
    // time: give every rewrite its own time, as a real edit minutes apart has.
    auto stamp = std::filesystem::file_time_type::clock::now();
    for (const Case& c : cases) {
        ASSERT_TRUE(qemtest::WriteFile(networkConf, "[Interface]\nIP=" + c.ip + "\nMAC=" + c.mac + "\n"));
        // Two cases can produce files of equal length, so the size alone would not show a rewrite.
        // The time is set after writing, since writing puts the current time on the file.
        stamp += std::chrono::seconds(10);
        std::filesystem::last_write_time(networkConf, stamp);
        // With fallback off, a true result can only come from the file.
        ASSERT_TRUE(QemConfig::GetLocalInterface(address, mac, false)) << c.ip;
        EXPECT_EQ(address.toStdString(), c.expectedAddress) << c.ip << " " << c.mac;
        EXPECT_EQ(mac.toStdString(), c.expectedMac) << c.ip << " " << c.mac;
    }
}

}  // namespace

TEST_F(ConfigTest, AppendQueryCategoryKeepsAnExistingRoot)
{
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QStringLiteral("<config type=\"result\"><category type=\"x\"/></config>")));
    SubtypedGroup().appendQueryCategory(document);
    const QDomElement root = document.documentElement();
    // The root found in the document keeps its type "result": appending a query category does not
    // turn it into a query.
    EXPECT_EQ(root.attribute("type"), "result");
    const QDomElement added = root.lastChildElement("category");
    EXPECT_EQ(added.attribute("type"), "netgroup");
    EXPECT_EQ(added.attribute("subtype"), "peer");
    EXPECT_FALSE(added.hasChildNodes());
    // The category "x" that was there before plus the added one, so nothing was replaced.
    EXPECT_EQ(root.elementsByTagName("category").count(), 2);
}
