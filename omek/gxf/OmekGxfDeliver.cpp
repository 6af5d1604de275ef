// OmekGxfImp, delivering side: frames (compressed, long-GOP MPEG-2, intra
// frames while scrubbing, DV), ancillary data, time code and audio.
#include "omek/gxf/OmekGxf.h"
#include "omek/gxf/OmekGxfImp.h"
#include "omek/gxf/OmekGxfLog.h"

#include "omek/codec/McDvCodecs.h"
#include "omek/codec/McGopHandler.h"
#include "omek/codec/McMpegDecoder.h"
#include "omek/pixel/AudioConvert.h"
#include "platform/mxflib/Mpeg2Picture.h"
#include "qemcore/BlobPool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

// The text must be a string literal, since the prefix is joined to it at compile time. Error
// entries carry the source line as their number, while trace entries carry a value the caller
// picks, such as the frame.
#define IMP_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_GXF_SOURCE text)
#define IMP_TRACE(number, text) GlobalOmekLog.Log(OmekLogTrace, (number), OMEK_GXF_SOURCE text)

namespace {

// Samples of one channel in one audio packet. LoadAudioFrames splits requests at multiples of this
// number and sizes its scratch for it at up to 4 bytes a sample.
constexpr int kAudioPacketSamples = 32768;
// Room for a coded frame read for its sequence header, as for the intra
// pictures of scrubbing: a 4:2:2 picture at 1080 lines and 100 Mbit/s is
// well below it.
constexpr int kLargestCodedFrame = 4 << 20;

// One pool for the whole process, built at the first call, so the clips share the scratch memory
// for coded frames and audio packets.
QemCore::BlobPool& DeliveryPool()
{
    static QemCore::BlobPool pool;
    return pool;
}

// Makes lines [first, last] of a UYVY picture black.
void BlackLines(char* picture, int pitch, int first, int last)
{
    // The whole pitch is filled, padding included, with chroma 0x80 and luma 0x10. A range whose
    // last line lies before its first writes nothing, which CentreLines relies on when a band is
    // empty.
    for (int y = first; y <= last; ++y) {
        char* line = picture + static_cast<std::size_t>(y) * pitch;
        for (int x = 0; x + 1 < pitch; x += 2) {
            line[x] = static_cast<char>(0x80);
            line[x + 1] = 0x10;
        }
    }
}

// Moves the first lines of a picture down by shift lines and blackens the
// lines above and below them.
void CentreLines(char* picture, int pitch, int lines, int decoded, int shift)
{
    std::memmove(picture + static_cast<std::size_t>(shift) * pitch, picture,
                 static_cast<std::size_t>(decoded) * pitch);
    BlackLines(picture, pitch, 0, shift - 1);
    BlackLines(picture, pitch, shift + decoded, lines - 1);
}

} // namespace

