/*
 * Writes MPEG-2 video and encoded audio, multiplexed into one file; reading is refused.
 * CreateHeader settles the options, and the first PutFrame or SaveAudioFrames opens the muxer and
 * encoders through CreateMediaEncoder. Pictures go to the video encoder, which hands its output to
 * the muxer itself, while audio waits in a ring until PutAudioFrames encodes it, paced by the
 * muxer's video time. Finish drains both encoders and closes the file, and it runs from EndWriting
 * or, failing that, from the destructor. The muxer pointer doubles as the "file is open" state,
 * and the encoders must be destroyed before the muxer.
 */
#include "omek/codec/OmekMpegExt.h"

#include "omek/codec/AudioEncoder.h"
#include "omek/codec/McMpegEncoder.h"
#include "omek/codec/MediaMuxer.h"
#include "omek/codec/OmekAncTools.h"
#include "omek/codec/OmekCodecLog.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <thread>

#define OMEK_MPEGEXT_SOURCE "vrel/omek/omek_mpegext: "
#define MPEGEXT_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MPEGEXT_SOURCE text)

namespace {

// An mpegac_codec option of this value makes CreateMediaEncoder skip the audio encoder and its
// stream.
constexpr int kNoAudioCodec = 12;
// Bounds how far audio may run ahead of video before SaveAudioFrames refuses a block.
constexpr int kRingSeconds = 6;

}  // namespace

OmekMpegExt::OmekMpegExt() = default;

OmekMpegExt::~OmekMpegExt()
{
    // A file written and not ended is finished here; a failure can only be
    // logged.
    if (mpMuxer && !Finish())
        MPEGEXT_ERROR("OmekMpegExt::~OmekMpegExt - Finish() failed");
    // Finish has already reset everything when it ran, even if it failed, so this does real work
    // only when no muxer was open.
    Release();
}

// Finish drops the muxer whatever its result, so a second call would find nothing left to finish.
// mEndFailed keeps the first failure, and repeated calls go on returning false instead of
// reporting a broken file as complete.
bool OmekMpegExt::EndWriting()
{
    const qemos::FailureScope scope = LedgerScope();
    if (mpMuxer && !Finish()) {
        MPEGEXT_ERROR("OmekMpegExt::EndWriting - Finish() failed");
        mEndFailed = true;
    }
    if (mEndFailed)
        return false;
    return OmekIoExProp::EndWriting();
}

// Needs an open muxer. A failing step is recorded but does not stop the later ones, so the
// encoders and the file are closed in any case and the result tells whether all of it worked.
bool OmekMpegExt::Finish()
{
    bool ok = true;
    if (!PutAudioFrames(false)) {
        MPEGEXT_ERROR("OmekMpegExt::Finish - !PutAudioFrames()");
        ok = false;
    }
    // Flushing hands the pictures still held by the encoder to the muxer. It comes before the
    // final audio pass so that the remaining audio is written after the last video has gone out.
    if (mpMpgEncoder && !mpMpgEncoder->Flush()) {
        MPEGEXT_ERROR("OmekMpegExt::Finish - mpMpgEncoder->Flush() failed");
        ok = false;
    }
    // With flush set, the ring is emptied without regard to the video time, and a last partial
    // block is padded with silence.
    if (!PutAudioFrames(true)) {
        MPEGEXT_ERROR("OmekMpegExt::Finish - !PutAudioFrames(true)");
        ok = false;
    }
    if (mpAudioEncoder) {
        int size = 0, encoded = 0, duration = 0, flags = 0;
        std::int64_t pts = 0, dts = 0;
        // The encoder may hold packets back after its last input. The loop fetches them until it
        // reports no more; a round of size 0 writes nothing and goes on.
        while (mpAudioEncoder->EncodeDelayed(static_cast<int>(mpOutputBuffer.size()), mpOutputBuffer.data(), &size,
                                             &encoded, &pts, &dts, &duration, &flags)) {
            if (size > 0 &&
                !mpMuxer->WriteAUPacket(mAudioStream, dts, pts, duration, flags, size, mpOutputBuffer.data())) {
                MPEGEXT_ERROR("OmekMpegExt::Finish - mpMuxer->WriteAUPacket(...) failed!");
                ok = false;
                break;
            }
        }
        mpAudioEncoder->Close();
    }
    // The encoders go before the muxer's close: the video encoder hands
    // its pictures to the muxer.
    mpMpgEncoder.reset();
    mpAudioEncoder.reset();
    if (!mpMuxer->Close()) {
        MPEGEXT_ERROR("OmekMpegExt::Finish - mpMuxer->Close() failed");
        ok = false;
    }
    mpMuxer.reset();
    mVideoStream = mAudioStream = -1;
    return ok;
}

