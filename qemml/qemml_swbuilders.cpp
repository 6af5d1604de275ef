// The operation builders of the software factory: each turns one processing
// request of the step into one render-library work, or adds nothing when
// the step does not ask for it.
#include "qemml/qemml_swfactory.h"

#include "qemml/base/qemml_log.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_deinterlace.h"
#include "qemml/qemml_render.h"
#include "render/QemRender3dLut.h"
#include "render/QemRenderCrop.h"
#include "render/QemRenderDebayer.h"
#include "render/QemRenderImportExport.h"
#include "render/QemRenderOperation.h"
#include "render/QemRenderPrimaryCC.h"
#include "render/QemRenderRect.h"
#include "render/QemRenderScaler.h"
#include "render/QemRenderSixVector.h"
#include "render/QemRenderWarper.h"
#include "render/QemRenderWipe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr const char* kNoBuffer = "%s: invalid HweBuffer - Call setHweBuffer(..) first";

// Null when the image is missing and also when its float slot holds no address, so one test of the
// result covers both cases, as CreateImport uses it.
float* FloatOf(const qemml_image* image)
{
    return image ? static_cast<float*>(image->pcf.host[QEMML_HOST_FLOAT].address) : nullptr;
}

// Unlike FloatOf this takes no null image, and a null vbufferaddr plus an offset would give a
// pointer that passes a null test. The builders here therefore check vbufferaddr before they call
// it.
std::uint8_t* StoredOf(const qemml_image* image)
{
    return static_cast<std::uint8_t*>(image->vbufferaddr) + image->dataoffset;
}

// A table of grid^3 float triples in render-internal memory of the buffer,
// converted from 16-bit entries of `words` values; order names the source
// word of each channel.
float* ConvertLut(qemml_path* path, qemml_bufferinfo* buffer, const void* table, int grid, int words,
                  const int order[3])
{
    // Each entry becomes three floats, 12 bytes. A grid of 65 gives 274625 entries and 3295500
    // bytes, a grid of 17 gives 4913 entries and 58956 bytes; the size is narrowed to 32 bits in
    // the call, which limits how large a grid may become.
    const std::int64_t entries = static_cast<std::int64_t>(grid) * grid * grid;
    float* out = static_cast<float*>(qemml_alloc_renderinternal(path, buffer, static_cast<std::int32_t>(entries * 12)));
    if (!out)
        return nullptr;
    // The length of the input is not known at this point. The caller must have checked that the
    // table holds grid^3 * words 16-bit values, as CreateSecondaryCC and Create3dLut do.
    const std::uint16_t* in = static_cast<const std::uint16_t*>(table);
    // The input advances by words per entry and the output by three, so with four words and order
    // 0, 1, 2 the fourth word is skipped. Dividing by 65535 maps the full 16-bit range to 0.0
    // through 1.0.
    for (std::int64_t k = 0; k < entries; ++k)
        for (int c = 0; c < 3; ++c)
            out[k * 3 + c] = static_cast<float>(in[k * words + order[c]] / 65535.0);
    return out;
}

// Turns a computed edge into a pixel position from 0 to limit, both included, since a right or
// bottom edge may equal the image size.
std::int32_t Clamp(double value, int limit)
{
    // Written as a negated comparison so that NaN, for which every ordered comparison is false,
    // also ends up as 0 and does not reach the integer cast.
    if (!(value > 0.0))
        return 0;
    // Compared while still a double: a value too large for 32 bits must be caught before the cast,
    // whose result would be undefined.
    if (value > limit)
        return limit;
    return static_cast<std::int32_t>(value);  // truncates toward zero
}

}  // namespace

