/*
 * Writes a clip's picture, sound and ancillary streams to MXF through the kit. Create picks the
 * creation method for the file type, which describes the streams in a StreamTask; FinishCreation
 * then joins the task, the edit rate and the kit file through a stream material. Essence goes in
 * through TryToWrite, which waits a bounded time when the kit's buffers are full, and Flush ends
 * the streams, waits for the flush thread and closes the file. P2 has no kit file here: the
 * adapters of a clip share one shot, begun by StartP2Shot after their stream tasks exist and
 * finished by EndP2Shot.
 */
#include "omek/kits/OmekVIVEvImp.h"

#include "omek/kits/OmekKitsLog.h"
#include "omek/kits/OmekVIVEv.h"
#include "platform/mxflib/PictureLayout.h"
#include "platform/qemlog/OmekLog.h"
#include "qemcore/vastrelon/FileOperations.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <thread>

namespace mxftk = opencube::mxf_tk_2_7;

// Both macros join the text to a literal prefix, so it must be a string literal. The second
// argument of IMP_TRACE goes where IMP_ERROR passes the line, and callers use it for a line or for
// a value worth tracing, such as an aspect ratio.
#define IMP_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MXFTKIMP_SOURCE text)
#define IMP_TRACE(text, value) GlobalOmekLog.Log(OmekLogTrace, (value), OMEK_MXFTKIMP_SOURCE text)

namespace {

// Shared by all instances and atomic, so SetRetrySleep may change it while another thread is
// writing.
std::atomic<long long> gRetrySleepUs{5000};
// The number of pauses that bounds a wait, so the limit scales with the pause: at 1000
// microseconds a write gives up after 3 seconds.
constexpr int kWriteAttempts = 3000;

// Kit essence codes 16 to 19 count as sound. get_stream_info derives its flag from this and
// get_buffer_size its sound buffer.
bool IsSoundCode(int code)
{
    return code >= 16 && code <= 19;
}

bool IsDv(int pixel)
{
    return OmekIo::IsDvPixelType(pixel);
}

// The same three types have their own case in P2Format; a type added here needs a P2 format number
// there as well, or StartP2Shot refuses the clip.
bool IsAvcIntra(int pixel)
{
    return pixel == 142 || pixel == 143 || pixel == 168;
}

// The kit's DV essence of a DV pixel type: IEC 61834 DV for DV25, DV-based
// (DVCPRO 25, 50 and HD) for the others. The kit takes the line system and
// the bit rate from the stream itself.
int DvCode(int pixel)
{
    return pixel == 133 ? mxftk::essence_dv_iec : mxftk::essence_dv_smpte;
}

// Lets helpers shared by several creation methods log under the name of their caller. Text beyond
// 511 characters is cut by snprintf.
void LogFunctionError(int line, const char* function, const char* text)
{
    char message[512];
    std::snprintf(message, sizeof message, OMEK_MXFTKIMP_SOURCE "%s - %s", function, text);
    GlobalOmekLog.Log(OmekLogError, line, message);
}

// Gives the nominal whole rate that timecode counting uses: 29.97 becomes 30 and 23.976 becomes
// 24.
int RoundRate(double rate)
{
    return static_cast<int>(std::lround(rate));
}

}  // namespace

void VIVEvImp::SetRetrySleep(std::chrono::microseconds pause)
{
    // Writes and flushes read the pause once at their start, so a change applies from the next one
    // on.
    gRetrySleepUs = pause.count();
}

std::chrono::microseconds VIVEvImp::RetrySleep()
{
    return std::chrono::microseconds(gRetrySleepUs.load());
}

// ---------------------------------------------------------------------------
// Stream task

bool VIVEvImp::StreamTask::get_stream_info(int stream, int* essence, bool* flag, int* value)
{
    // The outputs are written only on success; a caller must not read them after false.
    if (!essence || !flag || !value)
        return false;
    const int pixel = mOwner.mrClip.mPixel;
    // The sound stream count comes from the creation method, which must set it before the task
    // goes to the kit, because the stream numbering below depends on it.
    const int n = mSoundStreams;
    // Stays negative for a stream number the file type does not have, which makes the method
    // return false.
    int code = -1;
    switch (mFileType) {
    case OmekVIVEv::TypeAvidOpAtom:
        // An OP-Atom file has a single stream, so mIsVideo alone decides between picture and
        // sound.
        if (stream == 0)
            code = mIsVideo ? (IsDv(pixel) ? DvCode(pixel) : mxftk::essence_vc3) : mxftk::essence_bwf;
        break;
    case OmekVIVEv::TypeXdcamImx:
        if (stream == 0)
            code = mxftk::essence_d10;
        else if (stream == 1)
            code = mxftk::essence_bwf;
        break;
    case OmekVIVEv::TypeP2:
        if (stream == 0)
            code = mIsVideo ? (mP2Picture == 2 ? mxftk::essence_avc_intra : DvCode(pixel)) : mxftk::essence_bwf;
        break;
    case OmekVIVEv::TypeXdcamDv:
        // Every stream after the picture is sound here; CreateXDCamDV declares five streams, so
        // that means streams 1 to 4.
        code = stream == 0 ? mxftk::essence_dv_iec : mxftk::essence_bwf;
        break;
    case OmekVIVEv::TypeOp1aDnxhd:
    case OmekVIVEv::TypeOp1aAvcIntra:
        // With sound, stream 1 is sound and stream 2 ancillary data. Without sound the ancillary
        // data moves up to stream 1, which is why CreateOP1a sets the sound count to 0 for a
        // silent clip.
        if (stream == 0) {
            code = mFileType == OmekVIVEv::TypeOp1aDnxhd ? mxftk::essence_vc3 : mxftk::essence_avc_intra;
        } else if (stream == 1) {
            code = n > 0 ? mxftk::essence_bwf : mxftk::essence_anc;
        } else if (stream == 2) {
            code = mxftk::essence_anc;
        } else {
            code = mxftk::essence_bwf;
        }
        if (code == mxftk::essence_anc)
            RememberAnc(stream);
        break;
    case OmekVIVEv::TypeOp1aJp2k:
        if (stream == 0)
            code = mxftk::essence_jpeg2000;
        else if (stream == 1)
            code = mxftk::essence_bwf;
        break;
    case OmekVIVEv::TypeXdcamHd:
    case OmekVIVEv::TypeOp1aXdcamEx:
    case OmekVIVEv::TypeOp1aDvcpro:
    case OmekVIVEv::TypeOp1aMpeg2:
        // One stream per sound track, then the ancillary data: with n = 4 the picture is 0, sound
        // 1 to 4 and ancillary 5. A higher number is logged but still answered as sound, so the
        // call succeeds.
        if (stream == 0) {
            code = mFileType == OmekVIVEv::TypeOp1aDvcpro ? DvCode(pixel) : mxftk::essence_mpeg_es;
        } else if (stream >= 1 && stream <= n) {
            code = mxftk::essence_bwf;
        } else if (stream == n + 1) {
            code = mxftk::essence_anc;
            RememberAnc(stream);
        } else {
            code = mxftk::essence_bwf;
            IMP_ERROR("VIVEvImp::StreamTask::get_stream_info - Unexpected stream id!");
        }
        break;
    default:
        break;
    }
    if (code < 0)
        return false;
    *essence = code;
    *flag = !IsSoundCode(code);
    *value = 0;
    return true;
}

