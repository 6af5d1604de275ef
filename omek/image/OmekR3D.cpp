#include "omek/image/OmekR3D.h"

#include "omek/image/OmekImageLog.h"
#include "omek/image/OmekRedcode.h"
#include "platform/os/BufferedFile.h"
#include "qemcore/OmekOption.h"
#include "qemcore/TextCut.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>

#define R3D_ERROR(text) OMEK_IMAGE_ERROR(OMEK_R3D_SOURCE, text)

namespace {

// Settings of "[R3D-FILEFORMAT]".
struct Settings {
    int indexCheck = 0;
    double openTimeout = 0;
    long long pixelLimit = INT_MAX;
    std::vector<std::vector<long long>> decodeConfig;
};

Settings& TheSettings()
{
    static Settings settings;
    return settings;
}

std::mutex& SettingsLock()
{
    static std::mutex lock;
    return lock;
}

// OMEKREDCOLOR and OMEKBAYERTAP, read once.
struct Environment {
    bool redColor = false;
    bool bayerTap = false;
    Environment()
    {
        const char* color = std::getenv("OMEKREDCOLOR");
        const char* tap = std::getenv("OMEKBAYERTAP");
        redColor = color && std::atoi(color) != 0;
        bayerTap = tap && std::atoi(tap) != 0;
    }
};

const Environment& TheEnvironment()
{
    static const Environment environment;
    return environment;
}

std::atomic<bool> gClipProxyProgram{false};

void Trace(const char* what, long long value)
{
    GlobalOmekLog.Logf(OmekLogTrace, value, OMEK_R3D_SOURCE "OmekR3D::GetFrame - %s %lld", what, value);
}

struct Mode {
    R3DSDK::VideoDecodeMode code;
    int divisor;
};

Mode ModeOf(int mode)
{
    switch (mode) {
    case 2: return {R3DSDK::DECODE_HALF_RES_PREMIUM, 2};
    case 3: return {R3DSDK::DECODE_HALF_RES_GOOD, 2};
    case 4: return {R3DSDK::DECODE_QUARTER_RES_GOOD, 4};
    case 5: return {R3DSDK::DECODE_EIGHT_RES_GOOD, 8};
    default: return {R3DSDK::DECODE_FULL_RES_PREMIUM, 1};
    }
}

// Logs a failed decode status; true for success.
bool CheckDecodeStatus(R3DSDK::DecodeStatus status)
{
    const char* text = nullptr;
    switch (status) {
    case R3DSDK::DSDecodeOK: return true;
    case 1: text = "null pointer, too small or not aligned"; break;
    case 2: text = "too small or not aligned"; break;
    case 3: text = "the requested frame does not exist in the clip"; break;
    case 4: text = "one of the supplied parameters not valid"; break;
    case 5: text = "the requested frame is a dropped frame and can't be decoded"; break;
    case 6: text = "decode failed because of a corrupt frame"; break;
    case 7: text = "no more memory could be allocated"; break;
    case 9: text = "open a clip first before trying to decode a frame"; break;
    case 10: text = "I/O error reading the frame"; break;
    case 11: text = "cannot decode to specified pixel type"; break;
    case 12: text = "cannot decode HDRx as this is not an HDRx clip"; break;
    case 13: text = "user requested decode to be cancelled"; break;
    default: text = "unknown error (shouldn't happen)"; break;
    }
    GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_R3D_SOURCE "OmekR3D - decode: %s", text);
    return false;
}

// The kit's decoder of compressed frames: the REDCODE import with a
// bilinear demosaic.
bool DecodeRedcode(char* out, int outSize, const char* in, int inSize, int width, int height)
{
    return OmekR3DCodec::ImportRedcode(out, outSize, in, inSize, 0, width, height, false, 1);
}

std::uint32_t Be32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

bool PathExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

OmekIo* Create(const OmekCreateContext& context)
{
    if (context.useProxy)
        return context.NewAvatar();
    if (OmekR3D::IsClipProxyProgram())
        return new (std::nothrow) OmekR3D;
    // R3D clips are decoded in the clip-proxy program.
    OmekCreateContext proxy = context;
    proxy.proxyType = 1;
    return proxy.NewAvatar();
}

}  // namespace

