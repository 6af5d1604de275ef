// bc::ClientManager: one channel client for every channel of every video
// server that the content system reports. Server-service status answers
// name a server, its address, its number of cards and its first port; the
// manager starts a short-lived detached worker thread per channel that makes
// the client (or refreshes a known one), since both may wait on the server.
// The manager's own thread keeps the list and relays the clients' signals
// with the client's shared pointer attached; a client's state notice is
// followed by a refresh of its status in such a worker too, and SigModified
// comes from the worker once the refresh has stored it. At most one worker
// runs per channel: a state notice that comes while one runs has it refresh
// once more when it is done, so the last state is always published.
//
// A process-wide object made by the first Instance call (whose thread owns
// it) and shut down and destroyed at program exit.
//
// Locks: mClientsLock (shared for searches, unique for changes) before
// mWorkersLock wherever both are held. Workers never hold a manager lock
// while they wait on the server. A worker that outlives the manager finds
// it gone through the shared life record and touches nothing of it.
#pragma once

#include "broadcast/lib/client/ClientInterface.h"
#include "omek/client/OmekServerServiceStatus.h"
#include "qemcore/Message.h"
#include "qemcore/ServerInfo.h"

#include <QDomElement>
#include <QMetaType>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace bc {

class ClientManager : public QObject {
    Q_OBJECT

public:
    // The most cards one status answer may make clients for.
    static constexpr int kDefaultMaxCards = 64;

    static ClientManager* Instance();
    // Shuts the process-wide manager down and destroys it (the connection
    // manager first); the next Instance call makes a new one. For tests and
    // for a program that ends its channel clients early.
    static void ResetInstance();

    void Update(bool sendQuery);
    void AddCustomDefined(const QemCore::ServerInfo& info);
    ClientInterface::Ptr FindClient(const QemCore::ServerInfo& info) const;
    void Shutdown();

    // The bound on "NumberOfCards" of one answer (kDefaultMaxCards).
    void SetMaxCards(int cards) { mMaxCards = cards; }
    int GetMaxCards() const { return mMaxCards; }
    // Runs in each creation worker before its client is made (tests stall
    // workers with it).
    void SetCreateHook(std::function<void(const QemCore::ServerInfo&)> hook);
    // Copies of the client list and the number of running workers.
    std::list<ClientInterface::Ptr> GetClients() const;
    size_t CountWorkers() const;

public slots:
    void SlotUpdate() { Update(true); }

signals:
    void SigConnected(ClientInterface::Ptr client, QDomElement project);
    void SigDisconnected(ClientInterface::Ptr client);
    void SigLostConnection(ClientInterface::Ptr client);
    void SigZombie(ClientInterface::Ptr client, QDomElement project);
    void SigCreated(ClientInterface::Ptr client);
    void SigModified(ClientInterface::Ptr client);
    void SigMessage(ClientInterface::Ptr client, QemCore::MessageDialogHelper message);

private slots:
    void SlotOmekServerServiceStatus(const cms::OmekServerServiceStatus& status);
    void SlotConnected(QString address, bool engineReady, QDomElement project);
    void SlotDisconnected();
    void SlotLostConnection();
    void SlotZombie(QDomElement project);
    void SlotMessage(QemCore::MessageDialogHelper message);
    void SlotState();

private:
    // What a worker reaches of the manager: null once the manager is gone.
    struct Life {
        std::mutex lock;
        ClientManager* manager = nullptr;
    };

    ClientManager();
    ~ClientManager() override;

    // Under mWorkersLock: starts a detached worker for info; false (logged
    // with what) when the thread cannot be started.
    bool StartWorker(const QemCore::ServerInfo& info, std::function<void(const std::shared_ptr<Life>&)> work,
                     const char* what);
    bool AddClient(const ClientInterface::Ptr& client, const QemCore::ServerInfo& refreshed);
    void RemoveWorker(std::thread::id id, const QemCore::ServerInfo& info);
    // The worker of info is done unless a refresh was asked of it while it
    // ran (and the manager is not stopping): then false, and it refreshes
    // again. Done: as RemoveWorker.
    bool EndWorker(std::thread::id id, const QemCore::ServerInfo& info);
    // Under mWorkersLock: a worker that refreshes client (info) and
    // publishes its status with SigModified, until no refresh was asked
    // meanwhile.
    void StartRefresh(const ClientInterface::Ptr& client, const QemCore::ServerInfo& info, const char* what);
    // In a worker of client (info): refreshes its status and publishes it
    // with SigModified, again while refreshes were asked meanwhile, then
    // ends the worker. Touches nothing of a manager that is gone.
    static void RefreshUntilDone(const std::shared_ptr<Life>& life, const ClientInterface::Ptr& client,
                                 const QemCore::ServerInfo& info);
    struct Pending;
    Pending* FindPending(const QemCore::ServerInfo& info);  // under mWorkersLock
    bool IsPending(const QemCore::ServerInfo& info) const;  // under mWorkersLock
    ClientInterface::Ptr FindSender() const;

    std::atomic<bool> mStopping{false};
    mutable std::shared_mutex mClientsLock;
    std::list<ClientInterface::Ptr> mClients;
    mutable std::mutex mWorkersLock;
    std::condition_variable mWorkersDone;
    std::list<std::thread::id> mWorkers;
    // The channel a running worker creates or refreshes, and whether a
    // refresh was asked of it while it runs.
    struct Pending {
        QemCore::ServerInfo info;
        bool again = false;
    };
    std::list<Pending> mPending;
    std::function<void(const QemCore::ServerInfo&)> mCreateHook;  // under mWorkersLock
    std::atomic<int> mMaxCards{kDefaultMaxCards};
    std::shared_ptr<Life> mLife;
};

}  // namespace bc

Q_DECLARE_METATYPE(bc::ClientInterface::Ptr)
