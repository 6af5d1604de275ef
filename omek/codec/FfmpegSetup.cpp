/*
 * Sets FFmpeg up once per process and provides the codec lock, the log callback and the error
 * texts. initFfmpegOnce installs ffmpegLogCallback, which builds one line of text and files it
 * under the type that ffmpegLogType picks. Set-up and closeCodecLocked share the same lock, while
 * GetErrorString only reads its table.
 */
#include "omek/codec/AvStreamCodec.h"

#include "platform/qemlog/OmekLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<bool> gInitialised{false};

// Indexed directly by ErrorCode, so a new code needs its text at the same position.
const char* const kErrorTexts[] = {
    "Successful.",
    "Memory allocation failed. Null pointer returned.",
    "Unknown codec ID or undeinfed codec type.",
    "Failed to find the video codec.",
    "Failed to open the video codec.",
    "Failed to find the audio codec.",
    "Failed to open the audio codec.",
    "Error by encoding video frame.",
    "Error by encoding audio sample frame.",
    "Failed to write encoded video data.",
    "Failed to write encoded audio data.",
    "Error by decoding video frame.",
    "Error by decoding audio sample frame.",
    "Unknown/undefined/unsupported pixel format.",
    "Unknown/undefined/unsupported sample format.",
    "Failed to set up pixel convertion context.",
    "Null pointer error.",
    "Codec has not been initialized/started yet.",
    "Failed to allocate/set the codec context.",
    "Failed to initialize the codec context.",
    "Wrong data type for sampler buffer.",
    "Buffer overflow.",
    "Decoder parameter error.",
    "Decoder has quitted and stopped working.",
    "Unsupported sample data format.",
    "No data available.",
    "Invalid AV parameters.",
    "Invalid/Unsupported video size.",
    "Unknown/Unsupported Profile.",
    "Failed to add audio/video stream.",
    "Invalid sample frame size for one AU encoding. Failed to retrieve the right value.",
    "Invalid extra sample pointers for audio data with large channel number.",
    "The channel number is too large to deal with.",
    "The encoded frame size is larger than the given limit by CBR/CBG coding (e.g. XAVCIntra).",
    "Invalid or unsupported video frame rate.",
};

}  // namespace

// Being recursive, the lock lets a thread that already holds it call initFfmpegOnce or
// closeCodecLocked without blocking itself.
std::recursive_mutex& ffmpegCodecLock()
{
    static std::recursive_mutex lock;
    return lock;
}

void initFfmpegOnce()
{
    // The usual case takes no lock. The acquire load pairs with the release store below, so a
    // thread that sees true also sees the finished set-up.
    if (gInitialised.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::recursive_mutex> guard(ffmpegCodecLock());
    // Asked again because another thread may have done the set-up while this one waited for the
    // lock.
    if (gInitialised.load(std::memory_order_relaxed))
        return;
    av_log_set_callback(&ffmpegLogCallback);
    // FFmpeg's default callback is what applies this level; a callback installed by the program
    // still gets the messages and must filter them itself.
    av_log_set_level(AV_LOG_QUIET);
    // FFmpeg 5 registers its codecs by itself: nothing else to set up.
    gInitialised.store(true, std::memory_order_release);
}

int closeCodecLocked(AVCodecContext* context)
{
    std::lock_guard<std::recursive_mutex> guard(ffmpegCodecLock());
    return avcodec_close(context);
}

void ffmpegLogCallback(void* object, int level, const char* format, va_list arguments)
{
    // Trace lines (AV_LOG_TRACE) are FFmpeg's developer tracing, compiled
    // out of the releases the callback was written for: the MPEG muxers
    // write several per packet, which flooded the log and cost a tenth of
    // a transwrap's time.
    if (level >= AV_LOG_TRACE)
        return;
    // The search runs on the unexpanded format string, so words that arrive through an argument do
    // not cause a drop.
    if (!format || std::strstr(format, "incorrect frame size") || std::strstr(format, "buffer underflow"))
        return;
    char text[4096];
    int n = std::snprintf(text, sizeof text, "Omek ffmpeg log: ");
    if (object) {
        // By FFmpeg's convention a logging object starts with a pointer to its AVClass, which can
        // name the object.
        const AVClass* avClass = *static_cast<const AVClass* const*>(object);
        if (avClass && avClass->item_name) {
            const int added = std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "[ %s ] ",
                                            avClass->item_name(object));
            if (added > 0)
                n += added;
            // snprintf returns the length it wanted, not what it wrote. A result of 5000 is cut to
            // 4095, which leaves one byte for the terminator; otherwise the remaining size below
            // would wrap to a huge value.
            if (n >= static_cast<int>(sizeof text))
                n = sizeof text - 1;
        }
    }
    std::vsnprintf(text + n, sizeof text - static_cast<size_t>(n), format, arguments);
    const size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n')
        text[length - 1] = '\0';
    GlobalOmekLog.Log(ffmpegLogType(level), level, text);
}

// Smaller levels are more serious, so the tests must run upwards. AV_LOG_WARNING (24) fails the
// first test against AV_LOG_ERROR (16) and stops at the second.
unsigned ffmpegLogType(int level)
{
    // Panic, fatal and error are failures; the rest says what FFmpeg does
    // (a format chosen, a stream found), not that something went wrong.
    if (level <= AV_LOG_ERROR)
        return OmekLogError;
    if (level <= AV_LOG_WARNING)
        return OmekLogWarning;
    if (level <= AV_LOG_INFO)
        return OmekLogInfo;
    if (level <= AV_LOG_VERBOSE)
        return OmekLogTrace;
    return OmekLogDebug;
}

namespace avstreamcodec {

const char* GetErrorString(int code)
{
    // The bound comes from the table itself: with 35 texts, 34 is the last valid code and 35 is
    // unknown.
    if (code < 0 || code >= static_cast<int>(sizeof kErrorTexts / sizeof kErrorTexts[0]))
        return "Unknown Error";
    return kErrorTexts[code];
}

}  // namespace avstreamcodec
