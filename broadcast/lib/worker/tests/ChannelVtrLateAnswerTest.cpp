// The VTR's deck and engine round trips against the test engine on
// loopback with a worker in a thread of its own: the RS-422 slots, the edit
// to tape's preparation, the poll's steps of the edit (the restart of the
// edit when the deck is in standby, the play-out's start past the start
// point, the end when the deck stops or when the restart finds it not
// ready) and the cue of a batch ingest item. While the engine holds back
// one answer of a step, threads that read the channel's published snapshot
// go on; once the engine answers, the step ends with the same requests and
// state as when it answers at once. The in and out points that follow the
// play-out's length, on the VTR area alone, the same.
#include "broadcast/lib/worker/ChannelVtr.h"

#include "omek/client/OmekClient.h"
#include "testing/channel/ClientCoreTestPeer.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/common/TestSupport.h"
#include "testing/engine/ReplyGate.h"

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace vtrlateanswertest {

using namespace std::chrono_literals;
using bc::ClientCore;
using Access = clientcoretest::WorkerState;
namespace Mode = bc::ChannelMode;

const bc::Mode_t kEditToTape = Mode::PlayOut | Mode::AutoEdit | Mode::VtrControl;
const bc::Mode_t kBatchIngest = Mode::Ingest | Mode::AutoEdit | Mode::Clip | Mode::VtrControl;

// The deck's timecode text of a frame count at 25 frames a second.
std::string Timecode(int frames)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", frames / 90000, frames / 1500 % 60, frames / 25 % 60,
                  frames % 25);
    return text;
}

// A worker in a thread of its own on the test engine, its poll timer
// stopped (a test ticks it), its sides at 1080i50 (25 frames a second), its
// deck's preroll 2 s; the engine's transcode and record modes off. The
// deck's status word 1 and timecode are scripted in the engine's timeline
// report.
struct VtrWorker {
    omektest::Channel channel;
    QThread thread;
    QObject anchor;
    std::unique_ptr<ClientCore> core;

    explicit VtrWorker(bc::Mode_t mode)
    {
        clientcoretest::EnsureApp();
        core.reset(new ClientCore());
        core->SetSleepFunction([](int) {});
        core->Omek().SetUserNameSource([] { return std::string("operator"); });
        core->moveToThread(&thread);
        anchor.moveToThread(&thread);
        thread.start();
        Run([this, mode] {
            core->OnConnect(channel.Address());
            Access::PollTimer(*core)->stop();
            core->OnChangeMode(mode);
            bc::CoreSettings& s = Access::Settings(*core);
            for (bc::ChannelSettings* side : {&s.mOutput, &s.mInput}) {
                side->SetRasterList(core->GetRasterList());
                side->SetRaster(QStringLiteral("1080i50"));
            }
            bc::VtrDevice device;
            device.mPreroll = 2;
            device.mEditLag = 4;
            device.mTcDelay = 0;
            device.mAutoEdit = 0;
            device.mDdrMode = false;
            s.mVtr.mDevices = {device};
            s.mVtr.SetDeviceIndex(0);
            omektest::ChangeSetup(core->Omek(), [](bc::EngineSetup& e) { e.mRecordMode = e.mTranscodeMode = false; });
        });
    }
    ~VtrWorker()
    {
        Run([this] { core.reset(); });
        thread.quit();
        thread.wait();
    }
    void Run(const std::function<void()>& call)
    {
        QMetaObject::invokeMethod(&anchor, call, Qt::BlockingQueuedConnection);
    }
    // A question about the channel answered on the worker's thread.
    bool Ask(const std::function<bool()>& query)
    {
        bool answer = false;
        Run([&] { answer = query(); });
        return answer;
    }
    // A call queued to the worker's thread; the flag tells when it ended.
    std::shared_ptr<std::atomic<bool>> Post(const std::function<void()>& call)
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        QMetaObject::invokeMethod(
            &anchor,
            [call, done] {
                call();
                *done = true;
            },
            Qt::QueuedConnection);
        return done;
    }
    // One poll, on the worker's thread; the timer stays stopped.
    void Poll()
    {
        Access::Poll(*core);
        Access::PollTimer(*core)->stop();
    }
    void Tick()
    {
        Run([this] { Poll(); });
    }
    // The deck as the next reports tell it: its position and status words
    // 1 (bit 0 play, bit 5 stop, bit 7 standby) and 0 (bit 0 local).
    void Deck(int frames, int word1, int word0 = 0)
    {
        channel.engine.SetTimeline({
            "position flatframe=100,field=1,clipid=7,frameid=101,stalled=0,depth=3,chunk=2,timecodeframe=900100,"
            "fuid=42,fpos=100.5,tod=10203040,gst=FFFFFFFF",
            "vtrstatus timecode=" + Timecode(frames) + ",userdata=00000000,infobits=[" + std::to_string(word0) + "," +
                std::to_string(word1) + ",0,0,0,0,0,0,0,0,0,0,0,0,0,0]",
        });
    }
    bc::ChannelVtr& Vtr() { return bc::ClientCoreTestPeer::Vtr(*core); }
    bc::ChannelContext& Context() { return core->Context(); }
};