OmekR3D::Pool& OmekR3D::ThePool()
{
    static Pool pool(200, OMEK_R3D_SOURCE "QemCore::Stash2<class R3DSDK::Clip>",
                     [] { return std::unique_ptr<R3DSDK::Clip>(new (std::nothrow) R3DSDK::Clip); });
    return pool;
}

std::recursive_mutex& OmekR3D::DecodeLock()
{
    static std::recursive_mutex lock;
    return lock;
}

void OmekR3D::SetClipProxyProgram(bool on)
{
    gClipProxyProgram = on;
}

bool OmekR3D::IsClipProxyProgram()
{
    return gClipProxyProgram;
}

OmekR3D::OmekR3D() : mToken(*this)
{
    mIsVirtual = true;
    mIsContainer = true;
    mHasAudio = true;
    mHasVideo = true;
    mLittleEndian = false;
    mExpectedHeaderSize = 0;  // the module never reads the file
    mDecodeMode = 1;
    mStoredX = mX;
    mStoredY = mY;
    TheEnvironment();
}

OmekR3D::~OmekR3D()
{
    {
        std::lock_guard<std::recursive_mutex> decode(DecodeLock());
        if (mToken.Relock()) {
            R3DSDK::Clip* clip = mToken.GetStuff();
            if (!clip)
                R3D_ERROR("OmekR3D::~OmekR3D - Token2::GetStuff() failed");
            else if (clip->Status() == R3DSDK::LSClipLoaded)
                clip->Close();
        }
    }
    mAudioBuffer.Allocate(0);
    mToken.Release();
}

bool OmekR3D::SupportedPixelTypes(const int** list, int* count)
{
    if (list)
        *list = nullptr;
    if (count)
        *count = 0;
    return false;
}

bool OmekR3D::SupportedAudioBits(const int** list, int* count)
{
    return SupportedPixelTypes(list, count);
}

bool OmekR3D::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    return false;
}

bool OmekR3D::PutFrame(const char*, int, int, int)
{
    const qemos::FailureScope scope = LedgerScope();
    return false;
}

bool OmekR3D::SaveAudioFrames(std::int64_t, int, int, int, const int*, int)
{
    const qemos::FailureScope scope = LedgerScope();
    return false;
}

bool OmekR3D::CreateHeader()
{
    return false;  // the module does not write
}

std::uint32_t OmekR3D::TimecodeTextToBcd(const char* text)
{
    if (!text)
        return 0;
    std::uint32_t bcd = 0;
    int shift = 0;
    for (std::size_t i = std::strlen(text); i-- > 0 && shift < 32;) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            continue;
        bcd |= static_cast<std::uint32_t>(text[i] - '0') << shift;
        shift += 4;
    }
    return bcd;
}

double OmekR3D::BcdTimecodeToSeconds(std::uint32_t bcd, double rate)
{
    if (rate <= 0)
        rate = 30;
    auto group = [bcd](int shift, unsigned mask) { return static_cast<double>((bcd >> shift) & mask); };
    return group(8, 0xF) + 10 * group(12, 0x7) + 60 * group(16, 0xF) + 600 * group(20, 0x7) +
           3600 * group(24, 0xF) + 36000 * group(28, 0x3) + (group(0, 0xF) + 10 * group(4, 0x3)) / rate;
}

bool OmekR3D::R3dOpen(bool* opened, R3DSDK::Clip* clip)
{
    *opened = false;
    if (!clip) {
        R3D_ERROR("OmekR3D::R3dOpen - !mpR3DClip");
        return false;
    }
    if (clip->Status() == R3DSDK::LSClipLoaded)
        return true;
    std::unique_ptr<char[]> name(GetName(0));
    if (!name) {
        R3D_ERROR("OmekR3D::R3dOpen - GetName() failed");
        return false;
    }
    const std::int64_t started = OmekLog::Counter();
    const R3DSDK::LoadStatus status = clip->LoadFrom(name.get());
    GlobalOmekLog.Elapsed(OmekLogTrace, OMEK_R3D_SOURCE "OmekR3D::R3dOpen", started);
    switch (status) {
    case R3DSDK::LSClipLoaded: *opened = true; return true;
    case 1: R3D_ERROR("OmekR3D::R3dOpen - could not find the clip"); break;
    case 2: R3D_ERROR("OmekR3D::R3dOpen - could not open the clip"); break;
    case 3: R3D_ERROR("OmekR3D::R3dOpen - clip does not appear to be a(n) (valid) R3D file"); break;
    case 4: R3D_ERROR("OmekR3D::R3dOpen - clip doesn't have any video frames in it"); break;
    case 5: R3D_ERROR("OmekR3D::R3dOpen - no more memory could be allocated"); break;
    case 7: R3D_ERROR("OmekR3D::R3dOpen - initial status, no clip has been loaded yet"); break;
    default: R3D_ERROR("OmekR3D::R3dOpen - unknown error (shouldn't happen)"); break;
    }
    return false;
}

