// The bounded queue of the MOS device and its transport: the bound by count
// and by bytes, each policy, and the log lines of a run of losses.
#include "broadcast/lib/mos/MOSBoundedQueue.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/QemLog.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using bc::MOSBoundedQueue;
using bc::MOSQueueBound;
using bc::MOSQueueLoad;
using bc::MOSWhenFull;
using Queue = MOSBoundedQueue<QString>;

// The lambda names one item for the log lines, for example "job d" from the noun of the bound and
// the item. It holds the bound by reference, so a bound passed here has to outlive the queue; each
// test declares it first.
Queue Make(const MOSQueueBound& bound)
{
    return Queue(bound, [&bound](const QString& item) { return QLatin1String(bound.item) + QLatin1Char(' ') + item; });
}

// The items, first to last, taken out of the queue.
QStringList Drain(Queue& queue)
{
    QStringList items;
    // TakeFirst removes the item and its bytes, so a test that drains a queue leaves it empty with
    // Bytes() at 0.
    while (!queue.IsEmpty())
        items << queue.TakeFirst();
    return items;
}

// The log lines of the queues, in order: each a warning of the MOS module.
std::vector<std::string> Lines(const QemLog::Capture& capture)
{
    // Reading does not consume the capture: a later call returns the earlier lines too, so the
    // line counts in a test add up from where its capture began.
    std::vector<std::string> lines;
    for (const QemLog::Entry& entry : capture.Entries()) {
        // EXPECT rather than ASSERT, so that a wrong entry is reported and its text still reaches
        // the caller's comparison.
        EXPECT_EQ(entry.module, "MOSInterface");
        EXPECT_EQ(entry.level, QemCore::LogWarning);
        lines.push_back(entry.text);
    }
    return lines;
}

// Checks the Fits rule alone, without a queue. Both bounds are inclusive, and an empty load takes
// an item of any size; otherwise one larger than the byte bound could never be queued.
TEST(MOSBoundedQueueTest, AnItemFitsByCountAndByBytesAndAlwaysAnEmptyQueue)
{
    const MOSQueueBound both{"job", "for a worker", 3, 100, MOSWhenFull::RefuseNew};
    // A count or byte bound of 0 means no limit of that kind, which is why 100000 held items still
    // fit below.
    const MOSQueueBound bytesOnly{"block", "to be written", 0, 100, MOSWhenFull::Close};
    const MOSQueueBound none{"thing", "for nothing", 0, 0, MOSWhenFull::DropOldest};
    const struct {
        const char* name;
        const MOSQueueBound& bound;
        MOSQueueLoad held;
        std::int64_t bytes;
        bool fits;
    } cases[] = {
        {"empty, larger than the bound", both, {0, 0}, 1000, true},
        {"at both bounds after it", both, {2, 50}, 50, true},
        {"one item too many", both, {3, 10}, 1, false},
        {"one byte too many", both, {1, 60}, 41, false},
        {"held, of no bytes", both, {2, 0}, 100, true},
        {"bytes only: to the bound", bytesOnly, {0, 1}, 99, true},
        {"bytes only: past the bound", bytesOnly, {0, 1}, 100, false},
        {"bytes only: any count", bytesOnly, {100000, 0}, 100, true},
        {"bytes only: empty, larger", bytesOnly, {0, 0}, 500, true},
        {"no bounds", none, {1000000, 1000000000000}, 1000000000, true},
    };
    // The load is what is held before the item is added: {1, 60} with 41 bytes would make 101 and
    // fails, while {2, 50} with 50 makes 3 items and 100 bytes and fits.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.bound.Fits(c.held, c.bytes), c.fits);
    }
}

