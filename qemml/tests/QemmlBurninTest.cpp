// Burn-in: template fields and timecode arithmetic, fonts and images, the
// directive renderer, subtitles over FreeType, the pulldown merge, and the
// proxy, matrix, overlay and burn-in controls on a path. Pictures are
// checked by pixels at stated places.
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_burnin.h"
#include "qemml/qemml_bufferstep.h"
#include "qemml/qemml_plan.h"
#include "qemml/qemml_prepare.h"
#include "qemml/qemml_route.h"
#include "qemml/qemml_pulldown.h"
#include "qemml/qemml_queue.h"
#include "qemml/qemml_render.h"
#include "qemml/qemml_stages.h"
#include "qemml/qemml_subtitle.h"
#include "qemml/tests/QemmlBufferSupport.h"

#include "platform/board/SimBoard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qemmltest;

const char* const kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string Expand(const qemml_frameinfo& frame, const qemml_image& image, const std::string& text, int code = 0,
                   int size = 4096)
{
    std::vector<char> out(static_cast<std::size_t>(size));
    burnin_expand(&frame, &image, out.data(), size, text.c_str(), code);
    return out.data();
}

std::string Tc(std::uint32_t tc)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", tc);
    return text;
}

// --- fields and timecode arithmetic ---------------------------------------------

TEST(BurninFields, TemplateCases)
{
    qemml_frameinfo f;
    qemml_image img;
    img.fps = 25;
    f.vitcvalid = 1;
    f.vitc[0] = 0x10203024;
    f.vitcuser[0] = 0x0000abcd;
    f.framenumber = 42;
    std::strcpy(f.filepath, "/media/reel1/clip.mov");
    std::strcpy(f.clip[4], "sc12");
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"TC %[vitctc] UB %[vitcub]", "TC 10:20:30:24 UB 0000ABCD"},
        {"%[4vitcub]", "ABCD"},
        {"%[5framenr]", "   42"},
        {"%[05framenr]", "00042"},
        {"%[2framenr]", "42"},
        {"%[nosuchfield]", "%[nosuchfield]"},
        {"%[03nosuch]!", "%[03nosuch]!"},
        {"%[framenr", "%framenr"},
        {"%#41%#4a", "AJ"},
        {"%#00", "?"},
        {"%#4", "?4"},
        {"100%% %x", "100% %"},
        {"a\\nb\rc\\d", "a\nbc\\d"},
        {"%(c,1,2,3)%{f,1,2,3,4}", "%(c,1,2,3)%{f,1,2,3,4}"},
        {"%[filename]|%[fileext]|%[filenamenoext]|%[clippath]|%[clipname]", "clip.mov|mov|clip|/media/reel1|reel1"},
        {"[%[6clipscene]]", "[sc12  ]"},
        {"%[audiotc] %[ltcub] %[redkelvin]", "--:--:--:-- -------- ---"},
        {"%[pdphase]", "-"},
        {"%[clipresolution] %[clipcompression]", "0x0 Uncompressed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Expand(f, img, c.text), c.expected) << c.text;

    f.vitc[0] = 0x10203040;  // bit 6 is no frame digit
    EXPECT_EQ(Expand(f, img, "%[vitctc]"), "10:20:30:00");
    f.vitcvalid = 0;
    EXPECT_EQ(Expand(f, img, "TC %[vitctc] UB %[vitcub]"), "TC --:--:--:-- UB --------");
    f.framenumber = 123456;
    EXPECT_EQ(Expand(f, img, "%[2framenr]"), "123456");
    // Without frame and picture records the references stay as written.
    char out[128];
    burnin_expand(nullptr, nullptr, out, sizeof out, "%[framenr]", 0);
    EXPECT_STREQ(out, "%[framenr]");
}

TEST(BurninFields, RatesFootageAndSizes)
{
    qemml_frameinfo f;
    struct Case {
        int fps, drop, frametype;
        const char* expected;
    } fps[] = {{25, 0, 0, "25p"}, {25, 0, 10, "25I"}, {30, 1, 12, "29.97i"}, {24, 1, 0, "23.98p"}};
    for (const Case& c : fps) {
        qemml_image img;
        img.fps = c.fps;
        img.dropframe = c.drop;
        img.frametype = c.frametype;
        EXPECT_EQ(Expand(f, img, "%[clipfps]"), c.expected);
    }
    qemml_image img;
    img.fps = 24;
    f.timelinetc = static_cast<std::int32_t>(burnin_frames_to_tc(100, 24, 0));
    EXPECT_EQ(Expand(f, img, "%[tlfeet]"), "0006+04");
    EXPECT_EQ(Expand(f, img, "%[tlfeet,35,3p]"), "0004+14.2");
    EXPECT_EQ(Expand(f, img, "%[tlfeet;16;40]"), "0002+20");
    EXPECT_EQ(Expand(f, img, "%[tlfeet,16,0]"), "%[tlfeet,16,0]");

    // 4096 x 2160 RGBA 16-bit at 60 frames passes 2^31 bytes a second.
    img.videomode = 0x09010000;
    img.width = 4096;
    img.height = 2160;
    img.fps = 60;
    EXPECT_EQ(burnin_mode_bits(img.videomode), 16);
    EXPECT_EQ(burnin_mode_alphabits(img.videomode), 16);
    EXPECT_EQ(Expand(f, img, "%[clipframesize]"), "70.7 MB");
    EXPECT_EQ(Expand(f, img, "%[clipdatarate]"), "4246.7 MB/s");
    EXPECT_EQ(Expand(f, img, "%[clipbitdepth]/%[clipalphadepth]"), "16 Bit/16 Bit");
    EXPECT_EQ(burnin_mode_framesize(0x01000000, 1920, 1080), 1920 * 1080 * 2 * 4 / 3);
    EXPECT_EQ(burnin_mode_alphabits(0x00040000), 0);
}

TEST(BurninFields, TimecodeArithmetic)
{
    EXPECT_EQ(Tc(burnin_frames_to_tc(1800, 30, 1)), "00010002");
    EXPECT_EQ(burnin_tc_to_frames(0x00010002, 30, 1), 1800);
    EXPECT_EQ(Tc(burnin_frames_to_tc(17982, 30, 1)), "00100000");
    for (int n : {0, 1, 1799, 1800, 1801, 17981, 17982, 107891, 107892, 2589407})
        EXPECT_EQ(burnin_tc_to_frames(burnin_frames_to_tc(n, 30, 1), 30, 1), n) << n;
    for (int rate : {24, 25, 30, 50, 60})
        for (int n : {0, 1, 7, 12345, 86399})
            EXPECT_EQ(burnin_tc_to_frames(burnin_frames_to_tc(n, rate, 0), rate, 0), n) << rate << " " << n;
    EXPECT_EQ(Tc(burnin_frames_to_tc(3, 60, 0)), "80000001");  // odd: the field flag

    std::uint32_t first = 1, second = 1;
    burnin_pulldown_tc(0, 30, 0, 1, &first, &second);
    EXPECT_EQ(Tc(first), "00000000");
    EXPECT_EQ(Tc(second), "00000001");
}

