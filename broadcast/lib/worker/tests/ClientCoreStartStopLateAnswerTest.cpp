// The play start, the stop, the record start and the transform's start and
// open through the worker's slots, against the test engine on loopback,
// answered at once and answered late (the engine holds back one answer, the
// halt and the transform's end after a play start the engine refused, the
// record start's speed, the job's stop before a second pass, the
// transform's end after a start the engine refused, until the test lets it
// go): the channel ends in the same state, with the same requests, either
// way. Each case runs several rounds beside busy threads.
#include "platform/qemlog/LogCapture.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/channel/HeldAnswer.h"
#include "testing/channel/ClientCoreTransformSupport.h"
#include "testing/common/TestSupport.h"
#include "testing/engine/ReplyGate.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace startstoplateanswertest {

using bc::ClientCore;
using Gate = qemtest::ReplyGate;
using transformtest::TAccess;

constexpr int kRounds = 3;

using BusyThreads = qemtest::SpinningThreads;

// Runs step on this thread; with wait, the engine holds the gate's answer
// back until another thread, once it came, lets it go. True when the held
// request came.
bool RunStep(const ClientCore& core, const std::shared_ptr<Gate>& gate, bool wait, const std::function<void()>& step)
{
    if (!wait) {
        step();
        return false;
    }
    return clientcoretest::RunWithAnswerHeld(core, gate, step).asked;
}

// The requests from index from on, with what changes from run to run
// masked: the engine's job tags, a P2 clip's name of characters of chance,
// the temporary folder and a meta clip's uuid; without the reference
// lock's query and the channel status, which follow the program's clock.
std::vector<std::string> Masked(const std::vector<std::string>& all, size_t from)
{
    static const std::regex tag("tag=[0-9]+");
    static const std::regex p2Clip("/CONTENTS/VIDEO/[0-9A-Z]{6}\\.MXF");
    static const std::regex folder("/tmp/[^,/ \"]+/");
    static const std::regex uuid("uuid=[0-9a-f]{32}");
    std::vector<std::string> masked;
    for (size_t i = from; i < all.size(); ++i) {
        if (all[i] == "#COMMAND=query videosynclocked" || all[i].rfind("#OSTREL=channelstate", 0) == 0)
            continue;
        std::string r = std::regex_replace(all[i], tag, "tag=#");
        r = std::regex_replace(r, p2Clip, "/CONTENTS/VIDEO/#.MXF");
        r = std::regex_replace(r, folder, "/tmp/#/");
        masked.push_back(std::regex_replace(r, uuid, "uuid=#"));
    }
    return masked;
}

std::string Lines(const std::vector<std::string>& requests)
{
    std::string text;
    for (const std::string& r : requests)
        text += "\n  " + r;
    return text;
}

bool Holds(const std::vector<std::string>& requests, const std::string& part)
{
    return !clientcoretest::Matching(requests, part).empty();
}

// ---- The transform's end after a play start the engine refused

// A transform worker whose list is transcoded (another pixel type than the
// P2 destination's) and runs; the engine refuses the play start's speed.
struct RunningTransform : transformtest::TransformWorker {
    std::shared_ptr<Gate> gate;
    explicit RunningTransform(const std::string& held)
    {
        ConnectWorker();
        {
            List(ClientCore::ModeTranscode | ClientCore::ModePlayOut | ClientCore::ModeList, {142, 142},
                 QStringLiteral("P2VIVEV"), QStringLiteral("MXF OP Atom"), 143);
        }
        core->OnStartTranscode();
        EXPECT_TRUE(core->IsRunning());
        EXPECT_TRUE(core->Context().recording);
        gate = Gate::On(channel.engine, held);
        channel.engine.SetError("#COMMAND=speed 1", " refused");
    }
};

// What the refused start left behind.
struct StopOutcome {
    bool asked = false; // the held request came
    bool running = true;
    bool recording = true;
    int finished = 0;
    std::vector<std::string> requests;
};