// Fills the filter from the geometry of the source. Two separate bytes of value2c choose the name
// (bits 16 to 23) and the tap count (bits 0 to 7); for example 0x50005 gives "Lanczos3" with 16
// taps. Nothing ties the two together, so the caller of the geometry must set both. A value2b of
// 0.0 counts as not set and becomes 1.0.
void QemmlFactory::MakeScalerFilter(const qemml_image* source, QemRenderScalerFilter* filter)
{
    // The position in this table is the selector value, so entries must not be reordered; a new
    // name also needs the limit of 11 raised where the table is read.
    static const char* const kNames[11] = {"Hamming", "Nearest", "Box",      "Hann",    "Lanczos2", "Lanczos3",
                                           "Blackman", "KaiserLo", "KaiserHi", "Bicubic", "Sharpness"};
    // Clearing the whole structure also supplies the terminating zero of the name, because the
    // copy below writes at most one byte less than the field holds.
    std::memset(filter, 0, sizeof(*filter));
    const std::uint32_t selector = static_cast<std::uint32_t>(source->geometry.value2c);
    const std::uint32_t type = (selector >> 16) & 0xff;
    filter->version = 2;
    std::strncpy(filter->name, type < 11 ? kNames[type] : "Box", sizeof(filter->name) - 1);
    // The two mirror bits count only when the image carries QEMML_SW_FLIP. CreateFlipFlop reads
    // the same bits without this flag, since needsFlipFlop has decided for it.
    const bool flip = (source->flags & QEMML_SW_FLIP) != 0;
    filter->mirrorX = flip && (source->geometry.flipflags & 0x1000000) ? 1 : 0;
    filter->mirrorY = flip && (source->geometry.flipflags & 0x2000000) ? 1 : 0;
    // Only 3, 4 and 5 widen the filter; every other value, 0 included, falls back to 4 taps.
    switch (selector & 0xff) {
    case 3: filter->taps = 8; break;
    case 4: filter->taps = 12; break;
    case 5: filter->taps = 16; break;
    default: filter->taps = 4; break;
    }
    filter->phases = 64;
    // Version 2 reads the sharpness in this slot.
    filter->pixelAspect = source->geometry.value2b != 0.0 ? source->geometry.value2b : 1.0;
}

// The crop holds width and height as fractions of the image, then the shift of its centre from the
// image centre, also as fractions. The result is left, top, right, bottom in pixels. For 1920x1080
// and 0.5, 0.5, 0, 0 the left edge is 0.25 * 1920 = 480 and the top 270, the right edge 960 + 480
// = 1440 and the bottom 810.
void QemmlFactory::MakeCropRect(const qemml_image* source, int width, int height, std::int32_t rect[4])
{
    const double w = source->crop[0], h = source->crop[1], x = source->crop[2], y = source->crop[3];
    // Each edge is clamped to the image, so a rectangle reaching out of it
    // never makes the crop touch memory outside the frame.
    const double left = std::trunc(((1.0 - w) * 0.5 + x) * width);
    const double top = std::trunc(((1.0 - h) * 0.5 + y) * height);
    rect[0] = Clamp(left, width);
    rect[1] = Clamp(top, height);
    // The far edges start from the unclamped left and top, so a rectangle that hangs over the
    // border is cut and not moved. With a width of 0.5 and a shift of -0.5 on 1920 pixels, left is
    // -480 and right 480, giving columns 0 to 480; starting from the clamped left would give 960.
    // A rectangle wholly outside ends with equal edges.
    rect[2] = Clamp(std::trunc(width * w + left), width);
    rect[3] = Clamp(std::trunc(height * h + top), height);
}

// The export side is allocated only after the import side returned 0; otherwise the import result
// is passed on unchanged.
int QemmlFactory::AllocateMemory()
{
    const int result = AllocateImport();
    return result != 0 ? result : AllocateExport();
}

int QemmlFactory::AllocateImport()
{
    if (!Have("QemmlFactory::AllocateImport"))
        return HweBuffer::kFailed;
    return mpHweBuffer->allocateImport();
}

int QemmlFactory::AllocateExport()
{
    if (!Have("QemmlFactory::AllocateExport"))
        return HweBuffer::kFailed;
    return mpHweBuffer->allocateExport();
}

