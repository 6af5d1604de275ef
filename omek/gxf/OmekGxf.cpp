/*
 * Checks the arguments and state of each call on a GXF clip, logs what it refuses, and passes the
 * real reading and writing to an OmekGxfImp that holds a reference back to the clip. For reading,
 * AnalyzeHeader has to come first, because it makes the reader and the file cache that the frame,
 * audio and extension header calls insist on. For recording, the first picture or sound makes the
 * writer through EnsureWriter, and EndWriting finalizes it, at the latest from the destructor. The
 * static settings are shared by all clips and change through ConfigLine and ResetSettings.
 */
#include "omek/gxf/OmekGxf.h"

#include "omek/gxf/OmekGxfImp.h"
#include "omek/gxf/OmekGxfLog.h"
#include "omek/io/OmekFileCache.h"
#include "omek/io/OmekWrapContext.h"
#include "omek/io/OmekSound.h"
#include "qemcore/OmekOption.h"

#include <cstring>
#include <new>

// The text is joined to OMEK_GXF_SOURCE by the preprocessor, so it must be a string literal, not a
// pointer or std::string. __LINE__ gives the line of the call that failed.
#define GXF_CLIP_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_GXF_SOURCE text)

// These defaults are repeated in ResetSettings; a change here has to be made there too, or a reset
// would not return to the starting state.
bool OmekGxf::mMarkOutIsExclusive = true;
bool OmekGxf::mWriteStripedTimeCode = false;
bool OmekGxf::mFinalizeAllMapPackets = false;
bool OmekGxf::mMpegHeadAndTailWrappingEnabled = true;
bool OmekGxf::mWriteSdAncPacketsEnabled = true;

namespace {

// One line per pixel type, size and rate. The pixel values and the audio depths with a nonzero
// mask (16 and 24) are the same sets that SupportedPixelTypes and SupportedAudioBits return, so
// the three have to change together.
const char* const kCapabilities[] = {
    "cap pixel=170,x=720,y=576,fps=25.0,audio8=0x0,audio16=0xaaaa,audio20=0x0,audio24=0xaaaa,audio32=0x0\n",
    "cap pixel=170,x=720,y=486,fps=29.97,audio8=0x0,audio16=0xaaaa,audio20=0x0,audio24=0xaaaa,audio32=0x0\n",
    "cap pixel=169,x=1920,y=1080,fps=23.976,fields=1,audio8=0x0,audio16=0xaaaa,audio20=0x0,audio24=0xaaaa,audio32=0x0\n",
    "cap pixel=169,x=1920,y=1080,fps=24.0,fields=1,audio8=0x0,audio16=0xaaaa,audio20=0x0,audio24=0xaaaa,audio32=0x0\n",
    "cap pixel=169,x=1920,y=1080,fps=25.0,audio8=0x0,audio16=0xaaaa,audio20=0x0,audio24=0xaaaa,audio32=0x0\n",
    "cap pixel=169,x=1920,y=1080,fps=29.97,audio8=0x0,audio16=0xaaaa,audio20=0x0,audio24=0xaaaa,audio32=0x0\n",
    "cap pixel=169,x=1280,y=720,fps=50.0,fields=1,audio8=0x0,audio16=0xaaaa,audio20=0x0,audio24=0xaaaa,audio32=0x0\n",
    "cap pixel=169,x=1280,y=720,fps=59.94,fields=1,audio8=0x0,audio16=0xaaaa,audio20=0x0,audio24=0xaaaa,audio32=0x0\n",
    "cap pixel=129,x=720,y=576,fps=25.0,fields=2,audio8=0x0,audio16=0xaaaa,audio20=0x0,audio24=0xaaaa,audio32=0x0\n",
    "cap pixel=129,x=720,y=486,fps=29.97,fields=2,audio8=0x0,audio16=0xaaaa,audio20=0x0,audio24=0xaaaa,audio32=0x0\n",
    "cap pixel=128,x=720,y=576,fps=25.0,fields=2,audio8=0x0,audio16=0xaaaa,audio20=0x0,audio24=0xaaaa,audio32=0x0\n",
    "cap pixel=128,x=720,y=486,fps=29.97,fields=2,audio8=0x0,audio16=0xaaaa,audio20=0x0,audio24=0xaaaa,audio32=0x0\n",
    "cap pixel=127,x=1920,y=1080,fps=25.0,fields=2,audio8=0x0,audio16=0xaaaa,audio20=0x0,audio24=0xaaaa,audio32=0x0\n",
    "cap pixel=127,x=1920,y=1080,fps=29.97,fields=2,audio8=0x0,audio16=0xaaaa,audio20=0x0,audio24=0xaaaa,audio32=0x0\n",
    "cap pixel=127,x=1280,y=720,fps=50.0,fields=1,audio8=0x0,audio16=0xaaaa,audio20=0x0,audio24=0xaaaa,audio32=0x0\n",
    "cap pixel=127,x=1280,y=720,fps=59.94,fields=1,audio8=0x0,audio16=0xaaaa,audio20=0x0,audio24=0xaaaa,audio32=0x0\n",
    "cap pixel=133,x=720,y=576,fps=25.0,fields=2,audio8=0x0,audio16=0xaaaa,audio20=0x0,audio24=0xaaaa,audio32=0x0\n",
    "cap pixel=133,x=720,y=486,fps=29.97,fields=2,audio8=0x0,audio16=0xaaaa,audio20=0x0,audio24=0xaaaa,audio32=0x0\n",
};

}  // namespace

