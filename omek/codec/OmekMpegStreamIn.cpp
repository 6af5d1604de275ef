/*
 * Decodes MPEG-2 video and MPEG audio elementary streams with the avstreamcodec decoders, one
 * decoder per stream index. Init must first succeed with demux false, then the Add calls fill the
 * slots, and only then do the Put calls accept packets. Video goes out through a callback, which
 * gets the picture's size and a function that fetches or drops the picture from the decoder's
 * queue. Audio has no queue here: the samples go straight into the caller's buffer. The demux_
 * flag is the shared gate, and Clear sets it again, so Init is needed before any further use.
 */
#include "omek/codec/OmekMpegStreamIn.h"

#include "omek/codec/AvDecoder.h"
#include "platform/qemlog/OmekLog.h"
#include "qemcore/vastrelon/Utilities.h"

#include <algorithm>
#include <new>

// Works by the joining of adjacent string literals, so it can stand only in front of another
// literal, not in front of a char pointer.
#define MPEG_IN_PATH "vrel/omek/omek_mpeg_stream_in: "

namespace {

// A packet without a picture is fed again at most this often.
const int kFlushFeeds = 4;

void LogDecoderError(const char* text)
{
    GlobalOmekLog.Log(OmekLogTrace, 0, text);
}

}  // namespace

OmekMpegStreamIn::OmekMpegStreamIn() = default;

OmekMpegStreamIn::~OmekMpegStreamIn()
{
    Clear();
}

// Empties every slot and returns to the state that refuses streams. There is no way here to remove
// a single stream, so freeing one index means clearing all of them.
void OmekMpegStreamIn::Clear()
{
    for (auto& slot : video_decs_) {
        slot.decoder.reset();
        slot.callback = nullptr;
        slot.getFrame = nullptr;
    }
    for (auto& decoder : audio_decs_)
        decoder.reset();
    // True means "not initialised" as well as "demuxing": the Add and PutUnmuxed calls fail until
    // Init sets it to false.
    demux_ = true;
}

// Tells the decoders to quit but leaves them in their slots, so an index stays in use afterwards
// and AddVideoOut or AddAudioOut still refuses it until Clear.
void OmekMpegStreamIn::Stop()
{
    for (auto& slot : video_decs_)
        if (slot.decoder)
            slot.decoder->Quit();
    for (auto& decoder : audio_decs_)
        if (decoder)
            decoder->Quit();
}

// Slots, callbacks and the demux_ state survive a flush, so no stream has to be added again after
// it.
void OmekMpegStreamIn::Flush()
{
    for (auto& slot : video_decs_)
        if (slot.decoder)
            slot.decoder->Flush();
    for (auto& decoder : audio_decs_)
        if (decoder)
            decoder->Flush();
}

// The MPEG version has no effect: AddVideoOut starts the MPEG-2 decoder in every case.
bool OmekMpegStreamIn::Init(int mpegVersion, bool demux)
{
    (void)mpegVersion;
    // Runs before the demux test, so even a refused Init drops the streams added earlier and
    // leaves demux_ true.
    Clear();
    if (demux) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          MPEG_IN_PATH "OmekMpegStreamIn::Init - demux=true but ffavstream codec has no demuxer. It can "
                                       "only decode elementary stream!");
        return false;
    }
    demux_ = false;
    return true;
}

