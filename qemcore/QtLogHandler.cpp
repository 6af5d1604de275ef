#include "qemcore/QtLogHandler.h"

#include "platform/qemlog/QemLog.h"
#include "qemcore/QemCoreLog.h"

#include <QByteArray>
#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace QemCore {

namespace {

// The last warnings and critical messages of Qt: a fatal message often
// follows the one that says why (the platform plugin's "could not connect
// to display" before "no Qt platform plugin could be initialized").
constexpr int kRecentMessages = 3;
std::mutex gRecentLock;
std::string gRecent[kRecentMessages];
int gRecentNext = 0;

void Remember(const char* category, const std::string& text)
{
    std::string line = category && *category && std::strcmp(category, "default") != 0
                           ? std::string(category) + ": " + text
                           : text;
    std::lock_guard<std::mutex> guard(gRecentLock);
    gRecent[gRecentNext] = std::move(line);
    gRecentNext = (gRecentNext + 1) % kRecentMessages;
}

void QtMessageAdaptor(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QByteArray text = message.toUtf8();
    QtLogHandler::HandleLog(static_cast<int>(type), text.constData());
    if (type == QtWarningMsg || type == QtCriticalMsg)
        Remember(context.category, text.toStdString());
    if (type == QtFatalMsg) {
        // What Qt says before it gives up, then the fatal message, where the
        // user looks; the program ends with status 1 (Qt would abort).
        std::string reasons;
        {
            std::lock_guard<std::mutex> guard(gRecentLock);
            for (int k = 0; k < kRecentMessages; ++k) {
                const std::string& recent = gRecent[(gRecentNext + k) % kRecentMessages];
                if (!recent.empty())
                    reasons += recent + "\n";
            }
        }
        QtLogHandler::ReportFatal((reasons + text.toStdString()).c_str(), false);
        std::fflush(nullptr);
        std::_Exit(1);
    }
}

}  // namespace

QtLogHandler::QtLogHandler()
{
    qInstallMessageHandler(&QtMessageAdaptor);
}

void QtLogHandler::HandleLog(int type, const char* text)
{
    int level = LogDebug;
    switch (type) {
    case QtWarningMsg:
        level = LogWarning;
        break;
    case QtCriticalMsg:
        level = LogError;
        break;
    case QtFatalMsg:
        level = LogFatal;
        break;
    default:
        break;
    }
    Log(level, type, "Qt message", text ? text : "", QEMCORE_QTLOGHANDLER_FILE, __LINE__,
        "QemCore::QtLogHandler::HandleLog", 0);
}

void QtLogHandler::ReportFatal(const char* text, bool log)
{
    const char* reason = text ? text : "";
    if (log)
        Log(LogFatal, 0, "Qt message", reason, QEMCORE_QTLOGHANDLER_FILE, __LINE__, "QemCore::QtLogHandler::ReportFatal",
            0);
    // Each line of the reason behind the program's name.
    std::string lines;
    for (const char* at = reason; *at;) {
        const char* end = std::strchr(at, '\n');
        const std::string line = end ? std::string(at, end) : std::string(at);
        if (!line.empty())
            lines += std::string(program_invocation_short_name) + ": " + line + "\n";
        if (!end)
            break;
        at = end + 1;
    }
    std::fputs(lines.c_str(), stderr);
    std::fflush(stderr);
}

void AddMessage(MessageList& list, const char* text, const char* caption, int type)
{
    list.append(Message(type, caption ? caption : "", text ? text : ""));
}

void AddMessage(MessageList& list, const QString& text, const QString& caption, int type)
{
    list.append(Message(type, caption.toUtf8().toStdString(), text.toUtf8().toStdString()));
}

}  // namespace QemCore
