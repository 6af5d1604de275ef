// Whole-image coding over OpenJPEG (see kdu_coding.h for the mapping of
// the attributes).
#include "platform/sdk/kakadu/kdu_coding.h"

#include "platform/sdk/kakadu/KitState.h"
#include "platform/sdk/kakadu/kdu_messages.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// OpenJPEG's messages of one call, to name the reason of a failure.
struct Messages {
    // Gathers the texts of one codec's life. One failure can produce several messages, so they are
    // joined rather than overwritten.
    std::string errors;
};

void OnError(const char* text, void* user)
{
    static_cast<Messages*>(user)->errors += text ? text : "";
}

void OnWarning(const char* text, void*)
{
    if (text)
        kdu_raise_warning(std::string("OpenJPEG: ") + text);
}

void OnInfo(const char*, void*) {}

// Has to run before the codec is set up, since setup and header reading already report through
// these handlers. The codec keeps the messages pointer, so the object must outlive the codec.
void InstallHandlers(opj_codec_t* codec, Messages* messages)
{
    opj_set_error_handler(codec, OnError, messages);
    opj_set_warning_handler(codec, OnWarning, messages);
    opj_set_info_handler(codec, OnInfo, messages);
}

// --- a write stream over the compressed target, with seeks backwards
// served by the target's rewrite window.
struct TargetStream {
    // Borrowed: neither the stream nor its callbacks release the target.
    kdu_compressed_target* target;
    // Offset of the next byte from the start of the codestream; it falls behind end while a
    // rewrite is open.
    kdu_long pos = 0;
    // Length of the codestream so far. Writes inside a rewrite leave it alone, so a patched header
    // field doesn't shorten the output.
    kdu_long end = 0;
    bool rewriting = false;
    // Kept apart from the codec's own result so that finish can tell a refused write from a coding
    // error.
    bool failed = false;
};

// Appends, or overwrites when a rewrite is open; both go through the same target call. The target
// takes an int count, hence the upper bound on one write. OpenJPEG takes (OPJ_SIZE_T)-1 as a
// failed write.
OPJ_SIZE_T TargetWrite(void* buffer, OPJ_SIZE_T bytes, void* user)
{
    auto* t = static_cast<TargetStream*>(user);
    if (bytes > 0x7fffffff || !t->target->write(static_cast<const kdu_byte*>(buffer), static_cast<int>(bytes))) {
        t->failed = true;
        return static_cast<OPJ_SIZE_T>(-1);
    }
    t->pos += static_cast<kdu_long>(bytes);
    if (!t->rewriting)
        t->end = t->pos;
    return bytes;
}

// Maps absolute seeks to the target's rewrite window, which is addressed by distance back from the
// end. With end = 1000, a seek to 200 calls start_rewrite(800) and sets pos = 200; writing 10
// bytes gives pos = 210 and leaves end at 1000; a seek to 1000 closes the rewrite and appending
// resumes.
OPJ_BOOL TargetSeek(OPJ_OFF_T offset, void* user)
{
    auto* t = static_cast<TargetStream*>(user);
    // An open rewrite is closed first, even when the new offset is also behind the end: every
    // distance is measured from the end, and windows are not nested.
    if (t->rewriting) {
        if (!t->target->end_rewrite())
            return OPJ_FALSE;
        t->rewriting = false;
        t->pos = t->end;
    }
    if (offset == t->end)
        return OPJ_TRUE;
    // Gaps can't be created: the target only appends or rewrites bytes it already has.
    if (offset > t->end || offset < 0)
        return OPJ_FALSE;
    // May fail when the target can't go back that far. The stream then stays in append mode with
    // pos equal to end.
    if (!t->target->start_rewrite(t->end - offset))
        return OPJ_FALSE;
    t->rewriting = true;
    t->pos = offset;
    return OPJ_TRUE;
}

// Relative form of TargetSeek, with the same limits: a skip that would land beyond the end fails.
OPJ_OFF_T TargetSkip(OPJ_OFF_T bytes, void* user)
{
    auto* t = static_cast<TargetStream*>(user);
    return TargetSeek(t->pos + bytes, user) ? bytes : -1;
}

// --- a read stream over memory
struct MemoryStream {
    // Borrowed bytes; the owner must keep them unchanged until the stream is destroyed.
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
};

