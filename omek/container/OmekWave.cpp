#include "omek/container/OmekWave.h"

#include "omek/container/OmekContainerLog.h"
#include "omek/io/OmekFileCache.h"
#include "omek/pixel/AudioPacked24.h"
#include "platform/os/AlignedMemory.h"
#include "platform/os/FileHandle.h"
#include "platform/os/UnbufferedFile.h"
#include "platform/os/WindowCache.h"
#include "qemcore/OmekOption.h"
#include "qemcore/TextCut.h"
#include "qemcore/UnbufferedIo.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr int kHeaderSize = 4096;
constexpr int kRewriteSize = 8192;
// The most sample bytes a RIFF header can count: the RIFF size, 4088 + the
// data size + the pad byte of an odd size, within 32 bits.
constexpr std::uint64_t kRiffDataLimit = 0xFFFFFFFFULL - 4088 - 1;

std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t Le64(const unsigned char* p) { return Le32(p) | static_cast<std::uint64_t>(Le32(p + 4)) << 32; }
void Put16(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, std::uint32_t v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}
void Put64(unsigned char* p, std::uint64_t v)
{
    Put32(p, static_cast<std::uint32_t>(v));
    Put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
void PutId(unsigned char* p, const char* id) { std::memcpy(p, id, 4); }

// The PCM sub-format GUID of an extensible "fmt " chunk.
void PutPcmGuid(unsigned char* p)
{
    Put32(p, 1);
    Put16(p + 4, 0);
    Put16(p + 6, 0x0010);
    Put32(p + 8, 0xAA000080u);
    Put32(p + 12, 0x719B3800u);
}

const int kWaveFrequencies[] = { 32000, 44100, 48000, 88200, 96000, 176400, 192000 };

}  // namespace

// ---------------------------------------------------------------------------
// The writer cache

namespace {

// Packs frames of interleaved 32-bit samples of channels into fileChannels
// samples of Bytes bytes each (the top bytes of each sample); missing
// channels are stored as silence.
template <int Bytes, bool BigEndian>
void PackFrames(unsigned char* d, const int* in, int frames, int channels, int fileChannels, bool unsigned8)
{
    const std::uint32_t flip = Bytes == 1 && unsigned8 ? 0x80000000u : 0;
    auto store = [](unsigned char* p, std::uint32_t v) {
        const std::uint32_t top = v >> (32 - 8 * Bytes);
        for (int k = 0; k < Bytes; ++k)
            p[k] = static_cast<unsigned char>(top >> (BigEndian ? 8 * (Bytes - 1 - k) : 8 * k));
    };
    if (channels == fileChannels) {
        const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(frames) * channels;
        if (Bytes == 3 && !BigEndian) {
            // The common case of WAVE sound, in the vector routine of the
            // conversion layer (the same bytes as the loop below), streamed
            // past the caches: the cache buffer goes to the disk by direct
            // I/O and is not read here again (filled through the cache,
            // each line was read first and left dirty there for the
            // transfer to fetch).
            QemCore::Pack24Streamed(d, reinterpret_cast<const std::int32_t*>(in), static_cast<std::size_t>(n));
            return;
        }
        for (std::ptrdiff_t i = 0; i < n; ++i, d += Bytes)
            store(d, static_cast<std::uint32_t>(in[i]) ^ flip);
        return;
    }
    for (int f = 0; f < frames; ++f, in += channels)
        for (int c = 0; c < fileChannels; ++c, d += Bytes)
            store(d, c < channels ? static_cast<std::uint32_t>(in[c]) ^ flip : flip);
}

using PackFunction = void (*)(unsigned char*, const int*, int, int, int, bool);

PackFunction Packer(int bytes, bool bigEndian)
{
    static const PackFunction little[] = { PackFrames<1, false>, PackFrames<2, false>, PackFrames<3, false>,
                                           PackFrames<4, false> };
    static const PackFunction big[] = { PackFrames<1, true>, PackFrames<2, true>, PackFrames<3, true>,
                                        PackFrames<4, true> };
    return bigEndian ? big[bytes - 1] : little[bytes - 1];
}

// Seeks and writes one chunk; failures are logged with prefix.
// Where a refused write of size bytes at position of io's file stopped
// being on the disk: position + written when the first refused write of
// the file's handle starts right there (the disk took the bytes before it, as a
// disk that fills up does), else position (what the write moved elsewhere
// is not known to lie before the refused bytes).
std::int64_t HeldUpTo(OmekIo& io, std::int64_t position, int written, int size)
{
    if (written > 0 && written < size && io.mFile && !io.mIsVirtual &&
        io.mFile->Failures().FirstWrite().offset == position + written)
        return position + written;
    return position;
}

bool WriteChunk(OmekIo& io, const char* prefix, const unsigned char* chunk, std::int64_t position, int size,
                std::int64_t* heldUpTo)
{
    int written = 0;
    const char* failure = nullptr;
    if (!io.Seek(static_cast<std::uint64_t>(position)))
        failure = "Seek() failed";
    else if (!io.Write(reinterpret_cast<const char*>(chunk), size, &written))
        failure = "Write() failed", *heldUpTo = HeldUpTo(io, position, written, size);
    else if (written > size)
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%sSaveAudioFrames - %s", prefix, "chunk < written");
    if (failure)
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%sSaveAudioFrames - %s", prefix, failure);
    return !failure;
}

}  // namespace

// The chunks on their way to the disk and the cache buffers that are not
// the one being filled. The chunks are written in file order by an I/O
// thread of the recording's own (through the I/O layer's transfers, which
// the transfer fault hook reaches), so that while the disk writes one the
// next ones wait behind it and the samples are packed into a further
// buffer: up to kBuffers - 1 chunks are queued, and the disk never waits
// for the caller between two of them. A chunk starts only once the one
// before it is on the disk, so the growing file never holds a hole that a
// reader would take for silence; once the disk refused a chunk (or took
// only its first bytes) no later chunk goes to the file. The chunks go
// through a descriptor of the queue's own on the owner's file, so that they
// stay on that file even when the owner closes it before they are on the
// disk.
namespace {

// A cache buffer of the writer, on huge pages where the system gives them
// (a direct write from physically contiguous memory goes to the disk as a
// few large requests, not as one per few hundred small pages); null when
// the system has no memory.
unsigned char* NewCacheBuffer()
{
    return reinterpret_cast<unsigned char*>(qemos::MapHugePages(OMEK_AUDIO_CACHESIZE));
}

void FreeCacheBuffer(unsigned char* buffer)
{
    if (buffer)
        qemos::UnmapHugePages(reinterpret_cast<char*>(buffer), OMEK_AUDIO_CACHESIZE);
}

}  // namespace

class OmekAudioFileWriter::ChunkQueue {
public:
    static constexpr int kBuffers = OmekAudioFileWriter::kBuffers;

