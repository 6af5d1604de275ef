// The worker's steps an area takes (bc::ChannelWorkerSteps), as an area's
// test gives them: each one the test sets, the others doing nothing.
#pragma once

#include "broadcast/lib/values/ChannelSettings.h"
#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/values/Playlist.h"
#include "broadcast/lib/values/RecordSettings.h"
#include "broadcast/lib/worker/ChannelWorkerSteps.h"

#include <cstdint>
#include <functional>

namespace channelareastest {

// Each override forwards to the std::function of the matching step. Calling an empty std::function
// would throw std::bad_function_call, so every override tests its function first, and a test sets
// only the steps it wants to observe.
struct WorkerStepsDouble : bc::ChannelWorkerSteps {
    // The clip comes as a non-const reference, so the test's function can fill in the caller's
    // clip as well as choose the result.
    std::function<bool(bc::ClipParameter& clip)> scanClip;
    std::function<void(int position)> applyInOut;
    std::function<void(const bc::Playlist& list)> setPlaylist;
    // Called by PrepareTransformClip; the two names differ.
    std::function<bool(bc::ClipParameter& clip, const bc::ChannelSettings& channel, const bc::RecordSettings& record)>
        prepareRecordClip;
    std::function<void(bool outputSide)> setupEngineChannel;
    // The preview's frame (the field is not kept).
    std::function<void(int frame)> movePreview;
    std::function<void()> updateTimecode;
    std::function<void(bc::ClipParameter& clip)> writeMetaClip;

    // Without a function the scan reports false and leaves the clip untouched, so a test that
    // needs a successful scan must set scanClip.
    bool ScanClip(bc::ClipParameter& clip) override { return scanClip ? scanClip(clip) : false; }
    void ApplyInOut(int position) override
    {
        if (applyInOut)
            applyInOut(position);
    }
    void SetPlaylist(const bc::Playlist& list) override
    {
        if (setPlaylist)
            setPlaylist(list);
    }
    bool PrepareTransformClip(bc::ClipParameter& clip, const bc::ChannelSettings& channel,
                              const bc::RecordSettings& record) override
    {
        // The short circuit yields false when no function is set, the same default as ScanClip.
        return prepareRecordClip && prepareRecordClip(clip, channel, record);
    }
    void SetupEngineChannel(bool outputSide) override
    {
        if (setupEngineChannel)
            setupEngineChannel(outputSide);
    }
    void MovePreview(int frame, int) override
    {
        if (movePreview)
            movePreview(frame);
    }
    void UpdateTimecode() override
    {
        if (updateTimecode)
            updateTimecode();
    }
    // Forwards to writeMetaClip, again under a shorter name.
    void WriteTransformMetaClip(bc::ClipParameter& clip) override
    {
        if (writeMetaClip)
            writeMetaClip(clip);
    }
};

}  // namespace channelareastest
