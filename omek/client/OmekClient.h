// OmekClient: the text-command client of the media engine. One object is one
// connection to one engine (one channel of a server). Every engine command is
// one method: it writes one request, reads the reply up to its end marker,
// parses it and returns a truth value with its results in the caller's
// out-parameters (values the engine did not report keep their presets, -1 for
// numbers).
//
// Any thread may call any method: each request/reply exchange holds the
// client's recursive lock from the write of the request to the end marker of
// the reply, so replies never interleave. A method that stops early still
// reads its reply to the end marker, so the next request gets its own reply.
//
// A request cycle never waits for ever: every read of a reply gives up after
// the receive time-out (SetReceiveTimeout, 10 s by default), and Abort, from
// any thread, ends the cycle in progress at once. Either way the request
// fails with a logged reason and the connection is closed (IsValid() is then
// false); the next request opens a new connection first, unless
// EndConnection closed it for good.
//
// Caller texts that name things (clip, file and effect names, paths, VTR
// timecodes, format and frame types) go into a request escaped or are
// refused when they could be read as further options; option texts of the
// caller are options by design and are passed on. A request that would not
// fit its line is refused, never cut.
//
// Failures are logged once through GlobalOmekLog ("vrel/omek/omek_client:
// OmekClient::<method> - <label>: <condition>", the label naming whom the
// client serves); an "@ERROR@" answer is no log entry: the method returns
// false and GetErrorText() tells the engine's reason. A request that Abort
// or EndConnection ended, or that was made on the connection they closed,
// is logged in trace lines: its owner asked for that end.
#pragma once

#include "omek/client/OmekClientBase.h"
#include "omek/client/OmekServerServiceStatus.h"
#include "omek/client/OmekTlParameters.h"
#include "omek/io/OmekLogMsgFiFo.h"
#include "omek/io/OmekType.h"
#include "omek/io/Raster.h"
#include "platform/os/SharedMemory.h"
#include "qemcore/OmekOption.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class OmekFileFormat;

// Progress of GatherLogs: the archive's size and the bytes of the chunk just
// written; false stops the transfer.
using OmekGatherLogsCallback = bool (*)(void* context, std::int64_t fileSize, std::int32_t written);

class OmekClient : public OmekClientBase {
public:
    // Connects through OmekClientIo::Factory(address, delay, when, label);
    // every caller passes delay = false (TCP no-delay on). Never fails: a
    // client whose transport could not connect exists with IsValid() false.
    // Made to connect Later, the client connects at its first request, on
    // the thread that asks (the connect bounded by the connect time-out,
    // else the receive time-out, as every reconnection is). label: whom the
    // client serves (a channel's name with its address), in every line it
    // and its transport log; the address when empty.
    explicit OmekClient(const char* address, bool delay = false, OmekConnect when = OmekConnect::Now,
                        const std::string& label = std::string());
    // Without a transport (one is attached with SetIo).
    OmekClient();
    ~OmekClient();

    // A transport exists and client and engine share one machine.
    bool IsLocal() const;
    // The transport's description, or "<disconnected>".
    std::string GetPeerDescription() const;
    // Why the client has no working connection: ETIMEDOUT when the last
    // request got no reply in time, else the system error of the connect
    // that failed (ECONNREFUSED, ENETUNREACH, ETIMEDOUT for one that got no
    // answer, ...), ENOTCONN without a transport or a connection; 0 while
    // the connection works.
    int GetConnectionError() const;

    // A command without reply values: true when the request was written and
    // the prompt arrived without "@ERROR@".
    bool SendCommand(const char* request, int length);
    // prefix + '"' + name + '"' [+ ',' + suffix], waiting for the prompt; the
    // name escaped with QemCore::ToTrigraph.
    bool SendComposite(const char* prefix, const char* name, const char* suffix);
    // "#COMMAND=<command> <options>"; the reply's lines joined with ','.
    bool ShakeHands(std::string& reply, const char* command, const char* options);
    // Writes "#COMMAND=bye"; no reply is read (the engine ends the
    // connection).
    bool Bye();

    // Whom the client serves, as its lines (and its transport's) name it;
    // any thread (a channel's name may become known later).
    std::string GetLabel() const;
    void SetLabel(const std::string& label);