    explicit ChunkQueue(int fd) : mPath(qemos::DescriptorPath(fd))
    {
        if (qemos::DuplicateFile(fd, mFd) != 0) {
            mFd = -1;
            return;
        }
        try {
            mThread = std::thread(&ChunkQueue::Run, this);
        } catch (const std::system_error&) {
            // No thread: the owner writes its chunks itself.
        }
    }
    ~ChunkQueue()
    {
        Drain();
        if (mThread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mMutex);
                mStop = true;
            }
            mChanged.notify_all();
            mThread.join();
        }
        for (unsigned char* buffer : mFree)
            FreeCacheBuffer(buffer);
        if (mFd >= 0)
            if (const int error = qemos::CloseFile(mFd))
                mFailures.Note(qemos::MakeFailure(mPath, "close()", error, true));
    }
    bool IsReady() const { return mFd >= 0 && mThread.joinable(); }

    // A buffer to fill: a free one, a new one while fewer than kBuffers
    // exist, else the one of the oldest queued chunk once it is on the
    // disk. Null when no memory is left.
    unsigned char* TakeFree()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        if (mFree.empty() && mCreated < kBuffers - 1) {
            lock.unlock();
            unsigned char* buffer = NewCacheBuffer();
            lock.lock();
            if (buffer) {
                ++mCreated;
                return buffer;
            }
        }
        mChanged.wait(lock, [this] { return !mFree.empty() || mQueued.empty(); });
        if (mFree.empty())
            return nullptr;
        unsigned char* buffer = mFree.back();
        mFree.pop_back();
        return buffer;
    }

    // Queues size bytes of buffer for position of the file, behind the
    // chunks queued before it; the buffer comes back once they are on the
    // disk. After a refused chunk it is not written: it comes back at once.
    void Submit(const char* prefix, unsigned char* buffer, std::int64_t position, int size)
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mFailedAt >= 0) {
                mFree.push_back(buffer);
                return;
            }
            mQueued.push_back(Chunk{buffer, position, size, prefix});
        }
        mChanged.notify_all();
    }

    // Gives back a buffer that was taken but not submitted.
    void Return(unsigned char* buffer)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mFree.push_back(buffer);
    }

    // Waits until every queued chunk is on the disk (or, after a refused
    // one, dropped); false when one failed since the last call.
    bool Drain()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [this] { return mQueued.empty(); });
        return TakeSuccess();
    }

    // False when a chunk failed since the last call (none is waited for).
    bool Succeeded()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return TakeSuccess();
    }

    // Where the file stops holding what was given: the place the disk
    // refused, behind the bytes of its chunk it took (-1: none failed so
    // far).
    std::int64_t FailedAt() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mFailedAt;
    }

private:
    struct Chunk {
        unsigned char* buffer = nullptr;
        std::int64_t position = 0;
        int size = 0;
        std::string prefix;
    };

    // The queue's thread: the chunks in the order they came, one at a time.
    void Run()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            mChanged.wait(lock, [this] { return mStop || !mQueued.empty(); });
            if (mQueued.empty())
                return;
            const Chunk chunk = mQueued.front();
            const bool write = mFailedAt < 0;
            int error = 0;
            std::int64_t done = 0;
            if (write) {
                lock.unlock();
                done = qemos::TransferNow(mFd, chunk.buffer, static_cast<std::size_t>(chunk.size), chunk.position,
                                          true, &error);
                lock.lock();
                if (error != 0 || done < chunk.size)
                    Fail(chunk, error != 0 ? error : EIO, done);
            }
            mFree.push_back(chunk.buffer);
            mQueued.pop_front();
            mChanged.notify_all();
        }
    }

    // done: the bytes of the chunk the disk took before it refused the
    // rest (they are the chunk's first bytes). Under the lock.
    void Fail(const Chunk& chunk, int error, std::int64_t done)
    {
        mFailed = true;
        const std::int64_t held = chunk.position + std::max<std::int64_t>(0, std::min<std::int64_t>(done, chunk.size));
        mFailures.Note(qemos::MakeFailure(mPath, "pwrite()", error, true, held, chunk.position + chunk.size - held));
        if (mFailedAt < 0 || held < mFailedAt)
            mFailedAt = held;
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%sSaveAudioFrames - Write() failed: %d bytes at %lld: %s",
                           chunk.prefix.c_str(), chunk.size, static_cast<long long>(chunk.position),
                           std::strerror(error));
    }

    bool TakeSuccess()
    {
        const bool ok = !mFailed;
        mFailed = false;
        return ok;
    }

    std::string mPath;
    int mFd = -1;
    // The chunks' failures, in the ledger of the clip that made the queue.
    qemos::FailureRecord mFailures{qemos::FailureScope::Current()};
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<Chunk> mQueued;  // in file order; the front one is being written
    std::vector<unsigned char*> mFree;
    int mCreated = 0;
    bool mStop = false;
    bool mFailed = false;
    std::int64_t mFailedAt = -1;
    std::thread mThread;
};

OmekAudioFileWriter::OmekAudioFileWriter() = default;

OmekAudioFileWriter::~OmekAudioFileWriter()
{
    mQueue.reset();  // waits for the queued chunks and frees the buffers
    FreeCacheBuffer(mCache);
    std::free(mRewrite);
}

void OmekAudioFileWriter::Error(const char* prefix, const char* text)
{
    GlobalOmekLog.Logf(OmekLogError, __LINE__, "%sSaveAudioFrames - %s", prefix, text);
}

void OmekAudioFileWriter::SetDataLimit(std::uint64_t bytes, std::function<bool()> passed)
{
    mDataLimit = bytes;
    mPassLimit = std::move(passed);
}

bool OmekAudioFileWriter::LearnFailure()
{
    if (mQueue && !mQueue->Succeeded())
        FailedAt(mQueue->FailedAt());
    return mFailedAt < 0;
}

bool OmekAudioFileWriter::WriteHeaderInPlace(OmekIo& io, const char* prefix)
{
    // The header is the file's first unit whole (the WAVE header): it goes
    // behind the chunks queued before it, as they do.
    int filled = 0;
    unsigned char* sector = mQueue ? mQueue->TakeFree() : nullptr;
    unsigned char* image = sector ? sector : mRewrite;
    if (!image) {
        mRewrite = static_cast<unsigned char*>(OmekIo::AlignedMalloc(kRewriteSize));
        image = mRewrite;
    }
    if (!image || !io.ExportHeader(reinterpret_cast<char*>(image), kHeaderSize, &filled) || filled != kHeaderSize) {
        if (sector)
            mQueue->Return(sector);
        Error(prefix, "can't update file header!");
        return false;
    }
    if (sector) {
        mQueue->Submit(prefix, sector, 0, kHeaderSize);
        return LearnFailure();
    }
    std::int64_t heldUpTo = 0;
    if (!WriteChunk(io, prefix, image, 0, kHeaderSize, &heldUpTo)) {
        FailedAt(0);
        return false;
    }
    return true;
}

bool OmekAudioFileWriter::QueueChunk(OmekIo& io, const char* prefix, int chunk)
{
    // Nothing goes to the file behind a refused write: the file ends there.
    if (mFailedAt >= 0)
        return false;
    // A clip with a file of its own writes behind through the queue's
    // thread; a virtual one, or one without memory for more buffers, writes
    // at once.
    const int fd = io.mFile && !io.mIsVirtual ? io.mFile->Descriptor() : -1;
    if (!mQueue && fd >= 0) {
        mQueue.reset(new (std::nothrow) ChunkQueue(fd));
        if (mQueue && !mQueue->IsReady())
            mQueue.reset();
    }
    // The samples pass what the header in the file can count: the owner's
    // header of the longer form goes into the file's first unit first.
    const std::uint64_t dataEnd = static_cast<std::uint64_t>(mFilePosition + chunk - mDataStart);
    if (mPassLimit && !mLimitPassed && dataEnd > mDataLimit) {
        mLimitPassed = true;
        if (!mPassLimit() || !WriteHeaderInPlace(io, prefix))
            return false;
    }
    unsigned char* next = mQueue ? mQueue->TakeFree() : nullptr;
    bool result = true;
    if (next) {
        std::memcpy(next, mCache + chunk, static_cast<std::size_t>(mPending - chunk));
        mQueue->Submit(prefix, mCache, mFilePosition, chunk);
        mCache = next;
        result = LearnFailure();
    } else {
        // Written here, behind every queued chunk.
        if (mQueue && !mQueue->Drain())
            FailedAt(mQueue->FailedAt());
        std::int64_t heldUpTo = mFilePosition;
        result = mFailedAt < 0 && WriteChunk(io, prefix, mCache, mFilePosition, chunk, &heldUpTo);
        if (!result)
            FailedAt(mFailedAt >= 0 ? mFailedAt : heldUpTo);
        std::memmove(mCache, mCache + chunk, static_cast<std::size_t>(mPending - chunk));
    }
    // The chunk counts as written either way, so that the count stays where
    // the header says the samples are (a refused chunk ends the file's
    // samples: the flush counts the frames before it).
    mFilePosition += chunk;
    mPending -= chunk;
    mTailWritten = 0;
    mChunkAt = std::chrono::steady_clock::now();
    return result;
}

void OmekAudioFileWriter::FailedAt(std::int64_t position)
{
    if (position >= 0 && (mFailedAt < 0 || position < mFailedAt))
        mFailedAt = position;
}