// Tears down without draining: samples in the ring and pictures inside the encoder are dropped,
// and the result of the muxer's close is ignored. CreateMediaEncoder uses it on its error paths,
// which leaves the clip as if never opened, so the next frame or audio block tries the creation
// again.
void OmekMpegExt::Release()
{
    if (mpAudioEncoder)
        mpAudioEncoder->Close();
    mpMpgEncoder.reset();
    mpAudioEncoder.reset();
    if (mpMuxer)
        mpMuxer->Close();
    mpMuxer.reset();
    mVideoStream = mAudioStream = -1;
}

// Indexes 0 to 6 give one line each; any higher index, or a null line pointer, returns false and
// leaves the output untouched.
bool OmekMpegExt::GetCapability(unsigned index, const char** line)
{
#define MPEGEXT_AUDIO ",audio8=0x0,audio16=0x3F,audio20=0x0,audio24=0x0,audio32=0x3F\n"
    static const char* const kLines[7] = {
        "cap pixel=3,x=720,y=486,fps=29.97" MPEGEXT_AUDIO,   "cap pixel=3,x=720,y=576,fps=25" MPEGEXT_AUDIO,
        "cap pixel=3,x=1920,y=1080,fps=23.976" MPEGEXT_AUDIO, "cap pixel=3,x=1920,y=1080,fps=24" MPEGEXT_AUDIO,
        "cap pixel=3,x=1920,y=1080,fps=25" MPEGEXT_AUDIO,     "cap pixel=3,x=1920,y=1080,fps=29.97" MPEGEXT_AUDIO,
        "cap pixel=3,x=1920,y=1080,fps=30" MPEGEXT_AUDIO,
    };
#undef MPEGEXT_AUDIO
    if (!line || index >= 7)
        return false;
    *line = kLines[index];
    return true;
}

bool OmekMpegExt::SupportedPixelTypes(const int** list, int* count)
{
    static const int kPixels[] = {3};
    *list = kPixels;
    *count = 1;
    return true;
}

bool OmekMpegExt::SupportedAudioBits(const int** list, int* count)
{
    static const int kBits[] = {16, 32};
    *list = kBits;
    *count = 2;
    return true;
}

// Refuses every header, as this clip has no reader. The openFailed hook in the module descriptor
// at the end offers such files to the "mpeg" format.
bool OmekMpegExt::AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*)
{
    return false;
}

// Reports success with zero bytes, because the muxer writes the file's header itself in
// CreateMediaEncoder.
bool OmekMpegExt::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    return true;
}

// Prepares the user data for the next PutFrame, which takes it and leaves the buffer empty. Old
// data is cleared first, so a null or empty header means no user data. Finding no captions in the
// header is normal and merely traced.
void OmekMpegExt::SetExtensionHeader(const void* data, int size)
{
    mUserData.clear();
    mScte20Size = 0;
    mAtsc53Size = 0;
    if (!data || size <= 0)
        return;
    // Taller pictures skip this extraction through the short-circuit, and mScte20Size then keeps
    // the 0 set above.
    if (mY <= 576 &&
        !OmekAncTools::GetMpegScte20FromQemExtensionHeader(data, size, mScte20, sizeof mScte20, &mScte20Size)) {
        mScte20Size = 0;
        GlobalOmekLog.Log(OmekLogTrace, mVideoFrames,
                          OMEK_MPEGEXT_SOURCE "OmekMpegExt::SetExtensionHeader - "
                                              "OmekAncTools::GetMpegScte20FromQemExtensionHeader() returned false: "
                                              "error or not closed caption data.");
    }
    if (!OmekAncTools::GetMpegAtsc53FromQemExtensionHeader(data, size, mAtsc53, sizeof mAtsc53, &mAtsc53Size)) {
        mAtsc53Size = 0;
        GlobalOmekLog.Log(OmekLogTrace, mVideoFrames,
                          OMEK_MPEGEXT_SOURCE "OmekMpegExt::SetExtensionHeader - "
                                              "OmekAncTools::GetMpegAtsc53FromQemExtensionHeader() returned false: "
                                              "error or not closed caption data.");
    }
    mUserData.assign(mScte20, mScte20 + mScte20Size);
    // 00 00 01 B2 is the MPEG user data start code. It goes between the two blocks only when both
    // exist, so that the second starts a unit of its own: blocks of 10 and 20 bytes give 34 bytes,
    // a single block stays as it is.
    if (mScte20Size > 0 && mAtsc53Size > 0) {
        const std::uint8_t startCode[4] = {0, 0, 1, 0xB2};
        mUserData.insert(mUserData.end(), startCode, startCode + 4);
    }
    mUserData.insert(mUserData.end(), mAtsc53, mAtsc53 + mAtsc53Size);
}

