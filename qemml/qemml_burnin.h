// Burn-in of texts, timecodes and images into RGBA overlays.
//
// | piece                      | what it does                                              |
// |----------------------------|-----------------------------------------------------------|
// | qemml_burnin_resources     | the path's ten font slots and 16384 image slots           |
// | burnin_font_create         | rasterises a font once (FreeType) into coverage glyphs    |
// | burnin_image_create        | copies a 32-bit BMP picture into an image slot            |
// | burnin_render              | draws a text with directives into a 4-byte BGRA overlay   |
// | burnin_expand              | replaces %[field] references with the picture's values    |
// | burnin_tc_* / _frames_*    | packed timecode arithmetic, drop frame and pulldown       |
//
// Slots are shared pointers published atomically: a control that replaces a
// slot while the issue thread draws never shows a half-built font, and the
// old content is freed when the last drawing that took it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct qemml_path;
struct qemml_frameinfo;
struct qemml_image;

constexpr int QEMML_BURNIN_FONTS = 10;
constexpr int QEMML_BURNIN_IMAGES = 16384;

struct qemml_burnin_glyph {
    std::int32_t xoffset = 0;
    std::int32_t yoffset = 0;
    std::int32_t advancex = 0;
    std::int32_t advancey = 0;
    std::int32_t bitmapwidth = 0;
    std::int32_t bitmapheight = 0;
    std::int32_t inkwidth = 0;
    std::int32_t inkheight = 0;
    // bitmapwidth x bitmapheight pixels of two bytes: outline, fill.
    std::unique_ptr<std::uint8_t[]> bitmap;
};

struct qemml_burnin_font {
    qemml_burnin_glyph glyphs[256];  // by code page 1252 byte; 0 to 31 stay empty
    std::int32_t ascent = 0;
    std::int32_t lineheight = 0;
    std::int32_t radius = 0;
};

struct qemml_burnin_image {
    std::unique_ptr<std::uint8_t[]> pixels;  // blue, green, red, alpha; bottom row first
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct qemml_burnin_resources {
    std::shared_ptr<const qemml_burnin_font> fonts[QEMML_BURNIN_FONTS];
    std::shared_ptr<const qemml_burnin_image> images[QEMML_BURNIN_IMAGES];
};

// Slot access that is safe against a concurrent replacement.
std::shared_ptr<const qemml_burnin_font> burnin_font_get(const qemml_burnin_resources* table, int index);
std::shared_ptr<const qemml_burnin_image> burnin_image_get(const qemml_burnin_resources* table, int index);

void burnin_resources_reset(qemml_burnin_resources* table);
void burnin_resources_free(qemml_burnin_resources* table);

// Builds a font into slot index (0 to 9). face is a font family name
// resolved through fontconfig (null means "arial") or the path of a regular
// font file. Flags: bit 0 bold, bit 1 italic, bit 2 digits share the widest
// digit's advance, bit 3 all characters share the widest advance. 1 on
// success; 0 on failure with the slot empty (an index outside 0 to 9 changes
// nothing). Failures are logged on path (which may be null).
int burnin_font_create(qemml_path* path, qemml_burnin_resources* table, int index, const char* face, int width,
                       int size, int radius, int softness, int flags);
void burnin_font_free(qemml_burnin_resources* table, int index);

// Copies the pixels of a BMP file image of length bytes into image slot
// index: 1, or 0 when refused (logged; the slot keeps its old image).
int burnin_image_create(qemml_path* path, qemml_burnin_resources* table, int index, const void* data,
                        std::int64_t length);
// The same on the path's own table (the buffer parameter walk).
int burnin_image_create(qemml_path* path, int index, const void* data, std::int32_t length);
void burnin_image_free(qemml_burnin_resources* table, int index);

// Draws the UTF-8 text into image (width x height pixels of blue, green,
// red, alpha, premultiplied). With frame and picture given, field references
// are expanded first with fieldcode.
void burnin_render(const qemml_burnin_resources* table, std::uint8_t* image, int width, int height, const char* text,
                   const qemml_frameinfo* frame, const qemml_image* picture, int fieldcode, float opacity);

// --- text fields and timecode arithmetic ---------------------------------------

void burnin_expand(const qemml_frameinfo* frame, const qemml_image* picture, char* output, int size,
                   const char* text, int fieldcode);
std::int32_t burnin_tc_to_frames(std::uint32_t timecode, int rate, int dropframe);
std::uint32_t burnin_frames_to_tc(std::int32_t frames, int rate, int dropframe);
int burnin_pulldown_tc(std::uint32_t timecode, int rate, int dropframe, int phase, std::uint32_t* first,
                       std::uint32_t* second);
int burnin_mode_bits(std::uint32_t mode);
int burnin_mode_alphabits(std::uint32_t mode);
std::int64_t burnin_mode_framesize(std::uint32_t mode, int width, int height);
const char* burnin_next_separator(const char* text);

// --- subtitles ----------------------------------------------------------------

// Renders a placement text into a new RGBA picture of blockwidth x
// blockheight pixels for an overlay of width x height (the caller frees it
// with delete[]), with its anchor and sub-pixel flag; null when nothing can
// be drawn.
std::uint8_t* subtitlerender_ft2_image(qemml_path* path, const char* text, int width, int height, double opacity,
                                       double* anchorx, double* anchory, int* blockwidth, int* blockheight,
                                       int* subpixel);