TEST(BurninFields, LongTemplatesAreCut)
{
    qemml_frameinfo f;
    qemml_image img;
    const std::string text(6000, 'x');
    EXPECT_EQ(Expand(f, img, text).size(), 4032u);
    EXPECT_EQ(Expand(f, img, text, 0, 100).size(), 36u);
}

// --- fonts and images -----------------------------------------------------------

std::vector<std::uint8_t> Bmp(int width, int height, std::uint32_t bgra, long long claimwidth = -1000000)
{
    std::vector<std::uint8_t> data(54 + static_cast<std::size_t>(width) * height * 4);
    auto put = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    data[0] = 'B';
    data[1] = 'M';
    put(2, static_cast<std::uint32_t>(data.size()));
    put(10, 54);
    put(14, 40);
    put(18, static_cast<std::uint32_t>(claimwidth != -1000000 ? claimwidth : width));
    put(22, static_cast<std::uint32_t>(height));
    for (int i = 0; i < width * height; ++i)
        put(54 + 4 * i, bgra);
    return data;
}

struct Table {
    Table() : table(new qemml_burnin_resources()) {}
    ~Table() { burnin_resources_free(table.get()); }
    std::unique_ptr<qemml_burnin_resources> table;
};

TEST(BurninResources, FontSlotsAndFlags)
{
    Table t;
    qemml_burnin_resources* table = t.table.get();
    ASSERT_EQ(burnin_font_create(nullptr, table, 1, kFontFile, 0, 30, 0, 1, 0), 1);
    const auto plain = burnin_font_get(table, 1);
    for (int slot : {10, -1})
        EXPECT_EQ(burnin_font_create(nullptr, table, slot, kFontFile, 0, 30, 1, 1, 0), 0);
    EXPECT_EQ(burnin_font_get(table, 1), plain);

    // Radius 0: the outline equals the fill.
    const qemml_burnin_glyph& zero = plain->glyphs['0'];
    ASSERT_TRUE(zero.bitmap);
    EXPECT_EQ(zero.bitmapwidth % 4, 0);
    for (int i = 0; i < zero.bitmapwidth * zero.bitmapheight; ++i)
        ASSERT_EQ(zero.bitmap[2 * i], zero.bitmap[2 * i + 1]) << i;
    // 65 coverage levels: every fill byte is 4 x level, capped at 255.
    for (int i = 0; i < zero.bitmapwidth * zero.bitmapheight; ++i)
        ASSERT_TRUE(zero.bitmap[2 * i + 1] % 4 == 0 || zero.bitmap[2 * i + 1] == 255);
    // The space has metrics but no bitmap; records below 32 stay empty.
    EXPECT_FALSE(plain->glyphs[' '].bitmap);
    EXPECT_GT(plain->glyphs[' '].advancex, 0);
    EXPECT_EQ(plain->glyphs[31].advancex, 0);
    EXPECT_EQ(plain->lineheight, plain->ascent + (plain->lineheight - plain->ascent));

    // Radius 7 is clamped to 5: a margin of five pixels around the fill.
    ASSERT_EQ(burnin_font_create(nullptr, table, 2, kFontFile, 0, 30, 7, 1, 4), 1);
    const auto wide = burnin_font_get(table, 2);
    EXPECT_EQ(wide->radius, 5);
    EXPECT_EQ(wide->glyphs['0'].bitmapheight, zero.bitmapheight + 10);
    int widest = 0;
    for (int c = '0'; c <= '9'; ++c)
        widest = std::max(widest, plain->glyphs[c].advancex);
    for (int c = '0'; c <= '9'; ++c)
        EXPECT_EQ(wide->glyphs[c].advancex, widest);

    ASSERT_EQ(burnin_font_create(nullptr, table, 3, kFontFile, 0, 30, 1, 1, 8 | 4), 1);
    const auto mono = burnin_font_get(table, 3);
    EXPECT_EQ(mono->glyphs['i'].advancex, mono->glyphs['W'].advancex);
    EXPECT_EQ(mono->glyphs[5].advancex, mono->glyphs['W'].advancex);
    // Radius 1, softness 1: a hard rim, the outline saturates next to the fill.
    const qemml_burnin_glyph& h = mono->glyphs['H'];
    int saturated = 0;
    for (int i = 0; i < h.bitmapwidth * h.bitmapheight; ++i)
        saturated += h.bitmap[2 * i] == 255 && h.bitmap[2 * i + 1] == 0;
    EXPECT_GT(saturated, 20);
}

TEST(BurninResources, BadFontFilesFailTheSlot)
{
    Table t;
    qemml_burnin_resources* table = t.table.get();
    ASSERT_EQ(burnin_font_create(nullptr, table, 4, kFontFile, 0, 20, 1, 1, 0), 1);
    // A directory, a device and a file that is no font: the slot ends empty.
    const std::string notfont = ::testing::TempDir() + "/burnin-notfont.ttf";
    FILE* file = std::fopen(notfont.c_str(), "wb");
    ASSERT_TRUE(file);
    std::fputs("not a font", file);
    std::fclose(file);
    for (const std::string& bad : {std::string("/usr/share/fonts/"), std::string("/dev/zero"), notfont}) {
        EXPECT_EQ(burnin_font_create(nullptr, table, 4, bad.c_str(), 0, 20, 1, 1, 0), 0) << bad;
        EXPECT_FALSE(burnin_font_get(table, 4));
    }
    std::remove(notfont.c_str());
    // A family name resolves through fontconfig to some outline font.
    EXPECT_EQ(burnin_font_create(nullptr, table, 0, "Arial", 16, 30, 1, 1, 1), 1);
}

TEST(BurninResources, ImagesKeepTheOldPictureOnRefusal)
{
    Table t;
    qemml_burnin_resources* table = t.table.get();
    const auto good = Bmp(3, 2, 0x80102030);
    ASSERT_EQ(burnin_image_create(nullptr, table, 16383, good.data(), static_cast<std::int64_t>(good.size())), 1);
    const auto held = burnin_image_get(table, 16383);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->width, 3);
    EXPECT_EQ(held->pixels[3], 0x80);

    auto lying = Bmp(3, 2, 0, 300);
    auto negative = Bmp(3, 2, 0, -3);
    auto huge = Bmp(3, 2, 0, 0x40000000);
    auto notbmp = good;
    notbmp[0] = 'X';
    struct Case {
        const std::vector<std::uint8_t>* data;
        std::int64_t length;
        int index;
    } cases[] = {
        {&good, 63, 16383},
        {&lying, static_cast<std::int64_t>(lying.size()), 16383},
        {&negative, static_cast<std::int64_t>(negative.size()), 16383},
        {&huge, static_cast<std::int64_t>(huge.size()), 16383},
        {&notbmp, static_cast<std::int64_t>(notbmp.size()), 16383},
        {&good, static_cast<std::int64_t>(good.size()), 16384},
        {&good, static_cast<std::int64_t>(good.size()), -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(burnin_image_create(nullptr, table, c.index, c.data->data(), c.length), 0)
            << (&c - cases);
        EXPECT_EQ(burnin_image_get(table, 16383), held);
    }
}

