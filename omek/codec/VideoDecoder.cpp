/*
 * Decodes video units with libavcodec and delivers pictures in one output size and pixel format,
 * settled when the first picture arrives. Start opens the codec; DecodeUnit then sends a packet
 * and passes the pictures that come out to a callback, which converts them for the caller or
 * queues them. Queued pictures take a ring buffer from mFree, wait in mDecoded, and give the
 * buffer back when fetched. The two queues have separate locks that are not held together. Quit
 * leaves a null entry in both queues, which wakes and ends waiting threads.
 */
#include "omek/codec/AvDecoder.h"
#include "omek/codec/FormatConverters.h"
#include "platform/ffscale/ScaleWithinPicture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace avstreamcodec {

namespace {

// The three packed ten-bit kinds share planar YUV422P10LE as an intermediate format, which Convert
// packs afterwards. A kind without a case gives AV_PIX_FMT_NONE, which SetUpOutput turns into an
// error when it asks for the buffer size.
AVPixelFormat OutputFormatOf(int pixelKind)
{
    switch (pixelKind) {
    case VIDEO_PIXEL_UYVY:
        return AV_PIX_FMT_UYVY422;
    case VIDEO_PIXEL_RGB24:
        return AV_PIX_FMT_RGB24;
    case VIDEO_PIXEL_BGR24:
        return AV_PIX_FMT_BGR24;
    case VIDEO_PIXEL_BGRA:
        return AV_PIX_FMT_BGRA;
    case VIDEO_PIXEL_YUV420P:
        return AV_PIX_FMT_YUV420P;
    case VIDEO_PIXEL_V210:
    case VIDEO_PIXEL_YUV422P10_BE32:
    case VIDEO_PIXEL_UYVY16:
        return AV_PIX_FMT_YUV422P10LE;
    default:
        return AV_PIX_FMT_NONE;
    }
}

// Must name the same kinds that OutputFormatOf maps to YUV422P10LE, since Convert relies on that
// layout when it packs.
bool IsPackedTenBit(int pixelKind)
{
    return pixelKind == VIDEO_PIXEL_V210 || pixelKind == VIDEO_PIXEL_YUV422P10_BE32 ||
           pixelKind == VIDEO_PIXEL_UYVY16;
}

}  // namespace

// Without a ring, only the calls that write straight into a caller's buffer deliver pictures;
// QueueStep then finds no free buffer and fails.
VideoDecoder::VideoDecoder(int threads, int ringSize, int tagMode)
    : AVDecoder(threads), mTagMode(tagMode), mRingSize(ringSize > 0 ? ringSize : 0)
{
}

VideoDecoder::~VideoDecoder()
{
    // Quit also drops the queued pictures, so the loop below usually meets only its end marker,
    // whose null picture av_frame_free accepts. No other thread may still be inside a method,
    // because the ring and the scaler go next.
    if (!mQuit)
        Quit();
    for (Queued& entry : mDecoded)
        av_frame_free(&entry.picture);
    av_free(mpRing);
    sws_freeContext(mpScaler);
}