// Video and audio both start as wanted, while the track counts start at zero; AnalyzeHeader
// succeeds only when a wanted kind has a track.
OmekGxf::OmekGxf()
{
    mX = -1;
    mY = -1;
    mIsContainer = true;
    mHasVideo = true;
    mHasAudio = true;
    mVideoTrackCount = 0;
    mAudioTrackCount = 0;
    mReloadPermitted = true;
    mLittleEndian = true; // 16-bit audio is stored little-endian
}

OmekGxf::~OmekGxf()
{
    // A recording not ended is ended here: its failure is logged once, with
    // its cause, by the end of writing.
    if (mpImp && mWrittenFlag)
        EndWriting();
    // Released only after EndWriting, which needs mpImp to finalize, and while the clip's members
    // still exist, since the OmekGxfImp refers to this object.
    mpImp.reset();
}

// Made for enumeration: a caller counts index up from 0 until false comes back. Past the last
// entry the line is also set to null, so no stale pointer remains.
bool OmekGxf::GetCapability(unsigned index, const char** line)
{
    if (!line)
        return false;
    if (index >= sizeof kCapabilities / sizeof kCapabilities[0]) {
        *line = nullptr;
        return false;
    }
    *line = kCapabilities[index];
    return true;
}

// Keeps only the pointer and the size, not a copy, so the caller's data must stay valid for as
// long as the clip may use it.
void OmekGxf::SetExtensionHeader(const void* data, int size)
{
    mpPutExtensionHeader = data;
    mPutExtensionHeaderSize = size;
}

bool OmekGxf::GetVideoSubformat(char* out, int allocated)
{
    const char* name = OmekIo::GetPixelName(mPixel);
    // The name must be strictly shorter than the buffer, which leaves room for the terminating
    // zero that strcpy adds: a name of 4 characters needs allocated to be at least 5.
    if (!out || allocated <= 0 || !name || static_cast<int>(std::strlen(name)) >= allocated) {
        GXF_CLIP_ERROR("OmekGxf::GetVideoSubformat - !(pOut && len > 0)");
        return false;
    }
    std::strcpy(out, name);
    return true;
}

bool OmekGxf::SupportedPixelTypes(const int** list, int* count)
{
    // The array is static because the caller receives a pointer to it; the count below is written
    // by hand and must follow its length.
    static const int kTypes[] = {169, 170, 129, 128, 127, 133};
    if (!list || !count)
        return false;
    *list = kTypes;
    *count = 6;
    return true;
}

bool OmekGxf::SupportedAudioBits(const int** list, int* count)
{
    static const int kBits[] = {16, 24};
    if (!list || !count)
        return false;
    *list = kBits;
    *count = 2;
    return true;
}

bool OmekGxf::FileLength(std::int64_t* length)
{
    *length = 0;
    // An open file takes precedence over the cache. When its length cannot be read, the call fails
    // with 0 in length instead of falling back to the cache.
    if (mIsOpen) {
        std::uint64_t size = 0;
        if (!Length(&size))
            return false;
        *length = static_cast<std::int64_t>(size);
        return true;
    }
    // A cache that wraps the file's bytes in memory (no file open).
    if (mpFileCache && mpFileCache->mpBuffer && mpFileCache->mAllocated == 0 && mpFileCache->mFileOffset == 0) {
        *length = mpFileCache->mFilled;
        return true;
    }
    GXF_CLIP_ERROR("OmekGxf::FileLength - no file");
    return false;
}