int QemmlFactory::AddCopyOperations(qemml_image* const*, int, std::int32_t deviceType)
{
    // Type 1 needs no copy work, so the images are not looked at; any other type is refused as an
    // error.
    if (deviceType == 1)
        return 0;
    qemml_log_error(mpPath, "%s: wrong operation type", "QemmlFactory::AddCopyOperations");
    return HweBuffer::kFailed;
}

// The common tail of the builders: hands the work over and logs the
// builder's failure text when it was refused.
#define QEMML_SW_ADD(work, sources, count, mark, text)                               \
    do {                                                                             \
        const int added_ = AddOperation((work), (sources), (count), (mark));         \
        if (added_ == HweBuffer::kFailed)                                            \
            qemml_log_error(mpPath, "%s(%d): " text, kName, Number());               \
        return added_;                                                               \
    } while (0)

// Returns from the builder that uses it and expects kName in scope. It has to stand before the new
// expression, because the works are constructed with mpRender.
#define QEMML_SW_NEED_RENDER()                                                       \
    do {                                                                             \
        if (!mpRender) {                                                             \
            qemml_log_error(mpPath, "%s(%d): invalid qemrender", kName, Number());   \
            return HweBuffer::kFailed;                                               \
        }                                                                            \
    } while (0)

int QemmlFactory::CreateImport(int i)
{
    static const char* const kName = "QemmlFactory::CreateImport";
    if (!Have(kName))
        return HweBuffer::kFailed;
    // An index past the last source is not an error: there is simply nothing to import, and 0 is
    // returned.
    if (i >= mpHweBuffer->sourceCount())
        return 0;
    qemml_image* source = mpHweBuffer->sourceImage(i);
    if (!source) {
        qemml_log_error(mpPath, "%s(%d): found no image to import", kName, Number());
        return HweBuffer::kFailed;
    }
    // An image that already counts as valid gets no second import, which would replace its float
    // data with the stored form again.
    if (IsImageInfoValid(source))
        return 0;
    if (!FloatOf(source)) {
        qemml_log_error(mpPath, "%s(%d): floatbuffer == NULL", kName, Number());
        return HweBuffer::kFailed;
    }
    // Tested apart from the float buffer because StoredOf adds the data offset without a check.
    if (!source->vbufferaddr) {
        qemml_log_error(mpPath, "%s(%d): vbufferaddr == NULL", kName, Number());
        return HweBuffer::kFailed;
    }
    QEMML_SW_NEED_RENDER();
    auto* work = new QemRenderImport(mpRender, FloatOf(source), StoredOf(source), source->width, source->height,
                                     source->pitch, static_cast<std::int32_t>(source->videomode), source->colourcode,
                                     0);
    qemml_image* sources[1] = {source};
    // The macro returns the result of AddOperation, so nothing placed after it in a builder would
    // run.
    QEMML_SW_ADD(work, sources, 1, source, "import operation invalid");
}

int QemmlFactory::CreateDebayer(int i)
{
    static const char* const kName = "QemmlFactory::CreateDebayer";
    if (!Have(kName))
        return HweBuffer::kFailed;
    if (!mpHweBuffer->needsDebayer(i))
        return 0;
    qemml_image* source = mpHweBuffer->sourceImage(i);
    // Debayering reads the float data, so the source must have become valid first; the import of
    // the same index has to come before this builder.
    if (!IsImageInfoValid(source)) {
        qemml_log_error(mpPath, "%s(%d): source buffer not valid", kName, Number());
        return HweBuffer::kFailed;
    }
    QEMML_SW_NEED_RENDER();
    const qemml_debayer& d = source->debayer;
    // The float buffer is both output and input, so the mosaic data is replaced in place. Mode 0
    // passes 4 as the argument before it, any other mode passes 2.
    auto* work = new QemRenderDebayer(mpRender, FloatOf(source), FloatOf(source), source->width, source->height,
                                      d.mode != 0 ? 2 : 4, d.mode, d.word, static_cast<float>(d.values[0]),
                                      static_cast<float>(d.values[1]), static_cast<float>(d.values[2]),
                                      static_cast<std::int32_t>(source->videomode), 0);
    qemml_image* sources[1] = {source};
    QEMML_SW_ADD(work, sources, 1, source, "debayer operation invalid");
}

