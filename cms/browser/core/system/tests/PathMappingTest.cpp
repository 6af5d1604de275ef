// The path mapping table and its file "MappingConfiguration.xml".
#include "cms/browser/core/system/DataPaths.h"
#include "cms/browser/core/system/PathMapping.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using cms::PathMappingEntry;
using cms::PathMappingTable;

// Checks which mappings of a peer's remote folder to a local folder a table accepts, how a mapping
// file becomes a table or a result code, and when the process-wide table changes. Mapping pastes
// its arguments into the element unescaped, so they must hold no XML markup. The file tests load
// every text from one path into one table, so a case also shows what is left of the one before: a
// failed load ends disabled and without entries. The process-wide table differs, as it keeps its
// content when a load fails.
std::string Mapping(const char* peerId, const char* remotePath, const char* localPath)
{
    return std::string("<PathMapping peerId=\"") + peerId + "\" peerName=\"Name\" remotePath=\"" + remotePath +
           "\" localPath=\"" + localPath + "\"/>";
}

TEST(PathMapping, OverlapTable)
{
    // The second entry is tried against a table that holds the first. Local folders must not
    // contain one another, whichever peers they belong to; remote folders collide only within one
    // peer. Paths end in a slash, so "D:/media/" is no prefix of "D:/media2/". Letter case counts,
    // and an empty peer id or path is refused.
    struct Case {
        const char* name;
        PathMappingEntry first;
        PathMappingEntry second;
        bool allowed;
    } cases[] = {
        {"local subfolder", {"p1", "", "/r1/", "D:/media/"}, {"p2", "", "/r2/", "D:/media/news/"}, false},
        {"local parent", {"p1", "", "/r1/", "D:/media/news/"}, {"p2", "", "/r2/", "D:/media/"}, false},
        {"local sibling prefix", {"p1", "", "/r1/", "D:/media/"}, {"p2", "", "/r2/", "D:/media2/"}, true},
        {"same remote, other peer", {"p1", "", "/share/", "D:/a/"}, {"p2", "", "/share/", "D:/b/"}, true},
        {"same remote, same peer", {"p1", "", "/share/", "D:/a/"}, {"p1", "", "/share/", "D:/b/"}, false},
        {"remote subfolder, same peer", {"p1", "", "/share/", "D:/a/"}, {"p1", "", "/share/x/", "D:/b/"}, false},
        {"case differs", {"p1", "", "/r1/", "D:/Media/"}, {"p2", "", "/r2/", "D:/media/"}, true},
        {"empty peer id", {"p1", "", "/r1/", "D:/a/"}, {"", "", "/r2/", "D:/b/"}, false},
        {"empty local path", {"p1", "", "/r1/", "D:/a/"}, {"p2", "", "/r2/", ""}, false},
        {"empty remote path", {"p1", "", "/r1/", "D:/a/"}, {"p2", "", "", "D:/b/"}, false},
    };
    for (const Case& c : cases) {
        PathMappingTable table;
        ASSERT_TRUE(table.Add(c.first)) << c.name;
        // CanAdd has to come before Add: once the entry is in the table, it would collide with
        // itself.
        EXPECT_EQ(table.CanAdd(c.second), c.allowed) << c.name;
        EXPECT_EQ(table.Add(c.second), c.allowed) << c.name;
        // A refused Add leaves the table as it was, with the first entry alone.
        EXPECT_EQ(table.Entries().size(), c.allowed ? 2 : 1) << c.name;
    }
}

class PathMappingFile : public ::testing::Test {
protected:
    // Overwrites the one file at path and returns the table's result code, 0 for success.
    int Load(const std::string& xml)
    {
        EXPECT_TRUE(qemtest::WriteFile(path.toStdString(), xml));
        return table.Load(path);
    }

    qemtest::TempDir dir;
    // Members are initialised in the order of their declaration, so dir has to stand above path,
    // which is made from it.
    QString path = QString::fromStdString(dir.File("MappingConfiguration.xml"));
    PathMappingTable table;
    QemLog::Capture capture;
};

