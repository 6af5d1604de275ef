// Construction, connect and disconnect of the channel worker.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "broadcast/lib/values/LocalSettings.h"
#include "cms/browser/core/system/ContentProvider.h"
#include "omek/client/OmekClient.h"

#include <QDomDocument>
#include <QMutexLocker>
#include <QThread>

namespace bc {

namespace {

constexpr int kKickOutWaitMs = 250;

QString Quoted(const QString& text)
{
    return QStringLiteral("\"") + text + QStringLiteral("\".");
}

}  // namespace

ClientCore::ClientCore(const cms::OmekServerServiceStatus& server, DecoderThread* decoder)
    : mSleep([](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }),
      mOmek(nullptr, decoder),
      mPlaylist(Playlist::DefaultReserve, QString()),
      mServerStatus(server)
{
    // The engine command layer and the timers go with the worker when it
    // moves into its channel thread.
    mOmek.setParent(this);
    ResetConnectionState();
    connect(this, &ClientCore::SigReconnect, this, &ClientCore::OnConnect);
    connect(&mOmek, &OmekConnection::SigMessage, this, &ClientCore::SigMessage);
    CopySettingsToOmek();
    mTimer.setSingleShot(true);
    mTimer.setInterval(mTimerInterval);
    connect(&mTimer, &QTimer::timeout, this, &ClientCore::OnTimer);
    QueryContentSystem();
    mScrubTimer.setSingleShot(true);
    connect(&mScrubTimer, &QTimer::timeout, this, &ClientCore::SlotResetScrubbingFollowUp);
}

ClientCore::~ClientCore()
{
    mScrubTimer.stop();
    mTimer.stop();
    QMutexLocker lock(&mMutex);
    OnDisconnect();
}

void ClientCore::ResetConnectionState()
{
    mSpeed = 0.0;
    mClipOpen = mRunning = mRecording = mTranscodeRunning = mTransWrapping = false;
    mFrameReplaceMode = false;
    mTransformTag = 0;
    mSyncLocked = true;
    mFlatFrame = mLastFlatFrame = -1;
    mFrameId = mLastFrameId = -1;
    mPosition = mLastPosition = -1;
    mField = mLastField = 0;
    mClipId = -1;
    mStalled = 0;
    mDepth = -1;
    mTlParams.Reset(false);
    mCoreSettings.mGenericTcOffset = -1;
    mTimecode = mLastTimecode = mStopPosition = -1;
    mVtrPosition = mLastVtrPosition = -1;
    mVtrPositionFlags = -1;
    mVtrIn = mVtrOut = -1;
    // The cued flag of a VTR edit (flag 1) and a pending tape insertion
    // outlive a reconnect.
    mAutoEditFlags[0] = mAutoEditFlags[2] = mAutoEditFlags[3] = false;
    mSlaveRecPreset = -1;
    mSavedInputRaster = -1;
    mApplyingSettings = false;
    mStorageCheckElapsed = 0;
    mStorageWarnLevel = 0;
    mCapacities.assign(1, {-1, -1});
    mLastCapacities.assign(1, {-1, -1});
    mVdcpInfo.clear();
    mLastVdcpInfo.clear();
    mVdcpLoopCount = 0;
    mVdcpSpeed = 0;
    mFlowUid = mLastFlowUid = OmekFlowUid(-1);
    mFlowPosition = -1.0;
    mDropFigures = DropFigures();
    mPlaylist = Playlist(Playlist::DefaultReserve, QString());
    mProtocol = 0;
    mProtocolText.clear();
}

void ClientCore::CopySettingsToOmek()
{
    mOmek.mVdcpSettings = mCoreSettings.mVdcp;
    mOmek.mGangSettings = mCoreSettings.mGang;
}

void ClientCore::PrepareOmekModes()
{
    const bool input = IsInputActive();
    mOmek.mSlot = input ? mSlotRecord : mSlotDummy;
    mOmek.mRecordMode = IsIngestMode();
    mOmek.mSlaveMode = IsSlaveMode() && !IsPaWMode();
    mOmek.mTranscodeMode = input;
}

void ClientCore::Message(int type, const QString& caption, const QString& text)
{
    emit SigMessage(QemCore::MessageDialogHelper(type, caption.toStdString(), text.toStdString(), 1, 0, 0, 0, 0));
}

void ClientCore::PlaylistError(const QString& text)
{
    mPlaylist.AddError(text);
}

void ClientCore::QueryContentSystem()
{
    cms::ContentProvider& provider = cms::ContentProvider::Instance();
    // The answer comes back through the channel client as a configuration
    // notice; an empty configuration asks for every proxy entry.
    QDomDocument document;
    cms::ConfigJobProxy().toXml(document);
    emit provider.SendQuery(GetPeerNameByIp(QString::fromStdString(mServerStatus.mHostAddress)), document);
    connect(&provider, &cms::ContentProvider::UpdatedContent, this, &ClientCore::OnContentUpdated);
}


void ClientCore::NotAvailable(const char* operation) const
{
    const QString text = QStringLiteral("%1 is not available yet").arg(QString::fromLatin1(operation));
    CLIENTCORE_LOG(QemCore::LogWarning, 0, text.toUtf8().constData(), operation);
}

void ClientCore::OnConnect(const QString& address, bool kickOut, bool headless, const QDomElement& project)
{
    QMutexLocker lock(&mMutex);
    if (kickOut && mOmek.IsConnected()) {
        mOmek.KickOut(-1);
        mSleep(kKickOutWaitMs);
    }
    ResetConnectionState();
    CopySettingsToOmek();
    PrepareOmekModes();
    mConnectAddress = address;

    if (!mOmek.Connect(address)) {
        mTakeOvers = 0;
        Message(3, QStringLiteral("Error"),
                QStringLiteral("Cannot connect to the I/O channel.\nEither the specified server could not be found "
                               "or does not provide the selected I/O channel."));
        OnDisconnect();
        return;
    }

    if (mOmek.mEngineReady) {
        mTakeOvers = 0;
        mOmek.CheckDriverVersion();
        mTimer.start();
        if (!mOmek.GetRasterList(mRasterList))
            Message(3, QStringLiteral("Error"),
                    QStringLiteral("Cannot retrieve raster list from server ") + Quoted(address));
        if (mOmek.GetFileFormatList(true) && mOmek.GetFileFormatListCopy(mFileFormats)) {
            mCoreSettings.mExtMetadata = ExtMetadataSettings(mFileFormats);
        } else {
            Message(3, QStringLiteral("Error"),
                    QStringLiteral("Cannot retrieve file format list from server ") + Quoted(address));
        }
        OmekClient* client = mOmek.GetOmekClient();
        if (!client || !mOmek.IsConnected() || !client->SetKeepAlive(true))
            CLIENTCORE_LOG(QemCore::LogImportant, 0, "Could not set keepalive mode!", "bc::ClientCore::OnConnect");
        OnChangeCoreSettings(mCoreSettings, true);
        Omek::Scrubbing hints;
        hints.isForward = true;
        hints.absSpeed = 0.0;
        hints.isFrameAccurate = true;
        hints.isContinuousPlay = false;
        hints.audioMayBeSkipped = false;
        hints.ancMayBeSkipped = false;
        hints.settingsAreValid = true;
        mOmek.UpdateRandomAccessOptions(hints);
        mHeadless = headless;
        emit SigConnected(address, mOmek.mEngineReady, project);
        return;
    }

    // The engine did not start the channel for us: its reason, then who
    // holds the channel.
    const std::string reply = mOmek.GetLastReply();
    if (!reply.empty())
        CLIENTCORE_LOG(QemCore::LogImportant, 0, ("Channel not started: " + reply).c_str(),
                       "bc::ClientCore::OnConnect");
    OmekClient::WhoisResult holder;
    OmekClient* client = mOmek.GetOmekClient();
    if (client && client->Whois(-1, holder) && holder.found) {
        if (headless && kickOut) {
            // A take-over re-enters this slot; a channel that is taken back
            // at once would otherwise loop for ever, so the tries in a row
            // are bounded.
            if (mTakeOvers < kMaxTakeOvers && mOmek.KickOut(-1)) {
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
    QMutexLocker lock(&mMutex);
    const bool wasConnected = mOmek.IsConnected();
    mTimer.stop();
    if (wasConnected) {
        mOmek.Stop();
        ResetDrops();
    }
    // Also an engine client whose transport went down goes, so that the
    // next connect opens a new connection.
    mOmek.Disconnect();
    ResetConnectionState();
    if (wasConnected && !mHeadless) {
        emit SigState();
        emit SigClipChanged();
        emit SigOutputSettingsChanged(mCoreSettings.mOutput);
        emit SigInputSettingsChanged(mCoreSettings.mInput);
        emit SigPosition(-1);
        emit SigTimecode(-1, 0);
        emit SigAudioPeaks(QVector<double>());
        emit SigDiskCapacity(-1, -1);
        emit SigVdcpInfo(QString());
        emit SigSyncLocked();
    }
    const vastrelon::NetAddress& engine = mOmek.GetServerAddress();
    emit SigDisconnected(QStringLiteral("tcp:") + QString::fromStdString(engine.ToString()) + QStringLiteral(":") +
                         QString::number(engine.Port()));
}

void ClientCore::OnNotifyIdle()
{
    emit SigIdle();
}

}  // namespace bc