int QemmlFactory::CreateExport()
{
    static const char* const kName = "QemmlFactory::CreateExport";
    if (!Have(kName))
        return HweBuffer::kFailed;
    qemml_image* source = mpHweBuffer->sourceImage(0);
    qemml_image* dest = mpHweBuffer->destImage();
    // This check comes before needsExport, so a step without a source 0 or destination fails even
    // if no export is wanted, although the export itself reads only the destination.
    if (!source || !dest) {
        qemml_log_error(mpPath, "%s(%d): no image found to export", kName, Number());
        return HweBuffer::kFailed;
    }
    if (!mpHweBuffer->needsExport())
        return 0;
    if (!dest->vbufferaddr) {
        qemml_log_error(mpPath, "%s(%d): vbufferaddr == NULL", kName, Number());
        return HweBuffer::kFailed;
    }
    QEMML_SW_NEED_RENDER();
    // The destination must already hold a valid float result, so the builder that produces it has
    // to be called before the export.
    if (!IsImageInfoValid(dest)) {
        qemml_log_error(mpPath, "%s(%d): invalid float buffer", kName, Number());
        qemml_log_error(mpPath, "%s(%d): export operation invalid", kName, Number());
        return HweBuffer::kFailed;
    }
    auto* work = new QemRenderExport(mpRender, StoredOf(dest), FloatOf(dest), dest->width, dest->height, dest->pitch,
                                     static_cast<std::int32_t>(dest->videomode), dest->colourcode, 0);
    // The destination is listed as the source of the work as well, since its float data is read
    // and its stored form written.
    qemml_image* sources[1] = {dest};
    QEMML_SW_ADD(work, sources, 1, dest, "export operation invalid");
}

// The checks shared by the builders that read source 0 and write the
// destination; 0 when the builder may go on.
#define QEMML_SW_SOURCE_TO_DEST(text)                                                    \
    qemml_image* source = mpHweBuffer->sourceImage(0);                                   \
    qemml_image* dest = mpHweBuffer->destImage();                                        \
    if (!source || !dest) {                                                              \
        qemml_log_error(mpPath, "%s(%d): " text, kName, Number());                       \
        return HweBuffer::kFailed;                                                       \
    }                                                                                    \
    if (!IsImageInfoValid(source)) {                                                     \
        qemml_log_error(mpPath, "%s(%d): source buffer not valid", kName, Number());     \
        return HweBuffer::kFailed;                                                       \
    }                                                                                    \
    QEMML_SW_NEED_RENDER();                                                              \
    qemml_image* sources[1] = {source}

