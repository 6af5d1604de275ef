// The R3D decoder kit layer: the clip object through which the R3D reader
// reaches a camera clip (open, facts, metadata, timecodes, compressed and
// decoded frames, audio). The vendor's kit is not on this machine; this
// layer serves the RED1 file layout itself and other files get the kit's
// "not an R3D file" status. Where a clip's data come from is a clip source
// made by a source factory, so that tests can script a clip completely
// (SetSourceFactory). Frames are decoded by the frame decoder that the
// media library installs (SetFrameDecoder); without one a decode fails with
// the kit's "cannot decode to specified pixel type" status.
//
// A clip object is used by one thread at a time; the factory and decoder
// are installed while the program starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace R3DSDK {

enum LoadStatus {
    LSClipLoaded = 0,
    LSClipNotFound = 1,
    LSClipCouldNotOpen = 2,
    LSClipNotR3D = 3,
    LSClipWithoutVideo = 4,
    LSClipOutOfMemory = 5,
    LSClipUnknownError = 6,
    LSClipNotLoaded = 7,
};

enum DecodeStatus {
    DSDecodeOK = 0,
    DSOutputBufferInvalid = 1,
    DSOutputBufferTooSmall = 2,
    DSRequestOutOfRange = 3,
    DSInvalidParameter = 4,
    DSIsDroppedFrame = 5,
    DSDecodeFailed = 6,
    DSOutOfMemory = 7,
    DSUnknownError = 8,
    DSNoClipOpen = 9,
    DSCannotReadFromFile = 10,
    DSInvalidPixelType = 11,
    DSNotAnHDRxClip = 12,
    DSCancelled = 13,
};

// Decode modes: resolution and quality.
enum VideoDecodeMode : std::uint32_t {
    DECODE_FULL_RES_PREMIUM = 0x44465250,
    DECODE_HALF_RES_PREMIUM = 0x44485250,
    DECODE_HALF_RES_GOOD = 0x44485247,
    DECODE_QUARTER_RES_GOOD = 0x44515247,
    DECODE_EIGHT_RES_GOOD = 0x44455247,
};

// 16-bit R, G, B interleaved, native byte order.
enum VideoPixelType : std::uint32_t {
    PixelType_16Bit_RGB_Interleaved = 0x52423649,
};

enum MetadataType {
    MetadataTypeInt = 1,
    MetadataTypeString = 2,
    MetadataTypeFloat = 3,
};

// Image processing of a decode; the constructor gives the neutral settings.
struct ImageProcessingSettings {
    double Kelvin = 5600.0;
    double Tint = 0.0;
    double ExposureCompensation = 0.0;
    double GainRed = 1.0;
    double GainGreen = 1.0;
    double GainBlue = 1.0;
    double Saturation = 1.0;
    double Contrast = 0.0;
    double Brightness = 0.0;
    double DRX = 0.0;
    int ISO = 320;
    int GammaCurve = 0;  // 0 linear
    int ColorSpace = 0;  // 0 camera
    int Detail = 2;
    int OLPFCompensation = 0;
    int Denoise = 0;

    static constexpr double KelvinMin = 1700.0, KelvinMax = 50000.0, KelvinDefault = 5600.0;
    static constexpr double DRXMin = 0.0, DRXMax = 1.0, DRXDefault = 0.0;
};

struct VideoDecodeJob {
    VideoDecodeMode Mode = DECODE_FULL_RES_PREMIUM;
    VideoPixelType PixelType = PixelType_16Bit_RGB_Interleaved;
    void* OutputBuffer = nullptr;
    std::size_t OutputBufferSize = 0;
    std::size_t BytesPerRow = 0;
    ImageProcessingSettings* ImageProcessing = nullptr;  // null: the clip's own settings
};

// One metadata item of a clip.
struct MetadataItem {
    std::string key;
    int type = MetadataTypeString;  // MetadataType, or what a clip holds
    std::int64_t integer = 0;
    std::string text;
    double number = 0;
};