// Fixes the encoding settings but opens no file. Each default is assigned first and then
// overwritten by its option if one is given. Audio properties already set on the clip win over the
// options, which are consulted only while the field still holds its "unset" value.
bool OmekMpegExt::CreateHeader()
{
    const char* options = mOptions;
    if (!mIsRecordable) {
        MPEGEXT_ERROR("OmekMpegExt::CreateHeader - !mIsRecordable - Not opened for writing");
        return false;
    }
    EvaluateAudioOption(options);
    const bool small = mY < 577;
    if (mHasVideo) {
        if (mFrameRate <= 0) {
            double fps = 29.97;
            OmekOption("fps", fps, options);
            mFrameRate = fps;
        }
        if (mFrameRate < 1) {
            MPEGEXT_ERROR("OmekMpegExt::CreateHeader - Invalid video framerate!");
            return false;
        }
        // A preset of 0 makes CreateMediaEncoder leave out the video stream.
        mPreset = 1;
        OmekOption("mpegvc_preset", mPreset, options);
        // Bit rates are held in thousands of bits per second here; CreateMediaEncoder multiplies
        // by 1000 where the muxer wants bits.
        mVideoBitRate = small ? 3400 : 14000;
        OmekOption("mpegvc_bitrate", mVideoBitRate, options);
        mPerfLevel = 16;
        OmekOption("mpegvc_perflevel", mPerfLevel, options);
        mFirstGopShort = true;
        OmekOption("mpegvc_first_gop_short", mFirstGopShort, options);
        // The encoder input is fixed to pixel type 3, the one SupportedPixelTypes lists, so the
        // pitch and data size below must be derived after this.
        mPixel = 3;
        mLinePitch = GetLinePitch(mPixel, mX);
        if (mLinePitch < 1) {
            MPEGEXT_ERROR("OmekMpegExt::CreateHeader - OmekIo::GetLinePitch() failed");
            return false;
        }
        mDataOffset = 0;
        mDataSize = mLinePitch * mY;
    }
    // Shared by both successful exits, so the multiplex settings are read again even when the
    // audio setup is skipped.
    const auto muxSettings = [&] {
        mMuxFormat = 1;
        OmekOption("mpegav_format", mMuxFormat, options);
        mMuxBitRate = small ? 3750 : 15000;
        OmekOption("mpegav_bitrate", mMuxBitRate, options);
    };
    // On a repeated call the audio settings stay as they were first set up.
    if (mAudioSetUp) {
        muxSettings();
        return true;
    }
    if (mClipCount <= 0 && mClipCount != -1) {
        MPEGEXT_ERROR("OmekMpegExt::CreateHeader - mClipCount <= 0 && mClipCount != -1");
        return false;
    }
    mHasAudio = true;
    mAudioSetUp = true;
    mAudioCodec = 3;
    OmekOption("mpegac_codec", mAudioCodec, options);
    if (mAudio.mChannels == -1) {
        int channels = 2;
        OmekOption("channels", channels, options);
        mAudio.mChannels = channels;
    }
    mAudioBitRate = mAudio.mChannels <= 4 ? 192 : 448;
    OmekOption("mpegac_bitrate", mAudioBitRate, options);
    if (mAudio.mBits < 1) {
        int bits = 16;
        OmekOption("bits", bits, options);
        mAudio.mBits = bits;
    }
    if (mAudio.mFrequency == -1) {
        double frequency = 48000;
        // Both spellings are accepted; "freq" is read second and wins when both are present.
        OmekOption("frequency", frequency, options);
        OmekOption("freq", frequency, options);
        mAudio.mFrequency = frequency;
    }
    if (mTimeReference == -1) {
        std::int64_t reference = 0;
        OmekOption("timereference", reference, options);
        mTimeReference = reference;
    }
    if (mAudio.mFrequency < 1000 || mAudio.mFrequency > 1000000) {
        MPEGEXT_ERROR("OmekMpegExt::CreateHeader - Unsupported mAudio.mFrequency");
        return false;
    }
    if (mAudio.mChannels < 1 || mAudio.mChannels > 32) {
        MPEGEXT_ERROR("OmekMpegExt::CreateHeader - Unsupported mAudio.mChannels");
        return false;
    }
    // These two depths are the ones CreateMediaEncoder maps to a sample type: 0 for 16 bits, 1 for
    // 32.
    if (mAudio.mBits != 16 && mAudio.mBits != 32) {
        MPEGEXT_ERROR("OmekMpegExt::CreateHeader - Unsupported mAudio.mBits");
        return false;
    }
    muxSettings();
    return true;
}

