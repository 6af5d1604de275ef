// Clip names of recordings: the naming options with the token values of one
// clip (resolution, formats, frame rate, date and time, server and channel),
// a meta clip path in a folder that does not exist yet, and the chunking
// settings the engine gets for the next recording.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"

#include <QMutexLocker>

namespace bc {

void ClientCore::SetChannelNameSource(std::function<QString(const QString& address)> source)
{
    ChannelContext::SetChannelNameSource(std::move(source));
}

QString ClientCore::GetChannelName() const
{
    return mCtx.GetChannelName();
}

NamePathOptionsData ClientCore::MakeNameTokens(const ClipParameter& clip) const
{
    return mRecorder.MakeNameTokens(clip);
}

bool ClientCore::MakeMetaClipPath(const QString& folder, const QString& name, QString& path)
{
    QMutexLocker lock(&mCtx.mutex);
    const NamePathOptionsData tokens = MakeNameTokens(ClipParameter());
    const QString base = RemoveFileNameSpecialChars(name.isEmpty() ? QStringLiteral("NewClip") : name);
    const QString tokenised = tokens.BuildName(base);
    path = folder + tokenised + QStringLiteral(".zolt");

    ClipParameter reference;
    if (IsIngestMode())
        reference = mCtx.recordClip;
    else if (IsTranscodeMode())
        reference = GetMetadataClip(true);
    else if (IsPlayOutMode())
        reference = mCtx.playoutClip;
    const std::string avid = AvidOptionsOf(reference);
    if (!mCtx.omek.CheckExists(path, false, reference.mVideoFormat, avid))
        return true;
    int count = 0;
    if (!mCtx.omek.CountFilesWithPrefix(folder + MakeNumberedNameBase(base, tokens), reference.mVideoFormat, count, avid))
        count = 0;
    path = folder + BuildRecordFileName(base, count + 1, tokens, false) + QStringLiteral(".zolt");
    return !mCtx.omek.CheckExists(path, false, reference.mVideoFormat, avid);
}

void ClientCore::ApplyClipChunking(int playlistIndex)
{
    QMutexLocker lock(&mCtx.mutex);
    ClipParameter clip = IsTranscodeMode() ? GetMetadataClip(true) : mCtx.recordClip;
    if (IsTranscodeMode() && IsBatchMode() && IsListMode()) {
        const ClipParameter* item = mCtx.playlist.GetItem(playlistIndex);
        if (item && item->mTranscodeTarget)
            clip = *item->mTranscodeTarget;
    }
    ClipChunkingSettings chunking = mCtx.settings.mIngest.mClipChunking;
    chunking.mMetaClipPath =
        clip.GetRecordFilePath(0, MakeNameTokens(clip), chunking.mMode != ClipChunkingSettings::Off);
    mCtx.SetEngineSetup(&EngineSetup::mClipChunking, chunking);
}

}  // namespace bc
