// The import and export works: the render format code and the matrix they
// choose, the same bytes on any number of threads, and what their results
// say about unsupported formats and missing line buffers.
#include "render/QemRenderColorMatrix.h"
#include "render/QemRenderExportTable.h"
#include "render/QemRenderImportExport.h"
#include "render/qemrender.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

QemRenderContext* Init(int threads)
{
    QemRenderConfig config{threads, 0.0f, 0, nullptr};
    return qemrender_init(QEMRENDER_CONFIG_VERSION, &config);
}

struct Contexts {
    Contexts() : none(Init(0)), eight(Init(8)) {}
    ~Contexts()
    {
        qemrender_close(none);
        qemrender_close(eight);
    }
    QemRenderContext* none;
    QemRenderContext* eight;
};

// External colour standards: 1 RGB full range, 2 RGB video range, 6 BT.709 studio.
TEST(ImportExportWork, CodeMatrixAndFlags)
{
    Contexts c;
    std::vector<float> image(4 * 4);
    std::vector<std::uint8_t> bytes(16);
    // Pixel type 3 (8-bit UYVY) in BT.709 studio levels, working in RGB.
    QemRenderImport in(c.none, image.data(), bytes.data(), 2, 2, 0, 3, 6, 0x2);
    EXPECT_EQ(in.Code(), 0x0201);
    EXPECT_EQ(in.Flags(), 0x2u);
    EXPECT_EQ(in.Matrix(), qemrender_colormatrix_lookup(QemRenderYcc709Studio, QemRenderRgbFull));
    QemRenderExport out(c.none, bytes.data(), image.data(), 2, 2, 0, 3, 6, 0x2);
    EXPECT_EQ(out.Matrix(), qemrender_colormatrix_lookup(QemRenderRgbFull, QemRenderYcc709Studio));
    EXPECT_EQ(out.Flags(), 0x2u);
    // Flags 0x20: the float image works in video range; a board mode word
    // (bit 1 clear); the same standard on both sides adds 0x200.
    QemRenderExport video(c.none, bytes.data(), image.data(), 2, 2, 0, 0x000b0000, 2, 0x20);
    EXPECT_EQ(video.Code(), 0x0207);
    EXPECT_EQ(video.Flags(), 0x220u);
    EXPECT_EQ(video.Matrix(), qemrender_colormatrix_lookup(QemRenderRgbVideo, QemRenderRgbVideo));
    QemRenderImport same(c.none, image.data(), bytes.data(), 2, 2, 0, 0x000b0000, 1, 0);
    EXPECT_EQ(same.Flags(), 0x200u);
}

// A frame through both works gives the same bytes without threads (one
// call in the constructor) and on eight threads; 8-bit RGBA and BGR come
// back from the float image exactly.
TEST(ImportExportWork, SameBytesOnAnyThreadCount)
{
    Contexts c;
    const int width = 67, height = 45;
    std::mt19937 random(18104);
    struct Case {
        std::int32_t format;
        std::uint32_t flags;
        int standard;
        int bytesPerPixel;
        bool exact;
    };
    const Case cases[] = {
        {11, 0x2, 1, 4, true},            // 8-bit RGBA, no conversion
        {16, 0x2, 1, 3, true},            // 8-bit BGR
        {3, 0x2, 6, 2, false},            // 8-bit UYVY, BT.709 studio
        {3, 0x402, 6, 2, false},          // the same in fixed point
        {std::int32_t(0x80050000u), 0x0, 6, 3, false},  // board mode: 8-bit 4:2:2 with alpha, bottom-up
        {31, 0x2, 6, 1, false},           // 8-bit luma
    };
    for (const Case& k : cases) {
        std::vector<std::uint8_t> stored(std::size_t(width + 1) * height * k.bytesPerPixel);
        for (std::uint8_t& b : stored)
            b = std::uint8_t(random());
        std::vector<float> image[2];
        std::vector<std::uint8_t> back[2];
        QemRenderContext* contexts[2] = {c.none, c.eight};
        for (int i = 0; i < 2; ++i) {
            image[i].assign(std::size_t(width) * height * 4, -1.0f);
            back[i].assign(stored.size(), 0);
            QemRenderImport in(contexts[i], image[i].data(), stored.data(), width, height, 0, k.format, k.standard,
                               k.flags);
            ASSERT_EQ(in.Execute(), QEMRENDER_OK);
            QemRenderExport out(contexts[i], back[i].data(), image[i].data(), width, height, 0, k.format,
                                k.standard, k.flags);
            ASSERT_EQ(out.Execute(), QEMRENDER_OK);
        }
        EXPECT_EQ(image[0], image[1]) << k.format;
        EXPECT_EQ(back[0], back[1]) << k.format;
        const std::size_t line = std::size_t(width) * k.bytesPerPixel, pitch = (line + 3) & ~std::size_t(3);
        for (int y = 0; k.exact && y < height; ++y)
            ASSERT_TRUE(std::equal(back[0].begin() + y * pitch, back[0].begin() + y * pitch + line,
                                   stored.begin() + y * pitch))
                << k.format << " line " << y;
    }
}

