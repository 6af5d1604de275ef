// A media engine for tests: a real server on 127.0.0.1 (port chosen by the
// system) and on a local pipe socket, speaking the engine's framed transport
// (TCP: 4-byte big-endian length, then the message; pipe: one seqpacket
// message), its line protocol with the end markers "@READY@", "@ERROR@" and
// "@BYE@", and the preview stream protocol.
//
// The engine is strict: it answers a request only when its whole text is one
// it knows. A test registers a request's full expected text with SetReply or
// SetCommand (checked first); then come handlers chosen by the request's
// first word (SetCommandWord, for tests that answer by argument); then the
// built-in grammar of every engine command the client sends (playout, slots,
// options, effects, flow, VDCP, timeline, VTR, JPEG 2000, lists, path
// checks, clip scans, the data buffer and file transfer, log gathering,
// transwrapping, server and state queries, channel status, the stream). A
// request that matches nothing is answered "@ERROR@ unknown command ..." and
// kept in UnmatchedRequests().
//
// Replies are written as an engine writes them: each reply, in turn, with
// and without CR LF behind every message and with the prompt joined to the
// last line (SetReplyStyle fixes one form). The built-in commands answer
// from the engine's state (timeline lines, rasters, drop list, file formats,
// VTR status, a log archive) and from this machine's file system (path
// checks, clip scans); the state can be set.
//
// Faults for the client's error paths: slow replies, stalled replies (on
// every connection or on one while the others go on), a dropped connection,
// an oversize message ahead of a reply, malformed replies (any handler may
// send any messages), and malformed or oversize packets in the stream.
#pragma once

#include "platform/os/SharedMemory.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qemtest {

class TestEngine;

// One client connection.
class EngineSession {
public:
    EngineSession(TestEngine& engine, int fd, bool pipe, int index);
    ~EngineSession();
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    // One framed message, as it is.
    bool Send(const std::string& message);
    // Bytes without framing (on a pipe: one message).
    bool SendRaw(const std::string& bytes);
    // The lines as messages, then "@READY@", in the reply form of the turn.
    bool Reply(const std::vector<std::string>& lines);
    // "@ERROR@" + text, then "@READY@", in the reply form of the turn.
    bool Fail(const std::string& text);
    // One reply line and the prompt alone, in the reply form of the turn
    // (never joined), for replies that carry data between their lines.
    bool SendLine(const std::string& line);
    bool SendPrompt();
    // Ends the connection (the client sees it closed).
    void Close();

    void StartStream();
    void StopStream();

    bool IsPipe() const { return mPipe; }
    // The connection's number in accept order, from 0.
    int Index() const { return mIndex; }
    TestEngine& Engine() { return mEngine; }

    // The client's data buffer as "share" announced it: mapped when it has a
    // name, else only its size is known (the data then travels in messages).
    char* SharedBuffer() const { return mShared; }
    int SharedSize() const { return mSharedSize; }
    // The file the engine holds open for "server fread" (a gathered log
    // archive), empty when none.
    std::string& OpenFile() { return mOpenFile; }
    bool& FileOpen() { return mFileOpen; }
    // The command bytes of the last "vtrrawcmd" effect.
    std::string& VtrRawCommand() { return mVtrRaw; }
    // Maps the client's named buffer; false when it cannot be opened.
    bool MapShared(const std::string& name, int size);
    void UnmapShared();

private:
    friend class TestEngine;
    void Run();
    void StreamLoop();
    // The stream of the scripted channel (EngineScriptedChannel.cpp); false
    // when the engine has none.
    bool ScriptedStreamLoop();
    bool ReadRequest(std::string& request);
    bool SendBytes(const char* data, size_t length);
    // Waits while the engine stalls its replies; false when the session ends.
    bool WaitWhileStalled();
    // The reply form of the next reply.
    void NextStyle();