bool OmekAudioFileWriter::Save(OmekIo& io, const char* prefix, bool bigEndian, bool unsigned8, int samples,
                               int channels, const int* buffer, int size)
{
    if (!buffer && size == 0) {
        const bool queued = !mQueue || mQueue->Drain();
        if (mQueue)
            FailedAt(mQueue->FailedAt());
        // The recording is over: the queue's descriptor is closed now (a
        // refused close is in the clip's ledger before its end of writing).
        mQueue.reset();
        return Flush(io, prefix) && queued;
    }
    if (mWriting && !LearnFailure()) {
        // The file ends where the disk refused it (the flush cuts it
        // there): samples after that would be lost.
        Error(prefix, "an earlier write of the file failed");
        return false;
    }
    if (mWriting && mLimitReached) {
        Error(prefix, "the file holds as many samples as its format can count");
        return false;
    }
    if (samples <= 0) {
        Error(prefix, "no samples requested?!");
        return false;
    }
    if (channels <= 0 || !buffer || static_cast<long long>(size) < 4LL * channels * samples) {
        Error(prefix, "sample buffer too small!");
        return false;
    }
    if (!mCache) {
        mCache = NewCacheBuffer();
        if (!mCache) {
            Error(prefix, "new unsigned char[ OMEK_AUDIO_CACHESIZE ] failed");
            return false;
        }
    }
    if (!mWriting) {
        // A new recording: the queue of the last one (and its descriptor of
        // the last file) goes.
        mQueue.reset();
        mFilePosition = 0;
        mFailedAt = -1;
        mLimitPassed = false;
        mLimitReached = false;
        int filled = 0;
        if (!io.ExportHeader(reinterpret_cast<char*>(mCache), kHeaderSize, &filled)) {
            Error(prefix, "no cache buffer available!");
            return false;
        }
        if (filled < 0) {
            Error(prefix, "no header data available!");
            return false;
        }
        mPending = filled;
        mDataStart = filled;
        mFramesWritten = 0;
        mTailWritten = 0;
        mWriting = true;
        mChunkAt = std::chrono::steady_clock::now();
        mCacheValid = true;
        if (!io.IsOpen() && !io.Create(io.GetFileName(), false)) {
            Error(prefix, "can't create file!");
            mWriting = false;
            mCacheValid = false;
            return false;
        }
    }
    if (!mCacheValid) {
        Error(prefix, "!mCacheValid");
        return false;
    }
    // Whole pages from the aligned cache start (the allocation is aligned,
    // so the 128 spare bytes of the cache are never needed for padding).
    const int chunk = (OMEK_AUDIO_CACHESIZE - 128) / 4096 * 4096;
    const int fileChannels = io.GetAudioChannels();
    const int bytes = (io.GetAudioBits() + 7) / 8;
    if (bytes < 1 || bytes > 4) {
        Error(prefix, "unsupported bps");
        return false;
    }
    const int frameBytes = bytes * fileChannels;
    if (fileChannels <= 0 || frameBytes > OMEK_AUDIO_CACHESIZE - chunk) {
        Error(prefix, "unsupported channel count");
        return false;
    }
    // A format whose header cannot count more: the frames that fit are
    // taken, the call fails, and the recording ends at its last whole
    // frame (the flush writes a header true for it).
    int take = samples;
    if (!mPassLimit) {
        const std::int64_t room =
            static_cast<std::int64_t>(mDataLimit / static_cast<std::uint64_t>(frameBytes)) - mFramesWritten;
        if (room < take) {
            take = static_cast<int>(std::max<std::int64_t>(0, room));
            mLimitReached = true;
        }
    }
    const PackFunction pack = Packer(bytes, bigEndian);
    bool result = true;
    for (int done = 0; done < take;) {
        // Frames up to the one that fills the chunk.
        const int toChunk = (chunk - mPending + frameBytes - 1) / frameBytes;
        const int frames = std::min(take - done, toChunk);
        pack(mCache + mPending, buffer + static_cast<std::ptrdiff_t>(done) * channels, frames, channels,
             fileChannels, unsigned8);
        mPending += frames * frameBytes;
        mFramesWritten += frames;
        done += frames;
        if (mPending >= chunk && !QueueChunk(io, prefix, chunk)) {
            // The disk refused a chunk: the samples after it would lie
            // behind a hole, and are not taken.
            result = false;
            break;
        }
    }
    // A recording that fills its chunks slowly: the whole units pending go
    // now (the last unit, not yet whole, waits: written now it would end in
    // zeros that a reader takes for sound).
    if (result && mPending >= 4096 && std::chrono::steady_clock::now() - mChunkAt >= std::chrono::milliseconds(250) &&
        !QueueChunk(io, prefix, mPending / 4096 * 4096))
        result = false;
    if (channels < fileChannels)
        Error(prefix, "bloating file");
    if (mLimitReached) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           "%sSaveAudioFrames - the file holds as many samples as its format can count: %lld sample "
                           "frames; %d of the call's %d are not in it",
                           prefix, static_cast<long long>(mFramesWritten), samples - take, samples);
        return false;
    }
    return result;
}

bool OmekAudioFileWriter::Leap(OmekIo& io, const char* prefix, std::int64_t frames)
{
    const int frameBytes = io.GetAudioChannels() * ((io.GetAudioBits() + 7) / 8);
    if (!mWriting || !mCacheValid || mFailedAt >= 0 || frames <= 0 || frameBytes <= 0 ||
        frames * frameBytes % 4096 != 0 ||
        (!mPassLimit && static_cast<std::uint64_t>((mFramesWritten + frames) * frameBytes) > mDataLimit)) {
        Error(prefix, "Leap() refused");
        return false;
    }
    // The whole units pending go; the unit not yet whole goes filled up
    // with zeros; the samples after the leap start in a unit of their own
    // at the same place within it.
    if (mPending >= 4096 && !QueueChunk(io, prefix, mPending / 4096 * 4096))
        return false;
    if (mQueue && !mQueue->Drain())
        FailedAt(mQueue->FailedAt());
    if (mFailedAt >= 0)
        return false;
    std::memset(mCache + mPending, 0, static_cast<std::size_t>(4096 - mPending));
    std::int64_t heldUpTo = mFilePosition;
    if (!WriteChunk(io, prefix, mCache, mFilePosition, 4096, &heldUpTo)) {
        FailedAt(heldUpTo);
        return false;
    }
    std::memset(mCache, 0, static_cast<std::size_t>(mPending));
    mFilePosition += frames * frameBytes;
    mFramesWritten += frames;
    mTailWritten = 0;
    return true;
}

bool OmekAudioFileWriter::Flush(OmekIo& io, const char* prefix)
{
    if (!mWriting)
        return true;
    // The recording is over, whatever the flush's result: a failed flush
    // is not tried again.
    mWriting = false;
    if (mFailedAt >= 0) {
        // The file is made to say what it holds.
        KeepWhatWasWritten(io, prefix);
        return false;
    }
    if (mFramesWritten == 0)
        return true;
    io.mClipCount = static_cast<double>(mFramesWritten);
    if (!io.CreateHeader()) {
        Error(prefix, "CreateHeader() failed");
        return false;
    }
    // The unbuffered writes end on whole sectors; the file ends where its
    // samples end, with the pad byte that a chunk of odd size takes, as the
    // header's outer chunk size counts it.
    const std::uint64_t bytes = static_cast<std::uint64_t>(mFramesWritten) *
                                static_cast<std::uint64_t>(io.GetAudioChannels() * ((io.GetAudioBits() + 7) / 8));
    const std::uint64_t end =
        static_cast<std::uint64_t>(mFilePosition) + static_cast<std::uint64_t>(mPending) + (bytes & 1);
    auto cut = [&] {
        if (!io.Truncate(end)) {
            Error(prefix, "Truncate() failed");
            return false;
        }
        return true;
    };
    if (mPending > mTailWritten) {
        if (mFilePosition == 0) {
            int filled = 0;
            char header[kHeaderSize];
            if (!io.ExportHeader(header, kHeaderSize, &filled) || filled < 0 || filled > mPending) {
                Error(prefix, "can't update file header!");
                return false;
            }
            std::memcpy(mCache, header, static_cast<std::size_t>(filled));
        }
        const int padded = (mPending + 4095) / 4096 * 4096;
        std::memset(mCache + mPending, 0, static_cast<std::size_t>(padded - mPending));
        int written = 0;
        if (!io.Seek(static_cast<std::uint64_t>(mFilePosition))) {
            Error(prefix, "Seek() failed");
            return false;
        }
        if (!io.Write(reinterpret_cast<const char*>(mCache), padded, &written)) {
            Error(prefix, "Write() failed");
            FailedAt(HeldUpTo(io, mFilePosition, written, padded));
            KeepWhatWasWritten(io, prefix);
            return false;
        }
        mTailWritten = mPending;
        if (mFilePosition == 0)
            return cut();
    }
    if (!RewriteHeader(io, prefix))
        return false;
    return cut();
}