// Where a clip's data come from.
class ClipSource {
public:
    virtual ~ClipSource() = default;
    virtual std::size_t VideoFrameCount() = 0;
    virtual double VideoAudioFramerate() = 0;
    virtual std::size_t VideoTrackCount() = 0;
    virtual std::size_t Width() = 0;
    virtual std::size_t Height() = 0;
    virtual std::uint64_t AudioSampleCount() = 0;
    virtual const std::vector<MetadataItem>& Metadata() = 0;
    // Timecode texts of a frame; empty: none.
    virtual std::string Timecode(std::size_t frame) = 0;
    virtual std::string AbsoluteTimecode(std::size_t frame) = 0;
    virtual std::string EdgeTimecode(std::size_t frame) = 0;
    virtual void DefaultImageProcessingSettings(ImageProcessingSettings& settings) = 0;
    // The compressed frame (a REDCODE chunk).
    virtual DecodeStatus CompressedFrame(std::size_t track, std::size_t frame, std::vector<unsigned char>& out) = 0;
    // A decoded frame; the default decodes the compressed frame through the
    // installed frame decoder and scales it to the mode's resolution.
    virtual DecodeStatus DecodeFrame(std::size_t track, std::size_t frame, const VideoDecodeJob& job);
    // count sample frames from first on as big-endian 32-bit samples, all
    // channels interleaved; *count receives the frames delivered.
    virtual DecodeStatus Audio(std::uint64_t first, std::size_t* count, void* buffer, std::size_t size) = 0;
};

// Makes the source of a file; null with *status set when it cannot.
using SourceFactory = std::unique_ptr<ClipSource> (*)(const char* path, LoadStatus* status);
// Installs factory (null: the kit's own RED1 source).
void SetSourceFactory(SourceFactory factory);
// The kit's own source: RED1 files.
std::unique_ptr<ClipSource> OpenRed1(const char* path, LoadStatus* status);

// Turns one compressed frame of width x height into width x height pixels
// of four 16-bit components R, G, B, A.
using FrameDecoder = bool (*)(char* out, int outSize, const char* in, int inSize, int width, int height);
void SetFrameDecoder(FrameDecoder decoder);

// The divisor of a decode mode's resolution (0: not a mode).
int DecodeModeDivisor(VideoDecodeMode mode);

class Clip {
public:
    Clip();
    ~Clip();
    Clip(const Clip&) = delete;
    Clip& operator=(const Clip&) = delete;

    LoadStatus LoadFrom(const char* path);
    LoadStatus Status() const { return mStatus; }
    void Close();

    std::size_t VideoFrameCount() const;
    double VideoAudioFramerate() const;
    std::size_t VideoTrackCount() const;
    std::size_t Width() const;
    std::size_t Height() const;
    std::uint64_t AudioSampleCount() const;

    // Metadata by key: the text ("" when missing) and the unsigned value (0
    // when missing or not a number).
    std::string MetadataItemAsString(const char* key) const;
    unsigned MetadataItemAsInt(const char* key) const;
    std::size_t MetadataCount() const;
    std::string MetadataItemKey(std::size_t index) const;
    int MetadataItemType(std::size_t index) const;
    unsigned MetadataItemAsInt(std::size_t index) const;
    std::string MetadataItemAsString(std::size_t index) const;
    float MetadataItemAsFloat(std::size_t index) const;

    // Timecode texts of a frame; null when the clip has none. The text lives
    // until the next call on the clip.
    const char* Timecode(std::size_t frame);
    const char* AbsoluteTimecode(std::size_t frame);
    const char* EdgeTimecode(std::size_t frame);

    void GetDefaultImageProcessingSettings(ImageProcessingSettings& settings) const;

    DecodeStatus DecodeVideoFrame(std::size_t track, std::size_t frame, const VideoDecodeJob& job);
    // Copies the compressed frame into buffer; *size holds the room in and
    // the frame's bytes out.
    DecodeStatus GetVideoFrame(std::size_t track, std::size_t frame, void* buffer, std::size_t* size);
    DecodeStatus DecodeAudio(std::uint64_t first, std::size_t* count, void* buffer, std::size_t size);

private:
    const MetadataItem* Find(const char* key) const;
    const MetadataItem* At(std::size_t index) const;

    std::unique_ptr<ClipSource> mSource;
    LoadStatus mStatus = LSClipNotLoaded;
    std::string mText;
};

}  // namespace R3DSDK
