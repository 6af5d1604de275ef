/*
 * Sorts each pushed picture into one of two ways to the same queue: unchanged, or decoded through
 * its clip and re-encoded. PushFrame chooses by source continuity and GOP headers. A queued source
 * picture waits until MarkReady sees the next anchor or Flush settles the tail by peeking at the
 * following source picture. Encoder output enters through EncoderCallback, already ready, so the
 * encoder must be drained before a source picture is queued behind it. mLock is not recursive:
 * never hold it while calling the encoder, TranscodeFrame or CanBeWrapped. The writer's last pops
 * must ask for flush, or the held tail stays queued.
 */
#include "omek/codec/OmekTranswrapMpeg.h"

#include "omek/codec/McMpegEncoder.h"
#include "omek/codec/Mpeg2VideoScanner.h"
#include "omek/codec/OmekCodecLog.h"
#include "omek/io/BcdTimecode.h"
#include "omek/io/omek_io.h"

#include <algorithm>
#include <cstring>
#include <new>

#define OMEK_TRANSWRAP_SOURCE "vrel/omek/omek_transwrap_mpeg: "
// The text is joined to the source prefix by literal concatenation, so only string literals work
// here; a message with values has to go through Logf.
#define TRANSWRAP_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_TRANSWRAP_SOURCE text)

namespace {

// Puts the source clip into decoded delivery for one call and gives it its
// state back on every path.
class DecodedDelivery {
public:
    // The initialiser list saves the clip's three settings before the body overwrites them. The
    // guard holds a reference, so the clip must outlive it, and it has to stay in scope across
    // OpenFrame, GetFrame and CloseFrame.
    explicit DecodedDelivery(OmekIo& clip)
        : mClip(clip), mBypass(clip.mVideo.mBypassCodec), mTimeCode(clip.mTimeCode), mUserBits(clip.mUserBits)
    {
        clip.mVideo.mBypassCodec = false;
        clip.mTimeCode = 0;
        clip.mUserBits = -1;
    }
    ~DecodedDelivery()
    {
        mClip.mVideo.mBypassCodec = mBypass;
        mClip.mTimeCode = mTimeCode;
        mClip.mUserBits = mUserBits;
    }
    DecodedDelivery(const DecodedDelivery&) = delete;
    DecodedDelivery& operator=(const DecodedDelivery&) = delete;

private:
    OmekIo& mClip;
    bool mBypass;
    int mTimeCode, mUserBits;
};

// Puts the source clip into compressed delivery for one call.
class RawDelivery {
public:
    explicit RawDelivery(OmekIo& clip) : mClip(clip), mBypass(clip.mVideo.mBypassCodec)
    {
        // With the codec bypassed, GetFrame delivers the stored bytes, which the MPEG-2 parser can
        // read. Time code and user bits are left as they are.
        clip.mVideo.mBypassCodec = true;
    }
    ~RawDelivery() { mClip.mVideo.mBypassCodec = mBypass; }
    RawDelivery(const RawDelivery&) = delete;
    RawDelivery& operator=(const RawDelivery&) = delete;

private:
    OmekIo& mClip;
    bool mBypass;
};

// The bytes a frame of the source clip needs, with room for the sector
// padding a reader puts in front of them.
int FrameScratchSize(const OmekIo& clip)
{
    // Takes the larger of an 8-bit 4:2:2 picture and the stored size, so one buffer serves both
    // delivery modes. A 1920x1080 clip gives 2 * 1920 * 1080 = 4147200, plus 8192 = 4155392 bytes,
    // if its stored size is not larger. The arithmetic is 64-bit; a result beyond int becomes 0,
    // which the callers treat as a failed allocation.
    const long long decoded = 2LL * clip.mX * clip.mY;
    const long long stored = std::max<long long>(clip.mDataSize, static_cast<long long>(clip.mLinePitch) * clip.mY);
    const long long size = std::max(decoded, stored) + 8192;
    return size > 0x7fffffffLL ? 0 : static_cast<int>(size);
}

}  // namespace

// ---------------------------------------------------------------------------
// A compressed frame

