// The client manager: discovery of channels from the content system's
// server-service status answers, the creation and refresh workers, the
// client list and the relays of the clients' signals.
#include "broadcast/lib/client/ClientManager.h"

#include "broadcast/lib/client/ConnectionManager.h"
#include "cms/browser/core/jobs/ContentMetaTypes.h"
#include "broadcast/lib/content/ContentPort.h"
#include "broadcast/lib/content/core/CoreContentPort.h"
#include "platform/qemlog/QemLog.h"

#include <QString>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <exception>

#define CLIENTMANAGER_LOG(level, text, function) \
    ::QemCore::Log((level), 0, "ClientManager", (text), __FILE__, __LINE__, (function), 0)

namespace bc {

namespace {

std::mutex gInstanceLock;
ClientManager* gInstance = nullptr;

// A partner of play after write: a channel client of the manager.
class PartnerClient : public PlayAfterWritePartner {
public:
    explicit PartnerClient(ClientInterface::Ptr client) : mClient(std::move(client)) {}
    Mode_t GetMode() const override { return mClient->GetMode(); }
    void ChangeOutputSettings(const ChannelSettings& settings) override { mClient->ChangeOutputSettings(settings); }
    void Open(const ClipParameter& clip) override { mClient->Open(clip); }
    void Play() override { mClient->Play(); }
    void Stop() override { mClient->Stop(); }
    void ProjectNew(bool loadDefaults) override { mClient->ProjectNew(loadDefaults); }
    void Disconnect() override { mClient->Disconnect(); }

private:
    const ClientInterface::Ptr mClient;
};

// Made by the first Instance call; at exit it shuts the manager down and
// then destroys it.
struct ExitActions {
    ~ExitActions() { ClientManager::ResetInstance(); }
};

}  // namespace

ClientManager* ClientManager::Instance()
{
    // The program's content port over the core (and the provider under it)
    // is made and put in place first, so that it is destroyed after the exit
    // actions: the clients let go at exit still cut their notices from it.
    UseCoreContentPort();
    std::lock_guard<std::mutex> guard(gInstanceLock);
    static ExitActions exitActions;
    if (!gInstance)
        gInstance = new ClientManager();
    return gInstance;
}

void ClientManager::ResetInstance()
{
    ConnectionManager::ResetInstance();
    ClientManager* manager = nullptr;
    {
        std::lock_guard<std::mutex> guard(gInstanceLock);
        manager = gInstance;
        gInstance = nullptr;
    }
    if (!manager)
        return;
    manager->Shutdown();
    delete manager;
}

ClientManager::ClientManager() : mLife(std::make_shared<Life>())
{
    mLife->manager = this;
    // Play after write finds its partner among the manager's clients, each
    // time through Instance, as the worker cannot reach the manager itself.
    PlayAfterWrite::SetPartnerLookup([](const QemCore::ServerInfo& info) -> std::shared_ptr<PlayAfterWritePartner> {
        ClientInterface::Ptr client = ClientManager::Instance()->FindClient(info);
        if (!client)
            return nullptr;
        return std::make_shared<PartnerClient>(std::move(client));
    });
    qRegisterMetaType<ClientInterface::Ptr>("ClientInterface::Ptr");
    qRegisterMetaType<ClientInterface::Ptr>("bc::ClientInterface::Ptr");
    qRegisterMetaType<QDomElement>("QDomElement");
    qRegisterMetaType<QemCore::MessageDialogHelper>("QemCore::MessageDialogHelper");
    qRegisterMetaType<cms::OmekServerServiceStatus>("cms::OmekServerServiceStatus");
    connect(&ContentPort::Current(), &ContentPort::SigServiceStatus, this, &ClientManager::SlotOmekServerServiceStatus);
}

ClientManager::~ClientManager()
{
    Shutdown();
    // A worker still inside the manager finishes its step first; any later
    // one finds no manager.
    std::lock_guard<std::mutex> guard(mLife->lock);
    mLife->manager = nullptr;
}

void ClientManager::SetCreateHook(std::function<void(const QemCore::ServerInfo&)> hook)
{
    std::lock_guard<std::mutex> guard(mWorkersLock);
    mCreateHook = std::move(hook);
}

std::list<ClientInterface::Ptr> ClientManager::GetClients() const
{
    std::shared_lock<std::shared_mutex> guard(mClientsLock);
    return mClients;
}

size_t ClientManager::CountWorkers() const
{
    std::lock_guard<std::mutex> guard(mWorkersLock);
    return mWorkers.size();
}

// ---- Discovery

void ClientManager::SlotOmekServerServiceStatus(const cms::OmekServerServiceStatus& status)
{
    if (!status.mNoError || !status.mInstalled || !status.mEnabled)
        return;
    const int cards = status.mNumberOfCards;
    if (cards <= 0)
        return;
    // A peer's answer decides how many threads and clients are made and
    // which ports they use: a count above the bound, or ports that would
    // leave the TCP range, make nothing.
    if (cards > mMaxCards) {
        const QString text = QStringLiteral("SlotOmekServerServiceStatus() server \"%1\" reports %2 cards, more than "
                                            "the %3 allowed: no channel clients made")
                                 .arg(QString::fromStdString(status.mPeerName))
                                 .arg(cards)
                                 .arg(mMaxCards.load());
        CLIENTMANAGER_LOG(1, text.toUtf8().constData(), "bc::ClientManager::SlotOmekServerServiceStatus");
        return;
    }
    const long long first = status.mStartPort;
    const long long last = first + cards - 1;
    if (first < 1 || last > 65535) {
        const QString text = QStringLiteral("SlotOmekServerServiceStatus() server \"%1\" reports ports %2 to %3, "
                                            "outside 1 to 65535: no channel clients made")
                                 .arg(QString::fromStdString(status.mPeerName))
                                 .arg(first)
                                 .arg(last);
        CLIENTMANAGER_LOG(1, text.toUtf8().constData(), "bc::ClientManager::SlotOmekServerServiceStatus");
        return;
    }
    for (int i = 1; i <= cards; ++i) {
        QemCore::ServerInfo info;
        info.mName = status.mPeerName;
        info.mIp = status.mIp;
        info.mPort = static_cast<std::uint16_t>(first + i - 1);
        info.mChannel = i;
        AddCustomDefined(info);
    }
}

ClientManager::Pending* ClientManager::FindPending(const QemCore::ServerInfo& info)
{
    for (Pending& pending : mPending)
        if (pending.info.Matches(info))
            return &pending;
    return nullptr;
}

bool ClientManager::IsPending(const QemCore::ServerInfo& info) const
{
    for (const Pending& pending : mPending)
        if (pending.info.Matches(info))
            return true;
    return false;
}

bool ClientManager::StartWorker(const QemCore::ServerInfo& info,
                                std::function<void(const std::shared_ptr<Life>&)> work, const char* what)
{
    try {
        std::shared_ptr<Life> life = mLife;
        std::thread worker([life, work] { work(life); });
        mWorkers.push_back(worker.get_id());
        mPending.push_back(Pending{info, false});
        worker.detach();
        return true;
    } catch (const std::exception&) {
        CLIENTMANAGER_LOG(0, what, "bc::ClientManager::StartWorker");
        return false;
    }
}

void ClientManager::AddCustomDefined(const QemCore::ServerInfo& info)
{
    std::shared_lock<std::shared_mutex> clients(mClientsLock);
    std::lock_guard<std::mutex> workers(mWorkersLock);
    if (mStopping)
        return;
    for (const ClientInterface::Ptr& client : mClients)
        if (client->GetServerInfo().Matches(info))
            return;
    if (IsPending(info))
        return;
    const std::function<void(const QemCore::ServerInfo&)> hook = mCreateHook;
    StartWorker(
        info,
        [info, hook](const std::shared_ptr<Life>& life) {
            if (hook)
                hook(info);
            ClientInterface::Ptr client = std::make_shared<ClientInterface>(info);
            // The refresh may wait on the server: no manager lock is held.
            const QemCore::ServerInfo refreshed = client->RefreshServerInfo();
            bool done = true;
            {
                std::lock_guard<std::mutex> guard(life->lock);
                if (ClientManager* manager = life->manager) {
                    if (manager->AddClient(client, refreshed)) {
                        emit manager->SigCreated(client);
                        // The client's state notices since it was added
                        // are this worker's to publish.
                        done = manager->EndWorker(std::this_thread::get_id(), info);
                    } else {
                        manager->RemoveWorker(std::this_thread::get_id(), info);
                    }
                }
            }
            if (!done)
                RefreshUntilDone(life, client, info);
            // A client that was not added ends here, in the worker.
            client.reset();
        },
        "AddCustomDefined() boost exception!");
}

void ClientManager::Update(bool sendQuery)
{
    if (sendQuery)
        ContentPort::Current().QueryServiceStatus();
    std::shared_lock<std::shared_mutex> clients(mClientsLock);
    for (const ClientInterface::Ptr& client : mClients) {
        const QemCore::ServerInfo info = client->GetServerInfo();
        std::lock_guard<std::mutex> workers(mWorkersLock);
        if (mStopping)
            return;
        if (IsPending(info))
            continue;
        StartRefresh(client, info, "Update() boost exception!");
    }
}

void ClientManager::StartRefresh(const ClientInterface::Ptr& client, const QemCore::ServerInfo& info,
                                 const char* what)
{
    StartWorker(
        info, [client, info](const std::shared_ptr<Life>& life) { RefreshUntilDone(life, client, info); }, what);
}

void ClientManager::RefreshUntilDone(const std::shared_ptr<Life>& life, const ClientInterface::Ptr& client,
                                     const QemCore::ServerInfo& info)
{
    for (;;) {
        // The refresh may wait on the server: no manager lock is held.
        client->RefreshServerInfo();
        std::lock_guard<std::mutex> guard(life->lock);
        ClientManager* manager = life->manager;
        if (!manager)
            return;
        emit manager->SigModified(client);
        if (manager->EndWorker(std::this_thread::get_id(), info))
            return;
    }
}

bool ClientManager::AddClient(const ClientInterface::Ptr& client, const QemCore::ServerInfo& refreshed)
{
    if (!client)
        return false;
    std::unique_lock<std::shared_mutex> guard(mClientsLock);
    if (mStopping)
        return false;
    for (const ClientInterface::Ptr& known : mClients)
        if (known->GetServerInfo().Matches(refreshed))
            return false;
    mClients.push_back(client);
    client->moveToThread(thread());
    ClientInterface* c = client.get();
    connect(c, &ClientInterface::SigConnected, this, &ClientManager::SlotConnected);
    connect(c, &ClientInterface::SigDisconnected, this, &ClientManager::SlotDisconnected);
    connect(c, &ClientInterface::SigZombie, this, &ClientManager::SlotZombie);
    connect(c, &ClientInterface::SigLostServerConnection, this, &ClientManager::SlotLostConnection);
    connect(c, &ClientInterface::SigMessage, this, &ClientManager::SlotMessage);
    connect(c, &ClientInterface::SigState, this, &ClientManager::SlotState);
    return true;
}

void ClientManager::RemoveWorker(std::thread::id id, const QemCore::ServerInfo& info)
{
    std::lock_guard<std::mutex> guard(mWorkersLock);
    mWorkers.remove(id);
    mPending.remove_if([&info](const Pending& pending) { return pending.info.Matches(info); });
    mWorkersDone.notify_all();
}

bool ClientManager::EndWorker(std::thread::id id, const QemCore::ServerInfo& info)
{
    {
        std::lock_guard<std::mutex> guard(mWorkersLock);
        Pending* pending = FindPending(info);
        if (pending && pending->again && !mStopping) {
            pending->again = false;
            return false;
        }
    }
    RemoveWorker(id, info);
    return true;
}

ClientInterface::Ptr ClientManager::FindClient(const QemCore::ServerInfo& info) const
{
    std::shared_lock<std::shared_mutex> guard(mClientsLock);
    for (const ClientInterface::Ptr& client : mClients)
        if (client->GetServerInfo().Matches(info))
            return client;
    return nullptr;
}

void ClientManager::Shutdown()
{
    {
        // Set under the list lock: a worker adding its client either came
        // first or sees the flag.
        std::unique_lock<std::shared_mutex> clients(mClientsLock);
        mStopping = true;
    }
    {
        // At most ten waits of 100 ms that end without a worker ending.
        std::unique_lock<std::mutex> workers(mWorkersLock);
        int timeouts = 0;
        while (!mWorkers.empty() && timeouts < 10)
            if (mWorkersDone.wait_for(workers, std::chrono::milliseconds(100)) == std::cv_status::timeout)
                ++timeouts;
    }
    std::list<ClientInterface::Ptr> cleared;
    {
        std::unique_lock<std::shared_mutex> clients(mClientsLock);
        cleared.swap(mClients);
    }
    // Cut the relays first: a client whose last reference a worker still
    // holds may end in that worker's thread, and the manager must not be
    // connected to it then. The clients lose the manager's reference
    // outside the lock: a client that ends here stops its thread without a
    // manager lock held.
    for (const ClientInterface::Ptr& client : cleared)
        disconnect(client.get(), nullptr, this, nullptr);
    cleared.clear();
}

// ---- Relays

ClientInterface::Ptr ClientManager::FindSender() const
{
    const QObject* from = sender();
    std::shared_lock<std::shared_mutex> guard(mClientsLock);
    for (const ClientInterface::Ptr& client : mClients)
        if (client.get() == from)
            return client;
    return nullptr;
}

void ClientManager::SlotConnected(QString, bool, QDomElement project)
{
    if (const ClientInterface::Ptr client = FindSender())
        emit SigConnected(client, project);
}

void ClientManager::SlotDisconnected()
{
    QTimer::singleShot(200, this, &ClientManager::SlotUpdate);
    if (const ClientInterface::Ptr client = FindSender())
        emit SigDisconnected(client);
}

void ClientManager::SlotLostConnection()
{
    if (const ClientInterface::Ptr client = FindSender())
        emit SigLostConnection(client);
}

void ClientManager::SlotZombie(QDomElement project)
{
    if (const ClientInterface::Ptr client = FindSender())
        emit SigZombie(client, project);
}

void ClientManager::SlotMessage(QemCore::MessageDialogHelper message)
{
    if (const ClientInterface::Ptr client = FindSender())
        emit SigMessage(client, message);
}

void ClientManager::SlotState()
{
    // The refresh may ask the engine, over a link that may not answer: it
    // runs in the channel's worker, not on this thread (where the channel's
    // user calls run), and SigModified follows from there once it stored.
    const ClientInterface::Ptr client = FindSender();
    if (!client)
        return;
    const QemCore::ServerInfo info = client->GetServerInfo();
    std::lock_guard<std::mutex> workers(mWorkersLock);
    if (mStopping)
        return;
    if (Pending* pending = FindPending(info)) {
        pending->again = true;
        return;
    }
    StartRefresh(client, info, "SlotState() could not start the refresh worker!");
}

}  // namespace bc
