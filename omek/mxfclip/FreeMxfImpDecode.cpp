// FreeMxfImp: decoding of DNxHD, DV, D-10 (IMX) and MPEG-2 essence into the
// clip's UYVY (or DNxHD) layout, through the codec wrappers of omek/codec.
#include "omek/codec/McDvCodecs.h"
#include "omek/codec/McGopHandler.h"
#include "omek/codec/McMpegDecoder.h"
#include "omek/codec/OmekDnxhd.h"
#include "omek/io/OmekIoSettings.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/FreeMxfImp.h"
#include "omek/mxfclip/OmekFreeMxf.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "omek/pixel/OmekLineScale.h"
#include "libqemmxf/MxfDataHandlers.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace mxflib;

// Both arguments must be string literals, because they are joined to the source prefix at compile
// time. Code that receives the function name as a parameter calls Logf with %s instead. The
// current line number goes into the integer slot of the log entry.
#define DEC_ERROR(function, text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_FREEMXFIMP_SOURCE function " - " text)

namespace {

// Gives null both for an empty handler and for a handler of another type, so one null test at the
// caller covers both cases.
VideoDataHandler* AsVideo(const GCReadHandlerPtr& handler) { return dynamic_cast<VideoDataHandler*>(handler.get()); }

// Room for one coded DV frame. The scratch buffer is requested before the frame size is known, so
// a fixed size is used, and the allocated size is then passed on as the limit of the read.
constexpr int kGuessedDvSize = 2097152;
constexpr int kIntraScratch = 4147200;

}  // namespace

// Defined here, where the codec headers are included, so that creating and destroying the held
// decoders is compiled against complete types.
FreeMxfImp::DecoderSet::DecoderSet() = default;
FreeMxfImp::DecoderSet::~DecoderSet() = default;

// Clip-wrapped DNxHD and DV: the constant frame size comes from the index,
// else from the pixel type; frame-wrapped: the index entry of the frame.
int FreeMxfImp::ReadConstantSizeFrame(OmekIo& rClip, char* target, int size, const char* function)
{
    VideoDataHandler* video = AsVideo(mpVideoDataHandler);
    if (!video) {
        GlobalOmekLog.Logf(OmekLogError, 0, OMEK_FREEMXFIMP_SOURCE "%s - !p_video_handler", function);
        return 0;
    }
    // A negative mEditUnitByteCount means the frame size has not been found yet. It is worked out
    // on the first read and stored in the handler, so later frames skip this block and
    // mCbrFrameSize keeps its value.
    if (GetWrappingType() == WrappingTypeClip) {
        if (video->mEditUnitByteCount < 0) {
            // The index table wins if it gives a positive size; a missing table or a size of 0
            // falls back to GetCBREditUnitSize().
            mCbrFrameSize = mpTable && mpTable->EditUnitByteCount > 0 ? static_cast<int>(mpTable->EditUnitByteCount)
                                                                     : GetCBREditUnitSize(rClip);
            if (mCbrFrameSize <= 0) {
                GlobalOmekLog.Logf(OmekLogError, 0, OMEK_FREEMXFIMP_SOURCE "%s - mCbrFrameSize <= 0", function);
                return 0;
            }
            video->mEditUnitByteCount = mCbrFrameSize;
        }
        return ReadClipWrapped(mCurrentFrame, target, size, function);
    }
    // Here the position comes from the index entry of the frame, so no constant size is needed and
    // mCbrFrameSize is left untouched. A caller that wants to check against it has to set it
    // first, as DecodeImageDV does.
    if (GetWrappingType() == WrappingTypeFrame) {
        IndexPos pos;
        if (!LookupEditUnit(&rClip, mCurrentFrame, pos, function))
            return 0;
        return ReadFrameWrapped(pos.Location, target, size, function);
    }
    // Other wrapping types yield 0, which the callers treat as a failed read just like a negative
    // count.
    GlobalOmekLog.Logf(OmekLogError, 0, OMEK_FREEMXFIMP_SOURCE "%s - Unknown wrapping type!", function);
    return 0;
}