// Delivers the picture first, because ancillary data and time code are then looked up for the
// frame that was really decoded. A picture that fails ends the call; a failure in either of the
// other two is logged and the picture still counts as delivered.
bool OmekGxfImp::GetFrame(char* buffer, int size, int* /*dataOffset*/, int* filled)
{
    const int frame = static_cast<int>(mrClip.CurrentFrame() + mrClip.mClipStart);
    IMP_TRACE(frame, "OmekGxfImp::GetFrame - entering");
    const auto started = std::chrono::steady_clock::now();
    mrClip.mGetFrameAccurate = true;
    // Preset to the requested frame, because the DV path and the compressed MPEG path do not write
    // it. A different value comes back when scrubbing settles for a nearby intra frame, and the
    // clip is then marked as not frame accurate.
    int decoded = frame;
    if (mrClip.mPixel == 169 || mrClip.mPixel == 170) {
        if (!GetFrameMpeg(&decoded, frame, buffer, size, filled)) {
            IMP_ERROR("OmekGxfImp::GetFrame - GetFrameMpeg() failed");
            return false;
        }
        mrClip.mGetFrameAccurate = decoded == frame;
    } else if (OmekIo::IsDvPixelType(mrClip.mPixel)) {
        if (!GetFrameDv(frame, buffer, size, filled)) {
            IMP_ERROR("OmekGxfImp::GetFrame - GetFrameDv() failed");
            return false;
        }
    } else {
        IMP_ERROR("OmekGxfImp::GetFrame - unsupported pixel type");
        return false;
    }

    const OmekIo::PlaySettings& scrub = mrClip.mScrubbing;
    if (mMapAncMediaType != 0 && mrClip.mpExtensionHeaderBuffer && mrClip.mpExtensionHeaderFilled &&
        mrClip.mExtensionHeaderBufferCapacity > 0) {
        int* ancFilled = mrClip.mpExtensionHeaderFilled;
        *ancFilled = 0;
        // The count was set to 0 above, so skipped data and a failed read both reach the caller as
        // no ancillary data. Fields are relative and two to a frame: decoded frame 10 asks for
        // field 20.
        if (!(scrub.mSettingsAreValid && scrub.mAncMayBeSkipped) &&
            !ReadMedia(static_cast<std::uint8_t*>(mrClip.mpExtensionHeaderBuffer), ancFilled,
                       mrClip.mExtensionHeaderBufferCapacity, static_cast<std::uint32_t>(2 * decoded),
                       mMapAncMediaType, mAncTrackNumber)) {
            *ancFilled = 0;
            IMP_ERROR("OmekGxfImp::GetFrame - ReadAnc() failed");
        }
    }

    // Fields below mTimeCodeFieldLimit have their time code read from the file; from the limit on
    // it is computed from the start time code. A failed read lowers the limit, so later requests
    // in that region go straight to the computation.
    if (mMapTimeCodeMediaType != 0) {
        const std::uint32_t f = static_cast<std::uint32_t>(2 * decoded);
        if (f < mTimeCodeFieldLimit && !ReadMedia(f, mMapTimeCodeMediaType, mTimeCodeTrackNumber)) {
            // Steps back three seconds, as a second holds twice the frame rate in fields. At 25
            // frames per second a failure at field 1000 sets the limit to 850. The sum is done in
            // double so that a failure at field 100 gives -50 and is held to 0 instead of wrapping
            // around.
            const double limit = static_cast<double>(f) - 6.0 * mrClip.mFrameRate;
            mTimeCodeFieldLimit = limit > 0 ? static_cast<std::uint32_t>(limit) : 0;
            IMP_ERROR("OmekGxfImp::GetFrame - ReadTimeCode() failed");
        }
        // Tested anew rather than as an else: a read that has just failed lowered the limit to f
        // or below, so this same picture gets a computed time code.
        if (f >= mTimeCodeFieldLimit) {
            int start = 0;
            bool drop = false;
            if (mStartTimeCodeValid &&
                !OmekIo::TcToFrame(&start, &drop, static_cast<int>(mStartTimeCode.mTimecode), mrClip.mFrameRate)) {
                IMP_ERROR("OmekGxfImp::GetFrame - mrClip.TcToFrame() failed");
                start = 0;
                drop = false;
            }
            // Without a usable start time code the count runs from zero. Example at 25 frames per
            // second without drop frame: material field 20, a start of 01:00:00:00 (frame 90000)
            // and decoded frame 5 give 10 + 90000 + 5 = 90015, which is 01:00:00:15.
            mrClip.mTimeCode = OmekIo::FrameToTc(static_cast<int>(mMaterialFirstField / 2) + start + decoded,
                                                 mrClip.mFrameRate, drop);
            mrClip.mUserBits = static_cast<int>(mStartTimeCode.mUserBits);
        }
    }
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
    GlobalOmekLog.Logf(OmekLogTrace, frame, OMEK_GXF_SOURCE "OmekGxfImp::GetFrame - leaving (%lld us)",
                       static_cast<long long>(micros));
    return true;
}

