#include "omek/kits/OmekMxfSmdk.h"

#include "libqemmxf/MxfHelpers.h"
#include "omek/mxfclip/FrameWrappedAudioHandler.h"
#include "omek/kits/OmekKitsLog.h"
#include "omek/kits/OmekMxfSmdkHandlers.h"
#include "omek/mxfclip/OmekFreeMxfSettings.h"
#include "omek/pixel/OmekMatrix.h"
#include "platform/sdk/smdk/Reader.h"
#include "platform/sdk/smdk/SmdkFile.h"
#include "platform/sdk/sonyraw/SonyDecoders.h"
#include "qemcore/AlignedMemory.h"
#include "qemcore/Blob.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>

bool OmekMxfSmdk::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[MXF-SMDK-FILEFORMAT]", &OmekMxfSmdk::ConfigLine,
                                  OMEK_MXF_SMDK_SOURCE "OmekMxfSmdk::ConfigSection - !pLine");
}

bool OmekMxfSmdk::ConfigLine(const char* line)
{
    if (line && OmekOption("disable_autoopen_fallback", sDisableAutoopenFallback, line))
        return true;
    return OmekConfigRefuseLine(line, OMEK_MXF_SMDK_SOURCE "OmekMxfSmdk::ConfigLine");
}

namespace {

// The camera's colour primaries to display primaries.
const Matrix& DevelopmentMatrix()
{
    static const Matrix m(1.8779151284, -0.7941687613, -0.0837463671, -0.1768069813, 1.3509996209, -0.1741926396,
                          -0.0262011264, -0.1484222623, 1.1746233888, 0, 0, 0);
    return m;
}

std::mutex sGammaLock;
QemCore::Blob sDefaultGammaLut;
bool sGammaBuilt = false;

double GammaOf(int v)
{
    if (v < 512)
        return 0.0;
    if (v >= 5472)
        return 1.0;
    const double x = (v - 512) / 4960.0;
    return x < 0.018 ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099;
}

}  // namespace

bool OmekMxfSmdk::GammaCorrect(unsigned short* rgba, int width, int height)
{
    if (!rgba || width < 0 || height < 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MXF_SMDK_SOURCE "OmekMxfSmdk::GammaCorrect - invalid parameter(s)");
        return false;
    }
    std::lock_guard<std::mutex> lock(sGammaLock);
    if (!sGammaBuilt) {
        auto* lut = reinterpret_cast<unsigned short*>(sDefaultGammaLut.Request(0x20000));
        if (!lut) {
            GlobalOmekLog.Log(OmekLogError, __LINE__,
                              OMEK_MXF_SMDK_SOURCE "OmekMxfSmdk::GammaCorrect - mDefaultGammaLut.Request() failed");
            return false;
        }
        for (int i = 0; i < 65536; ++i)
            lut[i] = static_cast<unsigned short>(std::min(std::max(GammaOf(i) * 65535.0, 0.0), 65535.0));
        sGammaBuilt = true;
    }
    const auto* lut = reinterpret_cast<const unsigned short*>(sDefaultGammaLut.Request(0x20000));
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    for (std::int64_t p = 0; p < pixels; ++p) {
        unsigned short* c = rgba + p * 4;
        c[0] = lut[c[0]];
        c[1] = lut[c[1]];
        c[2] = lut[c[2]];
    }
    return true;
}

bool OmekMxfSmdk::CookImage(char* rgba, int filled, int width, int height, bool sonyRaw)
{
    const char* fault = nullptr;
    if (!rgba)
        fault = "OmekMxfSmdk::CookImage - !pRgba";
    else if (width <= 0 || height <= 0)
        fault = "OmekMxfSmdk::CookImage - width <= 0 || height <= 0";
    else if (static_cast<std::int64_t>(filled) < static_cast<std::int64_t>(width) * 4 * 2 * height)
        fault = "OmekMxfSmdk::CookImage - filled < width * 4 * 2 * height";
    if (fault) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%s%s", OMEK_MXF_SMDK_SOURCE, fault);
        return false;
    }
    if (!sonyRaw)
        return true;
    if (!QemCore::Csc::ApplyMatrix(rgba, filled, width, height, 65535, DevelopmentMatrix())) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_MXF_SMDK_SOURCE "OmekMxfSmdk::CookImage - QemCore::Csc::ApplyMatrix() failed");
        return false;
    }
    if (!GammaCorrect(reinterpret_cast<unsigned short*>(rgba), width, height)) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MXF_SMDK_SOURCE "OmekMxfSmdk::CookImage - GammaCorrect() failed");
        return false;
    }
    return true;
}