// With mBypassCodec set, the coded frame is read straight into the caller's buffer. Otherwise it
// is read into mScratch and decoded from there into the buffer. The four outputs are zeroed first,
// so a failed call leaves *dataSize at 0; mFrameCompressed on the clip records which of the two
// forms was delivered.
bool FreeMxfImp::DecodeImageDNxHD(OmekIo* pClip, char* buffer, int size, int* headerOffset, int* headerSize,
                                  int* dataOffset, int* dataSize)
{
// A macro rather than a constant, since DEC_ERROR needs a literal it can join to others. It is
// undefined after the method so that the next one can define its own.
#define FN "FreeMxfImp::DecodeImageDNxHD"
    *headerOffset = *headerSize = *dataOffset = *dataSize = 0;
    if (!mpTable) {
        DEC_ERROR(FN, "!mpTable");
        return false;
    }
    if (!AsVideo(mpVideoDataHandler)) {
        DEC_ERROR(FN, "!p_video_handler");
        return false;
    }
    const bool compressed = pClip->mVideo.mBypassCodec;
    char* target = buffer;
    int targetSize = size;
    int uncompressed = 0;
    if (!compressed) {
        // The codec is created on first use and kept for later frames. One that reports itself
        // invalid is dropped again, so a non-null pointer means a usable codec and the next call
        // makes a new attempt.
        if (!mDecoders.dnxhd) {
            mDecoders.dnxhd.reset(new (std::nothrow) OmekDnxhd());
            if (!mDecoders.dnxhd || !mDecoders.dnxhd->IsValid()) {
                DEC_ERROR(FN, "ERROR - (!mpDnxhdCodec || !mpDnxhdCodec->IsValid())!");
                mDecoders.dnxhd.reset();
                return false;
            }
        }
        // Dimensions are set on each decoding call, before the size query, because the
        // uncompressed size is asked of the codec and must belong to the clip's present width and
        // height.
        mDecoders.dnxhd->SetDimensions(pClip->mX, pClip->mY);
        uncompressed = mDecoders.dnxhd->GetUncompressedFrameSize(pClip->mPixel);
        if (uncompressed <= 0) {
            DEC_ERROR(FN, "ERROR - OmekDnxhd::GetUncompressedFrameSize() failed!");
            return false;
        }
        if (size < uncompressed) {
            DEC_ERROR(FN, "ERROR - size for output buffer too small!");
            return false;
        }
        // The scratch buffer holds the coded frame but is sized like the uncompressed picture, so
        // a coded frame is expected to be no larger than the picture it decodes to.
        if (!mScratch.Request(uncompressed) || mScratch.allocated < uncompressed) {
            DEC_ERROR(FN, "ERROR -  (!mScratch.GetBuffer() || mSctratch.GetRequestedSize() < compressed_size)!");
            return false;
        }
        target = mScratch.data;
        targetSize = mScratch.allocated;
    }
    const int bytes = ReadConstantSizeFrame(*pClip, target, targetSize, FN);
    if (bytes <= 0) {
        DEC_ERROR(FN, "ERROR -  bytes_read <= 0!");
        return false;
    }
    // In this case target is still the caller's buffer, so the data is already in place and only
    // its size has to be reported.
    if (compressed) {
        *dataSize = bytes;
        if (mpClip)
            mpClip->mFrameCompressed = true;
        return true;
    }
    // The start value of -1 serves as a marker: if the codec reports success but leaves the count
    // at -1, the call still counts as failed.
    int filled = -1;
    if (!mDecoders.dnxhd->DecodeImage(pClip->mPixel, reinterpret_cast<std::uint8_t*>(buffer), size, filled,
                                      reinterpret_cast<const std::uint8_t*>(mScratch.data), bytes) ||
        filled == -1) {
        DEC_ERROR(FN, "ERROR - OmekDnxhd::DecodeImage() failed!");
        return false;
    }
    // A differing size is logged but does not fail the call; *dataSize then carries the count the
    // codec reported, not the expected one.
    if (filled != uncompressed) {
        DEC_ERROR(FN, "(bytes_filled != uncompressed_size)");
        GlobalOmekLog.Log(OmekLogTrace, filled,
                          "FreeMxfImp::DecodeImageDNxHD(): Dumping 'bytes_filled'. See'mInt' for value.");
        GlobalOmekLog.Log(OmekLogTrace, uncompressed,
                          "FreeMxfImp::DecodeImageDNxHD(): Dumping 'uncompressed_size'. See'mInt' for value.");
    }
    *dataSize = filled;
    if (mpClip)
        mpClip->mFrameCompressed = false;
    return true;
#undef FN
}

