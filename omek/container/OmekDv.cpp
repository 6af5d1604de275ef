/*
 * Reads and writes raw DV streams, in which equally sized DIF frames follow each other without a
 * file header. On reading, the first DIF frame is examined for size, picture and audio format;
 * later requests turn a picture or sample number into a DIF frame, map it through the file cache
 * and decode or demux it. On writing, CreateHeader must settle the settings first; PutFrame then
 * encodes pictures and SaveAudioFrames collects samples, and whichever completes a DIF frame last
 * triggers DoMux, which appends it to the file. Video-only recordings bypass the audio cache.
 * EndWriting flushes and trims the file.
 */
#include "omek/container/OmekDv.h"

#include "omek/codec/McDvCodecs.h"
#include "omek/container/OmekContainerLog.h"
#include "omek/io/OmekFileCache.h"
#include "platform/sdk/dv/dv_dif.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#define DV_LOG(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_DV_SOURCE text)

namespace {

constexpr int kMinDifFrame = DV_MIN_DIF_FRAME;  // MIN_SIZE_DIF_FRAME

const char* const kCapabilities[] = {
    "cap pixel=129,x=720,y=576,fps=25.0,fields=2,audio8=0x0,audio16=0x3,audio20=0x0,audio24=0x0,audio32=0x0\n",
    "cap pixel=129,x=720,y=486,fps=29.97,fields=2,audio8=0x0,audio16=0x3,audio20=0x0,audio24=0x0,audio32=0x0\n",
    "cap pixel=128,x=720,y=576,fps=25.0,fields=2,audio8=0x0,audio16=0xf,audio20=0x0,audio24=0x0,audio32=0x0\n",
    "cap pixel=128,x=720,y=486,fps=29.97,fields=2,audio8=0x0,audio16=0xf,audio20=0x0,audio24=0x0,audio32=0x0\n",
    "cap pixel=127,x=1920,y=1080,fps=25.0,fields=2,audio8=0x0,audio16=0xff,audio20=0x0,audio24=0x0,audio32=0x0\n",
    "cap pixel=127,x=1920,y=1080,fps=29.97,fields=2,audio8=0x0,audio16=0xff,audio20=0x0,audio24=0x0,audio32=0x0\n",
    "cap pixel=127,x=1280,y=720,fps=50.0,fields=1,audio8=0x0,audio16=0xff,audio20=0x0,audio24=0x0,audio32=0x0\n",
    "cap pixel=127,x=1280,y=720,fps=59.94,fields=1,audio8=0x0,audio16=0xff,audio20=0x0,audio24=0x0,audio32=0x0\n",
    "cap pixel=133,x=720,y=576,fps=25.0,fields=2,audio8=0x0,audio16=0x3,audio20=0x0,audio24=0x0,audio32=0x0\n",
    "cap pixel=133,x=720,y=486,fps=29.97,fields=2,audio8=0x0,audio16=0x3,audio20=0x0,audio24=0x0,audio32=0x0\n",
};

// SupportedPixelTypes and SupportedAudioBits report the lengths of these arrays as literal
// numbers, so a new entry needs its count changed there too. CreateHeader, CheckSettings and
// MaxChannels also test the pixel types by value.
const int kPixelTypes[] = { 129, 128, 127, 133 };
const int kAudioBits[] = { 16 };

// Ranges are used because the rate may come as 29.97 or as 30000/1001 = 29.97003. The bounds are
// exclusive, so exactly 30 or 60 does not count.
bool NtscRate(double rate) { return (rate > 29.9 && rate < 30.0) || (rate > 59.9 && rate < 60.0); }

// Returns 0 for an unknown type, which OpenVideo takes as a failure. The 1080 and 720 line kinds
// share pixel type 127 and are told apart by their dimensions.
int PixelOfVideoType(int type)
{
    switch (type) {
    case DV_TYPE_DV25: return 133;
    case DV_TYPE_DVCPRO25: return 129;
    case DV_TYPE_DVCPRO50: return 128;
    case DV_TYPE_DVCPROHD_1080:
    case DV_TYPE_DVCPROHD_720: return 127;
    default: return 0;
    }
}

// Channels a DIF frame of this pixel type may carry: 8 for 127, 4 for 128 and 2 for everything
// else.
int MaxChannels(int pixel) { return pixel == 127 ? 8 : pixel == 128 ? 4 : 2; }

// The first samples of the five DIF frames of a 29.97 Hz cycle at 48 kHz.
constexpr std::int64_t kCadence[5] = { 0, 1600, 3202, 4804, 6406 };
// One frame of 1600 samples and four of 1602 make 8008, which is exactly five frames of 48000 *
// 1001 / 30000 samples. The table, this sum and SamplesOfDifFrame must agree, or reading and
// writing would place audio differently.
constexpr std::int64_t kCycle = 8008;

}  // namespace

OmekDv::OmekDv()
{
    mIsContainer = true;
    mHasVideo = true;
    mHasAudio = true;
    mLittleEndian = true;  // samples are handed over in this machine's order
    mExpectedHeaderSize = 4096;
    mAudioTrackCount = 0;
}

OmekDv::~OmekDv()
{
    // A recording not ended is ended here: its failure is logged once, with
    // its cause, by the end of writing.
    if (mFileWritten)
        EndWriting();
    // The cache goes last because EndWriting still syncs through it.
    delete mpIoCache;
}

// Flushes the cache, cuts the file to the bytes written and lets the base close it. A failed step
// does not stop the later ones, so the file is closed in any case and the result reports whether
// all of them worked.
bool OmekDv::EndWriting()
{
    const qemos::FailureScope scope = LedgerScope();
    bool ok = true;
    if (mFileWritten && mpIoCache) {
        // Cleared before the work starts, so a second call, such as the one from the destructor,
        // does not sync and truncate again.
        mFileWritten = false;
        if (!mpIoCache->Sync(this, false, mBytesWritten)) {
            DV_LOG("OmekDv::EndWriting - mpIoCache->Sync() failed");
            ok = false;
        }
        if (!Truncate(static_cast<std::uint64_t>(mBytesWritten))) {
            DV_LOG("OmekDv::EndWriting - Truncate() failed");
            ok = false;
        }
    }
    // The base closes the file and asks its handles.
    const bool ended = OmekIo::EndWriting();
    return ok && ended;
}

// Logs a failure and returns false, so that callers can refuse in one return statement. The text
// goes through "%s" so that a percent sign in it is not read as a format. With a null message only
// the log entry is made and no error message is set here.
bool OmekDv::Refuse(const char* text, const char* message)
{
    GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_DV_SOURCE "%s", text);
    if (message)
        SetErrorMessage(message, 2);
    return false;
}

