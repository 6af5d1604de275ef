// Subtitle burn-in over FreeType: styled texts of one picture (colours,
// border, shadow, underline, bold and italic synthesis, baseline shift,
// letter spacing, ruby) drawn from font files that the application
// registers in 200 slots, measured first and then rendered into a picture
// exactly as large as the text block.
//
// The context is used by the issue thread (render) and the control path
// (font slots); its lock keeps FreeType to one thread at a time.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H

#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>

struct qemml_path;
struct qemml_burnin_resources;

constexpr int QEMML_SUBTITLE_FONTS = 200;

struct qemml_subtitle_font {
    std::uint64_t faceid = 0;
    char path[1024] = {};
};

struct qemml_subtitle_block {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int originy = 0;  // -1 for a block made of one image only
    int fullwidth = 0;
    int fullheight = 0;
    int shift = 0;  // brings the leftmost pixel to column 0
};

// A stroked border outline at the pen origin: face, glyph, size, bold,
// italic, baseline (italic only, since the slant depends on it), border.
struct qemml_subtitle_strokekey {
    std::uint64_t faceid = 0;
    std::uint32_t index = 0;
    int width = 0, height = 0, bold = 0, italic = 0, baseline = 0, border = 0;
    bool operator<(const qemml_subtitle_strokekey& o) const
    {
        return std::tie(faceid, index, width, height, bold, italic, baseline, border) <
               std::tie(o.faceid, o.index, o.width, o.height, o.bold, o.italic, o.baseline, o.border);
    }
};

struct qemml_subtitlerender {
    std::recursive_mutex lock;
    qemml_path* path = nullptr;
    qemml_subtitle_font* fonts[QEMML_SUBTITLE_FONTS] = {};
    qemml_burnin_resources* resources = nullptr;
    FT_Library library = nullptr;
    FTC_Manager manager = nullptr;
    FTC_ImageCache imagecache = nullptr;
    FTC_CMapCache cmapcache = nullptr;
    // Border strokes made before (the stroker is the costly part of a
    // frame); emptied when a font slot changes.
    std::map<qemml_subtitle_strokekey, FT_Glyph> strokes;
};

// 0 on success, FreeType's error otherwise; 1 without a context.
int subtitlerender_ft2_init(qemml_path* path, qemml_subtitlerender* context, qemml_burnin_resources* resources);
void subtitlerender_ft2_free(qemml_subtitlerender* context);
// Registers the font file at fontpath in slot (0 to 199) with the face
// identifier: 1, or 0 when refused (logged). The file must be a regular
// file that FreeType opens as a face.
int subtitlerender_ft2_font_create(qemml_subtitlerender* context, int slot, std::uint64_t faceid, int unused,
                                   const char* fontpath);
// Measures (picture null, block given) or draws the text; 0 on success.
int subtitlerender_ft2_render(qemml_subtitlerender* context, std::uint8_t* picture, int width, int height,
                              const char* text, double opacity, qemml_subtitle_block* block, double* anchorx,
                              double* anchory, int* subpixel);
// Renders the text into a new picture of the block's size (delete[] by the
// caller), or null.
std::uint8_t* subtitlerender_ft2_image(qemml_subtitlerender* context, const char* text, int width, int height,
                                       double opacity, double* anchorx, double* anchory, int* blockwidth,
                                       int* blockheight, int* subpixel);
