/*
 * Writes Windows Media files through a writer object, its profile and a file sink. Init parses the
 * option string into mSettings, builds one profile stream for each record in mInputs, connects the
 * records to the writer's inputs and opens the file, so mInputs has to be filled beforehand.
 * Samples then go through AppendNewFrame, or first through DoPreprocessing for an analysis pass; a
 * small state per input makes the first call do the one-time setup. Sample times are derived from
 * counters in the record, which advance after successful calls. Finish ends the file once, and the
 * destructor calls it if nobody else has.
 */
#include "omek/codec/WMWriter.h"

#include "omek/codec/OmekCodecLog.h"
#include "omek/codec/OmekWMV.h"
#include "omek/io/omek_io.h"
#include "qemcore/OmekOption.h"

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <string>

#define WMW_TRACE(number, text) GlobalOmekLog.Log(OmekLogTrace, (number), (text))
// The source prefix is joined to text by literal concatenation, so text has to be a string
// literal; composed messages go through GlobalOmekLog directly.
#define WMW_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_WMV_SOURCE text)

namespace {

const char* const kConfig = "WMWriter::GetCodecConfiguration(): ";

// bits is the average per pixel over the whole picture. The 4:2:0 formats have 12: 8 for luma,
// plus two chroma planes of 8 bits at a quarter of the size. compression is the FOURCC, or 0 for
// plain RGB.
struct UncompressedFormat {
    WMGUID subtype;
    std::uint32_t compression;
    int bits;
};

// index is the value of the option 'wmvc_uncompressedformat'. CreateStreams checks the range 0 to
// 8 before calling, so the default branch stands for 8; a new format needs both places changed.
UncompressedFormat UncompressedFormatOf(int index)
{
    switch (index) {
    case 0: return {WMMEDIASUBTYPE_RGB555, 0, 16};
    case 1: return {WMMEDIASUBTYPE_RGB24, 0, 24};
    case 2: return {WMMEDIASUBTYPE_RGB32, 0, 32};
    case 3: return {WMFourccSubtype(WMFourcc('I', '4', '2', '0')), WMFourcc('I', '4', '2', '0'), 12};
    case 4: return {WMFourccSubtype(WMFourcc('I', 'Y', 'U', 'V')), WMFourcc('I', 'Y', 'U', 'V'), 12};
    case 5: return {WMFourccSubtype(WMFourcc('Y', 'V', '1', '2')), WMFourcc('Y', 'V', '1', '2'), 12};
    case 6: return {WMFourccSubtype(WMFourcc('Y', 'U', 'Y', '2')), WMFourcc('Y', 'U', 'Y', '2'), 16};
    case 7: return {WMFourccSubtype(WMFourcc('U', 'Y', 'V', 'Y')), WMFourcc('U', 'Y', 'V', 'Y'), 16};
    default: return {WMFourccSubtype(WMFourcc('Y', 'V', 'Y', 'U')), WMFourcc('Y', 'V', 'Y', 'U'), 16};
    }
}

// Reads an option or logs its "not present" message and keeps the default.
template <typename T>
void ReadOption(const char* options, const char* key, T& value, const char* missing)
{
    // The caller has to put the default into value beforehand; missing should name that same
    // default, as it is what the log will show.
    if (!OmekOption(key, value, options)) {
        const std::string text = std::string(kConfig) + missing;
        WMW_TRACE(0, text.c_str());
    }
}

// Clears the pointer it is given, so a second call on that same variable does nothing.
void Release(WMUnknown*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

}  // namespace

// Frame duration in units of 100 ns. Whole rates are used as they are, 25 giving 400000. A rate
// with a fraction is taken as the nearest whole rate times 1000/1001: 29.97 becomes 30000/1001 and
// gives about 333666.67.
double WMWriter::FrameDuration(double frameRate)
{
    const double n = std::floor(frameRate + 0.5);
    // Comparing in whole thousandths absorbs floating-point noise: 24.9999 rounds to 25000 and
    // counts as 25, while 29.97 gives 29970 and counts as fractional.
    const long long thousandths = static_cast<long long>(std::floor(frameRate * 1000 + 0.5));
    const double rate = thousandths % 1000 != 0 ? n * 1000 / 1001 : n;
    // A rate that rounds to zero or below yields a duration of 0 instead of a division by zero.
    return rate > 0 ? 10000000.0 / rate : 0;
}

WMWriter::WMWriter() = default;

WMWriter::~WMWriter()
{
    // A file not ended is finished here; a failure can only be logged
    // (once: a file finished before has said how it ended).
    if (!mFinished && Finish() != S_OK)
        WMW_ERROR("WMWriter::~WMWriter - Finish() failed");
    for (int i = 0; i < kInputLimit; ++i)
        mAppendState[i] = mPreprocessState[i] = 0;
    // The sink and the writer go before the profile and its manager, the reverse of the order in
    // which Init obtains the manager, the profile and the writer. Release clears the copies in
    // this array, not the members.
    WMUnknown* objects[] = {mpFileSink, mpWriter, mpProfile, mpProfileManager};
    for (WMUnknown* object : objects)
        Release(object);
}

// Callback the file sink is given in Init; status events are accepted and ignored.
HRESULT WMWriter::OnStatus(int, HRESULT, int, const void*, void*) { return S_OK; }

// Can be called repeatedly: the first call does the work and later calls return its stored result.
// EndWriting is skipped if BeginWriting never succeeded, for example when no sample was appended.
HRESULT WMWriter::Finish()
{
    if (mFinished)
        return mFinishResult;
    // Set before EndWriting, so a failed attempt is not repeated by the destructor.
    mFinished = true;
    if (mWritingBegun && mpWriter)
        mFinishResult = mpWriter->EndWriting();
    return mFinishResult;
}

// Parses into a local Settings and assigns mSettings at the very end, so a rejected option string
// leaves the earlier settings untouched. Options that are absent fall back to defaults and are
// logged; an unusable encoding mode or a default codec that isn't installed is an error.
HRESULT WMWriter::GetCodecConfiguration(const char* options)
{
    if (!options) {
        WMW_TRACE(0, "WMWriter::GetCodecConfoguration(): ERROR - Invalid parameter! Returning failure.");
        return E_INVALIDARG;
    }
    GlobalOmekLog.Logf(OmekLogTrace, 0, "WMWriter::GetCodecConfiguration(): %s", options);
    Settings s;
    ReadOption(options, "wmvc_compression", s.videoCompressed,
               "Option 'wmvc_compression' not present. Defaulting to compressed video.");
    if (s.videoCompressed) {
        std::int64_t codec = 0;
        if (OmekOption("wmvc_codec", codec, options)) {
            s.videoCodecIndex = static_cast<int>(codec);
        } else {
            WMW_TRACE(0, "WMWriter::GetCodecConfiguration(): Option 'wmvc_codec' not present. Defaulting toWindows "
                         "Media Video 9.");
            // Without an explicit index the codec is looked up by name, because its index depends
            // on what the system has installed. A negative index counts as not found.
            if (!OmekWMV::GetCodecSystemIndex(WMMEDIATYPE_Video, "Windows Media Video 9", s.videoCodecIndex) ||
                s.videoCodecIndex < 0) {
                WMW_TRACE(0, "WMWriter::GetCodecConfiguration(): ERROR - OmekWMV::GetCodecSystemIndex('Windows Media "
                             "Video 9') failed! Failed to fall back to default. Returning failure.");
                return E_INVALIDARG;
            }
        }
        s.averageBitRate = 25000000;
        ReadOption(options, "wmvc_avgdatarate", s.averageBitRate,
                   "Option 'wmvc_avgdatarate' not present. Defaulting to 25Mbps.");
        // In seconds; CreateVideoStream multiplies by 10000000 to get 100 ns units.
        s.keyFrameInterval = 1;
        ReadOption(options, "wmvc_keyframeinterval", s.keyFrameInterval,
                   "Option 'wmvc_keyframeinterval' not present. Defaulting to 1s.");
        s.encodingMode = 2;
        ReadOption(options, "wmvc_encoding", s.encodingMode,
                   "Option 'wmvc_encoding' not present. Defaulting to Quality based VBR.");
        // Later code relies on this range: CreateVideoStream switches over exactly 0 to 4.
        if (s.encodingMode < 0 || s.encodingMode > 4) {
            WMW_TRACE(s.encodingMode, "WMWriter::GetCodecConfiguration(): ERROR - Invalid value detected in option "
                                      "'wmvc_encoding'. See 'mInt' for value. Returning failure.");
            return E_INVALIDARG;
        }
        // Modes 0 and 2 use one pass, modes 1, 3 and 4 use two. The count is passed to the codec
        // enumeration in CreateVideoStream.
        s.passesUsed = s.encodingMode == 0 || s.encodingMode == 2 ? 1 : 2;
        // Mode 2 is steered by a quality value, mode 3 by a peak bit rate and a buffer in
        // milliseconds; the remaining modes need no extra options.
        if (s.encodingMode == 2) {
            s.vbrQuality = 90;
            ReadOption(options, "wmvc_vbrquality", s.vbrQuality,
                       "Option 'wmvc_vbrquality' not present. Defaulting to 90%.");
        } else if (s.encodingMode == 3) {
            s.vbrPeakBuffer = 3000;
            ReadOption(options, "wmvc_vbrmaxbuffer", s.vbrPeakBuffer,
                       "Option 'wmvc_vbrmaxbuffer' not present. Defaulting to 3000ms.");
            s.vbrPeakBitRate = 25000000;
            ReadOption(options, "wmvc_vbrmaxdatarate", s.vbrPeakBitRate,
                       "Option 'wmvc_vbrmaxdatarate' not present. Defaulting to 25Mbps.");
        }
    } else {
        ReadOption(options, "wmvc_uncompressedformat", s.uncompressedFormat,
                   "Option 'wmvc_uncompressedformat' not present. Using default.");
        s.passesUsed = 1;
    }
    // Read without a log entry when absent. SetHeaderAttributes writes them only if both are at
    // least 1.
    OmekOption("aspectx", s.aspectX, options);
    OmekOption("aspecty", s.aspectY, options);
    ReadOption(options, "wmac_compression", s.audioCompressed,
               "Option 'wmac_compression' not present. Defaulting to compressed video.");
    if (s.audioCompressed) {
        if (!OmekOption("wmac_codec", s.audioCodecIndex, options)) {
            WMW_TRACE(0, "WMWriter::GetCodecConfiguration(): Option 'wmac_codec' not present. Defaulting to Windows "
                         "Media Audio 9.1.");
            // Tries the 9.1 codec first and then 9; only when both lookups fail is the
            // configuration rejected.
            if (!OmekWMV::GetCodecSystemIndex(WMMEDIATYPE_Audio, "Windows Media Audio 9.1", s.audioCodecIndex) ||
                s.audioCodecIndex < 0) {
                WMW_TRACE(0, "WMWriter::GetCodecConfiguration(): ERROR - OmekWMV::GetCodecSystemIndex('Windows Media "
                             "Audio 9.1') failed! Failed to fall back to preferred default. Falling back to Windows "
                             "Media Audio 9.");
                if (!OmekWMV::GetCodecSystemIndex(WMMEDIATYPE_Audio, "Windows Media Audio 9", s.audioCodecIndex) ||
                    s.audioCodecIndex < 0) {
                    WMW_TRACE(0, "WMWriter::GetCodecConfiguration(): ERROR - OmekWMV::GetCodecSystemIndex('Windows "
                                 "Media Audio 9') failed! Failed to fall back to fallback. Returning failure.");
                    return E_INVALIDARG;
                }
            }
        }
        int vbr = 0;
        ReadOption(options, "wmac_encoding", vbr, "Option 'wmac_encoding' not present. Defaulting to CBR encoding.");
        // Any positive value selects variable bit rate; zero and negative values mean constant.
        s.audioVbr = vbr > 0;
        ReadOption(options, "wmac_format", s.audioFormatIndex, "Option 'wmac_format' not present. Using default.");
        s.audioPasses = 1;
    } else {
        // The uncompressed audio options are read as 64-bit values and narrowed. A missing one
        // leaves the initial value that Settings provides.
        std::int64_t value = 0;
        if (OmekOption("wmac_samplerate", value, options))
            s.pcmRate = static_cast<int>(value);
        else
            WMW_TRACE(0, "WMWriter::GetCodecConfiguration(): Option 'wmac_samplerate' not present. Defaulting to "
                         "48KHz.");
        if (OmekOption("wmac_channels", value, options))
            s.pcmChannels = static_cast<int>(value);
        else
            WMW_TRACE(0, "WMWriter::GetCodecConfiguration(): Option 'wmac_channels' not present. Defaulting to "
                         "Stereo.");
        if (OmekOption("wmac_bits", value, options))
            s.pcmBits = static_cast<int>(value);
        else
            WMW_TRACE(0, "WMWriter::GetCodecConfiguration(): Option 'wmac_bits' not present. Defaulting to 16 Bits.");
    }
    mSettings = s;
    return S_OK;
}

// Starts from the codec's own first format and overwrites size, rate and bit rate, so that
// codec-specific data in the format is kept. The stream stays owned by the caller.
HRESULT WMWriter::CreateVideoStream(WMStreamConfig* stream, const WMWriterInputStream& record)
{
    const Settings& s = mSettings;
    HRESULT hr = stream->SetBitrate(s.averageBitRate);
    if (hr == S_OK)
        hr = stream->SetBufferWindow(1000);
    // The enumeration settings have to come before GetCodecFormat, because they decide which
    // formats the codec lists. Modes above 1 are the variable bit rate ones, so modes 0 and 1 pass
    // 0 here.
    if (hr == S_OK)
        hr = mpProfileManager->SetCodecEnumerationSetting(WMMEDIATYPE_Video, static_cast<std::uint32_t>(
                                                              s.videoCodecIndex), L"_VBRENABLED", s.encodingMode > 1);
    if (hr == S_OK)
        hr = mpProfileManager->SetCodecEnumerationSetting(WMMEDIATYPE_Video,
                                                          static_cast<std::uint32_t>(s.videoCodecIndex),
                                                          L"_PASSESUSED", static_cast<std::uint32_t>(s.passesUsed));
    WMStreamConfig* format = nullptr;
    if (hr == S_OK)
        hr = mpProfileManager->GetCodecFormat(WMMEDIATYPE_Video, static_cast<std::uint32_t>(s.videoCodecIndex), 0,
                                              &format);
    if (hr != S_OK)
        return hr;
    WMMediaType type;
    hr = format->GetMediaType(&type);
    // Only the media type is needed from the codec's format, so the object is released before the
    // result is checked and neither path leaks it.
    format->Release();
    if (hr != S_OK)
        return hr;
    // Source and target get the same size, so no scaling is requested; the left and top edges stay
    // as the codec's format gave them.
    type.video.source.right = type.video.target.right = record.width;
    type.video.source.bottom = type.video.target.bottom = record.height;
    type.video.bitmap.width = record.width;
    type.video.bitmap.height = record.height;
    type.video.bitRate = s.averageBitRate;
    // Rounded to whole 100 ns units: 25 gives 400000 and 29.97 gives 333667.
    type.video.averageTimePerFrame = static_cast<std::int64_t>(std::floor(FrameDuration(record.frameRate) + 0.5));
    if ((hr = stream->SetMediaType(type)) != S_OK || (hr = stream->SetQuality(s.videoQuality)) != S_OK ||
        (hr = stream->SetMaxKeyFrameSpacing(static_cast<std::int64_t>(s.keyFrameInterval) * 10000000)) != S_OK)
        return hr;
    // Repeats the choice made for the enumeration above; the two have to agree, as the format was
    // picked under that setting.
    if ((hr = stream->SetProperty(L"_VBRENABLED", s.encodingMode > 1)) != S_OK)
        return hr;
    switch (s.encodingMode) {
    case 0:
    case 1:
    case 4:
        break;
    case 2:
        if ((hr = stream->SetProperty(L"_VBRQUALITY", s.vbrQuality)) != S_OK) {
            WMW_TRACE(hr, "WMWriter::CreateVideoStream(): ERROR - IWMPropertyVault::SetProperty('g_wszVBRQuality') "
                          "failed! See 'mInt' for return code.");
            return hr;
        }
        break;
    case 3:
        if ((hr = stream->SetProperty(L"_RMAX", s.vbrPeakBitRate)) != S_OK) {
            WMW_TRACE(hr, "WMWriter::CreateVideoStream(): ERROR - IWMPropertyVault::SetProperty('g_wszVBRBitrateMax') "
                          "failed! See 'mInt' for return code.");
            return hr;
        }
        // A buffer of 0 means no limit is passed on, and the property is left unset.
        if (s.vbrPeakBuffer != 0 && (hr = stream->SetProperty(L"_BMAX", s.vbrPeakBuffer)) != S_OK) {
            WMW_TRACE(hr, "WMWriter::CreateVideoStream(): ERROR - IWMPropertyVault::SetProperty("
                          "'g_wszVBRBufferWindowMax') failed! See 'mInt' for return code.");
            return hr;
        }
        break;
    // GetCodecConfiguration already rejects other modes; this catches a mode that is allowed there
    // without being handled here.
    default:
        WMW_TRACE(s.encodingMode, "WMWriter::CreateVideoStream(): ERROR - Unhandled video encoding mode encountered! "
                                  "See 'mInt' for value. Returning failure.");
        return E_INVALIDARG;
    }
    return S_OK;
}

// Builds the profile from mInputs in order and stores in each record the index of its stream,
// which ConfigureInputs later uses to find it again. The first failure ends the loop.
HRESULT WMWriter::CreateStreams()
{
    HRESULT hr = WMCreateProfileManager(&mpProfileManager);
    if (hr == S_OK)
        hr = mpProfileManager->CreateEmptyProfile(0x00090000, &mpProfile);
    if (hr != S_OK)
        return hr;
    const Settings& s = mSettings;
    std::uint16_t index = 0;
    for (WMWriterInputStream& record : mInputs) {
        WMStreamConfig* stream = nullptr;
        const bool video = record.majorType == WMMEDIATYPE_Video;
        if (!video && record.majorType != WMMEDIATYPE_Audio)
            return E_FAIL;
        if ((hr = mpProfile->CreateNewStream(record.majorType, &stream)) != S_OK)
            return hr;
        WMMediaType type;
        type.majorType = record.majorType;
        if (video && s.videoCompressed) {
            hr = CreateVideoStream(stream, record);
        } else if (video) {
            if (s.uncompressedFormat < 0 || s.uncompressedFormat > 8) {
                hr = E_INVALIDARG;
            } else if (record.width <= 0 || record.height <= 0 || record.frameRate <= 0) {
                hr = E_INVALIDARG;
            } else {
                const UncompressedFormat f = UncompressedFormatOf(s.uncompressedFormat);
                // Each row has to fill whole bytes. At 12 bits a width of 5 gives 60 bits and is
                // refused, while 6 gives 72 bits, or 9 bytes.
                if ((record.width * f.bits) % 8 != 0) {
                    hr = E_INVALIDARG;
                } else {
                    const double duration = FrameDuration(record.frameRate);
                    // Computed in double because the product soon exceeds 32-bit integers on the
                    // way: 720 x 576 at 12 bits and 25 frames per second is 124416000 bits per
                    // second.
                    const auto bitRate = static_cast<std::uint32_t>(static_cast<double>(record.width) *
                                                                    record.height * f.bits * record.frameRate);
                    type.subtype = f.subtype;
                    type.fixedSizeSamples = true;
                    type.temporalCompression = false;
                    // Bytes per picture, for example 720 * 12 * 576 / 8 = 622080. The size is
                    // constant, which is what fixedSizeSamples declares.
                    type.sampleSize = static_cast<std::uint32_t>(record.width * f.bits * record.height / 8);
                    type.formatType = WMFORMAT_VideoInfo;
                    type.video.source = type.video.target = WMRect{0, 0, record.width, record.height};
                    type.video.bitRate = bitRate;
                    type.video.averageTimePerFrame = static_cast<std::int64_t>(std::floor(duration + 0.5));
                    type.video.bitmap.width = record.width;
                    type.video.bitmap.height = record.height;
                    type.video.bitmap.bitCount = static_cast<std::uint16_t>(f.bits);
                    type.video.bitmap.compression = f.compression;
                    type.video.bitmap.imageSize = type.sampleSize;
                    if ((hr = stream->SetBitrate(bitRate)) == S_OK && (hr = stream->SetBufferWindow(0)) == S_OK &&
                        (hr = stream->SetMediaType(type)) == S_OK)
                        hr = stream->SetProperty(L"_VBRENABLED", 0);
                }
            }
        } else if (s.audioCompressed) {
            const auto codec = static_cast<std::uint32_t>(s.audioCodecIndex);
            WMStreamConfig* format = nullptr;
            // As with video, the VBR and pass settings go first because GetCodecFormat picks by
            // index from the list they produce.
            if ((hr = mpProfileManager->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, codec, L"_VBRENABLED",
                                                                   s.audioVbr)) == S_OK &&
                (hr = mpProfileManager->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, codec, L"_PASSESUSED",
                                                                   static_cast<std::uint32_t>(s.audioPasses))) ==
                    S_OK &&
                (hr = mpProfileManager->GetCodecFormat(WMMEDIATYPE_Audio, codec,
                                                       static_cast<std::uint32_t>(s.audioFormatIndex), &format)) ==
                    S_OK) {
                std::uint32_t bitRate = 0;
                // Bit rate and media type are taken over unchanged from the codec's format; a
                // compressed audio format cannot be assembled from separate values.
                if ((hr = format->GetBitrate(&bitRate)) == S_OK && (hr = format->GetMediaType(&type)) == S_OK &&
                    (hr = stream->SetBitrate(bitRate)) == S_OK && (hr = stream->SetBufferWindow(1000)) == S_OK &&
                    (hr = stream->SetMediaType(type)) == S_OK)
                    hr = stream->SetProperty(L"_VBRENABLED", s.audioVbr);
                format->Release();
            }
        } else {
            // Bytes for one sample across all channels. Stereo at 16 bits gives 4, so 48000 Hz
            // makes 192000 bytes and 1536000 bits per second.
            const int blockAlign = s.pcmChannels * s.pcmBits / 8;
            type.subtype = WMMEDIASUBTYPE_PCM;
            type.fixedSizeSamples = true;
            type.sampleSize = static_cast<std::uint32_t>(blockAlign);
            type.formatType = WMFORMAT_WaveFormatEx;
            type.audio.formatTag = 1;
            type.audio.channels = static_cast<std::uint16_t>(s.pcmChannels);
            type.audio.samplesPerSecond = static_cast<std::uint32_t>(s.pcmRate);
            type.audio.averageBytesPerSecond = static_cast<std::uint32_t>(s.pcmRate * blockAlign);
            type.audio.blockAlign = static_cast<std::uint16_t>(blockAlign);
            type.audio.bitsPerSample = static_cast<std::uint16_t>(s.pcmBits);
            if ((hr = stream->SetBitrate(static_cast<std::uint32_t>(s.pcmChannels * s.pcmBits * s.pcmRate))) ==
                    S_OK &&
                (hr = stream->SetBufferWindow(0)) == S_OK && (hr = stream->SetMediaType(type)) == S_OK)
                hr = stream->SetProperty(L"_VBRENABLED", 0);
        }
        if (hr == S_OK) {
            // Video and audio are numbered separately from 1, as in VideoStream1Connection. The
            // names have to be unique within the profile, because ConfigureInputs matches writer
            // inputs to streams by them.
            wchar_t name[64];
            std::swprintf(name, 64, video ? L"VideoStream%dConnection" : L"AudioStream%dConnection",
                          video ? ++mVideoStreamCount : ++mAudioStreamCount);
            if ((hr = stream->SetConnectionName(name)) == S_OK)
                hr = stream->SetStreamName(name);
        }
        if (hr == S_OK && video) {
            // The extension has to be declared on the stream here for MakeSample to attach
            // timecodes to its samples later; both use the same size constant.
            hr = stream->AddDataUnitExtension(WM_SampleExtensionGUID_Timecode, kWMTimecodeExtensionBytes);
            if (hr != S_OK)
                WMW_TRACE(hr, "WMWriter::Init - IWMStreamConfig2::AddDataUnitExtension( "
                              "WM_SampleExtensionGUID_Timecode ) failed");
        }
        // The index advances only after the profile has accepted the stream, so stored indexes run
        // from 0 without gaps.
        if (hr == S_OK && (hr = mpProfile->AddStream(stream)) == S_OK)
            record.streamIndex = index++;
        // Drops the local reference on success and failure alike; an added stream is held by the
        // profile.
        stream->Release();
        if (hr != S_OK)
            return hr;
    }
    return S_OK;
}