TEST(MOSBoundedQueueTest, RefuseNewKeepsWhatWaitsAndLogsTheFirstRefusalOfARun)
{
    const MOSQueueBound bound{"job", "for a worker", 3, 100, MOSWhenFull::RefuseNew, "they are answered at once"};
    Queue queue = Make(bound);
    QemLog::Capture capture;
    EXPECT_EQ(queue.Push("a", 10), Queue::Pushed::Queued);
    EXPECT_EQ(queue.Push("b", 20), Queue::Pushed::Queued);
    EXPECT_EQ(queue.Push("c", 30), Queue::Pushed::Queued);
    EXPECT_TRUE(Lines(capture).empty());
    // By count, then by bytes: the queue stays as it was.
    EXPECT_EQ(queue.Push("d", 1), Queue::Pushed::Refused);
    EXPECT_EQ(queue.Count(), 3);
    EXPECT_EQ(queue.Bytes(), 60);
    std::int64_t bytes = 0;
    EXPECT_EQ(queue.TakeFirst(&bytes), QStringLiteral("a"));
    EXPECT_EQ(bytes, 10);
    EXPECT_EQ(queue.Bytes(), 50);
    // Here the count would fit, two held and one new, but 50 + 51 bytes is one over the bound. The
    // 50 bytes of f then land exactly on it.
    EXPECT_EQ(queue.Push("e", 51), Queue::Pushed::Refused);
    EXPECT_EQ(queue.Push("f", 50), Queue::Pushed::Queued);
    EXPECT_EQ(queue.Bytes(), 100);
    // What the owner counts beside the queue counts as held.
    EXPECT_EQ(queue.TakeFirst(), QStringLiteral("b"));
    // c and f wait, and the one counted beside them makes three, so g is refused although it has
    // no bytes.
    EXPECT_EQ(queue.Push("g", 0, MOSQueueLoad{1, 0}), Queue::Pushed::Refused);
    // The refusals of d, e and g. Queueing f in between did not end the run, so only d was logged.
    EXPECT_EQ(queue.RunLosses(), 3);
    EXPECT_EQ(Lines(capture), (std::vector<std::string>{
                                  "3 jobs (60 bytes) wait for a worker, at the bound of 3 jobs or 100 bytes of them: "
                                  "the next ones are refused (first job d); they are answered at once."}));
    EXPECT_EQ(Drain(queue), (QStringList{"c", "f"}));
    EXPECT_EQ(queue.Bytes(), 0);

    // Empty, it is still full by what the owner counts beside it.
    EXPECT_EQ(queue.Push("h", 0, MOSQueueLoad{3, 0}), Queue::Pushed::Refused);
    // The first call logs the total of the run, the three above and h; the second finds no losses
    // and adds no line.
    queue.EndRun();
    queue.EndRun();
    const std::vector<std::string> lines = Lines(capture);
    // ASSERT, because the next check indexes the second line.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "4 job(s) were refused while others waited for a worker.");
    EXPECT_EQ(queue.RunLosses(), 0);
    // A new run is logged again; a cleared queue goes on with its run.
    EXPECT_EQ(queue.Push("i", 1, MOSQueueLoad{3, 0}), Queue::Pushed::Refused);
    // Clear drops the items but keeps the loss count, so the refusal of i is still owed to the end
    // of this run.
    queue.Clear();
    EXPECT_EQ(queue.RunLosses(), 1);
    EXPECT_EQ(Lines(capture).size(), 3u);
}

