/*
 * Collects the refusals of readers as small entries copied from each clip's error fields, with ""
 * in place of null texts.
 */
#include "omek/io/OmekErrorList.h"

#include "omek/io/OmekIoLog.h"

#include <new>

bool OmekErrorList::AddError(OmekIo* clip, int stage)
{
    if (!clip)
        return false;
    // Clearing late keeps the previous entries readable until a new one arrives; a null clip
    // returns earlier and leaves the clear pending.
    if (mClearPending)
        Clear();
    try {
        const char* typeKey = clip->GetTypeKey();
        mEntries.push_back(
            Entry{clip->mErrorBits, clip->mpErrorMessage ? clip->mpErrorMessage.load() : "", typeKey ? typeKey : "", stage});
    } catch (const std::bad_alloc&) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_ERRORLIST_SOURCE "OmekErrorList::AddError - Error while adding an element to "
                          "error list");
        return false;
    }
    return true;
}

bool OmekErrorList::Clear()
{
    mEntries.clear();
    mClearPending = false;
    return true;
}
