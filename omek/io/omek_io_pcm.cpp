// PCM audio reading through a cache window in a blob of the process-wide
// audio cache stash: one unbuffered read of a 256 KiB window serves many
// small requests in either playing direction; ranges before the clip start
// and beyond the end of the file read as silence.

#include "omek/io/OmekIoLog.h"
#include "omek/io/omek_io.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Delivers a run of a clip's audio frames to the caller's buffer as 4-byte samples.
// LoadPcmAudioFrames writes the silent parts first, then claims the clip's cache blob through
// ClaimCache, copies whatever the cached window holds, calls FillCache for the rest, and gives the
// claim back through SuspendCache. The token and the offset, byte count and valid flag beside it
// outlive the call, so the next request can start from the window left behind. The flag guards the
// other two: ClaimCache clears it when the blob's contents are lost, and offset and count mean
// nothing while it is false.
constexpr int kCacheBlobSize = 0x41000;  // 65 pages: a 64-page window and one spliced page
constexpr int kStashSlots = 250;

}  // namespace

// The first call builds the stash, and the language guarantees that this happens once even when
// several threads arrive together.
QemCore::BlobStash& OmekIo::AudioCacheStash()
{
    // Never destroyed: clips that outlive static destruction may still give
    // their claims back.
    static QemCore::BlobStash* stash = [] {
        auto* made = new QemCore::BlobStash();
        made->Init(kStashSlots);
        return made;
    }();
    return *stash;
}

