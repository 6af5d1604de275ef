// Picture steps, output channels and overlay copies: extra debayer steps for
// the board, the output window as a crop, the anaglyph mix of a stereo
// picture, which view feeds each output and on which channel, the executor
// kind of every entry, copies of the output pictures for the device's
// virtual paths or the board overlay, and the software finalize of the
// output window conversion.
#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/base/qemml_sv.h"
#include "qemml/qemml.h"
#include "qemml/qemml_memory.h"
#include "qemml/qemml_plan.h"
#include "qemml/qemml_plan_support.h"
#include "qemml/qemml_render.h"
#include "platform/sv/sv.h"

#include "qemmemorymanagement/QemMemoryDeviceContext.h"
#include "qemmemorymanagement/QemMemoryPool.h"

#include <algorithm>
#include <cstdio>

using namespace qemmlplan;

namespace {

// The passes rewrite the step list of one buffer record: they walk its entries, insert steps, swap
// source and destination pointers and move a marker and an output channel from image to image.
// They share the record's table, where slots 0 and 1 hold the composites of the two views and
// slots 2 and 3 their plain pictures. Order matters, because the anaglyph pass refills the table
// that the overlay pass reads, and the executor kinds must be settled before the overlay copies
// are chosen. A failed pass returns an error code and leaves the steps it has already added in the
// record.
constexpr const char* kFile = "qemml_prepare";
// The memory user of the overlay copies in the host's memory manager (the
// processing framework's).
constexpr std::int32_t kOverlayUser = 3;

// Maps a view index to its output channel through a table per sink kind. View 0 of a STEREOIO sink
// gives 2 and view 1 gives 3. A view outside 0 to 3, or a sink without a table such as MONOIO,
// gives channel 1.
std::uint32_t ChannelOfView(std::int64_t sink, int view)
{
    static const std::uint32_t stereo[4] = {2, 3, 1, 1};
    static const std::uint32_t quad[4] = {0, 2, 0, 3};
    if (view < 0 || view > 3)
        return 1;
    if (sink == QEMML_KIND_STEREOIO)
        return stereo[view];
    if (sink == QEMML_KIND_QUADIO)
        return quad[view];
    return 1;
}

// A blank mix image of the buffer's anaglyph step.
qemml_image* AnaglyphImage(qemml_bufferinfo* record, const char* tag)
{
    qemml_image* image = NewImage(record, QEMML_KIND_ANAGLYPH, tag);
    if (!image)
        return nullptr;
    // The assignment replaces the whole flag word, so a mix image never carries the FINAL flag and
    // cannot be mistaken for one of the views that the anaglyph walk collects.
    image->flags = QEMML_IMAGE_TEMPORARY;
    image->steptype = record->anaglyphmode;
    for (int i = 0; i < 3; ++i)
        image->stepvalues[i] = record->mixvalues[i];
    return image;
}

// A two-source step inserted before the iterator's entry.
qemml_render* MixStep(qemml_bufferinfo* record, qemml_render_iterator* it, qemml_image* first, qemml_image* second,
                      qemml_image* destination)
{
    // No executor is chosen here; qemml_plan_overlay later gives one to entries whose executor is
    // still 0.
    qemml_render* step = qemml_render_insert(record, it, 1);
    if (!step)
        return nullptr;
    step->psource[0] = first;
    step->psource[1] = second;
    step->sourcecount = 2;
    step->pimagedest = destination;
    return step;
}

// Geometry and format of a virtual path's buffers.
struct VirtualFormat {
    std::int32_t width = 0;
    std::int32_t height = 0;
    double pixelaspect = 1.0;
    std::int32_t frametype = 0;
    std::int32_t fps = 0;
    std::int32_t dropframe = 0;
    std::uint32_t videomode = 0;
    std::int32_t colourcode = 0;
    ProcessingCoreFramework::ColorFormat colorformat;
};

// Takes each value from the path's image parameters when they are set and falls back to its video
// parameters otherwise. With an image width of 0 and a video width of 1920 the result is 1920. The
// colour format has no such fallback.
VirtualFormat FormatOf(const qemml_path* v)
{
    const qemml_imageparams& image = v->params.image;
    const qemml_videoparams& video = v->params.video;
    VirtualFormat f;
    f.width = image.width > 0 ? image.width : video.width;
    // Only height1 decides the source: once it is positive both image parts are added, so 540 and
    // 540 give 1080. Otherwise both parts come from the video parameters.
    f.height = image.height1 > 0 ? image.height1 + image.height2 : video.height1 + video.height2;
    f.pixelaspect = image.pixelaspect > 0.0 ? image.pixelaspect : video.pixelaspect > 0.0 ? video.pixelaspect : 1.0;
    f.frametype = image.frametype;
    // A missing frame type is derived from the video parameters: interlace 2 gives 21 with
    // dominance set and 12 without it, and any other interlace value gives 0.
    if (f.frametype == 0)
        f.frametype = video.interlace == 2 ? (video.dominance ? 21 : 12) : 0;
    f.fps = image.fps ? image.fps : video.fps;
    f.dropframe = image.dropframe ? image.dropframe : video.dropframe;
    f.colorformat = v->params.colorformat;
    // Bit 0x40000000 is forced on whichever of the two modes is picked, so the copy's pitch must
    // be computed from this value and not from the path's own mode.
    f.videomode = static_cast<std::uint32_t>(v->iostoragemode ? v->iostoragemode : image.videomode) | 0x40000000u;
    f.colourcode = v->iostoragematrix ? v->iostoragematrix : image.colourcode;
    return f;
}

// The host memory of an "OVERLAY" copy from the host's memory manager: 0,
// or 2 (1 when the interface has no manager) with the logged reason.
int OverlayMemory(qemml_path* path, qemml_image* image, std::int32_t bufferid)
{
    if (const char* missing = qemml_memory_manager_missing(path)) {
        // Plain process memory, or no getter: no memory manager to take the
        // copy from.
        qemml_log_error(path,
                        "qemml_buffer_prepare: the overlay copy of buffer %d needs the host's memory manager; the path "
                        "was opened without %s",
                        bufferid, missing);
        return dynamic_cast<OmekMemoryQemmlMemory*>(path->memory) ? SV_ERROR_PARAMETER : SV_ERROR_MALLOC;
    }
    auto* memory = dynamic_cast<OmekMemoryQemmlMemory*>(path->memory);
    QemMemoryManagement::QemMemoryManager* manager = memory->GetOmekGlobalMemoryManager();
    // A negative pitch or height counts as 0, and the product is formed in 64 bits so that it
    // cannot wrap before the range check. A pitch of 7680 with 1080 lines gives 8294400 bytes.
    const std::uint64_t bytes = static_cast<std::uint64_t>(std::max(image->pitch, 0)) *
                                static_cast<std::uint64_t>(std::max(image->height, 0));
    QemMemoryManagement::QemMemoryBuffer buffer;
    // An empty picture is refused, and so is one above INT32_MAX, because the size is stored in a
    // 32-bit signed field below. The return value then tells the cases apart: a missing manager is
    // a parameter error, an unusable size an allocation error.
    if (!manager || bytes == 0 || bytes > INT32_MAX) {
        QEMML_PROGRAM_ERROR(path, kFile);
        return manager ? SV_ERROR_MALLOC : SV_ERROR_PARAMETER;
    }
    const QemMemoryManagement::QemMemoryDeviceContextCPU cpu;
    const QemMemoryManagement::QemMemoryAllocationInfo request(bytes, cpu, kOverlayUser, 0.0);
    if (!manager->AllocateMemoryBuffer(buffer, request) || !buffer.IsValid()) {
        QEMML_PROGRAM_ERROR(path, kFile);
        return SV_ERROR_MALLOC;
    }
    // The buffer object is kept with the image because the local one ends with this function,
    // while the raw address stored next is used as long as the image is.
    image->overlaymemory = buffer;
    image->vbufferaddr = buffer.GetPointer();
    image->vbuffersize = static_cast<std::int32_t>(bytes);
    // The manager may hand out more than was asked for, so the allocated size is kept apart from
    // the picture size and capped to fit the field.
    image->allocsize = static_cast<std::int32_t>(std::min<std::uint64_t>(buffer.GetSize(), INT32_MAX));
    return SV_OK;
}

// The overlay copies of one handled image (step 6 of the overlay pass).
int OverlayCopies(qemml_path* path, qemml_bufferinfo* record, int mode, qemml_image* image, qemml_path* first,
                  bool copyout)
{
    // A picture in float storage is first converted by an extra step, and the copies below then
    // read the converted picture. This applies only when the copies go out through the driver.
    if (FloatStorage(image->videomode) && copyout) {
        qemml_image* convert = NewImage(record, QEMML_KIND_TEMPORARY, "CONVERT-OVERLAY");
        qemml_render* step = convert ? NewStep(record, nullptr, 0, image, convert, mode) : nullptr;
        if (!step) {
            QEMML_PROGRAM_ERROR(path, kFile);
            return SV_ERROR_MALLOC;
        }
        // Marker and channel move to the converted picture and leave the original, so that only
        // one of the two stands for the output.
        convert->flags |= image->flags & kMarker;
        image->flags &= ~kMarker;
        SetChannel(convert, Channel(image));
        SetChannel(image, 0);
        convert->width = image->width;
        convert->height = image->height;
        convert->pixelaspect = image->pixelaspect;
        convert->fps = image->fps;
        convert->dropframe = image->dropframe;
        convert->frametype = image->frametype;
        convert->colourcode = image->colourcode;
        convert->colorformat = image->colorformat;
        // The mask drops the bits of 0x3b000000 and keeps the rest, so 0x4a000000 would become
        // 0x40000000. The pitch has to follow from this new mode, as the size of a single line.
        convert->videomode = image->videomode & ~0x3b000000u;
        convert->pitch = qemml_sv_buffersize(path, static_cast<int>(convert->videomode), convert->width, 1);
        image = convert;
    }
    if (first) {
        // Each virtual path gets its copy; the handled image keeps its own
        // marker and channel for the board.
        for (qemml_path* v = first; v; v = v->nextvirtual) {
            const VirtualFormat f = FormatOf(v);
            qemml_image* overlay = NewImage(record, QEMML_KIND_TEMPORARY, "OVERLAY");
            // With copyout the driver runs the copy; without it the step runs in the render mode
            // itself, and no host memory is requested further down.
            qemml_render* step =
                overlay ? NewStep(record, nullptr, 0, image, overlay, copyout ? QEMML_EXEC_DRIVER : mode) : nullptr;
            if (!step) {
                QEMML_PROGRAM_ERROR(path, kFile);
                return SV_ERROR_MALLOC;
            }
            step->overlay = 1;
            step->overlaypath = v;
            overlay->flags = QEMML_IMAGE_OVERLAY | QEMML_IMAGE_TEMPORARY | (image->flags & kMarker);
            // The copy repeats the channel of the handled image instead of taking it over, so that
            // the next virtual path in the loop still finds it there.
            SetChannel(overlay, Channel(image));
            overlay->width = f.width;
            overlay->height = f.height;
            overlay->pixelaspect = f.pixelaspect;
            overlay->frametype = f.frametype;
            overlay->fps = f.fps;
            overlay->dropframe = f.dropframe;
            overlay->colorformat = f.colorformat;
            overlay->videomode = f.videomode;
            overlay->colourcode = f.colourcode;
            overlay->pitch = qemml_sv_buffersize(path, static_cast<int>(f.videomode), f.width, 1);
            if (copyout) {
                const int result = OverlayMemory(path, overlay, record->bufferid);
                if (result != SV_OK)
                    return result;
            }
        }
        return SV_OK;
    }
    if (!copyout)
        return SV_OK;
    int raster[8] = {};
    sv_overlay_rasterinfo(path->sv, raster);
    qemml_image* overlay = NewImage(record, QEMML_KIND_TEMPORARY, "OVERLAY");
    qemml_render* step = overlay ? NewStep(record, nullptr, 0, image, overlay, QEMML_EXEC_DRIVER) : nullptr;
    if (!step) {
        QEMML_PROGRAM_ERROR(path, kFile);
        return SV_ERROR_MALLOC;
    }
    step->overlay = path->boardtype == 28 ? 1 : 0;
    overlay->flags |= QEMML_IMAGE_TEMPORARY;
    // Raster entries 3 and 4 give the size of the copy; a value of 0 or less falls back to 640 by
    // 480, each dimension on its own.
    overlay->width = raster[3] > 0 ? raster[3] : 640;
    overlay->height = raster[4] > 0 ? raster[4] : 480;
    overlay->fps = image->fps;
    overlay->dropframe = image->dropframe;
    overlay->frametype = image->frametype;
    overlay->pixelaspect = image->pixelaspect;
    // Only board type 28 gets an explicit storage mode, colour code and pitch here. The low four
    // bits of the colour space choose the code: 2 gives 6, anything else gives 5.
    if (path->boardtype == 28) {
        overlay->videomode = 0x40000000u;
        overlay->colourcode = (path->params.video.colorspace & 0xf) == 2 ? 6 : 5;
        overlay->pitch = qemml_sv_buffersize(path, 0x40000000, overlay->width, 1);
    }
    overlay->flags |= image->flags & kMarker;
    image->flags &= ~kMarker;
    SetChannel(overlay, Channel(image));
    // Unlike the branch for virtual paths, the copy takes marker and channel away from the image.
    // With its channel at 0, an image that is the destination of one step and the source of
    // another is not copied a second time.
    SetChannel(image, 0);
    return SV_OK;
}

}  // namespace

