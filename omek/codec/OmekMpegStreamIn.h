// OmekMpegStreamIn: turns the MPEG-1/2 preview stream of a channel into
// pictures and sound. The decoder thread feeds it the video and audio parts
// of each received packet; it owns up to 16 video and 8 audio decoders and
// calls a per-stream callback whenever a picture is ready, handing it a
// function that copies the picture into the caller's buffer.
//
// Only elementary streams are decoded (the engine's "unmuxed" layout):
// multiplexed input is refused. Used by one thread; Stop may be called from
// another one to release threads that wait in a decoder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace avstreamcodec {
class AudioDecoder;
class VideoDecoder;
}  // namespace avstreamcodec

class OmekMpegStreamIn {
public:
    enum { MAX_VIDEO_STREAMS = 16, MAX_AUDIO_STREAMS = 8 };

    // Pixel formats of AddVideoOut (FourCC values, first character highest).
    static constexpr std::uint32_t PixelBGRA = 0x42475241;  // 'BGRA': 32-bit BGRA
    static constexpr std::uint32_t PixelBGR3 = 0x42475233;  // 'BGR3': 24-bit BGR
    static constexpr std::uint32_t PixelUYVY = 0x55595659;  // 'UYVY': delivered as 24-bit BGR
    // 'I420': planar 4:2:0 as the decoder makes it (Y, then Cb and Cr at half
    // width and height, rounded up), copied without conversion.
    static constexpr std::uint32_t PixelI420 = 0x49343230;

    // Copies the next decoded picture of its stream into (destination, size);
    // (null, 0) drops it unconverted.
    using GetFrame = std::function<bool(std::uint8_t* destination, int size)>;
    // Called on the feeding thread when a picture is ready: (stream index,
    // width, height, getFrame).
    using OnDecoded = std::function<void(int stream, int width, int height, const GetFrame& getFrame)>;

    OmekMpegStreamIn();
    ~OmekMpegStreamIn();
    OmekMpegStreamIn(const OmekMpegStreamIn&) = delete;
    OmekMpegStreamIn& operator=(const OmekMpegStreamIn&) = delete;

    // Clears everything; demux = true is refused (the object stays in demux
    // mode, where every feed fails). mpegVersion is not used: the video
    // decoders always open the MPEG-2 codec, which decodes MPEG-1 too.
    bool Init(int mpegVersion, bool demux);
    // lowResolution: the decoder's reduced-resolution level (pictures at
    // their size / 2^level; see avstreamcodec::VideoDecoder).
    bool AddVideoOut(int streamIndex, OnDecoded onDecoded, std::uint32_t pixelFormat, int lowResolution = 0);
    bool AddAudioOut(int streamIndex);

    // Multiplexed input: always refused.
    bool PutVideoData(const std::uint8_t* data, int size);
    // Decodes one elementary video packet; with flush, a packet that yields
    // no picture is fed again (a few times at most) until one comes out.
    bool PutUnmuxedVideoData(int streamIndex, int width, int height, const std::uint8_t* data, int size, bool flush);
    // Decodes one elementary audio packet into destination; written = bytes.
    bool PutUnmuxedAudioData(int streamIndex, std::uint8_t* destination, int destinationSize, int& written,
                             const std::uint8_t* data, int size);

    // Tells every decoder to quit (waking its waiters); they stay in place.
    void Stop();
    // Drops what every decoder holds of the stream so far (pictures and
    // sound in flight, reference pictures), keeping the decoders and their
    // buffers for a stream that starts anew with the same set-up.
    void Flush();
    // Deletes every decoder; back to the initial state.
    void Clear();

private:
    struct VideoSlot {
        std::unique_ptr<avstreamcodec::VideoDecoder> decoder;
        OnDecoded callback;
        GetFrame getFrame;
    };

    bool GetVideoFrame(int slot, std::uint8_t* destination, int size);

    VideoSlot video_decs_[MAX_VIDEO_STREAMS];
    std::unique_ptr<avstreamcodec::AudioDecoder> audio_decs_[MAX_AUDIO_STREAMS];
    bool demux_ = true;
};
