/*
 * Connects Kakadu to memory buffers and to the encoder's parameter block. Kakadu errors become C++
 * exceptions, while warnings let the work go on. Compressed bytes pass through a bounded memory
 * target when encoding and a memory source when reading. The parameter setter creates the
 * codestream in its constructor, then applies coding parameters, rate limits and layer targets, in
 * the order the encoder calls them.
 */
#include "render/QemRenderJpegKakadu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

void KakaduErrorMessage::flush(bool end_of_message)
{
    // Partial flushes do nothing. At the end of a message release has to run before the throw,
    // since nothing after the throw would execute.
    if (end_of_message) {
        release();
        throw kdu_error_exception;
    }
}

void KakaduWarningMessage::flush(bool end_of_message)
{
    if (end_of_message)
        release();
}

void QemRenderJpegInstallKakaduHandlers()
{
    // Kakadu keeps pointers to the formatters, and they point to the handlers, so all four are
    // static and outlive the call. They are built once, though each call installs them again.
    static KakaduErrorMessage errorHandler;
    static KakaduWarningMessage warningHandler;
    static kdu_message_formatter errorFormatter(&errorHandler, 79);
    static kdu_message_formatter warningFormatter(&warningHandler, 79);
    kdu_customize_warnings(&warningFormatter);
    kdu_customize_errors(&errorFormatter);
}

// Accepts a block whole or not at all. At position 90 of capacity 100, 10 bytes fit, while 11
// return false and leave the position alone.
bool kdu_memory_target::write(const kdu_byte* buffer, int num_bytes)
{
    if (!mStart || num_bytes < 0)
        return false;
    const std::int64_t end = mPosition + num_bytes;
    // mRewriteEnd is negative outside a rewrite. During one, writes may not pass the old end, so a
    // rewrite replaces bytes but cannot append.
    if (end > mCapacity || (mRewriteEnd >= 0 && end > mRewriteEnd))
        return false;
    if (num_bytes > 0)
        std::memcpy(mStart + mPosition, buffer, static_cast<std::size_t>(num_bytes));
    mPosition = end;
    return true;
}

// Saves the current end and steps back; rewrites do not nest. From position 500, a backtrack of 40
// allows bytes 460 to 499 to be replaced.
bool kdu_memory_target::start_rewrite(kdu_long backtrack)
{
    if (!mStart || mRewriteEnd >= 0 || backtrack < 0 || backtrack > mPosition)
        return false;
    mRewriteEnd = mPosition;
    mPosition -= backtrack;
    return true;
}

bool kdu_memory_target::end_rewrite()
{
    if (mRewriteEnd < 0)
        return false;
    // Returns to the saved end even if fewer bytes were rewritten, so later output continues after
    // the existing data.
    mPosition = mRewriteEnd;
    mRewriteEnd = -1;
    return true;
}

int kdu_memory_source::read(kdu_byte* buffer, int num_bytes)
{
    if (!mStart || num_bytes <= 0)
        return 0;
    // Near the end the read is shortened to what remains; at the end it returns 0.
    const std::int64_t n = std::min<std::int64_t>(num_bytes, mSize - mPosition);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, mStart + mPosition, static_cast<std::size_t>(n));
    mPosition += n;
    return static_cast<int>(n);
}

bool kdu_memory_source::seek(kdu_long offset)
{
    // Seeking exactly to the end is allowed, and the next read then returns 0.
    if (!mStart || offset < 0 || offset > mSize)
        return false;
    mPosition = offset;
    return true;
}