// Prepares the steps in three parts: driver steps that debayer secondary sources in board mode,
// the output window written as a crop, and a limit on one geometry value. Only the first part adds
// steps and can fail.
int qemml_plan_debayer(qemml_path* path, qemml_bufferinfo* record, int mode)
{
    int result = SV_OK;
    if (mode == QEMML_RENDERMODE_BOARD) {
        Walk(record, 0, [&](qemml_render* entry, qemml_render_iterator& it) {
            // The loop starts at 1, so source 0 is left as it is. If source 2 of a three-source
            // entry needs debayering, a step from it to a temporary image is added at the entry,
            // and psource[2] then names that temporary image.
            for (int s = 1; s < entry->sourcecount && s < 4; ++s) {
                qemml_image* source = entry->psource[s];
                if (!source || !(source->flags & QEMML_IMAGE_DEBAYER))
                    continue;
                qemml_image* image = NewImage(record, QEMML_KIND_TEMPORARY, "*TEMPRENDER-DEBAYER*");
                qemml_render* step = image ? NewStep(record, &it, 1, source, image, QEMML_EXEC_DRIVER) : nullptr;
                if (!step) {
                    QEMML_PROGRAM_ERROR(path, kFile);
                    result = SV_ERROR_MALLOC;
                    return false;
                }
                image->flags = QEMML_IMAGE_TEMPORARY;
                entry->psource[s] = image;
            }
            return true;
        });
        if (result != SV_OK)
            return result;
    }
    if (path->outputwindow.active) {
        const qemml_outputwindow& w = path->outputwindow;
        // The crop values overwrite what the image held, so an image reached through several
        // entries ends up with the same window and not with an accumulated one.
        auto crop = [&](qemml_image* image) {
            image->flags |= QEMML_IMAGE_CROP;
            image->crop[0] = w.scalex;
            image->crop[1] = w.scaley;
            image->crop[2] = w.offsetx;
            image->crop[3] = w.offsety;
        };
        Walk(record, 0, [&](qemml_render* entry, qemml_render_iterator&) {
            if (!entry->pimagedest || !(entry->pimagedest->flags & QEMML_IMAGE_FINAL))
                return true;
            // In PCF mode the final picture itself carries the crop. In the other modes the
            // sources of the step that writes it carry the crop, so the window is applied while
            // the final picture is rendered.
            if (mode == QEMML_RENDERMODE_PCF) {
                crop(entry->pimagedest);
                return true;
            }
            for (int s = 0; s < entry->sourcecount && s < 4; ++s) {
                if (entry->psource[s])
                    crop(entry->psource[s]);
            }
            return true;
        });
    }
    Walk(record, 0, [&](qemml_render* entry, qemml_render_iterator&) {
        for (int s = 0; s < entry->sourcecount && s < 4; ++s) {
            qemml_image* source = entry->psource[s];
            // The value is clamped in the image, so 1.5 becomes 1.0. Doing it again for an image
            // shared by several entries changes nothing.
            if (source && (source->flags & QEMML_IMAGE_GEOMETRY))
                source->geometry.value2b = std::clamp(source->geometry.value2b, -1.0, 1.0);
        }
        return true;
    });
    return SV_OK;
}

