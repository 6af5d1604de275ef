// Transfer state and messages: the queue set's stage order and in-order
// completion, its flush, the device state machine, and messages through an
// open path's queue set with the issue thread.
#include "qemml/base/qemml_path.h"
#include "qemml/ml.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_queue.h"
#include "qemml/qemml_transfer.h"
#include "qemml/tests/QemmlTestSupport.h"

#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <vector>

namespace {

using namespace qemmltest;

// Drives a queue set by hand, with no threads. The test plays each stage itself: it takes a
// message from 'i', from the letters of its route and then from 'x', and advances it after each,
// until the reply stands in the receive queue 'R'. This makes every intermediate count and event
// predictable.
class QueueSet : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(mlDIQueueCreate(nullptr, 0, nullptr, &mSet), ML_STATUS_NO_ERROR); }
    void TearDown() override
    {
        // Replies a test left behind are received first. The last receive, which finds the queue
        // empty, also leaves no message handed out.
        DrainReceive();
        EXPECT_EQ(mlDIQueueDestroy(mSet), ML_STATUS_NO_ERROR);
    }

    // Posts a controls message whose list names it, and issues it with a
    // route.
    qemml_message* Issue(MLint32 name, const char* route)
    {
        MLpv list[] = {Pv(ML_VIDEO_TIMING_INT32, name), PvEnd()};
        // Posted as a buffers message, so its reply carries one of the ML_BUFFERS_ types.
        EXPECT_EQ(mlDIQueueSend(mSet, QEMML_MESSAGE_BUFFERS, list, nullptr, 0), ML_STATUS_NO_ERROR);
        qemml_message* message = Take('i');
        if (message) {
            mlDIMessageSetRoute(message, route);
            // The route has to be set before the message leaves 'i', because this step places it
            // at its first stage, or in completion if the route is empty.
            qemml_buffer_advance(mSet, 'i', message, QEMML_MESSAGE_BUFFERS);
        }
        return message;
    }
    // Gives the next message ready at a stage, or null if there is none or the letter is unknown.
    // Taking does not move the message on; that needs qemml_buffer_advance with the same letter.
    qemml_message* Take(int letter)
    {
        qemml_message* message = nullptr;
        MLpv* list = nullptr;
        int type = 0;
        return qemml_buffer_take(mSet, letter, &message, &type, &list, nullptr, nullptr) == ML_STATUS_NO_ERROR
                   ? message
                   : nullptr;
    }
    static MLint32 Name(const qemml_message* message) { return message->pv[0].value.int32; }
    // The names in the receive queue, in order, with their reported types.
    std::vector<std::pair<MLint32, int>> DrainReceive()
    {
        std::vector<std::pair<MLint32, int>> received;
        int type = 0;
        MLpv* list = nullptr;
        // Reads until a receive fails. The name is copied out of each list before the next
        // receive, so no pointer into a message is kept.
        while (mlDIQueueReceive(mSet, &type, &list, nullptr, nullptr) == ML_STATUS_NO_ERROR)
            received.emplace_back(list[0].value.int32, type);
        return received;
    }

    mlDIQueue* mSet = nullptr;
};