// An index past the table returns false and leaves the output alone, so a caller can count up from
// 0 until it fails.
bool OmekDv::GetCapability(unsigned index, const char** line)
{
    if (!line || index >= sizeof kCapabilities / sizeof kCapabilities[0])
        return false;
    *line = kCapabilities[index];
    return true;
}

// The size is that of one coded picture. For 1280x720 this is half of mRealDifFrameSize, since two
// pictures share a DIF frame there.
int OmekDv::FrameDiskSize()
{
    if (!mIsOpen)
        return 0;
    if (mHasVideo)
        return mcdv::Encoder::GetCompressedSize(mPixel, mFrameRate, mX, mY);
    return OmekIo::FrameDiskSize();
}

int OmekDv::GetSampling() { return dvChromaSubsampling(mPixel, mFrameRate); }

bool OmekDv::GetVideoSubformat(char* out, int allocated)
{
    const char* name = GetPixelName(mPixel);
    // The comparison with >= keeps room for the terminating zero: a name of 6 characters needs 7
    // bytes.
    if (!out || allocated <= 0 || !name || static_cast<int>(std::strlen(name)) >= allocated) {
        DV_LOG("OmekDv::GetVideoSubformat - !(pOut && len > 0)");
        return false;
    }
    std::strcpy(out, name);
    return true;
}

bool OmekDv::SupportedPixelTypes(const int** list, int* count)
{
    if (list)
        *list = kPixelTypes;
    if (count)
        *count = 4;
    return true;
}

bool OmekDv::SupportedAudioBits(const int** list, int* count)
{
    if (list)
        *list = kAudioBits;
    if (count)
        *count = 1;
    return true;
}

// DV has no header in front of its frames, so this succeeds with zero bytes, as does
// GetQemExtensionHeader.
bool OmekDv::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    return true;
}

bool OmekDv::GetQemExtensionHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    return true;
}

