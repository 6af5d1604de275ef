/*
 * Serves an OmekMpeg clip with decoded pictures, forwards and backwards, with coded pictures as
 * they are stored, and with interleaved 32-bit audio samples. Video runs through a single decoder:
 * OpenFile opens it and opens it again when the file has grown, ReadFacts carries its facts into
 * the clip, and GetFrame steps to the next picture or seeks. Several paths move that decoder, so
 * mForceSeek marks that its position no longer follows mLastSequentialFrame. Reverse play decodes
 * the next GOP ahead on a worker thread which shares the decoder, the scratch buffer and the
 * output description, so the worker must be joined before those are moved or changed. Sound has
 * one decoder per audio stream, and LoadAudioFrames merges their channels into one buffer.
 */
#include "omek/codec/MpegDec.h"

#include "omek/codec/McBufstreams.h"
#include "omek/codec/AvStreamCodec.h"
#include "omek/codec/McSdkCommon.h"
#include "omek/codec/Mpeg2VideoScanner.h"
#include "omek/codec/OmekCodecLog.h"
#include "omek/codec/OmekMpeg.h"
#include "omek/pixel/OmekLineScale.h"
#include "platform/os/FileHandle.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

// The text must be a string literal, because it is joined to OMEK_MPEG_SOURCE by literal
// concatenation. The source line goes into the log as the value.
#define DEC_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MPEG_SOURCE text)
#define DEC_TRACE(value, text) GlobalOmekLog.Log(OmekLogTrace, (value), OMEK_MPEG_SOURCE text)

