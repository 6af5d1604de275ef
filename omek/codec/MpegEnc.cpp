/*
 * Writes an MPEG file from raw pictures, already coded frames and interleaved samples. The
 * constructor copies the clip's settings and picks a mode; the first PutFrame() or
 * SaveAudioFrames() fixes the picture size and has the encoders built. In multiplex mode the
 * encoders write into ring buffers that the muxer reads, and two hooks on the video ring shift the
 * time stamps and rewrite GOP timecodes; otherwise a single encoder writes straight to the file.
 * Coded frames bypass the video encoder and enter the same ring with time stamps computed here.
 * Finish() flushes, evens out the stream lengths, closes and frees everything, and later data is
 * refused.
 */
#include "omek/codec/MpegEnc.h"

#include "omek/codec/AvStreamCodec.h"
#include "omek/codec/McMpegEncoder.h"
#include "omek/codec/McSdkCommon.h"
#include "omek/codec/Mpeg2VideoScanner.h"
#include "omek/codec/OmekCodecLog.h"
#include "omek/codec/OmekMpeg.h"
#include "omek/codec/OmekTranswrapMpeg.h"
#include "omek/pixel/OmekLineScale.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// The text must be a string literal, as it is joined to OMEK_MPEG_SOURCE at compile time. An error
// carries the source line as its value, a trace the value its caller gives.
#define ENC_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MPEG_SOURCE text)
#define ENC_TRACE(value, text) GlobalOmekLog.Log(OmekLogTrace, (value), OMEK_MPEG_SOURCE text)

namespace {

// Audio and video of a multiplex share one time base that starts at 0: the
// audio's first sample and the video's first picture (VideoUnitHook) are
// presented at 0, whatever the start timecode, which the GOP headers carry.
// A time base from the timecode would start program streams up to 24 hours
// in, near the 26.5-hour wrap of their 33-bit time stamps.
constexpr std::int64_t kStartTime27 = 0;

// Reads two decimal digits from two nibbles: 0x59 gives 5 * 10 + 9 = 59. A nibble above 9 is not
// rejected, so the caller masks off flag bits first.
int FromBcd(int v) { return ((v >> 4) & 0xF) * 10 + (v & 0xF); }

// The fields of the clip's BCD timecode word.
void DecodeBcdTimecode(int word, int* hours, int* minutes, int* seconds, int* frames, bool* drop)
{
    *hours = FromBcd((word >> 24) & 0x3F);
    *minutes = FromBcd((word >> 16) & 0x7F);
    *seconds = FromBcd((word >> 8) & 0x7F);
    *frames = FromBcd(word & 0x3F);
    *drop = OmekIo::IsDropFrameTc(word);
}

// The MPEG-2 frame_rate_code of a rate (the encoder wrapper's table) and
// its exact rate.
int FrameRateCode(double rate, double* exact)
{
    double exactRate = 0;
    int code = 0;
    mcmpegFrameRate(rate, exactRate, code);
    // The exact rate is optional, for callers that need only the code.
    if (exact)
        *exact = exactRate;
    return code;
}

// The upper bounds of one level of ISO/IEC 13818-2 for a profile (Tables
// 8-11 to 8-13): samples a line, lines a frame, frames a second, luminance
// samples a second and bit rate.
struct LevelBounds {
    // The rows of each table below must stay in rising order: AutomaticLevel() returns the first
    // row that fits and so relies on it for the lowest level.
    int level;
    int samples, lines;
    double frames, luminance, bitRate;
};

// The lowest level whose bounds hold the stream: w x h pictures at rate
// frames a second and bitRate bits a second (0 when the rate is not
// bounded, as with constant quality) in the given profile; 15 when no level
// of the profile holds the raster. The 4:2:2 profile has only the Main and High
// levels; the High profile allows more samples and bits at each level.
int AutomaticLevel(int w, int h, double rate, double bitRate, int profile)
{
    // Also the table for any profile that is neither High nor 4:2:2.
    static const LevelBounds kMain[] = {
        {MPEG_LEVEL_LOW, 352, 288, 30, 3041280, 4e6},
        {MPEG_LEVEL_MAIN, 720, 576, 30, 10368000, 15e6},
        {MPEG_LEVEL_HIGH1440, 1440, 1152, 60, 47001600, 60e6},
        {MPEG_LEVEL_HIGH, 1920, 1152, 60, 62668800, 80e6},
    };
    static const LevelBounds kHigh[] = {
        {MPEG_LEVEL_MAIN, 720, 576, 30, 14745600, 20e6},
        {MPEG_LEVEL_HIGH1440, 1440, 1152, 60, 62668800, 80e6},
        {MPEG_LEVEL_HIGH, 1920, 1152, 60, 83558400, 100e6},
    };
    static const LevelBounds k422[] = {
        {MPEG_LEVEL_MAIN, 720, 608, 30, 11059200, 50e6},
        {MPEG_LEVEL_HIGH, 1920, 1152, 60, 62668800, 300e6},
    };
    // first and last span the chosen table, with last one past its final row, so tables of
    // different length share the loops below.
    const LevelBounds* first = kMain;
    const LevelBounds* last = kMain + sizeof kMain / sizeof kMain[0];
    if (profile == MPEG_PROFILE_HIGH) {
        first = kHigh;
        last = kHigh + sizeof kHigh / sizeof kHigh[0];
    } else if (profile == MPEG_PROFILE_422) {
        first = k422;
        last = k422 + sizeof k422 / sizeof k422[0];
    }
    // The coded rates of 13818-2 are 24000/1001 and the like: the bounds
    // are met by a rate within their last digit.
    const double luminance = static_cast<double>(w) * h * rate;
    // The small tolerances matter at the exact bound: 720 x 576 at 25 frames a second is 10368000
    // samples a second, just what the Main level allows, and a rounding error in the product must
    // not push it up a level.
    auto bounds = [&](const LevelBounds& b) {
        return w <= b.samples && h <= b.lines && rate <= b.frames + 1e-6 && luminance <= b.luminance * (1 + 1e-9);
    };
    // With the first table, 720 x 576 at 25 frames and 20e6 bits fails Main (15e6) and gets High
    // 1440 (60e6). At 90e6 no row passes here, so the second loop ignores the bit rate and returns
    // Main.
    for (const LevelBounds* b = first; b != last; ++b)
        if (bounds(*b) && bitRate <= b->bitRate)
            return b->level;
    // A bit rate above every level of the profile: the level of the raster,
    // as the clip asked for that rate.
    for (const LevelBounds* b = first; b != last; ++b)
        if (bounds(*b))
            return b->level;
    return 15;
}

void BufstreamMessage(const char* text) { ENC_TRACE(0, "MpegEnc - bufstream message"), (void)text; }

}  // namespace