// Creates the cache on first use for both reading and writing. The object owns it until its
// destructor, and later calls return at once.
bool OmekDv::EnsureCache()
{
    if (mpIoCache)
        return true;
    mpIoCache = new (std::nothrow) OmekFileCache(nullptr, 0, 0, 8);
    if (!mpIoCache) {
        DV_LOG("OmekDv - new OmekFileCache() failed");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Reading

bool OmekDv::GetFirstCompleteDifFrame()
{
    // Works in two passes, because the size of a DIF frame is only known after looking into it.
    // The first maps the minimum size and learns the real one, the second maps the whole frame and
    // asks for the audio as well.
    if (!EnsureCache())
        return false;
    if (!mpDvVideoInfo) {
        mpDvVideoInfo.reset(new (std::nothrow) dv_video_info_ex{});
        if (!mpDvVideoInfo)
            return Refuse("OmekDv::GetFirstCompleteDifFrame - new dv_video_info_ex failed", "internal program error");
    }
    mReloadPermitted = true;
    char* p = nullptr;
    int available = 0;
    if (!mpIoCache->Map(&p, this, 0, kMinDifFrame, kMinDifFrame, &available) || !p) {
        DV_LOG("OmekDv::GetFirstCompleteDifFrame - mpIoCache->Map(,,,MIN_SIZE_DIF_FRAME) failed");
        return false;
    }
    // The size field tells the library which structure it is given, so it is set before each
    // query.
    mpDvVideoInfo->size = sizeof(dv_video_info_ex);
    const int rc = DVGetInfoEx(reinterpret_cast<const std::uint8_t*>(p), kMinDifFrame, mpDvVideoInfo.get(), nullptr,
                               nullptr);
    // Unmapped before the result is judged, so that the failure path does not leave the range
    // mapped.
    mpIoCache->Unmap(&p, 0, kMinDifFrame);
    if (rc != DV_OK) {
        GlobalOmekLog.Logf(OmekLogTrace, rc, OMEK_DV_SOURCE "OmekDv::GetFirstCompleteDifFrame - DVGetInfoEx() %d", rc);
        DV_LOG("OmekDv::GetFirstCompleteDifFrame - DVGetInfoEx() failed!");
        return false;
    }
    mRealDifFrameSize = mpDvVideoInfo->frame_size;
    // The real size becomes the stride through the file and a divisor in OpenAudio, so a value
    // below the minimum is refused here.
    if (mRealDifFrameSize < kMinDifFrame) {
        DV_LOG("OmekDv::GetFirstCompleteDifFrame - mRealDifFrameSize < MIN_SIZE_DIF_FRAME!");
        return false;
    }
    mDv100_720p = mpDvVideoInfo->width == 1280 && mpDvVideoInfo->height == 720;
    if (!mpDvAudioInfo) {
        mpDvAudioInfo.reset(new (std::nothrow) dv_audio_info_ex{});
        if (!mpDvAudioInfo) {
            DV_LOG("OmekDv::GetFirstCompleteDifFrame - new dv_audio_info_ex failed");
            return false;
        }
    }
    if (!mpIoCache->Map(&p, this, 0, mRealDifFrameSize, mRealDifFrameSize, &available) || !p) {
        DV_LOG("OmekDv::GetFirstCompleteDifFrame - mpIoCache->Map(,,,mRealDifFrameSize) failed");
        return false;
    }
    const auto* frame = reinterpret_cast<const std::uint8_t*>(p);
    mpDvVideoInfo->size = sizeof(dv_video_info_ex);
    mpDvAudioInfo->size = sizeof(dv_audio_info_ex);
    int audioPresent = 0;
    int info = DVGetInfoEx(frame, mRealDifFrameSize, mpDvVideoInfo.get(), mpDvAudioInfo.get(), &audioPresent);
    if (audioPresent && info == DV_OK)
        info = dv_getaudioinfo(frame, mRealDifFrameSize, mpDvAudioInfo.get());
    mpIoCache->Unmap(&p, 0, mRealDifFrameSize);
    // A failure of this second query costs only the audio: the video found by the first pass still
    // counts and the method succeeds.
    if (info != DV_OK) {
        DV_LOG("OmekDv::GetFirstCompleteDifFrame - DVGetInfoEx() failed!");
        audioPresent = 0;
    }
    mVideoEssence = 1;
    // Holds the channel count, not a flag. All channels together form one track.
    mAudioEssence = audioPresent ? mpDvAudioInfo->channels : 0;
    mAudioTrackCount = mAudioEssence > 0 ? 1 : 0;
    return true;
}

bool OmekDv::OpenVideo()
{
    if (!mpDvVideoInfo) {
        DV_LOG("OmekDv::OpenVideo - !mpDvVideoInfo");
        return false;
    }
    // Copies the picture format of the analysed DIF frame into the clip. AnalyzeHeader runs this
    // again on later calls, so it must give the same result when repeated.
    const dv_video_info_ex& v = *mpDvVideoInfo;
    mX = v.width;
    mY = v.height;
    mPixel = PixelOfVideoType(v.video_type);
    if (!mPixel) {
        DV_LOG("OmekDv::OpenVideo - Unknown pixel type");
        return false;
    }
    // Field type 1 is progressive, 2 and 3 are both interlaced, and anything else is refused.
    if (v.field_type == 1)
        mFields = OmekFieldsProgressive;
    else if (v.field_type == 2 || v.field_type == 3)
        mFields = OmekFieldsInterlaced;
    else {
        DV_LOG("OmekDv::OpenVideo - Unknown field type");
        return false;
    }
    mLinePitch = GetLinePitch(mPixel, mX);
    mDataSize = mLinePitch * mY;
    std::uint64_t length = 0;
    if (!Length(&length)) {
        DV_LOG("OmekDv::OpenVideo - Length() failed!");
        return false;
    }
    // The division drops an incomplete frame at the end of the file, so GetFrame does not try to
    // decode it.
    mVideo.mTotalFrames = static_cast<std::int64_t>(length / static_cast<std::uint64_t>(FrameStep()));
    // A count of -1 stands for everything up to the end. With 250 frames and a start of 50 it
    // becomes 200, and since it is then no longer -1, later calls leave it alone.
    if (mClipCount == -1)
        mClipCount = static_cast<double>(mVideo.mTotalFrames) - mClipStart;
    if (v.rate_den > 0)
        mFrameRate = static_cast<double>(v.rate_num) / v.rate_den;
    return true;
}

bool OmekDv::OpenAudio()
{
    // Requires mpDvAudioInfo; AnalyzeHeader comes here only after the first DIF frame has reported
    // at least one channel.
    const dv_audio_info_ex& a = *mpDvAudioInfo;
    mAudio.mBits = a.bits;
    mAudio.mChannels = a.channels;
    mAudio.mFrequency = a.sample_rate;
    std::uint64_t length = 0;
    if (!Length(&length)) {
        DV_LOG("OmekDv::OpenAudio - Length() failed!");
        return false;
    }
    // The rate must be set before the total is computed, because FirstSampleOfDifFrame depends on
    // it.
    if (mpDvVideoInfo && mpDvVideoInfo->rate_den > 0)
        mFrameRate = static_cast<double>(mpDvVideoInfo->rate_num) / mpDvVideoInfo->rate_den;
    // The first sample of the frame after the last complete one equals the number of samples
    // before it. Twelve DIF frames at 29.97 and 48 kHz give 2 * 8008 + 3202 = 19218.
    if (mRealDifFrameSize > 0 && mFrameRate > 0)
        mAudio.mTotalFrames = FirstSampleOfDifFrame(static_cast<std::int64_t>(length / mRealDifFrameSize));
    if (mClipCount == -1 && mAudio.mTotalFrames >= 0)
        mClipCount = static_cast<double>(mAudio.mTotalFrames) - mClipStart;
    // Opened for audio only, the clip has no picture, so all picture fields are reset.
    mPixel = 0;
    mX = 0;
    mY = 0;
    mLinePitch = 0;
    mDataSize = 0;
    mDataOffset = 0;
    return true;
}

// The arguments are ignored, because the data is read through the object's own cache. The
// expensive analysis is done once: mAnalysed is set only after success, so a failed attempt is
// repeated on the next call.
bool OmekDv::AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*)
{
    if (mIsRecordable)
        return Refuse("OmekDv::AnalyzeHeader - mIsRecordable", "clip object not opened for reading");
    if (!mAnalysed) {
        EvaluateAudioOption(nullptr);
        if (!GetFirstCompleteDifFrame()) {
            mVideoEssence = mAudioEssence = 0;
            DV_LOG("OmekDv::AnalyzeHeader - GetFirstCompleteDifFrame() failed!");
            return false;
        }
        // Video takes precedence. The audio branch is reached only when the clip is not opened for
        // video or holds none.
        if (mHasVideo && mVideoEssence > 0) {
            if (!OpenVideo())
                return Refuse("OmekDv::AnalyzeHeader - OpenVideo() failed",
                              "unrecognized or unsupported DV video subformat");
        } else if (mHasAudio && mAudioEssence > 0) {
            if (!OpenAudio())
                return Refuse("OmekDv::AnalyzeHeader - OpenAudio() failed",
                              "unrecognized or unsupported DV audio subformat");
        } else {
            return Refuse("OmekDv::AnalyzeHeader - essence type unknown or mismatched",
                          "unrecognized or unsupported DV audio subformat");
        }
        mAnalysed = true;
    }
    if (mHasVideo && mVideoEssence > 0 && mpDvVideoInfo) {
        // The file length is asked again on each call, so the total frame count follows the
        // current file.
        OpenVideo();
        // Pixel aspect for a 4:3 picture 720 pixels wide, as 4 * height / (3 * 720). 576 lines
        // give 2304 / 2160 = 1.067 and 486 lines give 0.9; other widths count as square pixels.
        mAspectX = mX == 720 ? 4 * mY : 1;
        mAspectY = mX == 720 ? 2160 : 1;
        mDataOffset = 0;
        PatchHeader();
    }
    return true;
}

bool OmekDv::DecodeImage(const std::uint8_t* data, int size, char* buffer, int allocated)
{
    // The buffer must hold a whole decoded picture of mDataSize bytes, since the decoder is only
    // told the dimensions and the pitch.
    if (!buffer || allocated < mDataSize)
        return Refuse("OmekDv::DecodeImage - Invalid parameter(s)! !pOutput || allocated < mDataSize. Returning failure.",
                      "Invalid parameter(s)! !pOutput || allocated < mDataSize. Returning failure.");
    if (!mpVideoDecoder) {
        mpVideoDecoder.reset(new (std::nothrow) mcdv::Decoder);
        if (!mpVideoDecoder) {
            DV_LOG("OmekDv::DecodeImage - !mpVideoDecoder");
            return false;
        }
    }
    // The decoder is opened once and kept for later pictures. If opening fails the flag stays
    // false and the next call tries again.
    if (!mDecoderOpen) {
        if (!mpVideoDecoder->Open()) {
            DV_LOG("OmekDv::DecodeImage - failed to open mpVideoDecoder!");
            return false;
        }
        mDecoderOpen = true;
    }
    if (!mpVideoDecoder->DecodeImage(data, size, reinterpret_cast<std::uint8_t*>(buffer), mX, mY, mLinePitch)) {
        DV_LOG("OmekDv::DecodeImage - DecodeImage() failed!");
        return false;
    }
    return true;
}

bool OmekDv::GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                      int* dataSize)
{
    if (!buffer || !headerOffset || !headerSize || !dataOffset || !dataSize)
        return Refuse("OmekDv::GetFrame - invalid parameter(s)", nullptr);
    if (mIsRecordable)
        return Refuse("OmekDv::GetFrame - mIsRecordable", "clip object not opened for reading");
    if (!mHasVideo)
        return Refuse("OmekDv::GetFrame - !mHasVideo", "clip object not opened for video");
    // Must come before the size checks, because mDataSize, mRealDifFrameSize and the frame total
    // are set by it.
    if (!AnalyzeHeader(nullptr, 0, 0, nullptr))
        return false;
    if (mRealDifFrameSize <= 0)
        return Refuse("OmekDv::GetFrame - mRealDifFrameSize <= 0!", nullptr);
    if (allocated < mDataSize) {
        GlobalOmekLog.Logf(OmekLogTrace, __LINE__, OMEK_DV_SOURCE "%d < %d + %d = %d", allocated, 0, mDataSize,
                           mDataSize);
        return Refuse("OmekDv::GetFrame - allocated < rHeaderOffset + mDataSize", "buffer too small");
    }
    // The requested frame counts from the start of the clip, while the position in the file needs
    // the absolute number. With a clip start of 50, frame 10 is read as frame 60.
    const std::int64_t frame = static_cast<std::int64_t>(mOpenFrameId) + static_cast<std::int64_t>(mClipStart);
    if (mOpenFrameId < 0 || frame < 0 || frame >= mVideo.mTotalFrames)
        return Refuse("OmekDv::GetFrame - !IsAbsoluteVideoFrameNumberValid()", "internal program error");
    const int step = FrameStep();
    mReloadPermitted = true;
    char* p = nullptr;
    int available = 0;
    // The frame number is 64 bits wide, so the byte position does not overflow: frame 20000 with a
    // step of 144000 lies at 2880000000, beyond 32 bits.
    if (!mpIoCache->Map(&p, this, frame * step, step, step, &available) || !p)
        return Refuse("OmekDv::GetFrame - p_cache->Map() failed", nullptr);
    const bool ok = DecodeImage(reinterpret_cast<const std::uint8_t*>(p), step, buffer, allocated);
    // The mapping is released before the result is looked at, so a failed decode does not keep it.
    mpIoCache->Unmap(&p, frame * step, step);
    if (!ok)
        return Refuse("OmekDv::GetFrame - DecodeImage() failed.", nullptr);
    *headerOffset = 0;
    *headerSize = 0;
    *dataOffset = 0;
    *dataSize = mDataSize;
    return true;
}

