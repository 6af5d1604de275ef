// bc::ChannelRecorder: the recording area of a channel worker. It owns what
// a recording keeps beside the record clip: the frames the engine reported
// written, the record preset a slave follows, the metadata jobs of the
// written files with the content system's proxy job configuration, the
// frames dropped during the recording, and the channel's play-after-write
// coupling. Its steps prepare a record clip, name clips, check folders and
// scan clip files, set up the proxy of a recording and write what a
// recording leaves (meta clips, metadata jobs); what they tell the user
// and the client goes out through the context's notices.
#pragma once

#include "broadcast/lib/worker/ChannelContext.h"
#include "broadcast/lib/worker/PlayAfterWrite.h"
#include "cms/browser/core/config/ConfigObjects.h"
#include "qemcore/Message.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <memory>
#include <string>

class OmekFileFormat;

namespace bc {

class MetadataHandler;

class ChannelRecorder : public QObject {
    Q_OBJECT

public:
    // The set-up area gives the worker's path map for the clip file scan.
    explicit ChannelRecorder(ChannelContext& context);
    ~ChannelRecorder() override;
    ChannelRecorder(const ChannelRecorder&) = delete;
    ChannelRecorder& operator=(const ChannelRecorder&) = delete;

    // The state of a new connection: no record preset followed.
    void Reset() { mSlaveRecPreset = -1; }

    // ---- What a recording keeps: the frames the engine reported written
    // at its end (-1 before), the record preset a slave follows (-1 none),
    // the playlist items recorded with dropped frames (taken once, for the
    // end of the batch), and the content system's proxy job configuration.
    int GetRecordedFrames() const { return mRecordedFrames; }
    void SetRecordedFrames(int frames) { mRecordedFrames = frames; }
    int GetSlaveRecPreset() const { return mSlaveRecPreset; }
    void SetSlaveRecPreset(int preset) { mSlaveRecPreset = preset; }
    void AddDropFrame(int index) { mDropFrames.push_back(index); }
    QVector<int> TakeDropFrames();
    const cms::ConfigJobProxy& GetConfigJobProxy() const { return mConfigJobProxy; }
    void SetConfigJobProxy(const cms::ConfigJobProxy& config) { mConfigJobProxy = config; }

    // ---- Play after write: the coupling record, and
    // the refusal of a master's format that cannot be played while it
    // is written; the slave started with copies of the record clip and the
    // output and record settings, and stopped.
    PlayAfterWrite GetPlayAfterWrite() const;
    void SetPlayAfterWrite(const PlayAfterWrite& record);
    bool CheckPlayAfterWriteFormat(const RecordSettings& record, bool showMessages);
    bool IsPlayAfterWriteMaster() const { return GetPlayAfterWrite().IsMaster(); }
    void StartPlayAfterWriteSlave();
    void StopPlayAfterWriteSlave();

    // ---- Metadata jobs of the written files (made on first use), one job,
    // the content-system peer id of the channel's server (empty when the
    // content system does not know it), the jobs of a chunk of a chunked
    // recording or transcode, and the meta clip of one destination of a
    // multi-destination recording with the jobs of its files.
    MetadataHandler& GetMetadataHandler();
    void AddMetadataJob(const QString& path, const ClipParameter& clip, const QString& peerId);
    QString GetServerPeerId();
    void AddChunkMetadataJobs(int chunk);
    void WriteDestinationMetaClip(int index, const QString& peerId, const ClipParameter& clip,
                                  const QString& metaClipPath);

    // ---- Names: the naming options with the token values of a clip, the
    // Avid access option of a clip, and the channel's external metadata of
    // an Avid clip's format copied into its descriptive metadata (false when
    // the channel has none for it); a meta clip path in a folder for a name
    // that the server does not hold yet, and the chunking settings the
    // engine gets for the next recording.
    NamePathOptionsData MakeNameTokens(const ClipParameter& clip) const;
    static std::string AvidOptionsOf(const ClipParameter& clip);
    bool CopyExtMetadataToClip(ClipParameter& clip) const;
    bool MakeMetaClipPath(const QString& folder, const QString& name, QString& path);
    void ApplyClipChunking(int playlistIndex);

    // ---- Folders and clip files: the clip a folder check names its format
    // and Avid access by (the record clip, the current transform clip or
    // the playout clip); a folder the user typed made when missing; a meta
    // clip folder that must exist (made when missing) and take files; the
    // proxy folders of the record clip; a clip's files scanned so that its
    // video and audio follow what the server holds.
    ClipParameter FolderReferenceClip() const;
    void CheckPath(const QString& path);
    bool CheckMetaclipFolder(const QString& path, QString& folder);
    void EnsureProxyFolders();
    bool UpdateClipFiles(ClipParameter& clip, bool clearMissing, int queryFlags);

    // ---- Preparation of a record clip: the record settings applied, the
    // formats checked, the destination folders made, the file name and its
    // unique numbered form (first pass of a transcode only), the channel's
    // timing and raster, the essence. False, and the reason told when
    // showMessages is set, when the clip cannot be recorded.
    bool PrepareClip(ClipParameter& clip, const ChannelSettings& channel, const RecordSettings& record,
                     int transcodePass, bool showMessages);

    // ---- Start and end of a recording: whether the server holds a file of
    // the record clip already (its video files or its meta clip), the used
    // and free bytes of its first destination's volume (false when the
    // engine cannot tell), and the recorded clip taken over as the playout
    // clip (not for Avid or chunked recordings).
    bool RecordFilesExist();
    bool RecordVolumeSize(std::int64_t& used, std::int64_t& free);
    bool TakeRecordedClipForPlayout();

    // ---- Proxy: the burn-in text, the proxy clip of the record clip for
    // the proxy file names, the effects of the proxy slot, and the slot
    // filled (or left empty) for the next recording.
    QString BuildBurnInText() const;
    ClipParameter BuildProxyClip(const QStringList& names) const;
    SyncEffectList BuildProxyEffects() const;
    bool SetupRecordProxy();

private:
    PlayAfterWrite mPlayAfterWrite;
    int mRecordedFrames = -1;
    int mSlaveRecPreset = -1;
    std::shared_ptr<MetadataHandler> mMetadataHandler;
    cms::ConfigJobProxy mConfigJobProxy;
    QVector<int> mDropFrames;

    // The video and audio file formats of a record clip.
    struct RecordFormats {
        OmekFileFormat* video = nullptr;
        OmekFileFormat* audio = nullptr;
    };
    // False, with the message when showMessages is set.
    bool Refuse(bool showMessages, int type, const char* caption, const QString& text);
    // The steps of PrepareClip; forced is the transcode's forced name.
    bool CheckRecordFormats(const ClipParameter& clip, RecordFormats& formats, bool showMessages);
    bool PrepareRecordFolders(ClipParameter& clip, QStringList& paths, bool showMessages);
    bool ApplyRecordFileName(ClipParameter& clip) const;
    bool CheckAvidDestinations(const ClipParameter& clip, const QStringList& paths, bool showMessages);
    bool MakeRecordNames(ClipParameter& clip, const QStringList& paths, const RecordFormats& formats, bool broadcast,
                         bool chunked, bool forced, bool showMessages);
    void ApplyChannelTiming(ClipParameter& clip, const ChannelSettings& channel, const RecordSettings& record) const;
    bool FinishRecordEssence(ClipParameter& clip, const RecordFormats& formats, bool hasAudio) const;

    ChannelContext& mCtx;
};

}  // namespace bc