namespace {

// A file that cannot be examined gives -1. Compared with a size already known, that counts as not
// grown, so it never starts a re-open by itself.
std::int64_t FileSizeOf(const std::string& name)
{
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

// Packs a value from 0 to 99 into two decimal digits of four bits each: 37 becomes (3 << 4) | 7,
// which is 0x37.
int ToBcd(int v) { return ((v / 10) << 4) | (v % 10); }

// The clip's BCD timecode word of a GOP time code.
int EncodeBcdTimecode(int hours, int minutes, int seconds, int frames, bool drop)
{
    // One byte per field with the hours on top, so 01:02:03:04 gives 0x01020304 before the
    // drop-frame mark is applied to the word.
    int word = (ToBcd(hours) << 24) | (ToBcd(minutes) << 16) | (ToBcd(seconds) << 8) | ToBcd(frames);
    OmekIo::SetDropFrameTc(&word, drop);
    return word;
}

// The time code belongs to the GOP of the decoder's current picture and not to the picture itself.
// Callers that want the picture's own time code add gop_position to it.
int GopTimecodeOf(const mpegin_info& in)
{
    return EncodeBcdTimecode(in.tc_hours, in.tc_minutes, in.tc_seconds, in.tc_frames, in.tc_drop != 0);
}

}  // namespace

// The clip is kept by reference and used again in the destructor, so it has to outlive this
// object.
MpegDec::MpegDec(OmekMpeg& clip) : mrClip(clip)
{
    initFfmpegOnce();  // FFmpeg's messages go to the log
    McSdkSetCurrentClip(&clip);
}

MpegDec::~MpegDec()
{
    // The join has to come first: the worker may still be decoding with mpDecoder, which is freed
    // next, and destroying a thread object that is still joinable ends the program.
    JoinThread();
    if (mpDecoder)
        mpegInFree(mpDecoder);
    CloseAudio();
    McSdkClearCurrentClip(&mrClip);
}

// The decoders and their channel counts are parallel lists, read with the same index in
// LoadAudioFrames, so both are emptied together.
void MpegDec::CloseAudio()
{
    for (mpegin_tt* d : mpAudioDec)
        mpegInFree(d);
    mpAudioDec.clear();
    mAudioChannels.clear();
}

// A non-zero "pixel" option of the clip wins. Without it, a transport stream of video type 19 at
// 1440x1080 gets 186 and everything else 107. The decoder may be null here.
int MpegDec::DefaultPixel(OmekMpeg& clip) const
{
    int pixel = 0;
    if (clip.GetOptions() && OmekOption("pixel", pixel, clip.GetOptions()) && pixel != 0)
        return pixel;
    if (mpDecoder && mpDecoder->stream_type == MPEGIN_TS && mpDecoder->video_type == 19 &&
        mpDecoder->width == 1440 && mpDecoder->height == 1080)
        return 186;
    return 107;
}

// Opens the file the first time, and again when it is larger than at the last open. It can also
// succeed without opening anything, when the open decoder knows frames that were held back.
// Callers tell the two successes apart by comparing mReopens before and after.
bool MpegDec::OpenFile(OmekMpeg& clip)
{
    if (!mpDecoder) {
        mpDecoder = mpegInNew(&McSdkGetResource, nullptr);
        if (!mpDecoder) {
            DEC_ERROR("MpegImp::NewDecoder() - mpegInNew() failed");
            return false;
        }
        mpDecoder->reserved0 = 0;
    }
    std::unique_ptr<char[]> name(clip.GetName(0));
    if (!name) {
        DEC_ERROR("MpegImp::OpenFile() - GetName() failed");
        return false;
    }
    const std::int64_t current = FileSizeOf(name.get());
    // A size of 0 means that nothing was opened yet. The size is stored before the open is tried,
    // so after a failed open another attempt gets past this test once the file has grown.
    if (mFileSize != 0 && current <= mFileSize) {
        // Not grown: the open decoder may know more frames than were let out.
        if (mOpened && mpDecoder->num_frames > clip.mFramesKnown) {
            clip.mFramesKnown = mpDecoder->num_frames;
            return true;
        }
        DEC_ERROR("MpegDec::OpenFile - mFileSize != 0 && current_file_size <= mFileSize");
        return false;
    }
    if (mFileSize != 0)
        ++mReopens;
    mFileSize = current;
    mFileName = name.get();
    mpDecoder->max_pcm_streams = 8;
    mpDecoder->video_decode = 1;
    std::memset(mpDecoder->audio_select, 0, sizeof mpDecoder->audio_select);
    // The description of the last target buffer is dropped here, so after a re-open
    // SetupDecoderParam has to run again before a picture is decoded.
    mpDecoder->output = nullptr;
    const std::u16string wide = McUtf8ToUtf16(mFileName);
    if (wide.empty() || wide.size() > 1024) {
        DEC_ERROR("MpegImp::OpenFile() - could not convert filename to unicode");
        return false;
    }
    mOpened = mpegInOpen(mpDecoder, wide.c_str()) == 0;
    if (!mOpened) {
        mpegInClose(mpDecoder);
        return false;
    }
    // A decoder just opened does not stand behind the last delivered frame, so the next access
    // must seek instead of stepping on.
    mForceSeek = true;
    switch (mpDecoder->stream_type) {
    case MPEGIN_ES: clip.mStreamKind = "MPEG ES"; break;
    case MPEGIN_SYSTEM:
    case MPEGIN_PS: clip.mStreamKind = "MPEG PS"; break;
    case MPEGIN_TS: clip.mStreamKind = "MPEG TS"; break;
    default: clip.mStreamKind = "MPEG"; break;
    }
    const std::int64_t n = mpDecoder->num_frames;
    // The file counts as growing when the clip was announced longer than the frames found so far.
    // A clip count of -1, not yet known, is never growing.
    const bool growing = clip.mClipCount >= 0 && n < static_cast<std::int64_t>(clip.mClipStart + clip.mClipCount);
    // Some frames at the end of a growing file are held back. With 200 frames found, 170 are let
    // out; with 40 it is max(30, 10) = 30; with 20 it is 19. When GetFrame reaches that limit it
    // calls OpenFile, which either finds a larger file or lifts the limit to num_frames.
    if (growing)
        clip.mFramesKnown = n > 30 ? std::max<std::int64_t>(30, n - 30) : n - 1;
    else
        clip.mFramesKnown = n;
    // A file still being written (announced, or marked by its writer): its
    // last picture may be cut off by the end the disk has so far, and is not
    // handed out until the file grows.
    mpDecoder->growing = growing || qemos::IsMarkedBeingWritten(mFileName) ? 1 : 0;
    return true;
}

// Runs after the first open and again after each re-open, so values set under a condition are
// reset first. Without video it leaves the clip as it is and still returns true; Open makes its
// own check for that case.
bool MpegDec::ReadFacts(OmekMpeg& clip)
{
    const mpegin_info& in = *mpDecoder;
    if (!in.video_avail)
        return true;
    clip.mPixel = DefaultPixel(clip);
    clip.mChromaFormat = in.chroma_format;
    // Opened as a finished file: the clip holds the pictures whole in it (a
    // file cut short, or one still being written as it says, holds the
    // rest only in part, or not yet).
    const std::int64_t whole = in.growing || in.end_cut ? in.num_frames - in.open_pictures : in.num_frames;
    // An unknown length is settled once. With 300 frames of which 2 are still open in a cut file,
    // a clip starting at 0 gets 298. Later calls find a count and keep it, so a re-open does not
    // change the clip's length.
    if (clip.mClipCount == -1)
        clip.mClipCount = static_cast<double>(whole) - clip.mClipStart;
    // Limited by what the file has now and by the clip's end, so for a growing file this number
    // rises with each re-open up to the announced end.
    clip.mVideo.mTotalFrames =
        std::min<std::int64_t>(in.num_frames, static_cast<std::int64_t>(clip.mClipStart + clip.mClipCount));
    clip.mX = in.width;
    clip.mY = in.height;
    mHiddenLines = 0;
    clip.mUpscale1440 = false;
    // The clip reports 1920 columns while the decoder goes on delivering 1440. Each such picture
    // is therefore decoded into the scratch buffer and widened in MoveFromScratch.
    if (in.width == 1440 && in.height == 1080 && !OmekMpegSettings().transcodingBypassScaler) {
        clip.mUpscale1440 = true;
        clip.mX = 1920;
    }
    // The clip's height is reduced by the hidden lines, 608 = 576 + 32 and 512 = 486 + 26, but the
    // decoder still writes the full coded height. Buffers for decoding must be sized with
    // mHiddenLines added.
    if (OmekMpegSettings().hideVbi && in.width == 720) {
        if (in.height == 608) {
            clip.mY = 576;
            mHiddenLines = 32;
        } else if (in.height == 512) {
            clip.mY = 486;
            mHiddenLines = 26;
        }
    }
    clip.mVideoType = in.video_type;
    clip.mFrameRate = in.frame_rate;
    // An estimate, used for the first size of the reverse buffers and for the jumps of fast
    // reverse play. Where a GOP really starts is asked of the decoder in Decoding. A rate of
    // 30000/1001 lies just above 29.97 and so gets 15.
    mGopLength = in.frame_rate > 29.97 && in.frame_rate <= 30 ? 15 : 12;
    const int a = in.aspect_ratio, w = in.width, h = in.height;
    // The pair is the aspect of one pixel; 0:0 remains when the stream's code is not handled
    // below.
    clip.mAspectX = clip.mAspectY = 0;
    clip.mWideScreen = false;
    if (in.mpeg2) {
        // MPEG-2 codes describe the whole picture (code 1 means square pixels), so the coded size
        // is divided out. For 720x576 with code 2 this gives 4 * 576 : 3 * 720 = 2304 : 2160,
        // which is 16:15.
        switch (a) {
        case 1: clip.mAspectX = 1, clip.mAspectY = 1; break;
        case 2: clip.mAspectX = 4 * h, clip.mAspectY = 3 * w; break;
        case 3: clip.mAspectX = 16 * h, clip.mAspectY = 9 * w, clip.mWideScreen = true; break;
        case 4: clip.mAspectX = 221 * h, clip.mAspectY = 100 * w; break;
        default: break;
        }
    } else if (a >= 1 && a <= 14) {
        // MPEG-1 codes describe the pixel directly: the entry is its height for a width of 10000,
        // so code 8 gives 10000:9157. Entry 0 is a filler that keeps the code usable as the index,
        // and the range check above keeps it from being read.
        static const int pel[15] = {0,    10000, 6735, 7031,  7615,  8055,  8437, 8935,
                                    9157, 9815,  10255, 10695, 10950, 11575, 12015};
        clip.mAspectX = 10000;
        clip.mAspectY = pel[a];
        clip.mWideScreen = a == 3 || a == 6;
    }
    clip.mDataOffset = 0;
    // Must follow the choice of pixel format and the change of mX and mY above. This is the pitch
    // of the delivered picture; the decoder's own pitch is worked out from the coded width in
    // SetupDecoderParam.
    clip.mLinePitch = OmekIo::GetLinePitch(clip.mPixel, clip.mX);
    clip.mDataSize = clip.mLinePitch * clip.mY;
    clip.mFieldDominance = in.top_field_first ? 1 : 2;
    clip.mFields = in.progressive_sequence || in.progressive_frame ? 1 : 2;
    clip.mRange = OmekIo::IsYuv(clip.mPixel) ? 2 : 1;
    clip.mAudioTrackCount = in.audio_streams[0] + in.audio_streams[1] + in.audio_streams[2] + in.other_audio_streams;
    return true;
}

bool MpegDec::Open(OmekMpeg& clip)
{
    if (!OpenFile(clip)) {
        DEC_ERROR("MpegImp::Open - OpenFile failed");
        return false;
    }
    if (!mpDecoder->video_avail) {
        DEC_ERROR("MpegImp::Open - the file holds no MPEG video");
        return false;
    }
    ReadFacts(clip);
    // A position of -1 matches no request, so the first picture and the first block of sound are
    // reached by seeking.
    mLastSequentialFrame = -1;
    mAudioPosition = -1;
    return true;
}

// Describes the caller's memory to the decoder. The decoder keeps a pointer to the member mOutput,
// and through it to the buffer, so the buffer must stay valid until another one is set or the
// output is taken away.
bool MpegDec::SetupDecoderParam(std::uint8_t* buffer, int size, int pixel)
{
    if (!buffer || size <= 0) {
        DEC_ERROR("MpegImp::SetupDecoderParam - invalid parameter(s)");
        return false;
    }
    if (!mpDecoder) {
        DEC_ERROR("MpegImp::SetupDecoderParam() - !pDecoder");
        return false;
    }
    // Pixel format 16 is decoded as BGR; every other format is asked for as UYVY.
    mOutput.four_cc = pixel == 16 ? MPEG_FOURCC_BGR3 : MPEG_FOURCC_UYVY;
    mOutput.width = mpDecoder->width;
    mOutput.height = mpDecoder->height;
    mOutput.plane = buffer;
    mOutput.stride = OmekIo::GetLinePitch(pixel, mpDecoder->width);
    if (mOutput.stride <= 0) {
        DEC_ERROR("MpegImp::SetupDecoderParam - stride <= 0");
        return false;
    }
    // The room needed follows the coded picture and not the visible one. With a stride of 1440 and
    // 608 coded lines it is 875520 bytes, although the clip shows 576 lines, or 829440 bytes.
    mFrameBufferSize = mOutput.stride * mpDecoder->height;
    if (mFrameBufferSize > size) {
        DEC_ERROR("MpegDec::SetupDecoderParam - mDecoderParam.FrameBufferSize > size!");
        return false;
    }
    mpDecoder->output = &mOutput;
    return true;
}

// Finds the frame number that belongs to the time code at the start of the file and keeps it in
// the clip, so the work is done once. It moves the decoder, so it must not run while the worker is
// decoding.
void MpegDec::GetStartTcFrame(OmekMpeg& clip)
{
    if (clip.mStartTcFrame != -1)
        return;
    if (mpDecoder && mpDecoder->num_frames > 0) {
        // With the output taken away, the pictures passed on the way cannot overwrite the buffer a
        // caller has already set up. It is put back below on success and on failure.
        frame_tt* saved = mpDecoder->output;
        mpDecoder->output = nullptr;
        if (mpegInSeekFrame(mpDecoder, 0) == 0) {
            // Leading B pictures (type 3 at positions 0 and 1 of the GOP) are stepped over, at
            // most three times, before the GOP time code is read.
            for (int i = 0; i < 3 && mpDecoder->picture_type == 3 && mpDecoder->gop_position < 2; ++i) {
                if (mpegInNextFrame(mpDecoder) != 0) {
                    DEC_ERROR("MpegDec::GetStartTcFrame - GetNextFrame() failed");
                    break;
                }
                if (mpDecoder->picture_type == 1)
                    DEC_TRACE(0, "MpegDec::GetStartTcFrame() - Got I frame");
            }
            int frame = 0;
            bool drop = false;
            if (OmekIo::TcToFrame(&frame, &drop, GopTimecodeOf(*mpDecoder), clip.mFrameRate)) {
                clip.mStartTcFrame = frame;
                clip.mStartTcDrop = drop;
            } else {
                DEC_ERROR("MpegDec::GetStartTcFrame - OmekIo::TcToFrame() failed");
            }
        }
        mpDecoder->output = saved;
        // The decoder now stands near the file's start whatever mLastSequentialFrame says, so the
        // next picture has to be reached by a seek.
        mForceSeek = true;
    }
    // Falling back to 0 gives PictureTimecode a usable start and keeps a file without a readable
    // time code from being searched again for each picture.
    if (clip.mStartTcFrame == -1)
        clip.mStartTcFrame = 0;
}

// Sets the time code of the clip's first picture in one of two ways: by counting from the start of
// the file, or by seeking to the picture and adding its place in the GOP to the GOP time code.
// With 10:00:00:00 in the GOP and position 3, the second way gives 10:00:00:03. The second way
// needs an open decoder.
void MpegDec::FirstTimecode(OmekMpeg& clip)
{
    if (OmekMpegSettings().getStartTcOnly) {
        GetStartTcFrame(clip);
        clip.mTimeCode = OmekIo::FrameToTc(clip.mStartTcFrame + static_cast<int>(clip.mClipStart), clip.mFrameRate,
                                           clip.mStartTcDrop);
        return;
    }
    frame_tt* saved = mpDecoder->output;
    mpDecoder->output = nullptr;
    if (mpegInSeekFrame(mpDecoder, static_cast<std::int64_t>(clip.mClipStart)) == 0) {
        const int g = GopTimecodeOf(*mpDecoder);
        int frame = 0;
        bool drop = false;
        if (OmekIo::TcToFrame(&frame, &drop, g, clip.mFrameRate))
            clip.mTimeCode = OmekIo::FrameToTc(frame + mpDecoder->gop_position, clip.mFrameRate, drop);
        else
            DEC_ERROR("OmekMpeg::AnalyzeHeader - OmekIo::TcToFrame() failed");
    } else {
        DEC_ERROR("OmekMpeg::AnalyzeHeader - mpDec->GetNextFrame() failed");
    }
    mpDecoder->output = saved;
    mForceSeek = true;
}

bool MpegDec::DecodeUpToIFrame(OmekMpeg& clip, std::uint8_t* buffer, int size)
{
    if (!buffer || size <= 0) {
        DEC_ERROR("MpegDec::DecodeUpToIFrame - !pBuffer || size <= 0");
        return false;
    }
    if (!SetupDecoderParam(buffer, size, clip.mPixel)) {
        DEC_ERROR("MpegDec::DecodeUpToIFrame - SetupDecoderParam() failed");
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (mpegInNextFrame(mpDecoder) != 0) {
            DEC_ERROR("MpegDec::DecodeUpToIFrame - GetNextFrame() failed");
            return false;
        }
        // Counted along with each step, so that GetFrame can carry on from here without seeking.
        ++mLastSequentialFrame;
        if (mpDecoder->picture_type == 1) {
            DEC_TRACE(0, "MpegDec::DecodeUpToIFrame() - Got I frame");
            return true;
        }
    }
    DEC_TRACE(0, "MpegDec::DecodeUpToIFrame() - Could not get I frame");
    return false;
}

// Counts on from the start of the file without looking at GOP headers: with a start of 90000 at 25
// frames per second (01:00:00:00), frame 50 becomes 01:00:02:00. mStartTcFrame must have been
// found before; GetFrame and ReverseGetFrame see to that.
int MpegDec::PictureTimecode(std::int64_t frame) const
{
    return OmekIo::FrameToTc(static_cast<int>(mrClip.mStartTcFrame + frame), mrClip.mFrameRate, mrClip.mStartTcDrop);
}

// Turns the coded picture in mScratch into the clip's layout: hidden lines are left out and 1440
// columns are widened to 1920 where needed. It relies on mOutput.stride from the SetupDecoderParam
// call that decoded the picture.
bool MpegDec::MoveFromScratch(std::uint8_t* target)
{
    OmekMpeg& clip = mrClip;
    const int frameSize = clip.mLinePitch * clip.mY;
    const std::uint8_t* scratch = reinterpret_cast<const std::uint8_t*>(mScratch.data);
    const int codedPitch = mOutput.stride;
    // With 32 hidden lines and a pitch of 1440 the copy starts 46080 bytes in. A bottom-up picture
    // is copied from its first byte, so the lines left out are the last ones in memory.
    const int skip = clip.IsBottomUp() ? 0 : codedPitch * mHiddenLines;
    if (clip.mUpscale1440 && clip.mX == 1920) {
        if (clip.mLinePitch != clip.mX * 2) {
            DEC_ERROR("MpegDec::GetFrame - rClip.mLinePitch != rClip.mX * 2");
            return false;
        }
        if (codedPitch != 1440 * 2 ||
            !UpscaleUyvy1440To1920(target, scratch + skip, 1920, 1080 - mHiddenLines)) {
            DEC_ERROR("MpegDec::GetFrame - UpscaleUyvy1440To1920() failed");
            return false;
        }
        return true;
    }
    // A single run of bytes is enough, because without widening the coded width and the clip's
    // width are the same and the rows need no change of pitch.
    std::memcpy(target, scratch + skip, static_cast<std::size_t>(frameSize));
    return true;
}

// The frame asked for is the clip's current frame counted from the start of the file. The request
// then goes one of three ways: the coded picture, reverse play through the queues, or forward
// decoding into the caller's buffer or the scratch buffer. In the forward case the visible picture
// starts at dataOffset.
bool MpegDec::GetFrame(OmekMpeg& clip, char* buffer, int size, int* headerOffset, int* headerSize, int* dataOffset,
                       int* dataSize)
{
    if (!buffer || size <= 0) {
        DEC_ERROR("MpegImp::GetFrame - invalid parameter(s)");
        return false;
    }
    *headerOffset = *headerSize = *dataOffset = 0;
    const std::int64_t f = static_cast<std::int64_t>(clip.mClipStart) + clip.CurrentFrame();
    if (f < 0) {
        DEC_ERROR("MpegImp::GetFrame - frame < 0");
        return false;
    }
    if (!mpDecoder) {
        DEC_ERROR("MpegImp::GetFrame() - !pDecoder");
        return false;
    }
    if (!mpDecoder->video_avail) {
        DEC_ERROR("MpegImp::GetFrame() - !pDecoder->videoAvail");
        return false;
    }
    if (clip.mVideo.mBypassCodec)
        return GetCompressedFrame(clip, f, buffer, size, dataSize);
    // Direction: the parent's play hints while they are valid, else the
    // speed a meta clip handed down.
    double speed = clip.mLastSpeed;
    bool reverse = speed < 0;
    if (clip.mPlayHints.valid) {
        // A request at or behind the last delivered frame counts as forward even when the hints
        // say reverse. After frame 100, asking for 105 or for 100 again decodes forward, and
        // asking for 99 plays in reverse.
        const bool forward = clip.mPlayHints.forward || f >= mLastDelivered;
        reverse = !forward;
        speed = forward ? clip.mPlayHints.speed : -std::abs(clip.mPlayHints.speed);
    }
    if (reverse) {
        // Faster than -1.1, only key frames are shown, and the step says how many estimated GOP
        // lengths lie between them: speed -3 gives 2, -5 gives 4, -12 gives 12. At exactly -2 the
        // step is still 1.
        const bool fast = speed <= -1.1;
        int step = 1;
        if (speed < -10)
            step = 12;
        else if (speed < -8)
            step = 8;
        else if (speed < -6)
            step = 6;
        else if (speed < -4)
            step = 4;
        else if (speed < -2)
            step = 2;
        return ReverseGetFrame(clip, f, fast, step, buffer, dataOffset, dataSize);
    }
    // The worker must be finished before the decoder and the scratch buffer are used below. A
    // completed reverse decode has also set mForceSeek, which makes this path find its place
    // again.
    StopReverse();

    const int pitch = clip.mLinePitch;
    const int need = (clip.mY + mHiddenLines) * pitch;
    // Hidden lines need the scratch buffer only when the caller's buffer cannot hold them too. If
    // it can, the picture is decoded in place and dataOffset points past them, for example 46080
    // bytes in for 32 lines of 1440 bytes.
    const bool useScratch = (clip.mX == 1920 && clip.mUpscale1440) || (mHiddenLines > 0 && size < need);
    if (!mScratch.Request(std::max(need, mpDecoder->width * 2 * mpDecoder->height))) {
        DEC_ERROR("MpegDec::GetFrame - mScratch.Request() failed");
        return false;
    }
    std::uint8_t* target = useScratch ? reinterpret_cast<std::uint8_t*>(mScratch.data)
                                      : reinterpret_cast<std::uint8_t*>(buffer);
    const int targetSize = useScratch ? mScratch.allocated : size;
    clip.mPixel = DefaultPixel(clip);
    if (!SetupDecoderParam(target, targetSize, clip.mPixel)) {
        DEC_ERROR("MpegDec::GetFrame - SetupDecoderParam() failed");
        return false;
    }
    // Has to happen before the choice between seeking and stepping, since it moves the decoder and
    // sets mForceSeek.
    if (OmekMpegSettings().getStartTcOnly && clip.mStartTcFrame == -1) {
        GetStartTcFrame(clip);
        SetupDecoderParam(target, targetSize, clip.mPixel);
    }

    bool seek = false;
    if (clip.mFramesKnown > 0 && clip.mFramesKnown <= f) {
        // Remembered because OpenFile also succeeds without re-opening. After a real re-open the
        // clip's facts, the output and the decoder's position must all be set anew.
        const int reopens = mReopens;
        if (!OpenFile(clip)) {
            DEC_ERROR("MpegDec::GetFrame - Reload file failed");
            return false;
        }
        if (mReopens != reopens) {
            ReadFacts(clip);
            SetupDecoderParam(target, targetSize, clip.mPixel);
            seek = true;
        } else {
            // Not grown: the open decoder knew more frames; reading goes on.
            seek = mForceSeek || mLastSequentialFrame == -1 || f != mLastSequentialFrame + 1;
        }
    } else {
        // Stepping is right only for the frame directly after the last one: after 41, frame 42 is
        // the next picture, while 41 again or 43 needs a seek. Frame 0 always seeks.
        seek = mForceSeek || mLastSequentialFrame == -1 || f != mLastSequentialFrame + 1 || f == 0;
    }
    // Both are set before decoding as if it had succeeded; the failing paths below set mForceSeek
    // again, so the next request does not rely on this position.
    mForceSeek = false;
    mLastSequentialFrame = f;
    const std::int64_t end = static_cast<std::int64_t>(clip.mClipStart + clip.mClipCount);
    mSeeks += seek ? 1 : 0;
    int rc = seek ? mpegInSeekFrame(mpDecoder, f) : mpegInNextFrame(mpDecoder);
    if (rc != 0) {
        // Inside the clip's length a failure may mean that the picture was not yet in the file.
        // OpenFile succeeds if there is more to read, and the frame is then tried once more. At or
        // past the clip's end the failure is final.
        if (f < end && OpenFile(clip)) {
            ReadFacts(clip);
            SetupDecoderParam(target, targetSize, clip.mPixel);
            if (mpegInSeekFrame(mpDecoder, f) != 0) {
                DEC_ERROR("MpegImp::GetFrame() - SeekToFrame failed after re-open the file");
                mForceSeek = true;
                return false;
            }
        } else {
            if (f < end)
                DEC_ERROR("MpegImp::GetFrame() - Reload file failed");
            if (seek)
                DEC_ERROR("MpegImp::GetFrame() - SeekToFrame failed");
            else
                DEC_ERROR("MpegImp::GetFrame() - GetNextFrame failed");
            mForceSeek = true;
            return false;
        }
    }

    if (mCollectUserData && mUserDataPresent) {
        mUserData = OmekMpegUserData{};
        mpegin_user_data ud{};
        if (mpegInGetInfo(mpDecoder, 0, MPEGIN_USER_DATA, &ud) == 0)
            for (int i = 0; i < ud.count; ++i)
                OmekAncTools::CollectMpegUserData(ud.blocks[i].size, ud.blocks[i].data, &mUserData);
    }

    // Timecode of the frame.
    if (OmekMpegSettings().getStartTcOnly) {
        clip.mTimeCode = PictureTimecode(f);
    } else {
        // The import library describes the delivered picture itself (its
        // own GOP header, also for the leading pictures of an open GOP), so
        // no decoding on to the I picture is needed here.
        const int position = mpDecoder->gop_position;
        const int g = GopTimecodeOf(*mpDecoder);
        int frame = 0;
        bool drop = false;
        // While stepping within one GOP time code, the last time code is counted on by one; a seek
        // or a new GOP time code starts again from GOP plus position. After a seek to position 4
        // of a GOP at 00:00:10:00 comes 00:00:10:04, then 00:00:10:05. A stream that repeats the
        // same GOP time code thus keeps counting in sequential play.
        if (!seek && g == clip.mLastGopTc && clip.mLastFrameTc != -1 &&
            OmekIo::TcToFrame(&frame, &drop, clip.mLastFrameTc, clip.mFrameRate)) {
            clip.mTimeCode = OmekIo::FrameToTc(frame + 1, clip.mFrameRate, drop);
        } else {
            clip.mLastGopTc = g;
            if (OmekIo::TcToFrame(&frame, &drop, g, clip.mFrameRate)) {
                clip.mTimeCode = OmekIo::FrameToTc(frame + position, clip.mFrameRate, drop);
            } else {
                DEC_ERROR("MpegDec::GetFrame - OmekIo::TcToFrame() failed");
                clip.mTimeCode = g;
            }
        }
        clip.mLastFrameTc = clip.mTimeCode;
    }

    const int frameSize = pitch * clip.mY;
    if (useScratch) {
        // Checked here because SetupDecoderParam has checked the scratch buffer's size in this
        // case and not the caller's.
        if (size < frameSize) {
            DEC_ERROR("MpegDec::GetFrame - size < frame size");
            return false;
        }
        if (!MoveFromScratch(reinterpret_cast<std::uint8_t*>(buffer)))
            return false;
        *dataOffset = 0;
    } else {
        *dataOffset = clip.IsBottomUp() ? 0 : pitch * mHiddenLines;
    }
    *dataSize = frameSize;
    clip.mDataSize = frameSize;
    // GetFrame compares the next request with this frame to find the direction of play.
    mLastDelivered = f;
    return true;
}

// ---------------------------------------------------------------------------
// Reverse playback

void MpegDec::JoinThread()
{
    // A thread that has finished stays joinable until it is joined. ReverseGetFrame therefore
    // reads joinable() as: a decode is running, or its result has not been collected yet.
    if (mThread.joinable())
        mThread.join();
}

void MpegDec::StopReverse()
{
    // Joined first, as the worker reads mQueueSelector and writes mDecodedGopStart. Afterwards no
    // GOP counts as present, so the next reverse request decodes its own.
    JoinThread();
    mQueueSelector = true;
    mCurrentGopStart = -1;
    mDecodedGopStart = -1;
}

// Must be called with no joinable thread in mThread, because assigning over one ends the program.
// If no thread can be started, play goes on: the next GOP is then decoded by the request that
// needs it.
void MpegDec::StartThread(std::int64_t next, bool fast, bool useScratch)
{
    try {
        mThread = std::thread([this, next, fast, useScratch] {
            Decoding(next, fast, useScratch);
            ++mThreadDecodes;
        });
    } catch (...) {
        DEC_ERROR("MpegDec::GetFrame - new  boost::thread() failed");
    }
}

// Decodes from the key frame at or before the given frame up to that frame, or the key frame alone
// in fast play. It runs on the worker or directly in ReverseGetFrame, and hands over its result in
// the members set at the end, which are read after the join.
bool MpegDec::Decoding(std::int64_t from, bool fast, bool useScratch)
{
    // Assumed failed from the start, so each early return leaves the flag set; it is cleared as
    // the last step.
    mDecodingFailed = true;
    OmekMpeg& clip = mrClip;
    const int frameSize = clip.mLinePitch * clip.mY;
    if (frameSize <= 0 || !mpDecoder) {
        DEC_ERROR("MpegDec::Decoding - uncompressed_frame_size <= 0 || !mpDecoder");
        return false;
    }
    if (from < 0) {
        DEC_ERROR("MpegDec::Decoding - from < 0");
        return false;
    }
    // The queues take turns: the one chosen here is filled while ReverseGetFrame reads the other,
    // and turning mQueueSelector over swaps the roles.
    std::deque<MpegDecodedFrame>& queue = mQueueSelector ? mQueueA : mQueueB;
    QemCore::Blob& gop = mQueueSelector ? mGopA : mGopB;
    // Emptied before the buffer is requested, since the records hold pointers into that buffer.
    queue.clear();
    // The key frame at or before from.
    const std::int64_t k = mpegInKeyFrame(mpDecoder, from);
    if (k < 0) {
        DEC_ERROR("MpegDec::Decoding - p_type != 1");
        return false;
    }
    const std::int64_t total = clip.mVideo.mTotalFrames > 0 ? clip.mVideo.mTotalFrames : mpDecoder->num_frames;
    // Every picture from the key frame to from: a GOP longer than the
    // estimate grows the buffer rather than leaving frames out.
    const std::int64_t n = fast ? 1 : std::max<std::int64_t>(1, std::min<std::int64_t>(from - k + 1, total - k));
    // Room for one picture more than will be decoded. With the key frame at 100 and a request for
    // 107, n is 8 and the buffer is asked for 9 pictures.
    if (!gop.Request(static_cast<int>((n + 1) * frameSize))) {
        DEC_ERROR("MpegDec::Decoding - Could not allocate GOP buffer");
        return false;
    }
    for (std::int64_t i = 0; i < n; ++i) {
        std::uint8_t* slot = reinterpret_cast<std::uint8_t*>(gop.data) + i * frameSize;
        std::uint8_t* target = useScratch ? reinterpret_cast<std::uint8_t*>(mScratch.data) : slot;
        const int targetSize = useScratch ? mScratch.allocated : frameSize + mOutput.stride * mHiddenLines;
        if (!SetupDecoderParam(target, targetSize, clip.mPixel)) {
            DEC_ERROR("MpegDec::Decoding - SetupDecoderParam() failed");
            return false;
        }
        // Only the key frame needs a seek; the pictures after it follow in order.
        const int rc = i == 0 ? mpegInSeekFrame(mpDecoder, k) : mpegInNextFrame(mpDecoder);
        if (rc != 0) {
            DEC_ERROR("MpegDec::Decoding - SeekToFrame() failed");
            return false;
        }
        if (i == 0 && mpDecoder->picture_type != 1)
            DEC_TRACE(from, "This frame is not a key frame");
        MpegDecodedFrame record;
        record.frame = k + i;
        record.timecode = PictureTimecode(k + i);
        record.picture = slot;
        if (mUserDataPresent) {
            mpegin_user_data ud{};
            if (mpegInGetInfo(mpDecoder, 0, MPEGIN_USER_DATA, &ud) == 0)
                for (int b = 0; b < ud.count; ++b)
                    OmekAncTools::CollectMpegUserData(ud.blocks[b].size, ud.blocks[b].data, &record.userData);
        }
        if (useScratch) {
            if (!MoveFromScratch(slot))
                return false;
        } else if (mHiddenLines > 0 && !clip.IsBottomUp()) {
            std::memmove(slot, slot + mOutput.stride * mHiddenLines, static_cast<std::size_t>(frameSize));
        }
        // The latest picture goes to the front, so reverse play, which asks for the highest frame
        // first, finds it at once.
        queue.push_front(record);
    }
    mForceSeek = true;
    mDecodedGopStart = k;
    mDecodingFailed = false;
    return true;
}

// Serves frames from the GOP decoded last and moves to an earlier one when the request lies before
// its start. The earlier GOP comes from the worker if it fits, else it is decoded here. After each
// delivered frame the worker is started on the GOP before, unless one is still outstanding.
bool MpegDec::ReverseGetFrame(OmekMpeg& clip, std::int64_t f, bool fast, int step, char* buffer, int* dataOffset,
                              int* dataSize)
{
    const int frameSize = clip.mLinePitch * clip.mY;
    const std::int64_t G = mGopLength;
    const bool useScratch = (clip.mX == 1920 && clip.mUpscale1440) || mHiddenLines > 0;
    if (!mThread.joinable()) {
        // Shared with the decode thread: set up only while none runs.
        if (!mScratch.Request(std::max((clip.mY + mHiddenLines) * clip.mLinePitch,
                                       mpDecoder->width * 2 * mpDecoder->height))) {
            DEC_ERROR("MpegDec::GetFrame - mScratch.Request() failed");
            return false;
        }
        if (clip.mStartTcFrame == -1)
            GetStartTcFrame(clip);
    }
    if (mCurrentGopStart < 0 || f < mCurrentGopStart) {
        bool taken = false;
        if (mThread.joinable()) {
            JoinThread();
            // The worker's GOP is used only if it reaches back far enough. If it begins at 88, a
            // request for 99 takes it, while a jump to 80 is decoded anew below.
            if (!mDecodingFailed && mDecodedGopStart >= 0 && f >= mDecodedGopStart) {
                mQueueSelector = !mQueueSelector;
                mCurrentGopStart = mDecodedGopStart;
                taken = true;
            }
        }
        if (!taken) {
            // A first size from the estimated GOP length with two pictures to spare; Decoding asks
            // for more when the real GOP is longer.
            const int gopBytes = static_cast<int>((G + 2) * frameSize);
            if (!mGopA.Request(gopBytes) || !mGopB.Request(gopBytes)) {
                DEC_ERROR("MpegDec::GetFrame - Could not allocate GOP buffer");
                return false;
            }
            mQueueA.clear();
            mQueueB.clear();
            std::int64_t start = f;
            // Puts the start on a fixed grid of G * step frames. With G = 12 and step 2, frame 100
            // gives (98 / 24) * 24 + 2 = 98, and Decoding goes from there to the key frame at or
            // before it.
            if (fast && step > 1)
                start = std::max<std::int64_t>(0, ((f - 2) / (G * step)) * G * step + 2);
            mQueueSelector = true;
            if (!Decoding(start, fast, useScratch)) {
                DEC_ERROR("MpegDec::GetFrame - Decoding() failed )!");
                mCurrentGopStart = -1;
                return false;
            }
            ++mSyncDecodes;
            // The direct decode filled queue A; after the turn A is read here and the worker will
            // fill B.
            mQueueSelector = !mQueueSelector;
            mCurrentGopStart = mDecodedGopStart;
        }
    }
    // In fast play the key frame stands for every request down to its own position, so the same
    // picture is repeated until the request falls below it.
    const std::int64_t target = fast ? mCurrentGopStart : f;
    std::deque<MpegDecodedFrame>& queue = mQueueSelector ? mQueueB : mQueueA;
    if (queue.empty()) {
        DEC_ERROR("MpegDec::GetFrame - the reverse queue is empty");
        return false;
    }
    const MpegDecodedFrame* found = nullptr;
    for (const MpegDecodedFrame& r : queue)
        if (r.frame == target) {
            found = &r;
            break;
        }
    if (!found) {
        // Reported as missing: another frame in its place would play the
        // wrong picture without anybody noticing.
        DEC_TRACE(target, "Could not find frame to decode in the queue");
        DEC_ERROR("MpegDec::GetFrame - the frame is not in the reverse queue");
        // Forgetting the GOP makes the next reverse request decode again instead of searching the
        // same queue.
        mCurrentGopStart = -1;
        return false;
    }
    std::memcpy(buffer, found->picture, static_cast<std::size_t>(frameSize));
    clip.mTimeCode = found->timecode;
    if (mCollectUserData)
        mUserData = found->userData;
    *dataOffset = 0;
    *dataSize = frameSize;
    clip.mDataSize = frameSize;
    mLastDelivered = f;
    // A worker still outstanding is left alone; its result is collected when the request passes
    // the start of the current GOP.
    if (!mThread.joinable()) {
        std::int64_t next = mCurrentGopStart - 1;
        // Normal play goes on with the frame just before this GOP: after a start of 96, frame 95.
        // Fast play jumps G * step frames, with G = 12 and step 2 from 96 to 72, and goes straight
        // to 0 once less than one GOP length is left.
        if (fast && step > 1) {
            next = mCurrentGopStart - G * step;
            if (next < G)
                next = 0;
        }
        // At the start of the file there is nothing earlier to decode, and without the second test
        // fast play would decode frame 0 again.
        if (next >= 0 && mCurrentGopStart > 0)
            StartThread(next, fast, useScratch);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Audio

bool MpegDec::OpenAudio(OmekMpeg& clip)
{
    if (!OpenAudioFile(clip)) {
        DEC_ERROR("MpegDec::OpenAudio - OpenAudioFile() failed");
        return false;
    }
    mLastSequentialFrame = -1;
    mAudioPosition = -1;
    return true;
}

// Works in three passes over the file: a probe reads the format and counts the streams, a video
// decoder gives the picture timing that places and cuts the sound, and then each stream gets a
// decoder of its own.
bool MpegDec::OpenAudioFile(OmekMpeg& clip)
{
    std::unique_ptr<char[]> name(clip.GetName(0));
    if (!name) {
        DEC_ERROR("MpegDec::OpenAudioFile - cannot get file name: GetName() returns null");
        return false;
    }
    mFileName = name.get();
    mFileSize = FileSizeOf(mFileName);
    // Drops the decoders of an earlier open; otherwise the new ones would be added behind them and
    // their channels counted twice.
    CloseAudio();
    const std::u16string wide = McUtf8ToUtf16(mFileName);
    if (wide.empty() || wide.size() > 1024) {
        DEC_ERROR("MpegDec::OpenAudioFile() - could not convert filename to unicode");
        return false;
    }
    mpegin_tt* probe = mpegInNew(&McSdkGetResource, nullptr);
    if (!probe) {
        DEC_ERROR("MpegDec::OpenAudioFile - mpegInNew() failed");
        return false;
    }
    probe->max_pcm_streams = 8;
    probe->video_decode = 0;
    if (mpegInOpen(probe, wide.c_str()) != 0) {
        mpegInFree(probe);
        DEC_ERROR("MpegDec::OpenAudioFile() - mpegInOpen() failed");
        return false;
    }
    switch (probe->stream_type) {
    case MPEGIN_ES: clip.mStreamKind = "MPEG ES"; break;
    case MPEGIN_SYSTEM:
    case MPEGIN_PS: clip.mStreamKind = "MPEG PS"; break;
    case MPEGIN_TS: clip.mStreamKind = "MPEG TS"; break;
    default: clip.mStreamKind = "MPEG"; break;
    }
    // Copied because the probe is freed before the streams are opened one by one. The index is the
    // stream kind, the same as in audio_select.
    const int streams[3] = {probe->audio_streams[0], probe->audio_streams[1], probe->audio_streams[2]};
    const int count = streams[0] + streams[1] + streams[2];
    if (count == 0) {
        mpegInFree(probe);
        DEC_ERROR("MpegDec::OpenAudioFile() - no audio stream found in the file");
        return false;
    }
    if (streams[MPEGIN_KIND_PCM] > 8) {
        mpegInFree(probe);
        DEC_ERROR("MpegDec::OpenAudioFile() - error: more than 8 pcm streams found in the file. The PCM audio "
                  "decoder can only decode maximal 8 streams at the moment.");
        return false;
    }
    std::int64_t total = probe->total_samples;
    const std::int64_t audioStart = probe->start_time;
    mSoundEndRefused = probe->end_refused != 0;
    if (probe->channels <= 0) {
        mpegInFree(probe);
        DEC_ERROR("MpegDec::OpenAudioFile - pDecoder->channels <= 0");
        return false;
    }
    clip.mAudio.mFrequency = probe->frequency;
    clip.mAudio.mBits = probe->bits_per_sample;
    // The stored width of one sample, which can be more than its significant bits: 8 bytes for 2
    // channels give 32. The check on channels above keeps this division valid.
    clip.mAudio.mContainerBits = 8 * probe->bytes_per_sample_frame / probe->channels;
    clip.mAudioTrackCount = count;
    clip.mAudioType = probe->audio_type;
    mpegInFree(probe);
    // The sound is aligned to the first picture: samples before it are left
    // out, a late start is preceded by silence (the time stamps place the
    // two: an MPEG-1 layer 2 encoder's delay, 481 samples, is where ffmpeg
    // places its first picture). The video's length cuts the audio when it
    // is shorter; a sound whose end lies on a place the disk refused lasts
    // as long as the pictures (the program's length), the samples on the
    // refused place failing when they are read. Pictures whose end may lie
    // on a refused place count at least those indexed: a sound that runs on
    // more than a picture behind them keeps its own length.
    mAudioLead = 0;
    {
        // If no video can be opened or it holds no pictures, the lead stays 0 and the sound keeps
        // its own length.
        mpegin_tt* video = mpegInNew(&McSdkGetResource, nullptr);
        if (video && mpegInOpen(video, wide.c_str()) == 0 && video->video_avail && video->num_frames > 0 &&
            video->frame_rate > 0) {
            if (video->start_time >= 0 && audioStart >= 0 && clip.mAudio.mFrequency > 0) {
                const std::int64_t ticks = video->start_time - audioStart;
                const std::int64_t f = clip.mAudio.mFrequency;
                // Converts 90 kHz ticks to samples, rounded to the nearest. Video starting 3600
                // ticks after the sound gives 1920 samples to skip at 48000 Hz. A negative
                // distance is turned positive for the division, which rounds towards zero, and
                // then turned back.
                mAudioLead = ticks >= 0 ? (ticks * f + 45000) / 90000 : -((-ticks * f + 45000) / 90000);
                // A positive lead shortens the clip by the skipped samples; a negative one
                // lengthens it by the silence put in front.
                total -= mAudioLead;
            }
            const std::int64_t cut =
                static_cast<std::int64_t>(clip.mAudio.mFrequency * video->num_frames / video->frame_rate + 0.5);
            const std::int64_t picture = static_cast<std::int64_t>(clip.mAudio.mFrequency / video->frame_rate + 0.5);
            // With 250 pictures at 25 per second and 48000 Hz, cut is 480000 and one picture is
            // 1920 samples. A sound of 481000 samples is cut to 480000, whereas 500000 samples
            // stay whole if the video's end was refused.
            if (mSoundEndRefused)
                total = std::max(total, cut);
            else if (!video->end_refused || total <= cut + picture)
                total = std::min(total, cut);
        }
        mpegInFree(video);
    }
    bool ok = true;
    int channels = 0;
    // The order of this loop, by kind and then by stream number from 1, is the order of the
    // channels in the delivered sound. A stream that fails does not stop the others from being
    // opened, but the open as a whole then counts as failed.
    for (int kind = 0; kind < 3; ++kind)
        for (int s = 1; s <= streams[kind]; ++s) {
            mpegin_tt* d = mpegInNew(&McSdkGetResource, nullptr);
            if (!d) {
                DEC_ERROR("MpegDec::OpenAudioFile() - error by reopening decoder: mpegInNew() returns null");
                ok = false;
                continue;
            }
            d->video_decode = 0;
            d->max_pcm_streams = 8;
            d->audio_select[kind] = s;
            if (mpegInOpen(d, wide.c_str()) != 0) {
                mpegInFree(d);
                DEC_ERROR("MpegDec::OpenAudioFile() - error by reopening decoder: mpegInOpen() failed");
                ok = false;
                continue;
            }
            mpAudioDec.push_back(d);
            mAudioChannels.push_back(d->channels);
            channels += d->channels;
        }
    clip.mAudio.mChannels = channels;
    // An unknown clip length is taken from the sound found. An announced one wins if it is longer,
    // so the total can reach past the samples present now; LoadAudioFrames reports an error when
    // it gets there.
    if (clip.mClipCount == -1)
        clip.mClipCount = static_cast<double>(total) - clip.mClipStart;
    else
        total = std::max<std::int64_t>(total, static_cast<std::int64_t>(clip.mClipStart + clip.mClipCount));
    clip.mAudio.mTotalFrames = total;
    clip.mPixel = 0;
    clip.mX = clip.mY = 0;
    clip.mDataOffset = 0;
    clip.mLinePitch = 0;
    clip.mDataSize = 0;
    mOpened = ok;
    return ok;
}

// Delivers n sample frames from clip sample p, all channels interleaved as 32-bit values. The
// whole block succeeds or the call fails: a stream that ends early is an error and is not padded
// with silence.
bool MpegDec::LoadAudioFrames(OmekMpeg& clip, std::int64_t p, int n, char* buffer, int allocated, int* headerBytes,
                              int* filled)
{
    if (!buffer || allocated <= 0) {
        DEC_ERROR("MpegDec::LoadAudioFrames - invalid parameter(s)");
        return false;
    }
    if (!mOpened || mpAudioDec.empty()) {
        DEC_ERROR("MpegDec::LoadAudioFrames() - audio decoder is not opened yet!");
        return false;
    }
    const int channels = clip.mAudio.mChannels;
    // Clip samples before the audio stream's first one are silence.
    const std::int64_t at = p + mAudioLead;
    // With a lead of -1920, p = 0 and n = 2000, the first 1920 samples are silence and 80 are read
    // from the stream's beginning.
    const int silent = at < 0 ? static_cast<int>(std::min<std::int64_t>(n, -at)) : 0;
    // The decoders run on by themselves while each call starts where the last one ended. Any other
    // start seeks all of them, so that the streams stay in step; inside the leading silence they
    // wait at sample 0.
    if (mForceSeek || mAudioPosition == -1 || p != mAudioPosition || p == 0) {
        for (mpegin_tt* d : mpAudioDec)
            if (mpegInSeekSample64(d, 0, std::max<std::int64_t>(0, at)) < 0) {
                DEC_ERROR("MpegDec::LoadAudioFrames() - mpegInSeekSample64() failed");
                return false;
            }
        mForceSeek = false;
    }
    const std::size_t need = static_cast<std::size_t>(n) * channels * 4;
    if (need > static_cast<std::size_t>(allocated)) {
        DEC_ERROR("MpegDec::LoadAudioFrames - invalid parameter(s)");
        return false;
    }
    // Holds one stream's samples at a time, with room for 32 channels of 4 bytes in each sample
    // frame.
    if (!mAudioBlob.Request(static_cast<int>(static_cast<std::size_t>(n) * 32 * 4 + 16))) {
        DEC_ERROR("MpegDec::LoadAudioFrames - blob.Request() failed");
        return false;
    }
    // Clearing the whole block also supplies the leading silence, since the copy below starts
    // after it.
    std::memset(buffer, 0, need);
    std::int32_t* out = reinterpret_cast<std::int32_t*>(buffer);
    int offset = 0;
    for (std::size_t i = 0; i < mpAudioDec.size(); ++i) {
        mpegin_tt* d = mpAudioDec[i];
        const int m = mAudioChannels[i];
        if (m <= 0)
            continue;
        // A block that is silence throughout reads nothing, so the stream stays at its first
        // sample for the blocks that follow.
        const int got =
            n > silent ? mpegInGetNextSample(d, reinterpret_cast<std::uint8_t*>(mAudioBlob.data), n - silent) : 0;
        if (got < 0) {
            // With the import library's reason (a read the disk refused).
            char reason[512];
            McSdkLastError(reason, sizeof reason);
            GlobalOmekLog.Logf(OmekLogError, __LINE__,
                               OMEK_MPEG_SOURCE "MpegDec::LoadAudioFrames - Error by mpegInGetNextSample(): %s", reason);
            return false;
        }
        if (got < n - silent) {
            // Not a refusal (that fails the call above): the stream ends
            // before the clip does.
            GlobalOmekLog.Logf(OmekLogError, __LINE__,
                               OMEK_MPEG_SOURCE "MpegDec::LoadAudioFrames - audio stream %d ends at sample %lld, "
                                                "before the clip's %lld",
                               static_cast<int>(i), static_cast<long long>(p + silent + got),
                               static_cast<long long>(clip.mAudio.mTotalFrames));
            return false;
        }
        const int width = d->bytes_per_sample_frame / m;
        std::int32_t* const dest = out + static_cast<std::size_t>(silent) * channels;
        for (int s = 0; s < std::min(got, n - silent); ++s)
            for (int c = 0; c < m && offset + c < channels; ++c) {
                const std::uint8_t* b =
                    reinterpret_cast<const std::uint8_t*>(mAudioBlob.data) + (static_cast<std::size_t>(s) * m + c) * width;
                // Samples are stored in the upper bits: a 16-bit 0x1234 becomes 0x12340000. Other
                // widths are read as four little-endian bytes with the lowest cleared, so
                // 0x12345678 becomes 0x12345600.
                std::uint32_t v = width == 2 ? static_cast<std::uint32_t>(b[0] | (b[1] << 8)) << 16
                                             : static_cast<std::uint32_t>(b[0] | (b[1] << 8) | (b[2] << 16) |
                                                                          (static_cast<std::uint32_t>(b[3]) << 24)) &
                                                   0xFFFFFF00u;
                // With 4 channels in all and this stream beginning at channel 2, its second
                // channel of sample 5 goes to index 5 * 4 + 2 + 1 = 23.
                dest[static_cast<std::size_t>(s) * channels + offset + c] = static_cast<std::int32_t>(v);
            }
        // The next stream's channels go directly behind this one's in each sample frame.
        offset += m;
    }
    mAudioPosition = p + n;
    *headerBytes = 0;
    *filled = static_cast<int>(need);
    return true;
}

// Continues a sound whose file has grown. The decoders themselves are kept, so mAudioChannels
// still matches them. Each is placed at the given clip position, moved by the lead, and an
// unchanged or smaller file is refused.
bool MpegDec::ReopenAudioFile(OmekMpeg& clip, std::int64_t position)
{
    std::unique_ptr<char[]> name(clip.GetName(0));
    if (!name) {
        DEC_ERROR("MpegDec::ReopenAudioFile - cannot get file name: GetName() returns null");
        return false;
    }
    const std::int64_t current = FileSizeOf(name.get());
    if (mFileSize != 0 && current <= mFileSize) {
        DEC_ERROR("MpegDec::ReopenAudioFile - mFileSize != 0 && current_file_size <= mFileSize");
        return false;
    }
    mFileSize = current;
    bool ok = true;
    for (mpegin_tt* d : mpAudioDec) {
        if (mpegInOpen(d, nullptr) != 0) {
            DEC_ERROR("MpegDec::ReopenAudioFile - mpegInError == mpegInOpen(mpAudioDec[i], NULL)");
            ok = false;
            break;
        }
        if (mpegInSeekSample64(d, 0, std::max<std::int64_t>(0, position + mAudioLead)) < 0) {
            DEC_ERROR("MpegDec::ReopenAudioFile - mpegInSeekSample64() failed");
            ok = false;
            break;
        }
    }
    // One failed stream closes them all, because the block is built from every stream at the same
    // position.
    if (!ok)
        CloseAudio();
    mOpened = ok;
    // The decoders already stand here, so a read that begins at this position can go on without a
    // seek.
    mAudioPosition = ok ? position : -1;
    return ok;
}

// ---------------------------------------------------------------------------
// Compressed access: the coded picture f (decoding order) as it is stored.

bool MpegDec::GetCompressedFrame(OmekMpeg& clip, std::int64_t f, char* buffer, int size, int* dataSize)
{
    // The worker uses the same decoder, and GetFrame comes here before its own call to
    // StopReverse.
    StopReverse();
    int length = 0;
    std::int64_t display = 0;
    std::uint8_t* out = reinterpret_cast<std::uint8_t*>(buffer);
    bool read = mpegInGetCodedPicture(mpDecoder, f, out, size, &length, &display) == 0;
    if (!read && (mpDecoder->growing || mpDecoder->end_cut) &&
        f < static_cast<std::int64_t>(clip.mClipStart + clip.mClipCount)) {
        // A file still being written (announced, or its end cuts a packet):
        // once it has grown, the picture may be whole in it.
        const int reopens = mReopens;
        // Reading again makes sense only after a real re-open; if OpenFile merely let out more
        // known frames, the decoder would read from the same state of the file.
        if (OpenFile(clip) && mReopens != reopens) {
            ReadFacts(clip);
            read = mpegInGetCodedPicture(mpDecoder, f, out, size, &length, &display) == 0;
        }
    }
    if (!read) {
        DEC_ERROR("MpegDec::GetFrame - Failed to get compressed video frame!");
        return false;
    }
    mForceSeek = true;  // decoded access seeks again
    int type = 0, reference = 0;
    bool sequence = false, gopHeader = false;
    GopTimeCode gop{};
    int frame = 0;
    bool drop = false;
    if (Mpeg2ParseFrameInfo(length, out, &type, &reference, &sequence, &gopHeader, &gop) && gopHeader) {
        const int g = EncodeBcdTimecode(gop.hours, gop.minutes, gop.seconds, gop.pictures, gop.dropFrame != 0);
        // display - reference is the display number of the GOP's first picture, and the time code
        // counts from there by stored position. With f = 24, display 26 and reference 2 the GOP
        // starts at 24, so this picture gets the GOP time code itself.
        if (OmekIo::TcToFrame(&frame, &drop, g, clip.mFrameRate))
            clip.mTimeCode =
                OmekIo::FrameToTc(static_cast<int>(frame + f - (display - reference)), clip.mFrameRate, drop);
        else
            clip.mTimeCode = g;
    } else if (clip.mTimeCode != -1 && OmekIo::TcToFrame(&frame, &drop, clip.mTimeCode, clip.mFrameRate)) {
        // Without a GOP header in the picture, the time code is counted on from the one before,
        // which fits pictures read in order. While no time code is known yet, it stays unknown.
        clip.mTimeCode = OmekIo::FrameToTc(frame + 1, clip.mFrameRate, drop);
    }
    *dataSize = length;
    mLastCompressedFrame = f;
    return true;
}
