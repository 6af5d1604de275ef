// The write path of OmekQT: header checks, the movie writer and its inputs
// (video, timecode, captions, audio tracks), frames with their timecode and
// captions, the audio cache and the end of a recording.
#include "omek/codec/OmekAncTools.h"
#include "omek/codec/OmekVbi.h"
#include "omek/io/OmekWrapContext.h"
#include "omek/quicktime/OmekQT.h"
#include "omek/quicktime/OmekQuickTimeLog.h"
#include "omek/quicktime/OmekTranscode.h"
#include "omek/quicktime/QTCodecTypes.h"
#include "omek/quicktime/QTReader.h"
#include "omek/quicktime/QTWriter.h"
#include "qemcore/OmekOption.h"
#include "qemcore/TextCut.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using QemQuickTime::FourCC;
using QemQuickTime::ReturnCode;
using QemQuickTime::ReturnCodeOk;
using QemQuickTime::Writer;

#define QT_LOG(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_QT_SOURCE text)
#define QT_TRACE(value, text) GlobalOmekLog.Log(OmekLogTrace, std::int64_t(value), text)

namespace {

// Seconds of audio the cache holds: enough for the first chunk to wait for
// the first video frame and for a whole chunk of a second or more.
constexpr int kAudioCacheSeconds = 8;

int VideoDepth(int pixel)
{
    switch (pixel) {
    case 3: case 43: case 122: case 123: case 124: case 126: case 127: case 128: case 129: case 133: case 137:
    case 138: case 142: case 143: case 147: case 148: case 149: case 150: case 166: case 172: case 185: case 187:
    case 188: case 189:
        return 24;
    case 12: case 17: case 51: case 151: case 173: case 206:
        return 32;
    default:
        break;
    }
    return pixel >= 96 && pixel <= 106 ? 24 : 0;
}

bool IsDvPixel(int pixel) { return pixel == 128 || pixel == 129 || pixel == 133 || pixel == 187 || pixel == 188; }

}  // namespace

// ---------------------------------------------------------------------------
// The audio cache

bool OmekQT::AudioRing::Request(std::int64_t capacity)
{
    if (capacity <= 0)
        return false;
    if (Capacity() >= capacity)
        return true;
    try {
        mBytes.assign(std::size_t(capacity), 0);
    } catch (...) {
        mBytes.clear();
        return false;
    }
    Reset();
    return true;
}

bool OmekQT::AudioRing::Write(const void* data, std::int64_t n)
{
    const std::int64_t cap = Capacity();
    if (n < 0 || cap == 0 || n > cap - mFilled)
        return false;  // unread audio is never overwritten
    const char* p = static_cast<const char*>(data);
    const std::int64_t first = std::min(n, cap - mWrite);
    std::memcpy(mBytes.data() + mWrite, p, std::size_t(first));
    std::memcpy(mBytes.data(), p + first, std::size_t(n - first));
    mWrite = (mWrite + n) % cap;
    mFilled += n;
    return true;
}

bool OmekQT::AudioRing::Read(void* out, std::int64_t n, bool* shortRead)
{
    *shortRead = n > mFilled;
    const std::int64_t cap = Capacity();
    if (n < 0 || *shortRead || cap == 0)
        return false;
    char* p = static_cast<char*>(out);
    const std::int64_t first = std::min(n, cap - mRead);
    std::memcpy(p, mBytes.data() + mRead, std::size_t(first));
    std::memcpy(p + first, mBytes.data(), std::size_t(n - first));
    mRead = (mRead + n) % cap;
    mFilled -= n;
    return true;
}

// ---------------------------------------------------------------------------
// Header