// Samples one DIF frame takes at 48 kHz. 29.97 and 59.94 follow the five-frame cadence; other
// rates get 48000 / 25 = 1920, as at 50 pictures per second two pictures fill one DIF frame.
int OmekDv::SamplesOfDifFrame(double frameRate, std::int64_t difFrame)
{
    if (NtscRate(frameRate))
        return difFrame % 5 == 0 ? 1600 : 1602;
    return 1920;
}

// 48 kHz at 29.97 DIF frames per second follows the five-frame cadence of
// 1600 and 1602 samples from the first DIF frame; other rates count evenly.
std::int64_t OmekDv::FirstSampleOfDifFrame(std::int64_t difFrame) const
{
    const double rate = DifFrameRate();
    if (difFrame <= 0 || rate <= 0 || mAudio.mFrequency <= 0)
        return 0;
    // The picture rate is tested here, but the cadence counts DIF frames; 59.94 qualifies because
    // its pictures go in pairs. DIF frame 7 starts at 1 * 8008 + 3202 = 11210.
    if (mAudio.mFrequency == 48000 && NtscRate(mFrameRate))
        return difFrame / 5 * kCycle + kCadence[difFrame % 5];
    // Elsewhere the position is proportional: DIF frame 10 at 25 per second and 48 kHz starts at
    // sample 19200.
    return static_cast<std::int64_t>(static_cast<double>(difFrame) * mAudio.mFrequency / rate);
}

// Inverse of FirstSampleOfDifFrame: the DIF frame that contains a sample.
std::int64_t OmekDv::DifFrameOfSample(std::int64_t sample) const
{
    const double rate = DifFrameRate();
    if (sample <= 0 || rate <= 0 || mAudio.mFrequency <= 0)
        return 0;
    if (mAudio.mFrequency == 48000 && NtscRate(mFrameRate)) {
        std::int64_t f = sample / kCycle * 5;
        const std::int64_t rest = sample % kCycle;
        // Searches backwards for the last frame of the cycle starting at or before the rest.
        // Sample 11210 leaves 3202, giving k = 2 and frame 7; sample 11209 leaves 3201 and gives
        // frame 6. Entry 0 ends the search in any case.
        int k = 4;
        while (k > 0 && kCadence[k] > rest)
            --k;
        return f + k;
    }
    return static_cast<std::int64_t>(static_cast<double>(sample) * rate / mAudio.mFrequency);
}

