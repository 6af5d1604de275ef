// JPEG 2000 step preparation and burn-in overlays of a buffer.
#include "qemml/qemml_bufferstep.h"

#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/base/qemml_sv.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_memory.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

constexpr const char* kFile = "qemml_buffer";
constexpr std::int32_t kRegion1 = 0x80000;
constexpr std::int32_t kRegion2Max = 0x300000;
constexpr std::int32_t kPerBuffer = 0x380000;
constexpr std::int32_t kRegionMin = 0x20000;

// Pitch and size of one picture of the image in its video mode.
void Size(qemml_path* path, qemml_image* image)
{
    const int mode = static_cast<int>(image->videomode);
    image->pitch = qemml_sv_buffersize(path, mode, qemml_sv_linepad(path, mode, image->width), 1);
    const long long bytes = static_cast<long long>(image->height) * image->pitch;
    if (bytes < 0 || bytes > INT_MAX) {
        QEMML_PROGRAM_ERROR(path, kFile);
        image->vbuffersize = 0;
        return;
    }
    image->vbuffersize = static_cast<std::int32_t>(bytes);
}

// Interlace mode bits of the encode mode word: 0, or the bits with the
// render buffer count doubled.
std::uint32_t Interlace(const qemml_path* path)
{
    switch (path->jpeg2000interlace) {
    case 12: return QEMML_ENCODE_FIELDS12;
    case 21: return QEMML_ENCODE_FIELDS21;
    default: return 0;
    }
}

// The checks of the board encode layout: 0 or 2 (logged).
int CheckLayout(qemml_path* path, const qemml_encodelayout& layout)
{
    std::int64_t end = 0;
    for (int i = 0; i < layout.count; ++i) {
        end = std::max<std::int64_t>(end, static_cast<std::int64_t>(layout.offset1[i]) + layout.size1[i]);
        end = std::max<std::int64_t>(end, static_cast<std::int64_t>(layout.offset2[i]) + layout.size2[i]);
    }
    if (end > layout.total) {
        qemml_log_error(path, "qemml_prepare_jpeg2000_encode: render buffer to small, allocatd %d - assigned %d\n",
                        layout.total, static_cast<int>(end));
        QEMML_PROGRAM_ERROR(path, kFile);
        return 2;
    }
    int result = 0;
    auto region = [&](int i, std::int32_t offset, std::int32_t size) {
        if (size < kRegionMin) {
            qemml_log_error(path,
                            "qemml_prepare_jpeg2000_encode: render buffer %d to small, assigned %d - needed %d\n", i,
                            size, kRegionMin);
            QEMML_PROGRAM_ERROR(path, kFile);
            result = 2;
        }
        if (offset % 256 != 0 || size % 256 != 0) {
            qemml_log_error(path, "qemml_prepare_jpeg2000_encode: render buffer %d is not alligned\n", i);
            QEMML_PROGRAM_ERROR(path, kFile);
            result = 2;
        }
    };
    for (int i = 0; i < layout.count && result == 0; ++i) {
        region(i, layout.offset1[i], layout.size1[i]);
        region(i, layout.offset2[i], layout.size2[i]);
    }
    return result;
}

}  // namespace

int qemml_prepare_jpeg2000_encode(qemml_path* path, qemml_bufferinfo* record, qemml_image* step,
                                  qemml_image* source)
{
    if (!path || !step || !source) {
        QEMML_PROGRAM_ERROR(path, kFile);
        return 2;
    }
    step->colorformat = source->colorformat;
    step->colourcode = source->colourcode;
    Size(path, step);
    step->allocsize = step->vbuffersize;
    step->dataoffset = 0;
    step->compression = 0;
    if (!(step->pixelaspect > 0.0))
        step->pixelaspect = source->pixelaspect;
    if (step->frametype == 0)
        step->frametype = source->frametype;
    if (step->fps == 0) {
        step->fps = source->fps;
        step->dropframe = source->dropframe;
    }
    qemml_encodelayout& layout = step->encode;
    const std::uint32_t interlace = Interlace(path);
    if (step->coprooperation & 0x20000) {
        if (path->jpeg2000is422) {
            layout.mode = QEMML_ENCODE_422;
            layout.count = 2;
        } else if (source->width > 2048) {
            layout.mode = QEMML_ENCODE_WIDE;
            layout.count = 12;
        } else {
            layout.mode = QEMML_ENCODE_UPTO2048;
            layout.count = 3;
        }
        if (interlace) {
            layout.mode |= interlace;
            layout.count *= 2;
        }
        // The image has room for 12 render buffers: a wide source coded by
        // fields would need 24.
        if (layout.count > QEMML_ENCODEBUFFERS) {
            qemml_log_error(path, "qemml_prepare_jpeg2000_encode: %d render buffers needed, room for %d\n",
                            layout.count, QEMML_ENCODEBUFFERS);
            QEMML_PROGRAM_ERROR(path, kFile);
            layout.count = 0;
            layout.total = 0;
            return 2;
        }
        layout.total = layout.count * kPerBuffer;
        const std::int32_t size2 = std::clamp((layout.total / layout.count - kRegion1) / 256 * 256, 0, kRegion2Max);
        for (int i = 0; i < layout.count; ++i) {
            layout.offset1[i] = i * kRegion1;
            layout.size1[i] = kRegion1;
            layout.offset2[i] = layout.count * kRegion1 + i * size2;
            layout.size2[i] = size2;
        }
        const int result = CheckLayout(path, layout);
        if (result == 0)
            step->allocsize = std::max(step->vbuffersize, layout.total);
        return result;
    }
    if (step->coprooperation & 0x80000) {
        layout.mode = path->jpeg2000is422 ? QEMML_ENCODE_OTHER422 : QEMML_ENCODE_OTHER;
        layout.mode |= interlace;
        layout.count = interlace ? 2 : 1;
    }
    return 0;
}

