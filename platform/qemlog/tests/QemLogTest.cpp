/*
 * Checks the core log and the media-library log through their public calls, from plain entries to
 * handlers, timing and eight threads at once. The handlers below write what they receive into
 * globals of this file, which a test resets before it counts on them. A Capture collects the
 * entries of both logs in the order they were logged, for comparison afterwards. Handlers and
 * captures work from construction to destruction, so the inner braces of a test decide who
 * receives which entry, and moving an entry across a brace changes the expected counts.
 */
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "platform/qemlog/QemLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace {

// Only the counter is atomic. The text, level and time that CountingHandler stores beside it are
// plain variables, so it suits tests that log from a single thread.
std::atomic<int> gHandled{0};
std::string gLastText;
int gLastLevel = -1;
QemCore::LogTime gLastTime = 0;

void CountingHandler(int level, int, const char*, const char* text, const char*, int, const char*, QemCore::LogTime time)
{
    ++gHandled;
    gLastText = text;
    gLastLevel = level;
    gLastTime = time;
}

void OtherHandler(int, int, const char*, const char*, const char*, int, const char*, QemCore::LogTime) {}

void ReenteringHandler(int, int, const char*, const char*, const char*, int, const char*, QemCore::LogTime)
{
    // Counted before the nested entry is logged, so a recursion would show as a count above 1.
    ++gHandled;
    QEM_LOG(QemCore::LogError, 0, "inner", "logged from inside a handler");
}

TEST(QemLog, HandlerGetsEveryFieldAndAStamp)
{
    QemLog::Capture capture;
    gHandled = 0;
    {
        QemCore::SetLogHandler handler(CountingHandler);
        // Called without the macro, so that code, file, line and function are known values that
        // can be compared. No time is passed.
        QemCore::Log(2, 17, "module", "text", "file.cpp", 42, "Function");
        EXPECT_EQ(gHandled, 1);
        EXPECT_EQ(gLastText, "text");
        EXPECT_EQ(gLastLevel, 2);
        EXPECT_GT(gLastTime, 0) << "an entry without time stamp is stamped by the library";
    }
    // Outside the handler's scope but inside the capture's: the count stays at 1 while the capture
    // ends up with two entries.
    QEM_LOG(1, 0, "m", "after the handler is gone");
    EXPECT_EQ(gHandled, 1);

    const auto entries = capture.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].code, 17);
    EXPECT_EQ(entries[0].module, "module");
    EXPECT_EQ(entries[0].file, "file.cpp");
    EXPECT_EQ(entries[0].line, 42);
    EXPECT_EQ(entries[0].function, "Function");
    EXPECT_EQ(entries[1].text, "after the handler is gone");
}

TEST(QemLog, LaterHandlerWinsAndRemovalRestoresEarlier)
{
    gHandled = 0;
    QemCore::SetLogHandler first(CountingHandler);
    {
        QemCore::SetLogHandler second(OtherHandler);
        QEM_LOG(5, 0, "m", "to the second");
        // OtherHandler does nothing, so a count of 0 shows that the entry went to the newest
        // handler alone and was not passed on to the first.
        EXPECT_EQ(gHandled, 0);
    }
    QEM_LOG(5, 0, "m", "to the first again");
    EXPECT_EQ(gHandled, 1);
}

TEST(QemLog, HandlerThatLogsDoesNotRecurseOrDeadlock)
{
    gHandled = 0;
    QemCore::SetLogHandler handler(ReenteringHandler);
    QemLog::Capture capture;
    QEM_LOG(1, 0, "outer", "outer entry");
    EXPECT_EQ(gHandled, 1);
    // The text logged inside the handler is missing here as well: it reaches neither the handler a
    // second time nor the capture.
    EXPECT_EQ(capture.CoreTexts(), std::vector<std::string>{"outer entry"});
}

TEST(QemLog, NullTextsAreEmpty)
{
    QemLog::Capture capture;
    QemCore::Log(1, 0, nullptr, nullptr, nullptr, 0, nullptr);
    // 64 is the value of OmekLogError, as PlainAndFormattedEntries expects it.
    GlobalOmekLog.Log(64, 1, static_cast<const char*>(nullptr));
    const auto entries = capture.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "");
    EXPECT_EQ(entries[1].text, "");
}

// One media-library entry as the handler got it. The text is copied into a string, so later checks
// do not depend on the pointer passed to the handler.
struct OmekSeen {
    unsigned type;
    std::int64_t number;
    std::string text;
    std::int64_t time;
};
std::vector<OmekSeen> gOmekSeen;

void OmekHandler(unsigned type, std::int64_t number, const char* text, std::int64_t time)
{
    gOmekSeen.push_back(OmekSeen{type, number, text, time});
}

void OtherOmekHandler(unsigned, std::int64_t, const char*, std::int64_t) {}