KakaduCodestreamParamSetter::KakaduCodestreamParamSetter(kdu_codestream* codestream, kdu_compressed_target* target,
                                                         const qemrender_jpeg2000_codestream_param* p)
    : mCodestream(codestream)
{
    // Sizes are per field: an interlaced 1080-line frame gives codestreams of 540 lines.
    // Subsampling halves chroma only horizontally, 1920 columns to 960.
    const int fields = p->interlaced ? 2 : 1;
    const int sampling[3] = {1, p->subsampling ? 2 : 1, p->subsampling ? 2 : 1};
    siz_params siz;
    // Values not matched below keep 2, including the 0x400 to 0x900 range that the encoder writes
    // into Rsiz afterwards.
    int profile = 2;
    switch (p->profile) {
    case 1: profile = 0; break;
    case 2: profile = 1; break;
    case 3: profile = 4; break;
    case 4: profile = 5; break;
    default:
        // The low three bits go into the first Sbroadcast field: 0x103 gives 3, 0, 0 and 0x306
        // gives 6, 1, 1.
        if (p->profile >= 0x101 && p->profile <= 0x105) {
            profile = 6;
            siz.set("Sbroadcast", 0, 0, p->profile & 7);
            siz.set("Sbroadcast", 0, 1, 0);
            siz.set("Sbroadcast", 0, 2, 0);
        } else if (p->profile == 0x205 || p->profile == 0x306 || p->profile == 0x307) {
            profile = 6;
            siz.set("Sbroadcast", 0, 0, p->profile & 7);
            siz.set("Sbroadcast", 0, 1, 1);
            siz.set("Sbroadcast", 0, 2, p->profile == 0x205 ? 0 : 1);
        }
        break;
    }
    siz.set("Sprofile", 0, 0, profile);
    siz.set("Scomponents", 0, 0, p->components);
    const int height = p->height / fields;
    for (int c = 0; c < p->components && c < 3; ++c) {
        siz.set("Ssigned", c, 0, false);
        siz.set("Sprecision", c, 0, p->bitdepth);
        siz.set("Sdims", c, 0, height);
        siz.set("Sdims", c, 1, p->width / sampling[c]);
        siz.set("Ssampling", c, 0, 1);
        siz.set("Ssampling", c, 1, sampling[c]);
    }
    // The block holds tile counts but Stiles takes sizes, rows first: 540 lines in 2 tiles give
    // 270. A zero count in either direction means one tile for the whole image.
    if (p->xtiles != 0 && p->ytiles != 0) {
        siz.set("Stiles", 0, 0, height / p->ytiles);
        siz.set("Stiles", 0, 1, p->width / p->xtiles);
    } else {
        siz.set("Stiles", 0, 0, height);
        siz.set("Stiles", 0, 1, p->width);
    }
    siz.finalize_all();
    codestream->create(&siz, target);
    // Has to come before any coding, so that the encoder can restart this codestream for each
    // field.
    codestream->enable_restart();
    mReady = true;
}

KakaduCodestreamParamSetter::~KakaduCodestreamParamSetter()
{
    delete[] mLayerBytes;
    delete[] mLayerSlopes;
}

bool KakaduCodestreamParamSetter::SetCodestreamParam(const qemrender_jpeg2000_codestream_param* p)
{
    if (!mReady)
        return false;
    mComment = p->comment;
    kdu_params& a = *mCodestream->access_siz();
    a.set("Cycc", 0, 0, p->mctransform != 0);
    a.set("Clayers", 0, 0, p->layers);
    a.set("Clevels", 0, 0, p->levels);
    // Values 1 to 4 select LRCP, RLCP, RPCL and PCRL; anything else selects CPRL.
    int order = 4;
    switch (p->progression) {
    case 1: order = 0; break;
    case 2: order = 1; break;
    case 3: order = 2; break;
    case 4: order = 3; break;
    default: break;
    }
    a.set("Corder", 0, 0, order);
    a.set("Ckernels", 0, 0, p->wavelet == 2 ? 1 : 0);
    a.set("Cblk", 0, 0, p->cblk_height);
    a.set("Cblk", 0, 1, p->cblk_width);
    if (p->useprecincts) {
        a.set("Cuse_precincts", 0, 0, true);
        // The block lists precincts from the lowest resolution up, Kakadu from the highest down.
        // With 5 levels, entry 0 goes to record 5 and entry 5 to record 0.
        for (int i = 0; i <= p->levels && i < 7; ++i) {
            a.set("Cprecincts", p->levels - i, 0, p->precinct_height[i]);
            a.set("Cprecincts", p->levels - i, 1, p->precinct_width[i]);
        }
    } else {
        a.set("Cuse_precincts", 0, 0, false);
    }
    if (!p->lossless) {
        for (int i = 0; i < p->stepsize_count && i < 19; ++i) {
            const int v = p->stepsizes[i];
            // The low 11 bits are the mantissa and the next 5 the exponent: 0x4C00 gives 1.5 / 2^9
            // = 0.0029296875.
            const double step = (1.0 + (v & 0x7ff) / 2048.0) / static_cast<double>(1u << ((v >> 11) & 0x1f));
            a.set("Qabs_steps", i, 0, step);
        }
        a.set("Qguard", 0, 0, p->guardbits);
    }
    if (p->orgflags & 2) {
        // Two CPRL progressions: the first covers resolutions below p->levels for all three
        // components, the second only the highest one.
        const int first[6] = {0, 0, 1, p->levels, 3, 4};
        const int second[6] = {p->levels, 0, 1, p->levels + 1, 3, 4};
        for (int f = 0; f < 6; ++f) {
            a.set("Porder", 0, f, first[f]);
            a.set("Porder", 1, f, second[f]);
        }
    }
    a.set("ORGgen_plt", 0, 0, (p->orgflags & 4) != 0);
    if (p->orgflags & 1) {
        a.set("ORGtparts", 0, 0, 4);
        // Tile-parts are split by component, so three components need 3 TLM entries, or 6 when the
        // progression is split in two.
        a.set("ORGgen_tlm", 0, 0, p->components * ((p->orgflags & 2) ? 2 : 1));
    }
    a.finalize_all();
    return true;
}