// Moves the level a number of quarters towards its upper limit 31 (positive quality) or towards 0
// (negative), in integer arithmetic. Level 16 with quality 2 gives 16 + 15 * 2 / 4 = 23, with
// quality -2 it gives 16 - 16 * 2 / 4 = 8; quality 4 reaches 31 and -4 reaches 0.
int OmekMpegExt::PerformanceLevel(int level, int quality)
{
    level = std::clamp(level, 0, 31);
    quality = std::clamp(quality, -4, 4);
    if (quality > 0)
        level += (31 - level) * quality / 4;
    else if (quality < 0)
        level -= level * -quality / 4;
    return level;
}

// Reduces x:y to lowest terms with both numbers at most 255, for example 1920:1080 to 16:9. The
// pixel aspect is not multiplied in: it selects the 4:3 case below, and a value of 0 or less, like
// a non-positive x or y, gives 1:1.
void OmekMpegExt::DisplayAspect(int x, int y, double pixelAspect, int* outX, int* outY)
{
    if (pixelAspect <= 0 || x <= 0 || y <= 0) {
        *outX = *outY = 1;
        return;
    }
    int g = std::gcd(x, y);
    x /= g;
    y /= g;
    if (x > 255 || y > 255) {
        if (pixelAspect >= 1.33 && pixelAspect <= 1.34) {
            x = 4;
            y = 3;
        } else {
            // Scales the larger number to 250 and reduces again: 2048:1080 is first 256:135, then
            // 250:132, then 125:66. The lower bounds of 1 catch a very small side that rounds to
            // 0.
            const double scale = 0.004 * std::max(x, y);
            x = static_cast<int>(std::lround(x / scale));
            y = static_cast<int>(std::lround(y / scale));
            g = std::gcd(std::max(x, 1), std::max(y, 1));
            x = std::max(1, x / g);
            y = std::max(1, y / g);
        }
    }
    *outX = x;
    *outY = y;
}

