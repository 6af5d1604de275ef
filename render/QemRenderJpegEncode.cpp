// Encoding through the kit's stripe compressor: one pass over the rows of
// each field, the comment of the parameter block, the IMF profile patched
// into Rsiz, and the gap between the fields written through the target.
#include "render/QemRenderJpegEncode.h"

#include "platform/sdk/kakadu/kdu_coding.h"

#include <algorithm>
#include <cstring>
#include <string>

// Stores the buffer pointers as given, so both buffers must outlive the encode. Start comes last
// because the members and the record have to be set before any work begins.
QemRenderJpegKakaduEncode::QemRenderJpegKakaduEncode(QemRenderContext* context, void* destination, int capacity,
                                                     const void* source, int sourceSize, int width, int height,
                                                     const qemrender_jpeg2000_encode_record* record)
    : QemRenderJpegWork(context),
      mpDest(static_cast<std::uint8_t*>(destination)),
      mDestsize(capacity),
      mpSource(static_cast<const std::uint16_t*>(source)),
      mSourcesize(sourceSize),
      mWidth(width),
      mHeight(height)
{
    // A null record becomes an all-zero one. Its component count of 0 then makes EncodeFrame
    // return false before it reads a sample.
    if (record)
        mRecord = *record;
    else
        std::memset(&mRecord, 0, sizeof mRecord);
    Start();
}

// Reads the same record fields that EncodeFrame overwrites, so they hold the caller's values until
// EncodeFrame has stored its results.
void QemRenderJpegKakaduEncode::Outputs(int out[4]) const
{
    out[0] = mRecord.total_size;
    out[1] = mRecord.field0_size;
    out[2] = mRecord.field1_size;
    out[3] = mRecord.field_gap;
}

// Ignores the slice arguments and codes the whole frame in one call. The result stays 0 on each
// early return.
void QemRenderJpegKakaduEncode::RenderSlice(int, int)
{
    // Must precede other Kakadu calls: the installed error handler throws, and the catch below
    // turns that into a result of 0.
    QemRenderJpegInstallKakaduHandlers();
    mJpegResult = 0;
    if (!mpDest || mDestsize <= 0) {
        qemrender_message(mContext, "QemRenderJpegKakaduEncode::RenderSlice - !mpDest || mDestsize <= 0\n");
        return;
    }
    if (!mpSource || mSourcesize <= 0) {
        qemrender_message(mContext, "QemRenderJpegKakaduEncode::RenderSlice - !mpSource || mSourcesize <= 0\n");
        return;
    }
    try {
        mJpegResult = EncodeFrame() ? 1 : 0;
    } catch (...) {
        qemrender_message(mContext, "QemRenderJpegKakaduEncode::RenderSlice - Outch! - chaught an exception\n");
        mJpegResult = 0;
    }
}

