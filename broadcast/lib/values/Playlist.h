// bc::Playlist: the ordered list of clips that a channel plays one after the
// other, a copyable value that travels between threads in queued signals.
//
// Around its items it keeps the current item, an event counter that numbers
// clips as they enter, a thumbnail width, a speed, an in/out region on its
// own timeline, a name, the MOS running order it was built from and pending
// user messages.
//
// The operations are spread over three sources: editing, selection,
// numbering and sorting (Playlist.cpp), the timeline, region and flow-uid
// lookups (PlaylistTimeline.cpp) and the XML form (PlaylistXml.cpp).
//
// Index arguments are checked everywhere: getters answer null, false or -1
// for a bad index, setters ignore it. A pointer from GetItem stays valid only
// until the next operation that inserts or removes items.
#pragma once

#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/values/MosRunningOrder.h"
#include "qemcore/Message.h"
#include "qemcore/NameTable.h"

#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>
#include <vector>

class QDomElement;

namespace bc {

struct PlaylistItem {
    ClipParameter mClip;
    bool mSelected = false;
};

class Playlist {
public:
    // (index, selected) pairs, applied in list order.
    using SelectionList = QList<QPair<std::int32_t, bool>>;

    // The clip-list column and sort keys.
    enum ValueType : std::int32_t {
        Thumbnail = 0,
        Trigger,
        EventNumber,
        Description,
        Comment,
        DoneTodo,
        Duration,
        StartFrame,
        StopFrame,
        MediaType,
        FileFormat,
        HeadsTails,
        LinkedStatus,
        ClipName,
        FileName,
        RecordFileName,
        RecordPath,
        PlayMode,
        Inpoint,
        Outpoint,
        Speed,
        StartMode,
        StartTime,
        Status,
        DestIn,
        DestOut,
        Transition,
        Type,
        ContentType,
        Raster,
        VtrIn,
        VtrOut,
        ReelName,
        DroppedFrames,
        ValueTypeCount
    };

    // The reserve every playlist of the system is made with.
    enum { DefaultReserve = 10000 };

    // The layout of the clip-list columns for one channel kind: width,
    // visual position and hidden flag of every column type (PlaylistColumns.cpp).
    struct HeaderConfig {
        // Width 141, position = value, every column hidden but "Name".
        HeaderConfig();
        // Width 141, position = value, hidden unless a default column of
        // the channel kind (mode bit 1 playout, 2 ingest, 4 transform).
        explicit HeaderConfig(std::int32_t mode);

        // The visible columns of a channel kind: the ingest set when bit 2
        // is in mode, else the playout set.
        static std::vector<ValueType> DefaultColumns(std::int32_t mode);

        // One "header" element per column type, in value order.
        void ToXml(QDomElement& element) const;
        // The mode's defaults overlaid with the "header" elements of
        // element; unknown types are skipped.
        void FromXml(const QDomElement& element, std::int32_t mode);

        std::int32_t mWidth[ValueTypeCount];
        std::int32_t mPosition[ValueTypeCount];
        bool mHidden[ValueTypeCount];
    };

    explicit Playlist(int reserve = DefaultReserve, const QString& name = QString());
    Playlist(const Playlist&) = default;
    Playlist& operator=(const Playlist&) = default;
    Playlist(Playlist&&) = default;
    Playlist& operator=(Playlist&&) = default;
    ~Playlist();

    // ---- Access
    QString GetName() const { return mName; }
    void SetName(const QString& name) { mName = name; }
    QString GetRunningOrderId() const { return mRunningOrderId; }
    std::int32_t GetCount() const { return static_cast<std::int32_t>(mItems.size()); }
    ClipParameter* GetItem(std::int32_t index);
    const ClipParameter* GetItem(std::int32_t index) const;
    // The stored index limited from above to count - 1 (-1 when empty).
    std::int32_t GetCurrentIndex() const;
    // Remembers the old index; an index past the end stores count - 1.
    void SetCurrentIndex(std::int32_t index);
    ClipParameter* GetCurrentItem() { return GetItem(GetCurrentIndex()); }
    const ClipParameter* GetCurrentItem() const { return GetItem(GetCurrentIndex()); }

    // ---- Selection
    bool IsSelected(std::int32_t index) const;
    void SetSelected(std::int32_t index, bool selected);
    void SetAllSelected(bool selected);
    QList<std::int32_t> GetSelection() const;
    void SetSelection(const SelectionList& selection);

