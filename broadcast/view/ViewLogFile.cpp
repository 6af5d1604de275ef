#include "broadcast/view/ViewLogFile.h"

#include "platform/qemlog/OmekLog.h"

#include "qemcore/vastrelon/FileOperations.h"
#include "qemcore/vastrelon/Utilities.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <signal.h>
#include <unistd.h>

namespace bc {

namespace {

const char kMakerName[] = "QEM Broadcast";
const char kStars[] =
    "**************************************************************************************************";

ViewLogFile* gLogFile = nullptr;
// Set at start-up (and by a later startViewLog), read by every thread that
// logs.
std::atomic<unsigned> gThreshold{0};

QString Column(const QString& value)
{
    return value.leftJustified(14, QLatin1Char(' '), false);
}

QString VersionText(std::uint32_t version)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg((version >> 24) & 0xff)
        .arg((version >> 16) & 0xff)
        .arg((version >> 8) & 0xff)
        .arg(version & 0xff);
}

// The process id in a file name "<stem>_<pid>_<date>.txt"; -1 when none.
qint64 ProcessIdOf(const QString& fileName, const QString& stem)
{
    const QString rest = fileName.mid(stem.size());
    const QStringList parts = rest.split(QLatin1Char('_'));
    if (parts.size() < 2 || !parts[0].isEmpty())
        return -1;
    bool ok = false;
    const qint64 pid = parts[1].toLongLong(&ok);
    return ok ? pid : -1;
}

bool IsRunning(qint64 pid)
{
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

}  // namespace

ViewLogFile::ViewLogFile(const QString& base, qint64 sizeLimit)
    : mFile(QStringLiteral("not_relevant.txt")), mSizeLimit(sizeLimit)
{
    SetBaseName(base);
}

void ViewLogFile::SetBaseName(const QString& base)
{
    QMutexLocker lock(&mLock);
    mBaseName = base + QLatin1Char('_') + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('_');
}

void ViewLogFile::RemoveOldFiles()
{
    const int slash = mBaseName.lastIndexOf(QLatin1Char('/'));
    const QString own = mBaseName.mid(slash + 1);
    const int underscore = own.lastIndexOf(QLatin1Char('_'), own.size() - 2);
    const QString stem = own.left(underscore);
    QDir folder(slash < 0 ? QStringLiteral(".") : mBaseName.left(slash));
    const QFileInfoList files = folder.entryInfoList(QStringList{stem + QStringLiteral("*.txt")}, QDir::Files,
                                                     QDir::Time);
    const qint64 self = QCoreApplication::applicationPid();
    for (int i = kViewLogFilesKept; i < files.size(); ++i) {
        // A file of another viewer that still runs is that viewer's own
        // business: it may be writing to it.
        const qint64 pid = ProcessIdOf(files[i].fileName(), stem);
        if (pid != self && IsRunning(pid))
            continue;
        QFile::remove(files[i].absoluteFilePath());
    }
}

bool ViewLogFile::OpenNewFile()
{
    RemoveOldFiles();
    const QString date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss"));
    mFile.setFileName(mBaseName + date + QStringLiteral(".txt"));
    if (!mFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    WriteRaw(QLatin1String(kStars) + QStringLiteral("\r\n*\r\n*    File: OSTREL View - LogFile - ") +
             QLatin1String(kMakerName) + QStringLiteral("\r\n*    Vers: ") + VersionText(kViewVersion) +
             QStringLiteral(" \r\n*    Date: ") + date + QStringLiteral("\r\n*\r\n") + QLatin1String(kStars) +
             QStringLiteral("\r\n\r\n"));
    return true;
}

void ViewLogFile::WriteRaw(const QString& text)
{
    if (!mFile.isOpen())
        return;
    mFile.write(text.toUtf8());
    mFile.flush();
}

void ViewLogFile::Write(const QString& text, const QString& module, int level)
{
    QMutexLocker lock(&mLock);
    if (!mFile.isOpen())
        return;
    const QString time = QTime::currentTime().toString(QStringLiteral("hh:mm:ss-zzz"));
    WriteRaw(Column(time) + Column(viewLogLevelName(level)) + Column(module) + text + QStringLiteral("\r\n"));
    if (mFile.size() >= mSizeLimit)
        Replace();
}

void ViewLogFile::Replace()
{
    QMutexLocker lock(&mLock);
    if (mFile.isOpen())
        WriteRaw(QStringLiteral("starting new log file...\r\n"));
    mFile.close();
    if (OpenNewFile())
        WriteRaw(QStringLiteral("new log file started.\r\n"));
}

QString viewLogLevelName(int level)
{
    static const char* const kNames[] = {"Fatal error", "Error", "Warning", "Important",
                                         "Notice",      "Info",  "Verbose", "Debug"};
    return level >= 0 && level < 8 ? QLatin1String(kNames[level]) : QStringLiteral("Unknown");
}

QString viewLogFolder()
{
    std::string folder;
    try {
        folder = vastrelon::Utilities::GetCommonAppDataPath();
    } catch (const std::exception&) {
        // The folder cannot be made: its name still tells where the log
        // was to go (and opening the file there fails).
        try {
            folder = vastrelon::Utilities::GetKnownFolderPath(1, false);
        } catch (const std::exception&) {
        }
    }
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    folder += "QEM/OSTREL_View/log/";
    // Without the all-users folder the path is relative: nothing is made
    // wherever the viewer happens to be started.
    if (QDir::isAbsolutePath(QString::fromStdString(folder))) {
        try {
            if (!vastrelon::FileOperations::IsDirectory(folder))
                vastrelon::FileOperations::MakeD(folder);
        } catch (const std::exception&) {
        }
    }
    return QString::fromStdString(folder);
}

QString viewStateLogFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative path in the variable is to be ignored (XDG base folders).
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    const QString folder = state + QStringLiteral("/QEM/OSTREL_View/log/");
    QDir().mkpath(folder);
    return folder;
}

namespace {

// From the log's start on, the media library's entries go into it too.
void TakeMediaLibraryEntries()
{
    static const SetOmekLogHandler handler(viewOmekLogHandler);
    (void)handler;
}

}  // namespace

bool startViewLog(const QString& base, unsigned threshold)
{
    TakeMediaLibraryEntries();
    gThreshold = threshold;
    if (gLogFile)
        return false;
    gLogFile = new ViewLogFile(base);
    QMutexLocker lock(&gLogFile->GetLock());
    if (!gLogFile->OpenNewFile())
        return false;
    gLogFile->Write(QStringLiteral("Start logging ..."), QStringLiteral("startup"), QemCore::LogImportant);
    return true;
}

QString startViewLogWhereWritable(const QString& name, unsigned threshold)
{
    TakeMediaLibraryEntries();
    const QString common = viewLogFolder();
    // Without the all-users folder the path is relative: it would put the
    // log wherever the viewer was started from.
    if (QDir::isAbsolutePath(common) && startViewLog(common + name, threshold))
        return gLogFile->GetFileName();
    gThreshold = threshold;
    if (!gLogFile)
        gLogFile = new ViewLogFile(common + name);
    QMutexLocker lock(&gLogFile->GetLock());
    if (gLogFile->IsOpen())  // started before
        return gLogFile->GetFileName();
    const QString own = viewStateLogFolder();
    gLogFile->SetBaseName(own + name);
    if (!gLogFile->OpenNewFile()) {
        const QString text = QStringLiteral("view: no log file: neither %1 nor %2 can be written").arg(common, own);
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return QString();
    }
    gLogFile->Write(QStringLiteral("Start logging ..."), QStringLiteral("startup"), QemCore::LogImportant);
    const QString text =
        QStringLiteral("The log folder %1 cannot be written; the log is %2").arg(common, gLogFile->GetFileName());
    gLogFile->Write(text, QStringLiteral("startup"), QemCore::LogImportant);
    std::fprintf(stderr, "view: %s\n", text.toLocal8Bit().constData());
    return gLogFile->GetFileName();
}

void viewLog(const QString& text, const QString& module, int level)
{
    if (!gLogFile || static_cast<unsigned>(level) > gThreshold)
        return;
    gLogFile->Write(text, module, level);
}

ViewLogFile* viewLogFile()
{
    return gLogFile;
}

QString viewLogHandlerText(int level, int code, const char* module, const char* text, const char* file, int line,
                           const char* function)
{
    QString line_ = viewLogLevelName(level);
    if (code > 0 || level <= 1)
        line_ += QStringLiteral(" (%1)").arg(code);
    line_ += QStringLiteral(": ");
    if (module)
        line_ += QString::fromUtf8(module) + QStringLiteral(" - ");
    if (text)
        line_ += QString::fromUtf8(text);
    if (file) {
        line_ += QStringLiteral(" [") + QString::fromUtf8(file);
        if (line != -1)
            line_ += QStringLiteral(" (line %1)").arg(line);
        if (function)
            line_ += QStringLiteral(", ") + QString::fromUtf8(function);
        line_ += QLatin1Char(']');
    }
    return line_;
}

void viewLogHandler(int level, int code, const char* module, const char* text, const char* file, int line,
                    const char* function, QemCore::LogTime /*time*/)
{
    viewLog(viewLogHandlerText(level, code, module, text, file, line, function), QStringLiteral("qemcore"), level);
}

}  // namespace bc