// A has to pass 'd' and 'r' while B needs only 'd', so B is finished first and must still come
// back second.
TEST_F(QueueSet, StagesServeInIssueOrderAndCompletionKeepsIt)
{
    qemml_message* a = Issue(1, "dr");
    qemml_message* b = Issue(2, "d");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(mlDIQueueGetCount(mSet, 'S'), 2);
    // A stage counts every message still routed through it, not just those that have arrived: 'd'
    // has A and B, and 'r' already counts A, which is still at 'd'. 'S' holds both until they go
    // to completion.
    EXPECT_EQ(mlDIQueueGetCount(mSet, 'd'), 2);
    EXPECT_EQ(mlDIQueueGetCount(mSet, 'r'), 1);
    // The render stage's head has not reached it yet.
    EXPECT_EQ(Take('r'), nullptr);
    // The event follows arrival, not the count. 'r' counts one message here, but a thread waiting
    // on it would find nothing to take.
    EXPECT_FALSE(mlDIQueueGetEvent(mSet, 'r')->IsSet());
    EXPECT_EQ(Take('d'), a);
    qemml_buffer_advance(mSet, 'd', a, QEMML_MESSAGE_BUFFERS);
    // Advancing A out of 'd' is what brings it to 'r' and wakes that stage.
    EXPECT_TRUE(mlDIQueueGetEvent(mSet, 'r')->IsSet());
    EXPECT_EQ(Take('d'), b);
    qemml_buffer_advance(mSet, 'd', b, ML_BUFFERS_COMPLETE);
    // B has finished its route but waits for A.
    EXPECT_EQ(mlDIQueueGetCount(mSet, 'x'), 0);
    EXPECT_EQ(Take('r'), a);
    qemml_buffer_advance(mSet, 'r', a, ML_BUFFERS_COMPLETE);
    // A's completion releases B as well: 'x' goes from 0 to 2 and 'S' from 2 to 0 in one step.
    EXPECT_EQ(mlDIQueueGetCount(mSet, 'x'), 2);
    EXPECT_EQ(mlDIQueueGetCount(mSet, 'S'), 0);
    for (qemml_message* expected : {a, b}) {
        qemml_message* done = Take('x');
        EXPECT_EQ(done, expected);
        // The code stored at the message's last stage is handed on unchanged and becomes the type
        // of the reply.
        qemml_buffer_advance(mSet, 'x', done, done->code);
    }
    EXPECT_TRUE(mlDIQueueGetEvent(mSet, 'R')->IsSet());
    EXPECT_EQ(DrainReceive(), (std::vector<std::pair<MLint32, int>>{{1, ML_BUFFERS_COMPLETE},
                                                                    {2, ML_BUFFERS_COMPLETE}}));
    // Receiving the last reply resets the event, so a host that polls it does not wake for an
    // empty queue.
    EXPECT_FALSE(mlDIQueueGetEvent(mSet, 'R')->IsSet());
}

TEST_F(QueueSet, AnEmptyRouteCompletesBehindOlderMessages)
{
    qemml_message* a = Issue(1, "d");
    qemml_message* b = Issue(2, "");
    // B has no stage to visit, yet it is held back while A is in flight, or the replies would
    // overtake each other.
    EXPECT_EQ(mlDIQueueGetCount(mSet, 'x'), 0);
    ASSERT_EQ(Take('d'), a);
    // A failure ends A's route just as a success does. It frees B, and each message keeps its own
    // code.
    qemml_buffer_advance(mSet, 'd', a, ML_BUFFERS_FAILED);
    EXPECT_EQ(mlDIQueueGetCount(mSet, 'x'), 2);
    EXPECT_EQ(Take('x'), a);
    // Taking again without advancing A gives B, so a message that has been taken is not handed out
    // twice.
    EXPECT_EQ(Take('x'), b);
    // With nothing older in flight it completes at once.
    qemml_message* c = Issue(3, "");
    EXPECT_EQ(Take('x'), c);
    // No stage ever gave B and C a code; with an empty route they report ML_BUFFERS_COMPLETE by
    // themselves.
    for (qemml_message* m : {a, b, c})
        qemml_buffer_advance(mSet, 'x', m, m->code);
    EXPECT_EQ(DrainReceive(), (std::vector<std::pair<MLint32, int>>{{1, ML_BUFFERS_FAILED},
                                                                    {2, ML_BUFFERS_COMPLETE},
                                                                    {3, ML_BUFFERS_COMPLETE}}));
}