// Works in one of three ways: hands out the stored frame as it is, decodes exactly the requested
// frame through the GOP handler, or, while scrubbing without frame accuracy, decodes a nearby
// intra frame. The last one reports through decoded which frame it took.
bool OmekGxfImp::GetFrameMpeg(int* decoded, int frame, char* buffer, int size, int* filled)
{
    if (mrClip.mVideo.mBypassCodec) {
        const int n = ReadFrame(frame, buffer, size);
        if (n <= 0) {
            IMP_ERROR("OmekGxfImp::GetFrameMpeg - ReadFrame() failed");
            return false;
        }
        mrClip.mFrameIsCompressed = true;
        *filled = n;
        return true;
    }
    *decoded = frame;
    if (size < mrClip.mDataSize) {
        IMP_ERROR("OmekGxfImp::GetFrameMpeg - size < mDataSize");
        return false;
    }
    const OmekIo::PlaySettings& scrub = mrClip.mScrubbing;
    // Coded lines above the picture (D-10's VBI lines) are left out, not
    // scaled into it; a 480-line picture of a 486-line clip is placed by
    // the decoder's VBI extraction.
    const int coded = CodedMpegLines();
    // Number of coded lines to drop from the top: 608 coded lines for a 576-line clip give 32.
    // When the coded count is unknown (0) or not above the clip's height, nothing is dropped.
    const int top = coded > mrClip.mY ? coded - mrClip.mY : 0;
    // Holds for a 486-line clip without extra lines above the picture. Such a clip is decoded as
    // 480 lines and then placed in the taller frame; one that codes 512 lines is cropped by top
    // instead.
    const bool is486 = mrClip.mY == 486 && top == 0;
    if (!scrub.mSettingsAreValid || scrub.mIsFrameAccurate) {
        // Created at the first exact request and kept for the following ones. If Init fails the
        // handler is dropped again, so that the next call makes a new one instead of using one
        // that was not set up.
        if (!mpMpegDecoder) {
            mpMpegDecoder.reset(new (std::nothrow) mcmpeg::GOPHandler());
            if (!mpMpegDecoder) {
                IMP_ERROR("OmekGxfImp::GetFrameMpeg - !mpMpegDecoder");
                return false;
            }
            const int lines = top > 0 ? coded : is486 ? 480 : mrClip.mY;
            if (!mpMpegDecoder->Init(mrClip.mPixel, mrClip.mX, lines, is486, is486, true)) {
                mpMpegDecoder.reset();
                IMP_ERROR("OmekGxfImp::GetFrameMpeg - GOPHandler::Init() failed");
                return false;
            }
        }
        int written = 0;
        // The handler receives this object as its frame reader, since a picture inside a long GOP
        // can depend on other compressed frames, which it obtains through ReadFrame.
        if (!mpMpegDecoder->DecodeFrame(*this, frame, reinterpret_cast<std::uint8_t*>(buffer), size, &written, top)) {
            IMP_ERROR("OmekGxfImp::GetFrameMpeg - GOPHandler::DecodeFrame() failed");
            return false;
        }
    } else {
        // Searches in the playing direction first and then the other way. Near the end of the
        // material a forward search may find no further intra frame, while one lies just behind.
        if (!DecodeIFrame(decoded, frame, buffer, size, scrub.mIsForward) &&
            !DecodeIFrame(decoded, frame, buffer, size, !scrub.mIsForward)) {
            IMP_ERROR("OmekGxfImp::GetFrameMpeg - DecodeIframe() failed");
            return false;
        }
        // DecodeIFrame leaves 480 lines at the top of the buffer, so they are moved down 3 lines
        // here. Streams with more coded lines were already cropped to the clip's height and must
        // not be shifted.
        if (mrClip.mPixel == 170 && mrClip.mY == 486 && CodedMpegLines() <= 480)
            CentreLines(buffer, mrClip.mLinePitch, 486, 480, 3);
    }
    mrClip.mFrameIsCompressed = false;
    *filled = mrClip.mDataSize;
    return true;
}

