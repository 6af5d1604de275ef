// bc::ChannelRecorder: the recording area of a channel worker. It owns what
// a recording keeps beside the record clip: the frames the engine reported
// written, the record preset a slave follows, the metadata jobs of the
// written files with the content system's proxy job configuration, the
// frames dropped during the recording, and the channel's play-after-write
// coupling.
#pragma once

#include "broadcast/lib/worker/ChannelContext.h"
#include "broadcast/lib/worker/PlayAfterWrite.h"
#include "cms/browser/core/config/ConfigObjects.h"

#include <QVector>

#include <memory>

namespace bc {

class MetadataHandler;

class ChannelRecorder {
public:
    explicit ChannelRecorder(ChannelContext& context) : mCtx(context) {}
    ChannelRecorder(const ChannelRecorder&) = delete;
    ChannelRecorder& operator=(const ChannelRecorder&) = delete;

    // The state of a new connection: no record preset followed.
    void Reset() { mSlaveRecPreset = -1; }

    int mRecordedFrames = -1;
    int mSlaveRecPreset = -1;
    std::shared_ptr<MetadataHandler> mMetadataHandler;
    cms::ConfigJobProxy mConfigJobProxy;
    QVector<int> mDropFrames;
    PlayAfterWrite mPlayAfterWrite;

private:
    ChannelContext& mCtx;
};

}  // namespace bc
