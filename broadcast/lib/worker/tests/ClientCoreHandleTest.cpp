// Asking the channel worker through its handle and hearing back: the answer
// on the caller's thread after the worker published, the bounded wait, a
// receiver that goes before its answer, a worker that stops with calls
// pending, and many callers on several threads beside busy ones. Then
// which of the worker's notices publish its snapshot before their
// receivers hear them.
#include "testing/channel/ClientCoreTestSupport.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using namespace std::chrono_literals;
using bc::ClientCore;
using bc::ClientCoreHandle;
using bc::WorkerAnswer;
using bc::WorkerAnswerState;
using clientcoretest::WaitProcessingEvents;

// A worker on a thread of its own, made and destroyed there as its owner
// does: Stop ends the thread's event loop, and the worker goes with what
// is still queued to it.
class WorkerThread : public QThread {
public:
    WorkerThread()
    {
        clientcoretest::EnsureApp();
        start();
        std::unique_lock<std::mutex> wait(mLock);
        mMade.wait(wait, [this] { return mHandle != nullptr; });
    }
    ~WorkerThread() override { Stop(); }

    std::shared_ptr<ClientCoreHandle> Handle() const
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mHandle;
    }
    QThread* WorkerQThread() { return this; }
    void Stop()
    {
        quit();
        wait();
    }
    // Holds the worker's thread in a call until Release: what is queued
    // meanwhile waits behind it.
    void Park()
    {
        mRelease = std::promise<void>();
        const auto parked = std::make_shared<std::promise<void>>();
        std::future<void> isParked = parked->get_future();
        ASSERT_TRUE(Handle()->Post([parked, released = mRelease.get_future().share()](ClientCore&) {
            parked->set_value();
            released.wait();
        }));
        isParked.wait();
    }
    void Release() { mRelease.set_value(); }

private:
    void run() override
    {
        ClientCore worker;
        {
            std::lock_guard<std::mutex> guard(mLock);
            mHandle = worker.Handle();
        }
        mMade.notify_all();
        exec();
    }

    mutable std::mutex mLock;
    std::condition_variable mMade;
    std::shared_ptr<ClientCoreHandle> mHandle;
    std::promise<void> mRelease;
};

// The answer of a question: what the worker computes and, as the channel's
// speed, leaves in the snapshot it publishes.
int Answer(int question) { return question * 2 + 1; }

std::function<int(ClientCore&)> AnswerOf(int question, QThread* expectedThread, std::atomic<int>* wrongThread)
{
    return [question, expectedThread, wrongThread](ClientCore& worker) {
        if (QThread::currentThread() != expectedThread)
            ++*wrongThread;
        worker.Context().speed = question;
        return Answer(question);
    };
}

// A thread of a caller's own with an event loop, and an object in it that
// its answers come to.
struct CallerThread {
    QThread thread;
    QObject* home = new QObject;

    CallerThread()
    {
        home->moveToThread(&thread);
        thread.start();
    }
    ~CallerThread() { Stop(); }
    // Ends the thread; a test stops its callers before what their calls
    // refer to goes.
    void Stop()
    {
        if (thread.isFinished())
            return;
        // Deleted by the thread as it ends.
        home->deleteLater();
        thread.quit();
        thread.wait();
    }
    void Run(std::function<void()> call) { QMetaObject::invokeMethod(home, std::move(call), Qt::QueuedConnection); }
};

// ---- One caller

// Round after round, each answer reaches the caller's thread and matches its
// question, and the snapshot the caller reads on it already shows what the
// call did.
TEST(ClientCoreAsk, EachAnswerComesToTheCallersThreadAfterTheWorkerPublished)
{
    WorkerThread worker;
    CallerThread caller;
    std::atomic<int> wrongThread{0};
    // On the caller's thread until done.
    std::vector<int> answers;
    std::vector<double> speeds;
    int wrongReceiverThread = 0;
    std::atomic<bool> done{false};
    constexpr int kRounds = 200;
    std::function<void(int)> ask = [&](int question) {
        EXPECT_TRUE(worker.Handle()->Ask<int>(
            "a question of the test", AnswerOf(question, worker.WorkerQThread(), &wrongThread), caller.home,
            [&, question](WorkerAnswer<int> answer) {
                if (QThread::currentThread() != &caller.thread)
                    ++wrongReceiverThread;
                if (answer.Answered()) {
                    answers.push_back(*answer.result);
                    speeds.push_back(worker.Handle()->GetSnapshot()->speed);
                }
                if (question + 1 < kRounds && answer.Answered())
                    ask(question + 1);
                else
                    done = true;
            }));
    };
    caller.Run([&] { ask(0); });
    const bool finished = qemtest::WaitUntil([&] { return done.load(); });
    caller.Stop();
    ASSERT_TRUE(finished);
    EXPECT_EQ(wrongThread.load(), 0);
    EXPECT_EQ(wrongReceiverThread, 0);
    ASSERT_EQ(answers.size(), static_cast<size_t>(kRounds));
    int stale = 0;
    for (int question = 0; question < kRounds; ++question) {
        EXPECT_EQ(answers[question], Answer(question)) << question;
        stale += speeds[question] != question ? 1 : 0;
    }
    EXPECT_EQ(stale, 0);
}

