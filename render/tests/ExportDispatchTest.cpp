// The export dispatcher: how a render format code and the render flags
// resolve to a kernel and a callback, which rows a band writes, and which
// codes it refuses without writing anything (also when a kernel gets no
// line buffer).
#include "render/QemRenderExport.h"
#include "render/QemRenderExportTable.h"
#include "render/qemrender.h"

#include "testing/render/GuardedBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace qemrendertest;

const float kIdentity[14] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0};

// A float image whose line y holds y + 1 in every slot of every pixel,
// scaled so that the 8-bit sample is 10 (y + 1).
std::vector<float> NumberedLines(int width, int height)
{
    std::vector<float> src(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width * 4; ++i)
            src[std::size_t(y) * width * 4 + i] = float(10 * (y + 1)) / 255.0f;
    return src;
}

TEST(ExportDispatch, FlipBitFoldsIntoFlagBitZero)
{
    // Luma of two lines, one byte per pixel, pitch 4: which stored row takes
    // float line 0.
    const std::vector<float> src = NumberedLines(4, 2);
    struct Case {
        int code;
        std::uint32_t flags;
        int rowOfLine0;
    };
    for (const Case c : {Case{0x020c, 0, 0}, {0x020c, 1, 1}, {0x1020c, 0, 1}, {0x1020c, 1, 0}}) {
        std::vector<std::uint8_t> dst(8, 0);
        ASSERT_EQ(qemrender_export_dispatch(src.data(), dst.data(), 4, 2, 0, 2, 0, c.code, c.flags, kIdentity), 1);
        EXPECT_EQ(dst[4 * c.rowOfLine0], 10) << std::hex << c.code << " " << c.flags;
        EXPECT_EQ(dst[4 * (1 - c.rowOfLine0)], 20) << std::hex << c.code << " " << c.flags;
    }
}

TEST(ExportDispatch, BottomUpBandWritesItsRowsOnly)
{
    // Lines [5, 9) of a bottom-up frame of height 10 land in rows 4 to 1.
    const std::vector<float> src = NumberedLines(4, 10);
    std::vector<std::uint8_t> dst(40, 0xee);
    ASSERT_EQ(qemrender_export_dispatch(src.data(), dst.data(), 4, 10, 5, 9, 0, 0x1020d, 0, kIdentity), 1);
    for (int row = 0; row < 10; ++row) {
        const int want = row >= 1 && row <= 4 ? 10 * (10 - row) : 0xee;  // line 9 - row, sample 10 (line + 1)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dst[4 * row + x], want) << "row " << row;
    }
}

TEST(ExportDispatch, CallbackChoiceOfTheFlags)
{
    using QemRenderExportTable::Find;
    struct Case {
        std::uint32_t flags;
        qemrender_chroma_callback ycc422, other;
    };
    const Case cases[] = {
        {0x000, qemrender_export_chroma_lowpass, nullptr},
        {0x100, qemrender_export_chroma_matrix, nullptr},
        {0x200, nullptr, qemrender_export_chroma_copy},
        {0x400, qemrender_export_fixed_callback, qemrender_export_fixed_callback},
        {0x300, qemrender_export_chroma_lowpass, nullptr},
        {0x500, qemrender_export_chroma_lowpass, nullptr},
        {0x800, qemrender_export_chroma_lowpass, nullptr},
        {0xf11, qemrender_export_chroma_lowpass, nullptr},
        {0x211, nullptr, qemrender_export_chroma_copy},
    };
    for (const Case& c : cases) {
        for (int layout : {1, 2, 3})
            EXPECT_EQ(Find(0x0200 | layout, c.flags).callback, c.ycc422) << std::hex << c.flags;
        for (int layout : {4, 5, 12})
            EXPECT_EQ(Find(0x0200 | layout, c.flags).callback, c.other) << std::hex << c.flags;
        for (int layout : {6, 11, 13, 17})
            EXPECT_EQ(Find(0x0200 | layout, c.flags).callback, nullptr) << std::hex << c.flags;
    }
}