// Makes a picture descriptor only where this class has fields of its own to set. In the remaining
// cases it succeeds with a null descriptor, so callers must test the pointer as well as the
// result. Streams other than 0 are refused.
bool VIVEvImp::StreamTask::get_video_mxf_file_descriptor(int stream, mxftk::I_mxf_descriptor** descriptor)
{
    if (!descriptor || stream != 0)
        return false;
    mxftk::I_mxf_descriptor* made = nullptr;
    // P2 needs the CDCI descriptor for its DV pictures only; AVC-Intra pictures go on with a null
    // one.
    const bool p2Video = mFileType == OmekVIVEv::TypeP2 && mIsVideo && !mP2AvcIntraPicture;
    if (mFileType == OmekVIVEv::TypeXdcamImx || mFileType == OmekVIVEv::TypeXdcamDv || p2Video) {
        if (!mxftk::NewMxfCDCIPictureEssenceDescriptorInterface(&made) || !made) {
            IMP_ERROR("VIVEvImp::StreamTask::get_video_mxf_file_descriptor - "
                      "NewMxfCDCIPictureEssenceDescriptorInterface() failed!");
            OmekVIVEv::LogVivEvErrors();
            return false;
        }
        // Both values are positive only if ApplyAspectRatio found a ratio in the clip; otherwise
        // the descriptor keeps what the kit gave it.
        if (mPictureAspectRatioX > 0 && mPictureAspectRatioY > 0)
            made->set_aspect_ratio(mPictureAspectRatioX, mPictureAspectRatioY);
    } else if (mFileType == OmekVIVEv::TypeOp1aAvcIntra && mStoredHeight > 0) {
        if (!mxftk::NewMxfMpeg2VideoDescriptorInterface(&made) || !made) {
            IMP_ERROR("StreamTask::get_video_mxf_file_descriptor - NewMxfMpeg2VideoDescriptorInterface() failed!");
            OmekVIVEv::LogVivEvErrors();
            return false;
        }
        // CreateOP1a sets a stored height for 1920 x 1080 only, and a line map only when the
        // picture is progressive. A negative first entry means there is no map to pass on.
        made->set_stored_height(mStoredHeight);
        if (mVideoLineMap[0] >= 0)
            made->set_video_line_map(mVideoLineMap[0], mVideoLineMap[1]);
    } else if (mFileType == OmekVIVEv::TypeOp1aJp2k) {
        IMP_TRACE("StreamTask::get_video_mxf_file_descriptor() - is_video", __LINE__);
        // CreateOP1a sets at most one of the two picture flags from the pixel type. With neither
        // set, the descriptor stays null.
        if (mRgbaPicture) {
            if (!mxftk::NewMxfRGBAPictureEssenceDescriptorInterface(&made) || !made) {
                IMP_ERROR("VIVEvImp::StreamTask::get_video_mxf_file_descriptor - "
                          "NewMxfRGBAPictureEssenceDescriptorInterface() failed!");
                OmekVIVEv::LogVivEvErrors();
                return false;
            }
            if (mFrameLayout == 1) {
                made->set_frame_layout(1);
                if (mPictureAspectRatioX > 0 && mPictureAspectRatioY > 0)
                    made->set_aspect_ratio(mPictureAspectRatioX, mPictureAspectRatioY);
            }
            made->set_component_min(mBlackLevel);
            made->set_component_max(mWhiteLevel);
        } else if (mCdciPicture) {
            if (!mxftk::NewMxfCDCIPictureEssenceDescriptorInterface(&made) || !made) {
                IMP_ERROR("VIVEvImp::StreamTask::get_video_mxf_file_descriptor - "
                          "NewMxfCDCIPictureEssenceDescriptorInterface() failed!");
                OmekVIVEv::LogVivEvErrors();
                return false;
            }
            if (mFrameLayout == 1) {
                made->set_frame_layout(1);
                if (mPictureAspectRatioX > 0 && mPictureAspectRatioY > 0)
                    made->set_aspect_ratio(mPictureAspectRatioX, mPictureAspectRatioY);
            }
            made->set_component_depth(mComponentDepth);
            // Chroma has half the horizontal resolution of luma, as in 4:2:2.
            made->set_horizontal_subsampling(2);
            made->set_black_ref_level(mBlackLevel);
            made->set_white_ref_level(mWhiteLevel);
        }
    }
    *descriptor = made;
    return true;
}

int VIVEvImp::StreamTask::get_buffer_size(int stream)
{
    int code = 0;
    bool flag = false;
    int value = 0;
    // Sound gets 1 MiB and ancillary data 64 KiB. Pictures get the size the creation method chose,
    // and so does a stream that get_stream_info does not know.
    if (get_stream_info(stream, &code, &flag, &value)) {
        if (IsSoundCode(code))
            return 1 << 20;
        if (code == mxftk::essence_anc)
            return 64 << 10;
    }
    return mVideoBufferSize;
}

void VIVEvImp::StreamTask::SetPictureAspectRatio(int x, int y)
{
    // Reduces the ratio to lowest terms: 1920:1080 has the divisor 120 and becomes 16:9. A divisor
    // of 0, from two zeros, must not be divided by, and 1 changes nothing.
    const int divisor = std::gcd(x, y);
    if (divisor >= 2) {
        x /= divisor;
        y /= divisor;
    }
    mPictureAspectRatioX = x;
    mPictureAspectRatioY = y;
    IMP_TRACE("mPictureAspectRatioX", x);
    IMP_TRACE("mPictureAspectRatioY", y);
}

// ---------------------------------------------------------------------------
// Timecode generator

mxftk::I_timecode* VIVEvImp::TimecodeGenerator::tc_request()
{
    // The lock covers the queue, from which each request takes one word. An empty queue yields
    // null and an error in the log.
    std::lock_guard<std::mutex> guard(mLock);
    if (mTcQueue.empty()) {
        IMP_ERROR("VIVEvImp::TimecodeGenerator::tc_request - mTcQueue is empty.");
        return nullptr;
    }
    const int rate = RoundRate(mOwner.mrClip.mFrameRate);
    const std::int64_t word = mTcQueue.front();
    // The word leaves the queue before it is converted, so one that cannot be split is dropped and
    // the next request goes on with the following word.
    mTcQueue.pop_front();
    int h = 0, m = 0, s = 0, f = 0;
    if (!SplitTimecode(word, rate, &h, &m, &s, &f)) {
        IMP_ERROR("VIVEvImp::TimecodeGenerator::tc_request - SplitTimecode() failed");
        return nullptr;
    }
    int frame = 0;
    bool drop = false;
    // Called for the drop-frame flag only. If it fails, the timecode is still made, as non-drop,
    // so that the frame does not go without one.
    if (!OmekIo::TcToFrame(&frame, &drop, static_cast<int>(word), mOwner.mrClip.mFrameRate)) {
        IMP_ERROR("VIVEvImp::TimecodeGenerator::tc_request - mpImp->mrClip.TcToFrame() failed!");
        drop = false;
    }
    mxftk::I_timecode* tc = nullptr;
    if (!mxftk::NewTimecodeInterfaceByValue(&tc, h, m, s, f, rate, drop)) {
        IMP_ERROR("VIVEvImp::TimecodeGenerator::tc_request - NewTimecodeInterfaceByValue() failed!");
        OmekVIVEv::LogVivEvErrors();
        return nullptr;
    }
    return tc;
}

// ---------------------------------------------------------------------------
// Construction

void VIVEvImp::ReleaseKitFile()
{
    // Frees whichever kit file exists. A failed free is logged and the rest still runs, so the
    // material below is dealt with in any case. Create calls this before each attempt to clear
    // what a failed one left.
    if (mpAvidOpAtomFile && !mxftk::FreeAvidOpAtomFileInterface(&mpAvidOpAtomFile)) {
        IMP_ERROR("VIVEvImp::~VIVEvImp() - FreeAvidOpAtomFileInterface( &mpAvidOpAtomFile ) failed!");
        OmekVIVEv::LogVivEvErrors();
    }
    if (mpXDCamImxFile && !mxftk::FreeXdcamImxFileInterface(&mpXDCamImxFile)) {
        IMP_ERROR("VIVEvImp::~VIVEvImp() - FreeXdcamImxFileInterface( &mpXDCamImxFile ) failed!");
        OmekVIVEv::LogVivEvErrors();
    }
    if (mpXDCamDvFile && !mxftk::FreeXdcamDvFileInterface(&mpXDCamDvFile)) {
        IMP_ERROR("VIVEvImp::~VIVEvImp() - FreeXdcamDvFileInterface( &mpXDCamDvFile ) failed!");
        OmekVIVEv::LogVivEvErrors();
    }
    if (mpXDCamHdFile && !mxftk::FreeXdcamHdFileInterface(&mpXDCamHdFile)) {
        IMP_ERROR("VIVEvImp::~VIVEvImp() - FreeXdcamHdFileInterface( &mpXDCamHdFile ) failed!");
        OmekVIVEv::LogVivEvErrors();
    }
    if (mpOP1aFile && !mxftk::FreeOp1aFileInterface(&mpOP1aFile)) {
        IMP_ERROR("VIVEvImp::~VIVEvImp() - FreeOp1aFileInterface( &mpOP1aFile ) failed!");
        OmekVIVEv::LogVivEvErrors();
    }
    // A kit file owns the material it took; one it did not take is ours.
    if (!mMaterialGiven)
        delete mpConcreteMaterial;
    // Both are reset together: a stale flag would make the next release skip a material that no
    // file has taken.
    mpConcreteMaterial = nullptr;
    mMaterialGiven = false;
}