// Adds at most one work. If several requests are set, the warper wins over the scaler and the
// scaler over the plain resize, because only the first match is built.
int QemmlFactory::CreateScaler()
{
    static const char* const kName = "QemmlFactory::CreateScaler";
    if (!Have(kName))
        return HweBuffer::kFailed;
    const bool warper = mpHweBuffer->needsWarper();
    const bool scaler = mpHweBuffer->needsScaler();
    const bool resize = mpHweBuffer->needsResize();
    if (!warper && !scaler && !resize)
        return 0;
    // Besides checking, the macro declares source, dest and sources in this scope. It follows the
    // test of the requests so that a step that wants no scaling does not fail for missing images.
    QEMML_SW_SOURCE_TO_DEST("error looking for images to process");
    const qemml_geometry& g = source->geometry;
    QemRenderWork* work = nullptr;
    // The warper receives the offsets as the geometry stores them, while the scaler gets them
    // divided by the source size: an offsetx of 96 on a 1920 pixel wide source becomes 0.05 there.
    // The two calls must not share converted values.
    if (warper) {
        work = new QemRenderWarper(mpRender, FloatOf(dest), dest->width, dest->height, FloatOf(source), source->width,
                                   source->height, static_cast<float>(g.scalex), static_cast<float>(g.scaley),
                                   static_cast<float>(g.offsetx), static_cast<float>(g.offsety),
                                   static_cast<float>(g.value2a), nullptr);
    } else if (scaler) {
        QemRenderScalerFilter filter;
        MakeScalerFilter(source, &filter);
        work = new QemRenderScaler(mpRender, FloatOf(dest), dest->width, dest->height, FloatOf(source), source->width,
                                   source->height, static_cast<float>(g.scalex), static_cast<float>(g.scaley),
                                   static_cast<float>(g.offsetx / source->width),
                                   static_cast<float>(g.offsety / source->height), static_cast<float>(g.value2a),
                                   static_cast<float>(g.value2f), &filter, nullptr);
    } else {
        // The resize takes only the two sizes; scale, offset and filter settings of the geometry
        // have no effect on this path.
        work = new QemRenderResize(mpRender, FloatOf(dest), dest->width, dest->height, FloatOf(source), source->width,
                                   source->height, nullptr);
    }
    QEMML_SW_ADD(work, sources, 1, dest, "scaler operation invalid");
}

int QemmlFactory::CreateFlipFlop()
{
    static const char* const kName = "QemmlFactory::CreateFlipFlop";
    if (!Have(kName))
        return HweBuffer::kFailed;
    if (!mpHweBuffer->needsFlipFlop())
        return 0;
    QEMML_SW_SOURCE_TO_DEST("error looking for images to process");
    // The first bit mirrors in x and the second in y, as in MakeScalerFilter; the operation takes
    // them as 1.0 or 0.0.
    const std::uint32_t f = source->geometry.flipflags;
    auto* work = new QemRenderOperation(mpRender, 2, FloatOf(dest), FloatOf(source), source->width, source->height,
                                        (f & 0x1000000) ? 1.0f : 0.0f, (f & 0x2000000) ? 1.0f : 0.0f);
    QEMML_SW_ADD(work, sources, 1, dest, "flip-flop operation invalid");
}

int QemmlFactory::CreatePrimaryCC()
{
    static const char* const kName = "QemmlFactory::CreatePrimaryCC";
    if (!Have(kName))
        return HweBuffer::kFailed;
    if (!mpHweBuffer->needsPrimaryCC())
        return 0;
    QEMML_SW_SOURCE_TO_DEST("error looking for images to process");
    QemRenderPrimaryCCParams params;
    qemml_image_primaryparams(source, &params);
    // Set after the helper has filled the parameters, so that the colour code of the image is the
    // one that reaches the work.
    params.colorstandard = source->colourcode;
    auto* work = new QemRenderPrimaryCC(mpRender, FloatOf(dest), FloatOf(source), dest->width, dest->height, &params);
    QEMML_SW_ADD(work, sources, 1, dest, "primarycc operation invalid");
}