// Stores the pixel aspect options on one stream, such as 16 and 9 for aspectx=16 and aspecty=9.
// Without usable values it does nothing and succeeds.
HRESULT WMWriter::SetHeaderAttributes(std::uint16_t streamIndex)
{
    if (!mpWriter) {
        WMW_ERROR("WMWriter::SetHeaderAttributes - !mpWriterHeaderInterface");
        return E_FAIL;
    }
    if (mSettings.aspectX < 1 || mSettings.aspectY < 1)
        return S_OK;
    const std::uint32_t x = static_cast<std::uint32_t>(mSettings.aspectX);
    const std::uint32_t y = static_cast<std::uint32_t>(mSettings.aspectY);
    std::uint16_t index = 0;
    // Header attributes count streams from 1, while streamIndex counts from 0.
    HRESULT hr = mpWriter->AddAttribute(static_cast<std::uint16_t>(streamIndex + 1), L"AspectRatioX", &index,
                                        WMT_TYPE_DWORD, 0, &x, 4);
    if (hr != S_OK) {
        WMW_TRACE(hr, "WMWriter::SetHeaderAttributes - IWMHeaderInfo3::AddAttribute( g_wszWMAspectRatioX ) failed");
        return hr;
    }
    hr = mpWriter->AddAttribute(static_cast<std::uint16_t>(streamIndex + 1), L"AspectRatioY", &index, WMT_TYPE_DWORD,
                                0, &y, 4);
    if (hr != S_OK)
        WMW_TRACE(hr, "WMWriter::SetHeaderAttributes - IWMHeaderInfo3::AddAttribute( g_wszWMAspectRatioY ) failed");
    return hr;
}