// ---- Receivers that go first

// The answer of a receiver destroyed before it comes is dropped: while the
// call still waits in the worker's queue, and after the answer was posted
// but before the receiver's thread turned to it.
TEST(ClientCoreAsk, AReceiverDestroyedBeforeItsAnswerNeverHearsIt)
{
    WorkerThread worker;
    std::atomic<int> wrongThread{0};
    QemLog::Capture log;
    for (const bool answerPosted : {false, true}) {
        SCOPED_TRACE(answerPosted ? "answer posted" : "call queued");
        log.Clear();
        auto receiver = std::make_unique<QObject>();
        bool heard = false;
        if (!answerPosted)
            worker.Park();
        ASSERT_TRUE(worker.Handle()->Ask<int>("a question", AnswerOf(30, worker.WorkerQThread(), &wrongThread),
                                              receiver.get(), [&](WorkerAnswer<int>) { heard = true; }));
        if (answerPosted) {
            // A later call ran: the answer before it has been posted to the
            // receiver, whose thread (this one) has not turned to it.
            std::promise<void> markerRan;
            ASSERT_TRUE(worker.Handle()->Post([&markerRan](ClientCore&) { markerRan.set_value(); }));
            markerRan.get_future().wait();
            receiver.reset();
        } else {
            receiver.reset();
            worker.Release();
        }
        // An answer asked later to another receiver on this thread comes
        // after the dropped one would have.
        QObject marker;
        bool markerHeard = false;
        ASSERT_TRUE(worker.Handle()->Ask<int>("a marker", [](ClientCore&) { return 0; }, &marker,
                                              [&](WorkerAnswer<int> answer) { markerHeard = answer.Answered(); }));
        ASSERT_TRUE(WaitProcessingEvents([&] { return markerHeard; }));
        EXPECT_FALSE(heard);
        EXPECT_EQ(log.HasPart("the answer to a question is dropped: its receiver has gone"), !answerPosted);
    }
    EXPECT_EQ(wrongThread.load(), 0);
}

// ---- A worker that stops

// Calls still queued when the worker goes answer NotRun, to the caller's
// thread: the worker's thread ends (its loop, then the worker, go with the calls
// queued behind the one it runs), its owner drops its queue, or it had
// gone before the ask. Each is logged.
TEST(ClientCoreAsk, CallsPendingWhenTheWorkerStopsAnswerNotRun)
{
    enum class Stop { ThreadEnds, QueueDropped, GoneBefore };
    const struct {
        const char* name;
        Stop stop;
    } cases[] = {{"thread ends", Stop::ThreadEnds}, {"queue dropped", Stop::QueueDropped}, {"gone before", Stop::GoneBefore}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QemLog::Capture log;
        WorkerThread worker;
        const std::shared_ptr<ClientCoreHandle> handle = worker.Handle();
        std::atomic<int> ran{0};
        const std::function<int(ClientCore&)> call = [&ran](ClientCore&) { return ++ran; };
        if (c.stop == Stop::GoneBefore)
            worker.Stop();
        else
            worker.Park();
        QObject receiver;
        std::vector<WorkerAnswerState> heard;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(handle->Ask<int>("a pending question", call, &receiver,
                                       [&](WorkerAnswer<int> answer) {
                                           EXPECT_FALSE(answer.result);
                                           heard.push_back(answer.state);
                                       }),
                      c.stop != Stop::GoneBefore);
        if (c.stop == Stop::QueueDropped) {
            handle->DropQueued();
            worker.Release();
        } else if (c.stop == Stop::ThreadEnds) {
            worker.quit();
            worker.Release();
            worker.Stop();
        }
        ASSERT_TRUE(WaitProcessingEvents([&] { return heard.size() == 5; }));
        EXPECT_EQ(heard, std::vector<WorkerAnswerState>(5, WorkerAnswerState::NotRun));
        // Nothing ran, and what the worker never ran is in the log.
        EXPECT_EQ(ran.load(), 0);
        EXPECT_TRUE(log.HasPart("the channel's worker did not run a pending question"));
    }
}

