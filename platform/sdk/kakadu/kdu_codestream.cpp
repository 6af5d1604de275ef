/*
 * Keeps a whole JPEG 2000 codestream in memory and gives access to it through light handles. For
 * input, create reads the source to its end, parses the main header and copies it into the
 * attributes; open_tile then reads the packets into code-blocks. For output, the caller sets
 * attributes, open_tile fixes them in a header and lays out the blocks, the caller fills these,
 * and flush writes the bytes. The handles share one CodestreamState through raw pointers, so
 * destroy invalidates them, and restart invalidates tile and comment handles.
 */
#include "platform/sdk/kakadu/kdu_codestream.h"

#include "platform/sdk/kakadu/KitState.h"
#include "platform/sdk/kakadu/kdu_messages.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>

namespace kdu_kit {

// The image was allocated by OpenJPEG and has to be released by it. The target is not freed here;
// it stays the caller's.
CodestreamState::~CodestreamState()
{
    if (decoded)
        opj_image_destroy(decoded);
}

double StepOfRecord(int record)
{
    // The low 11 bits are m and the 5 bits above them e. Record 3072 has e = 1 and m = 1024, which
    // gives 1.5 / 2 = 0.75.
    return (1.0 + (record & 0x7ff) / 2048.0) / std::ldexp(1.0, (record >> 11) & 0x1f);
}

int RecordOfStep(double step)
{
    // Written as a negated comparison so that a NaN is refused along with zero and negative steps.
    if (!(step > 0.0))
        kdu_raise_error("Quantisation step must be positive.");
    int e = 0;
    double scaled = step;
    while (scaled < 1.0 && e < 31) {
        scaled *= 2.0;
        ++e;
    }
    while (scaled >= 2.0 && e > 0) {
        scaled /= 2.0;
        --e;
    }
    // Rounding can push m up to 2048, which does not fit its 11 bits, so it carries into the
    // exponent. A step of 0.99999 scales to 1.99998 with e = 1, m rounds to 2048, and the record
    // becomes e = 0, m = 0, a step of 1.
    int m = static_cast<int>(std::lround((scaled - 1.0) * 2048.0));
    if (m >= 2048) {
        m = 0;
        e = std::max(0, e - 1);
    }
    // A step below 2^-31 runs out of exponents with scaled still under 1, which makes m negative;
    // it is stored as 2^-31.
    m = std::max(0, std::min(m, 2047));
    return (e << 11) | m;
}

namespace {

int GetInt(const kdu_params& p, const char* name, int record, int field, int fallback, int component = -1)
{
    int v = fallback;
    if (!p.get(name, record, field, v, component)) {
        // A record beyond those given repeats the last one.
        const int n = p.get_records(name, component);
        // This lets one record serve a whole list: if precision is given for component 0 alone,
        // component 2 gets the same value. A gap inside the given records yields the fallback
        // instead.
        if (n > 0 && record >= n && p.get(name, n - 1, field, v, component))
            return v;
        return fallback;
    }
    return v;
}

int Log2Exact(int v, const char* what)
{
    int e = 0;
    // Stops at 15, so 32768 is the largest value accepted. 64 gives 6; 48 stops at e = 6 and is
    // refused because 64 differs from it, and zero or negative values fail the same check.
    while ((1 << e) < v && e < 15)
        ++e;
    if ((1 << e) != v)
        kdu_raise_error(std::string(what) + " must be a power of 2.");
    return e;
}

int RsizOfProfile(const kdu_params& p)
{
    int profile = -1;
    if (!p.get("Sprofile", 0, 0, profile))
        return 0;
    switch (profile) {
    case 0: return 1;
    case 1: return 2;
    case 4: return 3;
    case 5: return 4;
    case 6: {
        const int level = GetInt(p, "Sbroadcast", 0, 0, 1);
        const bool multi = GetInt(p, "Sbroadcast", 0, 1, 0) != 0;
        const bool reversible = GetInt(p, "Sbroadcast", 0, 2, 0) != 0;
        // The level fills the low four bits, and the reversible flag takes precedence over the
        // multi flag. Level 3 with multi alone set gives 0x203.
        return (reversible ? 0x300 : multi ? 0x200 : 0x100) | (level & 0xf);
    }
    default: return 0;
    }
}

}  // namespace

void HeaderFromParams(const kdu_params& p, const std::deque<std::string>& comments, Header& h)
{
    const int n = GetInt(p, "Scomponents", 0, 0, 0);
    if (n < 1 || n > 16384)
        kdu_raise_error("Scomponents missing or out of range.");
    h = Header();
    h.rsiz = RsizOfProfile(p);
    h.comps.resize(static_cast<std::size_t>(n));
    std::vector<int> widths(static_cast<std::size_t>(n)), heights(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) {
        ComponentSiz& s = h.comps[static_cast<std::size_t>(c)];
        s.precision = GetInt(p, "Sprecision", c, 0, 8);
        s.is_signed = GetInt(p, "Ssigned", c, 0, 0) != 0;
        // In the attributes with two dimensions, field 0 is vertical and field 1 horizontal. This
        // holds for Ssampling, Sdims, Stiles, Cblk and Cprecincts alike.
        s.dy = GetInt(p, "Ssampling", c, 0, 1);
        s.dx = GetInt(p, "Ssampling", c, 1, 1);
        heights[static_cast<std::size_t>(c)] = GetInt(p, "Sdims", c, 0, 0);
        widths[static_cast<std::size_t>(c)] = GetInt(p, "Sdims", c, 1, 0);
        if (s.precision < 1 || s.precision > 38 || s.dx < 1 || s.dx > 255 || s.dy < 1 || s.dy > 255)
            kdu_raise_error("Component precision or sampling out of range.");
    }
    if (widths[0] <= 0 || heights[0] <= 0)
        kdu_raise_error("Sdims missing.");
    // The canvas size is derived from component 0 alone: a width of 100 samples at dx = 2 gives x1
    // = 200. Without Stiles, one tile covers the whole canvas.
    h.x1 = static_cast<std::uint32_t>(widths[0]) * static_cast<std::uint32_t>(h.comps[0].dx);
    h.y1 = static_cast<std::uint32_t>(heights[0]) * static_cast<std::uint32_t>(h.comps[0].dy);
    h.th = static_cast<std::uint32_t>(GetInt(p, "Stiles", 0, 0, static_cast<int>(h.y1)));
    h.tw = static_cast<std::uint32_t>(GetInt(p, "Stiles", 0, 1, static_cast<int>(h.x1)));
    if (h.tw == 0 || h.th == 0)
        kdu_raise_error("Stiles out of range.");
    h.tiles_across = CeilDiv(h.x1, h.tw);
    h.tiles_down = CeilDiv(h.y1, h.th);

    h.order = GetInt(p, "Corder", 0, 0, 0);
    h.layers = GetInt(p, "Clayers", 0, 0, 1);
    h.mct = (n >= 3 && GetInt(p, "Cycc", 0, 0, 0)) ? 1 : 0;
    h.sop = GetInt(p, "Cuse_sop", 0, 0, 0) != 0;
    h.eph = GetInt(p, "Cuse_eph", 0, 0, 0) != 0;
    if (h.order < 0 || h.order > 4 || h.layers < 1 || h.layers > 65535)
        kdu_raise_error("Corder or Clayers out of range.");
    h.coding.resize(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) {
        ComponentCoding& k = h.coding[static_cast<std::size_t>(c)];
        k.levels = GetInt(p, "Clevels", 0, 0, 5, c);
        if (k.levels < 0 || k.levels > 32)
            kdu_raise_error("Clevels out of range.");
        k.ycb = Log2Exact(GetInt(p, "Cblk", 0, 0, 64, c), "Cblk");
        k.xcb = Log2Exact(GetInt(p, "Cblk", 0, 1, 64, c), "Cblk");
        // The exponents may add up to 12, which is the 4096 samples that the block coder accepts:
        // 64 by 64 gives 6 + 6 and passes, 128 by 64 gives 13 and is refused.
        if (k.xcb < 2 || k.ycb < 2 || k.xcb + k.ycb > 12)
            kdu_raise_error("Cblk out of range.");
        k.modes = GetInt(p, "Cmodes", 0, 0, 0, c);
        k.reversible = GetInt(p, "Ckernels", 0, 0, 0, c) == 1 || GetInt(p, "Creversible", 0, 0, 0, c) != 0;
        k.precincts = GetInt(p, "Cuse_precincts", 0, 0, 0, c) != 0;
        k.ppx.assign(static_cast<std::size_t>(k.levels) + 1, 15);
        k.ppy.assign(static_cast<std::size_t>(k.levels) + 1, 15);
        if (k.precincts) {
            if (p.get_records("Cprecincts", c) == 0)
                kdu_raise_error("Cuse_precincts without Cprecincts.");
            for (int r = 0; r <= k.levels; ++r) {
                // The vectors start at the lowest resolution while the records start at the
                // highest. With 5 levels, r = 0 reads record 5; if fewer records were given,
                // GetInt repeats the last one.
                const int record = k.levels - r;  // record 0 = the highest resolution
                k.ppy[static_cast<std::size_t>(r)] = Log2Exact(GetInt(p, "Cprecincts", record, 0, 32768, c), "Cprecincts");
                k.ppx[static_cast<std::size_t>(r)] = Log2Exact(GetInt(p, "Cprecincts", record, 1, 32768, c), "Cprecincts");
            }
        }
        k.guard_bits = GetInt(p, "Qguard", 0, 0, 1, c);
        const bool derived = GetInt(p, "Qderived", 0, 0, 0, c) != 0;
        const int bands = 3 * k.levels + 1;
        const int precision = h.comps[static_cast<std::size_t>(c)].precision;
        const int given = p.get_records("Qabs_steps", c);
        k.steps.clear();
        if (k.reversible) {
            k.quant_style = 0;
            for (int b = 0; b < bands; ++b) {
                // Band 0 is the lowest one, and the three types then repeat for every level, so 5
                // levels make 16 bands.
                const int type = b == 0 ? 0 : 1 + (b - 1) % 3;
                double step = 0.0;
                if (given > b && p.get("Qabs_steps", b, 0, step, c))
                    k.steps.push_back(RecordOfStep(step) & ~0x7ff);
                else
                    k.steps.push_back((precision + BandGain(type)) << 11);
            }
        } else {
            if (given == 0)
                kdu_raise_error("Irreversible coding at the block level needs Qabs_steps.");
            k.quant_style = derived ? 1 : 2;
            const int count = derived ? 1 : bands;
            // Derived quantisation stores a single step, otherwise there is one for each band.
            // When fewer steps are given than there are bands, the last one is used for the rest.
            for (int b = 0; b < count; ++b) {
                double step = 0.0;
                if (!p.get("Qabs_steps", std::min(b, given - 1), 0, step, c))
                    kdu_raise_error("Qabs_steps missing.");
                k.steps.push_back(RecordOfStep(step));
            }
        }
    }
    const int pocs = p.get_records("Porder");
    for (int i = 0; i < pocs; ++i) {
        Progression v;
        // Omitted fields widen the range: it starts at resolution and component 0, ends at
        // resolution 33 and component n, and takes the general progression order.
        v.rs = GetInt(p, "Porder", i, 0, 0);
        v.cs = GetInt(p, "Porder", i, 1, 0);
        v.le = GetInt(p, "Porder", i, 2, 1);
        v.re = GetInt(p, "Porder", i, 3, 33);
        v.ce = GetInt(p, "Porder", i, 4, n);
        v.order = GetInt(p, "Porder", i, 5, h.order);
        h.pocs.push_back(v);
    }
    h.comments.assign(comments.begin(), comments.end());
}

}  // namespace kdu_kit