// Finds the writer input for each record by connection name and gives it the first format that
// suits the record. The writer may order its inputs differently from the profile, so the index
// can't be used directly. inputNumber is set only after SetInputProps has accepted the format.
HRESULT WMWriter::ConfigureInputs()
{
    std::uint32_t inputs = 0;
    HRESULT hr = mpWriter->GetInputCount(&inputs);
    if (hr != S_OK)
        return hr;
    for (WMWriterInputStream& record : mInputs) {
        WMStreamConfig* stream = nullptr;
        if ((hr = mpProfile->GetStream(record.streamIndex, &stream)) != S_OK)
            return hr;
        std::wstring connection;
        stream->GetConnectionName(&connection);
        stream->Release();
        for (std::uint32_t input = 0; input < inputs; ++input) {
            WMInputMediaProps* props = nullptr;
            if ((hr = mpWriter->GetInputProps(input, &props)) != S_OK)
                return hr;
            std::wstring name;
            props->GetConnectionName(&name);
            props->Release();
            if (name != connection)
                continue;
            std::uint32_t formats = 0;
            if ((hr = mpWriter->GetInputFormatCount(input, &formats)) != S_OK)
                return hr;
            for (std::uint32_t f = 0; f < formats; ++f) {
                WMInputMediaProps* format = nullptr;
                if ((hr = mpWriter->GetInputFormat(input, f, &format)) != S_OK)
                    return hr;
                WMMediaType type;
                format->GetMediaType(&type);
                bool taken = false;
                if (record.video && record.pixelType == 16 && type.subtype == WMMEDIASUBTYPE_RGB24) {
                    // Rows top to bottom.
                    type.video.bitmap.height = -std::abs(type.video.bitmap.height);
                    if ((hr = format->SetMediaType(type)) == S_OK && (hr = mpWriter->SetInputProps(input, format)) ==
                                                                         S_OK) {
                        // A missing aspect ratio does not stop the file from being written, so the
                        // failure is logged and the input still counts as configured.
                        if (SetHeaderAttributes(record.streamIndex) != S_OK)
                            WMW_ERROR("WMWriter::ConfigureInputs - SetHeaderAttributes() failed");
                        record.inputNumber = static_cast<std::int32_t>(input);
                        taken = true;
                    }
                } else if (!record.video && type.majorType == WMMEDIATYPE_Audio &&
                           type.audio.channels == record.channels &&
                           type.audio.samplesPerSecond == static_cast<std::uint32_t>(record.sampleRate) &&
                           type.audio.bitsPerSample == record.audioBits) {
                    if ((hr = mpWriter->SetInputProps(input, format)) == S_OK) {
                        record.inputNumber = static_cast<std::int32_t>(input);
                        taken = true;
                    }
                }
                // Released before the error check so that a failed SetInputProps does not leak the
                // format.
                format->Release();
                if (hr != S_OK)
                    return hr;
                if (taken)
                    break;
            }
        }
    }
    return S_OK;
}

