// bc::CoreSettings: the complete configuration of one channel as the channel
// client applies it: video input and output, record and transcode output,
// VTR devices, remote control and newsroom, proxy, ingest, playout and
// transform behaviour, the small behaviour records, storage, naming and
// file-format options, five encoder configurations, the channel mode word,
// a timecode offset and the playout output.
//
// A plain value, copied whole and compared member by member (the mode word
// and the playout output take no part), stored as the "core" element of a
// preset document. The worker compares a new set with the one it holds and
// applies only what differs.
#pragma once

#include "broadcast/lib/values/ChannelSettings.h"
#include "broadcast/lib/values/ClipChunkingSettings.h"
#include "broadcast/lib/values/ExtMetadataSettings.h"
#include "broadcast/lib/values/GangSettings.h"
#include "broadcast/lib/values/IngestSettings.h"
#include "broadcast/lib/values/ProxySettings.h"
#include "broadcast/lib/values/RecordSettings.h"
#include "broadcast/lib/values/StorageNamingSettings.h"
#include "broadcast/lib/values/VtrSettings.h"
#include "models/CodecConfigAS11.h"
#include "models/CodecConfigH264.h"
#include "models/CodecConfigJPEG2000.h"
#include "models/CodecConfigMOV.h"
#include "models/CodecConfigMPEG2.h"

#include <QDomElement>

#include <cstdint>

namespace bc {

// The channel's mode word, one bit per mode.
using Mode_t = std::uint32_t;

class CoreSettings {
public:
    // The "type" attribute texts of the five "codec" elements, in the order
    // they are written (exact, case-sensitive).
    static constexpr int kCodecCount = 5;
    static const char* const kCodecTypes[kCodecCount];  // "MPEG2", "JP2K", "H264", "MOV", "AS11"

    CoreSettings();

    // Members 1 to 24 and the timecode offset; not mMode, not mPlayoutOutput.
    bool operator==(const CoreSettings& other) const;
    bool operator!=(const CoreSettings& other) const { return !(*this == other); }

    // Into the "core" element: each member's child found or created; every
    // "codec" element of a known type is written where it stands, the types
    // without one get a new element.
    void ToXml(QDomElement& element) const;
    // The defaults overlaid with what element holds. Without "playoutoutput"
    // the playout output is the output just read.
    void FromXml(const QDomElement& element, const CoreSettings& defaults);

    // The configuration of codec type index 0 to 4 (kCodecTypes order).
    const QemCore::CodecConfig& Codec(int index) const;
    QemCore::CodecConfig& Codec(int index);

    ChannelSettings mInput;
    ChannelSettings mOutput;
    RecordSettings mRecord;
    RecordSettings mTranscode;
    VtrSettings mVtr;
    VDCPSettings mVdcp;
    MOSSettings mMos;
    ProxySettings mProxy;
    IngestSettings mIngest;
    PlayoutSettings mPlayout;
    TransformSettings mTransform;
    InOutSettings mInOut;
    StillSettings mStill;
    GangSettings mGang;
    ZoomSettings mZoom;
    ExtMetadataSettings mExtMetadata;
    StorageCapacitySettings mStorageCapacity;
    NamePathOptionsSettings mNamePathOptions;
    FileFormatOptionsSettings mFileFormatOptions;
    QemCore::CodecConfigMPEG2 mCodecMpeg2;
    QemCore::CodecConfigJPEG2000 mCodecJpeg2000;
    QemCore::CodecConfigH264 mCodecH264;
    QemCore::CodecConfigMOV mCodecMov;
    QemCore::CodecConfigAS11 mCodecAs11;
    Mode_t mMode;
    std::int64_t mGenericTcOffset;  // frames; -1: none
    ChannelSettings mPlayoutOutput;
};

}  // namespace bc