using kdu_kit::CodestreamState;
using kdu_kit::TileState;

namespace {

void FillParamsFromHeader(CodestreamState& s)
{
    const kdu_kit::Header& h = s.header;
    kdu_params& p = s.params;
    const int n = static_cast<int>(h.comps.size());
    p.set("Scomponents", 0, 0, n);
    for (int c = 0; c < n; ++c) {
        const kdu_kit::ComponentSiz& siz = h.comps[static_cast<std::size_t>(c)];
        p.set("Sprecision", c, 0, siz.precision);
        p.set("Ssigned", c, 0, siz.is_signed);
        p.set("Ssampling", c, 0, siz.dy);
        p.set("Ssampling", c, 1, siz.dx);
        p.set("Sdims", c, 0, kdu_kit::CeilDiv(h.y1, siz.dy) - kdu_kit::CeilDiv(h.y0, siz.dy));
        p.set("Sdims", c, 1, kdu_kit::CeilDiv(h.x1, siz.dx) - kdu_kit::CeilDiv(h.x0, siz.dx));
    }
    p.set("Stiles", 0, 0, static_cast<int>(h.th));
    p.set("Stiles", 0, 1, static_cast<int>(h.tw));
    p.set("Cycc", 0, 0, h.mct != 0);
    p.set("Clayers", 0, 0, h.layers);
    p.set("Corder", 0, 0, h.order);
    p.set("Cuse_sop", 0, 0, h.sop);
    p.set("Cuse_eph", 0, 0, h.eph);
    // The round with c = -1 fills the general attributes from component 0, and the others fill
    // those of single components. The header must therefore hold at least one component.
    for (int c = -1; c < n; ++c) {
        const kdu_kit::ComponentCoding& k = h.coding[static_cast<std::size_t>(c < 0 ? 0 : c)];
        p.set("Clevels", 0, 0, k.levels, c);
        p.set("Cblk", 0, 0, 1 << k.ycb, c);
        p.set("Cblk", 0, 1, 1 << k.xcb, c);
        p.set("Cmodes", 0, 0, k.modes, c);
        p.set("Ckernels", 0, 0, k.reversible ? 1 : 0, c);
        p.set("Creversible", 0, 0, k.reversible, c);
        p.set("Cuse_precincts", 0, 0, k.precincts, c);
        // Old records are cleared first, since a list that got shorter would otherwise keep its
        // former tail, and get_records would count it.
        p.clear("Cprecincts", c);
        if (k.precincts)
            for (int r = k.levels; r >= 0; --r) {
                p.set("Cprecincts", k.levels - r, 0, 1 << k.ppy[static_cast<std::size_t>(r)], c);
                p.set("Cprecincts", k.levels - r, 1, 1 << k.ppx[static_cast<std::size_t>(r)], c);
            }
        p.set("Qguard", 0, 0, k.guard_bits, c);
        p.set("Qderived", 0, 0, k.quant_style == 1, c);
        p.clear("Qabs_steps", c);
        for (std::size_t b = 0; b < k.steps.size(); ++b)
            p.set("Qabs_steps", static_cast<int>(b), 0, kdu_kit::StepOfRecord(k.steps[b]), c);
    }
}

CodestreamState* Need(CodestreamState* s)
{
    if (!s)
        kdu_raise_error("Codestream used before create.");
    return s;
}

}  // namespace