// Returns the cached count once frame 0 has been read. A result of 0 means unknown, and callers
// then treat the picture as having no extra lines.
int OmekGxfImp::CodedMpegLines()
{
    if (mCodedMpegLines >= 0)
        return mCodedMpegLines;
    QemCore::PooledBlob frame(DeliveryPool());
    if (!frame.Request(kLargestCodedFrame)) {
        IMP_ERROR("OmekGxfImp::CodedMpegLines - frame.Request() failed");
        return 0;
    }
    // A first frame that does not read is asked again at the next picture.
    const int filled = ReadFrame(0, frame.data, frame.allocated);
    if (filled <= 0) {
        IMP_ERROR("OmekGxfImp::CodedMpegLines - ReadFrame() failed");
        return 0;
    }
    // Set before the scan so that a frame without a sequence header is remembered as 0; left at
    // -1, the frame would be read again for each picture.
    mCodedMpegLines = 0;
    const auto* p = reinterpret_cast<const std::uint8_t*>(frame.data);
    // The sequence header's vertical_size: the 12 bits after its width.
    for (int i = 0; i + 7 <= filled; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0xB3) {
            // The 12-bit width fills byte 4 and the high half of byte 5; the height follows in the
            // low half of byte 5 and in byte 6. For bytes 2D 02 60 the width is 720 and the height
            // is 0x260, or 608. The loop bound keeps byte 6 inside the frame.
            mCodedMpegLines = (p[i + 5] & 0x0F) << 8 | p[i + 6];
            break;
        }
    if (mCodedMpegLines != mrClip.mY)
        GlobalOmekLog.Logf(OmekLogTrace, mCodedMpegLines,
                           OMEK_GXF_SOURCE "OmekGxfImp::CodedMpegLines - the pictures code %d lines for %d shown",
                           mCodedMpegLines, mrClip.mY);
    return mCodedMpegLines;
}

