// Inner model of the simulated board, shared by its source files. Nothing
// outside platform/board includes it.
#pragma once

#include "platform/board/BoardProfile.h"
#include "platform/board/BoardTransport.h"
#include "platform/board/SimBoard.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qemboard {
namespace sim {

// SV result codes the board answers with.
enum : std::int32_t {
    kOk = 0,
    kActive = -1,
    kParameter = 1,
    kMalloc = 2,
    kNotImplemented = 3,
    kBufferSize = 4,
    kVideoMode = 6,
    kProgram = 35,
    kDisabled = 61,
    kNotReady = 75,
    kFifoPutBuffer = 85,
    kCanceled = 89,
    kVtrOffline = 94,
    kBufferNotAligned = 106,
    kAlreadyOpened = 155,
    kFifoOpened = 152,
    kFifoClosed = 154,
    kJackInvalid = 196,
    kNoData = 200,
    kVersion = 202,
    kIoChannelInvalid = 208,
    kWrongTime = 226,
};

constexpr std::int32_t kLibraryRequestVersion = 11203;

// Requests of the diagnostic tool's driver access library and the sizes of
// their records.
enum : std::uint32_t {
    kDriverStatusRequest = 33,
    kDebugPrintRequest = 34,
    kPciConfigRequest = 40,
    kMonitorInfoRequest = 42,
};
constexpr std::uint32_t kDebugPrintChunk = 4096;
constexpr std::uint32_t kDebugPrintRecord = 24 + kDebugPrintChunk;
constexpr std::uint32_t kMonitorInfoRecord = 24 + kMonitorBytes;
// The driver keeps at most this much debug text; older text goes first.
constexpr std::size_t kPendingDebugLimit = 16u << 20;
constexpr std::uint32_t kDmaUnit = 256;

// Little-endian words of a request record.
inline std::uint32_t Get32(const std::uint8_t* r, std::uint32_t offset)
{
    std::uint32_t v;
    std::memcpy(&v, r + offset, 4);
    return v;
}
inline std::int32_t GetI32(const std::uint8_t* r, std::uint32_t offset)
{
    return static_cast<std::int32_t>(Get32(r, offset));
}
inline void Put32(std::uint8_t* r, std::uint32_t offset, std::uint32_t v)
{
    std::memcpy(r + offset, &v, 4);
}
inline std::uint64_t Get64(const std::uint8_t* r, std::uint32_t offset)
{
    std::uint64_t v;
    std::memcpy(&v, r + offset, 8);
    return v;
}
inline void Put64(std::uint8_t* r, std::uint32_t offset, std::uint64_t v)
{
    std::memcpy(r + offset, &v, 8);
}

struct Allocation {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// A buffer handed to a queue.
// The format of one image of a video entry, as the entry's format words
// give it (present: the entry carried them).
struct EntryImageFormat {
    bool present = false;
    std::uint32_t mode = 0;  // SV video mode word
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t pitch = 0;
};

struct QueueEntry {
    std::uint32_t id = 0;
    std::uint32_t bufferNumber = 0;
    std::uint64_t dueMsc = 0;
    std::uint64_t msc = 0;
    std::uint64_t ust = 0;
    std::int32_t result = 0;
    std::uint32_t replyWord = 0;
    // Board ranges of the buffer's images (video) or its audio.
    std::vector<Allocation> ranges;
    // The buffer's header area in board memory (video; size 0: none).
    Allocation header;
    // Video: the format of each range, and the render destination that the
    // board writes the entry's picture into (size 0: none).
    std::vector<EntryImageFormat> formats;
    Allocation render;
    EntryImageFormat renderFormat;
    // Video: an overlay copy (buffer flag 0x80): the render destination is
    // an overlay, which the board writes in the overlay's own layout.
    bool overlay = false;
};

struct Queue {
    int number = 0;
    int owner = -1;  // handle id
    std::uint32_t flags = 0;
    std::map<std::uint32_t, Allocation> buffers;  // by buffer handle
    std::deque<QueueEntry> queued;
    std::deque<QueueEntry> finished;
    std::uint64_t lastDueMsc = 0;
};

struct Jack {
    std::string name;
    std::map<std::uint32_t, std::int32_t> options;
    std::map<std::uint32_t, std::int32_t> queries;
};

// Per-device state behind a profile entry.
struct Device {
    Device() = default;
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    DeviceProfile profile;
    std::map<std::uint32_t, std::int32_t> options;
    std::vector<Jack> jacks;
    // Board memory (region 3), mapped into this process once.
    std::uint8_t* memory = nullptr;
    std::uint64_t memorySize = 0;
    std::map<std::uint64_t, std::uint64_t> freeBlocks;  // offset -> size
    std::vector<std::unique_ptr<std::uint8_t[]>> windows;
    std::unique_ptr<std::uint8_t[]> vdcpMemory;
    std::map<std::pair<int, int>, Queue> queues;  // (channel, number)
    std::uint32_t nextBufferHandle = 1;
    std::uint32_t nextEntryId = 1;
    // Vertical-sync clock.
    std::uint64_t msc = 0;
    std::uint64_t ust = 0;
    std::chrono::steady_clock::time_point nextTick;
    bool clockStarted = false;
    // Last output buffers, for the loopback of input queues (video, audio).
    std::array<std::vector<std::uint8_t>, 2> lastOutput;
    std::deque<PlayedBuffer> played;
    // The whole first image of the last buffer of output queues 0 and 2,
    // kept while keepPictures is on.
    bool keepPictures = false;
    std::array<std::vector<std::uint8_t>, 2> lastPictures;
    // VTR control and emulation, security device, small state.
    std::map<std::uint32_t, std::int32_t> vtrMaster;
    std::map<std::uint32_t, std::int32_t> vtrSlave;
    std::int32_t slaveMode = 0;
    std::vector<std::array<std::int32_t, 8>> displayList;
    std::array<std::int32_t, 5> zoom{};
    std::string overlayText;
    std::int32_t keyIndex = 0;
    std::int32_t keyFlags = 0;
    std::vector<std::uint8_t> key;  // never logged
    std::uint64_t randomState = 0x9e3779b97f4a7c15ull;
    std::vector<std::uint8_t> syncData;
    // Multi-device blocks: handed out as master, taken as slave; the last
    // block taken.
    int syncMasterBlocks = 0;
    int syncSlaveBlocks = 0;
    std::vector<std::uint8_t> syncLastSlaveBlock;
    std::vector<std::uint8_t> caption;
    std::vector<std::string> debugLog;
    // What the driver logged since the last debug dump (request 38), which
    // hands it out once.
    std::string dumpPending;
    std::array<std::int32_t, 3> pulldown{};
    // Debug text the driver holds until the debug-print request hands it
    // out (the profile's debugtext, status answers, test additions).
    std::string pendingDebug;
    // Render coprocessor: its opens, the board memory it granted by memory
    // handle, the context parameters (request 137) and the issues it ran.
    int renderOpens = 0;
    std::uint64_t renderReserved = 0;
    std::map<std::uint32_t, Allocation> renderMemory;
    std::uint32_t nextRenderHandle = 1;
    std::map<std::uint32_t, std::int32_t> renderParams;
    int renderIssues = 0;
    // The last JPEG 2000 encoder parameter request (123), as sent.
    std::vector<std::uint8_t> encoderParameters;
    // One line per command list carried out or refused (the last 256).
    std::deque<std::string> renderLog;
};

// One open device file.
struct Handle {
    int id = -1;
    Device* device = nullptr;
    bool handshakeDone = false;
    std::int32_t requestVersion = kLibraryRequestVersion;
    int channel = 0;  // as sent: parsed number plus 1, 0 none
    int region3Mappings = 0;
    std::set<int> windowsMapped;
    bool vdcpMapped = false;
    int inFlight = 0;  // requests the board works on outside its lock
    int renderOpens = 0;
};

// Render: a command list whose moment has come, waiting for the render
// thread.
enum class PendingKind { Open, Vsync, QueueVsync, SyncBlock, Delayed, Render, Never };

struct Pending {
    PendingKind kind = PendingKind::Never;
    int handle = -1;
    Overlapped* overlapped = nullptr;
    std::uint8_t* record = nullptr;
    std::uint32_t size = 0;
    std::uint32_t ioctl = 0;
    std::chrono::steady_clock::time_point due;
    bool injected = false;  // completes with the injected result as written
    long long trace = -1;   // sequence number in the trace, or -1
    // The caller gave no overlapped record and waits in Submit on
    // mSyncDone; its overlapped record has no event.
    bool caller = false;
};

struct Injection {
    std::int32_t result = 0;
    int times = -1;
    bool pending = false;
};

// Work that a request leaves to be done outside the board's lock.
struct CopyJob {
    void* to = nullptr;
    const void* from = nullptr;
    std::size_t bytes = 0;
};

enum class Outcome { Completed, Pending, Copy };

// A command list as the render thread carries it out (SimBoardRender.cpp).
struct RenderJob;

class Board {
public:
    static Board& Instance();

