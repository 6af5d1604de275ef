// The transform and clip-slot tests of the channel worker: access to the
// worker's clips, playlist and transform state, and clip values built for
// the cases.
#pragma once

#include "broadcast/lib/tests/ClientCoreTestSupport.h"

#include <string>
#include <vector>

namespace bc {
struct ClientCoreTransformTestAccess {
    static CoreSettings& Settings(ClientCore& core) { return core.mCoreSettings; }
    static Playlist& PlaylistOf(ClientCore& core) { return core.mPlaylist; }
    static ClipParameter& Playout(ClientCore& core) { return core.mPlayoutClip; }
    static ClipParameter& Record(ClientCore& core) { return core.mRecordClip; }
    static ClipParameter& Transcode(ClientCore& core) { return core.mTranscodeClip; }
    static void SetClipOpen(ClientCore& core, bool open) { core.mClipOpen = open; }
    static bool TransWrapChosen(ClientCore& core) { return core.mTransWrapChosen; }
    static bool FrameReplaceChosen(ClientCore& core) { return core.mFrameReplaceChosen; }
    static bool FrameReplaceMode(ClientCore& core) { return core.mFrameReplaceMode; }
    static int Tag(ClientCore& core) { return core.mTransformTag; }
    static void Poll(ClientCore& core) { core.OnTimer(); }
    static void SetMode(ClientCore& core, Mode_t mode) { core.mCoreSettings.mMode = mode; }
    static void SetPass(ClientCore& core, int pass) { core.mTranscodePass = pass; }
};
}  // namespace bc

namespace transformtest {

using TAccess = bc::ClientCoreTransformTestAccess;

// A clip of one video file with a length in frames.
inline bc::ClipParameter Clip(const QString& file, int frames, int in = -1, int out = -1)
{
    bc::ClipParameter clip;
    clip.mVideoNames = QStringList{file};
    clip.mVideoPresent = true;
    clip.mVideoEnabled = true;
    clip.mFrameStart = 0;
    clip.mFrameCount = frames;
    clip.mFrameRate = 25.0;
    clip.mVideoInpoint = in;
    clip.mVideoOutpoint = out;
    return clip;
}

// The requests whose text contains part, in order.
inline std::vector<std::string> Matching(const std::vector<std::string>& requests, const std::string& part)
{
    std::vector<std::string> out;
    for (const std::string& r : requests)
        if (r.find(part) != std::string::npos)
            out.push_back(r);
    return out;
}

}  // namespace transformtest
