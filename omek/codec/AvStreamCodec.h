// The base of every FFmpeg-based piece of the media library: one-time FFmpeg
// set-up, the process-wide codec lock, the FFmpeg log callback, the error
// codes of the avstreamcodec classes and their shared enumerations.
#pragma once

#include <cstdarg>
#include <mutex>

struct AVCodecContext;

// Initialises FFmpeg once per process (log callback, quiet log level); safe
// to call from several threads at once. Every codec object calls it.
void initFfmpegOnce();
// The process-wide recursive lock held around every codec open and close.
std::recursive_mutex& ffmpegCodecLock();
// Closes a codec context under the codec lock; FFmpeg's result.
int closeCodecLocked(AVCodecContext* context);
// The FFmpeg log callback: routes FFmpeg messages into the media library log
// (at the type of their level, ffmpegLogType, with the FFmpeg level as
// number) with the prefix "Omek ffmpeg log: "; messages about "incorrect
// frame size" or "buffer underflow" are dropped, and so are trace lines.
void ffmpegLogCallback(void* object, int level, const char* format, va_list arguments);
// The media-library log type of an av_log level: panic, fatal and error a
// failure (64), warning a warning (32), info information (128), verbose a
// trace (256), debug a debug line (512).
unsigned ffmpegLogType(int level);

namespace avstreamcodec {

// Error codes of the avstreamcodec classes.
enum ErrorCode {
    ERR_SUCCESS = 0,
    ERR_NO_MEMORY = 1,
    ERR_UNKNOWN_CODEC = 2,
    ERR_VIDEO_CODEC_NOT_FOUND = 3,
    ERR_VIDEO_CODEC_OPEN = 4,
    ERR_AUDIO_CODEC_NOT_FOUND = 5,
    ERR_AUDIO_CODEC_OPEN = 6,
    ERR_ENCODE_VIDEO = 7,
    ERR_ENCODE_AUDIO = 8,
    ERR_WRITE_VIDEO = 9,
    ERR_WRITE_AUDIO = 10,
    ERR_DECODE_VIDEO = 11,
    ERR_DECODE_AUDIO = 12,
    ERR_PIXEL_FORMAT = 13,
    ERR_SAMPLE_FORMAT = 14,
    ERR_SCALER = 15,
    ERR_NULL_POINTER = 16,
    ERR_NOT_STARTED = 17,
    ERR_CODEC_CONTEXT = 18,
    ERR_CODEC_CONTEXT_INIT = 19,
    ERR_SAMPLE_BUFFER_TYPE = 20,
    ERR_BUFFER_OVERFLOW = 21,
    ERR_DECODER_PARAMETER = 22,
    ERR_QUIT = 23,
    ERR_SAMPLE_DATA_FORMAT = 24,
    ERR_NO_DATA = 25,
    ERR_AV_PARAMETERS = 26,
    ERR_VIDEO_SIZE = 27,
    ERR_PROFILE = 28,
    ERR_ADD_STREAM = 29,
    ERR_FRAME_SIZE = 30,
    ERR_EXTRA_SAMPLES = 31,
    ERR_CHANNELS = 32,
    ERR_CBR_LIMIT = 33,
    ERR_FRAME_RATE = 34,
};

// The text of an error code ("Unknown Error" for codes outside 0..34).
const char* GetErrorString(int code);

// Video codec kinds.
enum VideoCodecKind { VIDEO_CODEC_H264 = 0, VIDEO_CODEC_MPEG4 = 1, VIDEO_CODEC_MPEG2 = 2 };

// Layouts of pictures handed to or taken from the caller.
enum VideoPixelKind {
    VIDEO_PIXEL_UYVY = 0,
    VIDEO_PIXEL_RGB24 = 1,
    VIDEO_PIXEL_BGR24 = 2,
    VIDEO_PIXEL_BGRA = 3,
    VIDEO_PIXEL_V210 = 4,
    VIDEO_PIXEL_YUV422P10_BE32 = 5,
    VIDEO_PIXEL_UYVY16 = 6,
    VIDEO_PIXEL_YUV420P = 7,
    VIDEO_PIXEL_YUV422P10 = 8,
    VIDEO_PIXEL_UNDEFINED = 9,
};

// Audio codec kinds.
enum AudioCodecKind {
    AUDIO_CODEC_AAC = 0,
    AUDIO_CODEC_AAC_ADTS = 1,
    AUDIO_CODEC_AAC_LATM = 2,
    AUDIO_CODEC_AC3 = 3,
    AUDIO_CODEC_MPEG = 4,
    AUDIO_CODEC_S302M = 5,
    AUDIO_CODEC_PCM_BLURAY = 6,
    AUDIO_CODEC_PCM_DVD = 7,
    AUDIO_CODEC_PCM_S16LE = 8,
    AUDIO_CODEC_PCM_S16BE = 9,
    AUDIO_CODEC_PCM_S24LE = 10,
    AUDIO_CODEC_PCM_S24BE = 11,
};

// Sample types of the caller's audio: interleaved signed 16 or 32 bits.
enum SampleType { SAMPLE_S16 = 0, SAMPLE_S32 = 1 };

}  // namespace avstreamcodec
