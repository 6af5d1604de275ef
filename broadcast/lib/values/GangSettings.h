// Small settings records of a channel:
// - bc::GangSettings ("gang"): alone, master or slave of another device,
//   timecode chase, offset, device delay and an optional TCP/IP link;
// - bc::StillSettings ("still"): the frame shown when playback ends, for
//   clip, list and back-to-back list playout;
// - bc::InOutSettings ("inout"): which point is derived from the other and a
//   duration;
// - bc::ZoomSettings ("zoom"): the scaling filter and its aperture;
// - bc::AudioMonitoringSettings ("audiomonitoring" of a preset): channel
//   masks, output levels and switches of the audio monitor.
#pragma once

#include "broadcast/lib/values/SettingsXml.h"

#include <QDomElement>
#include <QString>

#include <array>
#include <cstdint>

namespace bc {

class GangSettings {
public:
    enum MultiDeviceMode : std::int32_t {
        Off = 0,
        Master = 1,
        Slave = 2,
        SlaveLtc = 3,
        SlaveVitc = 4,
        SlaveDltc = 5,
        SlaveDvitc = 6
    };

    GangSettings();

    bool operator==(const GangSettings& other) const;
    bool operator!=(const GangSettings& other) const { return !(*this == other); }

    void ToXml(QDomElement& element) const;
    // Numbers that do not parse keep the defaults.
    void FromXml(const QDomElement& element, const GangSettings& defaults);

    static const NameTables& ModeTables();
    static const QemCore::NameTable& LinkNames();  // display only: kinds of link between devices

    std::int32_t mMultiDeviceMode;
    std::int32_t mTimecodeChaseOffset;
    std::int32_t mDeviceDelay;
    bool mTcpIpMode;
    QString mTcpIpAddr;
    std::int32_t mTcpIpPort;
};

class StillSettings {
public:
    enum StillFrameMode : std::int32_t { FirstFrame = 0, LastFrame = 1, BlackFrame = 2 };

    StillSettings();

    bool operator==(const StillSettings& other) const;
    bool operator!=(const StillSettings& other) const { return !(*this == other); }

    void ToXml(QDomElement& element) const;
    void FromXml(const QDomElement& element, const StillSettings& defaults);

    static const QemCore::NameTable& ModeKeys();

    std::int32_t mClipMode;
    std::int32_t mListMode;
    std::int32_t mBackToBackMode;
};

class InOutSettings {
public:
    enum RecalcPoint : std::int32_t { InPoint = 0, OutPoint = 1 };

    InOutSettings();

    bool operator==(const InOutSettings& other) const;
    bool operator!=(const InOutSettings& other) const { return !(*this == other); }

    void ToXml(QDomElement& element) const;
    void FromXml(const QDomElement& element, const InOutSettings& defaults);

    static const QemCore::NameTable& RecalcPointKeys();

    std::int32_t mRecalcPoint;
};

class ZoomSettings {
public:
    static constexpr std::int32_t kAdaptive = 0x4000002;
    static constexpr std::int32_t kAdaptivePlus = 0x4000003;

    ZoomSettings();

    bool operator==(const ZoomSettings& other) const;
    bool operator!=(const ZoomSettings& other) const { return !(*this == other); }

    // Stores value clamped to [-1, 1]; a value that is no number gives 0.
    void SetScaleFilterAperture(double value);
    bool HasScaleFilterAperture() const { return mScaleFilterAperture != 0.0; }

    void ToXml(QDomElement& element) const;
    void FromXml(const QDomElement& element, const ZoomSettings& defaults);

    static const NameTables& FilterTables();

    std::int32_t mScaleFilterMode;
    double mScaleFilterAperture;
};

class AudioMonitoringSettings {
public:
    AudioMonitoringSettings();

    // Appends two new "decibelout" elements (attribute "channel" 0 and 1),
    // so element should be new; the rest is find-or-create.
    void ToXml(QDomElement& element) const;
    // Levels are clamped to mLevelRange of the defaults; a later
    // "decibelout" of an output overrides an earlier one.
    void FromXml(const QDomElement& element, const AudioMonitoringSettings& defaults);

    std::array<double, 2> mLevelRange;  // lowest and highest level in dB; not stored
    std::uint32_t mMuteMask;
    std::uint32_t mLeftMask;  // bit n: channel n + 1
    std::uint32_t mRightMask;
    std::uint32_t mMuteOutMask;
    std::array<double, 2> mDecibelOut;
    bool mLockOut;
    bool mAutoGainOut;
    double mDisplayDbfs;
};

}  // namespace bc
