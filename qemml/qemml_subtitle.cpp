// Subtitle burn-in over FreeType: the font slots, the directive walk that
// places glyph outlines, and the passes that draw underlines, borders,
// shadows and glyphs with anti-aliased spans into a BGRA picture.
#include "qemml/qemml_subtitle.h"

#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_burnin.h"
#include "qemml/qemml_utf8.h"

#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr int kMaxGlyphs = 256;
constexpr int kMaxGlyphPixels = 4096;

FTC_FaceID FaceId(std::uint64_t id) { return reinterpret_cast<FTC_FaceID>(static_cast<std::uintptr_t>(id)); }

FT_Error Requester(FTC_FaceID faceid, FT_Library library, FT_Pointer data, FT_Face* face)
{
    auto* context = static_cast<qemml_subtitlerender*>(data);
    const qemml_subtitle_font* found = nullptr;
    for (const qemml_subtitle_font* font : context->fonts)
        if (font && FaceId(font->faceid) == faceid)
            found = font;
    if (!found)
        return FT_Err_Invalid_Argument;
    return FT_New_Face(library, found->path, 0, face);
}

struct Colour {
    int r = 0, g = 0, b = 0, a = 0;
};

struct Placed {
    FT_Glyph glyph = nullptr;
    Colour colour, colour2;
    int border = 0;
    int shadow = 0, dx = 0, dy = 0;
    int shiftmode = 0;
    double spacing = 0.0;
    int height = 0, heightpre = 0, width = 0;
    int underline = 0;
    int penx = 0;
    std::uint64_t faceid = 0;
    bool ruby = false;
    double offsetfactor = 0.0;
    int advance = 0;
    FT_UInt index = 0;
    int tx = 0, ty = 0;
    int bold = 0, italic = 0;
};

void ClearStrokes(qemml_subtitlerender* context)
{
    for (auto& entry : context->strokes)
        FT_Done_Glyph(entry.second);
    context->strokes.clear();
}

struct Box {
    int left = 32000, bottom = 32000, right = -32000, top = -32000;
    void Add(int l, int b, int r, int t)
    {
        left = std::min(left, l);
        bottom = std::min(bottom, b);
        right = std::max(right, r);
        top = std::max(top, t);
    }
    bool Empty() const { return left > right; }
};

struct Walker {
    Walker(qemml_subtitlerender* c, std::uint8_t* p, int w, int h, double o, double* ax, double* ay)
        : ctx(c), picture(p), width(w), height(h), opacity(o), anchorx(ax), anchory(ay)
    {
    }
    qemml_subtitlerender* ctx;
    std::uint8_t* picture;
    int width, height;
    double opacity;
    double* anchorx;
    double* anchory;

    int penx = 0, peny = 0, originx = 0, originy = 0;
    Colour colour, colour2;
    int border = 0, shadow = 0, sdx = 0, sdy = 0, shiftmode = 0;
    double spacing = 0.0;
    int halign = 0, valign = 0;
    int gh = 0, gw = 0, bold = 0, italic = 0, underline = 0;
    int slot = 0;
    // Ruby: base, count, scale, below, offset, spacing, ratio.
    int ruby[7] = {};
    bool rubyon = false;
    int rubyplaced = 0;
    int rubypenx = 0, rubypeny = 0, rubybaseline = 0;
    int rubystart = 0;
    double offsetfactor = 0.0;
    bool offseton = false;
    int args[7] = {};

    std::vector<Placed> glyphs;
    Box shadowbox;
    Box underlinebox;
    bool imageonly = false;
    int result = 0;

    ~Walker()
    {
        for (Placed& p : glyphs)
            FT_Done_Glyph(p.glyph);
    }