OmekTranswrapMpeg::CompressedFrame::CompressedFrame(const std::uint8_t* data, int length,
                                                    const OmekWrapContext& context, UserData userData)
    : mContext(context), mUserData(userData)
{
    // A constructor cannot return a failure, so every early return leaves mValid false. Callers
    // must test mValid before they queue the frame.
    if (!data || length <= 0) {
        TRANSWRAP_ERROR("OmekTranswrapMpeg::CompressedFrame::CompressedFrame - !(pBuffer && allocated > 0)");
        return;
    }
    try {
        mCompressedData.assign(data, data + length);
    } catch (const std::bad_alloc&) {
        TRANSWRAP_ERROR("OmekTranswrapMpeg::CompressedFrame::CompressedFrame - mCompressedData.Request() failed");
        return;
    }
    int type = -1, reference = -1;
    GopTimeCode gop{};
    bool sequence = false, gopHeader = false;
    const bool picture = Mpeg2ParseFrameInfo(length, mCompressedData.data(), &type, &reference, &sequence,
                                             &gopHeader, &gop);
    // The GOP flags are set before the test for a picture, so they describe the data even when no
    // picture header follows. The closed flag counts only when a GOP header was really found.
    mHasGopHeader = gopHeader;
    mClosedGop = gopHeader && gop.closedGop != 0;
    if (!picture)
        return;
    mTemporalReference = reference;
    if (type >= 4) {
        TRANSWRAP_ERROR("OmekTranswrapMpeg::CompressedFrame::CompressedFrame - Illegal MPEG-2 coding type");
        return;
    }
    mCodingType = type;
    // Only I, P and B pass. Type 0 gets past the test above without a message but still leaves the
    // frame invalid.
    mValid = type >= 1 && type <= 3;
}

// ---------------------------------------------------------------------------
// Creation

bool OmekTranswrapMpeg::IsSupported(int pixel)
{
    switch (pixel) {
    case 126:  // XDCamHD 50Mbps CBR 8Bit 4:2:2
    case 136:  // XDCamHD 18Mbps VBR 8Bit 4:2:0
    case 137:  // XDCamHD 25Mbps CBR 8Bit 4:2:0
    case 138:  // XDCamHD 35Mbps VBR 8Bit 4:2:0
    case 166:  // XDCamEX 35Mbps VBR 8Bit 4:2:0
    case 167:  // XDCamEX 25Mbps CBR 8Bit 4:2:0
    case 169:  // MPEG2 40Mbps VBR 4:2:0
    case 170:  // MPEG2 12Mbps VBR 4:2:0
    case 186:  // Long-Gop, 25 MBit/s HDV MPEG-2 TS
        return true;
    default: return false;
    }
}

OmekTranswrapMpeg::OmekTranswrapMpeg(const Destination& destination, bool transcodeOnly)
    : mDestination(destination), mTranscodeOnly(transcodeOnly)
{
}

OmekTranswrapMpeg::~OmekTranswrapMpeg() = default;

std::unique_ptr<OmekTranswrapMpeg> OmekTranswrapMpeg::New(const Destination& destination, bool transcodeOnly)
{
    // This is the only check of the pixel type; the constructor is private, so no engine exists
    // for an unsupported one.
    if (!IsSupported(destination.mPixel)) {
        TRANSWRAP_ERROR("OmekTranswrapMpeg::New - !IsSupported( rDestination.mPixel )");
        return nullptr;
    }
    // If the allocation fails, nothrow new makes this a null pointer too, so callers have a single
    // failure to test.
    return std::unique_ptr<OmekTranswrapMpeg>(new (std::nothrow) OmekTranswrapMpeg(destination, transcodeOnly));
}

std::unique_ptr<OmekTranswrapMpeg> OmekTranswrapMpeg::NewForClip(const OmekIo& clip, bool transcodeOnly)
{
    Destination d;
    d.mPixel = clip.mPixel;
    d.mWidth = clip.mX;
    d.mHeight = clip.mY;
    d.mFieldDominance = clip.GetFieldDominance();
    d.mFrameRate = clip.mFrameRate;
    // Width over height, so 16 and 9 give about 1.78. If either term is missing, 0 marks the ratio
    // as not given and the division is avoided.
    d.mAspectRatio = clip.GetAspectX() > 0 && clip.GetAspectY() > 0
                         ? static_cast<double>(clip.GetAspectX()) / clip.GetAspectY()
                         : 0.0;
    d.mFields = clip.GetFields();
    // The value -1 means no time code and has every bit set, so it must be ruled out before bit
    // 0x40 is read as the drop-frame flag.
    d.mDropFrame = clip.mTimeCode != -1 && (clip.mTimeCode & 0x40) != 0;
    return New(d, transcodeOnly);
}

