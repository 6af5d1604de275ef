// The import dispatcher: how a render format code and the render flags
// resolve to a kernel, a matrix and a callback, and which codes it refuses
// without writing anything.
#include "render/QemRenderImport.h"
#include "render/QemRenderImportTable.h"
#include "render/qemrender.h"

#include "testing/render/GuardedBuffer.h"
#include "testing/render/PixelReference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace qemrendertest;

float S8(int v) { return float(v) * (1.0f / 255.0f); }

// Swaps and scales: any callback or kernel that applies it shows.
const float kMatrix[14] = {0, 2, 0, 0.25f, 0.5f, 0.125f, 3, 0, 0, 0.5f, 0.01f, 0.02f, 0.03f, 0.25f};

std::vector<float> Convert(int code, std::uint32_t flags, const std::vector<std::uint8_t>& src, int width, int height,
                       const float* matrix = kMatrix)
{
    std::vector<float> dst(std::size_t(width) * height * 4, -3.0f);
    EXPECT_EQ(qemrender_import_dispatch(src.data(), dst.data(), width, height, 0, height, 0, code, flags, matrix), 1)
        << std::hex << code << " " << flags;
    return dst;
}

TEST(ImportDispatch, FlipBitInvertsBottomUp)
{
    // Two 8-bit luma lines of four pixels each (pitch 4).
    const std::vector<std::uint8_t> src = {10, 11, 12, 13, 20, 21, 22, 23};
    struct Case {
        int code;
        std::uint32_t flags;
        int firstStoredLine;
    };
    for (const Case c : {Case{0x1020d, 0, 1}, {0x1020d, 1, 0}, {0x020d, 1, 1}, {0x020d, 0, 0}}) {
        const std::vector<float> out = Convert(c.code, c.flags, src, 4, 2);
        EXPECT_EQ(out[0], S8(10 + 10 * c.firstStoredLine)) << std::hex << c.code << " " << c.flags;
        EXPECT_EQ(out[16], S8(20 - 10 * c.firstStoredLine)) << std::hex << c.code << " " << c.flags;
    }
}

TEST(ImportDispatch, BayerCodesImportAsLumaWithTheIdentity)
{
    const std::vector<std::uint8_t> src = {51, 204};
    // Whatever matrix and chroma choice the caller gives: the mosaic value in
    // slots 0 to 2, alpha 0.5, no callback.
    for (int code : {0x0211, 0x0212, 0x0213, 0x0214, 0x10211}) {
        for (std::uint32_t flags : {0x100u, 0x200u, 0x400u, 0u}) {
            const std::vector<float> out = Convert(code, flags, src, 2, 1);
            for (int s = 0; s < 3; ++s) {
                EXPECT_EQ(out[s], S8(51)) << std::hex << code << " " << flags;
                EXPECT_EQ(out[4 + s], S8(204));
            }
            EXPECT_EQ(out[3], 0.5f);
        }
    }
    // Flipped Bayer with 0x401: the flip inverts bit 0, bits 8-11 go.
    const std::vector<float> out = Convert(0x11114, 0x401, {0, 10, 0, 0, 0, 20, 0, 0}, 1, 2);
    EXPECT_EQ(out[1], float(10) * (1.0f / 65535));
    EXPECT_EQ(out[5], float(20) * (1.0f / 65535));
}

