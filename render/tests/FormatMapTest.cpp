// The format-code mappers: the pixel-type table, every other pixel type,
// and board video modes over all their colour and bit-depth fields.
#include "render/QemRenderFormatMap.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The media library's pixel types with a render format code.
const std::map<std::uint32_t, std::int32_t> kPixelTypes = {
    {1, 0x10206}, {2, 0x0507}, {3, 0x0201}, {4, 0x1001}, {5, 0x1101}, {6, 0x100b}, {7, 0x110b}, {8, 0x0e07},
    {9, 0x1107}, {10, 0x0207}, {11, 0x020b}, {12, 0x1020a}, {13, 0x0406}, {14, 0x0407}, {15, 0x0401},
    {16, 0x0206}, {17, 0x020a}, {19, 0x100c}, {20, 0x110c}, {21, 0x0501}, {22, 0x0b06}, {23, 0x0506},
    {24, 0x0501}, {25, 0x1007}, {26, 0x1107}, {27, 0x0707}, {28, 0x0501}, {29, 0x0d07}, {30, 0x0d0b},
    {31, 0x020c}, {32, 0x0d0c}, {33, 0x110c}, {34, 0x100c}, {37, 0x1101}, {38, 0x1001}, {39, 0x0201},
    {40, 0x0503}, {41, 0x050b}, {42, 0x0504}, {43, 0x0901}, {51, 0x0209}, {53, 0x050c}, {54, 0x070c},
    {55, 0x0b0c}, {56, 0x070c}, {57, 0x060c}, {58, 0x080c}, {63, 0x0301}, {64, 0x0201}, {65, 0x0601},
    {66, 0x0801}, {67, 0x0304}, {68, 0x0204}, {69, 0x0604}, {70, 0x0804}, {71, 0x0306}, {72, 0x0206},
    {73, 0x0606}, {74, 0x0806}, {75, 0x0e06}, {76, 0x0f06}, {77, 0x1106}, {78, 0x1006}, {79, 0x0601},
    {80, 0x0801}, {81, 0x0601}, {82, 0x0801}, {83, 0x0305}, {84, 0x0205}, {85, 0x0605}, {86, 0x0605},
    {87, 0x030b}, {88, 0x020b}, {89, 0x060b}, {90, 0x080b}, {91, 0x0f0b}, {92, 0x0e0b}, {93, 0x110b},
    {94, 0x100b}, {108, 0x1207}, {109, 0x0107}, {113, 0x1113}, {114, 0x1114}, {115, 0x1112}, {116, 0x1111},
    {117, 0x1114}, {118, 0x1113}, {119, 0x1111}, {120, 0x1112}, {139, 0x1013}, {140, 0x1012}, {141, 0x1014},
    {144, 0x120b}, {145, 0x010b}, {154, 0x110b}, {155, 0x100b}, {160, 0x1013}, {161, 0x1014}, {162, 0x1012}, {163, 0x1011},
    {175, 0x130b}, {176, 0x140b},
};

// Checks each entry and each gap of the table from 0 to 300, well past its highest key 176, so a
// type without an entry must map to 0 and not to a neighbour's code.
TEST(FormatMap, PixelTypes)
{
    // A std::map drops a repeated key without complaint, so a row typed twice under one number
    // would vanish unseen; the size catches that, and has to change with the table.
    EXPECT_EQ(kPixelTypes.size(), 102u);
    for (std::uint32_t t = 0; t <= 300; ++t) {
        const auto at = kPixelTypes.find(t);
        EXPECT_EQ(qemrender_format_from_pixeltype(t), at == kPixelTypes.end() ? 0 : at->second) << t;
        // Flag bit 1 selects the pixel-type reading. With 0x2 it stands alone, with 0xffffffff
        // every other flag is set too, and the result must be the same.
        EXPECT_EQ(qemrender_format_code(std::int32_t(t), 0x2), qemrender_format_from_pixeltype(t)) << t;
        EXPECT_EQ(qemrender_format_code(std::int32_t(t), 0xffffffffu), qemrender_format_from_pixeltype(t)) << t;
    }
    // 0x80000003 and 0x10003 hold the valid type 3 in their low bits, so a mapper that masked or
    // truncated its argument would return 0x0201 here.
    for (std::uint32_t t : {0xffffffffu, 0x80000003u, 0x10003u, 1000u})
        EXPECT_EQ(qemrender_format_from_pixeltype(t), 0) << t;
}