// ---------------------------------------------------------------------------
// Pushing

void OmekTranswrapMpeg::MarkReady()
{
    // Releases a held anchor together with the B pictures behind it once the next anchor arrives.
    // With I B B P queued, P is the second anchor: I B B become ready and P stays held. When the
    // next P comes, the held P and its B pictures follow. The newest group is thus always kept
    // back, so that Flush can still re-encode it if the source breaks off there.
    auto first = std::find_if(mQueue.begin(), mQueue.end(), [](const auto& f) { return !f->mReady; });
    int anchors = 0;
    for (auto it = first; it != mQueue.end(); ++it) {
        if ((*it)->IsAnchor() && ++anchors == 2) {
            for (auto r = first; r != it; ++r)
                (*r)->mReady = true;
            return;
        }
    }
}

bool OmekTranswrapMpeg::PushFrame(const std::uint8_t* data, int length, const OmekWrapContext& context,
                                  UserData userData)
{
    if (!data || length <= 0 || !context.mpDecoder) {
        TRANSWRAP_ERROR("OmekTranswrapMpeg::PushFrame - !pBuffer || allocated <= 0 || !rContext.mpDecoder");
        return false;
    }
    // In this mode the compressed bytes are not used; the picture is read again from the clip by
    // its position. Continuity is not tracked, and nothing is queued except by the encoder.
    if (mTranscodeOnly) {
        if (!TranscodeFrame(context, userData)) {
            TRANSWRAP_ERROR("OmekTranswrapMpeg::PushFrame - TranscodeFrame() failed");
            return false;
        }
        mStarted = true;
        return true;
    }
    std::shared_ptr<CompressedFrame> frame;
    try {
        frame = std::make_shared<CompressedFrame>(data, length, context, userData);
    } catch (const std::bad_alloc&) {
        TRANSWRAP_ERROR("OmekTranswrapMpeg::PushFrame - new CompressedFrame() failed");
        return false;
    }
    if (!frame->mValid) {
        TRANSWRAP_ERROR("OmekTranswrapMpeg::PushFrame - Invalid Data");
        return false;
    }
    // Another clip or a jump in position is a cut. After frame 41 only frame 42 of the same clip
    // continues the run. The tail of the old run has to be settled now, before the new picture
    // joins the queue. The first push also lands here, with an empty queue, and Flush then changes
    // nothing.
    if (context.mpDecoder != mpLastDecoder || context.mFrame != mNextFrame) {
        mWrapping = false;
        if (!Flush()) {
            TRANSWRAP_ERROR("OmekTranswrapMpeg::PushFrame - Flush() failed");
            return false;
        }
    }
    // Updated before the picture is handled, so continuity is also followed through pictures that
    // are re-encoded.
    mpLastDecoder = context.mpDecoder;
    mNextFrame = context.mFrame + 1;
    if (!mWrapping) {
        // Pass-through starts only at a GOP header. If nothing has been output yet, that GOP must
        // be closed as well, because the leading B pictures of an open GOP refer to an anchor
        // before it. Until both hold, pictures are re-encoded one by one.
        mWrapping = frame->mHasGopHeader && (mStarted || frame->mClosedGop);
        if (!mWrapping) {
            if (!TranscodeFrame(context, userData)) {
                TRANSWRAP_ERROR("OmekTranswrapMpeg::PushFrame - TranscodeFrame() failed");
                return false;
            }
            mStarted = true;
            return true;
        }
    }
    // The encoder may still hold pictures that come before this one. Closing it pushes them into
    // the queue first, which keeps the output in order. It must happen outside mLock, since
    // EncoderCallback takes that lock.
    if (mpMcmpegEncoder && !CloseEncoder()) {
        TRANSWRAP_ERROR("OmekTranswrapMpeg::PushFrame - CloseEncoder() failed");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mLock);
        mQueue.push_back(std::move(frame));
        MarkReady();
    }
    mStarted = true;
    return true;
}

