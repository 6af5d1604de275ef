// The marker search model: the hits of one peer and search root as a table
// sorted by several columns.
#include "cms/browser/core/markersearch/MarkerModel.h"

#include "cms/browser/core/meta/Markers.h"
#include "cms/browser/core/tree/NodeTypes.h"
#include "qemcore/Timecode.h"

#include <QDate>
#include <QHash>
#include <QPair>

#include <algorithm>
#include <vector>

namespace cms {

// OnReceiveMarkerSearch drops answers that carry any other key, so a search whose hits should
// reach this model must send exactly this text.
const char* const MarkerModel::kRequestKey = "MarkerModelRequest";

namespace {

// The values are the column indices that views and sort sections use. Columns 5 to 10 have no name
// here: Value() handles 6 by number and finds the others through kMetaColumns, whose first entry
// belongs to Scene. A shift in the numbering must be made in all these places.
enum Column {
    FileName = 0,
    FilePath = 1,
    Kind = 2,
    Scene = 3,
    Take = 4,
    CircleTake = 11,
    In = 12,
    Out = 13,
    Duration = 14,
    ProductionCompany = 15,
    ProductionTitle = 16,
    ColumnCount = 17,
};

// Marker meta of the columns 3 to 11.
const char* const kMetaColumns[] = {"Scene",      "Take",     "CameraId", "ShootDate",  "CameraRoll",
                                    "SoundRoll",  "LabRoll",  "TapeId",   "CircleTake"};

// Gives the rate in thousandths of a frame per second. The fractional rates match a small range,
// so "23.976" and "23.98" both give 23976; whole rates must match exactly, so "25" gives 25000.
// Text that is empty, not a number or not in the list gives 0.
std::int32_t RateCode(const QString& text)
{
    const double rate = text.toDouble();
    if (rate >= 23.95 && rate <= 23.99)
        return 23976;
    if (rate >= 29.95 && rate <= 29.99)
        return 29970;
    if (rate >= 59.92 && rate <= 59.96)
        return 59940;
    for (const int whole : {24, 25, 30, 48, 50, 60, 72})
        if (rate == whole)
            return whole * 1000;
    return 0;
}

// The absolute timecode frame count of a frame position of a content, with
// its timecode rate and drop-frame mode; the caller holds the node lock.
std::int64_t TimecodeFrames(const Content& content, unsigned position, std::int32_t& rate, bool& dropFrame)
{
    const std::uint32_t type = content->Info().type;
    const bool audio = IsAudioType(type);
    QString rateText = content->GetAttribute(QStringLiteral("TcFrameRate"));
    if (rateText.isEmpty())
        rateText = content->GetAttribute(QStringLiteral("FrameRate"));
    if (rateText.isEmpty() && audio)
        rateText = QStringLiteral("29.97");
    // Both outputs are set before the first return, so the caller can format the result whichever
    // branch supplies the count.
    rate = RateCode(rateText);
    dropFrame = content->GetAttribute(QStringLiteral("DropFrame"), QStringLiteral("0")).toInt() != 0;
    if (audio) {
        const unsigned sampleRate = content->GetAttribute(QStringLiteral("AudioSamplerate")).toUInt();
        // Without a sample rate the position can't be converted from samples, so it is returned
        // unchanged.
        if (!sampleRate)
            return position;
        const std::uint64_t reference = content->GetAttribute(QStringLiteral("AudioTimeReference")).toULongLong();
        return static_cast<std::int64_t>(QemCore::SamplesToFrames(reference + position, sampleRate, rate));
    }
    const QString firstTc = content->GetAttribute(QStringLiteral("FirstTc"));
    if (IsVideoLikeType(type) && !firstTc.isEmpty()) {
        const std::int64_t first = QemCore::TimecodeStringToFrames(firstTc, rate, dropFrame);
        // FirstTc names the frame numbered FirstFrame, so that number is taken off. At 25 fps,
        // 01:00:00:00 is frame 90000; position 10 with FirstFrame 0 gives 90010, which is
        // 01:00:00:10.
        return first + position - content->GetAttribute(QStringLiteral("FirstFrame"), QStringLiteral("0")).toLongLong();
    }
    return position;
}

// A sort value read once: its kind and its number or text.
struct SortKey {
    int rank = 0;  // 0 no value, 1 number, 2 text
    qlonglong number = 0;
    QString text;
};

// Only scene and take can become numbers. "10" gets rank 1, "9a" gets rank 2, and an invalid value
// gets rank 0. A marker without a scene still yields a valid but empty text, so it has rank 2 and
// sorts at the head of the texts, after the numbers.
SortKey MakeSortKey(const QVariant& value, int column)
{
    SortKey key;
    key.text = value.toString();
    if (column != Scene && column != Take) {
        key.rank = 2;  // every other column compares as text
        return key;
    }
    if (!value.isValid())
        return key;
    bool number = false;
    key.number = value.toLongLong(&number);
    key.rank = number ? 1 : 2;
    return key;
}

// Scene and take: no value first, then numbers in numeric order, then
// texts, the order of the configuration models' value comparison within
// each kind; a strict weak order, so that sorting is well defined for any
// mix. Other columns: by text.
int CompareSortKeys(const SortKey& a, const SortKey& b)
{
    if (a.rank != b.rank)
        return a.rank < b.rank ? -1 : 1;
    if (a.rank == 1)
        return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    if (a.rank == 0)
        return 0;
    return QString::compare(a.text, b.text);
}

}  // namespace

MarkerModel::MarkerModel(QObject* parent) : QAbstractTableModel(parent) {}

// The sort sections are kept, so the next search is ordered like the last one. Until this is
// called mPeer is null and IsOwnSearch rejects every answer.
void MarkerModel::SetSearch(const Content& peer, const Content& searchRoot)
{
    beginResetModel();
    mPeer = peer;
    mSearchRoot = searchRoot;
    mHits.clear();
    mOrdered.clear();
    endResetModel();
}

int MarkerModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : mOrdered.size();
}

int MarkerModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MarkerModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= mOrdered.size())
        return QVariant();
    return Value(mOrdered.at(index.row()), index.column(), role);
}

QVariant MarkerModel::Value(const MarkerContentPair& hit, int column, int role)
{
    if ((role != Qt::DisplayRole && role != Qt::UserRole) || !hit.marker || hit.content.IsNull())
        return QVariant();
    const Content& content = hit.content;
    const Marker& marker = *hit.marker;
    DataNodeLocker lock(content.GetNode());
    // The node is locked from here to the end of the switch, which TimecodeFrames relies on. A
    // node in any other state gives an invalid value, so its row stays in the table but shows
    // nothing.
    if (content->Info().state != DataNodeInfo::Accessible)
        return QVariant();
    switch (column) {
    case FileName: return content->GetAttribute(QStringLiteral("FileName"));
    case FilePath: return content->GetAttribute(QStringLiteral("FilePath"));
    case Kind: {
        const std::uint32_t type = content->Info().type;
        if (IsVideoLikeType(type))
            return QStringLiteral("V");
        if (IsAudioType(type))
            return QStringLiteral("A");
        return QVariant();
    }
    case 6: {
        const QString stored = marker.GetMeta(QStringLiteral("ShootDate"));
        // Sorting reads the user role, and yyyyMMdd text already sorts by date. For display, a
        // text that is not such a date becomes empty.
        if (role == Qt::UserRole)
            return stored;
        return QDate::fromString(stored, QStringLiteral("yyyyMMdd")).toString(QStringLiteral("yyyy-MM-dd"));
    }
    case CircleTake: {
        const QString circle = marker.GetMeta(QStringLiteral("CircleTake"));
        return circle.isEmpty() || circle == QLatin1String("0") ? QStringLiteral("No") : QStringLiteral("Yes");
    }
    case In:
    case Out:
    case Duration: {
        std::int32_t rate = 0, outRate = 0;
        bool drop = false, outDrop = false;
        const std::int64_t in = TimecodeFrames(content, marker.GetIn(), rate, drop);
        const std::int64_t out = TimecodeFrames(content, marker.GetOut(), outRate, outDrop);
        // The out position is exclusive, so the Out column shows the last frame inside the marker.
        // With in 10 and out 35, the last frame is 34 and the duration 25.
        const std::int64_t frames = column == In ? in : (column == Out ? out - 1 : out - in);
        return QemCore::FramesToTimecodeString(frames, rate, drop);
    }
    case ProductionCompany: return content->GetAttribute(QStringLiteral("ProductionCompany"));
    case ProductionTitle: return content->GetAttribute(QStringLiteral("ProductionTitle"));
    default:
        if (column >= Scene && column <= CircleTake)
            return marker.GetMeta(QLatin1String(kMetaColumns[column - Scene]));
        return QVariant();
    }
}

