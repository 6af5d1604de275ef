// The configuration objects: their "config" documents and their INI groups.
#include "cms/browser/core/config/ConfigObjects.h"
#include "platform/os/ProtectedData.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QSettings>

namespace {

using cms::ConfigAmt;
using cms::ConfigImpersonation;
using cms::ConfigJobProxy;
using cms::ConfigScan;
using cms::ProxyEntry;

// Malformed XML is reported with its text, but the test goes on with the document as the parser
// left it.
QDomDocument ParseConfigXml(const QString& xml)
{
    QDomDocument document;
    EXPECT_TRUE(document.setContent(xml)) << xml.toStdString();
    return document;
}

// Gives each test its own folder, INI file, protection key and log capture, so no test sees
// another's settings or passwords. Write and Read go through a newly opened QSettings each time,
// so values have to pass through the file format.
class ConfigObjectsTest : public ::testing::Test {
protected:
    // The INI file as a handler opens it: its own group entered.
    std::unique_ptr<QSettings> Open(const std::string& content = std::string())
    {
        // Without content the file stays as the previous step left it, which lets Read see what
        // Write stored.
        if (!content.empty()) {
            EXPECT_TRUE(qemtest::WriteFile(iniFile, content));
        }
        auto settings = std::make_unique<QSettings>(QString::fromStdString(iniFile), QSettings::IniFormat);
        settings->beginGroup(QStringLiteral("1.1"));
        return settings;
    }
    template <class Config>
    void Write(const Config& config)
    {
        auto settings = Open();
        config.toSettings(*settings);
        // Leaves the group entered by Open, then sync puts the values on disk, where tests also
        // read the file as plain text.
        settings->endGroup();
        settings->sync();
    }
    template <class Config>
    void Read(Config& config)
    {
        auto settings = Open();
        config.fromSettings(*settings);
        EXPECT_EQ(settings->group(), QStringLiteral("1.1"));  // every group it entered is left
    }

