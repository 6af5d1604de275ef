// The simulated board through its transport: the profile, the request
// checks, pending requests with completion, cancel and time-out, board
// memory and DMA, queues with their play-out per vertical sync, and the
// counters checked at close.
#include "platform/board/BoardProfile.h"
#include "platform/board/BoardTransport.h"
#include "platform/board/SimBoard.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/board/BoardFixture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

using namespace qemboard;

namespace {

constexpr std::int32_t kVersion = 11203;

// A request record as the board sees it.
struct Record {
    explicit Record(std::uint32_t size, std::uint32_t code, std::int32_t version = kVersion) : bytes(size)
    {
        Put(0, size);
        Put(4, static_cast<std::uint32_t>(version));
        Put(8, code);
    }
    void Put(std::uint32_t offset, std::uint32_t value) { std::memcpy(bytes.data() + offset, &value, 4); }
    void Put64(std::uint32_t offset, std::uint64_t value) { std::memcpy(bytes.data() + offset, &value, 8); }
    std::int32_t Get(std::uint32_t offset) const
    {
        std::int32_t v;
        std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    }
    std::uint64_t Get64(std::uint32_t offset) const
    {
        std::uint64_t v;
        std::memcpy(&v, bytes.data() + offset, 8);
        return v;
    }
    std::int32_t Result() const { return Get(12); }
    void* Data() { return bytes.data(); }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(bytes.size()); }
    std::vector<std::uint8_t> bytes;
};

// An open device with its handshake done, as the driver layer leaves it.
class Device {
public:
    explicit Device(const char* name, std::int32_t program = 8, std::int32_t channel = 0)
    {
        int error = 0;
        mHandle = DeviceOpen(name, &error);
        mOpen.Create();
        mIo.Create();
        if (mHandle == InvalidDevice)
            return;
        mHandshake.Put(16, static_cast<std::uint32_t>(program));
        mHandshake.Put(52, static_cast<std::uint32_t>(channel));
        int e = 0;
        mHandshakeStatus = DeviceSubmit(mHandle, IoctlRequest, mHandshake.Data(), mHandshake.Size(), &mOpen, &e);
        mVersion = mHandshake.Get(24);
    }
    ~Device()
    {
        if (mHandle != InvalidDevice)
            DeviceClose(mHandle);
    }
    DeviceHandle Handle() const { return mHandle; }
    SubmitStatus HandshakeStatus() const { return mHandshakeStatus; }
    const Record& Handshake() const { return mHandshake; }
    Overlapped& OpenOverlapped() { return mOpen; }
    // Sends a record with the negotiated version and waits for it.
    std::int32_t Send(Record& r)
    {
        r.Put(4, static_cast<std::uint32_t>(mVersion));
        int error = 0;
        const SubmitStatus s = DeviceSubmit(mHandle, IoctlRequest, r.Data(), r.Size(), &mIo, &error);
        if (s == SubmitStatus::Pending && DeviceWait(mHandle, &mIo, 10000) != WaitStatus::Finished)
            return -1000;
        if (s == SubmitStatus::Failed)
            return -2000;
        return r.Result();
    }
    std::int32_t Version() const { return mVersion; }

private:
    DeviceHandle mHandle = InvalidDevice;
    Record mHandshake{64, 15};
    SubmitStatus mHandshakeStatus = SubmitStatus::Failed;
    Overlapped mOpen;
    Overlapped mIo;
    std::int32_t mVersion = kVersion;
};

Record Option(std::uint32_t subcode, std::uint32_t code, std::int32_t value = 0)
{
    Record r(32, 71);
    r.Put(16, subcode);
    r.Put(20, code);
    r.Put(24, static_cast<std::uint32_t>(value));
    return r;
}

Record JackOp(std::uint32_t operation, std::uint32_t jack, std::uint32_t code, std::int32_t value = 0)
{
    Record r(92, 102);
    r.Put(16, operation);
    r.Put(20, jack);
    r.Put(24, code);
    r.Put(48, static_cast<std::uint32_t>(value));
    return r;
}

Record QueueControl(std::uint32_t subcode, std::uint32_t queue, std::uint32_t w24 = 0, std::uint32_t w28 = 0)
{
    Record r(52, 86);
    r.Put(16, subcode);
    r.Put(20, queue);
    r.Put(24, w24);
    r.Put(28, w28);
    return r;
}

Record Dma(void* host, std::uint32_t bytes, bool toHost, std::uint32_t board)
{
    Record r(80, 77);
    r.Put64(16, reinterpret_cast<std::uintptr_t>(host));
    r.Put(24, bytes);
    r.Put(28, toHost ? 1 : 0);
    r.Put(36, board);
    r.Put(64, toHost ? 0x40000 : 0x20000);
    return r;
}

// A board whose device QEMDriver6 has a render unit and a real-time clock.
std::string RenderBoardProfile()
{
    return qemtest::StandardBoardProfile() +
           "\n[raster 60]\nsize = 1280x720\nfps = 60\ninterlace = 1\n"
           "\n[device QEMDriver6]\nrasters = 60\nclock = realtime\nrender = 1\njack.0 = output\n";
}

// Board offsets count from the usable start (0x10000 by default). Where
// the render tests put a command list, its reply area, the image pushed in
// and the image rendered out.
constexpr std::uint32_t kUsable = 0x10000, kList = 0x10000, kReply = 0x20000, kIn = 0x100000, kOut = 0x1000000;

// One item of a command list: its tag, its payload's bytes and words.
struct ListItem {
    const char* tag;
    std::uint32_t bytes;
    std::vector<std::uint32_t> words;
};

// Writes a command list (marker, the items, the end word) to at; its bytes.
std::uint32_t PutCommandList(std::uint8_t* at, const std::vector<ListItem>& items)
{
    std::vector<std::uint32_t> list = {0xFEEDF00Du};
    for (const ListItem& item : items) {
        list.push_back(static_cast<std::uint32_t>(item.tag[0]) | static_cast<std::uint32_t>(item.tag[1]) << 8 |
                       static_cast<std::uint32_t>(item.tag[2]) << 16 | item.bytes << 24);
        std::vector<std::uint32_t> words = item.words;
        words.resize(item.bytes / 4, 0);
        list.insert(list.end(), words.begin(), words.end());
    }
    list.push_back(0);
    std::memcpy(at, list.data(), list.size() * 4);
    return static_cast<std::uint32_t>(list.size() * 4);
}

// The request that issues the command list at board offset list, its reply
// going to the reply area at board offset reply.
Record IssueRequest(const Device& d, std::uint32_t list, std::uint32_t listBytes, std::uint32_t reply,
                    std::uint32_t replySize)
{
    Record issue(80, 118);
    issue.Put(4, static_cast<std::uint32_t>(d.Version()));
    issue.Put(20, list);
    issue.Put(24, listBytes);
    issue.Put(40, reply);
    issue.Put(44, replySize);
    return issue;
}

// Bytes of noise, which a reversible encode codes bit plane by bit plane:
// slow to code, and larger coded than raw.
void PutNoise(std::uint8_t* at, std::uint32_t bytes)
{
    std::uint32_t seed = 12345;
    for (std::uint32_t i = 0; i < bytes; ++i) {
        seed = seed * 1103515245u + 12345u;
        at[i] = static_cast<std::uint8_t>(seed >> 16);
    }
}

// The board of RenderBoardProfile, its device QEMDriver6 open, and the
// device's memory.
struct RenderUnit {
    qemtest::ScopedBoard board{RenderBoardProfile()};
    Device device{"\\\\.\\QEMDriver6"};
    std::uint64_t size = 0;
    std::uint8_t* memory = SimBoard::Memory("QEMDriver6", &size);

    // The board loaded and the device's memory there.
    ::testing::AssertionResult Ready() const
    {
        if (!board.Loaded())
            return ::testing::AssertionFailure() << board.Error();
        if (!memory)
            return ::testing::AssertionFailure() << "no memory of QEMDriver6";
        return ::testing::AssertionSuccess();
    }
    // Submits the request, to complete on done.
    SubmitStatus Submit(Record& r, Overlapped& done)
    {
        done.Create();
        int error = 0;
        return DeviceSubmit(device.Handle(), IoctlRequest, r.Data(), r.Size(), &done, &error);
    }
};

