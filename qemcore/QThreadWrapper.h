// QemCore::QThreadWrapper gives a group of Qt objects a worker thread of
// their own: the wrapper's QThread runs an event loop from construction to
// destruction, and objects handed to AddObject live (and are deleted) there.
#pragma once

#include <QObject>
#include <QThread>

namespace QemCore {

class QThreadWrapper : public QObject {
    Q_OBJECT

public:
    // Starts the worker thread at once (inheriting the caller's priority).
    explicit QThreadWrapper(QObject* parent = nullptr);
    // Quits the worker's event loop and waits, without a time limit, until
    // the thread has finished; objects added are deleted as it finishes.
    // Never call it from the worker thread itself.
    ~QThreadWrapper() override;

    // Moves a parentless object to the worker thread and has it deleted when
    // the thread finishes. Must be called from the object's current thread.
    // False for a null object or one that has a parent (nothing is done).
    bool AddObject(QObject* object);

private:
    QThread mThread;
};

}  // namespace QemCore