// No encoder or file is made here. The coding settings are copied once and NewEncoder() works from
// the copies, so changing, say, the clip's GOP length afterwards has no effect on the stream. The
// clip's name and frame count are still read from the clip later.
MpegEnc::MpegEnc(OmekMpeg& clip) : mrClip(clip)
{
    initFfmpegOnce();  // FFmpeg's messages go to the log
    mVideoType = clip.mVideoType;
    // Becomes top_field_first in NewEncoder(), except for the video types that force the top field
    // there.
    mPal = clip.mFieldDominance != 2;
    mFrameRate = clip.mFrameRate;
    mPixelAspect = clip.GetPixelAspectRatio() > 0 ? clip.GetPixelAspectRatio() : 1.0;
    mPixel = clip.mPixel;
    switch (clip.mPixel) {
    case 0:
    case 16: mFourCC = MPEG_FOURCC_BGR3; break;
    case 3:
    case 107:
    case 181:
    case 182:
    case 183:
    case 186: mFourCC = MPEG_FOURCC_UYVY; break;
    case 17: mFourCC = MPEG_FOURCC_BGRA; break;
    default:
        ENC_ERROR("MpegImp::SetPixelType() - unsupported pixel type");
        mFourCC = MPEG_FOURCC_BGR3;
        break;
    }
    mGopM = clip.mGopM;
    mGopN = clip.mGopN;
    // From here on, -1 in the bit rate mode, closed GOP, chroma, profile, level and precision
    // fields means not set: NewEncoder() then keeps the SDK's default, or works out the level
    // itself. The three bit rates count as set only above 1.
    mBitRateMode = clip.mBitRateMode;
    mClosedGop = clip.mClosedGopInterval;
    mChroma = clip.mChromaFormat;
    mProfile = clip.mProfile;
    mLevel = clip.mLevel;
    mAvg = clip.mAverageBitRate;
    mMax = clip.mMaxBitRate;
    mMin = clip.mMinBitRate;
    mDcPrecision = clip.mDcPrecision;
    mMsPrecision = clip.mMsPrecision;
    mFields = clip.GetFields();
    mAType = clip.mAudioType;
    mAChannels = clip.mAudio.mChannels;
    mABits = clip.mAudio.mBits;
    mAFrequency = static_cast<int>(clip.mAudio.mFrequency);
    mABitRateIndex = clip.mAudioBitRateIndex;
    mStartTimecode = clip.mTimeCode;
    FrameRateCode(mFrameRate, nullptr);
    // Hdv() reads mVideoType and mPixel, so both have to be assigned before this switch. An HDV
    // clip is multiplexed even when it holds video alone.
    switch (static_cast<int>(clip.GetEssenceType())) {
    case 3: mMode = kMultiplex; break;
    case 1: mMode = Hdv() ? kMultiplex : kVideoOnly; break;
    case 2: mMode = kAudioOnly; break;
    default: mMode = kNone; break;
    }
    McSdkSetCurrentClip(&clip);
}

MpegEnc::~MpegEnc()
{
    // A writer not finished is finished here; a failure can only be logged
    // (once: a writer finished before has said how it ended).
    if (!mFinished && !Finish())
        ENC_ERROR("MpegEnc::~MpegEnc - Finish() failed");
    // Done last, so that the clip stays registered during the SDK calls that Finish() makes.
    McSdkClearCurrentClip(&mrClip);
}

// Can be called repeatedly: the work is done once and later calls return the first result. A
// failed flush does not stop the teardown, so the streams and files are closed and freed in any
// case.
bool MpegEnc::Finish()
{
    if (mFinished)
        return mFinishedOk;
    // The streams are evened out (silence goes through SaveAudioFrames)
    // before the writer takes nothing more.
    bool ok = true;
    // Frames still held back by the transwrapping go out now, because PutOwnCompressedFrame()
    // needs the muxer and the video ring that EndStreams() destroys.
    if (mpTranswrappingSupport && !PutTranswrappedFrames(true)) {
        ENC_ERROR("MpegEnc::Finish - PutTranswrappedFrames() failed");
        ok = false;
    }
    if (!EndStreams(mAbort)) {
        ENC_ERROR("MpegEnc::Finish - EndStreams() failed");
        ok = false;
    }
    mpTranswrappingSupport.reset();
    // Set only after EndStreams(): SaveAudioFrames() refuses samples once this is true, and the
    // silence that pads short audio would be lost.
    mFinished = true;
    mFinishedOk = ok;
    return ok;
}

// Tells of write errors the file streams have recorded, which the encoder calls need not report.
// PutFrame() and SaveAudioFrames() ask before they take data, and PutFrame() asks again after
// encoding a picture.
bool MpegEnc::FilesFailed() const
{
    return McFileBufstreamFailed(mpEsFile) || McFileBufstreamFailed(mpMuxFile);
}

// Either sign is enough. It decides more than the format: such a clip is always multiplexed when
// it has video, goes into a transport stream, and has 1920 x 1080 pictures narrowed to 1440.
bool MpegEnc::Hdv() const { return mVideoType == 19 || mPixel == 186; }

void MpegEnc::RefreshName()
{
    // GetName() hands over an array that is freed here. A null result leaves the earlier name in
    // place.
    std::unique_ptr<char[]> name(mrClip.GetName(0));
    if (name)
        mFileName = name.get();
}

// Finishes and frees everything, in the order the files need.
bool MpegEnc::EndStreams(bool abort)
{
    bool ok = true;
    // Streams that end together: cut long audio, pad short audio.
    if (mpMuxer && !abort && mAType != 0 && mAFrequency > 0 && mFrameRate > 0 && mInitialised) {
        // The number of samples that lasts as long as the pictures: 100 frames at 25 frames a
        // second and 48000 Hz give 192000.
        const std::int64_t videoSamples =
            static_cast<std::int64_t>(std::llround(mEncodedVideoFrames * mAFrequency / mFrameRate));
        if (mEncodedAudioSamples < videoSamples && mEncodedVideoFrames > 0) {
            GlobalOmekLog.Logf(OmekLogTrace, videoSamples - mEncodedAudioSamples,
                               OMEK_MPEG_SOURCE "MpegEnc::DeleteMuxer() - audio padded with silence to the video "
                                                "length (%lld video frames, %lld audio samples)",
                               static_cast<long long>(mEncodedVideoFrames),
                               static_cast<long long>(mEncodedAudioSamples));
            // Has to run while the audio encoders exist and mInitialised is still set, since
            // SaveAudioFrames() would otherwise call Init() and build new ones.
            PutSilence(videoSamples - mEncodedAudioSamples);
        } else if (mEncodedAudioSamples > videoSamples) {
            GlobalOmekLog.Logf(OmekLogTrace, mEncodedAudioSamples - videoSamples,
                               OMEK_MPEG_SOURCE "MpegEnc::DeleteMuxer() - audio cut to the video length (%lld video "
                                                "frames, %lld audio samples)",
                               static_cast<long long>(mEncodedVideoFrames),
                               static_cast<long long>(mEncodedAudioSamples));
            // Samples already encoded cannot be taken back, so the muxer is told where to stop, in
            // ticks of 27 MHz: 250 frames at exactly 25 frames a second end at 10 s, or 270000000.
            // The exact rate is preferred, as the rounding in a rate such as 29.97 would add up
            // over a long clip.
            double exact = 0;
            FrameRateCode(mFrameRate, &exact);
            const double seconds = mEncodedVideoFrames / (exact > 0 ? exact : mFrameRate);
            mpegOutMuxSetEndTime(mpMuxer, kStartTime27 + static_cast<std::int64_t>(seconds * 27000000.0));
        }
    }
    // The order from here on follows the data. The encoders end first, as their last output goes
    // into the rings; then the muxer, which reads the rings and writes the file; then the file.
    // The rings are released after that, when nothing that was given a pointer to them is left.
    for (mpegaenc_tt* e : mMpegAudio) {
        mpegOutAudioDone(e, abort);
        mpegOutAudioFree(e);
    }
    mMpegAudio.clear();
    for (pcmaenc_tt* e : mPcmAudio) {
        pcmOutAudioDone(e, abort);
        pcmOutAudioFree(e);
    }
    mPcmAudio.clear();
    if (mpEncoder) {
        mpegOutVideoDone(mpEncoder, abort);
        mpegOutVideoFree(mpEncoder);
        mpEncoder = nullptr;
    }
    if (mpMuxer) {
        const int rc = mpegOutMP2MuxDone(mpMuxer, abort);
        ENC_TRACE(rc, "MpegEnc::DeleteMuxer() - mpegOutMP2MuxDone");
        ENC_TRACE(abort, "MpegEnc::DeleteMuxer() - mAbortFlag");
        ENC_TRACE(mEncodedVideoFrames, "MpegEnc::DeleteMuxer() - mEncodedVideoFrameCount");
        GlobalOmekLog.Logf(OmekLogTrace, 0, OMEK_MPEG_SOURCE "MpegEnc::DeleteMuxer() - mEncodedAudioSampleCount %ld",
                           static_cast<long>(mEncodedAudioSamples));
        mpegOutMuxFree(mpMuxer);
        mpMuxer = nullptr;
    }
    // Which of the two files is open depends on the mode; a null one is skipped.
    for (bufstream_tt** f : {&mpEsFile, &mpMuxFile})
        if (*f) {
            // Asked before the stream is freed, as its state is gone afterwards. This is the one
            // step that can make EndStreams() return false.
            if (!McFileBufstreamFinish(*f))
                ok = false;
            (*f)->done(*f, abort);
            (*f)->free(*f);
            *f = nullptr;
        }
    if (mpVideoRing) {
        McRingBufstreamRelease(mpVideoRing);
        mpVideoRing = nullptr;
    }
    for (McRingBufstream* r : mAudioRings)
        McRingBufstreamRelease(r);
    mAudioRings.clear();
    mStreamChannels.clear();
    // With the encoders gone, a later SaveAudioFrames() or PutFrame() has to pass through Init()
    // again, unless Finish() has closed the writer.
    mInitialised = false;
    return ok;
}