    void Span(int y, int count, const FT_Span* spans, const Colour& c)
    {
        const int row = originy - y;
        if (!picture || row < 0 || row >= height)
            return;
        for (int i = 0; i < count; ++i) {
            const double t0 = spans[i].coverage / 255.0;
            for (int k = 0; k < spans[i].len; ++k) {
                const int x = originx + spans[i].x + k;
                if (x < 0 || x >= width)
                    continue;
                std::uint8_t* p = picture + (static_cast<std::size_t>(row) * width + x) * 4;
                const bool zero = !p[0] && !p[1] && !p[2] && !p[3];
                const double t = zero ? 1.0 : t0;
                const int v[3] = {c.b, c.g, c.r};
                for (int j = 0; j < 3; ++j)
                    p[j] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(p[j] * (1.0 - t) + v[j] * t), 0, 255));
                p[3] = static_cast<std::uint8_t>(zero ? static_cast<int>(t0 * c.a) : c.a);
            }
        }
    }

    struct SpanUser {
        Walker* walker;
        const Colour* colour;
    };

    static void SpanCallback(int y, int count, const FT_Span* spans, void* user)
    {
        auto* u = static_cast<SpanUser*>(user);
        u->walker->Span(y, count, spans, *u->colour);
    }

    void DrawOutline(FT_Glyph glyph, const Colour& c)
    {
        if (!picture || glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return;
        SpanUser user{this, &c};
        FT_Raster_Params params{};
        // Spans outside the picture are not even produced.
        params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
        params.clip_box.xMin = -originx;
        params.clip_box.yMin = originy - height + 1;
        params.clip_box.xMax = width - originx;
        params.clip_box.yMax = originy + 1;
        params.gray_spans = &SpanCallback;
        params.user = &user;
        FT_Outline_Render(ctx->library, &reinterpret_cast<FT_OutlineGlyph>(glyph)->outline, &params);
    }

    void PutPixel(int x, int y, const Colour& c)
    {
        if (!picture || x < 0 || y < 0 || x >= width || y >= height)
            return;
        std::uint8_t* p = picture + (static_cast<std::size_t>(y) * width + x) * 4;
        p[0] = static_cast<std::uint8_t>(c.b);
        p[1] = static_cast<std::uint8_t>(c.g);
        p[2] = static_cast<std::uint8_t>(c.r);
        p[3] = static_cast<std::uint8_t>(c.a);
    }

    Colour Scaled(const Colour& c) const
    {
        Colour s = c;
        s.a = static_cast<int>(c.a * opacity);
        return s;
    }

    void Image(int n)
    {
        const auto image = burnin_image_get(ctx->resources, n);
        if (!image)
            return;
        const int w = image->width, h = image->height;
        int shiftx = halign == 1 ? static_cast<int>(w * 0.5 + 0.5) : halign == 2 ? w : 0;
        if (anchorx && anchory) {
            *anchorx = halign == 1 ? w * 0.5 : halign == 2 ? w : 0.0;
            *anchory = valign == 1 ? h * 0.5 : valign == 2 ? h : 0.0;
            shiftx = 0;
        }
        const int bottomrow = valign == 0 ? h : valign == 1 ? static_cast<int>(h * 0.5 + 0.5) : 0;
        const int left = originx - shiftx;
        const int top = originy + bottomrow - h;
        if (glyphs.empty())
            imageonly = true;
        shadowbox.Add(left - originx, -(bottomrow), left - originx + w, h - bottomrow);
        if (picture) {
            for (int row = 0; row < h; ++row) {
                const int y = top + h - 1 - row;
                const std::uint8_t* src = image->pixels.get() + static_cast<std::size_t>(row) * w * 4;
                for (int col = 0; col < w; ++col, src += 4) {
                    const int x = left + col;
                    const int pa = src[3];
                    if (!pa || x < 0 || y < 0 || x >= width || y >= height)
                        continue;
                    std::uint8_t* p = picture + (static_cast<std::size_t>(y) * width + x) * 4;
                    if (!p[3]) {
                        std::memcpy(p, src, 3);
                        p[3] = static_cast<std::uint8_t>(pa * opacity);
                        continue;
                    }
                    for (int k = 0; k < 3; ++k)
                        p[k] = static_cast<std::uint8_t>(((256 - pa) * src[k] + pa * p[k]) / 256);
                    p[3] = static_cast<std::uint8_t>(((256 + p[3] - pa) * pa / 256) * opacity);
                }
            }
        }
        originx += w;
    }

    void Place(std::uint32_t u)
    {
        const qemml_subtitle_font* font = ctx->fonts[slot];
        if (!font || static_cast<int>(glyphs.size()) >= kMaxGlyphs)
            return;
        const FTC_FaceID face = FaceId(font->faceid);
        const FT_UInt index = FTC_CMapCache_Lookup(ctx->cmapcache, face, -1, u);
        if (!index)
            return;
        int h = gh, w = gw;
        const int heightpre = gh;
        if (rubyon) {
            h = static_cast<int>(h * ruby[2] / 100.0);
            w = static_cast<int>(h * ruby[6] / 100.0);
        }
        if (offseton)
            w = h = heightpre;
        // Glyphs beyond 4096 pixels show on no picture; the cap keeps the
        // outline work bounded.
        h = std::min(h, kMaxGlyphPixels);
        w = std::min(w, kMaxGlyphPixels);
        if (h <= 0)
            return;
        FTC_ImageTypeRec type{};
        type.face_id = face;
        type.width = static_cast<FT_UInt>(std::max(w, 0));
        type.height = static_cast<FT_UInt>(h);
        type.flags = 0x208;
        FT_Glyph cached = nullptr;
        FT_Error error = FTC_ImageCache_Lookup(ctx->imagecache, &type, index, &cached, nullptr);
        if (error) {
            result = 1;
            return;
        }
        result = 0;
        if (cached->format != FT_GLYPH_FORMAT_OUTLINE)
            return;
        FT_Glyph glyph = nullptr;
        error = FT_Glyph_Copy(cached, &glyph);
        if (error) {
            result = error;
            return;
        }
        int t = penx + (offseton ? static_cast<int>(heightpre * offsetfactor) : 0);
        int baseline = peny;
        if (rubyon) {
            if (rubyplaced == 0) {
                rubypenx = penx;
                rubypeny = peny;
                Box base;
                int seen = 0;
                for (auto it = glyphs.rbegin(); it != glyphs.rend() && seen < ruby[0]; ++it) {
                    if (it->ruby)
                        continue;
                    FT_BBox b;
                    FT_Glyph_Get_CBox(it->glyph, FT_GLYPH_BBOX_TRUNCATE, &b);
                    base.Add(static_cast<int>(b.xMin), static_cast<int>(b.yMin), static_cast<int>(b.xMax),
                             static_cast<int>(b.yMax));
                    ++seen;
                }
                penx = static_cast<int>(penx - spacing * heightpre);
                const int boxwidth = base.Empty() ? 0 : base.right - base.left;
                t = static_cast<int>(penx - (boxwidth * 0.5 + 0.5));
                penx = t;
                const int lift = static_cast<int>(heightpre * (1.0 + ruby[4] / 100.0));
                rubybaseline = ruby[3] ? peny - lift : peny + lift;
                rubystart = static_cast<int>(glyphs.size());
            }
            baseline = rubybaseline + (peny - rubypeny);
        }
        const int shift = shiftmode == 1 ? static_cast<int>(h * 0.333) : shiftmode == 2 ? -static_cast<int>(h * 0.333) : 0;
        FT_Outline* outline = &reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
        FT_Outline_Translate(outline, static_cast<FT_Pos>(t) * 64, static_cast<FT_Pos>(shift + baseline) * 64);
        if (italic) {
            FT_Matrix slant{0x10000, 0x4000, 0, 0x10000};
            FT_Outline_Transform(outline, &slant);
        }
        if (bold)
            FT_Outline_Embolden(outline, static_cast<FT_Pos>(h / 24) * 64);
        Placed p;
        p.glyph = glyph;
        p.colour = Scaled(colour);
        p.colour2 = Scaled(colour2);
        p.border = border;
        p.shadow = shadow;
        p.dx = sdx;
        p.dy = sdy;
        p.shiftmode = shiftmode;
        p.spacing = spacing;
        p.height = h;
        p.heightpre = heightpre;
        p.width = w;
        p.underline = underline;
        p.penx = t;
        p.faceid = font->faceid;
        p.ruby = rubyon;
        p.offsetfactor = offseton ? offsetfactor : 0.0;
        p.advance = static_cast<int>(glyph->advance.x >> 16);
        p.index = index;
        p.tx = t;
        p.ty = shift + baseline;
        p.bold = bold;
        p.italic = italic;
        glyphs.push_back(p);
        peny += static_cast<int>(glyph->advance.y >> 16);
        penx = t + p.advance + static_cast<int>((spacing + (rubyon ? ruby[5] / 100.0 : 0.0)) * heightpre);
        if (rubyon && ++rubyplaced >= ruby[1]) {
            Box rb;
            for (std::size_t i = static_cast<std::size_t>(rubystart); i < glyphs.size(); ++i) {
                FT_BBox b;
                FT_Glyph_Get_CBox(glyphs[i].glyph, FT_GLYPH_BBOX_TRUNCATE, &b);
                rb.Add(static_cast<int>(b.xMin), static_cast<int>(b.yMin), static_cast<int>(b.xMax),
                       static_cast<int>(b.yMax));
            }
            const int move = rb.Empty() ? 0 : static_cast<int>(0.5 - (rb.right - rb.left) * 0.5);
            for (std::size_t i = static_cast<std::size_t>(rubystart); i < glyphs.size(); ++i) {
                FT_Outline_Translate(&reinterpret_cast<FT_OutlineGlyph>(glyphs[i].glyph)->outline,
                                     static_cast<FT_Pos>(move) * 64, 0);
                glyphs[i].penx += move;
            }
            penx = rubypenx;
            peny = rubypeny;
            rubyon = false;
            rubyplaced = 0;
            std::fill(std::begin(ruby), std::end(ruby), 0);
        }
        offseton = false;
        offsetfactor = 0.0;
    }

    void State(char command, int count)
    {
        auto given = [&](int i) { return count > i; };
        auto component = [&](int i) { return given(i) ? std::clamp(args[i], 0, 255) : 255; };
        switch (command) {
        case 'a':
            if (given(0)) halign = args[0];
            if (given(1)) valign = args[1];
            break;
        case 'b': colour2 = Colour{component(0), component(1), component(2), component(3)}; break;
        case 'c': colour = Colour{component(0), component(1), component(2), component(3)}; break;
        case 'f':
            if (args[0] >= 0 && args[0] < QEMML_SUBTITLE_FONTS) {
                slot = args[0];
                if (ctx->fonts[slot]) {
                    gh = args[1];
                    gw = args[2];
                    bold = args[3];
                    italic = args[4];
                    underline = args[5];
                    border = std::clamp(args[6], 0, 256);
                }
            }
            break;
        case 'n': *subpixelflag = 0; break;
        case 'o': shiftmode = given(0) ? args[0] : 0; break;
        case 'p':
            if (given(1)) {
                originx = anchorx ? static_cast<int>(*anchorx) : args[0];
                originy = anchory ? static_cast<int>(*anchory) : args[1];
                penx = peny = 0;
            }
            break;
        case 'q': spacing = given(0) ? std::clamp(args[0], -1000, 1000) / 100.0 : 0.0; break;
        case 'r':
            for (int i = 0; i < 7; ++i)
                ruby[i] = given(i) ? std::clamp(args[i], -1000, 1000) : 0;
            rubyon = ruby[1] > 0;
            rubyplaced = 0;
            break;
        case 's':
            shadow = given(0) ? args[0] : 0;
            sdx = given(1) ? std::clamp(args[1], -4096, 4096) : 0;
            sdy = given(2) ? std::clamp(args[2], -4096, 4096) : 0;
            break;
        case 't':
            offseton = true;
            offsetfactor = given(0) ? args[0] / 100.0 : 0.0;
            break;
        default: break;
        }
    }

    int* subpixelflag = nullptr;

    void Walk(const std::uint32_t* cps, int n)
    {
        for (int i = 0; i < n;) {
            const std::uint32_t c = cps[i];
            if (c != '%') {
                Place(c);
                ++i;
                continue;
            }
            if (i + 1 < n && cps[i + 1] == '%') {
                Place('%');
                i += 2;
                continue;
            }
            if (i + 2 < n && cps[i + 1] == '(') {
                const char command = static_cast<char>(cps[i + 2]);
                int j = i + 3;
                int count = 0;
                while (j < n && (cps[j] == ',' || cps[j] == ';') && count < 7) {
                    ++j;
                    char digits[11] = {};
                    int k = 0;
                    while (j < n && (cps[j] == '-' || cps[j] == '.' || cps[j] == '/' || (cps[j] >= '0' && cps[j] <= '9'))) {
                        if (k < 10)
                            digits[k++] = static_cast<char>(cps[j]);
                        ++j;
                    }
                    // Beyond a million nothing lands on a picture; the cap
                    // keeps the arithmetic inside 32 bits.
                    args[count++] = static_cast<int>(std::clamp(std::strtol(digits, nullptr, 10), -1000000L, 1000000L));
                }
                if (j < n && cps[j] == ')') {
                    State(command, count);
                    i = j + 1;
                } else {
                    i = j;
                }
                continue;
            }
            if (i + 4 < n && cps[i + 1] == '{' && cps[i + 2] == 'i' && cps[i + 3] == ',') {
                int j = i + 4;
                long value = 0;
                while (j < n && cps[j] >= '0' && cps[j] <= '9' && value < 100000)
                    value = value * 10 + static_cast<long>(cps[j++] - '0');
                if (j < n && cps[j] == '}') {
                    if (value < QEMML_BURNIN_IMAGES)
                        Image(static_cast<int>(value));
                    i = j + 1;
                } else {
                    i = j;
                }
                continue;
            }
            ++i;  // other uses of '%' produce nothing
        }
    }

    void Underlines()
    {
        const int count = static_cast<int>(glyphs.size());
        for (int i = 0; i < count; ++i) {
            const Placed& g = glyphs[static_cast<std::size_t>(i)];
            if (g.ruby || !g.underline)
                continue;
            FTC_ScalerRec scaler{};
            scaler.face_id = FaceId(g.faceid);
            scaler.width = static_cast<FT_UInt>(g.width);
            scaler.height = static_cast<FT_UInt>(g.shiftmode ? g.heightpre : g.height);
            scaler.pixel = 1;
            FT_Size size = nullptr;
            if (FTC_Manager_LookupSize(ctx->manager, &scaler, &size) != 0 || !size->metrics.y_ppem)
                continue;
            const double units = static_cast<double>(size->face->units_per_EM) / size->metrics.y_ppem;
            const int pos = static_cast<int>(size->face->underline_position / units + 0.5);
            const int k = std::max(1, static_cast<int>(size->face->underline_thickness / units + 0.5));
            const bool first = i == 0 || !glyphs[static_cast<std::size_t>(i - 1)].underline;
            const bool last = i + 1 == count || !glyphs[static_cast<std::size_t>(i + 1)].underline;
            const int cell = g.advance + (last ? 0 : static_cast<int>(g.spacing * g.heightpre)) +
                             static_cast<int>(g.offsetfactor * g.heightpre);
            const int e = g.border;
            const int rows = k + 2 * e;
            const int y0 = (originy - pos) - rows / 2;
            const int x0 = originx + g.penx - e;
            const int cols = cell + 2 * e;
            underlinebox.Add(x0 - originx, originy - (y0 + rows), x0 - originx + cols, originy - y0);
            auto bar = [&](int ox, int oy, bool shadowpass) {
                for (int r = 0; r < rows; ++r)
                    for (int c = 0; c < cols; ++c) {
                        const bool rim = r < e || r >= rows - e || (first && c < e) || (last && c >= cols - e);
                        PutPixel(x0 + ox + c, y0 + oy + r, shadowpass || rim ? g.colour2 : g.colour);
                    }
            };
            if (g.shadow)
                bar(g.dx, g.dy, true);
            bar(0, 0, false);
        }
    }

    void Borders()
    {
        for (const Placed& g : glyphs) {
            if (g.border <= 0)
                continue;
            if (!picture) {
                // Measuring: a round outside border widens the control box
                // by its width on every side, without stroking.
                FT_BBox b;
                FT_Glyph_Get_CBox(g.glyph, FT_GLYPH_BBOX_TRUNCATE, &b);
                shadowbox.Add(static_cast<int>(b.xMin) - g.border, static_cast<int>(b.yMin) - g.border,
                              static_cast<int>(b.xMax) + g.border, static_cast<int>(b.yMax) + g.border);
                continue;
            }
            // The stroke of the glyph at the pen origin (with its baseline
            // when slanted), moved along the line: whole-pixel moves leave
            // the stroker's result unchanged.
            const FT_Glyph stroked = Stroke(g);
            FT_Glyph copy = nullptr;
            if (stroked && FT_Glyph_Copy(stroked, &copy) == 0) {
                FT_Outline_Translate(&reinterpret_cast<FT_OutlineGlyph>(copy)->outline, static_cast<FT_Pos>(g.tx) * 64,
                                     g.italic ? 0 : static_cast<FT_Pos>(g.ty) * 64);
                FT_BBox b;
                FT_Glyph_Get_CBox(copy, FT_GLYPH_BBOX_TRUNCATE, &b);
                shadowbox.Add(static_cast<int>(b.xMin), static_cast<int>(b.yMin), static_cast<int>(b.xMax),
                              static_cast<int>(b.yMax));
                DrawOutline(copy, g.colour2);
            }
            if (copy)
                FT_Done_Glyph(copy);
        }
    }

    // The cached stroke of a placed glyph, made on first use; null when
    // FreeType fails.
    FT_Glyph Stroke(const Placed& g)
    {
        qemml_subtitle_strokekey key;
        key.faceid = g.faceid;
        key.index = g.index;
        key.width = g.width;
        key.height = g.height;
        key.bold = g.bold ? 1 : 0;
        key.italic = g.italic ? 1 : 0;
        key.baseline = g.italic ? g.ty : 0;
        key.border = g.border;
        const auto found = ctx->strokes.find(key);
        if (found != ctx->strokes.end())
            return found->second;
        FTC_ImageTypeRec type{};
        type.face_id = FaceId(g.faceid);
        type.width = static_cast<FT_UInt>(std::max(g.width, 0));
        type.height = static_cast<FT_UInt>(g.height);
        type.flags = 0x208;
        FT_Glyph cached = nullptr;
        FT_Glyph glyph = nullptr;
        if (FTC_ImageCache_Lookup(ctx->imagecache, &type, g.index, &cached, nullptr) != 0 ||
            cached->format != FT_GLYPH_FORMAT_OUTLINE || FT_Glyph_Copy(cached, &glyph) != 0)
            return nullptr;
        FT_Outline* outline = &reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
        if (g.italic) {
            FT_Outline_Translate(outline, 0, static_cast<FT_Pos>(g.ty) * 64);
            FT_Matrix slant{0x10000, 0x4000, 0, 0x10000};
            FT_Outline_Transform(outline, &slant);
        }
        if (g.bold)
            FT_Outline_Embolden(outline, static_cast<FT_Pos>(g.height / 24) * 64);
        FT_Stroker stroker = nullptr;
        if (FT_Stroker_New(ctx->library, &stroker) != 0) {
            FT_Done_Glyph(glyph);
            return nullptr;
        }
        FT_Stroker_Set(stroker, static_cast<FT_Fixed>(g.border) * 64, FT_STROKER_LINECAP_ROUND,
                       FT_STROKER_LINEJOIN_ROUND, 0);
        // Stroked into a new glyph (the source is kept either way, so that a
        // failure never leaves a released glyph behind).
        FT_Glyph stroked = glyph;
        const FT_Error error = FT_Glyph_StrokeBorder(&stroked, stroker, 0, 0);
        FT_Stroker_Done(stroker);
        FT_Done_Glyph(glyph);
        if (error || !stroked)
            return nullptr;
        glyph = stroked;
        if (ctx->strokes.size() >= 1024)
            ClearStrokes(ctx);
        ctx->strokes.emplace(key, glyph);
        return glyph;
    }

    void Shadows()
    {
        for (const Placed& g : glyphs) {
            if (!g.shadow)
                continue;
            FT_Glyph copy = nullptr;
            if (FT_Glyph_Copy(g.glyph, &copy) != 0)
                continue;
            FT_Outline_Translate(&reinterpret_cast<FT_OutlineGlyph>(copy)->outline, static_cast<FT_Pos>(g.dx) * 64,
                                 -static_cast<FT_Pos>(g.dy) * 64);
            FT_BBox b;
            FT_Glyph_Get_CBox(copy, FT_GLYPH_BBOX_TRUNCATE, &b);
            shadowbox.Add(static_cast<int>(b.xMin), static_cast<int>(b.yMin), static_cast<int>(b.xMax),
                          static_cast<int>(b.yMax));
            DrawOutline(copy, g.colour2);
            FT_Done_Glyph(copy);
        }
    }

    void LineUp()
    {
        if (glyphs.empty())
            return;
        Box box;
        for (const Placed& g : glyphs) {
            if (g.ruby)
                continue;
            FT_BBox b;
            FT_Glyph_Get_CBox(g.glyph, FT_GLYPH_BBOX_TRUNCATE, &b);
            box.Add(static_cast<int>(b.xMin), 0, static_cast<int>(b.xMax), 0);
        }
        if (box.Empty())
            return;
        if (!anchorx && !anchory)
            originx -= box.left;
        const int span = box.right - box.left;
        if (!(anchorx && anchory)) {
            if (halign == 1)
                originx = static_cast<int>(originx - (span * 0.5 + 0.5));
            else if (halign == 2)
                originx -= span;
        }
        if (anchorx)
            *anchorx = halign == 1 ? span * 0.5 : halign == 2 ? span : 0.0;
    }

    void Measure(qemml_subtitle_block* block)
    {
        Box box = shadowbox;
        for (const Placed& g : glyphs) {
            FT_BBox b;
            FT_Glyph_Get_CBox(g.glyph, FT_GLYPH_BBOX_TRUNCATE, &b);
            box.Add(static_cast<int>(b.xMin), static_cast<int>(b.yMin), static_cast<int>(b.xMax),
                    static_cast<int>(b.yMax));
        }
        if (box.Empty()) {
            *block = qemml_subtitle_block();
            return;
        }
        int l = box.left, r = box.right, b = box.bottom, t = box.top;
        if (!underlinebox.Empty()) {
            l = std::min(l, underlinebox.left);
            r = std::max(r, underlinebox.right);
            b = std::min(b, underlinebox.bottom);
            t = std::max(t, underlinebox.top);
        }
        if (b > 0)
            b = 0;
        const int fullwidth = r - l;
        const int fullheight = t - b + 1;
        int left = originx + l;
        int top = originy - t;
        int w = fullwidth, h = fullheight;
        if (left < 0) {
            w += left;
            left = 0;
        }
        if (top < 0) {
            h += top;
            top = 0;
        }
        w = std::max(0, std::min(w, width - left));
        h = std::max(0, std::min(h, height - top));
        block->left = std::min(left, width);
        block->top = std::min(top, height);
        block->width = w;
        block->height = h;
        block->originy = imageonly ? -1 : originy;
        block->fullwidth = fullwidth;
        block->fullheight = fullheight;
        block->shift = -l;
    }
};

}  // namespace

