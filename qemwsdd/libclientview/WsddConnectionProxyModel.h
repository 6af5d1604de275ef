// QemWsdd::WsddConnectionProxyModel: the sort and filter layer between the
// connection model and its table. It sorts by URL (sort kind 0) or by name
// (1; any other kind keeps the sort role) and shows the model's shown kinds
// only (or every row with "show all"); with grouping on, members of a group
// other than its master are hidden. It reads the model under the model's
// lock.
#pragma once

#include <QSortFilterProxyModel>

namespace QemWsdd {

class ConnectionModel;

class WsddConnectionProxyModel : public QSortFilterProxyModel {
public:
    explicit WsddConnectionProxyModel(QObject* parent = nullptr);
    ~WsddConnectionProxyModel() override;

    // Stores the options, refilters and sorts; nothing (not even the
    // options) without a connection model as source.
    void SetFilterOptions(int sortKind, bool descending, bool showAll, bool grouping);

    // The source as a connection model; null when it is none.
    ConnectionModel* GetConnectionModel() const;

    int GetSortKind() const { return mSortKind; }
    bool IsDescending() const { return mDescending; }
    bool IsShowAll() const { return mShowAll; }
    bool IsGrouping() const { return mGrouping; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    int mSortKind = 0;
    bool mDescending = false;
    bool mShowAll = false;
    bool mGrouping = false;
};

}  // namespace QemWsdd