    DeviceHandle Open(const char* path, int* error);
    SubmitStatus Submit(DeviceHandle device, std::uint32_t ioctl, void* record, std::uint32_t size,
                        Overlapped* overlapped, int* error);
    bool Cancel(DeviceHandle device, Overlapped* overlapped);
    bool Close(DeviceHandle device);

    // Controls (SimBoard.h), each under the lock.
    bool LoadProfile(const std::string& text, std::string* error);
    bool Unload();
    void ResetControls();
    BoardCounters Counters();
    void SetTrace(bool on);
    std::vector<TraceEntry> Trace();
    void ClearTrace();
    void InjectResult(std::uint32_t code, std::int32_t result, int times, bool pending);
    void InjectReplyWord(std::uint32_t code, std::uint32_t offset, std::int32_t value);
    void SetLatency(std::uint32_t code, std::chrono::microseconds delay);
    void SetNeverComplete(std::uint32_t code, bool never);
    void SetAccessDenied(const std::string& device, bool denied);
    bool Tick(const std::string& device, int count);
    std::uint64_t Msc(const std::string& device);
    bool Option(const std::string& device, std::uint32_t code, std::int32_t* value);
    bool JackOption(const std::string& device, int jack, std::uint32_t code, std::int32_t* value);
    bool SetJackQuery(const std::string& device, int jack, std::uint32_t code, std::int32_t value);
    std::uint8_t* Memory(const std::string& device, std::uint64_t* size);
    std::vector<PlayedBuffer> Played(const std::string& device);
    void KeepPlayedPictures(const std::string& device, bool keep);
    std::vector<std::uint8_t> LastPlayedPicture(const std::string& device, int queue);
    void SetDisplayList(const std::string& device, const std::vector<std::array<std::int32_t, 8>>& entries);
    std::vector<std::string> DebugLog(const std::string& device);
    void SetRenderDelays(const std::vector<std::chrono::microseconds>& delays);
    std::vector<std::string> RenderLog(const std::string& device);
    SyncBlocks Sync(const std::string& device);
    bool AppendDebugText(const std::string& device, const std::string& text);
    bool AppendDumpText(const std::string& device, const std::string& text);

private:
    Board() = default;