// The arguments are ignored: the header is parsed by OmekGxfImp::Open, not from the bytes handed
// in. Parsing happens once per clip; later calls only put the saved facts back.
bool OmekGxf::AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*)
{
    EvaluateAudioOption(mOptions);
    if (!mpImp) {
        mpImp.reset(new (std::nothrow) OmekGxfImp(*this));
        if (!mpImp) {
            GXF_CLIP_ERROR("OmekGxf::AnalyzeHeader - !mpImp");
            return false;
        }
    }
    if (!mpFileCache) {
        mpFileCache = new (std::nothrow) OmekFileCache(nullptr, 0, 0, 8);
        if (!mpFileCache) {
            GXF_CLIP_ERROR("OmekGxf::AnalyzeHeader - new OmekFileCache() failed");
            return false;
        }
    }
    // mHeaderParsed is set only after a successful Open, so a failed attempt is repeated in full
    // by the next call.
    if (!mHeaderParsed) {
        if (!mpImp->Open()) {
            GXF_CLIP_ERROR("OmekGxf::AnalyzeHeader - OmekGxfImp::Open() failed");
            // A later attempt starts from a fresh reader.
            mpImp.reset();
            mVideoTrackCount = 0;
            mAudioTrackCount = 0;
            return false;
        }
        mHeaderParsed = true;
        // Later steps may change these members for a single frame, so the values found in the file
        // are kept apart and restored from here by AnalyzeHeader and GetFrame.
        mSavedHeaderFacts.pixel = mPixel;
        mSavedHeaderFacts.matrix = mMatrix;
        mSavedHeaderFacts.range = mRange;
        mSavedHeaderFacts.fieldDominance = mFieldDominance;
        mSavedHeaderFacts.fields = mFields;
        mSavedHeaderFacts.colorFormat = mColorformatIn;
    }
    mPixel = mSavedHeaderFacts.pixel;
    mMatrix = mSavedHeaderFacts.matrix;
    mRange = mSavedHeaderFacts.range;
    mFieldDominance = mSavedHeaderFacts.fieldDominance;
    mFields = mSavedHeaderFacts.fields;
    mColorformatIn = mSavedHeaderFacts.colorFormat;
    // A file that parses well still fails here when it has no track of a kind the caller wants,
    // for example a sound-only file opened with mHasAudio false.
    return (mHasVideo && mVideoTrackCount > 0) || (mHasAudio && mAudioTrackCount > 0);
}

// No header bytes are handed out here; the call succeeds with a size of 0.
bool OmekGxf::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    return true;
}

bool OmekGxf::GetFrame(char* buffer, int size, int* headerOffset, int* headerSize, int* dataOffset, int* dataSize)
{
    int ho = 0, hs = 0, dof = 0, ds = 0;
    // Each output pointer may be null. The references then point at locals, so the code below can
    // write without testing, and every output is 0 if the call fails early.
    int& rHo = headerOffset ? *headerOffset : ho;
    int& rHs = headerSize ? *headerSize : hs;
    int& rDo = dataOffset ? *dataOffset : dof;
    int& rDs = dataSize ? *dataSize : ds;
    rHo = rHs = rDo = rDs = 0;
    if (!buffer || size <= 0) {
        GXF_CLIP_ERROR("OmekGxf::GetFrame - !pBuffer || size <= 0");
        return false;
    }
    if (mIsRecordable) {
        GXF_CLIP_ERROR("OmekGxf::GetFrame - mIsRecordable");
        return false;
    }
    if (!mHasVideo) {
        GXF_CLIP_ERROR("OmekGxf::GetFrame - !mHasVideo");
        return false;
    }
    if (!mpImp) {
        GXF_CLIP_ERROR("OmekGxf::GetFrame - !mpImp");
        return false;
    }
    if (!mpFileCache) {
        GXF_CLIP_ERROR("OmekGxf::GetFrame - !mpIoCache");
        return false;
    }
    // CurrentFrame counts from the start of the clip, mClipStart from the start of the file. With
    // mClipStart 100 and mTotalFrames 250, frame 149 gives 249 and is accepted, while frame 150
    // gives 250 and is refused.
    const double absolute = static_cast<double>(CurrentFrame()) + mClipStart;
    if (CurrentFrame() < 0 || absolute < 0 || absolute >= static_cast<double>(mVideo.mTotalFrames)) {
        GXF_CLIP_ERROR("OmekGxf::GetFrame - !IsAbsoluteVideoFrameNumberValid()");
        return false;
    }
    // Restored before PatchHeader on every frame, so that its changes start from the file's own
    // values and do not pile up from one frame to the next.
    mPixel = mSavedHeaderFacts.pixel;
    mMatrix = mSavedHeaderFacts.matrix;
    mRange = mSavedHeaderFacts.range;
    mFieldDominance = mSavedHeaderFacts.fieldDominance;
    mFields = mSavedHeaderFacts.fields;
    mColorformatIn = mSavedHeaderFacts.colorFormat;
    PatchHeader();
    mReloadPermitted = true;
    if (!mpImp->GetFrame(buffer, size, &rDo, &rDs)) {
        GXF_CLIP_ERROR("OmekGxf::GetFrame - OmekGxfImp::GetFrame() failed");
        return false;
    }
    return true;
}