    TestEngine& mEngine;
    int mFd;
    bool mPipe;
    int mIndex;
    std::mutex mSendLock;
    std::atomic<bool> mClosed{false};
    std::atomic<bool> mStreaming{false};
    std::thread mReader;
    std::thread mStreamer;
    int mReplyCount = 0;
    bool mLineEnd = false;
    bool mJoined = false;
    qemos::SharedMemoryObject mSharedObject;
    char* mShared = nullptr;
    int mSharedSize = 0;
    std::string mOpenFile;
    bool mFileOpen = false;
    std::string mVtrRaw;
    // The channel holder model (TrackChannelHolder), under the engine's
    // lock: who the connection identified as, and whether the engine has
    // taken its good-bye or its close, and when the channel is free after.
    bool mIdentified = false;
    bool mLeft = false;
    std::chrono::steady_clock::time_point mFreedAt;
    std::string mIdentIp;
    std::string mIdentSystem;
    std::string mIdentUser;
};

// One clip of the playback channel's timeline (EngineChannelModel.cpp).
struct ChannelModelItem {
    std::string name;
    std::int64_t start = 0;
    std::int64_t count = 0;
    std::int64_t fuid = -1;
};

class TestEngine {
public:
    using Handler = std::function<void(EngineSession& session, const std::string& arguments)>;
    // A built-in command: the whole request and the groups of its pattern.
    using Builtin = std::function<void(EngineSession& session, const std::smatch& match)>;
    enum class StreamEnd { Loop, Stall, Close };
    // Rotate: each reply in turn bare, with CR LF behind every message, with
    // the prompt joined to the last line, and joined with CR LF.
    enum class ReplyStyle { Rotate, Bare, LineEnd, Joined, JoinedLineEnd };

    TestEngine();
    ~TestEngine();
    TestEngine(const TestEngine&) = delete;
    TestEngine& operator=(const TestEngine&) = delete;

    // Listens on 127.0.0.1 with a port chosen by the system.
    bool StartTcp();
    // Listens on 127.0.0.1 with the given port (0: chosen by the system).
    bool StartTcp(std::uint16_t port);
    // Listens on the socket that stands in for the pipe "//./pipe/<name>".
    bool StartPipe(const std::string& name);
    // Ends every connection and stops listening; StartTcp with the same
    // port starts the engine again (an engine that went away and is back).
    void Stop();

    std::uint16_t Port() const { return mPort; }
    std::string TcpAddress() const;   // "tcp:127.0.0.1:<port>"
    std::string PipeAddress() const;  // "pipe://./pipe/<name>"

    // A request's full text and its handler (arguments: the text behind the
    // first blank). Checked before everything else.
    void SetCommand(const std::string& request, Handler handler);
    // A request's full text and the lines of its reply ("@READY@" follows).
    void SetReply(const std::string& request, std::vector<std::string> lines);
    // A request's full text answered "@ERROR@" + text.
    void SetError(const std::string& request, std::string text);
    // Every request whose first word (the text up to the first blank) is
    // word, after the full texts.
    void SetCommandWord(const std::string& word, Handler handler);
    // Requests that matched nothing (answered with "@ERROR@").
    std::vector<std::string> UnmatchedRequests();
    void SetReplyStyle(ReplyStyle style);

    // State that built-in commands report or keep.
    void SetChannelState(std::vector<std::string> chunks);
    std::string ClientChannelState();  // the last text set by a client
    void SetWhoisAnswer(std::string line);
    std::string IdentArguments();      // the options of the last ident request
    void SetStreamAnswer(std::string line);
    // Reply lines of "gettl", "getrasterlist", "getdroplist",
    // "getfileformatlist", "query vtrtimecode" and "query vtrstatus".
    void SetTimeline(std::vector<std::string> lines);
    void SetRasterList(std::vector<std::string> lines);
    void SetDropList(std::vector<std::string> lines);
    void SetFileFormatList(std::vector<std::string> lines);
    void SetVtrStatus(std::vector<std::string> timecodeLines, std::vector<std::string> statusLines);
    // VTR model. Once a tape is put in, the engine's RS-422 VTR follows
    // the transport effects the client sends (play, record, stop, still,
    // standby, goto, auto edit, eject) and reports its own status words and
    // a timecode that runs while it plays: in "gettl", "query vtrstatus" and
    // "query vtrtimecode" in place of the fixed lines. Status word 0: bit 0
    // local operation, bit 5 no tape; word 1: bit 0 play, bit 1 record,
    // bit 5 stop, bit 7 standby.
    void VtrInsertTape(const std::string& reel, std::int64_t frame = 0, int fps = 25);
    void VtrEjectTape();
    void VtrSetLocal(bool local);
    std::string VtrReel();
    std::vector<int> VtrStatusWords();
    std::int64_t VtrFrame();
    // The VTR effects received while the model ran, without "#COMMAND=".
    std::vector<std::string> VtrEffects();
    // The archive that "server gatherlogs=1" makes.
    void SetLogArchive(std::string bytes);
    int FileCloses();  // "server fclose=1" requests answered
    // The last option text, effect request and transwrap request received.
    std::string LastOption();
    std::string LastTransWrap();

