/*
 * Decides which services reach the connection model and when discovery starts afresh. Refresh
 * rebuilds the filter lists and static rows, hooks the repository's signals to the slots, and only
 * then asks for a new round, so its results meet the new filters. Additions and changes go through
 * Passes, while removals and errors go straight to the model. The two lists have no lock of their
 * own, so Refresh and the slots must run on one thread.
 */
#include "qemwsdd/libclientmodel/ConnectionController.h"

#include "qemconfig/libqemconfig/ConfigFiles.h"
#include "qemconfig/libqemconfig/ConfigWsddClient.h"
#include "qemwsdd/libclientmodel/ClientModelLog.h"
#include "qemwsdd/libclientmodel/ClientWebServiceRepository.h"

namespace QemWsdd {

namespace {

const int kWsddClientFile = 1;

QStringList FilterTexts(const QemConfig::WsddClientEntryList& list)
{
    QStringList texts;
    for (const QemConfig::ConfigWsddClientEntryPtr& entry : list.mEntries)
        texts.append(entry->GetAddress().remove(QStringLiteral("http://")));
    return texts;
}

// A filter text names the service by its description name or matches one of
// its transport addresses.
bool AnyMatches(const QStringList& texts, const WebServiceInfo& service)
{
    const QString descriptionName = QString::fromStdString(service.GetDescriptionName());
    for (const QString& text : texts)
        if (descriptionName == text || service.Matches(text))
            return true;
    return false;
}

}  // namespace

ConnectionController& ConnectionController::Instance()
{
    static ConnectionController controller;
    return controller;
}

// The model is a child of the controller, so Qt deletes it together with the controller.
ConnectionController::ConnectionController(QObject* parent) : QObject(parent), mpModel(new ConnectionModel(this)) {}

ConnectionController::~ConnectionController() = default;

WebServiceInfoPtr ConnectionController::CreateStaticService(const QString& address, bool isStatic,
                                                            WebServiceInfo::eServiceType type)
{
    return std::make_shared<WebServiceInfo>(address, isStatic, type);
}

bool ConnectionController::IsWhitelisted(const WebServiceInfoPtr& service) const
{
    return mWhitelist.isEmpty() || (service && AnyMatches(mWhitelist, *service));
}

bool ConnectionController::IsBlacklisted(const WebServiceInfoPtr& service) const
{
    return service && AnyMatches(mBlacklist, *service);
}

// The null check is needed because an empty whitelist answers true even for a null service. A
// service matched by both lists is kept out.
bool ConnectionController::Passes(const WebServiceInfoPtr& service) const
{
    return service && IsWhitelisted(service) && !IsBlacklisted(service);
}

void ConnectionController::Refresh()
{
    LoadConfiguration();
    ClientWebServiceRepository* repository = ClientWebServiceRepository::GetInstance();
    if (!repository)
        return;
    // Connecting again at each refresh would run every slot several times per signal. The flag
    // stays true while there is no repository, so a later call can still connect.
    if (mConnectPending) {
        connect(repository, &ClientWebServiceRepository::ServiceAdded, this, &ConnectionController::SlotAddFiltered);
        connect(repository, &ClientWebServiceRepository::ServiceRemoved, this, &ConnectionController::SlotRemove);
        connect(repository, &ClientWebServiceRepository::ServiceChanged, this, &ConnectionController::SlotChanged);
        connect(repository, &ClientWebServiceRepository::WSDDError, this, &ConnectionController::SlotError);
        mConnectPending = false;
    }
    repository->RefreshServices();
}

void ConnectionController::LoadConfiguration()
{
    const QString path = QemConfig::GetConfigFilePath(kWsddClientFile, 0);
    QemConfig::ConfigWsddClientPtr config;
    if (path.isEmpty()) {
        // The configuration folder could not be found or made (logged):
        // no filter and no static service.
        CLIENTMODEL_LOG(QemCore::LogError, "ConnectionController", "LoadConfiguration",
                        "No configuration folder: discovered services are shown unfiltered");
        config = std::make_shared<QemConfig::ConfigWsddClient>();
    } else {
        QemConfig::ConfigHandlerWsddConfig handler(path, 1.0, 0);
        config = handler.loadConfig();
    }

    // Both lists must be set before the static entries are added below, since those pass the same
    // filter: a static service that the blacklist matches gets no row.
    mBlacklist = FilterTexts(config->GetBlacklist());
    mWhitelist = FilterTexts(config->GetWhitelist());
    mpModel->Clear();
    for (const QemConfig::ConfigWsddClientEntryPtr& entry : config->GetStaticList().mEntries) {
        const auto type = WebServiceInfo::ServiceTypeFromName(entry->mType.toUtf8().toStdString());
        SlotAddFiltered(CreateStaticService(entry->GetAddress(), true, type));
    }
}

void ConnectionController::SlotAddFiltered(WebServiceInfoPtr service)
{
    if (Passes(service))
        mpModel->AddSorted(service);
}

void ConnectionController::SlotRemove(WebServiceInfoPtr service)
{
    mpModel->Remove(service);
}

void ConnectionController::SlotChanged(WebServiceInfoPtr service)
{
    if (Passes(service))
        mpModel->Changed(service);
}

void ConnectionController::SlotError(QString text)
{
    mpModel->SetError(text);
}

}  // namespace QemWsdd
