// bc::OmekConnection: construction, the connection guard, the three command
// primitives, run control, the engine set-up sequence, the driver-version
// check, and connecting to and disconnecting from the engine.
#include "broadcast/lib/engine/OmekConnection.h"

#include "broadcast/lib/values/ChannelSettings.h"
#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/engine/OmekConnectionLog.h"
#include "omek/client/OmekClient.h"
#include "omek/io/OmekIoSettings.h"
#include "qemcore/vastrelon/Utilities.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>

namespace bc {

namespace {

// The driver version the engine should report; the warning names it.
constexpr int kExpectedDriver[4] = {3, 3, 0, 0};

}  // namespace

OmekConnection::OmekConnection(std::nullptr_t) : OmekConnection(std::unique_ptr<OmekClient>())
{
}

OmekConnection::OmekConnection(std::unique_ptr<OmekClient> client)
    : QObject(nullptr),
      mUserNameSource([] { return vastrelon::Utilities::GetCurrentUserName(); }),
      mSleep([](int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }),
      mVFadeMs(GlobalOmekIoSettings().metaClipVFadeRadius * 1000.0 / 48000.0),
      mpOmekClient(std::move(client)),
      mFlowPlaylist(Playlist::DefaultReserve, QString())
{
    if (!mpOmekClient)
        Disconnect();
}

OmekConnection::~OmekConnection()
{
    Disconnect();
}

bool OmekConnection::IsConnected() const
{
    return mpOmekClient && mpOmekClient->IsValid();
}

void OmekConnection::SetServerAddress(const QString& address)
{
    mServerAddress.clear();
    if (!address.startsWith(QLatin1String("tcp:")) && !address.startsWith(QLatin1String("udp:")) &&
        !address.startsWith(QLatin1String("sdp:")))
        return;
    const QString rest = address.mid(4);
    const int colon = rest.indexOf(QLatin1Char(':'));
    const QString host = colon < 0 ? rest : rest.left(colon);
    std::uint32_t port = colon < 0 ? 0u : rest.mid(colon + 1).toUInt();
    if ((port & 0xFFFFu) == 0)
        port = 4711;
    mServerAddress = vastrelon::NetAddress(host.toStdString(), static_cast<std::uint16_t>(port));
}

std::string OmekConnection::GetPeerDescription() const
{
    return mpOmekClient ? mpOmekClient->GetPeerDescription() : std::string();
}

// ---- Primitives ---------------------------------------------------------------

bool OmekConnection::Effect(const QString& name, const QString& options)
{
    if (!IsConnected())
        return false;
    const QByteArray n = name.toUtf8();
    const QByteArray o = options.toUtf8();
    return mpOmekClient->Effect(n.constData(), o.isEmpty() ? nullptr : o.constData());
}

bool OmekConnection::AsyncEffect(const QString& name, const QString& options)
{
    if (!IsConnected())
        return false;
    const QByteArray n = name.toUtf8();
    const QByteArray o = options.toUtf8();
    return mpOmekClient->AsyncEffect(n.constData(), o.constData());
}

bool OmekConnection::SendOption(const QString& name, int value)
{
    if (!IsConnected())
        return false;
    const QByteArray line = (name + QStringLiteral("=%1")).arg(value).toUtf8();
    return mpOmekClient->Option(line.constData());
}

bool OmekConnection::SendAudioScrub()
{
    return SendOption(QStringLiteral("audioscrub"), mSetup.mAudioScrub ? 1 : 0);
}

// ---- Run control ----------------------------------------------------------------

bool OmekConnection::Start()
{
    if (!IsConnected())
        return false;
    const bool started = mSetup.mRecordMode || mSetup.mTranscodeMode ? mpOmekClient->Record() : mpOmekClient->Play();
    return started && SendStartEffects();
}

bool OmekConnection::Stop()
{
    if (!IsConnected())
        return false;
    if (mSetup.mSlaveMode)
        SlaveStop();
    mFlowPlaylist = Playlist(Playlist::DefaultReserve, QString());
    if (!mpOmekClient->Stop(mSetup.mFlowMode ? 2 : 0))
        return false;
    return IsConnected() && mpOmekClient->Option("drops=0");
}

bool OmekConnection::Restart(int lastPosition)
{
    if (!IsConnected())
        return false;
    Stop();
    Goto(lastPosition, 0);
    return Start();
}

bool OmekConnection::DummyThread(int slot, bool showBlack)
{
    if (!IsConnected())
        return false;
    const std::vector<ClipParameter> clips(1);
    const ChannelSettings settings;
    bool result = FillSlot(slot, clips, settings, false, SyncEffectList()) &&
                  RunSlot(slot, 0.0, -1, 0, false, -1, OmekTcType(6)) && WaitForEngineRunning();
    if (result && showBlack && !mSetup.mRecordMode && !mSetup.mTranscodeMode)
        Goto(0, 0);
    return result;
}

bool OmekConnection::SetupEngine()
{
    if (!IsConnected())
        return false;
    Stop();
    mVtrMinFrame = 0;
    mVtrMaxFrame = 2147483647;
    SendBufferSizes();
    SendEngineOptions();
    return DummyThread(mSetup.mSlot, true) && SendVtrEmulationSettings() && SendStartEffects();
}

bool OmekConnection::WaitForEngineRunning()
{
    if (!IsConnected())
        return false;
    std::int32_t state = 0, v1, v2, v3, v4, v5;
    bool ok = mpOmekClient->GetState(state, v1, v2, v3, v4, v5);
    for (int polls = 1; (state == 2 || state == 5) && polls < 600; ++polls) {
        if (!ok)
            return false;
        mSleep(100);
        ok = mpOmekClient->GetState(state, v1, v2, v3, v4, v5);
    }
    return ok && (state == 3 || state == 4);
}

bool OmekConnection::IsEngineFinished()
{
    if (!IsConnected())
        return false;
    if (WaitForEngineRunning() || !IsConnected())
        return false;
    std::int32_t state = 0, v1, v2, v3, v4, v5;
    return mpOmekClient->GetState(state, v1, v2, v3, v4, v5) && state == 6;
}

void OmekConnection::CheckDriverVersion()
{
    if (std::getenv("VRELNOWARNINGS"))
        return;
    if (mDriverVersion == mQemDrvVersion)
        return;
    const QString text = QStringLiteral("Video Server is using an incompatible driver version.\n"
                                        "Please install version %1.%2.%3.%4")
                             .arg(kExpectedDriver[0])
                             .arg(kExpectedDriver[1])
                             .arg(kExpectedDriver[2])
                             .arg(kExpectedDriver[3]);
    emit SigMessage(QemCore::MessageDialogHelper(2, "Warning", text.toStdString(), 1, 0, 0, 0, 0));
}

bool OmekConnection::SendChannelStateClientValues(const std::string& text)
{
    if (!mpOmekClient) {
        OMEKCONNECTION_LOG(QemCore::LogWarning, "SetChannelStateCache() called with !GetOmekClient()!",
                           "bc::OmekConnection::SendChannelStateClientValues");
        return false;
    }
    // Nothing is sent through a transport that a time-out closed (see
    // GetChannelState).
    if (!IsConnected())
        return false;
    return mpOmekClient->SetChannelState(text.c_str());
}

// ---- Connect and disconnect --------------------------------------------------------

void OmekConnection::ReadVersions()
{
    std::uint32_t server = 0, parser = 0, daemon = 0, driver = 0, qemdrv = 0, moravent = 0, ostrel = 0;
    mpOmekClient->GetVersions(server, parser, daemon, driver, qemdrv, moravent, ostrel);
    mServerVersion = server;
    mDriverVersion = driver;
    mQemDrvVersion = qemdrv;
    mOstrelVersion = ostrel;
}

bool OmekConnection::Connect(const QString& address)
{
    // An engine client whose transport is down (the engine went away, or a
    // reply timed out) is never connected again: it goes, and a new one is
    // made. A connected one is reused.
    if (!IsConnected())
        Disconnect();
    SetServerAddress(address);
    if (mEnded) {
        OMEKCONNECTION_LOG(QemCore::LogWarning, "Connect() refused: the connection was ended for good",
                           "bc::OmekConnection::Connect");
        return false;
    }
    if (!mpOmekClient) {
        SetClient(std::make_unique<OmekClient>(address.toUtf8().constData()));
        // Ended while the connection was made: it goes at once.
        if (mEnded)
            mpOmekClient->EndConnection();
    }
    if (IsConnected()) {
        ReadVersions();
        // The user name is read before anything is sent: a system that
        // cannot name the user fails the connection with its reason
        // instead of throwing through the channel worker.
        std::string user;
        try {
            user = mUserNameSource ? mUserNameSource() : std::string();
        } catch (const std::exception& error) {
            const std::string text = std::string("Connect() failed: ") + error.what();
            OMEKCONNECTION_LOG(QemCore::LogError, text.c_str(), "bc::OmekConnection::Connect");
            mpOmekClient->Bye();
            SetClient(nullptr);
            ResetConnectionState();
            return false;
        }
        // The peer description of the transport is its local end: this
        // client's own address, as identification asks for.
        mIdentity.ip = mpOmekClient->GetPeerDescription();
        mIdentity.system = vastrelon::Utilities::GetHostName();
        mIdentity.user = user;
        mpOmekClient->Identify(mIdentity.ip.c_str(), mIdentity.system.c_str(), mIdentity.user.c_str());
        mEngineReady = SetupEngine();
        if (IsConnected())
            ReadVersions();
        mFlowDisplayLag = 12;
        mFileThreads = 4;
    }
    return IsConnected();
}

void OmekConnection::ResetConnectionState()
{
    mSetup.mFrameRate = 30.0;
    mSetup.mSlot = 0;
    mActiveSlot = 0;
    mEngineReady = false;
    mServerVersion = mQemDrvVersion = mDriverVersion = mOstrelVersion = 0;
    mVtrMinFrame = 0;
    mVtrMaxFrame = 2147483647;
    mSetup.mDropFrame = false;
    mStillDisplay = false;
    mSetup.mTransformMode = false;
    mFlowPlaylist = Playlist(Playlist::DefaultReserve, QString());
}

bool OmekConnection::Disconnect()
{
    bool result = true;
    if (IsConnected()) {
        Stop();
        int waited = 0;
        for (;;) {
            std::int32_t state = 0, v1, v2, v3, v4, v5;
            const bool ok = mpOmekClient->GetState(state, v1, v2, v3, v4, v5);
            mSleep(50);
            waited += 50;
            if (!ok)
                break;  // the engine is no longer reachable
            if (waited >= 3000) {
                result = false;
                break;
            }
            if (state == 1)
                break;
        }
        mpOmekClient->Bye();
    }
    SetClient(nullptr);
    ResetConnectionState();
    return result;
}

void OmekConnection::EndConnection()
{
    {
        std::lock_guard<std::mutex> end(mEndLock);
        mEnded = true;
    }
    mEndWake.notify_all();
    std::lock_guard<std::mutex> guard(mClientLock);
    if (mpOmekClient)
        mpOmekClient->EndConnection();
}

bool OmekConnection::WaitUnlessEnded(int ms)
{
    std::unique_lock<std::mutex> end(mEndLock);
    return !mEndWake.wait_for(end, std::chrono::milliseconds(std::max(ms, 0)), [this] { return mEnded.load(); });
}

void OmekConnection::SetClient(std::unique_ptr<OmekClient> client)
{
    {
        std::lock_guard<std::mutex> guard(mClientLock);
        mpOmekClient.swap(client);
    }
    // The one it replaces goes outside the lock.
}

}  // namespace bc