    // The flow the engine plays: its items in play order. Inserts, replaces,
    // modifies and deletes change it; "stop clearflow=2" and ClearFlow
    // empty it. Registered essences stay until they are erased (the items
    // keep the essence they were given). Strict: a command that names an
    // item or essence the engine does not hold is refused; otherwise an
    // insert before an unknown item goes to the end and the other commands
    // on unknown items change nothing.
    struct FlowItem {
        std::int64_t fuid = -1;
        std::int64_t euid = 0;  // 0: black
        int essence = 0;
        std::string options;    // of the insert or the last replace
        std::int64_t in = -1;   // of the last modify
        std::int64_t out = -1;
    };
    std::vector<FlowItem> Flow();
    std::map<std::int64_t, std::string> Essences();
    void ClearFlow();
    void SetStrictFlow(bool strict);

    // Faults. Each applies to the requests that follow.
    void SetReplyDelay(std::chrono::milliseconds delay);
    // An engine that takes its requests late: each request is taken (and
    // answered) that long after it came, the good-bye too, and a closed
    // connection is seen that late. Every connection has its own line.
    void SetRequestDelay(std::chrono::milliseconds delay);
    // Once on, "server whois" names the channel's holder as the engine
    // sees it: the first connection that identified itself ("server
    // ident...") and that the engine has not yet seen leave (its good-bye
    // or its close taken, and the leave delay passed); found=0 while none
    // holds it.
    void TrackChannelHolder(bool on);
    // The index of the connection the holder model names (-1: none).
    int HolderConnection();
    // The engine frees the channel of a connection that long after it took
    // its good-bye or its close (it stops the channel first).
    void SetLeaveDelay(std::chrono::milliseconds delay);
    // One request in every `every` (drawn at random) is answered a time
    // drawn evenly from 0 to max late (0: none), from a generator seeded
    // with seed, so that a run can be replayed.
    void SetReplyJitter(std::chrono::milliseconds max, int every, std::uint32_t seed);
    // Every connection's replies wait while stalled.
    void StallReplies(bool stall);
    // Only the replies of connection index (accept order, from 0; also one
    // not made yet) wait while stalled; the others go on.
    void StallConnection(int index, bool stall);
    void DropNextRequest();
    void SendOversizeBeforeNextReply(size_t bytes);