// Sets up one message in each place the flush has to empty: 1 in completion, 2 in flight and 3 in
// the issue queue, plus a reply already waiting in 'R'.
TEST_F(QueueSet, FlushAnswersIssueInFlightAndCompletionInThatOrder)
{
    qemml_message* done = Issue(1, "");          // in the completion queue
    qemml_message* flying = Issue(2, "dpr");     // in flight, at 'd'
    ASSERT_TRUE(done && flying);
    MLpv waiting[] = {Pv(ML_VIDEO_TIMING_INT32, 3), PvEnd()};
    // This one is never taken from 'i', so it has no route when the flush finds it.
    ASSERT_EQ(mlDIQueueSend(mSet, QEMML_MESSAGE_CONTROLS, waiting, nullptr, 0), ML_STATUS_NO_ERROR);
    // A direct reply goes straight into the receive queue. It is there before the flush and
    // therefore comes out first.
    ASSERT_EQ(mlDIQueueSendReply(mSet, ML_EVENT_VIDEO_VERTICAL_RETRACE, waiting), ML_STATUS_NO_ERROR);
    EXPECT_EQ(mlDIQueueGetCount(mSet, 'R'), 1);
    EXPECT_EQ(mlDIQueueFlush(mSet), ML_STATUS_NO_ERROR);
    for (int letter : {'d', 'r', 'p', 'i', 'S', 'x'})
        EXPECT_EQ(mlDIQueueGetCount(mSet, letter), 0) << static_cast<char>(letter);
    // The flush answers 3, 2 and 1, the reverse of the order in which they were posted. Message 3
    // was posted as controls and still comes back as ML_BUFFERS_ABORTED, and message 1 is aborted
    // too, although its route was finished, because it had not yet left 'x'.
    EXPECT_EQ(DrainReceive(), (std::vector<std::pair<MLint32, int>>{{3, ML_EVENT_VIDEO_VERTICAL_RETRACE},
                                                                    {3, ML_BUFFERS_ABORTED},
                                                                    {2, ML_BUFFERS_ABORTED},
                                                                    {1, ML_BUFFERS_ABORTED}}));
}