bool OmekR3D::R3dUpdateMetaData(R3DSDK::Clip* clip)
{
    if (!clip) {
        R3D_ERROR("OmekR3D::R3dUpdateMetaData - !mpR3DClip");
        return false;
    }
    mFrameRate = clip->VideoAudioFramerate();
    const std::size_t frames = clip->VideoFrameCount();
    mVideo.mTotalFrames = static_cast<std::int64_t>(frames);
    if (mClipCount < 0)
        mClipCount = static_cast<double>(frames);
    if (frames != 0) {
        mVideoTrackCount = static_cast<int>(clip->VideoTrackCount());
        if (mVideoTrackCount < 1) {
            R3D_ERROR("OmekR3D::R3dUpdateMetaData - mVideoTrackCount < 1");
            return false;
        }
        if (mVideoTrackCount >= 2) {
            mProperties.SetProperty("VideoTrackLabel0", "A-Track");
            mProperties.SetProperty("VideoTrackLabel1", "X-Track");
        }
    }
    mStoredX = static_cast<int>(std::min<std::size_t>(clip->Width(), INT_MAX));
    mStoredY = static_cast<int>(std::min<std::size_t>(clip->Height(), INT_MAX));
    QemCore::CopyUtf8Field(mReelName, sizeof mReelName, clip->MetadataItemAsString("reel_id"));

    const unsigned mask = clip->MetadataItemAsInt("channel_mask");
    int channels = 0;
    for (int bit = 0; bit < 5; ++bit)
        channels += (mask >> bit) & 1;
    mAudio.mChannels = channels;
    mAudio.mFrequency = static_cast<double>(clip->MetadataItemAsInt("samplerate"));
    mAudio.mBits = static_cast<int>(clip->MetadataItemAsInt("sample_size"));
    if (mAudio.mChannels > 0 && mAudio.mFrequency > 0 && mAudio.mBits > 0) {
        mAudio.mTotalFrames = static_cast<std::int64_t>(clip->AudioSampleCount());
        mAudioTrackCount = 1;
    }
    if (mFrameRate > 0) {
        auto samples = [this](const char* text) {
            return static_cast<std::int64_t>(
                std::llround(BcdTimecodeToSeconds(TimecodeTextToBcd(text), mFrameRate) * mAudio.mFrequency));
        };
        mTimeReference = samples(clip->Timecode(0));
        mAbsoluteTimeReference = samples(clip->AbsoluteTimecode(0));
        mEdgeTimeReference = samples(clip->EdgeTimecode(0));
    }

    for (std::size_t i = 0; i < clip->MetadataCount(); ++i) {
        const std::string key = clip->MetadataItemKey(i);
        switch (clip->MetadataItemType(i)) {
        case R3DSDK::MetadataTypeInt:
            mProperties.SetPropertyInt(key, static_cast<std::int64_t>(clip->MetadataItemAsInt(i)));
            break;
        case R3DSDK::MetadataTypeString: mProperties.SetProperty(key, clip->MetadataItemAsString(i)); break;
        case R3DSDK::MetadataTypeFloat: mProperties.SetPropertyDouble(key, clip->MetadataItemAsFloat(i)); break;
        default: R3D_ERROR("OmekR3D::R3dUpdateMetaData - unsupported red metadata type"); break;
        }
    }
    R3DSDK::ImageProcessingSettings settings;
    clip->GetDefaultImageProcessingSettings(settings);
    mProperties.SetPropertyInt("color_space", static_cast<std::int32_t>(settings.ColorSpace));
    mProperties.SetPropertyInt("gamma_curve", static_cast<std::int32_t>(settings.GammaCurve));
    mProperties.SetPropertyDouble("drx", settings.DRX);
    return true;
}

