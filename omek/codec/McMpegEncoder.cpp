#include "omek/codec/McMpegEncoder.h"

#include "omek/codec/McSdkCommon.h"
#include "omek/codec/MediaMuxer.h"
#include "omek/codec/OmekCodecLog.h"
#include "omek/codec/OmekVbi.h"
#include "omek/io/omek_io.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

int mcmpegVideoType(int pixelType, int width)
{
    switch (pixelType) {
    case 122:  // IMX50
    case 189:  // IMX50 Avid
        return MPEG_IMX_50;
    case 123: return MPEG_IMX_40;
    case 124: return MPEG_IMX_30;
    case 125: return MPEG_IMX_25;
    case 126:  // XDCamHD 50Mbps CBR 8Bit 4:2:2
        return width == 1280 ? MPEG_XDCAM_HD422_1280 : (width == 1440 || width == 1920 ? MPEG_XDCAM_HD422_1920 : -1);
    case 136:  // XDCamHD 18Mbps VBR 8Bit 4:2:0
        return width == 1440 || width == 1920 ? MPEG_XDCAM_HD_18 : -1;
    case 137:  // XDCamHD 25Mbps CBR 8Bit 4:2:0
        return width == 1280   ? MPEG_XDCAM_HD_25_1280
               : width == 1440 ? MPEG_XDCAM_HD_25_1440
               : width == 1920 ? MPEG_XDCAM_HD_25_1920
                               : -1;
    case 138:  // XDCamHD 35Mbps VBR 8Bit 4:2:0
        return width == 1280 ? MPEG_XDCAM_HD_35_1280 : (width == 1440 || width == 1920 ? MPEG_XDCAM_HD_35 : -1);
    case 166:  // XDCamEX 35Mbps VBR 8Bit 4:2:0
        return width == 1920 ? MPEG_XDCAM_EX_35_1920 : (width == 1280 ? MPEG_XDCAM_EX_35_1280 : -1);
    case 167: return MPEG_XDCAM_EX_25;  // XDCamEX 25Mbps CBR 8Bit 4:2:0
    case 186: return MPEG_HDV_PRESET;   // Long-Gop, 25 MBit/s HDV MPEG-2 TS
    case 204:                           // MPEG-2 422@High Intra-only 100Mbps CBR
        return width == 1920 ? MPEG_422_INTRA_HD : -1;
    default: return 0;
    }
}

bool mcmpegFrameRate(double r, double& exactRate, int& frameRateCode)
{
    struct Range {
        double below;  // the code holds for rates below this (and at or above the previous row's)
        int code;
        double exact;
    };
    static const Range kRanges[] = {
        {24, 1, 24000.0 / 1001}, {24.5, 2, 24}, {29, 3, 25}, {30, 4, 30000.0 / 1001},
        {50, 5, 30},             {59, 6, 50},   {60, 7, 60000.0 / 1001},
    };
    frameRateCode = 5;
    exactRate = 30;
    if (r >= 60) {
        frameRateCode = 8;
        exactRate = 60;
    } else {
        for (const Range& range : kRanges)
            if (r < range.below) {
                frameRateCode = range.code;
                exactRate = range.exact;
                break;
            }
    }
    return frameRateCode == 3 || frameRateCode == 6;
}

