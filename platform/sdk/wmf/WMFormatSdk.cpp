/*
 * Writes ASF files through FFmpeg behind an interface of profiles, stream configurations, a writer
 * and a file sink. SetProfile turns each stream of a profile into an OutputStream, numbered from 0
 * as an input, with its own reference to the configuration. After AddSink and BeginWriting,
 * WriteSample converts a sample, encodes it if the stream is compressed and muxes it. The first
 * sample, or EndWriting if there was none, opens the encoders and the file. Preprocessing passes
 * must come before that, because their statistics go into the encoder opened then. Selected calls
 * are recorded in a process-wide log.
 */
#include "platform/sdk/wmf/WMFormatSdk.h"

#include "platform/ffscale/ScaleWithinPicture.h"
#include "platform/ffio/LayerAvio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <cwchar>

// --- GUIDs -----------------------------------------------------------------

bool WMGUID::operator==(const WMGUID& o) const
{
    return data1 == o.data1 && data2 == o.data2 && data3 == o.data3 && std::memcmp(data4, o.data4, 8) == 0;
}

// The first character lands in the lowest byte: 'Y', 'U', 'Y', '2' gives 0x32595559. The casts to
// an unsigned byte stop a negative char from spreading ones over the upper bits, and d is widened
// to 32 bits first so that the shift by 24 cannot overflow an int.
std::uint32_t WMFourcc(char a, char b, char c, char d)
{
    return static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b) << 8 | static_cast<std::uint8_t>(c) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24;
}