int OmekMxfSmdk::RawBitstreamType(int code)
{
    switch (code) {
    case 0x311: case 0x321: case 0x331: case 0x341: return 0;
    case 0x312: case 0x322: case 0x332: case 0x342: return 1;
    default: return -1;
    }
}

std::string OmekMxfSmdk::RawSubformat(int code, int bitstreamType)
{
    std::string text = "Sony";
    switch ((code >> 8) & 0xF) {
    case 3: text += " F65RAW"; break;
    case 4: text += bitstreamType == 0x20 || bitstreamType == 0x21 ? " F5RAW" : " F55RAW"; break;
    default: text += " RAW"; break;
    }
    switch ((code >> 4) & 0xF) {
    case 1: text += " HQ"; break;
    case 2: text += " SQ"; break;
    case 3: text += " Lite"; break;
    case 4: text += " NC"; break;
    default: break;
    }
    text += (code & 0xF) == 2 ? " HFR" : " NFR";
    return text;
}

void OmekMxfSmdk::FakedFiveFrameSequence(double sampleRate, double frameRate, int sequence[5])
{
    for (int k = 0; k < 5; ++k)
        sequence[k] = 0;
    if (frameRate == 0)
        return;
    const double j = sampleRate / frameRate;
    if (j == std::floor(j))
        return;
    double sum = 0;
    for (int k = 0; k < 5; ++k) {
        sequence[k] = static_cast<int>((k + 1) * j - sum + 0.5);
        sum += sequence[k];
    }
}

// ---------------------------------------------------------------------------
// The clip

namespace {

constexpr int kPixelYuv422_16 = 4;   // 16 bit YUV422 little endian
constexpr int kPixelRgb16 = 25;      // 16 bit RGB little endian
constexpr std::streamsize kFirstBufferSize = 10190824;  // 0x9B7FE8
constexpr std::streamsize kXavcBufferSize = 0x200000;

void SmdkError(const char* text)
{
    GlobalOmekLog.Logf(OmekLogError, __LINE__, "%s%s", OMEK_MXF_SMDK_SOURCE, text);
}

void SmdkTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SmdkTrace(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    GlobalOmekLog.Logf(OmekLogTrace, __LINE__, "%s%s", OMEK_MXF_SMDK_SOURCE, text);
}

double Elapsed(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

template <typename Body>
bool Guarded(const char* method, Body body)
{
    try {
        return body();
    } catch (const std::exception& e) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%sOmekMxfSmdk::%s - exception caught", OMEK_MXF_SMDK_SOURCE,
                           method);
        GlobalOmekLog.Log(OmekLogTrace, __LINE__, e.what());
    } catch (...) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%sOmekMxfSmdk::%s - unknown exception caught",
                           OMEK_MXF_SMDK_SOURCE, method);
    }
    return false;
}

}  // namespace

OmekMxfSmdk::OmekMxfSmdk()
    : mMetadataHandler(std::make_shared<OmekMxfSmdkMetadataHandler>())
    , mEssenceHandler(std::make_shared<OmekMxfSmdkGCEssenceHandler>())
{
    mHasVideo = true;
    mHasAudio = true;
    mIsContainer = true;
    mIsVirtual = true;
    mExpectedHeaderSize = 0;  // the SDK layer reads the file itself
    mAudioTrackCount = 0;
}

OmekMxfSmdk::~OmekMxfSmdk() = default;

void OmekMxfSmdk::RecordError(int kind)
{
    if (!mErrorBits.decided)
        mErrorBits.Record(kind);
}

bool OmekMxfSmdk::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    return false;
}

bool OmekMxfSmdk::CreateHeader()
{
    SmdkError("OmekMxfSmdk::CreateHeader - the module reads only");
    return false;
}

bool OmekMxfSmdk::CookImage(char* image, int size, int width, int height, QemCore::Blob&)
{
    return CookImage(image, size, width, height, mIsRaw && mMasterMetadata);
}

