#include "qemwsdd/libclientmodel/ConnectionModel.h"

#include "qemwsdd/libclientmodel/ClientModelLog.h"

#include <QMimeData>
#include <QMutexLocker>

#include <memory>

namespace QemWsdd {

namespace {

const char kBlockedByPrefix[] = "status_blockedby__";

}  // namespace

ConnectionModel::ConnectionModel(QObject* parent) : QAbstractItemModel(parent)
{
    qRegisterMetaType<WebServiceInfo>();
    qRegisterMetaType<WebServiceInfoPtr>();
}

ConnectionModel::~ConnectionModel() = default;

QModelIndex ConnectionModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || row >= rowCount(parent) || column < 0 || column >= columnCount(parent))
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex ConnectionModel::parent(const QModelIndex& /*child*/) const
{
    return QModelIndex();
}

int ConnectionModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    QMutexLocker lock(&mMutex);
    return mServices.size();
}

int ConnectionModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant ConnectionModel::data(const QModelIndex& /*index*/, int /*role*/) const
{
    return QVariant();
}

Qt::ItemFlags ConnectionModel::flags(const QModelIndex& index) const
{
    QMutexLocker lock(&mMutex);
    Qt::ItemFlags result = QAbstractItemModel::flags(index);
    if (index.isValid())
        result |= Qt::ItemIsDragEnabled;
    return result;
}

QMimeData* ConnectionModel::mimeData(const QModelIndexList& indexes) const
{
    QMutexLocker lock(&mMutex);
    return QAbstractItemModel::mimeData(indexes);
}

void ConnectionModel::Insert(int row, WebServiceInfoPtr service)
{
    if (!service) {
        CLIENTMODEL_LOG(QemCore::LogError, "ConnectionModel", "Insert", "No service given: nothing inserted");
        return;
    }
    QMutexLocker lock(&mMutex);
    if (row < 0 || row > mServices.size())
        return;
    beginInsertRows(QModelIndex(), row, row);
    mServices.insert(row, service);
    endInsertRows();
}