// ---------------------------------------------------------------------------
// Transcoding

bool OmekTranswrapMpeg::TranscodeFrame(const OmekWrapContext& context, UserData userData)
{
    OmekIo* source = context.mpDecoder;
    if (!source) {
        TRANSWRAP_ERROR("OmekTranswrapMpeg::TranscodeFrame - !rContext.mpDecoder");
        return false;
    }
    // Has to come before OpenFrame, so that the frame is opened and read as a decoded picture. The
    // clip's settings return at every exit below.
    DecodedDelivery decoded(*source);
    const int scratchSize = FrameScratchSize(*source);
    std::vector<std::uint8_t>& scratch = mFrameScratch;
    try {
        if (scratchSize <= 0)
            throw std::bad_alloc();
        scratch.resize(static_cast<std::size_t>(scratchSize));
    } catch (const std::bad_alloc&) {
        TRANSWRAP_ERROR("OmekTranswrapMpeg::TranscodeFrame - scratch.Request() failed");
        return false;
    }
    // Positions are 64-bit but the clip takes an int. The range test keeps a negative or too large
    // position from being cut down to a wrong frame.
    if (context.mFrame < 0 || context.mFrame > 0x7fffffff || !source->OpenFrame(static_cast<int>(context.mFrame))) {
        TRANSWRAP_ERROR("OmekTranswrapMpeg::TranscodeFrame - rContext.mpDecoder->OpenFrame() failed");
        return false;
    }
    int h = 0, hs = 0, d = 0, ds = 0;
    if (!source->GetFrame(reinterpret_cast<char*>(scratch.data()), scratchSize, &h, &hs, &d, &ds)) {
        TRANSWRAP_ERROR("OmekTranswrapMpeg::TranscodeFrame - rContext.mpDecoder->GetFrame() failed");
        // The frame was opened, so it is closed on this path too; otherwise the clip would be left
        // with an open frame.
        source->CloseFrame();
        return false;
    }
    if (!source->CloseFrame()) {
        TRANSWRAP_ERROR("OmekTranswrapMpeg::TranscodeFrame - rContext.mpDecoder->CloseFrame() failed");
        return false;
    }
    // The encoder takes 8-bit 4:2:2 pictures of the destination's raster.
    const long long picture = 2LL * mDestination.mWidth * mDestination.mHeight;
    // The picture starts at offset d and has ds bytes. It must hold at least a whole destination
    // picture, 2 * 1440 * 1080 = 3110400 bytes for 1440x1080, and must end inside the scratch
    // buffer. A clip with a smaller raster is refused here, before the encoder could read past its
    // data.
    if (ds < picture || d < 0 || static_cast<long long>(d) + ds > scratchSize) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_TRANSWRAP_SOURCE "OmekTranswrapMpeg::TranscodeFrame - the source decodes %d bytes, "
                                                 "not a %dx%d 8-bit 4:2:2 picture",
                           ds, mDestination.mWidth, mDestination.mHeight);
        return false;
    }
    if (!OpenEncoder()) {
        TRANSWRAP_ERROR("OmekTranswrapMpeg::TranscodeFrame - OpenEncoder() failed");
        return false;
    }
    // The encoded pictures arrive through the callback, so this small buffer only satisfies the
    // call, and written is not looked at afterwards.
    mEncodeDecodeUnitScratch.resize(16);
    {
        // The user data must be in the list before EncodeImage, because the callback may run
        // before that call returns. The lock is released first, since the callback needs it.
        std::lock_guard<std::mutex> lock(mLock);
        mUserdataList.push_back(userData);
    }
    int written = 0;
    if (!mpMcmpegEncoder->EncodeImage(mEncodeDecodeUnitScratch.data(), static_cast<int>(mEncodeDecodeUnitScratch.size()),
                                      &written, scratch.data() + d, static_cast<int>(picture))) {
        TRANSWRAP_ERROR("OmekTranswrapMpeg::TranscodeFrame - !mpMcmpegEncoder->EncodeImage()");
        // The picture never reaches the callback: its user data must not go
        // to the next one.
        std::lock_guard<std::mutex> lock(mLock);
        if (!mUserdataList.empty())
            mUserdataList.pop_back();
        return false;
    }
    return true;
}

