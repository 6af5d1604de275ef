// avstreamcodec::MediaMuxer: writes already-coded MPEG-2 video and audio
// access units into a container through FFmpeg's muxers: MPEG transport
// stream (also as M2TS, 192-byte packets), MPEG program stream, GXF, FLV or
// MP4. Calling order: Init, the stream-adding calls, WriteHeader, packets,
// Close. Packet writes are serialised by a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct AVFormatContext;
struct AVStream;
struct AVCodecContext;

namespace avstreamcodec {

// The audio stream record (the audio encoder's parameters).
struct AudioEncodeParams {
    int codec = 0;         // 0, 1, 2 AAC; 3 AC-3; 4 MP2
    int sampleType = 0;    // not used here
    int sampleRate = 48000;
    int channels = 2;
    int bitRate = 192;     // kbit/s
};

class MediaMuxer {
public:
    // Container types.
    enum { MP4 = 0, MPEGTS = 1, M2TS = 2, MPEGPS = 3, GXF = 4, FLV = 5 };

    MediaMuxer();
    ~MediaMuxer();
    MediaMuxer(const MediaMuxer&) = delete;
    MediaMuxer& operator=(const MediaMuxer&) = delete;

    bool Init(const char* fileName, int containerType, int muxRate);
    int AddMpeg2VideoStream(int width, int height, double frameRate, int bitRate, int aspectX, int aspectY);
    int AddAudioStream(const AudioEncodeParams& params);
    // Writes the container header; false when the muxer refuses it (the
    // muxer is then marked started all the same, so Close ends the file).
    bool WriteHeader();
    // Time stamps and duration in the stream's codec time base.
    bool WriteAUPacket(int stream, std::int64_t dts, std::int64_t pts, int duration, int flags, int size,
                       const std::uint8_t* data);
    // Time stamps in 27 MHz units; the first packet fixes the time offset so
    // that the first picture is stamped with its temporal reference.
    virtual bool WriteMpegPacket(int stream, std::int64_t dts27, std::int64_t pts27, bool key, int size,
                                 const std::uint8_t* data);
    double GetStreamTime(int stream);
    void Close();

private:
    bool mStarted = false;
    int mNextStreamId = 481;
    bool mFirstPacket = true;
    std::int64_t mTimeOffset = 0;
    int mContainerType = 0;
    AVFormatContext* mpContext = nullptr;
    std::vector<AVStream*> mStreams;
    std::vector<AVCodecContext*> mCodecContexts;  // one per stream: codec parameters and time base
    std::mutex mWriteLock;
};

}  // namespace avstreamcodec
