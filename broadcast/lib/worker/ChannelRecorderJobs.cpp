// What a recording leaves: the metadata jobs of its files (one for a single
// destination, one per destination with its own meta clip, one per chunk of
// a chunked recording), the recorded clip taken over as the playout clip,
// the play-after-write slave started and stopped with the recording, and
// the dropped-frame items of a batch ingest.
#include "broadcast/lib/worker/ChannelRecorder.h"

#include "broadcast/lib/worker/MetadataJobs.h"
#include "cms/browser/core/config/FileNameRules.h"

namespace bc {

QVector<int> ChannelRecorder::TakeDropFrames()
{
    QVector<int> frames;
    frames.swap(mDropFrames);
    return frames;
}

// ---- Play-after-write slave

void ChannelRecorder::StartPlayAfterWriteSlave()
{
    GetPlayAfterWrite().StartSlave(mCtx.recordClip, mCtx.settings.mOutput, mCtx.settings.mRecord);
}

void ChannelRecorder::StopPlayAfterWriteSlave()
{
    GetPlayAfterWrite().StopSlave();
}

// ---- Metadata jobs

void ChannelRecorder::AddMetadataJob(const QString& path, const ClipParameter& clip, const QString& peerId)
{
    GetMetadataHandler().AddJob(path, clip, peerId);
}

QString ChannelRecorder::GetServerPeerId()
{
    return GetMetadataHandler().PeerIdOf(QString::fromStdString(mCtx.server.mHostAddress));
}

void ChannelRecorder::WriteDestinationMetaClip(int index, const QString& peerId, const ClipParameter& clip,
                                               const QString& metaClipPath)
{
    ClipParameter destination = clip;
    destination.mRecordPaths = QStringList(clip.GetRecordPath(index));
    destination.SetVideoNames(QStringList(clip.GetVideoName(index)));
    destination.mAudioNames = QStringList(clip.GetAudioName(index));
    ClipParameter engine = destination;
    engine.SetVideoNames(QStringList(destination.GetEngineVideoFileName(0, true, false)));
    engine.mAudioNames = QStringList(destination.GetEngineAudioFileName(0, true, -1, false));
    UpdateClipFiles(engine, false, 0);
    mCtx.omek.WriteMetaClipFile(std::vector<ClipParameter>{destination}, metaClipPath, mCtx.engineSlots.metaClip, 0);
    AddMetadataJob(destination.GetEngineVideoFileName(0, true, false), destination, peerId);
    AddMetadataJob(metaClipPath, destination, peerId);
}

void ChannelRecorder::AddChunkMetadataJobs(int chunk)
{
    if (chunk < 1)
        return;
    const ClipParameter clip = mCtx.IsTranscodeMode() ? mCtx.GetMetadataClip(true) : mCtx.recordClip;
    // A clip without descriptive metadata has nothing to write: the content
    // system is not asked for the peer.
    if (clip.mDescriptiveMetadata.isEmpty())
        return;
    QString meta = clip.GetRecordFilePath(0, MakeNameTokens(clip), true);
    QString file = clip.GetEngineVideoFileName(0, true, false);
    const QString number = QStringLiteral("%1").arg(chunk, 4, 10, QLatin1Char('0'));
    meta.replace(QStringLiteral("%04v"), number);
    file.replace(QStringLiteral("%%04v"), number);
    const QString peerId = GetServerPeerId();
    AddMetadataJob(file, clip, peerId);
    AddMetadataJob(meta, clip, peerId);
}

// ---- The recorded clip as the playout clip

bool ChannelRecorder::TakeRecordedClipForPlayout()
{
    if (!mCtx.IsIngestMode())
        return false;
    if (mCtx.recordClip.mVideoFormat.contains(QLatin1String("AMTMXF")) ||
        mCtx.settings.mIngest.mClipChunking.mMode != ClipChunkingSettings::Off)
        return false;
    if (mCtx.IsListMode())
        mCtx.settings.mMode =
            ChannelContext::EffectiveMode((mCtx.settings.mMode & ~Mode_t(ChannelMode::List)) | ChannelMode::Clip);
    mCtx.playlist.SetCurrentIndex(-1);
    mCtx.playoutClip = mCtx.recordClip;
    mCtx.playoutClip.mVideoAutoEnable = mCtx.playoutClip.mVideoEnabled;
    mCtx.playoutClip.mAudioAutoEnable = mCtx.playoutClip.mAudioRouting.GetActiveOutputMask() != 0;
    mCtx.settings.mPlayoutOutput = mCtx.settings.mOutput;
    const QString name = mCtx.recordClip.GetRecordFilePath(0, MakeNameTokens(mCtx.recordClip), false);
    mCtx.playoutClip.SetVideoNames(QStringList(mCtx.playoutClip.mVideoEnabled ? name : QString()));
    mCtx.playoutClip.mAudioNames = QStringList(mCtx.playoutClip.mAudioAutoEnable ? name : QString());
    mCtx.playoutClip.mAudioRouting = QemCore::AudioRoutingConfig(0, 16);
    emit mCtx.notices.SigPlayoutClipChanged();
    mCtx.transcodeClip.mRecordFileName = ClipBaseName(cms::GetFileName(name));
    emit mCtx.notices.SigTranscodeClipChanged();
    return true;
}

}  // namespace bc
