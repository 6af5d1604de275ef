// The request dispatcher: result texts, the version exchange, I/O contexts,
// pending requests completed, cancelled and timed out, the retry while the
// driver sleeps, the asynchronous form and the debug output.
#include "platform/sv/sv_private.h"
#include "platform/sv/tests/SvTestSupport.h"

#include "platform/qemlog/LogCapture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace svtest;
using qemboard::SimBoard;
using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(SvErrorText, RowsAndFallback)
{
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {-1, "SV_ACTIVE"},
        {0, "SV_OK"},
        {1, "SV_ERROR_PARAMETER. Parameter error."},
        {83, "SV_ERROR_IOCTL_FAILED. An ioctl operation failed."},
        {160, "SV_ERROR_SVOPENSTRING. There is a syntax error in the sv_open() string."},
        {179, "SV_ERROR_USERNOTALLOWED. No privileges to interact with Nelvar."},
        {219, "SV_ERROR_SLEEPING. Driver is still in sleep mode. Please reopen video board."},
        {251, "SV_ERROR_32BITOVERFLOW. 32bit overflow detected, use 64bit bit capable functions instead."},
        {50, "Sorry, no error text available."},
        {252, "Sorry, no error text available."},
        {253, "Sorry, no error text available."},
        {300, "Sorry, no error text available."},
        {-5, "Sorry, no error text available."},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(sv_errortext(c.code), c.text) << c.code;
    // Every other row is its name, a full stop, a blank and one sentence.
    for (int code = 1; code <= 252; ++code) {
        const std::string text = sv_errortext(code);
        if (text.rfind("Sorry", 0) == 0)
            continue;
        EXPECT_EQ(text.rfind("SV_ERROR_", 0), 0u) << code;
        const std::size_t stop = text.find(". ");
        ASSERT_NE(stop, std::string::npos) << code;
        EXPECT_EQ(text.back(), '.') << code;
        EXPECT_EQ(text.find(' '), stop + 1) << code;
    }
}

using SvRequest = OpenBoard;

TEST_F(SvRequest, EveryRecordCarriesItsSizeAndTheNegotiatedVersion)
{
    // A board that negotiates its own version.
    ASSERT_EQ(sv_close(mSv), SV_OK);
    mSv = nullptr;
    std::string profile = qemtest::StandardBoardProfile();
    const std::string from = "[device QEMDriver0]\n";
    profile.replace(profile.find(from), from.size(), from + "requestversion = 11377\n");
    qemtest::ScopedBoard board(profile);
    ASSERT_TRUE(board.Loaded()) << board.Error();
    SimBoard::SetTrace(true);
    ASSERT_EQ(sv_openex(&mSv, "PCI,card:0", 8, 0x40000, 0, 0), SV_OK);
    int value = 0;
    EXPECT_EQ(sv_query(mSv, 126, 0, &value), SV_OK);
    EXPECT_EQ(sv_option_get(mSv, 0x10008, &value), SV_OK);
    EXPECT_EQ(sv_jack_query(mSv, 0, 154, 0, &value), SV_OK);
    alignas(8) std::uint8_t record[28];
    sv_record_init(record, sizeof record);
    sv_puti32(record, 16, 13);
    EXPECT_EQ(sv_request(mSv, 74, record), SV_OK);
    EXPECT_EQ(sv_geti32(record, 4), SV_REQUEST_VERSION);  // put back for a second send
    EXPECT_EQ(sv_geti32(record, 8), 74);
    EXPECT_EQ(sv_request(mSv, 74, record), SV_OK);
    const std::vector<qemboard::TraceEntry> trace = SimBoard::Trace();
    ASSERT_GE(trace.size(), 7u);
    EXPECT_EQ(trace[0].code, 15u);
    EXPECT_EQ(trace[0].version, SV_REQUEST_VERSION);
    for (std::size_t i = 1; i < trace.size(); ++i) {
        EXPECT_EQ(trace[i].version, 11377) << "request " << trace[i].code;
        EXPECT_EQ(static_cast<std::uint32_t>(Word(trace[i].request, 0)), trace[i].size);
        EXPECT_EQ(trace[i].result, 0);
    }
}