// Threads that read the channel's published snapshot again and again, as
// the user interface does.
class BusyThreads {
public:
    explicit BusyThreads(VtrWorker& f, int count = 2)
    {
        for (int t = 0; t < count; ++t)
            mThreads.emplace_back([this, &f] {
                while (!mStop) {
                    (void)f.core->GetSnapshot();
                    ++mTurns;
                    std::this_thread::yield();
                }
            });
    }
    ~BusyThreads() { Stop(); }
    void Stop()
    {
        mStop = true;
        for (std::thread& t : mThreads)
            if (t.joinable())
                t.join();
    }
    int Turns() const { return mTurns.load(); }

private:
    std::atomic<bool> mStop{false};
    std::atomic<int> mTurns{0};
    std::vector<std::thread> mThreads;
};

// The requests from index from on, with what changes from run to run
// masked (the channel status's local time) and left out (the reference
// lock, which a poll asks for by the clock).
std::vector<std::string> RequestsSince(qemtest::TestEngine& engine, size_t from)
{
    static const std::regex localTime("statusserverlocaltime=[0-9]+");
    const std::vector<std::string> all = engine.Requests();
    std::vector<std::string> out;
    for (size_t i = from; i < all.size(); ++i)
        if (all[i] != "#COMMAND=query videosynclocked")
            out.push_back(std::regex_replace(all[i], localTime, "statusserverlocaltime=#"));
    return out;
}

size_t CountOf(const std::vector<std::string>& requests, const std::string& request)
{
    return static_cast<size_t>(std::count(requests.begin(), requests.end(), request));
}

// What a step left behind.
struct Outcome {
    bool asked = true;     // the held request came
    bool busyWent = true;  // the busy threads went on meanwhile
    bool finished = false; // the step ended once the engine answered
    std::vector<std::string> requests;
    bool prepared = false, armed = false, cued = false, started = false, running = false;
    double speed = -1.0;
    int in = -2, out = -2;
    int commandDone = 0, stepDone = 0, states = 0;

    bool SameAs(const Outcome& o) const
    {
        return requests == o.requests && prepared == o.prepared && armed == o.armed && cued == o.cued &&
               started == o.started && running == o.running && speed == o.speed && in == o.in && out == o.out &&
               commandDone == o.commandDone && stepDone == o.stepDone && states == o.states;
    }
    std::string Describe() const
    {
        std::string text = std::string(prepared ? " prepared" : "") + (armed ? " armed" : "") + (cued ? " cued" : "") +
                           (started ? " started" : "") + (running ? " running" : "") + " speed " +
                           std::to_string(speed) + " points " + std::to_string(in) + "-" + std::to_string(out) +
                           " done " + std::to_string(commandDone) + "/" + std::to_string(stepDone) + " states " +
                           std::to_string(states) + "; requests:";
        for (const std::string& r : requests)
            text += "\n  " + r.substr(0, 120);
        return text;
    }
};

