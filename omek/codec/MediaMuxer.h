// avstreamcodec::MediaMuxer: writes already-encoded MPEG-2 video and audio
// access units into a container file through FFmpeg's muxers: MPEG transport
// stream (also as M2TS with 4-byte time codes), MPEG program stream, GXF, FLV
// or MP4. It adds the streams, writes the header, converts the callers' time
// stamps into each stream's time base and interleaves the packets.
//
// Calling order: Init, the stream-adding calls, WriteHeader, packets, Close.
// Packet writes from several threads (a video encoder's callback thread and
// the audio path) are serialised by the write lock; stream set-up and Close
// run on the owner's thread. Failures are logged and returned as false or -1;
// packets are refused until the header has been written.
#pragma once

#include "omek/codec/AudioEncoder.h"
#include "platform/ffio/LayerAvio.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVStream;

namespace avstreamcodec {

class MediaMuxer {
public:
    // Container types.
    enum ContainerType { MUX_MP4 = 0, MUX_MPEGTS = 1, MUX_M2TS = 2, MUX_MPEG = 3, MUX_GXF = 4, MUX_FLV = 5 };

    MediaMuxer();
    ~MediaMuxer();
    MediaMuxer(const MediaMuxer&) = delete;
    MediaMuxer& operator=(const MediaMuxer&) = delete;

    // Opens the file for the container type; a mux rate above 1 sets the
    // transport stream's "muxrate".
    bool Init(const char* fileName, int containerType, int muxRate);
    // Stream index, -1 on failure. The frame rate gives the codec time base
    // of the stream's time stamps: 1/rate, 1001/(n*1000) for the NTSC
    // rates, 1/25 when not above 0.
    int AddMpeg2VideoStream(int width, int height, double frameRate, int bitRate, int aspectX, int aspectY);
    // Stream index, -1 on failure (codec kind above 4); time base 1/rate.
    int AddAudioStream(const AudioEncoderParams& record);
    // Writes the container header; false (logged) when it fails, and then no
    // packet and no trailer is written.
    bool WriteHeader();
    // Time stamps and duration in the stream's codec time base; FFmpeg's
    // "none" time stamp passes through unchanged.
    bool WriteAUPacket(int streamIndex, std::int64_t dts, std::int64_t pts, int duration, int flags, int size,
                       const std::uint8_t* data);
    // Time stamps in 27 MHz units; the first packet fixes the offset that
    // stamps the first picture with its temporal reference.
    bool WriteMpegPacket(int streamIndex, std::int64_t dts27, std::int64_t pts27, bool keyFrame, int size,
                         const std::uint8_t* data);
    // The stream's muxing time in seconds (end of the last packet written).
    double GetStreamTime(int streamIndex);
    // The codec time base of a stream.
    bool GetCodecTimeBase(int streamIndex, int* num, int* den) const;
    // Writes the trailer when the header was written, closes the file and
    // frees everything; false (logged) when the trailer or a write of the
    // file failed.
    bool Close();

    bool IsStarted() const { return mStarted; }

private:
    AVStream* StreamAt(int index, const char* operation);
    bool Write(AVStream* stream, struct AVPacket* packet, const char* operation);

    bool mStarted = false;
    int mNextStreamId = 481;
    bool mFirstPacket = true;
    std::int64_t mTimeOffset = 0;
    int mContainerType = 0;
    qemffio::LayerAvio mFile;  // the file, through the media I/O layer
    AVFormatContext* mpContext = nullptr;
    bool mFileOpen = false;
    struct Stream {
        AVStream* stream;
        int tbNum, tbDen;  // codec time base
    };
    std::vector<Stream> mStreams;
    std::mutex mWriteLock;
};

}  // namespace avstreamcodec
