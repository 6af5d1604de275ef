// bc::EngineSetup: what the channel worker gives its engine command layer
// before it calls into it, as one value: the settings copies the engine
// commands need (VDCP, gang, zoom, file format options, clip chunking, the
// five codec configurations), the selected slot, the mode flags (record,
// slave, VDCP, transcode, transform, audio scrubbing, the three flow
// flags), the timeline's frame rate and drop-frame flag and its first
// frame. bc::OmekConnection::ApplySetup takes it in one call; Disconnect
// resets the slot, the rate, the drop-frame flag and the transform flag.
#pragma once

#include "broadcast/lib/values/ClipChunkingSettings.h"
#include "broadcast/lib/values/GangSettings.h"
#include "broadcast/lib/values/ProxySettings.h"
#include "broadcast/lib/values/StorageNamingSettings.h"
#include "models/CodecConfigAS11.h"
#include "models/CodecConfigH264.h"
#include "models/CodecConfigJPEG2000.h"
#include "models/CodecConfigMOV.h"
#include "models/CodecConfigMPEG2.h"

namespace bc {

struct EngineSetup {
    VDCPSettings mVdcpSettings;
    GangSettings mGangSettings;
    ZoomSettings mZoomSettings;
    FileFormatOptionsSettings mFileFormatOptions;
    ClipChunkingSettings mClipChunking;
    int mSlot = 0;
    bool mRecordMode = true;
    bool mSlaveMode = false;
    bool mVdcpMode = false;
    bool mTranscodeMode = true;
    bool mTransformMode = false;
    bool mAudioScrub = false;
    QemCore::CodecConfigMPEG2 mCodecMpeg2;
    QemCore::CodecConfigJPEG2000 mCodecJpeg2000;
    QemCore::CodecConfigH264 mCodecH264;
    QemCore::CodecConfigMOV mCodecMov;
    QemCore::CodecConfigAS11 mCodecAs11;
    double mFrameRate = 30.0;
    bool mDropFrame = false;
    int mMinFrame = 0;
    bool mFlowMode = true;
    bool mFlowDisabled = false;
    bool mFlowMultiDevice = false;
};

}  // namespace bc
