#include "render/QemRenderJpegPreproc.h"

#include "platform/sdk/kakadu/kdu_block_coding.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

void Put32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

void Put16(std::uint8_t* p, int v)
{
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

// Copies the code-blocks of one tile-component; with duplication each
// block is copied again c block columns to its right.
void CopyTileComponent(kdu_tile_comp in, kdu_tile_comp out, bool duplicate)
{
    const int resolutions = in.get_num_resolutions();
    if (out.get_num_resolutions() != resolutions)
        kdu_raise_error("Cannot copy tile-components with different decomposition levels.");
    int lowestColumns = 0;
    for (int r = 0; r < resolutions; ++r) {
        kdu_resolution inRes = in.access_resolution(r);
        kdu_resolution outRes = out.access_resolution(r);
        for (int b = inRes.get_min_band(); b <= inRes.get_max_band(); ++b) {
            kdu_subband inBand = inRes.access_subband(b);
            kdu_subband outBand = outRes.access_subband(b);
            kdu_dims inBlocks, outBlocks;
            inBand.get_valid_blocks(inBlocks);
            outBand.get_valid_blocks(outBlocks);
            if (r == 0)
                lowestColumns = inBlocks.size.x;
            const int shift = r >= 2 ? r - 1 : 0;
            const int c = shift < 24 ? lowestColumns << shift : 0;
            for (int y = 0; y < inBlocks.size.y; ++y) {
                for (int x = 0; x < inBlocks.size.x; ++x) {
                    kdu_block* source = inBand.open_block(kdu_coords(inBlocks.pos.x + x, inBlocks.pos.y + y));
                    kdu_block* target = outBand.open_block(kdu_coords(outBlocks.pos.x + x, outBlocks.pos.y + y));
                    if (!source || !target)
                        kdu_raise_error("Cannot copy code-blocks between subbands of different block counts.");
                    QemRenderJpegCopyBlock(inBand, *source, outBand, *target);
                    if (duplicate && c > 0) {
                        kdu_block* twin = outBand.open_block(kdu_coords(outBlocks.pos.x + x + c, outBlocks.pos.y + y));
                        if (!twin)
                            kdu_raise_error("Cannot copy code-blocks between subbands of different block counts.");
                        QemRenderJpegCopyBlock(inBand, *source, outBand, *twin);
                    }
                }
                // Output blocks up to column c that no input block reached
                // keep zero passes (they start empty).
            }
        }
    }
}

}  // namespace

void QemRenderJpegCopyBlock(const kdu_subband& inBand, const kdu_block& in, const kdu_subband& outBand, kdu_block& out)
{
    if (inBand.get_step_record() != outBand.get_step_record() || inBand.get_K_max() != outBand.get_K_max() ||
        inBand.get_reversible() != outBand.get_reversible())
        kdu_raise_error("Cannot copy blocks belonging to subbands with different quantization parameters.");
    if (in.transpose || in.vflip || in.hflip || out.transpose || out.vflip || out.hflip)
        kdu_raise_error("Cannot perform any image manipulation flip, flop or transpose.");
    if (in.size.y != out.size.y)
        kdu_raise_error("Cannot copy code-blocks with different height.");
    if (in.size.x > out.size.x)
        kdu_raise_error("Cannot copy input code-block bigger than the output code-block.");
    out.missing_msbs = in.missing_msbs;
    out.num_passes = in.num_passes;
    if (in.size.x == out.size.x || in.num_passes == 0) {
        out.pass_lengths = in.pass_lengths;
        out.pass_slopes = in.pass_slopes;
        out.byte_buffer = in.byte_buffer;
        return;
    }
    kdu_block decoded = in;
    kdu_block_decoder().decode(&decoded);
    out.sample_buffer.assign(static_cast<std::size_t>(out.size.x) * static_cast<std::size_t>(out.size.y), 0);
    for (int y = 0; y < in.size.y; ++y)
        std::memcpy(&out.sample_buffer[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.size.x)],
                    &decoded.sample_buffer[static_cast<std::size_t>(y) * static_cast<std::size_t>(in.size.x)],
                    static_cast<std::size_t>(in.size.x) * sizeof(std::int32_t));
    kdu_block_encoder().encode(&out);
}

// --- pre-processing

QemRenderJpegKakaduPreproc::QemRenderJpegKakaduPreproc(QemRenderContext* context, void* destination, int capacity,
                                                       const void* source, int sourceSize, int width, int height,
                                                       const qemrender_jpeg2000_preproc_record* record)
    : QemRenderJpegWork(context),
      mpDest(static_cast<std::uint8_t*>(destination)),
      mDestsize(capacity),
      mpSource(static_cast<const std::uint8_t*>(source)),
      mSourcesize(sourceSize),
      mWidth(width),
      mHeight(height)
{
    if (record)
        mRecord = *record;
    else
        std::memset(&mRecord, 0, sizeof mRecord);
    mRecord.mode[sizeof(mRecord.mode) - 1] = '\0';
    Start();
}