// Opens the file and builds the chain in a fixed order: muxer, then each stream with its encoder,
// then the header once all streams are known. Any failure after the muxer exists goes through
// Release, so callers see either a complete chain or none.
bool OmekMpegExt::CreateMediaEncoder()
{
    std::unique_ptr<char[]> name(GetName(static_cast<int>(mClipStart)));
    if (!name) {
        MPEGEXT_ERROR("OmekMpegExt::CreateMediaEncoder - GetName() returns null pointer.");
        return false;
    }
    mpMuxer = std::make_unique<avstreamcodec::MediaMuxer>();
    if (!mpMuxer->Init(name.get(), mMuxFormat, mMuxBitRate * 1000)) {
        MPEGEXT_ERROR("OmekMpegExt::CreateMediaEncoder - mpMuxer->Init() failed!");
        Release();
        return false;
    }
    if (mHasVideo && mPreset != 0) {
        int ax = 1, ay = 1;
        DisplayAspect(mAspectX, mAspectY, GetPixelAspectRatio(), &ax, &ay);
        // 486-line pictures are coded as 480 lines; PutFrame drops the surplus lines to match.
        const int height = mY == 486 ? 480 : mY;
        mVideoStream = mpMuxer->AddMpeg2VideoStream(mX, height, mFrameRate, mVideoBitRate * 1000, ax, ay);
        if (mVideoStream < 0) {
            MPEGEXT_ERROR("OmekMpegExt::CreateMediaEncoder - mpMuxer->AddMpeg2VideoStream() failed!");
            Release();
            return false;
        }
        int quality = 0;
        OmekOption("videoquality_level", quality, mOptions);
        // The encoder gets a bare pointer to the muxer and the stream index, so the stream must be
        // added first and the muxer must outlive the encoder.
        mpMpgEncoder = std::make_unique<mcmpeg::EncoderFFmuxer>();
        if (!mpMpgEncoder->Init(mX, height, mFrameRate, mVideoBitRate, PerformanceLevel(mPerfLevel, quality),
                                mFieldDominance == 1, mFields == OmekFieldsInterlaced, mPreset, mVideoStream, 0,
                                mpMuxer.get(), mFirstGopShort)) {
            MPEGEXT_ERROR("OmekMpegExt::CreateMediaEncoder - mpMpgEncoder->Init() failed!");
            Release();
            return false;
        }
    }
    if (mHasAudio && mAudioCodec != kNoAudioCodec) {
        avstreamcodec::AudioEncoderParams params;
        params.codecKind = mAudioCodec;
        params.sampleType = mAudio.mBits != 16 ? 1 : 0;
        params.sampleRate = static_cast<int>(mAudio.mFrequency);
        params.channels = mAudio.mChannels;
        params.bitRate = std::clamp(mAudioBitRate, 64, 448);
        // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into
        // one thread.
        const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
        mpAudioEncoder = std::make_unique<avstreamcodec::AudioEncoder>(threads);
        if (!mpAudioEncoder->Init(params)) {
            MPEGEXT_ERROR("OmekMpegExt::CreateMediaEncoder - mpAudioEncoder->Init() failed!");
            Release();
            return false;
        }
        mAudioStream = mpMuxer->AddAudioStream(params);
        if (mAudioStream < 0) {
            MPEGEXT_ERROR("OmekMpegExt::CreateMediaEncoder - mpMuxer->AddAudioStream() failed!");
            Release();
            return false;
        }
        // A frame size of 0 would make the loop in PutAudioFrames run forever, since the pending
        // count would always suffice.
        mEncoderFrame = std::max(1, mpAudioEncoder->GetFrameSize());
        // Counted in sample frames, not single samples. At 48000 Hz with an encoder frame of 1152
        // this is 288000 + 1152 + 64 = 289216.
        mRingFrames = static_cast<int>(mAudio.mFrequency) * kRingSeconds + mEncoderFrame + 64;
        try {
            mpAudioBuffer.assign(static_cast<std::size_t>(mRingFrames) * static_cast<std::size_t>(mAudio.mChannels), 0);
        } catch (const std::bad_alloc&) {
            MPEGEXT_ERROR("OmekMpegExt::CreateMediaEncoder - Failed to allocate buffer for mpAudioBuffer!");
            Release();
            return false;
        }
        // Eight bytes per input sample plus a fixed reserve for one encoded packet: 1152 stereo
        // frames give 18432 + 8192 = 26624 bytes.
        mpOutputBuffer.assign(static_cast<std::size_t>(8 * mEncoderFrame) * static_cast<std::size_t>(mAudio.mChannels) +
                                  8192,
                              0);
        mReadPosition = mWritePosition = mPending = 0;
    }
    // Reached when preset 0 or missing video meets the "no audio" codec; a file without streams is
    // refused.
    if (!mpMpgEncoder && !mpAudioEncoder) {
        MPEGEXT_ERROR("OmekMpegExt::CreateMediaEncoder - !mpMpgEncoder && !mpAudioEncoder: No video and no audio!");
        Release();
        return false;
    }
    if (!mpMuxer->WriteHeader()) {
        MPEGEXT_ERROR("OmekMpegExt::CreateMediaEncoder - mpMuxer->WriteHeader() failed!");
        Release();
        return false;
    }
    return true;
}