void kdu_codestream::create(const siz_params* siz, kdu_compressed_target* target)
{
    // Frees the state of an earlier use of this handle first. No header is built yet, so the
    // attributes may still be changed through access_siz until a tile is opened.
    destroy();
    mState = new CodestreamState;
    mState->output = true;
    if (siz)
        mState->params = *siz;
    mState->target = target;
}

void kdu_codestream::create(kdu_compressed_source* source)
{
    destroy();
    // The new state is handed to mState only after the header has been parsed, so a failure on the
    // way leaves the handle empty. The source itself is not kept, as its bytes are all read here.
    std::unique_ptr<CodestreamState> s(new CodestreamState);
    if (!source)
        kdu_raise_error("Codestream input without a source.");
    kdu_byte chunk[65536];
    for (;;) {
        const int n = source->read(chunk, sizeof chunk);
        if (n <= 0)
            break;
        // Keeps the total size within what a signed 32-bit length can hold.
        if (s->bytes.size() + static_cast<std::size_t>(n) > 0x7fffffffu)
            kdu_raise_error("Codestream larger than 2 GiB.");
        s->bytes.insert(s->bytes.end(), chunk, chunk + n);
    }
    kdu_kit::ParseMainHeader(s->bytes.data(), s->bytes.size(), s->header, &s->headerEnd);
    s->outputComponents = static_cast<int>(s->header.comps.size());
    s->maxLayers = s->header.layers;
    FillParamsFromHeader(*s);
    s->totalBytes = static_cast<kdu_long>(s->bytes.size());
    mState = s.release();
}