// The command list at board offset list that codes the 8-bit RGB picture
// (mode 0x60000) at board offset in into a whole codestream in the image of
// outBytes at board offset out: the marker, the image pushed in and
// rendered out (long form: address, bytes, width, height, pitch, mode), a
// whole codestream encode, the end word. The list's bytes.
std::uint32_t PutEncodeList(std::uint8_t* memory, std::uint32_t list, std::uint32_t in, std::uint32_t out,
                            std::uint32_t outBytes, std::uint32_t width, std::uint32_t height)
{
    const std::uint32_t pitch = width * 3;
    return PutCommandList(memory + kUsable + list, {{"PUI", 48, {in, 0, pitch * height, width, height, pitch, 0x60000}},
                                                    {"POI", 48, {out, 0, outBytes, width, height, pitch, 0x60000}},
                                                    {"JPE", 40, {}}});
}

TEST(BoardProfile, ReadsEveryKey)
{
    BoardProfile p;
    std::string error;
    ASSERT_TRUE(ParseBoardProfile(qemtest::StandardBoardProfile(), p, error)) << error;
    ASSERT_EQ(p.devices.size(), 5u);
    const DeviceProfile& d = p.devices[0];
    EXPECT_EQ(d.name, "QEMDriver0");
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.driverVersion, 0x00060005u);
    EXPECT_EQ(d.serial, 4711);
    EXPECT_EQ(d.memory, 0x10000000u);
    EXPECT_EQ(d.queueDepth, 16);
    EXPECT_FALSE(d.realtimeClock);
    EXPECT_EQ(d.rasters, (std::vector<int>{0, 1, 34, 45, 111}));
    EXPECT_EQ(d.videoMode, 0x40000022u);
    ASSERT_EQ(d.jacks.size(), 2u);
    EXPECT_EQ(d.jacks[1].name, "input");
    EXPECT_EQ(d.jacks[0].queries.at(0x1000e), 0x4b0b0000);
    EXPECT_EQ(d.options.at(0x10008), 16);
    EXPECT_TRUE(p.devices[1].dmaAlternate);
    EXPECT_TRUE(p.devices[1].inputLoopback);
    EXPECT_EQ(p.rasters.at(1).interlaceId, 21);
    EXPECT_EQ(p.rasters.at(111).width, 4096);
}

