// The job store fed by job lists: filing by status class, moves between the
// time indexes, the bound of the finished index, observers, job type names.
#include "cms/browser/core/jobs/Jobs.h"

#include "platform/qemlog/LogCapture.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace cms;

namespace {

class JobListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        handler.SetJobTracking(true);
    }

    // Applies <result type="joblist"> with the given job elements.
    void Apply(const QString& jobs)
    {
        QDomDocument document;
        ASSERT_TRUE(document.setContent(QStringLiteral("<result type=\"joblist\">%1</result>").arg(jobs)));
        handler.OnJobList(Content(), peer, document.documentElement());
    }

    JobStatus StatusOf(const QString& id) const
    {
        const JobSnapshot::Ptr job = store.Get(id, true);
        return job ? job->status : JobStatus::Unknown;
    }

    JobStore store;
    JobObserverList observers;
    JobListHandler handler{&store, &observers};
    P2P::PeerDescription peer{"Agent",  "agent",  "agent-id", "agent-group", "m", P2P::PeerState::Online, "3.3",
                              false,    false,    {},         {},            "127.0.0.1", {}};
};

struct Recorder : JobObserver {
    void JobAdded(const JobSnapshot::Ptr& job) override { events << "added " + job->id; }
    void JobChanged(const JobSnapshot::Ptr& job, JobStatus previous) override
    {
        events << QStringLiteral("changed %1 from %2").arg(job->id).arg(static_cast<int>(previous));
    }
    QStringList events;
};

}  // namespace

TEST(JobTypeTest, NamesOfCodes)
{
    const struct {
        int code;
        const char* name;
    } cases[] = {{0, "unknown"},  {1, "copy"},    {8, "meta edit"}, {9, "unknown"},        {10, "proxy"},
                 {11, "convert"}, {12, "search"}, {13, "shell command"}, {14, "create metaclip"},
                 {15, "mount p2/sony device"},    {18, "rescan proxy watch folder"},      {21, "refresh"},
                 {22, "unknown"}, {-1, "unknown"}};
    for (const auto& c : cases)
        EXPECT_EQ(JobType::GetName(c.code), QString::fromLatin1(c.name)) << c.code;
}

TEST(JobStatusTest, TextsAndClasses)
{
    EXPECT_EQ(JobStatusFromText("paused (RT detected)"), JobStatus::PausedRealTime);
    EXPECT_EQ(JobStatusFromText("Running"), JobStatus::Unknown);
    EXPECT_EQ(ClassOfStatus(JobStatusFromText("canceling")), JobStatusClass::Active);
    EXPECT_EQ(ClassOfStatus(JobStatusFromText("canceled")), JobStatusClass::Final);
    EXPECT_EQ(ClassOfStatus(JobStatus::Unknown), JobStatusClass::Active);
    EXPECT_EQ(ClassOfStatus(JobStatus::Pending), JobStatusClass::Pending);
}

TEST_F(JobListTest, EmptyListAndDisabledHandlerChangeNothing)
{
    Apply(QStringLiteral("<other id=\"x\" status=\"running\"/>"));
    EXPECT_EQ(store.IdCount(), 0);
    handler.SetJobTracking(false);
    Apply(QStringLiteral("<job id=\"a\" status=\"running\"/>"));
    EXPECT_EQ(store.IdCount(), 0);
    handler.SetJobTracking(true);
    Apply(QStringLiteral("<job id=\"kept\" status=\"pending\"/>"));
    QemLog::Capture capture;
    handler.OnJobList(Content(), peer, QDomElement());
    EXPECT_TRUE(capture.HasPart("unreadable job list of peer agent-id ignored"));
    EXPECT_EQ(store.IdCount(), 1);
    EXPECT_EQ(StatusOf("kept"), JobStatus::Pending);
}