// A step of the worker: its set-up, the call, the requests whose answer a
// run holds back (one at a time), and what the step must reach with and
// without the wait, so that a table does not compare two failures.
struct Step {
    const char* what;
    bc::Mode_t mode;
    std::function<void(VtrWorker&)> setUp;
    std::function<void(VtrWorker&)> op;
    std::vector<std::string> holds;
    std::function<void(const Outcome&)> check;
};

// The reply of a held request: the prompt alone, but the buffer figures
// for the engine channel set-up's query.
std::vector<std::string> ReplyOf(const std::string& request)
{
    if (request == "#COMMAND=getglobalbufferzonesize")
        return {"1000,used=400,free=600,contiguous=500,default=800"};
    return {};
}

// Runs the step once: with the engine holding back the answer to hold (when
// armed) while the busy threads go on; they run beside it throughout.
Outcome RunStep(const Step& step, const std::string& hold, bool armed)
{
    VtrWorker f(step.mode);
    step.setUp(f);
    const std::shared_ptr<qemtest::ReplyGate> gate = qemtest::ReplyGate::On(f.channel.engine, hold, ReplyOf(hold));
    QSignalSpy command(f.core.get(), &ClientCore::SigVtrCommandDone);
    QSignalSpy stepDone(f.core.get(), &ClientCore::SigVtrStepDone);
    QSignalSpy states(f.core.get(), &ClientCore::SigState);
    Outcome out;
    BusyThreads busy(f);
    const size_t before = f.channel.engine.Requests().size();
    gate->Arm(armed);
    const auto done = f.Post([&] { step.op(f); });
    if (armed) {
        out.asked = gate->WaitAsked();
        const int turns = busy.Turns();
        out.busyWent = qemtest::WaitUntil([&] { return busy.Turns() > turns + 10; }, 2s);
        gate->Release();
    }
    out.finished = qemtest::WaitUntil([&] { return done->load(); }, 15s);
    busy.Stop();
    out.requests = RequestsSince(f.channel.engine, before);
    f.Run([&] {
        out.prepared = f.Vtr().IsEditPrepared();
        out.armed = f.Vtr().IsEditArmed();
        out.cued = f.Vtr().IsEditCued();
        out.started = f.Vtr().IsEditStarted();
        out.running = f.Context().running;
        out.speed = f.Context().speed;
        out.in = f.Vtr().GetIn();
        out.out = f.Vtr().GetOut();
    });
    out.commandDone = command.count();
    out.stepDone = stepDone.count();
    out.states = states.count();
    return out;
}

// ---- The VTR slots

// The deck in remote, a tape in, at 00:16:40:00, playing; the points
// 1000 - 1500 (00:00:40:00 - 00:01:00:00).
void DeckReady(VtrWorker& f)
{
    f.Deck(25000, 0x01);
    f.Tick();
    f.Run([&] { Access::SetVtr(*f.core, 1000, 1500); });
}

const std::string kVtrStop = "#COMMAND=effect vtrstop";

// One VTR slot: its call, the request held, the done signals it ends with.
struct Slot {
    const char* what;
    std::function<void(ClientCore&)> call;
    std::string request;
    int commandDone, stepDone;
};

