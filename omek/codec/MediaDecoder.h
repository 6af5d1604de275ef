// mediacodecs: frame-accurate random access to any file that FFmpeg can
// demultiplex and decode (MPEG program, transport and elementary streams,
// MP4 and MOV, MXF, GXF, AVI, ...). A format module asks one of three
// factories for an object behind one of three interfaces:
//
// - VideoDecoderIf: decoded video frames by frame number in one of the
//   OutputPixelFormat layouts, with a read-ahead thread for forward and
//   reverse play within a play range;
// - AudioDecoderIf: decoded audio by sample number as interleaved 16- or
//   32-bit PCM, every audio stream of the best stream's sample rate merged
//   into one multi-channel signal (stream after stream, in file order);
// - VideoStreamParserIf: the compressed access units of the best video
//   stream by frame number, without decoding.
//
// Frame numbers come from presentation time stamps rounded to the nearest
// frame (sample numbers likewise). Files whose time stamps are discontinuous
// (transport streams) are positioned by byte searches, the others by time
// stamp. Every object keeps the code of its last failure; GetErrorString
// gives its text. Objects are used by one thread at a time; the only other
// thread that touches one is its own read-ahead thread.
#pragma once

#include <cstdint>
#include <string>

namespace mediacodecs {

// Error codes. Codes without a text of their own ("Unknown Error"): 13 a
// frame was not delivered (buffer too small, no free buffer, decoding
// failed), 33 no key frame found, 34 frame not found, 35 no further packet.
enum MediaDecoderCode {
    DEC_OK = 0,
    DEC_NO_MEMORY = 1,
    DEC_NO_STREAM = 2,
    DEC_NOT_DELIVERED = 13,
    DEC_SCALER = 14,
    DEC_OPEN_FILE = 15,
    DEC_STREAM_INFO = 16,
    DEC_NO_VIDEO_DECODER = 17,
    DEC_VIDEO_DECODER_OPEN = 18,
    DEC_NO_AUDIO_DECODER = 19,
    DEC_AUDIO_DECODER_OPEN = 20,
    DEC_NULL_POINTER = 21,
    DEC_AUDIO_CODEC_RATE = 22,
    DEC_AUDIO_FRAME_SIZE = 23,
    DEC_NO_VIDEO_NO_AUDIO = 24,
    DEC_NO_AUDIO_NO_VIDEO = 25,
    DEC_VIDEO_ONLY = 26,
    DEC_AUDIO_ONLY = 27,
    DEC_VIDEO_PARAMETERS = 28,
    DEC_AUDIO_PARAMETERS = 29,
    DEC_SAMPLE_FORMAT = 30,
    DEC_NO_AUDIO_DECODED = 31,
    DEC_NO_KEY_FRAME = 33,
    DEC_FRAME_NOT_FOUND = 34,
    DEC_NO_PACKET = 35,
    DEC_NO_VIDEO_DECODED = 36,
    DEC_PIXEL_FORMAT = 38,
};

// The text of a code ("Unknown Error" for codes without one).
const char* GetErrorString(int code);

// Output pixel formats of the video decoder. Conversion targets (FFmpeg
// names): 0 UYVY422, 1 and 5 YUV420P, 2 and 12 YUV422P10LE, 3 and 13
// YUV444P10LE, 4 RGB24, 6 YUV422P, 7 YUV444P, 8 YUV420P9LE, 9 YUV422P9LE,
// 10 YUV444P9LE, 11 YUV420P10LE, 14 YUV420P16LE, 15 YUV422P16LE, 16
// YUV444P16LE, 17 V210 (through YUV422P10LE), 19 RGBA, 20 BGR24, 21 BGRA.
// 18 (r210) and 22 (YUYV) are raw pictures passed through only. 23 takes
// what suits the stream (see CreateVideoDecoder).
enum OutputPixelFormat {
    OutUyvy8 = 0,
    OutYuv420p = 1,
    OutYuv422p10 = 2,
    OutYuv444p10 = 3,
    OutRgb24 = 4,
    OutYuv420pAlt = 5,
    OutYuv422p = 6,
    OutYuv444p = 7,
    OutYuv420p9 = 8,
    OutYuv422p9 = 9,
    OutYuv444p9 = 10,
    OutYuv420p10 = 11,
    OutYuv422p10Alt = 12,
    OutYuv444p10Alt = 13,
    OutYuv420p16 = 14,
    OutYuv422p16 = 15,
    OutYuv444p16 = 16,
    OutV210 = 17,
    OutR210 = 18,
    OutRgba = 19,
    OutBgr24 = 20,
    OutBgra = 21,
    OutYuyv8 = 22,
    OutAsDecoded = 23,
};

// Flags word of a delivered frame.
enum FrameFlags {
    FRAME_INTERLACED = 0x1,
    FRAME_TOP_FIELD_FIRST = 0x2,  // only with FRAME_INTERLACED
    FRAME_I = 0x4,
    FRAME_P = 0x8,
    FRAME_B = 0x10,
    FRAME_S = 0x20,
    FRAME_SI = 0x40,
    FRAME_SP = 0x80,
    FRAME_BI = 0x100,
    FRAME_KEY = 0x200,
    FRAME_RAW = 0x204,  // a raw picture passed through without decoding
};

// Play modes of the frame and sample requests.
enum PlayMode { PLAY_SINGLE = 1, PLAY_FORWARD = 2, PLAY_REVERSE = 3 };

class VideoDecoderIf {
public:
    virtual ~VideoDecoderIf() = default;
    // The clip as established at construction. profileCode: the H.264
    // profile (0 Baseline, 1 Main, 2 Extended, 3 High, 4 High 10, 5 High 10
    // Intra, 6 High 4:2:2, 7 High 4:2:2 Intra, 8 High 4:4:4, 9 High 4:4:4
    // Intra, 10 other or not H.264); pixelFormat: the output format.
    virtual void GetInfo(std::string& containerName, std::string& codecName, double& durationSeconds,
                         int& bitRateKbps, int& videoStreamCount, int& audioStreamCount, int& width, int& height,
                         double& frameRate, std::int64_t& frameCount, int& aspectNum, int& aspectDen,
                         int& firstFrameFlags, int& profileCode, int& pixelFormat) = 0;
    // Copies frame frameNumber (clamped into the clip) into destination. On
    // entry modeAndFlags is the play mode (PLAY_FORWARD and PLAY_REVERSE
    // start or keep the read-ahead thread, anything else is a single
    // access); on success it receives the frame's flags word.
    virtual bool GetFrame(std::int64_t frameNumber, int& modeAndFlags, int bufferSize, char* destination) = 0;
    // Bytes of one delivered frame.
    virtual int GetFrameSize() = 0;
    // What the container states (not what was measured); outputs are left
    // alone when it states nothing.
    virtual void GetStreamTiming(double& frameRate, double& durationSeconds, std::int64_t& frameCount) = 0;
    // The range within which forward and reverse play wrap around; endFrame
    // is exclusive. By default the whole clip.
    virtual void SetPlayRange(std::int64_t firstFrame, std::int64_t endFrame) = 0;
};

class AudioDecoderIf {
public:
    virtual ~AudioDecoderIf() = default;
    virtual void GetInfo(std::string& containerName, std::string& codecName, double& durationSeconds,
                         int& bitRateKbps, int& audioStreamCount, std::int64_t& sampleCount, int& channels,
                         int& sampleRate, int& bytesPerSampleFrame, int& is32Bit, int& bitsPerSample) = 0;
    // count sample frames from firstSample on, interleaved, into
    // destination (the samples of the clip only: fewer at its end).
    // bytesWritten receives what was delivered. mode: PLAY_FORWARD continues
    // where the previous read ended and reads ahead; PLAY_REVERSE delivers
    // silence; anything else is a single access. A decoder gives the sample
    // width it was created for only.
    virtual bool GetSamples16(std::int64_t firstSample, int count, int mode, int& bytesWritten,
                              std::int16_t* destination) = 0;
    virtual bool GetSamples32(std::int64_t firstSample, int count, int mode, int& bytesWritten,
                              std::int32_t* destination) = 0;
    // What the container states.
    virtual void GetStreamTiming(double& durationSeconds, std::int64_t& sampleCount) = 0;
    // The sample count stops at a place the disk refused, with nothing of
    // the stream read behind it: what lies beyond the count is not known to
    // be silence.
    virtual bool SoundEndRefused() const { return false; }
};

class VideoStreamParserIf {
public:
    // The key-frame access unit at or before frameNumber.
    virtual bool GetKeyFrame(std::int64_t frameNumber, int bufferSize, void* destination,
                             std::int64_t& keyFrameNumber, int& length) = 0;
    // The access unit numbered frameNumber in presentation order (or, with
    // presentationOrder false, decoding order); otherOrderNumber receives its
    // number in the other order.
    virtual bool GetFrame(std::int64_t frameNumber, int bufferSize, void* destination, int& length,
                          std::int64_t& otherOrderNumber, bool presentationOrder) = 0;
    // The next access unit from the current read position; frameNumber
    // receives its presentation number.
    virtual bool ReadNextFrame(std::int64_t& frameNumber, int bufferSize, void* destination, int& length) = 0;
    virtual int GetLastError() = 0;
    virtual ~VideoStreamParserIf() = default;
};

// The factories run the one-time FFmpeg set-up; the caller owns (and
// deletes) what they return. errorCode receives the object's code.
//
// Video: threadCount below 1 becomes 1, bufferCount below 1 becomes 16;
// with openOnly the buffer count is 3 and the decoder is neither positioned
// nor preloaded. A clip that fits into the buffers is decoded completely at
// once. On code 27 (the file has audio only) the object is returned for the
// caller to delete; any other failure gives null.
VideoDecoderIf* CreateVideoDecoder(const char* fileName, std::int64_t fileSize, int threadCount, int pixelFormat,
                                   int bufferCount, int* errorCode, bool openOnly);
// Audio: threadCount is clamped to 1..4; sampleFormat 0 gives 16-bit, 1
// 32-bit samples. On code 26 (video only) the object is returned for the
// caller to delete; any other failure gives null.
AudioDecoderIf* CreateAudioDecoder(const char* fileName, std::int64_t fileSize, int threadCount, int* errorCode,
                                   int sampleFormat);
// Parser: framesPerSeekStep sizes the backward byte-search steps. Any
// failure gives null.
VideoStreamParserIf* CreateVideoStreamParser(const char* fileName, std::int64_t fileSize, int* errorCode,
                                             int framesPerSeekStep);

}  // namespace mediacodecs