// Reads compressed frames one by one from the requested frame in the given direction until one is
// an intra picture, then decodes that one alone. The request and the frame found are remembered,
// so neighbouring requests can skip the search.
bool OmekGxfImp::DecodeIFrame(int* decoded, int frame, char* buffer, int size, bool forward)
{
    QemCore::PooledBlob scratch(DeliveryPool());
    const int scratchSize = mrClip.mX * mrClip.mY * 4;
    if (scratchSize <= 0 || !scratch.Request(scratchSize)) {
        IMP_ERROR("OmekGxfImp::DecodeIFrame - scratch.Request() failed");
        return false;
    }
    const OmekIo::PlaySettings& scrub = mrClip.mScrubbing;
    if (!scrub.mSettingsAreValid || scrub.mIsFrameAccurate) {
        IMP_ERROR("OmekGxfImp::DecodeIFrame - !mrClip.mScrubbing.mSettingsAreValid || "
                  "mrClip.mScrubbing.mIsFrameAccurate");
        return false;
    }
    auto* p = reinterpret_cast<std::uint8_t*>(scratch.data);
    int filled = 0;
    // The last search proved that no intra frame lies between its request and its result. Going
    // forward, a request for 10 that found 12 also answers 11 and 12, while 13 searches anew.
    // Going backward the range is mirrored: a request for 20 that found 12 answers 12 to 20. A
    // value of -1 means no intra frame was found yet.
    const bool reuse = mLastIntraFrame >= 0 &&
                       (forward ? (mLastScrubRequest <= frame && frame <= mLastIntraFrame)
                                : (mLastIntraFrame <= frame && frame <= mLastScrubRequest));
    if (reuse) {
        // What is remembered is the frame number and not its data, so the compressed frame is read
        // and decoded again.
        filled = ReadFrame(mLastIntraFrame, p, scratch.allocated);
        if (filled <= 0) {
            IMP_ERROR("OmekGxfImp::DecodeIFrame - ReadFrame() failed");
            return false;
        }
    } else {
        mLastScrubRequest = frame;
        // One past the last frame of the material. Fields 0 to 100 with an exclusive mark-out give
        // 50 frames; fields 0 to 99 with an inclusive one give 49 + 1, again 50.
        const int end = static_cast<int>((mMaterialLastField - mMaterialFirstField) / 2) +
                        (OmekGxf::mMarkOutIsExclusive ? 0 : 1);
        for (int c = frame;; c += forward ? 1 : -1) {
            if (forward ? c >= end : c < 0) {
                IMP_ERROR("OmekGxfImp::DecodeIFrame - No Intra frame found");
                return false;
            }
            filled = ReadFrame(c, p, scratch.allocated);
            if (filled <= 0) {
                IMP_ERROR("OmekGxfImp::DecodeIFrame - ReadFrame() failed");
                return false;
            }
            if (filled < 6) {
                IMP_ERROR("OmekGxfImp::DecodeIFrame - filled < 6 :Invalid MPEG frame");
                return false;
            }
            // A picture header with a byte behind it.
            const std::ptrdiff_t at = mxflib::FindMpeg2Picture(p, static_cast<std::size_t>(filled - 1));
            mxflib::Mpeg2Picture header;
            if (at < 0 || !mxflib::ReadMpeg2Picture(p + at, static_cast<std::size_t>(filled - at), &header)) {
                IMP_ERROR("OmekGxfImp::DecodeIFrame - p == &p_buffer[ filled - 6 ] :Invalid MPEG frame");
                return false;
            }
            // Coding type 1 is an intra picture, which decodes without reference to other frames.
            if (header.codingType == 1) {
                mLastIntraFrame = c;
                break;
            }
        }
    }
    const int coded = CodedMpegLines();
    const int top = coded > mrClip.mY ? coded - mrClip.mY : 0;
    const bool is486 = mrClip.mY == 486 && top == 0;
    // This decoder is separate from the GOP handler of exact playback, so scrubbing leaves the
    // handler's state alone. It is opened with the coded line count, so that the lines above the
    // picture are decoded first and then left out.
    if (!mIntraDecoder.mpDecoder) {
        mIntraDecoder.mpDecoder.reset(new (std::nothrow) mcmpeg::Decoder());
        const int lines = top > 0 ? coded : is486 ? 480 : mrClip.mY;
        if (!mIntraDecoder.mpDecoder || !mIntraDecoder.mpDecoder->Open(mrClip.mPixel, mrClip.mX, lines)) {
            mIntraDecoder.mpDecoder.reset();
            IMP_ERROR("OmekGxfImp::DecodeIFrame - !mIntraDecoder.mpDecoder || mIntraDecoder.mpDecoder->Open() failed");
            return false;
        }
        mIntraDecoder.mpDecoder->top_lines_ = top;
    }
    int written = 0;
    auto* out = reinterpret_cast<std::uint8_t*>(buffer);
    // The compressed frame goes in with the first call, and a second call without data follows for
    // the same output buffer. The picture counts as decoded when both succeed.
    if (!mIntraDecoder.mpDecoder->DecodeImage(out, size, &written, p, filled) ||
        !mIntraDecoder.mpDecoder->DecodeImage(out, size, &written, nullptr, 0)) {
        IMP_ERROR("OmekGxfImp::DecodeIFrame - mIntraDecoder.mpDecoder->DecodeImage failed");
        return false;
    }
    *decoded = mLastIntraFrame;
    return true;
}

