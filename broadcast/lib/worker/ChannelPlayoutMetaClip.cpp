// Export of selected playlist items as meta clips: the engine writes one
// ".zolt" file that plays a list of clips loaded into the meta clip slot,
// either all selected items in one file or one file per item.
#include "broadcast/lib/worker/ChannelPlayout.h"

#include "broadcast/lib/mos/MOSText.h"

#include <vector>

namespace bc {

namespace {

const char kMetaClipSuffix[] = ".zolt";
// How many numbered names a meta clip path tries before it gives up.
constexpr int kMaxMetaClipNumbers = 999;

}  // namespace

bool ChannelPlayout::PrepareMetaClipFolder(const QString& folder)
{
    const QString path = normalizePathText(folder, true);
    bool writable = false;
    const bool exists = mCtx.omek.CheckExists(path, true, QString(), std::string(), &writable);
    if (!exists && !mCtx.omek.CreateFolder(path, QString())) {
        mCtx.notices.Message(3, QStringLiteral("Metaclip failed"),
                             QStringLiteral("Cannot create folder \"%1\".").arg(path));
        return false;
    }
    if (exists && !writable) {
        mCtx.notices.Message(3, QStringLiteral("Metaclip failed"),
                             QStringLiteral("Cannot write to folder \"%1\".").arg(path));
        return false;
    }
    return true;
}

QString ChannelPlayout::MetaClipExportPath(const QString& folder, const QString& name)
{
    // The name is a file name inside the folder: no separators or other
    // characters a file name cannot hold.
    const QString base = RemoveFileNameSpecialChars(name).trimmed();
    if (base.isEmpty())
        return QString();
    const QString stem = normalizePathText(folder, true) + base;
    QString path = stem + QLatin1String(kMetaClipSuffix);
    for (int number = 1; mCtx.omek.CheckExists(path, false, QString()); ++number) {
        if (number > kMaxMetaClipNumbers)
            return QString();
        path = QStringLiteral("%1_%2%3").arg(stem).arg(number, 3, 10, QLatin1Char('0')).arg(kMetaClipSuffix);
    }
    return path;
}

bool ChannelPlayout::PrepareMetaClipExport(const QString& folder, std::vector<ClipParameter>& clips)
{
    if (!mCtx.IsConnected() || !mCtx.IsPlayOutMode())
        return false;
    if (folder.isEmpty()) {
        mCtx.notices.Message(3, QStringLiteral("Metaclip failed"), QStringLiteral("No path defined."));
        return false;
    }
    const QList<std::int32_t> selection = mCtx.playlist.GetSelection();
    const ChannelSettings& output = mCtx.settings.mOutput;
    for (const std::int32_t index : selection) {
        if (const ClipParameter* item = mCtx.playlist.GetItem(index)) {
            ClipParameter clip = *item;
            clip.AdjustLengths(output.GetFrameRate(), output.mAudioSampleRate);
            clip.ApplyVideoRangeToFile(output);
            clips.push_back(clip);
        }
    }
    return !selection.isEmpty() && PrepareMetaClipFolder(folder);
}

QStringList ChannelPlayout::ExportToSingleMetaClip(const QString& folder)
{
    std::vector<ClipParameter> clips;
    if (!PrepareMetaClipExport(folder, clips))
        return QStringList();
    // One item gives the file its name, several the list's.
    const QList<std::int32_t> selection = mCtx.playlist.GetSelection();
    const ClipParameter* only = selection.size() == 1 ? mCtx.playlist.GetItem(selection.first()) : nullptr;
    const QString name = only ? only->mClipName : mCtx.playlist.GetName();
    const QString path = MetaClipExportPath(folder, name);
    if (path.isEmpty())
        return QStringList{name};
    if (!mCtx.omek.WriteMetaClipFile(clips, path, mCtx.engineSlots.metaClip, 0))
        return QStringList{path};
    return QStringList();
}

QStringList ChannelPlayout::ExportToMultipleMetaClips(const QString& folder)
{
    QStringList failed;
    std::vector<ClipParameter> clips;
    if (!PrepareMetaClipExport(folder, clips))
        return failed;
    for (const ClipParameter& clip : clips) {
        const QString path = MetaClipExportPath(folder, clip.mClipName);
        if (path.isEmpty())
            failed << clip.mClipName;
        else if (!mCtx.omek.WriteMetaClipFile({clip}, path, mCtx.engineSlots.metaClip, 0))
            failed << path;
    }
    return failed;
}

}  // namespace bc