bool OmekR3D::UpdateStashToken(bool relocked)
{
    std::lock_guard<std::recursive_mutex> decode(DecodeLock());
    R3DSDK::Clip* clip = mToken.GetStuff();
    if (!clip) {
        R3D_ERROR("OmekR3D::UpdateStashToken - !p_clip");
        return false;
    }
    // A slot taken over may hold another clip's file.
    if (!relocked)
        clip->Close();
    bool opened = false;
    if (!R3dOpen(&opened, clip)) {
        R3D_ERROR("OmekR3D::UpdateStashToken - R3dOpen() failed");
        return false;
    }
    if ((opened || !relocked) && !R3dUpdateMetaData(clip)) {
        R3D_ERROR("OmekR3D::UpdateStashToken - R3dUpdateMetaData() failed");
        return false;
    }
    return true;
}

bool OmekR3D::AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*)
{
    std::lock_guard<std::recursive_mutex> decode(DecodeLock());
    Pool::Token2::Locker locker(mToken);
    R3DSDK::Clip* clip = locker.Get();
    if (!clip || clip->Status() != R3DSDK::LSClipLoaded) {
        R3D_ERROR("OmekR3D::AnalyzeHeader - mpR3DClip->Status() != R3DSDK::LSClipLoaded");
        return false;
    }
    int sdk = 0;
    if (OmekOption("r3dsdk_decoding", sdk, mOptions) && sdk != 0)
        mSdkDecoding = true;
    long long limit;
    {
        std::lock_guard<std::mutex> lock(SettingsLock());
        limit = TheSettings().pixelLimit;
    }
    if (mStoredX > limit)
        mSdkDecoding = true;
    mPixel = 25;
    if (mDecodeMode == 1 && !mSdkDecoding)
        mPixel = 130;
    mMatrix = 709;
    mRange = 1;
    mFieldDominance = 0;
    mFields = OmekFieldsProgressive;

    if (mHasVideo) {
        const double number = std::trunc(static_cast<double>(mOpenFrameId) + mClipStart);
        if (number < 0 || number >= static_cast<double>(mVideo.mTotalFrames)) {
            R3D_ERROR("OmekR3D::AnalyzeHeader - invalid frame number");
            if (!mErrorBits.decided)
                mErrorBits.Record(1);
            return false;
        }
        const std::size_t frame = static_cast<std::size_t>(number);
        if (const char* text = clip->Timecode(frame))
            mTimeCode = static_cast<int>(TimecodeTextToBcd(text));
        if (const char* text = clip->AbsoluteTimecode(frame))
            mProperties.SetProperty("frame_absolute_timecode", text);
        if (const char* text = clip->EdgeTimecode(frame))
            mProperties.SetProperty("frame_edge_timecode", text);
    }
    const Mode mode = ModeOf(mDecodeMode);
    mX = mStoredX / mode.divisor;
    mY = mStoredY / mode.divisor;
    mLinePitch = GetLinePitch(mPixel, mX);
    const long long size = static_cast<long long>(mLinePitch) * mY;
    if (mLinePitch <= 0 || mY <= 0 || size > INT_MAX) {
        R3D_ERROR("OmekR3D::AnalyzeHeader - unsupported frame size");
        return false;
    }
    mDataSize = static_cast<int>(size);
    if (!mErrorBits.decided)
        mErrorBits.Record(4);
    return true;
}