TEST(BoardProfile, RefusesMalformedProfilesNamingTheLine)
{
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"[device A]\nboardtype = x\n", "line 2: boardtype must be a 32-bit number"},
        {"[device A]\ncolour = 1\n", "line 2: unknown device key \"colour\""},
        {"boardtype = 1\n", "line 1: key outside a section"},
        {"[board A]\n", "line 1: unknown section \"board\""},
        {"[device A]\nrasters = 34\n", "device A names raster 34 without a section"},
        {"[raster 9000]\n", "line 1: raster code must be 0 to 8191"},
        {"[device A]\n[device A]\n", "line 2: device A given twice"},
        {"[device A]\nmemory = 0x10001\n", "line 2: memory must be a multiple of 4096 from 0x10000 to 0xFFFFF000"},
        {"[device A]\njack.0 = a-name-that-is-longer-than-31-chars\n", "line 2: jack name longer than 31 characters"},
        {"[device A]\nusable = 0x20000, 0x10000\n", "device A: usable area outside its memory"},
        {"[raster 1]\nsize = 1920\n", "line 2: size must be WIDTHxHEIGHT"},
        {"[device A]\nclock = sometimes\n", "line 2: clock must be realtime or manual"},
        {"[device A]\nquery.5 = 0x100000000\n", "line 2: expected query.CODE = 32-bit number"},
    };
    for (const Case& c : cases) {
        BoardProfile p;
        std::string error;
        EXPECT_FALSE(ParseBoardProfile(c.text, p, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_TRUE(p.devices.empty());
    }
}

TEST(BoardProfile, ComesFromTheEnvironmentAtTheFirstOpen)
{
    qemtest::TempDir dir;
    const std::string file = dir.File("boards.profile");
    ASSERT_TRUE(qemtest::WriteFile(file, "[device QEMDriver5]\nserial = 9\n"));
    ASSERT_TRUE(SimBoard::Unload());
    {
        qemtest::ScopedEnv env(kProfileVariable, file);
        int error = 0;
        const DeviceHandle h = DeviceOpen("\\\\.\\QEMDriver5", &error);
        ASSERT_NE(h, InvalidDevice);
        EXPECT_TRUE(DeviceClose(h));
    }
    ASSERT_TRUE(SimBoard::Unload());
    {
        qemtest::ScopedEnv env(kProfileVariable, std::nullopt);
        QemLog::Capture capture;
        int error = 0;
        EXPECT_EQ(DeviceOpen("\\\\.\\QEMDriver5", &error), InvalidDevice);
        EXPECT_EQ(error, ENOENT);
        EXPECT_TRUE(capture.HasPart("no board profile"));
    }
}

TEST(BoardEvent, ManualResetAcrossThreads)
{
    Event e;
    ASSERT_TRUE(e.Create());
    EXPECT_FALSE(e.Wait(0));
    e.Set();
    e.Set();
    EXPECT_TRUE(e.Wait(0));
    EXPECT_TRUE(e.Wait(0));  // stays signalled until reset
    e.Reset();
    EXPECT_FALSE(e.Wait(20));
    std::thread setter([&] { e.Set(); });
    EXPECT_TRUE(e.Wait(10000));
    setter.join();
}

TEST(BoardEvent, AutoResetReleasesOneWaiterPerSet)
{
    Event e;
    ASSERT_TRUE(e.Create(true));
    EXPECT_TRUE(e.AutoReset());
    e.Set();
    e.Set();
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.Wait(0));  // the wait took the signal
    std::atomic<int> woken{0};
    auto waiter = [&] {
        if (e.Wait(10000))
            ++woken;
    };
    std::thread a(waiter);
    std::thread b(waiter);
    e.Set();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (woken.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(woken.load(), 1);
    e.Set();
    a.join();
    b.join();
    EXPECT_EQ(woken.load(), 2);
    // A wait-any that returns an auto-reset event takes its signal too.
    Event manual;
    ASSERT_TRUE(manual.Create());
    const Event* both[2] = {&manual, &e};
    e.Set();
    EXPECT_EQ(Event::WaitAny(both, 2, 0), 1);
    EXPECT_EQ(Event::WaitAny(both, 2, 0), -1);
}

TEST(BoardTransport, OpenByNameDeniedAndCounted)
{
    qemtest::ScopedBoard board;
    ASSERT_TRUE(board.Loaded()) << board.Error();
    int error = 0;
    EXPECT_EQ(DeviceOpen("\\\\.\\QEMDriver9", &error), InvalidDevice);
    EXPECT_EQ(error, ENOENT);
    SimBoard::SetAccessDenied("QEMDriver0", true);
    EXPECT_EQ(DeviceOpen("\\\\.\\QEMDriver0", &error), InvalidDevice);
    EXPECT_EQ(error, EACCES);
    SimBoard::SetAccessDenied("QEMDriver0", false);
    const DeviceHandle a = DeviceOpen("\\\\.\\QEMDriver0", &error);
    const DeviceHandle b = DeviceOpen("QEMDriver0", &error);  // the prefix may be left out
    ASSERT_NE(a, InvalidDevice);
    ASSERT_NE(b, InvalidDevice);
    EXPECT_EQ(SimBoard::Counters().openHandles, 2);
    EXPECT_TRUE(DeviceClose(a));
    EXPECT_FALSE(DeviceClose(a));
    Record r(28, 74);
    EXPECT_EQ(DeviceSubmit(a, IoctlRequest, r.Data(), r.Size(), nullptr, &error), SubmitStatus::Failed);
    EXPECT_EQ(error, EBADF);
    EXPECT_EQ(DeviceSubmit(b, 1234, r.Data(), r.Size(), nullptr, &error), SubmitStatus::Failed);
    EXPECT_EQ(error, EINVAL);
    EXPECT_TRUE(DeviceClose(b));
    EXPECT_EQ(SimBoard::Counters().openHandles, 0);
}

TEST(BoardRequests, RefusedAsTheDriverWould)
{
    qemtest::ScopedBoard board;
    ASSERT_TRUE(board.Loaded()) << board.Error();
    int error = 0;
    const DeviceHandle raw = DeviceOpen("\\\\.\\QEMDriver0", &error);
    ASSERT_NE(raw, InvalidDevice);
    {
        // Before the handshake nothing but the handshake is taken.
        Record query(28, 74);
        ASSERT_EQ(DeviceSubmit(raw, IoctlRequest, query.Data(), query.Size(), nullptr, &error),
                  SubmitStatus::Completed);
        EXPECT_EQ(query.Result(), 35);
        Record handshake(64, 15, 11204);
        Overlapped ov;
        ASSERT_TRUE(ov.Create());
        ASSERT_EQ(DeviceSubmit(raw, IoctlRequest, handshake.Data(), handshake.Size(), &ov, &error),
                  SubmitStatus::Completed);
        EXPECT_EQ(handshake.Result(), 202);
    }
    DeviceClose(raw);

    Device d("\\\\.\\QEMDriver0");
    ASSERT_EQ(d.HandshakeStatus(), SubmitStatus::Pending);
    struct Case {
        std::uint32_t size;
        std::uint32_t sizeWord;
        std::uint32_t code;
        std::int32_t version;
        std::int32_t result;
    } cases[] = {
        {28, 28, 74, 11203, 0},    // query 2 with the negotiated version
        {28, 32, 74, 11203, 4},    // size word differs from the transfer
        {24, 24, 74, 11203, 4},    // too small for a query
        {28, 28, 99, 11203, 3},    // unknown request
        {28, 28, 116, 11203, 3},   // render unit not simulated
        {28, 28, 74, 11204, 202},  // wrong version
        {64, 64, 15, 11203, 155},  // second handshake
    };
    for (const Case& c : cases) {
        Record r(c.size, c.code, c.version);
        r.Put(0, c.sizeWord);
        r.Put(16, 2);
        Overlapped ov;
        ASSERT_TRUE(ov.Create());
        ASSERT_EQ(DeviceSubmit(d.Handle(), IoctlRequest, r.Data(), r.Size(), &ov, &error), SubmitStatus::Completed);
        EXPECT_EQ(r.Result(), c.result) << "code " << c.code << " size " << c.size;
        EXPECT_EQ(DeviceWait(d.Handle(), &ov, 0), WaitStatus::Finished);
    }
}

TEST(BoardRequests, HandshakeStaysPendingAndAnswersFromTheProfile)
{
    std::string profile = qemtest::StandardBoardProfile();
    profile += "\n[device QEMDriver7]\nrequestversion = 11300\ndriverversion = 0x00060100\ndevicetype = 6\n"
               "dmaalternate = 1\nclock = manual\n";
    qemtest::ScopedBoard board(profile);
    ASSERT_TRUE(board.Loaded()) << board.Error();
    {
        Device d("\\\\.\\QEMDriver7");
        ASSERT_EQ(d.HandshakeStatus(), SubmitStatus::Pending);
        EXPECT_EQ(d.Handshake().Get(24), 11300);
        EXPECT_EQ(d.Handshake().Get(36), 0x00060100);
        EXPECT_EQ(d.Handshake().Get(44), 6);
        EXPECT_EQ(d.Handshake().Get(56), 1);
        // The negotiated version is the one every later request carries.
        Record query(28, 74);
        query.Put(16, 2);
        EXPECT_EQ(d.Send(query), 0);
        Record stale(28, 74);
        stale.Put(16, 2);
        int error = 0;
        ASSERT_EQ(DeviceSubmit(d.Handle(), IoctlRequest, stale.Data(), stale.Size(), nullptr, &error),
                  SubmitStatus::Completed);
        EXPECT_EQ(stale.Result(), 202);
        EXPECT_EQ(DeviceWait(d.Handle(), &d.OpenOverlapped(), 0), WaitStatus::TimedOut);
        EXPECT_EQ(SimBoard::Counters().pendingRequests, 1);
    }
    // Closing cancelled the handshake.
    EXPECT_EQ(SimBoard::Counters().pendingRequests, 0);
    {
        Device diagnostic("\\\\.\\QEMDriver0", 14);
        EXPECT_EQ(diagnostic.HandshakeStatus(), SubmitStatus::Completed);
        EXPECT_EQ(diagnostic.Handshake().Result(), 0);
        Device channel("\\\\.\\QEMDriver0", 8, 3);  // channel 2 of a two-channel board
        EXPECT_EQ(channel.HandshakeStatus(), SubmitStatus::Completed);
        EXPECT_EQ(channel.Handshake().Result(), 208);
    }
}

TEST(BoardRequests, PendingCompletedCancelledAndTimedOut)
{
    qemtest::ScopedBoard board;
    ASSERT_TRUE(board.Loaded()) << board.Error();
    Device d("\\\\.\\QEMDriver0");
    int error = 0;

    SimBoard::SetLatency(74, std::chrono::milliseconds(30));
    Record delayed(28, 74);
    delayed.Put(4, static_cast<std::uint32_t>(d.Version()));
    delayed.Put(16, 126);
    Overlapped ov;
    ASSERT_TRUE(ov.Create());
    ASSERT_EQ(DeviceSubmit(d.Handle(), IoctlRequest, delayed.Data(), delayed.Size(), &ov, &error),
              SubmitStatus::Pending);
    EXPECT_EQ(DeviceWait(d.Handle(), &ov, 10000), WaitStatus::Finished);
    EXPECT_EQ(delayed.Result(), 0);
    EXPECT_EQ(delayed.Get(24), 4711);
    SimBoard::SetLatency(74, std::chrono::microseconds(0));

    SimBoard::SetNeverComplete(74, true);
    Record stuck(28, 74);
    stuck.Put(4, static_cast<std::uint32_t>(d.Version()));
    ASSERT_EQ(DeviceSubmit(d.Handle(), IoctlRequest, stuck.Data(), stuck.Size(), &ov, &error),
              SubmitStatus::Pending);
    EXPECT_EQ(DeviceWait(d.Handle(), &ov, 30), WaitStatus::TimedOut);
    const std::vector<std::uint8_t> before = stuck.bytes;
    EXPECT_TRUE(DeviceCancel(d.Handle(), &ov));
    EXPECT_EQ(DeviceWait(d.Handle(), &ov, 0), WaitStatus::Cancelled);
    EXPECT_EQ(stuck.bytes, before);  // a cancelled request leaves its record alone
    // The cancel took that request only: the handshake is still pending.
    EXPECT_EQ(DeviceWait(d.Handle(), &d.OpenOverlapped(), 0), WaitStatus::TimedOut);
    SimBoard::SetNeverComplete(74, false);

    // An injected answer that goes pending and completes with -1 in place.
    SimBoard::InjectResult(74, -1, 1, true);
    Record active(28, 74);
    active.Put(4, static_cast<std::uint32_t>(d.Version()));
    ASSERT_EQ(DeviceSubmit(d.Handle(), IoctlRequest, active.Data(), active.Size(), &ov, &error),
              SubmitStatus::Pending);
    EXPECT_EQ(DeviceWait(d.Handle(), &ov, 10000), WaitStatus::Finished);
    EXPECT_EQ(active.Result(), -1);
}

// A caller that gives no overlapped record waits in DeviceSubmit: for a
// request that the board's thread finishes later, and for one that another
// thread cancels.
TEST(BoardRequests, WithoutOverlappedRecordSubmitWaitsForThePendingRequest)
{
    qemtest::ScopedBoard board;
    ASSERT_TRUE(board.Loaded()) << board.Error();
    Device d("\\\\.\\QEMDriver0");
    int error = 0;

    SimBoard::SetLatency(74, std::chrono::milliseconds(20));
    Record delayed(28, 74);
    delayed.Put(4, static_cast<std::uint32_t>(d.Version()));
    delayed.Put(16, 126);
    ASSERT_EQ(DeviceSubmit(d.Handle(), IoctlRequest, delayed.Data(), delayed.Size(), nullptr, &error),
              SubmitStatus::Completed);
    EXPECT_EQ(delayed.Result(), 0);
    EXPECT_EQ(delayed.Get(24), 4711);
    SimBoard::SetLatency(74, std::chrono::microseconds(0));

    SimBoard::SetNeverComplete(74, true);
    const int before = SimBoard::Counters().pendingRequests;
    std::thread canceller([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (SimBoard::Counters().pendingRequests == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        DeviceCancel(d.Handle(), nullptr);
    });
    Record stuck(28, 74);
    stuck.Put(4, static_cast<std::uint32_t>(d.Version()));
    const std::vector<std::uint8_t> untouched = stuck.bytes;
    EXPECT_EQ(DeviceSubmit(d.Handle(), IoctlRequest, stuck.Data(), stuck.Size(), nullptr, &error),
              SubmitStatus::Failed);
    EXPECT_EQ(error, ECANCELED);
    EXPECT_EQ(stuck.bytes, untouched);
    canceller.join();
    SimBoard::SetNeverComplete(74, false);
}

TEST(BoardRequests, InjectionsTraceAndReplyWords)
{
    qemtest::ScopedBoard board;
    ASSERT_TRUE(board.Loaded()) << board.Error();
    Device d("\\\\.\\QEMDriver0");
    SimBoard::SetTrace(true);
    SimBoard::InjectResult(71, 219, 2);
    SimBoard::InjectReplyWord(74, 24, 99);
    Record a = Option(0, 0x10008);
    Record b = Option(0, 0x10008);
    Record c = Option(0, 0x10008);
    EXPECT_EQ(d.Send(a), 219);
    EXPECT_EQ(d.Send(b), 219);
    EXPECT_EQ(d.Send(c), 0);
    EXPECT_EQ(c.Get(24), 16);
    Record q(28, 74);
    q.Put(16, 126);
    EXPECT_EQ(d.Send(q), 0);
    EXPECT_EQ(q.Get(24), 99);
    const std::vector<TraceEntry> trace = SimBoard::Trace();
    ASSERT_EQ(trace.size(), 4u);
    EXPECT_EQ(trace[0].code, 71u);
    EXPECT_EQ(trace[0].device, "QEMDriver0");
    EXPECT_EQ(trace[0].subcode, 0u);
    EXPECT_TRUE(trace[0].finished);
    EXPECT_EQ(trace[1].result, 219);
    EXPECT_EQ(trace[2].result, 0);
    EXPECT_EQ(trace[3].reply.size(), 28u);
}

TEST(BoardOptions, VideoModeChangeMovesTheJackToItsRaster)
{
    qemtest::ScopedBoard board;
    ASSERT_TRUE(board.Loaded()) << board.Error();
    Device d("\\\\.\\QEMDriver0");
    auto query = [&](std::uint32_t jack, std::uint32_t code) {
        Record r = JackOp(4, jack, code);
        EXPECT_EQ(d.Send(r), 0);
        return r.Get(48);
    };
    EXPECT_EQ(query(0, 154), 1920);
    EXPECT_EQ(query(0, 157), 2);
    Record set = JackOp(2, 0, 68, 0x4000006f);  // 4096x2160p24
    EXPECT_EQ(d.Send(set), 0);
    EXPECT_EQ(query(0, 154), 4096);
    EXPECT_EQ(query(0, 155), 2160);
    EXPECT_EQ(query(0, 156), 24);
    EXPECT_EQ(query(0, 157), 1);
    EXPECT_EQ(query(1, 154), 1920);  // the other jack keeps its mode
    std::int32_t mode = 0;
    ASSERT_TRUE(SimBoard::JackOption("QEMDriver0", 0, 68, &mode));
    EXPECT_EQ(mode, 0x4000006f);

    // Raster-index form (bit 15): index 3 of the device's raster list is
    // raster 45, index 4 raster 111; an index past the list names no raster.
    for (const auto& [indexed, resolved] : {std::pair{0x40008003, 0x4000002d}, std::pair{0x40008004, 0x4000006f}}) {
        Record byIndex = JackOp(2, 0, 68, indexed);
        EXPECT_EQ(d.Send(byIndex), 0) << std::hex << indexed;
        ASSERT_TRUE(SimBoard::JackOption("QEMDriver0", 0, 68, &mode));
        EXPECT_EQ(mode, resolved);
    }
    EXPECT_EQ(query(0, 154), 4096);

    struct Refused {
        std::int32_t mode;
    } refused[] = {{0x40000021}, {0x40080022}, {0x50000022}, {0x40008005}};
    for (const Refused& r : refused) {
        Record bad = JackOp(2, 0, 68, r.mode);
        EXPECT_EQ(d.Send(bad), 6) << std::hex << r.mode;
    }
    Record byName = JackOp(1, 0, 0);
    std::memcpy(byName.bytes.data() + 52, "input", 6);
    EXPECT_EQ(d.Send(byName), 0);
    EXPECT_EQ(byName.Get(48), 1);
    Record noJack = JackOp(0, 5, 0);
    EXPECT_EQ(d.Send(noJack), 196);
    Record availability(28, 74);
    availability.Put(16, 54);
    availability.Put(20, 45);
    EXPECT_EQ(d.Send(availability), 0);
    EXPECT_EQ(availability.Get(24), 1);
    availability.Put(20, 46);
    EXPECT_EQ(d.Send(availability), 0);
    EXPECT_EQ(availability.Get(24), 0);
}

TEST(BoardMemory, MappingsWindowsAndDmaRanges)
{
    qemtest::ScopedBoard board;
    ASSERT_TRUE(board.Loaded()) << board.Error();
    {
        Device d("\\\\.\\QEMDriver0");
        Record map(48, 79);
        map.Put(24, 0xFFFFFFFFu);
        map.Put(28, 6);
        ASSERT_EQ(d.Send(map), 0);
        std::uint64_t size = 0;
        std::uint8_t* memory = SimBoard::Memory("QEMDriver0", &size);
        EXPECT_EQ(map.Get64(16), reinterpret_cast<std::uintptr_t>(memory));
        EXPECT_EQ(static_cast<std::uint32_t>(map.Get(24)), size);
        EXPECT_EQ(SimBoard::Counters().mappings, 1);
        Record window(48, 79);
        window.Put(28, 16);
        window.Put(44, 1);
        ASSERT_EQ(d.Send(window), 0);
        EXPECT_EQ(d.Send(window), 155);  // mapped twice
        window.Put(44, 2);
        EXPECT_EQ(d.Send(window), 1);  // no third window
        EXPECT_EQ(SimBoard::Counters().mappings, 2);

        std::vector<std::uint8_t> out(4096), in(4096, 0);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<std::uint8_t>(i * 7 + 3);
        Record up = Dma(out.data(), 4096, false, 0x200000);
        ASSERT_EQ(d.Send(up), 0);
        EXPECT_EQ(std::memcmp(memory + 0x200000, out.data(), 4096), 0);
        Record down = Dma(in.data(), 4096, true, 0x200000);
        ASSERT_EQ(d.Send(down), 0);
        EXPECT_EQ(in, out);

        struct Case {
            std::uint32_t bytes;
            std::uint32_t board;
            std::int32_t result;
        } cases[] = {
            {1000, 0, 106},                      // not whole 256-byte units
            {512, 0x10000000 - 256, 1},          // runs past the end of board memory
            {256, 0x10000000, 1},                // starts at the end
            {256, 0x10000000 - 256, 0},          // the last unit
            {0, 0, 0},                           // nothing to move
        };
        for (const Case& c : cases) {
            Record r = Dma(in.data(), c.bytes, true, c.board);
            EXPECT_EQ(d.Send(r), c.result) << c.bytes << " at " << c.board;
        }
        Record far = Dma(in.data(), 256, true, 0);
        far.Put(64, 0x40001);  // board address 4 GiB up
        EXPECT_EQ(d.Send(far), 1);

        Record unmap(48, 79);
        unmap.Put64(16, map.Get64(16));
        unmap.Put(24, static_cast<std::uint32_t>(map.Get(24)));
        unmap.Put(28, 5);
        EXPECT_EQ(d.Send(unmap), 0);
        EXPECT_EQ(d.Send(unmap), 1);  // not mapped any more
        EXPECT_EQ(SimBoard::Counters().mappings, 1);
        EXPECT_EQ(SimBoard::Counters().leakedAtClose, 0);
    }
    // The window was still mapped when the handle closed.
    EXPECT_EQ(SimBoard::Counters().mappings, 0);
    EXPECT_EQ(SimBoard::Counters().leakedAtClose, 1);
}

TEST(BoardMemory, DmaInBothDirectionsAtOnce)
{
    qemtest::ScopedBoard board;
    ASSERT_TRUE(board.Loaded()) << board.Error();
    Device a("\\\\.\\QEMDriver0");
    Device b("\\\\.\\QEMDriver0");
    constexpr std::uint32_t kBytes = 1 << 20;
    std::vector<std::uint8_t> up(kBytes, 0x5a), down(kBytes, 0);
    std::thread uploader([&] {
        for (int i = 0; i < 20; ++i) {
            Record r = Dma(up.data(), kBytes, false, 0x100000);
            EXPECT_EQ(a.Send(r), 0);
        }
    });
    for (int i = 0; i < 20; ++i) {
        Record r = Dma(down.data(), kBytes, true, 0x400000);
        EXPECT_EQ(b.Send(r), 0);
    }
    uploader.join();
}

class BoardQueues : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mBoard.Loaded()) << mBoard.Error(); }

    // Allocates a buffer; returns its handle, board offset in *offset.
    std::uint32_t Allocate(Device& d, std::uint32_t queue, std::uint32_t size, std::uint32_t* offset,
                           std::int32_t* result = nullptr)
    {
        Record r = QueueControl(3, queue, 3, size);
        const std::int32_t res = d.Send(r);
        if (result)
            *result = res;
        if (offset)
            *offset = static_cast<std::uint32_t>(r.Get(36));
        return static_cast<std::uint32_t>(r.Get(40));
    }

    std::int32_t QueueVideo(Device& d, std::uint32_t queue, std::uint32_t offset, std::uint32_t size,
                            std::uint32_t number, std::uint32_t* id = nullptr)
    {
        Record r(732, 87);
        r.Put(16, queue);
        r.Put(28, 1);
        r.Put(52, offset);
        r.Put(64, number);
        r.Put(188, 0);
        r.Put(192, size);
        const std::int32_t result = d.Send(r);
        if (id)
            *id = static_cast<std::uint32_t>(r.Get(24));
        return result;
    }

    qemtest::ScopedBoard mBoard;
};