// --- renderer -------------------------------------------------------------------

class BurninRender : public ::testing::Test {
protected:
    static constexpr int W = 400;
    static constexpr int H = 200;

    void SetUp() override
    {
        ASSERT_EQ(burnin_font_create(nullptr, mTable.table.get(), 0, kFontFile, 0, 30, 1, 1, 0), 1);
        mFont = burnin_font_get(mTable.table.get(), 0);
    }

    std::vector<std::uint8_t> Draw(const std::string& text, float opacity = 1.0f)
    {
        std::vector<std::uint8_t> image(static_cast<std::size_t>(W) * H * 4);
        burnin_render(mTable.table.get(), image.data(), W, H, text.c_str(), nullptr, nullptr, 0, opacity);
        return image;
    }

    static const std::uint8_t* At(const std::vector<std::uint8_t>& image, int x, int y)
    {
        return image.data() + (static_cast<std::size_t>(y) * W + x) * 4;
    }

    // The columns and rows that hold a pixel with alpha: {left, top, right, bottom}, or all -1.
    static std::array<int, 4> Ink(const std::vector<std::uint8_t>& image, int x0 = 0, int x1 = W)
    {
        std::array<int, 4> box{-1, -1, -1, -1};
        for (int y = 0; y < H; ++y)
            for (int x = x0; x < x1; ++x)
                if (At(image, x, y)[3]) {
                    box[0] = box[0] < 0 ? x : std::min(box[0], x);
                    box[1] = box[1] < 0 ? y : box[1];
                    box[2] = std::max(box[2], x);
                    box[3] = y;
                }
        return box;
    }

    Table mTable;
    std::shared_ptr<const qemml_burnin_font> mFont;
};

TEST_F(BurninRender, DigitsAlignmentAndCuts)
{
    // Digit mode: changing timecodes do not change the width.
    EXPECT_EQ(Ink(Draw("12:00:01:11"))[2], Ink(Draw("12:00:11:11"))[2]);

    // Centred lines sit between the region's edges.
    const auto centre = Ink(Draw("%(a,1)HHH"));
    EXPECT_LE(std::abs(centre[0] - (W - 1 - centre[2])), 3);
    // Right-aligned lines keep the inset plus one pixel inside the right edge.
    const auto right = Ink(Draw("%(a,2)%(l,20)H"));
    EXPECT_GE(right[2], W - 24);
    EXPECT_LE(right[2], W - 22);

    // A line longer than the region is cut after the last character that
    // fits; the next line starts fresh, one line height minus one lower.
    const auto cut = Ink(Draw("%(r,0,0,60,200)HHHHHHHHHH\nH"));
    EXPECT_LT(cut[2], 60);
    const auto one = Ink(Draw("H"));
    const auto two = Ink(Draw("H\nH"));
    EXPECT_EQ(two[3] - one[3], mFont->lineheight - 1);
    EXPECT_EQ(cut[3], two[3]);
    // Nothing is drawn above the region's top: a text in a region too low
    // for one line draws nothing.
    EXPECT_EQ(Ink(Draw("%(r,0,190,400,10)H"))[0], -1);
}

TEST_F(BurninRender, ColoursOpacityAndDirectives)
{
    // The second colour draws AB red before CD turns green.
    const auto rg = Draw("%(c,255,0,0)AB%(c,0,255,0)CD");
    const int split = Ink(Draw("%(c,255,0,0)AB"))[2];
    int red = 0, green = 0, mixed = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::uint8_t* p = At(rg, x, y);
            if (p[3] < 255 || (!p[1] && !p[2]))
                continue;
            (x <= split ? red : green) += 1;
            mixed += (x <= split ? p[1] : p[2]) != 0;
        }
    EXPECT_GT(red, 20);
    EXPECT_GT(green, 20);
    EXPECT_EQ(mixed, 0);

    // Opacity 0.5 scales a colour's alpha twice: 64; the start colour not at all.
    auto maxalpha = [](const std::vector<std::uint8_t>& image) {
        int m = 0;
        for (std::size_t i = 3; i < image.size(); i += 4)
            m = std::max<int>(m, image[i]);
        return m;
    };
    EXPECT_EQ(maxalpha(Draw("%(c,255,255,255,255)H", 0.5f)), 64);
    EXPECT_EQ(maxalpha(Draw("H", 0.5f)), 255);

    // A fill lies behind the text: the glyph keeps its colour, the rest is filled.
    const auto filled = Draw("H%(c,0,0,255)%{f,0,0,400,200}");
    const auto ink = Ink(Draw("H"));
    bool glyphwhite = false;
    for (int x = ink[0]; x <= ink[2]; ++x) {
        const std::uint8_t* p = At(filled, x, (ink[1] + ink[3]) / 2);
        glyphwhite |= p[0] == 255 && p[1] == 255 && p[2] == 255;
    }
    EXPECT_TRUE(glyphwhite);
    EXPECT_EQ(At(filled, 300, 150)[0], 255);
    EXPECT_EQ(At(filled, 300, 150)[2], 0);
    EXPECT_EQ(At(filled, 300, 150)[3], 255);

    // Frames and corner brackets.
    const auto frame = Draw("%{o,10,10,100,50,3}");
    EXPECT_EQ(At(frame, 10, 10)[3], 255);
    EXPECT_EQ(At(frame, 12, 30)[3], 255);
    EXPECT_EQ(At(frame, 13, 30)[3], 0);
    EXPECT_EQ(At(frame, 60, 60)[3], 255);
    EXPECT_EQ(At(frame, 110, 60)[3], 0);  // the far corner at thickness one is not drawn
    const auto brackets = Draw("%{o,10,10,100,50,3,8}");
    EXPECT_EQ(At(brackets, 17, 10)[3], 255);
    EXPECT_EQ(At(brackets, 18, 10)[3], 0);
    EXPECT_EQ(At(brackets, 103, 10)[3], 255);
    EXPECT_EQ(At(brackets, 60, 10)[3], 0);
    // A marker frame: outline, corner boxes ten pixels out, hatching.
    const auto marker = Draw("%{m,100,50,200,100}");
    EXPECT_EQ(At(marker, 150, 50)[3], 255);
    EXPECT_EQ(At(marker, 90, 40)[3], 255);
    EXPECT_EQ(At(marker, 95, 45)[3], 0);
    // Lines include both ends.
    const auto line = Draw("%{l,5,5,25,15}");
    EXPECT_EQ(At(line, 5, 5)[3], 255);
    EXPECT_EQ(At(line, 25, 15)[3], 255);
    EXPECT_EQ(At(line, 15, 10)[3] | At(line, 15, 9)[3] | At(line, 15, 11)[3], 255);

    // %(f,7) with slot 7 empty keeps the font; a signed argument voids the
    // directive and its text is drawn in the old colour.
    EXPECT_NE(Ink(Draw("%(f,7)H"))[0], -1);
    const auto voided = Draw("%(c,-5,0,0)H");
    bool coloured = false;
    for (std::size_t i = 0; i < voided.size(); i += 4)
        coloured |= voided[i + 3] == 255 && voided[i] != voided[i + 2];
    EXPECT_FALSE(coloured);
    EXPECT_NE(Ink(voided)[0], -1);
}

