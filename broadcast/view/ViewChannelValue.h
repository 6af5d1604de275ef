// A channel's value object: the one source of everything the display shows
// about a channel besides its picture (names, state and operation texts,
// clip and user, timecode type, colours, sync state, server time, storage).
//
// bc::ViewChannelValueBase is the value of a channel whose state has not
// been read yet: every answer is a fixed default. bc::ViewChannelValue-
// ChannelState is the value of a connected channel: it keeps the channel's
// status record, filled from the engine's channel status text, and derives
// every answer from it.
//
// Values are made, updated and read on the GUI thread only.
#pragma once

#include "qemcore/ChannelState.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace bc {

class ViewClientInterface;

// One storage entry of the server's status: two 64-bit figures as the
// status text carries them.
using ViewStorageEntry = std::pair<std::int64_t, std::int64_t>;

class ViewChannelValueBase {
public:
    ViewChannelValueBase();
    virtual ~ViewChannelValueBase();

    // Reads the channel state from the engine (a blocking request).
    virtual bool Update();
    // Takes a channel status text that was read from the engine elsewhere
    // (off the GUI thread). False for an empty text.
    virtual bool Update(const std::string& reply);

    virtual QString GetServerAddress() const;
    virtual QString GetOperationText() const;
    virtual QString GetStateText() const;
    virtual QString GetChannelName() const;
    virtual QString GetUserName() const;
    virtual QString GetPeerName() const;
    virtual QString GetServerIp() const;
    virtual int GetChannelNumber() const;
    virtual int GetTimecodeType() const;
    virtual QString GetTimecodeTypeText() const;
    virtual QString GetClipName() const;
    virtual QString GetClipFormatText() const;
    virtual QColor GetOperationColor() const;
    virtual QColor GetGroupColor() const;
    virtual bool IsGrouped() const;
    virtual bool IsInUse() const;
    virtual bool IsActive() const;
    virtual QString GetSyncText() const;
    virtual QDateTime GetServerTime() const;
    virtual QVector<ViewStorageEntry> GetStorageInfo() const;
};

class ViewChannelValueChannelState : public ViewChannelValueBase {
public:
    // Keeps the interface and reads the channel state through it once (the
    // result is not checked).
    explicit ViewChannelValueChannelState(std::shared_ptr<ViewClientInterface> clientInterface);
    // Keeps the interface and takes a channel status text already read
    // through it.
    ViewChannelValueChannelState(std::shared_ptr<ViewClientInterface> clientInterface, const std::string& reply);
    ~ViewChannelValueChannelState() override;

    // ReadChannelState of the interface into the record; false without an
    // interface or when the engine gave no status.
    bool Update() override;
    // Parses the text into the record; keys it does not carry keep their
    // values. False, record unchanged, for an empty text.
    bool Update(const std::string& reply) override;

    QString GetServerAddress() const override;
    QString GetOperationText() const override;
    QString GetStateText() const override;
    QString GetChannelName() const override;
    QString GetUserName() const override;
    QString GetPeerName() const override;
    QString GetServerIp() const override;
    int GetChannelNumber() const override;
    int GetTimecodeType() const override;
    QString GetTimecodeTypeText() const override;
    QString GetClipName() const override;
    QString GetClipFormatText() const override;
    QColor GetOperationColor() const override;
    QColor GetGroupColor() const override;
    bool IsGrouped() const override;
    bool IsInUse() const override;
    bool IsActive() const override;
    QString GetSyncText() const override;
    QDateTime GetServerTime() const override;
    QVector<ViewStorageEntry> GetStorageInfo() const override;

    const QemCore::ChannelState& GetState() const { return mState; }

private:
    // text when the channel is in use, else an empty text.
    QString InUseOnly(const std::string& text) const;

    std::shared_ptr<ViewClientInterface> mpClientInterface;
    QemCore::ChannelState mState;
};

}  // namespace bc
