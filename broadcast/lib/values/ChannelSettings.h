// bc::ChannelSettings: one video direction of a channel (input, output or
// playout output): raster, pixel mode with bit depth and value range, video
// port and SDI link, audio input, timecode source, mode and offset, aspect,
// scaling and the recently used tape names.
//
// The record keeps a copy of the engine's raster list and derives from the
// selected raster its engine index, size, frame rate, field dominance,
// display and pixel aspect and the I/O mode word sent to the engine. A raster
// name that is not in the list stays stored but gives index -1 and no
// derived values.
#pragma once

#include "broadcast/lib/values/ScalingSettings.h"
#include "broadcast/lib/values/SettingsXml.h"
#include "omek/io/Raster.h"

#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace bc {

class ChannelSettings {
public:
    enum VideoPort : std::int32_t { PortSdi = 0, PortDvi = 1 };
    enum SdiLinkMode : std::int32_t { SingleLink1G5 = 0, SingleLink3GA = 1, SingleLink3GB = 2, DualLink = 3 };
    enum AudioInputType : std::int32_t { AudioEmbedded = 0, AudioAesEbu = 1 };
    enum TimecodeMode : std::int32_t { NonDropFrame = 0, DropFrame = 1 };
    enum ValueRange : std::int32_t { RangeFull = 0, RangeHead = 1 };
    enum PixelMode : std::int32_t { Yuv422 = 0, Yuva4224 = 1, Yuva4444 = 2, Rgb444 = 3, Rgba4444 = 4 };

    static constexpr int kMaxTapeNames = 10;
    static const double kDefaultAspect;  // 16/9

    ChannelSettings();

    bool operator==(const ChannelSettings& other) const;
    bool operator!=(const ChannelSettings& other) const { return !(*this == other); }

    QString GetRaster() const { return mRaster; }
    // Stores the name and, for a raster of the list, derives field dominance
    // and aspect; then validates the pixel mode and the timecode mode.
    void SetRaster(const QString& name);
    // A copy of list (nothing when it is the record's own), then SnapAspect.
    void SetRasterList(const QemCore::RasterList& list);
    const QemCore::RasterList& GetRasterList() const { return mRasterList; }

    int GetRasterId() const;  // -1 when mRaster is not in the list
    int GetRasterWidth(int index) const;
    int GetRasterHeight(int index) const;
    int GetWidth() const { return GetRasterWidth(GetRasterId()); }
    int GetHeight() const { return GetRasterHeight(GetRasterId()); }
    int GetFieldsPerFrame(int index) const;
    bool IsDualLinkRaster(int index) const;
    // The selected raster's rate: whole rates as they are, the 1000/1001
    // rates exactly (30000/1001), other fractions rounded; 0 without raster.
    double GetFrameRate() const;

    QList<std::int32_t> GetAllowedModes() const;
    void SetMode(std::int32_t mode);
    void SnapAspect();
    int GetPixelAspectNumerator() const;
    int GetPixelAspectDenominator() const;

    // Engine I/O mode word and chroma layout code, and the way back.
    std::uint32_t GetIoModeFlags(int width) const;
    std::uint32_t GetIoModeCode() const;
    void SetFromIoMode(std::uint32_t flags, std::uint32_t code, std::int32_t bits);

    // "1920 x 1080i 25 SMPTE274"; empty for an index not in the list.
    QString GetRasterDescription(int index) const;
    static QList<std::int32_t> GetAllowedTimecodeModes(double rate);

    void AddTapeName(const QString& name);
    QString GetTapeName() const;
    QString GetTapeNameFor(const QString& clipName) const;

    void ToXml(QDomElement& element) const;
    void FromXml(const QDomElement& element, const ChannelSettings& defaults);

    static const NameTables& PortTables();
    static const NameTables& SdiLinkTables();
    static const NameTables& AudioTypeTables();
    static const NameTables& TimecodeTypeTables();
    static const NameTables& TimecodeModeTables();
    static const NameTables& FieldDominanceTables();
    static const NameTables& PrecisionTables();
    static const NameTables& RangeTables();
    static const NameTables& ModeTables();
    static const QemCore::NameTable& ScanModeKeys();

    bool mLock;
    std::int32_t mPort;
    std::int32_t mSdiLink;
    std::int32_t mAudioType;
    double mAudioSampleRate;  // not stored, not compared
    std::int32_t mTimecodeType;
    std::int32_t mTimecodeMode;
    std::int32_t mTimecodeOffset;
    std::int32_t mFieldDominance;
    std::int32_t mPrecision;
    std::int32_t mRange;
    std::int32_t mMode;
    double mAspect;
    QString mRaster;
    QemCore::RasterList mRasterList;  // not stored, not compared
    ScalingSettings mScaling;
    QStringList mTapeNames;  // most recent first, at most kMaxTapeNames

private:
    // The selected raster, or null.
    const QemCore::Raster* Selected() const;
    const QemCore::Raster* Find(int index) const;
};

}  // namespace bc