namespace mcmpeg {

// ---------------------------------------------------------------------------
// Settings and tables

void FillBlackUyvy(std::uint8_t* p, std::size_t bytes)
{
    static const std::uint8_t kBlack[4] = {0x80, 0x10, 0x80, 0x10};
    for (std::size_t i = 0; i + 3 < bytes; i += 4)
        std::memcpy(p + i, kBlack, 4);
}

void PlaceUyvyFrame(std::uint8_t* picture, std::size_t lineBytes, int lines, const std::uint8_t* frame,
                    std::size_t frameBytes, bool downOneLine)
{
    const std::size_t pictureBytes = lineBytes * static_cast<std::size_t>(std::max(0, lines));
    std::size_t covered = 0;
    if (!downOneLine) {
        covered = std::min(frameBytes, pictureBytes);
        std::memcpy(picture, frame, covered);
    } else if (pictureBytes >= lineBytes) {
        FillBlackUyvy(picture, lineBytes);
        const std::size_t kept = std::min(frameBytes, pictureBytes - lineBytes);
        std::memcpy(picture + lineBytes, frame, kept);
        covered = lineBytes + kept;
    }
    covered &= ~static_cast<std::size_t>(3);
    if (covered < pictureBytes)
        FillBlackUyvy(picture + covered, pictureBytes - covered);
}

EncoderSettings& GetEncoderSettings()
{
    static EncoderSettings settings;
    return settings;
}

void ResetEncoderSettings()
{
    GetEncoderSettings() = EncoderSettings{};
}

int AdjustPerfLevel(int level, int offset)
{
    level = level < 0 ? 0 : (level > 31 ? 31 : level);
    if (offset == 0)
        return level;
    offset = offset < -4 ? -4 : (offset > 4 ? 4 : offset);
    if (offset > 0)
        return level + static_cast<int>((31 - level) * 0.25 * offset);
    return level + static_cast<int>(level * 0.25 * offset);
}

namespace {

int AspectFromShape(int width, int height)
{
    const double r = height > 0 ? static_cast<double>(width) / height : 0.0;
    if (r <= 1)
        return 1;
    if (r < 1.6)
        return 2;
    if (r < 2)
        return 3;
    return 4;
}

}  // namespace

void SetXdcamHdGopSettings(mpeg_v_settings* s, int pixel, int width, int height, int offset)
{
    switch (pixel) {
    case 126: case 136: case 137: case 138: case 166: case 167: case 169: case 170: case 186: case 204: break;
    default: return;
    }
    EncoderSettings& config = GetEncoderSettings();
    if (config.perfLevel < 0)
        config.perfLevel = 12;
    const int level = offset != 0 ? AdjustPerfLevel(config.perfLevel, offset) : config.perfLevel;
    mpegOutVideoPerformance(s, config.perfOffline ? 0 : 1, level, 0);
    GlobalOmekLog.Log(OmekLogTrace, level, OMEK_MCMPEG_SOURCE "MPEG-2 Video Performance/Quality Level");

    if (config.motionSearchQuality >= 0) {
        s->motion_search_quality = static_cast<std::uint8_t>(config.motionSearchQuality);
    } else if (const char* value = std::getenv("DIRIZIREVI")) {
        s->motion_search_quality = static_cast<std::uint8_t>(std::atoi(value));
    }
    GlobalOmekLog.Log(OmekLogError, s->motion_search_quality, OMEK_MCMPEG_SOURCE "XDCAM HD motion");
    if (config.prefiltering >= 0)
        s->prefilter = config.prefiltering;

    const int n = s->frame_rate_code == 4 || s->frame_rate_code == 7 ? 15 : 12;
    if (s->N != n)
        GlobalOmekLog.Log(OmekLogError, s->N, OMEK_MCMPEG_SOURCE "XDCAM HD N DEFAULT");
    s->N = n;
    GlobalOmekLog.Log(OmekLogError, s->N, OMEK_MCMPEG_SOURCE "XDCAM HD N");

    switch (pixel) {
    case 126: case 136: case 137: case 138: case 166: case 167:
        s->alternate_scan_mode = 2;
        s->flags = (s->flags & ~0x10) | 0x80;
        break;
    case 169:
    case 170:
        s->horizontal_size = width;
        s->vertical_size = height == 486 ? 480 : height;
        s->flags &= ~(0x10 | 0x80);
        s->max_bit_rate = 0.0;
        s->avg_bit_rate_2 = 0.0;
        s->video_type = 2;
        s->closed_gop_interval = 1;
        s->bit_rate_mode = 1;
        s->bit_rate = pixel == 169 ? 40000000.0 : 12000000.0;
        s->profile = 4;
        s->level = pixel == 169 ? 4 : 8;
        s->N = pixel == 169 ? 18 : 14;
        s->M = pixel == 169 ? 3 : 2;
        s->aspect_ratio = pixel == 169 ? 3 : 2;
        break;
    case 204:
        s->bit_rate = 100000000.0;
        s->avg_bit_rate_2 = 100000000.0;
        s->horizontal_size = s->display_horizontal_size = width;
        s->vertical_size = s->display_vertical_size = height;
        s->profile = 7;
        s->chroma_format = 2;
        s->level = 4;
        s->bit_rate_mode = 1;
        s->N = 1;
        s->M = 1;
        s->top_field_first = 1;
        s->vbr = 0;
        s->aspect_ratio = AspectFromShape(width, height);
        break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// EncoderOutputStream

EncoderOutputStream* EncoderOutputStream::New(const OutputCallback* callback, avstreamcodec::MediaMuxer* muxer,
                                              int streamIndex)
{
    auto* stream = new (std::nothrow) EncoderOutputStream;
    if (!stream)
        return nullptr;
    if (!stream->mStaging.Request(kStagingSize)) {
        delete stream;
        return nullptr;
    }
    stream->mpCallback = callback;
    stream->mpMuxer = muxer;
    stream->mStreamIndex = streamIndex;
    bufstream_tt& r = stream->mRecord;
    r.usable_bytes = &usableBytes;
    r.request = &Request;
    r.confirm = &Confirm;
    r.copybytes = &copyBytes;
    r.chunksize = &chunkSize;
    r.auxinfo = &AuxInfo;
    r.done = &Done;
    r.free = &Free;
    r.flags = 1;
    r.state = stream;
    return stream;
}

void EncoderOutputStream::Attach(std::uint8_t* buffer, int size)
{
    mpCaller = buffer;
    mCallerSize = size;
    mCallerUsed = 0;
}

void EncoderOutputStream::Detach()
{
    mpCaller = nullptr;
    mCallerSize = 0;
}

EncoderOutputStream* EncoderOutputStream::Of(bufstream_tt* bs)
{
    return bs ? static_cast<EncoderOutputStream*>(bs->state) : nullptr;
}

std::uint32_t EncoderOutputStream::usableBytes(bufstream_tt* bs)
{
    return static_cast<std::uint32_t>(kStagingSize - Of(bs)->mFilled);
}

std::uint8_t* EncoderOutputStream::Request(bufstream_tt* bs, std::uint32_t n)
{
    EncoderOutputStream* s = Of(bs);
    if (n > usableBytes(bs))
        return nullptr;
    return reinterpret_cast<std::uint8_t*>(s->mStaging.data) + s->mFilled;
}

std::uint32_t EncoderOutputStream::Confirm(bufstream_tt* bs, std::uint32_t n)
{
    EncoderOutputStream* s = Of(bs);
    if (static_cast<std::int64_t>(s->mFilled) + n > kStagingSize)
        return 0;
    s->mFilled += static_cast<int>(n);
    return n;
}

std::uint32_t EncoderOutputStream::copyBytes(bufstream_tt* bs, std::uint8_t* p, std::uint32_t n)
{
    std::uint8_t* target = Request(bs, n);
    if (!target || !p) {
        // The chunk is refused, never dropped silently.
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_MCMPEG_SOURCE "mcmpeg::EncoderOutputStream::copyBytes - %u bytes exceed the staging buffer",
                           n);
        return 0;
    }
    std::memcpy(target, p, n);
    return Confirm(bs, n);
}

std::uint32_t EncoderOutputStream::chunkSize(bufstream_tt*)
{
    return kStagingSize / 4;
}

void EncoderOutputStream::Done(bufstream_tt*, int) {}

void EncoderOutputStream::Free(bufstream_tt*) {}

int EncoderOutputStream::AuxInfo(bufstream_tt* bs, std::uint32_t, std::uint32_t id, void* info, std::uint32_t size)
{
    if (id != MPEG_AUX_ACCESS_UNIT)
        return 0;
    EncoderOutputStream* s = Of(bs);
    return s->Deliver(info && size >= sizeof(mpeg_au_info) ? static_cast<const mpeg_au_info*>(info) : nullptr);
}

int EncoderOutputStream::Deliver(const mpeg_au_info* info)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(mStaging.data);
    if (mpCallback) {
        if (!*mpCallback) {
            GlobalOmekLog.Log(OmekLogError, __LINE__,
                              OMEK_MCMPEG_SOURCE "mcmpeg::EncoderOutputStream::auxinfo - no output callback");
            return -1;
        }
        (*mpCallback)(data, mFilled);
    } else if (mpMuxer) {
        if (!info) {
            GlobalOmekLog.Log(OmekLogError, __LINE__,
                              OMEK_MCMPEG_SOURCE "mcmpeg::EncoderOutputStream::auxinfo - no access-unit record");
            return -1;
        }
        const bool written = mpMuxer->WriteMpegPacket(mStreamIndex, info->dts, info->pts, info->picture_type == 1,
                                                      mFilled, data);
        mFilled = 0;
        if (!written) {
            GlobalOmekLog.Log(OmekLogError, __LINE__,
                              OMEK_MCMPEG_SOURCE "mcmpeg::EncoderOutputStream::auxinfo - mpMuxer->WriteMpegPacket() failed");
            return -1;
        }
        return 0;
    } else {
        if (!mpCaller || mCallerSize - mCallerUsed < mFilled) {
            GlobalOmekLog.Logf(OmekLogError, __LINE__,
                               OMEK_MCMPEG_SOURCE "mcmpeg::EncoderOutputStream::auxinfo - a coded picture of %d bytes "
                                                  "does not fit the caller's buffer",
                               mFilled);
            mFilled = 0;
            return -1;
        }
        std::memcpy(mpCaller + mCallerUsed, data, static_cast<std::size_t>(mFilled));
        mCallerUsed += mFilled;
    }
    mFilled = 0;
    return 0;
}

// ---------------------------------------------------------------------------
// Encoder

Encoder::Encoder() = default;

Encoder::~Encoder()
{
    Close();
    delete mpVbi;
    mpVbi = nullptr;
    mCallback = nullptr;
}

bool Encoder::SetOutputCallback(int mode, OutputCallback callback)
{
    if (mOpened || (mode > 0 && !callback))
        return false;
    mOutputMode = mode;
    mCallback = std::move(callback);
    return true;
}

void Encoder::Finish()
{
    if (mpEnc) {
        if (!mFlushed)
            mpegOutVideoDone(mpEnc, 1);
        mpegOutVideoFree(mpEnc);
        mpEnc = nullptr;
    }
    delete mpStream;
    mpStream = nullptr;
    mOpened = false;
    mFlushed = false;
}

void Encoder::Close()
{
    Finish();
}

bool Encoder::Open(const VideoEncodeParams& p, bool crop, bool change486FieldOrder, int vbiInsertion)
{
    Finish();
    if (p.mHeight != 486 && crop) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_MCMPEG_SOURCE "mcmpeg::Encoder::Open - parameters.mHeight != 486 && do486To480LineCrop");
        return false;
    }
    do486To480LineCrop = crop;
    mChange486FieldOrder = change486FieldOrder;
    delete mpVbi;
    mpVbi = OmekVbi::New(p.mPixel, p.mWidth, p.mHeight, change486FieldOrder, vbiInsertion);
    mActiveCallback = mCallback;
    if (mpVbi) {
        OmekVbi* vbi = mpVbi;
        OutputCallback caller = mCallback;
        mActiveCallback = [vbi, caller](const std::uint8_t* data, int count) {
            vbi->InsertionCallback(data, count, [caller](const std::uint8_t* d, int n) {
                if (caller)
                    caller(d, n);
                return true;
            });
        };
    }
    const int type = mcmpegVideoType(p.mPixel, p.mWidth);
    if (type == -1)
        return false;
    mPixel = p.mPixel;
    mWidth = p.mWidth;
    mCodedHeight = (p.mPixel == 169 || p.mPixel == 170) && p.mHeight == 486 ? 480 : p.mHeight;
    int code = 5;
    double exact = 30.0;
    const bool pal = mcmpegFrameRate(p.mFrameRate, exact, code);
    mpeg_v_settings& s = mSettings;
    std::memset(&s, 0, sizeof s);
    mpegOutVideoDefaults(&s, type, pal ? 1 : 0);
    s.frame_rate = exact;
    s.frame_rate_code = code;
    SetXdcamHdGopSettings(&s, p.mPixel, p.mWidth, p.mHeight, p.mPerfLevelOffset);
    const int aspectHeight = p.mDisplayHeight ? p.mDisplayHeight : p.mHeight;
    if (p.mWidth > 0 && aspectHeight > 0 && p.mPixelAspectRatio > 0)
        s.aspect_ratio = McSdkAspectRatioCode(s.video_type, p.mPixelAspectRatio, p.mWidth, aspectHeight);
    s.top_field_first = pal ? 1 : (p.mHeight >= 720 ? 1 : 0);
    if (p.mPixel == 169 || p.mPixel == 170 || OmekIo::IsImxPixelType(p.mPixel))
        s.top_field_first = 1;
    if (p.mPixel == 186) {
        s.max_bit_rate = s.avg_bit_rate_2 = 25000000.0;
        s.flags = (s.flags & ~(0x10 | 0x800)) | 0x80;
        s.intra_vlc_mode = s.q_scale_mode = s.alternate_scan_mode = 2;
        s.profile = 4;
        s.level = 6;
        s.bit_rate_mode = 1;
        s.N = 15;
        s.M = 3;
        s.aspect_ratio = 3;
    }
    if (p.mFields == 1) {
        s.progressive_sequence = 1;
        s.progressive = 1;
        s.field_motion = 0;
        s.top_field_first = 0;
        s.frame_pred_frame_dct = s.progressive_frame = s.frame_motion_only = 1;
    } else {
        s.progressive_sequence = 0;
        s.progressive = 0;
    }
    s.drop_frame_tc = p.mDropFrame;
    s.tc_start_frame = p.mStartFrame;
    if (mOutputMode < 2)
        s.flags |= 0x20000;
    mpEnc = mpegOutVideoNew(nullptr, &s, 0, -1, 0, 0);
    if (!mpEnc)
        return false;
    mpStream = EncoderOutputStream::New(mOutputMode >= 1 ? &mActiveCallback : nullptr, nullptr, 0);
    if (!mpStream)
        return false;
    if (mpegOutVideoInit(mpEnc, mpStream->Record(), 0, nullptr) != 0)
        return false;
    mOpened = true;
    return true;
}