TEST_F(QueueSet, ProgramErrorsAndRefusals)
{
    QemLog::Capture capture;
    qemml_message* message = nullptr;
    MLpv* list = nullptr;
    // An unknown letter returns the same status as an empty stage, so only the log tells the two
    // apart.
    EXPECT_EQ(qemml_buffer_take(mSet, 'z', &message, nullptr, &list, nullptr, nullptr),
              ML_STATUS_RECEIVE_QUEUE_EMPTY);
    EXPECT_TRUE(capture.HasPart("QEMML-Error:Program Error qemml_main:"));
    EXPECT_EQ(qemml_buffer_take(mSet, 'd', nullptr, nullptr, &list, nullptr, nullptr), ML_STATUS_RECEIVE_QUEUE_EMPTY);
    // The count and the event have no status to return: an unknown letter gives 0 or null, and a
    // log line names the function.
    EXPECT_EQ(mlDIQueueGetCount(mSet, 'q'), 0);
    EXPECT_TRUE(capture.Has("QEMML-FatalError:mlDIQueueGetCount"));
    EXPECT_EQ(mlDIQueueGetEvent(mSet, 'q'), nullptr);
    EXPECT_TRUE(capture.Has("QEMML-FatalError:mlDIQueueGetEvent"));
    // A route letter that names no stage is ignored.
    capture.Clear();
    // The capture was cleared just before, so the program error checked next can only come from
    // this route.
    qemml_message* a = Issue(1, "zd");
    EXPECT_TRUE(capture.HasPart("Program Error qemml_main:"));
    EXPECT_EQ(mlDIQueueGetCount(mSet, 'd'), 1);
    // The message counts for 'd' but stands at the unknown 'z', so no stage can take it.
    EXPECT_EQ(Take('d'), nullptr);  // position 0 holds 'z'
    // Routes keep at most seven letters.
    mlDIMessageSetRoute(a, "dddddddddd");
    // Ten letters go in and seven are kept, with the terminator behind them.
    EXPECT_EQ(std::string(a->route), "ddddddd");
    // No stage serves this message any more, so the flush is the way to get it answered and out of
    // the set.
    mlDIQueueFlush(mSet);
    // The receive queue is empty: 7, and nothing is handed out any more.
    DrainReceive();
    int type = 0;
    EXPECT_EQ(mlDIQueueReceive(mSet, &type, &list, nullptr, nullptr), ML_STATUS_RECEIVE_QUEUE_EMPTY);
    // A failed receive also gives up the message handed out before it, so a list from an earlier
    // receive must not be used after this.
    EXPECT_EQ(mSet->handedout, nullptr);

    mlDIQueue* set = nullptr;
    EXPECT_EQ(mlDIQueueCreate(nullptr, 1, nullptr, &set), ML_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(mlDIQueueCreate(nullptr, 0, nullptr, nullptr), ML_STATUS_INVALID_ARGUMENT);
    mlDIQueue bad;
    // A set that did not come from mlDIQueueCreate is refused rather than taken apart.
    EXPECT_EQ(mlDIQueueDestroy(&bad), ML_STATUS_INVALID_ARGUMENT);
}

TEST(QemmlStateMachine, Transitions)
{
    qemml_path path;
    path.isvirtual = 1;  // no threads to start
    // One row per transition: the state passed as current, the one asked for, the expected result
    // and the expected warning. A null log means that no line at all may appear, which separates
    // the quiet refusals from state 0 from the refusals that warn. For instance 0 to 3 gives -1 in
    // silence, while 1 to 1 gives -1 with "Already running".
    struct Case {
        int current, requested, result;
        const char* log;
    } cases[] = {
        {0, 1, 0, nullptr},
        {0, 2, 0, nullptr},
        {0, 0, -1, nullptr},
        {0, 3, -1, nullptr},
        {0, 4, -1, nullptr},
        {1, 0, 0, nullptr},
        {1, 3, 0, nullptr},
        {2, 4, 0, nullptr},
        {1, 1, -1, "QEMML-Warning:qemml_advancestate: Already running"},
        {2, 2, -1, "QEMML-Warning:qemml_advancestate: Already running"},
        {1, 7, -1, "QEMML-Warning:qemml_advancestate: Already running"},
        {3, 0, -1, "QEMML-Warning:qemml_advancestate: Already finishing"},
        {4, 1, -1, "QEMML-Warning:qemml_advancestate: Already finishing"},
        {9, 1, -1, "QEMML-Warning:qemml_advancestate: unknown state 9"},
        {-1, 1, -1, "QEMML-Warning:qemml_advancestate: unknown state -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.current << " -> " << c.requested);
        // A new capture for each row keeps the warning of one row from satisfying the next.
        QemLog::Capture capture;
        // The current state is an argument and not read from the path, which lets the table try
        // impossible ones such as 9 and -1.
        EXPECT_EQ(qemml_advancestate(&path, c.current, c.requested, 1), c.result);
        if (c.log) {
            EXPECT_TRUE(capture.Has(c.log));
        } else {
            EXPECT_TRUE(capture.CoreTexts().empty());
        }
    }
}

// Runs each test on one open output path of the simulated boards, with the library's log
// collected. TearDown closes the path before the members are destroyed, which keeps the rule of
// ScopedLibrary that no path may be open when it goes.
class QemmlTransfer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mLibrary.Loaded()) << mLibrary.Error();
        ASSERT_EQ(mlOpen(0x4030100000000000LL, nullptr, &mHandle), ML_STATUS_NO_ERROR);
        InstallLog(mHandle);
        // Lines logged while the path was being set up are dropped, so tests see just what their
        // own calls cause.
        ClearLog();
    }
    void TearDown() override { EXPECT_EQ(mlClose(mHandle), ML_STATUS_NO_ERROR); }

    // A handle is the address of its path object, so the tests can look at the thread flags and
    // queues directly. The pointer is valid only until the close.
    qemml_path* Path() const { return reinterpret_cast<qemml_path*>(static_cast<std::intptr_t>(mHandle)); }
    MLint32 State()
    {
        MLpv list[] = {Pv(ML_DEVICE_STATE_INT32, -1), PvEnd()};
        EXPECT_EQ(mlGetControls(mHandle, list), ML_STATUS_NO_ERROR);
        return list[0].value.int32;
    }
    // Waits (with a deadline) for the next reply: its type and a copy of its
    // list, or type 0 when none came.
    std::pair<MLint32, std::vector<MLpv>> Receive(MLopenid handle = 0)
    {
        // Zero stands for the fixture's own path; the virtual path test passes its overlay handle
        // instead.
        if (!handle)
            handle = mHandle;
        MLwaitable waitable = -1;
        EXPECT_EQ(mlGetReceiveWaitHandle(handle, &waitable), ML_STATUS_NO_ERROR);
        pollfd p{waitable, POLLIN, 0};
        // The wait handle is a file descriptor that becomes readable when a reply is there. After
        // ten seconds, or if poll fails, type 0 is returned, so a lost reply fails a test instead
        // of hanging it.
        if (::poll(&p, 1, 10000) != 1)
            return {0, {}};
        MLint32 type = 0;
        MLpv* reply = nullptr;
        EXPECT_EQ(mlReceiveMessage(handle, &type, &reply), ML_STATUS_NO_ERROR);
        return {type, Entries(reply)};
    }

    ScopedLibrary mLibrary;
    MLopenid mHandle = 0;
};

