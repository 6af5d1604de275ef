// bc::ChannelTransformer: the transform area of a channel worker. It owns
// the state of a transcode, transwrap or frame-replace job: which of them
// the transform chose, the pass of a two-pass transcode, the running
// transwrap job's tag, its drop count at the start and its clock, the clips
// and the playlist saved while the job runs, and the stereoscopic and tile
// modes of the output.
#pragma once

#include "broadcast/lib/worker/ChannelContext.h"

#include <QElapsedTimer>

namespace bc {

class ChannelTransformer {
public:
    explicit ChannelTransformer(ChannelContext& context) : mCtx(context) {}
    ChannelTransformer(const ChannelTransformer&) = delete;
    ChannelTransformer& operator=(const ChannelTransformer&) = delete;

    // The state of a new connection: no frame replace, no transwrap job.
    void Reset()
    {
        mFrameReplaceMode = false;
        mTransformTag = 0;
    }

    bool mTransWrapChosen = false;
    bool mFrameReplaceChosen = false;
    bool mFrameReplaceMode = false;
    int mTranscodePass = 0;
    int mTransformTag = 0;
    int mTransformStartDrops = 0;
    QElapsedTimer mTransformTime;
    ClipParameter mSavedPlayoutClip;
    ClipParameter mSavedTranscodeClip;
    Playlist mSavedPlaylist;
    OmekConnection::S3DMode mS3DMode = OmekConnection::S3DOff;
    OmekConnection::eTilePosition mTilePosition = OmekConnection::TileOff;

private:
    ChannelContext& mCtx;
};

}  // namespace bc
