// The Windows Media format library: profiles of video and audio streams,
// a writer with one input per stream, preprocessing passes and a file sink,
// implemented over FFmpeg (the ASF muxer, the WMV and WMA encoders, libswscale
// and libswresample).
//
// Objects are reference counted: every object handed out through an out
// pointer carries one reference for the caller, who gives it back with
// Release. Every call returns S_OK or an error code.
//
// Codecs. Video: "Windows Media Video 9", "Windows Media Video 8" (both
// coded with FFmpeg's WMV version 2 encoder: FFmpeg has no later WMV
// encoder) and "Windows Media Video 7" (WMV version 1). Audio: "Windows
// Media Audio 9.1", "Windows Media Audio 9" (WMA version 2) and "Windows
// Media Audio 8" (WMA version 1); their formats are 0: 48 kHz stereo
// 192 kbit/s, 1: 48 kHz stereo 128 kbit/s, 2: 44.1 kHz stereo 128 kbit/s,
// 3: 44.1 kHz stereo 64 kbit/s, 4: 48 kHz mono 64 kbit/s. Uncompressed
// video (I420, IYUV, YV12, YUY2, UYVY, YVYU) and PCM audio are stored as
// they come.
//
// Inputs. A compressed video stream takes RGB24 or RGB32 pictures (a
// negative bitmap height: rows top to bottom), an uncompressed one its own
// format; an audio stream takes PCM of 8, 16, 24 or 32 bits, 1 or 2
// channels and the rates 22050, 32000, 44100, 48000 and 96000 Hz, converted
// to the stream's format.
//
// What the container cannot keep: uncompressed RGB video (RGB555, RGB24,
// RGB32): FFmpeg's ASF muxer stores no bitmap without a FOURCC, so
// SetProfile refuses such a stream with NS_E_INVALID_OUTPUT_FORMAT. The
// timecode sample extension is
// accepted and checked (it shows in the writer's log) but not stored, as
// FFmpeg's ASF muxer writes no payload extensions; a stream's quality and
// buffer windows steer nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using HRESULT = std::int32_t;
const HRESULT S_OK = 0;
const HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
const HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
const HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
const HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
const HRESULT NS_E_INVALID_REQUEST = static_cast<HRESULT>(0xC00D002Bu);
const HRESULT NS_E_INVALID_INPUT_FORMAT = static_cast<HRESULT>(0xC00D0BB8u);
const HRESULT NS_E_INVALID_OUTPUT_FORMAT = static_cast<HRESULT>(0xC00D0BB9u);
const HRESULT NS_E_FILE_OPEN_FAILED = static_cast<HRESULT>(0xC00D001Du);
const HRESULT NS_E_NOT_CONFIGURED = static_cast<HRESULT>(0xC00D0011u);

struct WMGUID {
    std::uint32_t data1;
    std::uint16_t data2, data3;
    std::uint8_t data4[8];
    bool operator==(const WMGUID& o) const;
    bool operator!=(const WMGUID& o) const { return !(*this == o); }
};

extern const WMGUID WMMEDIATYPE_Video;   // 73646976-0000-0010-8000-00AA00389B71
extern const WMGUID WMMEDIATYPE_Audio;   // 73647561-0000-0010-8000-00AA00389B71
extern const WMGUID WMMEDIASUBTYPE_RGB555;
extern const WMGUID WMMEDIASUBTYPE_RGB24;
extern const WMGUID WMMEDIASUBTYPE_RGB32;
extern const WMGUID WMMEDIASUBTYPE_PCM;  // 00000001-0000-0010-8000-00AA00389B71
extern const WMGUID WMFORMAT_VideoInfo;  // 05589F80-C356-11CE-BF01-00AA0055595A
extern const WMGUID WMFORMAT_WaveFormatEx;
extern const WMGUID WM_SampleExtensionGUID_Timecode;  // 399595EC-8667-4E2D-8FDB-98814CE76C1E
// The subtype of a FOURCC format: FOURCC-0000-0010-8000-00AA00389B71.
WMGUID WMFourccSubtype(std::uint32_t fourcc);
std::uint32_t WMFourcc(char a, char b, char c, char d);

struct WMRect {
    std::int32_t left, top, right, bottom;
};

struct WMBitmapInfoHeader {
    std::uint32_t size = 40;
    std::int32_t width = 0, height = 0;
    std::uint16_t planes = 1, bitCount = 0;
    std::uint32_t compression = 0, imageSize = 0;
    std::int32_t xPelsPerMeter = 0, yPelsPerMeter = 0;
    std::uint32_t colorsUsed = 0, colorsImportant = 0;
};