    // Declared first because the INI path and the key path below are built from it; members are
    // initialised in this order and destroyed in reverse.
    qemtest::TempDir dir;
    std::string iniFile = dir.File("Config.conf");
    qemtest::ScopedEnv key{"QEM_PROTECTION_KEY_FILE", dir.File("protection.key")};
    QemLog::Capture capture;
};

TEST_F(ConfigObjectsTest, Envelope)
{
    ConfigScan scan;
    ConfigAmt amt;

    // Into an empty document: a "result" root; two objects share it in call order.
    QDomDocument result;
    scan.toXml(result);
    amt.toXml(result);
    QDomElement root = result.documentElement();
    EXPECT_EQ(root.tagName(), "config");
    EXPECT_EQ(root.attribute("type"), "result");
    // Both objects added their category to one root; a second "config" root would not be possible
    // in one document.
    EXPECT_EQ(root.elementsByTagName("category").count(), 2);
    EXPECT_EQ(root.firstChildElement("category").attribute("type"), "scan");
    EXPECT_EQ(root.lastChildElement("category").attribute("type"), "amt");

    // Into a query document: appended to the query root unchanged.
    QDomDocument query;
    amt.appendQueryCategory(query);
    scan.appendQueryCategory(query);
    ConfigJobProxy().appendQueryCategory(query);
    EXPECT_EQ(query.documentElement().attribute("type"), "query");
    EXPECT_EQ(query.documentElement().lastChildElement().attribute("subtype"), "proxy");
    // A query only names the category; values appear in results alone.
    EXPECT_FALSE(query.documentElement().firstChildElement().hasChildNodes());
    scan.toXml(query);
    EXPECT_EQ(query.documentElement().attribute("type"), "query");
    // Three query categories and the one toXml has just added; the root's type stays "query".
    EXPECT_EQ(query.documentElement().elementsByTagName("category").count(), 4);

    // Query roots are not read; only the first match is.
    ConfigScan read;
    // 77 is a marker: it must survive the refused read below, which shows that a failed fromXml
    // changes nothing.
    read.PollInterval = 77;
    EXPECT_FALSE(read.fromXml(ParseConfigXml("<config type=\"query\"><category type=\"scan\"/></config>")));
    EXPECT_EQ(read.PollInterval, 77);
    // Value 1 sits under a query root and is passed over, 2 is the first match, and 3 and 4 are
    // later matches in the same root and in another one.
    QDomDocument two = ParseConfigXml(
        "<r><config type=\"query\"><category type=\"scan\"><pollingInterval>1</pollingInterval></category></config>"
        "<config type=\"result\"><category type=\"scan\"><pollingInterval>2</pollingInterval></category>"
        "<category type=\"scan\"><pollingInterval>3</pollingInterval></category></config>"
        "<config type=\"result\"><category type=\"scan\"><pollingInterval>4</pollingInterval></category></config></r>");
    EXPECT_TRUE(read.fromXml(two.documentElement()));
    EXPECT_EQ(read.PollInterval, 2);

    // Copies carry the tag and share nothing.
    scan.SetHandlerValue(9);
    scan.IncludeList = QStringList{"a/"};
    auto copy = scan.clone();
    // Changed after cloning: a copy that shared its list would now hold "b/" too.
    scan.IncludeList.append("b/");
    EXPECT_EQ(copy->GetHandlerValue(), 9);
    EXPECT_EQ(static_cast<ConfigScan&>(*copy).IncludeList, QStringList{"a/"});
    // Unlike clone, create starts afresh, so the tag 9 is not carried over.
    EXPECT_EQ(scan.create()->GetHandlerValue(), 0);
}

TEST_F(ConfigObjectsTest, ProxyJob)
{
    ConfigJobProxy proxy;
    // An unknown name is answered with a default entry, not with an error.
    const ProxyEntry missing = proxy.GetProxy("Preview");
    EXPECT_EQ(missing.Type, "MPEG1");
    EXPECT_EQ(missing.Rate, 25.0);
    EXPECT_EQ(missing.Width, 320u);
    EXPECT_EQ(missing.Height, 240u);
    EXPECT_TRUE(missing.MountPointPrefix);

    // INI elements without a name become one "Unknown" entry; a missing
    // DefaultPath reads as "" (no folder "V:" here).
    Open("[1.1]\nJob\\Proxy\\AutoEnabled=true\nJob\\Proxy\\ProxyList\\size=2\n"
         "Job\\Proxy\\ProxyList\\1\\Width=100\nJob\\Proxy\\ProxyList\\2\\Width=200\n");
    Read(proxy);
    EXPECT_TRUE(proxy.AutoEnabled);
    EXPECT_EQ(proxy.DefaultPath, "");
    // Both unnamed elements fall on the name "Unknown", and the later one replaces the earlier, so
    // the width is 200 and not 100.
    ASSERT_EQ(proxy.Proxies().size(), 1u);
    EXPECT_EQ(proxy.Proxies()[0].Name, "Unknown");
    EXPECT_EQ(proxy.Proxies()[0].Width, 200u);

    // XML: a bare "proxy" gives zero values (MountPointPrefix false too);
    // reading twice keeps one entry per name; another subtype is not read.
    const QString xml = "<config type=\"result\"><category type=\"job\" subtype=\"proxy\">"
                        "<autoenabled value=\"1\"/><defaultpath value=\"D:/p/\"/><proxy type=\"Bare\"/>"
                        "<proxy type=\"Preview\"><path value=\"P:/\"/><rate value=\"29.97\"/><height value=\"576\"/>"
                        "<quality value=\"-3\"/><mountpointprefix value=\"1\"/></proxy></category></config>";
    ConfigJobProxy read;
    ASSERT_TRUE(read.fromXml(ParseConfigXml(xml)));
    ASSERT_TRUE(read.fromXml(ParseConfigXml(xml)));
    ASSERT_EQ(read.Proxies().size(), 2u);
    // These zeros are what was read, in contrast to the defaults of an unknown name above, where
    // the width is 320 and the type "MPEG1".
    const ProxyEntry bare = read.GetProxy("Bare");
    EXPECT_EQ(bare.Type, "");
    EXPECT_EQ(bare.Width, 0u);
    EXPECT_EQ(bare.Rate, 0.0);
    EXPECT_FALSE(bare.MountPointPrefix);
    // The quality is signed and passes through unclamped.
    EXPECT_EQ(read.GetProxy("Preview").Quality, -3);
    EXPECT_EQ(read.GetProxy("Preview").Rate, 29.97);
    EXPECT_FALSE(ConfigJobProxy().fromXml(
        ParseConfigXml("<config type=\"result\"><category type=\"job\" subtype=\"copy\"/></config>")));

    // Round trips through XML and INI.
    QDomDocument document;
    // An empty document gets a "result" root, which is what lets fromXml accept it again below.
    read.toXml(document);
    EXPECT_EQ(document.documentElement().firstChildElement().attribute("subtype"), "proxy");
    ConfigJobProxy back;
    ASSERT_TRUE(back.fromXml(document));
    EXPECT_EQ(back.GetProxy("Preview").Rate, 29.97);
    EXPECT_EQ(back.GetProxy("Preview").Height, 576u);
    EXPECT_EQ(back.DefaultPath, "D:/p/");
    Write(back);
    ConfigJobProxy ini;
    Read(ini);
    EXPECT_TRUE(ini.AutoEnabled);
    // The XML values now go through the INI array as well; "Preview" comes after "Bare", so it is
    // looked up at index 1.
    ASSERT_EQ(ini.Proxies().size(), 2u);
    EXPECT_EQ(ini.Proxies()[1].Path, "P:/");
    EXPECT_EQ(ini.Proxies()[1].Quality, -3);
    EXPECT_EQ(ini.Proxies()[1].Rate, 29.97);
}

TEST_F(ConfigObjectsTest, ScanWorkerThreadsClamp)
{
    // Each pair is the requested count and the expected one: below 2 rises to 2, above 12 falls to
    // 12, and the bounds themselves are kept.
    const std::pair<int, int> cases[] = {{0, 2}, {1, 2}, {2, 2}, {8, 8}, {12, 12}, {16, 12}};
    for (const auto& c : cases)
        EXPECT_EQ(ConfigScan::ClampedWorkerThreads(c.first), c.second) << c.first;
    // Three states: -1 before any read, 0 after a read without the group "Scan", 1 after one with
    // it.
    EXPECT_EQ(ConfigScan().Configured, -1);
}

TEST_F(ConfigObjectsTest, ScanSettings)
{
    ConfigScan scan;
    // Values set beforehand show whether the read without a group overwrites them.
    scan.IncludeList = QStringList{"keep/"};
    scan.PollInterval = 1234;
    Open("[1.1]\nOther\\x=1\n");
    Read(scan);  // no group "Scan": only Configured changes
    EXPECT_EQ(scan.Configured, 0);
    EXPECT_EQ(scan.IncludeList, QStringList{"keep/"});
    EXPECT_EQ(scan.PollInterval, 1234);
    QDomDocument document;
    scan.toXml(document);
    EXPECT_EQ(document.documentElement().firstChildElement().attribute("configured"), "0");

    // The array claims three entries but holds two. The missing third reads as an empty path, and
    // since each path gets a closing slash unless it has one, it becomes "/".
    Open("[1.1]\nScan\\PollInterval=0\nScan\\RefreshScanPackageSize=0\nScan\\MaxWorkerThreads=40\n"
         "Scan\\Watchfolder\\IncludeList\\size=3\nScan\\Watchfolder\\IncludeList\\1\\Dir=/media\n"
         "Scan\\Watchfolder\\IncludeList\\2\\Dir=/clips/\n");
    Read(scan);
    EXPECT_EQ(scan.Configured, 1);
    EXPECT_EQ(scan.IncludeList, (QStringList{"/media/", "/clips/", "/"}));
    // A stored interval of 0 falls back to 5000, while a package size of 0 is a value of its own
    // and is kept.
    EXPECT_EQ(scan.PollInterval, 5000);
    EXPECT_EQ(scan.RefreshScanPackageSize, 0);
    // The stored count is kept as written, beyond the limit of 12; reading does not apply
    // ClampedWorkerThreads.
    EXPECT_EQ(scan.MaxWorkerThreads, 40);

    // An empty entry is left out of the INI array (but kept in XML); empty
    // lists write arrays of size 0 and remove what an earlier write left.
    scan.IncludeList = QStringList{"a/", "", "b/"};
    scan.ShareList = QStringList{"s/"};
    QDomDocument xml;
    scan.toXml(xml);
    EXPECT_EQ(xml.elementsByTagName("include").count(), 3);
    EXPECT_EQ(xml.documentElement().firstChildElement().attribute("configured"), "1");
    Write(scan);
    ConfigScan ini;
    Read(ini);
    EXPECT_EQ(ini.IncludeList, (QStringList{"a/", "b/"}));
    EXPECT_EQ(ini.ShareList, QStringList{"s/"});
    ConfigScan empty;
    // Written over the file that still holds the three directories, so the search for "Dir=" below
    // proves that old array entries are removed.
    Write(empty);
    const std::string text = qemtest::ReadFile(iniFile);
    EXPECT_EQ(text.find("Dir="), std::string::npos) << text;
    // The object still holds the lists from its last read; arrays of size 0 must clear them.
    Read(ini);
    EXPECT_TRUE(ini.IncludeList.isEmpty());
    EXPECT_TRUE(ini.ShareList.isEmpty());
}

TEST_F(ConfigObjectsTest, ScanXml)
{
    ConfigScan scan;
    // Covers a block of another type, which is passed over, an include with an empty path, which
    // is kept, and three numbers that are zero, not a number and negative.
    ASSERT_TRUE(scan.fromXml(ParseConfigXml(
        "<config type=\"result\"><category type=\"scan\" configured=\"1\">"
        "<block type=\"other\"><include path=\"x\"/></block>"
        "<block type=\"watchfolder\"><include path=\"i1\"/><exclude path=\"e1\"/><share path=\"s1\"/>"
        "<include path=\"\"/></block>"
        "<maxworkerthreads>0</maxworkerthreads><pollingInterval>abc</pollingInterval>"
        "<refreshscanpackagesize>-1</refreshscanpackagesize></category></config>")));
    EXPECT_EQ(scan.Configured, 1);
    EXPECT_EQ(scan.IncludeList, (QStringList{"i1", ""}));
    EXPECT_EQ(scan.ExcludeList, QStringList{"e1"});
    EXPECT_EQ(scan.ShareList, QStringList{"s1"});
    // 0 threads and the text "abc" both fall back to defaults, but -1 is accepted as a package
    // size.
    EXPECT_EQ(scan.MaxWorkerThreads, ConfigScan::DefaultWorkerThreads());
    EXPECT_EQ(scan.PollInterval, 5000);
    EXPECT_EQ(scan.RefreshScanPackageSize, -1);

    QDomDocument document;
    scan.toXml(document);
    ConfigScan back;
    ASSERT_TRUE(back.fromXml(document));
    EXPECT_EQ(back.IncludeList, scan.IncludeList);
    EXPECT_EQ(back.RefreshScanPackageSize, -1);
    EXPECT_EQ(back.Configured, 1);
}

// Fills each field with a value the tests can recognise; port 8080 differs from both fallbacks, 80
// for an unknown drive and 0 for a missing port, so a lost port shows up.
awc::AmtDrive Drive(const std::string& name, const std::string& pass, std::uint16_t port = 8080)
{
    awc::AmtDrive drive;
    drive.mName = name;
    drive.mPathIsis = "//isis/" + name;
    drive.mPathAafProjects = "//aaf/" + name;
    drive.mGroupInterplay = "WG";
    drive.mIpWebService = "127.0.0.1";
    drive.mPortWebService = port;
    drive.mUser = "editor";
    drive.mPass = pass;
    drive.mSoapMsgLogging = true;
    return drive;
}

TEST_F(ConfigObjectsTest, AmtXml)
{
    ConfigAmt amt;
    amt.LocalAafPath = "L:/aaf";
    // An unknown drive comes back with usable defaults: port 80 and the object's own local path as
    // its project path.
    const awc::AmtDrive none = amt.GetDrive("nope");
    EXPECT_EQ(none.mPortWebService, 80);
    EXPECT_EQ(none.mPathAafProjects, "L:/aaf");
    EXPECT_EQ(none.mPathIsis, "");
    EXPECT_EQ(none.mPass, "");

    // A category without "localaafpath" is skipped; the port is cut to 16 bits.
    ASSERT_TRUE(amt.fromXml(ParseConfigXml(
        "<config type=\"result\"><category type=\"amt\"><drive name=\"skip\"/></category>"
        "<category type=\"amt\"><localaafpath default=\"X:/\"/>"
        "<drive name=\"A\" port_web_service=\"70000\" soap_msg_logging=\"2\" pass=\"pw\"/><drive/></category></config>")));
    EXPECT_EQ(amt.LocalAafPath, "X:/");
    ASSERT_EQ(amt.Drives().size(), 2u);
    EXPECT_EQ(amt.Drives()[0].mName, "A");
    // 70000 - 65536 = 4464.
    EXPECT_EQ(amt.Drives()[0].mPortWebService, 4464);
    EXPECT_TRUE(amt.Drives()[0].mSoapMsgLogging);
    EXPECT_EQ(amt.Drives()[0].mPass, "pw");
    // A drive element without a port reads as 0; the default of 80 belongs to GetDrive for unknown
    // names only.
    EXPECT_EQ(amt.Drives()[1].mPortWebService, 0);
    EXPECT_EQ(amt.GetDrive("A").mPortWebService, 4464);
    EXPECT_FALSE(ConfigAmt().fromXml(ParseConfigXml("<config type=\"result\"><category type=\"amt\"/></config>")));

    // Replaces the drives read above, so only one is written.
    amt.SetDrives({Drive("D1", "secret1")});
    QDomDocument document;
    amt.toXml(document);
    ConfigAmt back;
    ASSERT_TRUE(back.fromXml(document));
    ASSERT_EQ(back.Drives().size(), 1u);
    // The XML form carries the password and gives it back unchanged.
    EXPECT_EQ(back.Drives()[0].mPass, "secret1");
    EXPECT_EQ(back.Drives()[0].mGroupInterplay, "WG");
    EXPECT_EQ(back.Drives()[0].mPortWebService, 8080);
    EXPECT_EQ(ConfigAmt::PropertyNames().at(2), "Media files path(ISIS)");
}

TEST_F(ConfigObjectsTest, AmtSettingsKeepPasswordsProtected)
{
    ConfigAmt amt;
    // The explicit length 3 keeps the zero byte inside the password; built from the literal alone,
    // the string would end after "a". The empty password of the third drive is the other edge
    // case.
    amt.SetDrives({Drive("D1", "Secret-One"), Drive("D2", std::string("a\0b", 3)), Drive("D3", "")});
    amt.LocalAafPath = "L:/";
    Write(amt);
    const std::string text = qemtest::ReadFile(iniFile);
    // Looks at the raw file: the clear text must be absent and the marker of the protected form
    // present.
    EXPECT_EQ(text.find("Secret-One"), std::string::npos);
    EXPECT_NE(text.find("qemprot1:"), std::string::npos);

    ConfigAmt read;
    Read(read);
    ASSERT_EQ(read.Drives().size(), 3u);
    EXPECT_EQ(read.Drives()[0].mPass, "Secret-One");
    EXPECT_EQ(read.Drives()[1].mPass, std::string("a\0b", 3));
    EXPECT_EQ(read.Drives()[2].mPass, "");
    EXPECT_EQ(read.Drives()[1].mName, "D2");
    EXPECT_EQ(read.Drives()[0].mPortWebService, 8080);
    EXPECT_TRUE(read.Drives()[0].mSoapMsgLogging);
    EXPECT_EQ(read.LocalAafPath, "L:/");

    // An old clear password is read as it is and stored protected next time;
    // a missing port reads 0, not GetDrive's 80.
    Open("[1.1]\nAmt\\AmtDrive\\size=1\nAmt\\AmtDrive\\1\\Name=Old\nAmt\\AmtDrive\\1\\Pass=clear-pw\n");
    Read(read);
    ASSERT_EQ(read.Drives().size(), 1u);
    EXPECT_EQ(read.Drives()[0].mPass, "clear-pw");
    EXPECT_EQ(read.Drives()[0].mPortWebService, 0);
    Write(read);
    EXPECT_EQ(qemtest::ReadFile(iniFile).find("clear-pw"), std::string::npos);

    // Without a group "Amt": no drives.
    Open("[1.1]\nOther\\x=1\n");
    // The object still holds the drive "Old". Unlike ConfigScan, which keeps its lists when its
    // group is missing, this read empties the object.
    Read(read);
    EXPECT_TRUE(read.Drives().empty());
    EXPECT_EQ(read.LocalAafPath, "");
}

TEST_F(ConfigObjectsTest, AmtPasswordOfAnotherMachineLeavesTheObject)
{
    ConfigAmt amt;
    amt.SetDrives({Drive("D1", "Secret-One")});
    Write(amt);
    ConfigAmt read;
    // A drive set beforehand shows whether the failed read touches the object.
    read.SetDrives({Drive("Mine", "mine-pw")});
    {
        // Only this block uses the other key file; at its end the fixture's key is in force again.
        qemtest::ScopedEnv other("QEM_PROTECTION_KEY_FILE", dir.File("other.key"));
        Read(read);
    }
    // One password that cannot be deciphered rejects the whole read: "D1" is not taken over even
    // though its other fields are readable.
    ASSERT_EQ(read.Drives().size(), 1u);
    EXPECT_EQ(read.Drives()[0].mName, "Mine");
    EXPECT_TRUE(capture.HasPart("cannot be deciphered"));
    // The failure is logged, but neither the stored password nor the one in memory may appear in
    // any line.
    for (const std::string& line : capture.CoreTexts()) {
        EXPECT_EQ(line.find("Secret-One"), std::string::npos) << line;
        EXPECT_EQ(line.find("mine-pw"), std::string::npos) << line;
    }
}

TEST_F(ConfigObjectsTest, Impersonation)
{
    ConfigImpersonation config;
    EXPECT_EQ(config.GetUser(), "");
    EXPECT_EQ(config.GetPassword(), "");
    QDomDocument document = ParseConfigXml("<config type=\"result\"><category type=\"impersonation\"/></config>");
    const QString before = document.toString();
    // The document has a matching category, yet toXml leaves it unchanged and fromXml refuses it:
    // these credentials do not travel by XML.
    config.toXml(document);
    EXPECT_EQ(document.toString(), before);
    EXPECT_FALSE(config.fromXml(document));

    // A plain password, one with a zero byte inside, and one whose single character takes two
    // bytes in UTF-8.
    const QString passwords[] = {"run-pw", QString::fromUtf8("p\0w", 3), QString::fromUtf8("\xc3\xa4")};
    for (const QString& password : passwords) {
        ASSERT_TRUE(config.SetRunAs("svc", password));
        // Passwords are checked on a copy, so copying must carry the protected form along.
        ConfigImpersonation copy = config;
        EXPECT_EQ(copy.GetUser(), "svc");
        EXPECT_EQ(copy.GetPassword(), password);
    }
    {
        qemtest::ScopedEnv other("QEM_PROTECTION_KEY_FILE", dir.File("other.key"));
        // GetPassword deciphers at the time of the call: under another key it gives an empty
        // string, and the object itself is not harmed.
        EXPECT_EQ(config.GetPassword(), "");
    }

    // A protected form whose enciphered bytes hold a zero byte deciphers
    // completely (a fresh nonce each time: one turns up within a few tries).
    bool sawZero = false;
    for (int attempt = 0; attempt < 200 && !sawZero; ++attempt) {
        std::string stored, clear;
        ASSERT_TRUE(qemos::ProtectData("run-pw", stored));
        // The marker "qemprot1:" is nine characters long; what follows it is Base64.
        const QByteArray sealed = QByteArray::fromBase64(QByteArray::fromStdString(stored.substr(9)));
        if (!sealed.contains('\0'))
            continue;
        sawZero = true;
        ASSERT_TRUE(qemos::UnprotectData(stored, clear));
        EXPECT_EQ(clear, "run-pw");
    }
    // Without this check the loop could end after 200 tries without having tested the zero byte at
    // all.
    EXPECT_TRUE(sawZero);

    config.Required = true;
    Write(config);
    // A false flag is not written at all, and the user name, like the password, does not appear in
    // clear.
    EXPECT_EQ(qemtest::ReadFile(iniFile).find("VerificationDisabled"), std::string::npos);
    EXPECT_EQ(qemtest::ReadFile(iniFile).find("svc"), std::string::npos);
    ConfigImpersonation read;
    // Preset to true so that the read has to reset it: the missing entry counts as false.
    read.VerificationDisabled = true;
    Read(read);
    EXPECT_TRUE(read.Required);
    EXPECT_FALSE(read.VerificationDisabled);
    config.VerificationDisabled = true;
    Write(config);
    Read(read);
    EXPECT_TRUE(read.VerificationDisabled);
}

}  // namespace
