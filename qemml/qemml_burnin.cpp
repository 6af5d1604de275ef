// The burn-in resource table (fonts and images) and the burn-in renderer.
//
// Fonts are rasterised once with FreeType at 96 dpi into 65-level coverage
// bitmaps of the 224 printable characters of code page 1252, rows padded to
// four pixels, with an outline channel spread from the fill by a cone
// kernel; the renderer then only copies and blends these bitmaps. Face names
// resolve to font files through fontconfig; a name that contains a '/' is a
// font file of its own and must be a regular file.
#include "qemml/qemml_burnin.h"

#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_utf8.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Code page 1252 bytes 0x80 to 0x9f as code points (0 for the five unused).
const std::uint16_t kHigh1252[32] = {0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
                                     0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017d, 0,
                                     0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
                                     0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0};

std::uint32_t CodePoint1252(int c)
{
    if (c >= 0x80 && c < 0xa0)
        return kHigh1252[c - 0x80];
    return static_cast<std::uint32_t>(c);
}

// The code page byte of a code point; '?' (the code page's default
// character) for one outside the code page.
char To1252(std::uint32_t u)
{
    if (u < 0x80 || (u >= 0xa0 && u <= 0xff))
        return static_cast<char>(u);
    for (int i = 0; i < 32; ++i)
        if (kHigh1252[i] && kHigh1252[i] == u)
            return static_cast<char>(0x80 + i);
    return '?';
}

// Kernel values by (|dx|, |dy|) with |dx| >= |dy|, per radius.
int Kernel(int r, int dx, int dy)
{
    static const int k1[2][2] = {{255, 0}, {150, 107}};
    static const int k2[3][3] = {{255, 0, 0}, {191, 164, 0}, {127, 111, 73}};
    static const int k3[4][4] = {{255, 0, 0, 0}, {194, 169, 0, 0}, {134, 120, 84, 0}, {74, 64, 37, 0}};
    static const int k4[5][5] = {
        {255, 0, 0, 0, 0}, {209, 191, 0, 0, 0}, {164, 153, 127, 0, 0}, {119, 111, 91, 63, 0}, {73, 68, 52, 28, 0}};
    static const int k5[6][6] = {{255, 0, 0, 0, 0, 0},      {218, 203, 0, 0, 0, 0},      {182, 174, 152, 0, 0, 0},
                                 {146, 140, 124, 101, 0, 0}, {110, 105, 93, 74, 50, 0}, {74, 70, 60, 43, 23, 0}};
    int a = std::abs(dx), b = std::abs(dy);
    if (a < b)
        std::swap(a, b);
    switch (r) {
    case 0: return 255;
    case 1: return k1[a][b];
    case 2: return k2[a][b];
    case 3: return k3[a][b];
    case 4: return k4[a][b];
    default: return k5[a][b];
    }
}

std::mutex gFontconfigLock;

// The font file of a face: a path of a regular file as it is, a family
// name through fontconfig. Empty when none can be had (logged).
std::string FontFile(qemml_path* path, const char* face, int flags)
{
    if (std::strchr(face, '/')) {
        struct stat info {};
        if (stat(face, &info) != 0 || !S_ISREG(info.st_mode)) {
            qemml_log_warning(path, "burnin_font_create: '%s' is not a regular font file", face);
            return std::string();
        }
        return face;
    }
    std::lock_guard<std::mutex> lock(gFontconfigLock);
    std::string file;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return file;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face));
    FcPatternAddInteger(pattern, FC_WEIGHT, (flags & 1) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, (flags & 2) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* name = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &name) == FcResultMatch && name)
        file = reinterpret_cast<const char*>(name);
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    if (file.empty())
        qemml_log_warning(path, "burnin_font_create: no font file for the face '%s'", face);
    return file;
}

struct FtLibrary {
    FT_Library library = nullptr;
    ~FtLibrary()
    {
        if (library)
            FT_Done_FreeType(library);
    }
};