OPJ_SIZE_T MemoryRead(void* buffer, OPJ_SIZE_T bytes, void* user)
{
    auto* m = static_cast<MemoryStream*>(user);
    // OpenJPEG expects -1, not 0, at the end of the data. A shorter read is normal before that:
    // with 100 bytes left, a request for 65536 returns 100.
    if (m->pos >= m->size)
        return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t n = std::min<std::size_t>(bytes, m->size - m->pos);
    std::memcpy(buffer, m->data + m->pos, n);
    m->pos += n;
    return n;
}

OPJ_OFF_T MemorySkip(OPJ_OFF_T bytes, void* user)
{
    auto* m = static_cast<MemoryStream*>(user);
    // A backward skip may reach the first byte but not pass it. A forward skip isn't limited by
    // size; if it leaves pos beyond the data, the next MemoryRead reports the end.
    if (bytes < 0 && static_cast<std::size_t>(-bytes) > m->pos)
        return -1;
    m->pos = static_cast<std::size_t>(static_cast<OPJ_OFF_T>(m->pos) + bytes);
    return bytes;
}

OPJ_BOOL MemorySeek(OPJ_OFF_T offset, void* user)
{
    auto* m = static_cast<MemoryStream*>(user);
    // An offset equal to size is accepted: it is the end position, where the next read returns -1.
    if (offset < 0 || static_cast<std::size_t>(offset) > m->size)
        return OPJ_FALSE;
    m->pos = static_cast<std::size_t>(offset);
    return OPJ_TRUE;
}

// Reads one integer attribute. A record index past the last one takes the value of the last
// record, so a short list extends itself: with two Cprecincts records, asking for record 4 gives
// record 1. The fallback applies when there are no records or the field itself is missing.
int ParamInt(const kdu_params& p, const char* name, int record, int field, int fallback)
{
    int v = fallback;
    if (!p.get(name, record, field, v)) {
        const int n = p.get_records(name);
        if (n > 0 && record >= n && p.get(name, n - 1, field, v))
            return v;
        return fallback;
    }
    return v;
}

}  // namespace

// --- stripe compressor

struct kdu_stripe_compressor::State {
    // A handle copy that shares the caller's codestream, so the caller must not destroy the
    // codestream before finish has run.
    kdu_codestream codestream;
    // Byte target per layer, in layer order; empty when the caller gave none. finish treats the
    // last entry as the total for the cinema size limit.
    std::vector<kdu_long> layerBytes;
    int layers = 1;
    int threads = 1;
    // Per-component arrays with the same index as planes. rows counts the rows already pushed and
    // is both the write position of push_stripe and the completeness test of finish.
    std::vector<int> width, height, rows;
    // Whole components, row after row without padding, already at the codestream's precision.
    // Nothing is coded until finish.
    std::vector<std::vector<std::int32_t>> planes;
    std::vector<int> precision;
    std::vector<bool> isSigned;
};

kdu_stripe_compressor::kdu_stripe_compressor() = default;
kdu_stripe_compressor::~kdu_stripe_compressor() = default;

void kdu_stripe_compressor::start(kdu_codestream codestream, int num_layer_specs, const kdu_long* layer_sizes,
                                  const kdu_uint16* layer_slopes, kdu_uint16 min_slope_threshold,
                                  bool no_auto_complexity_control, bool force_precise,
                                  bool record_layer_info_in_comment, double size_tolerance, int num_components,
                                  bool want_fastest, kdu_thread_env* env)
{
    if (!codestream.exists() || !codestream.state()->output)
        kdu_raise_error("Stripe compressor needs an output codestream.");
    // Drops whatever an earlier start had collected, so one compressor can be used for several
    // codestreams in turn.
    mState.reset(new State);
    State& s = *mState;
    s.codestream = codestream;
    kdu_params& p = *codestream.access_siz();
    // The layer count comes from the attributes, not from num_layer_specs. finish ignores surplus
    // sizes and treats missing ones as 0, which means no target.
    s.layers = std::max(1, ParamInt(p, "Clayers", 0, 0, 1));
    for (int l = 0; l < num_layer_specs && layer_sizes; ++l)
        s.layerBytes.push_back(layer_sizes[l]);
    s.threads = env ? env->get_num_threads() : 1;
    const int n = codestream.get_num_components();
    if (n < 1 || n > 16384)
        kdu_raise_error("Stripe compressor: no components.");
    for (int c = 0; c < n; ++c) {
        kdu_dims d;
        codestream.get_dims(c, d);
        if (d.size.x <= 0 || d.size.y <= 0)
            kdu_raise_error("Stripe compressor: component without samples.");
        s.width.push_back(d.size.x);
        s.height.push_back(d.size.y);
        s.rows.push_back(0);
        s.precision.push_back(codestream.get_bit_depth(c));
        s.isSigned.push_back(codestream.get_signed(c));
        // Four bytes per sample for the full component: 4096 x 2160 takes 35,389,440 bytes, and
        // three such components about 106 MB.
        s.planes.emplace_back(static_cast<std::size_t>(d.size.x) * static_cast<std::size_t>(d.size.y), 0);
    }
}

