// mediacodecs::MediaEncoderIf: the encoding side of the mediacodecs
// namespace. One object encodes a clip's video (H.264, MPEG-4 Part 2, MPEG-2
// or V210) and up to 32 audio streams (AAC, AC-3, MP2 or 24-bit PCM) and
// writes them interleaved into one container file (MP4, MPEG transport or
// program stream, GXF, FLV or AVI) through FFmpeg. Video and sound are kept in
// step by comparing the muxing times of the video stream and the first audio
// stream: whichever lags is encoded next.
//
// Calling order: Open; SetVideoParameters when there is video;
// SetAudioParameters when there is sound; InitMediaEncoder; then pictures and
// sound in any order (PutVideoFrame, PutAudioFrame or PutAudioFrame16 after
// the sample type); FinishEncoding or Close at the end; delete. Every
// operation returns a code (0 success) and logs a failure; a failing put
// clears the running flag, after which FinishEncoding does nothing. One
// object is driven by one thread; opening and closing run under the codec
// lock.
#pragma once

#include <cstdint>

namespace mediacodecs {

// Return codes of the media encoder.
enum MediaEncoderCode {
    ENC_OK = 0,
    ENC_NO_MEMORY = 1,
    ENC_VIDEO_STREAM = 3,          // video stream not created
    ENC_AUDIO_STREAM = 4,          // audio stream not created
    ENC_FILE = 5,                  // file not opened or its header not written
    ENC_AUDIO_OPEN = 6,            // audio encoder not opened
    ENC_NO_VIDEO_ENCODER = 7,
    ENC_VIDEO_OPEN = 8,            // video encoder not opened
    ENC_VIDEO = 9,                 // no video stream, or video encoding failed
    ENC_AUDIO = 10,                // no audio stream, or audio encoding failed
    ENC_AUDIO_WRITE = 11,          // audio frame set-up or audio packet write failed
    ENC_VIDEO_WRITE = 12,          // video packet write failed
    ENC_QUEUE_FULL = 13,           // video queue full
    ENC_SCALER = 14,               // scaler not created
    ENC_NO_AUDIO_ENCODER = 22,
    ENC_AUDIO_FRAME_SIZE = 23,     // audio frame size below 1
    ENC_PROFILE = 28,              // bad profile or pixel kind
    ENC_AUDIO_PARAMETERS = 29,     // bad audio parameters or sample rate not supported
    ENC_SAMPLE_FORMAT = 30,        // bad sample type or sample format
    ENC_NOTHING = 32,              // neither video nor audio requested
};

// Video parameter record.
struct MediaVideoParams {
    int codecKind = 4;         // 0 H.264, 1 MPEG-4 Part 2, 2 MPEG-2 video, 3 V210; others: no video
    int profile = 10;          // H.264: 0 baseline, 1 main, 2, 3 high, 4, 5 high 10, 6, 7 high 4:2:2, 8, 9 high 4:4:4
    int levelIndex = 17;       // 0..16 "1.0" .. "5.2"; others no level
    int chroma = 0;            // set by the caller; not read by the encoder
    int rateControl = 3;       // 0 bit rate; 1..10 crf 18..27; 11 constant quantiser; 12 lossless; others crf 20
    int speedPreset = 5;       // 0 "ultrafast" .. 9 "placebo", others "medium"
    int videoPreset = 12;      // 10 Blu-ray compatible H.264; others nothing special
    int inputPixelKind = 5;    // layout of the pictures given to PutVideoFrame (see InputPixelFormat)
    int width = 0;
    int height = 0;
    int bitRate = 0;           // kbit/s
    int maxBitRate = -1;       // kbit/s
    int gopSize = -1;          // frames
    double frameRate = 25.0;
    int aspectX = 0;
    int aspectY = 0;
    bool topFieldFirst = true;
    bool interlaced = false;
};

// Audio parameter record.
struct MediaAudioParams {
    int codecKind = 4;         // 0 AAC, 1 AC-3, 2 MP2, 3 PCM 24-bit little-endian; others no audio
    int sampleType = 0;        // 0 16-bit, 1 32-bit interleaved input
    int sampleRate = 0;
    int channels = 0;          // all channels of the input
    int channelsPerStream = 0;
    int bitRatePerStream = 128;  // kbit/s
};

// Input pixel kinds: 0 UYVY422; 1 and 5 YUV420P; 2 and 12 YUV422P10LE; 3 and
// 13 YUV444P10LE; 4 RGB24; 6 YUV422P; 7 YUV444P; 8 YUV420P9LE; 9
// YUV422P9LE; 10 YUV444P9LE; 11 YUV420P10LE; 14 YUV420P16LE; 15
// YUV422P16LE; 16 YUV444P16LE. The FFmpeg pixel format, -1 for others.
int InputPixelFormat(int pixelKind);

class MediaEncoderIf {
public:
    // Container types of Open.
    enum ContainerType { CONTAINER_MP4 = 0, CONTAINER_MPEGTS = 1, CONTAINER_MPEG = 2, CONTAINER_GXF = 3,
                         CONTAINER_FLV = 4, CONTAINER_AVI = 5 };

    virtual ~MediaEncoderIf() = default;
    virtual void SetVideoParameters(const MediaVideoParams& params) = 0;
    virtual void SetAudioParameters(const MediaAudioParams& params) = 0;
    // Creates streams and encoders, opens the file, writes the header.
    virtual int InitMediaEncoder() = 0;
    virtual int PutVideoFrame(int size, const std::uint8_t* picture) = 0;
    // Interleaved 32-bit samples (sample type 1).
    virtual int PutAudioFrame(int sampleFrames, const std::int32_t* samples) = 0;
    // Interleaved 16-bit samples (sample type 0).
    virtual int PutAudioFrame16(int sampleFrames, const std::int16_t* samples) = 0;
    // Drains everything and writes the trailer.
    virtual int FinishEncoding(int* framesWritten) = 0;
    // Finishes when still running and frees everything.
    virtual void Close() = 0;
    // FFmpeg's (process-wide) log level: below 1 quiet, 1 info, 2 and above verbose.
    virtual void SetLogLevel(int verbosity) = 0;

    // A media encoder writing fileName as the container type (1 "mpegts",
    // 2 "mpeg", 3 "gxf", 4 "flv", 5 "avi", others "mp4"); null on failure.
    static MediaEncoderIf* Open(const char* fileName, int containerType);
};

}  // namespace mediacodecs