bool OmekGxf::EnsureWriter()
{
    // Video and audio may arrive first on two threads: the writer is made
    // once, under the clip's lock.
    if (!mLock.Lock())
        return false;
    // The test lies inside the lock, so of two threads arriving together the second finds the
    // first one's writer and keeps it.
    if (!mpImp)
        mpImp.reset(new (std::nothrow) OmekGxfImp(*this));
    const bool ok = mpImp != nullptr;
    mLock.Unlock();
    return ok;
}

bool OmekGxf::PutFrame(const char* buffer, int allocated, int offset, int filled)
{
    const qemos::FailureScope scope = LedgerScope();
    // The file is created by the first write, maybe on the audio thread,
    // which sets the clip's file state under the clip's lock.
    bool recordable = false;
    // If the lock is refused, recordable stays false and the frame is rejected as on a clip that
    // is not open for writing.
    if (mLock.Lock()) {
        recordable = mIsRecordable;
        mLock.Unlock();
    }
    if (!recordable) {
        GXF_CLIP_ERROR("OmekGxf::PutFrame - !mIsRecordable");
        SetErrorMessage("clip object not opened for writing", 2);
        return false;
    }
    if (!buffer) {
        GXF_CLIP_ERROR("OmekGxf::PutFrame - !pBuffer");
        return false;
    }
    if (allocated <= 0) {
        GXF_CLIP_ERROR("OmekGxf::PutFrame - allocated <= 0");
        return false;
    }
    if (filled < 0) {
        GXF_CLIP_ERROR("OmekGxf::PutFrame - filled < 0");
        return false;
    }
    // The sum is taken in 64 bits because two large ints could overflow and slip under allocated.
    // A filled of 0 passes; the end may equal allocated but not exceed it.
    if (offset < 0 || static_cast<std::int64_t>(offset) + filled > allocated) {
        GXF_CLIP_ERROR("OmekGxf::PutFrame - offset + filled > allocated");
        return false;
    }
    if (!EnsureWriter()) {
        GXF_CLIP_ERROR("OmekGxf::PutFrame - !mpImp");
        return false;
    }
    if (!mpImp->PutFrame(buffer + offset, filled)) {
        GXF_CLIP_ERROR("OmekGxf::PutFrame - mpImp->PutFrame() failed");
        return false;
    }
    return true;
}

bool OmekGxf::EndWriting()
{
    const qemos::FailureScope scope = LedgerScope();
    if (!mLock.Lock()) {
        GXF_CLIP_ERROR("OmekGxf::EndWriting - the clip is being destroyed");
        return false;
    }
    // A failed end is remembered: once mEndFailed is set, every later call returns false, even if
    // Finalize then reports no error, so a broken recording cannot turn into a success.
    bool ok = !mEndFailed;
    // Finalize runs under the lock that EnsureWriter also takes, so no writer can be created
    // meanwhile. A clip that never wrote anything skips it and goes on to the base class.
    if (mpImp && mWrittenFlag && !mpImp->Finalize()) {
        GXF_CLIP_ERROR("OmekGxf::EndWriting - the recording could not be finished");
        mEndFailed = true;
        ok = false;
    }
    mLock.Unlock();
    if (!ok)
        return false;
    // Reached only after a successful finish, and with the lock already released.
    return OmekIoExProp::EndWriting();
}

bool OmekGxf::PutFrame(OmekImage* frame, const QemCore::Raster& raster, const OmekWrapContext* wrap)
{
    const qemos::FailureScope scope = LedgerScope();
    // Without a decoder or a valid source frame there is nothing to wrap, so the frame takes the
    // ordinary path and mpWrapContext is left as it was.
    if (!wrap || !wrap->mpDecoder || wrap->mFrame < 0)
        return OmekIo::PutFrame(frame, raster, wrap);
    // The context is published in a member only while the base call runs, because wrap belongs to
    // the caller. Restoring the previous value instead of null keeps an enclosing call's context
    // intact.
    const OmekWrapContext* previous = mpWrapContext;
    mpWrapContext = wrap;
    const bool ok = OmekIo::PutFrame(frame, raster, wrap);
    mpWrapContext = previous;
    return ok;
}