bool OmekTranswrapMpeg::OpenEncoder()
{
    if (!mpMcmpegEncoder) {
        mpMcmpegEncoder.reset(new (std::nothrow) mcmpeg::Encoder());
        if (!mpMcmpegEncoder) {
            TRANSWRAP_ERROR("OmekTranswrapMpeg::OpenEncoder - !mpMcmpegEncoder");
            return false;
        }
    }
    // An open encoder is kept from picture to picture, so consecutive re-encoded pictures form one
    // continuous stream.
    if (mpMcmpegEncoder->IsOpen())
        return true;
    // Set before Open, so that no picture can come out without a receiver. The lambda keeps a bare
    // pointer to this engine.
    mpMcmpegEncoder->SetOutputCallback(2, [this](const std::uint8_t* data, int count) { EncoderCallback(data, count); });
    VideoEncodeParams p;
    p.mPixel = mDestination.mPixel;
    // Only a field count of 1 is passed on as 1; any other value, including an unset 0, is opened
    // as 2.
    p.mFields = mDestination.mFields == 1 ? 1 : 2;
    p.mFrameRate = mDestination.mFrameRate;
    p.mPixelAspectRatio = mDestination.mAspectRatio;
    p.mWidth = mDestination.mWidth;
    p.mHeight = mDestination.mHeight;
    p.mDisplayHeight = mDestination.mHeight;
    p.mStartFrame = 0;
    p.mDropFrame = mDestination.mDropFrame ? 1 : 0;
    p.mPerfLevelOffset = 0;
    const bool is486 = mDestination.mHeight == 486;
    if (!mpMcmpegEncoder->Open(p, is486 && mDestination.mFieldDominance == 1, is486,
                               mDestination.mPixel == 170 ? 2 : 1)) {
        TRANSWRAP_ERROR("OmekTranswrapMpeg::OpenEncoder - !mpMcmpegEncoder->Open()");
        // Dropping the encoder makes IsEncoderOpen answer false again, and the next picture starts
        // with a new one.
        mpMcmpegEncoder.reset();
        return false;
    }
    return true;
}

bool OmekTranswrapMpeg::CloseEncoder()
{
    if (!mpMcmpegEncoder)
        return true;
    // Call this without mLock held: Flush hands the remaining pictures to EncoderCallback, which
    // takes it. The encoder is deleted only after that, and the next re-encoded picture opens a
    // new one.
    mEncodeDecodeUnitScratch.resize(16);
    int written = 0;
    // The encoder's last pictures come through EncoderCallback.
    mpMcmpegEncoder->Flush(mEncodeDecodeUnitScratch.data(), static_cast<int>(mEncodeDecodeUnitScratch.size()),
                           &written);
    mpMcmpegEncoder->Close();
    mpMcmpegEncoder.reset();
    return true;
}

void OmekTranswrapMpeg::EncoderCallback(const std::uint8_t* data, int length)
{
    std::lock_guard<std::mutex> lock(mLock);
    UserData userData{-1, -1};
    if (mUserdataList.empty()) {
        TRANSWRAP_ERROR("OmekTranswrapMpeg::EncoderCallback - mUserdataList.empty()");
    } else {
        // User data is paired by order: the n-th picture that comes out takes the n-th entry that
        // went in, whatever its display position. The entry is removed before the picture is
        // checked, so an invalid picture does not shift the pairs behind it.
        userData = mUserdataList.front();
        mUserdataList.pop_front();
    }
    std::shared_ptr<CompressedFrame> frame;
    try {
        frame = std::make_shared<CompressedFrame>(data, length, OmekWrapContext{}, userData);
    } catch (const std::bad_alloc&) {
        TRANSWRAP_ERROR("OmekTranswrapMpeg::EncoderCallback - new CompressedFrame() failed");
        return;
    }
    if (!frame->mValid) {
        TRANSWRAP_ERROR("OmekTranswrapMpeg::EncoderCallback - Invalid Data");
        return;
    }
    // An encoder picture does not wait for a later source picture, so it may be popped at once.
    // MarkReady skips such entries at the front of the queue.
    frame->mReady = true;
    mQueue.push_back(std::move(frame));
}