TEST_F(QemmlTransfer, BeginAndEnd)
{
    EXPECT_EQ(State(), ML_DEVICE_STATE_READY);
    // Ending a transfer that never began is refused without a line of the
    // state machine.
    EXPECT_EQ(mlEndTransfer(mHandle), ML_STATUS_INVALID_VALUE);
    EXPECT_FALSE(LogHasPart("qemml_advancestate"));
    EXPECT_EQ(mlBeginTransfer(mHandle), ML_STATUS_NO_ERROR);
    EXPECT_EQ(State(), ML_DEVICE_STATE_TRANSFERRING);
    EXPECT_TRUE(LogHas("QEMML:qemml_advancestate: StartTransfer"));
    // The begin that starts the transfer also starts the issue thread; until then posted messages
    // stay where they are.
    EXPECT_TRUE(Path()->issuethread.started);
    ClearLog();
    // A second begin changes nothing.
    EXPECT_EQ(mlBeginTransfer(mHandle), ML_STATUS_NO_ERROR);
    EXPECT_FALSE(LogHasPart("qemml_advancestate"));
    // WAITING while transferring is refused.
    MLpv waiting[] = {Pv(ML_DEVICE_STATE_INT32, ML_DEVICE_STATE_WAITING), PvEnd()};
    EXPECT_EQ(mlSetControls(mHandle, waiting), ML_STATUS_INVALID_VALUE);
    // A refused entry is marked in the caller's own list with length -1, so the caller can find
    // out which one it was.
    EXPECT_EQ(waiting[0].length, -1);
    EXPECT_TRUE(LogHas("QEMML-Warning:qemml_advancestate: Already running"));
    EXPECT_EQ(mlEndTransfer(mHandle), ML_STATUS_NO_ERROR);
    EXPECT_EQ(State(), ML_DEVICE_STATE_READY);
    // mlEndTransfer returns only after the issue thread has been stopped, so the flag can be read
    // without waiting.
    EXPECT_FALSE(Path()->issuethread.started);
    // The thread has to be stopped between "Finish" and "Finished": the state returns to ready
    // once nothing works on the queues any more.
    const std::vector<std::string> order = {"QEMML:qemml_advancestate: Finish", "QEMML:qemml_thread_stop enter",
                                            "QEMML:qemml_thread_stop leave", "QEMML:qemml_advancestate: Finished"};
    std::vector<std::string> seen;
    for (const std::string& line : LogLines()) {
        // Other log lines are skipped, so new ones do no harm, but a missing, repeated or swapped
        // line of these four fails the comparison.
        if (std::find(order.begin(), order.end(), line) != order.end())
            seen.push_back(line);
    }
    EXPECT_EQ(seen, order);
    // The state record of the same state is accepted without the machine.
    ClearLog();
    MLpv ready[] = {Pv(ML_DEVICE_STATE_INT32, ML_DEVICE_STATE_READY), PvEnd()};
    EXPECT_EQ(mlSetControls(mHandle, ready), ML_STATUS_NO_ERROR);
    EXPECT_FALSE(LogHasPart("qemml_advancestate"));
}

