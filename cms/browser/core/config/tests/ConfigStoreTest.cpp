// The versioned configuration store and its version numbers. Fixtures are
// written by hand in the file format: root "cms", "config" elements, one
// element per section and entry, "e" items.
#include "cms/browser/core/config/ConfigStore.h"
#include "cms/browser/core/tree/VersionNumber.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using cms::ConfigStore;
using cms::VersionNumber;

// Both sides are compared as text, so a mismatch prints the two versions in full. An empty {}
// stands for the default VersionNumber, which is what unreadable text has to give.
TEST(VersionNumber, FromString)
{
    struct Case {
        const char* text;
        VersionNumber expected;
    } cases[] = {
        {"1.2", {1, 2, 0, 0}},
        {"1.2.", {}},
        {"1.2.3.4.5", {1, 2, 3, 4}},
        {"1.2.3.x.5", {}},
        {"", {}},
        {"1.x", {}},
        {"10", {10, 0, 0, 0}},
        {"-3.0.0.1", {-3, 0, 0, 1}},
        {"99999999999.1", {}},  // does not fit 32 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionNumber::FromString(QString::fromLatin1(c.text)).ToString(), c.expected.ToString()) << c.text;
    // The loop compares failed parses with a default VersionNumber, so a changed default would
    // pass there. This line pins the value itself.
    EXPECT_EQ(VersionNumber().ToString(), QStringLiteral("-1.-1.-1.-1"));
}

TEST(VersionNumber, Ordering)
{
    const VersionNumber a(1, 4, 2, 0);
    EXPECT_TRUE(a >= VersionNumber(1, 4, 2, 0));
    EXPECT_TRUE(a <= VersionNumber(1, 4, 2, 0));
    EXPECT_FALSE(a < VersionNumber(1, 4, 2, 0));
    // Parts compare as numbers from the left. The second part decides here, 10 against 9, and the
    // later nines don't count; compared as text, "1.10" would sort below "1.9".
    EXPECT_TRUE(VersionNumber(1, 10, 0, 0) > VersionNumber(1, 9, 9, 9));
    EXPECT_TRUE(VersionNumber(1, 9, 9, 9) < VersionNumber(1, 10, 0, 0));
    EXPECT_FALSE(VersionNumber(1, 9, 9, 9) >= VersionNumber(1, 10, 0, 0));
    EXPECT_TRUE(VersionNumber(0, 0, 0, 9) < VersionNumber(0, 0, 1, 0));
    // Unreadable versions are below every real one.
    EXPECT_TRUE(VersionNumber::FromString(QString()) < VersionNumber(0, 0, 0, 0));
}

class ConfigStoreTest : public ::testing::Test {
protected:
    QString Write(const char* xml)
    {
        EXPECT_TRUE(qemtest::WriteFile(path.toStdString(), xml));
        return path;
    }
    // The document of the file; its elements need it alive.
    QDomDocument Document()
    {
        // Parsed straight from disk without ConfigStore, so a check on it sees what was really
        // written and not what a store remembers.
        QDomDocument document;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(document.setContent(&file));
        return document;
    }
    // The raw bytes, for checks on things a parser would hide, such as the XML declaration, the
    // encoding or the exact text of a broken file.
    std::string Contents() { return qemtest::ReadFile(path.toStdString()); }

    // Has to stay above path, whose initializer calls dir.File(): members are initialized in the
    // order of their declaration.
    qemtest::TempDir dir;
    QString path = QString::fromStdString(dir.File("BrowserCore.data"));
    QemLog::Capture capture;
};

TEST_F(ConfigStoreTest, ValuesListsAndMaps)
{
    Write(R"(<cms version="3.3.0.0" last_version="3.3.0.0">
  <config name="peer">
    <network><uid t="value"><e>{ABC}</e></uid><empty t="value"/></network>
    <jobs>
      <defrag_copy t="value"><e>1</e><e>ignored</e></defrag_copy>
      <hosts t="list"><e>one</e><e>two</e></hosts>
      <m t="list"><e>[quildo type=hashmap version=1]</e><e>a --///-- 1</e><e>b</e><e>c --///-- x --///-- y</e></m>
      <untyped><e>text</e></untyped>
    </jobs>
  </config>
</cms>)");
    ConfigStore store(QStringLiteral("peer"), path, ConfigStore::SecondLocation);
    ASSERT_TRUE(store.IsLoaded());
    EXPECT_FALSE(store.HasValue(QStringLiteral("uid")));  // no current section yet
    // The fallback is returned although the file does hold a uid under network: lookups see the
    // current section and don't search the others.
    EXPECT_EQ(store.GetString(QStringLiteral("uid"), QStringLiteral("dflt")), QStringLiteral("dflt"));

    store.SelectSection(QStringLiteral("network"));
    EXPECT_EQ(store.GetString(QStringLiteral("uid")), QStringLiteral("{ABC}"));
    EXPECT_FALSE(store.HasValue(QStringLiteral("empty")));  // a value without e is ignored

    ASSERT_TRUE(store.SelectExistingSection(QStringLiteral("jobs")));
    // A value is the text of its first e item; the second one, "ignored", is passed over.
    EXPECT_EQ(store.GetString(QStringLiteral("defrag_copy")), QStringLiteral("1"));
    // An element without a t attribute reads like one with t="value".
    EXPECT_EQ(store.GetString(QStringLiteral("untyped")), QStringLiteral("text"));
    EXPECT_EQ(store.GetList(QStringLiteral("hosts")), QStringList({"one", "two"}));
    // The first item is a header that marks the list as a map and is no entry itself. The others
    // are split at the first " --///-- ", so "c --///-- x --///-- y" gives key c and value "x
    // --///-- y". Item "b" has no separator and is left out, which makes two entries out of four
    // items.
    const QHash<QString, QString> map = store.GetMap(QStringLiteral("m"));
    EXPECT_EQ(map.size(), 2);
    EXPECT_EQ(map.value(QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_EQ(map.value(QStringLiteral("c")), QStringLiteral("x --///-- y"));
    // Read as a list, the same entry gives its raw items, with the header and the item that has no
    // separator.
    EXPECT_EQ(store.GetList(QStringLiteral("m")).size(), 4);

    // A failed selection also drops the current section. Were jobs still selected, the SetValue
    // below would store k there.
    EXPECT_FALSE(store.SelectExistingSection(QStringLiteral("nothing")));
    store.SetValue(QStringLiteral("k"), QStringLiteral("v"));  // no current section: nothing
    EXPECT_FALSE(store.HasValue(QStringLiteral("k")));
    // Selects a valid section again, so that the empty key is the one reason left for the next
    // SetValue to do nothing.
    store.SelectSection(QStringLiteral("jobs"));
    store.SetValue(QString(), QStringLiteral("v"));  // empty key: nothing
    EXPECT_FALSE(store.HasValue(QString()));
}

TEST_F(ConfigStoreTest, VersionMarksOnSave)
{
    const std::pair<const char*, const char*> cases[] = {
        {"4.0.0.0", "4.0.0.0"},
        {"2.0.0.0", "3.3.0.0"},
        {"junk", "3.3.0.0"},
    };
    for (const auto& c : cases) {
        Write((std::string("<cms version=\"") + c.first + "\" last_version=\"9.9.9.9\"><config name=\"peer\"/></cms>")
                  .c_str());
        ConfigStore store(QStringLiteral("peer"), path, ConfigStore::SecondLocation);
        ASSERT_TRUE(store.IsLoaded());
        // The file has no network section. SelectSection accepts the name all the same, and the
        // value set next has a place to go, where SelectExistingSection would return false.
        store.SelectSection(QStringLiteral("network"));
        store.SetValue(QStringLiteral("uid"), QStringLiteral("{X}"));
        ASSERT_TRUE(store.Save());
        const QDomDocument document = Document();
        const QDomElement root = document.documentElement();
        EXPECT_EQ(root.attribute("version"), QString::fromLatin1(c.second)) << c.first;
        EXPECT_EQ(root.attribute("last_version"), QStringLiteral("3.3.0.0"));
    }
    // A new file: a cms root without version gets both marks.
    QFile::remove(path);
    ConfigStore fresh(QStringLiteral("peer"), path, ConfigStore::SecondLocation);
    // A missing file counts as not loaded, yet the store stays usable and its Save creates the
    // file.
    EXPECT_FALSE(fresh.IsLoaded());
    ASSERT_TRUE(fresh.Save());
    const QDomDocument document = Document();
    EXPECT_EQ(document.documentElement().attribute("version"), QStringLiteral("3.3.0.0"));
    // The config element is written with the store's name even though no value was ever set.
    EXPECT_EQ(document.documentElement().firstChildElement("config").attribute("name"), QStringLiteral("peer"));
}

TEST_F(ConfigStoreTest, SecondConfigElementSurvivesASave)
{
    Write(R"(<cms version="3.3.0.0"><config name="first"><a><k t="value"><e>1</e></k></a></config><config name="other"><b><k t="list"><e>keep</e></k></b></config></cms>)");
    {
        // Without 0x4 the first config element is the store's, whatever its name.
        ConfigStore store(QStringLiteral("peer"), path, ConfigStore::SecondLocation);
        // The store is called "peer" and no element has that name, so loading shows that the name
        // was not compared.
        ASSERT_TRUE(store.IsLoaded());
        store.SelectSection(QStringLiteral("a"));
        EXPECT_EQ(store.GetString(QStringLiteral("k")), QStringLiteral("1"));
        // The number is stored as its decimal text and reads back from the file as "2".
        store.SetValue(QStringLiteral("k"), 2);
        ASSERT_TRUE(store.Save());
    }
    const QDomDocument document = Document();
    QDomElement first = document.documentElement().firstChildElement("config");
    // Saving replaces the content of the element the store took but leaves its name, so "first"
    // does not turn into "peer".
    EXPECT_EQ(first.attribute("name"), QStringLiteral("first"));
    EXPECT_EQ(first.firstChildElement("a").firstChildElement("k").text(), QStringLiteral("2"));
    QDomElement other = first.nextSiblingElement("config");
    EXPECT_EQ(other.attribute("name"), QStringLiteral("other"));
    // The entry of the other element has to keep its type as well as its text; with the t
    // attribute lost it would read as a single value.
    EXPECT_EQ(other.firstChildElement("b").firstChildElement("k").attribute("t"), QStringLiteral("list"));
    EXPECT_EQ(other.firstChildElement("b").firstChildElement("k").text(), QStringLiteral("keep"));

    // With 0x4 the store finds its own element by name; a missing one fails.
    ConfigStore other2(QStringLiteral("other"), path, ConfigStore::SecondLocation | ConfigStore::MatchName);
    ASSERT_TRUE(other2.IsLoaded());
    other2.SelectSection(QStringLiteral("b"));
    EXPECT_EQ(other2.GetList(QStringLiteral("k")), QStringList({"keep"}));
    ConfigStore none(QStringLiteral("none"), path, ConfigStore::SecondLocation | ConfigStore::MatchName);
    EXPECT_FALSE(none.IsLoaded());
}

TEST_F(ConfigStoreTest, WrittenFileReadsBack)
{
    QFile::remove(path);
    {
        // With NoRead the store counts as loaded although the file was just removed. Without that
        // flag a missing file gives IsLoaded() false.
        ConfigStore store(QStringLiteral("peer"), path, ConfigStore::NoRead | ConfigStore::SecondLocation);
        EXPECT_TRUE(store.IsLoaded());
        store.SelectSection(QStringLiteral("jobs"));
        // These characters have a meaning in XML markup and must come back unchanged after
        // escaping and parsing.
        store.SetValue(QStringLiteral("defrag_move"), QStringLiteral("1 & <2> \"3\""));
        // The empty item must keep its place between the others, and an item that looks like a map
        // header must stay a plain item when the entry is read as a list.
        store.SetList(QStringLiteral("list"), {"x", "", "[quildo type=hashmap]", QString::fromUtf8("\u00e9")});
        store.SetValue(QStringLiteral("bad key"), QStringLiteral("skipped"));  // no XML name
        // XML 1.0 has no way to hold the character U+0001, not even as a character reference, so
        // the whole entry is left out instead of making the file unreadable.
        store.SetValue(QStringLiteral("ctl"), QStringLiteral("a\x01"));       // no XML text
        // An XML name can't start with a digit. The section is dropped together with its values,
        // though the key "k" alone would be fine.
        store.SelectSection(QStringLiteral("1section"));
        store.SetValue(QStringLiteral("k"), QStringLiteral("skipped"));
        // Entries that can't be written are skipped and logged; they don't make the save fail or
        // hold back the good ones.
        ASSERT_TRUE(store.Save());
    }
    EXPECT_TRUE(capture.HasPart("\"jobs/bad key\" cannot be written as XML"));
    EXPECT_TRUE(capture.HasPart("\"1section\" cannot be written as XML"));
    // A second store reads the file, so the values below come from disk and not from the memory of
    // the store that wrote them.
    ConfigStore back(QStringLiteral("peer"), path, ConfigStore::SecondLocation);
    ASSERT_TRUE(back.IsLoaded());
    ASSERT_TRUE(back.SelectExistingSection(QStringLiteral("jobs")));
    EXPECT_EQ(back.GetString(QStringLiteral("defrag_move")), QStringLiteral("1 & <2> \"3\""));
    EXPECT_EQ(back.GetList(QStringLiteral("list")),
              QStringList({"x", "", "[quildo type=hashmap]", QString::fromUtf8("\u00e9")}));
    EXPECT_FALSE(back.HasValue(QStringLiteral("ctl")));
    EXPECT_FALSE(back.SelectExistingSection(QStringLiteral("1section")));
}

TEST_F(ConfigStoreTest, FileOfAnotherEncodingIsWrittenInUtf8)
{
    // "caf\xe9" in ISO 8859-1, and a line break made of '\r' and '\n' in a value.
    Write("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<cms><config name=\"peer\"><s><k t=\"value\"><e>caf\xe9</e>"
          "</k></s></config><config name=\"x\"><t><k t=\"value\"><e>\xe9t\xe9</e></k></t></config></cms>");
    {
        ConfigStore store(QStringLiteral("peer"), path, ConfigStore::SecondLocation);
        ASSERT_TRUE(store.IsLoaded());
        store.SelectSection(QStringLiteral("s"));
        // The byte E9 is decoded by the encoding the file declares; read as UTF-8 it would be
        // malformed.
        EXPECT_EQ(store.GetString(QStringLiteral("k")), QString::fromUtf8("caf\u00e9"));
        // XML parsers turn a literal "\r\n" into "\n", so the carriage return has to be written in
        // a form that survives parsing for the check on crlf below to hold.
        store.SetValue(QStringLiteral("crlf"), QStringLiteral("a\r\nb"));
        ASSERT_TRUE(store.Save());
    }
    // The old declaration must not be kept: it would name ISO-8859-1 over UTF-8 bytes. Without
    // one, XML parsers assume UTF-8.
    EXPECT_EQ(Contents().find("<?xml"), std::string::npos);
    EXPECT_NE(Contents().find("caf\xc3\xa9"), std::string::npos);
    ConfigStore back(QStringLiteral("peer"), path, ConfigStore::SecondLocation);
    back.SelectSection(QStringLiteral("s"));
    EXPECT_EQ(back.GetString(QStringLiteral("k")), QString::fromUtf8("caf\u00e9"));
    EXPECT_EQ(back.GetString(QStringLiteral("crlf")), QStringLiteral("a\r\nb"));
    // This element did not belong to the saving store, but it has to be converted too: E9 bytes
    // copied as they were would break the UTF-8 file.
    ConfigStore other(QStringLiteral("x"), path, ConfigStore::SecondLocation | ConfigStore::MatchName);
    other.SelectSection(QStringLiteral("t"));
    EXPECT_EQ(other.GetString(QStringLiteral("k")), QString::fromUtf8("\u00e9t\u00e9"));
}

TEST_F(ConfigStoreTest, SaveAfterTheFileChanged)
{
    // The store saves over what the file holds at that moment, not what it
    // held when the store read it.
    Write(R"(<cms><config name="peer"><s><k t="value"><e>1</e></k></s></config></cms>)");
    ConfigStore store(QStringLiteral("peer"), path, ConfigStore::SecondLocation);
    ASSERT_TRUE(store.Save());
    // The peer element is empty here, so the section s found after the next save can come only
    // from the store's memory, while the version and the element "added" come from the new file.
    Write(R"(<cms version="5.0.0.0"><config name="peer"/><config name="added"><a/></config></cms>)");
    ASSERT_TRUE(store.Save());
    const QDomDocument document = Document();
    EXPECT_EQ(document.documentElement().attribute("version"), QStringLiteral("5.0.0.0"));
    EXPECT_EQ(document.documentElement().lastChildElement("config").attribute("name"), QStringLiteral("added"));
    EXPECT_EQ(document.documentElement().firstChildElement("config").firstChildElement("s").text(),
              QStringLiteral("1"));
}

TEST_F(ConfigStoreTest, BadFilesLoadNothingAndStayOnDisk)
{
    struct Case {
        const char* name;
        const char* xml;
        const char* logged;
    } cases[] = {
        {"not XML", "<cms><config name=\"peer\">", "is not valid XML"},
        {"other root", "<settings><config name=\"peer\"/></settings>", "has no config element"},
        {"no config", "<cms><other/></cms>", "has no config element"},
    };
    for (const Case& c : cases) {
        Write(c.xml);
        // Without this, the message of an earlier case could satisfy the checks on the log, as two
        // cases expect the same text.
        capture.Clear();
        ConfigStore store(QStringLiteral("peer"), path, ConfigStore::FirstLocation | ConfigStore::SecondLocation);
        EXPECT_FALSE(store.IsLoaded()) << c.name;
        EXPECT_FALSE(store.SelectExistingSection(QStringLiteral("config"))) << c.name;
        EXPECT_TRUE(capture.HasPart(c.logged)) << c.name;
        EXPECT_TRUE(capture.HasPart("store \"peer\"")) << c.name;
        // Opening a store must not repair or replace a file it can't read.
        EXPECT_EQ(Contents(), c.xml) << c.name;
    }

    // A document without the store's element leaves loaded values as they were.
    Write(R"(<cms><config name="peer"><s><k t="value"><e>kept</e></k></s></config></cms>)");
    ConfigStore store(QStringLiteral("peer"), path, ConfigStore::SecondLocation);
    ASSERT_TRUE(store.IsLoaded());
    QDomDocument bad;
    ASSERT_TRUE(bad.setContent(QStringLiteral("<cms/>")));
    // LoadDocument has to find the element before it gives up the old values; clearing first would
    // lose "kept" on this failure.
    EXPECT_FALSE(store.LoadDocument(bad));
    store.SelectSection(QStringLiteral("s"));
    EXPECT_EQ(store.GetString(QStringLiteral("k")), QStringLiteral("kept"));
}

TEST_F(ConfigStoreTest, SaveFlagsAndFailedSaves)
{
    const char* original = R"(<cms version="3.3.0.0"><config name="peer"/></cms>)";
    Write(original);
    ConfigStore never(QStringLiteral("peer"), path, ConfigStore::SecondLocation | ConfigStore::NoWrite);
    never.SelectSection(QStringLiteral("s"));
    never.SetValue(QStringLiteral("k"), 1);
    // With NoWrite, Save reports success without touching the file, so its result alone doesn't
    // tell a caller that values reached the disk.
    EXPECT_TRUE(never.Save());
    EXPECT_EQ(Contents(), original);

    // Without a location flag the path isn't used at all: the file exists and is valid, but both
    // loading and saving fail.
    ConfigStore nowhere(QStringLiteral("peer"), path, 0);  // no location
    EXPECT_FALSE(nowhere.IsLoaded());
    EXPECT_FALSE(nowhere.Save());
    EXPECT_EQ(Contents(), original);

    // A folder that cannot be written: the save fails and the old file stays whole.
    const QString folder = QString::fromStdString(dir.File("locked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString lockedPath = folder + "/BrowserCore.data";
    ASSERT_TRUE(qemtest::WriteFile(lockedPath.toStdString(), original));
    // Takes away write permission on the folder, not on the file. On POSIX systems creating or
    // renaming a file needs that permission, while overwriting an existing one doesn't, so this
    // stops a save that goes through a new file.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    ConfigStore locked(QStringLiteral("peer"), lockedPath, ConfigStore::FirstLocation | ConfigStore::SecondLocation);
    ASSERT_TRUE(locked.IsLoaded());
    locked.SelectSection(QStringLiteral("s"));
    locked.SetValue(QStringLiteral("k"), 1);
    if (!QFileInfo(folder).isWritable()) {  // not when the tests run as root
        EXPECT_FALSE(locked.Save());
        EXPECT_EQ(qemtest::ReadFile(lockedPath.toStdString()), original);
    }
    // Gives the write permission back, since the files in the folder can't be deleted without it.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(ConfigStoreTest, RegistryKeepsTheFirstOpen)
{
    Write(R"(<cms><config name="peer"><network><uid t="value"><e>{R}</e></uid></network></config></cms>)");
    // Opened stores stay findable by name beyond the call that opened them, so these names have to
    // differ from those used elsewhere in the same process.
    const QString name = QStringLiteral("registry-test");
    EXPECT_EQ(ConfigStore::Find(name), nullptr);
    EXPECT_TRUE(ConfigStore::Open(name, path, ConfigStore::SecondLocation));
    ConfigStore* store = ConfigStore::Find(name);
    ASSERT_NE(store, nullptr);
    // A second open of the name returns the first store's flag; path and flags are ignored.
    EXPECT_TRUE(ConfigStore::Open(name, path + ".missing", 0));
    EXPECT_EQ(ConfigStore::Find(name), store);
    EXPECT_EQ(store->Path(), path);
    store->SelectSection(QStringLiteral("network"));
    EXPECT_EQ(store->GetString(QStringLiteral("uid")), QStringLiteral("{R}"));

    const QString missing = QStringLiteral("registry-missing");
    EXPECT_FALSE(ConfigStore::Open(missing, path + ".missing", ConfigStore::SecondLocation));
    // NoRead would make a new store count as loaded. The answer is still false, so the failed
    // first open has kept the name and its result, and a later open with better arguments doesn't
    // replace it.
    EXPECT_FALSE(ConfigStore::Open(missing, path, ConfigStore::NoRead | ConfigStore::SecondLocation));
}

}  // namespace
