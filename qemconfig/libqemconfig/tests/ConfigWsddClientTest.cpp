// The discovery client configuration: entries, the INI and XML forms, and
// the conversion of the older line-based file.
#include "qemconfig/libqemconfig/ConfigFiles.h"
#include "qemconfig/libqemconfig/ConfigWsddClient.h"

#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/QemLog.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QSettings>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using QemConfig::ConfigHandlerWsddConfig;
using QemConfig::ConfigWsddClient;
using QemConfig::ConfigWsddClientEntry;
using QemConfig::WsddClientEntryList;

// "IP|port|type|server" per entry.
std::vector<std::string> Describe(const WsddClientEntryList& list)
{
    std::vector<std::string> entries;
    // Type and server go in with one arg call, so a percent marker inside the type text is not
    // filled with the server.
    for (const auto& entry : list.mEntries)
        entries.push_back(QString("%1|%2|%3|%4")
                              .arg(entry->mIP)
                              .arg(entry->mPort)
                              .arg(entry->mType, entry->mServerAddress)
                              .toStdString());
    return entries;
}

using Entries = std::vector<std::string>;

// Points the configuration paths into a temporary folder. The tests that touch no file use plain
// TEST and do without it.
class WsddConfig : public ::testing::Test {
protected:
    qemtest::TempDir mDir;
    qemtest::ScopedEnv mAppData{"QEM_COMMON_APPDATA", mDir.Path() + "/common"};
    // Both paths are computed while the members are initialised, so they have to stay below
    // mAppData. Placed above it they would be built before the variable points to the temporary
    // folder.
    QString mPath = QemConfig::GetConfigFilePath(1, 0);
    QString mLegacyPath = QemConfig::GetConfigFilePath(2, 0);

    std::string Path() const { return mPath.toStdString(); }
    // The tests write files straight into this folder before any handler exists, so it is made up
    // front.
    void SetUp() override { std::filesystem::create_directories(mDir.Path() + "/common/QEM"); }
};

TEST(WsddClientEntry, FromAddress)
{
    const ConfigWsddClientEntry standard;
    EXPECT_EQ(standard.mIP.toStdString(), "127.0.0.1");
    EXPECT_EQ(standard.mPort, -1);
    EXPECT_EQ(standard.mType.toStdString(), "ALL");
    EXPECT_TRUE(standard.mServerAddress.isEmpty());

    struct Case {
        const char* address;
        const char* ip;
        int port;
        const char* text;
    };
    const Case cases[] = {
        {"10.0.0.1:8011", "10.0.0.1", 8011, "10.0.0.1:8011"},
        {"http://A:8011", "A", 8011, "A:8011"},
        {"A", "", -1, ":-1"},
        {"A:x", "A", 0, "A:0"},
        {"A:1:2", "", -1, ":-1"},
        {"", "", -1, ":-1"},
    };
    for (const Case& c : cases) {
        const ConfigWsddClientEntry entry(c.address, "CHANNEL", "S");
        EXPECT_EQ(entry.mIP.toStdString(), c.ip) << c.address;
        EXPECT_EQ(entry.mPort, c.port) << c.address;
        EXPECT_EQ(entry.GetAddress().toStdString(), c.text) << c.address;
        // Type and server are stored as given, even when the address was refused.
        EXPECT_EQ(entry.mType.toStdString(), "CHANNEL");
        EXPECT_EQ(entry.mServerAddress.toStdString(), "S");
    }
}