    // All below run under mMutex.
    bool EnsureProfile();
    Device* FindDevice(const std::string& name);
    // Checks and carries out one request. fresh: just submitted (test
    // controls apply); false when a delayed request is carried out.
    Outcome Dispatch(Handle& h, std::uint32_t ioctl, std::uint8_t* r, std::uint32_t size, PendingKind& kind,
                     CopyJob& copy, bool& injected, bool fresh);
    void BuildDevices();
    Outcome Handshake(Handle& h, std::uint8_t* r, PendingKind& kind);
    void Finish(Pending& p, bool cancelled);
    void FinishTrace(long long trace, const std::uint8_t* record, std::uint32_t size, bool cancelled);
    void ApplyReplyInjections(std::uint8_t* r, std::uint32_t size);
    void TickDevice(Device& d);
    void PlayQueue(Device& d, int channel, Queue& q);
    void ComposeEntry(Device& d, const QueueEntry& e);
    void ReleaseHandleResources(Handle& h);
    void StartWorker();
    void WorkerLoop(std::uint64_t generation);
    // The render thread: carries out the command lists whose moment has
    // come, one at a time in that order, their codec work without the lock.
    void RenderLoop(std::uint64_t generation);
    bool DeviceHasHandles(const Device& d) const;
    int RealtimeFps(const Device& d) const;