    // ---- Editing
    // Numbers the clip, appends it unselected and names it; its index.
    std::int32_t AppendItem(const ClipParameter& clip, bool makeCurrent);
    // Before the item at index; appends when index is not valid. The current
    // index is not adjusted.
    std::int32_t InsertItem(const ClipParameter& clip, std::int32_t index, bool makeCurrent);
    // Replaces the clip of a valid index (its selected flag stays).
    void UpdateItem(const ClipParameter& clip, std::int32_t index, bool makeCurrent);
    // Erases the item at a valid index; a bad index is ignored.
    void RemoveItem(std::int32_t index);
    void DeleteSelected();
    // Erases the items and restarts numbering; the current index becomes -1.
    void Clear();
    // Moves every selected item step places (towards the end when
    // positive); stops at the first one that cannot move.
    void MoveSelected(int step);
    // Stable sort by the type's key; keys without a sort key keep the order.
    void Sort(ValueType type, bool ascending);
    void AdjustClipsTc(int newTcInDelta, int newTcOutDelta, bool selectedOnly);
    void ResetClipsSpeed();

    // ---- Numbering and names
    ClipParameter NumberClip(const ClipParameter& clip);
    static void EnsureItemName(ClipParameter& clip);

    // ---- Messages
    void AddError(const QString& text);
    void ClearMessages() { mMessages.clear(); }
    const std::vector<QemCore::Message>& GetMessages() const { return mMessages; }

    // ---- Timeline (PlaylistTimeline.cpp); positions in playlist frames
    std::int32_t GetPosition(std::int32_t index, std::int32_t offset) const;
    std::int32_t GetDuration() const;
    std::int32_t GetCurrentPosition() const;
    std::int32_t GetRegionDuration() const;
    void SetRegion(std::int32_t in, std::int32_t out);
    void ValidateRegion();
    bool GetItemRangeAt(std::int32_t position, std::int32_t& start, std::int32_t& end) const;
    bool GetBlockRangeAt(std::int32_t position, std::int32_t& start, std::int32_t& end) const;
    // Whether the clip starts a block of the running order.
    bool IsItemReady(const ClipParameter* clip) const;
    void UpdateItemPositions();
    void InsertClipsAtPosition(const QList<ClipParameter>& clips, std::int32_t position);

    // ---- Flow item uids
    std::int32_t IndexOfUid(OmekFlowUid uid) const;
    OmekFlowUid GetItemUids(std::int32_t index, OmekFlowUid* blackUid = nullptr) const;
    OmekFlowUid GetCurrentItemUids(OmekFlowUid* blackUid = nullptr) const;
    void SetCurrentByUid(OmekFlowUid uid);
    OmekFlowUid FindUidAtPosition(std::int32_t position, std::int32_t& frame) const;
    std::int32_t GetPositionOfUid(OmekFlowUid uid, std::int32_t offset) const;

    // ---- Media summary
    bool HasVideo() const;
    bool HasTimecode() const;
    std::int32_t GetAudioChannelMask() const;
    // The playlist as one clip named by the playlist: its region's length.
    ClipParameter ToClipParameter() const;

    // ---- XML form (PlaylistXml.cpp)
    void ToXml(QDomElement& element) const;
    // The playlist is replaced by a new one, then read from element.
    void FromXml(const QDomElement& element);
    // The forms the XML file template calls.
    void WriteXml(QDomElement element) const { ToXml(element); }
    void ReadXml(const QDomElement& element) { FromXml(element); }

    // ---- Members. The MOS members are filled by the MOS interface when it
    // builds a playlist from a running order; the playlist only keeps them.
    std::vector<QemCore::Message> mMessages;
    std::vector<PlaylistItem> mItems;
    std::int32_t mThumbnailWidth;
    std::int32_t mCurrentIndex;
    std::int32_t mPreviousIndex;
    double mSpeed;
    std::int32_t mInPoint;   // -1: the region starts at 0
    std::int32_t mOutPoint;  // -1: the region ends with the playlist
    QString mName;
    std::int32_t mEventCounter;
    mos::MosRunningOrder mRunningOrder;
    QString mRunningOrderId;
    QString mRunningOrderSlug;
    QString mRunningOrderChannel;
    QString mRunningOrderEdStart;
    QString mRunningOrderEdDur;
    bool mReadyToAir;

private:
    // Start of each item and its play length, summed in 64 bits.
    std::int64_t StartOf(std::int32_t index) const;
    std::int64_t TotalLength() const;
    void RegionBounds(std::int64_t& lo, std::int64_t& hi) const;
    bool ClampToRegion(std::int32_t& position, std::int64_t& lo, std::int64_t& hi) const;
};

// The column name tables: value to key ("clipname") and to display name
// ("Name"), made at first use and only read afterwards.
const QemCore::NameTable& ValueTypeKeys();
const QemCore::NameTable& ValueTypeDisplayNames();
// The key of a column type; empty when it has none.
QString GetValueTypeKey(std::int32_t type);
// The first column type whose key is text; ValueTypeCount when none.
std::int32_t GetValueTypeFromKey(const QString& text);

// Play length of a clip on a playlist: its source length (effective out
// minus effective in point) converted by its speed.
std::int32_t PlayLength(const ClipParameter& clip);
// Effective in point: mVideoInpoint, 0 when negative.
std::int32_t EffectiveInpoint(const ClipParameter& clip);

}  // namespace bc