void QemRenderJpegKakaduPreproc::Outputs(int out[4]) const
{
    out[0] = mRecord.total_size;
    out[1] = mRecord.field0_size;
    out[2] = mRecord.field1_size;
    out[3] = 0;
}

void QemRenderJpegKakaduPreproc::RenderSlice(int, int)
{
    QemRenderJpegInstallKakaduHandlers();
    mJpegResult = 0;
    if (!mpDest || mDestsize <= 0) {
        qemrender_message(mContext, "QemRenderJpegKakaduPreproc::RenderSlice - !mpDest || mDestsize <= 0\n");
        return;
    }
    if (!mpSource || mSourcesize <= 0) {
        qemrender_message(mContext, "QemRenderJpegKakaduPreproc::RenderSlice - !mpSource || mSourcesize <= 0\n");
        return;
    }
    const std::string mode(mRecord.mode);
    const std::size_t slash = mode.find('/');
    const std::string first = mode.substr(0, slash);
    const std::string second = slash == std::string::npos ? std::string() : mode.substr(slash + 1);
    if (first != "MODE444" && first != "MODE422")
        return;
    const bool i12 = second == "i12", i21 = second == "i21";
    const int fields = (i12 || i21) ? 2 : 1;
    struct Piece {
        std::int64_t offset, size;
    } stored[2] = {{0, mSourcesize}, {0, 0}};
    if (fields == 2) {
        const std::int64_t f0 = mRecord.field0_size, gap = mRecord.field_gap, f1 = mRecord.field1_size;
        if (f0 <= 0 || gap < 0 || f1 <= 0 || f0 + gap + f1 > mSourcesize) {
            qemrender_message(mContext,
                              "QemRenderJpegKakaduPreproc::RenderSlice - fields of %d + %d + %d bytes do not fit the "
                              "source of %d bytes\n",
                              mRecord.field0_size, mRecord.field_gap, mRecord.field1_size, mSourcesize);
            return;
        }
        stored[0] = {0, f0};
        stored[1] = {f0 + gap, f1};
    }
    try {
        std::int64_t offset = 0;
        std::int64_t sizes[2] = {0, 0};
        for (int field = 0; field < fields; ++field) {
            const Piece piece = fields == 1 ? stored[0] : stored[i21 ? 1 - field : field];
            sizes[field] = PrepareField(mpSource + piece.offset, piece.size, offset);
            offset += sizes[field];
        }
        mRecord.total_size = static_cast<int>(offset);
        mRecord.field0_size = static_cast<int>(sizes[0]);
        mRecord.field1_size = static_cast<int>(sizes[1]);
        mRecord.field_gap = 0;
        mJpegResult = 1;
    } catch (...) {
        qemrender_message(mContext,
                          "QemRenderJpegKakaduPreproc::RenderSlice - Outch! - chaught an exception from Kakadu\n");
        mJpegResult = 0;
    }
}