// Builds what the mode needs: the video encoder, then the audio encoders, then the muxer, which
// comes last because it attaches the rings the others created. Parts that already exist are kept.
// The picture size must be set before the call when there is video.
bool MpegEnc::Init()
{
    bool ok = true;
    if ((mMode == kVideoOnly || mMode == kMultiplex) && !mpEncoder) {
        if (!NewEncoder()) {
            ENC_ERROR("MpegEnc::Init() - NewEncoder() failed");
            ok = false;
        }
    }
    if (ok && (mMode == kAudioOnly || mMode == kMultiplex)) {
        if (mAType == 1 || mAType == 2) {
            if (mMpegAudio.empty() && !NewMpegAudioEncoder()) {
                ENC_ERROR("MpegEnc::Init() - NewMpegAudioEncoder() failed");
                ok = false;
            }
        } else if (mAType == 4 || mAType == 10) {
            if (mPcmAudio.empty() && !NewPcmAudioEncoder()) {
                ENC_ERROR("MpegEnc::Init() - NewPcmAudioEncoder() failed");
                ok = false;
            }
        } else if (!(mAType == 0 && (Hdv() || mMode == kMultiplex))) {
            // Type 0, no sound, is accepted for a multiplex, which then carries video alone. Other
            // types outside 1, 2, 4 and 10 end here.
            ENC_ERROR("MpegEnc::Init() - mEncoderParam.AType is not supported");
            ok = false;
        }
        if (ok && mMode == kMultiplex && !mpMuxer && !NewMuxer()) {
            ENC_ERROR("MpegEnc::Init() - NewMuxer() failed");
            ok = false;
        }
    }
    mInitialised = ok;
    // A failure frees whatever was built so far. The abort flag keeps EndStreams() from padding
    // audio, and it stays set for a later Finish() unless another Init() succeeds.
    mAbort = !ok;
    if (!ok)
        EndStreams(true);
    return ok;
}

// Fills the SDK's settings in layers, later ones winning: defaults of the video type, performance
// level, the clip's values, then the global settings. mWidth and mHeight must be set. On failure
// it returns with its parts half made; they stay in the members, where EndStreams() finds and
// frees them.
bool MpegEnc::NewEncoder()
{
    if (mpEncoder) {
        ENC_ERROR("MpegEnc::NewEncoder() - mpEncoder != NULL");
        return false;
    }
    const OmekMpegSettings_t& settings = OmekMpegSettings();
    alignas(8) mpeg_v_settings s;
    mpegOutVideoDefaults(&s, Hdv() ? MPEG_HDV_HD1 : mVideoType, mPal ? 1 : 0);
    // Applied straight after the defaults, so that a value the clip or the global settings choose
    // below replaces whatever this call has set.
    if (settings.perfLevel >= 0)
        mpegOutVideoPerformance(&s, settings.perfOffline ? 0 : 1, settings.perfLevel, 0);
    const bool mpeg1 = mpegIsMpeg1Type(mVideoType) != 0;
    if (mFields == 1) {
        s.progressive = 1;
        s.frame_pred_frame_dct = 1;
        // These two flags live in extension headers that MPEG-1 streams do not have.
        if (!mpeg1) {
            s.progressive_sequence = 1;
            s.progressive_frame = 1;
        }
    } else {
        s.progressive = 0;
        s.progressive_sequence = 0;
    }
    double exact = 25;
    s.frame_rate_code = FrameRateCode(mFrameRate, &exact);
    s.frame_rate = exact;
    mFrameRateCode = s.frame_rate_code;
    s.aspect_ratio = McSdkAspectRatioCode(mVideoType, mPixelAspect, mWidth, mHeight);
    s.horizontal_size = s.display_horizontal_size = mWidth;
    s.vertical_size = s.display_vertical_size = mHeight;
    s.top_field_first = mPal ? 1 : 0;
    // These types are top field first whatever the clip's field dominance says.
    if ((mVideoType >= 20 && mVideoType <= 23) || (mVideoType >= 32 && mVideoType <= 37))
        s.top_field_first = 1;
    // A rate of 1 or less keeps the default already in the settings, so the clip can give a
    // maximum without an average, or none at all.
    auto bitRates = [&] {
        if (mAvg > 1)
            s.bit_rate = s.avg_bit_rate_2 = mAvg;
        if (mMax > 1)
            s.max_bit_rate = mMax;
        if (mMin > 1)
            s.min_bit_rate = mMin;
    };
    // The level is the clip's, or else the lowest that bounds the stream
    // as these settings make it.
    auto level = [&] {
        // Reads the profile and the bit rates out of the settings, so it must be called after they
        // have been assigned. A level set by the clip is used unchecked by this function.
        if (mLevel != -1)
            return mLevel;
        // The larger of the average and the peak rate counts, so the level also holds at the peak.
        // Constant quality has no fixed rate and passes 0, which leaves the raster alone to
        // decide.
        const double bits = s.bit_rate_mode == MPEG_RATE_CQ ? 0 : std::max(s.bit_rate, s.max_bit_rate);
        return AutomaticLevel(mWidth, mHeight, exact, bits, s.profile);
    };
    if (mVideoType == 0 || mVideoType == 2) {
        // With -1 the mode and the clip's three bit rates are both left out, and the defaults of
        // the type stand.
        if (mBitRateMode != -1) {
            s.bit_rate_mode = mBitRateMode;
            // Mode 1 is the constant rate: the average is also made the maximum, so an average of
            // 8000000 gives 8000000 in all three fields. The other modes take the three rates
            // separately.
            if (mBitRateMode == 1) {
                s.vbr = 0;
                if (mAvg > 1)
                    s.bit_rate = s.max_bit_rate = s.avg_bit_rate_2 = mAvg;
            } else {
                s.vbr = 1;
                bitRates();
            }
        }
        if (mClosedGop != -1)
            s.closed_gop_interval = mClosedGop;
        if (mMsPrecision != -1)
            s.motion_search_quality = static_cast<std::uint8_t>(mMsPrecision);
        s.M = mGopM;
        s.N = mGopN;
        if (mVideoType == 2) {
            if (mProfile != -1)
                s.profile = mProfile;
            // Comes after the profile, which selects the table of bounds.
            s.level = level();
            if (mChroma != -1)
                s.chroma_format = mChroma;
            if (mDcPrecision != -1)
                s.intra_dc_precision = mDcPrecision;
        }
    } else if (mVideoType == 8 || mVideoType == 10 || mVideoType == 11 || mVideoType == 19 || mVideoType == 50 ||
               Hdv()) {
        // These types take profile, rates, level, motion search and GOP structure from the clip.
        // Its chroma format, DC precision, closed GOP interval and bit rate mode are not applied
        // and stay as the defaults have them.
        if (mProfile != -1)
            s.profile = mProfile;
        bitRates();
        s.level = level();
        if (mMsPrecision != -1)
            s.motion_search_quality = static_cast<std::uint8_t>(mMsPrecision);
        s.M = mGopM;
        s.N = mGopN;
    }
    // The global settings come last and so override the clip.
    if (settings.motionSearchQuality >= 0)
        s.motion_search_quality = static_cast<std::uint8_t>(settings.motionSearchQuality);
    if (settings.prefiltering >= 0)
        s.prefilter = settings.prefiltering;
    int frame = 0;
    bool drop = false;
    // The encoder counts its own timecodes from this frame number. Without a start timecode, or
    // with one that cannot be converted, the default start is kept. CopyOut() later replaces these
    // codes in a multiplex where the clip supplies one per picture.
    if (mStartTimecode != -1 && OmekIo::TcToFrame(&frame, &drop, mStartTimecode, exact)) {
        s.tc_start_frame = frame;
        s.drop_frame_tc = drop ? 1 : 0;
    }
    // The defaults above were those of MPEG_HDV_HD1. The type is switched only now, so that the
    // check and the encoder see the new one.
    if (Hdv())
        s.video_type = MPEG_HDV_HD2;
    if (mpegOutVideoChkSettings(&McSdkGetResource, &s, 2, nullptr) != 0) {
        ENC_ERROR("MpegEnc::NewEncoder() - mpegOutVideoChkSettings() failed");
        return false;
    }
    const int frames = mrClip.mClipCount > 0 ? static_cast<int>(mrClip.mClipCount) : 0;
    mpEncoder = mpegOutVideoNew(&McSdkGetResource, &s, 0, -1, 0, frames);
    if (!mpEncoder) {
        ENC_ERROR("MpegEnc::NewEncoder() - mpegOutVideoNew() failed");
        return false;
    }
    if (mMode == kMultiplex) {
        // The ring keeps this object as its owner, which is how the two static hooks find their
        // way back to it.
        mpVideoRing = McRingBufstreamNew(0x800000, 0x200001, this);
        if (!mpVideoRing) {
            ENC_ERROR("MpegEnc::NewEncoder() - pVBufstream == NULL");
            return false;
        }
        // The original functions are kept because the hooks forward to them. The input end is what
        // the muxer reads from and gets the timecode hook; the output end is what the encoder
        // writes to and gets the time stamp hook. Both are in place before the encoder or the
        // muxer receives the ring.
        mpOrigCopybytes = mpVideoRing->input.copybytes;
        mpVideoRing->input.copybytes = &MpegEnc::GopTimecodeHook;
        mpOrigVideoAux = mpVideoRing->output.auxinfo;
        mpVideoRing->output.auxinfo = &MpegEnc::VideoUnitHook;
        if (mpegOutVideoInit(mpEncoder, &mpVideoRing->output, 0, nullptr) != 0) {
            ENC_ERROR("MpegEnc::NewEncoder() - mpegOutVideoInit() 1 failed");
            return false;
        }
    } else {
        RefreshName();
        const std::u16string wide = McUtf8ToUtf16(mFileName);
        // An empty result covers both a missing name and one that could not be converted; longer
        // paths than 1024 UTF-16 units are refused too.
        if (wide.empty() || wide.size() > 1024) {
            ENC_ERROR("MpegEnc::NewEncoder() - could not convert filename to unicode");
            return false;
        }
        mpEsFile = open_file_buf_write(wide.c_str(), 64 << 10, &BufstreamMessage);
        if (!mpEsFile) {
            ENC_ERROR("MpegEnc::NewEncoder() - open_file_buf_write() failed");
            return false;
        }
        if (mpegOutVideoInit(mpEncoder, mpEsFile, 0, nullptr) != 0) {
            ENC_ERROR("MpegEnc::NewEncoder() - mpegOutVideoInit() 2 failed");
            return false;
        }
    }
    return true;
}