TEST_F(QemmlTransfer, MessagesComeBackInIssueOrder)
{
    MLint32 type = 0;
    MLpv* reply = nullptr;
    EXPECT_EQ(mlReceiveMessage(mHandle, &type, &reply), ML_STATUS_RECEIVE_QUEUE_EMPTY);
    ASSERT_EQ(mlBeginTransfer(mHandle), ML_STATUS_NO_ERROR);
    MLpv first[] = {Pv(ML_VIDEO_PRECISION_INT32, 10), PvEnd()};
    std::vector<std::uint8_t> picture(1024);
    // Two pictures and nothing that combines them: the plan has a spare one.
    MLpv buffer[] = {PvPointer(ML_IMAGE_BUFFER_POINTER, picture.data(), 0, 1024), Pv(ML_IMAGE_WIDTH_INT32, 1920),
                     PvPointer(ML_IMAGE_BUFFER_POINTER, picture.data(), 0, 1024), PvEnd()};
    // The middle entry has the parameter 0x8fe012, which is refused, between two good ones. It
    // shows that one bad entry fails the whole message and that the others are still judged one by
    // one.
    MLpv bad[] = {Pv(ML_VIDEO_PRECISION_INT32, 10), Pv(0x7fe012 + 0x100000, 1), Pv(ML_VIDEO_PRECISION_INT32, 12),
                  PvEnd()};
    // All three are posted before a reply is read, so their order in the receive queue comes from
    // the library and not from the test's timing.
    ASSERT_EQ(mlSendControls(mHandle, first), ML_STATUS_NO_ERROR);
    ASSERT_EQ(mlSendBuffers(mHandle, buffer), ML_STATUS_NO_ERROR);
    ASSERT_EQ(mlSendControls(mHandle, bad), ML_STATUS_NO_ERROR);
    auto [t1, l1] = Receive();
    EXPECT_EQ(t1, ML_CONTROLS_COMPLETE);
    EXPECT_EQ(l1.size(), 1u);
    // The stack program finds the spare picture: the buffer fails with the
    // reason.
    auto [t2, l2] = Receive();
    EXPECT_EQ(t2, ML_BUFFERS_FAILED);
    // A failed buffer still returns its full list, with values such as the width of 1920 intact,
    // so the host can tell which buffer it was.
    ASSERT_EQ(l2.size(), 3u);
    EXPECT_EQ(l2[1].value.int32, 1920);
    EXPECT_TRUE(LogHasPart("QEMML-Error:qemml_buffer_prepare_stack(000001) stacklevel:1 != 0"));
    EXPECT_TRUE(LogHasPart("QEMML-Error:IssueThread() prepare pbufferinfo failed 35 'SV_ERROR_PROGRAM"));
    auto [t3, l3] = Receive();
    EXPECT_EQ(t3, ML_CONTROLS_FAILED);
    ASSERT_EQ(l3.size(), 3u);
    EXPECT_EQ(l3[0].length, 1);
    // Only the refused entry carries -1; its neighbours, before and after it, keep length 1.
    EXPECT_EQ(l3[1].length, -1);
    EXPECT_EQ(l3[2].length, 1);
    // Three messages gave three replies; a failure is not reported twice.
    EXPECT_EQ(mlReceiveMessage(mHandle, &type, &reply), ML_STATUS_RECEIVE_QUEUE_EMPTY);
    EXPECT_EQ(mlEndTransfer(mHandle), ML_STATUS_NO_ERROR);
}

