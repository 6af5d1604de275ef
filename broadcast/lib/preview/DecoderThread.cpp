#include "broadcast/lib/preview/DecoderThread.h"

#include "broadcast/lib/preview/PreviewPacket.h"
#include "broadcast/lib/preview/DecoderLog.h"
#include "omek/client/OmekStreamClient.h"
#include "omek/io/omek_io.h"
#include "platform/os/SystemInfo.h"
#include "platform/qemlog/OmekLog.h"
#include "platform/qemlog/QemLog.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <pthread.h>
#include <system_error>

// Every line names the channel (Say puts its label after the dash).
#define DECODER_LOG(text) Say(OmekLogError, __LINE__, text)
#define DECODER_LOGF(format, ...) SayF(OmekLogError, __LINE__, format, __VA_ARGS__)
// The same at the level of what the line says: a worked-around fault, what
// the decoder does, a step traced.
#define DECODER_WARN(text) Say(OmekLogWarning, __LINE__, text)
#define DECODER_WARNF(format, ...) SayF(OmekLogWarning, __LINE__, format, __VA_ARGS__)
#define DECODER_INFO(text) Say(OmekLogInfo, __LINE__, text)
#define DECODER_INFOF(format, ...) SayF(OmekLogInfo, __LINE__, format, __VA_ARGS__)
#define DECODER_TRACE(text) Say(OmekLogTrace, __LINE__, text)
#define DECODER_DEBUGF(format, ...) SayF(OmekLogDebug, __LINE__, format, __VA_ARGS__)
// The summary and the end of a loss that repeats: notes of the viewer's own,
// beside the media library's failure lines.
#define DECODER_NOTE(text) SayNote(__LINE__, text)

namespace bc {

// The stream client of the decoder: the engine client's, made without
// connecting and labelled with the channel, plus a way to cut its
// connection from another thread (a blocked read or write then fails, and
// a connect in progress or to come gives up).
class DecoderStreamClient : public OmekStreamClient {
public:
    DecoderStreamClient(const std::string& address, const std::string& label)
        : OmekStreamClient(address.c_str(), OmekConnect::Later, label)
    {
    }
    // The decoder thread: connects; false when the connect failed or Abort
    // came (before it or while it ran).
    bool Connect()
    {
        OmekClientIo* io = GetIo();
        if (!io || mAborted)
            return false;
        io->SetConnectTimeout(DecoderThread::StreamConnectMs);
        const bool connected = io->Reopen();
        if (mAborted) {
            io->Close();
            return false;
        }
        return connected;
    }
    // Any thread.
    void Abort()
    {
        mAborted = true;
        if (OmekClientIo* io = GetIo())
            io->Close();
    }
    // Why the connection is not up, in the user's words (as the channel's
    // connection says it).
    std::string ConnectionProblem() const { return OmekConnectionErrorText(OmekConnectionError(GetIo())); }

private:
    std::atomic<bool> mAborted{false};
};

namespace {

// The decoders handed to Retire that are still ending.
struct Retirements {
    std::mutex lock;
    std::condition_variable done;
    int pending = 0;

    static Retirements& Instance()
    {
        // Never destroyed: a retirement may end while the process exits.
        static Retirements* retirements = new Retirements;
        return *retirements;
    }
    void Finished()
    {
        std::lock_guard<std::mutex> guard(lock);
        --pending;
        done.notify_all();
    }
};

}  // namespace

// The draw workers of every decoder thread of the process: as many as the
// processors the process may use, at most 8, started at the first packet
// and kept as long as the process runs (never destroyed, so that a decoder
// thread that outlives main's return still finds them). A decoder waiting
// in the queue is drawn by the next free worker, one packet a turn; it goes
// to the back of the queue when it has more.
class DecoderDrawPool {
public:
    static DecoderDrawPool& Instance()
    {
        static DecoderDrawPool* pool = new DecoderDrawPool;
        return *pool;
    }

    void Schedule(DecoderThread* decoder)
    {
        {
            std::lock_guard<std::mutex> guard(mLock);
            while (static_cast<int>(mWorkers.size()) < mCount) {
                mWorkers.emplace_back([this] { Work(); });
            }
            mQueue.push_back(decoder);
        }
        mWake.notify_one();
    }

    // The decoder leaves the queue, and no worker has it in hand once this
    // returns (a draw under way is waited for).
    void Remove(DecoderThread* decoder)
    {
        std::unique_lock<std::mutex> lock(mLock);
        mQueue.erase(std::remove(mQueue.begin(), mQueue.end(), decoder), mQueue.end());
        mDone.wait(lock, [&] { return std::find(mInHand.begin(), mInHand.end(), decoder) == mInHand.end(); });
    }

private:
    DecoderDrawPool() : mCount(std::clamp(static_cast<int>(qemos::UsableProcessorCount()), 1, 8)) {}

    void Work()
    {
        pthread_setname_np(pthread_self(), "bc::DecoderDraw");
        std::unique_lock<std::mutex> lock(mLock);
        for (;;) {
            mWake.wait(lock, [this] { return !mQueue.empty(); });
            DecoderThread* decoder = mQueue.front();
            mQueue.pop_front();
            // In hand until the draw has returned: a removal waits for it.
            mInHand.push_back(decoder);
            lock.unlock();
            decoder->DrawOne();
            lock.lock();
            mInHand.erase(std::find(mInHand.begin(), mInHand.end(), decoder));
            mDone.notify_all();
        }
    }

    int mCount = 1;
    std::mutex mLock;
    std::condition_variable mWake;
    std::condition_variable mDone;
    std::deque<DecoderThread*> mQueue;
    std::vector<DecoderThread*> mInHand;
    std::vector<std::thread> mWorkers;
};

namespace {

std::atomic<int> gSummaryMs{QemLog::RepeatedFailure::DefaultSummaryMs};

// A BCD timecode word's place in its run of pictures, for comparing two
// without their rate: the second it names and its frame, a picture's second
// field (the field mark at 50 and 60 pictures a second, bit 31 or bit 15)
// after its first; the drop-frame mark (bit 6) left aside.
struct TimecodePlace {
    std::int64_t second;
    int frame;
};

TimecodePlace PlaceOf(std::uint32_t word)
{
    const auto digits = [](std::uint32_t bcd) { return static_cast<int>((bcd >> 4 & 0xF) * 10 + (bcd & 0xF)); };
    const int field = (word >> 31 & 1) | (word >> 15 & 1);
    const std::int64_t second =
        (digits(word >> 24 & 0x3F) * 60 + digits(word >> 16 & 0x7F)) * std::int64_t{60} + digits(word >> 8 & 0x7F);
    return TimecodePlace{second, digits(word & 0x3F) * 2 + field};
}

}  // namespace

bool DecoderThread::TimecodeBefore(std::uint32_t a, std::uint32_t b, int withinS)
{
    const TimecodePlace x = PlaceOf(a), y = PlaceOf(b);
    const bool before = x.second < y.second || (x.second == y.second && x.frame < y.frame);
    return before && y.second - x.second <= withinS;
}

namespace {

// Whether MPEG-1/2 video holds a sequence header (its start code 00 00 01
// B3), where a decoder can begin.
bool HasSequenceHeader(const char* video, std::int64_t size)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(video);
    for (std::int64_t i = 0; i + 3 < size; ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xB3)
            return true;
    return false;
}

// The pixel format of the decoder's MPEG video output: BGRA, in the code the
// MPEG stream input takes.
const std::uint32_t kBgraOutput = OmekMpegStreamIn::PixelBGRA;
const std::uint32_t kPlanarOutput = OmekMpegStreamIn::PixelI420;
// The pixel type of 8-bit Y'CbCr 4:2:2 (Cb Y' Cr Y') in the media library.
const int kPixelUyvy8 = 3;
const std::int32_t kPixelFormatBgra8 = QemCore::DataPoolVideoProperties::Bgra8;
const std::int32_t kPixelFormatPlanar = QemCore::DataPoolVideoProperties::Planar420;
const auto kDrawWait = std::chrono::milliseconds(500);
// The loss of a stream without pictures; its text says for how long.
const char kStall[] = "no picture";
const char kLeftOutBroken[] = "a picture the next ones build on was lost";
const char kLeftOutBehind[] = "the decoding cannot keep up";
const char kLeftOutStored[] = "the stream opened again begins with pictures shown already";
const auto kShownWhileBehind = std::chrono::milliseconds(100);
const unsigned long kStopWaitMs = 3000;
const std::int64_t kTurnSlackNs = 1000000;

}  // namespace

DecoderThread::DecoderThread(const std::string& engineAddress, std::shared_ptr<VideoPool> videoPool,
                             std::shared_ptr<AudioPool> audioPool, bool productFlag)
    : QThread(nullptr),
      mEngineAddress(engineAddress),
      mProductFlag(productFlag),
      mVideoPool(std::move(videoPool)),
      mAudioPool(std::move(audioPool)),
      mVideoProducer(mVideoPool),
      mAudioProducer(mAudioPool)
{
    // The results are not checked here: a pool without entries makes every
    // selection fail, which the draw side reports.
    if (mVideoPool)
        mVideoPool->Allocate(VideoEntries, VideoEntryBytes);
    if (mAudioPool)
        mAudioPool->Allocate(AudioEntries, AudioEntryBytes);
}

