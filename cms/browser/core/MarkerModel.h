// cms::MarkerModel: the table of marker-search hits of one peer and search
// root, sorted by the sections of a multi-sort header.
#pragma once

#include "cms/browser/core/ContentMetaTypes.h"
#include "gui/TableView.h"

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
    void OnSortedSectionsChanged(const QemGui::MultiSortHeaderView::SortedSectionsList& rSortedSections);

private slots:
    void OnReceiveMarkerSearch(const cms::Content& rPeer, const cms::Content& rSearchRoot,
                               const cms::MarkerContentPairList& rResult, const QString& rKey);
    void OnSearchFinished(const Content& rPeer, const Content& rSearchRoot);

private:
    MarkerContentPairList mHits;
    QemGui::MultiSortHeaderView::SortedSectionsList mSorted;
};

}  // namespace cms
