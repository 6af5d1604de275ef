// QemWsdd::ConnectionController joins the discovery side of the viewer to
// its list of services: it owns the connection model, passes the services
// that the client repository reports through the white- and blacklist of
// "wsdd_client.conf", adds the statically configured addresses as services
// of their own and starts a new discovery round on request.
//
// Everything runs on the GUI thread; the repository's signals from the
// discovery thread arrive queued.
#pragma once

#include "qemwsdd/libclientmodel/ConnectionModel.h"
#include "qemwsdd/libclientmodel/WebServiceInfo.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace QemWsdd {

class ConnectionController : public QObject {
    Q_OBJECT

public:
    // The program's controller, made at the first call (on the GUI thread)
    // and destroyed at exit.
    static ConnectionController& Instance();

    explicit ConnectionController(QObject* parent = nullptr);
    ~ConnectionController() override;

    ConnectionModel* GetModel() const { return mpModel; }

    // Reloads the configuration, connects to the repository once and starts
    // a new discovery round (every known service is reported removed, then
    // probed for again). Without a repository only the configuration and
    // the static services are loaded.
    void Refresh();
    // Reads the filter lists and re-adds the static services to the emptied
    // model.
    void LoadConfiguration();

    static WebServiceInfoPtr CreateStaticService(const QString& address, bool isStatic,
                                                 WebServiceInfo::eServiceType type);
    // An empty whitelist passes everything.
    bool IsWhitelisted(const WebServiceInfoPtr& service) const;
    // An empty blacklist blocks nothing.
    bool IsBlacklisted(const WebServiceInfoPtr& service) const;

    const QStringList& GetWhitelist() const { return mWhitelist; }
    const QStringList& GetBlacklist() const { return mBlacklist; }

private slots:
    void SlotAddFiltered(QemWsdd::WebServiceInfoPtr service);
    void SlotRemove(QemWsdd::WebServiceInfoPtr service);
    void SlotChanged(QemWsdd::WebServiceInfoPtr service);
    void SlotError(QString text);

private:
    bool Passes(const WebServiceInfoPtr& service) const;

    ConnectionModel* mpModel;
    QStringList mWhitelist;
    QStringList mBlacklist;
    bool mConnectPending = true;
};

}  // namespace QemWsdd