bool OmekGxf::SaveAudioFrames(std::int64_t start, int samples, int channels, int stride, const int* buffer,
                              int allocated)
{
    const qemos::FailureScope scope = LedgerScope();
    // A start of -1 is the one negative value let through to the writer; anything below it is
    // refused.
    if (!buffer || allocated <= 0 || (start < 0 && start != -1)) {
        GXF_CLIP_ERROR("OmekGxf::SaveAudioFrames - !pBuffer || allocated <= 0 || (start < 0 && start != -1)");
        return false;
    }
    if (samples <= 0 || channels <= 0) {
        GXF_CLIP_ERROR("OmekGxf::SaveAudioFrames - samples <= 0 || channels <= 0");
        return false;
    }
    // Bypassed sound is measured at its own width in whole bytes, other sound at 4 bytes per
    // sample. For 1920 samples of 2 channels at 20 bits, that is 3 * 2 * 1920 = 11520 bytes
    // against 15360.
    if (mAudio.mBypassCodec) {
        if (static_cast<std::int64_t>(allocated) < static_cast<std::int64_t>((mAudio.mBits + 7) >> 3) * channels * samples) {
            GXF_CLIP_ERROR("OmekGxf::SaveAudioFrames - allocated < ((mAudio.mBits + 7 ) >> 3) * channels * samples");
            return false;
        }
    } else if (static_cast<std::int64_t>(allocated) < 4LL * channels * samples) {
        GXF_CLIP_ERROR("OmekGxf::SaveAudioFrames - allocated < 4 * channels * samples");
        return false;
    }
    if (!EnsureWriter()) {
        GXF_CLIP_ERROR("OmekGxf::SaveAudioFrames - !mpImp");
        return false;
    }
    if (!mpImp->SaveAudioFrames(start, samples, channels, stride, buffer, allocated)) {
        GXF_CLIP_ERROR("OmekGxf::SaveAudioFrames - mpImp->SaveAudioFrames() failed");
        return false;
    }
    return true;
}

// Decoded sound arrives as 4-byte samples, and parts of the range outside the file come back as
// silence instead of an error. In bypass mode a stored unit is passed through as it is, and
// samples is not used for the read.
bool OmekGxf::LoadAudioFrames(std::int64_t start, int samples, char* buffer, int allocated, int* offset,
                              int* filled)
{
    int dummyOffset = 0, dummyFilled = 0;
    int& rOffset = offset ? *offset : dummyOffset;
    int& rFilled = filled ? *filled : dummyFilled;
    rOffset = 0;
    rFilled = 0;
    if (mIsRecordable) {
        GXF_CLIP_ERROR("OmekGxf::LoadAudioFrames - mIsRecordable");
        return false;
    }
    if (!mHasAudio) {
        GXF_CLIP_ERROR("OmekGxf::LoadAudioFrames - !mHasAudio");
        return false;
    }
    if (!buffer) {
        GXF_CLIP_ERROR("OmekGxf::LoadAudioFrames - !pBuffer");
        return false;
    }
    if (mAudio.mChannels <= 0 || mAudio.mBits <= 0) {
        GXF_CLIP_ERROR("OmekGxf::LoadAudioFrames - mAudio.mChannels <= 0 || mAudio.mBits <= 0");
        return false;
    }
    // With samples at -1 the product is negative and passes, so in bypass mode the reader itself
    // receives allocated as its limit.
    if (static_cast<std::int64_t>(mAudio.mChannels) * samples * 4 > allocated) {
        GXF_CLIP_ERROR("OmekGxf::LoadAudioFrames - buffer too small!");
        return false;
    }
    if (samples < 1 && !(samples == -1 && mAudio.mBypassCodec)) {
        GXF_CLIP_ERROR("OmekGxf::LoadAudioFrames - samples < 0 && ( !mAudio.mBypassCodec || samples != -1 )");
        return samples == 0;
    }
    if (!mpImp) {
        GXF_CLIP_ERROR("OmekGxf::LoadAudioFrames - !mpImp");
        return false;
    }
    if (!mpFileCache) {
        GXF_CLIP_ERROR("OmekGxf::LoadAudioFrames - !mpIoCache");
        return false;
    }
    if (mAudio.mBypassCodec) {
        mReloadPermitted = true;
        if (!mpImp->LoadAudioFrames(static_cast<std::int64_t>(static_cast<double>(start) + mClipStart), -1, buffer,
                                    allocated, &rFilled))
            GXF_CLIP_ERROR("OmekGxf::LoadAudioFrames - mpImp->LoadAudioFrames() failed");
        return true;
    }
    const int channels = mAudio.mChannels;
    // Cleared up front because only the part that exists in the file is read; the lead and tail
    // worked out below stay zero.
    std::memset(buffer, 0, static_cast<std::size_t>(channels) * samples * 4);
    const std::int64_t s = static_cast<std::int64_t>(static_cast<double>(start) + mClipStart);
    // lead counts the samples before the file, tail those after its end. For s = -100, samples =
    // 1920 and mTotalFrames = 1000, lead is 100, tail is min(820, 1820) = 820, and the 1000
    // samples in between are read. A negative mTotalFrames gives no tail.
    const std::int64_t lead = s < 0 ? std::min<std::int64_t>(-s, samples) : 0;
    std::int64_t tail = 0;
    if (mAudio.mTotalFrames >= 0 && s + samples > mAudio.mTotalFrames && samples > lead)
        tail = std::min<std::int64_t>(s + samples - mAudio.mTotalFrames, samples - lead);
    const std::int64_t count = samples - tail - lead;
    // The whole range lies outside the file. The cleared buffer is returned as a full block of
    // silence, and the call succeeds.
    if (count <= 0) {
        GXF_CLIP_ERROR("OmekGxf::LoadAudioFrames - remaining <= 0");
        rFilled = samples * channels * 4;
        return true;
    }
    mReloadPermitted = true;
    // The read starts at the first existing sample and is written lead samples into the buffer,
    // which keeps the sound in its place behind the silence.
    if (!mpImp->LoadAudioFrames(s + lead, static_cast<int>(count), buffer + lead * channels * 4,
                                static_cast<int>(count * channels * 4), &rFilled)) {
        GXF_CLIP_ERROR("OmekGxf::LoadAudioFrames - OmekGxfImp::LoadAudioFrames() failed");
        return false;
    }
    return true;
}

