#include "qemwsdd/libclientview/WsddConnectionProxyModel.h"

#include "platform/qemlog/QemLog.h"
#include "qemwsdd/libclientmodel/ConnectionModel.h"

#include <QMutexLocker>

namespace QemWsdd {

namespace {

void LogFilterWarning(const char* text)
{
    ::QemCore::Log(::QemCore::LogWarning, 0, "OstrelPlay", text, __FILE__, __LINE__,
                   "QemWsdd::WsddConnectionProxyModel::filterAcceptsRow");
}

}  // namespace

WsddConnectionProxyModel::WsddConnectionProxyModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
}

WsddConnectionProxyModel::~WsddConnectionProxyModel() = default;

ConnectionModel* WsddConnectionProxyModel::GetConnectionModel() const
{
    return qobject_cast<ConnectionModel*>(sourceModel());
}

void WsddConnectionProxyModel::SetFilterOptions(int sortKind, bool descending, bool showAll, bool grouping)
{
    ConnectionModel* model = GetConnectionModel();
    if (!model)
        return;
    QMutexLocker lock(&model->GetMutex());
    mSortKind = sortKind;
    mDescending = descending;
    mShowAll = showAll;
    mGrouping = grouping;
    invalidateFilter();
    if (sortKind == 0)
        setSortRole(ConnectionModel::UrlRole);
    else if (sortKind == 1)
        setSortRole(ConnectionModel::SortNameRole);
    sort(0, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

bool WsddConnectionProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    ConnectionModel* model = GetConnectionModel();
    if (!model) {
        LogFilterWarning("! p_connection_model");
        return false;
    }
    QMutexLocker lock(&model->GetMutex());
    const QModelIndex index = model->index(sourceRow, 0, sourceParent);
    if (!index.isValid()) {
        LogFilterWarning("! source_index.isValid()");
        return false;
    }
    const bool shown = model->data(index, ConnectionModel::ShownTypeRole).toBool();
    const bool groupMember = model->data(index, ConnectionModel::GroupSlaveRole).toBool();
    bool accepted = mShowAll || shown;
    if (accepted && mGrouping)
        accepted = !groupMember;
    return accepted;
}

}  // namespace QemWsdd