// Callers should compare the result with S_OK: unusable arguments, options or file names return 1,
// which is not a negative HRESULT, while failures of the writer objects return their own code. The
// order matters, as the profile has to be complete before SetProfile, and the writer's inputs come
// from that profile.
HRESULT WMWriter::Init(const char* fileName, const char* options)
{
    if (!options || !*options || !fileName)
        return 1;
    if (GetCodecConfiguration(options) < 0)
        return 1;
    if (mInputs.size() > static_cast<std::size_t>(kInputLimit)) {
        // The writer keeps states for a fixed number of inputs.
        WMW_ERROR("WMWriter::Init - more streams than the writer has inputs");
        return 1;
    }
    HRESULT hr = CreateStreams();
    if (hr != S_OK)
        return hr;
    if ((hr = WMCreateWriter(nullptr, &mpWriter)) != S_OK || (hr = mpWriter->SetLiveSource(false)) != S_OK ||
        (hr = mpWriter->SetSyncTolerance(0xFFFFFFFEu)) != S_OK || (hr = mpWriter->SetProfile(mpProfile)) != S_OK)
        return hr;
    if ((hr = ConfigureInputs()) != S_OK)
        return hr;
    // The file name in wide characters (at most 1024).
    std::wstring wide;
    // Widens byte by byte. The cast through unsigned char keeps bytes from 0x80 up positive: 0xE9
    // becomes 0x00E9 instead of a sign-extended value.
    for (const char* p = fileName; *p; ++p)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    if (wide.empty() || wide.size() > 1024)
        return 1;
    // The sink is opened and configured before it joins the writer. Advise registers this object
    // as the callback, so the object has to outlive the sink's use of it.
    if ((hr = WMCreateWriterFileSink(&mpFileSink)) != S_OK || (hr = mpFileSink->Open(wide.c_str())) != S_OK ||
        (hr = mpFileSink->SetUnbufferedIO(false, false)) != S_OK || (hr = mpFileSink->Advise(this, this)) != S_OK ||
        (hr = mpWriter->AddSink(mpFileSink)) != S_OK)
        return hr;
    // State 1 means ready but not yet used, 2 means the first-call setup is done, and 0 refuses
    // samples. Set last, so a failed Init leaves the append and preprocessing calls refusing.
    for (int i = 0; i < kInputLimit; ++i)
        mAppendState[i] = mPreprocessState[i] = 1;
    mWriterReady = true;
    return S_OK;
}