TEST_F(PathMappingFile, ResultCodes)
{
    // Code 5 means the text is no well-formed XML, which includes an empty file. Code 6 means XML
    // that is no valid mapping configuration: a root name in other letter case, a missing or empty
    // flag, an overlap, a missing attribute. One bad entry rejects the whole file: the overlap
    // case begins with a good mapping and still ends with 0 entries. The value "yes" reads as
    // false, yet its mapping is loaded.
    struct Case {
        const char* name;
        std::string xml;
        int code;
        bool enabled;
        int entries;
    } cases[] = {
        {"two mappings", "<ConfigMapping featureIsEnabled=\"true\">" + Mapping("p1", "\\\\srv\\share", "D:\\media") +
                             Mapping("p2", "/x", "D:/media2") + "</ConfigMapping>",
         0, true, 2},
        {"no mappings", "<ConfigMapping featureIsEnabled=\"1\"/>", 0, true, 0},
        {"yes disables", "<ConfigMapping featureIsEnabled=\"yes\">" + Mapping("p1", "/r", "/l") + "</ConfigMapping>", 0,
         false, 1},
        {"not XML", "<ConfigMapping featureIsEnabled=\"true\">", 5, false, 0},
        {"empty file", "", 5, false, 0},
        {"root case", "<configmapping featureIsEnabled=\"true\"/>", 6, false, 0},
        {"no feature flag", "<ConfigMapping>" + Mapping("p1", "/r", "/l") + "</ConfigMapping>", 6, false, 0},
        {"empty feature flag", "<ConfigMapping featureIsEnabled=\"\"/>", 6, false, 0},
        {"overlap", "<ConfigMapping featureIsEnabled=\"true\">" + Mapping("p1", "/r1", "D:/media/") +
                        Mapping("p2", "/r2", "D:/media/news") + "</ConfigMapping>",
         6, false, 0},
        {"missing attribute",
         "<ConfigMapping featureIsEnabled=\"true\">" + Mapping("p1", "/r1", "/l1") +
             "<PathMapping peerId=\"p2\" localPath=\"/l2\"/></ConfigMapping>",
         6, false, 0},
    };
    for (const Case& c : cases) {
        // The result code is looked for in the log below, so lines of earlier cases, which name
        // the same path, have to go first.
        capture.Clear();
        EXPECT_EQ(Load(c.xml), c.code) << c.name;
        EXPECT_EQ(table.IsEnabled(), c.enabled) << c.name;
        EXPECT_EQ(table.Entries().size(), c.entries) << c.name;
        if (c.code != 0) {  // the file's name and the code are logged
            EXPECT_TRUE(capture.HasPart(path.toStdString() + ": code " + std::to_string(c.code))) << c.name;
        }
    }
    QFile::remove(path);
    EXPECT_EQ(table.Load(path), PathMappingTable::Missing);
    // A folder cannot be read as a file.
    EXPECT_EQ(table.Load(QString::fromStdString(dir.Path())), PathMappingTable::CannotOpen);
}

TEST_F(PathMappingFile, PathsAreNormalised)
{
    ASSERT_EQ(Load("<ConfigMapping featureIsEnabled=\"true\">" + Mapping("p1", "\\\\srv\\share", "D:\\media") +
                   "</ConfigMapping>"),
              0);
    const QList<PathMappingEntry> entries = table.Entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].peerId, QStringLiteral("p1"));
    EXPECT_EQ(entries[0].peerName, QStringLiteral("Name"));
    // The two leading backslashes of a network path are kept, every later backslash becomes a
    // slash, and a closing slash is added. Thus \\srv\share gives \\srv/share/, and D:\media gives
    // D:/media/.
    EXPECT_EQ(entries[0].remotePath, QStringLiteral("\\\\srv/share/"));
    EXPECT_EQ(entries[0].localPath, QStringLiteral("D:/media/"));

    PathMappingTable copy;
    // Assigns to an existing table on purpose, to check that assignment carries over both the flag
    // and the entries.
    copy = table;
    EXPECT_TRUE(copy.IsEnabled());
    EXPECT_EQ(copy.Entries().size(), 1);
}

TEST_F(PathMappingFile, ProcessTableChangesOnlyOnSuccess)
{
    // Redirects the common data folder to the temporary one. This has to happen before the first
    // load, which would otherwise look at the configuration of the machine running the test.
    qemtest::ScopedEnv common("QEM_COMMON_APPDATA", dir.Path() + "/common");
    EXPECT_EQ(cms::LoadMappingConfiguration(), PathMappingTable::Missing);
    EXPECT_FALSE(cms::ProcessPathMapping().IsEnabled());

    const QString file = cms::GetMappingConfigurationPath();
    ASSERT_TRUE(qemtest::WriteFile(file.toStdString(), "<ConfigMapping featureIsEnabled=\"true\">" +
                                                           Mapping("p1", "/r", "/l") + "</ConfigMapping>"));
    EXPECT_EQ(cms::LoadMappingConfiguration(), 0);
    EXPECT_TRUE(cms::ProcessPathMapping().IsEnabled());
    EXPECT_EQ(cms::ProcessPathMapping().Entries().size(), 1);

    // A broken file keeps the table in force; the file stays on disk as it was.
    const std::string broken = "<ConfigMapping featureIsEnabled=\"true\"><PathMapping";
    ASSERT_TRUE(qemtest::WriteFile(file.toStdString(), broken));
    EXPECT_EQ(cms::LoadMappingConfiguration(), PathMappingTable::NotXml);
    EXPECT_TRUE(cms::ProcessPathMapping().IsEnabled());
    EXPECT_EQ(cms::ProcessPathMapping().Entries().size(), 1);
    EXPECT_EQ(qemtest::ReadFile(file.toStdString()), broken);
    // The process-wide table outlives the test and still holds the mapping, so it is emptied for
    // whatever runs next.
    cms::ProcessPathMapping().Clear();
}

}  // namespace