TEST_F(WsddConfig, IniFormRoundTrip)
{
    auto config = std::make_shared<ConfigWsddClient>();
    config->AddBlacklistEntry(std::make_shared<ConfigWsddClientEntry>("10.0.0.2:8012", "CHANNEL", ""));
    config->AddStaticEntry(std::make_shared<ConfigWsddClientEntry>("10.0.0.5:8011", "CHANNEL", "srv"));
    // The empty server here and in the blacklist entry is what the missing QuildoIP keys further
    // down rest on.
    config->AddStaticEntry(std::make_shared<ConfigWsddClientEntry>("10.0.0.6:8013", "ALL", ""));
    {
        ConfigHandlerWsddConfig handler(mPath, 1.0, 7);
        handler.saveConfig(config);
    }
    {
        const QSettings raw(mPath, QSettings::IniFormat);
        EXPECT_EQ(raw.value("1.0/WsddClient/blacklist/size").toInt(), 1);
        EXPECT_EQ(raw.value("1.0/WsddClient/whitelist/size").toInt(), 0);
        // QSettings arrays keep their length in "size" and count elements from 1, so static/1 is
        // the first entry added.
        EXPECT_EQ(raw.value("1.0/WsddClient/static/size").toInt(), 2);
        EXPECT_EQ(raw.value("1.0/WsddClient/static/1/IP").toString().toStdString(), "10.0.0.5");
        EXPECT_EQ(raw.value("1.0/WsddClient/static/1/Port").toInt(), 8011);
        EXPECT_EQ(raw.value("1.0/WsddClient/static/1/QuildoIP").toString().toStdString(), "srv");
        // An empty server is not written at all, unlike in the XML form, where the attribute is
        // present regardless.
        EXPECT_FALSE(raw.contains("1.0/WsddClient/static/2/QuildoIP"));
        EXPECT_FALSE(raw.contains("1.0/WsddClient/blacklist/1/QuildoIP"));
    }
    ConfigHandlerWsddConfig handler(mPath, 1.0, 7);
    const auto read = handler.loadConfig();
    // The third constructor argument comes back as the handler value of the loaded configuration.
    EXPECT_EQ(read->GetHandlerValue(), 7);
    EXPECT_EQ(Describe(read->GetBlacklist()), (Entries{"10.0.0.2|8012|CHANNEL|"}));
    EXPECT_TRUE(read->GetWhitelist().mEntries.isEmpty());
    EXPECT_EQ(Describe(read->GetStaticList()), (Entries{"10.0.0.5|8011|CHANNEL|srv", "10.0.0.6|8013|ALL|"}));

    // Missing keys read as empty IP, port 0 and type "ALL"; a port that is
    // no number as 0. Saving replaces the whole group.
    {
        QSettings raw(mPath, QSettings::IniFormat);
        // The size alone decides how many entries are read: it says 2 while only element 1 has a
        // key, and two entries come back.
        raw.setValue("1.0/WsddClient/whitelist/size", 2);
        raw.setValue("1.0/WsddClient/whitelist/1/Port", "abc");
        raw.setValue("1.0/WsddClient/stray", "x");
    }
    EXPECT_EQ(Describe(handler.loadConfig()->GetWhitelist()), (Entries{"|0|ALL|", "|0|ALL|"}));
    // An empty configuration clears the stray key and the old static entries, because the group is
    // removed before it is written.
    handler.saveConfig(std::make_shared<ConfigWsddClient>());
    const QSettings raw(mPath, QSettings::IniFormat);
    EXPECT_FALSE(raw.contains("1.0/WsddClient/stray"));
    EXPECT_FALSE(raw.contains("1.0/WsddClient/static/1/IP"));
}