std::vector<Slot> Slots()
{
    return {
        {"play", [](ClientCore& c) { c.OnVtrPlay(); }, "#COMMAND=effect vtrplay", 1, 0},
        {"record", [](ClientCore& c) { c.OnVtrRecord(); }, "#COMMAND=effect vtrinpoint,inpoint=00:16:40:00", 1, 0},
        {"still", [](ClientCore& c) { c.OnVtrStill(); }, "#COMMAND=effect vtrjog,speed=0", 1, 0},
        {"backward", [](ClientCore& c) { c.OnVtrBackward(); }, "#COMMAND=effect vtrrewind", 1, 0},
        {"forward", [](ClientCore& c) { c.OnVtrForward(); }, "#COMMAND=effect vtrforward", 1, 0},
        {"eject", [](ClientCore& c) { c.OnVtrEject(); }, "#COMMAND=effect vtreject", 1, 0},
        {"standby on", [](ClientCore& c) { c.OnVtrStandbyOn(true); }, "#COMMAND=effect vtrstandbyon", 1, 0},
        {"standby off", [](ClientCore& c) { c.OnVtrStandbyOn(false); }, "#COMMAND=effect vtrstandbyoff", 1, 0},
        {"step", [](ClientCore& c) { c.OnVtrStep(2.0); }, "#COMMAND=effect vtrstepmoveto,frames=2", 0, 1},
        {"jog", [](ClientCore& c) { c.OnVtrJog(0.5); }, "#COMMAND=effect vtrjog,speed=0.5", 0, 0},
        {"shuttle", [](ClientCore& c) { c.OnVtrShuttle(-2.0); }, "#COMMAND=effect vtrshuttle,speed=-2", 0, 0},
        {"goto", [](ClientCore& c) { c.OnVtrGoto(50); }, "#COMMAND=effect vtrmoveto,timecode=00:00:02:00", 0, 0},
        {"move to", [](ClientCore& c) { c.OnVtrMoveto(75); }, "#COMMAND=effect vtrmoveto,timecode=00:00:03:00", 0, 0},
        {"in and out points", [](ClientCore& c) { c.OnVtrInOutPoint(2000, 2500); },
         "#COMMAND=effect vtroutpoint,outpoint=00:01:40:00", 1, 0},
        {"stop", [](ClientCore& c) { c.OnVtrStop(); }, kVtrStop, 1, 0},
    };
}

// Every VTR slot with the answer to its deck command held, a few rounds
// each: the busy threads go on meanwhile, and the slot ends with the same
// requests, points and done signal as when the deck answers at once.
TEST(VtrLateAnswer, SlotsAnsweredLateEndAsAtOnce)
{
    for (const Slot& slot : Slots()) {
        SCOPED_TRACE(slot.what);
        const Step step{slot.what,
                        kEditToTape,
                        DeckReady,
                        [&slot](VtrWorker& f) { slot.call(*f.core); },
                        {slot.request},
                        [&slot](const Outcome& o) {
                            EXPECT_EQ(o.commandDone, slot.commandDone);
                            EXPECT_EQ(o.stepDone, slot.stepDone);
                        }};
        const Outcome atOnce = RunStep(step, slot.request, false);
        ASSERT_TRUE(atOnce.finished);
        step.check(atOnce);
        ASSERT_EQ(CountOf(atOnce.requests, slot.request), 1u) << atOnce.Describe();
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            const Outcome held = RunStep(step, slot.request, true);
            EXPECT_TRUE(held.asked);
            EXPECT_TRUE(held.busyWent);
            ASSERT_TRUE(held.finished);
            step.check(held);
            EXPECT_TRUE(held.SameAs(atOnce)) << "held:" << held.Describe() << "\nat once:" << atOnce.Describe();
        }
    }
    // The points and the deck's record in particular.
    const Outcome points =
        RunStep({"points", kEditToTape, DeckReady, [](VtrWorker& f) { f.core->OnVtrInOutPoint(2000, 2500); }, {}, {}},
                "#COMMAND=effect vtrinpoint,inpoint=00:01:20:00", true);
    EXPECT_EQ(points.in, 2000);
    EXPECT_EQ(points.out, 2500);
    const Outcome record =
        RunStep({"record", kEditToTape, DeckReady, [](VtrWorker& f) { f.core->OnVtrRecord(); }, {}, {}},
                "#COMMAND=effect vtrinpoint,inpoint=00:16:40:00", true);
    EXPECT_EQ(CountOf(record.requests, "#COMMAND=effect vtrrecord"), 1u);
}