std::int64_t QemRenderJpegKakaduPreproc::PrepareField(const std::uint8_t* bytes, std::int64_t size, std::int64_t offset)
{
    kdu_memory_source source(bytes, size);
    kdu_codestream input;
    struct Release {
        kdu_codestream& c;
        ~Release() { c.destroy(); }
    } releaseInput{input};
    input.create(&source);
    kdu_dims tiles;
    input.get_valid_tiles(tiles);
    if (tiles.area() > 1) {
        qemrender_message(mContext, "QemRenderJpegKakaduPreproc::RenderSlice - more than one tile is not supported\n");
        throw kdu_error_exception;
    }
    const int n = input.get_num_components();
    kdu_coords s1, s2;
    bool is422 = false;
    if (n == 3) {
        kdu_coords s0;
        input.get_subsampling(0, s0);
        input.get_subsampling(1, s1);
        input.get_subsampling(2, s2);
        is422 = s0.x == 1 && s0.y == 1 && s1.x == 2 && s1.y == 1 && s2.x == 2 && s2.y == 1;
    }
    kdu_params& attributes = *input.access_siz();
    int levels = 5, blockHeight = 64, blockWidth = 64;
    bool ycc = false;
    attributes.get("Clevels", 0, 0, levels);
    attributes.get("Cycc", 0, 0, ycc);
    attributes.get("Cblk", 0, 0, blockHeight);
    attributes.get("Cblk", 0, 1, blockWidth);
    kdu_dims frame;
    input.get_dims(0, frame);
    const int width = frame.size.x, height = frame.size.y;
    int frameClass = 0;
    if (blockWidth != 32 || blockHeight != 32 || width < 1024)
        frameClass = 1;
    else if (width <= 1280 && height <= 720)
        frameClass = is422 ? 0x1003 : 2;
    else if (width <= 2048 && height <= 1080)
        frameClass = is422 ? 0x1002 : 2;

    const std::int64_t headerBytes = static_cast<std::int64_t>(n + 1) * 16;
    if (offset + headerBytes > mDestsize)
        kdu_raise_error("Destination too small for the frame header.");
    std::uint8_t* header = mpDest + offset;
    std::int64_t position = offset + headerBytes;
    kdu_tile inTile = input.open_tile(kdu_coords(0, 0));
    for (int c = 0; c < n; ++c) {
        kdu_dims dims;
        input.get_dims(c, dims);
        int componentLevels = levels;
        attributes.get("Clevels", 0, 0, componentLevels, c);
        int codedWidth = dims.size.x;
        const bool duplicate = frameClass == 0x1002 && (c == 1 || c == 2);
        if (duplicate) {
            const int L = std::min(componentLevels, 20);
            int m = (dims.size.x + (1 << L) - 1) >> L;
            m = (m + 31) / 32 * 32;
            codedWidth = dims.size.x + (m << L);
        }
        siz_params siz;
        siz.set("Scomponents", 0, 0, 1);
        siz.set("Ssigned", 0, 0, input.get_signed(c));
        siz.set("Sprecision", 0, 0, input.get_bit_depth(c));
        siz.set("Sdims", 0, 0, dims.size.y);
        siz.set("Sdims", 0, 1, codedWidth);
        siz.set("Ssampling", 0, 0, 1);
        siz.set("Ssampling", 0, 1, 1);
        kdu_memory_target target(mpDest + position, mDestsize - position);
        kdu_codestream output;
        struct ReleaseOutput {
            kdu_codestream& c;
            ~ReleaseOutput() { c.destroy(); }
        } releaseOutput{output};
        output.create(&siz, &target);
        kdu_params& a = *output.access_siz();
        bool reversible = false;
        int kernels = 0, modes = 0, cbh = 64, cbw = 64;
        attributes.get("Creversible", 0, 0, reversible, c);
        attributes.get("Ckernels", 0, 0, kernels, c);
        attributes.get("Cmodes", 0, 0, modes, c);
        attributes.get("Cblk", 0, 0, cbh, c);
        attributes.get("Cblk", 0, 1, cbw, c);
        a.set("Clayers", 0, 0, 1);
        a.set("Clevels", 0, 0, componentLevels);
        a.set("Corder", 0, 0, 4);
        a.set("Creversible", 0, 0, reversible);
        a.set("Ckernels", 0, 0, kernels);
        a.set("Cmodes", 0, 0, modes);
        a.set("Cblk", 0, 0, cbh);
        a.set("Cblk", 0, 1, cbw);
        const bool precincts = frameClass == 2 || frameClass == 0x1002 || (frameClass == 0x1003 && c == 0);
        a.set("Cuse_precincts", 0, 0, precincts);
        if (precincts) {
            for (int r = 0; r < 5; ++r) {
                a.set("Cprecincts", r, 0, 256);
                a.set("Cprecincts", r, 1, 256);
            }
            a.set("Cprecincts", 5, 0, 128);
            a.set("Cprecincts", 5, 1, 128);
        }
        int guard = 1;
        bool derived = false;
        attributes.get("Qguard", 0, 0, guard, c);
        attributes.get("Qderived", 0, 0, derived, c);
        a.set("Qguard", 0, 0, guard);
        a.set("Qderived", 0, 0, derived);
        const int steps = derived ? 1 : 3 * componentLevels + 1;
        for (int b = 0; b < steps; ++b) {
            double step = 0.0;
            if (attributes.get("Qabs_steps", b, 0, step, c))
                a.set("Qabs_steps", b, 0, step);
        }
        kdu_tile outTile = output.open_tile(kdu_coords(0, 0));
        CopyTileComponent(inTile.access_component(c), outTile.access_component(0), duplicate);
        outTile.close();
        if (!output.ready_for_flush()) {
            qemrender_message(mContext, "QemRenderJpegKakaduPreproc::RenderSlice - Can not flush codestream\n");
            throw kdu_error_exception;
        }
        if (output.flush(nullptr, 0, nullptr, false, false, 0.0) != 1) {
            qemrender_message(mContext, "QemRenderJpegKakaduPreproc::RenderSlice - non_empty_layers != 1\n");
            throw kdu_error_exception;
        }
        const std::int64_t length = target.Position();
        std::uint8_t* entry = header + 16 + 16 * c;
        int blockMode = 0;
        switch (frameClass) {
        case 1: blockMode = 1; break;
        case 2:
        case 0x1002: blockMode = 2; break;
        case 0x1003: blockMode = c == 0 ? 2 : 1; break;
        default: blockMode = 0; break;
        }
        Put32(entry, static_cast<std::uint32_t>(blockMode));
        Put32(entry + 4, static_cast<std::uint32_t>(length));
        Put16(entry + 8, codedWidth);
        Put16(entry + 10, dims.size.y);
        entry[12] = static_cast<std::uint8_t>(guard);
        entry[13] = entry[14] = entry[15] = 0;
        position += length;
    }
    inTile.close();
    header[0] = 'Q';
    header[1] = 'E';
    header[2] = 'M';
    header[3] = static_cast<std::uint8_t>(n);
    std::uint32_t flags = 0x880;
    if (std::strstr(mRecord.mode, "/i12") || std::strstr(mRecord.mode, "/i21"))
        flags = 0x10880;
    if (is422)
        flags |= 0x100;
    else
        flags |= 0x200 | (ycc ? 0x400 : 0);
    Put32(header + 4, flags);
    Put16(header + 8, width);
    Put16(header + 10, height);
    header[12] = 1;
    header[13] = 1;
    header[14] = static_cast<std::uint8_t>(input.get_bit_depth(n - 1));
    header[15] = 0;
    return position - offset;
}

