// Folder checks and the clip file scan of the channel worker: a destination
// folder the user typed is made on the server when missing, a meta clip
// folder must exist and be writable, proxy folders are made before an
// ingest, and a clip's files are scanned so that its video and audio follow
// what the server holds.
//
// Paths are server paths ("D:\clips", "\\server\share"): they are handled as
// text only and never looked up on this machine.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "broadcast/lib/content/ClipAvidAccess.h"
#include "broadcast/lib/mos/MOSText.h"

#include <QMutexLocker>

namespace bc {

namespace {

// Asks the engine about folders and clip files and acts on the answer: a missing folder is
// created, a missing file marks the clip's video or audio as absent. The folder checks for the
// user take format and Avid options from the clip that FolderReferenceClip picks for the current
// mode, so query and creation use the same terms. UpdateClipFiles normalises and maps names before
// it queries them, then settles ranges and lengths. The member functions that reach the engine
// hold the context's mutex throughout.
const char* const kPathCheck = "Path check";
const char* const kMetaclipFailed = "Metaclip failed";

QString FolderQuoted(const QString& path)
{
    return QLatin1Char('"') + path + QLatin1Char('"');
}

// The worker's path map: the first prefix that the path begins with is
// replaced by its mapped form.
QString MapServerPath(const QString& path, const QMap<QString, QString>& map)
{
    // The map runs in ascending key order, so of two keys where one begins the other, the shorter
    // wins. Example: key "D:/clips" with value "E:/media" turns "D:/clips/a" into "E:/media/a". An
    // empty key is skipped because every path begins with it.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        if (!it.key().isEmpty() && path.startsWith(it.key()))
            return it.value() + path.mid(it.key().size());
    return path;
}

// Gives a loop over the names at least one pass; callers have to cope with the empty name.
QStringList NamesOrEmpty(const QStringList& names)
{
    return names.isEmpty() ? QStringList(QString()) : names;
}

}  // namespace

std::string ClientCore::AvidOptionsOf(const ClipParameter& clip)
{
    return ChannelRecorder::AvidOptionsOf(clip);
}

ClipParameter ClientCore::FolderReferenceClip() const
{
    // Callers already hold this mutex when they get here, so it has to allow locking again by the
    // same thread.
    QMutexLocker lock(&mCtx.mutex);
    if (IsIngestMode())
        return mCtx.recordClip;
    // Asked before playout, because transcoding can be on together with the playout mode and would
    // otherwise get the playout clip. With none of the three modes a default clip is returned.
    if (IsTranscodeMode())
        return GetMetadataClip(true);
    if (IsPlayOutMode())
        return mCtx.playoutClip;
    return ClipParameter();
}

void ClientCore::OnCheckPath(const QString& path)
{
    QMutexLocker lock(&mCtx.mutex);
    if (path.isEmpty()) {
        Message(2, tr(kPathCheck), tr("The folder name is empty."));
        return;
    }
    if (!IsConnected()) {
        Message(2, tr(kPathCheck),
                tr("Cannot find folder ") + FolderQuoted(path) + tr(".\nPlease connect to a channel first."));
        return;
    }
    const ClipParameter reference = FolderReferenceClip();
    const std::string avid = AvidOptionsOf(reference);
    // A folder that exists is left as it is, writable or not.
    if (mCtx.omek.CheckExists(path, true, reference.mVideoFormat, avid))
        return;
    // A folder made here gives no message; the user hears only of a failure.
    if (!mCtx.omek.CreateFolder(path, reference.mVideoFormat, avid))
        Message(2, tr(kPathCheck), tr("Cannot create folder ") + FolderQuoted(path) + QLatin1Char('.'));
}

bool ClientCore::CheckMetaclipFolder(const QString& path, QString& folder)
{
    QMutexLocker lock(&mCtx.mutex);
    // The caller gets the normalised path even when the check fails.
    folder = normalizePathText(path, true);
    const ClipParameter reference = FolderReferenceClip();
    const std::string avid = AvidOptionsOf(reference);
    // Preset to true and filled by the query, so it counts only for a folder that exists. A folder
    // just created is accepted without a second query.
    bool writable = true;
    if (!mCtx.omek.CheckExists(folder, true, reference.mVideoFormat, avid, &writable)) {
        if (mCtx.omek.CreateFolder(folder, reference.mVideoFormat, avid))
            return true;
        Message(3, tr(kMetaclipFailed), tr("Cannot create folder ") + FolderQuoted(folder) + QLatin1Char('.'));
        return false;
    }
    if (!writable) {
        Message(3, tr(kMetaclipFailed), tr("Cannot write to folder ") + FolderQuoted(folder) + QLatin1Char('.'));
        return false;
    }
    return true;
}

void ClientCore::EnsureProxyFolders()
{
    QMutexLocker lock(&mCtx.mutex);
    const ProxySettings& proxy = mCtx.settings.mProxy;
    for (const QString& name : NamesOrEmpty(mCtx.recordClip.mVideoNames)) {
        // Covers both the switched-off proxy and the single empty name that stands for an empty
        // list.
        if (!proxy.mEnabled || name.isEmpty())
            continue;
        // Expects forward slashes: "D:/clips/a.mov" gives "D:/clips". A name without a slash is
        // taken whole.
        const QString folder = name.left(name.lastIndexOf(QLatin1Char('/')));
        const QString format = GetProxyFileType(proxy.mFileFormat);
        if (mCtx.omek.CheckExists(folder, true, format))
            continue;
        // A folder that cannot be made takes the proxy slot away instead of stopping the ingest,
        // and no message is sent.
        if (!mCtx.omek.CreateFolder(folder, format))
            mCtx.omek.SetProxySlot(-1);
    }
}

// Returns true if video or at least one audio channel was found. Without a connection it returns
// false and leaves the clip untouched. With clearMissing the names of missing files are removed;
// otherwise they stay and the clip is only marked.
bool ClientCore::UpdateClipFiles(ClipParameter& clip, bool clearMissing, int queryFlags)
{
    QMutexLocker lock(&mCtx.mutex);
    if (!IsConnected())
        return false;

    const QString first = clip.GetVideoName(0);
    if (!first.isEmpty()) {
        UpdateAvidAccessInfoCache(clip, QString::fromStdString(mCtx.server.mHostAddress), false);
        const std::string avid = AvidOptionsOf(clip);
        // Only the first name goes into the query, so further video names are replaced by this
        // single one.
        clip.SetVideoNames(QStringList(MapServerPath(normalizePathText(first, false), mSetup.GetPathMapping())));
        // Two checks: the query has to succeed and the file of the first frame has to exist, or
        // the video counts as absent.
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
        clip.mAudioNames = QStringList(MapServerPath(normalizePathText(audio, false), mSetup.GetPathMapping()));
        // Cleared before the query, and again if it fails, so that no channel from an earlier scan
        // counts as found.
        clip.SetAudioChannelMask(0);
        if (!mCtx.omek.ClipQuery(clip, true, queryFlags != 0)) {
            clip.SetAudioChannelMask(0);
            if (clearMissing)
                clip.mAudioNames.clear();
        } else if (clip.mAudioAutoEnable) {
            // With auto enable the active outputs follow the channels found in the file.
            clip.mAudioRouting.SetActiveOutputMask(static_cast<std::uint32_t>(clip.mAudioChannelMask));
        } else {
            // Here the existing routing is kept and only checked. Example: a mask of 5 checks
            // outputs 0 and 2; the first one without a source sends the message and ends the loop,
            // so the user sees it once.
            const std::uint32_t active = clip.mAudioRouting.GetActiveOutputMask();
            for (int output = 0; output < 16; ++output) {
                if ((active & (1u << output)) && !clip.mAudioRouting.IsOutputRouted(output, false)) {
                    emit SigMessage(QemCore::MessageDialogHelper(
                        0, tr("Silent audio").toStdString(),
                        tr("One or more audio channels are enabled without routed input signal.\n"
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

    // The auto flags work for one scan only; a later scan leaves the user's enable choices alone.
    clip.mVideoAutoEnable = false;
    clip.mAudioAutoEnable = false;
    const ChannelSettings& output = mCtx.settings.mOutput;
    // The lengths depend on the range, so the range is put in order first.
    clip.NormalizeVideoRange();
    clip.AdjustLengths(output.GetFrameRate(), output.mAudioSampleRate);
    clip.mScanned = true;
    return clip.mVideoPresent || clip.mAudioChannelMask != 0;
}

}  // namespace bc