// The step run on the transform worker f and what it left behind.
template <typename Worker>
StopOutcome Stopped(Worker& f, bool wait, const std::function<void()>& step)
{
    QSignalSpy finished(f.core.get(), &ClientCore::SigTranscodeFinished);
    const size_t before = f.channel.engine.Requests().size();
    StopOutcome o;
    o.asked = RunStep(*f.core, f.gate, wait, step);
    o.running = f.core->IsRunning();
    o.recording = f.core->Context().recording;
    o.finished = finished.count();
    o.requests = Masked(f.channel.engine.Requests(), before);
    return o;
}

StopOutcome RefusedStart(const std::string& held, bool wait)
{
    RunningTransform f(held);
    return Stopped(f, wait, [&] { f.core->OnStartPlay(); });
}

// The engine refuses a running transform's play start: the stop that
// follows halts the engine and ends the transform (the slot's close, the
// destination's query, its meta clip, the channel's timing) and reloads
// the channel, the same when the halt's or the slot close's answer comes
// late.
TEST(StartStopLateAnswer, ARefusedPlayStartEndsTheTransformAsAtOnce)
{
    BusyThreads busy;
    for (const char* held : {"#COMMAND=speed 0", "#COMMAND=close"}) {
        SCOPED_TRACE(held);
        const StopOutcome reference = RefusedStart(held, false);
        EXPECT_FALSE(reference.running);
        EXPECT_FALSE(reference.recording);
        EXPECT_EQ(reference.finished, 1);
        ASSERT_TRUE(Holds(reference.requests, held)) << Lines(reference.requests);
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            const StopOutcome waited = RefusedStart(held, true);
            EXPECT_TRUE(waited.asked);
            EXPECT_EQ(waited.running, reference.running);
            EXPECT_EQ(waited.recording, reference.recording);
            EXPECT_EQ(waited.finished, reference.finished);
            EXPECT_EQ(waited.requests, reference.requests)
                << "waited:" << Lines(waited.requests) << "\nreference:" << Lines(reference.requests);
        }
    }
}

// ---- The record start's speed

// An ingest channel with the test engine's record model whose record clip
// "Take" (into a folder of this machine, with room on the disk) is loaded
// into the record slot; the engine's answer to the start's speed can be
// held back.
struct LoadedRecord : clientcoretest::Fixture {
    qemtest::TempDir dir;
    std::shared_ptr<Gate> gate = Gate::On(channel.engine, "#COMMAND=speed 1");

    LoadedRecord()
    {
        qemtest::TestEngine& e = channel.engine;
        e.EnableRecordModel();
        e.SetReply("#COMMAND=query videorasterpresent", {"index 1"});
        e.SetVolumeFigures(1000000, 9000000);
        bc::CoreSettings& s = core->Context().settings;
        s.mMode = ClientCore::EffectiveMode(ClientCore::ModeIngest | ClientCore::ModeMaster | ClientCore::ModeClip);
        core->OnConnect(Address());
        EXPECT_TRUE(core->IsConnected());
        clientcoretest::WorkerState::PollTimer(*core)->stop();
        s.mInput.SetRasterList(core->GetRasterList());
        s.mInput.SetRaster(QStringLiteral("1080i50"));
        bc::RecordSettings record(1);
        clientcoretest::UseMxfRecord(*core, record);
        s.mRecord = record;
        const QString folder = QString::fromStdString(dir.Path()) + QStringLiteral("/d0");
        QDir().mkpath(folder);
        bc::ClipParameter& clip = core->Context().recordClip;
        clip.mRecordPaths = QStringList(folder);
        clip.mRecordFileName = QStringLiteral("Take");
        clip.mVideoEnabled = true;
        clip.mAudioRouting = QemCore::AudioRoutingConfig(2, 16);
        clip.mAudioRouting.SetActiveOutputMask(0x3);
        EXPECT_TRUE(core->ActivateRecord(-1, OmekTcType(6)));
    }
};

// What the record start left behind.
struct RecordStart {
    bool asked = false; // the held request came
    bool running = false;
    double speed = -1.0;
    int states = 0;
    int finished = 0;
    std::vector<std::string> requests;
    bool operator==(const RecordStart& o) const
    {
        return running == o.running && speed == o.speed && states == o.states && finished == o.finished &&
               requests == o.requests;
    }
};