bool OmekR3D::SelectSettings(R3DSDK::Clip* clip, R3DSDK::ImageProcessingSettings& settings,
                             R3DSDK::ImageProcessingSettings** selected)
{
    *selected = nullptr;
    const Environment& env = TheEnvironment();
    if (env.redColor) {
        clip->GetDefaultImageProcessingSettings(settings);
        settings.ColorSpace = 2;
        settings.GammaCurve = 1;
        *selected = &settings;
    }
    if (env.bayerTap) {
        if (!env.redColor)
            settings = R3DSDK::ImageProcessingSettings();
        settings.ColorSpace = 0;
        settings.GammaCurve = 0;
        *selected = &settings;
        using S = R3DSDK::ImageProcessingSettings;
        // The settings of a tapped decode go to the log.
        GlobalOmekLog.Logf(OmekLogTrace, 0, OMEK_R3D_SOURCE "DRX range\t\t%f\t--\t%f\t--\t%f", S::DRXMin,
                           S::DRXDefault, S::DRXMax);
        GlobalOmekLog.Logf(OmekLogTrace, 0, OMEK_R3D_SOURCE "kelvin range\t\t%f\t--\t%f\t--\t%f", S::KelvinMin,
                           S::KelvinDefault, S::KelvinMax);
        const std::pair<const char*, double> reals[] = {
            {"Kelvin", settings.Kelvin},   {"Tint", settings.Tint},
            {"ExposureCompensation", settings.ExposureCompensation},
            {"GainRed", settings.GainRed}, {"GainGreen", settings.GainGreen},
            {"GainBlue", settings.GainBlue}, {"Saturation", settings.Saturation},
            {"Contrast", settings.Contrast}, {"Brightness", settings.Brightness},
            {"DRX", settings.DRX},
        };
        for (const auto& [name, value] : reals)
            GlobalOmekLog.Logf(OmekLogTrace, 0, OMEK_R3D_SOURCE "%s %f", name, value);
        const std::pair<const char*, int> integers[] = {
            {"ISO", settings.ISO},       {"GammaCurve", settings.GammaCurve},
            {"ColorSpace", settings.ColorSpace}, {"Detail", settings.Detail},
            {"OLPFCompensation", settings.OLPFCompensation}, {"Denoise", settings.Denoise},
        };
        for (const auto& [name, value] : integers)
            GlobalOmekLog.Logf(OmekLogTrace, value, OMEK_R3D_SOURCE "%s %d", name, value);
    }
    int cooked = 1;
    if (OmekOption("cooked", cooked, mOptions) && cooked == 0) {
        // Uncooked: linear camera data.
        if (!*selected)
            clip->GetDefaultImageProcessingSettings(settings);
        settings.ColorSpace = 0;
        settings.GammaCurve = 0;
        *selected = &settings;
    }
    return true;
}