// Proposes the next stripe without advancing anything; only push_stripe moves the row counters.
// With preferred_min 8, no absolute_max and 1080 rows, it proposes 64 sixteen times and then the
// remaining 56. A finished component gets 0. The result is true while any component still has rows
// to come.
bool kdu_stripe_compressor::get_recommended_stripe_heights(int preferred_min, int absolute_max, int stripe_heights[],
                                                           int* max_stripe_heights)
{
    if (!mState)
        return false;
    bool left = false;
    for (std::size_t c = 0; c < mState->width.size(); ++c) {
        const int remaining = mState->height[c] - mState->rows[c];
        int h = std::max(preferred_min, 64);
        if (absolute_max > 0)
            h = std::min(h, absolute_max);
        h = std::min(h, remaining);
        stripe_heights[c] = std::max(h, 0);
        if (max_stripe_heights)
            max_stripe_heights[c] = absolute_max > 0 ? absolute_max : h;
        left = left || remaining > 0;
    }
    return left;
}

// Copies one stripe per component into the planes and returns true while rows are missing. Offsets
// and gaps count 16-bit samples, not bytes, so interleaved RGB has offsets 0, 1, 2 and a sample
// gap of 3. Only precisions and is_signed may be null; they then mean 16 bits and unsigned.
bool kdu_stripe_compressor::push_stripe(const kdu_uint16* buffer, const int stripe_heights[],
                                        const int sample_offsets[], const int sample_gaps[], const int row_gaps[],
                                        const int precisions[], const bool is_signed[])
{
    if (!mState || !buffer)
        return false;
    State& s = *mState;
    bool left = false;
    for (std::size_t c = 0; c < s.width.size(); ++c) {
        // Surplus rows are cut off, which keeps the writes below inside the plane when the last
        // stripe is announced too tall.
        const int rows = std::min(stripe_heights[c], s.height[c] - s.rows[c]);
        const int inPrecision = precisions ? precisions[c] : 16;
        const int outPrecision = s.precision[c];
        for (int y = 0; y < rows; ++y) {
            const kdu_uint16* row = buffer + sample_offsets[c] + static_cast<std::ptrdiff_t>(y) * row_gaps[c];
            std::int32_t* out = s.planes[c].data() + static_cast<std::size_t>(s.rows[c] + y) * static_cast<std::size_t>(s.width[c]);
            for (int x = 0; x < s.width[c]; ++x) {
                std::int32_t v = row[static_cast<std::ptrdiff_t>(x) * sample_gaps[c]];
                // The sign is taken from bit 15 whatever the precision, so signed samples of fewer
                // bits must arrive sign-extended: 0xFFF0 becomes -16.
                if (is_signed && is_signed[c])
                    v = static_cast<std::int16_t>(v);
                // Precision changes by shifting alone, without rounding: from 16 to 12 bits 65535
                // becomes 4095, from 8 to 12 bits 255 becomes 4080.
                if (inPrecision > outPrecision)
                    v >>= inPrecision - outPrecision;
                else if (inPrecision < outPrecision)
                    v <<= outPrecision - inPrecision;
                out[x] = v;
            }
        }
        s.rows[c] += rows;
        left = left || s.rows[c] < s.height[c];
    }
    return left;
}