bool KakaduCodestreamParamSetter::SetCodestreamRateControl(const qemrender_jpeg2000_codestream_param* p)
{
    if (!mReady)
        return false;
    if (p->lossless)
        return true;
    kdu_params& a = *mCodestream->access_siz();
    for (int c = 0; c < 3; ++c) {
        const int count = std::min(p->visualweight_count[c], 19);
        if (count <= 0)
            continue;
        char text[1024];
        int n = std::snprintf(text, sizeof text, "Cband_weights:C%1d=", c);
        // Weights are written from the last index to the first. snprintf returns the length it
        // wanted, so n is tested before the remaining space is computed.
        for (int i = count - 1; i >= 0 && n > 0 && n < static_cast<int>(sizeof text); --i)
            n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "%1.10f%c", p->visualweights[c][i],
                               i > 0 ? ',' : '\0');
        a.parse_string(text);
    }
    int size = p->codestreamsize;
    int ck[3] = {p->componentsize[0], p->componentsize[1], p->componentsize[2]};
    if (p->interlaced) {
        // Limits apply to one field, so an interlaced frame's 1000000 bytes become 500000; -1
        // marks no limit.
        size = size > 0 ? size / 2 : -1;
        for (int& v : ck)
            v = v > 0 ? v / 2 : -1;
    }
    int total = size;
    if (size < 0 && ck[0] > 0 && ck[1] > 0 && ck[2] > 0)
        total = ck[0] + ck[1] + ck[2];
    char text[128];
    if (total > 0) {
        std::snprintf(text, sizeof text, "Creslengths=%d", total);
        a.parse_string(text);
    }
    for (int c = 0; c < 3; ++c) {
        if (ck[c] <= 0)
            continue;
        // Creslengths lists the full resolution first, then the next lower one. With a split
        // progression the component limit therefore binds below the top resolution, and the total
        // applies at the top.
        if ((p->orgflags & 2) && total > 0)
            std::snprintf(text, sizeof text, "Creslengths:C%d=%d,%d", c, total, ck[c]);
        else
            std::snprintf(text, sizeof text, "Creslengths:C%d=%d", c, ck[c]);
        a.parse_string(text);
    }
    return true;
}

bool KakaduCodestreamParamSetter::SetCodestreamRateLayers(const qemrender_jpeg2000_codestream_param* p)
{
    if (!mReady)
        return false;
    if (p->lossless)
        return true;
    // The codestream size takes precedence over the sum of component sizes, which needs all three
    // to be positive. Otherwise the target stays 0.
    kdu_long target = 0;
    if (p->codestreamsize > 0)
        target = p->codestreamsize;
    else if (p->componentsize[0] > 0 && p->componentsize[1] > 0 && p->componentsize[2] > 0)
        target = static_cast<kdu_long>(p->componentsize[0]) + p->componentsize[1] + p->componentsize[2];
    if (p->interlaced && target > 0)
        target /= 2;
    mTargetBytes = target;
    mSlope = static_cast<kdu_uint16>(p->slope);
    // Frees arrays from an earlier call. Clearing the pointers keeps the destructor from freeing
    // them twice if an allocation throws.
    delete[] mLayerBytes;
    delete[] mLayerSlopes;
    mLayerBytes = nullptr;
    mLayerSlopes = nullptr;
    mLayers = std::max(0, p->layers);
    if (mLayers > 0) {
        mLayerBytes = new kdu_long[static_cast<std::size_t>(mLayers)];
        mLayerSlopes = new kdu_uint16[static_cast<std::size_t>(mLayers)];
        for (int i = 0; i < mLayers; ++i) {
            // Each layer gets the same per-field target and slope.
            mLayerBytes[i] = target;
            mLayerSlopes[i] = mSlope;
        }
    }
    return true;
}