struct WMVideoInfoHeader {
    WMRect source = {0, 0, 0, 0}, target = {0, 0, 0, 0};
    std::uint32_t bitRate = 0, bitErrorRate = 0;
    std::int64_t averageTimePerFrame = 0;  // 100-nanosecond units
    WMBitmapInfoHeader bitmap;
};

struct WMWaveFormatEx {
    std::uint16_t formatTag = 1, channels = 0;
    std::uint32_t samplesPerSecond = 0, averageBytesPerSecond = 0;
    std::uint16_t blockAlign = 0, bitsPerSample = 0, extraSize = 0;
};

// A media type; the format block is a WMVideoInfoHeader (format type
// WMFORMAT_VideoInfo) or a WMWaveFormatEx (WMFORMAT_WaveFormatEx).
struct WMMediaType {
    WMGUID majorType{};
    WMGUID subtype{};
    bool fixedSizeSamples = false;
    bool temporalCompression = false;
    std::uint32_t sampleSize = 0;
    WMGUID formatType{};
    WMVideoInfoHeader video;
    WMWaveFormatEx audio;
    // Passes of the codec format the type came from (its "_PASSESUSED"
    // setting when GetCodecFormat made it); 2 lets the writer offer a
    // preprocessing pass.
    std::uint32_t codecPasses = 1;
};

// The timecode sample extension's data: 14 bytes, little-endian.
struct WMTimecodeExtension {
    std::uint16_t range = 0;
    std::uint32_t timecode = 0;
    std::uint32_t userBits = 0;
    std::uint32_t flags = 0;
};
const int kWMTimecodeExtensionBytes = 14;

class WMUnknown {
public:
    std::uint32_t AddRef();
    std::uint32_t Release();  // deletes the object at 0

protected:
    WMUnknown() = default;
    virtual ~WMUnknown() = default;

private:
    std::uint32_t mReferences = 1;
};

enum WMAttrDataType { WMT_TYPE_DWORD = 0, WMT_TYPE_STRING = 1 };

// A stream of a profile, or a codec format to make one from; also its
// video properties, its extensions and its property vault.
class WMStreamConfig : public WMUnknown {
public:
    HRESULT GetStreamType(WMGUID* type);
    HRESULT GetMediaType(WMMediaType* type);
    HRESULT SetMediaType(const WMMediaType& type);
    HRESULT GetBitrate(std::uint32_t* bitsPerSecond);
    HRESULT SetBitrate(std::uint32_t bitsPerSecond);
    HRESULT SetBufferWindow(std::uint32_t milliseconds);
    HRESULT SetConnectionName(const wchar_t* name);
    HRESULT GetConnectionName(std::wstring* name);
    HRESULT SetStreamName(const wchar_t* name);
    HRESULT SetQuality(std::int32_t quality);
    HRESULT SetMaxKeyFrameSpacing(std::int64_t spacing);  // 100-nanosecond units
    HRESULT AddDataUnitExtension(const WMGUID& extension, std::uint16_t bytes);
    // Property vault: "_VBRENABLED", "_VBRQUALITY", "_RMAX", "_BMAX", "_PASSESUSED".
    HRESULT SetProperty(const wchar_t* name, std::uint32_t value);

    struct State;
    explicit WMStreamConfig(State* state);
    State* Inner() { return mState; }

private:
    ~WMStreamConfig() override;
    State* mState;
};

class WMProfile : public WMUnknown {
public:
    HRESULT CreateNewStream(const WMGUID& majorType, WMStreamConfig** config);
    HRESULT AddStream(WMStreamConfig* config);
    HRESULT GetStreamCount(std::uint32_t* count);
    HRESULT GetStream(std::uint32_t index, WMStreamConfig** config);

    struct State;
    WMProfile();
    State* Inner() { return mState; }

private:
    ~WMProfile() override;
    State* mState;
};

// The profile manager with its codec information.
class WMProfileManager : public WMUnknown {
public:
    HRESULT CreateEmptyProfile(std::uint32_t version, WMProfile** profile);
    HRESULT GetCodecInfoCount(const WMGUID& majorType, std::uint32_t* count);
    // Two calls: with a null name the length (with the terminating zero) is
    // given; then the name is copied into length characters.
    HRESULT GetCodecName(const WMGUID& majorType, std::uint32_t codec, wchar_t* name, std::uint32_t* length);
    HRESULT GetCodecFormat(const WMGUID& majorType, std::uint32_t codec, std::uint32_t format,
                           WMStreamConfig** config);
    // "_VBRENABLED" and "_PASSESUSED" for a codec's later formats.
    HRESULT SetCodecEnumerationSetting(const WMGUID& majorType, std::uint32_t codec, const wchar_t* name,
                                       std::uint32_t value);

    WMProfileManager() = default;

private:
    ~WMProfileManager() override = default;
};

