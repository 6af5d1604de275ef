// The intrusive, locked, doubly linked list through which works, jobs and
// worker threads pass. A list owns nothing; an element is in at most one
// list at a time.
#pragma once

#include <cstdint>
#include <mutex>

class QemRenderList;

class QemRenderListElement {
public:
    QemRenderListElement() = default;
    virtual ~QemRenderListElement() = default;
    QemRenderListElement(const QemRenderListElement&) = delete;
    QemRenderListElement& operator=(const QemRenderListElement&) = delete;

    // Read under the lock that guards moves between the lists concerned.
    QemRenderList* OwnerList() const { return mOwner; }
    QemRenderListElement* Next() const { return mNext; }
    std::int32_t Priority() const { return mPriority; }

private:
    friend class QemRenderList;
    QemRenderList* mOwner = nullptr;
    QemRenderListElement* mNext = nullptr;
    QemRenderListElement* mPrevious = nullptr;
    std::int32_t mPriority = 0;
};

class QemRenderList {
public:
    QemRenderList() = default;
    // Neither unlinks nor frees the elements.
    virtual ~QemRenderList() = default;
    QemRenderList(const QemRenderList&) = delete;
    QemRenderList& operator=(const QemRenderList&) = delete;

    // Sets the element's priority and links it: a non-zero priority goes
    // before the first element whose priority is 0 or greater (0 is the
    // lowest and always last); 0 appends. Equal priorities keep their order.
    void Insert(QemRenderListElement* element, std::int32_t priority);
    void Append(QemRenderListElement* element) { Insert(element, 0); }
    // False when the element is not in this list.
    bool Remove(QemRenderListElement* element);

    QemRenderListElement* Head() const;
    bool Empty() const { return Head() == nullptr; }

private:
    mutable std::mutex mLock;
    QemRenderListElement* mHead = nullptr;
    QemRenderListElement* mTail = nullptr;
};