// A multiplex gets one encoder and one ring for each stream, in pairs of channels, or all mono
// when the count is odd: 6 channels make 3 stereo streams, 5 make 5 mono ones, with 32 streams at
// most. Audio alone is one mono or stereo stream written to the file.
bool MpegEnc::NewMpegAudioEncoder()
{
    // The three sampling rates of MPEG-1 audio.
    if (mAFrequency != 32000 && mAFrequency != 44100 && mAFrequency != 48000) {
        ENC_ERROR("MpegEnc::NewMpegAudioEncoder() - this samplerate is not supported");
        return false;
    }
    if (mAChannels <= 0) {
        ENC_ERROR("MpegEnc::NewMpegAudioEncoder() - mEncoderParam.AChannels <= 0");
        return false;
    }
    mpeg_a_settings s;
    mpegOutAudioDefaults(&s, mAType);
    s.audio_layer = mAType;
    const bool mono = (mAChannels & 1) != 0;
    s.audio_mode = mono ? MPEG_AUDIO_MONO : MPEG_AUDIO_STEREO;
    // An index from the clip is taken as it is. Otherwise the default is capped at 10 for mono
    // Layer II, which is 192 kbit/s: the standard does not allow the higher rates of that layer
    // with a single channel.
    if (mABitRateIndex >= 1)
        s.bitrate_index = mABitRateIndex;
    else if (mAType == 2 && mono)
        s.bitrate_index = std::min(s.bitrate_index, 10);
    if (mMode == kMultiplex) {
        const int per = mono ? 1 : 2;
        const int streams = std::min(32, mAChannels / per);
        // The same origin and 27 MHz clock as the video, which VideoUnitHook() moves to start at
        // 0. A different origin here would shift the sound against the picture.
        s.start_time = kStartTime27;
        s.clock = 27000000;
        for (int i = 0; i < streams; ++i) {
            mpegaenc_tt* e = mpegOutAudioNew(&McSdkGetResource, &s, 0, -1, mAFrequency);
            if (!e) {
                ENC_ERROR("MpegEnc::NewMpegAudioEncoder() - mpegOutAudioNew() failed");
                return false;
            }
            // Stored before anything else can fail, so that EndStreams() frees it. Encoders,
            // channel counts and rings are matched by index in SaveAudioFrames() and NewMuxer(),
            // so the three lists must grow in step.
            mMpegAudio.push_back(e);
            mStreamChannels.push_back(per);
            McRingBufstream* ring = McRingBufstreamNew(1 << 20, 4097, this);
            if (!ring) {
                ENC_ERROR("MpegEnc::NewMpegAudioEncoder() - pABufstream == NULL");
                return false;
            }
            mAudioRings.push_back(ring);
            if (mpegOutAudioInit(e, &ring->output) != 0) {
                ENC_ERROR("MpegEnc::NewMepgAudioEncoder() - mpegOutAudioInit() failed");
                return false;
            }
        }
        return true;
    }
    mpegaenc_tt* e = mpegOutAudioNew(&McSdkGetResource, &s, 0, -1, mAFrequency);
    if (!e) {
        ENC_ERROR("MpegEnc::NewMpegAudioEncoder() - mpegOutAudioNew() failed");
        return false;
    }
    mMpegAudio.push_back(e);
    mStreamChannels.push_back(mono ? 1 : 2);
    RefreshName();
    const std::u16string wide = McUtf8ToUtf16(mFileName);
    if (wide.empty() || wide.size() > 1024) {
        ENC_ERROR("MpegEnc::NewMepgAudioEncoder() - could not convert filename to unicode");
        return false;
    }
    mpEsFile = open_file_buf_write(wide.c_str(), 32 << 10, &BufstreamMessage);
    if (!mpEsFile) {
        ENC_ERROR("MpegImp::NewMpegAudioEncoder() - open_file_buf_write() failed");
        return false;
    }
    if (mpegOutAudioInit(e, mpEsFile) != 0) {
        ENC_ERROR("MpegImp::NewMpegAudioEncoder() - mpegOutVideoInit() for audio only failed");
        return false;
    }
    return true;
}