    // --- Request cycle control ----------------------------------------------
    enum { DefaultReceiveTimeout = 10000 };
    // Milliseconds a request waits for each part of its reply (0: for ever).
    void SetReceiveTimeout(int milliseconds);
    int GetReceiveTimeout() const { return mReceiveTimeout; }
    // Milliseconds a (re)connection waits for the engine (0, the default:
    // the receive time-out), for connections made from now on.
    void SetConnectTimeout(int milliseconds) { mConnectTimeout = milliseconds < 0 ? 0 : milliseconds; }
    // Ends the request cycle in progress (it fails, logged as aborted) and
    // closes the connection; the next request reconnects. Any thread may
    // call; without a request in progress it only closes the connection.
    void Abort();
    // Abort for good: the cycle in progress fails at once, the connection
    // closes and no later request opens a new one (each fails at its
    // write). For an owner that is leaving and must not wait for the engine
    // to answer what it asked last. Any thread may call.
    void EndConnection();

    // --- Server commands ---------------------------------------------------
    // "#COMMAND=server ident.ip=...,ident.system=...,ident.user=..."; the
    // three texts are trigraph-escaped, so each stays one value.
    bool Identify(const char* ip, const char* system, const char* user);
    bool SetKeepAlive(bool on);
    bool KickOut(int selector);
    // GetErrorText read under the request lock, so that a request running
    // in another thread does not change it while it is copied.
    std::string GetLastReply()
    {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        return GetErrorText();
    }
    // GetErrorCount, GetRefusalCount and GetRefusalText under the lock: a
    // caller that counts before and after its requests learns whether the
    // engine refused one, or the client did not send one, and why.
    std::uint64_t GetLastReplyCount()
    {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        return GetErrorCount();
    }
    std::uint64_t GetLastRefusal(std::string& reason)
    {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        reason = GetRefusalText();
        return GetRefusalCount();
    }
    struct WhoisResult {
        bool found = false;
        bool zombie = false;
        std::int32_t state = 0;
        bool record = false;
        bool slave = false;
        double speed = 0.0;
        std::string ip;
        std::string system;
        std::string user;
    };
    bool Whois(int selector, WhoisResult& result);
    // The record with status code, state text and the holder's identity
    // updated from Whois(-1); the message text is cleared.
    cms::OmekServerServiceStatus GetServiceStatus(cms::OmekServerServiceStatus status);
    // Packed versions a.b.c.d (a in bits 24-31) of the lines SERVER, PARSER,
    // DAEMON, DRIVER, QEMDRV, MORAVENT and OSTREL; 0 when not reported.
    bool GetVersions(std::uint32_t& server, std::uint32_t& parser, std::uint32_t& daemon, std::uint32_t& driver,
                     std::uint32_t& qemdrv, std::uint32_t& moravent, std::uint32_t& ostrel);

    // --- State queries -----------------------------------------------------
    bool GetState(std::int32_t& state, std::int32_t& value1, std::int32_t& value2, std::int32_t& value3,
                  std::int32_t& value4, std::int32_t& value5);
    bool GetRecordInfo(std::int64_t& value1, std::int32_t& value2, std::int32_t& value3, std::int64_t& value4,
                       std::int32_t& value5, std::int64_t& value6, std::int32_t& ooo, std::int32_t& afd0,
                       std::int32_t& afd1);
    bool AudioPeakLevels(double* levels, int& count, int capacity);
    bool GetGlobalBufferZoneSize(std::int64_t& total, std::int64_t& used, std::int64_t& free, std::int64_t& contiguous,
                                 std::int64_t& defaultSize);
    bool GetPresentTimecode(std::int32_t& timecode, std::int32_t& userBits, bool& valid, const char* query);
    bool GetVideoIoMode(int jack, std::int32_t& colorSpace, std::int32_t& sampling, std::int32_t& precision);
    bool GetSyncoutDelay(int jack, std::int32_t& horizontal, std::int32_t& vertical);
    bool GetGenlockDelay(int jack, std::int32_t& horizontal, std::int32_t& vertical);
    // "#COMMAND=query <word>": the last reply line, cut to size - 1 bytes.
    bool Query(const char* word, char* buffer, int size);
    bool GetSyncout(int jack, std::int32_t& genlock);
    bool GetVideoSync(int jack, std::int32_t& mode);

    // --- Channel status ----------------------------------------------------
    // The reply lines of "#OSTREL=channelstate get \"" joined with ','.
    std::string GetChannelState();
    // Sends the client's own status text to the engine's status cache; a text
    // that does not fit the request line is refused.
    bool SetChannelState(const char* text);