TEST_F(BoardQueues, AllocateHandOverPlayAndRelease)
{
    Device d("\\\\.\\QEMDriver0");
    Record open = QueueControl(0, 0, 4, 1);
    ASSERT_EQ(d.Send(open), 0);
    EXPECT_EQ(d.Send(open), 152);  // already open
    std::uint32_t offset = 0;
    const std::uint32_t buffer = Allocate(d, 0, 8192, &offset);
    EXPECT_GE(offset, 0x10000u);
    EXPECT_EQ(SimBoard::Counters().allocations, 1);

    const std::uint64_t msc = SimBoard::Msc("QEMDriver0");
    for (std::uint32_t n = 1; n <= 3; ++n)
        EXPECT_EQ(QueueVideo(d, 0, offset, 8192, n), 0);
    Record ready(68, 90);
    ready.Put(16, 0);
    EXPECT_EQ(d.Send(ready), 75);  // nothing played yet

    // A vsync wait on the queue finishes with the next tick.
    Record vsync(224, 89);
    vsync.Put(16, 0);
    vsync.Put(4, static_cast<std::uint32_t>(d.Version()));
    Overlapped ov;
    ASSERT_TRUE(ov.Create());
    int error = 0;
    ASSERT_EQ(DeviceSubmit(d.Handle(), IoctlRequest, vsync.Data(), vsync.Size(), &ov, &error),
              SubmitStatus::Pending);
    ASSERT_TRUE(SimBoard::Tick("QEMDriver0"));
    ASSERT_EQ(DeviceWait(d.Handle(), &ov, 10000), WaitStatus::Finished);
    EXPECT_EQ(static_cast<std::uint64_t>(vsync.Get(20)), msc + 1);
    EXPECT_EQ(vsync.Get(176), 2);  // two buffers left in the queue

    ASSERT_EQ(d.Send(ready), 0);
    EXPECT_EQ(ready.Get(44), 1);
    EXPECT_EQ(static_cast<std::uint64_t>(ready.Get(20)), msc + 1);
    SimBoard::Tick("QEMDriver0", 2);
    ASSERT_EQ(d.Send(ready), 0);
    EXPECT_EQ(ready.Get(44), 2);
    ASSERT_EQ(d.Send(ready), 0);
    EXPECT_EQ(ready.Get(44), 3);
    const std::vector<PlayedBuffer> played = SimBoard::Played("QEMDriver0");
    ASSERT_GE(played.size(), 3u);
    EXPECT_EQ(played.back().bufferNumber, 3u);

    Record free = QueueControl(4, 0, buffer);
    EXPECT_EQ(d.Send(free), 0);
    EXPECT_EQ(d.Send(free), 1);  // freed twice
    EXPECT_EQ(SimBoard::Counters().doubleFrees, 1);
    Record close = QueueControl(1, 0);
    EXPECT_EQ(d.Send(close), 0);
    const BoardCounters c = SimBoard::Counters();
    EXPECT_EQ(c.allocations, 0);
    EXPECT_EQ(c.openQueues, 0);
}