// What each choice does, seen through 8-bit kernels, on a line of eight
// pixels of two kinds in turn (so that the fixed-point filter sees no line
// edge). The matrix doubles c1 and halves c0, so a row that took it shows.
TEST(ExportDispatch, ChoicesSeenInTheBytes)
{
    const float m[14] = {0.5f, 0, 0, 0, 2, 0, 0, 0, 1, 1, 0, 0, 0, 0};
    std::vector<float> line;
    for (int i = 0; i < 4; ++i)
        line.insert(line.end(), {0.4f, 0.2f, 0.6f, 1.0f, 0.4f, 0.3f, 0.6f, 1.0f});
    // The first group of bytes of the line.
    auto convert = [&](int code, std::uint32_t flags) {
        std::vector<std::uint8_t> dst(32, 0xee);
        EXPECT_EQ(qemrender_export_dispatch(line.data(), dst.data(), 8, 1, 0, 1, 0, code, flags, m), 1);
        return std::vector<std::uint8_t>(dst.begin(), dst.begin() + 4);
    };
    auto b = [](float v) { return std::uint8_t(v * 255.0f + 0.5f); };
    using Bytes = std::vector<std::uint8_t>;
    // UYVY: 0x200 stores the slots; 0x100 the matrix per pair; 0x300 and 0
    // the default filter (flat chroma here: the matrix values again).
    EXPECT_EQ(convert(0x0201, 0x200), (Bytes{b(0.4f), b(0.2f), b(0.6f), b(0.3f)}));
    const Bytes matrixed = {b(0.2f), b(0.4f), b(0.6f), b(0.6f)};
    EXPECT_EQ(convert(0x0201, 0x100), matrixed);
    EXPECT_EQ(convert(0x0201, 0x300), matrixed);
    EXPECT_EQ(convert(0x0201, 0), matrixed);
    // 0x400 quantises first: 0.4 -> 102, halved -> 51; 0.2 -> 51, doubled;
    // 0.3 -> 77 (76.5 rounds up), doubled.
    EXPECT_EQ(convert(0x0201, 0x400), (Bytes{51, 102, 153, 154}));
    // Luma: 0x200 stores slot 1; every other choice row 1 of the matrix.
    EXPECT_EQ(convert(0x020c, 0x200)[0], b(0.2f));
    EXPECT_EQ(convert(0x020c, 0x100)[0], b(0.4f));
    EXPECT_EQ(convert(0x020c, 0x400)[0], 102);
    // RGB: bit 9 skips the matrix, so 0x300 stores the slots.
    EXPECT_EQ(convert(0x0207, 0x300)[1], b(0.2f));
    EXPECT_EQ(convert(0x0207, 0x100)[1], b(0.4f));
}

