// QemWsdd::ConnectionModel: the list behind the connection panel, one
// shared service record per row, in ascending order of the first transport
// address (the URL). Channel services (MOS, the FIMS types, OSTREL) that
// share a URL are gathered under one channel row: a record of type CHANNEL
// that the model makes itself, standing right before the first of them,
// carrying their hardware and software entries, the service types seen on
// it and, in "status_blockedby", the service that holds the channel.
//
// A flat table of two columns. Every operation runs on the GUI thread under
// the model's recursive lock, which stays held while the model emits, so a
// receiver connected directly may call back into the model.
#pragma once

#include "qemwsdd/libclientmodel/WebServiceInfo.h"

#include <QAbstractItemModel>
#include <QList>
#include <QModelIndexList>
#include <QRecursiveMutex>
#include <QString>

class QMimeData;

namespace QemWsdd {

class ConnectionModel : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit ConnectionModel(QObject* parent = nullptr);
    ~ConnectionModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // What a row shows (texts, icons, roles) is not built yet: no data.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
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