// Create releases the earlier objects and then makes one kit file at most, so the order of the
// tests does not matter. The result is null before creation and for P2, and callers test for it.
mxftk::I_mxf_file* VIVEvImp::GetKitFile() const
{
    if (mpAvidOpAtomFile)
        return mpAvidOpAtomFile;
    if (mpXDCamImxFile)
        return mpXDCamImxFile;
    if (mpXDCamHdFile)
        return mpXDCamHdFile;
    if (mpXDCamDvFile)
        return mpXDCamDvFile;
    return mpOP1aFile;
}

// ---------------------------------------------------------------------------
// Rates and formats

void VIVEvImp::EditRate(double frameRate, int* numerator, int* denominator)
{
    // Works in thousandths to tell whole rates from fractional ones: 25 gives 25000 and becomes
    // 25/1.
    const long long n = static_cast<long long>(frameRate * 1000);
    // Any fractional part is taken as a rate of the 1000/1001 family: 29.97 rounds to 30 and
    // becomes 30000/1001, and 23.976 becomes 24000/1001.
    if (n % 1000 != 0) {
        *numerator = static_cast<int>(std::lround(frameRate) * 1000);
        *denominator = 1001;
    } else {
        *numerator = static_cast<int>(n / 1000);
        *denominator = 1;
    }
}

// Maps pixel type, height, field count and rate to the kit's P2 format number. A result of 0 means
// that the combination has none.
int VIVEvImp::P2Format(int pixel, int height, int fields, double rate)
{
    // Both bounds are excluded, so 30.0 is not at2997, while 29.97 is both at2997 and at30. Where
    // the two must be told apart, the code below tests at2997.
    auto in = [rate](double low, double high) { return rate > low && rate < high; };
    const bool at2997 = in(29.9, 30);
    const bool at5994 = in(59.9, 60);
    const bool at2398 = in(23.9, 24.1);
    const bool at25 = in(24.9, 25.1);
    const bool at30 = in(29.9, 30.1);
    const bool at50 = in(49.9, 50.1);
    const bool at60 = in(59.9, 60.1);
    // The progressive 1080-line formats group rates: about 24 gives a, 25 or 50 gives b, about 30
    // or 60 gives c. With pixel type 142, 29.97 gives 40.
    auto byRate = [&](int a, int b, int c) { return at2398 ? a : (at25 || at50) ? b : (at30 || at60) ? c : 0; };
    switch (pixel) {
    case 127:
        // The 1080-line types in this and the next three cases single out 29.97 only; any other
        // rate gets the second number. At 720 lines the rate singled out is 59.94.
        if (height == 1080)
            return at2997 ? 27 : 31;
        if (height == 720)
            return at5994 ? 19 : 24;
        return 0;
    case 128:
        return at2997 ? 3 : 15;
    case 129:
        return at2997 ? 2 : 14;
    case 133:
        return at2997 ? 1 : 13;
    case 142:
    case 143:
    case 168: {
        const bool intra50 = pixel == 142;
        if (height == 1080 && fields == 1)
            return intra50 ? byRate(38, 39, 40) : byRate(48, 49, 50);
        // Interlaced pictures have formats for 25 and 29.97 only; other rates give 0.
        if (height == 1080 && fields == 2)
            return at25 ? (intra50 ? 41 : 51) : at2997 ? (intra50 ? 42 : 52) : 0;
        if (height == 720 && fields == 1) {
            // The 720-line numbers run upward from the base in order of rate: type 142 at 59.94
            // gives 33 + 4 = 37, and type 143 at 50 gives 43 + 3 = 46.
            const int base = intra50 ? 33 : 43;
            if (at2398)
                return base;
            if (at25)
                return base + 1;
            if (at2997)
                return base + 2;
            if (at50)
                return base + 3;
            if (at5994)
                return base + 4;
        }
        return 0;
    }
    default:
        return 0;
    }
}

// Splits a packed BCD timecode word into fields. With rate 50, 0x10203012 is 10:20:30 and frame
// 24; with bit 31 set as well it is frame 25. The outputs are written even when the final range
// check fails, so the result must be tested.
bool VIVEvImp::SplitTimecode(std::int64_t word, int rate, int* hours, int* minutes, int* seconds, int* frames)
{
    // A negative word stands for no timecode, and a rate of zero would make the limit on frames
    // below meaningless.
    if (word < 0 || rate <= 0)
        return false;
    const auto w = static_cast<std::uint32_t>(word);
    // The high digit counts tens: 0x25 gives 2 * 10 + 5 = 25.
    auto bcd = [](unsigned v) { return int((v >> 4) * 10 + (v & 0x0F)); };
    *hours = bcd((w >> 24) & 0x3F);
    *minutes = bcd((w >> 16) & 0x7F);
    *seconds = bcd((w >> 8) & 0x7F);
    // The mask drops the two flag bits above the frame digits, one of which, 0x40, StartP2Shot
    // reads as drop-frame.
    const int f0 = bcd(w & 0x3F);
    int f = f0;
    // The frame field has only two bits for tens, so it cannot count past 39, and at higher rates
    // it counts groups of frames. At 50 and 60 a spare bit picks the second frame of a pair: bit
    // 31 or bit 15, which the hour and second masks above keep out of those fields.
    switch (rate) {
    case 48:
        f = 2 * f0;
        break;
    case 50:
        f = 2 * f0 + ((w >> 31) & 1);
        break;
    case 60:
        f = 2 * f0 + ((w >> 15) & 1);
        break;
    case 72:
    case 90:
        f = 3 * f0;
        break;
    case 100:
    case 120:
        f = 4 * f0;
        break;
    default:
        break;
    }
    // A frame number beyond the rate is lowered to the last frame and traced, not refused: 29 at
    // rate 25 becomes 24.
    if (f >= rate) {
        f = rate - 1;
        IMP_TRACE("VIVEvImp::SplitTimecode - frames >= frame_rate, Source timecode was not set in low level source "
                  "package.",
                  __LINE__);
    }
    *frames = f;
    // Only the upper limits need a test, since the masked fields cannot be negative and the frames
    // were limited above.
    return *hours <= 23 && *minutes <= 59 && *seconds <= 59;
}

int VIVEvImp::XdcamHdTrackCount() const
{
    const unsigned type = mrClip.mFileType;
    if (type != OmekVIVEv::TypeXdcamHd && type != OmekVIVEv::TypeOp1aXdcamEx && type != OmekVIVEv::TypeOp1aDvcpro &&
        type != OmekVIVEv::TypeOp1aMpeg2)
        return 0;
    // The clip's own sound decides the count. Without it, the pixel type does: eight tracks for
    // type 126, four for the other XDCAM HD and EX types, none for the rest.
    if (mrClip.HasVideo() && mrClip.CarriesSound())
        return mrClip.mAudio.mChannels;
    if (mrClip.mPixel == 126)
        return 8;
    return OmekIo::IsXdcamHdPixelType(mrClip.mPixel) || OmekIo::IsXdcamExPixelType(mrClip.mPixel) ? 4 : 0;
}