// Follows the same two routes as DecodeImageDNxHD, coded data directly or decoding through
// mScratch, but additionally refuses a frame shorter than mCbrFrameSize on both routes.
bool FreeMxfImp::DecodeImageDV(OmekIo* pClip, char* buffer, int size, int* headerOffset, int* headerSize,
                               int* dataOffset, int* dataSize)
{
#define FN "FreeMxfImp::DecodeImageDV"
    *headerOffset = *headerSize = *dataOffset = *dataSize = 0;
    if (!mpTable) {
        DEC_ERROR(FN, "!mpTable");
        return false;
    }
    const bool compressed = pClip->mVideo.mBypassCodec;
    // Calculated in 64 bits so that the product cannot overflow before it is compared. With mY 576
    // and mLinePitch 1440 the picture takes 829440 bytes, and a buffer of 829439 is refused. The
    // test applies to decoding only, since coded data does not have the size of the picture.
    const std::int64_t picture = static_cast<std::int64_t>(pClip->mY) * pClip->mLinePitch;
    if (!compressed && (picture <= 0 || size < picture)) {
        DEC_ERROR(FN, "ERROR - size for output buffer too small!");
        return false;
    }
    if (!AsVideo(mpVideoDataHandler)) {
        DEC_ERROR(FN, "!p_video_handler");
        return false;
    }
    char* target = buffer;
    int targetSize = size;
    if (!compressed) {
        if (!mDecoders.dv) {
            mDecoders.dv.reset(new (std::nothrow) mcdv::Decoder());
            if (!mDecoders.dv) {
                DEC_ERROR(FN, "ERROR - !mpDVDecoder");
                return false;
            }
            mDecoders.dvOpen = false;
        }
        // The open state is kept apart from the pointer: if Open() fails, the decoder object stays
        // and the next call tries to open it again without creating a new one.
        if (!mDecoders.dvOpen) {
            if (!mDecoders.dv->Open()) {
                DEC_ERROR(FN, "ERROR - failed to open mpDVDecoder!");
                return false;
            }
            mDecoders.dvOpen = true;
        }
        if (!mScratch.Request(kGuessedDvSize) || mScratch.allocated < kGuessedDvSize) {
            GlobalOmekLog.Log(OmekLogError, kGuessedDvSize,
                              "FreeMxfImp::DecodeImageDV: ERROR - mScratch.Request() failed, guessed_encoded_size");
            return false;
        }
        target = mScratch.data;
        targetSize = mScratch.allocated;
    }
    // ReadConstantSizeFrame sets mCbrFrameSize only for clip wrapping. For frame wrapping it has
    // to be set here, or the length check below would compare against a stale value.
    if (GetWrappingType() == WrappingTypeFrame)
        mCbrFrameSize = GetCBREditUnitSize(*pClip);
    const int bytes = ReadConstantSizeFrame(*pClip, target, targetSize, FN);
    if (bytes <= 0) {
        DEC_ERROR(FN, "bytes_read <= 0.");
        return false;
    }
    // A frame cut short, for instance at the end of a truncated file, is refused here before it
    // can reach the decoder or be handed out as coded data.
    if (bytes < mCbrFrameSize) {
        DEC_ERROR(FN, "bytes_read < mCbrFrameSize.");
        return false;
    }
    if (compressed) {
        *dataSize = bytes;
        if (mpClip)
            mpClip->mFrameCompressed = true;
        return true;
    }
    if (!mDecoders.dv->DecodeImage(reinterpret_cast<const std::uint8_t*>(mScratch.data), bytes,
                                   reinterpret_cast<std::uint8_t*>(buffer), pClip->mX, pClip->mY, pClip->mLinePitch)) {
        DEC_ERROR(FN, "ERROR - mpDVDecoder -> DecodeImag() failed!");
        return false;
    }
    *dataSize = static_cast<int>(picture);
    if (mpClip)
        mpClip->mFrameCompressed = false;
    return true;
#undef FN
}

// Yields 0 when there is no reader, no picture descriptor or no ContainerDuration property in it.
// The D-10 and MPEG-2 decoders hand the result to their frame reader.
std::int64_t FreeMxfImp::PictureContainerDuration() const
{
    if (!mpMxfReader)
        return 0;
    const QemMxf::EssenceDescriptorEntry picture = mpMxfReader->GetEssenceDescriptor(mpMxfReader->mVideoDescriptorIndex);
    if (!picture.Descriptor)
        return 0;
    MDObjectPtr duration = picture.Descriptor->Child(std::string("ContainerDuration"));
    return duration ? duration->GetInt64() : 0;
}

