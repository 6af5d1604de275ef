// The writer interface's own operations, its factory and the encoder adapter.
#include "omek/quicktime/QTWriter.h"

#include "omek/io/OmekCallback.h"
#include "omek/quicktime/OmekQuickTimeLog.h"
#include "omek/quicktime/QTCodecTypes.h"
#include "omek/quicktime/QTNativeMovieWriter.h"

#include <cmath>
#include <cstring>
#include <new>
#include <strings.h>

namespace QemQuickTime {

namespace {

void Error(const char* text, int line) { GlobalOmekLog.Log(OmekLogError, line, text); }
void Trace(const char* text, std::int64_t value) { GlobalOmekLog.Log(OmekLogTrace, value, text); }

}  // namespace

WriterConfig& GetWriterConfig()
{
    static WriterConfig config;
    return config;
}

Writer::Writer()
{
    const WriterConfig& c = GetWriterConfig();
    mSidecarEnabled = c.mEnableWriteSidecar;
    mSidecarFinalUpdate = c.mSidecarFinalUpdate;
    mSidecarChunkSize = c.mSidecarChunkSize;
    mSidecarDataRate = c.mSidecarDataRate;
    mSidecarIncrementalUpdateInterval = c.mSidecarIncrementalUpdateInterval;
    mSidecarFullUpdateInterval = c.mSidecarFullUpdateInterval;
}

Writer::~Writer() = default;

bool Writer::IsChunkDue(std::uint32_t) { return true; }
void Writer::EncoderCallback(const void*, std::int32_t) {}
bool Writer::SetBypassCodecContext(bool bypass, std::int32_t) { return !bypass; }
bool Writer::SetEncodeVideoTo(const std::shared_ptr<OmekCallback>& target) { return !target; }

ReturnCode Writer::CreateWriter(const Formats& f, std::unique_ptr<Writer>* writer, Type* type, bool preferNative)
{
    if (type)
        *type = TypeNone;
    const bool video = f.mVideoCodec != 0 && f.mVideoVendor != 0;
    const bool audio = f.mAudioFormat != 0 && f.mAudioVendor != 0;
    if (!writer || (!video && !audio)) {
        Error(OMEK_QT_SOURCE "Writer::CreateWriter(): ERROR - Invalid parameter(s)! Returning failure.", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    writer->reset();
    bool videoNative = false;
    if (video) {
        if (preferNative && Native::Writer::IsFormatSupported(f.mVideoCodec) == ReturnCodeOk) {
            videoNative = true;
            Trace(OMEK_QT_SOURCE "Writer::CreateWriter(): Native::Writer selected for writing video essence.", 0);
        } else {
            Trace(OMEK_QT_SOURCE "Writer::CreateWriter(): ERROR - No available writer implementation is able to "
                                 "handle the requested video format! Returning failure.",
                  std::int64_t(f.mVideoCodec));
            return ReturnCodeUnsupported;
        }
    }
    if (audio) {
        const bool offer = preferNative && (videoNative || !video);
        if (offer && Native::Writer::IsFormatSupported(f.mAudioFormat) == ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::CreateWriter(): Native::Writer selected for writing audio essence.", 0);
        } else {
            Trace(video ? OMEK_QT_SOURCE "Writer::CreateWriter(): ERROR - No available writer implementation is "
                                         "able to handle ALL requested essences using the selected formats! "
                                         "Returning failure."
                        : OMEK_QT_SOURCE "Writer::CreateWriter(): ERROR - No available writer implementation is "
                                         "able to handle the requested audio format! Returning failure.",
                  std::int64_t(f.mAudioFormat));
            return ReturnCodeUnsupported;
        }
    }
    Writer* created = new (std::nothrow) Native::Writer();
    if (!created) {
        Trace(OMEK_QT_SOURCE "Writer::CreateWriter(): ERROR - Failed to allocate writer object! See 'mInt' for "
                             "selected type. Returning failure.",
              TypeNative);
        return ReturnCodeOutOfMemory;
    }
    writer->reset(created);
    if (type)
        *type = TypeNative;
    return ReturnCodeOk;
}

ReturnCode Writer::CalculateAudioSamplesPerVideoFrame(double frameRate, double sampleRate, double* samples)
{
    if (samples)
        *samples = 0.0;
    if (!samples || frameRate <= 0.0 || sampleRate <= 0.0) {
        Error(OMEK_QT_SOURCE "Writer::CalculateAudioSamplesPerVideoFrame(): ERROR - Invalid parameter(s)! Returning "
                             "failure.",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    const std::int64_t m = std::int64_t(frameRate * 1000.0);
    const double r = std::floor(double(m) / 1000.0 + 0.5);
    if (r <= 0.0) {
        Error(OMEK_QT_SOURCE "Writer::CalculateAudioSamplesPerVideoFrame(): ERROR - Invalid parameter(s)! Returning "
                             "failure.",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    *samples = (m % 1000 != 0) ? sampleRate / (r * 1000.0 / 1001.0) : sampleRate / r;
    return ReturnCodeOk;
}

std::string Writer::SidecarName(const char* name)
{
    if (!name) {
        Error(OMEK_QT_SOURCE "Writer::SidecarName - !pMovieFileName", __LINE__);
        return {};
    }
    std::string s(name);
    const std::size_t slash = s.find_last_of("/\\");
    const std::size_t dot = s.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return s + ".ref.mov";
    if (strncasecmp(s.c_str() + dot + 1, "mov", 3) != 0) {
        Error(OMEK_QT_SOURCE "Writer::SidecarName - extension does not begin with 'mov'", __LINE__);
        return {};
    }
    return s.substr(0, dot) + ".ref.mov";
}

// --- the encoder adapter -------------------------------------------------

Encoder::~Encoder() = default;

ReturnCode Encoder::IsFormatSupported(std::uint32_t c)
{
    if (IsMpeg2Family(c) || IsAvcIntra(c) || IsDv(c) || c == FourCC("AVdn"))
        return ReturnCodeOk;
    Trace(OMEK_QT_SOURCE "Encoder::IsFormatSupported - unsupported format encountered", std::int64_t(c));
    return ReturnCodeUnsupported;
}

bool Encoder::IsAsynchronous(std::uint32_t c) const { return IsMpeg2Family(c) || IsAvcIntra(c); }

ReturnCode Encoder::Open(const Writer::Input& input, Writer*)
{
    GlobalOmekLog.Logf(OmekLogError, __LINE__,
                       OMEK_QT_SOURCE "QemQuickTime::Encoder::Open - no encoder for media subtype 0x%08X in this "
                                      "build",
                       input.mMediaSubType);
    return ReturnCodeUnsupported;
}

ReturnCode Encoder::GetCompressedFrameSize(std::int32_t* target, std::int32_t* largest, const Writer::Input&)
{
    if (target)
        *target = 0;
    if (largest)
        *largest = 0;
    Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::GetCompressedFrameSize - no encoder open", __LINE__);
    return ReturnCodeWrongState;
}

ReturnCode Encoder::EncodeVideo(void*, std::int32_t* encoded, std::int32_t* outputOffset, std::int32_t, const void*,
                                std::int32_t, const Writer::Input&)
{
    if (encoded)
        *encoded = 0;
    if (outputOffset)
        *outputOffset = 0;
    Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeVideo - no encoder open", __LINE__);
    return ReturnCodeWrongState;
}

ReturnCode Encoder::EncodeVideoAsynchronous(const void*, std::int32_t, const Writer::Input&)
{
    Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeVideoAsynchronous - no encoder open", __LINE__);
    return ReturnCodeWrongState;
}

ReturnCode Encoder::Flush(const Writer::Input&) { return ReturnCodeOk; }

ReturnCode Encoder::GetEncodedFrameProperties(std::int32_t* frameType, std::int32_t* gopType,
                                              std::int32_t* temporalReference, const void*, std::int32_t,
                                              std::uint32_t)
{
    *frameType = FrameTypeUnknown;
    *gopType = GopTypeUnknown;
    *temporalReference = -1;
    Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::GetEncodedFrameProperties - no encoder open", __LINE__);
    return ReturnCodeWrongState;
}

ReturnCode Encoder::GetProperty(bool* value, std::int32_t property)
{
    if (value)
        *value = false;
    Trace(OMEK_QT_SOURCE "QemQuickTime::Encoder::GetProperty - unknown property", property);
    return ReturnCodeUnknownProperty;
}

ReturnCode Encoder::FillMetadata(Writer::Input& input)
{
    const std::uint32_t c = input.mMediaSubType;
    std::uint32_t id = 0;
    if (c == FourCC("AVdv") || c == FourCC("AVmp")) {
        const bool dv = c == FourCC("AVdv");
        const char* const raster = dv ? OMEK_QT_SOURCE "QemQuickTime::Encoder::FillMetadataDV - Illegal raster"
                                      : OMEK_QT_SOURCE "QemQuickTime::Encoder::FillMetadataXDCam - Illegal raster";
        if (input.mWidth != 720 || (input.mHeight != 576 && input.mHeight != 480 && input.mHeight != 486)) {
            Error(raster, __LINE__);
            return ReturnCodeFailure;
        }
        if (dv) {
            if (input.mSourcePixelType == 187)
                id = input.mHeight == 576 ? 141 : 140;
            else if (input.mSourcePixelType == 188)
                id = 142;
            else {
                Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::FillMetadataDV - Unsupported mSourcePixelType",
                      __LINE__);
                return ReturnCodeFailure;
            }
        } else
            id = 160;
    } else if (c == FourCC("AVdn")) {
        static const int ids[][2] = {{97, 1237},  {98, 1238},  {102, 1241}, {103, 1242}, {104, 1243}, {105, 1244},
                                     {99, 1250},  {100, 1251}, {101, 1252}, {106, 1253}, {185, 1256}};
        for (const auto& e : ids)
            if (e[0] == input.mSourcePixelType)
                id = std::uint32_t(e[1]);
        if (!id) {
            Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::FillMetadataDNxHD - no compression id for the pixel type",
                  __LINE__);
            return ReturnCodeFailure;
        }
    } else
        return ReturnCodeOk;
    const bool full = GetWriterConfig().mAclrInterpretation == 2 && input.mRnge.mValue != 0;
    input.mAclr.mValid = true;
    input.mAclr.mValues[0] = full ? 2 : 1;
    input.mAclr.mValues[1] = 0;
    input.mAprg.mValid = true;
    input.mAprg.mValues[0] = (c == FourCC("AVdn") && id == 1256) ? 2 : 1;
    input.mAprg.mValues[1] = 0;
    input.mAres.mValid = true;
    input.mAres.mValues[0] = id;
    input.mAres.mValues[1] = input.mWidth;
    input.mAres.mValues[2] = input.mFields == 2 ? input.mHeight / 2 : input.mHeight;
    input.mAres.mValues[3] = input.mFields;
    return ReturnCodeOk;
}

}  // namespace QemQuickTime