bool VIVEvImp::AncillaryOn() const
{
    const VIVEvSettings& s = GlobalVIVEvSettings();
    switch (mrClip.mFileType) {
    case OmekVIVEv::TypeXdcamHd:
        return s.xdcamHdEnableAnc;
    case OmekVIVEv::TypeOp1aDnxhd:
        return s.op1aDnxhdEnableAnc;
    case OmekVIVEv::TypeOp1aDvcpro:
        return s.op1aDvcproEnableAnc;
    case OmekVIVEv::TypeOp1aXdcamEx:
        return s.op1aXdcamExEnableAnc;
    case OmekVIVEv::TypeOp1aAvcIntra:
        // XT compatibility overrides the ancillary switch: with both set there is no ancillary
        // stream, and the stream count in CreateOP1a leaves it out.
        return s.op1aAvcIntraEnableAnc && !s.op1aAvcIntraEnableXtCompatibility;
    case OmekVIVEv::TypeOp1aJp2k:
        return s.op1aJp2kEnableAnc;
    case OmekVIVEv::TypeOp1aMpeg2:
        return s.op1aMpeg2EnableAnc;
    default:
        return false;
    }
}

bool VIVEvImp::DiscontinuousTcActive() const
{
    switch (mrClip.mFileType) {
    // The file types stand as plain numbers here and must stay in step with the constants of
    // OmekVIVEv. Create sets mIsWriter before the creation methods ask, otherwise this would
    // answer false for a new file.
    case 2: case 3: case 5: case 6: case 7: case 9: case 10: case 12:
        return GlobalVIVEvSettings().discontinuousTc && mIsWriter;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Creation

bool VIVEvImp::CreateDestinationFolder()
{
    // The folder is looked for once per object; a failure leaves the flag unset, so a later Create
    // tries again.
    if (mFolderMade)
        return true;
    const bool p2 = mrClip.mFileType == OmekVIVEv::TypeP2;
    std::string folder = p2 ? mrClip.P2CardRoot() : mFileName;
    // A name that ends in a separator is taken as the folder itself; otherwise the file part is
    // cut off first. P2 uses the card root as it is.
    if (!p2 && !folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder = ParentFolderOfPath(folder);
    // With no folder part left, the file goes into the current directory.
    if (folder.empty())
        folder = "./";
    if (vastrelon::FileOperations::IsDirectory(folder)) {
        IMP_TRACE("VIVEvImp::CreateDestinationFolder - Destination folder already exists.", __LINE__);
    } else if (vastrelon::FileOperations::MakeD(folder)) {
        IMP_TRACE("VIVEvImp::CreateDestinationFolder - Destination folder created.", __LINE__);
    } else {
        if (p2)
            IMP_ERROR("OmekVIVEv::CreateDestinationFolder - vastrelon::FileOperations::MakeD() failed");
        else
            IMP_ERROR("OmekVIVEv::CreateDestinationFolder - vastrelon::FileOperations::MakeD() failed.");
        return false;
    }
    mFolderMade = true;
    return true;
}

// Sets up the stream task, releases earlier kit objects and runs the creation method for the file
// type. The kit must be initialized before. On failure it logs the kit's own errors too and may be
// called again.
bool VIVEvImp::Create(bool isVideo)
{
    if (!OmekVIVEv::VIVEvInitialized()) {
        IMP_ERROR("VIVEvImp::Create - !OmekVIVEv::mStaticVIVEvInitialized ");
        return false;
    }
    // Set only at the end of a successful creation, so a repeated call leaves the open file alone
    // while a failed one can be retried.
    if (mIsDirty) {
        IMP_TRACE("VIVEvImp::Create - the file exists already.", __LINE__);
        return true;
    }
    mIsWriter = true;
    if (!CreateDestinationFolder()) {
        IMP_ERROR("VIVEvImp::Create - CreateDestinationFolder() failed");
        return false;
    }
    // The task is made once and kept across retries, because ReleaseKitFile does not delete it;
    // its basic fields are filled anew each time.
    if (!mpStreamTask) {
        mpStreamTask = new (std::nothrow) StreamTask(*this);
        if (!mpStreamTask) {
            IMP_ERROR("VIVEvImp::Create - !mpStreamTask");
            return false;
        }
    }
    mpStreamTask->mIsVideo = isVideo;
    mpStreamTask->mFileType = mrClip.mFileType;
    const std::int64_t count = mrClip.GetExpectedFrameCount();
    // An unknown or empty count is passed as -1. CreateAvidOpAtom puts -1 here in every case.
    mpStreamTask->mExpectedDuration = count > 0 ? count : -1;
    mpStreamTask->mFrequency = static_cast<int>(mrClip.mAudio.mFrequency);
    mpStreamTask->mBits = mrClip.mAudio.mBits;
    // Planar flavours carry one channel per sound stream, the others all
    // channels interleaved in one.
    mpStreamTask->set_sound_format(mpStreamTask->mFrequency > 0 ? mpStreamTask->mFrequency : 48000,
                                   mpStreamTask->mBits > 0 ? mpStreamTask->mBits : 24,
                                   mrClip.IsPlanarAudio() ? 1 : std::max(1, mrClip.mAudio.mChannels));
    // Must follow the clip's own sound format, which it replaces.
    if (NeedsSilence()) {
        // Silent tracks: 16-bit (24 for pixel type 126) at 48 kHz, two
        // channels in the IMX stream, one per track elsewhere.
        const Mute mute(*this);
        mpStreamTask->set_sound_format(48000, mute.Bits(), mute.Channels());
    }

    // A failed creation before left its kit objects: start afresh.
    ReleaseKitFile();
    bool ok = false;
    const char* failure = nullptr;
    switch (mrClip.mFileType) {
    case OmekVIVEv::TypeAvidOpAtom:
        ok = CreateAvidOpAtom();
        failure = "VIVEvImp::Create - CreateAvidOpAtom() failed!";
        break;
    case OmekVIVEv::TypeXdcamImx:
        ok = CreateXDCamIMX();
        failure = "VIVEvImp::Create - CreateXDCamIMX() failed!";
        break;
    case OmekVIVEv::TypeXdcamHd:
    case OmekVIVEv::TypeOp1aXdcamEx:
        ok = CreateXDCamHD();
        failure = "VIVEvImp::Create - CreateXDCamHD() failed!";
        break;
    case OmekVIVEv::TypeP2:
        ok = CreateP2();
        failure = "VIVEvImp::CreateP2 - CreateP2() failed!";
        break;
    case OmekVIVEv::TypeXdcamDv:
        ok = CreateXDCamDV();
        failure = "VIVEvImp::Create - CreateXDCamDV() failed!";
        break;
    case OmekVIVEv::TypeOp1aDnxhd:
    case OmekVIVEv::TypeOp1aDvcpro:
    case OmekVIVEv::TypeOp1aAvcIntra:
    case OmekVIVEv::TypeOp1aJp2k:
    case OmekVIVEv::TypeOp1aMpeg2:
        ok = CreateOP1a();
        failure = "VIVEvImp::Create - CreateOP1a() failed!";
        break;
    default:
        failure = "VIVEvImp::Create - unknown file type";
        break;
    }
    if (!ok) {
        char text[160];
        std::snprintf(text, sizeof text, OMEK_MXFTKIMP_SOURCE "%s", failure);
        GlobalOmekLog.Log(OmekLogError, __LINE__, text);
        OmekVIVEv::LogVivEvErrors();
        return false;
    }
    mIsDirty = true;
    return true;
}

void VIVEvImp::ApplyAspectRatio()
{
    // Multiplying the clip's aspect by the raster size gives the shape of the whole picture: 16:15
    // on 720 x 576 is 11520:8640, reduced to 4:3. Without a positive aspect the task keeps its
    // values.
    if (mrClip.mAspectX > 0 && mrClip.mAspectY > 0)
        mpStreamTask->SetPictureAspectRatio(mrClip.mAspectX * mrClip.mX, mrClip.mAspectY * mrClip.mY);
}

bool VIVEvImp::MakeEditRate(const char* function)
{
    int n = 0, d = 1;
    EditRate(mrClip.mFrameRate, &n, &d);
    // An earlier attempt may have left a rate; it is freed before the pointer is overwritten. The
    // new one is kept, as OverwriteStartTimecode reads it again.
    if (mpEditRate)
        mxftk::FreeRationalInterface(&mpEditRate);
    if (!mxftk::NewRationalInterface(&mpEditRate, n, d)) {
        LogFunctionError(__LINE__, function, "NewRationalInterface( mpEditRate ) failed!");
        return false;
    }
    if (!mpEditRate) {
        LogFunctionError(__LINE__, function, "!mpEditRate");
        return false;
    }
    return true;
}

bool VIVEvImp::CreateSystemItem()
{
    // With continuous timecode there is nothing to make, and that counts as success. Otherwise
    // mpConcreteMaterial must exist already, since the system item is handed to it.
    if (!DiscontinuousTcActive())
        return true;
    if (!mxftk::NewSystemItemInterface(&mpSystemItem) || !mpSystemItem) {
        IMP_ERROR("VIVEvImp::CreateSystemItem - NewSystemItemInterface() failed!");
        OmekVIVEv::LogVivEvErrors();
        return false;
    }
    if (!mpTimecodeGenerator)
        mpTimecodeGenerator = new (std::nothrow) TimecodeGenerator(*this);
    if (!mpTimecodeGenerator) {
        IMP_ERROR("VIVEvImp::CreateSystemItem - new TimecodeGenerator failed!");
        delete mpSystemItem;
        mpSystemItem = nullptr;
        return false;
    }
    mpSystemItem->set_timecode_generator(mpTimecodeGenerator);
    // The material takes the system item over.
    const bool ok = mpConcreteMaterial->set_system_item(mpSystemItem);
    // A refused item still belongs to this object and is deleted. The pointer is cleared in both
    // cases, as it no longer refers to anything held here.
    if (!ok)
        delete mpSystemItem;
    mpSystemItem = nullptr;
    return ok;
}

// The clip's start timecode into the packages that carry it: the
// top-level source and material packages, or for Avid OP-Atom the
// low-level source package.
bool VIVEvImp::OverwriteStartTimecode()
{
    // Without a start timecode the packages stay as the kit made them, and that is a success.
    if (mStartTimecode < 0)
        return true;
    mxftk::I_mxf_file* file = GetKitFile();
    // Rounds the edit rate to a whole number: 30000/1001 gives (30000 + 500) / 1001 = 30. A plain
    // integer division would give 29 and put the frame limit one too low.
    const int rate = mpEditRate ? (mpEditRate->numerator() + mpEditRate->denominator() / 2) /
                                      mpEditRate->denominator()
                                : RoundRate(mrClip.mFrameRate);
    int h = 0, m = 0, s = 0, f = 0;
    if (!file || !SplitTimecode(mStartTimecode, rate, &h, &m, &s, &f)) {
        IMP_ERROR("VIVEvImp::OverwriteStartSourceTimecodeXDCam() - SplitTimecode() failed");
        return false;
    }
    int frame = 0;
    bool drop = false;
    OmekIo::TcToFrame(&frame, &drop, static_cast<int>(mStartTimecode), mrClip.mFrameRate);
    using Getter = bool (mxftk::I_mxf_file::*)(mxftk::I_package_list**);
    // Pointers to the getters let one loop treat the package lists alike.
    std::vector<Getter> getters;
    if (mpAvidOpAtomFile)
        getters = {&mxftk::I_mxf_file::get_low_level_source_packages};
    else
        getters = {&mxftk::I_mxf_file::get_top_level_source_packages, &mxftk::I_mxf_file::get_material_packages};
    for (Getter get : getters) {
        mxftk::I_package_list* list = nullptr;
        // Exactly one package per list is expected, because only the first is changed. The list is
        // released on this path and at the end of the loop body.
        if (!(file->*get)(&list) || !list || list->size() != 1) {
            IMP_ERROR("VIVEvImp::OverwriteStartSourceTimecodeXDCam() - !p_concrete_list || p_concrete_list->size() != 1");
            if (list)
                list->release();
            OmekVIVEv::LogVivEvErrors();
            return false;
        }
        mxftk::I_timecode_material* material = nullptr;
        mxftk::I_timecode* tc = nullptr;
        mxftk::I_timecode_component* component = nullptr;
        // The chain stops at the first failure, and the pointers still set afterwards show what
        // remains to be freed.
        bool ok = mxftk::NewTimecodeMaterialInterface(&material, 0, mpEditRate) &&
                  mxftk::NewTimecodeInterfaceByValue(&tc, h, m, s, f, rate, drop) &&
                  mxftk::NewTimecodeComponentInterface(&component, tc, -1) && material->append_component(component);
        if (ok)
            component = nullptr;  // the material holds it
        ok = ok && (*list->at(0))->set_timecode(material);
        if (ok)
            material = nullptr;  // the package holds it
        // The timecode is freed on success too. The component and the material are freed only if
        // nobody took them over, which their cleared pointers tell.
        if (tc)
            mxftk::FreeTimecodeInterface(&tc);
        if (component)
            mxftk::FreeTimecodeComponentInterface(&component);
        if (material)
            mxftk::FreeTimecodeMaterialInterface(&material);
        list->release();
        // A failure on the second list leaves the first package already changed.
        if (!ok) {
            IMP_ERROR("VIVEvImp::OverwriteStartSourceTimecodeXDCam() - set_timecode() failed");
            OmekVIVEv::LogVivEvErrors();
            return false;
        }
    }
    return true;
}

// The common end of the creation methods that have a kit file. They fill the stream task first;
// then the edit rate, the material, the system item, the start timecode and the first flush follow
// in this order, each building on the one before.
bool VIVEvImp::FinishCreation(const char* function, mxftk::I_mxf_file* file, int kind)
{
    const bool opAtom = file == mpAvidOpAtomFile;
    if (!mpStreamTask) {
        LogFunctionError(__LINE__, function, "!mpStreamTask");
        return false;
    }
    if (!MakeEditRate(function))
        return false;
    // Of these two settings only parameter 8 differs by type: "True" for JPEG 2000 and MPEG-2,
    // "False" for the other three.
    if (mrClip.mFileType != OmekVIVEv::TypeAvidOpAtom && mpOP1aFile) {
        switch (mrClip.mFileType) {
        case OmekVIVEv::TypeOp1aDnxhd:
        case OmekVIVEv::TypeOp1aDvcpro:
        case OmekVIVEv::TypeOp1aAvcIntra:
            mpOP1aFile->set_parameter(8, "False");
            mpOP1aFile->set_parameter(9, "False");
            break;
        case OmekVIVEv::TypeOp1aJp2k:
        case OmekVIVEv::TypeOp1aMpeg2:
            mpOP1aFile->set_parameter(8, "True");
            mpOP1aFile->set_parameter(9, "False");
            break;
        default:
            break;
        }
    }
    // The material is built on the stream task, so the task's stream counts and formats must be
    // complete by now.
    if (!mxftk::NewStreamMaterialInterface(&mpConcreteMaterial, mpStreamTask, kind, mpEditRate, 0)) {
        LogFunctionError(__LINE__, function, "NewStreamMaterialInterface() failed!");
        return false;
    }
    if (!mpConcreteMaterial) {
        LogFunctionError(__LINE__, function, "!mpConcreteMaterial");
        return false;
    }
    // The system item goes into the material before the material goes to the file. OP-Atom files
    // get none.
    if (!opAtom && !CreateSystemItem())
        return false;
    if (!file->set_material(mpConcreteMaterial)) {
        char text[128];
        std::snprintf(text, sizeof text, "%s->set_material() failed!",
                      opAtom                 ? "mpAvidOpAtomFile"
                      : file == mpXDCamImxFile ? "mpXDCamImxFile"
                      : file == mpXDCamHdFile  ? "mpXDCamHdFile"
                      : file == mpXDCamDvFile  ? "mpXDCamDvFile"
                                               : "mpOP1aFile");
        LogFunctionError(__LINE__, function, text);
        return false;
    }
    // From here on the file owns the material, and ReleaseKitFile must not delete it. Setting this
    // before set_material has succeeded would leak a refused one.
    mMaterialGiven = true;
    // The source is asked once, also across retries. The clip's GetTimeCode comes first and its
    // stored start timecode second; with neither, mStartTimecode stays as it was.
    if (!mStartTcRead) {
        mStartTcRead = true;
        int tc = -1, userBits = 0;
        if (mrClip.GetTimeCode(&tc, &userBits) && tc != -1)
            mStartTimecode = tc;
        else if (mrClip.GetStartTimecode() >= 0)
            mStartTimecode = mrClip.GetStartTimecode();
        else
            IMP_TRACE("VIVEvImp::ReadStartSourceTimecode(): Could not get time code from source.", __LINE__);
    }
    if (!opAtom)
        OverwriteStartTimecode();  // a failure keeps the kit's own timecode
    else if (mStartTimecode >= 0)
        OverwriteStartTimecode();
    // Follows the start timecode, so the packages carry it when the file is first flushed.
    if (!opAtom && !file->flush()) {
        char text[128];
        std::snprintf(text, sizeof text, "%s->flush() failed!",
                      file == mpXDCamImxFile  ? "mpXDCamImxFile"
                      : file == mpXDCamHdFile ? "mpXDCamHdFile"
                      : file == mpXDCamDvFile ? "mpXDCamDvFile"
                                              : "mpOP1aFile");
        LogFunctionError(__LINE__, function, text);
        return false;
    }
    return true;
}

bool VIVEvImp::CreateXDCamIMX()
{
    static const char* const kFunction = "VIVEvImp::CreateXDCamIMX";
    if (!mxftk::NewXdcamImxFileInterface(&mpXDCamImxFile, {mKitFileName.c_str(), 0}) || !mpXDCamImxFile) {
        LogFunctionError(__LINE__, kFunction, "NewXdcamImxFileInterface() failed!");
        return false;
    }
    // Two streams whatever the channel count: the D-10 picture and one sound stream with the
    // channels interleaved.
    mpStreamTask->mStreamCount = 2;
    mpStreamTask->mSoundStreams = mrClip.mAudio.mChannels;
    ApplyAspectRatio();
    return FinishCreation(kFunction, mpXDCamImxFile, mxftk::material_xdcam);
}

bool VIVEvImp::CreateXDCamHD()
{
    static const char* const kFunction = "VIVEvImp::CreateXDCamHD";
    if (!mxftk::NewXdcamHdFileInterface(&mpXDCamHdFile, {mKitFileName.c_str(), 0}) || !mpXDCamHdFile) {
        LogFunctionError(__LINE__, kFunction, "NewXdcamHdFileInterface() failed!");
        return false;
    }
    const int n = XdcamHdTrackCount();
    mpStreamTask->mSoundStreams = n;
    // Picture, sound tracks and, if switched on, one ancillary stream: four tracks with ancillary
    // data make six streams, 0 to 5. This has to match the numbering in get_stream_info.
    mpStreamTask->mStreamCount = n + 1 + (AncillaryOn() ? 1 : 0);
    // Only the task sees the changed type. The clip keeps its own, so AncillaryOn still reads the
    // EX setting for an EX file.
    mpStreamTask->mFileType = OmekVIVEv::TypeXdcamHd;
    ApplyAspectRatio();
    return FinishCreation(kFunction, mpXDCamHdFile, mxftk::material_xdcam);
}

bool VIVEvImp::CreateXDCamDV()
{
    static const char* const kFunction = "VIVEvImp::CreateXDCamDV";
    if (!mxftk::NewXdcamDvFileInterface(&mpXDCamDvFile, {mKitFileName.c_str(), 0}) || !mpXDCamDvFile) {
        LogFunctionError(__LINE__, kFunction, "NewXdcamDvFileInterface() failed!");
        return false;
    }
    mpStreamTask->mStreamCount = 5;
    mpStreamTask->mSoundStreams = 1;
    ApplyAspectRatio();
    return FinishCreation(kFunction, mpXDCamDvFile, mxftk::material_xdcam);
}

bool VIVEvImp::CreateAvidOpAtom()
{
    static const char* const kFunction = "VIVEvImp::CreateAvidOpAtom";
    if (!mxftk::NewAvidOpAtomFileInterface(&mpAvidOpAtomFile, {mKitFileName.c_str(), 0}) || !mpAvidOpAtomFile) {
        LogFunctionError(__LINE__, kFunction, "NewAvidOpAtomFileInterface() failed!");
        return false;
    }
    mpStreamTask->mStreamCount = 1;
    mpStreamTask->mSoundStreams = 1;
    // Replaces the expected frame count that Create has just stored.
    mpStreamTask->mExpectedDuration = -1;
    return FinishCreation(kFunction, mpAvidOpAtomFile, mxftk::material_op_atom);
}

bool VIVEvImp::CreateOP1a()
{
    static const char* const kFunction = "VIVEvImp::CreateOP1a";
    if (!mxftk::NewOp1aFileInterface(&mpOP1aFile, {mKitFileName.c_str(), 0}) || !mpOP1aFile) {
        LogFunctionError(__LINE__, kFunction, "NewOp1aFileInterface() failed!");
        return false;
    }
    const unsigned type = mrClip.mFileType;
    const VIVEvSettings& settings = GlobalVIVEvSettings();
    if (DiscontinuousTcActive())
        mpOP1aFile->set_parameter(5, "True");
    mpOP1aFile->set_parameter(7, "True");
    mpOP1aFile->set_parameter(2, "True");
    // DVCPRO and DNxHD set this parameter with their ancillary switch, AVC-Intra whenever XT
    // compatibility is off, and MPEG-2 in every case.
    if ((type == OmekVIVEv::TypeOp1aDvcpro && settings.op1aDvcproEnableAnc) ||
        (type == OmekVIVEv::TypeOp1aDnxhd && settings.op1aDnxhdEnableAnc) ||
        (type == OmekVIVEv::TypeOp1aAvcIntra && !settings.op1aAvcIntraEnableXtCompatibility) ||
        type == OmekVIVEv::TypeOp1aMpeg2)
        mpOP1aFile->set_parameter(3, "10");

    StreamTask& task = *mpStreamTask;
    // A video clip with sound of its own gets its sound streams whether or
    // not its sound flag is set (the options leave a video clip without
    // it); a sound write to a file without them fails (SaveAudioFrames).
    const bool videoAndSound = mrClip.HasVideo() && mrClip.CarriesSound();
    // A first value; the DVCPRO and MPEG-2 branch and the test near the end replace it for clips
    // whose streams are counted differently.
    task.mSoundStreams = mrClip.mAudio.mChannels;
    if (type == OmekVIVEv::TypeOp1aJp2k) {
        task.mStreamCount = videoAndSound ? 2 : 1;
        int bits = 8, alpha = 0;
        // At least 8 bits, since the shifts below use bits - 8 and a negative shift is undefined.
        if (!OmekIo::GetBitDepths(&bits, &alpha, mrClip.mPixel) || bits < 8)
            bits = 8;
        // Video range scales the 8-bit levels 16 and 235: at 10 bits they become 64 and 940. Full
        // range at 10 bits is 0 to 1023.
        if (mrClip.GetColorRange() == 2) {
            task.mBlackLevel = 16 << (bits - 8);
            task.mWhiteLevel = 235 << (bits - 8);
        } else {
            task.mBlackLevel = 0;
            task.mWhiteLevel = (1 << bits) - 1;
        }
        const int pixel = mrClip.mPixel;
        task.mRgbaPicture = pixel == 44 || pixel == 45 || pixel == 47 || pixel == 59;
        if (pixel == 164 || pixel == 165) {
            task.mCdciPicture = true;
            task.mComponentDepth = pixel == 164 ? 8 : 10;
        }
        if (mrClip.mFields == 2) {
            // The frame layout also decides whether the descriptor receives the aspect ratio, so
            // the ratio is worked out for two-field pictures only.
            task.mFrameLayout = 1;
            GlobalOmekLog.Log(OmekLogError, __LINE__,
                              OMEK_MXFTKIMP_SOURCE
                              "VIVEvImp::CreateOP1a - mpStreamTask->SetFrameLayout( 1 );  // 1 == separate fields");
            ApplyAspectRatio();
        }
        // Computed in 64 bits, and used only when it exceeds 32 MiB: 1920 x 1080 needs 12445696
        // bytes and changes nothing, while 4096 x 2160 needs 53088256 and raises the buffer.
        const long long buffer = 6LL * mrClip.mX * mrClip.mY + 4096;
        if (buffer > 33554432)
            task.mVideoBufferSize = static_cast<int>(buffer);
    } else {
        if (type == OmekVIVEv::TypeOp1aDvcpro || type == OmekVIVEv::TypeOp1aMpeg2) {
            // The track count includes silent tracks, so these files have sound streams even when
            // the clip brings no sound.
            task.mStreamCount = XdcamHdTrackCount() + 1;
            task.mSoundStreams = XdcamHdTrackCount();
            IMP_TRACE("VIVEvImp::CreateOP1a - nb_stream", task.mStreamCount);
        } else {
            task.mStreamCount = videoAndSound ? 2 : 1;
        }
        // One more stream for the ancillary data, which get_stream_info numbers after the sound.
        if (AncillaryOn())
            ++task.mStreamCount;
        if (type == OmekVIVEv::TypeOp1aAvcIntra && mrClip.mX == 1920 && mrClip.mY == 1080) {
            // The codec works in blocks of 16 lines, and 1080 is not a multiple of 16: a frame is
            // stored with 1088 lines, each of two fields with 544.
            task.mStoredHeight = mrClip.mFields == 2 ? 544 : 1088;
            if (mrClip.mFields != 2) {
                // The line map of progressive 1080-line pictures in the
                // MXF layer's generic numbering (21, 0).
                mxflib::PictureLayout layout;
                layout.width = 1920;
                layout.lines = 1080;
                mxflib::VideoLineMapOf(layout, &task.mVideoLineMap[0], &task.mVideoLineMap[1]);
            }
        }
        // 6 MiB per hardware thread, so 50331648 bytes with eight. hardware_concurrency may return
        // 0 when it does not know, hence the max.
        if (mrClip.mPixel == 168)
            task.mVideoBufferSize = 6291456 * std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    }
    // A zero here makes get_stream_info give stream 1 to the ancillary data. A clip with sound
    // only keeps its channel count, and DVCPRO and MPEG-2 keep the tracks counted above.
    if (!videoAndSound && type != OmekVIVEv::TypeOp1aDvcpro && type != OmekVIVEv::TypeOp1aMpeg2)
        task.mSoundStreams = !mrClip.HasVideo() && mrClip.CarriesSound() ? mrClip.mAudio.mChannels : 0;
    return FinishCreation(kFunction, mpOP1aFile, mxftk::material_op1a);
}

// Prepares the stream task and the edit rate only, with neither kit file nor material. StartP2Shot
// later gathers the tasks of all adapters into one shot, so each adapter needs its task made by
// Create before that.
bool VIVEvImp::CreateP2()
{
    StreamTask& task = *mpStreamTask;
    task.mStreamCount = 1;
    task.mSoundStreams = 1;
    const int pixel = mrClip.mPixel;
    task.mP2Picture = IsAvcIntra(pixel) ? 2 : 1;
    if (task.mIsVideo)
        task.mP2AvcIntraPicture = IsAvcIntra(pixel);
    if (pixel == 168)
        task.mVideoBufferSize = 6291456 * std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    ApplyAspectRatio();
    return MakeEditRate("VIVEvImp::CreateP2");
}

// ---------------------------------------------------------------------------
// Writing

int VIVEvImp::WriteOnce(int stream, const void* data, int size)
{
    // Held for a single attempt and not during the waits in WriteWaiting, so other streams of the
    // clip can write in between. A negative stream number selects the P2 shot.
    std::lock_guard<std::recursive_mutex> guard(mrClip.WriteLock());
    if (mpP2Shot && stream < 0)
        return mxftk::P2WriteStream(mpP2Shot, mpStreamTask, 0, data, size);
    return mpConcreteMaterial ? mpConcreteMaterial->write(stream, data, size) : 0;
}

int VIVEvImp::WriteWaiting(int stream, const void* data, int size, bool p2)
{
    // A write the kit refuses for now (the stream's buffer is full) is
    // tried again when a flush thread has taken a package off its queue,
    // and at least once a pause for any other "not yet"; all in all for at
    // most kWriteAttempts pauses (3000 x 5 ms, 15 s).
    const std::chrono::microseconds pause(gRetrySleepUs.load());
    const auto deadline = std::chrono::steady_clock::now() + kWriteAttempts * pause;
    for (;;) {
        // Read before the attempt: if a package leaves the queue between the refused write and the
        // wait, the count has already moved on and the wait does not miss it.
        const std::uint64_t seen = mxftk::FlushProgress();
        const int written = WriteOnce(stream, data, size);
        if (written > 0)
            return written;
        // For P2 a negative result is not final and is tried again until the deadline.
        if (written < 0 && !p2)
            return 0;  // refused for good (an unknown stream, no data): no wait helps
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return 0;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
        // Waits for a pause or for the time left, whichever is shorter, and for at least one
        // microsecond, since the time left can round down to 0.
        mxftk::WaitFlushProgress(seen, std::max<std::int64_t>(1, std::min(left, pause).count()));
    }
}

int VIVEvImp::TryToWrite(int stream, const void* data, int size)
{
    // Any failure comes back as 0, so callers need only compare with 0; the kit's errors are
    // logged once, after the last attempt.
    const int written = WriteWaiting(stream, data, size, false);
    if (written > 0)
        return written;
    IMP_ERROR("VIVEvImp::TryToWrite - write() failed");
    OmekVIVEv::LogVivEvErrors();
    return 0;
}

int VIVEvImp::TryToWriteP2(const void* data, int size)
{
    // Without a shot the write fails at once instead of waiting for the deadline.
    const int written = mpP2Shot ? WriteWaiting(-1, data, size, true) : 0;
    if (written > 0)
        return written;
    IMP_ERROR("VIVEvImp::TryToWriteP2 - P2WriteStream() failed");
    OmekVIVEv::LogVivEvErrors();
    return 0;
}

// ---------------------------------------------------------------------------
// P2 shots

bool VIVEvImp::StartP2Shot(const std::string& cardRoot, const std::string& clipBaseName)
{
    const double rate = mrClip.mFrameRate;
    const int format = P2Format(mrClip.mPixel, mrClip.mY, mrClip.mFields, rate);
    if (format == mxftk::p2_unknown) {
        IMP_ERROR("VIVEvImp::StartP2Shot - p2format == p2_unknown");
        return false;
    }
    mxftk::I_timecode* timecode = nullptr;
    // A negative start leaves the timecode null, and the shot is made without one.
    std::int64_t word = mrClip.GetStartTimecode();
    if (word >= 0) {
        int tcRate = RoundRate(rate);
        // At 50 and 59.94 the shot's timecode runs at half the rate. The word is turned into a
        // frame number, halved and turned back: frame 100 at 50 becomes frame 50 at 25, which is
        // 00:00:02:00.
        if (rate == 50 || (rate > 59.9 && rate < 60)) {
            int frame = 0;
            bool drop = false;
            if (!OmekIo::TcToFrame(&frame, &drop, static_cast<int>(word), rate)) {
                IMP_TRACE("VIVEvImp::StartP2Shot - TcToFrame() failed", __LINE__);
                return false;
            }
            word = OmekIo::FrameToTc(frame / 2, rate / 2, drop);
        }
        if (tcRate == 50)
            tcRate = 25;
        else if (tcRate == 60)
            tcRate = 30;
        int h = 0, m = 0, s = 0, f = 0;
        // Failures here are logged but do not stop the shot, which then has no timecode. Bit 0x40
        // of the word is the drop-frame flag.
        if (!SplitTimecode(word, tcRate, &h, &m, &s, &f))
            IMP_ERROR("VIVEvImp::StartP2Shot() - SplitTimecode() failed");
        else if (!mxftk::NewTimecodeInterfaceByValue(&timecode, h, m, s, f, tcRate, (word & 0x40) != 0))
            IMP_ERROR("VIVEvImp::StartP2Shot - NewTimecodeInterfaceByValue() failed");
    }
    unsigned char umidBytes[32] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05,
                                   0x01, 0x01, 0x0B, 0x20, 0x13, 0x00, 0x00, 0x00};
    // The first half of the UMID is fixed; the second is the clip's UUID, which ties the shot to
    // the clip.
    std::memcpy(umidBytes + 16, mrClip.P2UuidBytes(), 16);
    mxftk::I_umid* umid = nullptr;
    if (!mxftk::NewUmidInterfaceByArray(&umid, umidBytes)) {
        IMP_ERROR("VIVEvImp::StartP2Shot - NewUmidInterfaceByArray() failed");
        if (timecode)
            mxftk::FreeTimecodeInterface(&timecode);
        return false;
    }
    std::vector<mxftk::I_essence_stream_task*> tasks;
    // Adapters and tasks are kept in the same order, empty slots left out. A clip without adapters
    // in its list uses this one alone.
    std::vector<VIVEvImp*> adapters;
    for (auto& imp : mrClip.Imps())
        if (imp)
            adapters.push_back(imp.get());
    if (adapters.empty())
        adapters.push_back(this);
    for (VIVEvImp* imp : adapters)
        tasks.push_back(imp->mpStreamTask);
    mxftk::I_p2_shot* shot = nullptr;
    const bool made = mxftk::NewP2ShotFromStream(&shot, tasks.data(), static_cast<int>(tasks.size()),
                                                 {cardRoot.c_str(), 0}, clipBaseName.c_str(), format, timecode, umid,
                                                 0);
    // The UMID and the timecode are freed whether or not the shot was made, so both paths below
    // are free of them.
    mxftk::FreeUmidInterface(&umid);
    if (timecode)
        mxftk::FreeTimecodeInterface(&timecode);
    if (!made || !shot) {
        IMP_ERROR("VIVEvImp::StartP2Shot - NewP2ShotFromStream() failed");
        OmekVIVEv::LogVivEvErrors();
        return false;
    }
    // Every adapter gets the same pointer, so a write through any of them reaches this shot, and
    // EndP2Shot must clear it in all of them.
    for (VIVEvImp* imp : adapters)
        imp->mpP2Shot = shot;
    return true;
}

bool VIVEvImp::EndP2Stream()
{
    // Ends the stream of this adapter only; the shot stays open for the others until EndP2Shot.
    if (!mxftk::P2EndOfStream(mpP2Shot, mpStreamTask, 0)) {
        IMP_ERROR("VIVEvImp::EndP2Stream - P2EndOfStream() failed");
        OmekVIVEv::LogVivEvErrors();
        return false;
    }
    return true;
}

bool VIVEvImp::EndP2Shot()
{
    // Kept in a local because the loop clears the member as well. The pointers are gone before the
    // wait, so no adapter holds the ended shot even if the wait fails.
    mxftk::I_p2_shot* shot = mpP2Shot;
    // The shot is gone after its end, in every adapter that shares it.
    for (auto& imp : mrClip.Imps())
        if (imp && imp->mpP2Shot == shot)
            imp->mpP2Shot = nullptr;
    mpP2Shot = nullptr;
    if (!mxftk::WaitEndNewP2Shot(shot)) {
        IMP_ERROR("VIVEvImp::EndP2Shot - WaitEndNewP2Shot() failed");
        OmekVIVEv::LogVivEvErrors();
        return false;
    }
    return true;
}

bool VIVEvImp::Flush()
{
    // The work is done once. A later call returns true even if the first one failed, so the first
    // result is the one that counts.
    if (mFlushed)
        return true;
    mFlushed = true;
    // The transwrap engine gives out every frame it holds and the encoders
    // deliver theirs while the file is still open.
    bool drained = true;
    if (mpTranswrappingSupport && !PutTranswrappedFramesXDCamHD(true)) {
        IMP_ERROR("VIVEvImp::Flush - PutTranswrappedFramesXDCamHD() failed");
        drained = false;
    }
    // FinishEncoders stands on the left so that it runs even after the transwrap step has failed.
    drained = FinishEncoders() && drained;
    const unsigned fileType = mrClip.mFileType;
    // Done while the file is still open; a failure is only traced and does not change the result.
    if (GetKitFile() && fileType != OmekVIVEv::TypeP2 && !OverwriteIdentification())
        IMP_TRACE("VIVEvImp::OverwriteIdentification - OverwriteIdentification() failed", __LINE__);
    if (mpConcreteMaterial && mpStreamTask && fileType != OmekVIVEv::TypeP2 &&
        fileType != OmekVIVEv::TypeAvidOpAtom)
        for (int stream = 0; stream < mpStreamTask->mStreamCount; ++stream)
            mpConcreteMaterial->end_of_stream(stream);
    // Unlike GetKitFile this leaves out OP-Atom, so OP-Atom and P2 clips return just below without
    // the wait and the close.
    mxftk::I_mxf_file* file = mpXDCamImxFile ? static_cast<mxftk::I_mxf_file*>(mpXDCamImxFile)
                              : mpXDCamHdFile ? static_cast<mxftk::I_mxf_file*>(mpXDCamHdFile)
                              : mpXDCamDvFile ? static_cast<mxftk::I_mxf_file*>(mpXDCamDvFile)
                              : mpOP1aFile    ? static_cast<mxftk::I_mxf_file*>(mpOP1aFile)
                                              : nullptr;
    if (!file)
        return drained;
    const unsigned type = mrClip.mFileType;
    // Only a timecode with more than one segment needs the track rewritten, and this has to happen
    // before close.
    if ((type == OmekVIVEv::TypeOp1aDnxhd || type == OmekVIVEv::TypeOp1aDvcpro ||
         type == OmekVIVEv::TypeOp1aAvcIntra || type == OmekVIVEv::TypeOp1aMpeg2) &&
        DiscontinuousTcActive() && mTcSegments.size() > 1) {
        // A failure keeps the continuous track the file has.
        if (!AppendTcComponents())
            IMP_ERROR("VIVEvImp::Flush - AppendTcComponents() failed. ");
        else if (!OverwriteTcTrackInTopLevelSourcePackage())
            IMP_ERROR("VIVEvImp::Flush - OverwriteTcTrackInTopLevelSourcePackage() failed. ");
    }
    // The queue drains as the flush thread writes: each package it writes
    // wakes the wait, which is bounded as a refused write's.
    const std::chrono::microseconds pause(gRetrySleepUs.load());
    const auto deadline = std::chrono::steady_clock::now() + kWriteAttempts * pause;
    for (;;) {
        // As in WriteWaiting, the count is read before the busy test, so a package written in
        // between still ends the wait early.
        const std::uint64_t seen = mxftk::FlushProgress();
        if (!file->is_flush_thread_busy() || std::chrono::steady_clock::now() >= deadline)
            break;
        mxftk::WaitFlushProgress(seen, pause.count());
    }
    bool ok = true;
    // A thread still busy after the deadline makes the result false, but the close is tried all
    // the same.
    if (file->is_flush_thread_busy()) {
        IMP_ERROR("VIVEvImp::Flush - Could not close flush thread");
        OmekVIVEv::LogVivEvErrors();
        ok = false;
    }
    if (!file->close()) {
        IMP_ERROR("VIVEvImp::Flush - close() failed");
        OmekVIVEv::LogVivEvErrors();
        ok = false;
    }
    return ok && drained;
}

// ---------------------------------------------------------------------------
// Reading: the family writes only

bool VIVEvImp::GetFrame(void* buffer, int size)
{
    // Both branches return false and leave the buffer untouched; they differ only in the logged
    // message, so callers cannot tell bad parameters from the result alone.
    if (!buffer || size < 1) {
        IMP_ERROR("VIVEvImp::GetFrame - invalid parameter(s)");
        return false;
    }
    IMP_ERROR("VIVEvImp::GetFrame - !mpDnxhdTrack && !mpD10VideoTrack && !mpDvVideoTrack && !mpMpegVideoTrack && "
              "!mpAvcVideoTrack && !mpJp2kVideoTrack");
    return false;
}

bool VIVEvImp::LoadAudioFrames(std::int64_t start, int samples, void* buffer, int size)
{
    // Fails in every case, as GetFrame does, and writes nothing to the buffer.
    if (start < 0 || samples < 1 || !buffer || !size) {
        IMP_ERROR("VIVEvImp::LoadAudioFrames - invalid parameter(s)");
        return false;
    }
    IMP_ERROR("VIVEvImp::LoadAudioFrames - ( !mpAes3AudioTrackArray[0] && !mpPCMTrack && !mpD10AudioTrack && "
              "!mpWaveAudioTrackArray[0] ) || !mpMXFFile");
    return false;
}