bool OmekR3D::GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                       int* dataSize)
{
    if (!buffer || !headerOffset || !headerSize || !dataOffset || !dataSize || allocated <= 0) {
        R3D_ERROR("OmekR3D::GetFrame - invalid parameter(s)");
        return false;
    }
    const double number = std::trunc(static_cast<double>(mOpenFrameId) + mClipStart);
    if (mOpenFrameId < 0 || number < 0 || number >= static_cast<double>(mVideo.mTotalFrames)) {
        Trace("mClipStart", static_cast<long long>(mClipStart));
        Trace("mFrame", mOpenFrameId);
        Trace("frame", static_cast<long long>(number));
        Trace("mVideo.mTotalFrames", mVideo.mTotalFrames);
        R3D_ERROR("OmekR3D::GetFrame - !IsAbsoluteVideoFrameNumberValid()");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    if (mTrack < 0 || mTrack >= mVideoTrackCount) {
        R3D_ERROR("OmekR3D::GetFrame - mVideo.mSelectedTrack < 0 || mVideo.mSelectedTrack >= mVideoTrackCount");
        return false;
    }
    const std::size_t frame = static_cast<std::size_t>(number);
    Pool::Token2::Locker locker(mToken);
    R3DSDK::Clip* clip = locker.Get();
    if (!clip) {
        R3D_ERROR("OmekR3D::GetFrame - Token2::Locker::Locker() failed");
        return false;
    }
    if (!AnalyzeHeader(nullptr, 0, 0, nullptr)) {
        R3D_ERROR("OmekR3D::GetFrame - AnalyzeHeader() failed");
        return false;
    }
    const int offset =
        static_cast<int>(SectorPadding(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(buffer))));
    auto traceSizes = [&] {
        Trace("allocated", allocated);
        Trace("allocated should be", static_cast<long long>(offset) + mDataSize);
        Trace("rHeaderOffset", offset);
        Trace("mode", mDecodeMode);
        Trace("mX", mX);
        Trace("mY", mY);
        Trace("mStoredX", mStoredX);
        Trace("mStoredY", mStoredY);
        Trace("GetLinePitch( mPixel, mX )", GetLinePitch(mPixel, mX));
        Trace("mLinePitch", mLinePitch);
    };
    if (mPixel == 130) {
        // The compressed frame, whatever its size.
        mX = mStoredX;
        mY = mStoredY;
        mLinePitch = GetLinePitch(130, mX);
        mDataSize = static_cast<int>(std::min<long long>(static_cast<long long>(mLinePitch) * mY, INT_MAX));
        if (static_cast<long long>(offset) + mDataSize > allocated)
            traceSizes();
        if (offset < 0 || offset >= allocated) {
            R3D_ERROR("OmekR3D::GetFrame - Allocated buffer is too small.");
            return false;
        }
        std::size_t size = static_cast<std::size_t>(allocated - offset);
        R3DSDK::DecodeStatus status;
        {
            std::lock_guard<std::recursive_mutex> decode(DecodeLock());
            status = clip->GetVideoFrame(static_cast<std::size_t>(mTrack), frame, buffer + offset, &size);
        }
        if (!CheckDecodeStatus(status)) {
            R3D_ERROR("OmekR3D::GetFrame - mpR3DClip->GetVideoFrame() failed");
            return false;
        }
        mDataSize = static_cast<int>(size);
        *dataSize = mDataSize;
    } else {
        if (static_cast<long long>(GetLinePitch(mPixel, mX)) * mY + offset > allocated) {
            R3D_ERROR("OmekR3D::GetFrame - Allocated buffer is too small.");
            traceSizes();
            return false;
        }
        R3DSDK::VideoDecodeJob job;
        job.Mode = ModeOf(mDecodeMode).code;
        job.PixelType = R3DSDK::PixelType_16Bit_RGB_Interleaved;
        job.OutputBuffer = buffer + offset;
        job.OutputBufferSize = static_cast<std::size_t>(allocated - offset);
        job.BytesPerRow = 6 * static_cast<std::size_t>(mX);
        R3DSDK::ImageProcessingSettings settings;
        SelectSettings(clip, settings, &job.ImageProcessing);
        R3DSDK::DecodeStatus status;
        {
            std::lock_guard<std::recursive_mutex> decode(DecodeLock());
            status = clip->DecodeVideoFrame(static_cast<std::size_t>(mTrack), frame, job);
        }
        if (!CheckDecodeStatus(status)) {
            R3D_ERROR("OmekR3D::GetFrame - mpR3DClip->DecodeVideoFrame() failed");
            return false;
        }
        *dataSize = mDataSize;
    }
    *headerOffset = offset;
    *headerSize = 0;
    *dataOffset = offset;
    return true;
}

bool OmekR3D::LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                              int* filled)
{
    if (offset)
        *offset = 0;
    if (filled)
        *filled = 0;
    if (!mHasAudio) {
        R3D_ERROR("OmekR3D::LoadAudioFrames - this file has no Audio");
        return false;
    }
    if (!pBuffer || samples <= 0 || mAudio.mChannels <= 0) {
        R3D_ERROR("OmekR3D::LoadAudioFrames -  invalid parameter(s)");
        return false;
    }
    const long long frameBytes = 4LL * mAudio.mChannels;
    const long long needed = frameBytes * samples;
    if (needed > allocated) {
        R3D_ERROR("OmekR3D::LoadAudioFrames -  bytesNeeded > allocated");
        return false;
    }
    if (!mAudioBuffer.Request(static_cast<int>(needed))) {
        R3D_ERROR("OmekR3D::LoadAudioFrames -  mAudioBuffer.Request() failed");
        return false;
    }
    std::size_t count = static_cast<std::size_t>(samples);
    {
        std::lock_guard<std::recursive_mutex> decode(DecodeLock());
        Pool::Token2::Locker locker(mToken);
        R3DSDK::Clip* clip = locker.Get();
        if (!clip) {
            R3D_ERROR("OmekR3D::LoadAudioFrames - Token2::Locker::Locker() failed");
            return false;
        }
        const double first = std::floor(static_cast<double>(firstSample) + mClipStart);
        const R3DSDK::DecodeStatus status =
            first < 0 ? R3DSDK::DSRequestOutOfRange
                      : clip->DecodeAudio(static_cast<std::uint64_t>(first), &count, mAudioBuffer.data,
                                          static_cast<std::size_t>(needed));
        if (!CheckDecodeStatus(status)) {
            R3D_ERROR("OmekR3D::LoadAudioFrames - mpR3DClip->DecodeAudio() failed");
            return false;
        }
    }
    count = std::min(count, static_cast<std::size_t>(samples));
    const int bits = mAudio.mBits;
    mAudio.mBits = 32;
    const bool converted =
        ImportAudioFrames(reinterpret_cast<int*>(pBuffer), mAudioBuffer.data, static_cast<int>(count));
    mAudio.mBits = bits;
    if (!converted) {
        R3D_ERROR("OmekR3D::LoadAudioFrames -  ImportAudioFrames() failed.");
        return false;
    }
    if (filled)
        *filled = static_cast<int>(count * static_cast<std::size_t>(frameBytes));
    return true;
}