void kdu_codestream::destroy()
{
    delete mState;
    mState = nullptr;
}

kdu_params* kdu_codestream::access_siz()
{
    return &Need(mState)->params;
}

void kdu_codestream::enable_restart()
{
    Need(mState)->restartEnabled = true;
}

void kdu_codestream::restart(kdu_compressed_target* target)
{
    CodestreamState* s = Need(mState);
    if (!s->output || !s->restartEnabled)
        kdu_raise_error("Codestream restart without enable_restart.");
    s->target = target;
    // The attributes survive a restart, but comments and tile do not, so comments must be added
    // again and the tile opened and filled again before the next flush.
    s->comments.clear();
    s->totalBytes = 0;
    s->tile.reset();
}

kdu_codestream_comment kdu_codestream::add_comment()
{
    CodestreamState* s = Need(mState);
    // The handle points at the string inside the deque. Adding to the end of a deque does not move
    // its elements, so earlier comment handles stay usable; a vector would break them.
    s->comments.emplace_back();
    kdu_codestream_comment comment;
    comment.mText = &s->comments.back();
    return comment;
}

void kdu_codestream_comment::put_text(const char* text)
{
    if (mText && text)
        mText->append(text);
}

int kdu_codestream::get_num_components() const
{
    CodestreamState* s = Need(mState);
    if (s->output) {
        int n = 0;
        s->params.get("Scomponents", 0, 0, n);
        return n;
    }
    return s->outputComponents;
}