TEST(ImportDispatch, ChromaChoiceOfTheFlags)
{
    using Table = QemRenderImportTable::ChromaChoice;
    struct Case {
        std::uint32_t flags;
        qemrender_chroma_callback ycc422, other;
    };
    const Case cases[] = {
        {0x000, qemrender_import_chroma_interpolate, nullptr},
        {0x100, qemrender_import_chroma_hold, nullptr},
        {0x200, qemrender_import_chroma_replicate, qemrender_import_chroma_none},
        {0x300, qemrender_import_chroma_interpolate, nullptr},
        {0x600, qemrender_import_chroma_interpolate, nullptr},
        {0x800, qemrender_import_chroma_interpolate, nullptr},
        {0xf01, qemrender_import_chroma_interpolate, nullptr},
        {0x211, qemrender_import_chroma_replicate, qemrender_import_chroma_none},
    };
    for (const Case& c : cases) {
        const Table t = QemRenderImportTable::Chroma(c.flags);
        EXPECT_TRUE(t.available) << std::hex << c.flags;
        EXPECT_EQ(t.ycc422, c.ycc422) << std::hex << c.flags;
        EXPECT_EQ(t.other, c.other) << std::hex << c.flags;
    }
    // The fixed-point callback in both slots.
    const Table fixed = QemRenderImportTable::Chroma(0x400);
    EXPECT_TRUE(fixed.available);
    EXPECT_TRUE(fixed.fixedPoint);
    EXPECT_EQ(fixed.ycc422, qemrender_import_fixed_callback);
    EXPECT_EQ(fixed.other, qemrender_import_fixed_callback);
}

// What the choices do to each row class, seen in the converted pixels.
TEST(ImportDispatch, ChoicesSeenInThePixels)
{
    const std::vector<std::uint8_t> luma = {102};
    // 0x200: luma stays in slot 1 without a matrix (the callback is not null).
    std::vector<float> out = Convert(0x020c, 0x200, luma, 1, 1);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], S8(102));
    EXPECT_EQ(out[2], 0.5f);
    // Any other choice: row 1 of the matrix for neutral chroma, in every slot.
    for (std::uint32_t flags : {0u, 0x100u, 0x300u}) {
        out = Convert(0x020c, flags, luma, 1, 1);
        const float g = ((0.5f * kMatrix[3] + S8(102) * kMatrix[4]) + 0.5f * kMatrix[5]) + kMatrix[11];
        EXPECT_EQ(out[0], g);
        EXPECT_EQ(out[1], g);
        EXPECT_EQ(out[2], g);
        EXPECT_EQ(out[3], 0.5f);
    }
    // 0x300: layouts 6 to 11 stay unconverted (bit 9), 4:4:4 is converted.
    out = Convert(0x0207, 0x300, {1, 2, 3}, 1, 1);
    EXPECT_EQ(out[0], S8(1));
    EXPECT_EQ(out[2], S8(3));
    out = Convert(0x0204, 0x300, {1, 2, 3}, 1, 1);
    EXPECT_EQ(out[0], kMatrix[1] * S8(2) + kMatrix[10]);
    // 0x200: 4:4:4 with alpha stays as stored.
    out = Convert(0x0205, 0x200, {1, 2, 3, 4}, 1, 1);
    EXPECT_EQ(out[3], S8(4));
    // 0x300 on 4:2:2: interpolated and matrixed like the default.
    const std::vector<std::uint8_t> uyvy = {90, 16, 240, 235, 30, 128, 60, 77};
    EXPECT_EQ(Convert(0x0201, 0x300, uyvy, 4, 1), Convert(0x0201, 0, uyvy, 4, 1));
}

// A layout-6 line of one family of a 10-bit pair is a layout-7 line of the
// other: one kernel serves both codes, and nothing else is shared.
TEST(ImportDispatch, TwinLayoutsOfTheTenBitPairsShareOneKernel)
{
    const std::vector<std::uint8_t> src = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0};
    for (auto [a, b] : {std::pair{0x05, 0x06}, {0x07, 0x08}, {0x09, 0x0a}, {0x0b, 0x0c}}) {
        const QemRenderImportFamily* first = QemRenderImportTable::Family(a);
        const QemRenderImportFamily* second = QemRenderImportTable::Family(b);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->matrix[6], second->matrix[7]) << a;
        EXPECT_EQ(first->matrix[7], second->matrix[6]) << a;
        EXPECT_NE(first->matrix[6], first->matrix[7]) << a;
        EXPECT_NE(first->chroma[4], second->chroma[4]) << a;
        EXPECT_EQ(Convert(a << 8 | 6, 0, src, 2, 1), Convert(b << 8 | 7, 0, src, 2, 1)) << a;
        EXPECT_EQ(Convert(a << 8 | 7, 0x200, src, 2, 1), Convert(b << 8 | 6, 0x200, src, 2, 1)) << a;
    }
    // Family 0x0b borrows both of 0x0c's kernels; the other pairs lend each
    // other their layout-6 kernel.
    const QemRenderImportFamily* f0b = QemRenderImportTable::Family(0x0b);
    const QemRenderImportFamily* f0c = QemRenderImportTable::Family(0x0c);
    const QemRenderImportFamily* f07 = QemRenderImportTable::Family(0x07);
    const QemRenderImportFamily* f08 = QemRenderImportTable::Family(0x08);
    EXPECT_EQ(f0b->matrix[6], f0c->matrix[7]);
    EXPECT_EQ(f0b->matrix[7], f0c->matrix[6]);
    EXPECT_EQ(f07->matrix[7], f08->matrix[6]);
    EXPECT_EQ(f08->matrix[7], f07->matrix[6]);
}