// Fetches one stored audio unit by running LoadAudioFrames in bypass mode, where frame takes the
// place of a sample position.
bool OmekGxf::GetAudioEditUnit(OmekSound& sound, int, std::int64_t frame, int)
{
    const bool bypass = mAudio.mBypassCodec;
    mAudio.mBypassCodec = true;
    int offset = 0, filled = 0;
    const bool ok = LoadAudioFrames(frame, -1, sound.mpBuffer, sound.mAllocated, &offset, &filled);
    // The flag is a clip member that other audio calls also read, so it is put back before the
    // result is looked at and before any return.
    mAudio.mBypassCodec = bypass;
    sound.SetAndClampSizes(0, 0, 0, filled);
    sound.mProps[1] = mpImp ? mpImp->mLastSoundProps : OmekSoundProps();
    if (!ok)
        return false;
    const OmekSoundProps& p = sound.mProps[1];
    // The unit counts only if its properties are usable: channels and bits must be known, and AES3
    // data must be interleaved with at most 8 channels.
    return p.mChannels > 0 && p.mBits > 0 && (!p.mAes3 || (!p.mPlanar && p.mChannels <= 8));
}

bool OmekGxf::PutAudioEditUnit(OmekSoundBuffer& in, OmekSoundProps& format, int first, int second)
{
    const qemos::FailureScope scope = LedgerScope();
    return GenericPutAudioEditUnit(in, format, first, second);
}

OmekSoundProps* OmekGxf::GetSoundProps(OmekSoundProps* out, int samples)
{
    if (!out)
        return out;
    *out = OmekSoundProps();
    out->mFrequency = mAudio.mFrequency;
    out->mChannels = mAudio.mChannels;
    out->mBits = mAudio.mBits;
    out->mSamples = samples;
    // Without a stated container, the sample width is rounded up to whole bytes: 20 bits give (20
    // + 7) / 8 * 8 = 24, while 16 stays 16.
    out->mContainerBits = mAudio.mContainerBits > 0 ? mAudio.mContainerBits : (mAudio.mBits + 7) / 8 * 8;
    out->mPlanar = true;
    return out;
}

// Only the pointers are stored, so both the buffer and the int behind filled must outlive their
// use by the clip.
bool OmekGxf::SetExtensionHeaderBuffer(void* buffer, int allocated, int* filled)
{
    mpExtensionHeaderBuffer = buffer;
    mExtensionHeaderBufferCapacity = allocated;
    mpExtensionHeaderFilled = filled;
    return true;
}

