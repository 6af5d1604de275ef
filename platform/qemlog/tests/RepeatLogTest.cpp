#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "platform/qemlog/QemLog.h"
#include "platform/qemlog/RepeatLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using QemLog::RepeatedFailure;

struct Said {
    std::int64_t atMs;
    RepeatedFailure::Line line;
    bool operator==(const Said& other) const { return atMs == other.atMs && line == other.line; }
};

std::ostream& operator<<(std::ostream& out, const Said& said)
{
    return out << said.line << "@" << said.atMs;
}

// An engine refused for an hour on a simulated clock, one attempt every
// 4 s, its reason changing once at half time, reached again at the end:
// the first line, a summary a minute, the change, the summaries after it
// and the end, and nothing else; what each attempt logged reaches the log
// only with the first line and the change.
TEST(RepeatedFailure, AnHourOfFailuresIsSaidInItsBoundedForm)
{
    std::int64_t now = 0;
    RepeatedFailure failure(60000, [&] { return now; });
    QemLog::Capture capture;
    std::vector<Said> said;
    for (now = 0; now < 3600000; now += 4000) {
        const std::string reason = now < 1800000 ? "refused" : "timed out";
        auto hold = std::make_shared<QemLog::Hold>();
        {
            const QemLog::HoldScope scope(hold);
            QEM_LOG(QemCore::LogError, 0, "test", ("attempt at " + std::to_string(now) + ": " + reason).c_str());
            GlobalOmekLog.Log(OmekLogTrace, now, "a trace of the attempt");
        }
        const RepeatedFailure::Line line = failure.Failed(reason, hold.get());
        if (line != RepeatedFailure::Nothing)
            said.push_back({now, line});
        EXPECT_TRUE(failure.IsFailing());
    }
    EXPECT_EQ(failure.Attempts(), 900);
    EXPECT_EQ(failure.FailingForMs(), 3600000);
    said.push_back({now, failure.Succeeded()});
    EXPECT_EQ(failure.Succeeded(), RepeatedFailure::Nothing);

    std::vector<Said> expected{{0, RepeatedFailure::First}};
    for (std::int64_t t = 60000; t < 1800000; t += 60000)
        expected.push_back({t, RepeatedFailure::Summary});
    expected.push_back({1800000, RepeatedFailure::Changed});
    for (std::int64_t t = 1860000; t < 3600000; t += 60000)
        expected.push_back({t, RepeatedFailure::Summary});
    expected.push_back({3600000, RepeatedFailure::Ended});
    EXPECT_EQ(said, expected);

    EXPECT_EQ(capture.CoreTexts(),
              (std::vector<std::string>{"attempt at 0: refused", "attempt at 1800000: timed out"}));
    EXPECT_EQ(capture.OmekTexts().size(), 2u);
}

// A failure that ends now and then for a moment (one attempt in three
// fails, every 4 s) is said at most twice a summary period: its comebacks
// within a period of the last line are repeats, and their ends are not
// said. One that stays away longer is said anew.
TEST(RepeatedFailure, AFailureThatComesAndGoesIsBoundedToo)
{
    std::int64_t now = 0;
    RepeatedFailure failure(60000, [&] { return now; });
    int lines = 0;
    int firsts = 0;
    for (int attempt = 0; now < 3600000; ++attempt, now += 4000) {
        const RepeatedFailure::Line line = attempt % 3 == 0 ? failure.Failed("refused") : failure.Succeeded();
        lines += line != RepeatedFailure::Nothing ? 1 : 0;
        firsts += line == RepeatedFailure::First ? 1 : 0;
    }
    EXPECT_GE(firsts, 50);
    EXPECT_LE(lines, 2 * 60 + 2);

    // Two reasons that take turns, with a moment's end between them, a
    // hundred times: each reason is said once a period.
    now += 61000;
    int turns = 0;
    for (int attempt = 0; attempt < 200; ++attempt, now += 100) {
        const RepeatedFailure::Line line = attempt % 4 == 1   ? failure.Failed("refused")
                                           : attempt % 4 == 3 ? failure.Failed("timed out")
                                                              : failure.Succeeded();
        turns += line != RepeatedFailure::Nothing ? 1 : 0;
    }
    EXPECT_LE(turns, 4) << "first, the other reason, at most an end and a comeback";
    failure.Succeeded();

    // Away for more than a period: said again, then ended.
    now += 61000;
    EXPECT_EQ(failure.Failed("refused"), RepeatedFailure::First);
    EXPECT_EQ(failure.Attempts(), 1);
    EXPECT_EQ(failure.Succeeded(), RepeatedFailure::Ended);
    // Another reason right after: said at once.
    now += 1000;
    EXPECT_EQ(failure.Failed("timed out"), RepeatedFailure::First);
}

