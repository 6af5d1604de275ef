// The simulated board's core: device files and handles, the request check,
// pending requests with their completion and cancel, the vertical-sync
// clock and its worker thread, the render thread that carries out command
// lists, and the test controls.
#include "platform/board/SimBoardModel.h"

#include "platform/qemlog/QemLog.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <poll.h>
#include <unistd.h>

namespace qemboard {

// --- Event ------------------------------------------------------------------

Event::~Event()
{
    Destroy();
}

bool Event::Create(bool autoReset)
{
    if (mFd >= 0)
        return true;
    mFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    mAutoReset = autoReset;
    return mFd >= 0;
}

bool Event::Consume() const
{
    if (!mAutoReset)
        return true;
    // Reading the counter resets it: of several waiters woken by one Set,
    // only the one whose read succeeds returns signalled.
    std::uint64_t value = 0;
    ssize_t n;
    do {
        n = ::read(mFd, &value, sizeof value);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof value);
}

void Event::Destroy()
{
    if (mFd >= 0) {
        ::close(mFd);
        mFd = -1;
    }
}

void Event::Set()
{
    if (mFd < 0)
        return;
    // The counter only has to be non-zero: a second Set while signalled
    // changes nothing that a waiter could see.
    const std::uint64_t one = 1;
    ssize_t n;
    do {
        n = ::write(mFd, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
}

void Event::Reset()
{
    if (mFd < 0)
        return;
    std::uint64_t value = 0;
    ssize_t n;
    do {
        n = ::read(mFd, &value, sizeof value);
    } while (n < 0 && errno == EINTR);
}

bool Event::Wait(int timeoutMs) const
{
    if (mFd < 0)
        return false;
    pollfd p{mFd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = timeoutMs;
        if (timeoutMs > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        const int n = ::poll(&p, 1, wait);
        if (n > 0) {
            if (!(p.revents & POLLIN))
                return false;
            if (Consume())
                return true;
            if (timeoutMs == 0)
                return false;
            continue;
        }
        if (n == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

int Event::WaitAny(const Event* const* events, int count, int timeoutMs)
{
    if (!events || count <= 0 || count > kMaxWaitEvents)
        return -2;
    pollfd p[kMaxWaitEvents];
    for (int i = 0; i < count; ++i) {
        if (!events[i] || events[i]->mFd < 0)
            return -2;
        p[i] = pollfd{events[i]->mFd, POLLIN, 0};
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = timeoutMs;
        if (timeoutMs > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        const int n = ::poll(p, static_cast<nfds_t>(count), wait);
        if (n > 0) {
            bool taken = false;
            for (int i = 0; i < count; ++i) {
                if (!(p[i].revents & POLLIN))
                    continue;
                if (events[i]->Consume())
                    return i;
                taken = true;  // another waiter took this auto-reset event
            }
            if (!taken)
                return -2;
            if (timeoutMs == 0)
                return -1;
            continue;
        }
        if (n == 0)
            return -1;
        if (errno != EINTR)
            return -2;
    }
}

// --- transport ----------------------------------------------------------------

DeviceHandle DeviceOpen(const char* path, int* error)
{
    return sim::Board::Instance().Open(path, error);
}

SubmitStatus DeviceSubmit(DeviceHandle device, std::uint32_t ioctl, void* record, std::uint32_t size,
                          Overlapped* overlapped, int* error)
{
    return sim::Board::Instance().Submit(device, ioctl, record, size, overlapped, error);
}

WaitStatus DeviceWait(DeviceHandle device, Overlapped* overlapped, int timeoutMs)
{
    (void)device;
    if (!overlapped || overlapped->state.load(std::memory_order_acquire) == 0)
        return WaitStatus::Failed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        // The board writes the record, sets the event, then the state.
        if (overlapped->state.load(std::memory_order_acquire) == 2)
            return overlapped->error == ECANCELED ? WaitStatus::Cancelled : WaitStatus::Finished;
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return WaitStatus::TimedOut;
            wait = static_cast<int>(left.count());
        }
        if (!overlapped->event.Wait(wait) && !overlapped->event.Valid())
            return WaitStatus::Failed;
    }
}

bool DeviceCancel(DeviceHandle device, Overlapped* overlapped)
{
    return sim::Board::Instance().Cancel(device, overlapped);
}

bool DeviceClose(DeviceHandle device)
{
    return sim::Board::Instance().Close(device);
}

namespace sim {

namespace {

constexpr const char* kModule = "board";

// The size each request code needs; 0 for codes the board does not know.
std::uint32_t RecordSize(std::uint32_t code)
{
    switch (code) {
    case 15: return 64;
    case 16: return 176;
    case 24: return 120;
    case 28: return 24;
    case kDriverStatusRequest: return 20;
    case kDebugPrintRequest: return kDebugPrintRecord;
    case kPciConfigRequest: return 64;
    case kMonitorInfoRequest: return kMonitorInfoRecord;
    case 38: return 536;
    case 39: return 536;
    case 41: return 36;
    case 61: return 100;
    case 64: return 388;
    case 65: return 1056;
    case 71: return 32;
    case 74: return 28;
    case 77: return 80;
    case 79: return 48;
    case 86: return 52;
    case 87: return 732;
    case 88: return 104;
    case 89: return 224;
    case 90: return 68;
    case 93: return 2128;
    case 94: return 68;
    case 98: return 312;
    case 102: return 92;
    case 105: return 76;
    case 122: return 284;
    case 124: return 160;
    case 128: return 80;
    case 129: return 560;
    case 130: return 560;
    case 136: return 2128;
    case 149: return 1104;
    case 156: return 144;
    case 116: case 117: return 36;
    case 118: return 80;
    case 120: case 121: return 64;
    case 123: return 732;
    case 133: return 308;
    case 137: case 138: return 40;
    case 155: return 144;
    default: return 0;
    }
}

bool IsRenderCode(std::uint32_t code)
{
    switch (code) {
    case 116: case 117: case 118: case 120: case 121: case 123: case 133: case 137: case 138: case 155:
        return true;
    default:
        return false;
    }
}

// "\\.\NAME" or "NAME" to NAME.
std::string DeviceName(const char* path)
{
    std::string p = path ? path : "";
    if (p.size() >= 4 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/') && p[2] == '.' &&
        (p[3] == '\\' || p[3] == '/'))
        p = p.substr(4);
    return p;
}

}  // namespace

Board& Board::Instance()
{
    // Never destroyed: handles may still be closed during static destruction.
    static Board* board = new Board;
    return *board;
}

void Board::BoardLog(int level, const std::string& text)
{
    QemCore::Log(level, 0, kModule, text.c_str(), __FILE__, __LINE__, "SimBoard");
}

std::uint64_t Board::NowUs() const
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

bool Board::EnsureProfile()
{
    if (mProfileLoaded)
        return true;
    const char* path = std::getenv(kProfileVariable);
    if (!path || !*path) {
        BoardLog(QemCore::LogNotice, std::string("no board profile: ") + kProfileVariable + " is not set");
        return false;
    }
    std::ifstream file(path);
    if (!file) {
        BoardLog(QemCore::LogError, std::string("board profile ") + path + " cannot be read");
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    BoardProfile profile;
    std::string error;
    if (!ParseBoardProfile(text.str(), profile, error)) {
        BoardLog(QemCore::LogError, std::string("board profile ") + path + " refused: " + error);
        return false;
    }
    mProfile = std::move(profile);
    mProfileLoaded = true;
    BuildDevices();
    return true;
}

void Board::BuildDevices()
{
    mDevices.clear();
    for (const DeviceProfile& dp : mProfile.devices) {
        auto d = std::make_unique<Device>();
        d->profile = dp;
        d->options = dp.options;
        std::uint32_t mode = dp.videoMode;
        if (!dp.hasVideoMode)
            mode = 0x40000000u | static_cast<std::uint32_t>(dp.rasters.empty() ? 0 : dp.rasters[0]);
        for (const JackProfile& jp : dp.jacks) {
            Jack jack;
            jack.name = jp.name;
            jack.options = jp.options;
            jack.queries = jp.queries;
            if (!jack.options.count(68))
                jack.options[68] = static_cast<std::int32_t>(mode);
            d->jacks.push_back(std::move(jack));
        }
        if (!d->options.count(68))
            d->options[68] = d->jacks.empty() ? static_cast<std::int32_t>(mode) : d->jacks[0].options[68];
        d->pendingDebug = dp.debugText;
        mDevices.push_back(std::move(d));
    }
    BuildPci();
}

Device* Board::FindDevice(const std::string& name)
{
    for (auto& d : mDevices) {
        if (d->profile.name == name)
            return d.get();
    }
    return nullptr;
}

const RasterProfile* Board::RasterOf(std::uint32_t mode) const
{
    const auto it = mProfile.rasters.find(static_cast<int>(mode & 0x1fff));
    return it == mProfile.rasters.end() ? nullptr : &it->second;
}

bool Board::DeviceHasHandles(const Device& d) const
{
    for (const auto& [id, h] : mHandles) {
        if (h->device == &d)
            return true;
    }
    return false;
}

int Board::RealtimeFps(const Device& d) const
{
    const auto mode = d.jacks.empty() ? d.options.find(68) : d.jacks[0].options.find(68);
    const auto end = d.jacks.empty() ? d.options.end() : d.jacks[0].options.end();
    if (mode != end) {
        if (const RasterProfile* raster = RasterOf(static_cast<std::uint32_t>(mode->second)))
            return raster->fps;
    }
    return 25;
}

// --- open, submit, cancel, close ------------------------------------------------

DeviceHandle Board::Open(const char* path, int* error)
{
    int dummy = 0;
    if (!error)
        error = &dummy;
    std::unique_lock lock(mMutex);
    const std::string name = DeviceName(path);
    if (!EnsureProfile()) {
        *error = ENOENT;
        return InvalidDevice;
    }
    Device* d = FindDevice(name);
    if (!d) {
        *error = ENOENT;
        return InvalidDevice;
    }
    if (mDenied.count(name)) {
        BoardLog(QemCore::LogWarning, "open of " + name + " refused: access denied");
        *error = EACCES;
        return InvalidDevice;
    }
    if (mHandles.size() >= 1024) {
        *error = EMFILE;
        return InvalidDevice;
    }
    auto h = std::make_unique<Handle>();
    h->id = mNextHandle++;
    if (mNextHandle > 0x3fffffff)
        mNextHandle = 1;
    h->device = d;
    const int id = h->id;
    mHandles[id] = std::move(h);
    if (!d->clockStarted) {
        d->clockStarted = true;
        d->ust = NowUs();
        d->nextTick = std::chrono::steady_clock::now() + std::chrono::microseconds(1000000 / RealtimeFps(*d));
    }
    StartWorker();
    return id;
}

void Board::ApplyReplyInjections(std::uint8_t* r, std::uint32_t size)
{
    const auto it = mReplyWords.find(Get32(r, 8));
    if (it == mReplyWords.end())
        return;
    for (const auto& [offset, value] : it->second) {
        if (offset + 4 <= size)
            Put32(r, offset, static_cast<std::uint32_t>(value));
    }
}

void Board::FinishTrace(long long trace, const std::uint8_t* record, std::uint32_t size, bool cancelled)
{
    // A trace cleared since the request came leaves nothing to finish.
    if (trace < mTraceFirst || trace - mTraceFirst >= static_cast<long long>(mTrace.size()))
        return;
    TraceEntry& t = mTrace[static_cast<std::size_t>(trace - mTraceFirst)];
    t.cancelled = cancelled;
    t.finished = !cancelled;
    if (!cancelled) {
        t.result = GetI32(record, 12);
        t.reply.assign(record, record + size);
    }
}

void Board::Finish(Pending& p, bool cancelled)
{
    if (!cancelled)
        ApplyReplyInjections(p.record, p.size);
    FinishTrace(p.trace, p.record, p.size, cancelled);
    p.overlapped->error = cancelled ? ECANCELED : 0;
    // The state comes last: a waiter that sees it may at once destroy the
    // overlapped record with its event.
    p.overlapped->event.Set();
    p.overlapped->state.store(2, std::memory_order_release);
    if (p.caller)
        mSyncDone.notify_all();
}

SubmitStatus Board::Submit(DeviceHandle device, std::uint32_t ioctl, void* record, std::uint32_t size,
                           Overlapped* overlapped, int* error)
{
    int dummy = 0;
    if (!error)
        error = &dummy;
    // A caller that gives no overlapped record waits here for a request
    // that goes pending, on mSyncDone under the board's lock (every finish
    // happens under it). Its overlapped record gets no event: most such
    // requests finish at once, and an eventfd per request made each of them
    // cost two more system calls.
    Overlapped local;
    Overlapped* ov = overlapped;
    std::unique_lock lock(mMutex);
    const auto hit = mHandles.find(device);
    if (hit == mHandles.end()) {
        *error = EBADF;
        return SubmitStatus::Failed;
    }
    Handle& h = *hit->second;
    if ((ioctl != IoctlRequest && ioctl != IoctlRequestAsync) || !record || size < 16) {
        BoardLog(QemCore::LogWarning, "request refused: I/O control code " + std::to_string(ioctl) +
                                          " or a record of " + std::to_string(size) + " bytes");
        *error = EINVAL;
        return SubmitStatus::Failed;
    }
    if (!ov)
        ov = &local;
    auto* r = static_cast<std::uint8_t*>(record);
    long long trace = -1;
    if (mTraceOn) {
        TraceEntry t;
        t.device = h.device->profile.name;
        t.handle = h.id;
        t.ioctl = ioctl;
        t.size = size;
        t.code = Get32(r, 8);
        t.version = GetI32(r, 4);
        t.subcode = size >= 20 ? Get32(r, 16) : 0;
        t.request.assign(r, r + size);
        mTrace.push_back(std::move(t));
        trace = mTraceFirst + static_cast<long long>(mTrace.size()) - 1;
    }
    ov->error = 0;
    ov->state.store(1, std::memory_order_relaxed);

    PendingKind kind = PendingKind::Never;
    CopyJob copy;
    bool injected = false;
    Outcome outcome = Dispatch(h, ioctl, r, size, kind, copy, injected, true);
    if (outcome == Outcome::Copy) {
        // Large copies run without the lock, so that the other direction's
        // DMA and every other request go on meanwhile; close waits for them.
        ++h.inFlight;
        lock.unlock();
        std::memcpy(copy.to, copy.from, copy.bytes);
        lock.lock();
        --h.inFlight;
        mIdle.notify_all();
        outcome = Outcome::Completed;
    }
    if (outcome == Outcome::Completed) {
        // Finished at once: the caller has its answer and waits for nothing,
        // so the event is left alone (DeviceWait reads the state first).
        ApplyReplyInjections(r, size);
        FinishTrace(trace, r, size, false);
        ov->state.store(2, std::memory_order_release);
        return SubmitStatus::Completed;
    }
    // The event tells when the pending request finishes.
    ov->event.Reset();
    Pending p;
    p.kind = kind;
    p.handle = h.id;
    p.overlapped = ov;
    p.record = r;
    p.size = size;
    p.ioctl = ioctl;
    p.trace = trace;
    p.caller = ov == &local;
    if (kind == PendingKind::Delayed) {
        // An injected answer completes 1 ms later as written; a request
        // with a latency is carried out when its delay has passed.
        p.injected = injected;
        const auto latency = mLatency.find(Get32(r, 8));
        p.due = std::chrono::steady_clock::now() +
                (injected || latency == mLatency.end() ? std::chrono::microseconds(1000) : latency->second);
        if (!injected && Get32(r, 8) == 118 && !mRenderDelays.empty()) {
            p.due = std::chrono::steady_clock::now() + mRenderDelays.front();
            mRenderDelays.pop_front();
        }
    }
    mPending.push_back(p);
    mWorkerWake.notify_all();
    if (ov != &local)
        return SubmitStatus::Pending;
    mSyncDone.wait(lock, [&] { return local.state.load(std::memory_order_acquire) == 2; });
    if (local.error == ECANCELED) {
        *error = ECANCELED;
        return SubmitStatus::Failed;
    }
    return SubmitStatus::Completed;
}

Outcome Board::Dispatch(Handle& h, std::uint32_t ioctl, std::uint8_t* r, std::uint32_t size, PendingKind& kind,
                        CopyJob& copy, bool& injected, bool fresh)
{
    const std::uint32_t code = Get32(r, 8);
    const std::string& device = h.device->profile.name;
    auto refuse = [&](std::int32_t result, const std::string& why) {
        BoardLog(QemCore::LogWarning, device + ": request " + std::to_string(code) + " refused (" +
                                          std::to_string(result) + "): " + why);
        Put32(r, 12, static_cast<std::uint32_t>(result));
        return Outcome::Completed;
    };
    // The checks run when the request arrives; a delayed request is
    // carried out later as it was accepted.
    if (fresh) {
        if (Get32(r, 0) != size)
            return refuse(kBufferSize, "size word " + std::to_string(Get32(r, 0)) + " but " + std::to_string(size) +
                                           " bytes transferred");
        if (IsRenderCode(code) && !h.device->profile.render)
            return refuse(kNotImplemented, "the board has no render coprocessor");
        const std::uint32_t need = RecordSize(code);
        if (need == 0)
            return refuse(kNotImplemented, "unknown request code");
        if (size < need)
            return refuse(kBufferSize, "record of " + std::to_string(size) + " bytes, the request needs " +
                                           std::to_string(need));
        const std::int32_t version = GetI32(r, 4);
        if (code == 15 && !h.handshakeDone) {
            if (version != kLibraryRequestVersion)
                return refuse(kVersion, "handshake with request version " + std::to_string(version));
        } else if (!h.handshakeDone) {
            return refuse(kProgram, "request before the open handshake");
        } else if (version != h.requestVersion) {
            return refuse(kVersion, "request version " + std::to_string(version) + ", negotiated " +
                                        std::to_string(h.requestVersion));
        }
        if (mNever.count(code)) {
            kind = PendingKind::Never;
            return Outcome::Pending;
        }
        const auto inj = mInjections.find(code);
        if (inj != mInjections.end() && !inj->second.empty()) {
            Injection& front = inj->second.front();
            const Injection use = front;
            if (front.times > 0 && --front.times == 0)
                inj->second.pop_front();
            Put32(r, 12, static_cast<std::uint32_t>(use.result));
            injected = true;
            if (use.pending) {
                kind = PendingKind::Delayed;
                return Outcome::Pending;
            }
            return Outcome::Completed;
        }
        if (mLatency.count(code)) {
            kind = PendingKind::Delayed;
            return Outcome::Pending;
        }
    }
    Put32(r, 12, 0);
    switch (code) {
    case 15: return Handshake(h, r, kind);
    case 16: case 61: return TimeRequest(h, code, r, kind);
    case 24: case 28: case 64: case 93: case 94: case 98: case 105: case 128: case 136: case 149:
        return Control(h, code, r);
    case 38: case 39: return Debug(h, code, r);
    case kDriverStatusRequest: return DriverStatus(h, r);
    case kDebugPrintRequest: return DebugPrint(h, r);
    case kPciConfigRequest: return PciConfig(h, r);
    case kMonitorInfoRequest: return MonitorInfo(h, r);
    case 41: case 71: return Options(h, r);
    case 65: return Serial(h, r, kind);
    case 74: return Query(h, r);
    case 77: return Dma(h, r, copy);
    case 79: case 156: return Mapping(h, r);
    case 86: return QueueControl(h, r);
    case 87: case 88: return QueueBuffer(h, code, r);
    case 89: return QueueVsync(h, r, kind);
    case 90: return QueueReady(h, r);
    case 102: return JackRequest(h, r);
    case 122: case 124: case 129: case 130: return Security(h, code, r);
    case 116: case 117: case 118: case 120: case 121: case 123: case 133: case 137: case 138: case 155:
        return Render(h, code, r, kind, fresh);
    default: break;
    }
    (void)ioctl;
    return refuse(kNotImplemented, "no handler");
}

Outcome Board::Handshake(Handle& h, std::uint8_t* r, PendingKind& kind)
{
    const DeviceProfile& p = h.device->profile;
    if (h.handshakeDone) {
        Put32(r, 12, kAlreadyOpened);
        return Outcome::Completed;
    }
    const std::int32_t program = GetI32(r, 16);
    const std::int32_t channel = GetI32(r, 52);
    if (channel < 0 || channel > p.channels) {
        BoardLog(QemCore::LogWarning, p.name + ": handshake for channel " + std::to_string(channel - 1) +
                                          " of a board with " + std::to_string(p.channels));
        Put32(r, 12, kIoChannelInvalid);
        return Outcome::Completed;
    }
    Put32(r, 24, static_cast<std::uint32_t>(p.requestVersion));
    Put32(r, 32, static_cast<std::uint32_t>(p.boardType));
    Put32(r, 36, p.driverVersion);
    Put32(r, 40, static_cast<std::uint32_t>(p.channels));
    Put32(r, 44, static_cast<std::uint32_t>(p.deviceType));
    Put32(r, 56, p.dmaAlternate ? 1u : 0u);
    h.handshakeDone = true;
    h.requestVersion = p.requestVersion;
    h.channel = channel;
    if (program == 14) {
        // A diagnostic open: answered at once, nothing stays pending.
        Put32(r, 12, kOk);
        return Outcome::Completed;
    }
    Put32(r, 12, static_cast<std::uint32_t>(kActive));
    kind = PendingKind::Open;
    return Outcome::Pending;
}

bool Board::Cancel(DeviceHandle device, Overlapped* overlapped)
{
    std::lock_guard lock(mMutex);
    if (!mHandles.count(device))
        return false;
    for (auto it = mPending.begin(); it != mPending.end();) {
        if (it->handle == device && (!overlapped || it->overlapped == overlapped)) {
            Finish(*it, true);
            it = mPending.erase(it);
        } else {
            ++it;
        }
    }
    return true;
}

void Board::ReleaseHandleResources(Handle& h)
{
    Device& d = *h.device;
    int leaked = h.region3Mappings + static_cast<int>(h.windowsMapped.size()) + (h.vdcpMapped ? 1 : 0);
    for (auto it = d.queues.begin(); it != d.queues.end();) {
        if (it->second.owner == h.id) {
            leaked += 1 + static_cast<int>(it->second.buffers.size());
            for (const auto& [handle, a] : it->second.buffers)
                Release(d, a);
            it = d.queues.erase(it);
        } else {
            ++it;
        }
    }
    if (leaked > 0) {
        BoardLog(QemCore::LogWarning, d.profile.name + ": handle closed holding " + std::to_string(leaked) +
                                          " mappings, queues or buffers; released");
        mLeakedAtClose += leaked;
    }
    h.region3Mappings = 0;
    h.windowsMapped.clear();
    h.vdcpMapped = false;
}

bool Board::Close(DeviceHandle device)
{
    std::thread stopped;
    std::thread stoppedRender;
    {
        std::unique_lock lock(mMutex);
        const auto it = mHandles.find(device);
        if (it == mHandles.end())
            return false;
        Handle& h = *it->second;
        for (auto p = mPending.begin(); p != mPending.end();) {
            if (p->handle == device) {
                Finish(*p, true);
                p = mPending.erase(p);
            } else {
                ++p;
            }
        }
        mIdle.wait(lock, [&] { return h.inFlight == 0; });
        ReleaseHandleResources(h);
        mHandles.erase(it);
        if (mHandles.empty() && mWorker.joinable()) {
            // A new generation tells this worker and the render thread to
            // end; threads started by a later open have a generation of
            // their own.
            ++mWorkerGeneration;
            mWorkerWake.notify_all();
            mRenderWake.notify_all();
            stopped = std::move(mWorker);
            stoppedRender = std::move(mRenderWorker);
        }
    }
    if (stopped.joinable())
        stopped.join();
    if (stoppedRender.joinable())
        stoppedRender.join();
    return true;
}

// --- clock and worker -------------------------------------------------------------

void Board::StartWorker()
{
    if (mWorker.joinable())
        return;
    const std::uint64_t generation = ++mWorkerGeneration;
    mWorker = std::thread([this, generation] { WorkerLoop(generation); });
    mRenderWorker = std::thread([this, generation] { RenderLoop(generation); });
}

void Board::WorkerLoop(std::uint64_t generation)
{
    std::unique_lock lock(mMutex);
    while (generation == mWorkerGeneration) {
        const auto now = std::chrono::steady_clock::now();
        auto next = now + std::chrono::seconds(1);
        for (auto& d : mDevices) {
            if (!d->profile.realtimeClock || !d->clockStarted || !DeviceHasHandles(*d))
                continue;
            if (now >= d->nextTick) {
                TickDevice(*d);
                const auto period = std::chrono::microseconds(1000000 / RealtimeFps(*d));
                d->nextTick += period;
                if (d->nextTick <= now)
                    d->nextTick = now + period;
            }
            next = std::min(next, d->nextTick);
        }
        for (auto it = mPending.begin(); it != mPending.end();) {
            if (it->kind != PendingKind::Delayed) {
                ++it;
                continue;
            }
            if (it->due > now) {
                next = std::min(next, it->due);
                ++it;
                continue;
            }
            Pending p = *it;
            it = mPending.erase(it);
            if (!mHandles.count(p.handle))
                continue;
            if (!p.injected && Get32(p.record, 8) == 118) {
                // A command list goes to the render thread, in the order
                // their moments come: its codec work may take seconds, and
                // the clock and the other requests go on meanwhile.
                p.kind = PendingKind::Render;
                mPending.push_back(p);
                mRenderWake.notify_all();
                continue;
            }
            if (!p.injected) {
                PendingKind kind = PendingKind::Never;
                CopyJob copy;
                Handle& h = *mHandles[p.handle];
                bool injected = false;
                // Carry the request out now, as if it had just arrived.
                const Outcome outcome = Dispatch(h, p.ioctl, p.record, p.size, kind, copy, injected, false);
                if (outcome == Outcome::Copy)
                    std::memcpy(copy.to, copy.from, copy.bytes);
                if (outcome == Outcome::Pending) {
                    p.kind = kind;
                    mPending.push_back(p);
                    continue;
                }
            }
            Finish(p, false);
        }
        mWorkerWake.wait_until(lock, next);
    }
}

void Board::RenderLoop(std::uint64_t generation)
{
    std::unique_lock lock(mMutex);
    while (generation == mWorkerGeneration) {
        const auto it = std::find_if(mPending.begin(), mPending.end(),
                                     [](const Pending& p) { return p.kind == PendingKind::Render; });
        if (it == mPending.end()) {
            mRenderWake.wait(lock);
            continue;
        }
        // Out of the pending list, as under the lock before: a cancel or a
        // close no longer reaches it, and the close waits for it.
        Pending p = *it;
        mPending.erase(it);
        const auto hit = mHandles.find(p.handle);
        if (hit == mHandles.end())
            continue;
        Handle& h = *hit->second;
        ++h.inFlight;
        ++mRendering;
        Put32(p.record, 12, static_cast<std::uint32_t>(RenderIssue(*h.device, p.record, &lock)));
        --mRendering;
        Finish(p, false);
        --h.inFlight;
        mIdle.notify_all();
    }
}

void Board::TickDevice(Device& d)
{
    ++d.msc;
    d.ust = NowUs();
    for (auto& [key, q] : d.queues)
        PlayQueue(d, key.first, q);
    for (auto it = mPending.begin(); it != mPending.end();) {
        const auto h = mHandles.find(it->handle);
        const bool mine = h != mHandles.end() && h->second->device == &d;
        if (mine && it->kind == PendingKind::Vsync) {
            FillVsyncReply(d, it->record);
            Finish(*it, false);
            it = mPending.erase(it);
        } else if (mine && it->kind == PendingKind::SyncBlock) {
            FillSyncBlock(d, it->record);
            Finish(*it, false);
            it = mPending.erase(it);
        } else if (mine && it->kind == PendingKind::QueueVsync) {
            const int number = GetI32(it->record, 16);
            const auto q = d.queues.find({h->second->channel, number});
            FillQueueVsyncReply(d, q == d.queues.end() ? nullptr : &q->second, it->record);
            Finish(*it, false);
            it = mPending.erase(it);
        } else {
            ++it;
        }
    }
}

// --- controls -------------------------------------------------------------------

bool Board::LoadProfile(const std::string& text, std::string* error)
{
    std::lock_guard lock(mMutex);
    std::string why;
    BoardProfile profile;
    if (!mHandles.empty()) {
        why = "device handles are open";
    } else if (ParseBoardProfile(text, profile, why)) {
        mProfile = std::move(profile);
        mProfileLoaded = true;
        BuildDevices();
        return true;
    }
    BoardLog(QemCore::LogError, "board profile refused: " + why);
    if (error)
        *error = why;
    return false;
}

bool Board::Unload()
{
    std::lock_guard lock(mMutex);
    if (!mHandles.empty()) {
        BoardLog(QemCore::LogError, "board profile not unloaded: device handles are open");
        return false;
    }
    mDevices.clear();
    mPciConfig.clear();
    mProfile = BoardProfile();
    mProfileLoaded = false;
    return true;
}

void Board::ResetControls()
{
    std::lock_guard lock(mMutex);
    mInjections.clear();
    mReplyWords.clear();
    mLatency.clear();
    mRenderDelays.clear();
    mNever.clear();
    mDenied.clear();
    mTraceOn = false;
    mTraceFirst += static_cast<long long>(mTrace.size());
    mTrace.clear();
    mLeakedAtClose = 0;
    mDoubleFrees = 0;
    for (const auto& d : mDevices) {
        d->keepPictures = false;
        for (auto& p : d->lastPictures)
            p.clear();
    }
}

BoardCounters Board::Counters()
{
    std::lock_guard lock(mMutex);
    BoardCounters c;
    c.openHandles = static_cast<int>(mHandles.size());
    for (const auto& [id, h] : mHandles)
        c.mappings += h->region3Mappings + static_cast<int>(h->windowsMapped.size()) + (h->vdcpMapped ? 1 : 0);
    for (const auto& d : mDevices) {
        for (const auto& [key, q] : d->queues) {
            ++c.openQueues;
            c.allocations += static_cast<int>(q.buffers.size());
        }
        c.allocations += static_cast<int>(d->renderMemory.size());
    }
    c.pendingRequests = static_cast<int>(mPending.size()) + mRendering;
    c.leakedAtClose = mLeakedAtClose;
    c.doubleFrees = mDoubleFrees;
    return c;
}

void Board::SetTrace(bool on)
{
    std::lock_guard lock(mMutex);
    mTraceOn = on;
}

std::vector<TraceEntry> Board::Trace()
{
    std::lock_guard lock(mMutex);
    return mTrace;
}

void Board::ClearTrace()
{
    std::lock_guard lock(mMutex);
    mTraceFirst += static_cast<long long>(mTrace.size());
    mTrace.clear();
}

void Board::InjectResult(std::uint32_t code, std::int32_t result, int times, bool pending)
{
    std::lock_guard lock(mMutex);
    if (times == 0)
        return;
    mInjections[code].push_back(Injection{result, times, pending});
}

void Board::InjectReplyWord(std::uint32_t code, std::uint32_t offset, std::int32_t value)
{
    std::lock_guard lock(mMutex);
    mReplyWords[code].emplace_back(offset, value);
}

void Board::SetLatency(std::uint32_t code, std::chrono::microseconds delay)
{
    std::lock_guard lock(mMutex);
    if (delay.count() <= 0)
        mLatency.erase(code);
    else
        mLatency[code] = delay;
}

void Board::SetNeverComplete(std::uint32_t code, bool never)
{
    std::lock_guard lock(mMutex);
    if (never)
        mNever.insert(code);
    else
        mNever.erase(code);
}

void Board::SetAccessDenied(const std::string& device, bool denied)
{
    std::lock_guard lock(mMutex);
    if (denied)
        mDenied.insert(device);
    else
        mDenied.erase(device);
}

bool Board::Tick(const std::string& device, int count)
{
    std::lock_guard lock(mMutex);
    Device* d = FindDevice(device);
    if (!d)
        return false;
    for (int i = 0; i < count; ++i)
        TickDevice(*d);
    return true;
}

std::uint64_t Board::Msc(const std::string& device)
{
    std::lock_guard lock(mMutex);
    Device* d = FindDevice(device);
    return d ? d->msc : 0;
}

bool Board::Option(const std::string& device, std::uint32_t code, std::int32_t* value)
{
    std::lock_guard lock(mMutex);
    Device* d = FindDevice(device);
    if (!d)
        return false;
    const auto it = d->options.find(code);
    if (it == d->options.end())
        return false;
    *value = it->second;
    return true;
}

bool Board::JackOption(const std::string& device, int jack, std::uint32_t code, std::int32_t* value)
{
    std::lock_guard lock(mMutex);
    Device* d = FindDevice(device);
    if (!d || jack < 0 || jack >= static_cast<int>(d->jacks.size()))
        return false;
    const auto it = d->jacks[static_cast<std::size_t>(jack)].options.find(code);
    if (it == d->jacks[static_cast<std::size_t>(jack)].options.end())
        return false;
    *value = it->second;
    return true;
}

bool Board::SetJackQuery(const std::string& device, int jack, std::uint32_t code, std::int32_t value)
{
    std::lock_guard lock(mMutex);
    Device* d = FindDevice(device);
    if (!d || jack < 0 || jack >= static_cast<int>(d->jacks.size()))
        return false;
    d->jacks[static_cast<std::size_t>(jack)].queries[code] = value;
    return true;
}

std::uint8_t* Board::Memory(const std::string& device, std::uint64_t* size)
{
    std::lock_guard lock(mMutex);
    Device* d = FindDevice(device);
    if (!d || !EnsureMemory(*d))
        return nullptr;
    if (size)
        *size = d->memorySize;
    return d->memory;
}

std::vector<PlayedBuffer> Board::Played(const std::string& device)
{
    std::lock_guard lock(mMutex);
    Device* d = FindDevice(device);
    return d ? std::vector<PlayedBuffer>(d->played.begin(), d->played.end()) : std::vector<PlayedBuffer>();
}

void Board::KeepPlayedPictures(const std::string& device, bool keep)
{
    std::lock_guard lock(mMutex);
    if (Device* d = FindDevice(device)) {
        d->keepPictures = keep;
        for (auto& p : d->lastPictures)
            p.clear();
    }
}

std::vector<std::uint8_t> Board::LastPlayedPicture(const std::string& device, int queue)
{
    std::lock_guard lock(mMutex);
    Device* d = FindDevice(device);
    if (!d || (queue != 0 && queue != 2))
        return {};
    return d->lastPictures[static_cast<std::size_t>(queue / 2)];
}

void Board::SetDisplayList(const std::string& device, const std::vector<std::array<std::int32_t, 8>>& entries)
{
    std::lock_guard lock(mMutex);
    if (Device* d = FindDevice(device))
        d->displayList = entries;
}

SyncBlocks Board::Sync(const std::string& device)
{
    std::lock_guard lock(mMutex);
    SyncBlocks blocks;
    if (Device* d = FindDevice(device)) {
        blocks.masterBlocks = d->syncMasterBlocks;
        blocks.slaveBlocks = d->syncSlaveBlocks;
        blocks.lastSlaveBlock = d->syncLastSlaveBlock;
    }
    return blocks;
}

std::vector<std::string> Board::DebugLog(const std::string& device)
{
    std::lock_guard lock(mMutex);
    Device* d = FindDevice(device);
    return d ? d->debugLog : std::vector<std::string>();
}

void Board::SetRenderDelays(const std::vector<std::chrono::microseconds>& delays)
{
    std::lock_guard lock(mMutex);
    mRenderDelays.assign(delays.begin(), delays.end());
}

std::vector<std::string> Board::RenderLog(const std::string& device)
{
    std::lock_guard lock(mMutex);
    Device* d = FindDevice(device);
    return d ? std::vector<std::string>(d->renderLog.begin(), d->renderLog.end()) : std::vector<std::string>();
}

bool Board::AppendDebugText(const std::string& device, const std::string& text)
{
    std::lock_guard lock(mMutex);
    Device* d = FindDevice(device);
    if (!d)
        return false;
    AddDebugText(*d, text);
    return true;
}

bool Board::AppendDumpText(const std::string& device, const std::string& text)
{
    std::lock_guard lock(mMutex);
    Device* d = FindDevice(device);
    if (!d)
        return false;
    d->dumpPending += text;
    if (d->dumpPending.size() > kPendingDebugLimit)
        d->dumpPending.erase(0, d->dumpPending.size() - kPendingDebugLimit);
    return true;
}

}  // namespace sim

// --- SimBoard -------------------------------------------------------------------

bool SimBoard::LoadProfileText(const std::string& text, std::string* error)
{
    return sim::Board::Instance().LoadProfile(text, error);
}

bool SimBoard::LoadProfileFile(const std::string& path, std::string* error)
{
    std::ifstream file(path);
    if (!file) {
        const std::string why = "cannot read " + path;
        QemCore::Log(QemCore::LogError, 0, "board", ("board profile refused: " + why).c_str(), __FILE__, __LINE__,
                     "SimBoard::LoadProfileFile");
        if (error)
            *error = why;
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    return LoadProfileText(text.str(), error);
}

bool SimBoard::Unload()
{
    return sim::Board::Instance().Unload();
}
void SimBoard::ResetControls()
{
    sim::Board::Instance().ResetControls();
}
BoardCounters SimBoard::Counters()
{
    return sim::Board::Instance().Counters();
}
void SimBoard::SetTrace(bool on)
{
    sim::Board::Instance().SetTrace(on);
}
std::vector<TraceEntry> SimBoard::Trace()
{
    return sim::Board::Instance().Trace();
}
void SimBoard::ClearTrace()
{
    sim::Board::Instance().ClearTrace();
}
void SimBoard::InjectResult(std::uint32_t code, std::int32_t result, int times, bool pending)
{
    sim::Board::Instance().InjectResult(code, result, times, pending);
}
void SimBoard::InjectReplyWord(std::uint32_t code, std::uint32_t offset, std::int32_t value)
{
    sim::Board::Instance().InjectReplyWord(code, offset, value);
}
void SimBoard::SetLatency(std::uint32_t code, std::chrono::microseconds delay)
{
    sim::Board::Instance().SetLatency(code, delay);
}
void SimBoard::SetNeverComplete(std::uint32_t code, bool never)
{
    sim::Board::Instance().SetNeverComplete(code, never);
}
void SimBoard::SetAccessDenied(const std::string& device, bool denied)
{
    sim::Board::Instance().SetAccessDenied(device, denied);
}
bool SimBoard::Tick(const std::string& device, int count)
{
    return sim::Board::Instance().Tick(device, count);
}
std::uint64_t SimBoard::Msc(const std::string& device)
{
    return sim::Board::Instance().Msc(device);
}
bool SimBoard::Option(const std::string& device, std::uint32_t code, std::int32_t* value)
{
    return sim::Board::Instance().Option(device, code, value);
}
bool SimBoard::JackOption(const std::string& device, int jack, std::uint32_t code, std::int32_t* value)
{
    return sim::Board::Instance().JackOption(device, jack, code, value);
}
bool SimBoard::SetJackQuery(const std::string& device, int jack, std::uint32_t code, std::int32_t value)
{
    return sim::Board::Instance().SetJackQuery(device, jack, code, value);
}
std::uint8_t* SimBoard::Memory(const std::string& device, std::uint64_t* size)
{
    return sim::Board::Instance().Memory(device, size);
}
std::vector<PlayedBuffer> SimBoard::Played(const std::string& device)
{
    return sim::Board::Instance().Played(device);
}

void SimBoard::KeepPlayedPictures(const std::string& device, bool keep)
{
    sim::Board::Instance().KeepPlayedPictures(device, keep);
}

std::vector<std::uint8_t> SimBoard::LastPlayedPicture(const std::string& device, int queue)
{
    return sim::Board::Instance().LastPlayedPicture(device, queue);
}
void SimBoard::SetDisplayList(const std::string& device, const std::vector<std::array<std::int32_t, 8>>& entries)
{
    sim::Board::Instance().SetDisplayList(device, entries);
}
SyncBlocks SimBoard::Sync(const std::string& device)
{
    return sim::Board::Instance().Sync(device);
}
std::vector<std::string> SimBoard::DebugLog(const std::string& device)
{
    return sim::Board::Instance().DebugLog(device);
}
void SimBoard::SetRenderDelays(const std::vector<std::chrono::microseconds>& delays)
{
    sim::Board::Instance().SetRenderDelays(delays);
}
std::vector<std::string> SimBoard::RenderLog(const std::string& device)
{
    return sim::Board::Instance().RenderLog(device);
}
bool SimBoard::AppendDebugText(const std::string& device, const std::string& text)
{
    return sim::Board::Instance().AppendDebugText(device, text);
}

bool SimBoard::AppendDumpText(const std::string& device, const std::string& text)
{
    return sim::Board::Instance().AppendDumpText(device, text);
}

}  // namespace qemboard