// ---- The VTR edit: its preparation, the poll's steps and the batch ingest
// cue, each stage reached through the poll

// The edit to tape prepared (the deck sent to standby) on an open clip.
void EditPrepared(VtrWorker& f)
{
    DeckReady(f);
    f.Run([&] {
        f.core->OnVtrAutoEdit();
        Access::SetClipOpen(*f.core, true);
    });
    ASSERT_TRUE(f.Ask([&] { return f.Vtr().IsEditPrepared(); }));
}

// The deck in standby: the next poll restarts the edit.
void DeckInStandby(VtrWorker& f)
{
    EditPrepared(f);
    f.Deck(25000, 0x80);
}

// The deck in standby but under local control: the next poll's restart
// finds it not ready and ends the edit.
void DeckInStandbyLocal(VtrWorker& f)
{
    EditPrepared(f);
    f.Deck(25000, 0x80, 0x01);
}

// The edit armed and cued (the deck stood at the cue point, 950), the deck
// past the start point (975): the next poll starts the play-out.
void DeckPastTheStart(VtrWorker& f)
{
    DeckInStandby(f);
    f.Tick();
    ASSERT_TRUE(f.Ask([&] { return f.Vtr().IsEditArmed(); }));
    f.Deck(950, 0x01);
    f.Tick();
    ASSERT_TRUE(f.Ask([&] { return f.Vtr().IsEditCued(); }));
    f.Deck(980, 0x01);
}

// The edit started, the engine's play-out over, the deck stopped: the next
// poll ends the edit.
void DeckStopped(VtrWorker& f)
{
    DeckPastTheStart(f);
    f.Tick();
    ASSERT_TRUE(f.Ask([&] { return f.Vtr().IsEditStarted(); }));
    f.Run([&] { Access::SetRunning(*f.core, false); });
    f.Deck(1500, 0x20);
}

const std::string kAutoEdit = "#COMMAND=effect vtrautoedit";
const char* const kPrepare = "edit to tape prepared";
const char* const kRestart = "poll: restart in standby";
const char* const kRefused = "poll: restart refused, the edit ends";
const char* const kStart = "poll: play-out past the start point";
const char* const kCue = "batch ingest cue";