int qemml_prepare_jpeg2000_decode(qemml_path* path, qemml_image* source, qemml_image* destination)
{
    if (!source || !destination) {
        QEMML_PROGRAM_ERROR(path, kFile);
        return 0;
    }
    std::uint32_t kept = 0;
    std::uint32_t set = 0x800000;
    if (source->coprooperation == 0x40010) {
        kept = (source->flags & 0x20000) ? 0x2c000 : 0;
        set = 0x200000;
    } else if (source->coprooperation == 0x40008) {
        kept = (source->flags & 0x10000) ? 0x1c000 : 0;
        set = 0xa00000;
    }
    source->flags = set | (source->flags & kept);
    destination->flags &= ~(set | kept);
    Size(path, destination);
    destination->dataoffset = 0;
    destination->compression = 0;
    // Two codestreams are the two fields of the picture: a source that names
    // no frame type is taken as field 1 first, as the header parse laid it
    // out, so that both fields are decoded (frame type 0 would decode one
    // field into the whole picture and report it complete).
    const bool twoFields = source->fields.length1 && source->fields.length2;
    source->fields.interlace = twoFields ? (source->frametype ? source->frametype : 12) : 0;
    destination->colorformat = source->colorformat;
    return 0;
}

void qemml_burnin_alloc(qemml_path* path, qemml_bufferinfo* record, int allocate, int picture)
{
    if (!path || !record) {
        QEMML_PROGRAM_ERROR(path, kFile);
        return;
    }
    if (record->burninscalex == 0.0f)
        record->burninscalex = path->burninscalex != 0.0 ? static_cast<float>(path->burninscalex) : 1.0f;
    if (record->burninscaley == 0.0f)
        record->burninscaley = path->burninscaley != 0.0 ? static_cast<float>(path->burninscaley) : 1.0f;
    if (record->burninwidth == 0) {
        if (path->burninwidth) {
            record->burninwidth = path->burninwidth;
        } else {
            std::int32_t width = path->params.video.width;
            while (width > 2048) {
                width /= 2;
                record->burninscalex *= 2.0f;
            }
            record->burninwidth = width;
        }
    }
    if (record->burninheight == 0) {
        if (path->burninheight) {
            record->burninheight = path->burninheight;
        } else {
            std::int64_t height = static_cast<std::int64_t>(path->params.video.height1) + path->params.video.height2;
            while (height > 2048) {
                height /= 2;
                record->burninscaley *= 2.0f;
            }
            record->burninheight = static_cast<std::int32_t>(height);
        }
    }
    if (record->burninfactor == 0.0)
        record->burninfactor = path->burninfactor != 0.0 ? path->burninfactor : 1.0;
    if (!allocate || picture < 0 || picture > 1)
        return;
    const long long bytes = static_cast<long long>(record->burninwidth) * record->burninheight * 4;
    qemml_overlay& overlay = record->overlays[picture];
    void* cookie = nullptr;
    std::int64_t size = 0;
    void* address = nullptr;
    if (bytes > 0 && bytes <= INT_MAX) {
        const qemml_image* image = record->pictures[picture];
        address = qemml_render_malloc(path, &cookie, &size, static_cast<std::int32_t>(bytes),
                                      image ? image->tag : "?", "burnin");
    }
    if (!address) {
        qemml_log_error(path, "qemml_burnin_alloc:: qemml_render_malloc(%d) failed",
                        static_cast<int>(std::clamp<long long>(bytes, INT_MIN, INT_MAX)));
        overlay = qemml_overlay();
        return;
    }
    std::memset(address, 0, static_cast<std::size_t>(bytes));
    overlay.address = static_cast<std::uint8_t*>(address);
    overlay.cookie = cookie;
    overlay.size = size;
}