TEST_F(SvRequest, AStaleVersionNeverReachesTheDriver)
{
    alignas(8) std::uint8_t record[28];
    sv_record_init(record, sizeof record);
    sv_puti32(record, 4, 11204);
    QemLog::Capture capture;
    EXPECT_EQ(sv_request(mSv, 74, record), SV_ERROR_INTERNALMAGIC);
    EXPECT_TRUE(Requests(74).empty());
    EXPECT_TRUE(capture.HasPart("carries version 11204"));
    EXPECT_EQ(sv_request(nullptr, 74, record), SV_ERROR_SVNULL);
}

TEST_F(SvRequest, PendingRequestCompletesWithItsResult)
{
    SimBoard::SetLatency(74, std::chrono::milliseconds(20));
    int serial = 0;
    EXPECT_EQ(sv_query(mSv, 126, 0, &serial), SV_OK);
    EXPECT_EQ(serial, 4711);
    SimBoard::SetLatency(74, std::chrono::microseconds(0));
    // Pending and finished with -1 in place reads as done; at once with -1
    // it is passed on.
    SimBoard::InjectResult(74, -1, 1, true);
    EXPECT_EQ(sv_query(mSv, 126, 0, &serial), SV_OK);
    SimBoard::InjectResult(74, -1, 1, false);
    EXPECT_EQ(sv_query(mSv, 126, 0, &serial), SV_ACTIVE);
}

TEST_F(SvRequest, PendingRequestCancelledOrTimedOut)
{
    SimBoard::SetNeverComplete(74, true);
    std::atomic<int> result{1000};
    std::thread waiter([&] {
        int answer = 0;
        result = sv_query(mSv, 126, 0, &answer);
    });
    ASSERT_TRUE(qemtest::WaitUntil([] { return SimBoard::Counters().pendingRequests == 2; }));
    qemboard::DeviceCancel(mSv->device, &mSv->main.overlapped);
    waiter.join();
    EXPECT_EQ(result, SV_ERROR_CANCELED);

    QemLog::Capture capture;
    const int old = sv_request_timeout_set(50);
    const auto start = Clock::now();
    int answer = 0;
    EXPECT_EQ(sv_query(mSv, 126, 0, &answer), SV_ERROR_TIMEOUT);
    EXPECT_GE(MsSince(start), 50);
    sv_request_timeout_set(old);
    EXPECT_TRUE(capture.HasPart("not answered within 50 ms"));
    // Only the open handshake stays pending.
    EXPECT_EQ(SimBoard::Counters().pendingRequests, 1);
    SimBoard::SetNeverComplete(74, false);
    EXPECT_EQ(sv_query(mSv, 126, 0, &answer), SV_OK);
}

TEST_F(SvRequest, SleepingDriverIsAskedAgain)
{
    SimBoard::InjectResult(74, SV_ERROR_SLEEPING, 4);
    alignas(8) std::uint8_t record[28];
    sv_record_init(record, sizeof record);
    sv_puti32(record, 16, 126);
    const auto start = Clock::now();
    EXPECT_EQ(sv_request(mSv, 74, record), SV_OK);
    EXPECT_GE(MsSince(start), 400);
    EXPECT_EQ(sv_geti32(record, 4), SV_REQUEST_VERSION);
    EXPECT_EQ(Requests(74).size(), 5u);
}

static std::atomic<std::int64_t> gSleptMicroseconds{0};

TEST_F(SvRequest, SleepingDriverGivesUpAfter150Sends)
{
    // The waits between the sends are counted, not spent: 150 of 100 ms.
    gSleptMicroseconds = 0;
    sv_set_sleep_hook([](int microseconds) { gSleptMicroseconds += microseconds; });
    SimBoard::InjectResult(74, SV_ERROR_SLEEPING);
    int answer = 0;
    EXPECT_EQ(sv_query(mSv, 126, 0, &answer), SV_ERROR_SLEEPING);
    sv_set_sleep_hook(nullptr);
    EXPECT_EQ(gSleptMicroseconds.load(), 150 * 100000);
    EXPECT_EQ(Requests(74).size(), 150u);
}

