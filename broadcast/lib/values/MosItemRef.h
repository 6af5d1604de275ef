// The MOS running-order item a clip belongs to: the story id and the item id
// of the item. Either text alone names nothing, so each getter answers its
// text only when both are set.
#pragma once

#include <QString>

namespace bc {

class MosItemRef {
public:
    MosItemRef() = default;
    MosItemRef(const QString& storyId, const QString& itemId) : mStoryId(storyId), mItemId(itemId) {}

    QString GetStoryId() const { return IsSet() ? mStoryId : QString(); }
    QString GetItemId() const { return IsSet() ? mItemId : QString(); }
    bool IsSet() const { return !mStoryId.isEmpty() && !mItemId.isEmpty(); }

    bool operator==(const MosItemRef& other) const
    {
        return mStoryId == other.mStoryId && mItemId == other.mItemId;
    }
    bool operator!=(const MosItemRef& other) const { return !(*this == other); }

private:
    QString mStoryId;
    QString mItemId;
};

}  // namespace bc