bool OmekDv::DemuxAudio(std::int64_t start, int count, int* out, std::int64_t allocated)
{
    // Delivers count sample frames as 32-bit integers, starting at an absolute position. The range
    // must lie inside the file; LoadAudioFrames cuts it to fit and fills the rest with silence.
    if (start < 0 || count <= 0 || !out || allocated <= 0)
        return Refuse("OmekDv::DemuxAudio - invalid parameter(s)", nullptr);
    if (start + count > mAudio.mTotalFrames)
        return Refuse("OmekDv::DemuxAudio - mAudio.mTotalFrames < start + samples", nullptr);
    if (mAudio.mChannels <= 0)
        return Refuse("OmekDv::DemuxAudio - mAudio.mChannels <= 0", nullptr);
    // Sizes are in bytes, with 4 for each output sample, whereas the demuxed data has 2, as
    // frameBytes says.
    if (allocated < 4LL * mAudio.mChannels * count)
        return Refuse("OmekDv::DemuxAudio - 4 * mAudio.mChannels * samples > allocated", nullptr);
    if (mRealDifFrameSize <= 0 && !GetFirstCompleteDifFrame())
        return Refuse("OmekDv::DemuxAudio - GetFirstCompleteDifFrame() failed", nullptr);
    const int channels = mAudio.mChannels;
    const int frameBytes = 2 * channels;
    std::int64_t frame = DifFrameOfSample(start);
    // The start rarely falls on a frame boundary. Sample 2000 in the 29.97 cadence lies in frame
    // 1, which starts at 1600, so 400 samples are skipped.
    std::int64_t skip = start - FirstSampleOfDifFrame(frame);
    int delivered = 0;
    while (delivered < count) {
        mpDvAudioInfo->demux_flag = 1;
        // The scratch buffer is enlarged once and then kept for later frames and calls.
        if (mScratch.size() < (1u << 20)) {
            try {
                mScratch.resize(1u << 20);
            } catch (const std::bad_alloc&) {
                return Refuse("OmekDv::DemuxAudio - mScratch.Request() failed", nullptr);
            }
        }
        const std::int64_t at = frame * mRealDifFrameSize;
        mReloadPermitted = true;
        char* p = nullptr;
        int available = 0;
        if (!mpIoCache->Map(&p, this, at, mRealDifFrameSize, mRealDifFrameSize, &available) || !p)
            return Refuse("OmekDv::DemuxAudio - p_cache->Map() failed", nullptr);
        int n = 0;
        const int rc = dv_demuxaudio(reinterpret_cast<const std::uint8_t*>(p), mRealDifFrameSize, mScratch.data(),
                                     static_cast<int>(mScratch.size()), &n, mpDvAudioInfo.get(), 0);
        mpIoCache->Unmap(&p, at, mRealDifFrameSize);
        if (rc != DV_OK) {
            DV_LOG("OmekDv::DemuxAudio - dv_demuxaudio() failed!");
            GlobalOmekLog.Logf(OmekLogTrace, rc,
                               "OmekDv::DemuxAudio(): ERROR - dv_demuxaudio() failed! Error Code: %d", rc);
            return false;
        }
        const std::int64_t usable = n - skip;
        if (usable <= 0) {
            DV_LOG("OmekDv::DemuxAudio - n <= 0");
        } else {
            // Takes no more than is still wanted. 3000 samples from 2000 on come as 1202 from
            // frame 1, 1602 from frame 2 and 196 from frame 3.
            const int take = static_cast<int>(std::min<std::int64_t>(usable, count - delivered));
            if (!ImportAudioFrames(out + static_cast<std::int64_t>(delivered) * channels,
                                   reinterpret_cast<const char*>(mScratch.data()) + skip * frameBytes, take)) {
                DV_LOG("OmekDv::DemuxAudio - mrClip.ImportAudioFrames() failed");
                // Everything not yet delivered is silenced, so that the caller does not play
                // leftover memory after a failed conversion.
                std::fill(out + static_cast<std::int64_t>(delivered) * channels,
                          out + static_cast<std::int64_t>(count) * channels, 0);
                return false;
            }
            delivered += take;
        }
        // Only the first frame is entered in the middle; the following ones are used from their
        // first sample.
        skip = 0;
        ++frame;
    }
    return true;
}

