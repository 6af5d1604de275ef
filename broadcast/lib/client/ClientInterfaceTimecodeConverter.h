// The timecode converters of a channel client: frame counts of the channel
// to timecode texts and back, following the channel's frame rate, drop-frame
// mode and timecode offset as its settings change.
//
// bc::ClientTiming is what a converter reads of its channel client: the
// client's settings-change signals and its queries of the worker. The
// channel client derives from it and answers the primitives from the
// worker's published snapshot; the rules that combine them are here.
#pragma once

#include "broadcast/lib/values/ChannelSettings.h"
#include "broadcast/lib/values/RecordSettings.h"
#include "qemcore/TimecodeConverter.h"

#include <QObject>
#include <QString>

namespace bc {

class ClientTiming : public QObject {
    Q_OBJECT

public:
    // The timing a converter follows.
    enum Flags : int { OutputSide = 0x1, InputSide = 0x2, TranscodeSide = 0x4, VtrVariant = 0x200 };

    explicit ClientTiming(QObject* parent = nullptr) : QObject(parent) {}
    ~ClientTiming() override;

    // ---- What the worker answers (without a worker: false, 0, defaults).
    virtual bool HasCore() const = 0;
    // The worker's effective mode has both play-out and transcode.
    virtual bool IsTranscodePlayOut() const = 0;
    // Field (1 or 2) of the worker's last reported position.
    virtual int GetPositionField() const = 0;
    virtual double GetCoreFrameRate(int flags) const = 0;
    virtual bool GetCoreDropFrame(int flags) const = 0;
    virtual ChannelSettings GetOutputSettings() const = 0;
    virtual ChannelSettings GetInputSettings() const = 0;
    virtual RecordSettings GetTranscodeSettings() const = 0;

    // ---- Rules over them.
    // The output settings for the output or transcode side, else the input.
    ChannelSettings GetChannelSettings(int flags) const;
    // The VTR variant takes the worker's rate and drop-frame flag; the
    // others the selected side's settings.
    double GetTimecodeRate(int flags) const;
    bool IsTimecodeDropFrame(int flags) const;

signals:
    void SigOutputSettingsChanged(bc::ChannelSettings settings);
    void SigInputSettingsChanged(bc::ChannelSettings settings);
    void SigTranscodeClipChanged();
};

class ClientInterfaceTimecodeConverter : public QemCore::BaseTimecodeConverter {
    Q_OBJECT

public:
    // The four converters of a channel client.
    enum : int { Playout = 0x1, Ingest = 0x2, PlayoutVtr = 0x201, IngestVtr = 0x202 };

    // Follows the output settings and the transcode clip (output side) or
    // the input settings of client, and takes its parameters once.
    ClientInterfaceTimecodeConverter(ClientTiming* client, int flags, QObject* parent = nullptr);
    ~ClientInterfaceTimecodeConverter() override;

    int GetFlags() const { return mFlags; }
    // "*" when wanted and the last position is on the second field; a null
    // text otherwise and without worker.
    QString GetMarker(bool wanted) const;
    // The marker, wanted for every non-zero context.
    QString Suffix(int context) const override;
    std::int32_t GetOffset() const { return mOffset; }

private slots:
    void RasterChanged();

private:
    ClientTiming* mClient;
    int mFlags;
    std::int32_t mOffset = 0;
};

}  // namespace bc