int kdu_codestream::get_bit_depth(int c) const
{
    CodestreamState* s = Need(mState);
    int v = 0;
    // On input, c counts from the first component chosen in apply_input_restrictions: with
    // firstComponent = 1, c = 0 means component 1. The other component getters shift it in the
    // same way.
    s->params.get("Sprecision", s->output ? c : c + s->firstComponent, 0, v);
    return v;
}

bool kdu_codestream::get_signed(int c) const
{
    CodestreamState* s = Need(mState);
    bool v = false;
    s->params.get("Ssigned", s->output ? c : c + s->firstComponent, 0, v);
    return v;
}

void kdu_codestream::get_dims(int c, kdu_dims& dims) const
{
    CodestreamState* s = Need(mState);
    dims = kdu_dims();
    if (s->output) {
        s->params.get("Sdims", c, 0, dims.size.y);
        s->params.get("Sdims", c, 1, dims.size.x);
        return;
    }
    const int index = c + s->firstComponent;
    if (index < 0 || index >= static_cast<int>(s->header.comps.size()))
        return;
    const kdu_kit::ComponentSiz& siz = s->header.comps[static_cast<std::size_t>(index)];
    const int d = s->discardLevels;
    // Discarding d levels acts like a sampling factor 2^d times as large, with bounds rounded up:
    // x1 = 1001 with dx = 1 and d = 2 gives (1001 + 3) / 4 = 251. The sums are done in 64 bits so
    // that they do not wrap.
    const std::int64_t sx = std::int64_t{siz.dx} << d, sy = std::int64_t{siz.dy} << d;
    const int x0 = static_cast<int>((s->header.x0 + sx - 1) / sx), x1 = static_cast<int>((s->header.x1 + sx - 1) / sx);
    const int y0 = static_cast<int>((s->header.y0 + sy - 1) / sy), y1 = static_cast<int>((s->header.y1 + sy - 1) / sy);
    dims.pos = kdu_coords(x0, y0);
    dims.size = kdu_coords(x1 - x0, y1 - y0);
}