int subtitlerender_ft2_init(qemml_path* path, qemml_subtitlerender* context, qemml_burnin_resources* resources)
{
    if (!context)
        return 1;
    context->path = path;
    context->resources = resources;
    const FT_Error error = FT_Init_FreeType(&context->library);
    if (error) {
        qemml_log_error(path, "subtitlerender_ft2_init: FT_Init_FreeType() = %d", error);
        context->library = nullptr;
        return error;
    }
    if (FTC_Manager_New(context->library, 0, 0, 0, &Requester, context, &context->manager) != 0 ||
        FTC_ImageCache_New(context->manager, &context->imagecache) != 0 ||
        FTC_CMapCache_New(context->manager, &context->cmapcache) != 0)
        qemml_log_error(path, "subtitlerender_ft2_init: the FreeType caches cannot start");
    return 0;
}

void subtitlerender_ft2_free(qemml_subtitlerender* context)
{
    if (!context)
        return;
    std::lock_guard<std::recursive_mutex> lock(context->lock);
    ClearStrokes(context);
    for (qemml_subtitle_font*& font : context->fonts) {
        if (!font)
            continue;
        if (context->manager)
            FTC_Manager_RemoveFaceID(context->manager, FaceId(font->faceid));
        delete font;
        font = nullptr;
    }
    if (context->manager)
        FTC_Manager_Done(context->manager);
    context->manager = nullptr;
    context->imagecache = nullptr;
    context->cmapcache = nullptr;
    if (context->library)
        FT_Done_FreeType(context->library);
    context->library = nullptr;
}