bool Encoder::EncodeImage(std::uint8_t* pOut, int allocated, int* written, const std::uint8_t* pIn, int bytes)
{
    if (written)
        *written = 0;
    if (!pOut || !pIn || allocated <= 0 || bytes <= 0 || !mOpened)
        return false;
    if (mpVbi && !mpVbi->ExtractVbiLinesFromRaw(pIn, bytes, mWidth * 2))
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_MCMPEG_SOURCE "mcmpeg::Encoder::EncodeImage - mpVbi->ExtractVbiLinesFromRaw() failed");
    if (do486To480LineCrop) {
        const int skip = mChange486FieldOrder ? 3 : 2;
        if (bytes < (480 + skip) * 2 * mWidth) {
            GlobalOmekLog.Log(OmekLogError, __LINE__,
                              OMEK_MCMPEG_SOURCE "mcmpeg::Encoder::EncodeImage - bytes < (480 + (mChange486FieldOrder ? 3 : 2)) * 2 * width_ )");
            return false;
        }
        pIn += static_cast<std::ptrdiff_t>(skip) * 2 * mWidth;
        bytes -= skip * 2 * mWidth;
    }
    // The encoder reads a whole picture: a shorter image would be coded
    // from whatever lies behind it.
    const long long picture = static_cast<long long>(mWidth) * 2 * mCodedHeight;
    if (bytes < picture) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_MCMPEG_SOURCE "mcmpeg::Encoder::EncodeImage - an image of %d bytes is shorter than "
                                              "the %lld bytes of a %d x %d picture",
                           bytes, picture, mWidth, mCodedHeight);
        return false;
    }
    mpStream->Attach(pOut, allocated);
    const int result =
        mpegOutVideoPutFrame(mpEnc, pIn, mWidth * 2, mWidth, mCodedHeight, MPEG_FOURCC_UYVY, 0, nullptr);
    if (written)
        *written = result == 0 ? mpStream->Used() : 0;
    mpStream->Detach();
    if (result != 0)
        GlobalOmekLog.Log(OmekLogTrace, result, OMEK_MCMPEG_SOURCE "mcmpeg::Encoder::EncodeImage - mpegOutVideoPutFrame()");
    return result == 0;
}

