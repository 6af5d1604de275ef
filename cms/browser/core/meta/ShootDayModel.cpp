// The list model of a peer's shoot days, filled by the answers to its
// requests.
#include "cms/browser/core/meta/Markers.h"

#include "cms/browser/core/tree/NodeTypes.h"

namespace cms {

const char* const ShootDayModel::kRequestKey = "ShootDayModelRequest";

ShootDayModel::ShootDayModel(QObject* parent) : QAbstractListModel(parent) {}

int ShootDayModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : mDays.size();
}

QVariant ShootDayModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= mDays.size() || role != Qt::DisplayRole)
        return QVariant();
    return mDays.at(index.row());
}

void ShootDayModel::ReceiveResult(const cms::Content& rPeer, const QString& rWhat, const QStringList& rList,
                                  const QString& rKey)
{
    if (rWhat != QLatin1String("ShootDate") || rKey != QLatin1String(kRequestKey) || mPeer.IsNull())
        return;
    const auto key = [](const Content& peer) {
        DataNodeLocker lock(peer.GetNode());
        return CategoryOf(peer->Info().type) == NodeCategory::Peer ? peer->Info().id : QString();
    };
    if (key(rPeer) != key(mPeer))
        return;
    beginResetModel();
    mDays = rList;
    endResetModel();
}

}  // namespace cms