// Sets up the video handler and the reader for OP-Atom files; for other files it does nothing and
// succeeds. The result of AsVideo() is used without a test, so a caller must have made sure that
// mpVideoDataHandler is a VideoDataHandler, as both callers do just before.
bool FreeMxfImp::PrepareOpAtomFrameReader(MXFLibFrameReader& reader, bool takeByteCount, const char* function)
{
    if (!IsOpAtom())
        return true;
    VideoDataHandler* video = AsVideo(mpVideoDataHandler);
    // The start of the essence is searched once and kept in the handler; a value of 0 or less
    // means it is not known yet, or, after the search, that it was not found.
    if (video->mOpAtomEssenceStartPos <= 0)
        video->mOpAtomEssenceStartPos = GetOpAtomEssenceStartPosition();
    if (video->mOpAtomEssenceStartPos <= 0) {
        GlobalOmekLog.Logf(OmekLogError, 0,
                           OMEK_FREEMXFIMP_SOURCE "%s - p_video_handler->GetOpAtomEssenceStartPos() <= 0", function);
        return false;
    }
    video->mpFile = mpMxfFile;
    video->mFirstFrameHeaderSize = 0;
    reader.mClipWrapped = true;
    // D-10 asks for the byte count, MPEG-2 does not and leaves the handler's value as it is. The
    // stored count is 0 or more afterwards, so this block is not entered again for the same
    // handler while that value stands.
    if (takeByteCount && video->mEditUnitByteCount < 0) {
        const int count = mpTable && mpTable->EditUnitByteCount > 0 ? static_cast<int>(mpTable->EditUnitByteCount) : 0;
        video->mEditUnitByteCount = count;
        mCbrFrameSize = count;
        // Without a constant size a frame's position cannot be calculated from its number, so the
        // calculation is switched off.
        if (count == 0)
            video->mComputeFramePosition = false;
    }
    return true;
}

