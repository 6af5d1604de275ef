#include "qemcore/QtLogHandler.h"

#include "platform/qemlog/QemLog.h"
#include "qemcore/QemCoreLog.h"

#include <QByteArray>
#include <QtGlobal>

namespace QemCore {

namespace {

void QtMessageAdaptor(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    const QByteArray text = message.toUtf8();
    QtLogHandler::HandleLog(static_cast<int>(type), text.constData());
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

void AddMessage(MessageList& list, const char* text, const char* caption, int type)
{
    list.append(Message(type, caption ? caption : "", text ? text : ""));
}

void AddMessage(MessageList& list, const QString& text, const QString& caption, int type)
{
    list.append(Message(type, caption.toUtf8().toStdString(), text.toUtf8().toStdString()));
}

}  // namespace QemCore