TEST_F(JobListTest, SnapshotFieldsAndDefaults)
{
    Apply(QStringLiteral("<job id=\"a\" key=\"k\" creatorpeerid=\"c\" status=\"bogus\" progress=\"x\" "
                         "timecreate=\"2024-03-01 10:00:00\" timestart=\"garbage\" runasuser=\"u\" "
                         "runaspass=\"secret\" src=\"/s\" dest=\"/d\"/>"));
    const JobSnapshot::Ptr job = store.Get("a", true);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->status, JobStatus::Unknown);
    EXPECT_EQ(job->progress, -1);
    EXPECT_EQ(job->creatorGroupId, "c");
    EXPECT_EQ(job->peerGroupId, "agent-group");
    EXPECT_EQ(job->peerName, "agent");
    EXPECT_EQ(job->timeCreate.Seconds(), 1709287200);
    EXPECT_FALSE(job->timeStart.IsSet());  // unreadable: read again later
    EXPECT_EQ(store.Count(JobStatusClass::Active), 1);

    Apply(QStringLiteral("<job id=\"a\" key=\"other\" status=\"running\" progress=\"40\" "
                         "timestart=\"2024-03-01 10:05:00\"/>"));
    const JobSnapshot::Ptr again = store.Get("a", true);
    EXPECT_EQ(again->key, "k");  // creation attributes never change
    EXPECT_EQ(again->progress, 40);
    EXPECT_EQ(again->timeStart.Seconds(), 1709287500);
    EXPECT_EQ(again->src, "");  // updated every time
}

TEST_F(JobListTest, SameIdTwiceInOneList)
{
    Recorder* recorder = new Recorder;
    std::shared_ptr<JobObserver> held(recorder);
    observers.Register(held);
    // Handled backwards: the later element creates, the earlier one updates.
    Apply(QStringLiteral("<job id=\"a\" status=\"finished\"/><job id=\"a\" status=\"pending\"/>"));
    EXPECT_EQ(recorder->events, QStringList({"added a", "changed a from 1"}));
    EXPECT_EQ(StatusOf("a"), JobStatus::Finished);
    EXPECT_EQ(store.Count(JobStatusClass::Pending), 0);
    EXPECT_EQ(store.Count(JobStatusClass::Final), 1);
}

TEST_F(JobListTest, MovesBetweenIndexes)
{
    Apply(QStringLiteral("<job id=\"p\" status=\"pending\" timecreate=\"2024-03-01 10:00:00\"/>"
                         "<job id=\"f\" status=\"finished\" timeend=\"2020-01-01 00:00:00\"/>"));
    EXPECT_EQ(store.Count(JobStatusClass::Pending), 1);
    EXPECT_EQ(store.Jobs(JobStatusClass::Final).value(0)->timeEnd.Seconds(), 1577836800);

    Apply(QStringLiteral("<job id=\"p\" status=\"running\" timestart=\"2024-03-01 11:00:00\"/>"));
    EXPECT_EQ(store.Count(JobStatusClass::Pending), 0);
    ASSERT_EQ(store.Count(JobStatusClass::Active), 1);
    EXPECT_EQ(store.Jobs(JobStatusClass::Active).value(0)->timeStart.Seconds(), 1709290800);

    // Within a class nothing moves.
    Apply(QStringLiteral("<job id=\"p\" status=\"paused\"/><job id=\"f\" status=\"failed\"/>"));
    EXPECT_EQ(store.Count(JobStatusClass::Active), 1);
    EXPECT_EQ(store.Count(JobStatusClass::Final), 1);

    // Finished in a later report: filed under the moment of that report,
    // which sorts after the job that ended in 2020.
    Apply(QStringLiteral("<job id=\"p\" status=\"canceled\" timeend=\"2000-01-01 00:00:00\"/>"));
    EXPECT_EQ(store.Count(JobStatusClass::Active), 0);
    const QList<JobSnapshot::Ptr> finished = store.Jobs(JobStatusClass::Final);
    ASSERT_EQ(finished.size(), 2);
    EXPECT_EQ(finished.at(0)->id, "f");
    EXPECT_EQ(finished.at(1)->id, "p");

    // And back out of the final class: the entry leaves the finished index.
    Apply(QStringLiteral("<job id=\"p\" status=\"resuming\"/>"));
    EXPECT_EQ(store.Count(JobStatusClass::Final), 1);
    EXPECT_EQ(store.Count(JobStatusClass::Active), 1);
}

TEST_F(JobListTest, FinishedIndexIsBoundedAndDropsIds)
{
    QString jobs;
    for (int i = 0; i <= JobStore::FinishedLimit; ++i)
        jobs += QStringLiteral("<job id=\"j%1\" status=\"finished\" timeend=\"2024-01-01 00:%2:%3\"/>")
                    .arg(i)
                    .arg(i / 60, 2, 10, QLatin1Char('0'))
                    .arg(i % 60, 2, 10, QLatin1Char('0'));
    Apply(jobs);  // handled from the last: j1000 first, j0 (the oldest) last
    EXPECT_EQ(store.Count(JobStatusClass::Final), JobStore::FinishedLimit);
    EXPECT_FALSE(store.Get("j0", false));
    EXPECT_TRUE(store.Get("j1", false));
    EXPECT_EQ(store.IdCount(), JobStore::FinishedLimit);
}