bool QemRenderJpegKakaduEncode::EncodeFrame()
{
    const qemrender_jpeg2000_codestream_param& p = mRecord.param;
    const bool interlaced = p.interlaced != 0;
    const int fields = interlaced ? 2 : 1;
    const bool sub = p.subsampling != 0;
    const int samplesPerPixel = sub ? 2 : 3;
    // Sample layout per component. With subsampling the order is Cb Y Cr Y, so Y starts at 1 with
    // step 2, Cb at 0 and Cr at 2 with step 4. Otherwise the three samples of a pixel are
    // adjacent, with step 3.
    const int offsets[3] = {sub ? 1 : 0, sub ? 0 : 1, 2};
    const int gaps[3] = {sub ? 2 : 3, sub ? 4 : 3, sub ? 4 : 3};
    const int rowGap = mWidth * samplesPerPixel;
    // The source must hold the rows the work names, each as wide as the
    // codestream's rows, before a sample of it is read.
    const std::int64_t needed = static_cast<std::int64_t>(rowGap) * std::max(mHeight, 0) * 2;
    // Source rows may be wider than the codestream's; rowGap then skips the surplus. The byte
    // count is 64-bit: 1920 x 1080 in 4:4:4 needs 5760 * 1080 * 2 = 12441600 bytes. Three
    // components are required because the layout arrays have three entries.
    if (p.components != 3 || mWidth < p.width || mHeight <= 0 || needed > mSourcesize) {
        qemrender_message(mContext,
                          "QemRenderJpegKakaduEncode::RenderSlice - source of %d bytes does not hold %d x %d samples "
                          "of a %d x %d frame\n",
                          mSourcesize, mWidth, mHeight, p.width, p.height);
        return false;
    }

    kdu_memory_target target(mpDest, mDestsize);
    kdu_codestream codestream;
    // Destroys the codestream on return and on throw. It is declared after the target, so the
    // target still exists when destroy runs.
    struct Release {
        kdu_codestream& c;
        ~Release() { c.destroy(); }
    } release{codestream};
    // The constructor creates the codestream; the three calls after it fill in coding parameters,
    // rate limits and layer targets, which the compressor takes at start.
    KakaduCodestreamParamSetter setter(&codestream, &target, &p);
    if (!setter.SetCodestreamParam(&p)) {
        qemrender_message(mContext, "KakaduCodestreamParamSetter::SetCodestreamParam() - failed\n");
        throw kdu_error_exception;
    }
    if (!setter.SetCodestreamRateControl(&p)) {
        qemrender_message(mContext, "KakaduCodestreamParamSetter::SetCodestreamRateControl() - failed\n");
        throw kdu_error_exception;
    }
    if (!setter.SetCodestreamRateLayers(&p)) {
        qemrender_message(mContext, "KakaduCodestreamParamSetter::SetCodestreamRateLayers() - failed\n");
        throw kdu_error_exception;
    }

    bool ok = true;
    int total = 0;
    int sizes[2] = {0, 0};
    int gapWritten = 0;
    for (int field = 0; field < fields && ok; ++field) {
        // Each field is a codestream of its own with the same parameters. Restarting relies on
        // enable_restart, called in the setter's constructor.
        codestream.restart(&target);
        const std::int64_t fieldStart = target.Position();
        const std::string comment = std::string(setter.Comment()) + " using Kakadu-v7.5";
        codestream.add_comment().put_text(comment.c_str());

        kdu_stripe_compressor compressor;
        compressor.start(codestream, setter.Layers(), setter.LayerBytes(), setter.LayerSlopes(), setter.Slope(), false,
                         true, false, 0.01, 3, false, nullptr);
        // Interlaced frames: 12 codes the even rows first, 21 the odd ones.
        const int firstRow = interlaced ? ((p.interlaced == 21) == (field == 0) ? 1 : 0) : 0;
        const std::uint16_t* rows = mpSource + static_cast<std::ptrdiff_t>(firstRow) * rowGap;
        // Interlaced passes step two source rows at a time, so one field's rows are read without
        // copying.
        const int rowGaps[3] = {rowGap * fields, rowGap * fields, rowGap * fields};
        const int precisions[3] = {16, 16, 16};
        const bool isSigned[3] = {false, false, false};
        int done = 0;
        int heights[3];
        while (compressor.get_recommended_stripe_heights(8, 1024, heights, nullptr)) {
            const int stripe = std::min(heights[0], std::min(heights[1], heights[2]));
            // Bounds the rows read by the source height. With 1080 rows and two fields, a pass may
            // take at most 540.
            if ((done + stripe) * fields > mHeight || stripe <= 0) {
                ok = false;
                break;
            }
            const int stripes[3] = {stripe, stripe, stripe};
            compressor.push_stripe(rows, stripes, offsets, gaps, rowGaps, precisions, isSigned);
            rows += static_cast<std::ptrdiff_t>(stripe) * rowGaps[0];
            done += stripe;
        }
        if (!ok || !compressor.finish()) {
            qemrender_message(mContext, "QemRenderJpegKakaduEncode::RenderSlice - JP2000 compression failed\n");
            ok = false;
            break;
        }
        const int size = static_cast<int>(codestream.get_total_bytes());
        // SOC, the SIZ marker and its length take six bytes, so Rsiz is at offsets 6 and 7 of the
        // field, high byte first. Profile 0x0456 writes 04 then 56.
        if ((p.profile & 0xff00) >= 0x400 && (p.profile & 0xff00) <= 0x900 && size >= 8) {
            mpDest[fieldStart + 6] = static_cast<std::uint8_t>(p.profile >> 8);
            mpDest[fieldStart + 7] = static_cast<std::uint8_t>(p.profile);
        }
        sizes[field] = size;
        total += size;
        if (field == 0 && fields == 2 && mRecord.field_gap > 0) {
            static const kdu_byte zeros[64] = {};
            // Writes the gap in pieces of up to 64 bytes: 100 becomes 64 and 36. Only accepted
            // pieces are counted, so the record reports the gap really written.
            for (int left = mRecord.field_gap; left > 0;) {
                const int piece = std::min(left, 64);
                if (target.write(zeros, piece))
                    gapWritten += piece;
                left -= piece;
            }
            total += gapWritten;
        }
    }
    mRecord.total_size = total;
    mRecord.field0_size = sizes[0];
    mRecord.field1_size = sizes[1];
    // total_size includes this gap, so the second field starts at field0_size plus field_gap. A
    // single-field frame leaves the requested gap value unchanged.
    mRecord.field_gap = fields == 2 ? gapWritten : mRecord.field_gap;
    return ok;
}
