// bc::PlayAfterWrite: the play-after-write coupling of two channels. A
// master channel records a clip; its slave channel starts playing the same
// file while it is still being written, after a delay that depends on the
// file format. Every channel worker holds one record: its role and the
// partner channel's server record. The record is copied by value; the
// partner's channel client is looked up anew each time it is needed,
// through the lookup the client manager installs (SetPartnerLookup).
#pragma once

#include "broadcast/lib/values/ChannelSettings.h"
#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/values/CoreSettings.h"
#include "broadcast/lib/values/RecordSettings.h"
#include "qemcore/ServerInfo.h"

#include <functional>
#include <memory>

namespace bc {

// The partner channel as the master reaches it: the operations of its
// channel client that play after write uses.
class PlayAfterWritePartner {
public:
    virtual ~PlayAfterWritePartner();
    virtual Mode_t GetMode() const = 0;
    virtual void ChangeOutputSettings(const ChannelSettings& settings) = 0;
    virtual void Open(const ClipParameter& clip) = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual void ProjectNew(bool loadDefaults) = 0;
    virtual void Disconnect() = 0;
};

class PlayAfterWrite {
public:
    enum Role : int { Master = 0, Slave = 1, Off = 2 };

    PlayAfterWrite() = default;
    PlayAfterWrite(int role, const QemCore::ServerInfo& partner) : mRole(role), mPartner(partner) {}

    int GetRole() const { return mRole; }
    const QemCore::ServerInfo& GetPartner() const { return mPartner; }
    void Set(int role, const QemCore::ServerInfo& partner)
    {
        mRole = role;
        mPartner = partner;
    }
    // Role off, default partner.
    void Reset() { Set(Off, QemCore::ServerInfo()); }
    bool IsSlave() const { return mRole == Slave; }

    // Milliseconds after the record start at which the slave may start
    // playing the file; -1 when the file format cannot be played while it
    // is written.
    static int GetStartDelay(const RecordSettings& settings);
    static bool IsFormatAllowed(const RecordSettings& settings) { return GetStartDelay(settings) >= 0; }
    // The pixel type the delay table looks at: the video codec when the
    // selected file format has its capability flag set, else the video type.
    static int GetPixelType(const RecordSettings& settings);

    // Whether the partner channel's client is known and, on the master,
    // whether the partner is in play-after-write mode.
    bool CheckConnection() const;
    bool IsMaster() const { return mRole == Master && CheckConnection(); }

    // On the master: the slave opens the recorded file as a generic-timecode
    // clip with the default audio routing and plays it.
    void StartSlave(const ClipParameter& clip, const ChannelSettings& output, const RecordSettings& record) const;
    // On the master: the slave stops and starts a new project.
    void StopSlave() const;
    // On the master: the slave disconnects.
    void DisconnectSlave() const;

    // What StartSlave sends: the slave's output settings for the recorded
    // file, and the clip it opens.
    static ChannelSettings SlaveOutputSettings(const ChannelSettings& output, const RecordSettings& record);
    static ClipParameter SlaveClip(const ClipParameter& clip);

    // Finds the channel client of a partner's server record; null when no
    // client serves it. Without a lookup no partner is found.
    using PartnerLookup = std::function<std::shared_ptr<PlayAfterWritePartner>(const QemCore::ServerInfo&)>;
    static void SetPartnerLookup(PartnerLookup lookup);

    bool operator==(const PlayAfterWrite& other) const
    {
        return mRole == other.mRole && mPartner.mIp == other.mPartner.mIp &&
               mPartner.mPort == other.mPartner.mPort && mPartner.mChannel == other.mPartner.mChannel;
    }

private:
    int mRole = Off;
    QemCore::ServerInfo mPartner;
};

}  // namespace bc