// DV frames are decoded one at a time from their own data, so there is no search and the delivered
// frame is the requested one, scrubbing or not.
bool OmekGxfImp::GetFrameDv(int frame, char* buffer, int size, int* filled)
{
    if (mrClip.mVideo.mBypassCodec) {
        const int n = ReadFrame(frame, buffer, size);
        if (n <= 0) {
            IMP_ERROR("OmekGxfImp::GetFrameDv - ReadFrame() failed");
            return false;
        }
        mrClip.mFrameIsCompressed = true;
        *filled = n;
        return true;
    }
    // Kept between calls. A decoder that fails to open is dropped, so the next call starts over.
    if (!mpDvDecoder) {
        mpDvDecoder.reset(new (std::nothrow) mcdv::Decoder());
        if (!mpDvDecoder) {
            IMP_ERROR("OmekGxfImp::GetFrameDv - ERROR - !mpDvDecoder");
            return false;
        }
        if (!mpDvDecoder->Open()) {
            mpDvDecoder.reset();
            IMP_ERROR("OmekGxfImp::GetFrameDv - ERROR - failed to open mpDvDecoder!");
            return false;
        }
    }
    QemCore::PooledBlob blob(DeliveryPool());
    // The buffer is requested before the length of the stored frame is known; ReadFrame is given
    // the allocated size as its limit and returns the real length, which the decoder then uses.
    const int guessedEncodedSize = 576000;
    if (!blob.Request(guessedEncodedSize)) {
        IMP_ERROR("OmekGxfImp::GetFrameDv - !blob.Request( guessed_encoded_size )");
        return false;
    }
    const int n = ReadFrame(frame, blob.data, blob.allocated);
    if (n <= 0) {
        IMP_ERROR("OmekGxfImp::GetFrameDv - ReadFrame() failed");
        return false;
    }
    if (size < mrClip.mDataSize) {
        IMP_ERROR("OmekGxfImp::GetFrameDv - size < mDataSize");
        return false;
    }
    const bool is486 = mrClip.mY == 486;
    if (!mpDvDecoder->DecodeImage(reinterpret_cast<const std::uint8_t*>(blob.data), n,
                                  reinterpret_cast<std::uint8_t*>(buffer), mrClip.mX, is486 ? 480 : mrClip.mY,
                                  mrClip.mLinePitch)) {
        IMP_ERROR("OmekGxfImp::GetFrameDv - ERROR - mpDvDecoder -> DecodeImag() failed!");
        return false;
    }
    // Here the 480 decoded lines land on 2 to 481, leaving two black lines above and four below.
    // The shift is even, so each line stays in its field.
    if (is486)
        CentreLines(buffer, mrClip.mLinePitch, 486, 480, 2);
    mrClip.mFrameIsCompressed = false;
    *filled = mrClip.mDataSize;
    return true;
}

// Reads the ancillary data of the clip's current frame without decoding a picture. Unlike in
// GetFrame, a failed read or a clip without an ancillary track is an error here; filled is then 0.
bool OmekGxfImp::GetQemExtensionHeader(char* buffer, int allocated, int* filled)
{
    *filled = 0;
    if (mMapAncMediaType == 0) {
        IMP_ERROR("OmekGxfImp::GetQemExtensionHeader - mMapAncMediaType == MediaTypeUnknown");
        return false;
    }
    const int frame = static_cast<int>(mrClip.CurrentFrame() + mrClip.mClipStart);
    if (!ReadMedia(reinterpret_cast<std::uint8_t*>(buffer), filled, allocated, static_cast<std::uint32_t>(2 * frame),
                   mMapAncMediaType, mAncTrackNumber)) {
        *filled = 0;
        IMP_ERROR("OmekGxfImp::GetQemExtensionHeader - ReadAnc() failed");
        return false;
    }
    return true;
}