// Only opens the codec. The scaler and ring have to wait for SetUpOutput, because the stream's
// real size and format are known from the first decoded picture. An output width or height below 1
// means the picture's own.
bool VideoDecoder::Start(int codecKind, int pixelKind, bool lowDelay, int outputWidth, int outputHeight,
                         bool sliceThreads)
{
    mOutputWidth = outputWidth;
    mOutputHeight = outputHeight;
    AVCodecID id;
    switch (codecKind) {
    case VIDEO_CODEC_H264:
        id = AV_CODEC_ID_H264;
        break;
    case VIDEO_CODEC_MPEG4:
        id = AV_CODEC_ID_MPEG4;
        break;
    case VIDEO_CODEC_MPEG2:
        id = AV_CODEC_ID_MPEG2VIDEO;
        break;
    default:
        mLastError = ERR_UNKNOWN_CODEC;
        return false;
    }
    mPixelKind = pixelKind;
    // YUV420P is accepted by name besides the run of kinds from 0 to UYVY16.
    if (pixelKind < 0 || (pixelKind > VIDEO_PIXEL_UYVY16 && pixelKind != VIDEO_PIXEL_YUV420P)) {
        mOutputFormat = -1;
        mLastError = ERR_PIXEL_FORMAT;
        return false;
    }
    mOutputFormat = OutputFormatOf(pixelKind);
    return OpenCodec(id, {ERR_VIDEO_CODEC_NOT_FOUND, ERR_CODEC_CONTEXT_INIT, ERR_VIDEO_CODEC_OPEN},
                     [&](const AVCodec* codec) {
                         // Access units arrive whole, one picture each, so the
                         // codec is not told to expect truncated data: every
                         // picture is decoded as soon as it arrives.
                         // Reduced-resolution decoding where the caller asked for
                         // it and the codec can (its inverse transform scaled).
                         mpContext->lowres = std::clamp(mLowResolution, 0, static_cast<int>(codec->max_lowres));
                         // Frame threading holds back pictures while its threads fill up, so low
                         // delay uses slice threads, which work within one picture.
                         if (lowDelay) {
                             mpContext->flags |= AV_CODEC_FLAG_LOW_DELAY;
                             mpContext->thread_type = FF_THREAD_SLICE;
                             mpContext->thread_count = std::min(mThreads, 8);
                         } else if (sliceThreads) {
                             mpContext->thread_type = FF_THREAD_SLICE;
                             mpContext->thread_count = std::min(mThreads, 8);
                         } else {
                             // thread_type keeps libavcodec's default here, which allows frame
                             // threading, and more threads are let in: mThreads 12 gives 12 here
                             // but 8 in the slice branches.
                             mpContext->thread_count = std::min(mThreads, 16);
                         }
                     });
}

// Runs from DecodeUnit while mReady is false, with the first picture in mpFrame. Fixes the source
// layout, output size, frame size, ring and scaler for the decoder's life.
bool VideoDecoder::SetUpOutput()
{
    // The picture's own size and layout: they are what Convert reads.
    mSourceWidth = mpFrame->width;
    mSourceHeight = mpFrame->height;
    mSourceFormat = mpFrame->format;
    // Width and height fall back separately and no aspect ratio is kept: asking for 0 x 576 from a
    // 720 x 480 picture gives 720 x 576. The results are stored back, so GetParameters reports the
    // real size.
    const int w = mOutputWidth < 1 ? mSourceWidth : mOutputWidth;
    const int h = mOutputHeight < 1 ? mSourceHeight : mOutputHeight;
    mOutputWidth = w;
    mOutputHeight = h;
    long bytes = 0;
    switch (mPixelKind) {
    case VIDEO_PIXEL_V210:
        // In 4:2:2 two neighbouring pixels share their chroma samples, so an odd width is refused
        // for this packing.
        if (w % 2 != 0) {
            mLastError = ERR_VIDEO_SIZE;
            return false;
        }
        bytes = static_cast<long>(V210LinePitch(w)) * h;
        break;
    case VIDEO_PIXEL_YUV422P10_BE32:
        // A line has 2 x w samples, three to a 4-byte word, rounded up to whole words: w = 1920
        // gives 1280 words, or 5120 bytes.
        bytes = static_cast<long>((2 * w + 2) / 3) * 4 * h;
        break;
    case VIDEO_PIXEL_UYVY16:
        // Two samples per pixel, 16 bits each, make 4 bytes per pixel.
        bytes = static_cast<long>(w) * h * 4;
        break;
    default:
        // Alignment 1 means lines follow each other without padding; Convert uses the same
        // alignment when it fills the buffer.
        bytes = av_image_get_buffer_size(static_cast<AVPixelFormat>(mOutputFormat), w, h, 1);
        break;
    }
    // Also catches the negative error codes of av_image_get_buffer_size. The upper bound is there
    // because mFrameBytes is an int.
    if (bytes < 1 || bytes > 0x7FFFFFFF) {
        mLastError = ERR_DECODER_PARAMETER;
        return false;
    }
    mFrameBytes = static_cast<int>(bytes);
    // One allocation is cut into mRingSize picture buffers: with 3 buffers of 1000 bytes they
    // start at 0, 1000 and 2000. mFree holds pointers into it, so the buffers are not freed one by
    // one.
    if (mRingSize > 0 && !mpRing) {
        mpRing = static_cast<std::uint8_t*>(av_malloc(static_cast<size_t>(mRingSize) * static_cast<size_t>(bytes)));
        if (!mpRing) {
            mLastError = ERR_NO_MEMORY;
            return false;
        }
        std::lock_guard<std::mutex> guard(mFreeLock);
        for (int i = 0; i < mRingSize; ++i)
            mFree.push_front(mpRing + static_cast<size_t>(i) * static_cast<size_t>(bytes));
    }
    const AVPixelFormat source = static_cast<AVPixelFormat>(mSourceFormat);
    // mpScaler stays null when format and size already match, and Convert takes that as the sign
    // to copy or pack the picture directly.
    if (mOutputFormat != source || w != mSourceWidth || h != mSourceHeight) {
        sws_freeContext(mpScaler);
        mpScaler = sws_getContext(mSourceWidth, mSourceHeight, source, w, h,
                                  static_cast<AVPixelFormat>(mOutputFormat), SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!mpScaler) {
            mLastError = ERR_SCALER;
            return false;
        }
    }
    mReady = true;
    mLastError = ERR_SUCCESS;
    return true;
}