bool OmekDv::LoadAudioFrames(std::int64_t position, int samples, char* pBuffer, int allocated, int* offset,
                             int* filled)
{
    // The outputs are cleared before any check, so a refusal leaves them at zero instead of old
    // values.
    if (offset)
        *offset = 0;
    if (filled)
        *filled = 0;
    if (mIsRecordable)
        return Refuse("OmekDv::LoadAudioFrames - mIsRecordable", "clip object not opened for reading");
    if (!mHasAudio)
        return Refuse("OmekDv::LoadAudioFrames - !mHasAudio", "clip object not opened for audio");
    if (!pBuffer || !offset || !filled)
        return Refuse("OmekDv::LoadAudioFrames- !pBuffer", nullptr);
    if (mAudio.mChannels <= 0 || mAudio.mBits <= 0)
        return Refuse("OmekDv::LoadAudioFrames - mAudio.mChannels <= 0 || mAudio.mBits <= 0", nullptr);
    // The samples may start some bytes into the buffer, depending on its address. The caller finds
    // them through offset and must allow for the padding in the size it allocates.
    const int padding = static_cast<int>(SectorPadding(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pBuffer))));
    const std::int64_t frameBytes = 4LL * mAudio.mChannels;
    if (allocated < padding + frameBytes * std::max(samples, 0))
        return Refuse("OmekDv::LoadAudioFrames - buffer too small!", nullptr);
    // Nothing requested is logged but succeeds, with offset and filled left at 0.
    if (samples <= 0) {
        DV_LOG("OmekDv::LoadAudioFrames - samples < 0");
        return true;
    }
    *offset = padding;
    char* out = pBuffer + padding;
    if (mPlayHints.valid && mPlayHints.muteAudio) {
        // Scrubbing with audio allowed to be skipped: silence, nothing counted.
        std::memset(out, 0, static_cast<std::size_t>(frameBytes * samples));
        return true;
    }
    *filled = static_cast<int>(frameBytes * samples);
    const std::int64_t start = position + static_cast<std::int64_t>(mClipStart);
    const std::int64_t total = mAudio.mTotalFrames;
    // A range entirely outside the recording is delivered as silence and counted as filled. This
    // also ensures that the middle part passed to DemuxAudio below is not empty.
    if (start + samples <= 0 || start >= total) {
        std::memset(out, 0, static_cast<std::size_t>(frameBytes * samples));
        return true;
    }
    // Parts before the first and after the last sample become silence. With 1000 samples in the
    // file, 1200 requested from -100 give a lead of 100, a tail of 100 and 1000 demuxed samples.
    const std::int64_t lead = start < 0 ? -start : 0;
    const std::int64_t tail = start + samples > total ? start + samples - total : 0;
    std::memset(out, 0, static_cast<std::size_t>(frameBytes * lead));
    std::memset(out + frameBytes * (samples - tail), 0, static_cast<std::size_t>(frameBytes * tail));
    if (!DemuxAudio(start + lead, static_cast<int>(samples - lead - tail), reinterpret_cast<int*>(out + frameBytes * lead),
                    frameBytes * (samples - lead - tail))) {
        DV_LOG("OmekDv::LoadAudioFrames - DemuxAudio() failed");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Writing

bool OmekDv::CheckSettings()
{
    // For pixel type 127 the rate decides the picture size: 25 and 29.97 require 1920x1080, 50 and
    // 59.94 require 1280x720. The other types know only 25 with 576 lines and 29.97 with 486 or
    // 480, at 720 pixels width.
    const double r = mFrameRate;
    bool sized = false;
    if (mPixel == 127) {
        if (r == 25 || (r > 29.9 && r < 30))
            sized = mX == 1920 && mY == 1080;
        else if (r == 50 || (r > 59.9 && r < 60))
            sized = mX == 1280 && mY == 720;
        else {
            GlobalOmekLog.Log(OmekLogError, __LINE__,
                              OMEK_DV_SOURCE "OmekDv::CheckSettings - Wrong framerate. Not 25 | 29.97 | 50 | 59.94!");
            SetErrorMessage("Wrong framerate.  Not 25 | 29.97 | 50 | 59.94!", 2);
            return false;
        }
    } else if (mPixel == 128 || mPixel == 129 || mPixel == 133) {
        if (r == 25)
            sized = mX == 720 && mY == 576;
        else if (r > 29.9 && r < 30)
            sized = mX == 720 && (mY == 486 || mY == 480);
        else
            return Refuse("OmekDv::CheckSettings - Wrong framerate. Not 25 not 29.97!", "Wrong framerate. Not 25 not 29.97!");
    } else {
        return Refuse("OmekDv::CheckSettings - Unsupported PixelType", "Unsupported PixelType");
    }
    if (!sized)
        return Refuse("OmekDv::CheckSettings - Input resolution does not match frame rate",
                      "Input resolution does not match frame rate");
    return true;
}

// Writes nothing to the file. It settles pixel type, rate, picture size and audio format from the
// options, and must succeed before PutFrame, which relies on mDataSize, mLinePitch and the essence
// type.
bool OmekDv::CreateHeader()
{
    if (!mIsRecordable)
        return Refuse("OmekDv::CreateHeader - !mIsRecordable", "clip object not opened for writing");
    const char* options = mOptions ? mOptions : "";
    EvaluateAudioOption(options);
    int essence = 0;
    // The option is consulted only while the essence type is still unknown, so a type set
    // beforehand wins.
    if (mEssenceType == Omek::EssenceTypeUnknown && OmekOption("essence", essence, options))
        mEssenceType = static_cast<Omek::EssenceType>(essence);
    if (mHasVideo) {
        int pixel = 128;
        OmekOption("pixel", pixel, options);
        mPixel = pixel;
        if (mPixel != 127 && mPixel != 128 && mPixel != 129 && mPixel != 133)
            return Refuse("OmekDv::CreateHeader - unsupported mPixel", "unsupported pixel type (not DV)");
        // A rate already set wins, then the fps option; the fallback is 50 for 1280x720 and 25
        // otherwise, both of which CheckSettings accepts for the matching sizes.
        if (mFrameRate <= 0) {
            double fps = 0;
            if (OmekOption("fps", fps, options) && fps > 0) {
                mFrameRate = fps;
            } else {
                GlobalOmekLog.Log(OmekLogTrace, __LINE__,
                                  "OmekDv::CreateHeader(): mFrameRate == 0 && OmekOption(\"fps\") failed! "
                                  "Defaulting to '25'.");
                mFrameRate = mX == 1280 && mY == 720 ? 50 : 25;
            }
        }
        mDataOffset = 0;
        mLinePitch = GetLinePitch(mPixel, mX);
        if (mLinePitch < 1)
            return Refuse("OmekDv::CreateHeader - OmekIo::GetLinePitch() failed", nullptr);
        mDataSize = mLinePitch * mY;
        mDv100_720p = mX == 1280 && mY == 720;
    }
    // The audio format is taken over once. Later calls keep it, since the samples in the cache are
    // laid out by its channel count.
    if (!mAudioSetUp) {
        if (mClipCount <= 0 && mClipCount != -1)
            return Refuse("OmekDv::CreateHeader - mClipCount <= 0 && mClipCount != -1", nullptr);
        int channels = 2;
        OmekOption("channels", channels, options);
        // Needs mPixel, so the video part has to come first. Six channels requested for type 128
        // are reduced to 4 with a log entry, not refused.
        const int most = MaxChannels(mPixel);
        if (channels > most) {
            GlobalOmekLog.Logf(OmekLogTrace, __LINE__,
                               "OmekDv::CreateHeader - mAudio.mChannels is %d; max_channels_valid is %d. Only %d "
                               "channels will be written.",
                               channels, most, most);
            channels = most;
        }
        int bits = 16;
        OmekOption("bits", bits, options);
        double frequency = 48000;
        // The short name "freq" is tried only if "frequency" is absent.
        if (!OmekOption("frequency", frequency, options))
            OmekOption("freq", frequency, options);
        std::int64_t timeReference = 0;
        OmekOption("timereference", timeReference, options);
        if (frequency < 1000 || frequency > 1000000)
            return Refuse("OmekDv::CreateHeader - unsupported mAudio.mFrequency", nullptr);
        if (channels < 1 || channels > 32)
            return Refuse("OmekDv::CreateHeader - unsupported mAudio.mChannels", nullptr);
        if (bits != 16)
            return Refuse("OmekDv::CreateHeader - unsupported mAudio.mBits", nullptr);
        mAudio.mChannels = channels;
        mAudio.mBits = 16;
        mAudio.mFrequency = frequency;
        mAudioSetUp = true;
    }
    // Dimensions below 3 skip the check.
    if (mX >= 3 && mY >= 3 && mHasVideo && !CheckSettings())
        return Refuse("OmekDv::CreateHeader - CheckSettings() failed.", nullptr);
    // Sets the number of samples the first DIF frame needs, before any picture or sample arrives.
    UpdateAudioCacheState();
    return true;
}

// Recomputes what the next DIF frame needs and whether the cache has it. The need depends on
// mDifFramesWritten, so this must run after that counter or CachedSamples changes: at 29.97 frame
// 0 needs 1600 samples and frame 1 needs 1602.
void OmekDv::UpdateAudioCacheState()
{
    mAvCache.NeededSamples = SamplesOfDifFrame(mFrameRate, mDifFramesWritten);
    mAvCache.AudioIsCached = mAvCache.CachedSamples >= mAvCache.NeededSamples;
}

// Appends bytes at the end of what has been written, through the cache.
bool OmekDv::WriteDifFrame(const std::uint8_t* data, int bytes)
{
    char* p = nullptr;
    int available = 0;
    mReloadPermitted = true;
    if (!mpIoCache->Map(&p, &available, this, mBytesWritten, bytes, 0, 4096, true, true) || !p)
        return Refuse("OmekDv - mpIoCache->Map() failed!", nullptr);
    if (available < bytes) {
        // A mapping that is too short is given back with zero bytes and not marked as written.
        mpIoCache->Unmap(&p, bytes, this, mBytesWritten, 0, false);
        return Refuse("OmekDv - cache_filled < frame_size!", nullptr);
    }
    std::memcpy(p, data, static_cast<std::size_t>(bytes));
    if (!mpIoCache->Unmap(&p, bytes, this, mBytesWritten, bytes, true))
        return Refuse("OmekDv - mpIoCache->Unmap() failed!", nullptr);
    if (!mpIoCache->Sync(this, false, mBytesWritten + bytes))
        return Refuse("OmekDv - mpIoCache->Sync() failed", nullptr);
    // The position advances only after mapping, copying and syncing have succeeded, so after a
    // failure the next write starts at the same place. mFileWritten then obliges EndWriting to
    // flush and trim.
    mBytesWritten += bytes;
    mFileWritten = true;
    return true;
}

bool OmekDv::PutFrame(const char* buffer, int allocated, int offset, int filled)
{
    const qemos::FailureScope scope = LedgerScope();
    if (!mIsRecordable)
        return Refuse("OmekDv::PutFrame - !mIsRecordable", "clip object not opened for writing");
    if (!buffer)
        return Refuse("OmekDv::PutFrame - !pBuffer", nullptr);
    if (allocated <= 0)
        return Refuse("OmekDv::PutFrame - allocated <= 0", nullptr);
    if (filled <= 0)
        return Refuse("OmekDv::PutFrame - filled <= 0", nullptr);
    // The sum is formed in 64 bits, so that a large offset plus a large size cannot wrap around
    // and pass the check.
    if (offset < 0 || static_cast<std::int64_t>(offset) + filled > allocated)
        return Refuse("OmekDv::PutFrame - offset + filled > allocated", nullptr);
    if (filled < mDataSize)
        return Refuse("OmekDv::PutFrame - filled < mDataSize", nullptr);
    if (!EnsureCache())
        return false;
    if (!mpVideoEncoder) {
        mpVideoEncoder.reset(new (std::nothrow) mcdv::Encoder);
        if (!mpVideoEncoder)
            return Refuse("OmekDv::PutFrame - !mpVideoEncoder", nullptr);
    }
    if (!mEncoderOpen) {
        if (!mpVideoEncoder->Open())
            return Refuse("OmekDv::PutFrame - failed to open mpVideoEncoder!", nullptr);
        mEncoderOpen = true;
    }
    if (mRealDifFrameSize <= 0) {
        // The encoder reports the size of one picture. A 1280x720 DIF frame holds two, hence the
        // doubling.
        mRealDifFrameSize = mcdv::Encoder::GetCompressedSize(mPixel, mFrameRate, mX, mY) * (mDv100_720p ? 2 : 1);
        if (mRealDifFrameSize <= 0)
            return Refuse("OmekDv::PutFrame - Could not get compressed frame size!", nullptr);
    }
    // The picture starts at the caller's offset.
    const auto* picture = reinterpret_cast<const std::uint8_t*>(buffer) + offset;
    const int step = FrameStep();
    // The ratio is the pixel aspect: 64:45 gives 1.42 and counts as wide, 2304:2160 gives 1.07 and
    // does not. An unset aspect yields 0 and is not wide.
    const double aspect = mAspectY > 0 ? static_cast<double>(mAspectX) / mAspectY : 0;
    const bool wide = aspect > 1.4 && aspect < 1.5;
    // Without audio there is nothing to wait for, so each coded picture is written at once.
    if (mEssenceType == Omek::EssenceTypeVideo) {
        std::vector<std::uint8_t> coded(static_cast<std::size_t>(step));
        if (!mpVideoEncoder->EncodeImage(picture, mLinePitch, coded.data(), step, mX, mY, mPixel, mFrameRate,
                                         mPictureCounter, wide))
            return Refuse("OmekDv::PutFrame - mpVideoEncoder->EncodeImage() failed!", nullptr);
        if (!WriteDifFrame(coded.data(), step))
            return false;
        ++mDifFramesWritten;
        if (mDv100_720p)
            ++mPictureCounter;
        return true;
    }
    // With audio, the coded picture waits in VideoCache until enough samples are there. The cache
    // holds a single DIF frame, so its audio has to be saved before the next frame's picture is
    // put.
    if (mEssenceType == (Omek::EssenceTypeVideo | Omek::EssenceTypeAudio)) {
        if (mAvCache.VideoCache.size() < static_cast<std::size_t>(mRealDifFrameSize)) {
            try {
                mAvCache.VideoCache.resize(static_cast<std::size_t>(mRealDifFrameSize));
            } catch (const std::bad_alloc&) {
                return Refuse("OmekDv::PutFrame - (!mAvCache.VideoCache.GetBuffer() || mAvCache.VideoCache.GetSize() "
                              "< mRealDifFrameSize)!",
                              nullptr);
            }
        }
        std::uint8_t* target = mAvCache.VideoCache.data();
        // The second picture of a 720p pair goes behind the first in the same DIF frame.
        if (mDv100_720p && (mPictureCounter & 1))
            target += step;
        // The 16:9 flag of wide pictures is kept when the audio goes in too.
        if (!mpVideoEncoder->EncodeImage(picture, mLinePitch, target, step, mX, mY, mPixel, mFrameRate,
                                         mPictureCounter, wide))
            return Refuse("OmekDv::PutFrame - mpVideoEncoder->EncodeImage() failed!", nullptr);
        if (mDv100_720p) {
            ++mPictureCounter;
            // After the increment an even counter means the pair is complete: picture 0 leaves 1
            // and waits, picture 1 leaves 2 and the frame is ready.
            mAvCache.VideoIsCached = (mPictureCounter & 1) == 0;
        } else {
            mAvCache.VideoIsCached = true;
        }
        // SaveAudioFrames makes the same test, so the order in which picture and sound of a frame
        // arrive does not matter.
        if (mAvCache.VideoIsCached && mAvCache.AudioIsCached && !DoMux())
            return Refuse("OmekDv::PutFrame - DoMux() failed!", nullptr);
        return true;
    }
    return Refuse("OmekDv::PutFrame - unsupported essence type!", nullptr);
}

// Converts 32-bit samples to 16 bits and appends them to the audio cache. The position argument is
// ignored, so sound must be saved in playing order and without gaps. A null pointer with size 0 is
// accepted as nothing to do.
bool OmekDv::SaveAudioFrames(std::int64_t, int frames, int channels, int, const int* samples, int size)
{
    const qemos::FailureScope scope = LedgerScope();
    if (!samples && size == 0)
        return true;
    if (frames <= 0)
        return Refuse("OmekDv::SaveAudioFrames - samples <= 0", nullptr);
    if (!samples || channels <= 0 || size < 4LL * channels * frames)
        return Refuse("OmekDv::SaveAudioFrames - allocated < 4 * channels * samples", nullptr);
    if (mEssenceType != (Omek::EssenceTypeVideo | Omek::EssenceTypeAudio))
        return Refuse("OmekDv::SaveAudioFrames - audio in video is not supported!", nullptr);
    if (mAudio.mChannels > MaxChannels(mPixel))
        return Refuse("OmekDv::SaveAudioFrames - Audio channels do not match pixel type!", nullptr);
    const int clipChannels = mAudio.mChannels;
    const std::size_t needed = static_cast<std::size_t>(clipChannels) * (mAvCache.CachedSamples + frames);
    try {
        // Growing to at least double the size keeps repeated small calls from reallocating each
        // time.
        if (mAvCache.AudioCache.size() < needed)
            mAvCache.AudioCache.resize(std::max(needed, mAvCache.AudioCache.size() * 2));
    } catch (const std::bad_alloc&) {
        return Refuse("OmekDv::SaveAudioFrames - AudioCache.Request() failed", nullptr);
    }
    if (channels < clipChannels)
        DV_LOG("OmekDv::SaveAudioFrames - bloating file");
    std::int16_t* at = mAvCache.AudioCache.data() + static_cast<std::size_t>(clipChannels) * mAvCache.CachedSamples;
    // The cache has the clip's channel count, not the caller's: surplus channels are dropped and
    // missing ones filled with zeros. The shift keeps the upper half of a sample, so 0x12345678
    // becomes 0x1234.
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < clipChannels; ++c)
            *at++ = c < channels ? static_cast<std::int16_t>(samples[static_cast<std::size_t>(i) * channels + c] >> 16)
                                 : 0;
    mAvCache.CachedSamples += frames;
    UpdateAudioCacheState();
    // DoMux clears VideoIsCached, so one picture frame is used up at most and surplus samples wait
    // for the next picture.
    while (mAvCache.VideoIsCached && mAvCache.AudioIsCached)
        if (!DoMux())
            return Refuse("OmekDv::SaveAudioFrames - DoMux() failed!", nullptr);
    return true;
}

