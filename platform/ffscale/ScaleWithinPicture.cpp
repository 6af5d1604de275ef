/*
 * Scales straight into the caller's picture when that cannot overrun its rows, and otherwise
 * through a temporary frame that is freed before returning.
 */
#include "platform/ffscale/ScaleWithinPicture.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cerrno>

int scaleWithinPicture(SwsContext* scaler, const std::uint8_t* const source[], const int sourceLinesize[],
                       int sourceHeight, std::uint8_t* const data[], const int linesize[], int format, int width,
                       int height)
{
    const AVPixelFormat pixels = static_cast<AVPixelFormat>(format);
    const AVPixFmtDescriptor* description = av_pix_fmt_desc_get(pixels);
    const bool rgb = description && (description->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    // An unknown format has no descriptor and counts as not RGB. A BGRA line of 7680 bytes (120 *
    // 64) is scaled directly, one of 7712 leaves 32 and takes the padded frame.
    if (!rgb || linesize[0] % 64 == 0)
        return sws_scale(scaler, source, sourceLinesize, 0, sourceHeight, data, linesize);
    AVFrame* padded = av_frame_alloc();
    if (padded) {
        padded->format = format;
        padded->width = width;
        padded->height = height;
    }
    if (!padded || av_frame_get_buffer(padded, 64) < 0) {
        av_frame_free(&padded);
        return AVERROR(ENOMEM);
    }
    const int rows = sws_scale(scaler, source, sourceLinesize, 0, sourceHeight, padded->data, padded->linesize);
    // When sws_scale fails or gives no rows, the caller's picture stays untouched and the result
    // is passed on.
    if (rows > 0)
        av_image_copy(const_cast<std::uint8_t**>(data), const_cast<int*>(linesize),
                      const_cast<const std::uint8_t**>(padded->data), padded->linesize, pixels, width, height);
    av_frame_free(&padded);
    return rows;
}