// Walks the steps in order, remembers the two views and the two burn-in composites as their
// writers pass by, and inserts mix steps in front of each sink or render entry. The writers must
// therefore come earlier in the list than the entries that use them. Without an anaglyph mode
// nothing is touched.
int qemml_plan_anaglyph(qemml_path* path, qemml_bufferinfo* record, int mode)
{
    (void)mode;
    if (!record->anaglyphmode)
        return SV_OK;
    qemml_image* views[2] = {};
    qemml_image* burnin[2] = {};
    // Final pictures that the first entry only reads have no writing step for the walk to find, so
    // they are taken from its sources. A final destination met later replaces them, starting with
    // view 0.
    if (const qemml_render* first = qemml_render_find(record, 0)) {
        for (int v = 0; v < 2; ++v) {
            qemml_image* source = first->sourcecount > v ? first->psource[v] : nullptr;
            views[v] = source && (source->flags & QEMML_IMAGE_FINAL) ? source : nullptr;
        }
    }
    int finals = 0;
    int composites = 0;
    int result = SV_OK;
    Walk(record, 0, [&](qemml_render* entry, qemml_render_iterator& it) {
        qemml_image* d = entry->pimagedest;
        if (!d)
            return true;
        if ((d->flags & QEMML_IMAGE_FINAL) && finals < 2)
            views[finals++] = d;
        if ((d->flags & QEMML_IMAGE_BURNINWIPE) && composites < 2)
            burnin[composites++] = d;
        const bool sink = d->flags & QEMML_IMAGE_SINK;
        // Once mixed, the two views are a single picture, so the anaglyph sink becomes a MONOIO
        // sink with one source. Kind, tag and output kind change together to stay consistent.
        if (d->vbuffercmd == QEMML_KIND_ANAGLYPHIO) {
            d->vbuffercmd = QEMML_KIND_MONOIO;
            std::snprintf(d->tag, sizeof d->tag, "MONOIO");
            entry->sourcecount = 1;
            entry->outputkind = 1;
        } else if (IsRender(d)) {
            entry->sourcecount = 1;
        }
        // Intermediate steps only supply views and composites; mixes are inserted for sinks and
        // render destinations alone.
        if (!sink && !IsRender(d))
            return true;
        const bool both = burnin[0] && burnin[1];
        // A sink gets the plain mix when the burn-in flags are 0 or one of the low three bits is
        // set; flags of 0x8 give none. A render destination gets it only when the two composites
        // are not both present, as the composite mix is used otherwise.
        const bool mix = sink ? (record->burninflags == 0 || (record->burninflags & 0x7)) : !both;
        if (mix) {
            qemml_image* image = AnaglyphImage(record, "*ANAGLYPH*");
            // A missing view ends in the same error as a failed allocation, since both leave the
            // step null.
            qemml_render* step = image && views[0] && views[1] ? MixStep(record, &it, views[0], views[1], image) : nullptr;
            if (!step) {
                QEMML_PROGRAM_ERROR(path, kFile);
                result = SV_ERROR_MALLOC;
                return false;
            }
            // The mix takes the slot of view 0, and the slot of view 1 is cleared so that the
            // overlay pass does not feed a second, unmixed view.
            Table(record, 2) = image;
            Table(record, 3) = nullptr;
        }
        if (both) {
            qemml_image* image = AnaglyphImage(record, "*ANAGLYPHBURNIN*");
            qemml_render* step = image ? MixStep(record, &it, burnin[0], burnin[1], image) : nullptr;
            if (!step) {
                QEMML_PROGRAM_ERROR(path, kFile);
                result = SV_ERROR_MALLOC;
                return false;
            }
            Table(record, 0) = image;
            Table(record, 1) = nullptr;
        } else {
            // Clearing both composite slots makes the overlay pass fall back to the plain mix in
            // slot 2.
            Table(record, 0) = nullptr;
            Table(record, 1) = nullptr;
        }
        return true;
    });
    return result;
}

