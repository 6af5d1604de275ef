#include "cms/browser/core/system/CMSystem.h"

#include "cms/P2P/Network.h"
#include "cms/P2P/NetworkThread.h"
#include "cms/browser/core/config/CommandControl.h"
#include "cms/browser/core/config/ConfigStore.h"
#include "cms/browser/core/config/FileNameRules.h"
#include "cms/browser/core/config/NetserviceProvider.h"
#include "cms/browser/core/config/Notification.h"
#include "cms/browser/core/jobs/Jobs.h"
#include "cms/browser/core/meta/Markers.h"
#include "cms/browser/core/peers/ContentProvider.h"
#include "cms/browser/core/peers/CorePort.h"
#include "cms/browser/core/peers/HeaderRequestListener.h"
#include "cms/browser/core/resolver/ContentResolver.h"
#include "cms/browser/core/system/DataPaths.h"
#include "cms/browser/core/system/NetworkSettings.h"
#include "cms/browser/core/system/PathMapping.h"
#include "cms/browser/core/system/SysInternal.h"
#include "cms/browser/core/tree/Log.h"
#include "qemconfig/libqemconfig/ConfigFiles.h"
#include "qemcore/vastrelon/Utilities.h"

#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

using cms::Log;
using cms::LogLevel;

// The state of the built core. None of it is released: the objects live
// until the process ends (the resolver thread is stopped at exit).
struct StartupState {
    std::recursive_mutex mutex;          // held for the whole of Init
    std::atomic<cms::SysInternal*> live{nullptr};  // published when Init is done
    cms::SysInternal* building = nullptr;  // the system object while Init runs
    bool initialised = false;
    cms::P2P::NetworkThread* facade = nullptr;
    cms::ContentResolverThread* resolverThread = nullptr;
    QString networkIdentity;
    cms::NetworkSettings* settings = nullptr;
    std::function<void()> fault;
};

StartupState& State()
{
    static StartupState* state = new StartupState;  // never released: used until exit
    return *state;
}

void StartupLog(const QString& text)
{
    Log::Write(text, QStringLiteral("startup"), LogLevel::Log);
}

// The peer network's lines go to the content log under category "P2P".
void WriteNetworkLog(const std::string& severity, const std::string& message, const std::string&, int,
                     const std::string&)
{
    Log::WriteP2P(severity, message);
}

QString NewGuid()
{
    return QString::fromStdString(vastrelon::Utilities::CreateGuidStringUtf8());
}

// Registered once the core runs: exit handlers run before the static
// teardown of the units registered earlier, the content tree's among them
// (its null content and garbage delegate), so the resolver thread, which
// works on the tree, has ended before any of it is released.
void StopResolverAtExit()
{
    cms::ContentResolverThread* thread = State().resolverThread;
    // An exit called by the resolver thread itself cannot wait for it.
    if (thread && QThread::currentThread() != thread)
        thread->Stop(true);
}

std::atomic<bool> sAdminRights{false};
std::atomic<bool> sServiceRights{false};
std::atomic<std::uint16_t> sProcessorCount{1};