// On success *filled is count * 4 * channels, silence included, and *data points at the first
// frame inside buffer. On failure *filled stays 0, but *data may already be set and part of the
// buffer written, so callers must go by the return value.
bool OmekIo::LoadPcmAudioFrames(std::int64_t start, int count, char* buffer, int allocated, char** data,
                                int* filled)
{
    if (data)
        *data = nullptr;
    if (filled)
        *filled = 0;
    if (!buffer || !data || !filled) {
        OMEK_IO_ERROR("OmekIo::LoadPcmAudioFrames - !pBuffer");
        return false;
    }
    const int channels = mAudio.mChannels;
    if (channels <= 0 || mAudio.mBits <= 0) {
        OMEK_IO_ERROR("OmekIo::LoadPcmAudioFrames - mAudio.mChannels <= 0 || mAudio.mBits <= 0");
        return false;
    }
    // The samples begin padding bytes into the buffer, so the buffer must be larger than the
    // samples alone: 1000 stereo frames need 8000 bytes plus the padding. As allocated is an int,
    // passing the size test also keeps the later value of *filled within int.
    const int padding = static_cast<int>(SectorPadding(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(buffer))));
    const long long outFrameBytes = 4LL * channels;
    if (static_cast<long long>(allocated) < padding + static_cast<long long>(count > 0 ? count : 0) * outFrameBytes) {
        OMEK_IO_ERROR("OmekIo::LoadPcmAudioFrames - buffer too small");
        return false;
    }
    if (count <= 0) {
        OMEK_IO_ERROR("OmekIo::LoadPcmAudioFrames - no samples requested");
        return false;
    }
    char* out = buffer + padding;
    *data = out;

    // The sum is formed in double and cut toward zero, so a fractional clip start gives a whole
    // frame: 10.9 becomes 10.
    const std::int64_t position = static_cast<std::int64_t>(static_cast<double>(start) + mClipStart);
    // From here on, the frames before done and those from wanted on are finished, and the gap
    // between the two is still to be delivered. The loop closes the gap from either end.
    std::int64_t done = 0;
    std::int64_t wanted = count;
    if (position < 0) {
        done = std::min<std::int64_t>(-position, count);
        std::memset(out, 0, static_cast<std::size_t>(done * outFrameBytes));
    }
    const std::int64_t fileFrames = mAudio.mTotalFrames;
    // A negative frame total turns the end check off. With position 900, count 200 and 1000 frames
    // in the file, the last 100 frames become silence and wanted drops to 100. The minimum with
    // count - done keeps this silence from reaching into the head written above.
    if (fileFrames >= 0 && position + count > fileFrames && done < count) {
        const std::int64_t tail = std::min<std::int64_t>(position + count - fileFrames, count - done);
        std::memset(out + (count - tail) * outFrameBytes, 0, static_cast<std::size_t>(tail * outFrameBytes));
        wanted -= tail;
    }
    const int frameBytes = mAudio.mBits * channels / 8;
    if (frameBytes < 1) {
        OMEK_IO_ERROR("OmekIo::LoadPcmAudioFrames - file_frame_size <= 0");
        return false;
    }
    auto fileOffset = [&](std::int64_t frame) { return mDataOffset + frame * frameBytes; };

    if (done < wanted) {
        if (!ClaimCache(mCacheToken, &mAudio.mCacheValid, AudioCacheStash(), kCacheBlobSize)) {
            OMEK_IO_ERROR("OmekIo::LoadPcmAudioFrames - ClaimCache() failed");
            return false;
        }
        // Set after a fill and cleared after a copy. If a fresh window still yields no frame, the
        // loop gives up instead of reading the same place forever.
        bool filledLast = false;
        while (done < wanted) {
            QemCore::Blob* blob = mCacheToken.pBlob;
            if (mAudio.mCacheValid && blob && blob->data) {
                const std::int64_t cacheEnd = mAudio.mCacheOffset + mAudio.mCacheFilled;
                const std::int64_t from = fileOffset(position + done);
                const std::int64_t behind = fileOffset(position + wanted);
                bool took = false;
                if (from >= mAudio.mCacheOffset && from < cacheEnd) {
                    // The division takes whole frames only. A frame cut by the end of the cache
                    // gives n = 0 when it is next in line, and the fill that follows keeps the
                    // cached page so that the frame becomes contiguous.
                    const std::int64_t n = std::min<std::int64_t>((cacheEnd - from) / frameBytes, wanted - done);
                    if (n > 0 && ImportAudioFrames(reinterpret_cast<int*>(out + done * outFrameBytes),
                                                   blob->data + (from - mAudio.mCacheOffset), static_cast<int>(n))) {
                        done += n;
                        took = true;
                    }
                } else if (behind > mAudio.mCacheOffset && behind <= cacheEnd) {
                    // The cache holds the end of the range: take the cached tail.
                    const std::int64_t firstCached =
                        (mAudio.mCacheOffset - mDataOffset + frameBytes - 1) / frameBytes;
                    // firstCached is rounded up to a frame that starts inside the cache. With data
                    // at byte 44, 6-byte frames and a cache from 262144, it is 43684, which starts
                    // at 262148; frame 43683 starts two bytes too early.
                    const std::int64_t first = std::max(position + done, firstCached);
                    const std::int64_t n = position + wanted - first;
                    if (n > 0 && ImportAudioFrames(reinterpret_cast<int*>(out + (first - position) * outFrameBytes),
                                                   blob->data + (fileOffset(first) - mAudio.mCacheOffset),
                                                   static_cast<int>(n))) {
                        // The tail already sits at its final place in the output, so the range
                        // shrinks from the back and the next fill aims at the part in front.
                        wanted -= n;
                        took = true;
                    }
                }
                if (done >= wanted)
                    break;
                if (took) {
                    filledLast = false;
                    continue;
                }
            } else if (!blob) {
                OMEK_IO_ERROR("OmekIo::LoadPcmAudioFrames - mAudio.mCache.mToken.GetStuff() failed");
            } else if (!blob->data) {
                OMEK_IO_ERROR("OmekIo::LoadPcmAudioFrames - p_blob->GetBuffer() failed");
            }
            if (filledLast) {
                OMEK_IO_ERROR("OmekIo::LoadPcmAudioFrames - watchdog");
                break;
            }
            const std::int64_t size = (wanted - done) * frameBytes;
            if (!FillCache(mCacheToken, &mAudio.mCacheOffset, &mAudio.mCacheFilled, &mAudio.mCacheValid,
                           fileOffset(position + done), size > INT_MAX ? INT_MAX : static_cast<int>(size))) {
                OMEK_IO_ERROR("OmekIo::LoadPcmAudioFrames - FillCache() failed");
                break;
            }
            filledLast = true;
        }
        // Each way out of the loop passes here, failures included, so a claim made above is given
        // back before returning.
        if (!SuspendCache(mCacheToken))
            OMEK_IO_ERROR("OmekIo::LoadPcmAudioFrames - SuspendCache() failed");
    }
    if (done < wanted)
        return false;
    *filled = static_cast<int>(count * outFrameBytes);
    return true;
}