    // --- Playout, slots and options -----------------------------------------
    bool Play();                                // "#COMMAND=play" and its NUL
    bool Goto(double frame, int field);         // frame=%.6f,field=%d
    bool SetSpeed(double speed);                // %.25g
    bool SetFramerate(double rate);             // %.25g
    bool Open();                                // "#COMMAND=open" and its NUL
    bool Create();                              // "#COMMAND=create" and its NUL
    bool Record();                              // "#COMMAND=record" and its NUL
    bool Close();                               // "#COMMAND=close"
    bool SelectSlot(int slot, int autoOpenFlags);
    // vtrTimecode -1: the slot alone; else vtrtc=%08X,starttcsource=%d.
    bool Activate(int slot, std::int32_t vtrTimecode, int startTimecodeSource);
    bool SetLoop(bool loop);
    bool Stop(int clearFlow);
    // "#COMMAND=option " + the option text; a text that does not fit the
    // 16384-byte line fails.
    bool Option(const char* options);
    bool SetAztOptions(int x, int y, int aspectX, int aspectY, int mode);
    bool SetLastPrimaryVideoClipCount(double count);
    bool SetDropGate(bool on);
    bool SetAudioMixerForPeakmeter(const std::vector<std::string>& mixer);

    // --- Effects, clips and the flow ------------------------------------------
    // "#COMMAND=effect <name>[,<options>]"; the name is one plain word.
    bool AsyncEffect(const char* name, const char* options);
    bool Effect(const char* name, const char* options);                 // **"name"[,options]
    bool SendClip(const char* name, const char* options, bool prefixed);  // [++]"name"[,options]
    bool AddClip(OmekFlowUid& euid, int slot, const char* name, const char* options, Omek::EssenceType essence);
    bool InsertClip(OmekFlowUid& newFuid, OmekFlowUid fuid, OmekFlowUid euid, const char* options,
                    Omek::EssenceType essence);
    bool FlowErase(OmekFlowUid euid, Omek::EssenceType essence);
    bool FlowReplace(OmekFlowUid fuid, OmekFlowUid euid, const char* options, Omek::EssenceType essence);
    bool FlowDelete(OmekFlowUid fuid, Omek::EssenceType essence);
    bool FlowSpeed(OmekFlowUid fuid, double speed);
    bool FlowInOut(OmekFlowUid fuid, std::int64_t in, std::int64_t out);
    bool GotoFlow(OmekFlowUid fuid, double frame, int field);
    bool FlowGlobalInOut(OmekFlowUid fuidIn, double in, OmekFlowUid fuidOut, double out);
    bool VdcpClipCommand(const char* command, const char* name, const char* options);
    bool AddVdcpClip(const char* name, const char* options);
    bool RemoveVdcpClip(const char* name);
    bool WriteOmekMetaClipFile(const char* name, int slot, bool overwrite);

    // --- VTR control and emulation ------------------------------------------
    bool RS422Play();
    bool RS422Record();
    bool RS422Stop();
    bool RS422Backward();
    bool RS422Forward();
    bool RS422Eject();
    bool RS422Autoedit();
    bool RS422AutoeditOnOff();
    bool RS422StandbyOn(bool on);
    bool RS422Jog(double speed);
    bool RS422Shuttle(double speed);
    bool RS422Step(double frames);
    bool RS422StepMoveto(double frames);
    bool RS422StepGoto(double frames);
    // Timecode texts are one plain value (e.g. hh:mm:ss:ff).
    bool RS422Goto(const char* timecode);
    bool RS422Moveto(const char* timecode);
    bool RS422Inpoint(const char* timecode);
    bool RS422Outpoint(const char* timecode);
    bool RS422Editfields(int start, int end);
    bool RS422SetChannels(int preset);
    bool RS422SetEditlag(int editLag);
    bool RS422SetPreroll(const char* preroll);
    bool SetVtrEmulationFramerate(int frameRate, int dropFrame, int frameTimecode);
    bool SetVtrEmulationLocal(int local);
    bool SetVtrEmulationMinFrame(int minFrame);
    bool SetVtrEmulationMaxFrame(int maxFrame);
    bool SetVtrEmulationDeviceType(int preset);
    bool SetTimedOperation(int timed);
    // Buffers of at least 12 bytes, always terminated.
    bool RS422GetTimecode(char* timecode, char* userBits);
    bool RS422GetStatus(std::int32_t* status, int capacity, char* timecode, char* userBits);
    // Sends the command bytes with the effect "vtrrawcmd" and reads the
    // reply bytes of "query vtrrawreply", both in one request cycle.
    bool VtrRaw(unsigned char* reply, int& count, int capacity, const unsigned char* command, int length);
    bool GetRs422InterfaceBoardVersion(std::int32_t& version);