TEST_F(BoardQueues, FullQueueFullMemoryFlushAndCancel)
{
    std::string profile = qemtest::StandardBoardProfile();
    profile += "\n[device QEMDriver8]\nmemory = 0x40000\nqueuedepth = 2\nclock = manual\n";
    qemtest::ScopedBoard small(profile);
    ASSERT_TRUE(small.Loaded()) << small.Error();
    Device d("\\\\.\\QEMDriver8");
    Record noAlloc = QueueControl(0, 0, 4, 0);
    ASSERT_EQ(d.Send(noAlloc), 0);
    std::int32_t result = 0;
    Allocate(d, 0, 4096, nullptr, &result);
    EXPECT_EQ(result, 61);  // opened without buffer allocation
    Record close = QueueControl(1, 0);
    ASSERT_EQ(d.Send(close), 0);
    Record open = QueueControl(0, 0, 4, 1);
    ASSERT_EQ(d.Send(open), 0);

    // 0x40000 bytes less the 0x10000 header area: three 64 KiB buffers.
    std::uint32_t offset = 0;
    for (int i = 0; i < 3; ++i) {
        Allocate(d, 0, 0x10000, &offset, &result);
        EXPECT_EQ(result, 0);
    }
    Allocate(d, 0, 0x10000, nullptr, &result);
    EXPECT_EQ(result, 2);

    EXPECT_EQ(QueueVideo(d, 0, 0x3ff000, 4096, 3), 1);  // outside board memory
    EXPECT_EQ(QueueVideo(d, 1, offset, 4096, 3), 154);  // queue 1 is not open
    std::uint32_t first = 0;
    EXPECT_EQ(QueueVideo(d, 0, offset, 4096, 1, &first), 0);
    EXPECT_EQ(QueueVideo(d, 0, offset, 4096, 2), 0);
    EXPECT_EQ(QueueVideo(d, 0, offset, 4096, 3), 85);  // queue full
    Record cancel = QueueControl(6, 0, first);
    EXPECT_EQ(d.Send(cancel), 0);
    Record flush = QueueControl(2, 0);
    EXPECT_EQ(d.Send(flush), 0);
    Record ready(68, 90);
    ready.Put(16, 0);
    EXPECT_EQ(d.Send(ready), 89);
    EXPECT_EQ(ready.Get(44), 1);
    EXPECT_EQ(d.Send(ready), 89);
    EXPECT_EQ(ready.Get(44), 2);
    EXPECT_EQ(d.Send(ready), 75);
}