// Runs in a fixed order: deinterlace steps are claimed, the outputs are connected to table images
// and given channels, open executors are filled in, and at last images with a nonzero channel get
// their overlay copies. Each part relies on what the one before has set.
int qemml_plan_overlay(qemml_path* path, qemml_bufferinfo* record, int mode)
{
    bool deinterlace = false;
    Walk(record, 0, [&](qemml_render* entry, qemml_render_iterator&) {
        if (entry->psource[0] && (entry->psource[0]->flags & QEMML_IMAGE_DEINTERLACE)) {
            // Setting the executor now keeps the later fill-in, which looks only at entries with
            // 0, from replacing it.
            entry->executor = QEMML_EXEC_DEINTERLACE;
            deinterlace = true;
            if (IsRender(entry->pimagedest))
                entry->pimagedest->flags |= kMarker;
        }
        return true;
    });

    const std::int32_t flags = record->burninflags;
    if (record->renderbuffercount > 0) {
        int view = 0;
        Walk(record, 0, [&](qemml_render* entry, qemml_render_iterator&) {
            qemml_image* d = entry->pimagedest;
            if (!IsRender(d))
                return true;
            // The composite of the view is preferred over its plain picture. An entry with no
            // candidate, or whose destination is the candidate, is passed over without using up a
            // view.
            qemml_image* candidate = Table(record, view) ? Table(record, view) : Table(record, 2 + view);
            if (!candidate || candidate == d)
                return true;
            entry->psource[0] = candidate;
            // Previous pictures without an anaglyph mode mean two separate views, on channels 2
            // and 3. Otherwise there is one picture on channel 1.
            const std::uint32_t channel =
                record->previouspicturecount != 0 && record->anaglyphmode == 0 ? (view == 0 ? 2 : 3) : 1;
            // For a compressed destination the marker and channel go to the picture feeding it, so
            // that the overlay copy reads that picture and not compressed data.
            if (d->compression) {
                candidate->flags |= d->flags & kMarker;
                d->flags &= ~kMarker;
                SetChannel(candidate, channel);
            } else {
                SetChannel(d, channel);
            }
            // The walk ends after two connected render destinations, one per view.
            return ++view < 2;
        });
    } else {
        Walk(record, 0, [&](qemml_render* entry, qemml_render_iterator&) {
            qemml_image* d = entry->pimagedest;
            if (!d)
                return true;
            if (d->vbuffercmd == QEMML_KIND_VIDEOIO && !(d->flags & QEMML_IMAGE_FINAL)) {
                qemml_image* composite = Table(record, 0);
                qemml_image* picture = Table(record, 2);
                // With flags 0 the composite wins and the picture is the fallback. With other
                // values bit 0x2 alone decides, so 0x1 selects the composite. If the selected slot
                // is empty, the entry keeps its present source.
                qemml_image* source = flags == 0 ? (composite ? composite : picture)
                                      : (flags & 0x2) ? picture
                                                      : composite;
                if (source)
                    entry->psource[0] = source;
                if (path->boardtype == 28) {
                    if (entry->psource[0])
                        entry->psource[0]->outputselector = 1;
                } else {
                    d->outputselector = 0x11;
                }
                entry->sourcecount = 1;
            } else if (d->vbuffercmd == QEMML_KIND_STEREOIO || d->vbuffercmd == QEMML_KIND_MONOIO) {
                for (int i = 0; i < 2; ++i) {
                    if (i >= entry->sourcecount || !entry->psource[i])
                        break;
                    qemml_image* picture = Table(record, 2 + i);
                    qemml_image* composite = Table(record, i);
                    if (!picture)
                        continue;
                    const std::uint32_t channel = ChannelOfView(d->vbuffercmd, i);
                    if (!composite) {
                        entry->psource[i] = picture;
                        picture->outputselector = channel | 0x10;
                        continue;
                    }
                    // Bit 0x2 chooses what feeds the output and bit 0x4 chooses what carries the
                    // channel, so the two can differ: flags of 0x2 send the picture to the sink
                    // but put the channel on the composite.
                    entry->psource[i] = (flags & 0x2) ? picture : composite;
                    // Both channels are cleared first so that exactly one of the two images holds
                    // the view's channel, whatever was set before.
                    SetChannel(picture, 0);
                    SetChannel(composite, 0);
                    SetChannel((flags & 0x4) ? picture : composite, channel);
                    if (i == 0) {
                        const bool swap = flags & 0x1;
                        // The low four bits keep the channel just set, and the next digit ranks
                        // picture and composite the other way round when bit 0x1 is set. For view
                        // 0 of a STEREOIO sink with flags 0x4, the picture ends with 0x22 and the
                        // composite with 0x10.
                        picture->outputselector = (picture->outputselector & 0xf) | (swap ? 0x10 : 0x20);
                        composite->outputselector = (composite->outputselector & 0xf) | (swap ? 0x20 : 0x10);
                    }
                }
            }
            return true;
        });
    }

    Walk(record, 0, [&](qemml_render* entry, qemml_render_iterator&) {
        if (entry->executor != 0)
            return true;
        const qemml_image* d = entry->pimagedest;
        const std::int64_t kind = d ? d->vbuffercmd : 0;
        entry->outputkind = kind == QEMML_KIND_STEREOIO ? 2 : kind == QEMML_KIND_QUADIO ? 4
                                                         : kind == QEMML_KIND_MONOIO   ? 1
                                                                                       : 0;
        // Output sinks are run by the driver and the remaining open entries by the render mode.
        // The copy pass below tests for the driver kind, so this has to be done first.
        entry->executor = IsOutputSink(d) ? QEMML_EXEC_DRIVER : mode;
        return true;
    });

    // Overlay copies read other paths' parameters: the open/close lock.
    qemml_global_lock();
    qemml_path* first = qemml_virtual_first(path->deviceindex);
    // Copies go out through the driver except when virtual paths exist in PCF mode, where the
    // render mode writes them.
    const bool copyout = !(first && mode == QEMML_RENDERMODE_PCF);
    int result = SV_OK;
    // In board mode, a board other than type 28 with no deinterlacing and no virtual path needs no
    // copies, so the walk is skipped.
    if (mode != QEMML_RENDERMODE_BOARD || path->boardtype == 28 || deinterlace || first) {
        Walk(record, 0, [&](qemml_render* entry, qemml_render_iterator&) {
            if (entry->executor == QEMML_EXEC_DRIVER && path->boardtype != 28 && !first)
                return true;
            // Room for four sources and the destination. The pointers are collected before the
            // first copy is planned, because OverlayCopies adds steps to the same record.
            qemml_image* images[5] = {};
            int n = 0;
            for (int s = 0; s < entry->sourcecount && s < 4; ++s)
                images[n++] = entry->psource[s];
            images[n++] = entry->pimagedest;
            for (int i = 0; i < n && result == SV_OK; ++i) {
                if (images[i] && Channel(images[i]) != 0)
                    result = OverlayCopies(path, record, mode, images[i], first, copyout);
            }
            return result == SV_OK;
        });
    }
    qemml_global_unlock();
    return result;
}