void OmekAudioFileWriter::KeepWhatWasWritten(OmekIo& io, const char* prefix)
{
    // The whole sample frames before the first refused write are the
    // recording: the header says so and the file ends after them. When the
    // disk refuses that too, the reader still counts only the frames the
    // file holds.
    const int frameBytes = io.GetAudioChannels() * ((io.GetAudioBits() + 7) / 8);
    if (frameBytes <= 0)
        return;
    const std::int64_t held = std::max<std::int64_t>(0, (mFailedAt - mDataStart) / frameBytes);
    mFramesWritten = std::min(mFramesWritten, held);
    io.mClipCount = static_cast<double>(mFramesWritten);
    if (!io.CreateHeader()) {
        // No header for what is held (a format without a header of no
        // frames): the file is cut to nothing, so that no header left in it
        // counts frames it does not hold.
        Error(prefix, "CreateHeader() failed");
        if (!io.Truncate(0))
            Error(prefix, "Truncate() failed");
        return;
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(mFramesWritten) * static_cast<std::uint64_t>(frameBytes);
    if (!RewriteHeader(io, prefix))
        return;
    if (!io.Truncate(static_cast<std::uint64_t>(mDataStart) + bytes + (bytes & 1)))
        Error(prefix, "Truncate() failed");
}

bool OmekAudioFileWriter::RewriteHeader(OmekIo& io, const char* prefix)
{
    // Read the first sector back, lay the new header over it and write it
    // again.
    if (!mRewrite) {
        mRewrite = static_cast<unsigned char*>(OmekIo::AlignedMalloc(kRewriteSize));
        if (!mRewrite) {
            Error(prefix, "new unsigned char[ block + wanted ] failed");
            return false;
        }
    }
    int read = 0;
    if (!io.Seek(0)) {
        Error(prefix, "Seek() failed");
        return false;
    }
    if (!io.Read(reinterpret_cast<char*>(mRewrite), kHeaderSize, &read)) {
        Error(prefix, "Read() failed");
        return false;
    }
    read = std::max(0, std::min(read, kHeaderSize));
    std::memset(mRewrite + read, 0, static_cast<std::size_t>(kHeaderSize - read));
    int filled = 0;
    if (!io.ExportHeader(reinterpret_cast<char*>(mRewrite), kHeaderSize, &filled) || filled < 0) {
        Error(prefix, "can't update file header!");
        return false;
    }
    const int size = std::max(4096, (read + 4095) / 4096 * 4096);
    int written = 0;
    if (!io.Seek(0)) {
        Error(prefix, "Seek() failed");
        return false;
    }
    if (!io.Write(reinterpret_cast<const char*>(mRewrite), size, &written)) {
        Error(prefix, "Write() failed");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// OmekRiffAudio

class OmekAudioReadAhead {
public:
    // Windows of 2 MiB: the one or two a call reads from and up to kAhead
    // after them, each asked for as soon as the caller's reads come near
    // enough and a window is free, so that a fixed depth of reads is in
    // flight while the caller converts (started only while none was in
    // flight, they went in batches, and the disk waited between them).
    static constexpr std::int64_t kWindow = std::int64_t(2) << 20;
    static constexpr int kAhead = 6;
    static constexpr int kWindows = kAhead + 2;
    // The widest sample frame a window's end cuts (copied whole).
    static constexpr int kFrameBytes = 4096;

    OmekAudioReadAhead() : mWindows(kWindows, kWindow) {}

    // Hands bytes bytes of the file from its byte `from` on (whole sample
    // frames of frameBytes bytes) to convert(const char* in, int frames)
    // where they lie in the windows, without a copy (a frame a window's end
    // cuts goes whole from a copy of its own), the windows after them read
    // ahead up to fileEnd; false (nothing to be taken from here) when a read
    // failed or convert did.
    template <class Convert>
    bool Read(int fd, std::int64_t from, std::int64_t bytes, std::int64_t fileEnd, int frameBytes, Convert convert)
    {
        if (bytes <= 0 || bytes > kWindow || fd < 0 || frameBytes <= 0 || frameBytes > kFrameBytes ||
            bytes % frameBytes != 0)
            return false;
        mWindows.See(fd);
        ++mClock;
        const std::int64_t first = from / kWindow, last = (from + bytes - 1) / kWindow;
        for (std::int64_t w = first; w <= last + kAhead; ++w) {
            const std::int64_t at = w * kWindow;
            if (at >= fileEnd || mWindows.Covering(fd, at) >= 0)
                continue;
            const int slot = FreeSlot(fd, first * kWindow, (w + 1) * kWindow);
            if (slot < 0)
                break;
            if (!mWindows.Start(slot, fd, at, kWindow, mClock)) {
                if (w <= last)
                    return false;
                break;
            }
        }
        for (std::int64_t at = from, end = from + bytes; at < end;) {
            bool failed = false;
            const qemos::WindowCache::Loan loan = mWindows.Lend(fd, at, end - at, mClock, &failed);
            const std::int64_t whole = loan.Size() / frameBytes * frameBytes;
            if (whole > 0) {
                if (!convert(loan.Bytes(), static_cast<int>(whole / frameBytes)))
                    return false;
                at += whole;
                continue;
            }
            if (failed || loan.Size() <= 0)
                return false;
            if (mWindows.Take(fd, at, frameBytes, mCut, mClock, &failed) != frameBytes || failed ||
                !convert(mCut, 1))
                return false;
            at += frameBytes;
        }
        return true;
    }

private:
    // The least recently used window outside [keepFrom, keepTo) of fd.
    int FreeSlot(int fd, std::int64_t keepFrom, std::int64_t keepTo) const
    {
        int best = -1;
        for (int k = 0; k < mWindows.Count(); ++k) {
            const qemos::WindowCache::Window& w = mWindows.At(k);
            if (mWindows.Holds(k, fd) && w.offset >= keepFrom && w.offset < keepTo)
                continue;
            if (best < 0 || w.lastUse < mWindows.At(best).lastUse)
                best = k;
        }
        return best;
    }

    qemos::WindowCache mWindows;
    char mCut[kFrameBytes];
    std::int64_t mClock = 0;
};

OmekRiffAudio::OmekRiffAudio(bool rf64)
    : mRf64(rf64),
      mSource(rf64 ? "vrel/omek/omek_rf64: " : "vrel/omek/omek_wave: "),
      mClass(rf64 ? "OmekRf64" : "OmekWave")
{
    mHasAudio = true;
    mHasVideo = false;
    mIsContainer = true;
    mExpectedHeaderSize = 16384;
    mLittleEndian = true;
    if (!rf64) {
        // A WAVE recording whose samples pass what the RIFF sizes count goes
        // on as RF64 in the same 4096-byte header: its header of that form
        // goes into the file as the samples pass the bound.
        mWriter.SetDataLimit(kRiffDataLimit, [this] {
            mOpenLongForm = true;
            const bool made = CreateHeader();
            mOpenLongForm = false;
            return made;
        });
    }
}

OmekRiffAudio::~OmekRiffAudio()
{
    // A recording not ended is flushed here; a failure can only be logged.
    if (mWriter.Writing() && !SaveAudioFramesFlush())
        Log("~", "SaveAudioFramesFlush() failed");
}

bool OmekRiffAudio::EndWriting()
{
    const qemos::FailureScope scope = LedgerScope();
    if (mWriter.Writing() && !SaveAudioFramesFlush()) {
        Log("EndWriting", "SaveAudioFramesFlush() failed");
        mEndFailed = true;
    }
    if (mEndFailed || mWriter.Failed())
        return false;
    return OmekIoExProp::EndWriting();
}

OmekWave::~OmekWave() = default;

void OmekRiffAudio::Log(const char* method, const char* text)
{
    GlobalOmekLog.Logf(OmekLogError, __LINE__, "%s%s::%s - %s", mSource, mClass, method, text);
}

void OmekRiffAudio::Report(unsigned type, const char* method, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    GlobalOmekLog.Logf(type, __LINE__, "%s%s::%s - %s", mSource, mClass, method, text);
}

bool OmekRiffAudio::Fail(const char* text, const char* message, int kind)
{
    Log("AnalyzeHeader", text);
    if (message)
        SetErrorMessage(message, kind);
    else if (!mErrorBits.decided)
        mErrorBits.Record(kind);
    return false;
}

bool OmekRiffAudio::GetCapability(unsigned index, const char** line)
{
    if (index != 0 || !line)
        return false;
    *line = "cap audio8=0x0,audio16=0xffff,audio20=0x0,audio24=0xffff,audio32=0xffff\n";
    return true;
}

bool OmekWave::SupportedAudioFrequencies(const int** list, int* count)
{
    if (!list || !count)
        return false;
    *list = kWaveFrequencies;
    *count = 7;
    return true;
}

bool OmekRiffAudio::AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache)
{
    if (mClipStart < 0)
        return Fail("mClipStart < 0", nullptr, 2);
    if (mClipCount <= 0 && mClipCount != -1)
        return Fail("mClipCount <= 0 && mClipCount != -1", nullptr, 2);
    if (fileOffset != 0)
        return Fail("fileOffset != 0", nullptr, 2);
    if (!header || filled < 12 + 24 + 8)
        return Fail("filled < 12 + 24 + 8", nullptr, 2);
    mLittleEndian = true;
    const auto* h = reinterpret_cast<const unsigned char*>(header);
    const bool isRf64 = std::memcmp(h, "RF64", 4) == 0;
    if (!(std::memcmp(h, "RIFF", 4) == 0 || (mRf64 && isRf64))) {
        if (mRf64)
            return Fail("header does not start with a 'RF64' or 'RIFF' chunk ID",
                        "invalid header (chunk ID not 'RF64' | 'RIFF')", 4);
        return Fail("header does not start with a 'RIFF' chunk ID", "invalid header (chunk ID not 'RIFF')", 4);
    }
    if (std::memcmp(h + 8, "WAVE", 4) != 0)
        return Fail("header does not start with a 'WAVE' form type", "invalid header (form type not 'WAVE')", 4);

    // The end of what may be read: the file, or the header bytes alone, cut
    // to the RIFF size.
    std::uint64_t end = static_cast<std::uint64_t>(filled);
    std::uint64_t length = 0;
    const bool lengthKnown = cache && IsOpen() && Length(&length);
    if (lengthKnown && length > end)
        end = length;
    const std::uint32_t riffSize = Le32(h + 4);
    if (riffSize != 0 && riffSize != 0xFFFFFFFFu)
        end = std::min<std::uint64_t>(end, static_cast<std::uint64_t>(riffSize) + 8);
    const char* missing =
        mRf64 ? "invalid header ('fmt ' and/or 'data' chunk(s) not found)" : "invalid header ('fmt ' or 'data' chunk(s) not found)";
    if (end < 20)
        return Fail("'fmt ' and/or 'data' chunk(s) not found", missing, 3);

    // Bytes at offset: from the header, else through the caller's file
    // cache; false when they lie outside both.
    std::vector<unsigned char> fetched;
    auto fetch = [&](std::uint64_t offset, std::uint64_t wanted, const unsigned char** out) -> bool {
        if (offset + wanted <= static_cast<std::uint64_t>(filled)) {
            *out = h + offset;
            return true;
        }
        if (!cache || !IsOpen() || wanted > 0x1000000)
            return false;
        char* p = nullptr;
        int available = 0;
        if (!cache->Map(&p, this, static_cast<std::int64_t>(offset), static_cast<int>(wanted),
                        static_cast<int>(wanted), &available) ||
            !p || available < static_cast<int>(wanted)) {
            if (p)
                cache->Unmap(&p, static_cast<std::int64_t>(offset), static_cast<int>(wanted));
            return false;
        }
        fetched.assign(p, p + wanted);
        cache->Unmap(&p, static_cast<std::int64_t>(offset), static_cast<int>(wanted));
        *out = fetched.data();
        return true;
    };

    bool haveDs64 = false, haveFmt = false, haveData = false, haveBext = false, haveIxml = false;
    bool extensible = false, pcm = false;
    std::uint64_t dataLength = 0;
    std::uint64_t pos = 12;
    int channels = 0, bits = 0, containerBits = 0;
    double frequency = 0;
    while (pos + 8 <= end) {
        const unsigned char* ch = nullptr;
        if (!fetch(pos, 8, &ch)) {
            Log("AnalyzeHeader", "p_cache->Map() failed");
            if (!mRf64 && !mErrorBits.decided)
                mErrorBits.Record(2);
            break;
        }
        char id[5] = {};
        std::memcpy(id, ch, 4);
        const std::uint32_t size = Le32(ch + 4);
        std::uint64_t step = size;
        const unsigned char* c = nullptr;
        if (mRf64 && std::strcmp(id, "ds64") == 0) {
            if (haveDs64)
                return Fail("more than one 'ds64' chunk", "invalid header (more than one 'ds64' chunk)", 3);
            if (size < 16)
                return Fail("'ds64' chunk length < 16", "invalid header ('ds64' chunk length < 16)", 3);
            if (pos + 8 + 16 > end || !fetch(pos + 8, 16, &c))
                return Fail("'ds64' chunk not fully cacheable", "invalid header ('ds64' chunk not fully cacheable)", 2);
            haveDs64 = true;
            const std::uint64_t riff64 = Le64(c);
            if (riff64 != 0 && riff64 != ~0ULL && riff64 < ~0ULL - 8)
                end = std::min(end, riff64 + 8);
            mDs64DataSize = Le64(c + 8);
        } else if (std::strcmp(id, "fmt ") == 0) {
            if (haveFmt)
                return Fail("more than one 'fmt ' chunk", mRf64 ? "invalid header (more than one 'fmt ' chunk)" : nullptr, 3);
            if (size < 16)
                return Fail("'fmt ' chunk length < 16", mRf64 ? "invalid header ('fmt ' chunk length < 16)" : nullptr, 3);
            const std::uint64_t need = mRf64 ? size : 16;
            if (pos + 8 + need > end || !fetch(pos + 8, need, &c))
                return Fail(mRf64 ? "'fmt ' chunk not fully cacheable" : "'fmt ' chunk not fully cached",
                            mRf64 ? "invalid header ('fmt ' chunk not fully cacheable)"
                                  : "invalid header ('fmt ' chunk not fully cached)",
                            2);
            haveFmt = true;
            const unsigned tag = Le16(c);
            channels = Le16(c + 2);
            frequency = Le32(c + 4);
            const int blockAlign = Le16(c + 12);
            bits = Le16(c + 14);
            containerBits = 0;
            if (mRf64) {
                extensible = tag == 0xFFFE && size >= 40 && Le16(c + 16) >= 22;
                if (extensible) {
                    containerBits = Le16(c + 14);
                    const int valid = Le16(c + 18);
                    bits = valid ? valid : containerBits;
                    mAudio.mChannelMask = Le32(c + 20);
                }
                unsigned char guid[16];
                PutPcmGuid(guid);
                pcm = tag == 1 || (extensible && std::memcmp(c + 24, guid, 16) == 0);
                if (blockAlign > 0 && channels > 0 && bits > 0) {
                    const int w = blockAlign * 8 / channels;
                    if (w < bits)
                        Log("AnalyzeHeader", "container_bits < mAudio.mBits");
                    else if (w & 7)
                        Log("AnalyzeHeader", "container_bits & 0x7");
                    else {
                        if (w != containerBits && extensible)
                            Log("AnalyzeHeader", "container_bits != mAudio.mContainerBits");
                        containerBits = w;
                    }
                }
            } else {
                pcm = tag == 1;
            }
            if (!pcm)
                return Fail("audio format not uncompressed PCM", "audio format not uncompressed PCM", 6);
        } else if (std::strcmp(id, "bext") == 0) {
            haveBext = true;
            if (size < 346) {
                Log("AnalyzeHeader", "'bext' chunk length < 346");
            } else if (mRf64 && pos + 8 + 346 > end) {
                Log("AnalyzeHeader", "'bext' chunk not fully cacheable");
                SetErrorMessage("invalid header ('bext' chunk not fully cacheable)", 2);
            } else if (!fetch(pos + 8, 346, &c)) {
                if (mRf64)
                    return Fail("'bext' chunk not fully cacheable", "invalid header ('bext' chunk not fully cacheable)", 2);
                Log("AnalyzeHeader", "p_cache->Map() failed");
                Log("AnalyzeHeader", "'bext' chunk not fully cached");
                SetErrorMessage("invalid header ('bext' chunk not fully cached)", 2);
            } else {
                char description[257] = {};
                std::memcpy(description, c, 256);
                // The parser takes the byte behind the text for its
                // terminator: handing it the NUL keeps a last line feed, which
                // ends the last key's value.
                const int n = static_cast<int>(strnlen(description, 256));
                if (n > 0 && !ParseBextDescription(description, n + 1))
                    Log("AnalyzeHeader", "OmekIo::ParseBextDescription() failed");
                mTimeReference = static_cast<std::int64_t>(Le64(c + 338));
            }
        } else if (std::strcmp(id, "data") == 0) {
            if (haveData)
                return Fail("more than one 'data' chunk", mRf64 ? "invalid header (more than one 'data' chunk)" : nullptr, 3);
            haveData = true;
            mDataOffset = static_cast<std::int64_t>(pos + 8);
            dataLength = size;
            if (mRf64 && size == 0xFFFFFFFFu && haveDs64) {
                dataLength = mDs64DataSize;
                step = mDs64DataSize;
            }
        } else if (std::strcmp(id, "iXML") == 0) {
            haveIxml = true;
            if (size > 0 && fetch(pos + 8, size, &c)) {
                std::vector<char> text(c, c + size);
                if (!ParseIXml(text.data(), static_cast<int>(size)))
                    Log("AnalyzeHeader", "OmekIo::ParseIXml() failed");
            } else if (size > 0) {
                Log("AnalyzeHeader", "p_cache->Map() failed");
                Log("AnalyzeHeader", "'iXML' chunk not fully cached");
            }
        }
        if (haveFmt && haveData && haveBext && haveIxml)
            break;
        if (!mRf64 && size > 0xFFFFFFF8u)
            break;
        // A size near 2^64 (the all-ones size of a recording whose length
        // is not known) ends the walk.
        if (step > ~0ULL - pos - 10)
            break;
        const std::uint64_t next = pos + 8 + ((step + 1) & ~1ULL);
        if (next + 8 < next)
            break;
        pos = next;
    }

    const char* name = GetFileName() ? GetFileName() : "";
    if (!haveFmt || !haveData)
        return Fail("'fmt ' and/or 'data' chunk(s) not found", missing, 3);
    if (channels < 1 || channels > 32) {
        Report(OmekLogError, "AnalyzeHeader", "Unsupported mAudio.mChannels of %d on file %s", channels, name);
        return Fail("unsupported mAudio.mChannels", "unsupported number of channels (not 1..32)", 6);
    }
    if (mRf64) {
        if (containerBits == 0)
            containerBits = (bits + 7) / 8 * 8;
        if (containerBits < bits) {
            Report(OmekLogError, "AnalyzeHeader", "Unsupported mAudio.mBits of %d for mAudio.mContainerBits of %d on file %s",
                   bits, containerBits, name);
            return Fail("invalid sample container size", "invalid sample container size", 6);
        }
        if (containerBits != 8 && containerBits != 16 && containerBits != 24 && containerBits != 32) {
            Report(OmekLogError, "AnalyzeHeader", "Unsupported mAudio.mContainerBits of %d on file %s", containerBits,
                   name);
            return Fail("unsupported mAudio.mContainerBits",
                        "unsupported number of sample container bits (not 8|16|24|32)", 6);
        }
    } else {
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
            Report(OmekLogError, "AnalyzeHeader", "Unsupported mAudio.mBits of %d on file %s", bits, name);
            return Fail("unsupported mAudio.mBits", "unsupported number of bits (not 8|16|24|32)", 6);
        }
        containerBits = bits;
    }
    // A 'data' chunk that claims more bytes than the file holds (a
    // recording that ended on a failing or full disk, or one still being
    // written) is read for the sample frames the file holds.
    if (lengthKnown && mDataOffset >= 0 && static_cast<std::uint64_t>(mDataOffset) + dataLength > length) {
        const std::uint64_t held =
            length > static_cast<std::uint64_t>(mDataOffset) ? length - static_cast<std::uint64_t>(mDataOffset) : 0;
        Report(OmekLogError, "AnalyzeHeader", "The 'data' chunk claims %llu bytes, the file holds %llu of them: %s",
               static_cast<unsigned long long>(dataLength), static_cast<unsigned long long>(held), name);
        dataLength = held;
    }
    mAudio.mChannels = channels;
    mAudio.mBits = bits;
    mAudio.mContainerBits = containerBits;
    mAudio.mFrequency = frequency;
    mDataLength = static_cast<std::uint32_t>(dataLength);

    std::int64_t frames;
    if (mRf64)
        frames = static_cast<std::int64_t>(dataLength / (static_cast<std::uint64_t>(channels) * containerBits / 8));
    else
        frames = static_cast<std::uint32_t>(static_cast<std::uint32_t>(dataLength) /
                                            static_cast<std::uint32_t>(channels * ((bits + 7) / 8)));
    mAudio.mTotalFrames = frames;
    if (mVerbose)
        Report(OmekLogTrace, "AnalyzeHeader", "sample frames %lld, start %f, wanted %f", static_cast<long long>(frames),
               mClipStart, mClipCount);
    if (static_cast<double>(frames) <= mClipStart) {
        Log("AnalyzeHeader", "insufficient sample frame count for mClipStart");
        Report(OmekLogError, "AnalyzeHeader", "Insufficient sample frame count of %lld for start %f on file %s",
               static_cast<long long>(frames), mClipStart, name);
    }
    if (mClipCount == -1) {
        const double left = static_cast<double>(frames) - mClipStart;
        mClipCount = left <= 0 ? 0 : std::min(left, 2147483647.0);
    }
    if (static_cast<double>(frames) - mClipStart < mClipCount) {
        Log("AnalyzeHeader", "insufficient sample frame count for mClipCount");
        Report(OmekLogError, "AnalyzeHeader", "Insufficient sample frame count of %lld on file %s",
               static_cast<long long>(frames), name);
    }
    if (haveIxml && !AdjustTimeReference())
        Log("AnalyzeHeader", "ProcessIXml() failed");
    mWaveKind = isRf64 ? 3 : (extensible ? 2 : 1);
    if (mVerbose)
        Report(OmekLogTrace, "AnalyzeHeader", "%f audio sample frames of %d bits %d channels %g Hz at file offset %lld",
               mClipCount, bits, channels, frequency, static_cast<long long>(mDataOffset));
    if (!mErrorBits.decided)
        mErrorBits.Record(0);
    return true;
}

bool OmekRiffAudio::ExportHeader(char* out, int allocated, int* filled)
{
    if (filled)
        *filled = kHeaderSize;
    if (!out || allocated < kHeaderSize) {
        Log("ExportHeader", "allocated < rFilled");
        return false;
    }
    std::memcpy(out, mHeader, kHeaderSize);
    return true;
}

void OmekRiffAudio::FillBext(unsigned char* b, int size, int headerEnd)
{
    std::memset(b, 0, static_cast<std::size_t>(size));
    const char* options = GetOptions() ? GetOptions() : "";
    std::string text;
    // Texts longer than their fields keep their whole characters.
    if (OmekOption("description", text, options))
        std::memcpy(b, text.data(), QemCore::Utf8CutLength(text.data(), text.size(), 256));
    text.clear();
    if (OmekOption("originator", text, options))
        std::memcpy(b + 256, text.data(), QemCore::Utf8CutLength(text.data(), text.size(), 32));
    char usid[18] = {};
    text.clear();
    if (OmekOption("usid", text, options))
        std::strncpy(usid, text.c_str(), 17);
    else
        std::memcpy(usid, mRf64 ? "DEQEMMoravent2253" : "DEQEMOmekWave1333", 17);
    for (int i = 0; i < 17; ++i)
        b[288 + i] = usid[i] ? static_cast<unsigned char>(usid[i]) : ' ';
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const long long counter = (static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec) & 0x1FFFFFFF;
    char field[40];
    std::snprintf(field, sizeof field, "%02d%02d%02d%09lld", local.tm_hour, local.tm_min, local.tm_sec, counter);
    std::memcpy(b + 305, field, 15);
    std::snprintf(field, sizeof field, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    std::memcpy(b + 320, field, 10);
    std::snprintf(field, sizeof field, "%02d-%02d-%02d", local.tm_hour, local.tm_min, local.tm_sec);
    std::memcpy(b + 330, field, 8);
    const std::uint64_t reference = static_cast<std::uint64_t>(mTimeReference);
    Put32(b + 338, static_cast<std::uint32_t>(reference));
    Put32(b + 342, static_cast<std::uint32_t>(reference >> 32));
    Put16(b + 346, 0);
    char history[4096];
    int n = std::snprintf(history, sizeof history, "A=PCM,F=%d,W=%d,M=%d,T=",
                          static_cast<int>(mAudio.mFrequency + 0.5), mAudio.mBits, mAudio.mChannels);
    text.clear();
    OmekOption("text", text, options);
    if (text.empty())
        text = mRf64 ? "QEM Moravent 2.2.0.53" : "QEM OmekWave 1.3.3.1";
    // History, CR LF and a closing NUL end before the "data" chunk header.
    const int room = headerEnd - 602 - n - 3;
    if (room > 0)
        n += std::snprintf(history + n, sizeof history - static_cast<std::size_t>(n), "%.*s", room, text.c_str());
    n += std::snprintf(history + n, sizeof history - static_cast<std::size_t>(n), "\r\n");
    std::memcpy(b + 602, history, std::min(n, size - 602 - 1));
}

bool OmekRiffAudio::CreateHeader()
{
    const char* name = GetFileName() ? GetFileName() : "";
    if (mVerbose)
        Report(OmekLogTrace, "CreateHeader", "%s", name);
    if (mClipCount <= 0 && mClipCount != -1) {
        Log("CreateHeader", "mClipCount <= 0 && mClipCount != -1");
        return false;
    }
    const char* options = GetOptions() ? GetOptions() : "";
    if (mAudio.mChannels == -1) {
        mAudio.mChannels = 2;
        OmekOption("channels", mAudio.mChannels, options);
    }
    if (mAudio.mBits == -1) {
        mAudio.mBits = 24;
        OmekOption("bits", mAudio.mBits, options);
    }
    if (mAudio.mFrequency == -1) {
        mAudio.mFrequency = 48000;
        if (!OmekOption("frequency", mAudio.mFrequency, options))
            OmekOption("freq", mAudio.mFrequency, options);
    }
    if (mTimeReference == -1) {
        mTimeReference = 0;
        OmekOption("timereference", mTimeReference, options);
    }
    if (mRf64 && mAudio.mChannelMask == 0)
        OmekOption("channelmask", mAudio.mChannelMask, options);
    if (mAudio.mFrequency < 1000 || mAudio.mFrequency > 1000000) {
        Report(OmekLogError, "CreateHeader", "Unsupported mAudio.mFrequency of %g Hz on file %s", mAudio.mFrequency, name);
        Log("CreateHeader", "unsupported mAudio.mFrequency");
        return false;
    }
    if (mAudio.mChannels < 1 || mAudio.mChannels > 32) {
        Report(OmekLogError, "CreateHeader", "Unsupported mAudio.mChannels of %d on file %s", mAudio.mChannels, name);
        Log("CreateHeader", "unsupported mAudio.mChannels");
        return false;
    }
    const int bits = mAudio.mBits;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        Report(OmekLogError, "CreateHeader", "Unsupported mAudio.mBits of %d on file %s", bits, name);
        Log("CreateHeader", "unsupported mAudio.mBits");
        return false;
    }
    mClipStart = 0;
    mLittleEndian = true;
    mDataOffset = kHeaderSize;
    mAudio.mContainerBits = bits;
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(mAudio.mChannels * ((bits + 7) / 8));
    const std::uint32_t rate = static_cast<std::uint32_t>(mAudio.mFrequency + 0.5);
    std::uint64_t length64;
    bool rf64Form = false, extensible = false;
    // The WAVE writer's own form of a recording the RIFF sizes cannot
    // count: RF64 with its "ds64" chunk and a plain "fmt ".
    bool longWave = false;
    if (mRf64) {
        const std::uint64_t frames = mClipCount > 0 ? static_cast<std::uint64_t>(mClipCount) : 2147483647ULL;
        length64 = frames * blockAlign;
        rf64Form = length64 > 0x7FFFFFFFULL;
        extensible = rf64Form || mAudio.mChannels > 2 || bits > 16 || mAudio.mChannelMask != 0;
    } else {
        const std::uint64_t frames =
            mClipCount > 0 ? static_cast<std::uint64_t>(mClipCount) : 0xFFFFFFFFu / std::max(blockAlign, 1u);
        length64 = frames * blockAlign;
        longWave = mOpenLongForm || (mClipCount > 0 && length64 > kRiffDataLimit);
        rf64Form = longWave;
        if (!longWave)
            length64 = static_cast<std::uint32_t>(length64);
    }
    mDataLength = static_cast<std::uint32_t>(length64);
    mDs64DataSize = length64;
    // An odd-sized data chunk is followed by a pad byte, which the RIFF
    // size counts.
    const std::uint64_t riff64 = static_cast<std::uint64_t>(mDataLength) + 4088 + (length64 & 1);
    std::uint32_t riffSize = riff64 > 0xFFFFFFFFULL ? 4088 : static_cast<std::uint32_t>(riff64);
    std::uint32_t dataField = mDataLength;
    if ((rf64Form && length64 >= 0xFFFFFFFFULL) || longWave) {
        // The sizes are those of the "ds64" chunk (EBU Tech 3306).
        riffSize = 0xFFFFFFFFu;
        dataField = 0xFFFFFFFFu;
    }

    unsigned char* h = mHeader;
    std::memset(h, 0, kHeaderSize);
    PutId(h, rf64Form ? "RF64" : "RIFF");
    Put32(h + 4, riffSize);
    PutId(h + 8, "WAVE");
    int p = 12;
    if (mRf64 || longWave) {
        PutId(h + 12, rf64Form ? "ds64" : "JUNK");
        Put32(h + 16, 28);
        if (mOpenLongForm) {
            // A recording still being written past the RIFF sizes: its
            // length is not known yet (a reader reads up to the file's end).
            Put64(h + 20, ~0ULL);
            Put64(h + 28, ~0ULL);
            Put64(h + 36, ~0ULL);
        } else if (rf64Form) {
            Put64(h + 20, length64 + 4088 + (length64 & 1));
            Put64(h + 28, length64);
            Put64(h + 36, mClipCount > 0 ? static_cast<std::uint64_t>(mClipCount) : ~0ULL);
        }
        p = 48;
    }
    const int fmtSize = extensible ? 40 : 16;
    PutId(h + p, "fmt ");
    Put32(h + p + 4, static_cast<std::uint32_t>(fmtSize));
    Put16(h + p + 8, extensible ? 0xFFFE : 1);
    Put16(h + p + 10, static_cast<std::uint32_t>(mAudio.mChannels));
    Put32(h + p + 12, rate);
    Put32(h + p + 16, rate * blockAlign);
    Put16(h + p + 20, blockAlign);
    Put16(h + p + 22, extensible ? static_cast<std::uint32_t>((bits + 7) / 8 * 8) : static_cast<std::uint32_t>(bits));
    if (extensible) {
        Put16(h + p + 24, 22);
        Put16(h + p + 26, static_cast<std::uint32_t>(bits));
        Put32(h + p + 28, mAudio.mChannelMask);
        PutPcmGuid(h + p + 32);
    }
    p += 8 + fmtSize;
    int ixmlSize, bextSize;
    if (mRf64 || longWave) {
        ixmlSize = ((4096 - ((fmtSize + 64) | 15) - 17) / 2) & ~1;
        bextSize = 4016 - fmtSize - ixmlSize;
    } else {
        ixmlSize = 2016;
        bextSize = 2020;
    }
    unsigned char* ixml = h + p + 8;
    int ixmlFilled = 0;
    std::vector<char> text(static_cast<std::size_t>(ixmlSize) + 1, 0);
    const bool madeIxml = CreateIxml(text.data(), &ixmlFilled, ixmlSize) && ixmlFilled >= 0 && ixmlFilled <= ixmlSize;
    if (!madeIxml) {
        Log("CreateHeader", "CreateIxml() failed");
        ixmlFilled = 0;
    }
    PutId(h + p, madeIxml ? "iXML" : "JUNK");
    Put32(h + p + 4, static_cast<std::uint32_t>(ixmlSize));
    std::memset(ixml, ' ', static_cast<std::size_t>(ixmlSize));
    std::memcpy(ixml, text.data(), static_cast<std::size_t>(ixmlFilled));
    p += 8 + ixmlSize;
    PutId(h + p, "bext");
    Put32(h + p + 4, static_cast<std::uint32_t>(bextSize));
    FillBext(h + p + 8, bextSize, 4088 - (p + 8));
    PutId(h + 4088, "data");
    Put32(h + 4092, dataField);
    mWaveKind = rf64Form ? 3 : (extensible ? 2 : 1);
    if (mVerbose)
        Report(OmekLogTrace, "CreateHeader", "%f audio sample frames of %d bits %d channels %g Hz at file offset %lld",
               mClipCount, bits, mAudio.mChannels, mAudio.mFrequency, static_cast<long long>(mDataOffset));
    return true;
}

bool OmekRiffAudio::LoadAheadFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, char** data,
                                    int* got)
{
    // The read ahead serves what lies within the samples of a file opened
    // for reading, in whole bytes a sample; the rest (silence around the
    // clip, containers wider than their samples, calls larger than a
    // window) goes the core's way.
    const int channels = mAudio.mChannels;
    if (!pBuffer || samples <= 0 || channels <= 0 || mIsRecordable || !mFile || !mFile->IsOpen() ||
        mAudio.mBits % 8 != 0 || (mAudio.mContainerBits != 0 && mAudio.mContainerBits != mAudio.mBits) ||
        mAudio.mTotalFrames < 0)
        return false;
    const std::int64_t position = static_cast<std::int64_t>(static_cast<double>(firstSample) + mClipStart);
    if (position < 0 || position + samples > mAudio.mTotalFrames)
        return false;
    const int padding = static_cast<int>(SectorPadding(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pBuffer))));
    const long long outBytes = 4LL * channels * samples;
    if (static_cast<long long>(allocated) < padding + outBytes)
        return false;
    const int frameBytes = mAudio.mBits / 8 * channels;
    const std::int64_t bytes = static_cast<std::int64_t>(samples) * frameBytes;
    if (bytes > OmekAudioReadAhead::kWindow)
        return false;
    if (!mReadAhead)
        mReadAhead.reset(new (std::nothrow) OmekAudioReadAhead());
    const std::int64_t end = mDataOffset + mAudio.mTotalFrames * frameBytes;
    char* out = pBuffer + padding;
    // Converted straight from the windows, in as many pieces as they are.
    int* to = reinterpret_cast<int*>(out);
    const auto convert = [this, &to, channels](const char* in, int frames) {
        if (!ImportAudioFrames(to, in, frames))
            return false;
        to += static_cast<std::ptrdiff_t>(frames) * channels;
        return true;
    };
    if (!mReadAhead ||
        !mReadAhead->Read(mFile->Descriptor(), mDataOffset + position * frameBytes, bytes, end, frameBytes, convert))
        return false;
    *data = out;
    *got = static_cast<int>(outBytes);
    return true;
}