// Writes one whole picture of mFrameBytes bytes, so callers check the room first. The picture must
// have the source size and format SetUpOutput recorded, which DecodeUnit checks before handing it
// on.
bool VideoDecoder::Convert(const AVFrame* picture, std::uint8_t* buffer)
{
    const int w = mOutputWidth, h = mOutputHeight;
    if (IsPackedTenBit(mPixelKind)) {
        // Without a scaler the picture is already YUV422P10LE in the output size, so the packers
        // read its own planes; otherwise these are redirected to the scaled copy.
        const std::uint8_t* planes[3] = {picture->data[0], picture->data[1], picture->data[2]};
        int strides[3] = {picture->linesize[0], picture->linesize[1], picture->linesize[2]};
        AVFrame* scaled = nullptr;
        if (mpScaler) {
            scaled = av_frame_alloc();
            if (!scaled) {
                mLastError = ERR_NO_MEMORY;
                return false;
            }
            scaled->format = AV_PIX_FMT_YUV422P10LE;
            scaled->width = w;
            scaled->height = h;
            if (av_frame_get_buffer(scaled, 0) < 0) {
                av_frame_free(&scaled);
                mLastError = ERR_NO_MEMORY;
                return false;
            }
            sws_scale(mpScaler, picture->data, picture->linesize, 0, mSourceHeight, scaled->data, scaled->linesize);
            for (int i = 0; i < 3; ++i) {
                planes[i] = scaled->data[i];
                strides[i] = scaled->linesize[i];
            }
        }
        if (mPixelKind == VIDEO_PIXEL_V210)
            PackV210(w, h, planes, strides, buffer);
        else if (mPixelKind == VIDEO_PIXEL_YUV422P10_BE32)
            PackYuv422p10Be32(w, h, planes, strides, buffer);
        else
            PackUyvy16(w, h, planes, strides, buffer);
        // Freed only after packing, because planes points into it; when nothing was scaled this is
        // a null pointer and does nothing.
        av_frame_free(&scaled);
        return true;
    }
    const AVPixelFormat format = static_cast<AVPixelFormat>(mOutputFormat);
    if (mpScaler) {
        std::uint8_t* data[4];
        int linesize[4];
        if (av_image_fill_arrays(data, linesize, buffer, format, w, h, 1) < 0) {
            mLastError = ERR_DECODE_VIDEO;
            return false;
        }
        if (scaleWithinPicture(mpScaler, picture->data, picture->linesize, mSourceHeight, data, linesize, format, w,
                               h) < 0) {
            mLastError = ERR_NO_MEMORY;
            return false;
        }
        return true;
    }
    // Removes the padding the codec leaves at line ends: 720-byte lines stored 768 bytes apart
    // come out 720 apart.
    if (av_image_copy_to_buffer(buffer, mFrameBytes, picture->data, picture->linesize, format, w, h, 1) < 0) {
        mLastError = ERR_DECODE_VIDEO;
        return false;
    }
    return true;
}