TEST(ImportExportWork, UnsupportedFormatIsNotImplemented)
{
    Contexts c;
    std::vector<float> image(8 * 4 * 4, 0.5f);
    std::vector<std::uint8_t> bytes(8 * 4 * 16, 0x3c);
    // Pixel types 18 (none) and 63 (family 0x03); board mode with colour
    // 0x11 (layout 14); 16-bit float board modes, which import but have
    // no export.
    struct Case {
        std::int32_t format;
        std::uint32_t flags;
        bool imports;
    };
    for (const Case k : {Case{18, 0x2, false}, {63, 0x2, false}, {0x00110000, 0, false}, {0x30000000, 0, true}}) {
        for (QemRenderContext* context : {c.none, c.eight}) {
            QemLog::Capture capture;
            QemRenderExport out(context, bytes.data(), image.data(), 8, 4, 0, k.format, 1, k.flags);
            EXPECT_EQ(out.Execute(), QEMRENDER_NOT_IMPLEMENTED) << std::hex << k.format;
            EXPECT_STREQ(qemrender_error_name(out.Result()), "NotImplemented");
            EXPECT_TRUE(capture.HasPart("QemRenderExport - format")) << std::hex << k.format;
            if (k.imports)
                continue;
            QemRenderImport in(context, image.data(), bytes.data(), 8, 4, 0, k.format, 1, k.flags);
            EXPECT_EQ(in.Execute(), QEMRENDER_NOT_IMPLEMENTED) << std::hex << k.format;
            EXPECT_TRUE(capture.HasPart("QemRenderImport - format")) << std::hex << k.format;
        }
    }
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(bytes.size(), 0x3c));
    EXPECT_EQ(image, std::vector<float>(image.size(), 0.5f));
}

void* NoMemory(std::size_t)
{
    return nullptr;
}

TEST(ImportExportWork, MissingLineBufferIsMallocError)
{
    Contexts c;
    std::vector<float> image(8 * 4 * 4, 0.5f);
    std::vector<std::uint8_t> bytes(8 * 4 * 2, 0x3c);
    QemRenderExportTable::SetLineBufferAllocator(NoMemory);
    for (QemRenderContext* context : {c.none, c.eight}) {
        QemLog::Capture capture;
        QemRenderExport out(context, bytes.data(), image.data(), 8, 4, 0, 3, 6, 0x2);
        EXPECT_EQ(out.Execute(), QEMRENDER_MALLOC_ERROR);
        EXPECT_STREQ(qemrender_error_name(out.Result()), "MallocError");
        EXPECT_TRUE(capture.HasPart("QemRenderExport::RenderLines - no line buffer"));
    }
    QemRenderExportTable::SetLineBufferAllocator(nullptr);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(bytes.size(), 0x3c));
}

}  // namespace