    // --- JPEG 2000 ------------------------------------------------------------
    bool SetJp2kInit(int profile);
    bool SetJp2kEnd(int flags);
    bool SetJp2kRenderFlags(int flags);
    bool SetJp2kRenderSpeed(double speed);
    bool SetJp2kInterlaced(int fieldOrder);
    bool SetJp2kSubsampling(int subsampling);
    bool SetJp2kImagesize(int width, int height);
    bool SetJp2kImagetiles(int across, int down);
    bool SetJp2kFramerate(int rate);
    bool SetJp2kProfile(int profile);
    bool SetJp2kOrg(int flags);
    bool SetJp2kWavelet(int kernel);
    bool SetJp2kLevels(int levels);
    bool SetJp2kBitdepth(int depth);
    bool SetJp2kMCTransform(bool on);
    bool SetJp2kFilmgrainfilter(bool on);
    // Selector 1 -> 321, 3 -> 385, 7 -> 4353, any other -> 305.
    bool SetJp2kEncodeColorspace(unsigned selector);
    // Selector 1 -> 321, 3 -> 385, 7 -> 4353, 709 -> 305, any other -> 0.
    bool SetJp2kDecodeColorspace(unsigned selector);
    static int Jp2kEncodeColorspaceCode(unsigned selector);
    static int Jp2kDecodeColorspaceCode(unsigned selector);
    bool Jp2kSetPrecincts(bool usePrecincts, const std::uint32_t* values, int count);
    bool SetJp2kRatecontrol(bool lossless, int codestreamSize, const int* componentSizes);
    // An empty step list is refused, as an empty precinct list is.
    bool Jp2kSetQsteps(int component, const double* steps, int count);
    bool GetJp2kStatus(std::int32_t& status);

    // --- Timeline -------------------------------------------------------------
    bool GetTlParameters(OmekTlParameters& parameters, const OmekTlRequest& request);
    // Both points negative: nothing is sent (logged), true.
    bool SetTlInOut(std::int32_t in, std::int32_t out);
    // Reads "timecode", "userdata" and "valid" of an option text.
    static bool ProcessTimeCode(QemCore::BasicTimeCode& timecode, const char* text, int length);

    // --- Lists, path checks and clip scans ----------------------------------
    bool GetRasterList(QemCore::RasterList& list);
    bool GetDropList(std::list<Omek::OmekLogMsgFiFo>& list);
    // The engine's file formats into the client's list (once, or again when
    // forced); a load that failed leaves an empty list and is tried again by
    // the next call.
    bool GetFileFormatList(bool force);
    // The record at index (the client keeps it); loads the list first.
    bool GetFileFormatAtIndex(unsigned index, OmekFileFormat*& record);
    std::size_t GetFileFormatCount() const;
    // The kept records, shared (empty before a complete load).
    std::vector<std::shared_ptr<OmekFileFormat>> GetFileFormatEntries();
    bool CheckPath(bool& exists, bool& created, bool& writable, std::int64_t& used, std::int64_t& free,
                   const char* path, bool folder, bool create, bool size, const char* fileFormat,
                   const char* options);
    bool CheckFolder(bool& exists, bool& created, bool& writable, const char* path, bool create,
                     const char* fileFormat, const char* options);
    bool CheckFileSize(std::int64_t& size, const char* path, const char* fileFormat, const char* options);
    bool CheckVolumeSize(std::int64_t& used, std::int64_t& free, const char* path, const char* fileFormat,
                         const char* options);
    // The size in bytes, 0 on any failure.
    std::uint32_t GetFrameDiskSize(const char* type, int width, int height, const char* options);
    bool ScanClip(const char* name, const char* options, std::string& reply);

    // --- Data buffer, file transfer, log gathering, transwrapping -----------
    // A data buffer of at least size bytes (a multiple of 65536), announced
    // to the engine: named shared memory when the engine runs on this
    // machine, private memory otherwise. Fails when the engine refuses it.
    bool Share(char*& buffer, int& allocated, int size);
    bool Free();
    // A data buffer of one chunk: 16 MiB locally, 1 MiB remotely.
    bool InitializeDataTransfer(char*& buffer, int& allocated, int& chunkSize);
    // One chunk of the file the engine holds open ("server fread").
    bool FileRead(int& filled, char* buffer, int allocated, std::int64_t position, int length);
    // The engine's log archive into the local file (UTF-8 name).
    bool GatherLogs(const char* fileName, OmekGatherLogsCallback callback, void* context);
    bool StartTransWrapping(std::int32_t& tag, const char* input, const char* inputOptions, const char* output,
                            const char* outputOptions, std::int32_t fps, std::int64_t bps);
    bool StartTransWrapping(std::int32_t& tag, const std::vector<std::string>& inputs,
                            const std::vector<std::string>& inputOptions, const std::string& output,
                            const std::string& outputOptions, std::int32_t fps, std::int64_t bps);
    bool StopTransWrapping();
    bool GetTransWrappingStatus(std::int64_t& frames, std::int64_t& bytes, bool& running, bool& error,
                                std::int32_t& tag, std::vector<std::int64_t>& drops,
                                std::vector<double>& fullness);
    // The data buffer's name ("" for private memory) and size.
    std::string GetShareName() const { return mShareName; }
    int GetShareSize() const { return mShareSize; }

private:
    enum class Chunk { Continue, Stop };
    using ChunkParser = std::function<Chunk(char* line, int length, bool error)>;