std::vector<Step> WorkerSteps()
{
    const auto tick = [](VtrWorker& f) { f.Poll(); };
    return {
        {kPrepare,
         kEditToTape,
         DeckReady,
         [](VtrWorker& f) { f.core->OnVtrAutoEdit(); },
         {"#COMMAND=getglobalbufferzonesize", "#COMMAND=effect vtrstandbyon"},
         [](const Outcome& o) {
             EXPECT_TRUE(o.prepared);
             EXPECT_EQ(o.commandDone, 1);
         }},
        {kRestart,
         kEditToTape,
         DeckInStandby,
         tick,
         {kVtrStop, "#COMMAND=speed 0", "#COMMAND=goto frame=0.000000,field=0",
          "#COMMAND=effect vtrinpoint,inpoint=00:00:40:00", "#COMMAND=effect vtrpreroll,preroll=00:00:02:00",
          kAutoEdit},
         [](const Outcome& o) {
             EXPECT_TRUE(o.armed);
             EXPECT_FALSE(o.prepared);
             EXPECT_TRUE(o.running);
             EXPECT_EQ(o.speed, 0.0);
             EXPECT_EQ(CountOf(o.requests, kVtrStop), 1u) << "the edit was not ended";
             EXPECT_EQ(CountOf(o.requests, kAutoEdit), 1u);
         }},
        {"poll: restart in standby while the engine runs",
         kEditToTape,
         [](VtrWorker& f) {
             DeckInStandby(f);
             f.Run([&] { Access::SetRunning(*f.core, true); });
         },
         tick,
         {"#COMMAND=speed 0", "#COMMAND=goto frame=0.000000,field=0"},
         [](const Outcome& o) {
             EXPECT_TRUE(o.armed);
             EXPECT_EQ(CountOf(o.requests, "#COMMAND=speed 0"), 2u) << "the engine stopped, then the edit's stand";
             EXPECT_EQ(o.states, 1);
         }},
        {kRefused,
         kEditToTape,
         DeckInStandbyLocal,
         tick,
         {kVtrStop, "#COMMAND=getglobalbufferzonesize"},
         [](const Outcome& o) {
             EXPECT_FALSE(o.armed);
             EXPECT_FALSE(o.prepared);
             EXPECT_EQ(CountOf(o.requests, kVtrStop), 1u) << "the deck stopped";
             EXPECT_EQ(CountOf(o.requests, "#COMMAND=getglobalbufferzonesize"), 1u) << "the engine channel set up";
             EXPECT_EQ(CountOf(o.requests, kAutoEdit), 0u);
         }},
        {kStart,
         kEditToTape,
         DeckPastTheStart,
         tick,
         {"#COMMAND=slot 7", "#COMMAND=goto frame=0.000000,field=0", "#COMMAND=speed 1",
          "#COMMAND=activate 1,vtrtc=00004000,starttcsource=6"},
         [](const Outcome& o) {
             EXPECT_TRUE(o.started);
             EXPECT_TRUE(o.running);
             EXPECT_EQ(o.speed, 1.0);
             EXPECT_FALSE(o.armed);
             EXPECT_EQ(o.states, 1);
             EXPECT_EQ(CountOf(o.requests, kVtrStop), 0u);
         }},
        {"poll: the deck stopped",
         kEditToTape,
         DeckStopped,
         tick,
         {"#COMMAND=getglobalbufferzonesize"},
         [](const Outcome& o) {
             EXPECT_FALSE(o.started);
             EXPECT_FALSE(o.running);
             EXPECT_EQ(CountOf(o.requests, "#COMMAND=getglobalbufferzonesize"), 1u) << "the engine channel set up";
         }},
        {kCue,
         kBatchIngest,
         DeckReady,
         [](VtrWorker& f) { f.core->OnAutoEdit(); },
         {kVtrStop, "#COMMAND=effect vtrgoto,timecode=00:00:38:00"},
         [](const Outcome& o) {
             EXPECT_TRUE(o.armed);
             EXPECT_TRUE(o.running);
             EXPECT_EQ(o.speed, 0.0);
             EXPECT_EQ(o.states, 1);
         }},
    };
}

// Every step of the table with each of its requests held, a few rounds
// each: the busy threads go on while the engine holds the answer, and the
// step ends as when the engine answers at once.
TEST(VtrLateAnswer, EditStepsAnsweredLateEndAsAtOnce)
{
    for (const Step& step : WorkerSteps()) {
        for (const std::string& hold : step.holds) {
            SCOPED_TRACE(std::string(step.what) + ", holding " + hold);
            const Outcome atOnce = RunStep(step, hold, false);
            ASSERT_TRUE(atOnce.finished);
            step.check(atOnce);
            ASSERT_GE(CountOf(atOnce.requests, hold), 1u) << atOnce.Describe();
            for (int round = 0; round < 3; ++round) {
                SCOPED_TRACE(round);
                const Outcome held = RunStep(step, hold, true);
                EXPECT_TRUE(held.asked);
                EXPECT_TRUE(held.busyWent);
                ASSERT_TRUE(held.finished);
                step.check(held);
                EXPECT_TRUE(held.SameAs(atOnce)) << "held:" << held.Describe() << "\nat once:" << atOnce.Describe();
            }
        }
    }
}

// ---- The VTR area alone: the points that follow the play-out's length

// A VTR area in master play-out under VTR control on a context connected to
// the test engine; the play-out clip runs 300 frames, the points hold
// 1000 - 1200.
struct PointsArea {
    omektest::Channel channel;
    bc::ChannelContext context;
    bc::ChannelVtr vtr{context};

