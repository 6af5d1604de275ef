/*
 * Delivers pictures and audio samples to a caller while one background thread per decoder loads
 * the records that follow in play direction. GetFrame and ReadWindow first try to serve a request
 * from what the thread has prepared; otherwise they stop it, load the request on the calling
 * thread, and start a new thread if play is sequential. Video moves fixed buffers between mFree,
 * guarded by mMutexA, and mDecoded, guarded by mMutexB. Audio keeps one contiguous run of samples
 * in a ring whose bounds mMutexA guards. The two mutexes are taken one after the other, not
 * nested, so the caller and the thread cannot deadlock on them. Streams small enough to hold whole
 * are loaded in the constructors and need no thread.
 */
#include "omek/container/MpgxReadAhead.h"

#include "omek/container/OmekContainerLog.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

// The text must be a string literal, because it is joined to its neighbours at compile time.
#define MPGX_RA_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MPGX_SOURCE "mpgxdec::" text)

namespace mpgxdec {

VideoDecoderIf::~VideoDecoderIf() = default;
AudioDecoderIf::~AudioDecoderIf() = default;

// The constructors report failure through LastError, so the code is read before the half-built
// object is deleted. On success the caller owns the returned decoder; on failure it gets null and
// the reason in error.
VideoDecoderIf* VideoDecoderIf::Open(const std::string& path, int outputFormat, int bufferCount, int* error)
{
    auto* decoder = new (std::nothrow) VideoDecoder(path, outputFormat, bufferCount);
    if (!decoder) {
        *error = MPGX_NO_MEMORY;
        return nullptr;
    }
    *error = decoder->LastError();
    if (*error != MPGX_OK) {
        delete decoder;
        return nullptr;
    }
    return decoder;
}

AudioDecoderIf* AudioDecoderIf::Open(const std::string& path, int* error)
{
    auto* decoder = new (std::nothrow) AudioDecoder(path);
    if (!decoder) {
        *error = MPGX_NO_MEMORY;
        return nullptr;
    }
    *error = decoder->LastError();
    if (*error != MPGX_OK) {
        delete decoder;
        return nullptr;
    }
    return decoder;
}

// ---------------------------------------------------------------- video

VideoDecoder::VideoDecoder(const std::string& path, int outputFormat, int bufferCount) : MpgxDecoder(path)
{
    // The base constructor has already opened and probed the file; after a failure there the
    // picture size and rate cannot be relied on. mBlock then stays empty, which GetFrame checks.
    if (mLastError != MPGX_OK)
        return;
    mBufferCount = std::max(1, bufferCount);
    std::uint8_t black[4] = {0, 0, 0, 0};
    if (outputFormat == 0) {
        mLineBytes = 2 * Width();
        mFourCC = MPEG_FOURCC_UYVY;
        // In UYVY the bytes run U, Y, V, Y, so 128 is neutral chroma and 16 is black luma. Zeros
        // would not show as black.
        black[0] = black[2] = 128;
        black[1] = black[3] = 16;
    } else if (outputFormat == 1) {
        mLineBytes = 3 * Width();
        mFourCC = MPEG_FOURCC_BGR3;
    } else {
        mLastError = MPGX_PIXEL_FORMAT;
        MPGX_RA_ERROR("VideoDecoder::VideoDecoder - unknown output format");
        return;
    }
    mBufferSizePerFrame = mLineBytes * Height();
    // Each buffer holds the picture plus one spare line, rounded up to 16 bytes so that every
    // buffer in the block starts aligned. For 1920x1080 UYVY that is 4147200 + 3840 = 4151040
    // bytes, already a multiple of 16.
    const std::size_t per = (static_cast<std::size_t>(mBufferSizePerFrame) + mLineBytes + 15) / 16 * 16;
    try {
        mBlock.assign(per * mBufferCount + 32, 0);
    } catch (const std::exception&) {
        mLastError = MPGX_NO_MEMORY;
        MPGX_RA_ERROR("VideoDecoder::VideoDecoder - allocating the picture buffers failed");
        return;
    }
    const std::uintptr_t raw = reinterpret_cast<std::uintptr_t>(mBlock.data());
    // Moves the start up to the next 16-byte boundary, by at most 15 bytes, which the 32 extra
    // bytes of the block cover.
    std::uint8_t* base = mBlock.data() + (16 - raw % 16) % 16;
    for (int i = 0; i < mBufferCount; ++i) {
        Entry e;
        e.buffer = base + per * i;
        // The spare line behind the picture is blackened once here. It becomes the last delivered
        // line when mLineOffset is one line.
        std::uint8_t* line = e.buffer + mBufferSizePerFrame;
        for (int x = 0; x < mLineBytes; ++x)
            line[x] = outputFormat == 0 ? black[x % 4] : 0;
        mFree.push_back(e);
    }
    // These fields stay fixed for all pictures; DecodeNext only changes the plane pointer. They
    // must be set before the short stream is decoded below.
    mFrame.width = Width();
    mFrame.height = Height();
    mFrame.four_cc = mFourCC;
    mFrame.stride = mLineBytes;
    mFrameRate = static_cast<double>(RateNumerator()) / std::max(1, RateDenominator());
    // When every picture has a buffer, all are decoded now and stay in mDecoded for the life of
    // the object. One failed picture fails the whole open.
    if (RecordCount() > 0 && RecordCount() <= mBufferCount) {
        mShortStream = true;
        for (std::int64_t r = 0; r < RecordCount(); ++r)
            if (!DecodeNext(r, false, true)) {
                mLastError = MPGX_DECODE_VIDEO;
                MPGX_RA_ERROR("VideoDecoder::VideoDecoder - decoding a picture of the short stream failed");
                return;
            }
    }
    // 29.97 and 59.94 top-field-first pictures are delivered one line up,
    // with the black line last: bottom field first.
    if (Interlaced() && TopFieldFirst() &&
        ((mFrameRate > 29 && mFrameRate < 30) || (mFrameRate > 59 && mFrameRate < 60))) {
        mLineOffset = mLineBytes;
        mBottomFirst = true;
    }
}

VideoDecoder::~VideoDecoder()
{
    // The thread uses the queues and buffers of this class, which are destroyed before the base
    // destructor runs, so it has to end here.
    JoinReadAhead();
}

void VideoDecoder::GetVideoInfo(int* width, int* height, double* frameRate, std::int64_t* records, bool* interlaced,
                                bool* topFieldFirst)
{
    *width = Width();
    *height = Height();
    *frameRate = mFrameRate;
    *records = RecordCount();
    *interlaced = Interlaced();
    *topFieldFirst = TopFieldFirst() && !mBottomFirst;
}

// The thread must stop first because it reads into the same buffer. The returned pointer refers to
// that shared buffer, so the bytes have to be used before the decoder reads again. Pictures
// already in mDecoded are kept.
const std::uint8_t* VideoDecoder::GetVideoPayload(std::int64_t frame, int* size)
{
    StopThread();
    const std::uint32_t n = MpgxDecoder::GetVideoPayload(frame);
    *size = static_cast<int>(n);
    return n ? InputBuffer() : nullptr;
}

bool VideoDecoder::ReadAheadActive()
{
    std::lock_guard<std::mutex> lock(mMutexB);
    return mReadAhead.joinable() && mReadAheadActive;
}

void VideoDecoder::CopyOut(const Entry& entry, std::uint8_t* out) const
{
    std::memcpy(out, entry.buffer + mLineOffset, static_cast<std::size_t>(mBufferSizePerFrame));
}

// Takes a buffer from mFree, decodes into it and files it in mDecoded, at the front for forward
// play and at the back for reverse. While decoding, the buffer is in neither queue, so no lock is
// held during the slow part. Returns false when no buffer is free or the picture cannot be
// decoded.
bool VideoDecoder::DecodeNext(std::int64_t frame, bool atFront, bool locking)
{
    Entry e;
    {
        std::unique_lock<std::mutex> lock(mMutexA, std::defer_lock);
        if (locking)
            lock.lock();
        if (mFree.empty())
            return false;
        e = mFree.front();
        mFree.pop_front();
    }
    mFrame.plane = e.buffer;
    int flags = 0;
    if (!GetVideoFrame(frame, &flags, &mFrame)) {
        e.frame = -1;
        std::unique_lock<std::mutex> lock(mMutexA, std::defer_lock);
        if (locking)
            lock.lock();
        // The buffer goes back to mFree on failure; otherwise each failed picture would shrink the
        // pool by one.
        mFree.push_back(e);
        return false;
    }
    ++mPicturesDecoded;
    e.frame = frame;
    e.flags = flags;
    std::unique_lock<std::mutex> lock(mMutexB, std::defer_lock);
    if (locking)
        lock.lock();
    if (atFront)
        mDecoded.push_front(e);
    else
        mDecoded.push_back(e);
    return true;
}

// Decodes one neighbour after another until the direction changes, the stream ends, a picture
// fails or mDecoded runs empty. The direction comes as an argument, so any change of mDirection
// ends this thread.
void VideoDecoder::ReadAheadThread(int direction)
{
    for (;;) {
        {
            std::unique_lock<std::mutex> a(mMutexA);
            mConditionA.wait(a, [&] { return mDirection != direction || !mFree.empty(); });
            if (mDirection != direction)
                break;
        }
        std::int64_t next;
        {
            std::lock_guard<std::mutex> b(mMutexB);
            // The next picture number is derived from the newest decoded one, so an empty queue
            // leaves nothing to continue from. GetFrame then sees the thread inactive and decodes
            // the picture itself.
            if (mDecoded.empty())
                break;
            // Forward play has the newest picture at the front, reverse play at the back. With 12
            // at the front going forward, 13 is next; with 7 at the back going in reverse, 6 is
            // next.
            next = direction == 2 ? mDecoded.front().frame + 1 : mDecoded.back().frame - 1;
        }
        if (next < 0 || next >= RecordCount())
            break;
        if (!DecodeNext(next, direction == 2, true))
            break;
        mConditionB.notify_all();
    }
    {
        std::lock_guard<std::mutex> b(mMutexB);
        // Cleared under mMutexB before the notification, so a GetFrame that is about to wait on
        // mConditionB cannot miss the end of the thread.
        mReadAheadActive = false;
    }
    mConditionB.notify_all();
}

void VideoDecoder::StopThread()
{
    JoinReadAhead();
    std::lock_guard<std::mutex> b(mMutexB);
    mReadAheadActive = false;
}

// Tells whether the running thread holds the picture or can reach it with the buffers now free.
// Forward, with pictures 10 to 12 decoded and 5 buffers free, requests for 10 to 17 pass; in
// reverse the same state accepts 5 to 12.
bool VideoDecoder::InWindow(std::int64_t frame, int direction)
{
    std::int64_t freeCount;
    {
        std::lock_guard<std::mutex> a(mMutexA);
        freeCount = static_cast<std::int64_t>(mFree.size());
    }
    std::lock_guard<std::mutex> b(mMutexB);
    if (mDecoded.empty())
        return false;
    std::int64_t lowest = mDecoded.front().frame, highest = lowest;
    for (const Entry& e : mDecoded) {
        lowest = std::min(lowest, e.frame);
        highest = std::max(highest, e.frame);
    }
    if (direction == 3)
        return frame >= std::max<std::int64_t>(0, lowest - freeCount) && frame <= highest;
    return frame >= lowest && frame <= std::min(highest + freeCount, RecordCount() - 1);
}

bool VideoDecoder::GetFrame(std::int64_t frame, int direction, int size, std::uint8_t* buffer)
{
    if (size < mBufferSizePerFrame || !buffer || mBlock.empty()) {
        MPGX_RA_ERROR("VideoDecoder::GetFrame - size < mBufferSizePerFrame || !pBuffer || !mpFrame!");
        return false;
    }
    // Requests outside the stream get the nearest picture: -3 becomes 0, and in a stream of 100
    // records 250 becomes 99.
    frame = std::clamp<std::int64_t>(frame, 0, std::max<std::int64_t>(0, RecordCount() - 1));
    if (mShortStream) {
        std::lock_guard<std::mutex> b(mMutexB);
        for (const Entry& e : mDecoded)
            if (e.frame == frame) {
                CopyOut(e, buffer);
                return true;
            }
        MPGX_RA_ERROR("VideoDecoder::GetFrame - Cannot find the frame in the short stream!");
        return false;
    }
    if (mReadAhead.joinable()) {
        bool active;
        {
            std::lock_guard<std::mutex> b(mMutexB);
            active = mReadAheadActive;
        }
        // The thread is kept only if it is still active, runs in the requested direction and can
        // reach the picture. Random access, direction 1, always ends it.
        if (!(active && direction == mThreadDirection && direction != 1 && InWindow(frame, direction)))
            StopThread();
    }
    if (mReadAhead.joinable()) {
        const bool forward = mThreadDirection == 2;
        for (;;) {
            bool found = false, active = false;
            std::vector<Entry> released;
            {
                std::unique_lock<std::mutex> b(mMutexB);
                for (;;) {
                    // Pictures older than the wanted one are taken off the old end. The wanted one
                    // is copied but stays queued, which serves a repeated request and gives the
                    // thread a picture to continue from.
                    while (!mDecoded.empty()) {
                        const Entry oldest = forward ? mDecoded.back() : mDecoded.front();
                        if (oldest.frame == frame) {
                            CopyOut(oldest, buffer);
                            found = true;
                            break;
                        }
                        released.push_back(oldest);
                        if (forward)
                            mDecoded.pop_back();
                        else
                            mDecoded.pop_front();
                    }
                    // Leaves the wait loop as soon as buffers were taken off, even if the picture
                    // is not there yet. They must reach mFree first, or the thread could wait for
                    // a free buffer while this caller waits for a picture.
                    if (found || !mReadAheadActive || !released.empty())
                        break;
                    mConditionB.wait(b);
                }
                active = mReadAheadActive;
            }
            if (!released.empty()) {
                {
                    std::lock_guard<std::mutex> a(mMutexA);
                    for (Entry& e : released) {
                        e.frame = -1;
                        mFree.push_back(e);
                    }
                }
                mConditionA.notify_all();
            }
            if (found)
                return true;
            // The thread ended without producing the picture, so it is joined and the request
            // falls through to the synchronous path.
            if (!active) {
                StopThread();
                break;
            }
        }
    }

    // Synchronous.
    {
        std::lock_guard<std::mutex> a(mMutexA);
        // Set before a new thread starts, because ReadAheadThread quits at once when mDirection
        // differs from its argument.
        mDirection = direction;
    }
    bool found = false;
    std::vector<Entry> released;
    {
        std::lock_guard<std::mutex> b(mMutexB);
        std::deque<Entry> kept;
        // Keeps at most the wanted picture and frees the rest. With a single entry left, its front
        // and back are the same, so read-ahead can start in either direction.
        for (const Entry& e : mDecoded) {
            if (!found && e.frame == frame) {
                CopyOut(e, buffer);
                found = true;
                kept.push_back(e);
            } else {
                released.push_back(e);
            }
        }
        mDecoded.swap(kept);
    }
    {
        std::lock_guard<std::mutex> a(mMutexA);
        for (Entry& e : released) {
            e.frame = -1;
            mFree.push_back(e);
        }
    }
    if (!found) {
        if (!DecodeNext(frame, true, true)) {
            MPGX_RA_ERROR("VideoDecoder::GetFrame - decoding the picture failed");
            return false;
        }
        std::lock_guard<std::mutex> b(mMutexB);
        if (mDecoded.empty() || mDecoded.front().frame < frame) {
            MPGX_RA_ERROR("VideoDecoder::GetFrame - the picture is missing");
            return false;
        }
        CopyOut(mDecoded.front(), buffer);
    }
    // Read-ahead for sequential playback.
    bool wanted = false;
    {
        std::lock_guard<std::mutex> b(mMutexB);
        if (!mDecoded.empty()) {
            if (direction == 2)
                wanted = mDecoded.front().frame < RecordCount() - 1;
            else if (direction == 3)
                wanted = mDecoded.back().frame > 0;
        }
        // Set before the thread exists; set afterwards, it could overwrite the false of a thread
        // that had already finished.
        if (wanted)
            mReadAheadActive = true;
    }
    if (wanted) {
        mThreadDirection = direction;
        // Assigning to a joinable std::thread would terminate the program. Here the earlier thread
        // was either joined by StopThread or never started.
        mReadAhead = std::thread(&VideoDecoder::ReadAheadThread, this, direction);
    }
    return true;
}

// ---------------------------------------------------------------- audio

AudioDecoder::AudioDecoder(const std::string& path) : MpgxDecoder(path)
{
    if (mLastError != MPGX_OK)
        return;
    const double rate = SampleRate();
    const double num = RateNumerator(), den = std::max(1, RateDenominator());
    mTotalSamples = static_cast<std::int64_t>(std::floor(rate * (den * static_cast<double>(RecordCount()) / num) + 0.5));
    // The rounded length of a record plus 2 samples of margin, since lengths vary by rounding. At
    // 29.97 pictures and 48000 Hz, 1601.6 rounds to 1602 and gives 1604; other methods subtract
    // the 2 again.
    mSamplesPerVideoFrame = static_cast<int>(std::floor(den * rate / num + 0.5)) + 2;
    // Counted in sample frames, not bytes or single samples: 384000, or eight seconds, at 48000
    // Hz.
    mCapacity = std::max(8 * SampleRate(), 12002);
    try {
        mRecord.assign(static_cast<std::size_t>(4) * SampleRate(), 0);
        mRing.assign(static_cast<std::size_t>(mCapacity) * kChannels + 1024, 0);
    } catch (const std::exception&) {
        mLastError = MPGX_NO_MEMORY;
        MPGX_RA_ERROR("AudioDecoder::AudioDecoder - allocating the sample ring failed");
        return;
    }
    // Loads the records in order from 0, so that GetSamples can use a sample number directly as a
    // ring position.
    if (Resident()) {
        for (std::int64_t r = 0; r < RecordCount(); ++r)
            if (!LoadRecord(r, true)) {
                mLastError = MPGX_DECODE_AUDIO;
                MPGX_RA_ERROR("AudioDecoder::AudioDecoder - reading the audio of a record failed");
                return;
            }
    }
}

AudioDecoder::~AudioDecoder()
{
    JoinReadAhead();
}

void AudioDecoder::GetAudioInfo(std::int64_t* totalSamples, int* channels, int* sampleRate, int* samplesPerVideoFrame,
                                int* bytesPerSampleFrame)
{
    *totalSamples = mTotalSamples;
    *channels = kChannels;
    *sampleRate = SampleRate();
    *samplesPerVideoFrame = mSamplesPerVideoFrame - 2;
    *bytesPerSampleFrame = 2 * kChannels;
}

bool AudioDecoder::ReadAheadActive()
{
    std::lock_guard<std::mutex> lock(mMutexB);
    return mReadAhead.joinable() && mReadAheadActive;
}

// Computed from the record number each time instead of adding up lengths, so rounding does not
// accumulate. At 30000/1001 and 48000 Hz, records 1, 2 and 3 start at 1602, 3203 and 4805.
std::int64_t AudioDecoder::FirstSampleOf(std::int64_t record) const
{
    return static_cast<std::int64_t>(std::floor(static_cast<double>(record) * std::max(1, RateDenominator()) *
                                                    SampleRate() / RateNumerator() +
                                                0.5));
}

// Both bounds are inclusive. The window runs from mEdge to mEdge + mFill - 1, and mMutexA must be
// held while a thread is running.
bool AudioDecoder::WindowCovers(std::int64_t first, std::int64_t last) const
{
    return mFill > 0 && first >= mEdge && last < mEdge + mFill;
}

// Reads a record without the lock, copies it beside the window, and only then extends the window
// under mMutexA. The samples thus become visible only when complete.
bool AudioDecoder::LoadRecord(std::int64_t record, bool atEnd)
{
    int frames = 0, bytes = 0;
    if (!GetAudioFrame(record, &frames, &bytes, mRecord.data(), static_cast<int>(mRecord.size() / kChannels)))
        return false;
    int position;
    {
        std::lock_guard<std::mutex> a(mMutexA);
        if (mFill + frames > mCapacity) {
            MPGX_RA_ERROR("AudioDecoder::LoadRecord - the record does not fit the ring");
            return false;
        }
        // The added mCapacity keeps the position positive when prepending: from 0, 1920 frames in
        // a ring of 384000 start at 382080. The position stays right if DropConsumed runs
        // meanwhile: a forward drop moves mReadPosition up and mFill down by the same amount, and
        // a reverse drop leaves mReadPosition alone.
        position = atEnd ? (mReadPosition + mFill) % mCapacity : ((mReadPosition - frames) % mCapacity + mCapacity) % mCapacity;
    }
    // The samples go into free ring space, which the reader does not read.
    for (int i = 0; i < frames; ++i) {
        const int at = (position + i) % mCapacity;
        std::memcpy(&mRing[static_cast<std::size_t>(at) * kChannels], &mRecord[static_cast<std::size_t>(i) * kChannels],
                    kChannels * sizeof(std::int16_t));
    }
    std::lock_guard<std::mutex> a(mMutexA);
    if (!atEnd) {
        mReadPosition = position;
        mEdge -= frames;
    }
    mFill += frames;
    return true;
}

// Frees whole picture lengths on the side play has left. Going forward with a unit of 1920 and
// first 5000 samples past mEdge, 3840 are dropped and 1160 stay. In reverse the high end goes,
// which only needs a smaller mFill.
void AudioDecoder::DropConsumed(std::int64_t first, std::int64_t last, int direction)
{
    const int unit = std::max(1, mSamplesPerVideoFrame - 2);
    bool dropped = false;
    {
        std::lock_guard<std::mutex> a(mMutexA);
        if (direction == 3) {
            std::int64_t d = (mEdge + mFill - 1) - last;
            d -= d % unit;
            if (d > 0) {
                mFill -= static_cast<int>(d);
                dropped = true;
            }
        } else {
            std::int64_t d = first - mEdge;
            d -= d % unit;
            if (d > 0) {
                mEdge += d;
                mReadPosition = static_cast<int>((mReadPosition + d) % mCapacity);
                mFill -= static_cast<int>(d);
                dropped = true;
            }
        }
    }
    if (dropped)
        mConditionA.notify_all();
}

void AudioDecoder::ReadAheadThread(int direction)
{
    for (;;) {
        std::int64_t record;
        {
            std::unique_lock<std::mutex> a(mMutexA);
            // Waits for room for a full record including its margin, so that LoadRecord does not
            // fail on a full ring.
            mConditionA.wait(a, [&] { return mDirection != direction || mCapacity - mFill >= mSamplesPerVideoFrame; });
            if (mDirection != direction)
                break;
            record = direction == 2 ? mNextForward : mNextBackward;
        }
        if (record < 0 || record >= RecordCount() || !LoadRecord(record, direction == 2))
            break;
        {
            std::lock_guard<std::mutex> a(mMutexA);
            if (direction == 2)
                ++mNextForward;
            else
                --mNextBackward;
        }
        mConditionB.notify_all();
    }
    {
        std::lock_guard<std::mutex> b(mMutexB);
        mReadAheadActive = false;
    }
    mConditionB.notify_all();
}

void AudioDecoder::StopThread()
{
    JoinReadAhead();
    std::lock_guard<std::mutex> b(mMutexB);
    mReadAheadActive = false;
}

void AudioDecoder::Copy(std::int64_t ringStart, std::int64_t count, std::uint8_t* out, bool wide) const
{
    for (std::int64_t i = 0; i < count; ++i) {
        // The wrap is applied to each sample frame, so ringStart may lie past the end of the ring:
        // 385000 in a ring of 384000 reads from 1000.
        const std::int16_t* s = &mRing[static_cast<std::size_t>((ringStart + i) % mCapacity) * kChannels];
        if (wide) {
            auto* o = reinterpret_cast<std::int32_t*>(out) + i * kChannels;
            // Puts the 16-bit sample in the upper half of the 32-bit one, so -1 becomes -65536.
            // The unsigned casts avoid shifting a negative number.
            for (int c = 0; c < kChannels; ++c)
                o[c] = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(s[c])) << 16);
        } else {
            std::memcpy(out + i * kChannels * 2, s, kChannels * 2);
        }
    }
}

