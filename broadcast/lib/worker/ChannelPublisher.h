// bc::ChannelPublisher: the publishing area of a channel worker. It owns
// what goes out of the channel besides the engine commands: the drop
// figures of the last poll and the counts last reported, the storage
// figures of every destination with the state of the storage check, and the
// remote protocol and the controlling user that the engine's channel status
// carries.
#pragma once

#include "broadcast/lib/worker/ChannelContext.h"
#include "qemcore/ChannelState.h"

#include <QString>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bc {

// The drop figures of a timeline report.
struct DropFigures {
    int displayVideo = 0;
    std::int64_t displayAudio = 0;
    int recordVideo = 0;
    std::int64_t recordAudio = 0;
    std::vector<int> multiDestination;
};

class ChannelPublisher {
public:
    explicit ChannelPublisher(ChannelContext& context) : mCtx(context) {}
    ChannelPublisher(const ChannelPublisher&) = delete;
    ChannelPublisher& operator=(const ChannelPublisher&) = delete;

    // The pair published for one storage entry: size and free space above
    // the capacity threshold; (-1, -1) for figures that are not known.
    static std::pair<std::int64_t, std::int64_t> PublishedStorage(std::int64_t used, std::int64_t free,
                                                                  double threshold);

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
    int mProtocol = 0;
    QString mProtocolText;
    QString mUserName;
    QString mUserIp;
    QString mUserPeerName;

private:
    ChannelContext& mCtx;
};

}  // namespace bc