TEST_F(BoardQueues, InputCapturesPatternOrLoopback)
{
    {
        Device d("\\\\.\\QEMDriver0");
        Record open = QueueControl(0, 1, 4, 1);
        ASSERT_EQ(d.Send(open), 0);
        std::uint32_t offset = 0;
        Allocate(d, 1, 4096, &offset);
        ASSERT_EQ(QueueVideo(d, 1, offset, 4096, 7), 0);
        SimBoard::Tick("QEMDriver0");
        std::uint8_t* memory = SimBoard::Memory("QEMDriver0", nullptr);
        const std::uint64_t msc = SimBoard::Msc("QEMDriver0");
        for (std::uint32_t i = 0; i < 4096; i += 511)
            EXPECT_EQ(memory[offset + i], static_cast<std::uint8_t>(i + msc));
    }
    Device d("\\\\.\\QEMDriver1");
    Record openOut = QueueControl(0, 0, 4, 1);
    Record openIn = QueueControl(0, 1, 4, 1);
    ASSERT_EQ(d.Send(openOut), 0);
    ASSERT_EQ(d.Send(openIn), 0);
    std::uint32_t out = 0, in = 0;
    Allocate(d, 0, 4096, &out);
    Allocate(d, 1, 4096, &in);
    std::uint8_t* memory = SimBoard::Memory("QEMDriver1", nullptr);
    for (std::uint32_t i = 0; i < 4096; ++i)
        memory[out + i] = static_cast<std::uint8_t>(i * 13);
    ASSERT_EQ(QueueVideo(d, 0, out, 4096, 1), 0);
    SimBoard::Tick("QEMDriver1");
    // The board keeps its record of the picture it captured in the file
    // that QEM_BOARD_CAPTURE names.
    qemtest::TempDir dir;
    qemtest::ScopedEnv record(kCaptureVariable, dir.File("captured"));
    ASSERT_EQ(QueueVideo(d, 1, in, 4096, 2), 0);
    SimBoard::Tick("QEMDriver1");
    EXPECT_EQ(std::memcmp(memory + in, memory + out, 4096), 0);
    const std::string captured = qemtest::ReadFile(dir.File("captured"));
    ASSERT_EQ(captured.size(), 4096u);
    EXPECT_EQ(std::memcmp(captured.data(), memory + in, 4096), 0);
}

// A played entry whose second image is a premultiplied BGRA burn-in
// picture has it laid over its 4:2:2 picture; its render destination gets
// the composed picture.
TEST_F(BoardQueues, BurninWipeAndRenderDestination)
{
    Device d("\\\\.\\QEMDriver0");
    Record open = QueueControl(0, 0, 4, 1);
    ASSERT_EQ(d.Send(open), 0);
    std::uint32_t picture = 0, overlay = 0, render = 0;
    Allocate(d, 0, 4096, &picture);
    Allocate(d, 0, 4096, &overlay);
    Allocate(d, 0, 4096, &render);
    std::uint8_t* memory = SimBoard::Memory("QEMDriver0", nullptr);
    // Two lines of 8 black pixels (Cb Y Cr Y) under 8 x 2 BGRA pixels.
    for (int i = 0; i < 32; i += 2) {
        memory[picture + i] = 128;
        memory[picture + i + 1] = 16;
    }
    std::memset(memory + overlay, 0, 64);
    std::memset(memory + render, 0xee, 64);
    const std::uint8_t bgra[4][4] = {{255, 255, 255, 255}, {128, 128, 128, 128}, {0, 0, 0, 0}, {0, 0, 255, 255}};
    for (int pair = 0; pair < 4; ++pair)
        for (int k = 0; k < 2; ++k)
            std::memcpy(memory + overlay + 4 * (2 * pair + k), bgra[pair], 4);
    Record r(732, 87);
    r.Put(16, 0);
    r.Put(28, 2);
    r.Put(64, 9);
    const struct {
        std::uint32_t offset, size, mode, pitch;
    } images[2] = {{picture, 32, 0x40000000, 16}, {overlay, 64, 0x400c0000, 32}};
    for (int i = 0; i < 2; ++i) {
        const std::uint32_t e = 188 + 136 * static_cast<std::uint32_t>(i);
        r.Put(e, images[i].offset);
        r.Put(e + 4, images[i].size);
        r.Put(e + 8, 8);  // format words present
        r.Put(e + 16, 8);
        r.Put(e + 20, 2);
        r.Put(e + 24, images[i].mode);
        r.Put(e + 40, images[i].pitch);
    }
    // With a render destination given without a byte count (pitch x
    // lines), the composed picture goes there; the picture stays.
    Record withRender = r;
    withRender.Put(124, render);
    withRender.Put(128, 0x40000000);
    withRender.Put(132, 8);
    withRender.Put(136, 2);
    withRender.Put(144, 16);
    ASSERT_EQ(d.Send(withRender), 0);
    SimBoard::Tick("QEMDriver0");
    // Opaque white, half-covering white, nothing, opaque red (Rec. 709).
    const int expected[4][3] = {{128, 235, 128}, {127, 124, 127}, {128, 16, 128}, {103, 62, 240}};
    auto composed = [&](const std::uint8_t* at) {
        for (int pair = 0; pair < 4; ++pair) {
            EXPECT_EQ(at[4 * pair], expected[pair][0]) << pair;
            EXPECT_EQ(at[4 * pair + 1], expected[pair][1]) << pair;
            EXPECT_EQ(at[4 * pair + 2], expected[pair][2]) << pair;
            EXPECT_EQ(at[4 * pair + 3], expected[pair][1]) << pair;
        }
        for (int i = 16; i < 32; i += 2)
            EXPECT_EQ(at[i + 1], 16) << i;  // the clear second line
    };
    composed(memory + render);
    EXPECT_EQ(memory[render + 32], 0xee);  // nothing past the destination's lines
    for (int i = 0; i < 32; i += 2)
        EXPECT_EQ(memory[picture + i + 1], 16) << i;
    // Without one, the picture that plays is the composed one.
    ASSERT_EQ(d.Send(r), 0);
    SimBoard::Tick("QEMDriver0");
    composed(memory + picture);
}

// An overlay copy (buffer flag 0x80) writes the picture into the overlay in
// the overlay's own layout: the samples are read in the picture's storage,
// scaled to the overlay's bits and packed in its storage, the picture cut
// to the overlay's size. A picture of another sampling is not copied.
TEST_F(BoardQueues, AnOverlayCopyIsWrittenInTheOverlaysLayout)
{
    // Samples of `bits` packed as the board stores them: 8 bits a byte, or
    // 12 bits with two samples in three bytes, most significant bits first.
    auto pack = [](const std::vector<std::uint32_t>& samples, int bits) {
        std::vector<std::uint8_t> out;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (bits == 8) {
                out.push_back(static_cast<std::uint8_t>(samples[i]));
            } else if (i % 2 == 0) {
                const std::uint32_t a = samples[i], b = samples[i + 1];
                out.push_back(static_cast<std::uint8_t>(a >> 4));
                out.push_back(static_cast<std::uint8_t>(((a & 0xf) << 4) | (b >> 8)));
                out.push_back(static_cast<std::uint8_t>(b));
            }
        }
        return out;
    };
    // Two lines of 16 samples each, 12 bits: 8 pixels of 4:2:2, or 5 of
    // 4:4:4 and a sample left over.
    std::vector<std::uint32_t> samples12;
    for (std::uint32_t i = 0; i < 32; ++i)
        samples12.push_back((i * 263 + 17) & 0xfff);
    std::vector<std::uint32_t> samples8;
    for (std::uint32_t v : samples12)
        samples8.push_back(v >> 4);
    const struct {
        const char* name;
        std::uint32_t pictureMode, overlayMode;
        int pictureBits, overlayBits;
        std::int32_t pictureWidth, overlayWidth;  // pixels; both have 2 lines
        bool copied;
    } cases[] = {
        {"12-bit 4:2:2 into 8-bit", 0x48000000, 0x40000000, 12, 8, 8, 8, true},
        {"8-bit 4:2:2 into 12-bit", 0x40000000, 0x48000000, 8, 12, 8, 8, true},
        {"cut to a narrower overlay", 0x48000000, 0x40000000, 12, 8, 8, 4, true},
        {"4:4:4 into 4:2:2: not converted", 0x480b0000, 0x40000000, 12, 8, 5, 8, false},
    };
    Device d("\\\\.\\QEMDriver0");
    Record open = QueueControl(0, 0, 4, 1);
    ASSERT_EQ(d.Send(open), 0);
    std::uint32_t picture = 0, overlay = 0;
    Allocate(d, 0, 4096, &picture);
    Allocate(d, 0, 4096, &overlay);
    std::uint8_t* memory = SimBoard::Memory("QEMDriver0", nullptr);
    std::uint32_t number = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint32_t>& in = c.pictureBits == 12 ? samples12 : samples8;
        const std::vector<std::uint8_t> bytes = pack(in, c.pictureBits);
        const std::uint32_t pitch = static_cast<std::uint32_t>(bytes.size() / 2);
        std::memcpy(memory + picture, bytes.data(), bytes.size());
        std::memset(memory + overlay, 0xee, 256);
        const std::uint32_t overlayPitch = c.overlayBits == 12 ? 24 : 16;
        Record r(732, 87);
        r.Put(16, 0);
        r.Put(28, 1);
        r.Put(60, 0x80);
        r.Put(64, number++);
        r.Put(188, picture);
        r.Put(192, static_cast<std::uint32_t>(bytes.size()));
        r.Put(196, 8);  // format words present
        r.Put(204, static_cast<std::uint32_t>(c.pictureWidth));
        r.Put(208, 2);
        r.Put(212, c.pictureMode);
        r.Put(228, pitch);
        r.Put(124, overlay);
        r.Put(128, c.overlayMode);
        r.Put(132, static_cast<std::uint32_t>(c.overlayWidth));
        r.Put(136, 2);
        r.Put(144, overlayPitch);
        QemLog::Capture log;
        ASSERT_EQ(d.Send(r), 0);
        SimBoard::Tick("QEMDriver0");
        if (!c.copied) {
            EXPECT_EQ(memory[overlay], 0xee);
            EXPECT_TRUE(log.HasPart("no overlay copy: component sizes that do not fit 4:2:2"))
                << ::testing::PrintToString(log.CoreTexts());
            continue;
        }
        // The overlay's samples: the picture's, cut to the overlay's pixels
        // and scaled to its bits.
        std::vector<std::uint32_t> expected;
        for (int y = 0; y < 2; ++y)
            for (int i = 0; i < 2 * c.overlayWidth; ++i) {
                const std::uint32_t v = in[static_cast<std::size_t>(16 * y + i)];
                expected.push_back(c.overlayBits == c.pictureBits ? v : c.overlayBits == 8 ? v >> 4 : v << 4);
            }
        const std::vector<std::uint8_t> want = pack(expected, c.overlayBits);
        const std::size_t line = want.size() / 2;
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(std::vector<std::uint8_t>(memory + overlay + y * overlayPitch,
                                                memory + overlay + y * overlayPitch + line),
                      std::vector<std::uint8_t>(want.begin() + static_cast<std::ptrdiff_t>(y * line),
                                                want.begin() + static_cast<std::ptrdiff_t>((y + 1) * line)))
                << "line " << y;
    }
}