void BuildOutline(qemml_burnin_glyph& g, int r, int divisor, int fillwidth, int fillheight)
{
    std::uint8_t* px = g.bitmap.get();
    const int w = g.bitmapwidth, h = g.bitmapheight;
    auto fill = [&](int x, int y) { return px[(y * w + x) * 2 + 1]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    const int sx = x + dx, sy = y + dy;
                    if (sx < r || sx >= r + fillwidth || sy < r || sy >= r + fillheight)
                        continue;
                    sum += Kernel(r, dx, dy) * fill(sx, sy) / 255;
                }
            int outline = 10 * sum >= 255 * divisor ? 255 : 10 * sum / divisor;
            const bool inside = x >= r && x < r + fillwidth && y >= r && y < r + fillheight;
            if (inside)
                outline = std::max<int>(outline, fill(x, y));
            px[(y * w + x) * 2] = static_cast<std::uint8_t>(outline);
        }
}

}  // namespace

std::shared_ptr<const qemml_burnin_font> burnin_font_get(const qemml_burnin_resources* table, int index)
{
    if (!table || index < 0 || index >= QEMML_BURNIN_FONTS)
        return nullptr;
    return std::atomic_load(&table->fonts[index]);
}

std::shared_ptr<const qemml_burnin_image> burnin_image_get(const qemml_burnin_resources* table, int index)
{
    if (!table || index < 0 || index >= QEMML_BURNIN_IMAGES)
        return nullptr;
    return std::atomic_load(&table->images[index]);
}

void burnin_resources_reset(qemml_burnin_resources* table)
{
    burnin_resources_free(table);
}

void burnin_resources_free(qemml_burnin_resources* table)
{
    if (!table)
        return;
    for (int i = 0; i < QEMML_BURNIN_IMAGES; ++i)
        burnin_image_free(table, i);
    for (int i = 0; i < QEMML_BURNIN_FONTS; ++i)
        burnin_font_free(table, i);
}

void burnin_font_free(qemml_burnin_resources* table, int index)
{
    if (table && index >= 0 && index < QEMML_BURNIN_FONTS)
        std::atomic_store(&table->fonts[index], std::shared_ptr<const qemml_burnin_font>());
}

void burnin_image_free(qemml_burnin_resources* table, int index)
{
    if (table && index >= 0 && index < QEMML_BURNIN_IMAGES)
        std::atomic_store(&table->images[index], std::shared_ptr<const qemml_burnin_image>());
}