TEST(MOSBoundedQueueTest, DropOldestKeepsTheItemsUnderWayAndTheOrder)
{
    const MOSQueueBound bound{"report", "for an acknowledgement", 3, 0, MOSWhenFull::DropOldest};
    Queue queue = Make(bound);
    QemLog::Capture capture;
    for (const char* item : {"1", "2", "3"})
        EXPECT_EQ(queue.Push(item), Queue::Pushed::Queued);
    // The first is under way: the oldest after it goes.
    EXPECT_EQ(queue.Push("4", 0, {}, 1), Queue::Pushed::Queued);
    // This push protects no item, so the first one can go now: 1, 3, 4 becomes 3, 4, 5. It is the
    // second loss of the run and logs nothing.
    EXPECT_EQ(queue.Push("5"), Queue::Pushed::Queued);
    EXPECT_EQ(queue.Count(), 3);
    EXPECT_EQ(queue.RunLosses(), 2);
    EXPECT_EQ(Lines(capture), (std::vector<std::string>{"More than 3 reports wait for an acknowledgement: the oldest "
                                                        "are dropped (first report 2), the others are kept in their "
                                                        "order."}));
    queue.EndRun();
    EXPECT_EQ(Lines(capture).back(), "2 report(s) were dropped while they waited for an acknowledgement.");
    EXPECT_EQ(Drain(queue), (QStringList{"3", "4", "5"}));

    // By bytes: as many go as the new item needs.
    const MOSQueueBound blocks{"block", "to be written", 0, 100, MOSWhenFull::DropOldest};
    Queue written = Make(blocks);
    // The three sizes add up to exactly 100, so they all fit and the next push is the first that
    // has to drop.
    const std::pair<const char*, int> sizes[] = {{"a", 40}, {"b", 40}, {"c", 20}};
    for (const auto& [item, size] : sizes)
        EXPECT_EQ(written.Push(item, size), Queue::Pushed::Queued);
    // Dropping a leaves 60 bytes, and 70 more would still be 130; dropping b as well leaves 20,
    // which gives the 90 below.
    EXPECT_EQ(written.Push("d", 70), Queue::Pushed::Queued);
    EXPECT_EQ(written.Bytes(), 90);
    EXPECT_EQ(written.RunLosses(), 2);
    // Nothing it may drop: the new item goes.
    EXPECT_EQ(written.Push("e", 50, {}, 2), Queue::Pushed::Refused);
    // A refused new item counts in the same run as the dropped ones, and as the run was already
    // logged it adds no line.
    EXPECT_EQ(written.RunLosses(), 3);
    const std::vector<std::string> lines = Lines(capture);
    // Both queues write to one capture: two lines came from the reports, the third from the first
    // block dropped.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "More than 100 bytes of blocks wait to be written: the oldest are dropped (first block a), "
                        "the others are kept in their order.");
    // A run the owner forgets ends without a line.
    written.ForgetRun();
    written.EndRun();
    EXPECT_EQ(Lines(capture).size(), 3u);
    EXPECT_EQ(Drain(written), (QStringList{"c", "d"}));
}

TEST(MOSBoundedQueueTest, CloseEmptiesTheQueueAndLogsEveryClose)
{
    const MOSQueueBound bound{"message", "to be sent on it", 0,
                              100,       MOSWhenFull::Close, "the peer does not read what it is sent"};
    Queue queue = Make(bound);
    QemLog::Capture capture;
    EXPECT_EQ(queue.Push("a", 60), Queue::Pushed::Queued);
    EXPECT_EQ(queue.Push("b", 30), Queue::Pushed::Queued);
    // 90 + 20 bytes passes the bound of 100. Closing loses the new item along with those waiting,
    // unlike a refusal, which keeps them.
    EXPECT_EQ(queue.Push("c", 20), Queue::Pushed::Closed);
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.Bytes(), 0);
    // The queue can be used again after a close, and 100 bytes just reach the bound; one more byte
    // closes it again.
    EXPECT_EQ(queue.Push("d", 100), Queue::Pushed::Queued);
    EXPECT_EQ(queue.Push("e", 1), Queue::Pushed::Closed);
    // Each close has written its own line, so the end of the run has no total to add and two lines
    // remain.
    queue.EndRun();
    // Kept in a variable because the last check reuses everything after the opening words, with a
    // connection's name in their place.
    const std::string line = "The message queue closed: 90 bytes wait to be sent on it, and this message of 20 bytes "
                             "would take them past the bound of 100 bytes of messages; what waits is dropped; the "
                             "peer does not read what it is sent.";
    EXPECT_EQ(Lines(capture), (std::vector<std::string>{line, "The message queue closed: 100 bytes wait to be sent on "
                                                              "it, and this message of 1 bytes would take them past "
                                                              "the bound of 100 bytes of messages; what waits is "
                                                              "dropped; the peer does not read what it is sent."}));

    // A queue someone else holds, bounded alone: the line names what closes.
    EXPECT_EQ(bound.LogLoss({0, 90}, 20, QStringLiteral("Connection to 127.0.0.1:1")).toStdString(),
              "Connection to 127.0.0.1:1" + line.substr(std::string("The message queue").size()));
}

} // namespace