int VideoDecoder::PictureFlagsOf() const
{
    int flags = 0;
    if (mpFrame->key_frame)
        flags |= PICTURE_KEY;
    if (mpFrame->interlaced_frame) {
        flags |= PICTURE_INTERLACED;
        if (mpFrame->top_field_first)
            flags |= PICTURE_TOP_FIELD_FIRST;
    }
    switch (mpFrame->pict_type) {
    case AV_PICTURE_TYPE_I:
        flags |= PICTURE_I;
        break;
    case AV_PICTURE_TYPE_P:
        flags |= PICTURE_P;
        break;
    case AV_PICTURE_TYPE_B:
        flags |= PICTURE_B;
        break;
    case AV_PICTURE_TYPE_S:
        flags |= PICTURE_S;
        break;
    case AV_PICTURE_TYPE_SI:
        flags |= PICTURE_SI;
        break;
    case AV_PICTURE_TYPE_SP:
        flags |= PICTURE_SP;
        break;
    case AV_PICTURE_TYPE_BI:
        flags |= PICTURE_BI;
        break;
    default:
        break;
    }
    return flags;
}

std::int64_t VideoDecoder::TagOf() const
{
    // The tag travels as the packet's time stamp, which the codec hands on
    // to the picture of that packet through its reordering.
    if (mTagMode != 0)
        return PictureFlagsOf();
    // A picture without a time stamp gets 0, which cannot be told from a tag of 0.
    return mpFrame->pts == AV_NOPTS_VALUE ? 0 : mpFrame->pts;
}

int VideoDecoder::DecodeFrame(int size, const std::uint8_t* data, int outputSize, std::uint8_t* output)
{
    // An empty unit would make DecodeUnit drain the codec, so it ends here; after Quit or without
    // a codec the call goes on to get the proper error.
    if (!mQuit && mpContext && (size <= 0 || !data))
        return RESULT_OK;  // nothing to decode
    int pictures = 0;
    const int result = DecodeUnit(size, data, AV_NOPTS_VALUE, false, [&] {
        // Only the first picture of the unit is wanted; later ones are
        // taken out of the codec and dropped.
        if (pictures++ > 0 || outputSize <= 0 || !output)
            return static_cast<int>(RESULT_OK);
        // Checked here and not on entry, because mFrameBytes is unknown until the first picture
        // has been set up.
        if (outputSize < mFrameBytes) {
            mLastError = ERR_BUFFER_OVERFLOW;
            return static_cast<int>(RESULT_NO_ROOM);
        }
        return static_cast<int>(Convert(mpFrame, output) ? RESULT_OK : RESULT_ERROR);
    });
    if (result != RESULT_OK)
        return result;
    // No failure as such: a codec that reorders pictures may need further units before it gives
    // one out.
    if (pictures == 0) {
        mLastError = ERR_NO_DATA;
        return RESULT_NO_PICTURE;
    }
    mLastError = ERR_SUCCESS;
    return RESULT_OK;
}

// The common path of the decoding calls. Sends one unit, or a drain request when there is no data,
// and runs each for every picture received, with the picture in mpFrame. A result other than
// RESULT_OK from each stops the loop and is returned as it is.
int VideoDecoder::DecodeUnit(int size, const std::uint8_t* data, std::int64_t pts, bool onePicture,
                             const std::function<int()>& each)
{
    if (mQuit)
        return RESULT_QUIT;
    if (!mpContext) {
        mLastError = ERR_CODEC_CONTEXT;
        return RESULT_ERROR;
    }
    const bool drain = size <= 0 || !data;
    if (SendPacket(drain ? nullptr : data, drain ? 0 : size, pts) < 0) {
        mLastError = ERR_DECODE_VIDEO;
        return RESULT_ERROR;
    }
    for (;;) {
        const int received = ReceiveFrame();
        if (received < 0) {
            mLastError = ERR_DECODE_VIDEO;
            return RESULT_ERROR;
        }
        // A positive result means the codec has no further picture for now.
        if (received != 0)
            return RESULT_OK;
        // Has to come before the size check below, which compares with the source size this call
        // records.
        if (!mReady && !SetUpOutput())
            return RESULT_SETUP_FAILED;
        if (mpFrame->width != mSourceWidth || mpFrame->height != mSourceHeight || mpFrame->format != mSourceFormat) {
            // The stream changed its picture size or layout: the scaler and
            // the ring were made for the first one, so the picture cannot be
            // converted (reading it with the old size would run past its
            // planes). A new decoder takes the new size.
            mLastError = ERR_VIDEO_SIZE;
            return RESULT_SETUP_FAILED;
        }
        const int result = each();
        if (result != RESULT_OK)
            return result;
        // While draining, onePicture stops after the first picture and leaves the others in the
        // codec; with real data it changes nothing.
        if (drain && onePicture)
            return RESULT_OK;
    }
}