RecordStart StartRecord(bool wait)
{
    LoadedRecord f;
    QSignalSpy states(f.core.get(), &ClientCore::SigState);
    QSignalSpy finished(f.core.get(), QOverload<bc::ClipParameter>::of(&ClientCore::SigRecordFinished));
    const size_t before = f.channel.engine.Requests().size();
    RecordStart o;
    o.asked = RunStep(*f.core, f.gate, wait, [&] { f.core->OnStartRecord(); });
    o.running = f.core->IsRunning();
    {
        o.speed = f.core->Context().speed;
    }
    o.states = states.count();
    o.finished = finished.count();
    o.requests = Masked(f.channel.engine.Requests(), before);
    return o;
}

// The record start's speed answered late: the recording then runs as when
// the engine answers at once.
TEST(StartStopLateAnswer, ARecordStartsSpeedAnsweredLateRunsAsAtOnce)
{
    const RecordStart reference = StartRecord(false);
    EXPECT_TRUE(reference.running);
    EXPECT_EQ(reference.speed, 1.0);
    EXPECT_EQ(reference.states, 1);
    EXPECT_EQ(reference.finished, 0);
    ASSERT_TRUE(Holds(reference.requests, "#COMMAND=speed 1")) << Lines(reference.requests);
    BusyThreads busy;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const RecordStart waited = StartRecord(true);
        EXPECT_TRUE(waited.asked);
        EXPECT_TRUE(waited == reference) << "waited:" << Lines(waited.requests)
                                         << "\nreference:" << Lines(reference.requests);
    }
}

// ---- The second pass of an audio extraction

// A transform worker whose list is rewrapped into the P2 destination as the
// first of two passes (its clips saved for the second), the job running.
struct FirstPass : transformtest::TransformWorker {
    std::shared_ptr<Gate> gate = Gate::On(channel.engine, "#COMMAND=transwrap stop=1");
    FirstPass()
    {
        ConnectWorker();
        {
            List(ClientCore::ModeTranscode | ClientCore::ModePlayOut | ClientCore::ModeList, {143, 143},
                 QStringLiteral("P2VIVEV"), QStringLiteral("MXF OP Atom"), 143);
        }
        core->OnStartTranscode();
        EXPECT_TRUE(core->Context().transWrapping);
        TAccess::Transformer(*core).SaveFirstPass(true);
    }
};

// What the stop at the end of the first pass left behind.
struct PassOutcome {
    bool asked = false; // the held request came
    int pass = -1;
    bool running = false;
    bool videoEnabled = true; // the transform clip's
    std::vector<std::string> requests;
    bool operator==(const PassOutcome& o) const
    {
        return pass == o.pass && running == o.running && videoEnabled == o.videoEnabled && requests == o.requests;
    }
};

PassOutcome EndFirstPass(bool wait)
{
    FirstPass f;
    const size_t before = f.channel.engine.Requests().size();
    PassOutcome o;
    o.asked = RunStep(*f.core, f.gate, wait, [&] { f.core->OnStop(false, true); });
    o.pass = TAccess::Transformer(*f.core).GetTranscodePass();
    o.running = f.core->IsRunning();
    o.videoEnabled = f.core->GetTranscodeClip(false).mVideoEnabled;
    o.requests = Masked(f.channel.engine.Requests(), before);
    return o;
}

// The end of the first pass stops its job, its answer late, then reloads
// the clip and starts the second pass from the saved clips, as when the
// engine answers at once.
TEST(StartStopLateAnswer, TheFirstPassEndsAndTheSecondStartsAsWithoutTheWait)
{
    const PassOutcome reference = EndFirstPass(false);
    // The job's stop, the clip's reload, then the second pass's start (its
    // destination's check); in this set-up the second pass ends at once
    // (no pass left), with or without the wait.
    const std::vector<std::string>& r = reference.requests;
    const auto stop = std::find(r.begin(), r.end(), "#COMMAND=transwrap stop=1");
    const auto reload = std::find(stop, r.end(), "#COMMAND=option dropframetc=0");
    const auto check = std::find_if(
        reload, r.end(), [](const std::string& request) { return request.rfind("#COMMAND=check create=0", 0) == 0; });
    ASSERT_EQ(stop, r.begin()) << Lines(r);
    ASSERT_NE(reload, r.end()) << Lines(r);
    ASSERT_NE(check, r.end()) << Lines(r);
    EXPECT_EQ(reference.pass, 0);
    BusyThreads busy;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const PassOutcome waited = EndFirstPass(true);
        EXPECT_TRUE(waited.asked);
        EXPECT_TRUE(waited == reference) << "waited:" << Lines(waited.requests)
                                         << "\nreference:" << Lines(reference.requests);
    }
}