TEST_F(BurninRender, ImagesStandUprightAtThePen)
{
    std::vector<std::uint8_t> bmp = Bmp(2, 2, 0xffff0000);  // bottom row first: red
    // Top row (stored second) blue.
    for (int i = 2; i < 4; ++i) {
        bmp[54 + 4 * i] = 0xff;
        bmp[54 + 4 * i + 2] = 0;
    }
    ASSERT_EQ(burnin_image_create(nullptr, mTable.table.get(), 5, bmp.data(), static_cast<std::int64_t>(bmp.size())),
              1);
    const auto image = Draw("%(p,10,20)A%{i,5}");
    // The image is drawn at once at the pen of the line start; the waiting
    // 'A' follows it.
    EXPECT_EQ(At(image, 10, 20)[0], 0xff);  // top row blue
    EXPECT_EQ(At(image, 10, 21)[2], 0xff);  // bottom row red
    EXPECT_GT(Ink(image, 12, W)[0], 11);
}

// --- subtitles ------------------------------------------------------------------

class Subtitles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(subtitlerender_ft2_init(nullptr, &mContext, mTable.table.get()), 0);
        ASSERT_EQ(subtitlerender_ft2_font_create(&mContext, 0, 77, 0, kFontFile), 1);
    }
    void TearDown() override { subtitlerender_ft2_free(&mContext); }

    struct Picture {
        std::unique_ptr<std::uint8_t[]> pixels;
        int width = 0, height = 0;
        double ax = 0, ay = 0;
        int Count(std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a) const
        {
            int n = 0;
            for (int i = 0; i < width * height; ++i) {
                const std::uint8_t* p = pixels.get() + 4 * i;
                n += p[0] == b && p[1] == g && p[2] == r && p[3] == a;
            }
            return n;
        }
    };

    Picture Render(const std::string& text)
    {
        Picture p;
        int subpixel = 1;
        p.pixels.reset(subtitlerender_ft2_image(&mContext, text.c_str(), 1920, 1080, 1.0, &p.ax, &p.ay, &p.width,
                                                &p.height, &subpixel));
        return p;
    }

    Table mTable;
    qemml_subtitlerender mContext;
};

