// The data-format loops against libavutil's pixel-format descriptors on the
// layouts both describe: our export writes the bytes av_write_image_line2
// writes for the same codes, our import reads those bytes back, and
// av_read_image_line2 reads ours.
#include "pcf/pcf/pcfalgorithms_cpu_cec.h"
#include "pcf/pcf/pcf_operation_cec_analyzer.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <random>
#include <string>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;

// Fixes the numeral system to integer and the bit type to normal, so the table below varies depth,
// alignment and byte order alone.
BitFormat Int(std::int32_t depth, std::int32_t alignment, std::int32_t endianness)
{
    return BitFormat(NumeralINT, depth, BitTypeNormal, alignment, endianness);
}

// One pair under test: a libavutil pixel format and the DataFormat expected to give the same
// bytes.
struct Layout {
    const char* name;
    AVPixelFormat ffmpeg;
    DataFormat ours;
    unsigned components;  // stored per pixel, in FFmpeg's component order (= our working order)
    // When set, components 1 and 2 carry one sample per two pixels, so their code vectors have
    // width / 2 entries.
    bool isChroma422;
};

TEST(DataFormatFfmpeg, ExportAndImportMatchThePixelDescriptors)
{
    // The x2rgb10 rows pair with OrderBGR and x2bgr10 with OrderRGB because the names run in
    // opposite directions: FFmpeg names the 32-bit word from its top bits down, while our order
    // starts at the low bits.
    const Layout layouts[] = {
        {"uyvy422", AV_PIX_FMT_UYVY422, DataFormat(Int(8, AlignmentNone, EndiannessLittle), ComponentFormat(OrderYUV422)), 3,
         true},
        {"yuyv422", AV_PIX_FMT_YUYV422, DataFormat(Int(8, AlignmentNone, EndiannessLittle), ComponentFormat(OrderYUV422B)),
         3, true},
        {"rgb48le", AV_PIX_FMT_RGB48LE, DataFormat(Int(16, AlignmentNone, EndiannessLittle), ComponentFormat(OrderRGB)), 3,
         false},
        {"rgb48be", AV_PIX_FMT_RGB48BE, DataFormat(Int(16, AlignmentNone, EndiannessBig), ComponentFormat(OrderRGB)), 3,
         false},
        {"rgba64le", AV_PIX_FMT_RGBA64LE, DataFormat(Int(16, AlignmentNone, EndiannessLittle), ComponentFormat(OrderRGBA)),
         4, false},
        {"rgba64be", AV_PIX_FMT_RGBA64BE, DataFormat(Int(16, AlignmentNone, EndiannessBig), ComponentFormat(OrderRGBA)), 4,
         false},
        {"x2rgb10le", AV_PIX_FMT_X2RGB10LE, DataFormat(Int(10, AlignmentRight, EndiannessLittle), ComponentFormat(OrderBGR)),
         3, false},
        {"x2rgb10be", AV_PIX_FMT_X2RGB10BE, DataFormat(Int(10, AlignmentRight, EndiannessBig), ComponentFormat(OrderBGR)), 3,
         false},
        {"x2bgr10le", AV_PIX_FMT_X2BGR10LE, DataFormat(Int(10, AlignmentRight, EndiannessLittle), ComponentFormat(OrderRGB)),
         3, false},
    };
    std::mt19937 rng(2084);
    for (const Layout& l : layouts) {
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(l.ffmpeg);
        ASSERT_NE(desc, nullptr) << l.name;
        // The widths have to be even, since a 4:2:2 line gets width / 2 chroma samples. 62 is no
        // multiple of 4 or 8, so a line also ends off those block sizes.
        for (const int width : {2, 8, 62}) {
            const std::string name = std::string(l.name) + " width " + std::to_string(width);
            CEC::DataFormatConversionParametersExport exp;
            CEC::DataFormatConversionParametersImport imp;
            const DataFormat work = DataFormat::CreateDataFormatWorkingFloat();
            ASSERT_TRUE(CEC::Analyzer::AnalyzeDataFormatConversionExport(work, width, l.ours, width, exp)) << name;
            ASSERT_TRUE(CEC::Analyzer::AnalyzeDataFormatConversionImport(l.ours, width, work, width, imp)) << name;
            DataTypes::DataFormatConversionRenderParametersExport exportRecord = exp;
            DataTypes::DataFormatConversionRenderParametersImport importRecord = imp;
            DataTypes::ImageFormatConversionRenderParameters head;
            head.mXsize = width;
            head.mYsize = 1;
            // Area ends are inclusive, hence width - 1 for the last pixel and 0 to 0 for the
            // single line.
            head.mActiveAreaSrc = {0, width - 1, 0, 0};
            head.mActiveAreaDst = head.mActiveAreaSrc;
            exportRecord.mImageFormatConversionParameters = head;
            importRecord.mImageFormatConversionParameters = head;

            // Codes per FFmpeg component, and the same codes as working floats.
            const std::uint32_t max = (1u << desc->comp[0].depth) - 1u;
            // Chroma vectors end up half as long in the 4:2:2 layouts; their size() later sets how
            // many samples are written, read and compared.
            std::vector<std::vector<std::uint16_t>> codes(l.components);
            std::vector<float> wrk(width * 4, 0.0f);
            for (unsigned c = 0; c < l.components; ++c) {
                const bool isChroma = l.isChroma422 && c > 0;
                const int count = isChroma ? width / 2 : width;
                for (int i = 0; i < count; ++i) {
                    // The modulus is max + 1 so that the top code can occur: depth 10 gives max
                    // 1023 and codes 0 to 1023.
                    const std::uint16_t code = static_cast<std::uint16_t>(rng() % (max + 1u));
                    codes[c].push_back(code);
                    // A working pixel is four floats, and chroma sample i sits on the even pixel 2
                    // * i: i = 3, c = 1 lands at 6 * 4 + 1 = 25. Odd pixels keep chroma 0, so an
                    // export that averaged the pair would fail the byte comparison.
                    wrk[(isChroma ? 2 * i : i) * 4 + c] = code;
                }
            }

            const std::size_t bytes = exp.mGeneralParameters.mNumBytesInLineDst;
            // av_write_image_line2 ORs samples into what is there, so the buffer must start at
            // zero; the 10-bit components share one word and are merged call by call. The 16 spare
            // bytes reveal writes past the line.
            std::vector<std::uint8_t> theirs(bytes + 16, 0);
            std::uint8_t* planes[4] = {theirs.data(), nullptr, nullptr, nullptr};
            const int linesizes[4] = {static_cast<int>(bytes), 0, 0, 0};
            // Components are written one call at a time. The closing argument 2 is the size in
            // bytes of a source element, matching the uint16_t codes.
            for (unsigned c = 0; c < l.components; ++c)
                av_write_image_line2(codes[c].data(), planes, linesizes, desc, 0, 0, static_cast<int>(c),
                                     static_cast<int>(codes[c].size()), 2);

            std::vector<std::uint8_t> ours(bytes + 16, 0);
            // The working pitch counts floats and the destination pitch counts bytes. The area
            // counts unroll patterns, with an inclusive end.
            ASSERT_TRUE(pcfalgorithms_cpu_cec_data_format_conversion_export(
                wrk.data(), width * 4, ours.data(), static_cast<std::int32_t>(bytes),
                DataTypes::Area(0, exp.mGeneralParameters.mNumUnrollPatternsInLine - 1, 0, 0), exportRecord));
            EXPECT_EQ(ours, theirs) << name;

            // No code is negative, so a component the import leaves unwritten cannot pass by
            // accident.
            std::vector<float> back(width * 4, -1.0f);
            // Reads FFmpeg's bytes and not ours, so an error shared by our export and import
            // cannot cancel out.
            ASSERT_TRUE(pcfalgorithms_cpu_cec_data_format_conversion_import(
                theirs.data(), static_cast<std::int32_t>(bytes), back.data(), width * 4,
                DataTypes::Area(0, imp.mGeneralParameters.mNumUnrollPatternsInLine - 1, 0, 0), importRecord));
            for (unsigned c = 0; c < l.components; ++c) {
                const bool isChroma = l.isChroma422 && c > 0;
                // For 4:2:2 the check looks at chroma on even pixels; what the import puts on odd
                // pixels is not tested here.
                for (std::size_t i = 0; i < codes[c].size(); ++i)
                    ASSERT_EQ(back[(isChroma ? 2 * i : i) * 4 + c], codes[c][i]) << name << " component " << c << " " << i;
            }

            const std::uint8_t* constPlanes[4] = {ours.data(), nullptr, nullptr, nullptr};
            for (unsigned c = 0; c < l.components; ++c) {
                std::vector<std::uint16_t> read(codes[c].size());
                // The 0 before the element size turns palette lookup off, and 2 makes the reader
                // store uint16_t values.
                av_read_image_line2(read.data(), constPlanes, linesizes, desc, 0, 0, static_cast<int>(c),
                                    static_cast<int>(read.size()), 0, 2);
                EXPECT_EQ(read, codes[c]) << name << " component " << c;
            }
        }
    }
}

}  // namespace