// Derives mOrdered from mHits and mSorted. It emits no model signals itself, so callers must wrap
// it in beginResetModel and endResetModel. Without sections the hits stay in received order.
void MarkerModel::Rebuild()
{
    mOrdered = mHits;
    if (mSorted.isEmpty() || mHits.isEmpty())
        return;
    // A hit sorts by the values of the first hit that is the same pair (both
    // resolved, same path and marker uuid); an unresolved hit has none.
    const int count = mHits.size();
    std::vector<int> source(count, -1);
    {
        QHash<QPair<QString, QString>, int> first;
        for (int i = 0; i < count; ++i) {
            const MarkerContentPair& hit = mHits.at(i);
            if (!hit.marker || hit.content.IsNull())
                continue;
            {
                DataNodeLocker lock(hit.content.GetNode());
                if (hit.content->Info().state != DataNodeInfo::Accessible)
                    continue;
            }
            const QPair<QString, QString> key(hit.content.GetFilePath(), hit.marker->GetUuid());
            // The first hit with a key keeps its own index and later ones point back to it. Hits
            // A, B, A give 0, 1, 0.
            source[i] = first.value(key, i);
            first.insert(key, source[i]);
        }
    }
    const int sections = mSorted.size();
    // All values are read before sorting. The comparator then needs no node locks and sees the
    // same values throughout, even if a node changes meanwhile.
    std::vector<SortKey> keys(static_cast<std::size_t>(count) * sections);
    const auto keyOf = [&](int row, int section) -> SortKey& { return keys[std::size_t(row) * sections + section]; };
    for (int i = 0; i < count; ++i)
        for (int s = 0; s < sections; ++s) {
            const int column = mSorted.at(s).first;
            if (source[i] < 0)
                keyOf(i, s) = MakeSortKey(QVariant(), column);
            else if (source[i] != i)
                keyOf(i, s) = keyOf(source[i], s);
            else
                keyOf(i, s) = MakeSortKey(Value(mHits.at(i), column, Qt::UserRole), column);
        }
    std::vector<bool> ascending(sections);
    for (int s = 0; s < sections; ++s)
        ascending[s] = mSorted.at(s).second == Qt::AscendingOrder;
    // The rows by the first section, ties by the next one, and so on.
    std::vector<int> order(count);
    for (int i = 0; i < count; ++i)
        order[i] = i;
    // Hits equal in all sections keep their received order, because the sort is stable and the
    // comparator returns false for them.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        for (int s = 0; s < sections; ++s) {
            const int c = CompareSortKeys(keyOf(a, s), keyOf(b, s));
            if (c != 0)
                return ascending[s] ? c < 0 : c > 0;
        }
        return false;
    });
    mOrdered.clear();
    for (const int i : order)
        mOrdered.append(mHits.at(i));
}

QString MarkerModel::PeerKey(const Content& peer)
{
    DataNodeLocker lock(peer.GetNode());
    return CategoryOf(peer->Info().type) == NodeCategory::Peer ? peer->Info().id : QString();
}

// Peers are matched by id, not by handle. The null test comes first because PeerKey dereferences
// its argument.
bool MarkerModel::IsOwnSearch(const Content& peer, const Content& searchRoot) const
{
    return !mPeer.IsNull() && PeerKey(peer) == PeerKey(mPeer) && searchRoot == mSearchRoot;
}

void MarkerModel::OnSortedSectionsChanged(const QemCore::SortedSectionsList& rSortedSections)
{
    beginResetModel();
    mSorted = rSortedSections;
    Rebuild();
    endResetModel();
}

void MarkerModel::OnReceiveMarkerSearch(const cms::Content& rPeer, const cms::Content& rSearchRoot,
                                        const cms::MarkerContentPairList& rResult, const QString& rKey)
{
    if (rKey != QLatin1String(kRequestKey) || !IsOwnSearch(rPeer, rSearchRoot))
        return;
    // The visible rows come from mOrdered, so storing the hits needs no model reset. They replace
    // the previous hits and appear at the next Rebuild, either when the search finishes or when
    // the sections change.
    mHits = rResult;
}

void MarkerModel::OnSearchFinished(const Content& rPeer, const Content& rSearchRoot)
{
    if (!IsOwnSearch(rPeer, rSearchRoot))
        return;
    beginResetModel();
    Rebuild();
    endResetModel();
}

}  // namespace cms
