#include "broadcast/lib/values/Playlist.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace bc {
namespace {

bool ValidIndex(std::int32_t index, std::size_t count)
{
    return index >= 0 && static_cast<std::size_t>(index) < count;
}

// A sort key of one item: a number, a floating-point value or a text, as
// the column's key is.
struct SortKey {
    std::int64_t number = 0;
    double real = 0.0;
    QString text;
};

enum class KeyKind { None, Number, Real, Text };

KeyKind KindOf(Playlist::ValueType type)
{
    switch (type) {
    case Playlist::EventNumber:
    case Playlist::Duration:
    case Playlist::StartFrame:
    case Playlist::StopFrame:
    case Playlist::MediaType:
    case Playlist::Inpoint:
    case Playlist::Outpoint:
    case Playlist::Status:
    case Playlist::ContentType:
    case Playlist::VtrIn:
    case Playlist::VtrOut:
        return KeyKind::Number;
    case Playlist::Speed:
        return KeyKind::Real;
    case Playlist::Description:
    case Playlist::Comment:
    case Playlist::ClipName:
    case Playlist::FileName:
    case Playlist::RecordFileName:
    case Playlist::RecordPath:
    case Playlist::ReelName:
        return KeyKind::Text;
    default:
        return KeyKind::None;
    }
}

SortKey KeyOf(const ClipParameter& clip, Playlist::ValueType type)
{
    SortKey key;
    switch (type) {
    case Playlist::EventNumber:
        key.number = clip.mEventNumber;
        break;
    case Playlist::Duration:
        key.number = static_cast<std::int64_t>(clip.GetVideoOutpoint(true)) - EffectiveInpoint(clip);
        break;
    case Playlist::StartFrame:
        key.number = static_cast<std::int32_t>(clip.GetStartIndex(true));
        break;
    case Playlist::StopFrame:
        key.number = clip.GetStopIndex(true);
        break;
    case Playlist::MediaType:
        key.number = (clip.mVideoEnabled ? 1 : 0) + (clip.HasActiveAudio() ? 2 : 0);
        break;
    case Playlist::Inpoint:
        key.number = EffectiveInpoint(clip);
        break;
    case Playlist::Outpoint:
        key.number = clip.GetVideoOutpoint(true);
        break;
    case Playlist::Status:
        key.number = clip.mVtrOffline ? 1 : 0;
        break;
    case Playlist::ContentType:
        key.number = clip.mContentType;
        break;
    case Playlist::VtrIn:
        key.number = clip.mVtrInpoint;
        break;
    case Playlist::VtrOut:
        key.number = clip.mVtrOutpoint;
        break;
    case Playlist::Speed:
        key.real = clip.mSpeed;
        break;
    case Playlist::Description:
        key.text = clip.mDescription;
        break;
    case Playlist::Comment:
        key.text = clip.mComment;
        break;
    case Playlist::ClipName:
        key.text = clip.mClipName;
        break;
    case Playlist::FileName:
        key.text = clip.mVideoEnabled ? clip.GetVideoName(0) : clip.GetAudioName(0);
        break;
    case Playlist::RecordFileName:
        key.text = clip.mRecordFileName;
        break;
    case Playlist::RecordPath:
        key.text = clip.GetRecordPath(0);
        break;
    case Playlist::ReelName:
        key.text = clip.mReel;
        break;
    default:
        break;
    }
    return key;
}

// Sign of a - b. A speed that is not a number (read from a document) sorts
// after every number, so that the comparison stays a strict weak order.
int CompareReal(double a, double b)
{
    const bool aNan = std::isnan(a);
    const bool bNan = std::isnan(b);
    if (aNan || bNan)
        return aNan == bNan ? 0 : (aNan ? 1 : -1);
    return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

std::int32_t EffectiveInpoint(const ClipParameter& clip)
{
    return clip.mVideoInpoint >= 0 ? clip.mVideoInpoint : 0;
}

Playlist::Playlist(int reserve, const QString& name)
    : mThumbnailWidth(160),
      mCurrentIndex(-1),
      mPreviousIndex(-1),
      mSpeed(1.0),
      mInPoint(-1),
      mOutPoint(-1),
      mName(name),
      mEventCounter(0),
      mReadyToAir(false)
{
    if (reserve > 0)
        mItems.reserve(static_cast<std::size_t>(reserve));
}

Playlist::~Playlist() = default;

// ---- Access

ClipParameter* Playlist::GetItem(std::int32_t index)
{
    return ValidIndex(index, mItems.size()) ? &mItems[static_cast<std::size_t>(index)].mClip : nullptr;
}

const ClipParameter* Playlist::GetItem(std::int32_t index) const
{
    return ValidIndex(index, mItems.size()) ? &mItems[static_cast<std::size_t>(index)].mClip : nullptr;
}

std::int32_t Playlist::GetCurrentIndex() const
{
    return std::min(mCurrentIndex, GetCount() - 1);
}

void Playlist::SetCurrentIndex(std::int32_t index)
{
    mPreviousIndex = mCurrentIndex;
    mCurrentIndex = index < GetCount() ? index : GetCount() - 1;
}

// ---- Selection

bool Playlist::IsSelected(std::int32_t index) const
{
    return ValidIndex(index, mItems.size()) && mItems[static_cast<std::size_t>(index)].mSelected;
}

void Playlist::SetSelected(std::int32_t index, bool selected)
{
    if (ValidIndex(index, mItems.size()))
        mItems[static_cast<std::size_t>(index)].mSelected = selected;
}

void Playlist::SetAllSelected(bool selected)
{
    for (PlaylistItem& item : mItems)
        item.mSelected = selected;
}

QList<std::int32_t> Playlist::GetSelection() const
{
    QList<std::int32_t> selection;
    for (std::size_t i = 0; i < mItems.size(); ++i)
        if (mItems[i].mSelected)
            selection.append(static_cast<std::int32_t>(i));
    return selection;
}

void Playlist::SetSelection(const SelectionList& selection)
{
    for (const auto& pair : selection)
        SetSelected(pair.first, pair.second);
}

// ---- Editing

std::int32_t Playlist::AppendItem(const ClipParameter& clip, bool makeCurrent)
{
    PlaylistItem item;
    item.mClip = NumberClip(clip);
    EnsureItemName(item.mClip);
    mItems.push_back(std::move(item));
    const std::int32_t index = GetCount() - 1;
    if (makeCurrent)
        SetCurrentIndex(index);
    return index;
}

std::int32_t Playlist::InsertItem(const ClipParameter& clip, std::int32_t index, bool makeCurrent)
{
    if (!ValidIndex(index, mItems.size()))
        return AppendItem(clip, makeCurrent);
    PlaylistItem item;
    item.mClip = NumberClip(clip);
    EnsureItemName(item.mClip);
    mItems.insert(mItems.begin() + index, std::move(item));
    if (makeCurrent)
        SetCurrentIndex(index);
    return index;
}

void Playlist::UpdateItem(const ClipParameter& clip, std::int32_t index, bool makeCurrent)
{
    if (!ValidIndex(index, mItems.size()))
        return;
    ClipParameter& target = mItems[static_cast<std::size_t>(index)].mClip;
    target = NumberClip(clip);
    if (makeCurrent)
        SetCurrentIndex(index);
    EnsureItemName(target);
}

void Playlist::RemoveItem(std::int32_t index)
{
    if (ValidIndex(index, mItems.size()))
        mItems.erase(mItems.begin() + index);
}

void Playlist::DeleteSelected()
{
    mItems.erase(std::remove_if(mItems.begin(), mItems.end(), [](const PlaylistItem& item) { return item.mSelected; }),
                 mItems.end());
}

void Playlist::Clear()
{
    mItems.clear();
    mPreviousIndex = mCurrentIndex;
    mEventCounter = 0;
    mCurrentIndex = -1;
}

void Playlist::MoveSelected(int step)
{
    const auto begin = mItems.begin();
    const std::int64_t last = GetCount() - 1;
    if (step > 0) {
        for (std::int64_t i = last; i >= 0; --i) {
            if (!mItems[static_cast<std::size_t>(i)].mSelected)
                continue;
            if (i + step > last)
                return;
            // The item ends at i + step; the ones between move up one place.
            std::rotate(begin + i, begin + i + 1, begin + i + step + 1);
        }
    } else if (step < 0) {
        for (std::int64_t i = 0; i <= last; ++i) {
            if (!mItems[static_cast<std::size_t>(i)].mSelected)
                continue;
            if (i + step < 0)
                return;
            std::rotate(begin + i + step, begin + i, begin + i + 1);
        }
    }
}

void Playlist::Sort(ValueType type, bool ascending)
{
    const KeyKind kind = KindOf(type);
    if (mItems.empty() || kind == KeyKind::None)
        return;
    std::vector<SortKey> keys;
    keys.reserve(mItems.size());
    for (const PlaylistItem& item : mItems)
        keys.push_back(KeyOf(item.mClip, type));
    std::vector<std::size_t> order(mItems.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const int sign = ascending ? 1 : -1;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const SortKey& ka = keys[a];
        const SortKey& kb = keys[b];
        int d = 0;
        switch (kind) {
        case KeyKind::Number:
            d = ka.number < kb.number ? -1 : (ka.number > kb.number ? 1 : 0);
            break;
        case KeyKind::Real:
            d = CompareReal(ka.real, kb.real);
            break;
        case KeyKind::Text:
            d = QString::localeAwareCompare(ka.text, kb.text);
            break;
        case KeyKind::None:
            break;
        }
        return d * sign < 0;
    });
    std::vector<PlaylistItem> sorted;
    sorted.reserve(std::max(mItems.capacity(), mItems.size()));
    for (std::size_t index : order)
        sorted.push_back(std::move(mItems[index]));
    mItems.swap(sorted);
}

void Playlist::AdjustClipsTc(int newTcInDelta, int newTcOutDelta, bool selectedOnly)
{
    for (PlaylistItem& item : mItems) {
        if (selectedOnly && !item.mSelected)
            continue;
        ClipParameter& clip = item.mClip;
        // Wrapping as the 32-bit points would, without signed overflow.
        clip.mVtrInpoint = static_cast<std::int32_t>(static_cast<std::uint32_t>(clip.mVtrInpoint) +
                                                     static_cast<std::uint32_t>(newTcInDelta));
        clip.mVtrOutpoint = static_cast<std::int32_t>(static_cast<std::uint32_t>(clip.mVtrOutpoint) +
                                                      static_cast<std::uint32_t>(newTcOutDelta));
        clip.ApplyVtrRangeToVideo();
    }
}

void Playlist::ResetClipsSpeed()
{
    for (PlaylistItem& item : mItems)
        item.mClip.mSpeed = 1.0;
}

// ---- Numbering and names

ClipParameter Playlist::NumberClip(const ClipParameter& clip)
{
    if (clip.mEventNumber <= 0) {
        if (mEventCounter < INT32_MAX)
            ++mEventCounter;
        ClipParameter numbered = clip;
        numbered.mEventNumber = mEventCounter;
        return numbered;
    }
    mEventCounter = std::max(mEventCounter, clip.mEventNumber);
    return clip;
}

void Playlist::EnsureItemName(ClipParameter& clip)
{
    if (clip.mClipName.isEmpty())
        clip.UpdateClipNameFromFiles();
}

// ---- Messages

void Playlist::AddError(const QString& text)
{
    mMessages.emplace_back(QemCore::Message::Error, std::string("Playlist"), text.toStdString());
}

}  // namespace bc