int subtitlerender_ft2_font_create(qemml_subtitlerender* context, int slot, std::uint64_t faceid, int unused,
                                   const char* fontpath)
{
    (void)unused;
    if (!context) {
        qemml_log_warning(nullptr, "subtitlerender_ft2_font_create(%d): the path has no subtitle renderer", slot);
        return 0;
    }
    if (slot < 0 || slot >= QEMML_SUBTITLE_FONTS || !fontpath) {
        qemml_log_warning(context->path, "subtitlerender_ft2_font_create: slot %d is outside 0 to 199", slot);
        return 0;
    }
    std::lock_guard<std::recursive_mutex> lock(context->lock);
    qemml_subtitle_font*& held = context->fonts[slot];
    const std::size_t length = strnlen(fontpath, 1024);
    if (held && !std::strncmp(held->path, fontpath, length) && held->path[length] == 0)
        return 1;
    // The file must be a regular file that FreeType can open as a face;
    // anything else fails here rather than at the first glyph.
    struct stat info {};
    if (stat(fontpath, &info) != 0 || !S_ISREG(info.st_mode)) {
        qemml_log_warning(context->path, "subtitlerender_ft2_font_create(%d): '%s' is not a regular file", slot,
                          fontpath);
        return 0;
    }
    FT_Face probe = nullptr;
    if (!context->library || FT_New_Face(context->library, fontpath, 0, &probe) != 0) {
        qemml_log_warning(context->path, "subtitlerender_ft2_font_create(%d): '%s' is not a font file", slot,
                          fontpath);
        return 0;
    }
    FT_Done_Face(probe);
    auto* font = new (std::nothrow) qemml_subtitle_font();
    if (!font) {
        qemml_log_warning(context->path, "subtitlerender_ft2_font_create(%d): no memory", slot);
        return 0;
    }
    font->faceid = faceid;
    std::strncpy(font->path, fontpath, sizeof font->path - 1);
    ClearStrokes(context);
    if (held) {
        if (context->manager)
            FTC_Manager_RemoveFaceID(context->manager, FaceId(held->faceid));
        delete held;
    }
    held = font;
    if (context->manager)
        FTC_Manager_RemoveFaceID(context->manager, FaceId(faceid));
    return 1;
}