// Hands the collected planes to OpenJPEG in one run and writes the codestream to the target.
// Problems are reported as warnings with a false result, unlike in start, which raises errors. The
// collected planes stay in place until the next start.
bool kdu_stripe_compressor::finish()
{
    if (!mState)
        return false;
    State& s = *mState;
    for (std::size_t c = 0; c < s.width.size(); ++c)
        if (s.rows[c] < s.height[c]) {
            kdu_raise_warning("Stripe compressor finished before every row was pushed.");
            return false;
        }
    kdu_kit::CodestreamState& cs = *s.codestream.state();
    if (!cs.target) {
        kdu_raise_warning("Stripe compressor without a compressed target.");
        return false;
    }
    const kdu_params& p = cs.params;
    const int n = static_cast<int>(s.width.size());
    std::vector<opj_image_cmptparm_t> comps(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) {
        opj_image_cmptparm_t& cp = comps[static_cast<std::size_t>(c)];
        std::memset(&cp, 0, sizeof cp);
        kdu_coords sampling;
        s.codestream.get_subsampling(c, sampling);
        cp.dx = static_cast<OPJ_UINT32>(sampling.x);
        cp.dy = static_cast<OPJ_UINT32>(sampling.y);
        cp.w = static_cast<OPJ_UINT32>(s.width[static_cast<std::size_t>(c)]);
        cp.h = static_cast<OPJ_UINT32>(s.height[static_cast<std::size_t>(c)]);
        cp.prec = static_cast<OPJ_UINT32>(s.precision[static_cast<std::size_t>(c)]);
        cp.sgnd = s.isSigned[static_cast<std::size_t>(c)] ? 1 : 0;
    }
    // The colour space only describes the image in memory; a raw codestream has no field for it.
    opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(n), comps.data(),
                                          n >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
    if (!image) {
        kdu_raise_warning("OpenJPEG could not allocate the image.");
        return false;
    }
    image->x0 = image->y0 = 0;
    // The canvas size is derived from component 0 alone: its samples times its subsampling, with
    // the origin at 0.
    image->x1 = static_cast<OPJ_UINT32>(s.width[0]) * comps[0].dx;
    image->y1 = static_cast<OPJ_UINT32>(s.height[0]) * comps[0].dy;
    // OpenJPEG allocates w x h 32-bit samples per component, the same layout as the planes, so
    // each one is copied in a single block.
    for (int c = 0; c < n; ++c)
        std::memcpy(image->comps[c].data, s.planes[static_cast<std::size_t>(c)].data(),
                    s.planes[static_cast<std::size_t>(c)].size() * sizeof(std::int32_t));

    opj_cparameters_t cp;
    // Must precede the assignments below: it fills the whole structure, and csty is afterwards
    // extended bit by bit.
    opj_set_default_encoder_parameters(&cp);
    const int levels = ParamInt(p, "Clevels", 0, 0, 5);
    // OpenJPEG counts resolutions, not decompositions: 5 levels make 6 resolutions.
    cp.numresolution = levels + 1;
    // Two-valued attributes hold the height in field 0 and the width in field 1; Cprecincts and
    // Stiles below follow the same order.
    cp.cblockh_init = ParamInt(p, "Cblk", 0, 0, 64);
    cp.cblockw_init = ParamInt(p, "Cblk", 0, 1, 64);
    cp.mode = ParamInt(p, "Cmodes", 0, 0, 0);
    // Either attribute is enough to select the reversible 5-3 transform; otherwise the 9-7 is
    // used.
    const bool reversible = ParamInt(p, "Ckernels", 0, 0, 0) == 1 || ParamInt(p, "Creversible", 0, 0, 0) != 0;
    cp.irreversible = reversible ? 0 : 1;
    // The colour transform works on three components, so Cycc has no effect on fewer.
    cp.tcp_mct = (n >= 3 && ParamInt(p, "Cycc", 0, 0, 0)) ? 1 : 0;
    cp.prog_order = static_cast<OPJ_PROG_ORDER>(std::max(0, std::min(4, ParamInt(p, "Corder", 0, 0, 0))));
    if (ParamInt(p, "Cuse_precincts", 0, 0, 0)) {
        // The cap is the size of OpenJPEG's precinct arrays.
        const int records = std::min(p.get_records("Cprecincts"), OPJ_J2K_MAXRLVLS);
        cp.csty |= 0x01;
        cp.res_spec = records;
        for (int i = 0; i < records; ++i) {
            cp.prch_init[i] = ParamInt(p, "Cprecincts", i, 0, 32768);
            cp.prcw_init[i] = ParamInt(p, "Cprecincts", i, 1, 32768);
        }
    }
    if (ParamInt(p, "Cuse_sop", 0, 0, 0))
        cp.csty |= 0x02;
    if (ParamInt(p, "Cuse_eph", 0, 0, 0))
        cp.csty |= 0x04;
    const int tileHeight = ParamInt(p, "Stiles", 0, 0, 0);
    const int tileWidth = ParamInt(p, "Stiles", 0, 1, 0);
    // Tiling is switched on only when a tile is smaller than the image in at least one direction.
    // For a 4096 x 2160 image, tiles of 1024 x 1024 are passed on, while 4096 x 4096 leaves the
    // image as a single tile.
    if (tileWidth > 0 && tileHeight > 0 &&
        (static_cast<OPJ_UINT32>(tileWidth) < image->x1 || static_cast<OPJ_UINT32>(tileHeight) < image->y1)) {
        cp.tile_size_on = OPJ_TRUE;
        cp.cp_tdx = tileWidth;
        cp.cp_tdy = tileHeight;
    }
    const int pocs = std::min(p.get_records("Porder"), 31);
    for (int i = 0; i < pocs; ++i) {
        opj_poc_t& poc = cp.POC[i];
        // OpenJPEG numbers tiles from 1 here, so the progression changes apply to the first tile.
        // The upper bounds set below are exclusive; by default they take in every resolution and
        // component.
        poc.tile = 1;
        poc.resno0 = static_cast<OPJ_UINT32>(ParamInt(p, "Porder", i, 0, 0));
        poc.compno0 = static_cast<OPJ_UINT32>(ParamInt(p, "Porder", i, 1, 0));
        poc.layno1 = static_cast<OPJ_UINT32>(ParamInt(p, "Porder", i, 2, 1));
        poc.resno1 = static_cast<OPJ_UINT32>(ParamInt(p, "Porder", i, 3, levels + 1));
        poc.compno1 = static_cast<OPJ_UINT32>(ParamInt(p, "Porder", i, 4, n));
        poc.prg1 = static_cast<OPJ_PROG_ORDER>(ParamInt(p, "Porder", i, 5, 4));
    }
    cp.numpocs = static_cast<OPJ_UINT32>(pocs);
    // Bit 4 of the attribute asks for a new tile-part at each component.
    if (ParamInt(p, "ORGtparts", 0, 0, 0) & 4) {
        cp.tp_on = 1;
        cp.tp_flag = 'C';
    }
    // Rate: the layer byte targets, else the largest Creslengths value.
    cp.tcp_numlayers = s.layers;
    kdu_long limit = 0;
    for (int i = 0; i < p.get_records("Creslengths"); ++i)
        limit = std::max<kdu_long>(limit, ParamInt(p, "Creslengths", i, 0, 0));
    // Despite the name this is the uncompressed size in bytes, with precision and subsampling of
    // component 0 taken for all. OpenJPEG wants compression ratios: three 12-bit components of
    // 4096 x 2160 make 39,813,120 bytes, so a target of 1,000,000 bytes gives a ratio of about
    // 39.8.
    const double bitsPerCanvas = static_cast<double>(n) * s.precision[0] * static_cast<double>(image->x1) *
                                 static_cast<double>(image->y1) / (8.0 * comps[0].dx * comps[0].dy);
    for (int l = 0; l < s.layers; ++l) {
        kdu_long target = l < static_cast<int>(s.layerBytes.size()) ? s.layerBytes[static_cast<std::size_t>(l)] : 0;
        // The overall limit binds the last layer only, and only where that layer has no target or
        // a larger one.
        if (limit > 0 && (target <= 0 || target > limit) && l == s.layers - 1)
            target = limit;
        // A ratio of 0 tells OpenJPEG that the layer has no byte limit.
        cp.tcp_rates[l] = target > 0 ? static_cast<float>(bitsPerCanvas / static_cast<double>(target)) : 0.0f;
        // A target above the uncompressed size would give a ratio below 1; it is raised to 1.
        if (cp.tcp_rates[l] > 0.0f && cp.tcp_rates[l] < 1.0f)
            cp.tcp_rates[l] = 1.0f;
    }
    // Selects allocation by the ratios in tcp_rates.
    cp.cp_disto_alloc = 1;
    const int rsiz = s.codestream.get_profile();
    if (rsiz >= 1 && rsiz <= 4) {
        cp.rsiz = static_cast<OPJ_UINT16>(rsiz);
        // Profiles 3 and 4 are the 2K and 4K digital cinema profiles, which limit both the whole
        // codestream and each component.
        if (rsiz == 3 || rsiz == 4) {
            // The last layer's target takes precedence over the Creslengths limit, and stays in
            // force even if it is the larger of the two.
            const kdu_long total = s.layerBytes.empty() ? limit : s.layerBytes.back();
            if (total > 0)
                cp.max_cs_size = static_cast<int>(std::min<kdu_long>(total, 0x7fffffff));
            // The encoder has one limit for all components, so the largest of the per-component
            // values is used, each read from that component's last record.
            kdu_long component = 0;
            for (int c = 0; c < n; ++c) {
                int v = 0;
                const int records = p.get_records("Creslengths", c);
                if (records > 0 && p.get("Creslengths", records - 1, 0, v, c))
                    component = std::max<kdu_long>(component, v);
            }
            if (component > 0)
                cp.max_comp_size = static_cast<int>(component);
        }
    }
    // The encoder takes a single comment, so the last one added wins. With none, cp_comment stays
    // null and OpenJPEG writes its default text.
    std::string comment;
    for (const std::string& text : cs.comments)
        comment = text;
    // cp only borrows the characters, so the string has to live until the encoder has been set up.
    if (!comment.empty())
        cp.cp_comment = &comment[0];

    Messages messages;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    TargetStream ts{cs.target};
    opj_stream_t* stream = opj_stream_create(1 << 20, OPJ_FALSE);
    bool ok = codec && stream;
    if (ok) {
        InstallHandlers(codec, &messages);
        // No release function is given because the stream state lives on this stack frame.
        opj_stream_set_user_data(stream, &ts, nullptr);
        opj_stream_set_write_function(stream, TargetWrite);
        opj_stream_set_seek_function(stream, TargetSeek);
        opj_stream_set_skip_function(stream, TargetSkip);
        ok = opj_setup_encoder(codec, &cp, image) != 0;
        std::vector<const char*> options;
        if (ok && ParamInt(p, "ORGgen_tlm", 0, 0, 0) > 0)
            options.push_back("TLM=YES");
        if (ok && ParamInt(p, "ORGgen_plt", 0, 0, 0))
            options.push_back("PLT=YES");
        // OpenJPEG codes every component with one guard-bit count: the
        // codestream's own, else that of its first component. Its own step
        // sizes hold the samples with at least two guard bits (Qabs_steps
        // are not passed on, see kdu_coding.h), so fewer are coded as two;
        // more than the seven that QCD can carry as seven.
        int guard = -1;
        if (!p.get("Qguard", 0, 0, guard) && !p.get("Qguard", 0, 0, guard, 0))
            guard = -1;
        // options stores a pointer into this buffer, so it must stay in scope until the options
        // have been handed over.
        char guardOption[16] = {};
        if (ok && guard > 2) {
            std::snprintf(guardOption, sizeof guardOption, "GUARD_BITS=%d", std::min(guard, 7));
            options.push_back(guardOption);
        }
        if (ok && !options.empty()) {
            // OpenJPEG finds the end of the option list by its null entry. Extra options are
            // accepted only after opj_setup_encoder and before opj_start_compress.
            options.push_back(nullptr);
            ok = opj_encoder_set_extra_options(codec, options.data()) != 0;
        }
        if (ok && s.threads > 1)
            opj_codec_set_threads(codec, s.threads);
        // The three steps must run in this order, and the chain stops at the first failure.
        // Cleanup below runs either way.
        ok = ok && opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
             opj_end_compress(codec, stream);
    }
    if (stream)
        opj_stream_destroy(stream);
    if (codec)
        opj_destroy_codec(codec);
    opj_image_destroy(image);
    // Coding can end with the stream still inside an earlier part of the output. The rewrite is
    // closed here on success and failure alike, so the target is back at its end before anything
    // else uses it.
    if (ts.rewriting) {
        cs.target->end_rewrite();
        ts.rewriting = false;
    }
    // A refused write takes precedence in the message, since the codec's own errors would only be
    // its consequence.
    if (!ok || ts.failed) {
        kdu_raise_warning("JPEG 2000 coding failed: " +
                          (ts.failed ? std::string("compressed data target full") : messages.errors));
        return false;
    }
    // The end, not the position: the last write may have been a patch near the start.
    cs.totalBytes = ts.end;
    // OpenJPEG writes no broadcast profile: Rsiz is patched in place.
    if (rsiz >= 0x100 && rsiz < 0x400) {
        const kdu_byte value[2] = {static_cast<kdu_byte>(rsiz >> 8), static_cast<kdu_byte>(rsiz)};
        if (!cs.target->start_rewrite(ts.end - 4) || !cs.target->write(value, 2) || !cs.target->end_rewrite())
            kdu_raise_warning("Broadcast profile not written: the target cannot rewrite.");
    }
    return true;
}