bool OmekMpegStreamIn::AddVideoOut(int streamIndex, OnDecoded onDecoded, std::uint32_t pixelFormat,
                                   int lowResolution)
{
    if (streamIndex < 0 || streamIndex >= MAX_VIDEO_STREAMS) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          MPEG_IN_PATH "OmekMpegStreamIn - AddVideoOut(): stream_idx < 0 || stream_idx >= "
                                       "OmekMpegStreamIn::MAX_VIDEO_STREAMS");
        return false;
    }
    if (!onDecoded) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, MPEG_IN_PATH "OmekMpegStreamIn - AddVideoOut(): !on_decoded_callback");
        return false;
    }
    if (demux_) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          MPEG_IN_PATH "OmekMpegStreamIn::AddVideoOut - demux_=true but ffavstream codec has no "
                                       "demuxer. It can only decode elementary stream!");
        return false;
    }
    VideoSlot& slot = video_decs_[streamIndex];
    // An index takes one decoder. Adding it again does not replace the callback or the output
    // format, it fails.
    if (slot.decoder) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          MPEG_IN_PATH "OmekMpegStreamIn::AddVideoOut - video_decs_[ stream_idx ].decoder has been in "
                                       "use!");
        return false;
    }
    int outputKind;
    if (pixelFormat == PixelBGRA) {
        outputKind = avstreamcodec::VIDEO_PIXEL_BGRA;
    } else if (pixelFormat == PixelBGR3 || pixelFormat == PixelUYVY) {
        // A UYVY request gets BGR24 as well. GetVideoFrame passes on what the decoder writes and
        // does no conversion to UYVY, so the receiver must expect three bytes per pixel.
        outputKind = avstreamcodec::VIDEO_PIXEL_BGR24;
    } else if (pixelFormat == PixelI420) {
        outputKind = avstreamcodec::VIDEO_PIXEL_YUV420P;
    } else {
        GlobalOmekLog.Log(OmekLogError, __LINE__, MPEG_IN_PATH "OmekMpegStreamIn::AddVideoOut - Unsupported pixel format!");
        return false;
    }
    // One decoding thread: every picture is flushed out of the decoder
    // before the next is given (PutUnmuxedVideoData), so further threads
    // could not work ahead; they only held frames of their own, per
    // channel (a viewer of 32 channels on 16 processors held 480 of them
    // and twice the memory).
    const int threads = 1;
    // With nothrow a failed allocation gives a null pointer, which the test below turns into a
    // logged failure.
    slot.decoder.reset(new (std::nothrow) avstreamcodec::VideoDecoder(threads, 8, 0));
    if (!slot.decoder) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          MPEG_IN_PATH "OmekMpegStreamIn::AddVideoOut - !video_decs_[ stream_idx ].decoder: creatation "
                                       "failed!");
        return false;
    }
    slot.decoder->SetLowResolution(lowResolution);
    if (!slot.decoder->Start(avstreamcodec::VIDEO_CODEC_MPEG2, outputKind, false, 0, 0)) {
        LogDecoderError(slot.decoder->GetErrorString());
        return false;  // the slot stays in use until Clear
    }
    slot.callback = std::move(onDecoded);
    // Captures the index, not the decoder, so each call looks the slot up afresh and fails cleanly
    // once Clear has emptied it. It also holds a plain pointer to this object, so a copy of the
    // function must not be called after the object is gone.
    slot.getFrame = [this, streamIndex](std::uint8_t* destination, int size) {
        return GetVideoFrame(streamIndex, destination, size);
    };
    return true;
}

bool OmekMpegStreamIn::AddAudioOut(int streamIndex)
{
    if (streamIndex < 0 || streamIndex >= MAX_AUDIO_STREAMS) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          MPEG_IN_PATH "OmekMpegStreamIn - AddAudioOut(): stream_idx < 0 || stream_idx >= "
                                       "OmekMpegStreamIn::MAX_AUDIO_STREAMS");
        return false;
    }
    if (audio_decs_[streamIndex]) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          MPEG_IN_PATH "OmekMpegStreamIn - AddAudioOut(): audio_decs_[ stream_idx ].decoder");
        return false;
    }
    if (demux_) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          MPEG_IN_PATH "OmekMpegStreamIn - AddAudioOut(): audio not supported in demux mode");
        return false;
    }
    const int processors = vastrelon::Utilities::GetProcessorCount();
    // One processor is left free, within one to four threads: 1 processor gives 0, raised to 1; 4
    // give 3; 16 give 15, cut to 4.
    const int threads = std::clamp(processors - 1, 1, 4);
    audio_decs_[streamIndex].reset(new (std::nothrow) avstreamcodec::AudioDecoder(threads));
    if (!audio_decs_[streamIndex]) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          MPEG_IN_PATH "OmekMpegStreamIn::AddAudioOut - AddAudioOut failed: !audio_decs_[ stream_idx "
                                       "].decoder");
        return false;
    }
    // Samples come out as 16-bit signed. If Start fails the decoder stays in its slot, as with
    // video, and the index is in use until Clear.
    if (!audio_decs_[streamIndex]->Start(avstreamcodec::AUDIO_CODEC_MPEG, avstreamcodec::SAMPLE_S16, 0, 0)) {
        LogDecoderError(audio_decs_[streamIndex]->GetErrorString());
        return false;
    }
    return true;
}

// Muxed data is refused in every state, since nothing here can split it into streams.
bool OmekMpegStreamIn::PutVideoData(const std::uint8_t*, int)
{
    GlobalOmekLog.Log(OmekLogError, __LINE__,
                      MPEG_IN_PATH "OmekMpegStreamIn::PutVideoData - Sorry, ffavstream decoder can not decode muxed "
                                   "bitstreams!");
    return false;
}