int subtitlerender_ft2_render(qemml_subtitlerender* context, std::uint8_t* picture, int width, int height,
                              const char* text, double opacity, qemml_subtitle_block* block, double* anchorx,
                              double* anchory, int* subpixel)
{
    if (!context || (!picture && !block) || !text || width <= 0 || height <= 0)
        return 1;
    if (!context->manager || !context->imagecache || !context->cmapcache) {
        qemml_log_warning(context->path, "subtitlerender_ft2_render: FreeType is not started");
        return 1;
    }
    std::lock_guard<std::recursive_mutex> lock(context->lock);
    int flag = 1;
    Walker w(context, picture, width, height, opacity, anchorx, anchory);
    w.subpixelflag = &flag;
    std::vector<std::uint32_t> cps(4096);
    const auto* src = reinterpret_cast<const std::uint8_t*>(text);
    const auto* end = src + strnlen(text, 65536);
    std::uint32_t* target = cps.data();
    qemml_utf8_to_utf32(&src, end, &target, cps.data() + cps.size(), 0);
    w.Walk(cps.data(), static_cast<int>(target - cps.data()));
    w.LineUp();
    if (picture) {
        w.Underlines();
        w.Borders();
        w.Shadows();
        for (const Placed& g : w.glyphs)
            w.DrawOutline(g.glyph, g.colour);
    } else {
        // The boxes of borders, shadows and underlines count in the block.
        w.Underlines();
        w.Borders();
        w.Shadows();
    }
    if (block)
        w.Measure(block);
    if (subpixel)
        *subpixel = flag;
    return w.result;
}