// Presentation time of the next sample in units of 100 ns. Video, and audio delivered in step with
// video, is timed by frames; other audio by its sample count, so 24000 samples at 48000 Hz give
// 5000000. Multiplying a running count avoids drift: at 29.97 the fourth frame starts at 1001000,
// where adding up rounded durations would give 1001001.
std::uint64_t WMWriter::SampleTime(const WMWriterInputStream& record) const
{
    double time = 0;
    if (record.video || record.audioWithVideo)
        time = FrameDuration(record.frameRate) * record.samplesWritten;
    else if (record.sampleRate > 0)
        time = static_cast<double>(record.audioSamplesWritten) / record.sampleRate * 10000000.0;
    return static_cast<std::uint64_t>(std::floor(time + 0.5));
}

// Returns a sample the caller has to release, or null with the cause in *result. The sample is
// released here on every failure after its allocation.
WMBuffer* WMWriter::MakeSample(const std::uint8_t* data, std::uint32_t size, bool video, int timecode, int userBits,
                               HRESULT* result, const char* where)
{
    WMBuffer* sample = nullptr;
    HRESULT hr = mpWriter->AllocateSample(size, &sample);
    if (hr != S_OK) {
        GlobalOmekLog.Logf(OmekLogTrace, 0, "%s(): ERROR - IWMWriter::AllocateSample() failed! Return code: 0x%08X.",
                           where, static_cast<unsigned>(hr));
        *result = hr;
        return nullptr;
    }
    GlobalOmekLog.Logf(OmekLogTrace, 0, "%s(): Allocated sample for %s. Pointer: 0x%08" PRIXPTR ".", where,
                       video ? "WMMEDIATYPE_Video" : "WMMEDIATYPE_Audio", reinterpret_cast<std::uintptr_t>(sample));
    std::uint8_t* buffer = nullptr;
    std::uint32_t length = 0;
    if ((hr = sample->GetBufferAndLength(&buffer, &length)) != S_OK) {
        GlobalOmekLog.Logf(OmekLogTrace, hr, "%s(): ERROR - INSSBuffer::GetBufferAndLength() failed! See 'mInt' for "
                                             "return code.", where);
        sample->Release();
        *result = hr;
        return nullptr;
    }
    std::memcpy(buffer, data, length);
    // Sets the used length to the payload size, which is what the writer will store.
    if ((hr = sample->SetLength(size)) != S_OK) {
        GlobalOmekLog.Logf(OmekLogTrace, hr, "%s(): ERROR - INSSBuffer::SetLength() failed for %s sample! Returning "
                                             "failure.", where, video ? "video" : "audio");
        sample->Release();
        *result = hr;
        return nullptr;
    }
    // A timecode of -1 means there is none, and the extension is then left off.
    if (video && timecode != -1) {
        std::uint8_t extension[kWMTimecodeExtensionBytes] = {};
        const auto tc = static_cast<std::uint32_t>(timecode), ub = static_cast<std::uint32_t>(userBits);
        // Writes both values with the low byte first: the timecode into bytes 2 to 5, the user
        // bits into bytes 6 to 9. A timecode of 0x01020304 is stored as 04 03 02 01. The other
        // bytes stay zero. Going through unsigned values keeps the shifts free of sign bits.
        for (int i = 0; i < 4; ++i) {
            extension[2 + i] = static_cast<std::uint8_t>(tc >> (8 * i));
            extension[6 + i] = static_cast<std::uint8_t>(ub >> (8 * i));
        }
        if ((hr = sample->SetProperty(WM_SampleExtensionGUID_Timecode, extension, sizeof extension)) != S_OK) {
            GlobalOmekLog.Logf(OmekLogTrace, hr,
                               "%s - INSSBuffer::SetProperty( WM_SampleExtensionGUID_Timecode ) failed", where);
            sample->Release();
            *result = hr;
            return nullptr;
        }
    }
    *result = S_OK;
    return sample;
}

