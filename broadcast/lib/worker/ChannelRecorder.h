// bc::ChannelRecorder: the recording area of a channel worker. It owns what
// a recording keeps beside the record clip: the frames the engine reported
// written, the record preset a slave follows, the metadata jobs of the
// written files with the content system's proxy job configuration, the
// frames dropped during the recording, and the channel's play-after-write
// coupling. Its steps prepare a record clip, name clips, and set up the
// proxy of a recording; what they tell the user goes out as its SigMessage,
// which the worker relays as its own.
#pragma once

#include "broadcast/lib/worker/ChannelContext.h"
#include "broadcast/lib/worker/PlayAfterWrite.h"
#include "cms/browser/core/config/ConfigObjects.h"
#include "qemcore/Message.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <mutex>
#include <string>

class OmekFileFormat;

namespace bc {

class MetadataHandler;

class ChannelRecorder : public QObject {
    Q_OBJECT

public:
    explicit ChannelRecorder(ChannelContext& context);
    ~ChannelRecorder() override;
    ChannelRecorder(const ChannelRecorder&) = delete;
    ChannelRecorder& operator=(const ChannelRecorder&) = delete;

    // The state of a new connection: no record preset followed.
    void Reset() { mSlaveRecPreset = -1; }

    // ---- Play after write: the coupling record (copies under its own
    // lock, so that the user interface never waits for the worker's), and
    // the refusal of a master's format that cannot be played while it
    // is written.
    PlayAfterWrite GetPlayAfterWrite() const;
    void SetPlayAfterWrite(const PlayAfterWrite& record);
    bool CheckPlayAfterWriteFormat(const RecordSettings& record, bool showMessages);

    // ---- Metadata jobs of the written files (made on first use).
    MetadataHandler& GetMetadataHandler();

    // ---- Names: the naming options with the token values of a clip, the
    // Avid access option of a clip, and the channel's external metadata of
    // an Avid clip's format copied into its descriptive metadata (false when
    // the channel has none for it).
    NamePathOptionsData MakeNameTokens(const ClipParameter& clip) const;
    static std::string AvidOptionsOf(const ClipParameter& clip);
    bool CopyExtMetadataToClip(ClipParameter& clip) const;

    // ---- Preparation of a record clip: the record settings applied, the
    // formats checked, the destination folders made, the file name and its
    // unique numbered form (first pass of a transcode only), the channel's
    // timing and raster, the essence. False, and the reason told when
    // showMessages is set, when the clip cannot be recorded.
    bool PrepareClip(ClipParameter& clip, const ChannelSettings& channel, const RecordSettings& record,
                     int transcodePass, bool showMessages);

    // ---- Proxy: the burn-in text, the proxy clip of the record clip for
    // the proxy file names, the effects of the proxy slot, and the slot
    // filled (or left empty) for the next recording.
    QString BuildBurnInText() const;
    ClipParameter BuildProxyClip(const QStringList& names) const;
    SyncEffectList BuildProxyEffects() const;
    bool SetupRecordProxy();

    int mRecordedFrames = -1;
    int mSlaveRecPreset = -1;
    std::shared_ptr<MetadataHandler> mMetadataHandler;
    cms::ConfigJobProxy mConfigJobProxy;
    QVector<int> mDropFrames;

signals:
    void SigMessage(QemCore::MessageDialogHelper message);

private:
    mutable std::mutex mPlayAfterWriteLock;
    PlayAfterWrite mPlayAfterWrite;

    // The video and audio file formats of a record clip.
    struct RecordFormats {
        OmekFileFormat* video = nullptr;
        OmekFileFormat* audio = nullptr;
    };
    void Message(int type, const QString& caption, const QString& text);
    // False, with the message when showMessages is set.
    bool Refuse(bool showMessages, int type, const char* caption, const QString& text);
    // The steps of PrepareClip.
    bool CheckRecordFormats(const ClipParameter& clip, RecordFormats& formats, bool showMessages);
    bool PrepareRecordFolders(ClipParameter& clip, QStringList& paths, bool showMessages);
    bool ApplyRecordFileName(ClipParameter& clip) const;
    bool CheckAvidDestinations(const ClipParameter& clip, const QStringList& paths, bool showMessages);
    bool MakeRecordNames(ClipParameter& clip, const QStringList& paths, const RecordFormats& formats, bool broadcast,
                         bool chunked, bool showMessages);
    void ApplyChannelTiming(ClipParameter& clip, const ChannelSettings& channel, const RecordSettings& record) const;
    bool FinishRecordEssence(ClipParameter& clip, const RecordFormats& formats, bool hasAudio) const;

    ChannelContext& mCtx;
};

}  // namespace bc