// Works like NewMpegAudioEncoder() for the uncompressed types: 10 is AES3, 4 is LPCM. In a
// multiplex the channels are first divided into streams and each stream gets its encoder and ring.
bool MpegEnc::NewPcmAudioEncoder()
{
    if (mAFrequency != 48000 && mAFrequency != 96000) {
        ENC_ERROR("MpegEnc::NewMpegAudioEncoder() - this samplerate is not supported");
        return false;
    }
    if (mAChannels <= 0) {
        ENC_ERROR("MpegEnc::NewPcmAudioEncoder() - mEncoderParam.AChannels <= 0");
        return false;
    }
    const bool aes3 = mAType == 10;
    pcm_a_settings s;
    pcmOutAudioDefaults(&s, aes3 ? PCM_DEFAULTS_AES3 : PCM_DEFAULTS_LPCM);
    // A code, not a number of bits: 0, 1 and 2 stand for 16, 20 and 24. SaveAudioFrames() packs
    // the samples and NewMuxer() computes the bit rate from the stored copy.
    s.sample_size = mABits >= 24 ? 2 : mABits >= 20 ? 1 : 0;
    if (!aes3 && s.sample_size == 1)
        s.sample_size = 2;  // DVD LPCM carries 20-bit samples in 24
    mPcmSampleSize = s.sample_size;
    double exact = 0;
    // Set here as well as in NewEncoder(), because audio alone and pass-through of coded frames
    // never create a video encoder, and both the PCM encoder and an AES3 stream in the muxer need
    // the code.
    mFrameRateCode = FrameRateCode(mFrameRate, &exact);
    std::vector<int> layout;
    if (mMode == kMultiplex) {
        if (aes3) {
            // An AES3 stream holds up to 8 channels: 10 channels become streams of 8 and 2.
            for (int left = mAChannels; left > 0; left -= 8)
                layout.push_back(std::min(8, left));
        } else {
            // LPCM goes out in pairs, or in mono streams when the number of channels is odd.
            const int per = (mAChannels & 1) ? 1 : 2;
            for (int i = 0; i < mAChannels / per; ++i)
                layout.push_back(per);
        }
        // Channels that would fall into a 33rd or later stream are not written.
        if (layout.size() > 32)
            layout.resize(32);
        s.start_time = kStartTime27;
        s.clock = 27000000;
        for (int j : layout) {
            if (j <= 0 || j > 8) {
                ENC_ERROR("MpegEnc::NewPcmAudioEncoder - j <= 0 || j > (sizeof( pcmChannels ) / sizeof( pcmChannels[ 0 ] )");
                return false;
            }
            s.channels = j;
            s.channel_layout = j - 1;
            pcmaenc_tt* e = pcmOutAudioNew(&McSdkGetResource, &s, 0, -1, mFrameRateCode, mAFrequency);
            if (!e) {
                ENC_ERROR("MpegEnc::NewPcmAudioEncoder() - pcmOutAudioNew() failed");
                return false;
            }
            mPcmAudio.push_back(e);
            mStreamChannels.push_back(j);
            McRingBufstream* ring = McRingBufstreamNew(4 << 20, 4097, this);
            if (!ring) {
                ENC_ERROR("MpegEnc::NewPcmAudioEncoder() - pABufstream == NULL");
                return false;
            }
            mAudioRings.push_back(ring);
            if (pcmOutAudioInit(e, &ring->output) != 0) {
                ENC_ERROR("MpegEnc::NewPcmAudioEncoder() - pcmOutAudioInit() failed");
                return false;
            }
        }
        return true;
    }
    // Without a multiplexer there is just one stream, so all channels have to fit into it.
    if ((aes3 && mAChannels > 8) || (!aes3 && mAChannels > 2)) {
        ENC_ERROR("MpegEnc::NewPcmAudioEncoder - Too more channels for audio only mode (max channels number for "
                  "elementary stream: LPCM <= 2, AES3 302M <= 8)");
        return false;
    }
    s.channels = mAChannels;
    s.channel_layout = mAChannels - 1;
    pcmaenc_tt* e = pcmOutAudioNew(&McSdkGetResource, &s, 0, -1, mFrameRateCode, mAFrequency);
    if (!e) {
        ENC_ERROR("MpegEnc::NewPcmAudioEncoder() - pcmOutAudioNew() for audio only failed");
        return false;
    }
    mPcmAudio.push_back(e);
    mStreamChannels.push_back(mAChannels);
    RefreshName();
    const std::u16string wide = McUtf8ToUtf16(mFileName);
    if (wide.empty() || wide.size() > 1024) {
        ENC_ERROR("MpegEnc::NewPcmAudioEncoder() - could not convert filename to unicode");
        return false;
    }
    mpEsFile = open_file_buf_write(wide.c_str(), 1 << 20, &BufstreamMessage);
    if (!mpEsFile) {
        ENC_ERROR("MpegImp::NewPcmAudioEncoder() - open_file_buf_write() failed");
        return false;
    }
    if (pcmOutAudioInit(e, mpEsFile) != 0) {
        ENC_ERROR("MpegImp::NewPcmAudioEncoder() - mpegOutVideoInit() for audio only failed");
        return false;
    }
    return true;
}

// Must follow the audio encoders and the creation of the video ring, since it adds a stream for
// each ring it finds. The muxer keeps reading through those rings, so they have to outlive it.
bool MpegEnc::NewMuxer()
{
    mpeg_m_settings s;
    // AES3 audio and HDV call for a transport stream whatever the video type is.
    mpegOutMuxDefaults(&s, mAType == 10 ? MPEG_MUX_TS : (Hdv() ? MPEG_MUX_TS : mVideoType));
    if (Hdv())
        s.hdv = 1;
    mpMuxer = mpegOutMuxNew(&McSdkGetResource, &s);
    if (!mpMuxer) {
        ENC_ERROR("MpegEnc::NewMuxer() - mpegOutMuxNew() failed");
        return false;
    }
    RefreshName();
    const std::u16string wide = McUtf8ToUtf16(mFileName);
    if (wide.empty() || wide.size() > 1024) {
        ENC_ERROR("MpegEnc::NewMuxer() - could not convert filename to unicode");
        return false;
    }
    mpMuxFile = open_file_buf_write(wide.c_str(), 1 << 20, &BufstreamMessage);
    if (!mpMuxFile) {
        ENC_ERROR("MpegEnc::NewMuxer() - pMBufstream == NULL");
        return false;
    }
    std::uint8_t zero[80] = {};
    if (mpegOutMuxInitStream(mpMuxer, zero, mpMuxFile) == MPEG_MUX_ERROR) {
        ENC_ERROR("MpegEnc::NewMuxer() - mpegOutMuxInitStream() failed");
        return false;
    }
    if (mpegOutMuxChkSettings(&McSdkGetResource, &s, 2, nullptr) != 0) {
        ENC_ERROR("MpegEnc::NewMuxer() - mpegOutVideoChkSettings() failed");
        return false;
    }
    for (std::size_t i = 0; i < mAudioRings.size(); ++i) {
        mux_stream_settings st{};
        // Numbers the audio streams upwards from 482 in ring order; the video stream below takes
        // 481, so they do not collide.
        st.stream_number = static_cast<int>(482 + i);
        st.buffer_size = 128 << 10;
        st.channels = mStreamChannels[i];
        st.frequency = mAFrequency;
        if (mAType == 4 || mAType == 10) {
            // AES3 in a transport stream adds 4 bits to each sample. Two channels of 24 bits at
            // 48000 Hz are therefore declared as 2 * 48000 * 28 = 2688000 bits a second, against
            // 2304000 for LPCM.
            static const int kAesWord[3] = {20, 24, 28};
            const int bits = mPcmSampleSize == 0 ? 16 : mPcmSampleSize == 1 ? 20 : 24;
            const int word = mAType == 10 ? kAesWord[mPcmSampleSize] : bits;
            st.kind = mAType == 10 ? MUX_STREAM_AES3 : MUX_STREAM_LPCM;
            st.buffer_size_2 = 4 << 20;
            st.bit_rate = st.channels * mAFrequency * word;
            st.bits = bits;
            if (mAType == 10)
                st.frame_rate_code = mFrameRateCode;
        } else {
            st.kind = MUX_STREAM_MPEG_AUDIO;
            st.bits = 16;
        }
        if (mpegOutMuxAddStream(mpMuxer, &st, &mAudioRings[i]->input) == MPEG_MUX_ERROR) {
            ENC_ERROR("MpegEnc::NewMuxer() - mpegOutMuxAddStream() audio failed");
            return false;
        }
    }
    if (mpVideoRing) {
        mux_stream_settings st{};
        st.stream_number = 481;
        st.kind = MUX_STREAM_VIDEO;
        st.buffer_size = 64 << 10;
        st.mpeg1 = mpegIsMpeg1Type(mVideoType) ? 1 : 0;
        if (mpegOutMuxAddStream(mpMuxer, &st, &mpVideoRing->input) == MPEG_MUX_ERROR) {
            ENC_ERROR("MpegEnc::NewMuxer() - mpegOutMuxAddStream() video failed");
            return false;
        }
    }
    return true;
}