TEST_F(QemmlTransfer, MessagesPostedWhileReadyAreAbortedAtTheEnd)
{
    MLpv buffer[] = {Pv(ML_IMAGE_WIDTH_INT32, 720), PvEnd()};
    MLpv controls[] = {Pv(ML_VIDEO_PRECISION_INT32, 10), PvEnd()};
    ASSERT_EQ(mlSendBuffers(mHandle, buffer), ML_STATUS_NO_ERROR);
    ASSERT_EQ(mlSendControls(mHandle, controls), ML_STATUS_NO_ERROR);
    // The counts start at -1, so the zeros expected below must have been written by the query.
    MLpv counts[] = {Pv(ML_QUEUE_SEND_COUNT_INT32, -1), Pv(ML_QUEUE_RECEIVE_COUNT_INT32, -1), PvEnd()};
    EXPECT_EQ(mlGetControls(mHandle, counts), ML_STATUS_NO_ERROR);
    EXPECT_EQ(counts[0].value.int32, 0);  // not issued yet
    EXPECT_EQ(counts[1].value.int32, 0);
    MLwaitable waitable = -1;
    // Fetched before the transfer starts and compared again during it: the handle has to stay the
    // same, so that a host can fetch it once and keep polling it.
    ASSERT_EQ(mlGetReceiveWaitHandle(mHandle, &waitable), ML_STATUS_NO_ERROR);
    ASSERT_EQ(mlBeginTransfer(mHandle), ML_STATUS_NO_ERROR);
    // The issue thread answers them in the transfer; those posted while
    // ready and never issued would be aborted by the end.
    EXPECT_EQ(Receive().first, ML_BUFFERS_FAILED);
    EXPECT_EQ(Receive().first, ML_CONTROLS_COMPLETE);
    MLwaitable again = -2;
    ASSERT_EQ(mlGetReceiveWaitHandle(mHandle, &again), ML_STATUS_NO_ERROR);
    EXPECT_EQ(again, waitable);
    ASSERT_EQ(mlEndTransfer(mHandle), ML_STATUS_NO_ERROR);
    // Begin and end follow at once, so the issue thread may or may not reach the buffer in
    // between. Both outcomes are right, and the test insists only on exactly one reply.
    ASSERT_EQ(mlSendBuffers(mHandle, buffer), ML_STATUS_NO_ERROR);
    ASSERT_EQ(mlBeginTransfer(mHandle), ML_STATUS_NO_ERROR);
    ASSERT_EQ(mlEndTransfer(mHandle), ML_STATUS_NO_ERROR);
    // Issued or aborted, the message comes back once.
    const MLint32 type = Receive().first;
    EXPECT_TRUE(type == ML_BUFFERS_FAILED || type == ML_BUFFERS_ABORTED) << type;
    MLpv* reply = nullptr;
    MLint32 none = 0;
    EXPECT_EQ(mlReceiveMessage(mHandle, &none, &reply), ML_STATUS_RECEIVE_QUEUE_EMPTY);
}

// The thread that carries out the queued control is the one that the end of a transfer normally
// stops and waits for. It must stop without joining itself, which would be a deadlock.
TEST_F(QemmlTransfer, AQueuedStateControlEndsTheTransferWithoutTheIssueThreadWaitingForItself)
{
    // Later rounds begin on a path whose issue thread has stopped itself, so the restart is tested
    // as well as the stop.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Both wait for the transfer, so the issue thread takes them in order.
        MLpv end[] = {Pv(ML_DEVICE_STATE_INT32, ML_DEVICE_STATE_ABORTING), PvEnd()};
        MLpv later[] = {Pv(ML_VIDEO_PRECISION_INT32, 10), PvEnd()};
        // The abort is posted ahead of the other control and both before the begin, so the second
        // is certain to be waiting when the transfer ends.
        ASSERT_EQ(mlSendControls(mHandle, end), ML_STATUS_NO_ERROR);
        ASSERT_EQ(mlSendControls(mHandle, later), ML_STATUS_NO_ERROR);
        ASSERT_EQ(mlBeginTransfer(mHandle), ML_STATUS_NO_ERROR);
        // The end of the transfer answers what waits behind the control
        // aborted (the flush answers the issue queue first); the control's
        // own reply follows.
        auto [first, firstList] = Receive();
        EXPECT_EQ(first, ML_BUFFERS_ABORTED);
        // The parameter shows which message this is: the later control, though it was posted
        // second and its type is a buffers one.
        EXPECT_EQ(firstList.at(0).param, ML_VIDEO_PRECISION_INT32);
        auto [second, secondList] = Receive();
        EXPECT_EQ(second, ML_CONTROLS_COMPLETE);
        EXPECT_EQ(secondList.at(0).param, ML_DEVICE_STATE_INT32);
        // The state changes on the issue thread, so it is polled with a limit instead of being
        // read once.
        EXPECT_TRUE(qemtest::WaitUntil([&] { return State() == ML_DEVICE_STATE_READY; }));
        // The flag says that the thread has finished but has not been joined; the next begin reads
        // it.
        EXPECT_TRUE(Path()->issuethread.selfstopped.load());
    }
    // The next transfer joins the issue thread that stopped itself and starts
    // a new one.
    ASSERT_EQ(mlBeginTransfer(mHandle), ML_STATUS_NO_ERROR);
    // The flag has to be cleared by the begin, or the new thread would look as if it had stopped
    // already.
    EXPECT_FALSE(Path()->issuethread.selfstopped.load());
    MLpv more[] = {Pv(ML_VIDEO_PRECISION_INT32, 10), PvEnd()};
    ASSERT_EQ(mlSendControls(mHandle, more), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Receive().first, ML_CONTROLS_COMPLETE);
}

