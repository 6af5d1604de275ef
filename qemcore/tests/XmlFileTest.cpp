// The XML file template's writing: a document replaces the file only when it
// was written completely; a failed write is reported and the old file stays.
#include "qemcore/XmlFile.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

namespace {

// Its whole state is the root element's text, so the tests can spell out the exact bytes of a
// saved file.
struct Note {
    QString text;
    void ReadXml(const QDomElement& root) { text = root.text(); }
    void WriteXml(QDomElement& root) const { root.appendChild(root.ownerDocument().createTextNode(text)); }
};

// Binds the template to Note: both overrides forward to the base class and supply the root tag,
// and saving also supplies the version that appears as the root's attribute.
class NoteFile : public QemCore::XmlFile<Note> {
public:
    NoteFile() : XmlFile("struct Note", 2) {}
    QString GetRootTag() const override { return QStringLiteral("note"); }
    bool LoadData(QDomDocument& document, Note& note) override
    {
        // The version is received in a local and dropped; loading hands back only the note.
        QString version;
        return XmlFile::LoadData(document, note, GetRootTag(), version);
    }
    bool SaveData(QDomDocument& document, const Note& note) override
    {
        return XmlFile::SaveData(document, note, GetRootTag(), QStringLiteral("1.0.0.0"));
    }
};

// The marker keeps a file that cannot be opened apart from an empty one when a comparison fails.
QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void Put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Holds the process's file size limit at a few bytes for one scope: a write
// beyond it fails as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // The default action of SIGXFSZ ends the process; with the signal ignored, the oversized
        // write returns an error instead.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &mOld);
        // Only the soft limit changes. The hard limit stays as it was, so the destructor may raise
        // the soft one again without privileges.
        rlimit limit = mOld;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &mOld); }

private:
    rlimit mOld{};
};

TEST(XmlFile, SaveReplacesTheWholeFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("n.xml"));
    // The old content is far longer than the 37 bytes written next, so any tail left over from it
    // would break the comparison.
    Put(path, QByteArray(4000, 'x'));
    Note note{QStringLiteral("short")};
    ASSERT_TRUE(NoteFile().Save(path, note));
    EXPECT_EQ(Contents(path), QByteArray("<note version=\"1.0.0.0\">short</note>\n"));
    Note read;
    ASSERT_TRUE(NoteFile().Load(path, read));
    EXPECT_EQ(read.text, QStringLiteral("short"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST(XmlFile, FailedWriteIsReportedAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("n.xml"));
    const QByteArray old("<note version=\"1.0.0.0\">old</note>\n");
    Put(path, old);
    // With 5000 characters the document cannot fit under the 1024 byte limit set below.
    Note note{QString(5000, QLatin1Char('y'))};
    QemLog::Capture capture;
    {
        // The inner scope confines the limit to Save; it is lifted before the checks run.
        FileSizeLimit limit(1024);
        EXPECT_FALSE(NoteFile().Save(path, note));
    }
    EXPECT_EQ(Contents(path), old);
    EXPECT_TRUE(capture.HasPart("while writing '" + path.toStdString() + "'"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST(XmlFile, UnwritableFolderIsReported)
{
    QTemporaryDir dir;
    // None of the parent folders exists, so the save has nowhere to write.
    const QString path = dir.filePath(QStringLiteral("no/such/folder/n.xml"));
    QemLog::Capture capture;
    EXPECT_FALSE(NoteFile().Save(path, Note{QStringLiteral("a")}));
    EXPECT_TRUE(capture.HasPart("File error ("));
    EXPECT_FALSE(QFile::exists(path));
}

}  // namespace
