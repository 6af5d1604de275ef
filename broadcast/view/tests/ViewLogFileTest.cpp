// The viewer log file: the handler's line texts, the columns, the level
// threshold, replacement at the size limit and the retention of old files.
#include "broadcast/view/ViewLogFile.h"

#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <sys/time.h>
#include <unistd.h>
#include <utime.h>

namespace {

using bc::ViewLogFile;

QStringList LogFiles(const QString& folder)
{
    return QDir(folder).entryList(QStringList{"OSTREL_View*.txt"}, QDir::Files, QDir::Time);
}

QStringList Lines(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll()).split("\r\n");
}

// An old log file with the given modification age in seconds.
void OldFile(const QString& path, int age)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old\r\n");
    file.close();
    struct timeval times[2];
    gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= age;
    times[1] = times[0];
    utimes(path.toLocal8Bit().constData(), times);
}

TEST(ViewLogHandler, LineTexts)
{
    struct Case {
        int level, code;
        const char *module, *text, *file;
        int line;
        const char* function;
        const char* expected;
    };
    const Case cases[] = {
        {2, 0, "M", "x", nullptr, 5, "f", "Warning: M - x"},
        {1, 0, "M", "x", nullptr, 5, "f", "Error (0): M - x"},
        {0, 0, nullptr, "x", nullptr, 5, nullptr, "Fatal error (0): x"},
        {3, 7, "Qt message", "x", "a.cpp", 12, "F", "Important (7): Qt message - x [a.cpp (line 12), F]"},
        {5, -2, "M", "x", "a.cpp", -1, "F", "Info: M - x [a.cpp, F]"},
        {4, 0, "M", nullptr, "a.cpp", 3, nullptr, "Notice: M -  [a.cpp (line 3)]"},
        {9, 0, nullptr, nullptr, nullptr, 3, "F", "Unknown: "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bc::viewLogHandlerText(c.level, c.code, c.module, c.text, c.file, c.line, c.function).toStdString(),
                  c.expected);
}

// The media library's entries: type and number as passed, at the level of
// their type; the threshold asked for in the environment.
TEST(ViewLogHandler, MediaLibraryLinesAndTheirLevels)
{
    EXPECT_EQ(bc::viewOmekLogHandlerText(64, 120, "vrel/omek/x: X::Open - failed").toStdString(),
              "Error (64, 120): vrel/omek/x: X::Open - failed");
    EXPECT_EQ(bc::viewOmekLogHandlerText(256, -3, "t").toStdString(), "Verbose (256, -3): t");
    EXPECT_EQ(bc::viewOmekLogHandlerText(4096, 9, nullptr).toStdString(), "Debug (4096, 9): ");
    // Each type at its own level: warnings and information are no errors.
    EXPECT_EQ(bc::viewOmekLogHandlerText(32, 7, "w").toStdString(), "Warning (32, 7): w");
    EXPECT_EQ(bc::viewOmekLogHandlerText(128, 0, "i").toStdString(), "Info (128, 0): i");
    EXPECT_EQ(bc::viewOmekLogLevel(8192), QemCore::LogDebug);
    EXPECT_EQ(bc::viewOmekLogLevel(1), QemCore::LogWarning);
    const std::pair<const char*, unsigned> thresholds[] = {{"7", 7}, {"0", 0}, {"8", 3}, {"-1", 3}, {"x", 3}, {"", 3}};
    for (const auto& t : thresholds) {
        qemtest::ScopedEnv level("QEM_VIEW_LOG_LEVEL", std::string(t.first));
        EXPECT_EQ(bc::viewLogThresholdFromEnvironment(), t.second) << t.first;
    }
    qemtest::ScopedEnv unset("QEM_VIEW_LOG_LEVEL", std::nullopt);
    EXPECT_EQ(bc::viewLogThresholdFromEnvironment(), 3u);
}

TEST(ViewLogFile, ColumnsThresholdAndHeader)
{
    qemtest::TempDir dir;
    const QString base = QString::fromStdString(dir.Path()) + "/OSTREL_View";
    // Before start nothing is written anywhere.
    bc::viewLog("lost", "qemcore", 0);
    ASSERT_TRUE(bc::startViewLog(base, 3));
    EXPECT_FALSE(bc::startViewLog(base, 3));  // a second start only sets the threshold
    bc::viewLog("kept", "qemcore", 3);
    bc::viewLog("dropped", "qemcore", 4);
    bc::viewLog("negative", "qemcore", -1);
    bc::viewLog("wide", "twentycharacterstag!", 2);
    bc::viewLog("exact", "fourteen_chars", 2);
    bc::viewLogHandler(2, 0, "M", "through the handler", nullptr, 0, nullptr, 0);

    const QString name = bc::viewLogFile()->GetFileName();
    EXPECT_TRUE(QFileInfo(name).fileName().startsWith(
        QString("OSTREL_View_%1_").arg(QCoreApplication::applicationPid())));
    const QStringList lines = Lines(name);
    ASSERT_GE(lines.size(), 14);
    EXPECT_EQ(lines[0], QString(98, '*'));
    EXPECT_TRUE(lines[2].startsWith("*    File: OSTREL View - LogFile - "));
    EXPECT_EQ(lines[3], "*    Vers: 1.2.0.3 ");
    EXPECT_TRUE(lines[4].startsWith("*    Date: 20"));
    EXPECT_EQ(lines[6], QString(98, '*'));
    EXPECT_EQ(lines[7], "");
    EXPECT_EQ(lines[8].mid(12), "  Important     startup       Start logging ...");
    EXPECT_EQ(lines[9].mid(14), "Important     qemcore       kept");
    EXPECT_EQ(lines[10].mid(14), "Warning       twentycharacterstag!wide");
    EXPECT_EQ(lines[11].mid(14), "Warning       fourteen_charsexact");
    EXPECT_EQ(lines[12].mid(14), "Warning       qemcore       Warning: M - through the handler");
    EXPECT_EQ(lines[13], "");
    EXPECT_FALSE(QString::fromUtf8(qemtest::ReadFile(name.toStdString()).c_str()).contains("dropped"));
    EXPECT_FALSE(QString::fromUtf8(qemtest::ReadFile(name.toStdString()).c_str()).contains("negative"));
}

TEST(ViewLogFile, ReplacedOnceItReachesTheLimit)
{
    qemtest::TempDir dir;
    const QString base = QString::fromStdString(dir.Path()) + "/OSTREL_View";
    ViewLogFile probe(base + "probe", 1 << 30);
    ASSERT_TRUE(probe.OpenNewFile());
    const qint64 header = QFileInfo(probe.GetFileName()).size();
    const QString text(100, 'x');
    const qint64 line = 14 * 3 + text.size() + 2;

    // One byte short of the limit after two lines: the file stays.
    ViewLogFile below(base + "below", header + 2 * line + 1);
    ASSERT_TRUE(below.OpenNewFile());
    const QString belowName = below.GetFileName();
    below.Write(text, "m", 3);
    below.Write(text, "m", 3);
    EXPECT_EQ(below.GetFileName(), belowName);
    EXPECT_EQ(QFileInfo(belowName).size(), header + 2 * line);

    // Exactly at the limit after two lines: replaced at once.
    ViewLogFile at(base + "at", header + 2 * line);
    ASSERT_TRUE(at.OpenNewFile());
    const QString first = at.GetFileName();
    at.Write(text, "m", 3);
    EXPECT_EQ(at.GetFileName(), first);
    sleep(1);  // the new file's name carries the time to the second
    at.Write(text, "m", 3);
    ASSERT_NE(at.GetFileName(), first);
    const QStringList old = Lines(first);
    EXPECT_EQ(old[old.size() - 2], "starting new log file...");
    EXPECT_EQ(Lines(at.GetFileName())[8], "new log file started.");
    EXPECT_EQ(bc::kViewLogSizeLimit, 10485760);
}

TEST(ViewLogFile, KeepsTenOldFilesAndThoseOfRunningViewers)
{
    qemtest::TempDir dir;
    const QString folder = QString::fromStdString(dir.Path());
    // Twelve old files of a viewer that has ended (pid 1 << 30 is beyond the
    // system's limit) and one of a viewer that still runs, the oldest of all.
    QProcess other;
    other.start("sleep", {"20"});
    ASSERT_TRUE(other.waitForStarted());
    OldFile(folder + QString("/OSTREL_View_%1_2020-01-01_00-00-00.txt").arg(other.processId()), 5000);
    for (int i = 0; i < 12; ++i)
        OldFile(folder + QString("/OSTREL_View_%1_2020-01-01_00-00-%2.txt").arg(1 << 30).arg(i, 2, 10, QChar('0')),
                1000 - i);
    OldFile(folder + "/Other_1_x.txt", 9000);

    ViewLogFile file(folder + "/OSTREL_View");
    ASSERT_TRUE(file.OpenNewFile());
    const QStringList files = LogFiles(folder);
    // The new file, the ten newest ended files and the running viewer's.
    EXPECT_EQ(files.size(), 12) << files.join(' ').toStdString();
    EXPECT_TRUE(files.contains(QString("OSTREL_View_%1_2020-01-01_00-00-00.txt").arg(other.processId())));
    EXPECT_FALSE(files.contains(QString("OSTREL_View_%1_2020-01-01_00-00-00.txt").arg(1 << 30)));
    EXPECT_FALSE(files.contains(QString("OSTREL_View_%1_2020-01-01_00-00-01.txt").arg(1 << 30)));
    EXPECT_TRUE(QFileInfo::exists(folder + "/Other_1_x.txt"));
    other.kill();
    other.waitForFinished();

    // Once that viewer has ended its file counts like any other.
    ViewLogFile again(folder + "/OSTREL_View");
    sleep(1);
    ASSERT_TRUE(again.OpenNewFile());
    EXPECT_EQ(LogFiles(folder).size(), 11);
}

}  // namespace