// Only data1 varies. Video fourccs and audio format tags share this scheme, so a subtype is
// compared by building the GUID for the wanted code and testing equality.
WMGUID WMFourccSubtype(std::uint32_t fourcc)
{
    return WMGUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// The values built by a call may be filled in at start-up, so a static initialiser in another file
// must not count on them.
const WMGUID WMMEDIATYPE_Video = WMFourccSubtype(0x73646976);
const WMGUID WMMEDIATYPE_Audio = WMFourccSubtype(0x73647561);
const WMGUID WMMEDIASUBTYPE_RGB555 = {0xE436EB7C, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const WMGUID WMMEDIASUBTYPE_RGB24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const WMGUID WMMEDIASUBTYPE_RGB32 = {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const WMGUID WMMEDIASUBTYPE_PCM = WMFourccSubtype(1);
const WMGUID WMFORMAT_VideoInfo = {0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
const WMGUID WMFORMAT_WaveFormatEx = {0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
const WMGUID WM_SampleExtensionGUID_Timecode = {0x399595EC, 0x8667, 0x4E2D,
                                                 {0x8F, 0xDB, 0x98, 0x81, 0x4C, 0xE7, 0x6C, 0x1E}};

// --- the call log ------------------------------------------------------------

namespace {

// LogLines may be touched only while this lock is held. Both are function statics built on first
// use, so a call made during another file's static initialisation still finds them ready.
std::mutex& LogLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<std::string>& LogLines()
{
    static std::vector<std::string> lines;
    return lines;
}

// The text is formatted in a local buffer before the lock is taken and is cut to 255 characters if
// longer. Once 100000 lines are held, new ones are dropped, so the log keeps the earliest calls
// until WMFormatSdkClearLog empties it.
void LogCall(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogCall(const char* format, ...)
{
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::lock_guard<std::mutex> guard(LogLock());
    if (LogLines().size() < 100000)
        LogLines().push_back(text);
}

// Encodes as UTF-8, taking each wchar_t as one whole code point, which fits the 32-bit wchar_t of
// Linux. U+00E9 takes the two-byte branch and becomes C3 A9; U+20AC takes the three-byte branch
// and becomes E2 82 AC.
std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t wc : text) {
        const auto c = static_cast<std::uint32_t>(wc);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// --- codecs ------------------------------------------------------------------

struct VideoCodec {
    const wchar_t* name;
    AVCodecID id;
    std::uint32_t fourcc;
};
// The position in this table is the codec number callers pass in, and also the key of the pass
// settings, so reordering entries changes what existing numbers mean. Two entries share a fourcc:
// once a media type is built they can no longer be told apart.
const VideoCodec kVideoCodecs[] = {
    {L"Windows Media Video 9", AV_CODEC_ID_WMV2, 0x32564D57},  // "WMV2"
    {L"Windows Media Video 8", AV_CODEC_ID_WMV2, 0x32564D57},
    {L"Windows Media Video 7", AV_CODEC_ID_WMV1, 0x31564D57},  // "WMV1"
};

struct AudioCodec {
    const wchar_t* name;
    AVCodecID id;
    // The wave format tag. It goes into the media type twice, as formatTag and, through
    // WMFourccSubtype, as the subtype.
    std::uint16_t tag;
};
const AudioCodec kAudioCodecs[] = {
    {L"Windows Media Audio 9.1", AV_CODEC_ID_WMAV2, 0x0161},
    {L"Windows Media Audio 9", AV_CODEC_ID_WMAV2, 0x0161},
    {L"Windows Media Audio 8", AV_CODEC_ID_WMAV1, 0x0160},
};

struct AudioFormat {
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint32_t bitRate;
};
// The position is the format number of GetCodecFormat, the same list for each audio codec. The
// rate is in bits per second; 192000 becomes 24000 average bytes per second there.
const AudioFormat kAudioFormats[] = {
    {48000, 2, 192000}, {48000, 2, 128000}, {44100, 2, 128000}, {44100, 2, 64000}, {48000, 1, 64000},
};

// Combined with two channel counts and four sample sizes in InputFormatsOf, these five rates make
// 40 audio input formats.
const std::uint32_t kInputRates[] = {22050, 32000, 44100, 48000, 96000};

// Besides the pixel format this reports through tag whether the type was found by fourcc. The tag
// stays 0 for the RGB subtypes and for an unknown subtype, and SetProfile and PutVideo base
// decisions on that 0.
AVPixelFormat RawFormatOf(const WMMediaType& t, std::uint32_t* tag)
{
    *tag = 0;
    if (t.subtype == WMMEDIASUBTYPE_RGB555)
        return AV_PIX_FMT_RGB555LE;
    if (t.subtype == WMMEDIASUBTYPE_RGB24)
        return AV_PIX_FMT_BGR24;
    if (t.subtype == WMMEDIASUBTYPE_RGB32)
        return AV_PIX_FMT_BGR0;
    struct Fourcc {
        std::uint32_t fourcc;
        AVPixelFormat format;
    } fourccs[] = {
        {WMFourcc('I', '4', '2', '0'), AV_PIX_FMT_YUV420P}, {WMFourcc('I', 'Y', 'U', 'V'), AV_PIX_FMT_YUV420P},
        {WMFourcc('Y', 'V', '1', '2'), AV_PIX_FMT_YUV420P}, {WMFourcc('Y', 'U', 'Y', '2'), AV_PIX_FMT_YUYV422},
        {WMFourcc('U', 'Y', 'V', 'Y'), AV_PIX_FMT_UYVY422}, {WMFourcc('Y', 'V', 'Y', 'U'), AV_PIX_FMT_YVYU422},
    };
    for (const Fourcc& f : fourccs)
        if (t.subtype == WMFourccSubtype(f.fourcc)) {
            *tag = f.fourcc;
            return f.format;
        }
    return AV_PIX_FMT_NONE;
}

// AV_CODEC_ID_NONE means the stream is stored uncompressed. OutputStream::Compressed rests on this
// answer, and through it the choice between encoding and plain storing.
AVCodecID CompressedVideoOf(const WMMediaType& t)
{
    for (const VideoCodec& c : kVideoCodecs)
        if (t.subtype == WMFourccSubtype(c.fourcc))
            return c.id;
    return AV_CODEC_ID_NONE;
}

// Describes the input as the resampler sees it. PutAudio widens 24-bit samples to 32 bits before
// converting, so both sizes must map to the same format here; without the widening, 24-bit data
// would be read at the wrong step.
AVSampleFormat PcmFormatOf(int bits)
{
    switch (bits) {
    case 8: return AV_SAMPLE_FMT_U8;
    case 16: return AV_SAMPLE_FMT_S16;
    case 24:  // handed over as 32-bit words (see ConvertInput24)
    case 32: return AV_SAMPLE_FMT_S32;
    default: return AV_SAMPLE_FMT_NONE;
    }
}

}  // namespace

// --- reference counting ------------------------------------------------------

std::uint32_t WMUnknown::AddRef() { return ++mReferences; }

// The object may be gone when this returns, so a caller must not use its pointer after giving up
// its own reference.
std::uint32_t WMUnknown::Release()
{
    // The count is copied because the member can no longer be read after the delete.
    const std::uint32_t left = --mReferences;
    if (left == 0)
        delete this;
    return left;
}

// --- stream configurations ---------------------------------------------------

struct WMStreamConfig::State {
    // Set at creation. SetMediaType refuses a type of another kind, so this and type.majorType
    // agree once a type is set.
    WMGUID streamType{};
    WMMediaType type;
    // False after CreateNewStream and true after SetMediaType or GetCodecFormat. AddStream insists
    // on it, so a stream taken from a profile has a media type.
    bool typeSet = false;
    // Bits per second. The encoder takes its rate from here, not from the rate inside the media
    // type.
    std::uint32_t bitRate = 0;
    std::uint32_t bufferWindow = 0;
    std::wstring connection, name;
    std::int32_t quality = -1;
    // In units of 100 ns: 80000000 is 8 seconds, which at 25 frames per second gives a key frame
    // interval of 200. With 0, OpenEncoder uses 12 frames.
    std::int64_t keyFrameSpacing = 0;
    // Encoder settings by name, looked up by OpenEncoder; a name that was never set leaves the
    // encoder's default alone.
    std::map<std::wstring, std::uint32_t> properties;
    std::vector<std::pair<WMGUID, std::uint16_t>> extensions;
};

WMStreamConfig::WMStreamConfig(State* state) : mState(state) {}
WMStreamConfig::~WMStreamConfig() { delete mState; }

HRESULT WMStreamConfig::GetStreamType(WMGUID* type)
{
    if (!type)
        return E_INVALIDARG;
    *type = mState->streamType;
    return S_OK;
}

HRESULT WMStreamConfig::GetMediaType(WMMediaType* type)
{
    if (!type)
        return E_INVALIDARG;
    if (!mState->typeSet)
        return NS_E_NOT_CONFIGURED;
    *type = mState->type;
    return S_OK;
}

// The format type must fit the kind of stream, because later code reads either the video or the
// audio part of the type without checking again. On refusal the previous type stays in force.
HRESULT WMStreamConfig::SetMediaType(const WMMediaType& type)
{
    if (type.majorType != mState->streamType)
        return E_INVALIDARG;
    if (type.majorType == WMMEDIATYPE_Video && type.formatType != WMFORMAT_VideoInfo)
        return E_INVALIDARG;
    if (type.majorType == WMMEDIATYPE_Audio && type.formatType != WMFORMAT_WaveFormatEx)
        return E_INVALIDARG;
    mState->type = type;
    mState->typeSet = true;
    return S_OK;
}

HRESULT WMStreamConfig::GetBitrate(std::uint32_t* bitsPerSecond)
{
    if (!bitsPerSecond)
        return E_INVALIDARG;
    *bitsPerSecond = mState->bitRate;
    return S_OK;
}

// Changes only the configuration's own rate; the figure inside the media type stays as it was. To
// have an effect it must be called before the encoder is opened.
HRESULT WMStreamConfig::SetBitrate(std::uint32_t bitsPerSecond)
{
    mState->bitRate = bitsPerSecond;
    return S_OK;
}

HRESULT WMStreamConfig::SetBufferWindow(std::uint32_t milliseconds)
{
    mState->bufferWindow = milliseconds;
    return S_OK;
}

HRESULT WMStreamConfig::SetConnectionName(const wchar_t* name)
{
    if (!name)
        return E_INVALIDARG;
    mState->connection = name;
    return S_OK;
}

HRESULT WMStreamConfig::GetConnectionName(std::wstring* name)
{
    if (!name)
        return E_INVALIDARG;
    *name = mState->connection;
    return S_OK;
}

HRESULT WMStreamConfig::SetStreamName(const wchar_t* name)
{
    if (!name)
        return E_INVALIDARG;
    mState->name = name;
    return S_OK;
}

// An audio stream answers as if the quality interface did not exist, which is a different code
// from a bad argument.
HRESULT WMStreamConfig::SetQuality(std::int32_t quality)
{
    if (mState->streamType != WMMEDIATYPE_Video)
        return E_NOINTERFACE;
    mState->quality = quality;
    return S_OK;
}

HRESULT WMStreamConfig::SetMaxKeyFrameSpacing(std::int64_t spacing)
{
    if (mState->streamType != WMMEDIATYPE_Video || spacing < 0)
        return E_INVALIDARG;
    mState->keyFrameSpacing = spacing;
    LogCall("SetMaxKeyFrameSpacing %lld", static_cast<long long>(spacing));
    return S_OK;
}

// The timecode extension must be declared with the very size that WMBuffer::SetProperty later
// demands for its data. Other extensions are taken with any size, and a repeated one is added
// again.
HRESULT WMStreamConfig::AddDataUnitExtension(const WMGUID& extension, std::uint16_t bytes)
{
    if (extension == WM_SampleExtensionGUID_Timecode && bytes != kWMTimecodeExtensionBytes)
        return E_INVALIDARG;
    mState->extensions.emplace_back(extension, bytes);
    return S_OK;
}

// Only the names listed below are accepted, so a misspelt one fails here and does not get silently
// ignored. The value is not checked; OpenEncoder caps the quality at 100 when it uses it. Setting
// a name again replaces its value.
HRESULT WMStreamConfig::SetProperty(const wchar_t* name, std::uint32_t value)
{
    if (!name)
        return E_INVALIDARG;
    const std::wstring key = name;
    if (key != L"_VBRENABLED" && key != L"_VBRQUALITY" && key != L"_RMAX" && key != L"_BMAX" && key != L"_PASSESUSED")
        return E_INVALIDARG;
    mState->properties[key] = value;
    LogCall("SetProperty %s %u", Narrow(key).c_str(), value);
    return S_OK;
}

// --- profiles ----------------------------------------------------------------

struct WMProfile::State {
    std::vector<WMStreamConfig*> streams;  // one reference each
};

WMProfile::WMProfile() : mState(new State) {}

WMProfile::~WMProfile()
{
    for (WMStreamConfig* s : mState->streams)
        s->Release();
    delete mState;
}

// The new configuration knows only its kind. The caller must give it a media type before AddStream
// will take it. The WMStreamConfig owns the state and deletes it in its destructor.
HRESULT WMProfile::CreateNewStream(const WMGUID& majorType, WMStreamConfig** config)
{
    if (!config)
        return E_INVALIDARG;
    if (majorType != WMMEDIATYPE_Video && majorType != WMMEDIATYPE_Audio)
        return E_INVALIDARG;
    auto* state = new WMStreamConfig::State;
    state->streamType = majorType;
    *config = new WMStreamConfig(state);
    return S_OK;
}

// The profile takes a reference of its own, so the caller still has to release the one it holds.
// The configuration is shared, not copied: later changes through the caller's pointer are seen by
// the profile and by a writer using it.
HRESULT WMProfile::AddStream(WMStreamConfig* config)
{
    if (!config || !config->Inner()->typeSet)
        return E_INVALIDARG;
    config->AddRef();
    mState->streams.push_back(config);
    return S_OK;
}

HRESULT WMProfile::GetStreamCount(std::uint32_t* count)
{
    if (!count)
        return E_INVALIDARG;
    *count = static_cast<std::uint32_t>(mState->streams.size());
    return S_OK;
}

// Hands out an extra reference that the caller must release. SetProfile passes this reference on
// to the OutputStream, whose destructor gives it back.
HRESULT WMProfile::GetStream(std::uint32_t index, WMStreamConfig** config)
{
    if (!config || index >= mState->streams.size())
        return E_INVALIDARG;
    *config = mState->streams[index];
    (*config)->AddRef();
    return S_OK;
}

// --- the profile manager -------------------------------------------------------

namespace {

// The flag in the key keeps video codec 0 and audio codec 0 apart, as both tables count from 0.
struct EnumerationSettings {
    std::map<std::pair<int, std::uint32_t>, std::uint32_t> passes;  // (video?, codec) -> passes
};

// One set for the whole process: a pass count set through one profile manager also shows in the
// formats another one returns.
EnumerationSettings& Enumeration()
{
    static EnumerationSettings settings;
    return settings;
}

}  // namespace

HRESULT WMProfileManager::CreateEmptyProfile(std::uint32_t version, WMProfile** profile)
{
    if (!profile || version != 0x00090000)
        return E_INVALIDARG;
    *profile = new WMProfile;
    return S_OK;
}

// The other codec calls use this to validate the major type as well: anything but video or audio
// fails without touching count.
HRESULT WMProfileManager::GetCodecInfoCount(const WMGUID& majorType, std::uint32_t* count)
{
    if (!count)
        return E_INVALIDARG;
    if (majorType == WMMEDIATYPE_Video)
        *count = sizeof kVideoCodecs / sizeof kVideoCodecs[0];
    else if (majorType == WMMEDIATYPE_Audio)
        *count = sizeof kAudioCodecs / sizeof kAudioCodecs[0];
    else
        return E_INVALIDARG;
    return S_OK;
}

// Meant to be called twice. With a null name it returns the needed length with the terminator, for
// example 22 for the 21 characters of "Windows Media Audio 9"; the second call copies the text. A
// length below that fails and copies nothing.
HRESULT WMProfileManager::GetCodecName(const WMGUID& majorType, std::uint32_t codec, wchar_t* name,
                                       std::uint32_t* length)
{
    std::uint32_t count = 0;
    if (!length || GetCodecInfoCount(majorType, &count) != S_OK || codec >= count)
        return E_INVALIDARG;
    const wchar_t* text = majorType == WMMEDIATYPE_Video ? kVideoCodecs[codec].name : kAudioCodecs[codec].name;
    const auto needed = static_cast<std::uint32_t>(std::wcslen(text) + 1);
    if (!name) {
        *length = needed;
        return S_OK;
    }
    if (*length < needed)
        return E_INVALIDARG;
    std::wmemcpy(name, text, needed);
    return S_OK;
}

// Builds a complete configuration that can go straight into a profile. Video has the single format
// 0, with a starting size of 320x240 for the caller to replace; audio has one format for each
// entry of kAudioFormats.
HRESULT WMProfileManager::GetCodecFormat(const WMGUID& majorType, std::uint32_t codec, std::uint32_t format,
                                         WMStreamConfig** config)
{
    std::uint32_t count = 0;
    if (!config || GetCodecInfoCount(majorType, &count) != S_OK || codec >= count)
        return E_INVALIDARG;
    const bool video = majorType == WMMEDIATYPE_Video;
    auto* state = new WMStreamConfig::State;
    state->streamType = majorType;
    state->typeSet = true;
    WMMediaType& t = state->type;
    t.majorType = majorType;
    t.temporalCompression = true;
    // The pass count is copied at this moment, so SetCodecEnumerationSetting has to come first.
    // Without a setting it is 1, and the writer then offers no preprocessing pass.
    auto passes = Enumeration().passes.find({video ? 1 : 0, codec});
    t.codecPasses = passes == Enumeration().passes.end() ? 1 : passes->second;
    if (video) {
        if (format != 0) {
            // The state has no owner until the WMStreamConfig below is made, so each early return
            // must delete it.
            delete state;
            return E_INVALIDARG;
        }
        t.subtype = WMFourccSubtype(kVideoCodecs[codec].fourcc);
        t.formatType = WMFORMAT_VideoInfo;
        t.video.bitmap.compression = kVideoCodecs[codec].fourcc;
        t.video.bitmap.bitCount = 24;
        t.video.bitmap.width = 320;
        t.video.bitmap.height = 240;
        t.video.source = t.video.target = WMRect{0, 0, 320, 240};
        t.video.averageTimePerFrame = 333667;
        t.video.bitRate = state->bitRate = 1000000;
    } else {
        if (format >= sizeof kAudioFormats / sizeof kAudioFormats[0]) {
            delete state;
            return E_INVALIDARG;
        }
        const AudioFormat& f = kAudioFormats[format];
        t.subtype = WMFourccSubtype(kAudioCodecs[codec].tag);
        t.formatType = WMFORMAT_WaveFormatEx;
        t.audio.formatTag = kAudioCodecs[codec].tag;
        t.audio.channels = f.channels;
        t.audio.samplesPerSecond = f.rate;
        t.audio.averageBytesPerSecond = f.bitRate / 8;
        t.audio.blockAlign = 2048;
        t.audio.bitsPerSample = 16;
        state->bitRate = f.bitRate;
    }
    *config = new WMStreamConfig(state);
    return S_OK;
}

// Only the pass count, 1 or 2, changes anything: it goes into formats requested afterwards.
// _VBRENABLED is accepted and logged with no further effect here, and another name is refused.
HRESULT WMProfileManager::SetCodecEnumerationSetting(const WMGUID& majorType, std::uint32_t codec,
                                                     const wchar_t* name, std::uint32_t value)
{
    std::uint32_t count = 0;
    if (!name || GetCodecInfoCount(majorType, &count) != S_OK || codec >= count)
        return E_INVALIDARG;
    const std::wstring key = name;
    const bool video = majorType == WMMEDIATYPE_Video;
    if (key == L"_PASSESUSED") {
        if (value < 1 || value > 2)
            return E_INVALIDARG;
        Enumeration().passes[{video ? 1 : 0, codec}] = value;
    } else if (key != L"_VBRENABLED") {
        return E_INVALIDARG;
    }
    LogCall("SetCodecEnumerationSetting %s %u %s %u", video ? "video" : "audio", codec, Narrow(key).c_str(), value);
    return S_OK;
}

// --- inputs, samples and the file sink ------------------------------------------

WMInputMediaProps::WMInputMediaProps(std::wstring connection, const WMMediaType& type)
    : mConnection(std::move(connection)), mType(type)
{
}

HRESULT WMInputMediaProps::GetConnectionName(std::wstring* name)
{
    if (!name)
        return E_INVALIDARG;
    *name = mConnection;
    return S_OK;
}

HRESULT WMInputMediaProps::GetMediaType(WMMediaType* type)
{
    if (!type)
        return E_INVALIDARG;
    *type = mType;
    return S_OK;
}

// Takes the type unchecked and changes only this object. The writer notices when the object is
// passed to SetInputProps, which checks the type against the formats it offers.
HRESULT WMInputMediaProps::SetMediaType(const WMMediaType& type)
{
    mType = type;
    return S_OK;
}

// The length starts out equal to the capacity, so a caller that fills less must call SetLength or
// the unused rest is written too.
WMBuffer::WMBuffer(std::uint32_t size) : mData(size), mLength(size) {}

HRESULT WMBuffer::GetBufferAndLength(std::uint8_t** data, std::uint32_t* length)
{
    if (!data || !length)
        return E_INVALIDARG;
    *data = mData.data();
    *length = mLength;
    return S_OK;
}

HRESULT WMBuffer::GetMaxLength(std::uint32_t* length)
{
    if (!length)
        return E_INVALIDARG;
    *length = static_cast<std::uint32_t>(mData.size());
    return S_OK;
}

// Moves only the mark of valid bytes; the capacity stays, so a buffer can be shortened and later
// lengthened again. A length above the capacity is refused.
HRESULT WMBuffer::SetLength(std::uint32_t length)
{
    if (length > mData.size())
        return E_INVALIDARG;
    mLength = length;
    return S_OK;
}

// Takes packed little-endian data: a 16-bit range at offset 0, then 32-bit words at offsets 2, 6
// and 10, so 14 bytes are read. The words are not aligned to 4, which is why they are put together
// byte by byte.
HRESULT WMBuffer::SetProperty(const WMGUID& property, const void* data, std::uint32_t bytes)
{
    if (property != WM_SampleExtensionGUID_Timecode || !data || bytes != kWMTimecodeExtensionBytes)
        return E_INVALIDARG;
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Bytes 12 34 56 78 (hex) give 0x78563412. The top byte is cast before its shift so that a
    // value of 0x80 or more does not overflow an int.
    auto word = [p](int at) {
        return static_cast<std::uint32_t>(p[at] | p[at + 1] << 8 | p[at + 2] << 16) |
               static_cast<std::uint32_t>(p[at + 3]) << 24;
    };
    mTimecode.range = static_cast<std::uint16_t>(p[0] | p[1] << 8);
    mTimecode.timecode = word(2);
    mTimecode.userBits = word(6);
    mTimecode.flags = word(10);
    mHasTimecode = true;
    return S_OK;
}

// Only notes the name, converted to UTF-8. The file itself is opened by the writer with its first
// sample, so an unusable path shows up as a failure there and not here.
HRESULT WMWriterFileSink::Open(const wchar_t* fileName)
{
    if (!fileName || !*fileName)
        return E_INVALIDARG;
    mFileName = Narrow(fileName);
    return S_OK;
}

HRESULT WMWriterFileSink::SetUnbufferedIO(bool, bool) { return S_OK; }

HRESULT WMWriterFileSink::Advise(WMStatusCallback* callback, void* context)
{
    mCallback = callback;
    mContext = context;
    return S_OK;
}

// --- the writer --------------------------------------------------------------

namespace {

// What one profile stream becomes in the file.
// Frees an encoder with the second-pass statistics it was given (the
// library leaves stats_in to its user).
void FreeEncoder(AVCodecContext** encoder)
{
    // stats_in is a copy made by OpenEncoder with av_strdup for the second pass. It has to be
    // freed while the context still exists; avcodec_free_context then also sets the caller's
    // pointer to null, so a repeated call does no harm.
    if (*encoder)
        av_freep(&(*encoder)->stats_in);
    avcodec_free_context(encoder);
}

// Holds one stream's configuration, converters and counters. The encoder, scaler, resampler and
// FIFO are created when first needed and freed by the destructor. The AVStream is not freed here,
// because it belongs to the format context.
struct OutputStream {
    WMStreamConfig* config = nullptr;  // one reference
    // Starts as the first offered format and is replaced by SetInputProps. The sign of its video
    // height decides the row order PutVideo reads.
    WMMediaType input;                 // the input's format
    bool inputSet = false;
    bool video = false;
    AVStream* stream = nullptr;
    AVCodecContext* encoder = nullptr;  // null: stored as it comes
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    // Collects converted float samples until there are enough for one encoder frame; present only
    // for compressed audio.
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    std::int64_t codedSamples = 0;  // audio sample frames given to the encoder or stored
    std::int64_t frames = 0;        // video frames given to the encoder
    // In units of 100 ns. PutVideo appends one for each picture and Drain takes one for each
    // packet, so the two must stay in step.
    std::deque<std::int64_t> times;  // sample times of pictures in the encoder
    int aspectX = 0, aspectY = 0;
    // Preprocessing.
    std::uint32_t passes = 0;  // requested
    // Compared with passes, so a finished pass cannot be started again on the same stream.
    std::uint32_t passesDone = 0;
    bool inPass = false;
    AVCodecContext* passEncoder = nullptr;
    // The text the first pass produced. If it is not empty, Open sets the encoder up for the
    // second pass.
    std::string stats;

    ~OutputStream()
    {
        if (config)
            config->Release();
        FreeEncoder(&encoder);
        FreeEncoder(&passEncoder);
        sws_freeContext(scaler);
        swr_free(&resampler);
        if (fifo)
            av_audio_fifo_free(fifo);
        av_frame_free(&frame);
    }
    // Refers to the shared configuration itself, so a change made to it after SetProfile is
    // visible here.
    const WMMediaType& Type() const { return config->Inner()->type; }
    bool Compressed() const
    {
        // Format tag 1 is plain PCM; audio with another tag goes through an encoder.
        return video ? CompressedVideoOf(Type()) != AV_CODEC_ID_NONE : Type().audio.formatTag != 1;
    }
};

// Lists what SetInputProps will accept, in a fixed order, as callers address the formats by index.
// The list has at least one entry, which lets SetProfile take the first as the default.
std::vector<WMMediaType> InputFormatsOf(const OutputStream& s)
{
    std::vector<WMMediaType> list;
    const WMMediaType& t = s.Type();
    if (s.video) {
        // The stream's own format goes first, so the default input of an uncompressed stream can
        // be stored without conversion.
        if (!s.Compressed())
            list.push_back(t);
        for (int bits : {24, 32}) {
            // Avoids listing the same RGB format twice when it was already added as the stream's
            // own.
            if (!s.Compressed() && t.subtype == (bits == 24 ? WMMEDIASUBTYPE_RGB24 : WMMEDIASUBTYPE_RGB32))
                continue;
            WMMediaType in;
            in.majorType = WMMEDIATYPE_Video;
            in.subtype = bits == 24 ? WMMEDIASUBTYPE_RGB24 : WMMEDIASUBTYPE_RGB32;
            in.fixedSizeSamples = true;
            in.formatType = WMFORMAT_VideoInfo;
            in.video = t.video;
            in.video.bitmap.compression = 0;
            in.video.bitmap.bitCount = static_cast<std::uint16_t>(bits);
            // Rows are counted without padding, as PutVideo reads them: 320x240 at 24 bits gives
            // 230400 bytes. The absolute values are needed because a negative height only states
            // the row order.
            in.video.bitmap.imageSize = static_cast<std::uint32_t>(std::abs(t.video.bitmap.width) * bits / 8 *
                                                                    std::abs(t.video.bitmap.height));
            in.sampleSize = in.video.bitmap.imageSize;
            list.push_back(in);
        }
        return list;
    }
    for (std::uint32_t rate : kInputRates)
        for (std::uint16_t channels : {1, 2})
            for (std::uint16_t bits : {8, 16, 24, 32}) {
                WMMediaType in;
                in.majorType = WMMEDIATYPE_Audio;
                in.subtype = WMMEDIASUBTYPE_PCM;
                in.fixedSizeSamples = true;
                in.formatType = WMFORMAT_WaveFormatEx;
                in.audio.formatTag = 1;
                in.audio.channels = channels;
                in.audio.samplesPerSecond = rate;
                in.audio.bitsPerSample = bits;
                // Bytes of one sample across the channels: stereo at 24 bits gives 6, and at 48000
                // Hz 288000 bytes per second.
                in.audio.blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
                in.audio.averageBytesPerSecond = rate * in.audio.blockAlign;
                in.sampleSize = in.audio.blockAlign;
                list.push_back(in);
            }
    return list;
}

// Compares only what the conversion depends on. Signs of width and height are ignored, so heights
// 240 and -240 match and a caller may choose the row order without a separate entry in the list.
// The size has to equal the stream's, so the scaler only converts pixels.
bool SameInputKind(const WMMediaType& a, const WMMediaType& b)
{
    if (a.majorType != b.majorType || a.subtype != b.subtype)
        return false;
    if (a.majorType == WMMEDIATYPE_Video)
        return std::abs(a.video.bitmap.width) == std::abs(b.video.bitmap.width) &&
               std::abs(a.video.bitmap.height) == std::abs(b.video.bitmap.height) &&
               a.video.bitmap.bitCount == b.video.bitmap.bitCount;
    return a.audio.channels == b.audio.channels && a.audio.samplesPerSecond == b.audio.samplesPerSecond &&
           a.audio.bitsPerSample == b.audio.bitsPerSample;
}

// averageTimePerFrame is in units of 100 ns; 400000, which also replaces a zero or negative value,
// means 25 frames per second. With 333667 the quotient is about 29.97 and is snapped to
// 30000/1001, so that rounding in the duration does not leave an odd fraction as the time base.
AVRational FrameRateOf(const WMMediaType& t)
{
    const std::int64_t duration = t.video.averageTimePerFrame > 0 ? t.video.averageTimePerFrame : 400000;
    AVRational r = av_d2q(1e7 / static_cast<double>(duration), 120000);
    // The usual television rates exactly.
    for (AVRational known : {AVRational{24000, 1001}, AVRational{30000, 1001}, AVRational{60000, 1001}})
        if (std::fabs(av_q2d(r) - av_q2d(known)) < 0.001)
            r = known;
    return r;
}

}  // namespace

struct WMWriterObject::State {
    std::vector<std::unique_ptr<OutputStream>> streams;
    WMWriterFileSink* sink = nullptr;
    bool begun = false;
    bool opened = false;
    bool failed = false;
    qemffio::LayerAvio output;  // the file, through the media I/O layer
    AVFormatContext* file = nullptr;
    AVPacket* packet = nullptr;

    ~State()
    {
        if (file) {
            // The context is only freed, not closed: the I/O behind pb is handled by output, whose
            // own destructor runs after this body.
            file->pb = nullptr;
            avformat_free_context(file);
        }
        av_packet_free(&packet);
        if (sink)
            sink->Release();
    }

    // Returns null for an unknown input number, which the calls of the writer turn into an error.
    OutputStream* Input(std::uint32_t input)
    {
        return input < streams.size() ? streams[input].get() : nullptr;
    }

    bool OpenEncoder(OutputStream& s, AVCodecContext** out, int pass);
    bool Open();
    bool Mux(OutputStream& s, AVPacket* p);
    bool Drain(OutputStream& s, AVCodecContext* encoder, bool pass);
    bool PutVideo(OutputStream& s, AVCodecContext* encoder, const WMBuffer& sample, std::uint64_t time, bool pass);
    bool PutAudio(OutputStream& s, const WMBuffer& sample);
    bool EncodeAudio(OutputStream& s, bool flush);
    bool Finish();
};

// Pass 0 is plain encoding, 1 gathers statistics and 2 uses them. On failure *out may hold a
// context that was not opened; the caller or the OutputStream destructor frees it with
// FreeEncoder.
bool WMWriterObject::State::OpenEncoder(OutputStream& s, AVCodecContext** out, int pass)
{
    const WMMediaType& t = s.Type();
    WMStreamConfig::State& c = *s.config->Inner();
    const AVCodecID id = s.video ? CompressedVideoOf(t)
                                 : (t.audio.formatTag == 0x0160 ? AV_CODEC_ID_WMAV1 : AV_CODEC_ID_WMAV2);
    const AVCodec* codec = avcodec_find_encoder(id);
    AVCodecContext* e = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!e)
        return false;
    *out = e;
    // For audio and video alike, the rate last given to SetBitrate or filled in by GetCodecFormat.
    e->bit_rate = c.bitRate;
    if (s.video) {
        e->width = std::abs(t.video.bitmap.width);
        e->height = std::abs(t.video.bitmap.height);
        e->pix_fmt = AV_PIX_FMT_YUV420P;
        const AVRational rate = FrameRateOf(t);
        // One tick is one frame, which is why PutVideo can number pictures 0, 1, 2 as their time
        // stamps.
        e->time_base = av_inv_q(rate);
        e->framerate = rate;
        const double seconds = static_cast<double>(c.keyFrameSpacing) / 1e7;
        // The interval is rounded to whole frames and kept at 1 or more, so that a very short
        // spacing does not become 0.
        e->gop_size = seconds > 0 ? std::max(1, static_cast<int>(std::lround(seconds * av_q2d(rate)))) : 12;
        if (s.aspectX > 0 && s.aspectY > 0)
            e->sample_aspect_ratio = AVRational{s.aspectX, s.aspectY};
        auto vbr = c.properties.find(L"_VBRENABLED");
        auto quality = c.properties.find(L"_VBRQUALITY");
        if (vbr != c.properties.end() && vbr->second && quality != c.properties.end()) {
            // Quality 0..100 onto the quantiser 31..2.
            const int q = 31 - static_cast<int>(std::min<std::uint32_t>(quality->second, 100)) * 29 / 100;
            e->flags |= AV_CODEC_FLAG_QSCALE;
            e->global_quality = FF_QP2LAMBDA * q;
        }
        auto peak = c.properties.find(L"_RMAX");
        if (peak != c.properties.end()) {
            e->rc_max_rate = peak->second;
            auto window = c.properties.find(L"_BMAX");
            const std::uint32_t ms = window != c.properties.end() ? window->second : 3000;
            // The peak rate times the window in milliseconds, as bits: 1000000 over the default
            // 3000 ms gives 3000000. The product is taken in 64 bits and capped, since the field
            // is an int.
            e->rc_buffer_size = static_cast<int>(std::min<std::uint64_t>(
                static_cast<std::uint64_t>(peak->second) * ms / 1000, 0x7FFFFFFF));
        }
        if (pass == 1) {
            e->flags |= AV_CODEC_FLAG_PASS1;
        } else if (pass == 2) {
            e->flags |= AV_CODEC_FLAG_PASS2;
            // The encoder needs a copy allocated by FFmpeg that outlives this call; FreeEncoder
            // releases it.
            e->stats_in = av_strdup(s.stats.c_str());
        }
    } else {
        e->sample_rate = static_cast<int>(t.audio.samplesPerSecond);
        av_channel_layout_default(&e->ch_layout, t.audio.channels);
        e->sample_fmt = AV_SAMPLE_FMT_FLTP;
        // One tick is one sample, matching the sample counts EncodeAudio uses as time stamps.
        e->time_base = AVRational{1, e->sample_rate};
    }
    // In a first pass there is no file yet and its packets are thrown away, so the flag matters
    // only for an encoder whose output is muxed.
    if (file && (file->oformat->flags & AVFMT_GLOBALHEADER) && pass != 1)
        e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return avcodec_open2(e, codec, nullptr) == 0;
}

// Runs once, at the first WriteSample or at EndWriting; later calls just return the outcome of
// that attempt. Streams are set up before the file is opened, so an encoder that cannot start
// fails before the output is touched.
bool WMWriterObject::State::Open()
{
    if (opened)
        return !failed;
    opened = true;
    // Assumes failure until the last step has worked. Each early return below therefore leaves the
    // writer failed for good, and later samples are refused without a second try on half-built
    // streams.
    failed = true;
    if (!sink || sink->FileName().empty() ||
        avformat_alloc_output_context2(&file, nullptr, "asf", sink->FileName().c_str()) < 0 || !file)
        return false;
    // A preprocessing pass may have made the packet already.
    if (!packet && !(packet = av_packet_alloc()))
        return false;
    for (auto& holder : streams) {
        OutputStream& s = *holder;
        const WMMediaType& t = s.Type();
        s.stream = avformat_new_stream(file, nullptr);
        if (!s.stream)
            return false;
        if (s.Compressed()) {
            // Statistics from a preprocessing pass select pass 2; without them the encoder runs in
            // one pass.
            if (!OpenEncoder(s, &s.encoder, s.stats.empty() ? 0 : 2))
                return false;
            avcodec_parameters_from_context(s.stream->codecpar, s.encoder);
            // Only a suggestion: avformat_write_header may replace the stream's time base. That is
            // why time stamps are always converted to s.stream->time_base when a packet is made
            // and not prepared earlier.
            s.stream->time_base = s.encoder->time_base;
            if (!s.video) {
                // The 4096 samples are just the starting size, as av_audio_fifo_write enlarges the
                // FIFO when needed.
                s.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, t.audio.channels, 4096);
                if (!s.fifo)
                    return false;
            }
        } else if (s.video) {
            std::uint32_t tag = 0;
            AVCodecParameters* p = s.stream->codecpar;
            p->codec_type = AVMEDIA_TYPE_VIDEO;
            p->codec_id = AV_CODEC_ID_RAWVIDEO;
            p->format = RawFormatOf(t, &tag);
            p->codec_tag = tag;
            p->width = std::abs(t.video.bitmap.width);
            p->height = std::abs(t.video.bitmap.height);
            p->bits_per_coded_sample = t.video.bitmap.bitCount;
            // The rate from the configuration is written as given; it is not worked out from the
            // picture size.
            p->bit_rate = s.config->Inner()->bitRate;
            s.stream->time_base = av_inv_q(FrameRateOf(t));
        } else {
            AVCodecParameters* p = s.stream->codecpar;
            p->codec_type = AVMEDIA_TYPE_AUDIO;
            const int bits = t.audio.bitsPerSample;
            p->codec_id = bits == 8    ? AV_CODEC_ID_PCM_U8
                          : bits == 16 ? AV_CODEC_ID_PCM_S16LE
                          : bits == 24 ? AV_CODEC_ID_PCM_S24LE
                                       : AV_CODEC_ID_PCM_S32LE;
            p->sample_rate = static_cast<int>(t.audio.samplesPerSecond);
            av_channel_layout_default(&p->ch_layout, t.audio.channels);
            p->bits_per_coded_sample = bits;
            p->block_align = t.audio.blockAlign;
            // Block size times 8 is the number of bits in one sample across the channels: 48000 Hz
            // with 4-byte blocks gives 1536000. The 64-bit cast comes first so the product cannot
            // overflow.
            p->bit_rate = static_cast<std::int64_t>(t.audio.samplesPerSecond) * t.audio.blockAlign * 8;
            s.stream->time_base = AVRational{1, p->sample_rate};
        }
        if (s.video && s.aspectX > 0 && s.aspectY > 0)
            s.stream->sample_aspect_ratio = s.stream->codecpar->sample_aspect_ratio = AVRational{s.aspectX, s.aspectY};
    }
    if (output.Open(sink->FileName(), true) < 0)
        return false;
    // The context needs its I/O before the header can be written.
    output.Serve(file);
    if (avformat_write_header(file, nullptr) < 0)
        return false;
    failed = false;
    return true;
}

// av_interleaved_write_frame takes over the packet's data and leaves the packet blank, so the one
// shared packet can be filled again. It may hold packets back to order the streams by time, so a
// write error can show up at a later packet.
bool WMWriterObject::State::Mux(OutputStream& s, AVPacket* p)
{
    p->stream_index = s.stream->index;
    return av_interleaved_write_frame(file, p) == 0;
}

// Must run after each frame sent, because an encoder with waiting output can refuse further input.
// With pass set, only the statistics are kept and no packet reaches the file.
bool WMWriterObject::State::Drain(OutputStream& s, AVCodecContext* encoder, bool pass)
{
    for (;;) {
        const int rc = avcodec_receive_packet(encoder, packet);
        // EAGAIN means the encoder wants more input and EOF that it is fully flushed; both are a
        // normal end here.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0)
            return false;
        if (pass) {
            // The statistics come in pieces with the packets and are appended in order, forming
            // the text the second pass reads.
            if (encoder->stats_out)
                s.stats += encoder->stats_out;
            av_packet_unref(packet);
            continue;
        }
        if (s.video) {
            // The encoder only knows frame numbers, so the caller's real sample time is taken from
            // the queue. This relies on packets leaving in the order the pictures went in. An
            // empty queue gives time 0.
            const std::int64_t time = s.times.empty() ? 0 : s.times.front();
            if (!s.times.empty())
                s.times.pop_front();
            // Converts from 100 ns units: in a time base of 1/1000, a sample time of 400000
            // becomes 40.
            packet->pts = packet->dts = av_rescale_q(time, AVRational{1, 10000000}, s.stream->time_base);
            packet->duration = av_rescale_q(1, encoder->time_base, s.stream->time_base);
        } else {
            av_packet_rescale_ts(packet, encoder->time_base, s.stream->time_base);
        }
        if (!Mux(s, packet))
            return false;
    }
}

// Serves three cases: storing a picture unchanged, converting it for an uncompressed stream, and
// encoding it, either for the file or, with pass set, for statistics alone.
bool WMWriterObject::State::PutVideo(OutputStream& s, AVCodecContext* encoder, const WMBuffer& sample,
                                     std::uint64_t time, bool pass)
{
    const WMMediaType& in = s.input;
    const int width = std::abs(in.video.bitmap.width), height = std::abs(in.video.bitmap.height);
    const int bytesPerPixel = in.video.bitmap.bitCount / 8;
    if (sample.Length() < static_cast<std::uint32_t>(width * bytesPerPixel * height))
        return false;
    if (!encoder) {  // an uncompressed stream
        // The packet is shared by the streams, so leftover data must be dropped before new data is
        // allocated into it.
        av_packet_unref(packet);
        const WMMediaType& t = s.Type();
        if (in.subtype == t.subtype) {
            if (av_new_packet(packet, static_cast<int>(sample.Length())) < 0)
                return false;
            std::memcpy(packet->data, sample.Data().data(), sample.Length());
        } else {
            // RGB input converted to the stream's format; RGB streams keep
            // their rows bottom to top.
            std::uint32_t tag = 0;
            const AVPixelFormat target = RawFormatOf(t, &tag);
            const int size = av_image_get_buffer_size(target, width, height, 1);
            if (size <= 0 || av_new_packet(packet, size) < 0)
                return false;
            s.scaler = sws_getCachedContext(s.scaler, width, height,
                                            bytesPerPixel == 3 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGR0, width, height,
                                            target, SWS_BICUBIC, nullptr, nullptr, nullptr);
            if (!s.scaler)
                return false;
            std::uint8_t* planes[4] = {};
            int strides[4] = {};
            av_image_fill_arrays(planes, strides, packet->data, target, width, height, 1);
            const bool bottomUp = tag == 0;  // BI_RGB
            if (bottomUp) {
                planes[0] += static_cast<std::size_t>(height - 1) * strides[0];
                strides[0] = -strides[0];
            }
            const std::uint8_t* rows = sample.Data().data();
            int stride = width * bytesPerPixel;
            // Starts at the last row and steps backwards, so the picture is read top to bottom
            // without copying it first.
            if (in.video.bitmap.height > 0) {
                rows += static_cast<std::size_t>(height - 1) * stride;
                stride = -stride;
            }
            const std::uint8_t* source[4] = {rows, nullptr, nullptr, nullptr};
            const int sourceStrides[4] = {stride, 0, 0, 0};
            if (scaleWithinPicture(s.scaler, source, sourceStrides, height, planes, strides, target, width, height) < 0)
                return false;
        }
        packet->pts = packet->dts = av_rescale_q(static_cast<std::int64_t>(time), AVRational{1, 10000000},
                                                 s.stream->time_base);
        // An uncompressed picture depends on no other, so each one is a point where reading can
        // start.
        packet->flags |= AV_PKT_FLAG_KEY;
        return Mux(s, packet);
    }
    if (!s.frame && !(s.frame = av_frame_alloc()))
        return false;
    // A fresh buffer is taken for each picture, because the encoder may still hold a reference to
    // the previous one; writing into that would alter a picture still being encoded.
    av_frame_unref(s.frame);
    s.frame->width = encoder->width;
    s.frame->height = encoder->height;
    s.frame->format = encoder->pix_fmt;
    if (av_frame_get_buffer(s.frame, 0) < 0)
        return false;
    const AVPixelFormat source = bytesPerPixel == 3 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGR0;
    // The same scaler comes back while the parameters are unchanged. Otherwise the old one is
    // freed, so the result must be stored back. A compressed stream is offered only 24 and 32-bit
    // RGB input, which is why two source formats are enough.
    s.scaler = sws_getCachedContext(s.scaler, width, height, source, encoder->width, encoder->height,
                                    encoder->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!s.scaler)
        return false;
    // A positive bitmap height means rows bottom to top.
    const std::uint8_t* rows = sample.Data().data();
    int stride = width * bytesPerPixel;
    if (in.video.bitmap.height > 0) {
        // For 320x240 at 24 bits the stride is 960, so reading starts at byte 239 * 960 = 229440
        // and moves up by 960 for each row.
        rows += static_cast<std::size_t>(height - 1) * stride;
        stride = -stride;
    }
    const std::uint8_t* planes[4] = {rows, nullptr, nullptr, nullptr};
    const int strides[4] = {stride, 0, 0, 0};
    sws_scale(s.scaler, planes, strides, 0, height, s.frame->data, s.frame->linesize);
    // A running number in ticks of the encoder's time base. The caller's time is kept apart, so
    // uneven sample times do not disturb rate control.
    s.frame->pts = s.frames++;
    // Queued before the frame is sent, because Drain may take it out again in this same call. A
    // preprocessing pass discards its packets, and a time left from it would shift the times of
    // the real encoding.
    if (!pass)
        s.times.push_back(static_cast<std::int64_t>(time));
    if (avcodec_send_frame(encoder, s.frame) < 0)
        return false;
    return Drain(s, encoder, pass);
}

// Takes whole encoder frames out of the FIFO. With a frame size of 2048 and 3000 samples waiting,
// one frame is sent and 952 samples stay for the next call, or for the flush, which pads them with
// 1096 samples of silence. The caller must have allocated s.frame.
bool WMWriterObject::State::EncodeAudio(OutputStream& s, bool flush)
{
    // An encoder that reports no fixed frame size is fed 2048 samples at a time.
    const int frameSize = s.encoder->frame_size > 0 ? s.encoder->frame_size : 2048;
    while (av_audio_fifo_size(s.fifo) >= frameSize || (flush && av_audio_fifo_size(s.fifo) > 0)) {
        av_frame_unref(s.frame);
        s.frame->nb_samples = frameSize;
        s.frame->format = AV_SAMPLE_FMT_FLTP;
        s.frame->sample_rate = s.encoder->sample_rate;
        av_channel_layout_copy(&s.frame->ch_layout, &s.encoder->ch_layout);
        if (av_frame_get_buffer(s.frame, 0) < 0)
            return false;
        // The last read may deliver fewer samples than a frame holds, and the rest of a new buffer
        // is undefined.
        av_samples_set_silence(s.frame->data, 0, frameSize, s.encoder->ch_layout.nb_channels, AV_SAMPLE_FMT_FLTP);
        av_audio_fifo_read(s.fifo, reinterpret_cast<void**>(s.frame->data), frameSize);
        s.frame->pts = s.codedSamples;
        // Counts the padding too, so a following frame would start where this one ends.
        s.codedSamples += frameSize;
        if (avcodec_send_frame(s.encoder, s.frame) < 0 || !Drain(s, s.encoder, false))
            return false;
    }
    return true;
}

// Converts a sample to the stream's rate, channels and format, then encodes it through the FIFO or
// stores it as a packet. Audio time is worked out by counting samples, so the time given to
// WriteSample does not enter here.
bool WMWriterObject::State::PutAudio(OutputStream& s, const WMBuffer& sample)
{
    const WMWaveFormatEx& in = s.input.audio;
    const WMWaveFormatEx& out = s.Type().audio;
    if (in.blockAlign == 0)
        return false;
    // Only whole blocks count: 1000 bytes in blocks of 6 give 166 frames, and the last 4 bytes are
    // dropped. A sample shorter than one block succeeds without effect.
    const int frames = static_cast<int>(sample.Length() / in.blockAlign);
    if (frames <= 0)
        return true;
    // 24-bit input goes to the resampler as 32-bit words.
    std::vector<std::uint8_t> widened;
    const std::uint8_t* data = sample.Data().data();
    if (in.bitsPerSample == 24) {
        const int count = frames * in.channels;
        // Each 3-byte sample becomes a little-endian 32-bit word with a zero low byte: 01 02 03
        // turns into 00 01 02 03. The value sits in the top bits, so its level is right for a
        // 32-bit format.
        widened.resize(static_cast<std::size_t>(count) * 4);
        for (int i = 0; i < count; ++i) {
            widened[4 * i] = 0;
            std::memcpy(&widened[4 * i + 1], data + 3 * i, 3);
        }
        data = widened.data();
    }
    const bool compressed = s.Compressed();
    const AVSampleFormat target = compressed ? AV_SAMPLE_FMT_FLTP
                                             : (out.bitsPerSample == 8    ? AV_SAMPLE_FMT_U8
                                                : out.bitsPerSample == 16 ? AV_SAMPLE_FMT_S16
                                                                          : AV_SAMPLE_FMT_S32);
    // Built at the first sample and kept, since it carries filter history and leftover samples
    // from one call to the next. A new one for each sample would break the sound at the joins.
    if (!s.resampler) {
        AVChannelLayout inLayout, outLayout;
        av_channel_layout_default(&inLayout, in.channels);
        av_channel_layout_default(&outLayout, out.channels);
        if (swr_alloc_set_opts2(&s.resampler, &outLayout, target, static_cast<int>(out.samplesPerSecond), &inLayout,
                                PcmFormatOf(in.bitsPerSample), static_cast<int>(in.samplesPerSecond), 0,
                                nullptr) < 0 ||
            swr_init(s.resampler) < 0)
            return false;
    }
    // An upper bound that includes samples still held from earlier calls; the true number is what
    // swr_convert returns, and it may be 0.
    const int capacity = swr_get_out_samples(s.resampler, frames);
    int lineSize = 0;
    std::uint8_t** buffers = nullptr;
    if (av_samples_alloc_array_and_samples(&buffers, &lineSize, out.channels, capacity, target, 0) < 0)
        return false;
    const std::uint8_t* source[1] = {data};
    const int converted = swr_convert(s.resampler, buffers, capacity, source, frames);
    bool ok = converted >= 0;
    if (ok && converted > 0) {
        if (compressed) {
            ok = av_audio_fifo_write(s.fifo, reinterpret_cast<void**>(buffers), converted) == converted &&
                 (s.frame || (s.frame = av_frame_alloc())) && EncodeAudio(s, false);
        } else {
            // Interleaved data lies in the first buffer alone. For 100 stereo samples at 32 bits
            // this is 800 bytes, packed to 600 for a 24-bit stream.
            const int bytes = converted * out.channels * av_get_bytes_per_sample(target);
            // 24-bit streams store the top three bytes of each 32-bit word.
            const bool pack24 = out.bitsPerSample == 24;
            av_packet_unref(packet);
            ok = av_new_packet(packet, pack24 ? bytes / 4 * 3 : bytes) == 0;
            if (ok) {
                if (pack24) {
                    for (int i = 0; i < bytes / 4; ++i)
                        std::memcpy(packet->data + 3 * i, buffers[0] + 4 * i + 1, 3);
                } else {
                    std::memcpy(packet->data, buffers[0], static_cast<std::size_t>(bytes));
                }
                packet->pts = packet->dts = av_rescale_q(s.codedSamples, AVRational{1, static_cast<int>(
                                                                                            out.samplesPerSecond)},
                                                         s.stream->time_base);
                packet->flags |= AV_PKT_FLAG_KEY;
                s.codedSamples += converted;
                ok = Mux(s, packet);
            }
        }
    }
    // The sample data is one block starting at buffers[0], so it is freed first and the array of
    // pointers after it. The failure cases above also come through here.
    av_freep(&buffers[0]);
    av_freep(&buffers);
    return ok;
}

// Calls Open so that a file without samples still gets its header and trailer. After a failed Open
// nothing more is written.
bool WMWriterObject::State::Finish()
{
    if (!Open())
        return false;
    bool ok = true;
    for (auto& holder : streams) {
        OutputStream& s = *holder;
        // Streams stored uncompressed hold nothing back in an encoder.
        if (!s.encoder)
            continue;
        if (!s.video && s.fifo)
            ok = (s.frame || (s.frame = av_frame_alloc())) && EncodeAudio(s, true) && ok;
        // A null frame tells the encoder to give out what it still holds. The test of ok stands
        // last, so the remaining streams are flushed and the trailer is written even after one
        // stream has failed.
        ok = avcodec_send_frame(s.encoder, nullptr) == 0 && Drain(s, s.encoder, false) && ok;
    }
    ok = av_write_trailer(file) == 0 && ok;
    // The close says whether every write of the file reached the disk.
    file->pb = nullptr;
    // Comes after the trailer, which still has to go through this output.
    ok = output.Close() == 0 && ok;
    return ok;
}

WMWriterObject::WMWriterObject() : mState(new State) {}

WMWriterObject::~WMWriterObject() { delete mState; }

// Builds the inputs in the order of the profile's streams. When a stream is refused no inputs
// remain, and BeginWriting then fails.
HRESULT WMWriterObject::SetProfile(WMProfile* profile)
{
    if (!profile || mState->begun)
        return E_INVALIDARG;
    // Discards the old streams together with their input formats, aspect ratios and pass counts,
    // so those calls must be made again after a new profile.
    mState->streams.clear();
    std::uint32_t count = 0;
    profile->GetStreamCount(&count);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto s = std::make_unique<OutputStream>();
        profile->GetStream(i, &s->config);
        s->video = s->config->Inner()->streamType == WMMEDIATYPE_Video;
        std::uint32_t tag = 0;
        // The tag stays 0 for RGB, so uncompressed video is accepted only in the fourcc formats
        // RawFormatOf lists.
        if (s->video && !s->Compressed() && (RawFormatOf(s->Type(), &tag) == AV_PIX_FMT_NONE || tag == 0)) {
            mState->streams.clear();
            return NS_E_INVALID_OUTPUT_FORMAT;
        }
        s->input = InputFormatsOf(*s).front();
        mState->streams.push_back(std::move(s));
    }
    return S_OK;
}

HRESULT WMWriterObject::GetInputCount(std::uint32_t* count)
{
    if (!count)
        return E_INVALIDARG;
    *count = static_cast<std::uint32_t>(mState->streams.size());
    return S_OK;
}

// The object returned is a copy of the current settings; changes to it count only after
// SetInputProps.
HRESULT WMWriterObject::GetInputProps(std::uint32_t input, WMInputMediaProps** props)
{
    OutputStream* s = mState->Input(input);
    if (!s || !props)
        return E_INVALIDARG;
    *props = new WMInputMediaProps(s->config->Inner()->connection, s->input);
    return S_OK;
}

HRESULT WMWriterObject::GetInputFormatCount(std::uint32_t input, std::uint32_t* count)
{
    OutputStream* s = mState->Input(input);
    if (!s || !count)
        return E_INVALIDARG;
    *count = static_cast<std::uint32_t>(InputFormatsOf(*s).size());
    return S_OK;
}

HRESULT WMWriterObject::GetInputFormat(std::uint32_t input, std::uint32_t format, WMInputMediaProps** props)
{
    OutputStream* s = mState->Input(input);
    if (!s || !props)
        return E_INVALIDARG;
    const std::vector<WMMediaType> formats = InputFormatsOf(*s);
    if (format >= formats.size())
        return E_INVALIDARG;
    *props = new WMInputMediaProps(s->config->Inner()->connection, formats[format]);
    return S_OK;
}

// Possible only before BeginWriting, because the converters are built for the format in force when
// samples arrive.
HRESULT WMWriterObject::SetInputProps(std::uint32_t input, WMInputMediaProps* props)
{
    OutputStream* s = mState->Input(input);
    if (!s || !props || mState->begun)
        return E_INVALIDARG;
    WMMediaType type;
    props->GetMediaType(&type);
    for (const WMMediaType& offered : InputFormatsOf(*s))
        if (SameInputKind(offered, type)) {
            // Stores the caller's type and not the offered one, so that the sign of the height,
            // which the comparison ignored, survives.
            s->input = type;
            s->inputSet = true;
            LogCall("SetInputProps %u", input);
            return S_OK;
        }
    return NS_E_INVALID_INPUT_FORMAT;
}

// Only marks the start; no file is opened yet. It needs a sink and at least one stream, and from
// here on the profile, sink and input formats can no longer be changed.
HRESULT WMWriterObject::BeginWriting()
{
    if (mState->begun || !mState->sink || mState->streams.empty())
        return NS_E_INVALID_REQUEST;
    mState->begun = true;
    LogCall("BeginWriting");
    return S_OK;
}

HRESULT WMWriterObject::AllocateSample(std::uint32_t size, WMBuffer** sample)
{
    if (!sample || size == 0)
        return E_INVALIDARG;
    // The size comes from the caller and may be too large to allocate; the exception is turned
    // into a result code, as callers of this interface check codes.
    try {
        *sample = new WMBuffer(size);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// The call is logged before the file is opened or the sample converted, so the log also shows
// samples whose writing then failed.
HRESULT WMWriterObject::WriteSample(std::uint32_t input, std::uint64_t time, std::uint32_t flags, WMBuffer* sample)
{
    OutputStream* s = mState->Input(input);
    if (!s || !sample)
        return E_INVALIDARG;
    if (!mState->begun)
        return NS_E_INVALID_REQUEST;
    if (sample->HasTimecode())
        LogCall("WriteSample %u %llu tc 0x%08X", input, static_cast<unsigned long long>(time),
                sample->Timecode().timecode);
    else
        LogCall("WriteSample %u %llu", input, static_cast<unsigned long long>(time));
    // Opening this late lets attributes and preprocessing results set after SetProfile still reach
    // the encoders.
    if (!mState->Open())
        return E_FAIL;
    const bool ok = s->video ? mState->PutVideo(*s, s->encoder, *sample, time, false) : mState->PutAudio(*s, *sample);
    return ok ? S_OK : E_FAIL;
}

// Writing counts as ended even if finishing fails, so a second call is refused instead of writing
// the trailer twice.
HRESULT WMWriterObject::EndWriting()
{
    if (!mState->begun)
        return NS_E_INVALID_REQUEST;
    mState->begun = false;
    LogCall("EndWriting");
    return mState->Finish() ? S_OK : E_FAIL;
}

HRESULT WMWriterObject::SetLiveSource(bool live)
{
    LogCall("SetLiveSource %d", live ? 1 : 0);
    return S_OK;
}

HRESULT WMWriterObject::SetSyncTolerance(std::uint32_t milliseconds)
{
    LogCall("SetSyncTolerance 0x%08X", milliseconds);
    return S_OK;
}

HRESULT WMWriterObject::AddSink(WMWriterFileSink* sink)
{
    if (!sink || mState->begun)
        return E_INVALIDARG;
    // The new reference is taken before the old one is released; otherwise adding the same sink
    // again could delete it in between.
    sink->AddRef();
    if (mState->sink)
        mState->sink->Release();
    mState->sink = sink;
    return S_OK;
}

HRESULT WMWriterObject::GetMaxPreprocessingPasses(std::uint32_t input, std::uint32_t, std::uint32_t* passes)
{
    OutputStream* s = mState->Input(input);
    if (!s || !passes)
        return E_INVALIDARG;
    // Two-pass video coding takes one preprocessing pass.
    *passes = s->video && s->Compressed() && s->Type().codecPasses >= 2 ? 1 : 0;
    return S_OK;
}

// The limit is the one GetMaxPreprocessingPasses reports, so 1 is accepted only for compressed
// video whose type allows two passes; 0 is accepted for any existing input.
HRESULT WMWriterObject::SetNumPreprocessingPasses(std::uint32_t input, std::uint32_t flags, std::uint32_t passes)
{
    std::uint32_t most = 0;
    if (GetMaxPreprocessingPasses(input, flags, &most) != S_OK || passes > most)
        return E_INVALIDARG;
    mState->Input(input)->passes = passes;
    LogCall("SetNumPreprocessingPasses %u %u", input, passes);
    return S_OK;
}

// Refused once the file is open, since the encoder that would use the statistics exists by then.
// It is also refused during a pass or when the requested number of passes is done.
HRESULT WMWriterObject::BeginPreprocessingPass(std::uint32_t input, std::uint32_t)
{
    OutputStream* s = mState->Input(input);
    if (!s || s->inPass || s->passesDone >= s->passes || mState->opened)
        return NS_E_INVALID_REQUEST;
    s->stats.clear();
    // Drain needs the packet, and Open, which would normally create it, has not run yet.
    if (!mState->packet && !(mState->packet = av_packet_alloc()))
        return E_OUTOFMEMORY;
    if (!mState->OpenEncoder(*s, &s->passEncoder, 1)) {
        FreeEncoder(&s->passEncoder);
        return E_FAIL;
    }
    s->inPass = true;
    s->frames = 0;
    LogCall("BeginPreprocessingPass %u", input);
    return S_OK;
}

// The picture takes the same path as a real one but ends as statistics, so the file is not
// touched. To be useful, the samples should be the ones later given to WriteSample.
HRESULT WMWriterObject::PreprocessSample(std::uint32_t input, std::uint64_t time, std::uint32_t, WMBuffer* sample)
{
    OutputStream* s = mState->Input(input);
    if (!s || !sample)
        return E_INVALIDARG;
    if (!s->inPass)
        return NS_E_INVALID_REQUEST;
    return mState->PutVideo(*s, s->passEncoder, *sample, time, true) ? S_OK : E_FAIL;
}

HRESULT WMWriterObject::EndPreprocessingPass(std::uint32_t input, std::uint32_t)
{
    OutputStream* s = mState->Input(input);
    if (!s || !s->inPass)
        return NS_E_INVALID_REQUEST;
    // The flush brings out the statistics of pictures the encoder still held; they are added
    // before the encoder is freed.
    const bool ok = avcodec_send_frame(s->passEncoder, nullptr) == 0 && mState->Drain(*s, s->passEncoder, true);
    FreeEncoder(&s->passEncoder);
    s->inPass = false;
    // The real encoding must number its pictures from 0 again.
    s->frames = 0;
    // Counts even a failed pass, so it cannot be repeated on this stream.
    ++s->passesDone;
    LogCall("EndPreprocessingPass %u", input);
    return ok ? S_OK : E_FAIL;
}

HRESULT WMWriterObject::AddAttribute(std::uint16_t streamNumber, const wchar_t* name, std::uint16_t* index,
                                     WMAttrDataType type, std::uint16_t, const void* value, std::uint32_t bytes)
{
    if (!name || !value)
        return E_INVALIDARG;
    const std::wstring key = name;
    // Stream numbers start at 1 here, while inputs are counted from 0: stream 1 is input 0. Before
    // SetProfile there are no streams and each number is refused.
    if (type != WMT_TYPE_DWORD || bytes != 4 || streamNumber == 0 || streamNumber > mState->streams.size())
        return E_INVALIDARG;
    std::uint32_t v = 0;
    std::memcpy(&v, value, 4);
    // The two halves of the ratio arrive in separate calls. OpenEncoder and Open apply it only
    // when both are above 0, and it must be set before the first sample.
    OutputStream& s = *mState->streams[streamNumber - 1];
    if (key == L"AspectRatioX")
        s.aspectX = static_cast<int>(v);
    else if (key == L"AspectRatioY")
        s.aspectY = static_cast<int>(v);
    else
        return E_INVALIDARG;
    if (index)
        *index = 0;
    LogCall("AddAttribute %u %s %u", streamNumber, Narrow(key).c_str(), v);
    return S_OK;
}

HRESULT WMCreateProfileManager(WMProfileManager** manager)
{
    if (!manager)
        return E_INVALIDARG;
    *manager = new WMProfileManager;
    return S_OK;
}

HRESULT WMCreateWriter(void*, WMWriterObject** writer)
{
    if (!writer)
        return E_INVALIDARG;
    *writer = new WMWriterObject;
    return S_OK;
}

HRESULT WMCreateWriterFileSink(WMWriterFileSink** sink)
{
    if (!sink)
        return E_INVALIDARG;
    *sink = new WMWriterFileSink;
    return S_OK;
}

// Returns a copy made under the lock, so the caller can read it while other calls go on logging.
std::vector<std::string> WMFormatSdkLog()
{
    std::lock_guard<std::mutex> guard(LogLock());
    return LogLines();
}

void WMFormatSdkClearLog()
{
    std::lock_guard<std::mutex> guard(LogLock());
    LogLines().clear();
}
