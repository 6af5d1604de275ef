// The local settings file in a temporary application-data folder: the server
// and project histories, what a read drops, what a save keeps, and what bad
// files and a missing folder do.

#include "broadcast/lib/values/ClientSettings.h"
#include "broadcast/lib/values/LocalSettings.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

// Name and state get values that differ from a fresh ServerInfo, so the history test can see that
// they are dropped.
QemCore::ServerInfo Server(const char* ip, std::uint16_t port, int channel)
{
    QemCore::ServerInfo info;
    info.mIp = ip;
    info.mPort = port;
    info.mChannel = channel;
    info.mName = "peer";
    info.mState = QemCore::ServerInfo::StateConnected;
    return info;
}

// Turns each server into one line of text, so a failed comparison is easy to read: host "a", port
// 5003 and channel 1 give "tcp:a:5003/1".
std::vector<std::string> Addresses(const QList<QemCore::ServerInfo>& servers)
{
    std::vector<std::string> addresses;
    for (const QemCore::ServerInfo& server : servers)
        addresses.push_back(server.GetAddress() + "/" + std::to_string(server.mChannel));
    return addresses;
}

// GoogleTest builds a new fixture object for each test, so every test starts with an empty
// temporary folder, which QTemporaryDir removes again at the end.
class LocalSettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mAppData.isValid());
        // The variable belongs to the whole process and still holds the previous test's folder;
        // the last argument 1 makes setenv replace it.
        setenv("QEM_USER_APPDATA", mAppData.path().toUtf8().constData(), 1);
        // These are just expected paths. Nothing is created here; the folder comes into being
        // through GetLocalSettingsFolder.
        mFolder = mAppData.path() + "/QEM/Ostrel/";
        mPath = mFolder + "LocalSettings.vcfg";
    }

    // A missing file and an empty one both give an empty array, so this cannot tell them apart.
    QByteArray Contents() const
    {
        QFile file(mPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void Put(const QByteArray& bytes) const
    {
        // The call is needed for its effect too: it creates the folder, without which opening the
        // file for writing would fail.
        ASSERT_FALSE(bc::GetLocalSettingsFolder().isEmpty());
        QFile file(mPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is closed when it goes out of scope, so the bytes are on hand for a Load made
        // after this function returns.
        file.write(bytes);
    }

    // Creates an empty file and returns its path. It has to exist because a read of the history
    // drops projects whose file is gone.
    QString Project(const char* name) const
    {
        const QString path = mAppData.path() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    QTemporaryDir mAppData;
    QString mFolder;
    QString mPath;
};

TEST_F(LocalSettingsFile, FolderAndFilesAreInTheApplicationData)
{
    EXPECT_EQ(bc::GetLocalSettingsFolder(), mFolder);
    // Nothing before the call above made this folder, so its presence shows that asking for the
    // path creates it.
    EXPECT_TRUE(QFileInfo(mFolder).isDir());
    EXPECT_EQ(bc::LocalSettings::GetFilePath(), mPath);
    EXPECT_EQ(bc::GetDefaultPresetPath(), mFolder + "Defaults.vprst");
}

TEST_F(LocalSettingsFile, EleventhServerDropsTheOldest)
{
    bc::LocalSettings settings;
    for (int i = 1; i <= 11; ++i)
        ASSERT_TRUE(settings.AddServerInfo(Server(("10.0.0." + std::to_string(i)).c_str(), 5003, 1)));
    const QList<QemCore::ServerInfo> history = settings.GetServerHistory();
    // A fatal check, since first and last below must not be called on an empty list.
    ASSERT_EQ(history.size(), 10);
    EXPECT_EQ(history.first().mIp, "10.0.0.11");
    EXPECT_EQ(history.last().mIp, "10.0.0.2");
    // Only host, port and channel are kept.
    EXPECT_EQ(history.first().mName, "");
    EXPECT_EQ(history.first().mState, QemCore::ServerInfo::StateUnknown);

    // A second object has nothing in memory, so what it loads must have been written by
    // AddServerInfo itself; Save is not called here.
    bc::LocalSettings reread;
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(Addresses(reread.GetServerHistory()), Addresses(history));
}

// Two entries match when the host is the same and either the port or the channel is the same. The
// last server shares its port with "b" and its channel with "a", yet replaces neither because its
// host differs.
TEST_F(LocalSettingsFile, MatchingServerIsReplacedAndMovesToTheFront)
{
    bc::LocalSettings settings;
    for (const QemCore::ServerInfo& server :
         {Server("a", 5003, 1), Server("b", 5003, 1), Server("a", 5003, 2), Server("b", 5004, 1),
          Server("A", 5004, 2)})
        ASSERT_TRUE(settings.AddServerInfo(server));
    // ("a", 5003, 2) replaced ("a", 5003, 1) by its port, ("b", 5004, 1)
    // replaced ("b", 5003, 1) by its channel; "A" is another host.
    EXPECT_EQ(Addresses(settings.GetServerHistory()),
              (std::vector<std::string>{"tcp:A:5004/2", "tcp:b:5004/1", "tcp:a:5003/2"}));
}

TEST_F(LocalSettingsFile, ReadDropsWhatIsNotAServerOrAReadableProject)
{
    const QString kept = Project("kept.prj");
    // Just h3 and h6 stay. h1 has its protocol in upper case, h2 an empty port, h4 no channel, and
    // h5 sits in an element with another name. The three paths go in with a single arg call, so a
    // percent sign in one path is not taken as a place marker for the next.
    Put(QString("<OstrelLocalSettings file-version=\"2\"><ServerInfoHistory>"
                "<entity><protocol>TCP</protocol><ip>h1</ip><port>1</port><channel>1</channel></entity>"
                "<entity><protocol>tcp</protocol><ip>h2</ip><port></port><channel>1</channel></entity>"
                "<entity><protocol>tcp</protocol><ip>h3</ip><port>70000</port><channel>x</channel></entity>"
                "<entity><protocol>tcp</protocol><ip>h4</ip><port>5003</port></entity>"
                "<other><protocol>tcp</protocol><ip>h5</ip><port>1</port><channel>1</channel></other>"
                "<entity><protocol>tcp</protocol><ip>h6</ip><port>65535</port><channel>-2</channel></entity>"
                "</ServerInfoHistory><ProjectFileHistory>"
                "<entity>%1</entity><entity></entity><entity>%2</entity><entity>%3</entity>"
                "</ProjectFileHistory><clientconfig><audiostreaming>false</audiostreaming></clientconfig>"
                "</OstrelLocalSettings>")
            .arg(kept, mAppData.path() + "/deleted.prj", mAppData.path())
            .toUtf8());
    bc::LocalSettings settings;
    ASSERT_TRUE(settings.Load());
    // Port 70000 reads as 0 and a channel that is no number as 0; the entry
    // stays.
    EXPECT_EQ(Addresses(settings.GetServerHistory()), (std::vector<std::string>{"tcp:h3:0/0", "tcp:h6:65535/-2"}));
    // The empty entry, the deleted file and the third path, which is a folder, are all dropped.
    EXPECT_EQ(settings.GetProjectHistory(), QStringList{kept});
    EXPECT_FALSE(settings.GetClientConfig().mAudioStreaming);
    // The element for this option is missing from clientconfig, so it keeps its default of true
    // while audio streaming is read as false.
    EXPECT_TRUE(settings.GetClientConfig().mTooltipsEnabled);
}

TEST_F(LocalSettingsFile, ProjectHistory)
{
    const QString a = Project("a.prj");
    const QString b = Project("b.prj");
    const QString c = Project("c.prj");
    // Differs from a.prj by case alone and must count as a project of its own.
    const QString upper = Project("A.prj");
    bc::LocalSettings settings;
    // After a, b and c the list is c, b, a. Adding a again moves it to the front without a
    // duplicate, giving a, c, b; then A.prj goes before it.
    for (const QString& path : {a, b, c, a, upper})
        ASSERT_TRUE(settings.AddProjectFile(path));
    EXPECT_EQ(settings.GetProjectHistory(), (QStringList{upper, a, c, b}));

    // A new project without a file name is put first and written, and the
    // next read drops it again; so does it a project whose file was deleted.
    ASSERT_TRUE(settings.AddProjectFile(""));
    EXPECT_EQ(settings.GetProjectHistory().first(), QString(""));
    // Either spelling of an empty element is accepted, as both mean the same in XML.
    EXPECT_TRUE(Contents().contains("<entity></entity>") || Contents().contains("<entity/>"));
    ASSERT_TRUE(QFile::remove(c));
    // Load replaces the list in memory with what the file yields, so the empty entry and the
    // removed c.prj disappear while the order of the others stays.
    ASSERT_TRUE(settings.Load());
    EXPECT_EQ(settings.GetProjectHistory(), (QStringList{upper, a, b}));
}

TEST_F(LocalSettingsFile, SaveWritesVersionTwoAndKeepsOtherContent)
{
    bc::LocalSettings settings;
    ASSERT_TRUE(settings.AddServerInfo(Server("10.0.0.5", 5003, 1)));
    // Taken directly after the addition, before anything else can write the file.
    const QByteArray fresh = Contents();
    EXPECT_TRUE(fresh.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OstrelLocalSettings file-version=\"2\">"))
        << fresh.constData();
    EXPECT_TRUE(fresh.contains("\n  <ServerInfoHistory>\n    <entity>\n      <protocol>tcp</protocol>\n"
                               "      <ip>10.0.0.5</ip>\n      <port>5003</port>\n      <channel>1</channel>\n"));

    // Another root name: not read, renamed at the next save, its other
    // children kept.
    Put("<OldSettings file-version=\"1\"><mine>kept</mine><ServerInfoHistory><entity><protocol>tcp</protocol>"
        "<ip>old</ip><port>1</port><channel>1</channel></entity></ServerInfoHistory></OldSettings>");
    bc::LocalSettings other;
    // A foreign root name is not an error: the load succeeds and simply yields no history.
    ASSERT_TRUE(other.Load());
    EXPECT_TRUE(other.GetServerHistory().isEmpty());
    ASSERT_TRUE(other.AddServerInfo(Server("new", 1, 1)));
    QDomDocument document;
    // The result is parsed, not compared as text, because just the structure matters from here on.
    ASSERT_TRUE(document.setContent(Contents()));
    const QDomElement root = document.documentElement();
    EXPECT_EQ(root.tagName(), QString("OstrelLocalSettings"));
    EXPECT_EQ(root.attribute("file-version"), QString("2"));
    EXPECT_EQ(root.firstChildElement("mine").text(), QString("kept"));
    // The search covers all levels, so one hit means that the old server was replaced by the new
    // one and that the empty project history added no entry.
    EXPECT_EQ(root.elementsByTagName("entity").size(), 1);
    // The client configuration is written on every save of this kind, even though nothing here has
    // changed it.
    EXPECT_FALSE(root.firstChildElement("clientconfig").isNull());
}

TEST_F(LocalSettingsFile, BrokenFileIsLoggedAndLeftAsItWas)
{
    bc::LocalSettings settings;
    ASSERT_TRUE(settings.AddServerInfo(Server("kept", 1, 1)));
    // The closing tag of ServerInfoHistory is missing, so the text is not well-formed XML.
    const QByteArray broken = "<OstrelLocalSettings><ServerInfoHistory></OstrelLocalSettings>";
    Put(broken);
    // The capture has to exist before the failing calls, or their messages would be missed.
    QemLog::Capture capture;
    EXPECT_FALSE(settings.Load());
    // Additions and saves fail as well, since saving keeps the file's other content and that
    // cannot be taken from a file that does not parse.
    EXPECT_FALSE(settings.AddServerInfo(Server("new", 2, 2)));
    EXPECT_FALSE(settings.AddProjectFile(Project("p.prj")));
    EXPECT_FALSE(settings.Save());
    EXPECT_TRUE(capture.HasPart("Parse error ("));
    EXPECT_TRUE(capture.HasPart(mPath.toStdString()));
    // The failed load did not clear the history, and the refused server was not left in memory
    // either.
    EXPECT_EQ(Addresses(settings.GetServerHistory()), (std::vector<std::string>{"tcp:kept:1/1"}));
    EXPECT_TRUE(settings.GetProjectHistory().isEmpty());
    // Byte for byte the same, so a user can still repair the file by hand.
    EXPECT_EQ(Contents(), broken);

    // An empty file has nothing to keep: the next addition writes a new one.
    Put("");
    EXPECT_TRUE(settings.AddServerInfo(Server("new", 2, 2)));
    EXPECT_TRUE(Contents().contains("<ip>new</ip>"));
}

TEST_F(LocalSettingsFile, MissingApplicationDataFolderFailsTheCall)
{
    // A folder cannot be created below a plain file, whatever rights the process has, which makes
    // the failure certain.
    const QString file = mAppData.path() + "/plain-file";
    {
        QFile plain(file);
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    // Replaces the valid folder that SetUp put in the variable.
    setenv("QEM_USER_APPDATA", (file + "/below").toUtf8().constData(), 1);
    QemLog::Capture capture;
    bc::LocalSettings settings;
    EXPECT_EQ(bc::GetLocalSettingsFolder(), QString());
    EXPECT_FALSE(settings.Load());
    EXPECT_FALSE(settings.AddServerInfo(Server("a", 1, 1)));
    // As with the broken file, an addition that could not be saved leaves no entry in memory.
    EXPECT_TRUE(settings.GetServerHistory().isEmpty());
    // The preset path is empty too and not a bare file name, which would point into the current
    // directory.
    EXPECT_EQ(bc::GetDefaultPresetPath(), QString());
    EXPECT_TRUE(capture.HasPart("no application-data folder"));
}

}  // namespace