// The regular path for one sample: build it, write it at the time the counters give, then advance
// them. A failed write leaves the counters alone, so the next sample gets the same time.
HRESULT WMWriter::AppendFrameUsual(const std::uint8_t* data, std::uint32_t size, WMWriterInputStream* record)
{
    if (size == 0) {
        WMW_TRACE(0, record->video ? "WMWriter::AppendFrameUsual(): ERROR - pSize is not defined for an video sample. "
                                     "Returning failure."
                                   : "WMWriter::AppendFrameUsual(): ERROR - pSize is not defined for an audio sample. "
                                     "Returning failure.");
        return E_FAIL;
    }
    int timecode = mVideoTimeCode;
    // A video frame without a supplied timecode gets one from its frame number, so the written
    // video samples carry a timecode throughout unless the conversion itself yields -1.
    if (record->video && timecode == -1) {
        timecode = OmekIo::FrameToTc(record->samplesWritten, record->frameRate, false);
        WMW_TRACE(timecode, "WMWriter::AppendFrameUsual - patched mVideoTimeCode");
    }
    HRESULT hr = S_OK;
    WMBuffer* sample = MakeSample(data, size, record->video, timecode, mVideoUserBits, &hr, "WMWriter::AppendFrameUsual");
    // A supplied timecode holds for one frame, and it is used up even if building the sample
    // failed. The user bits stay in force until changed.
    if (record->video)
        mVideoTimeCode = -1;
    if (!sample)
        return hr;
    hr = mpWriter->WriteSample(static_cast<std::uint32_t>(record->inputNumber), SampleTime(*record), 0, sample);
    std::uint32_t length = 0;
    std::uint8_t* buffer = nullptr;
    // The length is needed for the audio count below and has to be fetched before Release, after
    // which the sample may be gone.
    sample->GetBufferAndLength(&buffer, &length);
    sample->Release();
    if (hr != S_OK) {
        GlobalOmekLog.Logf(OmekLogTrace, 0, "WMWriter::AppendFrameUsual(): ERROR - IWMWriter::WriteSample() failed! "
                                            "Return code: 0x%08X.", static_cast<unsigned>(hr));
        return hr;
    }
    ++record->samplesWritten;
    // For video this counter simply counts frames. For audio it converts bytes to samples per
    // channel: 7680 bytes of 16-bit stereo are 7680 / (2 * 2) = 1920. The condition also rules out
    // a division by zero.
    if (record->video)
        ++record->audioSamplesWritten;
    else if (record->audioBits >= 8 && record->channels > 0)
        record->audioSamplesWritten += length / (record->audioBits / 8 * record->channels);
    return S_OK;
}