DecoderThread::~DecoderThread()
{
    EndThread();
    if (isRunning() && !wait(kStopWaitMs)) {
        // The thread is blocked in the engine connection (a stalled reply)
        // or in a decoder. Cutting the connection and stopping the decoders
        // makes those calls fail, after which the thread sees the end and
        // ends by itself, holding no lock and no pool entry.
        DECODER_WARN("DecoderThread - ~DecoderThread(): the thread did not end within 3000 ms, its stream is cut");
        std::shared_ptr<DecoderStreamClient> client;
        {
            std::lock_guard<std::mutex> guard(mClientLock);
            client = mStreamClient;
        }
        if (client)
            client->Abort();
        mMpegStopped = true;
        mMpegStreamIn.Stop();
        wait();
    }
    {
        // After the thread's last step.
        std::lock_guard<std::mutex> guard(mRequestLock);
    }
    // No draw worker holds or will take this object any more.
    CloseDrawSide();
    // The producers give back any reserved entry unpublished as they go.
}

void DecoderThread::Retire(std::unique_ptr<DecoderThread> decoder, std::function<void()> then)
{
    if (!decoder) {
        if (then)
            then();
        return;
    }
    // Nothing it says reaches its owner any more, and it ends by itself.
    decoder->disconnect();
    decoder->EndThread();
    Retirements& retirements = Retirements::Instance();
    {
        std::lock_guard<std::mutex> guard(retirements.lock);
        ++retirements.pending;
    }
    DecoderThread* const ending = decoder.release();
    const auto end = [ending, then = std::move(then), &retirements] {
        delete ending;
        if (then)
            then();
        retirements.Finished();
    };
    try {
        std::thread([end] {
            pthread_setname_np(pthread_self(), "bc::DecoderEnd");
            end();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: it ends here.
        end();
    }
}

bool DecoderThread::WaitForRetirements(int milliseconds)
{
    Retirements& retirements = Retirements::Instance();
    std::unique_lock<std::mutex> lock(retirements.lock);
    return retirements.done.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                      [&] { return retirements.pending == 0; });
}

// ---------------------------------------------------------------------------
// Owner side

void DecoderThread::SetSummaryDelay(int milliseconds)
{
    gSummaryMs = milliseconds;
}

int DecoderThread::SummaryDelay()
{
    return gSummaryMs;
}

void DecoderThread::StartStreaming(OmekTcType tcType)
{
    {
        std::lock_guard<std::mutex> guard(mRequestLock);
        mTcType = tcType;
        mRestartRequested = true;
        mKeepRunning = true;
    }
    mRequestCondition.notify_all();
    {
        // A draw side waiting for a packet sees the request at once.
        std::lock_guard<std::mutex> guard(mHandOverLock);
        mHandOverCondition.notify_all();
    }
    start();
}

void DecoderThread::StartStreaming()
{
    StartStreaming(OmekTcInternal);
}

void DecoderThread::StopStreaming()
{
    AskToStop(false);
}

void DecoderThread::EndThread()
{
    AskToStop(true);
}

void DecoderThread::AskToStop(bool end)
{
    {
        std::lock_guard<std::mutex> guard(mRequestLock);
        mStopRequested = true;
        if (end)
            mKeepRunning = false;
    }
    mRequestCondition.notify_all();
    {
        std::lock_guard<std::mutex> guard(mHandOverLock);
        mHandOverCondition.notify_all();
    }
    // An open that waits on the engine ends now; a running stream is
    // closed by the thread itself (its "stop" reaches the engine).
    CutOpening();
}

void DecoderThread::CutOpening()
{
    std::lock_guard<std::mutex> guard(mClientLock);
    if (mOpening && mStreamClient)
        mStreamClient->Abort();
}

bool DecoderThread::StopPending()
{
    std::lock_guard<std::mutex> guard(mRequestLock);
    return mStopRequested || !mKeepRunning;
}

bool DecoderThread::SetAudioMixer(const std::vector<std::string>& options)
{
    std::lock_guard<std::mutex> guard(mClientLock);
    if (!mStreamClient || !mStreamOpen || !mStreamClient->SetAudioMixer(options)) {
        DECODER_LOG("DecoderThread - SetAudioMixer() failed!");
        return false;
    }
    return true;
}

void DecoderThread::GetFrameTimecode(std::uint32_t& timecode, bool& valid) const
{
    const std::uint64_t value = mFrameTimecode.load();
    timecode = static_cast<std::uint32_t>(value);
    valid = (value >> 32) != 0;
}

std::uint32_t DecoderThread::GetFrameTimecode() const
{
    return static_cast<std::uint32_t>(mFrameTimecode.load());
}

bool DecoderThread::IsFrameTimecodeValid() const
{
    return (mFrameTimecode.load() >> 32) != 0;
}

bool DecoderThread::GetPictureTooLarge(int& width, int& height) const
{
    const std::uint64_t size = mTooLargeSize.load();
    width = static_cast<int>(size >> 32);
    height = static_cast<int>(size & 0xFFFFFFFFu);
    return size != 0;
}

void DecoderThread::SetShownSize(int width, int height)
{
    mShownSize = static_cast<std::uint64_t>(static_cast<std::uint32_t>(std::max(0, width))) << 32 |
                 static_cast<std::uint32_t>(std::max(0, height));
}

int DecoderThread::LowResolutionFor(int width, int height, int shownWidth, int shownHeight)
{
    if (shownWidth <= 0 || shownHeight <= 0)
        return 0;
    int level = 0;
    while (level < 3 && (width >> (level + 1)) >= shownWidth && (height >> (level + 1)) >= shownHeight)
        ++level;
    return level;
}

bool DecoderThread::IsPictureLost(std::string* reason) const
{
    if (!mPictureLost.load())
        return false;
    std::lock_guard<std::mutex> guard(mLossLock);
    if (mLossIsStall) {
        // A channel that stands owes no picture, nor one that has moved
        // again for less than the stall limit.
        const std::int64_t owed = Clock::now().time_since_epoch().count() - PictureDueSinceNs();
        if (mChannelStands.load() || owed < std::chrono::nanoseconds(std::chrono::milliseconds(StallLimitMs)).count())
            return false;
    }
    if (reason)
        *reason = mLossIsStall ? StallReason() : mLossReason;
    return true;
}

std::int64_t DecoderThread::PictureDueSinceNs() const
{
    return std::max(mLastPictureNs.load(), mMovedAtNs.load());
}

void DecoderThread::SetChannelStands(bool stands)
{
    // The moment it moves again comes first: a thread that sees it move
    // sees since when.
    if (!stands && mChannelStands.load())
        mMovedAtNs = Clock::now().time_since_epoch().count();
    mChannelStands = stands;
}

std::string DecoderThread::StallReason() const
{
    // Since the last picture stored, or since the channel moved again.
    const std::int64_t since =
        Clock::now().time_since_epoch().count() - std::max(mLastStoredNs.load(), mMovedAtNs.load());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::duration(since)).count();
    return "no picture for " + std::to_string(std::max<std::int64_t>(1, seconds)) + " s";
}

void DecoderThread::SetChannelName(const std::string& name)
{
    std::lock_guard<std::mutex> guard(mNameLock);
    mChannelName = name;
}

std::string DecoderThread::ChannelLabel() const
{
    std::lock_guard<std::mutex> guard(mNameLock);
    return Label(mChannelName, mEngineAddress);
}

std::string DecoderThread::Label(const std::string& name, const std::string& address)
{
    return name.empty() || name == address ? address : name + " (" + address + ")";
}

void DecoderThread::Say(unsigned type, int line, std::string text) const
{
    // Plain characters, nothing to destroy: a decoder still running while
    // the process exits says its last lines after the statics are gone.
    static const char kHead[] = "DecoderThread - ";
    const std::size_t head = sizeof kHead - 1;
    if (text.compare(0, head, kHead) == 0)
        text.insert(head, ChannelLabel() + ": ");
    GlobalOmekLog.Log(type, line, (BROADCAST_DECODER_SOURCE + text).c_str());
}

void DecoderThread::SayF(unsigned type, int line, const char* format, ...) const
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    Say(type, line, text);
}

void DecoderThread::SayNote(int line, const std::string& text) const
{
    // The line's module names the decoder already: the text begins with the
    // channel.
    static const char kHead[] = "DecoderThread - ";
    const std::size_t head = sizeof kHead - 1;
    const std::string named =
        ChannelLabel() + ": " + (text.compare(0, head, kHead) == 0 ? text.substr(head) : text);
    ::QemCore::Log(::QemCore::LogImportant, 0, "DecoderThread", named.c_str(), "vrel/broadcast/view", line,
                   "bc::DecoderThread", 0);
}