TEST_F(BoardQueues, CloseReleasesWhatTheHandleHeld)
{
    {
        Device d("\\\\.\\QEMDriver0");
        Record open = QueueControl(0, 0, 4, 1);
        ASSERT_EQ(d.Send(open), 0);
        Allocate(d, 0, 4096, nullptr);
        Allocate(d, 0, 4096, nullptr);
        EXPECT_EQ(SimBoard::Counters().allocations, 2);
    }
    const BoardCounters c = SimBoard::Counters();
    EXPECT_EQ(c.openHandles, 0);
    EXPECT_EQ(c.openQueues, 0);
    EXPECT_EQ(c.allocations, 0);
    EXPECT_EQ(c.leakedAtClose, 3);  // the queue and its two buffers
    // The memory came back: a new handle can allocate all of it again.
    Device d("\\\\.\\QEMDriver0");
    Record open = QueueControl(0, 0, 4, 1);
    ASSERT_EQ(d.Send(open), 0);
    std::int32_t result = 0;
    Allocate(d, 0, 0x10000000 - 0x10000, nullptr, &result);
    EXPECT_EQ(result, 0);
}

TEST(BoardClock, RealTimeSyncsCompleteWaits)
{
    std::string profile = qemtest::StandardBoardProfile();
    profile += "\n[device QEMDriver6]\nrasters = 0\nclock = realtime\njack.0 = output\n";
    qemtest::ScopedBoard board(profile);
    ASSERT_TRUE(board.Loaded()) << board.Error();
    Device d("\\\\.\\QEMDriver6");
    Record vsync(176, 16);
    vsync.Put(20, 6);
    const std::int32_t result = d.Send(vsync);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(qemtest::WaitUntil([] { return SimBoard::Msc("QEMDriver6") >= 3; }));
    Record bad(176, 16);
    bad.Put(20, 9);
    EXPECT_EQ(d.Send(bad), 1);
}

// A long JPEG 2000 encode on the render unit leaves the board going: the
// real-time clock keeps completing vsync waits while the list is carried
// out, and the list still completes with its codestream and reply.
TEST(BoardClock, SyncsGoOnWhileARenderListEncodes)
{
    RenderUnit unit;
    ASSERT_TRUE(unit.Ready());
    Device& d = unit.device;
    std::uint8_t* memory = unit.memory;
    constexpr std::uint32_t kWidth = 1920, kHeight = 1080, kPitch = kWidth * 3, kBytes = kPitch * kHeight;
    // A reversible codestream of noise is larger than the picture.
    constexpr std::uint32_t kOutBytes = 2 * kBytes;
    ASSERT_GE(unit.size, std::uint64_t{kUsable} + kOut + kOutBytes);
    // An 8-bit RGB picture of noise: long enough for many syncs.
    PutNoise(memory + kUsable + kIn, kBytes);
    std::memset(memory + kUsable + kOut, 0, 16);
    std::memset(memory + kUsable + kReply, 0, 64);
    const std::uint32_t listBytes = PutEncodeList(memory, kList, kIn, kOut, kOutBytes, kWidth, kHeight);
    Record issue = IssueRequest(d, kList, listBytes, kReply, 64);
    Overlapped encode;
    ASSERT_EQ(unit.Submit(issue, encode), SubmitStatus::Pending);
    // Vsync waits while the list is out: each completes within its
    // deadline, and several complete before the encode does.
    int syncsWhileEncoding = 0;
    while (syncsWhileEncoding < 3 && DeviceWait(d.Handle(), &encode, 0) == WaitStatus::TimedOut) {
        Record vsync(176, 16);
        vsync.Put(20, 6);
        ASSERT_EQ(d.Send(vsync), 0);
        if (DeviceWait(d.Handle(), &encode, 0) == WaitStatus::TimedOut)
            ++syncsWhileEncoding;
    }
    EXPECT_EQ(syncsWhileEncoding, 3);
    ASSERT_EQ(DeviceWait(d.Handle(), &encode, 25000), WaitStatus::Finished);
    EXPECT_EQ(issue.Result(), 0);
    // The JPe reply names the codestream's length; the codestream starts
    // with its SOC and SIZ markers.
    std::uint32_t words[8];
    std::memcpy(words, memory + kUsable + kReply, sizeof words);
    EXPECT_EQ(words[0], 0xFEEDF00Du);
    EXPECT_EQ(words[1], (32u << 24) | 0x65504Au);
    EXPECT_EQ(words[2], 1u);
    EXPECT_GT(words[7], 0u);
    EXPECT_LE(words[7], kOutBytes);
    const std::uint8_t* out = memory + kUsable + kOut;
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), (std::vector<std::uint8_t>{0xff, 0x4f, 0xff, 0x51}));
    EXPECT_EQ(SimBoard::RenderLog("QEMDriver6"), std::vector<std::string>{"PUI POI JPE"});
}

// While a list is carried out, the host goes on with the memory the list
// does not name: the bytes past the list's reply area (where the host puts
// its next list) and the part of the image rendered out that the codestream
// leaves. The list's results do not undo those writes.
TEST(BoardRender, TheHostWritesBesideAListInFlight)
{
    RenderUnit unit;
    ASSERT_TRUE(unit.Ready());
    Device& d = unit.device;
    std::uint8_t* memory = unit.memory;
    constexpr std::uint32_t kWidth = 960, kHeight = 540, kPitch = kWidth * 3, kBytes = kPitch * kHeight;
    constexpr std::uint32_t kOutBytes = 2 * kBytes, kReplyBytes = 64;
    ASSERT_GE(unit.size, std::uint64_t{kUsable} + kOut + kOutBytes);
    PutNoise(memory + kUsable + kIn, kBytes);
    std::memset(memory + kUsable + kOut, 0, kOutBytes);
    std::memset(memory + kUsable + kReply, 0, 2 * kReplyBytes);
    const std::uint32_t listBytes = PutEncodeList(memory, kList, kIn, kOut, kOutBytes, kWidth, kHeight);
    Record issue = IssueRequest(d, kList, listBytes, kReply, kReplyBytes);
    Overlapped encode;
    ASSERT_EQ(unit.Submit(issue, encode), SubmitStatus::Pending);
    // Two syncs go by with the list still out: the board is at its work.
    for (int syncs = 0; syncs < 2; ++syncs) {
        Record vsync(176, 16);
        vsync.Put(20, 6);
        ASSERT_EQ(d.Send(vsync), 0);
    }
    ASSERT_EQ(DeviceWait(d.Handle(), &encode, 0), WaitStatus::TimedOut);
    std::uint8_t* beyondReply = memory + kUsable + kReply + kReplyBytes;
    std::uint8_t* outEnd = memory + kUsable + kOut + kOutBytes - 16;
    std::memset(beyondReply, 0xa5, kReplyBytes);
    std::memset(outEnd, 0x5a, 16);
    ASSERT_EQ(DeviceWait(d.Handle(), &encode, 25000), WaitStatus::Finished);
    EXPECT_EQ(issue.Result(), 0);
    std::uint32_t words[8];
    std::memcpy(words, memory + kUsable + kReply, sizeof words);
    EXPECT_EQ(words[1], (32u << 24) | 0x65504Au);
    ASSERT_GT(words[7], 0u);
    ASSERT_LT(words[7], kOutBytes - 16);
    EXPECT_EQ(std::vector<std::uint8_t>(beyondReply, beyondReply + kReplyBytes),
              std::vector<std::uint8_t>(kReplyBytes, 0xa5));
    EXPECT_EQ(std::vector<std::uint8_t>(outEnd, outEnd + 16), std::vector<std::uint8_t>(16, 0x5a));
}