// ---------------------------------------------------------------------------
// Index check

bool OmekR3D::ProactiveSanityCheck(std::string& reason, const char* path, QemCore::Blob& blob)
{
    const std::int64_t started = OmekLog::Counter();
    qemos::BufferedFile file;  // through the media I/O layer
    if (!path || file.Open(path, qemos::BufferedFile::ReadOnly) != 0) {
        R3D_ERROR("OmekR3D::ProactiveSanityCheck - file.open() failed");
        return false;
    }
    std::int64_t size = 0;
    if (file.Size(&size) != 0) {
        R3D_ERROR("OmekR3D::ProactiveSanityCheck - file.seek() failed");
        return false;
    }
    if (size <= 0x38) {
        R3D_ERROR("OmekR3D::ProactiveSanityCheck - file_size <= 0x38");
        return false;
    }
    const std::int64_t position = size <= 0x20000 ? 0 : (size - 4096) / 0x10000 * 0x10000;
    if (!blob.Request(0x20000)) {
        R3D_ERROR("OmekR3D::ProactiveSanityCheck - rBlob.Request() failed");
        return false;
    }
    if (!blob.data) {
        R3D_ERROR("OmekR3D::ProactiveSanityCheck - rBlob.GetBuffer() failed");
        return false;
    }
    std::size_t read = 0;
    if (file.ReadAt(position, blob.data, 0x20000, &read) != 0 || read <= 56) {
        R3D_ERROR("OmekR3D::ProactiveSanityCheck - file.readRaw() failed");
        return false;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(blob.data);
    for (std::int64_t c = static_cast<std::int64_t>(read) - 56; c >= 0; --c) {
        const unsigned char* p = data + c;
        const std::uint32_t block = Be32(p);
        if (p[4] == 'R' && p[5] == 'E' && p[6] == 'O' && block >= 56 && position + c + block <= size) {
            GlobalOmekLog.Elapsed(OmekLogTrace, OMEK_R3D_SOURCE "OmekR3D::ProactiveSanityCheck", started);
            return true;
        }
    }
    R3D_ERROR("OmekR3D::ProactiveSanityCheck - no REOx block found");
    reason = "No known R3D index block detected (no REOx).";
    return false;
}

bool OmekR3D::ProactiveSanityCheck(std::string& reason, const char* path)
{
    QemCore::Blob blob;
    if (!path || !ProactiveSanityCheck(reason, path, blob)) {
        R3D_ERROR("OmekR3D::ProactiveSanityCheck - ProactiveSanityCheck() failed");
        return false;
    }
    const std::string name = path;
    const std::size_t dot = name.rfind('.');
    auto digit = [&](std::size_t i) { return std::isdigit(static_cast<unsigned char>(name[i])) != 0; };
    if (dot == std::string::npos || dot < 3 || !digit(dot - 1) || !digit(dot - 2) || !digit(dot - 3) ||
        (dot >= 4 && digit(dot - 4)))
        return true;
    const int own = std::atoi(name.substr(dot - 3, 3).c_str());
    for (int n = 1; n <= 999; ++n) {
        if (n == own)
            continue;
        char digits[4];
        std::snprintf(digits, sizeof digits, "%03d", n);
        const std::string sibling = name.substr(0, dot - 3) + digits + name.substr(dot);
        if (!PathExists(sibling))
            break;
        if (!ProactiveSanityCheck(reason, sibling.c_str(), blob)) {
            R3D_ERROR("OmekR3D::ProactiveSanityCheck - ProactiveSanityCheck() failed");
            return false;
        }
    }
    return true;
}

OmekR3D::IndexCheck::IndexCheck(const char* path)
{
    if (!path)
        return;
    const std::size_t length = std::strlen(path);
    if (length < 4)
        return;
    std::string tail(path + length - 4);
    for (char& c : tail)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    bool on;
    {
        std::lock_guard<std::mutex> lock(SettingsLock());
        on = TheSettings().indexCheck != 0;
    }
    if (tail != ".R3D" || !on)
        return;
    std::string reason;
    if (!ProactiveSanityCheck(reason, path)) {
        R3D_ERROR("OmekR3D::IndexCheck::IndexCheck - ProactiveSanityCheck() failed");
        mReason = reason;
    }
}

// ---------------------------------------------------------------------------
// Settings

bool OmekR3D::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[R3D-FILEFORMAT]", &OmekR3D::ConfigLine,
                                  OMEK_R3D_SOURCE "OmekR3D::ConfigSection - !pLine");
}