// Every storage family imports in every layout, Bayer codes included.
TEST(ImportDispatch, EveryFamilyAndLayoutHasAKernel)
{
    GuardedBuffer src(256), dst(4 * 2 * 16);
    std::memset(src.Data(), 0x21, src.Size());
    for (int family : kAllFamilies)
        for (int layout : kImportLayouts)
            for (std::uint32_t flags : {0u, 0x100u, 0x200u}) {
                EXPECT_EQ(qemrender_import_dispatch(src.Data(), dst.Floats(), 4, 2, 0, 2, 0, family << 8 | layout,
                                                    flags, kMatrix),
                          1)
                    << std::hex << family << " " << layout;
                EXPECT_TRUE(QemRenderImportTable::HasKernel(std::uint32_t(family << 8 | layout), flags));
            }
}

TEST(ImportDispatch, HighCodeBitsPlayNoPart)
{
    std::vector<std::uint8_t> src(32);  // two lines of two 16-bit RGB pixels at most
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = std::uint8_t(i * 7 + 1);
    for (int code : {0x0201, 0x10203, 0x0506, 0x1107, 0x1020c})
        for (std::uint32_t high : {0x20000u, 0x40000000u, 0x80000000u, 0xfffe0000u})
            EXPECT_EQ(Convert(int(std::uint32_t(code) | high), 0, src, 2, 2), Convert(code, 0, src, 2, 2))
                << std::hex << code << " " << high;
}

// Refused codes return 0 and leave the float image as it was.
TEST(ImportDispatch, RefusedCodesWriteNothing)
{
    std::vector<std::pair<int, std::uint32_t>> refused;
    for (int code : {0, 0x0301, 0x1301, 0x140b, 0x020e, 0x0210, 0x0200, 0x0215, 0x020f, 0x05ff, 0xff01})
        refused.push_back({code, 0});
    // The fixed-point choice for the float families' layouts that take a
    // callback: it would truncate every sample to a whole number.
    for (int family : {0x01, 0x12})
        for (int layout : {1, 2, 3, 4, 5, 12})
            refused.push_back({family << 8 | layout, 0x400});
    GuardedBuffer src(64), dst(64 * 4);
    std::memset(src.Data(), 0x77, 64);
    for (auto [code, flags] : refused) {
        std::memset(dst.Data(), 0xab, dst.Size());
        EXPECT_EQ(qemrender_import_dispatch(src.Data(), dst.Floats(), 4, 2, 0, 2, 0, code, flags, kMatrix), 0)
            << std::hex << code << " " << flags;
        for (std::size_t i = 0; i < dst.Size(); ++i)
            ASSERT_EQ(dst.Data()[i], 0xab) << std::hex << code;
    }
    // The integer families convert with 0x400, every layout.
    for (int layout : {1, 3, 4, 5, 6, 8, 11, 12, 13, 17})
        EXPECT_EQ(qemrender_import_dispatch(src.Data(), dst.Floats(), 4, 2, 0, 2, 0, 0x0200 | layout, 0x400, kMatrix),
                  1);
}

}  // namespace