// Delivers the samples first to last, both included. It reuses the window only if the thread still
// runs in this direction and the window already covers the range; otherwise the window is rebuilt
// from the records.
bool AudioDecoder::ReadWindow(std::int64_t first, std::int64_t last, int direction, int* bytes, std::uint8_t* out,
                              bool wide)
{
    *bytes = 0;
    if (mReadAhead.joinable()) {
        bool active;
        {
            std::lock_guard<std::mutex> b(mMutexB);
            active = mReadAheadActive;
        }
        bool keep;
        {
            std::lock_guard<std::mutex> a(mMutexA);
            keep = active && direction == mThreadDirection && direction != 1 && WindowCovers(first, last);
        }
        if (!keep)
            StopThread();
    }
    if (mReadAhead.joinable()) {
        DropConsumed(first, last, direction);
    } else {
        // Rounding can pick a record that begins after first, so loading starts one record
        // earlier. At 25 pictures and 48000 Hz, sample 4800 gives 2.5, rounded to 3, but record 3
        // starts at 5760; record 2 starts at 3840.
        std::int64_t k = static_cast<std::int64_t>(
            std::floor(static_cast<double>(first) * RateNumerator() / std::max(1, RateDenominator()) / SampleRate() + 0.5));
        if (k > 0)
            --k;
        {
            std::lock_guard<std::mutex> a(mMutexA);
            mDirection = direction;
            mEdge = FirstSampleOf(k);
            mFill = 0;
            mReadPosition = 0;
            mNextForward = k;
        }
        while (!WindowCovers(first, last)) {
            if (mNextForward >= RecordCount() || !LoadRecord(mNextForward, true)) {
                MPGX_RA_ERROR("AudioDecoder::ReadWindow - loading the records of the window failed");
                return false;
            }
            ++mNextForward;
        }
        // Reverse play goes on before the window; there is nothing before
        // record 0.
        mNextBackward = k - 1;
    }
    std::int64_t ringStart;
    {
        std::lock_guard<std::mutex> a(mMutexA);
        if (!WindowCovers(first, last)) {
            MPGX_RA_ERROR("AudioDecoder::ReadWindow - the window does not hold the samples");
            return false;
        }
        ringStart = mReadPosition + (first - mEdge);
    }
    const std::int64_t count = last - first + 1;
    // Copies without the lock: the thread writes only outside the window, and samples are dropped
    // only by the calling thread.
    Copy(ringStart, count, out, wide);
    *bytes = static_cast<int>(count * kChannels * (wide ? 4 : 2));
    if (!mReadAhead.joinable()) {
        const bool wanted = (direction == 2 && mNextForward < RecordCount()) || (direction == 3 && mNextBackward >= 0);
        if (wanted) {
            {
                std::lock_guard<std::mutex> b(mMutexB);
                mReadAheadActive = true;
            }
            mThreadDirection = direction;
            mReadAhead = std::thread(&AudioDecoder::ReadAheadThread, this, direction);
        }
    }
    return true;
}

