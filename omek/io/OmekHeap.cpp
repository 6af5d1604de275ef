/*
 * Keeps open clips in singly linked lists sorted by name, so that callers asking for the same name
 * share one object. Attach searches through Position and either raises the count of a clip it
 * finds or lets Open make one, which it links in with a count of 1. Detach searches by address
 * instead of name and takes the clip out of the list before deleting it. Each successful Attach
 * needs one matching Detach; clips left over are deleted by the destructor, whatever their count.
 */
#include "omek/io/OmekHeap.h"

#include "omek/io/OmekFileCache.h"
#include "omek/io/omek_io.h"
#include "omek/io/OmekIoFactory.h"
#include "omek/io/OmekIoLog.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#define HEAP_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_IOBROKER_SOURCE text)

namespace {

constexpr int CacheBlocks = 8;

}  // namespace

OmekHeap& OmekAuxHeap()
{
    static OmekHeap heap;
    return heap;
}

OmekHeap& GlobalOmekMetadataHeap()
{
    static OmekHeap heap;
    return heap;
}

OmekHeap::~OmekHeap()
{
    if (mpHead)
        HEAP_ERROR("OmekHeap::~OmekHeap - non-empty pool");
    while (mpHead) {
        OmekIo* clip = mpHead;
        if (clip->mLink > 0)
            HEAP_ERROR("OmekHeap::~OmekHeap - mpHead->mLink > 0");
        mpHead = clip->mSucc;
        clip->mSucc = nullptr;
        delete clip;
    }
}

OmekIo** OmekHeap::Position(const char* fileTemplate)
{
    OmekIo** link = &mpHead;
    // A clip without a name sorts as the empty string. With clips "a" and "c" in the list, a
    // search for "b" stops at the link to "c", which is also the link to change when "b" is
    // inserted.
    while (*link && std::strcmp((*link)->mpFileTemplate ? (*link)->mpFileTemplate : "", fileTemplate) < 0)
        link = &(*link)->mSucc;
    return link;
}

OmekIo* OmekHeap::Open(const char* fileTemplate, const char* options, bool autoOpen, int autoopenflags)
{
    if (autoOpen) {
        // The added flags ask for a container to be opened whole and from its start, since later
        // users of the name share this clip.
        OmekIo* clip = OmekIo::AutoOpen(fileTemplate, options, autoopenflags | OpenWholeContainer | OpenFromStart,
                                        nullptr);
        if (!clip)
            HEAP_ERROR("OmekHeap::Attach - OmekIo::AutoOpen() failed");
        return clip;
    }

    OmekIo* clip = omek_clip_new(fileTemplate, options);
    if (!clip) {
        HEAP_ERROR("OmekHeap::Attach - omek_clip_new() failed");
        return nullptr;
    }
    int start = 0;
    if (!OmekOption("start", start, options) || start < 0)
        start = 0;
    int count = -1;
    OmekOption("count", count, options);
    int x = 2;
    OmekOption("x", x, options);
    int y = 2;
    OmekOption("y", y, options);
    // The sequence is opened from frame 0, so count is widened to keep its end: start 10 and count
    // 5 give 15. The sum is made in 64 bits and capped at INT_MAX; a negative count is left alone.
    if (start > 0 && count >= 0)
        count = static_cast<int>(std::min<long long>(static_cast<long long>(count) + start, INT_MAX));
    if (!clip->UpdateSequence(fileTemplate, 0, count, x, y, options)) {
        HEAP_ERROR("OmekHeap::Attach - p_clip->UpdateSequence() failed");
        delete clip;
        return nullptr;
    }
    if (!clip->mpFileCache) {
        clip->mpFileCache = new (std::nothrow) OmekFileCache(nullptr, 0, 0, CacheBlocks);
        if (!clip->mpFileCache) {
            HEAP_ERROR("OmekHeap::Attach - new (std::nothrow) OmekFileCache() failed");
            delete clip;
            return nullptr;
        }
    }
    return clip;
}

bool OmekHeap::Attach(OmekIo*& rpClip, const char* fileTemplate, const char* options, bool findOnly, bool autoOpen,
                      int autoopenflags)
{
    rpClip = nullptr;
    if (!fileTemplate) {
        HEAP_ERROR("OmekHeap::Attach - !pFileTemplate");
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(mLock);
    OmekIo** link = Position(fileTemplate);
    if (*link && (*link)->mpFileTemplate && std::strcmp((*link)->mpFileTemplate, fileTemplate) == 0) {
        // A hit ignores the options and flags passed in: the clip stays as its first user opened
        // it.
        ++(*link)->mLink;
        rpClip = *link;
        return true;
    }
    if (findOnly)
        return false;

    // Opening may attach further clips of this heap (a clip list that names
    // side files); the same name again would open itself without end.
    if (!mOpening.insert(fileTemplate).second) {
        HEAP_ERROR("OmekHeap::Attach - clip is being opened already");
        return false;
    }
    OmekIo* clip = Open(fileTemplate, options, autoOpen, autoopenflags);
    // The name is released on failure too, so that a later Attach may try again.
    mOpening.erase(fileTemplate);
    if (!clip)
        return false;

    // Nested attaches may have changed the list meanwhile.
    link = Position(fileTemplate);
    clip->mLink = 1;
    clip->mPred = nullptr;
    clip->mSucc = *link;
    *link = clip;
    rpClip = clip;
    return true;
}

bool OmekHeap::Detach(OmekIo*& rpClip, bool* deleted)
{
    if (deleted)
        *deleted = false;
    if (!rpClip) {
        HEAP_ERROR("OmekHeap::Detach - !rpClip");
        return false;
    }
    OmekIo* doomed = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        for (OmekIo** link = &mpHead; *link; link = &(*link)->mSucc) {
            if (*link != rpClip)
                continue;
            OmekIo* clip = *link;
            if (--clip->mLink <= 0) {
                *link = clip->mSucc;
                clip->mSucc = nullptr;
                doomed = clip;
            }
            // Null after the loop means the clip was found; the last test of this method relies on
            // that.
            rpClip = nullptr;
            break;
        }
    }
    if (doomed) {
        // The name is copied because the log line is written after the clip is gone.
        const std::string name = doomed->mpFileTemplate ? doomed->mpFileTemplate : "";
        const std::int64_t stamp = OmekLog::Counter();
        delete doomed;
        GlobalOmekLog.Stamp(OmekLogTrace, 0, name.c_str(), stamp);
        if (deleted)
            *deleted = true;
    }
    if (rpClip) {
        HEAP_ERROR("OmekHeap::Detach - invalid rpClip");
        return false;
    }
    return true;
}