// --- channel mapping

void kdu_channel_mapping::clear()
{
    num_channels = 0;
    source_components.clear();
    default_rendering_precision.clear();
    default_rendering_signed.clear();
}

// Maps the first three components to channels when there are at least three, otherwise the first
// one only: two components give one channel, four give three. An earlier mapping is cleared even
// when the result is false.
bool kdu_channel_mapping::configure(kdu_codestream codestream)
{
    clear();
    if (!codestream.exists())
        return false;
    const int n = codestream.get_num_components();
    const int channels = n >= 3 ? 3 : 1;
    for (int c = 0; c < channels; ++c)
        add_channel(c, codestream.get_bit_depth(c), codestream.get_signed(c));
    return true;
}

// Keeps the three lists the same length, with num_channels as that length; changing one list
// directly would break the pairing.
void kdu_channel_mapping::add_channel(int component, int precision, bool is_signed)
{
    source_components.push_back(component);
    default_rendering_precision.push_back(precision);
    default_rendering_signed.push_back(is_signed);
    num_channels = static_cast<int>(source_components.size());
}

// --- region decompressor

struct kdu_region_decompressor::State {
    kdu_codestream codestream;
    // Absolute indices, with the first component of the input restrictions already added.
    std::vector<int> components;  // codestream components of the channels
    kdu_dims region;
    bool done = false;
};