// Decodes through the GOP handler into lines of the clip's pitch, leaving out the lines stored
// above the picture. The coded route is left entirely to ReadCompressedVideoOnly, which also
// receives the four output pointers.
bool FreeMxfImp::DecodeImageD10(OmekIo* pClip, char* buffer, int size, int* headerOffset, int* headerSize,
                                int* dataOffset, int* dataSize)
{
#define FN "FreeMxfImp::DecodeImageD10"
    if (pClip->mVideo.mBypassCodec)
        return ReadCompressedVideoOnly(pClip, buffer, size, headerOffset, headerSize, dataOffset, dataSize);
    *headerOffset = *headerSize = *dataOffset = *dataSize = 0;
    if (!mpMxfReader) {
        DEC_ERROR(FN, "!mpMxfReader");
        return false;
    }
    const int x = pClip->mX;
    const int y = pClip->mY;
    const int pitch = pClip->mLinePitch;
    // The picture is written in lines of the clip's pitch.
    if (size < static_cast<std::int64_t>(x) * y * 2 || pitch < x * 2 || size < static_cast<std::int64_t>(pitch) * y) {
        DEC_ERROR(FN, "ERROR - size for output buffer too small!");
        return false;
    }
    // Taking the larger height keeps the number of skipped lines from going negative when the file
    // gives no stored height or a smaller one.
    const int stored = std::max(y, mpMxfReader->mStoredHeight);
    if (!mDecoders.gop) {
        mDecoders.gop.reset(new (std::nothrow) mcmpeg::GOPHandler());
        if (!mDecoders.gop) {
            DEC_ERROR(FN, "ERROR - !mpGOPHandler");
            return false;
        }
        mDecoders.gopReady = false;
    }
    // Init() gets the stored height, not the picture height, because the decoder has to handle the
    // extra lines before it can skip them. A failed Init() leaves gopReady false, so the next call
    // repeats it on the same handler.
    if (!mDecoders.gopReady) {
        if (!mDecoders.gop->Init(pClip->mPixel, x, stored, false, false, false)) {
            DEC_ERROR(FN, "ERROR - failed to open mpGOPHandler!");
            return false;
        }
        mDecoders.gopReady = true;
    }
    // The lines stored above the picture are left out by the decoder, which
    // writes the lines below them straight into the buffer. Bottom field
    // first shown top first: one line further down, black below.
    const bool bottomFirst = x == 720 && y == 486 && GlobalOmekIoSettings().imxBottomFirstDisplay;
    // With 608 stored lines and y 576, top is 32 and lines is 576. With 512 stored lines, y 486
    // and bottom field first, top is 27 and lines is 485, which leaves the last line of the buffer
    // unwritten.
    const int top = stored - y + (bottomFirst ? 1 : 0);
    const int lines = stored - top;
    // The system item of the frame is read again after the decode; the
    // handler keeps its buffer so that the packs met on the way land there.
    if (AvDataHandler* system = dynamic_cast<AvDataHandler*>(mpSystemItemDataHandler.get()))
        system->mReadSize = 0;
    if (!AsVideo(mpVideoDataHandler)) {
        DEC_ERROR(FN, "!p_video_handler");
        return false;
    }
    MXFLibFrameReader reader(mpClip, mpMxfReader->mVideoOrigin + pClip->mVideo.mTotalFrames,
                             PictureContainerDuration(), 0);
    if (!PrepareOpAtomFrameReader(reader, true, FN))
        return false;
    int decoded = 0;
    auto* out = reinterpret_cast<std::uint8_t*>(buffer);
    if (!mDecoders.gop->DecodeFrame(reader, mCurrentFrame, out, size, &decoded, top)) {
        DEC_ERROR(FN, "ERROR - mpGOPHandler -> DecodeFrame() failed!");
        return false;
    }
    // The decoder must have written exactly the lines below top, at full pitch. In the 486-line
    // example with the shift that is 485 lines, not 486.
    if (static_cast<std::int64_t>(decoded) != static_cast<std::int64_t>(lines) * pitch) {
        DEC_ERROR(FN, "ERROR - wrong amount of decoded bytes!");
        return false;
    }
    // Fills line index 485, the one the shifted picture does not reach; otherwise it would show
    // whatever was in the buffer before. The four-byte pattern is repeated over the whole pitch,
    // padding included.
    if (bottomFirst) {
        std::uint8_t* last = out + static_cast<std::size_t>(485) * pitch;
        static const std::uint8_t kBlack[4] = { 0x80, 0x10, 0x80, 0x10 };
        for (int i = 0; i < pitch; ++i)
            last[i] = kBlack[i & 3];
    }
    *dataSize = pitch * y;
    if (mpClip)
        mpClip->mFrameCompressed = false;
    // A system item that cannot be read is logged only; the picture is already complete and is
    // still delivered.
    if (mpSystemItemDataHandler && !ReadSystemItem(pClip, mCurrentFrame))
        DEC_ERROR(FN, "ReadSystemItem(() failed");
    return true;
#undef FN
}

