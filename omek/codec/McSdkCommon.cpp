/*
 * Turns the SDK's printf-style error calls into a process-wide last text and a per-clip first
 * text, and works out sequence header codes. The SDK looks up its allocator and printer by name
 * through McSdkGetResource, and McSdkErrorPrintf then files each text. The clip being served is a
 * thread-local pointer, so threads driving different clips do not mix their errors, while the last
 * text and the per-clip copies share one state object behind one mutex. A clip must be cleared
 * with McSdkClearCurrentClip before it goes away, since the copies are keyed by its address.
 */
#include "omek/codec/McSdkCommon.h"

#include "omek/codec/OmekCodecLog.h"
#include "omek/io/omek_io.h"
#include "platform/sdk/mpegsdk/mpeg_video_enc.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

struct PrinterState {
    std::mutex lock;
    char text[2048] = {0};
    // The clip's mpErrorMessage points into these strings; map nodes do not move, so the pointer
    // holds while other clips come and go.
    std::map<OmekIo*, std::string> kept;  // the SDK text each clip received
};

PrinterState& State()
{
    static PrinterState state;
    return state;
}

thread_local OmekIo* tCurrentClip = nullptr;

void* Allocate(std::size_t size)
{
    return std::malloc(size);
}

void Release(void* block)
{
    std::free(block);
}

}  // namespace

void* McSdkGetResource(const char* name)
{
    if (!name)
        return nullptr;
    if (std::strcmp(name, "malloc") == 0)
        return reinterpret_cast<void*>(&Allocate);
    if (std::strcmp(name, "free") == 0)
        return reinterpret_cast<void*>(&Release);
    if (std::strcmp(name, "err_printf") == 0)
        return reinterpret_cast<void*>(&McSdkErrorPrintf);
    return nullptr;
}

void McSdkErrorPrintf(const char* format, ...)
{
    if (!format)
        return;
    char text[2048];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    PrinterState& state = State();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        std::memcpy(state.text, text, sizeof text);
        OmekIo* clip = tCurrentClip;
        // A message the clip already carries stays, so the first cause is not hidden by the errors
        // that follow from it.
        if (clip && !clip->mpErrorMessage) {
            auto& kept = state.kept[clip];
            kept = text;
            clip->mpErrorMessage = kept.c_str();
        }
    }
    GlobalOmekLog.Logf(OmekLogTrace, 0, "%s", text);
}

void McSdkLastError(char* out, int size)
{
    if (!out || size <= 0)
        return;
    PrinterState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    std::snprintf(out, static_cast<std::size_t>(size), "%s", state.text);
}

void McSdkSetCurrentClip(OmekIo* clip)
{
    std::lock_guard<std::mutex> guard(State().lock);
    tCurrentClip = clip;
}

void McSdkClearCurrentClip(OmekIo* clip)
{
    PrinterState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (tCurrentClip == clip)
        tCurrentClip = nullptr;
    auto found = state.kept.find(clip);
    if (found != state.kept.end()) {
        // The message is withdrawn only when it is the copy kept here, and before the erase frees
        // its characters; a text set elsewhere stays.
        if (clip && clip->mpErrorMessage == found->second.c_str())
            clip->mpErrorMessage = nullptr;
        state.kept.erase(found);
    }
}

OmekIo* McSdkCurrentClip()
{
    return tCurrentClip;
}

McSdkErrorScope::McSdkErrorScope(OmekIo* clip) : mpPrevious(tCurrentClip)
{
    tCurrentClip = clip;
}

McSdkErrorScope::~McSdkErrorScope()
{
    tCurrentClip = mpPrevious;
}

bool McSdkIsMpeg1Type(int type)
{
    return mpegIsMpeg1Type(type) != 0;
}

bool McSdkIsMpeg2Type(int type)
{
    return mpegIsMpeg2Type(type) != 0;
}

int McSdkAspectRatioCode(int type, double pixelAspect, int width, int height)
{
    if (width <= 0 || height <= 0)
        return 1;
    if (McSdkIsMpeg2Type(type)) {
        // The picture's shape: 1440 x 1080 with pixels of 4/3 gives 1.78, hence code 3.
        const double d = pixelAspect * width / height;
        if (d > 2.2 && d < 2.22)
            return 4;
        if (d > 1.76 && d < 1.8)
            return 3;
        if (d > 1.32 && d < 1.34)
            return 2;
        return 1;
    }
    if (McSdkIsMpeg1Type(type)) {
        if (pixelAspect <= 0)
            return 1;
        const double r = 10000.0 / pixelAspect;
        static const struct {
            double limit;
            int code;
        } steps[] = {{12015, 14}, {11575, 13}, {10950, 12}, {10695, 11}, {10255, 10}, {9815, 9}, {9157, 8},
                     {8935, 7},   {8437, 6},   {8055, 5},   {7615, 4},   {7031, 3},   {6735, 2}};
        // The limits fall, so the first one reached decides: an aspect of 1.25 gives 8000, which
        // misses 8055 and reaches 7615, code 4.
        for (const auto& step : steps)
            if (r >= step.limit)
                return step.code;
        return 1;
    }
    return 1;
}
