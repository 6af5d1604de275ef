// QemWsdd::ConnectionModel: the list behind the connection panel, one
// shared service record per row, in ascending order of the first transport
// address (the URL). Channel services (MOS, the FIMS types, OSTREL) that
// share a URL are gathered under one channel row: a record of type CHANNEL
// that the model makes itself, standing right before the first of them,
// carrying their hardware and software entries, the service types seen on
// it and, in "status_blockedby", the service that holds the channel.
//
// A flat table of two columns: column 0 shows a row's icon, name and
// details, column 1 its channel or group text. Besides the display,
// decoration, tool-tip and foreground roles every row answers the model's
// own roles (Roles), which the proxy model, the item delegate and the view
// read; its drag data is the record's XML form under "text/xml".
//
// A flat table of two columns. Every operation runs on the GUI thread under
// the model's recursive lock, which stays held while the model emits, so a
// receiver connected directly may call back into the model.
#pragma once

#include "qemwsdd/libclientmodel/WebServiceInfo.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QList>
#include <QModelIndexList>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

class QMimeData;

namespace QemWsdd {

class ConnectionModel : public QAbstractItemModel {
    Q_OBJECT

public:
    // The model's own data roles, counted from Qt::UserRole (32).
    enum Roles {
        SortNameRole = Qt::UserRole,  // display name, or group name when grouped
        DetailsTextRole = Qt::UserRole + 1,
        UrlRole = Qt::UserRole + 2,
        ServiceNameRole = Qt::UserRole + 4,
        GroupSlaveRole = Qt::UserRole + 5,
        GroupMasterRole = Qt::UserRole + 6,
        ShownTypeRole = Qt::UserRole + 7,
        GroupPositionRole = Qt::UserRole + 9,
        GroupColorRole = Qt::UserRole + 10,
        GroupMemberCountRole = Qt::UserRole + 11,
        GroupMemberUrlsRole = Qt::UserRole + 12,
        EnabledTypeRole = Qt::UserRole + 13,
        ActiveRole = Qt::UserRole + 14,
        GroupingRole = Qt::UserRole + 15,
    };

    explicit ConnectionModel(QObject* parent = nullptr);
    ~ConnectionModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // What a row shows, by role; an invalid value for a role the row does
    // not answer (or not in that column).
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // "text/uri-list" (the drag data itself is given as "text/xml").
    QStringList mimeTypes() const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Empties the model (a reset).
    void Clear();
    // The row's record; a new default record for a row out of range.
    WebServiceInfoPtr GetService(int row) const;
    // dataChanged over column 0 of every row; nothing for an empty model.
    void RefreshAll();

    // The service types the presentation enables and shows.
    const QList<WebServiceInfo::eServiceType>& GetEnabledTypes() const { return mEnabledTypes; }
    void SetEnabledTypes(const QList<WebServiceInfo::eServiceType>& types) { mEnabledTypes = types; }
    const QList<WebServiceInfo::eServiceType>& GetShownTypes() const { return mShownTypes; }
    void SetShownTypes(const QList<WebServiceInfo::eServiceType>& types) { mShownTypes = types; }
    const QString& GetLastError() const { return mLastError; }
    // The model's recursive lock, which the proxy and the delegate hold
    // while they read rows.
    QRecursiveMutex& GetMutex() const { return mMutex; }

    // What a row shows, computed from the record and the model's grouping
    // flag and type lists.
    // Column 1: "CH n" or " - ", for a group "( members )" or "pos / members".
    QString DisplayText(const WebServiceInfo& service) const;
    // The resource path of the row's icon.
    QString IconPath(const WebServiceInfo& service) const;
    QString ToolTip(const WebServiceInfo& service) const;
    QString DetailsText(const WebServiceInfo& service) const;
    // The service has a group and grouping is on.
    bool IsGrouped(const WebServiceInfo& service) const;

    // Group values of a record. A member's address text is its URL as text.
    // The first member whose address text the record's URL contains; -1 when
    // none does or there is no group.
    static int GetGroupPosition(const WebServiceInfo& service);
    // That member's colour, opaque; black without such a member.
    static QColor GetGroupColor(const WebServiceInfo& service);
    static int GetGroupMemberCount(const WebServiceInfo& service);
    // The record's URL contains the address text of the group's master.
    static bool IsGroupMaster(const WebServiceInfo& service);
    static bool IsGroupSlave(const WebServiceInfo& service);
    // Every member's address text for the master, else empty.
    static QStringList GetGroupMemberUrls(const WebServiceInfo& service);

signals:
    void SignalServiceChanged(const QemWsdd::WebServiceInfo& before, const QemWsdd::WebServiceInfo& after);
    void SignalServiceAdded(const QemWsdd::WebServiceInfo& service);
    void SignalServiceRemoved(const QemWsdd::WebServiceInfo& service);
    void SignalError(const QString& text);

public slots:
    // Inserts at 0 <= row <= rowCount (nothing otherwise); no own signal.
    void Insert(int row, QemWsdd::WebServiceInfoPtr service);
    // Adds a service in URL order, replacing the row of an equal service
    // and making or updating its channel row.
    void AddSorted(QemWsdd::WebServiceInfoPtr service);
    // Removes 0 <= row < rowCount (nothing otherwise); no own signal.
    void Remove(int row);
    // A service said goodbye: its rows go (a static row stays with status
    // unknown) and its channel row forgets it.
    void Remove(QemWsdd::WebServiceInfoPtr service);
    // A service changed: its row is replaced (or the service added) and its
    // channel row updated.
    void Changed(QemWsdd::WebServiceInfoPtr service);
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    void SetGrouping(bool grouping) { mGrouping = grouping; }
    bool GetGrouping() const { return mGrouping; }
    void SetError(const QString& text);

private:
    enum class MergeVariant { Add, Change };

    // Merges the channel service into the channel row at row j.
    void MergeIntoChannel(int j, const WebServiceInfo& service, MergeVariant variant);
    // The channel row of a service that went forgets it, and goes itself
    // when it has no service left; the row it removed, else -1.
    int RemoveFromChannel(const WebServiceInfo& service);
    // The first channel row whose URL is url; -1 when none.
    int FindChannelRow(const QString& url) const;
    void EmitRowChanged(int row);

    mutable QRecursiveMutex mMutex;
    QList<WebServiceInfoPtr> mServices;
    bool mGrouping = true;
    QList<WebServiceInfo::eServiceType> mEnabledTypes;
    QList<WebServiceInfo::eServiceType> mShownTypes;
    QString mLastError;
};

}  // namespace QemWsdd