void kdu_codestream::get_subsampling(int c, kdu_coords& sampling) const
{
    CodestreamState* s = Need(mState);
    const int index = s->output ? c : c + s->firstComponent;
    sampling = kdu_coords(1, 1);
    s->params.get("Ssampling", index, 0, sampling.y);
    s->params.get("Ssampling", index, 1, sampling.x);
}

int kdu_codestream::get_min_dwt_levels() const
{
    CodestreamState* s = Need(mState);
    if (s->output) {
        int v = 5;
        s->params.get("Clevels", 0, 0, v);
        return v;
    }
    // Takes the minimum over all components, including those left out by apply_input_restrictions.
    int levels = 32;
    for (const kdu_kit::ComponentCoding& k : s->header.coding)
        levels = std::min(levels, k.levels);
    return levels;
}

int kdu_codestream::get_profile() const
{
    CodestreamState* s = Need(mState);
    return s->output ? kdu_kit::RsizOfProfile(s->params) : s->header.rsiz;
}

void kdu_codestream::get_valid_tiles(kdu_dims& indices) const
{
    CodestreamState* s = Need(mState);
    indices = kdu_dims();
    if (s->output) {
        kdu_kit::Header h;
        // The tile grid follows from the full header, so incomplete or invalid attributes raise
        // their error here.
        kdu_kit::HeaderFromParams(s->params, s->comments, h);
        indices.size = kdu_coords(h.tiles_across, h.tiles_down);
    } else {
        indices.size = kdu_coords(s->header.tiles_across, s->header.tiles_down);
    }
}

void kdu_codestream::apply_input_restrictions(int first, int count, int discard, int max_layers)
{
    CodestreamState* s = Need(mState);
    const int n = static_cast<int>(s->header.comps.size());
    // Out-of-range requests are clamped rather than refused: of 4 components, first = 2 and count
    // = 5 leave 2. A count or layer limit of 0 or less means no limit. The values are merely
    // stored; open_tile still reads the whole tile.
    s->firstComponent = std::max(0, std::min(first, n - 1));
    s->outputComponents = count <= 0 ? n - s->firstComponent : std::min(count, n - s->firstComponent);
    s->discardLevels = std::max(0, discard);
    s->maxLayers = max_layers <= 0 ? s->header.layers : max_layers;
}

int kdu_codestream::get_discard_levels() const
{
    return Need(mState)->discardLevels;
}

int kdu_codestream::get_first_component() const
{
    return Need(mState)->firstComponent;
}

int kdu_codestream::get_num_output_components() const
{
    return Need(mState)->outputComponents;
}

kdu_long kdu_codestream::get_total_bytes() const
{
    return Need(mState)->totalBytes;
}

kdu_tile kdu_codestream::open_tile(kdu_coords index)
{
    CodestreamState* s = Need(mState);
    if (index.x != 0 || index.y != 0)
        kdu_raise_error("The block level opens tile 0 only.");
    // The tile is built on the first call and later calls return a handle to the same one. On
    // output this fixes the header, so coding attributes changed afterwards have no effect until a
    // restart. The state is stored at the end, so a failed attempt leaves no half-built tile.
    if (!s->tile) {
        std::unique_ptr<TileState> t(new TileState);
        t->output = s->output;
        if (s->output) {
            kdu_kit::HeaderFromParams(s->params, s->comments, t->header);
            kdu_kit::BuildTile(t->header, t->tile);
        } else {
            t->header = s->header;
            std::vector<std::uint8_t> data;
            kdu_kit::CollectTileData(s->bytes.data(), s->bytes.size(), s->headerEnd, s->header, data);
            kdu_kit::BuildTile(t->header, t->tile);
            kdu_kit::ReadPackets(t->header, t->tile, data.data(), data.size());
        }
        s->tile = std::move(t);
    }
    kdu_tile tile;
    tile.mState = s->tile.get();
    return tile;
}