// BeginWriting is needed once per file, while this method runs once per input; mWritingBegun tells
// the two apart and is shared with DoPreprocessingFirstTime.
HRESULT WMWriter::AppendFrameFirstTime(const std::uint8_t* data, std::uint32_t size, WMWriterInputStream* record)
{
    if (!mWritingBegun) {
        const HRESULT hr = mpWriter->BeginWriting();
        if (hr != S_OK) {
            WMW_TRACE(hr, "WMWriter::AppendFrameFirstTime(): ERROR - IWMWriter::BeginWriting() failed. See 'mInt' for "
                          "return code.");
            return hr;
        }
        mWritingBegun = true;
    }
    // Switched before the sample is written, so if that write fails the next call goes straight to
    // AppendFrameUsual.
    mAppendState[record->inputNumber] = 2;
    return AppendFrameUsual(data, size, record);
}

// Entry point for samples to be written. inputNumber indexes the state array, so its range is
// checked first; this also turns away records that were not matched to an input, if their number
// is negative.
HRESULT WMWriter::AppendNewFrame(const std::uint8_t* data, std::uint32_t size, WMWriterInputStream* record)
{
    if (!record || !data || record->inputNumber < 0 || record->inputNumber >= kInputLimit || !mWriterReady)
        return E_FAIL;
    switch (mAppendState[record->inputNumber]) {
    case 1: return AppendFrameFirstTime(data, size, record);
    case 2: return AppendFrameUsual(data, size, record);
    default: return E_FAIL;
    }
}