// Stands in for the function with which the encoder describes its output to the video ring. It
// changes the time stamps of access units in place and forwards every message, so other kinds pass
// through as they came.
int MpegEnc::VideoUnitHook(bufstream_tt* bs, std::uint32_t offset, std::uint32_t id, void* ptr, std::uint32_t size)
{
    auto* ring = static_cast<McRingBufstream*>(bs->state);
    auto* self = ring ? static_cast<MpegEnc*>(ring->owner) : nullptr;
    if (!self || !self->mpOrigVideoAux)
        return 0;
    if (id == MPEG_AUX_ACCESS_UNIT && ptr && size >= sizeof(mpeg_au_info)) {
        // The encoder stamps its first picture later than 0 (by its
        // reordering delay, so that no decoding time is negative): the
        // first picture, which it presents first, moves to 0.
        mpeg_au_info info;
        // Copied out and back, because the untyped pointer gives no promise of alignment.
        std::memcpy(&info, ptr, sizeof info);
        if (!self->mVideoOriginKnown) {
            self->mVideoOriginKnown = true;
            // The first unit fixes the shift for the whole stream. If its pts is 2160000, a later
            // unit with pts 3240000 goes out at 1080000, one frame at 25 frames a second. The dts
            // moves by the same amount, so the distance between the two is kept.
            self->mVideoOrigin = info.pts - kStartTime27;
        }
        info.pts -= self->mVideoOrigin;
        info.dts -= self->mVideoOrigin;
        std::memcpy(ptr, &info, sizeof info);
    }
    return self->mpOrigVideoAux(bs, offset, id, ptr, size);
}

// Called when the muxer takes bytes out of the video ring. Without an owner nothing is copied and
// 0 is returned.
std::uint32_t MpegEnc::GopTimecodeHook(bufstream_tt* bs, std::uint8_t* ptr, std::uint32_t count)
{
    auto* ring = static_cast<McRingBufstream*>(bs->state);
    auto* self = ring ? static_cast<MpegEnc*>(ring->owner) : nullptr;
    std::uint32_t result = 0;
    if (!self || !self->CopyOut(bs, ptr, count, &result))
        return result;
    return result;
}

// Fetches the bytes with the original function, then overwrites the timecode of a GOP header in
// the copy the muxer receives. The result is the number of bytes copied, and stays valid when no
// picture could be parsed.
bool MpegEnc::CopyOut(bufstream_tt* bs, std::uint8_t* ptr, std::uint32_t count, std::uint32_t* result)
{
    // PutFrame() appends to the same timecode queue under this lock; the muxer's reads need not
    // come from the thread that delivers pictures.
    std::lock_guard<std::mutex> guard(mLock);
    if (!mpOrigCopybytes) {
        ENC_TRACE(0, "!p_encoder->mpOrigCopybytes");
        *result = 0;
        return false;
    }
    *result = mpOrigCopybytes(bs, ptr, count);
    int type = 0, reference = 0;
    bool sequence = false, gopHeader = false;
    GopTimeCode gop{};
    // Bytes that do not parse as a picture are still delivered, and use up no timecode.
    if (!Mpeg2ParseFrameInfo(static_cast<int>(*result), ptr, &type, &reference, &sequence, &gopHeader, &gop)) {
        ENC_TRACE(0, "MpegFrameInfo() failed");
        return true;
    }
    // One entry is dropped for each picture, but only a GOP header is given one. With GOPs of 12,
    // twelve entries are gone when the second header arrives, so the front is the timecode of the
    // 13th picture delivered. When the queue is empty the encoder's own timecode stays.
    if (!mTimecodes.empty()) {
        if (gopHeader) {
            int h, m, s, f;
            bool drop;
            DecodeBcdTimecode(mTimecodes.front(), &h, &m, &s, &f, &drop);
            Mpeg2SetGopTimeCode(static_cast<int>(*result), ptr, h, m, s, f, drop);
        }
        mTimecodes.pop_front();
    }
    return true;
}

// Takes one of three ways: a coded frame with a wrap context goes through the transwrapping, one
// without goes directly to the muxer, and a raw picture is adapted and encoded. Each accepted
// frame adds one to mEncodedVideoFrames, which sets the length of the sound at the end.
bool MpegEnc::PutFrame(OmekMpeg& clip, const std::uint8_t* buffer, int size)
{
    if (!buffer || size <= 0) {
        ENC_ERROR("MpegEnc::PutFrame - invalid parameter(s)");
        return false;
    }
    if (mFinished) {
        ENC_ERROR("MpegEnc::PutFrame - the writing has ended");
        return false;
    }
    if (FilesFailed()) {
        ENC_ERROR("MpegEnc::PutFrame - a write of the file failed");
        return false;
    }
    // Queued before the picture is encoded, so that CopyOut() finds the timecode when the
    // picture's bytes reach the muxer.
    if (clip.mTimeCode != -1) {
        std::lock_guard<std::mutex> guard(mLock);
        mTimecodes.push_back(clip.mTimeCode);
    }
    const std::uint8_t* picture = buffer;
    int width = clip.mX, height = clip.mY;
    if (Hdv() && width == 1920 && height == 1080) {
        if (!clip.mVideo.mBypassCodec) {
            // The caller's buffer is const and the scaling works in place, so it runs on a copy of
            // 1920 * 2 = 3840 bytes a line. A shorter input is filled up with zeros.
            mScratch.assign(buffer, buffer + std::min(size, 3840 * 1080));
            mScratch.resize(3840 * 1080);
            if (!DownscaleUyvy1920To1440(mScratch.data(), mScratch.data(), 1920, 1080)) {
                ENC_ERROR("MpegEnc::PutFrame - DownscaleUyvy1920To1440() failed");
                return false;
            }
            picture = mScratch.data();
        }
        // Applies to pass-through as well, although no picture is scaled there.
        width = 1440;
    }
    if (clip.mVideo.mBypassCodec && clip.mpWrapContext) {
        // A source frame that is passed through or, around cuts, re-encoded.
        if (!mpTranswrappingSupport) {
            int frame = 0;
            bool drop = false;
            // Only on the first such frame: a timecode that cannot be converted stops it before
            // the transwrapping object is made.
            if (clip.mTimeCode != -1 && !OmekIo::TcToFrame(&frame, &drop, clip.mTimeCode, clip.mFrameRate)) {
                ENC_ERROR("MpegEnc::PutFrame - !OmekIo::TcToFrame(...)");
                return false;
            }
            mpTranswrappingSupport = OmekTranswrapMpeg::NewForClip(clip, false);
        }
        if (!mpTranswrappingSupport) {
            ENC_ERROR("MpegEnc::PutFrame - !(mrClip.mpTranswrappingSupport && mrClip.mpWrapContext)");
            return false;
        }
        if (!mpTranswrappingSupport->PushFrame(buffer, size, *clip.mpWrapContext, {clip.mTimeCode, clip.mUserBits})) {
            ENC_ERROR("MpegEnc::PutFrame - mTranswrappingSupport.PutCompressedFrame() failed");
            return false;
        }
        // One pushed frame need not give one back: frames can be held until later ones arrive, and
        // several may then come out together.
        if (!PutTranswrappedFrames(false)) {
            ENC_ERROR("MpegEnc::PutFrame - PutTranswrappedFrames() failed");
            return false;
        }
        // Counts source frames pushed, not frames popped. The two agree in time only after the
        // flush in Finish().
        ++mEncodedVideoFrames;
        return true;
    }
    if (clip.mVideo.mBypassCodec) {
        if (!PutCompressedFrame(buffer, size, clip.mTimeCode)) {
            ENC_ERROR("MpegEnc::PutFrame - PutCompressedFrame() failed");
            return false;
        }
        ++mEncodedVideoFrames;
        return true;
    }
    // Computed after the width may have changed to 1440, so that it matches the scaled copy.
    int pitch = OmekIo::GetLinePitch(clip.mPixel, width);
    if ((mVideoType == 2 || mVideoType == 50) && height == 486) {
        picture += 2 * pitch;  // the first two lines are not coded
        // Of 486 lines, 2 at the top and 4 at the bottom are left out. Skipping an even number at
        // the top keeps each line in its field.
        height = 480;
    }
    if (clip.mAvidProxy && width == 640 && mFourCC == MPEG_FOURCC_UYVY) {
        // Centres 640 pixels in a line of 720 with 40 black ones on each side. At 2 bytes a pixel
        // that is 80 + 1280 + 80 = 1440 bytes, so the right border starts at 1360. In UYVY order
        // black is 128 for chroma and 16 for luma.
        std::vector<std::uint8_t> padded(static_cast<std::size_t>(height) * 1440);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* d = padded.data() + static_cast<std::size_t>(y) * 1440;
            for (int x = 0; x < 80; x += 2) {
                d[x] = 128, d[x + 1] = 16;
                d[1360 + x] = 128, d[1360 + x + 1] = 16;
            }
            std::memcpy(d + 80, picture + static_cast<std::size_t>(y) * pitch, 1280);
        }
        mScratch.swap(padded);
        picture = mScratch.data();
        width = 720;
        pitch = 1440;
    }
    if (!mpEncoder) {
        // The first picture fixes the coded size, unless SaveAudioFrames() came earlier and took
        // it from the clip. It has to be known before Init(), because NewEncoder() reads it.
        if (mWidth == 0) {
            mWidth = width;
            mHeight = height;
            mPitch = pitch;
            mFrameSize = pitch * height;
        }
        if (!mInitialised)
            Init();
    }
    // Also catches a failed Init(), which frees the encoder again, and a writer for audio alone,
    // which never has one.
    if (!mpEncoder) {
        ENC_ERROR("MpegEnc::PutFrame() - !pEncoder");
        return false;
    }
    if (size < mFrameSize && picture == buffer) {
        ENC_ERROR("MpegEnc::PutFrame() - VBufferSize > buffer_size");
        return false;
    }
    const int rc = mpegOutVideoPutFrame(mpEncoder, picture, pitch, width, height, mFourCC, 0, nullptr);
    if (rc != 0) {
        GlobalOmekLog.Log(OmekLogTrace, rc,
                          OMEK_MPEG_SOURCE "MpegEnc::PutFrame - mpegOutVideoPutFrame() failed! See 'mInt' for return code.");
        return false;
    }
    ++mEncodedVideoFrames;
    if (FilesFailed()) {
        ENC_ERROR("MpegEnc::PutFrame - a write of the file failed");
        return false;
    }
    return true;
}