bool kdu_codestream::ready_for_flush() const
{
    // Unlike the other methods this accepts a handle without state and answers false. It checks
    // that the tile was opened, not that its blocks were coded.
    CodestreamState* s = mState;
    return s && s->output && s->target && s->tile;
}

int kdu_codestream::flush(const kdu_long* layer_bytes, int num_layer_specs, const kdu_uint16* layer_thresholds,
                          bool trim_to_rate, bool record_in_comseg, double size_tolerance)
{
    CodestreamState* s = Need(mState);
    if (!ready_for_flush())
        kdu_raise_error("Codestream flushed before its tile was filled.");
    kdu_kit::TileState& t = *s->tile;
    // Comments added after the tile was opened count too.
    t.header.comments.assign(s->comments.begin(), s->comments.end());
    int tparts = 0, tlm = 0;
    bool plt = false;
    s->params.get("ORGtparts", 0, 0, tparts);
    s->params.get("ORGgen_tlm", 0, 0, tlm);
    s->params.get("ORGgen_plt", 0, 0, plt);
    const bool byComponent = (tparts & 4) != 0;
    // The packets are written before the main header because the header may carry the tile-part
    // lengths, which are not known earlier.
    std::vector<std::vector<std::uint8_t>> parts = kdu_kit::WritePackets(t.header, t.tile, byComponent);
    // An empty part still makes one tile-part, so the codestream is not left without any.
    if (parts.empty())
        parts.emplace_back();
    if (parts.size() > 255)
        kdu_raise_error("More than 255 tile-parts.");
    std::vector<std::uint32_t> lengths;
    if (tlm > 0)
        for (const auto& part : parts)
            lengths.push_back(static_cast<std::uint32_t>(14 + part.size()));
    std::vector<std::uint8_t> out;
    kdu_kit::WriteMainHeader(t.header, lengths, plt, out);
    for (std::size_t i = 0; i < parts.size(); ++i)
        kdu_kit::WriteTilePart(static_cast<int>(i), static_cast<int>(parts.size()), parts[i], out);
    out.push_back(0xff);
    out.push_back(0xd9);
    // The size is checked first, because write takes it as an int; the whole codestream goes out
    // in a single call.
    if (out.size() > 0x7fffffffu || !s->target->write(out.data(), static_cast<int>(out.size())))
        kdu_raise_error("Compressed data target full.");
    s->totalBytes = static_cast<kdu_long>(out.size());
    // The result tells whether at least one block has coding passes; 0 means an empty image, not a
    // failure.
    bool any = false;
    for (const auto& tc : t.tile.comps)
        for (const auto& r : tc.res)
            for (const auto& b : r.bands)
                for (const auto& blk : b.blocks)
                    any = any || blk.num_passes > 0;
    return any ? 1 : 0;
}

// --- tile handles

int kdu_tile::get_num_components() const
{
    return mState ? static_cast<int>(mState->tile.comps.size()) : 0;
}

kdu_tile_comp kdu_tile::access_component(int c)
{
    kdu_tile_comp tc;
    // An index out of range gives an empty handle, whose queries return 0 or false, instead of an
    // error. access_resolution and access_subband behave the same way.
    if (mState && c >= 0 && c < get_num_components()) {
        tc.mState = mState;
        tc.mComponent = c;
    }
    return tc;
}

void kdu_tile::close()
{
    // Lets go of the handle alone. The tile stays with the codestream, where flush still needs it.
    mState = nullptr;
}

int kdu_tile_comp::get_num_resolutions() const
{
    return mState ? static_cast<int>(mState->tile.comps[static_cast<std::size_t>(mComponent)].res.size()) : 0;
}

