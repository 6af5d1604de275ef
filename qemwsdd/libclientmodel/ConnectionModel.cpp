/*
 * Keeps the service records in one list sorted by URL and turns each arrival, change and goodbye
 * into row edits plus the model's own signals. AddSorted, Changed and Remove find the affected
 * rows, replace or drop them, and then bring the channel row of the same URL into line through
 * MergeIntoChannel or RemoveFromChannel. These methods call one another while holding the lock,
 * which is why it has to be recursive. The reading side, centred on data, computes texts, icons
 * and group values from the record at each request, so nothing shown is cached.
 */
#include "qemwsdd/libclientmodel/ConnectionModel.h"

#include "qemwsdd/libclientmodel/ClientModelLog.h"

#include <QDomDocument>
#include <QMimeData>
#include <QMutexLocker>
#include <QPixmap>

#include <memory>

namespace QemWsdd {

namespace {

// Put before a service's name, this gives the entry that is taken off a channel record when that
// service no longer holds the channel.
const char kBlockedByPrefix[] = "status_blockedby__";
const char kIconFolder[] = ":/data/OstrelStyle/";

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// Falls back to the member's plain text when its URL is empty, so all group lookups compare
// against the same form of address.
QString MemberAddressText(const QemCore::ChannelStateGroupMember& member)
{
    return member.address.isEmpty() ? member.addressText : member.address.toString();
}

bool HasGroup(const WebServiceInfo& service)
{
    return service.GetGroupInfo().type != QemCore::ChannelStateGroupInfo::None;
}

QString Icon(const char* name)
{
    return QLatin1String(kIconFolder) + QLatin1String(name) + QLatin1String(".png");
}

// The hardware and software lines of a tool tip.
QString MachineLines(const WebServiceInfo& s)
{
    return QStringLiteral("HW manufacturer: %1\n").arg(Text(s.GetHardwareManufacturer())) +
           QStringLiteral("HW name: %1\n").arg(Text(s.GetHardwareName())) +
           QStringLiteral("HW revision: %1\n").arg(Text(s.GetHardwareRevision())) +
           QStringLiteral("SW manufacturer: %1\n").arg(Text(s.GetSoftwareManufacturer())) +
           QStringLiteral("SW name: %1\n").arg(Text(s.GetSoftwareName())) +
           QStringLiteral("SW version: %1\n").arg(Text(s.GetSoftwareVersion()));
}

}  // namespace

// Qt can queue a signal between threads only if its argument types are registered as meta types,
// so both the record and its shared pointer are registered here.
ConnectionModel::ConnectionModel(QObject* parent) : QAbstractItemModel(parent)
{
    qRegisterMetaType<WebServiceInfo>();
    qRegisterMetaType<WebServiceInfoPtr>();
}

ConnectionModel::~ConnectionModel() = default;

// A valid parent has no rows, so asking for a child of a row gives an invalid index. The index
// carries only row and column, no record pointer, so it does not follow a record that moves when
// rows are inserted or removed.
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
    // Rows have no children. Without this answer a view would take every row for the root of
    // another full list.
    if (parent.isValid())
        return 0;
    QMutexLocker lock(&mMutex);
    return mServices.size();
}

int ConnectionModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant ConnectionModel::data(const QModelIndex& index, int role) const
{
    QMutexLocker lock(&mMutex);
    if (!index.isValid() || index.row() >= mServices.size() || index.column() >= 2)
        return QVariant();
    const WebServiceInfo& s = *mServices[index.row()];
    const bool first = index.column() == 0;
    switch (role) {
    case Qt::DisplayRole:
        return first ? QVariant() : QVariant(DisplayText(s));
    case Qt::DecorationRole:
        return first ? QVariant(QPixmap(IconPath(s))) : QVariant();
    case Qt::ToolTipRole:
        return first ? QVariant(ToolTip(s)) : QVariant();
    // The last test looks for CHANNEL in the enabled types, not at the row's own type: once
    // CHANNEL is enabled every row is white. Otherwise a row is white when it is free or shown as
    // grouped, and gray if not.
    case Qt::ForegroundRole: {
        const bool white = s.GetStatus() == QemTypesMaster::STATUS_FREE || IsGrouped(s) ||
                           mEnabledTypes.contains(WebServiceInfo::CHANNEL);
        return QColor(white ? Qt::white : Qt::gray);
    }
    case SortNameRole:
        if (!first)
            return QVariant();
        // With grouping on, members of a named group all answer the group's name, so a sort on
        // this role keeps them together. Unnamed groups share the text "AB Group".
        if (IsGrouped(s)) {
            const QString name = Text(s.GetGroupInfo().name);
            return name.isEmpty() ? QStringLiteral("AB Group") : name;
        }
        return s.GetDisplayName();
    case DetailsTextRole:
        return first ? QVariant(DetailsText(s)) : QVariant();
    case UrlRole:
        return s.GetFirstXAddress();
    case ServiceNameRole:
        return Text(s.GetServiceName());
    // This and the other group values below come from the record alone and are answered even with
    // grouping off; a reader that depends on the switch must also ask for GroupingRole.
    case GroupSlaveRole:
        return IsGroupSlave(s);
    case GroupMasterRole:
        return IsGroupMaster(s);
    case ShownTypeRole:
        return mShownTypes.contains(s.GetServiceType());
    case GroupPositionRole:
        return GetGroupPosition(s);
    case GroupColorRole:
        return GetGroupColor(s);
    case GroupMemberCountRole:
        return GetGroupMemberCount(s);
    case GroupMemberUrlsRole:
        return GetGroupMemberUrls(s);
    case EnabledTypeRole:
        return mEnabledTypes.contains(s.GetServiceType());
    case ActiveRole:
        return s.GetStatus() == QemTypesMaster::STATUS_ACTIVE;
    case GroupingRole:
        return mGrouping;
    default:
        return QVariant();
    }
}

QStringList ConnectionModel::mimeTypes() const
{
    return QStringList{QStringLiteral("text/uri-list")};
}

bool ConnectionModel::IsGrouped(const WebServiceInfo& service) const
{
    return mGrouping && HasGroup(service);
}

// The position counts from 0 in member order. Because the test is containment and not equality, a
// record URL that continues with a path after the member's address still matches.
int ConnectionModel::GetGroupPosition(const WebServiceInfo& service)
{
    if (!HasGroup(service))
        return -1;
    const QString url = service.GetFirstXAddress();
    const auto& members = service.GetGroupInfo().members;
    for (size_t i = 0; i < members.size(); ++i)
        if (url.contains(MemberAddressText(members[i])))
            return static_cast<int>(i);
    return -1;
}

