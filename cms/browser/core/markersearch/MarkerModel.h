// cms::MarkerModel: the table of marker-search hits of one peer and search
// root, sorted by the sections of a multi-sort header.
#pragma once

#include "cms/browser/core/jobs/ContentMetaTypes.h"
#include "qemcore/SortedSections.h"

#include <QAbstractTableModel>

namespace cms {

class MarkerModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit MarkerModel(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

public slots:
    void OnSortedSectionsChanged(const QemCore::SortedSectionsList& rSortedSections);

private slots:
    void OnReceiveMarkerSearch(const cms::Content& rPeer, const cms::Content& rSearchRoot,
                               const cms::MarkerContentPairList& rResult, const QString& rKey);
    void OnSearchFinished(const Content& rPeer, const Content& rSearchRoot);

public:
    // The request key that the model's marker searches carry.
    static const char* const kRequestKey;  // "MarkerModelRequest"

    // The peer and search root whose hits the model shows.
    void SetSearch(const Content& peer, const Content& searchRoot);
    // The hit shown in a row, in sorted order.
    MarkerContentPair HitAt(int row) const { return mOrdered.value(row); }

private:
    // The value of a hit for a column and role (display or user role).
    static QVariant Value(const MarkerContentPair& hit, int column, int role);
    // The key of a peer node; empty for any other node.
    static QString PeerKey(const Content& peer);
    bool IsOwnSearch(const Content& peer, const Content& searchRoot) const;
    void Rebuild();

    Content mSearchRoot;
    Content mPeer;
    MarkerContentPairList mHits;
    QemCore::SortedSectionsList mSorted;
    MarkerContentPairList mOrdered;
};

}  // namespace cms