// The format of a writer input.
class WMInputMediaProps : public WMUnknown {
public:
    HRESULT GetConnectionName(std::wstring* name);
    HRESULT GetMediaType(WMMediaType* type);
    HRESULT SetMediaType(const WMMediaType& type);

    WMInputMediaProps(std::wstring connection, const WMMediaType& type);

private:
    ~WMInputMediaProps() override = default;
    std::wstring mConnection;
    WMMediaType mType;
};

// A sample buffer with its properties.
class WMBuffer : public WMUnknown {
public:
    HRESULT GetBufferAndLength(std::uint8_t** data, std::uint32_t* length);
    HRESULT GetMaxLength(std::uint32_t* length);
    HRESULT SetLength(std::uint32_t length);
    HRESULT SetProperty(const WMGUID& property, const void* data, std::uint32_t bytes);

    explicit WMBuffer(std::uint32_t size);
    const std::vector<std::uint8_t>& Data() const { return mData; }
    std::uint32_t Length() const { return mLength; }
    bool HasTimecode() const { return mHasTimecode; }
    const WMTimecodeExtension& Timecode() const { return mTimecode; }

private:
    ~WMBuffer() override = default;
    std::vector<std::uint8_t> mData;
    std::uint32_t mLength;
    bool mHasTimecode = false;
    WMTimecodeExtension mTimecode;
};

class WMStatusCallback {
public:
    virtual ~WMStatusCallback() = default;
    virtual HRESULT OnStatus(int status, HRESULT result, int type, const void* value, void* context) = 0;
};

class WMWriterFileSink : public WMUnknown {
public:
    HRESULT Open(const wchar_t* fileName);
    HRESULT SetUnbufferedIO(bool unbuffered, bool restrictMemory);
    HRESULT Advise(WMStatusCallback* callback, void* context);

    WMWriterFileSink() = default;
    const std::string& FileName() const { return mFileName; }
    WMStatusCallback* Callback() const { return mCallback; }
    void* Context() const { return mContext; }

private:
    ~WMWriterFileSink() override = default;
    std::string mFileName;  // UTF-8
    WMStatusCallback* mCallback = nullptr;
    void* mContext = nullptr;
};

// The writer with its advanced, preprocessing and header interfaces.
class WMWriterObject : public WMUnknown {
public:
    HRESULT SetProfile(WMProfile* profile);
    HRESULT GetInputCount(std::uint32_t* count);
    HRESULT GetInputProps(std::uint32_t input, WMInputMediaProps** props);
    HRESULT GetInputFormatCount(std::uint32_t input, std::uint32_t* count);
    HRESULT GetInputFormat(std::uint32_t input, std::uint32_t format, WMInputMediaProps** props);
    HRESULT SetInputProps(std::uint32_t input, WMInputMediaProps* props);
    HRESULT BeginWriting();
    HRESULT AllocateSample(std::uint32_t size, WMBuffer** sample);
    // time: 100-nanosecond units.
    HRESULT WriteSample(std::uint32_t input, std::uint64_t time, std::uint32_t flags, WMBuffer* sample);
    HRESULT EndWriting();
    // Advanced.
    HRESULT SetLiveSource(bool live);
    HRESULT SetSyncTolerance(std::uint32_t milliseconds);
    HRESULT AddSink(WMWriterFileSink* sink);
    // Preprocessing (video inputs of streams with two passes).
    HRESULT GetMaxPreprocessingPasses(std::uint32_t input, std::uint32_t flags, std::uint32_t* passes);
    HRESULT SetNumPreprocessingPasses(std::uint32_t input, std::uint32_t flags, std::uint32_t passes);
    HRESULT BeginPreprocessingPass(std::uint32_t input, std::uint32_t flags);
    HRESULT PreprocessSample(std::uint32_t input, std::uint64_t time, std::uint32_t flags, WMBuffer* sample);
    HRESULT EndPreprocessingPass(std::uint32_t input, std::uint32_t flags);
    // Header attributes: stream number (1..), name, type and value.
    HRESULT AddAttribute(std::uint16_t streamNumber, const wchar_t* name, std::uint16_t* index, WMAttrDataType type,
                         std::uint16_t language, const void* value, std::uint32_t bytes);

    struct State;
    WMWriterObject();

private:
    ~WMWriterObject() override;
    State* mState;
};

HRESULT WMCreateProfileManager(WMProfileManager** manager);
HRESULT WMCreateWriter(void* reserved, WMWriterObject** writer);
HRESULT WMCreateWriterFileSink(WMWriterFileSink** sink);

// What the library was asked to do, one line a call that sets something
// ("SetProperty _RMAX 25000000", "WriteSample 0 333667 tc 0x00000001"),
// for the tests; ClearLog empties it.
std::vector<std::string> WMFormatSdkLog();
void WMFormatSdkClearLog();