// ---------------------------------------------------------------------------
// Decoder thread

bool DecoderThread::AllocateStreamBuffers()
{
    // Every buffer gets its header; the image parts grow with the packets
    // they carry (GetNextPacket), so a ring of many costs only what it holds.
    mBufferRing.Reset(true);
    std::vector<OmekStreamBuffer*> buffers;
    for (;;) {
        OmekStreamBuffer* none = nullptr;
        OmekStreamBuffer* buffer = mBufferRing.TakeFree(none, false);
        if (!buffer)
            break;
        buffers.push_back(buffer);
    }
    bool ok = true;
    for (OmekStreamBuffer*& buffer : buffers) {
        if (buffer->GetMaxHeaderSize() < StreamHeaderBytes || !buffer->AdjustHeaderSize(StreamHeaderBytes))
            ok = buffer->Allocate(0, StreamHeaderBytes) && ok;
        mBufferRing.ReturnFree(buffer);
    }
    return ok;
}

void DecoderThread::WaitForRequest()
{
    std::unique_lock<std::mutex> lock(mRequestLock);
    const auto requested = [this] { return !mKeepRunning || mStopRequested || mRestartRequested; };
    if (mReopenPending)
        mRequestCondition.wait_until(lock, mReopenAt, requested);
    else
        mRequestCondition.wait(lock, requested);
}

bool DecoderThread::TakeLoss(std::string& reason)
{
    {
        std::lock_guard<std::mutex> guard(mHandOverLock);
        if (mError) {
            reason = mErrorReason;
            return true;
        }
    }
    // A channel that stands sends pictures seldom or never: no stall.
    if (mChannelStands.load())
        return false;
    const std::int64_t since = Clock::now().time_since_epoch().count() - PictureDueSinceNs();
    if (since < std::chrono::nanoseconds(std::chrono::milliseconds(StallLimitMs)).count())
        return false;
    // Pictures the decoder refused (a format or layout it does not take)
    // are why none came.
    reason = mRefusedPackets.load() ? "the decoder refuses the stream" : kStall;
    return true;
}

void DecoderThread::LoseStream(const std::string& key)
{
    // The same reason the tile shows; a stall's key stays the same however
    // long it lasts.
    const bool stall = key == kStall;
    const std::string reason = stall ? StallReason() : key;
    {
        std::lock_guard<std::mutex> guard(mLossLock);
        mLossReason = key;
        mLossIsStall = stall;
    }
    mPictureLost = true;
    const int delay = mReopenDelayMs;
    mReopenDelayMs = std::min(2 * delay, static_cast<int>(LastRetryMs));
    {
        std::lock_guard<std::mutex> guard(mRequestLock);
        mReopenPending = true;
        mReopenAt = Clock::now() + std::chrono::milliseconds(delay);
    }
    // What this attempt logged is said with the first loss and with a loss
    // for another reason; a repeat is left out and summed once a period.
    mLoss.SetSummaryMs(gSummaryMs);
    const std::shared_ptr<QemLog::Hold> said = TakeAttemptHold();
    switch (mLoss.Failed(key, said.get())) {
    case QemLog::RepeatedFailure::First:
    case QemLog::RepeatedFailure::Changed:
        DECODER_WARNF("DecoderThread - %s, the stream is opened again in %d ms", reason.c_str(), delay);
        break;
    case QemLog::RepeatedFailure::Summary:
        DECODER_NOTE("DecoderThread - still no stream (" + reason + "), " + std::to_string(mLoss.Attempts()) +
                     " attempts in " + QemLog::RepeatedFailure::Duration(mLoss.FailingForMs()));
        break;
    default:
        DECODER_DEBUGF("DecoderThread - %s, the stream is opened again in %d ms", reason.c_str(), delay);
        break;
    }
}

std::shared_ptr<QemLog::Hold> DecoderThread::TakeAttemptHold()
{
    std::lock_guard<std::mutex> guard(mHoldLock);
    return std::move(mAttemptHold);
}

std::shared_ptr<QemLog::Hold> DecoderThread::AttemptHold() const
{
    std::lock_guard<std::mutex> guard(mHoldLock);
    return mAttemptHold;
}

void DecoderThread::NoteStreamHealth()
{
    // A picture was stored since the loss: the stream is back.
    if (!mLoss.IsFailing() || mPictureLost.load())
        return;
    const std::shared_ptr<QemLog::Hold> said = TakeAttemptHold();
    if (mLoss.Succeeded(said.get()) == QemLog::RepeatedFailure::Ended)
        DECODER_NOTE("DecoderThread - pictures again after " + std::to_string(mLoss.Attempts()) +
                     " attempts (no stream for " +
                     QemLog::RepeatedFailure::Duration(mLoss.FailingForMs()) + ")");
}

void DecoderThread::PictureArrived()
{
    mLastPictureNs = Clock::now().time_since_epoch().count();
}

void DecoderThread::StorePicture()
{
    if (mOutputIdentity != 0) {
        mRecentStored[mRecentNext] = Stored{mOutputIdentity, Clock::now().time_since_epoch().count()};
        mRecentNext = (mRecentNext + 1) % RecentStored;
    }
    // Pictures are stored in the order they are shown: this is the newest.
    mNewestStored = mOutputIdentity;
    // The stream is past what it repeats.
    mReplayWindow = false;
    PictureArrived();
    mLastStoredNs = mLastPictureNs.load();
    mPictureLost = false;
    mReopenDelayMs = FirstRetryMs;
}

bool DecoderThread::StoredAlready()
{
    if (!mReplayWindow)
        return false;
    const std::int64_t window = std::chrono::nanoseconds(std::chrono::milliseconds(ReplayMs)).count();
    if (Clock::now().time_since_epoch().count() - mStreamOpenedNs >= window || mOutputIdentity == 0) {
        mReplayWindow = false;
        return false;
    }
    for (const Stored& stored : mRecentStored)
        if (stored.identity == mOutputIdentity && stored.atNs >= mStreamOpenedNs - window)
            return true;
    // Of the pictures shown before, one that was never stored (left out) is
    // older all the same.
    return mNewestStored != 0 && (mNewestStored >> 32) == (mOutputIdentity >> 32) &&
           TimecodeBefore(static_cast<std::uint32_t>(mOutputIdentity), static_cast<std::uint32_t>(mNewestStored),
                          ReplayBackS);
}

void DecoderThread::NoteRate()
{
    const std::int64_t now = Clock::now().time_since_epoch().count();
    const std::int64_t tenth = std::chrono::nanoseconds(std::chrono::milliseconds(100)).count();
    const std::int64_t second = std::chrono::nanoseconds(std::chrono::seconds(1)).count();
    // A channel that stands sends its still as seldom as it likes: its rate
    // is not judged, and counted anew from when it moves again.
    const std::int64_t movedAt = mMovedAtNs.load();
    if (mChannelStands.load() || movedAt != mRateMovedAtNs) {
        mRateMovedAtNs = movedAt;
        mRateCount = 0;
        mSlowSinceNs = 0;
        if (mSlowMilliOwn.exchange(0) != 0) {
            mSlowMilliRate = 0;
            const std::int64_t slowMs = mSlow.FailingForMs();
            if (mSlow.Succeeded() == QemLog::RepeatedFailure::Ended)
                DECODER_NOTE("DecoderThread - the channel stands: its pictures' rate is not judged while it does "
                             "(slow for " + QemLog::RepeatedFailure::Duration(slowMs) + " before)");
        }
        if (mChannelStands.load())
            return;
    }
    if (mRateCount > 0 && now - mRateSamples[(mRateFirst + mRateCount - 1) % RateSamples].atNs < tenth)
        return;
    if (mRateCount == RateSamples) {
        mRateFirst = (mRateFirst + 1) % RateSamples;
        --mRateCount;
    }
    const std::uint64_t received = mPacketsReceived.load();
    mRateSamples[(mRateFirst + mRateCount++) % RateSamples] = RateSample{now, received};
    // The newest sample at least a second old: the pictures of the last
    // second (none before the stream has run a second).
    const RateSample* then = nullptr;
    for (int k = mRateCount - 1; k >= 0; --k) {
        const RateSample& sample = mRateSamples[(mRateFirst + k) % RateSamples];
        if (now - sample.atNs >= second) {
            then = &sample;
            break;
        }
    }
    const std::int64_t ownUs = mHeaderIntervalUs.load();
    bool slow = false;
    std::int64_t milliRate = 0, milliOwn = 0;
    if (then && ownUs > 0 && !mPictureLost.load()) {
        milliRate = static_cast<std::int64_t>(received - then->received) * 1000 * second / (now - then->atNs);
        milliOwn = std::int64_t{1000000000} / ownUs;
        slow = milliRate * 4 < milliOwn * 3;
    }
    if (!slow) {
        mSlowSinceNs = 0;
        if (mSlowMilliOwn.exchange(0) != 0) {
            mSlowMilliRate = 0;
            if (mSlow.Succeeded() == QemLog::RepeatedFailure::Ended)
                DECODER_NOTE("DecoderThread - pictures at the stream's rate again (" +
                             RateText(static_cast<double>(milliRate) / 1000.0) + " a second) after " +
                             QemLog::RepeatedFailure::Duration(mSlow.FailingForMs()));
        }
        return;
    }
    if (mSlowSinceNs == 0)
        mSlowSinceNs = now;
    if (now - mSlowSinceNs <= std::chrono::nanoseconds(std::chrono::milliseconds(SlowAfterMs)).count())
        return;
    mSlowMilliRate = milliRate;
    if (mSlowMilliOwn.exchange(milliOwn) == 0) {
        mSlow.SetSummaryMs(gSummaryMs);
        if (mSlow.Failed("slow") == QemLog::RepeatedFailure::First)
            DECODER_WARNF("DecoderThread - the stream's pictures come at %s a second, under three quarters of its "
                          "%s, for more than %d s: the tile says it is slow",
                          RateText(static_cast<double>(milliRate) / 1000.0).c_str(),
                          RateText(static_cast<double>(milliOwn) / 1000.0).c_str(), SlowAfterMs / 1000);
    }
}