QString TrueFalse(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

void CMSystem::LogSystemInfo()
{
    using vastrelon::Utilities;
    SystemInfo info;
    info.processorCount = static_cast<std::uint16_t>(std::max(1, Utilities::GetProcessorCount()));
    info.adminRights = Utilities::HasSecurityPrivilege();
    // Service rights: admin rights and both the service configuration and the
    // network settings file writable by this user.
    if (info.adminRights && cms::IsWritableByUser(QemConfig::GetConfigFilePath(4, 1)))
        info.serviceRights = cms::IsWritableByUser(cms::GetNetworkSettingsPath());
    info.osDescription = QString::fromStdString(Utilities::GetOsDescription());
    info.processorName = QString::fromStdString(Utilities::GetProcessorName());
    info.physicalMemoryKiB = Utilities::GetPhysicalMemoryKiB();
    info.architecture = QString::fromStdString(Utilities::GetArchitecture());
    info.userName = QString::fromStdString(Utilities::GetCurrentUserName());
    info.macAddresses = Utilities::GetMacAddresses();

    sProcessorCount = info.processorCount;
    sAdminRights = info.adminRights;
    sServiceRights = info.serviceRights;
    for (const QString& line : SystemInfoLines(info))
        cms::Log::Write(line, QStringLiteral("sysinfo"), cms::LogLevel::Log);
}

QStringList CMSystem::SystemInfoLines(const SystemInfo& info)
{
    QString macs;
    for (const std::uint64_t mac : info.macAddresses)
        macs += QStringLiteral(" 0x%1").arg(static_cast<qulonglong>(mac & 0xFFFFFFFFFFFFull), 12, 16, QLatin1Char('0'));
    return {
        QStringLiteral("SysInfo: user=") + info.userName,
        QStringLiteral("SysInfo: service-rights=") + TrueFalse(info.serviceRights) + QStringLiteral(", admin-rights=") +
            TrueFalse(info.adminRights),
        QStringLiteral("SysInfo: arch=") + info.architecture,
        QStringLiteral("SysInfo: cpu=") + info.processorName,
        QStringLiteral("SysInfo: cores=") + QString::number(info.processorCount),
        QStringLiteral("SysInfo: mem=") + QString::number(info.physicalMemoryKiB),
        QStringLiteral("SysInfo: mac=") + macs,
        QStringLiteral("SysInfo: OS=") + info.osDescription,
    };
}

bool CMSystem::AdminRights()
{
    return sAdminRights;
}

bool CMSystem::ServiceRights()
{
    return sServiceRights;
}

std::uint16_t CMSystem::ProcessorCount()
{
    return sProcessorCount;
}

// ---------------------------------------------------------------------------
// Start-up

namespace {

// The started core as the provider, the metadata controllers, the task
// records and the peer manager ask it.
class StartedCorePort final : public cms::CorePort {
public:
    cms::SystemParts* LiveParts(cms::SysInternal* sys) const override
    {
        return CMSystem::IsLiveSystem(sys) ? sys : nullptr;
    }
    cms::SystemParts* StartedSystem() const override { return CMSystem::StartedSystem(); }
    QString NetworkIdentity() const override { return CMSystem::NetworkIdentity(); }
    cms::P2P::Configuration NetworkConfiguration() const override
    {
        return CMSystem::GetNetworkSettings().ToConfiguration();
    }
};

void ConnectAll(cms::SysInternal& sys, cms::P2P::NetworkThread& facade, cms::ContentResolverThread& thread)
{
    using cms::ContentProvider;
    using cms::ContentResolverThread;
    using cms::P2P::NetworkThread;
    ContentProvider* const provider = &ContentProvider::Instance();
    const Qt::ConnectionType direct = Qt::DirectConnection;
    const Qt::ConnectionType automatic = Qt::AutoConnection;
    // By signature text, as the classes' meta-object interfaces name them.
    struct Link {
        const QObject* sender;
        const char* signal;
        const QObject* receiver;
        const char* member;
        Qt::ConnectionType type;
    };
    const Link links[] = {
        {&facade, SIGNAL(PeerInfoUpdate(PeerDescription)), &thread, SIGNAL(PeerInfoUpdate(PeerDescription)), direct},
        {&facade, SIGNAL(NewResultMessage(PeerDescription, QDomDocument)), &thread,
         SIGNAL(ReceivedResult(PeerDescription, QDomDocument)), direct},
        {&facade, SIGNAL(NewUpdateMessage(PeerDescription, QDomDocument)), &thread,
         SIGNAL(ReceivedUpdate(PeerDescription, QDomDocument)), direct},
        {&facade, SIGNAL(NewMetaEditMessage(PeerDescription, QDomDocument)), &thread,
         SIGNAL(ReceivedMetaEdit(PeerDescription, QDomDocument)), direct},
        {&facade, SIGNAL(NewTaskMessage(PeerDescription, QDomDocument)), &thread,
         SIGNAL(ReceivedTask(PeerDescription, QDomDocument)), direct},
        {&facade, SIGNAL(NewServiceResultMessage(PeerDescription, QDomDocument)), &thread,
         SIGNAL(ReceivedNetserviceResult(PeerDescription, QDomDocument)), direct},
        {&facade, SIGNAL(NewConfigMessage(PeerDescription, QDomDocument)), &thread,
         SIGNAL(NewConfigMessage(PeerDescription, QDomDocument)), direct},
        {provider, SIGNAL(SendQuery(QString, QDomDocument)), &facade, SIGNAL(SendMessageTo(QString, QDomDocument)),
         direct},
        {provider, SIGNAL(SendBroadcastQuery(QDomDocument)), &facade, SIGNAL(BroadcastMessage(QDomDocument)), direct},
        {provider, SIGNAL(Connect(Configuration)), &facade, SIGNAL(NetworkConnect(Configuration)), automatic},
        {&facade, SIGNAL(NetworkPrepared(QStringList)), provider, SLOT(OnNetworkReady(QStringList)), automatic},
        {&facade, SIGNAL(NetworkFailedConnect()), provider, SLOT(OnNetworkStartupError()), automatic},
        {&facade, SIGNAL(NetworkConfigError()), provider, SLOT(OnNetworkConfigError()), automatic},
        {&facade, SIGNAL(NetworkDisconnected()), provider, SLOT(OnNetworkDisconnect()), automatic},
        {&facade, SIGNAL(NewNotificationMessage(PeerDescription, QDomDocument)), provider,
         SLOT(OnNotification(PeerDescription, QDomDocument)), automatic},
        {&facade, SIGNAL(NewPropertiesMessage(PeerDescription, QDomDocument)), provider,
         SLOT(OnProperties(PeerDescription, QDomDocument)), automatic},
        {&facade, SIGNAL(NewConfigMessage(PeerDescription, QDomDocument)), provider,
         SLOT(OnConfig(PeerDescription, QDomDocument)), automatic},
        {&facade, SIGNAL(NewConversionTypesMessage(PeerDescription, QDomDocument)), provider,
         SLOT(OnConversionTypes(PeerDescription, QDomDocument)), automatic},
        {&facade, SIGNAL(NewCommandControlMessage(PeerDescription, QDomDocument)), sys.GetCommandControlHandler(),
         SLOT(OnCommandControlMessage(PeerDescription, QDomDocument)), automatic},
        {provider, SIGNAL(DeclarePeerOffline(MutableContent)), &thread, SIGNAL(DeclarePeerOffline(MutableContent)),
         direct},
        {sys.GetNetserviceProvider(), SIGNAL(SendQuery(QString, QDomDocument)), &facade,
         SIGNAL(SendMessageTo(QString, QDomDocument)), direct},
    };
    for (const Link& link : links)
        if (!QObject::connect(link.sender, link.signal, link.receiver, link.member, link.type))
            throw std::logic_error(std::string("CMSystem::Init: connection failed: ") + link.signal + " -> " +
                                   link.member);
}

}  // namespace

QString CMSystem::LoadSystemStore(const QString& path, const QString& name)
{
    using cms::ConfigStore;
    if (ConfigStore::Open(name, path, ConfigStore::SecondLocation)) {
        Log::Write(QStringLiteral("Config for system loaded!"), QStringLiteral("config"), LogLevel::Log);
    } else {
        Log::Write(QStringLiteral("Can't load system config! Loading defaults..."), QStringLiteral("config"),
                   LogLevel::Log);
        ConfigStore::Open(name, path, ConfigStore::SecondLocation | ConfigStore::NoRead);
        if (ConfigStore* store = ConfigStore::Find(name)) {
            store->Clear();
            store->SelectSection(QStringLiteral("network"));
            store->SetValue(QStringLiteral("uid"), NewGuid());
            store->SelectSection(QStringLiteral("jobs"));
            store->SetValue(QStringLiteral("defrag_move"), QStringLiteral("1"));
            store->SetValue(QStringLiteral("defrag_copy"), QStringLiteral("1"));
        }
    }
    QString identity;
    if (ConfigStore* store = ConfigStore::Find(name)) {
        store->SelectSection(QStringLiteral("network"));
        if (!store->HasValue(QStringLiteral("uid")))
            store->SetValue(QStringLiteral("uid"), NewGuid());
        identity = store->GetString(QStringLiteral("uid"), QString());
        store->Save();
    }
    return identity;
}

void CMSystem::ReportMachineId(const cms::NetworkSettings& settings, bool adminRights, const QString& settingsFile,
                               const QString& interfaceFile)
{
    if (!settings.machineIdGenerated)
        return;
    const QString category = QStringLiteral("system");
    Log::Write(QStringLiteral("MachineUuid was not present. The installation of QuildoAgent and Browser was not "
                              "succesfull or the config was damaged."),
               category, LogLevel::Warning);
    if (adminRights) {
        if (settingsFile.isEmpty())
            settings.Save();
        else
            settings.Save(settingsFile, interfaceFile);
        Log::Write(QStringLiteral("MachineUuid was saved now. But agent may run with a different one... Undefined "
                                  "state ..."),
                   category, LogLevel::Warning);
    } else {
        Log::Write(QStringLiteral("Agent may run with a different MachineUuid! Undefined state ..."), category,
                   LogLevel::Warning);
    }
}

void CMSystem::SetStartupFault(std::function<void()> fault)
{
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    State().fault = std::move(fault);
}

bool CMSystem::Init(bool jobTracking)
{
    StartupState& state = State();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    if (!state.initialised) {
        static const StartedCorePort port;
        cms::CorePort::Install(port);
        LogSystemInfo();
        Log::Write(QStringLiteral("SysInfo: qtv=") + QString::number(QT_VERSION, 16), QStringLiteral("sysinfo"),
                   LogLevel::Log);
        cms::RegisterContentMetaTypes();
        StartupLog(QStringLiteral("CMSystem::Init()"));
        cms::BuildDefaultMetadataViewLayout();
        cms::FillNotificationTexts();

        const QString identity = LoadSystemStore(cms::GetBrowserCoreDataPath());

        const int mapping = cms::LoadMappingConfiguration();
        bool mappingError = false;
        const QString mappingText = cms::PathMappingStatusText(mapping, false, false, mappingError);
        if (!mappingText.isEmpty())
            Log::Write(mappingText, QStringLiteral("config"), mappingError ? LogLevel::Warning : LogLevel::Log);

        auto settings = std::make_unique<cms::NetworkSettings>();
        settings->Load();
        Log::Write(QStringLiteral("SysInfo: GroupID=") + identity, QStringLiteral("sysinfo"), LogLevel::Log);
        Log::Write(QStringLiteral("SysInfo: NetworkConfigFile = ") + settings->Summary(), QStringLiteral("sysinfo"),
                   LogLevel::Log);
        ReportMachineId(*settings, AdminRights());

        StartupLog(QStringLiteral("Initialize GarbageDelegate ..."));
        cms::GarbageDelegate::Get()->SetStrategy(new cms::ImmediateDeleteDataNodeStrategy);

        StartupLog(QStringLiteral("Creating NetworkThread ..."));
        auto facade = std::make_unique<cms::P2P::NetworkThread>();
        cms::P2P::NetworkThread::setLogHandler(&WriteNetworkLog);

        StartupLog(QStringLiteral("Creating SysInternal (including DataRootPool and PreviewSystem) ..."));
        auto sys = std::make_unique<cms::SysInternal>(facade.get());
        state.building = sys.get();
        std::unique_ptr<cms::ContentResolverThread> thread;
        try {
            StartupLog(QStringLiteral("Initialize HeaderRequestController ..."));
            cms::HeaderRequestListenerController::Init(sys.get());
            StartupLog(QStringLiteral("Initialize ContentProvider ..."));
            cms::ContentProvider::Instance().SetSysInternal(sys.get());
            StartupLog(QStringLiteral("Initialize MetaDataEditController ..."));
            cms::MetaEditController::Instance().SetSysInternal(sys.get());
            StartupLog(QStringLiteral("Creating ContentResolverThread ..."));
            thread = std::make_unique<cms::ContentResolverThread>(sys.get());
            sys->GetJobListProcessor()->SetJobTracking(jobTracking);
            if (state.fault)
                state.fault();
            StartupLog(QStringLiteral("Connecting all objects ..."));
            ConnectAll(*sys, *facade, *thread);
        } catch (...) {
            // Nothing of this attempt stays: the receivers forget the system
            // object before it goes.
            thread.reset();
            cms::ContentProvider::Instance().DetachSystem();
            cms::MetaEditController::Instance().DetachSystem();
            cms::HeaderRequestListenerController::Detach();
            state.building = nullptr;
            throw;
        }

        // The network object in the facade, and the resolver thread running:
        // without both nothing reaches the content tree. The network connects
        // once the event loop reports the local addresses; without a cipher
        // key it refuses with a logged reason.
        facade->attachNetwork(std::make_unique<cms::P2P::Network>());
        thread->Start();
        // Messages reach the resolvers only once the thread has made them.
        if (!thread->WaitUntilReady(10000))
            Log::Write(QStringLiteral("CMSystem::Init(): the content resolver thread did not start in time"),
                       QStringLiteral("startup"), LogLevel::Critical);

        state.networkIdentity = identity;
        state.settings = settings.release();
        state.facade = facade.release();
        state.resolverThread = thread.release();
        state.building = nullptr;
        state.live = sys.release();
        state.initialised = true;
        std::atexit(&StopResolverAtExit);
    }
    StartupLog(QStringLiteral("CMSystem::Init() -> Successfully done!"));
    return true;
}

void CMSystem::HandleInvalidSystem()
{
    StartupState& state = State();
    if (state.live.load())
        return;
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    if (state.live.load() || state.building)
        return;  // built meanwhile by another thread, or being built by this one
    Log::Write(QStringLiteral("CMSystem::HandleInvalidSystem(): mpSysInternal access detected in unitialized state. "
                              "Try to initialize now!"),
               QStringLiteral("system"), LogLevel::Warning);
    Init(true);
}

namespace {

cms::SysInternal& StartedOrBuilt()
{
    CMSystem::HandleInvalidSystem();
    StartupState& state = State();
    cms::SysInternal* sys = state.live.load();
    if (!sys) {
        std::lock_guard<std::recursive_mutex> lock(state.mutex);
        sys = state.building;  // an accessor called during start-up itself
    }
    if (!sys)
        throw std::logic_error("CMSystem: the content system is not available");
    return *sys;
}

}  // namespace

cms::PeerManagerHandle& CMSystem::GetPeerManager()
{
    return StartedOrBuilt().GetPeerManagerHandle();
}

cms::ConfigManagerHandle& CMSystem::GetConfigManager()
{
    return StartedOrBuilt().GetConfigManagerHandle();
}

cms::MarkerDelegate& CMSystem::GetMarkerDelegate()
{
    return *StartedOrBuilt().GetMarkerDelegate();
}

bool CMSystem::IsLiveSystem(const cms::SysInternal* sys)
{
    if (!sys)
        return false;
    StartupState& state = State();
    if (sys == state.live.load())
        return true;
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    return sys == state.building;
}

cms::SysInternal* CMSystem::StartedSystem()
{
    return State().live.load();
}

cms::PeerManager* CMSystem::StartedPeerManager()
{
    cms::SysInternal* sys = State().live.load();
    return sys ? sys->GetPeerManager() : nullptr;
}

cms::ContentResolverThread* CMSystem::ResolverThread()
{
    return State().live.load() ? State().resolverThread : nullptr;
}

cms::P2P::NetworkThread* CMSystem::NetworkFacade()
{
    return State().live.load() ? State().facade : nullptr;
}

QString CMSystem::NetworkIdentity()
{
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    return State().networkIdentity;
}

const cms::NetworkSettings& CMSystem::GetNetworkSettings()
{
    static const cms::NetworkSettings empty;
    StartupState& state = State();
    return state.live.load() && state.settings ? *state.settings : empty;
}

void CMSystem::EnableDummyNodes(bool enabled)
{
    cms::ContentResolver::EnableDummyNodes(enabled);
}

bool CMSystem::DummyNodesEnabled()
{
    return cms::ContentResolver::DummyNodesEnabled();
}