// A reply goes no further than the reply area the list declares: a list
// whose reply would not fit fails with a logged reason, and the bytes past
// the area stay as they were.
TEST(BoardRender, AReplyLongerThanTheReplyAreaFailsTheList)
{
    RenderUnit unit;
    ASSERT_TRUE(unit.Ready());
    Device& d = unit.device;
    std::uint8_t* memory = unit.memory;
    constexpr std::uint32_t kWidth = 16, kHeight = 16, kPitch = kWidth * 3, kBytes = kPitch * kHeight;
    constexpr std::uint32_t kOutBytes = 0x10000;
    PutNoise(memory + kUsable + kIn, kBytes);
    const std::uint32_t listBytes = PutEncodeList(memory, kList, kIn, kOut, kOutBytes, kWidth, kHeight);
    // The codestream's reply: marker, item header, eight words, end word.
    const struct {
        std::uint32_t replyBytes;
        std::int32_t result;
    } cases[] = {{8, 199}, {40, 199}, {44, 0}, {256, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replyBytes);
        std::uint8_t* reply = memory + kUsable + kReply;
        std::memset(reply, 0xcc, 512);
        std::memset(memory + kUsable + kOut, 0, 16);
        QemLog::Capture capture;
        Record issue = IssueRequest(d, kList, listBytes, kReply, c.replyBytes);
        ASSERT_EQ(d.Send(issue), c.result);
        EXPECT_EQ(std::vector<std::uint8_t>(reply + c.replyBytes, reply + 512),
                  std::vector<std::uint8_t>(512 - c.replyBytes, 0xcc));
        std::uint32_t words[2];
        std::memcpy(words, reply, sizeof words);
        EXPECT_EQ(words[0], 0xFEEDF00Du);
        const std::uint8_t* out = memory + kUsable + kOut;
        if (c.result == 0) {
            EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), (std::vector<std::uint8_t>{0xff, 0x4f, 0xff, 0x51}));
            EXPECT_EQ(SimBoard::RenderLog("QEMDriver6").back(), "PUI POI JPE");
        } else {
            // Nothing of the encode is written.
            EXPECT_EQ(std::vector<std::uint8_t>(out, out + 16), std::vector<std::uint8_t>(16, 0));
            EXPECT_EQ(SimBoard::RenderLog("QEMDriver6").back(), "PUI POI JPE failed");
            EXPECT_TRUE(capture.HasPart("a reply of 44 bytes for a reply area of " + std::to_string(c.replyBytes)));
        }
    }
}

TEST(BoardRequests, SmallDevicesAnswerTheirRequests)
{
    std::string profile = qemtest::StandardBoardProfile();
    profile += "\n[device QEMDriver9]\nvtr = 1\nclockset = 0\nclock = manual\nrasters = 0\njack.0 = output\n";
    qemtest::ScopedBoard board(profile);
    ASSERT_TRUE(board.Loaded()) << board.Error();
    Device plain("\\\\.\\QEMDriver0");
    Device vtr("\\\\.\\QEMDriver9");
    Record master = Option(7, 5, 1);
    EXPECT_EQ(plain.Send(master), 94);  // no VTR connected
    EXPECT_EQ(vtr.Send(master), 0);
    Record clock(80, 128);
    EXPECT_EQ(plain.Send(clock), 0);
    EXPECT_GE(clock.Get(48), 2024);
    EXPECT_EQ(vtr.Send(clock), 226);  // runs, but not set
    Record text(536, 39);
    std::memcpy(text.bytes.data() + 24, "hello board", 12);
    EXPECT_EQ(plain.Send(text), 0);
    EXPECT_EQ(SimBoard::DebugLog("QEMDriver0").back(), "hello board");
    Record raster(388, 64);
    raster.Put(16, 0xFFFFFFFFu);
    EXPECT_EQ(plain.Send(raster), 0);
    EXPECT_EQ(raster.Get(20), 5);             // five rasters
    EXPECT_EQ(raster.Get(56 + 256), 34);      // the current one
    Record slave(24, 28);
    slave.Put(16, 1);
    EXPECT_EQ(plain.Send(slave), 1);
}

}  // namespace

namespace {

// Multi-device blocks: a board on its real-time clock hands out one master
// block per vertical sync; a slave answers how many blocks it took.
TEST(BoardSync, MasterBlockWaitsForTheNextSyncAndTheSlaveCountsItsBlocks)
{
    std::string profile = qemtest::StandardBoardProfile();
    profile += "\n[device QEMDriver6]\nrasters = 0\nclock = realtime\njack.0 = output\n";
    qemtest::ScopedBoard board(profile);
    ASSERT_TRUE(board.Loaded()) << board.Error();
    Device d("\\\\.\\QEMDriver6");
    Record master(1056, 65);
    master.Put(20, 7);
    const std::uint64_t before = SimBoard::Msc("QEMDriver6");
    EXPECT_EQ(d.Send(master), 0);
    EXPECT_GT(SimBoard::Msc("QEMDriver6"), before);
    EXPECT_EQ(master.Get(28), 248);
    EXPECT_EQ(SimBoard::Sync("QEMDriver6").masterBlocks, 1);
    for (int taken = 1; taken <= 2; ++taken) {
        Record slave(1056, 65);
        slave.Put(20, 8);
        slave.Put(28, 3);
        std::memcpy(slave.bytes.data() + 32, "abc", 3);
        EXPECT_EQ(d.Send(slave), 0);
        EXPECT_EQ(slave.Get(32), taken);
    }
    const qemboard::SyncBlocks blocks = SimBoard::Sync("QEMDriver6");
    EXPECT_EQ(blocks.slaveBlocks, 2);
    EXPECT_EQ(std::string(blocks.lastSlaveBlock.begin(), blocks.lastSlaveBlock.end()), "abc");
}

// On the manual clock a master block waits for the next tick: a master's
// sync thread waits as it does on a board, instead of taking blocks as fast
// as it can ask.
TEST(BoardSync, OnTheManualClockAMasterBlockWaitsForTheTick)
{
    std::string profile = qemtest::StandardBoardProfile();
    profile += "\n[device QEMDriver6]\nrasters = 0\nclock = manual\njack.0 = output\n";
    qemtest::ScopedBoard board(profile);
    ASSERT_TRUE(board.Loaded()) << board.Error();
    Device d("\\\\.\\QEMDriver6");
    const int pending = SimBoard::Counters().pendingRequests;
    std::atomic<int> result{-1};
    std::thread master([&] {
        Record block(1056, 65);
        block.Put(20, 7);
        result = d.Send(block);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (SimBoard::Counters().pendingRequests == pending && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(SimBoard::Counters().pendingRequests, pending + 1);
    EXPECT_EQ(SimBoard::Sync("QEMDriver6").masterBlocks, 0);
    EXPECT_EQ(result.load(), -1);
    ASSERT_TRUE(SimBoard::Tick("QEMDriver6"));
    master.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(SimBoard::Sync("QEMDriver6").masterBlocks, 1);
}

}  // namespace