bool DecoderThread::IsSlow(int* perSecond, double* rate) const
{
    const std::int64_t own = mSlowMilliOwn.load();
    if (own == 0)
        return false;
    if (perSecond)
        *perSecond = static_cast<int>((mSlowMilliRate.load() + 500) / 1000);
    if (rate)
        *rate = static_cast<double>(own) / 1000.0;
    return true;
}

std::string DecoderThread::RateText(double rate)
{
    char text[32];
    const double whole = std::round(rate);
    if (std::fabs(rate - whole) < 0.005)
        std::snprintf(text, sizeof text, "%.0f", whole);
    else
        std::snprintf(text, sizeof text, "%.2f", rate);
    return text;
}

bool DecoderThread::TakeRequest(bool& flag)
{
    std::lock_guard<std::mutex> guard(mRequestLock);
    const bool set = flag;
    flag = false;
    return set;
}

void DecoderThread::run()
{
    // The thread's last step takes the request lock, which StopStreaming
    // takes after its wait: an ordering the thread tools can see (the wait
    // itself happens inside Qt).
    struct LastStep {
        std::mutex& lock;
        ~LastStep() { std::lock_guard<std::mutex> guard(lock); }
    } lastStep{mRequestLock};
    if (!AllocateStreamBuffers()) {
        DECODER_LOG("DecoderThread - run(): the stream buffers could not be allocated!");
        emit SigError();
        return;
    }
    bool streaming = false;
    {
        std::lock_guard<std::mutex> guard(mRequestLock);
        mReopenPending = false;
    }
    for (;;) {
        // Idle: nothing to receive, so wait for the next request or the
        // reopen of a lost stream.
        if (!streaming)
            WaitForRequest();
        bool keepRunning;
        bool reopen = false;
        {
            std::lock_guard<std::mutex> guard(mRequestLock);
            keepRunning = mKeepRunning;
            if (!streaming && mReopenPending && Clock::now() >= mReopenAt)
                reopen = true;
        }
        if (!keepRunning) {
            StopReceiving();
            return;
        }
        if (TakeRequest(mStopRequested)) {
            // Stopped by the owner: no reopen is due any more.
            StopReceiving();
            streaming = false;
            reopen = false;
            std::lock_guard<std::mutex> guard(mRequestLock);
            mReopenPending = false;
        }
        if (TakeRequest(mRestartRequested) || reopen) {
            {
                std::lock_guard<std::mutex> guard(mRequestLock);
                mReopenPending = false;
            }
            // While the stream is lost, what an attempt logs (on this
            // thread, the receive thread and the draw side) waits for its
            // outcome: a repeat of the loss leaves it out.
            std::shared_ptr<QemLog::Hold> said;
            if (mLoss.IsFailing()) {
                said = std::make_shared<QemLog::Hold>();
                std::lock_guard<std::mutex> guard(mHoldLock);
                // An attempt that a stop ended has no outcome: a repeat.
                if (mAttemptHold)
                    mAttemptHold->Drop();
                mAttemptHold = said;
            }
            std::string refusal;
            bool opened;
            {
                const QemLog::HoldScope scope(said);
                opened = Restart(refusal);
            }
            if (opened) {
                emit SigEstablished();
                streaming = true;
            } else if (refusal.empty()) {
                // A stop ended the opening: the stop comes next.
                streaming = false;
                continue;
            } else {
                emit SigError();
                streaming = false;
                LoseStream(refusal);
                continue;
            }
        }
        if (!streaming)
            continue;
        WaitWhileStreaming();
        NoteStreamHealth();
        NoteRate();
        std::string reason;
        if (TakeLoss(reason)) {
            {
                const QemLog::HoldScope scope(AttemptHold());
                StopReceiving();
            }
            streaming = false;
            LoseStream(reason);
        }
    }
}

void DecoderThread::CloseDrawSide()
{
    {
        std::lock_guard<std::mutex> guard(mHandOverLock);
        mDrawClosed = true;
    }
    DecoderDrawPool::Instance().Remove(this);
    std::lock_guard<std::mutex> guard(mHandOverLock);
    mQueued = false;
}

void DecoderThread::StopReceiving()
{
    // The draw side ends first: nothing decodes while the stream and the
    // MPEG decoders are changed.
    CloseDrawSide();
    mInterrupt = true;
    {
        std::lock_guard<std::mutex> guard(mClientLock);
        if (mStreamClient) {
            mStreamOpen = false;
            // Sends "stop" when the stream is open and closes the connection,
            // which wakes a receive thread blocked on it.
            mStreamClient->CloseStream();
        }
    }
    if (mReceiveThread.joinable())
        mReceiveThread.join();
    mInterrupt = false;
    // The MPEG decoders stay for the next stream (Restart flushes them).
    mMpegConfigured = false;
}

bool DecoderThread::SetUpMpeg(const char* where)
{
    if (!mMpegStreamIn.Init(mStreamFormat == BufferFormats::MPEG2 ? 2 : 1, mStreamLayout == 0)) {
        DECODER_LOGF("DecoderThread - %s: !mMpegStreamIn.Init()", where);
        return false;
    }
    const bool video = mMpegStreamIn.AddVideoOut(
        0,
        [this](int stream, int width, int height, const OmekMpegStreamIn::GetFrame& getFrame) {
            OnVideoFrameDecoded(stream, width, height, getFrame);
        },
        mPlanarMpeg ? kPlanarOutput : kBgraOutput, mMpegLowResolution);
    if (!video) {
        DECODER_LOGF("DecoderThread - %s: !mMpegStreamIn.AddVideoOut( 0,[...] )", where);
        return false;
    }
    if (mStreamLayout == 1) {
        for (int i = 0; i < AudioStreams; ++i) {
            if (!mMpegStreamIn.AddAudioOut(i)) {
                DECODER_LOGF("DecoderThread - %s: !mMpegStreamIn.AddAudioOut( 0,[...] )", where);
                return false;
            }
        }
    }
    return true;
}