// --- codestream copy

QemRenderJpegKakaduTranscode::QemRenderJpegKakaduTranscode(QemRenderContext* context, void* destination, int capacity,
                                                           const void* source, int sourceSize, int width, int height,
                                                           const qemrender_jpeg2000_transcode_record* record)
    : QemRenderJpegWork(context),
      mpDest(static_cast<std::uint8_t*>(destination)),
      mDestsize(capacity),
      mpSource(static_cast<const std::uint8_t*>(source)),
      mSourcesize(sourceSize),
      mWidth(width),
      mHeight(height)
{
    if (record)
        mRecord = *record;
    else
        std::memset(&mRecord, 0, sizeof mRecord);
    Start();
}

void QemRenderJpegKakaduTranscode::Outputs(int out[4]) const
{
    out[0] = mRecord.out_total_size;
    out[1] = mRecord.out_field0_size;
    out[2] = mRecord.out_field1_size;
    out[3] = mRecord.out_field_gap;
}

void QemRenderJpegKakaduTranscode::RenderSlice(int, int)
{
    mJpegResult = 0;
    if (!mpDest || mDestsize <= 0) {
        qemrender_message(mContext, "QemRenderJpegKakaduTranscode::RenderSlice - !mpDest || mDestsize <= 0\n");
        return;
    }
    if (!mpSource || mSourcesize <= 0) {
        qemrender_message(mContext, "QemRenderJpegKakaduTranscode::RenderSlice - !mpSource || mSourcesize <= 0\n");
        return;
    }
    const bool interlaced = mRecord.param.interlaced != 0;
    const std::int64_t f0 = mRecord.field0_size, f1 = mRecord.field1_size, gap = mRecord.field_gap;
    const std::int64_t outGap = interlaced ? std::max(0, mRecord.out_field_gap) : 0;
    const std::int64_t size = interlaced ? f0 + f1 + gap : mSourcesize;
    if (size <= 0 || (interlaced && (f0 < 0 || f1 < 0 || gap < 0))) {
        qemrender_message(mContext, "QemRenderJpegKakaduTranscode::RenderSlice - destsize <= 0\n");
        return;
    }
    // The stored fields must lie inside the source, and what is written
    // (with the output gap) inside the destination.
    const std::int64_t written = interlaced ? f0 + outGap + f1 : size;
    if (size > mSourcesize) {
        qemrender_message(mContext, "QemRenderJpegKakaduTranscode::RenderSlice - source of %d bytes holds no %lld\n",
                          mSourcesize, static_cast<long long>(size));
        return;
    }
    if (mDestsize < written) {
        qemrender_message(mContext, "QemRenderJpegKakaduTranscode::RenderSlice - mDestsize < destsize\n");
        return;
    }
    if (interlaced) {
        std::memcpy(mpDest, mpSource, static_cast<std::size_t>(f0));
        std::memset(mpDest + f0, 0, static_cast<std::size_t>(outGap));
        std::memcpy(mpDest + f0 + outGap, mpSource + f0 + gap, static_cast<std::size_t>(f1));
        mRecord.out_field0_size = static_cast<int>(f0);
        mRecord.out_field1_size = static_cast<int>(f1);
        mRecord.out_field_gap = static_cast<int>(outGap);
    } else {
        std::memcpy(mpDest, mpSource, static_cast<std::size_t>(size));
        mRecord.out_field0_size = 0;
        mRecord.out_field1_size = 0;
        mRecord.out_field_gap = 0;
    }
    mRecord.out_total_size = static_cast<int>(written);
    mJpegResult = 1;
}