bool OmekGxf::GetQemExtensionHeader(char* out, int allocated, int* filled)
{
    int dummy = 0;
    int& rFilled = filled ? *filled : dummy;
    rFilled = 0;
    if (!out || allocated <= 0) {
        GXF_CLIP_ERROR("OmekGxf::GetQemExtensionHeader - !pData || allocated <= 0");
        return false;
    }
    if (mIsRecordable) {
        GXF_CLIP_ERROR("OmekGxf::GetQemExtensionHeader - mIsRecordable");
        return false;
    }
    if (!mHasVideo) {
        GXF_CLIP_ERROR("OmekGxf::GetQemExtensionHeader - !mHasVideo");
        return false;
    }
    if (!mpImp) {
        GXF_CLIP_ERROR("OmekGxf::GetQemExtensionHeader - !mpImp");
        return false;
    }
    if (!mpFileCache) {
        GXF_CLIP_ERROR("OmekGxf::GetQemExtensionHeader - !mpIoCache");
        return false;
    }
    const double absolute = static_cast<double>(CurrentFrame()) + mClipStart;
    if (absolute < 0 || absolute >= static_cast<double>(mVideo.mTotalFrames)) {
        GXF_CLIP_ERROR("OmekGxf::GetQemExtensionHeader - !IsAbsoluteVideoFrameNumberValid()");
        return false;
    }
    mReloadPermitted = true;
    return mpImp->GetQemExtensionHeader(out, allocated, &rFilled);
}

// Fills in what a recording needs from the options. Each default is assigned first and stays when
// the option is absent; sound values and the time reference are touched only while they still hold
// -1, so values set earlier win.
bool OmekGxf::CreateHeader()
{
    if (!mIsRecordable) {
        GXF_CLIP_ERROR("OmekGxf::CreateHeader - !mIsRecordable");
        SetErrorMessage("clip object not opened for writing", 2);
        return false;
    }
    const char* options = mOptions ? mOptions : "";
    EvaluateAudioOption(options);
    // A recording without video needs no picture layout and ends here, before the defaults for
    // sound and time reference below.
    if (!mHasVideo)
        return true;
    mPixel = 169;
    OmekOption("pixel", mPixel, options);
    mFrameRate = 25.0;
    OmekOption("fps", mFrameRate, options);
    mDataOffset = 0;
    mLinePitch = GetLinePitch(mPixel, mX);
    if (mLinePitch < 1) {
        GXF_CLIP_ERROR("OmekGxf::CreateHeader - GetLinePitch() failed");
        return false;
    }
    mDataSize = mLinePitch * mY;
    if (mAudio.mChannels == -1) {
        mAudio.mChannels = 0;
        OmekOption("channels", mAudio.mChannels, options);
    }
    if (mAudio.mBits == -1) {
        mAudio.mBits = 16;
        OmekOption("bits", mAudio.mBits, options);
    }
    if (mAudio.mFrequency == -1.0) {
        mAudio.mFrequency = 48000.0;
        // The short name freq is tried only when frequency is not among the options.
        if (!OmekOption("frequency", mAudio.mFrequency, options))
            OmekOption("freq", mAudio.mFrequency, options);
    }
    if (mTimeReference == -1) {
        mTimeReference = 0;
        OmekOption("timereference", mTimeReference, options);
    }
    return true;
}

bool OmekGxf::SetCompressedFrameSink(const std::shared_ptr<OmekCompressedFrameSink>& sink)
{
    if (!(mPixel == 169 || mPixel == 170 || IsDvPixelType(mPixel))) {
        GXF_CLIP_ERROR("OmekGxf::SetCompressedFrameSink - unsupported pixel type");
        return false;
    }
    mpCompressedFrameSink = sink;
    // An empty sink is accepted and switches the clip back from virtual.
    mIsVirtual = sink != nullptr;
    return true;
}