TEST(WsddClientConfig, XmlForm)
{
    ConfigWsddClient config;
    EXPECT_EQ(config.categoryType().toStdString(), "wsddclient");
    config.AddWhitelistEntry(std::make_shared<ConfigWsddClientEntry>("A:1", "CHANNEL", ""));
    config.AddStaticEntry(std::make_shared<ConfigWsddClientEntry>("B:2", "MOS", "srv"));
    QDomDocument document;
    config.toXml(document);
    const QDomElement root = document.documentElement();
    EXPECT_EQ(root.tagName().toStdString(), "config");
    EXPECT_EQ(root.attribute("type").toStdString(), "result");
    const QDomElement category = root.firstChildElement("category");
    EXPECT_EQ(category.attribute("type").toStdString(), "wsddclient");
    std::vector<std::string> lists;
    for (QDomElement list = category.firstChildElement(); !list.isNull(); list = list.nextSiblingElement())
        lists.push_back(list.tagName().toStdString());
    // The order is fixed, and the blacklist has its element although it holds no entry.
    EXPECT_EQ(lists, (std::vector<std::string>{"blacklist", "whitelist", "static"}));
    const QDomElement entry = category.firstChildElement("whitelist").firstChildElement("entry");
    EXPECT_EQ(entry.attribute("IP").toStdString(), "A");
    EXPECT_EQ(entry.attribute("Port").toStdString(), "1");
    EXPECT_TRUE(entry.hasAttribute("QuildoIP"));  // always written

    // A separate object, so that its lists can only have come from the document.
    ConfigWsddClient read;
    ASSERT_TRUE(read.fromXml(document));
    EXPECT_EQ(Describe(read.GetWhitelist()), (Entries{"A|1|CHANNEL|"}));
    EXPECT_EQ(Describe(read.GetStaticList()), (Entries{"B|2|MOS|srv"}));
    EXPECT_TRUE(read.GetBlacklist().mEntries.isEmpty());

    // Every element after the first "entry" is an entry; missing values.
    QDomDocument loose;
    // "other" stands before the first "entry" and is skipped. "item" stands after it and counts,
    // with an empty IP, port 0 and type "ALL" because it has no attributes. The port "q" is read
    // as 0.
    ASSERT_TRUE(loose.setContent(QString("<config type=\"result\"><category type=\"wsddclient\"><blacklist>"
                                         "<other IP=\"x\"/><entry IP=\"C\" Port=\"q\"/><item/></blacklist>"
                                         "</category></config>")));
    // The same object again: its static entry from the first reading is gone, because this
    // category has no static element.
    ASSERT_TRUE(read.fromXml(loose));
    EXPECT_EQ(Describe(read.GetBlacklist()), (Entries{"C|0|ALL|", "|0|ALL|"}));
    EXPECT_TRUE(read.GetStaticList().mEntries.isEmpty());

    // Only a result category counts; the lists stay as they were.
    QDomDocument query;
    ASSERT_TRUE(query.setContent(QString("<config type=\"query\"><category type=\"wsddclient\"/></config>")));
    EXPECT_FALSE(read.fromXml(query));
    EXPECT_EQ(read.GetBlacklist().mEntries.size(), 2);

    // Copies share the entries; create gives empty lists.
    config.SetHandlerValue(3);
    const auto copy = config.clone();
    auto* cloned = dynamic_cast<ConfigWsddClient*>(copy.get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(cloned->GetHandlerValue(), 3);
    // Compares the pointers, not the contents. Both configurations hold the same entry object, so
    // a change made through one shows in the other.
    EXPECT_EQ(cloned->GetStaticList().mEntries[0], config.GetStaticList().mEntries[0]);
    // A cast to a reference throws on a wrong type, so no null check is needed. The object from
    // create lives until the end of this statement.
    EXPECT_TRUE(dynamic_cast<ConfigWsddClient&>(*config.create()).GetStaticList().mEntries.isEmpty());
}

const char kLegacy[] =
    "# servers of the studio\n"
    "10.0.0.9:8015 first\n"
    "[static]\n"
    "A:8011 S\n"
    "A:8019 # comment after an address\n"
    "http://[::1:8014\n"
    "noport\n"
    "[blacklist]\n"
    "B:8012\n"
    "http://[::1:8014\n"
    "  [whitelist]  \n"
    "C:8013  S2\n";

TEST_F(WsddConfig, ConvertsTheOldFileBesideIt)
{
    ASSERT_TRUE(qemtest::WriteFile(mLegacyPath.toStdString(), kLegacy));
    QemLog::Capture log;
    // The conversion runs in the constructor, so the old file must be in place and the capture
    // started before this line.
    ConfigHandlerWsddConfig handler(mPath, 1.0, 0);
    EXPECT_TRUE(log.Has(("Found old config but no new one: " + mLegacyPath.toStdString() +
                         " \n Load defaults from old file.")));
    const auto config = handler.loadConfig();
    // Each converted entry has the type CHANNEL, since the old form has no field for it.
    EXPECT_EQ(Describe(config->GetStaticList()),
              (Entries{"10.0.0.9|8015|CHANNEL|first", "A|8011|CHANNEL|S", "A|8019|CHANNEL|", "|-1|CHANNEL|"}));
    EXPECT_EQ(Describe(config->GetBlacklist()), (Entries{"B|8012|CHANNEL|", "|-1|CHANNEL|"}));
    // Split at single blanks: the double blank leaves an empty server part.
    EXPECT_EQ(Describe(config->GetWhitelist()), (Entries{"C|8013|CHANNEL|"}));
    EXPECT_EQ(qemtest::ReadFile(mLegacyPath.toStdString()), kLegacy);  // left in place
    const QSettings raw(mPath, QSettings::IniFormat);
    EXPECT_EQ(raw.childGroups(), QStringList({"1.0"}));
    // There was no file at the new path, hence nothing to back up.
    EXPECT_FALSE(std::filesystem::exists(Path() + ".backup"));
    // Nothing is left beside the file.
    int files = 0;
    // Counts the old file and the new one. A temporary or lock file left by the conversion would
    // make it three.
    for (const auto& item : std::filesystem::directory_iterator(mDir.Path() + "/common/QEM"))
        files += item.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2);
}