// Decodes one picture on its own, without the GOP handler, so the given frame must be a key frame
// or intra coded. The output has decodeWidth pixels per line, and any widening is left to the
// caller. *decoded is set on success only.
bool FreeMxfImp::DecodeIntraPicture(OmekIo& rClip, int frame, char* buffer, int size, int decodeWidth, int* decoded)
{
#define FN "FreeMxfImp::DecodeImageMPEG2"
    IndexPos pos;
    // When a frame takes two edit units, the index is addressed in edit units: frame 10 is looked
    // up as edit unit 20.
    if (!LookupEditUnit(&rClip, mTwoEditUnitsPerFrame ? 2 * frame : frame, pos, FN))
        return false;
    // A buffer that is already large enough is reused without a new request, so repeated scrubbing
    // does not allocate for each picture.
    if (mScratch2.allocated < kIntraScratch &&
        (!mScratch2.Request(kIntraScratch) || mScratch2.allocated < kIntraScratch)) {
        DEC_ERROR(FN, "ERROR -  mScratch2.GetRequestedSize() < request && (!mScratch2.Request(request) || "
                      "mScratch2.GetSize() < request)");
        return false;
    }
    int bytes = 0;
    // Clip-wrapped essence is read by edit unit number, so the doubling is applied again;
    // frame-wrapped essence is read at the location found in the index.
    if (GetWrappingType() == WrappingTypeClip) {
        bytes = ReadClipWrapped(mTwoEditUnitsPerFrame ? 2 * frame : frame, mScratch2.data, mScratch2.allocated, FN);
    } else {
        bytes = ReadFrameWrapped(pos.Location, mScratch2.data, mScratch2.allocated, FN);
    }
    if (bytes <= 0) {
        DEC_ERROR(FN, "ERROR - read_size <= 0!");
        return false;
    }
    // The decoder is kept only if Open() succeeded, so a non-null pointer means an open decoder.
    // It is opened once, with the width and height of the first picture.
    if (!mDecoders.intra) {
        mDecoders.intra.reset(new (std::nothrow) mcmpeg::Decoder());
        if (!mDecoders.intra || !mDecoders.intra->Open(rClip.mPixel, decodeWidth, rClip.mY)) {
            mDecoders.intra.reset();
            DEC_ERROR(FN, "!mpIFrameDecoder || mpIFrameDecoder->Open() failed");
            return false;
        }
    }
    auto* out = reinterpret_cast<std::uint8_t*>(buffer);
    int written = 0;
    // The first call feeds the coded picture. The second has no input and can only bring out a
    // picture the decoder still holds, which a single picture with no successor may need. Both
    // must succeed, and the byte count is taken after the second.
    if (!mDecoders.intra->DecodeImage(out, size, &written, reinterpret_cast<const std::uint8_t*>(mScratch2.data),
                                      bytes) ||
        !mDecoders.intra->DecodeImage(out, size, &written, nullptr, 0)) {
        DEC_ERROR(FN, "mpIFrameDecoder->DecodeImage failed");
        return false;
    }
    *decoded = written;
    return true;
#undef FN
}

