// bc::RecordSettings: the media a channel writes, when recording from its
// input (kind 1) or transcoding clips (kind 2): video file format, video type
// and codec inside it, audio file format, bit depth, sample rate and layout,
// value range, timecode offset, aspect, scaling and the raster to write.
//
// The choices depend on each other and on what the engine can write. The
// record keeps a copy of the engine's file format list and raster list;
// each level offers the names that fit the levels above it, and a setter of
// a higher level re-derives the lower ones (the cascade). Reading a file
// stores the names as they are and never runs the cascade; the raster named
// by a file stays pending until the raster list is set.
//
// Format entries are addressed by their position in the list (the format
// index). The entries are shared with the engine client's list and only
// read.
#pragma once

#include "broadcast/lib/values/ScalingSettings.h"
#include "broadcast/lib/values/SettingsXml.h"
#include "omek/io/Raster.h"

#include <QDomElement>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class FormatCapabilityFlags;
class OmekFileFormat;

// The engine's file format list as a channel copies it from its engine
// client: one record per server format, in the server's order.
using OmekFileFormatStorage = std::vector<std::shared_ptr<OmekFileFormat>>;

namespace bc {

class RecordSettings {
public:
    enum Kind : std::int32_t { Scratch = 0, Record = 1, Transcode = 2 };
    enum AudioBits : std::int32_t { Bits8 = 0, Bits16 = 1, Bits20 = 2, Bits24 = 3, Bits32 = 4 };

    explicit RecordSettings(std::int32_t kind = Scratch);

    bool operator==(const RecordSettings& other) const;
    bool operator!=(const RecordSettings& other) const { return !(*this == other); }

    // Format and raster queries.
    int FindFileFormat(const QString& typeName) const;
    QString GetFormatTypeName(int index) const;  // empty for an invalid or disabled entry
    bool GetFileFormatFlag(int index) const;     // the broadcast flag
    bool IsFormatUsableForRaster(const OmekFileFormat* format, const QemCore::Raster& raster) const;
    int GetRasterId() const;
    QemCore::Raster GetRaster() const { return mSelectedRaster; }
    // mAspect when above 0, else the raster's display aspect (width /
    // height x pixel aspect), else 16/9.
    double GetAspect() const;
    // The raster's pixel aspect as X/Y for a clip: 4:3 for an aspect in
    // [1.33, 1.34), 16:9 in [1.77, 1.78], else the aspect itself.
    double GetPixelAspectX() const;
    double GetPixelAspectY() const;
    void SetRaster(const QemCore::Raster& raster);
    // Replaces the raster list; a pending raster name (from FromXml) selects
    // its raster when the list holds it, and is cleared either way.
    void SetRasterList(const QemCore::RasterList& list);
    QList<int> GetCompatibleRasterIds(bool all) const;

    // Video format.
    int GetFileFormatId() const;
    QString GetFileFormatName() const { return mVideoFormat; }
    QStringList GetVideoFormatNames() const;
    QString GetVideoFormatNameOf(int index) const;
    QString GetVideoFormatName() const;
    void SetVideoFormat(const QString& name);
    void SetDefaultVideoFormat();

    // Video type.
    int GetFileFormatIndex() const;
    QStringList GetVideoTypeNames(bool display) const;
    QString GetVideoTypeNameOf(int value) const;
    QString GetVideoTypeName() const;
    void SetVideoType(const QString& name);
    void SetVideoTypeAt(int position);
    void SetDefaultVideoType();

    // Video codec (broadcast formats only).
    QStringList GetVideoCodecNames(bool simplify) const;
    QString GetVideoCodecNameOf(int value) const;
    QString GetVideoCodecName() const;
    void SetVideoCodec(const QString& name);
    void SetVideoCodecAt(int position);
    void SelectFirstVideoCodec();

    // Audio format and bits.
    int GetAudioFormatIndex() const;
    QStringList GetAudioFormatNames(bool display) const;
    QString GetAudioFormatNameOf(int index) const;
    QString GetAudioFormatName() const;
    void SetAudioFormat(const QString& name);
    void SetAudioFormatAt(int position);
    void UpdateAudioFormat();
    QList<std::int32_t> GetSupportedAudioBits() const;

    void SetAudioFormatName(const QString& name);
    void SetAudioMonoChannel(bool mono);
    static bool IsMultichannelAudioFormat(const QString& name);
    static QString GetFileFormatDisplayName(const QString& name);
    // The nearest mask whose channel count the audio format accepts at
    // mAudioBits; 0 when none is.
    std::uint32_t AdjustAudioChannelMask(std::uint32_t mask) const;
    static int CountChannels(std::uint32_t mask);  // set bits among 0 to 15

    void ToXml(QDomElement& element) const;
    // mKind stays; the raster name is pending until SetRasterList.
    void FromXml(const QDomElement& element, const QString& rasterName, const RecordSettings& defaults);

    static const NameTables& RangeTables();
    static const NameTables& AudioSamplingTables();
    static const NameTables& AudioBitsTables();

    std::int32_t mRange;
    std::int32_t mAudioSampling;
    std::int32_t mAudioBits;
    QString mAudioFormat;
    bool mAudioMonoChannel;
    QStringList mAudioLayouts;
    std::int32_t mVideoCodec;
    std::int32_t mVideoType;
    QString mVideoFormat;
    double mAspect;
    std::int32_t mTimecodeOffset;
    ScalingSettings mScaling;
    OmekFileFormatStorage mFileFormats;
    QemCore::RasterList mRasterList;
    QemCore::Raster mSelectedRaster;
    QString mRasterName;
    std::int32_t mKind;

private:
    using NameMap = QMap<QString, int>;

    const OmekFileFormat* Entry(int index) const;  // null for an invalid index
    bool Enabled(int index) const;
    NameMap VideoFormatMap() const;
    NameMap PixelTypeMap(int index) const;
    NameMap VideoTypeMap() const;
    NameMap CodecMap() const;
    NameMap AudioFormatMap(int index) const;
    NameMap AudioFormatMap() const;  // of the current video format
    bool IsBroadcastFormat() const;  // the current video format's flag
    bool MatchAudio(FormatCapabilityFlags& flags) const;
};

}  // namespace bc
