// bc::ChannelPublisher: the publishing area of a channel worker. It owns
// what goes out of the channel besides the engine commands: the drop
// figures of the last poll and the counts last reported, the storage
// figures of every destination with the state of the storage check (the
// check itself is its step of the poll), the reference lock, and the remote protocol and the controlling user that
// the engine's channel status carries. Its steps build and send the channel
// status and the drop reports; the reports go out through the context's
// notices. It holds the channel snapshot the worker
// last published.
#pragma once

#include "broadcast/lib/worker/ChannelContext.h"
#include "broadcast/lib/worker/ChannelSnapshot.h"
#include "omek/client/OmekTlParameters.h"
#include "qemcore/ChannelState.h"
#include "qemcore/Message.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bc {

class ChannelVtr;

// The drop figures of a timeline report.
struct DropFigures {
    int displayVideo = 0;
    std::int64_t displayAudio = 0;
    int recordVideo = 0;
    std::int64_t recordAudio = 0;
    std::vector<int> multiDestination;
};

class ChannelPublisher : public QObject {
    Q_OBJECT

public:
    explicit ChannelPublisher(ChannelContext& context) : mCtx(context) {}
    ChannelPublisher(const ChannelPublisher&) = delete;
    ChannelPublisher& operator=(const ChannelPublisher&) = delete;

    // The pair published for one storage entry: size and free space above
    // the capacity threshold; (-1, -1) for figures that are not known.
    static std::pair<std::int64_t, std::int64_t> PublishedStorage(std::int64_t used, std::int64_t free,
                                                                  double threshold);

    // The state of a new connection: reference locked, no storage figures
    // and no check pending, no drops, no remote protocol, no engine status.
    void Reset();

    // ---- Drops
    // The engine's counters cleared, the figures and reported counts to 0
    // (SigResetDrops, then the video and ancillary counts 0).
    void ResetDrops();
    void SetDropFigures(const DropFigures& figures);
    // The drop figures of a timeline report.
    void TakeDrops(const OmekTlParameters& tl);
    // Video drops of the side the mode works on (ingest: the record and
    // every destination), audio drops, and those of one destination (-1
    // for an index that is none).
    int GetVideoDrops() const;
    std::int64_t GetAudioDrops() const;
    int GetMultiDestVideoDrops(int index) const;
    // Record path -> video drops of every destination of the last report.
    std::map<std::string, long long> BuildMultiDestDrops() const;
    // The drop signals whose counts changed since the last report; tl gives
    // the ancillary drops.
    void UpdateDropReports(const OmekTlParameters& tl);
    // The drop record that goes out with the status (copy).
    QemCore::Drops GetPublishedDrops() const;

    // ---- Storage
    // The fractions of a volume below which it counts as full and as nearly
    // full, from the storage capacity settings and the first entry.
    double GetCapacityThreshold() const;
    double GetWarningThreshold() const;
    // Refreshes storage entry index from the record clip (ingest) or the
    // transform source (transcode); (-1, -1) in other modes or when the
    // engine cannot tell.
    void UpdateDiskCapacity(int index);
    void GetDiskCapacity(std::int64_t& used, std::int64_t& free) const;
    void SetDiskCapacity(std::int64_t used, std::int64_t free);
    std::vector<std::pair<std::int64_t, std::int64_t>> GetDiskCapacity() const;

    // ---- Snapshot of the channel: the latest published one, read from any
    // thread, and a new one made public.
    std::shared_ptr<const ChannelSnapshot> GetSnapshot() const { return mPublished->Get(); }
    // Where the snapshots go, for the worker's handle.
    const std::shared_ptr<PublishedSnapshot>& Published() const { return mPublished; }
    // A new snapshot made public: the context's state filled into what
    // the worker gives from its other areas (the shuttle flag, the display
    // aspect, the engine transport's peer text, the play-after-write
    // record).
    void PublishSnapshot(ChannelSnapshot fromAreas);
    // Asks the engine for the channel's status, for the next snapshot.
    void ReadEngineState();

    // ---- Channel status
    // The client values text of the current state; vtr gives the VTR
    // points. ok false when a value could not be written.
    std::string BuildChannelStateClientValues(const ChannelVtr& vtr, bool& ok) const;
    // The client values written into the engine; true when every value was
    // written and the engine took it (nothing is sent otherwise).
    bool PublishChannelState(const ChannelVtr& vtr);

    // ---- The storage check of a poll, every check period of ticks while
    // the channel writes (interval: the poll period): every destination's
    // figures, the warnings (SigMessage) and SigDiskCapacity when the first
    // entry changed. True when a running job must stop because the storage
    // is full.
    bool PollStorage(int interval);
    // The next poll checks the storage, its warnings told again.
    void ScheduleStorageCheck();
    int GetStorageWarnLevel() const;
    void SetStorageWarnLevel(int level);
    void SetDiskCapacities(std::vector<std::pair<std::int64_t, std::int64_t>> entries);

    // ---- What the channel status carries besides the state: the reference
    // lock (true when it changed), the remote protocol and the controlling
    // user; the drops of a transform counted from its start.
    bool SetSyncLocked(bool locked);
    bool IsSyncLocked() const;
    void SetRemoteProtocol(int protocol, const QString& text);
    int GetRemoteProtocol() const;
    void SetControllingUser(const QString& name, const QString& ip, const QString& peerName);
    void AddDropOffset(int drops);
    DropFigures GetDropFigures() const;

private:

    ChannelContext& mCtx;
    DropFigures mDropFigures;
    int mLastVideoDrops = 0;
    int mLastAncDrops = 0;
    int mDropOffset = 0;
    QemCore::Drops mDrops;
    std::int64_t mLastAudioDrops = 0;
    std::map<std::string, long long> mLastMultiDestDrops;
    std::vector<std::pair<std::int64_t, std::int64_t>> mCapacities;
    std::vector<std::pair<std::int64_t, std::int64_t>> mLastCapacities;
    int mStorageCheckElapsed = 0;
    int mStorageCheckPeriod = 5000;
    int mStorageWarnLevel = 0;
    bool mSyncLocked = true;
    int mProtocol = 0;
    QString mProtocolText;
    QString mUserName;
    QString mUserIp;
    QString mUserPeerName;
    QemCore::ChannelState mEngineState;  // the engine's channel status last read
    const std::shared_ptr<PublishedSnapshot> mPublished = std::make_shared<PublishedSnapshot>();
};

}  // namespace bc