// Tries to get back the blob the token had last time, and takes another from the stash if that
// fails. On success the token holds a claim that SuspendCache must end; on failure the token is
// released. valid may be null if the caller caches nothing.
bool OmekIo::ClaimCache(QemCore::BlobStash::Token_t& token, bool* valid, QemCore::BlobStash& stash, int size)
{
    bool dummy = false;
    bool& isValid = valid ? *valid : dummy;
    if (!(token.pStash && token.pStash->Lock(token))) {
        isValid = false;
        if (!stash.Request(token)) {
            OMEK_IO_ERROR("OmekIo::ClaimCache - rToken.Request() failed");
            return false;
        }
    }
    QemCore::Blob* blob = token.pBlob;
    const char* failure = nullptr;
    if (!blob)
        failure = "rToken.GetStuff() failed";
    else if (!blob->Request(size))
        failure = "p_blob->Request() failed";
    else if (!blob->data)
        failure = "p_blob->GetBuffer() failed";
    if (failure) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_IO_SOURCE "OmekIo::ClaimCache - %s", failure);
        token.Release();
        isValid = false;
        return false;
    }
    if (!blob->kept)
        isValid = false;  // new memory: nothing cached in it
    return true;
}

// Loads the window around fileOffset and records what the blob then holds. It need not cover all
// of size: the caller copies what it got and calls again. The token must hold a claim, and the
// three state pointers must not be null.
bool OmekIo::FillCache(QemCore::BlobStash::Token_t& token, std::int64_t* cacheOffset, int* cacheFilled, bool* valid,
                       std::int64_t fileOffset, int size)
{
    if (fileOffset < 0) {
        OMEK_IO_ERROR("OmekIo::FillCache - fileOffset < 0");
        return false;
    }
    if (size <= 0) {
        OMEK_IO_ERROR("OmekIo::FillCache - size <= 0");
        return false;
    }
    if (!token.pBlob || !token.claimed || !token.pStash) {
        OMEK_IO_ERROR("OmekIo::FillCache - rToken.IsLegal() failed");
        return false;
    }
    QemCore::Blob* blob = token.pBlob;
    if (!blob->data) {
        OMEK_IO_ERROR("OmekIo::FillCache - p_blob->GetBuffer() failed");
        return false;
    }
    const int blobSize = blob->allocated;
    if (blobSize <= 0) {
        OMEK_IO_ERROR("OmekIo::FillCache - p_blob->GetSize() <= 0");
        return false;
    }
    const int page = QemCore::Blob::PageSize();
    if (page <= 0) {
        OMEK_IO_ERROR("OmekIo::FillCache - p_blob->GetPageSize() <= 0");
        return false;
    }
    // One page is set aside for the spliced one, so the blob needs at least two. With 4096-byte
    // pages, 266240 bytes give 64 blocks and a window of 262144 bytes.
    const int blocks = blobSize / page - 1;
    if (blocks <= 0) {
        OMEK_IO_ERROR("OmekIo::FillCache - file_blocks <= 0");
        return false;
    }
    const std::int64_t window = static_cast<std::int64_t>(blocks) * page;
    std::int64_t& rFileOffset = *cacheOffset;
    int& rFilled = *cacheFilled;
    bool& rValid = *valid;
    const std::int64_t cacheEnd = rFileOffset + rFilled;
    const bool inside = rValid && rFileOffset <= fileOffset && fileOffset < cacheEnd;
    if (inside) {
        if (fileOffset + size <= cacheEnd) {
            OMEK_IO_ERROR("OmekIo::FillCache - rValid && rFileOffset <= fileOffset && fileOffset + size <= "
                          "rFileOffset + rFilled");
            return true;
        }
        if (fileOffset + page <= cacheEnd) {
            OMEK_IO_ERROR("OmekIo::FillCache - rValid && rFileOffset <= fileOffset && fileOffset + block_size <= "
                          "rFileOffset + rFilled");
            return true;
        }
    }
    // Windows start at multiples of their own size, whatever the request: offset 300000 falls in
    // the window from 262144 to 524288.
    std::int64_t from = fileOffset / window * window;
    std::int64_t to = from + window;
    int head = 0, tail = 0;
    bool spliced = false;
    if (inside) {
        const std::int64_t lastPage = to - page;
        if (fileOffset >= lastPage && rFileOffset < lastPage && cacheEnd >= to) {
            // Forward: the window's last page, cached already, goes in front
            // of the next window.
            const std::int64_t source = lastPage - rFileOffset;
            if (source == 0)
                OMEK_IO_ERROR("OmekIo::FillCache - rFileOffset >= file_splice");
            else
                std::memmove(blob->data, blob->data + source, static_cast<std::size_t>(page));
            // With bytes 0 to 262144 cached and 262142 wanted, the page at 258048 moves to the
            // front and the read starts at 262144. The cache then covers 258048 to 524288 without
            // a gap.
            head = page;
            from = to;
            to = from + window;
            spliced = true;
        }
    }
    if (!spliced && rValid && rFileOffset <= to && cacheEnd > to) {
        // Backward: up to one cached page behind the window stays behind it.
        tail = static_cast<int>(std::min<std::int64_t>(page, cacheEnd - to));
        const std::int64_t source = to - rFileOffset;
        if (source == to - from)
            OMEK_IO_ERROR("OmekIo::FillCache - file_chop == file_to - rFileOffset");
        else
            std::memmove(blob->data + (to - from), blob->data + source, static_cast<std::size_t>(tail));
    }
    if (to - from > INT_MAX) {
        OMEK_IO_ERROR("OmekIo::FillCache - file_to - file_from > INT_MAX");
        return false;
    }
    if (to - from > static_cast<std::int64_t>(blobSize) - head - tail) {
        OMEK_IO_ERROR("OmekIo::FillCache - file_to - file_from > buffer_size - head - tail");
        return false;
    }
    if (!Seek(static_cast<std::uint64_t>(from))) {
        OMEK_IO_ERROR("OmekIo::FillCache - Seek() failed");
        return false;
    }
    int n = 0;
    const bool read = Read(blob->data + head, static_cast<int>(to - from), &n);
    if (read && n > 0) {
        // A short read leaves a hole between the new bytes and the kept page, so the page is
        // dropped. A page in front still joins up and stays.
        if (tail > 0 && n < to - from) {
            OMEK_IO_ERROR("OmekIo::FillCache - tail > 0 && filled < file_to - file_from");
            tail = 0;
        }
        rFileOffset = from - head;
        rFilled = n + tail + head;
        rValid = true;
        return true;
    }
    OMEK_IO_ERROR("OmekIo::FillCache - Read() failed");
    // The window holds a place the disk refused, which need not be among
    // the bytes asked for: the whole pages of those alone are read once
    // more, so that only a request that touches the refused place fails.
    const std::int64_t first = fileOffset / page * page;
    // Offset 300000 with size 6000 becomes the pages from 299008 to 307200. The read counts as a
    // success if it gets past fileOffset, even when it ends before the whole request.
    const std::int64_t last = std::min<std::int64_t>(to, (fileOffset + size + page - 1) / page * page);
    n = 0;
    if (last > first && last - first <= blobSize && Seek(static_cast<std::uint64_t>(first)) &&
        Read(blob->data, static_cast<int>(last - first), &n) && n > fileOffset - first) {
        rFileOffset = first;
        rFilled = n;
        rValid = true;
        return true;
    }
    OMEK_IO_ERROR("OmekIo::FillCache - Read() of the bytes asked for failed");
    // The moves and reads may have overwritten the blob, so the old description of it must not
    // survive.
    rFileOffset = 0;
    rFilled = 0;
    rValid = false;
    return false;
}

// Ends the claim but leaves the token in place, so the next ClaimCache can try to lock the same
// blob and find its window still there.
bool OmekIo::SuspendCache(QemCore::BlobStash::Token_t& token)
{
    if (!token.pStash || !token.pStash->Suspend(token)) {
        OMEK_IO_ERROR("OmekIo::SuspendCache - rToken.Suspend() failed");
        return false;
    }
    return true;
}