void qemml_burnin_blend(qemml_path* path, std::uint8_t* overlay, const std::uint8_t* picture, int overlaywidth,
                        int overlayheight, int picturewidth, int pictureheight, double x, double y, double picturex,
                        double picturey)
{
    const double dx = x - picturex;
    const double dy = y - picturey;
    if (!overlay || !picture || overlaywidth < 1 || overlayheight < 1 || picturewidth < 1 || pictureheight < 1 ||
        !std::isfinite(dx) || !std::isfinite(dy)) {
        QEMML_PROGRAM_ERROR(path, kFile);
        return;
    }
    // A picture wholly outside the overlay (also one too far away for the
    // integer arithmetic) draws nothing.
    if (dx >= overlaywidth || dy >= overlayheight || dx + picturewidth + 1 <= 0 || dy + pictureheight + 1 <= 0)
        return;
    const double fx0 = std::floor(dx);
    const double fy0 = std::floor(dy);
    const int ix = static_cast<int>(fx0);
    const int iy = static_cast<int>(fy0);
    const int fx = static_cast<int>(std::lround((dx - fx0) * 256.0));
    const int fy = static_cast<int>(std::lround((dy - fy0) * 256.0));
    const int x0 = std::max(ix, 0);
    const int x1 = static_cast<int>(std::min<long long>(static_cast<long long>(ix) + picturewidth, overlaywidth - 1));
    const int y0 = std::max(iy, 0);
    const int y1 = static_cast<int>(std::min<long long>(static_cast<long long>(iy) + pictureheight, overlayheight - 1));
    auto pixel = [&](int px, int py) {
        return picture + (static_cast<std::size_t>(py) * picturewidth + px) * 4;
    };
    for (int oy = y0; oy <= y1; ++oy) {
        // Upper row (weight fy) and lower row (weight 256 - fy).
        const int upper = oy - iy - 1;
        const int lower = oy - iy;
        const bool hasupper = upper >= 0 && upper < pictureheight;
        const bool haslower = lower >= 0 && lower < pictureheight;
        std::uint8_t* out = overlay + (static_cast<std::size_t>(oy) * overlaywidth + x0) * 4;
        for (int ox = x0; ox <= x1; ++ox, out += 4) {
            // Left column (weight fx) and right column (weight 256 - fx).
            const int left = ox - ix - 1;
            const int right = ox - ix;
            const bool hasleft = left >= 0 && left < picturewidth;
            const bool hasright = right >= 0 && right < picturewidth;
            std::uint8_t s[4];
            for (int c = 0; c < 4; ++c) {
                auto row = [&](int py) {
                    // The mix of one picture row across, not yet shifted.
                    std::uint32_t v = 0;
                    if (hasleft)
                        v += pixel(left, py)[c] * static_cast<std::uint32_t>(fx);
                    if (hasright)
                        v += pixel(right, py)[c] * static_cast<std::uint32_t>(256 - fx);
                    return v;
                };
                std::uint32_t value = 0;
                if (hasleft && hasright && hasupper && haslower) {
                    const std::uint32_t u = (row(upper) >> 8) & 0xff;
                    const std::uint32_t l = (row(lower) >> 8) & 0xff;
                    value = (u * static_cast<std::uint32_t>(fy) + l * static_cast<std::uint32_t>(256 - fy)) >> 8;
                } else if (hasleft && hasright) {
                    // One row: the mix across times the row's weight.
                    value = hasupper ? (row(upper) * static_cast<std::uint32_t>(fy)) >> 16
                                     : (row(lower) * static_cast<std::uint32_t>(256 - fy)) >> 16;
                } else {
                    // One column: the mix down (or the one pixel) times the
                    // column's weight.
                    const int px = hasleft ? left : right;
                    const std::uint32_t wx = hasleft ? fx : 256 - fx;
                    std::uint32_t down = 0;
                    if (hasupper)
                        down += pixel(px, upper)[c] * static_cast<std::uint32_t>(fy);
                    if (haslower)
                        down += pixel(px, lower)[c] * static_cast<std::uint32_t>(256 - fy);
                    value = (down * wx) >> 16;
                }
                s[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(value, 255));
            }
            if (out[3] == 0) {
                std::memcpy(out, s, 4);
                continue;
            }
            const std::uint32_t sa = s[3];
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<std::uint8_t>(((256 - sa) * out[c] + sa * s[c]) >> 8);
            out[3] = static_cast<std::uint8_t>((sa * sa + (256 - sa) * out[3]) >> 8);
        }
    }
}