// Runs the three passes in the order they depend on one another and stops at the first error,
// whose code is returned.
int qemml_plan_renderimages(qemml_path* path, qemml_bufferinfo* record, int mode)
{
    int result = qemml_plan_debayer(path, record, mode);
    if (result == SV_OK)
        result = qemml_plan_anaglyph(path, record, mode);
    if (result == SV_OK)
        result = qemml_plan_overlay(path, record, mode);
    return result;
}

// For each single-source render destination, makes a finalize step convert the picture for the
// output window. Either the entry itself becomes that step or a new one is inserted, and the other
// steps are redirected to the image that is finalized.
int qemml_plan_swfinalize(qemml_path* path, qemml_bufferinfo* record, int mode)
{
    if (!record->outputwindowset)
        return SV_OK;
    const std::int32_t kinds = mode | QEMML_EXEC_DRIVER;
    int counter = 0;
    int result = SV_OK;
    Walk(record, 0, [&](qemml_render* entry, qemml_render_iterator& it) {
        qemml_image* d = entry->pimagedest;
        if (!IsRender(d) || entry->sourcecount != 1)
            return true;
        qemml_image* s = entry->psource[0];
        if (!s) {
            QEMML_PROGRAM_ERROR(path, kFile);
            result = SV_ERROR_MALLOC;
            return false;
        }
        qemml_image* worked = nullptr;
        qemml_image* replaced = nullptr;
        // If the entry runs in the render mode or the driver and its source has no PD group, it
        // only passes the picture on and can itself be turned into the finalize step. Its source
        // is then the worked image and its destination the replaced one.
        if ((entry->executor & kinds) && !(s->flags & QEMML_GROUPS_PD)) {
            entry->executor = QEMML_EXEC_FINALIZE;
            worked = s;
            replaced = d;
        } else {
            char tag[QEMML_TAG];
            // The counter gives each temporary image of this call its own tag, starting at 0.
            std::snprintf(tag, sizeof tag, "*TEMPRENDER-SWFIN*%d", counter++);
            qemml_image* x = NewImage(record, QEMML_KIND_TEMPORARY, tag);
            qemml_render* step = x ? NewStep(record, &it, 1, x, s, QEMML_EXEC_FINALIZE) : nullptr;
            if (!step) {
                QEMML_PROGRAM_ERROR(path, kFile);
                result = SV_ERROR_MALLOC;
                return false;
            }
            x->flags = QEMML_IMAGE_TEMPORARY;
            // The P groups move to the new image, so they have to be copied before they are
            // cleared; left on both images, they would be present before and after finalizing.
            qemml_image_copygroups(x, s, QEMML_GROUPS_P, 1);
            qemml_image_cleargroups(s, QEMML_GROUPS_P, 1);
            worked = x;
            replaced = s;
        }
        Walk(record, 0, [&](qemml_render* other, qemml_render_iterator&) {
            // Only steps of the render mode or the driver are redirected. The finalize step must
            // stay outside this test, so its kind may share no bit with these; otherwise it would
            // read and write the same image.
            if (!(other->executor & kinds))
                return true;
            for (int i = 0; i < other->sourcecount && i < 4; ++i) {
                if (other->psource[i] == replaced)
                    other->psource[i] = worked;
            }
            if (other->pimagedest == replaced)
                other->pimagedest = worked;
            return true;
        });
        worked->flags |= replaced->flags & kMarker;
        replaced->flags &= ~kMarker;
        // A channel already on the worked image is kept; only a worked image without one takes
        // over the channel of the replaced image.
        if (Channel(worked) == 0) {
            SetChannel(worked, Channel(replaced));
            SetChannel(replaced, 0);
        }
        worked->videomode = replaced->videomode;
        worked->colourcode = replaced->colourcode;
        worked->colorformat = replaced->colorformat;
        worked->width = replaced->width;
        worked->height = replaced->height;
        worked->pixelaspect = replaced->pixelaspect;
        worked->pitch = replaced->pitch;
        worked->frametype = replaced->frametype;
        worked->fps = replaced->fps;
        worked->dropframe = replaced->dropframe;
        worked->dominance = replaced->dominance;
        worked->vbuffersize = replaced->vbuffersize;
        // The size is rounded up to a multiple of 256, so 1000 becomes 1024, while vbuffersize
        // keeps the exact value. A size of 0 or less requests no memory and ends in the error
        // branch, which also resets both sizes.
        const std::int32_t size = (std::max(worked->vbuffersize, 0) + 255) & ~255;
        void* memory = size > 0 ? qemml_alloc_renderinternal(path, record, size) : nullptr;
        if (!memory) {
            worked->vbuffersize = 0;
            worked->allocsize = 0;
            QEMML_PROGRAM_ERROR(path, kFile);
            result = SV_ERROR_MALLOC;
            return false;
        }
        worked->vbufferaddr = memory;
        worked->allocsize = size;
        worked->flags |= QEMML_IMAGE_SWFINALIZE;
        worked->swfinalize[0] = record->outputwindow[0];
        worked->swfinalize[1] = record->outputwindow[1];
        return true;
    });
    return result;
}
