// The metadata jobs of written clips against the content-system stand-in:
// which files get a job, the query that asks for a file, the edit once the
// file is reported, retries after a refused lock and the 48-hour expiry.
#include "broadcast/lib/worker/MetadataJobs.h"
#include "testing/channel/ContentStandIn.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "platform/qemlog/LogCapture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using contentstandin::StandIn;

// Sets just the format and, on request, a single Title entry. With metadata false the descriptive
// map stays empty, which is the condition the "no metadata" row of the table depends on.
bc::ClipParameter ClipWith(const char* format, bool metadata)
{
    bc::ClipParameter clip;
    clip.mVideoFormat = QString::fromLatin1(format);
    if (metadata)
        clip.mDescriptiveMetadata.insert(QStringLiteral("Title"), QStringLiteral("Evening news"));
    return clip;
}

struct Jobs {
    std::shared_ptr<StandIn> standIn = std::make_shared<StandIn>();
    bc::MetadataHandler handler;
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0));
    Jobs()
    {
        clientcoretest::EnsureApp();
        handler.SetContentSystem(standIn);
        // The clock reads now at each call, so assigning to now is enough to move time for the
        // handler. The lambda keeps this pointer, so a copied Jobs would still read the time of
        // the object it was copied from.
        handler.SetClock([this] { return now; });
    }
};