bool AudioDecoder::GetSamples(std::int64_t position, int count, int direction, int* bytes, std::uint8_t* out,
                              bool wide)
{
    *bytes = 0;
    if (!out) {
        MPGX_RA_ERROR("AudioDecoder::GetSamples - !pOut");
        return false;
    }
    // The request is clipped to the stream, so position -100 with count 500 delivers samples 0 to
    // 399 at the start of out. A request wholly outside, or with count 0, succeeds with 0 bytes.
    const std::int64_t first = std::max<std::int64_t>(position, 0);
    const std::int64_t last = std::min<std::int64_t>(position + count - 1, mTotalSamples - 1);
    if (last - first >= INT_MAX) {
        MPGX_RA_ERROR("AudioDecoder::GetSamples - too many samples requested");
        return false;
    }
    if (last < first)
        return true;
    const int frameBytes = kChannels * (wide ? 4 : 2);
    if (Resident()) {
        Copy(first, last - first + 1, out, wide);
        *bytes = static_cast<int>((last - first + 1) * frameBytes);
        return true;
    }
    // At least 1, so each pass of the loop below moves forward.
    const std::int64_t chunk = std::max(1, ChunkSize());
    std::int64_t at = first;
    int delivered = 0;
    while (at <= last) {
        const std::int64_t end = std::min(last, at + chunk - 1);
        int got = 0;
        if (!ReadWindow(at, end, direction, &got, out, wide) || got <= 0)
            break;
        const int frames = got / frameBytes;
        at += frames;
        out += got;
        delivered += got;
    }
    *bytes = delivered;
    if (delivered == 0)
        MPGX_RA_ERROR("AudioDecoder::GetSamples - no samples delivered");
    // A failure after the first chunk still returns true, so the caller has to compare bytes with
    // what it asked for.
    return delivered > 0;
}

bool AudioDecoder::GetSamples16(std::int64_t position, int count, int direction, int* bytes, std::uint8_t* out)
{
    return GetSamples(position, count, direction, bytes, out, false);
}

bool AudioDecoder::GetSamples32(std::int64_t position, int count, int direction, int* bytes, std::uint8_t* out)
{
    return GetSamples(position, count, direction, bytes, out, true);
}

}  // namespace mpgxdec