    // The preview stream sent after "current": the packets in order, then
    // per `end` again from the start, nothing more, or a closed connection.
    // A control packet follows every data packet unless switched off.
    void SetStreamPackets(std::vector<std::string> packets, StreamEnd end = StreamEnd::Loop,
                          std::chrono::milliseconds interval = std::chrono::milliseconds(0));
    // New packets for the streams to come and for the looping streams that
    // run: each takes them up where its loop starts again.
    void ReplaceStreamPackets(std::vector<std::string> packets);
    // The packets' rate in pictures a second (29.97, 59.94: an interval of
    // no whole milliseconds), in place of SetStreamPackets' interval.
    void SetStreamRate(double picturesPerSecond);
    void SetStreamControlPackets(bool on);
    // Faults of the preview stream, for every stream, running ones included,
    // from the next packet on: Stall sends nothing (the connection stays
    // open, no control packets either), Drop closes the stream's connection
    // (and every stream opened while it holds), Garbage sends bytes that are
    // no stream packet in place of each packet; None streams again (a
    // stalled stream goes on where it stopped).
    enum class StreamFault { None, Stall, Drop, Garbage };
    void SetStreamFault(StreamFault fault);
    // The streams that have begun sending (one per "current").
    int StreamsOpened() const { return mStreamsOpened.load(); }
    // Writes a timecode that runs on from the first packet sent (at fps,
    // as PreviewTimecode counts) into every data packet, over the
    // packets' own; 0 sends them as they are. The timecode is the picture's
    // own, in the order pictures are shown: an MPEG picture sent ahead of
    // B-pictures that come before it on screen (its place by its GOP and
    // temporal reference) carries the timecode of its place, not of its
    // turn in the stream.
    void SetRunningTimecode(int fps);
    // A live channel (with an interval or a rate): the packets loop on the
    // engine's clock from the first stream on, and every stream shows the
    // picture the channel is at. A stream opened begins at the key frame (a
    // packet holding a sequence header) at or before that picture, as an
    // engine that starts a preview at the GOP it is in: its first pictures,
    // sent at once, are ones an earlier stream had sent already. The running
    // timecode then counts the pictures on that clock, so a picture carries
    // the same timecode in every stream.
    void SetLiveStream(bool live);
    // When the live channel's picture 0 was due (its first stream's start).
    std::chrono::steady_clock::time_point LiveEpoch();
    // A live channel's preview that falls behind the channel: from now on
    // its streams (running ones and those opened after) send their pictures
    // at pace times their rate, each in turn, from where they are (0: they
    // pause; 1: the rate again), so that they lag the channel's clock more
    // and more; a stream opened meanwhile begins at the key frame at or
    // before the preview's place, not the channel's. CatchUpLive ends the
    // lag: every stream goes on from the key frame at or before the
    // channel's place now (the pictures from there to the place at once).
    // With a running timecode, "gettl" reports the channel's place (its
    // clock, not the preview's) as the position's "timecodeframe": 36000 x
    // fps + the picture number, the frame count of its timecode.
    void SetLivePace(double pace);
    void CatchUpLive();

    // ---- Transform jobs (EngineTransformModel.cpp). Once enabled, the
    // transwrap commands run jobs: a start (single, list or modify form)
    // makes a job with its tag, inputs and destinations; every status query
    // moves the latest job on by a step until its length is written, then
    // reports it no longer running; a stop ends it. Starts and status can
    // be refused, and the status can report another tag. The activation of
    // a slot filled with destination clips ("++") is a transcode job of the
    // slot's source clips into them.
    struct TransformJob {
        enum class Kind { TransWrap, FrameReplace, Transcode } kind = Kind::TransWrap;
        int tag = -1;
        int fps = 0;
        std::vector<std::string> inputs;        // file names, unescaped
        std::vector<std::string> inputOptions;  // unescaped
        std::vector<std::string> outputs;       // the files written
        std::string outputOptions;              // unescaped
        std::vector<std::string> modifyList;    // frame replace segments
        int slot = -1;                          // transcode: the slot run
        std::int64_t length = 0;
        std::int64_t position = 0;
        bool running = true;
        bool stopped = false;
    };
    void EnableTransformJobs(std::int64_t length, std::int64_t step);
    void RefuseTransWrapStart(bool refuse);
    void FailTransWrapStatus(bool fail);
    // The status reports this tag instead of the job's (-1: the job's).
    void SetTransWrapStatusTag(int tag);
    std::vector<TransformJob> TransformJobs();

    // ---- Recording (EngineRecordModel.cpp). Off until EnableRecordModel:
    // then prefix counts ("scanclip ...,checkprefix=1") count the clips of
    // this machine's folder whose names begin with the prefix (the files of
    // one name without extension), "writeomc" writes an empty meta clip
    // file where it names one, and the record figures below are reported;
    // every other request is answered as before.
    void EnableRecordModel();
    // "recinfo": each reply gives the next reading as recorded frames, the
    // last one repeats.
    void SetRecordedFrames(std::vector<int> readings);
    // "recinfo" from now on reports what the playback channel's model
    // records: the frames its running timeline (the activated record slot's
    // clip) has passed, the whole clip once it stands at its end.
    void RecordFromChannel();
    // "query vtremulationrecpreset": the next preset each time, the last
    // one repeats.
    void SetSlaveRecPresets(std::vector<int> presets);
    // Path checks of a folder: reported existing and not writable, or its
    // creation refused.
    void SetReadOnlyFolder(const std::string& path);
    void RefuseFolderCreation(const std::string& path);
    // A server folder ("D:/clips/", "INTERPLAY:/..."): reported existing and
    // writable without looking at this machine.
    void AddServerFolder(const std::string& path);
    // Volume figures of every folder size check (negative: the real ones).
    void SetVolumeFigures(std::int64_t used, std::int64_t free);