bool OmekMxfSmdk::CreateReader()
{
    const auto started = std::chrono::steady_clock::now();
    if (mFileTemplate.empty()) {
        SmdkError("OmekMxfSmdk::CreateReader - !mFileTemplate.size()");
        return false;
    }
    // The header metadata is read with the MXF library's dictionary.
    QemMxf::LoadFreeMxfDictionary();
    std::shared_ptr<std::istream> mxf = smdk::OpenInputStream(mFileTemplate, kFirstBufferSize);
    if (!mxf || !mxf->good()) {
        SmdkError("OmekMxfSmdk::CreateReader - !mxf.get() || !mxf->good()");
        RecordError(2);
        return false;
    }
    mReader = smdk::createSMDKRandomReader(mxf);
    if (!mReader) {
        SmdkError("OmekMxfSmdk::CreateReader - !mReader.get()");
        RecordError(2);
        return false;
    }
    mReader->setIndexHandler(mMetadataHandler);
    mReader->readIndex(0);
    std::int64_t f = mMetadataHandler->EditUnitByteCount();
    if (f > 0) {
        SmdkTrace("edit_unit_size %lld", static_cast<long long>(f));
        SmdkTrace("aligned_edit_unit_size %lld", RoundUpToPage(f));
        mVideoCompressedSize = f;
    } else {
        mReader->setMetadataHandler(mMetadataHandler);
        mReader->readMetadata(-1);
        const auto& master = mMetadataHandler->MasterMetadata();
        if (master && master->getEssenceKind() == smdk::EssenceKindXavc)
            f = kXavcBufferSize;
    }
    if (f > 0) {
        // One edit unit a file read from now on.
        mReader = smdk::createSMDKRandomReader(smdk::OpenInputStream(mFileTemplate, static_cast<std::streamsize>(f)));
        if (!mReader) {
            SmdkError("OmekMxfSmdk::CreateReader - !mReader.get()");
            RecordError(2);
            return false;
        }
    }
    mReader->setMetadataHandler(mMetadataHandler);
    mReader->setSystemHandler(mMetadataHandler);
    mReader->setEssenceHandler(mEssenceHandler);
    mEssenceHandler->SetWanted(mHasVideo, mHasAudio, true);
    SmdkTrace("after reader creation (%.6f s)", Elapsed(started));
    return true;
}

bool OmekMxfSmdk::AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*)
{
    return Guarded("AnalyzeHeader", [this] { return AnalyzeHeaderSteps(); });
}