int burnin_font_create(qemml_path* path, qemml_burnin_resources* table, int index, const char* face, int width,
                       int size, int radius, int softness, int flags)
{
    if (!table) {
        qemml_log_warning(path, "burnin_font_create(%d): the path has no burn-in resources", index);
        return 0;
    }
    if (index < 0 || index >= QEMML_BURNIN_FONTS) {
        qemml_log_warning(path, "burnin_font_create: font slot %d is outside 0 to 9", index);
        return 0;
    }
    // The old font is gone once the build has begun.
    burnin_font_free(table, index);
    const int r = std::clamp(radius, 0, 5);
    int divisor = 10;
    switch (r) {
    case 1: divisor = softness / 2; break;
    case 2: divisor = 2 * softness; break;
    case 3: divisor = 3 * softness; break;
    case 4: divisor = 6 * softness; break;
    case 5: divisor = 10 * softness; break;
    default: break;
    }
    if (r >= 1)
        divisor = std::clamp(divisor, 1, 1000);

    const std::string file = FontFile(path, face && face[0] ? face : "arial", flags);
    if (file.empty())
        return 0;
    FtLibrary ft;
    FT_Face ftface = nullptr;
    if (FT_Init_FreeType(&ft.library) != 0 || FT_New_Face(ft.library, file.c_str(), 0, &ftface) != 0) {
        qemml_log_warning(path, "burnin_font_create: the font file '%s' cannot be opened", file.c_str());
        return 0;
    }
    std::unique_ptr<FT_FaceRec_, FT_Error (*)(FT_Face)> faceguard(ftface, FT_Done_Face);
    if (!FT_IS_SCALABLE(ftface)) {
        qemml_log_warning(path, "burnin_font_create: '%s' is not an outline font", file.c_str());
        return 0;
    }
    // A character height in points at 96 dpi; the width is an average
    // character width, about half the em (0 lets the font choose).
    const int height = (std::min(size, 256) * 96 + 36) / 72;
    const int w = std::min(width, 256);
    if (height <= 0 || FT_Set_Pixel_Sizes(ftface, w > 0 ? static_cast<FT_UInt>(2 * w) : 0,
                                          static_cast<FT_UInt>(height)) != 0) {
        qemml_log_warning(path, "burnin_font_create: '%s' cannot be sized to %d pixels", file.c_str(), height);
        return 0;
    }
    auto font = std::make_shared<qemml_burnin_font>();
    const FT_Size_Metrics& m = ftface->size->metrics;
    font->ascent = static_cast<std::int32_t>((m.ascender + 63) >> 6);
    font->lineheight = font->ascent + static_cast<std::int32_t>((-m.descender + 63) >> 6);
    font->radius = r;
    const bool synthbold = (flags & 1) && !(ftface->style_flags & FT_STYLE_FLAG_BOLD);
    const bool synthitalic = (flags & 2) && !(ftface->style_flags & FT_STYLE_FLAG_ITALIC);

    for (int c = 32; c < 256; ++c) {
        qemml_burnin_glyph& g = font->glyphs[c];
        const std::uint32_t u = CodePoint1252(c);
        const FT_UInt glyph = u ? FT_Get_Char_Index(ftface, u) : 0;
        if (FT_Load_Glyph(ftface, glyph, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) {
            qemml_log_warning(path, "burnin_font_create: glyph %d of '%s' cannot be loaded", c, file.c_str());
            return 0;
        }
        FT_GlyphSlot slot = ftface->glyph;
        if (synthbold)
            FT_GlyphSlot_Embolden(slot);
        if (synthitalic)
            FT_GlyphSlot_Oblique(slot);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) {
            qemml_log_warning(path, "burnin_font_create: glyph %d of '%s' cannot be rendered", c, file.c_str());
            return 0;
        }
        const FT_Bitmap& bm = slot->bitmap;
        const int boxw = static_cast<int>(bm.width), boxh = static_cast<int>(bm.rows);
        const int padded = (boxw + 3) & ~3;
        g.xoffset = slot->bitmap_left;
        g.yoffset = font->ascent + r - slot->bitmap_top;
        g.advancex = static_cast<std::int32_t>((slot->advance.x + 32) >> 6);
        g.advancey = static_cast<std::int32_t>((slot->advance.y + 32) >> 6);
        g.bitmapwidth = 2 * r + padded;
        g.bitmapheight = 2 * r + boxh;
        g.inkwidth = 2 * r + boxw;
        g.inkheight = 2 * r + boxh;
        if (boxw <= 0 || boxh <= 0 || bm.pixel_mode != FT_PIXEL_MODE_GRAY)
            continue;
        g.bitmap.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(g.bitmapwidth) * g.bitmapheight * 2]());
        if (!g.bitmap)
            continue;
        for (int y = 0; y < boxh; ++y) {
            const std::uint8_t* src = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
            std::uint8_t* dst = g.bitmap.get() + (static_cast<std::size_t>(y + r) * g.bitmapwidth + r) * 2;
            for (int x = 0; x < boxw; ++x) {
                const int level = (src[x] * 64 + 127) / 255;  // 65 grey levels
                dst[x * 2 + 1] = static_cast<std::uint8_t>(std::min(4 * level, 255));
            }
        }
        BuildOutline(g, r, divisor, padded, boxh);
    }
    if (flags & 8) {
        int widest = 0;
        for (const auto& g : font->glyphs)
            widest = std::max(widest, g.advancex);
        for (auto& g : font->glyphs)
            g.advancex = widest;
    } else if (flags & 4) {
        int widest = 0;
        for (int c = '0'; c <= '9'; ++c)
            widest = std::max(widest, font->glyphs[c].advancex);
        for (int c = '0'; c <= '9'; ++c)
            font->glyphs[c].advancex = widest;
    }
    std::atomic_store(&table->fonts[index], std::shared_ptr<const qemml_burnin_font>(std::move(font)));
    return 1;
}