// A hold keeps what the threads attached to it log, from both logs, until
// it is released (in order, then letting entries pass) or dropped; a thread
// that is not attached logs as usual; a hold that is forgotten delivers.
TEST(RepeatedFailure, AHoldKeepsWhatItsThreadsLog)
{
    QemLog::Capture capture;
    auto hold = std::make_shared<QemLog::Hold>();
    {
        const QemLog::HoldScope scope(hold);
        QEM_LOG(QemCore::LogError, 0, "test", "first failure");
        std::thread attached([hold] {
            const QemLog::HoldScope inner(hold);
            GlobalOmekLog.Log(OmekLogWarning, 1, "a warning of another thread");
            GlobalOmekLog.Log(OmekLogInfo, 2, "what it does");
        });
        attached.join();
        std::thread free([] { QEM_LOG(QemCore::LogNotice, 0, "test", "not attached"); });
        free.join();
    }
    EXPECT_EQ(capture.Entries().size(), 1u);
    EXPECT_TRUE(capture.Has("not attached"));
    EXPECT_EQ(hold->Count(), 3);
    EXPECT_TRUE(hold->HasFailures());
    EXPECT_EQ(hold->Failures(), "first failure\na warning of another thread\n");
    EXPECT_EQ(hold->FirstFailure(), "first failure");
    hold->Release();
    const std::vector<QemLog::Entry> entries = capture.Entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1].text, "first failure");
    EXPECT_EQ(entries[2].text, "a warning of another thread");
    EXPECT_EQ(entries[3].text, "what it does");
    {
        const QemLog::HoldScope scope(hold);
        QEM_LOG(QemCore::LogError, 0, "test", "after the release");
    }
    EXPECT_TRUE(capture.Has("after the release"));

    capture.Clear();
    auto dropped = std::make_shared<QemLog::Hold>();
    {
        const QemLog::HoldScope scope(dropped);
        for (int i = 0; i < QemLog::Hold::MaxEntries + 10; ++i)
            QEM_LOG(QemCore::LogError, 0, "test", "again");
    }
    EXPECT_EQ(dropped->Count(), QemLog::Hold::MaxEntries);
    EXPECT_EQ(dropped->LeftOut(), 10);
    dropped->Drop();
    EXPECT_TRUE(capture.Entries().empty());

    {
        auto forgotten = std::make_shared<QemLog::Hold>();
        const QemLog::HoldScope scope(forgotten);
        QEM_LOG(QemCore::LogWarning, 0, "test", "kept, then delivered");
        forgotten.reset();
    }
    EXPECT_TRUE(capture.Has("kept, then delivered"));
}

TEST(RepeatedFailure, DurationsInWords)
{
    const std::pair<std::int64_t, const char*> table[] = {
        {-5, "0 ms"},         {850, "850 ms"},          {1000, "1 s"},       {59999, "59 s"},
        {60000, "1 min"},     {723000, "12 min 3 s"},   {3600000, "1 h"},    {7500000, "2 h 5 min"},
        {86400000, "24 h"},
    };
    for (const auto& row : table)
        EXPECT_EQ(RepeatedFailure::Duration(row.first), row.second) << row.first;
}

}  // namespace