// The media library's entries reach a handler of their own, as passed, with
// their time stamps; the core's entries do not, and a later handler takes
// over while it lives.
TEST(OmekLog, HandlerGetsEveryEntryAsPassed)
{
    gOmekSeen.clear();
    {
        SetOmekLogHandler handler(OmekHandler);
        // Read before the first entry, as the lower bound for the stamp that entry gets.
        const std::int64_t before = OmekLog::Counter();
        GlobalOmekLog.Log(OmekLogError, 123, "vrel/omek/x: X::Open - failed");
        GlobalOmekLog.Logf(OmekLogTrace, -7, "value %s", "seven");
        GlobalOmekLog.Stamp(OmekLogReadTiming, 9, "read", 555);
        QEM_LOG(1, 0, "core", "not a media library entry");
        {
            SetOmekLogHandler later(OtherOmekHandler);
            GlobalOmekLog.Log(OmekLogError, 1, "to the later handler");
        }
        GlobalOmekLog.Log(OmekLogError, 2, "to the first again");
        // Log, Logf, Stamp and the entry after the inner block make four; the core entry and the
        // one sent while the later handler lived are absent. The indexing below needs this count,
        // hence ASSERT.
        ASSERT_EQ(gOmekSeen.size(), 4u);
        EXPECT_EQ(gOmekSeen[0].type, OmekLogError);
        EXPECT_EQ(gOmekSeen[0].number, 123);
        EXPECT_EQ(gOmekSeen[0].text, "vrel/omek/x: X::Open - failed");
        EXPECT_GE(gOmekSeen[0].time, before);
        EXPECT_EQ(gOmekSeen[1].type, OmekLogTrace);
        EXPECT_EQ(gOmekSeen[1].number, -7);
        EXPECT_EQ(gOmekSeen[1].text, "value seven");
        EXPECT_EQ(gOmekSeen[2].time, 555) << "the caller's stamp";
        EXPECT_EQ(gOmekSeen[3].text, "to the first again");
    }
    GlobalOmekLog.Log(OmekLogError, 3, "after the handler is gone");
    EXPECT_EQ(gOmekSeen.size(), 4u);
}

TEST(OmekLog, PlainAndFormattedEntries)
{
    QemLog::Capture capture;
    GlobalOmekLog.Log(OmekLogError, 123, "vrel/omek/x: X::Y - !ok %s");  // plain: no formatting
    GlobalOmekLog.Logf(OmekLogTrace, 7, "%s: offset %d", "clip.mxf", 4096);
    // Long enough to show that formatting does not cut the text: 2000 letters and the "!" must
    // arrive as 2001 characters.
    std::string longText(2000, 'a');
    GlobalOmekLog.Logf(OmekLogTrace, 0, "%s!", longText.c_str());

    const auto entries = capture.Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].text, "vrel/omek/x: X::Y - !ok %s");
    EXPECT_EQ(entries[0].type, 64u);
    EXPECT_EQ(entries[0].number, 123);
    EXPECT_EQ(entries[1].text, "clip.mxf: offset 4096");
    EXPECT_EQ(entries[2].text, longText + "!");
    EXPECT_EQ(capture.OmekTexts(OmekLogTrace).size(), 2u);
    EXPECT_TRUE(capture.Has("clip.mxf: offset 4096"));
    EXPECT_TRUE(capture.HasPart("offset"));
    EXPECT_TRUE(capture.CoreTexts().empty());
}

TEST(OmekLog, LastErrorNamesTheCallAndKeepsErrno)
{
    QemLog::Capture capture;
    // Set by hand, so no real call has to fail. The expected text contains the system's own
    // wording and number for ENOENT.
    errno = ENOENT;
    GlobalOmekLog.LogLastError("open()", "/no/such/file");
    // Compared first, because the calls that follow may change errno themselves.
    EXPECT_EQ(errno, ENOENT);
    ASSERT_EQ(capture.OmekTexts().size(), 1u);
    EXPECT_EQ(capture.OmekTexts()[0], "open() failed: No such file or directory (2) [/no/such/file]");
}

TEST(OmekLog, TimingEntries)
{
    QemLog::Capture capture;
    const auto start = OmekLog::Counter();
    EXPECT_GE(GlobalOmekLog.Elapsed(OmekLogTrace, "elapsed", start), 0);
    EXPECT_EQ(GlobalOmekLog.Delta(OmekLogTrace, "first delta"), 0);
    EXPECT_GE(GlobalOmekLog.Delta(OmekLogTrace, "second delta"), 0);
    GlobalOmekLog.Stamp(OmekLogTrace, 1, "stamped", 12345);
    EXPECT_EQ(capture.Entries().back().time, 12345);
    GlobalOmekLog.SetServerVersion(0x1020003);
    EXPECT_EQ(GlobalOmekLog.ServerVersion(), 0x1020003u);
}

TEST(QemLog, ManyThreadsLoseNothing)
{
    QemLog::Capture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 500; ++i) {
                QEM_LOG(5, i, "thread", "core");
                GlobalOmekLog.Log(OmekLogTrace, i, "omek");
            }
        });
    for (auto& t : threads)
        t.join();
    // 8 threads with 500 rounds of one core and one media-library entry each give 8000. Read after
    // the joins, when no thread is still logging.
    EXPECT_EQ(capture.Entries().size(), 8u * 500u * 2u);
}

}  // namespace
