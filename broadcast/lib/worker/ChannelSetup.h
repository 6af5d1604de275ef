// bc::ChannelSetup: the settings area of a channel worker. It owns what the
// settings changes keep beside the settings themselves: whether a complete
// settings set is being applied (a preset, which single changes would
// otherwise mark as lost), the input raster a slave saved, the path mapping
// of the channel's folders, and the jacks of the audio input and of the
// sync.
#pragma once

#include "broadcast/lib/worker/ChannelContext.h"

#include <QMap>
#include <QString>

namespace bc {

class ChannelSetup {
public:
    explicit ChannelSetup(ChannelContext& context) : mCtx(context) {}
    ChannelSetup(const ChannelSetup&) = delete;
    ChannelSetup& operator=(const ChannelSetup&) = delete;

    // The state of a new connection: no saved raster, no preset applied.
    void Reset()
    {
        mSavedInputRaster = -1;
        mApplyingSettings = false;
    }

    bool mApplyingSettings = false;
    int mSavedInputRaster = -1;
    QMap<QString, QString> mPathMapping;
    int mAudioJack = 1;
    int mSyncJack = 0;

private:
    ChannelContext& mCtx;
};

}  // namespace bc