TEST_F(JobListTest, ExpiredObserverIsRemovedUncalled)
{
    auto kept = std::make_shared<Recorder>();
    auto dropped = std::make_shared<Recorder>();
    observers.Register(kept);
    observers.Register(dropped);
    std::weak_ptr<Recorder> watch = dropped;
    dropped.reset();  // only the list holds it now
    Apply(QStringLiteral("<job id=\"a\" status=\"running\"/>"));
    EXPECT_EQ(kept->events, QStringList({"added a"}));
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(observers.Count(), 1);
}

TEST_F(JobListTest, GetCopyIsDetached)
{
    Apply(QStringLiteral("<job id=\"a\" status=\"running\" progress=\"5\"/>"));
    const JobSnapshot::Ptr copy = store.Get("a", true);
    const JobSnapshot::Ptr live = store.Get("a", false);
    EXPECT_NE(copy, live);
    Apply(QStringLiteral("<job id=\"a\" status=\"running\" progress=\"6\"/>"));
    EXPECT_EQ(copy->progress, 5);
    EXPECT_EQ(live->progress, 6);
    EXPECT_FALSE(store.Get("missing", true));
}

// The seconds of reported times agree with mktime's in zones with and
// without daylight saving (half-hour offsets and shifts among them), on both
// sides of every change of offset.
TEST(TimeStampTest, LocalTimesAgreeWithMktime)
{
    const char* const zones[] = {"UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata"};
    const char* const texts[] = {"2024-01-15 12:00:00", "2024-03-10 01:59:59", "2024-03-10 03:00:00",
                                 "2024-03-31 01:59:59", "2024-03-31 03:00:00", "2024-04-07 01:00:00",
                                 "2024-04-07 03:00:00", "2024-07-01 23:59:59", "2024-10-06 01:59:59",
                                 "2024-10-06 02:30:00", "2024-10-27 01:59:59", "2024-10-27 03:00:01",
                                 "2024-11-03 00:30:00", "2024-11-03 02:00:01", "2024-12-31 23:59:59",
                                 "1999-12-31 23:59:59", "2038-01-19 03:14:07"};
    for (const char* zone : zones) {
        setenv("TZ", zone, 1);
        tzset();
        for (const char* text : texts) {
            std::tm parts{};
            ASSERT_EQ(std::sscanf(text, "%d-%d-%d %d:%d:%d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                                  &parts.tm_hour, &parts.tm_min, &parts.tm_sec),
                      6);
            parts.tm_year -= 1900;
            parts.tm_mon -= 1;
            parts.tm_isdst = -1;
            const std::int64_t expected = static_cast<std::uint32_t>(std::mktime(&parts));
            EXPECT_EQ(TimeStamp(QString::fromLatin1(text)).Seconds(), expected) << zone << " " << text;
        }
    }
    setenv("TZ", "UTC", 1);
    tzset();
}

TEST(TimeStampTest, ReportedTimesInLocalTime)
{
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    const struct {
        const char* text;
        std::int64_t seconds;
    } cases[] = {{"2024-03-01 10:00:00", 1709283600}, {"2024-07-01 10:00:00", 1719820800},
                 {"2024-02-30 10:00:00", 0},          {"2024-3-01 10:00:00", 0},
                 {"2024-03-01 24:00:00", 0},          {"2024-03-01T10:00:00", 0},
                 {"", 0}};
    for (const auto& c : cases) {
        const TimeStamp stamp{QString::fromLatin1(c.text)};
        EXPECT_EQ(stamp.Seconds(), c.seconds) << c.text;
        EXPECT_EQ(stamp.Text(), c.text);
    }
    const TimeStamp now = TimeStamp::Now();
    EXPECT_EQ(TimeStamp(now.Text()).Seconds(), now.Seconds());
    EXPECT_NEAR(static_cast<double>(now.Seconds()), static_cast<double>(std::time(nullptr)), 2.0);
    setenv("TZ", "UTC", 1);
    tzset();
}