bool DecoderThread::Restart(std::string& refusal)
{
    StopReceiving();
    refusal = "the stream could not be opened";

    OmekStreamRequest request = OmekStreamRequest::Viewer(mProductFlag);
    {
        std::lock_guard<std::mutex> guard(mRequestLock);
        request.tcType = mTcType;
    }
    std::shared_ptr<DecoderStreamClient> client;
    try {
        client = std::make_shared<DecoderStreamClient>(mEngineAddress, ChannelLabel());
    } catch (const std::bad_alloc&) {
    }
    std::shared_ptr<DecoderStreamClient> previous;
    {
        std::lock_guard<std::mutex> guard(mClientLock);
        previous = std::move(mStreamClient);
        mStreamClient = client;
        mStreamOpen = false;
        mOpening = client != nullptr;
    }
    previous.reset();
    // Only this thread writes on the new client until the stream is open.
    if (mLastStoredNs.load() == 0)
        mLastStoredNs = Clock::now().time_since_epoch().count();
    // The connect and the open wait on the engine: a stop cuts them
    // (CutOpening), also one that came before they began.
    const bool connected = client && !StopPending() && client->Connect();
    const bool opened = connected && client->OpenStream(request);
    {
        std::lock_guard<std::mutex> guard(mClientLock);
        mOpening = false;
    }
    if (!opened) {
        if (StopPending()) {
            DECODER_INFO("DecoderThread - Restart(): the opening of the stream was ended by a stop.");
            refusal.clear();
            return false;
        }
        const std::string problem = client && !connected ? client->ConnectionProblem() : std::string();
        if (!problem.empty())
            refusal = problem;
        DECODER_LOG("DecoderThread - Restart(): Stream to server could not be established!");
        return false;
    }
    const OmekStreamInfo& info = client->GetStreamInfo();
    mStreamFormat = info.streamFormat;
    mStreamLayout = info.streamLayout;
    const bool mpeg = mStreamFormat == BufferFormats::MPEG2 || mStreamFormat == BufferFormats::MPEG1;
    if (mpeg) {
        if (mStreamFormat == BufferFormats::MPEG2)
            DECODER_INFO("DecoderThread - Restart(): MPEG 2 is configured.");
        else
            DECODER_INFO("DecoderThread - Restart(): MPEG 1 is configured.");
        if (mMpegReady && !mMpegStopped && mMpegFormat == mStreamFormat && mMpegLayout == mStreamLayout) {
            // The decoders of the last stream serve this one: what they held
            // of that stream goes, their buffers stay.
            mMpegStreamIn.Flush();
        } else {
            mMpegReady = false;
            mMpegStopped = false;
            mMpegWidth = 0;
            mMpegHeight = 0;
            if (!SetUpMpeg("Restart()")) {
                refusal = "the decoder refuses the stream";
                return false;
            }
            mMpegReady = true;
            mMpegFormat = mStreamFormat;
            mMpegLayout = mStreamLayout;
        }
    } else {
        // A raw stream: nothing to decode.
        DECODER_INFO("DecoderThread - Restart(): mpeg is not configured.");
    }
    mMpegConfigured = mpeg;

    {
        std::lock_guard<std::mutex> guard(mHandOverLock);
        mError = false;
        mErrorReason.clear();
        mFilledCount = 0;
        mFilledBytes = 0;
        mDueNs.clear();
        mHandedOver = 0;
        mTaken = 0;
        mLossesAt.clear();
        mQueued = false;
        mDrawClosed = false;
    }
    // The first picture is due within the stall limit from the open.
    PictureArrived();
    mRefusedPackets = false;
    mMpegInputFresh = true;
    mAwaitingSequence = false;
    mTooLargeReported = false;
    mPictureOrder.Reset();
    mLeavingOutSinceNs = 0;
    mHeaderIntervalUs = 0;
    mPendingIdentity = 0;
    mReplayWindow = true;
    mStreamOpenedNs = Clock::now().time_since_epoch().count();
    // The receive thread paces the new stream from its first picture; its
    // rate is measured from its first second.
    mPace.Reset();
    mDepthNs = 0;
    mRateCount = 0;
    mRateFirst = 0;
    mSlowSinceNs = 0;
    mBufferRing.Reset(true);
    mDrawBuffer = nullptr;
    {
        std::lock_guard<std::mutex> guard(mClientLock);
        mStreamOpen = true;
    }
    try {
        mReceiveThread = std::thread([this, client, said = AttemptHold()] {
            const QemLog::HoldScope scope(said);
            DoReceiveImageThread(client);
        });
    } catch (const std::system_error& e) {
        if (e.code() == std::errc::resource_unavailable_try_again)
            DECODER_LOG("DecoderThread - Restart(): Could not start ReceiveImageThread - resource error!");
        else
            DECODER_LOG("DecoderThread - Restart(): Could not start ReceiveImageThread - unknown error!");
        return false;
    } catch (...) {
        DECODER_LOG("DecoderThread - Restart(): Could not start ReceiveImageThread - unknown error!");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Receive thread

void DecoderThread::DoReceiveImageThread(std::shared_ptr<DecoderStreamClient> client)
{
    DECODER_INFO("DecoderThread - DoReceiveImageThread(): entered.");
    try {
        if (!ReceiveNextImage(*client)) {
            DECODER_INFO("DecoderThread - DoReceiveImageThread(): left (normal).");
            return;
        }
    } catch (...) {
        DECODER_LOG("DecoderThread - DoReceiveImageThread(): caught unknown exception!");
        NotifyDrawThreadOnError("the receive thread failed");
    }
    NotifyDrawThreadOnError("the stream ended");
    DECODER_LOG("DecoderThread - DoReceiveImageThread(): left (with error/abnormal)!");
}

bool DecoderThread::ReceiveNextImage(DecoderStreamClient& client)
{
    if (!client.QueryNextFrame()) {
        DECODER_LOG("DecoderThread - DoReceiveImageThread(): start streaming failed.");
        NotifyDrawThreadOnError("the stream could not be started");
        return true;
    }
    OmekStreamBuffer* none = nullptr;
    OmekStreamBuffer* current = mBufferRing.TakeFree(none, false);
    if (!current) {
        DECODER_LOG("DecoderThread - DoReceiveImageThread(): mBufferRing.TakeFree() failed.");
        NotifyDrawThreadOnError("no stream buffer was free");
        return true;
    }
    for (;;) {
        // A stop closes the connection under a blocked read: that failure is
        // the end asked for, not an error of the stream, and what the engine
        // client logs about it is left out.
        const auto read = std::make_shared<QemLog::Hold>();
        bool received;
        {
            const QemLog::HoldScope scope(read);
            received = client.GetNextPacket(*current, StreamImageBytes);
        }
        if (mInterrupt) {
            read->Drop();
            return false;
        }
        if (!received) {
            // The stream client's reason, said in the line that names the
            // channel.
            std::string why = read->FirstFailure();
            read->Drop();
            if (why.compare(0, 5, "vrel/") == 0 && why.find(": ") != std::string::npos)
                why.erase(0, why.find(": ") + 2);
            if (why.empty())
                DECODER_LOG("DecoderThread - DoReceiveImageThread(): GetNextPacket() failed.");
            else
                DECODER_LOGF("DecoderThread - DoReceiveImageThread(): GetNextPacket() failed: %s", why.c_str());
            return true;
        }
        read->Release();
        switch (CheckPacket(*current)) {
        case PacketCheck::Picture:
            ProcessReceivedAndFetchNext(current);
            break;
        case PacketCheck::EmptyPicture:
        case PacketCheck::Skip:
            break;
        case PacketCheck::NoImageHeader:
            // The format, sizes and audio of a picture come from its image
            // header: without one the packet cannot be converted.
            DECODER_WARN("DecoderThread - DoReceiveImageThread(): picture packet without image header dropped.");
            break;
        case PacketCheck::Bad:
            DECODER_LOG("DecoderThread - DoReceiveImageThread(): CheckBuffer() failed.");
            NotifyDrawThreadOnError("the stream carries no pictures");
            return true;
        }
        if (mInterrupt)
            return false;
    }
}

void DecoderThread::NoteArrival(Clock::time_point now)
{
    if (mArrivalCount == ArrivalSlots) {
        mArrivalFirst = (mArrivalFirst + 1) % ArrivalSlots;
        --mArrivalCount;
    }
    mArrivals[(mArrivalFirst + mArrivalCount++) % ArrivalSlots] = now;
    while (now - mArrivals[mArrivalFirst] > std::chrono::seconds(1)) {
        mArrivalFirst = (mArrivalFirst + 1) % ArrivalSlots;
        --mArrivalCount;
    }
    // Over at least half a second of arrivals: a burst or a pause of the
    // network shifts it little.
    const auto span = now - mArrivals[mArrivalFirst];
    if (mArrivalCount >= 8 && span >= std::chrono::milliseconds(500))
        mArrivalIntervalUs =
            std::chrono::duration_cast<std::chrono::microseconds>(span).count() / (mArrivalCount - 1);
}

DecoderThread::Clock::duration DecoderThread::LastArrivalsSpan(int count) const
{
    if (mArrivalCount == 0)
        return Clock::duration::zero();
    const int first = std::max(0, mArrivalCount - count);
    return mArrivals[(mArrivalFirst + mArrivalCount - 1) % ArrivalSlots] -
           mArrivals[(mArrivalFirst + first) % ArrivalSlots];
}

std::int64_t DecoderThread::PictureIntervalUs() const
{
    std::int64_t interval = mHeaderIntervalUs.load();
    if (interval <= 0)
        interval = mArrivalIntervalUs.load();
    if (interval <= 0)
        interval = DefaultIntervalMs * 1000;
    // From 120 pictures a second to 5.
    return std::clamp<std::int64_t>(interval, 8333, 200000);
}

int DecoderThread::QueueLimit(std::int64_t intervalUs)
{
    const std::int64_t pictures = (std::int64_t{RingMs} * 1000 + intervalUs - 1) / intervalUs;
    // One buffer is received into and one drawn besides those that wait.
    return static_cast<int>(std::clamp<std::int64_t>(pictures, MinQueued, StreamBuffers - 2));
}

bool DecoderThread::ProcessReceivedAndFetchNext(OmekStreamBuffer*& current)
{
    const Clock::time_point now = Clock::now();
    NoteArrival(now);
    ++mPacketsReceived;
    // When the picture is to be drawn: at the stream's pace (every arrival
    // counts, also one lost at a full ring).
    const std::int64_t nowNs = now.time_since_epoch().count();
    const std::int64_t dueNs = mPace.Arrived(nowNs, mHeaderIntervalUs.load() * 1000);
    mDepthNs = mPace.DepthNs();
    const std::int64_t interval = PictureIntervalUs();
    const int limit = QueueLimit(interval);
    const std::int64_t bytes = current->GetImageSize();
    int waiting = 0;
    bool full;
    {
        std::lock_guard<std::mutex> guard(mHandOverLock);
        waiting = mFilledCount;
        full = waiting >= limit || (waiting >= MinQueued && mFilledBytes + bytes > RingBytes);
    }
    OmekStreamBuffer* held = current;
    OmekStreamBuffer* next = full ? held : mBufferRing.TakeFree(held, true);
    // Packets lost one after another (a ring that stays full) are said in
    // the bounded form.
    mDrops.SetSummaryMs(gSummaryMs);
    if (held) {
        ++mPacketsLost;
        // The packet is lost. A B-picture is no loss to any other picture;
        // any other packet may be a reference: the draw side leaves out
        // what follows up to the next key frame.
        PreviewPicture picture;
        const bool bPictures = ReadPicture(*held, picture) &&
                               (picture.format == BufferFormats::MPEG1 || picture.format == BufferFormats::MPEG2) &&
                               OnlyBPictures(picture.video, picture.videoSize);
        if (!bPictures) {
            std::lock_guard<std::mutex> guard(mHandOverLock);
            if (mLossesAt.empty() || mLossesAt.back() != mHandedOver)
                mLossesAt.push_back(mHandedOver);
        }
        // A burst: the packets that fill the ring came in less than half
        // the stream they carry; else the decoding falls behind the stream
        // itself.
        const int recent = std::min(waiting + 2, mArrivalCount);
        const auto span = std::chrono::duration_cast<std::chrono::microseconds>(LastArrivalsSpan(recent)).count();
        const bool burst = span * 2 < static_cast<std::int64_t>(recent) * interval;
        const long long waitingMs = static_cast<long long>(waiting) * interval / 1000;
        switch (mDrops.Failed("the stream ring is full")) {
        case QemLog::RepeatedFailure::First:
        case QemLog::RepeatedFailure::Changed:
            if (burst)
                DECODER_WARNF("DecoderThread - ProcessReceivedAndFetchNext(): a burst of %d packets in %lld ms came "
                              "faster than they are decoded, the stream ring is full (%d packets, %lld ms of stream "
                              "wait): pictures are lost",
                              recent, static_cast<long long>(span / 1000), waiting, waitingMs);
            else
                DECODER_WARNF("DecoderThread - ProcessReceivedAndFetchNext(): the decoding falls behind the stream, "
                              "the stream ring is full (%d packets, %lld ms of stream wait): pictures are lost",
                              waiting, waitingMs);
            break;
        case QemLog::RepeatedFailure::Summary:
            DECODER_NOTE("DecoderThread - the stream ring is still full, " + std::to_string(mDrops.Attempts()) +
                         " packets lost in " + QemLog::RepeatedFailure::Duration(mDrops.FailingForMs()));
            break;
        default:
            break;
        }
        return false;
    }
    if (mDrops.Succeeded() == QemLog::RepeatedFailure::Ended)
        DECODER_NOTE("DecoderThread - the stream ring takes packets again after " + std::to_string(mDrops.Attempts()) +
                     " were lost");
    current = next;
    bool schedule = false;
    {
        std::lock_guard<std::mutex> guard(mHandOverLock);
        ++mFilledCount;
        mFilledBytes += bytes;
        mDueNs.push_back(dueNs);
        // The pace never costs a packet: with the ring three quarters full
        // (pictures that come much faster than the stream's rate), those
        // waiting for their turn are drawn at once.
        if (mFilledCount * 4 > limit * 3)
            for (std::int64_t& due : mDueNs)
                due = std::min(due, nowNs);
        ++mHandedOver;
        schedule = DrawDue(nowNs);
        mQueued = mQueued || schedule;
    }
    if (schedule)
        DecoderDrawPool::Instance().Schedule(this);
    else
        // The decoder thread hands the packet to the draw side when it is
        // due.
        mHandOverCondition.notify_all();
    return true;
}

bool DecoderThread::DrawDue(std::int64_t nowNs) const
{
    // A turn less than a millisecond away is no wait worth a wake-up.
    return !mQueued && !mDrawing && !mDrawClosed && !mError && mFilledCount > 0 && !mDueNs.empty() &&
           mDueNs.front() <= nowNs + kTurnSlackNs;
}

void DecoderThread::NotifyDrawThreadOnError(const char* reason)
{
    {
        std::lock_guard<std::mutex> guard(mHandOverLock);
        DECODER_TRACE("DecoderThread::NotifyDrawThreadOnError()");
        // The first reason is the one that ended the stream.
        if (!mError)
            mErrorReason = reason;
        mError = true;
    }
    mHandOverCondition.notify_all();
}

// ---------------------------------------------------------------------------
// Draw side (decoder thread)

void DecoderThread::WaitWhileStreaming()
{
    std::unique_lock<std::mutex> lock(mHandOverLock);
    // At most until the stall limit, so that a stall is seen in time, or
    // until the next packet waiting for its turn is due.
    const auto now = Clock::now();
    const auto stall = mChannelStands.load() ? now + kDrawWait
                                             : Clock::time_point(Clock::duration(PictureDueSinceNs())) +
                                                   std::chrono::milliseconds(StallLimitMs) +
                                                   std::chrono::milliseconds(1);
    auto until = std::clamp(stall, now + std::chrono::milliseconds(1), now + kDrawWait);
    if (!mQueued && !mDrawing && !mDueNs.empty())
        until = std::min(until, Clock::time_point(Clock::duration(mDueNs.front())));
    const auto requested = [this] {
        if (mError)
            return true;
        std::lock_guard<std::mutex> request(mRequestLock);
        return !mKeepRunning || mStopRequested || mRestartRequested;
    };
    mHandOverCondition.wait_until(lock, until, [&] {
        if (requested() || DrawDue(Clock::now().time_since_epoch().count()))
            return true;
        // A packet handed over since, due before the wait would end: the
        // wait is set again for it.
        return !mQueued && !mDrawing && !mDueNs.empty() && Clock::time_point(Clock::duration(mDueNs.front())) < until;
    });
    // The packet whose turn came goes to the draw side.
    const bool schedule = DrawDue(Clock::now().time_since_epoch().count());
    mQueued = mQueued || schedule;
    lock.unlock();
    if (schedule)
        DecoderDrawPool::Instance().Schedule(this);
}

void DecoderThread::DrawOne()
{
    {
        std::lock_guard<std::mutex> guard(mHandOverLock);
        mQueued = false;
        if (mDrawClosed || mError || mFilledCount == 0)
            return;
        --mFilledCount;
        std::int64_t turnNs = 0;
        if (!mDueNs.empty()) {
            turnNs = mDueNs.front();
            mDueNs.pop_front();
        }
        mDrawing = true;
        // The packets lost before this one, and whether the ring is full
        // behind it: one buffer is being received into, this one drawn, the
        // others wait, so the next packet received would find no free
        // buffer unless this draw ends first.
        mLossBefore = false;
        while (!mLossesAt.empty() && mLossesAt.front() <= mTaken) {
            mLossesAt.pop_front();
            mLossBefore = true;
        }
        ++mTaken;
        // Behind: this packet is drawn more than BehindMs after its turn,
        // so the decoding lags the stream itself; a burst it takes within a
        // picture's time or two costs nothing, and the packets that wait
        // for their turn are not behind.
        const std::int64_t nowNs = Clock::now().time_since_epoch().count();
        mBehind = turnNs > 0 &&
                  nowNs - turnNs > std::chrono::nanoseconds(std::chrono::milliseconds(BehindMs)).count();
    }
    // What the draw logs belongs to the attempt the stream is in.
    const QemLog::HoldScope scope(AttemptHold());
    OmekStreamBuffer* none = nullptr;
    mDrawBuffer = mBufferRing.TakeFilled(none);
    if (mDrawBuffer) {
        std::lock_guard<std::mutex> guard(mHandOverLock);
        mFilledBytes -= mDrawBuffer->GetImageSize();
    }
    if (!mDrawBuffer) {
        DECODER_LOG("DecoderThread - WaitForDrawBuffer(): FATAL: NO BUFFER IN QUEUE!");
    } else {
        PreviewPicture picture;
        if (ReadPicture(*mDrawBuffer, picture)) {
            // The picture's identity: its timecode and size (a stream of
            // another size carries other pictures, whatever their
            // timecodes).
            mPacketIdentity = picture.timecodeValid ? (static_cast<std::uint64_t>(picture.width & 0xFFFF) << 48 |
                                                       static_cast<std::uint64_t>(picture.height & 0xFFFF) << 32 |
                                                       picture.timecode)
                                                    : 0;
            CheckFormat(picture);
            ConvertBuffer(picture);
            RecordTimecode(&picture);
        } else {
            RecordTimecode(nullptr);
        }
        mBufferRing.ReturnFree(mDrawBuffer);
        mDrawBuffer = nullptr;
    }
    bool again = false;
    {
        std::lock_guard<std::mutex> guard(mHandOverLock);
        mDrawing = false;
        again = DrawDue(Clock::now().time_since_epoch().count());
        mQueued = again;
    }
    // The decoder thread may wait for the end of this draw, or for the turn
    // of the next packet.
    mHandOverCondition.notify_all();
    if (again)
        DecoderDrawPool::Instance().Schedule(this);
}

void DecoderThread::CheckFormat(const PreviewPicture& picture)
{
    if (picture.format == BufferFormats::YUV422 || picture.format == BufferFormats::BGRA8) {
        mMpegInputFresh = false;
    } else if (picture.format == BufferFormats::MPEG1 || picture.format == BufferFormats::MPEG2) {
        // The video decoder keeps the picture size it started with: a stream
        // that changes its size (a new sequence) gets a new decoder.
        const bool resized = mMpegWidth > 0 && (picture.width != mMpegWidth || picture.height != mMpegHeight);
        if (resized)
            DECODER_INFOF("DecoderThread - CheckFormat(): picture size changed from %d x %d to %d x %d, the MPEG "
                         "decoder starts again",
                         mMpegWidth, mMpegHeight, picture.width, picture.height);
        // The decoders decode at the reduced resolution the shown size
        // allows; another level needs new decoders (the first picture of a
        // stream loses nothing by it).
        const std::uint64_t shown = mShownSize.load();
        const int level = LowResolutionFor(picture.width, picture.height, static_cast<int>(shown >> 32),
                                           static_cast<int>(shown & 0xFFFFFFFFu));
        const bool decoded = mMpegWidth > 0;
        const bool relevelled = level != mMpegLowResolution;
        mMpegLowResolution = level;
        mMpegWidth = picture.width;
        mMpegHeight = picture.height;
        if (relevelled && decoded && !resized) {
            DECODER_INFOF("DecoderThread - CheckFormat(): pictures of %d x %d are decoded at 1/%d of their size from "
                         "now on",
                         picture.width, picture.height, 1 << level);
            mAwaitingSequence = true;
        }
        if (!mMpegInputFresh || resized || relevelled) {
            mMpegInputFresh = true;
            if (!ResetMpegDemuxer())
                DECODER_LOG("DecoderThread - CheckFormat(): ResetMpegDemuxer() failed!");
        }
        // The new decoder needs the start of a sequence: pictures before it
        // (their first picture lost on the way) do not end the stream.
        if (resized)
            mAwaitingSequence = true;
    }
}

bool DecoderThread::ResetMpegDemuxer()
{
    DECODER_TRACE("DecoderThread - ResetMpegDemuxer()");
    if (!mMpegConfigured) {
        DECODER_LOG("DecoderThread - ResetMpegDemuxer(): mpeg is not configured!");
        return false;
    }
    mMpegStreamIn.Stop();
    // The new decoders hold no reference: they begin at a key frame.
    mPictureOrder.Reset();
    mPendingIdentity = 0;
    return SetUpMpeg("ResetMpegDemuxer()");
}

void DecoderThread::ConvertBuffer(const PreviewPicture& picture)
{
    switch (picture.format) {
    case BufferFormats::YUV422:
        PutIntoYuvConverter(picture);
        return;
    case BufferFormats::BGRA8:
        return;  // offered by the engine, not stored
    case BufferFormats::MPEG1:
    case BufferFormats::MPEG2:
        break;
    default:
        // Every packet of such a stream is refused: said once a stream.
        if (!mRefusedPackets.exchange(true))
            DECODER_LOG("DecoderThread - ConvertBuffer(): Unsupported format!");
        return;
    }
    if (!picture.partsFit) {
        DECODER_WARN("DecoderThread - ConvertBuffer(): audio part larger than the payload, packet dropped!");
        return;
    }
    if (picture.layout == 0)
        PutIntoMpegDemuxer(picture);
    else if (picture.layout == 1)
        PutIntoMpegDecoder(picture);
    else if (!mRefusedPackets.exchange(true))
        DECODER_LOG("DecoderThread - ConvertBuffer(): unsupported streaming layout!");
    if (picture.extensionLevel >= 1 && picture.extensionLevel <= 7 && picture.audioBlockCount > 0)
        PutIntoMpegAudioDecoder(picture);
}

DecoderThread::Entry DecoderThread::SelectVideoEntry(int width, int height, std::int64_t needed, const char* where,
                                                     QemCore::RawBuffer** buffer,
                                                     QemCore::DataPoolVideoProperties** properties)
{
    if (!mVideoProducer.SelectNext(buffer, properties)) {
        DECODER_LOGF("DecoderThread - %s: SelectNext() failed", where);
        return Entry::NoEntry;
    }
    if (needed <= static_cast<std::int64_t>((*buffer)->size)) {
        mTooLargeSize = 0;
        return Entry::Ok;
    }
    // A picture larger than the entries: the pool grows to the stream's size
    // (entries a consumer still holds stay valid until it lets them go).
    mVideoProducer.Commit(0);
    const std::uint32_t previous = mVideoPool->EntrySize();
    if (needed <= MaxVideoEntryBytes &&
        mVideoPool->Allocate(VideoEntries, static_cast<std::uint32_t>(needed)) > 0) {
        if (mVideoProducer.SelectNext(buffer, properties)) {
            mTooLargeSize = 0;
            return Entry::Ok;
        }
        DECODER_LOGF("DecoderThread - %s: SelectNext() failed", where);
        return Entry::NoEntry;
    }
    if (needed <= MaxVideoEntryBytes && previous > 0)
        mVideoPool->Allocate(VideoEntries, previous);
    mTooLargeSize = static_cast<std::uint64_t>(static_cast<std::uint32_t>(width)) << 32 |
                    static_cast<std::uint32_t>(height);
    // The tile shows why there is no picture: the stream is not lost.
    PictureArrived();
    if (!mTooLargeReported) {
        mTooLargeReported = true;
        DECODER_LOGF("DecoderThread - %s: picture of %d x %d does not fit the video pool (%lld bytes at most), "
                     "pictures dropped!",
                     where, width, height, static_cast<long long>(MaxVideoEntryBytes));
        emit SigPictureTooLarge(width, height);
    }
    return Entry::TooLarge;
}

void DecoderThread::PutIntoYuvConverter(const PreviewPicture& picture)
{
    mOutputIdentity = mPacketIdentity;
    if (StoredAlready()) {
        LeaveOut(kLeftOutStored);
        return;
    }
    QemCore::RawBuffer* buffer = nullptr;
    QemCore::DataPoolVideoProperties* properties = nullptr;
    switch (SelectVideoEntry(picture.width, picture.height,
                             QemCore::DataPoolVideoProperties::Bytes(kPixelFormatBgra8, picture.width, picture.height),
                             "PutIntoYuvConverter()", &buffer, &properties)) {
    case Entry::Ok:
        break;
    case Entry::NoEntry:
        NotifyDrawThreadOnError("no picture entry was free");
        return;
    case Entry::TooLarge:
        return;
    }
    const bool converted =
        OmekIo::Yuv8_To_Bgra8(reinterpret_cast<char*>(buffer->data), static_cast<int>(buffer->size), picture.width * 4,
                              picture.video, picture.videoSize, OmekIo::GetLinePitch(kPixelUyvy8, picture.width),
                              picture.width, picture.height, false, 601, 2);
    if (!converted) {
        DECODER_LOG("DecoderThread - ConvertBuffer(): !OmekIo::Yuv8_To_Bgra8()");
        mVideoProducer.Commit(0);
        return;
    }
    *properties = QemCore::DataPoolVideoProperties{picture.width, picture.height, kPixelFormatBgra8};
    mVideoProducer.Commit(3);
    StorePicture();
}

void DecoderThread::PutIntoMpegDecoder(const PreviewPicture& picture)
{
    if (picture.videoSize <= 0)
        return;  // an empty video part carries no picture
    // The decoder takes one picture at a time: a packet that carries more
    // is cut into them, each given in turn (whole, it would decode into
    // pictures the stream never had).
    SplitMpegPictures(picture.video, picture.videoSize, mPictureParts);
    bool first = true;
    for (const auto& part : mPictureParts) {
        if (!DecodeMpegPicture(picture, picture.video + part.first, static_cast<int>(part.second), first))
            return;
        first = false;
    }
}

bool DecoderThread::DecodeMpegPicture(const PreviewPicture& picture, const char* video, int size, bool first)
{
    // A decoder that started again (a new size, a new resolution level) can
    // begin only at a sequence header: the pictures before it are left out
    // here rather than handed to the codec, which would take them for
    // broken ones.
    if (mAwaitingSequence && !HasSequenceHeader(video, size)) {
        // Not given to the decoder: nothing may predict from it.
        mPictureOrder.NoteLoss();
        return true;
    }
    // Only pictures whose references were decoded whole go to the decoder.
    MpegPictureInfo info;
    ReadMpegPicture(video, size, info);
    if (info.milliFramesPerSecond > 0)
        mHeaderIntervalUs = std::int64_t{1000000000} / info.milliFramesPerSecond;
    if (first && mLossBefore)
        mPictureOrder.NoteLoss();
    if (info.type == 'B' && mBehind && !mPictureOrder.IsWaitingForKeyFrame()) {
        // Behind: a picture no other builds on goes, before the ring
        // overflows and a reference is lost.
        LeaveOut(kLeftOutBehind);
        return true;
    }
    const bool started = mPictureOrder.HasStarted();
    if (!mPictureOrder.Accept(info)) {
        if (started)
            LeaveOut(kLeftOutBroken);
        return true;
    }
    if (mLeftOut.IsFailing() && mLeftOut.Succeeded() == QemLog::RepeatedFailure::Ended)
        DECODER_NOTE("DecoderThread - whole pictures again after " + std::to_string(mLeftOut.Attempts()) +
                     " left out");
    mLeavingOutSinceNs = 0;
    // What the decoder gives out for this picture: a B-picture itself; for
    // a reference the one it held back (the first of a stream, given twice,
    // comes out itself), this one held back in turn.
    if (info.type == 'B') {
        mOutputIdentity = mPacketIdentity;
    } else {
        mOutputIdentity = mPendingIdentity != 0 ? mPendingIdentity : mPacketIdentity;
        mPendingIdentity = mPacketIdentity;
    }
    if (mMpegStreamIn.PutUnmuxedVideoData(0, picture.width, picture.height,
                                          reinterpret_cast<const std::uint8_t*>(video), size, true))
        return true;
    if (mAwaitingSequence) {
        // The decoder starts again for the next packet, so that the start
        // of a sequence finds it clean.
        DECODER_INFO("DecoderThread - PutIntoMpegDecoder(): no picture yet at the new size, the decoder waits for the "
                     "start of a sequence");
        mMpegInputFresh = false;
        return false;
    }
    DECODER_LOG("DecoderThread - PutIntoMpegDecoder(): !mMpegStreamIn.PutUnmuxedVideoData()");
    NotifyDrawThreadOnError("a picture could not be decoded");
    return false;
}

void DecoderThread::LeaveOut(const char* reason)
{
    // The stream is alive, its pictures cannot be shown yet: no stall
    // while that lasts no longer than the stall limit.
    const std::int64_t now = Clock::now().time_since_epoch().count();
    if (mLeavingOutSinceNs == 0)
        mLeavingOutSinceNs = now;
    if (now - mLeavingOutSinceNs < std::chrono::nanoseconds(std::chrono::milliseconds(StallLimitMs)).count())
        PictureArrived();
    mLeftOut.SetSummaryMs(gSummaryMs);
    switch (mLeftOut.Failed(reason)) {
    case QemLog::RepeatedFailure::First:
    case QemLog::RepeatedFailure::Changed:
        // Behind, the draw side keeps up by what it does (information);
        // a lost reference shows as a picture that stays (a warning).
        if (reason == kLeftOutBehind)
            DECODER_INFO("DecoderThread - PutIntoMpegDecoder(): the decoding cannot keep up, pictures are left out "
                         "before their conversion");
        else if (reason == kLeftOutStored)
            DECODER_INFO("DecoderThread - PutIntoMpegDecoder(): the stream opened again begins with pictures shown "
                         "already; they are decoded, not shown again");
        else
            DECODER_WARN("DecoderThread - PutIntoMpegDecoder(): a picture the next ones build on was lost, pictures "
                         "are left out up to the next key frame (the last whole one stays)");
        break;
    case QemLog::RepeatedFailure::Summary:
        DECODER_NOTE("DecoderThread - pictures still left out (" + std::string(reason) + "), " +
                     std::to_string(mLeftOut.Attempts()) + " in " +
                     QemLog::RepeatedFailure::Duration(mLeftOut.FailingForMs()));
        break;
    default:
        break;
    }
}

void DecoderThread::PutIntoMpegDemuxer(const PreviewPicture& picture)
{
    if (!mMpegStreamIn.PutVideoData(reinterpret_cast<const std::uint8_t*>(picture.video), picture.videoSize)) {
        DECODER_LOG("DecoderThread - PutIntoMpegDemuxer(): !mMpegStreamIn.PutVideoData()");
        NotifyDrawThreadOnError("multiplexed video cannot be decoded");
    }
}

void DecoderThread::OnVideoFrameDecoded(int, int width, int height, const OmekMpegStreamIn::GetFrame& getFrame)
{
    // A picture the tile showed before the stream was opened again: decoded
    // (what follows builds on it), not shown again.
    if (StoredAlready() && getFrame(nullptr, 0)) {
        LeaveOut(kLeftOutStored);
        mAwaitingSequence = false;
        return;
    }
    // Behind: the decoded picture goes before its conversion (the decoder
    // keeps its references), and the draw side catches up; a picture is
    // still stored every kShownWhileBehind, so that a draw side that stays
    // behind shows pictures all the same.
    const std::int64_t sinceStored = Clock::now().time_since_epoch().count() - mLastStoredNs.load();
    if (mBehind && mPictureOrder.HasStarted() && sinceStored < std::chrono::nanoseconds(kShownWhileBehind).count()) {
        if (getFrame(nullptr, 0)) {
            LeaveOut(kLeftOutBehind);
            mAwaitingSequence = false;
            return;
        }
    }
    QemCore::RawBuffer* buffer = nullptr;
    QemCore::DataPoolVideoProperties* properties = nullptr;
    const std::int32_t format = mPlanarMpeg ? kPixelFormatPlanar : kPixelFormatBgra8;
    switch (SelectVideoEntry(width, height, QemCore::DataPoolVideoProperties::Bytes(format, width, height),
                             "OnVideoFrameDecoded()", &buffer, &properties)) {
    case Entry::Ok:
        break;
    case Entry::NoEntry:
        NotifyDrawThreadOnError("no picture entry was free");
        return;
    case Entry::TooLarge:
        return;
    }
    if (!getFrame(buffer->data, static_cast<int>(buffer->size))) {
        DECODER_LOG("DecoderThread - OnVideoFrameDecoded(): GetFrame callback function failed!");
        NotifyDrawThreadOnError("a decoded picture could not be taken");
        mVideoProducer.Commit(0);
        return;
    }
    *properties = QemCore::DataPoolVideoProperties{width, height, format};
    mVideoProducer.Commit(3);
    StorePicture();
    mAwaitingSequence = false;
}

void DecoderThread::PutIntoMpegAudioDecoder(const PreviewPicture& picture)
{
    QemCore::RawBuffer* entry = nullptr;
    QemCore::DataPoolAudioProperties* properties = nullptr;
    if (!mAudioProducer.SelectNext(&entry, &properties)) {
        DECODER_LOG("DecoderThread - PutIntoMpegAudioDecoder(): SelectNext() failed");
        NotifyDrawThreadOnError("no sound entry was free");
        return;
    }
    properties->channelCount = AudioStreams;
    const std::int64_t size = entry->size;
    for (int i = 0; i < AudioStreams; ++i) {
        // Blocks follow one another with the length the previous stream
        // decoded to; each may use the entry up to its end, never beyond.
        const std::int64_t offset = static_cast<std::int64_t>(i) * properties->blockLength;
        std::uint8_t* destination = entry->data + (offset < size ? offset : size);
        const int capacity = static_cast<int>(offset < size ? size - offset : 0);
        const bool hasBlock = i < picture.audioBlockCount;
        const std::uint8_t* source =
            hasBlock ? reinterpret_cast<const std::uint8_t*>(picture.audio) +
                           static_cast<std::int64_t>(i) * picture.audioBlockSize
                     : nullptr;
        int decoded = 0;
        if (!mMpegStreamIn.PutUnmuxedAudioData(i, destination, capacity, decoded, source,
                                               hasBlock ? picture.audioBlockSize : 0)) {
            DECODER_LOGF("DecoderThread - PutIntoMpegAudioDecoder(): audio stream %d could not be decoded!", i);
            NotifyDrawThreadOnError("sound could not be decoded");
            decoded = 0;
        }
        if (!hasBlock && decoded == 0) {
            // A stream without a block this time is silent for the block
            // length of the others, so that the 8 blocks keep one layout.
            const std::int64_t length = properties->blockLength;
            if (length > 0 && length <= capacity)
                std::memset(destination, 0, static_cast<size_t>(length));
            continue;
        }
        properties->blockLength = decoded;
    }
    mAudioProducer.Commit(3);
}

void DecoderThread::RecordTimecode(const PreviewPicture* picture)
{
    std::uint64_t value = 0;
    if (picture && picture->timecodeValid)
        value = std::uint64_t{1} << 32 | picture->timecode;
    mFrameTimecode = value;
}

}  // namespace bc
