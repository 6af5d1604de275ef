// Construction, connect and disconnect of the channel worker.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "broadcast/lib/values/LocalSettings.h"
#include "broadcast/lib/content/ContentPort.h"
#include "omek/client/OmekClient.h"

#include <QDomDocument>
#include <QThread>

namespace bc {

namespace {

constexpr int kKickOutWaitMs = 250;

QString Quoted(const QString& text)
{
    return QStringLiteral("\"") + text + QStringLiteral("\".");
}

}  // namespace

ClientCore::ClientCore(const cms::OmekServerServiceStatus& server)
    : mCtx(server, this), mHandle(new ClientCoreHandle(*this, mPublisher.Published()))
{
    // The engine command layer, the areas that are objects and the timers
    // go with the worker when it moves into its channel thread.
    mCtx.omek.setParent(this);
    mTransport.setParent(this);
    mSetup.setParent(this);
    mVtr.setParent(this);
    mPublisher.setParent(this);
    mRecorder.setParent(this);
    mTransformer.setParent(this);
    mPlayout.setParent(this);
    ResetConnectionState();
    // Every notice of a change of state publishes the snapshot before any
    // other receiver hears it: whoever reads the channel on a notice reads
    // the state it tells of (the figures of a tick do not: ChannelNotices.h).
    ConnectToStateNotices(this, [this] { PublishBeforeNotice(); });
    connect(this, &ClientCore::SigReconnect, this, &ClientCore::OnConnect);
    // The engine command layer sits below the worker: its messages are the
    // worker's.
    connect(&mCtx.omek, &OmekConnection::SigMessage, this, &ClientCore::SigMessage);
    mTransformer.SetSteps(*this);
    mPlayout.SetSteps(*this);
    CopySettingsToOmek();
    // Named, so that a test can find the poll timer among the worker's children.
    mTimer.setObjectName(QStringLiteral("poll"));
    mTimer.setSingleShot(true);
    mTimer.setInterval(mPoll.TimerInterval());
    connect(&mTimer, &QTimer::timeout, this, &ClientCore::OnTimer);
    QueryContentSystem();
    PublishSnapshot();
}

ClientCore::~ClientCore()
{
    // Made, driven and destroyed on its thread: from here on nothing is
    // queued to the worker, and what was queued goes with it unrun.
    CheckOnChannelThread(mCtx);
    mHandle->Close();
    mTimer.stop();
    OnDisconnect();
    mHandle->Gone();
}

void ClientCore::ResetConnectionState()
{
    mCtx.ResetConnectionState();
    mSetup.Reset();
    mTransport.Reset();
    mVtr.Reset();
    mPoll.Reset();
    mPublisher.Reset();
    mRecorder.Reset();
    mTransformer.Reset();
}

void ClientCore::CopySettingsToOmek()
{
    EngineSetup setup = mCtx.omek.GetSetup();
    setup.mVdcpSettings = mCtx.settings.mVdcp;
    setup.mGangSettings = mCtx.settings.mGang;
    mCtx.omek.ApplySetup(setup);
}

void ClientCore::PrepareOmekModes()
{
    const bool input = IsInputActive();
    EngineSetup setup = mCtx.omek.GetSetup();
    setup.mSlot = input ? mCtx.engineSlots.record : mCtx.engineSlots.dummy;
    setup.mRecordMode = IsIngestMode();
    setup.mSlaveMode = IsSlaveMode() && !IsPaWMode();
    setup.mTranscodeMode = input;
    mCtx.omek.ApplySetup(setup);
}

void ClientCore::PlaylistError(const QString& text)
{
    mCtx.playlist.AddError(text);
}

void ClientCore::QueryContentSystem()
{
    ContentPort& port = ContentPort::Current();
    // The answer comes back through the channel client as a configuration
    // notice; an empty configuration asks for every proxy entry.
    QDomDocument document;
    cms::ConfigJobProxy().toXml(document);
    port.SendQuery(GetPeerNameByIp(QString::fromStdString(mCtx.server.mHostAddress)), document);
    connect(&port, &ContentPort::SigUpdatedContent, this, &ClientCore::OnContentUpdated);
}

void ClientCore::OnConnect(const QString& address, bool kickOut, bool headless, const QDomElement& project)
{
    CheckOnChannelThread(mCtx);
    if (kickOut && mCtx.omek.IsConnected()) {
        mCtx.omek.KickOut(-1);
        mCtx.Sleep(kKickOutWaitMs);
    }
    ResetConnectionState();
    CopySettingsToOmek();
    PrepareOmekModes();
    mConnectAddress = address;

    const bool connected = mCtx.omek.Connect(address);
    // Who the engine now names as this channel's holder, for the owner.
    if (!mCtx.omek.GetIdentity().IsEmpty())
        mHandle->SetIdentity(mCtx.omek.GetIdentity());
    if (!connected) {
        mTakeOvers = 0;
        Message(3, QStringLiteral("Error"),
                QStringLiteral("Cannot connect to the I/O channel.\nEither the specified server could not be found "
                               "or does not provide the selected I/O channel."));
        OnDisconnect();
        return;
    }

    if (mCtx.omek.IsEngineReady()) {
        mTakeOvers = 0;
        mCtx.omek.CheckDriverVersion();
        mTimer.start();
        if (!mCtx.omek.WithClient([this](OmekClient& c) { return c.GetRasterList(mCtx.rasterList); }))
            Message(3, QStringLiteral("Error"),
                    QStringLiteral("Cannot retrieve raster list from server ") + Quoted(address));
        if (mCtx.omek.WithClient([](OmekClient& c) { return c.GetFileFormatList(true); }) && mCtx.omek.GetFileFormatListCopy(mCtx.fileFormats)) {
            mCtx.settings.mExtMetadata = ExtMetadataSettings(mCtx.fileFormats);
        } else {
            Message(3, QStringLiteral("Error"),
                    QStringLiteral("Cannot retrieve file format list from server ") + Quoted(address));
        }
        OmekClient* client = mCtx.omek.GetOmekClient();
        if (!client || !mCtx.omek.IsConnected() || !client->SetKeepAlive(true))
            CLIENTCORE_LOG(QemCore::LogImportant, 0, "Could not set keepalive mode!", "bc::ClientCore::OnConnect");
        // A copy: the settings set compares the new set with the live one.
        OnChangeCoreSettings(CoreSettings(mCtx.settings), true);
        Omek::Scrubbing hints;
        hints.isForward = true;
        hints.absSpeed = 0.0;
        hints.isFrameAccurate = true;
        hints.isContinuousPlay = false;
        hints.audioMayBeSkipped = false;
        hints.ancMayBeSkipped = false;
        hints.settingsAreValid = true;
        mCtx.omek.UpdateRandomAccessOptions(hints);
        mHeadless = headless;
        mPublisher.ReadEngineState();
        emit SigConnected(address, mCtx.omek.IsEngineReady(), project);
        return;
    }

    // The engine did not start the channel for us: its reason, then who
    // holds the channel.
    const std::string reply = mCtx.omek.GetLastReply();
    if (!reply.empty())
        CLIENTCORE_LOG(QemCore::LogImportant, 0, ("Channel not started: " + reply).c_str(),
                       "bc::ClientCore::OnConnect");
    OmekClient::WhoisResult holder;
    OmekClient* client = mCtx.omek.GetOmekClient();
    if (client && client->Whois(-1, holder) && holder.found) {
        if (headless && kickOut) {
            // A take-over re-enters this slot; a channel that is taken back
            // at once would otherwise loop for ever, so the tries in a row
            // are bounded.
            if (mTakeOvers < kMaxTakeOvers && mCtx.omek.KickOut(-1)) {
                ++mTakeOvers;
                emit SigReconnect(address, kickOut, headless, project);
                return;
            }
            if (mTakeOvers >= kMaxTakeOvers)
                CLIENTCORE_LOG(QemCore::LogError, mTakeOvers, "Headless take-over given up", "bc::ClientCore::OnConnect");
        } else if (holder.zombie) {
            mTakeOvers = 0;
            emit SigZombie(project);
            return;
        } else {
            mTakeOvers = 0;
            Message(0, QStringLiteral("Information"),
                    QStringLiteral("Cannot connect to I/O channel.\nThe channel is currently in use by the following "
                                   "client:\n\nUser name:\t    ") +
                        QString::fromStdString(holder.user) + QStringLiteral("\nComputer name:\t    ") +
                        QString::fromStdString(holder.system) + QStringLiteral("\nIP address:\t    ") +
                        QString::fromStdString(holder.ip));
            OnDisconnect();
            return;
        }
    }
    mTakeOvers = 0;
    Message(0, QStringLiteral("Info"),
            QStringLiteral("Cannot connect to video channel.\nThe device might be in use by another application."));
    OnDisconnect();
}

void ClientCore::OnDisconnect()
{
    CheckOnChannelThread(mCtx);
    const bool wasConnected = mCtx.omek.IsConnected();
    mTimer.stop();
    if (wasConnected) {
        mCtx.omek.Stop();
        mPublisher.ResetDrops();
    }
    // Also an engine client whose transport went down goes, so that the
    // next connect opens a new connection.
    mCtx.omek.Disconnect();
    ResetConnectionState();
    if (wasConnected && !mHeadless) {
        emit SigState();
        emit SigClipChanged();
        emit SigOutputSettingsChanged(mCtx.settings.mOutput);
        emit SigInputSettingsChanged(mCtx.settings.mInput);
        emit SigPosition(-1);
        emit SigTimecode(-1, 0);
        emit SigAudioPeaks(QVector<double>());
        emit SigDiskCapacity(-1, -1);
        emit SigVdcpInfo(QString());
        emit SigSyncLocked();
    }
    const vastrelon::NetAddress& engine = mCtx.omek.GetServerAddress();
    emit SigDisconnected(QStringLiteral("tcp:") + QString::fromStdString(engine.ToString()) + QStringLiteral(":") +
                         QString::number(engine.Port()));
}

void ClientCore::EndEngineConnection()
{
    mCtx.omek.EndConnection();
}

void ClientCore::OnNotifyIdle()
{
    CheckOnChannelThread(mCtx);
    emit SigIdle();
}

// ---- The steps the areas take from one another

bool ClientCore::ScanClip(ClipParameter& clip)
{
    return mRecorder.UpdateClipFiles(clip, false, 0);
}

void ClientCore::ApplyInOut(int position)
{
    mTransport.ApplyInOut(position);
}

bool ClientCore::PrepareTransformClip(ClipParameter& clip, const ChannelSettings& channel,
                                      const RecordSettings& record)
{
    return PrepareRecordClip(clip, channel, record, !mSetup.IsApplyingSettings());
}

void ClientCore::FitAudioChannels(ClipParameter& clip, const RecordSettings& record, std::uint32_t sourceMask)
{
    mSetup.FitAudioChannels(clip, record, sourceMask);
}

void ClientCore::SetupEngineChannel(bool outputSide)
{
    mSetup.SetupEngineChannel(outputSide);
}

}  // namespace bc