std::uint8_t* subtitlerender_ft2_image(qemml_subtitlerender* context, const char* text, int width, int height,
                                       double opacity, double* anchorx, double* anchory, int* blockwidth,
                                       int* blockheight, int* subpixel)
{
    if (!context)
        return nullptr;
    qemml_subtitle_block block;
    double ax = 0.0, ay = 0.0;
    int flag = subpixel ? *subpixel : 1;
    if (subtitlerender_ft2_render(context, nullptr, width, height, text, 1.0, &block, &ax, &ay, &flag) != 0 ||
        block.width <= 0 || block.height <= 0)
        return nullptr;
    // The picture holds the whole block (up to the overlay's size); the
    // part of it above the baseline is what the clamped measure cut off.
    const int pw = std::min(block.fullwidth, width);
    const int ph = std::min(block.fullheight, height);
    if (pw <= 0 || ph <= 0)
        return nullptr;
    auto* picture = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(pw) * ph * 4]();
    if (!picture) {
        qemml_log_warning(context->path, "subtitlerender_ft2_image: no memory for %dx%d pixels", pw, ph);
        return nullptr;
    }
    if (anchorx)
        *anchorx = ax;
    double drawy;
    if (block.originy == -1) {
        if (anchory)
            *anchory = ay;
        drawy = ay - 1;
    } else {
        drawy = block.fullheight - block.height;
        if (anchory)
            *anchory = drawy;
    }
    double drawx = block.shift;
    subtitlerender_ft2_render(context, picture, pw, ph, text, opacity, nullptr, &drawx, &drawy, &flag);
    if (blockwidth)
        *blockwidth = pw;
    if (blockheight)
        *blockheight = ph;
    if (subpixel)
        *subpixel = flag;
    return picture;
}

std::uint8_t* subtitlerender_ft2_image(qemml_path* path, const char* text, int width, int height, double opacity,
                                       double* anchorx, double* anchory, int* blockwidth, int* blockheight,
                                       int* subpixel)
{
    if (!path || !path->subtitle) {
        qemml_log_warning(path, "subtitlerender_ft2_image: the path has no subtitle renderer");
        return nullptr;
    }
    return subtitlerender_ft2_image(path->subtitle.get(), text, width, height, opacity, anchorx, anchory, blockwidth,
                                    blockheight, subpixel);
}