// Matrix and curves are separate requests that end in one work. Whichever is not asked for keeps
// its neutral start value: the unit matrix, or curves with a null table and no entries.
int QemmlFactory::CreateCustomCC()
{
    static const char* const kName = "QemmlFactory::CreateCustomCC";
    if (!Have(kName))
        return HweBuffer::kFailed;
    if (!mpHweBuffer->needsCustomCC())
        return 0;
    QEMML_SW_SOURCE_TO_DEST("error looking for images to process");
    float matrix[14] = {1.0f, 0, 0, 0, 1.0f, 0, 0, 0, 1.0f, 1.0f, 0, 0, 0, 0};
    if (mpHweBuffer->needsCustomMatrix()) {
        // Each row and the order of the rows are rotated by the pattern 2, 0, 1, and so are values
        // 10 to 12; values 9 and 13 keep their place. Output 0, 4 and 8 come from 8, 0 and 4, so a
        // unit matrix in the source stays a unit matrix.
        static const int kFrom[14] = {8, 6, 7, 2, 0, 1, 5, 3, 4, 9, 12, 10, 11, 13};
        for (int k = 0; k < 14; ++k)
            matrix[k] = static_cast<float>(source->matrix[kFrom[k]]);
    }
    QemRenderCurves curves{};
    if (mpHweBuffer->needsCustomLut()) {
        // An entry is four 32-bit values, 16 bytes, and floats need the same room: 16384 bytes
        // give 1024 entries and 4096 values. Bytes beyond the last full entry are ignored, and a
        // size below 16 gives n = 0.
        const std::int32_t n = source->lut.tablebytes > 0 ? source->lut.tablebytes / 16 : 0;
        float* table = n > 0 ? static_cast<float*>(qemml_alloc_renderinternal(mpPath, mpHweBuffer->mpBuffer, 16 * n))
                             : nullptr;
        // One test covers three failures: no source table, a table shorter than one entry, and a
        // refused allocation.
        if (!source->lut.table || !table) {
            qemml_log_error(mpPath, "%s(%d): error lut not valid", kName, Number());
            return HweBuffer::kFailed;
        }
        // The values are whole numbers with 65535 standing for 1.0. They are not clamped, so
        // larger or negative values pass through as floats outside 0.0 to 1.0.
        const std::int32_t* values = static_cast<const std::int32_t*>(source->lut.table);
        for (std::int32_t k = 0; k < 4 * n; ++k)
            table[k] = static_cast<float>(values[k] / 65535.0);
        curves.table = table;
        // Counts groups of four floats, not single floats, which is why the loop above runs to 4 *
        // n.
        curves.entries = n;
        curves.tableBytes = 16 * n;
        curves.reserved = source->lut.tableflags;
        curves.huePreserving = source->lut.mode;
    }
    auto* work = new QemRenderOperationCC(mpRender, FloatOf(dest), FloatOf(source), dest->width, dest->height, matrix,
                                          &curves);
    QEMML_SW_ADD(work, sources, 1, dest, "customcc operation invalid");
}

int QemmlFactory::CreateSixVectorCC()
{
    static const char* const kName = "QemmlFactory::CreateSixVectorCC";
    if (!Have(kName))
        return HweBuffer::kFailed;
    if (!mpHweBuffer->needsSixVectorCC())
        return 0;
    QEMML_SW_SOURCE_TO_DEST("error looking for images to process");
    QemRenderSixVectorParams params;
    // The block is copied byte for byte, so both layouts must agree. The assertion catches a
    // difference in size only; fields swapped within the same size would still compile.
    static_assert(sizeof(params) == sizeof(source->secondary), "the six-vector block is passed through");
    std::memcpy(&params, source->secondary, sizeof(params));
    auto* work = new QemRenderSixVectorCC(mpRender, FloatOf(dest), FloatOf(source), dest->width, dest->height, &params);
    QEMML_SW_ADD(work, sources, 1, dest, "sixvectorcc operation invalid");
}