bool OmekQT::CreateHeader()
{
    const char* options = mOptions ? mOptions : "";
    const bool video = mEssenceType == Omek::EssenceTypeVideo || mEssenceType == 3 ||
                       (mEssenceType == Omek::EssenceTypeUnknown && mHasVideo);
    if (video) {
        if (mX == -1 && !OmekOption("x", mX, options)) {
            QT_TRACE(0, "OmekQT::CreateHeader(): ERROR - No width! Returning failure.");
            return false;
        }
        if (mY == -1 && !OmekOption("y", mY, options)) {
            QT_TRACE(0, "OmekQT::CreateHeader(): ERROR - No height! Returning failure.");
            return false;
        }
        if (mPixel == 0 && !OmekOption("pixel", mPixel, options)) {
            QT_TRACE(0, "OmekQT::CreateHeader(): ERROR - No pixel type! Returning failure.");
            return false;
        }
        std::uint32_t type = 0, vendor = 0;
        if (OmekOption("qtvc_type", type, options))
            mCodecs.mVideoCodec = type;
        if (OmekOption("qtvc_vendor", vendor, options))
            mCodecs.mVideoVendor = vendor;
        mLinePitch = OmekIo::GetLinePitch(mPixel, mX);
        if (mLinePitch < 1) {
            QT_TRACE(mPixel, "OmekQT::CreateHeader(): ERROR - OmekIo::GetLinePitch() failed! Returning failure.");
            QT_LOG("OmekQT::CreateHeader - OmekIo::GetLinePitch() failed");
            return false;
        }
        mDataSize = mLinePitch * mY;
        mDataOffset = 0;
    }
    if (mClipCount <= 0 && mClipCount != -1) {
        QT_TRACE(0, "OmekQT::CreateHeader(): ERROR - Invalid parameter: 'mClipCount <= 0 && mClipCount != -1'! "
                    "Returning failure.");
        QT_LOG("OmekQT::CreateHeader - mClipCount <= 0 && mClipCount != -1");
        return false;
    }
    if (mAudio.mChannels == -1 && !OmekOption("channels", mAudio.mChannels, options))
        mAudio.mChannels = 2;
    if (mAudio.mChannels < 1 || mAudio.mChannels > MaxAudioTracks) {
        QT_TRACE(mAudio.mChannels, "OmekQT::CreateHeader(): ERROR - Invalid parameter: Unsupported channel count! "
                                   "Returning failure.");
        QT_LOG("OmekQT::CreateHeader - unsupported mAudio.mChannels");
        return false;
    }
    if (mAudio.mBits == -1 && !OmekOption("bits", mAudio.mBits, options))
        mAudio.mBits = 24;
    if (mAudio.mBits != 8 && mAudio.mBits != 16 && mAudio.mBits != 24 && mAudio.mBits != 32) {
        QT_LOG("OmekQT::CreateHeader - unsupported mAudio.mBits");
        return false;
    }
    if (mAudio.mFrequency == -1 && !OmekOption("frequency", mAudio.mFrequency, options) &&
        !OmekOption("freq", mAudio.mFrequency, options))
        mAudio.mFrequency = 48000;
    if (mAudio.mFrequency < 1000 || mAudio.mFrequency > 1000000) {
        QT_TRACE(0, "OmekQT::CreateHeader(): ERROR - Invalid parameter: Unsupported audio frequency! Returning "
                    "failure.");
        QT_LOG("OmekQT::CreateHeader - unsupported mAudio.mFrequency");
        return false;
    }
    if (mAudio.mTotalFrames < 0) {
        if (mClipCount != -1) {
            if (mEssenceType == 3 && mFrameRate > 0) {
                double perFrame = 0;
                const ReturnCode rc =
                    Writer::CalculateAudioSamplesPerVideoFrame(mFrameRate, mAudio.mFrequency, &perFrame);
                if (rc != ReturnCodeOk) {
                    QT_TRACE(rc, "OmekQT::CreateHeader(): ERROR - Writer::CalculateAudioSamplesPerVideoFrame() "
                                 "failed!  See 'mInt' for return code. Returning failure.");
                    return false;
                }
                mAudio.mTotalFrames = std::int64_t(perFrame * mClipCount + 0.5);
            } else if (mEssenceType == Omek::EssenceTypeAudio)
                mAudio.mTotalFrames = std::int64_t(mClipCount);
        } else if (mEssenceType != Omek::EssenceTypeUnknown) {
            QT_TRACE(0, "OmekQT::CreateHeader(): Unable to set 'mAudio.mTotalFrames'. Defaulting to '0'.");
            mAudio.mTotalFrames = 0;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// The writer

bool OmekQT::InitWriteAccess(bool audioOnly)
{
    const char* options = mOptions ? mOptions : "";
    if (mEssenceType == Omek::EssenceTypeUnknown) {
        QT_LOG("OmekQT::InitWriteAccess(): ERROR - Invalid parameter: 'mEssenceType == Omek::EssenceTypeUnknown'! "
               "Returning failure.");
        return false;
    }
    if ((mFrameRate == 0 || mFrameRate == -1) && !OmekOption("fps", mFrameRate, options)) {
        QT_LOG("OmekQT::InitWriteAccess(): ERROR - No frame rate! Returning failure.");
        return false;
    }
    char* name = GetName(0);
    if (!name) {
        QT_LOG("OmekQT::InitWriteAccess - OmekIo::GetName() failed");
        return false;
    }
    const std::string fileName(name, strnlen(name, 4095));
    delete[] name;

    mLockedByWriter = true;
    auto fail = [this] {
        mLockedByWriter = false;
        return false;
    };
    if (mpReader) {
        mpReader.reset();
        mReaderReady = false;
        QT_LOG("OmekQT::InitWriteAcces(): File reader disposed! Ready for writing.");
        if (!OmekOption("channels", mAudio.mChannels, options)) {
            QT_LOG("OmekQT::InitWriteAccess(): ERROR - OmekOption(\"channels\") failed! Failed to set total input "
                   "channel count for upcoming write! Returning failure.");
            return fail();
        }
        QT_TRACE(mAudio.mChannels, "OmekQT::InitWriteAccess(): mAudio.mChannels");
        if (!OmekOption("bits", mAudio.mBits, options)) {
            mAudio.mBits = 16;
            QT_TRACE(mAudio.mBits,
                     "OmekQT::InitWriteAccess(): OmekOption(\"bits\") failed! Using default! See 'mInt' for value.");
        }
        if (!OmekOption("frequency", mAudio.mFrequency, options)) {
            QT_LOG("OmekQT::InitWriteAccess(): ERROR - OmekOption(\"frequency\") failed! Failed to set sample rate "
                   "for upcoming write! Returning failure.");
            return fail();
        }
        QT_TRACE(mAudio.mFrequency, "OmekQT::InitWriteAccess(): mAudio.mFrequency");
    }
    const bool video = mEssenceType == Omek::EssenceTypeVideo || mEssenceType == 3;
    const bool audio = mEssenceType == Omek::EssenceTypeAudio || mEssenceType == 3;
    Writer::Formats codecs;
    if (video) {
        if (!OmekOption("qtvc_type", codecs.mVideoCodec, options)) {
            QT_LOG("OmekQT::InitWriteAccess - OmekOption(\"qtvc_type\") failed");
            return fail();
        }
        if (!OmekOption("qtvc_vendor", codecs.mVideoVendor, options)) {
            QT_LOG("OmekQT::InitWriteAccess - OmekOption(\"qtvc_vendor\") failed");
            return fail();
        }
    }
    if (audio) {
        // The samples are stored little-endian: 16-bit audio is 'sowt'; the
        // 24- and 32-bit tracks carry the little-endian flag.
        codecs.mAudioFormat = mAudio.mBits == 16   ? FourCC("sowt")
                              : mAudio.mBits == 24 ? FourCC("in24")
                              : mAudio.mBits == 32 ? FourCC("in32")
                                                   : 0;
        if (!codecs.mAudioFormat) {
            QT_TRACE(mAudio.mBits, "OmekQT::InitWriteAccess - unsupported mAudio.mBits");
            return fail();
        }
        codecs.mAudioVendor = FourCC("qem ");
    }
    mCodecs = codecs;
    if (mpWriter) {
        QT_LOG("OmekQT::InitWriteAccess - mpWriter - deleting left-over object");
        mpWriter.reset();
    }
    int record = 0;
    OmekOption("qtvc_record", record, options);
    Writer::Type type = Writer::TypeNone;
    const ReturnCode rc = Writer::CreateWriter(codecs, &mpWriter, &type, record != 0);
    if (rc != ReturnCodeOk || !mpWriter || type == Writer::TypeNone) {
        QT_TRACE(rc, "OmekQT::InitWriteAccess - Writer::CreateWriter() failed");
        return fail();
    }
    mWriterType = type;
    if (mVideo.mBypassCodec && mWriterType != Writer::TypeNative) {
        QT_LOG("OmekQT::InitWriteAccess - mVideo.mBypassCodec && mWriterType != Writer::TypeNative");
        return fail();
    }
    Writer& w = *mpWriter;
    bool modify = false, itunes = false;
    OmekOption("qtwc_modify", modify, options);
    OmekOption("qtwc_itunes", itunes, options);
    w.mModify = w.mModifyAudio = modify;
    if (video && QemQuickTime::IsUncompressedYuv(codecs.mVideoCodec))
        itunes = false;
    w.mITunes = itunes;
    OmekOption("qtwc_enable_write_sidecar", w.mSidecarEnabled, options);
    OmekOption("qtwc_sidecar_final_update", w.mSidecarFinalUpdate, options);
    OmekOption("qtwc_sidecar_chunk_size", w.mSidecarChunkSize, options);
    OmekOption("qtwc_sidecar_data_rate", w.mSidecarDataRate, options);
    OmekOption("qtwc_sidecar_incremental_update_interval", w.mSidecarIncrementalUpdateInterval, options);
    OmekOption("qtwc_sidecar_full_update_interval", w.mSidecarFullUpdateInterval, options);
    if (!w.SetBypassCodecContext(mVideo.mBypassCodec || mAudio.mBypassCodec, nullptr)) {
        QT_LOG("OmekQT::InitWriteAccess - mpWriter->SetBypassCodecContext() failed");
        return fail();
    }
    if (!w.SetEncodeVideoTo(nullptr)) {
        QT_LOG("OmekQT::InitWriteAccess - mpWriter->SetEncodeVideoTo() failed");
        return fail();
    }
    if (!PopulateWriterInputList(audioOnly)) {
        QT_TRACE(0, "OmekQT::InitWriteAccess(): ERROR - PopulateWriterInputList() failed! Returning failure.");
        return fail();
    }
    if (video) {
        if (mVideoDurationLimit <= 0) {
            QT_LOG("OmekQT::InitWriteAccess - mVideoDurationLimit <= 0");
            return fail();
        }
        double rate = mFrameRate;
        if (!QemQuickTime::MatchFrameRate(&rate, mFrameRate))
            QT_LOG("OmekQT::InitWriteAccess - QemQuickTime::MatchFrameRate() failed");
        const QemQuickTime::WriterConfig& config = QemQuickTime::GetWriterConfig();
        std::int64_t limit = 0;
        if (config.mSidecarDurationOverrideFrames > 0)
            limit = config.mSidecarDurationOverrideFrames;
        else {
            double hours = config.mSidecarDurationFallback;
            OmekOption("qtwc_sidecar_duration_fallback", hours, options);
            limit = std::int64_t(std::ceil(hours * 3600.0 * rate));
            int count = 0, total = 0;
            if (OmekOption("count", count, options) && count > 0 && count != 2147483647)
                limit = count;
            if (OmekOption("totalframes", total, options) && total > 0)
                limit = total;
        }
        w.mFinalSidecarDuration = std::int32_t(std::min<std::int64_t>(limit, mVideoDurationLimit));
    }
    // The option text goes to the writer as it is; codec option bytes travel
    // as bytes of their own, never as an address inside the text.
    w.mCodecOptions = mCodecOptionBytes;
    const ReturnCode init = w.Init(fileName.c_str(), options);
    if (init != ReturnCodeOk) {
        QT_TRACE(init, "OmekQT::InitWriteAccess(): ERROR - Writer::Init() failed! See 'mInt' for return code.");
        return fail();
    }
    if (mWriterType == Writer::TypeNative && mVideoInputId) {
        std::int32_t spc = 0;
        const ReturnCode q = w.GetInputProperty(mVideoInputId, Writer::InputPropertySamplesPerChunk, &spc);
        if (q != ReturnCodeOk) {
            QT_TRACE(q, "OmekQT::InitWriteAccess - Writer::GetInputProperty( InputPropertySamplesPerChunk ) failed");
            return fail();
        }
    }
    mWriterReady = true;
    return true;
}

bool OmekQT::PopulateWriterInputList(bool audioOnly)
{
    const char* options = mOptions ? mOptions : "";
    char order[64] = {};
    if (OmekOption("qtvc_trackorder", order, sizeof order, options))
        QT_LOG("OmekQT::PopulateWriterInputList - 'qtvc_trackorder' clip option ignored, using default track "
               "order.");
    GlobalOmekLog.Logf(OmekLogTrace, 1, "OmekQT::PopulateWriterInputList(): Track order set to '%s' [%d].",
                       "TrackOrderDefault", 1);
    const bool video = !audioOnly && (mEssenceType == Omek::EssenceTypeVideo || mEssenceType == 3);
    const bool audio = mEssenceType == Omek::EssenceTypeAudio || mEssenceType == 3;
    if (video && !CreateVideoInput()) {
        QT_TRACE(0, "OmekQT::PopulateWriterInputList(): ERROR - CreateVideoInput()! Returning failure.");
        return false;
    }
    if (audio && !CreateAudioInputs()) {
        QT_TRACE(0, "OmekQT::PopulateWriterInputList - CreateAudioInputs()");
        return false;
    }
    return true;
}

bool OmekQT::CreateVideoInput()
{
    const char* options = mOptions ? mOptions : "";
    Writer& w = *mpWriter;
    bool failed = false;
    Writer::Input in;
    in.mMediaType = QemQuickTime::MajorTypeVideo;
    in.mMediaSubType = mCodecs.mVideoCodec;
    in.mVendor = mCodecs.mVideoVendor;
    ReturnCode rc = Writer::CalculateVideoInputTimeScale(mFrameRate, &in.mTimeScale, &in.mMediaSampleDuration);
    if (rc != ReturnCodeOk) {
        QT_TRACE(rc, "OmekQT::CreateVideoInput(): ERROR - Writer::CalculateVideoInputTimeScale() failed! See "
                     "'mInt' for return code.");
        failed = true;
    }
    mVideoTimeScale = in.mTimeScale;
    mVideoSampleDuration = in.mMediaSampleDuration;
    in.mMediaSampleSize = OmekIo::GetLinePitch(mPixel, mX) * mY;
    in.mWidth = std::uint32_t(mX);
    in.mHeight = std::uint32_t((IsDvPixel(mPixel) || mPixel == 133) && mX == 720 && mY == 486 ? 480 : mY);
    in.mDepth = std::uint32_t(VideoDepth(mPixel));
    in.mFields = mFields == OmekFieldsInterlaced ? 2 : 1;
    in.mFieldDetail = in.mFields == 2 ? (mFieldDominance == 1 ? 9 : mFieldDominance == 2 ? 14 : 0) : 0;
    in.mSourcePixelType = mPixel;
    in.mRowBytes = mLinePitch;
    in.mAspectX = mAspectX;
    in.mAspectY = mAspectY;
    if (mMatrix == 274 || mMatrix == 601) {
        in.mColour.mValid = true;
        in.mColour.mMatrix = mMatrix == 274 ? 1 : 6;
    } else
        QT_LOG("OmekQT::CreateVideoInput - unhandled mMatrix");
    if (mRange == 1 || mRange == 2) {
        in.mRnge.mValid = true;
        in.mRnge.mValue = mRange == 1 ? 0 : 1;
    } else
        QT_LOG("OmekQT::CreateVideoInput - unhandled mRange");
    const bool drop = mTimeCode != -1 && OmekIo::IsDropFrameTc(mTimeCode);
    in.mDropFrame = drop;
    const bool withAudio = mEssenceType == 3;
    std::int32_t limit = 0;
    rc = Writer::CalculateVideoDurationLimit(&limit, in.mTimeScale ? in.mTimeScale : 1,
                                             in.mMediaSampleDuration ? in.mMediaSampleDuration : 1, drop,
                                             withAudio ? 0x12000000u : 0x24000000u);
    if (rc != ReturnCodeOk) {
        QT_TRACE(rc, "OmekQT::CreateVideoInput - Writer::CalculateVideoDurationLimit() failed");
        return false;
    }
    mVideoDurationLimit = limit;
    if (in.mDepth == 0) {
        QT_TRACE(mPixel, "OmekQT::CreateVideoInput(): ERROR - Unsupported pixel type encountered! See 'mInt' for "
                         "value. Returning failure.");
        failed = true;
    }
    rc = w.AddInput(in, &mVideoInputId);
    if (rc != ReturnCodeOk) {
        QT_TRACE(rc, "OmekQT::CreateVideoInput(): ERROR - Writer::AddInput() failed for video track! See 'mInt' for "
                     "return code.");
        mVideoInputId = 0;
        return false;
    }
    if (failed)
        return false;
    Writer::Input tc;
    tc.mMediaType = QemQuickTime::MajorTypeTimeCode;
    tc.mMediaSubType = FourCC("tmcd");
    tc.mVendor = FourCC("appl");
    tc.mTimeScale = in.mTimeScale;
    tc.mMediaSampleDuration = in.mMediaSampleDuration;
    tc.mMediaSampleSize = 4;
    tc.mAssociatedTrackId = mVideoInputId;
    tc.mDropFrame = drop;
    tc.mTimeCodeFlags.mMax24Hour = true;
    char reel[33] = {};
    if (OmekOption("vreel", reel, sizeof reel, options) && reel[0]) {
        QemCore::CopyUtf8Field(tc.mTimeCodeName, sizeof tc.mTimeCodeName, reel);
        QT_TRACE(0, "OmekQT::CreateVideoInput - reel name given");
    }
    rc = w.AddInput(tc, &mTimeCodeInputId);
    if (rc != ReturnCodeOk) {
        QT_TRACE(rc, "OmekQT::CreateVideoInput(): ERROR  - Writer::AddInput() failed for time code track! See 'mInt' "
                     "for return code.");
        mTimeCodeInputId = 0;
        return false;
    }
    // Captions: a caption sample only ever goes to this recording's input.
    mClosedCaptionInputId = 0;
    if (w.mModify)
        return true;
    mForceClosedCaptions = false;
    OmekOption("qtvc_force_cc", mForceClosedCaptions, options);
    mClosedCaptionTrackType = GetOmekQTConfig().mClosedCaptionTrackType;
    OmekOption("qtvc_closed_caption_track_type", mClosedCaptionTrackType, options);
    if (mClosedCaptionTrackType == 0 && !mForceClosedCaptions) {
        QT_TRACE(0, "OmekQT::CreateVideoInput - closed caption track disabled");
        return true;
    }
    Writer::Input cc;
    cc.mMediaType = QemQuickTime::MajorTypeClosedCaption;
    cc.mMediaSubType = mClosedCaptionTrackType == 608 ? FourCC("c608")
                       : (mClosedCaptionTrackType == 708 || mClosedCaptionTrackType == 0) ? FourCC("c708")
                                                                                          : 0;
    cc.mVendor = FourCC("qem ");
    cc.mTimeScale = in.mTimeScale;
    cc.mMediaSampleDuration = in.mMediaSampleDuration;
    cc.mMediaSampleSize = -1;
    cc.mWidth = in.mWidth;
    cc.mHeight = in.mHeight;
    cc.mAssociatedTrackId = mVideoInputId;
    rc = w.AddInput(cc, &mClosedCaptionInputId);
    if (rc != ReturnCodeOk) {
        QT_TRACE(rc, "OmekQT::CreateVideoInput - Writer::AddInput() failed for closed caption track! See 'mInt' for "
                     "return code.");
        mClosedCaptionInputId = 0;
        return false;
    }
    return true;
}

bool OmekQT::CreateAudioInputs()
{
    const char* options = mOptions ? mOptions : "";
    Writer& w = *mpWriter;
    int muteMask = 0;
    if (!OmekOption("qtac_mutemask", muteMask, options))
        QT_LOG("OmekQT::CreateAudioInputs - OmekOption( qtac_mutemask ) failed");
    char packing[129] = {};
    if (!OmekOption("qtac_packing", packing, sizeof packing, options) || !packing[0]) {
        if (mAudio.mChannels < 1) {
            QT_LOG("OmekQT::CreateAudioInputs(): ERROR - OmekOption( 'qtac_packing' ) failed! Returning failure!");
            return false;
        }
        int preset = 2;
        if (!OmekOption("qtac_packingpreset", preset, options))
            QT_LOG("OmekQT::CreateAudioInputs - OmekOption( qtac_packingpreset ) not specified");
        const int n = mAudio.mChannels;
        std::string text;
        if (mEssenceType == 3 && mCodecs.mVideoCodec == FourCC("avc1")) {
            for (int c = 1; c + 1 <= n; c += 2)
                text += std::to_string(c) + "-" + std::to_string(c + 1) + ";";
            if (n % 2)
                text += std::to_string(n) + ";";
        } else if (w.mITunes) {
            if (preset != 0) {
                QT_LOG("OmekQT::CreateAudioInputs - preset != AudioPackingiTunes");
                return false;
            }
            text = n == 8 ? "1-6;7-8;" : n == 1 ? "1;" : "1-" + std::to_string(n) + ";";
        } else if (n == 1) {
            text = "1;";
        } else if (preset == 2 || preset == 0) {
            text = "1-" + std::to_string(n) + ";";
        } else if (preset == 1) {
            for (int c = 1; c <= n; ++c)
                text += std::to_string(c) + ";";
        } else {
            QT_TRACE(preset, "OmekQT::CreateAudioInputs - unknown preset");
            return false;
        }
        std::snprintf(packing, sizeof packing, "%s", text.c_str());
    }
    GlobalOmekLog.Logf(OmekLogTrace, mAudio.mChannels, "OmekQT::CreateAudioInputs - packing '%s'", packing);
    bool ok = true;
    int assigned = 0;
    const char* p = packing;
    mAudioInputCount = 0;
    for (int k = 0; assigned < mAudio.mChannels && k < MaxAudioTracks; ++k) {
        const char* end = std::strchr(p, ';');
        if (!end)
            break;
        int a = 0, b = 0;
        const std::string group(p, end);
        p = end + 1;
        const int fields = std::sscanf(group.c_str(), "%d-%d", &a, &b);
        if (fields < 1 || a < 1 || (fields == 2 && b < a) || a > mAudio.mChannels ||
            (fields == 2 && b > mAudio.mChannels)) {
            QT_LOG("OmekQT::CreateAudioInputs - invalid channel group in 'qtac_packing'");
            return false;
        }
        const int channels = fields == 2 ? b - a + 1 : 1;
        Writer::Input in;
        in.mMediaType = QemQuickTime::MajorTypeSound;
        in.mMediaSubType = mCodecs.mAudioFormat;
        in.mVendor = mCodecs.mAudioVendor;
        in.mTimeScale = std::uint32_t(mAudio.mFrequency);
        in.mMediaSampleDuration = 1;
        in.mMediaSampleSize = mAudio.mBits / 8 * channels;
        in.mSampleRate = std::uint32_t(mAudio.mFrequency);
        in.mChannels = std::uint32_t(channels);
        in.mBits = std::uint32_t(mAudio.mBits);
        in.mAssociatedTrackId = mEssenceType == 3 ? mVideoInputId : 0;
        // Audio-only movies chunk a second of samples; with video the chunks
        // follow the video's.
        in.mMediaSamplesPerChunk = mEssenceType == 3 ? -1 : std::int32_t(mAudio.mFrequency);
        in.mChannelOffset = a - 1;
        if (channels == 1) {
            char key[32];
            std::snprintf(key, sizeof key, "qtac_label%d", k);
            OmekOption(key, in.mTrackName, sizeof in.mTrackName, options);
            std::snprintf(key, sizeof key, "qtac_assign%d", k);
            int label = 42;
            OmekOption(key, label, options);
            in.mChannelAssignment = label;
            in.mChannelLayoutTag = 0;
        } else if (channels == 2)
            in.mChannelLayoutTag = w.mITunes ? 0x670002u : 0x650002u;
        else if (channels == 6 && w.mITunes)
            in.mChannelLayoutTag = 0x790006u;
        else
            in.mChannelLayoutTag = 0x930000u + std::uint32_t(channels);
        std::int32_t id = 0;
        const ReturnCode rc = w.AddInput(in, &id);
        if (rc != ReturnCodeOk) {
            QT_TRACE(rc, "OmekQT::CreateAudioInputs(): ERROR - Native::Writer::AddInput() failed for audio track! See "
                         "'mInt' for return code.");
            ok = false;
            continue;
        }
        mAudioInputIds[mAudioInputCount++] = id;
        assigned += channels;
    }
    return ok;
}

// ---------------------------------------------------------------------------
// Frames

bool OmekQT::PutFrame(OmekImage* frame, const QemCore::Raster& raster, const OmekWrapContext* wrap)
{
    const qemos::FailureScope scope = LedgerScope();
    const OmekWrapContext* previous = mpTranswrapFrameContext;
    if (wrap && wrap->mpDecoder && wrap->mFrame >= 0)
        mpTranswrapFrameContext = wrap;
    const bool ok = OmekIo::PutFrame(frame, raster, wrap);
    mpTranswrapFrameContext = previous;
    return ok;
}

bool OmekQT::PutFrame(const char* buffer, int allocated, int offset, int filled)
{
    const qemos::FailureScope scope = LedgerScope();
    OmekFunctionTrace trace("OmekQT::PutFrame", 0, nullptr);
    if (mVideo.mBypassCodec && !CanDoTranswrapping()) {
        QT_LOG("OmekQT::PutFrame - mVideo.mBypassCodec && !CanDoTranswrapping()");
        return false;
    }
    if (mVideoDurationLimit > 0 && mFramesWritten >= mVideoDurationLimit) {
        QT_LOG("OmekQT::PutFrame - duration limit reached - frame rejected");
        return false;
    }
    if (!buffer) {
        QT_TRACE(0, "OmekQT::PutFrame(): ERROR - Invalid parameter: '!pBuffer'! Returning failure.");
        return false;
    }
    int size = filled;
    if (!mVideo.mBypassCodec) {
        size = mLinePitch * mY;
        if (offset < 0 || allocated < offset || allocated - offset < size) {
            QT_LOG("OmekQT::PutFrame - the buffer holds less than one frame");
            return false;
        }
    } else if (offset < 0 || filled <= 0 || allocated - offset < filled) {
        QT_LOG("OmekQT::PutFrame - invalid compressed frame");
        return false;
    }
    if (!mWriterReady && !InitWriteAccess(mEssenceType == Omek::EssenceTypeAudio)) {
        QT_TRACE(0, "OmekQT::PutFrame(): ERROR - InitWriteAccess() failed! Returning failure.");
        return false;
    }
    if (!mpWriter || !mWriterReady) {
        QT_TRACE(0, "OmekQT::PutFrame(): ERROR - Writer not valid or not initialized! Returning failure.");
        return false;
    }
    const std::int64_t f = mFramesWritten;
    int tc = mTimeCode;
    mTimeCode = -1;  // the word set by SetTimeCode belongs to this frame only
    if (tc == -1) {
        tc = OmekIo::FrameToTc(int(f), mFrameRate, false);
        if (tc == -1) {
            QT_TRACE(f, "OmekQT::PutFrame - OmekIo::FrameToTc() failed");
            return false;
        }
        QT_TRACE(tc, "OmekQT::PutFrame - local_tc == ~0");
    }
    if (!WriteFrame(buffer + offset, size, f, tc)) {
        QT_LOG("OmekQT::PutFrame - WriteFrame() failed!");
        return false;
    }
    return true;
}

bool OmekQT::WriteFrame(const char* buffer, int size, std::int64_t f, int timeCode)
{
    Writer& w = *mpWriter;
    if (!w.SetBypassCodecContext(mVideo.mBypassCodec, mpTranswrapFrameContext)) {
        QT_LOG("OmekQT::WriteFrame - mpWriter->SetBypassCodecContext() failed");
        return false;
    }
    ReturnCode rc = w.AddSamples(mVideoInputId, f + 1, 1, buffer, size);
    if (rc != ReturnCodeOk) {
        QT_TRACE(rc, "OmekQT::WriteFrame - Writer::AddSamples() failed for video");
        return false;
    }
    bool ok = true;
    if (mTimeCodeInputId) {
        const std::uint32_t word = std::uint32_t(timeCode);
        rc = w.AddSamples(mTimeCodeInputId, f + 1, 1, &word, 4);
        if (rc != ReturnCodeOk) {
            QT_TRACE(rc, "OmekQT::WriteFrame - Writer::AddSamples() failed for time code");
            ok = false;
        }
    }
    ++mFramesWritten;
    ++mFramesWrittenTotal;
    mFirstVideoSeen = true;
    if (ok && mClosedCaptionInputId &&
        !WriteClosedCaptions(mExtensionHeader.empty() ? nullptr : mExtensionHeader.data(),
                             int(mExtensionHeader.size()), f, buffer, size)) {
        QT_LOG("OmekQT::WriteFrame - WriteClosedCaptions() failed");
        ok = false;
    }
    mExtensionHeader.clear();
    return ok;
}

void OmekQT::SetExtensionHeader(const void* data, int size)
{
    // A copy: the caller's buffer may change before the frame is written.
    if (!data || size <= 0) {
        mExtensionHeader.clear();
        return;
    }
    const char* p = static_cast<const char*>(data);
    mExtensionHeader.assign(p, p + size);
}

// ---------------------------------------------------------------------------
// Captions

bool OmekQT::WriteClosedCaptions(const void* header, int headerSize, std::int64_t f, const char* picture,
                                 int pictureSize)
{
    Writer& w = *mpWriter;
    enum Source { None, Anc708, Anc608, Line21 } source = None;
    int offset = 0, length = 0;
    std::vector<std::uint32_t> words;
    if (header && headerSize >= 8) {
        words.assign(std::size_t((headerSize + 3) / 4), 0u);
        std::memcpy(words.data(), header, std::size_t(headerSize));
        const int bytes = int(words.size() * 4);
        if (!OmekAncTools::QemExtensionHeaderReorderBytes(words.data(), bytes))
            words.clear();
        else if (OmekAncTools::GetCdpOffsetFromQemExtensionHeader(words.data(), bytes, 0x61, 1, 1, 1, &offset,
                                                                  &length) &&
                 length > 0) {
            source = Anc708;
            QT_TRACE(length, "_708_anc_found");
        } else if (OmekAncTools::GetCdpOffsetFromQemExtensionHeader(words.data(), bytes, 0x61, 2, 1, 1, &offset,
                                                                    &length) &&
                   length > 0) {
            source = Anc608;
            QT_TRACE(length, "_608_anc_found");
        }
    }
    const auto* payload = reinterpret_cast<const std::uint8_t*>(words.data()) + offset;
    std::uint8_t line21[4] = {};
    if (source == None && picture && mX == 720 && mY == 486) {
        const int pitch170 = OmekIo::GetLinePitch(170, mX);
        if (!mspVbi)
            mspVbi.reset(OmekVbi::New(170, mX, mY, false, OmekVbi::None));
        if (!mspVbi || !mVbiScratchRgba16.Request(mX * 24) || !mVbiScratchYuv8.Request(pitch170 * 3)) {
            QT_LOG("OmekQT::WriteClosedCaptions - !mspVbi || !mVbiScratchRgba16.GetBuffer() || "
                   "!mVbiScratchYuv8.GetBuffer()");
            return false;
        }
        OmekImageImport in(mPixel, mX, 3, mLinePitch, mBottomUp, mMatrix, mRange, mDebayer, mVariableFrameSize);
        OmekImageExport out(170, mX, 3, pitch170, mBottomUp, mMatrix, mRange, 8, "");
        int written = 0;
        if (!in.ToRgba16(mVbiScratchRgba16.data, picture, std::min(pictureSize, mLinePitch * 3)))
            QT_LOG("OmekQT::WriteClosedCaptions - OmekImageImport::ToRgba16() failed");
        else if (!out.FromRgba16(mVbiScratchYuv8.data, &written, mVbiScratchRgba16.data))
            QT_LOG("OmekQT::WriteClosedCaptions - OmekImageExport::FromRgba16() failed");
        else if (!mspVbi->ExtractVbiLinesFromRaw(reinterpret_cast<const std::uint8_t*>(mVbiScratchYuv8.data),
                                                 written, pitch170))
            QT_LOG("OmekQT::WriteClosedCaptions - OmekVbi::ExtractVbiLinesFromRaw() failed");
        else if (!mspVbi->HasUserdata(f))
            QT_LOG("OmekQT::WriteClosedCaptions - OmekVbi::HasUserdata() failed");
        else if (!mspVbi->GetClosedCaption(line21, f))
            QT_LOG("OmekQT::WriteClosedCaptions - OmekVbi::GetClosedCaption() failed");
        else {
            source = Line21;
            QT_TRACE(0, "_608_vbi_found");
        }
    }
    std::int32_t written = 0;
    const ReturnCode q = w.GetInputProperty(mClosedCaptionInputId, Writer::InputPropertySamplesWritten, &written);
    if (q != ReturnCodeOk)
        QT_LOG("OmekQT::WriteClosedCaptions - Writer::GetInputProperty(Writer::InputPropertySamplesWritten) failed");
    const bool live = mForceClosedCaptions || written > 0;
    if (source == None && !live) {
        // Captions may start later in the recording: frames before the first
        // caption get filler samples then. A recording without any caption
        // leaves the track empty, and the movie without it.
        QT_TRACE(f, "OmekQT::WriteClosedCaptionTrack - no valid input detected. Waiting for the first caption");
        return true;
    }
    std::uint8_t sample[1024];
    int sampleSize = 0;
    const bool type708 = mClosedCaptionTrackType == 708 || (mClosedCaptionTrackType == 0 && mForceClosedCaptions);
    const int sequence = int(f);
    auto encodeInto = [](OmekCdpPacket& packet, std::uint8_t* out, int allocated, int seq, int* size) {
        if (!OmekAncTools::EncodeClosedCaptionCea708(out, allocated, &packet, seq, size)) {
            QT_LOG("OmekQT::WriteClosedCaptions - OmekAncTools::EncodeClosedCaptionCea708() failed");
            *size = 0;
            return false;
        }
        return true;
    };
    auto encode708 = [&](OmekCdpPacket& packet) {
        return encodeInto(packet, sample, int(sizeof sample), sequence, &sampleSize);
    };
    // The filler of a frame without captions: 0x80 0x80, or those bytes as
    // a CDP.
    auto makeFiller = [&](int seq, std::uint8_t* out, int allocated, int* size) {
        *size = 0;
        if (!type708) {
            out[0] = out[1] = 0x80;
            *size = 2;
            return true;
        }
        const std::uint8_t filler[4] = {0x80, 0x80, 0x80, 0x80};
        OmekCdpPacket packet{};
        if (!OmekAncTools::DecodeRawClosedCaptionCea608(filler, 4, seq, &packet)) {
            QT_LOG("OmekQT::WriteClosedCaptions - OmekAncTools::DecodeRawClosedCaptionCea608() failed");
            return false;
        }
        return encodeInto(packet, out, allocated, seq, size);
    };
    if (type708) {
        if (source == Anc708) {
            sampleSize = std::min(length, int(sizeof sample));
            std::memcpy(sample, payload, std::size_t(sampleSize));
        } else if (source == Anc608) {
            OmekCdpPacket packet{};
            if (!OmekAncTools::DecodeRawClosedCaptionCea608Anc(payload, length, sequence, &packet)) {
                QT_LOG("OmekQT::WriteClosedCaptions - OmekAncTools::DecodeRawClosedCaptionCea608Anc() failed");
            } else {
                int o2 = 0, l2 = 0;
                const int bytes = int(words.size() * 4);
                if (OmekAncTools::GetCdpOffsetFromQemExtensionHeader(words.data(), bytes, 0x61, 2, 1, 2, &o2, &l2) &&
                    l2 > 0) {
                    OmekCdpPacket second{};
                    const auto* p2 = reinterpret_cast<const std::uint8_t*>(words.data()) + o2;
                    if (!OmekAncTools::DecodeRawClosedCaptionCea608Anc(p2, l2, sequence, &second))
                        QT_LOG("OmekQT::WriteClosedCaptions - OmekAncTools::DecodeRawClosedCaptionCea608Anc() failed "
                               "for field 2");
                    else if (second.data.cc_count > 0 && packet.data.cc_count > 1) {
                        packet.data.cc_data[1].cc_data_1 = second.data.cc_data[0].cc_data_1;
                        packet.data.cc_data[1].cc_data_2 = second.data.cc_data[0].cc_data_2;
                        packet.data.cc_data[1].cc_valid = second.data.cc_data[0].cc_valid;
                    }
                }
                encode708(packet);
            }
        } else if (source == Line21) {
            OmekCdpPacket packet{};
            if (!OmekAncTools::DecodeRawClosedCaptionCea608(line21, 4, sequence, &packet))
                QT_LOG("OmekQT::WriteClosedCaptions - OmekAncTools::DecodeRawClosedCaptionCea608() failed");
            else
                encode708(packet);
        }
    } else if (mClosedCaptionTrackType == 608) {
        if (source == Anc708) {
            OmekCdpPacket packet{};
            bool checksum = false;
            if (!OmekAncTools::DecodeRawClosedCaption(payload, length, &packet, &checksum) ||
                packet.data.cc_count < 1)
                QT_LOG("OmekQT::WriteClosedCaptions - OmekAncTools::DecodeRawClosedCaption() failed");
            else {
                sample[0] = std::uint8_t(packet.data.cc_data[0].cc_data_1);
                sample[1] = std::uint8_t(packet.data.cc_data[0].cc_data_2);
                sampleSize = 2;
            }
        } else if (source == Anc608) {
            sampleSize = std::min(length - 1, int(sizeof sample));
            if (sampleSize > 0)
                std::memcpy(sample, payload + 1, std::size_t(sampleSize));
            else
                sampleSize = 0;
        } else if (source == Line21) {
            sample[0] = line21[0];
            sample[1] = line21[1];
            sampleSize = 2;
        }
    } else {
        QT_TRACE(mClosedCaptionTrackType, "OmekQT::WriteClosedCaptions - unsupported mClosedCaptionTrackType");
        return false;
    }
    if (sampleSize <= 0) {
        if (!live)
            return true;
        if (!makeFiller(sequence, sample, int(sizeof sample), &sampleSize))
            return true;
    }
    // The first caption of a recording that began without: fillers for the
    // frames before it keep the track in step with the video.
    for (std::int64_t k = written; k < f; ++k) {
        std::uint8_t filler[1024];
        int fillerSize = 0;
        if (!makeFiller(int(k), filler, int(sizeof filler), &fillerSize))
            return false;
        const ReturnCode rc = w.AddSamples(mClosedCaptionInputId, k + 1, 1, filler, fillerSize);
        if (rc != ReturnCodeOk) {
            QT_TRACE(rc, "OmekQT::WriteClosedCaptions - Writer::AddSamples() failed");
            return false;
        }
    }
    const ReturnCode rc = w.AddSamples(mClosedCaptionInputId, f + 1, 1, sample, sampleSize);
    if (rc != ReturnCodeOk) {
        QT_TRACE(rc, "OmekQT::WriteClosedCaptions - Writer::AddSamples() failed");
        return false;
    }
    return true;
}

bool OmekQT::ReadClosedCaptions(char* buffer, int* filled, int allocated, std::int64_t frame)
{
    if (!buffer || allocated <= 0 || frame < 0) {
        QT_LOG("OmekQT::ReadClosedCaptions - !pBuffer || allocated <= 0 || frame < 0");
        return false;
    }
    if (!mClosedCaptionOutputId) {
        QT_LOG("OmekQT::ReadClosedCaptions - !mClosedCaptionOutputId");
        return false;
    }
    if (!mpReader) {
        QT_LOG("OmekQT::ReadClosedCaptions - !mpReader");
        return false;
    }
    std::memset(buffer, 0, std::size_t(allocated));
    *filled = 0;
    std::uint8_t sample[1024];
    std::int32_t got = 0, offset = 0;
    const ReturnCode rc =
        mpReader->GetSamples(sample, &got, &offset, std::int32_t(sizeof sample), mClosedCaptionOutputId, frame + 1, 1);
    if (rc != ReturnCodeOk) {
        QT_TRACE(rc, "OmekQT::ReadClosedCaptions - Reader::GetSamples() failed");
        QT_LOG("OmekQT::ReadClosedCaptions - Reader::GetSamples() failed for closed caption\n");
        return false;
    }
    if (got < 0) {
        QT_LOG("OmekQT::ReadClosedCaptions - filled < 0");
        return false;
    }
    if (got > 0) {
        const std::uint8_t* data = sample + offset;
        OmekCdpPacket packet{};
        bool decoded = false;
        if (mClosedCaptionFormat == FourCC("c708")) {
            bool checksum = false;
            decoded = OmekAncTools::DecodeRawClosedCaption(data, got, &packet, &checksum);
            if (!decoded)
                QT_LOG("OmekQT::ReadClosedCaptions - OmekAncTools::DecodeRawClosedCaption() failed");
        } else if (mClosedCaptionFormat == FourCC("c608")) {
            decoded = OmekAncTools::DecodeRawClosedCaptionCea608(data, got, int(frame), &packet);
            if (!decoded)
                QT_LOG("OmekQT::ReadClosedCaptions - OmekAncTools::DecodeRawClosedCaptionCea608() failed");
        } else
            QT_LOG("OmekQT::ReadClosedCaptions - unsupported closed caption data format encountered - ignored");
        if (!decoded || packet.data.cc_count < 1)
            return true;
        int written = 0;
        if (!OmekAncTools::EncodeClosedCaptionToQemExtensionHeader(buffer, allocated, &packet, int(frame), mY,
                                                                   &written)) {
            QT_LOG("OmekQT::ReadClosedCaptions - OmekAncTools::EncodeClosedCaptionToQemExtensionHeader() failed");
            *filled = 0;
            return false;
        }
        *filled = written;
        return true;
    }
    if (allocated < int(sizeof OmekAncTools::mEmptyQemExtensionHeader)) {
        QT_LOG("OmekQT::ReadClosedCaptions - allocated < sizeof( OmekAncTools::mEmptyQemExtensionHeader ) ");
        return false;
    }
    std::memcpy(buffer, OmekAncTools::mEmptyQemExtensionHeader, sizeof OmekAncTools::mEmptyQemExtensionHeader);
    *filled = int(sizeof OmekAncTools::mEmptyQemExtensionHeader);
    return true;
}

bool OmekQT::GetQemExtensionHeader(char* out, int allocated, int* filled)
{
    QT_LOG("OmekQT::GetQemExtensionHeader - entering");
    if (filled)
        *filled = 0;
    if (!out || allocated <= 0 || !filled) {
        QT_LOG("OmekQT::GetQemExtensionHeader - !pData || allocated <= 0");
        return false;
    }
    if (mIsRecordable) {
        QT_LOG("OmekQT::GetQemExtensionHeader - mIsRecordable");
        return false;
    }
    if (!mHasVideo) {
        QT_LOG("OmekQT::GetQemExtensionHeader - !mHasVideo");
        return false;
    }
    if (!mClosedCaptionOutputId) {
        QT_LOG("OmekQT::GetQemExtensionHeader - !mClosedCaptionOutputId");
        return false;
    }
    if (!mpReader) {
        QT_LOG("OmekQT::GetQemExtensionHeader - !mpReader");
        return false;
    }
    const std::int64_t frame = std::int64_t(mClipStart) + (mOpenFrameId < 0 ? 0 : mOpenFrameId);
    if (frame < 0 || (mVideo.mTotalFrames >= 0 && frame >= mVideo.mTotalFrames)) {
        QT_LOG("OmekQT::GetQemExtensionHeader - !IsAbsoluteVideoFrameNumberValid()");
        return false;
    }
    if (!ReadClosedCaptions(out, filled, allocated, frame)) {
        QT_LOG("OmekQT::GetQemExtensionHeader - ReadClosedCaptions() failed");
        return false;
    }
    QT_LOG("OmekQT::GetQemExtensionHeader - leaving");
    return true;
}

// ---------------------------------------------------------------------------
// Audio

bool OmekQT::ExtractAudioFramesForTrack(const std::int32_t* in, int samples, int trackChannels, int stride,
                                        char* out, int outOffset, int outBits, bool keepByteOrder, int* written)
{
    if (written)
        *written = 0;
    if (!in || !out) {
        QT_TRACE(0, "OmekQT::ExtractAudioFramesForTrack(): ERROR - Invalid parameter: '!pIn || !pOut'! Returning "
                    "failure.");
        return false;
    }
    if (trackChannels < 1 || trackChannels > MaxAudioTracks) {
        QT_TRACE(trackChannels, "OmekQT::ExtractAudioFramesForTrack(): ERROR - Invalid parameter: '(channelOffset < 1 "
                                "|| channelOffset > OMEK_MAX_AUDIOCLIP_CHANNELS)'! Returning failure.");
        return false;
    }
    if (outBits == 0) {
        QT_TRACE(0, "OmekQT::ExtractAudioFramesForTrack(): ERROR - Invalid parameter: '!outBits'! Returning failure.");
        return false;
    }
    if (outBits > 32) {
        QT_TRACE(outBits, "OmekQT::ExtractAudioFramesForTrack(): ERROR - Unsupported bytes per sample! See 'mInt' "
                          "for value. Returning failure.");
        return false;
    }
    const int bytes = (outBits + 7) / 8;
    auto* o = reinterpret_cast<std::uint8_t*>(out) + outOffset;
    const std::int64_t values = std::int64_t(samples) * trackChannels;
    // One tight loop per stored size; the sample order within a value is
    // little-endian unless keepByteOrder is clear (2 and 4 bytes).
    auto each = [&](auto store) {
        if (trackChannels == 1) {
            for (int s = 0; s < samples; ++s)
                store(std::uint32_t(in[std::int64_t(s) * stride]));
        } else {
            for (int s = 0; s < samples; ++s) {
                const std::int32_t* frame = in + std::int64_t(s) * stride;
                for (int c = 0; c < trackChannels; ++c)
                    store(std::uint32_t(frame[c]));
            }
        }
    };
    switch (bytes) {
    case 1: each([&o](std::uint32_t v) { *o++ = std::uint8_t(v >> 24); }); break;
    case 2:
        if (keepByteOrder)
            each([&o](std::uint32_t v) {
                const std::uint16_t h = std::uint16_t(v >> 16);
                std::memcpy(o, &h, 2);
                o += 2;
            });
        else
            each([&o](std::uint32_t v) {
                o[0] = std::uint8_t(v >> 24);
                o[1] = std::uint8_t(v >> 16);
                o += 2;
            });
        break;
    case 3:
        each([&o](std::uint32_t v) {
            o[0] = std::uint8_t(v >> 8);
            o[1] = std::uint8_t(v >> 16);
            o[2] = std::uint8_t(v >> 24);
            o += 3;
        });
        break;
    default:
        if (keepByteOrder)
            each([&o](std::uint32_t v) {
                std::memcpy(o, &v, 4);
                o += 4;
            });
        else
            each([&o](std::uint32_t v) {
                o[0] = std::uint8_t(v >> 24);
                o[1] = std::uint8_t(v >> 16);
                o[2] = std::uint8_t(v >> 8);
                o[3] = std::uint8_t(v);
                o += 4;
            });
        break;
    }
    (void)values;
    if (written)
        *written = int(o - (reinterpret_cast<std::uint8_t*>(out) + outOffset));
    return true;
}

bool OmekQT::SaveAudioFrames(std::int64_t s, int n, int c, int mask, const int* data, int allocated)
{
    const qemos::FailureScope scope = LedgerScope();
    OmekFunctionTrace trace("OmekQT::SaveAudioFrames", n, nullptr);
    if (mAudio.mBypassCodec && !CanDoTranswrapping()) {
        QT_LOG("OmekQT::SaveAudioFrames - mAudio.mBypassCodec && !CanDoTranswrapping()");
        return false;
    }
    if (mAudio.mFrequency > 0 && double(mAudioSamplesWritten) >= mAudio.mFrequency * 43200.0) {
        QT_LOG("OmekQT::SaveAudioFrames - duration limit reached - request rejected");
        return false;
    }
    if (c == 0)
        return true;
    if (!data) {
        QT_TRACE(0, "OmekQT::SaveAudioFrames(): ERROR - Invalid parameter: '!pBuffer'! Returning failure.");
        return false;
    }
    if (n < 1) {
        QT_TRACE(n, "OmekQT::SaveAudioFrames(): ERROR - Invalid parameter: 'samples <= 0'! See 'mInt' for requested "
                    "sample count. Returning failure.");
        return false;
    }
    if (c < 0 || std::int64_t(allocated) < 4LL * c * n) {
        QT_TRACE(allocated, "OmekQT::SaveAudioFrames(): ERROR - Invalid parameter: 'allocated < 4 * channels * "
                            "samples'! See 'mInt' for passed value. Returning failure.");
        return false;
    }
    // Fewer channels than the clip's would make every track read past the
    // samples handed over.
    if (c < mAudio.mChannels) {
        QT_LOG("OmekQT::SaveAudioFrames - fewer channels than the clip has");
        return false;
    }
    if (mSaveChannels && c != mSaveChannels) {
        QT_LOG("OmekQT::SaveAudioFrames - the channel count changed during the recording");
        return false;
    }
    if (!mWriterReady && !InitWriteAccess(mEssenceType == Omek::EssenceTypeAudio)) {
        QT_TRACE(0, "OmekQT::SaveAudioFrames(): ERROR - InitWriteAccess() failed! Returning failure.");
        return false;
    }
    if (!mpWriter || !mWriterReady) {
        QT_TRACE(0, "OmekQT::SaveAudioFrames(): ERROR - Writer not valid or not initialized! Returning failure.");
        return false;
    }
    if (mAudioCache.Capacity() == 0) {
        const double rate = mAudio.mFrequency > 0 ? mAudio.mFrequency : 48000.0;
        const std::int64_t capacity =
            (4LL * c * std::int64_t(std::ceil(rate)) * kAudioCacheSeconds + 4095) / 4096 * 4096;
        if (!mAudioCache.Request(std::max<std::int64_t>(capacity, 4LL * c * n))) {
            QT_TRACE(capacity, "OmekQT::SaveAudioFrames(): ERROR - QemCore::Ring::Request() failed! See 'mInt' for "
                               "requested byte count.");
            return false;
        }
        QT_TRACE(mAudioCache.Capacity(), "OMEKQT_RT_AUDIO_CACHE_BUFFER_SIZE");
    }
    const std::int64_t bytes = 4LL * c * n;
    if (!mAudioCache.Write(data, bytes)) {
        QT_LOG("OmekQT::SaveAudioFrames(): ERROR - QemCore::Ring::Write() failed!");
        return false;
    }
    GlobalOmekLog.Logf(OmekLogTrace, 0, "OmekQT::SaveAudioFrames(): %d bytes added to cache [%d samples].",
                       int(bytes), n);
    if (mAudioSampleOffset < 0) {
        mAudioSampleOffset = s < 0 ? 0 : s;
        mSaveMask = mask;
        mSaveChannels = c;
        QT_TRACE(mAudioSampleOffset, "OmekQT::SaveAudioFrames(): Dumping mAudioSampleOffset. See 'mInt' for value.");
    }
    if (mAudioInputCount == 0)
        return true;
    if (mEssenceType == 3 && !mFirstVideoSeen && !mpWriter->IsChunkDue(QemQuickTime::MajorTypeSound)) {
        if (mDelayedCalls < int(mFrameRate)) {
            ++mDelayedCalls;
            QT_TRACE(mDelayedCalls, "OmekQT::SaveAudioFrames(): Delaying write of first audio chunk. Waiting for "
                                    "first video sample. See 'mInt' for number of cached calls.");
            return true;
        }
        mFirstVideoSeen = true;
    }
    const std::int64_t p = mAudioSampleOffset + mAudioSamplesWritten;
    std::int32_t e = 0;
    const ReturnCode rc = mpWriter->GetNumberOfExpectedAudioSamples(mAudioInputIds[0], p, &e);
    if (rc != ReturnCodeOk) {
        QT_TRACE(rc, "OmekQT::SaveAudioFrames(): ERROR - Writer::GetNumberOfExpectedAudioSamples() failed!  See "
                     "'mInt' for return code. Returning failure.");
        return false;
    }
    if (e == -1)
        e = mEssenceType == 3 ? n : int(mAudio.mFrequency);
    const std::int64_t chunk = 4LL * mSaveChannels * e;
    if (e <= 0 || mAudioCache.Filled() < chunk) {
        QT_TRACE(0, "OmekQT::SaveAudioFrames(): Delaying write of audio chunk. Not enough data available.");
        return true;
    }
    if (chunk > 0x7FFFFFFF || !mAudioWriteScratch.Request(int(chunk))) {
        QT_TRACE(chunk, "OmekQT::SaveAudioFrames(): ERROR - QemCore::Blob::Request() failed! See 'mInt' for "
                        "requested byte count.");
        return false;
    }
    bool shortRead = false;
    if (!mAudioCache.Read(mAudioWriteScratch.data, chunk, &shortRead)) {
        if (shortRead)
            QT_LOG("OmekQT::SaveAudioFrames(): ERROR - QemCore::Ring::Read() failed! Not enough data to match "
                   "request.");
        else
            QT_LOG("OmekQT::SaveAudioFrames(): ERROR - QemCore::Ring::Read() failed!");
        return false;
    }
    GlobalOmekLog.Logf(OmekLogTrace, 0, "OmekQT::SaveAudioFrames(): %d bytes removed from cache [%d samples]. %d / %d",
                       int(chunk), e, int(mFramesWritten), int(mFramesWrittenTotal));
    mDelayedCalls = 0;
    if (!WriteAudioFrames(p, e, mSaveChannels, mSaveMask, mAudioWriteScratch.data)) {
        QT_LOG("OmekQT::SaveAudioFrames(): ERROR - OmekQT::WriteAudioFrames() failed!");
        // The chunk is gone from the cache; later calls go on behind it.
        mAudioSamplesWritten += e;
        return false;
    }
    return true;
}

bool OmekQT::WriteAudioFrames(std::int64_t p, int n, int c, int mask, const char* data)
{
    if (mAudioInputCount == 0)
        return true;
    Writer& w = *mpWriter;
    const int clipChannels = mAudio.mChannels;
    const std::int32_t* source = reinterpret_cast<const std::int32_t*>(data);
    int stride = c;
    const std::int64_t scratchBytes = 4LL * n * std::max(c, clipChannels);
    if (scratchBytes > 0x7FFFFFFF || !mExportScratch.Request(int(scratchBytes)) ||
        !mMergeScratch.Request(int(scratchBytes))) {
        QT_TRACE(scratchBytes, "OmekQT::WriteAudioFrames(): ERROR - QemCore::Blob::Request() failed! See 'mInt' for "
                               "requested byte count.");
        return false;
    }
    std::memset(mExportScratch.data, 0, std::size_t(scratchBytes));
    std::memset(mMergeScratch.data, 0, std::size_t(scratchBytes));
    if (!(mask == -1 && c == clipChannels)) {
        auto* merged = reinterpret_cast<std::int32_t*>(mMergeScratch.data);
        if (w.mModify && mask != -1 && mask != 255 && mask != 0xFFFF) {
            // Partial update: the channels not in the mask keep what the
            // movie holds.
            int got = 0;
            for (int k = 0; k < mAudioInputCount; ++k) {
                std::int32_t tc = 0, off = 0;
                if (w.GetInputProperty(mAudioInputIds[k], Writer::InputPropertyAudioChannelCount, &tc) != ReturnCodeOk ||
                    w.GetInputProperty(mAudioInputIds[k], Writer::InputPropertyAudioChannelOffset, &off) !=
                        ReturnCodeOk ||
                    !PreviewAudioFrames(mAudioInputIds[k], p, n, tc, off, mMergeScratch.data, int(scratchBytes))) {
                    QT_LOG("OmekQT::WriteAudioFrames(): ERROR - OmekQT::PreviewAudioFrames() failed!");
                    return false;
                }
                ++got;
            }
        }
        for (int s = 0; s < n; ++s)
            for (int ch = 0; ch < clipChannels; ++ch)
                if (mask == -1 || (ch < 32 && (std::uint32_t(mask) >> ch) & 1u))
                    merged[std::int64_t(s) * clipChannels + ch] = source[std::int64_t(s) * c + ch];
        source = merged;
        stride = clipChannels;
    }
    for (int k = 0; k < mAudioInputCount; ++k) {
        std::int32_t tc = 0, off = 0;
        ReturnCode rc = w.GetInputProperty(mAudioInputIds[k], Writer::InputPropertyAudioChannelCount, &tc);
        if (rc != ReturnCodeOk) {
            QT_TRACE(rc, "OmekQT::WriteAudioFrames(): ERROR - Writer::GetInputProperty('InputPropertyAudioChannelCount')"
                         " failed! See 'mInt' for return code. Returning failure.");
            return false;
        }
        rc = w.GetInputProperty(mAudioInputIds[k], Writer::InputPropertyAudioChannelOffset, &off);
        if (rc != ReturnCodeOk) {
            QT_TRACE(rc, "OmekQT::WriteAudioFrames(): ERROR - Writer::GetInputProperty('InputPropertyAudioChannelOffset"
                         "') failed! See 'mInt' for return code. Returning failure.");
            return false;
        }
        if (tc < 1 || off < 0 || off + tc > stride) {
            QT_LOG("OmekQT::WriteAudioFrames - the track's channels lie outside the samples");
            return false;
        }
        int written = 0;
        if (!ExtractAudioFramesForTrack(source + off, n, tc, stride, mExportScratch.data, 0, mAudio.mBits, true,
                                        &written)) {
            QT_TRACE(0, "OmekQT::WriteAudioFrames(): ERROR - OmekQT::ExtractAudioFramesForTrack() failed! Returning "
                        "failure.");
            return false;
        }
        const int expected = mAudio.mBits / 8 * tc * n;
        if (written != expected) {
            GlobalOmekLog.Logf(OmekLogTrace, 0,
                               "OmekQT::WriteAudioFrames(): ERROR - OmekQT::ExtractAudioFramesForTrack() returned "
                               "unexpected number of bytes! Expected: %d, returned: %d. Returning failure.",
                               expected, written);
            return false;
        }
        rc = w.AddSamples(mAudioInputIds[k], p + 1, n, mExportScratch.data, written);
        if (rc != ReturnCodeOk) {
            QT_TRACE(rc, "OmekQT::WriteAudioFrames(): ERROR - Writer::AddSamples() failed! See 'mInt' for return "
                         "code.");
            return false;
        }
    }
    mAudioSamplesWritten += n;
    ++mAudioChunksWritten;
    return true;
}

bool OmekQT::PreviewAudioFrames(std::int32_t input, std::int64_t p, int n, int trackChannels, int offset, char* out,
                                int outSize)
{
    Writer& w = *mpWriter;
    std::int32_t size = 0;
    ReturnCode rc = w.PreviewSamples(input, p + 1, n, nullptr, 0, &size);
    if (rc != ReturnCodeOk) {
        QT_TRACE(rc, "OmekQT::PreviewAudioFrames(): ERROR - Writer::PreviewSamples() failed! Failed to determine data "
                     "size. See 'mInt' for return code.");
        return false;
    }
    if (size == 0)
        return true;
    QT_LOG("OmekQT::PreviewAudioFrames(): data_size > 0");
    if (!mSourceScratch.Request(size)) {
        QT_TRACE(size, "OmekQT::PreviewAudioFrames(): ERROR - QemCore::Blob::Request() failed! See 'mInt' for "
                       "requested byte count.");
        return false;
    }
    std::memset(mSourceScratch.data, 0, std::size_t(size));
    std::int32_t read = 0;
    rc = w.PreviewSamples(input, p + 1, n, mSourceScratch.data, size, &read);
    if (rc != ReturnCodeOk) {
        QT_TRACE(rc, "OmekQT::PreviewAudioFrames(): ERROR - Writer::PreviewSamples() failed! See 'mInt' for return "
                     "code.");
        return false;
    }
    const int bytes = mAudio.mBits / 8;
    if (bytes < 1 || read != n * bytes * trackChannels) {
        QT_LOG("OmekQT::PreviewAudioFrames(): ERROR - (samples_read != samples)! Returning failure.");
        return false;
    }
    // Stored little-endian samples back to 32-bit samples at their channel.
    const int clipChannels = mAudio.mChannels;
    if (std::int64_t(n) * clipChannels * 4 > outSize) {
        QT_LOG("OmekQT::PreviewAudioFrames(): ERROR - OmekIo::ImportAudioFrames() failed! Returning failure.");
        return false;
    }
    auto* o = reinterpret_cast<std::int32_t*>(out);
    const auto* in = reinterpret_cast<const std::uint8_t*>(mSourceScratch.data);
    for (int s = 0; s < n; ++s)
        for (int ch = 0; ch < trackChannels; ++ch) {
            std::uint32_t v = 0;
            for (int b = 0; b < bytes; ++b)
                v |= std::uint32_t(*in++) << (32 - 8 * bytes + 8 * b);
            o[std::int64_t(s) * clipChannels + offset + ch] = std::int32_t(v);
        }
    return true;
}

bool OmekQT::FlushAudioFrames()
{
    Writer& w = *mpWriter;
    int rounds = -1;  // without video: until the cache is empty
    if (mVideoInputId) {
        rounds = w.IsChunkDue(QemQuickTime::MajorTypeSound) ? 1 : 0;
        std::int32_t cached = 0;
        const ReturnCode rc = w.GetInputProperty(mVideoInputId, Writer::InputPropertySamplesCached, &cached);
        if (rc != ReturnCodeOk) {
            QT_TRACE(rc, "OmekQT::FlushAudioFrames - mpWriter->GetInputProperty('InputPropertySamplesCached') failed");
            return false;
        }
        if (cached > 0)
            ++rounds;
        // Whatever the chunk pattern: audio handed over is never dropped.
        if (rounds == 0 && mAudioCache.Filled() > 0)
            rounds = 1;
        if (rounds == 0) {
            QT_TRACE(0, "OmekQT::FlushAudioFrames - nothing to do");
            return true;
        }
    }
    const int channels = mSaveChannels > 0 ? mSaveChannels : std::max(mAudio.mChannels, 1);
    for (int round = 0; mAudioCache.Filled() > 0 && (rounds < 0 || round < rounds); ++round) {
        const std::int64_t p = mAudioSampleOffset + mAudioSamplesWritten;
        std::int32_t e = 0;
        const ReturnCode rc = w.GetNumberOfExpectedAudioSamples(mAudioInputIds[0], p, &e);
        if (rc != ReturnCodeOk) {
            QT_TRACE(rc, "OmekQT::FlushAudioFrames(): ERROR - Writer::GetNumberOfExpectedAudioSamples() failed!  See "
                         "'mInt' for return code. Returning failure.");
            return false;
        }
        std::int64_t take = mAudioCache.Filled();
        if (e > 0 && round + 1 < rounds)
            take = std::min<std::int64_t>(take, 4LL * e * channels);
        take -= take % (4LL * channels);
        if (take <= 0)
            break;
        // An audio-only movie counts whole chunks: its last one is filled up
        // with silence, so that no reader finds stale bytes behind it.
        const bool pad = !mVideoInputId && e > 0 && take < 4LL * e * channels;
        const std::int64_t need = pad ? 4LL * e * channels : take;
        if (need > 0x7FFFFFFF || !mAudioWriteScratch.Request(int(need))) {
            QT_TRACE(need, "OmekQT::FlushAudioFrames(): ERROR - QemCore::Blob::Request() failed! See 'mInt' for "
                           "requested byte count.");
            return false;
        }
        if (pad)
            std::memset(mAudioWriteScratch.data + take, 0, std::size_t(need - take));
        bool shortRead = false;
        if (!mAudioCache.Read(mAudioWriteScratch.data, take, &shortRead)) {
            if (shortRead)
                QT_LOG("OmekQT::FlushAudioFrames(): ERROR - QemCore::Ring::Read() failed! Not enough data to match "
                       "request.");
            else
                QT_LOG("OmekQT::FlushAudioFrames(): ERROR - QemCore::Ring::Read() failed!");
            return false;
        }
        const int samples = int(need / (4LL * channels));
        GlobalOmekLog.Logf(OmekLogTrace, 0,
                           "OmekQT::FlushAudioFrames(): %d bytes removed from cache [%d samples]. %d bytes remaining",
                           int(take), samples, int(mAudioCache.Filled()));
        if (!WriteAudioFrames(p, samples, channels, mSaveMask, mAudioWriteScratch.data)) {
            QT_LOG("OmekQT::FlushAudioFrames(): ERROR - OmekQT::WriteAudioFrames() failed!");
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// End of a recording

bool OmekQT::EndWriting()
{
    const qemos::FailureScope scope = LedgerScope();
    if (!mWriterReady)
        return OmekIoExProp::EndWriting();  // a writer that never started may have met a refusal
    QT_LOG("OmekQT::EndWriting(): Entering.");
    bool ok = true;
    if ((mEssenceType == Omek::EssenceTypeAudio || mEssenceType == 3) && mAudioCache.Filled() > 0) {
        QT_TRACE(mAudioCache.Filled(), "OmekQT::EndWriting(): Flushing audio cache. See 'mInt' for remaining bytes.");
        if (!FlushAudioFrames()) {
            QT_LOG("OmekQT::EndWriting(): ERROR - OmekQT::FlushAudioFrames() failed");
            ok = false;
        }
    }
    const ReturnCode rc = mpWriter->Finish();
    if (rc != ReturnCodeOk) {
        QT_TRACE(rc, "OmekQT::EndWriting(): ERROR - Writer::Finish() failed! See 'mInt' for return code.");
        // The writer has ended, if badly: the clip going does not end it again.
        mWriterReady = false;
        return false;
    }
    mpWriter.reset();
    mWriterReady = false;
    // The caption input belongs to the finished writer as well: a later
    // recording makes its own.
    mVideoInputId = mTimeCodeInputId = mClosedCaptionInputId = 0;
    std::fill(std::begin(mAudioInputIds), std::end(mAudioInputIds), 0);
    mAudioInputCount = 0;
    mAudioSampleOffset = -1;
    mAudioSamplesWritten = 0;
    mAudioChunksWritten = 0;
    mSaveMask = -1;
    mSaveChannels = 0;
    mDelayedCalls = 0;
    mFirstVideoSeen = false;
    mAudioCache.Reset();
    mFramesWritten = mFramesWrittenTotal = 0;
    mVideoDurationLimit = 0;
    mExtensionHeader.clear();
    QT_LOG("OmekQT::EndWriting(): File writer disposed! Ready for reading.");
    mLockedByWriter = false;
    return ok && OmekIoExProp::EndWriting();
}
