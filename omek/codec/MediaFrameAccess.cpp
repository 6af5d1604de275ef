// mediacodecs::VideoDecoder: frame access by number and the read-ahead
// thread that keeps the filled queue ahead of the caller during forward play
// and behind it during reverse play, wrapping around within the play range.
#include "omek/codec/MediaVideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cstring>

namespace mediacodecs {

// The generation changes under mFilledLock, so a caller in AccessFrame that has just read the old
// value and is about to wait cannot miss the change. Call it with mFilledLock free, because it
// takes that lock itself.
void VideoDecoder::NotifyFilled()
{
    {
        std::lock_guard<std::mutex> guard(mFilledLock);
        ++mFilledGeneration;
    }
    mFilledCondition.notify_all();
}

// The caller must hold neither mFilledLock nor mFreeLock: the worker takes both on its way out, so
// the join would never return. Does nothing when there is no worker.
void VideoDecoder::StopThread()
{
    if (!mThread)
        return;
    {
        // The mode is cleared under the lock the worker holds while testing its wait condition;
        // otherwise the notification could fall between that test and the sleep and be lost.
        std::lock_guard<std::mutex> guard(mFreeLock);
        mPlayMode = 0;
    }
    mFreeCondition.notify_all();
    if (mThread->joinable())
        mThread->join();
    mThread.reset();
}

// Linear search by frame number; flags is written only on a match. The queue may be changed by the
// worker, so callers hold mFilledLock throughout. The picture is copied as one block of mFrameSize
// bytes from plane 0, and destination must have that much room.
bool VideoDecoder::CopyFilled(std::int64_t n, int& flags, char* destination)
{
    for (const Entry& e : mFilledQueue) {
        if (e.number == n) {
            flags = e.flags;
            std::memcpy(destination, e.picture->data[0], static_cast<std::size_t>(mFrameSize));
            return true;
        }
    }
    return false;
}

// Under mFilledLock: drops entries from the front (forward) or the back
// (reverse) while they are not n (and, with keepOne, while more than one is
// left); found tells whether n is at the end that was dropped from. The
// dropped entries go back to the free queue afterwards, under mFreeLock.
void VideoDecoder::DropExcept(std::int64_t n, bool reverse, bool keepOne, bool& found)
{
    std::vector<Entry> dropped;
    {
        std::lock_guard<std::mutex> guard(mFilledLock);
        // Keeping one entry matters while the worker runs, since it derives its next number from
        // the queue's end and stops on an empty queue. With 10 to 13 queued in forward play, n =
        // 12 drops 10 and 11; n = 20 drops 10 to 12 and leaves 13.
        const std::size_t keep = keepOne ? 1 : 0;
        while (mFilledQueue.size() > keep) {
            Entry& end = reverse ? mFilledQueue.back() : mFilledQueue.front();
            if (end.number == n)
                break;
            dropped.push_back(end);
            if (reverse)
                mFilledQueue.pop_back();
            else
                mFilledQueue.pop_front();
        }
        found = !mFilledQueue.empty() && (reverse ? mFilledQueue.back() : mFilledQueue.front()).number == n;
        if (!dropped.empty())
            ++mFilledGeneration;
    }
    if (dropped.empty())
        return;
    {
        std::lock_guard<std::mutex> guard(mFreeLock);
        for (Entry& e : dropped) {
            // ReverseBatch takes a number of 0 or more at the back of the free queue for a freshly
            // decoded picture, so returned entries must carry -1.
            e.number = -1;
            mFreeQueue.push_back(e);
        }
    }
    mFreeCondition.notify_all();
}

// modeAndFlags goes in as the play mode and, on success, comes back as the delivered picture's
// flags, so the caller must set the mode again before each call. On failure it is left unchanged.
bool VideoDecoder::GetFrame(std::int64_t n, int& modeAndFlags, int bufferSize, char* destination)
{
    const int mode = modeAndFlags;
    if (AccessFrame(n, modeAndFlags, bufferSize, destination))
        return true;
    GlobalOmekLog.Logf(OmekLogError, __LINE__,
                       OMEK_FFMEDIA_DECODER_SOURCE "mediacodecs::VideoDecoder::GetFrame - frame %lld (mode %d, buffer %d "
                                                   "of %d bytes) not delivered",
                       static_cast<long long>(n), mode, bufferSize, mFrameSize);
    return false;
}

bool VideoDecoder::AccessFrame(std::int64_t n, int& modeAndFlags, int bufferSize, char* destination)
{
    if (bufferSize < mFrameSize || !destination || !mCodecContext || mFrameSize <= 0 || mFrameCount <= 0)
        return false;
    // Numbers outside the clip are pulled to its ends rather than refused: with 300 frames, 500
    // becomes 299 and -3 becomes 0.
    n = std::clamp<std::int64_t>(n, 0, mFrameCount - 1);
    const int mode = modeAndFlags;
    const bool reverse = mode == PLAY_REVERSE;

    if (mAllFramesCached) {
        std::lock_guard<std::mutex> guard(mFilledLock);
        return CopyFilled(n, modeAndFlags, destination);
    }

    // A running worker is kept only while it is still active and the play direction is unchanged;
    // a single-frame request always ends it.
    if (mThread && !(mThreadActive && mode == mPlayMode && mode != PLAY_SINGLE))
        StopThread();

    if (mThread) {
        bool first = true;
        for (;;) {
            bool found = false;
            DropExcept(n, reverse, true, found);
            // Held from the search through to the wait, so no picture can be queued between
            // failing to find n and reading the generation.
            std::unique_lock<std::mutex> guard(mFilledLock);
            if (CopyFilled(n, modeAndFlags, destination))
                return true;
            if (first) {
                first = false;
                // n must be reachable from the remaining entry within the
                // pool, stepping with wrap-around inside the play range.
                bool reachable = false;
                const std::int64_t rangeFirst = mRangeFirst, rangeEnd = mRangeEnd;
                if (mBufferCount >= 2 && !mFilledQueue.empty() && rangeEnd > rangeFirst) {
                    std::int64_t k = reverse ? mFilledQueue.back().number : mFilledQueue.front().number;
                    // Walks the numbers the worker would produce next. With five buffers, range 0
                    // to 100 (end exclusive) and 98 left in forward play, it tries 99, 0, 1 and 2;
                    // a request for 3 gives up waiting and seeks instead. Tested on the first pass
                    // only.
                    for (int steps = 0; steps < mBufferCount - 1 && !reachable; ++steps) {
                        k += reverse ? -1 : 1;
                        if (k >= rangeEnd)
                            k = rangeFirst + (k - rangeEnd);
                        else if (k < rangeFirst)
                            k += rangeEnd - rangeFirst;
                        reachable = k == n;
                    }
                }
                if (!reachable)
                    break;
            }
            if (!mThreadActive)
                break;
            const std::uint64_t seen = mFilledGeneration;
            mFilledCondition.wait(guard, [&] { return mFilledGeneration != seen || !mThreadActive; });
        }
        // Joining first leaves the decoder to this thread alone for the seeking and decoding
        // below.
        StopThread();
    }

    // Synchronous path: no thread runs.
    {
        // Must be set before the new worker starts, because DecodeThread runs only while mPlayMode
        // equals the mode it was given.
        std::lock_guard<std::mutex> guard(mFreeLock);
        mPlayMode = mode;
    }
    bool found = false;
    DropExcept(n, reverse, false, found);
    if (!found) {
        std::size_t freeCount;
        {
            std::lock_guard<std::mutex> guard(mFreeLock);
            freeCount = mFreeQueue.size();
        }
        // Oldest picture worth keeping for reverse play: with n = 50 and 8 free buffers, s is 43.
        const std::int64_t s = std::max<std::int64_t>(n - static_cast<std::int64_t>(freeCount) + 1, mRangeFirst);
        std::int64_t r = SeekToKeyFrame(n, true, false);
        bool stored = false;
        if (r < 0 || r > n) {
            if (!SeekAndDecodeTo(n, true, false))
                return false;
            r = n;
        }
        if (!IsRaw()) {
            // Pictures between the key frame and n must be decoded but are not all kept. Landing
            // on 36 for n = 50 and s = 43, reverse play stores 43 to 50 while the other modes
            // store only 50.
            if (r == n || (reverse && r >= s)) {
                StoreFrame(r, true, false);
                stored = r == n;
            }
            // Each picture under its own number: one the decoder could not
            // make (a packet the disk refused, a broken one) is missing,
            // not replaced by the next.
            for (std::int64_t c = r + 1; c <= n && !stored;) {
                const std::int64_t got = DecodeNext(true, false);
                if (got < 0 || got > n)
                    break;
                if (got < c)
                    continue;
                c = got;
                if (c == n || (reverse && c >= s))
                    StoreFrame(c, true, false);
                stored = c == n;
                ++c;
            }
        }
        std::lock_guard<std::mutex> guard(mFilledLock);
        ++mFilledGeneration;
        if (!CopyFilled(n, modeAndFlags, destination))
            return false;
    } else {
        std::lock_guard<std::mutex> guard(mFilledLock);
        if (!CopyFilled(n, modeAndFlags, destination))
            return false;
    }

    if (!mThread) {
        // Set before the thread exists, so that the next request does not take a worker that is
        // just starting for a finished one. By now n is in the filled queue, which gives the
        // worker its starting point.
        mThreadActive = mode == PLAY_FORWARD || mode == PLAY_REVERSE;
        if (mThreadActive) {
            int freeCount;
            {
                std::lock_guard<std::mutex> guard(mFreeLock);
                freeCount = static_cast<int>(mFreeQueue.size());
            }
            mThread.reset(new std::thread(&VideoDecoder::DecodeThread, this, mode, freeCount));
        }
    }
    return true;
}

// Worker body: each round adds one picture (forward) or one batch (reverse), announces it, then
// sleeps until a buffer is free or the mode changes. Every exit clears mThreadActive and wakes the
// waiter, which then falls back to decoding synchronously.
void VideoDecoder::DecodeThread(int mode, int freeCount)
{
    const bool reverse = mode == PLAY_REVERSE;
    int available = freeCount;
    while (mPlayMode == mode) {
        if (available > 0) {
            std::int64_t next = -1;
            bool jump = false;
            {
                std::lock_guard<std::mutex> guard(mFilledLock);
                const std::int64_t rangeFirst = mRangeFirst, rangeEnd = mRangeEnd;
                if (!mFilledQueue.empty()) {
                    if (!reverse) {
                        next = mFilledQueue.back().number + 1;
                        if (next >= rangeEnd) {
                            next = rangeFirst + (next - rangeEnd);
                            // After a wrap the next sequential picture is the wrong one, so this
                            // forces a seek: in range 0 to 100, 99 is followed by 0.
                            jump = true;
                        }
                    } else {
                        next = mFilledQueue.front().number - 1;
                        if (next < rangeFirst)
                            next += rangeEnd - rangeFirst;
                    }
                }
                // Also catches a number still outside the range after one wrap, for instance when
                // the queued pictures lie far from the play range.
                if (mFilledQueue.empty() || next < rangeFirst || next >= rangeEnd) {
                    mThreadActive = false;
                    ++mFilledGeneration;
                }
            }
            if (!mThreadActive) {
                mFilledCondition.notify_all();
                return;
            }
            if (!reverse) {
                bool stored = false;
                // The returned number is checked, so a skipped picture or a decoder left elsewhere
                // by an earlier request leads to a seek instead of a picture stored under the
                // wrong number.
                if (!jump && DecodeNext(true, true) == next)
                    stored = StoreFrame(next, true, true);
                else
                    stored = SeekAndDecodeTo(next, true, true) && StoreFrame(next, true, true);
                if (!stored)
                    break;
            } else if (!ReverseBatch(next, available)) {
                break;
            }
        }
        NotifyFilled();
        std::unique_lock<std::mutex> guard(mFreeLock);
        if (mPlayMode != mode)
            break;
        mFreeCondition.wait(guard, [&] { return !mFreeQueue.empty() || mPlayMode != mode; });
        available = static_cast<int>(mFreeQueue.size());
    }
    {
        std::lock_guard<std::mutex> guard(mFilledLock);
        mThreadActive = false;
        ++mFilledGeneration;
    }
    mFilledCondition.notify_all();
}

// One batch of reverse play: the pictures up to next, parked in the free
// queue while they are decoded, then put in front of the filled queue.
bool VideoDecoder::ReverseBatch(std::int64_t next, int freeCount)
{
    // Decoding runs forwards even in reverse play, so a whole run ending at next is made at once.
    // With next = 49 and 8 buffers, s is 42; a key frame at 45 shortens the batch to 45 to 49, and
    // the following one ends at 44.
    const std::int64_t s = std::max<std::int64_t>(next - mBufferCount + 1, mRangeFirst);
    std::int64_t target = next;
    if (IsRaw())
        target = std::max<std::int64_t>(next - freeCount + 1, mRangeFirst);
    else if (!mTimestampsContinuous)
        target = next >= mEndKeyNumber ? mEndKeyNumber : (next >= mLandingKeyNumber ? mLandingKeyNumber : next);
    target = std::max<std::int64_t>(target, 0);

    std::int64_t r = SeekToKeyFrame(target, false, true);
    if (r < 0 || r > next) {
        if (!SeekAndDecodeTo(next, false, true))
            return false;
        r = next;
        if (!IsRaw())
            StoreFrame(next, false, true);
    } else if (!IsRaw()) {
        if (r >= s)
            StoreFrame(r, false, true);
    }
    bool endOfFile = false;
    for (std::int64_t c = r + 1; c <= next; ++c) {
        // Tested before each picture so that StopThread does not have to wait for a whole batch.
        if (mPlayMode != PLAY_REVERSE)
            return false;
        if (DecodeNext(false, true) < 0) {
            endOfFile = true;
            break;
        }
        if (!IsRaw() && c >= s)
            StoreFrame(c, false, true);
    }
    std::vector<Entry> parked;
    {
        std::lock_guard<std::mutex> guard(mFreeLock);
        // The batch is abandoned; clearing the numbers keeps its pictures from being taken for
        // part of a later one.
        if (endOfFile) {
            for (Entry& e : mFreeQueue)
                e.number = -1;
            return false;
        }
        while (!mFreeQueue.empty() && mFreeQueue.back().number >= 0) {
            parked.push_back(mFreeQueue.back());
            mFreeQueue.pop_back();
        }
    }
    // Taken only after mFreeLock is released, so the two locks are never nested. Pushing 49, 48,
    // 47 to the front in turn gives 47, 48, 49 ahead of 50, which keeps the queue ascending and
    // its front the oldest picture.
    std::lock_guard<std::mutex> guard(mFilledLock);
    // parked runs from the newest picture to the oldest.
    for (const Entry& e : parked)
        mFilledQueue.push_front(e);
    ++mFilledGeneration;
    return true;
}

}  // namespace mediacodecs