bool OmekRiffAudio::LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                                    int* filled)
{
    char* data = nullptr;
    int got = 0;
    if (offset)
        *offset = 0;
    if (filled)
        *filled = 0;
    // A read the read ahead cannot serve (or whose read failed there) is
    // the core's, which reads it itself and says what failed.
    if (!LoadAheadFrames(firstSample, samples, pBuffer, allocated, &data, &got) &&
        !LoadPcmAudioFrames(firstSample, samples, pBuffer, allocated, &data, &got)) {
        Log("LoadAudioFrames", "LoadPcmAudioFrames() failed");
        return false;
    }
    // WAVE stores 8-bit samples unsigned with an offset of 128: flip the
    // sign of the samples that came from the file (silence around it stays 0).
    if (mAudio.mContainerBits == 8 && data) {
        const std::int64_t position = firstSample + static_cast<std::int64_t>(mClipStart);
        const std::int64_t from = std::max<std::int64_t>(0, -position);
        const std::int64_t to =
            std::min<std::int64_t>(samples, mAudio.mTotalFrames >= 0 ? mAudio.mTotalFrames - position : samples);
        auto* s = reinterpret_cast<std::uint32_t*>(data);
        for (std::int64_t i = from * mAudio.mChannels; i < to * mAudio.mChannels; ++i)
            s[i] ^= 0x80000000u;
    }
    if (offset)
        *offset = static_cast<int>(data - pBuffer);
    if (filled)
        *filled = got;
    return true;
}

