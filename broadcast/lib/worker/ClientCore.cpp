// Construction, connect and disconnect of the channel worker.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "broadcast/lib/values/LocalSettings.h"
#include "broadcast/lib/content/ContentPort.h"
#include "omek/client/OmekClient.h"

#include <QDomDocument>
#include <QMetaMethod>
#include <QMutexLocker>
#include <QSet>
#include <QThread>

namespace bc {

namespace {

constexpr int kKickOutWaitMs = 250;

QString Quoted(const QString& text)
{
    return QStringLiteral("\"") + text + QStringLiteral("\".");
}

}  // namespace

ClientCore::ClientCore(const cms::OmekServerServiceStatus& server, DecoderThread* decoder) : mCtx(server, decoder)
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
    // Every notice publishes the snapshot before any other receiver hears
    // it: whoever reads the channel on a notice reads the state it tells of.
    // The figures of a tick (positions, timecodes, levels, drops, storage,
    // VTR and VDCP reports) carry what they tell and change nothing the
    // snapshot holds; the poll publishes once at its end.
    static const QSet<QByteArray> kFigures = {
        "SigPosition",      "SigTimecode",         "SigAudioPeaks", "SigFramesDropped", "SigAncDropped",
        "SigAudioDropped",  "SigMultiDestDropped", "SigResetDrops", "SigDiskCapacity",  "SigVdcpInfo",
        "SigVtrPosition",   "SigVtrStatus",
    };
    const QMetaObject& meta = ClientCore::staticMetaObject;
    const QMetaMethod publish = meta.method(meta.indexOfSlot("SlotPublishBeforeNotice()"));
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod signal = meta.method(i);
        if (signal.methodType() == QMetaMethod::Signal && !kFigures.contains(signal.name()))
            connect(this, signal, this, publish, Qt::DirectConnection);
    }
    connect(this, &ClientCore::SigReconnect, this, &ClientCore::OnConnect);
    connect(&mCtx.omek, &OmekConnection::SigMessage, this, &ClientCore::SigMessage);
    // The areas' signals are the worker's own.
    connect(&mVtr, &ChannelVtr::SigVtrStatus, this, &ClientCore::SigVtrStatus, Qt::DirectConnection);
    connect(&mVtr, &ChannelVtr::SigVtrTapeRemoved, this, &ClientCore::SigVtrTapeRemoved, Qt::DirectConnection);
    connect(&mVtr, &ChannelVtr::SigVtrTapeInserted, this, &ClientCore::SigVtrTapeInserted, Qt::DirectConnection);
    connect(&mVtr, &ChannelVtr::SigVtrPosition, this, &ClientCore::SigVtrPosition, Qt::DirectConnection);
    connect(&mVtr, &ChannelVtr::SigVtrCommandDone, this, &ClientCore::SigVtrCommandDone, Qt::DirectConnection);
    connect(&mVtr, &ChannelVtr::SigVtrStepDone, this, &ClientCore::SigVtrStepDone, Qt::DirectConnection);
    connect(&mPublisher, &ChannelPublisher::SigResetDrops, this, &ClientCore::SigResetDrops, Qt::DirectConnection);
    connect(&mPublisher, &ChannelPublisher::SigFramesDropped, this, &ClientCore::SigFramesDropped,
            Qt::DirectConnection);
    connect(&mPublisher, &ChannelPublisher::SigAncDropped, this, &ClientCore::SigAncDropped, Qt::DirectConnection);
    connect(&mPublisher, &ChannelPublisher::SigAudioDropped, this, &ClientCore::SigAudioDropped,
            Qt::DirectConnection);
    connect(&mPublisher, &ChannelPublisher::SigMultiDestDropped, this, &ClientCore::SigMultiDestDropped,
            Qt::DirectConnection);
    connect(&mPublisher, &ChannelPublisher::SigDiskCapacity, this, &ClientCore::SigDiskCapacity, Qt::DirectConnection);
    connect(&mPublisher, &ChannelPublisher::SigMessage, this, &ClientCore::SigMessage, Qt::DirectConnection);
    connect(&mRecorder, &ChannelRecorder::SigMessage, this, &ClientCore::SigMessage, Qt::DirectConnection);
    connect(&mTransport, &ChannelTransport::SigState, this, &ClientCore::SigState, Qt::DirectConnection);
    connect(&mTransport, &ChannelTransport::SigClipChanged, this, &ClientCore::SigClipChanged, Qt::DirectConnection);
    connect(&mTransport, &ChannelTransport::SigPlaylistChanged, this, &ClientCore::SigPlaylistChanged,
            Qt::DirectConnection);
    connect(&mTransport, &ChannelTransport::SigPlayoutClipChanged, this, &ClientCore::SigPlayoutClipChanged,
            Qt::DirectConnection);
    connect(&mTransport, &ChannelTransport::SigGotoDone, this, &ClientCore::SigGotoDone, Qt::DirectConnection);
    connect(&mTransport, &ChannelTransport::SigTimecode, this, &ClientCore::SigTimecode, Qt::DirectConnection);
    connect(&mTransport, &ChannelTransport::SigVdcpInfo, this, &ClientCore::SigVdcpInfo, Qt::DirectConnection);
    // Another playlist entry plays: the play-out clip, the playlist and the
    // display aspect of the settings are told in this order.
    connect(
        &mTransport, &ChannelTransport::SigEntryChanged, this,
        [this] {
            emit SigPlayoutClipChanged();
            emit SigPlaylistChanged();
            emit SigAspectRatio(mSetup.GetDisplayAspect());
        },
        Qt::DirectConnection);
    connect(&mSetup, &ChannelSetup::SigLostPreset, this, &ClientCore::SigLostPreset, Qt::DirectConnection);
    connect(&mSetup, &ChannelSetup::SigAspectRatio, this, &ClientCore::SigAspectRatio, Qt::DirectConnection);
    connect(&mSetup, &ChannelSetup::SigModeChanged, this, &ClientCore::SigModeChanged, Qt::DirectConnection);
    connect(&mSetup, &ChannelSetup::SigMOSSettingsChanged, this, &ClientCore::SigMOSSettingsChanged,
            Qt::DirectConnection);
    connect(&mSetup, &ChannelSetup::SigMessage, this, &ClientCore::SigMessage, Qt::DirectConnection);
    connect(&mRecorder, &ChannelRecorder::SigPlayoutClipChanged, this, &ClientCore::SigPlayoutClipChanged,
            Qt::DirectConnection);
    connect(&mRecorder, &ChannelRecorder::SigTranscodeClipChanged, this, &ClientCore::SigTranscodeClipChanged,
            Qt::DirectConnection);
    connect(&mTransformer, &ChannelTransformer::SigMessage, this, &ClientCore::SigMessage, Qt::DirectConnection);
    connect(&mTransformer, &ChannelTransformer::SigTranscodeClipChanged, this, &ClientCore::SigTranscodeClipChanged,
            Qt::DirectConnection);
    connect(&mTransformer, &ChannelTransformer::SigTranscodeFinished, this, &ClientCore::SigTranscodeFinished,
            Qt::DirectConnection);
    // The worker's steps that a transform runs between its own.
    ChannelTransformer::WorkerSteps transformSteps;
    transformSteps.prepareRecordClip = [this](ClipParameter& clip, const ChannelSettings& channel,
                                              const RecordSettings& record) {
        return PrepareRecordClip(clip, channel, record, !mSetup.IsApplyingSettings());
    };
    transformSteps.fitAudioChannels = [this](ClipParameter& clip, const RecordSettings& record, std::uint32_t mask) {
        mSetup.FitAudioChannels(clip, record, mask);
    };
    transformSteps.setupEngineChannel = [this](bool outputSide) { mSetup.SetupEngineChannel(outputSide); };
    transformSteps.movePreview = [this](int frame) { MovePreview(frame, 0); };
    transformSteps.updateTimecode = [this] { UpdateTimecode(); };
    transformSteps.writeMetaClip = [this](ClipParameter& clip) { WriteTransformMetaClip(clip); };
    mTransformer.SetWorkerSteps(std::move(transformSteps));
    connect(&mPlayout, &ChannelPlayout::SigMessage, this, &ClientCore::SigMessage, Qt::DirectConnection);
    connect(&mPlayout, &ChannelPlayout::SigPlaylistItemsFailed, this, &ClientCore::SigPlaylistItemsFailed,
            Qt::DirectConnection);
    connect(&mPlayout, &ChannelPlayout::SigPlayoutClipChanged, this, &ClientCore::SigPlayoutClipChanged,
            Qt::DirectConnection);
    connect(&mPlayout, &ChannelPlayout::SigPlaylistChanged, this, &ClientCore::SigPlaylistChanged,
            Qt::DirectConnection);
    connect(&mPlayout, &ChannelPlayout::SigClipChanged, this, &ClientCore::SigClipChanged, Qt::DirectConnection);
    connect(&mPlayout, &ChannelPlayout::SigState, this, &ClientCore::SigState, Qt::DirectConnection);
    // The steps the play-out area takes from the rest of the worker.
    ChannelPlayout::Steps playoutSteps;
    playoutSteps.scanClip = [this](ClipParameter& clip) { return mRecorder.UpdateClipFiles(clip, false, 0); };
    playoutSteps.checkAvLength = [this](const ClipParameter& clip) { return CheckAvLength(clip); };
    playoutSteps.movePreview = [this](int frame, int field) { MovePreview(frame, field); };
    playoutSteps.applyInOut = [this](int position) { mTransport.ApplyInOut(position); };
    playoutSteps.setPlaylist = [this](const Playlist& playlist) { SetPlaylist(playlist); };
    mPlayout.SetSteps(std::move(playoutSteps));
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
    mTimer.stop();
    QMutexLocker lock(&mCtx.mutex);
    OnDisconnect();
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