// First chooses the picture p to deliver, then gets it by one of three ways: the GOP handler,
// DecodeIntraPicture or the copy in mKeyFrame. mKeyFrameNumber names the picture in that copy, and
// -1 marks it as not usable. The method may change pClip->mX, and *deliveredFrame tells the caller
// which frame was chosen, since it can differ from mCurrentFrame.
bool FreeMxfImp::DecodeImageMPEG2(int* deliveredFrame, OmekIo* pClip, char* buffer, int size, int* headerOffset,
                                  int* headerSize, int* dataOffset, int* dataSize)
{
#define FN "FreeMxfImp::DecodeImageMPEG2"
    *headerOffset = *headerSize = *dataOffset = *dataSize = 0;
    if (deliveredFrame)
        *deliveredFrame = mCurrentFrame;
    if (!mpTable || !mpMxfReader) {
        DEC_ERROR(FN, "!mpTable || !mpMxfReader");
        return false;
    }
    if (size <= 0) {
        DEC_ERROR(FN, "ERROR - size <= 0!");
        return false;
    }
    const bool switching = mpClip && mpClip->mUpscaled;
    const bool keepCoded = mpMxfReader->mKeep1440;
    if (pClip->mVideo.mBypassCodec) {
        // Coded data keeps its coded width, so a clip that had been switched to 1920 for delivery
        // is set back to 1440 here.
        if (pClip->mX == 1920 && switching)
            pClip->mX = 1440;
        const bool ok = ReadCompressedVideoOnly(pClip, buffer, size, headerOffset, headerSize, dataOffset, dataSize);
        if (!ok)
            mKeyFrameNumber = -1;
        return ok;
    }
    // The width is decided anew on each decoding call, so a clip left at 1440 by the coded route
    // returns to 1920 unless mKeep1440 asks for the coded width. This must come before x is read,
    // as the buffer check and the expected size depend on it.
    if (switching) {
        if (pClip->mX == 1920 && keepCoded)
            pClip->mX = 1440;
        else if (pClip->mX == 1440 && !keepCoded)
            pClip->mX = 1920;
    }
    const int x = pClip->mX;
    const int y = pClip->mY;
    if (size < static_cast<std::int64_t>(x) * y * 2) {
        DEC_ERROR(FN, "ERROR - size for output buffer too small!");
        mKeyFrameNumber = -1;
        return false;
    }
    // The width the decoders work in. For a switched clip delivered at 1920 it is 1440, and the
    // picture is widened after decoding.
    const int dw = (x == 1920 && switching) ? 1440 : x;
    if (!mDecoders.gop) {
        mDecoders.gop.reset(new (std::nothrow) mcmpeg::GOPHandler());
        if (!mDecoders.gop) {
            DEC_ERROR(FN, "ERROR - !mpGOPHandler");
            mKeyFrameNumber = -1;
            return false;
        }
        mDecoders.gopReady = false;
    }
    if (!mDecoders.gopReady) {
        if (!mDecoders.gop->Init(pClip->mPixel, dw, y, false, false, false)) {
            DEC_ERROR(FN, "ERROR - !mpGOPHandler -> Init()");
            mKeyFrameNumber = -1;
            return false;
        }
        mDecoders.gopReady = true;
    }
    // The system item of the frame is read again after the decode; the
    // handler keeps its buffer so that the packs met on the way land there.
    if (AvDataHandler* system = dynamic_cast<AvDataHandler*>(mpSystemItemDataHandler.get()))
        system->mReadSize = 0;
    if (!AsVideo(mpVideoDataHandler)) {
        DEC_ERROR(FN, "!p_video_handler");
        mKeyFrameNumber = -1;
        return false;
    }
    MXFLibFrameReader reader(mpClip, mpMxfReader->mVideoOrigin + pClip->mVideo.mTotalFrames,
                             PictureContainerDuration(), 0);
    reader.SetConstantBitRate(false);
    // The byte count is not taken over here, in keeping with the variable bit rate set on the
    // reader.
    if (!PrepareOpAtomFrameReader(reader, false, FN)) {
        mKeyFrameNumber = -1;
        return false;
    }
    if (mpTable->SegmentMap.size() == 1) {
        const IndexSegmentPtr& only = mpTable->SegmentMap.begin()->second;
        if (only && only->IndexDuration > 2 * pClip->mVideo.mTotalFrames)
            reader.mTwoEditUnitsPerFrame = true;
    }

    // Which picture to deliver: every frame in normal play; while scrubbing
    // (fast, backwards, or stepping not wanted) the key frame of the frame,
    // kept as long as the playing direction does not need another.
    const int v = mCurrentFrame;
    int p = v;
    const OmekIo::PlayHints& hints = pClip->mPlayHints;
    const double speed = mpClip ? mpClip->mScrubSpeed : 1.0;
    const bool intraOnlyType = pClip->mPixel == OmekTypeMpeg422_Intra100;
    // Valid play hints take precedence over the scrub speed. Without them, speeds from 0 to 1
    // count as normal play, while 2 or -1 select key frames. The intra-only type takes this route
    // in either case.
    const bool keyFrameMode = intraOnlyType || (!hints.valid && (speed > 1.0 || speed < 0.0)) ||
                              (hints.valid && !hints.stepping);
    bool ok = true;
    bool decode = true;
    bool useIntra = false;
    bool cache = false;
    if (keyFrameMode) {
        IndexPos pos;
        if (!LookupEditUnit(pClip, v, pos, FN)) {
            ok = false;
            decode = false;
        } else {
            // The index gives the key frame as an offset from the frame: for frame 25 with an
            // offset of -7, p is 18.
            p = v + pos.KeyFrameOffset;
            const bool forward = v > mPreviousFrame && (!hints.valid || hints.forward);
            const bool backward = v < mPreviousFrame && (!hints.valid || !hints.forward);
            // Playing forward with picture 30 cached, a calculated p of 18 is replaced by 30, so
            // the display does not jump back. The next test mirrors this for backward play: with
            // 15 cached and p 30, it stays at 15.
            if (forward && mKeyFrameNumber >= 0 && p < mKeyFrameNumber)
                p = mKeyFrameNumber;
            if (backward && mKeyFrameNumber >= 0 && mKeyFrameNumber < p)
                p = mKeyFrameNumber;
            // The wanted picture is already in mKeyFrame, so it is copied further down. Otherwise
            // it is decoded on its own and then becomes the cached picture.
            if (p == mKeyFrameNumber) {
                decode = false;
            } else {
                useIntra = true;
                cache = true;
            }
        }
    }
    const bool paused = (hints.valid && !hints.stepping) || (!hints.valid && speed == 0.0);
    if (p != mKeyFrameNumber && paused)
        cache = true;
    // A paused picture asked for again comes from the cache.
    if (!keyFrameMode && paused && p == mKeyFrameNumber && mKeyFrameSize > 0)
        decode = false;

    int bytesDecoded = 0;
    // Either route writes into the caller's buffer at the decoding width dw; bytesDecoded tells
    // the steps below which width actually arrived.
    if (ok && decode) {
        if (useIntra) {
            ok = DecodeIntraPicture(*pClip, p, buffer, size, dw, &bytesDecoded);
        } else {
            ok = mDecoders.gop->DecodeFrame(reader, p, reinterpret_cast<std::uint8_t*>(buffer), size, &bytesDecoded);
        }
        if (!ok)
            DEC_ERROR(FN, "ERROR - Decode frame failed.");
        const int pixel = pClip->mPixel;
        const bool xdcam420 = pixel == 136 || pixel == 137 || pixel == 138;
        if (ok && xdcam420 && switching && !keepCoded) {
            const int request = y * 7680;
            if (mUpScaled.allocated < request && (!mUpScaled.Request(request) || mUpScaled.allocated < request)) {
                DEC_ERROR(FN, "ERROR - ( !mUpScaled.GetBuffer() || mUpScaled.GetRequestedSize() < request )!");
                // Widening is done only for a picture of exactly 1440 pixels per line: at 1080
                // lines, 3110400 bytes become 4147200. A picture of another size passes through to
                // the size check unchanged.
                ok = false;
            } else if (bytesDecoded == y * 1440 * 2 && x == 1920) {
                if (!UpscaleUyvy1440To1920(reinterpret_cast<std::uint8_t*>(mUpScaled.data),
                                           reinterpret_cast<const std::uint8_t*>(buffer), 1920, y)) {
                    DEC_ERROR(FN, "ERROR - UpscaleUyvy1440To1920() failed");
                    ok = false;
                } else {
                    // The scaler writes to a buffer of its own because its source is the caller's
                    // buffer; the result is then copied back over the narrower picture.
                    std::memcpy(buffer, mUpScaled.data, static_cast<std::size_t>(y) * x * 2);
                    bytesDecoded = y * x * 2;
                }
            }
        }
    } else if (ok) {
        // The cached picture may stem from a call with a larger buffer, so its size is compared
        // with the present one before the copy.
        if (mKeyFrameSize > size || !mKeyFrame.data) {
            DEC_ERROR(FN, "ERROR - wrong amount of decoded bytes!");
            ok = false;
        } else {
            std::memcpy(buffer, mKeyFrame.data, static_cast<std::size_t>(mKeyFrameSize));
            bytesDecoded = mKeyFrameSize;
        }
    }
    if (ok) {
        const int expected = y * x * 2;
        if (expected != bytesDecoded && expected != mKeyFrameSize) {
            DEC_ERROR(FN, "ERROR - wrong amount of decoded bytes!");
            ok = false;
        }
    }
    if (ok) {
        *dataSize = y * x * 2;
        if (mpClip)
            mpClip->mFrameCompressed = false;
        // Copied after the widening, so the cache holds the picture in its delivered width and can
        // be returned without further work. The number and size are set only once the copy is
        // complete.
        if (cache && decode) {
            if (mKeyFrame.allocated < bytesDecoded &&
                (!mKeyFrame.Request(bytesDecoded) || mKeyFrame.allocated < bytesDecoded)) {
                DEC_ERROR(FN, "ERROR - ( !mKeyFrame.GetBuffer() || mKeyFrame.GetRequestedSize() < bytes_decoded )!");
                ok = false;
            } else {
                std::memcpy(mKeyFrame.data, buffer, static_cast<std::size_t>(bytesDecoded));
                mKeyFrameNumber = p;
                mKeyFrameSize = bytesDecoded;
            }
        }
        mExactFrame = intraOnlyType || (!useIntra && p == v);
        if (mpClip)
            mpClip->mExactFrame = mExactFrame;
    }
    // Read for p, not mCurrentFrame, so that the system item belongs to the picture actually
    // delivered. A failure is logged and the picture is still returned.
    if (ok && mpSystemItemDataHandler && !ReadSystemItem(pClip, p))
        DEC_ERROR(FN, "ReadSystemItem(() failed");
    if (deliveredFrame)
        *deliveredFrame = p;
    // After a failure the cached picture is no longer trusted, so the next call decodes again
    // instead of copying it.
    if (!ok)
        mKeyFrameNumber = -1;
    if (ok && useIntra)
        mIntraDecodedFrames.push_back(p);
    // Counts real decodes; pictures copied from the cache are left out.
    if (ok && decode)
        ++mMpeg2Decodes;
    return ok;
#undef FN
}