bool OmekRiffAudio::SaveAudioFrames(std::int64_t, int frames, int channels, int, const int* samples, int size)
{
    const qemos::FailureScope scope = LedgerScope();
    const std::string prefix = std::string(mSource) + mClass + "::";
    if (!mWriter.Save(*this, prefix.c_str(), false, true, frames, channels, samples, size))
        return false;
    return true;
}

bool OmekRiffAudio::ImportImage(char*, const char*, int)
{
    Log("ImportImage", "not implemented yet");
    return false;
}

bool OmekRiffAudio::ExportImage(char*, int*, const char*)
{
    Log("ExportImage", "not implemented yet");
    return false;
}

const OmekFormatModule& OmekWaveFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "wav";
        m.typeKey = "WAVE";
        m.create = OmekCreate<OmekWave>;
        m.probeRank = 5;
        // A WAVE file that the WAVE reader refused may be RF64, unless the
        // caller named the type.
        m.otherReaders = [](OmekAutoOpenStep& step) {
            const char* type = nullptr;
            if (OmekGetOptionValue("type", type, step.Options().c_str()) && *type)
                return step.DefaultOtherReaders();
            if (!step.Become("rf64", "OmekIo::AutoOpen - new class OmekRf64 failed"))
                return false;
            if (step.Open())
                return true;
            step.Log("OmekIo::AutoOpen - p_clip->OpenSequenceEx() failed");
            step.RecordErrors();
            return false;
        };
        return m;
    }();
    return module;
}

const OmekFormatModule& OmekRf64Format()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "rf64";
        m.typeKey = "RF64";
        m.create = OmekCreate<OmekRf64>;
        return m;
    }();
    return module;
}
