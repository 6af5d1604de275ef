#include "platform/sdk/gfl/GflReaders.h"

#include "platform/qemlog/OmekLog.h"

namespace gflreaders {

AVFrame* NewFrame(int format, int width, int height, const char* what)
{
    AVFrame* frame = av_frame_alloc();
    if (frame) {
        frame->format = format;
        frame->width = width;
        frame->height = height;
        if (av_frame_get_buffer(frame, 0) >= 0)
            return frame;
        av_frame_free(&frame);
    }
    GlobalOmekLog.Logf(OmekLogTrace, static_cast<std::int64_t>(width) * height,
                       "gfl: no memory for a %d x %d %s picture", width, height, what);
    return nullptr;
}

} // namespace gflreaders