int burnin_image_create(qemml_path* path, qemml_burnin_resources* table, int index, const void* data,
                        std::int64_t length)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (!table) {
        qemml_log_warning(path, "burnin_image_create(%d): the path has no burn-in resources", index);
        return 0;
    }
    if (index < 0 || index >= QEMML_BURNIN_IMAGES) {
        qemml_log_warning(path, "burnin_image_create: image slot %d is outside 0 to 16383", index);
        return 0;
    }
    if (!bytes || length < 64 || bytes[0] != 'B' || bytes[1] != 'M') {
        qemml_log_warning(path, "burnin_image_create(%d): the data is not a BMP file image", index);
        return 0;
    }
    auto le32 = [bytes](int at) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[at]) |
                                         static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
                                         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
                                         static_cast<std::uint32_t>(bytes[at + 3]) << 24);
    };
    const std::int64_t offset = static_cast<std::uint32_t>(le32(10));
    const std::int32_t width = le32(18);
    const std::int32_t height = le32(22);
    // Negative sizes are refused before the product, and a pixel count
    // whose byte size passes 32 bits before it is multiplied out.
    const std::int64_t pixels =
        width < 0 || height < 0 ? -1 : static_cast<std::int64_t>(width) * static_cast<std::int64_t>(height);
    const std::int64_t block = pixels < 0 || pixels > 0xffffffffLL / 4 ? -1 : pixels * 4;
    if (block < 0 || offset + block > length) {
        qemml_log_warning(path, "burnin_image_create(%d): the BMP claims %dx%d pixels at %lld past its %lld bytes",
                          index, width, height, static_cast<long long>(offset), static_cast<long long>(length));
        return 0;
    }
    burnin_image_free(table, index);
    auto image = std::make_shared<qemml_burnin_image>();
    image->pixels.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(block) + 1]);
    if (!image->pixels) {
        qemml_log_warning(path, "burnin_image_create(%d): no memory for %lld bytes", index,
                          static_cast<long long>(block));
        return 0;
    }
    std::memcpy(image->pixels.get(), bytes + offset, static_cast<std::size_t>(block));
    image->width = width;
    image->height = height;
    std::atomic_store(&table->images[index], std::shared_ptr<const qemml_burnin_image>(std::move(image)));
    return 1;
}

int burnin_image_create(qemml_path* path, int index, const void* data, std::int32_t length)
{
    if (!path || !path->burnin) {
        qemml_log_warning(path, "burnin_image_create(%d): the path has no burn-in resources", index);
        return 0;
    }
    return burnin_image_create(path, path->burnin.get(), index, data, length);
}

// --- renderer -------------------------------------------------------------------

namespace {

struct Renderer {
    Renderer(const qemml_burnin_resources* t, std::uint8_t* i, int w, int h, float o)
        : table(t), image(i), width(w), height(h), opacity(o)
    {
    }
    const qemml_burnin_resources* table;
    std::uint8_t* image;
    int width, height;
    float opacity;

    std::shared_ptr<const qemml_burnin_font> font;
    int red = 255, green = 255, blue = 255, alpha = 255;  // stored colour
    int wr = 255, wg = 255, wb = 255;                      // weighted colour
    int effalpha = 255;
    int align = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    int linestartx = 0, penx = 0, linetop = 0, inset = 0;
    bool digitmode = true;
    char line[256];
    int linecount = 0;
    int advancesum = 0;
    bool overflow = false;

    bool hasalign = false, haspenx = false, haslinetop = false, hasinset = false, hasfont = false, hascolour = false;
    int palign = 0, ppenx = 0, plinetop = 0, pinset = 0;
    std::shared_ptr<const qemml_burnin_font> pfont;

    std::uint8_t* Pixel(int x, int y) { return image + (static_cast<std::size_t>(y) * width + x) * 4; }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }

    int AdvanceOf(unsigned char c) const
    {
        if (digitmode && c >= '0' && c <= '9')
            return font->glyphs['0'].advancex;
        return font->glyphs[c].advancex;
    }

    void Put(int x, int y)
    {
        if (!Inside(x, y))
            return;
        std::uint8_t* p = Pixel(x, y);
        p[0] = static_cast<std::uint8_t>(wb);
        p[1] = static_cast<std::uint8_t>(wg);
        p[2] = static_cast<std::uint8_t>(wr);
        p[3] = static_cast<std::uint8_t>(effalpha);
    }