// Feeds one packet and calls the callback at most once, before returning. Width and height are
// only checked to be positive; the size the callback gets is the decoder's own. Without flush, a
// packet that yields no picture yet still counts as success, and the callback is simply not
// called.
bool OmekMpegStreamIn::PutUnmuxedVideoData(int streamIndex, int width, int height, const std::uint8_t* data, int size,
                                           bool flush)
{
    if (demux_) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, MPEG_IN_PATH "OmekMpegStreamIn::PutUnmuxedVideoData - demux!");
        return false;
    }
    if (width <= 0 || height <= 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          MPEG_IN_PATH "OmekMpegStreamIn::PutUnmuxedVideoData - w <= 0 || h <= 0");
        return false;
    }
    if (streamIndex < 0 || streamIndex >= MAX_VIDEO_STREAMS) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          MPEG_IN_PATH "OmekMpegStreamIn::PutUnmuxedVideoData - stream idx out of bounds!");
        return false;
    }
    VideoSlot& slot = video_decs_[streamIndex];
    if (!slot.decoder) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, MPEG_IN_PATH "OmekMpegStreamIn::PutUnmuxedVideoData - no decoder!");
        return false;
    }
    avstreamcodec::VideoDecoder& decoder = *slot.decoder;
    if (decoder.DecodeAndQueue(size, data) != avstreamcodec::VideoDecoder::RESULT_OK) {
        LogDecoderError(decoder.GetErrorString());
        return false;
    }
    if (flush && data && size > 0) {
        // The same packet is fed again until a picture appears. With a limit of 4 the decoder sees
        // it at most five times, counting the first feed above; if the picture appears on the
        // second feed, the loop runs once. A flush that ends without a picture is a failure.
        for (int feeds = 0; !decoder.HasFrameDecoed() && feeds < kFlushFeeds; ++feeds) {
            if (decoder.DecodeAndQueue(size, data) != avstreamcodec::VideoDecoder::RESULT_OK) {
                LogDecoderError(decoder.GetErrorString());
                return false;
            }
        }
        if (!decoder.HasFrameDecoed()) {
            GlobalOmekLog.Log(OmekLogError, __LINE__,
                              MPEG_IN_PATH "OmekMpegStreamIn::PutUnmuxedVideoData - !decoder->HasFrameDecoed() during "
                                           "flush call!");
            return false;
        }
    }
    // Nothing here takes the picture out of the queue. That is the callback's part: it calls the
    // function it is given, with a buffer to fetch the picture or with null and size 0 to drop it.
    if (decoder.HasFrameDecoed()) {
        int w = 0, h = 0, bytes = 0;
        decoder.GetParameters(&w, &h, &bytes);
        slot.callback(streamIndex, w, h, slot.getFrame);
    }
    return true;
}

bool OmekMpegStreamIn::GetVideoFrame(int slot, std::uint8_t* destination, int size)
{
    // The index is not checked here because it comes from the function made in AddVideoOut, after
    // the range test there.
    avstreamcodec::VideoDecoder* decoder = video_decs_[slot].decoder.get();
    int w = 0, h = 0, bytes = 0;
    if (decoder)
        decoder->GetParameters(&w, &h, &bytes);
    // Dropped: the picture leaves the queue without a conversion.
    if (!destination && size == 0 && decoder && !demux_)
        return decoder->GetQueuedFrame(0, nullptr) == avstreamcodec::VideoDecoder::RESULT_OK;
    // The buffer must hold the whole picture as the decoder reports it: for 1036800 bytes, a
    // buffer of 1036799 is refused. A null destination with a size other than 0 is not a drop and
    // also ends here.
    if (!destination || !decoder || size < bytes) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          MPEG_IN_PATH "OmekMpegStreamIn::GetVideoFrame - !dest_buffer or size of dest_buffer too "
                                       "small!");
        return false;
    }
    if (demux_) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          MPEG_IN_PATH "OmekMpegStreamIn::GetVideoFrame - demux_=true but ffavstream codec has no "
                                       "demuxer. It can only decode elementary stream!");
        return false;
    }
    if (decoder->GetQueuedFrame(size, destination) != avstreamcodec::VideoDecoder::RESULT_OK) {
        LogDecoderError(decoder->GetErrorString());
        return false;
    }
    return true;
}

bool OmekMpegStreamIn::PutUnmuxedAudioData(int streamIndex, std::uint8_t* destination, int destinationSize,
                                           int& written, const std::uint8_t* data, int size)
{
    // Set before the checks, so a refused call reports 0 bytes and not a value left from an
    // earlier one.
    written = 0;
    if (demux_) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          MPEG_IN_PATH "OmekMpegStreamIn::PutUnmuxedAudioData - OmekMpegStreamIn::PutUnmuxedAudioData() "
                                       "- demux!");
        return false;
    }
    if (streamIndex < 0 || streamIndex >= MAX_AUDIO_STREAMS) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          MPEG_IN_PATH "OmekMpegStreamIn::PutUnmuxedAudioData - OmekMpegStreamIn::PutUnmuxedAudioData() "
                                       "- stream idx out of bounds!");
        return false;
    }
    if (!audio_decs_[streamIndex]) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          MPEG_IN_PATH "OmekMpegStreamIn::PutUnmuxedAudioData - OmekMpegStreamIn::PutUnmuxedAudioData() "
                                       "- no decoder_ex!");
        return false;
    }
    if (!audio_decs_[streamIndex]->Decode(destination, destinationSize, &written, data, size)) {
        LogDecoderError(audio_decs_[streamIndex]->GetErrorString());
        return false;
    }
    return true;
}