kdu_region_decompressor::kdu_region_decompressor() = default;
kdu_region_decompressor::~kdu_region_decompressor() = default;

kdu_dims kdu_region_decompressor::get_rendered_image_dims(kdu_codestream codestream, const kdu_channel_mapping* mapping,
                                                          int single_component, int discard_levels)
{
    kdu_dims dims;
    if (!codestream.exists())
        return dims;
    // get_dims reads the discard level from the shared state, so the level is swapped in for one
    // call and then restored. Other handles of the codestream see the temporary value in between.
    const int saved = codestream.get_discard_levels();
    codestream.state()->discardLevels = std::max(0, discard_levels);
    // An explicit component comes first, then the first mapped channel, then component 0.
    const int component = single_component >= 0 ? single_component
                          : (mapping && mapping->num_channels > 0) ? mapping->source_components[0] : 0;
    codestream.get_dims(component, dims);
    codestream.state()->discardLevels = saved;
    return dims;
}

// Decodes the complete image at once and leaves it in the codestream's state, where process reads
// it. Later starts with the same discard level and layer count reuse it, so rendering several
// regions or channels costs one decode.
bool kdu_region_decompressor::start(kdu_codestream codestream, const kdu_channel_mapping* mapping, int single_component,
                                    int discard_levels, int max_layers, kdu_dims region, kdu_thread_env* env)
{
    if (!codestream.exists() || codestream.state()->output)
        kdu_raise_error("Region decompressor needs an input codestream.");
    mState.reset(new State);
    State& s = *mState;
    s.codestream = codestream;
    s.region = region;
    kdu_kit::CodestreamState& cs = *codestream.state();
    // Callers count components from the first unrestricted one: with firstComponent 3, channel 1
    // is component 4. With neither a component nor a mapping the list stays empty, and process
    // succeeds without writing samples.
    const int first = cs.firstComponent;
    if (single_component >= 0)
        s.components.push_back(first + single_component);
    else if (mapping)
        for (int c : mapping->source_components)
            s.components.push_back(first + c);
    // process indexes the decoded components without a further check, so the range is settled
    // here.
    for (int c : s.components)
        if (c < 0 || c >= static_cast<int>(cs.header.comps.size()))
            kdu_raise_error("Region decompressor: channel without a component.");
    const int discard = std::max(0, discard_levels);
    // Resolving "all layers" to the actual count lets a request for 0 and one for the full count
    // share the same decoded image.
    const int layers = max_layers <= 0 ? cs.header.layers : max_layers;
    // Only one decoded image is kept per codestream. A start with other settings replaces it for
    // every decompressor working on that codestream.
    if (cs.decoded && (cs.decodedDiscard != discard || cs.decodedLayers != layers)) {
        opj_image_destroy(cs.decoded);
        cs.decoded = nullptr;
    }
    if (cs.decoded)
        return true;

    Messages messages;
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_TRUE);
    MemoryStream ms{cs.bytes.data(), cs.bytes.size()};
    opj_image_t* image = nullptr;
    bool ok = codec && stream;
    if (ok) {
        InstallHandlers(codec, &messages);
        opj_stream_set_user_data(stream, &ms, nullptr);
        // OpenJPEG compares tile-part lengths with the bytes left in the stream, which it works
        // out from this length.
        opj_stream_set_user_data_length(stream, cs.bytes.size());
        opj_stream_set_read_function(stream, MemoryRead);
        opj_stream_set_skip_function(stream, MemorySkip);
        opj_stream_set_seek_function(stream, MemorySeek);
        opj_dparameters_t dp;
        opj_set_default_decoder_parameters(&dp);
        // Each discarded level halves the decoded size, so the component dimensions seen by
        // process are the reduced ones.
        dp.cp_reduce = static_cast<OPJ_UINT32>(discard);
        dp.cp_layer = static_cast<OPJ_UINT32>(layers);
        ok = opj_setup_decoder(codec, &dp) != 0;
        if (ok && env && env->get_num_threads() > 1)
            opj_codec_set_threads(codec, env->get_num_threads());
        ok = ok && opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
             opj_end_decompress(codec, stream);
    }
    if (stream)
        opj_stream_destroy(stream);
    if (codec)
        opj_destroy_codec(codec);
    if (!ok) {
        // The header step may already have created the image when decoding fails later, so it is
        // released here.
        if (image)
            opj_image_destroy(image);
        kdu_raise_error("JPEG 2000 decoding failed: " + messages.errors);
    }
    // Ownership passes to the codestream; the two values after it are the key that the next start
    // compares.
    cs.decoded = image;
    cs.decodedDiscard = discard;
    cs.decodedLayers = layers;
    return true;
}