// Only red, green and blue are taken over, so the alpha part of the stored value has no effect:
// 0x80FF0000 gives a fully opaque red.
QColor ConnectionModel::GetGroupColor(const WebServiceInfo& service)
{
    const int position = GetGroupPosition(service);
    if (position < 0)
        return QColor(Qt::black);
    const std::uint32_t rgb = service.GetGroupInfo().members[static_cast<size_t>(position)].color;
    return QColor(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

int ConnectionModel::GetGroupMemberCount(const WebServiceInfo& service)
{
    return HasGroup(service) ? static_cast<int>(service.GetGroupInfo().members.size()) : 0;
}

bool ConnectionModel::IsGroupMaster(const WebServiceInfo& service)
{
    if (!HasGroup(service))
        return false;
    const auto& group = service.GetGroupInfo();
    // The index comes with the group data and may lie outside the member list, as it does for a
    // group without members; such a group has no master, and IsGroupSlave is then true for each of
    // its services.
    if (group.masterIndex >= group.members.size())
        return false;
    return service.GetFirstXAddress().contains(MemberAddressText(group.members[group.masterIndex]));
}

bool ConnectionModel::IsGroupSlave(const WebServiceInfo& service)
{
    return HasGroup(service) && !IsGroupMaster(service);
}

QStringList ConnectionModel::GetGroupMemberUrls(const WebServiceInfo& service)
{
    QStringList urls;
    if (!IsGroupMaster(service))
        return urls;
    for (const auto& member : service.GetGroupInfo().members)
        urls.append(MemberAddressText(member));
    return urls;
}

// In a group of three, the record matching member 1 shows "( 3 )" with grouping on and "2 / 3"
// with it off; a record matching no member has position -1 and shows "0 / 3". A group without
// members counts as 0 and falls through to the channel number, where 0 means there is none to
// show.
QString ConnectionModel::DisplayText(const WebServiceInfo& service) const
{
    const int count = GetGroupMemberCount(service);
    if (count > 0) {
        if (mGrouping)
            return QStringLiteral("( %1 )").arg(count);
        return QStringLiteral("%1 / %2").arg(GetGroupPosition(service) + 1).arg(count);
    }
    const int channel = service.GetChannelNumber();
    return channel == 0 ? QStringLiteral(" - ") : QStringLiteral("CH %1").arg(channel);
}

QString ConnectionModel::IconPath(const WebServiceInfo& service) const
{
    const bool grouped = IsGrouped(service);
    const auto status = service.GetStatus();
    switch (service.GetServiceType()) {
    case WebServiceInfo::MOS:
        // The order of the tests matters: a free service gets the plain playout icon even when it
        // is grouped, and the group icon comes before the active one.
        if (status == QemTypesMaster::STATUS_FREE)
            return Icon("icon_discovery_ostrel_playout");
        if (grouped)
            return Icon("icon_discovery_ostrel_playout_group");
        if (status == QemTypesMaster::STATUS_ACTIVE)
            return Icon("icon_discovery_ostrel_playout_active");
        return Icon("icon_discovery_unknown");
    case WebServiceInfo::FIMS_CAPTURE:
        return Icon("icon_discovery_ostrel_capture");
    case WebServiceInfo::FIMS_TRANSFER:
        return Icon("icon_discovery_ostrel_transfer");
    case WebServiceInfo::FIMS_TRANSFORM:
        return Icon("icon_discovery_ostrel_transform");
    case WebServiceInfo::QUILDO:
        return Icon("icon_discovery_quildo");
    case WebServiceInfo::OSTREL:
        return mEnabledTypes.contains(WebServiceInfo::OSTREL) ? Icon("icon_discovery_ostrel_playout")
                                                              : Icon("icon_discovery_ostrel_blocked");
    case WebServiceInfo::MAINTENANCE:
        return Icon("icon_discovery_maintenance");
    case WebServiceInfo::CHANNEL:
        // A channel row has no activity of its own to show, so its icon follows the type of the
        // service that holds it. A holder of another type, or none, gives the plain playout icon.
        switch (service.GetBlockedByType()) {
        case WebServiceInfo::MOS:
        case WebServiceInfo::OSTREL:
            return grouped ? Icon("icon_discovery_ostrel_playout_group") : Icon("icon_discovery_ostrel_playout_active");
        case WebServiceInfo::FIMS_CAPTURE:
            return grouped ? Icon("icon_discovery_ostrel_capture_group") : Icon("icon_discovery_ostrel_capture_active");
        case WebServiceInfo::FIMS_TRANSFER:
            return grouped ? Icon("icon_discovery_ostrel_transfer_group")
                           : Icon("icon_discovery_ostrel_transfer_active");
        case WebServiceInfo::FIMS_TRANSFORM:
            return grouped ? Icon("icon_discovery_ostrel_transform_group")
                           : Icon("icon_discovery_ostrel_transform_active");
        default:
            return Icon("icon_discovery_ostrel_playout");
        }
    default:
        return Icon("icon_discovery_unknown");
    }
}

QString ConnectionModel::ToolTip(const WebServiceInfo& s) const
{
    QString tip = QStringLiteral("Host: %1\n").arg(s.GetHostName()) + QStringLiteral("Name: %1\n").arg(s.GetDisplayName());
    const int channel = s.GetChannelNumber();
    const QString channelLine = channel != 0 ? QStringLiteral("Channel number: %1\n").arg(channel) : QString();
    if (s.GetServiceType() == WebServiceInfo::CHANNEL) {
        const QString blockedBy = Text(s.GetStatusBlockedBy());
        tip += QStringLiteral("Status: %1\n")
                   .arg(s.GetBlockedByType() == WebServiceInfo::UNKNOWN ? QStringLiteral("Free")
                                                                        : QStringLiteral("In use"));
        if (!blockedBy.isEmpty())
            tip += QStringLiteral("Active service: %1\n").arg(blockedBy);
        QString services = QStringLiteral("Services: ");
        for (WebServiceInfo::eServiceType type : s.GetServices())
            services += WebServiceInfo::ServiceTypeToText(type) + QLatin1Char(',');
        // Takes off the comma after the last type. With no services in the list it takes off the
        // space after the colon instead, leaving "Services:".
        services.chop(1);
        tip += services + QLatin1Char('\n');
    } else {
        tip += QStringLiteral("Status: %1\n").arg(QLatin1String(QemTypesMaster::StatusToString(s.GetStatus()))) +
               QStringLiteral("Blocked by: %1\n").arg(Text(s.GetStatusBlockedBy())) +
               QStringLiteral("Service name: %1\n").arg(Text(s.GetServiceName())) +
               QStringLiteral("Service version: %1\n").arg(Text(s.GetServiceVersion()));
    }
    return tip + channelLine + MachineLines(s) + QStringLiteral("IP: %1").arg(s.GetHostFromXAddress());
}

// A channel ends with its holder and leaves out service name and version, since it stands for
// several services. For other rows the status text decides the last line: "blocked" names the
// blocking service, and the rest show the status itself.
QString ConnectionModel::DetailsText(const WebServiceInfo& s) const
{
    QString text = s.GetDisplayName() + QLatin1Char('\n') + Text(s.GetSoftwareName()) + QLatin1Char(' ') +
                   Text(s.GetSoftwareVersion());
    if (s.GetServiceType() == WebServiceInfo::CHANNEL)
        return text + QStringLiteral("\nACTIVE: ") + Text(s.GetStatusBlockedBy());
    text += QStringLiteral(", ") + Text(s.GetServiceName()) + QLatin1Char(' ') + Text(s.GetServiceVersion());
    const QString status = QLatin1String(QemTypesMaster::StatusToString(s.GetStatus()));
    if (status == QLatin1String("blocked"))
        return text + QStringLiteral("\nBLOCKED BY: ") + Text(s.GetStatusBlockedBy());
    return text + QStringLiteral("\nSTATUS: ") + status;
}

Qt::ItemFlags ConnectionModel::flags(const QModelIndex& index) const
{
    QMutexLocker lock(&mMutex);
    Qt::ItemFlags result = QAbstractItemModel::flags(index);
    if (index.isValid())
        result |= Qt::ItemIsDragEnabled;
    return result;
}

// Only the first index counts, even if several are dragged, and it must lie in column 0; otherwise
// "text/xml" is set with empty data. An empty index list gives an object without any format. The
// caller takes over the returned object.
QMimeData* ConnectionModel::mimeData(const QModelIndexList& indexes) const
{
    QMutexLocker lock(&mMutex);
    auto* data = new QMimeData;
    if (indexes.isEmpty())
        return data;
    const QModelIndex& first = indexes.first();
    QByteArray bytes;
    if (first.isValid() && first.column() == 0 && first.row() < mServices.size()) {
        QDomDocument document;
        QDomElement root = document.createElement(QStringLiteral("webserviceinfo"));
        document.appendChild(root);
        mServices[first.row()]->WriteXml(root);
        bytes = document.toByteArray(1);
    }
    data->setData(QStringLiteral("text/xml"), bytes);
    return data;
}

// A row equal to the list size appends. The URL order is not checked here, so a caller passing its
// own row has to keep it; AddSorted stops its search at the first greater URL and relies on that
// order.
void ConnectionModel::Insert(int row, WebServiceInfoPtr service)
{
    if (!service) {
        CLIENTMODEL_LOG(QemCore::LogError, "ConnectionModel", "Insert", "No service given: nothing inserted");
        return;
    }
    QMutexLocker lock(&mMutex);
    if (row < 0 || row > mServices.size())
        return;
    // Qt requires the list edit to happen between the begin and end calls, since views adjust
    // their stored indexes around it.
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

// Views learn of this through the reset alone: SignalServiceRemoved is not emitted for the dropped
// rows.
void ConnectionModel::Clear()
{
    QMutexLocker lock(&mMutex);
    beginResetModel();
    mServices.clear();
    endResetModel();
}

// Callers get a usable record even for a bad row. For a valid row it is the model's own shared
// record, so changing it alters the row without any signal.
WebServiceInfoPtr ConnectionModel::GetService(int row) const
{
    QMutexLocker lock(&mMutex);
    if (row < 0 || row >= mServices.size())
        return std::make_shared<WebServiceInfo>();
    return mServices[row];
}

// The setters for grouping and for the type lists emit nothing, so after using them a caller needs
// this to make views read the rows again.
void ConnectionModel::RefreshAll()
{
    QMutexLocker lock(&mMutex);
    if (!mServices.isEmpty())
        emit dataChanged(index(0, 0), index(mServices.size() - 1, 0));
}

void ConnectionModel::SetError(const QString& text)
{
    // Stored before the signal goes out, so a receiver that asks GetLastError already gets the new
    // text.
    mLastError = text;
    emit SignalError(text);
}

void ConnectionModel::EmitRowChanged(int row)
{
    const QModelIndex changed = index(row, 0);
    emit dataChanged(changed, changed);
}

// Reads the list without taking the lock, so the caller must hold it.
int ConnectionModel::FindChannelRow(const QString& url) const
{
    for (int j = 0; j < mServices.size(); ++j)
        if (mServices[j]->GetServiceType() == WebServiceInfo::CHANNEL && mServices[j]->GetFirstXAddress() == url)
            return j;
    return -1;
}

// Walks the sorted rows once, handling every row of the same URL on the way. Adding MOS to an
// empty model puts it at row 0, then its new channel at row 0, which moves MOS to row 1.
// FIMS_CAPTURE with the same URL then merges into row 0, passes MOS because the type differs, and
// is inserted at row 2. A service of the same URL and type replaces its row instead of getting a
// second one.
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
        // The first greater URL ends the search and marks the insertion point, so a new service
        // lands after existing rows of its own URL. The comparison goes character by character:
        // "host10" sorts before "host9".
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
            // Emitted while the list still holds the old record; a directly connected receiver
            // that calls GetService for this row gets the previous state.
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
    // Reached with makeChannel still true only when no channel row was found for this URL. The
    // channel starts as a copy, so giving it another type, name and status leaves the service's
    // own record untouched.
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

// Updates the channel record in place, so anyone holding the shared pointer sees the new values.
// The descriptive entries are overwritten each time, which means the service merged last
// determines them, while the service types add up.
void ConnectionModel::MergeIntoChannel(int j, const WebServiceInfo& service, MergeVariant variant)
{
    const WebServiceInfoPtr channel = mServices[j];
    // The copy must be taken before the setters run, as it is the "before" side of the change
    // signal.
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

    // An active service holds the channel itself; a blocked one passes on the name of the service
    // blocking it. In any other state, a changed service only withdraws the entry under its own
    // name, and a newly added one leaves the holder alone, since its arrival says nothing about
    // who had the channel.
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
        // AddSorted also looks after the channel row, so returning here avoids merging the same
        // service into it twice.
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

// A static record keeps its row and goes through Changed with unknown status. For others the loop
// runs through the whole list, so every equal row is handled and not just the first.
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
        // A fresh copy replaces the row, because altering the shared record directly would leave
        // the change signal with two equal sides.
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
        // The row after the removed one moves up to i, so i is not advanced here.
        Remove(i);
        emit SignalServiceRemoved(*service);
        if (service->IsChannelService()) {
            const int removed = RemoveFromChannel(*service);
            // A channel row removed above i shifts the rest up once more. With the channel at 0
            // and its last service at 1, removing both leaves i at 0, where the former row 2 now
            // stands; without the step back that row would be skipped.
            if (removed >= 0 && removed < i)
                --i;
        }
    }
}

// Expects the service's own row to be handled by the caller. The result is the removed channel
// row, which Remove needs to correct its position; -1 means that no row moved.
int ConnectionModel::RemoveFromChannel(const WebServiceInfo& service)
{
    const int j = FindChannelRow(service.GetFirstXAddress());
    if (j < 0)
        return -1;
    const WebServiceInfoPtr channel = mServices[j];
    const WebServiceInfo before = *channel;
    channel->RemoveService(service.GetServiceType());
    const std::string name = service.GetServiceName();
    // The holder is cleared only if it is the departing service, so a channel held by another
    // service stays marked as in use.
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
    // The local shared pointer keeps the channel record alive after its row is gone, so the signal
    // can still pass it on.
    Remove(j);
    emit SignalServiceRemoved(*channel);
    return j;
}

}  // namespace QemWsdd