// ---------------------------------------------------------------------------
// Flushing and popping

bool OmekTranswrapMpeg::CanBeWrapped()
{
    // Answers whether the queued tail may stay compressed. The lock is held while the clip is
    // read, so encoder output has to wait meanwhile.
    std::lock_guard<std::mutex> lock(mLock);
    if (mQueue.empty())
        return true;
    const CompressedFrame& last = *mQueue.back();
    OmekIo* source = last.mContext.mpDecoder;
    // Encoder output and frames already marked ready are not waiting for anything. This also makes
    // repeated flushes cheap: after the first one the tail is ready and the clip is not read
    // again.
    if (!source || last.mContext.mFrame < 0 || last.mReady)
        return true;
    const std::int64_t next = last.mContext.mFrame + 1;
    // The clip ends with the queued tail, so no picture is missing behind it. With start 0, count
    // 100 and last frame 99, next is 100 and the test holds. A negative count skips the test.
    if (source->mClipCount >= 0 && source->mClipCount <= source->mClipStart + static_cast<double>(next))
        return true;
    // The next picture is only parsed for its coding type, so it is fetched as stored.
    RawDelivery raw(*source);
    if (next > 0x7fffffff || !source->OpenFrame(static_cast<int>(next))) {
        TRANSWRAP_ERROR("OmekTranswrapMpeg::CanBeWrapped - mpLastCompressedFrame->mContext.mpDecoder->OpenFrame() "
                        "failed");
        return false;
    }
    const int scratchSize = FrameScratchSize(*source);
    std::vector<std::uint8_t>& scratch = mFrameScratch;
    try {
        if (scratchSize <= 0)
            throw std::bad_alloc();
        scratch.resize(static_cast<std::size_t>(scratchSize));
    } catch (const std::bad_alloc&) {
        TRANSWRAP_ERROR("OmekTranswrapMpeg::CanBeWrapped - scratch.Request() failed");
        source->CloseFrame();
        return false;
    }
    int h = 0, hs = 0, d = 0, ds = 0;
    if (!source->GetFrame(reinterpret_cast<char*>(scratch.data()), scratchSize, &h, &hs, &d, &ds)) {
        TRANSWRAP_ERROR("OmekTranswrapMpeg::CanBeWrapped - rContext.mpDecoder->GetFrame() failed");
        source->CloseFrame();
        return false;
    }
    if (!source->CloseFrame()) {
        TRANSWRAP_ERROR("OmekTranswrapMpeg::CanBeWrapped - rContext.mpDecoder->CloseFrame() failed");
        return false;
    }
    if (ds <= 0 || d < 0 || static_cast<long long>(d) + ds > scratchSize)
        return true;
    int type = -1, reference = -1;
    Mpeg2ParseFrameInfo(ds, scratch.data() + d, &type, &reference, nullptr, nullptr, nullptr);
    // An anchor next means that the tail has all its B pictures. After I B B, a following P gives
    // true. After I B, a following B gives false: a picture of that group would be missing from
    // the output.
    return type == 1 || type == 2;
}

bool OmekTranswrapMpeg::Flush()
{
    if (CanBeWrapped()) {
        // Nothing more is needed from the source, so even the last anchor may go without a second
        // one behind it.
        std::lock_guard<std::mutex> lock(mLock);
        for (const auto& frame : mQueue)
            frame->mReady = true;
        return true;
    }
    // The queued tail needs an anchor that will not come: re-encode it.
    std::deque<std::shared_ptr<CompressedFrame>> taken;
    {
        // The queue is emptied under the lock but re-encoded outside it, because TranscodeFrame
        // and the callback lock it themselves. Taking the old frames out first also keeps the new
        // pictures from landing behind the ones they replace.
        std::lock_guard<std::mutex> lock(mLock);
        taken.swap(mQueue);
    }
    // Each frame is read again from its clip by the stored context, which must therefore still be
    // usable. A failure costs that picture only, and the rest go on.
    for (const auto& frame : taken)
        if (!TranscodeFrame(frame->mContext, frame->mUserData))
            TRANSWRAP_ERROR("OmekTranswrapMpeg::Flush - TranscodeFrame() failed");
    return true;
}