bool OmekMxfSmdk::AnalyzeHeaderSteps()
{
    mVideoTrackCount = 0;
    mAudioTrackCount = 0;
    mIsRaw = false;
    mIsSr = false;
    mRawDecoder.reset();
    mSRDecoder.reset();
    mAudioHandler.reset();
    std::unique_ptr<char[]> utf8(GetName(0));
    if (!utf8) {
        SmdkError("OmekMxfSmdk::AnalyzeHeader - OmekIo::GetName() failed");
        RecordError(2);
        return false;
    }
    char local[1024] = {};
    if (!FromUtf8ToCurrentANSICodepage(utf8.get(), local, sizeof local)) {
        SmdkError("OmekMxfSmdk::AnalyzeHeader - OmekIo::FromUtf8ToCurrentANSICodepage() failed");
        RecordError(2);
        return false;
    }
    mFileTemplate = local;
    if (!CreateReader()) {
        SmdkError("OmekMxfSmdk::AnalyzeHeader - CreateReader() failed");
        return false;
    }
    mReader->readMetadata(-1);
    std::shared_ptr<smdk::SMDKMasterMetadata> metadata = mMetadataHandler->MasterMetadata();
    if (!metadata) {
        SmdkError("OmekMxfSmdk::AnalyzeHeader - !metadata.get()");
        RecordError(2);
        return false;
    }
    const auto size = metadata->getStoredSize();
    mX = static_cast<int>(size.first);
    mY = static_cast<int>(size.second);
    const smdk::SMDKRational rate = metadata->getEditRate();
    mFrameRate = static_cast<double>(rate.numerator) / (rate.denominator == 0 ? 1 : rate.denominator);
    const std::int64_t duration = metadata->getDuration();
    std::int64_t frames = duration;
    if (duration <= 0) {
        // A header that names no duration: a file still being written is
        // given the default length and followed as it grows; the length of
        // one nothing writes any more (a recording whose disk failed before
        // its end) is not guessed.
        if (!OmekIo::IsModified(mFileTemplate.c_str())) {
            SmdkError("OmekMxfSmdk::AnalyzeHeader - the header names no duration and the file is not written any "
                      "more: its length is unknown");
            SetErrorMessage("the header names no duration", 2);
            return false;
        }
        if (!mHasVideo) {
            // The sound alone of a recording still being written: a guessed
            // hour of it would read as silence where nothing was written
            // and end the clip as complete; a follower asks again, and a
            // reader that counts what the file holds may take it.
            SmdkError("OmekMxfSmdk::AnalyzeHeader - the header names no duration and the file is still being written: "
                      "the length of its sound is not known yet");
            SetErrorMessage("the header names no duration", 2);
            return false;
        }
        frames = static_cast<std::int32_t>((mFrameRate > 0 ? mFrameRate : 25.0) * 3600 *
                                           GlobalOmekFreeMxfSettings().defaultClipDurationHours);
    }
    mVideo.mTotalFrames = frames;
    mTimeCode = FrameToTc(static_cast<int>(metadata->getStartTimecode() + mClipStart), mFrameRate,
                          metadata->isDropFrame());
    mFields = metadata->isProgressive() ? 1 : 2;
    if (mHasVideo) {
        switch (metadata->getEssenceKind()) {
        case smdk::EssenceKindHdcamSr:
            mRange = 2;
            mPixel = metadata->isRgb() ? kPixelRgb16 : kPixelYuv422_16;
            mIsSr = true;
            break;
        case smdk::EssenceKindSonyRaw:
            mPixel = kPixelRgb16;
            mIsRaw = true;
            break;
        case smdk::EssenceKindXavc:
            SmdkError("OmekMxfSmdk::AnalyzeHeader - XAVC reading not supported anymore.");
            if (metadata->getAudioChannelCount() > 0)
                mAudioTrackCount = 1;  // lets automatic opening try the audio
            return false;
        default:
            SmdkError("OmekMxfSmdk::AnalyzeHeader - unsupported essence format");
            SetErrorMessage("unsupported essence format", 2);
            if (metadata->getAudioChannelCount() > 0)
                mAudioTrackCount = 1;  // lets automatic opening try the audio
            return false;
        }
        mLinePitch = GetLinePitch(mPixel, mX);
        mDataSize = mLinePitch * mY;
    }
    mVideoTrackCount = 1;
    mProperties.SetPropertyInt("IsXavc", static_cast<std::int32_t>(0));
    mProperties.SetPropertyInt("IsSonyRaw", static_cast<std::int32_t>(mIsRaw ? 1 : 0));
    if (metadata->getAudioChannelCount() > 0) {
        mAudio.mChannels = static_cast<int>(metadata->getAudioChannelCount());
        mAudio.mBits = static_cast<int>(metadata->getAudioBits());
        const smdk::SMDKRational sampleRate = metadata->getAudioSampleRate(0);
        mAudio.mFrequency =
            static_cast<double>(sampleRate.numerator) / (sampleRate.denominator == 0 ? 1 : sampleRate.denominator);
        mAudioTrackCount = 1;
    }
    if (mHasAudio) {
        if (mAudioTrackCount < 1) {
            SmdkError("OmekMxfSmdk::AnalyzeHeader - mHasAudio && mAudioTrackCount <= 0");
            return false;
        }
        mEssenceHandler->SetAudio(mAudio.mChannels, mAudio.mBits);
        mVideo.mTotalFrames = frames;
        if (!BuildFiveFrameSequence())
            return false;
        mAudioHandler.reset(new (std::nothrow) QemCore::FrameWrappedAudioHandler(mFrameRate, mAudio.mFrequency,
                                                                                  mSequence));
        if (!mAudioHandler) {
            SmdkError("OmekMxfSmdk::AnalyzeHeader - !mAudioHandler.get()");
            return false;
        }
        if (mFrameRate != 0)
            mAudio.mTotalFrames = static_cast<std::int64_t>(frames / mFrameRate * mAudio.mFrequency);
    }
    if (mClipCount == -1)
        mClipCount = std::max<double>(
            static_cast<double>(mHasAudio ? mAudio.mTotalFrames : mVideo.mTotalFrames) - mClipStart, 0.0);
    mMasterMetadata = metadata;
    if (mIsRaw && !InitRawDecoder()) {
        SmdkError("OmekMxfSmdk::AnalyzeHeader - !InitRawDecoder()");
        return false;
    }
    if (mIsSr) {
        mSRDecoder.reset(new (std::nothrow) sonycodecs::SRDecoder);
        if (!mSRDecoder) {
            SmdkError("OmekMxfSmdk::AnalyzeHeader - !mSRDecoder.get()");
            SetErrorMessage("internal program error", 2);
            return false;
        }
        if (mY == 540) {
            mY = 1080;
            mDataSize = mLinePitch * 1080;
        }
        mProperties.SetProperty("VideoSubformat", "MPEG-4 SStP");
    }
    return true;
}