    void FillPixel(int x, int y)
    {
        if (!Inside(x, y))
            return;
        std::uint8_t* p = Pixel(x, y);
        const int a = p[3];
        if (a == 0) {
            Put(x, y);
            return;
        }
        p[0] = static_cast<std::uint8_t>((p[0] * a + (255 - a) * wb) / 255);
        p[1] = static_cast<std::uint8_t>((p[1] * a + (255 - a) * wg) / 255);
        p[2] = static_cast<std::uint8_t>((p[2] * a + (255 - a) * wr) / 255);
        p[3] = static_cast<std::uint8_t>((a * a + (255 - a) * effalpha) / 255);
    }

    void Row(int r, int a, int b)
    {
        for (int x = a; x < b; ++x)
            Put(x, r);
    }
    void Column(int c, int a, int b)
    {
        for (int y = a; y < b; ++y)
            Put(c, y);
    }

    void DrawGlyph(const qemml_burnin_glyph& g, int x0, int y0)
    {
        const std::uint8_t* src = g.bitmap.get();
        const bool outlined = font->radius >= 1;
        for (int y = 0; y < g.bitmapheight; ++y)
            for (int x = 0; x < g.bitmapwidth; ++x, src += 2) {
                const int o = src[0], f = src[1];
                const int px = x0 + x, py = y0 + y;
                if (o == 0 || !Inside(px, py))
                    continue;
                std::uint8_t* p = Pixel(px, py);
                const int nb = f * wb / 255, ng = f * wg / 255, nr = f * wr / 255;
                const int e = o * effalpha / 255;
                const int A = p[3];
                if (A == 0) {
                    p[0] = static_cast<std::uint8_t>(nb);
                    p[1] = static_cast<std::uint8_t>(ng);
                    p[2] = static_cast<std::uint8_t>(nr);
                    p[3] = static_cast<std::uint8_t>(e);
                    continue;
                }
                const int nv[3] = {nb, ng, nr};
                for (int k = 0; k < 3; ++k) {
                    int v;
                    if (o == 255)
                        v = nv[k];
                    else if (outlined && o < 128)
                        v = std::max<int>(p[k], nv[k]);
                    else
                        v = (255 * nv[k] + (255 - o) * p[k]) / 255;
                    p[k] = static_cast<std::uint8_t>(std::min(v, 255));
                }
                if (e + A <= effalpha)
                    p[3] = static_cast<std::uint8_t>(e + A);
                else if (A < effalpha)
                    p[3] = static_cast<std::uint8_t>(effalpha);
            }
    }