// Feeds one video frame to the encoder's analysis. A pass opens at its first frame and closes when
// framesPerPass frames have gone in, so that field has to hold the real number of frames before
// the first call.
HRESULT WMWriter::DoPreprocessingAsUsual(const std::uint8_t* data, std::uint32_t size, WMWriterInputStream* record)
{
    const auto input = static_cast<std::uint32_t>(record->inputNumber);
    HRESULT hr = S_OK;
    if (record->samplesInPass == 0 && record->passCounter < record->maxPasses &&
        (hr = mpWriter->BeginPreprocessingPass(input, 0)) != S_OK)
        return hr;
    // A size of 0 stands for a full uncompressed picture, for example 720 * 576 * 24 / 8 = 1244160
    // bytes. AppendFrameUsual, in contrast, refuses a size of 0.
    if (size == 0)
        size = static_cast<std::uint32_t>(record->width * record->height * record->bitsPerPixel / 8);
    WMBuffer* sample = MakeSample(data, size, true, mVideoTimeCode, mVideoUserBits, &hr,
                                  "WMWriter::DoPreprocessingAsUsual");
    if (!sample)
        return hr;
    hr = mpWriter->PreprocessSample(input, SampleTime(*record), 0, sample);
    sample->Release();
    if (hr != S_OK) {
        GlobalOmekLog.Logf(OmekLogTrace, 0, "WMWriter::DoPreprocessingAsUsual(): ERROR - IWMWriter::PreprocessSample() "
                                            "failed! Return code: 0x%08X.", static_cast<unsigned>(hr));
        return hr;
    }
    ++record->samplesWritten;
    ++record->samplesInPass;
    // Resetting the counters makes the next pass, or the actual writing, start again at time 0, so
    // that frames get the same times they were analysed with. With framesPerPass at 100, the
    // hundredth frame closes the pass.
    if (record->samplesInPass >= record->framesPerPass) {
        ++record->passCounter;
        record->samplesWritten = record->samplesInPass = 0;
        record->audioSamplesWritten = 0;
        hr = mpWriter->EndPreprocessingPass(input, 0);
    }
    return hr;
}

// Asks the writer how many passes the input supports and requests all of them. An input that
// supports none is refused, and its state stays at 1.
HRESULT WMWriter::DoPreprocessingFirstTime(const std::uint8_t* data, std::uint32_t size, WMWriterInputStream* record)
{
    HRESULT hr = S_OK;
    if (!mWritingBegun) {
        if ((hr = mpWriter->BeginWriting()) != S_OK)
            return hr;
        mWritingBegun = true;
    }
    const auto input = static_cast<std::uint32_t>(record->inputNumber);
    std::uint32_t passes = 0;
    if ((hr = mpWriter->GetMaxPreprocessingPasses(input, 0, &passes)) != S_OK)
        return hr;
    record->maxPasses = static_cast<std::int32_t>(passes);
    if (passes == 0)
        return NS_E_INVALID_REQUEST;
    if ((hr = mpWriter->SetNumPreprocessingPasses(input, 0, passes)) != S_OK)
        return hr;
    mPreprocessState[record->inputNumber] = 2;
    return DoPreprocessingAsUsual(data, size, record);
}

// Same checks as AppendNewFrame, but with a state array of its own, so preprocessing an input does
// not use up the first-call step of its later writing.
HRESULT WMWriter::DoPreprocessing(const std::uint8_t* data, std::uint32_t size, WMWriterInputStream* record)
{
    if (!record || !data || record->inputNumber < 0 || record->inputNumber >= kInputLimit || !mWriterReady)
        return E_FAIL;
    switch (mPreprocessState[record->inputNumber]) {
    case 1: return DoPreprocessingFirstTime(data, size, record);
    case 2: return DoPreprocessingAsUsual(data, size, record);
    default: return E_FAIL;
    }
}