// Unlike the plain DecodeFrame, empty input drains the codec, one picture per call. If a unit
// yields several pictures, each is written over the one before, so output and flags describe the
// last. The flags are set even without an output buffer.
int VideoDecoder::DecodeFrameExt(int size, const std::uint8_t* data, int outputSize, std::uint8_t* output,
                                 int* pictureFlags)
{
    int pictures = 0;
    const int result = DecodeUnit(size, data, AV_NOPTS_VALUE, true, [&] {
        ++pictures;
        if (pictureFlags)
            *pictureFlags = PictureFlagsOf();
        if (outputSize > 0 && output) {
            if (outputSize < mFrameBytes) {
                mLastError = ERR_BUFFER_OVERFLOW;
                return static_cast<int>(RESULT_ERROR);
            }
            if (!Convert(mpFrame, output))
                return static_cast<int>(RESULT_ERROR);
        }
        return static_cast<int>(RESULT_OK);
    });
    if (result != RESULT_OK)
        return result;
    if (pictures == 0) {
        mLastError = ERR_NO_DATA;
        return RESULT_NO_PICTURE;
    }
    mLastError = ERR_SUCCESS;
    return RESULT_OK;
}

// Converts the current picture into a free ring buffer and queues it. With wait false a full ring
// fails at once; with wait true the call blocks until GetNextFrame gives a buffer back or Quit is
// called.
bool VideoDecoder::PutQueued(bool wait)
{
    std::uint8_t* buffer = nullptr;
    {
        std::unique_lock<std::mutex> lock(mFreeLock);
        if (!wait && mFree.empty()) {
            mLastError = ERR_BUFFER_OVERFLOW;
            return false;
        }
        // Returns at once for a caller that does not wait, since mFree was just found non-empty
        // under the same lock.
        mFreeCondition.wait(lock, [this] { return !mFree.empty() || mQuit; });
        if (wait && mQuit)
            return false;
        buffer = mFree.front();
        mFree.pop_front();
    }
    if (!buffer)
        return true;  // left by Quit: nothing more to do
    // Runs without a lock held, so a reader can fetch pictures and return buffers during the slow
    // conversion.
    if (!Convert(mpFrame, buffer))
        return false;
    {
        std::lock_guard<std::mutex> lock(mDecodedLock);
        mDecoded.push_back({buffer, TagOf(), nullptr});
    }
    mDecodedCondition.notify_all();
    return true;
}

// The tag is sent as the packet's time stamp, so TagOf can return it with the right picture even
// when the codec reorders; it goes unused in a nonzero tag mode.
int VideoDecoder::DecodeFrame(int size, const std::uint8_t* data, bool wait, std::int64_t tag)
{
    const int result = DecodeUnit(size, data, tag, false, [&] {
        if (!PutQueued(wait))
            return static_cast<int>(wait ? RESULT_QUIT : RESULT_NO_ROOM);
        return static_cast<int>(RESULT_OK);
    });
    if (result == RESULT_OK)
        mLastError = ERR_SUCCESS;
    return result;
}