    void DrawLine()
    {
        if (linecount == 0)
            return;
        unsigned char last = static_cast<unsigned char>(line[linecount - 1]);
        if (digitmode && last >= '0' && last <= '9')
            last = '0';
        const qemml_burnin_glyph& lg = font->glyphs[last];
        const int overhang = lg.inkwidth + lg.xoffset - lg.advancex;
        if (align == 1)
            penx += (right - overhang - advancesum - left) / 2;
        else if (align == 2)
            penx = right - overhang - advancesum - inset - 1;
        for (int i = 0; i < linecount; ++i) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            const qemml_burnin_glyph& g = font->glyphs[c];
            if (g.bitmap)
                DrawGlyph(g, penx + g.xoffset, linetop + g.yoffset);
            penx += AdvanceOf(c);
        }
        linecount = 0;
        advancesum = 0;
    }

    void SetColour(int r, int g, int b, int a)
    {
        red = r;
        green = g;
        blue = b;
        alpha = a;
        hascolour = true;
    }

    void ApplyPending()
    {
        if (hasalign) { align = palign; hasalign = false; }
        if (haslinetop) { linetop = plinetop; haslinetop = false; }
        if (haspenx) { penx = ppenx; haspenx = false; }
        if (hasinset) { inset = pinset; hasinset = false; }
        if (hasfont) { font = pfont; hasfont = false; }
        ApplyColour();
    }

    void ApplyColour()
    {
        if (hascolour) {
            effalpha = std::clamp(static_cast<int>(alpha * opacity + 0.5f), 0, 255);
            alpha = effalpha;
            wr = effalpha * red / 255;
            wg = effalpha * green / 255;
            wb = effalpha * blue / 255;
            hascolour = false;
        }
    }

    // Rectangle of the three frame directives: false when not drawable.
    bool Rect(const int* v, int count, int& x, int& y, int& x2, int& y2) const
    {
        if (count < 4)
            return false;
        x = std::clamp(v[0], 0, width - 1);
        y = std::clamp(v[1], 0, height - 1);
        x2 = v[2] < 0 ? 0 : std::min(x + v[2], width - 1);
        y2 = v[3] < 0 ? 0 : std::min(y + v[3], height - 1);
        return true;
    }

    void DrawImage(int slot)
    {
        const auto picture = burnin_image_get(table, slot);
        if (!picture)
            return;
        const int w = picture->width, h = picture->height;
        for (int row = 0; row < h; ++row) {
            const int y = linetop + h - 1 - row;
            const std::uint8_t* src = picture->pixels.get() + static_cast<std::size_t>(row) * w * 4;
            for (int col = 0; col < w; ++col, src += 4) {
                const int x = penx + col;
                const int pa = src[3];
                if (pa == 0 || !Inside(x, y))
                    continue;
                std::uint8_t* p = Pixel(x, y);
                if (p[3] == 0) {
                    p[0] = src[0];
                    p[1] = src[1];
                    p[2] = src[2];
                    p[3] = static_cast<std::uint8_t>(static_cast<int>(pa * opacity));
                    continue;
                }
                for (int k = 0; k < 3; ++k)
                    p[k] = static_cast<std::uint8_t>(((256 - pa) * src[k] + pa * p[k]) / 256);
                p[3] = static_cast<std::uint8_t>(
                    static_cast<int>((static_cast<float>(pa) * opacity * static_cast<float>(256 - pa) +
                                      static_cast<float>(pa * p[3])) / 256.0f));
            }
        }
        penx += w;
    }

    void Draw(char command, const int* v, int count)
    {
        int x, y, x2, y2;
        switch (command) {
        case 'f':
            if (Rect(v, count, x, y, x2, y2))
                for (int r = y; r < y2; ++r)
                    for (int c = x; c < x2; ++c)
                        FillPixel(c, r);
            break;
        case 'o': {
            if (!Rect(v, count, x, y, x2, y2))
                break;
            const int t = count > 4 ? v[4] : 0;
            const int c = count > 5 ? v[5] : 0;
            if (c < 1) {
                const int th = t > 0 ? std::min({t, (x2 - x) / 4, (y2 - y) / 4}) : 1;
                for (int j = 0; j < th; ++j) {
                    Row(y + j, x, x2);
                    Row(y2 - j, x, x2);
                    Column(x + j, y, y2);
                    Column(x2 - j, y, y2);
                }
            } else {
                const int a = std::min({(x2 - x) / 3, c, (y2 - y) / 3});
                const int th = t > 0 ? std::min(a, t) : 1;
                for (int j = 0; j < th; ++j) {
                    Row(y + j, x, x + a);
                    Row(y + j, x2 - a + 1, x2 + 1);
                    Row(y2 - j, x, x + a);
                    Row(y2 - j, x2 - a + 1, x2 + 1);
                    Column(x + j, y, y + a);
                    Column(x + j, y2 - a + 1, y2 + 1);
                    Column(x2 - j, y, y + a);
                    Column(x2 - j, y2 - a + 1, y2 + 1);
                }
            }
            break;
        }
        case 'm': {
            if (!Rect(v, count, x, y, x2, y2))
                break;
            const int L = count > 5 && v[5] ? v[5] : 10;
            const int S = count > 6 && v[6] ? v[6] : 5;
            Row(y, x, x2);
            Row(y2, x, x2);
            Column(x, y, y2);
            Column(x2, y, y2);
            if (count > 5 && v[5] < 0)
                break;
            const int vx = x + (x2 - L - x) / 2, uy = y + (y2 - L - y) / 2;
            const int boxes[8][2] = {{x - L, y - L}, {x2, y - L}, {x - L, y2}, {x2, y2},
                                     {vx, y - L},    {vx, y2},    {x - L, uy}, {x2, uy}};
            for (const auto& b : boxes) {
                Row(b[1], b[0], b[0] + L + 1);
                Row(b[1] + L, b[0], b[0] + L + 1);
                Column(b[0], b[1], b[1] + L + 1);
                Column(b[0] + L, b[1], b[1] + L + 1);
            }
            if (S <= 0)
                break;
            const int bx = x + (L + x2 - x) / 2, by = y + (L + y2 - y) / 2;
            // Only columns strictly inside the rectangle are drawn: the
            // offsets m are limited to those.
            for (int t0 = x - L; t0 < x2; t0 += S)
                for (int m = std::max(0, x + 1 - t0); m <= std::min(L, x2 - 1 - t0); ++m) {
                    const int k = t0 + m;
                    if ((x < k && k < vx) || (bx < k && k < x2)) {
                        Put(k, y - m);
                        Put(k, y2 + L - m);
                    }
                }
            for (int s0 = y - L; s0 < y2 + L; s0 += S)
                for (int j = std::max(0, s0 - y2 + 1); j <= std::min(L, s0 - y - 1); ++j) {
                    const int r = s0 - j;
                    if ((y < r && r < uy) || (by < r && r < y2)) {
                        Put(x - L + j, r);
                        Put(x2 + j, r);
                    }
                }
            break;
        }
        case 'i':
            if (count >= 1 && v[0] >= 0 && v[0] < QEMML_BURNIN_IMAGES)
                DrawImage(v[0]);
            break;
        case 'l': {
            if (count < 4)
                break;
            int x0 = v[0], y0 = v[1];
            const int x1 = v[2], y1 = v[3];
            const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
            const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
            if (dx >= dy) {
                int err = dx / 2;
                for (int i = 0; i <= dx; ++i, x0 += sx) {
                    Put(x0, y0);
                    err -= dy;
                    if (err < 0) {
                        y0 += sy;
                        err += dx;
                    }
                }
            } else {
                int err = dy / 2;
                for (int i = 0; i <= dy; ++i, y0 += sy) {
                    Put(x0, y0);
                    err -= dx;
                    if (err < 0) {
                        x0 += sx;
                        err += dy;
                    }
                }
            }
            break;
        }
        case 'x': digitmode = count >= 1 && v[0] != 0; break;
        default: break;
        }
    }

    // A state directive; true when it draws the waiting line (a, c, f, l).
    bool State(char command, const int* v, int count)
    {
        switch (command) {
        case 'a':
            palign = count >= 1 && (v[0] == 1 || v[0] == 2) ? v[0] : 0;
            hasalign = true;
            ppenx = linestartx;
            haspenx = true;
            overflow = false;
            return true;
        case 'c': {
            auto channel = [&](int i) { return count > i ? std::clamp(v[i], 0, 255) : 255; };
            const int a = count > 3 ? v[3] : 255;
            SetColour(channel(0), channel(1), channel(2), std::clamp(static_cast<int>(a * opacity + 0.5f), 0, 255));
            return true;
        }
        case 'f':
            if (count >= 1 && v[0] >= 0 && v[0] < QEMML_BURNIN_FONTS) {
                auto f = burnin_font_get(table, v[0]);
                if (f) {
                    pfont = std::move(f);
                    hasfont = true;
                }
            }
            return true;
        case 'l': {
            const int offset = count >= 1 ? v[0] : 0;
            const int mode = hasalign ? palign : align;
            if (mode == 2) {
                pinset = offset;
                ppenx = 0;
            } else {
                ppenx = mode == 1 ? left : left + offset;
                pinset = 0;
            }
            haspenx = hasinset = true;
            return true;
        }
        case 'o': opacity = count >= 1 ? static_cast<float>(v[0]) / 1000.0f : 1.0f; return false;
        case 'p':
            if (count >= 2) {
                ppenx = linestartx = v[0];
                plinetop = v[1];
                haspenx = haslinetop = true;
            }
            return false;
        case 'r':
            left = count >= 2 ? v[0] : 0;
            top = count >= 2 ? v[1] : 0;
            right = count >= 4 ? left + v[2] : width;
            bottom = count >= 4 ? top + v[3] : height;
            left = std::clamp(left, 0, width - 1);
            right = std::clamp(right, 0, width);
            top = std::clamp(top, 0, height - 1);
            bottom = std::clamp(bottom, 0, height);
            ppenx = linestartx = left;
            plinetop = top;
            haspenx = haslinetop = true;
            return false;
        default: return false;
        }
    }

    void Character(unsigned char c)
    {
        const bool moved = (haslinetop && plinetop != linetop) || (haspenx && ppenx != penx) ||
                           (hasinset && pinset != inset);
        if (moved) {
            DrawLine();
            overflow = false;
        }
        ApplyPending();
        if (c == '\n') {
            ppenx = linestartx;
            pinset = 0;
            plinetop = linetop + font->lineheight - 1;
            haspenx = hasinset = haslinetop = true;
            return;
        }
        if (overflow)
            return;
        const qemml_burnin_glyph& g = font->glyphs[c];
        const int advance = AdvanceOf(c);
        if (linetop < top || linetop + g.yoffset + g.bitmapheight > bottom) {
            overflow = true;
            DrawLine();
            return;
        }
        if (align == 2) {
            if (g.xoffset + g.bitmapwidth + advancesum > right - left - inset) {
                overflow = true;
                DrawLine();
                return;
            }
        } else {
            if (penx < left)
                return;
            if (penx + advancesum + g.xoffset + g.bitmapwidth > right) {
                overflow = true;
                DrawLine();
                return;
            }
        }
        if (linecount < 256) {
            line[linecount++] = static_cast<char>(c);
            advancesum += advance;
        }
    }

    void Run(const char* text)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(text);
        while (*p) {
            if (*p != '%') {
                Character(*p++);
                continue;
            }
            const unsigned char open = p[1];
            if (open != '(' && open != '{') {
                p += open ? 2 : 1;
                continue;
            }
            const char command = static_cast<char>(p[2]);
            if (!command) {
                p += 2;
                continue;
            }
            const unsigned char* q = p + 3;
            int values[7] = {};
            int count = 0;
            while ((*q == ',' || *q == ';') && count < 7) {
                ++q;
                long long value = 0;
                // Values past a million mean nothing on a picture; the cap
                // keeps the position arithmetic inside 32 bits.
                while (*q >= '0' && *q <= '9') {
                    value = std::min<long long>(value * 10 + (*q - '0'), 1000000);
                    ++q;
                }
                values[count++] = static_cast<int>(value);
            }
            const unsigned char close = open == '(' ? ')' : '}';
            if (*q != close) {
                p = q;  // dropped; reading resumes at the offending character
                continue;
            }
            p = q + 1;
            if (open == '{') {
                // A colour given just before applies to the drawing.
                ApplyColour();
                Draw(command, values, count);
            } else if (State(command, values, count)) {
                DrawLine();
            }
        }
        DrawLine();
    }

};