TEST_F(Subtitles, BorderShadowUnderlineRuby)
{
    const std::string base = "%(p,0,0)%(f,0,48,48,0,0,0,0)%(c,255,255,255)%(b,0,0,0)";
    const Picture plain = Render(base + "Hg");
    ASSERT_TRUE(plain.pixels);
    EXPECT_GT(plain.Count(255, 255, 255, 255), 100);
    EXPECT_EQ(plain.Count(0, 0, 0, 255), 0);
    // The baseline row lies inside the block, the descender of 'g' below it.
    EXPECT_GT(plain.ay, 20);
    EXPECT_LT(plain.ay, plain.height - 5);

    const Picture border = Render("%(p,0,0)%(f,0,48,48,0,0,0,3)%(c,255,255,255)%(b,0,0,0)Hg");
    ASSERT_TRUE(border.pixels);
    EXPECT_GT(border.Count(0, 0, 0, 255), 100);
    EXPECT_GE(border.width, plain.width + 5);

    const Picture shadow = Render(base + "%(s,1,4,4)Hg");
    ASSERT_TRUE(shadow.pixels);
    EXPECT_EQ(shadow.width, plain.width + 4);
    EXPECT_EQ(shadow.height, plain.height + 4);
    EXPECT_GT(shadow.Count(0, 0, 0, 255), 50);

    // An underlined run: a long bar rimmed by the second colour.
    const Picture underline = Render("%(p,0,0)%(f,0,40,40,0,0,1,2)%(c,255,255,255)%(b,0,0,0)HHHH");
    ASSERT_TRUE(underline.pixels);
    int longest = 0;
    for (int y = 0; y < underline.height; ++y) {
        int run = 0;
        for (int x = 0; x < underline.width; ++x) {
            const std::uint8_t* p = underline.pixels.get() + (y * underline.width + x) * 4;
            run = p[3] == 255 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    EXPECT_GE(longest, underline.width - 2);

    // Ruby: three half-size characters above the two base characters.
    const Picture ruby = Render(base + "AB%(r,2,3,50,0,0,0,100)xyz");
    const Picture noruby = Render(base + "AB");
    ASSERT_TRUE(ruby.pixels);
    EXPECT_GT(ruby.height, noruby.height + 10);
    EXPECT_LE(ruby.width, noruby.width + 4);
}

TEST_F(Subtitles, SlotsAndMissingGlyphs)
{
    // A last character the font lacks is skipped; the rest is drawn.
    const Picture missing = Render("%(p,0,0)%(f,0,40,40,0,0,0,0)%(c,255,255,255)A\xf3\xb0\x80\x80");
    EXPECT_TRUE(missing.pixels);
    // A slot whose face cannot load gives no picture.
    const std::string empty = ::testing::TempDir() + "/subtitle-font.ttf";
    std::system(("cp " + std::string(kFontFile) + " " + empty).c_str());
    ASSERT_EQ(subtitlerender_ft2_font_create(&mContext, 6, 99, 0, empty.c_str()), 1);
    std::FILE* f = std::fopen(empty.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fclose(f);
    EXPECT_FALSE(Render("%(p,0,0)%(f,6,40,40,0,0,0,0)%(c,255,255,255)A").pixels);
    std::remove(empty.c_str());

    // Same path, new identifier: the slot keeps its face identifier.
    ASSERT_EQ(subtitlerender_ft2_font_create(&mContext, 5, 1, 0, kFontFile), 1);
    ASSERT_EQ(subtitlerender_ft2_font_create(&mContext, 5, 2, 0, kFontFile), 1);
    EXPECT_EQ(mContext.fonts[5]->faceid, 1u);
    // Slots outside 0 to 199 and files that are no fonts are refused.
    EXPECT_EQ(subtitlerender_ft2_font_create(&mContext, 200, 3, 0, kFontFile), 0);
    EXPECT_EQ(subtitlerender_ft2_font_create(&mContext, 7, 3, 0, "/usr/share/fonts"), 0);
    EXPECT_EQ(subtitlerender_ft2_font_create(&mContext, 7, 3, 0, "/etc/hostname"), 0);
    EXPECT_EQ(mContext.fonts[7], nullptr);
}

// --- pulldown merge -------------------------------------------------------------

class Pulldown : public BufferPath {
protected:
    qemml_image* Image(qemml_bufferinfo* record, int height, int pitch, std::vector<std::uint8_t>& memory,
                       std::uint8_t fill)
    {
        qemml_image* image = qemml_image_new(record);
        image->height = height;
        image->pitch = pitch;
        memory.assign(static_cast<std::size_t>(height) * pitch, fill);
        image->vbufferaddr = memory.data();
        image->vbuffersize = static_cast<std::int32_t>(memory.size());
        return image;
    }
};

TEST_F(Pulldown, FieldOrderAndConflicts)
{
    Record r = NewRecord();
    std::vector<std::uint8_t> a, b, m, odd;
    qemml_image* s1 = Image(r.get(), 1080, 64, a, 1);
    qemml_image* s2 = Image(r.get(), 1080, 64, b, 2);
    qemml_image* merged = Image(r.get(), 1080, 64, m, 0);
    EXPECT_EQ(qemml_pulldown_merge(mPath, merged, s1, s2), 0);
    EXPECT_EQ(m[0], 1);
    EXPECT_EQ(m[64], 2);
    EXPECT_EQ(m[1079 * 64], 2);
    merged->frametype = 21;  // field 2 first
    EXPECT_EQ(qemml_pulldown_merge(mPath, merged, s1, s2), 0);
    EXPECT_EQ(m[0], 2);
    EXPECT_EQ(m[64], 1);

    // Both pitches differ: two log lines, nothing copied.
    qemml_image* wrong1 = Image(r.get(), 1080, 60, odd, 9);
    std::vector<std::uint8_t> odd2;
    qemml_image* wrong2 = Image(r.get(), 1080, 60, odd2, 9);
    ClearLog();
    EXPECT_EQ(qemml_pulldown_merge(mPath, merged, wrong1, wrong2), QEMML_PULLDOWN_CONFLICT);
    EXPECT_TRUE(LogHasPart("qemml_pulldown_merge: parameter conflict image1: 1080/60 != 1080/64"));
    EXPECT_TRUE(LogHasPart("qemml_pulldown_merge: parameter conflict image2: 1080/60 != 1080/64"));
    EXPECT_EQ(m[0], 2);
    // A missing address, and an image too small for its lines.
    s2->vbufferaddr = nullptr;
    EXPECT_EQ(qemml_pulldown_merge(mPath, merged, s1, s2), QEMML_PULLDOWN_CONFLICT);
    EXPECT_TRUE(LogHasPart("qemml_interlace_fields: merge conflict"));
    s2->vbufferaddr = b.data();
    s2->vbuffersize = 64 * 1000;
    EXPECT_EQ(qemml_pulldown_merge(mPath, merged, s1, s2), QEMML_PULLDOWN_CONFLICT);
    EXPECT_EQ(m[0], 2);
}

TEST_F(Pulldown, PhasesOfTheCadence)
{
    Record r = NewRecord();
    std::vector<std::uint8_t> prev, cur, rb1, rb2;
    qemml_image* p = Image(r.get(), 4, 8, prev, 1);
    qemml_image* c = Image(r.get(), 4, 8, cur, 2);
    r->renderbuffers[0] = Image(r.get(), 4, 8, rb1, 0);
    r->renderbuffers[1] = Image(r.get(), 4, 8, rb2, 0);
    r->renderbuffercount = 2;
    qemml_render* entry = qemml_render_insert(r.get(), nullptr, 0);
    entry->executor = QEMML_EXEC_PULLDOWN;

    struct Case {
        int phase;
        std::vector<qemml_image*> sources;
        int previous;
        std::vector<int> first;  // line values of the first render buffer
        int second;              // line 0 of the second
    } cases[] = {
        {1, {c}, 1, {2, 2, 2, 2}, 0},
        {3, {p, c}, 1, {1, 2, 1, 2}, 0},
        {3, {p, c}, 0, {2, 2, 2, 2}, 0},
        {4, {p, c, c}, 1, {1, 2, 1, 2}, 2},
        {4, {p, c}, 1, {0, 0, 0, 0}, 0},  // a source short: nothing written
    };
    for (const Case& k : cases) {
        std::fill(rb1.begin(), rb1.end(), 0);
        std::fill(rb2.begin(), rb2.end(), 0);
        r->frametype = k.phase;
        entry->sourcecount = static_cast<std::int32_t>(k.sources.size());
        for (std::size_t i = 0; i < k.sources.size(); ++i)
            entry->psource[i] = k.sources[i];
        ClearLog();
        EXPECT_EQ(qemml_pulldown_buffer(mPath, r.get(), k.previous), 0);
        for (int line = 0; line < 4; ++line)
            EXPECT_EQ(rb1[static_cast<std::size_t>(line) * 8], k.first[static_cast<std::size_t>(line)])
                << k.phase << " line " << line;
        EXPECT_EQ(rb2[0], k.second);
        EXPECT_EQ(LogHasPart("Program Error qemml_pulldown"), k.first[0] == 0);
    }
}

// The pulldown thread holds each buffer until the next one is merged, and
// lets a lone buffer go after more than a second without a successor on its
// way: queued for the stage, in the issue queue or being issued. Every wait
// for a buffer to go on has a deadline far beyond the second; a successor on
// its way keeps its predecessor held however long it takes.
TEST_F(Pulldown, ThreadHoldsEachBufferForItsSuccessor)
{
    mlDIQueue* set = mPath->queues;
    ASSERT_TRUE(set);
    auto route = [&](qemml_message* message, const char* letters) {
        mlDIMessageSetRoute(message, letters);
        qemml_buffer_advance(set, 'i', message, QEMML_MESSAGE_BUFFERS);
    };
    auto take = [&]() {
        qemml_message* message = nullptr;
        MLpv* taken = nullptr;
        int type = 0;
        EXPECT_EQ(qemml_buffer_take(set, 'i', &message, &type, &taken, nullptr, nullptr), ML_STATUS_NO_ERROR);
        return message;
    };
    auto send = [&](MLint32 name) {
        MLpv list[] = {Pv(ML_VIDEO_TIMING_INT32, name), PvEnd()};
        ASSERT_EQ(mlDIQueueSend(set, QEMML_MESSAGE_BUFFERS, list, nullptr, 0), ML_STATUS_NO_ERROR);
    };
    auto issue = [&](MLint32 name, const char* letters = "p") {
        send(name);
        route(take(), letters);
    };
    auto waitdone = [&](int count, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (mlDIQueueGetCount(set, 'x') < count && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return mlDIQueueGetCount(set, 'x') >= count;
    };
    // Moves the head of stage 'd' on to its next stage.
    auto pass = [&]() {
        qemml_message* late = nullptr;
        MLpv* taken = nullptr;
        int code = 0;
        ASSERT_EQ(qemml_buffer_take(set, 'd', &late, &code, &taken, nullptr, nullptr), ML_STATUS_NO_ERROR);
        qemml_buffer_advance(set, 'd', late, QEMML_MESSAGE_BUFFERS);
    };
    constexpr auto kLong = std::chrono::seconds(60);
    std::atomic<std::int32_t> running{1};
    std::thread thread([&] { PulldownThread(mPath, &running, 3); });

    // The first goes on as soon as the second is merged; the second stays
    // while the third is on its way (still in the stage before).
    issue(1);
    issue(2);
    issue(3, "dp");
    EXPECT_TRUE(waitdone(1, kLong));
    EXPECT_FALSE(waitdone(2, std::chrono::milliseconds(1500)));
    EXPECT_EQ(mPath->pulldownreleased.load(), 0);
    // The third arrives: the second goes on, the third is held, and after
    // more than a second with nothing coming it goes on by itself.
    const auto arrived = std::chrono::steady_clock::now();
    pass();
    EXPECT_TRUE(waitdone(3, kLong));
    EXPECT_GE(std::chrono::steady_clock::now() - arrived, std::chrono::milliseconds(1000));
    EXPECT_EQ(mPath->pulldownreleased.exchange(0), 1);

    // A successor sent but not yet taken by the issue thread, then taken
    // and being prepared, keeps the held buffer; once routed it is merged
    // and the held one goes on without the timer.
    issue(4);
    send(5);
    EXPECT_FALSE(waitdone(4, std::chrono::milliseconds(1500)));
    qemml_message* preparing = take();
    EXPECT_EQ(qemml_queue_unrouted(set), 1);
    EXPECT_FALSE(waitdone(4, std::chrono::milliseconds(1500)));
    EXPECT_EQ(mPath->pulldownreleased.load(), 0);
    route(preparing, "p");
    EXPECT_EQ(qemml_queue_unrouted(set), 0);
    EXPECT_TRUE(waitdone(4, kLong));
    EXPECT_TRUE(waitdone(5, kLong));
    EXPECT_EQ(mPath->pulldownreleased.exchange(0), 1);
    running = 0;
    thread.join();
    EXPECT_TRUE(LogHasPart("PulldownThread(3) Enter"));
    EXPECT_TRUE(LogHasPart("PulldownThread() Exit"));
    mlDIQueueFlush(set);
    int type = 0;
    MLpv* list = nullptr;
    while (mlDIQueueReceive(set, &type, &list, nullptr, nullptr) == ML_STATUS_NO_ERROR) {
    }
}

// --- controls and the path ------------------------------------------------------

class BurninControls : public BufferPath {
protected:
    MLstatus Set(MLpv pv)
    {
        MLpv list[] = {pv, PvEnd()};
        return mlSetControls(Handle(), list);
    }
    MLopenid Handle() const { return static_cast<MLopenid>(reinterpret_cast<std::intptr_t>(mPath)); }
};

TEST_F(BurninControls, OpenBuildsFontSlotZero)
{
    ASSERT_TRUE(mPath->burnin);
    const auto font = burnin_font_get(mPath->burnin.get(), 0);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->radius, 1);
    EXPECT_TRUE(mPath->subtitle);
}

TEST_F(BurninControls, ProxyMatrixOverlayAndBurnin)
{
    using qemboard::SimBoard;
    ClearLog();
    EXPECT_EQ(Set(Pv(0xfa01012, 1)), ML_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(LogLines().empty());
    EXPECT_EQ(Set(Pv(0xfa01012, 2)), ML_STATUS_NO_ERROR);
    std::int32_t option = -1;
    ASSERT_TRUE(SimBoard::Option("QEMDriver0", 127, &option));
    EXPECT_EQ(option, 1);
    MLpv get[] = {Pv(0xfa01012, 0), PvEnd()};
    EXPECT_EQ(mlGetControls(Handle(), get), ML_STATUS_NO_ERROR);
    EXPECT_EQ(get[0].value.int32, 2);
    EXPECT_EQ(Set(PvReal(0xfa05016, 1.5)), ML_STATUS_NO_ERROR);
    ASSERT_TRUE(SimBoard::Option("QEMDriver0", 128, &option));
    EXPECT_EQ(option, 98304);

    EXPECT_EQ(Set(Pv64(0xfb2d016, 0x123456789abcdefLL)), ML_STATUS_NO_ERROR);
    MLpv matrix[] = {Pv64(0xfb2d016, 0), PvEnd()};
    EXPECT_EQ(mlGetControls(Handle(), matrix), ML_STATUS_NO_ERROR);
    EXPECT_EQ(matrix[0].value.int64, 0x123456789abcdefLL);
    EXPECT_EQ(mPath->matrix[13], 0x123456789abcdefLL);
    EXPECT_EQ(Set(Pv64(0xfb3d016, 5)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(mPath->matrix[27], 5);
    EXPECT_EQ(Set(Pv64(0xfb2e016, 1)), ML_STATUS_INVALID_PARAMETER);

    EXPECT_EQ(Set(Pv(0xf900012, 3)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(mPath->overlay[4], 65536);
    EXPECT_EQ(mPath->overlay[5], 0);
    char text[] = "hello";
    EXPECT_EQ(Set(PvPointer(0xf906021, text, 6, 6)), ML_STATUS_NO_ERROR);

    for (auto [value, stored] : {std::pair<int, int>{7, 0}, {9, 1}, {6, 6}}) {
        EXPECT_EQ(Set(Pv(0xf944012, value)), ML_STATUS_NO_ERROR);
        EXPECT_EQ(mPath->burninwipemode, stored);
    }
    std::string wipe(20000, 'w');
    EXPECT_EQ(Set(PvPointer(0xf945021, wipe.data(), 20000, 20000)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(std::strlen(mPath->burnintext), 16383u);

    ClearLog();
    EXPECT_EQ(Set(Pv(0xf950016, 0)), ML_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(LogLines().empty());
    char face[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    EXPECT_EQ(Set(PvPointer(0xf951021, face, sizeof face, sizeof face)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Set(Pv(0xf953012, 20)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Set(Pv(0xf950016, 3)), ML_STATUS_NO_ERROR);
    EXPECT_TRUE(burnin_font_get(mPath->burnin.get(), 3));
    EXPECT_EQ(Set(Pv(0xf950016, 10)), ML_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(LogHasPart("ML_BURNIN_FONT_INDEX_INT32: burnin_font_create(10) failed"));

    auto bmp = Bmp(2, 2, 0xff00ff00);
    EXPECT_EQ(Set(Pv(0xf960012, 12)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Set(PvPointer(0xf961021, bmp.data(), static_cast<MLint32>(bmp.size()), static_cast<MLint32>(bmp.size()))),
              ML_STATUS_NO_ERROR);
    EXPECT_TRUE(burnin_image_get(mPath->burnin.get(), 12));
    EXPECT_EQ(Set(PvPointer(0xf961021, bmp.data(), 60, 60)), ML_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(LogHasPart("ML_BURNIN_IMAGE_POINTER: burnin_image_create() index 12 failed"));

    EXPECT_EQ(Set(Pv(0xf971012, 4)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Set(Pv64(0xf972013, 44)), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Set(PvPointer(0xf974021, face, sizeof face, sizeof face)), ML_STATUS_NO_ERROR);
    ASSERT_TRUE(mPath->subtitle->fonts[4]);
    EXPECT_EQ(mPath->subtitle->fonts[4]->faceid, 44u);
    char bad[] = "/etc";
    EXPECT_EQ(Set(PvPointer(0xf974021, bad, sizeof bad, sizeof bad)), ML_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(LogHasPart("ML_BURNIN_FONT_PATH_POINTER: subtitlerender_ft2_font_create(4) failed"));
    EXPECT_EQ(Set(Pv(0xf9ff012, 1)), ML_STATUS_INVALID_PARAMETER);
}

// Slots replaced by controls while the issue thread draws: every drawing
// sees a whole font or image, and old ones live until their last drawing.
TEST_F(BurninControls, SlotsReplacedWhileBuffersBurnIn)
{
    qemml_burnin_resources* table = mPath->burnin.get();
    auto bmp = Bmp(8, 8, 0xff00ff00);
    std::atomic<bool> stop{false};
    std::thread drawer([&] {
        std::vector<std::uint8_t> image(200 * 100 * 4);
        while (!stop.load()) {
            std::fill(image.begin(), image.end(), 0);
            burnin_render(table, image.data(), 200, 100, "%(f,1)12:00:01:11%{i,9}", nullptr, nullptr, 0, 1.0f);
        }
    });
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(burnin_font_create(mPath, table, 1, kFontFile, 0, 12 + i, i % 3, 1, 0), 1);
        EXPECT_EQ(burnin_image_create(mPath, table, 9, bmp.data(), static_cast<std::int64_t>(bmp.size())), 1);
        burnin_image_free(table, 9);
    }
    stop = true;
    drawer.join();
}

}  // namespace

// --- burn-in and pulldown planning ----------------------------------------------

class BurninPlan : public BufferPath {
protected:
    qemml_image* Final(qemml_bufferinfo* record, std::vector<std::uint8_t>& memory)
    {
        qemml_image* source = qemml_image_new(record);
        qemml_image* final = qemml_image_new(record);
        final->flags = QEMML_IMAGE_FINAL | QEMML_IMAGE_RESULT;
        final->width = 16;
        final->height = 8;
        final->pitch = 64;
        memory.assign(64 * 8, 0);
        final->vbufferaddr = memory.data();
        qemml_render* entry = qemml_render_insert(record, nullptr, 0);
        entry->psource[0] = source;
        entry->sourcecount = 1;
        entry->pimagedest = final;
        return final;
    }
    static int Alpha(const std::uint8_t* pixels, std::int64_t bytes)
    {
        int n = 0;
        for (std::int64_t i = 3; i < bytes; i += 4)
            n += pixels[i] != 0;
        return n;
    }
    static std::vector<const qemml_render*> Steps(const qemml_bufferinfo& record, std::int32_t executor = -2)
    {
        std::vector<const qemml_render*> steps;
        for (int i = 0; i < record.renderordercount; ++i) {
            const qemml_render& entry = record.renders[record.renderorder[i]];
            if (executor == -2 || entry.executor == executor)
                steps.push_back(&entry);
        }
        return steps;
    }
    void TearDown() override
    {
        mPath->burnintext[0] = 0;
        mPath->burnintext2[0] = 0;
        BufferPath::TearDown();
    }
};

TEST_F(BurninPlan, WipesPerViewAndScaling)
{
    std::strcpy(mPath->burnintext, "%(c,255,255,0)TC %[tltimecode]");
    mPath->burninwidth = 320;
    mPath->burninheight = 180;
    Record r = NewRecord();
    std::vector<std::uint8_t> m0, m1, m2;
    qemml_image* v0 = Final(r.get(), m0);
    qemml_image* v1 = Final(r.get(), m1);
    Final(r.get(), m2);  // a third final picture is passed over
    r->pictures[0] = v0;
    r->pictures[1] = v1;
    ASSERT_EQ(qemml_plan_burnin(mPath, r.get()), 0);
    ASSERT_TRUE(r->overlays[0].address);
    ASSERT_TRUE(r->overlays[1].address);
    EXPECT_GT(Alpha(r->overlays[0].address, 320 * 180 * 4), 50);
    EXPECT_EQ(r->burninflags & 0x100, 0x100);
    const auto steps = Steps(*r);
    ASSERT_EQ(steps.size(), 5u);
    // Each wipe follows its picture's entry and reads the picture and its data.
    EXPECT_EQ(steps[1]->psource[0], v0);
    EXPECT_STREQ(steps[1]->psource[1]->tag, "*BURNINDATA0*");
    EXPECT_EQ(steps[1]->psource[1]->vbuffercmd, 0x4ad012);
    EXPECT_EQ(steps[1]->psource[1]->flags, QEMML_IMAGE_BURNINDATA);
    EXPECT_EQ(steps[1]->psource[1]->videomode, 0x400c0000u);
    EXPECT_EQ(steps[1]->psource[1]->pitch, 320 * 4);
    EXPECT_STREQ(steps[1]->pimagedest->tag, "**BURNINWIPE0**");
    EXPECT_EQ(steps[1]->pimagedest->steptype, 34);
    EXPECT_EQ(steps[3]->psource[0], v1);
    EXPECT_EQ(r->planning[0], steps[1]->pimagedest);
    EXPECT_EQ(r->planning[1], steps[3]->pimagedest);
    EXPECT_EQ(r->planning[2], v0);
    EXPECT_EQ(r->planning[3], v1);

    // An overlay without any text still gets its data and wipe; a scale
    // other than 1.0 puts a scaling step in front of the wipe.
    mPath->burnintext[0] = 0;
    mPath->burninscalex = 2.0;
    Record s = NewRecord();
    std::vector<std::uint8_t> n0;
    qemml_image* w0 = Final(s.get(), n0);
    qemml_burnin_alloc(mPath, s.get(), 1, 0);
    ASSERT_EQ(qemml_plan_burnin(mPath, s.get()), 0);
    const auto scaled = Steps(*s);
    ASSERT_EQ(scaled.size(), 3u);
    EXPECT_STREQ(scaled[1]->pimagedest->tag, "*BURNINDATASCALE0*");
    EXPECT_EQ(scaled[1]->psource[0]->flags, 0x214u);
    EXPECT_EQ(scaled[2]->psource[0], w0);
    EXPECT_EQ(scaled[2]->psource[1], scaled[1]->pimagedest);
    mPath->burninscalex = 0.0;
    qemml_free_renderinternal(mPath, r.get());
    qemml_free_renderinternal(mPath, s.get());
}

TEST_F(BurninPlan, PulldownPhasesTakeThePreviousPicture)
{
    std::strcpy(mPath->burnintext, "%[tltimecode]");
    mPath->burninwidth = 256;
    mPath->burninheight = 64;
    // The first buffer, in phase 3, has no previous picture: a program error,
    // and the current picture stands in for it.
    Record a = NewRecord(1);
    std::vector<std::uint8_t> ma;
    qemml_image* fa = Final(a.get(), ma);
    a->pictures[0] = fa;
    a->frametype = 3;
    qemml_image* rb = qemml_image_new(a.get());
    rb->width = 16;
    rb->height = 8;
    rb->pitch = 64;
    rb->videomode = 0x2000000;
    a->renderbuffers[0] = rb;
    a->renderbuffercount = 1;
    ClearLog();
    ASSERT_EQ(qemml_plan_pulldown(mPath, a.get()), 0);
    EXPECT_TRUE(LogHasPart("Program Error qemml_prepare"));
    auto pd = Steps(*a, QEMML_EXEC_PULLDOWN);
    ASSERT_EQ(pd.size(), 1u);
    EXPECT_EQ(pd[0]->sourcecount, 2);
    EXPECT_STREQ(pd[0]->pimagedest->tag, "*PULLDOWN*");
    // With burn-in, every source is a wipe of its own data; the last wipe
    // carries the result marker and the picture lost it.
    EXPECT_STREQ(pd[0]->psource[0]->tag, "**BURNINWIPE0**");
    EXPECT_STREQ(pd[0]->psource[1]->tag, "**BURNINWIPE1**");
    EXPECT_EQ(pd[0]->psource[1]->flags & QEMML_IMAGE_RESULT, QEMML_IMAGE_RESULT);
    EXPECT_EQ(pd[0]->psource[0]->flags & QEMML_IMAGE_RESULT, 0u);
    EXPECT_EQ(fa->flags & QEMML_IMAGE_RESULT, 0u);
    // The wipes take the render buffer's format and size and get memory.
    EXPECT_EQ(pd[0]->psource[0]->videomode, 0x2000000u);
    EXPECT_EQ(pd[0]->psource[0]->pitch, 64);
    EXPECT_TRUE(pd[0]->psource[0]->vbufferaddr);
    // Their bytes are the lines that the board renders and that come back.
    EXPECT_EQ(pd[0]->psource[0]->vbuffersize, 64 * 8);
    // The texts are burnt into the data with the field timecodes.
    const auto all = Steps(*a);
    int burnt = 0;
    for (const qemml_render* step : all)
        if (step->sourcecount == 2 && step->psource[1] && step->psource[1]->vbuffercmd == 0x4ad012)
            burnt += Alpha(static_cast<const std::uint8_t*>(step->psource[1]->vbufferaddr), 256 * 64 * 4) > 20;
    EXPECT_EQ(burnt, 2);

    // The next buffer, in phase 4, merges the first buffer's picture.
    mPath->burnintext[0] = 0;
    Record b = NewRecord(2);
    std::vector<std::uint8_t> mb;
    qemml_image* fb = Final(b.get(), mb);
    b->frametype = 4;
    b->frames[0].timelinetc = 0x00000001;
    ClearLog();
    ASSERT_EQ(qemml_plan_pulldown(mPath, b.get()), 0);
    EXPECT_FALSE(LogHasPart("Program Error"));
    pd = Steps(*b, QEMML_EXEC_PULLDOWN);
    ASSERT_EQ(pd.size(), 1u);
    ASSERT_EQ(pd[0]->sourcecount, 3);
    EXPECT_EQ(pd[0]->psource[0], fa);
    EXPECT_EQ(pd[0]->psource[1], fb);
    EXPECT_EQ(pd[0]->psource[2], fb);
    EXPECT_EQ(fb->flags & QEMML_IMAGE_RESULT, QEMML_IMAGE_RESULT);

    // A previous buffer that the stage let go is not merged.
    mPath->pulldownreleased.store(1);
    Record c = NewRecord(3);
    std::vector<std::uint8_t> mc;
    qemml_image* fc = Final(c.get(), mc);
    c->frametype = 3;
    ASSERT_EQ(qemml_plan_pulldown(mPath, c.get()), 0);
    pd = Steps(*c, QEMML_EXEC_PULLDOWN);
    ASSERT_EQ(pd.size(), 1u);
    EXPECT_EQ(pd[0]->psource[0], fc);
    for (qemml_bufferinfo* record : {a.get(), b.get(), c.get()})
        qemml_free_renderinternal(mPath, record);
}

// The whole planning sequence: the wipe runs where the render mode puts it,
// on the board, or in the software stage (whose buffers fail there with a
// logged reason until that stage is part of the library).
TEST_F(BurninPlan, TheWipeFollowsTheRenderMode)
{
    std::strcpy(mPath->burnintext, "TC %[vitctc]");
    mPath->params.image.width = 64;
    mPath->params.image.height1 = 8;
    mPath->params.image.height2 = 0;
    std::vector<std::uint8_t> picture(64 * 8 * 2);
    // A picture with a crop: its processed result is the final picture that
    // gets the path's texts.
    MLpv list[] = {PvPointer(ML_IMAGE_BUFFER_POINTER, picture.data(), 1024, 1024), PvReal(0xfd24016, 0.05),
                   PvEnd()};
    for (int forced : {0, 1}) {
        SCOPED_TRACE(forced);
        mPath->processingflags = forced;
        Record r = Walk(list);
        r->bufferflags = 0;
        ClearLog();
        ASSERT_EQ(qemml_buffer_prepare(mPath, r.get(), 0), 0);
        const qemml_render* wipe = nullptr;
        for (const qemml_render* step : Steps(*r))
            if (step->pimagedest && step->pimagedest->vbuffercmd == QEMML_KIND_BURNINWIPE)
                wipe = step;
        ASSERT_TRUE(wipe);
        EXPECT_EQ(wipe->executor, forced ? QEMML_EXEC_SOFTWARE : QEMML_EXEC_DRIVER);
        char route[8] = {};
        qemml_buffer_route(mPath, r.get(), route);
        EXPECT_STREQ(route, forced ? "cd" : "d");
        qemml_free_renderinternal(mPath, r.get());
    }
    mPath->processingflags = 0;
}

TEST(BurninPulldownFields, TimecodesOfTheFields)
{
    // Field codes name the phase and pick the second field timecode.
    qemml_frameinfo f;
    qemml_image img;
    img.frametype = 2;
    f.timelinetc = 0x00000005;
    burnin_pulldown_tc(0x00000005, 30, 0, 2, reinterpret_cast<std::uint32_t*>(&f.timelinecopies[0]),
                       reinterpret_cast<std::uint32_t*>(&f.timelinecopies[1]));
    EXPECT_EQ(Expand(f, img, "%[pdphase] %[tltimecode]", 4), "B " + std::string("00:00:00:06"));
    EXPECT_EQ(Expand(f, img, "%[tltimecode]", 5), "00:00:00:07");
    EXPECT_EQ(Expand(f, img, "%[pdtc24]"), "00:00:00:05");
    EXPECT_EQ(Expand(f, img, "%[pdtc30]", 4), "00:00:00:06");
    img.frametype = 0;
    EXPECT_EQ(Expand(f, img, "%[pdtc30]"), "--:--:--:--");
}