// Refused codes return 0 and leave the stored image as it was; a supported
// code with an empty band returns 1 and writes nothing either.
TEST(ExportDispatch, RefusedCodesWriteNothing)
{
    std::vector<std::pair<int, std::uint32_t>> refused;
    for (int code : {0, 0x1200, 0x030b, 0x130b, 0x0301, 0x0200, 0x0215, 0x0220, 0x02ff, 0xff01, 0x1020e})
        refused.push_back({code, 0});
    for (int family : {0x01, 0x02, 0x04, 0x0a, 0x10, 0x12})
        for (int layout : {14, 15, 16})
            refused.push_back({family << 8 | layout, 0});
    for (int layout = 0; layout < 256; layout += 17)
        refused.push_back({0x0300 | layout, 0});
    // Fixed point with the float families' layouts that take a callback.
    for (int family : {0x01, 0x12})
        for (int layout : {1, 2, 3, 4, 5, 12})
            refused.push_back({family << 8 | layout, 0x400});

    GuardedBuffer src(4 * 2 * 16), dst(64);
    for (int i = 0; i < 32; ++i)
        src.Floats()[i] = 0.5f;
    for (auto [code, flags] : refused) {
        std::memset(dst.Data(), 0xab, dst.Size());
        EXPECT_EQ(qemrender_export_dispatch(src.Floats(), dst.Data(), 4, 2, 0, 2, 0, code, flags, kIdentity), 0)
            << std::hex << code << " " << flags;
        EXPECT_FALSE(QemRenderExportTable::HasKernel(std::uint32_t(code), flags)) << std::hex << code;
        for (std::size_t i = 0; i < dst.Size(); ++i)
            ASSERT_EQ(dst.Data()[i], 0xab) << std::hex << code;
    }
    for (int layout : {1, 3, 5, 7, 12, 13, 20}) {
        std::memset(dst.Data(), 0xab, dst.Size());
        EXPECT_EQ(qemrender_export_dispatch(src.Floats(), dst.Data(), 4, 2, 1, 1, 0, 0x0200 | layout, 0, kIdentity), 1);
        EXPECT_EQ(qemrender_export_dispatch(src.Floats(), dst.Data(), 4, 2, 2, 0, 0, 0x0200 | layout, 0, kIdentity), 1);
        EXPECT_TRUE(QemRenderExportTable::HasKernel(0x0200u | layout, 0x400));
        for (std::size_t i = 0; i < dst.Size(); ++i)
            ASSERT_EQ(dst.Data()[i], 0xab) << layout;
    }
}

TEST(ExportDispatch, HighCodeBitsPlayNoPart)
{
    std::vector<float> src(2 * 2 * 4);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = float(i) / 20.0f;
    for (int code : {0x0201, 0x10203, 0x0207, 0x1020c, 0x0213})
        for (std::uint32_t high : {0x20000u, 0x40000000u, 0x80000000u, 0xfffe0000u}) {
            std::vector<std::uint8_t> a(32, 1), b(32, 1);
            qemrender_export_dispatch(src.data(), a.data(), 2, 2, 0, 2, 0, code, 0, kIdentity);
            qemrender_export_dispatch(src.data(), b.data(), 2, 2, 0, 2, 0, int(std::uint32_t(code) | high), 0,
                                      kIdentity);
            EXPECT_EQ(a, b) << std::hex << code << " " << high;
        }
}

void* NoMemory(std::size_t)
{
    return nullptr;
}

// A kernel without its line buffer converts nothing and says so; the
// kernels that need none go on.
TEST(ExportDispatch, NoLineBufferReturnsZeroAndWritesNothing)
{
    std::vector<float> src(4 * 2 * 4, 0.5f);
    QemRenderExportTable::SetLineBufferAllocator(NoMemory);
    for (std::uint32_t flags : {0u, 0x100u, 0x200u, 0x400u})
        for (int layout : {1, 2, 3, 4, 5, 12}) {
            std::vector<std::uint8_t> dst(64, 0xab);
            EXPECT_EQ(qemrender_export_dispatch(src.data(), dst.data(), 4, 2, 0, 2, 0, 0x0200 | layout, flags,
                                                kIdentity),
                      0)
                << layout << " " << flags;
            EXPECT_EQ(dst, std::vector<std::uint8_t>(64, 0xab));
            EXPECT_TRUE(QemRenderExportTable::HasKernel(0x0200u | layout, flags));
        }
    for (int layout : {6, 11, 13, 17}) {
        std::vector<std::uint8_t> dst(64, 0xab);
        EXPECT_EQ(qemrender_export_dispatch(src.data(), dst.data(), 4, 2, 0, 2, 0, 0x0200 | layout, 0, kIdentity), 1);
        EXPECT_EQ(dst[0], 128);
    }
    QemRenderExportTable::SetLineBufferAllocator(nullptr);
    std::vector<std::uint8_t> dst(64, 0xab);
    EXPECT_EQ(qemrender_export_dispatch(src.data(), dst.data(), 4, 2, 0, 2, 0, 0x0201, 0, kIdentity), 1);
}

}  // namespace