TEST_F(SvRequest, RetriesLeaveTheIoContextFreeWhileTheDriverSleeps)
{
    SimBoard::InjectResult(71, SV_ERROR_SLEEPING, 3);
    std::atomic<bool> retried{false};
    std::thread sleeper([&] {
        EXPECT_EQ(sv_option_set(mSv, 148, 1), SV_OK);
        retried = true;
    });
    ASSERT_TRUE(qemtest::WaitUntil([] { return !Requests(71).empty(); }));
    // The query shares the main I/O context with the option request.
    int serial = 0;
    EXPECT_EQ(sv_query(mSv, 126, 0, &serial), SV_OK);
    EXPECT_FALSE(retried);
    sleeper.join();
    EXPECT_TRUE(retried);
}

TEST_F(SvRequest, VsyncWaitsDoNotHoldUpTheMainContext)
{
    std::atomic<int> result{1000};
    std::thread waiter([&] { result = sv_vsyncwait(mSv, 0, nullptr); });
    ASSERT_TRUE(qemtest::WaitUntil([] { return SimBoard::Counters().pendingRequests == 2; }));
    int serial = 0;
    EXPECT_EQ(sv_query(mSv, 126, 0, &serial), SV_OK);
    EXPECT_EQ(result, 1000);
    SimBoard::Tick("QEMDriver0");
    waiter.join();
    EXPECT_EQ(result, SV_OK);
}

TEST_F(SvRequest, AsynchronousStartAndWait)
{
    qemboard::Overlapped overlapped;
    ASSERT_TRUE(overlapped.Create());
    alignas(8) std::uint8_t record[28];
    sv_record_init(record, sizeof record);
    sv_puti32(record, 16, 126);
    SimBoard::SetLatency(74, std::chrono::milliseconds(20));
    const int started = sv_request_async(mSv, 74, record, &overlapped);
    EXPECT_EQ(started, SV_ACTIVE);
    EXPECT_EQ(sv_request_wait(mSv, record, &overlapped, started), SV_OK);
    EXPECT_EQ(sv_geti32(record, 24), 4711);
    EXPECT_EQ(sv_geti32(record, 4), SV_REQUEST_VERSION);
    SimBoard::SetLatency(74, std::chrono::microseconds(0));
    const int atOnce = sv_request_async(mSv, 74, record, &overlapped);
    EXPECT_EQ(atOnce, SV_OK);
    EXPECT_EQ(sv_request_wait(mSv, record, &overlapped, atOnce), SV_OK);
    EXPECT_EQ(sv_request_wait(mSv, record, &overlapped, 62), 62);
}

TEST_F(SvRequest, DebugOutputIsCutAndReachesTheDriver)
{
    QemLog::Capture capture;
    EXPECT_EQ(sv_debugoutput(mSv, "card %d says %s", 0, "hello"), SV_OK);
    EXPECT_TRUE(capture.Has("card 0 says hello"));
    const std::string longText(700, 'x');
    EXPECT_EQ(sv_debugoutput(mSv, "%s", longText.c_str()), SV_OK);
    const std::vector<std::string> log = SimBoard::DebugLog("QEMDriver0");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "card 0 says hello");
    EXPECT_EQ(log[1], std::string(511, 'x'));
    EXPECT_EQ(sv_debugoutput(nullptr, "no handle"), SV_ERROR_SVNULL);
}

TEST(SvSleep, MicrosecondsInWholeMilliseconds)
{
    auto start = Clock::now();
    EXPECT_EQ(sv_usleep(nullptr, 999), SV_OK);
    EXPECT_LT(MsSince(start), 50);
    start = Clock::now();
    EXPECT_EQ(sv_usleep(nullptr, 100000), SV_OK);
    EXPECT_GE(MsSince(start), 100);
}

}  // namespace
