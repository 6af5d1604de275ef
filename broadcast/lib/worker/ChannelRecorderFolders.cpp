// Folder checks and the clip file scan of the recording area: a destination
// folder the user typed is made on the server when missing, a meta clip
// folder must exist and be writable, proxy folders are made before an
// ingest, a clip's files are scanned so that its video and audio follow
// what the server holds, and the files and volume of the record clip are
// looked at when a recording starts.
//
// Paths are server paths ("D:\clips", "\\server\share"): they are handled as
// text only and never looked up on this machine.
#include "broadcast/lib/worker/ChannelRecorder.h"

#include "broadcast/lib/content/ClipAvidAccess.h"
#include "broadcast/lib/mos/MOSText.h"

#include <QCoreApplication>

namespace bc {

namespace {

const char* const kPathCheck = "Path check";
const char* const kMetaclipFailed = "Metaclip failed";

// The worker's texts, in the worker's translation context.
QString FolderTr(const char* text)
{
    return QCoreApplication::translate("bc::ClientCore", text);
}

QString FolderQuoted(const QString& path)
{
    return QLatin1Char('"') + path + QLatin1Char('"');
}

// The worker's path map: the first prefix that the path begins with is
// replaced by its mapped form.
QString MapServerPath(const QString& path, const QMap<QString, QString>& map)
{
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        if (!it.key().isEmpty() && path.startsWith(it.key()))
            return it.value() + path.mid(it.key().size());
    return path;
}

QStringList NamesOrEmpty(const QStringList& names)
{
    return names.isEmpty() ? QStringList(QString()) : names;
}

}  // namespace

ClipParameter ChannelRecorder::FolderReferenceClip() const
{
    if (mCtx.IsIngestMode())
        return mCtx.recordClip;
    if (mCtx.IsTranscodeMode())
        return mCtx.GetMetadataClip(true);
    if (mCtx.IsPlayOutMode())
        return mCtx.playoutClip;
    return ClipParameter();
}

void ChannelRecorder::CheckPath(const QString& path)
{
    if (path.isEmpty()) {
        mCtx.notices.Message(2, FolderTr(kPathCheck), FolderTr("The folder name is empty."));
        return;
    }
    if (!mCtx.IsConnected()) {
        mCtx.notices.Message(2, FolderTr(kPathCheck),
                             FolderTr("Cannot find folder ") + FolderQuoted(path) +
                                 FolderTr(".\nPlease connect to a channel first."));
        return;
    }
    const ClipParameter reference = FolderReferenceClip();
    const std::string avid = AvidOptionsOf(reference);
    // A folder that exists is left as it is, writable or not.
    if (mCtx.omek.CheckExists(path, true, reference.mVideoFormat, avid))
        return;
    if (!mCtx.omek.CreateFolder(path, reference.mVideoFormat, avid))
        mCtx.notices.Message(2, FolderTr(kPathCheck),
                             FolderTr("Cannot create folder ") + FolderQuoted(path) + QLatin1Char('.'));
}

bool ChannelRecorder::CheckMetaclipFolder(const QString& path, QString& folder)
{
    folder = normalizePathText(path, true);
    const ClipParameter reference = FolderReferenceClip();
    const std::string avid = AvidOptionsOf(reference);
    bool writable = true;
    if (!mCtx.omek.CheckExists(folder, true, reference.mVideoFormat, avid, &writable)) {
        if (mCtx.omek.CreateFolder(folder, reference.mVideoFormat, avid))
            return true;
        mCtx.notices.Message(3, FolderTr(kMetaclipFailed),
                             FolderTr("Cannot create folder ") + FolderQuoted(folder) + QLatin1Char('.'));
        return false;
    }
    if (!writable) {
        mCtx.notices.Message(3, FolderTr(kMetaclipFailed),
                             FolderTr("Cannot write to folder ") + FolderQuoted(folder) + QLatin1Char('.'));
        return false;
    }
    return true;
}

void ChannelRecorder::EnsureProxyFolders()
{
    const ProxySettings& proxy = mCtx.settings.mProxy;
    for (const QString& name : NamesOrEmpty(mCtx.recordClip.mVideoNames)) {
        if (!proxy.mEnabled || name.isEmpty())
            continue;
        const QString folder = name.left(name.lastIndexOf(QLatin1Char('/')));
        const QString format = GetProxyFileType(proxy.mFileFormat);
        if (mCtx.omek.CheckExists(folder, true, format))
            continue;
        if (!mCtx.omek.CreateFolder(folder, format))
            mCtx.omek.SetProxySlot(-1);
    }
}

bool ChannelRecorder::UpdateClipFiles(ClipParameter& clip, bool clearMissing, int queryFlags)
{
    if (!mCtx.IsConnected())
        return false;
    const QString first = clip.GetVideoName(0);
    if (!first.isEmpty()) {
        UpdateAvidAccessInfoCache(clip, QString::fromStdString(mCtx.server.mHostAddress), false);
        const std::string avid = AvidOptionsOf(clip);
        clip.SetVideoNames(QStringList(MapServerPath(normalizePathText(first, false), mCtx.pathMapping)));
        if (!mCtx.omek.ClipQuery(clip, false, queryFlags != 0)) {
            clip.mVideoPresent = false;
            if (clearMissing)
                clip.SetVideoNames(QStringList());
        } else if (!mCtx.omek.CheckExists(clip.GetFirstFrameFileName(0), false, clip.mVideoFormat, avid)) {
            clip.mVideoPresent = false;
            if (clearMissing)
                clip.SetVideoNames(QStringList());
        } else if (clip.mVideoAutoEnable) {
            clip.mVideoEnabled = true;
        }
    } else {
        clip.mVideoPresent = false;
    }

    const QString audio = clip.GetAudioName(0);
    if (!audio.isEmpty()) {
        clip.mAudioNames = QStringList(MapServerPath(normalizePathText(audio, false), mCtx.pathMapping));
        clip.SetAudioChannelMask(0);
        if (!mCtx.omek.ClipQuery(clip, true, queryFlags != 0)) {
            clip.SetAudioChannelMask(0);
            if (clearMissing)
                clip.mAudioNames.clear();
        } else if (clip.mAudioAutoEnable) {
            clip.mAudioRouting.SetActiveOutputMask(static_cast<std::uint32_t>(clip.mAudioChannelMask));
        } else {
            const std::uint32_t active = clip.mAudioRouting.GetActiveOutputMask();
            for (int output = 0; output < 16; ++output) {
                if ((active & (1u << output)) && !clip.mAudioRouting.IsOutputRouted(output, false)) {
                    emit mCtx.notices.SigMessage(QemCore::MessageDialogHelper(
                        0, FolderTr("Silent audio").toStdString(),
                        FolderTr("One or more audio channels are enabled without routed input signal.\n"
                                 "Please check audio routing settings.")
                            .toStdString(),
                        1, 0, 0, 0, 1));
                    break;
                }
            }
        }
    } else {
        clip.SetAudioChannelMask(0);
    }

    clip.mVideoAutoEnable = false;
    clip.mAudioAutoEnable = false;
    const ChannelSettings& output = mCtx.settings.mOutput;
    clip.NormalizeVideoRange();
    clip.AdjustLengths(output.GetFrameRate(), output.mAudioSampleRate);
    clip.mScanned = true;
    return clip.mVideoPresent || clip.mAudioChannelMask != 0;
}

bool ChannelRecorder::RecordFilesExist()
{
    const ClipParameter& record = mCtx.recordClip;
    const NamePathOptionsData tokens = MakeNameTokens(record);
    const bool chunked = mCtx.settings.mIngest.mClipChunking.mMode != ClipChunkingSettings::Off;
    const std::string avid = AvidOptionsOf(record);
    bool exists = false;
    for (int i = 0; i < record.mVideoNames.size() && !exists; ++i)
        exists = mCtx.omek.CheckExists(record.GetVideoName(i), false, record.mVideoFormat, avid) ||
                 mCtx.omek.CheckExists(record.GetRecordFilePath(i, tokens, chunked), false, QStringLiteral("ZOLT"),
                                       avid);
    return exists;
}

bool ChannelRecorder::RecordVolumeSize(std::int64_t& used, std::int64_t& free)
{
    const ClipParameter& record = mCtx.recordClip;
    std::string access;
    if (record.mAvidAccessInfo)
        WriteAvidAccessOptions(*record.mAvidAccessInfo, access);
    Omek::Huge usedBytes = -1;
    Omek::Huge freeBytes = -1;
    const bool ok =
        mCtx.omek.CheckVolumeSize(usedBytes, freeBytes, record.GetRecordPath(0), record.mVideoFormat, access);
    used = usedBytes;
    free = freeBytes;
    return ok;
}

}  // namespace bc