int QemmlFactory::CreateSecondaryCC()
{
    static const char* const kName = "QemmlFactory::CreateSecondaryCC";
    if (!Have(kName))
        return HweBuffer::kFailed;
    if (!mpHweBuffer->needsSecondaryCC())
        return 0;
    QEMML_SW_SOURCE_TO_DEST("error looking for image to process");
    // The work gets a single size, that of the destination, and uses it for both float buffers, so
    // differing sizes are refused.
    if (source->width != dest->width || source->height != dest->height)
        return HweBuffer::kFailed;
    const qemml_lut3d& l = source->lut3d;
    const std::uint16_t* mask = static_cast<const std::uint16_t*>(l.table2);
    // The mask is optional, but when present it must have exactly one 16-bit value per pixel,
    // counted in bytes: 4147200 for 1920x1080. The product is formed in 64 bits to avoid overflow.
    if (mask && static_cast<std::int64_t>(l.entries2) != static_cast<std::int64_t>(dest->width) * dest->height * 2)
        return HweBuffer::kFailed;
    // 65 * 65 * 65 entries of four 16-bit words are 2197000 bytes, exactly what ConvertLut will
    // read with the arguments below.
    if (!l.table || l.tablebytes != 2197000)
        return HweBuffer::kFailed;
    static const int kOrder[3] = {0, 1, 2};
    const float* table = ConvertLut(mpPath, mpHweBuffer->mpBuffer, l.table, 65, 4, kOrder);
    if (!table)
        return HweBuffer::kFailed;
    // Values outside the accepted ones become 0 instead of failing the step.
    const std::int32_t maskmode = l.word405 == 1 || l.word405 == 2 ? l.word405 : 0;
    const std::int32_t blend = l.word404 >= 1 && l.word404 <= 3 ? l.word404 : 0;
    auto* work = new QemRender3dLut(mpRender, FloatOf(dest), FloatOf(source), dest->width, dest->height, table, 65, 0,
                                    mask, maskmode, blend);
    QEMML_SW_ADD(work, sources, 1, dest, "secondarycc operation invalid");
}

// Chooses one of three forms in this order: a pattern for step types 33 to 44, a key image if
// there is a third source, otherwise a plain wipe. A third source is therefore ignored when a
// pattern is selected.
int QemmlFactory::CreateWipe()
{
    static const char* const kName = "QemmlFactory::CreateWipe";
    if (!Have(kName))
        return HweBuffer::kFailed;
    if (!mpHweBuffer->needsWipe())
        return 0;
    qemml_image* a = mpHweBuffer->sourceImage(0);
    qemml_image* b = mpHweBuffer->sourceImage(1);
    qemml_image* dest = mpHweBuffer->destImage();
    if (!a || !b || !dest) {
        qemml_log_error(mpPath, "%s(%d): error looking for images to process", kName, Number());
        return HweBuffer::kFailed;
    }
    // Only the two pictures need valid float data; the key is read from its stored form and needs
    // no import.
    if (!IsImageInfoValid(a) || !IsImageInfoValid(b)) {
        qemml_log_error(mpPath, "%s(%d): source buffers not valid", kName, Number());
        return HweBuffer::kFailed;
    }
    QEMML_SW_NEED_RENDER();
    // Indexed by step type minus 33: type 33 gives 3, type 35 gives 11 and type 44 gives 10. The
    // range test below keeps the index within the 12 entries, so both must change together.
    static const std::int32_t kPatterns[12] = {3, 4, 11, 12, 13, 14, 6, 5, 8, 7, 9, 10};
    const std::int32_t code = dest->steptype;
    const float v0 = static_cast<float>(dest->stepvalues[0]);
    const float v1 = static_cast<float>(dest->stepvalues[1]);
    QemRenderWork* work = nullptr;
    if (code >= 33 && code <= 44) {
        // The library's pattern form takes one value (the tile size).
        work = new QemRenderWipe(mpRender, FloatOf(dest), dest->width, dest->height, FloatOf(a), FloatOf(b),
                                 kPatterns[code - 33], v0);
    } else if (mpHweBuffer->sourceCount() >= 3) {
        // The key is read in stored form: one 16-bit value per pixel.
        const qemml_image* key = mpHweBuffer->sourceImage(2);
        // Widened to 64 bits before multiplying, so that a large picture cannot overflow the
        // product; 1920x1080 needs 4147200 bytes.
        const std::int64_t keyBytes = static_cast<std::int64_t>(dest->width) * dest->height * 2;
        if (!key || !key->vbufferaddr || key->vbuffersize < keyBytes) {
            qemml_log_error(mpPath, "%s(%d): key image missing or smaller than %lld bytes", kName, Number(),
                            static_cast<long long>(keyBytes));
            return HweBuffer::kFailed;
        }
        work = new QemRenderWipe(mpRender, FloatOf(dest), dest->width, dest->height, FloatOf(a), FloatOf(b),
                                 reinterpret_cast<const std::uint16_t*>(StoredOf(key)), v0, v1);
    } else {
        // Only the key form uses the second step value; this one, like the pattern form, takes the
        // first alone.
        work = new QemRenderWipe(mpRender, FloatOf(dest), dest->width, dest->height, FloatOf(a), FloatOf(b), v0);
    }
    // The key is not among the listed sources, even when the work reads it.
    qemml_image* sources[2] = {a, b};
    QEMML_SW_ADD(work, sources, 2, dest, "wipe operation invalid");
}