TEST(MetadataJobs, WhichFilesGetAJob)
{
    // One row gives the arguments of AddJob and the job expected from them. A null jobPath also
    // means that jobPeer is not looked at.
    struct Case {
        const char* what;
        const char* path;
        const char* format;
        bool metadata;
        const char* peer;
        int members;  // online members of the peer
        const char* jobPeer;
        const char* jobPath;  // nullptr: no job, no query
    };
    // The interplay rows turn on the member count. With one member the job goes to that member,
    // m0, and the path loses its extension; with none it stays with p1 and the full path; with two
    // there is no job.
    const std::vector<Case> cases = {
        {"plain file", "/media/a.mxf", "mxf", true, "p1", 0, "p1", "/media/a.mxf"},
        {"no metadata", "/media/a.mxf", "mxf", false, "p1", 0, nullptr, nullptr},
        {"no peer", "/media/a.mxf", "mxf", true, "", 0, nullptr, nullptr},
        {"self-describing format", "/media/a.mxf", "OP1AAS11FREEMXF", true, "p1", 0, nullptr, nullptr},
        {"interplay meta clip", "INTERPLAY:/ws/a.ZOLT", "mxf", true, "p1", 1, nullptr, nullptr},
        {"interplay, one member", "INTERPLAY:/ws/a.mxf", "mxf", true, "p1", 1, "m0", "INTERPLAY:/ws/a"},
        {"interplay, no member", "INTERPLAY:/ws/a.mxf", "mxf", true, "p1", 0, "p1", "INTERPLAY:/ws/a.mxf"},
        {"interplay, two members", "INTERPLAY:/ws/a.mxf", "mxf", true, "p1", 2, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Jobs j;
        // Members are named by index: a count of 2 gives m0 and m1, while 0 leaves the peer
        // without an entry at all.
        for (int i = 0; i < c.members; ++i)
            j.standIn->members[QString::fromLatin1(c.peer)].append(QStringLiteral("m%1").arg(i));
        j.handler.AddJob(QString::fromLatin1(c.path), ClipWith(c.format, c.metadata), QString::fromLatin1(c.peer));
        const QList<bc::MetadataJob> jobs = j.handler.GetJobs();
        // These two must be ASSERTs, because front() on an empty list is undefined. A failure here
        // also ends the whole test, so later rows are not run.
        ASSERT_EQ(jobs.size(), c.jobPath ? 1 : 0);
        ASSERT_EQ(j.standIn->queries.size(), c.jobPath ? 1 : 0);
        if (!c.jobPath)
            continue;
        EXPECT_EQ(jobs.front().mPeerId, QString::fromLatin1(c.jobPeer));
        EXPECT_EQ(jobs.front().mPath, QString::fromLatin1(c.jobPath));
        EXPECT_EQ(j.standIn->queries.front().first, QString::fromLatin1(c.jobPeer));
        EXPECT_TRUE(j.standIn->listening);
    }
}

TEST(MetadataJobs, QueryNamesThePathEscapedOnce)
{
    Jobs j;
    j.handler.AddJob(QStringLiteral("/media/news & weather.mxf"), ClipWith("mxf", true), QStringLiteral("p1"));
    ASSERT_EQ(j.standIn->queries.size(), 1);
    const QString text = j.standIn->queries.front().second;
    EXPECT_TRUE(text.contains(QStringLiteral("content=\"/media/news &amp; weather.mxf\""))) << text.toStdString();
    // A path escaped by hand and then again by the XML writer would turn & into &amp;amp; instead
    // of &amp;.
    EXPECT_FALSE(text.contains(QStringLiteral("&amp;amp;")));
    QDomDocument document;
    ASSERT_TRUE(document.setContent(text));
    const QDomElement query = document.documentElement();
    EXPECT_EQ(query.attribute(QStringLiteral("type")), QStringLiteral("media"));
    const QDomElement object = query.firstChildElement(QStringLiteral("object"));
    // Parsing undoes one level of escaping, so the attribute must read back as the plain path
    // given to AddJob.
    EXPECT_EQ(object.attribute(QStringLiteral("content")), QStringLiteral("/media/news & weather.mxf"));
    EXPECT_EQ(object.attribute(QStringLiteral("scanonmiss")), QStringLiteral("1"));
    EXPECT_FALSE(object.hasAttribute(QStringLiteral("key")));
}

// Path and peer are the same in both calls, so the second clip takes the place of the first. The
// query is still sent again: one job, two queries.
TEST(MetadataJobs, ADuplicateReplacesTheJob)
{
    Jobs j;
    bc::ClipParameter newer = ClipWith("mxf", true);
    newer.mDescriptiveMetadata[QStringLiteral("Title")] = QStringLiteral("Late news");
    j.handler.AddJob(QStringLiteral("/media/a.mxf"), ClipWith("mxf", true), QStringLiteral("p1"));
    j.handler.AddJob(QStringLiteral("/media/a.mxf"), newer, QStringLiteral("p1"));
    ASSERT_EQ(j.handler.GetJobs().size(), 1);
    EXPECT_EQ(j.handler.GetJobs().front().mClip.mDescriptiveMetadata.value(QStringLiteral("Title")),
              QStringLiteral("Late news"));
    EXPECT_EQ(j.standIn->queries.size(), 2);
}

TEST(MetadataJobs, GrantedLockSavesAndEndsTheJob)
{
    Jobs j;
    j.handler.AddJob(QStringLiteral("/media/a.mxf"), ClipWith("mxf", true), QStringLiteral("p1"));
    // The path matches but the peer does not, so a report has to fit both before an edit is made.
    j.handler.SlotFileReported(QStringLiteral("p2"), QStringLiteral("/media/a.mxf"));  // no such job
    EXPECT_TRUE(j.standIn->edits.empty());
    j.handler.SlotFileReported(QStringLiteral("p1"), QStringLiteral("/media/a.mxf"));
    ASSERT_EQ(j.standIn->edits.size(), 1u);
    EXPECT_FALSE(j.standIn->listening);  // no job waits now
    EXPECT_EQ(j.standIn->edits.front()->mLockRequests, 1);
    // The fields are already filled in while the lock request is still unanswered; only the save
    // waits for the answer.
    EXPECT_EQ(j.standIn->edits.front()->mFields.value(QStringLiteral("Title")), QStringLiteral("Evening news"));
    j.standIn->edits.front()->Answer(true);
    EXPECT_EQ(j.standIn->edits.front()->mSaves, 1);
    EXPECT_TRUE(j.handler.GetJobs().isEmpty());
}

TEST(MetadataJobs, RefusedLockWaitsForTheNextReport)
{
    Jobs j;
    QemLog::Capture log;
    j.handler.AddJob(QStringLiteral("/media/a.mxf"), ClipWith("mxf", true), QStringLiteral("p1"));
    j.handler.SlotFileReported(QStringLiteral("p1"), QStringLiteral("/media/a.mxf"));
    // A refusal keeps the job, and the handler listens again, since a later report is what starts
    // the next attempt.
    j.standIn->edits.back()->Answer(false);
    EXPECT_TRUE(log.Has("SlotContentMetaEdit( /media/a.mxf, p1 ) TryLock() failed. Content has been locked "
                        "concurrently."));
    EXPECT_EQ(j.standIn->edits.back()->mSaves, 0);
    ASSERT_EQ(j.handler.GetJobs().size(), 1);
    EXPECT_EQ(j.handler.GetJobs().front().mState, bc::MetadataJob::Waiting);
    EXPECT_TRUE(j.standIn->listening);

    j.handler.SlotFileReported(QStringLiteral("p1"), QStringLiteral("/media/a.mxf"));
    // The second report makes a new edit rather than reusing the refused one, so back() now means
    // a different object than above.
    ASSERT_EQ(j.standIn->edits.size(), 2u);
    j.standIn->edits.back()->Answer(true);
    EXPECT_EQ(j.standIn->edits.back()->mSaves, 1);
    EXPECT_TRUE(j.handler.GetJobs().isEmpty());
}

TEST(MetadataJobs, JobsExpireAfter48HoursAndTheUserIsTold)
{
    // Expiry is seen when a job is added and when a file is reported.
    for (bool byReport : {false, true}) {
        SCOPED_TRACE(byReport);
        Jobs j;
        QemLog::Capture log;
        QSignalSpy messages(&j.handler, &bc::MetadataHandler::SigMessage);
        j.handler.AddJob(QStringLiteral("/media/old.mxf"), ClipWith("mxf", true), QStringLiteral("p1"));
        // 48 * 60 * 60 = 172800 seconds, the last moment at which the job is still kept; one
        // second more, 172801, and it is expired.
        j.now = j.now.addSecs(172800);
        j.handler.RemoveTimedOutJobs();
        EXPECT_EQ(j.handler.GetJobs().size(), 1);  // exactly 48 hours: still kept
        j.now = j.now.addSecs(1);
        // The report names a file without a job, so the old job can only have gone through expiry,
        // not through an edit.
        if (byReport)
            j.handler.SlotFileReported(QStringLiteral("p1"), QStringLiteral("/media/other.mxf"));
        else
            j.handler.AddJob(QStringLiteral("/media/new.mxf"), ClipWith("mxf", true), QStringLiteral("p1"));
        const QList<bc::MetadataJob> jobs = j.handler.GetJobs();
        ASSERT_EQ(jobs.size(), byReport ? 0 : 1);
        if (!byReport) {
            EXPECT_EQ(jobs.front().mPath, QStringLiteral("/media/new.mxf"));
        }
        EXPECT_TRUE(log.HasPart("RemoveTimedOutJobs() path=/media/old.mxf, peer_id=p1, start_time="));
        // One message in all: the earlier call at exactly 48 hours must not have sent any.
        ASSERT_EQ(messages.count(), 1);
        EXPECT_NE(clientcoretest::MessageText(messages, 0).indexOf(QStringLiteral("/media/old.mxf")), -1);
    }
}

TEST(MetadataJobs, AnEditThatCannotBeMadeDropsTheJob)
{
    Jobs j;
    QemLog::Capture log;
    QSignalSpy messages(&j.handler, &bc::MetadataHandler::SigMessage);
    // Has to be set before the report, which is when the edit is asked for. Unlike a refused lock,
    // this failure is final: the job is dropped, with one log line and one message.
    j.standIn->editable = false;
    j.handler.AddJob(QStringLiteral("/media/a.mxf"), ClipWith("mxf", true), QStringLiteral("p1"));
    j.handler.SlotFileReported(QStringLiteral("p1"), QStringLiteral("/media/a.mxf"));
    EXPECT_TRUE(j.handler.GetJobs().isEmpty());
    EXPECT_TRUE(log.Has("SlotContentReceived() !p_processor - path=/media/a.mxf, peer_id=p1"));
    EXPECT_EQ(messages.count(), 1);
}

}  // namespace