bool Encoder::Flush(std::uint8_t* pOut, int allocated, int* written)
{
    if (written)
        *written = 0;
    if (mFlushed || !pOut || allocated <= 0 || !mOpened)
        return false;
    mpStream->Attach(pOut, allocated);
    const int result = mpegOutVideoDone(mpEnc, 0);
    mFlushed = true;
    const int used = result == 0 ? mpStream->Used() : 0;
    if (written)
        *written = used;
    mpStream->Detach();
    if (result != 0)
        GlobalOmekLog.Log(OmekLogTrace, result, OMEK_MCMPEG_SOURCE "mcmpeg::Encoder::Flush - mpegOutVideoDone()");
    // In callback mode the bytes went to the callback: success is the SDK's.
    if (mOutputMode >= 1)
        return result == 0;
    return used > 0;
}

bool Encoder::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[MXF-MPEG-CODEC]", &Encoder::ConfigLine,
                                  OMEK_MCMPEG_SOURCE "mcmpeg::Encoder::ConfigSection - !pLine");
}

bool Encoder::ConfigLine(const char* line)
{
    if (!line)
        return OmekConfigRefuseLine(line, OMEK_MCMPEG_SOURCE "mcmpeg::Encoder::ConfigLine");
    EncoderSettings& s = GetEncoderSettings();
    int value = 0;
    if (OmekOption("encoder_prefiltering", value, line)) {
        s.prefiltering = value;
        GlobalOmekLog.Log(OmekLogTrace, value, OMEK_MCMPEG_SOURCE "Encoder::mVideoEncoderPrefiltering");
        return true;
    }
    if (OmekOption("encoder_motion_search_quality", value, line)) {
        s.motionSearchQuality = value;
        GlobalOmekLog.Log(OmekLogTrace, value, OMEK_MCMPEG_SOURCE "Encoder::mVideoEncoderMotionSearchQuality");
        return true;
    }
    bool offline = false;
    if (OmekOption("encoder_perf_offline", offline, line)) {
        s.perfOffline = offline;
        GlobalOmekLog.Log(OmekLogTrace, offline, OMEK_MCMPEG_SOURCE "Encoder::mVideoEncoderModePerfOffline");
        return true;
    }
    if (OmekOption("encoder_perf_level", value, line)) {
        s.perfLevel = value;
        GlobalOmekLog.Log(OmekLogTrace, value, OMEK_MCMPEG_SOURCE "Encoder::mVideoEncoderModePerfLevel");
        return true;
    }
    return OmekConfigRefuseLine(line, OMEK_MCMPEG_SOURCE "mcmpeg::Encoder::ConfigLine");
}

