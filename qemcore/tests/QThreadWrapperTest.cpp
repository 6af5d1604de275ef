/*
 * Checks that a QThreadWrapper moves parentless objects to a running worker thread, and that
 * destroying it ends that thread and deletes the objects. The tests let the wrapper die in an
 * inner scope, directly or through its parent, and then inspect flags, a guarded pointer or the
 * parent's children declared outside that scope. Where logging matters, a capture is opened before
 * the wrapper, so it sees everything AddObject writes. The shared fixture provides the Qt
 * application object first.
 */
#include "qemcore/QThreadWrapper.h"

#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QTextStream>
#include <QThread>

#include <atomic>

namespace {

class QThreadWrapperTest : public ::testing::Test {
protected:
    // The application object is created once and reused. QCoreApplication keeps references to argc
    // and argv, so these are static too and stay valid as long as it does.
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "qemcore_tests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
    }
};

QString Address(const void* p)
{
    // The expected log text is built from this form of a pointer, so it must match the logged one
    // character for character.
    QString text;
    QTextStream(&text) << p;
    return text;
}

TEST_F(QThreadWrapperTest, ObjectWithAParentIsRefusedAndStays)
{
    QemLog::Capture capture;
    QObject parent;
    QObject* child = new QObject(&parent);
    {
        QemCore::QThreadWrapper wrapper;
        EXPECT_FALSE(wrapper.AddObject(child));
        EXPECT_FALSE(wrapper.AddObject(nullptr));
        EXPECT_EQ(child->thread(), QThread::currentThread());
    }
    // The wrapper is gone; the child still lives with its parent.
    EXPECT_EQ(parent.children().size(), 1);
    // A refusal is reported through the return value alone, for the parented object as for null;
    // neither leaves a log entry.
    EXPECT_TRUE(capture.Entries().empty());
}

TEST_F(QThreadWrapperTest, AddedObjectRunsOnTheWorkerAndIsDeletedWithTheWrapper)
{
    QemLog::Capture capture;
    QPointer<QObject> guard;
    // These are declared outside the wrapper's scope because the lambdas write to them by
    // reference, and atomic because that can happen on the worker thread.
    std::atomic<QThread*> ranOn{nullptr};
    std::atomic<bool> destroyed{false};
    QThread* worker = nullptr;
    {
        QemCore::QThreadWrapper wrapper;
        QObject* object = new QObject;
        guard = object;
        // Connected without a context object, the lambda runs directly in whichever thread deletes
        // the object.
        QObject::connect(object, &QObject::destroyed, [&] { destroyed = true; });
        ASSERT_TRUE(wrapper.AddObject(object));
        worker = object->thread();
        EXPECT_NE(worker, QThread::currentThread());
        EXPECT_TRUE(worker->isRunning());

        // A queued call on the object runs in the worker's event loop.
        QMetaObject::invokeMethod(object, [&] { ranOn = QThread::currentThread(); }, Qt::QueuedConnection);
        EXPECT_TRUE(qemtest::WaitUntil([&] { return ranOn.load() != nullptr; }));
        EXPECT_EQ(ranOn.load(), worker);
        EXPECT_FALSE(destroyed);

        const std::string expected = QString("Moved thread affinity of QObject %1 from %2 to %3")
                                         .arg(Address(object), Address(QThread::currentThread()), Address(worker))
                                         .toStdString();
        // The assertion must stop the test on an empty capture, since the next line reads element
        // 0.
        ASSERT_EQ(capture.Entries().size(), 1u);
        const QemLog::Entry entry = capture.Entries()[0];
        EXPECT_EQ(entry.text, expected);
        EXPECT_EQ(entry.level, 5);
        EXPECT_EQ(entry.code, 0);
        EXPECT_EQ(entry.module, "QThreadWrapper");
        EXPECT_EQ(entry.file, "vrel/qemcore/QEMQThreadWrapper");
        EXPECT_EQ(entry.function, "QemCore::QThreadWrapper::AddObject");
    }
    // The destructor returned only after the thread finished and deleted the object.
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(guard.isNull());
}

// No object is added, so only starting and stopping are exercised. A lost request to quit would
// show as a hang, not as a failed expectation.
TEST_F(QThreadWrapperTest, EmptyWrapperReturnsFromItsDestructor)
{
    // Each destructor must see its thread leave the event loop, however soon
    // after the start it comes.
    for (int i = 0; i < 50; ++i)
        delete new QemCore::QThreadWrapper;
}

TEST_F(QThreadWrapperTest, ParentOwnsTheWrapper)
{
    std::atomic<bool> destroyed{false};
    {
        // Leaving the scope destroys the owner, which deletes the wrapper as its child, and that
        // in turn deletes the added object. Only the added object must be without a parent; the
        // wrapper may have one.
        QObject owner;
        auto* wrapper = new QemCore::QThreadWrapper(&owner);
        EXPECT_EQ(wrapper->parent(), &owner);
        QObject* object = new QObject;
        QObject::connect(object, &QObject::destroyed, [&] { destroyed = true; });
        ASSERT_TRUE(wrapper->AddObject(object));
    }
    EXPECT_TRUE(destroyed);
}

}  // namespace