TEST_F(WsddConfig, FileInTheOldFormIsBackedUpAndRewrittenOnce)
{
    // Here the old form lies under the new file's own name, so converting overwrites it. That is
    // why this case makes a backup and the one above does not.
    ASSERT_TRUE(qemtest::WriteFile(Path(), "[blacklist]\nB:8012\n"));
    {
        ConfigHandlerWsddConfig handler(mPath, 1.0, 0);
        EXPECT_EQ(Describe(handler.loadConfig()->GetBlacklist()), (Entries{"B|8012|CHANNEL|"}));
    }
    EXPECT_EQ(qemtest::ReadFile(Path() + ".backup"), "[blacklist]\nB:8012\n");
    // Kept to compare byte for byte after the second handler.
    const std::string converted = qemtest::ReadFile(Path());

    // A second conversion finds the group and does nothing.
    QemLog::Capture log;
    ConfigHandlerWsddConfig again(mPath, 1.0, 0);
    EXPECT_EQ(qemtest::ReadFile(Path()), converted);
    EXPECT_TRUE(log.Entries().empty());
    // Without a version there is no conversion at all.
    ASSERT_TRUE(qemtest::WriteFile(Path(), "[static]\nA:1\n"));
    // A negative version gives no version group, and the old text has to stay exactly as written.
    ConfigHandlerWsddConfig unversioned(mPath, -1.0, 0);
    EXPECT_EQ(qemtest::ReadFile(Path()), "[static]\nA:1\n");
}

TEST_F(WsddConfig, NoBackupNoConversion)
{
    ASSERT_TRUE(qemtest::WriteFile(Path(), "[static]\nA:8011\n"));
    // A backup that already exists blocks the copy. It is not overwritten, and without a new
    // backup the file itself is not converted, so both texts must survive.
    ASSERT_TRUE(qemtest::WriteFile(Path() + ".backup", "an older backup"));
    QemLog::Capture log;
    ConfigHandlerWsddConfig handler(mPath, 1.0, 0);
    EXPECT_TRUE(log.Has("Could not copy file: " + Path() + " use new file with empty default list.\n"));
    EXPECT_TRUE(log.HasPart("stopped: no backup could be made"));
    EXPECT_EQ(qemtest::ReadFile(Path()), "[static]\nA:8011\n");
    EXPECT_EQ(qemtest::ReadFile(Path() + ".backup"), "an older backup");
}

TEST_F(WsddConfig, NeitherFileExists)
{
    QemLog::Capture log;
    ConfigHandlerWsddConfig handler(mPath, 1.0, 0);
    const auto entries = log.Entries();
    // Ends the test on a wrong count, since entries[0] is read next.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "Could not open config file for conversion: " + Path() + " \n Default settings are written.");
    EXPECT_EQ(entries[0].level, QemCore::LogImportant);
    EXPECT_EQ(entries[0].module, "Config");
    // Neither building the handler nor loading, further down, creates the file.
    EXPECT_FALSE(std::filesystem::exists(Path()));

    // Drops the constructor's entry, so that what follows looks at loading alone.
    log.Clear();
    const auto config = handler.loadConfig();
    EXPECT_TRUE(log.Has("Load Settings from non existent file " + Path() +
                        ". Prepare for standard Config object Type: wsddclient"));
    EXPECT_TRUE(config->GetStaticList().mEntries.isEmpty());
    EXPECT_FALSE(std::filesystem::exists(Path()));
}

TEST_F(WsddConfig, UnreadableOldFileIsLeftAlone)
{
    // The configuration path is a folder: not a regular file, and the old
    // file cannot be copied onto it.
    std::filesystem::create_directories(Path());
    ASSERT_TRUE(qemtest::WriteFile(mLegacyPath.toStdString(), "[static]\nA:8011\n"));
    QemLog::Capture log;
    // Both steps fail in turn, the copy onto the folder and then the opening of it, and each
    // leaves its own message. The constructor still returns normally.
    ConfigHandlerWsddConfig handler(mPath, 1.0, 0);
    EXPECT_TRUE(log.Has("Could not copy file: " + Path() + " use new file with empty default list.\n"));
    EXPECT_TRUE(log.Has("Could open file to read legacy settings.\n"));
    EXPECT_TRUE(std::filesystem::is_directory(Path()));
    EXPECT_EQ(qemtest::ReadFile(mLegacyPath.toStdString()), "[static]\nA:8011\n");
}

}  // namespace
