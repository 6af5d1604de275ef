// bc::DeleteLaterDeleter: the deleter of a shared pointer to a QObject that
// must be deleted by its own thread's event loop (a QObject built on a worker
// thread and handed to the GUI thread). Whatever thread drops the last
// reference, the deferred deletion is queued from the thread that owns the
// object, so that it runs there at the right event-loop level.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace bc {

template <class T>
struct DeleteLaterDeleter {
    void operator()(T* object) const
    {
        if (!object)
            return;
        QObject* const qobject = object;
        const bool ownThread = qobject->thread() == QThread::currentThread();
        // Without an event loop to come (no application, or it is closing
        // down) the owner thread deletes at once; another thread can still
        // only queue the deletion.
        if (ownThread && (!QCoreApplication::instance() || QCoreApplication::closingDown())) {
            delete object;
            return;
        }
        if (ownThread)
            qobject->deleteLater();
        else
            QMetaObject::invokeMethod(
                qobject, [qobject] { qobject->deleteLater(); }, Qt::QueuedConnection);
    }
};

}  // namespace bc
