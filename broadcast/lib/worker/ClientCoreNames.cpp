// Clip names of recordings: the naming options with the token values of one
// clip (resolution, formats, frame rate, date and time, server and channel),
// a meta clip path in a folder that does not exist yet, and the chunking
// settings the engine gets for the next recording.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"

#include <QDate>
#include <QMutexLocker>
#include <QTime>

#include <mutex>

namespace bc {

namespace {

std::mutex gChannelNameLock;
std::function<QString(const QString&)>& ChannelNameSource()
{
    static std::function<QString(const QString&)> source;
    return source;
}

// The token name of a token index of the naming options.
QString TokenName(int index)
{
    return QString::fromStdString(QemCore::NameOf(NamePathOptionsSettings::TokenNames(), index));
}

}  // namespace

void ClientCore::SetChannelNameSource(std::function<QString(const QString& address)> source)
{
    std::lock_guard<std::mutex> guard(gChannelNameLock);
    ChannelNameSource() = std::move(source);
}

QString ClientCore::GetChannelName() const
{
    const QString address = QStringLiteral("tcp:") + QString::fromStdString(mCtx.server.mHostAddress) +
                            QLatin1Char(':') + QString::number(mCtx.server.mPort);
    std::function<QString(const QString&)> source;
    {
        std::lock_guard<std::mutex> guard(gChannelNameLock);
        source = ChannelNameSource();
    }
    return source ? source(address) : QString();
}

NamePathOptionsData ClientCore::MakeNameTokens(const ClipParameter& clip) const
{
    QMutexLocker lock(&mCtx.mutex);
    NamePathOptionsData tokens(mCtx.settings.mNamePathOptions);
    // Date and time are read for each token on its own, as the user's
    // clock shows them.
    const QString values[] = {
        QStringLiteral("%1x%2").arg(clip.mSizeX).arg(clip.mSizeY),
        clip.mVideoFormatEx,
        clip.mVideoFormat,
        QString::number(clip.mFrameRate, 'f', 3),
        QDate::currentDate().toString(QStringLiteral("yyyyMMdd")),
        QDate::currentDate().toString(QStringLiteral("yyMMdd")),
        QDate::currentDate().toString(QStringLiteral("ddMMyyyy")),
        QString::fromStdString(mCtx.server.mHostAddress),
        GetChannelName(),
        QTime::currentTime().toString(QStringLiteral("hhmm")),
        QTime::currentTime().toString(QStringLiteral("hhmmss")),
    };
    for (int i = 0; i < static_cast<int>(sizeof values / sizeof values[0]); ++i)
        tokens.mTokens.insert(TokenName(i), values[i]);
    return tokens;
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
    mCtx.omek.mClipChunking = chunking;
}

}  // namespace bc