bool OmekMxfSmdk::BuildFiveFrameSequence()
{
    for (int& s : mSequence)
        s = 0;
    mSequenceDetected = false;
    if (mFrameRate == 0)
        return true;
    const double j = mAudio.mFrequency / mFrameRate;
    if (j == std::floor(j))
        return true;
    if (mVideo.mTotalFrames >= 5) {
        for (int i = 0; i < 5; ++i) {
            mEssenceHandler->SetRequest(nullptr, 0, 0, 0, 0);
            mReader->readEditUnit(0, i);
            mSequence[i] = static_cast<int>(mEssenceHandler->Delivered());
        }
        mSequenceDetected = true;
    } else {
        FakedFiveFrameSequence(mAudio.mFrequency, mFrameRate, mSequence);
    }
    SmdkTrace("five frame sequence %s: %d, %d, %d, %d, %d", mSequenceDetected ? "detected" : "faked", mSequence[0],
              mSequence[1], mSequence[2], mSequence[3], mSequence[4]);
    return true;
}

bool OmekMxfSmdk::InitRawDecoder()
{
    if (!mMetadataHandler || !mEssenceHandler || !mMasterMetadata || !mReader) {
        SmdkError("OmekMxfSmdk::InitRawDecoder - internal error");
        RecordError(2);
        return false;
    }
    int kelvin = 5500;
    int autoWhiteBalance = 255;
    const char* picture = nullptr;
    int pictureLength = 0;
    std::shared_ptr<smdk::CameraUnitMetadata> camera = mMetadataHandler->CameraMetadata();
    if (!camera) {
        mReader->readEditUnit(0, 0);
        camera = mEssenceHandler->CameraMetadata();
        // The system item of that edit unit has reached the metadata
        // handler too.
        if (!camera)
            camera = mMetadataHandler->CameraMetadata();
        mEssenceHandler->GetPicture(picture, pictureLength);
    }
    if (!camera) {
        SmdkError("OmekMxfSmdk::InitRawDecoder - !camera_metadata.get()");
    } else {
        if (camera->hasWhiteBalance())
            kelvin = camera->getWhiteBalance();
        if (camera->hasAutoWhiteBalanceMode())
            autoWhiteBalance = camera->getAutoWhiteBalanceMode();
        const int iso = camera->hasISOSensitivity() ? camera->getISOSensitivity() : 800;
        const int exposure = camera->hasExposureIndexOfPhotoMeter() ? camera->getExposureIndexOfPhotoMeter() : 800;
        mProperties.SetPropertyInt("RawKelvin", static_cast<std::int32_t>(kelvin));
        mProperties.SetPropertyInt("SonyRawAutoWhiteBalanceMode", static_cast<std::int32_t>(autoWhiteBalance));
        mProperties.SetPropertyInt("RawISOSensitivity", static_cast<std::int32_t>(iso));
        mProperties.SetPropertyInt("RawExposureIndex", static_cast<std::int32_t>(exposure));
        mProperties.SetPropertyDouble("RawTint", 0.0);
    }
    mRawBitstreamCode = mMasterMetadata->getRawBitstreamCode();
    int type = RawBitstreamType(mRawBitstreamCode);
    const bool needsFirstSample = type < 0;
    if (needsFirstSample && (!picture || pictureLength <= 0)) {
        mReader->readEditUnit(0, 0);
        mEssenceHandler->GetPicture(picture, pictureLength);
    }
    if (needsFirstSample && (!picture || pictureLength <= 0)) {
        SmdkError("OmekMxfSmdk::InitRawDecoder - needs_first_sample && (!p_bitstream || bitstream_filled <= 0)");
        RecordError(5);
        return false;
    }
    mRawDecoder.reset(new (std::nothrow) sonycodecs::RawDecoder);
    if (!mRawDecoder) {
        SmdkError("OmekMxfSmdk::InitRawDecoder - !mRawDecoder.get()");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    std::uint32_t bitstreamType = type < 0 ? 0 : static_cast<std::uint32_t>(type);
    if (!mRawDecoder->Available()) {
        // Without the maker's library the clip still opens: its pictures are
        // handed out compressed, and decoding them fails with this reason.
        SmdkError("OmekMxfSmdk::InitRawDecoder - the Sony RAW decoder library is absent: pictures are handed out "
                  "compressed only");
        mDataOffset = RoundUpToPage(mVideoCompressedSize);
        mProperties.SetProperty("VideoSubformat", RawSubformat(mRawBitstreamCode, static_cast<int>(bitstreamType)));
        return true;
    }
    const bool opened = needsFirstSample
                            ? mRawDecoder->Open(&bitstreamType, picture, static_cast<std::uint32_t>(pictureLength),
                                                kelvin, autoWhiteBalance)
                            : mRawDecoder->Open(bitstreamType, kelvin, autoWhiteBalance);
    if (!opened) {
        SmdkError("OmekMxfSmdk::InitRawDecoder - !mRawDecoder->Open()");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    type = static_cast<int>(bitstreamType);
    SmdkTrace("bitstream_type %d", type);
    mX = mRawDecoder->Width();
    mY = mRawDecoder->Height();
    mDataSize = mRawDecoder->FrameSize();
    mLinePitch = mRawDecoder->LinePitch();
    mDataOffset = RoundUpToPage(mVideoCompressedSize);
    mProperties.SetPropertyInt("SonyRawBitStreamType", static_cast<std::int32_t>(type));
    mProperties.SetProperty("VideoSubformat", RawSubformat(mRawBitstreamCode, type));
    return true;
}

bool OmekMxfSmdk::GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                           int* dataSize)
{
    int ho = 0, hs = 0, doff = 0, ds = 0;
    const bool ok = Guarded("GetFrame", [&] { return GetFrameSteps(buffer, allocated, &doff, &ds); });
    if (headerOffset)
        *headerOffset = ho;
    if (headerSize)
        *headerSize = hs;
    if (dataOffset)
        *dataOffset = doff;
    if (dataSize)
        *dataSize = ds;
    return ok;
}

bool OmekMxfSmdk::GetFrameSteps(char* buffer, int allocated, int* dataOffset, int* dataSize)
{
    const auto started = std::chrono::steady_clock::now();
    const std::int64_t n = static_cast<std::int64_t>(mOpenFrameId + mClipStart);
    SmdkTrace("OmekMxfSmdk::GetFrame - entering (%lld)", static_cast<long long>(n));
    if (!buffer || allocated < 0) {
        SmdkError("OmekMxfSmdk::GetFrame - !pBuffer || allocated < 0");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    // The essence is delivered compressed when the caller asks for it, or
    // when it wants neither cooked nor software-debayered RAW pictures.
    const bool compressed = mVideo.mBypassCodec || (mCooked == 0 && mRawDecoder && mDebayer != 2);
    if (!compressed && static_cast<std::int64_t>(allocated) < mDataOffset + mDataSize) {
        // Too small for a decoded picture: a failure, not an unread success.
        SmdkError("OmekMxfSmdk::GetFrame - allocated < mDataOffset + mDataSize");
        SmdkTrace("allocated %d, mDataOffset %lld, mDataSize %d, limit %d", allocated,
                  static_cast<long long>(mDataOffset), mDataSize, mLimit);
        SetErrorMessage("output buffer overflow", 2);
        return false;
    }
    if (mIsRecordable) {
        SmdkError("OmekMxfSmdk::GetFrame - mIsRecordable");
        SetErrorMessage("clip object not opened for reading", 2);
        return false;
    }
    if (!mHasVideo) {
        SmdkError("OmekMxfSmdk::GetFrame - !mHasVideo");
        SetErrorMessage("clip object not opened for video", 2);
        return false;
    }
    if (!mReader) {
        SmdkError("OmekMxfSmdk::GetFrame - !mReader.get()");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    if (mOpenFrameId < 0 || n < 0 || n >= mVideo.mTotalFrames) {
        SmdkError("OmekMxfSmdk::GetFrame - !IsAbsoluteVideoFrameNumberValid()");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    mTimeCode = FrameToTc(static_cast<int>(static_cast<std::int32_t>(mMasterMetadata->getStartTimecode()) + n),
                          mFrameRate, mMasterMetadata->isDropFrame());
    if (compressed) {
        mEssenceHandler->SetDestination(buffer, allocated);
        const bool read = mReader->readEditUnit(0, n);
        const std::int64_t copied = mEssenceHandler->Copied();
        mEssenceHandler->SetDestination(nullptr, 0);
        if (!read) {
            SmdkError("OmekMxfSmdk::GetFrame - readEditUnit() failed");
            SetErrorMessage("internal program error", 2);
            return false;
        }
        // The handler cuts a picture to the buffer: a full buffer may hold
        // only the start of a larger one. The edit unit is read once more
        // into the handler's own memory to learn the picture's size, and a
        // picture that does not fit is refused like a decoded one.
        if (copied > 0 && copied >= allocated) {
            const char* picture = nullptr;
            int length = 0;
            if (!mReader->readEditUnit(0, n) || !mEssenceHandler->GetPicture(picture, length)) {
                SmdkError("OmekMxfSmdk::GetFrame - readEditUnit() failed");
                SetErrorMessage("internal program error", 2);
                return false;
            }
            if (length > allocated) {
                SmdkError("OmekMxfSmdk::GetFrame - allocated < compressed picture size");
                SmdkTrace("allocated %d, compressed picture size %d", allocated, length);
                SetErrorMessage("output buffer overflow", 2);
                return false;
            }
        }
        *dataOffset = 0;
        *dataSize = static_cast<int>(copied);
        mVariableFrameSize = true;
        return true;
    }
    if (!mReader->readEditUnit(0, n)) {
        SmdkError("OmekMxfSmdk::GetFrame - readEditUnit() failed");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    const char* picture = nullptr;
    int length = 0;
    if (mEssenceHandler->GetPicture(picture, length)) {
        if (mRawDecoder) {
            if (!mRawDecoder->DecodeImage(buffer, dataSize, allocated, picture, static_cast<std::uint32_t>(length))) {
                SmdkError("OmekMxfSmdk::GetFrame - !mRawDecoder->DecodeImage()");
                SetErrorMessage("internal program error", 2);
                return false;
            }
            *dataOffset = mRawDecoder->ImageOffset();
        } else if (mSRDecoder) {
            if ((!mSRDecoder->IsOpen() && !mSRDecoder->Open(picture, length, !OmekIo::IsYuv(mPixel))) ||
                !mSRDecoder->DecodeImage(buffer, dataSize, allocated, picture, length)) {
                SmdkError("OmekMxfSmdk::GetFrame - !mSRDecoder->DecodeImage()");
                SetErrorMessage("internal program error", 2);
                return false;
            }
        }
    }
    SmdkTrace("OmekMxfSmdk::GetFrame - leaving (%lld, %.6f s)", static_cast<long long>(n), Elapsed(started));
    return true;
}

bool OmekMxfSmdk::LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                                  int* filled)
{
    SmdkTrace("OmekMxfSmdk::LoadAudioFrames - entering");
    if (offset)
        *offset = 0;
    if (filled)
        *filled = 0;
    int done = 0;
    const bool ok =
        Guarded("LoadAudioFrames", [&] { return LoadAudioSteps(firstSample, samples, pBuffer, allocated, &done); });
    if (filled)
        *filled = done;
    return ok;
}

bool OmekMxfSmdk::LoadAudioSteps(std::int64_t start, int count, char* buffer, int allocated, int* filled)
{
    const char* fault = nullptr;
    if (mIsRecordable)
        fault = "OmekMxfSmdk::LoadAudioFrames - mIsRecordable";
    else if (!mHasAudio)
        fault = "OmekMxfSmdk::LoadAudioFrames - !mHasAudio";
    else if (!buffer)
        fault = "OmekMxfSmdk::LoadAudioFrames - !pBuffer";
    else if (mAudio.mChannels <= 0 || mAudio.mBits <= 0)
        fault = "OmekMxfSmdk::LoadAudioFrames - mAudio.mChannels <= 0 || mAudio.mBits <= 0";
    else if (static_cast<std::int64_t>(allocated) < static_cast<std::int64_t>(count) * mAudio.mChannels * 4)
        fault = "OmekMxfSmdk::LoadAudioFrames - buffer too small!";
    if (fault) {
        SmdkError(fault);
        return false;
    }
    if (count < 1) {
        SmdkError("OmekMxfSmdk::LoadAudioFrames - samples < 0");
        return true;
    }
    const std::int64_t frameBytes = static_cast<std::int64_t>(mAudio.mChannels) * 4;
    const std::int64_t bytes = count * frameBytes;
    if (mPlayHints.valid && mPlayHints.muteAudio) {
        std::memset(buffer, 0, static_cast<std::size_t>(bytes));
        return true;
    }
    if (!mAudioHandler || !mEssenceHandler || !mReader) {
        SmdkError(!mAudioHandler    ? "OmekMxfSmdk::LoadAudioFrames - !mAudioHandler.get()"
                  : !mEssenceHandler ? "OmekMxfSmdk::LoadAudioFrames - !mEssenceHandler.get()"
                                     : "OmekMxfSmdk::LoadAudioFrames - !mReader.get()");
        return false;
    }
    std::memset(buffer, 0, static_cast<std::size_t>(bytes));
    const std::int64_t s = static_cast<std::int64_t>(start + mClipStart);
    const std::int64_t lead = s < 0 ? std::min<std::int64_t>(-s, count) : 0;
    const std::int64_t total = mAudio.mTotalFrames;
    std::int64_t valid = count;
    if (s + count > total && count > lead && total >= 0)
        valid = count - std::min<std::int64_t>(count - lead, s + count - total);
    const std::int64_t remaining = valid - lead;
    if (remaining <= 0) {
        SmdkError("OmekMxfSmdk::LoadAudioFrames - remaining <= 0");
        *filled = static_cast<int>(bytes);
        return true;
    }
    if (mFrameRate == 0) {
        SmdkError("OmekMxfSmdk::LoadAudioFrames - !mFrameRate");
        return false;
    }
    const std::int64_t first = mAudioHandler->SampleToEditUnit(s + lead);
    const std::int64_t last = mAudioHandler->SampleToEditUnit(s + lead + remaining - 1);
    if (first <= -1 || last <= -1) {
        SmdkError("OmekMxfSmdk::LoadAudioFrames - first_edit_unit <= -1 || first_edit_unit <= -1");
        return false;
    }
    const std::int64_t unitStart = mAudioHandler->EditUnitToSample(first);
    if (unitStart < 0) {
        SmdkError("OmekMxfSmdk::LoadAudioFrames - edit_unit_start");
        return false;
    }
    mEssenceHandler->SetRequest(reinterpret_cast<int*>(buffer + lead * frameBytes), bytes - lead * frameBytes,
                                unitStart, s + lead, remaining);
    mReader->readEditUnits(0, first, last - first + 1);
    mEssenceHandler->SetRequest(nullptr, 0, 0, 0, 0);
    *filled = static_cast<int>(bytes);
    SmdkTrace("OmekMxfSmdk::LoadAudioFrames - leaving");
    return true;
}

const OmekFormatModule& OmekMxfSmdkFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "smdk";
        m.typeKey = "SMDK";
        m.create = OmekCreate<OmekMxfSmdk>;
        m.configSection = &OmekMxfSmdk::ConfigSection;
        m.resetSettings = [] { OmekMxfSmdk::sDisableAutoopenFallback = false; };
        m.fallbackAllowed = [] { return !OmekMxfSmdk::sDisableAutoopenFallback; };
        return m;
    }();
    return module;
}