bool OmekR3D::ConfigLine(const char* line)
{
    if (!line) {
        R3D_ERROR("OmekR3D::ConfigLine - !pLine");
        return false;
    }
    auto value = [line](const char* key) -> const char* {
        const std::size_t n = std::strlen(key);
        return std::strncmp(line, key, n) == 0 && line[n] == '=' ? line + n + 1 : nullptr;
    };
    std::lock_guard<std::mutex> lock(SettingsLock());
    Settings& s = TheSettings();
    if (const char* v = value("indexcheck")) {
        s.indexCheck = std::atoi(v);
        return true;
    }
    if (const char* v = value("opentimeout")) {
        s.openTimeout = std::atof(v);
        return true;
    }
    if (const char* v = value("cleardecodeconfig")) {
        if (std::atoi(v) != 0 || std::strncmp(v, "true", 4) == 0)
            s.decodeConfig.clear();
        return true;
    }
    if (const char* v = value("mlpixellimit")) {
        s.pixelLimit = std::atoll(v);
        return true;
    }
    // A decode-configuration entry: the groups of digits from the end of
    // the line; a run of other characters ends a group (an empty one, at
    // the end of the line, counts as 0).
    std::vector<long long> groups;
    long long group = 0, scale = 1;
    bool digits = false;
    const std::size_t length = std::strlen(line);
    for (std::size_t i = length; i-- > 0;) {
        if (std::isdigit(static_cast<unsigned char>(line[i]))) {
            if (scale <= 100000000000000LL) {
                group += (line[i] - '0') * scale;
                scale *= 10;
            }
            digits = true;
            continue;
        }
        if (digits || i + 1 == length)
            groups.push_back(group);
        group = 0;
        scale = 1;
        digits = false;
    }
    if (digits)
        groups.push_back(group);
    if (groups.size() < 2) {
        R3D_ERROR("OmekR3D::ConfigLine - invalid setting");
        return false;
    }
    s.decodeConfig.push_back(groups);
    std::stable_sort(s.decodeConfig.begin(), s.decodeConfig.end(),
                     [](const std::vector<long long>& a, const std::vector<long long>& b) { return a[0] < b[0]; });
    return true;
}

void OmekR3D::ResetSettings()
{
    std::lock_guard<std::mutex> lock(SettingsLock());
    TheSettings() = Settings();
}

std::vector<std::vector<long long>> OmekR3D::DecodeConfig()
{
    std::lock_guard<std::mutex> lock(SettingsLock());
    return TheSettings().decodeConfig;
}

const OmekFormatModule& OmekR3DFormat()
{
    static const OmekFormatModule module = [] {
        R3DSDK::SetFrameDecoder(&DecodeRedcode);
        OmekFormatModule m;
        m.typeName = "r3d";
        m.typeKey = "R3D";
        m.create = &Create;
        m.configSection = &OmekR3D::ConfigSection;
        m.resetSettings = &OmekR3D::ResetSettings;
        return m;
    }();
    return module;
}
