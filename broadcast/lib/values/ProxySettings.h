// Three members of a channel's core settings:
// - bc::ProxySettings: whether a low-resolution proxy is recorded beside each
//   recording, its format, picture size, audio layout and place, and the
//   timecode burnt into its picture ("proxy": children "record" and
//   "burntintimecode");
// - bc::MOSSettings: addresses, ports and text encoding of the channel's MOS
//   newsroom device and of the newsroom computer system, two trigger colours
//   and a placeholder clip file ("mos");
// - bc::VDCPSettings: the folder of the VDCP clips and three switches of VDCP
//   remote control ("vdcp").
#pragma once

#include "broadcast/lib/values/SettingsXml.h"

#include <QDomElement>
#include <QString>

#include <cstdint>

namespace bc {

class ProxySettings {
public:
    enum FileFormat : std::int32_t { Mpeg1 = 0, Mpeg2 = 1, M2v = 2, Mpeg4 = 3, Mpeg4Main = 4, MpegTs = 5, Afn100 = 6 };
    enum PathType : std::int32_t { PathHighres = 0, PathCustom = 1, PathQuildo = 2 };

    ProxySettings();

    bool operator==(const ProxySettings& other) const;
    bool operator!=(const ProxySettings& other) const { return !(*this == other); }

    void ToXml(QDomElement& element) const;
    void FromXml(const QDomElement& element, const ProxySettings& defaults);

    static const NameTables& FileFormatTables();
    static const QemCore::NameTable& PathTypeKeys();
    static const QemCore::NameTable& BurnInPositionKeys();  // keys are the display texts
    static const QemCore::NameTable& BurnInSizeKeys();      // likewise
    static const NameTables& AudioRoutingTables();
    static const QemCore::NameTable& VideoSizeNames();  // display only: "640x360", "640x480"

    bool mEnabled;
    std::int32_t mFileFormat;
    std::int32_t mPathType;
    QString mPath;         // folder of the custom path type
    QString mPreviewRoot;  // root of the preview storage; not stored, but compared
    std::int32_t mBurnInPosition;
    std::int32_t mBurnInSize;
    bool mBurnInEnabled;
    std::int32_t mVideoSizeX;
    std::int32_t mVideoSizeY;
    std::int32_t mAudioRouting;  // 0 as the recording, n: stereo from channels 2n-1 and 2n
};

// The engine file type of a proxy format: "MPEG" (0 to 2), "ffmediamp4" (3,
// 4), "op1aavcproxyfreemxf" (6), else "ffmediamts".
QString GetProxyFileType(std::int32_t format);
// The pixel type of a proxy format: 190 for 6, else 3.
std::int32_t GetProxyPixelType(std::int32_t format);

class MOSSettings {
public:
    MOSSettings();

    bool operator==(const MOSSettings& other) const;
    bool operator!=(const MOSSettings& other) const { return !(*this == other); }

    void ToXml(QDomElement& element) const;
    // A port text that is not a number gives 0.
    void FromXml(const QDomElement& element, const MOSSettings& defaults);

    QString mAddr;
    std::int32_t mLowerPort;
    std::int32_t mUpperPort;
    QString mNcsAddr;
    std::int32_t mNcsLowerPort;
    std::int32_t mNcsUpperPort;
    QString mEncoding;
    QString mTriggerChainedColor;
    QString mTriggerManualColor;
    QString mPlaceholderFile;
};

class VDCPSettings {
public:
    VDCPSettings();

    bool operator==(const VDCPSettings& other) const;
    bool operator!=(const VDCPSettings& other) const { return !(*this == other); }

    void ToXml(QDomElement& element) const;
    void FromXml(const QDomElement& element, const VDCPSettings& defaults);

    QString mOutputPath;
    bool mSimplifiedClipName;
    bool mNoTimecodeDelay;
    bool mStillOnCue;
};

}  // namespace bc