// Joins the cached video frame with its samples, writes the result and removes the used samples
// from the cache. Both caches must be ready.
bool OmekDv::DoMux()
{
    if (!mAvCache.VideoIsCached || !mAvCache.AudioIsCached)
        return Refuse("OmekDv::DoMux - !mAvCache.VideoIsCached || !mAvCache.AudioIsCached", nullptr);
    const int samples = mAvCache.NeededSamples;
    if (mAvCache.CachedSamples < samples)
        return Refuse("OmekDv::DoMux - No enough audio samples in audio cache!", nullptr);
    // The stream description is built for the first frame and reused afterwards. The video part is
    // read from the encoded frame itself, so VideoCache must already be filled.
    if (!mMuxPrepared) {
        if (!mpDvAudioInfo)
            mpDvAudioInfo.reset(new (std::nothrow) dv_audio_info_ex{});
        if (!mpDvVideoInfo)
            mpDvVideoInfo.reset(new (std::nothrow) dv_video_info_ex{});
        if (!mpDvAudioInfo || !mpDvVideoInfo)
            return Refuse("OmekDv::DoMux - new dv_audio_info_ex failed", nullptr);
        dv_audio_info_ex& a = *mpDvAudioInfo;
        a.size = sizeof a;
        a.mode = 4;
        a.channels = mAudio.mChannels;
        a.sample_rate = static_cast<int>(mAudio.mFrequency);
        a.bits = 16;
        // Bits are rounded up to whole bytes: 2 bytes per sample, so 4 bytes for two channels.
        a.frame_bytes = (16 + 7) / 8 * a.channels;
        a.mux_interleaved = 1;
        a.mux_big_endian = 0;
        a.mux_frame_bytes = a.frame_bytes;
        mpDvVideoInfo->size = sizeof(dv_video_info_ex);
        if (DVGetInfoEx(mAvCache.VideoCache.data(), mRealDifFrameSize, mpDvVideoInfo.get(), nullptr, nullptr) != DV_OK)
            return Refuse("OmekDv::DoMux - DVGetInfoEx() failed!", nullptr);
        mMuxPrepared = true;
    }
    // The sound is put into the video frame in place. The length counts single samples over all
    // channels, for example 2 * 1920 = 3840.
    const int rc = dv_muxaudio(mAvCache.VideoCache.data(), mRealDifFrameSize, mAvCache.AudioCache.data(),
                               mAudio.mChannels * samples, mpDvAudioInfo.get(), mpDvVideoInfo.get());
    if (rc != DV_OK) {
        DV_LOG("OmekDv::DoMux - dv_muxaudio() failed!");
        GlobalOmekLog.Logf(OmekLogTrace, rc, "OmekDv::DoMux(): ERROR - dv_muxaudio() failed! Error Code: %d", rc);
        return false;
    }
    if (!WriteDifFrame(mAvCache.VideoCache.data(), mRealDifFrameSize))
        return false;
    // Counted before UpdateAudioCacheState runs below, which otherwise would compute the need of
    // the frame just written.
    ++mDifFramesWritten;
    const std::size_t used = static_cast<std::size_t>(mAudio.mChannels) * samples;
    const std::size_t cached = static_cast<std::size_t>(mAudio.mChannels) * mAvCache.CachedSamples;
    // Moves the unused samples to the front; memmove is needed because the ranges may overlap.
    // With 4000 cached and 1920 used, 2080 per channel remain.
    std::memmove(mAvCache.AudioCache.data(), mAvCache.AudioCache.data() + used, (cached - used) * sizeof(std::int16_t));
    mAvCache.CachedSamples -= samples;
    mAvCache.VideoIsCached = false;
    UpdateAudioCacheState();
    return true;
}

// Describes this format to the code that creates clips. The description is built on the first call
// and stays valid until the program ends, so callers may keep the reference.
const OmekFormatModule& OmekDvFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "dv";
        m.typeKey = "DV";
        m.create = OmekCreate<OmekDv>;
        return m;
    }();
    return module;
}