bool kdu_tile_comp::get_reversible() const
{
    return mState && mState->header.coding[static_cast<std::size_t>(mComponent)].reversible;
}

kdu_resolution kdu_tile_comp::access_resolution(int r)
{
    kdu_resolution res;
    if (mState && r >= 0 && r < get_num_resolutions()) {
        res.mState = mState;
        res.mComponent = mComponent;
        res.mResolution = r;
    }
    return res;
}

kdu_subband kdu_resolution::access_subband(int band)
{
    kdu_subband b;
    if (mState && band >= get_min_band() && band <= get_max_band()) {
        b.mState = mState;
        b.mComponent = mComponent;
        b.mResolution = mResolution;
        b.mBand = band;
    }
    return b;
}

void kdu_resolution::get_dims(kdu_dims& dims) const
{
    dims = kdu_dims();
    if (!mState)
        return;
    const auto& r = mState->tile.comps[static_cast<std::size_t>(mComponent)].res[static_cast<std::size_t>(mResolution)];
    dims.pos = kdu_coords(r.x0, r.y0);
    dims.size = kdu_coords(r.x1 - r.x0, r.y1 - r.y0);
}

namespace {
kdu_kit::Band* BandOf(kdu_kit::TileState* s, int c, int r, int band)
{
    if (!s)
        return nullptr;
    auto& res = s->tile.comps[static_cast<std::size_t>(c)].res[static_cast<std::size_t>(r)];
    // Resolution 0 has a single band; the others store bands 1 to 3 at positions 0 to 2. The
    // indices are not checked here, as the access methods check them when they fill a handle.
    const int index = r == 0 ? 0 : band - 1;
    return &res.bands[static_cast<std::size_t>(index)];
}
}  // namespace

void kdu_subband::get_valid_blocks(kdu_dims& indices) const
{
    indices = kdu_dims();
    const kdu_kit::Band* b = BandOf(mState, mComponent, mResolution, mBand);
    if (!b)
        return;
    indices.pos = kdu_coords(b->cbx0, b->cby0);
    indices.size = kdu_coords(b->nbx, b->nby);
}

kdu_block* kdu_subband::open_block(kdu_coords index)
{
    kdu_kit::Band* b = BandOf(mState, mComponent, mResolution, mBand);
    if (!b)
        return nullptr;
    // Block indices are absolute and start at the position from get_valid_blocks. With cbx0 = 2
    // and nbx = 4, index x = 3 in the second row is x = 1, y = 1, thus element 5.
    const int x = index.x - b->cbx0, y = index.y - b->cby0;
    if (x < 0 || y < 0 || x >= b->nbx || y >= b->nby)
        return nullptr;
    return &b->blocks[static_cast<std::size_t>(y * b->nbx + x)];
}

// open_block returns a pointer into the tile itself, so changes are already in place and there is
// nothing to write back.
void kdu_subband::close_block(kdu_block*) {}

int kdu_subband::get_band_idx() const
{
    return mBand;
}

void kdu_subband::get_dims(kdu_dims& dims) const
{
    dims = kdu_dims();
    const kdu_kit::Band* b = BandOf(mState, mComponent, mResolution, mBand);
    if (!b)
        return;
    dims.pos = kdu_coords(b->x0, b->y0);
    dims.size = kdu_coords(b->x1 - b->x0, b->y1 - b->y0);
}

int kdu_subband::get_K_max() const
{
    const kdu_kit::Band* b = BandOf(mState, mComponent, mResolution, mBand);
    return b ? b->K_max : 0;
}

int kdu_subband::get_guard_bits() const
{
    return mState ? mState->header.coding[static_cast<std::size_t>(mComponent)].guard_bits : 0;
}

int kdu_subband::get_step_record() const
{
    const kdu_kit::Band* b = BandOf(mState, mComponent, mResolution, mBand);
    return b ? b->step : 0;
}

bool kdu_subband::get_reversible() const
{
    return mState && mState->header.coding[static_cast<std::size_t>(mComponent)].reversible;
}