const OmekFormatModule& Encoder::Format()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.configSection = &Encoder::ConfigSection;
        m.resetSettings = &ResetEncoderSettings;
        return m;
    }();
    return module;
}

// ---------------------------------------------------------------------------
// EncoderFFmuxer

EncoderFFmuxer::EncoderFFmuxer() = default;

EncoderFFmuxer::~EncoderFFmuxer()
{
    FreeEncoder();
    if (mpUserDataInfo)
        for (int i = 0; i < kUserDataRing; ++i)
            std::free(mpUserDataInfo[i].ud.udata);
    delete[] mpUserDataInfo;
    delete[] mpGopPosition;
}

void EncoderFFmuxer::FreeEncoder()
{
    mpegOutVideoFree(mpEnc);
    mpEnc = nullptr;
    delete mpStream;
    mpStream = nullptr;
}

bool EncoderFFmuxer::Init(int width, int height, double rate, int kbps, int perfLevel, bool fieldDominanceOne,
                          bool interlaced, int preset, int streamIndex, int startFrame,
                          avstreamcodec::MediaMuxer* pMuxer, bool shortFirstGop)
{
    if (!pMuxer) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MCMPEG_SOURCE "mcmpeg::EncoderFFmuxer::Init - !pMuxer");
        return false;
    }
    FreeEncoder();
    if (!mpGopPosition) {
        mpGopPosition = new (std::nothrow) std::int32_t[4];
        if (!mpGopPosition) {
            GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MCMPEG_SOURCE "mcmpeg::EncoderFFmuxer::Init - !mpGopPosition");
            return false;
        }
        mpGopPosition[2] = -1;
        mpGopPosition[3] = 0;
    }
    if (!mpUserDataInfo) {
        mpUserDataInfo = new (std::nothrow) UserDataInfo[kUserDataRing]();
        if (!mpUserDataInfo) {
            GlobalOmekLog.Log(OmekLogError, __LINE__,
                              OMEK_MCMPEG_SOURCE "mcmpeg::EncoderFFmuxer::Init - Failed to allocate buffer for mpUserDataInfo!");
            return false;
        }
    }
    mpGopPosition[0] = -2;
    mpGopPosition[1] = 0;
    mWidth = width;
    mHeight = height;
    const bool pal = rate == 25.0 || rate == 50.0;
    const int type = preset == 1 ? (width <= 720 ? MPEG_TS_SD : MPEG_TS_HD) : MPEG_MPEG2;
    mpeg_v_settings& s = mSettings;
    std::memset(&s, 0, sizeof s);
    mpegOutVideoDefaults(&s, type, pal ? 1 : 0);
    mpegOutVideoPerformance(&s, 0, perfLevel, 0);
    s.horizontal_size = s.display_horizontal_size = width;
    s.vertical_size = s.display_vertical_size = height;
    s.bit_rate = kbps * 1000.0;
    s.aspect_ratio = AspectFromShape(width, height);
    s.frame_rate = 0.0;
    int code = 0;
    if (rate < 23)
        code = 0;
    else if (rate < 24)
        code = 1;
    else if (rate < 25)
        code = 2;
    else if (rate < 29)
        code = 3;
    else if (rate < 30)
        code = 4;
    else if (rate < 50)
        code = 5;
    else if (rate < 59)
        code = 6;
    else if (rate < 60)
        code = 7;
    else if (rate < 70)
        code = 8;
    s.frame_rate_code = code;
    if (code == 0)
        s.frame_rate = rate;
    s.profile = 4;
    s.level = width <= 720 ? 8 : 4;
    s.N = pal ? 12 : 15;
    s.bit_rate_mode = 1;
    s.M = 3;
    s.tc_start_frame = startFrame;
    s.vbr = 0;
    s.top_field_first = fieldDominanceOne ? 1 : 0;
    s.progressive = interlaced ? 0 : 1;
    if (shortFirstGop || preset == 1)
        s.flags &= ~0x80;
    else
        s.flags |= 0x80;
    if (preset == 1) {
        s.flags &= ~(0x800 | 0x20 | 0x10);
        s.avg_bit_rate_2 = s.min_bit_rate = s.max_bit_rate = s.bit_rate;
        s.N = s.max_gop_length = rate <= 25 ? 12 : 15;
        s.closed_gop_interval = 0x7FFFFFFF;
        s.strict_cbr = 1;
        s.top_field_first = 1;
    }
    if (mpegOutVideoChkSettings(nullptr, &s, 1, nullptr) != 0)
        return false;
    mM = s.M;
    mN = s.N;
    mpEnc = mpegOutVideoNew(nullptr, &s, 0, -1, 0, 0);
    if (!mpEnc)
        return false;
    mpStream = EncoderOutputStream::New(nullptr, pMuxer, streamIndex);
    if (!mpStream)
        return false;
    void* extra = mpGopPosition;
    return mpegOutVideoInit(mpEnc, mpStream->Record(), 0x1000, &extra) == 0;
}