void ClientCore::Message(int type, const QString& caption, const QString& text)
{
    emit SigMessage(QemCore::MessageDialogHelper(type, caption.toStdString(), text.toStdString(), 1, 0, 0, 0, 0));
}

void ClientCore::PlaylistError(const QString& text)
{
    // Also from a step that lets the lock go around its engine calls.
    QMutexLocker lock(&mCtx.mutex);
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


void ClientCore::NotAvailable(const char* operation) const
{
    const QString text = QStringLiteral("%1 is not available yet").arg(QString::fromLatin1(operation));
    CLIENTCORE_LOG(QemCore::LogWarning, 0, text.toUtf8().constData(), operation);
}

void ClientCore::OnConnect(const QString& address, bool kickOut, bool headless, const QDomElement& project)
{
    // The connect takes the lock for what it reads and writes (the
    // connection's state, the settings copied to the engine layer, the
    // raster and file format lists, the headless flag) and talks to the
    // engine without it; a caller's hold stays. A disconnect or another
    // connect that came meanwhile drops the rest (logged).
    QMutexLocker lock(&mCtx.mutex);
    const std::uint64_t connection = ++mConnectGeneration;
    const bool kick = kickOut && mCtx.omek.IsConnected();
    lock.unlock();
    // Takes the lock again: false, with the lock let go, when the channel's
    // connection is no longer the one this call made.
    const auto current = [&](const char* step) {
        lock.relock();
        if (mConnectGeneration == connection)
            return true;
        lock.unlock();
        CLIENTCORE_LOG(QemCore::LogNotice, 0,
                       (std::string("a disconnect or another connect came while the connect ") + step +
                        ": the rest is dropped")
                           .c_str(),
                       "bc::ClientCore::OnConnect");
        return false;
    };
    if (kick) {
        mCtx.omek.KickOut(-1);
        mCtx.sleep(kKickOutWaitMs);
    }
    if (!current("kicked the channel's holder out"))
        return;
    ResetConnectionState();
    CopySettingsToOmek();
    PrepareOmekModes();
    mConnectAddress = address;
    lock.unlock();

    const bool connected = mCtx.omek.Connect(address);
    if (!current("opened the engine's connection"))
        return;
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
        lock.unlock();
        mCtx.omek.CheckDriverVersion();
        if (!current("checked the driver's version"))
            return;
        mTimer.start();
        // The engine's reads fill copies of the channel's lists, which
        // become the channel's as the reads left them.
        QemCore::RasterList rasters = mCtx.rasterList;
        lock.unlock();
        const bool rastersRead = mCtx.omek.WithClient([&rasters](OmekClient& c) { return c.GetRasterList(rasters); });
        if (!current("read the raster list"))
            return;
        mCtx.rasterList = rasters;
        if (!rastersRead)
            Message(3, QStringLiteral("Error"),
                    QStringLiteral("Cannot retrieve raster list from server ") + Quoted(address));
        std::vector<std::shared_ptr<OmekFileFormat>> formats = mCtx.fileFormats;
        lock.unlock();
        const bool formatsRead = mCtx.omek.WithClient([](OmekClient& c) { return c.GetFileFormatList(true); }) &&
                                 mCtx.omek.GetFileFormatListCopy(formats);
        if (!current("read the file format list"))
            return;
        mCtx.fileFormats = formats;
        if (formatsRead) {
            mCtx.settings.mExtMetadata = ExtMetadataSettings(mCtx.fileFormats);
        } else {
            Message(3, QStringLiteral("Error"),
                    QStringLiteral("Cannot retrieve file format list from server ") + Quoted(address));
        }
        lock.unlock();
        OmekClient* client = mCtx.omek.GetOmekClient();
        if (!client || !mCtx.omek.IsConnected() || !client->SetKeepAlive(true))
            CLIENTCORE_LOG(QemCore::LogImportant, 0, "Could not set keepalive mode!", "bc::ClientCore::OnConnect");
        if (!current("set the keepalive mode"))
            return;
        // The settings set and the mode change take the lock for each of
        // their steps: they get a copy of the settings, not this call's hold.
        const CoreSettings settings = mCtx.settings;
        lock.unlock();
        OnChangeCoreSettings(settings, true);
        if (!current("set the channel up"))
            return;
        lock.unlock();
        Omek::Scrubbing hints;
        hints.isForward = true;
        hints.absSpeed = 0.0;
        hints.isFrameAccurate = true;
        hints.isContinuousPlay = false;
        hints.audioMayBeSkipped = false;
        hints.ancMayBeSkipped = false;
        hints.settingsAreValid = true;
        mCtx.omek.UpdateRandomAccessOptions(hints);
        if (!current("sent the random-access options"))
            return;
        mHeadless = headless;
        lock.unlock();
        mPublisher.ReadEngineState();
        if (!current("read the engine's status"))
            return;
        emit SigConnected(address, mCtx.omek.IsEngineReady(), project);
        return;
    }

    // The engine did not start the channel for us: its reason, then who
    // holds the channel.
    const std::string reply = mCtx.omek.GetLastReply();
    if (!reply.empty())
        CLIENTCORE_LOG(QemCore::LogImportant, 0, ("Channel not started: " + reply).c_str(),
                       "bc::ClientCore::OnConnect");
    lock.unlock();
    OmekClient::WhoisResult holder;
    OmekClient* client = mCtx.omek.GetOmekClient();
    const bool held = client && client->Whois(-1, holder) && holder.found;
    if (!current("asked who holds the channel"))
        return;
    if (held) {
        if (headless && kickOut) {
            // A take-over re-enters this slot; a channel that is taken back
            // at once would otherwise loop for ever, so the tries in a row
            // are bounded.
            if (mTakeOvers < kMaxTakeOvers) {
                lock.unlock();
                const bool kicked = mCtx.omek.KickOut(-1);
                if (!current("kicked the channel's holder out"))
                    return;
                if (kicked) {
                    ++mTakeOvers;
                    lock.unlock();
                    emit SigReconnect(address, kickOut, headless, project);
                    return;
                }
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
            lock.unlock();
            OnDisconnect();
            return;
        }
    }
    mTakeOvers = 0;
    Message(0, QStringLiteral("Info"),
            QStringLiteral("Cannot connect to video channel.\nThe device might be in use by another application."));
    lock.unlock();
    OnDisconnect();
}

void ClientCore::OnDisconnect()
{
    QMutexLocker lock(&mCtx.mutex);
    // A connect still on its way drops the rest of its steps.
    ++mConnectGeneration;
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

void ClientCore::OnNotifyIdle()
{
    emit SigIdle();
}

}  // namespace bc
