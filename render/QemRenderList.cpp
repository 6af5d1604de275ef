/*
 * Keeps caller-owned elements in a doubly linked list, sorted by ascending priority with priority
 * 0 at the end. Insert records the list as the element's owner, and Remove uses that to refuse
 * elements of other lists.
 */
#include "render/QemRenderList.h"

// The element must not be in a list already, since its links are overwritten. Equal priorities
// keep insertion order: adding 3 to 1, 3, 0 puts it just before the 0.
void QemRenderList::Insert(QemRenderListElement* element, std::int32_t priority)
{
    std::lock_guard<std::mutex> lock(mLock);
    element->mPriority = priority;
    element->mOwner = this;

    QemRenderListElement* before = nullptr;
    if (priority != 0) {
        for (QemRenderListElement* e = mHead; e; e = e->mNext) {
            if (e->mPriority == 0 || e->mPriority > priority) {
                before = e;
                break;
            }
        }
    }
    if (before) {
        element->mNext = before;
        element->mPrevious = before->mPrevious;
        if (before->mPrevious)
            before->mPrevious->mNext = element;
        else
            mHead = element;
        before->mPrevious = element;
    } else {
        element->mNext = nullptr;
        element->mPrevious = mTail;
        if (mTail)
            mTail->mNext = element;
        else
            mHead = element;
        mTail = element;
    }
}

bool QemRenderList::Remove(QemRenderListElement* element)
{
    if (element->mOwner != this)
        return false;
    std::lock_guard<std::mutex> lock(mLock);
    if (element->mPrevious)
        element->mPrevious->mNext = element->mNext;
    else
        mHead = element->mNext;
    if (element->mNext)
        element->mNext->mPrevious = element->mPrevious;
    else
        mTail = element->mPrevious;
    // Clearing the owner makes a second Remove return false.
    element->mOwner = nullptr;
    element->mNext = nullptr;
    element->mPrevious = nullptr;
    return true;
}

QemRenderListElement* QemRenderList::Head() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mHead;
}
