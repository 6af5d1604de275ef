// Three small settings records of a channel:
// - bc::ClipChunkingSettings: how a recording is split into a chain of clips
//   tied together by a meta clip (off, on duration, on frame count, on
//   timecode), and the engine option text that says so; part of the ingest
//   settings under "clipchunking";
// - bc::PlayoutSettings: the field playout stops on and audio while
//   scrubbing, under "playout";
// - bc::TransformSettings: clip name rules of transforms, dynamic GOP length
//   and the video quality with its engine level text, under "transform".
#pragma once

#include "broadcast/lib/values/SettingsXml.h"

#include <QDomElement>
#include <QString>

#include <cstdint>
#include <string>

namespace bc {

class ClipChunkingSettings {
public:
    enum Mode : std::int32_t { Off = 0, SplitOnDuration = 1, SplitOnFrameCount = 2, SplitOnTimecode = 3 };

    ClipChunkingSettings();
    ClipChunkingSettings(const ClipChunkingSettings&) = default;
    ClipChunkingSettings& operator=(const ClipChunkingSettings&) = default;
    virtual ~ClipChunkingSettings();

    bool operator==(const ClipChunkingSettings& other) const;
    bool operator!=(const ClipChunkingSettings& other) const { return !(*this == other); }

    void ToXml(QDomElement& element) const;
    // Resets to the built-in defaults first; a number that does not parse
    // gives 0, an empty element its default.
    void FromXml(const QDomElement& element);

    // "chunkmode=0" when off or without meta clip path; otherwise
    // chunkmode=<1|2>,chunkframes=<n>,chunkindex=0,chunkmetaclippath="<path>"
    // with the path trigraph-escaped.
    std::string GetOptionString(double framesPerSecond) const;

    static const NameTables& ModeTables();

    std::int32_t mMode;
    std::int32_t mMinutes;
    std::int32_t mFrameCount;
    QString mMetaClipPath;
};

class PlayoutSettings {
public:
    enum StopField : std::int32_t { StopAuto = 0, StopF1 = 1, StopF2 = 2 };

    PlayoutSettings();
    PlayoutSettings(const PlayoutSettings&) = default;
    PlayoutSettings& operator=(const PlayoutSettings&) = default;
    virtual ~PlayoutSettings();

    bool operator==(const PlayoutSettings& other) const;
    bool operator!=(const PlayoutSettings& other) const { return !(*this == other); }

    void ToXml(QDomElement& element) const;
    void FromXml(const QDomElement& element, const PlayoutSettings& defaults);

    static const NameTables& StopFieldTables();

    std::int32_t mStopField;
    bool mAudioScrubbing;
};

class TransformSettings {
public:
    enum VideoQuality : std::int32_t { RealTime = 0, NonRealTime = 1 };

    TransformSettings();
    TransformSettings(const TransformSettings&) = default;
    TransformSettings& operator=(const TransformSettings&) = default;
    virtual ~TransformSettings();

    bool operator==(const TransformSettings& other) const;
    bool operator!=(const TransformSettings& other) const { return !(*this == other); }

    void ToXml(QDomElement& element) const;
    void FromXml(const QDomElement& element, const TransformSettings& defaults);

    static const NameTables& VideoQualityTables();
    // The value of the engine's video quality level option ("0", "+4");
    // empty for a value without a row.
    static QString VideoQualityLevel(std::int32_t quality);

    bool mForceName;
    bool mForceEnteringClipName;
    bool mAllowDynamicGopLength;
    std::int32_t mVideoQuality;
};

}  // namespace bc