void ConnectionModel::Remove(int row)
{
    QMutexLocker lock(&mMutex);
    if (row < 0 || row >= mServices.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    mServices.removeAt(row);
    endRemoveRows();
}

void ConnectionModel::Clear()
{
    QMutexLocker lock(&mMutex);
    beginResetModel();
    mServices.clear();
    endResetModel();
}

WebServiceInfoPtr ConnectionModel::GetService(int row) const
{
    QMutexLocker lock(&mMutex);
    if (row < 0 || row >= mServices.size())
        return std::make_shared<WebServiceInfo>();
    return mServices[row];
}

void ConnectionModel::RefreshAll()
{
    QMutexLocker lock(&mMutex);
    if (!mServices.isEmpty())
        emit dataChanged(index(0, 0), index(mServices.size() - 1, 0));
}

void ConnectionModel::SetError(const QString& text)
{
    mLastError = text;
    emit SignalError(text);
}

void ConnectionModel::EmitRowChanged(int row)
{
    const QModelIndex changed = index(row, 0);
    emit dataChanged(changed, changed);
}

int ConnectionModel::FindChannelRow(const QString& url) const
{
    for (int j = 0; j < mServices.size(); ++j)
        if (mServices[j]->GetServiceType() == WebServiceInfo::CHANNEL && mServices[j]->GetFirstXAddress() == url)
            return j;
    return -1;
}

void ConnectionModel::AddSorted(WebServiceInfoPtr service)
{
    if (!service) {
        CLIENTMODEL_LOG(QemCore::LogError, "ConnectionModel", "AddSorted", "No service given: nothing added");
        return;
    }
    QMutexLocker lock(&mMutex);
    const QString url = service->GetFirstXAddress();
    bool insertNew = true;
    bool makeChannel = true;
    int i = 0;
    for (; i < mServices.size(); ++i) {
        const WebServiceInfoPtr row = mServices[i];
        const QString rowUrl = row->GetFirstXAddress();
        if (url < rowUrl)
            break;
        if (url != rowUrl)
            continue;
        if (row->GetServiceType() == WebServiceInfo::CHANNEL && service->IsChannelService()) {
            MergeIntoChannel(i, *service, MergeVariant::Add);
            makeChannel = false;
        } else if (row->GetServiceType() == service->GetServiceType()) {
            // A discovered service takes the place of a static entry and
            // keeps it static.
            if (row->IsStatic())
                service->SetStatic(true);
            emit SignalServiceChanged(*row, *service);
            mServices[i] = service;
            EmitRowChanged(i);
            insertNew = false;
        }
    }

    if (insertNew) {
        Insert(i, service);
        emit SignalServiceAdded(*service);
    }
    if (makeChannel && service->IsChannelService()) {
        auto channel = std::make_shared<WebServiceInfo>(*service);
        channel->AddService(service->GetServiceType());
        channel->SetServiceType(WebServiceInfo::CHANNEL);
        channel->SetStatus(QemTypesMaster::STATUS_UNKNOWN, nullptr);
        channel->SetServiceName("Channel");
        channel->SetStatic(service->IsStatic());
        Insert(i, channel);  // right before the row of the service
        emit SignalServiceAdded(*channel);
    }
}

void ConnectionModel::MergeIntoChannel(int j, const WebServiceInfo& service, MergeVariant variant)
{
    const WebServiceInfoPtr channel = mServices[j];
    const WebServiceInfo before = *channel;
    channel->SetDisplayName(service.GetDisplayName());
    channel->SetHostName(service.GetHostName());
    channel->SetHardwareManufacturer(service.GetHardwareManufacturer());
    channel->SetHardwareName(service.GetHardwareName());
    channel->SetHardwareRevision(service.GetHardwareRevision());
    channel->SetSoftwareManufacturer(service.GetSoftwareManufacturer());
    channel->SetSoftwareName(service.GetSoftwareName());
    channel->SetSoftwareVersion(service.GetSoftwareVersion());
    channel->SetDescriptionNumber(service.GetDescriptionNumber());
    channel->AddService(service.GetServiceType());

    const std::string status = service.GetStatusName();
    if (status == "active")
        channel->SetStatusBlockedBy(service.GetServiceName());
    else if (status == "blocked")
        channel->SetStatusBlockedBy(service.GetStatusBlockedBy());
    else if (variant == MergeVariant::Change)
        channel->RemoveType(kBlockedByPrefix + service.GetServiceName());

    emit SignalServiceChanged(before, *channel);
    EmitRowChanged(j);
}

void ConnectionModel::Changed(WebServiceInfoPtr service)
{
    if (!service) {
        CLIENTMODEL_LOG(QemCore::LogError, "ConnectionModel", "Changed", "No service given: nothing changed");
        return;
    }
    QMutexLocker lock(&mMutex);
    int k = 0;
    while (k < mServices.size() && !mServices[k]->IsEqual(*service))
        ++k;
    if (k == mServices.size()) {
        AddSorted(service);
        return;
    }
    emit SignalServiceChanged(*mServices[k], *service);
    mServices[k] = service;
    EmitRowChanged(k);

    if (service->IsChannelService()) {
        const int j = FindChannelRow(service->GetFirstXAddress());
        if (j >= 0)
            MergeIntoChannel(j, *service, MergeVariant::Change);
    }
}

void ConnectionModel::Remove(WebServiceInfoPtr service)
{
    if (!service)
        return;
    QMutexLocker lock(&mMutex);
    if (service->IsStatic()) {
        // The record may be shared with its sender: the row gets a copy.
        auto unknown = std::make_shared<WebServiceInfo>(*service);
        unknown->SetStatus(QemTypesMaster::STATUS_UNKNOWN, nullptr);
        Changed(unknown);
        return;
    }
    int i = 0;
    while (i < mServices.size()) {
        const WebServiceInfoPtr row = mServices[i];
        if (!row->IsEqual(*service)) {
            ++i;
            continue;
        }
        if (row->IsStatic()) {
            // A static entry that a discovered service took over: the
            // goodbye of that service leaves the entry, with status unknown.
            auto unknown = std::make_shared<WebServiceInfo>(*row);
            unknown->SetStatus(QemTypesMaster::STATUS_UNKNOWN, nullptr);
            emit SignalServiceChanged(*row, *unknown);
            mServices[i] = unknown;
            EmitRowChanged(i);
            ++i;
            continue;
        }
        Remove(i);
        emit SignalServiceRemoved(*service);
        if (service->IsChannelService()) {
            const int removed = RemoveFromChannel(*service);
            if (removed >= 0 && removed < i)
                --i;
        }
    }
}

int ConnectionModel::RemoveFromChannel(const WebServiceInfo& service)
{
    const int j = FindChannelRow(service.GetFirstXAddress());
    if (j < 0)
        return -1;
    const WebServiceInfoPtr channel = mServices[j];
    const WebServiceInfo before = *channel;
    channel->RemoveService(service.GetServiceType());
    const std::string name = service.GetServiceName();
    if (channel->GetStatusBlockedBy() == name)
        channel->RemoveType(kBlockedByPrefix + name);

    if (!channel->GetServices().isEmpty()) {
        emit SignalServiceChanged(before, *channel);
        EmitRowChanged(j);
        return -1;
    }
    if (channel->IsStatic()) {
        auto unknown = std::make_shared<WebServiceInfo>(*channel);
        unknown->SetStatus(QemTypesMaster::STATUS_UNKNOWN, nullptr);
        Changed(unknown);
        return -1;
    }
    Remove(j);
    emit SignalServiceRemoved(*channel);
    return j;
}

}  // namespace QemWsdd