// Encodes one picture. Audio gets its turn before and after, because each picture can advance the
// muxer's video time and so let more waiting audio out.
bool OmekMpegExt::PutFrame(const char* buffer, int allocated, int offset, int filled)
{
    const qemos::FailureScope scope = LedgerScope();
    if (!mIsRecordable) {
        MPEGEXT_ERROR("OmekMpegExt::PutFrame - !mIsRecordable");
        SetErrorMessage("clip object not opened for writing", 2);
        return false;
    }
    // The sum is formed in 64 bits, so a large offset plus size cannot overflow past the check.
    if (!buffer || allocated <= 0 || filled <= 0 || offset < 0 ||
        static_cast<std::int64_t>(offset) + filled > allocated) {
        MPEGEXT_ERROR("OmekMpegExt::PutFrame - !pBuffer || allocated <= 0 || filled <= 0 || offset + filled > allocated");
        return false;
    }
    if (!mpMuxer && !CreateMediaEncoder()) {
        MPEGEXT_ERROR("OmekMpegExt::PutFrame - Encoder Creation Failed!");
        return false;
    }
    if (!mpMpgEncoder) {
        MPEGEXT_ERROR("OmekMpegExt::PutFrame - !mpMpgEncoder");
        return false;
    }
    if (!PutAudioFrames(false)) {
        MPEGEXT_ERROR("OmekMpegExt::PutFrame - !PutAudioFrames()");
        return false;
    }
    // Of 486 lines, two are skipped at the top and four are left at the bottom. The even skip
    // keeps each line in its own field. The buffer must thus reach at least 482 lines.
    const std::int64_t skip = mY == 486 ? 2LL * mLinePitch : 0;
    const int height = mY == 486 ? 480 : mY;
    if (static_cast<std::int64_t>(filled) < skip + static_cast<std::int64_t>(mLinePitch) * height) {
        MPEGEXT_ERROR("OmekMpegExt::PutFrame - filled < frame size");
        return false;
    }
    const auto* picture = reinterpret_cast<const std::uint8_t*>(buffer + offset) + skip;
    // The user data belongs to this frame only: a frame without its own
    // extension header carries none.
    const std::vector<std::uint8_t> userData = std::move(mUserData);
    // A moved-from vector has an unspecified content, so it is cleared explicitly.
    mUserData.clear();
    if (!mpMpgEncoder->PutFrame(picture, userData.empty() ? nullptr : userData.data(),
                                static_cast<int>(userData.size()))) {
        MPEGEXT_ERROR("OmekMpegExt::PutFrame - Error by encoding video frame!");
        return false;
    }
    ++mVideoFrames;
    return PutAudioFrames(false);
}

// Queues interleaved 32-bit samples in the ring; the position argument is ignored, so blocks must
// arrive in playing order. A null pointer with size 0 is accepted as nothing to do. Size counts
// bytes: 1000 stereo frames need 8000.
bool OmekMpegExt::SaveAudioFrames(std::int64_t, int frames, int channels, int, const int* samples, int size)
{
    const qemos::FailureScope scope = LedgerScope();
    if (!samples && size == 0)
        return true;
    if (frames <= 0) {
        MPEGEXT_ERROR("OmekMpegExt::SaveAudioFrames - samples <= 0");
        return false;
    }
    if (!samples || channels <= 0 ||
        static_cast<std::int64_t>(size) < 4LL * channels * static_cast<std::int64_t>(frames)) {
        MPEGEXT_ERROR("OmekMpegExt::SaveAudioFrames - allocated < 4*channels*samples");
        return false;
    }
    if (!mpMuxer && !CreateMediaEncoder()) {
        MPEGEXT_ERROR("OmekMpegExt::SaveAudioFrames - Encoder Creation Failed!");
        return false;
    }
    if (!mpAudioEncoder) {
        MPEGEXT_ERROR("OmekMpegExt::SaveAudioFrames - !mpAudioEncoder");
        return false;
    }
    // Draining first frees as much room as the video time allows before the space is tested.
    if (!PutAudioFrames(false))
        return false;
    // A block is taken whole or not at all. Running out of room means that audio has got too far
    // ahead of the video.
    if (frames > mRingFrames - mPending) {
        MPEGEXT_ERROR("OmekMpegExt::SaveAudioFrames - Audio buffer overflow!");
        return false;
    }
    const int clipChannels = mAudio.mChannels;
    // Surplus input channels are dropped: 8 channels into a 2-channel clip keep the first two.
    const int copy = std::min(channels, clipChannels);
    for (int f = 0; f < frames; ++f) {
        std::int32_t* to = &mpAudioBuffer[static_cast<std::size_t>(mWritePosition) * clipChannels];
        const int* from = samples + static_cast<std::size_t>(f) * channels;
        std::memcpy(to, from, sizeof(std::int32_t) * static_cast<std::size_t>(copy));
        // channels the block does not carry are silent
        std::fill(to + copy, to + clipChannels, 0);
        mWritePosition = (mWritePosition + 1) % mRingFrames;
    }
    // mPending is the number of frames between the read and write positions. It must be kept
    // separately, as equal positions can mean either an empty or a full ring.
    mPending += frames;
    ++mAudioBlocks;
    return PutAudioFrames(false);
}