// Moves all frames that are ready from the transwrapping to the muxer. An empty frame from
// PopFrame() means that there are no more for now; with flush set, those held back are asked for
// too.
bool MpegEnc::PutTranswrappedFrames(bool flush)
{
    // Two bytes a pixel, the size of an uncompressed 4:2:2 picture: 1920 x 1080 allows 4147200
    // bytes. The check below keeps the cast to int in range.
    const long long capacity = 2LL * mrClip.mX * mrClip.mY;  // the largest frame taken
    if (capacity <= 0 || capacity > 0x7fffffffLL) {
        ENC_ERROR("MpegEnc::PutTranswrappedFrames - scratch.Request() failed");
        return false;
    }
    // A member, so that its memory is reused from frame to frame.
    std::vector<std::uint8_t>& frame = mTranswrapScratch;
    for (;;) {
        OmekTranswrapMpeg::UserData timecode{-1, -1};
        if (!mpTranswrappingSupport->PopFrame(&frame, static_cast<int>(capacity), &timecode, flush)) {
            ENC_ERROR("MpegEnc::PutTranswrappedFrames - !mpTranswrappingSupport->GetCompressedFrame() failed");
            return false;
        }
        if (frame.empty())
            return true;
        // The frame is already this object's own, so the timecode can be written into it without
        // another copy.
        if (!PutOwnCompressedFrame(frame.data(), static_cast<int>(frame.size()), timecode.first)) {
            ENC_ERROR("MpegEnc::PutTranswrappedFrames - PutCompressedFrame() failed");
            return false;
        }
    }
}

// Copies the frame first, since the timecode is patched into the data and the caller's buffer is
// const. Running out of memory becomes an ordinary failure instead of an exception.
bool MpegEnc::PutCompressedFrame(const std::uint8_t* buffer, int size, int timecode)
{
    if (!buffer || size <= 0) {
        ENC_ERROR("MpegEnc::PutCompressedFrame - !pBuffer || size <= 0");
        return false;
    }
    try {
        mCompressedScratch.assign(buffer, buffer + size);
    } catch (const std::bad_alloc&) {
        ENC_ERROR("MpegEnc::PutCompressedFrame - no memory for the frame");
        return false;
    }
    return PutOwnCompressedFrame(mCompressedScratch.data(), size, timecode);
}

// Writes a coded frame into the video ring and may change the GOP timecode inside buffer. The
// first call builds the muxer if there is none, and the frame rate as a fraction; this needs
// multiplex mode.
bool MpegEnc::PutOwnCompressedFrame(std::uint8_t* buffer, int size, int timecode)
{
    if (!buffer || size <= 0) {
        ENC_ERROR("MpegEnc::PutCompressedFrame - !pBuffer || size <= 0");
        return false;
    }
    // The two conditions differ when audio came first: Init() has then built the muxer already,
    // and only the fraction and the counters are set up.
    if (!mpMuxer || mRateNum <= 0) {
        if (mMode != kMultiplex) {
            ENC_ERROR("MpegEnc::PutCompressedFrame - Failed to create mpMuxer! GetMuxer() returned null!");
            return false;
        }
        if (!mpMuxer) {
            // The compressed stream goes straight into the multiplexer.
            mpVideoRing = McRingBufstreamNew(0x800000, 0x200001, this);
            // The audio encoders come before the muxer, as in Init(), because NewMuxer() attaches
            // their rings.
            if (!mpVideoRing || !((mAType == 1 || mAType == 2)   ? NewMpegAudioEncoder()
                                  : (mAType == 4 || mAType == 10) ? NewPcmAudioEncoder()
                                                                  : true) ||
                !NewMuxer()) {
                ENC_ERROR("MpegEnc::PutCompressedFrame - Failed to create mpMuxer! GetMuxer() returned null!");
                return false;
            }
            // Keeps SaveAudioFrames() from calling Init(), which would add a video encoder to a
            // stream that needs none.
            mInitialised = true;
        }
        mCompressedFrames = mGopIndex = 0;
        const double f = mFrameRate;
        if (f <= 0) {
            ENC_ERROR("MpegEnc::PutCompressedFrame - Invalid frame rate!");
            return false;
        }
        const int n = static_cast<int>(std::lround(f));
        const double ratio = n / f;
        // Finds the rates of the 1000/1001 family: 29.97 rounds to 30, the ratio is about 1.001,
        // and the result is 30000/1001. For 25 the ratio is 1 and the result 25/1.
        if (ratio >= 1.0005 && ratio <= 1.0015) {
            mRateNum = n * 1000;
            mRateDen = 1001;
        } else {
            mRateNum = n;
            mRateDen = 1;
        }
        // A rate below 0.5 rounds to 0 and is refused here, before it could be a divisor below.
        if (mRateNum < 1 || mRateDen < 1) {
            ENC_ERROR("MpegEnc::PutCompressedFrame - Invalid frame rate rational value!");
            return false;
        }
    }
    std::uint8_t* const frame = buffer;
    int type = 0, reference = 0;
    bool sequence = false, gopHeader = false;
    GopTimeCode gop{};
    if (!Mpeg2ParseFrameInfo(size, frame, &type, &reference, &sequence, &gopHeader, &gop)) {
        ENC_ERROR("MpegEnc::PutCompressedFrame - !mediacodecs::VideoStreamParserIf::MpegFrameInfo() failed!");
        return false;
    }
    if (gopHeader) {
        // The temporal reference starts again at each GOP header, so the frames coded before it
        // give the base for the presentation times.
        mGopIndex = mCompressedFrames;
        // Only a GOP header can carry a timecode; for other frames the argument has no effect.
        if (timecode != -1) {
            int h, m, s, f;
            bool drop;
            DecodeBcdTimecode(timecode, &h, &m, &s, &f, &drop);
            Mpeg2SetGopTimeCode(size, frame, h, m, s, f, drop);
        }
    }
    mpeg_au_info info{};
    info.length = static_cast<std::uint32_t>(size);
    info.picture_type = static_cast<std::uint16_t>(type);
    info.header_flags = static_cast<std::uint16_t>((sequence ? MPEG_AU_SEQUENCE_HEADER : 0) |
                                                   (gopHeader ? MPEG_AU_GOP_HEADER : 0));
    // At 25 frames a second a frame is 1080000 ticks. An I-picture with reference 2 in a GOP that
    // starts at frame 12 gets pts 14 * 1080000 = 15120000 and dts 12960000. Multiplying the whole
    // count before dividing keeps rounding from adding up: at 30000/1001 one frame is exactly
    // 900900.
    info.pts = (mGopIndex + reference) * mRateDen * 27000000LL / mRateNum;
    info.dts = mCompressedFrames * mRateDen * 27000000LL / mRateNum;
    ++mCompressedFrames;
    // These time stamps count from 0 already: they pass the encoder's hook.
    bufstream_tt* out = &mpVideoRing->output;
    // The hook is there only when NewEncoder() made the ring; a ring made above still has its
    // plain function.
    auto* aux = mpOrigVideoAux ? mpOrigVideoAux : out->auxinfo;
    // The bytes go in first, then the message that describes them. A short copy or a negative
    // answer counts as refused.
    if (out->copybytes(out, frame, static_cast<std::uint32_t>(size)) != static_cast<std::uint32_t>(size) ||
        aux(out, 0, MPEG_AUX_ACCESS_UNIT, &info, sizeof info) < 0) {
        ENC_ERROR("MpegEnc::PutCompressedFrame - the multiplexer refused the frame");
        return false;
    }
    return true;
}