// Queues a reference to the current picture without converting it. Each queued picture still takes
// a ring buffer, which keeps the queue, and the codec pictures it holds, to mRingSize at most.
bool VideoDecoder::QueueStep()
{
    // The queues are locked only briefly: Quit may come from another thread
    // (OmekMpegStreamIn::Stop) while this thread decodes.
    std::uint8_t* buffer = nullptr;
    {
        std::lock_guard<std::mutex> lock(mFreeLock);
        if (mFree.empty()) {
            mLastError = ERR_BUFFER_OVERFLOW;
            return false;
        }
        buffer = mFree.front();
        mFree.pop_front();
    }
    if (!buffer)
        return false;
    // The picture stays where the codec decoded it (a reference keeps it
    // from being reused) until GetQueuedFrame converts it straight into the
    // caller's buffer; the ring buffer only reserves the picture's place.
    AVFrame* picture = av_frame_alloc();
    if (!picture || av_frame_ref(picture, mpFrame) < 0) {
        av_frame_free(&picture);
        mLastError = ERR_NO_MEMORY;
        // The unused buffer goes back, or the ring would shrink by one with every failure.
        std::lock_guard<std::mutex> lock(mFreeLock);
        mFree.push_front(buffer);
        return false;
    }
    std::lock_guard<std::mutex> lock(mDecodedLock);
    mDecoded.push_back({buffer, TagOf(), picture});
    return true;
}

// Handles both kinds of entry: those from PutQueued are already converted and only copied, those
// from QueueStep are converted now. Without a size or destination the picture is dropped and
// counts as delivered. The caller still has to return entry.buffer to mFree.
bool VideoDecoder::Deliver(Queued& entry, int size, std::uint8_t* destination, bool partial)
{
    if (!entry.picture) {
        if (size > 0 && destination)
            std::memcpy(destination, entry.buffer, static_cast<size_t>(std::min(size, mFrameBytes)));
        return true;
    }
    bool converted = true;
    if (size >= mFrameBytes && destination) {
        converted = Convert(entry.picture, destination);
    } else if (size > 0 && destination && partial) {
        // Room for part of the picture only: convert into the ring buffer and
        // hand over the first size bytes.
        converted = Convert(entry.picture, entry.buffer);
        if (converted)
            std::memcpy(destination, entry.buffer, static_cast<size_t>(size));
    }
    // Releases the codec's picture even when conversion failed or was skipped, so that the codec
    // can reuse its memory.
    av_frame_free(&entry.picture);
    return converted;
}

// Does not wait for room: a full ring ends it with RESULT_NO_ROOM. No tag is passed, so in tag
// mode 0 the pictures carry 0.
int VideoDecoder::DecodeAndQueue(int size, const std::uint8_t* data)
{
    const int result = DecodeUnit(size, data, AV_NOPTS_VALUE, false,
                                  [this] { return static_cast<int>(QueueStep() ? RESULT_OK : RESULT_NO_ROOM); });
    if (result == RESULT_OK)
        mLastError = ERR_SUCCESS;
    return result;
}

// Fetches the oldest queued picture without waiting. A size below a whole picture is allowed and
// gets just its first bytes.
int VideoDecoder::GetQueuedFrame(int size, std::uint8_t* destination)
{
    if (mQuit)
        return RESULT_QUIT;
    if (!mpContext) {
        mLastError = ERR_CODEC_CONTEXT;
        return RESULT_ERROR;
    }
    Queued entry{};
    {
        std::lock_guard<std::mutex> lock(mDecodedLock);
        if (mDecoded.empty())
            return RESULT_NO_PICTURE;
        entry = mDecoded.front();
        // Quit's end marker stays in the queue, so later calls find it too.
        if (!entry.buffer) {
            mLastError = ERR_NO_DATA;
            return RESULT_NO_PICTURE;
        }
        mDecoded.pop_front();
    }
    // Done outside the queue lock, so decoding can go on meanwhile. The ring buffer is returned
    // only afterwards, because a partial delivery converts into it.
    const bool delivered = Deliver(entry, size, destination, true);
    {
        std::lock_guard<std::mutex> lock(mFreeLock);
        mFree.push_back(entry.buffer);
    }
    if (!delivered) {
        mLastError = ERR_DECODE_VIDEO;
        return RESULT_ERROR;
    }
    return RESULT_OK;
}