namespace bc {

int viewOmekLogLevel(unsigned type)
{
    switch (type) {
    case OmekLogError:
        return QemCore::LogError;
    case OmekLogWarning:
        return QemCore::LogWarning;
    case OmekLogInfo:
        return QemCore::LogInfo;
    case OmekLogTrace:
        return QemCore::LogVerbose;
    case OmekLogDebug:
    case OmekLogReadTiming:
    case OmekLogWriteTiming:
        return QemCore::LogDebug;
    default:
        return QemCore::LogWarning;
    }
}

QString viewOmekLogHandlerText(unsigned type, std::int64_t number, const char* text)
{
    return viewLogLevelName(viewOmekLogLevel(type)) + QStringLiteral(" (%1, %2): ").arg(type).arg(number) +
           QString::fromUtf8(text ? text : "");
}

void viewOmekLogHandler(unsigned type, std::int64_t number, const char* text, std::int64_t /*counter*/)
{
    const int level = viewOmekLogLevel(type);
    // Formatted only when the line is written.
    if (!gLogFile || static_cast<unsigned>(level) > gThreshold)
        return;
    viewLog(viewOmekLogHandlerText(type, number, text), QStringLiteral("omek"), level);
}

unsigned viewLogThresholdFromEnvironment()
{
    bool ok = false;
    const int level = qEnvironmentVariableIntValue("QEM_VIEW_LOG_LEVEL", &ok);
    return ok && level >= QemCore::LogFatal && level <= QemCore::LogDebug ? static_cast<unsigned>(level)
                                                                          : static_cast<unsigned>(QemCore::LogImportant);
}

}  // namespace bc