    explicit PointsArea(int recalc)
    {
        clientcoretest::EnsureApp();
        context.sleep = [](int) {};
        context.omek.SetUserNameSource([] { return std::string("operator"); });
        EXPECT_TRUE(context.omek.Connect(channel.Address()));
        EXPECT_TRUE(context.omek.WithClient([&](OmekClient& c) { return c.GetRasterList(context.rasterList); }));
        for (bc::ChannelSettings* side : {&context.settings.mOutput, &context.settings.mInput}) {
            side->SetRasterList(context.rasterList);
            side->SetRaster(QStringLiteral("1080i50"));
        }
        context.settings.mMode = Mode::PlayOut | Mode::Master | Mode::VtrControl;
        context.settings.mInOut.mRecalcPoint = recalc;
        context.playoutClip.mVideoInpoint = 0;
        context.playoutClip.mVideoOutpoint = 300;
        vtr.SetPoints(1000, 1200);
    }
};

struct PointsOutcome {
    bool asked = true, finished = false;
    std::vector<std::string> requests;
    int in = -2, out = -2, done = 0;
};

// The points adjusted to a length that was 200, the engine holding the
// answer to hold (when armed) until another thread lets it go.
PointsOutcome AdjustPoints(int recalc, const std::string& hold, bool armed)
{
    PointsArea a(recalc);
    const auto gate = qemtest::ReplyGate::On(a.channel.engine, hold);
    QSignalSpy done(&a.context.notices, &bc::ChannelNotices::SigVtrCommandDone);
    const size_t before = a.channel.engine.Requests().size();
    gate->Arm(armed);
    PointsOutcome out;
    auto released = std::async(std::launch::async, [&] {
        if (armed) {
            out.asked = gate->WaitAsked();
            gate->Release();
        }
    });
    a.vtr.AdjustInOutToLength(200);
    out.finished = released.wait_for(15s) == std::future_status::ready;
    if (!out.finished)
        return out;
    out.requests = RequestsSince(a.channel.engine, before);
    out.in = a.vtr.GetIn();
    out.out = a.vtr.GetOut();
    out.done = done.count();
    return out;
}

// From the in point and to the out point: with either point's answer late
// the points end as when the deck answers at once.
TEST(VtrLateAnswer, PointsFollowingTheLengthAnsweredLateEndAsAtOnce)
{
    const struct {
        const char* what;
        int recalc;
        int in, out;
        std::vector<std::string> requests;
    } cases[] = {
        {"from the in point",
         1,
         1000,
         1300,
         {"#COMMAND=effect vtrinpoint,inpoint=00:00:40:00", "#COMMAND=effect vtroutpoint,outpoint=00:00:52:00"}},
        {"to the out point",
         0,
         900,
         1200,
         {"#COMMAND=effect vtrinpoint,inpoint=00:00:36:00", "#COMMAND=effect vtroutpoint,outpoint=00:00:48:00"}},
    };
    for (const auto& c : cases) {
        for (const std::string& hold : c.requests) {
            SCOPED_TRACE(std::string(c.what) + ", holding " + hold);
            const PointsOutcome atOnce = AdjustPoints(c.recalc, hold, false);
            ASSERT_TRUE(atOnce.finished);
            EXPECT_EQ(atOnce.requests, c.requests);
            EXPECT_EQ(atOnce.in, c.in);
            EXPECT_EQ(atOnce.out, c.out);
            EXPECT_EQ(atOnce.done, 1);
            for (int round = 0; round < 3; ++round) {
                const PointsOutcome held = AdjustPoints(c.recalc, hold, true);
                EXPECT_TRUE(held.asked);
                ASSERT_TRUE(held.finished);
                EXPECT_EQ(held.requests, atOnce.requests);
                EXPECT_EQ(held.in, atOnce.in);
                EXPECT_EQ(held.out, atOnce.out);
                EXPECT_EQ(held.done, atOnce.done);
            }
        }
    }
}

} // namespace vtrlateanswertest