TEST_F(QemmlTransfer, VirtualPaths)
{
    MLopenid overlay = 0;
    ASSERT_EQ(mlOpenByName("qemvideo", "OverlayIn", nullptr, &overlay), ML_STATUS_NO_ERROR);
    MLpv audio[] = {Pv(ML_AUDIO_NOFADING_INT32, 1), Pv(ML_AUDIO_INPUT_INT32, 2), PvEnd()};
    EXPECT_EQ(mlSetControls(overlay, audio), ML_STATUS_NO_ERROR);
    // The set succeeds but rewrites the parameter of both entries in the caller's list, so the
    // list cannot be sent again as it stands.
    EXPECT_EQ(audio[0].param, 0x7ff012);
    EXPECT_EQ(audio[1].param, 0x7ff012);
    MLpv get[] = {Pv(ML_DEVICE_STATE_INT32, 77), PvEnd()};
    EXPECT_EQ(mlGetControls(overlay, get), ML_STATUS_NO_ERROR);
    // The query reports success without touching the value: 77 is what the caller put in. On this
    // path a good status does not prove that the state was filled in.
    EXPECT_EQ(get[0].value.int32, 77);
    EXPECT_EQ(mlBeginTransfer(overlay), ML_STATUS_NO_ERROR);
    // A buffer without a feeding board path waits until the transfer ends.
    MLpv buffer[] = {Pv(ML_IMAGE_WIDTH_INT32, 640), PvEnd()};
    MLpv controls[] = {Pv(ML_VIDEO_PRECISION_INT32, 12), PvEnd()};
    ASSERT_EQ(mlSendBuffers(overlay, buffer), ML_STATUS_NO_ERROR);
    ASSERT_EQ(mlSendControls(overlay, controls), ML_STATUS_NO_ERROR);
    qemml_path* path = reinterpret_cast<qemml_path*>(static_cast<std::intptr_t>(overlay));
    // The issue thread moves the buffer to 'd' in its own time, so the test waits until it is
    // there; otherwise the empty receive queue checked next would prove nothing.
    ASSERT_TRUE(qemtest::WaitUntil([&] { return mlDIQueueGetCount(path->queues, 'd') == 1; }));
    MLint32 type = 0;
    MLpv* reply = nullptr;
    EXPECT_EQ(mlReceiveMessage(overlay, &type, &reply), ML_STATUS_RECEIVE_QUEUE_EMPTY);
    EXPECT_EQ(mlEndTransfer(overlay), ML_STATUS_NO_ERROR);
    // Both messages come back aborted, the buffer held at 'd' and the controls behind it, which
    // shows that the end of the transfer leaves nothing unanswered.
    EXPECT_EQ(Receive(overlay).first, ML_BUFFERS_ABORTED);
    EXPECT_EQ(Receive(overlay).first, ML_BUFFERS_ABORTED);
    // Without the state machine's check, a refused change is an internal
    // error on a virtual path.
    EXPECT_EQ(mlEndTransfer(overlay), ML_STATUS_INTERNAL_ERROR);
    EXPECT_EQ(mlClose(overlay), ML_STATUS_NO_ERROR);
}

}  // namespace