// ---- The reload after a transform start the engine refused

// A transform worker whose list is to be transcoded (another pixel type
// than the P2 destination's); the engine refuses the start's speed, and can
// hold that refusal back.
struct RefusedTransform : transformtest::TransformWorker {
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    RefusedTransform()
    {
        ConnectWorker();
        List(ClientCore::ModeTranscode | ClientCore::ModePlayOut | ClientCore::ModeList, {142, 142},
             QStringLiteral("P2VIVEV"), QStringLiteral("MXF OP Atom"), 143);
        channel.engine.SetCommand("#COMMAND=speed 1", [g = gate](qemtest::EngineSession& session, const std::string&) {
            g->Hold();
            session.Fail(" refused");
        });
    }
};

StopOutcome RefusedTransformStart(bool wait)
{
    RefusedTransform f;
    return Stopped(f, wait, [&] { f.core->OnStartTranscode(); });
}

// The engine refuses a transform's start: the transform ends and the
// channel is loaded again, the same when the refusal comes late.
TEST(StartStopLateAnswer, ARefusedTransformStartEndsAndReloadsAsAtOnce)
{
    const StopOutcome reference = RefusedTransformStart(false);
    EXPECT_FALSE(reference.running);
    const auto refused = std::find(reference.requests.begin(), reference.requests.end(), "#COMMAND=speed 1");
    ASSERT_NE(refused, reference.requests.end()) << Lines(reference.requests);
    BusyThreads busy;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const StopOutcome waited = RefusedTransformStart(true);
        EXPECT_TRUE(waited.asked);
        EXPECT_EQ(waited.running, reference.running);
        EXPECT_EQ(waited.recording, reference.recording);
        EXPECT_EQ(waited.finished, reference.finished);
        EXPECT_EQ(waited.requests, reference.requests)
            << "waited:" << Lines(waited.requests) << "\nreference:" << Lines(reference.requests);
    }
}

// ---- The open of a transform

// An opened destination changes the output to its raster and loads the
// channel again for it: the destination is the channel's transform clip,
// and the open's own reload (the output options, the list's load, the
// destination's check) follows the output's change and is not dropped.
TEST(StartStopLateAnswer, AnOpenedTransformIsLoadedAgainForItsDestination)
{
    transformtest::TransformWorker f;
    f.ConnectWorker();
    bc::RecordSettings settings;
    bc::ClipParameter destination;
    {
        f.List(ClientCore::ModeTranscode | ClientCore::ModePlayOut | ClientCore::ModeList, {143, 143},
               QStringLiteral("P2VIVEV"), QStringLiteral("MXF OP Atom"), 143);
        settings = TAccess::Settings(*f.core).mTranscode;
        destination = TAccess::Transcode(*f.core);
        destination.mRecordFileName = QStringLiteral("opened");
    }
    QemLog::Capture log;
    const size_t before = f.channel.engine.Requests().size();
    f.core->OnOpenTranscode(destination, settings);
    const std::vector<std::string> sent = Masked(f.channel.engine.Requests(), before);
    EXPECT_EQ(f.core->GetTranscodeClip(false).mRecordFileName, QStringLiteral("opened"));
    EXPECT_TRUE(log.HasPart("OnOpenTranscode() - done"));
    EXPECT_FALSE(log.HasPart("the answer is dropped"));
    // The output's raster first; the last reload checks the opened
    // destination.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), "#COMMAND=effect jacksetraster,jack=0,index=1");
    const auto reload = std::find(sent.rbegin(), sent.rend(), "#COMMAND=option dropframetc=0");
    ASSERT_NE(reload, sent.rend()) << Lines(sent);
    const std::vector<std::string> last(reload.base(), sent.end());
    EXPECT_TRUE(Holds(last, "#COMMAND=scanclip name=/tmp/#/opened,checkprefix=1")) << Lines(last);
}

} // namespace startstoplateanswertest
