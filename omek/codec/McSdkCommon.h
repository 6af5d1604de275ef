// What the MPEG writer and reader, the MPEG clip module and the MPEG-2 codec
// wrappers share around the MPEG codec SDK (platform/sdk/mpegsdk): the
// resource callback every SDK object is given with its error printer, the
// video type families, the aspect ratio code of a sequence header and the
// access-unit information record (mpeg_au_info of the SDK).
//
// SDK error texts go to the clip that is current on the calling thread: a
// clip registers itself with McSdkSetCurrentClip when its SDK objects are
// made and drives them from its own thread; McSdkErrorScope makes a clip
// current for a stretch of calls. A clip keeps its own copy of the first SDK
// text it received, so a later error of another clip never changes it.
#pragma once

#include "platform/sdk/mpegsdk/mpeg_bufstream.h"
#include "platform/sdk/mpegsdk/mpeg_sdk.h"

class OmekIo;

// The resource callback: "malloc", "free" and "err_printf"; null otherwise.
void* McSdkGetResource(const char* name);
// The error printer: formats at most 2048 characters, keeps the text in the
// process-wide buffer, gives it to the current clip when that clip has no
// error message yet, and logs it (type 256).
void McSdkErrorPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The last text the error printer formatted (a copy).
void McSdkLastError(char* out, int size);

// Makes clip the calling thread's current clip; ClearCurrentClip forgets it
// (on every thread) and drops its kept text. Both under the printer's lock.
void McSdkSetCurrentClip(OmekIo* clip);
void McSdkClearCurrentClip(OmekIo* clip);
// The calling thread's current clip, or null.
OmekIo* McSdkCurrentClip();

// Makes a clip current on this thread for the object's lifetime and then
// restores the one before.
class McSdkErrorScope {
public:
    explicit McSdkErrorScope(OmekIo* clip);
    ~McSdkErrorScope();
    McSdkErrorScope(const McSdkErrorScope&) = delete;
    McSdkErrorScope& operator=(const McSdkErrorScope&) = delete;

private:
    OmekIo* mpPrevious;
};

// Video type families of the SDK's codes (option "mpegvc_type").
bool McSdkIsMpeg1Type(int videoType);
bool McSdkIsMpeg2Type(int videoType);

// The aspect_ratio_information of a sequence header for a video type and
// pixel aspect ratio at width x height (MPEG-1 types: the pel aspect code).
int McSdkAspectRatioCode(int videoType, double pixelAspect, int width, int height);