// Where the all-users log folder cannot be written the log goes to the
// user's own state folder, and says so once, in the log and on standard
// error. Tests run as root, who may write everywhere: a folder that cannot
// be written is one under a regular file. The log is process-wide, so every
// case starts it in a child process of its own.
TEST(ViewLogFile, FallsBackToTheUsersStateFolder)
{
    struct Case {
        const char* name;
        bool commonWritable;
        const char* stateHome;  // XDG_STATE_HOME below the case's folder; null: unset
        const char* home;       // HOME below the case's folder
        const char* expectedFolder;  // below the case's folder; null: no log
    };
    const Case cases[] = {
        {"all-users folder writable", true, "state", "home", "common/QEM/OSTREL_View/log/"},
        {"to XDG_STATE_HOME", false, "state", "home", "state/QEM/OSTREL_View/log/"},
        {"to ~/.local/state", false, nullptr, "home", "home/.local/state/QEM/OSTREL_View/log/"},
        {"a relative XDG_STATE_HOME is ignored", false, "relative", "home",
         "home/.local/state/QEM/OSTREL_View/log/"},
        {"neither", false, "plain/state", "plain/home", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qemtest::TempDir dir;
        ASSERT_TRUE(qemtest::WriteFile(dir.File("plain"), "a regular file\n"));
        const std::string result = dir.File("result"), errors = dir.File("stderr");
        EXPECT_EXIT(
            {
                if (chdir(dir.Path().c_str()) != 0)
                    std::_Exit(2);
                setenv("QEM_COMMON_APPDATA", dir.File(c.commonWritable ? "common" : "plain/common").c_str(), 1);
                if (!c.stateHome)
                    unsetenv("XDG_STATE_HOME");
                else if (std::string(c.stateHome) == "relative")
                    setenv("XDG_STATE_HOME", "relative/state", 1);
                else
                    setenv("XDG_STATE_HOME", dir.File(c.stateHome).c_str(), 1);
                setenv("HOME", dir.File(c.home).c_str(), 1);
                if (!std::freopen(errors.c_str(), "w", stderr))
                    std::_Exit(3);
                const QString file = bc::startViewLogWhereWritable("OSTREL_View", 3);
                bc::viewLog("after the start", "qemcore", 3);
                std::fflush(stderr);
                std::_Exit(qemtest::WriteFile(result, file.toStdString()) ? 0 : 4);
            },
            ::testing::ExitedWithCode(0), "");
        EXPECT_FALSE(std::filesystem::exists(dir.File("QEM"))) << "a log folder made in the current folder";
        EXPECT_FALSE(std::filesystem::exists(dir.File("relative")));
        const std::string file = qemtest::ReadFile(result);
        const std::string said = qemtest::ReadFile(errors);
        if (!c.expectedFolder) {
            EXPECT_EQ(file, "");
            EXPECT_EQ(said, "view: no log file: neither " + dir.File("plain/common/QEM/OSTREL_View/log/") + " nor " +
                                dir.File("plain/state/QEM/OSTREL_View/log/") + " can be written\n");
            continue;
        }
        const std::string folder = dir.File(c.expectedFolder);
        ASSERT_EQ(file.rfind(folder + "OSTREL_View_", 0), 0u) << file;
        const QStringList lines = Lines(QString::fromStdString(file));
        ASSERT_GE(lines.size(), 10);
        EXPECT_EQ(lines[8].mid(12), "  Important     startup       Start logging ...");
        if (c.commonWritable) {
            EXPECT_EQ(said, "");
            EXPECT_EQ(lines[9].mid(14), "Important     qemcore       after the start");
            continue;
        }
        const std::string where =
            "The log folder " + dir.File("plain/common/QEM/OSTREL_View/log/") + " cannot be written; the log is " + file;
        EXPECT_EQ(said, "view: " + where + "\n");
        EXPECT_EQ(lines[9].mid(14).toStdString(), "Important     startup       " + where);
        EXPECT_EQ(lines[10].mid(14), "Important     qemcore       after the start");
    }
}