// Takes n sample frames of c interleaved channels, each sample a 32-bit integer with its
// significant bits at the top, and gives each stream its share in channel order. channelOffset and
// allocated are in bytes, hence the division by 4.
bool MpegEnc::SaveAudioFrames(int n, int c, const int* input, int channelOffset, int allocated, OmekMpeg& clip)
{
    if (!input || n <= 0) {
        ENC_ERROR("MpegEnc::SaveAudioFrames - invalid parameter(s)");
        return false;
    }
    if (static_cast<std::int64_t>(allocated) < static_cast<std::int64_t>(n) * clip.mAudio.mChannels * 4) {
        ENC_ERROR("MpegEnc::SaveAudioFrames - allocated < overall_samples * 4!");
        return false;
    }
    if (mFinished) {
        ENC_ERROR("MpegEnc::SaveAudioFrames - the writing has ended");
        return false;
    }
    if (FilesFailed()) {
        ENC_ERROR("MpegEnc::SaveAudioFrames - a write of the file failed");
        return false;
    }
    if (!mInitialised) {
        // Sound may arrive before the first picture. The size then comes from the clip, since
        // Init() also builds the video encoder in a multiplex.
        if (mWidth == 0 && mMode != kAudioOnly) {
            mWidth = Hdv() ? 1440 : clip.mX;
            mHeight = Hdv() ? 1080 : clip.mY;
            mPitch = OmekIo::GetLinePitch(clip.mPixel, mWidth);
            mFrameSize = mPitch * mHeight;
        }
        if (!Init()) {
            if (mAType == 4 || mAType == 10)
                ENC_ERROR("MpegEnc::SaveAudioFrames - GetPcmAudioEncoder() failed");
            else
                ENC_ERROR("MpegEnc::SaveAudioFrames - GetMpegAudioEncoder() failed");
            return false;
        }
    }
    int required = 0;
    for (int k : mStreamChannels)
        required += k;
    // A multiplex needs input for all of its streams. For audio alone, channels the input lacks
    // are written as zeros in the loop below.
    if (mMode == kMultiplex && required + channelOffset / 4 > c) {
        ENC_ERROR("MpegEnc::SaveAudioFrames - input channel number < required channel number");
        return false;
    }
    const bool pcm = mAType == 4 || mAType == 10;
    // MPEG audio encoders are fed 16 bits. 20-bit samples travel in 3 bytes, like 24-bit ones.
    const int bits = pcm ? (mPcmSampleSize == 0 ? 16 : mPcmSampleSize == 1 ? 20 : 24) : 16;
    const int bytes = bits > 16 ? 3 : 2;
    int offset = channelOffset / 4;
    std::vector<std::uint8_t> blob;
    for (std::size_t i = 0; i < mStreamChannels.size(); ++i) {
        const int k = mStreamChannels[i];
        blob.assign(static_cast<std::size_t>(bytes) * k * n, 0);
        for (int s = 0; s < n; ++s)
            for (int ch = 0; ch < k; ++ch) {
                const int from = offset + ch;
                const std::uint32_t v = from < c ? static_cast<std::uint32_t>(input[static_cast<std::size_t>(s) * c + from]) : 0;
                std::uint8_t* d = &blob[(static_cast<std::size_t>(s) * k + ch) * bytes];
                // Keeps the top bits in little-endian order: 0x12345678 becomes 34 12 for 16 bits,
                // 56 34 12 for 24, and 50 34 12 for 20, where the lowest four bits are cleared.
                if (bytes == 2) {
                    d[0] = static_cast<std::uint8_t>(v >> 16);
                    d[1] = static_cast<std::uint8_t>(v >> 24);
                } else {
                    const std::uint32_t m = bits == 20 ? (v & 0xFFFFF000u) : v;
                    d[0] = static_cast<std::uint8_t>(m >> 8);
                    d[1] = static_cast<std::uint8_t>(m >> 16);
                    d[2] = static_cast<std::uint8_t>(m >> 24);
                }
            }
        const std::uint32_t count = static_cast<std::uint32_t>(blob.size());
        // Starts as a failure, so a stream without an encoder at its index is reported rather than
        // skipped.
        int rc = 2;
        if (!pcm && i < mMpegAudio.size())
            rc = mpegOutAudioPutBytes(mMpegAudio[i], blob.data(), count);
        else if (pcm && i < mPcmAudio.size())
            rc = pcmOutAudioPutBytes(mPcmAudio[i], blob.data(), count);
        if (rc != 0) {
            GlobalOmekLog.Log(OmekLogTrace, rc,
                              OMEK_MPEG_SOURCE "MpegEnc::SaveAudioFrames - mpegOutAudioPutBytes/pcmOutAudioPutBytes "
                                               "failed! See 'mInt' for return code.");
            return false;
        }
        // The next stream continues with the channel after this one's last.
        offset += k;
    }
    // Counts sample frames, not single samples, and only after all streams have taken them.
    // EndStreams() compares the total with the length of the video.
    mEncodedAudioSamples += n;
    return true;
}

// Sends zeros through SaveAudioFrames(), so they are packed, encoded and counted like real sound.
// With no audio streams there is nothing to pad, which counts as success.
bool MpegEnc::PutSilence(std::int64_t samples)
{
    int channels = 0;
    for (int k : mStreamChannels)
        channels += k;
    if (channels <= 0)
        return true;
    // Limits the buffer whatever the length of the gap: 10000 samples go out as 4800, 4800 and
    // 400, all from the same block of zeros.
    const int chunk = 4800;
    std::vector<int> zero(static_cast<std::size_t>(chunk) * channels, 0);
    while (samples > 0) {
        const int n = static_cast<int>(std::min<std::int64_t>(samples, chunk));
        if (!SaveAudioFrames(n, channels, zero.data(), 0, static_cast<int>(zero.size() * 4), mrClip)) {
            ENC_ERROR("MpegEnc::DeleteMuxer() - padding the audio failed");
            return false;
        }
        samples -= n;
    }
    return true;
}