// Builds the expected code from two independent tables, one per field, so a colour or depth
// missing from its table makes the whole mode 0.
TEST(FormatMap, BoardModes)
{
    // Keys are the colour field, mode bits 16 to 20; values are the low byte of the format code.
    const std::map<std::uint32_t, int> layouts = {
        {0x00, 1},  {0x01, 11}, {0x02, 12}, {0x04, 6},  {0x05, 3},  {0x06, 4},  {0x07, 5},
        {0x0b, 7},  {0x0c, 10}, {0x0d, 2},  {0x0e, 9},  {0x0f, 8},  {0x10, 13}, {0x11, 14},
        {0x12, 15}, {0x13, 16}, {0x14, 17}, {0x1b, 18}, {0x1c, 19}, {0x1d, 20}};
    // 0x30000000 and 0x31000000 are 16-bit float storage: no family.
    const std::map<std::uint32_t, int> families = {
        {0x00000000, 0x02}, {0x01000000, 0x04}, {0x02000000, 0x09}, {0x03000000, 0x05}, {0x08000000, 0x0d},
        {0x09000000, 0x10}, {0x0a000000, 0x11}, {0x0b000000, 0x07}, {0x20000000, 0x0b}, {0x21000000, 0x0e},
        {0x22000000, 0x03}, {0x23000000, 0x0a}, {0x28000000, 0x06}, {0x29000000, 0x08}, {0x2a000000, 0x0c},
        {0x2b000000, 0x0f}, {0x32000000, 0x12}, {0x33000000, 0x01}};
    // Every value of the two fields (bit-depth bits 24, 25, 27, 28, 29),
    // with bits 26 and 30, the flip bit 31 and the bits outside the fields.
    for (std::uint32_t colour = 0; colour < 0x20; ++colour)
        for (std::uint32_t depthBits = 0; depthBits < 0x40; ++depthBits) {
            // Such a depth would miss the family table and wrongly expect 0; bit 26 comes back
            // through the extra bits below, where it must change nothing.
            if (depthBits & 0x04)
                continue;  // bit 26 is no part of the field
            const std::uint32_t depth = depthBits << 24;
            const auto l = layouts.find(colour);
            const auto f = families.find(depth);
            // The test for a missing entry comes first, so neither end iterator is dereferenced.
            // Colour 0x0f with depth 0x2a000000 gives 0x0c << 8 | 8 = 0x0c08.
            const std::int32_t want = l == layouts.end() || f == families.end() ? 0 : f->second << 8 | l->second;
            // Between them these set bit 26, bit 30, bits 21 to 23 and low bits, all outside both
            // fields.
            for (std::uint32_t other : {0u, 0x04000000u, 0x40000000u, 0x4400ffffu, 0x00e0abcdu}) {
                const std::uint32_t mode = colour << 16 | depth | other;
                EXPECT_EQ(qemrender_format_from_svmode(mode), want) << std::hex << mode;
                // The flip bit adds 0x10000 only to a mode that has a code; an unmapped one stays
                // exactly 0.
                EXPECT_EQ(qemrender_format_from_svmode(mode | 0x80000000u), want ? want | 0x10000 : 0)
                    << std::hex << mode;
                // 0xfffffffd clears flag bit 1 alone, so the value is read as a board mode
                // whatever the other flags say.
                EXPECT_EQ(qemrender_format_code(std::int32_t(mode), 0xfffffffdu), want) << std::hex << mode;
            }
        }
}

TEST(FormatMap, WorkedExamples)
{
    EXPECT_EQ(qemrender_format_code(3, 0x2), 0x0201);
    // The same result by another route: as a mode, 3 lies below both fields, so colour 0 and depth
    // 0 give layout 1 of family 0x02.
    EXPECT_EQ(qemrender_format_code(3, 0), 0x0201);
    EXPECT_EQ(qemrender_format_code(0x00050000, 0x2), 0);
    // Colour 5 is layout 3, while the same number is no pixel type.
    EXPECT_EQ(qemrender_format_code(0x00050000, 0), 0x0203);
    EXPECT_EQ(qemrender_format_from_pixeltype(1), 0x10206);
    EXPECT_EQ(qemrender_format_from_svmode(0x80000000u), 0x10201);
    // Bit 26 drops out, leaving depth 0 and colour 0x10, layout 13.
    EXPECT_EQ(qemrender_format_from_svmode(0x04000000u | 0x00100000u), 0x020d);
    EXPECT_EQ(qemrender_format_from_svmode(0x2a000000u | 0x000f0000u), 0x0c08);
    EXPECT_EQ(qemrender_format_from_svmode(0x09000000u | 0x001d0000u), 0x1014);
    EXPECT_EQ(qemrender_format_from_svmode(0x22000000u), 0x0301);
    // Without bit 26 the depth is 0x10000000, which has no family.
    EXPECT_EQ(qemrender_format_from_svmode(0x04000000u | 0x10000000u), 0);
    EXPECT_EQ(qemrender_format_from_svmode(0x30000000u), 0);
    EXPECT_EQ(qemrender_format_from_svmode(0x31000000u | 0x000b0000u), 0);
}

}  // namespace