    // ---- Playback channel (EngineChannelModel.cpp). Off until
    // EnableChannelModel (with the record model in either order): then
    // the media files added here are scanned and found, the clips the client
    // fills into a slot ("open", then its clip lines) are that slot's
    // timeline, "activate" makes a slot the one that plays (the flow
    // playlist plays instead while it holds items), "goto" and "speed" move
    // a timeline that runs at fps frames a second, or by StepChannelClock
    // while the clock is held, and stalls at either end ("loop 1" wraps);
    // "gettl" reports it with the scripted figures, "query videosynclocked"
    // the lock.
    struct ChannelClip {
        std::int64_t frames = 100;
        bool video = true;
        int audioChannels = 0;
        int fps = 25;
        // Scanned and loaded, but the flow refuses an essence made of it
        // ("flow cmd=9" fails: " cannot open " and its name).
        bool flowRefused = false;
    };
    struct ChannelFigures {
        int depth = 3;
        int chunk = 0;
        int field = 1;
        std::int64_t startTimecode = -1;  // frames of the generic source timecode at 0; negative: none
        std::vector<double> peaks;
        bool locked = true;
        int videoDrops = 0;
    };
    struct ChannelPlayState {
        double position = 0.0;
        bool stalled = false;
        double speed = 0.0;
        bool loop = false;
        int activeSlot = -1;
        std::int64_t length = 0;
        std::vector<std::string> names;  // the clips of the timeline
    };
    void EnableChannelModel(int fps = 25);
    void AddChannelClip(const std::string& path, const ChannelClip& clip);
    void HoldChannelClock(bool hold);
    void StepChannelClock(int frames);
    void SetChannelFigures(const ChannelFigures& figures);
    ChannelFigures GetChannelFigures();
    ChannelPlayState ChannelState();

    // ---- Scripted channel (EngineScriptedChannel.cpp). A playout channel
    // on one clock as it goes through the states a channel goes through in
    // a day, its status ("channelstate get"), its timeline report ("gettl":
    // the position's "timecodeframe" and clip id, the LTC) and its preview
    // stream all telling the same: its timecode runs at the state's speed
    // from the moment the state is scripted (backwards below 0, standing at
    // 0), jumps where a cut takes it and wraps at the end of its day (at
    // 29.97 and 59.94 with drop frame: the labels SMPTE ST 12 leaves out).
    // The preview, `delay` pictures behind the channel (an IBBP encoder's),
    // sends one picture an interval, the packets' loop in coding order from
    // a key frame, each carrying the timecode of the channel at its place
    // on screen; while the channel stands it sends the loop's first packet
    // (a key frame) as its still, every interval, once a second or not at
    // all, and when it moves again the loop from there. The preview can
    // fall behind the channel (a pace below 1: pictures come at that part
    // of the rate, 0: none) and catch up again.
    enum class StillKind { EveryPicture, OncePerSecond, None };
    struct ScriptedState {
        std::string operation = "Play";  // the status's "operation" key
        std::string display;             // its "operationdisplay"; empty: none
        std::string clip = "clip1";      // "clipname"; empty: nothing loaded
        double speed = 1.0;              // "osspeed"; 0 stands
        StillKind still = StillKind::EveryPicture;
    };
    struct ScriptedChannelSetup {
        std::string name = "Scripted";   // "sichannelname"
        std::string tcType;              // "cliptctype" ("LTC"); empty: none
        std::vector<std::string> packets;  // MPEG video, the first a key frame
        double rate = 25.0;              // pictures a second: 25, 29.97, 59.94
        bool dropFrame = false;
        std::int64_t startFrames = 36000 * 25;  // the timecode at the start
        int delayPictures = 3;                  // 3 at least
        ScriptedState state;
    };
    void EnableScriptedChannel(const ScriptedChannelSetup& setup);
    // The channel's state from now on, its timecode going on from where it
    // is.
    void ScriptChannel(const ScriptedState& state);
    // A cut: from now on the channel plays clip from the timecode frames.
    void ScriptCut(const std::string& clip, std::int64_t frames);
    void SetScriptedPreviewPace(double pace);
    void CatchUpScriptedPreview();
    // The channel's timecode now, as a frame count within its day, and
    // the day's frames.
    std::int64_t ScriptedChannelFrames();
    std::int64_t ScriptedDayFrames();
    // The packed BCD word of a frame count at rate (25, 29.97, 50, 59.94:
    // at 50 and 60 two pictures share a label, the second with the field
    // bit, bit 31 at 50 and bit 15 at 60; drop frame sets bit 6), as the
    // preview packets carry it.
    static std::uint32_t ScriptedTimecodeWord(std::int64_t frames, double rate, bool dropFrame);