// Returns the first sample position of video frame n, the sum of the lengths of all frames before
// it. Frame 0 starts at 0 at any rate.
std::int64_t OmekGxf::AudioSampleFrame(std::int64_t n)
{
    if (n < 0) {
        GXF_CLIP_ERROR("OmekGxf::AudioSampleFrame - invalid parameter");
        return 0;
    }
    if (n == 0)
        return 0;
    // At 29.97 frames per second a frame has no whole number of samples, so five frames share 8008
    // in a fixed pattern of 1602, 1602, 1600, 1602, 1602. Frame 7 starts at 8008 * 1 + 3204 =
    // 11212.
    if (mFrameRate > 29.9 && mFrameRate < 29.99) {
        static const int kTable[] = {0, 1602, 3204, 4804, 6406};
        return 8008 * (n / 5) + kTable[n % 5];
    }
    // A rate or frequency of 0 or less has no sample grid.
    if (mFrameRate <= 0 || mAudio.mFrequency <= 0) {
        GXF_CLIP_ERROR("OmekGxf::AudioSampleFrame - mFrameRate <= 0 || mAudio.mFrequency <= 0");
        return 0;
    }
    const double ratio = mFrameRate / mAudio.mFrequency;
    // f gives the frame that a sample falls in. The steps below look for the smallest s with f(s)
    // equal to n, because the division alone can be off through truncation.
    auto f = [ratio](std::int64_t x) { return static_cast<std::int64_t>(static_cast<double>(x) * ratio); };
    std::int64_t s = static_cast<std::int64_t>(static_cast<double>(n) / ratio);
    // The estimate fell short. At 23.976 and 48000, frame 1 gives 2002, but 2002 * 23.976 / 48000
    // is just under 1, so f yields 0 and s moves on to 2003.
    if (f(s) < n) {
        while (f(s) < n)
            ++s;
        return s;
    }
    if (f(s - 1) != n)
        return s;
    // The estimate landed behind the start of the frame, so it steps back while the sample before
    // it still belongs to n.
    while (f(s - 1) == n)
        --s;
    return s;
}

int OmekGxf::AudioSampleFrames(std::int64_t n)
{
    if (n < 0) {
        GXF_CLIP_ERROR("OmekGxf::AudioSampleFrames - invalid parameter");
        return 0;
    }
    // Taking the difference of two starts makes successive frames join without gap or overlap. At
    // 29.97, frame 2 has 4804 - 3204 = 1600 samples.
    return static_cast<int>(AudioSampleFrame(n + 1) - AudioSampleFrame(n));
}

bool OmekGxf::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[GXF-FILEFORMAT]", &OmekGxf::ConfigLine,
                                  OMEK_GXF_SOURCE "OmekGxf::ConfigSection - !pLine");
}

// Takes the first known option found in the line and ignores the rest of it, so each setting needs
// a line of its own. An unknown line is logged and returns false.
bool OmekGxf::ConfigLine(const char* line)
{
    if (!line) {
        GXF_CLIP_ERROR("OmekGxf::ConfigLine - !pLine");
        return false;
    }
    int number = 0;
    bool flag = false;
    // Always returns true, which lets each branch store, trace and report the option as handled in
    // one statement.
    auto set = [](bool& target, bool value, const char* label) {
        target = value;
        GlobalOmekLog.Logf(OmekLogTrace, value ? 1 : 0, OMEK_GXF_SOURCE "OmekGxf::ConfigLine - %s", label);
        return true;
    };
    if (OmekOption("markout_is_exclusive", number, line))
        return set(mMarkOutIsExclusive, number != 0, "OmekGxf::mMarkOutIsExclusive");
    if (OmekOption("write_striped_timecode", number, line))
        return set(mWriteStripedTimeCode, number != 0, "OmekGxf::mWriteStripedTimeCode");
    if (OmekOption("finalize_all_map_packets", flag, line))
        return set(mFinalizeAllMapPackets, flag, "mFinalizeAllMapPackets");
    if (OmekOption("mpeg_head_and_tail_wrapping_enabled", flag, line))
        return set(mMpegHeadAndTailWrappingEnabled, flag, "mMpegHeadAndTailWrappingEnabled");
    if (OmekOption("write_sd_anc_packets_enabled", flag, line))
        return set(mWriteSdAncPacketsEnabled, flag, "mDoNotWriteSDAnc");
    GXF_CLIP_ERROR("OmekGxf::ConfigLine - unsupported configuration");
    return false;
}

void OmekGxf::ResetSettings()
{
    mMarkOutIsExclusive = true;
    mWriteStripedTimeCode = false;
    mFinalizeAllMapPackets = false;
    mMpegHeadAndTailWrappingEnabled = true;
    mWriteSdAncPacketsEnabled = true;
}

const OmekFormatModule& OmekGxfFormat()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid; C++ guarantees a single initialization even when threads call at once.
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "gxf";
        m.typeKey = "GXF";
        m.create = OmekCreate<OmekGxf>;
        m.configSection = &OmekGxf::ConfigSection;
        m.resetSettings = &OmekGxf::ResetSettings;
        m.probeRank = 15;
        m.probe = [](const char* bytes, int size) { return OmekIo::IsGxfHeader(bytes, size); };
        return m;
    }();
    return module;
}