int VideoDecoder::GetNextFrame(int size, std::uint8_t* destination, bool wait, std::int64_t* tag)
{
    if (mQuit)
        return RESULT_QUIT;
    if (!mpContext) {
        mLastError = ERR_CODEC_CONTEXT;
        return RESULT_ERROR;
    }
    // A size of 0 passes on purpose of the test: the picture is then removed unseen, and its tag
    // is still reported.
    if (size > 0 && size < mFrameBytes) {
        mLastError = ERR_BUFFER_OVERFLOW;
        return RESULT_NO_ROOM;
    }
    Queued entry{};
    {
        std::unique_lock<std::mutex> lock(mDecodedLock);
        if (wait) {
            mDecodedCondition.wait(lock, [this] { return !mDecoded.empty() || mQuit; });
            if (mQuit)
                return RESULT_QUIT;  // woken by Quit (its end marker is no picture)
        } else if (mDecoded.empty()) {
            mLastError = ERR_NO_DATA;
            return RESULT_NO_PICTURE;
        }
        if (tag)
            *tag = mDecoded.front().tag;
        entry = mDecoded.front();
        // The end marker is left in place, so any other reader also finds the queue non-empty and
        // ends.
        if (entry.buffer)
            mDecoded.pop_front();
    }
    if (!entry.buffer)
        return RESULT_OK;  // the end marker left by Quit
    const bool delivered = Deliver(entry, size, destination, false);
    {
        std::lock_guard<std::mutex> lock(mFreeLock);
        mFree.push_back(entry.buffer);
    }
    // Wakes a PutQueued that is waiting for a free buffer.
    mFreeCondition.notify_all();
    if (!delivered) {
        mLastError = ERR_DECODE_VIDEO;
        return RESULT_ERROR;
    }
    return RESULT_OK;
}

// The values are final only when this returns true; before the first picture, width and height are
// still those given to Start.
bool VideoDecoder::GetParameters(int* width, int* height, int* frameBytes)
{
    if (width)
        *width = mOutputWidth;
    if (height)
        *height = mOutputHeight;
    if (frameBytes)
        *frameBytes = mFrameBytes;
    return mReady;
}

// Quit's end marker counts as an entry, so true after Quit does not mean a picture is waiting.
bool VideoDecoder::HasFrameDecoed()
{
    std::lock_guard<std::mutex> lock(mDecodedLock);
    return !mDecoded.empty();
}

// Drops what the codec and the queue hold, for instance before decoding goes on from another
// place. The scaler, ring and output size stay, so the next pictures must have the same source
// layout.
void VideoDecoder::Flush()
{
    if (mQuit)
        return;
    // Buffers are collected here first and returned under the other lock later, so the two locks
    // are not nested.
    std::deque<std::uint8_t*> moved;
    {
        std::lock_guard<std::mutex> lock(mDecodedLock);
        if (mpContext)
            avcodec_flush_buffers(mpContext);
        mDraining = false;
        for (Queued& entry : mDecoded) {
            moved.push_back(entry.buffer);
            av_frame_free(&entry.picture);
        }
        mDecoded.clear();
    }
    if (!moved.empty()) {
        std::lock_guard<std::mutex> lock(mFreeLock);
        for (std::uint8_t* buffer : moved)
            mFree.push_back(buffer);
    }
}

void VideoDecoder::Quit()
{
    // Only the first call does the work. The flag is set before the locks are taken, so a waiter
    // either sees it in its test or is already asleep when notified.
    if (mQuit.exchange(true))
        return;
    mLastError = ERR_QUIT;
    {
        std::lock_guard<std::mutex> lock(mFreeLock);
        // Drops only the pointers; the ring memory lives until the destructor, since another
        // thread may still be converting into one of its buffers.
        mFree.clear();
        mFree.push_back(nullptr);
    }
    mFreeCondition.notify_all();
    {
        std::lock_guard<std::mutex> lock(mDecodedLock);
        for (Queued& entry : mDecoded)
            av_frame_free(&entry.picture);
        mDecoded.clear();
        mDecoded.push_back({nullptr, 0, nullptr});
    }
    mDecodedCondition.notify_all();
}

}  // namespace avstreamcodec