    // One request and its reply under the lock: every reply line (length >
    // 0) goes to parse. False when the write fails, the reply cannot be read
    // or the parser stopped (the reply is then read to its end); error tells
    // whether the engine answered "@ERROR@".
    bool Exchange(const char* method, const char* request, int length, char* line, int lineSize,
                  const ChunkParser& parse, bool& error, const char* writeFailed = "Write() failed",
                  const char* readFailed = "GetResponse() failed", const char* readMethod = nullptr);
    // A request line from a format; false (logged) when it does not fit.
    bool Format(const char* method, char* line, int size, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    void LogCondition(int line, const char* method, const char* condition);
    // A request whose write or read failed, or that an Abort ended: as
    // LogCondition, but a trace line when the owner closed the connection.
    void LogIoCondition(int line, const char* method, const char* condition);
    // "#COMMAND=query <word>,jack=<jack>" answered by two "<name> %d" lines.
    bool QueryPair(const char* method, const char* word, int jack, const char* firstPattern, std::int32_t& first,
                   const char* secondPattern, std::int32_t& second);

    // One request cycle: takes the lock; the outermost cycle reconnects
    // first when a time-out or Abort closed the connection, and at its end
    // Finish closes the connection after a time-out or an Abort.
    class Cycle;
    friend class Cycle;
    void BeginCycle(const char* method);
    bool FinishCycle(const char* method, bool result);

    // Shape 1 with a formatted request; false (logged) when it does not fit.
    bool Command(const char* method, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // "#COMMAND=effect <effect>,<key>=<value>" with a plain caller value.
    bool EffectValue(const char* method, const char* effect, const char* key, const char* value);
    // A caller text that must stand as one plain word or value: no ',', '=',
    // '"', no control character (logged when refused).
    bool PlainText(const char* method, const char* what, const char* text);
    // The transport deleted (a raw transfer went out of step).
    void DeleteTransport();

    // The text of a line with the client's label after its " - ".
    std::string Labelled(const std::string& text) const { return OmekLabelled(text, GetLabel()); }

    std::recursive_mutex mLock;
    std::int64_t mStartCounter = 0;
    mutable std::mutex mLabelLock;
    std::string mLabel;  // under mLabelLock

    // Guards the transport pointer against Abort (which closes it from
    // another thread) while a cycle deletes it.
    mutable std::mutex mIoLock;
    std::atomic<int> mReceiveTimeout{DefaultReceiveTimeout};
    std::atomic<int> mConnectTimeout{0};
    std::atomic<unsigned> mAbortCount{0};
    std::atomic<bool> mReconnect{false};
    std::atomic<bool> mEnded{false};  // EndConnection: never reconnect
    int mCycleDepth = 0;          // under mLock
    unsigned mCycleAbortCount = 0;  // under mLock

    // The data buffer.
    char mShareName[256] = {};
    qemos::SharedMemoryObject mShareMapping;  // fd -1: none or private memory
    char* mpShareBuffer = nullptr;
    int mShareSize = 0;

    std::vector<std::shared_ptr<OmekFileFormat>> mFileFormats;
    std::atomic<bool> mFileFormatsLoaded{false};
};

// One request cycle of the client (see OmekClient's private part).
class OmekClient::Cycle {
public:
    Cycle(OmekClient& client, const char* method) : mClient(client), mGuard(client.mLock), mMethod(method)
    {
        mClient.BeginCycle(method);
    }
    ~Cycle() { --mClient.mCycleDepth; }
    Cycle(const Cycle&) = delete;
    Cycle& operator=(const Cycle&) = delete;

    // The cycle's result, after closing the connection when a time-out or an
    // Abort ended it.
    bool Finish(bool result) { return mClient.FinishCycle(mMethod, result); }

private:
    OmekClient& mClient;
    std::lock_guard<std::recursive_mutex> mGuard;
    const char* mMethod;
};