// UTF-8 to code page 1252, at most 4095 characters; the bytes themselves
// when the conversion gives nothing.
void ToCodePage(const char* text, char* out, int size)
{
    const auto* src = reinterpret_cast<const std::uint8_t*>(text);
    const auto* end = src + std::strlen(text);
    int n = 0;
    while (src < end && n < size - 1) {
        std::uint32_t cp = 0;
        std::uint32_t* target = &cp;
        const int result = qemml_utf8_to_utf32(&src, end, &target, &cp + 1, 1);
        if (target == &cp + 1) {
            out[n++] = To1252(cp);
        } else if (result != QEMML_UTF8_OK && result != QEMML_UTF8_TARGET_FULL) {
            out[n++] = '?';
            ++src;
        } else {
            break;
        }
    }
    out[n] = 0;
    if (n == 0 && text[0]) {
        std::strncpy(out, text, static_cast<std::size_t>(size - 1));
        out[size - 1] = 0;
    }
}

}  // namespace

void burnin_render(const qemml_burnin_resources* table, std::uint8_t* image, int width, int height, const char* text,
                   const qemml_frameinfo* frame, const qemml_image* picture, int fieldcode, float opacity)
{
    if (!table || !image || width <= 0 || height <= 0 || !text || !text[0])
        return;
    Renderer r(table, image, width, height, opacity);
    r.font = burnin_font_get(table, 0);
    if (!r.font)
        return;
    char converted[4096];
    ToCodePage(text, converted, sizeof converted);
    char expanded[4096];
    const char* drawn = converted;
    if (frame && picture) {
        burnin_expand(frame, picture, expanded, sizeof expanded, converted, fieldcode);
        drawn = expanded;
    }
    if (!drawn[0])
        return;
    r.right = width;
    r.bottom = height;
    r.Run(drawn);
}