    // Every request received, in order.
    std::vector<std::string> Requests();
    int Connections();
    std::uint64_t PacketsSent() const { return mPacketsSent; }  // data packets

private:
    friend class EngineSession;
    void Dispatch(EngineSession& session, const std::string& request);
    void AcceptLoop(int listenFd, bool pipe);
    void InstallBuiltins();
    // EngineCommands.cpp: the grammar of the commands of playout, effects,
    // flow, timeline, VTR, JPEG 2000, lists, checks and transfers.
    void InstallCommandGrammar();
    // VTR model (EngineVtrModel.cpp): an effect request applied to the
    // model, and the reply lines with the model's status where it runs.
    struct VtrModel;
    void VtrModelEffect(const std::string& request);
    std::vector<std::string> VtrModelTimeline(std::vector<std::string> lines);
    std::vector<std::string> VtrModelStatus(std::vector<std::string> lines);
    std::vector<std::string> VtrModelTimecode(std::vector<std::string> lines);
    std::shared_ptr<VtrModel> mVtrModel;
    void AddBuiltin(const std::string& pattern, Builtin handler);
    // A built-in command whose request is prefix + any text (the text is
    // the handler's); for requests too long to match as a pattern.
    void AddPrefixBuiltin(const std::string& prefix, Handler handler);
    bool BeforeReplyMessage(EngineSession& session);
    // Waits the request delay (ends early when the engine stops).
    void TakeLate();
    // The engine has seen the connection leave (holder model).
    void SessionLeft(EngineSession& session);
    // Under mLock: the connection the holder model names, null when none.
    EngineSession* Holder() const;
    std::string HolderWhoisAnswer();
    // A text member under the engine's lock.
    void Store(std::string& field, std::string value);
    std::string Load(const std::string& field);
    std::vector<std::string> LoadLines(const std::vector<std::string>& field);
    void StoreLines(std::vector<std::string>& field, std::vector<std::string> lines);