// ---- Many callers

// Callers on several threads ask at once beside busy threads, round after
// round: those that hear back on their threads with a few questions in
// flight, and one whose receivers go right after every other question. Each
// hears the answer to its own question, in the order
// it asked, on its own thread, and no receiver that went hears anything.
TEST(ClientCoreAsk, ManyCallersOnSeveralThreadsEachHearTheirOwnAnswers)
{
    WorkerThread worker;
    const std::shared_ptr<ClientCoreHandle> handle = worker.Handle();
    const qemtest::SpinningThreads busy(2);
    constexpr int kRounds = 300;
    constexpr int kInFlight = 4;
    std::atomic<int> wrongThread{0};
    std::atomic<int> wrongReceiverThread{0};
    std::atomic<int> notAnswered{0};

    struct Asker {
        CallerThread caller;
        int base = 0;
        int asked = 0;
        std::vector<int> answers;  // on the caller's thread until done
        std::atomic<bool> done{false};
    };
    std::function<void(Asker&)> askNext = [&](Asker& a) {
        const int question = a.base + a.asked++;
        handle->Ask<int>("a caller's question", AnswerOf(question, worker.WorkerQThread(), &wrongThread), a.caller.home,
                         [&](WorkerAnswer<int> answer) {
                             if (QThread::currentThread() != &a.caller.thread)
                                 ++wrongReceiverThread;
                             if (!answer.Answered()) {
                                 ++notAnswered;
                                 a.done = true;
                                 return;
                             }
                             a.answers.push_back(*answer.result);
                             if (a.asked < kRounds)
                                 askNext(a);
                             else if (static_cast<int>(a.answers.size()) == kRounds)
                                 a.done = true;
                         });
    };

    std::vector<std::unique_ptr<Asker>> askers;
    for (int i = 0; i < 3; ++i) {
        askers.push_back(std::make_unique<Asker>());
        askers.back()->base = (i + 1) * 100000;
    }
    // Every other receiver is deleted on its thread right after its
    // question, while the worker may be answering it.
    std::vector<int> fickleAnswers;  // on the fickle caller's thread until fickleDone
    std::atomic<int> heardGone{0};
    std::atomic<bool> fickleDone{false};
    CallerThread fickle;

    for (auto& a : askers)
        a->caller.Run([&, asker = a.get()] {
            for (int i = 0; i < kInFlight; ++i)
                askNext(*asker);
        });
    fickle.Run([&] {
        for (int round = 0; round < kRounds; ++round) {
            const int question = 900000 + round;
            auto* receiver = new QObject;
            const auto gone = std::make_shared<bool>(false);
            handle->Ask<int>("a fickle caller's question", AnswerOf(question, worker.WorkerQThread(), &wrongThread),
                             receiver, [&, receiver, gone](WorkerAnswer<int> answer) {
                                 if (*gone)
                                     ++heardGone;
                                 if (!answer.Answered())
                                     ++notAnswered;
                                 else
                                     fickleAnswers.push_back(*answer.result);
                                 receiver->deleteLater();
                                 if (static_cast<int>(fickleAnswers.size()) == kRounds / 2)
                                     fickleDone = true;
                             });
            if (round % 2 == 1) {
                *gone = true;
                delete receiver;
            }
        }
    });
    EXPECT_TRUE(qemtest::WaitUntil(
        [&] {
            bool all = fickleDone.load();
            for (auto& a : askers)
                all = all && a->done.load();
            return all;
        },
        qemtest::Stretched(20s)));
    fickle.Stop();
    for (auto& a : askers)
        a->caller.Stop();
    EXPECT_EQ(notAnswered.load(), 0);
    EXPECT_EQ(wrongThread.load(), 0);
    EXPECT_EQ(wrongReceiverThread.load(), 0);
    EXPECT_EQ(heardGone.load(), 0);
    for (auto& a : askers) {
        ASSERT_TRUE(a->done.load());
        ASSERT_EQ(a->answers.size(), static_cast<size_t>(kRounds));
        for (int i = 0; i < kRounds; ++i)
            EXPECT_EQ(a->answers[i], Answer(a->base + i)) << i;
    }
    ASSERT_TRUE(fickleDone.load());
    for (int i = 0; i < kRounds / 2; ++i)
        EXPECT_EQ(fickleAnswers[i], Answer(900000 + 2 * i)) << i;
}

// ---- Notices that publish first

template <class... Args>
void EmitWithDefaults(bc::ChannelNotices& notices, void (bc::ChannelNotices::*signal)(Args...))
{
    (notices.*signal)(std::decay_t<Args>()...);
}