bool OmekTranswrapMpeg::PopFrame(std::uint8_t* buffer, int size, int* length, UserData* userData, bool flush)
{
    if (length)
        *length = 0;
    if (userData)
        *userData = UserData{-1, -1};
    if (!buffer || size <= 0 || !length) {
        TRANSWRAP_ERROR("OmekTranswrapMpeg::PopFrame - !(pBuffer && allocated > 0)");
        return false;
    }
    // Runs before the lock is taken, since it locks by itself and may wait for encoder output.
    if (flush && !FlushForLastPops())
        return false;
    std::lock_guard<std::mutex> lock(mLock);
    CompressedFrame* frame = nullptr;
    if (!TakeFront(size, flush, &frame))
        return false;
    // No picture ready is a success with length 0, so callers must check the length as well as the
    // result.
    if (!frame)
        return true;
    const int filled = static_cast<int>(frame->mCompressedData.size());
    std::memcpy(buffer, frame->mCompressedData.data(), static_cast<std::size_t>(filled));
    *length = filled;
    if (userData)
        *userData = frame->mUserData;
    // This releases the frame, so its bytes and user data have to be copied first.
    mQueue.pop_front();
    return true;
}

bool OmekTranswrapMpeg::PopFrame(std::vector<std::uint8_t>* frame, int size, UserData* userData, bool flush)
{
    if (userData)
        *userData = UserData{-1, -1};
    if (!frame || size <= 0) {
        TRANSWRAP_ERROR("OmekTranswrapMpeg::PopFrame - !(pBuffer && allocated > 0)");
        return false;
    }
    // Cleared before anything can fail, so an empty vector tells the caller that no picture was
    // delivered.
    frame->clear();
    if (flush && !FlushForLastPops())
        return false;
    std::lock_guard<std::mutex> lock(mLock);
    CompressedFrame* front = nullptr;
    if (!TakeFront(size, flush, &front))
        return false;
    if (!front)
        return true;
    // The frame's bytes change hands: the caller's vector takes them and the
    // popped frame, about to go, takes the caller's old storage.
    frame->swap(front->mCompressedData);
    if (userData)
        *userData = front->mUserData;
    mQueue.pop_front();
    return true;
}

bool OmekTranswrapMpeg::FlushForLastPops()
{
    // Flush may send the tail to the encoder, so the encoder is closed after it, not before.
    // Closing brings out the pictures it still holds.
    if (!Flush())
        TRANSWRAP_ERROR("OmekTranswrapMpeg::PopFrame - Flush() failed");
    if (mpMcmpegEncoder && !CloseEncoder()) {
        TRANSWRAP_ERROR("OmekTranswrapMpeg::PopFrame - CloseEncoder() failed");
        return false;
    }
    return true;
}

bool OmekTranswrapMpeg::TakeFront(int size, bool flush, CompressedFrame** front)
{
    *front = nullptr;
    // With flush the front goes whether it is ready or not. Without it, a front frame that still
    // waits blocks the ones behind it, which keeps the order.
    if (mQueue.empty() || !(flush || mQueue.front()->mReady))
        return true;
    CompressedFrame& frame = *mQueue.front();
    const int filled = static_cast<int>(frame.mCompressedData.size());
    // A refused frame stays at the front unchanged, so the caller can try again with more room.
    if (filled > size) {
        TRANSWRAP_ERROR("OmekTranswrapMpeg::PopFrame - filled > allocated");
        return false;
    }
    // Only a picture with a GOP header has a time code to set. It is rewritten in place, so
    // passed-through GOPs carry destination time. If the BCD word does not decode, the old time
    // code stays.
    if (frame.mHasGopHeader && frame.mUserData.first != -1) {
        int hours = 0, minutes = 0, seconds = 0, frames = 0;
        bool drop = false;
        if (DecodeBcdTimecode(&hours, &minutes, &seconds, &frames, &drop,
                              static_cast<std::uint32_t>(frame.mUserData.first), mDestination.mFrameRate))
            Mpeg2SetGopTimeCode(filled, frame.mCompressedData.data(), hours, minutes, seconds, frames, drop);
    }
    *front = &frame;
    return true;
}
