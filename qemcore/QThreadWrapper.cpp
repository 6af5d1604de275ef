#include "qemcore/QThreadWrapper.h"

#include "platform/qemlog/QemLog.h"
#include "qemcore/QemCoreLog.h"

#include <QString>
#include <QTextStream>

namespace QemCore {

QThreadWrapper::QThreadWrapper(QObject* parent) : QObject(parent)
{
    // The default run function of QThread executes an event loop.
    mThread.start(QThread::InheritPriority);
}

QThreadWrapper::~QThreadWrapper()
{
    mThread.quit();
    mThread.wait();
}

bool QThreadWrapper::AddObject(QObject* object)
{
    // Qt moves only parentless objects; children follow their parent.
    if (!object || object->parent())
        return false;

    QThread* from = QThread::currentThread();
    object->moveToThread(&mThread);
    const bool connected = static_cast<bool>(
        QObject::connect(&mThread, &QThread::finished, object, &QObject::deleteLater, Qt::AutoConnection));

    QString text;
    QTextStream stream(&text);
    stream << "Moved thread affinity of QObject " << static_cast<const void*>(object) << " from "
           << static_cast<const void*>(from) << " to " << static_cast<const void*>(object->thread());
    stream.flush();
    Log(LogInfo, 0, "QThreadWrapper", text.toUtf8().constData(), QEMCORE_QTHREADWRAPPER_FILE, __LINE__,
        "QemCore::QThreadWrapper::AddObject");
    return connected;
}

}  // namespace QemCore