template <class... Args>
QMetaObject::Connection Hear(bc::ChannelNotices& notices, void (bc::ChannelNotices::*signal)(Args...),
                             std::function<void()> heard)
{
    return QObject::connect(&notices, signal, &notices, std::move(heard), Qt::DirectConnection);
}

struct Notice {
    const char* name;
    std::function<void(bc::ChannelNotices&)> emitIt;
    std::function<QMetaObject::Connection(bc::ChannelNotices&, std::function<void()>)> hear;
};

#define TEST_NOTICE(signal, params, target, relay)                                             \
    Notice{#signal,                                                                            \
           [](bc::ChannelNotices& n) {                                                         \
               void (bc::ChannelNotices::*s) params = &bc::ChannelNotices::signal;             \
               EmitWithDefaults(n, s);                                                         \
           },                                                                                  \
           [](bc::ChannelNotices& n, std::function<void()> heard) {                            \
               void (bc::ChannelNotices::*s) params = &bc::ChannelNotices::signal;             \
               return Hear(n, s, std::move(heard));                                            \
           }},

// A receiver of a notice of a change of state reads a snapshot the worker
// published for it; one of a figure of the tick reads the one it published
// last. Today's figures are the twelve below; every notice is in the table.
TEST(ClientCoreNotices, NoticesOfAChangeOfStatePublishFirstTheFiguresOfATickDoNot)
{
    clientcoretest::EnsureApp();
    qRegisterMetaType<std::map<std::string, long long>>("std::map<std::string,long long>");
    ClientCore core;
    const std::set<std::string> figures = {
        "SigPosition",      "SigTimecode",         "SigAudioPeaks", "SigFramesDropped", "SigAncDropped",
        "SigAudioDropped",  "SigMultiDestDropped", "SigResetDrops", "SigDiskCapacity",  "SigVdcpInfo",
        "SigVtrPosition",   "SigVtrStatus",
    };
    using Clip = bc::ClipParameter;
    using Self = bc::ChannelNotices;
    const std::vector<Notice> notices = {
        BC_CHANNEL_NOTICES(TEST_NOTICE)
        Notice{"SigAudioPeaks", [](Self& n) { EmitWithDefaults(n, &Self::SigAudioPeaks); },
               [](Self& n, std::function<void()> h) { return Hear(n, &Self::SigAudioPeaks, std::move(h)); }},
        Notice{"SigRecordFinished", [](Self& n) { EmitWithDefaults(n, QOverload<>::of(&Self::SigRecordFinished)); },
               [](Self& n, std::function<void()> h) {
                   return Hear(n, QOverload<>::of(&Self::SigRecordFinished), std::move(h));
               }},
        Notice{"SigRecordFinished",
               [](Self& n) { EmitWithDefaults(n, QOverload<Clip>::of(&Self::SigRecordFinished)); },
               [](Self& n, std::function<void()> h) {
                   return Hear(n, QOverload<Clip>::of(&Self::SigRecordFinished), std::move(h));
               }},
        Notice{"SigDropsDuringRecordOccured",
               [](Self& n) { EmitWithDefaults(n, QOverload<QVector<int>>::of(&Self::SigDropsDuringRecordOccured)); },
               [](Self& n, std::function<void()> h) {
                   return Hear(n, QOverload<QVector<int>>::of(&Self::SigDropsDuringRecordOccured), std::move(h));
               }},
        Notice{"SigDropsDuringRecordOccured",
               [](Self& n) { EmitWithDefaults(n, QOverload<Clip>::of(&Self::SigDropsDuringRecordOccured)); },
               [](Self& n, std::function<void()> h) {
                   return Hear(n, QOverload<Clip>::of(&Self::SigDropsDuringRecordOccured), std::move(h));
               }},
    };
    const QMetaObject& meta = bc::ChannelNotices::staticMetaObject;
    int signalCount = 0;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        signalCount += meta.method(i).methodType() == QMetaMethod::Signal ? 1 : 0;
    EXPECT_EQ(static_cast<size_t>(signalCount), notices.size());
    for (const Notice& notice : notices) {
        SCOPED_TRACE(notice.name);
        const std::shared_ptr<const bc::ChannelSnapshot> before = core.GetSnapshot();
        std::shared_ptr<const bc::ChannelSnapshot> read;
        const QMetaObject::Connection heard = notice.hear(core, [&] { read = core.GetSnapshot(); });
        notice.emitIt(core);
        QObject::disconnect(heard);
        ASSERT_TRUE(read);
        EXPECT_EQ(read != before, figures.count(notice.name) == 0);
    }
}

#undef TEST_NOTICE

}  // namespace