    std::mutex mLock;
    std::condition_variable mStallChanged;
    std::map<std::string, Handler> mCommands;
    std::map<std::string, Handler> mWords;
    struct Pattern {
        std::string literal;  // the pattern's literal beginning, tested first
        std::regex pattern;
        Builtin handler;
    };
    std::vector<Pattern> mBuiltins;
    std::vector<std::pair<std::string, Handler>> mPrefixBuiltins;
    std::vector<std::string> mRequests;
    std::vector<std::string> mUnmatched;
    ReplyStyle mReplyStyle = ReplyStyle::Rotate;
    std::vector<std::string> mChannelState;
    std::string mClientChannelState;
    std::string mWhoisAnswer;
    std::string mIdentArguments;
    std::string mStreamAnswer;
    std::vector<std::string> mTimeline;
    std::vector<std::string> mRasters;
    std::vector<std::string> mDrops;
    std::vector<std::string> mFormats;
    std::vector<std::string> mVtrTimecode;
    std::vector<std::string> mVtrStatus;
    std::string mLogArchive;
    int mFileCloses = 0;
    std::string mLastOption;
    std::string mLastTransWrap;
    std::int64_t mNextUid = 1000;
    std::vector<FlowItem> mFlow;
    std::map<std::int64_t, std::string> mEssences;
    // Every essence ever registered: the items keep playing an erased one.
    std::map<std::int64_t, std::string> mEssenceNames;
    bool mStrictFlow = false;
    std::int32_t mTransWrapTag = -1;
    // Transform jobs
    void TransWrapCommand(EngineSession& session, const std::string& arguments);
    void ActivateCommand(EngineSession& session, const std::string& arguments);
    std::vector<TransformJob> mTransformJobs;
    std::int64_t mTransformJobLength = 0;
    std::int64_t mTransformJobStep = 0;
    bool mRefuseTransWrap = false;
    bool mFailTransWrapStatus = false;
    int mTransWrapStatusTag = -1;
    std::chrono::milliseconds mReplyDelay{0};
    std::chrono::milliseconds mRequestDelay{0};
    std::chrono::milliseconds mLeaveDelay{0};
    bool mTrackHolder = false;
    std::chrono::milliseconds mReplyJitter{0};
    int mReplyJitterEvery = 1;
    std::mt19937 mJitterRandom;
    bool mStall = false;
    std::set<int> mStalledConnections;
    bool mDropNext = false;
    size_t mOversize = 0;
    std::vector<std::string> mPackets;
    std::uint64_t mPacketsReplaced = 0;  // ReplaceStreamPackets calls
    StreamEnd mStreamEnd = StreamEnd::Loop;
    std::chrono::nanoseconds mInterval{0};
    bool mControlPackets = true;
    int mRunningTimecodeFps = 0;
    bool mLiveStream = false;
    bool mLiveEpochSet = false;
    std::chrono::steady_clock::time_point mLiveEpoch;
    // The live preview's lag behind the channel's clock (under mLock): what
    // it was at mLivePaceSince, its pace since, and how often it caught up.
    std::chrono::nanoseconds mLiveLag{0};
    double mLivePace = 1.0;
    std::chrono::steady_clock::time_point mLivePaceSince;
    std::uint64_t mLiveCatchUps = 0;
    // Under mLock: the preview's lag at now.
    std::chrono::nanoseconds LiveLag(std::chrono::steady_clock::time_point now) const;
    // The position line of "gettl" with the live channel's place.
    std::vector<std::string> LiveTimeline(std::vector<std::string> lines);
    std::atomic<std::uint64_t> mPacketsSent{0};
    std::atomic<int> mStreamFault{0};  // StreamFault
    std::atomic<int> mStreamsOpened{0};

    // Recording
    struct RecordModel {
        std::vector<int> frames{3};
        size_t frameReads = 0;
        std::vector<int> presets{2};
        size_t presetReads = 0;
        std::set<std::string> readOnly;
        std::set<std::string> refused;
        std::set<std::string> server;
        std::int64_t used = -1;
        std::int64_t free = -1;
        bool fromChannel = false;
    } mRecordModel;
    // The built-in grammar for a request that a model passes on.
    void RunBuiltin(EngineSession& session, const std::string& request);
    void AnswerPathCheck(EngineSession& session, const std::string& arguments);
    void AnswerScan(EngineSession& session, const std::string& arguments);

    // Scripted channel
    struct ScriptedChannel;
    std::shared_ptr<ScriptedChannel> mScripted;  // under mLock
    std::shared_ptr<ScriptedChannel> Scripted();

    // Playback channel
    struct ChannelModel;
    std::shared_ptr<ChannelModel> mChannelModel;
    std::atomic<bool> mRecordModelOn{false};
    // Under mLock: the clips that play, the position now, a new start from it.
    std::vector<ChannelModelItem> ChannelTimeline() const;
    double ChannelPosition(bool& stalled) const;
    void ChannelRebase();
    // Under mLock: the flow refuses an essence made of the slot's first clip
    // (its name in media).
    bool ChannelEssenceRefused(int slot, std::string& media) const;
    // Every request, before it is answered: what it does to the channel.
    void ChannelObserve(const std::string& request);
    std::vector<std::string> ChannelTimelineReply();

    std::atomic<bool> mStopping{false};
    int mTcpFd = -1;
    int mPipeFd = -1;
    std::uint16_t mPort = 0;
    std::string mPipeName;
    std::string mPipePath;
    std::vector<std::thread> mAcceptors;
    std::vector<std::shared_ptr<EngineSession>> mSessions;
};

// Decodes trigraph escapes: a backslash and three octal digits (the first
// 0-3) give one byte (EngineCommands.cpp; the transform jobs read their
// requests with it).
std::string Unescape(const std::string& text);

// Each preview packet's place on screen within the packets: an MPEG
// picture's is the first of its GOP's plus its temporal reference, any
// other packet's its own (the stream loop and the scripted channel time
// their timecodes by it).
std::vector<std::int64_t> PlacesOnScreen(const std::vector<std::string>& packets);

}  // namespace qemtest