bool EncoderFFmuxer::PutFrame(const std::uint8_t* pIn, const std::uint8_t* pUserData, int userDataBytes)
{
    if (!pIn || !mpEnc) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MCMPEG_SOURCE "mcmpeg::EncoderFFmuxer::PutFrame - !pIn || !mpEnc");
        return false;
    }
    if (!pUserData || userDataBytes < 1)
        return mpegOutVideoPutFrame(mpEnc, pIn, mWidth * 2, mWidth, mHeight, MPEG_FOURCC_UYVY, 0, nullptr) == 0;
    if (!mpUserDataInfo) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MCMPEG_SOURCE "mcmpeg::EncoderFFmuxer::PutFrame - !mpUserDataInfo");
        return false;
    }
    UserDataInfo& entry = mpUserDataInfo[mUserDataIndex];
    if (entry.capacity != 0 && !(entry.ud.flags & MPEG_UD_TAKEN)) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_MCMPEG_SOURCE "mcmpeg::EncoderFFmuxer::PutFrame - user_data buffer overflow!");
        return false;
    }
    if (entry.capacity < static_cast<std::uint32_t>(userDataBytes)) {
        void* grown = std::realloc(entry.ud.udata, static_cast<std::size_t>(userDataBytes));
        if (!grown) {
            std::free(entry.ud.udata);
            entry.ud.udata = nullptr;
            entry.capacity = 0;
            GlobalOmekLog.Log(OmekLogError, __LINE__,
                              OMEK_MCMPEG_SOURCE "mcmpeg::EncoderFFmuxer::PutFrame - Failed to allocate buffer for mpUserDataInfo[mUserDataIndex].ud.udata!");
            return false;
        }
        entry.ud.udata = static_cast<std::uint8_t*>(grown);
        entry.capacity = static_cast<std::uint32_t>(userDataBytes);
    }
    entry.ud.flags = 0;
    entry.ud.length = static_cast<std::uint32_t>(userDataBytes);
    std::memcpy(entry.ud.udata, pUserData, static_cast<std::size_t>(userDataBytes));
    void* extra[2] = {&entry.ud, nullptr};
    const int result =
        mpegOutVideoPutFrame(mpEnc, pIn, mWidth * 2, mWidth, mHeight, MPEG_FOURCC_UYVY, MPEG_PUT_USER_DATA, extra);
    mUserDataIndex = (mUserDataIndex + 1) % kUserDataRing;
    return result == 0;
}

bool EncoderFFmuxer::Flush()
{
    if (!mpEnc)
        return false;
    return mpegOutVideoDone(mpEnc, 0) == 0;
}

}  // namespace mcmpeg