// Converts the decoded samples to unsigned 16-bit output, everything in one call.
// incomplete_region comes back empty, so a caller looping until nothing is left stops after one
// pass.
bool kdu_region_decompressor::process(kdu_uint16* buffer, const int* channel_offsets, int pixel_gap,
                                      kdu_coords buffer_origin, int row_gap, int suggested_increment,
                                      int max_region_pixels, kdu_dims& incomplete_region, kdu_dims& new_region,
                                      int precision_bits)
{
    if (!mState || !buffer)
        return false;
    State& s = *mState;
    kdu_kit::CodestreamState& cs = *s.codestream.state();
    opj_image_t* image = cs.decoded;
    if (!image)
        return false;
    for (std::size_t k = 0; k < s.components.size(); ++k) {
        const opj_image_comp_t& comp = image->comps[s.components[k]];
        const int w = std::min<int>(static_cast<int>(comp.w), s.region.size.x);
        const int h = std::min<int>(static_cast<int>(comp.h), s.region.size.y);
        const int precision = static_cast<int>(comp.prec);
        const std::int32_t maxValue = precision >= 31 ? 0x7fffffff : (std::int32_t{1} << precision) - 1;
        // Signed samples are moved up by half the range: at 12 bits -2048 becomes 0 and 2047
        // becomes 4095.
        const std::int32_t offset = comp.sgnd && precision <= 31 ? (std::int32_t{1} << (precision - 1)) : 0;
        // At most one of the two shifts is nonzero. From 12 to 16 bits 4095 becomes 65520; from 16
        // to 8 bits 65535 becomes 255.
        const int up = precision < precision_bits ? precision_bits - precision : 0;
        const int down = precision > precision_bits ? precision - precision_bits : 0;
        for (int y = 0; y < h; ++y) {
            const OPJ_INT32* in = comp.data + static_cast<std::size_t>(y) * comp.w;
            // buffer_origin is the image position of the buffer's first pixel, so a region
            // starting at row 100 with an origin at row 90 is written from buffer row 10.
            kdu_uint16* out = buffer + channel_offsets[k] +
                              static_cast<std::ptrdiff_t>(y - buffer_origin.y + s.region.pos.y) * row_gap +
                              static_cast<std::ptrdiff_t>(s.region.pos.x - buffer_origin.x) * pixel_gap;
            for (int x = 0; x < w; ++x) {
                std::int32_t v = in[x] + offset;
                // Lossy decoding can overshoot the nominal range; without the clamp such values
                // would wrap around in 16 bits.
                v = v < 0 ? 0 : v > maxValue ? maxValue : v;
                out[static_cast<std::ptrdiff_t>(x) * pixel_gap] = static_cast<kdu_uint16>((v << up) >> down);
            }
        }
    }
    new_region = s.region;
    incomplete_region = kdu_dims();
    s.done = true;
    return true;
}

// True only if process has succeeded since the last start; a second call returns false. The
// decoded image stays with the codestream for later starts.
bool kdu_region_decompressor::finish()
{
    const bool done = mState && mState->done;
    mState.reset();
    return done;
}