    // Requests (SimBoardRequests.cpp).
    Outcome Options(Handle& h, std::uint8_t* r);
    Outcome Query(Handle& h, std::uint8_t* r);
    Outcome JackRequest(Handle& h, std::uint8_t* r);
    Outcome Security(Handle& h, std::uint32_t code, std::uint8_t* r);
    Outcome Control(Handle& h, std::uint32_t code, std::uint8_t* r);
    Outcome Serial(Handle& h, std::uint8_t* r, PendingKind& kind);
    void FillSyncBlock(Device& d, std::uint8_t* r);
    Outcome TimeRequest(Handle& h, std::uint32_t code, std::uint8_t* r, PendingKind& kind);
    Outcome Debug(Handle& h, std::uint32_t code, std::uint8_t* r);
    // Diagnostic requests (SimBoardDiagnostics.cpp): driver status, debug
    // print, PCI configuration space, monitor EDID.
    void BuildPci();
    void AddDebugText(Device& d, const std::string& text);
    Outcome DriverStatus(Handle& h, std::uint8_t* r);
    Outcome DebugPrint(Handle& h, std::uint8_t* r);
    Outcome PciConfig(Handle& h, std::uint8_t* r);
    Outcome MonitorInfo(Handle& h, std::uint8_t* r);
    // Memory, DMA and queues (SimBoardMemory.cpp).
    bool EnsureMemory(Device& d);
    Outcome Mapping(Handle& h, std::uint8_t* r);
    Outcome Dma(Handle& h, std::uint8_t* r, CopyJob& copy);
    Outcome QueueControl(Handle& h, std::uint8_t* r);
    Outcome QueueBuffer(Handle& h, std::uint32_t code, std::uint8_t* r);
    Outcome QueueReady(Handle& h, std::uint8_t* r);
    Outcome QueueVsync(Handle& h, std::uint8_t* r, PendingKind& kind);
    bool Allocate(Device& d, std::uint64_t size, std::uint64_t& offset);
    // Render coprocessor (SimBoardRender.cpp).
    Outcome Render(Handle& h, std::uint32_t code, std::uint8_t* r, PendingKind& kind, bool fresh);
    // Carries out a command list. With a lock, it is released while the
    // list's codec work runs and held again on return; the caller keeps
    // the handle open meanwhile.
    std::int32_t RenderIssue(Device& d, const std::uint8_t* r, std::unique_lock<std::mutex>* lock);
    // Under the lock: checks the list, reads its items and copies what the
    // work reads. False when the list is refused (result set).
    bool PrepareRender(Device& d, const std::uint8_t* r, RenderJob& job, std::int32_t& result);
    // Under the lock: writes the work's results into board memory, the
    // window and the render log; the list's result.
    std::int32_t PublishRender(Device& d, RenderJob& job);
    void Release(Device& d, const Allocation& a);
    bool InBoardMemory(const Device& d, std::uint64_t offset, std::uint64_t bytes) const;
    void FillVsyncReply(Device& d, std::uint8_t* r);
    void FillQueueVsyncReply(Device& d, Queue* q, std::uint8_t* r);

    // Helpers shared by the request files.
    Jack* FindJack(Handle& h, std::uint32_t index);
    // A mode in raster-index form (bit 15) names the device's raster at that
    // index of its raster list: the mode with that raster code. Other modes,
    // and an index past the list, come back unchanged.
    std::int32_t ResolveRasterIndex(const Device& d, std::int32_t mode) const;
    bool VideoModeAvailable(const Device& d, std::uint32_t mode) const;
    const RasterProfile* RasterOf(std::uint32_t mode) const;
    bool JackQuery(Handle& h, Jack& jack, std::uint32_t code, std::int32_t param, std::int32_t& answer);
    std::uint64_t NowUs() const;
    void BoardLog(int level, const std::string& text);

    std::mutex mMutex;
    std::condition_variable mWorkerWake;
    std::condition_variable mIdle;  // a handle's in-flight count fell
    // A pending request of a caller that gave no overlapped record finished.
    std::condition_variable mSyncDone;
    bool mProfileLoaded = false;
    BoardProfile mProfile;
    std::vector<std::unique_ptr<Device>> mDevices;
    std::map<int, std::unique_ptr<Handle>> mHandles;
    int mNextHandle = 1;
    std::list<Pending> mPending;
    // Configuration space of the PCI functions by bus << 8 | device << 3 |
    // function, from the profile.
    std::map<std::uint32_t, std::vector<std::uint8_t>> mPciConfig;
    std::thread mWorker;
    std::thread mRenderWorker;
    std::condition_variable mRenderWake;
    // Command lists the render thread works on now (still pending to
    // their callers).
    int mRendering = 0;
    std::uint64_t mWorkerGeneration = 0;

    // Test controls.
    std::map<std::uint32_t, std::deque<Injection>> mInjections;
    std::map<std::uint32_t, std::vector<std::pair<std::uint32_t, std::int32_t>>> mReplyWords;
    std::map<std::uint32_t, std::chrono::microseconds> mLatency;
    // Delays of the next render issues, one each in the order issued.
    std::deque<std::chrono::microseconds> mRenderDelays;
    std::set<std::uint32_t> mNever;
    std::set<std::string> mDenied;
    bool mTraceOn = false;
    std::vector<TraceEntry> mTrace;
    long long mTraceFirst = 0;  // sequence number of mTrace[0]
    int mLeakedAtClose = 0;
    int mDoubleFrees = 0;

    friend class SimBoard;
};

}  // namespace sim
}  // namespace qemboard
