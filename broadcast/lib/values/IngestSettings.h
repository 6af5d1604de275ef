// Two settings records of a channel:
// - bc::IngestSettings: the ingest switches, the clip chunking of
//   recordings, how the audio input channels are taken and how files
//   imported from edit lists are named; under "ingest" in the core settings;
// - bc::SyncSettings: the video sync (genlock) input and the sync output,
//   each with a horizontal and a vertical delay. It has no XML form: it goes
//   by value from the channel client to its worker, which sends the engine
//   what differs from the values it reads back.
#pragma once

#include "broadcast/lib/values/ClipChunkingSettings.h"
#include "broadcast/lib/values/SettingsXml.h"

#include <QDomElement>

#include <cstdint>

namespace bc {

class IngestSettings {
public:
    enum AudioInputChannelHandling : std::int32_t {
        AudioDefault = 0,
        Force8Channels = 1,
        Force16Channels = 2,
        ForceXChannels = 3,  // mForcedChannelCount channels
    };
    enum EdlFileNaming : std::int32_t { NameGenerated = 0, NameFromEdl = 1 };

    IngestSettings();

    bool operator==(const IngestSettings& other) const;
    bool operator!=(const IngestSettings& other) const { return !(*this == other); }

    // The forced audio channel set of the input and of recordings: 0 (none)
    // for the default handling or a value without a row, 0xFF, 0xFFFF, or
    // the low mForcedChannelCount bits (the count taken modulo 32).
    std::int32_t GetAudioChannelMask() const;

    void ToXml(QDomElement& element) const;
    // The defaults, then what element holds; the clip chunking always starts
    // from its own built-in defaults.
    void FromXml(const QDomElement& element, const IngestSettings& defaults);

    static const NameTables& AudioInputChannelHandlingTables();  // no display text for ForceXChannels
    static const NameTables& EdlFileNamingTables();

    bool mKeepOrDelete;
    bool mLockRaster;
    bool mForceAudioReinit;
    bool mSelectedOnly;
    bool mForceEnteringClipName;
    ClipChunkingSettings mClipChunking;
    std::int32_t mAudioInputChannelHandling;
    std::int32_t mForcedChannelCount;  // not stored; 16
    std::int32_t mEdlFileNaming;
};

class SyncSettings {
public:
    // The engine's own mode numbers.
    enum InputSyncMode : std::int32_t {
        SyncInternal = 0,
        SyncExternal = 1,
        SyncBilevel = 2,
        SyncTrilevel = 3,
        SyncHfVf = 4,
        SyncHfVr = 5,
        SyncHrVf = 6,
        SyncHrVr = 7,
        SyncLtc = 8,
        SyncBilevelSdtv = 9,
    };
    enum OutputSyncMode : std::int32_t {
        OutDefault = 0,
        OutBilevel = 1,
        OutBilevelGreen = 2,
        OutBilevel4 = 3,
        OutBilevel4Green = 4,
        OutTrilevel = 5,
        OutTrilevelGreen = 6,
        OutHfVf = 7,
        OutHfVr = 8,
        OutHrVf = 9,
        OutHrVr = 10,
        OutAutomatic = 11,
    };

    SyncSettings() = default;

    bool operator==(const SyncSettings& other) const;
    bool operator!=(const SyncSettings& other) const { return !(*this == other); }

    static const NameTables& InputSyncModeTables();
    static const NameTables& OutputSyncModeTables();

    std::int32_t mVideoSync = SyncInternal;
    std::int32_t mVideoSyncHDelay = 0;
    std::int32_t mVideoSyncVDelay = 0;
    std::int32_t mSyncOut = OutHfVf;
    std::int32_t mSyncOutHDelay = 0;
    std::int32_t mSyncOutVDelay = 0;
};

}  // namespace bc