// The checks of the builders that work on the destination in place.
#define QEMML_SW_IN_PLACE()                                                              \
    qemml_image* dest = mpHweBuffer->destImage();                                        \
    qemml_image* source = mpHweBuffer->sourceImage(0);                                   \
    if (!dest || !source) {                                                              \
        qemml_log_error(mpPath, "%s(%d): error looking for image to process", kName, Number()); \
        return HweBuffer::kFailed;                                                       \
    }                                                                                    \
    if (!IsImageInfoValid(dest)) {                                                       \
        qemml_log_error(mpPath, "%s(%d): floatbuffer not valid", kName, Number());       \
        return HweBuffer::kFailed;                                                       \
    }                                                                                    \
    QEMML_SW_NEED_RENDER();                                                              \
    qemml_image* sources[1] = {dest}

int QemmlFactory::Create3dLut()
{
    static const char* const kName = "QemmlFactory::Create3dLut";
    if (!Have(kName))
        return HweBuffer::kFailed;
    if (!mpHweBuffer->needs3dLut())
        return 0;
    // The source supplies only the table. The pixels are read from and written to the destination,
    // which must be valid already, so this builder has to follow the one that fills it.
    QEMML_SW_IN_PLACE();
    // 17 * 17 * 17 entries of three 16-bit words are 29478 bytes; despite its name, entries is
    // compared as a byte count.
    if (!source->lut2.table || source->lut2.entries != 29478)
        return HweBuffer::kFailed;
    // The first channel is taken from word 2, the second from word 0 and the third from word 1,
    // the same rotation that CreateCustomCC applies to its matrix.
    static const int kOrder[3] = {2, 0, 1};
    const float* table = ConvertLut(mpPath, mpHweBuffer->mpBuffer, source->lut2.table, 17, 3, kOrder);
    if (!table)
        return HweBuffer::kFailed;
    auto* work = new QemRender3dLut(mpRender, FloatOf(dest), FloatOf(dest), dest->width, dest->height, table, 17, 1,
                                    nullptr, 0, 0);
    QEMML_SW_ADD(work, sources, 1, dest, "3dLut operation invalid");
}

int QemmlFactory::CreateCrop()
{
    static const char* const kName = "QemmlFactory::CreateCrop";
    if (!Have(kName))
        return HweBuffer::kFailed;
    if (!mpHweBuffer->needsCrop())
        return 0;
    QEMML_SW_IN_PLACE();
    std::int32_t r[4];
    // The fractions come from the source, but the size is that of the destination, since the cut
    // is made in the destination's pixels. With a scaled picture the rectangle therefore follows
    // the output size.
    MakeCropRect(source, dest->width, dest->height, r);
    const QemRenderRect rect{r[0], r[1], r[2], r[3]};
    auto* work = new QemRenderCrop(mpRender, FloatOf(dest), FloatOf(dest), dest->width, dest->height, &rect);
    QEMML_SW_ADD(work, sources, 1, dest, "crop operation invalid");
}