// Encodes waiting audio in whole encoder frames while the audio stream is behind the video. With
// flush it ignores the video time and also sends the last partial frame, so flush belongs at the
// end of the file: used earlier, it would put silence into the middle of the sound. Without an
// audio encoder it succeeds and does nothing.
bool OmekMpegExt::PutAudioFrames(bool flush)
{
    if (!mpAudioEncoder || mAudioStream < 0)
        return true;
    const int channels = mAudio.mChannels;
    std::vector<std::int32_t> frame(static_cast<std::size_t>(mEncoderFrame) * channels);
    const auto encodeOne = [&](int available) {
        // The encoder is always given a full frame. With 500 frames left of 1152, the other 652
        // stay zero.
        std::fill(frame.begin(), frame.end(), 0);
        for (int f = 0; f < available; ++f) {
            std::memcpy(&frame[static_cast<std::size_t>(f) * channels],
                        &mpAudioBuffer[static_cast<std::size_t>(mReadPosition) * channels],
                        sizeof(std::int32_t) * static_cast<std::size_t>(channels));
            mReadPosition = (mReadPosition + 1) % mRingFrames;
        }
        mPending -= available;
        int size = 0, encoded = 0, duration = 0, flags = 0;
        std::int64_t pts = 0, dts = 0;
        if (!mpAudioEncoder->EncodeSamplesExt(0, channels, mEncoderFrame, frame.data(),
                                              static_cast<int>(mpOutputBuffer.size()), mpOutputBuffer.data(), &size,
                                              &encoded, &pts, &dts, &duration, &flags)) {
            MPEGEXT_ERROR("OmekMpegExt::PutAudioFrames - mpAudioEncoder->EncodeSamplesExt(...) failed!");
            return false;
        }
        // Size 0 is no error: the encoder has kept the input, and its packet comes out later or
        // through EncodeDelayed in Finish.
        if (size > 0 && !mpMuxer->WriteAUPacket(mAudioStream, dts, pts, duration, flags, size, mpOutputBuffer.data())) {
            MPEGEXT_ERROR("OmekMpegExt::PutAudioFrames - mpMuxer->WriteAUPacket(...) failed!");
            return false;
        }
        return true;
    };
    const auto videoTime = [&] {
        // Without a video stream the limit is infinite in effect, so audio goes out as soon as a
        // full encoder frame is there.
        return mVideoStream >= 0 ? mpMuxer->GetStreamTime(mVideoStream) : std::numeric_limits<double>::max();
    };
    while (flush || mpMuxer->GetStreamTime(mAudioStream) < videoTime()) {
        if (mPending >= mEncoderFrame) {
            if (!encodeOne(mEncoderFrame))
                return false;
            continue;
        }
        // The partial frame empties the ring, so its result ends the loop.
        if (flush && mPending > 0)
            return encodeOne(mPending);
        break;
    }
    return true;
}

const OmekFormatModule& OmekMpegExtFormat()
{
    // Built once, on the first call; later calls return the same object.
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "MPEG2EXT";
        m.typeKey = "MPEG2EXT";
        m.create = OmekCreate<OmekMpegExt>;
        // Turns the open attempt over to the "mpeg" format and opens again; Open is not tried when
        // the switch itself fails.
        m.openFailed = [](OmekAutoOpenStep& step) {
            return step.Become("mpeg", "OmekIo::AutoOpen - OmekFileFormat::New( \"mpeg\" ) failed") && step.Open();
        };
        return m;
    }();
    return module;
}