// Has two output forms. Normally start and samples count samples, and the result is interleaved
// 32-bit integers. With the codec bypassed, start is a video frame, the clip tells how many
// samples belong to it, and each channel follows the previous one as a block in the stored sample
// size.
bool OmekGxfImp::LoadAudioFrames(std::int64_t start, int samples, char* buffer, int allocated, int* filled)
{
    IMP_TRACE(samples, "OmekGxfImp::LoadAudioFrames - samples");
    IMP_TRACE(static_cast<int>(start), "OmekGxfImp::LoadAudioFrames - start");
    const auto started = std::chrono::steady_clock::now();
    *filled = 0;
    const int channels = mrClip.mAudio.mChannels;
    const bool bypass = mrClip.mAudio.mBypassCodec;
    const OmekIo::PlaySettings& scrub = mrClip.mScrubbing;
    // Fast scrubbing delivers silence without touching the file and marks the clip as not
    // accurate. The size is computed in 64 bits so that a large request cannot overflow before it
    // is compared.
    if (scrub.mSettingsAreValid && scrub.mAudioMayBeSkipped) {
        mrClip.mGetFrameAccurate = false;
        const std::int64_t bytes = 4LL * samples * channels;
        if (!(buffer && allocated >= bytes)) {
            IMP_ERROR("OmekGxfImp::LoadAudioFrames - !(pBuffer && allocated >= 4 * samples * mrClip.mAudio.mChannels)");
            return false;
        }
        if (bytes > 0)
            std::memset(buffer, 0, static_cast<std::size_t>(bytes));
        return true;
    }
    if (channels <= 0 || mrClip.mAudio.mBits <= 0 || mrClip.mAudio.mFrequency <= 0 || mrClip.mFrameRate <= 0) {
        IMP_ERROR("OmekGxfImp::LoadAudioFrames - invalid audio facts");
        return false;
    }
    QemCore::PooledBlob temp(DeliveryPool());
    if (!temp.Request(kAudioPacketSamples * 4)) {
        IMP_ERROR("OmekGxfImp::LoadAudioFrames - !temp.Request( 32768 * 4 )");
        return false;
    }
    auto* scratch = reinterpret_cast<std::uint8_t*>(temp.data);
    // Video frames covered by one packet, usually not a whole number: at 48000 Hz and 25 frames
    // per second it is about 17.07. It is kept as a fraction and rounded down per packet, so the
    // error does not add up along the file.
    const double framesPerPacket = kAudioPacketSamples / mrClip.mAudio.mFrequency * mrClip.mFrameRate;
    // The clip counts samples from its material's start, the packets from the file's. s0 is the
    // distance between the two, k0 the packet holding that sample and g0 the field where that
    // packet begins.
    const std::int64_t s0 = mMaterialFirstField == 0 ? 0 : mrClip.AudioSampleFrame(mMaterialFirstField / 2);
    const std::int64_t k0 = s0 / kAudioPacketSamples;
    const std::uint32_t g0 = 2 * static_cast<std::uint32_t>(std::floor(static_cast<double>(k0) * framesPerPacket));

    std::int64_t count = samples;
    std::int64_t base = start;
    // Rounded up to whole bytes: 16 bits take 2 bytes, 20 bits take 3.
    const int bytesPerSample = (mrClip.mAudio.mBits + 7) / 8;
    if (bypass) {
        count = mrClip.AudioSampleFrames(start);
        base = mrClip.AudioSampleFrame(start);
        if (static_cast<std::int64_t>(channels) * count * bytesPerSample > allocated) {
            IMP_ERROR("OmekGxfImp::LoadAudioFrames - buffer too small");
            return false;
        }
    } else if (4LL * channels * count > allocated) {
        IMP_ERROR("OmekGxfImp::LoadAudioFrames - buffer too small");
        return false;
    }
    // Each pass handles the part of the request that lies in one packet. With s0 = 0, start =
    // 30000 and 5000 samples, the first pass takes 2768 samples from offset 30000 of packet 0, and
    // the second takes 2232 from the start of packet 1, whose field is 34.
    for (std::int64_t done = 0; done < count;) {
        const std::int64_t a = base + done + s0;
        const std::int64_t k = a / kAudioPacketSamples;
        const std::uint32_t q = 2 * static_cast<std::uint32_t>(std::floor(static_cast<double>(k) * framesPerPacket));
        const std::int64_t z = a - kAudioPacketSamples * k;
        const int u = static_cast<int>(std::min<std::int64_t>(count - done, kAudioPacketSamples - z));
        // A negative position lies before the first sample of the file and belongs to no packet.
        if (u < 1 || a < 0) {
            IMP_TRACE(u, "OmekGxfImp::LoadAudioFrames - samples_to_load <= 0");
            return done > 0;
        }
        // Working copies of the search hint, passed from one channel's read to the next within
        // this packet.
        std::int64_t hintOffset = mSegmentHintOffset;
        std::uint32_t hintField = mSegmentHintField;
        for (int c = channels - 1; c >= 0; --c) {
            int got = 0;
            // The packet holding the first material sample can begin before the material does,
            // hence the max. At 48000 Hz and 25 frames per second with first field 40, s0 is 38400
            // and packet 1 begins at field 34: the relative field is 0 and the wanted field is
            // raised to 40.
            if (!ReadMedia(scratch, &got, temp.allocated, q - g0, std::max(q, mMaterialFirstField), mMapAudioMediaType,
                           mAudioTrackNumber[c], 6291456, &hintOffset, &hintField)) {
                IMP_ERROR("OmekGxfImp::LoadAudioFrames - ReadAudio() failed");
                return false;
            }
            if (c == channels - 1) {
                mSegmentHintOffset = hintOffset;
                mSegmentHintField = hintField;
            }
            // A short last packet leaves the samples it lacks silent instead
            // of handing out what an earlier packet left in the scratch.
            const std::int64_t from = z * bytesPerSample;
            const std::int64_t want = static_cast<std::int64_t>(u) * bytesPerSample;
            // Bytes of the wanted range that the packet really holds, 0 if it ends before the
            // range. For 16-bit samples with z = 30000 and u = 2768, the range is 5536 bytes from
            // byte 60000; a packet of 62000 bytes supplies 2000 and the other 3536 become silence.
            const std::int64_t have = std::max<std::int64_t>(0, std::min<std::int64_t>(got - from, want));
            if (have < want)
                std::memset(scratch + from + have, 0, static_cast<std::size_t>(want - have));
            if (bypass) {
                // Planar layout: channel c begins c * count samples into the buffer. With 1920
                // samples of 16 bits, channel 1 starts at byte 3840, and done moves along within
                // each block.
                std::memcpy(buffer + (done + c * count) * bytesPerSample, scratch + from, static_cast<std::size_t>(want));
            } else if (!QemCore::ImportAudioFrames(reinterpret_cast<int*>(buffer) + done * channels,
                                                   allocated - static_cast<int>(4 * channels * done), c, channels,
                                                   scratch + from, static_cast<int>(want), mrClip.mAudio.mBits, u)) {
                IMP_TRACE(c, "OmekGxfImp::LoadAudioFrames - QemCore::ImportAudioFrames() failed");
                return false;
            }
        }
        done += u;
        // The members already hold the hint left by this packet's first read. They are replaced
        // here when a later channel's read left the hint at another field.
        if (hintField != mSegmentHintField) {
            mSegmentHintOffset = hintOffset;
            mSegmentHintField = hintField;
        }
    }
    // Bypassed audio comes in the clip's own format, so its layout is recorded in mLastSoundProps.
    // The container size is in whole bytes: 20-bit samples are reported in 24-bit containers.
    if (bypass) {
        *filled = static_cast<int>(channels * count * bytesPerSample);
        mLastSoundProps = OmekSoundProps();
        mLastSoundProps.mFrequency = mrClip.mAudio.mFrequency;
        mLastSoundProps.mChannels = channels;
        mLastSoundProps.mBits = mrClip.mAudio.mBits;
        mLastSoundProps.mContainerBits = bytesPerSample * 8;
        mLastSoundProps.mPlanar = true;
        mLastSoundProps.SetUsedDataSize(*filled);
    } else {
        *filled = samples * channels * 4;
    }
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
    GlobalOmekLog.Logf(OmekLogTrace, samples, OMEK_GXF_SOURCE "OmekGxfImp::LoadAudioFrames - leaving (%lld us)",
                       static_cast<long long>(micros));
    return true;
}
